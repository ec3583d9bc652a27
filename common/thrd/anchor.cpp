// The process anchor: where code finds the process's main objects.
#include "common/thrd/anchor.h"

ZccAnchor* GAnchorP = nullptr;

namespace {
bool ptrIndex(int i) { return i >= 0 && i < ANCHOR_PTR_SLOTS; }
bool pidIndex(int i) { return i >= 0 && i < ANCHOR_PID_SLOTS; }
bool intIndex(int i) { return i >= 0 && i < ANCHOR_INT_SLOTS; }
}  // namespace

// Unset pids and ints are -1, the value the getters also return for a bad index, so callers can't
// tell the two apart.
ZccAnchor::ZccAnchor() : reserved(0) {
  for (ZccAnchorSlot& s : slots) s = ZccAnchorSlot{nullptr, 0, nullptr};
  for (int32_t& p : pids) p = -1;
  for (int32_t& v : ints) v = -1;
}

ZccAnchor::~ZccAnchor() {
  for (ZccAnchorSlot& s : slots) {
    // Only an owned value of exactly 1 releases the object; clean-ups run in slot order, from 0
    // upwards.
    if (s.value != nullptr && s.owned == 1 && s.cleanUp != nullptr) s.cleanUp(s.value);
  }
}

// Negative indexes are refused too, and the null then looks the same as an empty slot.
void* ZccAnchor::get(int index) { return ptrIndex(index) ? slots[index].value : nullptr; }

int ZccAnchor::getInt(int index) { return intIndex(index) ? ints[index] : -1; }

// The child-end handler reads the pids on whatever thread the signal lands.
pid_t ZccAnchor::getPid(int index) { return pidIndex(index) ? __atomic_load_n(&pids[index], __ATOMIC_SEQ_CST) : -1; }

int ZccAnchor::store(int index, void* value) { return store(index, value, 0, nullptr); }

int ZccAnchor::store(int index, void* value, int owned, anchorCleanUp_t cleanUp) {
  if (!ptrIndex(index)) return -1;
  // Replaces the slot without running the clean-up of the value it held, so a caller that
  // overwrites an owned value must release it.
  slots[index] = ZccAnchorSlot{value, owned, cleanUp};
  return 0;
}

int ZccAnchor::storeInt(int index, int value) {
  if (!intIndex(index)) return -1;
  ints[index] = value;
  return 0;
}

int ZccAnchor::storePid(int index, pid_t pid) {
  if (!pidIndex(index)) return -1;
  // Pairs with the atomic load in getPid, so a signal handler never sees a half-written pid.
  __atomic_store_n(&pids[index], pid, __ATOMIC_SEQ_CST);
  return 0;
}
