// Library globals: the core's global object for this library, the trace starter,
// and the writers of messages and exceptions.
#include "kit/idup/vexa_utils/src/vexaglobal.h"

#include <cstdlib>

#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxsyslayer.h"

volatile bool g_vexaTraceStarted = false;

void vexaMessage(const char* file, unsigned long line, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->isTracing(VEXA_TRACE_COMPONENT, VEXA_RECORD_MESSAGE)) return;
  t->write(VEXA_TRACE_COMPONENT, file, line, VEXA_RECORD_MESSAGE, text, std::strlen(text));
}

void traceVEXAException(const NTXException* e) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (e && t) e->trace(VEXA_EXCEPTION_COMPONENT, *t);
}

void startVEXATraceFromEnv() {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t) return;
  t->turnOff();
  const char* name = std::getenv("VEXA_TRACE_FILE");
  if (!name || !*name || std::strlen(name) >= VEXA_TRACE_NAME_LIMIT) return;
  t->turnOn(0, 0xFFFFFFFFu, 0xFFFFFFFFu, name, VEXA_TRACE_START_SIZE, VEXA_TRACE_START_FILES);
}

namespace {

// Counted so that only the first construction in the process starts tracing.
long g_startCount = 0;

struct VEXATraceStarter {
  VEXATraceStarter() {
    if (ntx_atomic_swap(&g_startCount, 1) == 0) startVEXATraceFromEnv();
  }
  ~VEXATraceStarter() {
    if (NTXTrace::s_defaultTracePtr) NTXTrace::s_defaultTracePtr->turnOff();
  }
};

}  // namespace

// Run once from the library's initialisation section.  The two objects are made in
// this order and destroyed at exit in the reverse one: tracing off, then the global.
__attribute__((constructor)) void initVEXAGlobalStatic() {
  static NTXCMSGlobal global;
  static VEXATraceStarter starter;
}
