// The SSLv2 handshake, client and server: RSA key exchange, key derivation from the
// master key, challenge and connection-id checks, optional client authentication
// and the SSLv2 store of the session cache.  Each side runs to the end in one call.
#include "kit/ssl/sslhp.h"

#include <cstring>
#include <memory>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslselect.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsidcache.h"
#include "kit/ssl/sslv3.h"

namespace {

// ERROR message codes.
enum : int {
  kV2ErrNoCipher = 1,
  kV2ErrNoCertificate = 2,
  kV2ErrBadCertificate = 4,
  kV2ErrMalformed = 16,  // a message this side cannot parse
};

constexpr unsigned char kV2CertificateX509 = 1;    // the one certificate type
constexpr int kV2SessionFamily = 20;               // the SSLv2 store's sessions
constexpr std::size_t kV2ConnectionIdLength = 16;  // the server's connection id
constexpr int kV2ExportSecretBytes = 5;  // of an export kind's master key, the rest travels in clear
// Fixed parts of the client's messages, before their variable fields.
constexpr std::size_t kV2ClientHelloFixed = 9;
constexpr std::size_t kV2MasterKeyFixed = 10;
constexpr std::size_t kV2ClientCertificateFixed = 6;

// The SSLv2 kinds' records: fips, cipher, MAC (MD5), PRF hash, curve class, cipher
// type, export class, hash, key, IV, block, key exchange.
const struct {
  int kind;
  CipherSpec spec;
} kV2Specs[] = {
  {SSL_CK_RC4_128_WITH_MD5, {0, 1, 1, 0, 0, 0, 0, 16, 16, 0, 0, SSL_KX_RSA}},
  {SSL_CK_RC4_128_EXPORT40_WITH_MD5, {0, 1, 1, 0, 0, 0, 2, 16, 16, 0, 0, SSL_KX_RSA}},
  {SSL_CK_RC2_128_CBC_WITH_MD5, {0, 2, 1, 0, 0, 1, 0, 16, 16, 8, 8, SSL_KX_RSA}},
  {SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5, {0, 2, 1, 0, 0, 1, 2, 16, 16, 8, 8, SSL_KX_RSA}},
  {SSL_CK_DES_64_CBC_WITH_MD5, {0, 3, 1, 0, 0, 1, 0, 16, 8, 8, 8, SSL_KX_RSA}},
  {SSL_CK_DES_192_EDE3_CBC_WITH_MD5, {0, 4, 1, 0, 0, 1, 0, 16, 24, 8, 8, SSL_KX_RSA}},
};

// Bytes of an export kind's master key that travel in clear.
std::size_t clearLength(const CipherSpec* s) {
  return s->Export_Class != 0 ? static_cast<std::size_t>(s->Key_Size - kV2ExportSecretBytes) : 0;
}

unsigned u16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

void put16(SSLBytes& out, std::size_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

void append(SSLBytes& out, const unsigned char* p, std::size_t n) {
  if (n) out.insert(out.end(), p, p + n);
}

SSLBytes bytesOf(const NTXBuffer& b) { return SSLBytes(b.getValue(), b.getValue() + b.getLength()); }

NTXBuffer sensitive(const unsigned char* p, std::size_t n) {
  NTXBuffer b(p, static_cast<unsigned long>(n));
  b.setSensitiveData();
  return b;
}

int fail(const char* text, int code) {
  ssl_trace(SSL_TRACE_ERROR, text);
  return code;
}

// A clear record of a 2-byte header around msg.
int sendClear(SSLHandle* hd, const SSLBytes& msg) {
  SSLBytes record;
  record.push_back(static_cast<unsigned char>(((msg.size() >> 8) & 0x7F) | 0x80));
  record.push_back(static_cast<unsigned char>(msg.size()));
  append(record, msg.data(), msg.size());
  return SendClearMsg(hd, record.data(), static_cast<int>(record.size()));
}

int sendEncrypted(SSLHandle* hd, const SSLBytes& msg) {
  const int r = SSL_Write(hd, msg.data(), static_cast<unsigned>(msg.size()));
  return r == static_cast<int>(msg.size()) ? 0 : (r < 0 ? r : SSL_ERR_IO);
}

// The next protected message into handshakeMessage: its length, or the record
// layer's code (a closed or would-block read is SSL_ERR_IO: the handshake does not resume).
int readMessage(SSLHandle* hd) {
  const int k = SSLV2_ReadMessage(hd);
  if ((k == 0 && hd->peerClosed) || k == SSL_STATUS_WOULD_BLOCK) return SSL_ERR_IO;
  if (k == 0) return fail("empty SSLv2 handshake message", SSL_ERR_HANDSHAKE_FAILED);
  if (k < 0) return k;
  const unsigned char* p = hd->messageBuffer.data() + hd->messageOffset;
  hd->handshakeMessage.assign(p, p + k);
  hd->messageOffset = hd->messageBuffer.size();
  return k;
}

// The code of an ERROR message, negated.
int peerError(const SSLBytes& m) { return -static_cast<int>(u16(m.data() + 1)); }

bool isError(const SSLBytes& m) { return m.size() == 3 && m[0] == SSL2_MT_ERROR; }

NTXSIDCacheManager* cacheOf(SSLHandle* hd) { return hd->context ? hd->context->sessionCache() : nullptr; }

// The own certificate: the first of the own chain, or empty.
SSLBytes ownCertificate(SSLHandle* hd) {
  std::vector<unsigned char> chain;
  if (cms_getMyCertChain(hd, chain) != 0 || chain.size() < 3) return SSLBytes();
  const std::size_t n = std::size_t(chain[0]) << 16 | std::size_t(chain[1]) << 8 | chain[2];
  if (n == 0 || 3 + n > chain.size()) return SSLBytes();
  return SSLBytes(chain.begin() + 3, chain.begin() + 3 + static_cast<long>(n));
}

// The peer's RSA key from its certificate into peerPublicKey: 0, or a negative code.
int takePeerKey(SSLHandle* hd, const SSLBytes& der) {
  if (!hd->peerPublicKey) hd->peerPublicKey = new NTXKRYKey;
  *hd->peerPublicKey = NTXKRYKey();
  const int rc = cms_getCertPublicKey(NTXBuffer(der.data(), static_cast<unsigned long>(der.size())), *hd->peerPublicKey);
  if (rc != 0) return rc < 0 ? rc : SSL_ERR_CERTIFICATE_REJECTED;
  if (hd->peerPublicKey->getAlgorithm() != NTXKRYKey::ALGORITHM_RSA) return SSL_ERR_CERTIFICATE_REJECTED;
  return 0;
}

int validate(SSLHandle* hd, const SSLBytes& der) {
  if (!hd->validatePeer) return 0;
  const int rc = cms_validateCert(hd, NTXBuffer(der.data(), static_cast<unsigned long>(der.size())));
  if (rc != 0 && hd->connection) hd->connection->lastValidationError = rc;
  return rc;
}

int GenerateMasterKey(SSLHandle* hd) {
  SSL_SENTRY("GenerateMasterKey");
  const CipherSpec* s = &hd->pendingCipherSpec;
  NtxSSLSessionData* d = hd->session->data();
  SSLSecret key(SSLBytes(static_cast<std::size_t>(s->Key_Size)));
  RNG_ProtectedGenRanBytes(hd->context, key.bytes.data(), key.bytes.size());
  d->masterSecret = sensitive(key.bytes.data(), key.bytes.size());
  d->keyArgument = NTXBuffer();
  if (s->IV_Size) {
    SSLBytes iv(static_cast<std::size_t>(s->IV_Size));
    RNG_ProtectedGenRanBytes(hd->context, iv.data(), iv.size());
    d->keyArgument = sensitive(iv.data(), iv.size());
  }
  return 0;
}

int SendClientMasterKey(SSLHandle* hd) {
  SSL_SENTRY("SendClientMasterKey");
  const CipherSpec* s = &hd->pendingCipherSpec;
  const NtxSSLSessionData* d = hd->session->data();
  const std::size_t clear = clearLength(s);
  const unsigned char* key = d->masterSecret.getValue();
  NTXBuffer encrypted;
  const int rc = cms_encryptData_RSAPKCS(
      hd->context, *hd->peerPublicKey,
      NTXBuffer(key + clear, static_cast<unsigned long>(d->masterSecret.getLength() - clear)), encrypted);
  if (rc != 0) return rc < 0 ? rc : SSL_ERR_HANDSHAKE_FAILED;
  SSLBytes m;
  m.push_back(SSL2_MT_CLIENT_MASTER_KEY);
  m.push_back(static_cast<unsigned char>(hd->cipherSuiteCode >> 16));
  m.push_back(static_cast<unsigned char>(hd->cipherSuiteCode >> 8));
  m.push_back(static_cast<unsigned char>(hd->cipherSuiteCode));
  put16(m, clear);
  put16(m, encrypted.getLength());
  put16(m, d->keyArgument.getLength());
  append(m, key, clear);
  append(m, encrypted.getValue(), encrypted.getLength());
  append(m, d->keyArgument.getValue(), d->keyArgument.getLength());
  return sendClear(hd, m);
}

}  // namespace

// Key material MD5(master key || '0'+i || challenge || connection id); the client
// reads with the first half and writes with the second.
int ProduceKeys(SSLHandle* hd) {
  SSL_SENTRY("ProduceKeys");
  const CipherSpec* s = &hd->pendingCipherSpec;
  const NtxSSLSessionData* d = hd->session->data();
  const std::size_t keySize = static_cast<std::size_t>(s->Key_Size);
  if (d->masterSecret.getLength() != keySize) return SSL_ERR_HANDSHAKE_FAILED;
  const NTXKRYAlgorithmFactory* provider = hd->context ? hd->context->provider() : nullptr;
  SSLSecret material;
  for (std::size_t i = 0; i < keySize / 8; ++i) {
    SSLSecret in;
    append(in.bytes, d->masterSecret.getValue(), keySize);
    in.bytes.push_back(static_cast<unsigned char>('0' + i));
    append(in.bytes, hd->v2Challenge.data(), hd->v2Challenge.size());
    append(in.bytes, hd->v2ConnectionId.data(), hd->v2ConnectionId.size());
    const SSLBytes block = MD_Hash(SSLHash::MD5, in.bytes.data(), in.bytes.size(), provider);
    append(material.bytes, block.data(), block.size());
  }
  SSLBytes first(material.bytes.begin(), material.bytes.begin() + static_cast<long>(keySize));
  SSLBytes second(material.bytes.begin() + static_cast<long>(keySize),
                  material.bytes.begin() + static_cast<long>(2 * keySize));
  const SSLBytes iv = bytesOf(d->keyArgument);
  if (s->IV_Size && iv.size() != static_cast<std::size_t>(s->IV_Size)) return SSL_ERR_HANDSHAKE_FAILED;
  SSLSecret readKey(hd->isServer ? second : first), writeKey(hd->isServer ? first : second);
  ssl_wipe(first);
  ssl_wipe(second);
  const int32_t keyLength = static_cast<int32_t>(keySize), ivLength = static_cast<int32_t>(iv.size());
  SSL_C_Destroy_Context(hd, hd->readCipherContext);
  hd->readCipherContext = nullptr;
  SSL_C_Destroy_Context(hd, hd->writeCipherContext);
  hd->writeCipherContext = nullptr;
  hd->readCipherContext = SSL_C_Create_Context(hd, readKey.bytes.data(), keyLength, iv.data(), ivLength);
  hd->writeCipherContext = SSL_C_Create_Context(hd, writeKey.bytes.data(), keyLength, iv.data(), ivLength);
  hd->readMacSecret = readKey;
  hd->writeMacSecret = writeKey;
  hd->readCipherSpec = hd->writeCipherSpec = *s;
  return 0;
}

namespace {

// What the certificate response signs: the client's read key, its write key, the
// challenge and the server's certificate.
SSLBytes signedKeys(SSLHandle* hd, const SSLBytes& challenge, const SSLBytes& serverCertificate) {
  SSLBytes data;
  const SSLBytes& clientRead = hd->isServer ? hd->writeMacSecret.bytes : hd->readMacSecret.bytes;
  const SSLBytes& clientWrite = hd->isServer ? hd->readMacSecret.bytes : hd->writeMacSecret.bytes;
  append(data, clientRead.data(), clientRead.size());
  append(data, clientWrite.data(), clientWrite.size());
  append(data, challenge.data(), challenge.size());
  append(data, serverCertificate.data(), serverCertificate.size());
  return data;
}

int SendClientCertificate(SSLHandle* hd, const unsigned char* challenge, std::size_t length) {
  SSL_SENTRY("SendClientCertificate");
  const SSLBytes cert = ownCertificate(hd);
  if (cert.empty()) return SendError(hd, kV2ErrNoCertificate, false);
  SSLBytes data = signedKeys(hd, SSLBytes(challenge, challenge + length), bytesOf(hd->session->data()->peerCertificate));
  NTXBuffer signature;
  const int rc = cms_signDataWithPrivate_MD5WithRSA(hd, NTXBuffer(data.data(), static_cast<unsigned long>(data.size())),
                                                    signature);
  ssl_wipe(data);
  if (rc != 0) return rc < 0 ? rc : SSL_ERR_CERTIFICATE_REJECTED;
  SSLBytes m;
  m.push_back(SSL2_MT_CLIENT_CERTIFICATE);
  m.push_back(1);
  put16(m, cert.size());
  put16(m, signature.getLength());
  append(m, cert.data(), cert.size());
  append(m, signature.getValue(), signature.getLength());
  return sendEncrypted(hd, m);
}

int CheckClientCertificate(SSLHandle* hd, const unsigned char* certificate, std::size_t certificateLength,
                           const unsigned char* response, std::size_t responseLength) {
  SSL_SENTRY("CheckClientCertificate");
  const SSLBytes own = ownCertificate(hd);
  if (own.empty()) return SendError(hd, kV2ErrNoCertificate, false);
  const SSLBytes cert(certificate, certificate + certificateLength);
  if (validate(hd, cert) != 0) {
    SendError(hd, kV2ErrBadCertificate, false);
    return SSL_ERR_CERTIFICATE_REJECTED;
  }
  int rc = takePeerKey(hd, cert);
  if (rc != 0) return rc;
  hd->session->data()->peerCertificate = NTXBuffer(cert.data(), static_cast<unsigned long>(cert.size()));
  SSLBytes data = signedKeys(hd, hd->v2CertRequestChallenge, own);
  bool verified = false;
  rc = cms_verifyData_MD5WithRSA(hd->context, *hd->peerPublicKey,
                                 NTXBuffer(data.data(), static_cast<unsigned long>(data.size())),
                                 NTXBuffer(response, static_cast<unsigned long>(responseLength)), &verified);
  ssl_wipe(data);
  if (rc != 0) return rc < 0 ? rc : SSL_STATUS_BAD_CERT;
  if (!verified) return fail("Server--client certificate response does not verify", SSL_STATUS_BAD_CERT);
  hd->clientCertificatePresent = true;
  return 0;
}

int SendServerHello(SSLHandle* hd, bool newSession, const unsigned char* kinds, std::size_t length) {
  SSL_SENTRY("SendServerHello");
  const SSLBytes cert = ownCertificate(hd);
  if (cert.empty()) {
    SendError(hd, kV2ErrNoCertificate, false);
    return SSL_STATUS_NO_CERTIFICATE;
  }
  NtxSSLSessionData* d = hd->session->data();
  int kind = -1;
  if (!newSession) {
    const unsigned char* c = d->cipherSpec.getValue();
    if (d->cipherSpec.getLength() == 3) kind = static_cast<int>(unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2]);
  } else {
    if (length % 3) {
      SendError(hd, kV2ErrNoCipher, false);
      return SSL_ERR_NOTHING_IN_COMMON;
    }
    kind = ssl_SelectV2Cipher(hd, NTXASNCBuffer(kinds, static_cast<unsigned>(length)));
    if (kind < 0) {
      SendError(hd, kV2ErrNoCipher, false);
      return fail("Server--no common SSLv2 cipher", SSL_ERR_NOTHING_IN_COMMON);
    }
    const unsigned char cs[3] = {static_cast<unsigned char>(kind >> 16), static_cast<unsigned char>(kind >> 8),
                                 static_cast<unsigned char>(kind)};
    d->cipherSpec = NTXBuffer(cs, 3);
  }
  if (SelectV2CipherSpec(kind, &hd->pendingCipherSpec) != 0)
    return fail("Server--unknown SSLv2 cipher kind", SSL_STATUS_UNKNOWN);
  hd->cipherSuiteCode = static_cast<uint32_t>(kind);
  SSLBytes m;
  m.push_back(SSL2_MT_SERVER_HELLO);
  m.push_back(newSession ? 0 : 1);
  m.push_back(kV2CertificateX509);
  m.push_back(0);
  m.push_back(hd->versionMajor);
  if (!newSession) {
    put16(m, 0);
    put16(m, 0);
  } else {
    put16(m, cert.size());
    put16(m, 3);
  }
  put16(m, hd->v2ConnectionId.size());
  if (newSession) {
    append(m, cert.data(), cert.size());
    m.push_back(static_cast<unsigned char>(kind >> 16));
    m.push_back(static_cast<unsigned char>(kind >> 8));
    m.push_back(static_cast<unsigned char>(kind));
  }
  append(m, hd->v2ConnectionId.data(), hd->v2ConnectionId.size());
  return sendClear(hd, m);
}

// The state a finished SSLv2 handshake leaves.
void connected(SSLHandle* hd) {
  hd->handshakeMessage.clear();
  hd->handshakeComplete = true;
  hd->state = SSL_STATE_CONNECT;
  hd->enabledProtocols = SSL_PROTOCOL_SSLV2;
  hd->recordType = 0;
  hd->messageBuffer.clear();
  hd->messageOffset = 0;
}

}  // namespace

