#include "kit/ssl/tlsextnmethod.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kit/ssl/tlsextns.h"

namespace TLSExtnMethod {

namespace {

SSLEnvironmentHandle* envOf(SSLHandle* hd) { return hd->connection ? hd->connection->environment : nullptr; }

// The curves a client offers, by the Suite B modes: P-256 with the 128-bit mode or
// neither, P-384 always (once per mode when both are on), P-521 with neither.
std::vector<int32_t> offeredCurves(const SSLEnvironmentHandle* env) {
  const bool b128 = env && env->suiteB128, b192 = env && env->suiteB192;
  if (b128 && b192) return {SSL_CURVE_P256, SSL_CURVE_P384, SSL_CURVE_P384};
  if (b128) return {SSL_CURVE_P256, SSL_CURVE_P384};
  if (b192) return {SSL_CURVE_P384};
  return {SSL_CURVE_P256, SSL_CURVE_P384, SSL_CURVE_P521};
}

// Whether a server takes a client's curve under its Suite B modes.
bool acceptedCurve(const SSLEnvironmentHandle* env, int32_t curve) {
  const bool b128 = env && env->suiteB128, b192 = env && env->suiteB192;
  switch (curve) {
    case SSL_CURVE_P256: return b128 || !b192;
    case SSL_CURVE_P384: return true;
    case SSL_CURVE_P521: return !b128 && !b192;
    default: return false;
  }
}

SSLBytes extension(uint32_t type, const SSLBytes& body) {
  SSLBytes out;
  ssl_put16(out, type);
  ssl_putVec(out, 2, body);
  return out;
}

// The body of a whole extension whose length the caller has checked.
SSLReader bodyOf(const SSLBytes& ext) {
  SSLReader r(ext);
  r.take(2);
  return r.vec(2);
}

// The text of a byte buffer, without trailing zero bytes.
std::string textOf(const unsigned char* p, std::size_t n) {
  std::string t = n ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  while (!t.empty() && t.back() == '\0') t.pop_back();
  return t;
}

// The session a client offers again, or null.
const NtxSSLSessionData* offeredOf(const SSLHandle* h) { return h->offeredSession ? h->offeredSession->data() : nullptr; }

// The server name a client asks for: the one an offered session was made with, else
// the environment's.
std::string askedServerName(const SSLHandle* h, const SSLEnvironmentHandle* env, bool* critical) {
  if (const NtxSSLSessionData* o = offeredOf(h)) {
    *critical = o->serverNameCritical;
    return textOf(o->serverName.getValue(), o->serverName.getLength());
  }
  *critical = env && env->serverNameCritical;
  return env ? textOf(reinterpret_cast<const unsigned char*>(env->serverName.data()), env->serverName.size()) : std::string();
}

int fragmentCode(int64_t size) {
  switch (size) {
    case 512: return 1;
    case 1024: return 2;
    case 2048: return 3;
    case 4096: return 4;
    default: return 0;
  }
}

}  // namespace

OBJECT::OBJECT(SSLHandle* handle)
    : d_handle(handle), d_protocol(handle && handle->protocolManager ? handle->protocolManager->getProtocol() : nullptr) {}

OBJECT::~OBJECT() {}

SSLBytes OBJECT::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::OBJECT");
  return SSLBytes();
}
void OBJECT::parseExtensionReply(const SSLBytes&) { SSL_SENTRY("TLSExtnMethod::OBJECT"); }
SSLBytes OBJECT::parseExtensionRequest(const SSLBytes&) {
  SSL_SENTRY("TLSExtnMethod::OBJECT");
  return SSLBytes();
}
SSLBytes OBJECT::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::OBJECT::getExtensionReply");
  return SSLBytes();
}
bool OBJECT::isKindOf(const NTXString& name) const {
  SSL_SENTRY("TLSExtnMethod::OBJECT::isKindOf");
  return name.compare(NTXString("TLSExtnMethod::OBJECT")) == 0;
}
NTXString OBJECT::getInstanceName() const {
  SSL_SENTRY("TLSExtnMethod::OBJECT::getInstanceName");
  return NTXString("TLSExtnMethod::OBJECT");
}

