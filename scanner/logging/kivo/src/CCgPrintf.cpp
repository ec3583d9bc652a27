/*
 * Formats printf-style text into a CxStringBuff in three passes. CxPrintfProcessFmts cuts the
 * format into literal and directive pieces and notes the type of each argument, CxPrintfFetchArgs
 * reads the arguments in the order of their numbers, and cxPrintfEmitAll walks the pieces and
 * writes them through Out. The order is fixed, because a va_list can be read only when the types
 * are known. CxStringBuffPrintfV runs the three over one set of lists per thread, whose storage is
 * kept between calls.
 */
#include "scanner/logging/kivo/src/CCgPrintf.h"

#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <string>

#include "scanner/logging/kivo/src/util/CxFile.h"

namespace {

// ---- parsing

// A decimal number starting with 1..9 at *p; false when there is none.  *overflow is set
// for a number that does not fit 31 bits.
bool Number(const char* f, size_t* p, int32_t* out, bool* overflow) {
  // A leading 0 does not start a number because it is a flag: in "%08d" the flag loop takes the 0
  // and this reads the 8.
  if (f[*p] < '1' || f[*p] > '9') return false;
  long long v = 0;
  while (f[*p] >= '0' && f[*p] <= '9') {
    v = v * 10 + (f[*p] - '0');
    if (v > INT_MAX) *overflow = true;
    ++*p;
  }
  *out = *overflow ? 0 : (int32_t)v;
  return true;
}

// With room left the piece is stored directly; otherwise the list grows first, and false means
// that it could not.
bool AddPiece(CxPrintfFmtList* l, const CxPrintfFmt& piece) {
  if (l->pieces && l->count < l->capacity) {
    l->pieces[l->count++] = piece;
    return true;
  }
  if (!CxListEnsureCapacity(reinterpret_cast<void**>(&l->pieces), &l->capacity, &l->count, l->count + 1,
                            sizeof(CxPrintfFmt)))
    return false;
  l->pieces[l->count++] = piece;
  return true;
}

// Both offsets are inclusive: in "ab%d" the literal runs from 0 to 1. No text is copied, so the
// format must stay alive until the pieces have been emitted.
bool AddLiteral(CxPrintfFmtList* l, size_t first, size_t last) {
  CxPrintfFmt piece{};
  piece.kind = 1;
  piece.first = (int32_t)first;
  piece.second = (int32_t)last;
  return AddPiece(l, piece);
}

// Describes argument n with a type (a number named twice keeps the last type).
bool Describe(CxPrintfArgList* a, int32_t n, uint8_t type) {
  // Keeps n + 1, the new count, within 32 bits.
  if (n < 0 || n >= INT_MAX - 1) return false;
  if (n >= a->count && a->args && n < a->capacity) {
    // CxPrintfScratch::clear only sets the count to 0, so reused slots still hold types of an
    // earlier call. Blanked, the numbers a format skips, such as 1 and 2 when it has only "%3$d",
    // reach CxPrintfFetchArgs with type 0.
    for (int32_t i = a->count; i <= n; ++i) a->args[i] = CxPrintfArg{};
    a->count = n + 1;
  } else if (n >= a->count) {
    int32_t old = a->count;
    int32_t keep = a->args ? a->count : 0;
    if (!CxListEnsureCapacity(reinterpret_cast<void**>(&a->args), &a->capacity, &keep, n + 1, sizeof(CxPrintfArg)))
      return false;
    for (int32_t i = old; i <= n; ++i) a->args[i] = CxPrintfArg{};
    a->count = n + 1;
  }
  a->args[n].type = type;
  return true;
}

// Gives the type that va_arg must read for a conversion and its length; reading with another type
// is undefined behaviour. 'i' needs no case because the parser has turned it into 'd'.
uint8_t TypeOf(char c, uint8_t len) {
  switch (c) {
    case 'd':
      switch (len) {
        case CX_LEN_H: return CX_ARG_SHORT;
        case CX_LEN_HH: return CX_ARG_SCHAR;
        case CX_LEN_L: return CX_ARG_LONG;
        case CX_LEN_LL: case CX_LEN_I64: case CX_LEN_Q: return CX_ARG_LONGLONG;
        case CX_LEN_J: return CX_ARG_INTMAX;
        case CX_LEN_Z: return CX_ARG_SSIZE;
        case CX_LEN_T: return CX_ARG_PTRDIFF;
        default: return CX_ARG_INT;
      }
    case 'o': case 'u': case 'x': case 'X':
      switch (len) {
        case CX_LEN_H: return CX_ARG_USHORT;
        case CX_LEN_HH: return CX_ARG_UCHAR;
        case CX_LEN_L: return CX_ARG_ULONG;
        case CX_LEN_LL: case CX_LEN_I64: case CX_LEN_Q: return CX_ARG_ULONGLONG;
        case CX_LEN_J: return CX_ARG_UINTMAX;
        case CX_LEN_Z: return CX_ARG_SIZE;
        case CX_LEN_T: return CX_ARG_PTRDIFF;
        default: return CX_ARG_UINT;
      }
    case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': case 'a': case 'A':
      return len == CX_LEN_LD ? CX_ARG_LONGDOUBLE : CX_ARG_DOUBLE;
    case 'c': return len == CX_LEN_L ? CX_ARG_WCHAR : CX_ARG_INT;
    case 's': return len == CX_LEN_L ? CX_ARG_WSTRING : CX_ARG_STRING;
    case 'C': return CX_ARG_WCHAR;
    case 'S': return CX_ARG_WSTRING;
    case 'p': return CX_ARG_POINTER;
    // The argument is typed as a pointer so that fetching works, but EmitOne refuses the directive
    // and nothing is written through it.
    case 'n':
      switch (len) {
        case CX_LEN_HH: return CX_ARG_STRING;
        case CX_LEN_H: return CX_ARG_NPTR_SHORT;
        case CX_LEN_L: case CX_LEN_Z: case CX_LEN_T: return CX_ARG_NPTR_LONG;
        case CX_LEN_LL: case CX_LEN_I64: case CX_LEN_Q: case CX_LEN_J: return CX_ARG_NPTR_LONGLONG;
        default: return CX_ARG_NPTR_INT;
      }
  }
  return 0;
}

// "*", "*n$": the argument number of a star, or false for no star.
bool Star(const char* f, size_t* p, CxPrintfFmtList* l, int32_t* arg, bool* overflow) {
  if (f[*p] != '*') return false;
  ++*p;
  // q runs ahead on trial, since the digits belong to the star only if a '$' follows. A plain star
  // takes the next argument at once, before the directive's own value: "%*d" has its width in
  // argument 0 and its value in argument 1. "%*2$d" takes the width from argument 1.
  size_t q = *p;
  int32_t n;
  if (Number(f, &q, &n, overflow) && f[q] == '$') {
    *arg = n - 1;
    l->positional = 1;
    *p = q + 1;
  } else {
    *arg = l->nextArg++;
  }
  return true;
}

bool IsConversion(char c) {
  switch (c) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'e': case 'f': case 'g':
    case 'E': case 'F': case 'G': case 'a': case 'A': case 'c': case 's': case 'C': case 'S':
    case 'p': case 'n':
      return true;
    default:
      return false;
  }
}

