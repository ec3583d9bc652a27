// The item states after a failed send or an aborted transaction.
#include "common/ba/txn/txnend.h"

#include <cstdio>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txnsend.h"
#include "common/com/sess.h"
#include "common/fio/attrib.h"
#include "common/filem/fmname.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/mem/zormem.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr uint64_t kSkipSizeFewCommits = 307200;
constexpr int kMaxNoSpaceSkips = 3;

// A catalogue message written to the trace and the error log.
void logMsg(unsigned msg, ...) {
  char* text = nullptr;
  va_list ap;
  va_start(ap, msg);
  nlvsprintf(&text, msg, ap);
  va_end(ap);
  if (!text) return;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "%s", text);
  LogMsg(text);
  zorFree(text, trSrcFile, __LINE__);
}

bool several(const txnPrivConsumer_t* c, int n) { return n > 1 && !c->isGroup; }

const char* nameOf(TxnBlock* item) {
  const char* n = item->objName ? fmGetFullName(item->objName) : nullptr;
  return n ? n : "";
}

// What a failed send makes of the item, by its return code.
enum class Next {
  kStop,         // the consumer stops with the code
  kFail,         // the item fails alone
  kUncompressed, // the item goes again later, uncompressed
  kResend,       // the item goes again in the next attempt
};

struct NextRow {
  int rc;
  Next next;
};

// Every code not listed: the item goes again later.
constexpr NextRow kNextRows[] = {
    {RC_USER_ABORT, Next::kStop},
    {RC_NO_MEMORY, Next::kStop},
    {RC_BAD_VERB, Next::kStop},
    {RC_NO_WORK_DIR, Next::kStop},
    {RC_ACL_NO_FUNCTION, Next::kStop},
    {RC_UNEXPECTED, Next::kStop},
    {RC_PROTOCOL, Next::kStop},
    {SD_RC_NO_COMPRESSOR, Next::kStop},
    {COMM_RC_UNSUPPORTED, Next::kStop},
    {RC_NO_REOPEN, Next::kStop},
    {653, Next::kStop},
    {RC_NOT_FOUND, Next::kFail},
    {SD_RC_NOT_THE_FILE, Next::kFail},
    {RC_FIO_LOOP, Next::kFail},
    {RC_NAME_TOO_LONG, Next::kFail},
    {RC_SKIP, Next::kFail},
    {RC_FIO_FS_GONE, Next::kFail},
    {192, Next::kFail},
    {280, Next::kFail},
    {800, Next::kFail},
    {802, Next::kFail},
    {803, Next::kFail},
    {993, Next::kFail},
    {SD_RC_GREW, Next::kUncompressed},
    {RC_CONFIRM_NO, Next::kResend},
};

}  // namespace

uint32_t findNextState(txnPrivConsumer_t* c, TxnBlock* item, int* rc) {
  *rc = 0;
  const int r = item->objRc;
  if (r < -49 && !c->dedup) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "findNextState(): communication error %d\n", r);
    *rc = r;
    return TXN_NEXT_FATAL;
  }
  for (const NextRow& row : kNextRows) {
    if (row.rc != r) continue;
    switch (row.next) {
      case Next::kStop:
        *rc = r;
        return TXN_NEXT_FATAL;
      case Next::kFail:
        return TXN_NEXT_FAILED;
      case Next::kUncompressed:
        item->compression = 0;
        return TXN_NEXT_RESEND_DEFERRED;
      case Next::kResend:
        return TXN_NEXT_RESEND;
    }
  }
  return TXN_NEXT_RESEND_DEFERRED;
}

