// The SSLv3/TLS protocol engine: the handle, the protocol classes and their manager,
// the handshake state machine, and the handshake messages (hellos, certificates,
// certificate request, key exchanges, certificate verify, ChangeCipherSpec, Finished,
// alerts) on both sides.
#include "kit/ssl/sslv3.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/defuser.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcertlist.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhp.h"
#include "kit/ssl/sslkey.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslselect.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsidcache.h"
#include "kit/ssl/sslsigalg.h"
#include "kit/ssl/tlsextnmethod.h"
#include "kit/ssl/tlsextns.h"

namespace {

// The bytes in Base64 (RFC 4648, with padding).
std::string base64Of(const SSLBytes& b) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < b.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// A trace line: the label, then the bytes in hex.
void traceHex(const char* label, const unsigned char* data, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line(label);
  line.reserve(line.size() + 2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    line += kDigits[data[i] >> 4];
    line += kDigits[data[i] & 15];
  }
  ssl_trace(SSL_TRACE_INFO, line.c_str());
}

const NTXKRYAlgorithmFactory* providerOf(const SSLHandle* h) { return h->context ? h->context->provider() : nullptr; }

SSLEnvironmentHandle* envOf(const SSLHandle* h) { return h->connection ? h->connection->environment : nullptr; }

NTXASNCBuffer view(const SSLBytes& b) {
  static const unsigned char kEmpty[1] = {0};
  return NTXASNCBuffer(b.empty() ? kEmpty : b.data(), static_cast<unsigned>(b.size()));
}

NTXBuffer buffer(const SSLBytes& b) { return NTXBuffer(b.data(), static_cast<unsigned long>(b.size())); }
SSLBytes bytesOf(const NTXBuffer& b) { return SSLBytes(b.getValue(), b.getValue() + b.getLength()); }

// Coordinate length of a named curve; the key-generation size the provider takes.
std::size_t coordinateLength(int32_t curve) {
  return curve == SSL_CURVE_P256 ? 32 : curve == SSL_CURVE_P384 ? 48 : curve == SSL_CURVE_P521 ? 66 : 0;
}
unsigned long generationBits(int32_t curve) {
  return curve == SSL_CURVE_P256 ? 256 : curve == SSL_CURVE_P384 ? 384 : 512;
}

// A SubjectPublicKeyInfo around an uncompressed point of the curve.
SSLBytes ecPublicKeyInfo(int32_t curve, const SSLBytes& point) {
  static const unsigned char kP256[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                        0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  static const unsigned char kP384[] = {0x30, 0x76, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02,
                                        0x01, 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22, 0x03, 0x62, 0x00};
  static const unsigned char kP521[] = {0x30, 0x81, 0x9b, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                        0x02, 0x01, 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23, 0x03, 0x81, 0x86, 0x00};
  SSLBytes out;
  if (curve == SSL_CURVE_P256) out.assign(std::begin(kP256), std::end(kP256));
  else if (curve == SSL_CURVE_P384) out.assign(std::begin(kP384), std::end(kP384));
  else out.assign(std::begin(kP521), std::end(kP521));
  out.insert(out.end(), point.begin(), point.end());
  return out;
}

NTXKRYKey::Algorithm keyAlgorithm(const SSLHandle* h) {
  return h->ownKey ? h->ownKey->privateKey.getAlgorithm() : NTXKRYKey::ALGORITHM_NONE;
}

// Whether the session's id is the given, non-empty one.
bool sessionHasId(const NtxSSLSession* s, const unsigned char* id, std::size_t length) {
  if (!s || length == 0) return false;
  const NTXBuffer& mine = s->data()->sessionId;
  return mine.getLength() == length && std::memcmp(mine.getValue(), id, length) == 0;
}

// A session record's suite: the code of its three-byte cipher spec, 0 for any other.
uint32_t sessionSuite(const NtxSSLSessionData* d) {
  const unsigned char* cs = d->cipherSpec.getValue();
  return d->cipherSpec.getLength() == 3 ? (uint32_t(cs[1]) << 8 | cs[2]) : 0;
}

// The three-byte cipher spec of a suite code.
NTXBuffer suiteSpec(uint32_t code) {
  const unsigned char cs[3] = {0, static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
  return NTXBuffer(cs, 3);
}

}  // namespace

bool ssl_suiteFitsVersion(const CipherSpec* s, int minor) {
  if (!s) return false;
  if (s->PRF_Hash != 0 && minor < 3) return false;
  // ECDHE parameters are sent only from TLS 1.2 on.
  if (s->KeyExchange_Alg != SSL_KX_RSA && minor < 3) return false;
  // MD5 MACs are not installed under TLS 1.2.
  if (ssl_specMac(*s) == SSLHash::MD5 && minor >= 3) return false;
  return !(s->Export_Class >= 2 && minor >= 2);
}

namespace {

// Whether a suite can be chosen for the negotiated version and our key.
bool usableSuite(const SSLHandle* h, const CipherSpec* s) {
  if (!ssl_suiteFitsVersion(s, h->versionMinor)) return false;
  if (h->isServer) {
    const NTXKRYKey::Algorithm a = keyAlgorithm(h);
    if (s->KeyExchange_Alg == SSL_KX_ECDHE_ECDSA && a != NTXKRYKey::ALGORITHM_EC) return false;
    if (s->KeyExchange_Alg != SSL_KX_ECDHE_ECDSA && a != NTXKRYKey::ALGORITHM_RSA) return false;
    if (s->KeyExchange_Alg != SSL_KX_RSA && h->peerSentCurves && h->peerNamedCurves.empty()) return false;
    // The client's point formats can rule ECC out.
    if (s->KeyExchange_Alg != SSL_KX_RSA && !h->haveEccSuite) return false;
  }
  return true;
}

// An export suite with an own RSA key longer than the suite allows: the key exchange
// runs on the environment's temporary 512-bit key.
bool exportKeyNeeded(const SSLHandle* h) {
  const CipherSpec* s = &h->pendingCipherSpec;
  if (s->Export_Class < 2 || s->KeyExchange_Alg != SSL_KX_RSA || !h->ownKey) return false;
  const unsigned long limit = s->Export_Class == 3 ? 1024 : 512;
  return h->ownKey->keySizeBits > limit;
}

const char* kStateNames[] = {"state_Initial", "state_Negotiate", "state_ChangeCipherSpecPending",
                             "state_FinishedPending", "state_Connect", "state_ConnectedNegotiate",
                             "state_ConnectedChangeCipherSpecPending", "state_ConnectedFinishedPending"};

// Hash and signature codes of a signature-algorithm pair.
enum : int { HASH_MD5 = 1, HASH_SHA1 = 2, HASH_SHA224 = 3, HASH_SHA256 = 4, HASH_SHA384 = 5, HASH_SHA512 = 6 };
enum : int { SIG_RSA = 1, SIG_DSA = 2, SIG_ECDSA = 3 };

// With the own key record (its provider objects are made once for all connections).
SSLBytes ownSign(const SSLHandle* h, int hash, const SSLBytes& data) {
  return bytesOf(h->ownKey->signWithPrivate(hash, view(data)));
}

bool verifyWith(const NTXKRYKey& key, int hash, const SSLBytes& data, const SSLBytes& sig, const NTXKRYAlgorithmFactory* p) {
  const NTXASNCBuffer d = view(data), s = view(sig);
  const bool ec = key.getAlgorithm() == NTXKRYKey::ALGORITHM_EC;
  switch (hash) {
    case HASH_SHA1: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA1(key, d, s, p) : NTXKRYUtility::verifyData_SHA1WithRSA(key, d, s, p);
    case HASH_SHA224: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA224(key, d, s, p) : NTXKRYUtility::verifyData_SHA224WithRSA(key, d, s, p);
    case HASH_SHA256: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA256(key, d, s, p) : NTXKRYUtility::verifyData_SHA256WithRSA(key, d, s, p);
    case HASH_SHA384: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA384(key, d, s, p) : NTXKRYUtility::verifyData_SHA384WithRSA(key, d, s, p);
    case HASH_SHA512: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA512(key, d, s, p) : NTXKRYUtility::verifyData_SHA512WithRSA(key, d, s, p);
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The handle.

SSLHandle::SSLHandle() = default;

SSLHandle::~SSLHandle() {
  SSL_SENTRY("SSLHandle::~SSLHandle");
  delete protocolManager;
  protocolManager = nullptr;
  delete session;
  delete peerPublicKey;
  MD_DestroyContext(&handshakeMd5);
  MD_DestroyContext(&handshakeSha1);
  SSL_C_Destroy_Context(this, readCipherContext);
  SSL_C_Destroy_Context(this, writeCipherContext);
  ssl_wipe(messageBuffer);
  ssl_wipe(heldApplication);
  ssl_wipe(handshakeMessage);
  ssl_wipe(handshakeAssembly);
  ssl_wipe(inputBuffer);
}

SSLHandle* SSLHandle::Create(int enabledProtocols, SSLConnectionHandle* connection) {
  SSL_SENTRY("SSLHandle::Create");
  std::unique_ptr<SSLHandle> h(new SSLHandle);
  h->state = SSL_STATE_INITIAL;
  h->enabledProtocols = enabledProtocols;
  h->connection = connection;
  h->context = connection && connection->environment ? connection->environment->context : nullptr;
  h->protocolManager = SSLProtocolManager::create(h.get());
  h->handshakeMd5 = MD_CreateContext(h->context, 1);
  h->handshakeSha1 = MD_CreateContext(h->context, 2);
  return h.release();
}

void SSLHandle::Reset() {
  SSL_SENTRY("SSLHandle::Reset");
  pendingFlight.clear();
  handshakeMessages.clear();
  cms_cleanUp(this);
  clientCertificatePresent = false;
  clientAuthRequested = false;
  certificateStatusToSend = false;
  certificateStatusExpected = false;
  certificateStatusReceived = false;
  ocspRequestExtensions.clear();
  // Kept from the last handshake they would steer the next one: its extended randoms
  // would enter the new keys, a temporary RSA key or the peer's ECDHE point would take
  // the new premaster secret, a resumed flag would skip the new full handshake's
  // messages, a received status would pass a status check with no status sent, the
  // received type would let a message out of order through. The premaster secret is
  // a secret kept past its use.
  ssl_wipe(clientExtendedRandom);
  ssl_wipe(serverExtendedRandom);
  ssl_wipe(premasterSecret.bytes);
  ecdheKey.reset();
  peerEcdhePoint.clear();
  peerTemporaryKey.reset();
  tempRsaKeyInUse = false;
  lastReceivedType = 0;
  resumed = false;
  changeCipherSpecSent = false;
  v2Challenge.clear();
  v2ConnectionId.clear();
  v2CertRequestChallenge.clear();
}

void SSLHandle::Destroy(SSLHandle* handle) {
  SSL_SENTRY("SSLHandle::Destroy");
  if (!handle) return;
  handle->Reset();
  delete handle;
}

// ---------------------------------------------------------------------------
// Protocol classes and the manager.

SSLProtocol::~SSLProtocol() = default;
bool SSLProtocol::isKindOf(const NTXString& name) const {
  SSL_SENTRY("SSLProtocol::isKindOf");
  return name.compare(NTXString("SSLProtocol")) == 0;
}
NTXString SSLProtocol::getInstanceName() const {
  SSL_SENTRY("SSLProtocol::getInstanceName");
  return NTXString("SSLProtocol");
}
bool SSLV3Protocol::isKindOf(const NTXString& name) const {
  SSL_SENTRY("SSLV3Protocol::isKindOf");
  return name.compare(NTXString("SSLV3Protocol")) == 0;
}
NTXString SSLV3Protocol::getInstanceName() const {
  SSL_SENTRY("SSLV3Protocol::getInstanceName");
  return NTXString("SSLV3Protocol");
}
bool TLSV10Protocol::isKindOf(const NTXString& name) const {
  SSL_SENTRY("TLSV10Protocol::isKindOf");
  return name.compare(NTXString("TLSV10Protocol")) == 0;
}
NTXString TLSV10Protocol::getInstanceName() const {
  SSL_SENTRY("TLSV10Protocol::getInstanceName");
  return NTXString("TLSV10Protocol");
}
bool TLSV11Protocol::isKindOf(const NTXString& name) const {
  SSL_SENTRY("TLSV11Protocol::isKindOf");
  return name.compare(NTXString("TLSV11Protocol")) == 0;
}
NTXString TLSV11Protocol::getInstanceName() const {
  SSL_SENTRY("TLSV11Protocol::getInstanceName");
  return NTXString("TLSV11Protocol");
}
bool TLSV12Protocol::isKindOf(const NTXString& name) const {
  SSL_SENTRY("TLSV12Protocol::isKindOf");
  return name.compare(NTXString("TLSV12Protocol")) == 0;
}
NTXString TLSV12Protocol::getInstanceName() const {
  SSL_SENTRY("TLSV12Protocol::getInstanceName");
  return NTXString("TLSV12Protocol");
}

SSLProtocolManager::~SSLProtocolManager() = default;

SSLProtocolManager* SSLProtocolManager::create(SSLHandle* handle) {
  SSL_SENTRY("SSLProtocolManager::create");
  const int mask = handle->enabledProtocols;
  SSLProtocolVersion first = SSLProtocolVersion::SSLV3;
  if (mask & SSL_PROTOCOL_TLSV12) first = SSLProtocolVersion::TLSV12;
  else if (mask & SSL_PROTOCOL_TLSV11) first = SSLProtocolVersion::TLSV11;
  else if (mask & SSL_PROTOCOL_TLSV10) first = SSLProtocolVersion::TLSV10;
  else if (!(mask & (SSL_PROTOCOL_SSLV3 | SSL_PROTOCOL_SSLV2)))
    throw NTXSSLException(NTX_SRC, __LINE__, SSL_STATUS_NO_CIPHERS, NTXString("No protccol could be enabled"));
  std::unique_ptr<SSLProtocolManager> m(new SSLProtocolManager(handle));
  m->d_protocols[static_cast<int>(SSLProtocolVersion::SSLV3)].reset(new SSLV3Protocol(handle, m.get()));
  m->d_protocols[static_cast<int>(SSLProtocolVersion::TLSV10)].reset(new TLSV10Protocol(handle, m.get()));
  m->d_protocols[static_cast<int>(SSLProtocolVersion::TLSV11)].reset(new TLSV11Protocol(handle, m.get()));
  m->d_protocols[static_cast<int>(SSLProtocolVersion::TLSV12)].reset(new TLSV12Protocol(handle, m.get()));
  handle->protocolVersion = first;
  return m.release();
}

int SSLProtocolManager::setProtocol(unsigned char version[2]) {
  SSL_SENTRY("SSLProtocolManager::setProtocol");
  SSLHandle* h = d_handle;
  for (;;) {
    const signed char major = static_cast<signed char>(version[0]);
    const signed char minor = static_cast<signed char>(version[1]);
    int bit = 0, vmaj = 0, vmin = 0;
    if (major > 3) {
      h->versionMajor = 3;
      version[0] = 3;
      continue;
    }
    const int mask = h->enabledProtocols;
    if (major == 3) {
      if ((mask & SSL_PROTOCOL_TLSV12) && minor >= 3) bit = SSL_PROTOCOL_TLSV12, vmaj = 3, vmin = 3;
      else if ((mask & SSL_PROTOCOL_TLSV11) && minor >= 2) bit = SSL_PROTOCOL_TLSV11, vmaj = 3, vmin = 2;
      else if ((mask & SSL_PROTOCOL_TLSV10) && minor >= 1) bit = SSL_PROTOCOL_TLSV10, vmaj = 3, vmin = 1;
      else if ((mask & SSL_PROTOCOL_SSLV3) && minor >= 0) bit = SSL_PROTOCOL_SSLV3, vmaj = 3, vmin = 0;
      else if ((mask & SSL_PROTOCOL_SSLV2) && minor >= 0) bit = SSL_PROTOCOL_SSLV2, vmaj = 2, vmin = 0;
    } else if (minor == 2 && (mask & SSL_PROTOCOL_SSLV2)) {
      bit = SSL_PROTOCOL_SSLV2, vmaj = 2, vmin = 0;
    }
    if (!bit) {
      ssl_tracef(SSL_TRACE_ERROR, "Version mis-match, receiving %02x %02x but only support (mask) %x", version[0],
                 version[1], static_cast<unsigned>(mask));
      // A peer of SSLv2 reads the SSLv2 refusal; one of SSLv3/TLS the alert.
      if (version[0] == 2) {
        SendError(h, 1, false);
      } else {
        getProtocol()->endWithAlert(SSL_ALERT_HANDSHAKE_FAILURE);
      }
      throw NTXSSLException(NTX_SRC, __LINE__, SSL_ERR_NOTHING_IN_COMMON, NTXString("no matching"));
    }
    h->enabledProtocols = bit;
    h->versionMajor = static_cast<uint8_t>(vmaj);
    h->versionMinor = static_cast<uint8_t>(vmin);
    h->protocolVersion = bit == SSL_PROTOCOL_TLSV12   ? SSLProtocolVersion::TLSV12
                         : bit == SSL_PROTOCOL_TLSV11 ? SSLProtocolVersion::TLSV11
                         : bit == SSL_PROTOCOL_TLSV10 ? SSLProtocolVersion::TLSV10
                                                      : SSLProtocolVersion::SSLV3;
    return 0;
  }
}

const char* ssl_versionName(const SSLHandle* h) {
  if (h->versionMajor == 2) return "SSLV2";
  switch (h->versionMinor) {
    case 0: return "SSLV3";
    case 1: return "TLSV1";
    case 2: return "TLSV11";
    default: return "TLSV12";
  }
}

// What a raised failure gives the caller of Receive, Handshake, ReHandshake or ssl_engineSend:
// its code; the records still held for the failed flight are dropped.
static int raisedCode(SSLHandle* hd, const NTXException& e) {
  hd->pendingFlight.clear();
  return cms_exceptionToError(e);
}

// ---------------------------------------------------------------------------
// Common helpers.

SSLHandle* SSLV3Protocol::h() const { return d_handle; }
SSLV3Protocol* SSLV3Protocol::current() const { return d_handle->protocolManager->getProtocol(); }

void SSLV3Protocol::refuse(int description, int code, const char* text) {
  SSL_SENTRY("SSLV3Protocol::refuse");
  ssl_trace(SSL_TRACE_ERROR, text);
  endWithAlert(description);
  throw NTXSSLException(NTX_SRC, __LINE__, code, NTXString(text));
}

void SSLV3Protocol::fail(int code, const char* text) {
  SSL_SENTRY("SSLV3Protocol::fail");
  throw NTXSSLException(NTX_SRC, __LINE__, code, NTXString(text));
}

void SSLV3Protocol::malformedHello(const char* text) {
  SSL_SENTRY("SSLV3Protocol::malformedHello");
  ssl_trace(SSL_TRACE_ERROR, text);
  // The connection ends here untold: no internal_error follows either.
  d_handle->connectionClosed = true;
  fail(SSL_ERR_HANDSHAKE_FAILED, text);
}

// The key derivation steps of the handshake; a failing status is raised with its code.
void SSLV3Protocol::makeMasterSecret(SSLV3Protocol* p) {
  SSL_SENTRY("SSLV3Protocol::makeMasterSecret");
  SSLBytes& pms = d_handle->premasterSecret.bytes;
  NTXASNCBuffer premaster(pms.data(), static_cast<unsigned>(pms.size()));
  const int rc = p->MakeMasterSecret(premaster);
  if (rc != 0) fail(rc, "master secret not made");
}

void SSLV3Protocol::makeWriteKeys(SSLV3Protocol* p) {
  SSL_SENTRY("SSLV3Protocol::makeWriteKeys");
  const int rc = p->MakeWriteKeys();
  if (rc != 0) fail(rc, "keys not made");
}

SSLBytes SSLV3Protocol::finishedOf(SSLV3Protocol* p, bool ownSide, std::size_t verifyLength) {
  SSL_SENTRY("SSLV3Protocol::finishedOf");
  unsigned char out[kSslv3VerifyLength];
  std::size_t length = 0;
  int rc = p->MakeFinishMessage(ownSide, out, &length);
  // A value of another length than the message's belongs to another version's class.
  if (rc == 0 && length != verifyLength) rc = SSL_STATUS_UNKNOWN;
  if (rc != 0) {
    explicit_bzero(out, sizeof out);
    fail(rc, "Finished not made");
  }
  return SSLBytes(out, out + length);
}

int SSLV3Protocol::require(int rc, const char* text) {
  SSL_SENTRY("SSLV3Protocol::require");
  if (rc < 0) fail(rc, text);
  return rc;
}

void SSLV3Protocol::sendFlight(const char* text) {
  SSL_SENTRY("SSLV3Protocol::sendFlight");
  require(FlushFlight(), text);
}

int SSLV3Protocol::SendAlert(int level, int description) {
  SSL_SENTRY("SSLV3Protocol::SendAlert");
  SSLHandle* hd = d_handle;
  ssl_tracef(SSL_TRACE_INFO, "Sending alert: level %d description %d", level, description);
  const unsigned char alert[2] = {static_cast<unsigned char>(level), static_cast<unsigned char>(description)};
  // Handshake messages held for a flight never go out ahead of the alert.
  hd->pendingFlight.clear();
  try {
    return SSL_Write(alert, 2, SSL_CT_ALERT);
  } catch (const NTXException& e) {
    // The write's failure is the result; a failure being reported stays the caller's.
    hd->pendingFlight.clear();
    return cms_exceptionToError(e);
  } catch (int code) {
    // The connection went while the write ran.
    hd->pendingFlight.clear();
    return code;
  }
}

void SSLProtocol::endWithAlert(int description) {
  SSL_SENTRY("SSLProtocol::endWithAlert");
  if (d_handle->connectionClosed) return;
  SendAlert(2, description);
  d_handle->connectionClosed = true;
}

void SSLV3Protocol::ChangeState(int to) {
  SSL_SENTRY("SSLV3Protocol::ChangeState");
  SSLHandle* hd = d_handle;
  static const int kTable[8][5] = {
    {-1, 1, -1, -1, -1}, {0, 1, 2, -1, -1}, {0, -1, -1, 3, -1}, {0, -1, -1, -1, 4},
    {0, 5, -1, -1, -1},  {0, 5, 6, -1, -1}, {0, -1, -1, 7, -1}, {0, -1, -1, -1, 4},
  };
  const int from = hd->state;
  const int next = from >= 0 && from < 8 && to >= 0 && to < 5 ? kTable[from][to] : -1;
  if (next < 0) {
    ssl_tracef(SSL_TRACE_ERROR, "%s: illegal new state", from >= 0 && from < 8 ? kStateNames[from] : "?");
    return;
  }
  hd->state = next;
}

void SSLV3Protocol::ResetState() {
  SSL_SENTRY("SSLV3Protocol::ResetState");
  ChangeState(SSL_STATE_INITIAL);
}

bool SSLV3Protocol::IsSameSession(const unsigned char* id, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::IsSameSession");
  return sessionHasId(d_handle->session, id, length);
}

int SSLV3Protocol::Send(const void* data, int length) {
  SSL_SENTRY("SSLV3Protocol::Send");
  if (d_handle->versionMajor == 2) return ::SSL_Write(d_handle, data, static_cast<unsigned>(length));
  const int rc = finishRenegotiation();
  if (rc < 0) return rc;
  return current()->SSL_Write(data, length, SSL_CT_APPLICATION);
}

// A peer that has answered a new hello takes no application data until the handshake
// is over (it ends the connection with unexpected_message): the rest of the handshake
// runs first, and the data that arrives meanwhile is held for the reads.
int SSLV3Protocol::finishRenegotiation() {
  SSL_SENTRY("SSLV3Protocol::finishRenegotiation");
  SSLHandle* hd = d_handle;
  while (hd->state >= SSL_STATE_CONNECTED_NEGOTIATE && hd->state <= SSL_STATE_CONNECTED_FINISHED_PENDING) {
    current()->holdApplicationData();
    const int rc = current()->Receive(nullptr, 0);
    // A renegotiation the peer declined leaves the connection as it was.
    if (rc < 0 && !(hd->state == SSL_STATE_CONNECT && hd->handshakeComplete)) return rc;
  }
  current()->holdApplicationData();
  return 0;
}

void SSLV3Protocol::holdApplicationData() {
  SSL_SENTRY("SSLV3Protocol::holdApplicationData");
  // What a peer may send while the handshake runs is bounded: at most this much is held.
  constexpr std::size_t kHeldLimit = std::size_t{1} << 20;
  SSLHandle* hd = d_handle;
  if (hd->recordType != SSL_CT_APPLICATION || hd->recordHeaderValid || hd->messageOffset >= hd->messageBuffer.size()) return;
  const std::size_t n = hd->messageBuffer.size() - hd->messageOffset;
  if (hd->heldApplication.size() + n > kHeldLimit)
    refuse(SSL_ALERT_INTERNAL_ERROR, SSL_ERR_BAD_MESSAGE, "Application data during the renegotiation beyond the limit held");
  const auto from = hd->messageBuffer.begin() + static_cast<std::ptrdiff_t>(hd->messageOffset);
  hd->heldApplication.insert(hd->heldApplication.end(), from, hd->messageBuffer.end());
  hd->messageOffset = hd->messageBuffer.size();
  hd->bufferedBytes = 0;
}

int SSLV3Protocol::Close() {
  SSL_SENTRY("SSLV3Protocol::Close");
  // A connection a fatal alert ended says nothing more.
  if (d_handle->versionMajor != 3 || d_handle->connectionClosed) return 0;
  const int rc = SendAlert(1, SSL_ALERT_CLOSE_NOTIFY);
  return rc > 0 ? 0 : rc;
}

// ---------------------------------------------------------------------------
// The state machine.

int SSLV3Protocol::Handshake(int type) {
  SSL_SENTRY("SSLV3Protocol::Handshake");
  SSLHandle* hd = d_handle;
  switch (type) {
    case 3:
      hd->clientAuthRequired = true;
      hd->clientCertificateReceived = false;
      [[fallthrough]];
    case 2:
      hd->clientAuthRequested = true;
      [[fallthrough]];
    case 1:
      hd->isServer = true;
      break;
    case 0:
    case 4:
      break;
    default:
      ssl_trace(SSL_TRACE_ERROR, "UNKNOWN_ERROR set: unknown handshake type.");
      return SSL_STATUS_UNKNOWN;
  }
  const NTXKRYKey::Algorithm a = keyAlgorithm(hd);
  SSLEnvironmentHandle* env = envOf(hd);
  if (hd->isServer && env && (env->suiteB128 || env->suiteB192) && a != NTXKRYKey::ALGORITHM_EC) {
    ssl_trace(SSL_TRACE_ERROR, "Suite b and not an EC Cert");
    return SSL_ERR_OWN_CERTIFICATE_UNFIT;
  }
  if (hd->isServer && env && (env->suiteB128 || env->suiteB192) && hd->ownKey) {
    bool accepted = false;
    try {
      const NTXASNx509Certificate& own = hd->ownKey->certificate;
      accepted = ssl_suiteBAcceptsCurve(own.tbsCertificate.subjectPublicKeyInfo.algorithm, env->suiteB128);
    } catch (const NTXException& e) {
      return raisedCode(hd, e);
    }
    if (!accepted) {
      ssl_trace(SSL_TRACE_ERROR, "Suite b incorrect curve");
      return SSL_ERR_OWN_CERTIFICATE_UNFIT;
    }
  }
  if (hd->cipherSuite && hd->ownKey) {
    if (a == NTXKRYKey::ALGORITHM_RSA) {
      hd->cipherSuite->pruneOffECWithDSACipherSpecs();
    } else if (a == NTXKRYKey::ALGORITHM_EC) {
      hd->cipherSuite->pruneOffECWithRSACipherSpecs();
      if (hd->isServer) hd->cipherSuite->pruneOffNonECCCipherSpecs();
    }
  }
  hd->haveEccSuite = ssl_GetHaveECCCipherSuite(hd);
  hd->authPassThrough = !hd->validatePeer;
  if (type == 0 || type == 4) {
    int rc = 0;
    try {
      rc = type == 0 ? SendV2ClientHello() : SendClientHello(true);
    } catch (const NTXException& e) {
      return raisedCode(hd, e);
    }
    if (rc < 0) return rc;
  }
  return current()->Receive(nullptr, 0);
}

// The one loop of the handshake and the reads: each record goes to the object of the
// handle's protocolVersion, so the records after a hello that chose the version run on
// that version's class.  A step never calls Receive again: it sets *done false and
// the loop goes on.
int SSLV3Protocol::Receive(void* buffer, int length) {
  SSL_SENTRY("SSLV3Protocol::Receive");
  SSLHandle* hd = d_handle;
  ssl_tracef(SSL_TRACE_INFO, "rlen %d", length);
  try {
    if (hd->versionMajor == 2 && hd->handshakeComplete) {
      if (!buffer) return 0;
      const int k = SSLV2_Read(hd, buffer, length);
      return k == 0 && hd->peerClosed ? SSL_ERR_CLOSED : k;
    }
    bool done = false;
    int result = 0;
    while (!done) {
      SSLV3Protocol* p = hd->protocolManager->getProtocol();
      // A handshake step that needs no caller data ends once the handshake is done.
      if (!buffer && hd->state == SSL_STATE_CONNECT && hd->handshakeComplete) return 0;
      const SSLNextRecord next = p->NextRecord();
      if (next.kind == SSLNextRecord::END) return next.code != 0 ? next.code : hd->peerClosed ? SSL_ERR_CLOSED : SSL_STATUS_SOCKET_CLOSED;
      if (next.kind == SSLNextRecord::FOREIGN) {
        result = p->ReceiveV2(&done);
        if (done) return result;
        continue;
      }
      if (next.type == SSL_CT_ALERT) {
        const int rc = p->ProcessAlertMsg(next.length);
        if (rc < 0) return rc;
        continue;
      }
      if (next.kind == SSLNextRecord::RECORD && p->refuseUnknownRecord(next) != 0) return SSL_ERR_IO;
      result = p->StateMachine(next.length, buffer, length, &done);
      if (result == SSL_ERR_EMPTY_RECORD) {
        done = false;
        continue;
      }
      if (result < 0) return result;
    }
    return result;
  } catch (const NTXException& e) {
    return raisedCode(hd, e);
  } catch (...) {
    hd->pendingFlight.clear();
    throw;
  }
}

// A record of a content type the protocol does not have: under TLS its body is read
// and the peer told (SSL_ERR_IO when the body cannot be read); under SSLv3 it goes to
// the state machine like any other (0).
int SSLV3Protocol::refuseUnknownRecord(const SSLNextRecord& next) {
  SSL_SENTRY("SSLV3Protocol::refuseUnknownRecord");
  SSLHandle* hd = d_handle;
  const int type = next.type;
  if (type == SSL_CT_CCS || type == SSL_CT_HANDSHAKE || type == SSL_CT_APPLICATION || next.length <= 0) return 0;
  if (hd->recordMinor < 1 || hd->recordMinor > 3) return 0;
  if (ReadMsg(next.length) < 0) {
    ssl_trace(SSL_TRACE_ERROR, "Error occured reading unknown ssl message");
    return SSL_ERR_IO;
  }
  refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "RFC 5246 SSL_Unexpected_message");
}

// The protocol object in force: after a step chose the version (setProtocol) the rest
// of the step runs on that version's class, not on the one it started on.
static SSLV3Protocol* inForce(SSLHandle* hd) { return hd->protocolManager->getProtocol(); }

// Reads the next handshake message of the record; its type.
int SSLV3Protocol::readStepMessage(SSLHandle* hd, int recordLength) {
  SSL_SENTRY("SSLV3Protocol::readStepMessage");
  const int rc = inForce(hd)->ReadHskMsg(recordLength);
  require(rc == 0 ? SSL_ERR_IO : rc, "Error occurred reading handshake message");
  ssl_tracef(SSL_TRACE_INFO, "Received handshake message %d in state %d", hd->handshakeMessage[0], hd->state);
  return static_cast<int>(hd->handshakeMessage[0]);
}

// Runs one message operation; a malformed message is a decode_error.  With a failure
// text, a failing operation is traced with it, and a negative result is raised with it.
int SSLV3Protocol::runStep(SSLHandle* hd, int (SSLV3Protocol::*op)(), const char* failure) {
  SSL_SENTRY("SSLV3Protocol::runStep");
  int rc = 0;
  try {
    rc = (inForce(hd)->*op)();
  } catch (const SSLDecodeError&) {
    if (failure) ssl_trace(SSL_TRACE_ERROR, failure);
    inForce(hd)->refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "malformed handshake message");
  } catch (...) {
    if (failure) ssl_trace(SSL_TRACE_ERROR, failure);
    throw;
  }
  if (rc < 0 && failure) {
    ssl_trace(SSL_TRACE_ERROR, failure);
    fail(rc, failure);
  }
  return rc;
}

int SSLV3Protocol::StateMachine(int recordLength, void* buffer, int length, bool* done) {
  SSL_SENTRY("SSLV3Protocol::StateMachine");
  SSLHandle* hd = d_handle;
  const bool application = hd->recordType == SSL_CT_APPLICATION;
  switch (hd->state) {
    case SSL_STATE_INITIAL:
      return stepInitial(recordLength, done);
    case SSL_STATE_NEGOTIATE:
    case SSL_STATE_CONNECTED_NEGOTIATE:
      if (application && hd->state == SSL_STATE_CONNECTED_NEGOTIATE) break;
      return stepNegotiate(recordLength, done);
    case SSL_STATE_CCS_PENDING:
    case SSL_STATE_CONNECTED_CCS_PENDING:
      if (application && hd->state == SSL_STATE_CONNECTED_CCS_PENDING) break;
      return stepCipherChange(recordLength);
    case SSL_STATE_FINISHED_PENDING:
    case SSL_STATE_CONNECTED_FINISHED_PENDING:
      if (application && hd->state == SSL_STATE_CONNECTED_FINISHED_PENDING) break;
      return stepFinished(recordLength, buffer, length, done);
    case SSL_STATE_CONNECT:
      break;
    default:
      refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_INVALID_STATE, "An invalid state was entered.");
  }
  return stepConnected(recordLength, buffer, length, done);
}

// The first message: a ClientHello (which picks the version) or a HelloRequest.
int SSLV3Protocol::stepInitial(int recordLength, bool* done) {
  SSL_SENTRY("SSLV3Protocol::stepInitial");
  SSLHandle* hd = d_handle;
  if (hd->recordType != SSL_CT_HANDSHAKE) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Initial header did not have handshake content");
  const int mt = readStepMessage(hd, recordLength);
  if (hd->isServer) {
    if (mt != SSL_HT_CLIENT_HELLO) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Data was not V3 client hello");
    if (hd->handshakeMessage.size() < 6) fail(SSL_ERR_BAD_MESSAGE, "Data was not V3 client hello");
    hd->clientHelloMajor = hd->handshakeMessage[4];
    hd->clientHelloMinor = hd->handshakeMessage[5];
    unsigned char v[2] = {hd->handshakeMessage[4], hd->handshakeMessage[5]};
    hd->protocolManager->setProtocol(v);
    if (hd->versionMajor != 3) fail(SSL_ERR_BAD_MESSAGE, "V3 hello, has to have 3 as major.");
    runStep(hd, &SSLV3Protocol::RcvClientHello, "Error in RcvClientHello");
    // The loop goes on with the chosen version's class.
    *done = false;
    return 0;
  }
  if (mt == SSL_HT_HELLO_REQUEST) {
    // A step's positive result is data read: the hello's count stays here.
    const int rc = SendClientHello(true);
    return rc < 0 ? rc : 0;
  }
  refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Data was not V3 hello request");
}

int SSLV3Protocol::stepNegotiate(int recordLength, bool* done) {
  SSL_SENTRY("SSLV3Protocol::stepNegotiate");
  SSLHandle* hd = d_handle;
  const int type = hd->recordType;
  if (type == SSL_CT_CCS)
    refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Trying to resume when not possible - Server or SID cache problem");
  if (type != SSL_CT_HANDSHAKE) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Initial header was not handshake content");
  const int mt = readStepMessage(hd, recordLength);
  return hd->isServer ? stepServerNegotiate(mt) : stepClientNegotiate(mt, done);
}

// The client's flight as the server takes it: Certificate, ClientKeyExchange,
// CertificateVerify.
int SSLV3Protocol::stepServerNegotiate(int mt) {
  SSL_SENTRY("SSLV3Protocol::stepServerNegotiate");
  SSLHandle* hd = d_handle;
  switch (mt) {
    case SSL_HT_CLIENT_HELLO: {
      // A new ClientHello while negotiating starts the handshake again under the version
      // already chosen.  The enabled protocols stay that version's, not SSLv3 alone (an
      // obvious fault otherwise: suites and extensions would be chosen for a version the
      // connection does not speak).
      const bool keep = hd->clientAuthRequested;
      hd->Reset();
      hd->clientAuthRequested = keep;
      ResetState();
      runStep(hd, &SSLV3Protocol::RcvClientHello, "RcvClientHello bad return.");
      return 0;
    }
    case SSL_HT_CERTIFICATE: {
      if (!hd->clientAuthRequested) hd->unsolicitedCertificate = true;
      // A client certificate the server did not request is refused (an obvious fault
      // otherwise: nothing makes the client prove it holds the key, as its key exchange
      // moves the state past a CertificateVerify, so anyone's certificate would be kept
      // as the session's peer, and a resumption would pass as client-authenticated).
      if (hd->unsolicitedCertificate)
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "V3 certificate being processed but an unexpected message appeared.");
      if (hd->lastSentType != SSL_HT_SERVER_DONE)
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "V3 certificate being processed but an unexpected message appeared.");
      hd->clientCertificateReceived = true;
      const int rc = runStep(hd, &SSLV3Protocol::RcvCertificate);
      if (rc != 0) {
        hd->clientCertificateReceived = false;
        inForce(hd)->refuse(SSL_ALERT_BAD_CERTIFICATE, rc == SSL_STATUS_LDAP_NOT_AVAILABLE ? SSL_STATUS_LDAP_NOT_AVAILABLE : SSL_ERR_CERTIFICATE_REJECTED,
                          "V3 certificate receive ended with negative return code");
      }
      return 0;
    }
    case SSL_HT_CERTIFICATE_VERIFY: {
      if (!(hd->clientAuthRequested && hd->clientCertificatePresent && hd->lastReceivedType == SSL_HT_CLIENT_KEY_EXCHANGE))
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Certificate Verification failed.");
      runStep(hd, &SSLV3Protocol::RcvCertificateVerify, "RcvCertificateVerify bad return.");
      return 0;
    }
    case SSL_HT_CLIENT_KEY_EXCHANGE: {
      if (hd->clientAuthRequired && !(hd->clientCertificateReceived && hd->clientCertificatePresent))
        refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_CERTIFICATE_REJECTED, "No Client Certificate when Critical");
      const bool ok = hd->clientAuthRequested ? hd->lastReceivedType == SSL_HT_CERTIFICATE
                                              : hd->lastSentType == SSL_HT_SERVER_DONE;
      if (!ok) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "V3 client key exchange occurring but an unexpected message appeared.");
      runStep(hd, &SSLV3Protocol::RcvClientKeyExchange, "RcvClientKeyExchange bad return.");
      return 0;
    }
    default:
      refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Unable to recognize data sent to server.");
  }
}

