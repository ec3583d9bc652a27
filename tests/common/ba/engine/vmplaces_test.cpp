// VM requests held by the dispatcher: the end of a request gives its place to the next
// one; a VM send that asks to run again later puts its request back on the pending list,
// and a refusal of that is sent again and ends the consumer unless it says go on.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/engine/bacdisp.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/scan/baentrytab.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/vm/vmstubs.h"
#include "tests/common/catalogue_open.h"
#include "tests/common/test_trace_file.h"
#include "unit_util.h"

namespace enginetest {
namespace {

int noCallback(int, TxnBlock*, void*) { return RC_CONTINUE; }

backupSpec vmRequest(const char* name) {
  backupSpec r = baInitDefaultSpec(nullptr, backType_VMBackFull);
  r.fileSpec = fmNewFileSpec("/vm", "/", name);
  r.vmFlag = 1;
  return r;
}

std::vector<int> takeQueued(ZccBackupController& c) {
  std::vector<int> ids;
  while (c.baSpecQ->fifoQreturnNumEntries() > 0) {
    void* e = nullptr;
    if (c.baSpecQ->fifoQgetNext(&e) != 0 || !e) break;
    ids.push_back(static_cast<backupSpec*>(e)->baSpecID);
  }
  return ids;
}

// A producer whose request (a VM backup with the dispatcher's id) has ended: its last
// record waits on the queue.
struct EndedRequest {
  fifoObject q;
  txnProducerObject_t* prod = nullptr;
  fileSpec_t* name = nullptr;

  bool make(int dispatchValue) {
    prod = tlNewProducerTxn(nullptr, noCallback, 0, nullptr);
    if (!prod) return false;
    tlSetTxnQ(prod, &q);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    name = fmNewFileSpec("/vm", "/", "a");
    txnFuncSpec_t fs;
    tlInitFuncSpecInfo(&fs);
    fs.producer = prod;
    fs.fileSpec = name;
    fs.reqKind = backType_VMBackFull;
    fs.dispatchValue = dispatchValue;
    return tlCreateFuncSpecInfo(&fs) == 0 && tlSetProdFinished(prod, 1) == 0;
  }
  txnSpec_t* take() {
    void* e = nullptr;
    if (q.fifoQreturnNumEntries() == 0 || q.fifoQget(&e) != 0) return nullptr;
    return static_cast<txnSpec_t*>(e);
  }
  ~EndedRequest() {
    while (txnSpec_t* t = take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    if (prod) tlDeleteProducerTxn(prod);
    if (name) fmDeleteFileSpec(name);
  }
};

// A dispatcher that lets one VM request run at a time, with requests 1 and 2 queued and
// request 1 running.
struct OneAtATime {
  UnitController u;
  baDispatcherInfo* d = nullptr;

