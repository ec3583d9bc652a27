/*
 * Formats the private directory's path in one pass, hashing the source name and reading the clock
 * at the call.
 */
#include "common/ba/status/rcsubfile.h"
#include "common/ut/base/rc.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

int rcBuildDcSubPath(char* out, const char* source, const char* suffix) {
  if (out == nullptr) return RC_NO_MEMORY;
  const char* name = source != nullptr && source[0] != '\0' ? source : "SUBFILE";
  uint32_t hash = 1;
  // Each character multiplies the hash as a signed value: "AB" gives 65 * 66 = 4290, printed as
  // 000010c2.
  for (const char* c = name; *c; ++c)
    hash = (hash * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)))) % 93512249u;
  std::sprintf(out, "%c%s%c%8.8x%8.8x%s", '/', "~kvttemp", '/', hash, static_cast<unsigned>(std::time(nullptr)),
               suffix ? suffix : "");
  return 0;
}
