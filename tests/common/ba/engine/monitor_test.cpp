// The performance monitor's rules: one check of the queues' wait times on a controller
// without threads whose thread starts are recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/journal/jnlclient.h"
#include "common/com/sessattr.h"
#include "common/thrd/mutex.h"
#include "common/unx/sys/psthread.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"
#include "unit_util.h"

namespace enginetest {
namespace {

// Records the starts the monitor asks for; each answers accepted.
class RecordingController : public ZccBackupController {
 public:
  std::vector<std::pair<baCtype_t, fifoObject*>> asked;
  int answer = 1;
  int bacNewCPRequest(baCtype_t code, fifoObject* q) override {
    asked.push_back({code, q});
    return answer;
  }
};

class MonitorCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setsessionThreshold(BAC_DEFAULT_THRESHOLD);
    ASSERT_EQ(ctl.bacInit(&tm.mgr, &finished, &sess, nullptr, BAC_OWN_CONSUMER_SESSIONS, 10, 0, 0), 0);
    q = newfifoObject();
    q->fifoQchangeMaxQSize(-kFifoDefaultMaxQSize);
    ASSERT_EQ(ctl.bacTxnQRequest(&q, baC_QRegister, 0), 1);
    r.controller = &ctl;
    r.monitorInterval = 10;
    r.isBaCFinished = &finished;
    r.threadManager = &tm.mgr;
    r.baSpecQ = ctl.baSpecQ;
    m = std::make_unique<ZccBaPerformanceMonitor>(&r);
  }
  int get(const QCounter& c) { return ctl.bacTxnQRequest(&q, c.code, 0); }
  void add(const QCounter& c, int d) { ctl.bacTxnQRequest(&q, c.code, d); }
  int askedFor(baCtype_t code) {
    int n = 0;
    for (auto& a : ctl.asked) n += a.first == code;
    return n;
  }

  FakeManager tm;
  FakeSession sess;
  int32_t finished = 0;
  RecordingController ctl;
  fifoObject* q = nullptr;
  threadLaunchRecord r{};
  std::unique_ptr<ZccBaPerformanceMonitor> m;
};

// The start wait looks at the start flags once a second: a thread that ends meanwhile
// does not cut the second short.
TEST_F(MonitorCheck, TheStartWaitLooksOnceASecond) {
  std::thread starter([this] {
    psThreadDelay(50);
    ctl.bacBoolRequest(baC_SetProducerStarted);
    ctl.bacBoolRequest(baC_SetConsumerStarted);
    pkPostCb(&ctl.threadEndedCond);
  });
  const auto start = std::chrono::steady_clock::now();
  m->waitForStart();
  const auto waited = std::chrono::steady_clock::now() - start;
  starter.join();
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(ctl.bacBoolRequest(baC_QueryMonitorRunning), 1);
  // A monitoring monitor settles the run, which the controller's destructor waits for.
  __atomic_store_n(&finished, 1, __ATOMIC_SEQ_CST);
}

TEST_F(MonitorCheck, ThresholdsAndCyclesFollowTheInterval) {
  EXPECT_EQ(m->consumerThreshold, 10000);
  EXPECT_EQ(m->producerThreshold, -10000);
  EXPECT_EQ(m->checkCycles, 2);
  for (auto [interval, cycles] : {std::pair{4, 1}, {9, 1}, {10, 2}, {45, 9}}) {
    r.monitorInterval = interval;
    EXPECT_EQ(ZccBaPerformanceMonitor(&r).checkCycles, cycles) << interval;
  }
}

std::atomic<int> gPings{0};
Comm_p* gPinged = nullptr;

