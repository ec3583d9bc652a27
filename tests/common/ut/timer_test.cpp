// Interval timers, the cancellable sleep, times of day and throughput counters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/unx/pstimer.h"
#include "common/ut/svc/timer.h"

namespace {

// Atomic because a sleep on its own thread reads the time while the test thread moves it.
std::atomic<time_t> gFakeNow{1000000};
time_t fakeClock() { return gFakeNow.load(); }

// Runs timers on a clock that moves only when told to, so intervals can be checked to the second
// without waiting. The clock is process-wide: TearDown must remove it, or the plain TEST cases
// below, which need the real clock, would stand still.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeNow = 1000000;
    psTimerSetClock(fakeClock);
  }
  void TearDown() override { psTimerSetClock(nullptr); }
  static void advance(time_t s) { gFakeNow += s; }
};

TEST_F(TimerTest, CreatedButNeverStartedDoesNotPop) {
  dsTimer* t = dsCreateTimer();
  ASSERT_NE(nullptr, t);
  advance(100);
  EXPECT_EQ(0, dsHasTimerPopped(t));
  EXPECT_EQ(0.0, dsTimeRemaining(t));
  // Elapsed time counts from creation, even though the timer was never started and so has no time
  // remaining.
  EXPECT_EQ(100.0, dsElapsedTime(t));
  dsDestroyTimer(t);
}

TEST_F(TimerTest, PopsAndRestarts) {
  dsTimer* t = dsCreateTimer();
  dsStartTimer(t, 10);
  advance(9);
  EXPECT_EQ(0, dsHasTimerPopped(t));
  EXPECT_EQ(1.0, dsTimeRemaining(t));
  advance(1);
  // The timer pops when exactly the interval of 10 has passed. Asking has a side effect: a
  // positive answer restarts the timer from the current time.
  EXPECT_EQ(1, dsHasTimerPopped(t));
  EXPECT_EQ(0.0, dsElapsedTime(t));  // restarted at the pop
  advance(9);
  EXPECT_EQ(0, dsHasTimerPopped(t));
  // 9 + 5 = 14 seconds since the restart, so it pops again, 4 seconds late.
  advance(5);
  EXPECT_EQ(1, dsHasTimerPopped(t));
  dsDestroyTimer(t);
}

TEST_F(TimerTest, RemainingNeverNegativeAndZeroWhenStopped) {
  dsTimer* t = dsCreateTimer();
  dsStartTimer(t, 5);
  advance(50);
  // 5 - 50 would be -45; the result is held at 0.
  EXPECT_EQ(0.0, dsTimeRemaining(t));
  dsStartTimer(t, 5);
  advance(2);
  EXPECT_EQ(3.0, dsTimeRemaining(t));
  dsStopTimer(t);
  EXPECT_EQ(0.0, dsTimeRemaining(t));
  advance(10);
  EXPECT_EQ(0, dsHasTimerPopped(t));
  dsDestroyTimer(t);
}

TEST_F(TimerTest, ZeroIntervalNeverPops) {
  dsTimer* t = dsCreateTimer();
  dsStartTimer(t, 0);
  advance(1000);
  EXPECT_EQ(0, dsHasTimerPopped(t));
  dsDestroyTimer(t);
}

// A null timer is ignored or answered with zero by these calls, so callers need no check of their
// own.
TEST_F(TimerTest, NullTimerIsAccepted) {
  dsStartTimer(nullptr, 5);
  dsStopTimer(nullptr);
  EXPECT_EQ(0.0, dsElapsedTime(nullptr));
  EXPECT_EQ(0, dsHasTimerPopped(nullptr));
  EXPECT_EQ(0.0, dsTimeRemaining(nullptr));
  dsDestroyTimer(nullptr);
}

// Hours are not wrapped at a day, and fractions are dropped: 90061.9 is 25 * 3600 + 60 + 1.9,
// giving 25, 1 and 1.
TEST(DsFormatTime, Table) {
  struct Case {
    double s;
    uint32_t h, m, sec;
  } cases[] = {{3725, 1, 2, 5}, {0, 0, 0, 0}, {59, 0, 0, 59}, {60, 0, 1, 0},
               {3599, 0, 59, 59}, {86400, 24, 0, 0}, {90061.9, 25, 1, 1}};
  for (const auto& c : cases) {
    // Starting at 99 shows that all three results are written, zeros included.
    uint32_t h = 99, m = 99, s = 99;
    dsFormatTime(c.s, &h, &m, &s);
    EXPECT_EQ(c.h, h) << c.s;
    EXPECT_EQ(c.m, m) << c.s;
    EXPECT_EQ(c.sec, s) << c.s;
  }
}

