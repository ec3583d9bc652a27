// The consumer's loop over its transaction queue and its reactions to every send
// result.  A transaction the consumer takes is always finished exactly once: sent and
// post-processed, held until the next one, handed back to the queue or to another
// queue, or post-processed with a code.  currentTxn holds a transaction only while it
// is this consumer's.
#include <cstring>

#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/engine/baentry.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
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

int ZccTxnConsumer::HandleQueue() {
  ZccBackupController* ctl = controller;
  int skipRest = 0;
  int pendingRc = RC_CONTINUE;
  txnSpec_t* big = nullptr;
  bool tookToken = false;
  enum Way { kEnd, kF1, kF2 };
  auto finish = [&](Way way, int code) {
    if (way == kF2) TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): ending with rc %d.\n", code);
    if (way != kEnd) {
      ctl->bacBoolRequest(baC_SetConsumerInError);
      ctl->bacSetRc(code, nullptr);
      if (way == kF2) ctl->bacAbortProcessing();
    }
    if (!tookToken) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue() increment numConsumerDeathtoken\n");
      ctl->bacTxnQRequest(&txnQ, baC_QDeathTokens, 1, nullptr, nullptr);
    }
    freeLock();
    return code;
  };

  // The next piece of the big transaction: 0 with the piece, or with none when the
  // transaction is used up (it is then forgotten), or the failure.
  auto nextPiece = [&](txnSpec_t** out) -> int {
    *out = nullptr;
    txnSpec_t* piece = nullptr;
    int s = tlSpecInit(big, &piece);
    if (s != 0) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): Problem with txn piece initialisation rc = %d.\n", s);
      return s;
    }
    s = tlGetNextPieceOfTxn(big, piece);
    if (s != 0) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleQueue(): Problem with splitting of the txn, rc = %d.\n", s);
      return s;
    }
    if (!piece || !piece->itemList) {
      big = nullptr;
      return 0;
    }
    piece->pieceNumber = 1;
    *out = piece;
    return 0;
  };

  // Out of space: a transaction is only logged, and still finished once.
  auto logOnly = [&](txnSpec_t* t) {
    dumpCurrentTltoAuditErrorLog(t);
    currentTxn = nullptr;
    tlPostProcessTxnSpec(txnConsumerObj, t, 11, ctl);
    freeLock();
  };

  for (;;) {
    currentTxn = nullptr;
    bool fromPiece = false;
    if (big) {
      tlJnlShortPing(txnConsumerObj);
      if (session) {
        int c = CheckSession2(session, SESS_LOAD_SESSION, tlHandleReopenCallBackCon, txnConsumerObj);
        if (c != 0) return finish(kF1, c);
      }
      txnSpec_t* piece = nullptr;
      if (int p = nextPiece(&piece)) return finish(kF2, p);
      if (piece) {
        currentTxn = piece;
        fromPiece = true;
      }
    }

    if (!fromPiece) {
      int w = txnQ->fifoQgetNextWait(0);
      if (w != 0) return finish(kEnd, w);
      if (session) {
        int l = session->sessLock(TRYLOCK);
        if (l == RC_BUSY) {
          // The producer works on the shared session: another consumer may take the entry.
          txnQ->fifoQgetNextUnlock();
          txnQ->fifoQpostConsumer();
          if (session->sessLock(GETLOCK) != 0) return finish(kEnd, -1);
          session->sessLock(FREELOCK);
          continue;
        }
        if (l != 0) {
          tlJnlShortPing(txnConsumerObj);
          txnQ->fifoQgetNextUnlock();
          return finish(kF1, l);
        }
        sessionLocked_ = true;
        tlJnlShortPing(txnConsumerObj);
        int c = CheckSession2(session, SESS_LOAD_SESSION, tlHandleReopenCallBackCon, txnConsumerObj);
        if (c != 0) {
          txnQ->fifoQgetNextUnlock();
          return finish(kF1, c);
        }
      } else {
        tlJnlShortPing(txnConsumerObj);
      }
      void* e = nullptr;
      int g = txnQ->fifoQgetNext(&e);
      if (g != 0) return finish(kEnd, g);
      if (!e) {
        freeLock();
        continue;
      }
      if (e == FIFO_DEATH_TOKEN) {
        if (ctl->bacTxnQRequest(&txnQ, baC_QIgnoreTokens, 0, nullptr, nullptr) > 0) {
          // The token was meant for a consumer that is leaving anyway.
          ctl->bacTxnQRequest(&txnQ, baC_QIgnoreTokens, -1, nullptr, nullptr);
          ctl->bacTxnQRequest(&txnQ, baC_QDeathTokens, -1, nullptr, nullptr);
          ctl->bacTxnQRequest(&txnQ, baC_QRetireTokens, -1, nullptr, nullptr);
          freeLock();
          continue;
        }
        if (ctl->bacTxnQRequest(&txnQ, baC_QRetireTokens, 0, nullptr, nullptr) > 0)
          ctl->bacTxnQRequest(&txnQ, baC_QRetireTokens, -1, nullptr, nullptr);
        if (ctl->bacTxnQRequest(&txnQ, baC_QSharing, 0, nullptr, nullptr) > 0) {
          // Other consumers pass their transactions into this queue: it does not stop.
          ctl->bacTxnQRequest(&txnQ, baC_QDeathTokens, -1, nullptr, nullptr);
          freeLock();
          continue;
        }
        tookToken = true;
        int code = 0;
        if (heldTxn) {
          tlSend(txnConsumerObj, nullptr, heldTxn);
          txnSpec_t* h = heldTxn;
          heldTxn = nullptr;
          code = HandleRcPrivFlush(h);
          if (code == RC_CONTINUE) code = 0;
        }
        return finish(kEnd, code);
      }
      auto* t = static_cast<txnSpec_t*>(e);
      if (t->splitTxn) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "BIG txn found\n");
        big = t;
        // The piece is made in this pass, under the lock just taken.
        txnSpec_t* piece = nullptr;
        if (int p = nextPiece(&piece)) return finish(kF2, p);
        if (!piece) {
          freeLock();
          continue;
        }
        t = piece;
      }
      currentTxn = t;
    }

    txnSpec_t* t = currentTxn;
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Consumer txn entry is: %p\n", static_cast<void*>(t));
    if (proxyQueue && ctl->bacTxnQRequest(&txnQ, baC_QRedirected, 0, nullptr, nullptr) > 0) {
      proxyQueue->fifoQinsertB4DT(t);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Inserted on other consumer queue: %p\n", static_cast<void*>(t));
      currentTxn = nullptr;
      freeLock();
      continue;
    }

    const funcSpecInfo_t* fi = t->funcSpecInfo;
    const dsBackType_t kind = fi ? fi->reqKind : backType_Selective;
    // A request send: 0 or 140 go on, anything else ends by way of F2.
    auto requestDone = [&](int r) -> int {
      currentTxn = nullptr;
      return r == 0 || r == RC_CONTINUE ? -1 : r;
    };
    auto imageResult = [&](int r) -> int {
      if (r == RC_TXN_REQUEUE || r == 254 || r == 255 || r == 257 || r == RC_DEDUP_RETRY || r == RC_DEDUP_RETRY2) {
        currentTxn = nullptr;
        int p = HandleRcPrivFlush(t);
        if (p == RC_CONTINUE && pendingRc == RC_CONTINUE) return -1;
        return -1000 - p;  // the loop ends with p
      }
      return requestDone(r);
    };
    int outcome = -2;  // -2: the object send below
    if (fi && fi->imageDateFlag && !fi->byDateFlag) {
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      // The image is sent once, from the transaction that holds its item; the end of the
      // request comes as a transaction without one.
      if (firstItemKind(t) == -1) {
        tlPostProcessTxnSpec(txnConsumerObj, t, 0, ctl);
        outcome = requestDone(0);
      } else {
        outcome = imageResult(tlImageSend(txnConsumerObj, t, nullptr));
      }
    } else if (fi && fi->nasMode != 0) {
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      outcome = requestDone(tlNasSend(txnConsumerObj, t));
    } else if (kind == backType_MailDatabase) {
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      outcome = requestDone(tlVrnSend(txnConsumerObj, t));
    } else if (vmKind(kind)) {
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      outcome = requestDone(tlVMSend(txnConsumerObj, t, ctl));
    } else if (kind == backType_VMScan) {
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      outcome = requestDone(tlVMScan(txnConsumerObj, t, ctl));
    } else if (t->txnType == TXN_TYPE_MONPROC) {
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      outcome = requestDone(tlMonProcSend(txnConsumerObj, t));
    } else if (kind == backType_VSSImage && (!t->itemList || firstItemKind(t) == TXN_ITEM_SNAPIMAGE)) {
      if (skipRest) {
        logOnly(t);
        continue;
      }
      ctl->bacChangeReturnNum(baC_NumBaSpecs, -1, nullptr);
      outcome = imageResult(tlImageSend(txnConsumerObj, t, ctl));
    }
    if (outcome == -1) {
      freeLock();
      continue;
    }
    if (outcome <= -1000) {
      return finish(kEnd, -1000 - outcome);
    }
    if (outcome != -2) return finish(kF2, outcome);

    // The object send.
    if (skipRest) {
      logOnly(t);
      continue;
    }
    tlSend(txnConsumerObj, t, heldTxn);
    currentTxn = nullptr;
    if (heldTxn) {
      txnSpec_t* h = heldTxn;
      heldTxn = nullptr;
      pendingRc = HandleRcPrivFlush(h);
    }
    int r = HandleRcPrivFlush(t);
    if (r == RC_VOTE_DEFERRED) {
      heldTxn = t;
      freeLock();
      continue;
    }
    if (r == RC_ABORT_NO_STORAGE_SPACE) {
      r = RC_CONTINUE;
      skipRest = 1;
    }
    if (r == RC_CONTINUE) {
      if (!session && !proxyQueue) return finish(kEnd, 0);  // nothing left to send with
      if (pendingRc == RC_CONTINUE) {
        freeLock();
        continue;
      }
      return finish(kEnd, RC_CONTINUE);
    }
    return finish(kEnd, r);
  }
}

