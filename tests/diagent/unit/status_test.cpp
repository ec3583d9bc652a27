// The agent's status output: the statistics it sends, its questions and the restore and
// backup reports, against a GUI session in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/listclass.h"
#include "diagent/agent/distatus.h"
#include "diagent/dicu/dicu.h"
#include "fakegui.h"
#include "tests/common/test_trace_file.h"
#include "messages.h"

namespace {

using fakegui::Bytes;
using fakegui::FakeGui;
using fakegui::Verb;

unsigned u16At(const Bytes& v, unsigned off) { return v[off] << 8 | v[off + 1]; }
uint32_t u32At(const Bytes& v, unsigned off) { return static_cast<uint32_t>(u16At(v, off)) << 16 | u16At(v, off + 2); }

// The text a descriptor at off names in the data area that begins at base.
std::string textAt(const Bytes& v, unsigned off, unsigned base) {
  const unsigned at = base + u16At(v, off), len = u16At(v, off + 2);
  std::string s;
  for (unsigned i = 0; i + 1 < len && at + i + 1 < v.size(); i += 2) s += static_cast<char>(v[at + i + 1]);
  return s;
}

Bytes answer(unsigned resp) { return Verb(diverb::Response, 18).u16(12, 1).u16(14, 18).u16(16, resp).done(); }

bool isVerb(const Bytes& v, uint32_t code) { return diVerbCode(v.data()) == code; }

// Statistics about once a second; at each confirm interval the question, whose answer
// decides whether the run goes on (answer 2 sends one more statistics verb only for
// function 5).
TEST(StatusOutput, PeriodicStatisticsAndTheConfirmQuestion) {
  struct Row {
    unsigned resp;
    unsigned func;
    int result;
    bool statsAfter;
  } rows[] = {{1, 1, RC_CONTINUE, true}, {4, 1, RC_CONTINUE, true}, {2, 5, RC_USER_ABORT, true},
              {2, 1, RC_USER_ABORT, false}, {77, 1, RC_USER_ABORT, false}};
  struct Run {
    FakeGui g;
    std::unique_ptr<ZdiBStatusOutput> out;
    std::unique_ptr<ZccStatusBlock> block;
    int rc = 0;
    size_t confirmAt = 0;
    bool asked = false;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Row& r : rows) {
    auto run = std::make_unique<Run>();
    run->g.incoming.push_back(answer(r.resp));
    run->out = std::make_unique<ZdiBStatusOutput>(nullptr, &run->g);
    run->block = std::make_unique<ZccStatusBlock>(r.func, "backup");
    run->block->transferBytes = 2048 * 1000 + 900;  // 2,000.9 KB in one second
    run->block->transferTime = 1e6;
    run->block->elapsed = 2e6;
    run->block->elapsedSeconds = 7;
    run->out->initBStatusOutput(1);
    runs.push_back(std::move(run));
  }
  // Before the interval has passed every update is statistics alone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool all = false; !all && std::chrono::steady_clock::now() < until;) {
    all = true;
    for (auto& run : runs) {
      if (run->asked) continue;
      const size_t before = run->g.sent.size();
      run->rc = run->out->ccPeriodicUpdate(run->block.get());
      for (size_t i = before; i < run->g.sent.size(); ++i)
        if (isVerb(run->g.sent[i], diverb::Confirm)) {
          run->asked = true;
          run->confirmAt = i;
        }
      if (!run->asked) {
        ASSERT_EQ(run->rc, RC_CONTINUE);
        all = false;
      }
    }
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(k);
    const Run& run = *runs[k];
    ASSERT_TRUE(run.asked);
    EXPECT_EQ(run.rc, rows[k].result);
    for (size_t i = 0; i < run.confirmAt; ++i) {
      const Bytes& v = run.g.sent[i];
      ASSERT_TRUE(isVerb(v, diverb::StatsNew));
      EXPECT_EQ(v[190], 1) << "periodic";
      EXPECT_EQ(v[88], 0) << "not completed";
      EXPECT_EQ(u16At(v, 37), 1993u);
      EXPECT_EQ(v[39], 12);
      EXPECT_EQ(v[40], 4);
      EXPECT_EQ(v[43], 7) << "the elapsed seconds";
      EXPECT_EQ(u32At(v, 44), 0u);
      EXPECT_EQ(u32At(v, 48), 2000u) << "the network rate, truncated";
      EXPECT_EQ(u32At(v, 56), 1000u) << "the aggregate rate";
    }
    const size_t after = run.g.sent.size() - run.confirmAt - 1;
    EXPECT_EQ(after, rows[k].statsAfter ? 1u : 0u);
    if (after) {
      EXPECT_TRUE(isVerb(run.g.sent.back(), diverb::StatsNew));
    }
  }
}

