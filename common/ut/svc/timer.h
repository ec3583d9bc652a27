// Interval timers in whole seconds, the cancellable sleep, microsecond times of day
// and the throughput counters.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"

// Opaque interval timer; every operation accepts null.
struct dsTimer;

// New timer: start = now, no interval, not running; null when out of memory.
dsTimer* dsCreateTimer();
void dsDestroyTimer(dsTimer* timer);
// start = now, interval = seconds, running.
void dsStartTimer(dsTimer* timer, uint32_t seconds);
void dsStopTimer(dsTimer* timer);
// Seconds since start (whole-second clock); 0 for null.
double dsElapsedTime(dsTimer* timer);
// 1 when running with an interval above 0 that has passed; the timer then restarts.
int dsHasTimerPopped(dsTimer* timer);
// Interval - elapsed, never below 0; 0 for a null or stopped timer.
double dsTimeRemaining(dsTimer* timer);
// Whole seconds split into hours, minutes and seconds.
void dsFormatTime(double seconds, uint32_t* hours, uint32_t* minutes, uint32_t* secs);

// Phases handed to the callback of zorSleep.
enum : unsigned char {
  SLEEP_PHASE_START = 0,
  SLEEP_PHASE_WAIT = 1,
  SLEEP_PHASE_AFTER_WAIT = 2,
  SLEEP_PHASE_CANCELLED = 3,
  SLEEP_PHASE_DONE = 4,
  SLEEP_PHASE_TEST = 5,
};
// Result of the wait phase that cancels the sleep: the user quits it.
enum : int { SLEEP_CANCEL = RC_USER_QUIT };
typedef int (*zorSleepCallback)(unsigned char phase, dsTimer* timer, void* data);
// Runs the callback's phases until the time ran out (1) or phase 1 answered 101 (0).
// 0 seconds never run out (nor does a sleep whose timer could not be created).  Without
// a callback the time is slept through (1), and 0 seconds end at once.
int zorSleep(uint32_t seconds, zorSleepCallback callback, void* data);

// Time of day in seconds and microseconds.
void GetTod(struct timeval* tv);
// a - b in microseconds; when a's seconds are less than b's, a gains 86,400 seconds first.
double SubTod(struct timeval* a, const struct timeval* b);
// now := time of day; the whole seconds since start go into the hour, minute and
// second bytes of *elapsed (the date bytes are untouched).
void dsTimerCalcElapsedTime(nfDate* elapsed, struct timeval* now, const struct timeval* start);

// Throughput counters and their per-second rates.
struct PerformanceCounterData_t {
  uint64_t counter1;
  uint64_t counter2;
  uint32_t counter3;
  uint64_t counter4;
  uint64_t counter5;
  uint32_t counter6;
  dsTimer* timer;
  double rate1;
  double rate2;
  double rate4;
  double rate5;
  double rate3;
  double rate6;
  uint32_t enabled;  // the platform hook's answer
  double spare;
};

// Zeroes counters and rates and asks the platform hook; creates the timer when
// enabled.  Returns the hook's answer.
int initPerformanceCounterData(PerformanceCounterData_t* data);
// When enabled and at least one second passed: rate = counter / seconds; then the hook.
void reportPerformanceCounterData(PerformanceCounterData_t* data);
// When enabled: clears the flag, destroys the timer, calls the hook.
void cleanupPerformanceCounterData(PerformanceCounterData_t* data);