int ZccTxnConsumer::HandleRcPrivFlush(txnSpec_t* txn) {
  ZccBackupController* ctl = controller;
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush() Entering, txnSpecP %p, txnSpecP->rcPrivFlush %d\n",
           static_cast<void*>(txn), txn->result);
  const int result = txn->result;
  switch (result) {
    case 0:
    case RC_CONTINUE:
      if (txn->serverVote == TXN_VOTE_DEFERRED) return RC_VOTE_DEFERRED;
      tlPostProcessTxnSpec(txnConsumerObj, txn, result, ctl);
      return RC_CONTINUE;
    case 41: {
      ctl->bacBoolRequest(baC_SetConsumerInError);
      if (ctl->bacChangeReturnNum(baC_NumConsumers, 0, nullptr) < 2) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "HandleRcPrivFlush(): We are the only consumer in the system, continue processing transaction.\n");
        tlReportFailedObjects(txnConsumerObj, txn);
        if (imageRequest(txn)) ctl->bacSetRc(12, nullptr);
        tlPostProcessTxnSpec(txnConsumerObj, txn, 41, ctl);
        return RC_CONTINUE;
      }
      if (ctl->bacTxnQRequest(&txnQ, baC_QConsumers, 0, nullptr, nullptr) > 1) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "HandleRcPrivFlush(): Let other consumer on this queue handle this transaction.\n");
        txnQ->fifoQpush(txn, 1);
        ctl->bacTxnQRequest(&txnQ, baC_QIgnoreTokens, 1, nullptr, nullptr);
        return RC_TXN_REQUEUE;
      }
      if (!ctl->bacBoolRequest(baC_QueryCollocate)) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "HandleRcPrivFlush(): Need some other consumer queue to pass the transaction.\n");
        proxyQueue = txnQ;
        if (ctl->bacTxnQRequest(&proxyQueue, baC_QFindOther, 1, nullptr, nullptr) != 1 || !proxyQueue) {
          proxyQueue = nullptr;
          tlReportFailedObjects(txnConsumerObj, txn);
          if (imageRequest(txn)) ctl->bacSetRc(12, nullptr);
          ctl->bacTxnQRequest(&txnQ, baC_QDeferredTxns, 1, nullptr, nullptr);
          txnQ->fifoQpush(txn, 1);
          fifoObject* own = txnQ;
          ctl->bacTxnQRequest(&own, baC_QDeferred, 1, nullptr, nullptr);
          return RC_TXN_REQUEUE;
        }
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "This Q %p, will proxy txns to %p\n", static_cast<void*>(txnQ),
                 static_cast<void*>(proxyQueue));
        ctl->bacTxnQRequest(&txnQ, baC_QRedirected, 1, nullptr, nullptr);
        proxyQueue->fifoQinsertB4DT(txn);
        dropSession();
        return RC_CONTINUE;
      }
      TRACE_VA(TR_TXN, trSrcFile, __LINE__,
               "HandleRcPrivFlush(): Collocation is set, put transaction in the deferred queue.\n");
      ctl->bacTxnQRequest(&txnQ, baC_QDeferredTxns, 1, nullptr, nullptr);
      txnQ->fifoQpush(txn, 1);
      fifoObject* own = txnQ;
      if (ctl->bacTxnQRequest(&own, baC_QDeferred, 1, nullptr, nullptr) == -1 && txn->serverReason == 41) {
        tlReportFailedObjects(txnConsumerObj, txn);
        if (imageRequest(txn)) ctl->bacSetRc(12, nullptr);
      }
      return RC_TXN_REQUEUE;
    }
    case 254:
    case 255:
    case 257:
      if (++txn->retryCount > 1) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "HandleRcPrivFlush(): We re-tried this transaction before, continue processing transaction.\n");
        tlReportFailedObjects(txnConsumerObj, txn);
        if (imageRequest(txn)) ctl->bacSetRc(863, nullptr);
        tlPostProcessTxnSpec(txnConsumerObj, txn, 863, ctl);
        return RC_CONTINUE;
      }
      [[fallthrough]];
    case 972:
    case 973: {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): Let a new consumer handle this transaction.\n");
      dropSession();
      psThreadDelay(500);
      if (ctl->bacBoolRequest(baC_QueryAbort)) {
        // The run is being aborted, so no replacement would be started: the transaction
        // is finished here, once, and nothing is sent on the session given up.
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "HandleRcPrivFlush(): Cannot start a new consumer, continue processing transaction.\n");
        tlReportFailedObjects(txnConsumerObj, txn);
        if (imageRequest(txn)) ctl->bacSetRc(1, nullptr);
        tlPostProcessTxnSpec(txnConsumerObj, txn, result, ctl);
        return RC_CONTINUE;
      }
      txnQ->fifoQpush(txn, 1);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): pushed txnSpecP %p into txnQueue %p.\n",
               static_cast<void*>(txn), static_cast<void*>(txnQ));
      ctl->bacTxnQRequest(&txnQ, baC_QIgnoreTokens, 1, nullptr, nullptr);
      if (ctl->bacNewCPRequest(baC_ForceConsumer, txnQ) == 1) {
        txnQ->fifoQchangeMaxQSize(3);
        if (ctl->bacTxnQRequest(&txnQ, baC_QProducers, 0, nullptr, nullptr) < 1) {
          txnQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
          ctl->bacTxnQRequest(&txnQ, baC_QDeathTokens, 1, nullptr, nullptr);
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
    default: {
      const int left = ctl->bacChangeReturnNum(baC_NumBaSpecs, 0, nullptr);
      if (left > 0) ctl->bacChangeReturnNum(baC_NumBaSpecs, -left, nullptr);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "HandleRcPrivFlush(): Handling a rc '%d'.\n", result);
      if (result == txn->serverReason || result == 12) tlReportFailedObjects(txnConsumerObj, txn);
      ctl->bacBoolRequest(baC_SetConsumerInError);
      ctl->bacSetRc(result, nullptr);
      tlPostProcessTxnSpec(txnConsumerObj, txn, result, ctl);
      ctl->bacAbortProcessing();
      return result;
    }
  }
}

