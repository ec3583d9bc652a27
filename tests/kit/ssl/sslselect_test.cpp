// Offers and choices: the wire lists a client sends and the suite a server picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslselect.h"

namespace {

// Checks the cipher lists a client offers and the suite a server picks, comparing results with
// literal wire bytes and codes. Each test builds a `Fixture` whose protocol mask decides which
// configured lists count, then changes the mask or the negotiated version on its handle. Offers go
// in through `view`, and lists come back through `bytes`. TLS suites are tried both as two-byte
// entries and in the three-byte SSLv2 form.
std::vector<unsigned char> bytes(const NTXBuffer& b) {
  return std::vector<unsigned char>(b.getValue(), b.getValue() + b.getLength());
}

// Passes the vector's own pointer, so the vector should outlive the call that reads the view.
NTXASNCBuffer view(const std::vector<unsigned char>& v) {
  return NTXASNCBuffer(v.data(), static_cast<unsigned>(v.size()));
}

// The handle points at the `cs` beside it, so a copied Fixture would still refer to the original's
// lists. The two TLS lists share AES_256_CBC_SHA, which gives the merge a duplicate to drop.
struct Fixture {
  CipherSuite cs;
  SSLHandle h;
  Fixture(int mask) {
    cs.clearAllLists();
    cs.setTLSV10CipherString({"TLS_RSA_WITH_AES_128_CBC_SHA", "TLS_RSA_WITH_AES_256_CBC_SHA"});
    cs.setTLSV12CipherString({"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_RSA_WITH_AES_256_CBC_SHA",
                              "TLS_RSA_WITH_AES_128_GCM_SHA256"});
    cs.setSSLV20CipherString({"SSL_CK_DES_192_EDE3_CBC_WITH_MD5", "SSL_CK_RC4_128_WITH_MD5"});
    h.cipherSuite = &cs;
    h.enabledProtocols = mask;
  }
};

TEST(CipherSelect, ClientHelloLists) {
  // TLS 1.2 gives C02F, 0035, 009C; TLS 1.0 lists 002F and 0035, but 0035 is already present, so
  // only 002F is appended.
  Fixture f(SSL_PROTOCOL_TLSV12 | SSL_PROTOCOL_TLSV10);
  // TLS 1.2's list first, then what TLS 1.0 adds, each suite once.
  EXPECT_EQ(bytes(ssl_GetV3CipherSuite(&f.h)),
            (std::vector<unsigned char>{0xC0, 0x2F, 0x00, 0x35, 0x00, 0x9C, 0x00, 0x2F}));
  EXPECT_EQ(bytes(ssl_GetV3CipherSuiteInV2(&f.h)),
            (std::vector<unsigned char>{0, 0xC0, 0x2F, 0, 0x00, 0x35, 0, 0x00, 0x9C, 0, 0x00, 0x2F}));
  EXPECT_TRUE(ssl_GetHaveECCCipherSuite(&f.h));
  f.h.enabledProtocols = SSL_PROTOCOL_TLSV10;
  EXPECT_EQ(bytes(ssl_GetV3CipherSuite(&f.h)), (std::vector<unsigned char>{0x00, 0x2F, 0x00, 0x35}));
  EXPECT_FALSE(ssl_GetHaveECCCipherSuite(&f.h));
  // The fixture does configure two SSLv2 kinds, yet they add nothing to the two-byte list.
  f.h.enabledProtocols = SSL_PROTOCOL_SSLV2;
  EXPECT_EQ(ssl_GetV3CipherSuite(&f.h).getLength(), 0u);
  EXPECT_EQ(ssl_GetV3CipherSuite(nullptr).getLength(), 0u);
}

TEST(CipherSelect, ServerPreferenceWins) {
  struct Case {
    const char* what;
    int mask;
    // 0, 0 stands for a version not negotiated yet.
    uint8_t major, minor;
    std::vector<unsigned char> offer;
    int chosen;
  };
  const int both = SSL_PROTOCOL_TLSV12 | SSL_PROTOCOL_TLSV10;
  const Case cases[] = {
    {"ours first, not the client's first", both, 3, 3, {0x00, 0x9C, 0xC0, 0x2F}, 0xC02F},
    {"only common one", both, 3, 3, {0x00, 0x0A, 0x00, 0x9C}, 0x009C},
    {"TLS 1.0 list after negotiation", both, 3, 1, {0x00, 0x35, 0x00, 0x2F, 0xC0, 0x2F}, 0x002F},
    {"suite of another version's list", both, 3, 1, {0xC0, 0x2F}, -1},
    {"negotiated version not enabled", SSL_PROTOCOL_TLSV10, 3, 3, {0x00, 0x2F}, -1},
    {"before negotiation: every enabled list", both, 0, 0, {0x00, 0x2F}, 0x002F},
    {"renegotiation signal is never chosen", both, 3, 3, {0x00, 0xFF}, -1},
    {"odd length", both, 3, 3, {0xC0, 0x2F, 0x00}, -1},
    {"empty", both, 3, 3, {}, -1},
    {"unknown suites", both, 3, 3, {0x13, 0x01, 0xC0, 0x01}, -1},
  };
  for (const Case& c : cases) {
    Fixture f(c.mask);
    f.h.versionMajor = c.major;
    f.h.versionMinor = c.minor;
    EXPECT_EQ(ssl_SelectV3Cipher(&f.h, view(c.offer)), c.chosen) << c.what;
    std::vector<unsigned char> v2form;
    // The test is `i + 1 < size` because `size() - 1` would wrap round for the empty offer.
    for (std::size_t i = 0; i + 1 < c.offer.size(); i += 2) {
      v2form.push_back(0);
      v2form.push_back(c.offer[i]);
      v2form.push_back(c.offer[i + 1]);
    }
    // The loop drops an odd last byte: C0 2F 00 would become the well-formed 00 C0 2F and select
    // C02F, not the row's -1.
    if (c.offer.size() % 2 == 0) {
      EXPECT_EQ(ssl_SelectV3CipherFromV2(&f.h, view(v2form)), c.chosen) << c.what;
    }
  }
}

TEST(CipherSelect, FromSslv2FormatHello) {
  Fixture f(SSL_PROTOCOL_TLSV10 | SSL_PROTOCOL_SSLV2);
  f.h.versionMajor = 3;
  f.h.versionMinor = 1;
  // An SSLv2 kind whose last two bytes look like a suite is not that suite.
  std::vector<unsigned char> list = {0x07, 0x00, 0x35, 0x01, 0x00, 0x80, 0x00, 0x00, 0x35};
  EXPECT_EQ(ssl_SelectV3CipherFromV2(&f.h, view(list)), 0x0035);
  // 0700C0 is a kind this server has enabled, but the TLS selection still gives -1.
  std::vector<unsigned char> onlyKinds = {0x07, 0x00, 0x35, 0x07, 0x00, 0xC0};
  EXPECT_EQ(ssl_SelectV3CipherFromV2(&f.h, view(onlyKinds)), -1);
  // The first three bytes alone would match 0035; the stray fourth byte makes the whole list fail.
  std::vector<unsigned char> bad = {0x00, 0x00, 0x35, 0x00};
  EXPECT_EQ(ssl_SelectV3CipherFromV2(&f.h, view(bad)), -1);
}

TEST(CipherSelect, Sslv2Kinds) {
  Fixture f(SSL_PROTOCOL_SSLV2);
  std::vector<unsigned char> offer = {0x01, 0x00, 0x80, 0x07, 0x00, 0xC0, 0x06, 0x00, 0x40};
  // The client puts 010080 first, but the server's own list starts with 0700C0. The result holds
  // all three bytes, the kind on top.
  EXPECT_EQ(ssl_SelectV2Cipher(&f.h, view(offer)), 0x0700C0);
  std::vector<unsigned char> one = {0x01, 0x00, 0x80};
  EXPECT_EQ(ssl_SelectV2Cipher(&f.h, view(one)), 0x010080);
  // 000035 is a TLS suite in SSLv2 form, so it doesn't count as an SSLv2 kind.
  std::vector<unsigned char> none = {0x06, 0x00, 0x40, 0x00, 0x00, 0x35};
  EXPECT_EQ(ssl_SelectV2Cipher(&f.h, view(none)), -1);
  std::vector<unsigned char> odd = {0x07, 0x00, 0xC0, 0x01};
  EXPECT_EQ(ssl_SelectV2Cipher(&f.h, view(odd)), -1);
  // The same offer matched above; with SSLv2 out of the mask its configured list is ignored.
  f.h.enabledProtocols = SSL_PROTOCOL_TLSV10;
  EXPECT_EQ(ssl_SelectV2Cipher(&f.h, view(offer)), -1);
}

}  // namespace
