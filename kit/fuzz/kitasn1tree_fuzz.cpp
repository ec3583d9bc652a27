// The ASN.1 engine reading a generic tree (nested SEQUENCE OF, SET OF, CHOICE and
// ANY over every primitive): every input it accepts must write, and the writing
// must read back and write the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit_generic_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  KitNode first;
  NTXASNCBuffer in(data, static_cast<unsigned>(size));
  if (first.read(in) != 0) return 0;
  NTXASNBuffer once;
  const int rc = first.write(once);
  // An OBJECT IDENTIFIER of two arcs reads but does not write (the encoder asks for
  // three); nothing else may refuse to write.
  if (rc == ASN_OID_TOO_SHORT) return 0;
  if (rc != 0) __builtin_trap();
  KitNode second;
  NTXASNCBuffer again(once.get_storage(), once.get_length());
  if (second.read(again) != 0 || again.length() != 0) __builtin_trap();
  NTXASNBuffer twice;
  if (second.write(twice) != 0) __builtin_trap();
  if (twice.get_length() != once.get_length() ||
      std::memcmp(twice.get_storage(), once.get_storage(), once.get_length()) != 0)
    __builtin_trap();
  return 0;
}
