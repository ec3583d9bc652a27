// Diagnostic output shared by the allocator and the pools (private to common/mem).
#pragma once

#include "common/ut/base/lowdiag.h"

// Formats the text and writes it to the diagnostic log under class MEMORY, naming
// the caller's file and line; the observer of zormem.h sees the same text.
void memDiag(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Tells the observer of zormem.h that catalogue message msg was written.
void memNotifyMsg(unsigned msg);

// Catalogue message to the diagnostic log under class MEMORY.
template <typename... A>
void memLogMsg(const char* file, int line, unsigned msg, A... args) {
  lowLogMsg(LOWDIAG_MEMORY, file, static_cast<unsigned>(line), msg, args...);
  memNotifyMsg(msg);
}

// Catalogue message as a trace line; callers test the class first.
template <typename... A>
void memTraceMsg(const char* file, int line, unsigned msg, A... args) {
  lowTraceMsg(file, static_cast<unsigned>(line), msg, args...);
  memNotifyMsg(msg);
}