  bool start() {
    if (u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_BACKUP) != 0) return false;
    d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
    if (!d) return false;
    d->vmMaxParallel = 1;
    d->vmLimitPerHost = 0;
    d->vmLimitPerDataStore = 0;
    d->maxMountPoints = 0;
    for (const char* n : {"a", "b"}) {
      backupSpec r = vmRequest(n);
      if (u.ctl.bacRequestHandler(nullptr, &r) != 0) return false;
    }
    return u.ctl.bacDispatcher(baC_DispDispatch, 0) == 0 && takeQueued(u.ctl) == std::vector<int>{1};
  }
  unsigned running() { return d->runningList->llGetNumItems(d->runningList); }
  unsigned pending() { return d->baSpecList->llGetNumItems(d->baSpecList); }
};

TEST(VmPlaces, TheEndOfAVmRequestLetsTheNextOneRun) {
  OneAtATime o;
  ASSERT_TRUE(o.start());
  ASSERT_EQ(o.u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  EXPECT_TRUE(takeQueued(o.u.ctl).empty());  // at the limit
  EndedRequest r;
  ASSERT_TRUE(r.make(1));
  txnSpec_t* t = r.take();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(tlPostProcessTxnSpecImpl(nullptr, t, 0, &o.u.ctl), 0);
  EXPECT_EQ(o.d->totalCompleted, 1);
  EXPECT_EQ(o.running(), 0u);
  ASSERT_EQ(o.u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  EXPECT_EQ(takeQueued(o.u.ctl), (std::vector<int>{2}));
}

TEST(VmPlaces, AnotherRequestsEndLeavesTheRunningOneAlone) {
  OneAtATime o;
  ASSERT_TRUE(o.start());
  EndedRequest r;
  ASSERT_TRUE(r.make(7));
  txnSpec_t* t = r.take();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(tlPostProcessTxnSpecImpl(nullptr, t, 0, &o.u.ctl), 0);
  EXPECT_EQ(o.d->totalCompleted, 0);
  EXPECT_EQ(o.running(), 1u);
}

// The producer that ran a VM request may still read it after its last transaction is
// done: the completed request stays readable until the controller ends.
TEST(VmPlaces, ACompletedRequestStaysReadableForItsProducer) {
  UnitController u;
  ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_BACKUP), 0);
  auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
  ASSERT_NE(d, nullptr);
  d->vmMaxParallel = 1;
  backupSpec r = vmRequest("a");
  ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
  ASSERT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  void* e = nullptr;
  ASSERT_EQ(u.ctl.baSpecQ->fifoQgetNext(&e), 0);
  auto* held = static_cast<backupSpec*>(e);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(u.ctl.bacDispatcher(baC_DispComplete, static_cast<unsigned>(held->baSpecID)), 0);
  EXPECT_EQ(d->totalCompleted, 1);
  EXPECT_EQ(d->runningList->llGetNumItems(d->runningList), 0u);
  EXPECT_EQ(held->baSpecID, 1);
  ASSERT_NE(held->fileSpec, nullptr);
  EXPECT_STREQ(held->fileSpec->ll, "a");
  u.ctl.allQueued = 1;
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 0);
}

// A VM request that ends before it has a request record (its preparation refused it)
// still gives its place back: otherwise the dispatcher would never report complete.
TEST(VmPlaces, ARequestRefusedBeforeItsRecordGivesItsPlaceBack) {
  UnitController u;
  ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_BACKUP), 0);
  auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
  ASSERT_NE(d, nullptr);
  backupSpec r = vmRequest(("/" + std::string(300, 'n')).c_str());
  ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
  ASSERT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  void* e = nullptr;
  ASSERT_EQ(u.ctl.baSpecQ->fifoQgetNext(&e), 0);
  auto* held = static_cast<backupSpec*>(e);
  ASSERT_NE(held, nullptr);
  backupPrivObject_t* obj = baNewBackupObj(nullptr, noCallback, nullptr, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  fifoObject q;
  baSetTxnQ(obj, &q);
  EXPECT_EQ(baRequestHandler(obj, held), 0);  // the name is too long: reported, 140
  EXPECT_EQ(d->totalCompleted, 1);
  EXPECT_EQ(d->runningList->llGetNumItems(d->runningList), 0u);
  EXPECT_EQ(q.fifoQreturnNumEntries(), 0);  // no request record was made
  baDeleteBackupObj(obj);
  u.ctl.allQueued = 1;
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 0);
}

// What a vApp request told its callback: the code, the item's return code or the
// status record's value, and the status message's text.
struct VAppSeen {
  int code;
  int value;
  std::string text;
};

int vAppRecord(int code, TxnBlock* b, void* data) {
  auto* seen = static_cast<std::vector<VAppSeen>*>(data);
  if (code == BA_CB_STATUS) {
    auto* s = reinterpret_cast<StatusCallbackInfo*>(b);
    seen->push_back({code, s->value, s->text1 ? s->text1 : ""});
  } else {
    seen->push_back({code, b ? b->objRc : 0, ""});
  }
  return RC_CONTINUE;
}

// A vApp request is handled whole: its start is told, its description refused (this
// platform has no cloud-director service), so it is completed at once as failed, and
// its place goes back to the dispatcher.
TEST(VmPlaces, AVAppRequestWhoseDescriptionFailsIsCompletedAsFailed) {
  ASSERT_EQ(testcat::OpenCatalogueOnce(ctCLBackup), 0);
  UnitController u;
  ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_BACKUP), 0);
  auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
  ASSERT_NE(d, nullptr);
  dsVAppEntry_t vapp;
  vapp.name = "app1";
  vapp.containerName1 = "org";
  vapp.containerName2 = "vdc";
  vapp.hostText = "host9";
  backupSpec r = vmRequest("app1");
  r.backType = backType_VAppIfFull;
  r.vAppEntry = &vapp;
  ASSERT_EQ(u.ctl.bacRequestHandler(nullptr, &r), 0);
  ASSERT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
  void* e = nullptr;
  ASSERT_EQ(u.ctl.baSpecQ->fifoQgetNext(&e), 0);
  auto* held = static_cast<backupSpec*>(e);
  ASSERT_NE(held, nullptr);
  std::vector<VAppSeen> seen;
  backupPrivObject_t* obj = baNewBackupObj(nullptr, vAppRecord, &seen, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(baRequestHandler(obj, held), 0);
  EXPECT_EQ(vapp.result, 906);
  EXPECT_EQ(vapp.queuedMembers, 0);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].code, BA_CB_STATUS);
  EXPECT_NE(seen[0].text.find("app1"), std::string::npos) << seen[0].text;
  EXPECT_NE(seen[0].text.find("host9"), std::string::npos) << seen[0].text;
  EXPECT_EQ(seen[1].code, BA_CB_STATUS);
  EXPECT_EQ(seen[1].text, "");
  EXPECT_EQ(seen[2].code, BA_CB_PROCESSED);
  EXPECT_EQ(seen[3].code, BA_CB_FAILED);
  EXPECT_EQ(seen[3].value, 906);
  EXPECT_EQ(seen[4].code, BA_CB_STATUS);
  EXPECT_EQ(seen[4].value, 906);
  EXPECT_NE(seen[4].text.find("app1"), std::string::npos) << seen[4].text;
  EXPECT_EQ(seen[5].code, BA_CB_STATUS);
  EXPECT_EQ(seen[5].text, "");
  EXPECT_EQ(d->totalCompleted, 1);
  EXPECT_EQ(d->runningList->llGetNumItems(d->runningList), 0u);
  baDeleteBackupObj(obj);
  u.ctl.allQueued = 1;
  EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 0);
}

