// MD5 as RFC 1321 defines it.
#include "shared/guid/guidmd5.h"

#include <cstring>

namespace {

// Computes an MD5 digest from input arriving in pieces of any length. Update passes full 64-byte
// blocks to transform and keeps the remainder in the context, where bytes % 64 tells how much is
// pending. Final pads by calling update itself, so init must come first and final last.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31, as a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void transform(uint32_t state[4], const unsigned char* block) {
  uint32_t x[16];
  // Words are built little-endian from single bytes, whatever the host's byte order or the block's
  // alignment.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t{block[4 * i]} | (uint32_t{block[4 * i + 1]} << 8) |
           (uint32_t{block[4 * i + 2]} << 16) | (uint32_t{block[4 * i + 3]} << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round reads all sixteen words once in its own order: here i = 16, 17, 18 gives words
      // 1, 6, 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = b + rotl(a + f + kT[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void guidMd5Init(GuidMd5* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->bytes = 0;
}

void guidMd5Update(GuidMd5* ctx, const void* data, size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Taken before bytes grows, since it is the fill level left by earlier calls.
  size_t have = static_cast<size_t>(ctx->bytes % 64);
  ctx->bytes += length;
  if (have != 0) {
    size_t take = 64 - have < length ? 64 - have : length;
    memcpy(ctx->block + have, p, take);
    p += take;
    length -= take;
    // Block still not full: the input waits for the next call.
    if (have + take < 64) return;
    transform(ctx->state, ctx->block);
  }
  while (length >= 64) {
    transform(ctx->state, p);
    p += 64;
    length -= 64;
  }
  if (length != 0) memcpy(ctx->block, p, length);
}

void guidMd5Final(GuidMd5* ctx, unsigned char digest[16]) {
  // Saved before padding, because the updates below also raise bytes.
  uint64_t bits = ctx->bytes * 8;
  static const unsigned char kPad[64] = {0x80};
  size_t have = static_cast<size_t>(ctx->bytes % 64);
  // Pads to 56 modulo 64, leaving eight bytes for the length: 3 pending bytes take 53, 60 take 60.
  // With 56 pending it takes 64, the whole of kPad.
  guidMd5Update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
  unsigned char len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
  guidMd5Update(ctx, len, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(ctx->state[i] >> (8 * j));
}
