// The agent's VM and vApp backups over a double of the VM services: the names the
// requests collect, the per-machine loop and its events, the refusals and the
// clean-ups.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/nls/rcglobal.h"
#include "common/ut/base/rc.h"
#include "common/vm/vmglobal.h"
#include "common/vm/vmstubs.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/divm.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/diverbcodes.h"
#include "fakegui.h"

namespace {

// Answers the session calls from memory. String attributes live in a map the tests fill directly,
// sends and flushes succeed without going anywhere, and a receive gives -50, so a path that waits
// for a server's answer fails.
class VmSession : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  // An attribute that was never set gives null, while one set from null gives an empty string. The
  // pointer belongs to the map entry and goes stale when that attribute is set again.
  const char* sessGetString(int a) override {
    auto it = strings.find(a);
    return it == strings.end() ? nullptr : it->second.c_str();
  }
  int sessSetString(int a, const char* t) override {
    strings[a] = t ? t : "";
    return 0;
  }
  // Feature 29 is the one the tests switch, through groups; every other feature is reported as
  // missing.
  bool sessTestFuncMap(int feature) override { return feature == 29 ? groups : false; }
  unsigned char* sessGetBufferP() override { return nullptr; }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char**) override { return -50; }
  clientOptions* sessGetOptions() override { return &options; }
  std::map<int, std::string> strings;
  bool groups = true;
  clientOptions options;
};

// The restore's controller runs its workers under the process's thread manager, which
// the anchor holds for the test's time.
class VmRestore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0, pkTSDinit());
    mgr_ = new_ThreadMgrObject(cleanUps_);
    ASSERT_NE(nullptr, mgr_);
    // The process's anchor is kept aside so that the teardown can put it back for tests outside
    // this suite.
    saved_ = GAnchorP;
    GAnchorP = new ZccAnchor;
    GAnchorP->store(ANCHOR_THREAD_MGR, mgr_);
  }
  // The previous anchor is back in the global before the manager is deleted, so the global does
  // not lead to a manager that is already gone.
  static void TearDownTestSuite() {
    delete GAnchorP;
    GAnchorP = saved_;
    delete_ThreadMgrObject(mgr_);
    mgr_ = nullptr;
  }

 private:
  static inline ZccAnchor* saved_ = nullptr;
  static inline Thread_o* mgr_ = nullptr;
  // Static, because the manager is given this table at creation and the table has to last as long
  // as the manager does.
  static inline thrdCleanUp_t cleanUps_[THRD_NUM_KEYS] = {};
};

// A server session that is signed on: its pings come back.
class SignedOnSession : public VmSession {
 public:
  SignedOnSession() : buf_(4096, 0) {}
  int sessGetState() override { return sSignedOn; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  // Hands back the buffer that sessGetBufferP gave out, so the answer is whatever the caller last
  // built there, or zeros. The vector is not resized after construction, which keeps the pointer
  // valid.
  int sessRecvVerb(unsigned char** v) override {
    *v = buf_.data();
    return 0;
  }

 private:
  std::vector<unsigned char> buf_;
};

// One machine that a listing of the double is to report. The defaults make {"a"} a full entry
// without an error, while {"m1", 4400, DIVM_ENTRY_FULL, "why"} is a machine that the listing
// itself already marks as failed.
struct MachineRow {
  MachineRow(const char* n, int rc = 0, int type = DIVM_ENTRY_FULL, const char* t1 = "", const char* t2 = "",
             const char* target = "")
      : name(n), internalRc(rc), entryType(type), text1(t1), text2(t2), targetNode(target) {}
  std::string name;
  int internalRc;
  int entryType;
  std::string text1, text2, targetNode;
};

// Stands in for the hypervisor, the engine and the event log. Calls and events are recorded in
// separate lists, each in order, so tests compare whole sequences. Result codes are looked up by
// name with the map's operator[], so a name without a configured code gives 0, which is success.
class VmDouble : public diVmServices {
 public:
  int backupInit(Sess_o*, int mode) override {
    calls.push_back("init " + std::to_string(mode));
    return initRc;
  }
  int backupEnd(Sess_o*) override {
    calls.push_back("end");
    return endRc;
  }
  // The key is the complete text of the request, so three collected names are looked up as "a,b,c"
  // and not one by one. A text without an entry gives an empty list and 0, which is how the tests
  // stage "no machine" as opposed to a failed listing. The call is recorded before listRc is
  // looked at, so a refused listing shows up in calls too.
  int listMachines(Sess_o*, const char* text, bool byUuid, diVmMachineList* out) override {
    calls.push_back(std::string(byUuid ? "uuid " : "list ") + text);
    if (listRc) return listRc;
    for (const MachineRow& r : listed[text]) out->push_back(make(r));
    return 0;
  }
  int listHypervMachines(Sess_o*, const char* names, diVmMachineList* out) override {
    calls.push_back(std::string("wmi ") + names);
    if (listRc) return listRc;
    for (const MachineRow& r : listed[names]) out->push_back(make(r));
    return 0;
  }
  int backupHypervMachine(Sess_o*, diVmMachine* m) override {
    calls.push_back("hyperv " + m->name);
    return backupRc[m->name];
  }
  int startOffloadMount(Sess_o*, diVmMachine* m, int) override {
    calls.push_back("mount " + m->name);
    return mountRc[m->name];
  }
  int endOffloadMount(Sess_o*, diVmMachine* m) override {
    calls.push_back("unmount " + m->name);
    return 0;
  }
  // Not recorded in calls, like cloudInit, checkSession and hasBackupCopyGroup, so the expected
  // call sequences do not mention them.
  int detailInfo(diVmMachine*, std::string* t) override {
    *t = "detail";
    return 0;
  }
  int cloudInit(Sess_o*) override { return cloudRc; }
  // The entries are filled in before vappRc is returned, so a failing listing can still leave
  // names in the list.
  int createVAppList(Sess_o*, const char* names, std::vector<diVAppEntry>* out) override {
    calls.push_back(std::string("vapps ") + names);
    for (const std::string& n : vapps) out->push_back({n, 0});
    return vappRc;
  }
  // Looks up the code under the node that the session carries at this moment. A code set for
  // "other" is therefore met only if the caller has switched the session to the machine's target
  // node before the check.
  int checkSession(Sess_o* s, int) override {
    const char* n = s->sessGetString(SESS_ATTR_ASNODE);
    return checkRc[n ? n : ""];
  }
  bool hasBackupCopyGroup(Sess_o*) override { return copyGroup; }
  // The recorded name is file space, colon, low-level name: a machine appears as ":a" and a vApp
  // as "va:". The name is built first because the file spec is freed on success; after a failure
  // the spec stays with the caller, which has to free it.
  int queue(Sess_o*, ZccBackupController*, backupSpec* request) override {
    const std::string name = std::string(request->fileSpec->fs) + ":" + request->fileSpec->ll;
    calls.push_back("queue " + name);
    const int rc = queueRc[name];
    if (rc == 0) fmDeleteFileSpec(request->fileSpec);  // the engine owns a queued name
    return rc;
  }
  int removeStaging(const std::string& from, const std::string& to) override {
    calls.push_back("staging " + from + (to.empty() ? "" : " -> rename"));
    return 0;
  }
  // Flattens an event to "class:number" followed by its inserts, so class 45, number 14148 with
  // inserts a and 131 becomes "45:14148 a 131".
  void logEvent(Sess_o*, int cls, int number, const std::vector<std::string>& in) override {
    std::string e = std::to_string(cls) + ":" + std::to_string(number);
    for (const std::string& i : in) e += " " + i;
    events.push_back(e);
  }
  void diagnostic(const std::string& line) override { diagnostics.push_back(line); }

