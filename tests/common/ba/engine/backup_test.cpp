// Whole backups through the controller against the stand-in: what is stored, the run's
// code, and that every transaction is finished exactly once on every ending.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ba/status/ZccTaskStatus.h"
#include "common/dc/dcobject.h"
#include "common/dedup/dedupdb.h"
#include "common/unx/psdelta.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ut/base/rc.h"
#include "engine_util.h"
#include "tests/common/test_wait.h"

namespace enginetest {
namespace {

class Backup : public ::testing::Test {
 protected:
  void SetUp() override { Begin(); }
  TestTempDir dir{"babackup"};

  // The files of t with the given indexes, sorted.
  static std::vector<std::string> Files(const Tree& t, std::vector<int> idx) {
    std::vector<std::string> v;
    for (int i : idx) v.push_back(t.files[static_cast<size_t>(i)]);
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::vector<int> Codes() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().postCodes;
  }
  // The first request's producer waits in the request handler until until() holds, so
  // that the second request's queue meets its failure while the first queue still has
  // its producer and its consumer.
  void HoldFirstRequestUntil(std::function<bool()> until) {
    S().beforeRequest = [this, until](int n) {
      if (n == 1) held_ = testWaitFor(until);
    };
  }
  std::atomic<bool> held_{false};
  // Two producers with a queue each; the first send, on the second request's queue, is
  // refused with 41 while the first request waits until until() holds.  Every object is
  // stored all the same, and nothing is reported failed.
  void TwoQueuesFirstSendRefused(uint32_t flags, const std::function<bool(FrontEnd&)>& until) {
    Tree t = MakeTree(dir.path() + "/tree", 2, 3, 2000);
    S().resultOfSend = {{1, 41}};
    FrontEnd fe;
    ASSERT_TRUE(fe.ok()) << fe.node().Log();
    HoldFirstRequestUntil([&fe, until] { return until(fe); });
    ASSERT_EQ(fe.Init(5, flags), 0);
    ASSERT_TRUE(fe.SecondProducer());
    ASSERT_EQ(fe.Queue(t), 0);
    EXPECT_EQ(fe.Wait(), 0) << fe.node().Log();
    EXPECT_TRUE(held_) << "the first request was not held";
    ExpectEveryTxnFinishedOnce();
    EXPECT_EQ(Codes(), std::vector<int>(6, 0));
    EXPECT_EQ(S().reportsFailed.load(), 0);
    EXPECT_EQ(fe.Inventory(), Files(t, {0, 1, 2, 3, 4, 5}));
  }
  static int CountOf(int code) {
    std::vector<int> c = Codes();
    return static_cast<int>(std::count(c.begin(), c.end(), code));
  }
};

TEST_F(Backup, EveryObjectIsStoredOnceAndEveryTransactionFinishedOnce) {
  Tree t = MakeTree(dir.path() + "/tree", 3, 4, 3000);
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), 0) << fe.node().Log();
  EXPECT_EQ(fe.finished, 1);
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(Codes(), std::vector<int>(12, 0));
  std::vector<std::string> want = t.files;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(fe.Inventory(), want);
}

// One queue with one consumer: the send results and what becomes of the transactions
// (the consumer sends them in order, so the nth send is known).
struct Ending {
  const char* name;
  std::map<int, int> resultOfSend;
  std::set<int> deferSend;
  const char* config;           // server configuration lines
  int wantRc;                   // the run's code
  std::vector<int> wantStored;  // indexes of the files in the inventory
  std::vector<int> wantCodes;   // the first post-processing codes, in order
  int restCode;                 // the code of every later post-processing (-1: none may follow)
  int wantReported;             // transactions reported failed
  int wantConsumers;            // consumers made
};

class BackupEnding : public Backup, public ::testing::WithParamInterface<Ending> {};

