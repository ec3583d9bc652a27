// The exported calls' frame: the trace sentry of the SSL component and the record types.
#pragma once

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

constexpr unsigned SSL_TRACE_INFO = NTXTRACE_TYPE_MESSAGE;
constexpr unsigned SSL_TRACE_ERROR = NTXTRACE_TYPE_EXCEPTION;

#define SSL_SENTRY(name) NTXTraceSentry ssl_sentry_(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, name)

// The connection tag, and the process-wide flag that this library started tracing.
const char* ssl_connectionTag();
bool ssl_traceStartedByLibrary();
void ssl_setTraceStartedByLibrary(bool on);
