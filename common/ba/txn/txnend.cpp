// The item states after a failed send or an aborted transaction.
#include "common/ba/txn/txnend.h"

#include <cstdio>

#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/mem/zormem.h"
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

}  // namespace

uint32_t findNextState(txnPrivConsumer_t* c, TxnBlock* item, int* rc) {
  *rc = 0;
  const int r = item->objRc;
  if (r < -49 && !c->dedup) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "findNextState(): communication error %d\n", r);
    *rc = r;
    return TXN_NEXT_FATAL;
  }
  switch (r) {
    case 101:
      *rc = 101;
      return TXN_NEXT_FATAL;
    case 102: case 113: case 114: case 115: case 131: case 136: case 154: case 156: case 500: case 653:
      *rc = r;
      return TXN_NEXT_FATAL;
    case 104: case 106: case 118: case 119: case 159: case 162: case 192: case 280: case 800: case 802:
    case 803: case 993:
      return TXN_NEXT_FAILED;
    case 155:
      item->compression = 0;
      return TXN_NEXT_RESEND_DEFERRED;
    case 157:
      return TXN_NEXT_RESEND;
    default:
      return TXN_NEXT_RESEND_DEFERRED;
  }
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
  if (reason == 12) {
    item->objRc = reason;
    return TXN_NEXT_FAILED;
  }
  bool skip;
  if (c->committedCount < 3)
    skip = item->objAttrib.size > kSkipSizeFewCommits;
  else
    skip = item->objAttrib.size >= c->committedBytes / c->committedCount;
  if (skip) {
    item->objRc = 11;
    c->lastNoSpaceReason = 11;
    return TXN_NEXT_FAILED;
  }
  *rc = 11;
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
      if (answer == RC_CONTINUE) return MW_RESEND;
      if (answer == MW_INVALID_1 || answer == MW_INVALID_2) {
        // Not valid answers to a media wait: the object is not sent.
        logMsg(20273, answer);
        return answer;
      }
      return answer;
    }
    case MW_SKIP:
      return MW_SKIPPED;
    case MW_INVALID_1:
    case MW_INVALID_2:
      logMsg(20273, c->mediaWaitMode);
      {
        const int answer = c->mediaWaitMode;
        c->mediaWaitMode = MW_PROMPT;
        return answer;
      }
    default:
      c->mediaWaitMode = MW_PROMPT;
      return MW_RESEND;
  }
}

uint32_t HandleAbortDuplicateObject(TxnBlock* item, Sess_o*, int* rc) {
  *rc = 0;
  fileSpec_t* f = item->objName;
  if (f && f->doRename) {
    const char* full = fmGetFullName(f);
    if (!full) {
      *rc = 32;
      return TXN_NEXT_FATAL;
    }
    char text[1400];
    snprintf(text, sizeof text, "Duplicate object '%s' was found on the server. Trying to force rename.\n", full);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "%s", text);
    LogMsg(text);
    fmSetDoRenameAlways(f, 1);
  }
  return TXN_NEXT_RESEND;
}

uint32_t findAbortState(txnPrivConsumer_t* c, TxnBlock* item, uint16_t reason, int n, int* rc) {
  *rc = 0;
  switch (reason) {
    case 0:
    case 15:
      return TXN_NEXT_RESEND;
    case 2:
    case 8:
    case 10:
      if (n > 1) return TXN_NEXT_RESEND_ALONE;
      item->objRc = reason;
      return TXN_NEXT_FAILED;
    case 4:
      if (n > 1) return TXN_NEXT_RESEND_ALONE;
      if (n == 1 && (item->objAttrib.type & 0x7) == 2 && ((item->objAttrib.type >> 3) & 7) == 2)
        item->objAttrib.type = 10;
      item->objRc = reason;
      return TXN_NEXT_FAILED;
    case 9: {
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
        item->objRc = 159;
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
    case 11:
    case 12:
      if (several(c, n)) return TXN_NEXT_RESEND_ALONE;
      return DetermineAbortMetric(c, item, reason, rc);
    case 13:
      item->objRc = reason;
      item->abortMark = 1;
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "findAbortState(): SIZE_ESTIMATE_EXCEEDED, retries = %d ", item->retries);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, " %s is going to be re-send\n", nameOf(item));
      return n > 1 ? TXN_NEXT_RESEND_ALONE : TXN_NEXT_RESEND;
    case 24:
      logMsg(20270, reason);
      logMsg(20271);
      *rc = 24;
      return TXN_NEXT_FATAL;
    case 25:
      logMsg(20267, reason);
      logMsg(20268);
      logMsg(20269);
      *rc = 25;
      return TXN_NEXT_FATAL;
    case 1: case 3: case 5: case 7: case 14: case 16: case 17: case 18: case 29: case 30: case 38: case 241:
    case 247: case 258:
      *rc = reason;
      return TXN_NEXT_FATAL;
    case 32:
      if (several(c, n)) return TXN_NEXT_RESEND_ALONE;
      if (item->type == 1 || item->type == 2 || item->type == 5 || item->type == 9)
        return HandleAbortDuplicateObject(item, c->sess, rc);
      logMsg(20272, reason);
      *rc = 32;
      return TXN_NEXT_FATAL;
    case 41: case 254: case 255: case 257:
      item->retries = 0;
      *rc = reason;
      return TXN_NEXT_RESEND;
    case 44:
      LogMsg("Invalid subfile recognition token encountered in transaction. Resending transaction using full file "
             "backup.\n");
      item->objRc = 44;
      return TXN_NEXT_RESEND_ALONE;
    case 45:
      logMsg(1513, nameOf(item));
      item->objRc = 45;
      return TXN_NEXT_FAILED;
    case 236:
      item->objRc = 236;
      return TXN_NEXT_RESEND_ALONE;
    case 242:
      return TXN_NEXT_RESEND_ALONE;
    default:
      logMsg(20272, reason);
      *rc = reason;
      return TXN_NEXT_FATAL;
  }
}
