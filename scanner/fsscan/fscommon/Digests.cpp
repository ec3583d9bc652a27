#include "scanner/fsscan/fscommon/Digests.h"

#include <cstdio>
#include <cstring>

namespace {

struct CrcTable {
  uint32_t v[256];
  CrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[n] = c;
    }
  }
};
const CrcTable kCrc;

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// RFC 1321 3.4: the four rounds over one 64-byte block.
void md5Transform(uint32_t state[4], const unsigned char block[64]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t M[16];
  for (int i = 0; i < 16; ++i)
    M[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + K[i] + M[g], S[i]);
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

extern "C" {

void crc32_init(uint32_t* state) { *state = 0xFFFFFFFFu; }

void crc32_update(uint32_t* state, const void* data, unsigned length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = *state;
  for (unsigned i = 0; i < length; ++i) c = kCrc.v[(c ^ p[i]) & 0xff] ^ (c >> 8);
  *state = c;
}

void crc32_final(const uint32_t* state, uint32_t* out) { *out = ~*state; }

void crc32_tostr(char* text, uint32_t value) { snprintf(text, 9, "%08lx", static_cast<unsigned long>(value)); }

void md5_init(md5_context* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
  context->count[0] = context->count[1] = 0;
  memset(context->buffer, 0, sizeof context->buffer);
}

void md5_update(md5_context* context, const void* data, unsigned length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned have = (context->count[0] >> 3) & 63;
  uint32_t bits = length << 3;
  context->count[0] += bits;
  if (context->count[0] < bits) ++context->count[1];
  context->count[1] += length >> 29;
  unsigned i = 0;
  if (have + length >= 64) {
    i = 64 - have;
    memcpy(context->buffer + have, p, i);
    md5Transform(context->state, context->buffer);
    for (; i + 63 < length; i += 64) md5Transform(context->state, p + i);
    have = 0;
  }
  memcpy(context->buffer + have, p + i, length - i);
}

void md5_final(md5_context* context, unsigned char digest[16]) {
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(context->count[0] >> (8 * i));
    bits[4 + i] = static_cast<unsigned char>(context->count[1] >> (8 * i));
  }
  static const unsigned char pad[64] = {0x80};
  unsigned have = (context->count[0] >> 3) & 63;
  unsigned padLen = have < 56 ? 56 - have : 120 - have;
  md5_update(context, pad, padLen);
  md5_update(context, bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(context->state[i] >> (8 * k));
  memset(context, 0, sizeof *context);
}

void md5_tostr(char* text, const unsigned char digest[16]) {
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
}

}  // extern "C"
