#include "scanner/frontends/api/VepLocation.h"

#include <string.h>

#include "scanner/base/VepIni.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepLog.h"

namespace {

const char kHome[] = "VEP_HomeDirectory =";
const char kExploiters[] = "VEP_Exploiters =";

// The value after the key and one optional space.
const char* ValueAfter(const char* line, const char* key) {
  const char* v = line + strlen(key);
  return *v == ' ' ? v + 1 : v;
}

}  // namespace

VEPlocation::VEPlocation(VEPlog* log, const char* exploiterName, const wchar_t* installDir)
    : log(log), registered(0) {
  std::wstring system = getSystemLocation(exploiterName);
  if (installDir) {
    std::wstring given = installDir;
    normalizeDir(given);
    if (system != given && log)
      log->traceMID("VEPLocation::VEPLocation()", "Default location [%S] is different that specified one [%S]",
                    system.c_str(), given.c_str());
    location = given;
  } else {
    location = system;
  }
  normalizeDir(location);
  if (log) log->traceMAX("VEPLocation::VEPLocation()", "VEP location [%S]", location.c_str());
}

std::wstring VEPlocation::getSystemLocation(const char* exploiterName) {
  if (log) log->traceMAX("VEPLocation::getSystemLocation()", "Checking VEP location..");
  std::wstring result;
  const std::string path = VepIniFile::path();
  VepIniFile ini;
  if (log) log->traceMAX("VEPLocation::getSystemLocation()", "Opening a file [%s]", path.c_str());
  if (!ini.isOpen()) {
    if (log) log->traceMIN("VEPLocation::getSystemLocation", "Can't open file [%s]", path.c_str());
    return result;
  }
  char line[1024];
  while (ini.next(line, sizeof line)) {
    if (strncmp(line, kHome, sizeof kHome - 1) == 0) {
      result = TemporaryDir::StringToWString(ValueAfter(line, kHome)) + L"/bin";
    } else if (strncmp(line, kExploiters, sizeof kExploiters - 1) == 0) {
      std::string list = ValueAfter(line, kExploiters);
      size_t start = 0;
      while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        if (!name.empty() && exploiterName && name == exploiterName) registered = 1;
        start = end + 1;
      }
    }
  }
  return result;
}

void VEPlocation::normalizeDir(std::wstring& path) { TemporaryDir::normalizeDir(path); }