  // Builds a fresh machine for each listing, owned by the receiving list, so codes a run writes
  // into its machines do not leak back into the configured rows.
  static std::unique_ptr<diVmMachine> make(const MachineRow& r) {
    auto m = std::make_unique<diVmMachine>();
    m->name = r.name;
    m->internalRc = r.internalRc;
    m->entryType = r.entryType;
    m->text1 = r.text1;
    m->text2 = r.text2;
    m->targetNode = r.targetNode;
    return m;
  }

  int initRc = 0, endRc = 0, listRc = 0, cloudRc = 0, vappRc = 0;
  bool copyGroup = true;
  std::map<std::string, std::vector<MachineRow>> listed;
  std::map<std::string, int> mountRc, backupRc, queueRc, checkRc;
  std::vector<std::string> vapps;
  std::vector<std::string> calls, events, diagnostics;
};

// Runs each test with the double in place of the platform's services. The default full type 2
// collects names until the finishing request; tests that set vmFullType to 1 get the routine that
// runs with each request.
class VmBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services pointer outlives the fixture while svc does not, so the replaced pointer is
    // kept and put back in TearDown.
    previous = diVmSetServices(&svc);
    sess.strings[SESS_ATTR_NODENAME] = "NODE1";
    sess.options.vmFullType = 2;
    sess.options.vmBackupType = 1;
  }
  void TearDown() override { diVmSetServices(previous); }

  static diBackupReq request(unsigned kind, const char* name, int finished) {
    diBackupReq q{};
    q.backupType = static_cast<uint8_t>(kind);
    // The name is cut to the size of the field and always terminated; the other fields stay zero
    // from the initialisation above.
    snprintf(q.ll, sizeof q.ll, "%s", name);
    q.finished = static_cast<uint8_t>(finished);
    return q;
  }
  // Passes one request without a controller. The collected names live in st, so requests that
  // belong together must be sent with the same st, and the last of them with finished set to 1.
  int send(diVmBackup* st, unsigned kind, const char* name, int finished, const diVmRequestFields& f = {}) {
    return diVmBackupRequest(&sess, nullptr, request(kind, name, finished), f, st, diVmContext{});
  }
  // The request of a routine called directly: its file name names the machines.
  struct Request {
    explicit Request(unsigned kind, const char* names) {
      request = baInitDefaultSpec(fmNewFileSpec("", "", names), static_cast<dsBackType_t>(kind));
    }
    ~Request() {
      // The file spec is freed on its own and the pointer cleared, so that releasing the remaining
      // buffers does not meet a name that is already gone.
      fmDeleteFileSpec(request.fileSpec);
      request.fileSpec = nullptr;
      baFreeSpecBuffersImpl(&request);
    }
    backupSpec request;
  };

  VmSession sess;
  VmDouble svc;
  diVmServices* previous = nullptr;
};

TEST_F(VmBackup, OffloadRecordCopiesEveryTextAndItsDeleteTakesNull) {
  EXPECT_EQ(0, DeleteInstanceUUIDEntry(nullptr));
  diVmRequestFields f;
  f.dataFormat = 3;
  f.snapshotType = 1;
  f.dataCenter = "dc";
  f.esxHost = "esx";
  f.instanceUuid = "u-1";
  f.snapshotName = "snap";
  f.snapshotId = "id";
  f.optionStr = "-x";
  f.resourcePool = "pool";
  f.vappPath = "vapp";
  f.folder = "folder";
  // The machine name is not part of the request fields; it comes in as the second argument and is
  // expected back as fileName, the last text compared below.
  vmInstanceUUIDInfos_t* e = NewInstanceUUIDEntry(f, "vm1");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(3, e->vmDataFormat);
  EXPECT_EQ(1, e->vmSnapshotType);
  const std::vector<std::string> got = {e->dataCenter, e->esxHost,      e->instanceUuid, e->snapshotName,
                                        e->snapshotId, e->optionStr,    e->resourcePool, e->vappPath,
                                        e->folder,     e->fileName};
  EXPECT_EQ((std::vector<std::string>{"dc", "esx", "u-1", "snap", "id", "-x", "pool", "vapp", "folder", "vm1"}), got);
  EXPECT_EQ(0, DeleteInstanceUUIDEntry(e));
}

