// The SHA-2 engine.
#include "kit/core/kry/ntxkrysha2.h"

#include <cstring>
#include <memory>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Computes SHA-224, SHA-256, SHA-384 and SHA-512 digests of whole messages held in memory. Both
// digestData methods go through hashWhole, which resets the engine, builds a padded copy of the
// message, feeds it block by block to digestDataUpdate and reads the result with digestDataFinal.
// The running value lives in d_state, so one engine object can serve messages one after another
// but not two at once. The update methods take full blocks only and know nothing of padding.
// Message copies, schedules and states are overwritten after use, because an HMAC passes key
// material through them.
const unsigned kKry = NTXTRACE_COMP_KRY;

// FIPS 180-4 4.2.2 and 5.3.
const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};
const uint32_t H256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// Eight words like H256, though only seven are output: the eighth still takes part in the rounds.
// The different start keeps a SHA-224 digest from being just a shortened SHA-256 digest.
const uint32_t H224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

// FIPS 180-4 4.2.3 and 5.3.
const ntxint64 K512[80] = {
    ntxint64(0x428a2f98, 0xd728ae22), ntxint64(0x71374491, 0x23ef65cd), ntxint64(0xb5c0fbcf, 0xec4d3b2f),
    ntxint64(0xe9b5dba5, 0x8189dbbc), ntxint64(0x3956c25b, 0xf348b538), ntxint64(0x59f111f1, 0xb605d019),
    ntxint64(0x923f82a4, 0xaf194f9b), ntxint64(0xab1c5ed5, 0xda6d8118), ntxint64(0xd807aa98, 0xa3030242),
    ntxint64(0x12835b01, 0x45706fbe), ntxint64(0x243185be, 0x4ee4b28c), ntxint64(0x550c7dc3, 0xd5ffb4e2),
    ntxint64(0x72be5d74, 0xf27b896f), ntxint64(0x80deb1fe, 0x3b1696b1), ntxint64(0x9bdc06a7, 0x25c71235),
    ntxint64(0xc19bf174, 0xcf692694), ntxint64(0xe49b69c1, 0x9ef14ad2), ntxint64(0xefbe4786, 0x384f25e3),
    ntxint64(0x0fc19dc6, 0x8b8cd5b5), ntxint64(0x240ca1cc, 0x77ac9c65), ntxint64(0x2de92c6f, 0x592b0275),
    ntxint64(0x4a7484aa, 0x6ea6e483), ntxint64(0x5cb0a9dc, 0xbd41fbd4), ntxint64(0x76f988da, 0x831153b5),
    ntxint64(0x983e5152, 0xee66dfab), ntxint64(0xa831c66d, 0x2db43210), ntxint64(0xb00327c8, 0x98fb213f),
    ntxint64(0xbf597fc7, 0xbeef0ee4), ntxint64(0xc6e00bf3, 0x3da88fc2), ntxint64(0xd5a79147, 0x930aa725),
    ntxint64(0x06ca6351, 0xe003826f), ntxint64(0x14292967, 0x0a0e6e70), ntxint64(0x27b70a85, 0x46d22ffc),
    ntxint64(0x2e1b2138, 0x5c26c926), ntxint64(0x4d2c6dfc, 0x5ac42aed), ntxint64(0x53380d13, 0x9d95b3df),
    ntxint64(0x650a7354, 0x8baf63de), ntxint64(0x766a0abb, 0x3c77b2a8), ntxint64(0x81c2c92e, 0x47edaee6),
    ntxint64(0x92722c85, 0x1482353b), ntxint64(0xa2bfe8a1, 0x4cf10364), ntxint64(0xa81a664b, 0xbc423001),
    ntxint64(0xc24b8b70, 0xd0f89791), ntxint64(0xc76c51a3, 0x0654be30), ntxint64(0xd192e819, 0xd6ef5218),
    ntxint64(0xd6990624, 0x5565a910), ntxint64(0xf40e3585, 0x5771202a), ntxint64(0x106aa070, 0x32bbd1b8),
    ntxint64(0x19a4c116, 0xb8d2d0c8), ntxint64(0x1e376c08, 0x5141ab53), ntxint64(0x2748774c, 0xdf8eeb99),
    ntxint64(0x34b0bcb5, 0xe19b48a8), ntxint64(0x391c0cb3, 0xc5c95a63), ntxint64(0x4ed8aa4a, 0xe3418acb),
    ntxint64(0x5b9cca4f, 0x7763e373), ntxint64(0x682e6ff3, 0xd6b2b8a3), ntxint64(0x748f82ee, 0x5defb2fc),
    ntxint64(0x78a5636f, 0x43172f60), ntxint64(0x84c87814, 0xa1f0ab72), ntxint64(0x8cc70208, 0x1a6439ec),
    ntxint64(0x90befffa, 0x23631e28), ntxint64(0xa4506ceb, 0xde82bde9), ntxint64(0xbef9a3f7, 0xb2c67915),
    ntxint64(0xc67178f2, 0xe372532b), ntxint64(0xca273ece, 0xea26619c), ntxint64(0xd186b8c7, 0x21c0c207),
    ntxint64(0xeada7dd6, 0xcde0eb1e), ntxint64(0xf57d4f7f, 0xee6ed178), ntxint64(0x06f067aa, 0x72176fba),
    ntxint64(0x0a637dc5, 0xa2c898a6), ntxint64(0x113f9804, 0xbef90dae), ntxint64(0x1b710b35, 0x131c471b),
    ntxint64(0x28db77f5, 0x23047d84), ntxint64(0x32caab7b, 0x40c72493), ntxint64(0x3c9ebe0a, 0x15c9bebc),
    ntxint64(0x431d67c4, 0x9c100d4c), ntxint64(0x4cc5d4be, 0xcb3e42b6), ntxint64(0x597f299c, 0xfc657e2a),
    ntxint64(0x5fcb6fab, 0x3ad6faec), ntxint64(0x6c44198c, 0x4a475817)
};
// The first argument of ntxint64 is the high half. The high halves here repeat H256, a quick check
// after any edit of the tables.
const ntxint64 H512[8] = {ntxint64(0x6a09e667, 0xf3bcc908), ntxint64(0xbb67ae85, 0x84caa73b),
                          ntxint64(0x3c6ef372, 0xfe94f82b), ntxint64(0xa54ff53a, 0x5f1d36f1),
                          ntxint64(0x510e527f, 0xade682d1), ntxint64(0x9b05688c, 0x2b3e6c1f),
                          ntxint64(0x1f83d9ab, 0xfb41bd6b), ntxint64(0x5be0cd19, 0x137e2179)};
