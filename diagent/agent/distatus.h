// The agent's status output: the engine's progress, per-object results and prompts
// become GUI verbs on the connection's GUI session.  It runs on the thread that runs
// the controller's message loop (the connection's own), and a prompt blocks that
// thread until the GUI answers.
#pragma once

#include "common/ba/status/ZccStatusOutput.h"

class Sess_o;
struct dsTimer;

class ZdiBStatusOutput : public ZccBStatusOutput {
 public:
  ZdiBStatusOutput(Sess_o* server, Sess_o* gui);
  ~ZdiBStatusOutput() override;
  ZdiBStatusOutput(const ZdiBStatusOutput&) = delete;
  ZdiBStatusOutput& operator=(const ZdiBStatusOutput&) = delete;

  int ccMsgSent(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgObjFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestored(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFileExists(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWait(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFsRenamePrompt(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgQueryBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccPeriodicUpdate(ZccStatusBlock* block) override;
  void ccActionComplete(ZccStatusBlock* block) override;

  // Starts the confirm timer with the request's interval.
  void initBStatusOutput(unsigned confirms);
  // The first failure to reach the GUI (0 while every verb went out).
  int guiRc() const { return guiRc_; }
  // Objects reported to the GUI, by kind.
  unsigned sentCount() const { return sent_; }
  unsigned failedCount() const { return failed_; }
  // A restore's source file space id, sent with each restored object.
  void setFsId(unsigned id) { fsId_ = id; }

 private:
  int note(int rc);
  int volumeQuestion(ZccTaskletMsg* msg);
  Sess_o* server_;
  Sess_o* gui_;
  dsTimer* timer_ = nullptr;
  int guiRc_ = 0;
  unsigned sent_ = 0, failed_ = 0;
  unsigned fsId_ = 0;
};

// Message types of the per-object answers.
enum : unsigned short {
  DI_MSG_OBJECT = 0,   // the object was sent or restored
  DI_MSG_ERROR = 66,   // the object failed; resultCode holds why
};
