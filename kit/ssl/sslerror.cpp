#include "kit/ssl/sslerror.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

void traceText(unsigned type, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kSsl, type)) t->write(kSsl, NTX_SRC, __LINE__, type, text, std::strlen(text));
}

// Searched from the top: single codes of a family come before the family's row.
const NTXSSLCodeRange kTable[] = {
  // The engine's own codes; four of them mean nothing to a caller.
  {SSL_ERR_RESERVED_10003, SSL_ERR_RESERVED_10003, SSL_STATUS_UNKNOWN},
  {SSL_ERR_RESERVED_10019, SSL_ERR_RESERVED_10019, SSL_STATUS_UNKNOWN},
  {SSL_ERR_RESERVED_10025, SSL_ERR_RESERVED_10023, SSL_STATUS_UNKNOWN},
  {SSL_ERR_PEER_ALERT, SSL_ERR_NOTHING_IN_COMMON, 0},  // the whole range; 0: passes unchanged
  {SSL_STATUS_NO_CIPHERS, SSL_STATUS_NO_CIPHERS, 0},
  {SSL_STATUS_LDAP_NOT_AVAILABLE, SSL_STATUS_LDAP_NOT_AVAILABLE, 0},
  // Public codes already.
  {301, 302, 0},
  {401, 441, 0},
  // General kit codes (571xxx).
  {571000, 571000, SSL_STATUS_UNKNOWN},
  {571001, 571001, SSL_STATUS_NO_MEMORY},
  {571002, 571002, SSL_STATUS_BAD_ARGUMENT},
  {571003, 571003, SSL_STATUS_BAD_ARGUMENT},
  {571004, 571004, SSL_STATUS_UNSUPPORTED},
  {571005, 571010, SSL_STATUS_INTERNAL},
  {571011, 571013, SSL_STATUS_LOAD_LIBRARY},
  {571014, 571016, SSL_STATUS_INTERNAL},
  // Crypto layer.
  {572001, 572022, SSL_STATUS_CRYPTO},
  // HTTP client: revocation data or an OCSP answer could not be fetched.
  {573501, 573508, SSL_STATUS_CERT_VALIDATION},
  // Key database.
  {574001, 574001, 2},
  {574003, 574003, 2},
  {574006, 574006, 2},
  {574010, 574010, 2},
  {574030, 574030, 2},
  {574016, 574016, 4},
  {574017, 574017, 16},
  {574019, 574019, 3},
  {574021, 574021, 15},
  {574031, 574031, 8},
  {574020, 574020, 14},
  {574022, 574026, 14},
  {574001, 574031, 1},
  // Validation.
  {575002, 575002, SSL_STATUS_ASN},
  {575005, 575005, SSL_STATUS_LDAP},
  {575016, 575018, SSL_STATUS_BAD_DATE},
  {575044, 575044, SSL_STATUS_LDAP_NOT_AVAILABLE},
  {575001, 575071, SSL_STATUS_CERT_VALIDATION},
  // Directory.
  {576008, 576008, 107},
  {576009, 576009, 108},
  {576001, 576007, SSL_STATUS_LDAP},
  // PKCS#11 tokens and their function failures.
  {577003, 577003, 429},
  {577008, 577008, 431},
  {577014, 577014, 432},
  {577016, 577016, 441},
  {577001, 577016, 440},
  {577901, 577912, 440},
  // Platform certificate stores this host does not have.
  {578001, 578016, SSL_STATUS_UNSUPPORTED_PLATFORM},
  {579001, 579001, SSL_STATUS_UNSUPPORTED_PLATFORM},
  // ASN.1 engine (0x04E80001 to 0x04E80022); a PKCS#12 file's wrong password is a
  // wrong key-file password like a key database's.
  {0x04E80022, 0x04E80022, 4},
  {0x04E80001, 0x04E80021, SSL_STATUS_ASN},
};

}  // namespace

NTXSSLException::NTXSSLException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXException(file, line, error, message) {}
NTXSSLException::NTXSSLException(const NTXSSLException& other) : NTXException(other) {}
NTXSSLException::~NTXSSLException() {}
bool NTXSSLException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}
NTXString NTXSSLException::getInstanceName() const { return getClassName(); }
NTXString NTXSSLException::getClassName() { return NTXString("NTXSSLException"); }

const NTXSSLCodeRange* ssl_exceptionCodeTable(std::size_t* count) {
  if (count) *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}

const NTXSSLCodeRange* ssl_findExceptionCode(int code) {
  for (const NTXSSLCodeRange& r : kTable)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

int32_t cms_exceptionToError(const NTXException& e) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "cms_exceptionToError");
  const int code = e.getError();
  char text[64];
  std::snprintf(text, sizeof text, "CMS exception code: %d.", code);
  traceText(NTXTRACE_TYPE_MESSAGE, text);
  // The library's own small codes (the cipher parsers' SSL_STATUS_BAD_V2_CIPHER and
  // SSL_STATUS_BAD_V3_CIPHER, ...) are internal status codes already.
  if (code <= SSL_STATUS_NO_CIPHERS && code >= SSL_STATUS_INCORRECT_SESSION_TYPE && e.isKindOf("NTXSSLException"))
    return code;
  const NTXSSLCodeRange* r = ssl_findExceptionCode(code);
  if (!r) {
    std::snprintf(text, sizeof text, "no conversion for kit code %d.", code);
    traceText(NTXTRACE_TYPE_EXCEPTION, text);
    return SSL_UNMAPPED_KIT_CODE;
  }
  return r->status == 0 ? code : r->status;
}

int32_t ssl_currentExceptionToStatus() {
  try {
    throw;
  } catch (const NTXException& e) {
    // The exception's own record first, then its conversion.
    if (NTXTrace::s_defaultTracePtr) e.trace(kSsl, *NTXTrace::s_defaultTracePtr);
    return cms_exceptionToError(e);
  } catch (const std::bad_alloc&) {
    return SSL_STATUS_NO_MEMORY;
  } catch (int v) {
    return v;
  } catch (...) {
    traceText(NTXTRACE_TYPE_EXCEPTION, "UNKNOWN_ERROR set: unknown exception caught.");
    return SSL_STATUS_UNKNOWN;
  }
}
