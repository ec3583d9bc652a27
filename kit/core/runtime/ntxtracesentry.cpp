// NTXTraceSentry.
#include "kit/core/runtime/ntxtracesentry.h"

#include <cstring>

#include "kit/core/runtime/ntxtrace.h"

// Brackets a scope with entry and exit records in the default trace: the constructor keeps the
// function name only when its entry record was written, and the destructor, finding a name, tests
// the exit filter anew before writing.
NTXTraceSentry::NTXTraceSentry(const char* file, unsigned long line, const unsigned& component_,
                               const char* function_)
    : component(component_), function(nullptr) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && function_ && t->isTracing(component_, NTXTRACE_TYPE_ENTRY) &&
      t->write(component_, file, line, NTXTRACE_TYPE_ENTRY, function_, std::strlen(function_)))
    function = function_;
}

NTXTraceSentry::~NTXTraceSentry() {
  if (!function) return;
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(component, NTXTRACE_TYPE_EXIT))
    t->write(component, nullptr, 0, NTXTRACE_TYPE_EXIT, function, std::strlen(function));
}
