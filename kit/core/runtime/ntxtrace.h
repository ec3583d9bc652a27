// NTXTrace: the kit's binary trace.  Records carry a component bit and a record-type
// bit and are filtered by two masks; they are collected in a 2,048-byte buffer and
// appended to the trace file, which several processes may share: each flush runs
// under a write lock of the file's first four bytes, and the file rolls over into
// numbered backups (".1" newest) when it grows beyond its size limit.
//
// Record layout (all integers 32-bit big-endian): component, time, process id,
// thread sequence number, type, nesting depth, N, source file (N bytes), line, M,
// text (M bytes).  A non-empty text is stored as the caller's bytes, a NUL and the
// 64 upper-case hex digits of a 32-byte extension (length 32, "VELK", version 1,
// seconds, milliseconds, thread-text length 16, thread id in 16 hex digits).
#pragma once

#include <atomic>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/runtime/ntxstrstream.h"

class NTXBuffer;
struct NTXDiagSink;
class NTXTraceImpl;

// Receives a copy of every block of record bytes the trace flushes.
class NTXAgent {
 public:
  virtual ~NTXAgent();
  // Called with the trace's lock held; the result is ignored.
  virtual int receive(const NTXBuffer& block) = 0;
};

// Per-thread state of a trace: sequence number and nesting depth of traced functions.
struct NTXTraceThread {
  int sequence;
  unsigned pid;
  unsigned tid;
  int depth;
};

class NTXTrace {
 public:
  static constexpr unsigned long defaultFileSize = 26214400;
  static constexpr unsigned long defaultFileCount = 5;
  static constexpr unsigned OPTION_NOBUFFERING = 0x1;  // every record is handed on at once
  static constexpr unsigned OPTION_NOCOPY = 0x2;       // rollover renames instead of copying

  // The process-wide trace of the kit (made by the core library's start-up).
  static NTXTrace* s_defaultTracePtr;

  // Off, all masks set; switches itself on when NTXALL_TRACE_FILE_NOT_SUPPORTED names
  // a file.  Ends the process when its lock cannot be made.
  NTXTrace();
  // turnOn with these settings; throws NTXException 571005 when its lock cannot be made.
  NTXTrace(const unsigned& options, const unsigned& components, const unsigned& types, const char* fileName,
           const unsigned long& size = defaultFileSize, const unsigned long& count = defaultFileCount);
  ~NTXTrace();
  NTXTrace(const NTXTrace&) = delete;
  NTXTrace& operator=(const NTXTrace&) = delete;

  // Opens (appending, 0600, never through a symbolic link) the file and starts its
  // part of the file with the turn-on, version and system records; the count is kept
  // within 1 to 1,000.  True only when tracing is on afterwards.  A name whose
  // absolute form does not fit 1,024 bytes is refused.
  bool turnOn(const unsigned& options, const unsigned& components, const unsigned& types, const char* fileName,
              const unsigned long& size = defaultFileSize, const unsigned long& count = defaultFileCount);
  // turnOnEnvWithFile with the value of the variable (null: NTXALL_TRACE_FILE_NOT_SUPPORTED).
  bool turnOnEnv(const char* variable);
  // Settings from the NTXTRACE_* flags, NTX_TRACE_FILE_SIZE and NTX_TRACE_FILE_NUMBER.
  // The environment is read with secure_getenv (nothing in set-uid programs).
  bool turnOnEnvWithFile(const char* fileName);
  bool turnOff();
  void setAgent(NTXAgent* agent);
  bool setFilter(const unsigned& components, const unsigned& types);
  unsigned long setFileSize(const unsigned long& size);
  unsigned long setFileCount(const unsigned long& count);
  unsigned getOptions();
  unsigned long getFileSize();
  unsigned long getFileCount();
  NTXString getFileName();

  bool isTracing(const unsigned& component, const unsigned& type) const {
    return d_enabled.load(std::memory_order_relaxed) &&
           (d_componentMask.load(std::memory_order_relaxed) & component) != 0 &&
           (d_typeMask.load(std::memory_order_relaxed) & type) != 0;
  }

  // One record whenever tracing is on (the masks are the caller's test).
  bool write(const unsigned& component, const char* file, unsigned long line, unsigned type, const char* text,
             unsigned long length);
  // The stream's text as one record when isTracing holds; always unfreezes the stream.
  bool write(const char* file, unsigned long line, const unsigned& component, const unsigned& type,
             std::ostrstream& text);

  // The ground floor's sink that forwards to the default trace.
  static const NTXDiagSink* defaultSink();

  std::atomic<bool> d_enabled;          // a file is open or an agent attached
  std::atomic<unsigned> d_componentMask;
  std::atomic<unsigned> d_typeMask;
  NTXTraceImpl* d_impl;
};

// The core library's version block: lines "key: value\n".
extern const char ntxcms_SCCSInfo[];
