// Feeds arbitrary bytes as the help file to the browser: the table of contents, the
// message section and one look-up chosen by the first byte; output goes to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/hlp/help.h"
#include "common/mem/zormem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool quiet = [] {
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) dup2(fd, 1);
    return true;
  }();
  (void)quiet;
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
  if (!f) return 0;
  helpObj h;
  h.file = f;
  h.pageLen = 20;
  static const char* const kRequests[][2] = {{"2.1", nullptr}, {"BACKUP", nullptr}, {"1234", nullptr},
                                             {"QJS1", nullptr}, {"B", "I"}};
  const auto& r = kRequests[data[0] % 5];
  std::string a0 = r[0], a1 = r[1] ? r[1] : "";
  h.args[0] = static_cast<char*>(zorMalloc(a0.size() + 1, __FILE__, __LINE__));
  snprintf(h.args[0], a0.size() + 1, "%s", a0.c_str());
  h.argCount = 1;
  if (r[1]) {
    h.args[1] = static_cast<char*>(zorMalloc(a1.size() + 1, __FILE__, __LINE__));
    snprintf(h.args[1], a1.size() + 1, "%s", a1.c_str());
    h.argCount = 2;
  }
  if (h.DoTableOfContents() == 0) {
    h.locateMessages();
    if (data[0] & 0x80) h.DoHelpForMessage();
    else h.DoHelpReference();
  }
  return 0;
}
