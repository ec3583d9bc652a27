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
  uint32_t code;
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

template <std::size_t N>
const CipherSpec* findIn(const SuiteRow (&table)[N], int64_t code) {
  for (const SuiteRow& r : table)
    if (r.code == code) return &r.spec;
  return nullptr;
}

const NTXKRYAlgorithmFactory* providerOf(const SSLHandle* h) { return h->context ? h->context->provider() : nullptr; }

SSLBytes randoms(const SSLHandle* h, bool clientFirst) {
  SSLBytes out;
  const unsigned char* a = clientFirst ? h->clientRandom : h->serverRandom;
  const unsigned char* b = clientFirst ? h->serverRandom : h->clientRandom;
  out.insert(out.end(), a, a + 32);
  out.insert(out.end(), b, b + 32);
  return out;
}

// SSLv3: the MD5(secret + SHA-1(salt + secret + seed)) blocks, salts "A", "BB", ...
SSLBytes sslv3Expand(const SSLBytes& secret, const SSLBytes& seed, std::size_t length, const NTXKRYAlgorithmFactory* p) {
  SSLBytes out;
  for (int i = 0; out.size() < length; ++i) {
    SSLBytes inner(static_cast<std::size_t>(i + 1), static_cast<unsigned char>('A' + i));
    inner.insert(inner.end(), secret.begin(), secret.end());
    inner.insert(inner.end(), seed.begin(), seed.end());
    const SSLBytes sha = MD_Hash(SSLHash::SHA1, inner.data(), inner.size(), p);
    ssl_wipe(inner);
    SSLBytes outer = secret;
    outer.insert(outer.end(), sha.begin(), sha.end());
    SSLBytes md5 = MD_Hash(SSLHash::MD5, outer.data(), outer.size(), p);
    ssl_wipe(outer);
    out.insert(out.end(), md5.begin(), md5.end());
  }
  if (out.size() > length) {
    explicit_bzero(out.data() + length, out.size() - length);
    out.resize(length);
  }
  return out;
}

// The SSLv3-only FIPS suites derive their keys with the TLS 1.0 function.
bool fipsSuite(const SSLHandle* h) { return h->pendingCipherSpec.FIPS_Suite != 0; }

}  // namespace

const CipherSpec* ssl_findCipherSpec(uint32_t code) {
  const CipherSpec* s = findIn(kV3Suites, code);
  return s ? s : findIn(kTls12Suites, code);
}

SSLBulk ssl_specBulk(const CipherSpec& spec) {
  return spec.Cipher_Alg >= 0 && spec.Cipher_Alg <= 6 ? static_cast<SSLBulk>(spec.Cipher_Alg) : SSLBulk::NONE;
}

SSLHash ssl_specMac(const CipherSpec& spec) {
  switch (spec.MAC_Alg) {
    case 1: return SSLHash::MD5;
    case 2: return SSLHash::SHA1;
    case 3: return SSLHash::SHA256;
    case 4: return SSLHash::SHA384;
    default: return SSLHash::NONE;
  }
}

SSLHash ssl_specPrfHash(const CipherSpec& spec) {
  return spec.PRF_Hash == 1 ? SSLHash::SHA256 : spec.PRF_Hash == 2 ? SSLHash::SHA384 : SSLHash::NONE;
}

int SSLV3Protocol::SetPendingCipherSpec(int32_t suite, CipherSpec& spec) {
  spec.FIPS_Suite = 0;
  spec.PRF_Hash = 0;
  spec.Curve_Class = 0;
  spec.KeyExchange_Alg = 0;
  const CipherSpec* row = findIn(kV3Suites, suite);
  if (!row) return -1;
  spec = *row;
  return 0;
}

int TLSV10Protocol::SetPendingCipherSpec(int32_t suite, CipherSpec& spec) {
  if (suite == 0xFEFE || suite == 0xFEFF) return -1;
  return SSLV3Protocol::SetPendingCipherSpec(suite, spec) == 0 ? 0 : -1;
}

