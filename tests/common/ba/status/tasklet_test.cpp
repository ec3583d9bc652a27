// Tasklets and the task status: every status callback's message reaching its report of
// the output (prompts answered by the main thread's loop while the worker waits with
// its tasklet mutex released), the sticky answers, the counters the callbacks keep,
// the frame's rules (gaps, aborts, no loop), and the output's dispatch by identifier.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusLine.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/thrd/mutex.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/rs/rscallback.h"
#include "common/ut/fifo.h"
#include "common/ut/listclass.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/nls/logfile.h"
#include "common/nls/rcglobal.h"
#include "tests/common/recording_output.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"

namespace {

using batest::RecordingOutput;

// An object of a transaction, with its name.
struct Item {
  TxnBlock b{};
  fileSpec_t* name;
  explicit Item(const char* ll = "/file", uint64_t size = 10, uint16_t kind = ATTR_KIND_FILE)
      : name(fmNewFileSpec("/fs", "/dir", ll)) {
    b.type = TXN_ITEM_FILE;
    b.objName = name;
    b.objAttrib.size = size;
    b.objAttrib.type = kind;
  }
  ~Item() { fmDeleteFileSpec(name); }
  TxnBlock* operator&() { return &b; }
};

class TaskletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
    if (!gRC) gRC = GlobalRC::Instance();
  }
  void TearDown() override {
    if (auditLogFile.stream) fclose(auditLogFile.stream);
    auditLogFile.stream = nullptr;
    auditLogFile.loggingOn = 0;
  }
  // A task status with a recording output and one tasklet with a progress record.
  void make(int mainLoop, cliFuncState_t f = 0) {
    ts = std::make_unique<ZccTaskStatus>(nullptr, mainLoop);
    ASSERT_EQ(ts->ccInitTaskStatus(f, nullptr, "Incremental"), 0);
    ts->ccSetOutputObject(&out, 0, 0, 0);
    t = ts->ccAddTasklet(nullptr, 1);
    ASSERT_NE(t, nullptr);
  }
  // The statistics block with every tasklet's deltas summed in.
  ZccStatusBlock* totals() {
    ts->ccUpdateStats();
    return ts->statusBlock;
  }
  int back(int code, TxnBlock* b) { return ZccTaskletStatus::ccBackStatusCallbackInterface(code, b, t); }
  int rest(int code, rCallBackData* r, int value = 0, uint64_t count = 0, double amount = 0, int flags = 0) {
    return ZccTaskletStatus::ccRestStatusCallbackInterface(code, r, t, value, count, amount, flags);
  }
  // Runs work on a worker thread while this thread runs the message loop.
  void withLoop(const std::function<void()>& work) {
    int32_t done = 0;
    std::thread w([&] {
      work();
      __atomic_store_n(&done, 1, __ATOMIC_SEQ_CST);
      ts->ccPostMessage();
    });
    ts->ccMsgLoop(&done, 1);
    w.join();
  }
  std::string openAudit() {
    std::string path = dir.path() + "/audit.log";
    auditLogFile.InitializeLogFile(0, "zoraudit.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    EXPECT_NE(auditLogFile.utOpenOutputFile(path.c_str()), nullptr);
    auditLogFile.loggingOn = 1;
    return path;
  }

  TestTempDir dir{"batasklet"};
  RecordingOutput out;
  std::unique_ptr<ZccTaskStatus> ts;
  ZccTaskletStatus* t = nullptr;
};

// Message identifier -> the report the output's dispatch gives it.
const std::map<uint16_t, std::string> kReportOf = {
    {1, "ccMsgStart"}, {2, "ccMsgSent"}, {3, "ccMsgStatus"}, {4, "ccMsgCommitted"}, {5, "ccMsgFailed"},
    {6, "ccMsgWait"}, {7, "ccMsgReopen"}, {8, "ccMsgKey"}, {9, "ccMsgFsRenamePrompt"}, {10, "ccMsgStart"},
    {11, "ccMsgFinished"}, {12, "ccMsgRestoring"}, {13, "ccMsgEncWrongKey"}, {14, "ccMsgRestored"},
    {15, "ccMsgFailed"}, {16, "ccMsgObjFailed"}, {17, "ccMsgMissingComponent"}, {18, "ccMsgFileExists"},
    {19, "ccMsgDiskFull"}, {20, "ccMsgAccessDenied"}, {21, "ccMsgWait"}, {22, "ccMsgWakeup"},
    {23, "ccMsgDataUnavailable"}, {24, "ccMsgDataSkipped"}, {25, "ccMsgFileReadonly"}, {26, "ccMsgDirRest"},
    {27, "ccMsgSizeExceeded"}, {28, "ccMsgWaitMsg"}, {29, "ccMsgKey"}, {30, "ccMsgWaitForFiles"},
    {31, "ccMsgRestartNotPossible"}, {32, "ccMsgBackupSetGetVolume"}, {33, "ccMsgReopen"},
    {34, "ccMsgRestartRsmComplete"}, {35, "ccMsgRestartRsmFailed"}, {36, "ccMsgRestartRsmPrompt"},
    {37, "ccMsgArchiveDelete"}, {38, "ccMsgDestLarger"}, {39, "ccMsgKRNFRestWarning"}, {40, "ccMsgRebootWarning"},
    {41, "ccMsgFilesProcessed"}, {42, "ccMsgNullSymlink"}, {43, "ccMsgBackupExpire"}, {44, "ccMsgRemoteOperation"},
    {45, "ccMsgArchiveDeleteConfirm"}, {46, "ccMsgEncNotAuthorized"}, {47, "ccMsgEncSkipChecksum"},
    {48, "ccMsgStatus"}, {50, "ccMsgDeleteGroup"}, {51, "ccMsgRetentionEvent"}, {52, "ccMsgBackupDeleteConfirm"},
    {53, "ccMsgBackupDelete"}, {56, "ccMsgYesNoPrompt"}, {57, "ccMsgQueryBackupSetGetVolume"},
    {58, "ccMsgTooManyLinks"},
};

TEST_F(TaskletTest, TheOutputDispatchesEveryIdentifierToItsReport) {
  ZccStatusBlock block(0, nullptr);
  for (int id = 0; id <= 60; ++id) {
    ZccTaskletMsg m(nullptr, static_cast<uint16_t>(id));
    const size_t before = out.all().size();
    int rc = out.ccStatusOutput(&block, &m);
    auto it = kReportOf.find(static_cast<uint16_t>(id));
    if (it == kReportOf.end()) {
      EXPECT_EQ(rc, -1) << id;
      EXPECT_EQ(out.all().size(), before) << id;
      continue;
    }
    EXPECT_EQ(rc, RC_CONTINUE) << id;
    ASSERT_EQ(out.all().size(), before + 1) << id;
    EXPECT_EQ(out.all().back().report, it->second) << id;
    EXPECT_EQ(block.lastMsgId, id);
  }
  // The base output accepts everything and leaves replies alone.
  ZccBStatusOutput base;
  ZccTaskletMsgPrompt p(nullptr, ZCC_MSG_YES_NO);
  EXPECT_EQ(base.ccStatusOutput(&block, &p), RC_CONTINUE);
  EXPECT_EQ(p.reply, 0);
  // A report's 101 leaves the user-cancelled flag set; later reports still run.
  out.abortOn = ZCC_MSG_FINISHED;
  ZccTaskletMsg fin(nullptr, ZCC_MSG_FINISHED), start(nullptr, ZCC_MSG_START);
  EXPECT_EQ(out.ccStatusOutput(&block, &fin), RC_USER_ABORT);
  EXPECT_EQ(out.userCanceled, 1);
  EXPECT_EQ(out.ccStatusOutput(&block, &start), RC_CONTINUE);
  EXPECT_EQ(out.userCanceled, 1);
}

