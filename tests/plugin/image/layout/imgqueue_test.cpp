/*
 * Steps the slot counter through a full cycle, and checks one queue's size, available count,
 * buffers and mutexes by direct calls, with the queue initialised before its buffers are touched.
 */
#include "plugin/image/common/imgqueue.h"

#include <gtest/gtest.h>

namespace {

TEST(ImgQueue, SlotsRunFromOneAndWrap) {
  int slot = 0;
  std::vector<int> seen;
  // Each result is the next input, so seen[i] belongs to input i modulo 20: 18 gives 19, 19 gives
  // 0.
  for (int i = 0; i < 21; ++i) seen.push_back(slot = imgNextSlot(slot));
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen[18], 19);
  EXPECT_EQ(seen[19], 0);
  EXPECT_EQ(seen[20], 1);
}

TEST(ImgQueue, InitialisesOnceAndCountsNeverBelowZero) {
  DFcgQueue q;
  EXPECT_EQ(q.GetBufSize(), 0u);
  EXPECT_EQ(q.InitializeQueue(0), -1);
  ASSERT_EQ(q.InitializeQueue(4096), 0);
  EXPECT_EQ(q.InitializeQueue(8192), 0);
  EXPECT_EQ(q.GetBufSize(), 4096u);
  EXPECT_TRUE(q.isQueueEmpty());
  q.UpdNumAvailable(1);
  EXPECT_EQ(q.GetNumAvailable(), 0u);
  q.UpdNumAvailable(0);
  q.UpdNumAvailable(0);
  EXPECT_EQ(q.GetNumAvailable(), 2u);
  q.UpdBuffer("abc", 3);
  EXPECT_EQ(q.GetBufPtr(3)[0], 'a');
  q.UpdBufLen(100, 3);
  q.UpdBuffer("", 3);
  EXPECT_EQ(q.GetBufLen(3), 0u);
  EXPECT_EQ(q.AcquireBufMutex(19), 0);
  EXPECT_EQ(q.ReleaseBufMutex(19), 0);
  q.CleanUpQueue();
  EXPECT_EQ(q.GetBufSize(), 0u);
  EXPECT_TRUE(q.isQueueEmpty());
}

}  // namespace