// Status events: a journaled file system is listed once and the list goes out with its
// own type; status texts lose their trailing newline; other events send nothing.
TEST(StatusOutput, StatusEventsBecomeStatistics) {
  ASSERT_EQ(0, agentmsgs::startMessages());
  FakeGui g;
  ZdiBStatusOutput out(nullptr, &g);
  ZccStatusBlock block(1, "backup");
  auto status = [&](unsigned code, const char* fs, const char* text) {
    ZccTaskletMsgStatus m(nullptr, ZCC_MSG_STATUS);
    m.statusKind = static_cast<uint16_t>(code);
    if (fs) {
      EXPECT_EQ(0, m.ccSetFullName(fs, "", ""));
    }
    if (text) {
      EXPECT_EQ(0, ZccTaskletMsg::ccSetString(text, &m.extraText));
    }
    return out.ccStatusOutput(&block, &m);
  };
  EXPECT_EQ(RC_CONTINUE, status(19, "/home", nullptr));
  EXPECT_EQ(RC_CONTINUE, status(21, "/data", nullptr));
  EXPECT_EQ(RC_CONTINUE, status(14, "/home", nullptr));
  ASSERT_EQ(g.sent.size(), 3u);
  for (const Bytes& v : g.sent) {
    EXPECT_EQ(v[190], 3) << "the journal list";
    EXPECT_EQ(v[133], 1) << "journal in use";
  }
  EXPECT_EQ(textAt(g.sent[0], 134, 512), "/home");
  EXPECT_EQ(textAt(g.sent[2], 134, 512), "/home /data") << "listed once";
  EXPECT_EQ(block.usingJournal, 0) << "set back after the verb";

  EXPECT_EQ(RC_CONTINUE, status(29, nullptr, "Scanning the volume\n"));
  ASSERT_EQ(g.sent.size(), 4u);
  EXPECT_EQ(textAt(g.sent[3], 80, 512), "Scanning the volume");
  EXPECT_EQ(g.sent[3][190], ZCC_MSG_STATUS);
  EXPECT_EQ(RC_CONTINUE, status(39, nullptr, nullptr));
  ASSERT_EQ(g.sent.size(), 5u);
  EXPECT_EQ(textAt(g.sent[4], 80, 512), "QJS7900I The local cache is being rebuilt.");
  EXPECT_EQ(textAt(g.sent[4], 76, 512), "") << "no error yet";

  EXPECT_EQ(RC_CONTINUE, status(12, "/home", nullptr));
  EXPECT_EQ(RC_CONTINUE, status(16, nullptr, "text without a progress entry"));
  out.ccSetQuietMode(1);
  EXPECT_EQ(RC_CONTINUE, status(29, nullptr, "quiet"));
  EXPECT_EQ(RC_CONTINUE, out.ccPeriodicUpdate(&block));
  EXPECT_EQ(g.sent.size(), 5u) << "nothing more sent";
}

