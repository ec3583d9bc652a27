// The tasklet's callback routines and handlers.  Every handler runs under the tasklet
// mutex; it is given up only while a message goes into the queue, while the worker
// waits for a reply and while the worker drains the queue itself.
#include "common/ba/status/ZccTaskletStatus.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/ba/status/ZccRCLog.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusLine.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/restcbkind.h"
#include "common/ba/status/restcbrec.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/cu/cuevent.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/errnotrans.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/sess/sysobj.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The system's reason for a failed restore of an object: its name and the text.
constexpr int kMsgSystemReason = 1341;

// Codes of a restore that concern the destination, not the stored object: access
// refused, a path occupied by another object, a name too long, a read-only file
// system, a folder that cannot be made.
bool destinationCode(int rc) {
  // ccMsgFailedRs asks this about the code after its own mapping and, on true, names the
  // destination in the log instead of the stored object. A code missing here is reported against
  // the source.
  return rc == RC_ACCESS_DENIED || rc == RC_FIO_NOT_DIR || rc == RC_NAME_TOO_LONG || rc == RC_FIO_READONLY_FS ||
         rc == RC_FIO_MKDIR_REFUSED;
}

// The reply of an answered message, which is deleted.
template <class M>
int takeReply(M* m) {
  // The reply is read before the delete because it lives inside the message. Call this once
  // askAndWait has returned 0; the caller's pointer is dead afterwards.
  const int reply = m->reply;
  delete m;
  return reply;
}

constexpr uint32_t kHighBit = 0x80;  // of the attributes' flags byte: a separate final-statistics line

// The type is masked first, so bits outside ATTR_KIND_MASK do not affect the answer.
bool isDir(const Attrib& a) { return (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR; }

// A group member already counted.
bool countedMember(const TxnBlock* b) {
  // The description is tested as a number, by its low 32 bits, and is not followed. Objects for
  // which this is true are left out of the processed, failed and backed-up counts.
  return b->type == TXN_ITEM_GROUP_MEMBER && b->description &&
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->description)) != 0;
}

// These three give null for a missing block or a block without a name, so handlers can pass the
// result on without testing the record first.
const char* fsOf(const TxnBlock* b) { return b && b->objName ? b->objName->fs : nullptr; }
const char* hlOf(const TxnBlock* b) { return b && b->objName ? b->objName->hl : nullptr; }
const char* llOf(const TxnBlock* b) { return b && b->objName ? b->objName->ll : nullptr; }

// Gives m the names of b's object when it has one: false, with m deleted, when they
// cannot be copied.
template <class M>
bool namedOrDeleted(M* m, const TxnBlock* b) {
  // A missing block or name counts as success and leaves the message nameless. After false the
  // message no longer exists, so the caller must return at once without touching or deleting it.
  if (!b || !b->objName || m->ccSetFullName(fsOf(b), hlOf(b), llOf(b)) == 0) return true;
  delete m;
  return false;
}

// Codes of ccMsgFailed that are only traced.  Beside the file server's difference
// interface, they are codes of other layers whose objects are neither counted nor audited.
bool traceOnly(int rc) {
  switch (rc) {
    case RC_SNAPDIFF_FILER_ERROR:
    case 650: case 652: case 657: case 659: case 662: case 663: case 666: case 667: case 672: case 673:
      return true;
    default:
      return false;
  }
}

// Only the code shown to the user is replaced. The failure messages carry the original code beside
// it in their rc field, so code that decides on the cause should read that one.
int shown(int rc) { return rc == RC_FIO_MKDIR_REFUSED ? RC_FIO_MKDIR_REFUSED_SHOWN : rc; }

}  // namespace

void LogMessageToAuditLog(int32_t level, int32_t minimum, unsigned msgNum, const char* fs, const char* hl,
                          const char* ll) {
  // With a minimum of 1, a level of 0 stops here and no text is built, while a level of 1 goes on
  // to the log. Missing name parts become empty strings in the message.
  if (level < minimum) return;
  char* text = nullptr;
  nlMessage(&text, msgNum, fs ? fs : "", hl ? hl : "", ll ? ll : "");
  if (!text) return;
  // A refused audit line is only traced, because the failure to write it must not end the backup
  // or restore that reports it. Catching the thrown errno here also lets the text be freed below.
  try {
    LogAuditMsg(text);
  } catch (int err) {
    TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "LogMessageToAuditLog: the audit log refused the line, errno %d\n", err);
  }
  ZORFREE(text);
}

// Written for a list search that looks for tasklets marked as deleted. The second argument is
// ignored, so the key passed to the search has no influence; a null element simply does not match.
// The flag is loaded atomically because another thread may set it.
dsCompare_t ZccTaskletStatusDeletedCompare::ccCompare(void* a, void*) {
  auto* t = static_cast<ZccTaskletStatus*>(a);
  return t && __atomic_load_n(&t->deleted, __ATOMIC_SEQ_CST) ? DS_CMP_EQUAL : DS_CMP_LESS;
}

namespace {
// Null until ccSetRestoreJournalNotice is called. ccMsgRestored takes a null hook as a successful
// notice and keeps its journal connection. The pointer is atomic, so it can be replaced while
// restores run.
std::atomic<ccRestoreJournalNotice_t> gRestoreJournalNotice{nullptr};
}  // namespace

void ccSetRestoreJournalNotice(ccRestoreJournalNotice_t notice) { gRestoreJournalNotice.store(notice); }

namespace {
// While this is null, serverFsName answers false and restore messages keep the file space names
// found in the record.
std::atomic<ccFsNameResolver_t> gFsNameResolver{nullptr};
}  // namespace

void ccSetFsNameResolver(ccFsNameResolver_t resolver) { gFsNameResolver.store(resolver); }

ZccTaskletStatus::ZccTaskletStatus(ZccTaskStatus* taskStatus, Sess_o* sess)
    : mutex(pkCreateMutex()), sess(sess), taskStatus(taskStatus) {
  replyOk = pkInitCb(&replySignal) == 0;
}

ZccTaskletStatus::~ZccTaskletStatus() {
  pkDeleteCb(&replySignal);
  pkDestroyMutex(mutex);
}

// Starts a new interval: the counters hold what has been added since the last clear. It takes no
// lock itself, so the caller must hold the tasklet mutex or additions made meanwhile are lost. The
// current object's progress (currentBytes), the retry count and the status line are left alone,
// because they outlive an interval.
void ZccTaskletStatus::ccClearDeltas() {
  processedCount = backedUpCount = flaggedCount = failedCount = failedFlaggedCount = deletedCount = 0;
  journalCount = 0;
  transferTime = 0;
  transferBytes = 0;
  waitTime = 0;
  for (auto& v : lanFree) v = 0;
  assignedBytes = 0;
  assignedCount = expiredCount = rebindCount = attribUpdateCount = highBitCount = 0;
  compressedBytes = uncompressedBytes = flaggedBytes = 0;
  cacheAdded = cacheExamined = 0;
  // 1 means that no cache event has come in this interval. ccMsgCache sets 2 when an object is
  // reported and 0 when the work is done, so clearing these to 0 would read as finished.
  cacheAddState = cacheExamineState = 1;
  processedBytes = 0;
  for (auto& v : counters) v = 0;
  subfileCount = 0;
  subfileBytes[0] = subfileBytes[1] = 0;
  dedupFileCount = 0;
  timeCounter = 0;
  snapDiffCount = rc155Value = totalRetries = 0;
}

// The plain function given to the sending code, with the tasklet passed as data. Without a tasklet
// the sender is told to continue, so work without a display is not stopped. The code is cut to 16
// bits before it is dispatched.
int ZccTaskletStatus::ccBackStatusCallbackInterface(int code, TxnBlock* record, void* data) {
  auto* t = static_cast<ZccTaskletStatus*>(data);
  if (!t) return RC_CONTINUE;
  return t->ccBackStatusCallbackRoutine(static_cast<uint16_t>(code), record);
}

int ZccTaskletStatus::ccRestStatusCallbackInterface(int code, rCallBackData* record, void* data, int value,
                                                    uint64_t count, double amount, int flags) {
  auto* t = static_cast<ZccTaskletStatus*>(data);
  if (!t) return RC_CONTINUE;
  return t->ccRestStatusCallbackRoutine(static_cast<uint16_t>(code), record, value, count, amount, flags);
}

