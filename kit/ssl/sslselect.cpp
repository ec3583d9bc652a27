/*
 * Builds the cipher-suite lists a connection offers and picks a suite from a peer's list. Both
 * directions start from the handle's per-version lists, filtered by its enabled protocols. The
 * offer merges those lists, while a selection narrows them to the negotiated version once there is
 * one. The three selection calls share one matching loop and differ in entry width and in the list
 * they pass as their own. SSLv2 kinds are kept apart from the SSLv3/TLS suites throughout.
 */
#include "kit/ssl/sslselect.h"

#include <vector>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/ssl/sslciphersuite.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

// Ties a protocol's enable bit to its suite list and to the minor number it has under major
// version 3; TLS 1.2, for instance, is 3.3.
struct VersionBit {
  int mask;
  CipherSuite::Version list;
  uint8_t minor;
};
// Highest first.
const VersionBit kV3Versions[] = {
  {SSL_PROTOCOL_TLSV12, CipherSuite::TLSV12, 3},
  {SSL_PROTOCOL_TLSV11, CipherSuite::TLSV11, 2},
  {SSL_PROTOCOL_TLSV10, CipherSuite::TLSV10, 1},
  {SSL_PROTOCOL_SSLV3, CipherSuite::SSLV30, 0},
};

bool contains(const std::vector<uint32_t>& v, uint32_t c) {
  for (uint32_t x : v)
    if (x == c) return true;
  return false;
}

// The enabled versions' suites, highest version first, each once.
std::vector<uint32_t> offered(const SSLHandle* h) {
  std::vector<uint32_t> out;
  if (!h || !h->cipherSuite) return out;
  for (const VersionBit& b : kV3Versions) {
    if (!(h->enabledProtocols & b.mask)) continue;
    // A suite found in several versions' lists keeps the place it got from the highest enabled
    // one, so the order of kV3Versions shapes the offer.
    for (uint32_t c : h->cipherSuite->getCodes(b.list))
      if (!contains(out, c)) out.push_back(c);
  }
  return out;
}

// The suites the handle may choose from: its negotiated version's list, or every
// enabled version's before negotiation.
std::vector<uint32_t> acceptable(const SSLHandle* h) {
  if (!h || !h->cipherSuite) return {};
  if (h->versionMajor == 3) {
    for (const VersionBit& b : kV3Versions)
      if (b.minor == h->versionMinor) {
        // A negotiated version that is not enabled yields no suites, so the selection ends in -1
        // instead of falling back to another version's list.
        if (!(h->enabledProtocols & b.mask)) return {};
        return h->cipherSuite->getCodes(b.list);
      }
    // Major version 3 with a minor number outside the table, such as 4, also accepts nothing.
    return {};
  }
  return offered(h);
}

// First of ours that the peer's list (entries of width bytes, the suite in the last
// two, the leading bytes zero) holds.
int choose(const std::vector<uint32_t>& ours, const NTXASNCBuffer& list, unsigned width) {
  const unsigned n = list.length();
  // An empty list, or one that ends in a partial entry, is refused whole; this also keeps the
  // reads below inside the buffer.
  if (n == 0 || n % width) return -1;
  const unsigned char* p = list.data();
  // Our list is the outer loop, so our order decides: with ours 0xC02F, 0x002F and the peer's
  // bytes 00 2F C0 2F, the result is 0xC02F although the peer put it last.
  for (uint32_t c : ours) {
    for (unsigned i = 0; i < n; i += width) {
      uint32_t v = 0;
      // All bytes of an entry count, high byte first: 00 00 2F matches suite 0x002F, while 01 00
      // 80 becomes 0x010080, which no two-byte suite can equal.
      for (unsigned k = 0; k < width; ++k) v = (v << 8) | p[i + k];
      if (v == c) return static_cast<int>(c);
    }
  }
  return -1;
}

}  // namespace

bool ssl_GetHaveECCCipherSuite(const SSLHandle* handle) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "ssl_GetHaveECCCipherSuite");
  for (uint32_t c : offered(handle)) {
    const NTXSuiteInfo* s = ssl_findSuiteByCode(c, false);
    // A code without a row in the suite table is passed over, so it neither counts as
    // elliptic-curve nor stops the search.
    if (s && (s->flags & (SUITE_ECDHE_RSA | SUITE_ECDHE_ECDSA))) return true;
  }
  return false;
}

NTXBuffer ssl_GetV3CipherSuite(const SSLHandle* handle) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "ssl_GetV3CipherSuite");
  std::vector<unsigned char> bytes;
  for (uint32_t c : offered(handle)) {
    bytes.push_back(static_cast<unsigned char>(c >> 8));
    bytes.push_back(static_cast<unsigned char>(c));
  }
  if (bytes.empty()) return NTXBuffer();
  return NTXBuffer(bytes.data(), bytes.size());
}

NTXBuffer ssl_GetV3CipherSuiteInV2(const SSLHandle* handle) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "ssl_GetV3CipherSuiteInV2");
  std::vector<unsigned char> bytes;
  for (uint32_t c : offered(handle)) {
    bytes.push_back(0);
    bytes.push_back(static_cast<unsigned char>(c >> 8));
    bytes.push_back(static_cast<unsigned char>(c));
  }
  if (bytes.empty()) return NTXBuffer();
  return NTXBuffer(bytes.data(), bytes.size());
}

int ssl_SelectV3Cipher(const SSLHandle* handle, const NTXASNCBuffer& list) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "ssl_SelectV3Cipher");
  return choose(acceptable(handle), list, 2);
}

int ssl_SelectV3CipherFromV2(const SSLHandle* handle, const NTXASNCBuffer& list) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "ssl_SelectV3CipherFromV2");
  // Entries with a non-zero first byte are SSLv2 kinds and never equal a suite.
  return choose(acceptable(handle), list, 3);
}

int ssl_SelectV2Cipher(const SSLHandle* handle, const NTXASNCBuffer& list) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "ssl_SelectV2Cipher");
  // SSLv2 must be enabled explicitly, and its list is used whatever version the handle holds.
  if (!handle || !handle->cipherSuite || !(handle->enabledProtocols & SSL_PROTOCOL_SSLV2)) return -1;
  return choose(handle->cipherSuite->getCodes(CipherSuite::SSLV20), list, 3);
}
