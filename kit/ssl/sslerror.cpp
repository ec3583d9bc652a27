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
  {SSL_ERR_RESERVED_10003, SSL_ERR_RESERVED_10003, -99},
  {SSL_ERR_RESERVED_10019, SSL_ERR_RESERVED_10019, -99},
  {SSL_ERR_RESERVED_10025, SSL_ERR_RESERVED_10023, -99},
  {SSL_ERR_PEER_ALERT, SSL_ERR_NOTHING_IN_COMMON, 0},  // the whole range; 0: passes unchanged
  {-1, -1, 0},
  {-34, -34, 0},
  // Public codes already.
  {301, 302, 0},
  {401, 441, 0},
  // General kit codes (571xxx).
  {571000, 571000, -99},
  {571001, 571001, -20},
  {571002, 571002, -28},
  {571003, 571003, -28},
  {571004, 571004, -13},
  {571005, 571010, -29},
  {571011, 571013, -31},
  {571014, 571016, -29},
  // Crypto layer.
  {572001, 572022, -36},
  // HTTP client: revocation data or an OCSP answer could not be fetched.
  {573501, 573508, -35},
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
  {575002, 575002, -37},
  {575005, 575005, -38},
  {575016, 575018, -25},
  {575044, 575044, -34},
  {575001, 575071, -35},
  // Directory.
  {576008, 576008, 107},
  {576009, 576009, 108},
  {576001, 576007, -38},
  // PKCS#11 tokens and their function failures.
  {577003, 577003, 429},
  {577008, 577008, 431},
  {577014, 577014, 432},
  {577016, 577016, 441},
  {577001, 577016, 440},
  {577901, 577912, 440},
  // Platform certificate stores this host does not have.
  {578001, 578016, -48},
  {579001, 579001, -48},
  // ASN.1 engine (0x04E80001 to 0x04E80022); a PKCS#12 file's wrong password is a
  // wrong key-file password like a key database's.
  {0x04E80022, 0x04E80022, 4},
  {0x04E80001, 0x04E80021, -37},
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
  // The library's own small codes (the cipher parsers' -40 and -41, ...) are
  // internal status codes already.
  if (code < 0 && code >= -49 && e.isKindOf("NTXSSLException")) return code;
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
    return cms_exceptionToError(e);
  } catch (const std::bad_alloc&) {
    return -20;
  } catch (int v) {
    return v;
  } catch (...) {
    traceText(NTXTRACE_TYPE_EXCEPTION, "UNKNOWN_ERROR set: unknown exception caught.");
    return -99;
  }
}