TEST_P(BackupEnding, EachTransactionEndsOnceWithItsCode) {
  const Ending& e = GetParam();
  Tree t = MakeTree(dir.path() + "/tree", 1, 4, 2000);
  {
    std::lock_guard<std::mutex> g(S().lock);
    S().resultOfSend = e.resultOfSend;
    S().deferSend = e.deferSend;
  }
  FrontEnd fe(e.config);
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), e.wantRc) << fe.node().Log();
  EXPECT_EQ(fe.finished, 1);
  ExpectEveryTxnFinishedOnce();
  std::vector<int> codes = Codes();
  ASSERT_GE(codes.size(), e.wantCodes.size());
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + static_cast<long>(e.wantCodes.size())), e.wantCodes);
  for (size_t i = e.wantCodes.size(); i < codes.size(); ++i) EXPECT_EQ(codes[i], e.restCode) << "code " << i;
  EXPECT_EQ(S().reportsFailed.load(), e.wantReported);
  EXPECT_EQ(S().consumersMade.load(), e.wantConsumers);
  EXPECT_EQ(fe.Inventory(), Files(t, e.wantStored));
}

const Ending kEndings[] = {
    {"AllCommitted", {}, {}, "", 0, {0, 1, 2, 3}, {0, 0, 0, 0}, -1, 0, 1},
    // The only consumer of the run cannot hand the transaction on: failed, and on.
    {"OnlyConsumerReportsItsObjectsFailed", {{2, 41}}, {}, "", 0, {0, 2, 3}, {0, 41, 0, 0}, -1, 1, 1},
    // The vote on the second arrives with the third send.
    {"DeferredVoteInTheMiddle", {}, {2}, "", 0, {0, 1, 2, 3}, {0, 0, 0, 0}, -1, 0, 1},
    // The vote on the last arrives when the death token is taken.
    {"DeferredVoteOfTheLast", {}, {4}, "", 0, {0, 1, 2, 3}, {0, 0, 0, 0}, -1, 0, 1},
    // A new consumer sends the transaction again.
    {"NewConsumerSendsItAgain", {{2, 972}}, {}, "", 0, {0, 1, 2, 3}, {0, 0, 0, 0}, -1, 0, 2},
    {"SessionStateRebuiltOnce", {{2, 255}}, {}, "", 0, {0, 1, 2, 3}, {0, 0, 0, 0}, -1, 0, 2},
    // Refused again after its retry: failed with 863, the rest goes on.
    {"RetriedOnceThenFailed", {{2, 254}, {3, 254}}, {}, "", 0, {0, 2, 3}, {0, 863, 0, 0}, -1, 1, 2},
    // Any other code ends the run with it; what is still queued is finished with 125.
    {"OtherCodeAbortsTheRun", {{2, 13}}, {}, "", 13, {0}, {0, 13}, 125, 0, 1},
    // Out of space (the server refuses the second insert with its reason): the rest is
  // only logged.
    {"NoSpaceLogsTheRest", {}, {}, "fault server_full 1 nth=2\n", 11, {0}, {0, 11}, 11, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, BackupEnding, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

TEST_F(Backup, AnotherConsumerOfTheQueueTakesTheTransactionBack) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 4, 2000);
  S().resultOfSend = {{2, 41}};
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  // The third send is the other consumer's: it goes on once the refused one has handed
  // its transaction back and ended, so the other is still reading the queue then.
  S().beforeSend = [&](int n) {
    if (n == 3) {
      EXPECT_TRUE(testWaitFor([&] { return fe.Consumers() == 1; }));
    }
  };
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_TRUE(fe.SecondConsumer());
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), 0) << fe.node().Log();
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(Codes(), std::vector<int>(4, 0));
  EXPECT_EQ(S().reportsFailed.load(), 0);
  EXPECT_EQ(fe.Inventory(), Files(t, {0, 1, 2, 3}));
}

