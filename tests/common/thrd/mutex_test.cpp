// Mutex descriptors, condition bundles and the platform mutexes under real threads.
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/unx/sys/psthread.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/rc.h"

namespace {

// Runs fn on another thread and returns its result.
template <typename Fn>
int onOtherThread(Fn fn) {
  int rc = -12345;
  std::thread t([&] { rc = fn(); });
  t.join();
  return rc;
}

// The two misuses the platform answers with an error code.  They stay in these
// functions so that the thread sanitizer's suppression list can name them.
// Destroys a recursive mutex the calling thread holds `held` times (the busy answer
// is returned), then releases those holds.
__attribute__((noinline)) int destroyHeldBySelfThenRelease(zorMutex_t* mx, int held) {
  const int rc = psMutexDestroy(mx);
  for (int i = 0; i < held; ++i)
    if (psMutexUnlock(mx) != 0) return -1;
  return rc;
}

// Unlocks a mutex from a thread that does not own it: the error code.
__attribute__((noinline)) int unlockByNonOwner(zorMutex_t* mx) {
  return onOtherThread([&] { return psMutexUnlock(mx); });
}

class MutexDescTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = pkCreateMutex();
    ASSERT_NE(nullptr, m);
  }
  void TearDown() override { EXPECT_EQ(0, pkDestroyMutex(m)); }
  MutexDesc* m = nullptr;
};

TEST_F(MutexDescTest, NewDescriptorHasNoOwnerAndNoNesting) {
  EXPECT_EQ(0u, m->owner.load());
  EXPECT_EQ(0, m->nesting);
  EXPECT_EQ(0, pkDoIhaveMutex(m));
}

TEST_F(MutexDescTest, NestedAcquisitionsUnlockOnlyAtTheLastRelease) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(0, pkAcquireMutexNested(m));
    EXPECT_EQ(i, m->nesting);
    EXPECT_EQ(psThreadSelf(), m->owner.load());
  }
  for (int i = 2; i >= 0; --i) {
    ASSERT_EQ(0, pkReleaseMutexNested(m));
    EXPECT_EQ(i, m->nesting);
    int other = onOtherThread([&] {
      int rc = pkTryMutex(m);
      if (rc == 0) pkReleaseMutex(m);
      return rc;
    });
    if (i > 0) {
      EXPECT_EQ(RC_BUSY, other) << "still locked after release, nesting " << i;
      EXPECT_EQ(1, pkDoIhaveMutex(m));
    } else {
      EXPECT_EQ(0, other) << "unlocked at the third release";
      EXPECT_EQ(0u, m->owner.load());
    }
  }
}

TEST_F(MutexDescTest, TryNestedCountsLikeAcquireNested) {
  ASSERT_EQ(0, pkTryMutexNested(m));
  ASSERT_EQ(0, pkTryMutexNested(m));
  EXPECT_EQ(2, m->nesting);
  EXPECT_EQ(RC_BUSY, onOtherThread([&] { return pkTryMutexNested(m); }));
  EXPECT_EQ(0, pkReleaseMutexNested(m));
  EXPECT_EQ(0, pkReleaseMutexNested(m));
  EXPECT_EQ(0, onOtherThread([&] {
    int rc = pkTryMutexNested(m);
    pkReleaseMutexNested(m);
    return rc;
  }));
}

TEST_F(MutexDescTest, ReleaseByANonOwnerIsIgnoredAndLeavesItLocked) {
  ASSERT_EQ(0, pkAcquireMutex(m));
  uint32_t me = psThreadSelf();
  EXPECT_EQ(0, onOtherThread([&] { return pkReleaseMutex(m); }));
  EXPECT_EQ(0, onOtherThread([&] { return pkReleaseMutexNested(m); }));
  EXPECT_EQ(me, m->owner.load());
  EXPECT_EQ(RC_BUSY, onOtherThread([&] { return pkTryMutex(m); }));
  EXPECT_EQ(0, onOtherThread([&] { return pkDoIhaveMutex(m); }));
  EXPECT_EQ(1, pkDoIhaveMutex(m));
  EXPECT_EQ(0, pkReleaseMutex(m));
  EXPECT_EQ(0u, m->owner.load());
}

// The guard holds the descriptor for its scope: another thread finds it busy until the
// scope ends, then free.
TEST_F(MutexDescTest, GuardHoldsForItsScope) {
  auto tryOther = [&] {
    return onOtherThread([&] {
      int rc = pkTryMutex(m);
      if (rc == 0) pkReleaseMutex(m);
      return rc;
    });
  };
  {
    MutexDescGuard g(m);
    EXPECT_TRUE(g.held());
    EXPECT_EQ(1, pkDoIhaveMutex(m));
    EXPECT_EQ(RC_BUSY, tryOther());
  }
  EXPECT_EQ(0u, m->owner.load());
  EXPECT_EQ(0, tryOther());
}