TEST_F(VmBackup, VmwareRequestsCollectTheirNamesAndTheLastRunsTheLoopOnce) {
  diVmBackup st;
  svc.listed["a,b,c"] = {{"a"}, {"b"}, {"c"}};
  EXPECT_EQ(0, send(&st, 45, "a", 0));
  EXPECT_EQ(0, send(&st, 45, "b", 0));
  // Requests with finished 0 just add their name; no listing or mount may happen before the last
  // one arrives.
  EXPECT_TRUE(svc.calls.empty());
  EXPECT_EQ(0, send(&st, 45, "c", 1));
  // One listing serves all three names, and each machine is mounted, queued and unmounted before
  // the next one is mounted, so no two mounts overlap.
  EXPECT_EQ((std::vector<std::string>{"list a,b,c", "mount a", "queue :a", "unmount a", "mount b", "queue :b",
                                      "unmount b", "mount c", "queue :c", "unmount c"}),
            svc.calls);
  EXPECT_EQ(3u, st.vmList.size());
  EXPECT_EQ(nullptr, st.vmFileSpec);
  EXPECT_FALSE(st.waitsItself);
}

TEST_F(VmBackup, SnapshotNameWithAClientSnapshotIsRefused) {
  diVmBackup st;
  diVmRequestFields f;
  // Snapshot type 0 together with a snapshot name is the refused pair. The check comes before any
  // listing, even though this request is already the finishing one.
  f.snapshotType = 0;
  f.snapshotName = "mine";
  EXPECT_EQ(DIVM_RC_SNAPSHOT_NAME, send(&st, 46, "a", 1, f));
  EXPECT_TRUE(svc.calls.empty());
}

TEST_F(VmBackup, InstanceUuidRequestsGoToTheOffloadLoop) {
  diVmBackup st;
  svc.listed["u1"] = {{"found1"}};
  // Two machines for one UUID make it ambiguous. The UUID loop wants exactly one, so u1 with its
  // single machine goes through and u2 fails.
  svc.listed["u2"] = {{"x"}, {"y"}};
  diVmRequestFields f;
  f.snapshotType = 1;
  f.instanceUuid = "u1";
  EXPECT_EQ(0, send(&st, 45, "vm-one", 0, f));
  f.instanceUuid = "u2";
  // The run returns the failure of the second machine, while the first keeps its own finalRc of 0.
  EXPECT_EQ(DIVM_RC_NOT_UNIQUE, send(&st, 45, "vm-two", 1, f));
  ASSERT_EQ(2u, st.vmList.size());
  EXPECT_EQ("vm-one", st.vmList[0]->name);  // the request's name, not the listed one
  EXPECT_EQ(1, st.vmList[0]->settingsGiven);
  EXPECT_EQ(0, st.vmList[0]->finalRc);
  EXPECT_EQ(DIVM_RC_NOT_UNIQUE, st.vmList[1]->finalRc);
  EXPECT_EQ((std::vector<std::string>{"QJS1111E Error - expected 1 VM for instance UUID u2, but found 2.\n"}),
            svc.diagnostics);
  EXPECT_EQ("45:14159 x", svc.events.back());
}

TEST_F(VmBackup, NamesWithoutUuidBesideUuidRequestsAreBackedUpToo) {
  diVmBackup st;
  svc.listed["u1"] = {{"x"}};
  svc.listed["plain"] = {{"plain"}};
  diVmRequestFields f;
  f.snapshotType = 1;
  // The plain name arrives first, yet the calls below show the UUID machines running first and the
  // plain names in a second pass with a listing of their own.
  EXPECT_EQ(0, send(&st, 45, "plain", 0));
  f.instanceUuid = "u1";
  EXPECT_EQ(0, send(&st, 45, "by-uuid", 1, f));
  EXPECT_EQ((std::vector<std::string>{"uuid u1", "mount by-uuid", "queue :by-uuid", "unmount by-uuid",
                                      "list plain", "mount plain", "queue :plain", "unmount plain"}),
            svc.calls);
  EXPECT_EQ(2u, st.vmList.size());
}

TEST_F(VmBackup, OtherFullTypeRunsTheFullVmRoutinePerRequestAndItWaitsItself) {
  sess.options.vmFullType = 1;
  diVmBackup st;
  svc.listed["a"] = {{"a"}};
  // The full-VM backup cannot run over this double's session: the machine fails and so
  // does the run.
  EXPECT_EQ(131, send(&st, 47, "a", 0));
  EXPECT_TRUE(st.waitsItself);
  // The unmount and the closing end both run although the machine failed between them, so neither
  // the mount nor the environment is left behind.
  EXPECT_EQ((std::vector<std::string>{"init 1", "list a", "mount a", "unmount a", "end"}), svc.calls);
  // After the failure with code 131 comes the summary: 0 machines done, 1 failed, then the name of
  // the failed one.
  EXPECT_EQ((std::vector<std::string>{"40:14158 Full a", "40:14145 1", "40:14132 a", "40:14146 a",
                                      "45:14148 a 131", "40:14140", "40:14141 0", "40:14143 1", "40:14144 a"}),
            svc.events);
}

TEST_F(VmBackup, FullVmRoutineNamesTheCodeOfAMachineThatCannotBeBackedUp) {
  sess.options.vmFullType = 1;
  diVmBackup st;
  // The code 4400 comes from the listing, so it has to travel from the machine's internalRc into
  // both the event and the result of the request.
  svc.listed["a"] = {{"a", 4400, DIVM_ENTRY_FULL, "why"}};
  EXPECT_EQ(4400, send(&st, 47, "a", 0));
  const std::vector<std::string>& e = svc.events;
  EXPECT_NE(std::find(e.begin(), e.end(), "45:14148 a 4400"), e.end()) << ::testing::PrintToString(e);
}