uint32_t DetermineAbortMetric(txnPrivConsumer_t* c, TxnBlock* item, uint16_t reason, int* rc) {
  *rc = 0;
  if (c->verbosity == 0) {
    item->objRc = reason;
    return TXN_NEXT_FAILED;
  }
  if (c->noSpaceSkips >= kMaxNoSpaceSkips) {
    *rc = reason;
    return TXN_NEXT_FATAL;
  }
  c->noSpaceSkips++;
  if (reason == ABORT_NO_STORAGE_SPACE2) {
    item->objRc = reason;
    return TXN_NEXT_FAILED;
  }
  bool skip;
  if (c->committedCount < 3)
    skip = item->objAttrib.size > kSkipSizeFewCommits;
  else
    skip = item->objAttrib.size >= c->committedBytes / c->committedCount;
  if (skip) {
    item->objRc = RC_ABORT_NO_STORAGE_SPACE;
    c->lastNoSpaceReason = ABORT_NO_STORAGE_SPACE;
    return TXN_NEXT_FAILED;
  }
  *rc = RC_ABORT_NO_STORAGE_SPACE;
  return TXN_NEXT_FATAL;
}

int HandleMediaWaitCallBack(txnPrivConsumer_t* c, TxnBlock* item) {
  const bool askedBefore = c->mediaWaitAsked != 0;
  auto ask = [&]() -> int {
    if (!c->statusCallback) return RC_CONTINUE;
    return c->statusCallback(BA_CB_WAIT, item, c->callbackData);
  };
  if (c->mediaWaitMode == MW_PROMPT && !c->mediaWaitAsked) {
    item->objRc = 0;
    c->mediaWaitMode = ask();
    c->mediaWaitAsked = 1;
  }
  switch (c->mediaWaitMode) {
    case RC_USER_ABORT:
      return RC_USER_ABORT;
    case MW_PROMPT:
    case MW_WAIT: {
      if (askedBefore) return MW_RESEND;
      item->objRc = 1;
      int answer = ask();
      c->mediaWaitAsked = 1;
      if (answer == MW_INVALID_1 || answer == MW_INVALID_2) {
        // Not valid answers to a media wait: noted, then taken as continue.
        logMsg(20273, answer);
        return MW_RESEND;
      }
      if (answer == RC_CONTINUE) return MW_RESEND;
      return answer;
    }
    case MW_SKIP:
      return MW_SKIPPED;
    case MW_INVALID_1:
    case MW_INVALID_2:
      // Not valid answers to a media wait: noted, then taken as continue (below).
      logMsg(20273, c->mediaWaitMode);
      [[fallthrough]];
    default:
      c->mediaWaitMode = MW_PROMPT;
      return MW_RESEND;
  }
}

uint32_t HandleAbortDuplicateObject(TxnBlock* item, Sess_o*, int* rc) {
  *rc = 0;
  fileSpec_t* f = item->objName;
  if (f && f->doRename) {
    // The object is named as the rename makes it.
    fileSpec_t* target = fmCopyFileSpec(f);
    const char* full = nullptr;
    if (target && fmSetPathName(target, f->newPathName ? f->newPathName : "") == 0 &&
        fmSetFileName(target, f->newFileName ? f->newFileName : "") == 0)
      full = fmGetFullName(target);
    if (!full) {
      if (target) fmDeleteFileSpec(target);
      *rc = TXN_ABORT_DUPLICATE_OBJECT;
      return TXN_NEXT_FATAL;
    }
    char text[1400];
    snprintf(text, sizeof text, "Duplicate object '%s' was found on the server. Trying to force rename.\n", full);
    fmDeleteFileSpec(target);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "%s", text);
    LogMsg(text);
    fmSetDoRenameAlways(f, 1);
  }
  return TXN_NEXT_RESEND;
}