// The low halves repeat H224.
const ntxint64 H384[8] = {ntxint64(0xcbbb9d5d, 0xc1059ed8), ntxint64(0x629a292a, 0x367cd507),
                          ntxint64(0x9159015a, 0x3070dd17), ntxint64(0x152fecd8, 0xf70e5939),
                          ntxint64(0x67332667, 0xffc00b31), ntxint64(0x8eb44a87, 0x68581511),
                          ntxint64(0xdb0c2e0d, 0x64f98fa7), ntxint64(0x47b5481d, 0xbefa4fa4)};

// Big-endian whatever the host order, and p needs no alignment. Each byte is widened to uint32_t
// before its shift; as a promoted int, a byte of 0x80 or more shifted by 24 would run into the
// sign bit. Bytes 80 00 00 01 give 0x80000001.
inline uint32_t load32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Wipes an array of 64-bit values member by member; the barrier keeps the stores.
void wipe(ntxint64* v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) v[i] = ntxint64();
  // The empty statement takes v as input and declares memory touched, so the compiler must assume
  // the zeros are read and cannot drop the loop as dead stores, even just before an array goes out
  // of scope.
  __asm__ __volatile__("" : : "r"(v) : "memory");
}

// One whole message (FIPS 180-4 5.1 and 6): a zeroed work area of n blocks that holds
// the message, 0x80 and the length field of lengthBytes bytes (8 or 16), each block
// compressed in order, the area wiped and released.  The length field holds the whole
// bit count, so the digest is right for a message of any length.
template <class Engine>
NTXBuffer hashWhole(Engine& engine, const NTXASNCBuffer& message, unsigned lengthBytes) {
  // Starts from the initial values, so nothing of an earlier message or of separate
  // digestDataUpdate calls enters this digest.
  engine.digestDataInit();
  const uint64_t length = message.length();
  // The + 1 leaves room for the 0x80 byte as well as the length field. With 64-byte blocks and an
  // 8-byte field, 55 bytes give 63 / 64 + 1 = 1 block, while 56 give 64 / 64 + 1 = 2.
  const uint64_t blocks = (length + lengthBytes) / Engine::kBlock + 1;
  const uint64_t size = blocks * Engine::kBlock;
  std::unique_ptr<unsigned char[]> area(new unsigned char[size]);
  // The zeros are part of the format: they fill the gap between 0x80 and the length field, and the
  // upper bytes of a 16-byte field that are not written below.
  ntx_memset(area.get(), 0, size, nullptr);
  // An empty message skips the copy, since its data pointer may be null; it still yields one block
  // of padding.
  if (length) std::memcpy(area.get(), message.data(), length);
  area[length] = 0x80;
  unsigned char* end = area.get() + size;
  const uint64_t bits = length << 3;
  // Written backwards from the end, so the count is big-endian: 3 bytes are 24 bits, which puts
  // 0x18 in the last byte. The cast of i to int matters, as -1 - i in unsigned arithmetic would
  // wrap to a huge positive index.
  for (unsigned i = 0; i < 8; ++i) end[-1 - static_cast<int>(i)] = static_cast<unsigned char>(bits >> (8 * i));
  // The shift by 3 pushes the top three bits of length out of bits; they belong in the ninth byte
  // from the end.
  if (lengthBytes == 16) end[-9] = static_cast<unsigned char>(length >> 61);
  // Each block is compressed into the state left by the one before, so the order is part of the
  // result.
  for (uint64_t i = 0; i < blocks; ++i) engine.digestDataUpdate(area.get() + i * Engine::kBlock);
  ntx_memset(area.get(), 0, size, nullptr);
  area.reset();
  return engine.digestDataFinal();
}

}  // namespace

