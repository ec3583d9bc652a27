// The plug-in's message records, and the process identity flag it reads.
#include "kit/pkcs11/src/pkcs11trace.h"

#include <cstring>

#include "kit/core/runtime/ntxtrace.h"
#include "kit/pkcs11/src/pkcs11global.h"

void p11TraceText(unsigned component, const char* source, int line, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(component, NTXTRACE_TYPE_MESSAGE))
    t->write(component, source, line, NTXTRACE_TYPE_MESSAGE, text, std::strlen(text));
}

bool getpidBroken() { return false; }
bool s_pidBroken = getpidBroken();
