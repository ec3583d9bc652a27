// Feeds arbitrary raw catalogue records to the API library's message call: the lookup
// (identifier, severity letter, response tag, pseudo-null bytes, the conversion to the
// local code set) and then the text with "*" for each insert that nlapimsg makes in the
// message scratch, in the caller's area of the API's size.  The input (up to its first
// zero byte) becomes the text of message 1234 in a one-message catalogue written in the
// C library's catalogue format; the message object opens it, reads the message, gives
// its API form and closes it again.  The API form stays inside the scratch and leaves
// the message object's other fields as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/nls/nlmsg.h"
#include "fuzz/catmsg_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zorfuzz::RunCatalogueMessage(data, size, "apimsg", [](nlsObject_t* nls) {
    const unsigned limit = nls->cacheLimit;
    const nl_catd cat = nls->curCat;
    static char out[NLS_SCRATCH_SIZE + 16];
    for (int english : {0, 1}) {
      std::memset(out, 0x7f, sizeof out);
      nlapimsg(zorfuzz::kCatMsgNum, out, english);
      if (std::strlen(out) >= NLS_SCRATCH_SIZE) __builtin_trap();
      if (nls->cacheLimit != limit || nls->curCat != cat) __builtin_trap();
    }
  });
}
