// Growable ring of untyped pointers with its own lock; the store under the bounded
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
  // circQPop that also tells how many entries it saw left after the take: 0 when
  // the ring was empty then (the consumer's check without a look at the count).
  int circQPopLeft(void** entry, uint32_t* left);
  // The top entry without removing it; null when empty.
  int circQReturnTop(void** entry);
  // The count, read without the locks.
  uint32_t circQReturnCount() const;
  // Stores the entry in the slot of the first death token and appends the token;
  // appends the entry when no token is queued.
  int circQInsertB4DT(void* entry);
  // Writes every entry, top to bottom, to the trace.
  int circQDump();
  // Grows the ring by kCircQGrowSlots slots (102 when out of memory); both locks held.
  int CircQExpand();

 private:
  int lockRing();
  int unlockRing();
  int lockTake();
  int unlockTake();
  // Appends with the ring lock held (and the take lock too when takeHeld).
  int appendLocked(void* entry, uint32_t limit, bool takeHeld);
  // Pop with the take lock held; *left as for circQPopLeft.
  void popLocked(void** entry, uint32_t* left);
  uint32_t wrapNext(uint32_t i) const { return i == lastIndex ? 0 : i + 1; }
  // Two locks, both held only for a few instructions and never across a wait, so
  // both are adaptive platform mutexes (they spin briefly before they sleep):
  //  - lock guards appends and every change of the ring's shape (push, growth,
  //    the death-token insert, dump), the bottom index and the append count;
  //  - takeLock guards takes, the top index and the take count.
  // Whatever changes the shape holds both (lock first), so an append and a take
  // run side by side and meet only in the slots.  An append publishes the
  // bottom index (release) after its slot and count; a take publishes the top
  // index after it read its slot.  The count is the append count less the take
  // count.  Each side keeps the other side's index and count as last seen and
  // looks at the shared value only when the one it has would stop it; the pads
  // keep the two sides' fields on cache lines of their own.
  // Appending side, its own (lock).
  zorMutex_t lock;
  uint32_t seenTop;    // a recent top index: slots from bottom up to it are free
  uint32_t seenTake;   // a recent take count
  char pad0[64];
  // Read by both sides, written only while both locks are held.
  void** slots;        // lastIndex + 1 slots, from the checked allocator
  uint32_t lastIndex;  // number of slots - 1
  bool haveLock;       // circQInit made both locks
  char pad1[64];
  // Taking side, read by the appending side (takeLock).
  uint32_t topIndex;   // slot of the next entry to take
  uint32_t takeCount;  // entries ever taken
  char pad2[64];
  // Taking side, its own.
  zorMutex_t takeLock;
  uint32_t seenBot;    // a recent bottom index: entries lie from top up to it
  char pad3[64];
  // Appending side, read by the taking side (lock).
  uint32_t botIndex;   // slot of the next appended entry
  uint32_t addCount;   // entries ever queued (counted before they are published)
  char pad4[64];
};