// Steers recordingCallback and keeps what it saw. The counter is not reset, so a log serves one
// sleep.
struct SleepLog {
  std::vector<int> phases;
  int waitsBeforeCancel = -1;  // cancel on this wait (from 0), -1 never
  int waits = 0;
  bool advanceOnTest = false;
};

int recordingCallback(unsigned char phase, dsTimer*, void* data) {
  auto* log = static_cast<SleepLog*>(data);
  log->phases.push_back(phase);
  if (phase == SLEEP_PHASE_WAIT) {
    // The count is compared before it is raised, so 0 cancels the first wait, and -1 never
    // matches. The cancelling wait is counted too.
    if (log->waits++ == log->waitsBeforeCancel) return SLEEP_CANCEL;
  }
  // This is the only thing that moves the fake clock during these sleeps. Without it, a sleep that
  // nobody cancels would not end.
  if (phase == SLEEP_PHASE_TEST && log->advanceOnTest) gFakeNow += 1;
  return 0;
}

TEST_F(TimerTest, SleepCancelledInFirstWait) {
  SleepLog log;
  log.waitsBeforeCancel = 0;
  // The result is 0 for a cancelled sleep and 1 for one that ran out. The last phase tells them
  // apart as well: 3 after a cancel, 4 after the full time.
  EXPECT_EQ(0, zorSleep(30, recordingCallback, &log));
  EXPECT_EQ((std::vector<int>{0, 1, 3}), log.phases);
}

TEST_F(TimerTest, SleepRunsOut) {
  SleepLog log;
  log.advanceOnTest = true;
  EXPECT_EQ(1, zorSleep(2, recordingCallback, &log));
  // Two full rounds of 1, 2, 5 use up the two seconds; the final 2 follows without another 1.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 5, 1, 2, 5, 2, 4}), log.phases);
}

TEST_F(TimerTest, SleepOfZeroSecondsRunsUntilCancelled) {
  SleepLog log;
  log.advanceOnTest = true;
  log.waitsBeforeCancel = 4;
  // With a callback, zero seconds means no limit: the clock moves on, yet only the cancel ends the
  // sleep. Waits 0 to 4 make five.
  EXPECT_EQ(0, zorSleep(0, recordingCallback, &log));
  EXPECT_EQ(3, log.phases.back());
  EXPECT_EQ(5, log.waits);
}

// A sleep on its own thread, cancelled by another thread through the callback.
struct CancelBox {
  std::mutex m;
  std::condition_variable cv;
  bool cancel = false;
  bool waiting = false;
};

int waitingCallback(unsigned char phase, dsTimer*, void* data) {
  auto* box = static_cast<CancelBox*>(data);
  if (phase != SLEEP_PHASE_WAIT) return 0;
  std::unique_lock<std::mutex> g(box->m);
  box->waiting = true;
  box->cv.notify_all();
  // The wait is limited to 50 ms so that the sleep regains control and can check its time. The
  // lock is held from setting waiting until the wait releases it, so a cancel cannot slip in
  // between unnoticed.
  box->cv.wait_for(g, std::chrono::milliseconds(50), [&] { return box->cancel; });
  return box->cancel ? SLEEP_CANCEL : 0;
}

// Without a callback nothing does the waiting or can cancel it: the time is slept
// through, and a sleep of no time ends at once instead of never.
TEST_F(TimerTest, SleepWithoutCallbackWaitsOutTheTime) {
  EXPECT_EQ(1, zorSleep(0, nullptr, nullptr));
  std::atomic<int> result{-1};
  std::thread sleeper([&] { result = zorSleep(5, nullptr, nullptr); });
  // The clock stands still: whenever the sleep began, its time has not run out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(-1, result.load()) << "ended before its time";
  // Far more than the 5 seconds asked for, so the time has run out wherever the sleep began.
  advance(3600);
  // Polls for at most 3000 * 10 ms = 30 seconds, since the sleeper notices the new time at its own
  // pace.
  for (int i = 0; i < 3000 && result.load() == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, result.load());
  sleeper.join();
}

TEST(ZorSleepThreads, CancelledFromAnotherThread) {
  CancelBox box;
  std::atomic<int> result{-1};
  // An hour on the real clock, so within the test only a cancel can end it.
  std::thread sleeper([&] { result = zorSleep(3600, waitingCallback, &box); });
  {
    std::unique_lock<std::mutex> g(box.m);
    // Waits until the sleeper is inside its callback. The wait releases the mutex, which the
    // callback needs to report in.
    ASSERT_TRUE(box.cv.wait_for(g, std::chrono::seconds(10), [&] { return box.waiting; }));
    box.cancel = true;
    box.cv.notify_all();
  }
  // The join must come after the block has released the mutex. The callback has to take it again
  // before it can return, so joining earlier would deadlock.
  sleeper.join();
  EXPECT_EQ(0, result.load());
}