TEST_F(TaskletTest, EveryCallbackMessageReachesItsReportThroughTheLoop) {
  ASSERT_NO_FATAL_FAILURE(make(1, 5));
  const std::string victim = dir.path() + "/archived";
  ASSERT_TRUE(testWriteFile(victim, "x"));
  withLoop([&] {
    Item a;
    back(BA_CB_START, &a);
    back(BA_CB_SENT, &a);
    StatusCallbackInfo si{};
    si.subCode = 9;
    si.fileSpec = a.name;
    back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&si));
    a.b.objRc = 106;
    back(BA_CB_FAILED, &a);
    a.b.objRc = 0;
    back(BA_CB_WAIT, &a);
    back(BA_CB_REOPEN_BEGIN, nullptr);
    back(BA_CB_KEY, &a);
    back(BA_CB_FSRENAME_PROMPT, &a);
    RemoteOpRecord rop{};
    rop.name = const_cast<char*>("op");
    rop.srcFs = const_cast<char*>("/vol1");
    rop.srcHl = const_cast<char*>("/NAS");
    rop.srcLl = const_cast<char*>("/IMAGE");
    rop.destFs = const_cast<char*>("/vol2");
    back(BA_CB_REMOTE_OPERATION, reinterpret_cast<TxnBlock*>(&rop));
    back(BA_CB_ASSIGN, &a);
    fileSpec_t* arch = fmNewFileSpec("", dir.path().c_str(), "/archived");
    Item del;
    del.b.type = 25;
    del.b.deleteAfterArchive = 1;
    del.b.objName = arch;
    back(BA_CB_COMMITTED, &del);
    fmDeleteFileSpec(arch);

    Attrib attr{};
    attr.size = 5;
    rCallBackData r{};
    r.srcFs = const_cast<char*>("/fs");
    r.srcHl = const_cast<char*>("/dir");
    r.srcLl = const_cast<char*>("/rs");
    r.objAttrib = &attr;
    r.encrKey = const_cast<char*>("key");
    r.statusText = const_cast<char*>("busy");
    r.volumeText = const_cast<char*>("VOL1");
    r.promptFlag = 1;
    for (int code : {1, 9, 83, 3, 4, 44, 5, 6, 7, 8, 11, 36, 12, 13, 14, 15, 84, 16, 17, 30, 20, 28, 27, 26, 35, 37,
                     39, 40, 18, 19, 45, 47, 46, 85, 86, 87, 49, 50, 90, 91, 94, 53, 88})
      rest(code, &r, 106);
    rest(41, &r, 646);
  });
  std::set<uint16_t> made;
  for (const auto& s : out.all()) {
    made.insert(s.id);
    auto it = kReportOf.find(s.id);
    ASSERT_NE(it, kReportOf.end()) << s.id;
    EXPECT_EQ(s.report, it->second) << s.id;
    if (s.waited) {
      EXPECT_TRUE(s.taskletFree) << "message " << s.id << " waited with the tasklet locked";
    }
  }
  // Every identifier a tasklet makes; 4, 12, 22 and 57 are made by no tasklet.
  for (const auto& [id, report] : kReportOf) {
    if (id == 4 || id == 12 || id == 22 || id == 57) continue;
    EXPECT_TRUE(made.count(id)) << "message " << id << " (" << report << ") never arrived";
  }
  for (uint16_t waited : {6, 8, 9, 18, 19, 20, 21, 29, 31, 32, 34, 35, 36, 38, 39, 40, 45, 46, 52, 56, 58}) {
    bool any = false;
    for (const auto& s : out.all()) any |= s.id == waited && s.waited;
    EXPECT_TRUE(any) << "message " << waited << " was not a prompt";
  }
  EXPECT_NE(access(victim.c_str(), F_OK), 0) << "the archived file was not deleted";
  // The remote operation's message carries copies of its objects' names.
  bool named = false;
  for (const auto& s : out.all())
    if (s.id == ZCC_MSG_REMOTE_OPERATION && s.source == "/vol1/NAS/IMAGE" && s.name == "/vol2") named = true;
  EXPECT_TRUE(named) << "no remote-operation message with the source and destination names";
}

struct StickyRow {
  const char* name;
  int code;          // backup callback code of the prompt
  uint16_t msgId;
  int answer;
  bool sticky;
};
const StickyRow kSticky[] = {
    {"Wait909", BA_CB_WAIT, ZCC_MSG_WAIT, 909, true},
    {"Wait912", BA_CB_WAIT, ZCC_MSG_WAIT, 912, true},
    {"Wait908AsksAgain", BA_CB_WAIT, ZCC_MSG_WAIT, 908, false},
    {"Rename953", BA_CB_FSRENAME_PROMPT, ZCC_MSG_FSRENAME, 953, true},
    {"Rename955", BA_CB_FSRENAME_PROMPT, ZCC_MSG_FSRENAME, 955, true},
    {"Rename954AsksAgain", BA_CB_FSRENAME_PROMPT, ZCC_MSG_FSRENAME, 954, false},
};

class TaskletSticky : public TaskletTest, public ::testing::WithParamInterface<StickyRow> {};

TEST_P(TaskletSticky, AnswersForAllHoldForEveryWorker) {
  const StickyRow& r = GetParam();
  ASSERT_NO_FATAL_FAILURE(make(1));
  ZccTaskletStatus* second = ts->ccAddTasklet(nullptr, 1);
  ASSERT_NE(second, nullptr);
  out.replies[r.msgId] = r.answer;
  int a1 = 0, a2 = 0;
  withLoop([&] {
    Item i;
    a1 = back(r.code, &i);
    a2 = ZccTaskletStatus::ccBackStatusCallbackInterface(r.code, &i, second);
  });
  EXPECT_EQ(a1, r.answer);
  EXPECT_EQ(a2, r.answer);
  EXPECT_EQ(out.count(r.msgId), r.sticky ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Rows, TaskletSticky, ::testing::ValuesIn(kSticky),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskletTest, AWaitAnswered101StopsEveryLaterCallback) {
  ASSERT_NO_FATAL_FAILURE(make(1));
  out.replies[ZCC_MSG_WAIT] = RC_USER_ABORT;
  int first = 0, later = 0;
  withLoop([&] {
    Item i;
    first = back(BA_CB_WAIT, &i);
    // The loop has seen the 101 by the time the wait returns.
    later = back(BA_CB_CHECK_ABORT, nullptr);
  });
  EXPECT_EQ(first, RC_USER_ABORT);
  EXPECT_EQ(later, RC_USER_ABORT);
  EXPECT_EQ(ts->ccDidUserAbort(), 1);
}

TEST_F(TaskletTest, FrameRules) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  Item i;
  // A code in a gap changes nothing but the last event.
  EXPECT_EQ(back(88, &i), RC_CONTINUE);
  EXPECT_EQ(t->miniStat->lastEvent, 88);
  EXPECT_EQ(totals()->inspectedCount, 0);
  EXPECT_TRUE(out.all().empty());
  // Without a loop every callback drains the queue on the worker's thread.
  EXPECT_EQ(back(BA_CB_START, &i), RC_CONTINUE);
  ASSERT_EQ(out.count(ZCC_MSG_START), 1u);
  // A restore status message needs the progress record: 131, and 101 once aborted.
  ZccTaskletStatus* bare = ts->ccAddTasklet(nullptr, 0);
  rCallBackData r{};
  EXPECT_EQ(ZccTaskletStatus::ccRestStatusCallbackInterface(88, &r, bare, 0, 0, 0, 0), 131);
  ts->ccSetAbortFlag(1);
  EXPECT_EQ(ZccTaskletStatus::ccRestStatusCallbackInterface(88, &r, bare, 0, 0, 0, 0), RC_USER_ABORT);
  EXPECT_EQ(back(BA_CB_CHECK_ABORT, nullptr), RC_USER_ABORT);
}