int TLSV12Protocol::SetPendingCipherSpec(int32_t suite, CipherSpec& spec) {
  if (TLSV10Protocol::SetPendingCipherSpec(suite, spec) == 0) {
    spec.PRF_Hash = 1;
    return 0;
  }
  spec.FIPS_Suite = 0;
  const CipherSpec* row = findIn(kTls12Suites, suite);
  if (!row) return -1;
  spec = *row;
  return 0;
}

bool GetIsV3CipherIncluded(uint16_t suite, const unsigned char* list, std::size_t length) {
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
  unsigned char a[32], block[32];
  try {
    if (hashSize == 0 || hashSize > sizeof a) throw static_cast<int>(SSL_STATUS_INTERNAL);
    int32_t rc = 0;
    for (std::size_t offset = 0; rc == 0 && offset < outLength; offset += hashSize) {
      rc = offset == 0 ? HMAC_Hash(digest, a, hashSize, secret, secretLength, s1, l1, s2, l2, s3, l3)
                       : HMAC_Hash(digest, a, hashSize, secret, secretLength, a, hashSize);
      if (rc == 0) rc = HMAC_Hash(digest, block, hashSize, secret, secretLength, a, hashSize, s1, l1, s2, l2, s3, l3);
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
    const std::size_t half = (secretLength + 1) / 2;
    int rc = p->P_Hash(out, outLength, secret, half, label, labelLength, s2, s2Length, s3, s3Length, hd->handshakeMd5, 16);
    if (rc != 0) throw rc;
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

// The version's PRF over label + s2 + s3 for length bytes; a failing status is raised.
SSLBytes prfBytes(SSLV3Protocol* p, const SSLBytes& secret, const char* label, const SSLBytes& s2, const SSLBytes& s3,
                  std::size_t length) {
  SSLBytes out(length);
  const int rc = p->PRF(out.data(), length, secret.data(), secret.size(), reinterpret_cast<const unsigned char*>(label),
                        std::strlen(label), s2.data(), s2.size(), s3.data(), s3.size());
  if (rc != 0) {
    ssl_wipe(out);
    throw NTXSSLException(NTX_SRC, __LINE__, rc, NTXString("PRF"));
  }
  return out;
}

}  // namespace

int SSLV3Protocol::P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                          std::size_t secretLength, const unsigned char* s1, std::size_t s1Length,
                          const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length,
                          NTXKRYDigestAlgorithm* digest, std::size_t hashSize) {
  return enginePHash(out, outLength, secret, secretLength, s1, s1Length, s2, s2Length, s3, s3Length, digest, hashSize);
}

int TLSV10Protocol::P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                           std::size_t secretLength, const unsigned char* s1, std::size_t s1Length,
                           const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length,
                           NTXKRYDigestAlgorithm* digest, std::size_t hashSize) {
  return enginePHash(out, outLength, secret, secretLength, s1, s1Length, s2, s2Length, s3, s3Length, digest, hashSize);
}

// HMAC(x) is the keyed digest's one computation over x.
int TLSV12Protocol::P_Hash(unsigned char* out, std::size_t outLength, const unsigned char*, std::size_t,
                           const unsigned char* s1, std::size_t s1Length, const unsigned char* s2, std::size_t s2Length,
                           const unsigned char* s3, std::size_t s3Length, NTXKRYDigestAlgorithm* digest,
                           std::size_t) {
  try {
    if (!digest) throw static_cast<int>(SSL_STATUS_INTERNAL);
    auto update = [digest](const unsigned char* d, std::size_t l) {
      if (d && l) digest->digestDataUpdate(NTXASNCBuffer(d, static_cast<unsigned>(l)));
    };
    auto hmac = [&](const SSLBytes* a, bool withSeed) {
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
      SSLBytes next = r.bytes.empty() ? hmac(nullptr, true) : hmac(&a.bytes, false);
      ssl_wipe(a.bytes);
      a.bytes = std::move(next);
      SSLBytes block = hmac(&a.bytes, true);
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

int SSLV3Protocol::PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
                       const unsigned char* label, std::size_t labelLength, const unsigned char* s2,
                       std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
  return tls10Prf(this, d_handle, out, outLength, secret, secretLength, label, labelLength, s2, s2Length, s3, s3Length);
}

int TLSV10Protocol::PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                        std::size_t secretLength, const unsigned char* label, std::size_t labelLength,
                        const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
  return tls10Prf(this, d_handle, out, outLength, secret, secretLength, label, labelLength, s2, s2Length, s3, s3Length);
}

int TLSV12Protocol::PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret,
                        std::size_t secretLength, const unsigned char* label, std::size_t labelLength,
                        const unsigned char* s2, std::size_t s2Length, const unsigned char* s3, std::size_t s3Length) {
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
    keyed = nullptr;
    if (rc != 0) throw rc;
    return 0;
  } catch (...) {
    delete keyed;
    return ssl_currentExceptionToStatus();
  }
}

