// The controller's rules on a controller without threads: the limits chosen from the
// resource-utilisation value, thread starts and their refusals, counters, flags and the
// recorded return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/cache/bacache.h"
#include "common/ba/engine/bacdisp.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/scan/baentrytab.h"
#include "common/ba/rec/baspec.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/com/sessattr.h"
#include "common/filem/fmname.h"
#include "common/ut/testflag.h"
#include "common/unx/sys/psthread.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"
#include "unit_util.h"

namespace enginetest {
namespace {

class Controller : public ::testing::Test {
 protected:
  void SetUp() override { setsessionThreshold(BAC_DEFAULT_THRESHOLD); }
  void TearDown() override {
    setsessionThreshold(BAC_DEFAULT_THRESHOLD);
    for (TestFlag* f : {&TEST_SESSTHRESHOLD, &TEST_TIMEOUT, &TEST_MAXPRODUCERS}) f->on = 0;
  }
};

struct LimitRow {
  const char* name;
  int ru;
  bool caps;  // the server offers feature 10
  cliFuncState_t f;
  int threshold, producers, producerSessions, interval;
};
const LimitRow kLimits[] = {
    {"Zero", 0, true, 0, 2, 1, 1, 45},
    {"One", 1, true, 0, 1, 0, 0, 45},
    {"Two", 2, true, 0, 2, 1, 1, 45},
    {"Five", 5, true, 0, 4, 2, 2, 30},
    {"Ten", 10, true, 0, 8, 4, 4, 10},
    {"Eleven", 11, true, 0, 11, 5, 5, 10},
    {"Hundred", 100, true, 0, 100, 50, 50, 10},
    {"NegativeIsZero", -3, true, 0, 2, 1, 1, 45},
    {"ThreeWithoutFeature10IsZero", 3, false, 0, 2, 1, 1, 45},
    {"TenWithoutFeature10IsZero", 10, false, 0, 2, 1, 1, 45},
    {"TwoWithoutFeature10", 2, false, 0, 2, 1, 1, 45},
    {"ImageOneProducer", 10, true, 14, 8, 1, 4, 10},
    {"NasOneProducer", 10, true, 17, 8, 1, 4, 10},
};

class ControllerLimits : public Controller, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(ControllerLimits, FromTheResourceUtilisationTable) {
  const LimitRow& r = GetParam();
  UnitController u;
  if (!r.caps) u.sess.features.erase(10);
  ASSERT_EQ(u.init(r.ru, BAC_OWN_CONSUMER_SESSIONS, r.f), 0);
  EXPECT_EQ(getsessionThreshold(), r.threshold);
  EXPECT_EQ(u.ctl.maxProducerThreads, r.producers);
  EXPECT_EQ(u.ctl.producerSessionLimit, r.producerSessions);
  EXPECT_EQ(u.ctl.monitorInterval, r.interval);
  EXPECT_TRUE(u.ctl.bacInitFlag & BAC_OWN_CONSUMER_SESSIONS);
  EXPECT_TRUE(u.ctl.bacInitFlag & BAC_PREPROCESS);
  // The first producer on the shared session (none given), then the monitor.
  ASSERT_EQ(u.tm.starts.size(), 2u);
  EXPECT_EQ(u.tm.starts[0].name, "B/A Txn Producer");
  EXPECT_EQ(u.tm.starts[0].entry, &callDoPThread2);
  EXPECT_EQ(u.tm.starts[1].name, "B/A Performance");
  EXPECT_EQ(u.tm.starts[1].entry, &callDoMThread2);
  EXPECT_EQ(u.finished, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControllerLimits, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controller, AThresholdBelowTwoIsKeptWithoutTheTable) {
  setsessionThreshold(1);
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  EXPECT_EQ(getsessionThreshold(), 1);
  EXPECT_EQ(u.ctl.maxProducerThreads, 1);
  EXPECT_EQ(u.ctl.producerSessionLimit, 1);
  EXPECT_EQ(u.ctl.monitorInterval, 60);
  EXPECT_FALSE(u.ctl.bacInitFlag & BAC_OWN_CONSUMER_SESSIONS);
  EXPECT_EQ(u.ctl.sharedSessP, &u.sess);
  EXPECT_EQ(u.tm.starts[0].session, &u.sess);
}

TEST_F(Controller, AThresholdBelowTwoIsNotChangedByTheTestFlags) {
  setsessionThreshold(1);
  TEST_SESSTHRESHOLD.on = 1;
  TEST_SESSTHRESHOLD.value = 3;
  TEST_TIMEOUT.on = 1;
  TEST_TIMEOUT.value = 2;
  TEST_MAXPRODUCERS.on = 1;
  TEST_MAXPRODUCERS.value = 7;
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  EXPECT_EQ(getsessionThreshold(), 1);
  EXPECT_EQ(u.ctl.monitorInterval, 60);
  EXPECT_EQ(u.ctl.maxProducerThreads, 1);
}

TEST_F(Controller, TestFlagsOverrideTheTable) {
  TEST_SESSTHRESHOLD.on = 1;
  TEST_SESSTHRESHOLD.value = 3;
  TEST_TIMEOUT.on = 1;
  TEST_TIMEOUT.value = 2;
  TEST_MAXPRODUCERS.on = 1;
  TEST_MAXPRODUCERS.value = 7;
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  EXPECT_EQ(getsessionThreshold(), 3);
  EXPECT_EQ(u.ctl.monitorInterval, 2);
  EXPECT_EQ(u.ctl.maxProducerThreads, 7);
}

// A test flag's value is taken as it stands, zero included.
TEST_F(Controller, ZeroValuesOfTheTestFlagsAreTakenAsTheyStand) {
  TEST_TIMEOUT.on = 1;
  TEST_TIMEOUT.value = 0;
  TEST_NUMBERTXNQS.on = 1;
  TEST_NUMBERTXNQS.value = 0;
  {
    UnitController u;
    ASSERT_EQ(u.init(10), 0);
    EXPECT_EQ(u.ctl.monitorInterval, 0);
    EXPECT_EQ(u.ctl.maxTxnQueues, 0);
  }
  TEST_NUMBERTXNQS.on = 0;
}

// The journal count of a file space replaces its entry; the replaced one goes without a
// trace of failure.
TEST_F(Controller, AJournalCountReplacesItsEntryWithoutAFailureTrace) {
  TestTempDir dir{"jbbcount"};
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  char fs[] = "/fs1";
  TraceCapture tc(dir.path() + "/count.trace", "GENERAL");
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, 1, fs), 1);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, 1, fs), 2);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, -1, fs), 1);
  EXPECT_EQ(u.ctl.jbbSpecList->llGetNumItems(u.ctl.jbbSpecList), 1u);
  EXPECT_EQ(tc.stop().find("could not be removed"), std::string::npos);
}