TEST_F(TaskletTest, ReopeningSessionsStopNewThreadsUntilTheyEnd) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  EXPECT_EQ(ts->ccNewThreadsOK(), 1);
  back(BA_CB_REOPEN_BEGIN, nullptr);
  EXPECT_EQ(ts->ccNewThreadsOK(), 0);
  back(BA_CB_REOPEN_WAITING, nullptr);
  EXPECT_EQ(ts->ccNewThreadsOK(), 1);
  back(BA_CB_REOPEN_BEGIN, nullptr);
  back(BA_CB_REOPEN_DONE, nullptr);
  EXPECT_EQ(ts->ccNewThreadsOK(), 1);
}

// Each reconnection event of the session layer, reported by a backup's producer or by
// a restore loop, reaches the output with one sub-code, the waiting event with its text.
struct ReopenRow {
  const char* name;
  uint8_t event;
  uint16_t subCode;
  const char* text;  // what the report carries
};
const ReopenRow kReopen[] = {
    {"Begins", REOPEN_BEGIN, REOPEN_SUB_BEGIN, ""},
    {"WaitsWithTheTimeLeft", REOPEN_WAITING, REOPEN_SUB_TEXT, "00:00:14"},
    {"ReconnectedButTheSignOnEnded", REOPEN_SIGNON19, REOPEN_SUB_3, ""},
    {"Reconnected", REOPEN_DONE, REOPEN_SUB_ENDED, ""},
    {"GaveUp", REOPEN_GAVE_UP, REOPEN_SUB_DONE, ""},
};

class TaskletReopen : public TaskletTest, public ::testing::WithParamInterface<ReopenRow> {};

TEST_P(TaskletReopen, BackupAndRestoreReportAnEventAlike) {
  const ReopenRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(make(0));
  EXPECT_EQ(tlReportReopenEvent(ZccTaskletStatus::ccBackStatusCallbackInterface, t, row.event, "00:00:14"),
            RC_CONTINUE);
  rCallBackData cb{};
  RestorePrivObject_t restore{};
  restore.cbData = &cb;
  restore.userData = t;
  restore.callback = ZccTaskletStatus::ccRestStatusCallbackInterface;
  EXPECT_EQ(rcHandleReopenCallBack(nullptr, row.event, &restore, "00:00:14"), RC_CONTINUE);
  const auto seen = out.all();
  ASSERT_EQ(seen.size(), 2u);
  const char* side[] = {"backup", "restore"};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].report, "ccMsgReopen") << side[i];
    EXPECT_EQ(seen[i].subCode, row.subCode) << side[i];
    EXPECT_EQ(seen[i].text, row.text) << side[i];
  }
  EXPECT_EQ(seen[0].id, ZCC_MSG_REOPEN);
  EXPECT_EQ(seen[1].id, ZCC_MSG_REOPEN_RS);
}

INSTANTIATE_TEST_SUITE_P(Rows, TaskletReopen, ::testing::ValuesIn(kReopen),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore's reconnection holds new threads back while it waits, until it has ended.
TEST_F(TaskletTest, ARestoreReconnectionHoldsNewThreadsUntilItEnds) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  rCallBackData r{};
  for (uint8_t end : {REOPEN_DONE, REOPEN_GAVE_UP}) {
    rest(RESTCB_REOPEN_FIRST + int{REOPEN_BEGIN} - 1, &r);
    r.reopenText = const_cast<char*>("00:00:01");
    rest(RESTCB_REOPEN_FIRST + int{REOPEN_WAITING} - 1, &r);
    r.reopenText = nullptr;
    EXPECT_EQ(ts->ccNewThreadsOK(), 0) << int{end};
    rest(RESTCB_REOPEN_FIRST + end - 1, &r);
    EXPECT_EQ(ts->ccNewThreadsOK(), 1) << int{end};
  }
}

TEST_F(TaskletTest, TimerSkipsOnceAndLargeObjectsGetAPercentage) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  struct Row {
    uint64_t size;
    uint16_t kind;
    int large;
  } rows[] = {{32767, ATTR_KIND_FILE, 1}, {32766, ATTR_KIND_FILE, 0}, {1 << 30, ATTR_KIND_DIR, 0}};
  for (const Row& row : rows) {
    Item i("/big", row.size, row.kind);
    back(BA_CB_START, &i);
    EXPECT_EQ(t->miniStat->largeObject, row.large) << row.size;
  }
  Item big("/big", 40000);
  back(BA_CB_START, &big);
  _TimerMsg tm{};
  tm.subType = TIMER_READ;
  tm.bytes = 20000;
  EXPECT_EQ(back(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&tm)), RC_CONTINUE);
  EXPECT_EQ(t->miniStat->percentage, 50);
  tm.bytes = 30000;
  back(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&tm));
  EXPECT_EQ(t->miniStat->percentage, 99);  // above 100 shows 99
  tm.subType = TIMER_SENT;
  tm.bytes = 7;
  tm.elapsedUs = 2.5;
  t->skipRequest = 1;
  EXPECT_EQ(back(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&tm)), RC_SKIP);
  EXPECT_EQ(back(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&tm)), RC_CONTINUE);
  EXPECT_EQ(totals()->transferBytes, 14u);
  EXPECT_DOUBLE_EQ(totals()->transferTime, 5.0);
}

// Assigned objects count and add their bytes; a sent object adds its bytes only when it
// is a group member.  Both reach the output as Sent messages, an assignment with kind 2
// for a directory and 1 otherwise.
TEST_F(TaskletTest, AssignedAndSentObjectsReachTheSentReport) {
  struct SentOutput : RecordingOutput {
    std::vector<std::pair<int, int>> kinds;  // callback code, item kind
    int ccMsgSent(ZccStatusBlock* b, ZccTaskletMsg* m) override {
      if (auto* s = dynamic_cast<ZccTaskletMsgSent*>(m)) kinds.emplace_back(s->cbCode, s->itemKind);
      return RecordingOutput::ccMsgSent(b, m);
    }
  } sent;
  ASSERT_NO_FATAL_FAILURE(make(0));
  ts->ccSetOutputObject(&sent, 0, 0, 0);
  Item file("/file", 10);
  Item dirItem("/sub", 4, ATTR_KIND_DIR);
  Item member("/member", 100);
  member.name->groupFlag = 1;
  Item plain("/plain", 1000);
  EXPECT_EQ(back(BA_CB_ASSIGN, &file), RC_CONTINUE);
  EXPECT_EQ(t->statusNumber, ST_INSPECTING);
  EXPECT_EQ(back(BA_CB_ASSIGN, &dirItem), RC_CONTINUE);
  EXPECT_EQ(back(BA_CB_SENT, &member), RC_CONTINUE);
  EXPECT_EQ(back(BA_CB_SENT, &plain), RC_CONTINUE);
  ZccStatusBlock* b = totals();
  EXPECT_EQ(b->assignedCount, 2);
  EXPECT_EQ(b->assignedBytes, 114u);
  const std::vector<std::pair<int, int>> want = {
      {BA_CB_ASSIGN, 1}, {BA_CB_ASSIGN, 2}, {BA_CB_SENT, TXN_ITEM_FILE}, {BA_CB_SENT, TXN_ITEM_FILE}};
  EXPECT_EQ(sent.kinds, want);
  EXPECT_EQ(sent.count(ZCC_MSG_SENT), 4u);
}

// Objects sent again uncompressed (155) are counted each once, however many are reported
// between two updates of the statistics; a Sent report of another code counts none.
TEST_F(TaskletTest, ObjectsSentAgainUncompressedAreCountedEachOnce) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  Item a("/a"), b("/b"), c("/c");
  a.b.objRc = b.b.objRc = 155;
  a.b.rc155Value = b.b.rc155Value = c.b.rc155Value = 1;
  for (TxnBlock* i : {&a, &b, &c}) EXPECT_EQ(back(BA_CB_SENT, i), RC_CONTINUE);
  EXPECT_EQ(totals()->rc155Value, 2);
  EXPECT_EQ(back(BA_CB_SENT, &a), RC_CONTINUE);
  EXPECT_EQ(totals()->rc155Value, 3);
}

