// Feeds arbitrary text to the option string of session start: the tokenizer, the
// library's own options and the store's validation.  The answer is 0 or one of the
// option codes, and the tokenizer never writes past its output nor reads past the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/common/apioptions.h"
#include "api/zorapirc.h"
#include "common/opt/opterr.h"
#include "common/opt/optstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, strnlen(text.c_str(), text.size()));

  // Tokens one after another: each within its output, the cursor only moving forward.
  {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    char* cursor = copy.data();
    std::vector<char> out(copy.size() + 1);
    while (*cursor) {
      char* before = cursor;
      const int rc = GetFullToken(&cursor, out.data(), out.size());
      if (rc != 0 && rc != ZOR_RC_UNMATCHED_QUOTE) abort();
      if (strlen(out.data()) >= out.size()) abort();
      if (cursor < before || cursor > copy.data() + copy.size() - 1) abort();
      if (rc != 0 || cursor == before) break;
    }
  }

  clientOptions store(ctCLAPI);
  optError* err = new_optError();
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  apiStringOptions extra{};
  ParseOptString(&store, copy.data(), err, &extra);
  delete_optError(err);
  if (strnlen(extra.fromNode, sizeof extra.fromNode) >= sizeof extra.fromNode) abort();
  if (store.tcpPort < 0 || store.tcpPort > 32767) abort();
  return 0;
}
