// Trace entry points.  A trace site is written
//   TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fmt", ...);
// and costs one byte test while its class is off: nothing is formatted or evaluated.
#pragma once

#include <cstdarg>
#include <cwchar>

// Every source file traces under its own file name.
#define trSrcFile __FILE_NAME__

// One global flag byte per trace class (TR_ERROR, TR_MEMORY, ...).
#define TRACE_CLASS(name, var, comm) extern unsigned char var;
#include "common/ut/trclasses.inc"
#undef TRACE_CLASS

struct TraceObject;
extern TraceObject* traceObj;  // null before creation and after destruction

// Writes one trace line when output is possible; returns the count of characters
// formatted from the format (without prefixes), 0 when output is not possible.
int trPrintf(const char* sourceFile, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int trPrintf(const char* sourceFile, unsigned line, const wchar_t* format, ...);
int trVPrintf(const char* sourceFile, unsigned line, const char* format, va_list ap);
int trVPrintf(const char* sourceFile, unsigned line, const wchar_t* format, va_list ap);

// Diagnostic text to the error log and to the trace (under classFlag).
int trLogDiagMsg(const char* sourceFile, unsigned line, unsigned char classFlag, const char* format,
                 ...) __attribute__((format(printf, 4, 5)));

// Out-of-line body of TRACE_VA: saves and restores errno around trVPrintf.
void trTraceVA(const char* sourceFile, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void trTraceVA(const char* sourceFile, unsigned line, const wchar_t* format, ...);

#define TRACE_VA(flag, sourceFile, line, ...)                              \
  do {                                                                     \
    if (__builtin_expect((flag) != 0, 0)) trTraceVA((sourceFile), (line), __VA_ARGS__); \
  } while (0)