void OBJECT::refuse(int description, int code, const char* text) const {
  SSL_SENTRY("TLSExtnMethod::OBJECT::refuse");
  if (*text) ssl_trace(SSL_TRACE_ERROR, text);
  if (d_protocol) d_protocol->endWithAlert(description);
  throw NTXSSLException(NTX_SRC, __LINE__, code, NTXString(text));
}

#define TLS_EXTN_METHOD_NAMED(cls)                                                                      \
  bool cls::isKindOf(const NTXString& name) const {                                                     \
    return name.compare(NTXString("TLSExtnMethod::" #cls)) == 0 || OBJECT::isKindOf(name);              \
  }                                                                                                     \
  NTXString cls::getInstanceName() const { return NTXString("TLSExtnMethod::" #cls); }

TLS_EXTN_METHOD_NAMED(SNI)
TLS_EXTN_METHOD_NAMED(MFL)
TLS_EXTN_METHOD_NAMED(CSR)
TLS_EXTN_METHOD_NAMED(EC_NC)
TLS_EXTN_METHOD_NAMED(EC_PF)
TLS_EXTN_METHOD_NAMED(SA)
TLS_EXTN_METHOD_NAMED(ER)
TLS_EXTN_METHOD_NAMED(RI)

#undef TLS_EXTN_METHOD_NAMED

// The verify data of a renegotiation_info body: the length byte must cover the rest.
SSLReader OBJECT::riData(const SSLBytes& ext) const {
  SSL_SENTRY("TLSExtnMethod::OBJECT::riData");
  SSLReader body = bodyOf(ext);
  if (body.empty()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "RI Length Not valid");
  const std::size_t inner = body.u8();
  if (inner != body.left()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "RI List Length Not valid");
  return body;
}

// ---------------------------------------------------------------------------
// server_name: one host name; the server's key choice acknowledges it.

SSLBytes SNI::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::SNI");
  SSLEnvironmentHandle* env = envOf(d_handle);
  if (!env) return SSLBytes();
  bool critical = false;
  const std::string name = askedServerName(d_handle, env, &critical);
  if (name.empty()) return SSLBytes();
  SSLBytes entry;
  ssl_put8(entry, 0);
  ssl_putVec(entry, 2, SSLBytes(name.begin(), name.end()));
  SSLBytes list;
  ssl_putVec(list, 2, entry);
  return extension(SSL_EXT_SERVER_NAME, list);
}

void SNI::parseExtensionReply(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::SNI");
  SSLEnvironmentHandle* env = envOf(d_handle);
  bool critical = false;
  const std::string name = askedServerName(d_handle, env, &critical);
  if (!env || name.empty()) refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "SN Extension not requested");
  if (!bodyOf(ext).empty()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SN Length Not valid must be zero data");
  // The session remembers the name, so that it asks for it again when it is resumed.
  NtxSSLSessionData* d = d_handle->session->data();
  d->serverName = NTXBuffer(reinterpret_cast<const unsigned char*>(name.data()), static_cast<unsigned long>(name.size()));
  d->serverNameCritical = critical;
}

// Only the first entry of the list is looked at; it must be a host name that fits.  A
// server without a server-name table has no use for the list and ignores it.
SSLBytes SNI::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::SNI");
  const SSLEnvironmentHandle* env = envOf(d_handle);
  if (!env || env->serverNameList.empty()) return SSLBytes();
  SSLReader body = bodyOf(ext);
  if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SN Length Not valid");
  const std::size_t listLength = body.u16();
  if (listLength != body.left()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SN Length Not valid");
  if (listLength == 0) return SSLBytes();
  if (body.u8() != 0) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SN Name Type Not valid");
  if (body.left() <= 2) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SN List Not valid");
  const std::size_t nameLength = body.u16();
  if (nameLength > body.left()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SN Name Len Not valid..  nameSize > SNListLen");
  if (d_handle->requestedServerName.empty())
    d_handle->requestedServerName.assign(reinterpret_cast<const char*>(body.take(nameLength)), nameLength);
  return getExtensionReply();
}

// A resumed session keeps the name it was made with and is not answered (RFC 6066 3);
// a new one keeps the name that chose the key.
SSLBytes SNI::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::SNI::getExtensionReply");
  SSLHandle* hd = d_handle;
  if (!hd->serverNameAcknowledged || hd->resumed) return SSLBytes();
  if (hd->session) {
    const std::string& name = hd->requestedServerName;
    hd->session->data()->serverName =
        NTXBuffer(reinterpret_cast<const unsigned char*>(name.data()), static_cast<unsigned long>(name.size()));
  }
  return extension(SSL_EXT_SERVER_NAME, SSLBytes());
}

// ---------------------------------------------------------------------------
// max_fragment_length: 512 to 4096 bytes, the code 1 to 4.

// The fragment length a client asks for: an offered session's, else the environment's.
static int askedFragmentCode(const SSLHandle* h, const SSLEnvironmentHandle* env) {
  if (const NtxSSLSessionData* o = offeredOf(h)) return fragmentCode(o->maxFragmentLength);
  return env ? fragmentCode(env->maxFragment) : 0;
}

SSLBytes MFL::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::MFL");
  SSLEnvironmentHandle* env = envOf(d_handle);
  const int code = askedFragmentCode(d_handle, env);
  if (!code) return SSLBytes();
  return extension(SSL_EXT_MAX_FRAGMENT_LENGTH, {static_cast<unsigned char>(code)});
}

void MFL::parseExtensionReply(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::MFL");
  SSLEnvironmentHandle* env = envOf(d_handle);
  const int asked = askedFragmentCode(d_handle, env);
  if (!env || asked == 0) refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "MFL Extension not requested");
  SSLReader body = bodyOf(ext);
  if (body.left() != 1) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "MFL Not valid");
  const uint32_t code = body.u8();
  // Any of the four lengths is taken as the server's answer, whichever was asked for.
  if (code < 1 || code > 4) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "MFL Not valid");
  d_handle->maxFragmentLength = 256 << code;
  ssl_tracef(SSL_TRACE_INFO, "MFL set to : %d", d_handle->maxFragmentLength);
}