TEST_F(VmBackup, FullVmRoutineStopsWhenTheEnvironmentCannotStart) {
  sess.options.vmFullType = 1;
  // RC_NOT_SUPPORTED is 906, the number in the single event expected below. No 14158 event
  // follows, so the run stops before it announces its machines.
  svc.initRc = RC_NOT_SUPPORTED;
  diVmBackup st;
  EXPECT_EQ(RC_NOT_SUPPORTED, send(&st, 45, "a", 1));
  EXPECT_EQ((std::vector<std::string>{"45:14152 906"}), svc.events);
}

TEST_F(VmBackup, LoopEventsComeInTheOrderOfTheMachinesAndAFailureFailsTheRun) {
  // m1 is already failed by the listing, so it gets its error event but no mount; m2 is still
  // backed up. The run ends with 4400 even though its last machine succeeded.
  svc.listed["m1,m2"] = {{"m1", 4400, DIVM_ENTRY_FULL, "why"}, {"m2"}};
  Request s(45, "m1,m2");
  diVmMachineList list;
  EXPECT_EQ(4400, BackVM(&sess, nullptr, &s.request, nullptr, &list, nullptr));
  EXPECT_EQ((std::vector<std::string>{"40:14158 Full m1,m2", "40:14145 2", "45:2713 m1 why", "40:14132 m2"}),
            svc.events);
  EXPECT_EQ((std::vector<std::string>{"list m1,m2", "mount m2", "queue :m2", "unmount m2"}), svc.calls);
  EXPECT_EQ(4400, list[0]->finalRc);
  EXPECT_EQ(0, list[1]->finalRc);
}

TEST_F(VmBackup, EveryInternalCodeLogsItsEvent) {
  // A row gives the code, the entry type, the events expected after the two opening ones, and a
  // diagnostic text if one is printed. The two rows with 17 show the effect of the type: an entry
  // of type 2 adds event 14150 with the machine and its code.
  struct Row {
    int code;
    int entryType;
    std::vector<std::string> events;
    std::string diagnostic;
  } rows[] = {
      {4400, 1, {"45:2713 vm t1"}, ""},
      {4377, 1, {"15:2085"}, ""},
      {4391, 1, {"45:14153 vm", "45:14154"}, ""},
      {4390, 1, {"45:14155 vm"}, ""},
      {4393, 1, {"45:14155 vm"},
       "QJS1111I Virtual machine 't2' can not be added to domain backup using Display name. Virtual machine "
       "hostname must be specified.\n"},
      {922, 1, {"45:14156 vm t1"}, ""},
      {4392, 1, {"45:14161 vm t2"}, ""},
      {5722, 2, {"45:14160 NODE1 other", "45:14150 vm 5722"}, ""},
      {17, 1, {"45:14159 vm"}, ""},
      {17, 2, {"45:14159 vm", "45:14150 vm 17"}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.code) + " type " + std::to_string(r.entryType));
    svc.events.clear();
    svc.diagnostics.clear();
    // 5722 is the one code that does not come from the listing. It is the answer of the session
    // check for the target node, so the machine is listed with 0 and the code is set under "other"
    // instead.
    svc.listed["vm"] = {{"vm", r.code == 5722 ? 0 : r.code, r.entryType, "t1", "t2", "other"}};
    svc.checkRc["other"] = r.code == 5722 ? 5722 : 0;
    Request s(45, "vm");
    diVmMachineList list;
    EXPECT_EQ(r.code, BackVM(&sess, nullptr, &s.request, nullptr, &list, nullptr));
    std::vector<std::string> expected = {"40:14158 Full vm", "40:14145 1"};
    expected.insert(expected.end(), r.events.begin(), r.events.end());
    EXPECT_EQ(expected, svc.events);
    EXPECT_EQ(r.diagnostic.empty() ? 0u : 1u, svc.diagnostics.size());
    if (!r.diagnostic.empty() && !svc.diagnostics.empty()) {
      EXPECT_EQ(r.diagnostic, svc.diagnostics[0]);
    }
    EXPECT_EQ("", sess.strings[SESS_ATTR_ASNODE]);  // the session's own node is back
  }
}

TEST_F(VmBackup, MountFailureIsRecordedAndTheNextMachineStillRuns) {
  svc.listed["a,b"] = {{"a"}, {"b"}};
  // A machine whose mount fails logs 14151 for the mount and 14150 for the machine, and the loop
  // goes on to b.
  svc.mountRc["a"] = 4404;
  Request s(46, "a,b");
  diVmMachineList list;
  EXPECT_EQ(4404, BackVM(&sess, nullptr, &s.request, nullptr, &list, nullptr));
  EXPECT_EQ((std::vector<std::string>{"40:14158 Full a,b", "40:14145 2", "40:14132 a", "45:14151 a 4404",
                                      "45:14150 a 4404", "40:14132 b"}),
            svc.events);
  EXPECT_EQ(4404, list[0]->finalRc);
  // Kind 46 marks its machines as incremental, although the opening event of the run still says
  // Full.
  EXPECT_EQ(1, list[1]->incremental);
}

TEST_F(VmBackup, MachineListRefusals) {
  Request s(45, "nothing");
  diVmMachineList list;
  // A listing that succeeds with no machines has its own code. A listing that fails, below,
  // becomes -1 with event 1081, and its original code is not passed on.
  EXPECT_EQ(DIVM_RC_NO_MACHINE, BackVM(&sess, nullptr, &s.request, nullptr, &list, nullptr));
  svc.events.clear();
  svc.listRc = RC_NOT_SUPPORTED;
  EXPECT_EQ(-1, BackVM(&sess, nullptr, &s.request, nullptr, &list, nullptr));
  EXPECT_EQ((std::vector<std::string>{"40:14158 Full nothing", "45:1081 nothing"}), svc.events);
}

