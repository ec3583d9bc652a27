// Cipher specs and key derivation: master secrets, key blocks, MAC secrets, keys and
// IVs for SSLv3 and TLS 1.0 to 1.2, installed into the pending read and write
// directions until the ChangeCipherSpec switches them in.
#include <string.h>

#include <cstring>
#include <memory>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"

namespace {

// A suite code with its record.
struct SuiteRow {
  // Suite number with the high byte first, as GetIsV3CipherIncluded reads it from a two-byte list
  // entry.
  uint32_t code;
  // Filled by position, so a new row must keep the order given below. Row 0x002F reads as cipher
  // 5, MAC 2, type 1 (block), hash 20, key 16, IV 16 and block 16. Type 2 marks the AEAD suites,
  // which have no MAC and a 4-byte fixed IV. Export class 1 marks rows without a cipher, 2 the
  // rows with 5-byte keys, and 3 the two suites 0x0062 and 0x0064.
  CipherSpec spec;
};

// fips, cipher, MAC, PRF hash, curve class, cipher type, export class, hash, key, IV,
// block, key exchange
const SuiteRow kV3Suites[] = {
  {0x0000, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
  {0x0001, {0, 0, 1, 0, 0, 0, 1, 16, 0, 0, 0, 0}},
  {0x0002, {0, 0, 2, 0, 0, 0, 1, 20, 0, 0, 0, 0}},
  {0x0003, {0, 1, 1, 0, 0, 0, 2, 16, 5, 0, 0, 0}},
  {0x0004, {0, 1, 1, 0, 0, 0, 0, 16, 16, 0, 0, 0}},
  {0x0005, {0, 1, 2, 0, 0, 0, 0, 20, 16, 0, 0, 0}},
  {0x0006, {0, 2, 1, 0, 0, 1, 2, 16, 5, 8, 8, 0}},
  {0x0008, {0, 3, 2, 0, 0, 1, 2, 20, 5, 8, 8, 0}},
  {0x0009, {0, 3, 2, 0, 0, 1, 0, 20, 8, 8, 8, 0}},
  {0x000A, {0, 4, 2, 0, 0, 1, 0, 20, 24, 8, 8, 0}},
  {0x002F, {0, 5, 2, 0, 0, 1, 0, 20, 16, 16, 16, 0}},
  {0x0035, {0, 5, 2, 0, 0, 1, 0, 20, 32, 16, 16, 0}},
  {0x0062, {0, 3, 2, 0, 0, 1, 3, 20, 8, 8, 8, 0}},
  {0x0064, {0, 1, 2, 0, 0, 0, 3, 20, 7, 0, 0, 0}},
  {0xFEFE, {1, 3, 2, 0, 0, 1, 0, 20, 8, 8, 8, 0}},
  {0xFEFF, {1, 4, 2, 0, 0, 1, 0, 20, 24, 8, 8, 0}},
};

// The suites of TLS 1.2 only.
const SuiteRow kTls12Suites[] = {
  {0x003B, {0, 0, 3, 1, 1, 0, 1, 32, 0, 0, 0, SSL_KX_RSA}},
  {0x003C, {0, 5, 3, 1, 1, 1, 0, 32, 16, 16, 16, SSL_KX_RSA}},
  {0x003D, {0, 5, 3, 1, 1, 1, 0, 32, 32, 16, 16, SSL_KX_RSA}},
  {0x009C, {0, 6, 0, 1, 1, 2, 0, 0, 16, 4, 0, SSL_KX_RSA}},
  {0x009D, {0, 6, 0, 2, 2, 2, 0, 0, 32, 4, 0, SSL_KX_RSA}},
  {0xC006, {0, 0, 2, 1, 1, 0, 1, 20, 0, 0, 0, SSL_KX_ECDHE_ECDSA}},
  {0xC007, {0, 1, 2, 1, 1, 0, 0, 20, 16, 0, 0, SSL_KX_ECDHE_ECDSA}},
  {0xC008, {0, 4, 2, 1, 1, 1, 0, 20, 24, 8, 8, SSL_KX_ECDHE_ECDSA}},
  {0xC009, {0, 5, 2, 1, 1, 1, 0, 20, 16, 16, 16, SSL_KX_ECDHE_ECDSA}},
  {0xC00A, {0, 5, 2, 1, 1, 1, 0, 20, 32, 16, 16, SSL_KX_ECDHE_ECDSA}},
  {0xC010, {0, 0, 2, 1, 1, 0, 1, 20, 0, 0, 0, SSL_KX_ECDHE_RSA}},
  {0xC011, {0, 1, 2, 1, 1, 0, 0, 20, 16, 0, 0, SSL_KX_ECDHE_RSA}},
  {0xC012, {0, 4, 2, 1, 1, 1, 0, 20, 24, 8, 8, SSL_KX_ECDHE_RSA}},
  {0xC013, {0, 5, 2, 1, 1, 1, 0, 20, 16, 16, 16, SSL_KX_ECDHE_RSA}},
  {0xC014, {0, 5, 2, 1, 1, 1, 0, 20, 32, 16, 16, SSL_KX_ECDHE_RSA}},
  {0xC023, {0, 5, 3, 1, 1, 1, 0, 32, 16, 16, 16, SSL_KX_ECDHE_ECDSA}},
  {0xC024, {0, 5, 4, 2, 2, 1, 0, 48, 32, 16, 16, SSL_KX_ECDHE_ECDSA}},
  {0xC027, {0, 5, 3, 1, 1, 1, 0, 32, 16, 16, 16, SSL_KX_ECDHE_RSA}},
  {0xC028, {0, 5, 4, 2, 2, 1, 0, 48, 32, 16, 16, SSL_KX_ECDHE_RSA}},
  {0xC02B, {0, 6, 0, 1, 1, 2, 0, 0, 16, 4, 0, SSL_KX_ECDHE_ECDSA}},
  {0xC02C, {0, 6, 0, 2, 2, 2, 0, 0, 32, 4, 0, SSL_KX_ECDHE_ECDSA}},
  {0xC02F, {0, 6, 0, 1, 1, 2, 0, 0, 16, 4, 0, SSL_KX_ECDHE_RSA}},
  {0xC030, {0, 6, 0, 2, 2, 2, 0, 0, 32, 4, 0, SSL_KX_ECDHE_RSA}},
};

// The code is taken as int64_t so that a negative suite number stays negative in the comparison
// and matches no row. As a uint32_t it would wrap to a large positive value. The result points
// into a static table, so it stays valid and nobody frees it.
template <std::size_t N>
const CipherSpec* findIn(const SuiteRow (&table)[N], int64_t code) {
  for (const SuiteRow& r : table)
    if (r.code == code) return &r.spec;
  return nullptr;
}

// Null when the handle has no context or the context has no provider. The TLS 1.2 code then turns
// to the default factory.
const NTXKRYAlgorithmFactory* providerOf(const SSLHandle* h) { return h->context ? h->context->provider() : nullptr; }

// The labels, back to back, used by pointer and length.
const char kLabels[] = "key expansionserver finishedclient finishedmaster secret";
// The labels have no terminator between them, so each use must pass the exact length. The offsets
// add up as 13, 13 + 15 = 28 and 28 + 15 = 43. Changing a label's text shifts the offsets of those
// after it.
const unsigned char* labelAt(std::size_t at) { return reinterpret_cast<const unsigned char*>(kLabels) + at; }
const unsigned char* const kKeyExpansion = labelAt(0);      // 13 bytes
const unsigned char* const kServerFinished = labelAt(13);   // 15 bytes
const unsigned char* const kClientFinished = labelAt(28);   // 15 bytes
const unsigned char* const kMasterSecretLabel = labelAt(43);  // 13 bytes

// For literals passed with an explicit length, which leaves out the terminating zero: "client
// write key" goes in as 16 bytes.
const unsigned char* u8(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The session's master secret.
const NTXBuffer& masterOf(const SSLHandle* h) { return h->session->data()->masterSecret; }

// The Finished of the server when the sender is this server or the peer of this client.
bool serverSends(const SSLHandle* h, bool ownSide) { return ownSide == h->isServer; }

// The SSLv3-only FIPS suites derive their keys with the TLS 1.0 function.
bool fipsSuite(const SSLHandle* h) { return h->pendingCipherSpec.FIPS_Suite != 0; }

}  // namespace

// Looks a suite up without regard to protocol version. The SetPendingCipherSpec methods are the
// ones that limit a suite to the versions that may use it.
const CipherSpec* ssl_findCipherSpec(uint32_t code) {
  const CipherSpec* s = findIn(kV3Suites, code);
  return s ? s : findIn(kTls12Suites, code);
}

// The cast relies on the SSLBulk values having the same numbers as the cipher column of the
// tables. A code outside 0 to 6 becomes NONE instead of an invalid enum value.
SSLBulk ssl_specBulk(const CipherSpec& spec) {
  return spec.Cipher_Alg >= 0 && spec.Cipher_Alg <= 6 ? static_cast<SSLBulk>(spec.Cipher_Alg) : SSLBulk::NONE;
}

// Code 0 gives NONE, which is what the AEAD rows and suite 0x0000 carry.
SSLHash ssl_specMac(const CipherSpec& spec) {
  switch (spec.MAC_Alg) {
    case 1: return SSLHash::MD5;
    case 2: return SSLHash::SHA1;
    case 3: return SSLHash::SHA256;
    case 4: return SSLHash::SHA384;
    default: return SSLHash::NONE;
  }
}

// NONE stands for a suite from the older table, where the PRF is the MD5 and SHA-1 pair and no
// single hash is chosen.
SSLHash ssl_specPrfHash(const CipherSpec& spec) {
  return spec.PRF_Hash == 1 ? SSLHash::SHA256 : spec.PRF_Hash == 2 ? SSLHash::SHA384 : SSLHash::NONE;
}

// Returns 0 with the whole record copied, or -1 for an unknown suite. After a failure these four
// fields are zero while the others keep their earlier values, so a caller must not use the spec
// then.
int SSLV3Protocol::SetPendingCipherSpec(int32_t suite, CipherSpec& spec) {
  SSL_SENTRY("SSLV3Protocol::SetPendingCipherSpec");
  spec.FIPS_Suite = 0;
  spec.PRF_Hash = 0;
  spec.Curve_Class = 0;
  spec.KeyExchange_Alg = 0;
  const CipherSpec* row = findIn(kV3Suites, suite);
  if (!row) return -1;
  spec = *row;
  return 0;
}

// The two FIPS suites exist in the shared table but belong to SSLv3 alone, so they are turned away
// before the lookup. In that case the spec is left untouched.
int TLSV10Protocol::SetPendingCipherSpec(int32_t suite, CipherSpec& spec) {
  SSL_SENTRY("TLSV10Protocol::SetPendingCipherSpec");
  if (suite == 0xFEFE || suite == 0xFEFF) return -1;
  return SSLV3Protocol::SetPendingCipherSpec(suite, spec) == 0 ? 0 : -1;
}

// Tries the older suites first, then those that only TLS 1.2 has.
int TLSV12Protocol::SetPendingCipherSpec(int32_t suite, CipherSpec& spec) {
  SSL_SENTRY("TLSV12Protocol::SetPendingCipherSpec");
  if (TLSV10Protocol::SetPendingCipherSpec(suite, spec) == 0) {
    // The older rows carry PRF hash 0, yet TLS 1.2 needs a definite hash. Suite 0x002F therefore
    // runs with SHA-256 here, although its record MAC stays SHA-1. Without this line PRF and
    // MakeFinishMessage would refuse the suite.
    spec.PRF_Hash = 1;
    return 0;
  }
  // The refusal of 0xFEFE and 0xFEFF returns before any field is cleared, so a FIPS mark from an
  // earlier suite is removed here.
  spec.FIPS_Suite = 0;
  const CipherSpec* row = findIn(kTls12Suites, suite);
  if (!row) return -1;
  spec = *row;
  return 0;
}

// The list holds big-endian byte pairs. With 00 2F 00 35 and suite 0x0035, the match comes at i =
// 2. An empty list gives false.
bool GetIsV3CipherIncluded(uint16_t suite, const unsigned char* list, std::size_t length) {
  // An odd length is refused whole, which also keeps list[i + 1] inside the list for the last
  // pair.
  if (length % 2 != 0) return false;
  for (std::size_t i = 0; i < length; i += 2)
    if ((static_cast<uint16_t>(list[i]) << 8 | list[i + 1]) == suite) return true;
  return false;
}

namespace {

std::size_t least(std::size_t a, std::size_t b) { return a < b ? a : b; }

// P_hash of TLS 1.0/1.1 on a plain MD5 or SHA-1 engine through HMAC_Hash.
int enginePHash(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
                const unsigned char* s1, std::size_t l1, const unsigned char* s2, std::size_t l2,
                const unsigned char* s3, std::size_t l3, NTXKRYDigestAlgorithm* digest, std::size_t hashSize) {
  // a holds the running value A(i) and block the output of one round. Both depend on the secret
  // and are wiped on each way out.
  unsigned char a[32], block[32];
  try {
    // A and block hold 32 bytes: a larger hash would overrun them, none would never end.
    if (hashSize == 0 || hashSize > sizeof a) throw static_cast<int>(SSL_STATUS_INTERNAL);
    int32_t rc = 0;
    // Round i computes A(i) = HMAC(A(i-1)), with the seed standing in for A(0), and then the
    // output HMAC(A(i) + seed). For 48 bytes from a 20-byte hash it makes three rounds at offsets
    // 0, 20 and 40. The first failing HMAC ends the loop, and its code is returned.
    for (std::size_t offset = 0; rc == 0 && offset < outLength; offset += hashSize) {
      rc = offset == 0 ? HMAC_Hash(digest, a, hashSize, secret, secretLength, s1, l1, s2, l2, s3, l3)
                       : HMAC_Hash(digest, a, hashSize, secret, secretLength, a, hashSize);
      if (rc == 0) rc = HMAC_Hash(digest, block, hashSize, secret, secretLength, a, hashSize, s1, l1, s2, l2, s3, l3);
      // The last round may yield more than is wanted. At offset 40 of 48 only 8 of the 20 bytes
      // are copied, so out is never written past outLength.
      if (rc == 0) std::memcpy(out + offset, block, least(hashSize, outLength - offset));
    }
    explicit_bzero(a, sizeof a);
    explicit_bzero(block, sizeof block);
    return rc;
  } catch (...) {
    explicit_bzero(a, sizeof a);
    explicit_bzero(block, sizeof block);
    return ssl_currentExceptionToStatus();
  }
}

// The TLS 1.0/1.1 function: P_MD5 over the first half (rounded up) of the secret XOR
// P_SHA-1 over as many bytes from its middle on; the halves of an odd-length secret
// share the middle byte.
int tls10Prf(SSLV3Protocol* p, SSLHandle* hd, unsigned char* out, std::size_t outLength, const unsigned char* secret,
             std::size_t secretLength, const unsigned char* label, std::size_t labelLength, const unsigned char* s2,
             std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
  try {
    // A 48-byte secret splits into bytes 0 to 23 and 24 to 47. With 5 bytes half is 3, so the
    // parts are bytes 0 to 2 and 2 to 4. An empty secret gives two empty halves, which the TLS 1.0
    // export IVs rely on.
    const std::size_t half = (secretLength + 1) / 2;
    // The MD5 stream goes straight into out and the SHA-1 stream is XORed in later. If the second
    // part fails, out holds only half the function, so a caller must discard it on a nonzero
    // status.
    int rc = p->P_Hash(out, outLength, secret, half, label, labelLength, s2, s2Length, s3, s3Length, hd->handshakeMd5, 16);
    if (rc != 0) throw rc;
    // Holds the SHA-1 stream, at the full output length because both streams have to cover each
    // output byte.
    SSLSecret work{SSLBytes(outLength)};
    rc = p->P_Hash(work.bytes.data(), outLength, secret + secretLength / 2, half, label, labelLength, s2, s2Length, s3,
                   s3Length, hd->handshakeSha1, 20);
    if (rc != 0) throw rc;
    for (std::size_t i = 0; i < outLength; ++i) out[i] ^= work.bytes[i];
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

}  // namespace

// SSLv3 needs this expansion too, because its FIPS suites derive their keys through PRF.
int SSLV3Protocol::P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                          std::size_t secretLength, const unsigned char* s1, std::size_t s1Length,
                          const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length,
                          NTXKRYDigestAlgorithm* digest, std::size_t hashSize) {
  SSL_SENTRY("SSLV3Protocol::P_Hash");
  return enginePHash(out, outLength, secret, secretLength, s1, s1Length, s2, s2Length, s3, s3Length, digest, hashSize);
}

int TLSV10Protocol::P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                           std::size_t secretLength, const unsigned char* s1, std::size_t s1Length,
                           const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length,
                           NTXKRYDigestAlgorithm* digest, std::size_t hashSize) {
  SSL_SENTRY("TLSV10Protocol::P_Hash");
  return enginePHash(out, outLength, secret, secretLength, s1, s1Length, s2, s2Length, s3, s3Length, digest, hashSize);
}

// HMAC(x) is the keyed digest's one computation over x.
int TLSV12Protocol::P_Hash(unsigned char* out, std::size_t outLength, const unsigned char*, std::size_t,
                           const unsigned char* s1, std::size_t s1Length, const unsigned char* s2, std::size_t s2Length,
                           const unsigned char* s3, std::size_t s3Length, NTXKRYDigestAlgorithm* digest,
                           std::size_t) {
  // The secret and the hash size go unused because PRF has already keyed the digest with the
  // secret. The digest passed in must therefore be a keyed one; a plain hash would give output
  // that does not depend on the secret.
  SSL_SENTRY("TLSV12Protocol::P_Hash");
  try {
    if (!digest) throw static_cast<int>(SSL_STATUS_INTERNAL);
    // Absent seeds arrive as a null pointer or length 0 and are skipped, so callers with a single
    // seed pass nullptr for the other.
    auto update = [digest](const unsigned char* d, std::size_t l) {
      if (d && l) digest->digestDataUpdate(NTXASNCBuffer(d, static_cast<unsigned>(l)));
    };
    auto hmac = [&](const SSLBytes* a, bool withSeed) {
      // Starts a fresh computation each time, since the same keyed digest serves each HMAC of the
      // loop.
      digest->digestDataInit();
      if (a) update(a->data(), a->size());
      if (withSeed) {
        update(s1, s1Length);
        update(s2, s2Length);
        update(s3, s3Length);
      }
      const NTXBuffer b = digest->digestDataFinal();
      return SSLBytes(b.getValue(), b.getValue() + b.getLength());
    };
    SSLSecret r, a;
    while (r.bytes.size() < outLength) {
      // The first round has no earlier A, so it takes the HMAC of the seed; later rounds take the
      // HMAC of the previous A. For 48 bytes with SHA-256 there are two rounds giving 64 bytes, of
      // which the first 48 are copied out.
      SSLBytes next = r.bytes.empty() ? hmac(nullptr, true) : hmac(&a.bytes, false);
      // The old A is wiped only after next has been computed from it.
      ssl_wipe(a.bytes);
      a.bytes = std::move(next);
      SSLBytes block = hmac(&a.bytes, true);
      // An empty block would add nothing to r, and the loop would never reach outLength.
      if (block.empty()) throw static_cast<int>(SSL_STATUS_INTERNAL);
      r.bytes.insert(r.bytes.end(), block.begin(), block.end());
      ssl_wipe(block);
    }
    if (outLength) std::memcpy(out, r.bytes.data(), outLength);
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

// Reached from GenerateKeyBlock for the FIPS suites; ordinary SSLv3 suites use the salted MD5 and
// SHA-1 construction instead.
int SSLV3Protocol::PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
                       const unsigned char* label, std::size_t labelLength, const unsigned char* s2,
                       std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
  SSL_SENTRY("SSLV3Protocol::PRF");
  return tls10Prf(this, d_handle, out, outLength, secret, secretLength, label, labelLength, s2, s2Length, s3, s3Length);
}

int TLSV10Protocol::PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                        std::size_t secretLength, const unsigned char* label, std::size_t labelLength,
                        const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
  SSL_SENTRY("TLSV10Protocol::PRF");
  return tls10Prf(this, d_handle, out, outLength, secret, secretLength, label, labelLength, s2, s2Length, s3, s3Length);
}

int TLSV12Protocol::PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                        std::size_t secretLength, const unsigned char* label, std::size_t labelLength,
                        const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
  SSL_SENTRY("TLSV12Protocol::PRF");
  // Declared outside the try so that the handler can delete it whichever step fails. Deleting a
  // null pointer does nothing.
  NTXKRYDigestAlgorithm* keyed = nullptr;
  try {
    const NTXKRYAlgorithmFactory* pv = providerOf(d_handle);
    const NTXKRYAlgorithmFactory& f = pv ? *pv : NTXKRYUtility::getDefaultAlgorithmFactory();
    // An empty secret is the one zero byte (the same HMAC key); the factory takes no
    // empty key.
    static const unsigned char kZero[1] = {0};
    const NTXASNCBuffer key = secretLength ? NTXASNCBuffer(secret, static_cast<unsigned>(secretLength))
                                           : NTXASNCBuffer(kZero, 1);
    std::size_t hashSize = 0;
    // The hash comes from the pending spec, so SetPendingCipherSpec must have run before the
    // master secret, the key block or a Finished message is computed.
    switch (d_handle->pendingCipherSpec.PRF_Hash) {
      case 1:
        keyed = f.make_SHA256_KeyedDigestAlgorithm(key);
        hashSize = 32;
        break;
      case 2:
        keyed = f.make_SHA384_KeyedDigestAlgorithm(key);
        hashSize = 48;
        break;
      default: throw static_cast<int>(SSL_STATUS_BAD_V3_CIPHER);
    }
    if (!keyed) throw static_cast<int>(SSL_STATUS_BAD_V3_CIPHER);
    const int rc = P_Hash(out, outLength, secret, secretLength, label, labelLength, s2, s2Length, s3, s3Length, keyed,
                          hashSize);
    delete keyed;
    // Cleared because the throw below enters the handler, which deletes keyed again.
    keyed = nullptr;
    if (rc != 0) throw rc;
    return 0;
  } catch (...) {
    delete keyed;
    return ssl_currentExceptionToStatus();
  }
}

namespace {

// Stores master as the session's master secret and wipes it and the handle's premaster.
void keepMaster(SSLHandle* hd, unsigned char (&master)[48]) {
  // NTXBuffer is built from the local array before that array is wiped two lines on, so the order
  // matters.
  hd->session->data()->masterSecret = NTXBuffer(master, sizeof master);
  hd->session->data()->masterSecret.setSensitiveData();
  explicit_bzero(master, sizeof master);
  ssl_wipe(hd->premasterSecret.bytes);
}

}  // namespace

int SSLV3Protocol::MakeMasterSecret(NTXASNCBuffer& premaster) {
  SSL_SENTRY("SSLV3Protocol::MakeMasterSecret");
  SSLHandle* hd = d_handle;
  unsigned char master[48];
  // The client random comes first here, while MakeWriteKeys puts the server random first. Both
  // ends must use the same order or their secrets differ. The 48 bytes take three MD5 blocks of
  // 16.
  const int rc = GenerateKeyBlock(kMasterSecretLabel, 13, premaster.data(), premaster.length(), hd->clientRandom, 32,
                                  hd->serverRandom, 32, sizeof master, master);
  if (rc != 0) {
    explicit_bzero(master, sizeof master);
    return rc;
  }
  keepMaster(hd, master);
  return 0;
}

// Uses PRF directly, with the client seed before the server seed. The premaster kept on the handle
// is wiped only after success, through keepMaster.
int TLSV10Protocol::MakeMasterSecret(NTXASNCBuffer& premaster) {
  SSL_SENTRY("TLSV10Protocol::MakeMasterSecret");
  SSLHandle* hd = d_handle;
  // With extended random blocks each follows its side's random.
  SSLSecret client(SSLBytes(hd->clientRandom, hd->clientRandom + 32));
  // With no extended random the inserted range is empty, and the seed is just the 32-byte random.
  client.bytes.insert(client.bytes.end(), hd->clientExtendedRandom.begin(), hd->clientExtendedRandom.end());
  SSLSecret server(SSLBytes(hd->serverRandom, hd->serverRandom + 32));
  server.bytes.insert(server.bytes.end(), hd->serverExtendedRandom.begin(), hd->serverExtendedRandom.end());
  unsigned char master[48];
  const int rc = PRF(master, sizeof master, premaster.data(), premaster.length(), kMasterSecretLabel, 13,
                     client.bytes.data(), client.bytes.size(), server.bytes.data(), server.bytes.size());
  if (rc != 0) {
    explicit_bzero(master, sizeof master);
    return rc;
  }
  keepMaster(hd, master);
  return 0;
}

// Block i is MD5(secret + SHA-1(salt_i + secret + seed1 + seed2)), salt_i the i-th
// letter i times ("A", "BB", ...).
int SSLV3Protocol::GenerateKeyBlock(const unsigned char* label, std::size_t labelLength, const unsigned char* secret,
                                    std::size_t secretLength, const unsigned char* seed1, std::size_t seed1Length,
                                    const unsigned char* seed2, std::size_t seed2Length, std::size_t outLength,
                                    unsigned char* out) {
  SSL_SENTRY("SSLV3Protocol::GenerateKeyBlock");
  SSLHandle* hd = d_handle;
  // The label matters only on this path; the SSLv3 construction below separates its blocks by salt
  // and ignores the label.
  if (fipsSuite(hd))
    return PRF(out, outLength, secret, secretLength, label, labelLength, seed1, seed1Length, seed2, seed2Length);
  // 26 salt letters allow at most 26 blocks of 16, or 416 bytes. The 104 bytes of suite 0x000A, 2
  // * (20 + 24 + 8), take seven blocks, and the last supplies 8 bytes.
  unsigned char salt[26], inner[20], block[16];
  int rc = 0;
  std::size_t i = 0;
  for (std::size_t offset = 0; rc == 0 && offset < outLength; offset += sizeof block, ++i) {
    // Checked before the memset, which would otherwise write past salt and run beyond the letter
    // Z.
    if (i >= sizeof salt) {
      rc = SSL_STATUS_INTERNAL;
      break;
    }
    // Refills the salt from the start with i + 1 copies of the new letter: "A", then "BB", then
    // "CCC".
    std::memset(salt, static_cast<int>('A' + i), i + 1);
    rc = MD_Hash(hd->handshakeSha1, inner, sizeof inner, salt, i + 1, secret, secretLength, seed1, seed1Length, seed2,
                 seed2Length);
    if (rc == 0) rc = MD_Hash(hd->handshakeMd5, block, sizeof block, secret, secretLength, inner, sizeof inner);
    if (rc == 0) std::memcpy(out + offset, block, least(sizeof block, outLength - offset));
  }
  explicit_bzero(inner, sizeof inner);
  explicit_bzero(block, sizeof block);
  return rc;
}

int TLSV10Protocol::GenerateKeyBlock(const unsigned char* label, std::size_t labelLength, const unsigned char* secret,
                                     std::size_t secretLength, const unsigned char* seed1, std::size_t seed1Length,
                                     const unsigned char* seed2, std::size_t seed2Length, std::size_t outLength,
                                     unsigned char* out) {
  SSL_SENTRY("TLSV10Protocol::GenerateKeyBlock");
  return PRF(out, outLength, secret, secretLength, label, labelLength, seed1, seed1Length, seed2, seed2Length);
}

// Uses explicit_bzero because a compiler may drop a plain memset on memory that is about to go
// away.
KeyBlock::~KeyBlock() {
  SSL_SENTRY("KeyBlock::~KeyBlock");
  ssl_wipe(bytes);
  explicit_bzero(clientWriteMacSecret, sizeof clientWriteMacSecret);
  explicit_bzero(serverWriteMacSecret, sizeof serverWriteMacSecret);
  explicit_bzero(clientWriteKey, sizeof clientWriteKey);
  explicit_bzero(serverWriteKey, sizeof serverWriteKey);
  explicit_bzero(clientWriteIV, sizeof clientWriteIV);
  explicit_bzero(serverWriteIV, sizeof serverWriteIV);
}

// Derives the key block from the master secret and hands it to ProcessKeyBlock.
int SSLV3Protocol::MakeWriteKeys() {
  // Needs the pending spec, both randoms and the session's master secret in place. The sizes are
  // checked first, since the later steps copy that many bytes into the fixed arrays of KeyBlock
  // without checking again.
  SSL_SENTRY("SSLV3Protocol::MakeWriteKeys");
  SSLHandle* hd = d_handle;
  const CipherSpec& s = hd->pendingCipherSpec;
  KeyBlock& kb = hd->keyBlock;
  // Negative sizes become huge ones and are refused too.
  const std::size_t macLength = static_cast<std::size_t>(s.Hash_Size);
  const std::size_t keyLength = static_cast<std::size_t>(s.Key_Size);
  const std::size_t ivLength = static_cast<std::size_t>(s.IV_Size);
  if (macLength > sizeof kb.clientWriteMacSecret) {
    ssl_tracef(SSL_TRACE_ERROR, "Bad cipher, hash size %d too big", static_cast<int>(macLength));
    return SSL_STATUS_UNKNOWN;
  }
  if (keyLength > sizeof kb.clientWriteKey) {
    ssl_tracef(SSL_TRACE_ERROR, "Bad cipher, key size %d too big", static_cast<int>(keyLength));
    return SSL_STATUS_UNKNOWN;
  }
  if (ivLength != 0 && ivLength > sizeof kb.clientWriteIV) {
    ssl_tracef(SSL_TRACE_ERROR, "Bad cipher, IV size %d is bad", static_cast<int>(ivLength));
    return SSL_STATUS_UNKNOWN;
  }
  const int exportClass = s.Export_Class;
  // 40-bit export suites derive their IVs apart from the key block.
  const std::size_t length = exportClass == 2 ? 2 * (macLength + keyLength) : 2 * (macLength + keyLength + ivLength);
  const NTXBuffer& m = masterOf(hd);
  kb.bytes.assign(length, 0);
  // Wipes the raw block on each way out of the function, an early return or an exception included.
  // ProcessKeyBlock has copied the parts it needs by then.
  struct Wipe {
    SSLBytes& b;
    ~Wipe() { ssl_wipe(b); }
  } wipe{kb.bytes};
  // The server random comes before the client random, the reverse of the order used for the master
  // secret.
  int rc = GenerateKeyBlock(kKeyExpansion, 13, m.getValue(), m.getLength(), hd->serverRandom, 32, hd->clientRandom, 32,
                            length, kb.bytes.data());
  if (rc != 0) return rc;
  rc = ProcessKeyBlock(kb.bytes.data(), macLength, keyLength, ivLength, exportClass);
  if (rc != 0) return rc;
  // Must follow ProcessKeyBlock, which fills the secrets, keys, IVs and key length in KeyBlock
  // that this step reads.
  makePendingKeys(macLength, keyLength, ivLength);
  return 0;
}

// The block starts with the client's MAC secret, then the server's. After them come the client
// key, the server key, the client IV and the server IV, and the other methods compute their
// offsets from that order.
void SSLV3Protocol::copyMacSecrets(const unsigned char* block, std::size_t macLength) {
  SSL_SENTRY("SSLV3Protocol::copyMacSecrets");
  KeyBlock& kb = d_handle->keyBlock;
  std::memcpy(kb.clientWriteMacSecret, block, macLength);
  std::memcpy(kb.serverWriteMacSecret, block + macLength, macLength);
}

int SSLV3Protocol::ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                   std::size_t ivLength, int exportClass) {
  SSL_SENTRY("SSLV3Protocol::ProcessKeyBlock");
  copyMacSecrets(block, macLength);
  // Set on each run because the KeyBlock belongs to the handle and may hold true from an earlier
  // TLS 1.1 or later derivation.
  d_handle->keyBlock.explicitIV = false;
  // Nonzero classes go to the export path, class 1 included. Its suites have no cipher, so that
  // path returns at once on a key length of zero.
  if (exportClass == 0) {
    SaveKeyMaterial(block, macLength, keyLength, ivLength);
    return 0;
  }
  return ProcessKeyBlockExport(block, macLength, keyLength, ivLength);
}