struct CommitRow {
  const char* name;
  int32_t type;
  int32_t backedUp, expired, deleted, rebind, attrib, processed;
};
const CommitRow kCommits[] = {
    {"File", 1, 1, 0, 0, 0, 0, 0},      {"Directory", 2, 1, 0, 0, 0, 0, 0}, {"Expire", 5, 0, 1, 0, 0, 0, 0},
    {"ArchiveDelete", 7, 0, 0, 1, 0, 0, 0}, {"Rebind", 8, 0, 0, 0, 1, 0, 0}, {"AttribOnly", 9, 0, 0, 0, 0, 1, 0},
    {"Kind27", 27, 0, 0, 0, 0, 1, 0},   {"Kind34", 34, 1, 0, 0, 0, 0, 0},   {"ManyObjects", 49, 0, 0, 0, 0, 0, 4},
};

class TaskletCommits : public TaskletTest, public ::testing::WithParamInterface<CommitRow> {};

TEST_P(TaskletCommits, CountsByKind) {
  const CommitRow& r = GetParam();
  ASSERT_NO_FATAL_FAILURE(make(0));
  Item i;
  i.b.type = r.type;
  i.b.retries = 4;
  i.b.bytesSent = 30;
  i.b.bytesBefore = 60;
  EXPECT_EQ(back(BA_CB_COMMITTED, &i), RC_CONTINUE);
  ZccStatusBlock* b = totals();
  EXPECT_EQ(b->doneCount, r.backedUp);
  EXPECT_EQ(b->expiredCount, r.expired);
  EXPECT_EQ(b->deletedCount, r.deleted);
  EXPECT_EQ(b->rebindCount, r.rebind);
  EXPECT_EQ(b->attribUpdateCount, r.attrib);
  EXPECT_EQ(b->inspectedCount, r.processed);
  if (r.type == 1) {
    EXPECT_EQ(b->compressedBytes, 30u);
    EXPECT_EQ(b->uncompressedBytes, 60u);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TaskletCommits, ::testing::ValuesIn(kCommits),
                         [](const auto& info) { return std::string(info.param.name); });

// A committed file that went as a subfile delta, one that went deduplicated and one that
// went enciphered are each counted; the deltas' ratio is the share of the files' bytes
// they saved.
TEST_F(TaskletTest, SubfileDeduplicatedAndEncryptedFilesAreCounted) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  Item plain("/plain"), delta("/delta", 1000), delta2("/delta2", 3000), dedup("/dedup"), enc("/enc");
  delta.b.subfileDelta = 1;
  delta.b.subfileSizes[0] = 1000;
  delta.b.subfileSizes[1] = 250;
  delta2.b.subfileDelta = 1;
  delta2.b.subfileSizes[0] = 3000;
  delta2.b.subfileSizes[1] = 750;
  dedup.b.deduplicated = 1;
  enc.b.encryption = 0x80;
  for (TxnBlock* i : {&plain, &delta, &delta2, &dedup, &enc}) EXPECT_EQ(back(BA_CB_COMMITTED, i), RC_CONTINUE);
  ZccStatusBlock* b = totals();
  b->ccCalcGeneralStats();
  EXPECT_EQ(b->doneCount, 5);
  EXPECT_EQ(b->subfileCount, 2);
  EXPECT_EQ(b->subfileRatio, 75);
  EXPECT_EQ(b->dedupFileCount, 1u);
  EXPECT_EQ(b->highBitCount, 1);
  // Summed once: the deltas were cleared.
  b = totals();
  EXPECT_EQ(b->subfileCount, 2);
  EXPECT_EQ(b->dedupFileCount, 1u);
}

// An archived file stays where it is unless its request asked for it to be deleted,
// whatever archive kind carried it (links followed or not).
TEST_F(TaskletTest, ArchivedFilesAreDeletedOnlyWhenTheRequestAsks) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  for (int32_t kind : {6, 25, 28, 31, 32}) {
    for (uint8_t mark : {uint8_t{0}, uint8_t{1}}) {
      const std::string path = dir.path() + "/kept" + std::to_string(kind) + "_" + std::to_string(mark);
      ASSERT_TRUE(testWriteFile(path, "x"));
      fileSpec_t* f = fmNewFileSpec("", dir.path().c_str(), ("/kept" + std::to_string(kind) + "_" + std::to_string(mark)).c_str());
      Item i;
      i.b.type = kind;
      i.b.objName = f;
      i.b.deleteAfterArchive = mark;
      EXPECT_EQ(back(BA_CB_COMMITTED, &i), RC_CONTINUE);
      fmDeleteFileSpec(f);
      EXPECT_EQ(access(path.c_str(), F_OK) == 0, mark == 0) << "kind " << kind << " mark " << int(mark);
    }
  }
  EXPECT_EQ(totals()->doneCount, 10);
}

TEST_F(TaskletTest, FailuresCountedTracedOrSkippedAndTheAuditLines) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  const std::string audit = openAudit();
  gRC->clearAllRC();
  Item quiet("/quiet");
  quiet.b.objRc = 651;  // only traced
  quiet.b.auditLevel = 1;
  back(BA_CB_FAILED, &quiet);
  EXPECT_EQ(totals()->failedCount, 0);
  EXPECT_EQ(gRC->get(), 0);
  EXPECT_EQ(out.count(ZCC_MSG_FAILED), 1u);
  Item bad("/bad");
  bad.b.objRc = 106;
  bad.b.auditLevel = 1;
  back(BA_CB_FAILED, &bad);
  EXPECT_EQ(totals()->failedCount, 1);
  EXPECT_GT(gRC->get(), 0);
  Item skipped("/skipped");
  skipped.b.objRc = RC_SKIP;
  skipped.b.auditLevel = 1;
  back(BA_CB_FAILED, &skipped);
  Item sent("/sent");
  sent.b.auditLevel = 1;
  back(BA_CB_COMMITTED, &sent);
  Item unaudited("/unaudited");
  back(BA_CB_COMMITTED, &unaudited);
  const std::string text = testReadFile(audit);
  EXPECT_EQ(text.find("/quiet"), std::string::npos) << text;
  EXPECT_NE(text.find("Failed: /fs/dir/bad"), std::string::npos) << text;
  EXPECT_NE(text.find("Skipped: /fs/dir/skipped"), std::string::npos) << text;
  EXPECT_NE(text.find("Backed up: /fs/dir/sent"), std::string::npos) << text;
  EXPECT_EQ(text.find("/unaudited"), std::string::npos) << text;
}

// A group's failure report counts the failure in the group's shared record as well;
// a failure that is only traced, and a report of no group, leave the record alone.
TEST_F(TaskletTest, AGroupFailureReportCountsInTheGroupsRecord) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  TxnGroupRecord g{pkCreateMutex(), 0};
  ASSERT_NE(g.mutex, nullptr);
  struct Row {
    int rc;
    bool group;
    int groupCount;
  } rows[] = {{106, true, 1}, {651, true, 1}, {106, false, 1}, {12, true, 2}};
  for (const Row& r : rows) {
    Item i("/member");
    i.b.objRc = r.rc;
    if (r.group) txnSetGroupRecord(&i.b, &g);
    else i.b.bytesSent = 4096;  // a byte count, never read as a record
    EXPECT_EQ(back(BA_CB_FAILED, &i), RC_CONTINUE);
    EXPECT_EQ(g.failCount, r.groupCount) << "rc " << r.rc << " group " << r.group;
  }
  EXPECT_EQ(totals()->failedCount, 3);
  pkDestroyMutex(g.mutex);
}

// A restore object skipped at a question (159) is not restored: it counts as failed, like
// any other failure; a name the locale cannot read (196) stays only traced.
TEST_F(TaskletTest, ARestoreSkipCountsAsFailed) {
  struct Row {
    int code;
    int failed;
  };
  for (const Row& row : {Row{RC_SKIP, 1}, Row{RC_FIO_BAD_LOCALE, 0}, Row{106, 1}}) {
    ASSERT_NO_FATAL_FAILURE(make(0));
    char fs[] = "/fs", hl[] = "/dir", ll[] = "/tape";
    rCallBackData cb{};
    cb.srcFs = fs;
    cb.srcHl = hl;
    cb.srcLl = ll;
    const size_t shown = out.count(ZCC_MSG_FAILED_RS);
    rest(RESTCB_FAILED, &cb, row.code);
    EXPECT_EQ(totals()->failedCount, row.failed) << row.code;
    EXPECT_EQ(out.count(ZCC_MSG_FAILED_RS), shown + 1) << "reported with its name: " << row.code;
  }
}

