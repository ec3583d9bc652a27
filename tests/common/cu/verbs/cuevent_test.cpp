// Event logging: the EventLog verb byte for byte, the cases that keep an event local,
// the cache, the shortened event, and an event stored by the stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cu/cuevent.h"
#include "common/cu/frame/cuverb.h"
#include "common/nls/logfront.h"
#include "common/ut/base/byteorder.h"
#include "verbs_util.h"

namespace vt {
namespace {

class EventTest : public VerbTest {};

// The text of the formatted event (behind its inserts) as the verb describes it.
std::string textOf(const Bytes& v) {
  unsigned off = GetTwo(v.data() + 14), len = GetTwo(v.data() + 16);
  return std::string(v.begin() + 30 + off, v.begin() + 30 + off + len);
}

TEST_F(EventTest, EventLogVerbLayout) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14999});
  ASSERT_EQ(cuLogEvent(0x08, &s, 14999, "disk full"), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  const Bytes& v = s.sent[0];
  ASSERT_GE(v.size(), 30u);
  EXPECT_EQ(v[2], 0xE0);
  EXPECT_EQ(v[3], 0xA5);
  EXPECT_EQ(GetTwo(v.data()), v.size());
  EXPECT_EQ(GetTwo(v.data() + 4), 14999);
  EXPECT_EQ(GetTwo(v.data() + 7), 1);  // one insert
  EXPECT_EQ(v[9], 21);
  unsigned insOff = GetTwo(v.data() + 10), insLen = GetTwo(v.data() + 12);
  unsigned txtOff = GetTwo(v.data() + 14), txtLen = GetTwo(v.data() + 16);
  EXPECT_EQ(insOff, 0u);
  EXPECT_EQ(txtOff, insLen);
  EXPECT_EQ(30 + insLen + txtLen, v.size());
  EXPECT_GT(insLen, std::strlen("disk full"));  // the insert travels as an item
  EXPECT_EQ(GetFour(v.data() + 18), 0u);        // source trail {0, 0}
  for (int i = 22; i < 30; i++) EXPECT_EQ(v[i], 0) << i;
  EXPECT_NE(textOf(v).find("shortened: disk full"), std::string::npos) << textOf(v);
  std::string items(v.begin() + 30, v.begin() + 30 + insLen);
  EXPECT_NE(items.find("disk full"), std::string::npos);
}

struct LocalRow {
  const char* name;
  bool session;
  bool bit6;
  bool asked;
};

class EventLocal : public EventTest, public ::testing::WithParamInterface<LocalRow> {};

TEST_P(EventLocal, NothingGoesToTheServer) {
  const LocalRow& r = GetParam();
  ScriptSess s(&opts_);
  if (r.bit6) s.setMap({6});
  if (r.asked) s.setEvents({14999});
  EXPECT_EQ(cuLogEvent(0x08, r.session ? &s : nullptr, 14999, "x"), 0);
  EXPECT_TRUE(s.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, EventLocal,
                         ::testing::Values(LocalRow{"NullSession", false, true, true},
                                           LocalRow{"ServerWithoutBit6", true, false, true},
                                           LocalRow{"EventNotAskedFor", true, true, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(EventTest, OutsideTheVectorsRangeIsNeverSent) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14000});
  EXPECT_EQ(cuLogEvent(0x08, &s, 20145), 0);
  EXPECT_TRUE(s.sent.empty());
}

TEST_F(EventTest, NoMessageGives616) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14998});
  EXPECT_EQ(cuLogEvent(0x08, &s, 14998, "x"), 616);  // no catalogue text
  EXPECT_TRUE(s.sent.empty());
}

TEST_F(EventTest, NoBufferGivesMinus72) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14999});
  s.noBuffer = true;
  EXPECT_EQ(cuLogEvent(0x08, &s, 14999, "x"), -72);
}

TEST_F(EventTest, SendFailureIsReturned) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14999});
  s.sendRc = -50;
  EXPECT_EQ(cuLogEvent(0x08, &s, 14999, "x"), -50);
}

TEST_F(EventTest, CachedEventGoesOutAtTheFlush) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14999});
  ASSERT_EQ(cuLogEvent(0x18, &s, 14999, "later"), 0);
  EXPECT_TRUE(s.sent.empty());
  ASSERT_EQ(s.sessFlushEvent(), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0][2], 0xE0);
  EXPECT_NE(textOf(s.sent[0]).find("later"), std::string::npos);
}

TEST_F(EventTest, TooLongEventIsShortenedTo14999) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14999});
  std::string longText(3600, 'a');
  longText.replace(0, 5, "START");
  longText.replace(longText.size() - 3, 3, "END");
  EXPECT_EQ(cuLogEvent(0x08, &s, 14999, longText.c_str()), 623);
  ASSERT_EQ(s.sent.size(), 1u);
  const Bytes& v = s.sent[0];
  EXPECT_EQ(GetTwo(v.data() + 4), 14999);
  EXPECT_LE(v.size(), 3542u);
  std::string t = textOf(v);
  EXPECT_NE(t.find("START"), std::string::npos);
  EXPECT_NE(t.find("..."), std::string::npos);
  EXPECT_NE(t.find("END"), std::string::npos);
  EXPECT_LT(t.size(), 700u);
}