void SSLV3Protocol::SaveKeyMaterial(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength) {
  SSL_SENTRY("SSLV3Protocol::SaveKeyMaterial");
  // Without a cipher there is nothing to copy. writeKeyLength then keeps its old value, which is
  // why makePendingKeys tests the key length itself.
  if (keyLength == 0) return;
  KeyBlock& kb = d_handle->keyBlock;
  // For suite 0x002F the keys lie at offsets 40 and 56 and the IVs at 72 and 88, which ends at the
  // block's 104 bytes.
  const unsigned char* p = block + 2 * macLength;
  std::memcpy(kb.clientWriteKey, p, keyLength);
  std::memcpy(kb.serverWriteKey, p + keyLength, keyLength);
  if (ivLength) {
    p += 2 * keyLength;
    std::memcpy(kb.clientWriteIV, p, ivLength);
    std::memcpy(kb.serverWriteIV, p + ivLength, ivLength);
  }
  kb.writeKeyLength = keyLength;
}

namespace {

// The key length the cipher really gets after export derivation, in place of the short one in the
// table: 8 bytes for DES, 16 for the others.
std::size_t exportKeyLength(const CipherSpec& s) { return ssl_specBulk(s) == SSLBulk::DES_CBC ? 8u : 16u; }

}  // namespace