void SSLV3Protocol::MakeMasterSecret() {
  SSLHandle* hd = d_handle;
  SSLSecret ms(fipsSuite(hd) ? prfBytes(this, hd->premasterSecret.bytes, "master secret", randoms(hd, true), SSLBytes(), 48)
                             : sslv3Expand(hd->premasterSecret.bytes, randoms(hd, true), 48, providerOf(hd)));
  hd->session->data()->masterSecret = NTXBuffer(ms.bytes.data(), static_cast<unsigned long>(ms.bytes.size()));
  hd->session->data()->masterSecret.setSensitiveData();
  ssl_wipe(hd->premasterSecret.bytes);
}

void TLSV10Protocol::MakeMasterSecret() {
  SSLHandle* hd = d_handle;
  // With extended random blocks each follows its side's random.
  SSLSecret client(SSLBytes(hd->clientRandom, hd->clientRandom + 32));
  client.bytes.insert(client.bytes.end(), hd->clientExtendedRandom.begin(), hd->clientExtendedRandom.end());
  SSLSecret server(SSLBytes(hd->serverRandom, hd->serverRandom + 32));
  server.bytes.insert(server.bytes.end(), hd->serverExtendedRandom.begin(), hd->serverExtendedRandom.end());
  SSLSecret ms(prfBytes(this, hd->premasterSecret.bytes, "master secret", client.bytes, server.bytes, 48));
  hd->session->data()->masterSecret = NTXBuffer(ms.bytes.data(), static_cast<unsigned long>(ms.bytes.size()));
  hd->session->data()->masterSecret.setSensitiveData();
  ssl_wipe(hd->premasterSecret.bytes);
}

void SSLV3Protocol::GenerateKeyBlock(std::size_t length) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  hd->keyBlock.bytes = fipsSuite(hd) ? prfBytes(this, ms.bytes, "key expansion", randoms(hd, false), SSLBytes(), length)
                                      : sslv3Expand(ms.bytes, randoms(hd, false), length, providerOf(hd));
}

void TLSV10Protocol::GenerateKeyBlock(std::size_t length) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  hd->keyBlock.bytes = prfBytes(this, ms.bytes, "key expansion", randoms(hd, false), SSLBytes(), length);
}

KeyBlock::~KeyBlock() {
  ssl_wipe(bytes);
  explicit_bzero(clientWriteMacSecret, sizeof clientWriteMacSecret);
  explicit_bzero(serverWriteMacSecret, sizeof serverWriteMacSecret);
  explicit_bzero(clientWriteKey, sizeof clientWriteKey);
  explicit_bzero(serverWriteKey, sizeof serverWriteKey);
  explicit_bzero(clientWriteIV, sizeof clientWriteIV);
  explicit_bzero(serverWriteIV, sizeof serverWriteIV);
}