TEST_F(TaskletTest, StatusSubCodes) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  StatusCallbackInfo s{};
  s.subCode = 6;
  s.msgParm = 128;
  EXPECT_EQ(back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s)), 265);
  EXPECT_EQ(t->statusNumber, 7);
  struct Row {
    int flag, number, resultCode, answer;
  } rows[] = {{0, 0, 0, 104}, {1, 3, 0, -1}, {1, 0, 0, RC_CONTINUE}, {1, 3, 24, 24}, {0, 0, 99, 104}};
  for (const Row& r : rows) {
    StatusCallbackInfo e{};
    e.subCode = 8;
    e.flag = r.flag;
    e.number = r.number;
    e.resultCode = r.resultCode;
    EXPECT_EQ(back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&e)), r.answer) << r.flag << " " << r.number;
    EXPECT_EQ(t->statusNumber, 12);
    EXPECT_EQ(t->statusParameter, r.number);
  }
  StatusCallbackInfo text{};
  text.subCode = 11;
  text.text3 = const_cast<char*>("scanning /home");
  back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&text));
  EXPECT_STREQ(t->miniStat->statusText, "scanning /home");
  StatusCallbackInfo cache{};
  cache.subCode = 40;
  back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&cache));
  EXPECT_STREQ(t->miniStat->statusText, "Examining the local cache.");  // without its line end
  EXPECT_EQ(t->statusNumber, 36);
  EXPECT_EQ(out.count(ZCC_MSG_STATUS), 8u);
}

// Every sub-code: the line it sets, and whether the object's names and the third text
// travel in the message.  Sub-codes without a row leave the line as it was.
TEST_F(TaskletTest, EverySubCodeSetsItsLineWithItsNamesAndTexts) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  struct Row {
    int subCode;
    int resultCode;
    int line;  // -1: unchanged
    bool names, text3;
  } rows[] = {
      {6, 0, 7, false, false},   {7, 0, 7, false, false},   {8, 0, 12, true, false},   {9, 0, 14, true, false},
      {10, 0, 15, false, false}, {11, 0, 16, false, true},  {12, 0, 17, false, false}, {13, 0, 18, false, false},
      {14, 0, 19, true, false},  {15, 0, 20, true, false},  {16, 0, 21, true, false},  {17, 0, 23, true, false},
      {18, 0, 24, true, false},  {32, 0, 22, true, false},  {33, 0, 25, false, false}, {34, 0, 26, false, false},
      {35, 0, 27, false, true},  {36, 0, 28, false, true},  {37, 0, 29, false, true},  {38, 1, 30, true, false},
      {38, 5, 34, true, false},  {38, 6, -1, true, false},  {39, 0, 35, true, false},  {40, 0, 36, false, false},
      {48, 0, 37, true, false},  {49, 0, 38, false, true},  {50, 0, 39, false, false}, {51, 0, 40, true, false},
      {19, 0, -1, false, false}, {41, 0, -1, false, false}, {99, 0, -1, false, false},
  };
  fileSpec_t* f = fmNewFileSpec("/fs", "/dir", "/obj");
  ASSERT_NE(f, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subCode);
    t->SetStatusMsg(ST_INSPECTING, 0, 0);
    StatusCallbackInfo s{};
    s.subCode = r.subCode;
    s.resultCode = r.resultCode;
    s.flag = 1;
    s.fileSpec = f;
    s.text3 = const_cast<char*>("third");
    const size_t before = out.all().size();
    back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s));
    EXPECT_EQ(t->statusNumber, r.line == -1 ? ST_INSPECTING : r.line);
    const auto seen = out.all();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().id, ZCC_MSG_STATUS);
    EXPECT_EQ(seen.back().name.empty(), !r.names) << seen.back().name;
    EXPECT_EQ(seen.back().text, r.text3 ? "third" : "");
  }
  fmDeleteFileSpec(f);
}

// The progress text each line writes; lines without one leave the text as it was.
TEST_F(TaskletTest, EachStatusLineWritesItsProgressText) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  auto catalogue = [](unsigned n) {
    char* text = nullptr;
    nlMessage(&text, n);
    std::string s = text ? text : "";
    if (text) ZORFREE(text);
    return s;
  };
  struct Row {
    uint16_t line, subCode;
    unsigned msg;  // 0: emptied; 1: unchanged
  } rows[] = {
      {0, 0, 0},      {1, 0, 11576},  {2, 0, 11577},  {3, 0, 11578},  {4, 1, 11584},  {4, 2, 0},
      {4, 3, 11586},  {4, 4, 11587},  {4, 5, 11585},  {4, 0, 1},      {4, 6, 1},      {5, 0, 11579},
      {6, 0, 11580},  {7, 0, 1},      {8, 0, 1},      {12, 0, 1},     {13, 0, 15298}, {14, 0, 1180},
      {15, 0, 1182},  {16, 0, 1},     {17, 0, 24016}, {18, 0, 310},   {19, 0, 1},     {29, 0, 1},
      {30, 0, 1756},  {31, 0, 1757},  {32, 0, 1758},  {33, 0, 1759},  {34, 0, 1},     {36, 0, 1},
      {40, 0, 1},     {41, 0, 1},     {500, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + "/" + std::to_string(r.subCode));
    snprintf(t->miniStat->statusText, sizeof t->miniStat->statusText, "before");
    t->SetStatusMsg(r.line, 0, r.subCode);
    EXPECT_EQ(t->statusNumber, r.line);
    const std::string want = r.msg == 1 ? "before" : r.msg == 0 ? "" : catalogue(r.msg);
    EXPECT_EQ(std::string(t->miniStat->statusText), want.substr(0, sizeof t->miniStat->statusText - 1));
  }
}

// Each code of the traced set leaves the failed count alone; its neighbours count as
// failures.
TEST_F(TaskletTest, TracedOnlyCodesAreNotCounted) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  struct Row {
    int rc;
    bool counted;
  } rows[] = {{650, false}, {RC_SNAPDIFF_FILER_ERROR, false}, {652, false}, {657, false}, {659, false},
              {662, false}, {663, false}, {666, false}, {667, false}, {672, false}, {673, false},
              {RC_CACHE_KEY_TOO_LONG, false}, {RC_CACHE_NEEDS_ROOT, false}, {653, true}, {668, true}, {704, true}};
  for (const Row& r : rows) {
    const int before = totals()->failedCount;
    Item i("/traced");
    i.b.objRc = r.rc;
    back(BA_CB_FAILED, &i);
    EXPECT_EQ(totals()->failedCount - before, r.counted ? 1 : 0) << "rc " << r.rc;
  }
}

// Sub-code 8 hands on the results that end a send and answers the others by its flag.
TEST_F(TaskletTest, EndOfObjectStatusHandsOnTheResultsThatEndASend) {
  ASSERT_NO_FATAL_FAILURE(make(0));
  const int passed[] = {ABORT_FAILED, ABORT_BY_CLIENT, ABORT_NO_STORAGE_SPACE2, 16, 17, 18, 24, 25, 29, 30,
                        RC_RESTORE_PENDING, RC_TXN_FLUSHED, 241};
  for (int rc : passed) {
    StatusCallbackInfo e{};
    e.subCode = 8;
    e.flag = 0;
    e.resultCode = rc;
    EXPECT_EQ(back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&e)), rc) << "result " << rc;
  }
  const int others[] = {ABORT_NO_MATCH, ABORT_NO_STORAGE_SPACE, 126, 240};
  for (int rc : others) {
    StatusCallbackInfo e{};
    e.subCode = 8;
    e.flag = 0;
    e.resultCode = rc;
    EXPECT_EQ(back(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&e)), RC_NOT_FOUND) << "result " << rc;
  }
}

