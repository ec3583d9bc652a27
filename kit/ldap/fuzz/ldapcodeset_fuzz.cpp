// The library's copy of the code-set services reading a table file (big-endian numbers):
// the input is the table; a few texts are converted to UTF-8 and back through it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/logging/kivo/src/pur/pur.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 17) return 0;
  const std::string path = zorfuzz::TempDir("ldapcodeset") + "/table";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  uc_ch_t* h = pur_cs_new(path.c_str());
  if (!h) return 0;
  const char texts[][8] = {"abc", "\xe9\xff\x80\x00", "\x1b$B\x30"};
  for (const char* t : texts) {
    char out[64];
    long n = pur_to_utf8(h, t, 4, out, sizeof out);
    if (n < 0 || n > (long)sizeof out) __builtin_trap();
    char back[64];
    long m = pur_from_utf8(h, out, n, back, sizeof back);
    if (m < 0 || m > (long)sizeof back) __builtin_trap();
  }
  pur_cs_free(h);
  return 0;
}
