/*
 * Sets up, tears down and updates the ring's slots, each with its own buffer, length and lock.
 * Buffers come first, then the locks, and bufferSize_ is set last, so a non-zero size marks a
 * finished queue. No method here takes a lock; callers do that through the class's Acquire and
 * Release methods.
 */
#include "plugin/image/common/imgqueue.h"

#include <cstring>

#include "plugin/image/unx/psvolume.h"

DFcgQueue::~DFcgQueue() { CleanUpQueue(); }

int DFcgQueue::InitializeQueue(uint32_t size) {
  if (bufferSize_ != 0) return 0;
  if (size == 0) return -1;
  for (Slot& s : slots_) {
    s.buffer = static_cast<uint8_t*>(psAlignedMalloc(size));
    if (s.buffer == nullptr) {
      CleanUpQueue();
      return -1;
    }
    s.length = 0;
  }
  for (Slot& s : slots_) {
    int rc = s.lock.psMutexInit();
    if (rc != 0) {
      CleanUpQueue();
      return rc;
    }
  }
  int rc = numLock_.psMutexInit();
  if (rc != 0) {
    CleanUpQueue();
    return rc;
  }
  bufferSize_ = size;
  return 0;
}

void DFcgQueue::CleanUpQueue() {
  for (Slot& s : slots_) {
    psAlignedFree(s.buffer, bufferSize_);
    s.buffer = nullptr;
    s.length = 0;
    s.lock.psMutexDestroy();
  }
  numLock_.psMutexDestroy();
  bufferSize_ = 0;
  numAvailable_ = 0;
}

// The load and the store are separate steps, so two unlocked updates could lose one; callers hold
// the number lock.
int DFcgQueue::UpdNumAvailable(int action) {
  uint32_t n = __atomic_load_n(&numAvailable_, __ATOMIC_ACQUIRE);
  if (action == 0) n += 1;
  else if (n > 0) n -= 1;
  __atomic_store_n(&numAvailable_, n, __ATOMIC_RELEASE);
  return 0;
}

void DFcgQueue::UpdBuffer(const char* text, int i) {
  if (slots_[i].buffer == nullptr || text == nullptr) return;
  size_t n = std::strlen(text);
  // With 8-byte buffers, a text of 10 characters is cut to 7 plus the terminator.
  if (n + 1 > bufferSize_) n = bufferSize_ == 0 ? 0 : bufferSize_ - 1;
  std::memcpy(slots_[i].buffer, text, n);
  if (bufferSize_ > 0) slots_[i].buffer[n] = '\0';
  if (text[0] == '\0') slots_[i].length = 0;
}