TEST_F(Backup, TheOnlyConsumerOfAQueuePassesItsTransactionsToAnotherQueue) {
  // While the first request is held, its queue's consumer stores the second queue's
  // three transactions, the one refused there among them.
  TwoQueuesFirstSendRefused(BAC_OWN_CONSUMER_SESSIONS, [](FrontEnd&) {
    std::lock_guard<std::mutex> g(S().lock);
    return S().stored.size() >= 3;
  });
}

TEST_F(Backup, WithCollocationTheQueueIsParkedUntilAnotherConsumerTakesIt) {
  // The refusing consumer has parked its queue and gone while the other queue still runs.
  TwoQueuesFirstSendRefused(BAC_OWN_CONSUMER_SESSIONS | BAC_COLLOCATE,
                            [](FrontEnd& fe) { return S().sends.load() >= 1 && fe.Consumers() == 1; });
}

TEST_F(Backup, ARefusedReplacementFinishesTheTransactionWithoutASend) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 4, 2000);
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  S().resultOfSend = {{2, 972}};
  // The run is being aborted when the consumer asks for its replacement.
  S().beforeSend = [&](int n) {
    if (n == 2) fe.ctl().bacAbortProcessing();
  };
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  fe.Wait();
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(CountOf(972), 1);
  EXPECT_EQ(S().reportsFailed.load(), 1);
  EXPECT_EQ(S().consumersMade.load(), 1);
  EXPECT_EQ(S().sends.load(), 2);
  EXPECT_EQ(fe.Inventory(), Files(t, {0}));
}

TEST_F(Backup, AnAbortAnsweredByTheOutputEndsTheRunWith101) {
  Tree t = MakeTree(dir.path() + "/tree", 2, 3, 2000);
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  fe.out().abortOn = ZCC_MSG_START;
  // The message loop reports the first start; the second send waits for its answer.
  S().beforeSend = [&](int n) {
    if (n != 2) return;
    EXPECT_TRUE(testWaitFor([&]() -> bool { return fe.ctl().bacGetTaskObject()->ccDidUserAbort() != 0; }));
  };
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), RC_USER_ABORT);
  EXPECT_EQ(fe.finished, 1);
  ExpectEveryTxnFinishedOnce();
  // The status loop takes the start as it comes, so the abort reaches the run during its
  // first send or while the second waits: no send after that, and what the server holds
  // is what the run says it stored.
  EXPECT_GE(S().sends.load(), 1);
  EXPECT_LE(S().sends.load(), 2);
  EXPECT_EQ(CountOf(RC_USER_ABORT), 1);
  const std::vector<std::string> stored = fe.Inventory();
  EXPECT_LE(stored.size(), 1u);
  EXPECT_EQ(stored, fe.Stored());
}

TEST_F(Backup, ACancelledRunFinishesWhatWasQueued) {
  Tree t = MakeTree(dir.path() + "/tree", 2, 3, 2000);
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  S().afterSend = [&](int n) {
    if (n == 2) fe.ctl().bacAbortProcessing();
  };
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  fe.Wait();
  EXPECT_EQ(fe.finished, 1);
  ExpectEveryTxnFinishedOnce();
  const std::vector<std::string> stored = fe.Inventory();
  EXPECT_GE(stored.size(), 2u);
  EXPECT_LT(stored.size(), 6u);
  EXPECT_EQ(stored, fe.Stored());
}

TEST_F(Backup, AServerThatGoesAwayEndsTheRunWithoutCommRestart) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 4, 2000);
  FrontEnd fe("", [](clientOptions& o) { o.commRestartDuration = 0; });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  S().afterSend = [&](int n) {
    if (n == 2) fe.node().stop();
  };
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  const int rc = fe.Wait();
  EXPECT_EQ(rc, RC_NO_REOPEN);
  EXPECT_EQ(fe.finished, 1);
  ExpectEveryTxnFinishedOnce();
  // The session check before the third fails: what is left in the queue is given up.
  std::vector<int> codes = Codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  for (size_t i = 2; i < codes.size(); ++i) EXPECT_EQ(codes[i], 125);
  EXPECT_EQ(fe.Stored(), Files(t, {0, 1}));
}

