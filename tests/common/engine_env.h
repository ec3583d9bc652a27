// The test environment of programs that run an engine's threads against the stand-in:
// the process's thread manager on the anchor, made once before any test and released
// after the last, and the session layer installed.
#pragma once

#include <gtest/gtest.h>

#include "common/com/sessfuncs.h"
#include "common/opt/optmgr.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "tests/common/standin_node.h"

namespace enginetest {

class ThreadMgrEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, pkTSDinit());
    optmgrInstallThreadCleanUp();
    mgr_ = new_ThreadMgrObject(cleanUps_);
    ASSERT_NE(nullptr, mgr_);
    GAnchorP = new ZccAnchor;
    GAnchorP->store(ANCHOR_THREAD_MGR, mgr_);
    standintest::InstallSessionLayer();
  }
  void TearDown() override {
    sessGlobalDestroy();
    pkTSDfinalCleanUps();
    delete GAnchorP;
    GAnchorP = nullptr;
    delete_ThreadMgrObject(mgr_);
    mgr_ = nullptr;
  }
  Thread_o* mgr() const { return mgr_; }

 private:
  Thread_o* mgr_ = nullptr;
  thrdCleanUp_t cleanUps_[THRD_NUM_KEYS] = {};
};

// Registers the environment once per program: its thread manager.
inline ThreadMgrEnv* TheThreadMgrEnv() {
  static ThreadMgrEnv* env = static_cast<ThreadMgrEnv*>(::testing::AddGlobalTestEnvironment(new ThreadMgrEnv));
  return env;
}

}  // namespace enginetest
