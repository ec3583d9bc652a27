// Rabin fingerprint boundary finder.
//
// The fingerprint at a position depends only on the 64 bytes that end there, so the
// fast search computes it only where a boundary may be declared (a chunk's first
// bytes below the minimum are never tested) and rolls several independent stretches
// of the buffer at once.  Its cut points and state equal those of the serial loop.
#include "shared/dedup/rabin.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "shared/base/hostsvc.h"

namespace {

const char kEyeCatcher[9] = "RABINFPC";
constexpr int64_t kWindow = RABIN_WINDOW;  // signed, for offsets before a position

struct Tier {
  uint64_t mask;
  uint32_t minChunk;
  uint32_t maxChunk;
};
struct TierTable {
  Tier tier[3];
  uint32_t tier2FileSizeMB;
  uint32_t tier3FileSizeMB;
};

// The process's tier table: every deduplication object sets it, so it is written and
// read under a lock.
std::mutex gTierMutex;
TierTable gTiers = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 999999999u, 999999999u};

uint64_t gPtoWs;
uint64_t gOutgoingByteMap[256];
std::once_flag gMapOnce;

void buildMap() {
  uint64_t p = 1;
  for (uint32_t i = 0; i < RABIN_WINDOW; ++i) p = (p * RABIN_BASE) & RABIN_MOD_MASK;
  gPtoWs = p;
  for (uint64_t i = 0; i < 256; ++i) gOutgoingByteMap[i] = (i * p) & RABIN_MOD_MASK;
}

inline void ensureMap() { std::call_once(gMapOnce, buildMap); }

inline uint64_t roll(uint64_t fp, unsigned char out, unsigned char in) {
  return ((((fp * RABIN_BASE) & RABIN_MOD_MASK) + in) & RABIN_MOD_MASK) - gOutgoingByteMap[out];
}

inline bool valid(const _FingerPrintCtlDesc* ctl) {
  return ctl != nullptr && std::memcmp(ctl->eyeCatcher, kEyeCatcher, sizeof kEyeCatcher) == 0;
}

// Starts the window of a new chunk.  Returns the first position to roll, or -1 when
// the bytes were kept as residual data; prev receives the bytes before buffer[0] so
// that prev[p] is the outgoing byte of position p < 64.
int32_t startWindow(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t n, unsigned char* prev) {
  if (!ctl->restart) {
    std::memcpy(prev, ctl->window, RABIN_WINDOW);
    return 0;
  }
  const int32_t r = ctl->residualCount;
  if (r > 0) {
    const int32_t need = static_cast<int32_t>(RABIN_WINDOW) - r;
    if (n < need) {
      std::memcpy(ctl->window + r, buffer, static_cast<size_t>(n));
      ctl->residualCount += n;
      SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "Saving %d bytes of residual data\n", ctl->residualCount);
      return -1;
    }
    std::memcpy(ctl->window + r, buffer, static_cast<size_t>(need));
    ctl->fingerprint = ComputeInitialFP(ctl->window);
    std::memset(prev, 0, RABIN_WINDOW);
    std::memcpy(prev + need, ctl->window, static_cast<size_t>(r));
    ctl->windowSize = RABIN_WINDOW;
    ctl->restart = 0;
    return need;
  }
  if (n < static_cast<int32_t>(RABIN_WINDOW)) {
    SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "numBytes too small: %d\n", n);
    std::memcpy(ctl->window, buffer, static_cast<size_t>(n));
    ctl->residualCount = n;
    return -1;
  }
  ctl->fingerprint = ComputeInitialFP(buffer);
  std::memset(prev, 0, RABIN_WINDOW);
  ctl->windowSize = RABIN_WINDOW;
  ctl->restart = 0;
  return static_cast<int32_t>(RABIN_WINDOW);
}

