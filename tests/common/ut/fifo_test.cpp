// Bounded FIFO queue with real producer and consumer threads.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/thrd/mutex.h"
#include "common/ut/circq.h"
#include "common/ut/fifo.h"
#include "tests/common/ut/queue_util.h"

namespace {

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until a thread has signalled that it is about to call the queue.
void awaitStart(const std::atomic<int>& started) {
  while (!started.load()) std::this_thread::yield();
}

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q = newfifoObject();
    ASSERT_NE(q, nullptr);
  }
  void TearDown() override { deletefifoObject(q); }
  // Sets the maximum queue size to n.
  void setMax(int n) { q->fifoQchangeMaxQSize(n - q->fifoQreturnMaxQSize()); }

  fifoObject* q = nullptr;
};

TEST_F(FifoTest, NewQueue) {
  EXPECT_EQ(q->valid, 1);
  EXPECT_EQ(q->fifoQreturnMaxQSize(), 100000);
  EXPECT_EQ(q->fifoQreturnNumEntries(), 0);
  EXPECT_EQ(q->fifoQreturnWaitTime(), 0);
  EXPECT_EQ(q->fifoQreturnIndex0(), nullptr);
  void* e = P(1);
  EXPECT_EQ(q->fifoQFlushing(&e), 0);
  EXPECT_EQ(e, nullptr);
  deletefifoObject(nullptr);
}

TEST_F(FifoTest, OrderOfInsertPushAndFront) {
  ASSERT_EQ(q->fifoQinsert(P(1)), 0);
  ASSERT_EQ(q->fifoQinsert(P(2)), 0);
  ASSERT_EQ(q->fifoQpush(P(3), 1), 0);
  ASSERT_EQ(q->fifoQpush(P(4), 0), 0);
  EXPECT_EQ(q->fifoQreturnNumEntries(), 4);
  EXPECT_EQ(V(q->fifoQreturnIndex0()), 4u);
  q->fifoQdump();
  std::vector<uintptr_t> got;
  for (int i = 0; i < 4; ++i) {
    void* e = nullptr;
    ASSERT_EQ(q->fifoQget(&e), 0);
    got.push_back(V(e));
  }
  EXPECT_EQ(got, (std::vector<uintptr_t>{4, 3, 1, 2}));
  EXPECT_EQ(q->fifoQreturnNumEntries(), 0);
}

TEST_F(FifoTest, ChangeCounters) {
  q->fifoQchangeWaitTime(25);
  q->fifoQchangeWaitTime(-40);
  EXPECT_EQ(q->fifoQreturnWaitTime(), -15);
  q->fifoQchangeMaxQSize(-99990);
  EXPECT_EQ(q->fifoQreturnMaxQSize(), 10);
}

TEST_F(FifoTest, PushAndInsertBeforeTokenNeverWait) {
  setMax(0);
  ASSERT_EQ(q->fifoQinsert(P(1)), 0);  // count 0 is not above 0
  // The queue is over its maximum now; neither of these may block.
  ASSERT_EQ(q->fifoQpush(P(2), 1), 0);
  ASSERT_EQ(q->fifoQinsertB4DT(P(3)), 0);
  ASSERT_EQ(q->fifoQpush(FIFO_DEATH_TOKEN, 0), 0);
  EXPECT_EQ(q->fifoQreturnNumEntries(), 4);
  void* e;
  std::vector<uintptr_t> got;
  while (q->fifoQFlushing(&e) == 0 && e) got.push_back(V(e));
  EXPECT_EQ(got, (std::vector<uintptr_t>{0xDEADBEEF, 2, 1, 3}));
}