// Stretches the short keys of the block into full ones with MD5 over the key and both randoms. For
// suite 0x0006 the 5-byte keys start at offsets 32 and 37. The IVs are never read from the block,
// since for class 2 it ends after the keys.
int SSLV3Protocol::ProcessKeyBlockExport(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                         std::size_t ivLength) {
  SSL_SENTRY("SSLV3Protocol::ProcessKeyBlockExport");
  if (keyLength == 0) return 0;
  SSLHandle* hd = d_handle;
  KeyBlock& kb = hd->keyBlock;
  kb.writeKeyLength = exportKeyLength(hd->pendingCipherSpec);
  const unsigned char* ck = block + 2 * macLength;
  const unsigned char* sk = ck + keyLength;
  const unsigned char* cr = hd->clientRandom;
  const unsigned char* sr = hd->serverRandom;
  NTXKRYDigestAlgorithm* md5 = hd->handshakeMd5;
  // Writes all 16 bytes of the MD5 result; a DES cipher later takes only the first 8 through
  // writeKeyLength. Each side's own random comes first, so the server's key swaps the two.
  int rc = MD_Hash(md5, kb.clientWriteKey, 16, ck, keyLength, cr, 32, sr, 32);
  if (rc == 0) rc = MD_Hash(md5, kb.serverWriteKey, 16, sk, keyLength, sr, 32, cr, 32);
  if (rc != 0 || ivLength == 0) return rc;
  unsigned char iv[16];
  // The IVs come from the public randoms alone and hold no secret. MD5 gives 16 bytes, of which
  // the first ivLength are kept.
  rc = MD_Hash(md5, iv, sizeof iv, cr, 32, sr, 32);
  if (rc == 0) std::memcpy(kb.clientWriteIV, iv, ivLength);
  if (rc == 0) rc = MD_Hash(md5, iv, sizeof iv, sr, 32, cr, 32);
  if (rc == 0) std::memcpy(kb.serverWriteIV, iv, ivLength);
  explicit_bzero(iv, sizeof iv);
  return rc;
}