// ---- emitting

struct Out {
  // The target of all output. The first failure turns ok false, and from then on bytes, raw and
  // fill do nothing, so the emitters need to look at ok only at their end.
  CxStringBuff* b;
  bool ok;
  // n bytes straight into the storage when it has room.
  bool fast(const char* p, size_t n) {
    // More room than n is needed because of the closing NUL: with capacity 10 and length 4, 5
    // bytes fit and 6 do not.
    if (!b->text || (size_t)b->capacity - (size_t)b->length <= n) return false;
    memcpy(b->text + b->length, p, n);
    b->length += (int32_t)n;
    b->text[b->length] = 0;
    return true;
  }
  // For literal pieces of the format, which cannot contain a NUL; converted values can and go
  // through raw.
  void bytes(const char* p, size_t n) {
    if (!ok || !n || fast(p, n)) return;
    ok = CxStringBuffAppendStrN(b, p, (int32_t)n);
  }
  void raw(const char* p, size_t n) {
    if (!ok || !n || fast(p, n)) return;
    // Bytes may include NULs (converted characters): append them one by one then.
    if (memchr(p, 0, n)) {
      for (size_t i = 0; i < n && ok; ++i) ok = CxStringBuffAppendChar(b, p[i]);
    } else {
      ok = CxStringBuffAppendStrN(b, p, (int32_t)n);
    }
  }
  void fill(char c, long n) {
    if (!ok || n <= 0) return;
    // Widths and precisions from the format end up here, so a huge one makes the formatting fail
    // before anything is reserved.
    if (n > 0x7ffffff0L || !CxStringBuffReserve(b, (int32_t)n)) {
      ok = false;
      return;
    }
    memset(b->text + b->length, c, (size_t)n);
    b->length += (int32_t)n;
    b->text[b->length] = 0;
  }
};

// prefix (sign and "0x"), zeros, body, within the width.
void Finish(Out& o, int32_t width, uint8_t flags, const char* prefix, size_t prefixLen, long zeros,
            const char* body, size_t bodyLen, bool zeroFill = true) {
  // Width 6 with prefix "-" and body "42" gives three blanks and "-42", with the minus flag "-42"
  // and three blanks, and with the zero flag "-00042", the zeros between sign and digits. The
  // minus flag wins over the zero flag. A width of -1, meaning none, never pads.
  long len = (long)prefixLen + zeros + (long)bodyLen;
  long pad = width > len ? width - len : 0;
  if (flags & CX_PRINTF_MINUS) {
    o.raw(prefix, prefixLen);
    o.fill('0', zeros);
    o.raw(body, bodyLen);
    o.fill(' ', pad);
  } else if ((flags & CX_PRINTF_ZERO) && zeroFill) {
    o.raw(prefix, prefixLen);
    o.fill('0', pad + zeros);
    o.raw(body, bodyLen);
  } else {
    o.fill(' ', pad);
    o.raw(prefix, prefixLen);
    o.fill('0', zeros);
    o.raw(body, bodyLen);
  }
}

