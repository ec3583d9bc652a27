// SHOW DEDUPDB and TEST DEDUPDB: how much of the typed answers they read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "clc_fixture.h"
#include "client/clc/zrcqdedup.h"
#include "common/dedup/dedupdb.h"

namespace clctest {
namespace {

class DedupCmd : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    char dir[] = "/tmp/zordedupXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    optionsP->deduplication = 1;
    optionsP->enableDedupCache = 1;
    snprintf(optionsP->dedupCachePath, sizeof optionsP->dedupCachePath, "%s/cache", dir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Shell::TearDown();
  }
  // Runs fn with its output file; what it wrote there.
  template <class F>
  std::string toFile(const std::string& input, F fn, int* rc) {
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    capturedWithInput(input, [&] { *rc = fn(f); });
    std::string text;
    rewind(f);
    for (int ch; (ch = fgetc(f)) != EOF;) text += static_cast<char>(ch);
    fclose(f);
    return text;
  }
  std::string dir_;
};

// The choice is the first nine characters typed: "000000003" picks the lock state.
TEST_F(DedupCmd, ChoiceIsReadFromNineCharacters) {
  int rc = -9;
  const std::string out = toFile("0000000031\n", [&](FILE* f) { return ShowDedupDB(&sess_, f); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("DedupDB Cache "), std::string::npos) << out;
}

// A dump path is at most 1,278 characters; what is typed beyond them is not part of it.
TEST_F(DedupCmd, DumpPathIsCutAt1278Characters) {
  std::string folder = dir_;
  while (folder.size() < 1100) folder += "/" + std::string(200, 'd');
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::string path = folder + "/";
  path += std::string(1278 - path.size(), 'f');
  ASSERT_EQ(path.size(), 1278u);
  int rc = -9;
  toFile("2\n" + path + "X\n", [&](FILE* f) { return TestDedupDB(&sess_, f); }, &rc);
  ASSERT_NE(DedupDBP, nullptr);
  EXPECT_EQ(rc, 0);
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(stat((path + "X").c_str(), &st), 0);
}

}  // namespace
}  // namespace clctest
