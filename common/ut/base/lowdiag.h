// The diagnostics sink of the client's ground floor: the string and thread layers sit
// below the trace facility and never include it.  What they trace or log goes through
// this sink, which the trace facility installs when it is loaded; without a sink
// nothing is written.
#pragma once

// The classes the ground floor writes under.
enum : int { LOWDIAG_GENERAL = 0, LOWDIAG_ERROR = 1, LOWDIAG_THREAD = 2 };

struct lowDiagSink {
  // True when trace lines of the class are written.
  bool (*isTracing)(int cls);
  // One finished line: to the trace (log false) or to the diagnostic log and the trace.
  void (*write)(int cls, bool log, const char* file, unsigned line, const char* text);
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
