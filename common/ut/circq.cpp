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

// Keeps only the low 32 bits of the pointer, enough to match entries by eye in a trace; the result
// cannot be turned back into a pointer.
unsigned hexOf(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

circQ::circQ() : lock(), slots(nullptr), count(0), lastIndex(0), topIndex(0), botIndex(0), haveLock(false) {}

// Takes no lock, so all threads must have stopped using the ring before it is destroyed.
circQ::~circQ() {
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> ~circQ\n");
  if (haveLock) psMutexDestroy(&lock);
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
  // A mutex keeps no tie to the attribute object it was made from, so the object is destroyed on
  // success and failure alike.
  pthread_mutexattr_destroy(&attr);
  return rc;
}

// The count is written under the lock and read without it (circQReturnCount).
inline uint32_t loadCount(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline void storeCount(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

}  // namespace

int circQ::circQInit(uint32_t slotCount) {
  if (slotCount == 0) return RC_INVALID_PARM;
  // The lock outlives a failed slot allocation; haveLock lets a second call retry the allocation
  // without initialising the same mutex twice.
  if (!haveLock) {
    if (initAdaptive(&lock, "circQ") != 0) return -1;
    haveLock = true;
  }
  if (slots) return RC_INVALID_CALL;  // already initialised
  slots = static_cast<void**>(ZORCALLOC(slotCount, sizeof(void*)));
  if (!slots) return RC_NO_MEMORY;
  lastIndex = slotCount - 1;
  topIndex = botIndex = 0;
  storeCount(&count, 0);
  return 0;
}

// The ring is used only after circQInit made its lock and slots.
int circQ::lockRing() {
  if (!haveLock) return RC_INVALID_CALL;
  int rc = psMutexLock(&lock, 1);
  // The slots are checked under the lock. On any non-zero return the lock is not held, so callers
  // leave at once without unlocking.
  if (rc == 0 && !slots) {
    psMutexUnlock(&lock);
    return RC_INVALID_CALL;
  }
  return rc;
}

int circQ::unlockRing() { return psMutexUnlock(&lock); }

// Entered with the array full (from appendLocked, count already raised) or with one slot free
// (from circQPush). The free gap has to stay between bottom and top, so only the part from top to
// the old end moves. With 4 full slots and top = bottom = 2, slots 2 and 3 move to 1002 and 1003,
// top becomes 1002, and slots 2 to 1001 are free.
int circQ::CircQExpand() {
  uint32_t oldSlots = lastIndex + 1;
  void** grown = static_cast<void**>(ZORREALLOC(slots, (oldSlots + kCircQGrowSlots) * sizeof(void*)));
  if (!grown) return RC_NO_MEMORY;
  // The fields change only after the allocation succeeded, so a failure leaves indexes and count
  // as they were.
  slots = grown;
  bool full = count == oldSlots;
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
  return 0;
}

int circQ::appendLocked(void* entry, uint32_t limit) {
  // The test uses the count before the append: with limit 10 an entry is accepted while 10 are
  // queued and refused once 11 are.
  if (count > limit) return RC_TABLE_FULL;
  uint32_t oldBottom = botIndex;
  slots[oldBottom] = entry;
  storeCount(&count, count + 1);
  botIndex = wrapNext(oldBottom);
  // Equal indexes mean an empty ring to every reader, so the lock is never released with a full
  // array.
  if (botIndex == topIndex) {
    // The array is full: grow at once, or take the entry back.
    int rc = CircQExpand();
    if (rc != 0) {
      // Moving the bottom back is enough: the stored pointer now lies outside the range from top
      // to bottom and is overwritten by the next append.
      botIndex = oldBottom;
      storeCount(&count, count - 1);
      return rc;
    }
  }
  return 0;
}

int circQ::circQInsert(void* entry, uint32_t limit) {
  int rc = lockRing();
  if (rc != 0) return rc;
  rc = appendLocked(entry, limit);
  int urc = unlockRing();
  return ringQueuedResult("circQInsert", rc, urc);
}

int circQ::circQPush(void* entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  uint32_t newTop = topIndex == 0 ? lastIndex : topIndex - 1;
  // Storing here would make the indexes equal and the ring look empty, so unlike appendLocked the
  // growth comes before the store.
  if (newTop == botIndex) {
    rc = CircQExpand();
    if (rc != 0) {
      unlockRing();  // the growth failure is the answer
      return rc;
    }
    // The growth may have moved top or lastIndex. With 4 slots, top 0 and bottom 3, the new top is
    // 1003, not 3.
    newTop = topIndex == 0 ? lastIndex : topIndex - 1;
  }
  slots[newTop] = entry;
  topIndex = newTop;
  storeCount(&count, count + 1);
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
           " Q %x, push  %x, count %d, top index %d - %x, bot index %d - %x\n", hexOf(this),
           hexOf(entry), count, topIndex, hexOf(slots[topIndex]), botIndex, hexOf(slots[botIndex]));
  int urc = unlockRing();
  return ringQueuedResult("circQPush", 0, urc);
}

int circQ::circQPopLeft(void** entry, uint32_t* left) {
  int rc = lockRing();
  if (rc != 0) return rc;
  if (topIndex == botIndex) {
    *entry = nullptr;
  } else {
    *entry = slots[topIndex];
    storeCount(&count, count - 1);
    topIndex = wrapNext(topIndex);
  }
  *left = count;
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
           "Q %x, poped %x, count %d, top index %d - %x, bot index %d - %x\n", hexOf(this),
           hexOf(*entry), count, topIndex, hexOf(slots[topIndex]), botIndex, hexOf(slots[botIndex]));
  return unlockRing();
}

int circQ::circQPop(void** entry) {
  uint32_t left = 0;
  return circQPopLeft(entry, &left);
}

// The entry stays queued, so another consumer may take it as soon as the lock is released.
int circQ::circQReturnTop(void** entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  *entry = topIndex == botIndex ? nullptr : slots[topIndex];
  return unlockRing();
}

// The value may be out of date when the caller looks at it; use it as a hint, not to decide that a
// pop will find an entry.
uint32_t circQ::circQReturnCount() const { return loadCount(&count); }

int circQ::circQInsertB4DT(void* entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> circQInsertB4DT, count %d\n", count);
  const uint32_t noLimit = 0x7FFFFFFF;
  uint32_t i = topIndex;
  while (i != botIndex && slots[i] != FIFO_DEATH_TOKEN) i = wrapNext(i);
  if (i != botIndex) {
    // Entries queued behind the token are kept ahead of it too: A, token, B becomes A, entry, B,
    // token.
    slots[i] = entry;
    rc = appendLocked(FIFO_DEATH_TOKEN, noLimit);
    // Slot i is still the right one, because a failed append moves nothing.
    if (rc != 0) slots[i] = FIFO_DEATH_TOKEN;  // the entry is not queued
  } else {
    rc = appendLocked(entry, noLimit);
  }
  int urc = unlockRing();
  return ringQueuedResult("circQInsertB4DT", rc, urc);
}

int circQ::circQDump() {
  int rc = lockRing();
  if (rc != 0) return rc;
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> circQDump, count %d\n", count);
  for (uint32_t i = topIndex; i != botIndex; i = wrapNext(i))
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "Ptr %x, Index %d\n", hexOf(slots[i]), i);
  return unlockRing();
}
