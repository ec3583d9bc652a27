// The include-exclude editor through the agent: the statement that governs a name with
// the file it came from, a statement added that zorc then shows, and statements the
// option store would not take refused with the files unchanged.
#include "agent_proc.h"

namespace agenttest {
namespace {

class InclExcl : public AgentSuite<InclExcl> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-inclexcl", ""); }
  static std::string SignOn() {
    return "launch\n"
           "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
};

TEST_F(InclExcl, GoverningStatementAndAnAddedOneMatchZorc) {
  const std::string dir = tmp_->file("ietree");
  inst_->AgentOptions(srv_->port(), "   EXCLUDE " + dir + "/*.skip\n");
  const std::string sys = inst_->dir() + "/zor.sys";
  GuiRun r = inst_->Gui(SignOn() +
                        "send diGetIEInfo fsType=0 type=1 funcType=1 nodeType=0 fullName=" + dir + "/a.skip\n"
                        "recv diGetIEInfoResp iePattern=\"EXCLUDE \\\"" + dir + "/*.skip\\\"\" srcFile=" + sys + "\n"
                        // A name no statement governs: both texts empty, the fixed length alone.
                        "send diGetIEInfo fsType=0 type=1 funcType=1 nodeType=0 fullName=" + dir + "/a.keep\n"
                        "recv diGetIEInfoResp length=32811\n"
                        "send diInclExcl mode=0 function=1 pattern=" + dir + "/*.tmp\n"
                        "recv diResponse dataOffset=0 resp=0\n"
                        "send diGetIEInfo fsType=0 type=1 funcType=1 nodeType=0 fullName=" + dir + "/b.tmp\n"
                        "recv diGetIEInfoResp srcFile=" + sys + "\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result q = inst_->Run({"query", "inclexcl"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find(dir + "/*.tmp"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find(dir + "/*.skip"), std::string::npos) << q.out;
  EXPECT_NE(testReadFile(sys).find("EXCLUDE \"" + dir + "/*.tmp\""), std::string::npos) << testReadFile(sys);
  inst_->AgentOptions(srv_->port());
}

TEST_F(InclExcl, StatementsTheStoreRefusesLeaveTheFilesAsTheyWere) {
  const std::string sys = inst_->dir() + "/zor.sys", opt = inst_->dir() + "/zor.opt";
  const std::string sysBefore = testReadFile(sys), optBefore = testReadFile(opt);
  GuiRun r = inst_->Gui(SignOn() +
                        // A quote inside the pattern would end the statement early.
                        "send diInclExcl mode=0 function=1 pattern=/a\\\"b\n"
                        "recv diResponse resp=400\n"
                        // A pattern the option store does not take as a statement.
                        "send diInclExcl mode=0 function=1 pattern=\n"
                        "recv diResponse resp=400\n"
                        "send diPing\nrecv diPing\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(sys), sysBefore);
  EXPECT_EQ(testReadFile(opt), optBefore);
}

}  // namespace
}  // namespace agenttest
