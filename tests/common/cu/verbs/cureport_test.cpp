// Report verbs byte for byte over a scripted session: each report's transaction, its
// fixed fields and texts, the update vectors' selections, the refusals before anything is
// sent, and the reader of the platform-relationship answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/cureport.h"
#include "common/ut/base/byteorder.h"
#include "verbs_util.h"

namespace vt {
namespace {

// Runs the report calls against a scripted session that keeps each sent verb in sent and hands out
// the answers queued in script in order. The add and update calls send three verbs, the begin, the
// report and an EndTxn, and then read the server's vote, so a test queues the vote before the
// call. The relationship query sends a single verb, and its answers are read one per call by a
// separate reader. Expected verbs are whole hex strings, so a moved field or a wrong length shows
// up at once.
class ReportTest : public VerbTest {};

const std::string kBeginTxn = "000412a5";

// Fills the date through its raw bytes, in the order the verbs carry it: a big-endian year, month,
// day, then the time left zero. Day(2026, 12, 1) appears in a verb as 07ea0c01000000.
nfDate Day(uint16_t year, uint8_t month, uint8_t day) {
  nfDate d{};
  unsigned char* p = reinterpret_cast<unsigned char*>(&d);
  SetTwo(p, year);
  p[2] = month;
  p[3] = day;
  return d;
}

TEST_F(ReportTest, AddPGScanIsOneTransactionWithTheTableLayout) {
  ScriptSess s(&opts_);
  s.setMap({53});
  s.script.push_back(EndTxn(1, 0));
  const nfDate a = Day(2026, 12, 1), b = Day(2026, 12, 2);
  ASSERT_EQ(cuAddPGScan(&s, "NODE1", "PG", "S", 3, "u", "s1", 7, 6, &a, &b), 0);
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(ToHex(s.sent[0]), kBeginTxn);
  // Each text has an offset and length in the fixed part, with offsets counted from the data start
  // at 0x34 = 52. "s1" is 00040002: it follows "PG", "S" and "u", 2 + 1 + 1 bytes. The total is 52
  // + 6 = 58 = 0x3a.
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00067100" "0000003a" "0001" "0034" "00000002" "00020001" "0003"
                              "00030001" "00040002" "0007" "0006" "07ea0c01000000" "07ea0c02000000" "5047" "53" "75"
                              "7331")
      << "the node name is checked, never sent";
  EXPECT_EQ(ToHex(s.sent[2]).substr(0, 8), "000613a5") << "EndTxn offering commit";
}

TEST_F(ReportTest, UpdatesCarryOnlyTheSelectedFields) {
  ScriptSess s(&opts_);
  s.setMap({53});
  // One vote for each of the two updates below, as each runs a transaction of its own.
  s.script.push_back(EndTxn(1, 0));
  s.script.push_back(EndTxn(1, 0));
  const nfDate a = Day(2026, 12, 1);
  ASSERT_EQ(cuUpdPGScan(&s, "N", "PG", "S", 3, "u", 0, "ignored", 7, 6, &a, &a), 0);
  ASSERT_EQ(cuUpdPlatRel(&s, "N", "PG", "S", 4, "h", "d", RP_REL_STATUS | RP_REL_MESSAGE, "", "", 9, "m", &a), 0);
  ASSERT_EQ(s.sent.size(), 6u);
  // The selection vector sits after the type and makes the fixed part 54 bytes, two more than in
  // the add verb. With no bit set, the caller's "ignored", 7, 6 and dates all go out as zeros.
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00067200" "0000003a" "0001" "0036" "00000002" "00020001" "0003" "0000"
                              "00030001" "00000000" "0000" "0000" + std::string(28, '0') + "5047" "53" "75")
      << "vector 0: names and type only, the session id {0, 0}";
  // Index 4 is the second update's report verb, after the first call's three verbs and the second
  // begin. The vector 000c is the two selected bits together.
  EXPECT_EQ(ToHex(s.sent[4]), "000008a5" "00067700" "00000041" "0001" "003b" "00000002" "00020001" "0004"
                              "00030001" "00040001" "0000" "000c" "00000000" "00000000" "0009" "00050001" +
                                  std::string(14, '0') + "5047" "53" "68" "64" "6d")
      << "status and message; the identifier, applications and date left zero";
}

