// The session record's DER form: a hand-built vector, the round trip and refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/ssl/sslsessionder.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes derOf(const NTXBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

// A TLS 1.2 client record with small fields, and its DER bytes built by hand.
NtxSSLSession sample() {
  NtxSSLSession s(false, NTXBuffer("P", 1), NTXBuffer("MS", 2), NTXBuffer(), NTXBuffer("ID", 2),
                  NTXBuffer("C", 1), NTXBuffer("\x00\xC0\x2F", 3), 0x12345678);
  s.data()->versionMajor = 3;
  s.data()->versionMinor = 3;
  s.data()->maxFragmentLength = 512;
  s.data()->serverName.assign(1, "h");
  s.data()->serverNameCritical = true;
  s.data()->extendedRandomLength = 128;
  s.data()->statusRequested = true;
  s.data()->compressionMethod = 1;
  return s;
}

const Bytes kSample = {
  0x30, 0x40,
  0x02, 0x01, 0x01,              // version
  0x01, 0x01, 0x00,              // isServer
  0x02, 0x01, 0x03,              // versionMajor
  0x02, 0x01, 0x03,              // versionMinor
  0x04, 0x02, 'I', 'D',          // sessionId
  0x04, 0x02, 'M', 'S',          // masterSecret
  0x04, 0x00,                    // keyArgument
  0x04, 0x01, 'P',               // peerId
  0x04, 0x01, 'C',               // peerCertificate
  0x04, 0x03, 0x00, 0xC0, 0x2F,  // cipherSpec
  0x02, 0x04, 0x12, 0x34, 0x56, 0x78,  // expiryTime
  0x02, 0x02, 0x02, 0x00,        // maxFragmentLength 512
  0x04, 0x01, 'h',               // serverName
  0x01, 0x01, 0xFF,              // serverNameCritical
  0x02, 0x02, 0x00, 0x80,        // extendedRandomLength 128 (a leading zero: positive)
  0x01, 0x01, 0x00,              // extendedRandomCritical
  0x01, 0x01, 0xFF,              // statusRequested
  0x04, 0x00,                    // signatureAlgorithms
  0x02, 0x01, 0x01,              // compressionMethod
};

TEST(SessionDer, HandBuiltVector) {
  NtxSSLSession s = sample();
  NTXBuffer der = ssl_encodeSessionRecord(s);
  EXPECT_TRUE(der.isSensitiveData());
  EXPECT_EQ(derOf(der), kSample);
}

TEST(SessionDer, RoundTrip) {
  std::unique_ptr<NtxSSLSession> back(ssl_decodeSessionRecord(kSample.data(), kSample.size()));
  ASSERT_NE(back, nullptr);
  const NtxSSLSessionData& d = *back->data();
  EXPECT_FALSE(d.isServer);
  EXPECT_FALSE(d.newSession);
  EXPECT_EQ(d.versionMajor, 3);
  EXPECT_EQ(d.versionMinor, 3);
  EXPECT_EQ(d.expiryTime, 0x12345678);
  EXPECT_EQ(d.maxFragmentLength, 512);
  EXPECT_EQ(d.extendedRandomLength, 128);
  EXPECT_TRUE(d.serverNameCritical);
  EXPECT_TRUE(d.statusRequested);
  EXPECT_EQ(d.compressionMethod, 1);
  EXPECT_TRUE(d.masterSecret.isSensitiveData());
  EXPECT_EQ(back->getHash(), sample().getHash());  // a client record: the hash of its peer id
  EXPECT_EQ(derOf(ssl_encodeSessionRecord(*back)), kSample);
  // A large certificate and expiry need long lengths and eight-byte integers.
  NtxSSLSession big = sample();
  std::string cert(70000 - 5000, 'c');
  big.data()->peerCertificate.assign(cert.size(), cert.c_str());
  big.data()->expiryTime = INT64_MAX;
  Bytes der = derOf(ssl_encodeSessionRecord(big));
  std::unique_ptr<NtxSSLSession> b2(ssl_decodeSessionRecord(der.data(), der.size()));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->data()->expiryTime, INT64_MAX);
  EXPECT_EQ(b2->data()->peerCertificate.getLength(), cert.size());
}

Bytes with(std::size_t at, std::initializer_list<unsigned char> replace, std::size_t drop = 0) {
  Bytes b = kSample;
  b.erase(b.begin() + at, b.begin() + at + drop);
  b.insert(b.begin() + at, replace.begin(), replace.end());
  // Inside the sequence: keep its length right, so only the change itself is wrong.
  if (at > 1) b[1] = static_cast<unsigned char>(b[1] + replace.size() - drop);
  return b;
}

TEST(SessionDer, Refusals) {
  struct Case {
    const char* what;
    Bytes der;
  };
  Bytes trailing = kSample;
  trailing.push_back(0);
  Bytes longForm = kSample;  // outer length in the long form though below 128
  longForm.insert(longForm.begin() + 1, 0x81);
  const Case cases[] = {
    {"trailing byte", trailing},
    {"non-minimal length", longForm},
    {"version 2", with(4, {0x02}, 1)},
    {"BOOLEAN 0x01", with(7, {0x01}, 1)},
    {"major 4", with(10, {0x04}, 1)},
    {"minor 4", with(13, {0x04}, 1)},
    {"non-minimal INTEGER", with(42, {0x03, 0x00}, 1)},
    {"fragment 8192", with(43, {0x20}, 1)},
    {"fragment 511", with(42, {0x01, 0xFF}, 2)},
    {"sessionId empty", with(15, {0x00}, 3)},
    {"wrong tag", with(0, {0x31}, 1)},
    {"empty", {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<NtxSSLSession> s(ssl_decodeSessionRecord(c.der.data(), c.der.size()));
    EXPECT_EQ(s, nullptr) << c.what;
  }
  // Every proper prefix is refused.
  for (std::size_t n = 0; n < kSample.size(); ++n) {
    std::unique_ptr<NtxSSLSession> s(ssl_decodeSessionRecord(kSample.data(), n));
    EXPECT_EQ(s, nullptr) << n;
  }
  // Inner lengths that do not add up: the sequence length says one byte fewer.
  Bytes shortSeq = with(1, {0x3F}, 1);
  shortSeq.pop_back();
  EXPECT_EQ(std::unique_ptr<NtxSSLSession>(ssl_decodeSessionRecord(shortSeq.data(), shortSeq.size())), nullptr);
  EXPECT_EQ(ssl_decodeSessionRecord(nullptr, 5), nullptr);
}

}  // namespace
