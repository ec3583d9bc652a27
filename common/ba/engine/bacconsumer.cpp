// The consumer's loop over its transaction queue and its reactions to every send
// result.  A transaction the consumer takes is always finished exactly once: sent and
// post-processed, held until the next one, handed back to the queue or to another
// queue, or post-processed with a code.  currentTxn holds a transaction only while it
// is this consumer's.
#include <cstring>

#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/status/txnblock.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

bool imageRequest(const txnSpec_t* t) { return t && t->funcSpecInfo && t->funcSpecInfo->imageDateFlag; }

bool vmKind(dsBackType_t k) { return (k >= backType_VMBackFull && k <= backType_VMBackIfIncr) || k == 53 || k == 54; }

// The kind of the first item of a transaction, or -1.
int firstItemKind(const txnSpec_t* t) {
  if (!t || !t->itemList || !t->itemList->head) return -1;
  auto* b = static_cast<TxnBlock*>(t->itemList->head->data);
  return b ? b->type : -1;
}

}  // namespace

namespace {

// What a pass does next: go on with its next step, start the next pass, or end the loop.
enum class Go { kOn, kNextPass, kEnd };

// How the loop ends: plainly, with the consumer in error (F1), or also aborting the run (F2).
enum Way { kEnd, kF1, kF2 };

// The loop's own values, kept across passes.
struct ConsumerLoop {
  ZccTxnConsumer* c = nullptr;
  ZccBackupController* ctl = nullptr;
  int skipRest = 0;
  int pendingRc = RC_CONTINUE;  // the result of finishing the last held transaction
  txnSpec_t* big = nullptr;     // the transaction being cut into pieces
  bool tookToken = false;
  Way way = kEnd;  // the ending, once a step chose one
  int code = 0;
};

Go endBy(ConsumerLoop& s, Way way, int code) {
  s.way = way;
  s.code = code;
  return Go::kEnd;
}

// Every ending but a death token is counted like one; the code is the loop's result.
int endLoop(ConsumerLoop& s) {
  ZccBackupController* ctl = s.ctl;
  if (s.way == kF2) TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): ending with rc %d.\n", s.code);
  if (s.way != kEnd) {
    ctl->bacBoolRequest(baC_SetConsumerInError);
    ctl->bacSetRc(s.code, nullptr);
    if (s.way == kF2) ctl->bacAbortProcessing();
  }
  if (!s.tookToken) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue() increment numConsumerDeathtoken\n");
    ctl->bacQDeathTokens(s.c->txnQ, 1);
  }
  return s.code;
}

// The next piece of the big transaction: 0 with the piece, or with none when the
// transaction is used up (it is then forgotten), or the failure.
int nextPiece(ConsumerLoop& s, txnSpec_t** out) {
  *out = nullptr;
  txnSpec_t* piece = nullptr;
  int rc = tlSpecInit(s.big, &piece);
  if (rc != 0) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): Problem with txn spec initialisation rc = %d.\n", rc);
    return rc;
  }
  rc = tlGetNextPieceOfTxn(s.big, piece);
  if (rc != 0) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): Problem with splitting of the txn, rc = %d.\n", rc);
    return rc;
  }
  if (!piece || !piece->itemList) {
    s.big = nullptr;
    return 0;
  }
  piece->pieceNumber = 1;
  *out = piece;
  return 0;
}

// Cutting a big transaction: *fromPiece when a piece became the current transaction.
Go cutBigTxn(ConsumerLoop& s, bool* fromPiece) {
  ZccTxnConsumer* c = s.c;
  tlJnlShortPing(c->txnConsumerObj);
  if (c->session) {
    const int rc = CheckSession2(c->session, SESS_LOAD_SESSION, tlHandleReopenCallBackCon, c->txnConsumerObj);
    if (rc != 0) return endBy(s, kF1, rc);
  }
  txnSpec_t* piece = nullptr;
  if (const int rc = nextPiece(s, &piece)) return endBy(s, kF2, rc);
  if (piece) {
    c->currentTxn = piece;
    *fromPiece = true;
  }
  return Go::kOn;
}

