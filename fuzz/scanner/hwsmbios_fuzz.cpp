// SMBIOS images over any bytes.  The first byte chooses the form:
//   bit 0 clear: byte 1 is the structure count, the rest a structure table walked by
//         scan_SMBIOS with a callback reading every text number of each structure;
//   bit 0 set: the next 24 (bit 1 set) or 31 bytes are the kernel's entry point and the
//         rest its table, read through the firmware-table view of physical memory by
//         SMBIOS_GetSystemInfo.
// Properties: every text handed back lies inside the table; the machine type has at most
// four characters or is the version.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/hostroot/hostroot.h"
#include "scanner/hardware/Smbios.h"

namespace {

struct Span {
  const unsigned char* begin;
  const unsigned char* end;
};

int EveryText(const unsigned char* s, const unsigned char* strings, void* context) {
  const Span* t = static_cast<const Span*>(context);
  if (s < t->begin || strings > t->end) __builtin_trap();
  for (int n = 0; n < 8; ++n) {
    const char* text = getString_SMBIOS(strings, n);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (n > 0 && (p < strings || p + strlen(text) >= t->end)) __builtin_trap();
  }
  return 0;
}

const std::string& Root() {
  static std::string r = [] {
    std::string root = zorfuzz::TempDir("hwsmbios");
    for (const char* d : {"/sys", "/sys/firmware", "/sys/firmware/dmi", "/sys/firmware/dmi/tables"})
      mkdir((root + d).c_str(), 0755);
    return root;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if ((data[0] & 1) == 0) {
    std::vector<unsigned char> table(data + 2, data + size);
    SmbiosTableInfo info = {};
    info.table = table.empty() ? nullptr : static_cast<unsigned char*>(malloc(table.size()));
    if (info.table) memcpy(info.table, table.data(), table.size());
    info.tableLength = static_cast<int>(table.size());
    info.structureCount = data[1];
    Span span{info.table, info.table + table.size()};
    int r = scan_SMBIOS(&info, EveryText, &span);
    if (r != (info.table ? 0 : -1)) __builtin_trap();
    free(info.table);
    return 0;
  }
  size_t entry = (data[0] & 2) ? 24 : 31;
  if (size < 1 + entry) return 0;
  std::string tables = Root() + "/sys/firmware/dmi/tables/";
  zorfuzz::WriteFile(tables + "smbios_entry_point", data + 1, entry);
  zorfuzz::WriteFile(tables + "DMI", data + 1 + entry, size - 1 - entry);
  hostroot::setRoot(Root().c_str());
  char *m = nullptr, *p = nullptr, *t = nullptr, *v = nullptr, *s = nullptr;
  if (SMBIOS_GetSystemInfo(&m, &p, &t, &v, &s) == 0) {
    for (char* text : {m, p, v, s})
      if (!text || strlen(text) > size) __builtin_trap();
    if (!t || (strlen(t) > 4 && strcmp(t, v) != 0)) __builtin_trap();
    for (char* text : {m, p, t, v, s}) free(text);
  }
  hostroot::setRoot(nullptr);
  return 0;
}
