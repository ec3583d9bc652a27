// Child processes, the runtime's command lines, ZPopen and the process's own path.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "scanner/base/Process.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::ReadAll;
using scannertest::TempDir;
using scannertest::WriteFile;

// Runs a command line through the runtime and returns its standard output.
std::string Output(const wchar_t* command, const char* env = nullptr, int* status = nullptr) {
  // A null from exec becomes the text "<null>", so a command line that can't be started shows up
  // as a text mismatch; status is then left as it was.
  Process* p = Runtime::getRuntime()->exec(String(command), env);
  if (!p) return "<null>";
  // The output is read to its end before waitFor: a child that fills the pipe blocks until someone
  // reads, and would never exit if it were waited for first.
  std::string out = ReadAll(p->getInputStream());
  int rc = p->waitFor();
  if (status) *status = rc;
  delete p;
  return out;
}

// Runs of spaces separate arguments, quotes of either kind keep spaces and are dropped, and a
// quoted part joins the text it touches, so 'd'e is the one argument de. The \n reaches printf as
// two characters and is turned into a newline there. printf repeats its format for each further
// argument, which is why a and "b c" give two lines.
TEST(ProcessTest, CommandLineQuoting) {
  EXPECT_EQ(Output(L"/usr/bin/printf  [%s]\\n  a \"b c\""), "[a]\n[b c]\n");
  EXPECT_EQ(Output(L"/usr/bin/printf [%s]\\n 'd'e  "), "[de]\n");
  // A blank command line names no program and gives null, with no Process to delete. The cast
  // selects the overload that takes the environment as a block.
  EXPECT_EQ(Runtime::getRuntime()->exec(String(L"   "), (const char*)nullptr), nullptr);
  EXPECT_EQ(Runtime::getRuntime()->exec(String(L""), (const char*)nullptr), nullptr);
  // The program is the text before the first space.
  EXPECT_EQ(Runtime::getRuntime()->exec(String(L" /bin/true"), (const char*)nullptr), nullptr);
}

// Through exec, a null environment means an empty one, the same as "". The child gets nothing from
// the test's own variables.
TEST(ProcessTest, EnvironmentIsExactlyTheGivenOne) {
  EXPECT_EQ(Output(L"/usr/bin/env", nullptr), "");
  EXPECT_EQ(Output(L"/usr/bin/env", ""), "");
  // The block is a run of NUL-terminated strings closed by an empty one. The \0 written last ends
  // the second string, and the terminator the compiler adds to the literal closes the block.
  const char block[] = "A=1\0B=two words\0";
  EXPECT_EQ(Output(L"/usr/bin/env", block), "A=1\nB=two words\n");
  ObjectArray<String> args;
  args.add(String(L"/usr/bin/env"));
  ObjectArray<String> env;
  env.add(String(L"ONLY=this"));
  // The overload with two arrays takes the environment as one element per variable, and it
  // replaces the whole environment too.
  Process* p = Runtime::getRuntime()->exec(args, env);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAll(p->getInputStream()), "ONLY=this\n");
  delete p;
}

// The elements form one command line again: printf gets the format <%s> with x and y, and repeats
// it to give <x><y>.
TEST(ProcessTest, ArgumentArrayIsJoined) {
  ObjectArray<String> args;
  for (const wchar_t* a : {L"/usr/bin/printf", L"<%s>", L"x", L"y"}) args.add(String(a));
  Process* p = Runtime::getRuntime()->exec(args, (const char*)nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAll(p->getInputStream()), "<x><y>");
  delete p;
}

