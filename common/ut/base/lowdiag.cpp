// The ground floor's diagnostics sink: one pointer, set by the trace facility.
#include "common/ut/base/lowdiag.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<const lowDiagSink*> gSink{nullptr};

void emit(int cls, bool log, const char* file, unsigned line, const char* format, va_list ap) {
  const lowDiagSink* s = gSink.load(std::memory_order_acquire);
  if (s == nullptr || (!log && !s->isTracing(cls))) return;
  const int saved = errno;
  char text[1024];
  vsnprintf(text, sizeof text, format, ap);
  s->write(cls, log, file, line, text);
  errno = saved;
}

}  // namespace

const lowDiagSink* lowDiagInstall(const lowDiagSink* sink) { return gSink.exchange(sink, std::memory_order_acq_rel); }

void lowTrace(int cls, const char* file, unsigned line, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  emit(cls, false, file, line, format, ap);
  va_end(ap);
}

void lowLog(int cls, const char* file, unsigned line, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  emit(cls, true, file, line, format, ap);
  va_end(ap);
}