int SendClientFinished(SSLHandle* hd) {
  SSL_SENTRY("SendClientFinished");
  SSLBytes finished{SSL2_MT_CLIENT_FINISHED};
  append(finished, hd->v2ConnectionId.data(), hd->v2ConnectionId.size());
  return sendEncrypted(hd, finished);
}

int SendServerVerify(SSLHandle* hd) {
  SSL_SENTRY("SendServerVerify");
  SSLBytes verify{SSL2_MT_SERVER_VERIFY};
  append(verify, hd->v2Challenge.data(), hd->v2Challenge.size());
  return sendEncrypted(hd, verify);
}

int SendRequestCertificate(SSLHandle* hd) {
  SSL_SENTRY("SendRequestCertificate");
  hd->v2CertRequestChallenge.assign(16, 0);
  RNG_ProtectedGenRanBytes(hd->context, hd->v2CertRequestChallenge.data(), 16);
  SSLBytes request{SSL2_MT_REQUEST_CERTIFICATE, 1};
  append(request, hd->v2CertRequestChallenge.data(), 16);
  return sendEncrypted(hd, request);
}

int SendServerFinished(SSLHandle* hd) {
  SSL_SENTRY("SendServerFinished");
  const NtxSSLSessionData* d = hd->session->data();
  SSLBytes done{SSL2_MT_SERVER_FINISHED};
  append(done, d->sessionId.getValue(), d->sessionId.getLength());
  return sendEncrypted(hd, done);
}

