// The status output: where tasklet messages become visible.  The engine knows the two
// base classes; every program derives its own output from ZccBStatusOutput and
// overrides the reports it shows.  A report answers 140 to go on, 101 when the user
// cancelled, and fills the reply of a prompt.
#pragma once

#include <cstdint>

// Forward declarations are enough for the pointers below; code that reads a block or a message
// needs their own headers as well.
class ZccStatusBlock;
class ZccTaskletMsg;

// Holds display switches that ZccTaskStatus sets through a base pointer. Setting one shows nothing
// by itself; a derived class has to read it when it next writes something. The fields are public,
// and ccMsgLoop writes eraseProgress directly.
class ZccStatusOutput {
 public:
  virtual ~ZccStatusOutput();
  // The base answers 140.
  virtual int ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg);
  // Runs at the start of a HandleMessages round, under the task status lock and after the totals
  // have been recomputed. An override that blocks holds up the adding and deleting of tasklets;
  // RC_USER_ABORT from it raises the abort flag.
  virtual int ccPeriodicUpdate(ZccStatusBlock* block);
  virtual void ccActionComplete(ZccStatusBlock* block);
  // Virtual, so an override replaces the store too: it has to call the base or set showPercent
  // itself if the flag is to stay right.
  virtual void ccShowProgressPercent(int on) { showPercent = on; }
  // ZccBStatusOutput::ccStatusOutput writes userCanceled directly, so an override of this setter
  // does not hear of a cancel that came from a report.
  virtual void ccUserCanceled(int on) { userCanceled = on; }

  // Not virtual: a method of the same name in a derived class is not reached from ZccTaskStatus,
  // which calls through this type.
  void ccSetQuietMode(int on) { quiet = on; }
  int ccGetQuietMode() const { return quiet; }
  void ccSetQueryADRest(int on) { queryADRest = on; }
  int ccGetQueryADRest() const { return queryADRest; }
  void ccEraseProgressInd(int on) { eraseProgress = on; }

  int32_t quiet = 0;
  // Set to 1 by ccMsgLoop before its last round of messages, so the reports of that round already
  // see it.
  int32_t eraseProgress = 0;
  int32_t queryADRest = 0;
  int32_t showPercent = 0;
  int32_t userCanceled = 0;
};

// Picks the report of a message by its identifier; every report of the base traces its
// entry and answers 140.
class ZccBStatusOutput : public ZccStatusOutput {
 public:
  ZccBStatusOutput() { queryADRest = 0; }
  // Stores the message's low id byte in the block, runs the report (identifiers 0, 49,
  // 54, 55 and above 58: -1 without one); a report's 101 sets the user-cancelled flag.
  int ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg) override;

  // Called from ccStatusOutput, an override can count on a non-null message but not on a non-null
  // block. A prompt's answer goes into the message, while the return value says whether to go on.
  // On a cancel, wait and rename prompts need RC_USER_ABORT in the reply as well, since
  // ccProcessMsg remembers the cancel from there and not from the return value.
  virtual int ccMsgSent(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgStatus(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgStart(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgCommitted(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgFailed(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgWait(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgKey(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgEncNotAuthorized(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgReopen(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgFsRenamePrompt(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgFinished(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRestoring(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgEncWrongKey(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgEncSkipChecksum(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRestored(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgObjFailed(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgMissingComponent(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgFileExists(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgDiskFull(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgTooManyLinks(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgAccessDenied(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgWakeup(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgDataUnavailable(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgDataSkipped(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgFileReadonly(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgDirRest(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgSizeExceeded(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgWaitMsg(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgWaitForFiles(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRestartNotPossible(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgQueryBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRestartRsmComplete(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRestartRsmFailed(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRestartRsmPrompt(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgArchiveDelete(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgBackupDelete(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgArchiveDeleteConfirm(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgBackupDeleteConfirm(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgDestLarger(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgKRNFRestWarning(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRebootWarning(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgFilesProcessed(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgNullSymlink(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgBackupExpire(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgDeleteGroup(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRemoteOperation(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgRetentionEvent(ZccStatusBlock* block, ZccTaskletMsg* msg);
  virtual int ccMsgYesNoPrompt(ZccStatusBlock* block, ZccTaskletMsg* msg);
};
