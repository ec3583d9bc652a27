// A message catalogue made of the input, opened and asked for every set and message number
// in a small range, in the default code set, UTF-8 and the built-in OS code set.  Every
// text handed out ends within readable memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/logging/kivo/src/pur/pur.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zorfuzz::TempDir("purcatalog") + "/m.cat";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  MCCatalogue* c = pur_catopen(path.c_str(), 0, "C");
  if (!c) return 0;
  size_t total = 0;
  for (int set = -1; set < 10; ++set)
    for (int msg = -1; msg < 14; ++msg) {
      total += strlen(pur_catgets(c, set, msg, "", nullptr));
      total += strlen(pur_catgets(c, set, msg, "", utf8_cs));
      total += strlen(pur_catgets(c, set, msg, "", os_cs));
    }
  if (total > 3 * 11 * 15 * size + 1) __builtin_trap();  // no text longer than the file
  pur_catclose_fully(c);
  return 0;
}