// The server's flight as the client takes it: ServerHello (which picks the
// version), Certificate, CertificateStatus, ServerKeyExchange, CertificateRequest,
// ServerHelloDone.
int SSLV3Protocol::stepClientNegotiate(int mt, bool* done) {
  SSL_SENTRY("SSLV3Protocol::stepClientNegotiate");
  SSLHandle* hd = d_handle;
  switch (mt) {
    case SSL_HT_HELLO_REQUEST:
      return 0;
    case SSL_HT_SERVER_HELLO: {
      if (hd->handshakeMessage.size() < 6 || hd->lastSentType != SSL_HT_CLIENT_HELLO || hd->handshakeMessage[4] != 3)
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Server hello expected, but version major does not match.");
      const int minor = hd->handshakeMessage[5];
      // Minors 0 to 3 must be enabled; others are left to setProtocol.
      const int bit = minor == 3 ? SSL_PROTOCOL_TLSV12 : minor == 2 ? SSL_PROTOCOL_TLSV11 : minor == 1 ? SSL_PROTOCOL_TLSV10 : minor == 0 ? SSL_PROTOCOL_SSLV3 : 0;
      if (bit && !(hd->enabledProtocols & bit))
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Server hello expected, but version minor does not match.");
      unsigned char v[2] = {3, static_cast<unsigned char>(minor)};
      hd->protocolManager->setProtocol(v);
      runStep(hd, &SSLV3Protocol::RcvServerHello, "Error in RcvServerHello");
      *done = false;
      return 0;
    }
    case SSL_HT_CERTIFICATE: {
      if (hd->lastReceivedType != SSL_HT_SERVER_HELLO)
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Server certificate processing failed");
      const int rc = runStep(hd, &SSLV3Protocol::RcvCertificate);
      if (rc != 0) {
        ssl_tracef(SSL_TRACE_ERROR, "Expected certificate but rc was %d", rc);
        inForce(hd)->refuse(SSL_ALERT_BAD_CERTIFICATE, rc == SSL_STATUS_LDAP_NOT_AVAILABLE ? SSL_STATUS_LDAP_NOT_AVAILABLE : SSL_ERR_CERTIFICATE_REJECTED, "Expected certificate but rc was negative");
      }
      return 0;
    }
    case SSL_HT_SERVER_KEY_EXCHANGE: {
      runStep(hd, &SSLV3Protocol::RcvServerKeyExchange, "RcvServerKeyExchange bad return.");
      return 0;
    }
    case SSL_HT_CERTIFICATE_REQUEST: {
      runStep(hd, &SSLV3Protocol::RcvCertificateRequest, "RcvCertificateRequest bad return.");
      return 0;
    }
    case SSL_HT_SERVER_DONE: {
      const int want = hd->clientAuthRequested ? SSL_HT_CERTIFICATE_REQUEST : SSL_HT_CERTIFICATE;
      if (hd->lastReceivedType != want) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Certificate processing failed");
      runStep(hd, &SSLV3Protocol::RcvServerDone, "Server hello done expected, but negative rc");
      return 0;
    }
    case SSL_HT_CERTIFICATE_STATUS: {
      if (hd->lastReceivedType != SSL_HT_CERTIFICATE)
        refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Server send unexpected SSL_V3_CERTIFICATESTATUS mesg");
      if (runStep(hd, &SSLV3Protocol::RcvCertificateStatus) < 0)
        inForce(hd)->refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Expected certificatestatus but rc was negative");
      return 0;
    }
    default:
      refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Unable to recognize data sent to client.");
  }
}