TEST_F(FifoTest, BoundedInsertWaitsForConsumer) {
  const int N = 3;
  setMax(N);
  for (uintptr_t i = 1; i <= N + 1; ++i) ASSERT_EQ(q->fifoQinsert(P(i)), 0) << i;  // no wait
  std::atomic<int> done{0}, started{0};
  std::atomic<int> rc{-1};
  std::thread producer([&] {
    started = 1;
    rc = q->fifoQinsert(P(N + 2));
    done = 1;
  });
  awaitStart(started);
  pause(200);
  EXPECT_EQ(done.load(), 0) << "the (N + 2)-th insert must wait";
  EXPECT_EQ(q->fifoQreturnNumEntries(), N + 1);
  void* e = nullptr;
  ASSERT_EQ(q->fifoQget(&e), 0);
  EXPECT_EQ(V(e), 1u);
  producer.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(q->fifoQreturnNumEntries(), N + 1);
  EXPECT_LT(q->fifoQreturnWaitTime(), 0) << "producer waits count negative";
  for (uintptr_t i = 2; i <= N + 2; ++i) {
    ASSERT_EQ(q->fifoQget(&e), 0);
    EXPECT_EQ(V(e), i);
  }
}

TEST_F(FifoTest, PostProducerReleasesWaitingProducer) {
  setMax(0);
  ASSERT_EQ(q->fifoQinsert(P(1)), 0);
  std::atomic<int> done{0};
  std::thread producer([&] {
    EXPECT_EQ(q->fifoQinsert(P(2)), 0);
    done = 1;
  });
  pause(100);
  // A post without room: the producer wakes, finds the queue still full, waits again.
  ASSERT_EQ(q->fifoQpostProducer(), 0);
  pause(100);
  EXPECT_EQ(done.load(), 0);
  q->fifoQchangeMaxQSize(5);
  ASSERT_EQ(q->fifoQpostProducer(), 0);
  producer.join();
  EXPECT_EQ(q->fifoQreturnNumEntries(), 2);
}

