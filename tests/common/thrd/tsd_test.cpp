// Thread-specific data under real threads.  The process's thread manager holds keys
// 0 to 13 (thrdtest_util.cpp); these tests create three more.
#include "common/thrd/tsd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/mem/zormem.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutex.h"
#include "common/unx/sys/psthread.h"
#include "thrdtest_util.h"

namespace {

std::atomic<int> countedCalls{0};
std::atomic<void*> lastCounted{nullptr};
void counted(void* v) {
  // The count goes up before the value is stored, so tests read lastCounted after they have joined
  // the thread and not on seeing the count change.
  countedCalls++;
  lastCounted = v;
}

struct Keys {
  int counted = -1;  // clean-up: counted
  int plain = -1;    // no clean-up
  int freeing = -1;  // clean-up: pkTSD_deleteTSD
};

const Keys& keys() {
  // The static makes the three keys once, on first use, and in this order, which
  // KeysAreTheLowestFreeOnes relies on. The death tests call this before their child is made, so
  // that the child inherits the keys.
  static Keys k = [] {
    Keys r;
    EXPECT_EQ(0, pkTSD_key_create(&r.counted, counted));
    EXPECT_EQ(0, pkTSD_key_create(&r.plain, nullptr));
    EXPECT_EQ(0, pkTSD_key_create(&r.freeing, pkTSD_deleteTSD));
    return r;
  }();
  return k;
}

// Finds the slot by the thread's id and gives -1 if it has none. The id leaves the slot in the
// clean-ups, so a thread's slot number has to be noted before they run.
int slotOf(uint32_t tid) {
  for (int i = 0; i < TSD_MAX_THREADS; ++i)
    if (TSDthreadID[i].load() == tid) return i;
  return -1;
}

// Runs fn on a new thread that ends through the thread clean-ups, as psThreadExit does.
template <typename Fn>
void inThread(Fn fn) {
  std::thread t([&] {
    fn();
    // A std::thread knows nothing of this table and would end with its slot still taken, so the
    // clean-ups are called by hand.
    pkTSD_callCleanUps();
  });
  // The join lets fn write to plain variables of the test, which are read once inThread has
  // returned.
  t.join();
}

TEST(TSD, KeysAreTheLowestFreeOnes) {
  const Keys& k = keys();
  // The manager's values take keys 0 to THRD_NUM_KEYS - 1, so the first key made here cannot be
  // lower than THRD_NUM_KEYS.
  EXPECT_GE(k.counted, THRD_NUM_KEYS);
  EXPECT_EQ(k.counted + 1, k.plain);
  EXPECT_EQ(k.plain + 1, k.freeing);
  EXPECT_EQ(1, TSDkey[k.counted]);
}

TEST(TSD, ValuesBelongToTheirThread) {
  const Keys& k = keys();
  int mine = 0, theirs = 0;
  ASSERT_EQ(0, pkTSD_setspecific(k.plain, &mine));
  countedCalls = 0;
  // Non-null at first, so that the null expected later must have been read by the thread.
  void* seenBefore = &mine;
  inThread([&] {
    seenBefore = pkTSD_getspecific(k.plain);
    EXPECT_EQ(0, pkTSD_setspecific(k.counted, &theirs));
    EXPECT_EQ(&theirs, pkTSD_getspecific(k.counted));
  });
  EXPECT_EQ(nullptr, seenBefore) << "a thread without a slot sees nothing";
  EXPECT_EQ(&mine, pkTSD_getspecific(k.plain));
  EXPECT_EQ(nullptr, pkTSD_getspecific(k.counted));
  EXPECT_EQ(1, countedCalls.load());
  EXPECT_EQ(&theirs, lastCounted.load());
  // Takes the pointer out of the main thread's slot before the local variable it points to is
  // gone.
  EXPECT_EQ(0, pkTSD_setspecific(k.plain, nullptr));
}

TEST(TSD, OutOfRangeKeysAndSlots) {
  EXPECT_EQ(-1, pkTSD_setspecific(TSD_MAX_KEYS, nullptr));
  EXPECT_EQ(-1, pkTSD_setspecific(-1, nullptr));
  EXPECT_EQ(nullptr, pkTSD_getspecific(TSD_MAX_KEYS));
  EXPECT_EQ(nullptr, pkTSD_getrelatedTSD(TSD_MAX_KEYS));
  EXPECT_EQ(nullptr, pkTSD_getGivenIndex(TSD_MAX_KEYS, 0));
  // Slots are valid from 0 to TSD_MAX_THREADS - 1; the value one past the end and -1 test both
  // borders.
  EXPECT_EQ(nullptr, pkTSD_getGivenIndex(0, TSD_MAX_THREADS));
  EXPECT_EQ(nullptr, pkTSD_getGivenIndex(0, -1));
  EXPECT_EQ(0, pkTSD_inCleanUp(NULLTHREADID));
  EXPECT_EQ(0, pkTSD_DonotSignal(NULLTHREADID));
}

TEST(TSD, RegisterCleanUpNeedsAnAllocatedKey) {
  const Keys& k = keys();
  // This index lies within the table, unlike the two below, and is refused because no key was
  // created there.
  EXPECT_EQ(-1, pkTSD_registerCleanUp(TSD_MAX_KEYS - 1, counted)) << "never created";
  EXPECT_EQ(-1, pkTSD_registerCleanUp(TSD_MAX_KEYS, counted));
  EXPECT_EQ(-1, pkTSD_registerCleanUp(-1, counted));
  ASSERT_EQ(0, pkTSD_registerCleanUp(k.plain, counted));
  countedCalls = 0;
  int v = 0;
  inThread([&] { pkTSD_setspecific(k.plain, &v); });
  EXPECT_EQ(1, countedCalls.load());
  // Takes the clean-up away again, as other tests count on this key having none.
  ASSERT_EQ(0, pkTSD_registerCleanUp(k.plain, nullptr));
}

// A thread counts as another thread until the last of its clean-ups has run, and what
// its clean-ups wrote is seen by the thread that counted none (the wait of a shutdown).
std::atomic<int> slowGate{0};
int slowWritten = 0;  // plain on purpose: the count is the only ordering
// The gate has three positions: 0 holds the thread in this clean-up, 1 lets the clean-up finish,
// and 2 lets the thread itself end.
void slowCleanUp(void*) {
  while (slowGate.load() == 0) psThreadDelay(2);
  slowWritten = 42;
}

TEST(TSD, AnotherThreadCountsUntilItsCleanUpsHaveRun) {
  static int key = -1;
  // The key is kept in a static and created once, so running the test again in the same process
  // does not use up another of the limited keys.
  if (key < 0) {
    ASSERT_EQ(0, pkTSD_key_create(&key, slowCleanUp));
  }
  slowGate = 0;
  slowWritten = 0;
  // The caller's own slot is never counted.
  static int mine;
  ASSERT_EQ(0, pkTSD_setspecific(keys().plain, &mine));
  ASSERT_TRUE(testWaitFor([] { return pkTSD_otherThreads() == 0; }));
  static int value;
  std::atomic<bool> stored{false};
  std::thread t([&] {
    pkTSD_setspecific(key, &value);
    stored = true;
    pkTSD_callCleanUps();
    // Still running, without a slot: it is no longer counted.
    while (slowGate.load() < 2) psThreadDelay(2);
  });
  ASSERT_TRUE(testWaitFor([&] { return stored.load(); }));
  EXPECT_EQ(1, pkTSD_otherThreads()) << "the thread is in its clean-up";
  // Gives a slot that was released too early time to show up: the count must still be 1 after 50
  // ms with the clean-up held.
  psThreadDelay(50);
  EXPECT_EQ(1, pkTSD_otherThreads());
  slowGate = 1;
  ASSERT_TRUE(testWaitFor([] { return pkTSD_otherThreads() == 0; }));
  // Read while the thread is still running, before the join, so that the join cannot supply the
  // ordering under test.
  EXPECT_EQ(42, slowWritten);
  slowGate = 2;
  t.join();
  EXPECT_EQ(0, pkTSD_setspecific(keys().plain, nullptr));
}

TEST(TSD, SixtyFirstThreadGetsNoSlot) {
  const Keys& k = keys();
  ASSERT_TRUE(testWaitFor([] { return thrdtest::usedSlots() <= 1; }));
  // Computed from the slots in use, so the table is filled exactly whether or not the main thread
  // holds a slot at this moment. With 60 slots and one taken, 59 threads are started.
  const int freeSlots = TSD_MAX_THREADS - thrdtest::usedSlots();
  std::atomic<int> gate{0};
  std::atomic<int> stored{0}, refused{0};
  std::vector<std::thread> ts;
  static int value;
  for (int i = 0; i < freeSlots; ++i) {
    ts.emplace_back([&] {
      (pkTSD_setspecific(k.freeing, ZORMALLOC(8)) == 0 ? stored : refused)++;
      while (gate.load() == 0) psThreadDelay(2);
      pkTSD_callCleanUps();
    });
  }
  // The extra thread may start its attempt once every other thread has made its own; otherwise it
  // could still find a free slot.
  ASSERT_TRUE(testWaitFor([&] { return stored + refused == freeSlots; }));
  EXPECT_EQ(freeSlots, stored.load());
  int extra = 0;
  std::thread late([&] { extra = pkTSD_setspecific(k.plain, &value); });
  late.join();
  EXPECT_EQ(-1, extra) << "all " << TSD_MAX_THREADS << " slots in use";
  // Opened after the refusal was seen, because the waiting threads give their slots back as soon
  // as they pass the gate.
  gate = 1;
  for (auto& t : ts) t.join();
  EXPECT_EQ(1, thrdtest::usedSlots());
}

TEST(TSD, AFreedSlotIsReusedWithItsFlagsAndValuesCleared) {
  const Keys& k = keys();
  int stale = 0;
  int firstSlot = -1, secondSlot = -1;
  int inCleanUpAfter = 0, donotAfter = 0;
  void* inherited = &stale;
  inThread([&] {
    pkTSD_setspecific(k.counted, &stale);
    pkTSD_setspecific(k.plain, &stale);  // no clean-up: stays in the table
    pkTSD_setDonotSignal();
    EXPECT_EQ(1, pkTSD_DonotSignal(psThreadSelf()));
    firstSlot = slotOf(psThreadSelf());
  });
  ASSERT_GE(firstSlot, 0);
  // The in-clean-up flag outlives the thread: the slot is free by its id but still carries 1. The
  // flags must therefore be cleared when the next thread takes the slot.
  EXPECT_EQ(1, TSDinCleanuUp[firstSlot].load());
  EXPECT_EQ(NULLTHREADID, TSDthreadID[firstSlot].load());
  inThread([&] {
    int dummy = 0;
    // A thread gets its slot by storing its first value, so this has to come before the slot and
    // its flags are looked up.
    pkTSD_setspecific(k.counted, &dummy);
    secondSlot = slotOf(psThreadSelf());
    inCleanUpAfter = pkTSD_inCleanUp(psThreadSelf());
    donotAfter = pkTSD_DonotSignal(psThreadSelf());
    inherited = pkTSD_getspecific(k.plain);
  });
  // The checks below say something about reuse just when both threads had the same slot.
  EXPECT_EQ(firstSlot, secondSlot);
  EXPECT_EQ(0, inCleanUpAfter);
  EXPECT_EQ(0, donotAfter);
  EXPECT_EQ(nullptr, inherited) << "no value of the slot's previous thread";
}

TEST(TSD, DonotSignalById) {
  const Keys& k = keys();
  std::atomic<uint32_t> tid{0};
  std::atomic<int> go{0};
  int value = 0;
  std::thread t([&] {
    // Storing a value gives the thread its slot before the id is published, so the main thread can
    // mark it by that id.
    pkTSD_setspecific(k.plain, &value);
    tid = psThreadSelf();
    while (go.load() == 0) sched_yield();
    pkTSD_callCleanUps();
  });
  while (tid.load() == 0) sched_yield();
  EXPECT_EQ(0, pkTSD_DonotSignal(tid));
  pkTSD_setDonotSignalID(tid);
  EXPECT_EQ(1, pkTSD_DonotSignal(tid));
  // Marking another thread by its id must not mark the caller.
  EXPECT_EQ(0, pkTSD_DonotSignal(psThreadSelf()));
  EXPECT_EQ(0, pkTSD_inCleanUp(tid));
  EXPECT_EQ(1, pkTSDscanTSD());
  go = 1;
  t.join();
}

TEST(TSD, ProcessOptionBlockIsNeverPassedToTheCleanUp) {
  struct CountingOptions : clientOptions {
    explicit CountingOptions(int* d) : deleted(d) {}
    ~CountingOptions() override { ++*deleted; }
    // Points to a counter outside the object, since the count is read after the object has been
    // deleted.
    int* deleted;
  };
  int processDeleted = 0, threadDeleted = 0;
  optionsP = new CountingOptions(&processDeleted);
  // The table's key for the manager's value index 1, under which a thread's option store is kept.
  int key1 = thrdtest::mgr()->priv->keys[1];
  // The thread holds the process's block as its own value and ends. The block must survive this,
  // as the test deletes it itself below.
  inThread([&] { pkTSD_setspecific(key1, optionsP); });
  EXPECT_EQ(0, processDeleted);
  inThread([&] { pkTSD_setspecific(key1, new CountingOptions(&threadDeleted)); });
  EXPECT_EQ(1, threadDeleted) << "a thread's own block is released";
  delete optionsP;
  optionsP = nullptr;
}

// Whatever key holds it, the value the table keeps from its clean-ups (the process's
// option block, freed by the shutdown itself) is cleared from the slot but never handed
// to a clean-up, at thread end or at process end; other values of the key are.
void* keptValue = nullptr;
void* keptValueSource() { return keptValue; }

TEST(TSD, TheKeptValueIsClearedButNeverPassedToAnyCleanUp) {
  const Keys& k = keys();
  int kept = 0, other = 0;
  keptValue = &kept;
  pkTSD_setKeptValueSource(keptValueSource);
  countedCalls = 0;
  int slot = -1;
  inThread([&] {
    pkTSD_setspecific(k.counted, &kept);
    slot = slotOf(psThreadSelf());
  });
  EXPECT_EQ(0, countedCalls.load()) << "the kept value reached the clean-up";
  ASSERT_GE(slot, 0);
  // The slot is read by its number after its thread has ended: skipping the clean-up must not mean
  // leaving the pointer behind.
  EXPECT_EQ(nullptr, pkTSD_getGivenIndex(k.counted, slot)) << "the kept value stays in the slot";
  // A control with the same key: an ordinary value must still reach the clean-up, or the zero
  // count above would prove nothing.
  inThread([&] { pkTSD_setspecific(k.counted, &other); });
  EXPECT_EQ(1, countedCalls.load());
  EXPECT_EQ(&other, lastCounted.load());
  pkTSD_setKeptValueSource(nullptr);
  keptValue = nullptr;
}

TEST(TSDDeathTest, FinalCleanUpsKeepTheKeptValueFromEveryCleanUp) {
  const Keys& k = keys();
  // Runs in a child process, because the final clean-ups end the table for the whole process. Exit
  // code 3 means the clean-up was called for the kept value, 4 that the value was still in the
  // slot.
  EXPECT_EXIT(
      {
        static int kept = 0;
        pkTSD_setKeptValueSource([]() -> void* { return &kept; });
        if (pkTSD_setspecific(k.counted, &kept) != 0) _exit(2);
        countedCalls = 0;
        pkTSDfinalCleanUps();
        if (countedCalls.load() != 0) _exit(3);
        if (pkTSD_getGivenIndex(k.counted, slotOf(psThreadSelf())) != nullptr) _exit(4);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The thread manager does not know the option store: the clean-up of its key is the
// one the option layer installs, and without it a thread's store stays.
TEST(TSD, TheOptionKeysCleanUpIsTheOneTheOptionLayerInstalled) {
  struct CountingOptions : clientOptions {
    explicit CountingOptions(int* d) : deleted(d) {}
    ~CountingOptions() override { ++*deleted; }
    int* deleted;
  };
  int deleted = 0;
  int key1 = thrdtest::mgr()->priv->keys[1];
  thrdSetOptionsCleanUp(nullptr);
  CountingOptions* kept = new CountingOptions(&deleted);
  inThread([&] { pkTSD_setspecific(key1, kept); });
  EXPECT_EQ(0, deleted) << "without the option layer's clean-up the store is left alone";
  // With no clean-up installed the test still owns the store and deletes it. That raises the
  // counter to 1, hence the reset before the second half.
  delete kept;
  deleted = 0;
  // Installs the clean-up again, for the check below and for the tests that run after this one.
  optmgrInstallThreadCleanUp();
  inThread([&] { pkTSD_setspecific(key1, new CountingOptions(&deleted)); });
  EXPECT_EQ(1, deleted);
}

TEST(TSD, DeleteTSDFreesThroughTheCheckedAllocator) {
  const Keys& k = keys();
  inThread([&] {
    char* p = static_cast<char*>(ZORMALLOC(32));
    ASSERT_NE(nullptr, p);
    pkTSD_setspecific(k.freeing, p);
  });
  // A null value must be accepted and do nothing.
  pkTSD_deleteTSD(nullptr);
}

// At process end: every clean-up runs (never for the process-wide option block) and
// all keys become free again.  Run in a child: it ends the table of the process.
TEST(TSDDeathTest, FinalCleanUpsReleaseEverythingButTheProcessOptionBlock) {
  const Keys& k = keys();
  EXPECT_EXIT(
      {
        static int optDeleted = 0;
        struct CountingOptions : clientOptions {
          // A class local to a function cannot use the function's automatic variables, so the
          // counter is a static.
          ~CountingOptions() override { ++optDeleted; }
        };
        optionsP = new CountingOptions;
        int key1 = thrdtest::mgr()->priv->keys[1];
        int v = 0;
        if (pkTSD_setspecific(key1, optionsP) != 0) _exit(2);
        if (pkTSD_setspecific(k.counted, &v) != 0) _exit(3);
        countedCalls = 0;
        pkTSDfinalCleanUps();
        if (optDeleted != 0) _exit(4);
        if (countedCalls.load() != 1 || lastCounted.load() != &v) _exit(5);
        if (pkTSD_getspecific(k.counted) != nullptr) _exit(6);
        for (int i = 0; i < TSD_MAX_KEYS; ++i)
          if (TSDkey[i] != 0) _exit(7);
        int key = -1;
        if (pkTSD_key_create(&key, nullptr) != 0 || key != 0) _exit(8);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TSDDeathTest, TwentyOneKeysAreRefused) {
  // The child creates keys until one is refused, which would leave none for other tests in this
  // process. How many were free depends on the tests run before, so the check adds up the flags of
  // the whole table: each key in use counts 1, and the sum must equal TSD_MAX_KEYS.
  EXPECT_EXIT(
      {
        int created = 0;
        int key = -1;
        while (pkTSD_key_create(&key, nullptr) == 0) ++created;
        int before = 0;
        for (int i = 0; i < TSD_MAX_KEYS; ++i) before += TSDkey[i];
        _exit(before == TSD_MAX_KEYS && created > 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Only slots of living threads count.
TEST(TSDDeathTest, ScanIgnoresSlotsOfEndedThreads) {
  const Keys& k = keys();
  // The ended thread leaves its id in a slot. With the caller's own slot blanked for a moment the
  // scan must give 0, so the dead id is not counted; with the id put back it must give 1.
  EXPECT_EXIT(
      {
        std::atomic<uint32_t> dead{0};
        int v = 0;
        std::thread t([&] {
          pkTSD_setspecific(k.plain, &v);  // ends without its clean-ups
          dead = psThreadSelf();
        });
        t.join();
        if (!testWaitFor([&] { return psIsThreadAlive(dead) == 0; })) _exit(2);
        uint32_t me = psThreadSelf();
        int mySlot = slotOf(me);
        if (mySlot < 0) _exit(5);  // the forking thread keeps its slot
        TSDthreadID[mySlot] = NULLTHREADID;
        if (pkTSDscanTSD() != 0) _exit(3);
        TSDthreadID[mySlot] = me;
        _exit(pkTSDscanTSD() == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
