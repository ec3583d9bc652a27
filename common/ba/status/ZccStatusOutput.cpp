#include "common/ba/status/ZccStatusOutput.h"

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/txnblock.h"
#include "common/ut/trace.h"

ZccStatusOutput::~ZccStatusOutput() = default;

int ZccStatusOutput::ccStatusOutput(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }

int ZccStatusOutput::ccPeriodicUpdate(ZccStatusBlock*) { return RC_CONTINUE; }

void ZccStatusOutput::ccActionComplete(ZccStatusBlock*) {}

int ZccBStatusOutput::ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return -1;
  if (block) block->lastMsgId = static_cast<uint8_t>(msg->msgId);
  int rc;
  switch (msg->msgId) {
    case 1: case 10:
      rc = ccMsgStart(block, msg);
      break;
    case 2:
      rc = ccMsgSent(block, msg);
      break;
    case 3: case 48:
      rc = ccMsgStatus(block, msg);
      break;
    case 4:
      rc = ccMsgCommitted(block, msg);
      break;
    case 5: case 15:
      rc = ccMsgFailed(block, msg);
      break;
    case 6: case 21:
      rc = ccMsgWait(block, msg);
      break;
    case 7: case 33:
      rc = ccMsgReopen(block, msg);
      break;
    case 8: case 29:
      rc = ccMsgKey(block, msg);
      break;
    case 9:
      rc = ccMsgFsRenamePrompt(block, msg);
      break;
    case 11:
      rc = ccMsgFinished(block, msg);
      break;
    case 12:
      rc = ccMsgRestoring(block, msg);
      break;
    case 13:
      rc = ccMsgEncWrongKey(block, msg);
      break;
    case 14:
      rc = ccMsgRestored(block, msg);
      break;
    case 16:
      rc = ccMsgObjFailed(block, msg);
      break;
    case 17:
      rc = ccMsgMissingComponent(block, msg);
      break;
    case 18:
      rc = ccMsgFileExists(block, msg);
      break;
    case 19:
      rc = ccMsgDiskFull(block, msg);
      break;
    case 20:
      rc = ccMsgAccessDenied(block, msg);
      break;
    case 22:
      rc = ccMsgWakeup(block, msg);
      break;
    case 23:
      rc = ccMsgDataUnavailable(block, msg);
      break;
    case 24:
      rc = ccMsgDataSkipped(block, msg);
      break;
    case 25:
      rc = ccMsgFileReadonly(block, msg);
      break;
    case 26:
      rc = ccMsgDirRest(block, msg);
      break;
    case 27:
      rc = ccMsgSizeExceeded(block, msg);
      break;
    case 28:
      rc = ccMsgWaitMsg(block, msg);
      break;
    case 30:
      rc = ccMsgWaitForFiles(block, msg);
      break;
    case 31:
      rc = ccMsgRestartNotPossible(block, msg);
      break;
    case 32:
      rc = ccMsgBackupSetGetVolume(block, msg);
      break;
    case 34:
      rc = ccMsgRestartRsmComplete(block, msg);
      break;
    case 35:
      rc = ccMsgRestartRsmFailed(block, msg);
      break;
    case 36:
      rc = ccMsgRestartRsmPrompt(block, msg);
      break;
    case 37:
      rc = ccMsgArchiveDelete(block, msg);
      break;
    case 38:
      rc = ccMsgDestLarger(block, msg);
      break;
    case 39:
      rc = ccMsgKRNFRestWarning(block, msg);
      break;
    case 40:
      rc = ccMsgRebootWarning(block, msg);
      break;
    case 41:
      rc = ccMsgFilesProcessed(block, msg);
      break;
    case 42:
      rc = ccMsgNullSymlink(block, msg);
      break;
    case 43:
      rc = ccMsgBackupExpire(block, msg);
      break;
    case 44:
      rc = ccMsgRemoteOperation(block, msg);
      break;
    case 45:
      rc = ccMsgArchiveDeleteConfirm(block, msg);
      break;
    case 46:
      rc = ccMsgEncNotAuthorized(block, msg);
      break;
    case 47:
      rc = ccMsgEncSkipChecksum(block, msg);
      break;
    case 50:
      rc = ccMsgDeleteGroup(block, msg);
      break;
    case 51:
      rc = ccMsgRetentionEvent(block, msg);
      break;
    case 52:
      rc = ccMsgBackupDeleteConfirm(block, msg);
      break;
    case 53:
      rc = ccMsgBackupDelete(block, msg);
      break;
    case 56:
      rc = ccMsgYesNoPrompt(block, msg);
      break;
    case 57:
      rc = ccMsgQueryBackupSetGetVolume(block, msg);
      break;
    case 58:
      rc = ccMsgTooManyLinks(block, msg);
      break;
    default:
      return -1;
  }
  if (rc == RC_USER_ABORT) userCanceled = 1;
  return rc;
}

int ZccBStatusOutput::ccMsgSent(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgSent\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgStatus(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgStatus\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgStart(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgStart\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgCommitted(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgCommitted\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgFailed(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgFailed\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgWait(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgWait\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgKey(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgKey\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgEncNotAuthorized(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgEncNotAuthorized\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgReopen(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgReopen\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgFsRenamePrompt(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgFsRenamePrompt\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgFinished(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgFinished\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRestoring(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRestoring\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgEncWrongKey(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgEncWrongKey\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgEncSkipChecksum(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgEncSkipChecksum\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRestored(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRestored\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgObjFailed(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgObjFailed\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgMissingComponent(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgMissingComponent\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgFileExists(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgFileExists\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgDiskFull(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgDiskFull\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgTooManyLinks(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgTooManyLinks\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgAccessDenied(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgAccessDenied\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgWakeup(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgWakeup\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgDataUnavailable(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgDataUnavailable\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgDataSkipped(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgDataSkipped\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgFileReadonly(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgFileReadonly\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgDirRest(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgDirRest\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgSizeExceeded(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgSizeExceeded\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgWaitMsg(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgWaitMsg\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgWaitForFiles(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgWaitForFiles\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRestartNotPossible(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRestartNotPossible\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgQueryBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgQueryBackupSetGetVolume\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgBackupSetGetVolume\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRestartRsmComplete(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRestartRsmComplete\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRestartRsmFailed(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRestartRsmFailed\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRestartRsmPrompt(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRestartRsmPrompt\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgArchiveDelete(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgArchiveDelete\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgBackupDelete(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgBackupDelete\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgArchiveDeleteConfirm(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgArchiveDeleteConfirm\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgBackupDeleteConfirm(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgBackupDeleteConfirm\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgDestLarger(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgDestLarger\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgKRNFRestWarning(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgKRNFRestWarning\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRebootWarning(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRebootWarning\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgFilesProcessed(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgFilesProcessed\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgNullSymlink(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgNullSymlink\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgBackupExpire(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgBackupExpire\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgDeleteGroup(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgDeleteGroup\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRemoteOperation(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRemoteOperation\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgRetentionEvent(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgRetentionEvent\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgYesNoPrompt(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgYesNoPrompt\n");
  return RC_CONTINUE;
}
