// A session of a user other than root whose node password is generated: the library
// reads the password through the trusted agent (installed set-uid root in a folder of the
// test's own) and leaves the application's own child-process handler and signal mask as
// they were.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "api/zorapi.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "tests/api/apiprog_driver.h"
#include "tests/common/test_agent.h"
#include "tests/common/test_files.h"

namespace {

const uid_t kNobody = 65534;

// An empty source counts as a failure. The owner is set before the mode because a chown can clear
// the set-uid bit, which would turn 04755 into 0755.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  const std::string s = testReadFile(from);
  return !s.empty() && testWriteFile(to, s) && chown(to.c_str(), 0, 0) == 0 && chmod(to.c_str(), mode) == 0;
}

volatile sig_atomic_t gChildSignals = 0;
void OwnChildHandler(int) { gChildSignals = gChildSignals + 1; }

// The application's run as nobody: 0 when every step held, else the step's number.
int RunAsApplication(const std::string& inst, const std::string& log) {
  // Groups and group ids go first, since changing them needs the root id that setresuid gives up.
  // Setting the real, effective and saved ids together leaves no saved root id to return to.
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0 || geteuid() != kNobody)
    return 90;
  struct sigaction own {}, seen {};
  own.sa_handler = OwnChildHandler;
  sigemptyset(&own.sa_mask);
  if (sigaction(SIGCHLD, &own, nullptr) != 0) return 91;
  sigset_t mask, now;
  // Two signals are blocked here; step 8 also looks at two that are not, so it notices both a lost
  // and an added entry.
  sigemptyset(&mask);
  sigaddset(&mask, SIGCHLD);
  sigaddset(&mask, SIGUSR2);
  if (pthread_sigmask(SIG_SETMASK, &mask, nullptr) != 0) return 92;
  setenv("ZORI_DIR", inst.c_str(), 1);
  setenv("ZORI_CONFIG", (inst + "/zor.opt").c_str(), 1);
  setenv("ZORI_LOG", log.c_str(), 1);
  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  if (kvtSetUp(bTrue, &env) != 0) return 1;
  kvtApiVersionEx ver;
  memset(&ver, 0, sizeof ver);
  ver.stVersion = kvtApiVersionExVersion;
  ver.version = ZOR_API_VERSION;
  ver.release = ZOR_API_RELEASE;
  ver.level = ZOR_API_LEVEL;
  kvtInitExIn_t in;
  // The zeroed record leaves the password null, so the session depends on the stored one.
  memset(&in, 0, sizeof in);
  in.stVersion = kvtInitExInVersion;
  in.callerApiVersion = &ver;
  in.applType = const_cast<char*>("APITEST");
  kvtInitExOut_t out;
  memset(&out, 0, sizeof out);
  out.stVersion = kvtInitExOutVersion;
  kvtUint32_t h = 0;
  const int16_t rc = kvtInitEx(&h, &in, &out);
  if (rc != 0) return 2;
  // Checked here and again after the clean-up, so that 3 or 7 tells which half of the session lost
  // the handler.
  if (sigaction(SIGCHLD, nullptr, &seen) != 0 || seen.sa_handler != OwnChildHandler) return 3;
  kvtSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = kvtSessInfoVersion;
  if (kvtQuerySessInfo(h, &info) != 0 || strcmp(info.signedOnNode, "NODE1") != 0) return 4;
  // A user who cannot use the node's password file may not delete file spaces.
  if (kvtDeleteFS(h, const_cast<char*>("/nofs"), ZOR_REPOS_BACKUP) != ZOR_RC_NOT_ALLOWED) return 9;
  // Nor change the node's password.
  if (kvtChangePW(h, const_cast<char*>("secret1"), const_cast<char*>("secret2")) != ZOR_RC_NOT_ALLOWED) return 10;
  if (kvtTerminate(h) != 0) return 5;
  if (kvtCleanUp(bTrue) != 0) return 6;
  if (sigaction(SIGCHLD, nullptr, &seen) != 0 || seen.sa_handler != OwnChildHandler) return 7;
  // With a null new set the call only reads the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  for (int sig : {SIGCHLD, SIGUSR2, SIGTERM, SIGINT})
    if (sigismember(&now, sig) != sigismember(&mask, sig)) return 8;
  return 0;
}

TEST(ApiTrustedAgent, AGeneratedPasswordOfAnotherUserGoesThroughTheAgent) {
  ASSERT_EQ(geteuid(), 0u) << "the test installs a set-uid root program and must run as root";
  apitest::ApiStandin server("apitca");
  ASSERT_TRUE(server.Start());
  const std::string d = server.path();
  ASSERT_EQ(0, chmod(d.c_str(), 0755));
  const std::string inst = d + "/tca", pw = d + "/pw/", log = d + "/tcalog";
  for (const std::string& dir : {inst, inst + "/EN_US"}) ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  // Only root can enter this folder, so the child cannot open the password file itself.
  ASSERT_EQ(0, mkdir(pw.c_str(), 0700));
  ASSERT_EQ(0, mkdir(log.c_str(), 0755));
  ASSERT_EQ(0, chown(log.c_str(), kNobody, kNobody));
  struct statvfs vfs;
  ASSERT_EQ(0, statvfs(inst.c_str(), &vfs));
  // On such a mount the kernel ignores the set-uid bit, and the agent would run without root's
  // rights.
  if (vfs.f_flag & ST_NOSUID) GTEST_SKIP() << inst << " is on a nosuid file system";
  ASSERT_TRUE(copyFile(ZORTCA_PATH, inst + "/zortca", 04755));
  ASSERT_TRUE(testInstallCryptoBuilds(ZOR_CRXLIB_DIR, inst));
  ASSERT_TRUE(copyFile(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", inst + "/EN_US/zorclientV3.cat", 0644));
  // Written after the server's start because it needs the port. STANDIN must match the name in
  // zor.opt and the one the password is stored under.
  ASSERT_TRUE(testWriteFile(inst + "/zor.sys", "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                               "   TCPPORT " + std::to_string(server.port()) +
                                                   "\n   NODENAME NODE1\n   PASSWORDACCESS GENERATE\n   PASSWORDDIR " +
                                                   pw + "\n"));
  ASSERT_TRUE(testWriteFile(inst + "/zor.opt", "SERVERNAME STANDIN\n"));
  ASSERT_EQ(0, chmod((inst + "/zor.sys").c_str(), 0644));
  ASSERT_EQ(0, chmod((inst + "/zor.opt").c_str(), 0644));
  ASSERT_EQ(0, pswdFMutexInit());
  {
    // The inner block destroys this object before the fork, so the child inherits no live copy.
    psPasswordFile pf((pw + "KVT.PWD").c_str());
    ASSERT_EQ(0, pf.writePassword(PSWD_NODE, "secret1", const_cast<char*>("NODE1"), "STANDIN", nullptr));
  }
  pid_t pid = fork();
  // _exit ends the child here, without running the test's destructors or the rest of the test a
  // second time.
  if (pid == 0) _exit(RunAsApplication(inst, log));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << testReadFile(log + "/zorierror.log");
}

}  // namespace