struct RefusalRow {
  const char* name;
  int refuseFrom;
  int rc;
  bool aborted;
  int producerInTransit;  // the started producer (which runs nothing here) keeps its mark
};
const RefusalRow kRefusals[] = {
    {"FirstProducerRefused", 1, 131, false, 0},
    {"MonitorRefused", 2, 131, true, 1},
};

class ControllerRefusals : public Controller, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(ControllerRefusals, InitReportsAThreadThatCannotStart) {
  const RefusalRow& r = GetParam();
  UnitController u;
  u.tm.refuseFrom = r.refuseFrom;
  EXPECT_EQ(u.init(2), r.rc);
  EXPECT_EQ(u.ctl.producerInTransit.load(), r.producerInTransit);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryAbort), r.aborted ? 1 : 0);
  EXPECT_EQ(u.ctl.liveThreads.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControllerRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controller, AVmFlagMakesTheDispatcherWithItsCallback) {
  const std::pair<uint32_t, int (*)(baDispatcherInfo*)> rows[] = {
      {BAC_VM_BACKUP, vmDispatchCallback},
      {BAC_VM_SCAN, vmScanDispatchCallback},
      {BAC_HYPERV, vmHypervDispatchCallback},
      {BAC_VM_BACKUP | BAC_HYPERV, vmDispatchCallback},
  };
  for (const auto& [flag, callback] : rows) {
    UnitController u;
    ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | flag), 0) << flag;
    auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
    ASSERT_NE(d, nullptr) << flag;
    EXPECT_EQ(d->callback, callback) << flag;
    EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryVmDispatch), 1);
  }
  UnitController plain;
  ASSERT_EQ(plain.init(2), 0);
  EXPECT_EQ(plain.ctl.dispatcherInfo, nullptr);
  EXPECT_EQ(plain.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
}

