// Whole backup sets restored through the agent (kind 9): a set the stand-in wrote as
// three file volumes, read by the in-process server with each later volume named by the
// GUI at the volume question, and the same set read by the server; both bring back what
// zorc's restore of the set brings back.  A local set whose file is missing restores
// nothing and fails the request.
#include <sys/stat.h>

#include "agent_proc.h"
#include "roundtree.h"
#include "tests/peers/server/server_util.h"

namespace agenttest {
namespace {

constexpr const char* kSetServerConfig = "funcbits = 6 10 15 16 18 19 21 23 26 29 37\nadmin ADM1\n";

class BackupSetRestore : public AgentSuite<BackupSetRestore> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-bsetrest", kSetServerConfig);
    tree_ = tmp_->file("tree");
    ASSERT_EQ(0, system(("mkdir -p '" + tree_ + "/d' && echo alpha >'" + tree_ + "/d/a' && head -c 70000 " +
                         "/dev/urandom >'" + tree_ + "/d/b'").c_str()));
    Result b = inst_->Run({"incremental", tree_ + "/", "-subdir=yes"});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
    const Bytes made = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                                "GENERATE BACKUPSET NODE1 SETF " + testMountOf(tree_) +
                                    " DEVCLASS=FILE VOLPREFIX=P VOLSIZE=30000");
    ASSERT_GE(made.size(), 7u) << srv_->log();
    ASSERT_EQ(Be16(made, made.size() - 6), 0) << std::string(made.begin(), made.end()) << srv_->log();
    vols_ = tmp_->file("srv") + "/data/volumes/";
    struct stat third {};
    ASSERT_EQ(stat((vols_ + "P.003").c_str(), &third), 0) << "three volumes";
  }
  static std::string SignOn() {
    return "launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
           "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n";
  }
  static std::string End() { return "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n"; }
  static std::string Restore(const std::string& set, int local, const std::string& dst) {
    return "send diBeginTxn\nsend diRestore restoreType=9 bsIsLocal=" + std::to_string(local) +
           " objectSetName=" + set + " destination=" + dst + "/ replaceFile=2 finished=1\n";
  }
  static inline std::string tree_, vols_;
};

TEST_F(BackupSetRestore, LocalAndServerSetsGiveWhatZorcGives) {
  const std::string local = tmp_->file("local"), server = tmp_->file("server"), ref = tmp_->file("ref");
  // Each volume question is answered with the next volume's file.
  std::string answers;
  for (const char* v : {"P.001", "P.002", "P.003"})
    answers += "on diGetVolumeInfo reply diGetVolumeInfoResp version=1 volumeType=0 volumeName=" + vols_ + v +
               " resp=140\n";
  GuiRun r = inst_->Gui(SignOn() + answers + Restore(vols_ + "P.001", 1, local) +
                        "recv-until diEndTxn vote=1 reason=0\n" + Restore("SETF", 0, server) +
                        "recv-until diEndTxn vote=1 reason=0\n" + End());
  ASSERT_EQ(r.code, 0) << Explain(r);
  // The set's three volumes, each asked for once.
  size_t asked = 0;
  for (size_t at = 0; (at = r.log.find("< diGetVolumeInfo ", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 3u) << r.log;
  Result z = inst_->Run({"restore", "backupset", "SETF", "*", ref + "/", "-location=server"});
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  const std::string fs = testMountOf(tree_);
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  EXPECT_EQ(testReadFile(local + rel + "/d/a"), "alpha\n") << r.log;
  for (const std::string& got : {local, server}) {
    std::string diff;
    EXPECT_EQ(zorctest::RoundtreeShell("diff -r --no-dereference '" + got + "' '" + ref + "'", &diff), 0)
        << got << "\n" << diff << r.log;
  }
}

TEST_F(BackupSetRestore, AMissingLocalSetRestoresNothing) {
  const std::string dst = tmp_->file("none");
  GuiRun r = inst_->Gui(SignOn() + "on diGetVolumeInfo reply diGetVolumeInfoResp version=1 volumeName=" +
                        tmp_->file("noset") + " resp=140\n" + Restore(tmp_->file("noset"), 1, dst) +
                        "recv-until diEndTxn\nkeep reason code\nprint reason ${code}\n" +
                        // A set without a name is refused before anything is queued.
                        "send diBeginTxn\nsend diRestore restoreType=9 bsIsLocal=1 destination=" + dst +
                        "/ finished=1\nrecv diEndTxn vote=2 reason=1084\n" + End());
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("reason 0"), std::string::npos) << "a missing set is no success\n" << r.log;
  EXPECT_NE(0, system(("test -e '" + dst + "'").c_str())) << "nothing restored";
}

}  // namespace
}  // namespace agenttest
