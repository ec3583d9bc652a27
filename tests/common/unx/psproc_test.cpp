// Process services: child processes and their exit codes, the program directory,
// users, the system-information record and the machine GUID.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/mem/zormem.h"
#include "common/unx/psproc.h"
#include "common/ut/startup.h"
#include "shared/guid/guid.h"
#include "tests/common/test_files.h"

namespace {

const unsigned char kNode[6] = {192, 168, 7, 9, 0xAA, 0x77};

std::set<std::string> captureFiles() {
  std::set<std::string> out;
  if (DIR* d = opendir("/tmp")) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, "zor.log", 7) == 0) out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

class PsProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorpsprocXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    psSetGuidFilePath((dir_ + "/QVLGUID").c_str());
    guidSetNode(kNode);
  }
  void TearDown() override {
    psSetGuidFilePath(nullptr);
    guidSetNode(nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
  }
  std::string p(const std::string& rel) const { return dir_ + "/" + rel; }
  void script(const std::string& rel, const std::string& body, mode_t mode = 0755) {
    std::ofstream(p(rel)) << "#!/bin/sh\n" << body << "\n";
    ASSERT_EQ(0, chmod(p(rel).c_str(), mode));
  }
  std::string read(const std::string& rel) { return testReadFile(p(rel)); }
  std::string dir_;
};

TEST_F(PsProcTest, CommandResults) {
  struct {
    const char* name;
    const char* command;
    int wait;
    int expect;
  } cases[] = {
      {"success", "true", 1, 0},
      {"exit code", "exit 3", 1, 3},
      {"large exit code", "exit 200", 1, 200},
      {"killed", "kill -9 $$", 1, 9},
      {"terminated", "kill -TERM $$", 1, SIGTERM},
      {"missing command", "/no/such/program", 1, 127},
      {"not waiting", "exit 5", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expect, psCmdExecute(c.command, c.wait, nullptr, 0)) << c.name;
  usleep(100000);
  psChildCleanup();
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));  // nothing left to collect
}

TEST_F(PsProcTest, ErrorOutputIsCaptured) {
  std::set<std::string> before = captureFiles();
  struct {
    const char* name;
    std::string command;
    int both;
    int rc;
    std::string output;
  } cases[] = {
      {"error output only", "echo out; echo oops >&2; exit 4", 0, 4, "oops\n"},
      {"both outputs", "echo out; echo oops >&2", 1, 0, "out\noops\n"},
      {"nothing written", "true", 0, 0, ""},
      {"longer than the usual buffer", "echo " + std::string(4000, 'a') + " >&2", 0, 0,
       std::string(4000, 'a') + "\n"},
  };
  for (const auto& c : cases) {
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(c.rc, psCmdExecute(c.command.c_str(), 1, &out, c.both)) << c.name;
    ASSERT_NE(nullptr, out) << c.name;
    EXPECT_EQ(c.output, std::string(out)) << c.name;
    ZORFREE(out);
  }
  // A new capture file may belong to another process's live command for a moment.
  std::set<std::string> left;
  for (int i = 0; i < 100; ++i) {
    left.clear();
    for (const std::string& f : captureFiles())
      if (!before.count(f)) left.insert(f);
    if (left.empty()) break;
    usleep(10000);
  }
  EXPECT_TRUE(left.empty()) << *left.begin();
  // Without waiting nothing is captured.
  char* out = reinterpret_cast<char*>(1);
  EXPECT_EQ(0, psCmdExecute("echo x >&2", 0, &out, 0));
  EXPECT_EQ(nullptr, out);
  usleep(100000);
  psChildCleanup();
}

TEST_F(PsProcTest, SpawnTaskExitCodes) {
  script("plain", "exit 0", 0644);
  std::ofstream(p("junk")) << "\x7f" "ELF garbage";
  ASSERT_EQ(0, chmod(p("junk").c_str(), 0755));
  script("ok", "exit 7");
  struct {
    const char* name;
    std::string program;
    int code;
  } cases[] = {
      {"missing program", p("absent"), 104},
      {"not executable", p("plain"), 106},
      {"a directory", dir_, 106},
      {"bad executable", p("junk"), 115},
      {"runs", p("ok"), 7},
  };
  for (const auto& c : cases) {
    std::string prog = c.program;
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = SpawnTask(argv);
    ASSERT_GT(pid, 0) << c.name;
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0)) << c.name;
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(c.code, WEXITSTATUS(status)) << c.name;
    LogAfterWaitPID(c.name, pid, status);
  }
  LogAfterWaitPID(nullptr, 1, 0);
  LogAfterWaitPID("", 1, 0);
  EXPECT_EQ(-1, SpawnTask(nullptr));
}

TEST_F(PsProcTest, SpawnedChildHasDefaultSignals) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  signal(SIGINT, SIG_IGN);
  // The child's shell shows a blocked or ignored signal in its status lines.
  EXPECT_EQ(0, psCmdExecute(("grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + p("sig") + "'").c_str(), 1,
                            nullptr, 0));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGINT, SIG_DFL);
  std::string s = read("sig");
  EXPECT_NE(std::string::npos, s.find("SigBlk:\t0000000000000000")) << s;
  // SIGINT (bit 1) is not ignored.
  size_t ign = s.find("SigIgn:\t");
  ASSERT_NE(std::string::npos, ign);
  unsigned long long mask = strtoull(s.c_str() + ign + 8, nullptr, 16);
  EXPECT_EQ(0u, mask & (1ull << (SIGINT - 1)));
}

