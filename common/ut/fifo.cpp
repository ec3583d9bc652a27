// Bounded FIFO queue over the pointer ring, with a producer and a consumer bundle.
#include "common/ut/fifo.h"

#include <time.h>
#include <unistd.h>

#include <new>

#include "common/mem/zormem.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Once the entry is in the queue it belongs to the queue: a failed release or wake-up
// after that is traced, not returned, or the caller would free or resend an entry a
// consumer also takes.
int fifoQueuedResult(const char* who, int releaseRc, int postRc) {
  if (releaseRc != 0 || postRc != 0)
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "%s: entry queued, release rc %d, wake-up rc %d\n", who, releaseRc,
             postRc);
  return 0;
}

}  // namespace

namespace {

// Milliseconds of a monotonic clock (seconds x 1000 + microseconds / 1000): a change of
// the time of day during a wait would put hours into the balance.
long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + (ts.tv_nsec / 1000) / 1000;
}

int threadId() { return static_cast<int>(gettid()); }

// The bundles' flags are stored atomically, as pkPostCb stores them.
inline void setPosted(conditionBundle* cb, uint32_t v) {
  __atomic_store_n(&cb->posted, v, __ATOMIC_SEQ_CST);
}

}  // namespace

fifoObject::fifoObject()
    : valid(0), waitTime(0), waitTimeLock(), maxQSize(kFifoDefaultMaxQSize), producerCb(),
      consumerCb() {
  if (psMutexInit(&waitTimeLock, nullptr, "fifoObject waitTimeLock") != 0) return;
  haveWaitLock = true;
  // pkInitCb answers 1 when the condition failed (nothing to undo), -1 when the
  // descriptor failed after the condition was made.
  int rc = pkInitCb(&producerCb);
  haveProducerCb = rc != 1;
  if (rc != 0) return;
  // The ring's slot array between the two bundles keeps the producers' and the
  // consumers' mutex descriptors apart in memory.
  if (queue.circQInit(kFifoInitialSlots) != 0) return;
  rc = pkInitCb(&consumerCb);
  haveConsumerCb = rc != 1;
  if (rc != 0) return;
  valid = 1;
}

fifoObject::~fifoObject() {
  if (haveWaitLock) psMutexDestroy(&waitTimeLock);
  if (haveProducerCb) pkDeleteCb(&producerCb);
  if (haveConsumerCb) pkDeleteCb(&consumerCb);
}

fifoObject* newfifoObject() {
  void* mem = ZORCALLOC(1, sizeof(fifoObject));
  if (!mem) return nullptr;
  fifoObject* q = new (mem) fifoObject();
  if (!q->valid) {
    q->~fifoObject();
    ZORFREE(mem);
    return nullptr;
  }
  return q;
}

void deletefifoObject(fifoObject* q) {
  if (!q) return;
  q->~fifoObject();
  ZORFREE(q);
}

int fifoObject::fifoQinsert(void* entry) {
  int rc = pkAcquireMutex(producerCb.mutex);
  if (rc != 0) return rc;
  rc = queue.circQInsert(entry, static_cast<uint32_t>(fifoQreturnMaxQSize()));
  // The flag is cleared and waited on with the producer mutex held throughout: a take
  // posts only through that mutex, so its post cannot fall between the try and the wait.
  while (rc == RC_TABLE_FULL) {
    setPosted(&producerCb, 0);
    const long start = nowMs();
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQinsert(%p): Producer is waiting on consumer\n",
             static_cast<void*>(this));
    TRACE_VA(TR_JBBFIFO, trSrcFile, __LINE__, "fifoQinsert() Thread %d waiting on queue %p .\n",
             threadId(), static_cast<void*>(this));
    rc = pkWaitCb(&producerCb);
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQinsert(%p): Producer is done waiting, rc is %d\n",
             static_cast<void*>(this), rc);
    TRACE_VA(TR_JBBFIFO, trSrcFile, __LINE__,
             "fifoQinsert() Thread %d returned from wait on queue %p .\n", threadId(),
             static_cast<void*>(this));
    if (rc != 0) {
      pkReleaseMutex(producerCb.mutex);
      return rc;
    }
    const int waited = static_cast<int>(nowMs() - start);
    if (waited != 0) fifoQchangeWaitTime(-waited);
    rc = queue.circQInsert(entry, static_cast<uint32_t>(fifoQreturnMaxQSize()));
  }
  int urc = pkReleaseMutex(producerCb.mutex);
  if (rc == 0) rc = fifoQueuedResult("fifoQinsert", urc, postConsumers());
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQinsert(%p): Queue insert of entry %p, return rc of %d\n",
           static_cast<void*>(this), entry, rc);
  return rc;
}

int fifoObject::fifoQinsertB4DT(void* entry) {
  int rc = pkAcquireMutex(producerCb.mutex);
  if (rc != 0) return rc;
  rc = queue.circQInsertB4DT(entry);
  int urc = pkReleaseMutex(producerCb.mutex);
  if (rc == 0) rc = fifoQueuedResult("fifoQinsertB4DT", urc, postConsumers());
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
           "fifoQinsertB4DT(%p): Queue insert of entry %p, return rc of %d\n",
           static_cast<void*>(this), entry, rc);
  return rc;
}

int fifoObject::fifoQpush(void* entry, int lockFlag) {
  int rc = 0;
  if (lockFlag) {
    rc = pkAcquireMutex(producerCb.mutex);
    if (rc != 0) return rc;
  }
  rc = queue.circQPush(entry);
  int urc = 0;
  if (lockFlag) urc = pkReleaseMutex(producerCb.mutex);
  if (rc == 0) rc = fifoQueuedResult("fifoQpush", urc, postConsumers(false));
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQpush(%p): Queue push of entry %p, return rc of %d\n",
           static_cast<void*>(this), entry, rc);
  return rc;
}

