// The diagnostics sink of the client's ground floor: the allocator, the platform's
// thread primitives and the string and thread layers sit below the trace facility and
// never include it.  What they trace or log goes through this sink, which the trace
// facility installs when it is loaded; without a sink nothing is written.
#pragma once

#include <atomic>
#include <cstdarg>

// The classes the ground floor writes under (each the trace class of the same name).
enum : int {
  LOWDIAG_GENERAL = 0,
  LOWDIAG_ERROR = 1,
  LOWDIAG_THREAD = 2,
  LOWDIAG_THREAD_STATUS = 3,
  LOWDIAG_MEMORY = 4,
  LOWDIAG_COMM = 5,
  LOWDIAG_CLASSES = 6,  // the number of classes
};

struct lowDiagSink {
  // True when trace lines of the class are written.
  bool (*isTracing)(int cls);
  // One finished line: to the trace (log false) or to the diagnostic log and the trace.
  void (*write)(int cls, bool log, const char* file, unsigned line, const char* text);
  // Catalogue message msg formatted with args: a trace line whatever the class (log
  // false; the caller tests the class first), or to the diagnostic log and the trace
  // under cls.  Null: catalogue messages are not written.
  void (*message)(int cls, bool log, const char* file, unsigned line, unsigned msg, va_list args);
  // The byte that switches the class's trace lines on (nonzero), read by lowTracing
  // without a call, as the allocator needs.  Null, or a null answer: isTracing answers.
  const std::atomic<unsigned char>* (*switchOf)(int cls);
};

// Installs a sink (null removes it) and returns the one it replaces; the sink must
// outlive its installation.
const lowDiagSink* lowDiagInstall(const lowDiagSink* sink);
// A trace line under cls, formatted only when the class is traced; errno is kept.
void lowTrace(int cls, const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A diagnostic-log line under cls; errno is kept.
void lowLog(int cls, const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Catalogue message msg as a trace line, whatever the class: callers test lowTracing
// first; errno is kept.
void lowTraceMsg(const char* file, unsigned line, unsigned msg, ...);
// Catalogue message msg to the diagnostic log and to the trace under cls; errno is kept.
void lowLogMsg(int cls, const char* file, unsigned line, unsigned msg, ...);

namespace lowdiag_detail {
extern std::atomic<const std::atomic<unsigned char>*> switches[LOWDIAG_CLASSES];
bool tracingFallback(int cls);
}

// True when trace lines of the class are written (false without a sink).
inline bool lowTracing(int cls) {
  if (cls >= 0 && cls < LOWDIAG_CLASSES) {
    const std::atomic<unsigned char>* on = lowdiag_detail::switches[cls].load(std::memory_order_acquire);
    if (on != nullptr) return on->load(std::memory_order_relaxed) != 0;
  }
  return lowdiag_detail::tracingFallback(cls);
}

// lowTrace behind an inline test of the class, for hot paths.
#define LOWTRACE(cls, file, line, ...)                                          \
  do {                                                                          \
    if (__builtin_expect(lowTracing(cls), 0)) lowTrace((cls), (file), (line), __VA_ARGS__); \
  } while (0)