int SelectV2CipherSpec(int kind, CipherSpec* params) {
  SSL_SENTRY("SelectV2CipherSpec");
  for (const auto& s : kV2Specs)
    if (s.kind == kind) {
      *params = s.spec;
      return 0;
    }
  return SSL_STATUS_UNKNOWN;
}

int V2ClientHandshake(SSLHandle* hd) {
  SSL_SENTRY("V2ClientHandshake");
  const SSLBytes msg = hd->handshakeMessage;
  if (msg.size() < 12) {
    if (isError(msg)) return peerError(msg);
    return fail("Client--Unknown hp msg from server", SSL_ERR_HANDSHAKE_FAILED);
  }
  if (msg[0] != SSL2_MT_SERVER_HELLO) return fail("Client--Expected Server Hello and got something else", SSL_ERR_HANDSHAKE_FAILED);
  if (u16(msg.data() + 3) != 0x0002) return fail("Client--Received mis-matched version", SSL_ERR_HANDSHAKE_FAILED);
  hd->versionMajor = 2;
  hd->versionMinor = 0;
  const std::size_t certLength = u16(msg.data() + 5), kindsLength = u16(msg.data() + 7), idLength = u16(msg.data() + 9);
  // Only lengths past the message are refused; bytes left after them are not read.
  if (11 + certLength + kindsLength + idLength > msg.size())
    return fail("Client--Server hello msg len fault", SSL_ERR_HANDSHAKE_FAILED);
  const unsigned char* cert = msg.data() + 11;
  const unsigned char* kinds = cert + certLength;
  hd->v2ConnectionId.assign(kinds + kindsLength, kinds + kindsLength + idLength);
  setSessionProtocolFamily(*hd->session, kV2SessionFamily);
  NtxSSLSessionData* d = hd->session->data();
  if (msg[1] != 0) {
    const unsigned char* c = d->cipherSpec.getValue();
    const int kind = d->cipherSpec.getLength() == 3 ? static_cast<int>(unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2]) : -1;
    const int selected = SelectV2CipherSpec(kind, &hd->pendingCipherSpec);
    if (selected != 0) return selected;  // before the check that a session was offered
    if (d->newSession) return fail("Client--Expected SID and none found", SSL_ERR_HANDSHAKE_FAILED);
    hd->cipherSuiteCode = static_cast<uint32_t>(kind);
    hd->resumed = true;
  } else {
    if (msg[2] != 1) return fail("Client--Cert type is not X509", SSL_ERR_UNSUPPORTED);
    if (kindsLength == 0) return fail("Client--Cipher spec length = 0", SSL_ERR_HANDSHAKE_FAILED);
    d->newSession = true;
    d->sessionId = NTXBuffer();
    const SSLBytes der(cert, cert + certLength);
    d->peerCertificate = NTXBuffer(der.data(), static_cast<unsigned long>(der.size()));
    if (validate(hd, der) != 0) {
      SendError(hd, kV2ErrBadCertificate, false);
      return fail("Client--cms_validateCert error", SSL_ERR_CERTIFICATE_REJECTED);
    }
    const int kr = takePeerKey(hd, der);
    if (kr != 0) {
      SendError(hd, kV2ErrBadCertificate, false);
      return fail("Client--cms_GetCertPublicKey error", kr);
    }
    const int kind = ssl_SelectV2Cipher(hd, NTXASNCBuffer(kinds, static_cast<unsigned>(kindsLength)));
    if (kind < 0) {
      SendError(hd, kV2ErrNoCipher, false);
      return fail("Client--no common SSLv2 cipher", SSL_ERR_NOTHING_IN_COMMON);
    }
    const unsigned char cs[3] = {static_cast<unsigned char>(kind >> 16), static_cast<unsigned char>(kind >> 8),
                                 static_cast<unsigned char>(kind)};
    d->cipherSpec = NTXBuffer(cs, 3);
    hd->cipherSuiteCode = static_cast<uint32_t>(kind);
    if (SelectV2CipherSpec(kind, &hd->pendingCipherSpec) != 0)
      return fail("Client--Cipher spec mismatch", SSL_STATUS_UNKNOWN);
    int rc = GenerateMasterKey(hd);
    if (rc < 0) return fail("Client--Generate Master Key error", rc);
    rc = SendClientMasterKey(hd);
    if (rc < 0) return fail("Client--SendClientMasterKey error", rc);
  }
  int rc = ProduceKeys(hd);
  if (rc < 0) return fail("Client--Could not produce keys", rc);
  rc = readMessage(hd);
  if (rc < 1) return fail("Client--Could not read Server Verify message", SSL_ERR_IO);
  const SSLBytes& verify = hd->handshakeMessage;
  if (verify.size() != hd->v2Challenge.size() + 1)
    return fail("Client--Challenge data length: Server not equal Client", SSL_ERR_HANDSHAKE_FAILED);
  if (verify[0] != SSL2_MT_SERVER_VERIFY) return fail("Client--Expected Server Verify msg", SSL_ERR_HANDSHAKE_FAILED);
  if (!ssl_constantTimeEqual(verify.data() + 1, hd->v2Challenge.data(), hd->v2Challenge.size()))
    return fail("Client--Challenge data does not match Client--Server", SSL_ERR_HANDSHAKE_FAILED);
  rc = SendClientFinished(hd);
  if (rc < 0) return fail("Client--Send Client Finished failed", rc);
  for (;;) {
    rc = readMessage(hd);
    if (rc < 1) return fail("Client--Read Server finished msg failed", SSL_ERR_IO);
    const SSLBytes& m = hd->handshakeMessage;
    if (m.empty()) return SSL_ERR_HANDSHAKE_FAILED;
    if (m[0] == SSL2_MT_ERROR) {
      ssl_trace(SSL_TRACE_ERROR, "Client--Expected Server finished msg and got something else");
      return m.size() >= 3 ? peerError(m) : SSL_ERR_HANDSHAKE_FAILED;
    }
    if (m[0] == SSL2_MT_REQUEST_CERTIFICATE) {
      if (m.size() < 2) return fail("Client--request certificate msg fault", SSL_ERR_HANDSHAKE_FAILED);
      const SSLBytes challenge(m.begin() + 2, m.end());
      rc = SendClientCertificate(hd, challenge.data(), challenge.size());
      if (rc < 0) return rc;
      continue;
    }
    if (m[0] != SSL2_MT_SERVER_FINISHED) continue;
    // An id longer than 32 bytes has no place in the stored session record.
    if (m.size() > 33) return fail("Client--server finished msg len fault", SSL_ERR_HANDSHAKE_FAILED);
    d->sessionId = NTXBuffer(m.data() + 1, static_cast<unsigned long>(m.size() - 1));
    hd->session->computeHash();
    // Every finished session goes to the store, a resumed one too.
    if (NTXSIDCacheManager* cache = cacheOf(hd)) cache->Insert(*hd->session);
    break;
  }
  connected(hd);
  return 0;
}

