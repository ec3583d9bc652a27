// Trace entry points.  A trace site is written
//   TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fmt", ...);
// and costs one byte test while its class is off: nothing is formatted or evaluated.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cwchar>

#include "common/ut/clitype.h"

// Every source file traces under its own file name.
#define trSrcFile __FILE_NAME__

// A trace class flag.  Classes are switched while other threads trace (the trace
// listener does so), so the byte is read and written as a relaxed atomic: a plain
// byte access here, without a data race.
class TrFlag {
 public:
  constexpr TrFlag() = default;
  TrFlag(const TrFlag&) = delete;
  TrFlag& operator=(const TrFlag&) = delete;
  operator unsigned char() const { return v_.load(std::memory_order_relaxed); }
  unsigned char operator=(unsigned char value) {  // as std::atomic: the value stored
    v_.store(value, std::memory_order_relaxed);
    return value;
  }

 private:
  std::atomic<unsigned char> v_{0};
};

// One global flag per trace class (TR_ERROR, TR_MEMORY, ...).
#define TRACE_CLASS(name, var, comm) extern TrFlag var;
#include "common/ut/trclasses.inc"
#undef TRACE_CLASS

struct TraceObject;
extern TraceObject* traceObj;  // null before creation and after destruction

// ---- Trace output --------------------------------------------------------

// Writes one trace line when output is possible; returns the count of characters
// formatted from the format (without prefixes), 0 when output is not possible.
int trPrintf(const char* sourceFile, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int trPrintf(const char* sourceFile, unsigned line, const wchar_t* format, ...);
int trVPrintf(const char* sourceFile, unsigned line, const char* format, va_list ap);
int trVPrintf(const char* sourceFile, unsigned line, const wchar_t* format, va_list ap);

// Continuation text without any prefix.
int trPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int trPrint(const wchar_t* format, ...);
// A byte string in one of the tokenizer's character forms (0..3), no prefix.
void trPrintStr(const unsigned char* bytes, int length, int form);
// Hexadecimal dump of a memory range, bytesPerLine bytes per line.
void trPrintFormattedDump(const void* bytes, unsigned length, unsigned char bytesPerLine);

// 1 when a line written now would reach a target.
int trCanOutPut();
// A finished line with the prefixes / plain text; the write result (negative on failure).
int trOutTSTrMessage(const char* text);
int trOutTrMessage(const char* text);

// Thread-banner callback of the client programs: fills banner (empty when the
// thread did not change; at least 128 bytes) and threadId (at least 32 bytes).
void trTIDProc(char* banner, char* threadId);

// Diagnostic text to the error log and to the trace (under classFlag).
int trLogDiagMsg(const char* sourceFile, unsigned line, unsigned char classFlag, const char* format,
                 ...) __attribute__((format(printf, 4, 5)));
int trLogDiagMsg(const char* sourceFile, unsigned line, unsigned char classFlag,
                 const wchar_t* format, ...);

// Out-of-line body of TRACE_VA: saves and restores errno around trVPrintf.
void trTraceVA(const char* sourceFile, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void trTraceVA(const char* sourceFile, unsigned line, const wchar_t* format, ...);

#define TRACE_VA(flag, sourceFile, line, ...)                              \
  do {                                                                     \
    if (__builtin_expect((flag) != 0, 0)) trTraceVA((sourceFile), (line), __VA_ARGS__); \
  } while (0)

// ---- Trace object, classes and aggregates ---------------------------------

// Builds the thread banner and thread-id prefix (trTIDProc in the client programs).
typedef void (*trBannerFn)(char* banner, char* threadId);

// Operation handed to the console callback.
enum trConsoleMsg_t { trConsoleOpen = 0, trConsoleWrite = 1, trConsoleClose = 2 };
// Console callback: (operation, text or null, argument) -> 0 on success.
typedef int (*trConsoleFn)(int op, const char* text, void* arg);

// A row of the trace class table; the table ends with a null name.
struct TrClass {
  const char* name;
  TrFlag* flag;
  unsigned int comm;  // 1 for a class of the communication layer
};
// A row of the aggregate table: blank-separated members, "-" switches the other way.
struct TrAggrClass {
  const char* name;
  const char* members;
};
extern const TrClass ClassTable[];
extern const TrAggrClass AggrTable[];

// Creates the process's trace object (nothing when it exists); returns 0.
int new_TraceObject(cliType_t clientType, unsigned threadId, trBannerFn bannerCb);
void delete_TraceObject();

// Switches classes on from a list of class and aggregate names; 0, or -1 for an unknown
// name (printed unless quiet).  Keeps errno.
int trEnable(const char* flags, int quiet);
int trEnable(const char* flags, int quiet, const TrClass* classes, const TrAggrClass* aggregates);
// Clears the classes, sizes and names; closes the target when closeTarget is non-zero.
void trReset(int closeTarget);
int trIsCommTracingEnabled();
void trSetNoStdout();
int trGetTraceState();
int trIsStarted();
int trTraceIsRunning();
const char* trGetTraceFileName();
void trSetErrorProg(const char* prog);
const char* trGetErrorProg();
// Prints both tables on standard output; 0.
int trQueryTraceFlags();
// Writes the enabled classes and the target into the trace; 0.
int trQuery();

// ---- Trace file and targets ------------------------------------------------

// Checked name for the TRACEFILE option: 0, -1 (bad name) or 959 (symbolic link).
int trSetTraceFileName(const char* name);
// Opens the target ("STDOUT", "STDERR", "CONSOLE" or a file): 0, -1 (bad name) or
// 426 (file cannot be opened).
int trBegin(const char* name, int banner);
void trClose(int resetFirst);
int trSetMaxTraceSize(unsigned mb);
int trSetMaxTraceSegSize(unsigned mb);
void trStartTracing();
void trStopTracing();
void trInstallConsoleCallback(trConsoleFn cb, void* arg);
// Status-log trace into directory/name: 0, 102 or 109; result (when given, at least
// 1,292 bytes) receives the path in use.
int trInitializeStatusLog(const char* directory, const char* name, char* result);

// ---- Diagnostic services ---------------------------------------------------

// Catalogue message as a prefixed trace line.
int trNlsPrintf(const char* sourceFile, unsigned line, unsigned message, ...);
// Catalogue message to the error log and to the trace (under classFlag).
int trNlsLogPrintf(const char* sourceFile, unsigned line, unsigned char classFlag, unsigned message,
                   ...);
// The same for a diagnostic of a failure that its caller reports, or recovers from (a
// connection lost and opened again): the process return code is left alone.
int trNlsLogOnlyPrintf(const char* sourceFile, unsigned line, unsigned char classFlag, unsigned message, ...);
// Stream to which trNlsLogPrintf copies the messages it formats (null: none).
void trRouteErrToFile(FILE* stream);

// Size the status report assumes for an output buffer given without a size.
enum : size_t { TR_STATUS_BUF_SIZE = 65535 };
// Trace status report ('e' classes on, 'f' off, 'g' all): appended to out when given
// (bounded by outSize), else printed on standard output; 0.
int trStatus(char mode, char* out);
int trStatus(char mode, char* out, size_t outSize);