// Derives the key block from the master secret and hands it to ProcessKeyBlock.
void SSLV3Protocol::MakeWriteKeys() {
  SSLHandle* hd = d_handle;
  const CipherSpec& s = hd->pendingCipherSpec;
  const std::size_t macLength = static_cast<std::size_t>(s.Hash_Size);
  const std::size_t keyLength = static_cast<std::size_t>(s.Key_Size);
  const std::size_t ivLength = static_cast<std::size_t>(s.IV_Size);
  KeyBlock& kb = hd->keyBlock;
  if (macLength > sizeof kb.clientWriteMacSecret) {
    ssl_tracef(SSL_TRACE_ERROR, "Bad cipher, hash size %d too big", static_cast<int>(macLength));
    fail(SSL_STATUS_UNKNOWN, "Bad cipher, hash size too big");
  }
  if (keyLength > sizeof kb.clientWriteKey) {
    ssl_tracef(SSL_TRACE_ERROR, "Bad cipher, key size %d too big", static_cast<int>(keyLength));
    fail(SSL_STATUS_UNKNOWN, "Bad cipher, key size too big");
  }
  if (ivLength != 0 && ivLength > sizeof kb.clientWriteIV) {
    ssl_tracef(SSL_TRACE_ERROR, "Bad cipher, IV size %d is bad", static_cast<int>(ivLength));
    fail(SSL_STATUS_UNKNOWN, "Bad cipher, IV size is bad");
  }
  const int exportClass = s.Export_Class;
  // 40-bit export suites derive their IVs apart from the key block.
  const std::size_t length = exportClass == 2 ? 2 * (macLength + keyLength) : 2 * (macLength + keyLength + ivLength);
  GenerateKeyBlock(length);
  struct Wipe {
    SSLBytes& b;
    ~Wipe() { ssl_wipe(b); }
  } wipe{kb.bytes};
  ProcessKeyBlock(kb.bytes.data(), macLength, keyLength, ivLength, exportClass);
  makePendingKeys(macLength, keyLength, ivLength);
}

void SSLV3Protocol::copyMacSecrets(const unsigned char* block, std::size_t macLength) {
  KeyBlock& kb = d_handle->keyBlock;
  std::memcpy(kb.clientWriteMacSecret, block, macLength);
  std::memcpy(kb.serverWriteMacSecret, block + macLength, macLength);
}

int SSLV3Protocol::ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                   std::size_t ivLength, int exportClass) {
  copyMacSecrets(block, macLength);
  d_handle->keyBlock.explicitIV = false;
  if (exportClass == 0) {
    SaveKeyMaterial(block, macLength, keyLength, ivLength);
    return 0;
  }
  return ProcessKeyBlockExport(block, macLength, keyLength, ivLength);
}

void SSLV3Protocol::SaveKeyMaterial(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength) {
  if (keyLength == 0) return;
  KeyBlock& kb = d_handle->keyBlock;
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

// Copies the first n bytes of from into to, wiping from.
void takeBytes(unsigned char* to, SSLBytes& from, std::size_t n) {
  std::memcpy(to, from.data(), n);
  ssl_wipe(from);
}

std::size_t exportKeyLength(const CipherSpec& s) { return ssl_specBulk(s) == SSLBulk::DES_CBC ? 8u : 16u; }

}  // namespace

int SSLV3Protocol::ProcessKeyBlockExport(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                         std::size_t ivLength) {
  if (keyLength == 0) return 0;
  SSLHandle* hd = d_handle;
  KeyBlock& kb = hd->keyBlock;
  kb.writeKeyLength = exportKeyLength(hd->pendingCipherSpec);
  const NTXKRYAlgorithmFactory* pv = providerOf(hd);
  const unsigned char* ck = block + 2 * macLength;
  const unsigned char* sk = ck + keyLength;
  const SSLBytes cs = randoms(hd, true), sc = randoms(hd, false);
  SSLSecret cin(SSLBytes(ck, ck + keyLength)), sin(SSLBytes(sk, sk + keyLength));
  cin.bytes.insert(cin.bytes.end(), cs.begin(), cs.end());
  sin.bytes.insert(sin.bytes.end(), sc.begin(), sc.end());
  SSLBytes key = MD_Hash(SSLHash::MD5, cin.bytes.data(), cin.bytes.size(), pv);
  takeBytes(kb.clientWriteKey, key, 16);
  key = MD_Hash(SSLHash::MD5, sin.bytes.data(), sin.bytes.size(), pv);
  takeBytes(kb.serverWriteKey, key, 16);
  if (ivLength) {
    SSLBytes iv = MD_Hash(SSLHash::MD5, cs.data(), cs.size(), pv);
    takeBytes(kb.clientWriteIV, iv, ivLength);
    iv = MD_Hash(SSLHash::MD5, sc.data(), sc.size(), pv);
    takeBytes(kb.serverWriteIV, iv, ivLength);
  }
  return 0;
}

