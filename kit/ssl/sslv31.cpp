// Cipher specs and key derivation: master secrets, key blocks, MAC secrets, keys and
// IVs for SSLv3 and TLS 1.0 to 1.2, installed into the pending read and write
// directions until the ChangeCipherSpec switches them in.
#include <string.h>

#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"

namespace {

using B = SSLBulk;
using H = SSLHash;

// code, key exchange, bulk, key material, cipher key, IV, MAC, PRF hash, export, TLS 1.2 only
const CipherSpec kSpecs[] = {
  {0x0000, SSL_KX_RSA, B::NONE, 0, 0, 0, H::NONE, H::SHA256, false, false},
  {0x0001, SSL_KX_RSA, B::NONE, 0, 0, 0, H::MD5, H::SHA256, false, false},
  {0x0002, SSL_KX_RSA, B::NONE, 0, 0, 0, H::SHA1, H::SHA256, false, false},
  {0x0003, SSL_KX_RSA, B::RC4, 5, 16, 0, H::MD5, H::SHA256, true, false},
  {0x0004, SSL_KX_RSA, B::RC4, 16, 16, 0, H::MD5, H::SHA256, false, false},
  {0x0005, SSL_KX_RSA, B::RC4, 16, 16, 0, H::SHA1, H::SHA256, false, false},
  {0x0006, SSL_KX_RSA, B::RC2_CBC, 5, 16, 8, H::MD5, H::SHA256, true, false},
  {0x0008, SSL_KX_RSA, B::DES_CBC, 5, 8, 8, H::SHA1, H::SHA256, true, false},
  {0x0009, SSL_KX_RSA, B::DES_CBC, 8, 8, 8, H::SHA1, H::SHA256, false, false},
  {0x000A, SSL_KX_RSA, B::DES3_CBC, 24, 24, 8, H::SHA1, H::SHA256, false, false},
  {0x002F, SSL_KX_RSA, B::AES_CBC, 16, 16, 16, H::SHA1, H::SHA256, false, false},
  {0x0035, SSL_KX_RSA, B::AES_CBC, 32, 32, 16, H::SHA1, H::SHA256, false, false},
  {0x003B, SSL_KX_RSA, B::NONE, 0, 0, 0, H::SHA256, H::SHA256, false, true},
  {0x003C, SSL_KX_RSA, B::AES_CBC, 16, 16, 16, H::SHA256, H::SHA256, false, true},
  {0x003D, SSL_KX_RSA, B::AES_CBC, 32, 32, 16, H::SHA256, H::SHA256, false, true},
  {0x0062, SSL_KX_RSA, B::DES_CBC, 8, 8, 8, H::SHA1, H::SHA256, true, false},
  {0x0064, SSL_KX_RSA, B::RC4, 7, 16, 0, H::SHA1, H::SHA256, true, false},
  {0x009C, SSL_KX_RSA, B::AES_GCM, 16, 16, 4, H::NONE, H::SHA256, false, true},
  {0x009D, SSL_KX_RSA, B::AES_GCM, 32, 32, 4, H::NONE, H::SHA384, false, true},
  {0xC006, SSL_KX_ECDHE_ECDSA, B::NONE, 0, 0, 0, H::SHA1, H::SHA256, false, false},
  {0xC007, SSL_KX_ECDHE_ECDSA, B::RC4, 16, 16, 0, H::SHA1, H::SHA256, false, false},
  {0xC008, SSL_KX_ECDHE_ECDSA, B::DES3_CBC, 24, 24, 8, H::SHA1, H::SHA256, false, false},
  {0xC009, SSL_KX_ECDHE_ECDSA, B::AES_CBC, 16, 16, 16, H::SHA1, H::SHA256, false, false},
  {0xC00A, SSL_KX_ECDHE_ECDSA, B::AES_CBC, 32, 32, 16, H::SHA1, H::SHA256, false, false},
  {0xC010, SSL_KX_ECDHE_RSA, B::NONE, 0, 0, 0, H::SHA1, H::SHA256, false, false},
  {0xC011, SSL_KX_ECDHE_RSA, B::RC4, 16, 16, 0, H::SHA1, H::SHA256, false, false},
  {0xC012, SSL_KX_ECDHE_RSA, B::DES3_CBC, 24, 24, 8, H::SHA1, H::SHA256, false, false},
  {0xC013, SSL_KX_ECDHE_RSA, B::AES_CBC, 16, 16, 16, H::SHA1, H::SHA256, false, false},
  {0xC014, SSL_KX_ECDHE_RSA, B::AES_CBC, 32, 32, 16, H::SHA1, H::SHA256, false, false},
  {0xC023, SSL_KX_ECDHE_ECDSA, B::AES_CBC, 16, 16, 16, H::SHA256, H::SHA256, false, true},
  {0xC024, SSL_KX_ECDHE_ECDSA, B::AES_CBC, 32, 32, 16, H::SHA384, H::SHA384, false, true},
  {0xC027, SSL_KX_ECDHE_RSA, B::AES_CBC, 16, 16, 16, H::SHA256, H::SHA256, false, true},
  {0xC028, SSL_KX_ECDHE_RSA, B::AES_CBC, 32, 32, 16, H::SHA384, H::SHA384, false, true},
  {0xC02B, SSL_KX_ECDHE_ECDSA, B::AES_GCM, 16, 16, 4, H::NONE, H::SHA256, false, true},
  {0xC02C, SSL_KX_ECDHE_ECDSA, B::AES_GCM, 32, 32, 4, H::NONE, H::SHA384, false, true},
  {0xC02F, SSL_KX_ECDHE_RSA, B::AES_GCM, 16, 16, 4, H::NONE, H::SHA256, false, true},
  {0xC030, SSL_KX_ECDHE_RSA, B::AES_GCM, 32, 32, 4, H::NONE, H::SHA384, false, true},
  {0xFEFE, SSL_KX_RSA, B::DES_CBC, 8, 8, 8, H::SHA1, H::SHA256, false, false},
  {0xFEFF, SSL_KX_RSA, B::DES3_CBC, 24, 24, 8, H::SHA1, H::SHA256, false, false},
};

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
bool fipsSuite(const SSLHandle* h) {
  const CipherSpec* s = h->pendingCipherSpec;
  return s && (s->code == 0xFEFE || s->code == 0xFEFF);
}

}  // namespace