// Same job as the SSLv3 version, but with PRF. Here the randoms keep one order for both keys, and
// the label tells client from server.
int TLSV10Protocol::ProcessKeyBlockExport(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                          std::size_t ivLength) {
  SSL_SENTRY("TLSV10Protocol::ProcessKeyBlockExport");
  if (keyLength == 0) return 0;
  SSLHandle* hd = d_handle;
  KeyBlock& kb = hd->keyBlock;
  kb.writeKeyLength = exportKeyLength(hd->pendingCipherSpec);
  const unsigned char* ck = block + 2 * macLength;
  const unsigned char* sk = ck + keyLength;
  const unsigned char* cr = hd->clientRandom;
  const unsigned char* sr = hd->serverRandom;
  int rc = PRF(kb.clientWriteKey, 16, ck, keyLength, u8("client write key"), 16, cr, 32, sr, 32);
  if (rc == 0) rc = PRF(kb.serverWriteKey, 16, sk, keyLength, u8("server write key"), 16, cr, 32, sr, 32);
  if (rc != 0 || ivLength == 0) return rc;
  unsigned char ivs[32];
  // The secret is empty on purpose, as TLS 1.0 defines the export IVs from the randoms only. One
  // call makes both, so 8-byte IVs take 16 bytes, the client's first. The 32-byte buffer has room
  // for IVs of up to 16.
  rc = PRF(ivs, 2 * ivLength, nullptr, 0, u8("IV block"), 8, cr, 32, sr, 32);
  if (rc == 0) {
    std::memcpy(kb.clientWriteIV, ivs, ivLength);
    std::memcpy(kb.serverWriteIV, ivs + ivLength, ivLength);
  }
  explicit_bzero(ivs, sizeof ivs);
  return rc;
}

