#include "scanner/base/Library.h"

#include <sched.h>
#include <stdio.h>

#include <atomic>

#include "scanner/base/Assert.h"
#include "scanner/base/ErrorManager.h"
#include "scanner/base/Thread.h"

namespace {
// 0 not started, 1 starting, 2 started.  The starting thread may come back here (a
// failure it records); other threads wait until the start is complete.
std::atomic<int> state{0};
thread_local bool starting = false;
}  // namespace

void InitLibrary() {
  if (state.load(std::memory_order_acquire) == 2 || starting) return;
  int expected = 0;
  if (!state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    while (state.load(std::memory_order_acquire) != 2) sched_yield();
    return;
  }
  starting = true;
  unsigned key = 0;
  long err = Thread::createNewKey(&key);
  if (err == BASE_OK) {
    Thread::s_TNameKey = key;
    err = ErrorManager::initialize();
  }
  starting = false;
  CK_ASSERT(err == BASE_OK, "err == BASE_OK");
  state.store(2, std::memory_order_release);
}

bool InitLibraryDone() { return state.load(std::memory_order_acquire) == 2; }

void TraceEntry(const char* name) { printf("T_ENTRY(%s)\n", name); }
void TraceEntry(const char* name, int a, int b) { printf("T_ENTRY(%s, %d - %d)\n", name, a, b); }
void TraceExit(const char* name) { printf("T_EXIT(%s)\n", name); }