// A VM request as the front end hands it to the controller.
backupSpec ctlVmRequest(const char* name) {
  backupSpec r = baInitDefaultSpec(nullptr, backType_VMBackFull);
  r.fileSpec = fmNewFileSpec("/vm", "/", name);
  r.vmFlag = 1;
  return r;
}

// The ids of the requests on the request queue, taken off as producers take them.
std::vector<int> ctlTakeQueued(ZccBackupController& c) {
  std::vector<int> ids;
  while (c.baSpecQ->fifoQreturnNumEntries() > 0) {
    void* e = nullptr;
    if (c.baSpecQ->fifoQgetNext(&e) != 0 || !e) break;
    ids.push_back(static_cast<backupSpec*>(e)->baSpecID);
  }
  return ids;
}

TEST_F(Controller, TheDispatcherRunsVmRequestsWithinTheLimit) {
  UnitController u;
  ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_BACKUP), 0);
  auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
  d->vmMaxParallel = 2;
  d->vmLimitPerHost = 0;
  d->vmLimitPerDataStore = 0;
  d->maxMountPoints = 0;
  for (const char* n : {"a", "b", "c"}) {
    backupSpec r = ctlVmRequest(n);
    ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
  }
  // Pending, not queued: the monitor dispatches once everything is queued.
  EXPECT_EQ(u.ctl.baSpecQ->fifoQreturnNumEntries(), 0);
  EXPECT_EQ(d->baSpecList->llGetNumItems(d->baSpecList), 3u);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 140);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  const std::vector<int> first = ctlTakeQueued(u.ctl);
  EXPECT_EQ(first, (std::vector<int>{1, 2}));
  EXPECT_EQ(d->totalQueued, 2);
  // At the limit nothing more runs.
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  EXPECT_TRUE(ctlTakeQueued(u.ctl).empty());
  // A requeue of a request that does not run changes nothing; of one that runs, it waits again.
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispRequeue, 9), 0);
  EXPECT_EQ(d->totalRequeued, 0);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispRequeue, 2), 0);
  EXPECT_EQ(d->totalRequeued, 1);
  EXPECT_EQ(d->baSpecList->llGetNumItems(d->baSpecList), 2u);
  // A completion frees a place: the oldest pending request runs next.
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispComplete, 1), 0);
  EXPECT_EQ(d->totalCompleted, 1);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  EXPECT_EQ(ctlTakeQueued(u.ctl), (std::vector<int>{3, 2}));
  for (unsigned id : {3u, 2u}) EXPECT_EQ(u.ctl.bacDispatcher(baC_DispComplete, id), 0);
  EXPECT_EQ(d->totalCompleted, 3);
  // Complete once both lists are empty and the front end has queued everything.
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 140);
  u.ctl.allQueued = 1;
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 0);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispStats, 0), 0);
  EXPECT_EQ(u.ctl.bacDispatcher(static_cast<baCtype_t>(99), 0), 0);
}

// The requests a producer ran, by id, through a request handler double.
std::vector<int> ctlHandled;
int ctlRecordRequest(backupPrivObject_t*, backupSpec* req) {
  ctlHandled.push_back(req->baSpecID);
  return 0;
}
void ctlNoBuffers(backupSpec*) {}

// A producer over the request queue as the monitor may leave it: the producers' death
// tokens placed while a request was out of the queue.  Every request is run before the
// producer takes its token, whether it was put back for the VM requests or to wait for
// the front end.
TEST_F(Controller, ARequestPutBackStaysAheadOfTheDeathTokens) {
  baScanFuncs_t table = baBuiltinScanFuncs;
  table.requestHandler = ctlRecordRequest;
  table.freeSpecBuffers = ctlNoBuffers;
  baInstallScanFuncs(&table);
  for (const bool allQueued : {true, false}) {
    ctlHandled.clear();
    UnitController u;
    ASSERT_EQ(u.init(2), 0);
    u.ctl.allQueued = allQueued ? 1 : 0;
    for (const char* d : {"/a", "/b"}) {
      backupSpec r = baInitDefaultSpec(nullptr, backType_Selective);
      r.fileSpec = fmNewFileSpec("/fs", d, "");
      ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
    }
    u.ctl.baSpecQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
    threadLaunchRecord rec{};
    rec.controller = &u.ctl;
    ZccTxnProducer p(&rec);
    p.baSpecQ = u.ctl.baSpecQ;
    // Held back until the front end declares everything queued: it does so while the
    // producer waits.
    std::thread frontEnd;
    if (!allQueued)
      frontEnd = std::thread([&u] {
        psThreadDelay(100);
        u.ctl.bacBoolRequest(baC_SetAllQueued);
      });
    EXPECT_EQ(p.HandleQueue(), 0) << allQueued;
    if (frontEnd.joinable()) frontEnd.join();
    std::sort(ctlHandled.begin(), ctlHandled.end());
    EXPECT_EQ(ctlHandled, (std::vector<int>{1, 2})) << allQueued;
    EXPECT_EQ(u.ctl.baSpecQ->fifoQreturnNumEntries(), 0) << allQueued;
  }
  baInstallScanFuncs(&baBuiltinScanFuncs);
}

