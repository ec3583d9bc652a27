// The OCSP manager.  Only the single response that decided the request goes into the
// cache, so a responder cannot plant answers for certificates it was not asked about.
#include <cstdlib>
#include <memory>
#include <sstream>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/http/ntxhttpparser.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxocsp.h"
#include "kit/core/val/ntxocspcache.h"
#include "kit/core/val/ntxvalclock.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;
// The arcs of the SHA-1 identifier 1.3.14.3.2.26. They carry no terminator, so the count 6 is
// passed beside them in buildRequest.
const unsigned kSha1[] = {1, 3, 14, 3, 2, 26};

// Answers false while no default trace is installed, so callers may use the trace pointer once
// this is true. Callers also test it before they build costly message text.
bool tracing(unsigned component, unsigned type) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  return t && t->isTracing(component, type);
}
void traceText(unsigned component, unsigned type, const NTXString& text) {
  // __LINE__ expands here, so each message written through this helper carries this line's number
  // and not its caller's.
  if (tracing(component, type)) NTXTrace::s_defaultTracePtr->write(component, NTX_SRC, __LINE__, type, text.c_str(), text.size());
}
void traceException(const NTXException& e) {
  if (NTXTrace::s_defaultTracePtr) e.trace(kVal, *NTXTrace::s_defaultTracePtr);
}
// Tests the trace switch before the PEM text is built, because encoding a whole request or
// response is wasted work when nobody records it.
void tracePem(const char* label, const NTXBuffer& bytes, const NTXString& head = NTXString()) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->isTracing(kCommon, NTXTRACE_TYPE_MESSAGE)) return;
  std::ostringstream os;
  os << head.c_str() << label << "\n";
  NTXUtility::pemdump(os, bytes.get(), "PEM");
  const std::string text = os.str();
  t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text.data(), text.size());
}

// The length is passed explicitly, so the buffer needs no terminating zero.
NTXString textOf(const NTXBuffer& b) { return NTXString(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// Returns the caller's out, filled with the first nonce found, or null. The match is copied
// through its DER encoding, so it stays usable after the list is destroyed; the response variant
// of getOcspNonceExtension depends on that, since its list is a local. present is passed
// separately because the inner list of an optional field can be reached even when the field is
// absent.
NTXASNx509Extension* findNonce(const NTXASNx509Extensions& list, bool present, NTXASNx509Extension& out) {
  if (!present) return nullptr;
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNx509Extension* e = list.get_element(static_cast<unsigned>(i));
    if (e && e->extnID.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10)) {
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*e).get(), out);
      return &out;
    }
  }
  return nullptr;
}
}  // namespace

// The caller owns the returned request. The unique_ptr holds it until generation has finished, so
// an exception on the way frees it. The caller's extensions go into the unsigned form only.
NTXASNOcspRequest* NTXOCSPManager::buildRequest(const NTXASNx509Certificate& certificate,
                                                const NTXASNx509Certificate& issuer, bool allowSigned,
                                                const NTXASNx509Extensions* extensions) {
  NTXVALMethod::OBJECT* m = validator->getValidationMethod();
  std::unique_ptr<NTXASNOcspRequest> request(new NTXASNOcspRequest);
  request->nonceEnabled = m->ocspNonceGeneration;
  // A configured size of 0 means no choice was made and leaves the request's own default length in
  // place.
  if (m->ocspNonceSize != 0) request->nonceLength = m->ocspNonceSize;
  NTXASNAlgorithmID sha1;
  sha1.algorithm.set_value(kSha1, 6);
  // Signing needs the key, the algorithm and the signer certificate together; if one is missing
  // the request goes out unsigned. validateNotRevoked allows signing for the configured responder
  // only.
  if (allowSigned && m->ocspRequestSigningKey && m->ocspRequestSignatureAlgorithm && m->ocspRequestSignerCertificate)
    request->generateSingleSignedRequest(certificate, issuer, *m->ocspRequestSigningKey,
                                         *m->ocspRequestSignatureAlgorithm, *m->ocspRequestSignerCertificate, sha1,
                                         algorithmFactory, nullptr);
  else
    request->generateSingleUnsignedRequest(certificate, issuer, sha1, algorithmFactory, extensions);
  return request.release();
}

