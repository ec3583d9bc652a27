// The services the shared code takes from the program that links it: the allocator,
// trace lines and their switches, the diagnostic log, test flags and instrumentation.
// The shared code never includes the client's code; the client installs its own
// services here when it is loaded.  Without them blocks come from the C library and
// nothing is traced, logged or measured, and every test flag is off.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>

// The trace classes the shared code writes under.
enum : int {
  SHTRACE_COMPRESS_DETAIL = 0,
  SHTRACE_FP_DETAIL1 = 1,
  SHTRACE_FP_DETAIL2 = 2,
  SHTRACE_CLASSES = 3,  // the number of classes
};

// The test flags the shared code obeys.
enum : int {
  SHFLAG_EXPANSION_RETRY_LIMIT = 0,  // a number: codes out of sequence an expansion accepts
  SHFLAG_COUNT = 1,
};

// The instrumentation categories the shared code measures.
enum : int {
  SHINSTR_DEDUP_FINGERPRINT = 0,
  SHINSTR_API_DEDUP_FINGERPRINT = 1,
  SHINSTR_CATEGORIES = 2,
};

// alloc, allocZeroed and release are always given; any other member may be null.
struct shHostSvc {
  // A block of size bytes / of count * size zeroed bytes for the caller at file and
  // line; null on failure.  Blocks go back through release.
  void* (*alloc)(size_t size, const char* file, int line);
  void* (*allocZeroed)(size_t count, size_t size, const char* file, int line);
  void (*release)(void* block, const char* file, int line);
  // The byte that switches the class's trace lines on (nonzero); null: never traced.
  const std::atomic<unsigned char>* (*traceSwitch)(int cls);
  // One trace line; the caller tested the class.
  void (*trace)(const char* file, unsigned line, const char* format, va_list args);
  // One diagnostic-log line, also traced under cls.
  void (*log)(int cls, const char* file, unsigned line, const char* format, va_list args);
  // True when the flag is set; value receives its number (0 when none).
  bool (*testFlag)(int flag, int* value);
  // True while instrumentation measures; the calls open and close a category.
  bool (*instrOn)();
  void (*instrBegin)(int category);
  void (*instrEnd)(int category);
};

// Installs the services (null removes them) and returns the ones they replace; they
// must outlive their installation.  A block goes back to the services that gave it,
// so they change only while the shared code holds none of their blocks.
const shHostSvc* shHostInstall(const shHostSvc* host);

void* shMalloc(size_t size, const char* file, int line);
void* shCalloc(size_t count, size_t size, const char* file, int line);
void shFree(void* block, const char* file, int line);

// A trace line, written whatever the class (callers test shTracing first, as SHTRACE
// does); errno is kept.
void shTraceLine(const char* file, unsigned line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// A diagnostic-log line under cls; errno is kept.
void shLog(int cls, const char* file, unsigned line, const char* format, ...) __attribute__((format(printf, 4, 5)));
// True when the flag is set; value (when given) receives its number.
bool shTestFlag(int flag, int* value);
bool shInstrOn();
void shInstrBegin(int category);
void shInstrEnd(int category);

namespace shhost_detail {
extern std::atomic<const std::atomic<unsigned char>*> switches[SHTRACE_CLASSES];
}

// True when trace lines of the class are written; one byte test.
inline bool shTracing(int cls) {
  if (cls < 0 || cls >= SHTRACE_CLASSES) return false;
  const std::atomic<unsigned char>* on = shhost_detail::switches[cls].load(std::memory_order_acquire);
  return on != nullptr && on->load(std::memory_order_relaxed) != 0;
}

// A trace line under cls; while the class is off nothing is formatted or evaluated.
#define SHTRACE(cls, file, line, ...)                                                  \
  do {                                                                                 \
    if (__builtin_expect(shTracing(cls), 0)) shTraceLine((file), (line), __VA_ARGS__); \
  } while (0)
