/*
 * Splits a peer-style certificate list, entries of a 3-byte length and DER, into ASN.1 children,
 * writes such a list back, and judges certificates by key size, signature algorithm or curve. An
 * agent decodes the list in its constructor; the key size test then walks the result through
 * getCertificate, which parses one certificate at a time into a shared scratch object. The pair
 * and Suite B checks keep no state and work on a certificate the caller has already parsed.
 */
#include "kit/ssl/sslcertlist.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/ssl/sslerror.h"

namespace {

const unsigned kRsaEncryption[] = {1, 2, 840, 113549, 1, 1, 1};

// get_value returns non-zero on failure, which counts as not RSA. The arc count is compared first
// so that memcmp never reads beyond the arcs found.
bool isRsaKey(const NTXASNx509Certificate& c) {
  const unsigned* arcs = nullptr;
  unsigned n = 0;
  if (c.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm.get_value(arcs, n) != 0) return false;
  return n == sizeof kRsaEncryption / sizeof kRsaEncryption[0] && std::memcmp(arcs, kRsaEncryption, sizeof kRsaEncryption) == 0;
}

}  // namespace

// The empty scratch certificate gives getCertificate something to return before the first
// successful lookup.
SSLCertificateList::SSLCertificateList() : scratch(new NTXASNx509Certificate) {}

SSLCertificateList::~SSLCertificateList() {}

// Replaces the earlier content. The count is set only after the whole list has parsed, so it stays
// 0 when a malformed entry throws; an empty list is valid and gives 0.
void SSLCertificateList::decode(const NTXASNCBuffer& list) {
  certificates.emptyi();
  count = 0;
  const unsigned char* p = list.data();
  unsigned remaining = list.length();
  while (remaining != 0) {
    // A length cut short would otherwise be read past the end of the list.
    if (remaining < 3) throw NTXVALException(NTX_SRC, __LINE__, SSL_STATUS_BAD_MESSAGE, NTXString("certificate entry length cut short"));
    // Big-endian 24-bit length: bytes 00 04 D2 give 4 * 256 + 210 = 1234.
    const unsigned length = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    // The subtraction is unsigned and cannot wrap only because fewer than 3 remaining bytes were
    // rejected above.
    if (remaining - 3 < length)
      throw NTXVALException(NTX_SRC, __LINE__, SSL_STATUS_BAD_MESSAGE, NTXString("certificate entry longer than the list"));
    NTXASNAny entry;
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(p + 3, length), entry);
    NTXASNAny* child = certificates.add_child();
    if (!child) throw NTXException(NTX_SRC, __LINE__, 571015, NTXString("certificate entry could not be kept"));
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(entry).get(), *child);
    p += 3 + length;
    remaining -= 3 + length;
  }
  count = certificates.get_child_count();
}

// Leaves out untouched when there are no certificates. No total length is put before the entries.
void SSLCertificateList::encode(NTXBuffer& out) const {
  unsigned n = static_cast<unsigned>(certificates.get_child_count());
  // A lone certificate is kept even when the last is to be left out: 3 entries become 2, but 1
  // stays 1.
  if (!includeLast && n > 1) --n;
  if (n == 0) return;
  NTXBuffer bytes;
  for (unsigned i = 0; i < n; ++i) {
    const NTXBuffer der = NTXASNUtility::getDEREncoding(*certificates.get_element(i));
    const unsigned long length = der.getLength();
    const unsigned char prefix[3] = {static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length)};
    bytes.append(3, prefix);
    bytes.append(length, der.getValue());
  }
  out = bytes;
}

// The reference points into scratch, so the next call with a valid index invalidates it; copy what
// must outlive that. An index out of range returns the present scratch, which may be the
// previously parsed certificate.
NTXASNx509Certificate& SSLCertificateList::getCertificate(int index) {
  if (index < 0 || index >= certificates.get_child_count()) return *scratch;
  const NTXBuffer der = NTXASNUtility::getDEREncoding(*certificates.get_element(static_cast<unsigned>(index)));
  std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
  NTXASNUtility::setDEREncoding(der.get(), *c);
  // Swapped in only after parsing, so an exception above leaves the old scratch in place.
  scratch = std::move(c);
  return *scratch;
}

SSLCertificateAgent::SSLCertificateAgent(const NTXASNCBuffer& list) { d_list.decode(list); }

SSLCertificateAgent::~SSLCertificateAgent() {}

int SSLCertificateAgent::receive(const NTXBuffer&) { return 0; }

SSLCertificateMinRSAKeySizeTester::SSLCertificateMinRSAKeySizeTester(unsigned minimumBits, const NTXASNCBuffer& list)
    : SSLCertificateAgent(list), d_minimumBits(minimumBits) {}

SSLCertificateMinRSAKeySizeTester::~SSLCertificateMinRSAKeySizeTester() {}