// After a call without a boundary: the last 64 bytes seen become the window.
void saveWindow(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t n, const unsigned char* prev) {
  if (n >= static_cast<int32_t>(RABIN_WINDOW)) {
    std::memcpy(ctl->window, buffer + n - RABIN_WINDOW, RABIN_WINDOW);
  } else {
    std::memmove(ctl->window, prev + n, RABIN_WINDOW - static_cast<size_t>(n));
    std::memcpy(ctl->window + RABIN_WINDOW - n, buffer, static_cast<size_t>(n));
  }
  SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "Saving %d bytes of residual data\n",
          static_cast<int>(RABIN_WINDOW));
}

// One position of the serial loop: true when it is a boundary.
inline bool step(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t p, const unsigned char* prev) {
  const unsigned char out = p >= static_cast<int32_t>(RABIN_WINDOW) ? buffer[p - kWindow] : prev[p];
  const uint64_t fp = roll(ctl->fingerprint, out, buffer[p]);
  ctl->fingerprint = fp;
  const uint32_t c = ctl->windowSize++;
  SHTRACE(SHTRACE_FP_DETAIL2, __FILE_NAME__, __LINE__, "rolled byte %d: fp %llx windowSize %u\n", p,
          static_cast<unsigned long long>(fp), c);
  // While the outgoing byte comes from earlier calls a chunk may end at the minimum.
  const bool longEnough = p < static_cast<int32_t>(RABIN_WINDOW) ? c >= ctl->minChunkSize : c > ctl->minChunkSize;
  return ((fp & ctl->mask) == 0 && longEnough) || c == ctl->maxChunkSize - 1;
}

// Fingerprint the serial loop holds after rolling position q (q >= 64).
inline uint64_t fingerprintAt(const unsigned char* buffer, int64_t q) {
  return roll(ComputeInitialFP(buffer + q - kWindow), buffer[q - kWindow], buffer[q]);
}

// First position q in [a, b) (a >= 64) whose fingerprint matches mask, or -1.
int64_t searchSerial(const unsigned char* buf, int64_t a, int64_t b, uint64_t mask) {
  uint64_t fp = ComputeInitialFP(buf + a - RABIN_WINDOW);
  for (int64_t q = a; q < b; ++q) {
    fp = roll(fp, buf[q - kWindow], buf[q]);
    if ((fp & mask) == 0) return q;
  }
  return -1;
}

// The same with eight independent stretches rolled together.
int64_t searchLanes(const unsigned char* buf, int64_t a, int64_t b, uint64_t mask) {
  constexpr int kLanes = 8;
  constexpr int64_t kStretch = 4096;
  const uint64_t* map = gOutgoingByteMap;
  while (b - a >= kLanes * 256) {
    const int64_t len = b - a >= kLanes * kStretch ? kStretch : (b - a) / kLanes;
    uint64_t f[kLanes];
    int64_t hit[kLanes];
    const unsigned char* p[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      p[j] = buf + a + j * len;
      f[j] = ComputeInitialFP(p[j] - RABIN_WINDOW);
      hit[j] = -1;
    }
    bool any = false;
    for (int64_t i = 0; i < len; ++i) {
      for (int j = 0; j < kLanes; ++j) {
        const unsigned char* q = p[j] + i;
        f[j] = ((((f[j] * RABIN_BASE) & RABIN_MOD_MASK) + q[0]) & RABIN_MOD_MASK) - map[q[-kWindow]];
      }
      uint64_t z = 0;
      for (int j = 0; j < kLanes; ++j) z |= static_cast<uint64_t>((f[j] & mask) == 0) << j;
      if (__builtin_expect(z != 0, 0)) {
        for (int j = 0; j < kLanes; ++j) {
          if ((z >> j) & 1 && hit[j] < 0) hit[j] = a + j * len + i;
        }
        any = true;
        // Stretch 0 found its first match: nothing later can come first.
        if (hit[0] >= 0) break;
      }
    }
    if (any) {
      for (int j = 0; j < kLanes; ++j) {
        if (hit[j] >= 0) return hit[j];
      }
    }
    a += kLanes * len;
  }
  return a < b ? searchSerial(buf, a, b, mask) : -1;
}