namespace {

// What the server's abort reason makes of an item sent in the aborted attempt.
enum class Abort {
  kResend,            // the item goes again
  kAloneElseFail,     // alone when several went, else it fails with the reason
  kDirAloneElseFail,  // as kAloneElseFail; a lone directory link is recorded as a directory
  kMediaWait,         // the user is asked (HandleMediaWaitCallBack)
  kNoSpace,           // alone when several went, else DetermineAbortMetric
  kEstimateExceeded,  // the item goes again with an enlarged estimate
  kFsLocked,          // the consumer stops, with the notice of a locked file space
  kObjectLimit,       // the consumer stops, with the notice of the node's object limit
  kStop,              // the consumer stops with the reason
  kDuplicate,         // alone when several went; a file, directory, expiry or update is renamed by force
  kResendCleared,     // the item goes again with its retries cleared; the consumer stops with the reason
  kBadSubfileToken,   // the item goes again alone, as a full file
  kHeld,              // the item fails: the server holds it
  kAloneWithReason,   // the item goes again alone, the reason its return code
  kAlone,             // the item goes again alone
  kUnknown,           // every reason not listed: the consumer stops with it, noted in the log
};

struct AbortRow {
  int reason;
  Abort action;
};

constexpr AbortRow kAbortRows[] = {
    {ABORT_NONE, Abort::kResend},
    {15, Abort::kResend},
    {ABORT_NO_MATCH, Abort::kAloneElseFail},
    {8, Abort::kAloneElseFail},
    {10, Abort::kAloneElseFail},
    {4, Abort::kDirAloneElseFail},
    {ABORT_MEDIA_WAIT, Abort::kMediaWait},
    {ABORT_NO_STORAGE_SPACE, Abort::kNoSpace},
    {ABORT_NO_STORAGE_SPACE2, Abort::kNoSpace},
    {ABORT_SIZE_ESTIMATE_EXCEEDED, Abort::kEstimateExceeded},
    {TXN_ABORT_FS_LOCKED, Abort::kFsLocked},
    {TXN_ABORT_OBJECT_LIMIT, Abort::kObjectLimit},
    {ABORT_FAILED, Abort::kStop},
    {ABORT_BY_CLIENT, Abort::kStop},
    {ABORT_NO_MORE_DATA, Abort::kStop},
    {7, Abort::kStop},
    {ABORT_DATA_UNAVAILABLE, Abort::kStop},
    {16, Abort::kStop},
    {17, Abort::kStop},
    {18, Abort::kStop},
    {29, Abort::kStop},
    {30, Abort::kStop},
    {38, Abort::kStop},
    {241, Abort::kStop},
    {247, Abort::kStop},
    {258, Abort::kStop},
    {TXN_ABORT_DUPLICATE_OBJECT, Abort::kDuplicate},
    {RC_TXN_REQUEUE, Abort::kResendCleared},
    {TXN_ABORT_BAD_CHUNK, Abort::kResendCleared},
    {TXN_ABORT_DEDUP_REFUSED, Abort::kResendCleared},
    {TXN_ABORT_DEDUP_REFUSED_NODE, Abort::kResendCleared},
    {TXN_ABORT_BAD_SUBFILE_TOKEN, Abort::kBadSubfileToken},
    {TXN_ABORT_OBJECT_HELD, Abort::kHeld},
    {RC_CRC_MISMATCH, Abort::kAloneWithReason},
    {242, Abort::kAlone},
};

Abort abortAction(int reason) {
  for (const AbortRow& r : kAbortRows)
    if (r.reason == reason) return r.action;
  return Abort::kUnknown;
}

bool duplicateRenames(const TxnBlock* item) {
  return item->type == TXN_ITEM_FILE || item->type == TXN_ITEM_DIR || item->type == TXN_ITEM_EXPIRE ||
         item->type == TXN_ITEM_ATTRIB_ONLY;
}

// The server waits for a medium: the user's answer, asked without the session lock.
uint32_t mediaWait(txnPrivConsumer_t* c, TxnBlock* item, int n, int* rc) {
  if (n > 1 && c->retryAlone) return TXN_NEXT_RESEND_ALONE;
  // The session lock is given up while the user is asked (when this thread holds it).
  Sess_o* s = c->sess && c->sess->sessLock(HAVELOCK) == 1 ? c->sess : nullptr;
  if (s) s->sessLock(FREELOCK);
  const int answer = HandleMediaWaitCallBack(c, item);
  if (s) {
    int lrc = s->sessLock(GETLOCK);
    if (lrc != 0) {
      *rc = lrc;
      return TXN_NEXT_FATAL;
    }
  }
  if (answer == RC_USER_ABORT) {
    *rc = RC_USER_ABORT;
    return TXN_NEXT_FATAL;
  }
  if (answer == MW_SKIPPED) {
    item->objRc = RC_SKIP;
    return TXN_NEXT_FAILED;
  }
  if (answer == MW_RESEND) {
    item->mediaWaitMode = 2;
    return c->retryAlone ? TXN_NEXT_RESEND_ALONE : TXN_NEXT_RESEND;
  }
  // Any other answer would leave the item neither sent nor retired: it fails.
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "findAbortState(): media wait answered %d, %s fails.\n", answer,
           nameOf(item));
  item->objRc = answer;
  return TXN_NEXT_FAILED;
}

}  // namespace