// A VCB run without a machine: an instance UUID that names none is not unique (104); a
// list that names none prints its message (no event) and gives 124.
TEST_F(VmBackup, AVcbRunWithoutAMachine) {
  Request s(45, "nothing");
  diVmRequestFields byUuid;
  // This UUID has no row in the double, so the listing succeeds with zero machines. Zero is
  // refused with the same code as two, since the loop needs exactly one.
  byUuid.instanceUuid = "u-none";
  svc.events.clear();
  EXPECT_EQ(DIVM_RC_NOT_UNIQUE, BackVMVCB(&sess, nullptr, &s.request, nullptr, nullptr, byUuid));
  EXPECT_EQ(RC_FIO_NO_PATH, BackVMVCB(&sess, nullptr, &s.request, nullptr, nullptr, diVmRequestFields{}));
  for (const std::string& e : svc.events) EXPECT_EQ(e.find("1081"), std::string::npos) << e;
}

TEST_F(VmBackup, UseDomainListsTheFullVmDomain) {
  Request s(45, "use_domain");
  diVmMachineList list;
  EXPECT_EQ(DIVM_RC_NO_MACHINE, BackVM(&sess, nullptr, &s.request, nullptr, &list, nullptr));
  // The keyword does not reach the listing as a machine name. The fixture sets no domain, so the
  // text handed over is empty and the recorded call is "list " with nothing after it.
  EXPECT_EQ((std::vector<std::string>{"list "}), svc.calls);
}

TEST_F(VmBackup, FullVmOnServerWithoutGroupsOrCopyGroupIsRefused) {
  diVmMachine m;
  m.name = "a";
  Request s(45, "a");
  // The missing group support is refused without an event; the missing copy group, tested next,
  // logs 1263 and gives -1. Both leave the engine's queue untouched.
  sess.groups = false;
  EXPECT_EQ(DIVM_RC_NO_GROUPS, BackVMFullvStor(&sess, nullptr, &s.request, nullptr, &m));
  sess.groups = true;
  svc.copyGroup = false;
  EXPECT_EQ(-1, BackVMFullvStor(&sess, nullptr, &s.request, nullptr, &m));
  EXPECT_EQ((std::vector<std::string>{"45:1263"}), svc.events);
  svc.copyGroup = true;
  // With both conditions met the request reaches the queue, and the queue's code 12 comes back
  // unchanged. The double keeps the file spec on a failure, so it is still there for the Request
  // to free.
  svc.queueRc[":a"] = 12;
  EXPECT_EQ(12, BackVMFullvStor(&sess, nullptr, &s.request, nullptr, &m));
}

TEST_F(VmBackup, FullVmByObjectListOnServerWithoutGroupsOrCopyGroupIsRefused) {
  struct Row {
    bool groups, copyGroup;
    int rc;
    std::vector<std::string> events;
  } rows[] = {
      {false, true, DIVM_RC_NO_GROUPS, {}},
      {true, false, -1, {"45:1263"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rc);
    diVmMachine m;
    m.name = "a";
    Request s(47, "a");
    diVmStats stats;
    // A count other than zero, so that both a reset and an increment would be noticed by the last
    // check.
    stats.done = 2;
    sess.groups = row.groups;
    svc.copyGroup = row.copyGroup;
    svc.events.clear();
    EXPECT_EQ(row.rc, BackVMFullVCBObjEnum(&sess, nullptr, &s.request, nullptr, &m, &stats, 1));
    // The refusal is also stored in the machine, where a summary that walks the machine list can
    // find it.
    EXPECT_EQ(row.rc, m.internalRc);
    EXPECT_EQ(row.events, svc.events);
    EXPECT_EQ(2, stats.done) << "nothing ran: the counts stay";
  }
}

TEST_F(VmBackup, HypervRequestsJoinNamesAndAFailedMachineFailsTheRun) {
  diVmBackup st;
  // Set by hand because this test does not go through diVmOpenBackup, which sets the mark for the
  // Hyper-V kinds.
  st.hypervCleanup = 1;
  // The three machines cover the three outcomes: h1 succeeds, h2 fails in its backup with 906, and
  // h3 is listed with 17 and never reaches backupHypervMachine.
  svc.listed["h1,h2,h3"] = {{"h1"}, {"h2"}, {"h3", 17}};
  svc.backupRc["h2"] = 906;
  EXPECT_EQ(0, send(&st, 53, "h1", 0));
  EXPECT_EQ(0, send(&st, 53, "h2", 0));
  EXPECT_EQ(17, send(&st, 53, "h3", 1));  // the last failure
  EXPECT_EQ((std::vector<std::string>{"wmi h1,h2,h3", "hyperv h1", "hyperv h2"}), svc.calls);
  EXPECT_EQ((std::vector<std::string>{"40:14158 Full h1,h2,h3", "40:14145 3", "40:14132 h1", "40:14132 h2",
                                      "45:14150 h2 906"}),
            svc.events);
  svc.events.clear();
  // The summary is built from the machines left in st: h1 counts as done, h2 and h3 as failed, and
  // 1 + 2 gives the 3 in the closing event. The environment is ended here and not by the last
  // request.
  diVmBackCleanup(&st, &sess, 17);
  EXPECT_EQ((std::vector<std::string>{"40:14140", "40:14141 1", "40:14142 h1 NODE1", "40:14143 2", "40:14144 h2",
                                      "40:14144 h3", "10:14149 3"}),
            svc.events);
  EXPECT_EQ("end", svc.calls.back());
}

TEST_F(VmBackup, HypervListingFailures) {
  // The WMI code is passed through with an event of its own, whereas any other listing failure and
  // an empty list both turn into DIVM_RC_HYPERV_LIST.
  struct Row {
    int listRc;
    int rc;
    std::vector<std::string> events;
  } rows[] = {
      {DIVM_RC_HYPERV_NO_WMI, DIVM_RC_HYPERV_NO_WMI, {"40:14158 Full x", "40:8201"}},
      {-1, DIVM_RC_HYPERV_LIST, {"40:14158 Full x"}},
      {0, DIVM_RC_HYPERV_LIST, {"40:14158 Full x"}},  // no machine
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.listRc);
    svc.events.clear();
    svc.listRc = r.listRc;
    Request s(54, "x");
    diVmMachineList list;
    EXPECT_EQ(r.rc, BackHypervCDFFull(&sess, nullptr, &s.request, nullptr, &list, nullptr));
    EXPECT_EQ(r.events, svc.events);
  }
}

