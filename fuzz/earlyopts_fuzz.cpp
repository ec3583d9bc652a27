// Feeds arbitrary command lines to the early pass over the options of the start-up:
// "-KEYWORD=value" arguments, their length limit, the keyword lookup and the option
// store's check of each value.  The first byte chooses whether an unknown option stops
// the pass; the rest is split at zero bytes into at most 32 arguments.  A refusal must
// leave its message in the start-up record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optearly.h"
#include "common/opt/optstore.h"
#include "common/opt/optmgr.h"
#include "common/ut/start/startup.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  if (!nls) return 0;
  std::vector<std::string> args = zorfuzz::Split(data + 1, size - 1, '\0', 32);
  args.insert(args.begin(), "zorc");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Optmgr_t* mgr = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  if (!mgr) return 0;
  dsInitInfo info{};
  info.clientType = ctCLBackup;
  info.argc = static_cast<int32_t>(args.size());
  info.argv = argv.data();
  int rc = ProcEarlyOpts(&info, rawList, data[0] & 1);
  if (rc != 0 && info.rc == 0) __builtin_trap();  // a refusal is recorded
  if (std::memchr(info.message, '\0', sizeof info.message) == nullptr) __builtin_trap();

  for (rawPrescan* r = rawList; r->optId != OPT_LAST_ID; ++r) {
    if (*r->global) zorFree(*r->global, __FILE__, __LINE__);
    *r->global = nullptr;
  }
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(mgr);
  return 0;
}