SSLBytes MFL::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::MFL");
  SSLReader body = bodyOf(ext);
  if (body.left() != 1) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "MFL Length Not valid");
  const uint32_t code = body.u8();
  if (code < 1 || code > 4) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "MFL Not valid");
  d_handle->maxFragmentLength = 256 << code;
  d_handle->maxFragmentAcknowledged = true;
  return getExtensionReply();
}

SSLBytes MFL::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::MFL::getExtensionReply");
  if (!d_handle->maxFragmentAcknowledged) return SSLBytes();
  return extension(SSL_EXT_MAX_FRAGMENT_LENGTH, {static_cast<unsigned char>(fragmentCode(d_handle->maxFragmentLength))});
}

// ---------------------------------------------------------------------------
// status_request: ocsp, no responder ids, the request extensions (a nonce when
// asked for).

SSLBytes CSR::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::CSR");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  hd->certificateStatusExpected = false;
  hd->ocspRequestExtensions.clear();
  if (!env) return SSLBytes();
  // A session offered again asks as it asked when it was made.
  const NtxSSLSessionData* offered = hd->offeredSession ? hd->offeredSession->data() : nullptr;
  hd->statusAsked = offered ? offered->statusRequested : env->certStatusRequest;
  if (!hd->statusAsked) return SSLBytes();
  if (env->ocspNonceGeneration || env->ocspNonceCheck) {
    // A nonce that cannot be made ends the hello: the request never goes without it.
    const int rc = cms_makeOcspNonceExtensions(hd, env->ocspNonceSize, hd->ocspRequestExtensions);
    if (rc != 0) throw NTXSSLException(NTX_SRC, __LINE__, rc, NTXString("OCSP nonce not made"));
  }
  SSLBytes body = {1, 0, 0};
  ssl_putVec(body, 2, hd->ocspRequestExtensions);
  return extension(SSL_EXT_STATUS_REQUEST, body);
}

