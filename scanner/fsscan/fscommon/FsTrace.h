// Trace lines of the file-system scanner go through the component's tracing object.
#pragma once

#include "scanner/logging/wrapper/CLogWrapper.h"

#define FS_TRACE_MIN(method, ...) TraceWrap::getKivoFs()->traceMIN(__LINE__, __FILE__, method, __VA_ARGS__)
#define FS_TRACE_MID(method, ...) TraceWrap::getKivoFs()->traceMID(__LINE__, __FILE__, method, __VA_ARGS__)
#define FS_TRACE_MAX(method, ...) TraceWrap::getKivoFs()->traceMAX(__LINE__, __FILE__, method, __VA_ARGS__)
