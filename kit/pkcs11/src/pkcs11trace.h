// The plug-in's trace: entry and exit records of its functions under the PKCS#11
// component (0x200), named "Class::function()", and its message records.
#pragma once

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

constexpr unsigned kP11Trace = NTXTRACE_COMP_PKCS11;

#define P11_TRACE(source, name) NTXTraceSentry p11Trace_(source, __LINE__, kP11Trace, name)

// One message record (type 1) of the component when the trace is on for it.
void p11TraceText(unsigned component, const char* source, int line, const char* text);
inline void p11Message(const char* source, int line, const char* text) {
  p11TraceText(kP11Trace, source, line, text);
}
