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

// Builds and reads the extension blocks of both hellos, for client and server, and keeps the
// outcome on the SSLHandle. Each protocol level deals with its own extension types and then hands
// over to the level below, TLS 1.2 to TLS 1.0 to SSLv3, with a TLSExtnMethod object doing the work
// for each type. A received block is split into a list first, then looked through for unknown
// types, then applied. On the server the parse has to come first, then ssl_takeStatusRequests for
// a session that is not resumed, then ssl_serverReplyExtensions, because the reply is driven by
// the types the parse recorded.
const int32_t kCurves[] = {SSL_CURVE_P256, SSL_CURVE_P384, SSL_CURVE_P521};

// Null when the handle has no connection, so callers test the result before they read a setting
// from it.
SSLEnvironmentHandle* envOf(SSLHandle* hd) { return hd->connection ? hd->connection->environment : nullptr; }

}  // namespace

bool ssl_isSupportedCurve(int32_t curve) {
  return std::find(std::begin(kCurves), std::end(kCurves), curve) != std::end(kCurves);
}

void ssl_localSigAlgs(SSLHandle* hd, std::vector<std::pair<int32_t, int32_t>>& out) {
  // Cleared before the environment is looked up, so a handle without an environment or a list
  // gives an empty result and not the caller's old pairs.
  out.clear();
  SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->sigAlgs) env->sigAlgs->getSigAlgListValues(out);
}