// A request the producer still holds when it ends (one it could not put back) has its
// disk cache closed and deleted; the test flag that preserves the database keeps it.
// A death token in hand is no request.
TEST_F(Controller, AProducerEndsTheDiskCacheOfARequestInHand) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  TestTempDir dir("zorprodcache");
  auto filesIn = [](const std::string& d) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d, ec))
      if (e.is_regular_file()) ++n;
    return n;
  };
  for (int keep = 0; keep < 2; ++keep) {
    const std::string f = dir.path() + "/cache" + std::to_string(keep);
    auto* c = new baCache(1100);
    ASSERT_EQ(c->baCacheInit("/home", f.c_str()), 0);
    ASSERT_GE(filesIn(f), 1u);
    backupSpec req = baInitDefaultSpec(nullptr, backType_Incremental);
    req.diskCache = c;
    req.diskCacheInUse = 1;
    TEST_PRESERVE_CACHEDB.on = static_cast<unsigned char>(keep);
    {
      threadLaunchRecord rec{};
      ZccTxnProducer p(&rec);
      p.currentSpec = &req;
    }
    TEST_PRESERVE_CACHEDB.on = 0;
    EXPECT_EQ(req.diskCache, nullptr) << keep;
    EXPECT_EQ(filesIn(f), keep ? 1u : 0u) << (keep ? "the preserved database stays" : "the database is deleted");
  }
  threadLaunchRecord rec{};
  ZccTxnProducer p(&rec);
  p.currentSpec = static_cast<backupSpec*>(FIFO_DEATH_TOKEN);
}

// A producer held back for the front end looks again a second later, not before, even
// when the front end declares everything queued soon after the first look.
TEST_F(Controller, AHeldBackRequestIsLookedAtAgainASecondLater) {
  baScanFuncs_t table = baBuiltinScanFuncs;
  table.requestHandler = ctlRecordRequest;
  table.freeSpecBuffers = ctlNoBuffers;
  baInstallScanFuncs(&table);
  ctlHandled.clear();
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  backupSpec r = baInitDefaultSpec(nullptr, backType_Selective);
  r.fileSpec = fmNewFileSpec("/fs", "/a", "");
  ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
  u.ctl.baSpecQ->fifoQinsertB4DT(FIFO_DEATH_TOKEN);
  threadLaunchRecord rec{};
  rec.controller = &u.ctl;
  ZccTxnProducer p(&rec);
  p.baSpecQ = u.ctl.baSpecQ;
  // The declaration comes well after the producer's first look (which holds it back).
  const auto start = std::chrono::steady_clock::now();
  std::thread frontEnd([&u] {
    psThreadDelay(500);
    u.ctl.bacBoolRequest(baC_SetAllQueued);
  });
  EXPECT_EQ(p.HandleQueue(), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  frontEnd.join();
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(ctlHandled, std::vector<int>{1});
  baInstallScanFuncs(&baBuiltinScanFuncs);
}

TEST_F(Controller, TheVmOperationsAreNotSupportedHere) {
  vmData data{};
  EXPECT_EQ(vmBackupVM(&data), RC_NOT_SUPPORTED);
  EXPECT_EQ(vmScanVM(&data), RC_NOT_SUPPORTED);
}

TEST_F(Controller, TheDispatcherWithNothingChosenOrAnAbort) {
  UnitController u;
  ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_SCAN), 0);
  auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
  d->callback = noDispatchCallback;  // chooses nothing
  backupSpec r = ctlVmRequest("x");
  ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  EXPECT_EQ(u.ctl.baSpecQ->fifoQreturnNumEntries(), 0);
  EXPECT_EQ(d->totalQueued, 0);
  // The limit is the smallest one set: one mount point lets one run.
  d->callback = vmScanDispatchCallback;
  d->vmMaxParallel = 4;
  d->maxMountPoints = 1;
  backupSpec r2 = ctlVmRequest("y");
  ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r2), 0);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  EXPECT_EQ(ctlTakeQueued(u.ctl), (std::vector<int>{1}));
  // After an abort the dispatcher reports complete at once; the pending request is freed
  // with the controller.
  u.ctl.bacAbortProcessing();
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 0);
}

