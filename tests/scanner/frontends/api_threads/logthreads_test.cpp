// Messages of loggers used by several threads at once reach the callback one at a time:
// the callback keeps them without a lock of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "scanner/frontends/api/VepLog.h"

namespace {

struct Kept {
  std::vector<std::string> messages;  // no lock: the logger's serialises the calls
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
};

void Keep(int, int logger, void* user, const char*, const char* text) {
  Kept* k = static_cast<Kept*>(user);
  if (k->inside.fetch_add(1) != 0) k->overlaps.fetch_add(1);
  k->messages.push_back(std::to_string(logger) + ":" + text);
  k->inside.fetch_sub(1);
}

TEST(VepLogThreads, DeliveredOneAtATime) {
  Kept kept;
  const int kThreads = 4, kMessages = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&kept, t] {
      VEPlog log(t, Keep, &kept);
      for (int i = 0; i < kMessages; ++i) log.traceMAX("thread", "message %d of %d", i, t);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(kept.overlaps.load(), 0);
  ASSERT_EQ(kept.messages.size(), static_cast<size_t>(kThreads * kMessages));
  int last[kThreads] = {-1, -1, -1, -1};
  for (const std::string& m : kept.messages) {
    int logger = 0, i = 0, t = 0;
    ASSERT_EQ(sscanf(m.c_str(), "%d:message %d of %d", &logger, &i, &t), 3) << m;
    EXPECT_EQ(logger, t);
    EXPECT_EQ(i, last[t] + 1) << "each thread's messages in its order";
    last[t] = i;
  }
}

}  // namespace
