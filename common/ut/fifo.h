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
  // Which parts construction made, so that destruction undoes only those.
  bool haveWaitLock = false, haveProducerCb = false, haveConsumerCb = false;
  // Posts the consumer bundle after an entry was queued (traced after an insert, not a push).
  int postConsumers(bool traced = true);
  // Posts the producer bundle after room was made.
  int postProducers();
  // pkPostCb, or with wakeAfterRelease the flag set under the mutex and the signal after.
  int postBundle(conditionBundle* cb);
  bool wakeAfterRelease = false;
  // fifoQgetNextWaitNoTS.
  int waitNext(int wakeOnAnyPost);
};

// A new queue, or null when any part of it cannot be made.
fifoObject* newfifoObject();
// Destroys the queue (null ignored); entries still queued are not freed.
void deletefifoObject(fifoObject* q);