// Waits for an entry and tries the session lock: *locked when it was taken.
Go waitAndLock(ConsumerLoop& s, bool* locked) {
  ZccTxnConsumer* c = s.c;
  const int w = c->txnQ->fifoQgetNextWait(0);
  if (w != 0) return endBy(s, kEnd, w);
  if (!c->session) {
    tlJnlShortPing(c->txnConsumerObj);
    return Go::kOn;
  }
  const int rc = c->session->sessLock(TRYLOCK);
  if (rc == RC_BUSY) {
    // The producer works on the shared session: another consumer may take the entry.
    c->txnQ->fifoQgetNextUnlock();
    c->txnQ->fifoQpostConsumer();
    if (!SessLockGuard(c->session).held()) return endBy(s, kEnd, -1);
    return Go::kNextPass;
  }
  if (rc != 0) {
    tlJnlShortPing(c->txnConsumerObj);
    c->txnQ->fifoQgetNextUnlock();
    return endBy(s, kF1, rc);
  }
  *locked = true;
  return Go::kOn;
}

// The session just locked is checked before the entry is taken.
Go checkLockedSession(ConsumerLoop& s) {
  ZccTxnConsumer* c = s.c;
  tlJnlShortPing(c->txnConsumerObj);
  const int rc = CheckSession2(c->session, SESS_LOAD_SESSION, tlHandleReopenCallBackCon, c->txnConsumerObj);
  if (rc == 0) return Go::kOn;
  c->txnQ->fifoQgetNextUnlock();
  return endBy(s, kF1, rc);
}

// A death token: skipped, kept by a queue others depend on, or the consumer stops
// (after finishing a held transaction).
Go deathToken(ConsumerLoop& s) {
  ZccTxnConsumer* c = s.c;
  ZccBackupController* ctl = s.ctl;
  if (ctl->bacQIgnoreTokens(c->txnQ, 0) > 0) {
    // The token was meant for a consumer that is leaving anyway.
    ctl->bacQIgnoreTokens(c->txnQ, -1);
    ctl->bacQDeathTokens(c->txnQ, -1);
    ctl->bacQRetireTokens(c->txnQ, -1);
    return Go::kNextPass;
  }
  if (ctl->bacQRetireTokens(c->txnQ, 0) > 0)
    ctl->bacQRetireTokens(c->txnQ, -1);
  if (ctl->bacQSharing(c->txnQ, 0) > 0) {
    // Other consumers pass their transactions into this queue: it does not stop.
    ctl->bacQDeathTokens(c->txnQ, -1);
    return Go::kNextPass;
  }
  s.tookToken = true;
  int code = 0;
  if (c->heldTxn) {
    tlSend(c->txnConsumerObj, nullptr, c->heldTxn);
    txnSpec_t* h = c->heldTxn;
    c->heldTxn = nullptr;
    code = c->HandleRcPrivFlush(h);
  }
  return endBy(s, kEnd, code);
}

// Takes the entry: a death token, a big transaction (its first piece becomes the
// current transaction) or a transaction.
Go takeEntry(ConsumerLoop& s) {
  ZccTxnConsumer* c = s.c;
  void* e = nullptr;
  const int g = c->txnQ->fifoQgetNext(&e);
  if (g != 0) return endBy(s, kEnd, g);
  if (!e) return Go::kNextPass;
  if (e == FIFO_DEATH_TOKEN) return deathToken(s);
  auto* t = static_cast<txnSpec_t*>(e);
  if (t->splitTxn) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "BIG txn found\n");
    s.big = t;
    // The piece is made in this pass, under the lock just taken.
    txnSpec_t* piece = nullptr;
    if (const int rc = nextPiece(s, &piece)) return endBy(s, kF2, rc);
    if (!piece) return Go::kNextPass;
    t = piece;
  }
  c->currentTxn = t;
  return Go::kOn;
}