// Takes each backup event through the same steps: lock, restore the status line if a wait has
// ended, run one handler, drain the queue if no main loop does it, then test for a user abort. The
// value returned steers the sender, so a handler that has nothing to say must return RC_CONTINUE.
int ZccTaskletStatus::ccBackStatusCallbackRoutine(uint16_t code, TxnBlock* b) {
  MutexDescGuard hold(mutex, MutexDescGuard::Kind::nested);
  // ccMsgWait sets resetStatus after a failed wait, and the next ordinary event puts the line back
  // to sending. The four codes left out must not clear the flag; ccMsgStart in particular reads it
  // to choose the line shown after a wait.
  if (resetStatus && code != BA_CB_START && code != BA_CB_TIMER && code != BA_CB_SENT && code != BA_CB_CREATEDRCD) {
    resetStatus = 0;
    SetStatusMsg(ST_SENDING, 0, 0);
  }
  if (miniStat) miniStat->lastEvent = static_cast<uint8_t>(code);
  int rc = RC_CONTINUE;
  // The record's real type depends on the code: timer, reopen, status and remote operation events
  // pass another structure through the TxnBlock pointer. Code and record must therefore match at
  // the sender. Handlers that read the record unconditionally are guarded here against null; the
  // others accept null themselves.
  switch (code) {
    case BA_CB_START: rc = b ? ccMsgStart(b) : RC_CONTINUE; break;
    case BA_CB_COMMITTED: rc = b ? ccMsgCommitted(b) : RC_CONTINUE; break;
    case BA_CB_FAILED: rc = b ? ccMsgFailed(b) : RC_CONTINUE; break;
    case BA_CB_TIMER: rc = b ? ccMsgTimer(reinterpret_cast<_TimerMsg*>(b)) : RC_CONTINUE; break;
    case BA_CB_PROCESSED: rc = b ? ccMsgProcessed(b) : RC_CONTINUE; break;
    case BA_CB_SENT: rc = b ? ccMsgSent(b) : RC_CONTINUE; break;
    case BA_CB_WAIT: rc = ccMsgWait(b); break;
    // Nothing is done for this event itself. The sender uses it to reach the abort test at the end
    // of the routine.
    case BA_CB_CHECK_ABORT: break;
    case BA_CB_REOPEN_BEGIN: case BA_CB_REOPEN_TEXT: case BA_CB_REOPEN_ENDED_SIGNON: case BA_CB_REOPEN_WAITING:
    case BA_CB_REOPEN_DONE:
      rc = ccMsgReopen(code, reinterpret_cast<ReopenRecord*>(b));
      break;
    case BA_CB_STATUS: rc = b ? ccMsgStatus(reinterpret_cast<StatusCallbackInfo*>(b)) : RC_CONTINUE; break;
    case BA_CB_KEY: rc = ccMsgKey(b); break;
    case BA_CB_CREATEDRCD: rc = ccMsgCreateDRCD(b); break;
    case BA_CB_FSRENAME_PROMPT: rc = ccMsgFsRenamePrompt(b); break;
    case BA_CB_REMOTE_OPERATION: rc = ccMsgRemoteOperation(reinterpret_cast<RemoteOpRecord*>(b)); break;
    case BA_CB_JOURNAL: rc = ccMsgJournal(b); break;
    case BA_CB_ASSIGN: rc = b ? ccMsgAssign(b) : RC_CONTINUE; break;
    case BA_CB_CACHE_ADDED: case BA_CB_CACHE_EXAMINED: case BA_CB_CACHE_ADD_DONE: case BA_CB_CACHE_EXAMINE_DONE:
      rc = ccMsgCache(code);
      break;
    case BA_CB_REMOVED: rc = b ? ccMsgRemoved(b) : RC_CONTINUE; break;
    case BA_CB_PROCESSED_GROUP: rc = b ? ccMsgProcessedGroup(b) : RC_CONTINUE; break;
    case BA_CB_PROCESSED_SNAPDIFF: rc = ccMsgProcessedSnapdiff(); break;
    default:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Invalid msg type %d\n", code);
      break;
  }
  // Without a main loop no other thread empties the queue, so the worker does it after every
  // event. The mutex is released meanwhile, and members may have changed when it returns.
  if (!taskStatus->mainLoop) ccHandleMessages();
  // A user abort replaces whatever the handler returned, including an answer just given or an
  // error.
  if (taskStatus->ccDidUserAbort()) rc = RC_USER_ABORT;
  return rc;
}

// Puts a question to the user and blocks until it is answered. On 0 the message is still the
// caller's, with the reply in it, and the caller must delete it. On another value the message has
// already been deleted here and the value is to be returned as it is.
int ZccTaskletStatus::askAndWait(ZccTaskletMsg* msg) {
  // Set before the message is queued: once it is in the queue another thread may handle it, and
  // the waiting loop ends when this flag is cleared.
  msg->needReply = 1;
  // Queued, or handled at once (140) when there is no queue.
  int q = taskStatus->ccAddToMsgQueue(msg);
  if (q != 0 && q != RC_CONTINUE) {
    delete msg;
    return q;
  }
  ccProcessTaskletMsgNow(msg);
  return 0;
}

// Accepts the result of a nothrow new directly, turning null into RC_NO_MEMORY. A queue result of
// 0 becomes RC_CONTINUE, since that is what the callback's sender expects; other codes pass
// unchanged. The handlers do not touch a message after handing it over here.
int ZccTaskletStatus::queue(ZccTaskletMsg* msg) {
  if (!msg) return RC_NO_MEMORY;
  int rc = taskStatus->ccAddToMsgQueue(msg);
  return rc == 0 ? RC_CONTINUE : rc;
}

// Names longer than the fixed fields are cut to fit. The file space goes through baFsPrefix
// together with the high-level name, as it does for the log and audit lines, so all of them show
// the same form.
void ZccTaskletStatus::setMiniNames(const char* fs, const char* hl, const char* ll) {
  if (!miniStat) return;
  StrCopyTrunc(miniStat->fsName, sizeof miniStat->fsName, baFsPrefix(fs, hl));
  StrCopyTrunc(miniStat->hlName, sizeof miniStat->hlName, hl);
  StrCopyTrunc(miniStat->llName, sizeof miniStat->llName, ll);
}

void ZccTaskletStatus::audit(int32_t level, unsigned msgNum, fileSpec_t* name) {
  if (level <= 0) return;
  auditNames(level, msgNum, name ? name->fs : nullptr, name ? name->hl : nullptr, name ? name->ll : nullptr);
}

// The minimum is fixed at 1, so a level of 0 or below writes nothing. Restore handlers call this
// with separate name parts because their record has no fileSpec_t.
void ZccTaskletStatus::auditNames(int32_t level, unsigned msgNum, const char* fs, const char* hl, const char* ll) {
  LogMessageToAuditLog(level, 1, msgNum, baFsPrefix(fs, hl), hl, ll);
}

// Prepares the display for one object and queues a notice. The size and the zeroed progress set
// here are what ccMsgTimer later computes the percentage from, so this event has to come before
// the timer events of the object.
int ZccTaskletStatus::ccMsgStart(TxnBlock* b) {
  if (b->type == TXN_ITEM_GROUP_MEMBER) processedBytes += b->objAttrib.size;
  if (miniStat) {
    setMiniNames(fsOf(b), hlOf(b), llOf(b));
    miniStat->size = b->objAttrib.size;
    miniStat->percentage = 0;
    miniStat->createFlag = 0;
    miniStat->busy = 0;
    // Only objects marked large get a percentage computed from their bytes in ccMsgTimer. Folders
    // are left out whatever size their attributes give.
    miniStat->largeObject = !isDir(b->objAttrib) && b->objAttrib.size >= largeThreshold ? 1 : 0;
  }
  // Progress belongs to one object. Without this reset the bytes of the previous object would
  // count towards this one's percentage.
  currentBytes = 0;
  // Two retry counters are combined: with 2 and 1 the object's retryCount becomes 3 and
  // totalRetries grows by 3. queueSent later copies retryCount into the message, so it must be
  // zeroed for an object sent at the first attempt.
  if (b->retries != 0 || b->retries2 != 0) {
    retryCount = static_cast<uint16_t>(b->retries + b->retries2);
    totalRetries += b->retries + b->retries2;
  } else {
    retryCount = 0;
  }
  if (resetStatus)
    SetStatusMsg(ST_SENDING_AFTER_WAIT, 0, 0);
  else if (statusNumber != ST_SENDING)
    SetStatusMsg(ST_SENDING, 0, 0);
  return queue(new (std::nothrow) ZccTaskletMsg(this, ZCC_MSG_START));
}

