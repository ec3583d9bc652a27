// The command runners: program look-up in the system folders, captured output and its
// lines, standard input and error of the child, and the non-blocking line reader with its
// time-out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/hardware/CommandRunners.h"
#include "standin_dir.h"

namespace hwtest {
namespace {

class Runners : public testing::Test {
 protected:
  void SetUp() override {
    const char* p = getenv("PATH");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    oldPath = p ? p : "";
    setenv("PATH", standins.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
  // Reading uses the lines up: zp_getLine moves on through the buffer, so a second call on the
  // same buffer finds nothing until another zp_run fills it.
  std::vector<std::string> Lines(ZPopenOutBuf& buf) {
    std::vector<std::string> out;
    while (char* l = zp_getLine(buf)) out.push_back(l);
    return out;
  }
  StandinDir standins;
  std::string oldPath;
};

TEST_F(Runners, LookUpAlongPath) {
  scannertest::TempDir first("first"), second("second");
  std::string a = first / "zonename", b = second / "zonename";
  ASSERT_TRUE(scannertest::WriteFile(b, scannertest::ReadFile(STANDIN_COMMAND_PATH), 0755));
  ASSERT_TRUE(scannertest::WriteFile(b + ".out", "second\n"));
  setenv("PATH", second.path().c_str(), 1);
  ZPopenOutBuf buf;
  EXPECT_EQ(zp_run(String(L"zonename"), String(L""), buf, nullptr), 0);
  EXPECT_EQ(Lines(buf), std::vector<std::string>{"second"});
  // A readable file counts, executable or not; the first element that has one wins.
  ASSERT_TRUE(scannertest::WriteFile(a, "#!/bin/sh\necho first\n", 0644));
  setenv("PATH", (first.path() + ":" + second.path()).c_str(), 1);
  // zp_findInPath replaces the name in its argument with the full path it found, or leaves it as
  // it was.
  String cmd(L"zonename");
  zp_findInPath(cmd);
  EXPECT_EQ(std::string(static_cast<const char*>(cmd)), a);
  // A name with a '/' is used as it is; so is a name found nowhere.
  String rel(L"./zonename");
  zp_findInPath(rel);
  EXPECT_EQ(std::string(static_cast<const char*>(rel)), "./zonename");
  String none(L"nosuchcommand");
  zp_findInPath(none);
  EXPECT_EQ(std::string(static_cast<const char*>(none)), "nosuchcommand");
}

TEST_F(Runners, OutputAndLines) {
  // What ends a line: LF, CR LF or a zero byte, and the end of the output for a last line without
  // one. Two bare newlines are two empty lines, yet the final newline does not open a further one.
  // The string with the zero byte is given its length, as it would otherwise stop after x.
  struct Case { std::string out; std::vector<std::string> lines; };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"one\ntwo\n", {"one", "two"}},
      {"", {}},
      {std::string("x\0y\n", 4), {"x", "y"}},
      {"\n\n", {"", ""}},
  };
  for (const Case& c : cases) {
    standins.Add("printer", c.out);
    ZPopenOutBuf buf;
    // A value no program can exit with, so the check for 0 proves that zp_run wrote the status.
    int status = -7;
    EXPECT_EQ(zp_run(String(L"printer"), String(L"--all x"), buf, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Lines(buf), c.lines);
    EXPECT_EQ(zp_getLine(buf), nullptr);
  }
  EXPECT_NE(standins.Calls("printer").find("--all x\n"), std::string::npos);
}

// Capacity starts at 4096 and grows in steps of 1024 only when needed: 4097 bytes need 5120,
// exactly 5120 still fit, and 5121 need 6144.
TEST_F(Runners, BufferGrowth) {
  struct Case { size_t bytes; unsigned capacity; };
  const Case cases[] = {{4096, 4096}, {4097, 5120}, {4096 + 1024, 5120}, {4096 + 1025, 6144}};
  for (const Case& c : cases) {
    standins.Add("big", std::string(c.bytes, 'z'));
    ZPopenOutBuf buf;
    ASSERT_EQ(zp_run(String(L"big"), String(L""), buf, nullptr), 0);
    EXPECT_EQ(static_cast<size_t>(buf.length), c.bytes);
    EXPECT_EQ(static_cast<unsigned>(buf.capacity), c.capacity);
    // The data always ends in a zero byte that capacity does not count: with 4096 bytes in a
    // capacity of 4096 it stands at index 4096.
    EXPECT_EQ(buf.data[buf.length], 0);
  }
}

TEST_F(Runners, ExitStatusAndMissingPrograms) {
  standins.Add("failing", "some\n", 3);
  ZPopenOutBuf buf;
  int status = 0;
  // The return value only tells whether a command was run; the program's own result, 3 here, comes
  // through the status.
  EXPECT_EQ(zp_run(String(L"failing"), String(L""), buf, &status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(Lines(buf), std::vector<std::string>{"some"});
  // A program that cannot be found still counts as run: the return is 0, the status 255, and the
  // earlier output is gone from the buffer. An empty command differs, as -104 comes back before
  // the buffer is touched.
  EXPECT_EQ(zp_run(String(L"nosuchcommand"), String(L""), buf, &status), 0);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(zp_getLine(buf), nullptr);
  // Nothing to start: the buffer keeps what it had.
  standins.Add("kept", "kept\n");
  ASSERT_EQ(zp_run(String(L"kept"), String(L""), buf, nullptr), 0);
  EXPECT_EQ(zp_run(String(L""), String(L""), buf, &status), -104);
  EXPECT_EQ(Lines(buf), std::vector<std::string>{"kept"});
}

// A child that reads its input to the end and writes much to its standard error still
// ends: its input is closed and its errors are read.
TEST_F(Runners, InputClosedAndErrorsDrained) {
  std::string cmd = standins.Add("noisy", "done\n");
  ASSERT_TRUE(scannertest::WriteFile(cmd + ".stdin", ""));
  // One MiB is far more than a pipe holds, so the child would block in its write for ever if
  // nobody read its errors.
  ASSERT_TRUE(scannertest::WriteFile(cmd + ".err", std::string(1 << 20, 'e')));
  ZPopenOutBuf buf;
  EXPECT_EQ(zp_run(String(L"noisy"), String(L""), buf, nullptr), 0);
  EXPECT_EQ(Lines(buf), std::vector<std::string>{"done"});
}

// ---- slm_popen

int Drain(void* h, char* buf, int size, std::vector<std::string>& lines, int limitSeconds) {
  // The reader never blocks, so this polls: 1 is a piece of text, 0 nothing yet, -1 the end. Drain
  // returns -1 at the end and 0 if the limit passes first, which keeps a hanging child from
  // hanging the test. It sleeps only when nothing was there.
  time_t end = time(nullptr) + limitSeconds;
  for (;;) {
    int r = slm_pgets(buf, size, h);
    if (r == 1) lines.push_back(buf);
    if (r == -1) return -1;
    if (time(nullptr) > end) return 0;
    if (r == 0) usleep(1000);
  }
}

TEST_F(Runners, LineReaderDeliversThenEnds) {
  std::string cmd = standins.Add("oneline", "hello world\n");
  // The arguments are variadic and end at a null pointer, which needs the cast to be passed as a
  // pointer. Unlike zp_getLine, this reader leaves the newline on the line.
  void* h = slm_popen(cmd.c_str(), 0, "a", "b", static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);
  char buf[64];
  std::vector<std::string> lines;
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  EXPECT_EQ(lines, std::vector<std::string>{"hello world\n"});
  slm_proc* p = static_cast<slm_proc*>(h);
  // The reader itself collects the child's status on reaching the end. The handle stays valid and
  // goes on answering -1 until slm_pclose, so its fields must be looked at before that.
  EXPECT_EQ(p->exited, 1);
  EXPECT_TRUE(WIFEXITED(p->status));
  EXPECT_EQ(slm_pgets(buf, sizeof buf, h), -1);
  slm_pclose(h);
  EXPECT_EQ(standins.Calls("oneline"), "a b\n");
  EXPECT_EQ(slm_pgets(buf, sizeof buf, nullptr), 0);
  slm_pclose(nullptr);
}

TEST_F(Runners, LineReaderCutsLongLines) {
  std::string cmd = standins.Add("long", "abcdefghijklmnopqrst\n");
  void* h = slm_popen(cmd.c_str(), 0, static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);
  // A buffer of 10 yields pieces of at most 8 characters. The rest is not lost but comes with
  // later calls, so the pieces joined give the whole line with its newline.
  char buf[10];
  std::vector<std::string> lines;
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "abcdefgh");
  std::string joined;
  for (const std::string& l : lines) joined += l;
  EXPECT_EQ(joined, "abcdefghijklmnopqrst\n");
  slm_pclose(h);
}

TEST_F(Runners, LineReaderTimeOutKills) {
  // The time-out of 2 seconds lies below Drain's limit of 20, and that below the 30 of the sleep,
  // so an end seen here can only come from the time-out.
  void* h = slm_popen("/bin/sleep", 2, "30", static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);
  int pid = static_cast<slm_proc*>(h)->pid;
  char buf[16];
  time_t start = time(nullptr);
  std::vector<std::string> lines;
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  EXPECT_GE(time(nullptr) - start, 2);
  EXPECT_TRUE(lines.empty());
  // Killed, and reaped only if it had ended by then: the reader does not wait for it.
  EXPECT_EQ(static_cast<slm_proc*>(h)->exited, 0);
  int status = 0;
  // The test collects the child itself if the reader has not; -1 means it was already collected.
  // Without this the dead child would remain as a zombie, which kill with signal 0 still finds,
  // and the check below would fail.
  pid_t reaped = waitpid(pid, &status, 0);
  if (reaped == pid) {
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  } else {
    EXPECT_EQ(reaped, -1);
  }
  EXPECT_NE(kill(pid, 0), 0);
  slm_pclose(h);
}

TEST_F(Runners, LineReaderChildsErrorIsNull) {
  // The child prints where its own descriptor 2 leads.
  void* h = slm_popen("/bin/readlink", 0, "/proc/self/fd/2", static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);
  char buf[64];
  std::vector<std::string> lines;
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  EXPECT_EQ(lines, std::vector<std::string>{"/dev/null\n"});
  slm_pclose(h);
}

TEST_F(Runners, LineReaderArgumentLimit) {
  std::string cmd = standins.Add("args", "");
  const char* a = "x";
  void* h = slm_popen(cmd.c_str(), 0, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);  // fifteen
  char buf[8];
  std::vector<std::string> lines;
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  slm_pclose(h);
  // A sixteenth argument is refused outright with a null handle. The record below holds a single
  // call, so nothing was started for it.
  EXPECT_EQ(slm_popen(cmd.c_str(), 0, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, static_cast<const char*>(nullptr)),
            nullptr);
  EXPECT_EQ(standins.Calls("args"), "x x x x x x x x x x x x x x x\n");
  // A program that cannot be started ends at once with nothing to read.
  h = slm_popen("nosuchcommand-at-all", 0, static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);
  lines.clear();
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  EXPECT_TRUE(lines.empty());
  // The failed start shows only in the child's exit status, which is why the handle was not null.
  EXPECT_EQ(WEXITSTATUS(static_cast<slm_proc*>(h)->status), 255);
  slm_pclose(h);
}

TEST_F(Runners, LineReaderSearchesPathAsExecDoes) {
  // A readable file that cannot be run is passed over for the next folder's program.
  scannertest::TempDir first("first"), second("second");
  ASSERT_TRUE(scannertest::WriteFile(first / "slmprog", "#!/bin/sh\necho first\n", 0644));
  ASSERT_TRUE(scannertest::WriteFile(second / "slmprog", "#!/bin/sh\necho second \"$@\"\n", 0755));
  setenv("PATH", (first.path() + ":" + second.path()).c_str(), 1);
  // zp_findInPath would settle on the first folder's file, since being readable is enough there;
  // slm_popen needs one that can be executed.
  void* h = slm_popen("slmprog", 0, "x", static_cast<const char*>(nullptr));
  ASSERT_NE(h, nullptr);
  char buf[64];
  std::vector<std::string> lines;
  EXPECT_EQ(Drain(h, buf, sizeof buf, lines, 20), -1);
  EXPECT_EQ(lines, std::vector<std::string>{"second x\n"});
  slm_pclose(h);
}

}  // namespace
}  // namespace hwtest
