// Number formatting for display (separators and decimal mark of the number
// format setting, read at each call), size-value parsing and 64-bit arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

// 160-bit unsigned value, most significant word first (the API headers declare the
// same record under the same guard).
#ifndef ZOR_DSUINT160_T
#define ZOR_DSUINT160_T
struct dsUint160_t {
  uint32_t part[5];
};
#endif

// value right-aligned in size - 1 characters with separators; decimals > 0 takes
// it as fixed point (12345 with 2 decimals is 123.45).  Returns the number's
// first character in out; null when out is null or size is below 2.  A number
// wider than size - 1 characters shows as size - 1 asterisks.
char* numFormatInt32ToString(int32_t value, char* out, uint8_t size, uint8_t decimals);
wchar_t* numFormatInt32ToString(int32_t value, wchar_t* out, uint8_t size, uint8_t decimals);
char* numFormatUint32ToString(uint32_t value, char* out, uint8_t size, uint8_t decimals);
wchar_t* numFormatUint32ToString(uint32_t value, wchar_t* out, uint8_t size, uint8_t decimals);
// value with separators, no padding; null when size cannot hold it.
char* numFormatUint64ToString(uint64_t value, char* out, size_t size);
wchar_t* numFormatUint64ToString(uint64_t value, wchar_t* out, size_t size);
// Byte count scaled to " B", KB, MB, GB, TB or PB, as "<number> <unit>" with the
// number right-aligned in width - 4 characters.  out holds width + 1; the line
// is cut at width characters.  Returns its first non-blank character.
char* numFormatUint64ToMegKB(uint64_t bytes, char* out, uint8_t width);
wchar_t* numFormatUint64ToMegKB(uint64_t bytes, wchar_t* out, uint8_t width);
// KB per second with two decimals, at most size - 1 characters.
char* numCalcXferRate(uint64_t bytes, double usec, char* out, size_t size);
wchar_t* numCalcXferRate(uint64_t bytes, double usec, wchar_t* out, size_t size);
// value right-aligned in size - 1 characters with separators and decimals;
// returns its first digit, null when out is null, size is below 2 or it does
// not fit.
char* i64toca(uint64_t value, char* out, int size, int decimals);
// "%lu" of value; returns out.
char* ul2a(char* out, uint32_t value);
// Base 8, 10 or 16 (upper case) text of value; null for other bases.
char* I64toCh(uint64_t value, char* out, uint16_t base);

// (bytes / 1,024) / (usec / 1,000,000); 0 when usec is 0.
double numCalcOnlyXferRate(uint64_t bytes, double usec);
// sin(done / total x 1.57) x 100, truncated, done clamped to 0..total; 0 when
// total is 0.
uint32_t numCalcXferPercentage(double done, uint32_t total);
// Data saved by reduction in hundredths of a percent (0..10,000).
uint32_t numReductionRatioX10k(uint64_t before, uint64_t after);
// A size: a number (decimal, 0 octal, 0x hexadecimal) with an optional unit
// B, K, M, G, T, P or E (powers of 1,024).  0, or 109 for an invalid text or a
// value beyond 64 bits (the wide form also 102 when memory is short).
int numFormatStringToUint64(const char* text, uint64_t* value);
int numFormatStringToUint64(const wchar_t* text, uint64_t* value);
// Base 8, 10 or 16 value of text; 0 for other bases or no number.
uint64_t ChtoI64(const char* text, uint16_t base);

uint64_t Mul64(uint64_t a, uint64_t b, uint16_t* overflow = nullptr);
// Quotient with *remainder; both 0 when either value is 0.
uint64_t Div64(uint64_t dividend, uint64_t divisor, uint64_t* remainder);
double Div64byU64(uint64_t dividend, uint64_t divisor);
double Div64byU32(uint64_t dividend, uint32_t divisor);
// part x 100 / whole, truncated; 100 when whole is 0, 0 when part is 0.
uint32_t Percent64(uint64_t part, uint64_t whole);
dsUint160_t Set160(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
dsUint160_t Make160(uint32_t low);
