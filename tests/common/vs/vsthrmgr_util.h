// The process's thread manager on the process anchor for one test; at its end every
// thread it started for the test has ended.  The names of its running threads.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/opt/optmgr.h"
#include "common/thrd/anchor.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "tests/common/test_wait.h"

namespace vstest {

// One manager per process (as a program has), made on first use and kept to the end.
// The signal mask and handlers the manager sets up for a program are put back, so that
// the tests that run after it in the same process (and the programs they start) keep
// the test program's own.
inline Thread_o* ProcessThreadMgr() {
  static thrdCleanUp_t cleanUps[THRD_NUM_KEYS] = {};
  static Thread_o* mgr = [] {
    if (pkTSDinit() != 0) return static_cast<Thread_o*>(nullptr);
    optmgrInstallThreadCleanUp();
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    std::vector<struct sigaction> old(NSIG);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, nullptr, &old[sig]);
    Thread_o* m = new_ThreadMgrObject(cleanUps);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &old[sig], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return m;
  }();
  return mgr;
}

class ScopedThreadMgr {
 public:
  ScopedThreadMgr() : mgr_(ProcessThreadMgr()) {
    EXPECT_NE(nullptr, mgr_);
    saved_ = GAnchorP;
    GAnchorP = &anchor_;
    anchor_.store(ANCHOR_THREAD_MGR, mgr_);
  }
  ~ScopedThreadMgr() {
    // Everything the manager started for the test has to end first.
    if (mgr_) {
      EXPECT_TRUE(testWaitFor([this] { return names().empty(); })) << "every thread of the manager ended";
    }
    GAnchorP = saved_;
  }
  ScopedThreadMgr(const ScopedThreadMgr&) = delete;
  ScopedThreadMgr& operator=(const ScopedThreadMgr&) = delete;

  Thread_o* mgr() const { return mgr_; }
  // The names of the threads the manager runs now (its creator's own left out).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (!mgr_) return out;
    ThrdmgrPriv* p = mgr_->priv;
    MutexDescGuard hold(p->mutex);
    MutexDescGuard table(p->table.mutex);
    for (uint32_t i = 0; i < p->table.count; ++i) {
      void* e = p->table.entries[i];
      if (!e || e == MGR_ENTRY_RESERVED || e == p->ownerDesc) continue;
      const Threaddesc* d = static_cast<const Threaddesc*>(e);
      if (!d->ended) out.emplace_back(d->name);
    }
    return out;
  }
  size_t count(const std::string& name) const {
    const std::vector<std::string> n = names();
    return static_cast<size_t>(std::count(n.begin(), n.end(), name));
  }

 private:
  Thread_o* mgr_ = nullptr;
  ZccAnchor anchor_;
  ZccAnchor* saved_ = nullptr;
};

}  // namespace vstest
