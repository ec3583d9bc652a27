/*
 * Does 64-bit arithmetic on split values, mostly by joining the halves with d64Value, working on a
 * uint64_t and splitting again with d64From. dIncr64 and dDecr64 work on the halves directly and
 * carry or borrow by hand.
 */
#include "plugin/image/common/num64.h"

#include <cstring>

dsStruct64_t dMake64(uint32_t n) { return d64From(n); }

dsStruct64_t dIncr64(dsStruct64_t x, uint32_t n) {
  uint32_t lo = x.lo + n;
  // A wrapped sum is smaller than the old low half: 0xFFFFFFFF + 1 gives 0, so 1 carries into hi.
  if (lo < x.lo) x.hi += 1;
  x.lo = lo;
  return x;
}

dsStruct64_t dDecr64(dsStruct64_t x, uint32_t n) {
  // The borrow is tested before lo changes; hi 1, lo 0 less 1 gives hi 0, lo 0xFFFFFFFF.
  if (x.lo < n) x.hi -= 1;
  x.lo -= n;
  return x;
}

dsStruct64_t dAdd64(dsStruct64_t x, dsStruct64_t y) { return d64From(d64Value(x) + d64Value(y)); }
dsStruct64_t dSub64(dsStruct64_t x, dsStruct64_t y) { return d64From(d64Value(x) - d64Value(y)); }

void dShiftR64(dsStruct64_t* x, unsigned n) {
  if (x == nullptr) return;
  *x = n >= 64 ? d64From(0) : d64From(d64Value(*x) >> n);
}

void dShiftL64(dsStruct64_t* x, unsigned n) {
  if (x == nullptr) return;
  *x = n >= 64 ? d64From(0) : d64From(d64Value(*x) << n);
}

dsStruct64_t dMul64(dsStruct64_t x, dsStruct64_t y, int* overflow) {
  uint64_t a = d64Value(x), b = d64Value(y), r = 0;
  int lost = 0;
  bool shiftedOut = false;
  while (b != 0) {
    if (b & 1) {
      if (shiftedOut) lost = 1;
      r += a;
    }
    b >>= 1;
    // The last used bit of y needs no further shift, so 2^63 * 1 reports no overflow while 2^63 *
    // 2 does.
    if (b != 0) {
      if (a & (1ULL << 63)) shiftedOut = true;
      a <<= 1;
    }
  }
  if (overflow) *overflow = lost;
  return d64From(r);
}

dsStruct64_t dDiv64(dsStruct64_t x, dsStruct64_t y, dsStruct64_t* remainder) {
  uint64_t d = d64Value(y);
  if (d == 0) return d64From(0);
  uint64_t n = d64Value(x), q = 0, r = 0;
  // Binary long division from the top bit: 7 / 2 ends with q = 3 and r = 1.
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= 1ULL << bit;
    }
  }
  if (remainder) *remainder = d64From(r);
  return d64From(q);
}

char* dI64toCh(const dsStruct64_t* x, char* text, int base) {
  if (x == nullptr || text == nullptr || base != 10) return nullptr;
  char digits[24];
  int len = 0;
  uint64_t v = d64Value(*x);
  // Running once before the test makes 0 print as "0"; digits come out lowest first and are
  // reversed below.
  do {
    digits[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < len; ++i) text[i] = digits[len - 1 - i];
  text[len] = '\0';
  return text;
}

dsStruct64_t dChtoI64(const char* text, int base) {
  if (text == nullptr || base < 2 || base > 36) return d64From(0);
  size_t len = std::strlen(text);
  uint64_t value = 0, place = 1;
  // Reads from the right: "1f" in base 16 is 15 * 1 + 1 * 16 = 31.
  for (size_t i = len; i-- > 0;) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else return d64From(0);
    if (digit >= base) return d64From(0);
    value += static_cast<uint64_t>(digit) * place;
    place *= static_cast<uint64_t>(base);
  }
  return d64From(value);
}
