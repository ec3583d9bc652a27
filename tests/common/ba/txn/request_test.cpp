// One request of the producer's backup object: the journal decision (who is asked, what
// the daemon hears, what the request keeps), the ABSOLUTE note of a journaled request,
// and a request another client runs (its failure logged, offload mode 2 replacing the
// local run).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/nls/logfile.h"
#include "common/ut/base/rc.h"
#include "common/thrd/mutex.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"

namespace {

class NodeSession : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int id) override { return id == SESS_ATTR_NODENAME ? "NODE1" : nullptr; }
  clientOptions* sessGetOptions() override { return nullptr; }
};

// What the daemon was asked and told.
struct JournalCalls {
  // The length also serves as the call counter: fakeContact takes a length of 1 to mean the first
  // contact.
  std::vector<int> contacts;  // wholeFs of each contact
  std::vector<int> notices;
  int state = JF_JOURNAL_INACTIVE;  // the first contact's answer
  // contactRc applies to the first contact alone, while notifyRc is returned for each notice.
  int contactRc = 0, notifyRc = 0;
};
// The journal client table holds plain function pointers that cannot capture the fixture, so the
// fakes reach the running test's record through this pointer. SetUp sets it and TearDown clears
// it.
JournalCalls* gCalls = nullptr;

// The call is recorded before its number is tested, so the first contact sees a size of 1. A
// second contact returns 0 and leaves *state as the caller had it, so a state seen after two
// contacts comes from the first answer or from the code under test.
int fakeContact(Comm_p*, const char*, const char* node, fileSpec_t*, int wholeFs, int* state) {
  EXPECT_STREQ(node, "NODE1");
  gCalls->contacts.push_back(wholeFs);
  if (gCalls->contacts.size() == 1) *state = gCalls->state;
  return gCalls->contacts.size() == 1 ? gCalls->contactRc : 0;
}
int fakeNotify(Comm_p*, const char*, const char*, const char*, int64_t, int, int notice, int64_t, int) {
  gCalls->notices.push_back(notice);
  return gCalls->notifyRc;
}
int fakeClose(Comm_p*) { return 0; }
// The table is positional: the nulls keep contact, close and notify in the second, third and fifth
// slots.
const jnlClientFuncs_t kFakeJournal = {nullptr, fakeContact, fakeClose, nullptr, fakeNotify};

// Status codes 83 of kind 38 and their values.
std::vector<int> gJournalStatus;
int recordStatus(int code, TxnBlock* b, void*) {
  if (code == BA_CB_STATUS) {
    // For a status code the block pointer really carries a StatusCallbackInfo, so the cast is
    // valid only after the code has been tested.
    auto* s = reinterpret_cast<StatusCallbackInfo*>(b);
    if (s->subCode == 38) gJournalStatus.push_back(s->resultCode);
  }
  return RC_CONTINUE;
}

