// Platform parts of the timers and performance counters.
#include "common/unx/pstimer.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<time_t (*)()> gClock{nullptr};
}

time_t psTimerSeconds() {
  time_t (*clock)() = gClock.load(std::memory_order_acquire);
  return clock ? clock() : time(nullptr);
}

void psTimerSetClock(time_t (*clock)()) { gClock.store(clock, std::memory_order_release); }

void psTimerSleep(unsigned seconds) {
  if (gClock.load(std::memory_order_acquire))
    sched_yield();
  else
    sleep(seconds);
}

int psInitPerformanceCounterData(PerformanceCounterData_t*) { return 0; }
void psReportPerformanceCounterData(PerformanceCounterData_t*) {}
void psCleanupPerformanceCounterData(PerformanceCounterData_t*) {}