int ZccTxnConsumer::HandleQueueEnd(int rc) {
  ZccBackupController* ctl = controller;
  // A consumer still starting counts: a replacement forced for a transaction handed
  // back must find it in the queue, not cleaned out.
  const int readers = ctl->bacTxnQRequest(&txnQ, baC_QConsumers, 0, nullptr, nullptr) +
                      ctl->bacTxnQRequest(&txnQ, baC_QConsumerInTransit, 0, nullptr, nullptr);
  if (readers < 2) {
    ctl->bacTxnQRequest(&txnQ, baC_QRedirected, 1, nullptr, nullptr);
    if (ctl->bacTxnQRequest(&txnQ, baC_QDeferredTxns, 0, nullptr, nullptr) == 0) {
      for (;;) {
        void* head = txnQ->fifoQreturnIndex0();
        if (!head || head == FIFO_DEATH_TOKEN) break;
        void* e = nullptr;
        if (txnQ->fifoQFlushing(&e) != 0 || !e) break;
        if (!bacIsTxn(e)) break;
        TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Cleaning txnQ %p litter %p.\n", static_cast<void*>(txnQ), e);
        tlPostProcessTxnSpec(txnConsumerObj, static_cast<txnSpec_t*>(e), 125, ctl);
      }
      txnQ->fifoQpostProducer();
    }
  }
  if (proxyQueue) ctl->bacTxnQRequest(&proxyQueue, baC_QSharing, -1, nullptr, nullptr);
  if (bacIsTxn(currentTxn)) {
    tlPostProcessTxnSpec(txnConsumerObj, currentTxn, 125, ctl);
    currentTxn = nullptr;
  }
  if (heldTxn) {
    tlPostProcessTxnSpec(txnConsumerObj, heldTxn, 125, ctl);
    heldTxn = nullptr;
  }
  if (tlIsErrorNoSpace(txnConsumerObj)) ctl->bacSetRc(11, nullptr);
  if ((rc == 0 || rc == RC_CONTINUE || rc == RC_DEDUP_RETRY || rc == RC_DEDUP_RETRY2) && !proxyQueue && session) {
    fifoObject* parked = txnQ;
    if (ctl->bacTxnQRequest(&parked, baC_QDeferred, 0, nullptr, nullptr) == 1 && parked) {
      fifoObject* old = txnQ;
      txnQ = parked;
      if (ctl->bacTxnQRequest(&old, baC_QConsumers, -1, nullptr, nullptr) < 1)
        ctl->bacTxnQRequest(&old, baC_QProducerSwitch, 0, nullptr, txnQ);
      ctl->bacTxnQRequest(&txnQ, baC_QConsumers, 1, nullptr, nullptr);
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
