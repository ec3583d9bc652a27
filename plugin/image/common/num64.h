// Arithmetic on the 64-bit value held as two 32-bit halves (dsStruct64_t of the API:
// high half first).  Unsigned, results modulo 2^64.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

inline uint64_t d64Value(dsStruct64_t x) { return (static_cast<uint64_t>(x.hi) << 32) | x.lo; }
inline dsStruct64_t d64From(uint64_t v) {
  dsStruct64_t x;
  x.hi = static_cast<uint32_t>(v >> 32);
  x.lo = static_cast<uint32_t>(v);
  return x;
}

dsStruct64_t dMake64(uint32_t n);
dsStruct64_t dIncr64(dsStruct64_t x, uint32_t n);
dsStruct64_t dDecr64(dsStruct64_t x, uint32_t n);
dsStruct64_t dAdd64(dsStruct64_t x, dsStruct64_t y);
dsStruct64_t dSub64(dsStruct64_t x, dsStruct64_t y);
// Shift x in place by n bits.
void dShiftR64(dsStruct64_t* x, unsigned n);
void dShiftL64(dsStruct64_t* x, unsigned n);
// x * y; overflow is 1 when a one bit of x left the top before a later bit of y was added.
dsStruct64_t dMul64(dsStruct64_t x, dsStruct64_t y, int* overflow);
// x / y with the remainder; y of 0 gives 0 and leaves the remainder untouched.
dsStruct64_t dDiv64(dsStruct64_t x, dsStruct64_t y, dsStruct64_t* remainder);
// Decimal digits of x into text (21 bytes at least) and its address; another base gives null.
char* dI64toCh(const dsStruct64_t* x, char* text, int base);
// The value of a digit string in the base; a character that is no digit below it gives 0.
dsStruct64_t dChtoI64(const char* text, int base);
