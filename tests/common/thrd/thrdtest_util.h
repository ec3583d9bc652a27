// Shared fixtures of the thread tests: the process's thread manager (made once, on the
// main thread, before any other thread) and bounded waits.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "common/thrd/thrmgr.h"

namespace thrdtest {

// The manager of this test process.
Thread_o* mgr();
// Running count, read under the manager's mutex.
uint32_t running();
// Slots of the thread-specific data table that belong to a thread.
int usedSlots();
// Polls cond every few milliseconds; false when it did not hold within 20 seconds.
bool waitFor(const std::function<bool()>& cond);
// Value that makes the clean-up of key index 3 block until release3 is set.
extern char blockMarker;
extern std::atomic<int> release3;
extern std::atomic<int> cleanUps3;

// Trace output into a file of a temporary folder.
class TraceFile {
 public:
  explicit TraceFile(const char* classes);
  ~TraceFile();
  bool ok() const { return ok_; }
  std::string text() const;

 private:
  std::string dir_, file_;
  bool ok_ = false;
};

}  // namespace thrdtest
