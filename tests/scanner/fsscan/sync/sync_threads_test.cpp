// Named semaphores and mutexes between threads of one process.
#include <errno.h>
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "scanner/fsscan/fscommon/SysSync.h"

namespace {

TEST(SyncThreads, WaitIsWokenByAReleaseOfAnotherObject) {
  LinuxSemaphore a("wake");
  std::atomic<int> got{0};
  std::thread t([&] {
    LinuxSemaphore b("wake");
    got = b.wait() == FS_SYNC_OK ? 1 : 2;
  });
  // The pause lets the thread reach its wait first, but the result does not depend on it: a permit
  // released early is kept for the waiter.
  SysFactory::sleep(20);
  a.release();
  t.join();
  EXPECT_EQ(got.load(), 1);
}

TEST(SyncThreads, NamedMutexExcludesThreads) {
  LinuxMutex guard("count");
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&counter] {
      LinuxMutex m("count");
      for (int k = 0; k < 1000; ++k) {
        if (m.wait() != FS_SYNC_OK) return;
        // Reading and writing are separate steps on a plain int, so two threads inside at once
        // would lose an increment and the total would fall below 4 * 1000.
        int v = counter;
        counter = v + 1;
        m.release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST(SyncThreads, PermitsAreCounted) {
  LinuxSemaphore s("permits");
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      LinuxSemaphore mine("permits");
      if (mine.wait(5000) == FS_SYNC_OK) ++done;
    });
  for (int i = 0; i < 3; ++i) s.release();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(done.load(), 3);
  // Three permits went to three waiters, so a fourth wait finds none and runs into its limit.
  EXPECT_EQ(s.wait(10), FS_SYNC_TIMEOUT);
}

// The semaphore calls on _sem_t, by their plain names: a post wakes a waiter in another
// thread, and a wait without permits ends at its deadline.
TEST(SyncThreads, SemaphoreCallsOnTheEmulatedSemaphore) {
  _sem_t sem;
  ASSERT_EQ(sem_init(&sem, 0, 0), 0);
  std::thread poster([&] { sem_post(&sem); });
  EXPECT_EQ(sem_wait(&sem), 0);
  poster.join();
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += 20 * 1000 * 1000;
  // The deadline is an absolute time and its nanoseconds must stay below one second: 990000000 +
  // 20000000 gives 1010000000, which becomes one second more and 10000000.
  if (deadline.tv_nsec >= 1000000000) deadline.tv_sec += 1, deadline.tv_nsec -= 1000000000;
  // The error number is the return value itself here, not -1 with errno set.
  EXPECT_EQ(sem_timedwait(&sem, &deadline), ETIMEDOUT);
  EXPECT_EQ(sem_post(&sem), 0);
  // The deadline has already passed, but a permit that is available is taken without looking at
  // it.
  EXPECT_EQ(sem_timedwait(&sem, &deadline), 0);
  EXPECT_EQ(sem_destroy(&sem), 0);
}

}  // namespace