TEST_F(VmBackup, HypervCleanupWithoutMachinesStillLogsItsSummary) {
  diVmMachineList none;
  // An empty list is a run without machines and gets its summary with zeros; a null list, below,
  // logs nothing. The environment is ended in both cases, hence the two "end" calls.
  BackVMHypervCleanup(&sess, &none, 0);
  EXPECT_EQ((std::vector<std::string>{"40:14140", "40:14141 0", "40:14143 0", "10:14149 0"}), svc.events);
  svc.events.clear();
  BackVMHypervCleanup(&sess, nullptr, 0);
  EXPECT_TRUE(svc.events.empty());
  EXPECT_EQ((std::vector<std::string>{"end", "end"}), svc.calls);
}

TEST_F(VmBackup, VappRequestsJoinWithSemicolonsAndAFailedQueueFailsTheBackup) {
  diVmBackup st;
  svc.vapps = {"va", "vb"};
  // The key ends in a colon because a vApp's name is the file space and its low-level name is
  // empty.
  svc.queueRc["vb:"] = 33;
  EXPECT_EQ(0, send(&st, 51, "va", 0));
  // The queue's code for vb becomes the result of the finishing request. The clean-up then counts
  // 2 vApps, 1 backed up and 1 failed.
  EXPECT_EQ(33, send(&st, 51, "vb", 1));
  EXPECT_EQ((std::vector<std::string>{"vapps va;vb", "queue va:", "queue vb:"}), svc.calls);
  diVmBackCleanup(&st, &sess, 33);
  EXPECT_EQ((std::vector<std::string>{"10:2235", "10:14294 2 1 1"}), svc.events);
}

TEST_F(VmBackup, VappListOfThisPlatformFailsTheBackup) {
  diVmBackup st;
  svc.vappRc = RC_NOT_SUPPORTED;
  EXPECT_EQ(RC_NOT_SUPPORTED, send(&st, 52, "va", 1));
}

TEST_F(VmBackup, AllMachinesAttemptedBringsAnErrorMaximumDownToAWarning) {
  // The maximum is kept in a process-wide object, so the global is saved, pointed at the instance
  // for this test, and cleared and put back at the end.
  GlobalRC* saved = gRC;
  gRC = GlobalRC::Instance();
  // The first three rows lower 12 to 8. The others keep their maximum for one reason each: kind 47
  // under full type 1, a run that ended with 4, a maximum of 4 that is already below 8, and kind
  // 2, which is no VM kind.
  struct Row {
    unsigned kind;
    int fullType, rc, before, after;
  } rows[] = {
      {45, 2, 0, 12, 8}, {53, 1, 0, 12, 8}, {54, 2, 0, 12, 8}, {47, 1, 0, 12, 12},
      {45, 2, 4, 12, 12}, {45, 2, 0, 4, 4}, {2, 2, 0, 12, 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " type " + std::to_string(r.fullType) + " rc " + std::to_string(r.rc));
    sess.options.vmFullType = r.fullType;
    gRC->overrideMaxRCs(r.before);
    diVmAllAttempted(r.kind, &sess, r.rc);
    EXPECT_EQ(r.after, gRC->getMax());
  }
  gRC->clearAllRC();
  gRC = saved;
}

TEST_F(VmBackup, OpeningABackupWithAVmKind) {
  // Rows are grouped by path: 45 and 48 are refused outright, 51 and 52 start the cloud part first
  // and report its failure, and 53 and 54 need the lock and then the environment.
  struct Row {
    unsigned kind;
    int cloudRc, initRc;
    bool lockBusy;
    int rc;
    std::vector<std::string> events;
  } rows[] = {
      {45, 0, 0, false, RC_VM_REFUSED, {}},
      {48, 0, 0, false, RC_VM_REFUSED, {}},
      {51, 906, 0, false, 906, {"45:2229"}},
      {52, 4004, 0, false, 4004, {"45:2863 4004"}},
      {52, 0, 0, false, RC_VM_REFUSED, {}},
      {53, 0, 0, true, DIVM_RC_VM_BUSY, {"45:5176"}},
      {54, 0, 906, false, 906, {}},
      {53, 0, 0, false, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " -> " + std::to_string(r.rc));
    svc.events.clear();
    svc.cloudRc = r.cloudRc;
    svc.initRc = r.initRc;
    if (r.lockBusy) {
      // The test itself plays the other operation that holds the lock.
      ASSERT_EQ(0, diVmTryLockOperation());
    }
    diVmBackup* st = nullptr;
    EXPECT_EQ(r.rc, diVmOpenBackup(&sess, r.kind, &st));
    // The state object is handed out even when the backup is refused, so every result must be
    // followed by diVmRelease.
    ASSERT_NE(nullptr, st);
    EXPECT_EQ(r.events, svc.events);
    // This includes the row where kind 54 fails in backupInit with 906: the lock is then still
    // held and the clean-up still due, and it is the release that gives the lock back.
    if (diVmHypervKind(r.kind) && !r.lockBusy) {
      EXPECT_EQ(1, st->vmMutexHeld);
      EXPECT_EQ(1, st->hypervCleanup);
      EXPECT_EQ(3, sess.options.vmBackupType);
      EXPECT_EQ(DIVM_RC_LOCK_BUSY, diVmTryLockOperation());  // held by the backup
    }
    // In the busy row the lock belongs to the test and not to st, so the release must leave it
    // alone and the test unlocks it itself.
    diVmRelease(st);
    if (r.lockBusy) diVmUnlockOperation();
    EXPECT_EQ(0, diVmTryLockOperation());  // free again
    diVmUnlockOperation();
    // Opening a Hyper-V kind changed the session's option to 3, and the session is shared by all
    // rows.
    sess.options.vmBackupType = 1;
  }
}

