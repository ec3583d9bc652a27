// The transaction-queue table: each request on a controller without threads.
#include <gtest/gtest.h>

#include <thread>

#include "common/com/sessattr.h"
#include "common/ut/testflag.h"
#include "unit_util.h"

namespace enginetest {
namespace {

// Drives the controller's transaction-queue table through bacTxnQRequest with real queues and
// checks the answers, the counters and the entries left on the queues. The helper addQueue()
// registers a queue, add() changes one of its counters and answers the new value, and get() reads
// it with a delta of 0. Some counters do more than count: the last producer leaving quiesces its
// queue and places death tokens, as does a sharing consumer leaving a quiesced one, so a test sets
// the consumer counters before it takes that step.
class QueueTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threshold is process-wide and other tests change it, so it is put back before the
    // controller is set up.
    setsessionThreshold(BAC_DEFAULT_THRESHOLD);
    ASSERT_EQ(u.init(), 0);
  }
  UnitController u;
};

// The request codes are numbers callers and traces share: 30 to 45 in this order.
TEST(QueueTableCodes, RequestCodesKeepTheirNumbers) {
  // The position in this array is the check: baC_QRegister is the eighth entry and must be 37. A
  // code inserted in the middle of the enumeration would shift all that follow it.
  const baCtype_t codes[] = {baC_QConsumers,    baC_QProducers,      baC_QConsumersCreated, baC_QDeathTokens,
                             baC_QConsumerInTransit, baC_QFindOther, baC_QNext,             baC_QRegister,
                             baC_QDeferred,     baC_QQuiesced,       baC_QRedirected,       baC_QDeferredTxns,
                             baC_QSharing,      baC_QProducerSwitch, baC_QRetireTokens,     baC_QIgnoreTokens};
  int expected = 30;
  for (baCtype_t c : codes) EXPECT_EQ(static_cast<int>(c), expected++);
}

TEST_F(QueueTable, RequestsWithoutAQueueAnswerMinusOneAndChangeNothing) {
  u.addQueue();
  // With two consumers parking is allowed, so the refusal of baC_QDeferred below comes from the
  // missing queue and not from the consumer count.
  u.ctl.bacChangeReturnNum(baC_NumConsumers, 2, nullptr);
  for (baCtype_t c : {baC_QConsumers, baC_QProducers, baC_QSharing, baC_QIgnoreTokens, baC_QDeferred,
                      baC_QProducerSwitch, baC_QRegister, baC_QNext, baC_QFindOther})
    EXPECT_EQ(u.ctl.bacTxnQRequest(nullptr, c, 1), -1) << c;
  // A null queue is neither registered nor parked.
  fifoObject* none = nullptr;
  EXPECT_EQ(u.ctl.bacTxnQRequest(&none, baC_QRegister, 0), -1);
  EXPECT_EQ(u.ctl.bacTxnQRequest(&none, baC_QDeferred, 1), -1);
  EXPECT_EQ(u.ctl.txnQueuesInUse, 1);
  for (fifoObject* slot : u.ctl.deferredQueues) EXPECT_EQ(slot, nullptr);
}

// The engine's threads call the operations by name: each is the request of its code.
TEST_F(QueueTable, TheNamedOperationsAreTheRequestsOfTheirCodes) {
  fifoObject* q = u.addQueue();
  using Op = int (ZccBackupController::*)(fifoObject*, int);
  // The same eight counters as in PlainCountersAddAndReadWithDeltaZero, whose requests simply add
  // the delta.
  const struct {
    baCtype_t code;
    Op op;
  } rows[] = {
      {baC_QConsumers, &ZccBackupController::bacQConsumers},
      {baC_QConsumersCreated, &ZccBackupController::bacQConsumersCreated},
      {baC_QDeathTokens, &ZccBackupController::bacQDeathTokens},
      {baC_QConsumerInTransit, &ZccBackupController::bacQConsumerInTransit},
      {baC_QQuiesced, &ZccBackupController::bacQQuiesced},
      {baC_QRedirected, &ZccBackupController::bacQRedirected},
      {baC_QDeferredTxns, &ZccBackupController::bacQDeferredTxns},
      {baC_QRetireTokens, &ZccBackupController::bacQRetireTokens},
  };
  // Changes go in by one way and are read by the other, which proves both reach the same counter:
  // 3 by name, read as 3 by code, lowered to 2 by code, read as 2 by name.
  for (const auto& r : rows) {
    EXPECT_EQ((u.ctl.*r.op)(q, 3), 3) << r.code;
    EXPECT_EQ(u.ctl.bacTxnQRequest(&q, r.code, 0), 3) << r.code;
    EXPECT_EQ(u.ctl.bacTxnQRequest(&q, r.code, -1), 2) << r.code;
    EXPECT_EQ((u.ctl.*r.op)(q, 0), 2) << r.code;
  }
  fifoObject* it = nullptr;
  EXPECT_EQ(u.ctl.bacQNext(&it, 0), 0);
  EXPECT_EQ(it, q);
  // A null queue is neither registered nor parked by name either.
  EXPECT_EQ(u.ctl.bacQRegister(nullptr), -1);
  EXPECT_EQ(u.ctl.bacQPark(nullptr), -1);
  EXPECT_EQ(u.ctl.txnQueuesInUse, 1);
}

