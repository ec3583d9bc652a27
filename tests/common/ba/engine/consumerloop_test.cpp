// The consumer loop's endings: a transaction held for the server's deferred vote is
// finished at the death token, and the loop ends with that finish's result.
#include <gtest/gtest.h>

#include <vector>

#include "common/ba/engine/baentry.h"
#include "common/ba/rec/baspec.h"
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
  return tlPostProcessTxnSpecImpl(nullptr, t, rc, nullptr);
}

TEST(ConsumerLoop, AHeldTransactionIsFinishedAtTheDeathTokenAndGivesTheLoopsResult) {
  UnitController u;
  ASSERT_EQ(u.init(2), 0);
  fifoObject made;
  txnProducerObject_t* prod = tlNewProducerTxn(nullptr, noCallback, 0, nullptr);
  ASSERT_NE(prod, nullptr);
  tlSetTxnQ(prod, &made);
  tlInitialzeEx(prod, 1ull << 40, 100, 0);
  fileSpec_t* name = fmNewFileSpec("/fs", "/", "a");
  txnFuncSpec_t fs;
  tlInitFuncSpecInfo(&fs);
  fs.producer = prod;
  fs.fileSpec = name;
  fs.reqKind = backType_Selective;
  ASSERT_EQ(tlCreateFuncSpecInfo(&fs), 0);
  ASSERT_EQ(tlSetProdFinished(prod, 1), 0);
  void* e = nullptr;
  ASSERT_EQ(made.fifoQget(&e), 0);
  auto* t = static_cast<txnSpec_t*>(e);
  ASSERT_NE(t, nullptr);

  baScanFuncs_t funcs = baBuiltinScanFuncs;
  funcs.send = deferringSend;
  funcs.postProcessTxnSpec = recordingPost;
  baInstallScanFuncs(&funcs);
  gSent.clear();
  gFinishedHeld.clear();
  gPosted.clear();
  fifoObject* q = newfifoObject();
  ASSERT_EQ(u.ctl.bacTxnQRequest(&q, baC_QRegister, 0), 1);
  ASSERT_EQ(q->fifoQinsert(t), 0);
  ASSERT_EQ(q->fifoQinsert(FIFO_DEATH_TOKEN), 0);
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
  EXPECT_EQ(loopRc, RC_CONTINUE) << "the held transaction's finish is the loop's result";
  EXPECT_EQ(gSent, std::vector<txnSpec_t*>{t});
  EXPECT_EQ(gFinishedHeld, std::vector<txnSpec_t*>{t});
  EXPECT_EQ(gPosted, std::vector<txnSpec_t*>{t}) << "finished exactly once";
  tlDeleteProducerTxn(prod);
  fmDeleteFileSpec(name);
}

}  // namespace
}  // namespace enginetest