// Each check pings the journal daemon's connection when the run has one, and only then.
TEST_F(MonitorCheck, EachCheckPingsTheJournalConnection) {
  static const jnlClientFuncs_t kClient = {
      nullptr, nullptr, [](Comm_p*) { return 0; },
      [](Comm_p* c) {
        gPinged = c;
        ++gPings;
      },
      nullptr};
  jnlInstallClient(&kClient);
  gPings = 0;
  m->checkQueues();
  EXPECT_EQ(gPings.load(), 0);
  int mark = 0;
  auto* conn = reinterpret_cast<Comm_p*>(&mark);  // never used as a connection here
  ctl.journalComm = conn;
  m->checkQueues();
  m->checkQueues();
  ctl.journalComm = nullptr;
  jnlInstallClient(nullptr);
  EXPECT_EQ(gPings.load(), 2);
  EXPECT_EQ(gPinged, conn);
}

TEST_F(MonitorCheck, HeldUpProducersGetAConsumerAndTheQueueWidens) {
  add(kQProducers, 1);
  q->fifoQchangeWaitTime(-10001);
  m->checkQueues();
  ASSERT_EQ(askedFor(baC_NewConsumer), 1);
  EXPECT_EQ(ctl.asked[0].second, q);
  EXPECT_EQ(q->fifoQreturnMaxQSize(), 3);
  EXPECT_EQ(q->fifoQreturnWaitTime(), 0);  // the whole wait is taken away
  EXPECT_EQ(UnitController::entries(q), "");
}

TEST_F(MonitorCheck, ANewConsumerOfAQueueWithoutProducersGetsItsToken) {
  q->fifoQchangeWaitTime(-20000);
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewConsumer), 1);
  EXPECT_EQ(UnitController::entries(q), "T");
  EXPECT_EQ(get(kQDeathTokens), 1);
}

TEST_F(MonitorCheck, AHeadThatDoesNotMoveGetsAConsumerUnlessOnItsWayToAReplacement) {
  add(kQProducers, 1);
  txnSpec_t t{};
  q->fifoQinsert(&t);
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewConsumer), 0);  // first sight of the head
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewConsumer), 1);  // the same head, nobody waited
  t.result = 972;
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewConsumer), 1);
  t.result = 973;
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewConsumer), 1);
  void* e = nullptr;
  q->fifoQFlushing(&e);
}

// A single consumer that keeps its queue moving while its producer waits about 1.9 s
// of every 2 s check (what a 1 GiB run at RESOURCEUTILIZATION 10 shows): the wait
// decays by an eighth at each check and first passes the producer threshold at the
// ninth check, some 17 s into the run.
TEST_F(MonitorCheck, ProducersHeldUpBetweenMovingHeadsGetAConsumerOnlyAtTheNinthCheck) {
  add(kQProducers, 1);
  txnSpec_t t[10]{};
  for (int check = 1; check <= 9; ++check) {
    void* e = nullptr;
    q->fifoQFlushing(&e);  // the consumer took the last head
    ASSERT_EQ(q->fifoQinsert(&t[check]), 0);
    q->fifoQchangeWaitTime(-1900);
    m->checkQueues();
    EXPECT_EQ(askedFor(baC_NewConsumer), check < 9 ? 0 : 1) << "check " << check;
    if (check == 8) {
      EXPECT_EQ(q->fifoQreturnWaitTime(), -9979 - (-9979 / 8));  // just short of the threshold
    }
  }
  EXPECT_EQ(q->fifoQreturnWaitTime(), 0);
  void* e = nullptr;
  q->fifoQFlushing(&e);
}

