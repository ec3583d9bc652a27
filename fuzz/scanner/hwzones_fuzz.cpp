// Output of the zone commands over any bytes: zonename, zoneadm and poolbind are
// stand-in scripts that print the input, read by the set-up (with zones made supported),
// the zone listing, every field of a zone's record and the pool name.  The first byte
// chooses the field asked for (0 to 4).  Properties: names and fields stay within their
// buffers (99 and 511 characters), a listing's count matches its entries.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "scanner/base/Process.h"
#include "scanner/hardware/Zones.h"

namespace {

const std::string& Commands() {
  static std::string dir = [] {
    std::string d = zorfuzz::TempDir("hwzones");
    for (const char* name : {"zonename", "zoneadm", "poolbind"}) {
      std::string script = "#!/bin/sh\nexec /bin/cat " + d + "/out\n";
      std::string path = d + "/" + name;
      zorfuzz::WriteFile(path, script.data(), script.size());
      chmod(path.c_str(), 0700);
    }
    setenv("PATH", d.c_str(), 1);
    slm_zones_setLibraryForTests("libc.so.6");
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string dir = Commands();
  if (!zorfuzz::WriteFile(dir + "/out", data + 1, size - 1)) return 0;
  slm_zones_resetForTests();
  slm_zones_init();
  char name[200];
  memset(name, 'x', sizeof name);
  slm_zones_getzonename(name, sizeof name);
  if (strlen(name) > 99) __builtin_trap();
  std::vector<std::string> zones;
  unsigned count = 0;
  if (slm_zones_list(zones, &count, 0) == 0 && (count != zones.size() || count == 0)) __builtin_trap();
  for (const std::string& z : zones)
    if (z.size() > 99) __builtin_trap();
  char zone[] = "global";
  char field[512];
  if (slm_zones_getattr(zone, data[0] % 5, field, sizeof field, 0) == 0 && strlen(field) > 511) __builtin_trap();
  char pool[100];
  if (slm_zones_getpoolid(pool, sizeof pool) == 0 && strlen(pool) > 99) __builtin_trap();
  return 0;
}
