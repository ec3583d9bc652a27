// The ring of twenty buffers between the producer that reads a volume and the consumer
// that sends each filled buffer through the API.
#pragma once

#include <cstdint>

#include "plugin/image/common/imgthrd.h"

enum : int { IMG_QUEUE_SLOTS = 20 };

class DFcgQueue {
 public:
  DFcgQueue() = default;
  ~DFcgQueue();
  DFcgQueue(const DFcgQueue&) = delete;
  DFcgQueue& operator=(const DFcgQueue&) = delete;

  bool isQueueEmpty() const { return __atomic_load_n(&numAvailable_, __ATOMIC_ACQUIRE) == 0; }
  // 0; -1 when a buffer cannot be had; a lock's error number.
  int InitializeQueue(uint32_t size);
  void CleanUpQueue();
  int AcquireBufMutex(int i) { return slots_[i].lock.psMutexLock(); }
  int ReleaseBufMutex(int i) { return slots_[i].lock.psMutexUnlock(); }
  int AcquireNumMutex() { return numLock_.psMutexLock(); }
  int ReleaseNumMutex() { return numLock_.psMutexUnlock(); }
  // Action 0 adds one, any other takes one (never below 0).
  int UpdNumAvailable(int action);
  uint32_t GetNumAvailable() const { return __atomic_load_n(&numAvailable_, __ATOMIC_ACQUIRE); }
  void UpdBuffer(const char* text, int i);
  void UpdBufLen(uint32_t length, int i) { slots_[i].length = length; }
  uint32_t GetBufLen(int i) const { return slots_[i].length; }
  uint32_t GetBufSize() const { return bufferSize_; }
  uint8_t* GetBufPtr(int i) { return slots_[i].buffer; }

 private:
  struct Slot {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    MutexObj lock;
  };
  Slot slots_[IMG_QUEUE_SLOTS];
  uint32_t numAvailable_ = 0;
  MutexObj numLock_;
  uint32_t bufferSize_ = 0;
};

// The next slot after i: 19 wraps to 0.
inline int imgNextSlot(int i) { return i == IMG_QUEUE_SLOTS - 1 ? 0 : i + 1; }
