// Precondition checks of the string buffers.
#include "common/string/strAssert.h"

#include <cstdio>
#include <cstdlib>

void dstrAssertFail(const char* text, const char* source, int line, const char* function) {
  fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", source, line, function, text);
  fflush(stderr);
  abort();
}
