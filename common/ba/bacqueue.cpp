// The transaction-queue table of the controller: one entry per transaction queue with
// who feeds and reads it, the parked queues, and the producers of the first queue.
// Every request is one critical section under the controller mutex, except that the
// last producer leaving a queue waits for the consumers that proxy into it outside it.
#include <cassert>

#include "common/ba/bacontrl.h"
#include "common/unx/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/trace.h"

txnQueueEntry* ZccBackupController::entryOf(fifoObject* q) {
  // Free table entries have a null txnQ, so a null queue would match the first of them. Callers
  // hold the controller mutex while they search.
  if (!q) return nullptr;
  for (txnQueueEntry& e : txnQueueTable)
    if (e.txnQ == q) return &e;
  return nullptr;
}

// Ends a queue that has lost its last producer by putting death tokens into it for its consumers.
// It takes the mutex itself, so the caller must have released it.
void ZccBackupController::quiesce(txnQueueEntry* e) {
  // Consumers of other queues still pass their transactions into this one: wait until
  // they have given it up (request 42 posts the condition).
  if (e->deferredTxns == 0) {
    for (;;) {
      if (pkAcquireMutex(mutex) != 0) return;
      // The state is copied under the mutex and the wait happens without it: the consumers need
      // the same mutex to give the queue up.
      const bool sharing = e->queueSharing > 0;
      const bool condOk = e->sharingCondOk != 0;
      pkReleaseMutex(mutex);
      if (!sharing) break;
      if (condOk && pkAcquireMutex(e->sharingCond.mutex) == 0) {
        // posted is tested under the condition's own mutex, so a post that came before the wait is
        // not slept through. The wait has a limit, and the loop reads queueSharing again after it,
        // so a wake-up alone never ends the loop.
        if (!__atomic_load_n(&e->sharingCond.posted, __ATOMIC_SEQ_CST)) pkTimedWaitCb(&e->sharingCond, 1000);
        e->sharingCond.posted = 0;
        pkReleaseMutex(e->sharingCond.mutex);
      } else {
        // Without a usable condition the count is simply polled.
        psThreadDelay(100);
      }
    }
  }
  if (pkAcquireMutex(mutex) != 0) return;
  int tokens = 1;
  // One token for each consumer, and one more if any are in transit: 3 consumers with 2 in transit
  // give 4 tokens. With deferred transactions it stays at a single token.
  if (e->deferredTxns == 0) tokens = e->numQueueConsumers + (e->consumerInTransit > 0 ? 1 : 0);
  e->numConsumersDeathtoken += tokens;
  for (int i = 0; i < tokens; ++i) e->txnQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
  if (e->sharingCondOk) {
    pkDeleteCb(&e->sharingCond);
    // Cleared under the mutex together with the delete, so a later sharing request does not post a
    // condition that is gone.
    e->sharingCondOk = 0;
  }
  pkReleaseMutex(mutex);
}