void CSR::parseExtensionReply(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::CSR");
  if (!d_handle->statusAsked) refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "CSR Extension not requested");
  if (!bodyOf(ext).empty()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "CSR Length Not valid as it must be an empty reply");
  d_handle->certificateStatusExpected = true;
}

SSLBytes CSR::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::CSR");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  // Answered only on a new session (a resumed one sends no Certificate), with stapling
  // on and an OCSP source configured.
  hd->statusRequested = false;
  hd->ocspRequestExtensions.clear();
  if (hd->session && !hd->session->data()->newSession) return SSLBytes();
  if (!env || !env->certStatusRequest || (!env->ocspEnable && !env->ocspUrl.set)) return SSLBytes();
  SSLReader body = bodyOf(ext);
  if (body.left() < 3) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "CSR Length Not valid");
  if (body.u8() != 1) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "CSR Type is not OCSP");
  const std::size_t ids = body.u16();
  if (ids > body.left()) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "CSR Responder Len is invalid");
  body.take(ids);
  if (body.left() < 2) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "CSR Extension Len is invalid");
  const std::size_t extLength = body.u16();
  if (extLength > body.left()) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "CSR Extension Len is invalid");
  hd->ocspRequestExtensions = body.bytes(extLength);
  if (!hd->ocspRequestExtensions.empty() && !cms_isOcspExtensions(hd->ocspRequestExtensions)) {
    hd->ocspRequestExtensions.clear();
    refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "CSR Length Not valid");
  }
  hd->statusRequested = true;
  return extension(SSL_EXT_STATUS_REQUEST, SSLBytes());
}

SSLBytes CSR::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::CSR::getExtensionReply");
  return d_handle->certificateStatusToSend ? extension(SSL_EXT_STATUS_REQUEST, SSLBytes()) : SSLBytes();
}

void CSR::verifyOCSPResponse(const SSLBytes& response) {
  SSL_SENTRY("TLSExtnMethod::CSR::verifyOCSPResponse");
  SSLHandle* hd = d_handle;
  const int rc = cms_verifyStapledResponse(hd, response.data(), response.size(), hd->ocspRequestExtensions);
  if (hd->connection && rc != 0) hd->connection->lastValidationError = rc == CMS_OCSP_UNCHECKABLE ? 0 : rc;
  if (rc == CMS_OCSP_UNCHECKABLE)
    refuse(SSL_ALERT_BAD_CERTIFICATE_STATUS_RESPONSE, SSL_ERR_BAD_MESSAGE, "RcvCertificateStatus invalid");
  if (rc != 0) refuse(SSL_ALERT_BAD_CERTIFICATE_STATUS_RESPONSE, SSL_ERR_BAD_MESSAGE, "ocspResponse.validateNotRevoked failed");
}

SSLBytes CSR::generateOCSPResponse() {
  SSL_SENTRY("TLSExtnMethod::CSR::generateOCSPResponse");
  SSLHandle* hd = d_handle;
  if (!hd->ocspStaple.empty()) return hd->ocspStaple;
  std::vector<unsigned char> response;
  std::string reason;
  if (!cms_fetchOwnOcspResponse(hd, hd->ocspRequestExtensions, response, reason)) {
    ssl_trace(SSL_TRACE_ERROR, reason.c_str());
    return SSLBytes();
  }
  return SSLBytes(response.begin(), response.end());
}

// ---------------------------------------------------------------------------
// elliptic_curves and ec_point_formats: asked for with an ECC suite.

SSLBytes EC_NC::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::EC_NC");
  SSLHandle* hd = d_handle;
  if (!hd->haveEccSuite) return SSLBytes();
  SSLBytes list;
  for (int32_t c : offeredCurves(envOf(hd))) ssl_put16(list, static_cast<uint32_t>(c));
  SSLBytes body;
  ssl_putVec(body, 2, list);
  return extension(SSL_EXT_ELLIPTIC_CURVES, body);
}

// A server's curve list is taken without a look at it.
void EC_NC::parseExtensionReply(const SSLBytes&) { SSL_SENTRY("TLSExtnMethod::EC_NC"); }

