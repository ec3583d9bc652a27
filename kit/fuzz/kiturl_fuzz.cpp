// The URL parser: the input is the URL text (cut at a zero byte).  Host and path are
// pieces of the text, the path its end, and the protocol one of the six kinds.
#include <cstdint>
#include <string>

#include "kit/core/runtime/ntxurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string kept(text.c_str());
  NTXURL u;
  u.setURL(text.c_str());
  const std::string host(u.host.c_str(), u.host.length()), path(u.path.c_str(), u.path.length());
  if (u.protocol < NTXURL::HTTP || u.protocol > NTXURL::NONE) __builtin_trap();
  if (!host.empty() && kept.find(host) == std::string::npos) __builtin_trap();
  if (!path.empty() && (path.size() > kept.size() || kept.compare(kept.size() - path.size(), path.size(), path) != 0))
    __builtin_trap();
  if (kept.empty() != (u.getURL() == nullptr)) __builtin_trap();
  return 0;
}