// Groups the digits at digits[0..n) by the locale's thousands separator into out (320
// bytes); the length, or n unchanged (copied) when the locale does not group.
size_t Group(const char* digits, size_t n, char* out, size_t outSize) {
  struct lconv* lc = localeconv();
  const char* sep = lc ? lc->thousands_sep : nullptr;
  const char* grouping = lc ? lc->grouping : nullptr;
  size_t sepLen = sep ? strlen(sep) : 0;
  if (!sepLen || !grouping || !*grouping || n > outSize) {
    memcpy(out, digits, n);
    return n;
  }
  // Built from the right into a scratch area, then moved to the front.
  char scratch[320];
  size_t pos = sizeof scratch;
  // Each byte of grouping is a group size, counted from the right; the last one repeats and
  // CHAR_MAX ends the grouping. With a comma as separator, size 3 turns 1234567 into 1,234,567,
  // and sizes 3 and 2 turn it into 12,34,567.
  const char* g = grouping;
  int size = (unsigned char)*g;
  int inGroup = 0;
  bool grouping_on = size != CHAR_MAX && size > 0;
  for (size_t i = n; i-- > 0;) {
    if (grouping_on && inGroup == size) {
      // 0 says that the grouped text does not fit; both callers then keep the plain digits.
      if (pos < sepLen) return 0;
      pos -= sepLen;
      memcpy(scratch + pos, sep, sepLen);
      inGroup = 0;
      if (g[1]) {
        ++g;
        size = (unsigned char)*g;
        if (size == CHAR_MAX || size <= 0) grouping_on = false;
      }
    }
    if (pos == 0) return 0;
    scratch[--pos] = digits[i];
    ++inGroup;
  }
  size_t len = sizeof scratch - pos;
  if (len > outSize) return 0;
  memcpy(out, scratch + pos, len);
  return len;
}

// The range test relies on the NPTR types having consecutive values, from CX_ARG_NPTR_INT to
// CX_ARG_NPTR_LONGLONG.
bool IsPointerType(uint8_t t) { return t == CX_ARG_POINTER || (t >= CX_ARG_NPTR_INT && t <= CX_ARG_NPTR_LONGLONG) || t == CX_ARG_STRING || t == CX_ARG_WSTRING; }

// The value as an integer directive sees it: integers as stored, pointers by their address,
// floating values by the first 64 bits of their storage (an argument named again with
// another type).
int64_t IntegerBits(const CxPrintfArg& a) {
  if (IsPointerType(a.type)) return (int64_t)(uintptr_t)a.value.p;
  if (a.type == CX_ARG_DOUBLE || a.type == CX_ARG_LONGDOUBLE) {
    int64_t bits;
    memcpy(&bits, &a.value.f, sizeof bits);
    return bits;
  }
  return a.value.i;
}