namespace {

void append(SSLBytes& out, const SSLBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Walks a block of whole extensions (type, length, body), handing each to visit; an
// extension that runs past the block goes to bad.
template <typename Visit, typename Bad>
void walkExtensions(const unsigned char* data, std::size_t length, Visit visit, Bad bad) {
  // Nothing here ends the loop after bad has been called, so the function passed as bad has to
  // leave by itself.
  SSLReader r(data, length);
  while (!r.empty()) {
    // The test for four bytes comes first because the length field is read from bytes 2 and 3. For
    // a header 00 0A 00 04 with 8 bytes left, 4 + 4 = 8 fits; a length field of 5 would make 9 and
    // go to bad.
    if (r.left() < 4 || 4 + (std::size_t(r.data()[2]) << 8 | r.data()[3]) > r.left()) bad("Extension Len Bad");
    // Kept before the reader moves on, because visit gets the header together with the body: 8
    // bytes in the example above, not 4.
    const unsigned char* start = r.data();
    const uint32_t type = r.u16();
    const SSLReader body = r.vec(2);
    visit(type, SSLBytes(start, body.data() + body.left()));
  }
}

}  // namespace

// The client's request block, level by level: each level's methods in their order,
// then the block of the level below.
SSLBytes SSLV3Protocol::getRequestExtensions() {
  SSL_SENTRY("SSLV3Protocol::getRequestExtensions");
  SSLBytes out;
  // Without an environment there are no settings to build from, and the block stays empty; the
  // levels above make the same test.
  if (!envOf(d_handle)) return out;
  TLSExtnMethod::RI ri(d_handle);
  append(out, ri.getExtensionRequest());
  return out;
}

SSLBytes TLSV10Protocol::getRequestExtensions() {
  SSL_SENTRY("TLSV10Protocol::getRequestExtensions");
  SSLHandle* hd = d_handle;
  SSLBytes out;
  if (!envOf(hd)) return out;
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::ER er(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_NC curves(hd);
  TLSExtnMethod::EC_PF formats(hd);
  // The order of this list is the order on the wire. The pointers refer to the locals above, which
  // live until the function returns.
  for (TLSExtnMethod::OBJECT* m : std::initializer_list<TLSExtnMethod::OBJECT*>{&mfl, &sni, &er, &csr, &curves, &formats})
    append(out, m->getExtensionRequest());
  // The class name is needed in this call: without it the name would find this method again and
  // recurse without end.
  append(out, SSLV3Protocol::getRequestExtensions());
  return out;
}

SSLBytes TLSV12Protocol::getRequestExtensions() {
  SSL_SENTRY("TLSV12Protocol::getRequestExtensions");
  SSLBytes out;
  if (!envOf(d_handle)) return out;
  TLSExtnMethod::SA sa(d_handle);
  append(out, sa.getExtensionRequest());
  // A full TLS 1.2 block is therefore sa, then mfl, sni, er, csr, curves and formats, then ri from
  // the lowest level.
  append(out, TLSV10Protocol::getRequestExtensions());
  return out;
}

// Tells whether a level knows an extension type; the callers pass 0 for SSLv3, 1 for TLS 1.0 and 2
// for TLS 1.2. Signature algorithms (13) are thus known at level 2 and unknown at level 1. Types
// the header names but this switch does not, such as the session ticket (35), are unknown at every
// level. A new extension needs a case here as well as in the take methods, or the client refuses
// it in a reply.
bool SSLV3Protocol::levelTakes(int level, uint32_t type) {
  SSL_SENTRY("SSLV3Protocol::levelTakes");
  switch (type) {
    case SSL_EXT_RENEGOTIATION_INFO: return true;
    case SSL_EXT_SERVER_NAME:
    case SSL_EXT_MAX_FRAGMENT_LENGTH:
    case SSL_EXT_STATUS_REQUEST:
    case SSL_EXT_ELLIPTIC_CURVES:
    case SSL_EXT_EC_POINT_FORMATS:
    case SSL_EXT_EXTENDED_RANDOM: return level >= 1;
    case SSL_EXT_SIGNATURE_ALGORITHMS: return level >= 2;
    default: return false;
  }
}

// Splits a hello's extension block into a list without applying anything. The block starts with
// its own two-byte length: 00 08 followed by 8 bytes has length 10, and 8 == 10 - 2 passes. A
// block of just 00 00 is valid too and gives an empty list. The server flag only turns on the
// trace of the first extension.
SSLExtensionList SSLV3Protocol::readExtensionBlock(const unsigned char* data, std::size_t length, bool server) {
  SSL_SENTRY("SSLV3Protocol::readExtensionBlock");
  SSLExtensionList list;
  if (length == 0) return list;  // a hello without a block
  // The block's own length must be the bytes after it.
  if (length < 2 || (std::size_t(data[0]) << 8 | data[1]) != length - 2)
    refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, "Bad Extension len in handshake content");
  // From here on data and length cover the extensions alone. The check above ruled out a length
  // under 2, so the subtraction cannot wrap.
  data += 2;
  length -= 2;
  // The first extension's type and size, before its size is checked.
  if (server && length >= 4)
    ssl_tracef(SSL_TRACE_INFO, "extType: %x  extTypeLen: %x", static_cast<unsigned>(data[0] << 8 | data[1]),
               static_cast<unsigned>((data[2] << 8 | data[3]) + 4));
  // A type that occurs twice is taken twice, each time with its full effect.
  walkExtensions(
      data, length, [&](uint32_t type, const SSLBytes& ext) { list.push_back({type, ext}); },
      [this](const char* text) { refuse(SSL_ALERT_DECODE_ERROR, SSL_ERR_BAD_MESSAGE, text); });
  return list;
}

// What a server keeps of a client's extensions is cleared before they are read.
void SSLV3Protocol::clearRequestedExtensions() {
  SSL_SENTRY("SSLV3Protocol::clearRequestedExtensions");
  SSLHandle* hd = d_handle;
  hd->statusRequested = false;
  // The parse appends to this list and to replyExtensions, so entries left from an earlier hello
  // on the same handle would be handled and answered again.
  hd->statusRequests.clear();
  hd->ocspRequestExtensions.clear();
  ssl_wipe(hd->clientExtendedRandom);
  ssl_wipe(hd->serverExtendedRandom);
  hd->replyExtensions.clear();
  hd->pointFormatsAcknowledged = false;
}

// A server passes over types it does not know and only traces them, so that newer clients can
// still connect; compare unknownReplyExtensions, which refuses.
void SSLV3Protocol::unknownRequestExtensions(const SSLExtensionList& list, int level) {
  SSL_SENTRY("SSLV3Protocol::unknownRequestExtensions");
  for (const SSLExtension& e : list)
    if (!levelTakes(level, e.type)) ssl_trace(SSL_TRACE_ERROR, "An Unknown Extension was requested and ignored.");
}

// The client is stricter than the server: TLS lets a server answer only what the client offered,
// so a type this level does not know cannot be a proper answer and ends the handshake.
void SSLV3Protocol::unknownReplyExtensions(const SSLExtensionList& list, int level) {
  SSL_SENTRY("SSLV3Protocol::unknownReplyExtensions");
  for (const SSLExtension& e : list)
    if (!levelTakes(level, e.type))
      refuse(SSL_ALERT_ILLEGAL_PARAMETER, SSL_ERR_BAD_MESSAGE, "Unknown Extension in Reply from Server");
}

// The client's hello extensions, on the server.
int SSLV3Protocol::parseRequestExtensions(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::parseRequestExtensions");
  const SSLExtensionList list = readExtensionBlock(data, length, true);
  // Comes after the block has been read in full, so a badly framed block is found before any field
  // of the handle is changed.
  clearRequestedExtensions();
  unknownRequestExtensions(list, 0);
  takeRequestExtensions(list);
  return 0;
}

int TLSV10Protocol::parseRequestExtensions(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("TLSV10Protocol::parseRequestExtensions");
  const SSLExtensionList list = readExtensionBlock(data, length, true);
  clearRequestedExtensions();
  unknownRequestExtensions(list, 1);
  takeTlsRequestExtensions(list);
  return 0;
}

int TLSV12Protocol::parseRequestExtensions(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("TLSV12Protocol::parseRequestExtensions");
  const SSLExtensionList list = readExtensionBlock(data, length, true);
  clearRequestedExtensions();
  unknownRequestExtensions(list, 2);
  TLSExtnMethod::SA sa(d_handle);
  // Signature algorithms are read only when TLS 1.2 is among the enabled protocols. Otherwise the
  // extension is passed over without a trace, since level 2 does know the type.
  for (const SSLExtension& e : list)
    if (e.type == SSL_EXT_SIGNATURE_ALGORITHMS && (d_handle->enabledProtocols & SSL_PROTOCOL_TLSV12))
      (void)sa.parseExtensionRequest(e.bytes);
  takeTlsRequestExtensions(list);
  return 0;
}

// The TLS 1.0 level's types; the reply answers them in the order asked, once the
// suite, key and session are chosen.
void TLSV10Protocol::takeTlsRequestExtensions(const SSLExtensionList& list) {
  SSL_SENTRY("TLSV10Protocol::takeTlsRequestExtensions");
  SSLHandle* hd = d_handle;
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_NC curves(hd);
  TLSExtnMethod::EC_PF formats(hd);
  TLSExtnMethod::ER er(hd);
  for (const SSLExtension& e : list) {
    TLSExtnMethod::OBJECT* m = nullptr;
    switch (e.type) {
      case SSL_EXT_SERVER_NAME: m = &sni; break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH: m = &mfl; break;
      case SSL_EXT_STATUS_REQUEST: m = &csr; break;
      case SSL_EXT_ELLIPTIC_CURVES: m = &curves; break;
      case SSL_EXT_EC_POINT_FORMATS: m = &formats; break;
      case SSL_EXT_EXTENDED_RANDOM: m = &er; break;
      // Signature algorithms and renegotiation info belong to other levels' methods. The continue
      // applies to the loop, so these types are not recorded for the reply here.
      default: continue;
    }
    // The curve list is read but gets no answer, so it is not recorded. A client that sends types
    // 0, 10 and 11 leaves 0 and 11 in replyExtensions.
    if (m != &curves) hd->replyExtensions.push_back(e.type);
    if (m == &csr) {
      hd->statusRequests.push_back(e.bytes);  // read when the session is chosen
      continue;
    }
    (void)m->parseExtensionRequest(e.bytes);
  }
  // Runs for an empty list too, because the absence of renegotiation info is itself judged there.
  takeRequestExtensions(list);
}

void ssl_takeStatusRequests(SSLHandle* hd) {
  TLSExtnMethod::CSR csr(hd);
  for (const SSLBytes& e : hd->statusRequests) (void)csr.parseExtensionRequest(e);
  // The saved requests are used up, so a second call finds nothing to do.
  hd->statusRequests.clear();
}

// Renegotiation info, and what the renegotiation state asks of the block.
void SSLV3Protocol::takeRequestExtensions(const SSLExtensionList& list) {
  SSL_SENTRY("SSLV3Protocol::takeRequestExtensions");
  SSLHandle* hd = d_handle;
  bool renegotiationInfo = false;
  TLSExtnMethod::RI ri(hd);
  for (const SSLExtension& e : list) {
    if (e.type != SSL_EXT_RENEGOTIATION_INFO) continue;
    (void)ri.parseExtensionRequest(e.bytes);
    renegotiationInfo = true;
  }
  if (!renegotiationInfo && hd->renegotiating && !hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "RI is illegal during unprotected renegotiation");
  // Once protected, every later hello has to carry the extension itself; scsvReceived does not
  // count here. This test must stay above the line that turns protection on: a first hello with
  // only the SCSV passes here while the flag is still false, and would be refused if the flag were
  // set first.
  if (!renegotiationInfo && hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "No RI Extension received when in RI protected mode");
  const SSLEnvironmentHandle* env = envOf(hd);
  // Without the indication setting the extension is neither answered nor protecting.
  const bool indication = env && env->extendedIndication;
  // The SCSV in the cipher suite list stands for an empty renegotiation info extension. Protection
  // is switched on only in a first handshake; a renegotiation keeps the state it started with.
  if (indication && (renegotiationInfo || hd->scsvReceived) && !hd->renegotiating) hd->renegotiationProtected = true;
  hd->peerSentRenegotiationInfo = indication && (renegotiationInfo || hd->scsvReceived);
  // Tested last, when the flag has its final value for this hello. With the critical setting on
  // but the indication setting off, a first handshake cannot become protected and is refused here.
  if (env && env->criticalClient && !hd->renegotiationProtected)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE,
           "we did not get into  RI protected mode and renegotiation_indication_critical_client is set");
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
  // Follows the record made by the parse: 0 and 11 give the sni reply, then the formats reply. A
  // type recorded twice is answered twice.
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
  // Asked for whatever the client sent, since the SCSV calls for this answer without leaving an
  // entry in replyExtensions.
  const SSLBytes last = ri.getExtensionReply();
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

// The server's reply, on the client: only what was asked for, each once.
int SSLV3Protocol::parseReplyExtensions(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::parseReplyExtensions");
  const SSLExtensionList list = readExtensionBlock(data, length, false);
  unknownReplyExtensions(list, 0);
  takeReplyExtensions(list);
  return 0;
}

int TLSV10Protocol::parseReplyExtensions(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("TLSV10Protocol::parseReplyExtensions");
  const SSLExtensionList list = readExtensionBlock(data, length, false);
  unknownReplyExtensions(list, 1);
  takeTlsReplyExtensions(list);
  return 0;
}

int TLSV12Protocol::parseReplyExtensions(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("TLSV12Protocol::parseReplyExtensions");
  const SSLExtensionList list = readExtensionBlock(data, length, false);
  // Unknown types are refused before any reply is applied, so such a hello leaves no part of its
  // extensions on the handle.
  unknownReplyExtensions(list, 2);
  TLSExtnMethod::SA sa(d_handle);
  for (const SSLExtension& e : list)
    if (e.type == SSL_EXT_SIGNATURE_ALGORITHMS) sa.parseExtensionReply(e.bytes);
  takeTlsReplyExtensions(list);
  return 0;
}

void TLSV10Protocol::takeTlsReplyExtensions(const SSLExtensionList& list) {
  SSL_SENTRY("TLSV10Protocol::takeTlsReplyExtensions");
  SSLHandle* hd = d_handle;
  // Set when the type is met in the list; the two critical settings below are judged by them once
  // the whole list has been read.
  bool serverNameSeen = false, extendedRandomSeen = false;
  TLSExtnMethod::SNI sni(hd);
  TLSExtnMethod::MFL mfl(hd);
  TLSExtnMethod::CSR csr(hd);
  TLSExtnMethod::EC_NC curves(hd);
  TLSExtnMethod::EC_PF formats(hd);
  TLSExtnMethod::ER er(hd);
  for (const SSLExtension& e : list) {
    TLSExtnMethod::OBJECT* m = nullptr;
    switch (e.type) {
      case SSL_EXT_SERVER_NAME: m = &sni; serverNameSeen = true; break;
      case SSL_EXT_MAX_FRAGMENT_LENGTH: m = &mfl; break;
      case SSL_EXT_STATUS_REQUEST: m = &csr; break;
      case SSL_EXT_ELLIPTIC_CURVES: m = &curves; break;
      case SSL_EXT_EC_POINT_FORMATS: m = &formats; break;
      case SSL_EXT_EXTENDED_RANDOM: m = &er; extendedRandomSeen = true; break;
      default: continue;
    }
    m->parseExtensionReply(e.bytes);
  }
  // A reply the settings require: also when the server sent no extensions at all.
  const SSLEnvironmentHandle* env = envOf(hd);
  if (env && env->extendedRandomCritical && !extendedRandomSeen)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Did not get ER Reply from Server");
  if (env && env->serverNameCritical && !serverNameSeen)
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "Did not get SN Reply from Server");
  // Has to run even when the list is empty, because it also settles renegotiationProtected for a
  // server that sent no renegotiation info.
  takeReplyExtensions(list);
}

void SSLV3Protocol::takeReplyExtensions(const SSLExtensionList& list) {
  SSL_SENTRY("SSLV3Protocol::takeReplyExtensions");
  SSLHandle* hd = d_handle;
  bool renegotiationInfo = false;
  TLSExtnMethod::RI ri(hd);
  for (const SSLExtension& e : list) {
    if (e.type != SSL_EXT_RENEGOTIATION_INFO) continue;
    ri.parseExtensionReply(e.bytes);
    renegotiationInfo = true;
  }
  // The reply decides the protection state. With the extension the connection is protected, in a
  // first handshake or a later one. Without it, a protected renegotiation is refused, since the
  // server would be dropping the binding to the earlier handshake.
  if (renegotiationInfo) {
    hd->renegotiationProtected = true;
  } else if (hd->renegotiating && hd->renegotiationProtected) {
    refuse(SSL_ALERT_HANDSHAKE_FAILURE, SSL_ERR_BAD_MESSAGE, "renegotiation without renegotiation_info");
  } else {
    // Set explicitly, so a first handshake with a server that lacks the extension does not inherit
    // protection from an earlier use of the handle.
    hd->renegotiationProtected = false;
  }
}
