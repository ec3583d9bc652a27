// The server session's state machine and its verb buffers, over a communication
// object whose operations the tests script.
#include <gtest/gtest.h>

#include <memory>

#include "common/ut/base/rc.h"
#include "common/vs/server/vssessbase.h"
#include "vstest_util.h"

namespace {

using vstest::FakeComm;

struct TransitionCase {
  const char* name;
  sessEvent event;
  sessStateType from;
  sessStateType to;
};

// Every cell of the table.
const TransitionCase kTransitions[] = {
    {"InitFromUninit", evInit, sUninit, sInit},        {"InitFromInit", evInit, sInit, sTRANSERR},
    {"InitFromOpened", evInit, sOpened, sTRANSERR},    {"InitFromSignedOn", evInit, sSignedOn, sTRANSERR},
    {"InitFromError", evInit, sTRANSERR, sInit},       {"Open1FromUninit", evOpen1, sUninit, sTRANSERR},
    {"Open1FromInit", evOpen1, sInit, sOpened},        {"Open1FromOpened", evOpen1, sOpened, sTRANSERR},
    {"Open1FromSignedOn", evOpen1, sSignedOn, sTRANSERR}, {"Open1FromError", evOpen1, sTRANSERR, sTRANSERR},
    {"Open2FromUninit", evOpen2, sUninit, sTRANSERR},  {"Open2FromInit", evOpen2, sInit, sTRANSERR},
    {"Open2FromOpened", evOpen2, sOpened, sSignedOn},  {"Open2FromSignedOn", evOpen2, sSignedOn, sTRANSERR},
    {"Open2FromError", evOpen2, sTRANSERR, sTRANSERR}, {"TrafficFromUninit", evTraffic, sUninit, sTRANSERR},
    {"TrafficFromInit", evTraffic, sInit, sInit},      {"TrafficFromOpened", evTraffic, sOpened, sOpened},
    {"TrafficFromSignedOn", evTraffic, sSignedOn, sSignedOn}, {"TrafficFromError", evTraffic, sTRANSERR, sTRANSERR},
    {"CloseFromUninit", evClose, sUninit, sUninit},    {"CloseFromInit", evClose, sInit, sInit},
    {"CloseFromOpened", evClose, sOpened, sInit},      {"CloseFromSignedOn", evClose, sSignedOn, sInit},
    {"CloseFromError", evClose, sTRANSERR, sTRANSERR}, {"TermFromUninit", evTerm, sUninit, sUninit},
    {"TermFromInit", evTerm, sInit, sUninit},          {"TermFromOpened", evTerm, sOpened, sTRANSERR},
    {"TermFromSignedOn", evTerm, sSignedOn, sTRANSERR}, {"TermFromError", evTerm, sTRANSERR, sTRANSERR},
    {"AbortFromUninit", evAbort, sUninit, sUninit},    {"AbortFromInit", evAbort, sInit, sInit},
    {"AbortFromOpened", evAbort, sOpened, sOpened},    {"AbortFromSignedOn", evAbort, sSignedOn, sSignedOn},
    {"AbortFromError", evAbort, sTRANSERR, sTRANSERR},
};

class SessTransition : public ::testing::TestWithParam<TransitionCase> {};

// Seven events over five states make 35 rows, and the lookup needs no session. Only evInit leads
// out of sTRANSERR, while evAbort leaves each state as it is.
TEST_P(SessTransition, FollowsTheTable) {
  const TransitionCase& c = GetParam();
  EXPECT_EQ(sessNextState(c.event, c.from), c.to) << c.name;
}

INSTANTIATE_TEST_SUITE_P(AllCells, SessTransition, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<TransitionCase>& i) { return std::string(i.param.name); });

TEST(SessBase, ASecondInitIsRefusedAndAThirdLeadsBack) {
  FakeComm f(false);
  DFccSession s(f.comm, 0);
  EXPECT_EQ(s.sessInit(), 0);
  EXPECT_EQ(s.sessGetState(), sInit);
  // The refused call still moves the state, from sInit to sTRANSERR. evInit is allowed from there,
  // so calling once more recovers the session.
  EXPECT_EQ(s.sessInit(), RC_PROTOCOL);
  EXPECT_EQ(s.sessGetState(), sTRANSERR);
  EXPECT_EQ(s.sessInit(), 0);
  EXPECT_EQ(s.sessGetState(), sInit);
}

TEST(SessBase, ASendBeforeInitIsRefusedAndThePoolBufferStaysWithTheCaller) {
  FakeComm f(true);
  DFccSession s(f.comm, 0);
  ASSERT_EQ(s.sessIsPoolMode(), 1);
  unsigned char* b = s.getSessionBuffer();
  ASSERT_NE(b, nullptr);
  // Counted after the buffer was taken, so an unchanged count means the send did not put it back.
  // The caller still owns it and has to return it.
  const int free = f.freeCount();
  EXPECT_EQ(s.sessSend(b, 4), RC_PROTOCOL);
  EXPECT_EQ(s.sessGetState(), sTRANSERR);
  EXPECT_EQ(f.freeCount(), free) << "the refusal gives nothing back in pool mode";
  EXPECT_EQ(f.writes_, 0);
  s.returnSessionBuffer(b);
  EXPECT_EQ(f.freeCount(), free + 1);
}