TEST_F(Controller, ARefusedStartClearsTheTransitMarksAndAnswersZero) {
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  fifoObject* q = u.addQueue();
  u.ctl.producerInTransit = 0;  // the first producer would clear it once running
  u.tm.refuseFrom = 1;
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewProducer, nullptr), 0);
  EXPECT_EQ(u.ctl.producerInTransit.load(), 0);
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewConsumer, q), 0);
  EXPECT_EQ(u.get(q, kQConsumerInTransit), 0);
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_ForceConsumer, q), 0);
  EXPECT_EQ(u.get(q, kQConsumerInTransit), 0);
  // Accepted, each start marks its transit.
  u.tm.refuseFrom = 0;
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewConsumer, q), 1);
  EXPECT_EQ(u.get(q, kQConsumerInTransit), 1);
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewConsumer, q), 0);  // one is already on its way
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_ForceConsumer, q), 1);
  EXPECT_EQ(u.get(q, kQConsumerInTransit), 2);
}

TEST_F(Controller, NewThreadsFollowTheirLimits) {
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  const size_t before = u.tm.starts.size();
  // Sessions at the threshold and no shared session: no producer.
  setsessionThreshold(getnumServerSessions());
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewProducer, nullptr), 0);
  setsessionThreshold(8);
  u.ctl.producerInTransit = 1;
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewProducer, nullptr), 0);
  u.ctl.producerInTransit = 0;
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewProducer, nullptr), 1);
  EXPECT_EQ(u.tm.starts.back().session, nullptr);  // under the producer-session limit: its own
  u.ctl.producerInTransit = 0;
  u.ctl.bacChangeReturnNum(baC_NumProducerSessions, 4, nullptr);
  u.ctl.sharedSessP = &u.sess;
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewProducer, nullptr), 1);
  EXPECT_EQ(u.tm.starts.back().session, &u.sess);
  u.ctl.producerInTransit = 0;
  u.ctl.bacChangeReturnNum(baC_NumProducers, 4, nullptr);
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewProducer, nullptr), 0);  // four producers of four
  // A reopening session, a failed consumer, collocation, an abort: no consumer.
  fifoObject* q = u.addQueue();
  u.ctl.taskStatus->reopenCount = 1;
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewConsumer, q), 0);
  u.ctl.taskStatus->reopenCount = 0;
  u.ctl.bacBoolRequest(baC_SetAbort);
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_NewConsumer, q), 0);
  EXPECT_EQ(u.ctl.bacNewCPRequest(baC_ForceConsumer, q), 0);
  EXPECT_EQ(u.tm.starts.size(), before + 2);
}

TEST_F(Controller, RequestsGetNumbersAndTheFirstCodeIsKept) {
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  for (int i = 1; i <= 3; ++i) {
    backupSpec s{};
    s.fileSpec = fmNewFileSpec("/fs", "/d", "");
    ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &s), 0);
  }
  std::vector<int> ids;
  void* e = nullptr;
  while (u.ctl.baSpecQ->fifoQreturnNumEntries() > 0 && u.ctl.baSpecQ->fifoQFlushing(&e) == 0) {
    auto* s = static_cast<backupSpec*>(e);
    ids.push_back(s->baSpecID);
    EXPECT_EQ(s->controller, &u.ctl);
    u.ctl.baSpecQ->fifoQinsert(e);
    if (ids.size() == 3) break;
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  fileSpec_t* first = fmNewFileSpec("/fs", "/a", "/b");
  fileSpec_t* second = fmNewFileSpec("/fs", "/c", "/d");
  // A zero code is recorded (answer 1) but holds nothing back: the first failure still wins.
  EXPECT_EQ(u.ctl.bacSetRc(0, fmNewFileSpec("/fs", "/z", "/z")), 1);
  EXPECT_EQ(u.ctl.bacGetRc(), 0);
  EXPECT_EQ(u.ctl.bacSetRc(12, first), 1);
  EXPECT_EQ(u.ctl.bacSetRc(13, second), 0);
  EXPECT_EQ(u.ctl.bacGetRc(), 12);
  EXPECT_EQ(u.ctl.bacGetErrorFileSpec(), first);
  fmDeleteFileSpec(second);
  UnitController none;
  ASSERT_EQ(none.init(2), 0);
  fileSpec_t* empty = none.ctl.bacGetErrorFileSpec();
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->fs, "");
  EXPECT_STREQ(empty->hl, "");
  EXPECT_STREQ(empty->ll, "");
  EXPECT_EQ(none.ctl.bacGetErrorFileSpec(), empty);
}

