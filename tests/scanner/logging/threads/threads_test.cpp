// Threads and mutexes of the logging library's utilities on real threads.
#include <gtest/gtest.h>

#include <chrono>

#include "scanner/logging/kivo/src/util/CxMutex.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"

namespace {

// Runs real threads against the utility's mutex and thread calls. One block, passed to the threads
// by address, carries the mutex, a counter and a thread identifier; it lives on the test's stack,
// so the threads are joined before the test returns. A status kind of '-' means success.
struct Shared {
  CxMutexHandle mutex = nullptr;
  long counter = 0;
  CxThread self{};
};

void* Count(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  for (int i = 0; i < 20000; ++i) {
    // The increment is a read and a write; without the lock, threads would overwrite each other's
    // results and the total would fall short of 4 * 20000 = 80000.
    CxMutexLock(s->mutex);
    ++s->counter;
    CxMutexUnlock(s->mutex);
  }
  return nullptr;
}

void* Self(void* arg) {
  static_cast<Shared*>(arg)->self = CxThreadGetCurrentID();
  return nullptr;
}

TEST(CxThreadTest, ThreadsShareAMutex) {
  Shared s;
  ASSERT_EQ(CxMutexCreate(&s.mutex).kind, '-');
  CxThread threads[4];
  for (CxThread& t : threads) {
    CxStatus st;
    CxThreadCreate(&st, &t, 256 * 1024, Count, &s);
    ASSERT_EQ(st.kind, '-');
  }
  for (CxThread& t : threads) {
    CxStatus st;
    CxThreadJoin(&st, t);
    EXPECT_EQ(st.kind, '-');
  }
  EXPECT_EQ(s.counter, 80000);
  CxMutexDestroy(&s.mutex);
}

TEST(CxThreadTest, IdentifiersAndFailures) {
  Shared s;
  CxStatus st;
  CxThread t;
  CxThreadCreate(&st, &t, 0, Self, &s);
  ASSERT_EQ(st.kind, '-');
  CxThreadJoin(&st, t);
  EXPECT_TRUE(pthread_equal(s.self, t));
  EXPECT_FALSE(pthread_equal(s.self, CxThreadGetCurrentID()));
  // With no place to store the new identifier, the call reports an error code through the status.
  CxThreadCreate(&st, nullptr, 0, Self, &s);
  EXPECT_EQ(st.code, 22);
  CxThreadYield();
}

TEST(CxThreadTest, SleepInWholeSeconds) {
  auto t0 = std::chrono::steady_clock::now();
  // Milliseconds are rounded to whole seconds: 499 becomes 0 and returns at once, 1500 becomes 2
  // seconds. The upper bound leaves room for a busy machine.
  CxThreadSleep(499);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  t0 = std::chrono::steady_clock::now();
  CxThreadSleep(1500);
  auto slept = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(slept, std::chrono::milliseconds(1950));
  EXPECT_LT(slept, std::chrono::milliseconds(3500));
}

}  // namespace