int TLSV11Protocol::TLSV11ProtocolProcessKeyBlock(const unsigned char* block, std::size_t macLength,
                                                  std::size_t keyLength, std::size_t ivLength, int exportClass,
                                                  bool aead) {
  SSL_SENTRY("TLSV11Protocol::TLSV11ProtocolProcessKeyBlock");
  // An AEAD suite has no MAC secrets. Its hash size is 0 in the tables, so its keys start at the
  // very beginning of the block.
  if (!aead) copyMacSecrets(block, macLength);
  // TLS 1.1 dropped the export suites. Class 1 still passes: it means no encryption, and
  // SaveKeyMaterial then copies nothing.
  if (exportClass == 2 || exportClass == 3) {
    ssl_trace(SSL_TRACE_ERROR, "Bad TLS 1.1 or greater cipher");
    return SSL_STATUS_NO_CIPHERS;
  }
  SaveKeyMaterial(block, macLength, keyLength, ivLength);
  KeyBlock& kb = d_handle->keyBlock;
  if (!aead) {
    // From TLS 1.1 on, a block cipher's record carries its own IV, so the derived ones are
    // cleared. An AEAD suite keeps its 4 derived bytes as the fixed part of the nonce.
    explicit_bzero(kb.clientWriteIV, ivLength);
    explicit_bzero(kb.serverWriteIV, ivLength);
  }
  kb.explicitIV = true;
  return 0;
}