int TLSV10Protocol::ProcessKeyBlockExport(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                          std::size_t ivLength) {
  if (keyLength == 0) return 0;
  SSLHandle* hd = d_handle;
  KeyBlock& kb = hd->keyBlock;
  kb.writeKeyLength = exportKeyLength(hd->pendingCipherSpec);
  const unsigned char* ck = block + 2 * macLength;
  const unsigned char* sk = ck + keyLength;
  const SSLBytes cs = randoms(hd, true);
  const SSLSecret cin(SSLBytes(ck, ck + keyLength)), sin(SSLBytes(sk, sk + keyLength));
  SSLBytes key = prfBytes(this, cin.bytes, "client write key", cs, SSLBytes(), 16);
  takeBytes(kb.clientWriteKey, key, 16);
  key = prfBytes(this, sin.bytes, "server write key", cs, SSLBytes(), 16);
  takeBytes(kb.serverWriteKey, key, 16);
  if (ivLength) {
    SSLBytes ivs = prfBytes(this, SSLBytes(), "IV block", cs, SSLBytes(), 2 * ivLength);
    std::memcpy(kb.clientWriteIV, ivs.data(), ivLength);
    std::memcpy(kb.serverWriteIV, ivs.data() + ivLength, ivLength);
    ssl_wipe(ivs);
  }
  return 0;
}

int TLSV11Protocol::TLSV11ProtocolProcessKeyBlock(const unsigned char* block, std::size_t macLength,
                                                  std::size_t keyLength, std::size_t ivLength, int exportClass,
                                                  bool aead) {
  if (!aead) copyMacSecrets(block, macLength);
  if (exportClass == 2 || exportClass == 3) {
    ssl_trace(SSL_TRACE_ERROR, "Bad TLS 1.1 or greater cipher");
    fail(SSL_STATUS_NO_CIPHERS, "Bad TLS 1.1 or greater cipher");
  }
  SaveKeyMaterial(block, macLength, keyLength, ivLength);
  KeyBlock& kb = d_handle->keyBlock;
  if (!aead) {
    explicit_bzero(kb.clientWriteIV, ivLength);
    explicit_bzero(kb.serverWriteIV, ivLength);
  }
  kb.explicitIV = true;
  return 0;
}

int TLSV11Protocol::ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength, int exportClass) {
  return TLSV11ProtocolProcessKeyBlock(block, macLength, keyLength, ivLength, exportClass, false);
}

int TLSV12Protocol::ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength, int exportClass) {
  const bool aead = d_handle->pendingCipherSpec.Cipher_Type == 2;
  return TLSV11ProtocolProcessKeyBlock(block, macLength, keyLength, ivLength, exportClass, aead);
}

