// A thread manager on the process anchor for one test: made at the start, and taken
// down once every thread it started has ended.  The names of its running threads.
#pragma once

#include <gtest/gtest.h>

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

class ScopedThreadMgr {
 public:
  ScopedThreadMgr() {
    EXPECT_EQ(0, pkTSDinit());
    optmgrInstallThreadCleanUp();
    mgr_ = new_ThreadMgrObject(cleanUps_);
    EXPECT_NE(nullptr, mgr_);
    saved_ = GAnchorP;
    GAnchorP = &anchor_;
    anchor_.store(ANCHOR_THREAD_MGR, mgr_);
  }
  ~ScopedThreadMgr() {
    // The manager's own thread stays counted; everything it started has to end first.
    EXPECT_TRUE(testWaitFor([this] { return names().empty(); })) << "every thread of the manager ended";
    GAnchorP = saved_;
    delete_ThreadMgrObject(mgr_);
  }
  ScopedThreadMgr(const ScopedThreadMgr&) = delete;
  ScopedThreadMgr& operator=(const ScopedThreadMgr&) = delete;

  Thread_o* mgr() const { return mgr_; }
  // The names of the threads the manager runs now (its creator's own left out).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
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
  thrdCleanUp_t cleanUps_[THRD_NUM_KEYS] = {};
  ZccAnchor anchor_;
  ZccAnchor* saved_ = nullptr;
};

}  // namespace vstest