TEST(VmRequestFields, TheNineTextsAndTwoBytesComeFromTheirOffsets) {
  fakegui::Verb v(diverb::Backup, 218);
  v.u16(14, 218).u8(180, 7).u8(181, 1);
  // The nine text slots lie four bytes apart right behind the two single bytes at 180 and 181. The
  // last starts at 214 and ends at 218, which is the fixed length of the verb and the place where
  // the texts begin.
  const unsigned offsets[9] = {182, 186, 190, 194, 198, 202, 206, 210, 214};
  const char* texts[9] = {"dc", "esx", "uuid-1", "snap", "sid", "-opt=1", "pool", "vapp", "fold"};
  for (int i = 0; i < 9; ++i) v.text(offsets[i], 218, texts[i]);
  fakegui::FakeGui gui;
  const fakegui::Bytes b = v.done();
  // The fields are read from the session's own buffer, so the verb has to be copied there before
  // the call.
  std::memcpy(gui.sessGetBufferP(), b.data(), b.size());
  diVmRequestFields f;
  ASSERT_EQ(0, diVmGetRequestFields(&gui, &f));
  EXPECT_EQ(7, f.dataFormat);
  EXPECT_EQ(1, f.snapshotType);
  const std::vector<std::string> got = {f.dataCenter, f.esxHost,      f.instanceUuid, f.snapshotName, f.snapshotId,
                                        f.optionStr,  f.resourcePool, f.vappPath,     f.folder};
  EXPECT_EQ((std::vector<std::string>(texts, texts + 9)), got);
}

TEST(VmRequestFields, AVerbThatEndsBeforeItsVmFieldsIsRefused) {
  // With 200 bytes the verb stops inside the slot that starts at 198, so the later slots would be
  // read from beyond its end. The length is checked and the request refused with 136.
  fakegui::Verb v(diverb::Backup, 200);
  v.u16(14, 200);
  fakegui::FakeGui gui;
  const fakegui::Bytes b = v.done();
  std::memcpy(gui.sessGetBufferP(), b.data(), b.size());
  diVmRequestFields f;
  EXPECT_EQ(136, diVmGetRequestFields(&gui, &f));
}

TEST(VmPlatform, ThisPlatformAnswersWithoutAHypervisor) {
  // No double is installed here, so these are the platform's own services. This relies on the
  // VmBackup fixture having put the previous pointer back.
  diVmServices& p = diVmServicesInUse();
  diVmMachineList list;
  diVmMachine m;
  std::string text;
  // The listing answers -1 where the other calls give 906; BackHypervCDFFull turns such a -1 into
  // DIVM_RC_HYPERV_LIST.
  EXPECT_EQ(-1, p.listHypervMachines(nullptr, "x", &list));
  EXPECT_EQ(906, p.startOffloadMount(nullptr, &m, 1));
  EXPECT_EQ(906, p.endOffloadMount(nullptr, &m));
  EXPECT_EQ(906, p.detailInfo(&m, &text));
  EXPECT_EQ(906, p.backupHypervMachine(nullptr, &m));
  EXPECT_EQ(906, p.cloudInit(nullptr));
  std::vector<diVAppEntry> vapps;
  EXPECT_EQ(906, p.createVAppList(nullptr, "a", &vapps));
  EXPECT_TRUE(list.empty());
}

// While another operation holds the VM lock, the VM query answers 4383 without touching
// the server session and its non-zero result ends the connection's verb loop; the lock
// stays with its holder.
TEST(VmQuery, ABusyLockAnswers4383AndEndsTheVerbLoop) {
  fakegui::FakeGui gui;
  ASSERT_EQ(0, diVmTryLockOperation());
  void* data = nullptr;
  // The server session is null on purpose: a query that touched it before trying the lock would
  // not get through this call.
  EXPECT_EQ(DIVM_RC_VM_BUSY, diQueryVMInfo(nullptr, &gui, &data));
  ASSERT_EQ(1u, gui.sent.size());
  const fakegui::Bytes& v = gui.sent[0];
  ASSERT_GE(v.size(), 19u);
  EXPECT_EQ(diverb::EndTxn, diVerbCode(v.data()));
  EXPECT_EQ(2, v[16]);                          // vote
  // The reason is two bytes, high byte first: 17 * 256 + 31 = 4383.
  EXPECT_EQ(4383, (v[17] << 8) | v[18]);        // reason
  EXPECT_EQ(DIVM_RC_LOCK_BUSY, diVmTryLockOperation());  // still held by this test
  diVmUnlockOperation();
  EXPECT_EQ(0, diVmTryLockOperation());
  diVmUnlockOperation();
}

// A virtual-machine restore (kind 36) tries the VM lock first: held by another
// operation it ends with 4383, free it is refused with 6557 (this data mover restores no
// virtual machines); either way the restore is answered once with abort and the
// connection goes on.
TEST_F(VmRestore, TheLockIsTriedBeforeTheRestoreIsRefused) {
  struct Case {
    bool held;
    int reason;
  } cases[] = {{true, DIVM_RC_VM_BUSY}, {false, 6557}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held ? "lock held" : "lock free");
    fakegui::FakeGui gui;
    fakegui::Verb v(diverb::Restore, 346);
    // Byte 38 carries the request kind, here 36.
    v.u16(12, 1).u16(14, 346).u8(38, 36).u8(43, 1);
    const fakegui::Bytes b = v.done();
    std::memcpy(gui.sessGetBufferP(), b.data(), b.size());
    if (c.held) {
      ASSERT_EQ(0, diVmTryLockOperation());
    }
    SignedOnSession server;
    void* data = nullptr;
    // The result is 0 in both cases, unlike the busy VM query, whose non-zero result ends the verb
    // loop. The refusal travels in the EndTxn verb alone.
    EXPECT_EQ(0, diRestore(&server, &gui, &data));
    // The test gives its own lock back before the check below, so a lock that is still busy there
    // could only have been kept by the restore.
    if (c.held) diVmUnlockOperation();
    ASSERT_EQ(1u, gui.sent.size());
    const fakegui::Bytes& e = gui.sent[0];
    ASSERT_GE(e.size(), 19u);
    EXPECT_EQ(diverb::EndTxn, diVerbCode(e.data()));
    EXPECT_EQ(2, e[16]);
    EXPECT_EQ(c.reason, (e[17] << 8) | e[18]);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, diVmTryLockOperation());  // the restore keeps no lock
    diVmUnlockOperation();
  }
}

