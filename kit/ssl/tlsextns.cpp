// The hello extensions: the client's request block, the server's parse of it and its
// reply, and the client's parse of the reply.  Server name, maximum fragment
// length, certificate status request, elliptic curves and point formats, signature
// algorithms and renegotiation info.
#include <algorithm>
#include <cstring>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslselect.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsigalg.h"
#include "kit/ssl/sslv3.h"
#include "kit/ssl/tlsextns.h"

namespace {

const int32_t kCurves[] = {SSL_CURVE_P256, SSL_CURVE_P384, SSL_CURVE_P521};

SSLEnvironmentHandle* envOf(SSLHandle* hd) { return hd->connection ? hd->connection->environment : nullptr; }

void addExtension(SSLBytes& out, uint32_t type, const SSLBytes& body) {
  ssl_put16(out, type);
  ssl_putVec(out, 2, body);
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

bool ssl_isSupportedCurve(int32_t curve) {
  return std::find(std::begin(kCurves), std::end(kCurves), curve) != std::end(kCurves);
}

void ssl_localSigAlgs(SSLHandle* hd, std::vector<std::pair<int32_t, int32_t>>& out) {
  out.clear();
  SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->sigAlgs) env->sigAlgs->getSigAlgListValues(out);
}

SSLBytes SSLV3Protocol::getRequestExtensions() {
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  SSLBytes out;
  if (!env) return out;
  const bool offersTls12 = (hd->enabledProtocols & SSL_PROTOCOL_TLSV12) != 0;
  if (!env->serverName.empty()) {
    std::string name = env->serverName;
    while (!name.empty() && name.back() == '\0') name.pop_back();
    if (!name.empty()) {
      SSLBytes entry;
      ssl_put8(entry, 0);
      ssl_putVec(entry, 2, SSLBytes(name.begin(), name.end()));
      SSLBytes list;
      ssl_putVec(list, 2, entry);
      addExtension(out, SSL_EXT_SERVER_NAME, list);
    }
  }
  if (const int code = fragmentCode(env->maxFragment)) addExtension(out, SSL_EXT_MAX_FRAGMENT_LENGTH, {static_cast<unsigned char>(code)});
  hd->certificateStatusExpected = false;
  hd->ocspRequestExtensions.clear();
  ssl_wipe(hd->clientExtendedRandom);
  ssl_wipe(hd->serverExtendedRandom);
  hd->extendedRandomAsked = 0;
  // A session offered again asks for what it asked for when it was made.
  const NtxSSLSessionData* offered = hd->offeredSession ? hd->offeredSession->data() : nullptr;
  const int64_t randomSize = offered ? offered->extendedRandomLength : env->extendedRandomSize;
  hd->statusAsked = offered ? offered->statusRequested : env->certStatusRequest;
  if (randomSize > 0 && randomSize <= 0xFFFF) {
    hd->clientExtendedRandom.resize(static_cast<std::size_t>(randomSize));
    RNG_ProtectedGenRanBytes(hd->context, hd->clientExtendedRandom.data(), hd->clientExtendedRandom.size());
    hd->extendedRandomAsked = hd->clientExtendedRandom.size();
    addExtension(out, SSL_EXT_EXTENDED_RANDOM, hd->clientExtendedRandom);
  }
  if (hd->statusAsked) {
    // ocsp, no responder ids, and the request extensions (a nonce when asked for).
    if ((env->ocspNonceGeneration || env->ocspNonceCheck) &&
        cms_makeOcspNonceExtensions(hd, env->ocspNonceSize, hd->ocspRequestExtensions) != 0)
      hd->ocspRequestExtensions.clear();
    SSLBytes body = {1, 0, 0};
    ssl_putVec(body, 2, hd->ocspRequestExtensions);
    addExtension(out, SSL_EXT_STATUS_REQUEST, body);
  }
  if (hd->haveEccSuite && offersTls12) {
    SSLBytes list;
    for (int32_t c : kCurves) ssl_put16(list, static_cast<uint32_t>(c));
    SSLBytes body;
    ssl_putVec(body, 2, list);
    addExtension(out, SSL_EXT_ELLIPTIC_CURVES, body);
    addExtension(out, SSL_EXT_EC_POINT_FORMATS, {1, 0});
  }
  if (offersTls12) {
    std::vector<std::pair<int32_t, int32_t>> algs;
    ssl_localSigAlgs(hd, algs);
    if (!algs.empty()) {
      SSLBytes list;
      for (const auto& a : algs) {
        ssl_put8(list, static_cast<uint32_t>(a.first));
        ssl_put8(list, static_cast<uint32_t>(a.second));
      }
      SSLBytes body;
      ssl_putVec(body, 2, list);
      addExtension(out, SSL_EXT_SIGNATURE_ALGORITHMS, body);
    }
  }
  // Renegotiation info: on the first handshake the signalling suite stands for it
  // unless the extension is asked for; a renegotiation sends our last verify data.
  if (env->extendedIndication && (env->indicationExtension || hd->renegotiating)) {
    SSLBytes body;
    ssl_putVec(body, 1, hd->renegotiating ? hd->clientVerifyData : SSLBytes());
    addExtension(out, SSL_EXT_RENEGOTIATION_INFO, body);
  }
  return out;
}

// The client's hello extensions, on the server.  A type seen twice is refused.
int SSLV3Protocol::parseRequestExtensions(const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  SSLReader r(data, length);
  std::vector<uint32_t> seen;
  bool renegotiationInfo = false;
  hd->statusRequested = false;
  hd->ocspRequestExtensions.clear();
  ssl_wipe(hd->clientExtendedRandom);
  ssl_wipe(hd->serverExtendedRandom);
  hd->replyExtensions.clear();
  hd->pointFormatsAcknowledged = false;
  while (!r.empty()) {
    const uint32_t type = r.u16();
    SSLReader body = r.vec(2);
    if (std::find(seen.begin(), seen.end(), type) != seen.end())
      refuse(SSL_ALERT_DECODE_ERROR, -10011, "hello extension repeated");
    seen.push_back(type);
    // The reply answers these in the order asked (renegotiation info comes last).
    switch (type) {
      case SSL_EXT_SERVER_NAME:
      case SSL_EXT_MAX_FRAGMENT_LENGTH:
      case SSL_EXT_STATUS_REQUEST:
      case SSL_EXT_EC_POINT_FORMATS:
      case SSL_EXT_EXTENDED_RANDOM:
        hd->replyExtensions.push_back(type);
        break;
      default:
        break;
    }
    switch (type) {
      case SSL_EXT_SERVER_NAME: {
        SSLReader list = body.vec(2);
        body.end();
        while (!list.empty()) {
          const uint32_t kind = list.u8();
          SSLReader name = list.vec(2);
          if (kind == 0 && hd->requestedServerName.empty())
            hd->requestedServerName.assign(reinterpret_cast<const char*>(name.data()), name.left());
        }
        break;
      }
      case SSL_EXT_MAX_FRAGMENT_LENGTH: {
        const uint32_t code = body.u8();
        body.end();
        if (code < 1 || code > 4) refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "bad max_fragment_length");
        hd->maxFragmentLength = 256 << code;
        hd->maxFragmentAcknowledged = true;
        break;
      }
      case SSL_EXT_STATUS_REQUEST: {
        // Answered only when stapling is on and an OCSP source is configured.
        hd->statusRequested = false;
        hd->ocspRequestExtensions.clear();
        if (!env || !env->certStatusRequest || (!env->ocspEnable && !env->ocspUrl.set)) break;
        if (body.left() < 3) refuse(SSL_ALERT_DECODE_ERROR, -10011, "CSR Length Not valid");
        if (body.u8() != 1) refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "CSR Type is not OCSP");
        const std::size_t ids = body.u16();
        if (ids > body.left()) refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "CSR Responder Len is invalid");
        body.take(ids);
        if (body.left() < 2) refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "CSR Extension Len is invalid");
        const std::size_t extLength = body.u16();
        if (extLength > body.left()) refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "CSR Extension Len is invalid");
        hd->ocspRequestExtensions = body.bytes(extLength);
        if (!hd->ocspRequestExtensions.empty() && !cms_isOcspExtensions(hd->ocspRequestExtensions)) {
          hd->ocspRequestExtensions.clear();
          refuse(SSL_ALERT_DECODE_ERROR, -10011, "CSR Length Not valid");
        }
        hd->statusRequested = true;
        break;
      }
      case SSL_EXT_EXTENDED_RANDOM: {
        // Answered with as many fresh bytes as the client sent (TLS only).
        if (hd->versionMinor < 1) break;
        if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, -10011, "ER Length Not valid");
        if (env && env->extendedRandomSize != 0 && env->extendedRandomCritical &&
            body.left() < static_cast<std::size_t>(env->extendedRandomSize))
          refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "ER Length Not valid");
        hd->clientExtendedRandom = body.bytes(body.left());
        hd->serverExtendedRandom.assign(hd->clientExtendedRandom.size(), 0);
        RNG_ProtectedGenRanBytes(hd->context, hd->serverExtendedRandom.data(), hd->serverExtendedRandom.size());
        NtxSSLSessionData* d = hd->session->data();
        d->extendedRandomLength = static_cast<int32_t>(hd->clientExtendedRandom.size());
        d->extendedRandomCritical = env && env->extendedRandomCritical;
        break;
      }
      case SSL_EXT_ELLIPTIC_CURVES: {
        SSLReader list = body.vec(2);
        body.end();
        if (list.left() % 2) throw SSLDecodeError();
        while (!list.empty()) {
          const int32_t c = static_cast<int32_t>(list.u16());
          if (ssl_isSupportedCurve(c)) hd->peerNamedCurves.push_back(c);
        }
        hd->peerSentCurves = true;
        break;
      }
      case SSL_EXT_EC_POINT_FORMATS: {
        // Without an ECC suite of ours the list does not matter.
        if (!hd->haveEccSuite) break;
        if (pointFormatsHaveUncompressed(body.data(), body.left())) {
          hd->pointFormatsAcknowledged = true;
        } else {
          hd->haveEccSuite = false;
          ssl_trace(SSL_TRACE_INFO, "no match found.");
        }
        break;
      }
      case SSL_EXT_SIGNATURE_ALGORITHMS: {
        SSLReader list = body.vec(2);
        body.end();
        if (list.left() % 2 || list.empty()) throw SSLDecodeError();
        if (hd->versionMinor >= 3)
          while (!list.empty()) {
            const int32_t hash = static_cast<int32_t>(list.u8());
            const int32_t sig = static_cast<int32_t>(list.u8());
            hd->peerSigAlgs.emplace_back(hash, sig);
          }
        break;
      }
      case SSL_EXT_RENEGOTIATION_INFO: {
        // The length byte must cover the body exactly.
        SSLReader info = body.vec(1);
        body.end();
        const SSLBytes& expected = hd->renegotiating ? hd->clientVerifyData : SSLBytes();
        if (info.left() != expected.size() ||
            !ssl_constantTimeEqual(info.data(), expected.data(), expected.size()))
          refuse(SSL_ALERT_HANDSHAKE_FAILURE, -10011, "renegotiation_info does not match");
        renegotiationInfo = true;
        break;
      }
      default:
        break;
    }
  }
  if (renegotiationInfo || hd->scsvReceived) {
    if (!hd->renegotiating) hd->renegotiationProtected = true;
  } else if (hd->renegotiating && hd->renegotiationProtected) {
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, -10011, "renegotiation without renegotiation_info");
  }
  hd->peerSentRenegotiationInfo = renegotiationInfo || hd->scsvReceived;
  (void)env;
  return 0;
}

