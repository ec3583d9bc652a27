/*
 * Turns tasklet messages into calls of per-message reports that a program can override.
 * ccStatusOutput looks up the 16-bit message identifier in one constant table and calls the report
 * found there as a virtual member, so the override of the most derived class runs. The reports
 * defined here trace their entry and let the run continue, which leaves a program to supply just
 * those it wants to show. RC_USER_ABORT from a report is remembered in userCanceled and also
 * handed back, so the message loop in ZccTaskStatus can raise its abort flag.
 */
#include "common/ba/status/ZccStatusOutput.h"

#include <cstdint>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/txnblock.h"
#include "common/ut/trace.h"

ZccStatusOutput::~ZccStatusOutput() = default;

// Ignoring the message makes a bare ZccStatusOutput a silent sink: no report runs, lastMsgId is
// left alone and a prompt keeps the reply its sender put in.
int ZccStatusOutput::ccStatusOutput(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }

int ZccStatusOutput::ccPeriodicUpdate(ZccStatusBlock*) { return RC_CONTINUE; }

void ZccStatusOutput::ccActionComplete(ZccStatusBlock*) {}

namespace {

using Report = int (ZccBStatusOutput::*)(ZccStatusBlock*, ZccTaskletMsg*);

// Pairs one identifier with one report. Several rows may name the same report, as ZCC_MSG_WAIT and
// ZCC_MSG_WAIT_RS do, but an identifier needs a single row because the search stops at the first
// match.
struct ReportRow {
  uint16_t msgId;
  // The call through this pointer resolves a virtual member in the vtable of the object. A report
  // must therefore stay virtual in ZccBStatusOutput, or its overrides would no longer be reached
  // from the table.
  Report report;
};

// The report of each message identifier; identifiers not listed have none.
constexpr ReportRow kReports[] = {
    {ZCC_MSG_START, &ZccBStatusOutput::ccMsgStart},
    {ZCC_MSG_SENT, &ZccBStatusOutput::ccMsgSent},
    {ZCC_MSG_STATUS, &ZccBStatusOutput::ccMsgStatus},
    {ZCC_MSG_COMMITTED, &ZccBStatusOutput::ccMsgCommitted},
    {ZCC_MSG_FAILED, &ZccBStatusOutput::ccMsgFailed},
    {ZCC_MSG_WAIT, &ZccBStatusOutput::ccMsgWait},
    {ZCC_MSG_REOPEN, &ZccBStatusOutput::ccMsgReopen},
    {ZCC_MSG_KEY, &ZccBStatusOutput::ccMsgKey},
    {ZCC_MSG_FSRENAME, &ZccBStatusOutput::ccMsgFsRenamePrompt},
    {ZCC_MSG_START_RS, &ZccBStatusOutput::ccMsgStart},
    {ZCC_MSG_FINISHED, &ZccBStatusOutput::ccMsgFinished},
    {ZCC_MSG_RESTORING, &ZccBStatusOutput::ccMsgRestoring},
    {ZCC_MSG_ENC_WRONG_KEY, &ZccBStatusOutput::ccMsgEncWrongKey},
    {ZCC_MSG_RESTORED, &ZccBStatusOutput::ccMsgRestored},
    {ZCC_MSG_FAILED_RS, &ZccBStatusOutput::ccMsgFailed},
    {ZCC_MSG_OBJ_FAILED, &ZccBStatusOutput::ccMsgObjFailed},
    {ZCC_MSG_MISSING_COMPONENT, &ZccBStatusOutput::ccMsgMissingComponent},
    {ZCC_MSG_FILE_EXISTS, &ZccBStatusOutput::ccMsgFileExists},
    {ZCC_MSG_DISK_FULL, &ZccBStatusOutput::ccMsgDiskFull},
    {ZCC_MSG_ACCESS_DENIED, &ZccBStatusOutput::ccMsgAccessDenied},
    {ZCC_MSG_WAIT_RS, &ZccBStatusOutput::ccMsgWait},
    {ZCC_MSG_WAKEUP, &ZccBStatusOutput::ccMsgWakeup},
    {ZCC_MSG_DATA_UNAVAILABLE, &ZccBStatusOutput::ccMsgDataUnavailable},
    {ZCC_MSG_DATA_SKIPPED, &ZccBStatusOutput::ccMsgDataSkipped},
    {ZCC_MSG_FILE_READONLY, &ZccBStatusOutput::ccMsgFileReadonly},
    {ZCC_MSG_DIR_REST, &ZccBStatusOutput::ccMsgDirRest},
    {ZCC_MSG_SIZE_EXCEEDED, &ZccBStatusOutput::ccMsgSizeExceeded},
    {ZCC_MSG_WAIT_MSG, &ZccBStatusOutput::ccMsgWaitMsg},
    {ZCC_MSG_KEY_RS, &ZccBStatusOutput::ccMsgKey},
    {ZCC_MSG_WAIT_FOR_FILES, &ZccBStatusOutput::ccMsgWaitForFiles},
    {ZCC_MSG_RESTART_NOT_POSSIBLE, &ZccBStatusOutput::ccMsgRestartNotPossible},
    {ZCC_MSG_BACKUPSET_VOLUME, &ZccBStatusOutput::ccMsgBackupSetGetVolume},
    {ZCC_MSG_REOPEN_RS, &ZccBStatusOutput::ccMsgReopen},
    {ZCC_MSG_RESTART_COMPLETE, &ZccBStatusOutput::ccMsgRestartRsmComplete},
    {ZCC_MSG_RESTART_FAILED, &ZccBStatusOutput::ccMsgRestartRsmFailed},
    {ZCC_MSG_RESTART_PROMPT, &ZccBStatusOutput::ccMsgRestartRsmPrompt},
    {ZCC_MSG_ARCHIVE_DELETE, &ZccBStatusOutput::ccMsgArchiveDelete},
    {ZCC_MSG_DEST_LARGER, &ZccBStatusOutput::ccMsgDestLarger},
    {ZCC_MSG_KRNF_WARNING, &ZccBStatusOutput::ccMsgKRNFRestWarning},
    {ZCC_MSG_REBOOT_WARNING, &ZccBStatusOutput::ccMsgRebootWarning},
    {ZCC_MSG_FILES_PROCESSED, &ZccBStatusOutput::ccMsgFilesProcessed},
    {ZCC_MSG_NULL_SYMLINK, &ZccBStatusOutput::ccMsgNullSymlink},
    {ZCC_MSG_BACKUP_EXPIRE, &ZccBStatusOutput::ccMsgBackupExpire},
    {ZCC_MSG_REMOTE_OPERATION, &ZccBStatusOutput::ccMsgRemoteOperation},
    {ZCC_MSG_ARCHIVE_DELETE_CONFIRM, &ZccBStatusOutput::ccMsgArchiveDeleteConfirm},
    {ZCC_MSG_ENC_NOT_AUTHORIZED, &ZccBStatusOutput::ccMsgEncNotAuthorized},
    {ZCC_MSG_ENC_SKIP_CHECKSUM, &ZccBStatusOutput::ccMsgEncSkipChecksum},
    {ZCC_MSG_LANFREE_STATS, &ZccBStatusOutput::ccMsgStatus},
    {ZCC_MSG_DELETE_GROUP, &ZccBStatusOutput::ccMsgDeleteGroup},
    {ZCC_MSG_RETENTION_EVENT, &ZccBStatusOutput::ccMsgRetentionEvent},
    {ZCC_MSG_BACKUP_DELETE_CONFIRM, &ZccBStatusOutput::ccMsgBackupDeleteConfirm},
    {ZCC_MSG_BACKUP_DELETE, &ZccBStatusOutput::ccMsgBackupDelete},
    {ZCC_MSG_YES_NO, &ZccBStatusOutput::ccMsgYesNoPrompt},
    {ZCC_MSG_BACKUPSET_QUERY, &ZccBStatusOutput::ccMsgQueryBackupSetGetVolume},
    {ZCC_MSG_TOO_MANY_LINKS, &ZccBStatusOutput::ccMsgTooManyLinks},
};

// Linear search, so row order has no effect while identifiers are unique. A new message needs a
// row in kReports as well as a virtual report; without the row ccStatusOutput never calls it.
Report reportOf(uint16_t msgId) {
  for (const ReportRow& r : kReports)
    if (r.msgId == msgId) return r.report;
  // Null stands for an identifier without a report. The caller must test for it, as calling
  // through a null member pointer is undefined.
  return nullptr;
}

}  // namespace

