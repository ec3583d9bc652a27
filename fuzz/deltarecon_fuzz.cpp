// Rebuilds files from an arbitrary base and delta: a delta is outside input, and every
// damage must give the rebuild's codes without reading past base or delta.  The first
// input byte sizes the base (4 bytes per unit, up to 1 KiB), the rest is the delta.  A
// rebuild that succeeds must leave an output of exactly the size it reports.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/dc/dcobject.h"
#include "common/unx/psdelta.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static const std::string dir = [] {
    psSetDeltaPlatform(1);
    return zorfuzz::TempDir("deltarecon");
  }();
  const std::string base = dir + "/base", delta = dir + "/delta", out = dir + "/out";
  const size_t baseLen = std::min<size_t>(static_cast<size_t>(data[0]) * 4, size - 1);
  if (!zorfuzz::WriteFile(base, data + 1, baseLen) ||
      !zorfuzz::WriteFile(delta, data + 1 + baseLen, size - 1 - baseLen))
    return 0;
  unlink(out.c_str());
  uint64_t outLen = 0;
  if (dcReconstruct(base.c_str(), delta.c_str(), out.c_str(), &outLen) == 0) {
    struct stat st;
    if (stat(out.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != outLen) __builtin_trap();
  }
  return 0;
}