// The server's reply block: an answer only to what the client asked for, in the
// order it asked, renegotiation info last.
SSLBytes ssl_serverReplyExtensions(SSLHandle* hd) {
  SSLBytes out;
  const CipherSpec* s = hd->pendingCipherSpec;
  for (const uint32_t type : hd->replyExtensions) {
    switch (type) {
      case SSL_EXT_SERVER_NAME:
        if (hd->serverNameAcknowledged) addExtension(out, type, SSLBytes());
        break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH:
        if (hd->maxFragmentAcknowledged)
          addExtension(out, type, {static_cast<unsigned char>(fragmentCode(hd->maxFragmentLength))});
        break;
      case SSL_EXT_STATUS_REQUEST:
        if (hd->certificateStatusToSend) addExtension(out, type, SSLBytes());
        break;
      case SSL_EXT_EXTENDED_RANDOM:
        if (!hd->serverExtendedRandom.empty()) addExtension(out, type, hd->serverExtendedRandom);
        break;
      case SSL_EXT_EC_POINT_FORMATS:
        // Only with an ECC suite chosen (RFC 4492 5.2).
        if (hd->pointFormatsAcknowledged && hd->haveEccSuite && s && s->keyExchange != SSL_KX_RSA)
          addExtension(out, type, {1, 0});
        break;
      default:
        break;
    }
  }
  if (hd->peerSentRenegotiationInfo) {
    SSLBytes v = hd->renegotiating ? hd->clientVerifyData : SSLBytes();
    if (hd->renegotiating) v.insert(v.end(), hd->serverVerifyData.begin(), hd->serverVerifyData.end());
    SSLBytes body;
    ssl_putVec(body, 1, v);
    addExtension(out, SSL_EXT_RENEGOTIATION_INFO, body);
  }
  return out;
}

