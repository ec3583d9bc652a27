// The process return code when giving back its mutex fails: the codes were raised,
// but the raise is not reported.
#include <gtest/gtest.h>

#include <atomic>

#include "common/nls/rcglobal.h"

extern std::atomic<int> gUnlockFailIn;

namespace {

TEST(GlobalRcUnlockFail, ASetWhoseReleaseFailsAnswersZeroAndKeepsTheRaisedCodes) {
  GlobalRC* rc = GlobalRC::Instance();
  ASSERT_EQ(rc->clearAllRC(), 1);
  gUnlockFailIn = 0;
  EXPECT_EQ(rc->set(1086), 0);  // a skipped object: code 4
  gUnlockFailIn = -1;
  EXPECT_EQ(rc->get(), 4);
  EXPECT_EQ(rc->getMacroMax(), 4);
  EXPECT_EQ(rc->getMax(), 4);
  EXPECT_EQ(rc->set(9999), 1);  // released normally: the raise is reported
  EXPECT_EQ(rc->get(), 12);
  rc->clearAllRC();
}

}  // namespace