// At RESOURCEUTILIZATION 10, through the controller's own start rules: a producer held
// up past the threshold gets a consumer of its queue; with the process's sessions at the
// threshold of 8 it gets none, however long it waited.
TEST(MonitorAtTen, AHeldUpProducerGetsAConsumerUntilTheSessionsReachTheThreshold) {
  setsessionThreshold(BAC_DEFAULT_THRESHOLD);
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  EXPECT_EQ(getsessionThreshold(), 8);
  fifoObject* q = u.addQueue();
  u.add(q, kQProducers, 1);
  threadLaunchRecord r{};
  r.controller = &u.ctl;
  r.monitorInterval = u.ctl.monitorInterval;
  r.isBaCFinished = &u.finished;
  r.threadManager = &u.tm.mgr;
  r.baSpecQ = u.ctl.baSpecQ;
  ZccBaPerformanceMonitor m(&r);
  ASSERT_EQ(m.producerThreshold, -10000);
  auto consumerStarts = [&] {
    int n = 0;
    for (const FakeManager::Start& s : u.tm.starts) n += s.entry == callDoCThread2 && s.queue == q;
    return n;
  };
  ASSERT_LT(getnumServerSessions(), getsessionThreshold());
  // Held up just short of the threshold: nothing yet.
  q->fifoQchangeWaitTime(-9999);
  m.checkQueues();
  EXPECT_EQ(consumerStarts(), 0);
  // Past it: a consumer of this queue, the queue three entries wider.
  q->fifoQchangeWaitTime(-9999 / 8 - 2);
  ASSERT_LT(q->fifoQreturnWaitTime(), -10000);
  m.checkQueues();
  EXPECT_EQ(consumerStarts(), 1);
  EXPECT_EQ(u.get(q, kQConsumerInTransit), 1);
  EXPECT_EQ(q->fifoQreturnMaxQSize(), 3);
  EXPECT_EQ(q->fifoQreturnWaitTime(), 0);
  u.add(q, kQConsumerInTransit, -1);  // the new consumer is running
  // The sessions at the threshold: the producer waits on, with no further consumer.
  const int threshold = getsessionThreshold();
  setsessionThreshold(getnumServerSessions());
  q->fifoQchangeWaitTime(-30000);
  m.checkQueues();
  EXPECT_EQ(consumerStarts(), 1);
  EXPECT_EQ(u.get(q, kQConsumerInTransit), 0);
  EXPECT_EQ(q->fifoQreturnMaxQSize(), 3);
  setsessionThreshold(threshold);
  q->fifoQchangeWaitTime(-30000);
  m.checkQueues();
  EXPECT_EQ(consumerStarts(), 2) << "below the threshold again";
  setsessionThreshold(BAC_DEFAULT_THRESHOLD);
}

struct RetireRow {
  const char* name;
  int created, tokens, producers;
  bool retired;
};
const RetireRow kRetire[] = {
    {"ThreeCreatedOneTokenRetires", 3, 1, 1, true},
    {"TwoCreatedOneTokenKeepsItsLast", 2, 1, 1, false},
    {"NoProducersNoRetirement", 3, 0, 0, false},
};

class MonitorRetire : public MonitorCheck, public ::testing::WithParamInterface<RetireRow> {};

TEST_P(MonitorRetire, IdleConsumersRetireWhileOneRemains) {
  const RetireRow& row = GetParam();
  add(kQConsumersCreated, row.created);
  add(kQDeathTokens, row.tokens);
  add(kQProducers, row.producers);
  q->fifoQchangeMaxQSize(6);
  q->fifoQchangeWaitTime(10001);
  const int threshold = m->producerThreshold;
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewConsumer), 0);
  if (row.retired) {
    EXPECT_EQ(UnitController::entries(q), "T");
    EXPECT_EQ(get(kQRetireTokens), 1);
    EXPECT_EQ(get(kQDeathTokens), row.tokens + 1);
    EXPECT_EQ(q->fifoQreturnMaxQSize(), 3);
    EXPECT_EQ(m->producerThreshold, threshold - 2000);
    EXPECT_EQ(q->fifoQreturnWaitTime(), 0);
  } else {
    EXPECT_EQ(UnitController::entries(q), "");
    EXPECT_EQ(m->producerThreshold, threshold);
    EXPECT_EQ(q->fifoQreturnWaitTime(), 10001 - 10001 / 8);  // an eighth decays
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorRetire, ::testing::ValuesIn(kRetire),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorCheck, AnEmptySpecificationQueueRetiresAProducerOnlyWhenSeveralRun) {
  ctl.bacChangeReturnNum(baC_NumProducers, 1, nullptr);
  ctl.baSpecQ->fifoQchangeWaitTime(20000);
  m->checkQueues();
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnNumEntries(), 0);
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnWaitTime(), 20000 - 20000 / 8);
  ctl.bacChangeReturnNum(baC_NumProducers, 1, nullptr);
  m->checkQueues();
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnNumEntries(), 1);
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnIndex0(), FIFO_DEATH_TOKEN);
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnWaitTime(), 0);
}

