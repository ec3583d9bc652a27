// The ground floor's diagnostics sink: one pointer, set by the trace facility.
#include "common/ut/base/lowdiag.h"

#include <cerrno>
#include <cstdio>

namespace {

// Passes trace and log lines from low-level code to whichever sink is installed, and drops them
// when there is none. The variadic functions pack their arguments for emit or emitMsg, which load
// the pointer once and use that sink for the whole call. The acquire loads pair with the exchange
// in lowDiagInstall, so a sink's fields must be filled in before it is installed.
std::atomic<const lowDiagSink*> gSink{nullptr};

void emit(int cls, bool log, const char* file, unsigned line, const char* format, va_list ap) {
  const lowDiagSink* s = gSink.load(std::memory_order_acquire);
  // Log lines skip the class test; only trace lines depend on it.
  if (s == nullptr || (!log && !lowTracing(cls))) return;
  // Formatting and the sink may change errno, which the calling code may still need to examine.
  const int saved = errno;
  // Longer text is cut to 1023 characters plus the terminator.
  char text[1024];
  vsnprintf(text, sizeof text, format, ap);
  s->write(cls, log, file, line, text);
  errno = saved;
}

void emitMsg(int cls, bool log, const char* file, unsigned line, unsigned msg, va_list ap) {
  const lowDiagSink* s = gSink.load(std::memory_order_acquire);
  if (s == nullptr || s->message == nullptr) return;
  const int saved = errno;
  s->message(cls, log, file, line, msg, ap);
  errno = saved;
}

}  // namespace

namespace lowdiag_detail {

std::atomic<const std::atomic<unsigned char>*> switches[LOWDIAG_CLASSES];

// Reached for a class outside 0 to 5 or one without a switch byte. isTracing is called without a
// null test, so a sink must supply it.
bool tracingFallback(int cls) {
  const lowDiagSink* s = gSink.load(std::memory_order_acquire);
  return s != nullptr && s->isTracing(cls);
}

}  // namespace lowdiag_detail

const lowDiagSink* lowDiagInstall(const lowDiagSink* sink) {
  const lowDiagSink* old = gSink.exchange(sink, std::memory_order_acq_rel);
  for (int cls = 0; cls < LOWDIAG_CLASSES; ++cls) {
    const std::atomic<unsigned char>* on = sink != nullptr && sink->switchOf != nullptr ? sink->switchOf(cls) : nullptr;
    // Storing null sends lowTracing to the fallback, which answers false once the sink is removed.
    lowdiag_detail::switches[cls].store(on, std::memory_order_release);
  }
  return old;
}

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

void lowTraceMsg(const char* file, unsigned line, unsigned msg, ...) {
  va_list ap;
  va_start(ap, msg);
  emitMsg(LOWDIAG_GENERAL, false, file, line, msg, ap);
  va_end(ap);
}

void lowLogMsg(int cls, const char* file, unsigned line, unsigned msg, ...) {
  va_list ap;
  va_start(ap, msg);
  emitMsg(cls, true, file, line, msg, ap);
  va_end(ap);
}
