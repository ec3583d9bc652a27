// The filter encoder: the input is a filter text (cut at a zero byte).  An accepted
// filter is one whole BER element that reads back to its end.
#include <cstdint>
#include <string>

#include "kit/ldap/libraries/libldap/ldap-int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  BerElement* b = fber_alloc();
  if (!b) return 0;
  if (put_filter(b, text.c_str(), 0) == 0 && b->ber_ptr > b->ber_buf) {
    BerElement r = *b;
    r.ber_end = b->ber_ptr;
    r.ber_ptr = b->ber_buf;
    while (r.ber_ptr < r.ber_end)
      if (fber_skip_element(&r) != 0) __builtin_trap();
    if (r.ber_ptr != r.ber_end) __builtin_trap();
    if (b->ber_seqstack[0] != 0) __builtin_trap();  // every sequence closed
  }
  fber_free(b);
  return 0;
}