// A consumer that ends signals its end first and is counted out after: while the
// signal's lock is held here the ending consumer stops at the signal, still counted.
TEST_F(Controller, AnEndingConsumerSignalsBeforeItIsCountedOut) {
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  ZccBackupController& ctl = u.ctl;
  fifoObject* q = u.addQueue();
  q->fifoQinsert(FIFO_DEATH_TOKEN);
  auto* r = static_cast<threadLaunchRecord*>(ZORMALLOC(sizeof(threadLaunchRecord)));
  ASSERT_NE(r, nullptr);
  *r = threadLaunchRecord{};
  r->controller = &ctl;
  r->txnQ = q;
  r->threadManager = &u.tm.mgr;
  auto* c = new ZccTxnConsumer(r);
  ASSERT_EQ(c->Run(r), 0);  // the death token ends it before it has a session
  ASSERT_EQ(ctl.bacChangeReturnNum(baC_NumConsumers, 0, nullptr), 1);
  conditionBundle& cb = ctl.threadEndedCond;
  cb.posted = 0;
  ASSERT_EQ(pkAcquireMutex(cb.mutex), 0);
  std::thread ending([c] { delete c; });
  // However long the ending thread runs meanwhile, it cannot pass the signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int consumersThen = ctl.bacChangeReturnNum(baC_NumConsumers, 0, nullptr);
  const unsigned postedThen = __atomic_load_n(&cb.posted, __ATOMIC_SEQ_CST);
  pkReleaseMutex(cb.mutex);
  ending.join();
  EXPECT_EQ(consumersThen, 1);
  EXPECT_EQ(postedThen, 0u);
  EXPECT_EQ(__atomic_load_n(&cb.posted, __ATOMIC_SEQ_CST), 1u);
  EXPECT_EQ(ctl.bacChangeReturnNum(baC_NumConsumers, 0, nullptr), 0);
}

TEST_F(Controller, CountersFlagsAndJournalSpecifications) {
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumConsumers, 2, nullptr), 2);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumConsumers, -1, nullptr), 1);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, 2, "/home"), 2);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, 1, "/data"), 1);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, -1, "/home"), 1);
  EXPECT_EQ(u.ctl.bacChangeReturnNum(baC_NumJbbSpecs, 1, nullptr), -1);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryAllQueued), 0);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_SetAllQueued), 1);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryAllQueued), 1);
  EXPECT_EQ(u.ctl.bacBoolRequest(static_cast<baCtype_t>(99)), 1);  // unknown codes answer allQueued
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_ClearProducerInTransit), 0);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryCollocate), 0);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryPreProcess), 1);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryVmDispatch), 0);
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryFinished), 0);
  u.finished = 1;
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryFinished), 1);
  u.ctl.bacAbortProcessing();
  EXPECT_EQ(u.ctl.taskStatus->ccDidUserAbort(), 1);
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 1), 0);
  u.ctl.setScheduleName("");
  EXPECT_EQ(u.ctl.getScheduleName(), nullptr);
  u.ctl.setScheduleName("NIGHTLY");
  EXPECT_STREQ(u.ctl.getScheduleName(), "NIGHTLY");
  EXPECT_EQ(u.ctl.BacHandleSnapshotPreProcess(nullptr), 109);
}

