// Feeds arbitrary command verbs to the trace listener's command handling, the path a
// verb takes after sign-on.  No trace object exists, so no trace file is opened.
// With ZOR_FUZZ_NLS_DIR naming a catalogue folder, the responses carry message texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/nls/nlcat.h"
#include "common/ut/start/trlisten.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > TL_RECV_BUF) return 0;
  static const bool nls = [] {
    const char* dir = std::getenv("ZOR_FUZZ_NLS_DIR");
    if (!dir || !*dir || !newNlsGlobalObject(nullptr, 1)) return false;
    return nlinit("en_US", 10, dir, ctCLBackup, 0, 0, 0, nullptr, nullptr) == 0;
  }();
  (void)nls;
  int resp = -1;
  std::string msg;
  trListenHandleCommand(data, size, &resp, &msg);
  if (msg.size() >= TL_MSG_MAX) __builtin_trap();
  return 0;
}
