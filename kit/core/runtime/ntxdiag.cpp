// The ground floor's diagnostics sink.
#include "kit/core/runtime/ntxdiag.h"

#include <atomic>
#include <cstring>

#include "kit/core/runtime/ntxerrors.h"

namespace {
std::atomic<const NTXDiagSink*> s_sink{nullptr};
}

void ntxdiag_install(const NTXDiagSink* sink) { s_sink.store(sink, std::memory_order_release); }

bool ntxdiag_isTracing(unsigned component, unsigned type) {
  const NTXDiagSink* s = s_sink.load(std::memory_order_acquire);
  return s && s->isTracing(component, type);
}

bool ntxdiag_write(unsigned component, const char* file, unsigned long line, unsigned type,
                   const char* text, unsigned long length) {
  const NTXDiagSink* s = s_sink.load(std::memory_order_acquire);
  return s && s->write(component, file, line, type, text, length);
}

void ntxdiag_text(unsigned component, unsigned type, const char* file, unsigned long line, const char* text) {
  if (ntxdiag_isTracing(component, type)) ntxdiag_write(component, file, line, type, text, std::strlen(text));
}

void ntxdiag_message(unsigned component, const char* file, unsigned long line, const char* text) {
  ntxdiag_text(component, NTXTRACE_TYPE_MESSAGE, file, line, text);
}

NTXDiagSentry::NTXDiagSentry(const char* file, unsigned long line, unsigned component,
                             const char* function)
    : d_component(component), d_function(nullptr) {
  if (function && ntxdiag_isTracing(component, NTXTRACE_TYPE_ENTRY) &&
      ntxdiag_write(component, file, line, NTXTRACE_TYPE_ENTRY, function, std::strlen(function)))
    d_function = function;
}

NTXDiagSentry::~NTXDiagSentry() {
  if (d_function && ntxdiag_isTracing(d_component, NTXTRACE_TYPE_EXIT))
    ntxdiag_write(d_component, nullptr, 0, NTXTRACE_TYPE_EXIT, d_function, std::strlen(d_function));
}
