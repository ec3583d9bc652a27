// Feeds arbitrary date texts, as the mail-server plug-in's database records carry them,
// to the agent's date reader.
//
// Properties: the date is all zero or a real calendar date with a time of day.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/ut/date.h"
#include "diagent/agent/dihandlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const nfDate d = vrnDateOfText(text.c_str());
  const nfDate zero{};
  if (std::memcmp(&d, &zero, sizeof d) == 0) return 0;
  const unsigned year = d.year[0] << 8 | d.year[1];
  if (year > 9999 || d.mon < 1 || d.mon > 12 || d.day < 1 || d.day > 31 || d.hour > 23 || d.min > 59 || d.sec > 59)
    __builtin_trap();
  return 0;
}
