// Feeds arbitrary bytes as the hardware scanner's XML output to parseVEP.
#include <cstdint>
#include <cstdio>

#include "common/opt/vepscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  char v[6][31] = {};
  uint16_t n = 0;
  parseVEP(v[0], v[1], v[2], v[3], v[4], v[5], &n, f);
  fclose(f);
  return 0;
}
