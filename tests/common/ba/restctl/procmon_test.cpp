// The process list and the process monitor against the stand-in's remote operations.
#include "common/ba/plugin/procmon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/status/txnblock.h"
#include "common/cu/curemote.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "tests/common/remoteop_util.h"
#include "tests/common/standin_node.h"

namespace {

// With 3000 bytes over 3 polls the tests expect steps of 1000 and a total of 3000. The closing
// newline is needed because start() appends its extra lines straight after this text.
const char kRemoteConf[] = "add_funcbits = 37\nremote_bytes = 3000\nremote_polls = 3\n";

class ProcMon : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end
  // the test as well.
  void start(const std::string& extra) {
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start(std::string(kRemoteConf) + extra, STANDIN_BIN));
    sess_ = node_.SignOn();
    ASSERT_NE(sess_, nullptr);
  }
  // sess_ is still null when a test never called start() or the sign-on failed.
  void TearDown() override {
    if (sess_) sess_->sessClose();
  }
  std::string define(Sess_o* s) { return standintest::DefineRemoteBackup(s); }
  // Clears the whole spec first, so a test sets its callback, user data and transaction block
  // after this call; whatever it leaves out stays null. Needs start() to have run, for the
  // session.
  void fillSpec(monProcSpec_t* m, const std::string& token) {
    *m = {};
    m->sess = sess_.get();
    m->pollMs = 2;
    // Takes 32 bytes at most and no terminator; a shorter token is followed by the zeros of the
    // clearing above.
    std::memcpy(m->token, token.c_str(), std::min<size_t>(token.size(), 32));
  }
  // Declared ahead of sess_ and therefore destroyed after it, so the node object outlives the
  // session object.
  standintest::StandinNode node_{"procmon"};
  std::unique_ptr<SessionObject> sess_;
};

TEST_F(ProcMon, ListHoldsTheNodesOperations) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  ProcessList_t* list = new_ProcessList();
  ASSERT_NE(list, nullptr);
  // An empty answer has its own code, 2, and still leaves a usable list that counts 0 entries and
  // has to be deleted.
  EXPECT_EQ(pmGetProcessList(sess_.get(), list), 2) << "none yet";
  EXPECT_EQ(list->pmGetNumEntries(list), 0);
  delete_ProcessList(list);

  const std::string t1 = define(sess_.get()), t2 = define(sess_.get());
  list = new_ProcessList();
  ASSERT_EQ(pmGetProcessList(sess_.get(), list), 0);
  ASSERT_EQ(list->pmGetNumEntries(list), 2);
  std::vector<std::string> tokens;
  for (uint16_t i = 0; i < 2; ++i) {
    ProcessEntry_t* e = list->pmGetItemAt(list, i);
    ASSERT_NE(e, nullptr);
    // A token of the full 32 bytes has no terminator inside the field, so the length is bounded
    // instead of read as a C string.
    tokens.emplace_back(reinterpret_cast<char*>(e->token), strnlen(reinterpret_cast<char*>(e->token), 32));
    EXPECT_EQ(e->state, 1);
    EXPECT_EQ(e->opType, 1);
    EXPECT_STREQ(e->nodeName, "NODE1");
    EXPECT_NE(e->processNum, 0u);
  }
  // Both sides are sorted because the test does not depend on the order in which the operations
  // are listed.
  std::sort(tokens.begin(), tokens.end());
  std::vector<std::string> want{t1, t2};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tokens, want);
  // Two entries occupy indexes 0 and 1; the first index past them gives null.
  EXPECT_EQ(list->pmGetItemAt(list, 2), nullptr);
  // Drops the entries but not the list itself, which can still be asked for its count and is
  // deleted separately.
  pmRemTable(list);
  EXPECT_EQ(list->pmGetNumEntries(list), 0);
  delete_ProcessList(list);
}

TEST_F(ProcMon, AFailedAnswerIsNotTheEndOfTheList) {
  // The first answer of the query arrives as another verb.
  ASSERT_NO_FATAL_FAILURE(start("fault wrong_answer verb=0x20A00\n"));
  ASSERT_NE(define(sess_.get()), "");
  ProcessList_t* list = new_ProcessList();
  ASSERT_NE(list, nullptr);
  const int rc = pmGetProcessList(sess_.get(), list);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 2) << "a failure, not an empty list";
  // A caller would take this code for a query read to its end, and so a broken answer for a
  // complete list.
  EXPECT_NE(rc, RC_NO_MORE);
  EXPECT_EQ(list->pmGetNumEntries(list), 0);
  delete_ProcessList(list);
}

// The backup-style callbacks in order, with the bytes of the progress records.
struct BaTrace {
  std::vector<int> codes;
  std::vector<uint64_t> growth;
};
int baRecord(int code, TxnBlock* rec, void* data) {
  auto* t = static_cast<BaTrace*>(data);
  t->codes.push_back(code);
  // The record is read as a _TimerMsg for this code alone; with the other codes rec is not
  // touched.
  if (code == BA_CB_TIMER) t->growth.push_back(reinterpret_cast<_TimerMsg*>(rec)->bytes);
  return RC_CONTINUE;
}