// The server's reply, on the client: only what was asked for, each once.
int SSLV3Protocol::parseReplyExtensions(const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  SSLEnvironmentHandle* env = envOf(hd);
  SSLReader r(data, length);
  std::vector<uint32_t> seen;
  bool renegotiationInfo = false;
  while (!r.empty()) {
    const uint32_t type = r.u16();
    SSLReader body = r.vec(2);
    if (std::find(seen.begin(), seen.end(), type) != seen.end())
      refuse(SSL_ALERT_DECODE_ERROR, -10011, "hello extension repeated");
    seen.push_back(type);
    switch (type) {
      case SSL_EXT_SERVER_NAME:
        body.end();
        break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH: {
        const uint32_t code = body.u8();
        body.end();
        if (!env || static_cast<int>(code) != fragmentCode(env->maxFragment))
          refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "max_fragment_length not as asked");
        hd->maxFragmentLength = 256 << code;
        break;
      }
      case SSL_EXT_STATUS_REQUEST:
        if (!hd->statusAsked) refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, -10011, "CSR Extension not requested");
        if (!body.empty()) refuse(SSL_ALERT_DECODE_ERROR, -10011, "CSR Length Not valid as it must be an empty reply");
        hd->certificateStatusExpected = true;
        break;
      case SSL_EXT_EXTENDED_RANDOM: {
        if (hd->extendedRandomAsked == 0)
          refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, -10011, "ER Extension not requested");
        if (body.left() < 2) refuse(SSL_ALERT_DECODE_ERROR, -10011, "ER Length Not valid");
        if (body.left() < hd->extendedRandomAsked)
          refuse(SSL_ALERT_ILLEGAL_PARAMETER, -10011, "ER Length Not as requested");
        hd->serverExtendedRandom = body.bytes(body.left());
        NtxSSLSessionData* d = hd->session->data();
        d->extendedRandomLength = static_cast<int32_t>(hd->extendedRandomAsked);
        d->extendedRandomCritical = env && env->extendedRandomCritical;
        break;
      }
      case SSL_EXT_EC_POINT_FORMATS:
        if (hd->haveEccSuite && !pointFormatsHaveUncompressed(body.data(), body.left())) hd->haveEccSuite = false;
        break;
      case SSL_EXT_RENEGOTIATION_INFO: {
        SSLReader info = body.vec(1);
        body.end();
        SSLBytes expected;
        if (hd->renegotiating) {
          expected = hd->clientVerifyData;
          expected.insert(expected.end(), hd->serverVerifyData.begin(), hd->serverVerifyData.end());
        }
        if (info.left() != expected.size() || !ssl_constantTimeEqual(info.data(), expected.data(), expected.size()))
          refuse(SSL_ALERT_HANDSHAKE_FAILURE, -10011, "renegotiation_info does not match");
        renegotiationInfo = true;
        break;
      }
      case SSL_EXT_SESSION_TICKET:
      case SSL_EXT_EXTENDED_MASTER_SECRET:
        refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, -10011, "unsolicited hello extension");
      default:
        refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, -10011, "unsolicited hello extension");
    }
  }
  if (renegotiationInfo) {
    hd->renegotiationProtected = true;
  } else if (hd->renegotiating && hd->renegotiationProtected) {
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, -10011, "renegotiation without renegotiation_info");
  } else {
    hd->renegotiationProtected = false;
  }
  return 0;
}

// RFC 4492 5.1.2: a one-byte list length that covers the rest of the body, at least
// one format.
bool SSLV3Protocol::pointFormatsHaveUncompressed(const unsigned char* body, std::size_t length) {
  if (length == 0) refuse(SSL_ALERT_DECODE_ERROR, -10011, "EC_PF Length Not valid");
  if (std::size_t(body[0]) + 1 != length) refuse(SSL_ALERT_DECODE_ERROR, -10011, "EC_PF List Length Not valid");
  if (body[0] == 0) refuse(SSL_ALERT_HANDSHAKE_FAILURE, -10011, "zero length EC_PF is illegal");
  return std::find(body + 1, body + length, 0) != body + length;
}
