// Named bits 0 .. last of a bit string as a mask: bit n of the mask is named bit n.
// Used by the extension values and the key-record flags.
#pragma once

#include "kit/core/asn1/ntxasnprimitive.h"

// Replaces the value by the bits 0 .. last of mask, after one zero bit (DER drops
// trailing zeros).
inline int ntxasnSetBitsMask(NTXASNNamedBits& bits, long mask, unsigned last) {
  const unsigned char zero = 0;
  int rc = bits.NTXASNBitString::set_value(&zero, 1);
  if (rc != 0) return rc;
  for (unsigned n = 0; n <= last; ++n) {
    if (!(mask & (1L << n))) continue;
    rc = bits.set_bit(n, true);
    if (rc != 0) return rc;
  }
  return 0;
}

inline int ntxasnGetBitsMask(const NTXASNNamedBits& bits, long& mask, unsigned last) {
  mask = 0;
  for (unsigned n = 0; n <= last; ++n) {
    bool on = false;
    int rc = bits.get_bit(n, on);
    if (rc != 0) return rc;
    if (on) mask |= 1L << n;
  }
  return 0;
}