TEST(ProcessTest, ExitValues) {
  int status = 0;
  Output(L"/bin/sh -c \"exit 3\"", nullptr, &status);
  EXPECT_EQ(status, 3);
  // Output writes status only when exec returned a Process, so the change from 3 to 255 shows that
  // a missing program still yields one. The failure appears only as exit status 255.
  Output(L"/no/such/program", nullptr, &status);
  EXPECT_EQ(status, 255);
  // $$ is the shell's own process id, so the shell kills itself. A death by signal has no exit
  // code and is reported as -1.
  Output(L"/bin/sh -c \"kill -9 $$\"", nullptr, &status);
  EXPECT_EQ(status, -1);

  Process* p = Runtime::getRuntime()->exec(String(L"/bin/sh -c \"exit 7\""), (const char*)nullptr);
  ASSERT_NE(p, nullptr);
  // The child may or may not have ended by now. Expecting -1 in both cases means that exitValue
  // gives only what an earlier waitFor has found.
  EXPECT_EQ(p->exitValue(), -1);
  EXPECT_EQ(p->waitFor(), 7);
  // The first waitFor has already reaped the child, so the second must answer from the kept value;
  // the system would no longer know the process.
  EXPECT_EQ(p->waitFor(), 7);
  EXPECT_EQ(p->exitValue(), 7);
  delete p;
}

// After destroy, waitFor returns -1 without collecting the child, so the process stays a zombie
// until someone reaps it, here the test itself.
TEST(ProcessTest, DestroyKillsWithoutWaiting) {
  Process* p = Runtime::getRuntime()->exec(String(L"/bin/sleep 30"), (const char*)nullptr);
  ASSERT_NE(p, nullptr);
  // Kept for the direct waitpid below, which bypasses the Process object.
  pid_t pid = p->getPid();
  auto t0 = std::chrono::steady_clock::now();
  p->destroy();
  EXPECT_EQ(p->waitFor(), -1);
  // Two seconds is far below the 30 the child would sleep, so a waitFor that waited for its
  // natural end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  int status = 0;
  // waitpid can return this pid only while the child is unreaped, which shows that neither destroy
  // nor waitFor collected it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);  // reap the killed child
  EXPECT_TRUE(WIFSIGNALED(status));
  delete p;
}

// The streams are named from the parent's side: getOutputStream feeds the child's standard input,
// and getInputStream reads its standard output.
TEST(ProcessTest, StreamsAndDirectory) {
  Process* p = Runtime::getRuntime()->exec(String(L"/bin/cat"), (const char*)nullptr);
  ASSERT_NE(p, nullptr);
  p->getOutputStream()->write("to child", 8);
  // Closing gives cat its end of input. Without it cat would go on reading, and ReadAll below
  // would never see the end of the output.
  p->getOutputStream()->close();
  EXPECT_EQ(ReadAll(p->getInputStream()), "to child");
  EXPECT_EQ(p->waitFor(), 0);
  delete p;

  // The redirection stands inside the quotes, so it reaches sh as part of its script and sh
  // carries it out.
  p = Runtime::getRuntime()->exec(String(L"/bin/sh -c \"echo oops >&2\""), (const char*)nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAll(p->getErrorStream()), "oops\n");
  delete p;

  TempDir dir;
  char real[4096];
  // pwd prints the physical directory, so the expected text must have its links resolved too; a
  // temporary directory reached through a link would otherwise differ.
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  p = Runtime::getRuntime()->exec(String(L"/bin/pwd"), (const char*)nullptr, String(real), false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAll(p->getInputStream()), std::string(real) + "\n");
  delete p;

  // An inherited environment when none is given to the Process directly.
  setenv("SCANNER_PROCESS_TEST", "inherited", 1);
  // createProcess takes the program and its argument text separately, and its null environment
  // means the parent's, unlike exec's. The variable is expanded by the child's shell.
  p = Process::createProcess(L"/bin/sh", L"-c \"echo $SCANNER_PROCESS_TEST\"", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ReadAll(p->getInputStream()), "inherited\n");
  delete p;
  unsetenv("SCANNER_PROCESS_TEST");
}

