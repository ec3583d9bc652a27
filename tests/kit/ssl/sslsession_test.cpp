// The session record: its id layout, hash, equality and expiry through the clock seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kit/ssl/sslsession.h"

namespace {

// Exercises the session record: how its id is laid out and hashed, what makes two records equal,
// when one expires, and how setters normalise values. Time comes from `s_now` through `fakeNow`,
// which `ClockGuard` installs for one scope, so a test can fix the time bytes in an id or step
// past an expiry. Expected ids are rebuilt by hand and compared byte for byte.
int64_t s_now = 0;
int64_t fakeNow() { return s_now; }

// Sets the time before installing the clock, so no call sees a stale value. The destructor passes
// nullptr rather than an earlier clock, so guards don't nest.
struct ClockGuard {
  ClockGuard(int64_t t) {
    s_now = t;
    ssl_setSessionClock(fakeNow);
  }
  ~ClockGuard() { ssl_setSessionClock(nullptr); }
};

std::vector<unsigned char> idBytes(const NTXBuffer& b) {
  return std::vector<unsigned char>(b.getValue(), b.getValue() + b.getLength());
}

const unsigned char kPeer[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// Lowest byte first: 0x5A6B7C8D becomes 8D 7C 6B 5A.
std::vector<unsigned char> le32(uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

TEST(SessionRecord, IdLayoutByVersion) {
  ClockGuard clock(0x5A6B7C8D);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  // Lengths by major version: 3 gives 4+16+4+4+4 = 32, 2 gives 4+4+4+4 = 16, and 0 leaves out the
  // peer for 4+4+4 = 12.
  for (int major : {3, 2, 0}) {
    NtxSSLSession s(true, NTXBuffer(kPeer, 16));
    s.data()->versionMajor = major;
    s.generateSessionID();
    const uint32_t serial = static_cast<uint32_t>(s.data()->serialNumber);
    std::vector<unsigned char> want = le32(pid);
    if (major == 3) want.insert(want.end(), kPeer, kPeer + 16);
    if (major == 2) want.insert(want.end(), kPeer, kPeer + 4);
    if (major == 3) want.insert(want.end(), {'X', 'X', 'X', 'X'});
    for (unsigned char b : le32(0x5A6B7C8D)) want.push_back(b);
    // The serial goes highest byte first, unlike the pid and time before it.
    for (int sh : {24, 16, 8, 0}) want.push_back(static_cast<unsigned char>(serial >> sh));
    EXPECT_EQ(idBytes(s.data()->sessionId), want) << major;
    EXPECT_EQ(s.data()->sessionId.getLength(), major == 3 ? 32u : major == 2 ? 16u : 12u);
    EXPECT_EQ(static_cast<uint32_t>(s.getHash()), ssl_elfHash(want.data(), want.size()));
  }
}

TEST(SessionRecord, SerialNumbersCountUp) {
  // Declarators are initialised left to right, so `a` takes its number just before `b`; a record
  // built between them would break the +1.
  NtxSSLSession a(true, NTXBuffer()), b(true, NTXBuffer());
  EXPECT_EQ(b.data()->serialNumber, a.data()->serialNumber + 1);
  // A short peer id is taken as it is.
  ClockGuard clock(1);
  NtxSSLSession c(true, NTXBuffer(kPeer, 3));
  c.data()->versionMajor = 3;
  c.generateSessionID();
  EXPECT_EQ(c.data()->sessionId.getLength(), 4u + 3 + 4 + 4 + 4);
}

TEST(SessionRecord, ElfHash) {
  // Each step shifts left by four and adds the byte: "AB" is 0x410 + 0x42 = 0x452. "ABCDEFGH" is
  // long enough to reach the top four bits, which are folded back in and cleared: after G,
  // 0x456789A7 becomes 0x056789E7.
  const struct {
    const char* in;
    uint32_t hash;
  } cases[] = {{"", 0}, {"A", 0x41}, {"AB", 0x452}, {"ABCDEFGH", 0x6789EE8}, {"printf", 0x077905A6},
               {"exit", 0x0006CF04}};
  for (const auto& c : cases)
    EXPECT_EQ(ssl_elfHash(reinterpret_cast<const unsigned char*>(c.in), std::strlen(c.in)), c.hash) << c.in;
}

TEST(SessionRecord, ClientsCompareByPeerServersById) {
  NTXBuffer peer(kPeer, 16);
  NtxSSLSession c1(false, peer), c2(false, peer);
  c1.data()->sessionId.assign(3, "abc");
  c2.data()->sessionId.assign(3, "xyz");
  EXPECT_TRUE(c1 == c2);
  EXPECT_EQ(c1.getHash(), static_cast<int32_t>(ssl_elfHash(kPeer, 16)));
  // The peer ids differ in length here, so equality can only come from the session ids.
  NtxSSLSession s1(true, peer), s2(true, NTXBuffer(kPeer, 8));
  s1.data()->sessionId.assign(3, "abc");
  s2.data()->sessionId.assign(3, "abc");
  EXPECT_TRUE(s1 == s2);
  s2.data()->sessionId.assign(3, "abd");
  EXPECT_FALSE(s1 == s2);
  EXPECT_TRUE(s1.isKindOf("NtxSSLSession"));
  EXPECT_STREQ(s1.getInstanceName().c_str(), "NtxSSLSession");
}

TEST(SessionRecord, ExpiryIsFinal) {
  ClockGuard clock(1000);
  NtxSSLSession s(true, NTXBuffer());
  s.data()->expiryTime = 1001;
  EXPECT_TRUE(s.isValid());
  // Expiry is exclusive: 1001 is valid at time 1000 but not at 1001.
  s_now = 1001;
  EXPECT_FALSE(s.isValid());
  // The failed check has already marked the record, so a later expiry doesn't revive it. Without
  // that earlier `isValid` call this step would prove nothing.
  s.data()->expiryTime = 5000;
  EXPECT_FALSE(s.isValid());
}

TEST(SessionRecord, FullConstructorCopyAndSetters) {
  // Lengths are explicit because the cipher spec starts with zero bytes, which would end a C
  // string.
  NtxSSLSession s(true, NTXBuffer(kPeer, 16), NTXBuffer("master", 6), NTXBuffer("arg", 3), NTXBuffer("id", 2),
                  NTXBuffer("cert", 4), NTXBuffer("\0\0\x35", 3), 77);
  EXPECT_TRUE(s.data()->masterSecret.isSensitiveData());
  EXPECT_TRUE(s.data()->keyArgument.isSensitiveData());
  EXPECT_EQ(s.data()->expiryTime, 77);
  // The hash already covers the id given to the constructor; `generateSessionID` isn't called.
  EXPECT_EQ(s.getHash(), static_cast<int32_t>(ssl_elfHash(reinterpret_cast<const unsigned char*>("id"), 2)));
  NtxSSLSession t(false, NTXBuffer());
  t = s;
  EXPECT_EQ(t.data()->serialNumber, s.data()->serialNumber);
  EXPECT_EQ(t.getHash(), s.getHash());
  EXPECT_EQ(idBytes(t.data()->cipherSpec), (std::vector<unsigned char>{0, 0, 0x35}));
  // 20 and 30 map to majors 2 and 3; 31 isn't rounded to its family but gives 0.
  for (auto f : {std::pair<int, int>{20, 2}, {30, 3}, {31, 0}, {0, 0}}) {
    setSessionProtocolFamily(t, f.first);
    EXPECT_EQ(t.data()->versionMajor, f.second) << f.first;
  }
  // In-between sizes drop to the next lower accepted one, 1000 to 512 and 8192 to 4096, while 0
  // gives the full 16384.
  for (auto m : {std::pair<int, int>{512, 512}, {1000, 512}, {4096, 4096}, {8192, 4096}, {16384, 16384},
                 {0, 16384}}) {
    setNegotiatedMaxFragmentLength(t, m.first);
    EXPECT_EQ(t.data()->maxFragmentLength, m.second) << m.first;
  }
}

}  // namespace
