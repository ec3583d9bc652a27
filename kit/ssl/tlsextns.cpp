// The hello extensions: the client's request block, the server's parse of it and its
// reply, and the client's parse of the reply.  Server name, maximum fragment
// length, certificate status request, elliptic curves and point formats, signature
// algorithms and renegotiation info.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslselect.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsigalg.h"
#include "kit/ssl/sslv3.h"
#include "kit/ssl/tlsextnmethod.h"
#include "kit/ssl/tlsextns.h"

namespace {

const int32_t kCurves[] = {SSL_CURVE_P256, SSL_CURVE_P384, SSL_CURVE_P521};

SSLEnvironmentHandle* envOf(SSLHandle* hd) { return hd->connection ? hd->connection->environment : nullptr; }

}  // namespace

bool ssl_isSupportedCurve(int32_t curve) {
  return std::find(std::begin(kCurves), std::end(kCurves), curve) != std::end(kCurves);
}

void ssl_localSigAlgs(SSLHandle* hd, std::vector<std::pair<int32_t, int32_t>>& out) {
  out.clear();
  SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->sigAlgs) env->sigAlgs->getSigAlgListValues(out);
}

// The client's request block: each method's extension in this order.
SSLBytes SSLV3Protocol::getRequestExtensions() {
  SSLHandle* hd = d_handle;
  SSLBytes out;
  if (!envOf(hd)) return out;
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::ER er(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_NC curves(hd);
  TLSExtnMethod::EC_PF formats(hd);
  TLSExtnMethod::SA sa(hd);
  TLSExtnMethod::RI ri(hd);
  // The TLS 1.2 level's signature algorithms first, then the TLS 1.0 level's
  // extensions, renegotiation info (every version's) last.
  for (TLSExtnMethod::OBJECT* m : std::initializer_list<TLSExtnMethod::OBJECT*>{&sa, &mfl, &sni, &er, &csr, &curves, &formats, &ri}) {
    const SSLBytes ext = m->getExtensionRequest();
    out.insert(out.end(), ext.begin(), ext.end());
  }
  return out;
}

namespace {

// Walks a block of whole extensions (type, length, body), handing each to visit; an
// extension that runs past the block goes to bad.
template <typename Visit, typename Bad>
void walkExtensions(const unsigned char* data, std::size_t length, Visit visit, Bad bad) {
  SSLReader r(data, length);
  while (!r.empty()) {
    if (r.left() < 4 || 4 + (std::size_t(r.data()[2]) << 8 | r.data()[3]) > r.left()) bad("Extension Len Bad");
    const unsigned char* start = r.data();
    const uint32_t type = r.u16();
    const SSLReader body = r.vec(2);
    visit(type, SSLBytes(start, body.data() + body.left()));
  }
}

}  // namespace

// The client's hello extensions, on the server.  A type seen twice is refused.
int SSLV3Protocol::parseRequestExtensions(const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  std::vector<uint32_t> seen;
  bool renegotiationInfo = false;
  hd->statusRequested = false;
  hd->ocspRequestExtensions.clear();
  ssl_wipe(hd->clientExtendedRandom);
  ssl_wipe(hd->serverExtendedRandom);
  hd->replyExtensions.clear();
  hd->pointFormatsAcknowledged = false;
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_NC curves(hd);
  TLSExtnMethod::EC_PF formats(hd);
  TLSExtnMethod::SA sa(hd);
  TLSExtnMethod::ER er(hd);
  TLSExtnMethod::RI ri(hd);
  // The first extension's type and size, before its size is checked.
  if (length >= 4)
    ssl_tracef(SSL_TRACE_INFO, "extType: %x  extTypeLen: %x", static_cast<unsigned>(data[0] << 8 | data[1]),
               static_cast<unsigned>((data[2] << 8 | data[3]) + 4));
  walkExtensions(data, length, [&](uint32_t type, const SSLBytes& ext) {
    if (std::find(seen.begin(), seen.end(), type) != seen.end())
      refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "hello extension repeated");
    seen.push_back(type);
    TLSExtnMethod::OBJECT* m = nullptr;
    switch (type) {
      case SSL_EXT_SERVER_NAME: m = &sni; break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH: m = &mfl; break;
      case SSL_EXT_STATUS_REQUEST: m = &csr; break;
      case SSL_EXT_ELLIPTIC_CURVES: m = &curves; break;
      case SSL_EXT_EC_POINT_FORMATS: m = &formats; break;
      case SSL_EXT_SIGNATURE_ALGORITHMS: m = &sa; break;
      case SSL_EXT_EXTENDED_RANDOM: m = &er; break;
      case SSL_EXT_RENEGOTIATION_INFO:
        m = &ri;
        renegotiationInfo = true;
        break;
      default:
        ssl_trace(SSL_TRACE_ERROR, "An Unknown Extension was requested and ignored.");
        return;
    }
    // The reply answers these in the order asked (renegotiation info comes last),
    // once the suite, key and session are chosen.
    if (m == &sni || m == &mfl || m == &csr || m == &formats || m == &er) hd->replyExtensions.push_back(type);
    (void)m->parseExtensionRequest(ext);
  }, [this](const char* text) { refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, text); });
  if (!renegotiationInfo && hd->renegotiating && !hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "RI is illegal during unprotected renegotiation");
  if (!renegotiationInfo && hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "No RI Extension received when in RI protected mode");
  if ((renegotiationInfo || hd->scsvReceived) && !hd->renegotiating) hd->renegotiationProtected = true;
  hd->peerSentRenegotiationInfo = renegotiationInfo || hd->scsvReceived;
  const SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->criticalClient && !hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE,
           "we did not get into  RI protected mode and renegotiation_indication_critical_client is set");
  return 0;
}