TEST_F(ReportTest, AddPlatformRelationshipWithoutTheOptionalTexts) {
  ScriptSess s(&opts_);
  s.setMap({53});
  s.script.push_back(EndTxn(1, 0));
  const nfDate a = Day(2026, 11, 30);
  ASSERT_EQ(cuAddPlatformRelationship(&s, "N", "PG", "S", 4, "h", "d", "", nullptr, 5, "", &a), 0);
  ASSERT_EQ(s.sent.size(), 3u);
  // An empty text and a null one are sent alike, as offset 0 and length 0, and take no room in the
  // data: 57 fixed bytes and 5 of text make 0x3e.
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00067600" "0000003e" "0001" "0039" "00000002" "00020001" "0004"
                              "00030001" "00040001" "0000" "00000000" "00000000" "0005" "00000000"
                              "07ea0b1e000000" "5047" "53" "68" "64");
}

TEST_F(ReportTest, RefusalsComeBeforeAnythingIsSent) {
  ScriptSess s(&opts_);
  s.setMap({53});
  // An all-zero date is not what gets these calls refused: AbortVoteGivesTheServersReason sends
  // the same one and reaches the vote.
  const nfDate a{};
  EXPECT_EQ(cuAddPGScan(&s, "N", "PG", "", 3, "u", "s", 0, 0, &a, &a), 109);
  EXPECT_EQ(cuAddPGScan(&s, "N", "PG", "S", 0, "u", "s", 0, 0, &a, &a), 109);
  // An empty text is refused once its bit is selected. An empty vector is refused for a
  // relationship, although cuUpdPGScan accepts one.
  EXPECT_EQ(cuUpdPGScan(&s, "N", "PG", "S", 3, "u", RP_SCAN_SESSIONID, "", 0, 0, &a, &a), 109);
  EXPECT_EQ(cuUpdPlatRel(&s, "N", "PG", "S", 3, "h", "d", 0, "", "", 0, "", &a), 109);
  EXPECT_EQ(cuUpdPlatRel(&s, "N", "PG", "S", 3, "h", "d", RP_REL_GUID, "", "", 0, "", &a), 109);
  EXPECT_EQ(cuPlatRelQry(&s, "N", "PG", "S", 0, "h", "d"), 109);
  EXPECT_TRUE(s.sent.empty());
  s.setMap({});
  EXPECT_EQ(cuAddPGScan(&s, "N", "PG", "S", 3, "u", "s", 0, 0, &a, &a), 58) << "a server without function 53";
  EXPECT_TRUE(s.sent.empty()) << "no transaction is begun";
  s.setMap({53});
  s.noBuffer = true;
  EXPECT_EQ(cuAddPGScan(&s, "N", "PG", "S", 3, "u", "s", 0, 0, &a, &a), 136);
  // The verb buffer is taken before the caller's values are checked.
  EXPECT_EQ(cuAddPGScan(&s, "N", "PG", "", 3, "u", "s", 0, 0, &a, &a), 136);
  EXPECT_EQ(cuUpdPlatRel(&s, "N", "PG", "S", 3, "h", "d", 0, "", "", 0, "", &a), 136);
  EXPECT_EQ(cuPlatRelQry(&s, "N", "PG", "S", 0, "h", "d"), 136);
  EXPECT_TRUE(s.sent.empty());
}

TEST_F(ReportTest, AbortVoteGivesTheServersReason) {
  ScriptSess s(&opts_);
  s.setMap({53});
  // Vote 2 is an abort, and its reason 13 becomes the return code unchanged.
  s.script.push_back(EndTxn(2, 13));
  const nfDate a{};
  EXPECT_EQ(cuAddPGScan(&s, "N", "PG", "S", 3, "u", "s", 0, 0, &a, &a), 13);
}