// A worker of the test standing in for a started thread: counted in the controller's
// live threads (and in its producers or consumers) until it has seen at least n entries
// on its queue, or has given up waiting for them.  It takes what the queue holds and
// puts back what is not a death token, for the controller to release.
class StandInWorker {
 public:
  StandInWorker(ZccBackupController& ctl, fifoObject* q, int n, baCtype_t counter,
                std::chrono::milliseconds give_up = std::chrono::seconds(20))
      : ctl_(ctl), counter_(counter) {
    ++ctl_.liveThreads;
    ctl_.bacChangeReturnNum(counter_, 1, nullptr);
    thread_ = std::thread([this, q, n, give_up] {
      const auto until = std::chrono::steady_clock::now() + give_up;
      while (q->fifoQreturnNumEntries() < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::vector<void*> taken;
      for (void* e = nullptr; q->fifoQreturnNumEntries() > 0 && q->fifoQFlushing(&e) == 0 && e;) {
        taken.push_back(e);
        seen_ += e == FIFO_DEATH_TOKEN ? "T" : "x";
      }
      for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (*it != FIFO_DEATH_TOKEN) q->fifoQpush(*it, 1);
      ctl_.bacChangeReturnNum(counter_, -1, nullptr);
      --ctl_.liveThreads;  // the last thing done with the controller
    });
  }
  // The entries seen, from the head: "T" a death token, "x" anything else.
  std::string Join() {
    thread_.join();
    return seen_;
  }

 private:
  ZccBackupController& ctl_;
  baCtype_t counter_;
  std::string seen_;
  std::thread thread_;
};

using Clock = std::chrono::steady_clock;

// Not finished: every producer, and every consumer of each queue, finds a death token
// in front of what waits in its queue; the destructor then sleeps its two seconds.
TEST_F(Controller, AnUnfinishedRunIsToldToEndWithDeathTokensInFront) {
  auto u = std::make_unique<UnitController>();
  ASSERT_EQ(u->init(2), 0);
  backupSpec r = baInitDefaultSpec(nullptr, backType_Selective);
  r.fileSpec = fmNewFileSpec("/fs", "/a", "");
  ASSERT_EQ(u->ctl.bacRequestHandler(nullptr, &r), 0);
  fifoObject* q = u->addQueue();
  u->add(q, kQConsumers, 2);
  ASSERT_EQ(u->ctl.baSpecQ->fifoQreturnNumEntries(), 1);
  StandInWorker producer(u->ctl, u->ctl.baSpecQ, 2, baC_NumProducers);
  StandInWorker consumer(u->ctl, q, 2, baC_NumConsumers);
  const auto start = Clock::now();
  u.reset();
  const auto took = Clock::now() - start;
  EXPECT_EQ(producer.Join(), "Tx");
  EXPECT_EQ(consumer.Join(), "TT");
  EXPECT_GE(took, std::chrono::milliseconds(2000));
}

// Even with no thread left, a run whose flag is not set is waited on for two seconds.
TEST_F(Controller, AnUnfinishedControllerWithoutThreadsSleepsBeforeItGoes) {
  auto u = std::make_unique<UnitController>();
  ASSERT_EQ(u->init(2), 0);
  ASSERT_EQ(u->ctl.liveThreads, 0);
  const auto start = Clock::now();
  u.reset();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2000));
}

// A finished run gets no death token: the producer still counted sees nothing queued.
TEST_F(Controller, AFinishedRunGetsNoDeathTokens) {
  auto u = std::make_unique<UnitController>();
  ASSERT_EQ(u->init(2), 0);
  u->finished = 1;
  fifoObject* q = u->addQueue();
  u->add(q, kQConsumers, 1);
  StandInWorker producer(u->ctl, u->ctl.baSpecQ, 1, baC_NumProducers, std::chrono::milliseconds(500));
  StandInWorker consumer(u->ctl, q, 1, baC_NumConsumers, std::chrono::milliseconds(500));
  u.reset();
  EXPECT_EQ(producer.Join(), "");
  EXPECT_EQ(consumer.Join(), "");
}

// With the monitor monitoring, the destructor waits for the completion flag, however
// long it takes to come, though no thread of the controller is counted any more.
TEST_F(Controller, WithTheMonitorRunningTheDestructorWaitsForTheFlag) {
  auto u = std::make_unique<UnitController>();
  ASSERT_EQ(u->init(2), 0);
  ASSERT_EQ(u->ctl.bacBoolRequest(baC_SetMonitorRunning), 1);
  ASSERT_EQ(u->ctl.liveThreads, 0);
  int32_t* flag = &u->finished;
  Clock::time_point setAt;
  std::thread monitor([flag, &setAt] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    setAt = Clock::now();
    __atomic_store_n(flag, 1, __ATOMIC_SEQ_CST);
  });
  u.reset();  // the controller goes first, the flag after it
  const auto done = Clock::now();
  monitor.join();
  EXPECT_GE(done, setAt);
}

}  // namespace
}  // namespace enginetest
