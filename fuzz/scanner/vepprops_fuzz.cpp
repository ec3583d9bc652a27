// The properties files of an installation over any bytes, loaded and then changed by one
// key update per rule.  The input is three parts split at zero bytes: the value given to
// every update, Vep.properties and VepTrace.properties (a third part missing leaves no
// trace properties).  Properties: the load and every update answer one of the
// configuration's codes; a value an update accepted is the one the key answers.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/frontends/config/VepCfg.h"

namespace {

const wchar_t* const kKeys[] = {L"trace_file",        L"trace_level",        L"trace_comp",
                                L"trace_file_num",    L"trace_file_size",    L"fscanner.provider",
                                L"hwscanner.timeout", L"hwscanner.config_file", L"common_trace_path",
                                L"config_dir",        L"swscanner.default_input_file", L"new.key"};

const std::set<int> kCodes = {VEPCFG_OK,          VEPCFG_NO_INSTANCE,   VEPCFG_NO_CONFIG_DIR, VEPCFG_KEY_NOT_FOUND,
                              VEPCFG_VALUE_REFUSED, VEPCFG_KEY_FIXED,   VEPCFG_OPEN_FAILED,   VEPCFG_RENAME_FAILED,
                              20,                 VEPCFG_BAD_PROPERTIES, VEPCFG_BAD_TRACE_PROPERTIES,
                              VEPCFG_ACCESS_DENIED, VEPCFG_NOT_ADMINISTRATOR, VEPCFG_NO_DIRECTORY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = zorfuzz::Split(data, size, '\0', 3);
  if (parts.size() < 2) return 0;
  const std::string& root = zorfuzz::TempDir("vepprops");
  zorfuzz::EmptyDir(root);
  for (const char* sub : {"/bin", "/config", "/install"}) mkdir((root + sub).c_str(), 0755);
  zorfuzz::WriteFile(root + "/bin/hwsurvey", "", 0);
  zorfuzz::WriteFile(root + "/config/Vep.properties", parts[1].data(), parts[1].size());
  if (parts.size() > 2) zorfuzz::WriteFile(root + "/config/VepTrace.properties", parts[2].data(), parts[2].size());
  unsetenv("VEP_LOCALDIR");
  VepCfg::cleanup();
  VepCfg::initialize((root + "/bin/hwsurvey").c_str());
  int error = VepCfg::getError();
  if (error != 0 && kCodes.count(error) == 0) __builtin_trap();
  String given(parts[0].c_str());
  for (const wchar_t* key : kKeys) {
    String value(given);
    int r = VepCfg::setKey(String(key), value);
    if (kCodes.count(r) == 0) __builtin_trap();
    if (r == VEPCFG_OK && VepCfg::getKey(String(key)).compareTo(value, 0) != 0) __builtin_trap();
  }
  VepCfg::cleanup();
  return 0;
}