// ---- Vector search for masks within the low 32 bits -------------------------
// Only the fingerprint's bits under the mask decide a match, and arithmetic modulo
// 2^62 agrees with arithmetic modulo 2^16 or 2^32 in those bits; B is 2^20 + 7, so
// multiplying by it is two shifts and an add.  Sixteen stretches of the buffer are
// rolled at once, their bytes brought side by side by a 16 x 16 byte transposition.

// 0: scalar lanes only, 1: up to 256-bit vectors, 2: the widest the processor has.
std::atomic<int> gVectorLevel{2};

// Transposes 16 rows of 32 bytes: t[c] holds byte c of every row in its low half and
// byte 16 + c in its high half (the unpack steps work within each 128-bit half).
__attribute__((target("avx2"), always_inline)) inline void transpose16x32(const __m256i* r, __m256i* t) {
  __m256i a[16], b[16], c[16];
#pragma GCC unroll 16
  for (int k = 0; k < 8; ++k) {
    a[k] = _mm256_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    a[k + 8] = _mm256_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
#pragma GCC unroll 16
  for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 16
    for (int m = 0; m < 4; ++m) {
      b[8 * h + m] = _mm256_unpacklo_epi16(a[2 * m + 8 * h], a[2 * m + 1 + 8 * h]);
      b[8 * h + 4 + m] = _mm256_unpackhi_epi16(a[2 * m + 8 * h], a[2 * m + 1 + 8 * h]);
    }
  }
#pragma GCC unroll 16
  for (int base = 0; base < 16; base += 4) {
#pragma GCC unroll 16
    for (int n = 0; n < 2; ++n) {
      c[base + n] = _mm256_unpacklo_epi32(b[base + 2 * n], b[base + 2 * n + 1]);
      c[base + 2 + n] = _mm256_unpackhi_epi32(b[base + 2 * n], b[base + 2 * n + 1]);
    }
  }
#pragma GCC unroll 16
  for (int e = 0; e < 16; e += 2) {
    t[e] = _mm256_unpacklo_epi64(c[e], c[e + 1]);
    t[e + 1] = _mm256_unpackhi_epi64(c[e], c[e + 1]);
  }
}

// Row k (0..31) of a transposed block: the bytes of position k of the 16 stretches.
__attribute__((target("avx2"), always_inline)) inline __m128i row(const __m256i* t, int k) {
  return k < 16 ? _mm256_castsi256_si128(t[k]) : _mm256_extracti128_si256(t[k - 16], 1);
}

// v * (2^20 + 7) modulo 2^32 in each lane.
__attribute__((target("avx2"), always_inline)) inline __m256i times(__m256i v) {
  return _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 20), _mm256_slli_epi32(v, 3)), v);
}

// Sixteen stretches of len bytes (a multiple of 32) from a (at least 64): the first
// match of the first stretch that has one, or -1.  Lane arithmetic modulo 2^16 (Wide
// false) or 2^32 (Wide true).  The ring keeps, for the last 64 positions, the
// incoming bytes times B^64: they leave the window 64 positions later.
template <bool Wide>
__attribute__((target("avx2"))) int64_t searchVector(const unsigned char* buf, int64_t a, int64_t len, uint64_t mask) {
  const unsigned char* s[16];
  for (int j = 0; j < 16; ++j) s[j] = buf + a + j * len;
  __m256i r[16], t[16];
  uint32_t found = 0;   // stretches that matched
  int64_t firstAt[16];  // the 32 positions where each matched first
  if constexpr (!Wide) {
    __m256i ring[64];
    const __m256i p16 = _mm256_set1_epi16(static_cast<int16_t>(gPtoWs & 0xFFFF));
    const __m256i m16 = _mm256_set1_epi16(static_cast<int16_t>(mask & 0xFFFF));
    __m256i fp = _mm256_setzero_si256();
    for (int blk = 0; blk < 2; ++blk) {
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[j] - 64 + 32 * blk));
      transpose16x32(r, t);
#pragma GCC unroll 32
      for (int k = 0; k < 32; ++k) {
        const __m256i w = _mm256_cvtepu8_epi16(row(t, k));
        ring[32 * blk + k] = _mm256_mullo_epi16(w, p16);
        fp = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(fp, 3), fp), w);
      }
    }
    for (int64_t i = 0; i < len; i += 32) {
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[j] + i));
      transpose16x32(r, t);
      __m256i* slots = ring + (i & 32);
      __m256i acc = _mm256_set1_epi16(-1);