TEST(ZorSleepThreads, IndependentTimersOnManyThreads) {
  // Each thread runs its own sleep to the end: one-second sleeps on the real clock.
  std::vector<std::thread> threads;
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto cb = [](unsigned char phase, dsTimer*, void*) -> int {
        // The callback does the waiting; without this pause the sleep would spin.
        if (phase == SLEEP_PHASE_WAIT) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
      };
      if (zorSleep(1, cb, nullptr) == 1) ++ran;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(4, ran.load());
}

TEST(Tod, SubTod) {
  struct timeval a = {10, 500}, b = {9, 700};
  // In microseconds: 1000000 for the one second between them, plus 500 - 700, gives 999800.
  EXPECT_EQ(999800.0, SubTod(&a, &b));
  EXPECT_EQ(10, a.tv_sec);
  struct timeval c = {5, 0}, d = {86000, 0};
  // When the first time is earlier, a day is added to it: 5 + 86400 - 86000 = 405 seconds.
  EXPECT_EQ(405e6, SubTod(&c, &d));
  EXPECT_EQ(86405, c.tv_sec);  // the first value keeps the change
  struct timeval e = {7, 3}, f = {7, 3};
  EXPECT_EQ(0.0, SubTod(&e, &f));
}

TEST(Tod, GetTodAdvances) {
  struct timeval a, b;
  GetTod(&a);
  GetTod(&b);
  EXPECT_GE(SubTod(&b, &a), 0.0);
}

TEST(Tod, CalcElapsedTimeKeepsDateBytes) {
  struct timeval start;
  GetTod(&start);
  // 3725 seconds back is 1 hour, 2 minutes and 5 seconds. The time bytes start at 99 to show that
  // they are overwritten.
  start.tv_sec -= 3725;
  nfDate d = {{0x07, 0xE9}, 3, 4, 99, 99, 99};
  struct timeval now {};
  dsTimerCalcElapsedTime(&d, &now, &start);
  EXPECT_EQ(0x07, d.year[0]);
  EXPECT_EQ(0xE9, d.year[1]);
  EXPECT_EQ(3, d.mon);
  EXPECT_EQ(4, d.day);
  EXPECT_EQ(1, d.hour);
  EXPECT_EQ(2, d.min);
  // Time passes between the two readings, so the seconds may be above 5.
  EXPECT_GE(d.sec, 5);
  EXPECT_GE(now.tv_sec, start.tv_sec + 3725);
}

TEST(PerfCounters, OffOnThisPlatform) {
  PerformanceCounterData_t p;
  // Filled with a nonzero pattern, so the zeros below must come from the initialisation.
  memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(0, initPerformanceCounterData(&p));
  EXPECT_EQ(0u, p.enabled);
  EXPECT_EQ(nullptr, p.timer);
  EXPECT_EQ(0u, p.counter1);
  EXPECT_EQ(0.0, p.rate6);
  EXPECT_EQ(0.0, p.spare);
  // With the counters disabled, the report leaves the rate at 0 whatever the counter holds.
  p.counter1 = 100;
  reportPerformanceCounterData(&p);
  EXPECT_EQ(0.0, p.rate1);
  cleanupPerformanceCounterData(&p);
  EXPECT_EQ(0u, p.enabled);
}

TEST_F(TimerTest, PerfCounterRatesWhenEnabled) {
  PerformanceCounterData_t p;
  initPerformanceCounterData(&p);
  // Switched on by hand: the platform hook never enables it here.
  p.enabled = 1;
  p.timer = dsCreateTimer();
  p.counter1 = 10;
  p.counter2 = 400;
  p.counter3 = 8;
  // Beyond 32 bits, so that a narrower division would lose the value.
  p.counter4 = 1ull << 40;
  p.counter5 = 3;
  p.counter6 = 12;
  // No whole second has passed yet, so the rates stay at 0 instead of being divided by zero.
  reportPerformanceCounterData(&p);  // within the first second
  EXPECT_EQ(0.0, p.rate1);
  EXPECT_EQ(0.0, p.rate2);
  advance(4);
  reportPerformanceCounterData(&p);
  // Counts are divided by the 4 elapsed seconds and the fraction is lost: 10 / 4 gives 2 and 3 / 4
  // gives 0.
  EXPECT_EQ(2.0, p.rate1);  // whole-number division
  EXPECT_EQ(100.0, p.rate2);
  EXPECT_EQ(2.0, p.rate3);
  EXPECT_EQ(static_cast<double>(1ull << 38), p.rate4);
  EXPECT_EQ(0.0, p.rate5);
  EXPECT_EQ(3.0, p.rate6);
  cleanupPerformanceCounterData(&p);
  EXPECT_EQ(0u, p.enabled);
  EXPECT_EQ(nullptr, p.timer);
}

}  // namespace
