// The function trace and the text records of the key database file plug-in: every
// operation traces its entry and exit under the plug-in's component (8), named by the
// operation and by its source file without extension ("dbfile/src/filedbstorage").
#pragma once

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtracesentry.h"

constexpr unsigned kDBFileTrace = NTXTRACE_COMP_DB;

#define DBFILE_TRACE(source, name) NTXTraceSentry dbfileTrace_(source, __LINE__, kDBFileTrace, name)

// One text record of the component and record type when the trace is on for both.
void dbfileTraceText(unsigned component, unsigned type, const char* source, int line, const char* text);
// The exception as one exception record of the plug-in's component.
void dbfileTraceException(const NTXException& e);
