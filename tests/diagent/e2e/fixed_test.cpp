// The services this platform does not have get their fixed answers: a database backup
// stores nothing and commits, a guest scan answers 906 and commits, the directory-object
// query, the set-up services, the virtual-machine and the mail-server queries abort with
// their codes, and a snapshot or snapshot query aborts and ends its connection.  The
// agent goes on serving.
#include "agent_proc.h"

namespace agenttest {
namespace {

class FixedAnswers : public AgentSuite<FixedAnswers> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-fixed", ""); }
};

std::string FixedSignOn() {
  return "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n";
}

TEST_F(FixedAnswers, EachVerbGetsItsAnswerAndTheAgentGoesOn) {
  struct Case {
    const char* request;  // the verb with its fields
    const char* answer;   // what comes back
  } cases[] = {
      {"send diBeginTxn\nsend diBackupDb dbConfigName=cfg backupType=1 copyType=0 bPreview=1",
       "recv diBackupDbResp length=23 totalData=0\nrecv diEndTxn vote=1 reason=0"},
      {"send diBeginTxn\nsend diQryADObjects", "recv diEndTxn vote=2 reason=906"},
      {"send diBeginTxn\nsend diStartGuestScan scanDomainName=DOMAIN domainPasswordUser=61646d696e "
       "scanDomainPassword=7365637265742d7061737377",
       "recv diStartGuestScanResp ReturnCode=906 scanToken=NO-SCAN-TOKEN\nrecv diEndTxn vote=1 reason=0"},
      {"send diSetupAction", "recv diEndTxn vote=2 reason=906"},
      // No virtual machines: the data mover's own code, the cloud director's text, 906.
      {"send diBeginTxn\nsend diQueryVMInfo dmVerify=1", "recv diEndTxn vote=2 reason=6557"},
      {"send diBeginTxn\nsend diQueryVappInfo",
       "recv diEndTxn vote=2 reason=906 errorMsg=\"QJS2229E The cloud-director services could not be started.\""},
      {"send diBeginTxn\nsend diQueryGuestInfo guestName=g1", "recv diEndTxn vote=2 reason=906"},
      {"send diBeginTxn\nsend diQueryVMInstantInfo", "recv diEndTxn vote=2 reason=906"},
      {"send diBeginTxn\nsend diQueryFileLevelRestore", "recv diEndTxn vote=2 reason=906"},
      // No image plug-in: the image list answers 4004.
      {"send diBeginTxn\nsend diBackQry node=NODE1 fs=/ objType=6 objState=1", "recv diEndTxn vote=2 reason=4004"},
      // Kind 13 lists NAS backups: without the API sign-on, 906.
      {"send diBeginTxn\nsend diBackQry node=NODE1 fs=/ objType=13 objState=1", "recv diEndTxn vote=2 reason=906"},
      // Backup queries of system services: 14 has nothing, 15 is not served here.
      {"send diBeginTxn\nsend diBackQry node=NODE1 fs=/ objType=1 vssType=14", "recv diEndTxn vote=2 reason=0"},
      {"send diBeginTxn\nsend diBackQry node=NODE1 fs=/ objType=1 vssType=15", "recv diEndTxn vote=2 reason=906"},
      // No mail-server plug-in: 4004.
      {"send diBeginTxn\nsend diQueryDataBase queryType=1 databaseName=db1 vrnCfgPath=/none",
       "recv diEndTxn vote=2 reason=4004"},
      {"send diBeginTxn\nsend diQueryVrnNodes", "recv diEndTxn vote=2 reason=4004"},
  };
  std::string steps = "launch\n" + FixedSignOn();
  // Virtual-machine and vApp backups: the data mover's code for VMware, 906 for the rest;
  // a refused set-up ends the connection with its code, and a new one is served.
  for (int kind : {45, 46, 47, 48, 51, 52, 53, 54})
    steps += "send diBeginBackup\nrecv diBeginBackupResp\nsend diBeginTxn\nsend diBackup backupType=" +
             std::to_string(kind) + " hl=/vm ll=/m1 finished=1\nrecv diEndTxn vote=2 reason=" +
             (kind <= 48 ? "6557" : "906") + "\nexpect-close 120\n" + FixedSignOn();
  for (const Case& c : cases) steps += std::string(c.request) + "\n" + c.answer + "\nsend diPing\nrecv diPing\n";
  // A guest-scan request whose name lies outside the verb is only traced: no answer, and
  // the agent goes on.
  steps += "send diBeginTxn\nsend-raw 000008A50001DE500000001C0001001C000000100000000000000000\n";
  // A VM query that ends before its flags: the request's own code, and the agent goes on.
  steps += "send diBeginTxn\nsend-raw 000008A50001DE100000001000010010\nrecv diEndTxn vote=2 reason=136\n"
           "send diPing\nrecv diPing\n";
  // A full-VM backup query of the default full-VM type cannot start its VM query here:
  // no answer, and the connection ends.
  for (const char* vss : {"98", "99"})
    steps += "send diBeginTxn\nsend diBackQry node=NODE1 fs=* hl=* ll=* objType=1 veBackupNode=NODE1 vssType=" +
             std::string(vss) + "\nexpect-close 120\n" + FixedSignOn();
  // Snapshots end their connection after the abort answer; a new one is served.
  for (const char* verb : {"diSnapshot", "diSnapshotQry"})
    steps += "send diBeginTxn\nsend " + std::string(verb) + "\nrecv diEndTxn vote=2 reason=65535\n"
             "expect-close 120\n" + FixedSignOn();
  steps += "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n";
  GuiRun r = inst_->Gui(steps);
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("secret-passw"), std::string::npos) << "the domain password is logged by its length only";
}

}  // namespace
}  // namespace agenttest
