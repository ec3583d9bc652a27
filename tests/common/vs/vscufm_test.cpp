// The catalog personality's EndTxnEnhanced decoder against hand-built verbs.
#include <gtest/gtest.h>

#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/ut/base/rc.h"
#include "common/vs/server/vsfmmgr.h"
#include "tests/common/test_trace_file.h"
#include "vstest_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

class VsCatalogCodec : public ::testing::Test {
 protected:
  VsCatalogCodec() : f_(true, 6), s_(f_.comm, 0) {
    s_.sessInit();
    s_.sessSetOpenState();
  }
  void hold(const Bytes& v) {
    f_.queueVerb(v);
    unsigned char* got = nullptr;
    ASSERT_EQ(s_.sessRecvVerb(&got), 0);
    s_.sessHoldVerb(got);
  }
  vstest::FakeComm f_;
  ZccVirtualServerSession s_;
  ZccFMVirtualServerCU cu_;
};

// vote, reason, deferred vote, deferred reason, txnTune, version, leader high, leader low, 6 zero bytes.
const Bytes kEndTxnEnhancedBody = {2,    0x01, 0x2C, 1,    0x00, 0x0E, 0x00, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00,
                                   0x05, 0x00, 0x00, 0x01, 0x02, 0,    0,    0,    0,    0,    0};

TEST_F(VsCatalogCodec, EndTxnEnhancedGivesEveryFieldAndItsBufferBack) {
  const int all = f_.freeCount();
  hold(vstest::verb(VB_EndTxnEnhanced, kEndTxnEnhancedBody));
  uint8_t vote = 0, deferredVote = 0;
  uint16_t reason = 0, deferredReason = 0, tune = 0;
  uint64_t leader = 0;
  ASSERT_EQ(cu_.vscuGetEndTxnEnhanced(&s_, &vote, &reason, &deferredVote, &deferredReason, &tune, &leader), 0);
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, 300);
  EXPECT_EQ(deferredVote, 1);
  EXPECT_EQ(deferredReason, 14);
  EXPECT_EQ(tune, 7);
  EXPECT_EQ(leader, 0x0000000500000102ull);
  EXPECT_EQ(f_.freeCount(), all);
}

TEST_F(VsCatalogCodec, EndTxnEnhancedRefusesAnotherVerbAndOneCutBeforeTheLeader) {
  struct Row {
    const char* name;
    unsigned code;
    size_t bodyLen;
  } rows[] = {{"another verb", VB_EndTxn, kEndTxnEnhancedBody.size()},
              {"cut inside the leader", VB_EndTxnEnhanced, 17},
              {"only the vote", VB_EndTxnEnhanced, 1}};
  for (const Row& r : rows) {
    const int all = f_.freeCount();
    hold(vstest::verb(r.code, Bytes(kEndTxnEnhancedBody.begin(), kEndTxnEnhancedBody.begin() + r.bodyLen)));
    uint8_t vote = 9;
    EXPECT_EQ(cu_.vscuGetEndTxnEnhanced(&s_, &vote, nullptr, nullptr, nullptr, nullptr, nullptr), RC_PROTOCOL) << r.name;
    EXPECT_EQ(vote, 9) << r.name << ": nothing set";
    EXPECT_EQ(f_.freeCount(), all) << r.name;
  }
}

// SignOnAuth is read past one checksum verb and traced as received; another verb in its
// place, or a second checksum verb, is out of sequence.
TEST_F(VsCatalogCodec, SignOnAuthIsReadPastOneCrcVerbAndTracedAsReceived) {
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  const Bytes crc = vstest::verb(VB_CRC, Bytes(8, 0));
  const Bytes auth = vstest::verb(VB_SignOnAuth, {0x00, 0x00, 0x00, 0x03, 'A', 'B', 'C'});
  struct Row {
    const char* name;
    std::vector<Bytes> verbs;
    int rc;
  } rows[] = {{"after a checksum verb", {crc, auth}, 0},
              {"alone", {auth}, 0},
              {"after two checksum verbs", {crc, crc, auth}, RC_PROTOCOL},
              {"a ping in its place", {vstest::verb(VB_Ping, {})}, RC_PROTOCOL}};
  for (const Row& r : rows) {
    const int all = f_.freeCount();
    for (const Bytes& v : r.verbs) f_.queueVerb(v);
    DFccBuffer msg(VS_AUTHMSG_MAX);
    ASSERT_EQ(cu_.vscuGetSignOnAuth(&s_, &msg), r.rc) << r.name;
    if (r.rc == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(msg.base), msg.dataLen), "ABC") << r.name;
    }
    // A verb the decoder did not come to is read here.
    if (r.verbs.size() == 3) {
      unsigned char* left = nullptr;
      ASSERT_EQ(s_.sessRecvVerb(&left), 0);
      s_.returnSessionBuffer(left);
    }
    EXPECT_EQ(f_.freeCount(), all) << r.name;
  }
  const std::string t = trace.text();
  size_t received = 0;
  for (size_t at = t.find("vscuGetSignOnAuth: Received a SignOnAuth verb\n"); at != std::string::npos;
       at = t.find("vscuGetSignOnAuth: Received a SignOnAuth verb\n", at + 1))
    ++received;
  EXPECT_EQ(received, 2u) << t;
  EXPECT_NE(t.find("vscuGetSignOnAuth: Out of sequence verb received. Verb # "), std::string::npos) << t;
}

// The point-in-time date of both backup-query forms is read from its own offset.
TEST_F(VsCatalogCodec, BackupQueriesCarryTheirPointInTimeDate) {
  const Bytes date = {0x07, 0xE5, 0x0C, 0x1F, 0x17, 0x3B, 0x3A};
  struct Row {
    const char* name;
    unsigned code;
    size_t bodyLen, dateAt;  // the date's place in the body
  } rows[] = {{"BackQry", VB_BackQry, VS_BACKQRY_FIXED - 4, 36 - 4},
              {"BackQryEnhanced3", VB_BackQryEnhanced3, VS_BACKQRYENH3_FIXED - 12, 42 - 12}};
  for (const Row& r : rows) {
    Bytes body(r.bodyLen, 0);
    std::copy(date.begin(), date.end(), body.begin() + static_cast<long>(r.dateAt));
    hold(vstest::verb(r.code, body));
    vsBackQry_t q;
    const int rc = r.code == VB_BackQry ? cu_.vscuGetBackQry(&s_, &q) : cu_.vscuGetBackQryEnhanced3(&s_, &q);
    ASSERT_EQ(rc, 0) << r.name;
    EXPECT_EQ(Bytes(reinterpret_cast<const unsigned char*>(&q.pitRestDate),
                    reinterpret_cast<const unsigned char*>(&q.pitRestDate) + 7),
              date)
        << r.name;
  }
}

// One item of the policy stream: length (its 4-byte head included), type, then the value;
// a text without its terminating zero.
TEST(VsCatalogPolicyItems, AnItemIsItsLengthTypeAndValue) {
  std::string out;
  ZccFMVirtualServerSessionManager::InsertItem(out, 4110, "BACKUPPOOL");
  const unsigned char two[2] = {0x00, 0x07};
  ZccFMVirtualServerSessionManager::InsertItem(out, 4040, two, sizeof two);
  ZccFMVirtualServerSessionManager::InsertItem(out, 4126, "");
  const Bytes want = vstest::hex("00 0E 10 0E 42 41 43 4B 55 50 50 4F 4F 4C  00 06 0F C8 00 07  00 04 10 1E");
  EXPECT_EQ(Bytes(out.begin(), out.end()), want);
}

}  // namespace