int SSLV3Protocol::stepCipherChange(int recordLength) {
  SSL_SENTRY("SSLV3Protocol::stepCipherChange");
  if (d_handle->recordType != SSL_CT_CCS)
    refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "state_ChangeCipherSpecPending, do not recognize data sent to client.");
  static const char* const kFailure = "RcvChangeCipherSpec bad return.";
  int rc = 0;
  try {
    rc = RcvChangeCipherSpec(recordLength);
  } catch (...) {
    ssl_trace(SSL_TRACE_ERROR, kFailure);
    throw;
  }
  if (rc < 0) {
    ssl_trace(SSL_TRACE_ERROR, kFailure);
    fail(rc, kFailure);
  }
  return 0;
}

int SSLV3Protocol::stepFinished(int recordLength, void* buffer, int length, bool* done) {
  SSL_SENTRY("SSLV3Protocol::stepFinished");
  SSLHandle* hd = d_handle;
  if (hd->recordType != SSL_CT_HANDSHAKE) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Unable to process V3 finished.");
  const int mt = readStepMessage(hd, recordLength);
  if (mt != SSL_HT_FINISHED) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Unable to process V3 finished.");
  const int rc = runStep(hd, &SSLV3Protocol::RcvFinished);
  if (rc < 0) return rc;
  if (!buffer || length == 0) *done = hd->state == SSL_STATE_CONNECT;
  return 0;
}

// Connected: application data, or a renegotiation.
int SSLV3Protocol::stepConnected(int recordLength, void* buffer, int length, bool* done) {
  SSL_SENTRY("SSLV3Protocol::stepConnected");
  SSLHandle* hd = d_handle;
  if (hd->recordType == SSL_CT_APPLICATION) {
    if (!buffer || length == 0) {
      // Handshake progress only: the data stays held for the next read.
      *done = true;
      if (hd->messageOffset >= hd->messageBuffer.size() || hd->recordHeaderValid) {
        const int rc = readRecordBody();
        if (rc < 0) return rc;
      }
      hd->bufferedBytes = static_cast<int>(hd->messageBuffer.size() - hd->messageOffset);
      return 0;
    }
    const int rc = SSL_Read(buffer, recordLength, length);
    if (rc == SSL_ERR_EMPTY_RECORD) {
      ssl_trace(SSL_TRACE_INFO, hd->state == SSL_STATE_CONNECTED_NEGOTIATE ? "SSL_EMPTY_DATA_SEGMENT, Read next message!"
                                                                        : "Read next message!");
      return rc;
    }
    // Application data while a renegotiation runs.
    if (hd->state == SSL_STATE_CONNECTED_NEGOTIATE)
      ssl_trace(SSL_TRACE_INFO, "state_ConnectedNegotiate processing Application_Data_Content");
    else if (hd->state == SSL_STATE_CONNECTED_CCS_PENDING)
      ssl_trace(SSL_TRACE_INFO, "state_ConnectedChangeCipherSpecPending processing Application_Data_Content");
    else if (hd->state == SSL_STATE_CONNECTED_FINISHED_PENDING)
      ssl_trace(SSL_TRACE_INFO, "state_ConnectedFinishedPending processing Application_Data_Content");
    *done = true;
    return rc;
  }
  if (hd->recordType == SSL_CT_HANDSHAKE) return stepRenegotiate(readStepMessage(hd, recordLength));
  refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Message was not handshake.");
}

// A renegotiation the policy does not allow: a warning no_renegotiation (SSLv3 has
// none: a fatal handshake_failure), then raised with why.
void SSLV3Protocol::declineRenegotiation(const char* why) {
  SSL_SENTRY("SSLV3Protocol::declineRenegotiation");
  if (d_handle->versionMinor == 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, why);
  SendAlert(1, SSL_ALERT_NO_RENEGOTIATION);
  ssl_trace(SSL_TRACE_ERROR, why);
  fail(SSL_ERR_BAD_MESSAGE, why);
}

// A hello on a connected handle: allowed by the renegotiation policy or refused.
int SSLV3Protocol::stepRenegotiate(int mt) {
  SSL_SENTRY("SSLV3Protocol::stepRenegotiate");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  const bool onlyExtended = env ? env->onlyExtended : true;
  const bool any = env ? env->allowAnyRenegotiation : false;
  if (mt == SSL_HT_CLIENT_HELLO && hd->isServer) {
    ssl_trace(SSL_TRACE_INFO, "renegotiation request.");
    if (hd->connection && hd->connection->block.callback807)
      (void)reinterpret_cast<ntx_renegotiation_fn>(hd->connection->block.callback807)(hd->connection);
    // Under abbreviated renegotiation: whether the hello resumes the session in force.
    bool resumingSameSession = false;
    const SSLBytes& m = hd->handshakeMessage;
    if (env && env->allowAbbreviated && hd->recordType == SSL_CT_HANDSHAKE && m.size() >= 4 &&
        (std::size_t(m[1]) << 16 | std::size_t(m[2]) << 8 | m[3]) + 4 == m.size()) {
      const NTXASNCBuffer hello = view(m);
      hello.isValid(hello.data() + 38, 1);
      hello.isValid(hello.data() + 39, m[38]);
      resumingSameSession = IsSameSession(m.data() + 39, m[38]);
    }
    bool allowed = false;
    const char* why = "Renegotiation not allowed.";
    if (onlyExtended) {
      allowed = hd->renegotiationProtected;
      why = "Only RFC5746 Renegotiation allowed.";
      if (allowed) ssl_trace(SSL_TRACE_INFO, "renegotiation_protected = true and RFC5746 Renegotiation allowed.");
    } else if (env && env->allowAbbreviated) {
      allowed = hd->renegotiationProtected || resumingSameSession;
      why = "ResumingSameSession = false and allow_abbreviated_renegotiation set.";
      if (hd->renegotiationProtected)
        ssl_trace(SSL_TRACE_INFO, "renegotiation_protected = true and allow_abbreviated_renegotiation set.");
      else if (resumingSameSession)
        ssl_trace(SSL_TRACE_INFO, "ResumingSameSession = true and allow_abbreviated_renegotiation set.");
    } else if (any) {
      allowed = true;
      ssl_trace(SSL_TRACE_INFO, "allow_any_renegotiation = true");
    }
    if (!allowed) declineRenegotiation(why);
    if (hd->versionMajor != 3)
      refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Handshake restarted with different protocol.");
    const bool keep = hd->clientAuthRequested;
    hd->Reset();
    hd->clientAuthRequested = keep;
    hd->renegotiating = true;
    hd->scsvReceived = false;
    ChangeState(SSL_STATE_NEGOTIATE);
    runStep(hd, &SSLV3Protocol::RcvClientHello);
    return 0;
  }
  if (mt == SSL_HT_HELLO_REQUEST && !hd->isServer) {
    ssl_trace(SSL_TRACE_INFO, "renegotiation request from Server.");
    if (onlyExtended && !hd->renegotiationProtected) declineRenegotiation("Only RFC5746 Renegotiation allowed.");
    if (onlyExtended || any) {
      ssl_trace(SSL_TRACE_INFO, onlyExtended ? "renegotiation_protected = true and RFC5746 Renegotiation allowed."
                                             : "allow_any_renegotiation = true");
      hd->Reset();
      hd->renegotiating = true;
      const int rc = SendClientHello(true);
      return rc < 0 ? rc : 0;
    }
    ssl_trace(SSL_TRACE_ERROR, "Renegotiation request from server not allowed and ignored.");
    return 0;
  }
  refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Handshake restarted, but was not recognizable.");
}

int SSLV3Protocol::ProcessAlertMsg(int recordLength) {
  SSL_SENTRY("SSLV3Protocol::ProcessAlertMsg");
  SSLHandle* hd = d_handle;
  ssl_trace(SSL_TRACE_ERROR, "Received alert.");
  const int rc = ReadMsg(recordLength);
  // Kept apart from the read errors: an alert not all there yet on a non-blocking
  // socket, taken as one, would end a sound connection.
  if (rc == SSL_STATUS_WOULD_BLOCK) return rc;
  if (rc < 0) return SSL_ERR_IO;
  // A body shorter than its two bytes fails the bounds check, which ends the call.
  const NTXASNCBuffer alert = view(hd->messageBuffer);
  alert.isValid(alert.data(), 2);
  const int level = alert[0];
  const int description = alert[1];
  hd->messageOffset = hd->messageBuffer.size();
  ssl_tracef(SSL_TRACE_INFO, "Alert Description: %x %x", level, description);
  if (hd->connection) {
    hd->connection->alertReceived = 1;
    hd->connection->alertLevel = level;
    hd->connection->alertDescription = description;
  }
  if (description == SSL_ALERT_CLOSE_NOTIFY) {
    hd->peerClosed = true;
    SendAlert(1, SSL_ALERT_CLOSE_NOTIFY);
    hd->connectionClosed = true;
    return SSL_ERR_CLOSED;
  }
  if (level == 1 && description == SSL_ALERT_NO_RENEGOTIATION && !hd->isServer && hd->renegotiating &&
      hd->state == SSL_STATE_CONNECTED_NEGOTIATE && hd->lastReceivedType == 0) {
    // The server declines our renegotiation: the connection goes on as it was (an
    // obvious fault otherwise: taken as any warning, the client would wait for good for
    // a ServerHello that never comes).
    ssl_trace(SSL_TRACE_ERROR, "Renegotiation declined by the server.");
    hd->state = SSL_STATE_CONNECT;
    hd->renegotiating = false;
    hd->handshakeComplete = true;
    return SSL_ERR_HANDSHAKE_FAILED;
  }
  if (level == 1) {
    ssl_trace(SSL_TRACE_ERROR, "Alert_Warning message received");
    if (description == SSL_ALERT_NO_CERTIFICATE) {
      hd->lastReceivedType = SSL_HT_CERTIFICATE;
      hd->clientCertificatePresent = false;
    }
    return 0;
  }
  hd->connectionClosed = true;
  ssl_trace(SSL_TRACE_ERROR, "Received Alertlevel_Fatal.");
  if (hd->isServer && hd->context && hd->context->sessionCache() && hd->session)
    hd->context->sessionCache()->Delete(*hd->session);
  int code = SSL_ERR_PEER_ALERT;
  switch (description) {
    case 42: ssl_trace(SSL_TRACE_ERROR, "Alert : SSL_Bad_Certificate"); code = SSL_ERR_CERTIFICATE_REJECTED; break;
    case 20: ssl_trace(SSL_TRACE_ERROR, "Alert : SSL_Bad_Record_Mac"); code = SSL_ERR_BAD_MAC; break;
    case 10: ssl_trace(SSL_TRACE_ERROR, "Alert : SSL_Unexpected_Message"); code = SSL_ERR_BAD_MESSAGE; break;
    case 40: ssl_trace(SSL_TRACE_ERROR, "Alert : SSL_Handshake_Failure"); code = SSL_ERR_HANDSHAKE_FAILED; break;
    default: ssl_trace(SSL_TRACE_ERROR, "Other Fatal Alert"); break;
  }
  SSLEnvironmentHandle* env = envOf(hd);
  return env && env->alertSpecificError ? code : SSL_ERR_CLOSED;
}

int SSLV3Protocol::ReHandshake() {
  SSL_SENTRY("SSLV3Protocol::ReHandshake");
  SSLHandle* hd = d_handle;
  try {
    if (hd->isServer) return SendHelloRequest();
    // Not back to state 0 (an obvious fault there): application data the server sent
    // before it read the new ClientHello would be refused as unexpected and the sound
    // connection ended.  From state 4 the hello moves to 5, where that data is taken.
    hd->Reset();
    hd->renegotiating = true;
    hd->handshakeComplete = false;
    const int rc = SendClientHello(false);
    if (rc < 0) return rc;
  } catch (const NTXException& e) {
    return raisedCode(hd, e);
  }
  return current()->Receive(nullptr, 0);
}

int SSLV3Protocol::SendHelloRequest() {
  SSL_SENTRY("SSLV3Protocol::SendHelloRequest");
  const unsigned char m[4] = {0, 0, 0, 0};
  // A HelloRequest is not part of the handshake log: its record is written by itself
  // (the flush sends all of it or fails).
  SSL_WriteFragment(SSL_CT_HANDSHAKE, m, 4);
  if (FlushFlight() < 0) {
    ssl_trace(SSL_TRACE_ERROR, "SendHelloRequest bad return");
    return SSL_ERR_HANDSHAKE_FAILED;
  }
  d_handle->lastSentType = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Hellos.

// A hello random: the time in seconds as 4 bytes, high byte first, then 28 random
// bytes.  A clock that cannot be read fails the hello.
static int makeHelloRandom(SSLHandle* hd, unsigned char* out, bool client) {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) {
    if (client) ssl_trace(SSL_TRACE_ERROR, "Unable to get time of day.");
    return SSL_ERR_IO;
  }
  const uint32_t t = static_cast<uint32_t>(now.tv_sec);
  out[0] = static_cast<unsigned char>(t >> 24);
  out[1] = static_cast<unsigned char>(t >> 16);
  out[2] = static_cast<unsigned char>(t >> 8);
  out[3] = static_cast<unsigned char>(t);
  RNG_ProtectedGenRanBytes(hd->context, out + 4, 28);
  return 0;
}

int SSLV3Protocol::SendClientHello(bool lookUpSession) {
  SSL_SENTRY("SSLV3Protocol::SendClientHello");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  const int mask = hd->enabledProtocols;
  const unsigned char minor = mask & SSL_PROTOCOL_TLSV12 ? 3 : mask & SSL_PROTOCOL_TLSV11 ? 2 : mask & SSL_PROTOCOL_TLSV10 ? 1 : 0;
  if (!hd->renegotiating) hd->handshakeMessages.clear();
  // Resumption: with lookUpSession a cached session for this peer, else the session
  // itself when it is not a new one.
  SSLBytes sid;
  NTXSIDCacheManager* cache = hd->context ? hd->context->sessionCache() : nullptr;
  hd->offeredSession.reset();
  if (lookUpSession && cache && hd->session) {
    ssl_trace(SSL_TRACE_INFO, "Direct V3 hello check cache");
    std::unique_ptr<NtxSSLSession> probe(new NtxSSLSession(*hd->session));
    setSessionProtocolFamily(*probe, 30);
    probe->computeHash();
    if (cache->Find(*probe) && probe->data()->sessionId.getLength() > 0 && probe->data()->masterSecret.getLength() == 48) {
      ssl_trace(SSL_TRACE_INFO, "Session found in cache");
      hd->offeredSession = std::move(probe);
    } else {
      ssl_trace(SSL_TRACE_INFO, "Session NOT found in cache");
    }
  } else if (!lookUpSession && hd->session && !hd->session->data()->newSession &&
             hd->session->data()->sessionId.getLength() > 0 && hd->session->data()->masterSecret.getLength() == 48) {
    hd->offeredSession.reset(new NtxSSLSession(*hd->session));
  }
  if (hd->offeredSession) sid = bytesOf(hd->offeredSession->data()->sessionId);
  const int made = makeHelloRandom(hd, hd->clientRandom, true);
  if (made < 0) return made;
  SSLBytes body;
  ssl_put8(body, 3);
  ssl_put8(body, minor);
  hd->clientHelloMajor = 3;
  hd->clientHelloMinor = minor;
  body.insert(body.end(), hd->clientRandom, hd->clientRandom + 32);
  ssl_putVec(body, 1, sid);
  // The renegotiation signal suite leads the list under its setting while the
  // connection is not protected yet, so a renegotiation that is not protected sends it
  // too (and a server that checks for it, ours among them, refuses that renegotiation).
  // With neither the signal's nor the extension's setting on it is sent all the same,
  // an obvious fault otherwise: a hello that carries neither signal lets a man in the
  // middle splice data of his own in front of the client's session, unseen by it.
  SSLBytes suites;
  if (env && env->extendedIndication && (env->indicationScsv || !env->indicationExtension) && !hd->renegotiationProtected)
    ssl_put16(suites, SSL_RENEGOTIATION_SIGNAL_SUITE);
  // Only what the answer to the offered version can take: a suite the kit would refuse
  // under it is not offered.
  SSLBytes enabled;
  const SSLBytes lists = bytesOf(ssl_GetV3CipherSuite(hd));
  for (std::size_t i = 0; i + 1 < lists.size(); i += 2)
    if (ssl_suiteFitsVersion(ssl_findCipherSpec(uint32_t(lists[i]) << 8 | lists[i + 1]), minor))
      enabled.insert(enabled.end(), lists.begin() + static_cast<std::ptrdiff_t>(i), lists.begin() + static_cast<std::ptrdiff_t>(i + 2));
  if (enabled.empty()) {
    ssl_trace(SSL_TRACE_ERROR, "No Ciphers.");
    return SSL_ERR_NOTHING_IN_COMMON;
  }
  // A resumed session's suite is offered even when it is no longer enabled.
  if (hd->offeredSession) {
    const NTXBuffer& cs = hd->offeredSession->data()->cipherSpec;
    if (cs.getLength() == 3) {
      const uint16_t was = static_cast<uint16_t>(cs.getValue()[1] << 8 | cs.getValue()[2]);
      if (!GetIsV3CipherIncluded(was, enabled.data(), enabled.size())) ssl_put16(suites, was);
    }
  }
  suites.insert(suites.end(), enabled.begin(), enabled.end());
  ssl_tracef(SSL_TRACE_INFO, "ClientHello: version 3.%d, %u suites", minor, static_cast<unsigned>(enabled.size() / 2));
  ssl_putVec(body, 2, suites);
  SSLBytes comp;
  if (hd->offeredSession) ssl_put8(comp, static_cast<uint32_t>(hd->offeredSession->data()->compressionMethod));
  else if (env && env->clientDeflate) comp = {1, 0};
  else ssl_put8(comp, 0);
  hd->offeredCompression = comp;
  ssl_putVec(body, 1, comp);
  const SSLBytes ext = getRequestExtensions();
  if (!ext.empty()) ssl_putVec(body, 2, ext);
  const SSLBytes m = ssl_message(SSL_HT_CLIENT_HELLO, body);
  traceHex("V3 Client Hello Sent: ", m.data(), m.size());
  const int written = WriteHskMsg(m.data(), m.size());
  hd->lastSentType = SSL_HT_CLIENT_HELLO;
  // The state moves on whatever the write gave.
  const int flushed = FlushFlight();
  ChangeState(SSL_STATE_NEGOTIATE);
  return flushed < 0 ? flushed : written;
}

