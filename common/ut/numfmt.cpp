// Number formatting, size parsing and 64-bit arithmetic.
#include "common/ut/numfmt.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/pathshim.h"
#include "common/ut/base/rc.h"

namespace {

// Error bits numStrFormat leaves in the first output byte.
enum : unsigned char {
  NSF_NO_TEXT = 1,
  NSF_TOO_LONG = 2,
  NSF_NARROW = 4,
  NSF_NO_ROOM = 16,
};

// Formats a text of digits (optional leading "-") right-aligned in a field of
// width - 1 characters with the decimal mark before the last decimals digits
// and thousands separators.  Returns the first character written, or null
// with the error bits in out[0].
char* numStrFormat(const char* digits, char* out, int width, int decimals) {
  unsigned char code = 0;
  size_t len = 0;
  if (digits == nullptr) {
    code |= NSF_NO_TEXT;
  } else {
    len = strlen(digits);
    if (len > 35) code |= NSF_TOO_LONG;
  }
  if (width < 2) code |= NSF_NARROW;
  if (code != 0) {
    if (out != nullptr) out[0] = static_cast<char>(code);
    return nullptr;
  }
  memset(out, ' ', static_cast<size_t>(width - 1));
  out[width - 1] = '\0';

  bool neg = digits[0] == '-';
  const char* d = digits + (neg ? 1 : 0);
  int nd = static_cast<int>(len) - (neg ? 1 : 0);
  if (decimals < 0) decimals = 0;
  char buf[300];
  int pad = (decimals != 0 && nd <= decimals) ? decimals + 1 - nd : 0;
  if (pad + nd >= static_cast<int>(sizeof buf)) {
    out[0] = static_cast<char>(NSF_NO_ROOM);
    return nullptr;
  }
  memset(buf, '0', static_cast<size_t>(pad));
  memcpy(buf + pad, d, static_cast<size_t>(nd));
  int i = pad + nd - 1;
  int pos = width - 2;

  auto put = [&](char c) {
    if (pos < 0) return false;
    out[pos--] = c;
    return true;
  };
  bool ok = true;
  for (int k = 0; ok && k < decimals; ++k) ok = i >= 0 ? put(buf[i--]) : put('0');
  if (ok && decimals != 0) ok = put(decimal_sep);
  int count = 0;
  while (ok && i >= 0) {
    ok = put(buf[i--]);
    if (ok && ++count % 3 == 0 && i >= 0) ok = put(thousand_sep);
  }
  if (ok && neg) ok = put('-');
  if (!ok) {
    out[0] = static_cast<char>(NSF_NO_ROOM);
    return nullptr;
  }
  return out + pos + 1;
}

// Places a 34-character field (number at num) into out of size bytes.
char* placeField(const char* field, const char* num, char* out, uint8_t size) {
  const int kField = 34;
  int room = size - 1;
  char* result;
  if (room >= kField) {
    int lead = room - kField;
    memset(out, ' ', static_cast<size_t>(lead));
    memcpy(out + lead, field, kField);
    result = out + lead + (num - field);
  } else {
    int numLen = static_cast<int>(field + kField - num);
    if (numLen <= room) {
      memcpy(out, field + kField - room, static_cast<size_t>(room));
      result = out + room - numLen;
    } else {
      // Too wide to show: a cut number would read as another value.
      memset(out, '*', static_cast<size_t>(room));
      result = out;
    }
  }
  out[room] = '\0';
  return result;
}

char* formatDigits(const char* digits, char* out, uint8_t size, uint8_t decimals) {
  if (out == nullptr || size < 2) return nullptr;
  char field[36];
  char* num = numStrFormat(digits, field, 35, decimals);
  if (num == nullptr) {
    memset(out, '*', static_cast<size_t>(size - 1));
    out[size - 1] = '\0';
    return out;
  }
  return placeField(field, num, out, size);
}

// Byte-for-byte widening, so that positions stay the same: a converted copy would turn a
// separator byte that is no character of the locale into the conversion error text.
void widenBytes(const char* src, wchar_t* dst) {
  for (;; ++src, ++dst) {
    unsigned char c = static_cast<unsigned char>(*src);
    wint_t w = btowc(c);
    *dst = w == WEOF ? static_cast<wchar_t>(c) : static_cast<wchar_t>(w);
    if (c == 0) break;
  }
}

// Runs a narrow formatter into a scratch and widens the result into out.
template <class F>
wchar_t* widened(wchar_t* out, F format) {
  if (out == nullptr) return nullptr;
  char buf[320];
  char* p = format(buf);
  if (p == nullptr) return nullptr;
  widenBytes(buf, out);
  return out + (p - buf);
}

}  // namespace

