// GHASH of SP 800-38D (6.4) and its entry.
#include "platform/crxlib/internal.h"

#include <cstring>

namespace crxlib {
namespace {

// Folds data block by block into a 16-byte hash value held as two big-endian 64-bit words. The
// entry checks its arguments, then ghash XORs each block into the accumulator and multiplies it by
// the key. y is both input and output: zeros start a new hash, and an earlier result continues
// one.
uint64_t load64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void store64(unsigned char* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

// x = x * h in GF(2^128) (SP 800-38D Algorithm 1; bit 0 is the top bit of the first byte),
// without branches on the operands.
void multiply(uint64_t x[2], const uint64_t h[2]) {
  uint64_t zh = 0, zl = 0, vh = h[0], vl = h[1];
  for (int i = 0; i < 128; ++i) {
    const uint64_t bit = (i < 64 ? x[0] >> (63 - i) : x[1] >> (127 - i)) & 1;
    // 0 - bit is all ones for 1 and zero for 0, so the addition is masked rather than branched on.
    zh ^= vh & (0 - bit);
    zl ^= vl & (0 - bit);
    const uint64_t lsb = vl & 1;
    vl = (vl >> 1) | (vh << 63);
    // The bit shifted out at the low end is folded back in by the same kind of mask.
    vh = (vh >> 1) ^ (0xe100000000000000ull & (0 - lsb));
  }
  x[0] = zh;
  x[1] = zl;
}

}  // namespace

void ghash(const unsigned char h[16], const unsigned char* in, size_t len, unsigned char y[16]) {
  const uint64_t hk[2] = {load64(h), load64(h + 8)};
  uint64_t acc[2] = {load64(y), load64(y + 8)};
  while (len > 0) {
    // A short last block is filled with zeros: 20 bytes make one full block and one of 4 bytes
    // plus 12 zeros. Splitting data over calls therefore keeps the result only at multiples of 16.
    unsigned char block[16] = {0};
    const size_t n = len < 16 ? len : 16;
    std::memcpy(block, in, n);
    acc[0] ^= load64(block);
    acc[1] ^= load64(block + 8);
    multiply(acc, hk);
    in += n;
    len -= n;
  }
  store64(y, acc[0]);
  store64(y + 8, acc[1]);
}

}  // namespace crxlib

using namespace crxlib;

extern "C" void CRXLIB_FN(GHASH)(void* lib, const unsigned char* h, const unsigned char* in, int inLen,
                                 unsigned char* y) {
  CRXLIB_NEED(lib, );
  if (h == nullptr || y == nullptr || inLen < 0 || (in == nullptr && inLen > 0)) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "GHASH needs a hash key, a value and the input");
    return;
  }
  ghash(h, in, static_cast<size_t>(inLen), y);
}
