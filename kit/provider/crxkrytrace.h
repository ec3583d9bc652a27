// The provider plug-in's trace vocabulary: everything it writes goes under the CRX
// component of the kit's default trace.
#pragma once

#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

constexpr unsigned kCrxTrace = NTXTRACE_COMP_CRX;

// A message record of the CRX component.
inline void crxMessage(const char* file, unsigned long line, const NTXString& text) {
  if (ntxdiag_isTracing(kCrxTrace, NTXTRACE_TYPE_MESSAGE))
    ntxdiag_write(kCrxTrace, file, line, NTXTRACE_TYPE_MESSAGE, text.c_str(), text.length());
}

// A record of the given type of the CRX component.
inline void crxRecord(unsigned type, const char* file, unsigned long line, const NTXString& text) {
  if (ntxdiag_isTracing(kCrxTrace, type)) ntxdiag_write(kCrxTrace, file, line, type, text.c_str(), text.length());
}

// The exception as an exception record of the CRX component.
inline void crxTraceException(const NTXException& e) {
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(kCrxTrace, *t);
}
