// The dispatcher over every request kind 0 to 63: the driver each kind runs and the
// flags the request's shared record gets from the kind (incremental, by date, image).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/fifo.h"

namespace dispatchtest {
namespace {

// Sends requests through baProcessRequest with recording drivers installed in place of the real
// ones, so the test compares driver names and the contents of the shared record, not the result of
// a walk. The drivers capture nothing and report through file-level variables, which must be set
// before each dispatch. A second table replaces just the vmBackFull driver, to catch the snapshot
// and group values on their way through. Tests that install a table take it out again with nullptr
// at the end. The last test needs no dispatcher: it creates a shared record and copies it.
struct Seen {
  std::string driver;
  // The -1 stays when a driver runs without a shared record; no expected value is -1, so a missing
  // record fails the comparison.
  int32_t objectType = -1, incremental = -1, byDate = -1, imageDate = -1, plugin = -1;
};
// Must point at a live Seen before a recording driver runs: note() uses it without a null check.
Seen* gSeen = nullptr;

void note(backupPrivObject_t* obj, const char* driver) {
  // Names are joined with a comma, so a kind that ran two drivers would give "selective,vmScan",
  // say, and match no name from driverOf.
  gSeen->driver += gSeen->driver.empty() ? driver : std::string(",") + driver;
  if (const funcSpecInfo_t* i = tlGetInfoP(obj->producerTxn)) {
    gSeen->objectType = i->value1;
    gSeen->incremental = i->value2;
    gSeen->byDate = i->byDateFlag;
    gSeen->imageDate = i->imageDateFlag;
    gSeen->plugin = i->value5;
  }
}

#define DRIVER(name) \
  [](backupPrivObject_t* o, backupSpec*) { note(o, name); return 0; }
#define DRIVER_SINCE(name) \
  [](backupPrivObject_t* o, backupSpec*, nfDate*) { note(o, name); return 0; }

// The entries are matched to the table's members by position. Many share one signature, so two
// swapped entries would still compile and show up just as a wrong name. The two bare lambdas
// record nothing, so a call to them leaves no trace in Seen.
const baScanDrivers_t kRecording = {
    DRIVER("incremental"),   DRIVER_SINCE("partIncremental"), DRIVER("selective"),
    DRIVER_SINCE("fileListIncremental"), DRIVER("fileListSelective"), DRIVER("journaled"),
    DRIVER("imgSelective"),  DRIVER("nasSelective"),          DRIVER("vmBackFull"),
    DRIVER("vmScan"),        DRIVER("vssImage"),              DRIVER("vrnSend"),
    DRIVER("orxSend"),       DRIVER("procMonitor"),           DRIVER("incrByImageDate"),
    DRIVER("snapDiff"),      [](backupPrivObject_t*, backupSpec*, int) {},
    [](const backupSpec*) {}, DRIVER("objEnumSend"),
};

int noCallback(int, TxnBlock*, void*) { return RC_CONTINUE; }

// The expected driver by kind. An empty name means that no driver may run, as for kind 5, and the
// test then skips the flag checks.
const char* driverOf(int kind) {
  switch (kind) {
    case 0: case 32: return "incremental";
    case 1: return "partIncremental";
    case 2: case 4: case 31: return "selective";
    case 3: case 28: return "imgSelective";
    case 10: return "incrByImageDate";
    case 23: case 24: return "nasSelective";
    case 26: return "procMonitor";
    case 34: return "vrnSend";
    case 35: return "orxSend";
    case 36: return "objEnumSend";
    case 45: case 46: case 47: case 48: case 53: case 54: return "vmBackFull";
    case 49: return "vssImage";
    case 50: return "vmScan";
    default: return "";  // 33: the leader here is no local object
  }
}

TEST(Dispatch, EachKindRunsItsDriverWithItsFlags) {
  baInstallScanDrivers(&kRecording);
  for (int kind = 0; kind < 64; ++kind) {
    Seen seen;
    gSeen = &seen;
    fifoObject q;
    txnProducerObject_t* prod = tlNewProducerTxn(nullptr, noCallback, 0, nullptr);
    ASSERT_NE(prod, nullptr);
    tlSetTxnQ(prod, &q);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    fileSpec_t* name = fmNewFileSpec("/no-such-volume", "/", "leader");
    backupPrivObject_t obj;
    memset(&obj, 0, sizeof obj);
    obj.producerTxn = prod;
    backupSpec req = baInitDefaultSpec(name, static_cast<dsBackType_t>(kind));
    // 7 and 9 differ from the -1 defaults and from the 0 and 1 of the flags, so finding them in
    // the record shows that they came from this request.
    req.objectType = 7;
    req.pluginValue = 9;
    req.journaled = 0;  // the walk, not the journal
    req.baSpecID = 1;
    // Kinds without a driver must return 0 too, so the return code cannot tell whether anything
    // ran; the recorded name does.
    EXPECT_EQ(baProcessRequest(&obj, &req), 0) << kind;
    EXPECT_EQ(seen.driver, driverOf(kind)) << kind;
    if (!seen.driver.empty()) {
      EXPECT_EQ(seen.objectType, 7) << kind;
      // The condition groups as (kind == 0 || kind == 1) ? 1 : 0. Kind 1 thus expects incremental
      // 1, byDate 1 and imageDate 0, while kind 10 expects 0, 0 and 1.
      EXPECT_EQ(seen.incremental, kind == 0 || kind == 1 ? 1 : 0) << kind;
      EXPECT_EQ(seen.byDate, kind == 1 ? 1 : 0) << kind;
      EXPECT_EQ(seen.imageDate, kind == 3 || kind == 10 || kind == 28 ? 1 : 0) << kind;
      EXPECT_EQ(seen.plugin, 9) << kind;
    }
    void* e = nullptr;
    // Empties the queue before the producer is deleted. The count is tested first, so fifoQget is
    // not called on an empty queue.
    while (q.fifoQreturnNumEntries() > 0 && q.fifoQget(&e) == 0 && e)
      tlPostProcessTxnSpecImpl(nullptr, static_cast<txnSpec_t*>(e), 125, nullptr);
    tlDeleteProducerTxn(prod);
    fmDeleteFileSpec(name);
  }
  // The table stays installed beyond the loop, so it is taken out here; gSeen is cleared because
  // the Seen it points at ended with the last pass.
  baInstallScanDrivers(nullptr);
  gSeen = nullptr;
}

// The snapshot and group values and the snapshot value the request's shared record
// holds when the driver runs.
baSnapGroupValues gCarried;
int32_t gCarriedValue = 0;
// Counts the driver's runs, so that a row cannot pass on values no driver wrote.
int gCarriedSeen = 0;

// Starts as a copy of kRecording, which is defined earlier in this file and so is initialised
// first. The other drivers still call note(), and gSeen is null in the test below, so this table
// suits just the kinds that run vmBackFull.
const baScanDrivers_t kCarrying = [] {
  baScanDrivers_t d = kRecording;
  d.vmBackFull = [](backupPrivObject_t* o, backupSpec*) {
    if (const funcSpecInfo_t* i = tlGetInfoP(o->producerTxn)) {
      gCarried = i->snapGroup;
      gCarriedValue = i->snapValue;
      gCarriedSeen++;
    }
    return 0;
  };
  return d;
}();

// In the row EveryValueItsOwn all seven values differ, so two swapped fields would show; its
// negative and very large numbers would also expose a narrowed copy.
TEST(Dispatch, TheSnapshotAndGroupValuesAndTheSnapshotValueReachTheSharedRecordUnchanged) {
  struct Row {
    const char* name;
    int32_t snapshot[3];
    int32_t group[2];
    uint8_t last;
    int32_t value;
  } rows[] = {{"AVAppMember", {1, 1, 1}, {0, 0}, 255, 0},
              {"EveryValueItsOwn", {-1, 0x7fffffff, 3}, {0x10203040, -2}, 0, -7},
              {"LastByteAlone", {0, 0, 0}, {0, 0}, 17, 0},
              {"SnapshotValueAlone", {0, 0, 0}, {0, 0}, 255, 0x55aa}};
  baInstallScanDrivers(&kCarrying);
  for (const Row& r : rows) {
    fifoObject q;
    txnProducerObject_t* prod = tlNewProducerTxn(nullptr, noCallback, 0, nullptr);
    ASSERT_NE(prod, nullptr);
    tlSetTxnQ(prod, &q);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    fileSpec_t* name = fmNewFileSpec("", "", "");
    backupPrivObject_t obj;
    memset(&obj, 0, sizeof obj);
    obj.producerTxn = prod;
    backupSpec req = baInitDefaultSpec(name, backType_VMBackIfFull);
    memcpy(req.snapGroup.snapshot, r.snapshot, sizeof r.snapshot);
    memcpy(req.snapGroup.group, r.group, sizeof r.group);
    req.snapGroup.last = r.last;
    req.snapValue = r.value;
    // Fills the capture with values no row expects. Several rows expect zeros, and a zeroed
    // capture would let them pass even if the driver stored nothing.
    gCarriedValue = 0x6b6b6b6b;
    memset(&gCarried, 0xa5, sizeof gCarried);
    gCarriedSeen = 0;
    EXPECT_EQ(baProcessRequest(&obj, &req), 0) << r.name;
    ASSERT_EQ(gCarriedSeen, 1) << r.name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(gCarried.snapshot[k], r.snapshot[k]) << r.name << " snapshot " << k;
    for (int k = 0; k < 2; ++k) EXPECT_EQ(gCarried.group[k], r.group[k]) << r.name << " group " << k;
    EXPECT_EQ(gCarried.last, r.last) << r.name;
    EXPECT_EQ(gCarriedValue, r.value) << r.name;
    void* e = nullptr;
    while (q.fifoQreturnNumEntries() > 0 && q.fifoQget(&e) == 0 && e)
      tlPostProcessTxnSpecImpl(nullptr, static_cast<txnSpec_t*>(e), 125, nullptr);
    tlDeleteProducerTxn(prod);
    fmDeleteFileSpec(name);
  }
  baInstallScanDrivers(nullptr);
}

// A copy of a shared record keeps its snapshot and group values.
TEST(Dispatch, ACopiedSharedRecordKeepsItsSnapshotAndGroupValues) {
  txnFuncSpec_t rec;
  tlInitFuncSpecInfo(&rec);
  EXPECT_EQ(rec.snapGroup.last, 0) << "a creation record starts all zero";
  txnProducerObject_t* prod = tlNewProducerTxn(nullptr, noCallback, 0, nullptr);
  ASSERT_NE(prod, nullptr);
  // The producer is set before the creation because the new record is looked up through it, by
  // tlGetInfoP(prod), below.
  rec.producer = prod;
  rec.snapGroup = baSnapGroupValues{{4, 5, 6}, {7, 8}, 9};
  ASSERT_EQ(tlCreateFuncSpecInfo(&rec), 0);
  funcSpecInfo_t* made = tlGetInfoP(prod);
  ASSERT_NE(made, nullptr);
  funcSpecInfo_t* copy = nullptr;
  ASSERT_EQ(tlFuncSpecInfoInit(made, &copy), 0);
  // The source is checked along with the copy, so a copy that moved or changed the source's values
  // fails too.
  for (const funcSpecInfo_t* i : {static_cast<const funcSpecInfo_t*>(made), static_cast<const funcSpecInfo_t*>(copy)}) {
    EXPECT_EQ(i->snapGroup.snapshot[0], 4);
    EXPECT_EQ(i->snapGroup.snapshot[1], 5);
    EXPECT_EQ(i->snapGroup.snapshot[2], 6);
    EXPECT_EQ(i->snapGroup.group[0], 7);
    EXPECT_EQ(i->snapGroup.group[1], 8);
    EXPECT_EQ(i->snapGroup.last, 9);
  }
  // Copy and source are separate records, each freed once, before their producer goes.
  tlFreeFuncSpecInfo(copy);
  tlFreeFuncSpecInfo(made);
  tlDeleteProducerTxn(prod);
}

}  // namespace
}  // namespace dispatchtest
