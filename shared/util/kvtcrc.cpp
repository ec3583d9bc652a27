// Table-driven CRC-32 (MSB first).  Sixteen bytes at a time through sixteen derived
// tables: table k holds the CRC of a byte followed by k zero bytes.
#include "shared/util/kvtcrc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPoly = 0x04C11DB7u;
constexpr int kSlices = 16;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables makeTables() {
  Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b << 24;
    for (int i = 0; i < 8; ++i) c = (c & 0x80000000u) ? (c << 1) ^ kPoly : c << 1;
    t[0][b] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t prev = t[k - 1][b];
      t[k][b] = (prev << 8) ^ t[0][prev >> 24];
    }
  return t;
}

constexpr Tables kTables = makeTables();

inline uint32_t loadBE32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint32_t step(uint32_t crc, unsigned char byte) {
  return (crc << 8) ^ kTables[0][(crc >> 24) ^ byte];
}

// The four table lookups of one 32-bit word whose first byte meets table k + 3.
inline uint32_t word(uint32_t w, int k) {
  return kTables[k + 3][w >> 24] ^ kTables[k + 2][(w >> 16) & 0xFF] ^
         kTables[k + 1][(w >> 8) & 0xFF] ^ kTables[k][w & 0xFF];
}

uint32_t update(uint32_t crc, const unsigned char* p, size_t n) {
  while (n >= kSlices) {
    uint32_t w0 = loadBE32(p) ^ crc;
    uint32_t w1 = loadBE32(p + 4);
    uint32_t w2 = loadBE32(p + 8);
    uint32_t w3 = loadBE32(p + 12);
    crc = word(w0, 12) ^ word(w1, 8) ^ word(w2, 4) ^ word(w3, 0);
    p += kSlices;
    n -= kSlices;
  }
  while (n-- > 0) crc = step(crc, *p++);
  return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folding.  With the data read as one polynomial (first
// byte most significant), a 128-bit accumulator A = H*x^64 + L congruent to the
// data so far moves d bits on as H*(x^(d+64) mod P) + L*(x^d mod P), which stays
// below 96 bits.  The CRC of the folded prefix is then the table CRC (from 0) of
// the accumulator's 16 bytes.

// x^n mod P (P with its x^32 term).
constexpr uint64_t xPowMod(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x100000000ull | kPoly;
  }
  return r;
}

constexpr uint64_t k128 = xPowMod(128), k192 = xPowMod(192);
constexpr uint64_t k512 = xPowMod(512), k576 = xPowMod(576);
constexpr uint64_t k1024 = xPowMod(1024), k1088 = xPowMod(1088);

__attribute__((target("pclmul,ssse3"))) inline __m128i load(const unsigned char* p, __m128i swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i acc, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), _mm_clmulepi64_si128(acc, k, 0x00));
}

// The accumulators of consecutive 16-byte lanes, in the order of the data, folded into
// one, then the remaining n bytes at p: the CRC.
__attribute__((target("pclmul,ssse3"))) inline uint32_t finishClmul(const __m128i* lanes, int count,
                                                                    const unsigned char* p, size_t n) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i kFold128 = _mm_set_epi64x(static_cast<long long>(k192), static_cast<long long>(k128));
  __m128i acc = lanes[0];
  for (int i = 1; i < count; ++i) acc = _mm_xor_si128(fold(acc, kFold128), lanes[i]);
  while (n >= 16) {
    acc = _mm_xor_si128(fold(acc, kFold128), load(p, swap));
    p += 16;
    n -= 16;
  }
  unsigned char bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(acc, swap));
  return update(update(0, bytes, sizeof bytes), p, n);
}