// Makes the digits without a sign, groups them if asked, then works out precision zeros and prefix
// and leaves the padding to Finish. Zeros that come from the precision are not grouped.
bool EmitInteger(Out& o, const CxPrintfFmt& d, const CxPrintfArg& a, int32_t width, int32_t precision) {
  char c = d.conversion;
  uint8_t flags = d.flags;
  int64_t value = IntegerBits(a);
  uint64_t magnitude = (uint64_t)value;
  bool negative = false;
  if (c == 'd' && value < 0) {
    negative = true;
    // Negating as unsigned also works for the smallest int64_t, where -value would overflow: the
    // magnitude is then 9223372036854775808.
    magnitude = 0 - (uint64_t)value;
  }
  unsigned base = c == 'o' ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
  const char* set = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // As in standard C, a precision makes an integer conversion ignore the zero flag.
  if (precision >= 0) flags &= (uint8_t)~CX_PRINTF_ZERO;
  if (precision == 0 && magnitude == 0) return true;  // nothing at all, no padding either
  // Right to left into a small buffer; 32-bit division while the value fits.
  char rev[32];
  size_t n = 0;
  uint64_t v = magnitude;
  // In base 10, 5000000000 goes round once, giving the digit 0, and leaves 500000000 for the
  // 32-bit loop. The longest result, 64 bits in octal, has 22 digits and fits rev.
  while (v > 0xFFFFFFFFu) {
    rev[n++] = set[v % base];
    v /= base;
  }
  uint32_t v32 = (uint32_t)v;
  if (base == 10) {
    // Runs at least once, so the value 0 still gets its digit.
    do {
      rev[n++] = (char)('0' + v32 % 10);
      v32 /= 10;
    } while (v32);
  } else {
    const unsigned shift = base == 16 ? 4 : 3, mask = base - 1;
    do {
      rev[n++] = set[v32 & mask];
      v32 >>= shift;
    } while (v32);
  }
  char digits[32];
  for (size_t i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
  char grouped[320];
  const char* body = digits;
  size_t bodyLen = n;
  if ((flags & CX_PRINTF_QUOTE) && (c == 'd' || c == 'u')) {
    size_t g = Group(digits, n, grouped, sizeof grouped);
    if (g) {
      body = grouped;
      bodyLen = g;
    }
  }
  // Counted from the ungrouped digits: 42 with precision 5 gets three zeros and becomes 00042.
  long zeros = precision > (long)n ? precision - (long)n : 0;
  // The octal mark is a leading 0, added only when neither digits nor precision supply one: 8
  // becomes 010, while 0 stays 0.
  if (c == 'o' && (flags & CX_PRINTF_HASH) && zeros == 0 && body[0] != '0') zeros = 1;
  char prefix[3];
  size_t prefixLen = 0;
  if (c == 'd') {
    if (negative)
      prefix[prefixLen++] = '-';
    else if (flags & CX_PRINTF_PLUS)
      prefix[prefixLen++] = '+';
    else if (flags & CX_PRINTF_SPACE)
      prefix[prefixLen++] = ' ';
  }
  // 'p' shares the hexadecimal digits but gets no 0x, and neither does the value 0.
  if ((c == 'x' || c == 'X') && (flags & CX_PRINTF_HASH) && magnitude != 0) {
    prefix[prefixLen++] = '0';
    prefix[prefixLen++] = c;
  }
  Finish(o, width, flags, prefix, prefixLen, zeros, body, bodyLen);
  return o.ok;
}

// The first n significant decimal digits of v (n <= 19; v > 0, finite) and the position of
// the decimal point: v = 0.d1 d2 ... x 10^point.
void Decimal(long double v, int n, char* digits, int* point) {
  // For 42.5 and n = 4 the digits are 4250 and point is 2, as 0.4250 x 10^2. qecvt_r does the
  // rounding to n digits; when it fails, the result reads as 0.
  char buf[64];
  int sign = 0;
  if (qecvt_r(v, n, point, &sign, buf, sizeof buf) != 0) {
    memset(digits, '0', (size_t)n);
    *point = 1;
    return;
  }
  size_t got = strlen(buf);
  for (int i = 0; i < n; ++i) digits[i] = (size_t)i < got ? buf[i] : '0';
}

// The locale's decimal point can be longer than one byte, so callers handle it as a string.
const char* DecimalPoint() {
  struct lconv* lc = localeconv();
  return lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
}

// Style e: the body (without sign) into out.
void StyleE(long double v, int precision, bool hash, char letter, std::string& out) {
  // At most 19 digits are computed and the places after them are filled with zeros. 1234.5 with
  // precision 2 asks for three digits, gets 123 with point 4, and becomes 1.23e+03.
  int nsig = precision + 1 < 19 ? precision + 1 : 19;
  char d[20];
  int point = 1, exponent = 0;
  if (v == 0) {
    memset(d, '0', (size_t)nsig);
  } else {
    Decimal(v, nsig, d, &point);
    exponent = point - 1;
  }
  out.push_back(d[0]);
  if (precision > 0 || hash) out += DecimalPoint();
  for (int i = 1; i < nsig; ++i) out.push_back(d[i]);
  for (int i = nsig; i < precision + 1; ++i) out.push_back('0');
  out.push_back(letter);
  out.push_back(exponent < 0 ? '-' : '+');
  int e = exponent < 0 ? -exponent : exponent;
  // The exponent's digits are collected in reverse and brought to at least two: 3 is written as
  // 03, 123 stays as it is.
  char ed[8];
  int en = 0;
  do {
    ed[en++] = (char)('0' + e % 10);
    e /= 10;
  } while (e);
  if (en < 2) ed[en++] = '0';
  while (en > 0) out.push_back(ed[--en]);
}

// Style f: integer digits (into intPart) and precision decimals, rounded by hand from 19
// significant digits.
void StyleF(long double v, int precision, std::string& intPart, std::string& fraction) {
  char d[21];
  int point = 1;
  int n = 19;
  if (v == 0) {
    memset(d, '0', 19);
    point = 1;
  } else {
    Decimal(v, 19, d + 1, &point);
    d[0] = '0';
  }
  // d[1..19] are the digits; d[0] takes a carry out of the first digit.
  char* digits = v == 0 ? d : d + 1;
  if (v != 0) {
    // keep is the index of the first digit to drop. For 9.96 with one decimal the digits are 996
    // and so on, point is 1 and keep is 2; the 6 carries through both nines into d[0] and gives
    // 10.0. A half goes up: 0.125 with two decimals gives 0.13.
    long keep = (long)point + precision;
    if (keep >= 0 && keep < n) {
      bool carry = digits[keep] >= '5';
      for (long i = keep; i < n; ++i) digits[i] = '0';
      for (long i = keep - 1; carry && i >= -1; --i) {
        if (digits[i] == '9') {
          digits[i] = '0';
        } else {
          digits[i] = (char)(digits[i] + 1);
          carry = false;
        }
      }
      // The carry left the first digit, so the number is one digit longer in front, and digits,
      // point and n must move together.
      if (d[0] == '1') {
        digits = d;
        ++point;
        ++n;
      }
    } else if (keep < 0) {
      // The first digit lies at least two places after the last wanted decimal and cannot round it
      // up: 0.0001 with one decimal gives 0.0.
      memset(digits, '0', (size_t)n);
    }
  }
  // Positions outside the computed digits read as 0. That supplies the zero after the point in
  // 0.05 as well as the places after the 19th digit of a large number.
  auto at = [&](long i) { return i >= 0 && i < n ? digits[i] : '0'; };
  if (point <= 0)
    intPart = "0";
  else
    for (long i = 0; i < point; ++i) intPart.push_back(at(i));
  for (long i = 0; i < precision; ++i) fraction.push_back(at(point + i));
}

bool EmitFloat(Out& o, const CxPrintfFmt& d, const CxPrintfArg& a, int32_t width, int32_t precision) {
  // An argument that was named again with another type holds no floating value, so the directive
  // fails.
  if (a.type != CX_ARG_DOUBLE && a.type != CX_ARG_LONGDOUBLE) return false;
  long double v = a.value.f;
  char c = d.conversion;
  uint8_t flags = d.flags;
  bool upper = c == 'E' || c == 'F' || c == 'G' || c == 'A';
  char prefix[2];
  size_t prefixLen = 0;
  // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
  if (signbit(v))
    prefix[prefixLen++] = '-';
  else if (flags & CX_PRINTF_PLUS)
    prefix[prefixLen++] = '+';
  else if (flags & CX_PRINTF_SPACE)
    prefix[prefixLen++] = ' ';
  v = fabsl(v);
  if (c == 'a' || c == 'A') {
    Finish(o, width, flags, prefix, prefixLen, 0, "", 0);
    return o.ok;
  }
  if (isnan(v) || isinf(v)) {
    const char* text = isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    // The final false keeps the zero flag from padding with zeros, so the width is filled with
    // blanks.
    Finish(o, width, flags, prefix, prefixLen, 0, text, 3, false);
    return o.ok;
  }
  if (precision < 0) precision = 6;
  bool hash = flags & CX_PRINTF_HASH;
  bool group = (flags & CX_PRINTF_QUOTE) && (c == 'f' || c == 'g' || c == 'G');
  std::string body;
  // Serves f and g. strip is set for g without '#': trailing zeros go, and if no decimals are left
  // the decimal point is not written either. Only the integer part is grouped.
  auto fixed = [&](int decimals, bool strip) {
    std::string intPart, fraction;
    StyleF(v, decimals, intPart, fraction);
    if (strip)
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (group) {
      char grouped[320];
      size_t g = Group(intPart.data(), intPart.size(), grouped, sizeof grouped);
      if (g) intPart.assign(grouped, g);
    }
    body = intPart;
    if (!fraction.empty() || hash) body += DecimalPoint();
    body += fraction;
  };
  if (c == 'e' || c == 'E') {
    StyleE(v, precision, hash, upper ? 'E' : 'e', body);
  } else if (c == 'f' || c == 'F') {
    fixed(precision, false);
  } else {  // g, G
    // For g the precision counts significant digits, and 0 is taken as 1.
    int P = precision == 0 ? 1 : precision;
    if (P > 19) P = 19;
    int exponent = 0;
    if (v != 0) {
      char dd[20];
      int point = 1;
      // The exponent is read after rounding to P digits: 99.96 with P = 3 becomes 100, so the
      // exponent is 2 and not 1.
      Decimal(v, P, dd, &point);
      exponent = point - 1;
    }
    // With P = 6, 1234567 has exponent 6 and takes style e as 1.23457e+06, while 0.0001234 has
    // exponent -4 and stays in fixed style.
    if (exponent < -4 || exponent >= P) {
      StyleE(v, P - 1, hash, upper ? 'E' : 'e', body);
      if (!hash) {
        // Zeros are cut from the mantissa alone, then a decimal point left bare: 1.20000e+10
        // becomes 1.2e+10 and 1.00000e+10 becomes 1e+10.
        size_t e = body.find(upper ? 'E' : 'e');
        std::string mantissa = body.substr(0, e), rest = body.substr(e);
        const std::string point = DecimalPoint();
        size_t dot = mantissa.find(point);
        if (dot != std::string::npos) {
          while (mantissa.size() > dot + point.size() && mantissa.back() == '0') mantissa.pop_back();
          if (mantissa.size() == dot + point.size()) mantissa.resize(dot);
        }
        body = mantissa + rest;
      }
    } else {
      // Turns significant digits into decimals: 0.0001234 with P = 6 gets 6 - (-4 + 1) = 9 of
      // them, 0.000123400, and then loses the two zeros at the end.
      fixed(P - (exponent + 1), !hash);
      if (!hash) {
        const std::string point = DecimalPoint();
        if (body.size() >= point.size() && body.compare(body.size() - point.size(), point.size(), point) == 0)
          body.resize(body.size() - point.size());
      }
    }
  }
  Finish(o, width, flags, prefix, prefixLen, 0, body.data(), body.size());
  return o.ok;
}

// Width and precision count bytes. The zero flag is not looked at, so padding is blanks.
bool EmitNarrow(Out& o, const CxPrintfFmt& d, const CxPrintfArg& a, int32_t width, int32_t precision) {
  const char* text;
  size_t n;
  char byte;
  if (d.conversion == 'c') {
    // A single byte that may be 0, which Out::raw writes like any other. The precision has no
    // effect on it.
    byte = (char)(unsigned char)IntegerBits(a);
    text = &byte;
    n = 1;
  } else {
    // Without this test the bits of an argument of another type would be used as an address.
    if (a.type != CX_ARG_STRING) return false;
    text = a.value.p ? static_cast<const char*>(a.value.p) : "(null)";
    // With a precision no byte beyond it is read, so a text at least that long needs no NUL. A
    // null pointer's "(null)" is cut as well: precision 3 gives "(nu".
    n = precision >= 0 ? strnlen(text, (size_t)precision) : strlen(text);
  }
  long pad = width > (long)n ? width - (long)n : 0;
  if (!(d.flags & CX_PRINTF_MINUS)) o.fill(' ', pad);
  o.raw(text, n);
  if (d.flags & CX_PRINTF_MINUS) o.fill(' ', pad);
  return o.ok;
}

bool EmitWide(uc_ch_t* h, Out& o, const CxPrintfFmt& d, const CxPrintfArg& a, int32_t width, int32_t precision) {
  bool single = d.conversion == 'C' || d.conversion == 'c';
  pur_init();
  uc_ch_t* cs = h ? h : pur_get_def_cs();
  if (single) {
    char mb[8];
    int n = pur_wctomb(cs, mb, (pur_wchar_t)IntegerBits(a));
    // A character that cannot be converted fails the directive and with it the rest of the
    // formatting.
    if (n < 0) return false;
    long pad = width > n ? width - n : 0;
    if (!(d.flags & CX_PRINTF_MINUS)) o.fill(' ', pad);
    o.raw(mb, (size_t)n);
    if (d.flags & CX_PRINTF_MINUS) o.fill(' ', pad);
    return o.ok;
  }
  if (a.type != CX_ARG_WSTRING) return false;
  const pur_wchar_t* units = static_cast<const pur_wchar_t*>(a.value.p);
  if (!units) {
    CxPrintfArg text{};
    text.type = CX_ARG_STRING;
    text.value.p = "(null)";
    CxPrintfFmt narrow = d;
    narrow.conversion = 's';
    return EmitNarrow(o, narrow, text, width, precision);
  }
  // Measure whole characters within the precision; the shift state is put back after.
  uc_ch_t* handle = cs;
  // Blanks on the left are written before the text, so its length must be known first. Measuring
  // moves fromState, and the conversion proper has to start from the same state, so it is put back
  // after success and failure alike.
  uint8_t saved = handle->fromState;
  long total = 0;
  for (const pur_wchar_t* p = units; *p; ++p) {
    char mb[8];
    int n = pur_wctomb(cs, mb, *p);
    if (n < 0) {
      handle->fromState = saved;
      return false;
    }
    // The precision counts bytes but splits no character: three characters of 2 bytes with
    // precision 5 give 4 bytes.
    if (precision >= 0 && total + n > precision) break;
    total += n;
  }
  handle->fromState = saved;
  long pad = width > total ? width - total : 0;
  if (!(d.flags & CX_PRINTF_MINUS)) o.fill(' ', pad);
  if (o.ok && !CxStringBuffAppendWStrN(o.b, cs, units, (int32_t)total)) o.ok = false;
  if (d.flags & CX_PRINTF_MINUS) o.fill(' ', pad);
  return o.ok;
}

bool EmitOne(uc_ch_t* h, Out& o, const CxPrintfFmt& d, const CxPrintfArgList* a) {
  int32_t width = d.width, precision = d.precision;
  // A "*" argument named again with another type gives the bits of what it holds.
  if (d.widthArg >= 0) {
    if (d.widthArg >= a->count) return false;
    int64_t w = IntegerBits(a->args[d.widthArg]);
    width = w < 0 || w > INT_MAX ? -1 : (int32_t)w;
  }
  if (d.precisionArg >= 0) {
    if (d.precisionArg >= a->count) return false;
    int64_t p = IntegerBits(a->args[d.precisionArg]);
    // A negative precision counts as none given, as in standard C.
    precision = p < 0 || p > INT_MAX ? -1 : (int32_t)p;
  }
  if (d.first < 0 || d.first >= a->count) return false;
  const CxPrintfArg& v = a->args[d.first];
  switch (d.conversion) {
    case 'd': case 'o': case 'u': case 'x': case 'X': case 'p':
      return EmitInteger(o, d, v, width, precision);
    case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': case 'a': case 'A':
      return EmitFloat(o, d, v, width, precision);
    case 'c':
      if (d.length == CX_LEN_L) return EmitWide(h, o, d, v, width, precision);
      return EmitNarrow(o, d, v, width, precision);
    case 's':
      if (d.length == CX_LEN_L) return EmitWide(h, o, d, v, width, precision);
      return EmitNarrow(o, d, v, width, precision);
    case 'C': case 'S':
      return EmitWide(h, o, d, v, width, precision);
    default:  // 'n'
      // Nothing is stored through the argument; the formatting ends at this directive.
      return false;
  }
}

}  // namespace