// Sends one encoded request to one responder and judges the answer. der must be the encoding of
// request, because the response is checked against request. When nothing usable comes back, the
// result passed in is returned unchanged and only ocspStatus takes the failure code, so an earlier
// responder's outcome is not lost.
int NTXOCSPManager::exchange(const NTXBuffer& url, const NTXASNOcspRequest& request, const NTXBuffer& der,
                             const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer,
                             NTXBuffer* output, bool configured, int result) {
  NTXVALMethod::OBJECT* m = validator->getValidationMethod();
  NTXOcspClient& client = *m->ocspClient;
  // The client belongs to the validation method and outlives this call, so its transport setting
  // is remembered here and put back on both ways out.
  const bool viaPOST = client.viaPOST;
  NTXBuffer payload = der;
  if (!viaPOST) {
    payload = NTXKRYUtility::encodeData_BASE64(der.get(), algorithmFactory);
    // A GET carries the request inside the URL, so its length is limited. A 40-character URL with
    // 208 characters of base64 gives 40 + 208 + 7 = 255 and stays a GET; one character more
    // switches to POST, which takes the raw DER again in place of the base64 text.
    if (static_cast<unsigned>(url.getLength() + payload.getLength()) + 7u > 255u) {
      payload = der;
      client.viaPOST = true;
    }
  }
  if (tracing(kCommon, NTXTRACE_TYPE_MESSAGE))
    tracePem("OCSP Request Data: ", der, NTXString("OCSP Request URL: ") + textOf(url) + "\n");
  NTXBuffer reply;
  int rc;
  try {
    rc = client.getHttpResponse(url, payload, reply, false);
  } catch (...) {
    // Without this, one failed long request would leave the client on POST for all later ones.
    client.viaPOST = viaPOST;
    throw;
  }
  client.viaPOST = viaPOST;
  if (rc != 0) {
    traceText(kVal, NTXTRACE_TYPE_EXCEPTION, configured ? "OCSP no response" : "no response");
    // The transport's code is kept in the method for the caller to read, while the return value
    // stays the revocation result so far.
    m->ocspStatus = rc;
    m->log("OCSP", NTXUtility::getErrorString(rc), "noresponse", textOf(url));
    return result;
  }
  // The configured responder's reply is traced with its HTTP headers, the others' after stripping.
  if (configured) tracePem("OCSP Response Data: ", reply);
  // Has to run before stripHeaders, which removes the Cache-Control header it reads.
  const unsigned int maxAge = getMaxAge(reply);
  NTXHttpUtils::stripHeaders(reply);
  if (!configured) tracePem("OCSP Response Data: ", reply);
  NTXASNOcspResponse response;
  NTXASNCBuffer cursor(reply.getValue(), reply.getLength());
  const int decoded = response.read(cursor);
  if (decoded != 0) {
    traceText(kVal, NTXTRACE_TYPE_EXCEPTION, "response bad asn.1");
    m->ocspStatus = decoded;
    m->log("OCSP", NTXUtility::getErrorString(decoded), "badresponse", textOf(url));
    return result;
  }
  if (!configured && tracing(kCommon, NTXTRACE_TYPE_MESSAGE)) {
    // Stays at -1 in the trace if the status cannot be read.
    long status = -1;
    response.responseStatus.get_value(status);
    traceText(kCommon, NTXTRACE_TYPE_MESSAGE, NTXString("OCSP Response Status: ") + NTXUtility::numToString(status));
  }
  response.nonceRequired = m->ocspNonceCheck;
  result = response.validateNotRevoked(request, certificate, issuer, validator, algorithmFactory);
  // Only a definite good or revoked verdict is kept. Any other outcome may be temporary, and the
  // next validation should ask again.
  if (result == 0 || result == NTXVAL_ERR_REVOKED_CERT) storeResponse(response, request, static_cast<int>(maxAge));
  // The caller gets the body without headers, even when the verdict is neither good nor revoked.
  // With several responders, the last response that decoded is the one left in output.
  if (output) *output = reply;
  m->ocspStatus = result;
  return result;
}

