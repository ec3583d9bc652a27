// Feeds arbitrary system options files to the agent's reader of zor.sys (the file that
// names the password folder and the users the set-uid agent serves).  The first input
// byte chooses the server name the stanzas are matched against; the rest is the file.
//
// Properties: the password folder ends with '/' and fits its field; a file of comments and
// blank lines only gives the defaults.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "trusted-agent/tca.h"

namespace {

// Every line blank or a comment ('*' or '#' after blanks).
bool onlyComments(const uint8_t* p, size_t n) {
  bool start = true, comment = false;
  for (size_t i = 0; i < n; i++) {
    const char c = static_cast<char>(p[i]);
    if (c == '\n') {
      start = true;
      comment = false;
      continue;
    }
    if (comment) continue;
    if (start && (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f')) continue;
    if (start && (c == '*' || c == '#')) {
      comment = true;
      start = false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const char* const kServers[] = {"SRV1", "srv2", ""};
  const char* server = kServers[data[0] % 3];
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
  if (f == nullptr) return 0;
  tcaSysOptions out;
  memset(&out, 0x55, sizeof out);
  const bool ok = tcaParseSysOptions(f, server, &out);
  fclose(f);
  const size_t n = strnlen(out.passwordDir, sizeof out.passwordDir);
  if (n == sizeof out.passwordDir || n == 0 || out.passwordDir[n - 1] != '/') __builtin_trap();
  if (onlyComments(data + 1, size - 1) && (!ok || strcmp(out.passwordDir, "/etc/vorn/") != 0 || !out.userAllowed))
    __builtin_trap();
  return 0;
}