// Returns 0 when the whole format is understood and 1 otherwise. It appends to both lists and goes
// on from nextArg, so they must be cleared beforehand.
int CxPrintfProcessFmts(const char* f, CxPrintfFmtList* l, CxPrintfArgList* a) {
  if (!f || !l || !a) return 1;
  l->format = f;
  size_t i = 0;
  while (f[i]) {
    if (f[i] != '%') {
      size_t start = i;
      const char* pct = strchr(f + i, '%');
      i = pct ? (size_t)(pct - f) : i + strlen(f + i);
      if (!AddLiteral(l, start, i - 1)) return 1;
      continue;
    }
    if (f[i + 1] == '%') {
      // The second '%' itself serves as a literal of one character.
      if (!AddLiteral(l, i + 1, i + 1)) return 1;
      i += 2;
      continue;
    }
    CxPrintfFmt d{};
    d.kind = 0;
    d.first = -1;
    d.widthArg = d.width = d.precisionArg = d.precision = -1;
    d.conversion = '?';
    bool overflow = false;
    size_t p = i + 1, q = p;
    int32_t n;
    // Digits at this place are an argument number or a width, and only the '$' tells. Without it p
    // stays put, and in "%5d" the 5 is read again below as the width.
    if (Number(f, &q, &n, &overflow) && f[q] == '$') {
      d.first = n - 1;
      l->positional = 1;
      p = q + 1;
    }
    // The trial above may have set the flag for digits that are now read again.
    overflow = false;
    for (bool more = true; more;) {
      switch (f[p]) {
        case '-': d.flags |= CX_PRINTF_MINUS; ++p; break;
        case '0': d.flags |= CX_PRINTF_ZERO; ++p; break;
        case '+': d.flags |= CX_PRINTF_PLUS; ++p; break;
        case ' ': d.flags |= CX_PRINTF_SPACE; ++p; break;
        case '#': d.flags |= CX_PRINTF_HASH; ++p; break;
        case '\'': d.flags |= CX_PRINTF_QUOTE; ++p; break;
        default: more = false;
      }
    }
    if (!Star(f, &p, l, &d.widthArg, &overflow)) {
      q = p;
      if (Number(f, &q, &n, &overflow)) {
        d.width = n;
        p = q;
      }
    }
    if (f[p] == '.') {
      ++p;
      if (!Star(f, &p, l, &d.precisionArg, &overflow)) {
        q = p;
        if (Number(f, &q, &n, &overflow)) {
          d.precision = n;
          p = q;
        }
      }
    }
    if (overflow) return 1;
    // A character is looked at only when the one before it matched, so reading ahead does not pass
    // the closing NUL.
    if (f[p] == 'h') {
      d.length = f[p + 1] == 'h' ? CX_LEN_HH : CX_LEN_H;
      p += d.length == CX_LEN_HH ? 2 : 1;
    } else if (f[p] == 'l') {
      d.length = f[p + 1] == 'l' ? CX_LEN_LL : CX_LEN_L;
      p += d.length == CX_LEN_LL ? 2 : 1;
    } else if (f[p] == 'L') {
      d.length = CX_LEN_LD;
      ++p;
    } else if (f[p] == 'I' && f[p + 1] == '6' && f[p + 2] == '4') {
      d.length = CX_LEN_I64;
      p += 3;
    } else if (f[p] == 'j' || f[p] == 'q' || f[p] == 't' || f[p] == 'z' || f[p] == 'Z') {
      d.length = f[p] == 'j' ? CX_LEN_J : f[p] == 'q' ? CX_LEN_Q : f[p] == 't' ? CX_LEN_T : CX_LEN_Z;
      ++p;
    }
    char c = f[p];
    // Also catches a format that ends inside a directive, since the closing NUL is no conversion.
    if (!IsConversion(c)) return 1;
    d.conversion = c == 'i' ? 'd' : c;
    // Numbered after the stars: in "%*.*f" the width is argument 0, the precision 1 and the value
    // 2.
    if (d.first < 0) d.first = l->nextArg++;
    d.second = TypeOf(d.conversion, d.length);
    if (d.widthArg >= 0 && !Describe(a, d.widthArg, CX_ARG_INT)) return 1;
    if (d.precisionArg >= 0 && !Describe(a, d.precisionArg, CX_ARG_INT)) return 1;
    // Described last, so when the value shares its number with a star, the value's type holds.
    if (!Describe(a, d.first, (uint8_t)d.second)) return 1;
    if (!AddPiece(l, d)) return 1;
    i = p + 1;
  }
  return 0;
}

