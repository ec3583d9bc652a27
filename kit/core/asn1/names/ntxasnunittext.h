// Name texts in the four input forms: one-byte (IA5, UTF-8), two-byte (BMP) and
// four-byte (UCS-4) units, most significant byte first.  A unit equals a syntax
// character when its upper bytes are zero and its lowest byte is that character.
// Used by the AVA and name parsers and printers.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"

struct NTXASNUnitText {
  const unsigned char* p;  // the bytes
  unsigned n;              // their count
  unsigned w;              // unit width: 1, 2 or 4

  NTXASNUnitText(const NTXASNCBuffer& b, unsigned width) : p(b.data()), n(b.length()), w(width) {}
  NTXASNUnitText(const unsigned char* bytes, unsigned count, unsigned width) : p(bytes), n(count), w(width) {}

  // Units; a last partial unit counts and reads with zero bytes completed.
  unsigned size() const { return (n + w - 1) / w; }
  unsigned at(unsigned i) const {
    unsigned v = 0;
    for (unsigned k = 0; k < w; ++k) {
      const unsigned j = i * w + k;
      v = (v << 8) | (j < n ? p[j] : 0u);
    }
    return v;
  }
  // Units [from, to).
  NTXASNUnitText sub(unsigned from, unsigned to) const {
    const unsigned b = from * w < n ? from * w : n;
    const unsigned e = to * w < n ? to * w : n;
    return NTXASNUnitText(p + b, e - b, w);
  }
  NTXASNCBuffer cursor() const { return NTXASNCBuffer(p, n); }
};

// Appends one unit of width w.
inline int ntxasn_put_unit(NTXASNBuffer& out, unsigned w, unsigned v) {
  unsigned char b[4];
  for (unsigned k = 0; k < w; ++k) b[k] = static_cast<unsigned char>(v >> (8 * (w - 1 - k)));
  return out.append(b, w);
}

// Appends IA5 text widened to units of width w.
inline int ntxasn_put_widened(NTXASNBuffer& out, unsigned w, const unsigned char* text, unsigned n) {
  if (w == 1) return out.append(text, n);
  for (unsigned i = 0; i < n; ++i) ntxasn_put_unit(out, w, text[i]);
  return 0;
}