// A nested guard counts: an inner hold inside an outer one (or inside a caller's
// pkAcquireMutexNested) ends without unlocking; the outermost end unlocks.
TEST_F(MutexDescTest, NestedGuardCountsWithTheCallersHolds) {
  auto tryOther = [&] {
    return onOtherThread([&] {
      int rc = pkTryMutex(m);
      if (rc == 0) pkReleaseMutex(m);
      return rc;
    });
  };
  {
    MutexDescGuard outer(m, MutexDescGuard::Kind::nested);
    ASSERT_TRUE(outer.held());
    {
      MutexDescGuard inner(m, MutexDescGuard::Kind::nested);
      EXPECT_TRUE(inner.held());
      EXPECT_EQ(2, m->nesting);
    }
    EXPECT_EQ(1, m->nesting);
    EXPECT_EQ(1, pkDoIhaveMutex(m));
    EXPECT_EQ(RC_BUSY, tryOther());
  }
  EXPECT_EQ(0u, m->owner.load());
  EXPECT_EQ(0, tryOther());

  ASSERT_EQ(0, pkAcquireMutexNested(m));
  {
    MutexDescGuard g(m, MutexDescGuard::Kind::nested);
    EXPECT_TRUE(g.held());
  }
  EXPECT_EQ(1, pkDoIhaveMutex(m));
  EXPECT_EQ(0, pkReleaseMutexNested(m));
  EXPECT_EQ(0u, m->owner.load());
}

// A null descriptor: not held, nothing to release.
TEST_F(MutexDescTest, GuardOfNullIsNotHeld) {
  MutexDescGuard g(nullptr);
  EXPECT_FALSE(g.held());
  MutexDescGuard n(nullptr, MutexDescGuard::Kind::nested);
  EXPECT_FALSE(n.held());
}

// A condition wait on the guard gives the hold up while it waits: another thread takes
// the descriptor, sets the flag and wakes the waiter, which holds it again on return.
TEST_F(MutexDescTest, GuardWaitsOnACondition) {
  std::condition_variable_any cond;
  bool flag = false;
  MutexDescGuard g(m);
  ASSERT_TRUE(g.held());
  std::thread t([&] {
    MutexDescGuard other(m);
    EXPECT_TRUE(other.held());
    flag = true;
    cond.notify_all();
  });
  const bool woken = cond.wait_for(g, std::chrono::seconds(60), [&] { return flag; });
  EXPECT_TRUE(woken);
  EXPECT_TRUE(g.held());
  EXPECT_EQ(1, pkDoIhaveMutex(m));
  g.unlock();
  EXPECT_FALSE(g.held());
  EXPECT_EQ(0u, m->owner.load());
  t.join();
}

TEST_F(MutexDescTest, ReleaseWithoutHoldingIsANoOp) {
  EXPECT_EQ(0, pkReleaseMutex(m));
  EXPECT_EQ(0, pkReleaseMutexNested(m));
  EXPECT_EQ(0, onOtherThread([&] {
    int rc = pkTryMutex(m);
    pkReleaseMutex(m);
    return rc;
  }));
}

TEST_F(MutexDescTest, ContendedAcquisitionsAreExclusive) {
  constexpr int kThreads = 8, kRounds = 2000;
  long counter = 0;
  std::atomic<int> wrongOwner{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (pkAcquireMutex(m) != 0) continue;
        if (m->owner.load() != psThreadSelf()) wrongOwner++;
        long v = counter;
        counter = v + 1;
        pkReleaseMutex(m);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(static_cast<long>(kThreads) * kRounds, counter);
  EXPECT_EQ(0, wrongOwner.load());
}

TEST(MutexDesc, NullDescriptors) {
  EXPECT_EQ(-1, pkAcquireMutex(nullptr));
  EXPECT_EQ(-1, pkAcquireMutexNested(nullptr));
  EXPECT_EQ(-1, pkTryMutex(nullptr));
  EXPECT_EQ(-1, pkTryMutexNested(nullptr));
  EXPECT_EQ(0, pkDoIhaveMutex(nullptr));
  EXPECT_EQ(0, pkDestroyMutex(nullptr));
  EXPECT_EQ(0, pkDeleteCb(nullptr));
}

// A descriptor still held by another thread is not freed under it: the destroy
// reports the busy mutex (after one retry) and the descriptor stays usable.
TEST(MutexDesc, DestroyOfAHeldDescriptorKeepsIt) {
  MutexDesc* m = pkCreateMutex();
  ASSERT_NE(nullptr, m);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    pkAcquireMutex(m);
    stage = 1;
    while (stage.load() != 2) sched_yield();
    pkReleaseMutex(m);
    stage = 3;
  });
  while (stage.load() != 1) sched_yield();
  EXPECT_EQ(EBUSY, pkDestroyMutex(m));
  stage = 2;
  holder.join();
  EXPECT_EQ(0, pkAcquireMutex(m));
  EXPECT_EQ(0, pkReleaseMutex(m));
  EXPECT_EQ(0, pkDestroyMutex(m));
}