// Each side writes with its own half and reads with the peer's.
void SSLV3Protocol::makePendingKeys(std::size_t macLength, std::size_t keyLength, std::size_t ivLength) {
  SSLHandle* hd = d_handle;
  const SSLBulk bulk = ssl_specBulk(hd->pendingCipherSpec);
  const KeyBlock& kb = hd->keyBlock;
  const bool server = hd->isServer;
  const bool aead = hd->pendingCipherSpec.Cipher_Type == 2;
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
  hd->pendingWriteFixedIV.bytes = aead ? bytes(ownIV, ivLength) : SSLBytes();
  hd->pendingReadFixedIV.bytes = aead ? bytes(peerIV, ivLength) : SSLBytes();
  const NTXKRYAlgorithmFactory* pv = providerOf(hd);
  const SSLSecret wkey(bytes(ownKey, key)), rkey(bytes(peerKey, key));
  SSLBytes wiv = aead ? SSLBytes() : bytes(ownIV, ivLength), riv = aead ? SSLBytes() : bytes(peerIV, ivLength);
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
  spec = hd->pendingCipherSpec;
  std::unique_ptr<KRYContext>& pendingCipher = write ? hd->pendingWriteCipher : hd->pendingReadCipher;
  SSLSecret& pendingSecret = write ? hd->pendingWriteMacSecret : hd->pendingReadMacSecret;
  (write ? hd->writeMacDigest : hd->readMacDigest).reset();
  (write ? hd->writeCipher : hd->readCipher) = std::move(pendingCipher);
  (write ? hd->writeMacSecret : hd->readMacSecret) = pendingSecret;
  (write ? hd->writeFixedIV : hd->readFixedIV) = write ? hd->pendingWriteFixedIV : hd->pendingReadFixedIV;
  ssl_wipe(pendingSecret.bytes);
  (write ? hd->writeSequence : hd->readSequence) = 0;
  (write ? hd->writeByteCount : hd->readByteCount) = 0;
  (write ? hd->writeCompressionMethod : hd->readCompressionMethod) = hd->compressionMethod;
  if (hd->session) hd->session->data()->compressionMethod = hd->compressionMethod;
}

