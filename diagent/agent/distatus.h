// The agent's status output: the engine's progress, per-object results and prompts
// become GUI verbs on the connection's GUI session.  It runs on the thread that runs
// the controller's message loop (the connection's own), and a prompt blocks that
// thread until the GUI answers.
#pragma once

#include <cstdint>

#include "common/ba/status/ZccStatusOutput.h"

class Sess_o;
struct dsTimer;

class ZdiBStatusOutput : public ZccBStatusOutput {
 public:
  ZdiBStatusOutput(Sess_o* server, Sess_o* gui);
  ~ZdiBStatusOutput() override;
  ZdiBStatusOutput(const ZdiBStatusOutput&) = delete;
  ZdiBStatusOutput& operator=(const ZdiBStatusOutput&) = delete;

  int ccPeriodicUpdate(ZccStatusBlock* block) override;
  void ccActionComplete(ZccStatusBlock* block) override;
  int ccMsgStatus(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWait(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgKey(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFsRenamePrompt(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgEncWrongKey(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestored(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgObjFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgMissingComponent(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFileExists(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDiskFull(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgAccessDenied(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDataUnavailable(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDataSkipped(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFileReadonly(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgSizeExceeded(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartNotPossible(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgQueryBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartRsmComplete(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartRsmFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartRsmPrompt(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDestLarger(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgKRNFRestWarning(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRebootWarning(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  // Handled as the base does; traced on the way in and out.
  int ccMsgStart(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgReopen(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFinished(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestoring(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgTooManyLinks(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWakeup(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDirRest(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWaitMsg(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWaitForFiles(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgArchiveDelete(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgArchiveDeleteConfirm(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFilesProcessed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgNullSymlink(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupExpire(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  // A remote operation the server started: its begin response to the GUI.
  int ccMsgRemoteOperation(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  // The three restartable-restore reports: a restore response with the message's code.
  virtual int ccMsgRestartRsm(ZccStatusBlock* block, ZccTaskletMsg* msg);

  // Starts the confirm timer with the request's interval.
  void initBStatusOutput(unsigned confirms);
  // The first failure to reach the GUI (0 while every verb went out).
  int guiRc() const { return guiRc_; }
  // Failed objects reported to the GUI.
  unsigned failedCount() const { return failed_; }
  // A restore's source file space id, sent with each restore answer.
  void setFsId(unsigned id) { fsId_ = id; }

 private:
  // Marks the GUI session as waiting for the user while it lives.
  struct Waiting {
    explicit Waiting(Sess_o* g);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    Sess_o* gui;
  };
  int note(int rc);
  // 140 for a verb that went out, else its code (101 for a lost connection).
  int sent(int rc);
  // After a question was sent (sendRc), the GUI's answer: 0, or the failure.
  int answerOf(int sendRc, unsigned short* resp);
  int restoreResp(ZccTaskletMsg* msg, const char* fs, const char* hl, const char* ll, int rc, const char* generic,
                  uint64_t size = 0);
  // A restore object that failed: its message is noted and the GUI told (with generic as
  // the answer's text when given).
  int restoreFailure(ZccStatusBlock* block, ZccTaskletMsg* msg, bool fileAsPath, const char* generic = nullptr);
  int warning(ZccTaskletMsg* msg);
  int destQuestion(ZccTaskletMsg* msg, uint64_t size);
  int volumeQuestion(ZccTaskletMsg* msg);
  Sess_o* server_;
  Sess_o* gui_;
  dsTimer* timer_ = nullptr;
  int guiRc_ = 0;
  unsigned failed_ = 0;
  unsigned fsId_ = 0;
};
