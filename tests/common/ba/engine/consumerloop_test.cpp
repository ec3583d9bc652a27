// The consumer loop's endings: a transaction held for the server's deferred vote is
// finished at the death token, and the loop ends with that finish's result; a VM send
// that ends the run has its transaction finished once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ba/engine/baentry.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/scan/baentrytab.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"
#include "unit_util.h"

namespace enginetest {
namespace {

int noCallback(int, TxnBlock*, void*) { return RC_CONTINUE; }

// The server defers its vote on every transaction sent, and commits the one held over.
std::vector<txnSpec_t*> gSent, gFinishedHeld, gPosted;
std::vector<int> gPostedRc;
int deferringSend(txnConsumerObject_t*, txnSpec_t* t, txnSpec_t* held) {
  if (t) {
    gSent.push_back(t);
    t->result = 0;
    t->serverVote = TXN_VOTE_DEFERRED;
  }
  if (held) {
    gFinishedHeld.push_back(held);
    held->result = 0;
    held->serverVote = TXN_VOTE_COMMITTED;
  }
  return 0;
}
int recordingPost(txnConsumerObject_t*, txnSpec_t* t, int rc, ZccBackupController*) {
  gPosted.push_back(t);
  gPostedRc.push_back(rc);
  return tlPostProcessTxnSpecImpl(nullptr, t, rc, nullptr);
}

// The end record of one request of the kind, taken from its producer's queue.
struct OneTxn {
  fifoObject made;
  txnProducerObject_t* prod = nullptr;
  fileSpec_t* name = nullptr;
  txnSpec_t* txn = nullptr;

  bool make(dsBackType_t kind) {
    prod = tlNewProducerTxn(nullptr, noCallback, 0, nullptr);
    if (!prod) return false;
    tlSetTxnQ(prod, &made);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    name = fmNewFileSpec("/fs", "/", "a");
    txnFuncSpec_t fs;
    tlInitFuncSpecInfo(&fs);
    fs.producer = prod;
    fs.fileSpec = name;
    fs.reqKind = kind;
    if (tlCreateFuncSpecInfo(&fs) != 0 || tlSetProdFinished(prod, 1) != 0) return false;
    void* e = nullptr;
    if (made.fifoQget(&e) != 0) return false;
    txn = static_cast<txnSpec_t*>(e);
    return txn != nullptr;
  }
  ~OneTxn() {
    if (prod) tlDeleteProducerTxn(prod);
    if (name) fmDeleteFileSpec(name);
  }
};

// Runs one consumer over the transaction and a death token; the loop's result.
int runOnce(UnitController& u, txnSpec_t* t, const baScanFuncs_t& funcs) {
  baInstallScanFuncs(&funcs);
  gSent.clear();
  gFinishedHeld.clear();
  gPosted.clear();
  gPostedRc.clear();
  fifoObject* q = newfifoObject();
  EXPECT_EQ(u.ctl.bacTxnQRequest(&q, baC_QRegister, 0), 1);
  EXPECT_EQ(q->fifoQinsert(t), 0);
  EXPECT_EQ(q->fifoQinsert(FIFO_DEATH_TOKEN), 0);
  threadLaunchRecord rec{};
  rec.controller = &u.ctl;
  int loopRc = -1;
  {
    ZccTxnConsumer cons(&rec);
    cons.txnQ = q;
    loopRc = cons.HandleQueue();
    EXPECT_EQ(cons.heldTxn, nullptr);
  }
  baInstallScanFuncs(&baBuiltinScanFuncs);
  return loopRc;
}

TEST(ConsumerLoop, AHeldTransactionIsFinishedAtTheDeathTokenAndGivesTheLoopsResult) {
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  OneTxn one;
  ASSERT_TRUE(one.make(backType_Selective));
  baScanFuncs_t funcs = baBuiltinScanFuncs;
  funcs.send = deferringSend;
  funcs.postProcessTxnSpec = recordingPost;
  EXPECT_EQ(runOnce(u, one.txn, funcs), RC_CONTINUE) << "the held transaction's finish is the loop's result";
  EXPECT_EQ(gSent, std::vector<txnSpec_t*>{one.txn});
  EXPECT_EQ(gFinishedHeld, std::vector<txnSpec_t*>{one.txn});
  EXPECT_EQ(gPosted, std::vector<txnSpec_t*>{one.txn}) << "finished exactly once";
}

// A VM send without the dispatcher: every result but 0 and 140 ends the run with it.
int gVmAnswer = 0;
int answeringVmSend(txnConsumerObject_t*, txnSpec_t* t, ZccBackupController*) {
  gSent.push_back(t);
  t->result = gVmAnswer;
  return gVmAnswer;
}

struct VmEndCase {
  const char* name;
  int answer;
  bool handedBack;  // the send left the transaction unfinished
};

class VmSendEnds : public ::testing::TestWithParam<VmEndCase> {};

TEST_P(VmSendEnds, TheRunStopsWithTheSendsCode) {
  const VmEndCase& c = GetParam();
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  ASSERT_NE(u.ctl.bacBoolRequest(baC_QueryVmDispatch), 1);
  OneTxn one;
  ASSERT_TRUE(one.make(backType_VMBackFull));
  baScanFuncs_t funcs = baBuiltinScanFuncs;
  funcs.vmSend = answeringVmSend;
  funcs.postProcessTxnSpec = recordingPost;
  gVmAnswer = c.answer;
  EXPECT_EQ(runOnce(u, one.txn, funcs), c.answer);
  EXPECT_EQ(gSent.size(), 1u) << "sent once, not handed on";
  EXPECT_EQ(u.ctl.bacBoolRequest(baC_QueryAbort), 1) << "the run is aborted";
  if (c.handedBack) {
    EXPECT_EQ(gPosted, std::vector<txnSpec_t*>{one.txn}) << "finished exactly once";
    EXPECT_EQ(gPostedRc, std::vector<int>{c.answer});
  } else {
    EXPECT_TRUE(gPosted.empty()) << "the send finished it itself";
    tlPostProcessTxnSpecImpl(nullptr, one.txn, 0, nullptr);
  }
}

const VmEndCase kVmEnds[] = {
    {"RequeueWithoutDispatcher", RC_TXN_REQUEUE, true},
    {"DedupAbort", TXN_ABORT_DEDUP_REFUSED, true},
    {"NewConsumerWanted", RC_DEDUP_RETRY, true},
    {"FinishedBySend", RC_DEDUP_RETRY2, false},
    {"NotSupported", RC_NOT_SUPPORTED, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, VmSendEnds, ::testing::ValuesIn(kVmEnds),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace enginetest