TEST_F(PsProcTest, ExecPathSearchesPath) {
  ASSERT_EQ(0, mkdir(p("one").c_str(), 0755));
  ASSERT_EQ(0, mkdir(p("two").c_str(), 0755));
  script("two/prog", "exit 0");
  script("one/plainfile", "exit 0", 0644);
  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", (p("one") + ":" + p("two") + ":/nowhere").c_str(), 1);
  char* dir = nullptr;
  ASSERT_EQ(0, psGetExecPath("prog", &dir));
  EXPECT_EQ(p("two") + "/", dir);
  ZORFREE(dir);
  // The last entry is taken unchecked, then must hold an executable file.
  dir = nullptr;
  EXPECT_EQ(-1, psGetExecPath("absent", &dir));
  EXPECT_EQ(nullptr, dir);
  setenv("PATH", (p("one") + ":" + p("one")).c_str(), 1);
  EXPECT_EQ(-1, psGetExecPath("plainfile", &dir));
  if (old) setenv("PATH", saved.c_str(), 1);
  // With a "/": absolute, relative to the current directory.
  ASSERT_EQ(0, psGetExecPath(p("two/prog").c_str(), &dir));
  EXPECT_EQ(p("two") + "/", dir);
  ZORFREE(dir);
  char cwd[1024];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir_.c_str()));
  ASSERT_EQ(0, psGetExecPath("two/prog", &dir));
  EXPECT_EQ(p("two") + "/", dir);
  ZORFREE(dir);
  ASSERT_EQ(0, chdir(cwd));
  // An empty name leaves the directory alone; an over-long one is refused.
  char* untouched = reinterpret_cast<char*>(8);
  EXPECT_EQ(0, psGetExecPath("", &untouched));
  EXPECT_EQ(reinterpret_cast<char*>(8), untouched);
  EXPECT_EQ(-1, psGetExecPath(("/" + std::string(1100, 'x')).c_str(), &dir));
}

TEST_F(PsProcTest, ComputerNameKeepsErrno) {
  errno = EXDEV;
  EXPECT_EQ(-1, psGetComputerName(nullptr));
  EXPECT_EQ(EXDEV, errno);
  char name[65];
  EXPECT_EQ(0, psGetComputerName(name));
  EXPECT_EQ(EXDEV, errno);
  char expect[256] = {};
  gethostname(expect, sizeof expect - 1);
  EXPECT_EQ(std::string(expect).substr(0, 64), name);
}

TEST_F(PsProcTest, UserRecords) {
  osUserInfo_t* root = psGetUserInfo(static_cast<uid_t>(0));
  ASSERT_NE(nullptr, root);
  EXPECT_STREQ("root", root->name);
  EXPECT_EQ(0u, root->uid);
  EXPECT_NE(nullptr, root->home);
  EXPECT_NE(nullptr, root->shell);
  osUserInfo_t* byName = psGetUserInfo("root");
  ASSERT_NE(nullptr, byName);
  EXPECT_STREQ(root->home, byName->home);
  EXPECT_EQ(root->gid, byName->gid);
  psFreeUserInfo(root);
  psFreeUserInfo(byName);
  EXPECT_EQ(nullptr, psGetUserInfo("no-such-user-zor"));
  EXPECT_EQ(nullptr, psGetUserInfo(static_cast<const char*>(nullptr)));
  EXPECT_EQ(nullptr, psGetUserInfo(static_cast<uid_t>(3999999999u)));
  psFreeUserInfo(nullptr);
}

TEST_F(PsProcTest, SystemInformationRecord) {
  bool first = GlobalSystemInfoP == nullptr;  // earlier tests of this process may have filled it
  osSystemInfo_t* r = dsGetSystemInfo();
  ASSERT_EQ(r, GlobalSystemInfoP);
  EXPECT_EQ(1, r->platformKind);
  EXPECT_EQ(0, r->clientFlags);
  EXPECT_EQ(0, r->dirExclFlags);
  EXPECT_STREQ("SOL:Solaris", r->osName);
  EXPECT_STREQ("SPARC64", r->processor);
  EXPECT_EQ(1, r->flag3);
  EXPECT_EQ(0, r->flag1 | r->flag2 | r->flag4 | r->migratedOpenFlag | r->clusterFlag);
  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  EXPECT_EQ(std::string(u.release).substr(0, 19), r->osLevel);
  int major = 0, minor = 0;
  sscanf(u.release, "%d.%d", &major, &minor);
  EXPECT_EQ(major * 65536 + minor * 256, r->osLevelNum);
  EXPECT_EQ(0, r->guidRc);
  EXPECT_EQ(0, memcmp(r->machineGuid + 10, kNode, 6));
  if (first) {
    unsigned char stored[16];
    ASSERT_EQ(0u, psReadGuid(stored));  // made in the test's own folder
    EXPECT_EQ(0, memcmp(stored, r->machineGuid, 16));
  }
  EXPECT_EQ(r, dsGetSystemInfo());

  // The start-up records the arguments and the program directory once.
  char prog[] = "/bin/sh";
  char* argv[] = {prog, nullptr};
  char other[] = "/usr/bin/env";
  char* argv2[] = {other, nullptr};
  if (r->argc == 0) {
    EXPECT_EQ(0, psCommonInit(1, argv));
    EXPECT_EQ(1, r->argc);
    ASSERT_NE(nullptr, r->progDir);
    EXPECT_STREQ("/bin/", r->progDir);
    EXPECT_EQ(0, psCommonInit(1, argv2));  // recorded already: nothing changes
    EXPECT_STREQ("/bin/", r->progDir);
  }
  psUnInitialization();
  EXPECT_EQ(nullptr, r->progDir);
  EXPECT_EQ(0, psInitialization(argv2));
  EXPECT_STREQ("/usr/bin/", r->progDir);
  psUnInitialization();
}

