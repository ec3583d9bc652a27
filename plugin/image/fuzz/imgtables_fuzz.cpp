// The mount and file-system table readers and the volume managers' lists, fed arbitrary
// lines.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/image/unx/psdevtab.h"
#include "plugin/image/unx/psvolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<psMountEntry> entries;
  psParseMountTable(text, size, &entries);
  for (const psMountEntry& e : entries) {
    psHasReadOnlyOption(e.opts);
    psFsTypeCode(e.type);
  }
  for (const std::string& s : psReadVxDiskList(text, size)) psDiskOfSlice(s);
  return 0;
}