TEST_F(EventTest, LongestEventThatFitsIsSentWhole) {
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({14999});
  // Grow the insert until the formatted event just fits: 3,512 bytes behind the fixed part.
  std::string text;
  size_t fit = 0;
  for (size_t n = 1500; n < 1800; n++) {
    text.assign(n, 'b');
    s.sent.clear();
    int rc = cuLogEvent(0x08, &s, 14999, text.c_str());
    if (rc == 623) break;
    ASSERT_EQ(rc, 0);
    fit = s.sent.at(0).size();
  }
  EXPECT_EQ(fit, 3542u);
}

// Text inserts: every argument the text reads comes from the inserts given.
struct TextRow {
  const char* name;
  int number;
  std::vector<const char*> inserts;
  const char* expected;  // in the event's text
};

class EventTexts : public EventTest, public ::testing::WithParamInterface<TextRow> {};

TEST_P(EventTexts, EveryArgumentComesFromTheInserts) {
  const TextRow& r = GetParam();
  ScriptSess s(&opts_);
  s.setMap({6});
  s.setEvents({static_cast<unsigned short>(r.number)});
  ASSERT_EQ(cuLogEventTexts(0x08, &s, r.number, r.inserts.data(), r.inserts.size()), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_NE(textOf(s.sent[0]).find(r.expected), std::string::npos) << textOf(s.sent[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EventTexts,
    ::testing::Values(
        TextRow{"NumbersReadAsDecimalText", 14901, {"12", "list.txt", "4096"},
                "Line 12 of the file list list.txt is longer than 4096 bytes"},
        TextRow{"MissingInsertsAreEmpty", 14901, {"3"}, "Line 3 of the file list  is longer than 0 bytes"},
        TextRow{"NotANumberGivesZero", 14901, {"12x", "f", "-7"}, "Line 0 of the file list f is longer than -7 bytes"},
        TextRow{"TextsTakeTheirInserts", 14150, {"vm1", "4404"}, "virtual machine vm1 failed. Return code: 4404"}),
    [](const auto& i) { return std::string(i.param.name); });

// Only the texts given are read, whatever the text's conversions; an event below the
// server's range is formatted and kept local.
TEST_F(EventTest, TextInsertsFillAnEventWithNumbersAndTooFewInserts) {
  const char* ins[] = {"BackVapp", "No memory", "102"};
  EXPECT_EQ(cuLogEventTexts(0x08, nullptr, 5250, ins, 3), 0);
  EXPECT_EQ(cuLogEventTexts(0x08, nullptr, 5250, nullptr, 0), 0);
  uint8_t kinds[9] = {};
  ASSERT_EQ(nlMsgArgKinds(5250, kinds, 9), 5);
  const uint8_t expected[] = {NL_ARG_TEXT, NL_ARG_TEXT, NL_ARG_INT, NL_ARG_TEXT, NL_ARG_INT};
  EXPECT_EQ(0, std::memcmp(kinds, expected, sizeof expected));
  EXPECT_EQ(nlMsgArgKinds(14998, kinds, 9), -1);
}

TEST_F(EventTest, TextInsertsSendTheSameBytesForTextsOfOnlyStrings) {
  ScriptSess a(&opts_), b(&opts_);
  for (ScriptSess* s : {&a, &b}) {
    s->setMap({6});
    s->setEvents({14150});
  }
  const char* ins[] = {"vm1", "17"};
  ASSERT_EQ(cuLogEvent(0x08, &a, 14150, "vm1", "17", ""), 0);
  ASSERT_EQ(cuLogEventTexts(0x08, &b, 14150, ins, 2), 0);
  ASSERT_EQ(a.sent.size(), 1u);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(a.sent[0], b.sent[0]);
}

TEST_F(EventTest, StandinStoresTheEventItAskedFor) {
  TempDir d;
  Standin sv(d.path(), "events 14999\n");
  ASSERT_GT(sv.port(), 0);
  {
    auto s = SignedOn(&opts_, sv);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->sessTestEventVector(14999));
    ASSERT_EQ(cuLogEvent(0x08, s.get(), 14999, "stored text"), 0);
    ASSERT_EQ(Ping(s.get()), 0);
    s->sessClose();
  }
  sv.stop();
  auto rows = sv.rows("SELECT node, num, text FROM events");
  ASSERT_EQ(rows.size(), 1u) << sv.log();
  EXPECT_EQ(rows[0].substr(0, 12), "NODE1|14999|");
  EXPECT_NE(rows[0].find("stored text"), std::string::npos);
}

}  // namespace
}  // namespace vt
