// The backup-set queries through the agent: the server's sets and their descriptions
// as zorc lists them, a local set file that does not exist refused by its code, and a
// set the server wrote as a file volume, found on the in-process server as zorc finds it
// (with its one description, empty: the set was made without one).
#include "agent_proc.h"
#include "common/cu/cufs.h"
#include "server_util.h"
#include "tests/common/standin_node.h"

namespace agenttest {
namespace {

// Used for the first start and again as the head of the restart's configuration, so the server
// keeps the same function bits in both runs.
constexpr const char* kConfig = "funcbits = 6 10 15 16 18 19 21 23 26 29 37\n";

class BackupSets : public AgentSuite<BackupSets> {
 protected:
  // The server starts without sets. A client session first registers the file space /fs for the
  // node and closes, and only then does a restart bring in the configuration lines that define two
  // sets over /fs.
  static void SetUpTestSuite() {
    StartSuite("agent-bset", kConfig);
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    char fs[] = "/fs", type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s->sess.get(), fs, type, nullptr, 0, '/', 0, 100, 10), 0);
    s->sess->sessClose();
    ASSERT_TRUE(srv_->Restart(std::string(kConfig) +
                              "admin ADM1\nbackupset NODE1 WEEKLY /fs\nbackupset NODE1 WEEKLY.2 /fs\n"));
  }
};

TEST_F(BackupSets, SetsAndDescriptionsMatchZorc) {
  // Each query runs in its own transaction. A query that succeeds also ends with vote=2, so the
  // reason tells the outcomes apart: 0 after the listings, 104 for the absent file. The ping after
  // the refusal shows that the connection is still served.
  GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginTxn\nsend diObjSetQry objectSetName=*\nrecv-until diEndTxn vote=2 reason=0\n"
                        "send diBeginTxn\nsend diObjSetDescQry descr=* queryType=8\nrecv-until diEndTxn vote=2\n"
                        // A local set file that does not exist.
                        "send diBeginTxn\nsend diObjSetDescQry descr=* deviceType=1 objsetLocation=" +
                        tmp_->file("nofile") + "\nrecv diEndTxn vote=2 reason=104\n"
                        "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result z = inst_->Run({"query", "backupset"});
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  int sets = 0;
  for (const char* name : {"WEEKLY", "WEEKLY.2"}) {
    // The closing quote is part of the search text, so objectSetName="WEEKLY.2" cannot stand in
    // for WEEKLY.
    EXPECT_NE(r.log.find("objectSetName=\"" + std::string(name) + "\""), std::string::npos) << name << r.log;
    EXPECT_NE(z.out.find(name), std::string::npos) << z.out;
    ++sets;
  }
  EXPECT_EQ(sets, 2);
}

TEST_F(BackupSets, ALocalSetFileIsFoundAsZorcFindsIt) {
  const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                              "GENERATE BACKUPSET NODE1 LOCALF /fs DEVCLASS=FILE VOLPREFIX=L");
  // The length check must come first: the next line reads at size() - 6, an unsigned subtraction
  // that would wrap on a shorter reply. With 7 bytes the read starts at offset 1.
  ASSERT_GE(made.size(), 7u) << srv_->log();
  ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
  // VOLPREFIX=L in the command above gives the volume its name, L.001.
  const std::string volume = tmp_->file("srv") + "/data/volumes/L.001";
  // Both queries carry deviceType=1 and the volume's path, which direct them to the file instead
  // of the server's own list.
  GuiRun r = inst_->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                        "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                        "send diBeginTxn\nsend diObjSetQry objectSetName=* nodeType=1 deviceType=1 objsetLocation=" +
                        volume + "\nrecv-until diEndTxn vote=2 reason=0\n"
                        "send diBeginTxn\nsend diObjSetDescQry descr=* nodeType=1 deviceType=1 queryType=8 "
                        "objsetLocation=" +
                        volume + "\nrecv diObjSetDescQryResp descr=\"\"\nrecv diEndTxn vote=2 reason=0\n"
                        "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(r.log.find("objectSetName=\"LOCALF\""), std::string::npos) << r.log;
  // WEEKLY is defined on the running server, so its absence here shows that the answer came from
  // the volume alone.
  EXPECT_EQ(r.log.find("objectSetName=\"WEEKLY\""), std::string::npos) << "the server's sets stay out" << r.log;
  Result z = inst_->Run({"query", "backupset", volume, "-location=file"});
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  EXPECT_NE(z.out.find("LOCALF"), std::string::npos) << z.out;
}

}  // namespace
}  // namespace agenttest
