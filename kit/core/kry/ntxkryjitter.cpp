// The timing-jitter seed collector and its MD5.
#include "kit/core/kry/ntxkryjitter.h"

#include <atomic>
#include <cstring>
#include <ctime>

namespace {

// Turns the uneven number of clock reads between ticks into seed bytes, with its own MD5 to mix
// them. jitter_collect packs the counts into the caller's pool and asks jitter_entropy, through
// jitter_log2_milli, whether the samples suffice; jitter_fold then hashes the pool into the block
// that is handed out. Leftover bytes, the pool and the sample target stay in jitter_state between
// calls, so the state must start out zeroed.
long processorTime() { return static_cast<long>(std::clock()); }

std::atomic<jitter_clock> s_clock{&processorTime};

// 1000 log2(1 + i/64), to the nearest integer.
const uint16_t kLog2[64] = {0,   22,  44,  66,  87,  109, 129, 150, 170, 190, 209, 229, 248, 267, 285, 304,
                            322, 340, 358, 375, 392, 409, 426, 443, 459, 476, 492, 508, 524, 539, 555, 570,
                            585, 600, 615, 629, 644, 658, 672, 687, 700, 714, 728, 741, 755, 768, 781, 794,
                            807, 820, 833, 845, 858, 870, 883, 895, 907, 919, 931, 943, 954, 966, 977, 989};

// RFC 1321.
const uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// The amounts lie between 4 and 23, so neither half of the rotation in md5Block shifts by 0 or 32.
const unsigned kMd5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

void md5Block(uint32_t h[4], const unsigned char* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (unsigned i = 0; i < 64; ++i) {
    uint32_t f;
    unsigned g;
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
    const uint32_t t = d;
    d = c;
    c = b;
    const uint32_t x = a + f + kMd5K[i] + m[g];
    b = b + ((x << kMd5S[i]) | (x >> (32 - kMd5S[i])));
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

}  // namespace

void jitter_set_clock(jitter_clock clock) { s_clock.store(clock ? clock : &processorTime); }

void jitter_md5(const unsigned char* bytes, uint32_t n, unsigned char digest[16]) {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint32_t i = 0;
  for (; n - i >= 64; i += 64) md5Block(h, bytes + i);
  unsigned char tail[128] = {0};
  const uint32_t rest = n - i;
  std::memcpy(tail, bytes + i, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and 8 length bytes must fit behind the rest: 55 + 1 + 8 = 64 fills one block, 56
  // needs a second.
  const unsigned blocks = rest < 56 ? 1 : 2;
  const uint64_t bits = uint64_t(n) * 8;
  for (int k = 0; k < 8; ++k) tail[blocks * 64 - 8 + k] = static_cast<unsigned char>(bits >> (8 * k));
  for (unsigned b = 0; b < blocks; ++b) md5Block(h, tail + 64 * b);
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) digest[4 * w + k] = static_cast<unsigned char>(h[w] >> (8 * k));
}

// XORs into block instead of storing, so repeated folds accumulate and the caller has to clear
// block first.
void jitter_fold(const unsigned char* bytes, uint32_t n, unsigned char block[8]) {
  unsigned char d[16];
  jitter_md5(bytes, n, d);
  for (int i = 0; i < 8; ++i) block[i] ^= static_cast<unsigned char>(d[i] ^ d[i + 8]);
}

// Scales x into 64..127 while e tracks the exponent, then looks up the fraction: 3 becomes 96 with
// e = 1, giving 1000 + 585 = 1585.
int32_t jitter_log2_milli(uint32_t x) {
  if (x == 0) return 0;
  int32_t e = 6;
  while (x < 64) {
    x <<= 1;
    --e;
  }
  while (x >= 128) {
    x >>= 1;
    ++e;
  }
  return e * 1000 + kLog2[x - 64];
}

// Sums count * (log2(samples) - log2(count)) over the bins, for the whole set and not per sample.
// 64 samples spread 4 to a bin give 16 * 4 * (6000 - 2000) = 256000, or 256 bits.
uint64_t jitter_entropy(const uint32_t histogram[16], uint32_t samples) {
  const int64_t whole = jitter_log2_milli(samples);
  int64_t s = 0;
  for (int i = 0; i < 16; ++i) s += int64_t(histogram[i]) * (whole - jitter_log2_milli(histogram[i]));
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

bool jitter_collect(jitter_state* st, unsigned char* out, uint32_t n, uint64_t maxReads) {
  if (n == 0) return true;
  if (st->target == 0) st->target = 64;
  const jitter_clock clock = s_clock.load();
  while (n > 0) {
    // Bytes left from an earlier pass go out first: after a full block, a request for 5 takes
    // block[7] down to block[3] and leaves 3.
    if (st->available) {
      --st->available;
      --n;
      out[n] = st->block[st->available];
      continue;
    }
    std::memset(st->block, 0, sizeof st->block);
    std::memset(st->histogram, 0, sizeof st->histogram);
    int position = 255;
    int toggle = 0;
    uint32_t previous = 0, count = 0, weight = 0;
    for (;;) {
      // A clock that never ticks, or ticks on every read, is given up.
      uint32_t k = 0;
      uint64_t attempts = 0;
      // k stays 0 when the clock has already moved at the next read; such a tick gives no count
      // and is tried again.
      while (k == 0) {
        if (maxReads && ++attempts > maxReads) return false;
        const long t0 = clock();
        while (clock() == t0)
          if (++k > maxReads && maxReads) return false;
      }
      st->pool[position] = static_cast<unsigned char>((st->pool[position] << 4) | (k % 16));
      // The toggle puts two samples into each byte before position moves down, so 512 samples go
      // once through the pool.
      position -= toggle;
      toggle ^= 1;
      const int64_t diff = int64_t(previous) - int64_t(k);
      // A count just one away from previous is booked as previous: after 20, a 21 lands in bin 4
      // again, while a 22 lands in bin 6.
      if (diff * diff != 1) previous = k;
      st->histogram[previous % 16] += weight;
      weight = 1;
      if (position < 0) {
        jitter_fold(st->pool, sizeof st->pool, st->block);
        position += 256;
        weight = 0;
      }
      ++count;
      if (count < st->target) continue;
      const uint64_t s = jitter_entropy(st->histogram, count);
      if (s > 0) {
        // t is how many samples hold 96 bits at the measured rate. 64 samples with s = 128000 need
        // 48, so the pass ends and the next starts at 48; with s = 64000 they need 96, and
        // sampling runs on to 99.
        const uint64_t t = uint64_t(count) * 96 * 1000 / s;
        st->target = static_cast<uint32_t>(t);
        if (t <= count) break;
      }
      // For s <= count, t is 96000 or more, or was not computed at all, so the target grows by a
      // plain 32 samples instead.
      st->target = (s > count) ? st->target + 3 : count + 32;
      weight = 0;
    }
    jitter_fold(st->pool, sizeof st->pool, st->block);
    st->available = 8;
  }
  return true;
}