// Works in two stages: first the configured URL, then the responders named in the certificate, and
// the second runs only while the first has left the status undetermined. Returns 0 for good,
// NTXVAL_ERR_REVOKED_CERT for revoked, otherwise the last error or the undetermined code. An
// answer from the cache writes nothing to output or ocspStatus.
int NTXOCSPManager::validateNotRevoked(const NTXASNx509Certificate& certificate, const NTXASNx509Certificate& issuer,
                                       NTXBuffer* output, const NTXASNx509Extensions* extensions) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOCSPManager::validateNotRevoked");
  if (output) output->clear();
  NTXVALMethod::OBJECT* m = validator->getValidationMethod();
  if (!m->ocspClient) {
    // The exception is built only to be traced; the caller sees the plain return code.
    traceException(NTXVALException("ntxvalmethod", __LINE__, NTXVAL_ERR_OCSP_NO_CLIENT, ""));
    return NTXVAL_ERR_OCSP_NO_CLIENT;
  }
  // This start value doubles as the signal that the second stage is still needed.
  int result = NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED;
  if (m->ocspURL.getLength() != 0) {
    try {
      if (tracing(kVal, NTXTRACE_TYPE_VALCHAIN))
        traceText(kVal, NTXTRACE_TYPE_VALCHAIN, NTXString("\n OCSP using configured URL :") + textOf(m->ocspURL) + "\n");
      std::unique_ptr<NTXASNOcspRequest> request(buildRequest(certificate, issuer, true, extensions));
      int status = 0;
      // The cache speaks its own codes: 0 is good and 1 is revoked, so 1 is translated into the
      // validator's error here. The look-up comes before encoding, which a hit makes unnecessary.
      if (haveCachedResponse(*request, status)) return status == 0 ? 0 : static_cast<int>(NTXVAL_ERR_REVOKED_CERT);
      NTXASNBuffer der;
      const int rc = request->write(der);
      if (rc != 0) {
        traceText(kVal, NTXTRACE_TYPE_EXCEPTION, "no response");
        m->ocspStatus = rc;
      } else {
        const NTXBuffer url(m->ocspURL);
        result = exchange(url, *request, NTXBuffer(der.get_storage(), der.get_length()), certificate, issuer, output,
                          true, result);
      }
    } catch (...) {
      // Whatever was thrown ends this stage only; the result stays as far as it got.
      traceText(kVal, NTXTRACE_TYPE_EXCEPTION, "unexpected");
    }
  }
  // The certificate's own responders.
  bool hasAIA = false;
  NTXASNAuthorityInfoAccess access;
  const NTXASNx509Extensions& exts = certificate.tbsCertificate.extensions.inner;
  // An absent extensions field counts as zero entries, so the loop below is skipped.
  const int count = certificate.tbsCertificate.extensions.is_present() ? exts.get_child_count() : 0;
  for (int i = 0; i < count && !hasAIA; ++i) {
    const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
    if (!e || !e->extnID.is_equal(NTXASNOID::VALUE_AuthorityInfoAccess, 9)) continue;
    // Set before decoding: an extension that yields no entries still counts as present and ends
    // below as NoAIAOCSPURI, not as NoAIA.
    hasAIA = true;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (e->extnValue.get_value(bytes, length) == 0) {
      NTXASNCBuffer cursor(bytes, length);
      (void)access.read(cursor);  // what decoded is used
    }
  }
  // Any definite outcome of the configured responder, an error included, is final. ocspEnable
  // governs only the certificate's own responders; a configured URL is asked regardless of it.
  if (result != NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED || !m->ocspEnable) return result;
  if (!hasAIA) {
    m->log("OCSP", NTXUtility::getErrorString(result), "NoAIA", certificate);
    m->addUnknownRevocationSubjectNames_NOAIA(certificate);
    return result;
  }
  // A new unsigned request replaces the configured stage's one. It is encoded once, and each
  // responder in the loop receives the same bytes.
  std::unique_ptr<NTXASNOcspRequest> request(buildRequest(certificate, issuer, false, extensions));
  int status = 0;
  if (haveCachedResponse(*request, status)) return status == 0 ? 0 : static_cast<int>(NTXVAL_ERR_REVOKED_CERT);
  NTXASNBuffer der;
  if (request->write(der) != 0) return result;
  const NTXBuffer derBytes(der.get_storage(), der.get_length());
  // Tells "no OCSP address in the certificate" apart from "addresses tried without success"; only
  // the first is reported after the loop.
  bool sent = false;
  for (int i = 0; i < access.get_child_count(); ++i) {
    try {
      const NTXASNAccessDescription* d = access.get_element(static_cast<unsigned>(i));
      // The extension also lists other access methods, such as the place to fetch the issuer's
      // certificate; those are passed over.
      if (!d || !d->accessMethod.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP, 9)) continue;
      if (!d->accessLocation.is_present() || d->accessLocation.selected() != NTXASNGeneralName::URI) continue;
      NTXASNBuffer text;
      if (d->accessLocation.uniformResourceIdentifier.inner.get_value_IA5(text) != 0) continue;
      const NTXBuffer url(text.get_storage(), text.get_length());
      if (tracing(kVal, NTXTRACE_TYPE_VALCHAIN))
        traceText(kVal, NTXTRACE_TYPE_VALCHAIN, NTXString("\n OCSP using certificate URL :") + textOf(url) + "\n");
      // Set before the exchange, so a responder whose exchange throws still counts as tried.
      sent = true;
      // The running result goes in and comes back. If the first responder gave a validation error
      // and the second does not answer, the first one's error remains.
      result = exchange(url, *request, derBytes, certificate, issuer, output, false, result);
      // Only good or revoked ends the search; after any other verdict the next responder may still
      // replace it.
      if (result == 0 || result == NTXVAL_ERR_REVOKED_CERT) break;
    } catch (...) {
      // Whatever was thrown ends this responder's try only; the next one follows.
      traceText(kVal, NTXTRACE_TYPE_EXCEPTION, "unexpected");
    }
  }
  if (!sent) {
    m->log("OCSP", NTXUtility::getErrorString(result), "NoAIAOCSPURI", certificate);
    m->addUnknownRevocationSubjectNames_NOAIA(certificate);
  }
  return result;
}