TEST(SessBase, CloseInInitClosesNothingAndInOpenedFlushesAndCloses) {
  FakeComm f(false);
  DFccSession s(f.comm, 0);
  ASSERT_EQ(s.sessInit(), 0);
  // The counts of 1 checked after the second close cover this call too: had it flushed or closed
  // anything, they would be 2.
  EXPECT_EQ(s.sessClose(), 0);
  EXPECT_EQ(f.closes, 0);
  EXPECT_EQ(s.sessGetState(), sInit);
  s.sessSetOpenState();
  EXPECT_EQ(s.sessClose(), 0);
  EXPECT_EQ(f.flushes, 1);
  EXPECT_EQ(f.closes, 1);
  EXPECT_EQ(s.sessGetState(), sInit);
}

TEST(SessBase, ACommunicationErrorOfMinus50BreaksTheSessionAndMinus49DoesNot) {
  // The two codes lie on either side of the threshold. Both are passed on unchanged by the call
  // that meets them; the difference shows only in the next call.
  for (int code : {-49, -50}) {
    FakeComm f(false);
    DFccSession s(f.comm, 0);
    ASSERT_EQ(s.sessInit(), 0);
    s.sessSetOpenState();
    unsigned char b[8] = {};
    f.readRc = code;
    EXPECT_EQ(s.sessRecv(b, 4), code);
    // The fault is cleared and exactly 4 bytes are supplied, so the second receive can fail only
    // because the session remembers the first error.
    f.readRc = 0;
    f.readBytes = {1, 2, 3, 4};
    const int before = f.reads;
    if (code == -50) {
      EXPECT_EQ(s.sessRecv(b, 4), SESS_RC_BROKEN);
      EXPECT_EQ(f.reads, before) << "a broken session does not touch the connection";
    } else {
      EXPECT_EQ(s.sessRecv(b, 4), 0);
    }
  }
}

TEST(SessBase, AReceiveOfNoBytesSucceedsWithoutReading) {
  FakeComm f(false);
  DFccSession s(f.comm, 0);
  ASSERT_EQ(s.sessInit(), 0);
  unsigned char b[4];
  EXPECT_EQ(s.sessRecv(b, 0), 0);
  // The return code alone would not prove this, because fRead also returns 0 when asked for no
  // bytes.
  EXPECT_EQ(f.reads, 0);
  EXPECT_EQ(s.sessGetState(), sInit);
}

TEST(SessBase, AnAbortKeepsTheStateAndEndsAllTrafficWithoutLosingABuffer) {
  FakeComm f(true);
  DFccSession s(f.comm, 0);
  ASSERT_EQ(s.sessInit(), 0);
  s.sessSetOpenState();
  EXPECT_EQ(s.sessAbort(), 0);
  EXPECT_EQ(f.aborts, 1);
  // Being broken is kept apart from the state: evTraffic is allowed in sOpened, yet the calls
  // below get SESS_RC_BROKEN.
  EXPECT_EQ(s.sessGetState(), sOpened);
  // Counted before the buffer is taken, so an equal count after the send means that the send
  // returned it. The caller must not return it again, unlike after the RC_PROTOCOL refusal of a
  // send before init.
  const int free = f.freeCount();
  unsigned char* b = s.getSessionBuffer();
  EXPECT_EQ(s.sessSend(b, 4), SESS_RC_BROKEN);
  EXPECT_EQ(f.freeCount(), free) << "the broken send gave the buffer back";
  unsigned char* got = nullptr;
  EXPECT_EQ(s.sessGetData(&got), SESS_RC_BROKEN);
  EXPECT_EQ(s.sessFlush(), SESS_RC_BROKEN);
  // These counters only go up, so a sum of 0 means that no write, receive or flush reached the
  // transport.
  EXPECT_EQ(f.writes_ + f.recvs + f.flushes, 0);
}

// The session tells its transport whether it works in a pool: in use when the pool
// value is set, none without a pool.
TEST(SessBase, TheSessionMarksItsConnectionsPoolInUseOrNone) {
  {
    FakeComm f(true, 0);
    // The session's constructor sets the marks, so the pool value has to be in place before the
    // session is built.
    f.comm->segmentId = 7;
    DFccSession s(f.comm, 0);
    EXPECT_EQ(f.comm->poolInUse, 1);
    EXPECT_EQ(f.comm->noPool, 0);
  }
  {
    FakeComm f(true, 0);
    DFccSession s(f.comm, 0);
    EXPECT_EQ(f.comm->poolInUse, 0) << "a pool value of 0 is no pool in use";
    EXPECT_EQ(f.comm->noPool, 0);
  }
  FakeComm f(false);
  DFccSession s(f.comm, 0);
  EXPECT_EQ(f.comm->poolInUse, 0);
  EXPECT_EQ(f.comm->noPool, 1);
}

