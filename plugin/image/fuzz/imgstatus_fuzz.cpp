// The ZOR_IMAGE_STATUS value, fed arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/image/common/imgsend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input need not end in a NUL; the copy gives the parser the terminated text that c_str()
  // guarantees.
  std::string value(reinterpret_cast<const char*>(data), size);
  int32_t m[4];
  imgParseProgMatrix(value.c_str(), m);
  for (int32_t v : m)
    if (v != 0 && v != 1) __builtin_trap();
  return 0;
}