namespace {

// The server's steps, each 0 to go on or the handshake's negative code (its reason
// traced).  A malformed message is answered with the ERROR code of that kind.
int refuseMalformed(SSLHandle* hd, const char* text) {
  SendError(hd, kV2ErrMalformed, false);
  return fail(text, SSL_ERR_HANDSHAKE_FAILED);
}

// The parts of a CLIENT-HELLO: type, version (2), the lengths of the kinds, the
// session id and the challenge, then the three in that order.
struct V2ClientHello {
  const unsigned char* kinds = nullptr;
  std::size_t kindsLength = 0;
  const unsigned char* sessionId = nullptr;
  std::size_t sessionIdLength = 0;
};

// Checks the CLIENT-HELLO and takes its challenge and the version it names.
int readClientHello(SSLHandle* hd, const SSLBytes& hello, V2ClientHello* out) {
  if (hello.size() < kV2ClientHelloFixed) return refuseMalformed(hd, "Server--client-hello msg too short");
  if (hello[0] != SSL2_MT_CLIENT_HELLO)
    return refuseMalformed(hd, "Server--client-hello msg type expected and not received");
  const std::size_t kindsLength = u16(hello.data() + 3), idLength = u16(hello.data() + 5),
                    challengeLength = u16(hello.data() + 7);
  if (kindsLength == 0 || challengeLength == 0) return refuseMalformed(hd, "Server--cipher spec length = zero");
  // No bound on the challenge or the session id beyond the message's own length.
  if (kV2ClientHelloFixed + kindsLength + idLength + challengeLength != hello.size())
    return refuseMalformed(hd, "Server--client-hello msg len fault");
  out->kinds = hello.data() + kV2ClientHelloFixed;
  out->kindsLength = kindsLength;
  out->sessionId = out->kinds + kindsLength;
  out->sessionIdLength = idLength;
  const unsigned char* challenge = out->sessionId + idLength;
  hd->v2Challenge.assign(challenge, challenge + challengeLength);
  hd->versionMajor = 2;
  hd->versionMinor = 0;
  return 0;
}

// A fresh server session of the peer, for the SSLv2 store.
void freshSession(SSLHandle* hd, const NTXBuffer& peer) {
  delete hd->session;
  hd->session = nullptr;
  hd->session = new NtxSSLSession(true, peer);
  setSessionProtocolFamily(*hd->session, kV2SessionFamily);
}

// The kind a stored session holds, or -1.
int storedKind(const NtxSSLSessionData* d) {
  const unsigned char* c = d->cipherSpec.getValue();
  return d->cipherSpec.getLength() == 3 ? static_cast<int>(unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2]) : -1;
}