// Out of space: a transaction is only logged, and still finished once.
Go logOnly(ConsumerLoop& s, txnSpec_t* t) {
  s.c->dumpCurrentTltoAuditErrorLog(t);
  s.c->currentTxn = nullptr;
  tlPostProcessTxnSpec(s.c->txnConsumerObj, t, RC_ABORT_NO_STORAGE_SPACE, s.ctl);
  return Go::kNextPass;
}

// A request send: 0 or 140 go on, anything else ends by way of F2.
Go requestDone(ConsumerLoop& s, int r) {
  s.c->currentTxn = nullptr;
  return r == 0 || r == RC_CONTINUE ? Go::kNextPass : endBy(s, kF2, r);
}

// An image send: a transaction to hand on is finished here.
Go imageResult(ConsumerLoop& s, txnSpec_t* t, int r) {
  if (r == RC_TXN_REQUEUE || txnDedupAbort(r) || r == RC_DEDUP_RETRY || r == RC_DEDUP_RETRY2) {
    s.c->currentTxn = nullptr;
    const int p = s.c->HandleRcPrivFlush(t);
    if (p == RC_CONTINUE && s.pendingRc == RC_CONTINUE) return Go::kNextPass;
    return endBy(s, kEnd, p);
  }
  return requestDone(s, r);
}

// The two result fields of the transaction's VM entry, when it has one.
void setVmResults(txnSpec_t* t, int code) {
  auto* vm = static_cast<dsVmEntry_t*>(t->vmEntry);
  if (!vm) return;
  vm->vmFinalRC = code;
  vm->vmFinalRCInternal = code;
}

// A VM send that asks for its request to run again later (41): with the dispatcher the
// request goes back on its pending list.  A refusal is stored in the VM entry, handed
// to the VM send once more and ends the consumer unless it says go on.  Every other
// result but 0 and 140 ends the run; one the send handed back unfinished (41, 254, 255,
// 257, 972) is finished here first, as the request would otherwise never end.
Go vmResult(ConsumerLoop& s, txnSpec_t* t, int r, unsigned specId) {
  ZccBackupController* ctl = s.ctl;
  if (r == RC_TXN_REQUEUE && ctl->bacBoolRequest(baC_QueryVmDispatch) == 1) {
    setVmResults(t, 0);
    const int refused = ctl->bacDispatcher(baC_DispRequeue, specId);
    s.c->currentTxn = nullptr;
    if (refused == 0) return Go::kNextPass;
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): the VM request %u was not requeued, rc = %d.\n", specId,
             refused);
    setVmResults(t, refused);
    const int again = tlVMSend(s.c->txnConsumerObj, t, ctl);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): the VM send told of it answered %d.\n", again);
    return refused == RC_CONTINUE ? Go::kNextPass : endBy(s, kF2, refused);
  }
  if (r == RC_TXN_REQUEUE || txnDedupAbort(r) || r == RC_DEDUP_RETRY) {
    s.c->currentTxn = nullptr;
    tlPostProcessTxnSpec(s.c->txnConsumerObj, t, r, ctl);
  }
  return requestDone(s, r);
}