// Sorts a committed item into the counters by its type, then writes an audit line if the object's
// level asks for one. It queues no message except for a local file deleted after archiving; the
// other results are visible only through the counters.
int ZccTaskletStatus::ccMsgCommitted(TxnBlock* b) {
  // Shared by the item types that carry data. An object of 1000 bytes sent as 400 adds 400 to
  // compressedBytes and 1000 to uncompressedBytes, so the ratio can be formed from the two sums.
  auto addBytes = [&] {
    compressedBytes += b->bytesSent;
    uncompressedBytes += b->bytesBefore;
    // The relay's figures (GetStatsResp) are the LAN-free ones; the deduplicated send's
    // own figures are the deduplication statistics.
    for (int i = 0; i < 4; ++i) lanFree[i] += b->counters[i];
    for (int i = 0; i < 4; ++i) counters[i] += b->dedupCounters[i];
    timeCounter += b->counter;
    if (b->subfileDelta) {
      ++subfileCount;
      subfileBytes[0] += b->subfileSizes[0];
      subfileBytes[1] += b->subfileSizes[1];
    }
    if (b->deduplicated) ++dedupFileCount;
  };
  switch (b->type) {
    case TXN_ITEM_EXPIRE: ++expiredCount; break;
    case TXN_ITEM_ARCHIVE_DELETE: case TXN_ITEM_ARCHIVE_DELETE2: ++deletedCount; break;
    case TXN_ITEM_REBIND: ++rebindCount; break;
    case TXN_ITEM_ATTRIB_ONLY: case TXN_ITEM_ATTRIB_ONLY2: ++attribUpdateCount; break;
    case TXN_ITEM_ARCHIVE: case TXN_ITEM_ARCH_FOLLOW: case TXN_ITEM_MIGR_SRV_DEL: case TXN_ITEM_ARCH_LINK:
    case TXN_ITEM_ARCH_LINK2:
      // An archived object stays unless its request asked for it to be deleted
      // (DELETEFILES); then the local file goes, and the deletion is shown.
      if (b->deleteAfterArchive) {
        // An item without a name cannot be deleted and gets RC_INVALID_PARM. The message below is
        // sent in both cases with the result as its value, so a refused deletion is reported too,
        // while deletedCount rises only on success.
        const int del = b->objName ? fioDelete(b->objName) : RC_INVALID_PARM;
        if (del == 0) ++deletedCount;
        auto* m = new (std::nothrow) ZccTaskletMsgSent(this, ZCC_MSG_SENT);
        if (m) {
          m->itemKind = TXN_ITEM_LOCAL_DELETED;
          m->value = del;
          m->cbCode = BA_CB_SENT;
          m->objType = b->objAttrib.type;
          m->size = b->objAttrib.size;
          if (m->ccSetFullName(fsOf(b), hlOf(b), llOf(b)) != 0) {
            delete m;
            // With the pointer cleared, queue() below answers RC_NO_MEMORY, so this failure and a
            // failed allocation share one way out.
            m = nullptr;
          }
        }
        int q = queue(m);
        if (q != RC_CONTINUE) return q;
      }
      // The archived object itself still has to be counted: an archive with a successful local
      // deletion raises both deletedCount and backedUpCount.
      [[fallthrough]];
    case TXN_ITEM_FILE: case TXN_ITEM_DIR: case TXN_ITEM_SYMLINK: case TXN_ITEM_MIGR_OBJ: case TXN_ITEM_FILE2:
    case TXN_ITEM_MIGR_SRV: case TXN_ITEM_ARCH_DIR:
      ++backedUpCount;
      addBytes();
      flaggedBytes += b->bytesBefore;
      if (b->objName && b->objName->specialHandling) {
        ++flaggedCount;
        b->objName->specialBytes = b->objAttrib.size;
      }
      // The line counts encrypted objects: the item's encryption byte carries the mark
      // the attributes' flags byte would (a folder has no data to encipher).
      if ((b->objAttrib.dataFlags & kHighBit) ||
          ((b->encryption & kHighBit) && (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_FILE))
        ++highBitCount;
      break;
    case TXN_ITEM_NAS: case TXN_ITEM_MONPROC: case TXN_ITEM_VRN: ++backedUpCount; break;
    case TXN_ITEM_GROUP_OBJECT: case TXN_ITEM_GROUP_MEMBER:
      // A member already counted adds neither to the object count nor to the byte sums; counting
      // it again would report its data twice.
      if (b->type == TXN_ITEM_GROUP_MEMBER && countedMember(b)) break;
      ++backedUpCount;
      addBytes();
      if (b->objName && b->objName->fsBasicType == 49) processedBytes += b->objAttrib.size;
      break;
    case TXN_ITEM_MANY:
      // One record stands for several objects here, and its retries field holds a number of
      // objects. It therefore goes to processedCount and not to the retry totals.
      processedCount += b->retries;
      transferBytes += b->bytesSent;
      addBytes();
      break;
    default:
      break;
  }
  // Folders get no audit line while the test flag is on. Types without a case below, such as
  // rebinds and groups, are counted above but not audited.
  if (b->auditLevel > 0 && !(isDir(b->objAttrib) && TEST_SMWINAUDITNODIR.on)) {
    switch (b->type) {
      case TXN_ITEM_FILE: case TXN_ITEM_DIR: case TXN_ITEM_SYMLINK: case TXN_ITEM_FILE2:
        audit(b->auditLevel, 1651, b->objName);
        break;
      case TXN_ITEM_ARCHIVE: case TXN_ITEM_MIGR_SRV: case TXN_ITEM_ARCH_FOLLOW: case TXN_ITEM_MIGR_SRV_DEL:
      case TXN_ITEM_ARCH_DIR: case TXN_ITEM_ARCH_LINK: case TXN_ITEM_ARCH_LINK2:
        audit(b->auditLevel, 1652, b->objName);
        break;
      case TXN_ITEM_ATTRIB_ONLY: case TXN_ITEM_ATTRIB_ONLY2: audit(b->auditLevel, 1653, b->objName); break;
      case TXN_ITEM_EXPIRE: audit(b->auditLevel, 1657, b->objName); break;
      case TXN_ITEM_ARCHIVE_DELETE: case TXN_ITEM_ARCHIVE_DELETE2: audit(b->auditLevel, 1658, b->objName); break;
      default: break;
    }
  }
  return RC_CONTINUE;
}

// Decides by the return code whether a failure is counted, audited or only traced. Whatever is
// decided, a failed message is queued afterwards, so the display hears of excluded and skipped
// objects as well.
int ZccTaskletStatus::ccMsgFailed(TxnBlock* b) {
  // The mode is switched back to 1 after the chain below. None of its branches returns, and one
  // added later must not, or the mode would stay at 0.
  SetMsgLoggingMode(0);
  const int rc = b->objRc;
  if (rc == RC_EXCLUDED) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgFailed: excluded object, rc %d\n", rc);
  } else if (rc == RC_SKIP) {
    audit(b->auditLevel, 1659, b->objName);
  } else if (traceOnly(rc)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgFailed: rc %d is not counted\n", rc);
  } else if (rc == RC_CACHE_KEY_TOO_LONG || rc == RC_CACHE_NEEDS_ROOT) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgFailed: warning rc %d\n", rc);
  } else {
    audit(b->auditLevel, 1654, b->objName);
    if (!countedMember(b)) ++failedCount;
    if (b->objName && b->objName->failFlagged) ++failedFlaggedCount;
    if (b->objName && b->objName->failProcessed) ++processedCount;
    if (TxnGroupRecord* g = txnGroupRecordOf(b)) {
      // The group's mutex is taken while the tasklet mutex is held. Code that already holds a
      // group's mutex must not enter a tasklet callback, or the two threads could block each
      // other.
      MutexDescGuard hold(g->mutex);
      ++g->failCount;
    }
    // The return code is translated to a message number once, and that number serves both the
    // run's overall return code and the log line, so the two agree.
    const uint16_t msgNum = ZccRCMap::ccMap(rc);
    if (gRC) gRC->set(msgNum);
    ZccRCLog::kivo(sess, 13, msgNum, rc, baFsPrefix(fsOf(b), hlOf(b)), hlOf(b), llOf(b), 0);
  }
  SetMsgLoggingMode(1);
  auto* m = new (std::nothrow) ZccTaskletMsgFailed(this, ZCC_MSG_FAILED);
  if (!m) return RC_NO_MEMORY;
  m->value = shown(rc);
  m->rc = rc;
  m->statusKind = statusNumber;
  m->statusParm = statusParameter;
  m->bytesBefore = static_cast<int32_t>(b->bytesBefore);
  if (!namedOrDeleted(m, b)) return RC_NO_MEMORY;
  return queue(m);
}

// Events differ in what they carry: sent adds bytes and time, percent adds bytes and a ready
// percentage, elapsed adds time only, and read touches nothing but the progress computed below.
// The return value is also the way a skip request reaches the sender.
int ZccTaskletStatus::ccMsgTimer(_TimerMsg* t) {
  switch (t->subType) {
    case TIMER_SENT:
      transferBytes += t->bytes;
      transferTime += t->elapsedUs;
      break;
    case TIMER_PERCENT:
      transferBytes += t->bytes;
      // A value above 100 is shown as 99, so an object that grew while being sent does not look
      // finished: 130 becomes 99, while 100 stays 100.
      if (miniStat) miniStat->percentage = t->percent > 100 ? 99 : t->percent;
      break;
    case TIMER_ELAPSED:
      transferTime += t->elapsedUs;
      break;
    default:
      break;
  }
  // Bytes count for progress when they are read, or when they are sent with progressFlag set. Once
  // the percentage is 100 it is no longer recomputed. For a size of 2000, 500 bytes give 25, and
  // 2100 bytes give 105, which is shown as 99. A size of zero gives 0 and avoids the division.
  if (miniStat && miniStat->largeObject && miniStat->percentage < 100 &&
      (t->subType == TIMER_READ || (t->subType == TIMER_SENT && t->progressFlag))) {
    currentBytes += t->bytes;
    uint64_t pct = miniStat->size ? currentBytes * 100 / miniStat->size : 0;
    miniStat->percentage = pct > 100 ? 99 : static_cast<int32_t>(pct);
  }
  // A request is used up by the first timer event that sees it. Without the reset every later
  // object would be skipped too.
  if (skipRequest) {
    skipRequest = 0;
    return RC_SKIP;
  }
  return RC_CONTINUE;
}

// An object with fsBasicType 44 goes to snapDiffCount alone. Counted members and types from 0x2000
// to 0x2FFF are not counted at all. ccMsgRemoved repeats these tests to take an object back, so a
// change here is needed there as well.
int ZccTaskletStatus::ccMsgProcessed(TxnBlock* b) {
  if (b->objName && b->objName->fsBasicType == 44) {
    ++snapDiffCount;
  } else if (!countedMember(b) && !(b->objAttrib.type >= 0x2000 && b->objAttrib.type <= 0x2FFF)) {
    ++processedCount;
    processedBytes += b->objAttrib.size;
  }
  if (statusNumber != ST_INSPECTING) SetStatusMsg(ST_INSPECTING, 0, 0);
  return RC_CONTINUE;
}

int ZccTaskletStatus::ccMsgSent(TxnBlock* b) {
  // Here the size is added only for an object whose name has groupFlag set; ccMsgAssign adds it
  // for every object it is given.
  if (b->objName && b->objName->groupFlag) assignedBytes += b->objAttrib.size;
  if (b->objRc == RC_DATA_GREW) {
    // Added, not copied: the delta may hold several objects between two updates.
    rc155Value += b->rc155Value;
    cuLogEvent(CU_EVT_SERVER, sess, 14915, baFsPrefix(fsOf(b), hlOf(b)),
               hlOf(b) ? hlOf(b) : "", llOf(b) ? llOf(b) : "");
  }
  return queueSent(b, BA_CB_SENT);
}

int ZccTaskletStatus::ccMsgAssign(TxnBlock* b) {
  ++assignedCount;
  assignedBytes += b->objAttrib.size;
  SetStatusMsg(ST_INSPECTING, 0, 0);
  return queueSent(b, BA_CB_ASSIGN);
}