int CxPrintfFetchArgs(CxPrintfArgList* a, va_list ap) {
  if (!a) return 1;
  // A va_list is read forward only, so each number up to the highest needs a type. A gap ends the
  // fetch, because without its type the arguments after it cannot be reached.
  for (int32_t i = 0; i < a->count; ++i) {
    CxPrintfArg& x = a->args[i];
    switch (x.type) {
      case CX_ARG_INT: x.value.i = va_arg(ap, int); break;
      // Types smaller than int arrive promoted, and the cast restores their range: 65537 for "%hd"
      // becomes 1.
      case CX_ARG_SHORT: x.value.i = (short)va_arg(ap, int); break;
      case CX_ARG_SCHAR: x.value.i = (signed char)va_arg(ap, int); break;
      // Widened without sign, so 4294967295 stays positive in the 64-bit slot.
      case CX_ARG_UINT: x.value.i = (int64_t)va_arg(ap, unsigned); break;
      case CX_ARG_USHORT: x.value.i = (unsigned short)va_arg(ap, int); break;
      case CX_ARG_UCHAR: x.value.i = (unsigned char)va_arg(ap, int); break;
      case CX_ARG_WCHAR: x.value.i = (pur_wchar_t)va_arg(ap, int); break;
      case CX_ARG_LONG: x.value.i = va_arg(ap, long); break;
      case CX_ARG_ULONG: x.value.i = (int64_t)va_arg(ap, unsigned long); break;
      case CX_ARG_LONGLONG: x.value.i = va_arg(ap, long long); break;
      case CX_ARG_ULONGLONG: x.value.i = (int64_t)va_arg(ap, unsigned long long); break;
      case CX_ARG_INTMAX: x.value.i = va_arg(ap, intmax_t); break;
      case CX_ARG_UINTMAX: x.value.i = (int64_t)va_arg(ap, uintmax_t); break;
      case CX_ARG_SSIZE: x.value.i = va_arg(ap, ssize_t); break;
      case CX_ARG_SIZE: x.value.i = (int64_t)va_arg(ap, size_t); break;
      case CX_ARG_PTRDIFF: x.value.i = va_arg(ap, ptrdiff_t); break;
      case CX_ARG_DOUBLE: x.value.f = va_arg(ap, double); break;
      case CX_ARG_LONGDOUBLE: x.value.f = va_arg(ap, long double); break;
      case CX_ARG_POINTER:
      case CX_ARG_NPTR_INT:
      case CX_ARG_NPTR_SHORT:
      case CX_ARG_NPTR_LONG:
      case CX_ARG_NPTR_LONGLONG:
      case CX_ARG_STRING:
      case CX_ARG_WSTRING: x.value.p = va_arg(ap, const void*); break;
      default: return 1;  // a number no directive describes
    }
  }
  return 0;
}