// The block is optional here and is passed on as it came, so an override has to cope with null
// too. The message is checked first, because both the noted identifier and the lookup read it. The
// report's result is returned unchanged.
int ZccBStatusOutput::ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return -1;
  // Noted before the lookup, so an identifier without a report shows up in lastMsgId as well. The
  // cast keeps the low eight bits: 258 is stored as 2, while the lookup below still uses 258.
  if (block) block->lastMsgId = static_cast<uint8_t>(msg->msgId);
  const Report report = reportOf(msg->msgId);
  // Minus one is neither RC_CONTINUE nor RC_USER_ABORT, so HandleMessages raises no abort for it
  // and goes on with the next message.
  if (!report) return -1;
  const int rc = (this->*report)(block, msg);
  // This step only sets the flag; a later report that answers RC_CONTINUE leaves an earlier cancel
  // in place. Clearing it takes a separate step such as ccUserCanceled(0).
  if (rc == RC_USER_ABORT) userCanceled = 1;
  return rc;
}

// The trace text names the base class, so seeing it in a trace means the program did not override
// this report or its override called the base.
int ZccBStatusOutput::ccMsgSent(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgSent\n");
  return RC_CONTINUE;
}

// Also serves ZCC_MSG_LANFREE_STATS. On the way through ccProcessMsg the four counters of such a
// message have already been added to a block that exists, so an override must not add them again.
int ZccBStatusOutput::ccMsgStatus(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgStatus\n");
  return RC_CONTINUE;
}

