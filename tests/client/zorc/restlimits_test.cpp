// Restores at the limits of size and space: 64 MiB files (dense and sparse) come back
// byte for byte, and a destination that fills up fails the file that does not fit
// without leaving a part of it, while the others are restored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "roundtree.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr long kMiB = 1024 * 1024;

class RestoreLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  // Mounts a file system of size bytes at dir; false (with why) when it cannot be.
  bool MountSmall(const std::string& dir, long size, std::string* why) {
    std::filesystem::create_directories(dir);
    const std::string opts = "size=" + std::to_string(size) + ",mode=0755";
    if (mount("zorsmall", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
      *why = std::string("a small file system cannot be mounted here: ") + strerror(errno);
      return false;
    }
    mounted_ = dir;
    return true;
  }
  TestTempDir tmp_{"zorclimits"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string mounted_;
};

// Writes data at each MiB offset of a file of size bytes; the rest stays holes.
void WriteSparse(const std::string& path, long size, const std::vector<long>& dataAt) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0);
  for (long at : dataAt) {
    const std::string block = testRandomBytes(static_cast<size_t>(kMiB), static_cast<unsigned>(at));
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), at * kMiB), static_cast<ssize_t>(block.size()));
  }
  close(fd);
}

TEST_F(RestoreLimits, SixtyFourMiBFilesComeBackByteForByte) {
  const std::string src = tmp_.file("tree");
  std::filesystem::create_directories(src);
  testWriteFile(src + "/dense.bin", testRandomBytes(static_cast<size_t>(64 * kMiB), 64));
  // Data at the start, in the middle and in the last MiB; a file that ends in a hole too.
  WriteSparse(src + "/sparse.img", 64 * kMiB, {0, 31, 63});
  WriteSparse(src + "/sparse-tail.img", 64 * kMiB, {1, 40});
  if (HasFatalFailure()) return;
  Result r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  RoundtreeRestoreBothRoads([this](const std::vector<std::string>& a) { return Zorc(a); }, src,
                            tmp_.file("restored"), false);
}

struct FullRow {
  const char* name;
  const char* answer;  // typed at the disk-full question
  const char* then;    // typed at the question that follows it, or none
  bool freeFirst;      // the filler goes before the answer
  bool hugeBack;       // the file that did not fit is there, whole
  bool lastBack;       // the file after it is there
  bool failed;         // the command ends with 12, a failure (the full disk was an error
                       // even when a retry then restored the file), else with 0
};

class FullDestination : public RestoreLimits, public ::testing::WithParamInterface<FullRow> {};

// An 8 MiB file system holding a 4 MiB filler: the 6 MiB file does not fit until the
// filler goes; the files before and after it do.
TEST_P(FullDestination, TheAnswerDecidesAndNoPartOfTheFileIsLeft) {
  const FullRow& row = GetParam();
  const std::string src = tmp_.file("tree");
  std::filesystem::create_directories(src + "/sub");
  testWriteFile(src + "/first.txt", "restored before the disk fills\n");
  testWriteFile(src + "/sub/huge.bin", testRandomBytes(static_cast<size_t>(6 * kMiB), 6));
  testWriteFile(src + "/sub/zlast.txt", "restored after the disk filled\n");
  Result r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  const std::string small = tmp_.file("small");
  std::string why;
  if (!MountSmall(small, 8 * kMiB, &why)) GTEST_SKIP() << why;
  testWriteFile(small + "/filler", std::string(static_cast<size_t>(4 * kMiB), 'f'));
  const std::string dst = small + "/tree";
  Terminal t(*inst_, {"restore", src + "/*", small + "/", "-subdir=yes", "-replace=all", "-password=secret1"});
  const std::string full = Msg(11501, Msg(11139).c_str(), "", (dst + "/sub").c_str(), "/huge.bin");
  ASSERT_TRUE(t.Expect(full.substr(0, full.size() - 1))) << full << t.output();
  ASSERT_TRUE(t.Expect("Your choice")) << t.output();
  // Nothing of the file is at its name while the question waits.
  EXPECT_FALSE(std::filesystem::exists(dst + "/sub/huge.bin"));
  if (row.freeFirst) std::filesystem::remove(small + "/filler");
  t.Type(std::string(row.answer) + "\r");
  if (row.then) {
    // A retry asks the server for the object again, which restarts the batch (files
    // restored before it come again and replace themselves).
    ASSERT_TRUE(t.Expect(Msg(1249).substr(0, 20))) << t.output();
    t.Type(std::string(row.then) + "\r");
  }
  const int code = t.Finish();
  EXPECT_EQ(code, row.failed ? 12 : 0) << t.output();
  EXPECT_EQ(testReadFile(dst + "/first.txt"), testReadFile(src + "/first.txt")) << t.output();
  EXPECT_EQ(std::filesystem::exists(dst + "/sub/zlast.txt"), row.lastBack) << t.output();
  if (row.hugeBack) {
    EXPECT_TRUE(testReadFile(dst + "/sub/huge.bin") == testReadFile(src + "/sub/huge.bin")) << t.output();
  } else {
    EXPECT_FALSE(std::filesystem::exists(dst + "/sub/huge.bin")) << t.output();
  }
  // No temporary file is left beside the names.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dst + "/sub")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, (row.hugeBack ? 1u : 0u) + (row.lastBack ? 1u : 0u)) << t.output();
}

INSTANTIATE_TEST_SUITE_P(
    Restoring, FullDestination,
    ::testing::Values(FullRow{"RetryAfterSpaceWasFreed", "1", "R", true, true, true, true},
                      FullRow{"SkipTheFile", "2", nullptr, false, false, true, true},
                      FullRow{"Abort", "A", nullptr, false, false, false, true}),
    [](const ::testing::TestParamInfo<FullRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
