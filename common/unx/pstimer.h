// Platform parts of the timers and performance counters.
#pragma once

#include <ctime>

struct PerformanceCounterData_t;

// Whole seconds since the epoch as the interval timers see them.
time_t psTimerSeconds();
// Test hook: replaces the clock of psTimerSeconds (null restores the system clock).
void psTimerSetClock(time_t (*clock)());
// Waits whole seconds of that clock: real seconds, or none under a test clock, which
// moves by itself.
void psTimerSleep(unsigned seconds);

// Performance-counter hooks.  This platform measures nothing: init answers 0 (not
// enabled) and the other two do nothing.
int psInitPerformanceCounterData(PerformanceCounterData_t* data);
void psReportPerformanceCounterData(PerformanceCounterData_t* data);
void psCleanupPerformanceCounterData(PerformanceCounterData_t* data);