const CipherSpec* ssl_findCipherSpec(uint32_t code) {
  for (const CipherSpec& s : kSpecs)
    if (s.code == code) return &s;
  return nullptr;
}

const CipherSpec* ssl_cipherSpecTable(std::size_t* count) {
  if (count) *count = sizeof kSpecs / sizeof kSpecs[0];
  return kSpecs;
}

bool GetIsV3CipherIncluded(uint16_t suite, const unsigned char* list, std::size_t length) {
  if (length % 2 != 0) return false;
  for (std::size_t i = 0; i < length; i += 2)
    if ((static_cast<uint16_t>(list[i]) << 8 | list[i + 1]) == suite) return true;
  return false;
}

namespace {

// The TLS 1.0/1.1 function on the handle's MD5 and SHA-1 engines.
SSLBytes prf10(SSLHandle* hd, const SSLBytes& secret, const char* label, const SSLBytes& seed, std::size_t length) {
  if (hd->handshakeMd5 && hd->handshakeSha1)
    return ssl_PRF_TLS10(hd->handshakeMd5, hd->handshakeSha1, secret, label, seed, length);
  return ssl_PRF_TLS10(secret, label, seed, length, providerOf(hd));
}

}  // namespace

SSLBytes SSLV3Protocol::PRF(const SSLBytes& secret, const char*, const SSLBytes& seed, std::size_t length) {
  return sslv3Expand(secret, seed, length, providerOf(d_handle));
}

SSLBytes TLSV10Protocol::PRF(const SSLBytes& secret, const char* label, const SSLBytes& seed, std::size_t length) {
  return prf10(d_handle, secret, label, seed, length);
}

SSLBytes TLSV12Protocol::PRF(const SSLBytes& secret, const char* label, const SSLBytes& seed, std::size_t length) {
  const CipherSpec* s = d_handle->pendingCipherSpec;
  return ssl_PRF_TLS12(s ? s->PRF_Hash : SSLHash::SHA256, secret, label, seed, length, providerOf(d_handle));
}

void SSLV3Protocol::MakeMasterSecret() {
  SSLHandle* hd = d_handle;
  SSLSecret ms(fipsSuite(hd) ? prf10(hd, hd->premasterSecret.bytes, "master secret", randoms(hd, true), 48)
                             : sslv3Expand(hd->premasterSecret.bytes, randoms(hd, true), 48, providerOf(hd)));
  hd->session->data()->masterSecret = NTXBuffer(ms.bytes.data(), static_cast<unsigned long>(ms.bytes.size()));
  hd->session->data()->masterSecret.setSensitiveData();
  ssl_wipe(hd->premasterSecret.bytes);
}

