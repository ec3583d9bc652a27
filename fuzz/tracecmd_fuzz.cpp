// Feeds arbitrary command verbs to the trace listener's command handling, the path a
// verb takes after sign-on.  No trace object exists, so no trace file is opened.
#include <cstdint>
#include <string>

#include "common/ut/trlisten.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > TL_RECV_BUF) return 0;
  int resp = -1;
  std::string msg;
  trListenHandleCommand(data, size, &resp, &msg);
  if (msg.size() >= TL_MSG_MAX) __builtin_trap();
  return 0;
}