// The offered session id found in the SSLv2 store resumes that session, if its kind is
// still one the connection allows; else a new session with an id of its own.  True for
// a new session.
bool openSession(SSLHandle* hd, const V2ClientHello& offer) {
  const NTXBuffer peer = hd->session->data()->peerId;
  freshSession(hd, peer);
  hd->session->data()->sessionId = NTXBuffer(offer.sessionId, static_cast<unsigned long>(offer.sessionIdLength));
  hd->session->computeHash();
  NTXSIDCacheManager* cache = cacheOf(hd);
  bool newSession = true;
  if (offer.sessionIdLength && cache && cache->Find(*hd->session)) {
    const NtxSSLSessionData* d = hd->session->data();
    CipherSpec was;
    const int kind = storedKind(d);
    bool allowed = false;
    if (SelectV2CipherSpec(kind, &was) == 0) {
      const unsigned char* c = d->cipherSpec.getValue();
      const unsigned char k3[3] = {c[0], c[1], c[2]};
      allowed = ssl_SelectV2Cipher(hd, NTXASNCBuffer(k3, 3)) == kind;
    }
    // A stored kind the connection no longer enables is not resumed: the session would
    // run a cipher the connection refuses.
    if (allowed) newSession = false;
  }
  if (newSession) {
    freshSession(hd, peer);
    hd->session->generateSessionID();
  }
  hd->session->data()->newSession = newSession;
  hd->resumed = !newSession;
  return newSession;
}

