// Bounded FIFO queue between producer and consumer threads.  Entries are untyped
// pointers that the queue never dereferences or frees; a producer ends a consumer
// by queueing FIFO_DEATH_TOKEN.  The queue also keeps a wait-time balance in
// milliseconds: consumers' waits are added, producers' waits subtracted.
#pragma once

#include <cstdint>

#include "common/thrd/mutex.h"
#include "common/ut/circq.h"

constexpr int kFifoDefaultMaxQSize = 100000;  // initial maximum queue size
constexpr uint32_t kFifoInitialSlots = 1000;  // slots of a new queue's ring
constexpr int kFifoCacheLine = 64;
// Bounds of the time a side looks at the ring before it waits, nanoseconds.
constexpr int32_t kFifoSpinLeastNs = 1000, kFifoSpinMostNs = 50000;

// The look budget after a real wait of waitedNs (from the side's block in its condition
// to its wake-up): a wait that a look within the bounds would have covered raises the
// budget to twice its length, so that a partner whose steps take a steady few tens of
// microseconds is looked at again instead of being woken for every entry once one long
// wait lowered the budget; a longer wait leaves it as the failed look set it.  The queue
// uses it only after a wait that no failed look came before.
int32_t fifoSpinAfterWait(int64_t waitedNs, int32_t budget);

struct fifoObject {
  fifoObject();
  ~fifoObject();
  fifoObject(const fifoObject&) = delete;
  fifoObject& operator=(const fifoObject&) = delete;

  // Appends; waits while the queue is over its maximum; posts the consumers.
  int fifoQinsert(void* entry);
  // Puts the entry before the first queued death token (see circQInsertB4DT); never waits.
  int fifoQinsertB4DT(void* entry);
  // Stores the entry at the front (under the producer mutex when lockFlag); never waits.
  int fifoQpush(void* entry, int lockFlag);
  // Blocking take of the next non-null entry.
  int fifoQget(void** entry);
  // As fifoQgetNextWaitNoTS, adding the time waited to the balance on success.
  int fifoQgetNextWait(int wakeOnAnyPost);
  // Waits until an entry may be available; on 0 the consumer mutex is held.  With
  // wakeOnAnyPost, every post ends the wait even when the queue is empty.
  int fifoQgetNextWaitNoTS(int wakeOnAnyPost);
  // With the consumer mutex held: takes the next entry (null when empty), releases
  // the mutex and posts the producers.
  int fifoQgetNext(void** entry);
  // Releases the consumer mutex without taking anything.
  int fifoQgetNextUnlock();
  // Takes the next entry without the consumer bundle, to drain the queue; wakes a
  // producer that waits for room.
  int fifoQFlushing(void** entry);
  // The next entry without removing it; null when empty or the ring's lock fails.
  void* fifoQreturnIndex0();
  int fifoQreturnNumEntries();
  void fifoQdump();
  int fifoQreturnWaitTime();
  void fifoQchangeWaitTime(int deltaMs);
  int fifoQreturnMaxQSize();
  // Adds delta to the maximum; a producer that waits for room goes on at the next take
  // or fifoQpostProducer.
  void fifoQchangeMaxQSize(int delta);
  // Wakes one waiting producer / consumer.
  int fifoQpostProducer();
  int fifoQpostConsumer();
  // With on, an insert or a take wakes the other side's waiter after it has let go of
  // that side's mutex, so that the woken thread does not block on it at once.  Only for
  // a queue that no thread deletes while another may still be inside an insert or a
  // take (the woken side could otherwise free it under the waker).
  void fifoQwakeAfterRelease(bool on) { wakeAfterRelease = on; }

  // The pads keep what one side writes off the cache lines the other side reads
  // for every entry.
  int valid;                        // 1 once construction succeeded
  int32_t waitTime;                 // wait-time balance, milliseconds
  zorMutex_t waitTimeLock;          // guards waitTime
  int32_t maxQSize;                 // producers wait while the count is above it
  char pad0[kFifoCacheLine];
  conditionBundle producerCb;       // mutex serialises producers; flag: room may be available
  char pad1[kFifoCacheLine];
  conditionBundle consumerCb;       // mutex serialises consumers; flag: an entry may be available
  char pad2[kFifoCacheLine];
  circQ queue;

 private:
  friend struct fifoObjectProbe;  // the tests' view of the looks' budgets and flags
  // Which parts construction made, so that destruction undoes only those.
  bool haveWaitLock = false, haveProducerCb = false, haveConsumerCb = false;
  // Posts the consumer bundle after an entry was queued, when a consumer waits.
  int postConsumers();
  // Posts the producer bundle after room was made, when a producer waits.
  int postProducers();
  // pkPostCb, or with wakeAfterRelease the flag set under the mutex and the signal after.
  int postBundle(conditionBundle* cb);
  bool wakeAfterRelease = false;
  // fifoQgetNextWaitNoTS.
  int waitNext(int wakeOnAnyPost);
  // Sets the consumer flag (consumer mutex held) and wakes a consumer blocked in
  // the wait, if any besides the caller (ownAnnouncement: 1 when it announced).
  void setConsumerFlag(int32_t ownAnnouncement);

  // Threads that announced a wait (fifoQinsert, fifoQgetNextWaitNoTS): the other
  // side posts a bundle only while its count is above 0, so that the common case
  // takes no lock of the other side.
  char pad3[kFifoCacheLine] = {};
  int32_t producersWaiting = 0;
  int32_t consumersWaiting = 0;
  char pad4[kFifoCacheLine] = {};
  // Nanoseconds each side spends looking before it waits (no mutex held), and whether a
  // thread of the side runs: set when it leaves the queue with work done, cleared before
  // it sleeps in a wait.  The other side looks only while it is set.
  int32_t producerSpin = kFifoSpinMostNs;
  int32_t producerRunning = 0;
  char pad5[kFifoCacheLine] = {};
  int32_t consumerSpin = kFifoSpinMostNs;
  int32_t consumerRunning = 0;
};

// A new queue, or null when any part of it cannot be made.
fifoObject* newfifoObject();
// Destroys the queue (null ignored); entries still queued are not freed.
void deletefifoObject(fifoObject* q);
