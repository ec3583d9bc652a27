// A migration transaction's own callback: asked before each object goes, told of each
// commit; its start answer ends the send, or fails the one object it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "txn_util.h"

namespace txntest {
namespace {

struct MigrSeen {
  int code;
  std::string name;
};

std::vector<MigrSeen> migrSeen;
int migrStartAnswer = RC_CONTINUE;
std::string migrRefused;  // the object whose start is answered with migrStartAnswer

int migrRecord(int code, TxnBlock* b, void*) {
  const std::string name = b && b->objName && b->objName->ll ? b->objName->ll : "";
  migrSeen.push_back({code, name});
  if (code == BA_CB_START && (migrRefused.empty() || migrRefused == name)) return migrStartAnswer;
  return RC_CONTINUE;
}

class MigrTxn : public TxnStandin {
 protected:
  void SetUp() override {
    migrSeen.clear();
    migrStartAnswer = RC_CONTINUE;
    migrRefused.clear();
  }

  // Two files queued as one migration transaction with the recording callback.
  txnSpec_t* QueueTwo() {
    if (!Start("")) return nullptr;
    File("a", "first");
    File("b", "second");
    tlSetTxnType(prod_, TXN_TYPE_MIGRATE);
    for (const char* n : {"a", "b"})
      if (Back(n) != 0) return nullptr;
    if (tlRegMigrCB(prod_, migrRecord) != 0) return nullptr;
    if (tlEnd(prod_, 0) != 0 || tlSetProdFinished(prod_, 1) != 0) return nullptr;
    txns_ = Take();
    return txns_.empty() || txns_[0]->txnListCount != 2 ? nullptr : txns_[0];
  }

  void PostProcess() {
    for (txnSpec_t* x : txns_) tlPostProcessTxnSpecImpl(cons_, x, x->result, nullptr);
    txns_.clear();
  }

  std::vector<txnSpec_t*> txns_;
};

std::vector<std::string> codes() {
  std::vector<std::string> out;
  for (const MigrSeen& s : migrSeen) out.push_back(std::to_string(s.code) + " " + s.name);
  return out;
}

TEST_F(MigrTxn, EachObjectIsAskedBeforeItGoesAndToldOfItsCommit) {
  txnSpec_t* t = QueueTwo();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->migrCallback, &migrRecord);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"64 /a", "64 /b", "65 /a", "65 /b"}));
  EXPECT_EQ(Count(BA_CB_COMMITTED), 2);
  PostProcess();
}

// 102, 131, 810 and 827 end the send with that answer before anything goes.
class MigrTxnEnds : public MigrTxn, public ::testing::WithParamInterface<int> {};

TEST_P(MigrTxnEnds, AStartAnswerThatEndsStopsTheSendWithIt) {
  migrStartAnswer = GetParam();
  txnSpec_t* t = QueueTwo();
  ASSERT_NE(t, nullptr);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, GetParam());
  EXPECT_EQ(codes(), (std::vector<std::string>{"64 /a"}));
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  PostProcess();
}

INSTANTIATE_TEST_SUITE_P(Answers, MigrTxnEnds, ::testing::Values(RC_NO_MEMORY, RC_UNEXPECTED, 810, 827));

// Any other answer fails that object with it; the others still go.
TEST_F(MigrTxn, AnOtherStartAnswerFailsThatObjectOnly) {
  migrStartAnswer = 4;
  migrRefused = "/a";
  txnSpec_t* t = QueueTwo();
  ASSERT_NE(t, nullptr);
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"64 /a", "64 /b", "65 /b"}));
  auto* first = static_cast<TxnBlock*>(t->itemList->llGetItemAt(t->itemList, 0)->data);
  EXPECT_EQ(first->objRc, 4);
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  PostProcess();
}

}  // namespace
}  // namespace txntest
