// Transaction verbs: the bytes of every verb against hand-built vectors, the answers
// a scripted session gives (good, short, of another verb), and whole transactions
// against the stand-in server with its vote faults.
#include <gtest/gtest.h>

#include "common/cu/cutxn.h"
#include "standin_util.h"
#include "common/com/sessfeat.h"

namespace cutest {
namespace {

// ---- Bytes sent -------------------------------------------------------------------

TEST(TxnVerbs, BeginTxnIsTheBareHeader) {
  ScriptSess s;
  ASSERT_EQ(cuBeginTxn(&s), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000412A5");
}

TEST(TxnVerbs, BeginTxnEnhancedSplitsTheEstimateAndGatesFilesOnlyOnBit18) {
  const uint64_t bytes = (5ull << 32) + 1;
  ScriptSess s;
  ASSERT_EQ(cuBeginTxnEnhanced(&s, bytes, 1), 0);
  EXPECT_EQ(ToHex(s.sent[0]), "0014C4A5" "00000005" "00000001" "00" "00000000000000");
  s.features = {SESS_FUNC_FILES_ONLY};
  ASSERT_EQ(cuBeginTxnEnhanced(&s, bytes, 1), 0);
  EXPECT_EQ(ToHex(s.sent[1]), "0014C4A5" "00000005" "00000001" "01" "00000000000000");
}

TEST(TxnVerbs, EndTxnSendsTheLowByteOfTheReasonAndWidensTheAnswer) {
  ScriptSess s;
  s.answers.push_back(Hex("0006 13 A5 02 C8"));
  uint8_t vote = 1;
  uint16_t reason = 0x1234;
  ASSERT_EQ(cuEndTxn(&s, &vote, &reason), 0);
  EXPECT_EQ(ToHex(s.sent[0]), "000613A50134");
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, 200);
}

TEST(TxnVerbs, EndTxnWithBit46SendsTheEnhancedFormWithVersion1) {
  ScriptSess s;
  s.features = {SESS_FUNC_ENDTXN_ENH, SESS_FUNC_ENDTXN_ALWAYS};
  s.answers.push_back(Hex("001C 3C A5 02 012C 00 0000 0000 0001 00000000 00000000 000000000000"));
  uint8_t vote = 1;
  uint16_t reason = 0x1234;
  ASSERT_EQ(cuEndTxn(&s, &vote, &reason), 0);
  EXPECT_EQ(ToHex(s.sent[0]), "001C3CA5" "01" "1234" "00" "0000" "0000" "0001" "00000000" "00000000" "000000000000");
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, 300);
}

TEST(TxnVerbs, EndTxnEnhancedReturnsDeferredFieldsAndTheGroupLeader) {
  ScriptSess s;
  s.features = {SESS_FUNC_ENDTXN_ENH};
  s.answers.push_back(Hex("001C 3C A5 04 0000 02 0009 0000 0001 00000001 00000002 000000000000"));
  uint8_t vote = 1, dv = 0;
  uint16_t reason = 0, dr = 0;
  uint64_t leader = 0;
  ASSERT_EQ(cuEndTxnEnhanced(&s, &vote, &reason, &dv, &dr, &leader), 0);
  EXPECT_EQ(vote, 4);
  EXPECT_EQ(dv, 2);
  EXPECT_EQ(dr, 9);
  EXPECT_EQ(leader, 4294967298ull);
}

TEST(TxnVerbs, EndTxnEnhancedWithoutBit23Gives58AndSendsNothing) {
  ScriptSess s;
  uint8_t vote = 1, dv = 0;
  uint16_t reason = 0, dr = 0;
  uint64_t leader = 0;
  EXPECT_EQ(cuEndTxnEnhanced(&s, &vote, &reason, &dv, &dr, &leader), 58);
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(s.taken, s.returned) << "no verb buffer is kept";
}

TEST(TxnVerbs, AnswerVerbsByteForByte) {
  ScriptSess s;
  ASSERT_EQ(cuConfirmResp(&s, 1), 0);
  ASSERT_EQ(cuConfirmRespNum(&s, CONFIRM_SKIP, 0x0102), 0);
  ASSERT_EQ(cuMediaMountResp(&s, 2), 0);
  ASSERT_EQ(cuEndTxnResp(&s, 1, 0), 0);
  ASSERT_EQ(s.sent.size(), 4u);
  EXPECT_EQ(ToHex(s.sent[0]), "00050AA501");
  EXPECT_EQ(ToHex(s.sent[1]), "000756A5030102");
  EXPECT_EQ(ToHex(s.sent[2]), "000558A502");
  EXPECT_EQ(ToHex(s.sent[3]), "000654A50100");
}

// Outside pool mode the answers never touch the session's buffer, which may still hold
// the verb being processed; in pool mode they need one.
TEST(TxnVerbs, AnswersUseALocalBufferOutsidePoolMode) {
  ScriptSess s;
  s.noBuffer = true;
  EXPECT_EQ(cuConfirmResp(&s, 1), 0);
  EXPECT_EQ(cuEndTxnResp(&s, 2, 0), 0);
  EXPECT_EQ(s.sent.size(), 2u);
  s.pool = true;
  EXPECT_EQ(cuConfirmResp(&s, 1), -72);
  EXPECT_EQ(cuMediaMountResp(&s, 1), -72);
  EXPECT_EQ(cuBeginTxn(&s), -72);
  EXPECT_EQ(s.sent.size(), 2u);
}

TEST(TxnVerbs, NoBufferGivesMinus72AndSendsNothing) {
  ScriptSess s;
  s.noBuffer = true;
  uint8_t vote = 1;
  uint16_t reason = 0;
  EXPECT_EQ(cuBeginTxn(&s), -72);
  EXPECT_EQ(cuBeginTxnEnhanced(&s, 1, 0), -72);
  EXPECT_EQ(cuEndTxn(&s, &vote, &reason), -72);
  EXPECT_TRUE(s.sent.empty());
}

// ---- Answers received -------------------------------------------------------------

struct ConfirmRow {
  const char* name;
  std::string answer;  // hex; empty: the receive fails
  int rc;
};

class ConfirmAnswers : public ::testing::TestWithParam<ConfirmRow> {};

TEST_P(ConfirmAnswers, ResultAndCallerBufferAttributeClearedAfter) {
  const ConfirmRow& r = GetParam();
  ScriptSess s;
  if (!r.answer.empty()) s.answers.push_back(Hex(r.answer));
  EXPECT_EQ(cuConfirm(&s), r.rc);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000409A5");
  ASSERT_EQ(s.recvCallerAtRecv.size(), 1u);
  EXPECT_TRUE(s.recvCallerAtRecv[0]);
  EXPECT_FALSE(s.recvCaller);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfirmAnswers,
    ::testing::Values(ConfirmRow{"Yes", "0005 0A A5 01", 0}, ConfirmRow{"Zero", "0005 0A A5 00", 157},
                      ConfirmRow{"No", "0005 0A A5 02", 157}, ConfirmRow{"OtherVerb", "0006 13 A5 01 00", 136},
                      ConfirmRow{"ShortConfirmResp", "0004 0A A5", 136}, ConfirmRow{"ReceiveFails", "", -50}),
    [](const auto& i) { return std::string(i.param.name); });

struct EndTxnRow {
  const char* name;
  bool enhanced;       // server bits 23 and 46
  std::string answer;  // hex
  int rc;
};

class EndTxnAnswers : public ::testing::TestWithParam<EndTxnRow> {};

TEST_P(EndTxnAnswers, MalformedOrForeignAnswersGive136) {
  const EndTxnRow& r = GetParam();
  ScriptSess s;
  if (r.enhanced) s.features = {SESS_FUNC_ENDTXN_ENH, SESS_FUNC_ENDTXN_ALWAYS};
  s.answers.push_back(Hex(r.answer));
  uint8_t vote = 1;
  uint16_t reason = 0;
  EXPECT_EQ(cuEndTxn(&s, &vote, &reason), r.rc);
  if (r.rc != 0) {
    EXPECT_EQ(vote, 1);  // nothing taken from a refused answer
    EXPECT_EQ(reason, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndTxnAnswers,
    ::testing::Values(EndTxnRow{"PlainGood", false, "0006 13 A5 01 00", 0},
                      EndTxnRow{"PlainShort", false, "0005 13 A5 01", 136},
                      EndTxnRow{"PlainAnsweredEnhanced", false, "001C 3C A5" + std::string(48, '0'), 136},
                      EndTxnRow{"EnhancedAnsweredPlain", true, "0006 13 A5 01 00", 136},
                      EndTxnRow{"EnhancedShort", true, "0006 3C A5 01 00", 136},
                      EndTxnRow{"ConfirmInstead", true, "0004 09 A5", 136}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Against the stand-in -----------------------------------------------------------

const char* kPlain = "funcbits = 0 1 5 18 23\n";
const char* kEnh = "funcbits = 0 1 5 18 23 46\n";

class TxnStandin : public CuFixture {};

TEST_F(TxnStandin, EmptyTransactionCommitsOnBothForms) {
  for (const char* cfg : {kPlain, kEnh}) {
    auto s = Connect(cfg);
    ASSERT_TRUE(s);
    ASSERT_EQ(cuBeginTxn(s.get()), 0);
    uint8_t vote = TXN_COMMIT;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(s.get(), &vote, &reason), 0) << srv_.Log();
    EXPECT_EQ(vote, TXN_COMMIT) << cfg;
    EXPECT_EQ(reason, 0) << cfg;
    ASSERT_EQ(cuBeginTxnEnhanced(s.get(), 1000, 1), 0);
    vote = TXN_COMMIT;
    ASSERT_EQ(cuEndTxn(s.get(), &vote, &reason), 0) << srv_.Log();
    EXPECT_EQ(vote, TXN_COMMIT) << cfg;
  }
}

TEST_F(TxnStandin, ServerAbortReasonComesBackAsGiven) {
  struct Row {
    std::string cfg;
    uint16_t reason;
  } rows[] = {{std::string(kPlain) + "fault txn_abort 77\n", 77}, {std::string(kEnh) + "fault txn_abort 300\n", 300}};
  for (const Row& r : rows) {
    auto s = Connect(r.cfg);
    ASSERT_TRUE(s);
    ASSERT_EQ(cuBeginTxn(s.get()), 0);
    uint8_t vote = TXN_COMMIT;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(s.get(), &vote, &reason), 0);
    EXPECT_EQ(vote, TXN_ABORT) << r.cfg;
    EXPECT_EQ(reason, r.reason) << r.cfg;
  }
}

TEST_F(TxnStandin, DeferredVotes) {
  struct Row {
    int fault;
    uint8_t deferredVote;
    uint16_t deferredReason;
  } rows[] = {{0, 1, 0}, {9, 2, 9}};
  for (const Row& r : rows) {
    auto s = Connect(std::string(kEnh) + "fault deferred_vote " + std::to_string(r.fault) + "\n");
    ASSERT_TRUE(s);
    ASSERT_EQ(cuBeginTxn(s.get()), 0);
    uint8_t vote = TXN_COMMIT, dv = 0;
    uint16_t reason = 0, dr = 0;
    uint64_t leader = 7;
    ASSERT_EQ(cuEndTxnEnhanced(s.get(), &vote, &reason, &dv, &dr, &leader), 0);
    EXPECT_EQ(vote, 4) << r.fault;
    EXPECT_EQ(dv, r.deferredVote) << r.fault;
    EXPECT_EQ(dr, r.deferredReason) << r.fault;
    EXPECT_EQ(leader, 0u);
  }
}

TEST_F(TxnStandin, ConfirmYesAndConfirmRespZero) {
  for (auto [cfg, rc] : {std::pair<std::string, int>{kPlain, 0}, {std::string(kPlain) + "fault confirm_resp 0\n", 157}}) {
    auto s = Connect(cfg);
    ASSERT_TRUE(s);
    ASSERT_EQ(cuBeginTxn(s.get()), 0);
    EXPECT_EQ(cuConfirm(s.get()), rc) << cfg;
    // The session goes on: the transaction still ends normally.
    uint8_t vote = TXN_COMMIT;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(s.get(), &vote, &reason), 0) << srv_.Log();
    EXPECT_EQ(vote, TXN_COMMIT);
  }
}

TEST_F(TxnStandin, EnhancedAnsweredPlainGives136) {
  auto s = Connect(std::string(kEnh) + "fault endtxn_plain\n");
  ASSERT_TRUE(s);
  ASSERT_EQ(cuBeginTxn(s.get()), 0);
  uint8_t vote = TXN_COMMIT;
  uint16_t reason = 0;
  EXPECT_EQ(cuEndTxn(s.get(), &vote, &reason), 136);
}

TEST_F(TxnStandin, ConnectionClosedBeforeTheAnswer) {
  auto s = Connect(std::string(kPlain) + "fault close verb=0x13\n");
  ASSERT_TRUE(s);
  ASSERT_EQ(cuBeginTxn(s.get()), 0);
  uint8_t vote = TXN_COMMIT;
  uint16_t reason = 0;
  int rc = cuEndTxn(s.get(), &vote, &reason);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(s->sessGetState(), sInit);  // the session closed itself
}

}  // namespace
}  // namespace cutest

namespace cutest {
namespace {

// An answer longer than the confirm exchange's own 1,024 bytes is refused by the receive,
// never written past the buffer; the session closes.
TEST_F(TxnStandin, ConfirmAnswerLongerThanItsBufferIsRefused) {
  auto s = Connect(std::string(kPlain) + "fault long_length 2000 verb=0x09\n");
  ASSERT_TRUE(s);
  ASSERT_EQ(cuBeginTxn(s.get()), 0);
  EXPECT_EQ(cuConfirm(s.get()), 136);
  EXPECT_EQ(s->sessGetState(), sInit);
}

}  // namespace
}  // namespace cutest