int TLSV11Protocol::ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength, int exportClass) {
  SSL_SENTRY("TLSV11Protocol::ProcessKeyBlock");
  return TLSV11ProtocolProcessKeyBlock(block, macLength, keyLength, ivLength, exportClass, false);
}

int TLSV12Protocol::ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength, int exportClass) {
  SSL_SENTRY("TLSV12Protocol::ProcessKeyBlock");
  // Cipher type 2 is the AEAD mark. For suite 0x009C the keys lie at offsets 0 and 16 and the
  // fixed IVs at 32 and 36.
  const bool aead = d_handle->pendingCipherSpec.Cipher_Type == 2;
  return TLSV11ProtocolProcessKeyBlock(block, macLength, keyLength, ivLength, exportClass, aead);
}

// Each side writes with its own half and reads with the peer's.
void SSLV3Protocol::makePendingKeys(std::size_t macLength, std::size_t keyLength, std::size_t ivLength) {
  SSL_SENTRY("SSLV3Protocol::makePendingKeys");
  SSLHandle* hd = d_handle;
  const SSLBulk bulk = ssl_specBulk(hd->pendingCipherSpec);
  const KeyBlock& kb = hd->keyBlock;
  const bool server = hd->isServer;
  const bool aead = hd->pendingCipherSpec.Cipher_Type == 2;
  // writeKeyLength is used because an export key is longer than the table says, 16 instead of 5
  // for suite 0x0006. With no cipher it may be left from an earlier derivation, so zero is taken
  // instead.
  const std::size_t key = keyLength == 0 ? 0 : static_cast<std::size_t>(kb.writeKeyLength);
  auto bytes = [](const unsigned char* p, std::size_t n) { return SSLBytes(p, p + n); };
  const unsigned char* ownMac = server ? kb.serverWriteMacSecret : kb.clientWriteMacSecret;
  const unsigned char* peerMac = server ? kb.clientWriteMacSecret : kb.serverWriteMacSecret;
  const unsigned char* ownKey = server ? kb.serverWriteKey : kb.clientWriteKey;
  const unsigned char* peerKey = server ? kb.clientWriteKey : kb.serverWriteKey;
  const unsigned char* ownIV = server ? kb.serverWriteIV : kb.clientWriteIV;
  const unsigned char* peerIV = server ? kb.clientWriteIV : kb.serverWriteIV;
  hd->pendingWriteMacSecret.bytes = bytes(ownMac, aead ? 0 : macLength);
  hd->pendingReadMacSecret.bytes = bytes(peerMac, aead ? 0 : macLength);
  // Only AEAD suites fill the fixed IVs. Other suites hand their IV to the cipher context below,
  // which gets an empty one for AEAD.
  hd->pendingWriteFixedIV.bytes = aead ? bytes(ownIV, ivLength) : SSLBytes();
  hd->pendingReadFixedIV.bytes = aead ? bytes(peerIV, ivLength) : SSLBytes();
  const NTXKRYAlgorithmFactory* pv = providerOf(hd);
  const SSLSecret wkey(bytes(ownKey, key)), rkey(bytes(peerKey, key));
  SSLBytes wiv = aead ? SSLBytes() : bytes(ownIV, ivLength), riv = aead ? SSLBytes() : bytes(peerIV, ivLength);
  // The fourth argument is true for the writing context and false for the reading one. The new
  // contexts stay pending until UpdateWriteKey and UpdateReadKey, and reset frees any pending ones
  // left from before.
  hd->pendingWriteCipher.reset(new KRYContext(bulk, wkey.bytes, wiv, true, pv));
  hd->pendingReadCipher.reset(new KRYContext(bulk, rkey.bytes, riv, false, pv));
  hd->pendingWriteCipher->handle = hd;
  hd->pendingReadCipher->handle = hd;
  ssl_wipe(wiv);
  ssl_wipe(riv);
}

