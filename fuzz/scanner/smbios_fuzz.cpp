// The SMBIOS reader over any bytes.  The first byte chooses the form:
//   bit 0 clear: byte 1 holds the version (3 bits major, 5 bits minor), byte 2 the
//         structure count, the rest is a structure table to walk;
//   bit 0 set: the next 24 (bit 1 set) or 31 bytes are the kernel's entry point and the
//         rest its table, read through the firmware-table view of physical memory
//         (entry-point checks, SMBIOS 2 and 3, the table copy, the walk and the totals).
// Properties: strings stay within 64 characters, sockets are counted consistently.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/hostroot/hostroot.h"
#include "scanner/probe/cpusurvey_smbios.h"

namespace {

void check(const SmbiosInfo& info) {
  for (const std::string* s : {&info.manufacturer, &info.productName, &info.version, &info.serialNumber, &info.family})
    if (s->size() > 64) __builtin_trap();
  int populated = 0, active = 0;
  for (const SmbiosInfo::Chip& c : info.chips) {
    if (c.name.size() > 64 || c.manufacturer.size() > 64 || c.socketType.size() > 64) __builtin_trap();
    if (c.status & 0x40) ++populated;
    if ((c.status & 0x47) == 0x41 || (c.status & 0x47) == 0x44) ++active;
  }
  if (info.numTotalPackages > populated || info.numActivePackages > active) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  if ((data[0] & 1) == 0) {
    // The table copy always ends in two zero bytes.
    std::vector<unsigned char> table(data + 3, data + size);
    table.push_back(0);
    table.push_back(0);
    SmbiosInfo info;
    info.smbiosMajor = data[1] >> 5;
    info.smbiosMinor = data[1] & 0x1f;
    unsigned count = data[2];
    parseSmbiosStructs(table.data(), count, static_cast<unsigned>(table.size() - 2), info);
    check(info);
    return 0;
  }
  if (size < 32) return 0;
  const std::string& root = zorfuzz::TempDir("smbios");
  std::string dir = root + "/sys/firmware/dmi/tables";
  static bool made = false;
  if (!made) {
    std::string p = root + "/sys";
    mkdir(p.c_str(), 0700);
    mkdir((p += "/firmware").c_str(), 0700);
    mkdir((p += "/dmi").c_str(), 0700);
    mkdir((p += "/tables").c_str(), 0700);
    made = true;
  }
  size_t entryLength = data[0] & 2 ? 0x18 : 0x1f;
  if (!zorfuzz::WriteFile(dir + "/smbios_entry_point", data + 1, entryLength) ||
      !zorfuzz::WriteFile(dir + "/DMI", data + 1 + entryLength, size - 1 - entryLength))
    return 0;
  hostroot::setRoot(root.c_str());
  SmbiosInfo info;
  getSmbiosInfo(info);
  hostroot::setRoot(nullptr);
  check(info);
  return 0;
}