// n >= 64.
__attribute__((target("pclmul,ssse3"))) uint32_t updateClmul(uint32_t crc, const unsigned char* p,
                                                             size_t n) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i kFold512 = _mm_set_epi64x(static_cast<long long>(k576), static_cast<long long>(k512));
  __m128i a0 = _mm_xor_si128(load(p, swap), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m128i a1 = load(p + 16, swap);
  __m128i a2 = load(p + 32, swap);
  __m128i a3 = load(p + 48, swap);
  p += 64;
  n -= 64;
  while (n >= 64) {
    a0 = _mm_xor_si128(fold(a0, kFold512), load(p, swap));
    a1 = _mm_xor_si128(fold(a1, kFold512), load(p + 16, swap));
    a2 = _mm_xor_si128(fold(a2, kFold512), load(p + 32, swap));
    a3 = _mm_xor_si128(fold(a3, kFold512), load(p + 48, swap));
    p += 64;
    n -= 64;
  }
  const __m128i lanes[4] = {a0, a1, a2, a3};
  return finishClmul(lanes, 4, p, n);
}

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return have;
}

#define ZOR_CRC_WIDE __attribute__((target("avx2,pclmul,vpclmulqdq")))

// 32 bytes as two byte-reversed 16-byte lanes.
ZOR_CRC_WIDE inline __m256i load2(const unsigned char* p, __m256i swap) {
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), swap);
}

ZOR_CRC_WIDE inline __m256i fold2(__m256i acc, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(acc, k, 0x11), _mm256_clmulepi64_epi128(acc, k, 0x00));
}

// The same folding two lanes at a time: eight 16-byte accumulators in four 256-bit
// registers, each lane moving 128 bytes on per round.  n >= 128.
ZOR_CRC_WIDE uint32_t updateClmulWide(uint32_t crc, const unsigned char* p, size_t n) {
  const __m256i swap = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                       8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i kFold1024 = _mm256_set_epi64x(static_cast<long long>(k1088), static_cast<long long>(k1024),
                                              static_cast<long long>(k1088), static_cast<long long>(k1024));
  // The running value meets the first four bytes: the top of the first lane.
  __m256i a0 = _mm256_xor_si256(load2(p, swap), _mm256_set_epi32(0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0));
  __m256i a1 = load2(p + 32, swap);
  __m256i a2 = load2(p + 64, swap);
  __m256i a3 = load2(p + 96, swap);
  p += 128;
  n -= 128;
  while (n >= 128) {
    a0 = _mm256_xor_si256(fold2(a0, kFold1024), load2(p, swap));
    a1 = _mm256_xor_si256(fold2(a1, kFold1024), load2(p + 32, swap));
    a2 = _mm256_xor_si256(fold2(a2, kFold1024), load2(p + 64, swap));
    a3 = _mm256_xor_si256(fold2(a3, kFold1024), load2(p + 96, swap));
    p += 128;
    n -= 128;
  }
  // The eight lanes in the order of the data.
  const __m128i lanes[8] = {_mm256_castsi256_si128(a0), _mm256_extracti128_si256(a0, 1),
                            _mm256_castsi256_si128(a1), _mm256_extracti128_si256(a1, 1),
                            _mm256_castsi256_si128(a2), _mm256_extracti128_si256(a2, 1),
                            _mm256_castsi256_si128(a3), _mm256_extracti128_si256(a3, 1)};
  return finishClmul(lanes, 8, p, n);
}

#undef ZOR_CRC_WIDE

bool haveClmulWide() {
  static const bool have = haveClmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  return have;
}
#endif

}  // namespace

// Table CRC only (the reference the folded form is checked against).
uint32_t kvtCrc32Table(uint32_t crc, const void* data, size_t length) {
  return update(crc, static_cast<const unsigned char*>(data), length);
}

extern const uint32_t kvt_crctab[256] = {
#define R(i) kTables[0][i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

int kvt_crc_32(const void* data, int length, uint32_t* crc) {
  if (data == nullptr) return 1;
  if (length < 1) return 2;
  if (crc == nullptr) return 3;
  const auto* p = static_cast<const unsigned char*>(data);
  size_t n = static_cast<size_t>(length);
#if defined(__x86_64__)
  if (n >= 256 && haveClmulWide()) {
    *crc = updateClmulWide(*crc, p, n);
    return 0;
  }
  if (n >= 64 && haveClmul()) {
    *crc = updateClmul(*crc, p, n);
    return 0;
  }
#endif
  *crc = update(*crc, p, n);
  return 0;
}