// Returns 1 for pass and 0 for fail; a minimum of 0 or an empty list passes. Keys of other
// algorithms are skipped, and a key of exactly the minimum passes: with 2048, a 2048-bit key is
// accepted and a 1024-bit one fails the list.
int SSLCertificateMinRSAKeySizeTester::test() {
  if (d_minimumBits == 0 || d_list.getCount() <= 0) return 1;
  for (int i = 0; i < d_list.getCount(); ++i) {
    const NTXASNx509Certificate& c = d_list.getCertificate(i);
    if (!isRsaKey(c)) continue;
    if (NTXKRYUtility::getKeySizeInBits(c.tbsCertificate.subjectPublicKeyInfo) < d_minimumBits) return 0;
  }
  return 1;
}

namespace {

// The length test must come before std::equal, which reads as many arcs as the wanted list has.
bool arcsAre(const NTXASNObjectID& oid, std::initializer_list<unsigned> want) {
  const unsigned* arcs = nullptr;
  unsigned n = 0;
  if (oid.get_value(arcs, n) != 0 || n != want.size()) return false;
  return std::equal(want.begin(), want.end(), arcs);
}

// The DER of a named curve's identifier as the key's algorithm parameters: the
// identifier right after id-ecPublicKey's in the key's algorithm.
bool namesCurve(const NTXASNAlgorithmID& key, const unsigned char* der, std::size_t length) {
  static const unsigned char kEcPublicKey[] = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
  const NTXBuffer encoded = NTXASNUtility::getDEREncoding(key);
  const unsigned char* b = encoded.getValue();
  const std::size_t n = encoded.getLength();
  const unsigned char* at = std::search(b, b + n, kEcPublicKey, kEcPublicKey + sizeof kEcPublicKey);
  if (at == b + n) return false;
  at += sizeof kEcPublicKey;
  // The compared bytes include the identifier's own tag and length, so a longer identifier with
  // the same beginning does not match.
  return static_cast<std::size_t>(b + n - at) >= length && std::memcmp(at, der, length) == 0;
}

}  // namespace

// Takes the hash and signature numbers of a TLS 1.2 signature pair and compares them with the
// algorithm the certificate was signed with, not with the type of its own key. Unlisted pairs are
// refused.
bool ssl_pairAcceptsCertificate(int32_t hash, int32_t signature, const NTXASNx509Certificate& certificate) {
  const NTXASNObjectID& a = certificate.signatureAlgorithm.algorithm;
  if (signature == 1) {
    switch (hash) {
      case 1: return arcsAre(a, {1, 2, 840, 113549, 1, 1, 4});
      case 2: return arcsAre(a, {1, 2, 840, 113549, 1, 1, 5}) || arcsAre(a, {1, 3, 14, 3, 2, 29});
      case 3: return arcsAre(a, {1, 2, 840, 113549, 1, 1, 14});
      case 4: return arcsAre(a, {1, 2, 840, 113549, 1, 1, 11});
      case 5: return arcsAre(a, {1, 2, 840, 113549, 1, 1, 12});
      case 6: return arcsAre(a, {1, 2, 840, 113549, 1, 1, 13});
      default: return false;
    }
  }
  if (signature == 2) return hash == 2 && (arcsAre(a, {1, 2, 840, 10040, 4, 3}) || arcsAre(a, {1, 3, 14, 3, 2, 27}));
  if (signature == 3) {
    if (hash == 2) return arcsAre(a, {1, 2, 840, 10045, 4, 1}) || arcsAre(a, {1, 0, 14888, 3, 0, 4});
    // The last arc follows the hash number: hash 4 (SHA-256) gives 4 - 2 = 2, ecdsa-with-SHA256.
    if (hash >= 3 && hash <= 6) return arcsAre(a, {1, 2, 840, 10045, 4, 3, static_cast<unsigned>(hash - 2)});
  }
  return false;
}

// Both the signature on the certificate and the curve of its key must qualify; the mode affects
// only the curve.
bool ssl_suiteBAcceptsCertificate(const NTXASNx509Certificate& certificate, bool mode128) {
  const NTXASNObjectID& a = certificate.signatureAlgorithm.algorithm;
  if (!arcsAre(a, {1, 2, 840, 10045, 4, 3, 2}) && !arcsAre(a, {1, 2, 840, 10045, 4, 3, 3})) return false;
  return ssl_suiteBAcceptsCurve(certificate.tbsCertificate.subjectPublicKeyInfo.algorithm, mode128);
}

bool ssl_suiteBAcceptsCurve(const NTXASNAlgorithmID& key, bool mode128) {
  static const unsigned char kP256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
  static const unsigned char kP384[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22};
  if (!arcsAre(key.algorithm, {1, 2, 840, 10045, 2, 1})) return false;
  // P-384 is accepted in both modes, P-256 only with mode128.
  if (namesCurve(key, kP384, sizeof kP384)) return true;
  return mode128 && namesCurve(key, kP256, sizeof kP256);
}