// True only when the cache gives a definite answer, with status 0 for good or 1 for revoked.
// status can be overwritten even when the return is false, so read it only after true.
bool NTXOCSPManager::haveCachedResponse(NTXASNOcspRequest& request, int& status) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOCSPManager::haveCachedResponse");
  NTXOcspCache* cache = validator->getValidationMethod()->ocspCache;
  NTXASNx509Extension nonce;
  // A request with a nonce asks for an answer made for it alone, which a kept response cannot be,
  // so the cache is bypassed.
  if (!cache || getOcspNonceExtension(request, nonce)) return false;
  traceText(kVal, NTXTRACE_TYPE_MESSAGE, "OCSP Cache Enabled");
  status = static_cast<int>(cache->getResponseStatus(request));
  if (tracing(kVal, NTXTRACE_TYPE_VALCHAIN) && tracing(kVal, NTXTRACE_TYPE_MESSAGE)) {
    if (status == 0) traceText(kVal, NTXTRACE_TYPE_MESSAGE, "OCSP Cache Status - Good");
    else if (status == 1) traceText(kVal, NTXTRACE_TYPE_MESSAGE, "OCSP Cache Status - Revoked");
    else traceText(kVal, NTXTRACE_TYPE_MESSAGE, NTXString("Ocsp Cache Status -  Unknown ") + NTXUtility::numToString(status));
  }
  return status == 0 || status == 1;
}

