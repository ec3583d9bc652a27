// The 256-bit change detector of sub-file backup.
#include "common/dc/checksum.h"

namespace {

// Folds a buffer into a 256-bit state that the caller has seeded. dsHash64 adds each 32-byte block
// to the eight words and stirs them four times, then adds the length and the leftover bytes and
// stirs again. Because state is updated in place, it must be seeded anew for each independent
// hash.
inline uint32_t word(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void mix(uint32_t* s) {
  uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2; e += b; c += d;
  c ^= d << 8; f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4; a += f; g += h;
  g ^= h << 8; b += g; h += a;
  h ^= a >> 9; c += h; a += b;
  s[0] = a; s[1] = b; s[2] = c; s[3] = d; s[4] = e; s[5] = f; s[6] = g; s[7] = h;
}

}  // namespace

void dsHash64(const unsigned char* data, uint64_t length, uint32_t state[8]) {
  uint64_t left = length;
  const unsigned char* p = data;
  while (left >= 32) {
    for (int i = 0; i < 8; ++i) state[i] += word(p + 4 * i);
    for (int r = 0; r < 4; ++r) mix(state);
    p += 32;
    left -= 32;
  }
  // The length goes into the last word, so inputs that differ only in trailing zero bytes still
  // feed different values. Leftover bytes 28 to 30 start at shift 8, leaving the lowest byte to
  // the length.
  state[7] += static_cast<uint32_t>(length);
  const uint32_t r = static_cast<uint32_t>(left);
  for (uint32_t k = 0; k < r; ++k) {
    if (k < 28) state[k / 4] += static_cast<uint32_t>(p[k]) << (8 * (k % 4));
    else state[7] += static_cast<uint32_t>(p[k]) << (8 * (k - 27));  // 28, 29, 30: bytes 1 to 3 of s7
  }
  for (int i = 0; i < 4; ++i) mix(state);
}

void dsHash32(const unsigned char* data, uint32_t length, uint32_t state[8]) { dsHash64(data, length, state); }

void dsHashSeed(uint32_t state[8]) {
  for (int i = 0; i < 8; ++i) state[i] = 0x9E3779B9u;
}
