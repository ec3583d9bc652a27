// Queue inserts whose unlock or release fails after the entry went in: the entry belongs
// to the queue, so the insert reports success and the entry is taken once.
#include <gtest/gtest.h>

#include <atomic>

#include "common/ut/circq.h"
#include "common/ut/fifo.h"

extern std::atomic<int> gUnlockFailIn;

namespace {

struct Disarm {
  ~Disarm() { gUnlockFailIn = -1; }
};

TEST(QueueUnlockFail, ARingInsertOrPushWhoseUnlockFailsReportsTheEntryQueued) {
  Disarm d;
  int a = 1, b = 2, c = 3;
  circQ q;
  ASSERT_EQ(q.circQInit(4), 0);
  gUnlockFailIn = 0;
  EXPECT_EQ(q.circQInsert(&a, 100), 0);
  gUnlockFailIn = 0;
  EXPECT_EQ(q.circQPush(&b), 0);
  gUnlockFailIn = 0;
  EXPECT_EQ(q.circQInsertB4DT(&c), 0);
  gUnlockFailIn = -1;
  EXPECT_EQ(q.circQReturnCount(), 3u);
  void* got = nullptr;
  for (void* want : {static_cast<void*>(&b), static_cast<void*>(&a), static_cast<void*>(&c)}) {
    ASSERT_EQ(q.circQPop(&got), 0);
    EXPECT_EQ(got, want);
  }
}

TEST(QueueUnlockFail, AQueueInsertWhoseReleaseFailsReportsTheEntryQueued) {
  Disarm d;
  int a = 1, b = 2, c = 3;
  fifoObject f;
  // Each insert unlocks its ring and then releases the producers' mutex.
  for (int which : {0, 1}) {
    gUnlockFailIn = which;
    EXPECT_EQ(f.fifoQinsert(&a), 0) << which;
    gUnlockFailIn = -1;
    void* got = nullptr;
    ASSERT_EQ(f.fifoQget(&got), 0);
    EXPECT_EQ(got, &a);
  }
  gUnlockFailIn = 1;
  EXPECT_EQ(f.fifoQinsertB4DT(&b), 0);
  gUnlockFailIn = 0;
  EXPECT_EQ(f.fifoQpush(&c, 1), 0);
  gUnlockFailIn = -1;
  EXPECT_EQ(f.fifoQreturnNumEntries(), 2);
}

}  // namespace