int fifoObject::fifoQget(void** entry) {
  *entry = nullptr;
  for (;;) {
    int rc = fifoQgetNextWait(0);
    if (rc != 0) return rc;
    rc = fifoQgetNext(entry);
    if (rc != 0) return rc;
    if (*entry) return 0;
  }
}

int fifoObject::fifoQgetNextWait(int wakeOnAnyPost) {
  const long start = nowMs();
  int rc = waitNext(wakeOnAnyPost);
  if (rc == 0) {
    int waited = static_cast<int>(nowMs() - start);
    if (waited != 0) fifoQchangeWaitTime(waited);
  }
  return rc;
}

int fifoObject::postConsumers(bool traced) {
  if (traced)
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQinsert(%p): Posting that next object available.\n",
             static_cast<void*>(this));
  return postBundle(&consumerCb);
}

int fifoObject::postBundle(conditionBundle* cb) {
  if (!wakeAfterRelease) return pkPostCb(cb);
  {
    MutexDescGuard hold(cb->mutex);
    if (int rc = hold.result(); rc != 0) return rc;
    setPosted(cb, 1);
  }
  // A waiter that looks at the flag from here on sees it set; one that waits already
  // is woken by the signal and finds the mutex free.
  return psSignalCondition(&cb->cond);
}

int fifoObject::fifoQgetNextWaitNoTS(int wakeOnAnyPost) { return waitNext(wakeOnAnyPost); }

int fifoObject::waitNext(int wakeOnAnyPost) {
  int rc = pkAcquireMutex(consumerCb.mutex);
  if (rc != 0) {
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Error %d acquiring mutex.\n",
             static_cast<void*>(this), rc);
    return rc;
  }
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): cbCanProceed=%s.\n",
           static_cast<void*>(this), consumerCb.posted ? "True" : "False");
  // The flag is cleared only here and in fifoQgetNext, with the consumer mutex held
  // and the ring seen empty; an insert posts after its entry is in the ring and needs
  // that mutex to do it, so no entry is left without a post.
  while (!consumerCb.posted) {
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Waiting for next object.\n",
             static_cast<void*>(this));
    rc = pkWaitCb(&consumerCb);
    if (rc != 0) {
      TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Error %d waiting for condition.\n",
               static_cast<void*>(this), rc);
      pkReleaseMutex(consumerCb.mutex);
      return rc;
    }
    if (!wakeOnAnyPost && queue.circQReturnCount() == 0) {
      TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
               "fifoQgetNextWaitNoTS(%p): Returned from wait but no tries in table; continue to wait.\n",
               static_cast<void*>(this));
      setPosted(&consumerCb, 0);
      continue;
    }
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Returned from wait; CanProceed=%s.\n",
             static_cast<void*>(this), consumerCb.posted ? "True" : "False");
    break;
  }
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Next object is available.\n",
           static_cast<void*>(this));
  return 0;
}

int fifoObject::fifoQgetNext(void** entry) {
  uint32_t left = 0;
  int rc = queue.circQPopLeft(entry, &left);
  if (rc != 0) {
    pkReleaseMutex(consumerCb.mutex);
    return rc;
  }
  if (left == 0) {
    setPosted(&consumerCb, 0);
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNext(%p): Giving entry %p, but next entry is NULL.\n",
             static_cast<void*>(this), *entry);
  }
  rc = pkReleaseMutex(consumerCb.mutex);
  if (rc == 0) rc = postProducers();
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNext(%p): Giving entry %p, rc %d.\n",
           static_cast<void*>(this), *entry, rc);
  return rc;
}

int fifoObject::fifoQgetNextUnlock() { return pkReleaseMutex(consumerCb.mutex); }

int fifoObject::postProducers() { return postBundle(&producerCb); }

int fifoObject::fifoQFlushing(void** entry) {
  int rc = queue.circQPop(entry);
  // The status message loop takes its entries this way while producers still run: a
  // producer waiting for room would else wait for ever.  The entry is the caller's
  // whatever the post gives: a drain's loop must not lose it.
  if (rc == 0 && *entry) postProducers();
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQFlushing(%p): Returning entry %p, rc %d\n",
           static_cast<void*>(this), *entry, rc);
  return rc;
}

void* fifoObject::fifoQreturnIndex0() {
  void* top = nullptr;
  return queue.circQReturnTop(&top) == 0 ? top : nullptr;
}

int fifoObject::fifoQreturnNumEntries() { return static_cast<int>(queue.circQReturnCount()); }

void fifoObject::fifoQdump() { queue.circQDump(); }

int fifoObject::fifoQreturnWaitTime() {
  psMutexLock(&waitTimeLock, 1);
  int v = waitTime;
  psMutexUnlock(&waitTimeLock);
  return v;
}

void fifoObject::fifoQchangeWaitTime(int deltaMs) {
  psMutexLock(&waitTimeLock, 1);
  waitTime += deltaMs;
  int now = waitTime;
  psMutexUnlock(&waitTimeLock);
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQchangeWaitTime(%p): wait time %d, change %d\n",
           static_cast<void*>(this), now, deltaMs);
}

int fifoObject::fifoQreturnMaxQSize() { return __atomic_load_n(&maxQSize, __ATOMIC_RELAXED); }

void fifoObject::fifoQchangeMaxQSize(int delta) {
  __atomic_fetch_add(&maxQSize, delta, __ATOMIC_RELAXED);
}

int fifoObject::fifoQpostProducer() { return pkPostCb(&producerCb); }

int fifoObject::fifoQpostConsumer() { return pkPostCb(&consumerCb); }
