// Growable ring of pointers.
#include "common/ut/circq.h"

#include <cstring>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Once the entry is in the ring it belongs to the queue: a failed unlock after that is
// traced, not returned, or the caller would free or resend an entry a consumer also takes.
int ringQueuedResult(const char* who, int rc, int urc) {
  if (rc == 0 && urc != 0)
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "%s: entry queued, unlock failed with rc %d\n", who, urc);
  return rc;
}

}  // namespace

namespace {

unsigned hexOf(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

circQ::circQ()
    : lock(), seenTop(0), seenTake(0), pad0(), slots(nullptr), lastIndex(0), haveLock(false), pad1(),
      topIndex(0), takeCount(0), pad2(), takeLock(), seenBot(0), pad3(), botIndex(0), addCount(0),
      pad4() {}

circQ::~circQ() {
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> ~circQ\n");
  if (haveLock) {
    psMutexDestroy(&takeLock);
    psMutexDestroy(&lock);
  }
  haveLock = false;
  if (slots) ZORFREE(slots);
  slots = nullptr;
}

namespace {

int initAdaptive(zorMutex_t* m, const char* text) {
  zorMutexAttr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return -1;
  int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  if (rc == 0) rc = psMutexInit(m, &attr, text);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

inline uint32_t loadAcquire(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline uint32_t loadSeqCst(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
inline void storeRelease(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
// Slots are read by the taking side while the appending side fills others.
inline void* loadSlot(void* const* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline void storeSlot(void** p, void* v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

}  // namespace

int circQ::circQInit(uint32_t slotCount) {
  if (slotCount == 0) return RC_INVALID_PARM;
  if (!haveLock) {
    if (initAdaptive(&lock, "circQ") != 0) return -1;
    if (initAdaptive(&takeLock, "circQ take") != 0) {
      psMutexDestroy(&lock);
      return -1;
    }
    haveLock = true;
  }
  if (slots) return RC_INVALID_CALL;  // already initialised
  slots = static_cast<void**>(ZORCALLOC(slotCount, sizeof(void*)));
  if (!slots) return RC_NO_MEMORY;
  lastIndex = slotCount - 1;
  topIndex = botIndex = seenTop = seenBot = 0;
  addCount = takeCount = seenTake = 0;
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return 0;
}

// The slot array is replaced while both locks are held, so it is looked at only
// under a lock.
int circQ::lockRing() {
  if (!haveLock) return RC_INVALID_CALL;
  int rc = psMutexLock(&lock, 1);
  if (rc == 0 && !slots) {
    psMutexUnlock(&lock);
    return RC_INVALID_CALL;
  }
  return rc;
}

int circQ::unlockRing() { return psMutexUnlock(&lock); }

int circQ::lockTake() {
  if (!haveLock) return RC_INVALID_CALL;
  int rc = psMutexLock(&takeLock, 1);
  if (rc == 0 && !slots) {
    psMutexUnlock(&takeLock);
    return RC_INVALID_CALL;
  }
  return rc;
}

int circQ::unlockTake() { return psMutexUnlock(&takeLock); }

int circQ::CircQExpand() {
  uint32_t oldSlots = lastIndex + 1;
  void** grown = static_cast<void**>(ZORREALLOC(slots, (oldSlots + kCircQGrowSlots) * sizeof(void*)));
  if (!grown) return RC_NO_MEMORY;
  slots = grown;
  bool full = addCount - takeCount == oldSlots;
  if (topIndex > botIndex || (topIndex == botIndex && full)) {
    // The entries wrap: move top..old end to the end of the grown array.
    std::memmove(slots + topIndex + kCircQGrowSlots, slots + topIndex,
                 (oldSlots - topIndex) * sizeof(void*));
    std::memset(slots + topIndex, 0, kCircQGrowSlots * sizeof(void*));
    topIndex += kCircQGrowSlots;
  } else {
    std::memset(slots + oldSlots, 0, kCircQGrowSlots * sizeof(void*));
  }
  lastIndex += kCircQGrowSlots;
  seenTop = topIndex;
  seenBot = botIndex;
  return 0;
}

int circQ::appendLocked(void* entry, uint32_t limit, bool takeHeld) {
  // The take count only grows: the count with the one last seen is never below
  // the true count, so only a refusal needs the shared value.
  if (addCount - seenTake > limit) {
    seenTake = loadSeqCst(&takeCount);
    if (addCount - seenTake > limit) return RC_TABLE_FULL;
  }
  uint32_t oldBottom = botIndex;
  uint32_t newBottom = wrapNext(oldBottom);
  // The top only moves away from the bottom while the ring lock is held, so the
  // append cannot fill the array unless it would with the top last seen.
  if (!takeHeld && newBottom == seenTop) seenTop = loadAcquire(&topIndex);
  if (!takeHeld && newBottom != seenTop) {
    storeSlot(&slots[oldBottom], entry);
    storeRelease(&addCount, addCount + 1);  // counted before the entry is visible
    storeRelease(&botIndex, newBottom);
    return 0;
  }
  // The append may fill the array: hold the takes off and grow at once.
  if (!takeHeld) {
    int rc = psMutexLock(&takeLock, 1);
    if (rc != 0) return rc;
  }
  int rc = 0;
  // The top may have moved on before the take lock was taken: whatever this
  // append does, the top it saw has to be the true one again.
  seenTop = topIndex;
  slots[oldBottom] = entry;
  storeRelease(&addCount, addCount + 1);
  botIndex = newBottom;
  if (botIndex == topIndex) {
    rc = CircQExpand();
    if (rc != 0) {
      // The ring cannot stay full: take the entry back.
      botIndex = oldBottom;
      storeRelease(&addCount, addCount - 1);
    }
  }
  if (!takeHeld) psMutexUnlock(&takeLock);
  return rc;
}

int circQ::circQInsert(void* entry, uint32_t limit) {
  int rc = lockRing();
  if (rc != 0) return rc;
  rc = appendLocked(entry, limit, false);
  int urc = unlockRing();
  return ringQueuedResult("circQInsert", rc, urc);
}

int circQ::circQPush(void* entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  rc = lockTake();
  if (rc != 0) {
    unlockRing();
    return rc;
  }
  uint32_t newTop = topIndex == 0 ? lastIndex : topIndex - 1;
  if (newTop == botIndex) {
    rc = CircQExpand();
    if (rc != 0) {
      unlockTake();  // the growth failure is the answer
      unlockRing();
      return rc;
    }
    newTop = topIndex == 0 ? lastIndex : topIndex - 1;
  }
  slots[newTop] = entry;
  topIndex = newTop;
  seenTop = newTop;
  storeRelease(&addCount, addCount + 1);
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
           " Q %x, push  %x, count %d, top index %d - %x, bot index %d - %x\n", hexOf(this),
           hexOf(entry), addCount - takeCount, topIndex, hexOf(slots[topIndex]), botIndex,
           hexOf(slots[botIndex]));
  const int trc = unlockTake();
  int urc = unlockRing();
  return ringQueuedResult("circQPush", 0, trc != 0 ? trc : urc);
}

void circQ::popLocked(void** entry, uint32_t* left) {
  uint32_t top = topIndex;
  // The bottom only moves away from the top while the take lock is held: look
  // at the shared bottom index only when the one last seen says empty.
  if (top == seenBot) seenBot = loadAcquire(&botIndex);
  if (top == seenBot) {
    *entry = nullptr;
  } else {
    *entry = loadSlot(&slots[top]);
    storeRelease(&takeCount, takeCount + 1);
    top = wrapNext(top);
    storeRelease(&topIndex, top);
    if (top == seenBot) seenBot = loadAcquire(&botIndex);
  }
  *left = seenBot >= top ? seenBot - top : seenBot + lastIndex + 1 - top;
  if (__builtin_expect(TR_FIFO != 0, 0)) {
    uint32_t bot = loadAcquire(&botIndex);
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
             "Q %x, poped %x, count %d, top index %d - %x, bot index %d - %x\n", hexOf(this),
             hexOf(*entry), circQReturnCount(), topIndex, hexOf(loadSlot(&slots[topIndex])), bot,
             hexOf(loadSlot(&slots[bot])));
  }
}

int circQ::circQPopLeft(void** entry, uint32_t* left) {
  int rc = lockTake();
  if (rc != 0) return rc;
  popLocked(entry, left);
  return unlockTake();
}

int circQ::circQPop(void** entry) {
  uint32_t left = 0;
  return circQPopLeft(entry, &left);
}

int circQ::circQReturnTop(void** entry) {
  int rc = lockTake();
  if (rc != 0) return rc;
  seenBot = loadAcquire(&botIndex);
  *entry = topIndex == seenBot ? nullptr : loadSlot(&slots[topIndex]);
  return unlockTake();
}

uint32_t circQ::circQReturnCount() const {
  // Take count first: every entry it counts was appended before, so the
  // difference is never below 0.
  uint32_t taken = loadSeqCst(&takeCount);
  return loadSeqCst(&addCount) - taken;
}

int circQ::circQInsertB4DT(void* entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  rc = lockTake();
  if (rc != 0) {
    unlockRing();
    return rc;
  }
  uint32_t n = addCount - takeCount;
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> circQInsertB4DT, count %d\n", n);
  const uint32_t noLimit = 0x7FFFFFFF;
  uint32_t i = topIndex;
  for (uint32_t k = 0; k < n; ++k, i = wrapNext(i)) {
    if (slots[i] == FIFO_DEATH_TOKEN) break;
  }
  seenTake = takeCount;
  if (topIndex != botIndex && i != botIndex) {
    slots[i] = entry;
    rc = appendLocked(FIFO_DEATH_TOKEN, noLimit, true);
    if (rc != 0) slots[i] = FIFO_DEATH_TOKEN;  // the entry is not queued
  } else {
    rc = appendLocked(entry, noLimit, true);
  }
  int trc = unlockTake();
  int urc = unlockRing();
  return ringQueuedResult("circQInsertB4DT", rc, trc != 0 ? trc : urc);
}

int circQ::circQDump() {
  int rc = lockRing();
  if (rc != 0) return rc;
  rc = lockTake();
  if (rc != 0) {
    unlockRing();
    return rc;
  }
  uint32_t n = addCount - takeCount;
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> circQDump, count %d\n", n);
  uint32_t i = topIndex;
  for (uint32_t k = 0; k < n; ++k, i = wrapNext(i))
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "Ptr %x, Index %d\n", hexOf(slots[i]), i);
  rc = unlockTake();
  int urc = unlockRing();
  return rc != 0 ? rc : urc;
}
