// Restartable restores through the agent: a restore the server dropped is listed to
// the GUI, resumed into a tree equal to the source and then gone from the list; a
// second one is cancelled.  A list with no session left is the server's 2 (vote 2).
// The table-of-contents load is relayed to the server.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "agent_proc.h"
#include "roundtree.h"

namespace agenttest {
namespace {

std::string RestartSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n";
}

// The fields of the listed entry kept and sent back with the GUI's choice.
const char* const kEntryFields[] = {"node",        "owner",       "pitDate",      "startDate",    "objType",
                                    "mountWait",   "inclTopDir",  "confirmReq",   "reqMigr",      "aclReq",
                                    "maxTxnByteLimitInKB", "minFileSize", "preservePath", "replaceFile",
                                    "procSubDirs", "sessionNum",  "source",       "destination"};

std::string KeepRestartEntry() {
  std::string s;
  for (const char* f : kEntryFields) s += std::string("keep ") + f + " e_" + f + "\n";
  return s;
}

std::string SendRestartEntryBack(const std::string& choice) {
  std::string s = "send diRestartEntry " + choice;
  for (const char* f : kEntryFields) s += std::string(" ") + f + "=${e_" + f + "}";
  return s + "\n";
}

const char* const kNoDrop = "add_funcbits 16 21 37\ntxn_group_limit 1\n";
const char* const kDropOnce = "add_funcbits 16 21 37\ntxn_group_limit 1\nfault drop_restore 150000 nth=1\n";

class Restart : public AgentSuite<Restart> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-restart", kDropOnce);
    inst_->AgentOptions(srv_->port(), "   COMMRESTARTDURATION 0\n");
    src_ = tmp_->file("src");
    ASSERT_EQ(0, system(("mkdir -p '" + src_ + "/k'").c_str()));
    std::mt19937_64 g(5);
    for (int i = 1; i <= 4; ++i) {
      std::string bytes(100000, '\0');
      for (char& ch : bytes) ch = static_cast<char>(g());
      testWriteFile(src_ + "/k/f" + std::to_string(i), bytes);
    }
    Result b = inst_->Run({"selective", src_ + "/k/*", "-subdir=yes"});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
  }
  // A restore into dest that the server drops, which leaves a restart record; then the
  // server again without the fault, on the same inventory.
  static void DroppedRestore(const std::string& dest) {
    // An earlier case of the suite may have left the server without the fault.
    ASSERT_TRUE(srv_->Restart(kDropOnce)) << srv_->log();
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    Result r = inst_->Run({"restore", src_ + "/k/*", dest + "/", "-subdir=yes"});
    ASSERT_NE(r.code, 0) << r.out << r.err << srv_->log();
    // The record is there once zorc lists it (the user then quits).
    Result listed;
    for (int i = 0; i < 60 && listed.out.find(src_) == std::string::npos; ++i) {
      if (i) sleep(1);
      listed = inst_->Run({"restart", "restore"}, "q\n");
    }
    ASSERT_NE(listed.out.find(src_), std::string::npos) << listed.out << listed.err << srv_->log();
    ASSERT_TRUE(srv_->Restart(kNoDrop)) << srv_->log();
  }
  static inline std::string src_;
};

TEST_F(Restart, ADroppedRestoreIsListedResumedAndThenGone) {
  const std::string dest = tmp_->file("out");
  DroppedRestore(dest);
  GuiRun r = inst_->Gui(RestartSignOn() +
                        "send diBeginTxn\n"
                        "send diGetRestartList node=NODE1 owner=root\n"
                        "recv diRestartEntry node=NODE1 confirms=0 cancel=0 restart=0\n" +
                        KeepRestartEntry() +
                        "recv diEndTxn vote=1 reason=0\n"
                        "on diFileExist reply diResponse resp=141\n"
                        "send diBeginTxn\n" +
                        SendRestartEntryBack("restart=1") +
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\n"
                        "send diGetRestartList node=NODE1\n"
                        "recv diEndTxn vote=2 reason=2\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
  EXPECT_NE(r.log.find("/k/*\""), std::string::npos) << "the listed source\n" << r.log;
  EXPECT_EQ(0, system(("diff -r '" + src_ + "/k' '" + dest + "/k'").c_str())) << r.log;
  // Contents, links, owners, modes, times and ACLs: the tests' round-trip comparator.
  EXPECT_EQ(zorctest::RoundtreeCompare(src_ + "/k", dest + "/k"), "") << r.log;
}

TEST_F(Restart, ACancelledSessionLeavesNothingToRestartAndAnUnknownOneIsRefused) {
  const std::string dest = tmp_->file("cancelled");
  DroppedRestore(dest);
  GuiRun r = inst_->Gui(RestartSignOn() +
                        "send diBeginTxn\n"
                        "send diGetRestartList node=NODE1\n"
                        "recv diRestartEntry node=NODE1\n" +
                        KeepRestartEntry() +
                        "recv diEndTxn vote=1 reason=0\n"
                        // A session number the server does not hold: nothing is restored.
                        "send diBeginTxn\n"
                        "send diRestartEntry node=NODE1 sessionNum=999999 restart=1\n"
                        "recv diEndTxn vote=2 reason=2\n"
                        "send diBeginTxn\n" +
                        SendRestartEntryBack("cancel=1") +
                        "recv diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\n"
                        "send diGetRestartList node=NODE1\n"
                        "recv diEndTxn vote=2 reason=2\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
  Result again = inst_->Run({"restart", "restore"});
  EXPECT_NE(again.out.find("There is no restartable restore session"), std::string::npos) << again.out << again.err;
}

// The load goes to the server and its answer back: a poll of a token the server does
// not know is aborted (status 3, reason 2), a request that names no image as well; the
// end of a load has no answer.
TEST_F(Restart, TheTableOfContentsLoadIsRelayedToTheServer) {
  GuiRun r = inst_->Gui(RestartSignOn() +
                        "send diLoadToc action=2 tocSetToken=4242\n"
                        "recv diLoadTocResp status=3 abortReasonCode=2\n"
                        "send diLoadToc action=5 idList=0000000000000063\n"
                        "recv diLoadTocResp status=3 abortReasonCode=2\n"
                        "send diLoadToc action=4 tocSetToken=4242\n"
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r) << srv_->log();
}

}  // namespace
}  // namespace agenttest
