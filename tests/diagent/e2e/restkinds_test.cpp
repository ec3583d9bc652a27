// The kinds of restore request the agent runs: the archived copies of a tree retrieved
// into another folder equal the tree; the kinds it cannot run on this platform are
// refused with their codes and restore nothing.
#include "agent_proc.h"

namespace agenttest {
namespace {

std::string KindsSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n"
         "send diBeginRestore\n"
         "recv diBeginRestoreResp verbVersion=1\n";
}

class RestoreKinds : public AgentSuite<RestoreKinds> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-restkinds", ""); }
};

TEST_F(RestoreKinds, ArchivedFilesAreRetrievedIntoAnotherFolder) {
  const std::string src = tmp_->file("arch");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/d' && echo one >'" + src + "/a' && head -c 70000 /dev/urandom >'" + src +
                       "/d/b'").c_str()));
  Result a = inst_->Run({"archive", src + "/*", "-subdir=yes"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  const std::string dst = tmp_->file("back");
  GuiRun r = inst_->Gui(KindsSignOn() +
                        "send diBeginTxn\n"
                        "send diRestore restoreType=3 hl=" + src + " ll=/* destination=" + dst +
                        "/ procSubDirs=1 replaceFile=2 finished=1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(0, system(("diff -r '" + src + "' '" + dst + "/arch'").c_str())) << r.log;
}

TEST_F(RestoreKinds, KindsThisPlatformCannotRunAreRefusedWithTheirCodes) {
  const std::string src = tmp_->file("t");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("none");
  struct Case {
    int type, code;
  } cases[] = {{36, 6557}, {41, 906}, {26, 906}, {9, 906}, {32, 906}};
  std::string steps;
  for (const Case& c : cases)
    steps += "send diBeginTxn\nsend diRestore restoreType=" + std::to_string(c.type) + " hl=" + src +
             " ll=/* destination=" + dst + "/ finished=1\nrecv diEndTxn vote=2 reason=" + std::to_string(c.code) +
             "\n";
  GuiRun r = inst_->Gui(KindsSignOn() + steps +
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(0, system(("test -e '" + dst + "'").c_str())) << "nothing restored";
}

}  // namespace
}  // namespace agenttest
