/*
 * Runs the narrow and wide forms of the copy, open, rename and remove calls against real files and
 * checks both return codes and what is left on disk. The fixture gives each of its tests a fresh
 * folder and deletes it afterwards, so names such as "src" and "dst" can be reused freely.
 * pkBinCopyFile returns 0 on success and an RC_ code on failure, while pkCopyFile returns 1 on
 * success and 0 on failure.
 */
#include "common/ut/pkfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/ut/base/rc.h"
#include "tests/common/test_files.h"

namespace {

class PkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so tmpl holds the real
    // folder name only after the call.
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/pkfile_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Widens byte by byte without decoding, so it names the same file as path() only for plain ASCII
  // names.
  std::wstring wpath(const std::string& name) const {
    const std::string p = path(name);
    return std::wstring(p.begin(), p.end());
  }
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  static std::string pattern(size_t n) {
    std::string s(n, '\0');
    // The second term breaks the 256-byte period of i * 31, so that chunks copied in the wrong
    // order show up: byte 0 is 0, but byte 65536 is 0 + 65536 / 251 = 261, kept as 5.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    return s;
  }
  std::string dir_;
};

struct CopyRow {
  const char* name;
  size_t size;
  // Passed as the third argument of pkBinCopyFile; 0 is a valid value.
  uint64_t limit;
};

class PkBinCopy : public PkFile, public ::testing::WithParamInterface<CopyRow> {};

}  // namespace

TEST_P(PkBinCopy, MakesAnIdenticalCopy) {
  const CopyRow& r = GetParam();
  const std::string data = pattern(r.size);
  testWriteFile(path("src"), data);
  EXPECT_EQ(pkBinCopyFile(path("src").c_str(), path("dst").c_str(), r.limit), 0);
  EXPECT_EQ(testReadFile(path("dst")), data);
  EXPECT_EQ(testReadFile(path("src")), data);
}