// A raise of the maximum touches no bundle: a producer waiting on the full queue goes
// on only at a take or a producer post.
TEST_F(FifoTest, ARaiseOfTheMaximumWakesNoProducer) {
  struct Row {
    const char* name;
    std::function<void(fifoObject*)> makeRoom;
  } rows[] = {
      {"fifoQchangeMaxQSize", [](fifoObject* fq) { fq->fifoQchangeMaxQSize(5); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fifoObject* fq = newfifoObject();
    ASSERT_NE(fq, nullptr);
    fq->fifoQchangeMaxQSize(-fq->fifoQreturnMaxQSize());
    ASSERT_EQ(fq->fifoQinsert(P(1)), 0);
    std::atomic<int> started{0}, done{0};
    std::thread producer([&] {
      started = 1;
      EXPECT_EQ(fq->fifoQinsert(P(2)), 0);
      done = 1;
    });
    awaitStart(started);
    pause(100);  // the producer waits now
    r.makeRoom(fq);
    pause(200);
    EXPECT_EQ(done.load(), 0) << "woken without a take or a post";
    fq->fifoQchangeMaxQSize(5);
    while (done.load() == 0) {
      fq->fifoQpostProducer();
      pause(1);
    }
    producer.join();
    void* e = nullptr;
    while (fq->fifoQFlushing(&e) == 0 && e) {
    }
    deletefifoObject(fq);
  }
}

TEST_F(FifoTest, ConsumerWaitCountsPositive) {
  void* got = nullptr;
  std::atomic<int> started{0};
  std::thread consumer([&] {
    started = 1;
    EXPECT_EQ(q->fifoQget(&got), 0);
  });
  awaitStart(started);
  pause(150);
  ASSERT_EQ(q->fifoQinsert(P(42)), 0);
  consumer.join();
  EXPECT_EQ(V(got), 42u);
  EXPECT_GT(q->fifoQreturnWaitTime(), 0);
}

TEST_F(FifoTest, WakeOnAnyPostReturnsOnEmptyQueue) {
  ASSERT_EQ(q->fifoQpostConsumer(), 0);
  ASSERT_EQ(q->fifoQgetNextWait(1), 0);  // consumer mutex held now
  void* e = P(1);
  ASSERT_EQ(q->fifoQgetNext(&e), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(q->consumerCb.posted, 0u) << "an empty ring clears the consumer flag";
}

TEST_F(FifoTest, GetNextUnlockReleasesConsumerMutex) {
  ASSERT_EQ(q->fifoQinsert(P(9)), 0);
  ASSERT_EQ(q->fifoQgetNextWait(0), 0);
  ASSERT_EQ(q->fifoQgetNextUnlock(), 0);
  // Another consumer can now take the entry.
  void* e = nullptr;
  std::thread other([&] { EXPECT_EQ(q->fifoQget(&e), 0); });
  other.join();
  EXPECT_EQ(V(e), 9u);
}

TEST_F(FifoTest, WaitWithoutWakeOnAnyIgnoresEmptyPosts) {
  std::atomic<int> done{0};
  void* got = nullptr;
  std::thread consumer([&] {
    EXPECT_EQ(q->fifoQget(&got), 0);
    done = 1;
  });
  pause(100);
  ASSERT_EQ(q->fifoQpostConsumer(), 0);
  ASSERT_EQ(q->fifoQpostConsumer(), 0);
  pause(150);
  EXPECT_EQ(done.load(), 0) << "a post on an empty queue must not end fifoQget";
  ASSERT_EQ(q->fifoQinsert(P(7)), 0);
  consumer.join();
  EXPECT_EQ(V(got), 7u) << "fifoQget never gives a null entry";
}

TEST_F(FifoTest, LateEntryGoesBeforeDeathToken) {
  ASSERT_EQ(q->fifoQinsert(P(1)), 0);
  ASSERT_EQ(q->fifoQinsert(FIFO_DEATH_TOKEN), 0);
  ASSERT_EQ(q->fifoQinsertB4DT(P(2)), 0);
  std::vector<uintptr_t> got;
  std::thread consumer([&] {
    for (;;) {
      void* e = nullptr;
      if (q->fifoQget(&e) != 0) return;
      if (e == FIFO_DEATH_TOKEN) return;
      got.push_back(V(e));
    }
  });
  consumer.join();
  EXPECT_EQ(got, (std::vector<uintptr_t>{1, 2}));
  EXPECT_EQ(q->fifoQreturnNumEntries(), 0);
}

TEST_F(FifoTest, PushedDeathTokenStopsConsumerAtOnce) {
  for (uintptr_t i = 1; i <= 10; ++i) ASSERT_EQ(q->fifoQinsert(P(i)), 0);
  ASSERT_EQ(q->fifoQpush(FIFO_DEATH_TOKEN, 1), 0);
  int taken = 0;
  std::thread consumer([&] {
    for (;;) {
      void* e = nullptr;
      if (q->fifoQget(&e) != 0 || e == FIFO_DEATH_TOKEN) return;
      ++taken;
    }
  });
  consumer.join();
  EXPECT_EQ(taken, 0);
  // The owner drains what is left.
  std::vector<uintptr_t> rest;
  void* e;
  while (q->fifoQFlushing(&e) == 0 && e) rest.push_back(V(e));
  EXPECT_EQ(rest.size(), 10u);
  EXPECT_EQ(rest.front(), 1u);
  EXPECT_EQ(rest.back(), 10u);
}

// Consumers asleep on an empty queue are woken by what arrives, whichever road brings
// it, with nothing after it: lone entries are taken (with a maximum of 0 the producer
// waits on the full queue right after its entry), death tokens end the consumers.  The
// bounds are generous; a consumer that slept through is freed afterwards, so that it
// can be joined and the row fails instead of hanging.
TEST_F(FifoTest, WhatArrivesWakesSleepingConsumersAtOnce) {
  enum Road { insert, insertB4DT, pushLocked, pushUnlocked };
  struct Row {
    const char* name;
    Road road;
    int entries;    // ordinary entries queued, one after another
    int consumers;  // asleep before anything arrives; one death token each
    bool tokensByRoad;  // the tokens come by the row's road, within the bound
    int maxQ = 100000;
    bool wakeAfterRelease = false;
  } rows[] = {
      {"one entry, insert", insert, 1, 1, false},
      {"one entry, insert before the token", insertB4DT, 1, 1, false},
      {"one entry, push", pushLocked, 1, 1, false},
      {"one entry, push without the lock", pushUnlocked, 1, 1, false},
      {"one entry, waking after the release", insert, 1, 1, false, 100000, true},
      {"one entry, two consumers", insert, 1, 2, false},
      {"three entries, producer waits on the full queue", insert, 3, 1, false, 0},
      {"token, insert", insert, 0, 1, true},
      {"token, insert before the token", insertB4DT, 0, 1, true},
      {"token, push", pushLocked, 0, 1, true},
      {"token, push without the lock", pushUnlocked, 0, 1, true},
      {"three tokens, insert", insert, 0, 3, true},
      {"three tokens, push", pushLocked, 0, 3, true},
      {"three tokens, insert before the token", insertB4DT, 0, 3, true, 100000, true},
  };
  auto within = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) pause(1);
    return done();
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fifoObject* fq = newfifoObject();
    ASSERT_NE(fq, nullptr);
    fq->fifoQwakeAfterRelease(r.wakeAfterRelease);
    fq->fifoQchangeMaxQSize(r.maxQ - fq->fifoQreturnMaxQSize());
    auto queue = [&](void* e) {
      switch (r.road) {
        case insert: return fq->fifoQinsert(e);
        case insertB4DT: return fq->fifoQinsertB4DT(e);
        case pushLocked: return fq->fifoQpush(e, 1);
        case pushUnlocked: return fq->fifoQpush(e, 0);
      }
      return -1;
    };
    std::atomic<int> started{0}, taken{0}, ended{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < r.consumers; ++c)
      consumers.emplace_back([&] {
        ++started;
        for (;;) {
          void* e = nullptr;
          const int rc = fq->fifoQget(&e);
          EXPECT_EQ(rc, 0);
          if (rc != 0 || e == FIFO_DEATH_TOKEN) break;
          ++taken;
        }
        ++ended;
      });
    while (started.load() < r.consumers) std::this_thread::yield();
    pause(200);  // the consumers sleep in their waits now (or soon: the rows hold either way)
    std::thread producer([&] {
      for (int i = 1; i <= r.entries; ++i) EXPECT_EQ(queue(P(i)), 0);
      if (!r.tokensByRoad) return;
      for (int c = 0; c < r.consumers; ++c) EXPECT_EQ(queue(FIFO_DEATH_TOKEN), 0);
    });
    EXPECT_TRUE(within([&] { return taken.load() == r.entries; }))
        << taken.load() << " of " << r.entries << " entries taken";
    while (taken.load() < r.entries) {  // free a consumer that slept through (and the producer behind it)
      fq->fifoQpostConsumer();
      pause(1);
    }
    producer.join();
    if (r.tokensByRoad) {
      EXPECT_TRUE(within([&] { return ended.load() == r.consumers; }))
          << ended.load() << " of " << r.consumers << " consumers ended by their tokens";
    } else {
      for (int c = 0; c < r.consumers; ++c) EXPECT_EQ(fq->fifoQinsert(FIFO_DEATH_TOKEN), 0);
    }
    while (ended.load() < r.consumers) {
      fq->fifoQpostConsumer();
      pause(1);
    }
    for (std::thread& t : consumers) t.join();
    EXPECT_EQ(taken.load(), r.entries);
    EXPECT_EQ(fq->fifoQreturnNumEntries(), 0);
    deletefifoObject(fq);
  }
}

// Several producers and consumers through a small bound; death tokens end the
// consumers.  Every entry arrives exactly once, and each consumer sees the entries
// of one producer in the order they were queued.
// Two consumers wait; an entry wakes one of them, which keeps the consumer side
// until told to take.  A second entry then arrives while the flag of the first post
// is still set: it must still wake the other consumer, which was never woken.
TEST_F(FifoTest, EntryWakesASecondWaitingConsumerWhileTheFirstIsAwake) {
  std::atomic<int> woken{0};
  std::atomic<int> go{0};
  std::vector<void*> took(2, nullptr);
  std::vector<std::thread> consumers;
  for (int c = 0; c < 2; ++c)
    consumers.emplace_back([&, c] {
      if (q->fifoQgetNextWait(0) != 0) return;
      const int order = ++woken;
      if (order == 1)
        while (!go.load()) std::this_thread::yield();
      q->fifoQgetNext(&took[c]);
    });
  pause(200);  // both consumers are waiting now
  ASSERT_EQ(q->fifoQinsert(P(1)), 0);
  while (woken.load() == 0) std::this_thread::yield();
  // The woken consumer holds the consumer side: the second entry comes from another
  // thread, whose post may have to wait for it.
  std::thread second([&] { EXPECT_EQ(q->fifoQinsert(P(2)), 0); });
  pause(100);
  go = 1;
  second.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (woken.load() < 2 && std::chrono::steady_clock::now() < deadline) pause(1);
  const int wokenInTime = woken.load();
  while (woken.load() < 2) {  // free a consumer that slept through, so that it can be joined
    q->fifoQpostConsumer();
    pause(1);
  }
  for (std::thread& t : consumers) t.join();
  EXPECT_EQ(wokenInTime, 2) << "the second consumer slept through an entry";
  std::vector<void*> got = took;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<void*>{P(1), P(2)}));
}

