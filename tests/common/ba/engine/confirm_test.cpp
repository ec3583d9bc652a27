// The confirm timers: thresholds from the server's time-out and the test flags, the
// timer on a fake clock, and Confirms sent to the stand-in as the timer pops.
#include "common/ba/txn/dsconfirm.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/ba/journal/jnlclient.h"
#include "common/cu/cutxn.h"
#include "common/unx/pstimer.h"
#include "common/ut/testflag.h"
#include "tests/common/standin_node.h"

namespace {

// Kept at namespace scope because the clock hook takes a plain function, which can carry no state
// of its own.
std::atomic<time_t> gNow{5000000};
time_t fakeClock() { return gNow.load(); }

class Confirm : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 5000000;
    psTimerSetClock(fakeClock);
    trClearTestFlags();
  }
  // Runs even when a failed ASSERT leaves a test body early, so the fake clock, the flags and a
  // journal client installed by a test do not reach the next one.
  void TearDown() override {
    psTimerSetClock(nullptr);
    trClearTestFlags();
    jnlInstallClient(nullptr);
  }
  static void advance(time_t s) { gNow += s; }
};

struct ThresholdCase {
  const char* name;
  unsigned timeout;
  const char* flags;  // test flags, or null
  uint32_t initial, interval;
};

// Without flags the interval is the time-out less 10, held between 1 and 45: 55 gives 45, 54 gives
// 44, 11 gives 1, and 10 or less is raised to 1. An unknown time-out (0) gives 45. CONFIRMTXNTIME
// replaces that result, but its 0 means 45, not the 20 that a time-out of 30 would give.
const ThresholdCase kThresholds[] = {
    {"Timeout60", 60, nullptr, 1, 45},
    {"Timeout54", 54, nullptr, 1, 44},
    {"Timeout55", 55, nullptr, 1, 45},
    {"Timeout30", 30, nullptr, 1, 20},
    {"Timeout11", 11, nullptr, 1, 1},
    {"Timeout10", 10, nullptr, 1, 1},
    {"Timeout5", 5, nullptr, 1, 1},
    {"Timeout1", 1, nullptr, 1, 1},
    {"Unknown", 0, nullptr, 1, 45},
    {"TxnTimeZeroIs45", 30, "CONFIRMTXNTIME:0", 1, 45},
    {"TxnTimeGiven", 30, "CONFIRMTXNTIME:7", 1, 7},
    {"InitGiven", 60, "CONFIRMINIT:3", 3, 45},
};

class ConfirmThresholds : public Confirm, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ConfirmThresholds, FromTimeoutAndFlags) {
  const ThresholdCase& c = GetParam();
  if (c.flags) {
    ASSERT_EQ(trProcTestFlags(c.flags), 0);
  }
  dsConfirmSet* s = dsCreateConfirmSettings(1, c.timeout, 1, nullptr);
  ASSERT_NE(s, nullptr);
  dsSetupConfirmThresholds(s);
  EXPECT_EQ(s->initialTime, c.initial);
  EXPECT_EQ(s->interval, c.interval);
  dsDestroyConfirmSettings(s);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ConfirmThresholds, ::testing::ValuesIn(kThresholds),
                         [](const auto& i) { return std::string(i.param.name); });

// A time-out of 30 gives an initial time of 1 and an interval of 20, so the second timer is still
// quiet at 19 seconds and pops at 20.
TEST_F(Confirm, FirstPopAfterTheInitialTimeThenEveryInterval) {
  dsConfirmSet* s = dsCreateConfirmSettings(0, 30, 1, nullptr);
  dsSetupConfirmThresholds(s);
  dsStartTxnConfirmTimer(s);
  EXPECT_EQ(dsHasTxnConfirmTimerPopped(s), 0);
  advance(1);
  EXPECT_EQ(dsHasTxnConfirmTimerPopped(s), 1);
  // the next transaction's timer runs for the interval: the initial time was used once
  dsStartTxnConfirmTimer(s);
  advance(19);
  EXPECT_EQ(dsHasTxnConfirmTimerPopped(s), 0);
  advance(1);
  EXPECT_EQ(dsHasTxnConfirmTimerPopped(s), 1);
  dsDestroyConfirmSettings(s);
}

