// Feeds arbitrary patterns and names to the wildcard matcher.  Input: the
// pattern, a zero byte, the name.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ut/wild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t plen = nul ? static_cast<size_t>(nul - data) : size;
  // Both texts hold exactly their bytes, without a terminator.
  std::vector<char> pattern(data, data + plen);
  std::vector<char> name(nul ? data + plen + 1 : data + size, data + size);
  const char* p = pattern.empty() ? "" : pattern.data();
  const char* n = name.empty() ? "" : name.data();
  Match(n, name.size(), p, pattern.size(), '*', '?', false);
  Match(n, name.size(), p, pattern.size(), '*', '?', true);
  return 0;
}