namespace {

// The pending suite, MAC secret, fixed IV and cipher in force on one direction.
void installPending(SSLHandle* hd, bool write) {
  CipherSpec& spec = write ? hd->writeCipherSpec : hd->readCipherSpec;
  // Copied, not moved: the other direction is installed separately, and PRF and MakeFinishMessage
  // still read the pending spec after this switch.
  spec = hd->pendingCipherSpec;
  // The cipher is moved out, which leaves the pending pointer null. MakeWriteKeys must run again
  // before the same direction is installed a second time.
  std::unique_ptr<KRYContext>& pendingCipher = write ? hd->pendingWriteCipher : hd->pendingReadCipher;
  SSLSecret& pendingSecret = write ? hd->pendingWriteMacSecret : hd->pendingReadMacSecret;
  (write ? hd->writeMacDigest : hd->readMacDigest).reset();
  (write ? hd->writeCipher : hd->readCipher) = std::move(pendingCipher);
  (write ? hd->writeMacSecret : hd->readMacSecret) = pendingSecret;
  (write ? hd->writeFixedIV : hd->readFixedIV) = write ? hd->pendingWriteFixedIV : hd->pendingReadFixedIV;
  // Wiped only after the secret has been assigned to the direction in force.
  ssl_wipe(pendingSecret.bytes);
  (write ? hd->writeSequence : hd->readSequence) = 0;
  (write ? hd->writeByteCount : hd->readByteCount) = 0;
  (write ? hd->writeCompressionMethod : hd->readCompressionMethod) = hd->compressionMethod;
  // The session may be absent here, so it is tested before the compression method is recorded in
  // it.
  if (hd->session) hd->session->data()->compressionMethod = hd->compressionMethod;
}

// The TLS 1.2 record MAC: a keyed digest under the direction's secret.
int installKeyedMac(SSLHandle* hd, bool write) {
  const CipherSpec& spec = write ? hd->writeCipherSpec : hd->readCipherSpec;
  // AEAD suites and suites without a MAC get no digest. installPending has already reset the old
  // one, so TLSV12Protocol::CalcMAC raises an error if it is called for such a direction.
  if (spec.Cipher_Type == 2 || spec.Hash_Size == 0) return 0;
  SSLHash kind;
  switch (spec.MAC_Alg) {
    case 2: kind = SSLHash::SHA1; break;
    case 3: kind = SSLHash::SHA256; break;
    case 4: kind = SSLHash::SHA384; break;
    // Thrown outside the try below, so it passes to installStatus, which makes a status of it.
    default: throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, NTXString("shp->pendingCipherSpec.Hash_Size"));
  }
  SSLBytes& secret = write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes;
  try {
    (write ? hd->writeMacDigest : hd->readMacDigest).reset(new SSLHmac(kind, secret, providerOf(hd)));
  } catch (const NTXKRYException&) {
    return SSL_STATUS_BAD_V3_CIPHER;  // the factory made no keyed digest
  }
  ssl_wipe(secret);  // the keyed digest holds it
  return 0;
}

// One direction's install: the pending spec, and under TLS 1.2 its keyed MAC; every
// failure becomes the status.
int installStatus(SSLHandle* hd, bool write, bool keyedMac) {
  try {
    // Must come first, since installKeyedMac reads the spec and MAC secret of the direction in
    // force, and this call puts them there.
    installPending(hd, write);
    return keyedMac ? installKeyedMac(hd, write) : 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

}  // namespace

// Builds no MAC digest: SSLv3 hashes the raw secret for each record, and TLS 1.0 and 1.1 make
// their HMAC at the first CalcMAC.
int SSLV3Protocol::UpdateWriteKey() {
  SSL_SENTRY("SSLV3Protocol::UpdateWriteKey");
  return installStatus(d_handle, true, false);
}

int SSLV3Protocol::UpdateReadKey() {
  SSL_SENTRY("SSLV3Protocol::UpdateReadKey");
  return installStatus(d_handle, false, false);
}

// Builds the keyed digest at once, so a provider that cannot make it fails the switch and not the
// first record.
int TLSV12Protocol::UpdateWriteKey() {
  SSL_SENTRY("TLSV12Protocol::UpdateWriteKey");
  return installStatus(d_handle, true, true);
}

int TLSV12Protocol::UpdateReadKey() {
  SSL_SENTRY("TLSV12Protocol::UpdateReadKey");
  return installStatus(d_handle, false, true);
}

// SSLv3 MAC: hash(secret + pad2 + hash(secret + pad1 + seq + type + length + data)); the
// direction's sequence number moves on once its value is taken.
SSLBytes SSLV3Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::CalcMAC");
  SSLHandle* hd = d_handle;
  const SSLHash mac = ssl_specMac(write ? hd->writeCipherSpec : hd->readCipherSpec);
  const SSLBytes& secret = write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes;
  uint64_t& sequence = write ? hd->writeSequence : hd->readSequence;
  // The first record after a key switch uses 0, because installPending resets the counter. Each
  // call uses up a number, so CalcMAC must run exactly once per record and in record order.
  const uint64_t seq = sequence;
  IncrementSequenceNumber(hd, sequence);
  // SSLv3 pads with 48 bytes for MD5 and 40 for SHA-1.
  const std::size_t padLength = mac == SSLHash::SHA1 ? 40 : 48;
  SSLBytes inner = secret;
  inner.insert(inner.end(), padLength, 0x36);
  // Eight bytes, highest first. Unlike the TLS MAC, the SSLv3 one does not cover the protocol
  // version.
  for (int i = 7; i >= 0; --i) inner.push_back(static_cast<unsigned char>(seq >> (8 * i)));
  inner.push_back(static_cast<unsigned char>(type));
  // Only the low 16 bits of the length are covered, so a record's data must stay below 65536
  // bytes.
  inner.push_back(static_cast<unsigned char>(length >> 8));
  inner.push_back(static_cast<unsigned char>(length));
  inner.insert(inner.end(), data, data + length);
  const SSLBytes ih = MD_Hash(mac, inner.data(), inner.size(), providerOf(hd));
  // The buffer starts with a copy of the MAC secret, so it is wiped as soon as the hash is taken;
  // outer gets the same treatment.
  ssl_wipe(inner);
  SSLBytes outer = secret;
  outer.insert(outer.end(), padLength, 0x5c);
  outer.insert(outer.end(), ih.begin(), ih.end());
  SSLBytes out = MD_Hash(mac, outer.data(), outer.size(), providerOf(hd));
  ssl_wipe(outer);
  return out;
}

namespace {

// What a TLS record MAC covers before the data: sequence, type, version, length.  The
// direction's sequence number moves on once its value is taken.
void tlsMacHead(SSLHandle* hd, bool write, int type, std::size_t length, unsigned char head[13]) {
  uint64_t& sequence = write ? hd->writeSequence : hd->readSequence;
  const uint64_t seq = sequence;
  IncrementSequenceNumber(hd, sequence);
  // Sequence 1, type 23, version 3.3 and length 256 give 00 00 00 00 00 00 00 01 17 03 03 01 00.
  // Both ends must build the same 13 bytes or the MACs will not match.
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(seq >> (8 * (7 - i)));
  head[8] = static_cast<unsigned char>(type);
  head[9] = hd->versionMajor;
  head[10] = hd->versionMinor;
  head[11] = static_cast<unsigned char>(length >> 8);
  head[12] = static_cast<unsigned char>(length);
}

}  // namespace

