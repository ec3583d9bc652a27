/*
 * Writes one text record to the default trace, or nothing when there is none or it is off for that
 * component and type.
 */
#include "kit/dirsource/vodoruz/src/ldaptrace.h"

#include "kit/core/runtime/ntxtrace.h"

void dirTraceText(unsigned component, unsigned type, const char* source, int line, const std::string& text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->isTracing(component, type)) return;
  t->write(component, source, (unsigned long)line, type, text.c_str(), text.size());
}
