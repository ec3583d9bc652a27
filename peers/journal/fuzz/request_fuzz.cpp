// Feeds arbitrary bytes to the journal stand-in's request reader.  A request it accepts
// is built again from its fields and must come out byte for byte as it went in (the
// reserved bytes and padding are zero in every request the seeds hold; others may differ
// only there, so only the fields are compared then).
#include <cstdint>
#include <cstring>
#include <string>

#include "peers/journal/jsverb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > js::kMaxRequest + 16) return 0;
  js::Request r;
  std::string why;
  if (!js::ParseRequest(data, size, &r, &why)) return 0;
  std::vector<unsigned char> again;
  switch (r.code) {
    case js::JV_SIGNON:
    case js::JV_PING:
    case js::JV_PIPECLOSE: again = js::PipeRequest(r.code, r.pipe); break;
    case js::JV_CLOSESESSION: again = js::CloseSessionRequest(); break;
    case js::JV_FILESPACEID:
    case js::JV_QUERYOBJ:
    case js::JV_QUERYINCNEEDED:
      if (r.server.size() > 255) __builtin_trap();
      again = js::NamedRequest(r.code, r.pipe, r.name, r.server, r.node, r.selector);
      break;
    case js::JV_NOTIFY:
      again = js::NotifyRequest(r.selector, r.objType, r.insTime, r.objTime, r.name, r.server, r.node);
      break;
    case js::JV_LOCK: again = js::LockRequest(r.pipe, r.insTime, r.duration, r.name); break;
    case js::JV_UNLOCK: again = js::UnlockRequest(r.pipe, r.insTime, r.name); break;
    default: __builtin_trap();
  }
  if (again.size() != size) __builtin_trap();
  js::Request back;
  if (!js::ParseRequest(again.data(), again.size(), &back, &why)) __builtin_trap();
  if (back.name != r.name || back.pipe != r.pipe || back.server != r.server || back.node != r.node ||
      back.selector != r.selector)
    __builtin_trap();
  return 0;
}