// The hello of an SSLv2-format record as the equivalent SSLv3/TLS ClientHello: the
// challenge right-aligned as the random, no session id (resumption by an old-form
// hello is not taken), the suites of the three-byte entries that start with 0, null
// compression.  The record body itself goes into logged (the Finished hash's form).
static int v2HelloAsV3(SSLHandle* hd, SSLBytes& logged) {
  const SSLBytes& m = hd->handshakeMessage;
  if (m.size() < 9) {
    ssl_trace(SSL_TRACE_ERROR, "Client hello msg too short");
    return SSL_ERR_HANDSHAKE_FAILED;
  }
  traceHex("V2 Client Hello: ", m.data(), m.size());
  const std::size_t kinds = std::size_t(m[3]) << 8 | m[4], sid = std::size_t(m[5]) << 8 | m[6],
                    challenge = std::size_t(m[7]) << 8 | m[8];
  if (9 + kinds + sid + challenge != m.size() || kinds == 0 || kinds % 3 || challenge == 0 || sid > 32 ||
      challenge > 32) {
    ssl_trace(SSL_TRACE_ERROR, "Client hello badly formated");
    return SSL_ERR_HANDSHAKE_FAILED;
  }
  if (sid) ssl_trace(SSL_TRACE_ERROR, "Client trying to Resume with V2 is rejected silently");
  SSLBytes suites;
  for (std::size_t i = 0; i < kinds; i += 3)
    if (m[9 + i] == 0) {
      suites.push_back(m[10 + i]);
      suites.push_back(m[11 + i]);
    }
  SSLBytes body{m[1], m[2]};
  body.insert(body.end(), 32 - challenge, 0);
  const unsigned char* c = m.data() + 9 + kinds + sid;
  body.insert(body.end(), c, c + challenge);
  ssl_put8(body, 0);
  ssl_putVec(body, 2, suites);
  ssl_putVec(body, 1, SSLBytes{0});
  logged = m;
  hd->handshakeMessage = ssl_message(SSL_HT_CLIENT_HELLO, body);
  return 0;
}

int SSLV3Protocol::ReceiveV2(bool* done) {
  SSL_SENTRY("SSLV3Protocol::ReceiveV2");
  SSLHandle* hd = d_handle;
  *done = true;
  const bool serverFirst = hd->isServer && hd->state == SSL_STATE_INITIAL && !hd->handshakeComplete;
  const bool clientFirst = !hd->isServer && hd->lastSentType == SSL_HT_CLIENT_HELLO &&
                           hd->state == SSL_STATE_NEGOTIATE && !hd->handshakeComplete && !hd->renegotiating;
  // On a connection past its first hellos an SSLv2-format record is only refused.
  if (!serverFirst && !clientFirst) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "Unexpected V2 Msg");
  int rc = ReadV2Msg(hd);
  // A hello not all there yet on a socket that would block is read on the next call
  // (refused, a hello in two segments would end every non-blocking server's handshake).
  if (rc == SSL_STATUS_WOULD_BLOCK) return rc;
  if (rc <= 0) {
    rc = SSL_ERR_BAD_MESSAGE;
  } else if (serverFirst) {
    const SSLBytes& m = hd->handshakeMessage;
    if (m[0] != SSL2_MT_CLIENT_HELLO) {
      ssl_trace(SSL_TRACE_ERROR, "Unexpected V2 Msg");
      rc = SSL_ERR_BAD_MESSAGE;
    } else {
      hd->clientHelloMajor = m[1];
      hd->clientHelloMinor = m[2];
      unsigned char v[2] = {m[1], m[2]};
      // From here the chosen version's class speaks.
      hd->protocolManager->setProtocol(v);
      if (hd->versionMajor == 2) return V2ServerHandshake(hd, hd->clientAuthRequested);
      hd->handshakeMessages.clear();
      // A malformed old-form hello is answered with its code, as SSLv2 answers.
      rc = v2HelloAsV3(hd, hd->v2HelloBody);
      if (rc < 0) return rc;
      {
        // RcvClientHello logs the old-form body while the flag is set, on every way out.
        struct OldFormHello {
          bool& flag;
          ~OldFormHello() { flag = false; }
        } oldForm{hd->v2Hello};
        hd->v2Hello = true;
        runStep(hd, &SSLV3Protocol::RcvClientHello);
      }
      // The caller's loop goes on with the chosen version's class.
      *done = false;
      return 0;
    }
  } else {
    const SSLBytes& m = hd->handshakeMessage;
    // Only a client whose hello offered SSLv2 (the old form, with its challenge) goes on.
    if ((m[0] == SSL2_MT_SERVER_HELLO || m[0] == SSL2_MT_ERROR) && (hd->enabledProtocols & SSL_PROTOCOL_SSLV2) &&
        !hd->v2Challenge.empty()) {
      hd->enabledProtocols = SSL_PROTOCOL_SSLV2;
      return V2ClientHandshake(hd);
    }
    ssl_trace(SSL_TRACE_ERROR, "Unexpected V2 Msg");
    rc = SSL_ERR_BAD_MESSAGE;
  }
  if (rc == SSL_ERR_BAD_MESSAGE) {
    SendError(hd, 1, false);
    ssl_trace(SSL_TRACE_ERROR, "Unexpected message");
  }
  return rc;
}

int SSLV3Protocol::SendV2ClientHello() {
  SSL_SENTRY("SSLV3Protocol::SendV2ClientHello");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  const int mask = hd->enabledProtocols;
  const bool v3 = (mask & (SSL_PROTOCOL_SSLV3 | SSL_PROTOCOL_TLSV10 | SSL_PROTOCOL_TLSV11 | SSL_PROTOCOL_TLSV12)) != 0;
  SSLBytes kinds;
  if (v3) kinds = bytesOf(ssl_GetV3CipherSuiteInV2(hd));
  if ((mask & SSL_PROTOCOL_SSLV2) && hd->cipherSuite)
    for (uint32_t k : hd->cipherSuite->getCodes(CipherSuite::SSLV20)) {
      kinds.push_back(static_cast<unsigned char>(k >> 16));
      kinds.push_back(static_cast<unsigned char>(k >> 8));
      kinds.push_back(static_cast<unsigned char>(k));
    }
  NTXSIDCacheManager* cache = hd->context ? hd->context->sessionCache() : nullptr;
  hd->session->data()->newSession = true;
  SSLBytes sid;
  if ((mask & SSL_PROTOCOL_SSLV2) && cache) {
    NtxSSLSession probe(*hd->session);
    setSessionProtocolFamily(probe, 20);
    probe.computeHash();
    if (cache->Find(probe) && probe.data()->sessionId.getLength() > 0 && probe.data()->cipherSpec.getLength() == 3) {
      ssl_trace(SSL_TRACE_INFO, "Session found in cache");
      *hd->session = probe;
      hd->session->data()->newSession = false;
      sid = bytesOf(probe.data()->sessionId);
    }
  }
  if (v3 && hd->session->data()->newSession && cache) {
    NtxSSLSession probe(*hd->session);
    setSessionProtocolFamily(probe, 30);
    probe.computeHash();
    if (cache->Find(probe) && probe.data()->sessionId.getLength() > 0) {
      // A resumable SSLv3/TLS session is offered in an SSLv3/TLS hello.
      ssl_trace(SSL_TRACE_INFO, "Session found in cache");
      *hd->session = probe;
      hd->session->data()->newSession = false;
      return SendClientHello(false);
    }
  }
  if (kinds.empty()) {
    ssl_trace(SSL_TRACE_ERROR, "No Ciphers.");
    return SSL_ERR_NOTHING_IN_COMMON;
  }
  hd->v2Challenge.assign(16, 0);
  RNG_ProtectedGenRanBytes(hd->context, hd->v2Challenge.data(), 16);
  std::memset(hd->clientRandom, 0, 16);
  std::memcpy(hd->clientRandom + 16, hd->v2Challenge.data(), 16);
  const unsigned char minor = mask & SSL_PROTOCOL_TLSV12 ? 3 : mask & SSL_PROTOCOL_TLSV11 ? 2 : mask & SSL_PROTOCOL_TLSV10 ? 1 : 0;
  hd->clientHelloMajor = v3 ? 3 : 0;
  hd->clientHelloMinor = v3 ? minor : 2;
  // The signal under its setting, and without either setting (see SendClientHello).
  const bool scsv = env && env->extendedIndication && (env->indicationScsv || !env->indicationExtension);
  SSLBytes m{SSL2_MT_CLIENT_HELLO, hd->clientHelloMajor, hd->clientHelloMinor};
  ssl_put16(m, static_cast<uint32_t>(kinds.size() + (scsv ? 3 : 0)));
  ssl_put16(m, static_cast<uint32_t>(sid.size()));
  ssl_put16(m, 16);
  if (scsv) m.insert(m.end(), {0x00, 0x00, 0xFF});
  m.insert(m.end(), kinds.begin(), kinds.end());
  m.insert(m.end(), sid.begin(), sid.end());
  m.insert(m.end(), hd->v2Challenge.begin(), hd->v2Challenge.end());
  SSLBytes record{static_cast<unsigned char>(((m.size() >> 8) & 0x7F) | 0x80), static_cast<unsigned char>(m.size())};
  record.insert(record.end(), m.begin(), m.end());
  traceHex("V2 Client Hello Sent: ", record.data(), record.size());
  hd->handshakeMessages.clear();
  hd->offeredSession.reset();
  hd->offeredCompression = {0};
  const int rc = SendClearMsg(hd, record.data(), static_cast<int>(record.size()));
  if (rc == 0) SaveV3Msg(m.data(), m.size());
  hd->lastSentType = SSL_HT_CLIENT_HELLO;
  ChangeState(SSL_STATE_NEGOTIATE);
  return rc;
}

int SSLV3Protocol::RcvServerHello() {
  SSL_SENTRY("SSLV3Protocol::RcvServerHello");
  SSLHandle* hd = d_handle;
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  traceHex("V3 Servert Hello: ", hd->handshakeMessage.data(), hd->handshakeMessage.size());
  SSLReader r(hd->handshakeMessage);
  r.take(4);
  const SSLServerHelloFields hello = readServerHello(r);
  const SSLReader& sid = hello.sessionId;
  const bool resumable = hd->offeredSession != nullptr;
  // The server resumes the session offered by naming it again.
  const bool resumed = sessionHasId(hd->offeredSession.get(), sid.data(), sid.left());
  takeServerChoices(hello, resumed);
  if (!sid.empty()) {
    ssl_trace(SSL_TRACE_INFO, "Server supplied a SID");
    ssl_trace(SSL_TRACE_INFO, resumable ? "client using a cached session" : "Client NOT using a cached session");
  } else {
    ssl_trace(SSL_TRACE_INFO, resumable ? "Server does not want to resume" : "A new session");
  }
  if (resumed) return resumeOfferedSession(hello.suite);
  if (resumable && !sid.empty()) {
    const NTXBuffer& offered = hd->offeredSession->data()->sessionId;
    traceHex("SID does not match this client session", offered.getValue(), offered.getLength());
  }
  startServerSession(SSLBytes(sid.data(), sid.data() + sid.left()), hello.suite);
  return 0;
}

SSLServerHelloFields SSLV3Protocol::readServerHello(SSLReader r) {
  SSL_SENTRY("SSLV3Protocol::readServerHello");
  SSLServerHelloFields f;
  r.take(2);  // the version, taken from the record
  std::memcpy(d_handle->serverRandom, r.take(32), 32);
  f.sessionId = r.vec(1);
  if (f.sessionId.left() > 32) throw SSLDecodeError();
  f.suite = r.u16();
  f.compression = r.u8();
  // Every byte after the compression method is the extension block, its own length
  // in front.
  f.extensions = r.bytes(r.left());
  return f;
}

void SSLV3Protocol::takeServerChoices(const SSLServerHelloFields& hello, bool resumed) {
  SSL_SENTRY("SSLV3Protocol::takeServerChoices");
  SSLHandle* hd = d_handle;
  const uint32_t code = hello.suite;
  // The suite must be one we offered for this version.
  const std::vector<uint32_t> ours = hd->cipherSuite->getCodes(
      hd->versionMinor == 3 ? CipherSuite::TLSV12 : hd->versionMinor == 2 ? CipherSuite::TLSV11 : hd->versionMinor == 1 ? CipherSuite::TLSV10 : CipherSuite::SSLV30);
  const CipherSpec* suite = ssl_findCipherSpec(code);
  bool offeredSuite = std::find(ours.begin(), ours.end(), code) != ours.end();
  // A resumption may keep a suite since disabled: it was offered with the session.
  if (resumed) {
    const NtxSSLSessionData* o = hd->offeredSession->data();
    if (o->cipherSpec.getLength() == 3 && sessionSuite(o) == code) offeredSuite = true;
  }
  // The client's refusals of a ServerHello are traced and send no alert.
  if (!offeredSuite || !usableSuite(hd, suite)) {
    ssl_tracef(SSL_TRACE_ERROR, "suite %04x, version %d.%d", code, hd->versionMajor, hd->versionMinor);
    malformedHello("received cipherspec is not supported at this end");
  }
  // Null, or DEFLATE under the client's DEFLATE setting.
  SSLEnvironmentHandle* env = envOf(hd);
  if (!(hello.compression == 0 || (hello.compression == 1 && env && env->clientDeflate)))
    malformedHello("Bad compression method selected");
  hd->compressionMethod = static_cast<int32_t>(hello.compression);
  parseReplyExtensions(hello.extensions.data(), hello.extensions.size());
  hd->cipherSuiteCode = code;
  if (current()->SetPendingCipherSpec(static_cast<int32_t>(code), hd->pendingCipherSpec) != 0)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_HANDSHAKE_FAILED, "received cipherspec is not supported at this end");
  if (suite->KeyExchange_Alg == SSL_KX_RSA) hd->haveEccSuite = false;
  hd->lastReceivedType = SSL_HT_SERVER_HELLO;
  if (!hd->renegotiationProtected && env && env->criticalClient) {
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NO_RENEGOTIATION_INFO, "Did not get RI Reply from Server");
  }
}

int SSLV3Protocol::resumeOfferedSession(uint32_t suite) {
  SSL_SENTRY("SSLV3Protocol::resumeOfferedSession");
  SSLHandle* hd = d_handle;
  ssl_trace(SSL_TRACE_INFO, "Resuming a Session");
  const NtxSSLSessionData* o = hd->offeredSession->data();
  if (sessionSuite(o) != suite || o->versionMinor != hd->versionMinor)
    malformedHello("selected cipherspec doesn't match what's in the cache");
  *hd->session = *hd->offeredSession;
  hd->session->data()->newSession = false;
  hd->resumed = true;
  ssl_trace(SSL_TRACE_INFO, "Resuming session");
  makeWriteKeys(current());
  // The client's ChangeCipherSpec goes out at once; its Finished follows the server's.
  current()->SendChangeCipherSpec();
  sendFlight("ChangeCipherSpec not sent");
  ChangeState(SSL_STATE_CCS_PENDING);
  return 0;
}

void SSLV3Protocol::startServerSession(const SSLBytes& sessionId, uint32_t suite) {
  SSL_SENTRY("SSLV3Protocol::startServerSession");
  SSLHandle* hd = d_handle;
  NTXSIDCacheManager* cache = hd->context ? hd->context->sessionCache() : nullptr;
  // The server did not take the offered session: it leaves the cache.
  if (hd->offeredSession && cache) cache->Delete(*hd->offeredSession);
  hd->offeredSession.reset();
  NtxSSLSessionData* d = hd->session->data();
  if (!d->newSession) {
    // The session offered was the handle's own: the new one starts from a clean record
    // that keeps what the reply's extensions agreed.
    const NTXBuffer peer = d->peerId, serverName = d->serverName;
    const bool nameCritical = d->serverNameCritical, randomCritical = d->extendedRandomCritical;
    const int32_t randomLength = d->extendedRandomLength;
    delete hd->session;
    hd->session = nullptr;
    hd->session = new NtxSSLSession(false, peer);
    d = hd->session->data();
    d->serverName = serverName;
    d->serverNameCritical = nameCritical;
    d->extendedRandomLength = randomLength;
    d->extendedRandomCritical = randomCritical;
  }
  d->sessionId = buffer(sessionId);
  d->newSession = true;
  d->statusRequested = hd->statusAsked;
  d->versionMajor = 3;
  d->versionMinor = hd->versionMinor;
  d->cipherSpec = suiteSpec(suite);
  ssl_trace(SSL_TRACE_INFO, "New session");
}

int SSLV3Protocol::RcvClientHello() {
  SSL_SENTRY("SSLV3Protocol::RcvClientHello");
  SSLHandle* hd = d_handle;
  const SSLBytes msg = hd->handshakeMessage;
  // A malformed hello: traced, -10016, and no alert.
  if (msg.size() < 6 || (std::size_t(msg[1]) << 16 | std::size_t(msg[2]) << 8 | msg[3]) + 4 != msg.size())
    malformedHello("Client hello has wrong length.");
  if (!hd->v2Hello) traceHex("V3 Client Hello: ", msg.data(), msg.size());
  if (!hd->renegotiating) hd->handshakeMessages.clear();
  if (hd->v2Hello) SaveV3Msg(hd->v2HelloBody.data(), hd->v2HelloBody.size());
  else SaveV3Msg(msg.data(), msg.size());
  const SSLClientHelloFields hello = readClientHello(SSLReader(msg.data() + 4, msg.size() - 4));
  chooseCompression(hello.methods);
  takeRenegotiationSignal(hello.suites);
  // Each hello's own pairs and curves: those of an earlier hello could choose a
  // signature or curve this client no longer takes, and the handshake would fail.
  hd->peerSigAlgs.clear();
  hd->peerNamedCurves.clear();
  hd->peerSentCurves = false;
  hd->requestedServerName.clear();
  hd->haveEccSuite = ssl_GetHaveECCCipherSuite(hd);  // for this handshake
  parseRequestExtensions(hello.extensions.data(), hello.extensions.size());
  SSLEnvironmentHandle* env = envOf(hd);
  if (!hd->renegotiationProtected && env && env->criticalServer)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NO_RENEGOTIATION_INFO,
           "Did not get RI or SCSV from Client and we are configured as a critical RI server");
  setKeyByServerName();
  const int selected = selectSuite(hello.suites);
  resumeSession(hello.sessionId, hello.suites);
  // A resumed session takes no signature-algorithm pairs from the hello.
  if (hd->resumed) hd->peerSigAlgs.clear();
  askSessionType();
  // The connection's session type: one asking for a client certificate takes the
  // validation pass-through of its setting; any but the server's types is refused.
  const int32_t sessionType = hd->connection ? hd->connection->block.sessionType : NTX_SERVER_SESSION;
  if (sessionType == NTX_SERVER_SESSION_WITH_CL_AUTH || sessionType == NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL) {
    if (env && env->clientAuthType == NTX_CLIENT_AUTH_PASSTHRU) hd->authPassThrough = true;
  } else if (sessionType != NTX_SERVER_SESSION) {
    return SSL_STATUS_INCORRECT_SESSION_TYPE;
  }
  if (!hd->resumed) startNewSession(selected);
  ssl_takeStatusRequests(hd);
  return sendServerFlight();
}

