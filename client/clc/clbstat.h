// The console face of the backup and restore engines: each tasklet message the task
// status hands over becomes catalogue messages on standard output; a spinner stays
// alive while nothing else is printed; the questions some messages carry are asked and
// their answers handed back in the message and as the result; and the keyboard is
// watched so that the user can stop the operation by typing Q twice.
//
// Fields of the engine's messages as this output reads them:
//   sent      retryCount the tasklet's number in 11123, itemKind the object kind, objType
//             the object's type bits, isSpecial the kind flag, cbCode 69 sent / 96
//             assigned, value the object's return code;
//   status    statusKind the status code, resultCode the operation's code, statusParm
//             the reason value, extraCount the count, statusValue and value the two
//             numbers of the detail, sysObjName the display name, extraText the text;
//   wait      volume the volume label, text2 the device text, waitType and waitReason
//             whether skipping all and going on without the volume are offered;
//   file      word the file type bits, action the reply state the task status set
//             (1 ask, 2 or 4 replace, anything else skip), value64 a second name's length
//             marker (unused), reply the answer;
//   restored  value1 the byte count, int1 the component type, int2 the object kind, byte
//             2 when the size is not shown, word 1 when the source name is known;
//   key       keyRing the object's 65-byte key buffer, name1 to name3 its description.
#pragma once

#include <cstdint>

#include "common/ba/status/ZccStatusOutput.h"

struct dsTimer;

// The message number of a component type's text: 1 13019, 2 13020, 3 13021, else 13022.
uint16_t cgMsgGetCompMsgId(int componentType);

class ZclBStatusOutput : public ZccBStatusOutput {
 public:
  ZclBStatusOutput();
  ~ZclBStatusOutput() override;
  ZclBStatusOutput(const ZclBStatusOutput&) = delete;
  ZclBStatusOutput& operator=(const ZclBStatusOutput&) = delete;

  // The base dispatch, then the progress timer restarted; 101 once the user stopped.
  int ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  // The 500-step counters and the spinner; 101 once the user stopped, else 140.
  int ccPeriodicUpdate(ZccStatusBlock* block) override;
  virtual void ccShowProgressBytes(int on) { showBytes = on; }
  // Polls the keyboard (at most once per abort-check interval); the user-cancelled flag.
  int CheckForUserAbort();

  int ccMsgSent(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgStatus(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgStart(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWait(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgKey(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgEncNotAuthorized(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgReopen(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFsRenamePrompt(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFinished(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestoring(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgEncWrongKey(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgEncSkipChecksum(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestored(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgObjFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgMissingComponent(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFileExists(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDiskFull(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgTooManyLinks(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgAccessDenied(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWakeup(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDataUnavailable(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDataSkipped(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFileReadonly(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDirRest(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgSizeExceeded(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWaitMsg(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgWaitForFiles(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartNotPossible(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgQueryBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartRsmComplete(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartRsmFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRestartRsmPrompt(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgArchiveDelete(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupDelete(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgArchiveDeleteConfirm(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupDeleteConfirm(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDestLarger(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgKRNFRestWarning(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRebootWarning(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgFilesProcessed(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgNullSymlink(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgBackupExpire(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgDeleteGroup(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRemoteOperation(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgRetentionEvent(ZccStatusBlock* block, ZccTaskletMsg* msg) override;
  int ccMsgYesNoPrompt(ZccStatusBlock* block, ZccTaskletMsg* msg) override;

  int32_t stdoutRedirected;
  int32_t screenRows = 0, screenCols = 0;
  uint16_t spinnerWidth;
  dsTimer* progressTimer = nullptr;
  dsTimer* abortTimer = nullptr;
  uint16_t spinnerIndex = 0;
  uint32_t lastProcessed = 0, lastCacheAdded = 0, lastCacheExamined = 0;
  int32_t showBytes = 1;

 private:
  // The line ends when the column reached passes the screen width less limit.
  void wrap(unsigned printed, int limit);
  int deletion(ZccTaskletMsg* msg, unsigned prefix, unsigned suffix, bool noSizeWhenAllOnes);
  int retryOrSkip(ZccTaskletMsg* msg, unsigned question, bool restoreLabel, int unasked);
  int confirm(ZccTaskletMsg* msg);
};
