// Child processes and running value-tree programs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "scanner/probe/support/fixture.h"
#include "scanner/probe/vt/vt.h"

namespace {

using probetest::TempDir;

// The shebang line goes in front of the body, so callers pass plain shell lines. The mode is set
// explicitly because the script can only be executed with its x bits on.
void writeScript(const std::string& path, const std::string& body) {
  probetest::writeFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Blocks until the writing side closes. A negative result from read ends the loop like the end of
// the stream, so a read error shows up only as missing text.
std::string readAll(VtIStream* s) {
  std::string out;
  char buf[256];
  int n;
  while ((n = s->read(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Restores an environment variable at the end of a test.
class EnvGuard {
 public:
  // Only the pointer to the name is kept, so it must outlive the guard, as a string literal does.
  // The old value is copied, since a later setenv may invalidate what getenv returned.
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = getenv(name);
    had_ = v != nullptr;
    if (v) old_ = v;
  }
  // An unset variable and one set to the empty text are told apart by had_, so an unset one is
  // removed again rather than left empty.
  ~EnvGuard() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(VtProcess, ArgumentsAreBlankSeparatedWords) {
  VtProcess* p = VtProcess::create("/bin/echo", "a  b c");
  ASSERT_NE(p, nullptr);
  p->stdinStream->close();
  // The two blanks between a and b vanish because the text is split into three arguments, which
  // echo joins with single blanks.
  EXPECT_EQ(readAll(p->stdoutStream), "a b c\n");
  EXPECT_EQ(p->waitFor(), 0);
  EXPECT_EQ(p->exitValue(), 0);
  // Once reaped, the stored code is returned without waiting.
  EXPECT_EQ(p->waitFor(), 0);
  delete p;
}

TEST(VtProcess, ExitCodeErrorStreamAndInput) {
  TempDir dir;
  writeScript(dir / "prog", "read line\necho \"got $line\"\necho oops >&2\nexit 3\n");
  VtProcess* p = VtProcess::create((dir / "prog").c_str(), nullptr);
  ASSERT_NE(p, nullptr);
  // The script's read takes one line, so the line feed is part of the three bytes written.
  ASSERT_EQ(p->stdinStream->write("hi\n", 3), 3);
  p->stdinStream->close();
  // Standard output is drained to its end before the error stream is touched. That cannot stall
  // here, because the script's five bytes of error output fit in a pipe.
  EXPECT_EQ(readAll(p->stdoutStream), "got hi\n");
  EXPECT_EQ(readAll(p->stderrStream), "oops\n");
  EXPECT_EQ(p->waitFor(), 3);
  delete p;
}

TEST(VtProcess, ExecFailureExits255AndSignalsLeaveTheCodeUnknown) {
  // create still answers an object for a program that does not exist. The failure appears only
  // later, as empty output and exit code 255.
  VtProcess* p = VtProcess::create("/nonexistent/program", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(readAll(p->stdoutStream), "");
  EXPECT_EQ(p->waitFor(), 255);
  delete p;

  p = VtProcess::create("/bin/sleep", "30");
  ASSERT_NE(p, nullptr);
  // The pid is saved first because destroy resets the member to -1.
  pid_t pid = p->pid;
  p->destroy();
  EXPECT_EQ(p->pid, -1);
  EXPECT_EQ(p->exitValue(), -1);
  int st = 0;
  // destroy leaves the killed child unreaped, so the test collects it here. Otherwise it would
  // stay behind as a child of this process, and a later check for no remaining children would find
  // it.
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(st));
  delete p;
}

TEST(VtProcess, ExecProgramParsesTheOutputAndReapsTheChild) {
  TempDir dir;
  // The doubled backslashes reach the script as \n, which the shell's printf turns into line
  // feeds: a comment, the header line, then node A holding x = 5.
  writeScript(dir / "vt", "printf '; made by a test\\n1.0 0 Success\\n(A\\n   x:i=5\\n)\\n'\n");
  VtExecInfo* info = vtExecProgram((dir / "vt").c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->result, 0);
  EXPECT_STREQ(info->message, "Success");
  EXPECT_EQ(vtGetValue(info, "A", "x", -1), 5);
  delete info;
  // No child is left to reap.
  errno = 0;
  // With WNOHANG a child still running would give 0 and a finished one its pid. Only a process
  // with no children at all gets -1 with ECHILD.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  info = vtExecProgram((dir / "missing").c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->result, -1);
  delete info;
}

TEST(VtProcess, MuchErrorOutputDoesNotBlockTheChild) {
  // More than a pipe holds goes to the error output before the response is written.
  TempDir dir;
  // If nobody took the error output, head would block on a full pipe, echo would never run, and
  // the caller would wait for a response that cannot come.
  writeScript(dir / "noisy", "head -c 1000000 /dev/zero >&2\necho '1.0 0 done'\n");
  VtExecInfo* info = vtExecProgram((dir / "noisy").c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->result, 0);
  EXPECT_STREQ(info->message, "done");
  delete info;
}

TEST(VtExecCommand, RunsTheProgramBelowVepHomedir) {
  // Created before the setenv below, so that it records the value from before the test.
  EnvGuard guard("VEP_HOMEDIR");
  TempDir dir;
  writeScript(dir / "bin/cpusurvey", "echo '1.0 0 from home'\n");
  setenv("VEP_HOMEDIR", dir.path().c_str(), 1);
  VtExecInfo* info = vtExecCommand("cpusurvey");
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->message, "from home");
  delete info;
}

TEST(VtExecCommand, WithoutVepHomedirTheProgramBesideTheRunningOneRuns) {
  // vtexectest lies in D/bin with a cpusurvey beside it; the working directory holds a
  // cpusurvey too, which must never run.
  TempDir dir;
  std::string bin = dir / "bin";
  // The program is copied, not run from where it was built, so that the folder it finds itself in
  // is the one holding the test's cpusurvey.
  probetest::writeFile(bin + "/vtexectest", probetest::readFile(VTEXECTEST_PATH));
  chmod((bin + "/vtexectest").c_str(), 0755);
  writeScript(bin + "/cpusurvey", "echo '1.0 0 beside'\n");
  // The decoy leaves a file beside itself, so a run is noticed even if its output is thrown away.
  writeScript(dir / "work/cpusurvey", "echo ran > \"$(dirname \"$0\")/decoy-ran\"\necho '1.0 0 decoy'\n");
  std::string exe = bin + "/vtexectest";
  std::string work = dir / "work";
  // The changes to environment and working directory stay in the child, so no guard is needed.
  // Codes 90 and 91 tell a failed chdir and a failed execl from an exit of vtexectest itself.
  probetest::ChildResult r = probetest::runInChild(dir.path(), [&] {
    unsetenv("VEP_HOMEDIR");
    if (chdir(work.c_str()) != 0) return 90;
    execl(exe.c_str(), exe.c_str(), "cpusurvey", static_cast<char*>(nullptr));
    return 91;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("message = beside"), std::string::npos) << r.out;
  EXPECT_EQ(access((dir / "work/decoy-ran").c_str(), F_OK), -1);
}

TEST(VtExecTest, ReportsTheResponseOrTheFailure) {
  EnvGuard guard("VEP_HOMEDIR");
  TempDir dir;
  writeScript(dir / "bin/good", "printf '1.0 0 Success\\n(Lpar\\n   Zone:s=global\\n)\\n'\n");
  writeScript(dir / "bin/bad", "echo nonsense\n");
  setenv("VEP_HOMEDIR", dir.path().c_str(), 1);
  probetest::ChildResult good = probetest::runInChild(dir.path(), [] { return vtExecTest("good"); });
  EXPECT_EQ(good.status, 0);
  // The unnamed root prints as a bare bracket, and each level below it is indented by three more
  // blanks.
  EXPECT_EQ(good.out,
            "Command 'good' executed successfully\n"
            "VT version = 1.0, result = 0, message = Success\n"
            "(\n"
            "   (Lpar\n"
            "      Zone:s=global\n"
            "   )\n"
            ")\n");
  probetest::ChildResult bad = probetest::runInChild(dir.path(), [] { return vtExecTest("bad"); });
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "*** Fatal: could not execute 'bad'\n");
}

}  // namespace
