#include "thrdtest_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/thrd/anchor.h"
#include "common/thrd/tsd.h"
#include "common/unx/psthread.h"
#include "common/ut/trace.h"

namespace thrdtest {

char blockMarker;
std::atomic<int> release3{0};
std::atomic<int> cleanUps3{0};

namespace {

Thread_o* gManager = nullptr;
thrdCleanUp_t gCleanUps[THRD_NUM_KEYS];

void cleanUp3(void* value) {
  if (value == &blockMarker) {
    while (release3.load() == 0) psThreadDelay(5);
  }
  cleanUps3++;
}

class ManagerEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, pkTSDinit());
    gCleanUps[3] = cleanUp3;
    gManager = new_ThreadMgrObject(gCleanUps);
    ASSERT_NE(nullptr, gManager);
    GAnchorP = new ZccAnchor;
    GAnchorP->store(ANCHOR_THREAD_MGR, gManager);
  }
  void TearDown() override {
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

bool waitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 4000; ++i) {
    if (cond()) return true;
    psThreadDelay(5);
  }
  return cond();
}

TraceFile::TraceFile(const char* classes) {
  char tmpl[] = "/tmp/zorthrdXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  file_ = dir_ + "/trace.out";
  new_TraceObject(ctCLBackup, 0, nullptr);
  trEnable(classes, 1);
  ok_ = trBegin(file_.c_str(), 0) == 0;
}

TraceFile::~TraceFile() {
  trClose(1);
  delete_TraceObject();
  if (!file_.empty()) unlink(file_.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

std::string TraceFile::text() const {
  std::ifstream f(file_);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace thrdtest
