// A scope that holds a mutex descriptor.
#pragma once

#include "common/thrd/mutex.h"

// Holds a descriptor (pkAcquireMutex) for one scope.  held() is false for a null
// descriptor or a failed acquisition, and then nothing is released.
class MutexDescGuard {
 public:
  explicit MutexDescGuard(MutexDesc* m) : m_(m), rc_(pkAcquireMutex(m)) {}
  ~MutexDescGuard() {
    if (rc_ == 0) pkReleaseMutex(m_);
  }
  MutexDescGuard(const MutexDescGuard&) = delete;
  MutexDescGuard& operator=(const MutexDescGuard&) = delete;
  bool held() const { return rc_ == 0; }

 private:
  MutexDesc* m_;
  int rc_;
};
