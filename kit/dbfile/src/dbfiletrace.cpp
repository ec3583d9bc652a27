// Trace records of the plug-in.
#include "kit/dbfile/src/dbfiletrace.h"

#include <cstring>

#include "kit/core/runtime/ntxtrace.h"

// Looks up the default trace on each call, so without a trace object both functions do nothing,
// and text is measured only when it will be written.
void dbfileTraceText(unsigned component, unsigned type, const char* source, int line, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(component, type)) t->write(component, source, line, type, text, std::strlen(text));
}

void dbfileTraceException(const NTXException& e) {
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(kDBFileTrace, *t);
}