TEST(PlatformMutex, DefaultMutexIsRecursive) {
  zorMutex_t mx;
  ASSERT_EQ(0, psMutexInit(&mx, nullptr, "test"));
  EXPECT_EQ(0, psMutexLock(&mx, 1));
  EXPECT_EQ(0, psMutexLock(&mx, 1));
  EXPECT_EQ(0, psMutexTryLock(&mx));
  EXPECT_EQ(RC_BUSY, onOtherThread([&] { return psMutexTryLock(&mx); }));
  EXPECT_EQ(EBUSY, destroyHeldBySelfThenRelease(&mx, 3));
  EXPECT_EQ(0, onOtherThread([&] {
    int rc = psMutexTryLock(&mx);
    psMutexUnlock(&mx);
    return rc;
  }));
  EXPECT_EQ(0, psMutexDestroy(&mx));
}

TEST(PlatformMutex, ErrorCheckingMutexReportsDeadlockAndForeignUnlock) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  zorMutex_t mx;
  ASSERT_EQ(0, psMutexInit(&mx, &attr, nullptr));
  pthread_mutexattr_destroy(&attr);
  EXPECT_EQ(0, psMutexLock(&mx, 1));
  EXPECT_EQ(RC_DEADLOCK, psMutexLock(&mx, 1));
  EXPECT_EQ(EPERM, unlockByNonOwner(&mx));
  EXPECT_EQ(0, psMutexUnlock(&mx));
  EXPECT_EQ(0, psMutexDestroy(&mx));
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, pkInitCb(&cb)); }
  void TearDown() override { EXPECT_EQ(0, pkDeleteCb(&cb)); }
  conditionBundle cb;
};

TEST_F(BundleTest, InitLeavesItUnposted) {
  EXPECT_EQ(0u, cb.posted);
  ASSERT_NE(nullptr, cb.mutex);
  EXPECT_EQ(0u, cb.mutex->owner.load());
}

TEST_F(BundleTest, WaitWithoutHoldingTheMutexFails) {
  EXPECT_EQ(-1, pkWaitCb(&cb));
  EXPECT_EQ(-1, pkTimedWaitCb(&cb, 10));
  // Held by another thread is not held by the caller either.
  std::atomic<int> stage{0};
  std::thread holder([&] {
    pkAcquireMutex(cb.mutex);
    stage = 1;
    while (stage.load() != 2) sched_yield();
    pkReleaseMutex(cb.mutex);
  });
  while (stage.load() != 1) sched_yield();
  EXPECT_EQ(-1, pkWaitCb(&cb));
  stage = 2;
  holder.join();
}

TEST_F(BundleTest, PostBeforeWaitReturnsAtOnce) {
  ASSERT_EQ(0, pkPostCb(&cb));
  EXPECT_EQ(1u, cb.posted);
  ASSERT_EQ(0, pkAcquireMutex(cb.mutex));
  EXPECT_EQ(0, pkWaitCb(&cb));
  EXPECT_EQ(0, pkTimedWaitCb(&cb, 5000));
  EXPECT_EQ(1u, cb.posted) << "a wait never clears the event";
  EXPECT_EQ(0, pkReleaseMutex(cb.mutex));
}

TEST_F(BundleTest, PostFromAnotherThreadWakesTheWaiter) {
  std::atomic<int> ready{0};
  int waitRc = -7;
  uint32_t ownerAfterWait = 0, waiterId = 0;
  int heldAfterWait = 0;
  std::thread waiter([&] {
    waiterId = psThreadSelf();
    pkAcquireMutex(cb.mutex);
    ready = 1;  // the mutex is held until the wait releases it
    waitRc = pkWaitCb(&cb);
    ownerAfterWait = cb.mutex->owner.load();
    heldAfterWait = pkDoIhaveMutex(cb.mutex);
    pkReleaseMutex(cb.mutex);
  });
  while (ready.load() == 0) sched_yield();
  // Takes the bundle's mutex, so the waiter is inside its wait by now.
  EXPECT_EQ(0, pkPostCb(&cb));
  waiter.join();
  EXPECT_EQ(0, waitRc);
  EXPECT_EQ(waiterId, ownerAfterWait);
  EXPECT_EQ(1, heldAfterWait);
}