TEST_F(MonitorCheck, ARequestTakenToBePutBackKeepsTheProducers) {
  ctl.bacChangeReturnNum(baC_NumProducers, 2, nullptr);
  ctl.bacSpecTaking();
  EXPECT_FALSE(ctl.bacSpecQEmpty());
  ctl.baSpecQ->fifoQchangeWaitTime(20000);
  m->checkQueues();
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnNumEntries(), 0);
  ctl.bacSpecDone();
  EXPECT_TRUE(ctl.bacSpecQEmpty());
  m->checkQueues();
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnNumEntries(), 1);
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnIndex0(), FIFO_DEATH_TOKEN);
}

TEST_F(MonitorCheck, ASpecificationWaitingTwoChecksAsksForAProducer) {
  backupSpec s{};
  ctl.baSpecQ->fifoQinsert(&s);
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewProducer), 0);
  m->checkQueues();
  EXPECT_EQ(askedFor(baC_NewProducer), 1);
  void* e = nullptr;
  ctl.baSpecQ->fifoQFlushing(&e);
}

TEST_F(MonitorCheck, TheRequestQueueLinesOfTheTraceNameIt) {
  TestTempDir dir("monitortrace");
  TraceCapture tc(dir.path() + "/monitor.trace", "TXN");
  backupSpec s{};
  ctl.baSpecQ->fifoQinsert(&s);
  m->checkQueues();
  void* e = nullptr;
  ctl.baSpecQ->fifoQFlushing(&e);
  // All requests queued and none left: one death token per producer.
  ctl.bacChangeReturnNum(baC_NumProducers, 1, nullptr);
  ctl.bacBoolRequest(baC_SetAllQueued);
  ctl.bacBoolRequest(baC_SetConsumerStarted);
  ctl.bacBoolRequest(baC_SetProducerStarted);
  ctl.bacChangeReturnNum(baC_NumConsumers, 1, nullptr);
  ctl.bacBoolRequest(baC_ClearProducerInTransit);
  m->checkCycles = 1000;
  // One cycle: the monitor returns once the counters it placed tokens for reach 0.
  ctl.baSpecQ->fifoQchangeWaitTime(0);
  std::thread t([&] { m->Monitor(); });
  while (ctl.baSpecQ->fifoQreturnNumEntries() == 0) psThreadDelay(5);
  ctl.bacChangeReturnNum(baC_NumProducers, -1, nullptr);
  ctl.bacChangeReturnNum(baC_NumConsumers, -1, nullptr);
  pkPostCb(&ctl.threadEndedCond);
  t.join();
  const std::string text = tc.stop();
  EXPECT_NE(text.find("Current ba Spec Q entry is "), std::string::npos) << text;
  EXPECT_NE(text.find("Placing death token on ba Spec Q.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("request queue"), std::string::npos) << text;
  while (ctl.baSpecQ->fifoQFlushing(&e) == 0 && e) {
  }
}

// The exit ends the workers without their counts coming down, then runs the monitor's
// clean-up on its own thread: the flag is set after a bounded wait all the same.
TEST_F(MonitorCheck, TheExitsCleanUpSetsTheFlagThoughCountedWorkersNeverEnd) {
  ctl.bacChangeReturnNum(baC_NumProducers, 1, nullptr);
  ctl.bacChangeReturnNum(baC_NumConsumers, 1, nullptr);
  ++ctl.liveThreads;  // the monitor's own count, which its clean-up takes away
  m->ownThread = psThreadSelf() + 1;
  ZccBaPerformanceMonitor::Cleanup(m.release());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(ctl.monitorDone, 1);
  ctl.bacChangeReturnNum(baC_NumProducers, -1, nullptr);
  ctl.bacChangeReturnNum(baC_NumConsumers, -1, nullptr);
}

}  // namespace
}  // namespace enginetest