SSLBytes EC_NC::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::EC_NC");
  if (!d_handle->haveEccSuite) return SSLBytes();
  SSLReader body = bodyOf(ext);
  if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "EC_NC Length Not valid");
  const std::size_t listLength = body.u16();
  if (listLength != body.left()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "EC_NC List Length Not valid");
  if (listLength == 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "");
  // Whole identifiers only: a last odd byte is ignored.
  SSLReader list(body.data(), listLength - listLength % 2);
  while (!list.empty()) {
    const int32_t c = static_cast<int32_t>(list.u16());
    if (acceptedCurve(envOf(d_handle), c)) d_handle->peerNamedCurves.push_back(c);
  }
  d_handle->peerSentCurves = true;
  if (d_handle->peerNamedCurves.empty()) {
    d_handle->haveEccSuite = false;
    ssl_trace(SSL_TRACE_ERROR, "no match found.");
  } else {
    d_handle->ecdheCurve = d_handle->peerNamedCurves.front();
  }
  return SSLBytes();
}

SSLBytes EC_PF::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::EC_PF");
  SSLHandle* hd = d_handle;
  if (!hd->haveEccSuite) return SSLBytes();
  return extension(SSL_EXT_EC_POINT_FORMATS, {1, 0});
}

void EC_PF::parseExtensionReply(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::EC_PF");
  const SSLReader body = bodyOf(ext);
  if (d_handle->haveEccSuite && !hasUncompressed(body.data(), body.left())) d_handle->haveEccSuite = false;
}

SSLBytes EC_PF::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::EC_PF");
  // Without an ECC suite of ours the list does not matter.
  if (!d_handle->haveEccSuite) return SSLBytes();
  const SSLReader body = bodyOf(ext);
  if (hasUncompressed(body.data(), body.left())) {
    d_handle->pointFormatsAcknowledged = true;
  } else {
    d_handle->haveEccSuite = false;
    ssl_trace(SSL_TRACE_INFO, "no match found.");
  }
  return getExtensionReply();
}

SSLBytes EC_PF::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::EC_PF::getExtensionReply");
  if (d_handle->pointFormatsAcknowledged && d_handle->haveEccSuite) return extension(SSL_EXT_EC_POINT_FORMATS, {1, 0});
  return SSLBytes();
}

bool EC_PF::hasUncompressed(const unsigned char* body, std::size_t length) const {
  SSL_SENTRY("TLSExtnMethod::EC_PF::hasUncompressed");
  if (length == 0) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "EC_PF Length Not valid");
  if (std::size_t(body[0]) + 1 != length) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "EC_PF List Length Not valid");
  if (body[0] == 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "zero length EC_PF is illegal");
  return std::find(body + 1, body + length, 0) != body + length;
}

// ---------------------------------------------------------------------------
// signature_algorithms: the configured pairs, offered with TLS 1.2.

SSLBytes SA::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::SA");
  SSLHandle* hd = d_handle;
  if ((hd->enabledProtocols & SSL_PROTOCOL_TLSV12) == 0) return SSLBytes();
  // A new session offers the environment's pairs, an offered one (a cached session, or
  // the connection's own) the pairs it was negotiated with; the session keeps what was
  // sent.
  NtxSSLSessionData* d = hd->session->data();
  const NtxSSLSessionData* offered = hd->offeredSession ? hd->offeredSession->data() : nullptr;
  SSLBytes list;
  if (offered) {
    list.assign(offered->signatureAlgorithms.getValue(),
                offered->signatureAlgorithms.getValue() + offered->signatureAlgorithms.getLength());
  } else if (d->newSession) {
    std::vector<std::pair<int32_t, int32_t>> algs;
    ssl_localSigAlgs(hd, algs);
    for (const auto& a : algs) {
      ssl_put8(list, static_cast<uint32_t>(a.first));
      ssl_put8(list, static_cast<uint32_t>(a.second));
    }
  } else {
    list.assign(d->signatureAlgorithms.getValue(), d->signatureAlgorithms.getValue() + d->signatureAlgorithms.getLength());
  }
  if (list.empty()) return SSLBytes();
  d->signatureAlgorithms = NTXBuffer(list.data(), static_cast<unsigned>(list.size()));
  SSLBytes body;
  ssl_putVec(body, 2, list);
  return extension(SSL_EXT_SIGNATURE_ALGORITHMS, body);
}

