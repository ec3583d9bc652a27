// The in-process server session: whole verbs in, the attribute store, the function maps,
// and the local catalog's receive step over it.
#include <gtest/gtest.h>

#include "common/ut/base/rc.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/server/vssess.h"
#include "common/vs/vserver.h"
#include "vstest_util.h"

namespace {

using vstest::FakeComm;

TEST(VsSession, AFreshSessionAnnouncesExactlyTheCapabilityBits) {
  FakeComm f(true);
  ZccVirtualServerSession s(f.comm, 0);
  // Bits count from the top of byte 0, so 0xF7 is bits 0 to 3 and 5 to 7, 0x68 in byte 1 is bits
  // 9, 10 and 12, the 0x02 in byte 3 is bit 30, and the one in byte 15 is bit 126.
  const unsigned char want[16] = {0xF7, 0x68, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
  EXPECT_EQ(memcmp(s.sessOwnFuncMap(), want, 16), 0);
}

TEST(VsSession, TheNodeNameIsTheProxyTargetOnlyInProxyMode) {
  FakeComm f(true);
  ZccVirtualServerSession s(f.comm, 0);
  s.sessSetString(vsaNodeName, DString("NODE1"));
  EXPECT_EQ(s.sessGetBool(vsaProxyNodeSet), 0);
  s.sessSetBool(vsaProxyNodeSet, 1);
  EXPECT_STREQ(s.sessGetString(vsaProxyNode)->getAsString(), "") << "setting 19 alone leaves 21";
  s.sessSetBool(vsaProxyNodeSet, 0);
  s.sessSetString(vsaProxyNode, DString("TARGET"));
  EXPECT_EQ(s.sessGetBool(vsaProxyNodeSet), 1) << "storing a proxy node marks it set";
  EXPECT_STREQ(s.sessGetString(vsaNodeName)->getAsString(), "NODE1");
  EXPECT_STREQ(s.sessGetString(vsaSignOnNode)->getAsString(), "NODE1");
  // Reading vsaNodeName switches to the proxy's string only once this flag is on; vsaProxyNodeSet
  // alone left it at NODE1. vsaSignOnNode gives the stored name in both cases.
  s.sessSetBool(vsaProxyMode, 1);
  EXPECT_STREQ(s.sessGetString(vsaNodeName)->getAsString(), "TARGET");
  EXPECT_STREQ(s.sessGetString(vsaSignOnNode)->getAsString(), "NODE1");
}

TEST(VsSession, ABinaryAttributeOverItsCapacityKeepsTheOldValue) {
  FakeComm f(true);
  ZccVirtualServerSession s(f.comm, 0);
  unsigned char big[120];
  memset(big, 'x', sizeof big);
  s.sessSetBin(vsaOwnerMsg, reinterpret_cast<const unsigned char*>("abc"), 3);
  // One byte past the capacity of 80. The value is refused whole, not cut to fit, and only the
  // read that follows shows it.
  s.sessSetBin(vsaOwnerMsg, big, 81);
  unsigned char out[120] = {};
  uint16_t len = 0;
  s.sessGetBin(vsaOwnerMsg, out, &len);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(memcmp(out, "abc", 3), 0);
  s.sessSetBin(vsaOwnerMsg, big, 80);
  s.sessGetBin(vsaOwnerMsg, out, &len);
  EXPECT_EQ(len, 80);
  // Nothing was stored here before, so the value kept is the empty one and the length reads 0.
  s.sessSetBin(vsaPlatformMsg, big, 117);
  s.sessGetBin(vsaPlatformMsg, out, &len);
  EXPECT_EQ(len, 0);
  s.sessSetBin(vsaPlatformMsg, big, 116);
  s.sessGetBin(vsaPlatformMsg, out, &len);
  EXPECT_EQ(len, 116);
}

TEST(VsSession, FunctionMapBitsAreTestedMostSignificantFirst) {
  FakeComm f(true);
  ZccVirtualServerSession s(f.comm, 0);
  unsigned char map[16] = {};
  map[15] = 0x02;  // bit 126
  map[0] = 0x80;   // bit 0
  s.sessSetFuncMap(vsaServerFuncMap, map);
  // Bit 126 is in byte 126 / 8 = 15, at place 6 from the top, so its mask is 0x80 >> 6 = 0x02.
  EXPECT_EQ(s.sessTestFuncMap(vsaServerFuncMap, 126), 1);
  EXPECT_EQ(s.sessTestFuncMap(vsaServerFuncMap, 127), 0);
  EXPECT_EQ(s.sessTestFuncMap(vsaServerFuncMap, 0), 1);
  // The 16 bytes end at bit 127, so 200 lies past the map and has to answer 0, not read beyond it.
  EXPECT_EQ(s.sessTestFuncMap(vsaServerFuncMap, 200), 0);
  EXPECT_EQ(s.sessTestFuncMap(vsaSessType, 0), 0);
  EXPECT_EQ(s.sessTestFuncMap(vsaClientFuncMap, 0), 0);
}

TEST(VsSession, TheCachedPolicyObjectIsNotDeletedWithASession) {
  ZccAnchorVS* saved = GvsAnchorP;
  ZccAnchorVS anchor;
  GvsAnchorP = &anchor;
  static char notAPolicy[64];  // deleting this would be caught at once
  auto* cached = reinterpret_cast<policyObject_t*>(notAPolicy);
  anchor.store(VS_ANCHOR_POLICY, cached);
  {
    // The session has to end while GvsAnchorP still names the local anchor, since its destructor
    // is what is being tested; hence the inner scope.
    FakeComm f(true);
    ZccVirtualServerSession s(f.comm, 0);
    s.sessSetPolicy(cached);
  }
  // The anchor is a local, so the global must stop pointing at it before the test returns.
  GvsAnchorP = saved;
}

// Whole verbs outside pool mode: the header, then the rest within the limit.
struct RecvCase {
  const char* name;
  unsigned code;
  unsigned length;
  int large;
  int want;
};
// The limit is 32768 bytes without large buffers and 1048576 with them, and rows sit on each limit
// and one past it. Code 0x1B00 may exceed the limit but not the buffer, as 1048585 shows. The
// lengths include the header.
const RecvCase kRecvCases[] = {
    {"AShortVerbIsReadWhole", 0x18, 40, 0, 0},
    {"AnExtendedVerbAtTheLimitIsReadWhole", 0x1100, 32768, 0, 0},
    {"AnExtendedVerbOneOverTheLimitIsRefused", 0x1100, 32769, 0, RC_PROTOCOL},
    {"PartialObjDataEnhIsExemptFromTheLimit", 0x1B00, 32769, 0, 0},
    {"LargeVerbsAllowAMebibyte", 0x1100, 1048576, 1, 0},
    {"LargeVerbsRefuseOneMore", 0x1100, 1048577, 1, RC_PROTOCOL},
    {"PartialObjDataEnhIsStillHeldToTheBuffer", 0x1B00, 1048585, 1, RC_PROTOCOL},
    {"ALengthShorterThanItsHeaderIsRefused", 0x1100, 8, 0, RC_PROTOCOL},
};

class VsRecvVerb : public ::testing::TestWithParam<RecvCase> {};

TEST_P(VsRecvVerb, ReadsOrRefuses) {
  const RecvCase& c = GetParam();
  FakeComm f(false);
  // A session without a pool of its own reads into buffers of a lent pool.
  FakeComm lender(true, 1);
  ZccVirtualServerSession owner(lender.comm, 0);
  // The operations find their fake through this one static, and building lender has just pointed
  // it there. Without this line the reads would look for their bytes in the wrong object.
  FakeComm::current = &f;
  f.comm->largeBuffers = c.large;
  ZccVirtualServerSession s(f.comm, 0);
  s.sessBorrowPool(&owner);
  ASSERT_EQ(s.sessInit(), 0);
  s.sessSetOpenState();
  // At least 12 bytes, so that the extended header can be written even when the row claims a
  // length of 8.
  std::vector<unsigned char> bytes(c.length > 12 ? c.length : 12, 0x5A);
  SetVerbHdrExt(bytes.data(), c.code, c.length);
  if (c.code < 0x100) SetVerbHdr(bytes.data(), c.code, c.length);
  f.readBytes = bytes;
  unsigned char* v = nullptr;
  EXPECT_EQ(s.sessRecvVerb(&v), c.want) << c.name;
  if (c.want == 0) {
    EXPECT_EQ(f.readPos, c.length) << "nothing read past the verb";
  } else {
    EXPECT_LE(f.readPos, 12u) << "nothing read past the header";
  }
  if (v) s.returnSessionBuffer(v);
  // The locals are destroyed in the order s, owner, lender, f. Each FakeComm destructor clears
  // current, so both sessions are gone before it becomes null.
  FakeComm::current = &lender;
}

INSTANTIATE_TEST_SUITE_P(Limits, VsRecvVerb, ::testing::ValuesIn(kRecvCases),
                         [](const ::testing::TestParamInfo<RecvCase>& i) { return std::string(i.param.name); });

// An index an accessor does not know stops the process, naming "vssess".
TEST(VsSessionDeathTest, AnAttributeIndexTheAccessorDoesNotKnowIsAnAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vstest::FakeComm f(false);
  ZccVirtualServerSession s(f.comm, 0);
  EXPECT_DEATH(s.sessGetUint8(9999), "vssess");
  EXPECT_DEATH(s.sessSetString(9999, DString("x")), "vssess");
  EXPECT_DEATH(s.sessGetPointer(9999), "vssess");
}

TEST(VsSession, APoolVerbWithABadMagicOrALengthPastItsBufferIsRefused) {
  FakeComm f(true);
  ZccVirtualServerSession s(f.comm, 0);
  ASSERT_EQ(s.sessInit(), 0);
  s.sessSetOpenState();
  std::vector<unsigned char> bad = vstest::verb(0x1D, {});
  // Byte 3 of the short header is the magic; the code and length stay valid, so only the magic can
  // cause the refusal.
  bad[3] = 0xA4;
  f.queueVerb(bad);
  unsigned char* v = nullptr;
  EXPECT_EQ(s.sessRecvVerb(&v), RC_PROTOCOL);
  // Only these 12 bytes are copied into the pool buffer. The length in the header is a claim, and
  // the session has to reject it without the body being there.
  std::vector<unsigned char> huge(12);
  SetVerbHdrExt(huge.data(), 0x1100, VB_BUFFER_SIZE + 1);
  f.queueVerb(huge);
  EXPECT_EQ(s.sessRecvVerb(&v), RC_PROTOCOL);
  // A refused verb does not break the session: the next good one is received as usual.
  f.queueVerb(vstest::verb(0x1D, {}));
  EXPECT_EQ(s.sessRecvVerb(&v), 0);
  EXPECT_EQ(GetVerbCode(v), 0x1Du);
}

// The local catalog's receive step: a verb received is held as the session's current one;
// a failed receive gives back only a buffer it received.
// A session whose receive fails with the code, handing out the buffer (or nothing).
class FailingReceive : public ZccVirtualServerSession {
 public:
  FailingReceive(Comm_p* comm, int rc, bool handsOut) : ZccVirtualServerSession(comm, 0), rc_(rc), handsOut_(handsOut) {}
  int sessRecvVerb(unsigned char** verb) override {
    // When nothing is handed out, *verb keeps whatever the caller had in it, so the pointer alone
    // does not tell whether a buffer was received.
    if (handsOut_) *verb = getSessionBuffer();
    return rc_;
  }

 private:
  int rc_;
  bool handsOut_;
};

TEST(VsCatalogReceive, AReceivedVerbIsHeld) {
  FakeComm f(true);
  ZccVirtualServerSession s(f.comm, 0);
  ASSERT_EQ(s.sessInit(), 0);
  s.sessSetOpenState();
  f.queueVerb(vstest::verb(0x18, {}));
  unsigned char* v = nullptr;
  ASSERT_EQ(vsfmReceive(&s, &v), 0);
  EXPECT_EQ(GetVerbCode(v), 0x18u);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vsfmHeld(&s), v);
  const int before = f.freeCount();
  vsfmGiveBack(&s);
  EXPECT_EQ(f.freeCount(), before + 1);
  EXPECT_EQ(vsfmHeld(&s), nullptr);
}

TEST(VsCatalogReceive, AFailedReceiveGivesBackOnlyWhatItReceived) {
  const struct {
    const char* name;
    bool handsOut;
  } rows[] = {{"no buffer", false}, {"a buffer", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FakeComm f(true);
    FailingReceive s(f.comm, RC_PROTOCOL, r.handsOut);
    const int before = f.freeCount();
    // The caller's pointer still names a buffer given back earlier: never again.
    unsigned char* stale = s.getSessionBuffer();
    ASSERT_NE(stale, nullptr);
    s.returnSessionBuffer(stale);
    ASSERT_EQ(f.freeCount(), before);
    unsigned char* v = stale;
    // With "no buffer", v still holds stale, which is already in the free queue; giving it back
    // again would make the count before + 1. With "a buffer", the receive takes one out (before -
    // 1) and vsfmReceive has to return it, which leads back to before.
    EXPECT_EQ(vsfmReceive(&s, &v), RC_PROTOCOL);
    EXPECT_EQ(f.freeCount(), before) << "the pool holds each buffer once";
    EXPECT_EQ(vsfmHeld(&s), nullptr);
  }
}

}  // namespace