// Calls the request functions directly on a hand-filled backup object, with the journal daemon
// replaced by the fakes and the error log sent to a temporary directory.
class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    errlog_ = dir_.path() + "/errors.log";
    // errorLogFile is a global shared with the code under test, so pointing it at the temporary
    // file lets ErrorLog() read what a request logs. TearDown has to close it and null the stream,
    // or later tests would write to a closed file.
    errorLogFile.InitializeLogFile(0, "errors.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    ASSERT_NE(errorLogFile.utOpenOutputFile(errlog_.c_str()), nullptr);
    gCalls = &calls_;
    gJournalStatus.clear();
    jnlInstallClient(&kFakeJournal);
    name_ = fmNewFileSpec("/vol", "/", "*");
    // The clearing comes before the assignments below; fields a test does not set stay zero or
    // null.
    memset(&obj_, 0, sizeof obj_);
    obj_.sess = &sess_;
    obj_.statusCallback = recordStatus;
    // Just a non-null handle for the connection: the fakes ignore it, and it must not be
    // dereferenced as a Comm_p.
    obj_.journalComm = reinterpret_cast<Comm_p*>(&commMark_);
  }
  void TearDown() override {
    // The fakes go first, because they dereference gCalls without a null check.
    jnlInstallClient(nullptr);
    gCalls = nullptr;
    if (errorLogFile.stream) std::fclose(errorLogFile.stream);
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    fmDeleteFileSpec(name_);
  }
  std::string ErrorLog() {
    // The log is written through a buffered stream and read back through a separate one, so
    // unflushed text would be missing from the result.
    if (errorLogFile.stream) std::fflush(errorLogFile.stream);
    std::ifstream in(errlog_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TestTempDir dir_{"barequest"};
  std::string errlog_;
  NodeSession sess_;
  JournalCalls calls_;
  int commMark_ = 0;
  fileSpec_t* name_ = nullptr;
  backupPrivObject_t obj_;
};

// Each row gives the daemon's first answer and the request's properties, then the expected calls
// and outcome. Traced for the row with integrityRc 4: the daemon answers valid, the server copy is
// not integral, so a reset notice goes out, statuses 4 and 5 are reported, a second contact
// follows, and the request ends with journaled 0 and the state invalid-active.
TEST_F(Request, TheJournalDecision) {
  struct Row {
    const char* name;
    bool candidate;
    int entire, state, contactRc, notifyRc, integrityRc;
    // Expected sequences, compared in order and length. An empty list demands that no such call
    // was made.
    std::vector<int> contacts, notices, status;
    int journaled, journalState;
  } rows[] = {
      {"a valid journal of a whole file space is used and asked again", true, 1, JF_JOURNAL_VALID, 0, 0, 0,
       {1, 1}, {}, {}, 1, JF_JOURNAL_VALID},
      {"an invalid-active one hears of the initial backup", true, 1, JF_JOURNAL_INVALID_ACTIVE, 0, 0, 0, {1, 1},
       {JF_STARTING_INITIAL_BACKUP}, {5}, 0, JF_JOURNAL_INVALID_ACTIVE},
      {"a valid one over a server copy that is not integral is reset", true, 1, JF_JOURNAL_VALID, 0, 0, 4, {1, 1},
       {JF_RESET_JOURNAL}, {4, 5}, 0, JF_JOURNAL_INVALID_ACTIVE},
      {"an inactive one is asked again and not used", true, 1, JF_JOURNAL_INACTIVE, 0, 0, 0, {1, 1}, {}, {}, 0,
       JF_JOURNAL_INACTIVE},
      {"a daemon that does not answer is asked once", true, 1, JF_JOURNAL_INACTIVE, 131, 0, 0, {1}, {}, {}, 0,
       JF_JOURNAL_INACTIVE},
      {"a failed notification ends the talk", true, 1, JF_JOURNAL_INVALID_ACTIVE, 0, -1, 0, {1},
       {JF_STARTING_INITIAL_BACKUP}, {5}, 0, JF_JOURNAL_INVALID_ACTIVE},
      {"a part of a file space is asked once and never told", true, 0, JF_JOURNAL_VALID, 0, 0, 0, {0}, {}, {}, 1,
       JF_JOURNAL_VALID},
      {"a part with an invalid journal is not told either", true, 0, JF_JOURNAL_INVALID_ACTIVE, 0, 0, 0, {0}, {}, {},
       0, JF_JOURNAL_INVALID_ACTIVE},
      {"no candidate: the daemon is not asked", false, 1, JF_JOURNAL_VALID, 0, 0, 0, {}, {}, {}, 0,
       JF_JOURNAL_INACTIVE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh record per row restarts the contact count; otherwise the second row's first contact
    // would be taken for a later one and its state never delivered.
    calls_ = JournalCalls{};
    calls_.state = r.state;
    calls_.contactRc = r.contactRc;
    // With -1 the single notice fails and the second contact is dropped, yet status 5 is still
    // reported.
    calls_.notifyRc = r.notifyRc;
    gJournalStatus.clear();
    // The decision writes journaled and journalState into the request, so each row needs a new
    // one.
    backupSpec req = baInitDefaultSpec(name_, backType_Incremental);
    req.isEntireFilespace = r.entire;
    req.fsIntegrityRc = r.integrityRc;
    baDecideJournal(&obj_, &req, r.candidate);
    EXPECT_EQ(calls_.contacts, r.contacts);
    EXPECT_EQ(calls_.notices, r.notices);
    EXPECT_EQ(gJournalStatus, r.status);
    EXPECT_EQ(req.journaled, r.journaled);
    EXPECT_EQ(req.journalState, r.journalState);
  }
  // The daemon that did not answer is named in the error log.
  EXPECT_NE(ErrorLog().find("the journal daemon did not answer for /vol (rc 131): the backup will not use the journal"),
            std::string::npos)
      << ErrorLog();
}

// The note needs both conditions at once: ABSOLUTE asked for and a journal that is really used.
// Each of the other two rows removes one of them and expects silence.
TEST_F(Request, AnAbsoluteRequestThatUsesTheJournalSaysSo) {
  struct Row {
    const char* name;
    int absolute, state;
    bool said;
  } rows[] = {{"absolute through the journal", 1, JF_JOURNAL_VALID, true},
              {"absolute without the journal", 1, JF_JOURNAL_INACTIVE, false},
              {"through the journal without absolute", 0, JF_JOURNAL_VALID, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    calls_ = JournalCalls{};
    calls_.state = r.state;
    backupSpec req = baInitDefaultSpec(name_, backType_Incremental);
    req.isEntireFilespace = 1;
    req.forceAbsolute = r.absolute;
    // The capture encloses the decision alone and is ended in the same pass, since the test
    // library allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    baDecideJournal(&obj_, &req, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("File space /vol is backed up through its journal: ABSOLUTE applies only to the objects "
                       "the journal names.") != std::string::npos,
              r.said)
        << out;
  }
}

// ---- A request another client runs ------------------------------------------------

int ignoreStatus(int, TxnBlock*, void*) { return RC_CONTINUE; }

// Adds a real producer and its queue to the base fixture. With no scan drivers installed,
// RC_UNEXPECTED becomes the mark of a request that went on to a local run, which the tests below
// rely on.
class RemoteRequest : public Request {
 protected:
  void SetUp() override {
    Request::SetUp();
    baInstallScanDrivers(nullptr);  // a local run would fail with 131
    prod_ = tlNewProducerTxn(nullptr, ignoreStatus, 0, nullptr);
    ASSERT_NE(prod_, nullptr);
    // The queue belongs to the fixture and outlives the producer, which TearDown deletes before
    // the members are destroyed.
    tlSetTxnQ(prod_, &q_);
    tlInitialzeEx(prod_, 1ull << 40, 100, 0);
    obj_.producerTxn = prod_;
    // Replaces the base fixture's recorder, so these tests leave gJournalStatus empty.
    obj_.statusCallback = ignoreStatus;
  }
  void TearDown() override {
    void* e = nullptr;
    // Transactions still queued are ended with 125 before their producer is deleted. The count is
    // tested first so that fifoQget is not called on an empty queue.
    while (q_.fifoQreturnNumEntries() > 0 && q_.fifoQget(&e) == 0 && e)
      tlPostProcessTxnSpecImpl(nullptr, static_cast<txnSpec_t*>(e), 125, nullptr);
    tlDeleteProducerTxn(prod_);
    // A global switch: left on, it would make remote runs succeed in later tests.
    TEST_VSS_EXPIMP.on = 0;
    Request::TearDown();
  }
  fifoObject q_;
  txnProducerObject_t* prod_ = nullptr;
};

// Both rows have a remote run that succeeds, so processed is 1 in each. Mode 2 returns that run's
// 0; mode 0 continues locally, meets the missing scan drivers and returns RC_UNEXPECTED.
TEST_F(RemoteRequest, OffloadModeTwoReplacesTheLocalRun) {
  TEST_VSS_EXPIMP.on = 1;  // the remote run answers 0 without a peer
  struct Row {
    const char* name;
    uint8_t offload;
    int rc;
  } rows[] = {{"offload 2: the remote run is all", 2, 0}, {"offload 0: the local run follows", 0, RC_UNEXPECTED}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    backupSpec req = baInitDefaultSpec(name_, backType_Selective);
    req.isRemoteRequest = 1;
    req.offloadMode = r.offload;
    EXPECT_EQ(baProcessRequest(&obj_, &req), r.rc);
    EXPECT_EQ(req.processed, 1) << "the remote run took the request";
  }
}

// The test switch stays off here, so the remote run is really attempted, against port 1 of the
// local host, where nothing is expected to answer. The exact code may vary, so the test asks that
// it be neither 0 nor the local run's mark, and that the log quote the same number.
TEST_F(RemoteRequest, AFailedRemoteRunIsLoggedAndReturned) {
  backupSpec req = baInitDefaultSpec(name_, backType_Selective);
  req.isRemoteRequest = 1;
  snprintf(req.destNodeName, sizeof req.destNodeName, "%s", "OTHER");
  snprintf(req.destIpAddress, sizeof req.destIpAddress, "%s", "127.0.0.1");
  snprintf(req.destCADportNum, sizeof req.destCADportNum, "%s", "1");
  const int rc = baProcessRequest(&obj_, &req);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, RC_UNEXPECTED) << "no local run after the failure";
  // Unlike a successful remote run, a failed one does not mark the request as taken.
  EXPECT_EQ(req.processed, 0);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("baProcessRequest"), std::string::npos) << log;
  EXPECT_NE(log.find("baHandleRemote failed"), std::string::npos) << log;
  EXPECT_NE(log.find("Return code: " + std::to_string(rc)), std::string::npos) << log;
}

