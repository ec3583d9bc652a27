// The parts the layers above install into the platform's thread events.
#include "common/unx/sys/psthrhook.h"

#include <atomic>

namespace {

// Holds the callbacks that other layers install and runs them at thread events, skipping a place
// that is empty. The pointers are null before any static initializer runs, so the order of
// installation between objects does not matter. Each is stored with release and loaded with
// acquire, so what the installer wrote beforehand is visible to the thread that makes the call.
std::atomic<void (*)()> gExitCleanUp{nullptr};
std::atomic<void (*)(uint32_t, uint32_t)> gForkRenames[PS_FORK_RENAMES];
std::atomic<int> gForkRenameCount{0};
std::atomic<const char* (*)()> gThreadName{nullptr};
std::atomic<const psThreadTiming*> gTiming{nullptr};

}  // namespace

void psSetThreadExitCleanUp(void (*cleanUp)()) { gExitCleanUp.store(cleanUp, std::memory_order_release); }

int psAddForkRename(void (*rename)(uint32_t oldId, uint32_t newId)) {
  if (rename == nullptr) return -1;
  // The increment claims a place of its own for each concurrent caller. With 4 places taken it
  // yields 4, and the count is put back.
  const int at = gForkRenameCount.fetch_add(1, std::memory_order_acq_rel);
  if (at >= PS_FORK_RENAMES) {
    gForkRenameCount.fetch_sub(1, std::memory_order_acq_rel);
    return -1;
  }
  gForkRenames[at].store(rename, std::memory_order_release);
  return 0;
}

void psSetSignalSafeThreadName(const char* (*name)()) { gThreadName.store(name, std::memory_order_release); }

void psSetThreadTiming(const psThreadTiming* timing) { gTiming.store(timing, std::memory_order_release); }

void psRunThreadExitCleanUp() {
  if (void (*cleanUp)() = gExitCleanUp.load(std::memory_order_acquire)) cleanUp();
}

void psRunForkRenames(uint32_t oldId, uint32_t newId) {
  const int n = gForkRenameCount.load(std::memory_order_acquire);
  // The count can briefly exceed the array while a refused caller undoes its increment, and a
  // claimed place can still be null.
  for (int i = 0; i < n && i < PS_FORK_RENAMES; ++i)
    if (void (*rename)(uint32_t, uint32_t) = gForkRenames[i].load(std::memory_order_acquire))
      rename(oldId, newId);
}

const char* psSignalSafeThreadName() {
  const char* (*name)() = gThreadName.load(std::memory_order_acquire);
  return name != nullptr ? name() : nullptr;
}

const psThreadTiming* psTimingOn() {
  const psThreadTiming* t = gTiming.load(std::memory_order_acquire);
  return t != nullptr && t->isOn() ? t : nullptr;
}