// Every way of taking entries, or of making room, wakes the producers waiting on a
// full queue: four producers wait, four entries are taken (or the maximum is raised by
// four) in one burst and nothing more happens, and each producer gets its entry in.
// One post wakes one producer, and the first awake clears the flag: the others must
// still be woken, by the later takes or by the producer that got in before them.
TEST_F(FifoTest, EveryKindOfTakeWakesTheProducersWaitingOnAFullQueue) {
  constexpr int kProducers = 4;
  struct Row {
    const char* take;
    std::function<void(fifoObject*)> makeRoom;  // for kProducers entries
  } rows[] = {
      {"fifoQget",
       [](fifoObject* fq) {
         for (int i = 0; i < kProducers; ++i) {
           void* e = nullptr;
           ASSERT_EQ(fq->fifoQget(&e), 0);
           ASSERT_NE(e, nullptr);
         }
       }},
      {"fifoQgetNextWait and fifoQgetNext",
       [](fifoObject* fq) {
         for (int i = 0; i < kProducers; ++i) {
           void* e = nullptr;
           ASSERT_EQ(fq->fifoQgetNextWait(0), 0);
           ASSERT_EQ(fq->fifoQgetNext(&e), 0);
           ASSERT_NE(e, nullptr);
         }
       }},
      {"fifoQFlushing",
       [](fifoObject* fq) {
         for (int i = 0; i < kProducers; ++i) {
           void* e = nullptr;
           ASSERT_EQ(fq->fifoQFlushing(&e), 0);
           ASSERT_NE(e, nullptr);
         }
       }},
  };
  for (bool wakeAfterRelease : {false, true})
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.take) + (wakeAfterRelease ? ", waking after the release" : ""));
    fifoObject* fq = newfifoObject();
    ASSERT_NE(fq, nullptr);
    fq->fifoQwakeAfterRelease(wakeAfterRelease);
    // The queue holds kProducers entries (the maximum plus one) and is full.
    fq->fifoQchangeMaxQSize(kProducers - 1 - fq->fifoQreturnMaxQSize());
    for (uintptr_t i = 1; i <= kProducers; ++i) ASSERT_EQ(fq->fifoQinsert(P(i)), 0);
    std::atomic<int> started{0}, done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&, p] {
        ++started;
        EXPECT_EQ(fq->fifoQinsert(P(100 + p)), 0);
        ++done;
      });
    while (started.load() < kProducers) std::this_thread::yield();
    pause(200);  // the producers are waiting now
    EXPECT_EQ(done.load(), 0) << "the queue is full: nobody gets in";
    r.makeRoom(fq);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.load() < kProducers && std::chrono::steady_clock::now() < deadline) pause(1);
    const int doneInTime = done.load();
    // Frees a producer that slept through the room, so that it can be joined.
    fq->fifoQchangeMaxQSize(1000);
    while (done.load() < kProducers) {
      fq->fifoQpostProducer();
      pause(1);
    }
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(doneInTime, kProducers) << "a producer slept on a queue with room";
    std::vector<uintptr_t> left;
    void* e = nullptr;
    while (fq->fifoQFlushing(&e) == 0 && e) left.push_back(V(e));
    std::sort(left.begin(), left.end());
    std::vector<uintptr_t> want;
    for (uintptr_t p = 0; p < kProducers; ++p) want.push_back(100 + p);
    EXPECT_EQ(left, want);
    deletefifoObject(fq);
  }
}

