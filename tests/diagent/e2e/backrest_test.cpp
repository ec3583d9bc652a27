// A selective backup and a restore through the agent, driven by the scripted GUI,
// against the stand-in server; zorc of the same install folder checks what the agent
// did and the round-trip comparator checks the restored tree.
#include <regex>

#include "agent_proc.h"
#include "roundtree.h"

namespace agenttest {
namespace {

// The tree maker's tree without its names outside ASCII: the agent runs in the C locale
// here, where such names cannot be converted for the GUI.
std::string MakeTree(const std::string& root, long large) {
  std::string why = zorctest::RoundtreeMake(root, large);
  if (!why.empty()) return why;
  std::string out;
  const int rc = zorctest::RoundtreeShell("LC_ALL=C find " + zorctest::RoundtreeQuote(root) +
                                              " -depth -name '*[^ -~]*' -exec rm -rf {} +", &out);
  return rc == 0 ? "" : "pruning the tree failed: " + out;
}

class BackRest : public AgentSuite<BackRest> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-backrest", ""); }

  static std::string SignOn() {
    return "launch\n"
           "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  static size_t Count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
};

TEST_F(BackRest, SelectiveBackupThroughTheAgentStoresEveryObject) {
  const std::string src = tmp_->file("tree");
  ASSERT_EQ(MakeTree(src, 70000), "");
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginBackup\n"
                        "recv diBeginBackupResp verbVersion=1\n"
                        "send diBeginTxn\n"
                        "send diBackup backupType=2 " + GuiNamesOf(src) + " ll=/* wildcarded=1 fullyWildcarded=1 "
                        "isSubdirsIncluded=1 finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(FailedBackupResponses(r.log), 0u) << r.log;
  // Objects stored are not answered one by one; only failures are.
  EXPECT_EQ(Count(r.log, "< diBackupResp"), 0u) << r.log;
  EXPECT_GE(Count(r.log, "< diStatsNew"), 1u) << r.log;
  Result q = inst_->Run({"query", "backup", src + "/*", "-subdir=yes"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("/tree/"), std::string::npos) << q.out;
}

TEST_F(BackRest, RestoreThroughTheAgentRoundTripsAndAsksAboutFilesThatExist) {
  const std::string src = tmp_->file("rtree");
  ASSERT_EQ(MakeTree(src, 50000), "");
  Result b = inst_->Run({"selective", src + "/*", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("restored");
  const std::string restore = "send diBeginTxn\n"
                              "send diRestore restoreType=24 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 fsID=${fsid} destination=" + dst +
                              "/ procSubDirs=1 replaceFile=1 objState=1 finished=1\n";
  GuiRun r = inst_->Gui(SignOn() + KeepFsId(src) +
                        "send diBeginRestore\n"
                        "recv diBeginRestoreResp verbVersion=1\n" + restore +
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "on diFileExist reply diResponse resp=141\n"
                        "on diFileExist reply diResponse resp=142\n" + restore +
                        "recv-until diEndTxn vote=1\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  // Objects restored are not answered one by one.
  EXPECT_EQ(Count(r.log, "< diRestoreResp"), 0u) << r.log;
  EXPECT_GE(Count(r.log, "< diFileExist"), 2u) << r.log;
  EXPECT_EQ(Count(r.log, "> diResponse"), Count(r.log, "< diFileExist")) << r.log;
  EXPECT_EQ(zorctest::RoundtreeCompare(src, dst + "/rtree"), "") << r.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A restore request's node is the node whose objects are restored: one that names
// another node does not bring back this node's files.
TEST_F(BackRest, TheRequestsNodeIsTheOneRestoredFrom) {
  const std::string src = tmp_->file("ntree");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  for (const char* node : {"NODE1", "NODE9"}) {
    SCOPED_TRACE(node);
    const std::string dst = tmp_->file(std::string("nrestored-") + node);
    GuiRun r = inst_->Gui(SignOn() + KeepFsId(src) +
                          "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                          "send diBeginTxn\nsend diRestore restoreType=24 node=" + node + " hl=" + src +
                          " ll=/a fsID=${fsid} destination=" + dst + "/ replaceFile=2 objState=1 finished=1\n"
                          "recv-until diEndTxn\n"
                          "send diShutdownAgent\nwait-exit 0\n");
    ASSERT_EQ(r.code, 0) << Explain(r);
    EXPECT_EQ(std::filesystem::exists(dst + "/a"), std::string(node) == "NODE1") << r.log;
  }
}

}  // namespace
}  // namespace agenttest
