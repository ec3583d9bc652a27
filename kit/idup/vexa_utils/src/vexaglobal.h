// Library globals of the GSS-API/IDUP library: the trace conventions every part
// follows (component 0x400, exception records under 0x40), the message and exception
// writers, the start-up that starts tracing from VEXA_TRACE_FILE, and the switch
// that lets the weak algorithms (MD2, MD5, DES, RC2, RC4) be used at all.
#pragma once

#include <cstring>
#include <new>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

constexpr unsigned VEXA_TRACE_COMPONENT = 0x400;
constexpr unsigned VEXA_EXCEPTION_COMPONENT = 0x40;
constexpr unsigned VEXA_RECORD_MESSAGE = 1;
constexpr unsigned VEXA_RECORD_EXCEPTION = 2;
// Start settings of the library's trace.
constexpr unsigned long VEXA_TRACE_START_SIZE = 20971520;
constexpr unsigned long VEXA_TRACE_START_FILES = 2;
// Names of VEXA_TRACE_FILE at or beyond this length are ignored.
constexpr std::size_t VEXA_TRACE_NAME_LIMIT = 1024;

// One message record (type 1) under the library's component.
void vexaMessage(const char* file, unsigned long line, const char* text);
// The source name of the library's trace records: the file's own name unless the unit
// names itself (defining VEXA_SOURCE before its includes).
#ifndef VEXA_SOURCE
#define VEXA_SOURCE NTX_SRC
#endif
#define VEXA_MSG(text) vexaMessage(VEXA_SOURCE, __LINE__, (text))
// Writes a caught kit exception as an exception record under component 0x40.
void traceVEXAException(const NTXException* e);
// Runs body for its status: a kit exception is traced and answered with engineError, a
// failed allocation with 1.
template <class Body>
unsigned vexaGuarded(unsigned engineError, Body body) {
  try {
    return body();
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return engineError;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}
// Turns the default trace off, then on again from VEXA_TRACE_FILE.
void startVEXATraceFromEnv();
// The library's trace flag of ntxvexa_start_trace / ntxvexa_stop_trace.
extern volatile bool g_vexaTraceStarted;
