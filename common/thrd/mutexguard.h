// A scope that holds a mutex descriptor.
#pragma once

#include "common/thrd/mutex.h"

// Holds a descriptor (pkAcquireMutex) for one scope.  held() is false for a null
// descriptor or a failed acquisition, and then nothing is released.  lock() and unlock()
// let a condition wait (std::condition_variable_any) give the hold up while it waits.
class MutexDescGuard {
 public:
  explicit MutexDescGuard(MutexDesc* m) : m_(m), rc_(pkAcquireMutex(m)) {}
  ~MutexDescGuard() { unlock(); }
  MutexDescGuard(const MutexDescGuard&) = delete;
  MutexDescGuard& operator=(const MutexDescGuard&) = delete;
  bool held() const { return rc_ == 0; }
  // pkAcquireMutex's result: 0 while held.
  int result() const { return rc_; }
  void lock() {
    if (rc_ != 0) rc_ = pkAcquireMutex(m_);
  }
  void unlock() {
    if (rc_ == 0) pkReleaseMutex(m_);
    rc_ = -1;
  }

 private:
  MutexDesc* m_;
  int rc_;
};
