// Feeds arbitrary byte streams to the stand-in's verb reader: frames in both header
// forms, CRC verbs, layouts and variable fields.  The first byte chooses the size limit,
// as the sign-on would; the rest is the stream.  The reader's buffer is sized to the
// input, so a read past the bytes received lands outside it.
#include <cstdint>
#include <cstring>
#include <string>

#include "peers/server/svsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (2u << 20)) return 0;
  size_t pos = 1;
  sv::VerbReader r(
      [&](unsigned char* p, size_t n) {
        if (size - pos < n) return false;
        std::memcpy(p, data + pos, n);
        pos += n;
        return true;
      },
      size);
  r.largeBuffers = (data[0] & 1) != 0;
  for (int i = 0; i < 64; i++) {
    sv::Verb v;
    std::string why;
    if (r.Next(&v, &why) != 0) break;
    if (v.len < 4 || v.dataStart > v.len) __builtin_trap();
    const sv::Layout* l = v.layout;
    if (!l) continue;
    // Every field of the layout the reader checked lies inside the verb's data area and
    // keeps to its own maximum.
    if (v.len < l->fixedLen || v.dataStart == 0) __builtin_trap();
    for (uint8_t k = 0; k < l->nVars; k++) {
      uint16_t n = 0;
      const unsigned char* f = v.Field(l->vars[k].off, &n);
      if (!f) continue;
      if (f < v.p + v.dataStart || n > v.p + v.len - f) __builtin_trap();
      if (l->vars[k].maxLen && n > l->vars[k].maxLen) __builtin_trap();
      (void)sv::WildMatch(v.Str(l->vars[k].off), "/home/user/file");
    }
  }
  return 0;
}
