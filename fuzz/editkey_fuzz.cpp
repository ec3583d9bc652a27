// Feeds arbitrary key bytes to the line editor's decoder over every terminal table: the
// first byte picks the table, the rest is decoded key by key.
#include <cstdint>

#include "common/opt/cledit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static const char* const kTerms[] = {"xterm", "oxuterm", "dtterm", "iris-ansi", "ansi-term", "vt100", "link220", "linux"};
  const termDesc* t = edChooseTable(kTerms[data[0] % 8], data[0] & 0x80 ? "1" : nullptr, nullptr);
  for (size_t at = 1; at < size;) {
    unsigned used = 0;
    int ctl = 0;
    bool inc = false;
    unsigned len = static_cast<unsigned>(size - at < 10 ? size - at : 10);
    edDecodeKey(t, data + at, len, &used, &ctl, (data[0] & 0x40) ? &inc : nullptr);
    if (used == 0 || used > len) __builtin_trap();
    at += used;
  }
  return 0;
}
