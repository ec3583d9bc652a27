#include "common/ut/trace.h"

#include <cerrno>

#define TRACE_CLASS(name, var, comm) unsigned char var = 0;
#include "common/ut/trclasses.inc"
#undef TRACE_CLASS

TraceObject* traceObj = nullptr;

// Until a trace object exists no target can be open, so nothing is written.
int trVPrintf(const char*, unsigned, const char*, va_list) { return 0; }
int trVPrintf(const char*, unsigned, const wchar_t*, va_list) { return 0; }

int trPrintf(const char* sourceFile, unsigned line, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  return n;
}

int trPrintf(const char* sourceFile, unsigned line, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  return n;
}

void trTraceVA(const char* sourceFile, unsigned line, const char* format, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, format);
  trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  errno = saved;
}

void trTraceVA(const char* sourceFile, unsigned line, const wchar_t* format, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, format);
  trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  errno = saved;
}

int trLogDiagMsg(const char* sourceFile, unsigned line, unsigned char classFlag, const char* format,
                 ...) {
  if (!classFlag) return 0;
  va_list ap;
  va_start(ap, format);
  int n = trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  return n;
}
