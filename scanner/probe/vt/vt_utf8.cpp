// UTF-8 of wide texts, in the six-byte form of RFC 2279 (values up to 31 bits).
#include <cstdint>

#include "scanner/probe/vt/vt.h"

unsigned stringToUTF8(unsigned char* dst, unsigned size, const wchar_t* src) {
  if (!dst || size == 0) return 0;
  unsigned out = 0, chars = 0;
  static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (; src && *src; ++src) {
    // The form holds 31 bits: a wider value (as decoding a 0xfe or 0xff lead can give) is
    // written as its low 31 bits, in the shortest form for them, so that what is written
    // reads back as what is written again.
    uint32_t c = static_cast<uint32_t>(*src) & 0x7fffffffu;
    unsigned char bytes[6];
    unsigned n;
    if (c < 0x80) {
      bytes[0] = static_cast<unsigned char>(c);
      n = 1;
    } else {
      // Continuation bytes from the low end while the rest does not fit the lead byte,
      // which has 5, 4, 3, 2 and then 1 free bits.
      unsigned char cont[5];
      unsigned k = 0, freeBits = 5;
      uint32_t rest = c;
      for (;;) {
        cont[k++] = static_cast<unsigned char>(0x80 | (rest & 0x3f));
        rest >>= 6;
        if (rest < (1u << freeBits) || k == 5) break;
        --freeBits;
      }
      rest &= (1u << freeBits) - 1;
      n = k + 1;
      bytes[0] = static_cast<unsigned char>(kLead[n] | rest);
      for (unsigned i = 0; i < k; ++i) bytes[1 + i] = cont[k - 1 - i];
    }
    if (out + n > size - 1) continue;  // does not fit before the terminator
    for (unsigned i = 0; i < n; ++i) dst[out++] = bytes[i];
    ++chars;
  }
  dst[out] = 0;
  return chars;
}

unsigned utf8ToWideChar(wchar_t* dst, unsigned size, const unsigned char* src) {
  if (!dst || size == 0) return 0;
  unsigned n = 0;
  while (src && *src && n < size - 1) {
    unsigned char b = *src++;
    if (b < 0x80) {
      dst[n++] = static_cast<wchar_t>(b);
      continue;
    }
    if (!(b & 0x40)) {
      // A continuation byte where a character should start: its own six bits.
      dst[n++] = static_cast<wchar_t>(b & 0x3f);
      continue;
    }
    unsigned ones = 0;
    while (ones < 8 && (b & (0x80u >> ones))) ++ones;
    uint32_t value = ones < 7 ? (b & ((1u << (7 - ones)) - 1)) : 0;
    bool cut = false;
    for (unsigned i = 1; i < ones; ++i) {
      if (*src == 0) {
        cut = true;
        break;
      }
      value = (value << 6) | (*src++ & 0x3f);
    }
    if (cut) break;
    dst[n++] = static_cast<wchar_t>(value);
  }
  dst[n] = 0;
  return n;
}
