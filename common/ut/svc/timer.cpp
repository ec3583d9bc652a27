// Interval timers, the cancellable sleep, times of day and throughput counters.
#include "common/ut/svc/timer.h"

#include <cstring>
#include <ctime>

#include "common/mem/zormem.h"
#include "common/unx/pstimer.h"
#include "common/unx/sys/psthread.h"

// Measures time in whole seconds and builds the sleep and the throughput counters on that. A
// dsTimer runs no thread and gives no signal: it stores a start time and an interval, and the
// owner polls dsHasTimerPopped. zorSleep is such a polling loop around the caller's callback, and
// the performance counters use a timer just for its elapsed time. The time-of-day functions work
// separately, in microseconds.
struct dsTimer {
  double interval;  // seconds; 0: none
  time_t start;     // whole seconds since the epoch
  int running;
};

dsTimer* dsCreateTimer() {
  auto* t = static_cast<dsTimer*>(zorMalloc(sizeof(dsTimer), __FILE_NAME__, __LINE__));
  if (t == nullptr) return nullptr;
  t->interval = 0;
  t->start = psTimerSeconds();
  t->running = 0;
  return t;
}

void dsDestroyTimer(dsTimer* timer) {
  if (timer) zorFree(timer, __FILE_NAME__, __LINE__);
}

void dsStartTimer(dsTimer* timer, uint32_t seconds) {
  if (timer == nullptr) return;
  timer->start = psTimerSeconds();
  timer->interval = seconds;
  timer->running = 1;
}

// Keeps start and interval, so dsElapsedTime goes on counting after a stop.
void dsStopTimer(dsTimer* timer) {
  if (timer) timer->running = 0;
}

double dsElapsedTime(dsTimer* timer) {
  if (timer == nullptr) return 0;
  return difftime(psTimerSeconds(), timer->start);
}

// An interval of 0 never pops. A pop restarts the interval from the time of the poll: 10 seconds
// started at 100 and polled at 113 pops once and is next due at 123.
int dsHasTimerPopped(dsTimer* timer) {
  if (timer == nullptr || !timer->running || !(timer->interval > 0)) return 0;
  if (dsElapsedTime(timer) < timer->interval) return 0;
  timer->start = psTimerSeconds();
  return 1;
}

// Unlike dsHasTimerPopped this changes nothing, so it can be asked at any time; stopped and
// overdue timers both give 0.
double dsTimeRemaining(dsTimer* timer) {
  if (timer == nullptr || !timer->running) return 0;
  double left = timer->interval - dsElapsedTime(timer);
  return left > 0 ? left : 0;
}

// Drops the fraction and takes negative times as 0: 3725.9 gives 1 hour, 2 minutes, 5 seconds.
// Hours are not wrapped at 24, and each output may be null.
void dsFormatTime(double seconds, uint32_t* hours, uint32_t* minutes, uint32_t* secs) {
  uint64_t s = seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
  if (hours) *hours = static_cast<uint32_t>(s / 3600);
  if (minutes) *minutes = static_cast<uint32_t>((s % 3600) / 60);
  if (secs) *secs = static_cast<uint32_t>(s % 60);
}

namespace {

// Without a callback nothing does the waiting or can cancel it: the time is slept
// through in short steps, and a sleep of no time ends at once rather than never.
int sleepThrough(uint32_t seconds) {
  const time_t end = psTimerSeconds() + static_cast<time_t>(seconds);
  while (psTimerSeconds() < end) psThreadDelay(200);
  return 1;
}

}  // namespace