// A member VM of a vApp request is queued as a VM request of its own: the kind that
// follows the vApp's mode, an empty file name whose file space is the member's name,
// the vApp's file-space tables, files only, no sparse tree, already taken over, the VM
// flag, the three snapshot values 1 and the other carried values at their defaults.
TEST(VmPlaces, AVAppMemberIsQueuedAsAVmRequestOfItsOwn) {
  struct Row {
    const char* name;
    dsBackType_t vApp;
    dsBackType_t member;
  } rows[] = {{"Full", backType_VAppIfFull, backType_VMBackIfFull},
              {"Incremental", backType_VAppIfIncr, backType_VMBackIfIncr}};
  for (const Row& row : rows) {
    UnitController u;
    ASSERT_EQ(u.init(2, BAC_OWN_CONSUMER_SESSIONS | BAC_VM_BACKUP), 0) << row.name;
    auto* d = static_cast<baDispatcherInfo*>(u.ctl.dispatcherInfo);
    ASSERT_NE(d, nullptr);
    auto member = std::make_unique<dsVmEntry_t>();
    snprintf(member->viEntry.vmName, sizeof member->viEntry.vmName, "guest-%s", row.name);
    backupSpec vApp = baInitDefaultSpec(nullptr, row.vApp);
    vApp.serverFsTable = reinterpret_cast<corrSTable_t*>(0x5000);
    vApp.clientFsTable = reinterpret_cast<corrCTable_t*>(0x6000);
    ASSERT_EQ(baQueueVAppMember(&u.ctl, nullptr, &vApp, member.get()), baVAppMemberQueued::queued) << row.name;
    ASSERT_EQ(u.ctl.bacDispatcher(baC_DispDispatch, 0), 0);
    void* e = nullptr;
    ASSERT_EQ(u.ctl.baSpecQ->fifoQgetNext(&e), 0) << row.name;
    auto* m = static_cast<backupSpec*>(e);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->backType, row.member) << row.name;
    EXPECT_EQ(m->vmEntry, member.get()) << row.name;
    ASSERT_NE(m->fileSpec, nullptr);
    const std::string fsName = std::string("guest-") + row.name;
    EXPECT_STREQ(m->fileSpec->fs, fsName.c_str()) << row.name;
    EXPECT_STREQ(m->fileSpec->hl, "") << row.name;
    EXPECT_STREQ(m->fileSpec->ll, "") << row.name;
    EXPECT_EQ(m->fileSpec->fsCsType, 1) << row.name;
    ASSERT_NE(m->virtualFsName, nullptr);
    EXPECT_STREQ(m->virtualFsName, fsName.c_str()) << row.name;
    EXPECT_EQ(m->serverFsTable, vApp.serverFsTable) << row.name;
    EXPECT_EQ(m->clientFsTable, vApp.clientFsTable) << row.name;
    EXPECT_EQ(m->filesOnly, 1) << row.name;
    EXPECT_EQ(m->sparseTree, 0) << row.name;
    EXPECT_EQ(m->processed, 1) << row.name;
    EXPECT_EQ(m->vmFlag, 1) << row.name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m->snapGroup.snapshot[k], 1) << row.name << " snapshot value " << k;
    EXPECT_EQ(m->snapGroup.group[0], 0) << row.name;
    EXPECT_EQ(m->snapGroup.group[1], 0) << row.name;
    EXPECT_EQ(m->snapGroup.last, 255) << row.name;
    ASSERT_EQ(u.ctl.bacDispatcher(baC_DispComplete, static_cast<unsigned>(m->baSpecID)), 0);
    EXPECT_EQ(d->totalCompleted, 1) << row.name;
    u.ctl.allQueued = 1;
    EXPECT_EQ(u.ctl.bacDispatcher(baC_DispIsComplete, 0), 0);
  }
}