// Returns the number of bytes appended, also after a failure, when the text written up to then
// stays in b. Only error, which may be null, tells the two cases apart.
int32_t cxPrintfEmitAll(uc_ch_t* h, CxStringBuff* b, CxPrintfFmtList* l, CxPrintfArgList* a, int* error) {
  if (!b || !l || !a || !l->format) {
    if (error) *error = 1;
    return 0;
  }
  int32_t before = b->length;
  Out o{b, true};
  for (int32_t i = 0; i < l->count && o.ok; ++i) {
    const CxPrintfFmt& d = l->pieces[i];
    if (d.kind == 1)
      o.bytes(l->format + d.first, (size_t)(d.second - d.first + 1));
    else if (!EmitOne(h, o, d, a))
      o.ok = false;
  }
  if (error) *error = o.ok ? 0 : 1;
  return b->length - before;
}

// Gives the storage itself back, unlike CxPrintfScratch::clear; either list may be null.
void CxPrintfDiscard(CxPrintfFmtList* l, CxPrintfArgList* a) {
  if (l) {
    void* p = l->pieces;
    CxListDiscard(&p, &l->capacity, &l->count);
    l->pieces = nullptr;
  }
  if (a) {
    void* p = a->args;
    CxListDiscard(&p, &a->capacity, &a->count);
    a->args = nullptr;
  }
}