SSLClientHelloFields SSLV3Protocol::readClientHello(SSLReader r) {
  SSL_SENTRY("SSLV3Protocol::readClientHello");
  const auto bad = [this](const char* text) { malformedHello(text); };
  SSLClientHelloFields f;
  try {
    r.take(2);  // the version, taken from the record
    std::memcpy(d_handle->clientRandom, r.take(32), 32);
    f.sessionId = r.vec(1);
    f.suites = r.vec(2);
    // A list with half a suite would be read past its end; an empty one finds no suite
    // in common.
    if (f.suites.left() % 2) bad("Client hello badly formated");
    f.methods = r.vec(1);
    // The extensions block: none, or a 2-byte length and that many bytes, kept whole.
    if (!r.empty()) {
      const unsigned char* block = r.data();
      const SSLReader e = r.vec(2);
      f.extensions.assign(block, block + 2 + e.left());
    }
  } catch (const SSLDecodeError&) {
    bad("Client hello badly formated");
  }
  if (!r.empty()) bad("Client hello has extra data following extensions");
  return f;
}

void SSLV3Protocol::chooseCompression(SSLReader methods) {
  SSL_SENTRY("SSLV3Protocol::chooseCompression");
  // The first listed null or DEFLATE method, forced to null when the server's DEFLATE
  // setting is off.
  SSLEnvironmentHandle* env = envOf(d_handle);
  const bool deflate = env && env->serverDeflate;
  // No methods at all: the compression method stays as it was.
  if (methods.empty()) return;
  int32_t method = -1;
  while (!methods.empty() && method < 0) {
    const uint32_t m = methods.u8();
    if (m == 0 || m == 1) method = static_cast<int32_t>(m);
  }
  if (method < 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_HANDSHAKE_FAILED, "client hello badly formated,- no usable compression spec");
  d_handle->compressionMethod = deflate ? method : 0;
}

void SSLV3Protocol::takeRenegotiationSignal(SSLReader suites) {
  SSL_SENTRY("SSLV3Protocol::takeRenegotiationSignal");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->extendedIndication)
    while (!suites.empty())
      if (suites.u16() == SSL_RENEGOTIATION_SIGNAL_SUITE) hd->scsvReceived = true;
  if (hd->scsvReceived && hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE,
           "TLS_RENEGO_PROTECTION_REQUEST_CipherSpec is illegal as we are in RI protected mode");
  if (hd->scsvReceived && hd->renegotiating)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE,
           "TLS_RENEGO_PROTECTION_REQUEST_CipherSpec is illegal during unprotected renegotiation");
}

void SSLV3Protocol::setKeyByServerName() {
  SSL_SENTRY("SSLV3Protocol::setKeyByServerName");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  if (!env || hd->requestedServerName.empty() || env->serverNameList.empty()) return;
  ssl_tracef(SSL_TRACE_INFO, "Looking for: %s", hd->requestedServerName.c_str());
  ssl_tracef(SSL_TRACE_INFO, "table size: %zu", env->serverNameList.size());
  std::string table;
  for (const auto& entry : env->serverNameList)
    table += (table.empty() ? "" : "\n") + ("name: " + entry.first) + " label: " + entry.second;
  ssl_trace(SSL_TRACE_INFO, table.c_str());
  auto it = env->serverNameList.find(hd->requestedServerName);
  if (it != env->serverNameList.end()) {
    ssl_tracef(SSL_TRACE_INFO, "Setting Label: %s", it->second.c_str());
    if (cms_setSSLKey(it->second.c_str(), hd->handshakeType, hd) != 0)
      refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "SN Name found but could not set key");
    hd->serverNameAcknowledged = true;
  } else if (env->serverNameListCritical) {
    refuse(SSL_ALERT_UNRECOGNIZED_NAME, SSL_ERR_BAD_MESSAGE, "SN Name not found when critical");
  } else {
    ssl_trace(SSL_TRACE_INFO, "Server name not found");
  }
}

int SSLV3Protocol::selectSuite(SSLReader suites) {
  SSL_SENTRY("SSLV3Protocol::selectSuite");
  // Ours in our order, among those the client offers that this version and our key
  // can carry.
  SSLBytes usable;
  while (!suites.empty()) {
    const unsigned char* s = suites.take(2);
    if (usableSuite(d_handle, ssl_findCipherSpec(uint32_t(s[0]) << 8 | s[1]))) usable.insert(usable.end(), s, s + 2);
  }
  return usable.empty() ? -1 : ssl_SelectV3Cipher(d_handle, view(usable));
}

void SSLV3Protocol::resumeSession(const SSLReader& sessionId, const SSLReader& suites) {
  SSL_SENTRY("SSLV3Protocol::resumeSession");
  // The session in force when the client names it again, else its id in our cache,
  // with the same version.
  SSLHandle* hd = d_handle;
  NTXSIDCacheManager* cache = hd->context ? hd->context->sessionCache() : nullptr;
  hd->resumed = false;
  const NtxSSLSession* found = nullptr;
  NtxSSLSession probe(true, hd->session->data()->peerId);
  if (IsSameSession(sessionId.data(), sessionId.left())) {
    found = hd->session;
  } else if (cache && sessionId.left() > 0) {
    probe.data()->sessionId = NTXBuffer(sessionId.data(), static_cast<unsigned long>(sessionId.left()));
    setSessionProtocolFamily(probe, 30);
    probe.computeHash();
    if (cache->Find(probe)) found = &probe;
  }
  // A renegotiation that asks for a client certificate is not answered by a session
  // made without one: the request would go unasked.
  if (found && hd->renegotiating && hd->clientAuthRequested && found->data()->peerCertificate.getLength() == 0) found = nullptr;
  uint32_t was = 0;
  if (found) {
    const NtxSSLSessionData* o = found->data();
    was = sessionSuite(o);
    if (o->versionMajor != hd->versionMajor || o->versionMinor != hd->versionMinor) {
      ssl_trace(SSL_TRACE_ERROR, "Not matching protocol for resume, Full handshake");
      found = nullptr;
    } else if (o->masterSecret.getLength() != 48) {
      found = nullptr;
    }
  }
  if (!found) return;
  // The session's suite must be among the client's, and one we still take.
  const bool offered = was <= 0xFFFF && GetIsV3CipherIncluded(static_cast<uint16_t>(was), suites.data(), suites.left());
  if (!offered || !usableSuite(hd, ssl_findCipherSpec(was)))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NOTHING_IN_COMMON, "Could not find matching cipher.");
  if (found != hd->session) *hd->session = *found;
  hd->session->data()->newSession = false;
  hd->cipherSuiteCode = was;
  if (current()->SetPendingCipherSpec(static_cast<int32_t>(was), hd->pendingCipherSpec) != 0)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NOTHING_IN_COMMON, "Could not find matching cipher.");
  hd->compressionMethod = hd->session->data()->compressionMethod;  // a resumed session keeps its own
  hd->resumed = true;
}

void SSLV3Protocol::askSessionType() {
  SSL_SENTRY("SSLV3Protocol::askSessionType");
  // The application's session-type callback sees a resumption first: a session made
  // without a client certificate that it wants authenticated is not resumed.
  SSLHandle* hd = d_handle;
  const ntx_session_type_fn typeCallback = hd->connection ? hd->connection->block.sessionTypeCallback : nullptr;
  if (!hd->resumed || !typeCallback || typeCallback == &defChangeSessionType) return;
  const bool withCertificate = hd->session->data()->peerCertificate.getLength() > 0;
  int32_t type = withCertificate ? NTX_SERVER_SESSION_WITH_CL_AUTH : NTX_SERVER_SESSION;
  const std::string text = base64Of(bytesOf(hd->session->data()->sessionId));
  typeCallback(&type, text.c_str());
  if ((type == NTX_SERVER_SESSION_WITH_CL_AUTH || type == NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL) && !withCertificate) {
    NTXSIDCacheManager* cache = hd->context ? hd->context->sessionCache() : nullptr;
    if (cache) cache->Delete(*hd->session);
    hd->connection->block.sessionType = type;
    hd->clientAuthRequested = true;
    if (type == NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL) hd->clientAuthRequired = true;
    hd->resumed = false;
  }
}

void SSLV3Protocol::startNewSession(int selected) {
  SSL_SENTRY("SSLV3Protocol::startNewSession");
  SSLHandle* hd = d_handle;
  if (selected < 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NOTHING_IN_COMMON, "Could not find matching cipher.");
  hd->cipherSuiteCode = static_cast<uint32_t>(selected);
  if (current()->SetPendingCipherSpec(selected, hd->pendingCipherSpec) != 0)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_NOTHING_IN_COMMON, "Could not find matching cipher.");
  // A new session has a record of its own: a renegotiation never repeats the id.
  const NTXBuffer peer = hd->session->data()->peerId;
  delete hd->session;
  hd->session = nullptr;
  hd->session = new NtxSSLSession(true, peer);
  NtxSSLSessionData* d = hd->session->data();
  d->newSession = true;
  d->versionMajor = 3;
  d->versionMinor = hd->versionMinor;
  d->cipherSpec = suiteSpec(hd->cipherSuiteCode);
  hd->session->generateSessionID();
  hd->session->computeHash();
}

int SSLV3Protocol::sendServerFlight() {
  SSL_SENTRY("SSLV3Protocol::sendServerFlight");
  SSLHandle* hd = d_handle;
  hd->lastReceivedType = SSL_HT_CLIENT_HELLO;
  hd->certificateStatusToSend = hd->statusRequested && !hd->resumed;
  SSLV3Protocol* p = current();
  SSLBytes reply;
  const SSLBytes replies = ssl_serverReplyExtensions(hd);
  if (!replies.empty()) ssl_putVec(reply, 2, replies);
  const int sent = p->SendServerHello(static_cast<int>(hd->cipherSuiteCode), hd->session->data()->sessionId, buffer(reply));
  if (sent < 0) return sent;
  if (hd->resumed) {
    ssl_trace(SSL_TRACE_INFO, "Resuming session");
    makeWriteKeys(p);
    p->SendChangeCipherSpec();
    p->SendFinished();
    p->sendFlight("server flight not sent");
    ChangeState(SSL_STATE_CCS_PENDING);
    return 0;
  }
  ssl_trace(SSL_TRACE_INFO, "New session");
  p->SendCertificate();
  if (hd->pendingCipherSpec.KeyExchange_Alg != SSL_KX_RSA || exportKeyNeeded(hd)) p->SendServerKeyExchange();
  if (hd->clientAuthRequested) p->SendCertificateRequest();
  p->SendServerDone();
  p->sendFlight("server flight not sent");
  return 0;
}

int SSLV3Protocol::SendServerHello(int suite, const NTXBuffer& sessionId, const NTXBuffer& extensions) {
  SSL_SENTRY("SSLV3Protocol::SendServerHello");
  SSLHandle* hd = d_handle;
  // The client's hello is in the handshake log from its reading (an old-form hello
  // logs its record body there).
  hd->lastReceivedType = SSL_HT_CLIENT_HELLO;
  const int made = makeHelloRandom(hd, hd->serverRandom, false);
  if (made < 0) return made;
  SSLBytes body;
  ssl_put8(body, 3);
  ssl_put8(body, hd->versionMinor);
  body.insert(body.end(), hd->serverRandom, hd->serverRandom + 32);
  ssl_putVec(body, 1, bytesOf(sessionId));
  ssl_put16(body, static_cast<uint32_t>(suite) & 0xFFFF);
  ssl_put8(body, static_cast<uint32_t>(hd->compressionMethod));
  if (extensions.getLength() > 0) body.insert(body.end(), extensions.getValue(), extensions.getValue() + extensions.getLength());
  const SSLBytes m = ssl_message(SSL_HT_SERVER_HELLO, body);
  traceHex("Send ServerHello: ", m.data(), m.size());
  const int written = WriteHskMsg(m.data(), m.size());
  if (written != static_cast<int>(m.size())) return written;
  hd->lastSentType = SSL_HT_SERVER_HELLO;
  ChangeState(SSL_STATE_NEGOTIATE);
  return written;
}

// ---------------------------------------------------------------------------
// Certificates.

// TLS 1.2: whether a pair of the list accepts the certificate's signature algorithm,
// and in a Suite B mode the certificate passes Suite B.
static bool pairsAcceptCertificate(const std::vector<std::pair<int32_t, int32_t>>& pairs, const NTXASNx509Certificate& c,
                                   const SSLEnvironmentHandle* env) {
  const bool accepted = std::any_of(pairs.begin(), pairs.end(), [&c](const std::pair<int32_t, int32_t>& p) {
    return ssl_pairAcceptsCertificate(p.first, p.second, c);
  });
  if (!accepted) return false;
  if (env && (env->suiteB128 || env->suiteB192)) return ssl_suiteBAcceptsCertificate(c, env->suiteB128);
  return true;
}

int SSLV3Protocol::SendCertificate() {
  SSL_SENTRY("SSLV3Protocol::SendCertificate");
  SSLHandle* hd = d_handle;
  std::vector<unsigned char> chain;
  const int rc = cms_getMyCertChain(hd, chain);
  return writeCertificate(chain, rc);
}

int TLSV12Protocol::SendCertificate() {
  SSL_SENTRY("TLSV12Protocol::SendCertificate");
  SSLHandle* hd = d_handle;
  std::vector<unsigned char> chain;
  const int rc = cms_getMyCertChain(hd, chain);
  SSLEnvironmentHandle* env = envOf(hd);
  // The peer's pairs must allow our chain's signatures (the leaf's, or every one with
  // the strict setting); a server whose client sent none refuses only MD5.
  if (hd->ownKey && rc == 0 && !chain.empty()) {
    SSLCertificateList list;
    list.decode(NTXASNCBuffer(chain.data(), static_cast<unsigned>(chain.size())));
    const auto& peer = hd->isServer ? hd->peerSigAlgs : hd->certRequestSigAlgs;
    std::vector<std::pair<int32_t, int32_t>> pairs(peer.begin(), peer.end());
    if (pairs.empty() && hd->isServer)
      for (int32_t h = 2; h <= 6; ++h)
        for (int32_t sig = 1; sig <= 3; ++sig) pairs.emplace_back(h, sig);
    const int checked = env && env->strictSigAlg ? list.getCount() : 1;
    for (int i = 0; i < checked && i < list.getCount(); ++i)
      if (!pairsAcceptCertificate(pairs, list.getCertificate(i), env))
        refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_OWN_CERTIFICATE_UNFIT, "No matching alg for certificate ");
  }
  return writeCertificate(chain, rc);
}

int SSLV3Protocol::writeCertificate(std::vector<unsigned char>& chain, int rc) {
  SSL_SENTRY("SSLV3Protocol::writeCertificate");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  const unsigned minimumBits = env && env->minRsaKeySize > 0 ? static_cast<unsigned>(env->minRsaKeySize) : 0;
  if (minimumBits != 0 && rc == 0 &&
      !SSLCertificateMinRSAKeySizeTester(minimumBits, NTXASNCBuffer(chain.data(), static_cast<unsigned>(chain.size()))).test()) {
    endWithAlert(SSL_ALERT_HANDSHAKE_FAILURE);
    hd->lastSentType = SSL_HT_CERTIFICATE;
    fail(SSL_ERR_NO_OWN_CERTIFICATE, "own key shorter than the minimum");
  }
  if (rc != 0 || chain.empty()) {
    if (hd->isServer) {
      endWithAlert(SSL_ALERT_HANDSHAKE_FAILURE);
      hd->lastSentType = SSL_HT_CERTIFICATE;
      fail(SSL_ERR_NO_OWN_CERTIFICATE, "no own certificate");
    }
    hd->clientCertificatePresent = false;
    if (hd->versionMinor == 0) {
      const unsigned char alert[2] = {1, SSL_ALERT_NO_CERTIFICATE};
      SSL_WriteFragment(SSL_CT_ALERT, alert, 2);
      hd->lastSentType = SSL_HT_CERTIFICATE;
      return 0;
    }
  }
  // The connection may leave the root out of a chain of two or more.
  if (hd->connection && hd->connection->block.certMessageNoRoot && !chain.empty()) {
    SSLCertificateList list;
    list.includeLast = false;
    list.decode(NTXASNCBuffer(chain.data(), static_cast<unsigned>(chain.size())));
    NTXBuffer sent;
    list.encode(sent);
    chain.assign(sent.getValue(), sent.getValue() + sent.getLength());
  }
  SSLBytes body;
  ssl_putVec(body, 3, SSLBytes(chain.begin(), chain.end()));
  const SSLBytes m = ssl_message(SSL_HT_CERTIFICATE, body);
  const int written = WriteHskMsg(m.data(), m.size());
  if (written < 0) return written;
  // The server's certificate status follows its certificate.
  return SendCertificateStatus();
}

int SSLV3Protocol::RcvCertificate() {
  SSL_SENTRY("SSLV3Protocol::RcvCertificate");
  SSLBytes chain;
  return readCertificate(&chain);
}

int TLSV12Protocol::RcvCertificate() {
  SSL_SENTRY("TLSV12Protocol::RcvCertificate");
  SSLHandle* hd = d_handle;
  SSLBytes chain;
  const int rc = readCertificate(&chain);
  if (rc != 0 || chain.empty()) return rc;
  SSLEnvironmentHandle* env = envOf(hd);
  // Our pairs must allow the peer chain's signatures (the leaf's, or every one with the
  // strict setting).
  if (!hd->authPassThrough) {
    std::vector<std::pair<int32_t, int32_t>> ours;
    ssl_localSigAlgs(hd, ours);
    if (ours.empty()) NTXSigAlgList::getDefaultSigAlgListValues(ours);
    SSLCertificateList list;
    list.decode(NTXASNCBuffer(chain.data(), static_cast<unsigned>(chain.size())));
    const int checked = env && env->strictSigAlg ? list.getCount() : 1;
    for (int i = 0; i < checked && i < list.getCount(); ++i) {
      const NTXASNx509Certificate& c = list.getCertificate(i);
      ssl_tracef(SSL_TRACE_INFO, " Checking Signature Alg on: %s",
                 NTXASNUtility::getRFC2253String(c.tbsCertificate.subject, true, NTXASN_STRREP_UTF8).c_str());
      if (!pairsAcceptCertificate(ours, c, env)) {
        ssl_trace(SSL_TRACE_INFO, "!goodtogo");
        return SSL_ERR_OWN_CERTIFICATE_UNFIT;
      }
    }
  }
  return rc;
}