TEST_F(Backup, WithCommRestartTheConsumerSignsOnAgainAndGoesOn) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 4, 2000);
  FrontEnd fe("", [](clientOptions& o) {
    o.commRestartDuration = 1;
    o.commRestartInterval = 0;
  });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  bool restarted = false;
  S().afterSend = [&](int n) {
    if (n == 2) restarted = fe.node().Restart();
  };
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), 0) << fe.node().Log();
  EXPECT_TRUE(restarted);
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(Codes(), std::vector<int>(4, 0));
  EXPECT_EQ(fe.Inventory(), Files(t, {0, 1, 2, 3}));
}

TEST_F(Backup, AConsumerWhoseFirstEntryIsADeathTokenOpensNoSession) {
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(2), 0);
  EXPECT_EQ(fe.Wait(), 0);
  EXPECT_EQ(fe.finished, 1);
  EXPECT_EQ(S().consumersMade.load(), 0);
  fe.Inventory();
  // The main session and the producer's own.
  EXPECT_EQ(fe.SessionPeak(), 2) << fe.node().Log();
}

TEST_F(Backup, AWaitPromptIsAnsweredByTheOutput) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 2, 2000);
  S().requestCallback = BA_CB_WAIT;
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  fe.out().replies[ZCC_MSG_WAIT] = 909;
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), 0);
  // The producer's prompt reached the output with the object's name, the reply came
  // back, and the tasklet was not held while the prompt waited.
  EXPECT_EQ(S().requestCallbackAnswer.load(), 909);
  int prompts = 0;
  for (const batest::RecordingOutput::Seen& seen : fe.out().all()) {
    if (seen.id != ZCC_MSG_WAIT) continue;
    ++prompts;
    EXPECT_EQ(seen.name, t.root + t.files[0]);
    EXPECT_TRUE(seen.waited);
    EXPECT_TRUE(seen.taskletFree);
  }
  EXPECT_EQ(prompts, 1);
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(fe.Inventory(), Files(t, {0, 1}));
}

TEST_F(Backup, DeduplicatingConsumersShareOneCacheDatabase) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 4, 2000);
  const std::string cache = dir.path() + "/cache";
  mkdir(cache.c_str(), 0700);
  // One object a transaction, and a server slow to answer: the first consumer is still
  // waiting for its first commit when the second looks at the queue, so both get work.
  FrontEnd fe("dedup = on\nadd_funcbits 46\ntxn_group_limit 1\nfault latency_ms 20\n", [&](clientOptions& o) {
    o.deduplication = 1;
    o.enableDedupCache = 1;
    snprintf(o.dedupCachePath, sizeof o.dedupCachePath, "%s", cache.c_str());
  });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(DedupDBP, nullptr);
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_TRUE(fe.SecondConsumer());
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), 0) << fe.node().Log();
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(fe.Inventory(), Files(t, {0, 1, 2, 3}));
  EXPECT_EQ(S().consumersMade.load(), 2);
  EXPECT_EQ(S().consumersWithDedup.load(), 2);
  // One database for the process, in the cache folder, for this node.
  ASSERT_NE(DedupDBP, nullptr);
  const std::string path = DedupDBP->pathFileName();
  EXPECT_EQ(path.rfind(cache + "/", 0), 0u) << path;
  EXPECT_NE(path.find("NODE1"), std::string::npos) << path;
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  delete DedupDBP;
  DedupDBP = nullptr;
}

// The server takes two sessions of the node: the main one and the producer's.  The
// consumer cannot open its own, shares the producer's and, deduplicating, ends with the
// refusal's code; the run stops, and what was queued is finished all the same.
// With SUBFILEBACKUP on, a consumer gets the sub-file cache when the server's sign-on
// allows deltas; otherwise it says so and goes on without it.
dcOptionValues& SubfileValues() {
  static dcOptionValues v = {};
  return v;
}