// Expects a response that exchange has just validated; it does not verify the signature itself.
// Responses with a nonce are not kept, and a step that fails to decode or encode simply ends
// without caching, leaving the verdict untouched.
void NTXOCSPManager::storeResponse(NTXASNOcspResponse& response, const NTXASNOcspRequest& request, int maxAge) {
  NTXOcspCache* cache = validator->getValidationMethod()->ocspCache;
  NTXASNx509Extension nonce;
  if (!cache || getOcspNonceExtension(response, nonce)) return;
  // The checked response again, reduced to the single response that decided: the whole
  // response would cache unchecked answers for certificates nobody asked about.
  unsigned char* octets = nullptr;
  unsigned length = 0;
  if (response.responseBytes.inner.response.get_value(octets, length) != 0) return;
  NTXASNOcspBasicResponse basic;
  NTXASNCBuffer cursor(octets, length);
  if (basic.read(cursor) != 0) return;
  // decideStatus reports through position which single response settled the request; -1 means none
  // did.
  int position = -1;
  const int status = response.decideStatus(basic, request, ntxval_now(), position);
  if (position < 0 || (status != 0 && status != NTXVAL_ERR_REVOKED_CERT)) return;
  NTXASNOcspSingleResponseList& list = basic.tbsResponseData.responses;
  // Runs from the end because a deletion shifts the later entries down. With three entries and
  // position 1 it removes 2, then 0. Going forward, removing 0 would move the deciding entry to 0,
  // and index 1 would then spare its neighbour.
  for (int i = list.get_child_count() - 1; i >= 0; --i)
    if (i != position) list.delete_child(static_cast<unsigned>(i));
  NTXASNOcspResponse reduced;
  // Zero is the "successful" response status. The signature inside basic covers the list as
  // received, so once entries are gone it no longer matches, and the validation must already have
  // happened.
  reduced.responseStatus.set_value(0L);
  reduced.responseBytes.inner.responseType.set_value(NTXASNOID::VALUE_PKIX_AD_OCSP_basic, 10);
  NTXASNBuffer der;
  if (basic.write(der) != 0) return;
  reduced.responseBytes.inner.response.set_value(der.get_storage(), der.get_length());
  traceText(kVal, NTXTRACE_TYPE_MESSAGE, NTXString("Caching response with maxAge = ") + NTXUtility::numToString(maxAge));
  cache->cacheResponse(reduced, static_cast<unsigned long>(static_cast<long>(maxAge)));
}

NTXASNx509Extension* NTXOCSPManager::getOcspNonceExtension(NTXASNOcspRequest& request,
                                                          NTXASNx509Extension& extension) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOCSPManager::getOcspNonceExtension(req)");
  return findNonce(request.tbsRequest.requestExtensions.inner, request.tbsRequest.requestExtensions.is_present(),
                   extension);
}

// The nonce sits inside the encoded basic response, which is decoded anew here. Null therefore
// means either no nonce or a response that could not be read; storeResponse tests readability
// again itself.
NTXASNx509Extension* NTXOCSPManager::getOcspNonceExtension(NTXASNOcspResponse& response,
                                                          NTXASNx509Extension& extension) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOCSPManager::getOcspNonceExtension(rsp)");
  unsigned char* octets = nullptr;
  unsigned length = 0;
  if (!response.responseBytes.is_present() || response.responseBytes.inner.response.get_value(octets, length) != 0)
    return nullptr;
  NTXASNOcspBasicResponse basic;
  NTXASNCBuffer cursor(octets, length);
  if (basic.read(cursor) != 0) return nullptr;
  const auto& holder = basic.tbsResponseData.responseExtensions;
  return findNonce(holder.inner, holder.is_present(), extension);
}

// Needs the reply with its headers still on. Every failure, from an unparsable reply to a missing
// or non-numeric value, gives 0.
unsigned int NTXOCSPManager::getMaxAge(const NTXBuffer& reply) const {
  try {
    NTXBuffer copy(reply.getValue(), reply.getLength());
    NTXHttpResponse parsed;
    NTXHttpResponseParser parser;
    if (!parser.parseHttpResponse(parsed, copy)) return 0;
    NTXString value;
    if (!parsed.containsHeader("cache-control", value)) return 0;
    const unsigned long at = value.find("max-age");
    if (at == NTXString::npos) return 0;
    // Searching for the sign from the directive onward skips equals signs of earlier directives.
    // In "public, max-age= 600, private" the blank is skipped, the digits give 600 and the comma
    // ends them.
    const unsigned long eq = value.find('=', at);
    if (eq == NTXString::npos) return 0;
    unsigned long p = eq + 1;
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
    // A quoted or negative value does not start with a digit and counts as no age.
    if (p >= value.size() || value[p] < '0' || value[p] > '9') return 0;
    unsigned long n = 0;
    for (; p < value.size() && value[p] >= '0' && value[p] <= '9'; ++p) {
      n = n * 10 + static_cast<unsigned long>(value[p] - '0');
      // Checked after each digit so that a long run cannot wrap around. With a 64-bit unsigned
      // long, 5000000000 passes the limit at its tenth digit and 4294967295 is returned.
      if (n > 0xFFFFFFFFUL) return 0xFFFFFFFFU;
    }
    return static_cast<unsigned int>(n);
  } catch (const NTXException& e) {
    traceText(kVal, NTXTRACE_TYPE_MESSAGE, "max-age not found");
    return 0;
  }
}
