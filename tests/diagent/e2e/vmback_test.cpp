// Virtual-machine and vApp requests that follow the first request of a backup: their
// names are collected and the last request runs the kind's routine over this
// platform's VM services, which have no hypervisor or cloud director; the backup then
// fails with the routine's code and the agent goes on.
#include "agent_proc.h"

namespace agenttest {
namespace {

class VmKinds : public AgentSuite<VmKinds> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-vmkinds", ""); }
};

std::string VmSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n";
}

TEST_F(VmKinds, AfterAFileRequestTheLastVmRequestFailsWithItsRoutinesCode) {
  const std::string src = tmp_->file("d");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  struct Row {
    unsigned kind;
    const char* more;
    const char* reason;  // of the last request
  } rows[] = {
      {45, "", "65535"},                      // no machine list here: the list is invalid
      {46, "vmInstanceUUID=u-1", "6500"},     // the UUID lists no machine
      {51, "", "906"},                        // no vApp list here
      {53, "", "7107"},                       // no Hyper-V list here
  };
  std::string steps = VmSignOn();
  for (const Row& row : rows) {
    const std::string kind = std::to_string(row.kind);
    steps += "send diBeginBackup\nrecv diBeginBackupResp\n"
             "send diBeginTxn\nsend diBackup backupType=2 " + GuiNamesOf(src) + " ll=/f finished=0\n"
             "recv-until diEndTxn vote=1 reason=0\n"
             "send diBeginTxn\nsend diBackup backupType=" + kind + " ll=vm1 finished=0 " + row.more + "\n"
             "recv-until diEndTxn vote=1 reason=0\n"
             "send diBeginTxn\nsend diBackup backupType=" + kind + " ll=vm2 finished=1 " + row.more + "\n"
             "recv-until diEndTxn vote=2 reason=" + row.reason + "\n"
             "send diPing\nrecv diPing\n";
  }
  // A snapshot name with a snapshot of this client is refused at once.
  steps += "send diBeginBackup\nrecv diBeginBackupResp\n"
           "send diBeginTxn\nsend diBackup backupType=2 " + GuiNamesOf(src) + " ll=/f finished=0\n"
           "recv-until diEndTxn vote=1 reason=0\n"
           "send diBeginTxn\nsend diBackup backupType=45 ll=vm1 finished=1 vmSnapshotType=0 vmSnapshotName=s1\n"
           "recv-until diEndTxn vote=2 reason=4380\n"
           "send diPing\nrecv diPing\n"
           "send diShutdownAgent\nwait-exit 0\n";
  GuiRun r = inst_->Gui(steps);
  ASSERT_EQ(r.code, 0) << Explain(r);
}

// A VM or vApp kind as the first request of a backup is refused by its set-up: the
// transaction ends with the code, and so does the connection; no backup is left behind.
TEST_F(VmKinds, AVmKindOpeningABackupEndsTheConnectionWithItsCode) {
  const std::string again = "connect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                            "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n";
  std::string steps = VmSignOn();
  for (const char* row : {"45 reason=6557", "51 reason=906"}) {
    const std::string kind(row, 2);
    steps += "send diBeginBackup\nrecv diBeginBackupResp\n"
             "send diBeginTxn\nsend diBackup backupType=" + kind + " ll=vm1 finished=0\n"
             "recv-until diEndTxn vote=2 " + std::string(row + 3) + "\n"
             "expect-close 120 empty\n" + again;
  }
  steps += "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n";
  GuiRun r = inst_->Gui(steps);
  ASSERT_EQ(r.code, 0) << Explain(r);
}

}  // namespace
}  // namespace agenttest
