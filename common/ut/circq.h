// Growable ring of untyped pointers under one lock; the store under the bounded
// FIFO queue.  Entries are never dereferenced or freed by the ring.
#pragma once

#include <cstdint>

#include "common/unx/sys/psthreadsync.h"
#include "common/ut/base/rc.h"

// The reserved entry that ends a consumer thread.
#define FIFO_DEATH_TOKEN (reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEEFu)))

constexpr uint32_t kCircQGrowSlots = 1000;    // growth step of the slot array

class circQ {
 public:
  circQ();
  // Destroys the lock and frees the slot array (entries are not touched).
  virtual ~circQ();
  circQ(const circQ&) = delete;
  circQ& operator=(const circQ&) = delete;

  // Creates the lock (-1 when it cannot) and slotCount slots (102 when out of memory).
  // The ring is used only after it succeeded.
  int circQInit(uint32_t slotCount);
  // Appends at the bottom; RC_TABLE_FULL (nothing stored) when count > limit.
  int circQInsert(void* entry, uint32_t limit);
  // Stores before the top: the entry is the next one taken.  Never refused for size.
  int circQPush(void* entry);
  // Takes the top entry; null (and 0) on an empty ring.
  int circQPop(void** entry);
  // circQPop that also gives the count left after the take, under the same lock.
  int circQPopLeft(void** entry, uint32_t* left);
  // The top entry without removing it; null when empty.
  int circQReturnTop(void** entry);
  // The count, read without the lock.
  uint32_t circQReturnCount() const;
  // Stores the entry in the slot of the first death token and appends the token;
  // appends the entry when no token is queued.
  int circQInsertB4DT(void* entry);
  // Writes every entry, top to bottom, to the trace.
  int circQDump();
  // Grows the ring by kCircQGrowSlots slots (102 when out of memory); the lock held.
  int CircQExpand();

 private:
  int lockRing();
  int unlockRing();
  // Appends with the lock held.
  int appendLocked(void* entry, uint32_t limit);
  uint32_t wrapNext(uint32_t i) const { return i == lastIndex ? 0 : i + 1; }
  // One lock guards every field; it is held only for a few instructions and never
  // across a wait, so it is an adaptive mutex (it spins briefly before it sleeps).
  // The count alone is also read without it, so it is stored atomically.
  zorMutex_t lock;
  void** slots;        // lastIndex + 1 slots, from the checked allocator
  uint32_t count;      // entries in the ring
  uint32_t lastIndex;  // number of slots - 1
  uint32_t topIndex;   // slot of the next entry to take
  uint32_t botIndex;   // slot of the next appended entry
  bool haveLock;       // circQInit made the lock
};