TEST_F(QueueTable, IteratingGivesEveryQueueInTableOrder) {
  fifoObject* a = u.addQueue();
  fifoObject* b = u.addQueue();
  fifoObject* q = nullptr;
  // For baC_QNext the number is a table index, not a delta. The answer repeats the index, and an
  // index past the last registered queue gives -1.
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QNext, 0), 0);
  EXPECT_EQ(q, a);
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QNext, 1), 1);
  EXPECT_EQ(q, b);
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QNext, 2), -1);
  EXPECT_EQ(u.ctl.txnQueuesInUse, 2);
}

TEST_F(QueueTable, CountersOfAnUnknownQueueAnswerMinusOne) {
  // Never registered, so the table does not know it and the test deletes it itself.
  fifoObject* stranger = newfifoObject();
  for (const QCounter& c : {kQConsumers, kQProducers, kQConsumersCreated, kQDeathTokens, kQSharing,
                            kQIgnoreTokens, kQRetireTokens})
    EXPECT_EQ(u.add(stranger, c, 1), -1) << c;
  deletefifoObject(stranger);
}

TEST_F(QueueTable, PlainCountersAddAndReadWithDeltaZero) {
  fifoObject* q = u.addQueue();
  for (const QCounter& c : {kQConsumers, kQConsumersCreated, kQDeathTokens, kQConsumerInTransit,
                            kQQuiesced, kQRedirected, kQDeferredTxns, kQRetireTokens}) {
    EXPECT_EQ(u.add(q, c, 2), 2) << c;
    EXPECT_EQ(u.add(q, c, -1), 1) << c;
    EXPECT_EQ(u.get(q, c), 1) << c;
  }
}

TEST_F(QueueTable, IgnoreTokensStayBetweenZeroAndTheRetireTokens) {
  fifoObject* q = u.addQueue();
  EXPECT_EQ(u.add(q, kQIgnoreTokens, 1), 0);  // ignore == retire == 0
  EXPECT_EQ(u.add(q, kQIgnoreTokens, -1), 0);
  u.add(q, kQRetireTokens, 2);
  EXPECT_EQ(u.add(q, kQIgnoreTokens, 1), 1);
  EXPECT_EQ(u.add(q, kQIgnoreTokens, 1), 2);
  // The limit is the retire count of 2. A further increment is not an error: it answers the
  // unchanged 2, not -1.
  EXPECT_EQ(u.add(q, kQIgnoreTokens, 1), 2);
  EXPECT_EQ(u.add(q, kQIgnoreTokens, -1), 1);
}

struct ParkRow {
  const char* name;
  int consumers;
  int parkedBefore;
  int result;
};
// The last row fills all seven slots and has three consumers, so only the lack of a slot can
// refuse it. It also shows that parked queues are not set against the consumer count, as three
// consumers are enough to park seven.
const ParkRow kPark[] = {
    {"OneConsumerRefused", 1, 0, -1},
    {"TwoConsumersParked", 2, 0, 1},
    {"SevenSlotsTaken", 3, 7, -1},
};

class QueueTablePark : public QueueTable, public ::testing::WithParamInterface<ParkRow> {};