ntxint64::~ntxint64() {}

// Big-endian output of the value, or for n = 6 of its top six bytes: 0x0102030405060708 gives 01
// to 06. With another n nothing is written and out keeps its old contents, without an error.
void ntxint64::get(unsigned char* out, int n) const {
  if (n != 8 && n != 6) return;
  unsigned char b[8];
  store32(b, d_high);
  store32(b + 4, d_low);
  std::memcpy(out, b, static_cast<size_t>(n));
}

ntxRorevazeKRYUtilitySHA2::~ntxRorevazeKRYUtilitySHA2() {}

// full selects SHA-256, otherwise SHA-224. The state is set here too, so blocks may be fed without
// a separate digestDataInit.
ntxRorevazeKRYUtilitySHA256::ntxRorevazeKRYUtilitySHA256(bool full) : ntxRorevazeKRYUtilitySHA2(full) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "ntxRorevazeKRYUtilitySHA256::ctor");
  digestDataInit();
}

// digestDataFinal leaves the state in place, so the last digest stays in the object until this
// wipe or the next digestDataInit.
ntxRorevazeKRYUtilitySHA256::~ntxRorevazeKRYUtilitySHA256() { ntx_memset(d_state, 0, sizeof d_state, nullptr); }

void ntxRorevazeKRYUtilitySHA256::digestDataInit() { std::memcpy(d_state, d_full ? H256 : H224, sizeof d_state); }

// One round; eight per pass with the variables renamed instead of shifted.
#define NTXKRY_R256(a, b, c, d, e, f, g, h, t)                                           \
  do {                                                                                   \
    const uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) +             \
                        ((e & f) ^ (~e & g)) + K256[t] + w[t];                           \
    const uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) +                 \
                        ((a & b) ^ (a & c) ^ (b & c));                                   \
    d += t1;                                                                             \
    h = t1 + t2;                                                                         \
  } while (0)