#pragma GCC unroll 32
      for (int k = 0; k < 32; ++k) {
        const __m256i w = _mm256_cvtepu8_epi16(row(t, k));
        const __m256i out = slots[k];
        slots[k] = _mm256_mullo_epi16(w, p16);
        fp = _mm256_sub_epi16(_mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(fp, 3), fp), w), out);
        acc = _mm256_min_epu16(acc, _mm256_and_si256(fp, m16));
      }
      const uint32_t bytes = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi16(acc, _mm256_setzero_si256())));
      if (__builtin_expect(bytes != 0, 0)) {
        uint32_t z = 0;
        for (int j = 0; j < 16; ++j) z |= ((bytes >> (2 * j)) & 1u) << j;
        z &= ~found;
        for (uint32_t m = z; m; m &= m - 1) firstAt[__builtin_ctz(m)] = i;
        found |= z;
        if (found & 1) break;  // the first stretch: nothing can come before it
      }
    }
  } else {
    __m256i ringLo[64], ringHi[64];
    const __m256i p32 = _mm256_set1_epi32(static_cast<int32_t>(gPtoWs & 0xFFFFFFFFu));
    const __m256i m32 = _mm256_set1_epi32(static_cast<int32_t>(mask & 0xFFFFFFFFu));
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();  // lanes 0-7 and 8-15
    for (int blk = 0; blk < 2; ++blk) {
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[j] - 64 + 32 * blk));
      transpose16x32(r, t);
#pragma GCC unroll 32
      for (int k = 0; k < 32; ++k) {
        const __m128i x = row(t, k);
        const __m256i wl = _mm256_cvtepu8_epi32(x);
        const __m256i wh = _mm256_cvtepu8_epi32(_mm_srli_si128(x, 8));
        ringLo[32 * blk + k] = _mm256_mullo_epi32(wl, p32);
        ringHi[32 * blk + k] = _mm256_mullo_epi32(wh, p32);
        lo = _mm256_add_epi32(times(lo), wl);
        hi = _mm256_add_epi32(times(hi), wh);
      }
    }
    for (int64_t i = 0; i < len; i += 32) {
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[j] + i));
      transpose16x32(r, t);
      __m256i* sl = ringLo + (i & 32);
      __m256i* sh = ringHi + (i & 32);
      __m256i accLo = _mm256_set1_epi32(-1), accHi = accLo;
#pragma GCC unroll 32
      for (int k = 0; k < 32; ++k) {
        const __m128i x = row(t, k);
        const __m256i wl = _mm256_cvtepu8_epi32(x);
        const __m256i wh = _mm256_cvtepu8_epi32(_mm_srli_si128(x, 8));
        const __m256i ol = sl[k], oh = sh[k];
        sl[k] = _mm256_mullo_epi32(wl, p32);
        sh[k] = _mm256_mullo_epi32(wh, p32);
        lo = _mm256_sub_epi32(_mm256_add_epi32(times(lo), wl), ol);
        hi = _mm256_sub_epi32(_mm256_add_epi32(times(hi), wh), oh);
        accLo = _mm256_min_epu32(accLo, _mm256_and_si256(lo, m32));
        accHi = _mm256_min_epu32(accHi, _mm256_and_si256(hi, m32));
      }
      const __m256i zero = _mm256_setzero_si256();
      const uint32_t zl = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(accLo, zero))));
      const uint32_t zh = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(accHi, zero))));
      if (__builtin_expect((zl | zh) != 0, 0)) {
        const uint32_t z = (zl | (zh << 8)) & ~found;
        for (uint32_t m = z; m; m &= m - 1) firstAt[__builtin_ctz(m)] = i;
        found |= z;
        if (found & 1) break;
      }
    }
  }
  if (found == 0) return -1;
  // The first stretch that matched, resolved within its 32 positions.
  const int first = __builtin_ctz(found);
  const int64_t from = a + first * len + firstAt[first];
  return searchSerial(buf, from, from + 32, mask);
}