// CPU time of the calling thread, seconds.
double threadCpuSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A partner that takes a millisecond per entry: the waiting side sleeps in its
// waits rather than polling the ring (one buffer in flight, as the in-process
// transport uses the queue), on either side of the queue.
TEST_F(FifoTest, ASideWhosePartnerIsSlowSleepsInsteadOfPolling) {
  constexpr int kEntries = 200;
  for (bool slowConsumer : {true, false}) {
    SCOPED_TRACE(slowConsumer ? "slow consumer" : "slow producer");
    fifoObject* fq = newfifoObject();
    ASSERT_NE(fq, nullptr);
    fq->fifoQchangeMaxQSize(1 - fq->fifoQreturnMaxQSize());
    double waiterCpu = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread consumer([&] {
      const double cpu0 = threadCpuSeconds();
      for (int i = 1; i <= kEntries; ++i) {
        void* e = nullptr;
        ASSERT_EQ(fq->fifoQget(&e), 0);
        ASSERT_EQ(V(e), static_cast<uintptr_t>(i));
        if (slowConsumer) pause(1);
      }
      if (!slowConsumer) waiterCpu = threadCpuSeconds() - cpu0;
    });
    const double cpu0 = threadCpuSeconds();
    for (int i = 1; i <= kEntries; ++i) {
      if (!slowConsumer) pause(1);
      ASSERT_EQ(fq->fifoQinsert(P(i)), 0);
    }
    if (slowConsumer) waiterCpu = threadCpuSeconds() - cpu0;
    consumer.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Some microseconds of looking per entry, against a millisecond or more of waiting.
    EXPECT_LT(waiterCpu, 0.25 * wall) << "waiting side's CPU " << waiterCpu << " s in " << wall << " s";
    EXPECT_EQ(fq->fifoQreturnNumEntries(), 0);
    deletefifoObject(fq);
  }
}