// Whether the client is asked for its certificate, by the connection's session type.
int chooseClientAuth(SSLHandle* hd, bool clientAuthRequested) {
  const int type = hd->connection ? hd->connection->block.sessionType : NTX_SERVER_SESSION;
  switch (type) {
    case NTX_SERVER_SESSION:
      hd->clientAuthRequested = clientAuthRequested;
      return 0;
    case NTX_SERVER_SESSION_WITH_CL_AUTH:
    case NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL:
      hd->clientAuthRequested = true;
      if (hd->connection->environment->clientAuthType == NTX_CLIENT_AUTH_PASSTHRU) hd->authPassThrough = true;
      return 0;
    default:
      return SSL_STATUS_INCORRECT_SESSION_TYPE;
  }
}

// The master key from its clear part and its encrypted rest.  A rest that fails to
// decrypt or has the wrong length is replaced by random bytes without a branch on
// which: the handshake then fails at CLIENT-FINISHED as any wrong key does.
void recoverMasterKey(SSLHandle* hd, const unsigned char* clearKey, std::size_t clear, const unsigned char* secretKey,
                      std::size_t encrypted) {
  const std::size_t want = static_cast<std::size_t>(hd->pendingCipherSpec.Key_Size) - clear;
  SSLSecret fallback{SSLBytes(want)};
  RNG_ProtectedGenRanBytes(hd->context, fallback.bytes.data(), want);
  NTXBuffer decrypted;
  const int dr = cms_decryptDataWithPrivate_RSAPKCS(hd, false, NTXBuffer(secretKey, static_cast<unsigned long>(encrypted)),
                                                    decrypted);
  unsigned good = dr == 0 ? 1u : 0u;
  good &= decrypted.getLength() == want ? 1u : 0u;
  const unsigned char mask = static_cast<unsigned char>(0u - good);
  SSLSecret key(SSLBytes(clearKey, clearKey + clear));
  for (std::size_t i = 0; i < want; ++i) {
    const unsigned char b = i < decrypted.getLength() ? decrypted.getValue()[i] : 0;
    key.bytes.push_back(static_cast<unsigned char>((b & mask) | (fallback.bytes[i] & ~mask)));
  }
  if (!good) ssl_trace(SSL_TRACE_INFO, "preMasterSecretFail");
  hd->session->data()->masterSecret = sensitive(key.bytes.data(), key.bytes.size());
}

