// Reporting platform errors, joining strings and the library's own tracing aid.
#pragma once

#include <stdint.h>

// Where CCgReportPlatformErr sends its message: (level, message number, UTF-8 text).  The
// logging toolkit installs its own when it opens; until then, as after it closed, there is
// no logger and nothing is written.  Null restores that default.
typedef void (*CxPlatformErrSink)(int32_t level, int32_t message, const char* utf8Text);
void CxSetPlatformErrSink(CxPlatformErrSink sink);
// The default: nothing.
void CxNoPlatformErrSink(int32_t level, int32_t message, const char* utf8Text);
// One line on standard error.
void CxDefaultPlatformErrSink(int32_t level, int32_t message, const char* utf8Text);

// For kind 'p': the system's text for code, in UTF-8, as message 0 at level 5000.
void CCgReportPlatformErr(char kind, int32_t code);
// The non-null strings among the first count, joined by separator; "" for none; null
// when memory runs out.
char* CCgStrACat(int32_t count, const char* const* strings, const char* separator);

void cxIntlTraceEnter(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cxIntlTraceLeave(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cxIntlTracePoint(const char* format, ...) __attribute__((format(printf, 1, 2)));