TEST(SessBase, APoolQueueThatYieldsTheEndMarkerGivesNoBuffer) {
  FakeComm f(true, 0);
  DFccSession s(f.comm, 0);
  // The pool was made with 0 buffers, so the marker is what the session meets first in the queue.
  f.comm->freeQueue->fifoQinsert(FIFO_DEATH_TOKEN);
  EXPECT_EQ(s.getSessionBuffer(), nullptr);
  EXPECT_EQ(s.getSessionBuffer(), nullptr) << "the marker stays for other waiters";
}

TEST(SessBase, AReceivedBufferGoesBackBeforeTheNextReceiveAndASentOneTravels) {
  FakeComm f(true);
  DFccSession s(f.comm, 0);
  ASSERT_EQ(s.sessInit(), 0);
  s.sessSetOpenState();
  // Taken before queueVerb draws two buffers. The count is all - 2 with both queued, all - 1 once
  // the second receive has returned v1, and all again after v2 comes back from the transport.
  const int all = f.freeCount();
  unsigned char* v1 = f.queueVerb(vstest::verb(0x18, {}));
  unsigned char* v2 = f.queueVerb(vstest::verb(0x18, {}));
  unsigned char* got = nullptr;
  ASSERT_EQ(s.sessGetData(&got), 0);
  EXPECT_EQ(got, v1);
  EXPECT_EQ(s.sessHeldBuffer(), v1);
  ASSERT_EQ(s.sessGetData(&got), 0);
  EXPECT_EQ(got, v2);
  EXPECT_EQ(f.freeCount(), all - 1) << "the first went back to the pool";
  // Sent in place: the slot lets it go, the transport has it.
  ASSERT_EQ(s.sessSend(got, 4), 0);
  EXPECT_EQ(s.sessHeldBuffer(), nullptr);
  EXPECT_EQ(f.written.back(), v2);
  f.giveBackWritten();
  EXPECT_EQ(f.freeCount(), all);
}

TEST(SessBase, ASessionWithoutAPoolBorrowsAnotherSessionsPool) {
  FakeComm owner(true);
  DFccSession a(owner.comm, 0);
  int pool = ZORPCREATE(8);
  // This connection gets no verb buffers, so b has nothing to hand out until it borrows.
  Comm_p* other = commNewCommMethod(pool);
  {
    DFccSession b(other, 0);
    EXPECT_EQ(b.sessIsPoolMode(), 0);
    EXPECT_EQ(b.getSessionBuffer(), nullptr);
    b.sessBorrowPool(&a);
    const int free = owner.freeCount();
    unsigned char* buf = b.getSessionBuffer();
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(owner.freeCount(), free - 1);
    b.returnSessionBuffer(buf);
    EXPECT_EQ(owner.freeCount(), free);
    deallocateBufferPool(other);  // borrowed: nothing of the owner's goes
    EXPECT_EQ(owner.freeCount(), free);
  }
  // other was made from this pool, so b, which works on other, has to end first; the inner scope
  // sees to that.
  ZORPDESTROY(pool);
  vstest::FakeComm::current = &owner;
}

// A borrower whose owner's connection is gone while it is closing (a listen thread that
// outlived the relay): what it gives back touches neither the pool nor its holder.
TEST(SessBase, ABorrowerThatIsClosingGivesBackWithoutTouchingThePool) {
  // Held by pointer so that the owner's side can be destroyed while b is still alive.
  auto owner = std::make_unique<FakeComm>(true);
  auto a = std::make_unique<DFccSession>(owner->comm, 0);
  int pool = ZORPCREATE(8);
  Comm_p* other = commNewCommMethod(pool);
  {
    DFccSession b(other, 0);
    b.sessBorrowPool(a.get(), false);
    unsigned char* buf = b.getSessionBuffer();
    ASSERT_NE(buf, nullptr);
    const int free = owner->freeCount();
    b.sessSetClosing(1);
    EXPECT_EQ(b.sessIsClosing(), 1);
    b.returnSessionBuffer(buf);
    EXPECT_EQ(owner->freeCount(), free) << "not put back while closing";
    // The owner's session and connection go (the client's session thread ends).
    a.reset();
    owner.reset();
    // This is a plain array, not a pool buffer, and the pool is gone by now. A closing session has
    // to drop what it is given without looking at the free queue.
    unsigned char late[8] = {};
    b.returnSessionBuffer(late);
  }
  ZORPDESTROY(pool);
}

}  // namespace
