// Named semaphores and mutexes between threads of one process.
#include <gtest/gtest.h>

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
  EXPECT_EQ(s.wait(10), FS_SYNC_TIMEOUT);
}

}  // namespace
