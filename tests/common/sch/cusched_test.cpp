// The scheduler's verbs byte for byte over a scripted session, with the answers they
// read and the refusals of bad answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/frame/cuverb.h"
#include "common/pol/pol_fixture.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/sch/cusched.h"
#include "common/sch/schpriv.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"

namespace {

using poltest::Bytes;
using poltest::PolicySession;

// A verb of fixed bytes with text fields appended in order at the given descriptors.
Bytes verb(unsigned code, unsigned fixed, std::initializer_list<std::pair<unsigned, std::string>> fields) {
  // The fixed part starts as zeros, so any number or descriptor a caller leaves out is read as 0,
  // and a zero descriptor means an empty field.
  Bytes v(fixed, 0);
  for (const auto& f : fields) {
    // A descriptor is four bytes: the text's offset, counted from the end of the fixed part, then
    // its length. It has to be written before the insert, while the size still marks where this
    // text will begin; the insert may also move the buffer. In pendResp("DAILY", 6), NODE1 gets
    // offset 0 length 5 and DAILY offset 5 length 5.
    SetVchar(v.data() + f.first, static_cast<unsigned>(v.size() - fixed), static_cast<unsigned>(f.second.size()));
    v.insert(v.end(), f.second.begin(), f.second.end());
  }
  // The header holds the total length, so it is written after the last text has been added.
  SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  return v;
}

// Bytes 0 and 1 are the length, 5, high byte first; byte 2 is the verb code and byte 4 the
// server's answer. In these tests 1 lets the call succeed, and 2 makes cuSendStartOp return 306.
Bytes confirmResp(uint8_t yes) { return {0, 5, 0x0A, 0xA5, yes}; }

// Each test gets a new session, scripts its replies in s.answers, calls a scheduler function and
// compares what arrived in s.sent or cmd. last() takes the newest sent verb, so something must
// have been sent before it is used.
class SchedVerbs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lower case here, while the expected verbs carry NODE1, so the comparisons also cover the
    // folding to upper case.
    s.node = "node1";
    // The structure has no initializer, so without this a field the decoder leaves alone would
    // hold an indeterminate value.
    memset(&cmd, 0, sizeof cmd);
  }
  // The session's first sent verb after the transaction verbs.
  const Bytes& last() { return s.sent.back(); }
  PolicySession s;
  ScheduledCmd cmd;
};

