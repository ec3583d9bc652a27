// The countdown the client shows while it sleeps (the scheduler's waits).
#pragma once

#include <cstdint>

// Sleep-callback kinds 0 to 5 for the client's control block (controlBlock): nothing is
// shown or polled when standard output is redirected; 101 when the user pressed q,
// else 140.  timer is the sleeper's timer, read for the time left.
int clcSleepCallbackFunc(uint8_t kind, void* timer, void* controlBlock);
