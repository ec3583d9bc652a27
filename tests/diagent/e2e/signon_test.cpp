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

// The identify answer field by field as the scripted GUI's own codec reads it: 198
// bytes of fixed part, then the server name, server type, platform, machine and node
// names (the owner is empty).
TEST_F(SignOnLocal, TheIdentifyAnswerCarriesItsFixedFields) {
  GuiRun r = inst_->Gui(
      "launch\n"
      "connect\n"
      "send diIdentify nodeName=GUI1\n"
      "recv diIdentifyResp length=280 verbVersion=1 dataOffset=198 serverName=STANDIN serverType=STANDIN-LINUX "
      "agentPlatformName=\"SUN SOLARIS\" agentPathMax=1024 agentNameMax=255 agentVolNameMax=1024 agentFSNameMax=1024 "
      "agentDirDelimiter=47 agentVolDelimiter=47 agentNDSDelimiter=46 agentServerDelimiter=92 casePreserving=1 "
      "caseInsensitive=0 useDriveLetters=0 useFsName=0 anyMatchChar=42 exactMatchChar=63 agentCharSet=21 "
      "owner= machineName=NODE1 authNodeName=NODE1 authentication=1 resultCode=0 agentBuild=41 agentMod=0 "
      "isHsmForWindowsInstalled=0 isOnIA64=0 agentPlatformVariant= isKestraneHubInstalled=0 "
      "isKestraneServerInstalled=0 isHyperVEnabled=0\n"
      "stop-agent 120\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

class SignOnChecks : public AgentSuite<SignOnChecks> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-signon-checks", ""); }
};

TEST_F(SignOnChecks, AWrongPasswordIsRefusedAndNothingElseIsTaken) {
  GuiRun r = inst_->Gui(
      "launch\n"
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n"
      "authenticate not-the-password one 137\n"
      "expect-close\n"
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n"
      "authenticate secret1 one 0\n"
      "send diShutdownAgent\n"
      "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

// Each case: what the GUI sends on a fresh connection; the agent closes it without an
// answer and goes on serving the next connection.
TEST_F(SignOnChecks, BadVerbsEndTheirConnectionWithoutAnAnswer) {
  struct Case {
    const char* name;
    const char* steps;
  } cases[] = {
      {"sign-on before identify", "send diSignOn id=NODE1\n"},
      {"a request before sign-on", "identify nodeName=GUI1\nsend diBeginTxn\n"},
      {"the preference writing before sign-on", "identify nodeName=GUI1\nsend-raw 000008A5000181000000000E0001\n"},
      {"shutdown before sign-on", "identify nodeName=GUI1\nsend diShutdownAgent\n"},
      {"a verb cut short", "send-cut diIdentify 20 nodeName=GUI1\n"},
      {"a length over 32,768", "send-length diIdentify 40000 nodeName=GUI1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRun r = inst_->Gui(std::string("launch\nconnect\n") + c.steps +
                          "expect-close 120 empty\n"
                          "connect\n"
                          "identify nodeName=GUI1\n"
                          "send diSignOn id=NODE1\n"
                          "recv diSignOnResp resultCode=0\n"
                          "authenticate secret1 one 0\n"
                          "send diShutdownAgent\n"
                          "wait-exit 0\n");
    EXPECT_EQ(r.code, 0) << Explain(r);
  }
}

// A new password with a zero inside is refused (136) before the server is asked: the
// stored password stays the old one, and the part before the zero is no password.
class VerifierZero : public AgentSuite<VerifierZero> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-verupd-zero", ""); }
};

TEST_F(VerifierZero, ANewPasswordHoldingAZeroIsRefusedAndTheOldOneStays) {
  const std::string signOn =
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n";
  GuiRun r = inst_->Gui("launch\n" + signOn +
                        "authenticate secret1 one 0\n"
                        "send diBeginVerUpd\n"
                        "authenticate secret1 one 0\n"
                        "verupd secret1 abc\\u0000def\n"
                        "recv diVerUpdResp resultCode=136\n"
                        "close\n" +
                        signOn + "authenticate abc one 137\nexpect-close\n" + signOn +
                        "authenticate secret1 one 0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
}

// A new password longer than the 64 characters a verifier holds (65 and far more)
// cannot be unpacked: the connection ends at once without an answer, and the old
// password stays.
TEST_F(VerifierZero, ANewPasswordPastItsLengthEndsTheConnectionAndTheOldOneStays) {
  const std::string signOn =
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n";
  for (size_t length : {65u, 200u}) {
    SCOPED_TRACE(length);
    const std::string longer(length, 'p');
    GuiRun r = inst_->Gui("launch\n" + signOn +
                          "authenticate secret1 one 0\n"
                          "send diBeginVerUpd\n"
                          "authenticate secret1 one 0\n"
                          "verupd secret1 " + longer + "\n"
                          "expect-close\n" +
                          signOn + "authenticate secret1 one 0\n"
                          "send diShutdownAgent\n"
                          "wait-exit 0\n");
    EXPECT_EQ(r.code, 0) << Explain(r);
  }
}

}  // namespace
}  // namespace agenttest
