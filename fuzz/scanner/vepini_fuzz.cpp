// The installation's vep.ini over any bytes, read for the install location.  The first
// byte chooses whether the caller names a folder.  Properties: a found location ends in
// "/bin" and holds no doubled slash; the caller's folder always wins; only a listed name
// is registered.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/base/VepIni.h"
#include "scanner/frontends/api/VepLocation.h"
#include "scanner/frontends/api/VepLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string r = zorfuzz::TempDir("vepini");
    mkdir((r + "/etc").c_str(), 0700);
    mkdir((r + "/etc/vep").c_str(), 0700);
    vepIniSetRoot(r.c_str());
    return r;
  }();
  if (size == 0) return 0;
  const bool given = data[0] & 1;
  if (!zorfuzz::WriteFile(root + "/etc/vep/vep.ini", data + 1, size - 1)) return 0;
  VEPlog log(1);
  VEPlocation where(&log, "tester", given ? L"/srv//scan/bin" : nullptr);
  const std::wstring location = where.getLocation();
  if (given && location != L"/srv/scan/bin") __builtin_trap();
  if (!given && !location.empty()) {
    if (location.size() < 4 || location.compare(location.size() - 4, 4, L"/bin") != 0) __builtin_trap();
    if (location.find(L"//") != std::wstring::npos) __builtin_trap();
  }
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (where.isRegistered() && (text.find("VEP_Exploiters =") == std::string::npos ||
                               text.find("tester") == std::string::npos))
    __builtin_trap();
  return 0;
}