TEST_F(BundleTest, TimedWaitEndsWhenPosted) {
  std::atomic<int> ready{0};
  int waitRc = -7;
  std::thread waiter([&] {
    pkAcquireMutex(cb.mutex);
    ready = 1;
    waitRc = pkTimedWaitCb(&cb, 60000);
    pkReleaseMutex(cb.mutex);
  });
  while (ready.load() == 0) sched_yield();
  EXPECT_EQ(0, pkPostCb(&cb));
  waiter.join();
  EXPECT_EQ(0, waitRc);
}

TEST_F(BundleTest, TimedWaitWithNobodyPostingTimesOut) {
  ASSERT_EQ(0, pkAcquireMutex(cb.mutex));
  EXPECT_EQ(RC_TIMEOUT, pkTimedWaitCb(&cb, 200));
  EXPECT_EQ(1, pkDoIhaveMutex(cb.mutex)) << "ownership taken back after the wait";
  EXPECT_EQ(0, pkReleaseMutex(cb.mutex));
}

TEST_F(BundleTest, ResetByTheOwnerMakesItWaitAgain) {
  ASSERT_EQ(0, pkPostCb(&cb));
  ASSERT_EQ(0, pkAcquireMutex(cb.mutex));
  cb.posted = 0;
  EXPECT_EQ(RC_TIMEOUT, pkTimedWaitCb(&cb, 50));
  EXPECT_EQ(0, pkReleaseMutex(cb.mutex));
}

TEST_F(BundleTest, ManyWaitersOneShotEachPostedInTurn) {
  // Producer/consumer hand-over through bundles: each consumer waits on its own.
  constexpr int kN = 6;
  conditionBundle cbs[kN];
  for (auto& c : cbs) ASSERT_EQ(0, pkInitCb(&c));
  std::atomic<int> woken{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kN; ++i) {
    ts.emplace_back([&, i] {
      pkAcquireMutex(cbs[i].mutex);
      if (pkWaitCb(&cbs[i]) == 0 && cbs[i].posted == 1) woken++;
      pkReleaseMutex(cbs[i].mutex);
    });
  }
  for (int i = kN - 1; i >= 0; --i) EXPECT_EQ(0, pkPostCb(&cbs[i]));
  for (auto& t : ts) t.join();
  EXPECT_EQ(kN, woken.load());
  for (auto& c : cbs) EXPECT_EQ(0, pkDeleteCb(&c));
}

TEST(PlatformCondition, TimedWaitWithTheFlagAlreadySet) {
  zorCond_t cond;
  zorMutex_t mx;
  ASSERT_EQ(0, psCreateCondition(&cond));
  ASSERT_EQ(0, psMutexInit(&mx, nullptr, nullptr));
  int flag = 1;
  ASSERT_EQ(0, psMutexLock(&mx, 1));
  EXPECT_EQ(0, psTimedWaitCondition(&cond, &mx, 60000, &flag));
  flag = 0;
  // A deadline just below a whole second carries the nanoseconds correctly.
  EXPECT_EQ(RC_TIMEOUT, psTimedWaitCondition(&cond, &mx, 999, &flag));
  EXPECT_EQ(0, psMutexUnlock(&mx));
  EXPECT_EQ(0, psMutexDestroy(&mx));
  EXPECT_EQ(0, psDestroyCondition(&cond));
}

// After the termination signal every platform lock succeeds without blocking, even on
// a mutex another thread holds; descriptors keep recording owners.
TEST(MutexDeathTest, LocksDoNotBlockAfterTheTerminationSignal) {
  EXPECT_EXIT(
      {
        MutexDesc* m = pkCreateMutex();
        int pipefd[2];
        if (m == nullptr || pipe(pipefd) != 0) _exit(2);
        std::atomic<int> held{0};
        std::thread holder([&] {
          pkAcquireMutex(m);
          held = 1;
          char c;
          while (read(pipefd[0], &c, 1) < 0) {
          }
        });
        while (held.load() == 0) sched_yield();
        if (psMutexTryLock(&m->mutex) != RC_BUSY) _exit(3);
        bInSignalExit = 1;
        if (psMutexLock(&m->mutex, 1) != 0) _exit(4);
        if (psMutexTryLock(&m->mutex) != 0) _exit(5);
        if (psMutexUnlock(&m->mutex) != 0) _exit(6);
        if (pkAcquireMutex(m) != 0 || m->owner.load() != psThreadSelf()) _exit(7);
        if (psMutexDestroy(&m->mutex) != 0) _exit(8);
        zorCond_t c;
        psCreateCondition(&c);
        if (psDestroyCondition(&c) != 0) _exit(9);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
