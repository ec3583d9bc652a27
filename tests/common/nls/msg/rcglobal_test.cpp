// The process return code raised by messages.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "nls_fixture.h"

namespace {

// Checks which return code a message number stands for and how the highest code is kept. SetUp
// starts the message system before a test touches the codes, because codeFor gives other answers
// without it. The object from Instance() outlives a single test, so its codes are cleared before
// each one.
class GlobalRCTest : public NlsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(start("C"), 0);
    rc = GlobalRC::Instance();
    gRC = rc;
    rc->clearAllRC();
  }
  GlobalRC* rc = nullptr;
};

TEST_F(GlobalRCTest, WarningAfterErrorKeepsTwelve) {
  // set returns 1 when it raised the code and 0 when it did not: 507 lifts 0 to 12, then 501 is
  // worth only 8 and leaves 12.
  EXPECT_EQ(rc->set(507), 1);  // E
  EXPECT_EQ(rc->set(501), 0);  // W
  EXPECT_EQ(rc->get(), 12);
}

TEST_F(GlobalRCTest, SkipMessageRaisesToFourOnly) {
  EXPECT_EQ(rc->set(1086), 1);
  EXPECT_EQ(rc->get(), 4);
  rc->set(501);
  EXPECT_EQ(rc->get(), 8);
  EXPECT_EQ(rc->set(1086), 0);
  EXPECT_EQ(rc->get(), 8);
}

TEST_F(GlobalRCTest, CodesByMessage) {
  struct Row {
    int msg;
    int code;
  } rows[] = {{500, 0}, {501, 8}, {502, 0}, {506, 12}, {509, 12}, {507, 12}, {9999, 12},
              {2046, 12}, {777, 0}, {14007, 4}};
  for (const auto& r : rows) EXPECT_EQ(GlobalRC::codeFor(r.msg), r.code) << "message " << r.msg;
}

TEST_F(GlobalRCTest, AuditFlagChangesAuditFailureCode) {
  ASSERT_EQ(trProcTestFlags("AUDITLOGRC:4"), 0);
  EXPECT_EQ(GlobalRC::codeFor(2046), 4);
  trClearTestFlags();
  // Without a value the flag gives 8, with ":4" it gives 4, and with no flag message 2046 is worth
  // 12.
  ASSERT_EQ(trProcTestFlags("AUDITLOGRC"), 0);
  EXPECT_EQ(GlobalRC::codeFor(2046), 8);
  trClearTestFlags();
}

TEST_F(GlobalRCTest, ClearsAndOverride) {
  rc->set(507);
  // Resets the current code alone; the macro and overall maxima stay at 12 until their own clears.
  rc->clearRC();
  EXPECT_EQ(rc->get(), 0);
  EXPECT_EQ(rc->getMacroMax(), 12);
  EXPECT_EQ(rc->getMax(), 12);
  rc->clearMacroRC();
  EXPECT_EQ(rc->getMacroMax(), 0);
  EXPECT_EQ(rc->getMax(), 12);
  rc->clearAllRC();
  EXPECT_EQ(rc->getMax(), 0);
  rc->set(507);
  rc->overrideMaxRCs(0);
  EXPECT_EQ(rc->get() + rc->getMacroMax() + rc->getMax(), 0);
}

TEST_F(GlobalRCTest, PrintedMessagesRaiseTheCode) {
  nlprintf(501, "x");
  EXPECT_EQ(rc->get(), 8);
}

TEST_F(GlobalRCTest, ManyThreadsKeepTheHighest) {
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([this, i] {
      // Of the 1600 calls only one, in thread 5 at k 150, is worth 12; the others give 8 or 4 and
      // must not overwrite it.
      for (int k = 0; k < 200; ++k) rc->set(i == 5 && k == 150 ? 507 : (k % 2 ? 501 : 1086));
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(rc->getMax(), 12);
  EXPECT_EQ(rc->get(), 12);
}

TEST_F(GlobalRCTest, NoMessageSystemCountsAsError) {
  stop();
  EXPECT_EQ(GlobalRC::codeFor(500), 12);
}

}  // namespace