// PATH holds only a fresh temporary directory, so a program name given to ZPopen can match only
// what the test put there. The scripts therefore call outside tools by absolute path and otherwise
// use shell builtins.
class ZPopenTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* p = getenv("PATH");
    // Copied before setenv, because the pointer from getenv may no longer be valid once the
    // variable changes.
    oldPath = p ? p : "";
    setenv("PATH", dir.path().c_str(), 1);
  }
  // Runs after each test, so the tests may change or unset PATH themselves without restoring it.
  void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
  // The mode is a parameter so that a test can make a file that is readable but not executable.
  void Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    ASSERT_TRUE(WriteFile(dir / name, "#!/bin/sh\n" + body, mode));
  }
  TempDir dir;
  std::string oldPath;
};

// getline drops the carriage return before the newline, returns a last line that has no newline,
// and answers false once the output is used up.
TEST_F(ZPopenTest, LinesWithoutCarriageReturns) {
  Script("lines", "printf 'x\\r\\ny'\n");
  ZPopen z(String(L"lines"), String());
  // No exit status can be -5, so a 0 afterwards shows that run stored the code.
  int code = -5;
  ASSERT_EQ(z.run(&code), 0);
  EXPECT_EQ(code, 0);
  String line;
  ASSERT_TRUE(z.getline(line));
  EXPECT_STREQ((const char*)line, "x");
  ASSERT_TRUE(z.getline(line));
  EXPECT_STREQ((const char*)line, "y");
  EXPECT_FALSE(z.getline(line));
}

// The second line has 100000 characters, more than a Linux pipe holds by default (65536), so run
// must read while the child writes, and getline must not cut long lines. The bare echo after tr
// ends that line.
TEST_F(ZPopenTest, ArgumentsAndLargeOutput) {
  Script("args", "echo \"$1|$2\"\n/usr/bin/head -c 100000 /dev/zero | /usr/bin/tr '\\0' 'a'\necho\necho end\n");
  ZPopen z(String(L"args"), String(L"one two"));
  // The command is the path found for the name, a space and the argument text. In the expected
  // value / binds before +, so the suffix is added to the finished path.
  EXPECT_EQ(std::string((const char*)z.getCommand()), dir / "args" + " one two");
  // A null code pointer is allowed when the exit status isn't wanted.
  ASSERT_EQ(z.run(nullptr), 0);
  String line;
  ASSERT_TRUE(z.getline(line));
  EXPECT_STREQ((const char*)line, "one|two");
  ASSERT_TRUE(z.getline(line));
  EXPECT_EQ(line.length(), 100000);
  ASSERT_TRUE(z.getline(line));
  EXPECT_STREQ((const char*)line, "end");
}

TEST_F(ZPopenTest, ChildThatReadsOrWritesMuchDoesNotHang) {
  // Reads its standard input to the end, then floods its standard error.
  Script("busy", "/bin/cat >/dev/null\n/usr/bin/head -c 1000000 /dev/zero >&2\necho done\n");
  // cat returns only at the end of its input, so run must not leave the child's standard input
  // open and silent. The million bytes on standard error exceed a pipe's capacity, so they must be
  // drained or discarded for the script to reach its last echo.
  ZPopen z(String(L"busy"), String());
  int code = -5;
  ASSERT_EQ(z.run(&code), 0);
  EXPECT_EQ(code, 0);
  String line;
  ASSERT_TRUE(z.getline(line));
  EXPECT_STREQ((const char*)line, "done");
}

// The search takes the directories in order and stops at the first readable file. A name it can't
// find comes back unchanged, as does one that holds a slash, even though /x/y doesn't exist.
TEST_F(ZPopenTest, TheFirstReadableFileOnPath) {
  TempDir second;
  ASSERT_TRUE(WriteFile(second / "both", "#!/bin/sh\necho second\n", 0755));
  ASSERT_TRUE(WriteFile(second / "later", "#!/bin/sh\necho later\n", 0755));
  Script("both", "echo first\n", 0644);  // readable, not executable: still the one taken
  // The double colon makes an empty entry between the two directories; the search must go on past
  // it to reach the second.
  setenv("PATH", (dir.path() + "::" + second.path()).c_str(), 1);
  EXPECT_EQ(std::string((const char*)ZPopen::findProgram(String(L"both"))), dir / "both");
  EXPECT_EQ(std::string((const char*)ZPopen::findProgram(String(L"later"))), second / "later");
  EXPECT_STREQ((const char*)ZPopen::findProgram(String(L"none")), "none");
  EXPECT_STREQ((const char*)ZPopen::findProgram(String(L"/x/y")), "/x/y");
  // With no PATH at all, the name is again returned as given.
  unsetenv("PATH");
  EXPECT_STREQ((const char*)ZPopen::findProgram(String(L"later")), "later");
}