// ---- Wider vector search for masks within the low 16 bits --------------------
// (GCC 12's 512-bit intrinsics start from an undefined register that its flow analysis
// takes for an uninitialised one: those warnings are off for this part.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// The same arithmetic in 32 lanes of a 512-bit register: 32 stretches.  Row j of a
// block holds 16 bytes of stretch j, 16 of stretch 16 + j, then the next 16 of each,
// so a transposition within each 128-bit quarter gives, for position k < 16, the 32
// stretches' bytes in the low half of t[k] and for position 16 + k in its high half.

__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline void transpose16x64(const __m512i* r,
                                                                                                     __m512i* t) {
  __m512i a[16], b[16], c[16];
#pragma GCC unroll 16
  for (int k = 0; k < 8; ++k) {
    a[k] = _mm512_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    a[k + 8] = _mm512_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
#pragma GCC unroll 16
  for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 16
    for (int m = 0; m < 4; ++m) {
      b[8 * h + m] = _mm512_unpacklo_epi16(a[2 * m + 8 * h], a[2 * m + 1 + 8 * h]);
      b[8 * h + 4 + m] = _mm512_unpackhi_epi16(a[2 * m + 8 * h], a[2 * m + 1 + 8 * h]);
    }
  }
#pragma GCC unroll 16
  for (int base = 0; base < 16; base += 4) {
#pragma GCC unroll 16
    for (int n = 0; n < 2; ++n) {
      c[base + n] = _mm512_unpacklo_epi32(b[base + 2 * n], b[base + 2 * n + 1]);
      c[base + 2 + n] = _mm512_unpackhi_epi32(b[base + 2 * n], b[base + 2 * n + 1]);
    }
  }
#pragma GCC unroll 16
  for (int e = 0; e < 16; e += 2) {
    t[e] = _mm512_unpacklo_epi64(c[e], c[e + 1]);
    t[e + 1] = _mm512_unpackhi_epi64(c[e], c[e + 1]);
  }
}

// Rows of the block at offset off of the 32 stretches.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline void loadRows32(
    const unsigned char* const* s, int64_t off, __m512i* r) {
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[j] + off));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[j + 16] + off));
    const __m512i z = _mm512_inserti64x4(_mm512_castsi256_si512(x), y, 1);
    r[j] = _mm512_shuffle_i64x2(z, z, _MM_SHUFFLE(3, 1, 2, 0));
  }
}

// Position k (0..31) of a transposed block, widened to 16 bits: lane j is stretch j.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline __m512i widenRow(const __m512i* t,
                                                                                                 int k) {
  return _mm512_cvtepu8_epi16(k < 16 ? _mm512_castsi512_si256(t[k]) : _mm512_extracti64x4_epi64(t[k - 16], 1));
}