TEST_P(QueueTablePark, ParkingNeedsAnotherConsumerAndAFreeSlot) {
  const ParkRow& r = GetParam();
  u.ctl.bacChangeReturnNum(baC_NumConsumers, r.consumers, nullptr);
  std::vector<fifoObject*> others;
  for (int i = 0; i < r.parkedBefore; ++i) {
    fifoObject* o = u.addQueue();
    others.push_back(o);
    ASSERT_EQ(u.ctl.bacTxnQRequest(&o, baC_QDeferred, 1), 1);
  }
  fifoObject* q = u.addQueue();
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QDeferred, 1), r.result);
  if (r.result != 1) return;
  // Taking a parked queue gives one that differs from the caller's own.
  fifoObject* mine = q;
  // The only parked queue is the caller's own, so there is nothing to take and it stays parked for
  // the next request.
  EXPECT_EQ(u.ctl.bacTxnQRequest(&mine, baC_QDeferred, 0), -1);
  fifoObject* other = u.addQueue();
  fifoObject* taken = other;
  // The argument works both ways: it names the caller's own queue going in and holds the parked
  // queue coming out.
  EXPECT_EQ(u.ctl.bacTxnQRequest(&taken, baC_QDeferred, 0), 1);
  EXPECT_EQ(taken, q);
  EXPECT_EQ(u.ctl.bacTxnQRequest(&taken, baC_QDeferred, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueueTablePark, ::testing::ValuesIn(kPark),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueTable, FindOtherSkipsTheOwnAndRedirectedQueuesAndCountsSharing) {
  fifoObject* a = u.addQueue();
  fifoObject* b = u.addQueue();
  fifoObject* c = u.addQueue();
  u.add(b, kQRedirected, 1);
  u.add(c, kQProducers, 3);
  fifoObject* q = a;
  // A delta of 0 only looks. Queue a is the caller's own and b is redirected, which leaves c, and
  // the answer 3 is c's producer count.
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QFindOther, 0), 3);
  EXPECT_EQ(q, c);
  q = a;
  // A delta of 1 also claims the queue: c's sharing counter goes from 0 to 1, which is what makes
  // the next such request fail.
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QFindOther, 1), 1);
  EXPECT_EQ(q, c);
  EXPECT_EQ(u.get(c, kQSharing), 1);
  // A queue others already pass into is not taken for sharing again.
  q = a;
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QFindOther, 1), -1);
  // A refusal clears the caller's pointer, so a caller that still needs its own queue has to keep
  // it elsewhere.
  EXPECT_EQ(q, nullptr);
}

struct QuiesceRow {
  const char* name;
  int consumers, inTransit, deferred;
  // One letter per queue entry: x is a transaction, T a death token.
  std::string before, after;
};
// One token is placed for each consumer, running or in transit: 2 + 0 gives two more T, 2 + 1
// gives three. With parked transactions only one is placed, although two consumers are counted.
const QuiesceRow kQuiesce[] = {
    {"TwoConsumers", 2, 0, 0, "xT", "xTTT"},
    {"TwoConsumersOneInTransit", 2, 1, 0, "xT", "xTTTT"},
    {"ParkedTransactionsOneToken", 2, 0, 1, "x", "xT"},
};

class QueueTableQuiesce : public QueueTable, public ::testing::WithParamInterface<QuiesceRow> {};

TEST_P(QueueTableQuiesce, TheLastProducerLeavingPlacesTokensAheadOfTheQueuedOnes) {
  const QuiesceRow& r = GetParam();
  fifoObject* q = u.addQueue();
  // Leaves room for the longest row, five entries, so the size limit plays no part.
  q->fifoQchangeMaxQSize(10);
  // A transaction without request information: the controller's end hands what is left
  // on the queue to the post-processing, which only has to see a record it can read.
  static txnSpec_t txn{};
  for (char c : r.before) q->fifoQinsert(c == 'T' ? FIFO_DEATH_TOKEN : &txn);
  u.add(q, kQConsumers, r.consumers);
  u.add(q, kQConsumerInTransit, r.inTransit);
  u.add(q, kQDeferredTxns, r.deferred);
  u.add(q, kQProducers, 1);
  // The row's own T went straight onto the queue, so the token counter is judged by its change
  // only.
  const int tokensBefore = u.get(q, kQDeathTokens);
  // The step from 1 to 0 producers sets off the quiescing. The number of tokens comes from the
  // counters above, so they have to be in place by now.
  EXPECT_EQ(u.add(q, kQProducers, -1), 0);
  EXPECT_EQ(u.get(q, kQQuiesced), 1);
  EXPECT_EQ(UnitController::entries(q), r.after);
  const int placed = static_cast<int>(r.after.size() - r.before.size());
  EXPECT_EQ(u.get(q, kQDeathTokens), tokensBefore + placed);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueueTableQuiesce, ::testing::ValuesIn(kQuiesce),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueTable, ASharingConsumerLeavingAQuiescedQueueEndsItsConsumers) {
  fifoObject* q = u.addQueue();
  q->fifoQchangeMaxQSize(10);
  u.add(q, kQConsumers, 2);
  // Set by hand, without any producer, so the tokens seen below can only come from the sharing
  // consumer's leaving.
  u.add(q, kQQuiesced, 1);
  u.add(q, kQSharing, 1);
  EXPECT_EQ(u.add(q, kQSharing, -1), 0);
  EXPECT_EQ(UnitController::entries(q), "TT");
  EXPECT_EQ(u.get(q, kQDeathTokens), 2);
}