// Mixes one block into d_state. Exactly 64 bytes are read from block; there is no buffering or
// byte count, so padding is up to the caller, as hashWhole does it.
void ntxRorevazeKRYUtilitySHA256::digestDataUpdate(const unsigned char* block) {
  // The message schedule may hold key material (the HMAC pads): wiped at the end.
  uint32_t w[64];
  for (unsigned t = 0; t < 16; ++t) w[t] = load32(block + 4 * t);
  // Each new word is built from earlier ones, so the loop must run upwards: w[16] comes from w[0],
  // w[1], w[9] and w[14]. Sums wrap modulo 2^32 as the standard wants.
  for (unsigned t = 16; t < 64; ++t) {
    // The last term is a plain shift, not a third rotation; the same holds for s1.
    const uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = d_state[0], b = d_state[1], c = d_state[2], d = d_state[3];
  uint32_t e = d_state[4], f = d_state[5], g = d_state[6], h = d_state[7];
  // A round writes only its d and h arguments. The new a lands in h, so the next call names h
  // first, and after eight calls every variable is back in its own role. The round count must
  // therefore stay a multiple of eight.
  for (unsigned t = 0; t < 64; t += 8) {
    NTXKRY_R256(a, b, c, d, e, f, g, h, t);
    NTXKRY_R256(h, a, b, c, d, e, f, g, t + 1);
    NTXKRY_R256(g, h, a, b, c, d, e, f, t + 2);
    NTXKRY_R256(f, g, h, a, b, c, d, e, t + 3);
    NTXKRY_R256(e, f, g, h, a, b, c, d, t + 4);
    NTXKRY_R256(d, e, f, g, h, a, b, c, t + 5);
    NTXKRY_R256(c, d, e, f, g, h, a, b, t + 6);
    NTXKRY_R256(b, c, d, e, f, g, h, a, t + 7);
  }
  // The old state is added to the round output, not replaced by it; without this the rounds could
  // be run backwards from the result.
  d_state[0] += a;
  d_state[1] += b;
  d_state[2] += c;
  d_state[3] += d;
  d_state[4] += e;
  d_state[5] += f;
  d_state[6] += g;
  d_state[7] += h;
  ntx_memset(w, 0, sizeof w, nullptr);
}

// Only writes out the current state, with no padding of its own, so the result is a message digest
// only after the padded last block has gone in. SHA-224 drops the eighth word and gives 28 bytes.
NTXBuffer ntxRorevazeKRYUtilitySHA256::digestDataFinal() const {
  unsigned char out[32];
  const unsigned words = d_full ? 8 : 7;
  for (unsigned i = 0; i < words; ++i) store32(out + 4 * i, d_state[i]);
  NTXBuffer r(static_cast<unsigned long>(4 * words), out);
  // Must follow the construction of r, which takes its bytes from out.
  ntx_memset(out, 0, sizeof out, nullptr);
  return r;
}

// The 8 is the size of the length field in bytes. Any state from earlier blocks is discarded.
NTXBuffer ntxRorevazeKRYUtilitySHA256::digestData(const NTXASNCBuffer& message) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "ntxRorevazeKRYUtilitySHA256::digestData");
  return hashWhole(*this, message, 8);
}

// full selects SHA-512, otherwise SHA-384.
ntxRorevazeKRYUtilitySHA512::ntxRorevazeKRYUtilitySHA512(bool full) : ntxRorevazeKRYUtilitySHA2(full) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "ntxRorevazeKRYUtilitySHA512::ctor");
  digestDataInit();
}

ntxRorevazeKRYUtilitySHA512::~ntxRorevazeKRYUtilitySHA512() { wipe(d_state, 8); }

// Loads all eight words for SHA-384 as well; only digestDataFinal cuts the output.
void ntxRorevazeKRYUtilitySHA512::digestDataInit() {
  for (unsigned i = 0; i < 8; ++i) d_state[i] = d_full ? H512[i] : H384[i];
}

namespace {

inline ntxint64 load64(const unsigned char* p) { return ntxint64(load32(p), load32(p + 4)); }

// a is a copy, so += changes no schedule word when w[t - 16] is passed in.
inline ntxint64 add(ntxint64 a, const ntxint64& b) { return a += b; }

}  // namespace

