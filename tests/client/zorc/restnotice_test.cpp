// What a restore says when it has nothing to do or cannot make its folders, run by the
// real zorc against the stand-in: a no-query restore that matches nothing leaves no
// restore on the server and does not say it does; a folder the system refuses is named
// with the system's reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zorc_proc.h"

namespace zorctest {
namespace {

class RestNotice : public InstalledSuite<RestNotice> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcnotice", "");
    tree_ = tmp_->file("tree");
    std::filesystem::create_directories(tree_ + "/d");
    for (const char* f : {"/a", "/d/b", "/d/c"}) ASSERT_TRUE(testWriteFile(tree_ + f, std::string("data ") + f));
    Result r = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  static inline std::string tree_;
};

// A no-query restore of a name nothing matches (a mistyped folder, a point in time
// before the first backup): the nothing-found answer alone, and no restore is left for
// RESTART RESTORE to find.
TEST_F(RestNotice, ARestoreThatMatchesNothingLeavesNoRestoreBehind) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the destination
    std::string source;
  } rows[] = {
      {"a mistyped folder", {"-subdir=yes"}, "/nosuch/*"},
      {"a point in time before the backup", {"-subdir=yes", "-pitdate=01/01/2001"}, "/*"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dst = tmp_->file("none" + std::to_string(++n));
    std::filesystem::create_directories(dst);
    std::vector<std::string> args = {"restore", tree_ + row.source, dst + "/"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    Result r = Zorc(args);
    EXPECT_NE(r.code, 0) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(Count(all, Head(1340)), 0u) << all;
    EXPECT_TRUE(std::filesystem::is_empty(dst)) << all;
    Result again = Zorc({"restart", "restore"}, "q\n");
    EXPECT_NE(again.out.find(Msg(11046)), std::string::npos) << again.out << again.err;
  }
}

// A destination folder the system refuses to write in (immutable): every object is
// reported and counted, the folder that could not be made is named with the system's
// reason, and no object is called a folder.
TEST_F(RestNotice, AFolderTheSystemRefusesIsNamedWithItsReason) {
  const std::string dst = tmp_->file("locked");
  std::filesystem::create_directories(dst);
  if (system(("chattr +i '" + dst + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "chattr +i is not available here";
  struct Unlock {
    std::string dir;
    ~Unlock() { (void)!system(("chattr -i '" + dir + "'").c_str()); }
  } unlock{dst};
  // Made refused: what the system says for it.
  const int err = mkdir((dst + "/probe").c_str(), 0755) == 0 ? 0 : errno;
  ASSERT_NE(err, 0);
  for (const bool latest : {false, true}) {
    SCOPED_TRACE(latest ? "-latest" : "no query");
    std::vector<std::string> args = {"restore", tree_ + "/*", dst + "/", "-subdir=yes"};
    if (latest) args.push_back("-latest");
    Result r = Zorc(args);
    EXPECT_EQ(r.code, 12) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(Msg(1341, (dst + "/tree").c_str(), "", "", strerror(err))), std::string::npos) << all;
    for (const char* f : {"/a", "/d/b", "/d/c"}) {
      EXPECT_NE(all.find(dst + "/tree" + f + ": a folder of its path could not be created"), std::string::npos)
          << f << "\n" << all;
    }
    EXPECT_EQ(all.find("a folder could not be created"), std::string::npos) << all;
    const std::string failed = "Total number of objects failed:";
    const size_t at = r.out.find(failed);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GE(std::stoi(r.out.substr(at + failed.size())), 3) << r.out;
  }
}

}  // namespace
}  // namespace zorctest
