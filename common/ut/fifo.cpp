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

// Nanoseconds of a monotonic clock (a call to the vDSO, no system call).
int64_t nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Polls ready() for a few microseconds, with no mutex held; true as soon as it
// holds.  A queue at its limit (or empty) whose other side is running often changes
// within less time than a sleep and a wake-up take, so a side looks again briefly
// before it takes its mutex and announces a wait.  The look is bounded by the clock,
// not by a count of pauses (a pause lasts from a few to some forty nanoseconds, by
// processor).  *budget (nanoseconds, the side's) doubles up to kFifoSpinMostNs after a
// look that found the change and drops to a quarter, down to kFifoSpinLeastNs, after
// one that did not: a side whose partner works on a disk, a socket or a peer for longer
// than a wake-up costs sleeps at once instead of burning a core the partner may need.
// Threads of one side may share the budget at once: it is a hint, read and written
// whole.
template <class Ready>
bool spinFor(Ready ready, int32_t* budget) {
  const int32_t had = __atomic_load_n(budget, __ATOMIC_RELAXED);
  const int64_t until = nowNs() + had;
  // Backs off between looks, so that the other side keeps its cache lines
  // while it works through several entries.
  for (int step = 1;;) {
    for (int k = 0; k < step; ++k) cpuPause();
    if (ready()) {
      __atomic_store_n(budget, had < kFifoSpinMostNs / 2 ? had * 2 : kFifoSpinMostNs, __ATOMIC_RELAXED);
      return true;
    }
    if (nowNs() >= until) break;
    if (step < 16) step <<= 1;
  }
  __atomic_store_n(budget, had / 4 > kFifoSpinLeastNs ? had / 4 : kFifoSpinLeastNs, __ATOMIC_RELAXED);
  return false;
}

// Whether the side whose flag this is runs: it sets the flag when it leaves the queue
// with work done and clears it before it sleeps in a wait, so that the other side
// looks at the ring only while someone can change it.
inline bool running(const int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_SEQ_CST) != 0; }
inline void setRunning(int32_t* flag, int32_t v) {
  if (__atomic_load_n(flag, __ATOMIC_RELAXED) != v) __atomic_store_n(flag, v, __ATOMIC_SEQ_CST);
}

// After a side's wait: the budget is raised only from a wait that really slept (blocked
// in the condition, timed from the block on) and that no failed look came before: a
// wake-up that follows a look which gave up says only that the partner was slower than
// the look, often because the look held the processor the partner needed.
void budgetAfterWait(int32_t* budget, bool lookFailed, int64_t sleptNs) {
  if (lookFailed || sleptNs < 0) return;
  const int32_t had = __atomic_load_n(budget, __ATOMIC_RELAXED);
  __atomic_store_n(budget, fifoSpinAfterWait(sleptNs, had), __ATOMIC_RELAXED);
}

// Blocks in the side's condition (its mutex held); *sleptNs gets the time blocked, or
// stays -1 when the flag was already set and the wait returned at once (every setting
// of the flag happens under the mutex, so the look before the wait holds).
int waitTimed(conditionBundle* cb, int64_t* sleptNs) {
  if (__atomic_load_n(&cb->posted, __ATOMIC_SEQ_CST) != 0) return pkWaitCb(cb);
  const int64_t from = nowNs();
  const int rc = pkWaitCb(cb);
  *sleptNs = (*sleptNs < 0 ? 0 : *sleptNs) + (nowNs() - from);
  return rc;
}

}  // namespace

int32_t fifoSpinAfterWait(int64_t waitedNs, int32_t budget) {
  if (waitedNs < 0 || waitedNs >= kFifoSpinMostNs) return budget;
  const int64_t want = waitedNs * 2 < kFifoSpinLeastNs ? kFifoSpinLeastNs : waitedNs * 2;
  const int32_t capped = static_cast<int32_t>(want < kFifoSpinMostNs ? want : kFifoSpinMostNs);
  return capped > budget ? capped : budget;
}