TEST_F(Confirm, NullSetIsAccepted) {
  dsSetupConfirmThresholds(nullptr);
  dsStartTxnConfirmTimer(nullptr);
  dsIncrNumberOfConfirmsDone(nullptr);
  dsInitNumberOfConfirmsDone(nullptr);
  EXPECT_EQ(dsHasTxnConfirmTimerPopped(nullptr), 0);
  EXPECT_EQ(dsGetNumberOfConfirmsDone(nullptr), 0);
  EXPECT_EQ(dsGetTotalConfirmsDone(nullptr), 0);
  EXPECT_EQ(dsConfirmCheck(nullptr, nullptr), 0);
  dsDestroyConfirmSettings(nullptr);
}

// With dsSetupConfirmThresholds left out, even 1000 seconds, far past the longest interval of 45,
// make nothing due, and the check returns 0 without needing a session.
TEST_F(Confirm, NotSetUpNeverPops) {
  dsConfirmSet* s = dsCreateConfirmSettings(0, 30, 1, nullptr);
  dsStartTxnConfirmTimer(s);
  advance(1000);
  EXPECT_EQ(dsHasTxnConfirmTimerPopped(s), 0);
  EXPECT_EQ(dsConfirmCheck(s, nullptr), 0);
  dsDestroyConfirmSettings(s);
}

std::atomic<int> gPings{0};
void countPing(Comm_p*) { ++gPings; }

// Confirms reach the stand-in when due, are counted per transaction and in all, ping
// the journal connection, and the server's no ends the send with 157.
TEST_F(Confirm, AgainstTheStandin) {
  struct Row {
    const char* fault;
    int rc;
  } rows[] = {{"", 0}, {"fault confirm_resp 0\n", 157}};
  for (const Row& r : rows) {
    standintest::LoadCatalogueOnce();
    standintest::StandinNode node("baconfirm");
    ASSERT_TRUE(node.Start(std::string("funcbits = 0 1 5 18 23 46\n") + r.fault, STANDIN_BIN));
    auto sess = node.SignOn();
    ASSERT_TRUE(sess);
    gPings = 0;
    // Static, so the table outlives the installed pointer to it.
    static const jnlClientFuncs_t kJnl = {nullptr, nullptr, nullptr, countPing, nullptr};
    jnlInstallClient(&kJnl);
    int fakeJournal = 0;
    // The address only stands for a connection; countPing ignores its argument, so nothing here
    // reads it as a Comm_p.
    dsConfirmSet* s = dsCreateConfirmSettings(0, 30, 1, reinterpret_cast<Comm_p*>(&fakeJournal));
    dsSetupConfirmThresholds(s);
    ASSERT_EQ(cuBeginTxn(sess.get()), 0);
    dsInitNumberOfConfirmsDone(s);
    dsStartTxnConfirmTimer(s);
    EXPECT_EQ(dsConfirmCheck(s, sess.get()), 0);  // not due yet
    EXPECT_EQ(dsGetNumberOfConfirmsDone(s), 0);
    advance(1);
    EXPECT_EQ(dsConfirmCheck(s, sess.get()), r.rc) << r.fault << node.Log();
    // Holds for both rows: a Confirm the server refuses is still counted, and the journal is still
    // pinged.
    EXPECT_EQ(dsGetNumberOfConfirmsDone(s), 1);
    EXPECT_EQ(gPings.load(), 1);
    if (r.rc == 0) {
      // The check restarted the timer itself when it sent. The 20 seconds run from that Confirm at
      // second 1, so second 20 is too early and second 21 is due.
      advance(19);
      EXPECT_EQ(dsConfirmCheck(s, sess.get()), 0);
      EXPECT_EQ(dsGetNumberOfConfirmsDone(s), 1);
      advance(1);
      EXPECT_EQ(dsConfirmCheck(s, sess.get()), 0);
      EXPECT_EQ(dsGetNumberOfConfirmsDone(s), 2);
      uint8_t vote = 1;
      uint16_t reason = 0;
      uint8_t dv = 0;
      uint16_t dr = 0;
      uint64_t leader = 0;
      EXPECT_EQ(cuEndTxnEnhanced(sess.get(), &vote, &reason, &dv, &dr, &leader), 0);
      // Clears the count of the transaction only; the total keeps both Confirms.
      dsInitNumberOfConfirmsDone(s);
      EXPECT_EQ(dsGetNumberOfConfirmsDone(s), 0);
      EXPECT_EQ(dsGetTotalConfirmsDone(s), 2);
    }
    dsDestroyConfirmSettings(s);
    jnlInstallClient(nullptr);
    sess->sessClose();
  }
}

}  // namespace