// The send by the kind of the request; *objects when the transaction goes by the object send.
Go requestSend(ConsumerLoop& s, txnSpec_t* t, bool* objects) {
  ZccTxnConsumer* c = s.c;
  ZccBackupController* ctl = s.ctl;
  txnConsumerObject_t* obj = c->txnConsumerObj;
  const funcSpecInfo_t* fi = t->funcSpecInfo;
  const dsBackType_t kind = fi ? fi->reqKind : backType_Selective;
  if (fi && fi->imageDateFlag && !fi->byDateFlag) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return imageResult(s, t, tlImageSend(obj, t, nullptr));
  }
  if (fi && fi->nasMode != 0) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return requestDone(s, tlNasSend(obj, t));
  }
  if (kind == backType_MailDatabase) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return requestDone(s, tlVrnSend(obj, t));
  }
  if (vmKind(kind)) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    // Read before the send, which may finish the transaction.
    const unsigned specId = fi ? static_cast<unsigned>(fi->dispatchValue) : 0;
    return vmResult(s, t, tlVMSend(obj, t, ctl), specId);
  }
  if (kind == backType_VMScan) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return requestDone(s, tlVMScan(obj, t, ctl));
  }
  if (t->txnType == TXN_TYPE_MONPROC) {
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return requestDone(s, tlMonProcSend(obj, t));
  }
  if (kind == backType_VSSImage && (!t->itemList || firstItemKind(t) == TXN_ITEM_SNAPIMAGE)) {
    if (s.skipRest) return logOnly(s, t);
    ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
    return imageResult(s, t, tlImageSend(obj, t, ctl));
  }
  *objects = true;
  return Go::kOn;
}

// The object send, with the transaction held over from the last pass finished after it.
Go objectSend(ConsumerLoop& s, txnSpec_t* t) {
  ZccTxnConsumer* c = s.c;
  if (s.skipRest) return logOnly(s, t);
  tlSend(c->txnConsumerObj, t, c->heldTxn);
  c->currentTxn = nullptr;
  if (c->heldTxn) {
    txnSpec_t* h = c->heldTxn;
    c->heldTxn = nullptr;
    s.pendingRc = c->HandleRcPrivFlush(h);
  }
  int r = c->HandleRcPrivFlush(t);
  if (r == RC_VOTE_DEFERRED) {
    c->heldTxn = t;
    return Go::kNextPass;
  }
  if (r == RC_ABORT_NO_STORAGE_SPACE) {
    r = RC_CONTINUE;
    s.skipRest = 1;
  }
  if (r != RC_CONTINUE) return endBy(s, kEnd, r);
  if (!c->session && !c->proxyQueue) return endBy(s, kEnd, 0);  // nothing left to send with
  if (s.pendingRc == RC_CONTINUE) return Go::kNextPass;
  return endBy(s, kEnd, RC_CONTINUE);
}

// The current transaction: handed to the proxy queue, or sent.
Go sendCurrent(ConsumerLoop& s) {
  ZccTxnConsumer* c = s.c;
  txnSpec_t* t = c->currentTxn;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Consumer txn entry is: %p\n", static_cast<void*>(t));
  if (c->proxyQueue && s.ctl->bacQRedirected(c->txnQ, 0) > 0) {
    c->proxyQueue->fifoQinsertB4DT(t);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Inserted on other consumer queue: %p\n", static_cast<void*>(t));
    c->currentTxn = nullptr;
    return Go::kNextPass;
  }
  bool objects = false;
  const Go go = requestSend(s, t, &objects);
  return objects ? objectSend(s, t) : go;
}

}  // namespace

int ZccTxnConsumer::HandleQueue() {
  ConsumerLoop s;
  s.c = this;
  s.ctl = controller;
  for (;;) {
    currentTxn = nullptr;
    Go go = Go::kOn;
    bool fromPiece = false;
    if (s.big) go = cutBigTxn(s, &fromPiece);
    if (go == Go::kOn && !fromPiece) {
      bool locked = false;
      go = waitAndLock(s, &locked);
      if (locked) {
        sessionLocked_ = true;
        go = checkLockedSession(s);
      }
      if (go == Go::kOn) go = takeEntry(s);
    }
    if (go == Go::kOn) go = sendCurrent(s);
    if (go == Go::kEnd) {
      const int code = endLoop(s);
      freeLock();
      return code;
    }
    freeLock();
  }
}

