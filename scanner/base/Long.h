// A 64-bit two's-complement integer kept as two 32-bit words.
#pragma once

#include <stdint.h>

class Long {
 public:
  Long() : lo(0), hi(0) {}
  Long(uint32_t low, int32_t high) : lo(low), hi(high) {}

  uint32_t low() const { return lo; }
  int32_t high() const { return hi; }
  int64_t toInt64() const { return (int64_t)(((uint64_t)(uint32_t)hi << 32) | lo); }

  Long& operator+=(const Long& o);
  Long& operator-=(const Long& o);
  // Multiplication by a 32-bit factor.
  Long& operator*=(int32_t factor);
  // Division by a 32-bit divisor; nothing changes for a divisor of 0 or a value of 0.
  Long& operator/=(int32_t divisor);
  Long& operator&=(const Long& o);
  Long& operator|=(const Long& o);
  Long& operator^=(const Long& o);
  // n from 1 to 31; n <= 0 leaves the value; the right shift is arithmetic.
  Long& operator<<=(int n);
  Long& operator>>=(int n);

  // The other's low word serves as factor or divisor.
  Long operator+(const Long& o) const;
  Long operator-(const Long& o) const;
  Long operator*(const Long& o) const;
  Long operator/(const Long& o) const;

  bool operator==(const Long& o) const { return hi == o.hi && lo == o.lo; }
  bool operator!=(const Long& o) const { return !(*this == o); }
  bool operator<(const Long& o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
  bool operator<=(const Long& o) const { return !(o < *this); }
  bool operator>(const Long& o) const { return o < *this; }
  bool operator>=(const Long& o) const { return !(*this < o); }

 private:
  void set(uint64_t v) {
    lo = (uint32_t)v;
    hi = (int32_t)(uint32_t)(v >> 32);
  }
  uint64_t bits() const { return ((uint64_t)(uint32_t)hi << 32) | lo; }

  uint32_t lo;
  int32_t hi;
};