// Carries out one request on the table. The first switch serves the requests that search the table
// or the parked queues and return by themselves; the others need the entry of *queue. -1 answers
// an unknown code, a missing argument, a mutex that cannot be taken or a queue without an entry.
int ZccBackupController::bacTxnQRequest(fifoObject** queue, baCtype_t code, int delta, ZccTxnProducer* producer,
                                        fifoObject* newQueue) {
  if (code < baC_QConsumers || code > baC_QIgnoreTokens) {
    assert(!"bacTxnQRequest: unknown request code");
    return -1;
  }
  if (!queue || !mutex || pkAcquireMutex(mutex) != 0) return -1;
  int result = -1;
  switch (code) {
    case baC_QFindOther: {
      fifoObject* own = *queue;
      *queue = nullptr;
      // Looks for a queue other than the caller's that is not redirected. With delta 0 it only
      // answers that queue's producer count; otherwise it claims a queue nobody shares yet by
      // raising queueSharing, which a later baC_QSharing request with -1 gives back. If none is
      // found, *queue stays null.
      for (txnQueueEntry& e : txnQueueTable) {
        if (!e.txnQ || e.txnQ == own || e.redirected != 0) continue;
        if (delta == 0) {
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
      pkReleaseMutex(mutex);
      return result;
    }
    case baC_QNext:
      // delta is the index to start at, so a caller walks the table by passing the last answer
      // plus 1. With entries 0 and 2 in use, 1 answers 2, and 3 answers -1.
      for (int i = delta < 0 ? 0 : delta; i < BAC_MAX_TXN_QUEUES; ++i) {
        if (txnQueueTable[i].txnQ) {
          *queue = txnQueueTable[i].txnQ;
          result = i;
          break;
        }
      }
      pkReleaseMutex(mutex);
      return result;
    case baC_QRegister:
      for (int i = 0; i < maxTxnQueues; ++i) {
        txnQueueEntry& e = txnQueueTable[i];
        if (e.txnQ) continue;
        // The whole entry is reset first, so no count of an earlier queue carries over. If the
        // condition cannot be made, the queue is registered all the same and quiesce polls
        // instead.
        e = txnQueueEntry{};
        e.txnQ = *queue;
        e.sharingCondOk = pkInitCb(&e.sharingCond) == 0;
        ++txnQueuesInUse;
        result = 1;
        break;
      }
      pkReleaseMutex(mutex);
      return result;
    case baC_QDeferred:
      // delta 0 takes a parked queue other than the caller's out of its slot; any other value
      // parks the caller's queue. With a single consumer or no free slot nothing is parked and the
      // answer is -1.
      if (delta == 0) {
        for (fifoObject*& slot : deferredQueues) {
          if (slot && slot != *queue) {
            *queue = slot;
            slot = nullptr;
            result = 1;
            break;
          }
        }
      } else if (numConsumers > 1) {
        for (fifoObject*& slot : deferredQueues) {
          if (!slot) {
            slot = *queue;
            result = 1;
            break;
          }
        }
      }
      pkReleaseMutex(mutex);
      return result;
    default:
      break;
  }

  txnQueueEntry* e = entryOf(*queue);
  if (!e) {
    pkReleaseMutex(mutex);
    return -1;
  }
  // The counters answer their value after the change, so a delta of 0 just reads them.
  switch (code) {
    case baC_QConsumers: result = e->numQueueConsumers += delta; break;
    case baC_QConsumersCreated: result = e->numConsumersCreated += delta; break;
    case baC_QDeathTokens: result = e->numConsumersDeathtoken += delta; break;
    case baC_QConsumerInTransit: result = e->consumerInTransit += delta; break;
    case baC_QQuiesced: result = e->quiesced += delta; break;
    case baC_QRedirected: result = e->redirected += delta; break;
    case baC_QDeferredTxns: result = e->deferredTxns += delta; break;
    case baC_QRetireTokens: result = e->retireTokens += delta; break;
    case baC_QProducers: {
      result = e->numProducers += delta;
      // The last producer has left: the mark is read under the mutex by consumers that
      // stop passing transactions into the queue.
      const bool last = result <= 0 && delta < 0;
      if (last) e->quiesced = 1;
      pkReleaseMutex(mutex);
      if (last) quiesce(e);
      return result;
    }
    case baC_QSharing:
      result = e->queueSharing += delta;
      if (delta < 0) {
        if (e->sharingCondOk) pkPostCb(&e->sharingCond);
        if (e->quiesced) {
          e->numConsumersDeathtoken += e->numQueueConsumers;
          for (int i = 0; i < e->numQueueConsumers; ++i) e->txnQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
        }
      }
      break;
    case baC_QProducerSwitch:
      result = -1;
      // Only the first queue of the table keeps producers. Without a producer, those registered
      // are moved to newQueue; with one, delta 0 takes it out of the first slot and any other
      // value enters it if that slot is free. The answer is -1 in each case.
      if (e != &txnQueueTable[0]) break;
      if (!producer) {
        for (ZccTxnProducer*& p : e->producerSlots)
          if (p) p->switchTxnQ(newQueue);
      } else if (delta == 0) {
        if (e->producerSlots[0] == producer) e->producerSlots[0] = nullptr;
      } else if (!e->producerSlots[0]) {
        e->producerSlots[0] = producer;
      }
      break;
    case baC_QIgnoreTokens:
      // The bounds are tested before the change, so in steps of 1 the count stays between 0 and
      // retireTokens: with both at 2, another +1 leaves it at 2.
      if (delta > 0 && e->ignoreTokens < e->retireTokens) e->ignoreTokens += delta;
      if (delta < 0 && e->ignoreTokens > 0) e->ignoreTokens += delta;
      result = e->ignoreTokens;
      break;
    default:
      break;
  }
  pkReleaseMutex(mutex);
  return result;
}