namespace {

// What the consumer does with a transaction after its send, by the send's result.
enum class Flush {
  kFinish,       // post-processed, or held while the server's vote is deferred
  kElsewhere,    // another consumer of the queue, another queue or a parked queue takes it
  kRetryOnce,    // as kNewConsumer the first time; the second time its objects fail
  kNewConsumer,  // a new consumer, with a session of its own, sends it again
  kFail,         // every result not listed: the run records it and stops
};

struct FlushRow {
  int result;
  Flush action;
};

constexpr FlushRow kFlushRows[] = {
    {RC_OK, Flush::kFinish},
    {RC_CONTINUE, Flush::kFinish},
    {RC_TXN_REQUEUE, Flush::kElsewhere},
    {TXN_ABORT_BAD_CHUNK, Flush::kRetryOnce},
    {TXN_ABORT_DEDUP_REFUSED, Flush::kRetryOnce},
    {TXN_ABORT_DEDUP_REFUSED_NODE, Flush::kRetryOnce},
    {RC_DEDUP_RETRY, Flush::kNewConsumer},
    {RC_DEDUP_RETRY2, Flush::kNewConsumer},
};

Flush flushAction(int result) {
  for (const FlushRow& r : kFlushRows)
    if (r.result == result) return r.action;
  return Flush::kFail;
}

}  // namespace

int ZccTxnConsumer::HandleRcPrivFlush(txnSpec_t* txn) {
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush() Entering, txnSpecP %p, txnSpecP->rcPrivFlush %d\n",
           static_cast<void*>(txn), txn->result);
  switch (flushAction(txn->result)) {
    case Flush::kFinish: return flushFinish(txn);
    case Flush::kElsewhere: return flushElsewhere(txn);
    case Flush::kRetryOnce: return flushRetryOnce(txn);
    case Flush::kNewConsumer: return flushNewConsumer(txn);
    case Flush::kFail: break;
  }
  return flushFail(txn);
}

void ZccTxnConsumer::reportFailed(txnSpec_t* txn, int code) {
  tlReportFailedObjects(txnConsumerObj, txn);
  if (imageRequest(txn)) controller->bacSetRc(code, nullptr);
}

int ZccTxnConsumer::flushFinish(txnSpec_t* txn) {
  if (txn->serverVote == TXN_VOTE_DEFERRED) return RC_VOTE_DEFERRED;
  tlPostProcessTxnSpec(txnConsumerObj, txn, txn->result, controller);
  return RC_CONTINUE;
}

int ZccTxnConsumer::flushElsewhere(txnSpec_t* txn) {
  ZccBackupController* ctl = controller;
  ctl->bacBoolRequest(baC_SetConsumerInError);
  if (ctl->bacChangeReturnNum(baC_NumConsumers, 0, nullptr) < 2) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__,
             "HandleRcPrivFlush(): We are the only consumer in the system, continue processing transaction.\n");
    reportFailed(txn, ABORT_NO_STORAGE_SPACE2);
    tlPostProcessTxnSpec(txnConsumerObj, txn, RC_TXN_REQUEUE, ctl);
    return RC_CONTINUE;
  }
  if (ctl->bacQConsumers(txnQ, 0) > 1) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__,
             "HandleRcPrivFlush(): Let other consumer on this queue handle this transaction.\n");
    txnQ->fifoQpush(txn, 1);
    ctl->bacQIgnoreTokens(txnQ, 1);
    return RC_TXN_REQUEUE;
  }
  if (!ctl->bacBoolRequest(baC_QueryCollocate)) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__,
             "HandleRcPrivFlush(): Need some other consumer queue to pass the transaction.\n");
    proxyQueue = txnQ;
    if (ctl->bacQShareOther(&proxyQueue) != 1 || !proxyQueue) {
      proxyQueue = nullptr;
      reportFailed(txn, ABORT_NO_STORAGE_SPACE2);
      ctl->bacQDeferredTxns(txnQ, 1);
      txnQ->fifoQpush(txn, 1);
      ctl->bacQPark(txnQ);
      return RC_TXN_REQUEUE;
    }
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "This Q %p, will proxy txns to %p\n", static_cast<void*>(txnQ),
             static_cast<void*>(proxyQueue));
    ctl->bacQRedirected(txnQ, 1);
    proxyQueue->fifoQinsertB4DT(txn);
    dropSession();
    return RC_CONTINUE;
  }
  TRACE_VA(TR_TXN, trSrcFile, __LINE__,
           "HandleRcPrivFlush(): Collocation is set, put transaction in the deferred queue.\n");
  ctl->bacQDeferredTxns(txnQ, 1);
  txnQ->fifoQpush(txn, 1);
  if (ctl->bacQPark(txnQ) == -1 && txn->serverReason == RC_TXN_REQUEUE)
    reportFailed(txn, ABORT_NO_STORAGE_SPACE2);
  return RC_TXN_REQUEUE;
}