// Builds the message for both sent and assigned objects; cbCode tells the display which event it
// was. An assigned object is reduced to folder or file, while a sent one keeps its transaction
// type unless its name asks for special handling.
int ZccTaskletStatus::queueSent(TxnBlock* b, uint16_t code) {
  auto* m = new (std::nothrow) ZccTaskletMsgSent(this, ZCC_MSG_SENT);
  if (!m) return RC_NO_MEMORY;
  m->cbCode = code;
  m->value = shown(b->objRc);
  m->retryCount = retryCount;
  m->objType = b->objAttrib.type;
  m->size = b->objAttrib.size;
  m->isSpecial = (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_SPECIAL;
  m->isDir = isDir(b->objAttrib);
  if (code == BA_CB_ASSIGN)
    m->itemKind = m->isDir ? TXN_ITEM_DIR : TXN_ITEM_FILE;
  else
    m->itemKind = b->objName && b->objName->specialHandling ? TXN_ITEM_NAMED : b->type;
  if (!namedOrDeleted(m, b)) return RC_NO_MEMORY;
  return queue(m);
}

// Waits until a queued question has been answered. With a main loop another thread answers and
// this one sleeps; without one, the worker handles the queue itself. The caller must hold the
// tasklet mutex, and holds it again on return, but counters and status may have changed in
// between.
void ZccTaskletStatus::ccProcessTaskletMsgNow(ZccTaskletMsg* msg) {
  if (taskStatus->mainLoop) {
    // Released before the other thread is woken. If it were kept, any callback or display code
    // that needs the tasklet would stand still until the user answers.
    ccUnlock();
    taskStatus->ccPostMessage();
    // needReply, not the signal, decides when the wait is over, so an early or stray wake-up only
    // causes another round. The timeout bounds the delay if a signal is missed.
    while (__atomic_load_n(&msg->needReply, __ATOMIC_SEQ_CST)) {
      MutexDescGuard hold(replySignal.mutex);
      if (hold.held()) {
        // The posted flag is tested under the signal's own mutex, so a post that came before this
        // point is noticed and not slept through. It is cleared afterwards so that the next round
        // waits again.
        if (!__atomic_load_n(&replySignal.posted, __ATOMIC_SEQ_CST)) pkTimedWaitCb(&replySignal, 1000);
        replySignal.posted = 0;
        hold.unlock();
      } else {
        // If the signal's mutex cannot be taken the thread sleeps briefly and tests the flag
        // again, so the reply is still found by polling.
        psThreadDelay(1000);
      }
    }
    ccLock();
  } else {
    ccHandleMessages();
  }
  // The handler of the message leaves the waiting time in seconds, and waitTime counts
  // microseconds: 2 seconds add 2000000. This must run before the caller deletes the message.
  waitTime += msg->waitSeconds * 1e6;
}

// Call it with the tasklet mutex held. The mutex is given up because handling a message can take
// long and may need the tasklet; it is held again on return.
void ZccTaskletStatus::ccHandleMessages() {
  ccUnlock();
  taskStatus->HandleMessages();
  ccLock();
}

// Serves two cases. With a non-zero objRc in the record the answer is dropped, the line changes to
// sending after a wait and the sender continues. Otherwise the user's reply goes back to the
// sender. A null record is an ordinary wait without names.
int ZccTaskletStatus::ccMsgWait(TxnBlock* b) {
  auto* m = new (std::nothrow) ZccTaskletMsgWait(this, ZCC_MSG_WAIT);
  if (!m) return RC_NO_MEMORY;
  const bool failed = b && b->objRc != 0;
  if (failed) m->subCode = WAIT_SUB_FAILED;
  if (!namedOrDeleted(m, b)) return RC_NO_MEMORY;
  if (int q = askAndWait(m)) return q;
  const int reply = m->reply;
  delete m;
  if (failed) {
    SetStatusMsg(ST_SENDING_AFTER_WAIT, 0, 0);
    // Keeps the line set above until the next event that clears it in the callback routine, so it
    // is not overwritten at once.
    resetStatus = 1;
    return RC_CONTINUE;
  }
  return reply;
}

int ZccTaskletStatus::ccMsgReopen(uint16_t code, ReopenRecord* r) {
  int event = 0;
  // The position in the table is the event number: a code equal to entry 3 gives event 3. A code
  // found nowhere leaves 0. Entry 0 is not looked at.
  for (int e = 1; e <= 5; ++e)
    if (kBaReopenCodes[e] == code) event = e;
  const uint16_t sub = ccReopenSubCode(event);
  SetStatusMsg(ST_REOPEN, 0, sub);
  auto* m = new (std::nothrow) ZccTaskletMsgReopen(this, ZCC_MSG_REOPEN);
  if (!m) return RC_NO_MEMORY;
  m->subCode = sub;
  if (sub == REOPEN_SUB_TEXT && r && ZccTaskletMsg::ccSetString(r->text, &m->text) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

// Driven by a table: the row of the sub-code gives the status line and the flags for what is
// copied. First the line is set, then the result is worked out, then the message is filled and
// queued. The result is both shown and returned, with 0 turned into RC_CONTINUE.
int ZccTaskletStatus::ccMsgStatus(StatusCallbackInfo* s) {
  int result = 0;
  const StatusSubCodeRow* row = statusSubCodeRow(s->subCode);
  // A sub-code without a row has no flags, so neither the object's name nor the third text is
  // copied and the line stays as it was.
  const uint8_t rowFlags = row ? row->flags : 0;
  const bool object = rowFlags & STSUBF_OBJECT;
  const bool keepText3 = rowFlags & STSUBF_TEXT3;
  bool keepTexts = false;
  // The line: a sub-code without a row leaves it; the journal's follows its result code.
  if (row && (rowFlags & STSUBF_NUMBER_ONLY)) {
    // Only the number changes. Calling SetStatusMsg here would also overwrite the parameter and
    // the text on display.
    statusNumber = row->line;
  } else if (row && s->subCode == STSUB_JOURNAL) {
    // The journal's five results use consecutive lines: result 1 gives the row's own line and
    // result 3 the line two above it. Values outside 1 to 5 leave the line unchanged.
    if (s->resultCode >= 1 && s->resultCode <= 5)
      SetStatusMsg(static_cast<uint16_t>(row->line - 1 + s->resultCode), 0, 0);
  } else if (row) {
    SetStatusMsg(row->line, rowFlags & STSUBF_PARAMETER ? s->msgParm : 0, 0);
  }
  switch (s->subCode) {
    case STSUB_WAIT_ANSWERED: result = 265; break;
    case STSUB_OBJECT_END:
      statusParameter = s->number;
      // First guess from the flag and the number, then replaced by a result code listed below.
      // With the flag set and number 0 the result is 0 and the sender continues; with number 4 it
      // is -1; with result code 25 it is 25 in either case.
      result = s->flag == 0 ? RC_NOT_FOUND : s->number != 0 ? -1 : 0;
      switch (s->resultCode) {
        // Results that end a send: the server's abort reasons handed on, a pending
        // restartable restore, a transaction flushed unsent.
        case ABORT_FAILED: case ABORT_BY_CLIENT: case ABORT_NO_STORAGE_SPACE2: case 16: case 17: case 18: case 24:
        case 25: case 29: case 30: case RC_RESTORE_PENDING: case RC_TXN_FLUSHED: case 241:
          result = s->resultCode;
          break;
        default:
          break;
      }
      keepTexts = true;
      break;
    case STSUB_TEXT:
      if (miniStat) StrCopyTrunc(miniStat->statusText, sizeof miniStat->statusText, s->text3);
      break;
    case STSUB_OBJECT_STOPPED:
      if (s->resultCode == RC_USER_ABORT) result = RC_USER_ABORT;
      break;
    case STSUB_CACHE_EXAMINING: {
      char* t = nullptr;
      nlMessage(&t, 11588);
      if (t) {
        size_t n = strlen(t);
        // The message's last character is cut off before it goes to the one-line display. The
        // length test matters for an empty text, where n - 1 would wrap around.
        if (n) t[n - 1] = '\0';
        if (miniStat) StrCopyTrunc(miniStat->statusText, sizeof miniStat->statusText, t);
        ZORFREE(t);
      }
      break;
    }
    default: break;
  }
  auto* m = new (std::nothrow) ZccTaskletMsgStatus(this, ZCC_MSG_STATUS);
  if (!m) return RC_NO_MEMORY;
  m->statusKind = statusNumber;
  // The file specification is used only when the row says that the sub-code concerns an object;
  // otherwise the pointer in the record is ignored.
  fileSpec_t* f = object ? s->fileSpec : nullptr;
  if (s->subCode == STSUB_JOURNAL) {
    m->resultCode = 0;
    m->statusValue = 0;
  } else {
    m->resultCode = result;
    m->statusValue = s->value;
  }
  m->statusParm = statusParameter;
  // For a system object the parameter carries its type in place of the line's parameter;
  // statusParameter itself stays unchanged.
  if (f && f->isSystemObject && f->systemObjectType) m->statusParm = static_cast<int32_t>(f->systemObjectType);
  m->extraCount = s->extraCount;
  m->value = result;
  // The copies below run only while this is 0, so the first failure skips the rest and one test at
  // the end deletes the half-filled message.
  int rc = 0;
  if (s->subCode != STSUB_JOURNAL && (keepTexts || s->subCode != STSUB_OBJECT_END)) {
    rc = ZccTaskletMsg::ccSetString(s->text1, &m->text1);
    if (rc == 0) rc = ZccTaskletMsg::ccSetString(s->text2, &m->text2);
  }
  if (rc == 0 && f) rc = m->ccSetFullName(f->fs, f->hl, f->ll);
  if (rc == 0 && f && f->isSystemObject) {
    // This type brings its name in the file specification. For the other types the name is looked
    // up by type into a local buffer and then copied, since the buffer ends with this block.
    if (f->systemObjectType == 0x4000000) {
      rc = ZccTaskletMsg::ccSetString(f->systemObjectName, &m->sysObjName);
    } else {
      char sysName[CLM_NAME_SIZE] = {};
      clmGetSystemObjectName(sysName, f->systemObjectType);
      rc = ZccTaskletMsg::ccSetString(sysName, &m->sysObjName);
    }
  }
  if (rc == 0 && keepText3) rc = ZccTaskletMsg::ccSetString(s->text3, &m->extraText);
  if (rc != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  int q = queue(m);
  if (q != RC_CONTINUE) return q;
  return result == 0 ? RC_CONTINUE : result;
}

int ZccTaskletStatus::ccMsgKey(TxnBlock* b) {
  auto* m = new (std::nothrow) ZccTaskletMsgKey(this, ZCC_MSG_KEY);
  if (!m) return RC_NO_MEMORY;
  // The message gets the record's own key pointer and no copy is made here. The record has to stay
  // alive until the reply is in, which holds because the worker waits in askAndWait.
  m->keyRing = b ? b->encKey : nullptr;
  if (b && b->objName) {
    if (m->ccSetFullName(fsOf(b), hlOf(b), llOf(b)) != 0) {
      delete m;
      return RC_NO_MEMORY;
    }
    // These point to the copies the message made just above, so they are valid as long as the
    // message is and need no copies of their own.
    m->name1 = m->fsName;
    m->name2 = m->hlName;
    m->name3 = m->llName;
  }
  if (int q = askAndWait(m)) return q;
  return takeReply(m);
}

int ZccTaskletStatus::ccMsgCreateDRCD(TxnBlock* b) {
  if (miniStat) {
    if (b) setMiniNames(fsOf(b), hlOf(b), llOf(b));
    miniStat->createFlag = 1;
  }
  SetStatusMsg(ST_RECOVERY_DATA, 0, 0);
  return RC_CONTINUE;
}

// The caller reads the return value as an answer, so a lack of memory or a refused queue is
// reported as a no to the rename and leaves the file space name as it is.
int ZccTaskletStatus::ccMsgFsRenamePrompt(TxnBlock* b) {
  auto* m = new (std::nothrow) ZccTaskletMsgNamePrompt(this, ZCC_MSG_FSRENAME);
  if (!m) return RC_ANS_RENAME_NO;
  if (!namedOrDeleted(m, b)) return RC_ANS_RENAME_NO;
  if (askAndWait(m) != 0) return RC_ANS_RENAME_NO;
  return takeReply(m);
}

int ZccTaskletStatus::ccMsgRemoteOperation(RemoteOpRecord* r) {
  auto* m = new (std::nothrow) ZccTaskletMsgRemoteOperation(this, ZCC_MSG_REMOTE_OPERATION);
  if (!m) return RC_NO_MEMORY;
  m->subCode = REMOTE_SUB;
  if (r) {
    m->kind = r->kind;
    // Copies as many bytes as the message's field has, so the record's date must be at least that
    // long.
    memcpy(&m->date, r->date, sizeof m->date);
    m->flag1 = r->flag1;
    m->flag2 = r->flag2;
    m->opValue = r->value;
    m->flag3 = r->flag3;
    m->flag4 = r->flag4;
    m->flag5 = r->flag5;
    int rc = 0;
    if (r->id) {
      // The identifier is 32 bytes of binary data and may contain zeros, so it is copied by length
      // and not as a string.
      m->id = static_cast<uint8_t*>(ZORMALLOC(32));
      if (m->id)
        memcpy(m->id, r->id, 32);
      else
        rc = RC_NO_MEMORY;
    }
    if (rc == 0) rc = ZccTaskletMsg::ccSetString(r->name, &m->name);
    if (rc == 0) rc = ZccTaskletMsg::ccSetString(r->text, &m->text);
    // Pairs each name in the record with its place in the message, so the six copies share one
    // error path. After a failure the loop makes no further copies, and deleting the message
    // cleans up.
    const std::pair<const char*, char**> names[] = {{r->srcFs, &m->srcFs},   {r->srcHl, &m->srcHl},
                                                    {r->srcLl, &m->srcLl},   {r->destFs, &m->destFs},
                                                    {r->destHl, &m->destHl}, {r->destLl, &m->destLl}};
    for (const auto& [from, to] : names)
      if (rc == 0) rc = ZccTaskletMsg::ccSetString(from, to);
    if (rc != 0) {
      delete m;
      return RC_NO_MEMORY;
    }
  }
  return queue(m);
}

int ZccTaskletStatus::ccMsgJournal(TxnBlock*) {
  ++journalCount;
  ++processedCount;
  return RC_CONTINUE;
}

int ZccTaskletStatus::ccMsgCache(uint16_t code) {
  switch (code) {
    case BA_CB_CACHE_ADDED: ++cacheAdded; cacheAddState = 2; break;
    case BA_CB_CACHE_EXAMINED: ++cacheExamined; cacheExamineState = 2; break;
    case BA_CB_CACHE_ADD_DONE: cacheAddState = 0; break;
    // The callback routine passes only the four cache codes, so what remains here is the end of
    // the examination.
    default: cacheExamineState = 0; break;
  }
  SetStatusMsg(ST_INSPECTING, 0, 0);
  return RC_CONTINUE;
}

// Takes back one processed object under the same conditions that ccMsgProcessed counts it. If the
// two sets of tests differed, removed objects would be subtracted without ever having been added.
int ZccTaskletStatus::ccMsgRemoved(TxnBlock* b) {
  if (!(b->objName && b->objName->fsBasicType == 44) && !countedMember(b) &&
      !(b->objAttrib.type >= 0x2000 && b->objAttrib.type <= 0x2FFF))
    --processedCount;
  return RC_CONTINUE;
}

int ZccTaskletStatus::ccMsgProcessedGroup(TxnBlock* b) {
  const bool special = b->objName && (b->objName->specialHandling || b->objName->fsBasicType == 44);
  if (!special) {
    // The record's fields have other meanings for a group: bytesSent is a number of objects,
    // bytesBefore their total size and the first deduplication counter the number assigned. With
    // 12 and 4096 in the first two, processedCount grows by 12 and processedBytes by 4096.
    processedCount += static_cast<int32_t>(static_cast<uint32_t>(b->bytesSent));
    processedBytes += b->bytesBefore;
    assignedCount += static_cast<int32_t>(static_cast<uint32_t>(b->dedupCounters[0]));
  }
  SetStatusMsg(ST_INSPECTING, 0, 0);
  return RC_CONTINUE;
}

int ZccTaskletStatus::ccMsgProcessedSnapdiff() {
  ++snapDiffCount;
  SetStatusMsg(ST_INSPECTING, 0, 0);
  return RC_CONTINUE;
}

// Number and parameter are stored even without a mini status, because queued messages copy them.
// The text is changed only when there is a mini status to hold it.
void ZccTaskletStatus::SetStatusMsg(uint16_t number, int32_t parameter, uint16_t subCode) {
  statusNumber = number;
  statusParameter = parameter;
  if (!miniStat) return;
  char* text = nullptr;
  auto setFrom = [&](unsigned msg) {
    nlMessage(&text, msg);
    StrCopyTrunc(miniStat->statusText, sizeof miniStat->statusText, text);
    if (text) ZORFREE(text);
    text = nullptr;
  };
  // While thread tracing is on, the thread's number and name take the place of every status text.
  if (TR_THREAD) {
    const char* name = thrdSignalSafeThreadName();
    snprintf(miniStat->statusText, sizeof miniStat->statusText, " (TID:%d) %s", static_cast<int>(psThreadSelf()),
             name ? name : "");
    return;
  }
  switch (number) {
    case ST_NONE: miniStat->statusText[0] = '\0'; break;
    case ST_REOPEN:
      // The sub-code is checked against the table's size before it is used as an index. A sub-code
      // outside the table leaves the old text, while a zero entry within it empties the text.
      if (subCode >= 1 && subCode < sizeof kReopenProgressMsgs / sizeof kReopenProgressMsgs[0]) {
        if (kReopenProgressMsgs[subCode])
          setFrom(kReopenProgressMsgs[subCode]);
        else
          miniStat->statusText[0] = '\0';
      }
      break;
    case ST_WAITING:
      // These two messages are printed directly and do not go into the status text, which keeps
      // its previous content.
      nlprintf(11568);
      nlprintf(waitReasonMsg(parameter, false));
      break;
    default:
      if (const StatusLineRow* row = statusLineRow(number); row && row->progressMsg) setFrom(row->progressMsg);
      break;
  }
}

// ---- Restore ------------------------------------------------------------------------

int ZccTaskletStatus::ccRestStatusCallbackRoutine(uint16_t code, rCallBackData* r, int value, uint64_t count,
                                                  double amount, int flags) {
  MutexDescGuard hold(mutex, MutexDescGuard::Kind::nested);
  // Only RESTCB_RESTORING leaves the flag standing, because ccMsgRestoring reads it to choose the
  // line after a wait. Every other event puts the line back to sending.
  if (resetStatus && code != RESTCB_RESTORING) {
    resetStatus = 0;
    SetStatusMsg(ST_SENDING, 0, 0);
  }
  int rc = RC_CONTINUE;
  switch (code) {
    case RESTCB_START: rc = ccMsgStartRs(r); break;
    case RESTCB_RESTORING: case RESTCB_RESTORING_COUNTED: case RESTCB_RESTORING_UNCOUNTED:
      rc = ccMsgRestoring(code, r);
      break;
    case RESTCB_RESTORED: case RESTCB_RESTORED_NO_SOURCE: case RESTCB_RESTORED_COUNTED: case RESTCB_RESTORED_UNCOUNTED:
      rc = ccMsgRestored(code, r, value, count);
      break;
    case RESTCB_FAILED: rc = ccMsgFailedRs(r, value); break;
    case RESTCB_FILE_EXISTS: case RESTCB_FILE_EXISTS_2: rc = ccMsgFileExists(r, value); break;
    case RESTCB_DISK_FULL: rc = ccMsgDiskFull(ZCC_MSG_DISK_FULL, r, value); break;
    case RESTCB_ACCESS: rc = ccMsgAccessDenied(r, value); break;
    case RESTCB_MEDIA_WAIT: rc = ccMsgWaitRs(r, value); break;
    case RESTCB_FINISHED: rc = queue(new (std::nothrow) ZccTaskletMsg(this, ZCC_MSG_FINISHED)); break;
    case RESTCB_PROGRESS: case RESTCB_MONITOR_PROGRESS: rc = ccMsgWakeup(code, r, count, amount, flags); break;
    case RESTCB_DATA_UNAVAILABLE: {
      // The console shows nothing of it: the failure is logged with the object's name and
      // counts in the run's return code.
      ++failedCount;
      const uint16_t msgNum = ZccRCMap::ccMap(value);
      if (gRC) gRC->set(msgNum);
      if (r)
        ZccRCLog::kivo(sess, taskStatus->eventDest, msgNum, value, baFsPrefix(r->srcFs, r->srcHl), r->srcHl,
                       r->srcLl, 0);
      rc = restoreFailed(ZCC_MSG_DATA_UNAVAILABLE, r, value, false);
      break;
    }
    case RESTCB_FILE_READONLY: ++failedCount; rc = restoreFailed(ZCC_MSG_FILE_READONLY, r, value, true); break;
    case RESTCB_DIR_RESTORED: rc = restoreNames(ZCC_MSG_DIR_REST, r, value); break;
    case RESTCB_SIZE_EXCEEDED: ++failedCount; rc = restoreFailed(ZCC_MSG_SIZE_EXCEEDED, r, value, true); break;
    case RESTCB_WAITING:
      resetStatus = 0;
      rc = queue(new (std::nothrow) ZccTaskletMsg(this, ZCC_MSG_WAIT_MSG));
      break;
    case RESTCB_WAIT_FOR_FILES:
      if (miniStat) miniStat->busy = 0;
      rc = queue(new (std::nothrow) ZccTaskletMsg(this, ZCC_MSG_WAIT_FOR_FILES));
      break;
    case RESTCB_RESTART_NOT_POSSIBLE: rc = restorePrompt(ZCC_MSG_RESTART_NOT_POSSIBLE, r, value, false); break;
    // The number comes from the record when there is one, and only otherwise from the callback's
    // count argument.
    case RESTCB_FILES_PROCESSED: rc = ccMsgFilesProcessed(r ? r->responseCount : count); break;
    case RESTCB_NULL_SYMLINK:
      // A link without a target is not written: it counts as failed.
      ++processedCount;
      ++failedCount;
      rc = restoreNames(ZCC_MSG_NULL_SYMLINK, r, value);
      break;
    case RESTCB_REOPEN_FIRST: case RESTCB_REOPEN_FIRST + 1: case RESTCB_REOPEN_FIRST + 2: case RESTCB_REOPEN_FIRST + 3:
    case RESTCB_REOPEN_LAST:
      rc = ccMsgReopenRs(code, r);
      break;
    case RESTCB_RESTART_PROMPT: case RESTCB_RESTART_FAILED: case RESTCB_RESTART_COMPLETE:
      rc = ccMsgRestartRsm(code, r, value);
      break;
    case RESTCB_BACKUPSET_VOLUME: rc = ccMsgBackupSetGetVolume(r); break;
    case RESTCB_ARCHIVE_DELETED: rc = ccMsgDelete(ZCC_MSG_ARCHIVE_DELETE, r, value, 0); break;
    case RESTCB_DATA_SKIPPED: ++failedCount; rc = restoreFailed(ZCC_MSG_DATA_SKIPPED, r, value, false); break;
    case RESTCB_DEST_LARGER: rc = restorePrompt(ZCC_MSG_DEST_LARGER, r, value, true); break;
    case RESTCB_KRNF_WARNING: rc = restorePrompt(ZCC_MSG_KRNF_WARNING, r, value, true); break;
    case RESTCB_REBOOT_WARNING: rc = restorePrompt(ZCC_MSG_REBOOT_WARNING, r, value, false); break;
    case RESTCB_MISSING_COMPONENT:
      // The message is meant for this one code. Any other value is traced and the restore goes on
      // with nothing counted.
      if (value != RC_DIFF_MISSING_COMPONENT) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgMissingComponent: rc %d is not 646\n", value);
        rc = RC_CONTINUE;
        break;
      }
      ++failedCount;
      rc = restoreFailed(ZCC_MSG_MISSING_COMPONENT, r, value, true);
      break;
    case RESTCB_OBJ_FAILED: rc = ccMsgObjFailed(r, value); break;
    case RESTCB_EXPIRED:
      ++expiredCount;
      if (r) auditNames(r->auditLevel, 1657, r->srcFs, r->srcHl, r->srcLl);
      rc = restoreNames(ZCC_MSG_BACKUP_EXPIRE, r, value);
      break;
    case RESTCB_ARCHIVE_DELETE_CONFIRM: rc = restorePrompt(ZCC_MSG_ARCHIVE_DELETE_CONFIRM, r, value, false); break;
    case RESTCB_REMOTE_OPERATION: rc = ccMsgRemoteOperation(r ? r->remoteOp : nullptr); break;
    case RESTCB_GROUP_DELETED: rc = ccMsgDelete(ZCC_MSG_DELETE_GROUP, r, value, 0); break;
    case RESTCB_RETENTION_EVENT: ++rebindCount; rc = restoreNames(ZCC_MSG_RETENTION_EVENT, r, value); break;
    case RESTCB_TOO_MANY_LINKS: rc = ccMsgDiskFull(ZCC_MSG_TOO_MANY_LINKS, r, value); break;
    case RESTCB_WRONG_KEY: rc = restoreNames(ZCC_MSG_ENC_WRONG_KEY, r, value); break;
    case RESTCB_KEY_REQUEST: rc = ccMsgKeyRs(r); break;
    case RESTCB_ENC_NOT_AUTHORIZED:
      // Counted as failed before the question is asked, so the answer does not change the count.
      ++failedCount;
      rc = restorePrompt(ZCC_MSG_ENC_NOT_AUTHORIZED, r, value, true);
      break;
    case RESTCB_ENC_SKIP_CHECKSUM: rc = restoreNames(ZCC_MSG_ENC_SKIP_CHECKSUM, r, value); break;
    case RESTCB_LANFREE_STATS: rc = ccMsgLanFreeStats(r); break;
    case RESTCB_STATUS_MESSAGE: rc = ccMsgStatusMessage(r); break;
    case RESTCB_BACKUP_DELETE_CONFIRM: case RESTCB_IMAGE_DELETE_CONFIRM:
      rc = restorePrompt(ZCC_MSG_BACKUP_DELETE_CONFIRM, r, value, false);
      break;
    case RESTCB_BACKUP_DELETED: case RESTCB_IMAGE_DELETED:
      rc = ccMsgDelete(ZCC_MSG_BACKUP_DELETE, r, value, 1658);
      break;
    case RESTCB_YES_NO: rc = ccMsgYesNoResponse(r, value); break;
    default:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Invalid msg type %d\n", code);
      break;
  }
  if (!taskStatus->mainLoop) ccHandleMessages();
  if (taskStatus->ccDidUserAbort()) rc = RC_USER_ABORT;
  return rc;
}

namespace {

// The message class of a restore message identifier.
ZccTaskletMsg* newRestoreMsg(ZccTaskletStatus* t, int id) {
  // The class chosen here decides what is filled in later: setDestNames and restoreFailed test the
  // class with dynamic_cast and pass over a message of another kind without an error. An
  // identifier without a case becomes a plain prompt, so a new one that carries names or a failure
  // code must be added above.
  switch (id) {
    case ZCC_MSG_DIR_REST: case ZCC_MSG_NULL_SYMLINK: case ZCC_MSG_ENC_WRONG_KEY: case ZCC_MSG_ENC_SKIP_CHECKSUM:
      return new (std::nothrow) ZccTaskletMsgName(t, static_cast<uint16_t>(id));
    case ZCC_MSG_ENC_NOT_AUTHORIZED:
      return new (std::nothrow) ZccTaskletMsgEncNotAuthorized(t, static_cast<uint16_t>(id));
    case ZCC_MSG_ARCHIVE_DELETE: case ZCC_MSG_DEST_LARGER: case ZCC_MSG_KRNF_WARNING: case ZCC_MSG_BACKUP_EXPIRE:
    case ZCC_MSG_DELETE_GROUP: case ZCC_MSG_RETENTION_EVENT: case ZCC_MSG_BACKUP_DELETE:
      return new (std::nothrow) ZccTaskletMsgNamePrompt(t, static_cast<uint16_t>(id));
    case ZCC_MSG_DISK_FULL: case ZCC_MSG_TOO_MANY_LINKS:
      return new (std::nothrow) ZccTaskletMsgFailedPrompt(t, static_cast<uint16_t>(id));
    case ZCC_MSG_FILE_EXISTS: case ZCC_MSG_ACCESS_DENIED:
      return new (std::nothrow) ZccTaskletMsgFileError(t, static_cast<uint16_t>(id));
    case ZCC_MSG_FAILED_RS: case ZCC_MSG_OBJ_FAILED: case ZCC_MSG_MISSING_COMPONENT: case ZCC_MSG_DATA_UNAVAILABLE:
    case ZCC_MSG_DATA_SKIPPED: case ZCC_MSG_FILE_READONLY: case ZCC_MSG_SIZE_EXCEEDED:
      return new (std::nothrow) ZccTaskletMsgFailed(t, static_cast<uint16_t>(id));
    default:
      return new (std::nothrow) ZccTaskletMsgPrompt(t, static_cast<uint16_t>(id));
  }
}

int setDestNames(ZccTaskletMsg* m, rCallBackData* r, const std::string* serverFs = nullptr) {
  // Returns 0 both when the names were set and when the message or the record has none to set. The
  // destination's file space decides for all three parts: if it is null, the high-level and
  // low-level names come from the source too, so the two places are not mixed.
  auto* n = dynamic_cast<ZccTaskletMsgName*>(m);
  if (!n || !r) return 0;
  // The server's name only where the object is in its stored file space: another
  // destination keeps the place the user chose.
  const char* fs = r->destFs ? r->destFs : r->srcFs;
  if (serverFs && (!r->destFs || !r->hasDestination)) fs = serverFs->c_str();
  return n->ccSetFullName(fs, r->destFs ? r->destHl : r->srcHl, r->destFs ? r->destLl : r->srcLl);
}

// The server's name of the file space r's object is stored in, into *name.
bool serverFsName(ZccTaskStatus* ts, const rCallBackData* r, std::string* name) {
  // False when any link is lacking: the hook, the server table, a record, a file space number
  // other than 0, or a name found for it. Callers use *name only after true.
  const ccFsNameResolver_t resolve = gFsNameResolver.load();
  return resolve && ts && ts->serverTable && r && r->fsID != 0 && resolve(ts->serverTable, r->fsID, name);
}

}  // namespace

// For notices that need no answer. Counting and auditing are left to the caller.
int ZccTaskletStatus::restoreNames(int id, rCallBackData* r, int value) {
  ZccTaskletMsg* m = newRestoreMsg(this, id);
  if (!m) return RC_NO_MEMORY;
  m->value = value;
  if (setDestNames(m, r) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

// For questions: the worker stops until the answer is in and returns it to the restore. Errors
// come back through the same value, so a caller that compares answers must treat an unknown one as
// not granted.
int ZccTaskletStatus::restorePrompt(int id, rCallBackData* r, int value, bool withNames) {
  ZccTaskletMsg* m = newRestoreMsg(this, id);
  if (!m) return RC_NO_MEMORY;
  m->value = value;
  if (withNames && setDestNames(m, r) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  if (int q = askAndWait(m)) return q;
  // Where the reply is stored depends on the message class, so it is looked up. A class without
  // one counts as RC_CONTINUE. The value is copied before the message is deleted.
  int* reply = ccReplyOf(m);
  const int answer = reply ? *reply : RC_CONTINUE;
  delete m;
  return answer;
}

// Raises processedCount on request but not failedCount, which is the caller's task. Pass false
// when the caller has already counted the object as processed, as ccMsgObjFailed does, or the
// object would count twice.
int ZccTaskletStatus::restoreFailed(int id, rCallBackData* r, int value, bool countProcessed) {
  if (countProcessed) ++processedCount;
  ZccTaskletMsg* m = newRestoreMsg(this, id);
  if (!m) return RC_NO_MEMORY;
  m->value = shown(value);
  if (auto* f = dynamic_cast<ZccTaskletMsgFailed*>(m)) {
    f->rc = value;
    f->statusKind = statusNumber;
    f->statusParm = statusParameter;
    if (r && ZccTaskletMsg::ccSetString(r->failureText, &f->text1) != 0) {
      delete m;
      return RC_NO_MEMORY;
    }
  }
  if (setDestNames(m, r) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

int ZccTaskletStatus::ccMsgStartRs(rCallBackData*) {
  if (miniStat) {
    miniStat->createFlag = miniStat->largeObject = miniStat->busy = 0;
    miniStat->restoreKind = 0;
  }
  SetStatusMsg(ST_RESTORING, 0, 0);
  return queue(new (std::nothrow) ZccTaskletMsg(this, ZCC_MSG_START_RS));
}

// Only updates the display and the counters; no message is queued for an object that begins. A
// null record still moves the status line and resets the progress.
int ZccTaskletStatus::ccMsgRestoring(uint16_t code, rCallBackData* r) {
  const uint64_t size = r && r->objAttrib ? r->objAttrib->size : 0;
  if (miniStat && r) {
    setMiniNames(r->destFs, r->destHl, r->destLl);
    miniStat->size = size;
    miniStat->percentage = 0;
    miniStat->restoreKind = r->restoreKind;
    miniStat->largeObject = !(r->objAttrib && isDir(*r->objAttrib)) && size >= largeThreshold ? 1 : 0;
    miniStat->busy = 1;
  }
  currentBytes = 0;
  // The counted variant adds the object when it begins, and ccMsgRestored leaves out the matching
  // RESTCB_RESTORED_COUNTED, so the pair counts it once.
  if (code == RESTCB_RESTORING_COUNTED) ++processedCount;
  if (resetStatus)
    SetStatusMsg(ST_SENDING_AFTER_WAIT, 0, 0);
  else if (statusNumber != ST_SENDING)
    SetStatusMsg(ST_SENDING, 0, 0);
  return RC_CONTINUE;
}

int ZccTaskletStatus::ccMsgRestored(uint16_t code, rCallBackData* r, int value, uint64_t bytes) {
  // The uncounted variant skips counters, audit and journal notice, yet its line is still queued
  // below.
  if (code != RESTCB_RESTORED_UNCOUNTED) {
    ++backedUpCount;
    if (code != RESTCB_RESTORED_COUNTED) ++processedCount;
    if (r && r->auditLevel > 0 && taskStatus->statusBlock) {
      const unsigned msg = taskStatus->statusBlock->funcState == CLI_FUNC_RETRIEVE ? 1656 : 1655;
      auditNames(r->auditLevel, msg, r->destFs, r->destHl, r->destLl);
    }
    if (r && r->journalNotify && r->journalComm) {
      // The daemon drops the entry the restore's own writes made: they are no change to
      // back up.  After a failed notice the rest of the restore tells it nothing.
      const ccRestoreJournalNotice_t notice = gRestoreJournalNotice.load();
      // A root file space is dropped because the high-level name brings its own slash: "/" with
      // "/etc" and "/hosts" gives "/etc/hosts", not "//etc/hosts". "/data" with "/docs" and
      // "/a.txt" gives "/data/docs/a.txt".
      const std::string fs = r->destFs && strcmp(r->destFs, "/") != 0 ? r->destFs : "";
      const std::string name = fs + (r->destHl ? r->destHl : "") + (r->destLl ? r->destLl : "");
      const int kind = r->objAttrib ? (r->objAttrib->type & ATTR_KIND_MASK) : 0;
      const int jrc = notice ? notice(r->journalComm, r->sess ? r->sess : sess, name.c_str(), kind) : 0;
      if (jrc != 0) {
        TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "ccMsgRestored: the journal was not told of %s: %d\n",
                 name.c_str(), jrc);
        r->journalComm = nullptr;
      }
    }
  }
  auto* m = new (std::nothrow) ZccTaskletMsgRestored(this, ZCC_MSG_RESTORED);
  if (!m) return RC_NO_MEMORY;
  m->value = value;
  m->value1 = bytes;  // the object's size, shown on its line
  // The stored object's file space goes under the server's name: in the destination
  // when the object is back in its own place, else in the source shown beside it.
  std::string srvFs;
  const bool known = serverFsName(taskStatus, r, &srvFs);
  int rc = setDestNames(m, r, known ? &srvFs : nullptr);
  // The source is added for every kind but the one that says it should not be shown. It runs only
  // if the destination names were copied, so one test below covers both.
  if (rc == 0 && r && code != RESTCB_RESTORED_NO_SOURCE)
    rc = m->ccSetSrcFullName(known ? srvFs.c_str() : r->srcFs, r->srcHl, r->srcLl);
  if (rc != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

// Counts the object as processed, then separates three cases: a skip counts as failed without a
// log line, a locale failure is only traced, and the rest are counted, logged and entered in the
// run's return code. The display message is queued in all three.
int ZccTaskletStatus::ccMsgFailedRs(rCallBackData* r, int value) {
  ++processedCount;
  // A stored object the restore cannot read is named in the server's file space.
  std::string srvFs;
  const bool known = (value == RC_BAD_ATTRIB_FORMAT || value == RC_FIO_BAD_STREAM || value == RC_ATTRIB_UNREADABLE) &&
                     serverFsName(taskStatus, r, &srvFs);
  if (value == RC_SKIP) {
    // Skipped at a question (a mount, a refused write, a key): not restored, so it
    // counts as failed; the skip line the display prints names it.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgFailedRs: rc %d\n", value);
    ++failedCount;
  } else if (value == RC_FIO_BAD_LOCALE) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgFailedRs: rc %d\n", value);
  } else {
    ++failedCount;
    if (taskStatus->eventDest == 31) nlprintf(11122);
    // Code 2 is replaced by 960 for the message lookup and the log. The queued message keeps the
    // value as it came.
    const int mapped = value == 2 ? 960 : value;
    const uint16_t msgNum = ZccRCMap::ccMap(mapped);
    if (gRC) gRC->set(msgNum);
    // An object with no name left (a set's reader lost it with its header) is counted;
    // the run's own message says where the set could not be read.
    if (r && (r->srcFs || r->destFs)) {
      // A destination that cannot take the object is named itself (a failure of the
      // stored object names its source), with the system's reason when the code came
      // from a system call.
      const bool dest = destinationCode(mapped) && r->destLl && *r->destLl;
      // The three parts are chosen by the same test so that they name one place. The server's file
      // space name applies to the source only, never to a destination.
      const char* fs = dest ? r->destFs : known ? srvFs.c_str() : r->srcFs;
      const char* hl = dest ? r->destHl : r->srcHl;
      const char* ll = dest ? r->destLl : r->srcLl;
      ZccRCLog::kivo(sess, taskStatus->eventDest, msgNum, mapped, baFsPrefix(fs, hl), hl, ll, 0);
      int err = 0;
      // Asked with the code as it came, not with the mapped one. When no system error belongs to
      // that code, no reason line is written.
      if (psLastSysError(value, &err)) {
        char buf[256];
        // This form may return a fixed string and leave the buffer unused, so the returned pointer
        // is what must be printed, not buf.
        const char* why = strerror_r(err, buf, sizeof buf);  // the GNU form
        // The reason names what the system refused: a folder the object goes into.
        const std::string subject = psLastSysErrorSubject();
        SessLockGuard hold(sess);
        if (!subject.empty())
          cuLogEvent(taskStatus->eventDest, sess, kMsgSystemReason, subject.c_str(), "", "", why ? why : "");
        else
          cuLogEvent(taskStatus->eventDest, sess, kMsgSystemReason, baFsPrefix(fs, hl), hl ? hl : "", ll ? ll : "",
                     why ? why : "");
      }
    }
  }
  auto* m = new (std::nothrow) ZccTaskletMsgFailed(this, ZCC_MSG_FAILED_RS);
  if (!m) return RC_NO_MEMORY;
  m->value = shown(value);
  m->rc = value;
  if (setDestNames(m, r, known ? &srvFs : nullptr) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

// A skipped object is counted as processed but neither as failed nor in the log, and it is still
// shown. restoreFailed is told not to count because that has been done here.
int ZccTaskletStatus::ccMsgObjFailed(rCallBackData* r, int value) {
  ++processedCount;
  if (value != RC_SKIP) {
    ++failedCount;
    const uint16_t msgNum = ZccRCMap::ccMap(value);
    if (gRC) gRC->set(msgNum);
    if (r)
      ZccRCLog::kivo(sess, taskStatus->eventDest, msgNum, value, baFsPrefix(r->srcFs, r->srcHl), r->srcHl, r->srcLl,
                     0);
  }
  return restoreFailed(ZCC_MSG_OBJ_FAILED, r, value, false);
}

// Returns the answer that tells the restore whether to replace the file. It either asks the user
// or derives the answer from the standing mode, and both ways give the display a message whose
// action is 1 for asked, 2 for replaced by the mode and 3 for kept.
int ZccTaskletStatus::ccMsgFileExists(rCallBackData* r, int value) {
  int answer;
  if (r && r->promptFlag) {
    auto* m = new (std::nothrow) ZccTaskletMsgFileError(this, ZCC_MSG_FILE_EXISTS);
    if (!m) return RC_NO_MEMORY;
    m->value = value;
    m->action = 1;  // the user is asked
    m->size1 = r->objAttrib ? r->objAttrib->size : 0;
    if (setDestNames(m, r) != 0) {
      delete m;
      return RC_NO_MEMORY;
    }
    if (int q = askAndWait(m)) return q;
    answer = takeReply(m);
  } else {
    // Answered by the standing replace mode: the notice carries the answer, so that the
    // output says what became of the object without asking.
    const uint8_t action = r ? r->action : 0;
    // Standing modes 2 and 4 replace the file; every other mode, and a missing record with its 0,
    // keeps it.
    answer = action == 2 || action == 4 ? 141 : 142;
    auto* m = new (std::nothrow) ZccTaskletMsgFileError(this, ZCC_MSG_FILE_EXISTS);
    if (!m) return RC_NO_MEMORY;
    m->value = value;
    m->action = answer == RC_ANS_YES ? 2 : 3;
    m->size1 = r && r->objAttrib ? r->objAttrib->size : 0;
    if (setDestNames(m, r) != 0) {
      delete m;
      return RC_NO_MEMORY;
    }
    int q = queue(m);
    if (q != RC_CONTINUE) return q;
  }
  // After a yes the object goes on and is counted when its restore ends. For any other answer this
  // is the last event that counts it.
  if (answer != RC_ANS_YES && answer != RC_ANS_YES_ALL) ++processedCount;
  if ((answer == RC_ANS_NO || answer == RC_ANS_NO_ALL) && r) auditNames(r->auditLevel, 1659, r->destFs, r->destHl, r->destLl);
  return answer;
}

int ZccTaskletStatus::ccMsgAccessDenied(rCallBackData* r, int value) {
  ++processedCount;
  if (r) auditNames(r->auditLevel, 1659, r->destFs, r->destHl, r->destLl);
  return restorePrompt(ZCC_MSG_ACCESS_DENIED, r, value, true);
}

// Counted failed unless the answer is a retry: what the retry does is counted then.
int ZccTaskletStatus::ccMsgDiskFull(int id, rCallBackData* r, int value) {
  // An error from restorePrompt, such as a lack of memory, is not a retry either, so it is counted
  // as failed and returned like an answer.
  const int answer = restorePrompt(id, r, value, true);
  if (answer == RC_ANS_RETRY) return answer;
  ++processedCount;
  ++failedCount;
  if (r) auditNames(r->auditLevel, 1659, r->destFs, r->destHl, r->destLl);
  return answer;
}

// The copies run one after another while rc is 0, and a half-filled message is deleted before
// anything is asked. The reply goes back to the restore unchanged.
int ZccTaskletStatus::ccMsgWaitRs(rCallBackData* r, int value) {
  auto* m = new (std::nothrow) ZccTaskletMsgWait(this, ZCC_MSG_WAIT_RS);
  if (!m) return RC_NO_MEMORY;
  m->value = value;
  int rc = setDestNames(m, r);
  if (rc == 0 && r) {
    rc = ZccTaskletMsg::ccSetString(r->waitVolume, &m->volume);
    if (rc == 0) rc = ZccTaskletMsg::ccSetString(r->waitVolume2, &m->text2);
    m->waitReason = r->waitReason;
  }
  if (rc != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  if (int q = askAndWait(m)) return q;
  return takeReply(m);
}

int ZccTaskletStatus::ccMsgWakeup(uint16_t code, rCallBackData*, uint64_t count, double amount, int flags) {
  if (code == RESTCB_MONITOR_PROGRESS) {
    // The monitor reports a running total, so the figures are replaced; adding would count earlier
    // bytes again. The other progress event reports increments.
    transferBytes = count;
    currentBytes = count;
  } else {
    // Flag 1 feeds both the transfer totals and the object's progress, 2 only the progress and 3
    // only the totals. With flag 1, a count of 4096 and 0.5 seconds, transferBytes grows by 4096
    // and transferTime by 500000, and currentBytes by 4096 if the object is large.
    if (flags == 1 || flags == 3) {
      // The restore hands seconds; the transfer time counts microseconds.
      transferBytes += count;
      transferTime += amount * 1e6;
    }
    if ((flags == 1 || flags == 2) && miniStat && miniStat->largeObject) currentBytes += count;
  }
  // An unknown or zero size leaves the percentage alone and avoids a division by zero. As in
  // ccMsgTimer, a value above 100 is shown as 99.
  if (miniStat && miniStat->size) {
    uint64_t pct = currentBytes * 100 / miniStat->size;
    miniStat->percentage = pct > 100 ? 99 : static_cast<int32_t>(pct);
  }
  return RC_CONTINUE;
}

// An auditMsg of 0 means that no audit line is written. The audited name is the source's, since a
// deletion concerns the stored object.
int ZccTaskletStatus::ccMsgDelete(int id, rCallBackData* r, int value, unsigned auditMsg) {
  ++processedCount;
  ++deletedCount;
  if (auditMsg && r) auditNames(r->auditLevel, auditMsg, r->srcFs, r->srcHl, r->srcLl);
  return restoreNames(id, r, value);
}

int ZccTaskletStatus::ccMsgBackupSetGetVolume(rCallBackData* r) {
  auto* m = new (std::nothrow) ZccTaskletMsgBackupset(this, ZCC_MSG_BACKUPSET_VOLUME);
  // The volume block is checked as well as the message, because it is used below without further
  // tests. Deleting a null message is harmless.
  if (!m || !m->volume) {
    delete m;
    return RC_NO_MEMORY;
  }
  if (r) {
    m->setVolumeText(r->volumeText);
    m->volume->answer = r->volumeAnswer;
    // The first volume of a request is the set's own (the name given); later ones are asked.
    m->volume->secondWord = r->volumeAnswer == 1 ? 1 : 2;
  }
  if (int q = askAndWait(m)) return q;
  if (r) {
    r->volumeAnswer = m->volume->answer;
    // The bound is the size of the message's own buffer, so volumeReply must have at least that
    // much room. The volume and the answer travel back in the record; the return value only says
    // that the exchange took place.
    if (r->volumeReply) snprintf(r->volumeReply, sizeof m->volume->volumeText, "%s", m->volume->volumeText);
  }
  delete m;
  return RC_CONTINUE;
}

int ZccTaskletStatus::ccMsgKeyRs(rCallBackData* r) {
  // Without a record or a key there is nothing for the answer to go into, so the user is not
  // asked.
  if (!r || !r->encrKey) return RC_INVALID_PARM;
  auto* m = new (std::nothrow) ZccTaskletMsgKey(this, ZCC_MSG_KEY_RS);
  if (!m) return RC_NO_MEMORY;
  m->keyRing = r->encrKey;
  if (setDestNames(m, r) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  if (int q = askAndWait(m)) return q;
  return takeReply(m);
}

int ZccTaskletStatus::ccMsgStatusMessage(rCallBackData* r) {
  // The text needs the mini status to be shown in, so without one the call is refused and nothing
  // is queued.
  if (!miniStat) return RC_UNEXPECTED;
  StrCopyTrunc(miniStat->statusText, sizeof miniStat->statusText, r ? r->statusText : nullptr);
  auto* m = new (std::nothrow) ZccTaskletMsgStatus(this, ZCC_MSG_STATUS);
  if (!m) return RC_NO_MEMORY;
  // Only this message is marked as free text. statusNumber stays as it was, so later messages
  // still carry the line of the running work.
  m->statusKind = ST_TEXT;
  if (r && ZccTaskletMsg::ccSetString(r->statusText, &m->extraText) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

int ZccTaskletStatus::ccMsgLanFreeStats(rCallBackData* r) {
  auto* m = new (std::nothrow) ZccTaskletMsgLanFreeStats(this, ZCC_MSG_LANFREE_STATS);
  if (!m) return RC_NO_MEMORY;
  // The figures travel in the message and are not added to the tasklet's own lanFree counters,
  // which the backup side fills.
  if (r)
    for (int i = 0; i < 4; ++i) m->lanFree[i] = r->lanFree[i];
  return queue(m);
}

int ZccTaskletStatus::ccMsgFilesProcessed(uint64_t count) {
  auto* m = new (std::nothrow) ZccTaskletMsgFilesProcessed(this, ZCC_MSG_FILES_PROCESSED);
  if (!m) return RC_NO_MEMORY;
  m->count = count;
  return queue(m);
}

// Unlike ccMsgReopen, this leaves the status line alone and only queues the message. The text is
// copied for the one sub-code that shows it.
int ZccTaskletStatus::ccMsgReopenRs(uint16_t code, rCallBackData* r) {
  auto* m = new (std::nothrow) ZccTaskletMsgReopen(this, ZCC_MSG_REOPEN_RS);
  if (!m) return RC_NO_MEMORY;
  // Restore kinds 20 to 24 are the reconnection events 1 to 5.
  m->subCode = ccReopenSubCode(code - RESTCB_REOPEN_FIRST + 1);
  if (r && m->subCode == REOPEN_SUB_TEXT && ZccTaskletMsg::ccSetString(r->reopenText, &m->text) != 0) {
    delete m;
    return RC_NO_MEMORY;
  }
  return queue(m);
}

// All three are questions without object names, and the answer is returned to the restore. Any
// other code is traced and does not stop it.
int ZccTaskletStatus::ccMsgRestartRsm(uint16_t code, rCallBackData* r, int value) {
  switch (code) {
    case RESTCB_RESTART_PROMPT: return restorePrompt(ZCC_MSG_RESTART_PROMPT, r, value, false);
    case RESTCB_RESTART_FAILED: return restorePrompt(ZCC_MSG_RESTART_FAILED, r, value, false);
    case RESTCB_RESTART_COMPLETE: return restorePrompt(ZCC_MSG_RESTART_COMPLETE, r, value, false);
    default:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgRestartRsm: code %d is not served\n", code);
      return RC_CONTINUE;
  }
}

int ZccTaskletStatus::ccMsgYesNoResponse(rCallBackData* r, int value) {
  return restorePrompt(ZCC_MSG_YES_NO, r, value, false);
}