// A server never answers it (RFC 5246 7.4.1.4.1).
void SA::parseExtensionReply(const SSLBytes&) {
  SSL_SENTRY("TLSExtnMethod::SA");
  refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "SA Extension sent by Server is illegal");
}

SSLBytes SA::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::SA");
  SSLReader body = bodyOf(ext);
  if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SA Length Not valid");
  const std::size_t listLength = body.u16();
  if (listLength != body.left()) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "SA List Length Not valid");
  // Whole pairs only: a last odd byte is ignored.
  SSLReader list(body.data(), listLength - listLength % 2);
  while (!list.empty()) {
    const int32_t hash = static_cast<int32_t>(list.u8());
    const int32_t sig = static_cast<int32_t>(list.u8());
    d_handle->peerSigAlgs.emplace_back(hash, sig);
  }
  return SSLBytes();
}

// ---------------------------------------------------------------------------
// extended random: a block of fresh random bytes from each side.

SSLBytes ER::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::ER");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  ssl_wipe(hd->clientExtendedRandom);
  ssl_wipe(hd->serverExtendedRandom);
  hd->extendedRandomAsked = 0;
  if (!env) return SSLBytes();
  // A session offered again asks for the size it asked for when it was made.
  const NtxSSLSessionData* offered = hd->offeredSession ? hd->offeredSession->data() : nullptr;
  const int64_t randomSize = offered ? offered->extendedRandomLength : env->extendedRandomSize;
  if (randomSize <= 0 || randomSize > 0xFFFF) return SSLBytes();
  hd->clientExtendedRandom.resize(static_cast<std::size_t>(randomSize));
  RNG_ProtectedGenRanBytes(hd->context, hd->clientExtendedRandom.data(), hd->clientExtendedRandom.size());
  hd->extendedRandomAsked = hd->clientExtendedRandom.size();
  return extension(SSL_EXT_EXTENDED_RANDOM, hd->clientExtendedRandom);
}

void ER::parseExtensionReply(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::ER");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  SSLReader body = bodyOf(ext);
  if (hd->extendedRandomAsked == 0) refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "ER Extension not requested");
  if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "ER Length Not valid");
  if (body.left() < hd->extendedRandomAsked) refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "ER Length Not as requested");
  hd->serverExtendedRandom = body.bytes(body.left());
  NtxSSLSessionData* d = hd->session->data();
  d->extendedRandomLength = static_cast<int32_t>(hd->extendedRandomAsked);
  d->extendedRandomCritical = env && env->extendedRandomCritical;
}

SSLBytes ER::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::ER");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  // Answered with as many fresh bytes as the client sent (TLS only).
  if (hd->versionMinor < 1) return SSLBytes();
  SSLReader body = bodyOf(ext);
  if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "ER Length Not valid");
  if (env && env->extendedRandomSize != 0 && env->extendedRandomCritical &&
      body.left() < static_cast<std::size_t>(env->extendedRandomSize))
    refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "ER Length Not valid");
  hd->clientExtendedRandom = body.bytes(body.left());
  hd->serverExtendedRandom.assign(hd->clientExtendedRandom.size(), 0);
  RNG_ProtectedGenRanBytes(hd->context, hd->serverExtendedRandom.data(), hd->serverExtendedRandom.size());
  return extension(SSL_EXT_EXTENDED_RANDOM, hd->serverExtendedRandom);
}