// A machine's restore of restore kind 9 (request kind 47) is answered with commit even
// though it cannot be run here; one of another kind (41: kind 2) with abort and its code.
TEST_F(VmRestore, RestoreKindNineCommitsWhateverItsOutcome) {
  // Vote 1 is commit and 2 is abort. The two kinds differ in nothing else, so the vote depends on
  // the kind and not on how the restore went.
  struct Case {
    unsigned kind;
    int vote;
  } cases[] = {{47, 1}, {41, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SignedOnSession server;
    fakegui::FakeGui gui;
    fakegui::Verb v(diverb::Restore, 346);
    v.u16(12, 1).u16(14, 346).u8(38, static_cast<uint8_t>(c.kind)).u8(43, 1);
    const fakegui::Bytes b = v.done();
    std::memcpy(gui.sessGetBufferP(), b.data(), b.size());
    void* data = nullptr;
    EXPECT_EQ(0, diRestore(&server, &gui, &data));
    ASSERT_EQ(1u, gui.sent.size());
    const fakegui::Bytes& e = gui.sent[0];
    ASSERT_GE(e.size(), 19u);
    EXPECT_EQ(diverb::EndTxn, diVerbCode(e.data()));
    EXPECT_EQ(c.vote, e[16]);
    if (c.vote == 1) {
      EXPECT_EQ(0, (e[17] << 8) | e[18]);  // no reboot notice
    } else {
      // The exact reason is left open for the aborted kind; it just has to name some failure.
      EXPECT_NE(0, (e[17] << 8) | e[18]);
    }
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, diVmTryLockOperation());
    diVmUnlockOperation();
  }
}

}  // namespace

namespace {

// The agent's VM lock is the process-wide mutex the start-up makes: a holder of that
// mutex makes the agent's operations wait their turn, and the other way round.
TEST(VmLock, IsTheProcessWideOperationMutex) {
  // The mutex has to exist before it is tried directly, since this test may be the first to use
  // it.
  ASSERT_EQ(0, vmOperationGlobalInit());
  ASSERT_EQ(0, psMutexTryLock(&vmOperationGlobalMutex));
  // The same thread already holds the mutex and is still told that it is busy, so the lock does
  // not nest. The agent reports this as DIVM_RC_LOCK_BUSY, the bare mutex further down as RC_BUSY.
  EXPECT_EQ(DIVM_RC_LOCK_BUSY, diVmTryLockOperation());
  EXPECT_EQ(0, psMutexUnlock(&vmOperationGlobalMutex));
  ASSERT_EQ(0, diVmTryLockOperation());
  EXPECT_EQ(RC_BUSY, psMutexTryLock(&vmOperationGlobalMutex));
  diVmUnlockOperation();
  EXPECT_EQ(0, psMutexTryLock(&vmOperationGlobalMutex));
  psMutexUnlock(&vmOperationGlobalMutex);
}

}  // namespace

namespace {

// A vApp that renders a fixed text.
class TextVapp : public VappInfo {
 public:
  explicit TextVapp(std::string text) : text_(std::move(text)) {}
  std::string toString() const override { return text_; }

 private:
  std::string text_;
};

// The vApps are answered in the map's identifier order with the text each renders, or
// only the first when the request asks for that.
TEST(VappQuery, EachVappIsAnsweredInTheMapsOrder) {
  struct Case {
    const char* what;
    int firstOnly;
    std::vector<std::string> texts;
  } cases[] = {
      {"every vApp", 0, {"alpha", "beta", "gamma"}},
      {"the first only", 1, {"alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VAppMap vapps;
    // The entries go in as c, a, b, so an answer in insertion order would start with gamma and
    // fail both cases.
    vapps[CVAppID{"c"}] = new TextVapp("gamma");
    vapps[CVAppID{"a"}] = new TextVapp("alpha");
    vapps[CVAppID{"b"}] = new TextVapp("beta");
    fakegui::FakeGui g;
    diSendVappList(&g, vapps, c.firstOnly);
    // The map holds plain pointers and is emptied before the verbs are checked, so the answers
    // compared below are copies that do not depend on living vApps.
    CleanVAppList(&vapps);
    EXPECT_TRUE(vapps.empty());
    ASSERT_EQ(g.sent.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      const fakegui::Bytes& v = g.sent[i];
      const fakegui::Bytes text = fakegui::ucs(c.texts[i]);
      // Each answer is a fixed part of 20 bytes followed directly by the encoded text, with
      // nothing after it.
      ASSERT_EQ(v.size(), 20 + text.size());
      EXPECT_EQ(diVerbCode(v.data()), static_cast<uint32_t>(diverb::QueryVappInfoResp));
      // The 20 in these bytes matches the offset where the text is compared below, and the last
      // byte is the length of the encoded text. The comparison holds for texts of up to 255
      // encoded bytes.
      EXPECT_EQ(fakegui::Bytes(v.begin() + 12, v.begin() + 20),
                (fakegui::Bytes{0, 1, 0, 20, 0, 0, 0, static_cast<unsigned char>(text.size())}));
      EXPECT_EQ(fakegui::Bytes(v.begin() + 20, v.end()), text);
    }
  }
}

}  // namespace
