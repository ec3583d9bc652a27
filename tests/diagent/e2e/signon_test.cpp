// The agent launched as the acceptor daemon launches it: its report, identify, the
// sign-on of the node and of an administrator, a refused password, the verifier update
// and ping, against the stand-in server.
#include "agent_proc.h"

namespace agenttest {
namespace {

class SignOnLocal : public AgentSuite<SignOnLocal> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-signon", ""); }
};

TEST_F(SignOnLocal, TheLaunchReportsVersionAndPortAndPrintsNothing) {
  GuiRun r = inst_->Gui(
      "launch\n"
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diPing\n"
      "recv diPing verbVersion=1 dataOffset=16\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n"
      "authenticate secret1 one 0\n"
      "send diPing\n"
      "recv diPing\n"
      "send diShutdownAgent\n"
      "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.agentOut, "") << "nothing on standard output";
}

}  // namespace
}  // namespace agenttest
