// Whole backup sets restored through the agent (kind 9): a set the stand-in wrote as
// three file volumes, read by the in-process server with each later volume named by the
// GUI at the volume question, and the same set read by the server; both bring back what
// zorc's restore of the set brings back.  A local set whose file is missing restores
// nothing and fails the request.  A kind-2 request restores one path of a set; with the
// server gone a restore of a local set still begins and runs through the in-process server.
#include <sys/stat.h>

#include <filesystem>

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
  // The volume questions answered with the set's three files in turn.
  static std::string Volumes() {
    std::string answers;
    for (const char* v : {"P.001", "P.002", "P.003"})
      answers += "on diGetVolumeInfo reply diGetVolumeInfoResp version=1 volumeType=0 volumeName=" + vols_ + v +
                 " resp=140\n";
    return answers;
  }
  static inline std::string tree_, vols_;
};

TEST_F(BackupSetRestore, LocalAndServerSetsGiveWhatZorcGives) {
  const std::string local = tmp_->file("local"), server = tmp_->file("server"), ref = tmp_->file("ref");
  // Each volume question is answered with the next volume's file.
  GuiRun r = inst_->Gui(SignOn() + Volumes() + Restore(vols_ + "P.001", 1, local) +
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
                        "recv-until diEndTxn vote=2\nkeep reason code\nprint reason ${code}\n" +
                        // A set without a name is read from the volume the GUI names.
                        "on diGetVolumeInfo reply diGetVolumeInfoResp version=1 volumeName=" + tmp_->file("noset") +
                        " resp=140\nsend diBeginTxn\nsend diRestore restoreType=9 bsIsLocal=1 destination=" + dst +
                        "/ finished=1\nrecv-until diEndTxn vote=2\n" + End());
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(r.log.find("reason 0"), std::string::npos) << "a missing set is no success\n" << r.log;
  EXPECT_NE(0, system(("test -e '" + dst + "'").c_str())) << "nothing restored";
}

// Kind 2 with a backup set's object type restores the path it names from the set, local
// or on the server, as zorc's restore of that path of the set does.
TEST_F(BackupSetRestore, AnObjectOfASetIsRestoredByItsPath) {
  const std::string local = tmp_->file("one-local"), server = tmp_->file("one-server"), ref = tmp_->file("one-ref");
  const std::string fs = testMountOf(tree_);
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  auto one = [&](const std::string& set, int local, const std::string& dst) {
    return "send diBeginTxn\nsend diRestore restoreType=2 zorObjectType=8 bsIsLocal=" + std::to_string(local) +
           " objectSetName=" + set + " fsName=" + fs + " hl=" + rel + "/d ll=/a destination=" + dst +
           "/ replaceFile=2 finished=1\n";
  };
  GuiRun r = inst_->Gui(SignOn() + Volumes() + one(vols_ + "P.001", 1, local) +
                        "recv-until diEndTxn vote=1 reason=0\n" + one("SETF", 0, server) +
                        "recv-until diEndTxn vote=1 reason=0\n" + End());
  ASSERT_EQ(r.code, 0) << Explain(r);
  Result z = inst_->Run({"restore", "backupset", "SETF", tree_ + "/d/a", ref + "/", "-location=server"});
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  EXPECT_EQ(testReadFile(ref + "/a"), "alpha\n") << z.out;
  for (const std::string& got : {local, server}) {
    std::string diff;
    EXPECT_EQ(zorctest::RoundtreeShell("diff -r --no-dereference '" + got + "' '" + ref + "'", &diff), 0)
        << got << "\n" << diff << r.log;
  }
  // A pattern with its subdirectories: the tree below the path, as zorc restores it.
  const std::string tree = tmp_->file("sub-server"), treeRef = tmp_->file("sub-ref");
  GuiRun t = inst_->Gui(SignOn() + "send diBeginTxn\nsend diRestore restoreType=2 zorObjectType=8 bsIsLocal=0 "
                        "objectSetName=SETF fsName=" + fs + " hl=" + rel + " ll=/* wildcarded=1 fullyWildcarded=1 procSubDirs=1 destination=" + tree +
                        "/ replaceFile=2 finished=1\nrecv-until diEndTxn vote=1 reason=0\n" + End());
  ASSERT_EQ(t.code, 0) << Explain(t);
  Result zt =
      inst_->Run({"restore", "backupset", "SETF", tree_ + "/*", treeRef + "/", "-subdir=yes", "-location=server"});
  ASSERT_EQ(zt.code, 0) << zt.out << zt.err;
  const std::string base = std::filesystem::path(tree_).filename().string();
  EXPECT_EQ(testReadFile(tree + "/" + base + "/d/a"), "alpha\n") << t.log;
  std::string diff;
  EXPECT_EQ(zorctest::RoundtreeShell("diff -r --no-dereference '" + tree + "' '" + treeRef + "'", &diff), 0)
      << diff << t.log;
}

// With the server gone (it exits at the commit of a backup after the sign-on), the
// restore still begins through the in-process server and a local set comes back.
TEST_F(BackupSetRestore, ALocalSetRestoresWhenTheServerIsGone) {
  Server dying(tmp_->file("dying"), "fault exit_before_commit 1\n");
  ASSERT_GT(dying.port(), 0) << dying.log();
  AgentInstall alone(tmp_->file("alone"));
  alone.AgentOptions(dying.port());
  const std::string src = tmp_->file("alone-src"), dst = tmp_->file("alone-back");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  GuiRun r = alone.Gui(SignOn() +
                       "send diBeginTxn\n"
                       "send diBackup backupType=2 " + GuiNamesOf(src) + " ll=/f finished=1\n"
                       "recv-until diEndTxn\n"
                       "send diBeginRestore\n"
                       "recv diBeginRestoreResp verbVersion=1\n" +
                       Volumes() + Restore(vols_ + "P.001", 1, dst) + "recv-until diEndTxn vote=1 reason=0\n" + End());
  ASSERT_EQ(r.code, 0) << Explain(r) << dying.log();
  const std::string fs = testMountOf(tree_);
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  EXPECT_EQ(testReadFile(dst + rel + "/d/a"), "alpha\n") << r.log;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// A backup set's restore without the set's name is not refused: a local set's volumes
// are asked of the GUI, and its answers restore the set as a named one would be.
TEST_F(BackupSetRestore, ALocalSetWithoutItsNameIsReadFromTheVolumesTheGuiNames) {
  const std::string local = tmp_->file("unnamed");
  GuiRun r = inst_->Gui(SignOn() + Volumes() + Restore("", 1, local) + "recv-until diEndTxn vote=1 reason=0\n" +
                        End());
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(r.log.find("< diGetVolumeInfo "), std::string::npos) << r.log;
  const std::string fs = testMountOf(tree_);
  const std::string rel = fs == "/" ? tree_ : tree_.substr(fs.size());
  EXPECT_EQ(testReadFile(local + rel + "/d/a"), "alpha\n") << r.log;
}

}  // namespace
}  // namespace agenttest