// CLIENT-MASTER-KEY of a new session: type, kind, the lengths of the clear key, the
// encrypted key and the key argument, then the three.  The keys are made for the kind
// the server chose, whatever kind the message names.
int readClientMasterKey(SSLHandle* hd) {
  if (SSLV2_ReadRecord(hd) < 1) return fail("Server--Receiving Client master key failed", SSL_STATUS_NO_CIPHERS);
  const SSLBytes m(hd->messageBuffer.begin(), hd->messageBuffer.end());
  hd->messageOffset = hd->messageBuffer.size();
  const bool masterKey = !m.empty() && m[0] == SSL2_MT_CLIENT_MASTER_KEY;
  if (m.size() < kV2MasterKeyFixed) ssl_trace(SSL_TRACE_ERROR, "Server--Client master key record is too short");
  if (!masterKey) return refuseMalformed(hd, "Server--Client master key record expected and not found");
  if (m.size() < kV2MasterKeyFixed) return refuseMalformed(hd, "Server--client master key record msg len fault");
  const std::size_t clear = u16(m.data() + 4), encrypted = u16(m.data() + 6), argument = u16(m.data() + 8);
  if (kV2MasterKeyFixed + clear + encrypted + argument != m.size())
    return refuseMalformed(hd, "Server--client master key record msg len fault");
  const CipherSpec* params = &hd->pendingCipherSpec;
  // A key argument shorter than the IV would be read past its end when the cipher
  // context is made from it.
  if (clear != clearLength(params) || argument != static_cast<std::size_t>(params->IV_Size))
    return refuseMalformed(hd, "Server--client master key record msg len fault");
  const unsigned char* clearKey = m.data() + kV2MasterKeyFixed;
  const unsigned char* secretKey = clearKey + clear;
  hd->session->data()->keyArgument = sensitive(secretKey + encrypted, argument);
  recoverMasterKey(hd, clearKey, clear, secretKey, encrypted);
  return 0;
}

// The keys, then SERVER-VERIFY, then (for a new session when asked) REQUEST-CERTIFICATE.
int sendVerify(SSLHandle* hd, bool askCertificate) {
  int rc = ProduceKeys(hd);
  if (rc < 0) return fail("Server--Unable to generate keys", rc);
  rc = SendServerVerify(hd);
  if (rc < 0) return fail("Server--Send Server verify msg failed", rc);
  rc = askCertificate ? SendRequestCertificate(hd) : 0;
  return rc < 0 ? rc : 0;
}

