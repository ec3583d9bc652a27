// The directory plug-in's trace: entry and exit records of its operations under the
// directory component, and text records of a component and record type.
#pragma once

#include <string>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

constexpr unsigned kDirTrace = NTXTRACE_COMP_DIR;

#define DIR_TRACE(source, name) NTXTraceSentry dirTrace_(source, __LINE__, kDirTrace, name)

// One record when the trace is on for the component and the record type.
void dirTraceText(unsigned component, unsigned type, const char* source, int line, const std::string& text);
// A message record (type 1) of the directory component.
inline void dirTraceMessage(const char* source, int line, const std::string& text) {
  dirTraceText(kDirTrace, NTXTRACE_TYPE_MESSAGE, source, line, text);
}