// The 64-bit round, with the same renaming as NTXKRY_R256 but its own rotation counts. It picks up
// K512 and w from the place of use. h is read into t1 before it is overwritten, and its arguments
// must be plain variables, as d and h are assigned.
#define NTXKRY_R512(a, b, c, d, e, f, g, h, t)                                           \
  do {                                                                                   \
    ntxint64 t1 = h;                                                                     \
    t1 += e.rotr(14) ^ e.rotr(18) ^ e.rotr(41);                                          \
    t1 += (e & f) ^ (~e & g);                                                            \
    t1 += K512[t];                                                                       \
    t1 += w[t];                                                                          \
    ntxint64 t2 = a.rotr(28) ^ a.rotr(34) ^ a.rotr(39);                                  \
    t2 += (a & b) ^ (a & c) ^ (b & c);                                                   \
    d += t1;                                                                             \
    h = t1;                                                                              \
    h += t2;                                                                             \
  } while (0)

// As the 32-bit version, but reads exactly 128 bytes and runs 80 rounds, in ten passes of eight.
void ntxRorevazeKRYUtilitySHA512::digestDataUpdate(const unsigned char* block) {
  ntxint64 w[80];
  for (unsigned t = 0; t < 16; ++t) w[t] = load64(block + 8 * t);
  for (unsigned t = 16; t < 80; ++t) {
    const ntxint64 s0 = w[t - 15].rotr(1) ^ w[t - 15].rotr(8) ^ (w[t - 15] >> 7);
    const ntxint64 s1 = w[t - 2].rotr(19) ^ w[t - 2].rotr(61) ^ (w[t - 2] >> 6);
    // The sums wrap modulo 2^64; a carry out of the low half has to reach the high half, so the
    // halves cannot be added separately.
    w[t] = add(add(add(w[t - 16], s0), w[t - 7]), s1);
  }
  ntxint64 a = d_state[0], b = d_state[1], c = d_state[2], d = d_state[3];
  ntxint64 e = d_state[4], f = d_state[5], g = d_state[6], h = d_state[7];
  for (unsigned t = 0; t < 80; t += 8) {
    NTXKRY_R512(a, b, c, d, e, f, g, h, t);
    NTXKRY_R512(h, a, b, c, d, e, f, g, t + 1);
    NTXKRY_R512(g, h, a, b, c, d, e, f, t + 2);
    NTXKRY_R512(f, g, h, a, b, c, d, e, t + 3);
    NTXKRY_R512(e, f, g, h, a, b, c, d, t + 4);
    NTXKRY_R512(d, e, f, g, h, a, b, c, t + 5);
    NTXKRY_R512(c, d, e, f, g, h, a, b, t + 6);
    NTXKRY_R512(b, c, d, e, f, g, h, a, t + 7);
  }
  d_state[0] += a;
  d_state[1] += b;
  d_state[2] += c;
  d_state[3] += d;
  d_state[4] += e;
  d_state[5] += f;
  d_state[6] += g;
  d_state[7] += h;
  // The first 16 words are the block itself, which for an HMAC pad is the key combined with a
  // constant.
  wipe(w, 80);
}

// SHA-384 writes six of the eight words, 48 bytes; SHA-512 writes all 64. The state is not
// changed.
NTXBuffer ntxRorevazeKRYUtilitySHA512::digestDataFinal() const {
  unsigned char out[64];
  const unsigned words = d_full ? 8 : 6;
  for (unsigned i = 0; i < words; ++i) d_state[i].get(out + 8 * i, 8);
  NTXBuffer r(static_cast<unsigned long>(8 * words), out);
  ntx_memset(out, 0, sizeof out, nullptr);
  return r;
}

// With a 16-byte length field and 128-byte blocks, 111 bytes still fit one block (127 / 128 + 1)
// and 112 take two.
NTXBuffer ntxRorevazeKRYUtilitySHA512::digestData(const NTXASNCBuffer& message) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "ntxRorevazeKRYUtilitySHA512::digestData");
  return hashWhole(*this, message, 16);
}