TEST_F(TaskletTest, RestoreFileExistsWithoutAPromptAnswersFromTheActionByte) {
  ASSERT_NO_FATAL_FAILURE(make(0, 5));
  const std::string audit = openAudit();
  rCallBackData r{};
  r.destFs = const_cast<char*>("/fs");
  r.destHl = const_cast<char*>("/d");
  r.destLl = const_cast<char*>("/kept");
  r.auditLevel = 1;
  r.action = 2;
  EXPECT_EQ(rest(5, &r), 141);
  EXPECT_EQ(totals()->inspectedCount, 0);
  r.action = 0;
  EXPECT_EQ(rest(51, &r), 142);
  EXPECT_EQ(totals()->inspectedCount, 1);
  EXPECT_EQ(out.count(ZCC_MSG_FILE_EXISTS), 2u);
  EXPECT_NE(testReadFile(audit).find("Skipped: /fs/d/kept"), std::string::npos);
}

// A file that exists where the user is to be asked reaches the output in the asking state.
TEST_F(TaskletTest, RestoreFileExistsWithAPromptArrivesInTheAskingState) {
  struct AskOutput : RecordingOutput {
    int action = -1;
    int ccMsgFileExists(ZccStatusBlock* b, ZccTaskletMsg* m) override {
      if (auto* f = dynamic_cast<ZccTaskletMsgFileError*>(m)) {
        action = f->action;
        f->reply = 142;
      }
      return RecordingOutput::ccMsgFileExists(b, m);
    }
  } ask;
  ASSERT_NO_FATAL_FAILURE(make(0, 5));
  ts->ccSetOutputObject(&ask, 0, 0, 0);
  rCallBackData r{};
  r.destFs = const_cast<char*>("/fs");
  r.destHl = const_cast<char*>("/d");
  r.destLl = const_cast<char*>("/asked");
  r.promptFlag = 1;
  rest(5, &r);
  EXPECT_EQ(ask.action, 1);
  EXPECT_EQ(ask.count(ZCC_MSG_FILE_EXISTS), 1u);
}

TEST_F(TaskletTest, LoopWithTheDoneFlagSetDrainsOnceAndDoesNotWait) {
  ASSERT_NO_FATAL_FAILURE(make(1));
  Item i;
  back(BA_CB_START, &i);
  int32_t done = 1;
  EXPECT_EQ(ts->ccMsgLoop(&done, 1), 0);
  EXPECT_EQ(out.eraseProgress, 1);
  EXPECT_EQ(out.count(ZCC_MSG_START), 1u);
  ts->ccSetAbortFlag(1);
  EXPECT_EQ(ts->ccMsgLoop(&done, 1), RC_USER_ABORT);
}

// A queued message wakes nobody: the loop's next round takes it, at most a second (the
// loop's wait) later.  A worker that waits for each of its messages to be shown before
// it sends the next one sees each within that, with room for a loaded machine.
TEST_F(TaskletTest, AQueuedMessageIsHandledByTheLoopsNextRound) {
  ASSERT_NO_FATAL_FAILURE(make(1));
  constexpr size_t kMessages = 3;
  std::vector<double> delays;
  withLoop([&] {
    Item a;
    for (size_t i = 1; i <= kMessages; ++i) {
      const auto queued = std::chrono::steady_clock::now();
      back(BA_CB_START, &a);
      const auto deadline = queued + std::chrono::seconds(20);
      while (out.count(ZCC_MSG_START) < i && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (out.count(ZCC_MSG_START) < i) break;
      delays.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - queued).count());
    }
  });
  ASSERT_EQ(delays.size(), kMessages) << "a queued message was never shown";
  for (double d : delays) EXPECT_LT(d, 3.0) << "a queued message waited past the loop's next round";
}