int SSLV3Protocol::readCertificate(SSLBytes* taken) {
  SSL_SENTRY("SSLV3Protocol::readCertificate");
  SSLHandle* hd = d_handle;
  const SSLBytes& msg = hd->handshakeMessage;
  // The body is the list and its 3-byte length; the leaf's entry must fit the list.
  const auto u24at = [&msg](std::size_t at) {
    return at + 3 <= msg.size() ? std::size_t(msg[at]) << 16 | std::size_t(msg[at + 1]) << 8 | msg[at + 2] : std::size_t(0);
  };
  if (msg.size() < 7 || u24at(1) != u24at(4) + 3) {
    ssl_trace(SSL_TRACE_ERROR, "Badly formated handshake message");
    fail(SSL_ERR_BAD_MESSAGE, "Badly formated handshake message");
  }
  if (u24at(4) != 0 && (msg.size() < 10 || u24at(4) < u24at(7) + 3)) {
    ssl_trace(SSL_TRACE_ERROR, "Badly formatted handshake message");
    fail(SSL_ERR_BAD_MESSAGE, "Badly formatted handshake message");
  }
  SaveV3Msg(msg.data(), msg.size());
  SSLReader r(msg);
  r.take(4);
  SSLReader list = r.vec(3);
  r.end();
  hd->lastReceivedType = SSL_HT_CERTIFICATE;
  if (list.empty()) {
    if (hd->isServer) {
      hd->clientCertificatePresent = false;
      hd->clientCertificateReceived = false;
      return 0;
    }
    // A server without a certificate leaves no peer key: the key exchange would run
    // with a null key.
    if (!hd->authPassThrough) return SSL_ERR_CERTIFICATE_REJECTED;
    return 0;
  }
  // Every entry must be whole.
  {
    SSLReader walk(list.data(), list.left());
    while (!walk.empty()) {
      SSLReader cert = walk.vec(3);
      if (cert.empty()) throw SSLDecodeError();
    }
  }
  const SSLBytes chain(list.data(), list.data() + list.left());
  SSLReader first(chain);
  const std::size_t leafLength = first.u24();
  if (hd->renegotiating && !hd->peerCertificateChain.empty()) {
    SSLEnvironmentHandle* env = envOf(hd);
    SSLReader old(hd->peerCertificateChain);
    const std::size_t oldLength = old.u24();
    if (env && env->peerIdentityCheck &&
        (oldLength != leafLength || std::memcmp(old.data(), first.data(), leafLength) != 0))
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Peer has changed; Renegotiation not allowed.");
  }
  hd->peerCertificateChain = chain;
  const NTXBuffer leaf(chain.data() + 3, static_cast<unsigned long>(leafLength));
  hd->session->data()->peerCertificate = leaf;
  SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->validation.validate && env->validation.kind == 900) {
    // The application's check of kind 900 stands in for the built-in validation: it
    // gets a copy of the certificate_list field as received (its length, the entries).
    SSLBytes field;
    ssl_putVec(field, 3, chain);
    if (env->validation.validate(hd->connection, field.data(), static_cast<int>(field.size()), 900) != 0)
      return SSL_STATUS_NO_CERTIFICATE;
  } else {
    const int vr = cms_validateCertChain(hd, chain.data() + 3, chain.size() - 3, leafLength);
    if (vr != 0) return vr;
  }
  if (env && env->minRsaKeySize > 0 &&
      !SSLCertificateMinRSAKeySizeTester(static_cast<unsigned>(env->minRsaKeySize),
                                         NTXASNCBuffer(chain.data(), static_cast<unsigned>(chain.size())))
           .test())
    return SSL_STATUS_NO_CERTIFICATE;
  if (!hd->peerPublicKey) hd->peerPublicKey = new NTXKRYKey;
  *hd->peerPublicKey = NTXKRYKey();
  const int kr = cms_getCertPublicKey(leaf, *hd->peerPublicKey);
  if (kr != 0) return kr;
  *taken = chain;
  return 0;
}

int SSLV3Protocol::SendCertificateRequest() {
  SSL_SENTRY("SSLV3Protocol::SendCertificateRequest");
  SSLBytes body;
  // One type: rsa_sign.
  const SSLBytes types = SSLBytes{1};
  ssl_putVec(body, 1, types);
  return writeCertificateRequest(body);
}

int TLSV12Protocol::SendCertificateRequest() {
  SSL_SENTRY("TLSV12Protocol::SendCertificateRequest");
  SSLHandle* hd = d_handle;
  SSLBytes body;
  // rsa_sign, dss_sign and ecdsa_sign, then our signature-algorithm pairs.
  const SSLBytes types = SSLBytes{1, 2, 64};
  ssl_putVec(body, 1, types);
  {
    std::vector<std::pair<int32_t, int32_t>> algs;
    ssl_localSigAlgs(hd, algs);
    if (algs.empty()) NTXSigAlgList::getDefaultSigAlgListValues(algs);
    SSLBytes list;
    for (const auto& a : algs) {
      ssl_put8(list, static_cast<uint32_t>(a.first));
      ssl_put8(list, static_cast<uint32_t>(a.second));
    }
    ssl_putVec(body, 2, list);
  }
  return writeCertificateRequest(body);
}

// The body so far, then the CA names.
int SSLV3Protocol::writeCertificateRequest(SSLBytes& body) {
  SSL_SENTRY("SSLV3Protocol::writeCertificateRequest");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  SSLBytes names;
  if (hd->context && (!env || env->certReqDnList)) {
    const std::vector<unsigned char>& n = hd->context->caNameList();
    names.assign(n.begin(), n.end());
  }
  ssl_tracef(SSL_TRACE_INFO, "SendCertificateRequest dnlist size = %u", static_cast<unsigned>(names.size()));
  ssl_putVec(body, 2, names);
  const SSLBytes m = ssl_message(SSL_HT_CERTIFICATE_REQUEST, body);
  const int written = WriteHskMsg(m.data(), m.size());
  hd->clientCertificatePresent = true;
  return written;
}

// The certificate types of a request: rsa_sign and ecdsa_sign are the ones noted.
static void requestTypes(SSLReader& r, bool* rsa, bool* ec) {
  SSLReader types = r.vec(1);
  while (!types.empty()) {
    const uint32_t t = types.u8();
    if (t == 1) *rsa = true;
    if (t == 64) *ec = true;
  }
}

// The CA names of a request, each entry whole; the message ends with them.
static SSLReader requestNames(SSLReader& r) {
  SSLReader names = r.vec(2);
  r.end();
  {
    SSLReader walk(names.data(), names.left());
    while (!walk.empty()) walk.vec(2);
  }
  return names;
}

// The request's lengths: the types (T), the pairs under TLS 1.2 (S) and the names (D)
// must fill the body (B) exactly; otherwise -10011, no alert.
static void checkRequestLengths(const SSLBytes& m, bool withPairs) {
  const auto fail = [] {
    throw NTXSSLException(NTX_SRC, __LINE__, SSL_ERR_BAD_MESSAGE, NTXString("CertificateRequest lengths inconsistent"));
  };
  if (m.size() < 5) fail();
  const std::size_t body = std::size_t(m[1]) << 16 | std::size_t(m[2]) << 8 | m[3];
  std::size_t at = 4 + 1 + m[4];
  std::size_t fixed = 3 + m[4];
  if (withPairs) {
    if (at + 2 > m.size()) fail();
    const std::size_t pairs = std::size_t(m[at]) << 8 | m[at + 1];
    at += 2 + pairs;
    fixed += 2 + pairs;
  }
  if (at + 2 > m.size()) fail();
  const std::size_t names = std::size_t(m[at]) << 8 | m[at + 1];
  if (names + fixed != body) fail();
}

int SSLV3Protocol::RcvCertificateRequest() {
  SSL_SENTRY("SSLV3Protocol::RcvCertificateRequest");
  SSLHandle* hd = d_handle;
  checkRequestLengths(hd->handshakeMessage, false);
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  SSLReader r(hd->handshakeMessage);
  r.take(4);
  bool rsa = false, ec = false;
  requestTypes(r, &rsa, &ec);
  hd->certRequestSigAlgs.clear();
  const SSLReader names = requestNames(r);
  // A type our key can answer: rsa_sign.
  if (!rsa) refuse(SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_UNSUPPORTED_CERT_TYPE, "Unsupported certificate.");
  return acceptCertificateRequest(names, rsa, ec);
}

int TLSV12Protocol::RcvCertificateRequest() {
  SSL_SENTRY("TLSV12Protocol::RcvCertificateRequest");
  SSLHandle* hd = d_handle;
  checkRequestLengths(hd->handshakeMessage, true);
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  SSLReader r(hd->handshakeMessage);
  r.take(4);
  bool rsa = false, ec = false;
  requestTypes(r, &rsa, &ec);
  // Each request's own pairs: one of an earlier handshake may name pairs this
  // server no longer takes.
  hd->certRequestSigAlgs.clear();
  {
    SSLReader algs = r.vec(2);
    if (algs.left() % 2) throw SSLDecodeError();
    while (!algs.empty()) {
      const int32_t hash = static_cast<int32_t>(algs.u8());
      const int32_t sig = static_cast<int32_t>(algs.u8());
      hd->certRequestSigAlgs.emplace_back(hash, sig);
    }
  }
  const SSLReader names = requestNames(r);
  // A type our key can answer: ecdsa_sign for an EC key, none for a DSA key, rsa_sign
  // for any other (no own key counts as RSA).
  const NTXKRYKey::Algorithm a = keyAlgorithm(hd);
  if (!(a == NTXKRYKey::ALGORITHM_EC ? ec : a != NTXKRYKey::ALGORITHM_DSA && rsa))
    refuse(SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_UNSUPPORTED_CERT_TYPE, "Unsupported certificate type requested.");
  return acceptCertificateRequest(names, rsa, ec);
}

// A request our key can answer: the application's choice of key, then what the client
// sends.
int SSLV3Protocol::acceptCertificateRequest(const SSLReader& names, bool rsa, bool ec) {
  SSL_SENTRY("SSLV3Protocol::acceptCertificateRequest");
  SSLHandle* hd = d_handle;
  const NTXKRYKey::Algorithm a = keyAlgorithm(hd);
  if (names.empty()) ssl_trace(SSL_TRACE_INFO, "Empty DN List");
  // The application may choose the key or end the handshake in its callback; an end
  // is told to the server, a chosen key without a usable chain ends it too.
  const int chosen = cms_processServerIssuersList(hd, names.data(), names.left());
  if (chosen == SSL_STATUS_BAD_CERTIFICATE)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_STATUS_BAD_CERTIFICATE, "Application abort handshake.");
  if (chosen != 0) fail(chosen, "the chosen client certificate cannot be used");
  hd->clientAuthRequested = true;
  hd->clientCertificatePresent = hd->ownKey && ((a == NTXKRYKey::ALGORITHM_RSA && rsa) || (a == NTXKRYKey::ALGORITHM_EC && ec));
  hd->lastReceivedType = SSL_HT_CERTIFICATE_REQUEST;
  return 0;
}

int SSLV3Protocol::SendServerDone() {
  SSL_SENTRY("SSLV3Protocol::SendServerDone");
  const SSLBytes m = ssl_message(SSL_HT_SERVER_DONE, SSLBytes());
  return WriteHskMsg(m.data(), m.size());
}

int SSLV3Protocol::RcvServerDone() {
  SSL_SENTRY("SSLV3Protocol::RcvServerDone");
  SSLHandle* hd = d_handle;
  // The body is not examined: the message is logged with the length it states.
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  hd->lastReceivedType = SSL_HT_SERVER_DONE;
  if (hd->clientAuthRequested) SendCertificate();
  SendClientKeyExchange();
  if (hd->clientAuthRequested && hd->clientCertificatePresent) SendCertificateVerify();
  SendChangeCipherSpec();
  SendFinished();
  sendFlight("client flight not sent");
  ChangeState(SSL_STATE_CCS_PENDING);
  return 0;
}

// ---------------------------------------------------------------------------
// Key exchange.

int SSLV3Protocol::SendServerKeyExchange() {
  SSL_SENTRY("SSLV3Protocol::SendServerKeyExchange");
  SSLHandle* hd = d_handle;
  if (hd->pendingCipherSpec.KeyExchange_Alg == SSL_KX_RSA) {
    // ServerRSAParams of the temporary key, signed over both randoms.
    if (!hd->context) fail(SSL_ERR_NO_OWN_CERTIFICATE, "no context for the temporary key");
    const NTXRSATempKeyPair& temp = hd->context->temporaryRSAKeyPair();
    const SSLBytes params = bytesOf(temp.publicParams);
    SSLBytes signedData(hd->clientRandom, hd->clientRandom + 32);
    signedData.insert(signedData.end(), hd->serverRandom, hd->serverRandom + 32);
    signedData.insert(signedData.end(), params.begin(), params.end());
    const SSLBytes signature = signOld(signedData);
    SSLBytes body = params;
    ssl_putVec(body, 2, signature);
    const SSLBytes m = ssl_message(SSL_HT_SERVER_KEY_EXCHANGE, body);
    WriteHskMsg(m.data(), m.size());
    hd->tempRsaKeyInUse = true;
    return 0;
  }
  // ECDHE parameters are sent under TLS 1.2 only.
  ssl_trace(SSL_TRACE_INFO, "no ServerKeyExchange for this key exchange");
  return 0;
}

// The ECDHE parameters of a new key on the curve chosen; in *signedOver with both
// randoms in front, as they are signed.
SSLBytes SSLV3Protocol::ecdheParams(SSLBytes* signedOver) {
  SSL_SENTRY("SSLV3Protocol::ecdheParams");
  SSLHandle* hd = d_handle;
  // The first of our candidates the client names: P-256, P-384, P-521 for a suite of
  // the SHA-256 PRF, else P-384, P-521. None named keeps the curve as it was.
  const bool sha256 = hd->pendingCipherSpec.PRF_Hash == 1;
  const std::vector<int32_t> candidates = sha256 ? std::vector<int32_t>{SSL_CURVE_P256, SSL_CURVE_P384, SSL_CURVE_P521}
                                                 : std::vector<int32_t>{SSL_CURVE_P384, SSL_CURVE_P521};
  int32_t curve = hd->ecdheCurve;
  for (int32_t c : candidates)
    if (std::find(hd->peerNamedCurves.begin(), hd->peerNamedCurves.end(), c) != hd->peerNamedCurves.end()) {
      curve = c;
      break;
    }
  // A curve never chosen is none: its parameters would name curve 0 with a one-byte
  // point, which no client can take. P-256 stands in.
  if (curve == 0) curve = SSL_CURVE_P256;
  hd->ecdheCurve = curve;
  hd->ecdheKey.reset(new NTXKRYKeyPair(NTXKRYUtility::generateKeyPair_ECDSA(generationBits(curve), providerOf(hd))));
  const NTXBuffer& spki = hd->ecdheKey->getPublicKey().getKeyBlob();
  const std::size_t pointLength = 1 + 2 * coordinateLength(curve);
  const SSLBytes point(spki.getValue() + spki.getLength() - pointLength, spki.getValue() + spki.getLength());
  SSLBytes params;
  ssl_put8(params, 3);  // named_curve
  ssl_put16(params, static_cast<uint32_t>(curve));
  ssl_putVec(params, 1, point);
  SSLBytes signedData(hd->clientRandom, hd->clientRandom + 32);
  signedData.insert(signedData.end(), hd->serverRandom, hd->serverRandom + 32);
  signedData.insert(signedData.end(), params.begin(), params.end());
  *signedOver = signedData;
  return params;
}

int SSLV3Protocol::writeServerKeyExchange(const SSLBytes& body) {
  SSL_SENTRY("SSLV3Protocol::writeServerKeyExchange");
  const SSLBytes m = ssl_message(SSL_HT_SERVER_KEY_EXCHANGE, body);
  traceHex("SendServerKeyExchange : ", m.data(), m.size());
  WriteHskMsg(m.data(), m.size());
  return 0;
}

// The signature's pair goes before it.
int TLSV12Protocol::SendServerKeyExchange() {
  SSL_SENTRY("TLSV12Protocol::SendServerKeyExchange");
  if (d_handle->pendingCipherSpec.KeyExchange_Alg == SSL_KX_RSA) return SSLV3Protocol::SendServerKeyExchange();
  SSLBytes signedData;
  const SSLBytes params = ecdheParams(&signedData);
  const int sig = d_handle->pendingCipherSpec.KeyExchange_Alg == SSL_KX_ECDHE_ECDSA ? SIG_ECDSA : SIG_RSA;
  const int hash = serverKeyExchangeHash(sig);
  const SSLBytes signature = current()->signData(signedData, hash, sig);
  SSLBytes body = params;
  ssl_put8(body, static_cast<uint32_t>(hash));
  ssl_put8(body, static_cast<uint32_t>(sig));
  ssl_putVec(body, 2, signature);
  return writeServerKeyExchange(body);
}

// A temporary RSA key only.
int SSLV3Protocol::RcvServerKeyExchange() {
  SSL_SENTRY("SSLV3Protocol::RcvServerKeyExchange");
  if (d_handle->pendingCipherSpec.KeyExchange_Alg != SSL_KX_RSA)
    refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "ServerKeyExchange not expected");
  return readServerKeyExchange(false);
}

// A temporary RSA key, or ECDHE parameters under an RSA signature of the old form.
int TLSV10Protocol::RcvServerKeyExchange() {
  SSL_SENTRY("TLSV10Protocol::RcvServerKeyExchange");
  return readServerKeyExchange(false);
}

int TLSV12Protocol::RcvServerKeyExchange() {
  SSL_SENTRY("TLSV12Protocol::RcvServerKeyExchange");
  return readServerKeyExchange(true);
}

int SSLV3Protocol::readServerKeyExchange(bool pairs) {
  SSL_SENTRY("SSLV3Protocol::readServerKeyExchange");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = &hd->pendingCipherSpec;
  // A temporary RSA key is for export suites only: a server could otherwise move an
  // RSA suite's key exchange to a 512-bit key of its choice.
  const bool exportKey = s->KeyExchange_Alg == SSL_KX_RSA && s->Export_Class >= 2;
  if (s->KeyExchange_Alg == SSL_KX_RSA && !exportKey)
    refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "ServerKeyExchange not expected");
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  traceHex("RcvServerKeyExchange: ", hd->handshakeMessage.data(), hd->handshakeMessage.size());
  SSLReader r(hd->handshakeMessage);
  r.take(4);
  if (exportKey) {
    const unsigned char* start = r.data();
    SSLReader modulus = r.vec(2);
    SSLReader exponent = r.vec(2);
    const SSLBytes params(start, r.data());
    SSLReader signature = r.vec(2);
    r.end();
    if (modulus.empty() || exponent.empty())
      refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "temporary RSA key out of range");
    SSLBytes signedData(hd->clientRandom, hd->clientRandom + 32);
    signedData.insert(signedData.end(), hd->serverRandom, hd->serverRandom + 32);
    signedData.insert(signedData.end(), params.begin(), params.end());
    if (!hd->peerPublicKey ||
        !verifyOld(signedData, SSLBytes(signature.data(), signature.data() + signature.left()), *hd->peerPublicKey))
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_CERTIFICATE_REJECTED, "ServerKeyExchange signature does not verify");
    std::unique_ptr<NTXKRYKey> key(new NTXKRYKey);
    if (cms_createPublicKey(NTXBuffer(modulus.data(), static_cast<unsigned long>(modulus.left())),
                            NTXBuffer(exponent.data(), static_cast<unsigned long>(exponent.left())), *key) != 0)
      refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "temporary RSA key out of range");
    hd->peerTemporaryKey = std::move(key);
    return 0;
  }
  if (r.left() < 3) {
    ssl_trace(SSL_TRACE_ERROR, "Badly formated handshake message");
    fail(SSL_ERR_BAD_MESSAGE, "Badly formated handshake message");
  }
  const unsigned char* paramsStart = r.data();
  if (r.u8() != 3) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "ECDHE parameters are not a named curve");
  const int32_t curve = static_cast<int32_t>(r.u16());
  if (!ssl_isSupportedCurve(curve)) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "ECDHE curve not offered");
  // A field that runs past the body: handshake_failure and -10016.
  SSLReader point(nullptr, 0), signature(nullptr, 0);
  SSLBytes params;
  int hash = HASH_SHA1, sig = 0;
  try {
    point = r.vec(1);
    params.assign(paramsStart, r.data());
    if (pairs) {
      hash = static_cast<int>(r.u8());
      sig = static_cast<int>(r.u8());
    }
    signature = r.vec(2);
    r.end();
  } catch (const SSLDecodeError&) {
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_HANDSHAKE_FAILED, "message has wrong length.");
  }
  // Below TLS 1.2 an ECDHE signature is an RSA one: ECDSA cannot be checked there.
  if (!pairs && s->KeyExchange_Alg == SSL_KX_ECDHE_ECDSA) {
    ssl_trace(SSL_TRACE_ERROR, "unable to process this message.");
    fail(SSL_ERR_HANDSHAKE_FAILED, "unable to process this message.");
  }
  if (s->KeyExchange_Alg != SSL_KX_ECDHE_RSA && s->KeyExchange_Alg != SSL_KX_ECDHE_ECDSA)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "internal error no matching signature alg");
  // The ECDH computation takes only an uncompressed point of the curve's size: any
  // other bytes from the peer would go into it unchecked.
  if (point.left() != 1 + 2 * coordinateLength(curve) || point.data()[0] != 4)
    refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "ECDHE point not uncompressed on its curve");
  SSLBytes signedData(hd->clientRandom, hd->clientRandom + 32);
  signedData.insert(signedData.end(), hd->serverRandom, hd->serverRandom + 32);
  signedData.insert(signedData.end(), params.begin(), params.end());
  if (!hd->peerPublicKey) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "ServerKeyExchange without a server key");
  const SSLBytes sigBytes(signature.data(), signature.data() + signature.left());
  if (pairs ? !current()->verifySignedData(signedData, hash, sig, sigBytes, *hd->peerPublicKey)
            : !verifyOld(signedData, sigBytes, *hd->peerPublicKey)) {
    // TLS 1.2 names its failure as a hash that did not match; below it the message is bad.
    if (pairs) ssl_trace(SSL_TRACE_ERROR, " hash did not match");
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, pairs ? SSL_ERR_HANDSHAKE_FAILED : SSL_ERR_BAD_MESSAGE,
           "ServerKeyExchange signature does not verify");
  }
  hd->ecdheCurve = curve;
  hd->peerEcdhePoint.assign(point.data(), point.data() + point.left());
  return 0;
}