// A status text for one worker goes in that worker's progress entry, not in the verb's
// own status field.
TEST(StatusOutput, StatusTextOfOneWorkerGoesWithItsEntry) {
  ZccStatusBlock block(1, "backup");
  for (int id : {4, 9}) {
    ZccMiniStat* m = block.ccAddMiniStat();
    ASSERT_NE(m, nullptr);
    m->taskletId = id;
    std::strcpy(m->statusText, "own");
  }
  block.statusMsg = "Reading";
  FakeGui g;
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 1, 9));
  ASSERT_EQ(0, dicuSendStatsNewVerb(&g, &block, 0, 0, 0));
  ASSERT_EQ(g.sent.size(), 2u);
  const Bytes& v = g.sent[0];
  EXPECT_EQ(textAt(v, 80, 512), "");
  EXPECT_EQ(textAt(v, 232 + 24, 512), "own");
  EXPECT_EQ(textAt(v, 232 + 34 + 24, 512), "Reading");
  EXPECT_EQ(textAt(g.sent[1], 80, 512), "Reading");
  EXPECT_EQ(textAt(g.sent[1], 232 + 34 + 24, 512), "own");
}

// A backup failure: one backup response with the code and the block's message id, the
// text kept as the last error and the failure listed; code 258 sends nothing.
TEST(StatusOutput, BackupFailureIsAnsweredLoggedAndListed) {
  ASSERT_EQ(0, agentmsgs::startMessages());
  FakeGui g;
  ZdiBStatusOutput out(nullptr, &g);
  ZccStatusBlock block(1, "backup");
  block.ccSetErrMsgId("ANS1");
  ZccTaskletMsgFailed quiet(nullptr, ZCC_MSG_FAILED);
  quiet.rc = 258;
  EXPECT_EQ(0, out.ccStatusOutput(&block, &quiet));
  EXPECT_TRUE(g.sent.empty());

  ZccTaskletMsgFailed m(nullptr, ZCC_MSG_FAILED);
  ASSERT_EQ(0, m.ccSetFullName("/", "/home/u", "/f.txt"));
  m.rc = 186;  // the name is too long
  EXPECT_EQ(RC_CONTINUE, out.ccStatusOutput(&block, &m));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  ASSERT_TRUE(isVerb(v, diverb::BackupResp));
  EXPECT_EQ(textAt(v, 16, 52), "") << "the root is not named before a path";
  EXPECT_EQ(textAt(v, 20, 52), "/home/u");
  EXPECT_EQ(textAt(v, 24, 52), "/f.txt");
  EXPECT_EQ(v[36], 0) << "type";
  EXPECT_EQ(u16At(v, 37), 186u);
  EXPECT_EQ(v[39], 0) << "message type";
  EXPECT_EQ(textAt(v, 44, 52), "ANS1");
  EXPECT_EQ(block.lastErrMsg, "QJS1008E The name /home/u/f.txt is too long.");
  ASSERT_NE(block.failures, nullptr);
  EXPECT_EQ(block.failures->GetNumItems(), 1u);

  // An object in use is named first, then the code's own message follows.
  ZccTaskletMsgFailed busy(nullptr, ZCC_MSG_FAILED);
  ASSERT_EQ(0, busy.ccSetFullName("/data", "/d", "/g"));
  busy.rc = RC_FIO_FILE_BUSY;
  EXPECT_EQ(RC_CONTINUE, out.ccStatusOutput(&block, &busy));
  ASSERT_EQ(g.sent.size(), 2u);
  EXPECT_EQ(textAt(g.sent[1], 16, 52), "/data");
  EXPECT_EQ(block.lastErrMsg,
            "QJS4987E The object /data/d/g is in use by another process. "
            "QJS5599E The object is busy (return code 933).");
  EXPECT_EQ(block.failures->GetNumItems(), 2u);
}

