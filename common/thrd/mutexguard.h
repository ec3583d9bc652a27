// A scope that holds a mutex descriptor.
#pragma once

#include "common/thrd/mutex.h"

// Holds a descriptor for one scope: pkAcquireMutex, or pkAcquireMutexNested for a
// Kind::nested hold (released with the matching call).  held() is false for a null
// descriptor or a failed acquisition, and then nothing is released.  lock() and unlock()
// let a condition wait (std::condition_variable_any) give the hold up while it waits.
class MutexDescGuard {
 public:
  enum class Kind { plain, nested };
  explicit MutexDescGuard(MutexDesc* m, Kind kind = Kind::plain)
      : m_(m), nested_(kind == Kind::nested), rc_(acquire()) {}
  ~MutexDescGuard() { unlock(); }
  MutexDescGuard(const MutexDescGuard&) = delete;
  MutexDescGuard& operator=(const MutexDescGuard&) = delete;
  bool held() const { return rc_ == 0; }
  // The acquisition's result: 0 while held.
  int result() const { return rc_; }
  void lock() {
    if (rc_ != 0) rc_ = acquire();
  }
  void unlock() {
    if (rc_ == 0) nested_ ? pkReleaseMutexNested(m_) : pkReleaseMutex(m_);
    rc_ = -1;
  }

 private:
  int acquire() { return nested_ ? pkAcquireMutexNested(m_) : pkAcquireMutex(m_); }

  MutexDesc* m_;
  bool nested_;
  int rc_;
};
