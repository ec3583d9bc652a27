// The failure-point hook.
#include "kit/dbfile/src/dbfilefault.h"

#include <atomic>

namespace {
// Keeps one process-wide hook in an atomic pointer, so installing a hook and passing a failure
// point may overlap between threads.
std::atomic<NTXDBFaultHook> s_hook{nullptr};
}

extern "C" __attribute__((visibility("default"))) NTXDBFaultHook ntxdbfl_set_fault_hook(NTXDBFaultHook hook) {
  return s_hook.exchange(hook);
}

int dbfileFault(const char* point) {
  NTXDBFaultHook hook = s_hook.load(std::memory_order_acquire);
  return hook ? hook(point) : 0;
}