// Thirty-two stretches of len bytes (a multiple of 32) from a (at least 64): the
// first match of the first stretch that has one, or -1.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) int64_t searchVector32(const unsigned char* buf, int64_t a,
                                                                                 int64_t len, uint64_t mask) {
  const unsigned char* s[32];
  for (int j = 0; j < 32; ++j) s[j] = buf + a + j * len;
  __m512i r[16], t[16];
  __m512i ring[64];
  uint32_t found = 0;
  int64_t firstAt[32];
  const __m512i p16 = _mm512_set1_epi16(static_cast<int16_t>(gPtoWs & 0xFFFF));
  const __m512i m16 = _mm512_set1_epi16(static_cast<int16_t>(mask & 0xFFFF));
  const __m512i seven = _mm512_set1_epi16(7);
  __m512i fp = _mm512_setzero_si512();
  for (int blk = 0; blk < 2; ++blk) {
    loadRows32(s, 32 * blk - 64, r);
    transpose16x64(r, t);
#pragma GCC unroll 32
    for (int k = 0; k < 32; ++k) {
      const __m512i w = widenRow(t, k);
      ring[32 * blk + k] = _mm512_mullo_epi16(w, p16);
      fp = _mm512_add_epi16(_mm512_mullo_epi16(fp, seven), w);
    }
  }
  for (int64_t i = 0; i < len; i += 32) {
    loadRows32(s, i, r);
    transpose16x64(r, t);
    __m512i* slots = ring + (i & 32);
    __m512i acc = _mm512_set1_epi16(-1);
#pragma GCC unroll 32
    for (int k = 0; k < 32; ++k) {
      const __m512i w = widenRow(t, k);
      const __m512i d = _mm512_sub_epi16(w, slots[k]);
      slots[k] = _mm512_mullo_epi16(w, p16);
      fp = _mm512_add_epi16(_mm512_mullo_epi16(fp, seven), d);
      acc = _mm512_min_epu16(acc, _mm512_and_si512(fp, m16));
    }
    const uint32_t z = static_cast<uint32_t>(_mm512_cmpeq_epi16_mask(acc, _mm512_setzero_si512())) & ~found;
    if (__builtin_expect(z != 0, 0)) {
      for (uint32_t m = z; m; m &= m - 1) firstAt[__builtin_ctz(m)] = i;
      found |= z;
      if (found & 1) break;
    }
  }
  if (found == 0) return -1;
  const int first = __builtin_ctz(found);
  const int64_t from = a + first * len + firstAt[first];
  return searchSerial(buf, from, from + 32, mask);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The vector level the processor and the switch allow.
int vectorLevel() {
  static const int cpu = !__builtin_cpu_supports("avx2")          ? 0
                         : __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") ? 2
                                                                                                     : 1;
  const int want = gVectorLevel.load(std::memory_order_relaxed);
  return want < cpu ? want : cpu;
}

// Stretches of about len bytes (a multiple of 32, at least 256) for the search from a
// to b in n lanes; 0 when the rest is too short for them.
inline int64_t stretchLen(int64_t a, int64_t b, int64_t len, int n) {
  if (b - a < n * 256) return 0;
  if (b - a < n * len) len = ((b - a) / n) & ~int64_t{31};
  return len;
}

// First match in [a, b): vector stretches sized to the expected chunk, the rest by
// the scalar lanes.  A stretch of about 1/64 (1/128 with 32 lanes) of the average
// chunk ends the search soon after a match, and its 64 bytes of warm-up stay a small
// share.
int64_t searchFast(const unsigned char* buf, int64_t a, int64_t b, uint64_t mask) {
  const int level = mask <= 0xFFFFFFFFull ? vectorLevel() : 0;
  if (level == 2 && mask <= 0xFFFF) {
    int64_t want = static_cast<int64_t>((mask + 1) >> 7);
    want = (want < 256 ? 256 : want > 2048 ? 2048 : want) & ~int64_t{31};
    for (int64_t l; (l = stretchLen(a, b, want, 32)) > 0; a += 32 * l) {
      const int64_t h = searchVector32(buf, a, l, mask);
      if (h >= 0) return h;
    }
  } else if (level >= 1) {
    int64_t want = static_cast<int64_t>((mask + 1) >> 6);
    want = (want < 256 ? 256 : want > 4096 ? 4096 : want) & ~int64_t{31};
    for (int64_t l; (l = stretchLen(a, b, want, 16)) > 0; a += 16 * l) {
      const int64_t h = mask <= 0xFFFF ? searchVector<false>(buf, a, l, mask) : searchVector<true>(buf, a, l, mask);
      if (h >= 0) return h;
    }
  }
  return searchLanes(buf, a, b, mask);
}

}  // namespace