namespace {

SSLBytes ecdhSecret(SSLHandle* hd, const SSLBytes& peerPoint) {
  const SSLBytes spki = ecPublicKeyInfo(hd->ecdheCurve, peerPoint);
  const NTXKRYKey partner(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_EC, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                          view(spki));
  const NTXKRYAlgorithmFactory& f = providerOf(hd) ? *providerOf(hd) : NTXKRYUtility::getDefaultAlgorithmFactory();
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> alg(f.make_ECDH_PublicKeyComputeAlgorithm(partner));
  if (!alg) {
    ssl_trace(SSL_TRACE_ERROR, "unable create alg.");
    throw NTXSSLException(NTX_SRC, __LINE__, SSL_STATUS_INTERNAL, NTXString("unable create alg."));
  }
  const NTXKRYKey shared = alg->computeKey(hd->ecdheKey->getPrivateKey());
  const NTXBuffer& blob = shared.getKeyBlob();
  const std::size_t n = coordinateLength(hd->ecdheCurve);
  return SSLBytes(blob.getValue() + blob.getLength() - n, blob.getValue() + blob.getLength());
}

}  // namespace

namespace {

// Wipes the handle's premaster secret when the key exchange's send returns or raises.
class PremasterWipe {
 public:
  explicit PremasterWipe(SSLHandle* hd) : d_hd(hd) {}
  ~PremasterWipe() { ssl_wipe(d_hd->premasterSecret.bytes); }
  PremasterWipe(const PremasterWipe&) = delete;
  PremasterWipe& operator=(const PremasterWipe&) = delete;

 private:
  SSLHandle* d_hd;
};

}  // namespace

int SSLV3Protocol::SendClientKeyExchange() {
  SSL_SENTRY("SSLV3Protocol::SendClientKeyExchange");
  SSLHandle* hd = d_handle;
  const PremasterWipe wipe(hd);
  const CipherSpec* s = &hd->pendingCipherSpec;
  SSLBytes body;
  if (s->KeyExchange_Alg != SSL_KX_RSA) {
    ssl_trace(SSL_TRACE_ERROR, "unable to process this message.");
    fail(SSL_ERR_HANDSHAKE_FAILED, "unable to process this message.");
  }
  if (!hd->peerPublicKey) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "no server key for the key exchange");
  SSLBytes pms(48);
  pms[0] = hd->clientHelloMajor;
  pms[1] = hd->clientHelloMinor;
  RNG_ProtectedGenRanBytes(hd->context, pms.data() + 2, 46);
  hd->premasterSecret.bytes = pms;
  ssl_wipe(pms);
  NTXBuffer encrypted;
  const NTXKRYKey& to = hd->peerTemporaryKey ? *hd->peerTemporaryKey : *hd->peerPublicKey;
  const int rc = cms_encryptData_RSAPKCS(hd->context, to, buffer(hd->premasterSecret.bytes), encrypted);
  if (rc != 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "premaster secret encryption failed");
  if (hd->versionMinor == 0) {
    body = bytesOf(encrypted);
  } else {
    ssl_putVec(body, 2, bytesOf(encrypted));
  }
  return writeClientKeyExchange(body);
}

// ECDH with the server's ephemeral key; the RSA exchange as below TLS 1.2.
int TLSV12Protocol::SendClientKeyExchange() {
  SSL_SENTRY("TLSV12Protocol::SendClientKeyExchange");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = &hd->pendingCipherSpec;
  if (s->KeyExchange_Alg == SSL_KX_RSA) return SSLV3Protocol::SendClientKeyExchange();
  const PremasterWipe wipe(hd);
  if (s->KeyExchange_Alg != SSL_KX_ECDHE_RSA && s->KeyExchange_Alg != SSL_KX_ECDHE_ECDSA) {
    ssl_trace(SSL_TRACE_ERROR, "unable to process this message.");
    fail(SSL_ERR_HANDSHAKE_FAILED, "unable to process this message.");
  }
  SSLBytes body;
  if (hd->peerEcdhePoint.empty()) {
    ssl_trace(SSL_TRACE_ERROR, "partner key is null");
    fail(SSL_STATUS_INTERNAL, "partner key is null");
  }
  hd->ecdheKey.reset(new NTXKRYKeyPair(NTXKRYUtility::generateKeyPair_ECDSA(generationBits(hd->ecdheCurve), providerOf(hd))));
  const NTXBuffer& spki = hd->ecdheKey->getPublicKey().getKeyBlob();
  const std::size_t pointLength = 1 + 2 * coordinateLength(hd->ecdheCurve);
  ssl_putVec(body, 1, SSLBytes(spki.getValue() + spki.getLength() - pointLength, spki.getValue() + spki.getLength()));
  hd->premasterSecret.bytes = ecdhSecret(hd, hd->peerEcdhePoint);
  return writeClientKeyExchange(body);
}

int SSLV3Protocol::writeClientKeyExchange(const SSLBytes& body) {
  SSL_SENTRY("SSLV3Protocol::writeClientKeyExchange");
  const CipherSpec* s = &d_handle->pendingCipherSpec;
  const SSLBytes m = ssl_message(SSL_HT_CLIENT_KEY_EXCHANGE, body);
  if (s->KeyExchange_Alg != SSL_KX_RSA) traceHex("SendClientKeyExchange: ", m.data(), m.size());
  WriteHskMsg(m.data(), m.size());
  makeMasterSecret(current());
  makeWriteKeys(current());
  return 0;
}

int SSLV3Protocol::RcvClientKeyExchange() {
  SSL_SENTRY("SSLV3Protocol::RcvClientKeyExchange");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = &hd->pendingCipherSpec;
  const SSLBytes& msg = hd->handshakeMessage;
  if (s->KeyExchange_Alg != SSL_KX_RSA) {
    ssl_trace(SSL_TRACE_ERROR, "bad kea alg.");
    fail(SSL_STATUS_INTERNAL, "bad kea alg.");
  }
  // A premaster that fails any check (length, version, padding) is replaced by
  // this one, with no branch on which: the handshake then fails at Finished
  // exactly as a well-formed wrong premaster does.
  SSLBytes fallback(48);
  fallback[0] = hd->clientHelloMajor;
  fallback[1] = hd->clientHelloMinor;
  RNG_ProtectedGenRanBytes(hd->context, fallback.data() + 2, 46);
  try {
    if (msg.size() < 4) {
      ssl_trace(SSL_TRACE_ERROR, "RcvClientKeyExchange msg too short");
      fail(SSL_ERR_HANDSHAKE_FAILED, "RcvClientKeyExchange msg too short");
    }
    const std::size_t bodyLength = std::size_t(msg[1]) << 16 | std::size_t(msg[2]) << 8 | msg[3];
    if (msg.size() < bodyLength + 4) {
      ssl_trace(SSL_TRACE_ERROR, "RcvClientKeyExchange msg too long");
      fail(SSL_ERR_HANDSHAKE_FAILED, "RcvClientKeyExchange msg too long");
    }
    if (hd->versionMinor != 0) {
      if (msg.size() < 6) {
        ssl_trace(SSL_TRACE_ERROR, "RcvClientKeyExchange msg too short");
        fail(SSL_ERR_HANDSHAKE_FAILED, "RcvClientKeyExchange msg too short");
      }
      if (bodyLength != (std::size_t(msg[4]) << 8 | msg[5]) + 2u) {
        ssl_trace(SSL_TRACE_ERROR, "ClientKeyExchange message size mismatch");
        fail(SSL_ERR_BAD_MESSAGE, "ClientKeyExchange message size mismatch");
      }
    }
  } catch (...) {
    ssl_wipe(fallback);
    throw;
  }
  SaveV3Msg(msg.data(), msg.size());
  SSLReader r(msg);
  r.take(4);
  SSLBytes encrypted;
  if (hd->versionMinor == 0) {
    encrypted = r.bytes(r.left());
  } else {
    SSLReader e = r.vec(2);
    encrypted = e.bytes(e.left());
  }
  r.end();
  NTXBuffer decrypted;
  int rc = -1;
  try {
    rc = cms_decryptDataWithPrivate_RSAPKCS(hd, hd->tempRsaKeyInUse, buffer(encrypted), decrypted);
  } catch (const NTXException&) {
    ssl_trace(SSL_TRACE_ERROR, "preMaterSecretFail processing exception");
    rc = -1;
  }
  ssl_trace(SSL_TRACE_ERROR, rc != 0 ? "preMasterSecretFail = 1" : "preMasterSecretFail = 0");
  SSLBytes pms = bytesOf(decrypted);
  unsigned good = rc == 0 ? 1u : 0u;
  good &= pms.size() == 48 ? 1u : 0u;
  if (pms.size() != 48) pms.assign(48, 0);
  // Version 3.0 to 3.3; the exact offered version only with the strict setting and an
  // offer of 3.2 or 3.3.
  good &= static_cast<unsigned>(pms[0] == 3) & static_cast<unsigned>(pms[1] <= 3);
  const SSLEnvironmentHandle* env = envOf(hd);
  const bool strict = env && env->strictClientVersion && hd->clientHelloMajor == 3 &&
                      (hd->clientHelloMinor == 2 || hd->clientHelloMinor == 3);
  if (strict)
    good &= static_cast<unsigned>(pms[0] == hd->clientHelloMajor) & static_cast<unsigned>(pms[1] == hd->clientHelloMinor);
  const unsigned char mask = static_cast<unsigned char>(0u - good);
  for (std::size_t i = 0; i < 48; ++i) pms[i] = static_cast<unsigned char>((pms[i] & mask) | (fallback[i] & ~mask));
  hd->premasterSecretFailed = static_cast<int>(1u - good);
  hd->premasterSecret.bytes = pms;
  ssl_wipe(pms);
  ssl_wipe(fallback);
  return finishClientKeyExchange();
}

// ECDH with our ephemeral key; the RSA exchange as below TLS 1.2.
int TLSV12Protocol::RcvClientKeyExchange() {
  SSL_SENTRY("TLSV12Protocol::RcvClientKeyExchange");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = &hd->pendingCipherSpec;
  const SSLBytes& msg = hd->handshakeMessage;
  if (s->KeyExchange_Alg == SSL_KX_RSA) return SSLV3Protocol::RcvClientKeyExchange();
  if (s->KeyExchange_Alg != SSL_KX_ECDHE_RSA && s->KeyExchange_Alg != SSL_KX_ECDHE_ECDSA) {
    ssl_trace(SSL_TRACE_ERROR, "bad kea alg.");
    fail(SSL_STATUS_INTERNAL, "bad kea alg.");
  }
  traceHex("RcvClientKeyExchange: ", msg.data(), msg.size());
  SaveV3Msg(msg.data(), msg.size());
  SSLReader r(msg);
  r.take(4);
  SSLReader point = r.vec(1);
  r.end();
  if (point.left() != 1 + 2 * coordinateLength(hd->ecdheCurve) || point.data()[0] != 4)
    refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "ECDHE point not uncompressed on its curve");
  try {
    hd->premasterSecret.bytes = ecdhSecret(hd, SSLBytes(point.data(), point.data() + point.left()));
  } catch (const NTXException&) {
    refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "ECDHE point not on its curve");
  }
  return finishClientKeyExchange();
}

int SSLV3Protocol::finishClientKeyExchange() {
  SSL_SENTRY("SSLV3Protocol::finishClientKeyExchange");
  SSLHandle* hd = d_handle;
  hd->lastReceivedType = SSL_HT_CLIENT_KEY_EXCHANGE;
  makeMasterSecret(current());
  makeWriteKeys(current());
  if (!(hd->clientAuthRequested && hd->clientCertificatePresent && hd->clientCertificateReceived)) ChangeState(SSL_STATE_CCS_PENDING);
  return 0;
}

// ---------------------------------------------------------------------------
// Signatures and CertificateVerify.

// Below TLS 1.2 the messages sign on their own (signOld).
SSLBytes SSLV3Protocol::signData(const SSLBytes&, int, int) {
  SSL_SENTRY("SSLV3Protocol::signData");
  fail(SSL_STATUS_INTERNAL, "Not implemented");
}

SSLBytes TLSV12Protocol::signData(const SSLBytes& data, int hash, int signature) {
  SSL_SENTRY("TLSV12Protocol::signData");
  SSLHandle* hd = d_handle;
  const char* const kNone = "No matching alg signature generation";
  if (!hd->ownKey || hash < HASH_SHA1 || hash > HASH_SHA512) fail(SSL_STATUS_INTERNAL, kNone);
  const bool ec = hd->ownKey->privateKey.getAlgorithm() == NTXKRYKey::ALGORITHM_EC;
  if (signature != (ec ? SIG_ECDSA : SIG_RSA)) fail(SSL_STATUS_INTERNAL, kNone);
  try {
    return ownSign(hd, hash, data);
  } catch (const NTXException&) {
    fail(SSL_STATUS_INTERNAL, kNone);
  }
}

// The client's pairs in its order: the first of the suite's signature kind whose hash
// fits (for ECDSA by the own key's size: 256 bits up to SHA-256, 384 up to SHA-384,
// 512 any); SHA-1 when the client sent none.  Pairs without an algorithm (MD5) are
// passed over.
int TLSV12Protocol::serverKeyExchangeHash(int signature) {
  SSL_SENTRY("TLSV12Protocol::serverKeyExchangeHash");
  SSLHandle* hd = d_handle;
  if (hd->peerSigAlgs.empty()) return HASH_SHA1;
  const uint64_t bits = hd->ownKey ? hd->ownKey->keySizeBits : 0;
  const int highest = signature == SIG_RSA || bits >= 512 ? HASH_SHA512 : bits >= 384 ? HASH_SHA384 : HASH_SHA256;
  for (const auto& p : hd->peerSigAlgs)
    if (p.second == signature && p.first >= HASH_SHA1 && p.first <= highest) return p.first;
  refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_OWN_CERTIFICATE_UNFIT, "No matching alg ");
}

// A signature below TLS 1.2 with the own key: ECDSA over SHA-1, or RSA (PKCS#1 type 1)
// over MD5 and SHA-1 of the data.
SSLBytes SSLV3Protocol::signOld(const SSLBytes& data) {
  SSL_SENTRY("SSLV3Protocol::signOld");
  SSLHandle* hd = d_handle;
  if (!hd->ownKey) fail(SSL_STATUS_NO_PRIVATE_KEY, "no private key");
  const NTXKRYKey& key = hd->ownKey->privateKey;
  if (key.getAlgorithm() == NTXKRYKey::ALGORITHM_EC) return ownSign(hd, HASH_SHA1, data);
  SSLBytes both(36);
  if (const int rc = ssl_engineHashes(hd, data.data(), data.size(), both.data())) fail(rc, "hashes not made");
  NTXBuffer out;
  if (cms_encryptDataWithPrivate_RSAPKCS(hd, buffer(both), out) != 0)
    fail(SSL_STATUS_NO_PRIVATE_KEY, "signature failed");
  return bytesOf(out);
}

// Below TLS 1.2 the messages check on their own (verifyOld).
bool SSLV3Protocol::verifySignedData(const SSLBytes&, int, int, const SSLBytes&, const NTXKRYKey&) {
  SSL_SENTRY("SSLV3Protocol::verifySignedData");
  return false;
}

bool TLSV12Protocol::verifySignedData(const SSLBytes& data, int hash, int sig, const SSLBytes& signature, const NTXKRYKey& key) {
  SSL_SENTRY("TLSV12Protocol::verifySignedData");
  SSLHandle* hd = d_handle;
  const bool ec = key.getAlgorithm() == NTXKRYKey::ALGORITHM_EC;
  try {
    if (sig != (ec ? SIG_ECDSA : SIG_RSA)) {
      ssl_trace(SSL_TRACE_ERROR, "No matching alg for certificate verify");
      return false;
    }
    // Only what we would offer ourselves, and never MD5 even when the list names it:
    // an MD5 signature can be forged.
    std::vector<std::pair<int32_t, int32_t>> ours;
    ssl_localSigAlgs(hd, ours);
    if (ours.empty()) NTXSigAlgList::getDefaultSigAlgListValues(ours);
    if (std::find(ours.begin(), ours.end(), std::pair<int32_t, int32_t>(hash, sig)) == ours.end() || hash == HASH_MD5) {
      ssl_trace(SSL_TRACE_ERROR, "No matching alg for certificate verify");
      return false;
    }
    const bool good = verifyWith(key, hash, data, signature, providerOf(hd));
    if (!good) ssl_trace(SSL_TRACE_ERROR, ec ? " msg hash did not match" : "hash did not match");
    return good;
  } catch (const NTXException&) {
    ssl_trace(SSL_TRACE_ERROR, "unexpected exception");
    return false;
  }
}

// A signature below TLS 1.2 from the peer's key: ECDSA over SHA-1, or RSA over MD5 and
// SHA-1 of the data.
bool SSLV3Protocol::verifyOld(const SSLBytes& data, const SSLBytes& signature, const NTXKRYKey& key) {
  SSL_SENTRY("SSLV3Protocol::verifyOld");
  SSLHandle* hd = d_handle;
  const bool ec = key.getAlgorithm() == NTXKRYKey::ALGORITHM_EC;
  try {
    if (ec) return verifyWith(key, HASH_SHA1, data, signature, providerOf(hd));
    SSLBytes both(36);
    if (ssl_engineHashes(hd, data.data(), data.size(), both.data()) != 0) return false;
    NTXBuffer out;
    if (cms_decryptData_RSAPKCS(hd->context, key, buffer(signature), out) != 0) return false;
    // A server checks a CertificateVerify, a client a ServerKeyExchange.
    const bool verify = hd->isServer;
    if (out.getLength() != both.size()) {
      ssl_trace(SSL_TRACE_ERROR, verify ? "Public decrypt length did not end up as SHA and MD5"
                                        : "Public key decrypt did not end up with proper length.");
      return false;
    }
    if (!ssl_constantTimeEqual(out.getValue(), both.data(), 16)) {
      ssl_trace(SSL_TRACE_ERROR, verify ? "Public decrypt msg md5 hash did not match" : "memcmp failed for MD5.");
      return false;
    }
    if (!ssl_constantTimeEqual(out.getValue() + 16, both.data() + 16, 20)) {
      ssl_trace(SSL_TRACE_ERROR, verify ? "Public decrypt msg Sha did not match sha hash" : "memcmp failed for SHA.");
      return false;
    }
    return true;
  } catch (const NTXException&) {
    ssl_trace(SSL_TRACE_ERROR, "unexpected exception");
    return false;
  }
}

// The 36 bytes an RSA CertificateVerify signs below TLS 1.2: MD5 then SHA-1 of the
// handshake so far; under SSLv3 (sslv3) each hash is keyed with the master secret and
// its pads.
static SSLBytes verifyHashes(SSLHandle* hd, bool sslv3) {
  const SSLBytes& log = hd->handshakeMessages;
  SSLBytes out(36);
  const int rc = sslv3 ? ssl_sslv3LogHashes(hd, nullptr, 0, out.data())
                       : ssl_engineHashes(hd, log.data(), log.size(), out.data());
  if (rc != 0) throw NTXSSLException(NTX_SRC, __LINE__, rc, NTXString("CertificateVerify hashes not made"));
  return out;
}

