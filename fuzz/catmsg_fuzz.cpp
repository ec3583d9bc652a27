// Feeds arbitrary raw catalogue records to the message lookup: identifier, severity
// letter, response tag, pseudo-null bytes and the conversion to the local code set,
// before any template is formatted.  The input (up to its first zero byte) becomes the
// text of message 1234 in a one-message catalogue written in the C library's catalogue
// format; the message object opens it, reads the message and closes it again.
#include <cstddef>
#include <cstdint>

#include "fuzz/catmsg_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zorfuzz::RunCatalogueMessage(data, size, "catmsg", [](nlsObject_t*) {});
}