struct SubfileConsumerCase {
  const char* name;
  int serverSetting;
  int withCache;        // consumers given the cache
  bool toldNotAllowed;  // message 1272
};

const SubfileConsumerCase kSubfileConsumers[] = {
    {"ServerTakesDeltas", 2, 1, false},
    {"ServerRefusesDeltas", 1, 0, true},
};

class SubfileConsumer : public Backup, public ::testing::WithParamInterface<SubfileConsumerCase> {
 protected:
  void SetUp() override {
    Backup::SetUp();
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcOptionValues& v = SubfileValues();
    v.subfileBackup = 1;
    snprintf(v.cachePath, sizeof v.cachePath, "%s/cache", dir.path().c_str());
    v.cacheSize = 10485760;
    dcSetOptionSource([](dcOptionValues* out) {
      *out = SubfileValues();
      return 0;
    });
  }
  void TearDown() override {
    dcSetOptionSource(nullptr);
    psSetDeltaPlatform(0);
  }
};

TEST_P(SubfileConsumer, GetsTheCacheWhenTheServerAllowsIt) {
  const SubfileConsumerCase& c = GetParam();
  Tree t = MakeTree(dir.path() + "/tree", 1, 2, 2000);
  FrontEnd fe("subfile_backup " + std::to_string(c.serverSetting) + "\n",
              [](clientOptions& o) { o.subfileBackup = 1; });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(1), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(fe.Queue(t), 0);
  const int rc = fe.Wait();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0) << fe.node().Log();
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(S().consumersMade.load(), 1);
  EXPECT_EQ(S().consumersWithSubfile.load(), c.withCache);
  EXPECT_EQ(out.find("The server does not allow sub-file backup for this node") != std::string::npos,
            c.toldNotAllowed)
      << out;
  EXPECT_EQ(fe.Inventory(), Files(t, {0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Rows, SubfileConsumer, ::testing::ValuesIn(kSubfileConsumers),
                         [](const auto& i) { return std::string(i.param.name); });

// A consumer's own session has large buffers from a disk buffer of 32 KB on; the main
// session and its options stay as they were.
struct LargeBufferRow {
  const char* name;
  uint32_t diskBuffSize;
  int dedup;
  int disableDedup;      // deduplication switched off for the process
  int withLargeBuffers;  // consumers on a large-buffer session
  int marked;            // consumers on a session marked as a deduplicating consumer's
};

// The option, not the process's switch, decides the session; the switch only keeps the
// consumer from deduplicating.
const LargeBufferRow kLargeBufferRows[] = {
    {"Below32", 31, 0, 0, 0, 0},
    {"Exactly32", 32, 0, 0, 1, 0},
    {"Above32", 256, 0, 0, 1, 0},
    {"Exactly32Deduplicating", 32, 1, 0, 1, 1},
    {"Exactly32DeduplicationOffForTheProcess", 32, 1, 1, 1, 1},
};

class ConsumerLargeBuffers : public Backup, public ::testing::WithParamInterface<LargeBufferRow> {};

TEST_P(ConsumerLargeBuffers, OnlyTheConsumersSessionGetsThem) {
  const LargeBufferRow& r = GetParam();
  Tree t = MakeTree(dir.path() + "/tree", 1, 2, 2000);
  FrontEnd fe(r.dedup ? "dedup = on\nadd_funcbits 46\n" : "", [&](clientOptions& o) {
    o.diskBuffSize = r.diskBuffSize;
    o.largeCommBuffers = 0;
    o.deduplication = r.dedup;
  });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  clientOptions* mainOpts = fe.main()->sessGetOptions();
  ASSERT_NE(mainOpts, nullptr);
  ASSERT_EQ(fe.Init(2), 0);
  bGDisableDeduplication = r.disableDedup;
  ASSERT_EQ(fe.Queue(t), 0);
  const int rc = fe.Wait();
  bGDisableDeduplication = 0;
  EXPECT_EQ(rc, 0) << fe.node().Log();
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(S().consumersMade.load(), 1);
  EXPECT_EQ(S().consumersWithLargeBuffers.load(), r.withLargeBuffers);
  EXPECT_EQ(S().consumersOnMarkedSessions.load(), r.marked);
  EXPECT_EQ(S().consumersWithDedup.load(), r.dedup && !r.disableDedup ? 1 : 0);
  EXPECT_EQ(fe.main()->sessGetOptions(), mainOpts);
  EXPECT_EQ(mainOpts->largeCommBuffers, 0);
  EXPECT_EQ(mainOpts->diskBuffSize, r.diskBuffSize);
  EXPECT_EQ(mainOpts->deduplication, r.dedup);
  EXPECT_FALSE(fe.main()->sessGetBool(SESS_ATTR_LARGE_BUFFERS));
  EXPECT_EQ(fe.Inventory(), Files(t, {0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsumerLargeBuffers, ::testing::ValuesIn(kLargeBufferRows),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Backup, ADeduplicatingConsumerOnTheProducersSessionEnds) {
  Tree t = MakeTree(dir.path() + "/tree", 1, 2, 2000);
  FrontEnd fe("dedup = on\nadd_funcbits 46\nmax_sessions 2\n", [&](clientOptions& o) { o.deduplication = 1; });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(2), 0);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_NE(fe.Wait(), 0) << fe.node().Log();
  EXPECT_EQ(fe.finished, 1);
  EXPECT_EQ(S().consumersMade.load(), 0);
  ExpectEveryTxnFinishedOnce();
  EXPECT_EQ(fe.Inventory(), std::vector<std::string>{});
}

// How many sessions a run opens, by RESOURCEUTILIZATION and the server's features.  The
// threshold holds new producers and consumers back; the first consumer of a queue comes
// with its producer, so a run of one queue has at most one session above it.
struct SessionRow {
  const char* name;
  int resourceUtil;
  const char* config;
  bool shareMain;
  int threshold;  // the threshold the run chose
  int peak;       // the session peak this short run reaches
};

class BackupSessions : public Backup, public ::testing::WithParamInterface<SessionRow> {};

TEST_P(BackupSessions, TheRunStaysWithinItsThreshold) {
  const SessionRow& r = GetParam();
  Tree t = MakeTree(dir.path() + "/tree", 4, 3, 2000);
  FrontEnd fe(r.config);
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(r.resourceUtil, BAC_OWN_CONSUMER_SESSIONS, 0, r.shareMain), 0);
  EXPECT_EQ(getsessionThreshold(), r.threshold);
  ASSERT_EQ(fe.Queue(t), 0);
  EXPECT_EQ(fe.Wait(), 0) << fe.node().Log();
  ExpectEveryTxnFinishedOnce();
  std::vector<std::string> want = t.files;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(fe.Inventory(), want);
  EXPECT_EQ(fe.SessionPeak(), r.peak) << fe.node().Log();
  EXPECT_LE(fe.SessionPeak(), r.threshold + 1);
}

const SessionRow kSessionRows[] = {
    // Threshold 1: everything goes through the main session.
    {"OneSharesTheMainSession", 1, "", true, 1, 1},
    // The main session, the producer's and the consumer's.
    {"Zero", 0, "", false, 2, 3},
    {"Two", 2, "", false, 2, 3},
    {"Five", 5, "", false, 4, 3},
    {"Ten", 10, "", false, 8, 3},
    {"Eleven", 11, "", false, 11, 3},
    {"AHundred", 100, "", false, 100, 3},
    {"NegativeIsTakenAsZero", -4, "", false, 2, 3},
    // Without the feature a value above 2 is taken as 0.
    {"NineWithoutTheFeature", 9, "remove_funcbits 10\n", false, 2, 3},
};

INSTANTIATE_TEST_SUITE_P(Rows, BackupSessions, ::testing::ValuesIn(kSessionRows),
                         [](const ::testing::TestParamInfo<SessionRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace enginetest