namespace {

// The bundles' flags are stored atomically, as pkPostCb stores them.
inline void setPosted(conditionBundle* cb, uint32_t v) {
  __atomic_store_n(&cb->posted, v, __ATOMIC_SEQ_CST);
}

// Whether the other side's bundle must be posted after this side changed the
// ring: when some thread of that side announced a wait (the waiter looks at the ring
// after it announced itself, so without an announcement none needs waking).  A post
// is not skipped when the flag is already set: that setting may have woken another
// waiter of the same side, and one post wakes only one of them.
inline bool needPost(const int32_t* waiting) { return __atomic_load_n(waiting, __ATOMIC_SEQ_CST) != 0; }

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
  auto roomNow = [this] {
    return queue.circQReturnCount() <= static_cast<uint32_t>(fifoQreturnMaxQSize());
  };
  // The look for room comes before the mutex: other producers, and a take's post,
  // are not held up while this one waits for the consumer.
  bool lookFailed = false;
  if (!roomNow() && running(&consumerRunning)) lookFailed = !spinFor(roomNow, &producerSpin);
  int rc = pkAcquireMutex(producerCb.mutex);
  if (rc != 0) return rc;
  rc = queue.circQInsert(entry, static_cast<uint32_t>(fifoQreturnMaxQSize()));
  bool announced = false;
  int64_t sleptNs = -1;
  while (rc == RC_TABLE_FULL) {
    setPosted(&producerCb, 0);
    if (!announced) {
      // From here on every take sees the announcement (see needPost).
      __atomic_add_fetch(&producersWaiting, 1, __ATOMIC_SEQ_CST);
      announced = true;
    }
    // Look again after the flag was cleared: a take from now on either made the
    // room this try sees, or finds the flag clear and posts.
    rc = queue.circQInsert(entry, static_cast<uint32_t>(fifoQreturnMaxQSize()));
    if (rc != RC_TABLE_FULL) break;
    long start = nowMs();
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQinsert(%p): Producer is waiting on consumer\n",
             static_cast<void*>(this));
    TRACE_VA(TR_JBBFIFO, trSrcFile, __LINE__, "fifoQinsert() Thread %d waiting on queue %p .\n",
             threadId(), static_cast<void*>(this));
    setRunning(&producerRunning, 0);
    rc = waitTimed(&producerCb, &sleptNs);
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQinsert(%p): Producer is done waiting, rc is %d\n",
             static_cast<void*>(this), rc);
    TRACE_VA(TR_JBBFIFO, trSrcFile, __LINE__,
             "fifoQinsert() Thread %d returned from wait on queue %p .\n", threadId(),
             static_cast<void*>(this));
    if (rc != 0) {
      __atomic_sub_fetch(&producersWaiting, 1, __ATOMIC_SEQ_CST);
      pkReleaseMutex(producerCb.mutex);
      return rc;
    }
    int waited = static_cast<int>(nowMs() - start);
    if (waited != 0) fifoQchangeWaitTime(-waited);
    rc = RC_TABLE_FULL;  // try again at the top, after clearing the flag
  }
  setRunning(&producerRunning, 1);
  if (announced) __atomic_sub_fetch(&producersWaiting, 1, __ATOMIC_SEQ_CST);
  budgetAfterWait(&producerSpin, lookFailed, sleptNs);
  // A take's post wakes one producer, and the first to run clears the flag that woke
  // the others too: while room is left, the flag is handed on to the next waiter.
  if (rc == 0 && __atomic_load_n(&producersWaiting, __ATOMIC_SEQ_CST) != 0 && roomNow()) {
    setPosted(&producerCb, 1);
    psSignalCondition(&producerCb.cond);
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
  if (rc == 0) rc = fifoQueuedResult("fifoQpush", urc, postConsumers());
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

int fifoObject::postConsumers() {
  // Pairs with the announcement in fifoQgetNextWaitNoTS: either the consumer's
  // look at the ring sees this entry, or this load sees its announcement.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (!needPost(&consumersWaiting)) return 0;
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

void fifoObject::setConsumerFlag(int32_t ownAnnouncement) {
  // Another consumer may be blocked in the wait right now: the flag it waits for
  // wakes it only with a signal.
  setPosted(&consumerCb, 1);
  if (__atomic_load_n(&consumersWaiting, __ATOMIC_SEQ_CST) > ownAnnouncement)
    psSignalCondition(&consumerCb.cond);
}

int fifoObject::fifoQgetNextWaitNoTS(int wakeOnAnyPost) { return waitNext(wakeOnAnyPost); }

int fifoObject::waitNext(int wakeOnAnyPost) {
  auto entryNow = [this] { return queue.circQReturnCount() != 0; };
  // The look for an entry comes before the mutex, as in fifoQinsert.
  bool lookFailed = false;
  if (!entryNow() && __atomic_load_n(&consumerCb.posted, __ATOMIC_SEQ_CST) == 0 && running(&producerRunning))
    lookFailed = !spinFor(entryNow, &consumerSpin);
  int rc = pkAcquireMutex(consumerCb.mutex);
  if (rc != 0) {
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Error %d acquiring mutex.\n",
             static_cast<void*>(this), rc);
    return rc;
  }
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): cbCanProceed=%s.\n",
           static_cast<void*>(this), consumerCb.posted ? "True" : "False");
  if (!consumerCb.posted && entryNow()) {
    setConsumerFlag(0);  // an entry is there: no need to wait
  } else if (!consumerCb.posted) {
    // Announce the wait; from here on every queued entry posts the bundle.
    __atomic_add_fetch(&consumersWaiting, 1, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    int64_t sleptNs = -1;
    for (;;) {
      if (queue.circQReturnCount() != 0) {
        setConsumerFlag(1);  // entries queued before the announcement
        break;
      }
      TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "fifoQgetNextWaitNoTS(%p): Waiting for next object.\n",
               static_cast<void*>(this));
      setRunning(&consumerRunning, 0);
      rc = waitTimed(&consumerCb, &sleptNs);
      if (rc != 0) {
        __atomic_sub_fetch(&consumersWaiting, 1, __ATOMIC_SEQ_CST);
        TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
                 "fifoQgetNextWaitNoTS(%p): Error %d waiting for condition.\n",
                 static_cast<void*>(this), rc);
        pkReleaseMutex(consumerCb.mutex);
        return rc;
      }
      if (wakeOnAnyPost) break;
      if (queue.circQReturnCount() == 0) {
        TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
                 "fifoQgetNextWaitNoTS(%p): Returned from wait but no tries in table; continue to wait.\n",
                 static_cast<void*>(this));
        setPosted(&consumerCb, 0);
        continue;
      }
      TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
               "fifoQgetNextWaitNoTS(%p): Returned from wait; CanProceed=%s.\n",
               static_cast<void*>(this), consumerCb.posted ? "True" : "False");
      break;
    }
    __atomic_sub_fetch(&consumersWaiting, 1, __ATOMIC_SEQ_CST);
    budgetAfterWait(&consumerSpin, lookFailed, sleptNs);
  }
  setRunning(&consumerRunning, 1);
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
    // The ring is empty now: a later wait re-checks it after announcing itself.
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

int fifoObject::postProducers() {
  // Only a producer that announced its wait needs the post (see fifoQinsert).
  // Pairs with the announcement there: either the producer's look at the ring
  // sees this change, or this load sees its announcement.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (!needPost(&producersWaiting)) return 0;
  return postBundle(&producerCb);
}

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
