// The single-item drivers: each queues one request item of its kind in a transaction of
// its own type, sets the processed flag as its kind says, and leaves the session lock
// as it found it on every path; the incremental by image date against the stand-in's
// file-space table (progressive incrementals refuse it, a volume never imaged becomes a
// full image backup with an empty name).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsreg.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "txn_util.h"

namespace {

// A session that only counts its lock: depth is the locks held now.
class LockCounter : public Sess_o {
 public:
  int depth = 0, takes = 0;
  int sessLock(int type) override {
    if (type == GETLOCK) ++depth, ++takes;
    if (type == FREELOCK) --depth;
    return 0;
  }
  const char* sessGetString(int) override { return nullptr; }
  clientOptions* sessGetOptions() override { return nullptr; }
};

int ignore(int, TxnBlock*, void*) { return RC_CONTINUE; }

using Driver = int (*)(backupPrivObject_t*, backupSpec*);

struct DriverRow {
  const char* name;
  Driver run;
  dsBackType_t backType;
  int processed;   // the flag the driver leaves
  bool locks;      // holds the session lock while it queues
  int txnType;     // of the queued transaction
  int itemKind;    // of its one item
  bool filesOnly, plugin, vm;  // request fields carried into the transaction
};

const DriverRow kDrivers[] = {
    {"Image", baImgSelective, backType_Image, 1, false, TXN_TYPE_IMAGE, TXN_ITEM_SNAPIMAGE, true, false, false},
    {"ImageKind28", baImgSelective, static_cast<dsBackType_t>(28), 1, false, TXN_TYPE_IMAGE, TXN_ITEM_SNAPIMAGE,
     true, false, false},
    {"NasFull", baNasSelective, backType_NasFull, 1, false, TXN_TYPE_NAS, TXN_ITEM_NAS, false, true, false},
    {"NasDiff", baNasSelective, backType_NasDifferential, 1, false, TXN_TYPE_NAS, TXN_ITEM_NAS, false, true, false},
    {"VMFull", BaVMBackFull, backType_VMBackFull, 1, false, TXN_TYPE_SELECTIVE, TXN_ITEM_VM, true, false, true},
    {"VMIfIncr", BaVMBackFull, backType_VMBackIfIncr, 1, false, TXN_TYPE_SELECTIVE, TXN_ITEM_VM, true, false, true},
    {"VMScan", BaVMScan, backType_VMScan, 1, false, TXN_TYPE_SELECTIVE, TXN_ITEM_VM, true, false, true},
    {"SnapImage", BaVSSImage, backType_VSSImage, 1, false, TXN_TYPE_SELECTIVE, TXN_ITEM_SNAPIMAGE, true, false,
     false},
    {"MailDb", baVrnSend, backType_MailDatabase, 1, true, TXN_TYPE_SELECTIVE, TXN_ITEM_VRN, true, true, false},
    // Another kind through the mail-database driver keeps the type it had (incremental here).
    {"MailDbOtherKind", baVrnSend, backType_Selective, 1, true, TXN_TYPE_INCR, TXN_ITEM_VRN, true, true, false},
    {"Database", baOrxSend, static_cast<dsBackType_t>(35), 0, true, TXN_TYPE_INCR, TXN_ITEM_ORX, false, false,
     false},
    {"Monitor", baProcMonitor, backType_MonitorProcess, 0, true, TXN_TYPE_MONPROC, TXN_ITEM_MONPROC, false, false,
     false},
};

class Drivers : public ::testing::TestWithParam<DriverRow> {
 protected:
  void SetUp() override {
    baInstallScanDrivers(&baBuiltinScanDrivers);  // as the start-up does
    prod_ = tlNewProducerTxn(nullptr, ignore, 0, nullptr);
    ASSERT_NE(prod_, nullptr);
    tlSetTxnQ(prod_, &q_);
    tlInitialzeEx(prod_, 1ull << 40, 100, 0);
    tlSetTxnType(prod_, TXN_TYPE_INCR);
    name_ = fmNewFileSpec("/vol", "/", "db1");
    memset(&obj_, 0, sizeof obj_);
    obj_.sess = &sess_;
    obj_.producerTxn = prod_;
    req_ = baInitDefaultSpec(name_, GetParam().backType);
    req_.txnFilesOnly = 1;
    req_.pluginObject = &pluginMark_;
    req_.vmEntry = &vmMark_;
  }
  void TearDown() override {
    if (tlGetInfoP(prod_)) tlSetProdFinished(prod_, 0);
    for (txnSpec_t* t : Take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    tlDeleteProducerTxn(prod_);
    fmDeleteFileSpec(name_);
  }
  void NewRequest() {
    txnFuncSpec_t s;
    tlInitFuncSpecInfo(&s);
    s.producer = prod_;
    s.fileSpec = name_;
    ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  }
  std::vector<txnSpec_t*> Take() {
    std::vector<txnSpec_t*> out;
    void* e = nullptr;
    while (q_.fifoQreturnNumEntries() > 0 && q_.fifoQget(&e) == 0 && e) out.push_back(static_cast<txnSpec_t*>(e));
    return out;
  }

  LockCounter sess_;
  fifoObject q_;
  txnProducerObject_t* prod_ = nullptr;
  fileSpec_t* name_ = nullptr;
  backupPrivObject_t obj_;
  backupSpec req_;
  int pluginMark_ = 0, vmMark_ = 0;
};

TEST_P(Drivers, QueueOneItemOfTheirKindInATransactionOfTheirType) {
  const DriverRow& r = GetParam();
  NewRequest();
  ASSERT_EQ(r.run(&obj_, &req_), 0);
  EXPECT_EQ(req_.processed, r.processed);
  EXPECT_EQ(sess_.takes, r.locks ? 1 : 0);
  EXPECT_EQ(sess_.depth, 0) << "the session lock is released";
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  txnSpec_t* t = txns[0];
  EXPECT_EQ(t->txnType, r.txnType);
  ASSERT_EQ(t->txnListCount, 1u);
  EXPECT_EQ(static_cast<TxnBlock*>(t->itemList->head->data)->type, r.itemKind);
  EXPECT_EQ(t->filesOnly, r.filesOnly ? 1 : 0);
  EXPECT_EQ(t->pluginObj, r.plugin ? &pluginMark_ : nullptr);
  EXPECT_EQ(t->vmEntry, r.vm ? &vmMark_ : nullptr);
  tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
}

TEST_P(Drivers, AFailedQueuingIsReturnedWithTheLockReleased) {
  // No request information: the item cannot be made.
  ASSERT_EQ(GetParam().run(&obj_, &req_), RC_INVALID_PARM);
  EXPECT_EQ(req_.processed, GetParam().processed);
  EXPECT_EQ(sess_.depth, 0);
  EXPECT_TRUE(Take().empty());
}

TEST_P(Drivers, AFailedTransactionStartQueuesNothingAndReleasesTheLock) {
  txnProducerObject_t broken{nullptr};
  obj_.producerTxn = &broken;
  EXPECT_EQ(GetParam().run(&obj_, &req_), RC_INVALID_PARM);
  EXPECT_EQ(req_.processed, GetParam().processed) << "processed is set before the transaction starts";
  EXPECT_EQ(sess_.takes, GetParam().locks ? 1 : 0);
  EXPECT_EQ(sess_.depth, 0);
  EXPECT_TRUE(Take().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, Drivers, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the dispatcher: every single-item kind reaches its driver.
class Dispatched : public Drivers {};

// Without an installed table the dispatcher queues nothing and fails the request.
TEST_P(Dispatched, WithoutInstalledDriversTheRequestFails) {
  req_.baSpecID = 1;
  baInstallScanDrivers(nullptr);
  EXPECT_EQ(baProcessRequest(&obj_, &req_), RC_UNEXPECTED);
  baInstallScanDrivers(&baBuiltinScanDrivers);
  EXPECT_EQ(&baScanDrivers(), &baBuiltinScanDrivers);
}

TEST_P(Dispatched, TheDispatcherRunsTheDriverOfTheKind) {
  req_.baSpecID = 1;
  ASSERT_EQ(baProcessRequest(&obj_, &req_), 0);
  auto txns = Take();
  // The item's transaction, then the end-of-request record.
  ASSERT_EQ(txns.size(), 2u);
  ASSERT_EQ(txns[0]->txnListCount, 1u);
  EXPECT_EQ(static_cast<TxnBlock*>(txns[0]->itemList->head->data)->type, GetParam().itemKind);
  EXPECT_EQ(txns[1]->txnListCount, 0u);
  for (txnSpec_t* t : txns) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
}

// Every row but the one of a kind the dispatcher sends elsewhere.
std::vector<DriverRow> singleItemKinds() {
  std::vector<DriverRow> v;
  for (const DriverRow& r : kDrivers)
    if (r.backType != backType_Selective) v.push_back(r);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, Dispatched, ::testing::ValuesIn(singleItemKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Incremental by image date against the stand-in -----------------------------------

class ImageDate : public txntest::TxnStandin {
 protected:
  // Runs the driver for the file space fs with the name part ll.
  int Run(const std::string& fs, uint32_t fsId, const char* ll) {
    spec_ = fmNewFileSpec(fs.c_str(), "/", ll);
    spec_->fsID = fsId;
    memset(&obj_, 0, sizeof obj_);
    obj_.sess = sess_.get();
    obj_.producerTxn = prod_;
    req_ = baInitDefaultSpec(spec_, backType_ImageIncrByDate);
    req_.diskCacheMethod = 1;
    return baIncrByImageDate(&obj_, &req_);
  }
  void TearDown() override {
    TxnStandin::TearDown();
    if (spec_) fmDeleteFileSpec(spec_);
  }
  // The one queued transaction must be a full image backup.
  void ExpectFullImage() {
    EXPECT_EQ(req_.processed, 1);
    EXPECT_EQ(req_.diskCacheMethod, 0);
    EXPECT_STREQ(spec_->ll, "") << "the name part becomes empty";
    auto txns = Take();
    ASSERT_EQ(txns.size(), 1u);
    EXPECT_EQ(txns[0]->txnType, TXN_TYPE_IMAGE);
    ASSERT_EQ(txns[0]->txnListCount, 1u);
    EXPECT_EQ(static_cast<TxnBlock*>(txns[0]->itemList->head->data)->type, TXN_ITEM_SNAPIMAGE);
    for (txnSpec_t* t : txns) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
  }
  fileSpec_t* spec_ = nullptr;
  backupPrivObject_t obj_;
  backupSpec req_;
};

TEST_F(ImageDate, AFileSpaceNeverImagedGetsAFullImageBackup) {
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(Run(root_, fsID_, "vol.img"), 0);
  ExpectFullImage();
}

TEST_F(ImageDate, AFileSpaceTheServerDoesNotKnowGetsAFullImageBackup) {
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(Run("/not/registered", 0, "x"), 0);
  ExpectFullImage();
}

TEST_F(ImageDate, AFileSpaceWithProgressiveIncrementalsIsRefusedWith934) {
  ASSERT_TRUE(Start(""));
  // A completed incremental of the file space.
  ASSERT_EQ(fsIncrDateUpdate(sess_.get(), fsID_, root_.c_str(), 0x10, nullptr), 0);
  EXPECT_EQ(Run(root_, fsID_, "vol.img"), 934);
  EXPECT_EQ(req_.processed, 0);
  EXPECT_STREQ(spec_->ll, "vol.img");
  EXPECT_TRUE(Take().empty());
}

TEST_F(ImageDate, AFailedTableLoadIsReturned) {
  ASSERT_TRUE(Start(""));
  node_.stop();  // the server is gone: the table cannot be read
  const int rc = Run(root_, fsID_, "vol.img");
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 934);
  EXPECT_EQ(req_.processed, 0);
  EXPECT_TRUE(Take().empty());
}


// The end of an incremental by image date moves the file space's image date on, so
// that the next one starts from this run; without the image-date mark it stays.
TEST_F(ImageDate, TheEndOfAnIncrementalByImageDateRecordsTheImageDate) {
  ASSERT_TRUE(Start(""));
  auto imageDate = [&] {
    corrSTable_t* t = new_CorrSTable(sess_->sessGetString(SESS_ATTR_NODENAME), nullptr, 0, 0, nullptr, 0);
    nfDate d;
    dateSetMinusInfinite(&d);
    if (t && t->ctGetTable(sess_.get()) == 0)
      if (_CorrSInfo* e = t->ctFindItem(fsID_, root_.c_str())) d = t->ctGetIncrImageDate(e);
    if (t) delete_CorrSTable(t);
    return d;
  };
  nfDate never;
  dateSetMinusInfinite(&never);
  const nfDate before = imageDate();
  ASSERT_EQ(memcmp(&before, &never, sizeof never), 0);
  for (int imageFlag : {0, 1}) {
    SCOPED_TRACE(imageFlag ? "an incremental by image date" : "an incremental by date");
    ASSERT_EQ(tlResetFuncSpecInfo(prod_, fsSpec_, 1, 1, 1, imageFlag, 0, 0, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tlInit(prod_, 0, 0), 0);
    for (int r : SendAll()) EXPECT_TRUE(r == 0 || r == RC_CONTINUE) << r;
    const nfDate d = imageDate();
    EXPECT_EQ(memcmp(&d, &never, sizeof never) != 0, imageFlag == 1);
  }
}

}  // namespace