// Reached for ZCC_MSG_START and ZCC_MSG_START_RS alike; an override that must tell them apart has
// to look at the msgId of the message.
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

// Leaves the reply as the sender set it. Once an override has replied RC_ANS_MEDIA_WAIT_ALL,
// RC_ANS_MEDIA_SKIP_ALL or RC_USER_ABORT, ccProcessMsg gives later wait messages that reply
// without coming here.
int ZccBStatusOutput::ccMsgWait(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgWait\n");
  return RC_CONTINUE;
}

// For ZCC_MSG_KEY_RS ccProcessMsg works on the reply afterwards: 0 becomes RC_CONTINUE, and
// RC_SKIP_KEY becomes RC_SKIP and keeps later messages of that identifier from coming here.
// ZCC_MSG_KEY is passed on with neither step.
int ZccBStatusOutput::ccMsgKey(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgKey\n");
  return RC_CONTINUE;
}

int ZccBStatusOutput::ccMsgEncNotAuthorized(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgEncNotAuthorized\n");
  return RC_CONTINUE;
}

// When this runs through ccProcessMsg, reopenCount already reflects the message.
int ZccBStatusOutput::ccMsgReopen(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgReopen\n");
  return RC_CONTINUE;
}

// RC_ANS_RENAME_YES_ALL, RC_ANS_RENAME_NO_ALL or RC_USER_ABORT as the reply of an override is
// reused for later prompts, which then skip this report.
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

// Called even after a reply for all: the earlier choice arrives in the action of the message, 3
// after RC_ANS_NO_ALL and 2 after RC_ANS_YES_ALL, and an override can act on it instead of asking
// again.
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

// An override sees applyAll set to 1 when RC_ANS_NO_ALL was given before. After RC_ANS_YES_ALL on
// a message with offersAll 1, later messages that offer it are answered in ccProcessMsg and do not
// arrive.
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

// ccProcessMsg drops ZCC_MSG_BACKUPSET_QUERY as invalid, so this report is reached by handing the
// message to ccStatusOutput directly, not through the message queue.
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

// ccProcessMsg keeps no answer for this prompt, so an earlier reply does not stop a later message
// from reaching the override.
int ZccBStatusOutput::ccMsgYesNoPrompt(ZccStatusBlock*, ZccTaskletMsg*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccBStatusOutput::ccMsgYesNoPrompt\n");
  return RC_CONTINUE;
}
