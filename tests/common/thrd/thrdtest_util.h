// Shared fixtures of the thread tests: the process's thread manager (made once, on the
// main thread, before any other thread) and the thread-specific data probes.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "common/thrd/thrmgr.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"

namespace thrdtest {

// The manager of this test process.
Thread_o* mgr();
// Running count, read under the manager's mutex.
uint32_t running();
// Slots of the thread-specific data table that belong to a thread.
int usedSlots();
// Value that makes the clean-up of key index 3 block until release3 is set.
extern char blockMarker;
extern std::atomic<int> release3;
extern std::atomic<int> cleanUps3;

// Trace output into a file of a temporary folder.
using TraceFile = TestTraceFile;

}  // namespace thrdtest