void TLSV10Protocol::MakeMasterSecret() {
  SSLHandle* hd = d_handle;
  // With extended random blocks each follows its side's random.
  SSLSecret seed(SSLBytes(hd->clientRandom, hd->clientRandom + 32));
  seed.bytes.insert(seed.bytes.end(), hd->clientExtendedRandom.begin(), hd->clientExtendedRandom.end());
  seed.bytes.insert(seed.bytes.end(), hd->serverRandom, hd->serverRandom + 32);
  seed.bytes.insert(seed.bytes.end(), hd->serverExtendedRandom.begin(), hd->serverExtendedRandom.end());
  SSLSecret ms(PRF(hd->premasterSecret.bytes, "master secret", seed.bytes, 48));
  hd->session->data()->masterSecret = NTXBuffer(ms.bytes.data(), static_cast<unsigned long>(ms.bytes.size()));
  hd->session->data()->masterSecret.setSensitiveData();
  ssl_wipe(hd->premasterSecret.bytes);
}

void SSLV3Protocol::GenerateKeyBlock(std::size_t length) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  hd->keyBlock.bytes = fipsSuite(hd) ? prf10(hd, ms.bytes, "key expansion", randoms(hd, false), length)
                                      : sslv3Expand(ms.bytes, randoms(hd, false), length, providerOf(hd));
}

void TLSV10Protocol::GenerateKeyBlock(std::size_t length) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  hd->keyBlock.bytes = PRF(ms.bytes, "key expansion", randoms(hd, false), length);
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

int SSLV3Protocol::exportClassOf(const CipherSpec* cs) {
  if (!cs->exportable) return 0;
  return cs->Key_Size <= 5 ? 2 : 3;
}