// For the lists of a thread this runs when the thread ends.
CxPrintfScratch::~CxPrintfScratch() { CxPrintfDiscard(&pieces, &args); }

// Leaves storage and capacities in place, so a later call can fill them without allocating.
void CxPrintfScratch::clear() {
  pieces.nextArg = 0;
  pieces.positional = 0;
  pieces.count = 0;
  pieces.format = nullptr;
  args.count = 0;
}

namespace {
// The lists of one thread's formatting calls.
thread_local CxPrintfScratch lists __attribute__((tls_model("initial-exec")));
}  // namespace

// A format that cannot be parsed, or whose arguments cannot be fetched, appends nothing and gives
// 0. A directive that fails during emission leaves the text before it in b, and its length is
// returned.
int32_t CxStringBuffPrintfV(uc_ch_t* h, CxStringBuff* b, const char* format, va_list ap) {
  if (!b || !format) return 0;
  // The same lists serve each call on this thread, so nothing called from here may format through
  // this function again before it returns.
  CxPrintfScratch& l = lists;
  l.clear();
  int32_t n = 0;
  if (CxPrintfProcessFmts(format, &l.pieces, &l.args) == 0) {
    va_list copy;
    // Reading from a copy leaves ap where it was for the caller.
    va_copy(copy, ap);
    int bad = CxPrintfFetchArgs(&l.args, copy);
    va_end(copy);
    if (!bad) {
      int error = 0;
      n = cxPrintfEmitAll(h, b, &l.pieces, &l.args, &error);
    }
  }
  // Leaves no pointer to the caller's format in the thread's lists.
  l.clear();
  return n;
}

int32_t CxStringBuffPrintf(uc_ch_t* h, CxStringBuff* b, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int32_t n = CxStringBuffPrintfV(h, b, format, ap);
  va_end(ap);
  return n;
}