char* numFormatInt32ToString(int32_t value, char* out, uint8_t size, uint8_t decimals) {
  char digits[16];
  snprintf(digits, sizeof digits, "%" PRId32, value);
  return formatDigits(digits, out, size, decimals);
}

wchar_t* numFormatInt32ToString(int32_t value, wchar_t* out, uint8_t size, uint8_t decimals) {
  return widened(out, [&](char* b) { return numFormatInt32ToString(value, b, size, decimals); });
}

char* numFormatUint32ToString(uint32_t value, char* out, uint8_t size, uint8_t decimals) {
  char digits[16];
  snprintf(digits, sizeof digits, "%" PRIu32, value);
  return formatDigits(digits, out, size, decimals);
}

wchar_t* numFormatUint32ToString(uint32_t value, wchar_t* out, uint8_t size, uint8_t decimals) {
  return widened(out, [&](char* b) { return numFormatUint32ToString(value, b, size, decimals); });
}

char* numFormatUint64ToString(uint64_t value, char* out, size_t size) {
  if (out == nullptr) return nullptr;
  char digits[24];
  I64toCh(value, digits, 10);
  size_t len = strlen(digits);
  size_t need = len + (len - 1) / 3 + 1;
  if (size < need) return nullptr;
  size_t pos = need - 1;
  out[pos] = '\0';
  size_t count = 0;
  for (size_t i = len; i-- > 0;) {
    out[--pos] = digits[i];
    if (++count % 3 == 0 && i > 0) out[--pos] = thousand_sep;
  }
  return out;
}

wchar_t* numFormatUint64ToString(uint64_t value, wchar_t* out, size_t size) {
  return widened(out, [&](char* b) { return numFormatUint64ToString(value, b, size < 64 ? size : 64); });
}

char* numFormatUint64ToMegKB(uint64_t bytes, char* out, uint8_t width) {
  if (out == nullptr) return nullptr;
  static const char* const kUnits[] = {" B", "KB", "MB", "GB", "TB", "PB"};
  uint32_t number;
  uint8_t decimals = 2;
  int unit;
  if (bytes < 1024) {
    number = static_cast<uint32_t>(bytes);
    decimals = 0;
    unit = 0;
  } else if (bytes < (1ull << 20)) {
    number = static_cast<uint32_t>(bytes * 100 / 1024);
    unit = 1;
  } else if (bytes < (1ull << 30)) {
    number = static_cast<uint32_t>(bytes * 100 / (1ull << 20));
    unit = 2;
  } else {
    int shift = bytes < (1ull << 40) ? 30 : bytes < (1ull << 50) ? 40 : 50;
    unit = shift / 10;
    number = static_cast<uint32_t>(static_cast<double>(bytes) / static_cast<double>(1ull << shift) * 100);
  }
  char numText[40];
  char* num = numFormatUint32ToString(number, numText, 36, decimals);
  char line[320];
  int pad = width > 4 ? width - 4 : 0;
  snprintf(line, sizeof line, "%*s %s", pad, num, kUnits[unit]);
  // At most the width: a number wider than the width less 4 would overrun the output.
  size_t len = strnlen(line, width);
  memcpy(out, line, len);
  out[len] = '\0';
  char* p = out;
  while (*p == ' ') ++p;
  return p;
}

