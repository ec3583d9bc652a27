// The transaction-queue table of the controller: one entry per transaction queue with
// who feeds and reads it, the parked queues, and the producers of the first queue.
// Every request is one critical section under the controller mutex, except that the
// last producer leaving a queue waits for the consumers that proxy into it outside it.
#include "common/ba/engine/bacontrl.h"

#include <cassert>

#include "common/thrd/mutexguard.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/trace.h"

txnQueueEntry* ZccBackupController::entryOf(fifoObject* q) {
  if (!q) return nullptr;
  for (txnQueueEntry& e : txnQueueTable)
    if (e.txnQ == q) return &e;
  return nullptr;
}

void ZccBackupController::quiesce(txnQueueEntry* e) {
  // Consumers of other queues still pass their transactions into this one: wait until
  // they have given it up (bacQSharing posts the condition).
  if (e->deferredTxns == 0) {
    for (;;) {
      bool sharing, condOk;
      {
        MutexDescGuard g(mutex);
        if (!g.held()) return;
        sharing = e->queueSharing > 0;
        condOk = e->sharingCondOk != 0;
      }
      if (!sharing) break;
      MutexDescGuard w(condOk ? e->sharingCond.mutex : nullptr);
      if (w.held()) {
        if (!__atomic_load_n(&e->sharingCond.posted, __ATOMIC_SEQ_CST)) pkTimedWaitCb(&e->sharingCond, 1000);
        e->sharingCond.posted = 0;
      } else {
        psThreadDelay(100);
      }
    }
  }
  MutexDescGuard g(mutex);
  if (!g.held()) return;
  int tokens = 1;
  if (e->deferredTxns == 0) tokens = e->numQueueConsumers + (e->consumerInTransit > 0 ? 1 : 0);
  e->numConsumersDeathtoken += tokens;
  for (int i = 0; i < tokens; ++i) e->txnQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
  if (e->sharingCondOk) {
    pkDeleteCb(&e->sharingCond);
    e->sharingCondOk = 0;
  }
}

template <class Op>
int ZccBackupController::withEntry(fifoObject* q, Op op) {
  MutexDescGuard g(mutex);
  if (!g.held()) return -1;
  txnQueueEntry* e = entryOf(q);
  return e ? op(*e) : -1;
}

int ZccBackupController::addToRow(fifoObject* q, int32_t txnQueueEntry::*counter, int delta) {
  return withEntry(q, [&](txnQueueEntry& e) { return e.*counter += delta; });
}

int ZccBackupController::bacQRegister(fifoObject* queue) {
  if (!queue) return -1;
  MutexDescGuard g(mutex);
  if (!g.held()) return -1;
  int result = -1;
  for (int i = 0; i < maxTxnQueues; ++i) {
    txnQueueEntry& e = txnQueueTable[i];
    if (e.txnQ) continue;
    e = txnQueueEntry{};
    e.txnQ = queue;
    e.sharingCondOk = pkInitCb(&e.sharingCond) == 0;
    ++txnQueuesInUse;
    result = 1;
    break;
  }
  return result;
}

int ZccBackupController::bacQNext(fifoObject** queue, int from) {
  if (!queue) return -1;
  MutexDescGuard g(mutex);
  if (!g.held()) return -1;
  int result = -1;
  for (int i = from < 0 ? 0 : from; i < BAC_MAX_TXN_QUEUES; ++i) {
    if (txnQueueTable[i].txnQ) {
      *queue = txnQueueTable[i].txnQ;
      result = i;
      break;
    }
  }
  return result;
}

int ZccBackupController::findOther(fifoObject** queue, bool share) {
  if (!queue) return -1;
  MutexDescGuard g(mutex);
  if (!g.held()) return -1;
  int result = -1;
  fifoObject* own = *queue;
  *queue = nullptr;
  for (txnQueueEntry& e : txnQueueTable) {
    if (!e.txnQ || e.txnQ == own || e.redirected != 0) continue;
    if (!share) {
      *queue = e.txnQ;
      result = e.numProducers;
      break;
    }
    if (e.queueSharing != 0) continue;
    e.queueSharing += 1;
    *queue = e.txnQ;
    result = 1;
    break;
  }
  return result;
}

int ZccBackupController::bacQFindOther(fifoObject** queue) { return findOther(queue, false); }

int ZccBackupController::bacQShareOther(fifoObject** queue) { return findOther(queue, true); }

int ZccBackupController::bacQPark(fifoObject* queue) {
  if (!queue) return -1;
  MutexDescGuard g(mutex);
  if (!g.held()) return -1;
  int result = -1;
  if (numConsumers > 1) {
    for (fifoObject*& slot : deferredQueues) {
      if (!slot) {
        slot = queue;
        result = 1;
        break;
      }
    }
  }
  return result;
}

int ZccBackupController::bacQTakeParked(fifoObject** queue) {
  if (!queue) return -1;
  MutexDescGuard g(mutex);
  if (!g.held()) return -1;
  int result = -1;
  for (fifoObject*& slot : deferredQueues) {
    if (slot && slot != *queue) {
      *queue = slot;
      slot = nullptr;
      result = 1;
      break;
    }
  }
  return result;
}