int SSLV3Protocol::SendCertificateVerify() {
  SSL_SENTRY("SSLV3Protocol::SendCertificateVerify");
  return sendOldCertificateVerify(true);
}

int TLSV10Protocol::SendCertificateVerify() {
  SSL_SENTRY("TLSV10Protocol::SendCertificateVerify");
  return sendOldCertificateVerify(false);
}

// Below TLS 1.2 the own key signs the 36 bytes of the version with its RSA
// private-key operation (a key of another kind fails it).
int SSLV3Protocol::sendOldCertificateVerify(bool sslv3) {
  SSL_SENTRY("SSLV3Protocol::sendOldCertificateVerify");
  SSLBytes body;
  const SSLBytes hashes = verifyHashes(d_handle, sslv3);
  NTXBuffer out;
  const int rc = cms_encryptDataWithPrivate_RSAPKCS(d_handle, buffer(hashes), out);
  // A positive code would read as bytes written.
  if (rc != 0) return rc < 0 ? rc : SSL_STATUS_NO_PRIVATE_KEY;
  ssl_putVec(body, 2, bytesOf(out));
  return writeCertificateVerify(body);
}

int TLSV12Protocol::SendCertificateVerify() {
  SSL_SENTRY("TLSV12Protocol::SendCertificateVerify");
  SSLHandle* hd = d_handle;
  SSLBytes body;
  // The own key's kind and, for EC, its size decide which of the server's pairs fit.
  int kind = 0;
  unsigned long bits = 0;
  if (hd->ownKey) {
    const NTXKRYKey::Algorithm a = hd->ownKey->privateKey.getAlgorithm();
    kind = a == NTXKRYKey::ALGORITHM_RSA ? SIG_RSA : a == NTXKRYKey::ALGORITHM_DSA ? SIG_DSA : a == NTXKRYKey::ALGORITHM_EC ? SIG_ECDSA : 0;
    if (kind == SIG_ECDSA) {
      bits = static_cast<unsigned long>(hd->ownKey->keySizeBits);
      if (bits == 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_OWN_CERTIFICATE_UNFIT, "Unknown keySize for certificate verify");
    }
  }
  // The server's pairs in its order.  An RSA key never takes MD5 (hash 1), though the
  // server may list it: an MD5 signature can be forged.
  int hash = 0;
  for (const auto& p : hd->certRequestSigAlgs) {
    if (hash) break;
    if (kind == SIG_RSA && p.second == SIG_RSA && p.first >= HASH_SHA1 && p.first <= HASH_SHA512) hash = p.first;
    if (kind == SIG_ECDSA && p.second == SIG_ECDSA &&
        ((p.first >= HASH_MD5 && p.first <= HASH_SHA256) || (p.first == HASH_SHA384 && bits >= 384) ||
         (p.first == HASH_SHA512 && bits >= 512)))
      hash = p.first;
  }
  // No pair, or one without an algorithm (ECDSA has none with MD5).
  if (!hash || (kind == SIG_ECDSA && hash == HASH_MD5))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_OWN_CERTIFICATE_UNFIT, "No matching alg for certificate verify");
  SSLBytes signature;
  try {
    signature = ownSign(hd, hash, hd->handshakeMessages);
  } catch (const NTXException&) {
    if (hash != HASH_SHA224) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_OWN_CERTIFICATE_UNFIT, "No matching alg for certificate verify");
    // Without SHA-224 the signature is made with SHA-256 and says so.
    hash = HASH_SHA256;
    try {
      signature = ownSign(hd, hash, hd->handshakeMessages);
    } catch (const NTXException&) {
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_OWN_CERTIFICATE_UNFIT, "No matching alg for certificate verify");
    }
  }
  ssl_put8(body, static_cast<uint32_t>(hash));
  ssl_put8(body, static_cast<uint32_t>(kind));
  ssl_putVec(body, 2, signature);
  return writeCertificateVerify(body);
}

int SSLV3Protocol::writeCertificateVerify(const SSLBytes& body) {
  SSL_SENTRY("SSLV3Protocol::writeCertificateVerify");
  SSLHandle* hd = d_handle;
  const SSLBytes m = ssl_message(SSL_HT_CERTIFICATE_VERIFY, body);
  const int written = WriteHskMsg(m.data(), m.size());
  hd->lastSentType = SSL_HT_CERTIFICATE_VERIFY;
  return written;
}

int SSLV3Protocol::RcvCertificateVerify() {
  SSL_SENTRY("SSLV3Protocol::RcvCertificateVerify");
  return rcvOldCertificateVerify(true);
}

int TLSV10Protocol::RcvCertificateVerify() {
  SSL_SENTRY("TLSV10Protocol::RcvCertificateVerify");
  return rcvOldCertificateVerify(false);
}

// Below TLS 1.2: the signature is the peer key's RSA public-key operation over the 36
// bytes of the version (a key of another kind fails it).
int SSLV3Protocol::rcvOldCertificateVerify(bool sslv3) {
  SSL_SENTRY("SSLV3Protocol::rcvOldCertificateVerify");
  SSLHandle* hd = d_handle;
  const SSLBytes& msg = hd->handshakeMessage;
  // The signature's length must account for the body.
  const std::size_t at = 4;
  if (msg.size() < at + 2 || (std::size_t(msg[at]) << 8 | msg[at + 1]) + at + 2 != msg.size()) {
    ssl_trace(SSL_TRACE_ERROR, "Badly formated handshake message");
    return SSL_ERR_BAD_MESSAGE;
  }
  SSLReader r(msg);
  r.take(4);
  SSLReader signature = r.vec(2);
  r.end();
  if (!hd->peerPublicKey) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "CertificateVerify without a certificate");
  // The signed block and the 36 bytes of this version.
  NTXBuffer out;
  const int rc = cms_decryptData_RSAPKCS(hd->context, *hd->peerPublicKey,
                                         NTXBuffer(signature.data(), static_cast<unsigned long>(signature.left())), out);
  if (rc != 0) return rc < 0 ? rc : SSL_STATUS_CRYPTO;
  const SSLBytes hashes = verifyHashes(hd, sslv3);
  if (out.getLength() != hashes.size())
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_CERTIFICATE_REJECTED, "Public decrypt length did not end up as SHA and MD5");
  if (!ssl_constantTimeEqual(out.getValue(), hashes.data(), 16))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_CERTIFICATE_REJECTED, "Public decrypt msg md5 hash did not match");
  if (!ssl_constantTimeEqual(out.getValue() + 16, hashes.data() + 16, 20))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_CERTIFICATE_REJECTED, "Public decrypt msg Sha did not match sha hash");
  return verifiedCertificate();
}

int TLSV12Protocol::RcvCertificateVerify() {
  SSL_SENTRY("TLSV12Protocol::RcvCertificateVerify");
  SSLHandle* hd = d_handle;
  const SSLBytes log = hd->handshakeMessages;  // up to, not including, this message
  const SSLBytes& msg = hd->handshakeMessage;
  // The pair, the signature's length and the signature must lie within the body;
  // bytes after the signature are not looked at.
  const std::size_t at = 6;
  if (msg.size() < at + 2 || (std::size_t(msg[at]) << 8 | msg[at + 1]) + at + 2 > msg.size())
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_HANDSHAKE_FAILED, "message has wrong length.");
  SSLReader r(msg);
  r.take(4);
  const int hash = static_cast<int>(r.u8());
  const int sig = static_cast<int>(r.u8());
  SSLReader signature = r.vec(2);
  if (!hd->peerPublicKey) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "CertificateVerify without a certificate");
  {
    // Our list must hold a pair for the client's kind of key; a DSA key has none.
    std::vector<std::pair<int32_t, int32_t>> ours;
    ssl_localSigAlgs(hd, ours);
    if (ours.empty()) NTXSigAlgList::getDefaultSigAlgListValues(ours);
    const NTXKRYKey::Algorithm a = hd->peerPublicKey->getAlgorithm();
    const int32_t kind = a == NTXKRYKey::ALGORITHM_EC ? SIG_ECDSA : a == NTXKRYKey::ALGORITHM_RSA ? SIG_RSA : 0;
    if (kind == 0 ||
        std::none_of(ours.begin(), ours.end(), [kind](const std::pair<int32_t, int32_t>& p) { return p.second == kind; }))
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "No matching alg for certificate verify");
  }
  const SSLBytes sigBytes(signature.data(), signature.data() + signature.left());
  if (!current()->verifySignedData(log, hash, sig, sigBytes, *hd->peerPublicKey))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_HANDSHAKE_FAILED, " hash did not match");
  return verifiedCertificate();
}

// A CertificateVerify that checked: logged, and the server's ChangeCipherSpec goes out
// at once (its Finished follows the client's).
int SSLV3Protocol::verifiedCertificate() {
  SSL_SENTRY("SSLV3Protocol::verifiedCertificate");
  SSLHandle* hd = d_handle;
  hd->lastReceivedType = SSL_HT_CERTIFICATE_VERIFY;
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  const int rc = SendChangeCipherSpec();
  sendFlight("ChangeCipherSpec not sent");
  ChangeState(SSL_STATE_CCS_PENDING);
  return rc;
}

// ---------------------------------------------------------------------------
// ChangeCipherSpec and Finished.

// The messages before it leave in their own write.  With record coalescing on, the
// ChangeCipherSpec record waits to leave with the next handshake record (Finished);
// otherwise it is written alone.
int SSLV3Protocol::SendChangeCipherSpec() {
  SSL_SENTRY("SSLV3Protocol::SendChangeCipherSpec");
  sendFlight("handshake flight not sent");
  const unsigned char one = 1;
  SSL_WriteFragment(SSL_CT_CCS, &one, 1);
  const int rc = UpdateWriteKey();
  if (rc < 0) fail(rc, "write keys not installed");
  d_handle->changeCipherSpecSent = true;
  const SSLEnvironmentHandle* env = envOf(d_handle);
  if (!(env && env->restrictedCoalescing)) sendFlight("ChangeCipherSpec not sent");
  return 0;
}

int SSLV3Protocol::RcvChangeCipherSpec(int recordLength) {
  SSL_SENTRY("SSLV3Protocol::RcvChangeCipherSpec");
  SSLHandle* hd = d_handle;
  const int body = ReadMsg(recordLength);
  if (body != SSL_ERR_EMPTY_RECORD) require(body, "ChangeCipherSpec not read");
  if (hd->messageBuffer.size() != 1) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "bad ChangeCipherSpec");
  if (hd->messageBuffer[0] != 1) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "bad ChangeCipherSpec");
  hd->messageOffset = 1;
  // Without pending keys the switch would install no cipher, and the peer's next
  // records would be read unprotected.
  if (!hd->pendingReadCipher) refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "ChangeCipherSpec before the keys");
  ChangeState(SSL_STATE_FINISHED_PENDING);
  const int rc = UpdateReadKey();
  if (rc < 0) fail(rc, "read keys not installed");
  return 0;
}

// A server sends its Finished only after the client's has checked, which a premaster
// secret replaced by a random one (RFC 5246 7.4.7.1) never does; so the refusal of a
// failed premaster secret below tells an attacker nothing.
int SSLV3Protocol::SendFinished() {
  SSL_SENTRY("SSLV3Protocol::SendFinished");
  return sendFinished(kSslv3VerifyLength);
}

int TLSV10Protocol::SendFinished() {
  SSL_SENTRY("TLSV10Protocol::SendFinished");
  return sendFinished(kTlsVerifyLength);
}

int SSLV3Protocol::sendFinished(std::size_t verifyLength) {
  SSL_SENTRY("SSLV3Protocol::sendFinished");
  SSLHandle* hd = d_handle;
  if (hd->isServer && hd->premasterSecretFailed) {
    SendAlert(2, SSL_ALERT_BAD_RECORD_MAC);
    ssl_trace(SSL_TRACE_ERROR, "Premaster Secret is not as expected");
    return SSL_ERR_HANDSHAKE_FAILED;
  }
  const SSLBytes verify = finishedOf(current(), true, verifyLength);
  if (hd->isServer) hd->serverVerifyData = verify;
  else hd->clientVerifyData = verify;
  const SSLBytes m = ssl_message(SSL_HT_FINISHED, verify);
  WriteHskMsg(m.data(), m.size());
  return 0;
}

int SSLV3Protocol::RcvFinished() {
  SSL_SENTRY("SSLV3Protocol::RcvFinished");
  return rcvFinished(kSslv3VerifyLength);
}

int TLSV10Protocol::RcvFinished() {
  SSL_SENTRY("TLSV0Protocol::RcvFinished");
  return rcvFinished(kTlsVerifyLength);
}

int SSLV3Protocol::rcvFinished(std::size_t verifyLength) {
  SSL_SENTRY("SSLV3Protocol::rcvFinished");
  SSLHandle* hd = d_handle;
  const SSLBytes expected = finishedOf(current(), false, verifyLength);
  SSLReader r(hd->handshakeMessage);
  r.take(1);
  const std::size_t announced = r.u24();
  // A message too short for the value ends the step through the reader's bounds.
  const unsigned char* received = r.take(expected.size());
  int status = 0;
  if (!ssl_constantTimeEqual(received, expected.data(), expected.size())) {
    ssl_trace(SSL_TRACE_ERROR, "Finish is not as expected");
    endWithAlert(SSL_ALERT_HANDSHAKE_FAILURE);
    status = SSL_ERR_HANDSHAKE_FAILED;
  }
  // A header length other than the value's is malformed, whatever the value was.
  if (announced != expected.size()) status = SSL_ERR_BAD_MESSAGE;
  if (status != 0) return status;
  if (hd->isServer) hd->clientVerifyData = expected;
  else hd->serverVerifyData = expected;
  SaveV3Msg(hd->handshakeMessage.data(), hd->handshakeMessage.size());
  hd->lastReceivedType = SSL_HT_FINISHED;
  const bool ourTurn = hd->resumed ? !hd->isServer : hd->isServer;
  if (ourTurn) {
    // A resuming client sent its ChangeCipherSpec with the server's hello, a server
    // that checked a CertificateVerify with that check.
    if (!hd->changeCipherSpecSent) SendChangeCipherSpec();
    // A Finished not sent ends here: connected, and with its session cached, a failed
    // handshake would be reported as made and could be resumed.
    const int sent = SendFinished();
    if (sent != 0) return sent;
    sendFlight("Finished flight not sent");
  }
  ChangeState(SSL_STATE_CONNECT);
  hd->changeCipherSpecSent = false;
  hd->handshakeComplete = true;
  hd->renegotiating = false;
  hd->handshakeMessages.clear();
  storeSession();
  return 0;
}

void SSLV3Protocol::storeSession() {
  SSL_SENTRY("SSLV3Protocol::storeSession");
  SSLHandle* hd = d_handle;
  NTXSIDCacheManager* cache = hd->context ? hd->context->sessionCache() : nullptr;
  NtxSSLSessionData* d = hd->session->data();
  if (!cache || d->sessionId.getLength() == 0) return;
  setNegotiatedMaxFragmentLength(*hd->session, hd->maxFragmentLength);
  ssl_trace(SSL_TRACE_INFO, "Add Session to cache");
  cache->Insert(*hd->session);
}

// SSLv3 has no certificate status: one received is refused, none is sent.
int SSLV3Protocol::RcvCertificateStatus() {
  SSL_SENTRY("SSLV3Protocol::RcvCertificateStatus");
  refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus message illegal");
}

int SSLV3Protocol::SendCertificateStatus() {
  SSL_SENTRY("SSLV3Protocol::SendCertificateStatus");
  return 0;
}

// The status of the server's certificate, checked before the handshake goes on.  The
// last received type stays Certificate.
int TLSV10Protocol::RcvCertificateStatus() {
  SSL_SENTRY("TLSV10Protocol::RcvCertificateStatus");
  SSLHandle* hd = d_handle;
  if (!hd->certificateStatusExpected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus message not expected");
  const SSLBytes& m = hd->handshakeMessage;
  if (m.size() < 6) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus mesg too small");
  SSLReader r(m);
  r.take(4);
  if (r.u8() != 1)
    refuse(SSL_ALERT_BAD_CERTIFICATE_STATUS_RESPONSE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus mesg incorrect typr");
  if (r.left() < 3) refuse(SSL_ALERT_BAD_CERTIFICATE_STATUS_RESPONSE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus response incorrect size");
  const std::size_t length = r.u24();
  if (length > r.left())
    refuse(SSL_ALERT_BAD_CERTIFICATE_STATUS_RESPONSE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus response incorrect size");
  const SSLBytes response(r.data(), r.data() + length);
  TLSExtnMethod::CSR(hd).verifyOCSPResponse(response);
  SaveV3Msg(m.data(), m.size());
  hd->ocspResponse = response;
  hd->certificateStatusReceived = true;
  return 0;
}

// The server's status: the OCSP manager's answer for its own certificate, or the
// "unauthorized" response when none could be had.
int TLSV10Protocol::SendCertificateStatus() {
  SSL_SENTRY("TLSV10Protocol::SendCertificateStatus");
  SSLHandle* hd = d_handle;
  if (!hd->certificateStatusToSend) return 0;
  SSLBytes response = TLSExtnMethod::CSR(hd).generateOCSPResponse();
  // Without an answer: an OCSPResponse of status unauthorized and no response bytes.
  if (response.empty()) response = {0x30, 0x03, 0x0A, 0x01, 0x06};
  SSLBytes body;
  ssl_put8(body, 1);
  ssl_putVec(body, 3, response);
  const SSLBytes m = ssl_message(SSL_HT_CERTIFICATE_STATUS, body);
  return WriteHskMsg(m.data(), m.size());
}

// ---------------------------------------------------------------------------
// The connection layer's entries.

int ssl_engineReceive(SSLConnectionHandle* c, char* buffer, int size, bool peek) {
  SSLHandle* hd = c->protocolHandle;
  if (!hd || !hd->protocolManager) return SSL_STATUS_INVALID_STATE;
  // Data a write held came before the record in hand.
  if (!hd->heldApplication.empty()) {
    const std::size_t n = std::min(static_cast<std::size_t>(size), hd->heldApplication.size());
    std::memcpy(buffer, hd->heldApplication.data(), n);
    if (!peek) hd->heldApplication.erase(hd->heldApplication.begin(), hd->heldApplication.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }
  if (hd->messageOffset < hd->messageBuffer.size() && hd->recordType == SSL_CT_APPLICATION && !hd->recordHeaderValid) {
    const std::size_t avail = hd->messageBuffer.size() - hd->messageOffset;
    const std::size_t n = static_cast<std::size_t>(size) < avail ? static_cast<std::size_t>(size) : avail;
    std::memcpy(buffer, hd->messageBuffer.data() + hd->messageOffset, n);
    if (!peek) hd->messageOffset += n;
    hd->bufferedBytes = static_cast<int>(hd->messageBuffer.size() - hd->messageOffset);
    return static_cast<int>(n);
  }
  if (hd->peerClosed) return SSL_ERR_CLOSED;
  const int rc = hd->protocolManager->Receive(buffer, size);
  if (peek && rc > 0) {
    // Put the bytes back: they are still at the cursor's left.
    hd->messageOffset -= static_cast<std::size_t>(rc);
    hd->bufferedBytes = static_cast<int>(hd->messageBuffer.size() - hd->messageOffset);
  }
  return rc;
}

int ssl_engineSend(SSLConnectionHandle* c, const char* buffer, int size) {
  SSLHandle* hd = c->protocolHandle;
  if (!hd || !hd->protocolManager) return SSL_STATUS_INVALID_STATE;
  if (hd->connectionClosed) return SSL_ERR_CLOSED;
  try {
    return hd->protocolManager->Send(buffer, size);
  } catch (const NTXException& e) {
    return raisedCode(hd, e);
  }
}

int ssl_engineClose(SSLConnectionHandle* c) {
  SSLHandle* hd = c->protocolHandle;
  if (!hd || !hd->protocolManager) return 0;
  return hd->protocolManager->Close();
}