// The sizes sit on and off chunk borders: 131072 is exactly two chunks of 65536, 300 is three of
// 100, and 1234 leaves 34 bytes after twelve of 100.
INSTANTIATE_TEST_SUITE_P(Sizes, PkBinCopy,
                         ::testing::Values(CopyRow{"Empty", 0, 65536}, CopyRow{"ExactMultipleOfChunk", 131072, 65536},
                                           CopyRow{"HundredAtATime", 1234, 100},
                                           CopyRow{"ExactHundreds", 300, 100}, CopyRow{"LimitAboveMaximum", 200000, 1u << 30},
                                           CopyRow{"ZeroLimitMeansMaximum", 70000, 0}, CopyRow{"OneByteChunks", 97, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PkFile, BinCopyWideNames) {
  testWriteFile(path("wsrc"), "wide copy");
  EXPECT_EQ(pkBinCopyFile(wpath("wsrc").c_str(), wpath("wdst").c_str(), 4), 0);
  EXPECT_EQ(testReadFile(path("wdst")), "wide copy");
  const std::wstring tooLong = wpath(std::string(1300, 'n'));
  EXPECT_EQ(pkBinCopyFile(tooLong.c_str(), wpath("x").c_str(), 4), RC_OPEN_FAILED);
}

TEST_F(PkFile, BinCopyOpenFailuresGive942) {
  EXPECT_EQ(pkBinCopyFile(path("missing").c_str(), path("dst").c_str(), 100), RC_OPEN_FAILED);
  // A missing source must be noticed before the destination is created, or an empty dst would stay
  // behind.
  EXPECT_FALSE(exists(path("dst")));
  testWriteFile(path("src"), "abc");
  EXPECT_EQ(pkBinCopyFile(path("src").c_str(), path("no/dir/dst").c_str(), 100), RC_OPEN_FAILED);
}

TEST_F(PkFile, BinCopyReadOnlySourceGives942) {
  testWriteFile(path("ro"), "read only");
  ASSERT_EQ(chmod(path("ro").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
  // The umask trims the mode given to mkdir, so chmod sets it again. mkdtemp made dir_ with mode
  // 0700, which the child user below could not pass through.
  ASSERT_EQ(chmod(path("out").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(pkBinCopyFile(path("ro").c_str(), path("out/dst").c_str(), 100), RC_OPEN_FAILED);
    return;
  }
  // Permission bits do not bind the super-user: check as an ordinary user.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because setgid is no longer permitted once the super-user identity is
    // given up. Exit status 2 keeps a failed switch apart from a failed check.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int rc = pkBinCopyFile(path("ro").c_str(), path("out/dst").c_str(), 100);
    const int ok = pkBinCopyFile(path("out/dst2").c_str(), path("out/dst3").c_str(), 100);  // missing
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    _exit(rc == RC_OPEN_FAILED && ok == RC_OPEN_FAILED && access(path("out/dst").c_str(), F_OK) != 0 ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// Every write to /dev/full fails for lack of space, though opening it succeeds, so this reaches
// the write error and not the open error.
TEST_F(PkFile, WriteFailuresAreReported) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testWriteFile(path("src"), pattern(5000));
  EXPECT_EQ(pkBinCopyFile(path("src").c_str(), "/dev/full", 100), RC_WRITE_FAILED);
  EXPECT_EQ(pkBinCopyFile(path("src").c_str(), "/dev/full", 0), RC_WRITE_FAILED);
  EXPECT_EQ(pkCopyFile(path("src").c_str(), "/dev/full"), 0);
}

TEST_F(PkFile, TextCopyKeepsLongLines) {
  // Covers a 1,500-character line, an empty line and a last line with no newline; none may be
  // split, dropped or completed.
  const std::string data = "short\n" + std::string(1500, 'L') + "\n\nlast without end";
  testWriteFile(path("t1"), data);
  EXPECT_EQ(pkCopyFile(path("t1").c_str(), path("t2").c_str()), 1);
  EXPECT_EQ(testReadFile(path("t2")), data);
  EXPECT_EQ(pkCopyFile(wpath("t1").c_str(), wpath("t3").c_str()), 1);
  EXPECT_EQ(testReadFile(path("t3")), data);
  EXPECT_EQ(pkCopyFile(path("none").c_str(), path("t4").c_str()), 0);
  EXPECT_FALSE(exists(path("t4")));
}

TEST_F(PkFile, OpenRemoveRenameNarrowAndWide) {
  FILE* f = pkFopen(wpath("w.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  // The wide path is taken with a narrow mode above and with a wide mode here, which are separate
  // overloads.
  f = pkFopen(wpath("w.txt").c_str(), L"r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(pkFopen(path("nothing").c_str(), "r"), nullptr);

  EXPECT_EQ(pkRename(wpath("w.txt").c_str(), wpath("v.txt").c_str()), 0);
  EXPECT_TRUE(exists(path("v.txt")));
  EXPECT_EQ(pkRename(path("v.txt").c_str(), path("u.txt").c_str()), 0);
  // v.txt was renamed away by the call before, so the source no longer exists.
  EXPECT_NE(pkRename(path("v.txt").c_str(), path("t.txt").c_str()), 0);
  EXPECT_EQ(pkRemove(wpath("u.txt").c_str()), 0);
  EXPECT_FALSE(exists(path("u.txt")));
  EXPECT_NE(pkRemove(path("u.txt").c_str()), 0);
}

TEST_F(PkFile, WidePathsBeyondTheirBuffersFail) {
  testWriteFile(path("a"), "a");
  const std::string longName(300, 'r');  // fits 1,024 bytes, not 255
  // Cleared first so that the value checked below must come from this call.
  errno = 0;
  EXPECT_NE(pkRename(wpath("a").c_str(), wpath(longName).c_str()), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(exists(path("a")));
  const std::wstring huge(1100, L'h');
  errno = 0;
  EXPECT_EQ(pkFopen(huge.c_str(), "w"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_NE(pkRemove(huge.c_str()), 0);
}

TEST(PkLocate, AlwaysZero) {
  int count = 5;
  // A count passed in is reset to 0, here from 5, and a null count is accepted.
  EXPECT_EQ(pkLocateFile("a", "b", "c", "d", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pkLocateFile(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}
