// The agent's own command-line arguments after the fixed ones (argument 6 on), as
// clBetweenFiles reads them into the option store: the input split at zero bytes into
// at most 16 arguments.  The answer is 0, -1 or 400 (the option store refused a value);
// after a full pass no password value is left in the argument list.  An empty argument 6
// means "no options": nothing is read then, and the list stays as it came.
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/nls/nlcat.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/sch/clbetween.h"
#include "common/ut/base/rc.h"
#include "fuzz/fuzz_util.h"

namespace {

// "-PAS" to "-PASSWORD" (any case) with a value.
bool passwordWithValue(const std::string& a) {
  const size_t eq = a.find('=');
  if (eq == std::string::npos || eq + 1 >= a.size() || eq < 4 || eq > 9 || a[0] != '-') return false;
  return strncasecmp(a.c_str() + 1, "PASSWORD", eq - 1) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  if (!nls) return 0;
  std::vector<std::string> args = {"zoragent", "5", "0", "-optfile=none", "", ""};
  for (std::string& a : zorfuzz::Split(data, size, '\0', 16)) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Optmgr_t* mgr = new_OptionMgrObject(ctDIWebClien, nullptr, nullptr);
  if (!mgr) return 0;
  const int rc = clBetweenFiles(static_cast<int>(args.size()), argv.data());
  if (rc != 0 && rc != -1 && rc != RC_NO_MAPPING) __builtin_trap();  // the store refused a value
  if (rc == 0 && args.size() > 6 && !args[6].empty()) {
    for (size_t i = 6; i < args.size(); ++i) {
      if (!passwordWithValue(args[i])) continue;
      const char* value = strchr(argv[i], '=');
      if (value && value[1] != '\0') __builtin_trap();  // the password is still there
    }
  }
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(mgr);
  return 0;
}