// The restore reports without a question: a restore response of the message's own type
// with the object's names and code (the root file space is not named before a name
// that begins with the delimiter); while directory objects are restored some say
// nothing, and the disk-full report answers 111.
TEST(StatusOutput, RestoreReportsWithoutAQuestion) {
  ASSERT_EQ(0, agentmsgs::startMessages());
  struct Row {
    uint16_t id;
    bool dirObjects;
    int rc;
    int result;
    bool sent;
    const char* destFs;
    const char* destHl;
  } rows[] = {
      {ZCC_MSG_DATA_UNAVAILABLE, false, 120, RC_CONTINUE, true, "", "/d"},
      {ZCC_MSG_DATA_UNAVAILABLE, true, 120, RC_CONTINUE, false, "", ""},
      {ZCC_MSG_DATA_SKIPPED, true, 120, RC_CONTINUE, true, "", "/d"},
      {ZCC_MSG_FILE_READONLY, false, 120, RC_CONTINUE, true, "", "/d"},
      {ZCC_MSG_SIZE_EXCEEDED, false, 120, RC_CONTINUE, true, "", "/d"},
      {ZCC_MSG_DISK_FULL, false, RC_DISK_FULL, RC_CONTINUE, true, "", "/d"},
      {ZCC_MSG_DISK_FULL, true, RC_DISK_FULL, RC_DISK_FULL, false, "", ""},
      {ZCC_MSG_MISSING_COMPONENT, false, 120, RC_CONTINUE, true, "", ""},
      {ZCC_MSG_OBJ_FAILED, false, 120, RC_CONTINUE, true, "/", ""},
      {ZCC_MSG_OBJ_FAILED, false, RC_SKIP, RC_CONTINUE, false, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.id) + (r.dirObjects ? " directory objects" : ""));
    FakeGui g;
    ZdiBStatusOutput out(nullptr, &g);
    out.ccSetQueryADRest(r.dirObjects);
    ZccStatusBlock block(5, "restore");
    std::unique_ptr<ZccTaskletMsgFailed> m(r.id == ZCC_MSG_DISK_FULL ? new ZccTaskletMsgFailedPrompt(nullptr, r.id)
                                                                      : new ZccTaskletMsgFailed(nullptr, r.id));
    ASSERT_EQ(0, m->ccSetFullName("/", "/d", "/f"));
    m->rc = r.rc;
    EXPECT_EQ(r.result, out.ccStatusOutput(&block, m.get()));
    if (r.id == ZCC_MSG_DISK_FULL) {
      EXPECT_EQ(*ccReplyOf(m.get()), RC_DISK_FULL);
    }
    ASSERT_EQ(g.sent.size(), r.sent ? 1u : 0u);
    if (!r.sent) continue;
    const Bytes& v = g.sent[0];
    ASSERT_TRUE(isVerb(v, diverb::RestoreResp));
    EXPECT_EQ(v[52], r.id) << "the message's type";
    EXPECT_EQ(textAt(v, 20, 63), "") << "no source names";
    EXPECT_EQ(textAt(v, 28, 63), r.destFs);
    EXPECT_EQ(textAt(v, 32, 63), r.destHl);
    EXPECT_EQ(u16At(v, 50), static_cast<unsigned>(r.rc));
  }
}

// The file-exists notice: a standing replace mode answers without a question, and an
// object kept as it was is noted as the last error; otherwise the GUI is asked.
TEST(StatusOutput, FileExistsByReplaceMode) {
  ASSERT_EQ(0, agentmsgs::startMessages());
  struct Row {
    uint8_t action;
    uint16_t objType;
    unsigned resp;
    int result;
    bool asked;
    const char* lastErr;
  } rows[] = {
      {2, 0, 0, RC_ANS_YES, false, ""},
      {4, 0, 0, RC_ANS_YES, false, ""},
      {3, 1, 0, RC_ANS_NO, false, "QJS1946W The file /d/f exists already; it was skipped."},
      {3, 2, 0, RC_ANS_NO, false, "QJS1947W The directory /d/f exists already; it was skipped."},
      {0, 1, RC_ANS_YES_ALL, RC_ANS_YES_ALL, true, ""},
      {0, 1, RC_ANS_NO_ALL, RC_ANS_NO_ALL, true, "QJS1946W The file /d/f exists already; it was skipped."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.action) + " " + std::to_string(r.resp));
    FakeGui g;
    g.incoming.push_back(answer(r.resp));
    ZdiBStatusOutput out(nullptr, &g);
    ZccStatusBlock block(5, "restore");
    ZccTaskletMsgFileError m(nullptr, ZCC_MSG_FILE_EXISTS);
    ASSERT_EQ(0, m.ccSetFullName("/", "/d", "/f"));
    m.action = r.action;
    m.word = r.objType;
    m.size1 = 10;
    m.size2 = 20;
    EXPECT_EQ(r.result, out.ccStatusOutput(&block, &m));
    EXPECT_EQ(m.reply, r.result);
    EXPECT_EQ(block.lastErrMsg, r.lastErr);
    ASSERT_EQ(g.sent.size(), r.asked ? 1u : 0u);
    if (r.asked) {
      const Bytes& v = g.sent[0];
      ASSERT_TRUE(isVerb(v, diverb::FileExist));
    }
  }
}

