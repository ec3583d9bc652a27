/*
 * Makes one thread manager for the whole test process before the first test, publishes it through
 * the global anchor, and takes both down after the last test. The manager is given a clean-up
 * array whose entry 3 is a probe that tests can hold open and count. The helper functions read the
 * manager's running count and the shared slot table, so that tests can wait until ended threads
 * have left both.
 */
#include "thrdtest_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/opt/optmgr.h"
#include "common/thrd/anchor.h"
#include "common/thrd/tsd.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/trace.h"

namespace thrdtest {

char blockMarker;
std::atomic<int> release3{0};
std::atomic<int> cleanUps3{0};

namespace {

Thread_o* gManager = nullptr;
thrdCleanUp_t gCleanUps[THRD_NUM_KEYS];

void cleanUp3(void* value) {
  // The address alone decides: another value under this key is counted without waiting, while the
  // marker keeps the ending thread polling here until release3 is non-zero.
  if (value == &blockMarker) {
    while (release3.load() == 0) psThreadDelay(5);
  }
  cleanUps3++;
}

class ManagerEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, pkTSDinit());
    // As the start-up: a thread's own option store is released when it ends.
    optmgrInstallThreadCleanUp();
    gCleanUps[3] = cleanUp3;
    gManager = new_ThreadMgrObject(gCleanUps);
    ASSERT_NE(nullptr, gManager);
    GAnchorP = new ZccAnchor;
    GAnchorP->store(ANCHOR_THREAD_MGR, gManager);
  }
  void TearDown() override {
    // The clean-ups run while the anchor and the manager still exist; both are deleted after them.
    pkTSDfinalCleanUps();
    delete GAnchorP;
    GAnchorP = nullptr;
    delete_ThreadMgrObject(gManager);
    gManager = nullptr;
  }
};

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new ManagerEnv);

}  // namespace

Thread_o* mgr() { return gManager; }

uint32_t running() {
  pkAcquireMutex(gManager->priv->mutex);
  uint32_t n = gManager->priv->running;
  pkReleaseMutex(gManager->priv->mutex);
  return n;
}

int usedSlots() {
  int n = 0;
  for (auto& id : TSDthreadID)
    if (id.load() != NULLTHREADID) ++n;
  return n;
}

}  // namespace thrdtest
