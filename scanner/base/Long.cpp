#include "scanner/base/Long.h"

Long& Long::operator+=(const Long& o) {
  uint32_t sum = lo + o.lo;
  uint32_t carry = sum < lo ? 1 : 0;
  lo = sum;
  hi = (int32_t)((uint32_t)hi + (uint32_t)o.hi + carry);
  return *this;
}

Long& Long::operator-=(const Long& o) {
  uint32_t borrow = lo < o.lo ? 1 : 0;
  lo = lo - o.lo;
  hi = (int32_t)((uint32_t)hi - (uint32_t)o.hi - borrow);
  return *this;
}

Long& Long::operator*=(int32_t factor) {
  set(bits() * (uint64_t)(int64_t)factor);
  return *this;
}

Long& Long::operator/=(int32_t divisor) {
  if (divisor == 0 || (lo == 0 && hi == 0)) return *this;
  uint64_t v = bits();
  bool negative = hi < 0;
  uint64_t magnitude = negative ? 0 - v : v;
  int64_t d = divisor;
  uint64_t dm = d < 0 ? 0 - (uint64_t)d : (uint64_t)d;
  uint64_t q = magnitude / dm;
  if (negative != (d < 0)) q = 0 - q;
  set(q);
  return *this;
}

Long& Long::operator&=(const Long& o) {
  lo &= o.lo;
  hi &= o.hi;
  return *this;
}

Long& Long::operator|=(const Long& o) {
  lo |= o.lo;
  hi |= o.hi;
  return *this;
}

Long& Long::operator^=(const Long& o) {
  lo ^= o.lo;
  hi ^= o.hi;
  return *this;
}

Long& Long::operator<<=(int n) {
  if (n <= 0) return *this;
  set(bits() << (n & 63));
  return *this;
}

Long& Long::operator>>=(int n) {
  if (n <= 0) return *this;
  int64_t v = (int64_t)bits();
  set((uint64_t)(v >> (n & 63)));
  return *this;
}

Long Long::operator+(const Long& o) const {
  Long r(*this);
  return r += o;
}

Long Long::operator-(const Long& o) const {
  Long r(*this);
  return r -= o;
}

Long Long::operator*(const Long& o) const {
  Long r(*this);
  return r *= (int32_t)o.lo;
}

Long Long::operator/(const Long& o) const {
  Long r(*this);
  return r /= (int32_t)o.lo;
}