// The encryption-key question: the key the GUI gives fills the engine's buffer, whose
// old contents are cleared; the answer is the engine's.
TEST(StatusOutput, KeyQuestionFillsTheEnginesBuffer) {
  Bytes given;
  {
    Verb v(diverb::EncryptKeyResp, 37);
    v.u16(12, 1).u16(14, DI_KEY_GIVEN).u8(16, 0).u16(17, 0).u16(19, 6);
    for (char ch : std::string("secret")) v.b.push_back(static_cast<unsigned char>(ch));
    given = v.done();
  }
  FakeGui g;
  g.incoming.push_back(given);
  ZdiBStatusOutput out(nullptr, &g);
  char ring[65];
  std::memset(ring, 'x', sizeof ring - 1);
  ring[64] = '\0';
  ZccTaskletMsgKey m(nullptr, ZCC_MSG_KEY);
  ASSERT_EQ(0, m.ccSetFullName("/fs", "/d", "/f"));
  m.keyRing = ring;
  EXPECT_EQ(static_cast<int>(DI_KEY_GIVEN), out.ccStatusOutput(nullptr, &m));
  EXPECT_EQ(m.reply, static_cast<int>(DI_KEY_GIVEN));
  EXPECT_STREQ(ring, "secret");
  for (int i = 6; i < 64; ++i) EXPECT_EQ(ring[i], '\0') << i;
  ASSERT_EQ(g.sent.size(), 1u);
  EXPECT_TRUE(isVerb(g.sent[0], diverb::EncryptKey));

  // A GUI that is gone answers nothing: the buffer holds no key.
  FakeGui gone;
  ZdiBStatusOutput lost(nullptr, &gone);
  std::memset(ring, 'x', 64);
  ZccTaskletMsgKey n(nullptr, ZCC_MSG_KEY);
  n.keyRing = ring;
  EXPECT_NE(static_cast<int>(DI_KEY_GIVEN), lost.ccStatusOutput(nullptr, &n));
  EXPECT_STREQ(ring, "");
}