// The result must name the file at the end of a chain of links. A missing file, a loop or a null
// pointer gives an empty string.
TEST(ProcessPathTest, FollowsLinks) {
  TempDir dir;
  char real[4096];
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  // The results are compared as text, so the base must be free of links itself.
  std::string base = real;
  ASSERT_TRUE(WriteFile(base + "/prog", ""));
  ASSERT_EQ(mkdir((base + "/bin").c_str(), 0755), 0);
  // A relative target counts from the directory of the link, not from the current one: in bin,
  // ../prog means prog in the base directory. The expected path also has no bin/.. left in it.
  ASSERT_EQ(symlink("../prog", (base + "/bin/link").c_str()), 0);
  // top leads to bin/link and that to prog, so two links must be followed, one absolute and one
  // relative.
  ASSERT_EQ(symlink((base + "/bin/link").c_str(), (base + "/top").c_str()), 0);
  String top((base + "/top").c_str());
  EXPECT_EQ(std::string((const char*)Process::getCurrentProcessFullPath(&top)), base + "/prog");
  String none((base + "/none").c_str());
  EXPECT_EQ(Process::getCurrentProcessFullPath(none).length(), 0);
  // The link points to itself; following it must end with an empty result instead of running for
  // ever.
  ASSERT_EQ(symlink("loop", (base + "/loop").c_str()), 0);
  String loop((base + "/loop").c_str());
  EXPECT_EQ(Process::getCurrentProcessFullPath(loop).length(), 0);
  EXPECT_EQ(Process::getCurrentProcessFullPath((const String*)nullptr).length(), 0);
}

// The change is made in a forked child, because it would otherwise stay with the test process, and
// an ordinary user may be unable to lower the niceness again.
int PriorityInChild(int change) {
  pid_t pid = fork();
  if (pid == 0) {
    Process::setCurrentProcessPriority(change);
    // An exit status carries only 0 to 255, so the niceness is shifted by 20: -20 travels as 0 and
    // 19 as 39, and the parent subtracts 20 again. _exit skips the exit handlers and buffered
    // output copied from the parent.
    _exit(getpriority(PRIO_PROCESS, 0) + 20);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WEXITSTATUS(status) - 20;
}

// The steps are nice(-20) and nice(20) from wherever the process starts, and the system
// keeps the result between -20 and 19: the expectations follow the starting niceness.
TEST(ProcessPriorityTest, NiceSteps) {
  const int now = getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(PriorityInChild(0), now);
  // The sign of the change is opposite to the niceness: -1 raises it by 20 and 5 lowers it by 20.
  // From 0 that gives min(20, 19) = 19 here, and max(-20, -20) = -20 for root below.
  EXPECT_EQ(PriorityInChild(-1), std::min(now + 20, 19));
  struct rlimit lim {};
  // A soft limit of 0 leaves an ordinary user no room to lower the niceness, so it must stay as it
  // was. With other limits the result depends on the system, and nothing is checked.
  ASSERT_EQ(getrlimit(RLIMIT_NICE, &lim), 0);
  if (geteuid() == 0) {
    EXPECT_EQ(PriorityInChild(5), std::max(now - 20, -20));
  } else if (lim.rlim_cur == 0) {
    EXPECT_EQ(PriorityInChild(5), now) << "no right to lower the niceness";
  }
}

// The answer follows the real user id, getuid, and not the effective one that the niceness test
// asks for.
TEST(UserInfoTest, DecidesOnTheUserId) {
  EXPECT_EQ(UserInfo::isUserAdministrator(), getuid() == 0);
}

}  // namespace
