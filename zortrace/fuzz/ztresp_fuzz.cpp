// Feeds arbitrary answers of a client program to the trace utility's answer readers
// (enable, disable, query), each over the receive buffer the conversation reads a verb
// into: the input at its start, zeros after it.  Property: each reader ends with the
// answer's result byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ut/start/startup.h"
#include "zortrace/zortrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    dsCoreInit(nullptr, 1);
    return true;
  }();
  (void)ready;
  if (size > 200000) return 0;
  std::vector<unsigned char> buf(ZT_RECV_BUF, 0);
  std::memcpy(buf.data(), data, size);
  const int result = buf[14];
  if (ProcessEnableCmdResp(buf.data()) != result) __builtin_trap();
  if (ProcessDisableCmdResp(buf.data()) != result) __builtin_trap();
  if (ProcessQueryCmdResp(buf.data()) != result) __builtin_trap();
  return 0;
}
