// The mail-server database listing with the contract mail-server plug-in in the install
// folder: each query kind's answers reach the GUI with the fields of their kind, the
// list without a name filter sends its last answer too, kind 2 lists nothing, an unknown
// kind and a failed query end with vote 2, and the node query answers for the one
// configuration there is.  A database restore hands every database of its requests to
// the plug-in.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_proc.h"

namespace agenttest {
namespace {

class Vrn : public AgentSuite<Vrn> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-vrn", "");
    const std::string plugins = inst_->dir() + "/plugins";
    std::filesystem::create_directories(plugins);
    chmod(plugins.c_str(), 0755);
    std::filesystem::copy_file(ZOR_VRN_PLUGIN, plugins + "/libPiVrnContract",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((plugins + "/libPiVrnContract").c_str(), 0755);
  }
  // One query of the kind with the control text, its answers and end expected.
  std::string Query(const std::string& name, const std::string& control, const std::string& fields,
                    const std::string& expect) {
    const std::string path = tmp_->file(name + ".control");
    std::ofstream(path) << control;
    return "send diBeginTxn\nsend diQueryDataBase vrnCfgPath=" + path + " " + fields + "\n" + expect +
           "send diPing\nrecv diPing\n";
  }
  static std::string SignOn() {
    return "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\nrecv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  std::string Log(const std::string& name) { return testReadFile(tmp_->file(name + ".control") + ".log"); }
};

TEST_F(Vrn, EachKindSendsTheFieldsOfItsKind) {
  std::string steps = SignOn();
  // Kind 1 without a name: the server's answers, the last one arriving with 121.
  steps += Query("servers", "answer 0 server=MS1 build=B7 level=3 logged=1 dblogged=1\n"
                 "answer 121 server=MS2 build=B8 level=4 logged=0 orx=1 orxdb=ODB orxinst=OI\n",
                 "queryType=1 active=1",
                 "recv diQueryDataBaseResp queryType=1 databaseName=\"\" serverName=MS1 serverBuild=B7 serverLevel=3 "
                 "serverLogged=1 logged=1 active=1 orxEnabled=0\n"
                 "recv diQueryDataBaseResp queryType=1 serverName=MS2 serverLevel=4 orxEnabled=1 orxDatabaseName=ODB "
                 "orxInstanceName=OI\n"
                 "recv diEndTxn vote=1 reason=0\n");
  // Kind 1 with a name: the database's answers; the date text with and without its time.
  steps += Query("named", "answer 0 db=db1 title=First last=2024-03-05_06:07:08 kb=2 dblogged=1 dir=0 server=MS1\n"
                 "answer 0 db=db2 title=Second last=03/05/2024 kb=0 dir=1 server=MS1\n",
                 "queryType=1 databaseName=db1 active=0",
                 "recv diQueryDataBaseResp queryType=1 databaseName=db1 databaseTitle=First "
                 "lastBackupDate=07e80305060708 size=2048 logged=1 isDir=0 serverName=MS1 active=1\n"
                 "recv diQueryDataBaseResp databaseName=db2 lastBackupDate=07e80305000000 size=0 isDir=1\n"
                 "recv diEndTxn vote=1 reason=0\n");
  // Kind 2 lists nothing.
  steps += Query("none", "answer 0 server=MS1\n", "queryType=2", "recv diEndTxn vote=1 reason=0\n");
  // Kind 3: backups; the name made of its two parts, a folder when the name part is empty.
  steps += Query("backups", "answer 0 path=/g1 name=/db2 size=77 mc=STD active=1 info=9 date=2024-1-2-3-4-5\n"
                 "answer 0 path=/g1 size=5 active=0\n",
                 "queryType=3",
                 "recv diQueryDataBaseResp queryType=3 databaseName=/g1/db2 size=77 mcName=STD active=1 isDir=0 "
                 "backupInfo=9 lastBackupDate=07e80102030405\n"
                 "recv diQueryDataBaseResp databaseName=/g1 size=5 active=0 isDir=1\n"
                 "recv diEndTxn vote=1 reason=0\n");
  // Kind 6: the server's name only.
  steps += Query("names", "answer 0 server=MS9 build=B1\n", "queryType=6",
                 "recv diQueryDataBaseResp queryType=6 serverName=MS9 serverBuild=\"\"\n"
                 "recv diEndTxn vote=1 reason=0\n");
  // Kind 11: a database product's backups.
  steps += Query("product", "answer 0 name=pdb size=12 odb=ODB ogroup=G1 oclass=C1 mc=M\n", "queryType=11",
                 "recv diQueryDataBaseResp queryType=11 databaseName=pdb size=12 orxDatabaseName=ODB "
                 "orxGroupName=G1 orxClassName=\"\" mcName=\"\"\n"
                 "recv diEndTxn vote=1 reason=0\n");
  // An unknown kind, a query the plug-in refuses, an answer that fails, an end that fails.
  steps += Query("unknown", "", "queryType=13", "recv diEndTxn vote=2 reason=65535\n");
  steps += Query("refused", "begin 17\n", "queryType=3", "recv diEndTxn vote=2 reason=17\n");
  steps += Query("broken", "answer 0 path=/a name=/b\nanswer 33\n", "queryType=4",
                 "recv diQueryDataBaseResp databaseName=/a/b isDir=0\nrecv diEndTxn vote=2 reason=33\n");
  steps += Query("endfails", "end 44\n", "queryType=5", "recv diEndTxn vote=2 reason=44\n");
  steps += "send diShutdownAgent\nwait-exit 0\n";
  GuiRun r = inst_->Gui(steps);
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(Log("named").find("begin type=1 subdir=0 filter=0 names=db1; server= year=0 all=1"), std::string::npos)
      << Log("named");
  EXPECT_NE(Log("servers").find("names= server= year=0 all=0"), std::string::npos) << Log("servers");
  EXPECT_NE(Log("servers").find("end type=1"), std::string::npos) << Log("servers");
  EXPECT_EQ(Log("unknown"), "") << "an unknown kind asks the plug-in nothing";
}

// A mail-server database backup: the databases of the requests before the last are kept
// and the last request sends them all, in their order, through the plug-in.
TEST_F(Vrn, ADatabaseBackupSendsEveryDatabaseWithTheLastRequest) {
  const std::string good = tmp_->file("backup.control");
  std::ofstream(good) << "";
  auto request = [](const std::string& control, const std::string& ll, int finished) {
    return "send diBeginTxn\nsend diBackup backupType=34 hl=/grp ll=/" + ll + " vrnCfgPath=" + control +
           " finished=" + std::to_string(finished) + "\n";
  };
  GuiRun r = inst_->Gui(SignOn() + "send diBeginBackup\nrecv diBeginBackupResp\n" + request(good, "db1", 0) +
                        "recv-until diEndTxn vote=1 reason=0\n" + request(good, "db2", 1) +
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(good + ".log"), "send action=0 name=/grp/db1 last=0\nsend action=0 name=/grp/db2 last=1\n");
}

// A database whose send fails is reported by its name and counted, the other databases
// are still sent, and the backup ends with the first failure's code.
TEST_F(Vrn, ADatabaseWhoseSendFailsIsReportedAndFailsTheBackup) {
  struct Row {
    const char* control;
    std::vector<std::string> failed;  // the names reported, in order
    int code;
  };
  const Row rows[] = {
      {"send 55 /grp/db1\n", {"db1"}, 55},
      {"send 56 /grp/db2\n", {"db2"}, 56},
      {"send 57\n", {"db1", "db2"}, 57},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string control = tmp_->file("fails" + std::to_string(++n) + ".control");
    std::ofstream(control) << row.control;
    auto request = [&](const std::string& ll, int finished) {
      return "send diBeginTxn\nsend diBackup backupType=34 hl=/grp ll=/" + ll + " vrnCfgPath=" + control +
             " finished=" + std::to_string(finished) + "\n";
    };
    const std::string code = std::to_string(row.code);
    std::string steps = SignOn() + "send diBeginBackup\nrecv diBeginBackupResp\n" + request("db1", 0) +
                        "recv-until diEndTxn vote=1 reason=0\n" + request("db2", 1);
    for (const std::string& ll : row.failed)
      steps += "recv-until diBackupResp hl=/grp ll=/" + ll + " type=0 resultCode=" + code + "\n";
    steps += "recv-until diEndTxn vote=1 reason=" + code + "\nsend diPing\nrecv diPing\n"
             "send diShutdownAgent\nwait-exit 0\n";
    GuiRun r = inst_->Gui(steps);
    ASSERT_EQ(r.code, 0) << row.control << Explain(r);
    EXPECT_EQ(testReadFile(control + ".log"),
              "send action=0 name=/grp/db1 last=0\nsend action=0 name=/grp/db2 last=1\n");
    EXPECT_NE(r.log.find("objectsFailed=" + std::to_string(row.failed.size()) + " "), std::string::npos)
        << row.control << r.log;
  }
}

// A mail-server database restore: each request adds its database, the last request's
// settings go with them all (kind 27 with action 1), and the plug-in receives every
// database in its order, the last one marked.  A destination of action 7 or 10 gets "/"
// and "==" (whole paths kept) or "="; the replace flag is 0 only for the GUI's "keep".
TEST_F(Vrn, ADatabaseRestoreReceivesEveryDatabaseWithTheLastRequest) {
  const std::string control = tmp_->file("restore.control");
  std::ofstream(control) << "";
  auto request = [&](int type, const std::string& hl, const std::string& ll, const std::string& more, int finished) {
    return "send diRestore restoreType=" + std::to_string(type) + (hl.empty() ? "" : " hl=" + hl) + " ll=" + ll +
           " vrnCfgPath=" +
           control + " " + more + " finished=" + std::to_string(finished) + "\n";
  };
  GuiRun r = inst_->Gui(
      SignOn() + "send diBeginRestore\nrecv diBeginRestoreResp\nsend diBeginTxn\n" +
      request(26, "/grp", "db1",
              "actionType=7 destination=/alt preservePath=2 replaceFile=2 bActivatedb=0 altOrxDbName=ODB "
              "altOrxdbLogPath=/logs bInplace=1 bIsolateGroup=1",
              0) +
      "expect-nothing\n" + request(27, "", "db2", "actionType=7 bActivatedb=1 bApplyLogs=1 bLockGroup=1", 1) +
      "recv-until diEndTxn vote=1 reason=0\n"
      "send diBeginTxn\n" +
      request(26, "/grp", "db3", "actionType=10 destination=/alt2 preservePath=1 replaceFile=3", 1) +
      "recv-until diEndTxn vote=1 reason=0\n"
      "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(control + ".log"),
            "recv action=1 db=/grp/db1 to=/alt/== values=1,1,1 subdir=0 entry=1,0,1 texts=ODB,(null),/logs,(null) "
            "last=0\n"
            "recv action=1 db=db2 to=(null) values=1,1,1 subdir=0 entry=0,1,0 texts=(null),(null),(null),(null) "
            "last=1\n"
            "recv action=10 db=/grp/db3 to=/alt2/= values=0,0,0 subdir=0 entry=0,0,0 "
            "texts=(null),(null),(null),(null) last=1\n");
}

TEST_F(Vrn, TheNodeQueryAnswersForTheOneConfiguration) {
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diQueryVrnNodes\n"
                        "recv diQueryVrnNodesResp nodeName=\"\" serverName=\"\" vrnCfgPath=\"\"\n"
                        "recv diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
}

// Each configured mail-server node is asked in turn; one whose query cannot begin is
// skipped, and the others' answers carry their configuration.
TEST_F(Vrn, TheNodeQueryAsksEveryConfiguredNode) {
  const std::string one = tmp_->file("node1.control"), bad = tmp_->file("node2.control"),
                    three = tmp_->file("node3.control");
  std::ofstream(one) << "answer 0 node=MAILNODE1 sessserver=SRV1\n";
  std::ofstream(bad) << "begin 5\n";
  std::ofstream(three) << "answer 0 node2=MAILNODE3 sessserver=SRV3\n";
  inst_->AgentOptions(srv_->port(), "   VRNNODE " + one + "\n   VRNNODE " + bad + "\n   VRNNODE " + three + "\n");
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diQueryVrnNodes\n"
                        "recv diQueryVrnNodesResp nodeName=MAILNODE1 serverName=SRV1 vrnCfgPath=" + one + "\n"
                        "recv diQueryVrnNodesResp nodeName=MAILNODE3 serverName=SRV3 vrnCfgPath=" + three + "\n"
                        "recv diEndTxn vote=1 reason=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  inst_->AgentOptions(srv_->port());
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(testReadFile(bad + ".log").find("begin"), std::string::npos) << "the second node was asked";
}

}  // namespace
}  // namespace agenttest