// Every insert posts the consumers and every take the producers, whether a thread
// of the other side waits or not; a take that empties the ring clears the consumers'
// flag, so the next wait sleeps until an insert posts again.
TEST_F(FifoTest, EachInsertAndTakePostsTheOtherSide) {
  EXPECT_EQ(q->consumerCb.posted, 0u);
  EXPECT_EQ(q->producerCb.posted, 0u);
  ASSERT_EQ(q->fifoQinsert(P(1)), 0);
  EXPECT_EQ(q->consumerCb.posted, 1u) << "insert with no consumer waiting";
  ASSERT_EQ(q->fifoQpush(P(2), 1), 0);
  ASSERT_EQ(q->fifoQinsertB4DT(P(3)), 0);
  void* e = nullptr;
  ASSERT_EQ(q->fifoQget(&e), 0);
  EXPECT_EQ(V(e), 2u);
  EXPECT_EQ(q->producerCb.posted, 1u) << "take with no producer waiting";
  EXPECT_EQ(q->consumerCb.posted, 1u) << "entries are left";
  ASSERT_EQ(q->fifoQget(&e), 0);
  ASSERT_EQ(q->fifoQget(&e), 0);
  EXPECT_EQ(V(e), 3u);
  EXPECT_EQ(q->consumerCb.posted, 0u) << "the ring is empty";
  // The flag set by a post alone ends a wait at once; the take then finds nothing.
  ASSERT_EQ(q->fifoQpostConsumer(), 0);
  ASSERT_EQ(q->fifoQgetNextWait(0), 0);
  ASSERT_EQ(q->fifoQgetNext(&e), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(q->consumerCb.posted, 0u);
}


TEST_F(FifoTest, ProducersAndConsumersWithDeathTokens) {
  struct Row {
    int producers, consumers, perProducer, maxQ;
    bool wakeAfterRelease = false;  // the waker lets go of the mutex before it signals
  } rows[] = {{1, 1, 20000, 16},      {4, 3, 5000, 8},       {3, 6, 4000, 0},      {2, 2, 3000, 100000},
              // One entry in flight, as the in-process transport uses the queue.
              {1, 1, 20000, 0, true}, {1, 1, 20000, 1, true}, {4, 3, 5000, 8, true}, {3, 6, 4000, 0, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.producers) + "x" + std::to_string(r.consumers) + " max " + std::to_string(r.maxQ) +
                 (r.wakeAfterRelease ? ", waking after the release" : ""));
    fifoObject* fq = newfifoObject();
    ASSERT_NE(fq, nullptr);
    fq->fifoQwakeAfterRelease(r.wakeAfterRelease);
    fq->fifoQchangeMaxQSize(r.maxQ - fq->fifoQreturnMaxQSize());
    std::vector<std::vector<uintptr_t>> seen(r.consumers);
    std::vector<std::thread> consumers, producers;
    for (int c = 0; c < r.consumers; ++c) {
      consumers.emplace_back([&, c] {
        for (;;) {
          void* e = nullptr;
          int rc = fq->fifoQget(&e);
          EXPECT_EQ(rc, 0);
          if (rc != 0 || e == FIFO_DEATH_TOKEN) return;
          seen[c].push_back(V(e));
        }
      });
    }
    for (int p = 0; p < r.producers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < r.perProducer; ++i)
          ASSERT_EQ(fq->fifoQinsert(P((static_cast<uintptr_t>(p) << 24) | (i + 1))), 0);
      });
    }
    for (std::thread& t : producers) t.join();
    for (int c = 0; c < r.consumers; ++c) ASSERT_EQ(fq->fifoQinsert(FIFO_DEATH_TOKEN), 0);
    for (std::thread& t : consumers) t.join();

    std::map<uintptr_t, int> count;
    for (int c = 0; c < r.consumers; ++c) {
      std::map<uintptr_t, uintptr_t> lastOf;  // producer -> last sequence seen
      for (uintptr_t v : seen[c]) {
        ++count[v];
        uintptr_t prod = v >> 24, seq = v & 0xFFFFFF;
        EXPECT_GT(seq, lastOf[prod]) << "consumer " << c << " producer " << prod;
        lastOf[prod] = seq;
      }
    }
    EXPECT_EQ(count.size(), static_cast<size_t>(r.producers * r.perProducer))
        << r.producers << "x" << r.consumers;
    for (auto& [v, n] : count) ASSERT_EQ(n, 1) << "entry " << v;
    EXPECT_EQ(fq->fifoQreturnNumEntries(), 0);
    void* e = P(1);
    EXPECT_EQ(fq->fifoQFlushing(&e), 0);
    EXPECT_EQ(e, nullptr);
    deletefifoObject(fq);
  }
}

}  // namespace