// QryRespPlatformRelationship (59 fixed bytes, data from 59) as the server sends it.
Bytes PlatRelResp(const std::string& message) {
  // The texts are appended behind the 59 fixed bytes, while each field's offset and length go to
  // the position given first. A message of 300 characters therefore still makes a well-formed
  // verb, and only the reader's buffer is too small for it.
  Bytes v = Verb(0x67A00, 59);
  SetTwo(v.data() + 12, 1);
  SetTwo(v.data() + 14, 59);
  AddField(&v, 16, 59, Text("PG"));
  AddField(&v, 20, 59, Text("S"));
  SetTwo(v.data() + 24, 4);
  AddField(&v, 26, 59, Text("host"));
  AddField(&v, 30, 59, Text("rack"));
  AddField(&v, 36, 59, Text("guid"));
  AddField(&v, 40, 59, Text("apps"));
  SetTwo(v.data() + 44, 9);
  AddField(&v, 46, 59, Text(message));
  v[50] = 0x07;
  v[51] = 0xEA;
  v[52] = 11;
  SetTwo(v.data() + 57, 1);
  return v;
}

TEST_F(ReportTest, QueryVerbAndItsAnswers) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuPlatRelQry(&s, "N", "PG", "S", 4, "h*", "d"), 0);
  ASSERT_EQ(s.sent.size(), 1u) << "no transaction of its own";
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00067900" "00000028" "0001" "0022" "00000002" "00020001" "0004"
                              "00030002" "00050001" "5047" "53" "682a" "64");
  // The reader takes these five in order, one per call, so the expectations below depend on this
  // sequence.
  s.script.push_back(PlatRelResp("moved"));
  s.script.push_back(PlatRelResp(std::string(300, 'x')));
  s.script.push_back(EndTxn(1, 0));
  s.script.push_back(EndTxn(2, 42));
  s.script.push_back(Verb(0x67900, 34));
  char pg[256], psg[256], name[256], details[256], guid[65], apps[256], msg[256];
  uint16_t type = 0, status = 0;
  nfDate mod{};
  // Filled with a non-zero byte so that the check of the last byte proves the whole buffer was
  // cleared, not just the text terminated.
  memset(pg, 'Z', sizeof pg);
  ASSERT_EQ(cuGetPlatRelQryResp(&s, pg, sizeof pg, psg, sizeof psg, &type, name, sizeof name, details, sizeof details,
                                guid, sizeof guid, apps, sizeof apps, &status, msg, sizeof msg, &mod),
            0);
  EXPECT_STREQ(pg, "PG");
  EXPECT_EQ(pg[255], 0) << "cleared over its size";
  EXPECT_STREQ(psg, "S");
  EXPECT_STREQ(name, "host");
  EXPECT_STREQ(details, "rack");
  EXPECT_STREQ(guid, "guid");
  EXPECT_STREQ(apps, "apps");
  EXPECT_STREQ(msg, "moved");
  EXPECT_EQ(type, 4);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&mod)[2], 11);
  EXPECT_EQ(cuGetPlatRelQryResp(&s, pg, sizeof pg, psg, sizeof psg, &type, name, sizeof name, details, sizeof details,
                                guid, sizeof guid, apps, sizeof apps, &status, msg, sizeof msg, &mod),
            136)
      << "a message longer than its buffer";
  // Vote 1 closes the list and reads as 121, not as 0, so a caller can tell the end from another
  // answer. The outputs other than pg may be null here.
  EXPECT_EQ(cuGetPlatRelQryResp(&s, pg, sizeof pg, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                0, nullptr, nullptr, 0, nullptr),
            121);
  EXPECT_EQ(cuGetPlatRelQryResp(&s, pg, sizeof pg, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                0, nullptr, nullptr, 0, nullptr),
            42);
  EXPECT_EQ(cuGetPlatRelQryResp(&s, pg, sizeof pg, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                0, nullptr, nullptr, 0, nullptr),
            136)
      << "another verb";
  Bytes cut = PlatRelResp("m");
  cut.resize(40);
  // The length in the header is cut along with the bytes, so the two agree and the fixed part of
  // 59 is what the verb falls short of.
  SetFour(cut.data() + 8, 40);
  s.script.push_back(cut);
  EXPECT_EQ(cuGetPlatRelQryResp(&s, pg, sizeof pg, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                0, nullptr, nullptr, 0, nullptr),
            136)
      << "a verb shorter than its fixed part";
}

}  // namespace
}  // namespace vt
