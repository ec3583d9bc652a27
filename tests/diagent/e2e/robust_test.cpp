// The agent under GUIs that misbehave: two at once, one that stops reading in the
// middle of a long answer, and a minimal-configuration launcher's sign-on with a wrong
// token.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "agent_proc.h"

namespace agenttest {
namespace {

std::string RobustSignOn() {
  return "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n";
}

class Robust : public AgentSuite<Robust> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-robust", ""); }
};

// Both connections signed on and working in turns; the first then asks for a listing
// far larger than the socket buffers and never reads it.  The second GUI is still
// served and shuts the agent down, which ends by its own exit.
TEST_F(Robust, TwoGuisAreServedAndOneThatStopsReadingHoldsUpNobody) {
  const std::string big = tmp_->file("big");
  ASSERT_EQ(0, system(("mkdir -p '" + big + "' && cd '" + big +
                       "' && seq -f 'a-file-with-a-long-name-to-make-the-listing-large-%06g' 1 40000 | xargs touch")
                          .c_str()));
  const std::string small = tmp_->file("small");
  ASSERT_EQ(0, system(("mkdir -p '" + small + "' && touch '" + small + "/only'").c_str()));
  GuiRun r = inst_->Gui("launch\n"
                        "connect small\n" +
                        RobustSignOn() +
                        "connect\n" +
                        RobustSignOn() +
                        "use 0\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "use 1\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "use 0\n"
                        "send diBeginTxn\n"
                        "send diGetDirEntries fs=/ hl=" + big + " ll=/* isFullyWildcarded=1\n"
                        "use 1\n"
                        "send diBeginTxn\n"
                        "send diGetDirEntries fs=/ hl=" + small + " ll=/* isFullyWildcarded=1\n"
                        "recv diDirEntryResp ll=/only\n"
                        "recv diEndTxn vote=2 reason=0\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0 180\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

// A shutdown from one GUI while another's backup runs and its GUI reads nothing: the
// backup's connection is shut, its thread and the backup's workers end, and only then
// is the process taken down; the agent ends by its own exit.
TEST_F(Robust, AShutdownDuringAnotherGuisBackupEndsEveryThreadFirst) {
  const std::string busy = tmp_->file("busy");
  ASSERT_EQ(0, system(("mkdir -p '" + busy + "' && cd '" + busy +
                       "' && seq -f 'f%05g' 1 4000 | xargs touch && seq -f 'd%03g' 1 50 | xargs mkdir")
                          .c_str()));
  GuiRun r = inst_->Gui("launch\n"
                        "connect small\n" +
                        RobustSignOn() +
                        "send diBeginBackup\n"
                        "recv diBeginBackupResp verbVersion=1\n"
                        "send diBeginTxn\n"
                        "send diBackup backupType=2 " + GuiNamesOf(busy) + " ll=/* wildcarded=1 fullyWildcarded=1 "
                        "isSubdirsIncluded=1 finished=1\n"
                        "recv diStatsNew completedFlag=0\n"
                        "connect\n" +
                        RobustSignOn() +
                        "send diShutdownAgent\n"
                        "wait-exit 0 180\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

// The minimal configuration: a sign-on that does not carry the token the agent printed
// ends its connection without an answer; the launcher's own token is answered; the agent
// is stopped at the end.
TEST_F(Robust, AWrongMinimalModeTokenIsRefused) {
  const std::string tmp = tmp_->file("start.tmp");
  testWriteFile(tmp, "");
  GuiRun r = inst_->Gui("launch minimal " + tmp + "\n"
                        "connect\n"
                        "identify nodeName=GUI1\n"
                        "send diSignOn id=NODE1 agentToken=00112233445566778899AABBCCDDEEFF\n"
                        "expect-close 120 empty\n"
                        "connect\n"
                        "identify nodeName=GUI1\n"
                        "send diSignOn id=NODE1 agentToken=${token}x\n"
                        "expect-close 120 empty\n"
                        "connect\n"
                        "identify nodeName=GUI1\n"
                        "send diSignOn id=NODE1\n"
                        "expect-close 120 empty\n"
                        "connect\n"
                        "identify nodeName=GUI1\n"
                        "send diSignOn id=NODE1 agentToken=${token}\n"
                        "recv diSignOnResp\n"
                        // In this mode the agent never ends by itself: the test ends it.
                        "stop-agent 120\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(r.log.find("agent says: token "), std::string::npos) << r.log;
}

// A file-space delete naming file space 0 is refused with 109 and the agent goes on
// serving the connection.
TEST_F(Robust, AFileSpaceDeleteOfIdZeroIsRefusedAndTheAgentGoesOn) {
  GuiRun r = inst_->Gui("launch\n"
                        "connect\n" +
                        RobustSignOn() +
                        "send diFSDelete fsID=0 bIsNAS=0\n"
                        "recv diResponse resp=109\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0 180\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

// The seconds between two marks of a run's log, -1 when either is missing.
double Between(const std::string& log, const std::string& from, const std::string& to) {
  auto at = [&](const std::string& name) {
    const size_t p = log.find("mark " + name + " ");
    return p == std::string::npos ? -1.0 : std::atof(log.c_str() + p + 6 + name.size());
  };
  const double a = at(from), b = at(to);
  return a < 0 || b < 0 ? -1.0 : b - a;
}

// 100 connections that never send a byte and 100 that send one now and then, never a
// whole verb: a GUI that comes after them signs on at once and is served, the ones that
// had to make room are logged with their address, and the agent ends by its own exit.
TEST_F(Robust, IdleAndTricklingConnectionsLeaveAGuiItsThread) {
  std::filesystem::remove(inst_->dir() + "/zorerror.log");
  GuiRun r = inst_->Gui("launch\n"
                        "hold 100\n"
                        "hold 100 drip 1\n"
                        "mark flood\n"
                        "connect\n" +
                        RobustSignOn() +
                        "send diPing\n"
                        "recv diPing\n"
                        "mark served\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0 180\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const double took = Between(r.log, "flood", "served");
  EXPECT_GE(took, 0) << r.log;
  // Well inside the time a connection has to identify itself: the GUI did not wait for
  // the others to time out.
  EXPECT_LT(took, 20) << r.log;
  const std::string errors = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_NE(errors.find("The connection from 127.0.0.1 was "), std::string::npos) << errors;
}

// A server that answers slowly keeps a GUI in its sign-on while 100 connections come that
// never send a verb: the GUI, which has sent its first verb, is not shut for them, and
// the error log tells of the shut ones in a few lines with their count.
class SlowSignOn : public AgentSuite<SlowSignOn> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-slowsignon", "fault latency_ms 1500\n"); }
};

TEST_F(SlowSignOn, AGuiInItsSignOnIsNotShutForNewerConnections) {
  std::filesystem::remove(inst_->dir() + "/zorerror.log");
  GuiRun r = inst_->Gui("launch\n"
                        "connect\n"
                        "identify nodeName=GUI1\n"
                        "send diSignOn id=NODE1\n"
                        "hold 100\n"
                        "use 0\n"
                        "recv diSignOnResp resultCode=0\n"
                        "authenticate secret1 one 0\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0 180\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  // 100 newcomers in 15 places: most of them shut for newer ones, ten of those written a
  // minute (the flood takes seconds; a loaded machine may make it take two minutes).
  const std::string errors = testReadFile(inst_->dir() + "/zorerror.log");
  const std::string line = "was closed for a newer one: 16 connections had not identified themselves.";
  size_t written = 0;
  for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) ++written;
  EXPECT_GE(written, 10u) << errors;
  EXPECT_LE(written, 20u) << errors;
  const std::string summary = " more connections were closed for newer ones in ";
  const size_t at = errors.find(summary);
  ASSERT_NE(at, std::string::npos) << errors;
  const size_t from = errors.rfind(' ', at - 1) + 1;
  const int counted = std::atoi(errors.c_str() + from);
  EXPECT_GT(counted, 0) << errors;
  EXPECT_LE(written + static_cast<size_t>(counted), 85u) << errors;
}

// A connection that sends nothing, or the start of a verb and then nothing, is closed
// when its time to identify itself is up, and logged with its address; the next GUI is
// served.
TEST_F(Robust, AConnectionThatDoesNotIdentifyItselfIsClosedAtItsDeadline) {
  std::filesystem::remove(inst_->dir() + "/zorerror.log");
  GuiRun r = inst_->Gui("launch\n"
                        "connect\n"
                        "mark open\n"
                        "connect\n"
                        "send-raw 0000\n"
                        "expect-close 150 empty\n"
                        "use 0\n"
                        "expect-close 30 empty\n"
                        "mark closed\n"
                        "connect\n" +
                        RobustSignOn() +
                        "send diShutdownAgent\n"
                        "wait-exit 0 180\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const double took = Between(r.log, "open", "closed");
  EXPECT_GT(took, 20) << r.log;
  EXPECT_LT(took, 150) << r.log;
  const std::string errors = testReadFile(inst_->dir() + "/zorerror.log");
  const std::string line = "The connection from 127.0.0.1 was closed: it did not identify itself within 30 seconds.";
  size_t n = 0;
  for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) ++n;
  EXPECT_EQ(n, 2u) << errors;
}

// A verb command before any connection is a script error of the GUI stand-in: it ends by
// itself with 1 and the agent it launched has ended too.
TEST_F(Robust, ARecvBeforeAnyConnectIsAScriptErrorThatEndsTheAgent) {
  const std::string tmp = tmp_->file("start-noconn.tmp");
  testWriteFile(tmp, "");
  for (const char* cmd : {"recv diSignOnResp", "send diPing", "identify nodeName=GUI1"}) {
    SCOPED_TRACE(cmd);
    GuiRun r = inst_->Gui("launch minimal " + tmp + "\n" + cmd + "\n");
    EXPECT_EQ(r.code, 1) << Explain(r);
    EXPECT_NE(r.log.find("FAIL line 2: "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("without a connection"), std::string::npos) << r.log;
    std::ifstream in(inst_->pidFile());
    std::vector<pid_t> pids;
    for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    ASSERT_FALSE(pids.empty());
    EXPECT_FALSE(inst_->RunsTheAgent(pids.back())) << "the agent outlived its script";
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// An option the agent's options file gives a value it cannot take: the launcher reads the
// option-error lines and the exit code, and the agent ends by its own exit.
class BadOption : public AgentSuite<BadOption> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-badoption", "");
    inst_->AgentOptions(40000);  // TCPPORT takes at most 32767
  }
};

TEST_F(BadOption, TheOptionErrorIsReportedAndTheAgentEnds) {
  const std::string tmp = tmp_->file("start.tmp");
  testWriteFile(tmp, "");
  GuiRun r = inst_->Gui("launch minimal " + tmp + "\nwait-exit 1\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
  for (const char* line : {"agent says: error COM_Options_Emsg 4", "agent says: TCPPORT", "agent says: 40000",
                           "agent says: exitcode 400"})
    EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << Explain(r);
}

}  // namespace
}  // namespace agenttest