// An object the restore may not write: the GUI is asked unless a standing answer skips it;
// its retry or skip answers go back to the engine as they are, any other answer reports
// the object failed (in use: 933, else 106) and the engine leaves it.
TEST(StatusOutput, AccessDeniedAsksAndReportsTheObject) {
  ASSERT_EQ(0, agentmsgs::startMessages());
  struct Row {
    int value;
    int32_t silent;
    unsigned resp;
    int result;
    size_t verbs;
    int reported;
  } rows[] = {
      {RC_ACCESS_DENIED, 1, 0, RC_ANS_SKIP, 0, 0},
      {RC_ACCESS_DENIED, 0, RC_ANS_RETRY, RC_ANS_RETRY, 1, 0},
      {RC_ACCESS_DENIED, 0, RC_ANS_NO_ALL, RC_ANS_NO_ALL, 1, 0},
      {RC_ACCESS_DENIED, 0, 0, RC_CONTINUE, 2, RC_ACCESS_DENIED},
      {RC_FIO_FILE_BUSY, 0, 0, RC_CONTINUE, 2, RC_FIO_FILE_BUSY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.value) + " " + std::to_string(r.resp));
    FakeGui g;
    g.incoming.push_back(answer(r.resp));
    ZdiBStatusOutput out(nullptr, &g);
    ZccStatusBlock block(5, "restore");
    ZccTaskletMsgFileError m(nullptr, ZCC_MSG_ACCESS_DENIED);
    ASSERT_EQ(0, m.ccSetFullName("/", "/d", "/f"));
    m.value = r.value;
    m.applyAll = r.silent;
    EXPECT_EQ(r.result, out.ccStatusOutput(&block, &m));
    EXPECT_EQ(m.reply, r.result);
    ASSERT_EQ(g.sent.size(), r.verbs);
    if (r.verbs == 0) continue;
    const Bytes& q = g.sent[0];
    ASSERT_TRUE(isVerb(q, diverb::FileExist));
    EXPECT_EQ(q[46], 1) << "access denied";
    EXPECT_EQ(q[47], r.value == RC_FIO_FILE_BUSY ? 1 : 0) << "in use";
    EXPECT_EQ(u16At(q, 63), static_cast<unsigned>(ZCC_MSG_ACCESS_DENIED));
    if (r.verbs < 2) continue;
    const Bytes& v = g.sent[1];
    ASSERT_TRUE(isVerb(v, diverb::RestoreResp));
    EXPECT_EQ(v[52], ZCC_MSG_FAILED_RS);
    EXPECT_EQ(u16At(v, 50), static_cast<unsigned>(r.reported));
    EXPECT_EQ(textAt(v, 32, 63), "/d");
  }
}

// The restore engine's questions and warnings go out as restore responses of their own
// type: a question's answer is stored, a warning returns its own code (a lost connection
// as 101).
TEST(StatusOutput, RestoreQuestionsAndWarnings) {
  {
    FakeGui g;
    g.incoming.push_back(answer(RC_ANS_YES));
    ZdiBStatusOutput out(nullptr, &g);
    ZccTaskletMsgPrompt m(nullptr, ZCC_MSG_RESTART_NOT_POSSIBLE);
    EXPECT_EQ(RC_ANS_YES, out.ccStatusOutput(nullptr, &m));
    EXPECT_EQ(m.reply, RC_ANS_YES);
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0][52], ZCC_MSG_RESTART_NOT_POSSIBLE);
  }
  for (int own : {0, RC_DISK_FULL, -50}) {
    SCOPED_TRACE(own);
    for (uint16_t id : {ZCC_MSG_REBOOT_WARNING, ZCC_MSG_RESTART_COMPLETE, ZCC_MSG_RESTART_FAILED,
                        ZCC_MSG_RESTART_PROMPT}) {
      FakeGui g;
      ZdiBStatusOutput out(nullptr, &g);
      ZccTaskletMsgPrompt m(nullptr, id);
      m.value = own;
      EXPECT_EQ(own < -49 ? RC_USER_ABORT : own, out.ccStatusOutput(nullptr, &m)) << id;
      ASSERT_EQ(g.sent.size(), 1u);
      EXPECT_EQ(g.sent[0][52], id);
      EXPECT_EQ(static_cast<int16_t>(u16At(g.sent[0], 50)), own);
    }
  }
  {
    FakeGui g;
    g.incoming.push_back(answer(RC_ANS_NO));
    ZdiBStatusOutput out(nullptr, &g);
    ZccTaskletMsgNamePrompt m(nullptr, ZCC_MSG_KRNF_WARNING);
    ASSERT_EQ(0, m.ccSetFullName("/data", "", ""));
    m.value = 7;
    EXPECT_EQ(RC_CONTINUE, out.ccStatusOutput(nullptr, &m));
    EXPECT_EQ(m.reply, RC_ANS_NO);
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(textAt(g.sent[0], 28, 63), "/data") << "the file space in the destination";
    EXPECT_EQ(u16At(g.sent[0], 50), 7u);
  }
}

