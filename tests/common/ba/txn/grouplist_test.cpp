// A group list transaction: its first item leads, the members come from object scans,
// never from the queued items; a leader tried too often ends the group.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "txn_util.h"

namespace txntest {
namespace {

class GroupList : public TxnStandin {
 protected:
  // Three files queued as one transaction, turned into a group list of these scan types.
  txnSpec_t* Queue(const std::vector<uint8_t>& scanTypes) {
    if (!Start("")) return nullptr;
    for (const char* n : {"lead", "m1", "m2"}) {
      File(n, "bytes");
      if (Back(n) != 0) return nullptr;
    }
    if (tlEnd(prod_, 0) != 0 || tlSetProdFinished(prod_, 1) != 0) return nullptr;
    txns_ = Take();
    if (txns_.empty() || txns_[0]->txnListCount != 3) return nullptr;
    txnSpec_t* t = txns_[0];
    t->groupListMode = 1;
    memset(t->groupBytes, 0, sizeof t->groupBytes);
    for (size_t i = 0; i < scanTypes.size() && i < sizeof t->groupBytes; i++) t->groupBytes[i] = scanTypes[i];
    return t;
  }

  TxnBlock* Item(txnSpec_t* t, uint32_t i) { return static_cast<TxnBlock*>(t->itemList->llGetItemAt(t->itemList, i)->data); }

  void PostProcess() {
    for (txnSpec_t* x : txns_) tlPostProcessTxnSpecImpl(cons_, x, x->result, nullptr);
    txns_.clear();
  }

  std::vector<txnSpec_t*> txns_;
};

// No scan starts on this platform: the group keeps its leader only and nothing is sent.
TEST_F(GroupList, AScanThatCannotStartEndsTheTransactionWith104) {
  txnSpec_t* t = Queue({3});
  ASSERT_NE(t, nullptr);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, RC_NOT_FOUND);
  EXPECT_EQ(t->txnListCount, 1u);
  EXPECT_EQ(Item(t, 0)->retries, 1);
  EXPECT_EQ(Count(BA_CB_START), 0);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  PostProcess();
}

// Without scan types nothing is made: the leader is tried again until it is given up,
// and then every item is done without a send.
TEST_F(GroupList, WithoutScanTypesTheLeaderIsGivenUpAfterItsTries) {
  txnSpec_t* t = Queue({});
  ASSERT_NE(t, nullptr);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  EXPECT_EQ(t->num_to_complete, 0u);
  EXPECT_EQ(Item(t, 0)->state, TXN_ST_DONE);
  EXPECT_EQ(Count(BA_CB_START), 0);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  PostProcess();
}

// A leader past its tries: the members with a return code are reported failed, the
// others are not, and all are done.
TEST_F(GroupList, ALeaderPastItsTriesReportsTheFailedMembers) {
  txnSpec_t* t = Queue({3});
  ASSERT_NE(t, nullptr);
  Item(t, 0)->retries = 5;
  Item(t, 1)->objRc = 12;
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  ASSERT_EQ(t->txnListCount, 3u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(Item(t, i)->state, TXN_ST_DONE) << i;
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  EXPECT_EQ(Count(BA_CB_START), 0);
  PostProcess();
}

// A leader that already carries a return code fails and is retired; its members go.
TEST_F(GroupList, ALeaderWithAReturnCodeIsRetired) {
  txnSpec_t* t = Queue({3});
  ASSERT_NE(t, nullptr);
  Item(t, 0)->objRc = 12;
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  EXPECT_EQ(t->txnListCount, 1u);
  EXPECT_EQ(Item(t, 0)->state, TXN_ST_DONE);
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  EXPECT_EQ(Count(BA_CB_START), 0);
  PostProcess();
}

}  // namespace
}  // namespace txntest