// The start-up hands its record over: its arguments are recorded from it.  Run in a child:
// the record keeps the first arguments recorded in a process.
int commonInitFromRecord() {
  osSystemInfo_t* r = dsGetSystemInfo();
  r->argc = 0;
  psUnInitialization();
  char prog[] = "/bin/sh";
  char* argv[] = {prog, nullptr};
  dsInitInfo info{};
  info.argc = 1;
  info.argv = argv;
  if (psCommonInit(&info) != 0) return 2;
  if (r->argc != 1 || r->argv != argv) return 3;
  if (r->progDir == nullptr || strcmp(r->progDir, "/bin/") != 0) return 4;
  return psCommonInit(static_cast<const dsInitInfo*>(nullptr)) == 0 ? 5 : 0;
}

TEST_F(PsProcTest, CommonInitTakesTheStartUpRecord) {
  EXPECT_EXIT(_exit(commonInitFromRecord()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PsProcTest, MachineGuidMadeOnceAndRemade) {
  unsigned char a[16], b[16];
  ASSERT_EQ(0, psGetGuid(a));
  ASSERT_EQ(0, psGetGuid(b));
  EXPECT_EQ(0, memcmp(a, b, 16));
  EXPECT_EQ(0, memcmp(a + 10, kNode, 6));
  std::ofstream(p("QVLGUID"), std::ios::trunc) << "damaged";
  ASSERT_EQ(0, psGetGuid(b));
  EXPECT_NE(0, memcmp(a, b, 16));
  psSetGuidFilePath(p("missing/QVLGUID").c_str());
  unsigned char c[16];
  memset(c, 0x33, sizeof c);
  EXPECT_EQ(static_cast<int>(guid_s_file_write_error), psGetGuid(c));
  static const unsigned char kZero[16] = {};
  EXPECT_EQ(0, memcmp(c, kZero, 16));
}

TEST_F(PsProcTest, SwitchUserRunsHelper) {
  script("zorswitch", "printf '%s|%s|%s' \"$1\" \"$2\" \"$3\" > \"" + p("args") + "\"; exit 6");
  osSystemInfo_t* r = dsGetSystemInfo();
  char* saved = r->progDir;
  std::string dir = dir_ + "/";
  r->progDir = dir.data();
  EXPECT_EQ(6, psSwitchUserCmdExecute("mylog", "ls -l", 1234, 1));
  EXPECT_EQ("mylog|ls -l|1234", read("args"));
  EXPECT_EQ(109, psSwitchUserCmdExecute(std::string(2000, 'l').c_str(), "x", 1, 1));
  r->progDir = nullptr;
  EXPECT_EQ(104, psSwitchUserCmdExecute("l", "x", 1, 1));
  r->progDir = saved;
}

TEST_F(PsProcTest, DeadSchedChildCollectsChildren) {
  signal(SIGCHLD, DeadSchedChild);
  char t[] = "/bin/true";
  char* argv[] = {t, nullptr};
  pid_t pid = SpawnTask(argv);
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    usleep(10000);
    gone = waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }
  EXPECT_TRUE(gone);
  signal(SIGCHLD, SIG_DFL);
}

TEST_F(PsProcTest, AnswersOfThisPlatform) {
  EXPECT_EQ(0, psStoreSchedIDforZir("x"));
  EXPECT_EQ(0, psReplaceOnReboot("a", "b"));
  EXPECT_EQ(1, psSelEncodePattern(1));
  EXPECT_EQ(0, psSelEncodePattern(2));
  EXPECT_EQ(1, psGetZorEnvVar());
  EXPECT_EQ(0, psCheckDescLength("d"));
  EXPECT_EQ(0, psIsJournalSupported());
  EXPECT_EQ(1, psValidOsLevel());
  EXPECT_EQ(0, psRunningWinPEMode());
  EXPECT_EQ(0, psIsHotfixInstalled("h"));
  psRebootMachine();
  psOutOfMemoryAbort();
}

}  // namespace