// The server's reply block: an answer only to what the client asked for, in the
// order it asked, renegotiation info last.
SSLBytes ssl_serverReplyExtensions(SSLHandle* hd) {
  SSLBytes out;
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_PF formats(hd);
  TLSExtnMethod::ER er(hd);
  TLSExtnMethod::RI ri(hd);
  for (const uint32_t type : hd->replyExtensions) {
    TLSExtnMethod::OBJECT* m = nullptr;
    switch (type) {
      case SSL_EXT_SERVER_NAME: m = &sni; break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH: m = &mfl; break;
      case SSL_EXT_STATUS_REQUEST: m = &csr; break;
      case SSL_EXT_EXTENDED_RANDOM: m = &er; break;
      case SSL_EXT_EC_POINT_FORMATS: m = &formats; break;
      default: continue;
    }
    const SSLBytes ext = m->getExtensionReply();
    out.insert(out.end(), ext.begin(), ext.end());
  }
  const SSLBytes last = ri.getExtensionReply();
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

// The server's reply, on the client: only what was asked for, each once.
int SSLV3Protocol::parseReplyExtensions(const unsigned char* data, std::size_t length) {
  SSLHandle* hd = d_handle;
  std::vector<uint32_t> seen;
  bool renegotiationInfo = false, serverNameSeen = false, extendedRandomSeen = false;
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_NC curves(hd);
  TLSExtnMethod::EC_PF formats(hd);
  TLSExtnMethod::SA sa(hd);
  TLSExtnMethod::ER er(hd);
  TLSExtnMethod::RI ri(hd);
  walkExtensions(data, length, [&](uint32_t type, const SSLBytes& ext) {
    if (std::find(seen.begin(), seen.end(), type) != seen.end())
      refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "hello extension repeated");
    seen.push_back(type);
    TLSExtnMethod::OBJECT* m = nullptr;
    switch (type) {
      case SSL_EXT_SERVER_NAME: m = &sni; break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH: m = &mfl; break;
      case SSL_EXT_STATUS_REQUEST: m = &csr; break;
      case SSL_EXT_ELLIPTIC_CURVES: m = &curves; break;
      case SSL_EXT_EC_POINT_FORMATS: m = &formats; break;
      case SSL_EXT_SIGNATURE_ALGORITHMS: m = &sa; break;
      case SSL_EXT_EXTENDED_RANDOM: m = &er; break;
      case SSL_EXT_RENEGOTIATION_INFO:
        m = &ri;
        renegotiationInfo = true;
        break;
      default:
        refuse(SSL_ALERT_UNSUPPORTED_EXTENSION, SSL_ERR_BAD_MESSAGE, "Unknown Extension in Reply from Server");
    }
    if (m == &sni) serverNameSeen = true;
    if (m == &er) extendedRandomSeen = true;
    m->parseExtensionReply(ext);
  }, [this](const char* text) { refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, text); });
  // A reply the settings require: also when the server sent no extensions at all.
  const SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->extendedRandomCritical && !extendedRandomSeen)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Did not get ER Reply from Server");
  if (env && env->serverNameCritical && !serverNameSeen)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Did not get SN Reply from Server");
  if (renegotiationInfo) {
    hd->renegotiationProtected = true;
  } else if (hd->renegotiating && hd->renegotiationProtected) {
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "renegotiation without renegotiation_info");
  } else {
    hd->renegotiationProtected = false;
  }
  return 0;
}
