// The session lock held for a scope.
#pragma once

#include "common/com/sess.h"

// Holds a session's lock for a scope: taken at construction (GETLOCK, or TRYLOCK) and
// freed at the end of the scope or by unlock(), only when it was taken.  A null session
// holds nothing.  Adopting takes over a lock taken elsewhere, with that taking's result.
class SessLockGuard {
 public:
  explicit SessLockGuard(Sess_o* sess, sessLockType_t take = GETLOCK)
      : sess_(sess), rc_(sess ? sess->sessLock(take) : -1) {}
  struct Adopt {};
  SessLockGuard(Sess_o* sess, int taken, Adopt) : sess_(sess), rc_(sess ? taken : -1) {}
  ~SessLockGuard() { unlock(); }
  SessLockGuard(const SessLockGuard&) = delete;
  SessLockGuard& operator=(const SessLockGuard&) = delete;
  bool held() const { return rc_ == 0; }
  // The taking's result: 0 while held.
  int result() const { return rc_; }
  void unlock() {
    if (rc_ == 0) sess_->sessLock(FREELOCK);
    rc_ = -1;
  }

 private:
  Sess_o* sess_;
  int rc_;
};
