// The idle monitor: with the agent's time-out shortened to one minute through the test
// flag AGENTTIMEOUT, an agent nobody talks to ends by itself with message 3007 (the
// agent's messages go to its console log), and an idle GUI connection is closed first.
#include "agent_proc.h"

namespace agenttest {
namespace {

class Idle : public AgentSuite<Idle> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-idle", "");
    // The shortest time-out the flag gives: the start, the connect and the sign-on of a
    // loaded machine come well inside it; the scripts wait for the close and the end with
    // bounds far past it.
    inst_->AgentOptions(srv_->port(), "   TESTFLAGS AGENTTIMEOUT:1\n");
  }
  static std::string Trace() { return inst_->dir() + "/zorwebcl.log"; }
  static void SetUp2() { std::filesystem::remove(Trace()); }
};

TEST_F(Idle, AnAgentNobodyUsesEndsWithItsMessage) {
  SetUp2();
  GuiRun r = inst_->Gui("launch\nwait-exit 0 200\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.agentOut, "");
  const std::string trace = testReadFile(Trace());
  EXPECT_NE(trace.find("Remote Agent ended after 1 minutes without a connection."), std::string::npos) << trace;
}

TEST_F(Idle, AnIdleConnectionIsClosedAndTheAgentEnds) {
  SetUp2();
  GuiRun r = inst_->Gui(
      "launch\n"
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n"
      "authenticate secret1 one 0\n"
      "expect-close 200 empty\n"
      "wait-exit 0 200\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.agentOut, "");
  const std::string trace = testReadFile(Trace());
  EXPECT_NE(trace.find("was ended after 1 minutes without activity."), std::string::npos) << trace;
  EXPECT_NE(trace.find("Remote Agent ended after 1 minutes without a connection."), std::string::npos) << trace;
}

}  // namespace
}  // namespace agenttest
