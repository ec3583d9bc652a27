// The filer's configuration line and its image-stream reader fed arbitrary bytes: the
// first byte chooses which.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "peers/server/svfiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    sv::FilerFs f;
    std::string err;
    sv::ParseFilerLine(std::string(reinterpret_cast<const char*>(data + 1), size - 1), &f, &err);
    return 0;
  }
  std::vector<sv::FilerEntry> entries;
  if (sv::FilerReadImage(data + 1, size - 1, &entries) == 0) {
    for (const sv::FilerEntry& e : entries)
      if (e.dataOff + e.size > size - 1) __builtin_trap();
    sv::FilerToc(entries);
  }
  return 0;
}