// The wrong-key report: a restore response with code 0, unless the confirm question
// stops the run first.
TEST(StatusOutput, WrongKeyIsReportedWithoutACode) {
  FakeGui g;
  ZdiBStatusOutput out(nullptr, &g);
  ZccTaskletMsgName m(nullptr, ZCC_MSG_ENC_WRONG_KEY);
  ASSERT_EQ(0, m.ccSetFullName("/fs", "/d", "/f"));
  m.value = 55;
  EXPECT_EQ(RC_CONTINUE, out.ccStatusOutput(nullptr, &m));
  ASSERT_EQ(g.sent.size(), 1u);
  EXPECT_EQ(g.sent[0][52], ZCC_MSG_ENC_WRONG_KEY);
  EXPECT_EQ(u16At(g.sent[0], 50), 0u);
  EXPECT_EQ(textAt(g.sent[0], 28, 63), "/fs");
}

}  // namespace

namespace {

// The events the agent leaves to the base are answered as the base answers them, with
// nothing sent, and traced on the way in and out.
TEST(StatusOutput, ForwardedEventsAreTracedAndSendNothing) {
  TestTraceFile trace("enter debug");
  ASSERT_TRUE(trace.ok());
  FakeGui g;
  ZdiBStatusOutput out(nullptr, &g);
  ZccStatusBlock block(5, "restore");
  ZccTaskletMsg m(nullptr, ZCC_MSG_FAILED_RS);
  EXPECT_EQ(RC_CONTINUE, out.ccMsgStart(&block, &m));
  EXPECT_EQ(RC_CONTINUE, out.ccMsgWakeup(&block, &m));
  EXPECT_TRUE(g.sent.empty());
  const std::string t = trace.text();
  for (const char* line : {"Entering --> ZdiBStatusOutput::ccMsgStart\n", "Exiting --> ZdiBStatusOutput::ccMsgStart, rc 140\n",
                           "Entering --> ZdiBStatusOutput::ccMsgWakeup\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
}

}  // namespace

namespace {

// A remote operation the server started: the begin response carries what the message
// holds, with its abort reason translated; other states and waits send nothing.
TEST(StatusOutput, AStartedRemoteOperationSendsItsBeginResponse) {
  struct Row {
    uint16_t subCode;
    uint8_t status, reason;
    bool sent;
    unsigned reasonSent;
  } rows[] = {{REMOTE_SUB, 1, 1, true, 18}, {REMOTE_SUB, 1, 2, true, 19},
              {REMOTE_SUB, 1, 3, true, 20}, {REMOTE_SUB, 1, 4, true, 20},
              {REMOTE_SUB, 1, 9, true, 28}, {REMOTE_SUB, 1, 5, true, 5},
              {REMOTE_SUB, 2, 1, false, 0}, {0, 1, 1, false, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.subCode) + "/" + std::to_string(r.status) + "/" + std::to_string(r.reason));
    FakeGui g;
    ZdiBStatusOutput out(nullptr, &g);
    ZccStatusBlock block(17, "nas");
    ZccTaskletMsgRemoteOperation m(nullptr, ZCC_MSG_REMOTE_OPERATION);
    m.subCode = r.subCode;
    m.kind = 4711;
    uint8_t token[32] = {3, 'a', 'b', 'c'};
    m.id = static_cast<uint8_t*>(ZORMALLOC(32));
    std::memcpy(m.id, token, 32);
    m.flag1 = 2;
    m.flag2 = 6;
    ASSERT_EQ(0, ZccTaskletMsg::ccSetString("ADMIN1", &m.name));
    ASSERT_EQ(0, ZccTaskletMsg::ccSetString("FILER1", &m.text));
    const char* names[6] = {"/vol/src", "/dir", "/a", "/vol/dst", "/to", "/b"};
    char** fields[6] = {&m.srcFs, &m.srcHl, &m.srcLl, &m.destFs, &m.destHl, &m.destLl};
    for (int i = 0; i < 6; ++i) ASSERT_EQ(0, ZccTaskletMsg::ccSetString(names[i], fields[i]));
    m.opValue = (uint64_t(1) << 32) | 5;
    m.flag3 = r.status;
    m.flag4 = r.reason;
    m.flag5 = 7;
    EXPECT_EQ(RC_CONTINUE, out.ccMsgRemoteOperation(&block, &m));
    ASSERT_EQ(g.sent.size(), r.sent ? 1u : 0u);
    if (!r.sent) continue;
    const Bytes& v = g.sent[0];
    ASSERT_TRUE(isVerb(v, diverb::RemoteOpBeginResp));
    EXPECT_EQ(u32At(v, 14), 4711u);
    EXPECT_EQ(textAt(v, 63, 90), "FILER1");
    EXPECT_EQ(textAt(v, 67, 90), "ADMIN1");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(textAt(v, 31 + 4 * i, 90), names[i]) << "name " << i;
    EXPECT_EQ(u16At(v, 25 + 2), 4u) << "the token: its length byte and three bytes";
    EXPECT_EQ(v[29], 2);
    EXPECT_EQ(v[30], 6);
    EXPECT_EQ(u32At(v, 55), 1u);
    EXPECT_EQ(u32At(v, 59), 5u);
    EXPECT_EQ(v[71], 1);
    EXPECT_EQ(v[72], r.reasonSent);
    EXPECT_EQ(v[73], 7);
  }
}

}  // namespace

namespace {

// Objects sent or restored are left to the base: no answer per object goes to the GUI,
// and the engine goes on.
TEST(StatusOutput, ObjectsSentOrRestoredAreNotAnsweredOneByOne) {
  FakeGui g;
  ZdiBStatusOutput out(nullptr, &g);
  ZccStatusBlock block(17, "objects");
  ZccTaskletMsgSent sent(nullptr, ZCC_MSG_SENT);
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("/fs", &sent.fsName));
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("/dir", &sent.hlName));
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("/f", &sent.llName));
  sent.size = 12;
  ZccTaskletMsgRestored restored(nullptr, ZCC_MSG_RESTORED);
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("/fs", &restored.fsName));
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("/dir", &restored.hlName));
  ASSERT_EQ(0, ZccTaskletMsg::ccSetString("/f", &restored.llName));
  restored.value1 = 12;
  EXPECT_EQ(RC_CONTINUE, out.ccMsgSent(&block, &sent));
  EXPECT_EQ(RC_CONTINUE, out.ccMsgRestored(&block, &restored));
  EXPECT_EQ(g.sent.size(), 0u);
}

}  // namespace