// With mode 0 the port and address passed in stay out of the verb: the number at 8 and the
// descriptors at 12 and 16 are zero, and the length is 20 fixed bytes plus 5 for NODE1.
TEST_F(SchedVerbs, PendingQueryPolling) {
  ASSERT_EQ(SendSchedQuery(&s, 0, "1501", "10.0.0.1"), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  Bytes want = {0, 25, 0x20, 0xA5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'N', 'O', 'D', 'E', '1'};
  EXPECT_EQ(last(), want);
}

TEST_F(SchedVerbs, PendingQueryPromptedCarriesTheAddresses) {
  ASSERT_EQ(SendSchedQuery(&s, 2, "1501", "host.a"), 0);
  const Bytes& v = last();
  EXPECT_EQ(GetFour(v.data() + 8), 1u);
  EXPECT_EQ(GetTwo(v.data() + 12), 5);
  EXPECT_EQ(GetTwo(v.data() + 14), 6);
  EXPECT_EQ(GetTwo(v.data() + 16), 11);
  EXPECT_EQ(GetTwo(v.data() + 18), 4);
  EXPECT_EQ(std::string(v.begin() + 20, v.end()), "NODE1HOST.A1501");
}

// Builds the server's answer to the schedule query, 49 fixed bytes plus texts.
// PendingAnswerIsDecoded and the SchedQuery tests rely on these exact numbers, so a change here
// has to be carried over to them.
Bytes pendResp(const std::string& name, uint32_t action) {
  Bytes v = verb(0x21, 49, {{4, "NODE1"}, {8, name}, {31, "-subdir=yes"}, {35, "/home/*"}});
  // The year takes two bytes, high byte first: 0x07EA is 2026.
  const unsigned char token[7] = {0x07, 0xEA, 12, 27, 2, 0, 0};
  memcpy(v.data() + 12, token, 7);
  SetFour(v.data() + 19, 5);
  SetFour(v.data() + 23, 65);
  SetFour(v.data() + 27, action);
  SetTwo(v.data() + 39, 3);
  // All sixteen bits set must come back as -1 in cmd.retryWait, so the decoder has to treat this
  // field as signed.
  SetTwo(v.data() + 41, 0xFFFF);
  SetTwo(v.data() + 43, 10);
  // The server's scheduling mode; the SchedQuery test overwrites these four bytes at 45 with the
  // mode of its row.
  SetFour(v.data() + 45, 2);
  return v;
}

TEST_F(SchedVerbs, PendingAnswerIsDecoded) {
  s.answers = {pendResp("DAILY", 6)};
  ASSERT_EQ(RecvSchedResp(&s, &cmd), 0);
  EXPECT_STREQ(cmd.scheduleName, "DAILY");
  EXPECT_EQ(cmd.scheduleNameLen, 5);
  EXPECT_EQ(GetTwo(cmd.startDateToken.year), 2026);
  EXPECT_EQ(cmd.startAttempt, 5u);
  EXPECT_EQ(cmd.stopAttempt, 65u);
  EXPECT_STREQ(cmd.actionName, "Command");
  EXPECT_STREQ(cmd.options, "-subdir=yes");
  EXPECT_STREQ(cmd.objects, "/home/*");
  EXPECT_EQ(cmd.maxRetries, 3);
  EXPECT_EQ(cmd.retryWait, -1);
  EXPECT_EQ(cmd.schRefresh, 10);
  EXPECT_EQ(cmd.serverSchMode, 2u);
}

// The verb carries 5 as its start attempt, yet cmd keeps 0: with an empty name the schedule's own
// fields are not delivered, while retries, refresh period and mode still are.
TEST_F(SchedVerbs, EmptyScheduleNameStillDeliversTheServersSettings) {
  s.answers = {pendResp("", 0)};
  ASSERT_EQ(RecvSchedResp(&s, &cmd), 0);
  EXPECT_EQ(cmd.scheduleNameLen, 0);
  EXPECT_STREQ(cmd.scheduleName, "");
  EXPECT_EQ(cmd.startAttempt, 0u);
  EXPECT_EQ(cmd.maxRetries, 3);
  EXPECT_EQ(cmd.schRefresh, 10);
  EXPECT_EQ(cmd.serverSchMode, 2u);
}

// A refused answer may leave cmd partly filled: action 17 gives 302, but the name ODD is already
// stored by then. Callers have to go by the return code, not by the contents.
TEST_F(SchedVerbs, PendingAnswerRefusals) {
  s.answers = {pendResp("ODD", 17)};
  EXPECT_EQ(RecvSchedResp(&s, &cmd), 302);
  EXPECT_STREQ(cmd.scheduleName, "ODD");
  s.answers = {Bytes{0, 4, 0x55, 0xA5}};
  EXPECT_EQ(RecvSchedResp(&s, &cmd), 136);
  Bytes shortResp = pendResp("X", 1);
  // Cut below the 49 fixed bytes, with the header's length set to match, so that the missing
  // fields are the reason for the refusal and not a length that disagrees with the data.
  shortResp.resize(30);
  SetTwo(shortResp.data(), 30);
  s.answers = {shortResp};
  EXPECT_EQ(RecvSchedResp(&s, &cmd), 136);
  Bytes longName = pendResp(std::string(31, 'N'), 1);  // no room for its terminator
  s.answers = {longName};
  EXPECT_EQ(RecvSchedResp(&s, &cmd), 136);
  // With no answer scripted the receive itself fails, and cuGetSchedCmd passes its -50 on
  // unchanged.
  s.answers = {};
  EXPECT_EQ(cuGetSchedCmd(&s, &cmd, 0, "", ""), -50);
}

// The node's descriptor comes first, at 4, but its text comes second: it reads offset 5 length 5,
// and the schedule's at 8 reads offset 0 length 5. The total is 19 fixed bytes plus 10 of text,
// 29. The date token is copied as it stands, and the schedule name is folded to upper case.
TEST_F(SchedVerbs, StartOpListsScheduleThenNode) {
  strcpy(cmd.scheduleName, "daily");
  const unsigned char token[7] = {0x07, 0xEA, 12, 27, 2, 0, 0};
  memcpy(&cmd.startDateToken, token, 7);
  s.answers = {confirmResp(1)};
  ASSERT_EQ(cuSendStartOp(&s, &cmd), 0);
  Bytes want = {0, 29, 0x22, 0xA5, 0, 5, 0, 5, 0, 0, 0, 5, 0x07, 0xEA, 12, 27, 2, 0, 0};
  for (char c : std::string("DAILYNODE1")) want.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(last(), want);
  s.answers = {confirmResp(2)};
  EXPECT_EQ(cuSendStartOp(&s, &cmd), 306);
  // The verb that ends a schedule list is no valid reply to a start, so it is refused with 136
  // like an unknown one.
  s.answers = {Bytes{0, 6, 0x13, 0xA5, 1, 0}};
  EXPECT_EQ(cuSendStartOp(&s, &cmd), 136);
}

// One result to report and the success value expected in the verb at offset 19.
struct ResultRow {
  const char* name;
  const char* action;
  int result;
  bool ignoreFlag;
  uint16_t successful;
};

class SchedResult : public SchedVerbs, public ::testing::WithParamInterface<ResultRow> {};

TEST_P(SchedResult, Successful) {
  const ResultRow& r = GetParam();
  strcpy(cmd.scheduleName, "S1");
  strcpy(cmd.actionName, r.action);
  // The flag is global, so it is cleared again right after the call or it would reach later tests.
  // The check between the two is an EXPECT, which lets the reset run even when it fails.
  TEST_IGNOREPOSTSCHEDULECMD.on = r.ignoreFlag ? 1 : 0;
  s.answers = {confirmResp(1)};
  EXPECT_EQ(cuSendSchedResult(&s, &cmd, r.result), 0);
  TEST_IGNOREPOSTSCHEDULECMD.on = 0;
  const Bytes& v = last();
  ASSERT_EQ(v.size(), 25u + 2 + 5);
  EXPECT_EQ(v[2], 0x23);
  EXPECT_EQ(GetTwo(v.data() + 19), r.successful);
  // The result code itself travels unchanged whatever the success value says; the cast brings -3
  // back from its unsigned form.
  EXPECT_EQ(static_cast<int>(GetFour(v.data() + 21)), r.result);
  EXPECT_EQ(std::string(v.begin() + 25, v.end()), "S1NODE1");
}

// Incremental with 8 counts as successful and with 12 does not, while Command already fails with
// 8. With the test flag on, Incremental with 8 fails as well.
INSTANTIATE_TEST_SUITE_P(Rows, SchedResult,
                         ::testing::Values(ResultRow{"ZeroIsSuccess", "Command", 0, false, 1},
                                           ResultRow{"WarningOfABackup", "Incremental", 8, false, 1},
                                           ResultRow{"CommandWithEight", "Command", 8, false, 0},
                                           ResultRow{"TwelveFails", "Incremental", 12, false, 0},
                                           ResultRow{"NegativeIsBelowTwelve", "Archive", -3, false, 1},
                                           ResultRow{"FlagOnlyZero", "Incremental", 8, true, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(SchedVerbs, RequestSchedules) {
  ASSERT_EQ(cuRequestScheds(&s), 0);
  Bytes want = {0, 13, 0x24, 0xA5, 0, 0, 0, 5, 'N', 'O', 'D', 'E', '1'};
  EXPECT_EQ(last(), want);
}

// Builds a list entry in the shorter layout, verb 0x25 with 61 fixed bytes. Action 1 is decoded as
// Selective, and the expiry year at 54 is 0x07EB, 2027.
Bytes classic(const std::string& name) {
  Bytes v = verb(0x25, 61, {{4, "NODE1"}, {8, name}, {12, "Nightly run"}, {24, "-q"}, {28, "/"}});
  SetFour(v.data() + 16, 30);
  SetFour(v.data() + 20, 1);
  SetTwo(v.data() + 32, 5);
  SetFour(v.data() + 34, 1);
  SetFour(v.data() + 38, 1);
  SetFour(v.data() + 42, 1);
  SetFour(v.data() + 46, 2);
  SetFour(v.data() + 50, 0);
  v[54] = 0x07;
  v[55] = 0xEB;
  return v;
}

// Builds a list entry in the longer layout, verb 0xA7 with 95 fixed bytes, which adds a style and
// four bitmaps. Action 16 is decoded as Backup VAPP.
Bytes enhanced() {
  Bytes v = verb(0xA7, 95, {{4, "NODE1"}, {8, "WEEKLY"}, {12, ""}, {24, ""}, {28, ""}});
  SetFour(v.data() + 20, 16);
  SetFour(v.data() + 51, 7);
  SetFour(v.data() + 55, 3);
  SetFour(v.data() + 59, 4);
  v[42] = 0x07;
  v[43] = 0xEC;
  SetTwo(v.data() + 49, 1);
  const std::pair<unsigned, Bytes> maps[] = {{63, {0x80, 0x01}}, {67, {1, 2, 3, 4, 5, 6, 7, 8}}, {71, {0x10}},
                                             {75, {0x00, 0x7F}}};
  // The bitmaps follow the texts and use the same kind of descriptor. NODE1 and WEEKLY take 11
  // bytes, so the maps start at offsets 11, 13, 21 and 22. The data pointer is fetched again on
  // each pass because the insert may move the buffer.
  for (const auto& m : maps) {
    SetVchar(v.data() + m.first, static_cast<unsigned>(v.size() - 95), static_cast<unsigned>(m.second.size()));
    v.insert(v.end(), m.second.begin(), m.second.end());
  }
  // verb() wrote the length before the maps were added; now it is 95 + 11 + 13 = 119.
  SetVerbHdr(v.data(), 0xA7, static_cast<unsigned>(v.size()));
  return v;
}

// One call may consume several answers: the first takes both classic entries and returns the
// second. The closing 0x13 verb gives 121, the end of the list.
TEST_F(SchedVerbs, ScheduleListInBothLayouts) {
  s.answers = {classic(""), classic("DAILY"), enhanced(), Bytes{0, 6, 0x13, 0xA5, 1, 0}};
  ScheduleEntry e;
  ASSERT_EQ(cuReceiveScheds(&s, &e), 0);  // the nameless entry is skipped
  EXPECT_STREQ(e.scheduleName, "DAILY");
  EXPECT_STREQ(e.description, "Nightly run");
  EXPECT_STREQ(e.actionName, "Selective");
  EXPECT_EQ(e.startAttempt, 30u);
  EXPECT_EQ(e.priority, 5);
  EXPECT_EQ(e.perUnits, 2u);
  EXPECT_EQ(GetTwo(e.expireDate.year), 2027);
  EXPECT_EQ(e.schedStyle, 0);
  ASSERT_EQ(cuReceiveScheds(&s, &e), 0);
  EXPECT_STREQ(e.scheduleName, "WEEKLY");
  EXPECT_STREQ(e.actionName, "Backup VAPP");
  EXPECT_EQ(e.period, 7u);
  EXPECT_EQ(e.perUnits, 3u);
  EXPECT_EQ(e.dayOfWeek, 4u);
  EXPECT_EQ(GetTwo(e.expireDate.year), 2028);
  EXPECT_EQ(e.schedStyle, 1);
  EXPECT_EQ(e.monthMap[0], 0x80);
  EXPECT_EQ(e.dayOfMonthMap[7], 8);
  EXPECT_EQ(e.weekOfMonthMap[0], 0x10);
  EXPECT_EQ(e.dayOfWeekMap[1], 0x7F);
  EXPECT_EQ(cuReceiveScheds(&s, &e), 121);
}

struct ListEndRow {
  const char* name;
  Bytes verb;
  int rc;
};

class SchedListEnd : public SchedVerbs, public ::testing::WithParamInterface<ListEndRow> {};

TEST_P(SchedListEnd, Result) {
  // An empty verb in a row means that no answer is scripted, so the receive fails.
  if (!GetParam().verb.empty()) s.answers = {GetParam().verb};
  ScheduleEntry e;
  EXPECT_EQ(cuReceiveScheds(&s, &e), GetParam().rc);
}

Bytes badAction() {
  Bytes v = classic("X");
  SetFour(v.data() + 20, 99);
  return v;
}

Bytes fieldOutside() {
  Bytes v = classic("X");
  // This is the length half of the descriptor at 24, so the option text would run far beyond the
  // end of the 81-byte verb.
  SetTwo(v.data() + 26, 500);
  return v;
}

// In an 0x13 verb whose byte 4 is 2, byte 5 is the reason. Reason 2 ends the list like a normal
// finish, with 121; 5 is returned as it is; 0 is refused with 136.
INSTANTIATE_TEST_SUITE_P(
    Rows, SchedListEnd,
    ::testing::Values(ListEndRow{"AbortNoMatch", Bytes{0, 6, 0x13, 0xA5, 2, 2}, 121},
                      ListEndRow{"AbortReason", Bytes{0, 6, 0x13, 0xA5, 2, 5}, 5},
                      ListEndRow{"AbortWithoutReason", Bytes{0, 6, 0x13, 0xA5, 2, 0}, 136},
                      ListEndRow{"OtherVerb", Bytes{0, 4, 0x55, 0xA5}, 136}, ListEndRow{"ActionAbove16", badAction(), 302},
                      ListEndRow{"FieldOutsideTheVerb", fieldOutside(), 136},
                      ListEndRow{"ShortEnhanced", Bytes{0, 60, 0xA7, 0xA5}, 136},
                      ListEndRow{"ReceiveFails", {}, -50}),
    [](const auto& i) { return std::string(i.param.name); });


// A signed-on session for the scheduler's query: it answers the session check's ping,
// then the scripted schedule answers; it keeps the strings set on it.
class SchedQuerySession : public PolicySession {
 public:
  bool failedOver = false;
  // A start value no server sends here, so a name that was not set differs from one set to empty.
  std::string scheduleName = "(unset)";
  int sessGetState() override { return sSignedOn; }
  bool sessGetBool(int a) override { return a == SESS_ATTR_FAILOVER ? failedOver : PolicySession::sessGetBool(a); }
  uint8_t sessGetUint8(int a) override { return a == SESS_ATTR_SESS_MODE ? SESS_MODE_VIRTUAL_SERVER : 0; }
  int sessSetString(int a, const char* v) override {
    if (a == SESS_ATTR_SCHEDULE_NAME) scheduleName = v ? v : "";
    return 0;
  }
};

Bytes pingResp() { return {0, 4, 0x18, 0xA5}; }

// The server's mode in its answer decides whether the mode the client asked for holds:
// polling takes 0 and 1, prompting 0 and 2; anything else is refused.
TEST(SchedQuery, TheServersModeIsCheckedAgainstTheClientsOwn) {
  poltest::installFakeLayer();
  struct Row {
    int16_t mode;
    uint32_t serverMode;
    int rc;
  };
  const Row rows[] = {{SCH_MODE_POLLING, 0, 0},   {SCH_MODE_POLLING, 1, 0},   {SCH_MODE_POLLING, 2, 304},
                      {SCH_MODE_POLLING, 3, 303}, {SCH_MODE_POLLING, 7, 304}, {SCH_MODE_PROMPTED, 0, 0},
                      {SCH_MODE_PROMPTED, 2, 0},  {SCH_MODE_PROMPTED, 1, 305}, {SCH_MODE_PROMPTED, 3, 305}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " against " + std::to_string(r.serverMode));
    SchedQuerySession s;
    Bytes answer = pendResp("DAILY", 6);
    SetFour(answer.data() + 45, r.serverMode);
    // The order matters: the ping's reply is taken before the schedule answer.
    s.answers = {pingResp(), answer};
    SchedObj_t* obj = new_SchedObj(&s, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(obj, nullptr);
    auto* priv = static_cast<privSched_tag*>(obj->priv);
    // Set directly, because the object is created without options; it must be in place before the
    // query compares it with the server's mode.
    priv->mode = r.mode;
    EXPECT_EQ(obj->QueryPendingSchedule(obj), r.rc);
    if (r.rc == 0) {
      EXPECT_EQ(priv->grantedMode, r.mode);
    }
    // Whether the mode holds or not: the schedule's name is the session's, the server's
    // retry count and period are the scheduler's; its negative wait is not.
    EXPECT_EQ(s.scheduleName, "DAILY");
    EXPECT_EQ(priv->maxCmdRetries, 3);
    EXPECT_EQ(priv->querySchedPeriod, 10);
    delete_SchedObj(obj);
  }
}

TEST(SchedQuery, ASessionFailedOverToTheReplicationServerAsksNothing) {
  poltest::installFakeLayer();
  SchedQuerySession s;
  s.failedOver = true;
  // The schedule answer is scripted although it must stay unread: one answer left of two shows
  // that the ping was answered and the query was not made.
  s.answers = {pingResp(), pendResp("DAILY", 6)};
  SchedObj_t* obj = new_SchedObj(&s, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->QueryPendingSchedule(obj), SCH_RC_FAILED_OVER);
  EXPECT_EQ(s.answers.size(), 1u) << "the schedule query was sent";
  EXPECT_TRUE(s.sent.empty() || GetVerbCode(s.sent.back().data()) == 0x18);
  delete_SchedObj(obj);
}

}  // namespace
