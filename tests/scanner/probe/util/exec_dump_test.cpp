// execForked and the SMBIOS dump files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/support/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void exitsWithOne() { _exit(1); }
void exitsAtOnce() { _exit(0); }
void neverEnds() {
  for (;;) pause();
}
void killsItself() { raise(SIGKILL); }
void returns() {}

TEST(ExecForked, ExitCodeAtTheFirstPollAfterOneSecond) {
  pid_t pid = -1;
  auto t = Clock::now();
  EXPECT_EQ(execForked(exitsWithOne, 5, &pid), 1);
  EXPECT_GT(pid, 0);
  // The first look at the child comes after one second, and it has ended by then.
  double took = secondsSince(t);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 4.5);
  EXPECT_EQ(execForked(exitsAtOnce, 1), 0);
  EXPECT_EQ(execForked(returns, 1), 255);
  EXPECT_EQ(execForked(killsItself, 1), -1);
  // Nothing is left to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ExecForked, TimeoutKillsAndReapsTheChild) {
  pid_t pid = -1;
  auto t = Clock::now();
  EXPECT_EQ(execForked(neverEnds, 2, &pid), -1);
  double took = secondsSince(t);
  EXPECT_GE(took, 1.9);
  EXPECT_LT(took, 4.5);
  // It was killed: reaping it here finds the signal.
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ExecForked, ALimitBelowOneSecondWaitsOneSecond) {
  pid_t pid = -1;
  auto t = Clock::now();
  EXPECT_EQ(execForked(neverEnds, 0, &pid), -1);
  double took = secondsSince(t);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
}

TEST(ExecForked, DebugLinesOfOneRun) {
  probetest::TempDir dir;
  probetest::ChildResult r = probetest::runInChild(dir.path(), [] {
    debug_on = 1;
    return execForked(exitsWithOne, 3);
  });
  EXPECT_EQ(r.status, 1);
  for (const char* line : {"execForked() STARTED\n", "execForked() Waiting for the child to end for 3 s...\n",
                           "execForked() Child exited, exit code = 1\n", "execForked() FINISHED result=1\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  EXPECT_NE(r.err.find("cpusurvey_util.cpp("), std::string::npos);
}

// Runs dump_smbios in dir.
void dumpIn(const std::string& dir, const std::string& bytes, unsigned long base) {
  probetest::runInChild(dir, [&] {
    if (chdir(dir.c_str()) != 0) return 1;
    dump_smbios(0, reinterpret_cast<const unsigned char*>(bytes.data()), base, static_cast<unsigned>(bytes.size()));
    return 0;
  });
}

TEST(DumpSmbios, TwoFilesByteForByte) {
  probetest::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 32; ++i) bytes += static_cast<char>(i * 7 + 0x1a);
  dumpIn(dir.path(), bytes, 0);
  EXPECT_EQ(probetest::readFile(dir / "smbios_0.raw"), bytes);
  EXPECT_EQ(probetest::readFile(dir / "smbios_0.txt"),
            "00000000 1a21282f363d444b525960676e757c83 ?!(/6=DKRY`gnu|?\n"
            "00000010 8a91989fa6adb4bbc2c9d0d7dee5ecf3 ????????????????\n");
}

TEST(DumpSmbios, ShortLastRowAndBase) {
  probetest::TempDir dir;
  dumpIn(dir.path(), "ABCDEFGHIJKLMNOPqr", 0xf0000);
  EXPECT_EQ(probetest::readFile(dir / "smbios_0.txt"),
            "000F0000 4142434445464748494a4b4c4d4e4f50 ABCDEFGHIJKLMNOP\n"
            "000F0010 7172                             qr\n");
}

TEST(DumpSmbios, NeverWritesThroughALinkOrIntoAnotherKindOfFile) {
  probetest::TempDir dir;
  probetest::writeFile(dir / "target", "precious");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "smbios_0.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "smbios_0.raw").c_str(), 0600), 0);
  auto t = Clock::now();
  dumpIn(dir.path(), "data", 0);
  EXPECT_LT(secondsSince(t), 5.0);  // the fifo does not block the dump
  EXPECT_EQ(probetest::readFile(dir / "target"), "precious");
  struct stat st;
  ASSERT_EQ(lstat((dir / "smbios_0.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(DumpSmbios, ReplacesAnOlderDump) {
  probetest::TempDir dir;
  probetest::writeFile(dir / "smbios_0.raw", std::string(100, 'z'));
  dumpIn(dir.path(), "new", 0);
  EXPECT_EQ(probetest::readFile(dir / "smbios_0.raw"), "new");
}

}  // namespace