// Returns 1 after the full time, 0 when cancelled. The loop itself does not pause, so the callback
// has to do the waiting in SLEEP_PHASE_WAIT, the one phase whose result is read. With a callback
// and 0 seconds the timer never pops, and only a cancel ends the sleep.
int zorSleep(uint32_t seconds, zorSleepCallback callback, void* data) {
  if (callback == nullptr) return sleepThrough(seconds);
  dsTimer* timer = dsCreateTimer();
  // Comes before the timer starts, so time spent in this phase is not counted.
  callback(SLEEP_PHASE_START, timer, data);
  dsStartTimer(timer, seconds);
  while (!dsHasTimerPopped(timer)) {
    if (callback(SLEEP_PHASE_WAIT, timer, data) == SLEEP_CANCEL) {
      callback(SLEEP_PHASE_CANCELLED, timer, data);
      dsDestroyTimer(timer);
      return 0;
    }
    callback(SLEEP_PHASE_AFTER_WAIT, timer, data);
    callback(SLEEP_PHASE_TEST, timer, data);
  }
  // The pop has just restarted the timer, so in these last two phases it shows a fresh interval,
  // not the time slept.
  callback(SLEEP_PHASE_AFTER_WAIT, timer, data);
  callback(SLEEP_PHASE_DONE, timer, data);
  dsDestroyTimer(timer);
  return 1;
}

void GetTod(struct timeval* tv) {
  if (tv) gettimeofday(tv, nullptr);
}

// Gives a - b in microseconds and may change a: when its seconds are smaller, midnight is assumed
// to have passed and a day is added. Seconds 10 and 86390 give 86410 - 86390, or 20 seconds.
double SubTod(struct timeval* a, const struct timeval* b) {
  if (a->tv_sec < b->tv_sec) a->tv_sec += 86400;
  return static_cast<double>(a->tv_sec - b->tv_sec) * 1e6 +
         static_cast<double>(a->tv_usec - b->tv_usec);
}

void dsTimerCalcElapsedTime(nfDate* elapsed, struct timeval* now, const struct timeval* start) {
  GetTod(now);
  // SubTod may add a day to its first argument, so it works on a copy and the caller's now stays
  // the real time.
  struct timeval n = *now;
  double us = SubTod(&n, start);
  uint64_t s = us > 0 ? static_cast<uint64_t>(us / 1e6) : 0;
  uint32_t h, m, sec;
  dsFormatTime(static_cast<double>(s), &h, &m, &sec);
  if (elapsed) {
    elapsed->hour = static_cast<unsigned char>(h);
    elapsed->min = static_cast<unsigned char>(m);
    elapsed->sec = static_cast<unsigned char>(sec);
  }
}

int initPerformanceCounterData(PerformanceCounterData_t* data) {
  if (data == nullptr) return 0;
  data->counter1 = data->counter2 = data->counter4 = data->counter5 = 0;
  data->counter3 = data->counter6 = 0;
  data->rate1 = data->rate2 = data->rate3 = data->rate4 = data->rate5 = data->rate6 = 0;
  data->spare = 0;
  data->timer = nullptr;
  int enabled = psInitPerformanceCounterData(data);
  data->enabled = static_cast<uint32_t>(enabled);
  if (enabled) {
    data->timer = dsCreateTimer();
    // An interval of 0 never pops, which suits a timer read just for its elapsed time.
    dsStartTimer(data->timer, 0);
  }
  return enabled;
}

void reportPerformanceCounterData(PerformanceCounterData_t* data) {
  if (data == nullptr || !data->enabled) return;
  uint64_t t = static_cast<uint64_t>(dsElapsedTime(data->timer));
  // Avoids dividing by zero in the first second; the rates then keep their former values.
  if (t != 0) {
    data->rate1 = static_cast<double>(data->counter1 / t);
    data->rate2 = static_cast<double>(data->counter2 / t);
    data->rate3 = static_cast<double>(data->counter3 / t);
    data->rate4 = static_cast<double>(data->counter4 / t);
    data->rate5 = static_cast<double>(data->counter5 / t);
    data->rate6 = static_cast<double>(data->counter6 / t);
  }
  psReportPerformanceCounterData(data);
}

void cleanupPerformanceCounterData(PerformanceCounterData_t* data) {
  if (data == nullptr || !data->enabled) return;
  // Cleared first, so that a second cleanup or a late report does nothing.
  data->enabled = 0;
  dsDestroyTimer(data->timer);
  data->timer = nullptr;
  psCleanupPerformanceCounterData(data);
}