wchar_t* numFormatUint64ToMegKB(uint64_t bytes, wchar_t* out, uint8_t width) {
  return widened(out, [&](char* b) { return numFormatUint64ToMegKB(bytes, b, width); });
}

namespace {

// Rate in hundredths of KB per second, formatted; null when nothing can be made.
char* rateText(uint64_t bytes, double usec, char field[37]) {
  double rate = numCalcOnlyXferRate(bytes, usec) * 100;
  uint64_t hundredths = rate >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(rate);
  char digits[24];
  I64toCh(hundredths, digits, 10);
  return numStrFormat(digits, field, 36, 2);
}

}  // namespace

char* numCalcXferRate(uint64_t bytes, double usec, char* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  char field[37];
  char* p = rateText(bytes, usec, field);
  size_t room = size - 1 < 33 ? size - 1 : 33;
  size_t len = p == nullptr ? 0 : strnlen(p, room);
  if (len > 0) memcpy(out, p, len);
  out[len] = '\0';
  return out;
}

wchar_t* numCalcXferRate(uint64_t bytes, double usec, wchar_t* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  char field[37];
  char* p = rateText(bytes, usec, field);
  size_t len = p == nullptr ? 0 : strnlen(p, size - 1);
  char text[40];
  memcpy(text, p == nullptr ? "" : p, len);
  text[len] = '\0';
  widenBytes(text, out);
  return out;
}

