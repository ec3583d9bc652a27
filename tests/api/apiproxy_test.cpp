// The proxy rows of the C test program against a fresh storage stand-in and a target
// client stand-in (peers/target) answering from a script.
#include "tests/api/apiprog_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>

namespace {

using apitest::ApiStandin;
using apitest::RunResult;

// A running target stand-in: its script, log and port in the test's folder.
class Target {
 public:
  Target(const std::string& dir, const std::string& script) : dir_(dir) {
    std::ofstream(dir + "/target.script") << script;
    std::vector<std::string> args = {TARGET_BIN, dir + "/target.script", dir + "/target.log", dir + "/target.port"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, (dir + "/target.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, TARGET_BIN, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 600 && pid_ > 0 && port_.empty(); ++i) {
      std::ifstream in(dir + "/target.port");
      std::getline(in, port_);
      if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Target() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& port() const { return port_; }
  // The stand-in's own exit code (-1 when it did not exit by itself).
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Log() const { return testReadFile(dir_ + "/target.log"); }

 private:
  std::string dir_, port_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

const char* kScript =
    "server STANDIN\npassword secret1\ncipher 1\nsessions 3\n"
    "vm VM1\nvm VM2\nguest G1\nguestabort 4711 guest list failed\ninstant VM1\nvapp VAPP1\nflr VM1\n"
    "vsscomp WRITER1\nvsscap VOL1\nbackup /fs1 /dir /file 43\nscan TOKEN77 0\nscanuser domuser\n"
    "scanpassword dompass\naction resp orx lun initsnap hw vm\nstats 3\nconfirm\n";

TEST(ApiProxy, EveryProxyCallAgainstTheTargetStandin) {
  ApiStandin s("apiproxy");
  ASSERT_TRUE(s.Start());
  Target t(s.path(), kScript);
  ASSERT_FALSE(t.port().empty()) << testReadFile(s.path() + "/target.err");
  RunResult r = s.Run("proxy", {t.port(), "all"});
  EXPECT_EQ(r.code, 0) << r.out << r.err << t.Log();
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
  EXPECT_EQ(t.Wait(), 0) << t.Log();
  const std::string log = t.Log();
  // Two link sessions; the scan's secrets went enciphered, never in clear.
  EXPECT_EQ(apitest::CountLines(log, "session NODE1 for TARGET1"), 3) << log;
  EXPECT_NE(log.find("  userDeciphered = 1"), std::string::npos) << log;
  EXPECT_NE(log.find("  passwordDeciphered = 1"), std::string::npos) << log;
  EXPECT_NE(log.find("  userClearInVerb = 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("dompass"), std::string::npos) << log;
  // The backup request carries the snapshot commands for the agent, which does not run them.
  EXPECT_NE(log.find("  preSnapshotCmd = touch /tmp/never-run-by-anyone"), std::string::npos) << log;
  EXPECT_NE(log.find("  backupType = 45"), std::string::npos) << log;
  // The VSS backup: type 5 goes as 43, with the snapshot request; nothing for the kind OTHER.
  EXPECT_NE(log.find("  vssBackupType = 43"), std::string::npos) << log;
  EXPECT_NE(log.find("  isUseVSS = 1"), std::string::npos) << log;
  EXPECT_EQ(apitest::CountLines(log, "verb diBackup"), 4) << log;
  EXPECT_NE(log.find("  node = TARGET1"), std::string::npos) << log;
  EXPECT_NE(log.find("  fileName = sendPerformActionReq"), std::string::npos) << log;
  for (const char* kind : {"resp", "orx", "lun", "initsnap", "hw", "vm"})
    EXPECT_NE(log.find(std::string("  answer = ") + kind), std::string::npos) << kind;
  // The restore's order words three and four change places; finished 0 then 1.
  EXPECT_NE(log.find("  restoreOrder3 = 4"), std::string::npos) << log;
  EXPECT_EQ(apitest::CountLines(log, "verb diRestore"), 3) << log;
  EXPECT_EQ(apitest::CountLines(log, "  dmVerify = 1"), 3) << log;  // VM information, vApp on both handles
  // The perform-action answers are traced by their verb's name.
  EXPECT_NE(r.trace.find(" Received VB_icPerformActionResp\n"), std::string::npos) << r.trace;
  // Each backup names its kind in the trace.
  for (const char* kind : {"VMBACKUPFull", "VSSBACKUP", "OTHER", "BACKUP"})
    EXPECT_NE(r.trace.find(std::string("kvtProxySend: kind ") + kind + "\n"), std::string::npos) << kind << r.trace;
}

struct FaultRow {
  const char* name;
  const char* script;
  const char* row;
  const char* code;
};

class ApiProxyFault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(ApiProxyFault, TheCallGivesItsCode) {
  const FaultRow& f = GetParam();
  ApiStandin s("apiproxyf");
  ASSERT_TRUE(s.Start());
  Target t(s.path(), std::string("password secret1\ncipher 1\nsessions 1\nvm VM1\n") + f.script);
  ASSERT_FALSE(t.port().empty());
  RunResult r = s.Run("proxy", {t.port(), f.row, f.code});
  EXPECT_EQ(r.code, 0) << r.out << r.err << t.Log();
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_EQ(t.Wait(), 0) << t.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ApiProxyFault,
    ::testing::Values(FaultRow{"ScanAnswerOfAnotherVersion", "fault version\n", "scanfault", "0"},
                      FaultRow{"AgentOfAnotherServer", "server OTHER\n", "initfail", "5854"},
                      FaultRow{"DescriptorOutsideTheVerb", "fault descriptor\n", "vmfault", "136"},
                      FaultRow{"TruncatedAnswer", "fault truncated\n", "vmfault", "136"},
                      FaultRow{"AnotherVerbCode", "fault othercode\n", "vmfault", "6501"},
                      FaultRow{"AbortWithReason", "vmabort 77\n", "vmfault", "2"},
                      FaultRow{"BackupOfAFailedObject", "backupfail 12\nstats 0\n", "sendfail", "12"}),
    [](const ::testing::TestParamInfo<FaultRow>& i) { return std::string(i.param.name); });

// A target that stops answering: the query ends after the server session's
// communication time-out with a connection failure, and the link's end still succeeds.
TEST(ApiProxy, TargetThatStopsAnsweringEndsTheQueryAfterTheTimeOut) {
  ApiStandin s("apiproxys");
  ASSERT_TRUE(s.Start("", "comm_timeout 3\n"));
  Target t(s.path(), "password secret1\ncipher 1\nsessions 1\nvm VM1\nfault stall\n");
  ASSERT_FALSE(t.port().empty());
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = s.Run("proxy", {t.port(), "vmfault", "-50"});
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.code, 0) << r.out << r.err << t.Log();
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(t.Log().find("stalling"), std::string::npos) << t.Log();
  // Well before the stand-in's ten minutes of silence end.
  EXPECT_LT(waited, std::chrono::seconds(300));
}

// A target whose acceptor takes the connection and never answers: the link's start ends
// after the time-out too.
TEST(ApiProxy, TargetThatNeverAnswersTheStartEndsTheInitAfterTheTimeOut) {
  ApiStandin s("apiproxyn");
  ASSERT_TRUE(s.Start("", "comm_timeout 3\n"));
  const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(l, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 4), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
  RunResult r = s.Run("proxy", {std::to_string(ntohs(a.sin_port)), "initfail", "-50"});
  close(l);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
}

}  // namespace