uint32_t findAbortState(txnPrivConsumer_t* c, TxnBlock* item, uint16_t reason, int n, int* rc) {
  *rc = 0;
  switch (abortAction(reason)) {
    case Abort::kResend:
      return TXN_NEXT_RESEND;
    case Abort::kAloneElseFail:
      if (n > 1) return TXN_NEXT_RESEND_ALONE;
      item->objRc = reason;
      return TXN_NEXT_FAILED;
    case Abort::kDirAloneElseFail:
      if (n > 1) return TXN_NEXT_RESEND_ALONE;
      if (n == 1 && (item->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR &&
          (item->objAttrib.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK)
        item->objAttrib.type = ATTR_KIND_DIR | ATTR_PLACE_ORDINARY;
      item->objRc = reason;
      return TXN_NEXT_FAILED;
    case Abort::kMediaWait:
      return mediaWait(c, item, n, rc);
    case Abort::kNoSpace:
      if (several(c, n)) return TXN_NEXT_RESEND_ALONE;
      return DetermineAbortMetric(c, item, reason, rc);
    case Abort::kEstimateExceeded:
      item->objRc = reason;
      item->abortMark = 1;
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "findAbortState(): SIZE_ESTIMATE_EXCEEDED, retries = %d ", item->retries);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, " %s is going to be re-send\n", nameOf(item));
      return n > 1 ? TXN_NEXT_RESEND_ALONE : TXN_NEXT_RESEND;
    case Abort::kFsLocked:
      logMsg(20270, reason);
      logMsg(20271);
      *rc = reason;
      return TXN_NEXT_FATAL;
    case Abort::kObjectLimit:
      logMsg(20267, reason);
      logMsg(20268);
      logMsg(20269);
      *rc = reason;
      return TXN_NEXT_FATAL;
    case Abort::kStop:
      *rc = reason;
      return TXN_NEXT_FATAL;
    case Abort::kDuplicate:
      if (several(c, n)) return TXN_NEXT_RESEND_ALONE;
      if (duplicateRenames(item)) return HandleAbortDuplicateObject(item, c->sess, rc);
      logMsg(20272, reason);
      *rc = reason;
      return TXN_NEXT_FATAL;
    case Abort::kResendCleared:
      item->retries = 0;
      *rc = reason;
      return TXN_NEXT_RESEND;
    case Abort::kBadSubfileToken:
      LogMsg("Invalid subfile recognition token encountered in transaction. Resending transaction using full file "
             "backup.\n");
      sdSubfileRefused(c->dcObj, item->objName);
      item->objRc = reason;
      return TXN_NEXT_RESEND_ALONE;
    case Abort::kHeld:
      logMsg(1513, nameOf(item));
      item->objRc = reason;
      return TXN_NEXT_FAILED;
    case Abort::kAloneWithReason:
      item->objRc = reason;
      return TXN_NEXT_RESEND_ALONE;
    case Abort::kAlone:
      return TXN_NEXT_RESEND_ALONE;
    case Abort::kUnknown:
      break;
  }
  logMsg(20272, reason);
  *rc = reason;
  return TXN_NEXT_FATAL;
}