int ZccTxnConsumer::flushRetryOnce(txnSpec_t* txn) {
  if (++txn->retryCount > 1) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__,
             "HandleRcPrivFlush(): We re-tried this transaction before, continue processing transaction.\n");
    reportFailed(txn, RC_TOO_MANY_TRIES);
    tlPostProcessTxnSpec(txnConsumerObj, txn, RC_TOO_MANY_TRIES, controller);
    return RC_CONTINUE;
  }
  return flushNewConsumer(txn);
}

int ZccTxnConsumer::flushNewConsumer(txnSpec_t* txn) {
  ZccBackupController* ctl = controller;
  const int result = txn->result;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): Let a new consumer handle this transaction.\n");
  dropSession();
  psThreadDelay(500);
  if (ctl->bacBoolRequest(baC_QueryAbort)) {
    // The run is being aborted, so no replacement would be started: the transaction
    // is finished here, once, and nothing is sent on the session given up.
    TRACE_VA(TR_TXN, trSrcFile, __LINE__,
             "HandleRcPrivFlush(): Cannot start a new consumer, continue processing transaction.\n");
    reportFailed(txn, ABORT_FAILED);
    tlPostProcessTxnSpec(txnConsumerObj, txn, result, ctl);
    return RC_CONTINUE;
  }
  txnQ->fifoQpush(txn, 1);
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): pushed txnSpecP %p into txnQueue %p.\n",
           static_cast<void*>(txn), static_cast<void*>(txnQ));
  ctl->bacQIgnoreTokens(txnQ, 1);
  if (ctl->bacNewCPRequest(baC_ForceConsumer, txnQ) == 1) {
    txnQ->fifoQchangeMaxQSize(3);
    if (ctl->bacQProducers(txnQ, 0) < 1) {
      txnQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
      ctl->bacQDeathTokens(txnQ, 1);
    }
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): return with rcPrivFlush = %d.\n", result);
    return result;
  }
  // Refused after all (an abort came in, or no thread could be started): the
  // transaction stays queued, for another consumer of the queue, the end-of-queue
  // clean-up or the monitor's purge to finish; this consumer, without a session, ends.
  TRACE_VA(TR_TXN, trSrcFile, __LINE__,
           "HandleRcPrivFlush(): Cannot start a new consumer, the transaction stays queued.\n");
  return RC_CONTINUE;
}

int ZccTxnConsumer::flushFail(txnSpec_t* txn) {
  ZccBackupController* ctl = controller;
  const int result = txn->result;
  const int left = ctl->bacChangeReturnNum(baC_NumBaSpecs, 0, nullptr);
  if (left > 0) ctl->bacChangeReturnNum(baC_NumBaSpecs, -left, nullptr);
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): Handling a rc '%d'.\n", result);
  if (result == txn->serverReason || result == ABORT_NO_STORAGE_SPACE2) tlReportFailedObjects(txnConsumerObj, txn);
  ctl->bacBoolRequest(baC_SetConsumerInError);
  ctl->bacSetRc(result, nullptr);
  tlPostProcessTxnSpec(txnConsumerObj, txn, result, ctl);
  ctl->bacAbortProcessing();
  return result;
}