// A worker that queues a message for each of many small objects, with a little work
// between them, does not wake the loop: the loop takes them in its rounds, each round
// one periodic update, about one a second, and every message is shown.
TEST_F(TaskletTest, MessagesOfManySmallObjectsAreTakenInRoundsNotOneWakeEach) {
  ASSERT_NO_FATAL_FAILURE(make(1));
  constexpr int kMessages = 5000;
  const int before = out.periodic;
  const auto start = std::chrono::steady_clock::now();
  withLoop([&] {
    Item a;
    for (int i = 0; i < kMessages; ++i) {
      back(BA_CB_START, &a);
      // The object's own work: enough for a loop woken by each message to catch up.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int rounds = out.periodic - before;
  EXPECT_EQ(out.count(ZCC_MSG_START), static_cast<size_t>(kMessages));
  EXPECT_LT(rounds, kMessages / 5) << "the loop was woken for nearly every message";
  // The first and the last handling, the end of the run's wake-up and one round a second.
  EXPECT_LE(rounds, 4 + 2 * static_cast<int>(seconds)) << seconds << " s";
}

// A worker's prompt wakes the loop: it is answered at once, not at the loop's next round,
// though the loop has just begun its wait of a second each time.  The worker's messages
// queued before the prompt are shown before it, in the same round, and the worker waits
// with its tasklet released.
TEST_F(TaskletTest, APromptIsAnsweredAtOnceNotAtTheLoopsNextRound) {
  ASSERT_NO_FATAL_FAILURE(make(1));
  constexpr int kPrompts = 10;
  out.replies[ZCC_MSG_WAIT] = 908;  // asks again each time
  double promptSeconds = 0;
  int answered = 0;
  withLoop([&] {
    Item a, w;
    for (int i = 0; i < kPrompts; ++i) {
      back(BA_CB_START, &a);
      // The loop has handled its round and waits now.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto asked = std::chrono::steady_clock::now();
      answered += back(BA_CB_WAIT, &w) == 908;
      promptSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    }
  });
  EXPECT_EQ(answered, kPrompts);
  EXPECT_EQ(out.count(ZCC_MSG_WAIT), static_cast<size_t>(kPrompts));
  // Woken only by its wait's end, the loop would take close to a second for each.
  EXPECT_LT(promptSeconds, kPrompts * 0.5) << "the prompts waited for the loop's rounds";
  int starts = 0;
  for (const auto& s : out.all()) {
    if (s.id == ZCC_MSG_START) ++starts;
    if (s.id != ZCC_MSG_WAIT) continue;
    EXPECT_TRUE(s.taskletFree) << "a prompt waited with its tasklet locked";
    EXPECT_GE(starts, 1) << "a prompt was shown before the message queued ahead of it";
    --starts;
  }
}

// Workers that send many messages, each far fewer than the queue's limit (the default,
// which nothing lowers): no worker waits for room, and every message is shown.  A
// watchdog frees a worker stuck on the queue (and fails the test), so that a stall is a
// failure, not a hang.
TEST_F(TaskletTest, WorkersAreNeverStoppedByTheMessageQueuesLimit) {
  constexpr int kWorkers = 3, kPerWorker = 3000;
  ASSERT_NO_FATAL_FAILURE(make(1));
  EXPECT_EQ(ts->msgQueue->fifoQreturnMaxQSize(), kFifoDefaultMaxQSize);
  std::vector<ZccTaskletStatus*> tasklets{t};
  for (int w = 1; w < kWorkers; ++w) {
    tasklets.push_back(ts->ccAddTasklet(nullptr, 1));
    ASSERT_NE(tasklets.back(), nullptr);
  }
  int32_t done = 0;
  std::atomic<int> running{kWorkers};
  std::atomic<bool> stalled{false}, finished{false};
  std::vector<std::thread> workers;
  for (ZccTaskletStatus* tk : tasklets)
    workers.emplace_back([&, tk] {
      Item a;
      for (int i = 0; i < kPerWorker; ++i)
        EXPECT_EQ(ZccTaskletStatus::ccBackStatusCallbackInterface(BA_CB_START, &a, tk), RC_CONTINUE);
      if (--running == 0) {
        __atomic_store_n(&done, 1, __ATOMIC_SEQ_CST);
        ts->ccPostMessage();
      }
    });
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!finished && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (finished) return;
    stalled = true;
    ts->msgQueue->fifoQchangeMaxQSize(kFifoDefaultMaxQSize);
    while (!finished) {
      ts->msgQueue->fifoQpostProducer();
      ts->ccPostMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(ts->ccMsgLoop(&done, 1), RC_CONTINUE);
  for (std::thread& w : workers) w.join();
  finished = true;
  watchdog.join();
  EXPECT_FALSE(stalled) << "a worker waited on the message queue for good";
  EXPECT_EQ(out.count(ZCC_MSG_START), static_cast<size_t>(kWorkers * kPerWorker));
  EXPECT_EQ(ts->msgQueue->fifoQreturnNumEntries(), 0);
}

// A lowered limit holds workers at a full queue only until the loop's next round takes
// what is queued: each worker ends and every message is shown.
TEST_F(TaskletTest, WorkersAtALoweredLimitGoOnAtTheNextRound) {
  constexpr int kWorkers = 3, kPerWorker = 7, kLimit = 7;
  ASSERT_NO_FATAL_FAILURE(make(1));
  ts->msgQueue->fifoQchangeMaxQSize(kLimit - ts->msgQueue->fifoQreturnMaxQSize());
  ASSERT_EQ(ts->msgQueue->fifoQreturnMaxQSize(), kLimit);
  std::vector<ZccTaskletStatus*> tasklets{t};
  for (int w = 1; w < kWorkers; ++w) {
    tasklets.push_back(ts->ccAddTasklet(nullptr, 1));
    ASSERT_NE(tasklets.back(), nullptr);
  }
  int32_t done = 0;
  std::atomic<int> running{kWorkers};
  std::vector<std::thread> workers;
  for (ZccTaskletStatus* tk : tasklets)
    workers.emplace_back([&, tk] {
      Item a;
      for (int i = 0; i < kPerWorker; ++i)
        EXPECT_EQ(ZccTaskletStatus::ccBackStatusCallbackInterface(BA_CB_START, &a, tk), RC_CONTINUE);
      if (--running == 0) {
        __atomic_store_n(&done, 1, __ATOMIC_SEQ_CST);
        ts->ccPostMessage();
      }
    });
  EXPECT_EQ(ts->ccMsgLoop(&done, 1), RC_CONTINUE);
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(out.count(ZCC_MSG_START), static_cast<size_t>(kWorkers * kPerWorker));
  EXPECT_EQ(ts->msgQueue->fifoQreturnNumEntries(), 0);
}

namespace {
std::atomic<int> mutexAllocations{0};
// Fails the first mutex the task status makes: the one of its wake-up signal.
bool failFirstMutex(size_t, const char* file, int) {
  return file && std::strcmp(file, "mutex.cpp") == 0 && mutexAllocations.fetch_add(1) == 0;
}
}  // namespace

// The wake-up signal is not among what the task status cannot start without: its loop
// then sleeps its second between rounds and still shows every message and ends.
TEST_F(TaskletTest, WithoutItsWakeUpSignalTheTaskStatusStartsAndItsLoopStillRuns) {
  mutexAllocations = 0;
  ts = std::make_unique<ZccTaskStatus>(nullptr, 1);
  zorSetAllocFailHook(failFirstMutex);
  const int rc = ts->ccInitTaskStatus(0, nullptr, "Incremental");
  zorSetAllocFailHook(nullptr);
  ASSERT_EQ(rc, 0);
  ASSERT_GE(mutexAllocations.load(), 2) << "the signal's mutex was not the one failed";
  ts->ccSetOutputObject(&out, 0, 0, 0);
  t = ts->ccAddTasklet(nullptr, 1);
  ASSERT_NE(t, nullptr);
  withLoop([&] {
    Item a;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back(BA_CB_START, &a), RC_CONTINUE);
  });
  EXPECT_EQ(out.count(ZCC_MSG_START), 3u);
  EXPECT_EQ(ts->msgQueue->fifoQreturnNumEntries(), 0);
}

TEST_F(TaskletTest, WithoutAQueueMessagesAreHandledAtOnceAndIdentifiers57And49AreIgnored) {
  ZccTaskStatus noQueue(nullptr, 1);
  noQueue.ccSetOutputObject(&out, 0, 0, 0);
  auto* m = new ZccTaskletMsg(nullptr, ZCC_MSG_FINISHED);
  // The result of its handling is returned as it is.
  EXPECT_EQ(noQueue.ccAddToMsgQueue(m), RC_CONTINUE);
  EXPECT_EQ(out.count(ZCC_MSG_FINISHED), 1u);
  ASSERT_NO_FATAL_FAILURE(make(1));
  ASSERT_EQ(ts->ccAddToMsgQueue(new ZccTaskletMsgBackupset(nullptr, ZCC_MSG_BACKUPSET_QUERY)), 0);
  ASSERT_EQ(ts->ccAddToMsgQueue(new ZccTaskletMsg(nullptr, 49)), 0);
  // Neither reaches the output: the task status answers both with 140.
  EXPECT_EQ(ts->HandleMessages(), RC_CONTINUE);
  EXPECT_EQ(out.count(ZCC_MSG_BACKUPSET_QUERY), 0u);
  EXPECT_EQ(out.count(49), 0u);
}

// A prompt of a worker whose task status has no queue is answered on the worker's
// thread: the worker reads the reply from its message and deletes it once.
TEST_F(TaskletTest, WithoutAQueueAPromptIsAnsweredOnTheWorkersThread) {
  struct WaitAnswer : ZccBStatusOutput {
    int asked = 0;
    int ccMsgWait(ZccStatusBlock*, ZccTaskletMsg* m) override {
      ++asked;
      if (auto* w = dynamic_cast<ZccTaskletMsgWait*>(m)) w->reply = RC_ANS_MEDIA_WAIT_ALL;
      return RC_CONTINUE;
    }
  } answer;
  ZccTaskStatus noQueue(nullptr, 0);
  noQueue.ccSetOutputObject(&answer, 0, 0, 0);
  ZccTaskletStatus worker(&noQueue, nullptr);
  TxnBlock b{};
  EXPECT_EQ(ZccTaskletStatus::ccBackStatusCallbackInterface(BA_CB_WAIT, &b, &worker), RC_ANS_MEDIA_WAIT_ALL);
  EXPECT_EQ(answer.asked, 1);
  // The answer holds for the next wait without a prompt.
  EXPECT_EQ(ZccTaskletStatus::ccBackStatusCallbackInterface(BA_CB_WAIT, &b, &worker), RC_ANS_MEDIA_WAIT_ALL);
  EXPECT_EQ(answer.asked, 1);
}

// A restored object of an active version is told to the journal daemon (so that the
// restore is not journalled as a change); a notification that fails ends the notices of
// that restore; an inactive version is not told.
std::vector<std::string> gJnlTold;
int gJnlAnswer = 0;
int gJnlConn = 0;

TEST_F(TaskletTest, ARestoredActiveObjectIsToldToTheJournal) {
  static const jnlClientFuncs_t kClient = {
      [](Comm_p*) { return reinterpret_cast<Comm_p*>(&gJnlConn); }, nullptr, [](Comm_p*) { return 0; }, nullptr,
      [](Comm_p*, const char*, const char*, const char* name, int64_t, int type, int notice, int64_t, int) {
        gJnlTold.push_back(std::to_string(notice) + " " + name + " " + std::to_string(type));
        return gJnlAnswer;
      }};
  gJnlTold.clear();
  gJnlAnswer = 0;
  jnlInstallClient(&kClient);
  Comm_p* jnl = jnlSignon(nullptr);
  ASSERT_NE(jnl, nullptr);
  ASSERT_NO_FATAL_FAILURE(make(0));
  Attrib a{};
  a.type = ATTR_KIND_FILE;
  char fs[] = "/home", hl[] = "/user", ll[] = "/a", ll2[] = "/b", ll3[] = "/c";
  rCallBackData r{};
  r.destFs = fs;
  r.destHl = hl;
  r.destLl = ll;
  r.objAttrib = &a;
  r.journalNotify = 1;
  r.journalComm = jnl;
  EXPECT_EQ(rest(RESTCB_RESTORED, &r), RC_CONTINUE);
  gJnlAnswer = 5;
  r.destLl = ll2;
  EXPECT_EQ(rest(RESTCB_RESTORED, &r), RC_CONTINUE);
  EXPECT_EQ(r.journalComm, nullptr);
  r.destLl = ll3;
  EXPECT_EQ(rest(RESTCB_RESTORED, &r), RC_CONTINUE);
  r.journalComm = jnl;
  r.journalNotify = 0;
  EXPECT_EQ(rest(RESTCB_RESTORED, &r), RC_CONTINUE);
  jnlInstallClient(nullptr);
  EXPECT_EQ(gJnlTold, (std::vector<std::string>{"9 /home/user/a 1", "9 /home/user/b 1"}));
}

// The file space of a restored or damaged object is shown under the server's name for
// it: in the destination when the object goes back to its own place, in the source
// when it goes to another destination (which keeps the place the user chose).
TEST_F(TaskletTest, RestoreNamesTakeTheServersFileSpaceName) {
  std::unique_ptr<corrSTable_t, void (*)(corrSTable_t*)> table(new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0),
                                                                 delete_CorrSTable);
  ASSERT_NE(table, nullptr);
  fileSpaceInfo_t info{};
  snprintf(info.fsName, sizeof info.fsName, "/srv/home");
  snprintf(info.fsType, sizeof info.fsType, "EXT4");
  info.fsID = 7;
  info.dirDelimiter = '/';
  ASSERT_EQ(table->AddCorrItem(&info, "", "", "NODE1"), 0);
  struct Row {
    const char* what;
    int kind;
    int value;
    uint32_t fsID;
    int hasDest;
    const char* destFs;
    std::string shown;   // the message's names
    std::string source;  // a restored message's source names
  };
  const Row rows[] = {
      {"restored in place", RESTCB_RESTORED, 0, 7, 0, "/home", "/srv/home/user/a", "/srv/home/user/a"},
      {"restored elsewhere", RESTCB_RESTORED, 0, 7, 1, "/tmp", "/tmp/user/a", "/srv/home/user/a"},
      {"restored, unknown file space", RESTCB_RESTORED, 0, 8, 0, "/home", "/home/user/a", "/home/user/a"},
      {"damaged stream", RESTCB_FAILED, RC_FIO_BAD_STREAM, 7, 0, "/home", "/srv/home/user/a", ""},
      {"damaged attributes", RESTCB_FAILED, RC_ATTRIB_UNREADABLE, 7, 0, nullptr, "/srv/home/user/a", ""},
      {"unknown attribute format", RESTCB_FAILED, RC_BAD_ATTRIB_FORMAT, 7, 0, "/home", "/srv/home/user/a", ""},
      {"other failure", RESTCB_FAILED, 106, 7, 0, "/home", "/home/user/a", ""},
  };
  for (const Row& row : rows) {
    ASSERT_NO_FATAL_FAILURE(make(0, CLI_FUNC_RESTORE));
    ts->serverTable = table.get();
    Attrib a{};
    a.type = ATTR_KIND_FILE;
    char src[] = "/home", hl[] = "/user", ll[] = "/a";
    std::string dest = row.destFs ? row.destFs : "";
    rCallBackData r{};
    r.fsID = row.fsID;
    r.srcFs = src;
    r.srcHl = hl;
    r.srcLl = ll;
    r.destFs = row.destFs ? dest.data() : nullptr;
    r.destHl = hl;
    r.destLl = ll;
    r.hasDestination = row.hasDest;
    r.objAttrib = &a;
    rest(row.kind, &r, row.value);
    const uint16_t id = row.kind == RESTCB_RESTORED ? ZCC_MSG_RESTORED : ZCC_MSG_FAILED_RS;
    std::string seen, source;
    for (const auto& s : out.all())
      if (s.id == id) {
        seen = s.name;
        source = s.source;
      }
    EXPECT_EQ(seen, row.shown) << row.what;
    EXPECT_EQ(source, row.source) << row.what;
    if (row.kind == RESTCB_RESTORED) {
      EXPECT_EQ(r.srcFs, src) << "the record keeps the restore's names: " << row.what;
      EXPECT_EQ(r.destFs, row.destFs ? dest.data() : nullptr) << row.what;
    }
  }
}

TEST_F(TaskletTest, DeletedTaskletsAreFreedByTheMessageHandling) {
  ASSERT_NO_FATAL_FAILURE(make(1));
  ZccTaskletStatus* other = ts->ccAddTasklet(nullptr, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->ccGetID(), 2);
  EXPECT_EQ(ts->tasklets->GetNumItems(), 2u);
  EXPECT_EQ(ts->statusBlock->miniStats->GetNumItems(), 2u);
  other->processedCount = 5;
  ts->ccDeleteTasklet(other);
  EXPECT_EQ(ts->statusBlock->inspectedCount, 5);  // its last counts reach the block first
  ts->HandleMessages();
  EXPECT_EQ(ts->tasklets->GetNumItems(), 1u);
  EXPECT_EQ(ts->statusBlock->miniStats->GetNumItems(), 1u);
}

// Allocations the message code makes while the hook counts them; failing the one
// numbered failAt (from 1) when it is set.
struct MessageAllocations {
  static inline int made = 0;
  static inline int failAt = 0;
  MessageAllocations() {
    made = 0;
    failAt = 0;
    zorSetAllocFailHook([](size_t, const char* file, int) {
      if (std::strcmp(file, "ZccTaskletMsg.cpp") != 0) return false;
      return ++made == failAt;
    });
  }
  ~MessageAllocations() { zorSetAllocFailHook(nullptr); }
};

TEST(TaskletMessage, AnObjectsNamesAreCopiedOneByOne) {
  const std::string longLow = "/" + std::string(300, 'n');
  struct Case {
    const char* fs;
    const char* hl;
    const char* ll;
    int blocks;
  } cases[] = {
      {"/data", "/d03/e04", "/n000123", 3},
      {"/", "", "/f", 3},
      {"/home", nullptr, nullptr, 1},
      {nullptr, nullptr, nullptr, 0},
      {"/data", "/dir", longLow.c_str(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fs ? c.fs : "(null)") + (c.hl ? c.hl : "(null)"));
    MessageAllocations count;
    auto m = std::make_unique<ZccTaskletMsgSent>(nullptr, ZCC_MSG_SENT);
    ASSERT_EQ(m->ccSetFullName(c.fs, c.hl, c.ll), 0);
    EXPECT_EQ(MessageAllocations::made, c.blocks);
    for (auto [given, kept] : {std::pair{c.fs, m->fsName}, {c.hl, m->hlName}, {c.ll, m->llName}}) {
      if (!given) {
        EXPECT_EQ(kept, nullptr);
        continue;
      }
      ASSERT_NE(kept, nullptr);
      EXPECT_NE(kept, given);  // a copy
      EXPECT_STREQ(kept, given);
    }
    // The names are the message's, set once.
    EXPECT_EQ(m->ccSetFullName("/x", "/y", "/z"), c.fs || c.hl || c.ll ? RC_NO_MEMORY : 0);
  }
}

TEST(TaskletMessage, ANameThatCannotBeCopiedKeepsTheOnesBeforeIt) {
  MessageAllocations count;
  MessageAllocations::failAt = 2;
  ZccTaskletMsgSent m(nullptr, ZCC_MSG_SENT);
  EXPECT_EQ(m.ccSetFullName("/data", "/dir", "/f"), RC_NO_MEMORY);
  EXPECT_STREQ(m.fsName, "/data");
  EXPECT_EQ(m.hlName, nullptr);
  EXPECT_EQ(m.llName, nullptr);
}

}  // namespace