// The snapshot set's volumes after the dispatch: each recorded by the controller once,
// the snapshot's masking deferred for a local request's volume of just-in-time
// snapshots, its import for a remote request's other volume; a remote request's records
// forgotten; nothing of it with offload mode 2.
TEST_F(RemoteRequest, TheSnapshotSetsVolumesAreRecordedAndTheirEndDeferred) {
  TEST_VSS_EXPIMP.on = 1;  // the remote run answers 0 without a peer
  struct Row {
    const char* name;
    int remote;
    uint8_t offload;
    int32_t justInTime;
    bool recordedBefore;
    // Expected answers to the controller's two queries. Masking needs a local request and
    // just-in-time 1, import a remote request and just-in-time 0; a volume recorded earlier gets
    // neither.
    int mask, import;
    uint32_t recorded;  // volumes the controller holds after
  } rows[] = {
      {"local, just in time: masked", 0, 0, 1, false, 1, 0, 1},
      {"local, not just in time: neither", 0, 0, 0, false, 0, 0, 1},
      {"remote, not just in time: imported, forgotten", 1, 0, 0, false, 0, 1, 0},
      {"remote, just in time: neither, forgotten", 1, 0, 1, false, 0, 0, 0},
      {"offload 2: nothing", 0, 2, 1, false, 0, 0, 0},
      {"recorded already: nothing more", 0, 0, 1, true, 0, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new controller per row keeps the mask and import requests of one row out of the next.
    ZccBackupController ctl;  // not started: its mutex only
    // bacRecordSnapVolume refuses to record while the mutex is null, so the controller needs one
    // even though it was not started.
    ctl.mutex = pkCreateMutex();
    // The inputs of this row equal those of the first, which expects a mask. The earlier record
    // alone turns the result to 0, showing that a duplicate volume defers nothing.
    if (r.recordedBefore) {
      ASSERT_TRUE(ctl.bacRecordSnapVolume("/vol"));
    }
    LinkedList_t* volumes = new_LinkedList(nullptr, 0);
    ASSERT_NE(volumes, nullptr);
    char name[] = "/vol";
    // Both the name and the volume are locals that last until the list is deleted at the end of
    // the row.
    baSnapSetVolume vol{name, r.justInTime};
    ASSERT_NE(volumes->llInsertAtBottom(volumes, &vol), nullptr);
    backupSpec req = baInitDefaultSpec(name_, backType_Selective);
    req.controller = &ctl;
    req.clusterVolumes = volumes;
    req.isRemoteRequest = r.remote;
    req.offloadMode = r.offload;
    // The return code is ignored on purpose: a local run fails here for want of scan drivers, and
    // the records and deferrals are expected all the same.
    baProcessRequest(&obj_, &req);
    EXPECT_EQ(ctl.bacBoolRequest(baC_QuerySnapMask), r.mask);
    EXPECT_EQ(ctl.bacBoolRequest(baC_QuerySnapImport), r.import);
    EXPECT_EQ(ctl.snapVolumeList->llGetNumItems(ctl.snapVolumeList), r.recorded);
    delete_LinkedList(volumes);
  }
}

TEST(SnapVolumes, RecordedOnceAndForgotten) {
  ZccBackupController ctl;
  // The refused call must leave no record behind, because the same name has to count as new once
  // the mutex exists.
  EXPECT_FALSE(ctl.bacRecordSnapVolume("/a")) << "not without the controller's mutex";
  ctl.mutex = pkCreateMutex();
  EXPECT_TRUE(ctl.bacRecordSnapVolume("/a"));
  EXPECT_FALSE(ctl.bacRecordSnapVolume("/a"));
  EXPECT_TRUE(ctl.bacRecordSnapVolume("/b"));
  EXPECT_FALSE(ctl.bacRecordSnapVolume(nullptr));
  // Two entries remain from four calls with the mutex: the repeated name and the null one added
  // nothing.
  EXPECT_EQ(ctl.snapVolumeList->llGetNumItems(ctl.snapVolumeList), 2u);
  ctl.bacClearSnapVolumes();
  EXPECT_EQ(ctl.snapVolumeList->llGetNumItems(ctl.snapVolumeList), 0u);
  // Clearing also forgets the names, so one seen before is accepted again.
  EXPECT_TRUE(ctl.bacRecordSnapVolume("/a"));
}

// ---- The name limits -----------------------------------------------------------------

TEST(NameLimits, PathsPastTheShortLimitNeedBothEndsAndNoArchive) {
  // Name and path limits move separately. Long names on the server raise maxName from 256 to 512.
  // maxPath goes from 1024 to 6000 only when the server has both functions, the client bit is set,
  // the request is no archive and the test flag is off; the other rows each break at least one of
  // these conditions.
  struct Row {
    const char* name;
    bool longNames, longerPaths, clientBit, archive, flag;
    unsigned maxName, maxPath;
  } rows[] = {
      {"a server without long names", false, true, true, false, false, 256, 1024},
      {"long names only", true, false, true, false, false, 512, 1024},
      {"a client that does not announce longer paths", true, true, false, false, false, 512, 1024},
      {"both ends", true, true, true, false, false, 512, 6000},
      {"both ends, an archive", true, true, true, true, false, 512, 1024},
      {"both ends, the test flag", true, true, true, false, true, 512, 1024},
  };
  fileSpec_t* name = fmNewFileSpec("/vol", "/", "f");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SessionObject* s = new SessionObject(nullptr, 0);
    ASSERT_TRUE(s->constructed());
    unsigned char map[SESS_FUNCMAP_LEN] = {};
    // Bits count from the most significant end of each byte: bit 10, for example, lands in byte 1
    // with the mask 0x80 >> 2, which is 0x20.
    auto set = [&map](int bit) { map[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8)); };
    if (r.longNames) set(SESS_FUNC_LONG_NAMES);
    if (r.longerPaths) set(SESS_FUNC_LONGER_PATHS);
    s->sessCopyFuncMap(map);
    // Despite its name, this client bit decides the path length here: clearing it in the third row
    // leaves maxName at 512 but keeps maxPath at 1024. Both branches are explicit, so no row
    // depends on a new session's default.
    if (r.clientBit) s->sessSetClientFuncMap(SESS_CLIENT_FUNC_LONG_NAMES);
    else s->sessResetClientFuncMap(SESS_CLIENT_FUNC_LONG_NAMES);
    TEST_DISABLE_LONG_NAME.on = r.flag ? 1 : 0;
    backupSpec req = baInitDefaultSpec(name, r.archive ? backType_Archive : backType_Selective);
    ASSERT_EQ(SetNameLimits(s, &req), 0);
    // The limits are reached through an untyped pointer in the request, so they are read before
    // the request's buffers are freed below.
    const auto* lim = static_cast<const fileNameLimits*>(req.nameLimits);
    EXPECT_EQ(lim->maxName, r.maxName);
    EXPECT_EQ(lim->maxPath, r.maxPath);
    baFreeSpecBuffersImpl(&req);
    // The flag is global and would otherwise hold down the path limit in later tests.
    TEST_DISABLE_LONG_NAME.on = 0;
    SessionObject::release(s);
  }
  fmDeleteFileSpec(name);
}

}  // namespace
