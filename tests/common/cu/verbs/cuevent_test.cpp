// Event logging: the EventLog verb byte for byte, the cases that keep an event local,
// the cache, the shortened event, and an event stored by the stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/cuevent.h"
#include "common/cu/frame/cuverb.h"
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
