// The consumer's request sends of VM and image requests: the operation's result is
// reported, and the transaction is finished (post-processed) with it unless it is handed
// back to the consumer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"

namespace {

struct Calls {
  std::vector<int> aborts;  // return codes reported with 71
  std::vector<int> failed;  // return codes reported with 66
};

int record(int code, TxnBlock* b, void* data) {
  auto* c = static_cast<Calls*>(data);
  if (code == BA_CB_CHECK_ABORT) c->aborts.push_back(b ? b->objRc : -1);
  if (code == BA_CB_FAILED) c->failed.push_back(b ? b->objRc : -1);
  return RC_CONTINUE;
}

// One queued request transaction of the given request and item kind.
struct RequestTxn {
  fifoObject q;
  txnProducerObject_t* prod = nullptr;
  fileSpec_t* name = nullptr;
  funcSpecInfo_t* info = nullptr;
  RequestTxn(dsBackType_t reqKind, int itemKind) {
    prod = tlNewProducerTxn(nullptr, nullptr, 0, nullptr);
    tlSetTxnQ(prod, &q);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    name = fmNewFileSpec("/vm", "/", "guest");
    txnFuncSpec_t s;
    tlInitFuncSpecInfo(&s);
    s.producer = prod;
    s.fileSpec = name;
    s.reqKind = reqKind;
    tlCreateFuncSpecInfo(&s);
    info = tlGetInfoP(prod);
    tlInit(prod, 0, 0);
    tlBackImage(prod, itemKind);
  }
  txnSpec_t* Take() {
    void* e = nullptr;
    return q.fifoQget(&e) == 0 ? static_cast<txnSpec_t*>(e) : nullptr;
  }
  int Outstanding() const { return info ? info->counter : -1; }
  bool ended = false;  // the end-of-request record was queued
  ~RequestTxn() {
    if (!ended) tlSetProdFinished(prod, 0);
    while (q.fifoQreturnNumEntries() > 0)
      if (txnSpec_t* t = Take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    tlDeleteProducerTxn(prod);
    fmDeleteFileSpec(name);
  }
};

}  // namespace

TEST(VmRequestSend, WithoutATransportTheResultIsReportedAndTheTransactionFinished) {
  const struct {
    bool scan;
    int want;
  } rows[] = {
      // A backup goes on with the next transaction; a scan answers the operation's code.
      {false, RC_CONTINUE},
      {true, RC_NOT_SUPPORTED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scan ? "scan" : "backup");
    RequestTxn req(row.scan ? backType_VMScan : backType_VMBackFull, TXN_ITEM_VM);
    txnSpec_t* t = req.Take();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(req.Outstanding(), 1);
    Calls calls;
    txnConsumerObject_t* cons = tlNewConsumerTxnImpl(nullptr, record, &calls, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(cons, nullptr);
    const int rc = row.scan ? tlVMScanImpl(cons, t, nullptr) : tlVMSendImpl(cons, t, nullptr);
    EXPECT_EQ(rc, row.want);
    EXPECT_EQ(calls.aborts, std::vector<int>{RC_NOT_SUPPORTED});
    EXPECT_EQ(req.Outstanding(), 0) << "the transaction was finished by the send";
    tlDeleteConsumerTxnImpl(cons);
  }
}

TEST(VmRequestSend, ATransactionWithoutItemsIsOnlyFinished) {
  using Send = int (*)(txnConsumerObject_t*, txnSpec_t*, ZccBackupController*);
  const struct {
    const char* name;
    Send send;
  } rows[] = {{"vm", tlVMSendImpl}, {"vm scan", tlVMScanImpl}, {"image", tlImageSendImpl}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RequestTxn req(backType_VMBackFull, TXN_ITEM_VM);
    txnSpec_t* t = req.Take();
    ASSERT_NE(t, nullptr);
    tlPostProcessTxnSpecImpl(nullptr, t, 0, nullptr);
    // The end-of-request record: no item.  Finishing it ends the request.
    tlSetProdFinished(req.prod, 0);
    req.ended = true;
    txnSpec_t* end = req.Take();
    ASSERT_NE(end, nullptr);
    Calls calls;
    txnConsumerObject_t* cons = tlNewConsumerTxnImpl(nullptr, record, &calls, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(row.send(cons, end, nullptr), RC_CONTINUE);
    EXPECT_TRUE(calls.aborts.empty());
    EXPECT_TRUE(calls.failed.empty());
    tlDeleteConsumerTxnImpl(cons);
  }
}
