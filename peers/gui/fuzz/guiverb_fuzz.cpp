// gui-standin's reader of the agent's verbs over arbitrary bytes: the input is one
// received verb (the reader takes the code and length from its header).  A verb it
// reads gets a log line that names every field; nothing is read outside the bytes.
#include <cstdint>
#include <string>

#include "peers/gui/guicodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  const gui::Bytes v(data, data + size);
  gui::Values out;
  std::string why;
  if (gui::Read(v, &out, &why)) {
    const std::string line = gui::LogLine(v);
    if (line.empty()) __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();
  }
  return 0;
}