uint64_t ComputeInitialFP(const unsigned char* window) {
  uint64_t h = 0;
  for (uint32_t k = 0; k < RABIN_WINDOW; ++k) h = (((h * RABIN_BASE) & RABIN_MOD_MASK) + window[k]) & RABIN_MOD_MASK;
  return h;
}

uint64_t ComputeNextFP(uint64_t fp, unsigned char outgoingByte, unsigned char incomingByte) {
  ensureMap();
  return roll(fp, outgoingByte, incomingByte);
}

void RabinInit(uint64_t mask, uint32_t minChunkSize, uint32_t maxChunkSize) {
  ensureMap();
  std::lock_guard<std::mutex> g(gTierMutex);
  gTiers.tier[0] = {mask, minChunkSize, maxChunkSize};
  gTiers.tier2FileSizeMB = 999999999u;
  gTiers.tier3FileSizeMB = 999999999u;
}

void RabinSetTiers(uint32_t tier2FileSizeMB, uint64_t maskT2, uint32_t minT2, uint32_t maxT2,
                   uint32_t tier3FileSizeMB, uint64_t maskT3, uint32_t minT3, uint32_t maxT3) {
  {
    std::lock_guard<std::mutex> g(gTierMutex);
    gTiers.tier2FileSizeMB = tier2FileSizeMB;
    gTiers.tier[1] = {maskT2, minT2, maxT2};
    gTiers.tier3FileSizeMB = tier3FileSizeMB;
    gTiers.tier[2] = {maskT3, minT3, maxT3};
  }
  SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__,
          "Tier 2 file size set at %uMB, avgChunkSize: %u, minChunkSize: %u, maxChunkSize: %u\n", tier2FileSizeMB,
          static_cast<unsigned>(maskT2 + 1), minT2, maxT2);
  SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__,
          "Tier 3 file size set at %uMB, avgChunkSize: %u, minChunkSize: %u, maxChunkSize: %u\n", tier3FileSizeMB,
          static_cast<unsigned>(maskT3 + 1), minT3, maxT3);
}

void RabinReset(_FingerPrintCtlDesc* ctl) {
  ensureMap();
  std::memcpy(ctl->eyeCatcher, kEyeCatcher, sizeof kEyeCatcher);
  ctl->restart = 1;
  ctl->fingerprint = 0;
  ctl->residualCount = 0;
  ctl->windowSize = 0;
  std::memset(ctl->window, 0, sizeof ctl->window);
}

int RabinSetMask(_FingerPrintCtlDesc* ctl, uint64_t fileSize) {
  if (!valid(ctl)) {
    SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "Control block at %p not initialized\n",
            static_cast<void*>(ctl));
    return 2;
  }
  TierTable t;
  {
    std::lock_guard<std::mutex> g(gTierMutex);
    t = gTiers;
  }
  int tier = 2;
  if (fileSize < (static_cast<uint64_t>(t.tier2FileSizeMB) << 20))
    tier = 0;
  else if (fileSize < (static_cast<uint64_t>(t.tier3FileSizeMB) << 20))
    tier = 1;
  ctl->mask = t.tier[tier].mask;
  ctl->minChunkSize = t.tier[tier].minChunk;
  ctl->maxChunkSize = t.tier[tier].maxChunk;
  SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "Using Tier %d for file of size %llu\n", tier + 1,
          static_cast<unsigned long long>(fileSize));
  return 0;
}