char* i64toca(uint64_t value, char* out, int size, int decimals) {
  if (out == nullptr || size < 2) return nullptr;
  if (decimals < 0) decimals = 0;
  out[size - 1] = '\0';
  int pos = size - 2;
  for (int k = 0; k < decimals; ++k) {
    if (pos < 0) return nullptr;
    out[pos--] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  if (decimals != 0) {
    if (pos < 0) return nullptr;
    out[pos--] = decimal_sep;
  }
  int count = 0;
  do {
    if (pos < 0) return nullptr;
    out[pos--] = static_cast<char>('0' + value % 10);
    value /= 10;
    if (++count % 3 == 0 && value != 0) {
      if (pos < 0) return nullptr;
      out[pos--] = thousand_sep;
    }
  } while (value != 0);
  for (int k = 0; k <= pos; ++k) out[k] = ' ';
  return out + pos + 1;
}

char* ul2a(char* out, uint32_t value) {
  sprintf(out, "%lu", static_cast<unsigned long>(value));
  return out;
}

char* I64toCh(uint64_t value, char* out, uint16_t base) {
  if (out == nullptr) return nullptr;
  const unsigned long long v = value;
  switch (base) {
    case 8: snprintf(out, 24, "%llo", v); return out;
    case 10: snprintf(out, 24, "%llu", v); return out;
    case 16: snprintf(out, 24, "%llX", v); return out;
    default: return nullptr;
  }
}

uint64_t ChtoI64(const char* text, uint16_t base) {
  if (text == nullptr) return 0;
  unsigned long v = 0;
  int got;
  switch (base) {
    case 8: got = sscanf(text, "%lo", &v); break;
    case 10: got = sscanf(text, "%lu", &v); break;
    case 16: got = sscanf(text, "%lX", &v); break;
    default: return 0;
  }
  return got == 1 ? v : 0;
}

double numCalcOnlyXferRate(uint64_t bytes, double usec) {
  if (!(usec > 0)) return 0;
  return (static_cast<double>(bytes) / 1024.0) / (usec / 1000000.0);
}

uint32_t numCalcXferPercentage(double done, uint32_t total) {
  if (total == 0) return 0;
  if (!(done > 0)) done = 0;
  if (done > total) done = total;
  return static_cast<uint32_t>(sin(done / total * 1.57) * 100);
}

uint32_t numReductionRatioX10k(uint64_t before, uint64_t after) {
  if (before == 0 || after >= before) return 0;
  // 128-bit products: after x 10,000 leaves 64 bits from about 1.8e15 on, which would
  // give a wrong ratio.  From (2^64 - 1) / 100 on the ratio is counted in hundredths.
  const unsigned __int128 a = after;
  const unsigned __int128 used = after < UINT64_MAX / 100 ? a * 10000 / before : a * 100 / before * 100;
  return used >= 10000 ? 0 : static_cast<uint32_t>(10000 - used);
}

int numFormatStringToUint64(const char* text, uint64_t* value) {
  if (text == nullptr || text[0] == '\0' || value == nullptr) return RC_INVALID_PARM;
  const char* s = text;
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  // The conversion negates a "-" text: "-5" would be read as a size of 2^64 - 5.
  if (*s == '-') return RC_INVALID_PARM;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = utshim::strToUll(s, &end, 0);
  // A text without a number ("K", "B") would be taken as a size of 0.
  if (errno != 0 || end == s) return RC_INVALID_PARM;
  int n;
  switch (toupper(static_cast<unsigned char>(*end))) {
    case '\0':
    case 'B': n = 0; break;
    case 'K': n = 1; break;
    case 'M': n = 2; break;
    case 'G': n = 3; break;
    case 'T': n = 4; break;
    case 'P': n = 5; break;
    case 'E': n = 6; break;
    default: return RC_INVALID_PARM;
  }
  if (n > 0 && v >= (1ull << (64 - 10 * n))) {
    *value = 0;
    return RC_INVALID_PARM;
  }
  *value = static_cast<uint64_t>(v) << (10 * n);
  return RC_OK;
}

int numFormatStringToUint64(const wchar_t* text, uint64_t* value) {
  if (text == nullptr || text[0] == L'\0' || value == nullptr) return RC_INVALID_PARM;
  // A text that has no narrow form is invalid: the failed copy would report it as no memory.
  mbstate_t st{};
  const wchar_t* s = text;
  if (wcsrtombs(nullptr, &s, 0, &st) == static_cast<size_t>(-1)) return RC_INVALID_PARM;
  char* narrow = utshim::dupNarrow(text, __FILE_NAME__, __LINE__);
  if (narrow == nullptr) return RC_NO_MEMORY;
  int rc = numFormatStringToUint64(narrow, value);
  utshim::release(narrow, __FILE_NAME__, __LINE__);
  return rc;
}

uint64_t Mul64(uint64_t a, uint64_t b, uint16_t* overflow) {
  if (overflow != nullptr) *overflow = 0;
  return a * b;
}

uint64_t Div64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  if (dividend == 0 || divisor == 0) {
    if (remainder != nullptr) *remainder = 0;
    return 0;
  }
  if (remainder != nullptr) *remainder = dividend % divisor;
  return dividend / divisor;
}

double Div64byU64(uint64_t dividend, uint64_t divisor) {
  if (dividend == 0 || divisor == 0) return 0;
  return static_cast<double>(dividend) / static_cast<double>(divisor);
}

double Div64byU32(uint64_t dividend, uint32_t divisor) {
  if (dividend == 0 || divisor == 0) return 0;
  return static_cast<double>(dividend) / static_cast<double>(divisor);
}

uint32_t Percent64(uint64_t part, uint64_t whole) {
  if (whole == 0) return 100;
  if (part == 0) return 0;
  // Unsigned 128 bits: part x 100 overflows signed 64 bits from about 9.2e16 on, which
  // would give a wrong percentage.
  unsigned __int128 p = static_cast<unsigned __int128>(part) * 100 / whole;
  return p > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(p);
}

dsUint160_t Set160(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  return dsUint160_t{{w0, w1, w2, w3, w4}};
}

dsUint160_t Make160(uint32_t low) { return dsUint160_t{{0, 0, 0, 0, low}}; }