int ZccBackupController::bacQConsumers(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::numQueueConsumers, delta);
}

int ZccBackupController::bacQConsumersCreated(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::numConsumersCreated, delta);
}

int ZccBackupController::bacQDeathTokens(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::numConsumersDeathtoken, delta);
}

int ZccBackupController::bacQConsumerInTransit(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::consumerInTransit, delta);
}

int ZccBackupController::bacQQuiesced(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::quiesced, delta);
}

int ZccBackupController::bacQRedirected(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::redirected, delta);
}

int ZccBackupController::bacQDeferredTxns(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::deferredTxns, delta);
}

int ZccBackupController::bacQRetireTokens(fifoObject* queue, int delta) {
  return addToRow(queue, &txnQueueEntry::retireTokens, delta);
}

int ZccBackupController::bacQProducers(fifoObject* queue, int delta) {
  txnQueueEntry* e;
  int result;
  bool last;
  {
    MutexDescGuard g(mutex);
    if (!g.held()) return -1;
    e = entryOf(queue);
    if (!e) return -1;
    result = e->numProducers += delta;
    // The last producer has left: the mark is read under the mutex by consumers that
    // stop passing transactions into the queue.
    last = result <= 0 && delta < 0;
    if (last) e->quiesced = 1;
  }
  if (last) quiesce(e);
  return result;
}

int ZccBackupController::bacQSharing(fifoObject* queue, int delta) {
  return withEntry(queue, [&](txnQueueEntry& e) {
    const int result = e.queueSharing += delta;
    if (delta < 0) {
      if (e.sharingCondOk) pkPostCb(&e.sharingCond);
      if (e.quiesced) {
        e.numConsumersDeathtoken += e.numQueueConsumers;
        for (int i = 0; i < e.numQueueConsumers; ++i) e.txnQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
      }
    }
    return result;
  });
}

int ZccBackupController::bacQIgnoreTokens(fifoObject* queue, int delta) {
  return withEntry(queue, [&](txnQueueEntry& e) {
    if (delta > 0 && e.ignoreTokens < e.retireTokens) e.ignoreTokens += delta;
    if (delta < 0 && e.ignoreTokens > 0) e.ignoreTokens += delta;
    return static_cast<int>(e.ignoreTokens);
  });
}

int ZccBackupController::bacQAddProducer(fifoObject* queue, ZccTxnProducer* producer) {
  return withEntry(queue, [&](txnQueueEntry& e) {
    if (&e == &txnQueueTable[0] && !e.producerSlots[0]) e.producerSlots[0] = producer;
    return -1;
  });
}

int ZccBackupController::bacQRemoveProducer(fifoObject* queue, ZccTxnProducer* producer) {
  return withEntry(queue, [&](txnQueueEntry& e) {
    if (&e == &txnQueueTable[0] && e.producerSlots[0] == producer) e.producerSlots[0] = nullptr;
    return -1;
  });
}

int ZccBackupController::bacQSwitchProducers(fifoObject* queue, fifoObject* newQueue) {
  return withEntry(queue, [&](txnQueueEntry& e) {
    if (&e != &txnQueueTable[0]) return -1;
    for (ZccTxnProducer* p : e.producerSlots)
      if (p) p->switchTxnQ(newQueue);
    return -1;
  });
}

int ZccBackupController::bacTxnQRequest(fifoObject** queue, baCtype_t code, int delta, ZccTxnProducer* producer,
                                        fifoObject* newQueue) {
  if (!queue) return -1;
  fifoObject* q = *queue;
  switch (code) {
    case baC_QConsumers: return bacQConsumers(q, delta);
    case baC_QProducers: return bacQProducers(q, delta);
    case baC_QConsumersCreated: return bacQConsumersCreated(q, delta);
    case baC_QDeathTokens: return bacQDeathTokens(q, delta);
    case baC_QConsumerInTransit: return bacQConsumerInTransit(q, delta);
    case baC_QFindOther: return delta == 0 ? bacQFindOther(queue) : bacQShareOther(queue);
    case baC_QNext: return bacQNext(queue, delta);
    case baC_QRegister: return bacQRegister(q);
    case baC_QDeferred:
      return delta == 0 ? bacQTakeParked(queue) : bacQPark(q);
    case baC_QQuiesced: return bacQQuiesced(q, delta);
    case baC_QRedirected: return bacQRedirected(q, delta);
    case baC_QDeferredTxns: return bacQDeferredTxns(q, delta);
    case baC_QSharing: return bacQSharing(q, delta);
    case baC_QProducerSwitch:
      if (!producer) return bacQSwitchProducers(q, newQueue);
      return delta == 0 ? bacQRemoveProducer(q, producer) : bacQAddProducer(q, producer);
    case baC_QRetireTokens: return bacQRetireTokens(q, delta);
    case baC_QIgnoreTokens: return bacQIgnoreTokens(q, delta);
    default:
      assert(!"bacTxnQRequest: unknown request code");
      return -1;
  }
}
