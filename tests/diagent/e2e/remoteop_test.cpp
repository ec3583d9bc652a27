// Server-run operations through the agent: the stand-in's process listed as zorc lists
// it, then followed to its end with the agent's statistics.
#include "agent_proc.h"
#include "tests/common/remoteop_util.h"
#include "tests/common/standin_node.h"

namespace agenttest {
namespace {

class RemoteOps : public AgentSuite<RemoteOps> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-remoteop", "add_funcbits = 22 37\nremote_bytes = 3000\nremote_polls = 2\n"); }
  static std::string SignOn() {
    return "launch\n"
           "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
};

TEST_F(RemoteOps, AnOperationIsListedAndFollowedToItsEnd) {
  {
    // This session is closed before the GUI script starts, so the query has to find an operation
    // that outlives the session that defined it.
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(standintest::DefineRemoteBackup(s->sess.get()).empty());
    s->sess->sessClose();
  }
  // The procToken kept from the query's answer is sent back as ${tok}, so progress is asked for
  // the very process listed. The diConfirm reply is set up before that request, to be in place if
  // a question comes while the script waits for completedFlag=1. The closing ping checks that the
  // connection still answers after the operation's end.
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diRemoteOpQry\n"
                        "recv diRemoteOpQryResp operationType=18 nodeName=NODE1\nkeep procToken tok\n"
                        "recv diEndTxn vote=1 reason=0\n"
                        "on diConfirm reply diResponse resp=1\n"
                        "send diRemoteOpProgress procToken=${tok} remoteMoverType=1 operationType=1\n"
                        "recv-until diStatsNew completedFlag=1\n"
                        "send diPing\nrecv-until diPing\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

}  // namespace
}  // namespace agenttest
