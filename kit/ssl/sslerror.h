// The SSL library's exception and the turning of kit exceptions into the library's
// internal status codes (small negative codes, -10001 to -10032, a few positive key
// database codes and public codes that pass through).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/core/runtime/ntxexception.h"

// Raised by the protocol engine with its internal codes (-1, -34, -10001 to -10032)
// after it has sent any alert, and by the connection layer with 302.
class NTXSSLException : public NTXException {
 public:
  NTXSSLException(const NTXString& file, int line, int error, const NTXString& message);
  NTXSSLException(const NTXSSLException& other);
  ~NTXSSLException() override;
  // True for "NTXSSLException", else NTXException's answer.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

// One row of the conversion table: every code from first to last (inclusive)
// becomes status.  Rows are searched in order; the first that holds wins.
struct NTXSSLCodeRange {
  int first;
  int last;
  int status;
};

// The whole table and its length.  Every code a kit library raises lies in a row.
const NTXSSLCodeRange* ssl_exceptionCodeTable(std::size_t* count);

// The row that holds code, or null when none does.
const NTXSSLCodeRange* ssl_findExceptionCode(int code);

// Status of a code without a row.  Traced as "no conversion for kit code %d.".
constexpr int SSL_UNMAPPED_KIT_CODE = -99;

// Traces "CMS exception code: %d." and returns the internal status of the
// exception's code (SSL_UNMAPPED_KIT_CODE when the table has no row for it).
int32_t cms_exceptionToError(const NTXException& e);

// The frame's conversion of the exception being handled (call only inside a catch
// block): a kit exception through cms_exceptionToError, std::bad_alloc -20, a thrown
// int its value, anything else -99 with the trace "UNKNOWN_ERROR set: unknown
// exception caught.".
int32_t ssl_currentExceptionToStatus();