int ZccTxnConsumer::HandleQueueEnd(int rc) {
  ZccBackupController* ctl = controller;
  // A consumer still starting counts: a replacement forced for a transaction handed
  // back must find it in the queue, not cleaned out.  A starting consumer counts itself
  // in before it leaves transit, so the transit count is read first: read the other way
  // round, a replacement that starts between the two reads is missed.
  const int starting = ctl->bacQConsumerInTransit(txnQ, 0);
  const int readers = ctl->bacQConsumers(txnQ, 0) + starting;
  if (readers < 2) {
    ctl->bacQRedirected(txnQ, 1);
    if (ctl->bacQDeferredTxns(txnQ, 0) == 0) {
      for (;;) {
        void* head = txnQ->fifoQreturnIndex0();
        if (!head || head == FIFO_DEATH_TOKEN) break;
        void* e = nullptr;
        if (txnQ->fifoQFlushing(&e) != 0 || !e) break;
        if (!bacIsTxn(e)) break;
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Cleaning txnQ %p litter %p.\n", static_cast<void*>(txnQ), e);
        tlPostProcessTxnSpec(txnConsumerObj, static_cast<txnSpec_t*>(e), RC_TXN_FLUSHED, ctl);
      }
      txnQ->fifoQpostProducer();
    }
  }
  if (proxyQueue) ctl->bacQSharing(proxyQueue, -1);
  if (bacIsTxn(currentTxn)) {
    tlPostProcessTxnSpec(txnConsumerObj, currentTxn, RC_TXN_FLUSHED, ctl);
    currentTxn = nullptr;
    ctl->bacQDeathTokens(txnQ, 1);
  }
  if (heldTxn) {
    tlPostProcessTxnSpec(txnConsumerObj, heldTxn, RC_TXN_FLUSHED, ctl);
    heldTxn = nullptr;
  }
  if (tlIsErrorNoSpace(txnConsumerObj)) ctl->bacSetRc(RC_ABORT_NO_STORAGE_SPACE, nullptr);
  // Only with a session: after 972/973 it was deleted, and the parked queue's
  // transactions would be sent on none.
  if ((rc == 0 || rc == RC_CONTINUE || rc == RC_DEDUP_RETRY || rc == RC_DEDUP_RETRY2) && !proxyQueue && session) {
    fifoObject* parked = txnQ;
    if (ctl->bacQTakeParked(&parked) == 1 && parked) {
      fifoObject* old = txnQ;
      txnQ = parked;
      if (ctl->bacQConsumers(old, -1) < 1)
        ctl->bacQSwitchProducers(old, txnQ);
      ctl->bacQConsumers(txnQ, 1);
      return HandleQueueEnd(HandleQueue());
    }
  }
  if (!taskletDeleted_ && tasklet) {
    ctl->taskStatus->ccDeleteTasklet(tasklet);
    taskletDeleted_ = true;
  }
  return rc;
}

void ZccTxnConsumer::dumpCurrentTltoAuditErrorLog(txnSpec_t* txn) {
  if (!txn || !txn->itemList) return;
  clientOptions* o = session ? session->sessGetOptions() : optGetThreadOptionP();
  if (!o || !o->enhancedAuditLogging) return;
  for (llNode_t* n = txn->itemList->head; n; n = n->next) {
    auto* b = static_cast<TxnBlock*>(n->data);
    if (!b || !b->objName) continue;
    const char* name = fmGetFullName(b->objName);
    char* text = nullptr;
    nlMessage(&text, 2105, name ? name : "");
    if (!text) continue;
    LogMsg(text);
    try {
      LogAuditMsg(text);
    } catch (int err) {
      TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "dumpCurrentTltoAuditErrorLog: audit log refused, errno %d\n", err);
    }
    ZORFREE(text);
  }
}
