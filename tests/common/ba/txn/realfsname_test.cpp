// An object whose name carries its real file space in the high-level name: stored under
// "real file space|high-level name", its own name put back after the insert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "txn_util.h"

namespace txntest {
namespace {

class RealFsName : public TxnStandin {
 protected:
  // The single file a queued as one transaction; its item's name marked (or not).
  txnSpec_t* Queue(bool marked) {
    if (!Start("")) return nullptr;
    File("a", "bytes");
    if (Back("a") != 0) return nullptr;
    if (tlEnd(prod_, 0) != 0 || tlSetProdFinished(prod_, 1) != 0) return nullptr;
    txns_ = Take();
    if (txns_.empty() || txns_[0]->txnListCount != 1) return nullptr;
    txnSpec_t* t = txns_[0];
    fileSpec_t* f = static_cast<TxnBlock*>(t->itemList->llGetItemAt(t->itemList, 0)->data)->objName;
    if (!f) return nullptr;
    hl_ = f->hl ? f->hl : "";
    if (marked) {
      f->realFsName = mpStrDup(t->memPool, "/realfs");
      f->realFsInHL = 1;
    }
    name_ = f;
    return t;
  }

  void PostProcess() {
    for (txnSpec_t* x : txns_) tlPostProcessTxnSpecImpl(cons_, x, x->result, nullptr);
    txns_.clear();
  }

  std::vector<txnSpec_t*> txns_;
  std::string hl_;
  fileSpec_t* name_ = nullptr;
};

TEST_F(RealFsName, AMarkedNameIsStoredUnderItsRealFileSpace) {
  txnSpec_t* t = Queue(true);
  ASSERT_NE(t, nullptr);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  EXPECT_STREQ(name_->hl ? name_->hl : "", hl_.c_str()) << "the name's own high-level name is put back";
  PostProcess();
  Stored();
  EXPECT_EQ(node_.Rows("SELECT hl, ll FROM objects WHERE state = 1 AND repo = 11"),
            (std::vector<std::string>{"/realfs|/|a"}));
}

TEST_F(RealFsName, AnUnmarkedNameIsStoredAsItIs) {
  txnSpec_t* t = Queue(false);
  ASSERT_NE(t, nullptr);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  PostProcess();
  Stored();
  EXPECT_EQ(node_.Rows("SELECT hl, ll FROM objects WHERE state = 1 AND repo = 11"),
            (std::vector<std::string>{"/|a"}));
}

}  // namespace
}  // namespace txntest