// Answered once the session is chosen: a resumed session takes only the size it was
// made with, a new one keeps the size asked for.
SSLBytes ER::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::ER::getExtensionReply");
  SSLHandle* hd = d_handle;
  if (hd->serverExtendedRandom.empty()) return SSLBytes();
  if (hd->isServer && hd->session) {
    NtxSSLSessionData* d = hd->session->data();
    const int32_t asked = static_cast<int32_t>(hd->clientExtendedRandom.size());
    if (hd->resumed) {
      if (asked != d->extendedRandomLength)
        refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "ER Extension not previously requested");
    } else {
      const SSLEnvironmentHandle* env = envOf(hd);
      d->extendedRandomLength = asked;
      d->extendedRandomCritical = env && env->extendedRandomCritical;
    }
  }
  return extension(SSL_EXT_EXTENDED_RANDOM, hd->serverExtendedRandom);
}

// ---------------------------------------------------------------------------
// renegotiation_info (RFC 5746): on the first handshake the signalling suite stands
// for it unless the extension is asked for; a protected connection sends the last
// verify data.

SSLBytes RI::getExtensionRequest() {
  SSL_SENTRY("TLSExtnMethod::RI");
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  if (!hd->renegotiationProtected && !(env && env->extendedIndication && env->indicationExtension)) return SSLBytes();
  SSLBytes body;
  ssl_putVec(body, 1, hd->renegotiationProtected ? hd->clientVerifyData : SSLBytes());
  return extension(SSL_EXT_RENEGOTIATION_INFO, body);
}

void RI::parseExtensionReply(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::RI");
  SSLHandle* hd = d_handle;
  const SSLReader info = riData(ext);
  // An empty one protects the connection; on one already protected it is refused.
  if (info.empty()) {
    if (hd->renegotiationProtected)
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "zero length RI is illegal as we are in RI protected mode");
    hd->renegotiationProtected = true;
    return;
  }
  SSLBytes expected = hd->clientVerifyData;
  expected.insert(expected.end(), hd->serverVerifyData.begin(), hd->serverVerifyData.end());
  if (info.left() != expected.size() || !ssl_constantTimeEqual(info.data(), expected.data(), expected.size()))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Server RI does not match our stored state data");
}

// Without the indication setting the extension is not looked at.  The short form (a
// header and one body byte, whatever that byte says) is an empty info except in a
// protected renegotiation, where the lengths are checked.  A first hello's info must be
// empty (RFC 5746 3.6): a server that let verify data pass there could be renegotiated
// into a connection it did not make.
SSLBytes RI::parseExtensionRequest(const SSLBytes& ext) {
  SSL_SENTRY("TLSExtnMethod::RI");
  SSLHandle* hd = d_handle;
  const SSLEnvironmentHandle* env = envOf(hd);
  if (!env || !env->extendedIndication) return SSLBytes();
  if (ext.size() == 5 && !(hd->renegotiating && hd->renegotiationProtected)) {
    if (hd->renegotiating)
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Empty RI is illegal due renegotiation");
    // A first hello's second renegotiation info meets the protection the first one set.
    if (hd->renegotiationProtected)
      refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Empty RI is illegal as we are in RI protected mode");
    hd->renegotiationProtected = true;
    return SSLBytes();
  }
  const SSLReader info = riData(ext);
  if (info.empty())
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "zero length RI is illegal as we are in RI protected mode");
  const SSLBytes& expected = hd->renegotiating ? hd->clientVerifyData : SSLBytes();
  if (info.left() != expected.size() || !ssl_constantTimeEqual(info.data(), expected.data(), expected.size()))
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Client RI does not match our stored state data");
  hd->renegotiationProtected = true;
  return SSLBytes();
}

SSLBytes RI::getExtensionReply() {
  SSL_SENTRY("TLSExtnMethod::RI::getExtensionReply");
  SSLHandle* hd = d_handle;
  if (!hd->peerSentRenegotiationInfo) return SSLBytes();
  SSLBytes v = hd->renegotiating ? hd->clientVerifyData : SSLBytes();
  if (hd->renegotiating) v.insert(v.end(), hd->serverVerifyData.begin(), hd->serverVerifyData.end());
  SSLBytes body;
  ssl_putVec(body, 1, v);
  return extension(SSL_EXT_RENEGOTIATION_INFO, body);
}

}  // namespace TLSExtnMethod
