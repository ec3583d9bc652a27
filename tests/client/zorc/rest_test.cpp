// RESTORE, RETRIEVE and RESTART RESTORE run by the real zorc against the stand-in, over a
// tree the test stores there as the backup engine sends it; the restored tree is
// compared with its source.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The source tree below the suite's folder: rel names ("/d", "/d/a", ...) in store order.
struct RestSrc {
  std::string root;
  std::vector<std::string> rels;
};

void restWrite(const std::string& path, const std::string& bytes) { ASSERT_TRUE(testWriteFile(path, bytes)) << path; }

void restTime(const std::string& path, time_t when) {
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(lutimes(path.c_str(), tv), 0) << path;
}

// Lines "type+mode links owner group size mtime name" of every entry below root (links:
// owner, group and target), and the bytes of its files, for comparing two trees.
std::string restListing(const std::string& root) {
  std::string cmd = "cd '" + root + "' && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do "
                    "if [ -L \"$f\" ]; then stat -c '%U %G %n' \"$f\"; readlink \"$f\"; "
                    "else stat -c '%A %h %U %G %s %Y %n' \"$f\"; fi; "
                    "[ -f \"$f\" ] && [ ! -L \"$f\" ] && md5sum < \"$f\"; done";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "<popen failed>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

int restDiff(const std::string& a, const std::string& b) {
  return system(("diff -r --no-dereference '" + a + "' '" + b + "' >&2").c_str());
}

class Rest : public InstalledSuite<Rest> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcrest", "");
    src_.root = tmp_->file("src");
    MakeTree();
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    std::string fs = "/fs";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s, fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(s, nullptr, fs.data(), 0), 0);
    fileSpaceInfo_t info{};
    int rc;
    while ((rc = cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId_ = info.fsID;
    ASSERT_EQ(rc, 121);
    ASSERT_EQ(cuBeginTxn(s), 0);
    for (const std::string& rel : src_.rels) ASSERT_EQ(restorestore::StorePath(s, fsId_, src_.root, rel), 0) << rel;
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    s->sessClose();
  }
  // Files of several sizes, a nested folder with its own mode, links that point inside,
  // outside and nowhere, names with a blank and UTF-8, times in 1990.
  static void MakeTree() {
    const std::string r = src_.root;
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    std::mt19937_64 g(7);
    std::string big(300000, '\0');
    for (char& ch : big) ch = static_cast<char>(g());
    auto dir = [&](const std::string& rel, mode_t mode) {
      ASSERT_EQ(mkdir((r + rel).c_str(), mode), 0) << rel;
      ASSERT_EQ(chmod((r + rel).c_str(), mode), 0) << rel;
      src_.rels.push_back(rel);
    };
    auto file = [&](const std::string& rel, const std::string& bytes, mode_t mode) {
      restWrite(r + rel, bytes);
      ASSERT_EQ(chmod((r + rel).c_str(), mode), 0) << rel;
      src_.rels.push_back(rel);
    };
    auto link = [&](const std::string& rel, const std::string& target) {
      ASSERT_EQ(symlink(target.c_str(), (r + rel).c_str()), 0) << rel;
      src_.rels.push_back(rel);
    };
    dir("/d", 0755);
    file("/d/empty", "", 0644);
    file("/d/one", "x", 0600);
    file("/d/small", "small file\n", 0640);
    file("/d/big", big, 0644);
    file("/d/with blank", "blank\n", 0644);
    file("/d/\xc3\xa4rger", "utf-8\n", 0644);
    dir("/d/sub", 0750);
    file("/d/sub/inner", "inner\n", 0755);
    link("/d/rel", "sub/inner");
    link("/d/abs", "/etc/hostname");
    link("/d/dangling", "no/such/thing");
    link("/d/todir", "sub");
    for (auto it = src_.rels.rbegin(); it != src_.rels.rend(); ++it) restTime(r + *it, 631152000 + 3600);
  }
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  // An empty folder for one restore.
  static std::string Dest(const std::string& name) {
    const std::string d = tmp_->file(name);
    EXPECT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    return d;
  }
  static inline RestSrc src_;
  static inline uint32_t fsId_ = 0;
};

TEST_F(Rest, ATreeRestoredIntoAnEmptyFolderEqualsItsSource) {
  const std::string dest = Dest("main");
  Result got = Zorc({"restore", "/fs/d/*", dest + "/", "-subdir=yes"});
  EXPECT_EQ(got.code, 0) << got.out << got.err << srv_->log();
  // The source folder itself is kept below the destination (PRESERVEPATH SUBTREE).
  EXPECT_EQ(restDiff(src_.root + "/d", dest + "/d"), 0) << got.out;
  EXPECT_EQ(restListing(dest + "/d"), restListing(src_.root + "/d")) << got.out;
}

TEST_F(Rest, ARefusedSourceEndsTheCommandWithoutWaiting) {
  const std::string dest = Dest("refused");
  Result got = Zorc({"restore", "/nofs/x/*", dest + "/", "-subdir=yes"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(1084, "/nofs/x/*")), std::string::npos) << got.out;
}

}  // namespace
}  // namespace zorctest
