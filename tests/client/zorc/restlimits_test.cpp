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

// A stat line's number ("Total number of objects restored:   52"); -1 when missing.
long StatNumber(const std::string& out, const std::string& label) {
  const size_t at = out.rfind(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + label.size(); i < out.size() && out[i] != '\n'; ++i)
    if (isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
  return digits.empty() ? -1 : std::stol(digits);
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
  std::vector<std::string> road = {};  // the options of the road restored by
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
  std::vector<std::string> args = {"restore", src + "/*", small + "/", "-subdir=yes", "-replace=all", "-password=secret1"};
  args.insert(args.end(), row.road.begin(), row.road.end());
  Terminal t(*inst_, args);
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
  // A file skipped at the question is counted failed once, and the rest restored.
  if (row.lastBack && !row.hugeBack) {
    EXPECT_EQ(StatNumber(t.output(), "Total number of objects failed:"), 1) << t.output();
    EXPECT_EQ(StatNumber(t.output(), "Total number of objects restored:"), 4) << t.output();
  }
  // A file a retry then restored is counted once, restored, and not failed.
  if (row.lastBack && row.hugeBack) {
    EXPECT_EQ(StatNumber(t.output(), "Total number of objects failed:"), 0) << t.output();
    EXPECT_EQ(StatNumber(t.output(), "Total number of objects restored:"), 5) << t.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Restoring, FullDestination,
    ::testing::Values(FullRow{"RetryAfterSpaceWasFreed", "1", "R", true, true, true, true},
                      FullRow{"RetryAfterSpaceWasFreedClassicRoad", "1", nullptr, true, true, true, true, {"-disablenqr=yes"}},
                      FullRow{"RetryAfterSpaceWasFreedLatest", "1", nullptr, true, true, true, true, {"-latest"}},
                      FullRow{"SkipTheFile", "2", nullptr, false, false, true, true},
                      FullRow{"SkipTheFileClassicRoad", "2", nullptr, false, false, true, true, {"-disablenqr=yes"}},
                      FullRow{"SkipTheFileLatest", "2", nullptr, false, false, true, true, {"-latest"}},
                      FullRow{"Abort", "A", nullptr, false, false, false, true}),
    [](const ::testing::TestParamInfo<FullRow>& i) { return std::string(i.param.name); });

struct FullCountRow {
  const char* name;
  std::vector<std::string> store;  // the command that stores the tree
  std::vector<std::string> fetch;  // the command that brings it back (DEST for the destination)
  const char* counted;             // the stat line of the objects brought back
};

class FullDestinationCounts : public RestoreLimits, public ::testing::WithParamInterface<FullCountRow> {};

// 30 files of 64 KiB onto a 1 MiB file system, with an empty input for the answers:
// each object is either brought back whole or named once as failed for want of space,
// and counted once.
TEST_P(FullDestinationCounts, EachObjectIsCountedOnceAndTheReasonIsSaid) {
  const FullCountRow& row = GetParam();
  const std::string src = tmp_.file("tree");
  std::filesystem::create_directories(src);
  constexpr int kFiles = 30;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/f%02d.bin", i);
    testWriteFile(src + name, testRandomBytes(64 * 1024, static_cast<unsigned>(i)));
  }
  std::vector<std::string> store = row.store;
  for (std::string& a : store)
    if (a == "SRC") a = src + "/*";
  Result r = Zorc(store);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  const std::string small = tmp_.file("small");
  std::string why;
  if (!MountSmall(small, kMiB, &why)) GTEST_SKIP() << why;
  std::vector<std::string> fetch = row.fetch;
  for (std::string& a : fetch) {
    if (a == "SRC") a = src + "/*";
    if (a == "DEST") a = small + "/";
  }
  r = Zorc(fetch);
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  const std::string dst = small + "/tree";
  const int back = FilesBelow(dst);
  ASSERT_GT(back, 0) << r.out;
  ASSERT_LT(back, kFiles) << r.out;
  // Every file on disk is whole.
  for (const auto& e : std::filesystem::directory_iterator(dst))
    EXPECT_EQ(testReadFile(e.path().string()), testReadFile(src + "/" + e.path().filename().string()))
        << e.path();
  // The folder and the files written; the files not written.
  EXPECT_EQ(StatNumber(r.out, row.counted), back + 1) << r.out;
  EXPECT_EQ(StatNumber(r.out, "Total number of objects failed:"), kFiles - back) << r.out;
  // Each file not written is named once, with the full disk as its reason: by the
  // question the end of the input answered, or by the failure line; nothing says a user
  // skipped it.
  const std::string text = r.out + r.err;
  size_t asked = 0;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/f%02d.bin", i);
    if (std::filesystem::exists(dst + name)) continue;
    size_t named = 0;
    for (const std::string& dir : {src, dst}) {
      const std::string failed = Msg(40611, "", dir.c_str(), name);
      named += Count(text, failed.substr(0, failed.size() - 1));
      for (unsigned label : {11139u, 11140u}) {
        const std::string q = Msg(11501, Msg(label).c_str(), "", dir.c_str(), name);
        const size_t n = Count(text, q.substr(0, q.size() - 1));
        named += n;
        asked += n;
      }
    }
    EXPECT_EQ(named, 1u) << name << "\n" << text;
  }
  EXPECT_EQ(Count(r.out + r.err, "user's request"), 0u) << r.out << r.err;
  // The question is put for each object it names, and each time its answer meets the
  // end of the input.
  EXPECT_GE(asked, 1u) << text;
  EXPECT_EQ(Count(r.out + r.err, "User action is required"), asked) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Restoring, FullDestinationCounts,
    ::testing::Values(
        FullCountRow{"ClassicRoad",
                     {"incremental", "SRC"},
                     {"restore", "SRC", "DEST", "-disablenqr=yes"},
                     "Total number of objects restored:"},
        FullCountRow{"ClassicRoadLatest",
                     {"incremental", "SRC"},
                     {"restore", "SRC", "DEST", "-disablenqr=yes", "-latest"},
                     "Total number of objects restored:"},
        FullCountRow{"NoQueryRoad",
                     {"incremental", "SRC"},
                     {"restore", "SRC", "DEST"},
                     "Total number of objects restored:"},
        FullCountRow{"Retrieve",
                     {"archive", "SRC"},
                     {"retrieve", "SRC", "DEST"},
                     "Total number of objects retrieved:"}),
    [](const ::testing::TestParamInfo<FullCountRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
