// Bounded polling for the tests that wait on other threads.
#pragma once

#include <functional>

#include "common/unx/sys/psthread.h"

// Polls cond every 5 ms; false when it did not hold within 20 seconds.
inline bool testWaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 4000; ++i) {
    if (cond()) return true;
    psThreadDelay(5);
  }
  return cond();
}