// What the server still waits for: CLIENT-FINISHED, and the answer to its request.
struct V2ClientFinish {
  bool finished = false;
  bool certificateDone = false;
  bool done() const { return finished && certificateDone; }
};

// An ERROR message: NO-CERTIFICATE ends the certificate step (refused when the
// certificate is required), asked for or not; any other ends the handshake with its code.
int takeClientError(SSLHandle* hd, const SSLBytes& m, V2ClientFinish& w) {
  const int code = m.size() >= 3 ? static_cast<int>(u16(m.data() + 1)) : 0;
  if (code == kV2ErrNoCertificate) {
    if (hd->clientAuthRequired) return fail("Server--no client certificate when required", SSL_ERR_CERTIFICATE_REJECTED);
    w.certificateDone = true;
    return 0;
  }
  ssl_trace(SSL_TRACE_ERROR, "Server--Client ABORTED handshake");
  return code ? -code : SSL_ERR_HANDSHAKE_FAILED;
}

// CLIENT-FINISHED: the connection id.
int takeClientFinished(SSLHandle* hd, const SSLBytes& m, V2ClientFinish& w) {
  if (m.size() != hd->v2ConnectionId.size() + 1)
    return fail("Server--Client finished has incorrect connectionIDLen", SSL_ERR_HANDSHAKE_FAILED);
  if (!ssl_constantTimeEqual(m.data() + 1, hd->v2ConnectionId.data(), hd->v2ConnectionId.size()))
    return fail("Server--Clientfinished connectionIDLen != server cached value", SSL_ERR_HANDSHAKE_FAILED);
  w.finished = true;
  return 0;
}

// CLIENT-CERTIFICATE: type, certificate type, the lengths of the certificate and the
// response, then the two; the certificate type is not looked at.
int takeClientCertificate(SSLHandle* hd, const SSLBytes& m, V2ClientFinish& w) {
  if (m.size() < kV2ClientCertificateFixed) return fail("Server--client certificate msg len fault", SSL_ERR_HANDSHAKE_FAILED);
  const std::size_t certLength = u16(m.data() + 2), responseLength = u16(m.data() + 4);
  if (kV2ClientCertificateFixed + certLength + responseLength != m.size())
    return fail("Server--client certificate msg len fault", SSL_ERR_HANDSHAKE_FAILED);
  const unsigned char* certificate = m.data() + kV2ClientCertificateFixed;
  const int rc = CheckClientCertificate(hd, certificate, certLength, certificate + certLength, responseLength);
  if (rc < 0) return rc;
  w.certificateDone = true;
  return 0;
}

// The client's messages until CLIENT-FINISHED and, when asked, its certificate or its
// refusal have come; other types are passed over.
int readClientFinish(SSLHandle* hd, bool askCertificate) {
  V2ClientFinish w;
  w.certificateDone = !askCertificate;
  int rc = 0;
  while (rc == 0 && !w.done()) {
    rc = readMessage(hd);
    if (rc < 1) return fail("Server--Error receiving Client finished", SSL_ERR_IO);
    const SSLBytes m = hd->handshakeMessage;
    if (m.empty()) return fail("Server--Client finished msg too short", SSL_ERR_HANDSHAKE_FAILED);
    switch (m[0]) {
      case SSL2_MT_ERROR: rc = takeClientError(hd, m, w); break;
      case SSL2_MT_CLIENT_FINISHED: rc = takeClientFinished(hd, m, w); break;
      case SSL2_MT_CLIENT_CERTIFICATE: rc = takeClientCertificate(hd, m, w); break;
      default: rc = 0; break;
    }
  }
  return rc;
}

}  // namespace

int V2ServerHandshake(SSLHandle* hd, bool clientAuthRequested) {
  SSL_SENTRY("V2ServerHandshake");
  hd->v2ConnectionId.assign(kV2ConnectionIdLength, 0);
  RNG_ProtectedGenRanBytes(hd->context, hd->v2ConnectionId.data(), kV2ConnectionIdLength);
  const SSLBytes hello = hd->handshakeMessage;  // the offer's parts point into it
  V2ClientHello offer;
  int rc = readClientHello(hd, hello, &offer);
  if (rc != 0) return rc;
  const bool newSession = openSession(hd, offer);
  rc = chooseClientAuth(hd, clientAuthRequested);
  if (rc != 0) return rc;
  rc = SendServerHello(hd, newSession, offer.kinds, offer.kindsLength);
  if (rc < 0) return fail("Server--Sending Server Hello failed", rc);
  rc = newSession ? readClientMasterKey(hd) : 0;
  const bool askCertificate = hd->clientAuthRequested && newSession;
  if (rc == 0) rc = sendVerify(hd, askCertificate);
  if (rc == 0) rc = readClientFinish(hd, askCertificate);
  if (rc != 0) return rc;
  NTXSIDCacheManager* cache = cacheOf(hd);
  if (hd->session->data()->sessionId.getLength() && cache) cache->Insert(*hd->session);
  rc = SendServerFinished(hd);
  if (rc < 0) return fail("Server--Send server finished msg failed", rc);
  connected(hd);
  return 0;
}