// The VM send double: its answers in turn, the transactions it was handed.
std::vector<int> gVmAnswers;
std::vector<txnSpec_t*> gVmSent;
int vmSendDouble(txnConsumerObject_t*, txnSpec_t* t, ZccBackupController*) {
  gVmSent.push_back(t);
  const int a = gVmSent.size() <= gVmAnswers.size() ? gVmAnswers[gVmSent.size() - 1] : 0;
  return a;
}

int gRefusal = 0;
int refusingCallback(baDispatcherInfo*) { return gRefusal; }

struct RequeueCase {
  const char* name;
  int refusal;           // the dispatcher's answer to the requeue (0 accepts)
  size_t sends;          // VM sends made
  int loopRc;            // the consumer loop's result
  int requeued;          // requests put back on the pending list
  int vmResult;          // both result fields of the VM entry afterwards
};

const RequeueCase kRequeues[] = {
    {"Accepted", 0, 1, 0, 1, 0},
    {"RefusedGoOn", RC_CONTINUE, 2, 0, 0, RC_CONTINUE},
    {"RefusedStop", 5, 2, 5, 0, 5},
};

class VmRequeue : public ::testing::TestWithParam<RequeueCase> {};

TEST_P(VmRequeue, A41GoesBackToThePendingList) {
  const RequeueCase& c = GetParam();
  OneAtATime o;
  ASSERT_TRUE(o.start());
  gRefusal = c.refusal;
  if (c.refusal != 0) o.d->callback = refusingCallback;
  baScanFuncs_t funcs = baBuiltinScanFuncs;
  funcs.vmSend = vmSendDouble;
  baInstallScanFuncs(&funcs);
  gVmAnswers = {RC_TXN_REQUEUE, 0};
  gVmSent.clear();
  EndedRequest r;
  ASSERT_TRUE(r.make(1));
  txnSpec_t* t = r.take();
  ASSERT_NE(t, nullptr);
  // The results of an earlier send are in the entry: the requeue clears them.
  auto vm = std::make_unique<dsVmEntry_t>();
  vm->vmFinalRC = 7;
  vm->vmFinalRCInternal = 7;
  t->vmEntry = vm.get();
  fifoObject* q = newfifoObject();
  ASSERT_EQ(o.u.ctl.bacTxnQRequest(&q, baC_QRegister, 0), 1);
  ASSERT_EQ(q->fifoQinsert(t), 0);
  ASSERT_EQ(q->fifoQinsert(FIFO_DEATH_TOKEN), 0);
  threadLaunchRecord rec{};
  rec.controller = &o.u.ctl;
  {
    ZccTxnConsumer cons(&rec);
    cons.txnQ = q;
    EXPECT_EQ(cons.HandleQueue(), c.loopRc);
  }
  baInstallScanFuncs(&baBuiltinScanFuncs);
  t->vmEntry = nullptr;
  EXPECT_EQ(vm->vmFinalRC, c.vmResult);
  EXPECT_EQ(vm->vmFinalRCInternal, c.vmResult);
  EXPECT_EQ(gVmSent.size(), c.sends);
  EXPECT_EQ(o.d->totalRequeued, c.requeued);
  EXPECT_EQ(o.pending(), c.requeued == 1 ? 2u : 1u);
  // What the VM send does with its transaction is its own: it is finished here.
  tlPostProcessTxnSpecImpl(nullptr, t, 0, nullptr);
  void* e = nullptr;
  while (q->fifoQreturnNumEntries() > 0 && q->fifoQget(&e) == 0) {
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, VmRequeue, ::testing::ValuesIn(kRequeues),
                         [](const auto& i) { return std::string(i.param.name); });

// A consumer that ends with a transaction in hand finishes it and counts a death token
// on its queue.
TEST(ConsumerEnd, ATransactionInHandIsFinishedAndCountsADeathToken) {
  UnitController u;
  ASSERT_EQ(u.init(10), 0);
  EndedRequest r;
  ASSERT_TRUE(r.make(1));
  txnSpec_t* t = r.take();
  ASSERT_NE(t, nullptr);
  fifoObject* q = newfifoObject();
  ASSERT_EQ(u.ctl.bacTxnQRequest(&q, baC_QRegister, 0), 1);
  const int tokens = u.ctl.bacQDeathTokens(q, 0);
  threadLaunchRecord rec{};
  rec.controller = &u.ctl;
  {
    ZccTxnConsumer cons(&rec);
    cons.txnQ = q;
    cons.currentTxn = t;
    EXPECT_EQ(cons.HandleQueueEnd(0), 0);
    EXPECT_EQ(cons.currentTxn, nullptr);
  }
  EXPECT_EQ(u.ctl.bacQDeathTokens(q, 0), tokens + 1);
}

}  // namespace
}  // namespace enginetest
