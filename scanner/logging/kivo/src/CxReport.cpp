/*
 * Sends platform errors to one process-wide sink, and also joins strings and writes an indented
 * trace to standard error. An error code becomes system text, then UTF-8, then goes to the sink
 * currently set. The trace calls share one indentation counter, so enter and leave calls must pair
 * up.
 */
#include "scanner/logging/kivo/src/CxReport.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "scanner/logging/kivo/src/pur/pur.h"
#include "scanner/logging/kivo/src/util/Tos.h"

void CxDefaultPlatformErrSink(int32_t level, int32_t message, const char* text) {
  fprintf(stderr, "platform error (message %d, level %d): %s\n", (int)message, (int)level, text);
}

void CxNoPlatformErrSink(int32_t, int32_t, const char*) {}

namespace {

// Holds a callable function at all times: the setter swaps null for the empty sink, so the report
// calls it unchecked.
std::atomic<CxPlatformErrSink> sink{CxNoPlatformErrSink};
int indentation = 0;  // of the tracing aid; unprotected (a debugging aid)

void Trace(const char* word, const char* format, va_list ap) {
  for (int i = 0; i < indentation; ++i) fputc(' ', stderr);
  fputs(word, stderr);
  vfprintf(stderr, format, ap);
  fflush(stderr);
}

}  // namespace

void CxSetPlatformErrSink(CxPlatformErrSink s) { sink.store(s ? s : CxNoPlatformErrSink); }

void CCgReportPlatformErr(char kind, int32_t code) {
  if (kind != 'p') return;
  char text[256];
  // This form of strerror_r may leave the array unused, so only the returned pointer counts.
  const char* message = strerror_r(code, text, sizeof text);
  char utf8[512];
  pur_to_utf8(nullptr, message, -1, utf8, sizeof utf8);
  sink.load()(5000, 0, utf8);
}

char* CCgStrACat(int32_t count, const char* const* strings, const char* separator) {
  size_t total = 1, sepLen = separator ? strlen(separator) : 0;
  int32_t parts = 0;
  for (int32_t i = 0; strings && i < count; ++i)
    if (strings[i]) {
      // A separator counts from the second non-null string on: "a", null, "bc" with ", " need 1 +
      // 1 + 2 + 2 = 6 bytes.
      total += strlen(strings[i]) + (parts++ ? sepLen : 0);
    }
  char* out = static_cast<char*>(TosMemoryMalloc(total));
  if (!out) return nullptr;
  out[0] = 0;
  parts = 0;
  for (int32_t i = 0; strings && i < count; ++i) {
    if (!strings[i]) continue;
    if (parts++ && separator) strcat(out, separator);
    strcat(out, strings[i]);
  }
  return out;
}

void cxIntlTraceEnter(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Trace("ENTER ", format, ap);
  va_end(ap);
  indentation += 3;
}

void cxIntlTraceLeave(const char* format, ...) {
  // Lowered before printing, so the line aligns with its ENTER.
  indentation -= 3;
  va_list ap;
  va_start(ap, format);
  Trace("LEAVE ", format, ap);
  va_end(ap);
}

void cxIntlTracePoint(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Trace("... ", format, ap);
  va_end(ap);
}