int RabinLocateFPSerial(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t numBytes, int32_t* found,
                        uint32_t* offset) {
  *found = 0;
  *offset = 0;
  if (!valid(ctl)) return 2;
  ensureMap();
  // A negative count or no buffer is no data: a negative copy length would crash.
  const int32_t n = numBytes < 0 || buffer == nullptr ? 0 : numBytes;
  unsigned char prev[RABIN_WINDOW];
  const int32_t start = startWindow(ctl, buffer, n, prev);
  if (start < 0) return 1;
  for (int32_t p = start; p < n; ++p) {
    if (step(ctl, buffer, p, prev)) {
      *found = 1;
      *offset = static_cast<uint32_t>(p + 1);
      break;
    }
  }
  ctl->residualCount = 0;
  if (!*found) saveWindow(ctl, buffer, n, prev);
  return 0;
}

int RabinLocateFP(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t numBytes, int32_t* found,
                  uint32_t* offset) {
  *found = 0;
  *offset = 0;
  if (!valid(ctl)) return 2;
  ensureMap();
  if (shInstrOn()) {
    shInstrBegin(SHINSTR_DEDUP_FINGERPRINT);
    shInstrBegin(SHINSTR_API_DEDUP_FINGERPRINT);
  }
  // A negative count or no buffer is no data: a negative copy length would crash.
  const int32_t n = numBytes < 0 || buffer == nullptr ? 0 : numBytes;
  SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "RabinLocateFP: entry, numBytes %d, restart %d, windowSize %u\n",
          n, ctl->restart, ctl->windowSize);
  unsigned char prev[RABIN_WINDOW];
  int rc = 0;
  int32_t p = startWindow(ctl, buffer, n, prev);
  if (p < 0) {
    rc = 1;
  } else {
    // Positions whose outgoing byte came with earlier calls: one by one; all of them
    // while every rolled byte is traced.
    const int32_t serialEnd = shTracing(SHTRACE_FP_DETAIL2) ? n : static_cast<int32_t>(RABIN_WINDOW);
    for (; p < n && p < serialEnd && !*found; ++p) {
      if (step(ctl, buffer, p, prev)) {
        *found = 1;
        *offset = static_cast<uint32_t>(p + 1);
      }
    }
    if (!*found && p < n) {
      const int64_t p0 = p;
      const uint64_t c0 = ctl->windowSize;
      // The first position a mask boundary may fall on, and the forced boundary.
      const uint64_t minC = static_cast<uint64_t>(ctl->minChunkSize) + 1;
      const int64_t e = p0 + static_cast<int64_t>(c0 >= minC ? 0 : minC - c0);
      int64_t f = INT64_MAX;
      if (ctl->maxChunkSize >= 1 && static_cast<uint64_t>(ctl->maxChunkSize) - 1 >= c0)
        f = p0 + static_cast<int64_t>(static_cast<uint64_t>(ctl->maxChunkSize) - 1 - c0);
      const int64_t stop = f < n ? f + 1 : n;
      const int64_t a = e < stop ? e : stop;
      int64_t at = a < stop ? searchFast(buffer, a, stop, ctl->mask) : -1;
      if (at < 0 && f < n) at = f;
      const int64_t last = at >= 0 ? at : n - 1;
      ctl->windowSize = static_cast<uint32_t>(c0 + static_cast<uint64_t>(last - p0 + 1));
      ctl->fingerprint = fingerprintAt(buffer, last);
      if (at >= 0) {
        *found = 1;
        *offset = static_cast<uint32_t>(at + 1);
      }
    }
    ctl->residualCount = 0;
    if (!*found) saveWindow(ctl, buffer, n, prev);
    if (*found)
      SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "RabinLocateFP: boundary at buffer offset %u\n", *offset);
  }
  SHTRACE(SHTRACE_FP_DETAIL1, __FILE_NAME__, __LINE__, "Exiting, rc: %d, found: %s, buffer offset: %u\n", rc,
          *found ? "True" : "False", *offset);
  if (shInstrOn()) {
    shInstrEnd(SHINSTR_API_DEDUP_FINGERPRINT);
    shInstrEnd(SHINSTR_DEDUP_FINGERPRINT);
  }
  return rc;
}

void RabinUseVectorSearch(int level) { gVectorLevel = level < 0 ? 0 : level > 2 ? 2 : level; }
