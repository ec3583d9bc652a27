// The session layer's login questions: the agent of the minimal mode asks its GUI and
// signs on with the answer; the agent serving the web client asks nothing and the
// sign-on fails with its code.
#include "agent_proc.h"

namespace agenttest {
namespace {

class Login : public AgentSuite<Login> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-login", "");
    // No stored password: the node's password is asked for.
    inst_->Options(srv_->port(), "   WEBPORTS 0 0\n   PASSWORDDIR " + inst_->dir() + "/nopw\n",
                   getenv("ZOR_AGENT_TEST_TRACE") ? "TRACEFILE " + inst_->dir() + "/agent.trace\nTRACEFLAGS SESSION GENERAL COMGUI\n" : "");
  }
};

TEST_F(Login, TheMinimalModeAsksItsGuiAndSignsOnWithTheAnswer) {
  const std::string tmp = tmp_->file("start.tmp");
  testWriteFile(tmp, "");
  GuiRun r = inst_->Gui("launch minimal " + tmp + "\n"
                        "connect\n"
                        "send diIdentify nodeName=GUI1\n"
                        "recv diGetLoginInfo nodeName=NODE1\n"
                        "send diGetLoginInfoResp resultCode=0 nodeName=NODE1 verifier=secret1\n"
                        "recv diIdentifyResp resultCode=0\n"
                        "send diSignOn id=NODE1 agentToken=${token}\n"
                        "recv diSignOnResp resultCode=0\n"
                        "stop-agent 120\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("secret1"), std::string::npos) << "the password is not logged";
}

TEST_F(Login, TheGuiClosingTheDialogueEndsTheSignOn) {
  const std::string tmp = tmp_->file("start2.tmp");
  testWriteFile(tmp, "");
  GuiRun r = inst_->Gui("launch minimal " + tmp + "\n"
                        "connect\n"
                        "send diIdentify nodeName=GUI1\n"
                        "recv diGetLoginInfo loginMsg=9\n"
                        // Another verb in place of the answer: the session layer asks for the password.
                        "send diPing\n"
                        "recv diGetLoginInfo loginMsg=3\n"
                        // The GUI closes the dialogue.
                        "send diGetLoginInfoResp resultCode=101\n"
                        "recv diIdentifyResp\n"
                        "stop-agent 120\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const size_t at = r.log.find("< diIdentifyResp");
  ASSERT_NE(at, std::string::npos) << r.log;
  const std::string line = r.log.substr(at, r.log.find('\n', at) - at);
  EXPECT_EQ(line.find(" resultCode=0 "), std::string::npos) << line;
}

TEST_F(Login, TheWebClientsAgentAsksNothing) {
  GuiRun r = inst_->Gui("launch\n"
                        "connect\n"
                        "send diIdentify nodeName=GUI1\n"
                        "recv diIdentifyResp\n"
                        "stop-agent 120\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("diGetLoginInfo"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

class LoginExpired : public AgentSuite<LoginExpired> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-loginexp", "node NODE2 expired\n");
    inst_->Options(srv_->port(),
                   "   WEBPORTS 0 0\n   PASSWORDDIR " + inst_->dir() + "/nopw\n   NODENAME NODE2\n");
  }
};

TEST_F(LoginExpired, AnExpiredPasswordAsksTheGuiForANewOne) {
  const std::string tmp = tmp_->file("start.tmp");
  testWriteFile(tmp, "");
  GuiRun r = inst_->Gui("launch minimal " + tmp + "\n"
                        "connect\n"
                        "send diIdentify nodeName=GUI1\n"
                        "recv diGetLoginInfo\n"
                        "send diGetLoginInfoResp resultCode=0 nodeName=NODE2 verifier=secret3\n"
                        "recv diGetLoginInfo loginMsg=2\n"
                        "send diGetLoginInfoResp resultCode=0 verifier=secret3 newVerifier=brandnew9\n"
                        // The stand-in does not change the password in this exchange (zorc's sign-on
                        // fails there as well): the identify is answered with the outcome.
                        "recv diIdentifyResp\n"
                        "stop-agent 120\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("brandnew9"), std::string::npos) << "the new password is not logged";
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

class LoginRefused : public AgentSuite<LoginRefused> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-loginref", ""); }
};

// A sign-on the server refuses: the failure names the node where its text reads a name,
// in the agent's error log.
TEST_F(LoginRefused, TheRefusedSignOnNamesTheNode) {
  const struct {
    const char* name;
    const char* node;
    const char* password;
    unsigned msg;
  } rows[] = {{"a wrong stored password", "NODE1", "not-the-password", 5085},
              {"a node the server does not know", "NODEX", "secret1", 41440}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    inst_->AgentOptions(srv_->port(), std::string("   NODENAME ") + row.node + "\n");
    std::filesystem::remove(inst_->pwdir() + "/KVT.PWD");
    {
      psPasswordFile f((inst_->pwdir() + "/KVT.PWD").c_str());
      ASSERT_EQ(0, f.writePassword(PSWD_NODE, row.password, row.node, "STANDIN", nullptr));
    }
    std::filesystem::remove(inst_->dir() + "/zorerror.log");
    GuiRun r = inst_->Gui("launch\n"
                          "connect\n"
                          "send diIdentify nodeName=GUI1\n"
                          "recv diIdentifyResp\n"
                          "stop-agent 120\n");
    ASSERT_EQ(r.code, 0) << Explain(r);
    const size_t at = r.log.find("< diIdentifyResp");
    ASSERT_NE(at, std::string::npos) << r.log;
    EXPECT_EQ(r.log.substr(at, r.log.find('\n', at) - at).find(" resultCode=0 "), std::string::npos) << r.log;
    const std::string log = testReadFile(inst_->dir() + "/zorerror.log") + r.agentOut + r.agentErr;
    const std::string named = zorctest::Msg(row.msg, row.node, "", "");
    EXPECT_NE(log.find(named.substr(0, named.find('\n'))), std::string::npos) << named << "\n" << log;
    const std::string unnamed = zorctest::Msg(row.msg, "", "", "");
    EXPECT_EQ(log.find(unnamed.substr(0, unnamed.find('\n'))), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace agenttest