TEST_F(ProcMon, BackupStyleFollowsTheOperationToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  const std::string token = define(sess_.get());
  monProcSpec_t m;
  fillSpec(&m, token);
  BaTrace t;
  TxnBlock block = {};
  // rsCallback stays null from fillSpec(), so the monitor reports through the backup-style
  // callback only.
  m.baCallback = baRecord;
  m.userData = &t;
  m.txnBlock = &block;
  EXPECT_EQ(monitorProcess(&m), 0);
  // One BA_CB_TIMER for each of the 3 configured polls; their growth, 1000 + 1000 + 1000, adds up
  // to the 3000 bytes found in the block at the end.
  EXPECT_EQ(t.codes, (std::vector<int>{BA_CB_STATUS, BA_CB_TIMER, BA_CB_STATUS, BA_CB_TIMER, BA_CB_TIMER,
                                       BA_CB_PROCESSED, BA_CB_SENT, BA_CB_COMMITTED}));
  // The first report passes all it has moved, the later ones what they added.
  EXPECT_EQ(t.growth, (std::vector<uint64_t>{1000, 1000, 1000}));
  EXPECT_EQ(block.objRc, 0);
  EXPECT_EQ(block.bytesSent, 3000u);
}

struct RsTrace {
  std::vector<int> kinds;
  std::vector<int> codes;
  std::atomic<int> waits{0};
  std::thread canceller;
  Sess_o* other = nullptr;
  std::string token;
  std::string name;  // the object's name with the last callback
};
// Records kind and code of each call but overwrites the name, so after the run t->name belongs to
// the last callback. A call without an object empties it, which lets the test notice an ending
// told without its name.
int rsRecord(int kind, rCallBackData* cb, void* data, int code, uint64_t, double, int) {
  auto* t = static_cast<RsTrace*>(data);
  t->kinds.push_back(kind);
  t->codes.push_back(code);
  t->name = cb && cb->srcFs ? std::string(cb->srcFs) + (cb->srcHl ? cb->srcHl : "") + (cb->srcLl ? cb->srcLl : "")
                            : std::string();
  // waits counts each report of kind 15, but only the first one starts the thread: assigning to a
  // std::thread that is still joinable would terminate the process. Without a second session in
  // other, nothing is cancelled.
  if (kind == 15 && t->waits++ == 0 && t->other) {
    // Cancelled from another session a little later, after several waiting reports.
    t->canceller = std::thread([t] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      EXPECT_EQ(cuRemoteOpCancel(t->other, reinterpret_cast<const uint8_t*>(t->token.c_str())), 0);
    });
  }
  // The report after the cancel ends the monitor.
  return kind == 48 && t->waits > 0 ? RC_USER_ABORT : RC_CONTINUE;
}

// Each row starts a node of its own because the faults are part of the start configuration; the
// fixture's node and session stay unused. In the third row, result 17 must appear both as the
// monitor's return code and as the code of the last callback, of kind 4.
TEST_F(ProcMon, RestoreStyleEndings) {
  struct {
    const char* faults;
    int rc;
    int lastKind;
    int lastCode;
  } rows[] = {{"", 0, 9, 0}, {"fault remote_status 3\n", RC_USER_ABORT, 4, RC_USER_ABORT},
              {"fault remote_status 6\nfault remote_result 17\n", 17, 4, 17},
              // Ended without a result code: an end all the same, not a poll for ever.
              {"fault remote_status 7\n", 0, 4, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.faults);
    standintest::StandinNode node("procmon");
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node.Start(std::string(kRemoteConf) + r.faults, STANDIN_BIN));
    auto s = node.SignOn();
    ASSERT_NE(s, nullptr);
    const std::string token = define(s.get());
    monProcSpec_t m = {};
    m.sess = s.get();
    m.pollMs = 2;
    std::memcpy(m.token, token.c_str(), std::min<size_t>(token.size(), 32));
    RemoteOpRecord op = {};
    op.elapsed = UINT32_MAX;  // overwritten by every report
    rCallBackData cb = {};
    cb.remoteOp = &op;
    RsTrace t;
    m.rsCallback = rsRecord;
    m.rcbData = &cb;
    m.userData = &t;
    fileSpec_t* name = fmNewFileSpec("/nasfs", "/vol", "/obj");
    m.objName = name;
    EXPECT_EQ(monitorProcess(&m), r.rc);
    EXPECT_LT(op.elapsed, 3600u) << "the seconds the server reports";
    // The monitor has returned and t.name is a string of its own, so the later checks no longer
    // need this object.
    fmDeleteFileSpec(name);
    // back() on an empty vector is undefined, so a run without callbacks has to stop here.
    ASSERT_FALSE(t.kinds.empty());
    EXPECT_EQ(t.kinds.back(), r.lastKind);
    EXPECT_EQ(t.codes.back(), r.lastCode);
    // The end is told with the operation's object.
    EXPECT_EQ(t.name, "/nasfs/vol/obj");
    // 3000 here would mean a running total in place of the last step of 1000.
    EXPECT_EQ(op.value, 1000u) << "the last report's growth";
    s->sessClose();
  }
}

TEST_F(ProcMon, TwoWaitingReportsGiveOneWait) {
  ASSERT_NO_FATAL_FAILURE(start("fault remote_status 5\n"));
  const std::string token = define(sess_.get());
  // The cancel is sent from another thread while monitorProcess() is busy on sess_, so it goes
  // through a second session.
  auto other = node_.SignOn();
  ASSERT_NE(other, nullptr);
  monProcSpec_t m;
  fillSpec(&m, token);
  RsTrace t;
  t.other = other.get();
  t.token = token;
  m.rsCallback = rsRecord;
  m.userData = &t;
  // The code comes from rsRecord, which answers RC_USER_ABORT to a report of kind 48 once a wait
  // has been seen.
  EXPECT_EQ(monitorProcess(&m), RC_USER_ABORT);
  // The thread uses both t and other, so it must end before the session is closed and t is
  // destroyed. It was never started if no report of kind 15 came, and join() would then throw.
  if (t.canceller.joinable()) t.canceller.join();
  EXPECT_EQ(t.waits.load(), 1);
  other->sessClose();
}

}  // namespace
