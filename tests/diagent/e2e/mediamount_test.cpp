// Mount waits of a restore through the agent.  With media_mounts the stand-in refuses the
// first retrieves of a session that does not wait for mounts (reason 9), and each refusal
// reaches the GUI as a media-mount question: "wait" asks again waiting for the mount and
// every object comes back; "skip" skips the object asked about and reports it by name.
// With mount_verbs the server asks within the retrieve (a MediaMount verb) and the GUI's
// answer goes back to it.
#include <sys/stat.h>

#include <filesystem>

#include "agent_proc.h"

namespace agenttest {
namespace {

// A restore of src's files into dst through the GUI, every media-mount question answered
// with answer; the run prints "restore ended" and the end's code.
GuiRun RestoreThrough(AgentInstall* inst, const std::string& dst, unsigned answer, const std::string& src) {
  return inst->Gui("launch\nconnect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                   "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                   "send diBeginRestore\nrecv diBeginRestoreResp verbVersion=1\n"
                   "on diMediaMount reply diResponse resp=" + std::to_string(answer) + "\n" + KeepFsId(src) +
                   "send diBeginTxn\nsend diRestore restoreType=24 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 fsID=${fsid} destination=" + dst +
                   "/ replaceFile=2 objState=1 tapePrompt=1 finished=1\n"
                   "recv-until diEndTxn vote=1\nkeep reason code\nprint restore ended ${code}\n"
                   "send diPing\nrecv diPing\nsend diShutdownAgent\nwait-exit 0\n");
}

class MediaMount : public AgentSuite<MediaMount> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-mount", "media_mounts = 2\n");
    src_ = tmp_->file("flat");
    ASSERT_EQ(0, system(("mkdir -p '" + src_ + "' && echo one >'" + src_ + "/f1' && echo two >'" + src_ +
                         "/f2' && echo three >'" + src_ + "/f3'").c_str()));
    Result b = inst_->Run({"selective", src_ + "/*"});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
  }
  static GuiRun Restore(const std::string& dst, unsigned answer) { return RestoreThrough(inst_, dst, answer, src_); }
  static int Restored(const std::string& dst) {
    int n = 0;
    for (const char* f : {"/f1", "/f2", "/f3"}) {
      struct stat st {};
      if (stat((dst + "/flat" + f).c_str(), &st) == 0) ++n;
    }
    return n;
  }
  static inline std::string src_;
};

size_t Lines(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST_F(MediaMount, AWaitIsAskedAndTheObjectsComeBack) {
  const std::string dst = tmp_->file("waited");
  GuiRun r = Restore(dst, 908);
  ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
  EXPECT_GE(Lines(r.log, "< diMediaMount "), 1u) << r.log;
  EXPECT_EQ(Lines(r.log, "> diResponse "), Lines(r.log, "< diMediaMount ")) << r.log;
  EXPECT_NE(r.log.find("restore ended 0"), std::string::npos) << r.log;
  EXPECT_NE(srv_->log().find("retrieve waits for mounts"), std::string::npos) << srv_->log();
  EXPECT_EQ(Restored(dst), 3) << r.log;
  EXPECT_EQ(testReadFile(dst + "/flat/f3"), "three\n");
}

// A skipped object is logged by its name and counted, not sent to the GUI as a failure;
// the others come back, and the restore commits with the reboot notice (0): the final
// statistics count the skipped object.
TEST_F(MediaMount, ASkippedObjectIsReportedByName) {
  const std::string dst = tmp_->file("skipped");
  const std::string errorLog = inst_->dir() + "/zorerror.log";
  std::filesystem::remove(errorLog);
  GuiRun r = Restore(dst, 910);
  ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
  EXPECT_EQ(Lines(r.log, "< diMediaMount "), 1u) << r.log;
  EXPECT_EQ(Lines(r.log, "resultCode=159 "), 0u) << r.log;
  EXPECT_NE(r.log.find("restore ended 0"), std::string::npos) << r.log;
  const std::string errors = testReadFile(errorLog);
  EXPECT_NE(errors.find(dst), std::string::npos) << errors << r.agentOut << r.agentErr;
}

// The server asks for the mount itself (a MediaMount verb within the retrieve): the GUI
// is asked at once, and its answer goes back to the server, for wait and skip alike.
class MountVerb : public AgentSuite<MountVerb> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-mountverb", "mount_verbs = 100\n");
    src_ = tmp_->file("flat");
    ASSERT_EQ(0, system(("mkdir -p '" + src_ + "' && echo one >'" + src_ + "/f1'").c_str()));
    Result b = inst_->Run({"selective", src_ + "/*"});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
  }
  static inline std::string src_;
};

TEST_F(MountVerb, TheGuiAnswersTheServersMountQuestion) {
  struct Row {
    unsigned answer;
    const char* ended;
    const char* sent;
  };
  for (const Row& row : {Row{908, "restore ended 0", "media mount answered 1"},
                         Row{910, "restore ended 0", "media mount answered 3"}}) {
    const std::string dst = tmp_->file("to" + std::to_string(row.answer));
    GuiRun r = RestoreThrough(inst_, dst, row.answer, src_);
    ASSERT_EQ(r.code, 0) << Explain(r) << srv_->log();
    EXPECT_GE(Lines(r.log, "< diMediaMount "), 1u) << r.log;
    EXPECT_NE(r.log.find(row.ended), std::string::npos) << r.log;
    EXPECT_NE(srv_->log().find(row.sent), std::string::npos) << srv_->log();
  }
}

}  // namespace
}  // namespace agenttest