// Derives the key block from the master secret and hands it to ProcessKeyBlock.
void SSLV3Protocol::MakeWriteKeys() {
  SSLHandle* hd = d_handle;
  const CipherSpec* s = hd->pendingCipherSpec;
  const std::size_t macLength = ssl_hashLength(s->MAC_Alg);
  const std::size_t keyLength = static_cast<std::size_t>(s->Key_Size);
  const std::size_t ivLength = static_cast<std::size_t>(s->IV_Size);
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
  const int exportClass = exportClassOf(s);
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

std::size_t exportKeyLength(const CipherSpec* s) { return s->Cipher_Alg == SSLBulk::DES_CBC ? 8u : 16u; }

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
  SSLBytes key = PRF(cin.bytes, "client write key", cs, 16);
  takeBytes(kb.clientWriteKey, key, 16);
  key = PRF(sin.bytes, "server write key", cs, 16);
  takeBytes(kb.serverWriteKey, key, 16);
  if (ivLength) {
    SSLBytes ivs = PRF(SSLBytes(), "IV block", cs, 2 * ivLength);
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
  const bool aead = d_handle->pendingCipherSpec->Cipher_Alg == SSLBulk::AES_GCM;
  return TLSV11ProtocolProcessKeyBlock(block, macLength, keyLength, ivLength, exportClass, aead);
}

// Each side writes with its own half and reads with the peer's.
void SSLV3Protocol::makePendingKeys(std::size_t macLength, std::size_t keyLength, std::size_t ivLength) {
  SSLHandle* hd = d_handle;
  const CipherSpec* s = hd->pendingCipherSpec;
  const KeyBlock& kb = hd->keyBlock;
  const bool server = hd->isServer;
  const bool aead = s->Cipher_Alg == SSLBulk::AES_GCM;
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
  hd->pendingWriteCipher.reset(new KRYContext(s->Cipher_Alg, wkey.bytes, wiv, true, pv));
  hd->pendingReadCipher.reset(new KRYContext(s->Cipher_Alg, rkey.bytes, riv, false, pv));
  hd->pendingWriteCipher->handle = hd;
  hd->pendingReadCipher->handle = hd;
  ssl_wipe(wiv);
  ssl_wipe(riv);
}

void SSLV3Protocol::UpdateWriteKey() {
  SSLHandle* hd = d_handle;
  hd->writeCipher = std::move(hd->pendingWriteCipher);
  hd->writeMacSecret = hd->pendingWriteMacSecret;
  hd->writeMacDigest.reset();
  hd->writeFixedIV = hd->pendingWriteFixedIV;
  ssl_wipe(hd->pendingWriteMacSecret.bytes);
  hd->writeCipherSpec = hd->pendingCipherSpec;
  hd->writeSequence = 0;
  hd->writeByteCount = 0;
  hd->writeCompressionMethod = hd->compressionMethod;
  if (hd->session) hd->session->data()->compressionMethod = hd->compressionMethod;
}

void SSLV3Protocol::UpdateReadKey() {
  SSLHandle* hd = d_handle;
  hd->readCipher = std::move(hd->pendingReadCipher);
  hd->readMacSecret = hd->pendingReadMacSecret;
  hd->readMacDigest.reset();
  hd->readFixedIV = hd->pendingReadFixedIV;
  ssl_wipe(hd->pendingReadMacSecret.bytes);
  hd->readCipherSpec = hd->pendingCipherSpec;
  hd->readSequence = 0;
  hd->readByteCount = 0;
  hd->readCompressionMethod = hd->compressionMethod;
  if (hd->session) hd->session->data()->compressionMethod = hd->compressionMethod;
}

// SSLv3 MAC: hash(secret + pad2 + hash(secret + pad1 + seq + type + length + data)).
SSLBytes SSLV3Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  const CipherSpec* s = write ? hd->writeCipherSpec : hd->readCipherSpec;
  const SSLBytes& secret = write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes;
  const uint64_t seq = write ? hd->writeSequence : hd->readSequence;
  const std::size_t padLength = s->MAC_Alg == SSLHash::MD5 ? 48 : 40;
  SSLBytes inner = secret;
  inner.insert(inner.end(), padLength, 0x36);
  for (int i = 7; i >= 0; --i) inner.push_back(static_cast<unsigned char>(seq >> (8 * i)));
  inner.push_back(static_cast<unsigned char>(type));
  inner.push_back(static_cast<unsigned char>(length >> 8));
  inner.push_back(static_cast<unsigned char>(length));
  inner.insert(inner.end(), data, data + length);
  const SSLBytes ih = MD_Hash(s->MAC_Alg, inner.data(), inner.size(), providerOf(hd));
  ssl_wipe(inner);
  SSLBytes outer = secret;
  outer.insert(outer.end(), padLength, 0x5c);
  outer.insert(outer.end(), ih.begin(), ih.end());
  SSLBytes mac = MD_Hash(s->MAC_Alg, outer.data(), outer.size(), providerOf(hd));
  ssl_wipe(outer);
  return mac;
}

// TLS MAC: HMAC(secret, seq + type + version + length + data).
SSLBytes TLSV10Protocol::CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  const CipherSpec* s = write ? hd->writeCipherSpec : hd->readCipherSpec;
  const uint64_t seq = write ? hd->writeSequence : hd->readSequence;
  unsigned char head[13];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(seq >> (8 * (7 - i)));
  head[8] = static_cast<unsigned char>(type);
  head[9] = hd->versionMajor;
  head[10] = hd->versionMinor;
  head[11] = static_cast<unsigned char>(length >> 8);
  head[12] = static_cast<unsigned char>(length);
  std::unique_ptr<SSLHmac>& m = write ? hd->writeMacDigest : hd->readMacDigest;
  if (!m) m.reset(new SSLHmac(s->MAC_Alg, write ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes, providerOf(hd)));
  return m->mac(head, sizeof head, data, length);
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
  return PRF(ms.bytes, fromServer ? "server finished" : "client finished", seed, 12);
}

SSLBytes TLSV12Protocol::MakeFinishMessage(bool fromServer) {
  SSLHandle* hd = d_handle;
  const NTXBuffer& m = hd->session->data()->masterSecret;
  const SSLSecret ms(SSLBytes(m.getValue(), m.getValue() + m.getLength()));
  const SSLHash kind = hd->pendingCipherSpec ? hd->pendingCipherSpec->PRF_Hash : SSLHash::SHA256;
  const SSLBytes seed = MD_Hash(kind, hd->handshakeMessages.data(), hd->handshakeMessages.size(), providerOf(hd));
  return PRF(ms.bytes, fromServer ? "server finished" : "client finished", seed, 12);
}