// TLS MAC: HMAC(secret, seq + type + version + length + data).
SSLBytes TLSV10Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSL_SENTRY("TLSV10Protocol::CalcMAC");
  SSLHandle* hd = d_handle;
  const CipherSpec& s = write ? hd->writeCipherSpec : hd->readCipherSpec;
  unsigned char head[13];
  tlsMacHead(hd, write, type, length, head);
  std::unique_ptr<SSLHmac>& m = write ? hd->writeMacDigest : hd->readMacDigest;
  // Made at the first record of a direction and kept for the later ones. It holds the secret of
  // its time, so installPending has to reset it at each switch; otherwise records under new keys
  // would be authenticated with the old secret.
  if (!m) m.reset(new SSLHmac(ssl_specMac(s), write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes, providerOf(hd)));
  return m->mac(head, sizeof head, data, length);
}

SSLBytes TLSV12Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSL_SENTRY("TLSV12Protocol::CalcMAC");
  SSLHandle* hd = d_handle;
  const std::unique_ptr<SSLHmac>& m = write ? hd->writeMacDigest : hd->readMacDigest;
  // Raised, not returned: a caller would compare the record with a MAC never computed.
  if (!m) fail(SSL_STATUS_UNKNOWN, "no record MAC in force");
  unsigned char head[13];
  tlsMacHead(hd, write, type, length, head);
  SSLBytes out = m->mac(head, sizeof head, data, length);
  const std::size_t macLength = static_cast<std::size_t>((write ? hd->writeCipherSpec : hd->readCipherSpec).Hash_Size);
  // Cuts a longer digest down to the suite's hash size. A shorter or equal one is returned as it
  // is.
  if (out.size() > macLength) out.resize(macLength);
  return out;
}

// Writes MD5 to bytes 0 to 15 and SHA-1 to bytes 16 to 35. The second hash is skipped if the first
// fails, so out is complete only when 0 is returned.
int ssl_engineHashes(SSLHandle* hd, const unsigned char* data, std::size_t length, unsigned char out[36]) {
  const int rc = MD_Hash(hd->handshakeMd5, out, 16, data, length);
  return rc == 0 ? MD_Hash(hd->handshakeSha1, out + 16, 20, data, length) : rc;
}

// Each half is hash(master + pad2 + hash(log + sender + master + pad1)), MD5 first and SHA-1 after
// it. The log is hashed as it stands at the call, so the messages the peer does not count must not
// be in it yet.
int ssl_sslv3LogHashes(SSLHandle* hd, const unsigned char* sender, std::size_t senderLength, unsigned char out[36]) {
  const NTXBuffer& m = masterOf(hd);
  const unsigned char* ms = m.getValue();
  const std::size_t msLength = m.getLength();
  const unsigned char* log = hd->handshakeMessages.data();
  const std::size_t logLength = hd->handshakeMessages.size();
  unsigned char pad1[48], pad2[48], inner[20];
  std::memset(pad1, 0x36, sizeof pad1);
  std::memset(pad2, 0x5c, sizeof pad2);
  // inner is shared: 16 bytes for MD5 with pads of 48, then 20 bytes for SHA-1 with pads of 40.
  // Each outer hash must run before the next inner one overwrites it.
  int rc = MD_Hash(hd->handshakeMd5, inner, 16, log, logLength, sender, senderLength, ms, msLength, pad1, 48);
  if (rc == 0) rc = MD_Hash(hd->handshakeMd5, out, 16, ms, msLength, pad2, 48, inner, 16);
  if (rc == 0) rc = MD_Hash(hd->handshakeSha1, inner, 20, log, logLength, sender, senderLength, ms, msLength, pad1, 40);
  if (rc == 0) rc = MD_Hash(hd->handshakeSha1, out + 16, 20, ms, msLength, pad2, 40, inner, 20);
  explicit_bzero(inner, sizeof inner);
  return rc;
}

// SSLv3 Finished: the keyed hashes of the log with the sender's name.
int SSLV3Protocol::MakeFinishMessage(bool ownSide, unsigned char* out, std::size_t* outLength) {
  SSL_SENTRY("SSLV3Protocol::MakeFinishMessage");
  *outLength = 36;
  // A client making its own message gives ownSide true and isServer false, so the sender is
  // "CLNT". When it checks the server's message both are false, and the sender is "SRVR". The
  // caller's buffer must hold 36 bytes.
  return ssl_sslv3LogHashes(d_handle, u8(serverSends(d_handle, ownSide) ? "SRVR" : "CLNT"), 4, out);
}

// Runs PRF on the master secret, with the MD5 and SHA-1 hashes of the log as the only seed, and
// keeps 12 bytes. Either side can compute both messages, so the same method makes its own and the
// value expected from the peer.
int TLSV10Protocol::MakeFinishMessage(bool ownSide, unsigned char* out, std::size_t* outLength) {
  SSL_SENTRY("TLSV10Protocol::MakeFinishMessage");
  *outLength = 12;
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = masterOf(hd);
  const unsigned char* log = hd->handshakeMessages.data();
  const std::size_t logLength = hd->handshakeMessages.size();
  unsigned char hashes[36];
  int rc = ssl_engineHashes(hd, log, logLength, hashes);
  if (rc == 0)
    rc = PRF(out, 12, m.getValue(), m.getLength(), serverSends(hd, ownSide) ? kServerFinished : kClientFinished, 15,
             hashes, sizeof hashes, nullptr, 0);
  return rc;
}

int TLSV12Protocol::MakeFinishMessage(bool ownSide, unsigned char* out, std::size_t* outLength) {
  SSL_SENTRY("TLSV12Protocol::MakeFinishMessage");
  *outLength = 12;
  SSLHandle* hd = d_handle;
  const NTXKRYAlgorithmFactory* pv = providerOf(hd);
  const NTXKRYAlgorithmFactory& f = pv ? *pv : NTXKRYUtility::getDefaultAlgorithmFactory();
  std::unique_ptr<NTXKRYDigestAlgorithm> digest;
  // The log is hashed with the hash that PRF will use, so the seed is 32 bytes for SHA-256 or 48
  // for SHA-384. Suites from the older table reach case 1 because SetPendingCipherSpec gave them
  // PRF hash 1.
  switch (hd->pendingCipherSpec.PRF_Hash) {
    case 1: digest.reset(f.make_SHA256_DigestAlgorithm()); break;
    case 2: digest.reset(f.make_SHA384_DigestAlgorithm()); break;
    default: return SSL_STATUS_BAD_V3_CIPHER;
  }
  if (!digest) return SSL_STATUS_BAD_V3_CIPHER;
  const NTXBuffer hash = digest->digestData(
      NTXASNCBuffer(hd->handshakeMessages.data(), static_cast<unsigned>(hd->handshakeMessages.size())));
  digest.reset();
  const NTXBuffer& m = masterOf(hd);
  // The hash goes in as the second seed and the third stays empty. The result is 12 bytes whatever
  // the length of the hash.
  return PRF(out, 12, m.getValue(), m.getLength(), serverSends(hd, ownSide) ? kServerFinished : kClientFinished, 15,
             hash.getValue(), hash.getLength(), nullptr, 0);
}
