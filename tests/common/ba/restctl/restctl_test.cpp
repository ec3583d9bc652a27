// The restore controller: its return code and flags, the number of restore sessions
// the server allows, and whole runs of the monitor and the consumers against the
// stand-in with the restore roads replaced by doubles; requests restored by copying back
// from snapshot volumes on the host run the real copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restroad.h"
#include "common/ba/restore/restwrite.h"
#include "common/com/ctl/keyring.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/ut/fifo.h"
#include "tests/common/engine_env.h"
#include "tests/common/recording_output.h"
#include "tests/common/standin_node.h"
#include "tests/common/snapshot_scan.h"
#include "tests/common/test_files.h"

namespace {

enginetest::ThreadMgrEnv* const env = enginetest::TheThreadMgrEnv();

// The roads' doubles: set-up and list building succeed (the list finds objects), the
// restore loop counts its calls and answers doItRc.
std::atomic<int> gSetups{0}, gLists{0}, gDoIts{0};
std::atomic<int> gDoItRc{0};
int fakeSetup(RestorePrivObject_t*, RestoreSpec_t*) {
  ++gSetups;
  return 0;
}
int fakePre(RestorePrivObject_t*, RestoreSpec_t* s) {
  ++gLists;
  s->objectsFound = 1;
  return 0;
}
int fakeDoIt(RestorePrivObject_t* o, RestoreSpec_t*) {
  ++gDoIts;
  rmSetRestartMsg(o, 2);
  return gDoItRc.load();
}
int fakeNqr(RestorePrivObject_t*, RestoreSpec_t*) { return 131; }
int fakeNqrEnd(RestorePrivObject_t*, RestoreSpec_t*, int, int) { return 131; }
const rpRoadFuncs_t kFakeRoads = {fakeSetup, fakePre, fakeDoIt, fakeNqr, fakeNqrEnd, nullptr};

class RestoreRun {
 public:
  explicit RestoreRun(const std::string& config = "", int resourceUtil = 2) : node_("restctl") {
    standintest::LoadCatalogueOnce();
    node_.opts.resourceUtilization = resourceUtil;
    if (!node_.Start(config, STANDIN_BIN)) return;
    main_ = node_.SignOn();
    ok_ = main_ != nullptr;
  }
  ~RestoreRun() {
    ctl.reset();
    if (main_) main_->sessClose();
    main_.reset();
  }
  bool ok() const { return ok_; }
  int Init(bool threads = true) {
    ctl = std::make_unique<ZccRestoreController>();
    int rc = ctl->init(main_.get(), main_.get(), env->mgr(), threads ? 1 : 0, &finished, 0, 0, nullptr);
    ctl->setOutputObject(&out, 0, 0, 0);
    return rc;
  }
  // A restore of /fs/d/* in its own pool, kept until the run's end.
  RestoreSpec_t* Req() {
    RestoreSpec_t* s = new_RestoreSpec(-1);
    fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/*");
    initDefaultSpec(s, main_.get(), f, nullptr, func_Restore, 1);
    fmDeleteFileSpec(f);
    specs_.emplace_back(s);
    return s;
  }
  int Wait() {
    ctl->boolRequest(rC_SetAllQueued);
    return ctl->waitTillComplete();
  }
  // The most sessions NODE1 had at once (ends the main session and the server).
  int SessionPeak() {
    if (main_) main_->sessClose();
    main_.reset();
    node_.StopAfterSignOffs(1);
    const std::string log = node_.Log();
    int peak = 0;
    const std::string key = "node NODE1: session peak ";
    for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1))
      peak = std::max(peak, atoi(log.c_str() + p + key.size()));
    return peak;
  }
  int32_t finished = 0;
  std::unique_ptr<ZccRestoreController> ctl;
  batest::RecordingOutput out;

 private:
  struct SpecDel {
    void operator()(RestoreSpec_t* s) const { delete_RestoreSpec(s); }
  };
  standintest::StandinNode node_;
  std::unique_ptr<SessionObject> main_;
  std::vector<std::unique_ptr<RestoreSpec_t, SpecDel>> specs_;
  bool ok_ = false;
};

class RestoreController : public ::testing::Test {
 protected:
  void SetUp() override {
    gSetups = gLists = gDoIts = 0;
    gDoItRc = 0;
    rpInstallRoadFuncs(&kFakeRoads);
  }
  void TearDown() override { rpInstallRoadFuncs(nullptr); }
};

TEST_F(RestoreController, RestoreSessionsFollowTheServersLimit) {
  const struct {
    const char* name;
    std::string config;
    int resourceUtil, want;
  } rows[] = {
      {"no restore-session capability", "remove_funcbits 23\nmax_num_mp 8\n", 10, 1},
      {"server limit below the option", "add_funcbits 23\nmax_num_mp 2\n", 4, 2},
      {"option below the server limit", "add_funcbits 23\nmax_num_mp 8\n", 3, 3},
      {"a limit of 0", "add_funcbits 23\nmax_num_mp 0\n", 4, 1},
  };
  for (const auto& r : rows) {
    RestoreRun run(r.config, r.resourceUtil);
    ASSERT_TRUE(run.ok()) << r.name;
    ASSERT_EQ(run.Init(false), 0) << r.name;
    EXPECT_EQ(run.ctl->getMaxSessions(), r.want) << r.name;
  }
}

TEST_F(RestoreController, ReInitStartsAgainWithTheFirstFinishedFlag) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(false), 0);
  ZccRestoreController& c = *run.ctl;
  ASSERT_NE(c.getRestoreObj(), nullptr);
  int32_t other = 0;
  // Without a main session there is no option store: released, and not set up again.
  EXPECT_EQ(c.reInit(nullptr, nullptr, nullptr, 0, &other, 0, 0, nullptr), 102);
  EXPECT_EQ(c.getRestoreObj(), nullptr);
  c.monitorEnded();
  EXPECT_EQ(run.finished, 1);
  EXPECT_EQ(other, 0);
}

TEST(RestoreVolumeList, AddsEachVolumeOnceIgnoringCase) {
  ZccRestoreController c;
  snapVolEntry_t a{}, b{}, d{};
  snprintf(a.volumeName, sizeof a.volumeName, "/Data");
  snprintf(b.volumeName, sizeof b.volumeName, "/dATA");
  snprintf(d.volumeName, sizeof d.volumeName, "/home");
  EXPECT_EQ(c.addVolumeListEntry(nullptr), 109);
  EXPECT_EQ(c.addVolumeListEntry(&a), 0);
  EXPECT_EQ(c.addVolumeListEntry(&b), 0);
  EXPECT_EQ(c.volumeCount(), 1u);
  EXPECT_EQ(c.addVolumeListEntry(&d), 0);
  EXPECT_EQ(c.volumeCount(), 2u);
}

namespace {
thrdCleanUp_t gCleanUp = nullptr;
void* gCleanUpArg = nullptr;
std::atomic<bool>* gRegistered = nullptr;
void recordCleanUp(Thread_o*, thrdCleanUp_t fn, void* arg) {
  gCleanUp = fn;
  gCleanUpArg = arg;
}
}  // namespace

// The monitor's end (the finished flag) comes from the clean-up it leaves with the thread
// manager, run when its thread ends, not from the return of its thread function.
TEST_F(RestoreController, TheMonitorEndsThroughTheThreadManagersCleanUp) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(false), 0);
  ZccRestoreController& c = *run.ctl;
  Thread_o mgr{};
  mgr.thrdRegisterCleanUp = recordCleanUp;
  gCleanUp = nullptr;
  fifoObject* conQueue = newfifoObject();
  ASSERT_NE(conQueue, nullptr);
  auto* a = static_cast<restThreadArgs_t*>(calloc(1, sizeof(restThreadArgs_t)));
  ASSERT_NE(a, nullptr);
  a->controller = &c;
  a->threads = &mgr;
  a->conQueue = conQueue;
  a->monQueue = c.getMonQueue();
  a->finishedP = &run.finished;
  a->maxSessions = 1;
  c.abortProcessing();  // no first consumer to wait for
  EXPECT_EQ(callStartRestoreMonitor(a), 0);
  EXPECT_EQ(run.finished, 0) << "the monitor is still there";
  ASSERT_EQ(gCleanUp, &callRestoreMonitorCleanup);
  gCleanUp(gCleanUpArg);
  EXPECT_EQ(run.finished, 1);
  deletefifoObject(conQueue);
}

// Before the first consumer runs the monitor looks once a second: a consumer that starts
// just after a look is seen at the next one, not at once; an abort the same way.
TEST_F(RestoreController, TheMonitorSeesTheFirstConsumerOrAnAbortAtItsNextLook) {
  for (const bool byAbort : {false, true}) {
    RestoreRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(false), 0);
    ZccRestoreController& c = *run.ctl;
    std::atomic<bool> registered{false};
    gRegistered = &registered;
    Thread_o mgr{};
    mgr.thrdRegisterCleanUp = [](Thread_o* t, thrdCleanUp_t fn, void* arg) {
      recordCleanUp(t, fn, arg);
      gRegistered->store(true);
    };
    gCleanUp = nullptr;
    fifoObject* conQueue = newfifoObject();
    ASSERT_NE(conQueue, nullptr);
    auto* a = static_cast<restThreadArgs_t*>(calloc(1, sizeof(restThreadArgs_t)));
    ASSERT_NE(a, nullptr);
    a->controller = &c;
    a->threads = &mgr;
    a->conQueue = conQueue;
    a->monQueue = c.getMonQueue();
    a->finishedP = &run.finished;
    a->maxSessions = 1;
    std::thread monitor([a] { callStartRestoreMonitor(a); });
    // The clean-up is registered just before the first look.
    while (!registered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto looked = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto set = std::chrono::steady_clock::now();
    c.boolRequest(byAbort ? rC_SetAbort : rC_SetConsumerStarted);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int early = c.boolRequest(rC_MonitorStarted);
    // Only a check made well before the next look tells (a loaded machine may be late).
    if (std::chrono::steady_clock::now() - looked < std::chrono::milliseconds(900)) {
      EXPECT_EQ(early, 0) << byAbort << ": seen before the next look";
    }
    while (!c.boolRequest(rC_MonitorStarted) && std::chrono::steady_clock::now() - set < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.boolRequest(rC_MonitorStarted), 1) << byAbort;
    // Nothing to do and no consumer: the monitor ends on its own.
    monitor.join();
    ASSERT_EQ(gCleanUp, &callRestoreMonitorCleanup);
    gCleanUp(gCleanUpArg);
    EXPECT_EQ(run.finished, 1);
    deletefifoObject(conQueue);
  }
}

// A consumer is deleted (and stops counting) through the clean-up it leaves with the
// thread manager, not when its thread function returns.
TEST_F(RestoreController, TheConsumerIsDeletedThroughTheThreadManagersCleanUp) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(false), 0);
  ZccRestoreController& c = *run.ctl;
  Thread_o mgr{};
  mgr.thrdRegisterCleanUp = recordCleanUp;
  gCleanUp = nullptr;
  fifoObject* conQueue = newfifoObject();
  ASSERT_NE(conQueue, nullptr);
  conQueue->fifoQinsert(REST_DEATH_TOKEN);
  auto* a = static_cast<restThreadArgs_t*>(calloc(1, sizeof(restThreadArgs_t)));
  ASSERT_NE(a, nullptr);
  a->controller = &c;
  a->threads = &mgr;
  a->conQueue = conQueue;
  a->monQueue = c.getMonQueue();
  a->finishedP = &run.finished;
  a->maxSessions = 1;
  EXPECT_EQ(callStartRestoreConsumer(a), 0);
  auto consumers = [&] {
    NumLockGuard g(&c);
    return c.changeReturnNum(rC_NumConsumers, 0);
  };
  EXPECT_EQ(consumers(), 1) << "the consumer is still there";
  ASSERT_EQ(gCleanUp, &callRestoreConsumerCleanup);
  gCleanUp(gCleanUpArg);
  EXPECT_EQ(consumers(), 0);
  deletefifoObject(conQueue);
}

TEST_F(RestoreController, ReturnCodeAndFlags) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(false), 0);
  ZccRestoreController& c = *run.ctl;
  c.setRetCode(0);
  EXPECT_EQ(c.getRetCode(), 0) << "0 is never stored";
  c.setRetCode(12);
  c.setRetCode(4);
  EXPECT_EQ(c.getRetCode(), 12) << "the first failure wins";
  c.forceRetCode(0);
  EXPECT_EQ(c.getRetCode(), 0);
  EXPECT_EQ(c.boolRequest(rC_NumConsumers), 0) << "reads the all-queued flag";
  EXPECT_EQ(c.boolRequest(rC_SetAllQueued), 1);
  EXPECT_EQ(c.boolRequest(rC_NumConsumers), 1);
  EXPECT_EQ(c.boolRequest(99), 1);
  c.getNumLock();
  EXPECT_EQ(c.changeReturnNum(rC_NumWaiting, 2), 2);
#ifdef NDEBUG
  EXPECT_EQ(c.changeReturnNum(rC_Abort, 1), -1);
#else
  // Forked where it stands: a child that ran the test again would start a stand-in server
  // of its own, which keeps the death test's pipe open after the child ends.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(c.changeReturnNum(rC_Abort, 1), "bFalse");
#endif
  EXPECT_EQ(c.changeReturnNum(rC_NumWaiting, -2), 0);
  c.freeNumLock();
  EXPECT_EQ(c.newCPRequest(rC_SetAbort), 0);
  c.abortProcessing();
  c.abortProcessing();
  EXPECT_EQ(c.boolRequest(rC_Abort), 1);
  c.resetAbortProcessing();
  EXPECT_EQ(c.boolRequest(rC_Abort), 0);
  EXPECT_EQ(c.addRequest(nullptr, 0), 102);
  EXPECT_NE(c.getRestoreObj(), nullptr) << "without threads the controller has its own restore object";
}

// The number lock's guard nests (setRetCode takes the lock again inside it) and gives
// the lock back at its end: another thread then takes it and changes a count.
TEST_F(RestoreController, TheNumberLockGuardNestsAndGivesTheLockBack) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(false), 0);
  ZccRestoreController& c = *run.ctl;
  fileSpec_t* fs = fmNewFileSpec("/fs", "/dir", "/name");
  ASSERT_NE(fs, nullptr);
  {
    NumLockGuard g(&c);
    c.setRetCode(7, fs);
    EXPECT_EQ(c.changeReturnNum(rC_NumWaiting, 1), 1);
  }
  fmDeleteFileSpec(fs);
  EXPECT_EQ(c.getRetCode(), 7);
  std::atomic<int> other{-2};
  std::thread t([&] {
    NumLockGuard g(&c);
    other = c.changeReturnNum(rC_NumWaiting, -1);
  });
  t.join();
  EXPECT_EQ(other.load(), 0);
}

TEST_F(RestoreController, ADoneTokenAloneEndsTheRunWithOneSession) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  ASSERT_EQ(run.ctl->addRequest(nullptr, 1), 0);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.finished, 1);
  run.ctl.reset();  // deleted right after the wait
  EXPECT_EQ(gDoIts.load(), 0) << "nothing collected, nothing run";
  EXPECT_EQ(run.SessionPeak(), 1);
}

TEST_F(RestoreController, RequestsOfOneKindRunWhenTheLastArrives) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  ASSERT_EQ(run.ctl->addRequest(run.Req(), 0), 0);
  ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(gSetups.load(), 2);
  EXPECT_EQ(gLists.load(), 2);
  EXPECT_EQ(gDoIts.load(), 1) << "one restore loop for the collected requests";
  EXPECT_EQ(run.ctl->getRestartMsg(), 2u) << "the notices reach the controller";
  run.ctl.reset();
  EXPECT_EQ(run.SessionPeak(), 1) << "a small restore uses one session";
}

TEST_F(RestoreController, AFailingRequestIsTheRunsCode) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  gDoItRc = 12;
  ASSERT_EQ(run.Init(), 0);
  ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0);
  EXPECT_EQ(run.Wait(), 12);
  EXPECT_EQ(run.ctl->boolRequest(rC_Abort), 1);
}

TEST_F(RestoreController, AFailedImageRestoreIsTheRunsCodeAndTheRequestsAfterItStillRun) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  RestoreSpec_t* image = run.Req();
  image->func = func_ImageRestore;  // no image plug-in here: the restore fails
  ASSERT_EQ(run.ctl->addRequest(image, 1), 0);
  ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0);
  EXPECT_NE(run.Wait(), 0) << "the image restore's failure is the run's code";
  EXPECT_EQ(gDoIts.load(), 1) << "the restore queued after it still ran";
  EXPECT_EQ(run.ctl->boolRequest(rC_Abort), 0);
}

// Image deletes collect the images of every request of the kind; one that cannot list
// its images is the run's code, and nothing is deleted.
TEST_F(RestoreController, AnImageDeleteThatCannotListItsImagesIsTheRunsCode) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  RestoreSpec_t* unlisted = run.Req();
  unlisted->func = func_ImageDelete;  // no image plug-in here: its images cannot be listed
  RestoreSpec_t* known = run.Req();
  known->func = func_ImageDelete;
  known->confirm = 0;
  ServerAttrib sa{};
  sa.objId = 77;
  known->serverAttrib = &sa;  // the image to delete is named
  ASSERT_EQ(run.ctl->addRequest(unlisted, 0), 0);
  ASSERT_EQ(run.ctl->addRequest(known, 1), 0);
  const int rc = run.Wait();
  EXPECT_NE(rc, 0);
  EXPECT_EQ(run.out.count(ZCC_MSG_BACKUP_DELETE), 0u) << "nothing deleted";
}

// A classic expire or group delete belongs to the engine once queued: the consumer frees
// it at its end (the leak check of the run sees one that stays).
TEST_F(RestoreController, AClassicExpireOrGroupDeleteIsFreedAtItsEnd) {
  for (const func_t f : {func_Backup_Expire, func_GroupDelete}) {
    RestoreRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(), 0);
    RestoreSpec_t* s = new_RestoreSpec(-1);
    fileSpec_t* src = fmNewFileSpec("/fs", "/d", "/*");
    ASSERT_EQ(initDefaultSpec(s, nullptr, src, nullptr, f, 1), 0);
    fmDeleteFileSpec(src);
    s->confirm = 0;
    ASSERT_EQ(run.ctl->addRequest(s, 1), 0);
    (void)run.Wait();
    EXPECT_EQ(run.finished, 1) << f;
  }
}

// The reboot notice of a restored request by its object type, activation key and flags.
TEST_F(RestoreController, ARestoredRequestThatNeedsARebootLeavesTheNoticeWithTheController) {
  const struct {
    uint32_t objType;
    int32_t systemOperand, activateKey, flags;
    int want;
    uint32_t marked;
  } rows[] = {
      {128, 1, 0, 0, 956, 0},  {65536, 1, 0, 0, 956, 0}, {128, 0, 0, 0, 0, 0},  {32, 0, 0, 0, 0, 32},
      {32, 0, 1, 0, 956, 32},  {128, 1, 0, 0x10, 0, 0},  {32, 0, 1, 0x40, 0, 0}, {1, 1, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    RestoreRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(), 0);
    RestoreSpec_t* s = run.Req();
    s->objType = r.objType;
    s->activateKey = r.activateKey;
    s->restFlags = r.flags;
    s->srcFileSpec->isSystemObject = r.systemOperand;
    ASSERT_EQ(run.ctl->addRequest(s, 1), 0);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.ctl->getRebootMsg(), r.want)
        << r.objType << " " << r.systemOperand << " " << r.activateKey << " " << r.flags;
    EXPECT_EQ(s->srcFileSpec->systemObjectType, r.marked) << r.objType;
  }
}

TEST_F(RestoreController, WithTheBuiltInRoadsARequestThatMatchesNothingEndsWithTwo) {
  rpInstallRoadFuncs(nullptr);
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0);
  EXPECT_EQ(run.Wait(), 2) << "the server holds nothing under /fs/d";
}

TEST_F(RestoreController, FurtherConsumersRunSideBySide) {
  RestoreRun run("add_funcbits 23\nmax_num_mp 4\n", 4);
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  EXPECT_EQ(run.ctl->newCPRequest(rC_NewConsumer), 1);
  EXPECT_EQ(run.ctl->newCPRequest(rC_NewConsumer), 1);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(gDoIts.load(), 6) << "every request marked as the last of its kind runs";
  run.ctl.reset();
  EXPECT_GE(run.SessionPeak(), 1);
}

// Consumers restoring encrypted data side by side: each walks the key ring with a
// handle of its own, and the walks (reset, next key, mark valid) do not disturb each
// other.  Every request waits until a second consumer is in one as well.
std::mutex gKeyLock;
std::map<keyRingObject*, std::thread::id> gKeyUsers;
bool gKeyShared = false;
std::atomic<int> gInDoIt{0};
int keyWalkDoIt(RestorePrivObject_t* o, RestoreSpec_t*) {
  ++gInDoIt;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (gInDoIt.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  keyRingObject* k = o->keyRing;
  {
    std::lock_guard<std::mutex> g(gKeyLock);
    auto [it, added] = gKeyUsers.emplace(k, std::this_thread::get_id());
    if (!added && it->second != std::this_thread::get_id()) gKeyShared = true;
  }
  for (int i = 0; k && i < 200; ++i) {
    keyResetKeyRing(k);
    while (char* key = keyGetKeyFromRing(k)) {
      if (strcmp(key, "key-b") == 0) keySetKeyValid(k);
    }
  }
  ++gDoIts;
  return 0;
}
const rpRoadFuncs_t kKeyWalkRoads = {fakeSetup, fakePre, keyWalkDoIt, fakeNqr, fakeNqrEnd, nullptr};

TEST_F(RestoreController, EachConsumerWalksTheKeyRingWithItsOwnHandle) {
  rpInstallRoadFuncs(&kKeyWalkRoads);
  const bool ownRing = keyRingP == nullptr;
  ASSERT_EQ(keyInitGlobalKeyRing(), 0);
  RestoreRun run("add_funcbits 23\nmax_num_mp 4\n", 4);
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  {
    int rc = -1;
    keyRingObject* adder = new_keyRingObject(nullptr, 0, 1, &rc);
    ASSERT_NE(adder, nullptr);
    for (const char* t : {"key-a", "key-b", "key-c"}) {
      strcpy(adder->keyBuffer, t);
      ASSERT_NE(keyAddKeyToRing(adder), nullptr);
    }
    delete_keyRingObject(adder);
  }
  EXPECT_EQ(run.ctl->newCPRequest(rC_NewConsumer), 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(gDoIts.load(), 4);
  {
    std::lock_guard<std::mutex> g(gKeyLock);
    EXPECT_FALSE(gKeyShared) << "two consumer threads walked the ring with one handle";
    EXPECT_GE(gKeyUsers.size(), 2u);
    EXPECT_EQ(gKeyUsers.count(nullptr), 0u);
  }
  run.ctl.reset();
  if (ownRing) keyDestroyGlobalKeyRing();
}

// More requests than the consumer queue holds: addRequest waits for room each time the
// queue is full, and every request still runs once.
TEST_F(RestoreController, MoreRequestsThanTheQueueHoldsAllRun) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  const int n = 3 * REST_CONQ_LIMIT;
  for (int i = 0; i < n; ++i) ASSERT_EQ(run.ctl->addRequest(run.Req(), 1), 0) << i;
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(gDoIts.load(), n);
}

// A posted event ends a wait long before its bound (a lost wake-up would hold the test
// for ten minutes, past its time limit), and a wait for an event already seen returns.
TEST_F(RestoreController, APostedEventEndsTheWait) {
  ZccRestoreController c;
  const uint64_t seen = c.eventCount();
  std::thread poster([&] { c.postEvent(); });
  c.waitEvent(seen, 600000);
  poster.join();
  EXPECT_NE(c.eventCount(), seen);
  c.waitEvent(seen, 600000);
}

TEST_F(RestoreController, TheWaitForEndedConsumersLastsUntilTheirThreadsAreGone) {
  ZccRestoreController c;
  std::atomic<long> id{0};
  std::thread consumer([&] {
    id = static_cast<long>(syscall(SYS_gettid));
    c.consumerThreadEnded(true);
    // Still running after its end signal, as a thread's exit clean-up would be.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  consumer.detach();
  while (c.consumerThreads() == 0) std::this_thread::yield();  // falls once the end is recorded
  c.waitConsumersGone(600000);
  struct stat st;
  EXPECT_NE(stat(("/proc/self/task/" + std::to_string(id.load())).c_str(), &st), 0);
  c.waitConsumersGone(600000);  // nothing left to wait for
}

// The monitor's wait for the consumers it gave a death token: over once the count has
// fallen to what is left, not at its bound.
TEST_F(RestoreController, TheWaitForConsumersLeftEndsWhenTheCountHasFallen) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(false), 0);
  ZccRestoreController& c = *run.ctl;
  {
    NumLockGuard g(&c);
    ASSERT_EQ(c.changeReturnNum(rC_NumConsumers, 2), 2);
  }
  EXPECT_TRUE(c.waitConsumersLeft(2, 600000)) << "nothing to wait for";
  EXPECT_FALSE(c.waitConsumersLeft(1, 50)) << "nobody left: the wait ends at its bound";
  std::thread leaving([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    NumLockGuard g(&c);
    c.changeReturnNum(rC_NumConsumers, -1);
    c.changeReturnNum(rC_NumConsumers, -1);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.waitConsumersLeft(0, 600000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
  leaving.join();
  NumLockGuard g(&c);
  EXPECT_EQ(c.changeReturnNum(rC_NumConsumers, 0), 0);
}

TEST_F(RestoreController, DeletedBeforeTheRunEnded) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  ASSERT_EQ(run.ctl->addRequest(run.Req(), 0), 0);
  run.ctl.reset();  // ends the consumers and waits for the monitor
  EXPECT_EQ(run.finished, 1);
  EXPECT_EQ(gDoIts.load(), 0);
}

// Deleted before its end the controller gives its consumers two seconds before it looks
// for the monitor's end; a controller whose run has ended goes at once.
TEST_F(RestoreController, DeletedBeforeItsEndTheControllerWaitsTwoSecondsFirst) {
  using Clock = std::chrono::steady_clock;
  auto deleting = [](RestoreRun& run) {
    const auto t0 = Clock::now();
    run.ctl.reset();
    return Clock::now() - t0;
  };
  {
    RestoreRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(), 0);
    ASSERT_EQ(run.ctl->addRequest(run.Req(), 0), 0);
    EXPECT_GE(deleting(run), std::chrono::seconds(2));
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(gDoIts.load(), 0);
  }
  {
    RestoreRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(false), 0);
    EXPECT_GE(deleting(run), std::chrono::seconds(2)) << "without threads, not finished";
  }
  {
    RestoreRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(false), 0);
    run.finished = 1;
    EXPECT_LT(deleting(run), std::chrono::milliseconds(1500)) << "without threads, finished";
  }
}

// A snapshot folder with a file and a folder holding a file, the live place it is
// copied back to, and the scan list naming it.
struct SnapshotCopy {
  SnapshotCopy() {
    ok = ::mkdir(snap.c_str(), 0755) == 0 && ::mkdir((snap + "/sub").c_str(), 0755) == 0 &&
         testWriteFile(snap + "/a", "alpha") && testWriteFile(snap + "/sub/b", std::string(300000, 'b'));
  }
  // Marks the request for the copy back by method 1 (local) under the name.
  void Mark(RestoreSpec_t* s, const char* name, bool copy) {
    s->backupDest = 1;
    s->name = mpStrDup(s->poolHandle, name);
    s->copyFromSnapshot = copy ? 1 : 0;
    s->objEnumList = copy ? scan.enums : nullptr;
    s->snapVolumeList = copy ? scan.volumes : nullptr;
  }

  TestTempDir dir{"restctl_copy"};
  const std::string snap = dir.path() + "/snap", place = dir.path() + "/live";
  SnapshotScan scan{place, snap};
  bool ok = false;
};

// The texts of the status messages and failures the run reported, in order.
std::vector<std::string> texts(batest::RecordingOutput& out) {
  std::vector<std::string> t;
  for (const auto& s : out.all())
    if (!s.text.empty()) t.push_back(s.text);
  return t;
}

// Requests of the file-system writer from the server come back as images, each on a
// session signed on again; no list is built for them and a failed one does not stop the next.
TEST_F(RestoreController, TheWritersRequestsAreRestoredAsImagesOneAfterTheOther) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  RestoreSpec_t* w[2];
  for (RestoreSpec_t*& r : w) {
    r = new_RestoreSpec(-1);
    fileSpec_t* f = fmNewFileSpec("/Korvault File System Writer", "/c", "/*");
    ASSERT_EQ(initDefaultSpec(r, nullptr, f, nullptr, func_Restore, 1), 0);
    fmDeleteFileSpec(f);
    r->backupDest = 2;
  }
  ASSERT_EQ(run.ctl->addRequest(w[0], 0), 0);
  ASSERT_EQ(run.ctl->addRequest(w[1], 1), 0);
  EXPECT_NE(run.Wait(), 0) << "the images fail here (the writer's groups are not on this server)";
  EXPECT_EQ(gLists.load(), 0) << "no restore list for a writer's image";
  EXPECT_EQ(gDoIts.load(), 0);
  EXPECT_EQ(run.ctl->boolRequest(rC_Abort), 0);
  int reported = 0;
  for (const std::string& t : texts(run.out)) reported += t.find("group restore did not complete") != std::string::npos;
  EXPECT_EQ(reported, 2) << "each failed image is reported";
  run.ctl.reset();
  for (RestoreSpec_t* r : w) delete_RestoreSpec(r);
}

TEST_F(RestoreController, ASnapshotCopyRequestIsCopiedBackByTheConsumer) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  SnapshotCopy sc;
  ASSERT_TRUE(sc.ok);
  ASSERT_EQ(::mkdir(sc.place.c_str(), 0755), 0);
  ASSERT_EQ(run.Init(), 0);
  run.ctl->sysStatePhase = 1;  // the names of the requests not copied are shown too
  RestoreSpec_t* server = run.Req();
  RestoreSpec_t* local = run.Req();
  sc.Mark(server, "from the server", false);
  sc.Mark(local, "local copy", true);
  ASSERT_EQ(run.ctl->addRequest(server, 0), 0);
  ASSERT_EQ(run.ctl->addRequest(local, 1), 0);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(gDoIts.load(), 0) << "no restore from the server";
  EXPECT_EQ(testReadFile(sc.place + "/a"), "alpha");
  EXPECT_EQ(testReadFile(sc.place + "/sub/b"), std::string(300000, 'b'));
  std::vector<std::string> restored;
  for (const auto& s : run.out.all())
    if (s.id == ZCC_MSG_RESTORED) restored.push_back(s.name);
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ(restored, (std::vector<std::string>{snapshotReportedName(sc.place + "/a"),
                                                 snapshotReportedName(sc.place + "/sub/b")}));
  const std::vector<std::string> t = texts(run.out);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NE(t[0].find("'from the server'"), std::string::npos) << t[0];
  EXPECT_EQ(t[0].find("local copy"), std::string::npos) << t[0];
  EXPECT_NE(t[1].find("'local copy'"), std::string::npos) << t[1];
  EXPECT_EQ(t[1].find("from the server"), std::string::npos) << t[1];
  EXPECT_EQ(run.out.count(ZCC_MSG_FINISHED), 1u) << "the end-of-copy report";
}

TEST_F(RestoreController, AFailedSnapshotCopyIsReportedWithTheRequestsNameAndIsTheRunsCode) {
  RestoreRun run;
  ASSERT_TRUE(run.ok());
  SnapshotCopy sc;
  ASSERT_TRUE(sc.ok);
  ASSERT_TRUE(testWriteFile(sc.place, "a file where the folder should be"));
  ASSERT_EQ(run.Init(), 0);
  RestoreSpec_t* local = run.Req();
  sc.Mark(local, "blocked copy", true);
  ASSERT_EQ(run.ctl->addRequest(local, 1), 0);
  const int rc = run.Wait();
  EXPECT_NE(rc, 0) << "a failed copy is not a success";
  EXPECT_EQ(gDoIts.load(), 0);
  const std::vector<std::string> t = texts(run.out);
  ASSERT_EQ(t.size(), 2u) << "the copy's names, then its failure";
  EXPECT_NE(t[1].find("blocked copy"), std::string::npos) << t[1];
  int failed = 0;
  for (const auto& s : run.out.all())
    if (s.id == ZCC_MSG_FAILED_RS) {
      ++failed;
      EXPECT_EQ(s.value, rc);
    }
  EXPECT_EQ(failed, 1) << "the request's failure with its code";
  EXPECT_EQ(testReadFile(sc.place), "a file where the folder should be");
}

// The no-query road of a run whose one request is offered further data paths: the
// request's own consumer passes two offers on (the monitor lets the first go and starts
// further consumers on the second, up to the session maximum), then goes on changing its
// request until a further consumer has started; the further consumers and the end
// signal succeed at once.
const unsigned char kOfferedDate[7] = {0x07, 0xEA, 12, 28, 1, 2, 3};
std::atomic<int> gFurther{0}, gFurtherWithTheDate{0}, gEnds{0};
int offeringNqr(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (req->copyFlag) {
    ++gFurther;
    if (memcmp(&req->restartPosDate, kOfferedDate, sizeof kOfferedDate) == 0) ++gFurtherWithTheDate;
    return 0;
  }
  // RestObjInfo (0x7200, 24 bytes): LAN-free paths at 13, LAN paths at 15, the position at 17.
  unsigned char verb[24] = {0, 0, 0x08, 0xA5, 0, 0, 0x72, 0, 0, 0, 0, 24};
  verb[16] = 2;
  memcpy(verb + 17, kOfferedDate, sizeof kOfferedDate);
  RestoreData_t rd;
  rd.verb = verb;
  rd.verbLen = sizeof verb;
  for (int offer = 0; offer < 2; ++offer)
    if (ProcessRestObjInfoVerb(o, req, &rd) != 0) return 131;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (unsigned i = 0; gFurther.load() == 0 && std::chrono::steady_clock::now() < until; ++i) {
    if (appendToListMountedVol(req, "vol") != 0) return 102;
    if (i % 32 == 31) {
      free(req->mountedVols);
      req->mountedVols = nullptr;
    }
    req->restartPosDate.hour = static_cast<uint8_t>(i);
    sched_yield();
  }
  return 0;
}
int offeringNqrEnd(RestorePrivObject_t*, RestoreSpec_t*, int, int) {
  ++gEnds;
  return 0;
}
const rpRoadFuncs_t kOfferingRoads = {fakeSetup, fakePre, fakeDoIt, offeringNqr, offeringNqrEnd, nullptr};

// Further consumers start from what the request's consumer sent when it passed the offer
// on, while that consumer goes on with its request and lets go of it: every further
// consumer and the end signal take a copy of their own.
TEST_F(RestoreController, FurtherConsumersStartFromACopyOfWhatTheOfferCarried) {
  gFurther = gFurtherWithTheDate = gEnds = 0;
  rpInstallRoadFuncs(&kOfferingRoads);
  RestoreRun run("add_funcbits 16 21 23\nmax_num_mp 3\n", 8);
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.Init(), 0);
  RestoreSpec_t* s = run.Req();
  s->noQuery = 1;
  ASSERT_EQ(run.ctl->addRequest(s, 1), 0);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(gFurther.load(), 2) << "the session maximum less the first consumer";
  EXPECT_EQ(gFurtherWithTheDate.load(), 2) << "each copy holds the position the offer carried";
  EXPECT_EQ(gEnds.load(), 1) << "the end signal once";
}


// Runs whose monitor queue gets end signals only, or two offers back to back, take every
// entry and end.
TEST_F(RestoreController, EveryMonitorEntryIsTakenAndTheRunEnds) {
  const struct {
    const char* what;
    const rpRoadFuncs_t* roads;
    const char* config;
    int resourceUtil;
    bool noQuery;
    int requests;
  } cases[] = {
      {"three requests of one kind", &kFakeRoads, "", 2, false, 3},
      {"two offers back to back", &kOfferingRoads, "add_funcbits 16 21 23\nmax_num_mp 3\n", 8, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gFurther = gFurtherWithTheDate = gEnds = 0;
    rpInstallRoadFuncs(c.roads);
    RestoreRun run(c.config, c.resourceUtil);
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.Init(), 0);
    for (int i = 0; i < c.requests; ++i) {
      RestoreSpec_t* s = run.Req();
      s->noQuery = c.noQuery ? 1 : 0;
      ASSERT_EQ(run.ctl->addRequest(s, i + 1 == c.requests ? 1 : 0), 0);
    }
    EXPECT_EQ(run.Wait(), 0);
  }
}

// Once every request is queued and the monitor queue is empty, each waiting consumer
// gets a death token, whatever the consumer queue still holds.
TEST(RestoreDeathTokens, OneForEachWaitingConsumerOnceAllIsQueued) {
  const struct {
    const char* what;
    bool allQueued;
    int waiting, monitorEntries, tokens;
  } cases[] = {
      {"nobody waits", true, 0, 0, 0},
      {"two wait", true, 2, 0, 2},
      {"requests still to come", false, 2, 0, 0},
      {"the monitor queue holds an entry", true, 2, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.tokens, restDeathTokensDue(c.allQueued, c.waiting, c.monitorEntries)) << c.what;
}

}  // namespace