// The TLS 1.2 record MAC: a keyed digest under the direction's secret.
int installKeyedMac(SSLHandle* hd, bool write) {
  const CipherSpec& spec = write ? hd->writeCipherSpec : hd->readCipherSpec;
  if (spec.Cipher_Type == 2 || spec.Hash_Size == 0) return 0;
  SSLHash kind;
  switch (spec.MAC_Alg) {
    case 2: kind = SSLHash::SHA1; break;
    case 3: kind = SSLHash::SHA256; break;
    case 4: kind = SSLHash::SHA384; break;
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

}  // namespace

int SSLV3Protocol::UpdateWriteKey() {
  try {
    installPending(d_handle, true);
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

int SSLV3Protocol::UpdateReadKey() {
  try {
    installPending(d_handle, false);
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

int TLSV12Protocol::UpdateWriteKey() {
  try {
    installPending(d_handle, true);
    return installKeyedMac(d_handle, true);
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

int TLSV12Protocol::UpdateReadKey() {
  try {
    installPending(d_handle, false);
    return installKeyedMac(d_handle, false);
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

// SSLv3 MAC: hash(secret + pad2 + hash(secret + pad1 + seq + type + length + data)).
SSLBytes SSLV3Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  const SSLHash mac = ssl_specMac(write ? hd->writeCipherSpec : hd->readCipherSpec);
  const SSLBytes& secret = write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes;
  const uint64_t seq = write ? hd->writeSequence : hd->readSequence;
  const std::size_t padLength = mac == SSLHash::MD5 ? 48 : 40;
  SSLBytes inner = secret;
  inner.insert(inner.end(), padLength, 0x36);
  for (int i = 7; i >= 0; --i) inner.push_back(static_cast<unsigned char>(seq >> (8 * i)));
  inner.push_back(static_cast<unsigned char>(type));
  inner.push_back(static_cast<unsigned char>(length >> 8));
  inner.push_back(static_cast<unsigned char>(length));
  inner.insert(inner.end(), data, data + length);
  const SSLBytes ih = MD_Hash(mac, inner.data(), inner.size(), providerOf(hd));
  ssl_wipe(inner);
  SSLBytes outer = secret;
  outer.insert(outer.end(), padLength, 0x5c);
  outer.insert(outer.end(), ih.begin(), ih.end());
  SSLBytes out = MD_Hash(mac, outer.data(), outer.size(), providerOf(hd));
  ssl_wipe(outer);
  return out;
}

// TLS MAC: HMAC(secret, seq + type + version + length + data).
SSLBytes TLSV10Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  const CipherSpec& s = write ? hd->writeCipherSpec : hd->readCipherSpec;
  const uint64_t seq = write ? hd->writeSequence : hd->readSequence;
  unsigned char head[13];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(seq >> (8 * (7 - i)));
  head[8] = static_cast<unsigned char>(type);
  head[9] = hd->versionMajor;
  head[10] = hd->versionMinor;
  head[11] = static_cast<unsigned char>(length >> 8);
  head[12] = static_cast<unsigned char>(length);
  std::unique_ptr<SSLHmac>& m = write ? hd->writeMacDigest : hd->readMacDigest;
  if (!m) m.reset(new SSLHmac(ssl_specMac(s), write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes, providerOf(hd)));
  return m->mac(head, sizeof head, data, length);
}

SSLBytes TLSV12Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  const std::unique_ptr<SSLHmac>& m = write ? hd->writeMacDigest : hd->readMacDigest;
  if (!m) fail(SSL_STATUS_UNKNOWN, "no record MAC in force");
  const uint64_t seq = write ? hd->writeSequence : hd->readSequence;
  unsigned char head[13];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(seq >> (8 * (7 - i)));
  head[8] = static_cast<unsigned char>(type);
  head[9] = hd->versionMajor;
  head[10] = hd->versionMinor;
  head[11] = static_cast<unsigned char>(length >> 8);
  head[12] = static_cast<unsigned char>(length);
  SSLBytes out = m->mac(head, sizeof head, data, length);
  const std::size_t macLength = static_cast<std::size_t>((write ? hd->writeCipherSpec : hd->readCipherSpec).Hash_Size);
  if (out.size() > macLength) out.resize(macLength);
  return out;
}

// SSLv3 Finished: MD5 and SHA-1 of (log + sender + master + pad1), then of
// (master + pad2 + that).
SSLBytes SSLV3Protocol::MakeFinishMessage(bool fromServer) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLBytes ms(m.getValue(), m.getValue() + m.getLength());
  const unsigned char* sender = reinterpret_cast<const unsigned char*>(fromServer ? "SRVR" : "CLNT");
  SSLBytes out;
  for (SSLHash kind : {SSLHash::MD5, SSLHash::SHA1}) {
    const std::size_t pad = kind == SSLHash::MD5 ? 48 : 40;
    SSLBytes inner = hd->handshakeMessages;
    inner.insert(inner.end(), sender, sender + 4);
    inner.insert(inner.end(), ms.begin(), ms.end());
    inner.insert(inner.end(), pad, 0x36);
    const SSLBytes ih = MD_Hash(kind, inner.data(), inner.size(), providerOf(hd));
    SSLBytes outer = ms;
    outer.insert(outer.end(), pad, 0x5c);
    outer.insert(outer.end(), ih.begin(), ih.end());
    const SSLBytes oh = MD_Hash(kind, outer.data(), outer.size(), providerOf(hd));
    ssl_wipe(outer);
    out.insert(out.end(), oh.begin(), oh.end());
  }
  SSLBytes wipeMs = ms;
  ssl_wipe(wipeMs);
  return out;
}

SSLBytes TLSV10Protocol::MakeFinishMessage(bool fromServer) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  SSLBytes seed = MD_Hash(SSLHash::MD5, hd->handshakeMessages.data(), hd->handshakeMessages.size(), providerOf(hd));
  const SSLBytes sha = MD_Hash(SSLHash::SHA1, hd->handshakeMessages.data(), hd->handshakeMessages.size(), providerOf(hd));
  seed.insert(seed.end(), sha.begin(), sha.end());
  return prfBytes(this, ms.bytes, fromServer ? "server finished" : "client finished", seed, SSLBytes(), 12);
}

SSLBytes TLSV12Protocol::MakeFinishMessage(bool fromServer) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  const SSLHash kind = ssl_specPrfHash(hd->pendingCipherSpec);
  const SSLBytes seed = MD_Hash(kind, hd->handshakeMessages.data(), hd->handshakeMessages.size(), providerOf(hd));
  return prfBytes(this, ms.bytes, fromServer ? "server finished" : "client finished", seed, SSLBytes(), 12);
}
