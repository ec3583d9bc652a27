// Feeds a settings text of the inter-client test driver to its reader.  Both values
// must end inside their buffers and hold no line end.
#include <cstdint>
#include <cstring>

#include "common/com/ctl/ictest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char id[64], pw[65];
  memset(id, 'x', sizeof id);
  memset(pw, 'x', sizeof pw);
  int tooLong = 0;
  if (icParseTestSettings(reinterpret_cast<const char*>(data), size, id, sizeof id, pw, sizeof pw, &tooLong) == 0) {
    if (memchr(id, 0, sizeof id) == nullptr || memchr(pw, 0, sizeof pw) == nullptr) __builtin_trap();
    if (strchr(id, '\n') || strchr(pw, '\n') || id[0] == '\0' || pw[0] == '\0') __builtin_trap();
  }
  return 0;
}