namespace {

// A restore failure of a skipped object (159) is only logged with its names; any other
// failure goes to the GUI as a restore answer carrying its code.
TEST(StatusOutput, ASkippedObjectOfARestoreIsLoggedAndNotSent) {
  ASSERT_EQ(0, agentmsgs::startMessages());
  struct Row {
    const char* what;
    int rc;
    size_t verbs;
  } rows[] = {
      {"skipped", RC_SKIP, 0},
      {"access denied", RC_ACCESS_DENIED, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeGui g;
    ZdiBStatusOutput out(nullptr, &g);
    ZccStatusBlock block(5, "restore");
    ZccTaskletMsgFailed m(nullptr, ZCC_MSG_FAILED_RS);
    ASSERT_EQ(0, m.ccSetFullName("/", "/d", "/f"));
    m.rc = r.rc;
    out.ccStatusOutput(&block, &m);
    EXPECT_FALSE(block.lastErrMsg.empty());
    ASSERT_EQ(g.sent.size(), r.verbs);
    if (r.verbs == 0) continue;
    const Bytes& v = g.sent[0];
    ASSERT_TRUE(isVerb(v, diverb::RestoreResp));
    EXPECT_EQ(u16At(v, 50), static_cast<unsigned>(r.rc));
  }
}

}  // namespace
