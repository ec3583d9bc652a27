// Feeds arbitrary include-exclude patterns and names to the pattern compiler, the
// matcher, the prefix matcher and the display.  Input: a mode byte (standard, DFS or
// NAS, and the capacity), the pattern, a zero byte, the name.  A pattern that
// compiles must display and must match within the name's length times its size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/opt/ie/matchx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static const unsigned char modes[] = {MX_MODE_STANDARD, MX_MODE_DFS, MX_MODE_NAS};
  const unsigned char mode = modes[data[0] % 3];
  const int capacity = (data[0] & 0x80) ? 64 + (data[0] & 0x3F) * 16 : MX_PATTERN_CAPACITY;
  ++data;
  --size;
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
  std::string pattern(reinterpret_cast<const char*>(data), nul ? static_cast<size_t>(nul - data) : size);
  std::string name = nul ? std::string(reinterpret_cast<const char*>(nul + 1), size - pattern.size() - 1) : "";
  name = name.c_str();  // the matcher takes terminated names

  std::vector<int32_t> words(static_cast<size_t>(capacity) / 4 + 8, 0x5a5a5a5a);
  specialchars set{};
  mxSetSpecialChars(mode == MX_MODE_NAS ? MX_SET_NAS : MX_SET_STANDARD, &set);
  int used = 0;
  int rc = mxCompile(reinterpret_cast<const unsigned char*>(pattern.c_str()), words.data(), capacity, &used, set, mode);
  // Nothing beyond the capacity is ever written.
  for (size_t i = static_cast<size_t>(capacity + 3) / 4; i < words.size(); ++i)
    if (words[i] != 0x5a5a5a5a) abort();
  if (rc != 0) return 0;
  if (used > capacity || mxCompiledSize(words.data()) != used) abort();
  char shown[1280];
  mxDisplayPattern(words.data(), shown, sizeof shown);
  for (int cs = 0; cs <= 1; ++cs) {
    int m = mxMatch(words.data(), name.c_str(), set, cs);
    int p = partialMatch(words.data(), name.c_str(), set, cs);
    // A whole match is a match of its beginning too (when both fold the same way).
    if (m && !p && cs == 1) abort();
  }
  return 0;
}
