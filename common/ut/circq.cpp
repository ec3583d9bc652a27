// Growable ring of pointers.
#include "common/ut/circq.h"

#include <cstring>

#include "common/mem/zormem.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

namespace {

unsigned hexOf(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

circQ::circQ() : lock(), haveLock(false), slots(nullptr), count(0), lastIndex(0), topIndex(0), botIndex(0) {}

circQ::~circQ() {
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> ~circQ\n");
  if (haveLock) psMutexDestroy(&lock);
  haveLock = false;
  if (slots) ZORFREE(slots);
  slots = nullptr;
}

int circQ::circQInit(uint32_t slotCount) {
  if (slotCount == 0) return RC_INVALID_PARM;
  if (!haveLock) {
    zorMutexAttr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return -1;
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    if (rc == 0) rc = psMutexInit(&lock, &attr, "circQ");
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return -1;
    haveLock = true;
  }
  if (slots) return RC_INVALID_CALL;  // already initialised
  slots = static_cast<void**>(ZORCALLOC(slotCount, sizeof(void*)));
  if (!slots) return RC_NO_MEMORY;
  lastIndex = slotCount - 1;
  topIndex = botIndex = 0;
  __atomic_store_n(&count, 0u, __ATOMIC_RELAXED);
  return 0;
}

int circQ::lockRing() {
  if (!haveLock || !slots) return RC_INVALID_CALL;
  return psMutexLock(&lock, 1);
}

int circQ::unlockRing() { return psMutexUnlock(&lock); }

int circQ::CircQExpand() {
  uint32_t oldSlots = lastIndex + 1;
  void** grown = static_cast<void**>(ZORREALLOC(slots, (oldSlots + kCircQGrowSlots) * sizeof(void*)));
  if (!grown) return RC_NO_MEMORY;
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
  if (count > limit) return RC_CIRCQ_OVER_LIMIT;
  uint32_t oldBottom = botIndex;
  slots[botIndex] = entry;
  __atomic_store_n(&count, count + 1, __ATOMIC_RELAXED);
  botIndex = wrapNext(botIndex);
  if (botIndex == topIndex) {
    int rc = CircQExpand();
    if (rc != 0) {
      // The ring cannot stay full: take the entry back.
      botIndex = oldBottom;
      __atomic_store_n(&count, count - 1, __ATOMIC_RELAXED);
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
  return rc != 0 ? rc : urc;
}

int circQ::circQPush(void* entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  uint32_t newTop = topIndex == 0 ? lastIndex : topIndex - 1;
  if (newTop == botIndex) {
    rc = CircQExpand();
    if (rc != 0) {
      unlockRing();  // the growth failure is the answer
      return rc;
    }
    newTop = topIndex == 0 ? lastIndex : topIndex - 1;
  }
  slots[newTop] = entry;
  topIndex = newTop;
  __atomic_store_n(&count, count + 1, __ATOMIC_RELAXED);
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
           " Q %x, push  %x, count %d, top index %d - %x, bot index %d - %x\n", hexOf(this),
           hexOf(entry), count, topIndex, hexOf(slots[topIndex]), botIndex, hexOf(slots[botIndex]));
  return unlockRing();
}

int circQ::circQPop(void** entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  if (topIndex == botIndex) {
    *entry = nullptr;
  } else {
    *entry = slots[topIndex];
    __atomic_store_n(&count, count - 1, __ATOMIC_RELAXED);
    topIndex = wrapNext(topIndex);
  }
  TRACE_VA(TR_FIFO, trSrcFile, __LINE__,
           "Q %x, poped %x, count %d, top index %d - %x, bot index %d - %x\n", hexOf(this),
           hexOf(*entry), count, topIndex, hexOf(slots[topIndex]), botIndex, hexOf(slots[botIndex]));
  return unlockRing();
}

int circQ::circQReturnTop(void** entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  *entry = topIndex == botIndex ? nullptr : slots[topIndex];
  return unlockRing();
}

uint32_t circQ::circQReturnCount() const { return __atomic_load_n(&count, __ATOMIC_RELAXED); }

int circQ::circQInsertB4DT(void* entry) {
  int rc = lockRing();
  if (rc != 0) return rc;
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> circQInsertB4DT, count %d\n",
           count);
  const uint32_t noLimit = 0x7FFFFFFF;
  uint32_t i = topIndex;
  for (uint32_t n = 0; n < count; ++n, i = wrapNext(i)) {
    if (slots[i] == FIFO_DEATH_TOKEN) break;
  }
  if (topIndex != botIndex && i != botIndex) {
    slots[i] = entry;
    rc = appendLocked(FIFO_DEATH_TOKEN, noLimit);
    if (rc != 0) slots[i] = FIFO_DEATH_TOKEN;  // the entry is not queued
  } else {
    rc = appendLocked(entry, noLimit);
  }
  int urc = unlockRing();
  return rc != 0 ? rc : urc;
}

int circQ::circQDump() {
  int rc = lockRing();
  if (rc != 0) return rc;
  TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> circQDump, count %d\n", count);
  uint32_t i = topIndex;
  for (uint32_t n = 0; n < count; ++n, i = wrapNext(i))
    TRACE_VA(TR_FIFO, trSrcFile, __LINE__, "Ptr %x, Index %d\n", hexOf(slots[i]), i);
  return unlockRing();
}
