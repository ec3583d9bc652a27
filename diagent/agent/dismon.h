// The idle monitor: closes GUI connections idle too long and ends the agent when no
// GUI connection has existed for longer than the time-out, or when it was told to go.
#pragma once

struct Thread_o;

enum : int {
  DI_IDLE_TIMEOUT = 1200,   // seconds
  DI_IDLE_INTERVAL = 5,     // seconds between two checks
  DI_SHUTDOWN_INTERVAL = 240,
};

// Starts the thread "Session Monitor": 0, or -1 after the error-log diagnostic.
int dismInit(Thread_o* threadManager);
// The monitor loop; it returns once dismStop was called.
int dismMonitor(void* threadManager);
// Tells the monitor to end (at once, also in the middle of its wait between checks) and
// waits until it has left its loop.
void dismStop();
// 1 when any connection thread's slot 4 holds a GUI session, else 0.
int dismAnyBrowserSession();

// The time-out and check interval in force: AGENTTIMEOUT (minutes) when set, checked at a
// fifth of the time-out.
void dismTimes(int* timeoutSeconds, int* intervalSeconds);