// The last producer marks its queue quiesced under the controller's lock, so that a
// consumer passing transactions into the queue, which reads the mark under that lock on
// another thread, sees it while the producer waits for it to leave; leaving, it ends the
// queue's consumers, and the producer's tokens follow.  A round on each of many queues,
// the consumer reading at full speed, lets the race detector meet a mark written outside
// the lock.
TEST_F(QueueTable, TheLastProducerMarksTheQueueQuiescedWhileItWaitsForASharer) {
  // Every round registers one more queue with the same controller, and the table holds 50 at most,
  // so the number of rounds cannot grow much.
  for (int round = 0; round < 48; ++round) {
    fifoObject* q = u.addQueue();
    ASSERT_NE(q, nullptr) << round;
    q->fifoQchangeMaxQSize(10);
    u.add(q, kQConsumers, 2);
    u.add(q, kQProducers, 1);
    u.add(q, kQSharing, 1);
    // This call does not return until the sharing counter is back at 0, so it needs a thread of
    // its own.
    std::thread producer([&] { EXPECT_EQ(u.add(q, kQProducers, -1), 0); });
    bool seen = false;
    // The bound turns a mark that never shows into a failed test instead of an endless loop.
    for (long spins = 0; spins < 100000000L && !seen; ++spins) seen = u.get(q, kQQuiesced) == 1;
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // process, and the producer would still be waiting for the sharer to leave.
    EXPECT_TRUE(seen) << round;
    EXPECT_EQ(u.add(q, kQSharing, -1), 0);
    producer.join();
    // Two consumers get tokens twice: two when the sharer leaves the quiesced queue, then two from
    // the producer once its wait is over.
    ASSERT_EQ(UnitController::entries(q), "TTTT") << round;
    ASSERT_EQ(u.get(q, kQDeathTokens), 4) << round;
  }
}

TEST_F(QueueTable, ProducersAreRegisteredAndSwitchedOnTheFirstQueueOnly) {
  fifoObject* first = u.addQueue();
  fifoObject* second = u.addQueue();
  fifoObject* target = u.addQueue();
  threadLaunchRecord r{};
  r.controller = &u.ctl;
  ZccTxnProducer p(&r);
  p.txnQ = first;
  // Only the first queue of the table keeps producer slots, so registering on the second is
  // refused and its slot stays empty.
  EXPECT_EQ(u.ctl.bacTxnQRequest(&second, baC_QProducerSwitch, 1, &p), -1);
  EXPECT_EQ(u.ctl.txnQueueTable[1].producerSlots[0], nullptr);
  u.ctl.bacTxnQRequest(&first, baC_QProducerSwitch, 1, &p);
  EXPECT_EQ(u.ctl.txnQueueTable[0].producerSlots[0], &p);
  // Without a producer but with a target, the request moves the registered producers: p.txnQ
  // changes from first to target.
  u.ctl.bacTxnQRequest(&first, baC_QProducerSwitch, 0, nullptr, target);
  EXPECT_EQ(p.txnQ, target);
  // With a producer and 0 the request takes it out of its slot. p is a local of this test, so its
  // address must not stay in the table after it.
  u.ctl.bacTxnQRequest(&first, baC_QProducerSwitch, 0, &p);
  EXPECT_EQ(u.ctl.txnQueueTable[0].producerSlots[0], nullptr);
}

TEST(QueueTableLimit, AFullTableRefusesRegistration) {
  // The constructor reads this flag, as the unstarted controller further down shows, so it has to
  // be set before a controller is made.
  TEST_NUMBERTXNQS.on = 1;
  TEST_NUMBERTXNQS.value = 2;
  {
    UnitController u;
    setsessionThreshold(BAC_DEFAULT_THRESHOLD);
    ASSERT_EQ(u.init(), 0);
    EXPECT_EQ(u.ctl.maxTxnQueues, 2);
    u.addQueue();
    u.addQueue();
    fifoObject* third = newfifoObject();
    EXPECT_EQ(u.ctl.bacTxnQRequest(&third, baC_QRegister, 0), -1);
    // A refused queue is not taken over by the table and remains the caller's to delete.
    deletefifoObject(third);
  }
  // A value above the limit is cut down to it: 99 gives 50.
  TEST_NUMBERTXNQS.value = 99;
  {
    ZccBackupController big;
    EXPECT_EQ(big.maxTxnQueues, 50);
  }
  // The flag is global, so it is turned off for the controllers of later tests.
  TEST_NUMBERTXNQS.on = 0;
}

}  // namespace
}  // namespace enginetest
