// The exported BER helpers.
#include "kit/core/asn1/ntxasnber.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {

// Decodes BER piece by piece from a cursor the caller holds, a pointer and a count of remaining
// octets. A caller reads the type, then the length, then passes that length to the decoder for the
// value. Each decoder checks before it commits, so a failure leaves both cursor and outputs
// unchanged. Values returned through a pointer are fresh blocks that the caller owns. The last
// function stands apart: it turns UTCTime text into local time.
bool cursorOk(const unsigned char** p, const unsigned* remaining) {
  return p && remaining && (*p || *remaining == 0);
}

// A fresh block with the n bytes at p, or null.
unsigned char* copyBlock(const unsigned char* p, unsigned n) {
  // Asks for at least one byte, so an empty value also gets a block and null can stand for
  // failure.
  unsigned char* b = static_cast<unsigned char*>(ntx_malloc(n ? n : 1, nullptr));
  if (b && n) std::memcpy(b, p, n);
  return b;
}

}  // namespace

// Numbers up to 30 sit in the low five bits of the first octet; 0x1F there announces seven bits
// per following octet, the top bit marking that more follow. BF 81 00 gives class 2, constructed,
// number (1 << 7) | 0 = 128. The minimal form is not demanded.
int ntxasn_GetType(const unsigned char** p, unsigned* remaining, unsigned* tag, int* constructed, int* cls) {
  if (!cursorOk(p, remaining) || !tag || !constructed || !cls) return ASN_INVALID_PARAMETER;
  const unsigned char* q = *p;
  unsigned left = *remaining;
  if (left == 0) return ASN_NO_MORE_DATA;
  const unsigned char first = *q++;
  --left;
  unsigned number = first & 0x1F;
  if (number == 0x1F) {
    number = 0;
    for (;;) {
      if (left == 0) return ASN_NO_MORE_DATA;
      const unsigned char b = *q++;
      --left;
      // Tag numbers are 32-bit: a number that would not fit is refused, not wrapped; wrapped,
      // a tag from outside input would read as another tag and match an element it is not.
      if (number > (0xFFFFFFFFu >> 7)) return ASN_VALUE_OVERFLOW;
      number = (number << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  *tag = number;
  *constructed = (first & 0x20) ? 1 : 0;
  *cls = first >> 6;
  *p = q;
  *remaining = left;
  return 0;
}

// Short form up to 0x7F is the length itself, 0x80 means indefinite and reports length 0, and
// otherwise the low seven bits count the length octets: 82 01 00 gives 256. The length is not
// compared with the remaining octets; the value decoders do that.
int ntxasn_GetLength(const unsigned char** p, unsigned* remaining, int* definite, unsigned* length) {
  if (!cursorOk(p, remaining) || !definite || !length) return ASN_INVALID_PARAMETER;
  const unsigned char* q = *p;
  unsigned left = *remaining;
  if (left == 0) return ASN_NO_MORE_DATA;
  const unsigned char first = *q++;
  --left;
  unsigned value = first;
  int isDefinite = 1;
  if (first == 0x80) {
    isDefinite = 0;
    value = 0;
  } else if (first & 0x80) {
    unsigned k = first & 0x7F;
    if (left < k) return ASN_NO_MORE_DATA;
    value = 0;
    for (unsigned i = 0; i < k; ++i) {
      // Lengths are 32-bit: leading zero octets are fine, a longer value is refused; cut to
      // its low 32 bits, the decoder would take a shorter content than encoded and read the
      // rest as further elements.
      if (value > 0x00FFFFFFu) return ASN_VALUE_OVERFLOW;
      value = (value << 8) | q[i];
    }
    q += k;
    left -= k;
  }
  *definite = isDefinite;
  *length = value;
  *p = q;
  *remaining = left;
  return 0;
}

int ntxasn_GetIntegerValue(const unsigned char** p, unsigned* remaining, unsigned n, long* value) {
  if (!cursorOk(p, remaining) || !value) return ASN_INVALID_PARAMETER;
  if (n > 8) return ASN_VALUE_OVERFLOW;
  if (*remaining < n) return ASN_NO_MORE_DATA;
  unsigned long v = 0;
  // Starting from all ones extends a negative number: FF 7F becomes -129. With n 0 the result is
  // 0.
  if (n > 0 && ((*p)[0] & 0x80)) v = ~0UL;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | (*p)[i];
  *value = static_cast<long>(v);
  *p += n;
  *remaining -= n;
  return 0;
}

int ntxasn_GetIntegerValue(const unsigned char** p, unsigned* remaining, unsigned n, unsigned char** out,
                           unsigned* outLength, int order) {
  if (!cursorOk(p, remaining) || !out || !outLength) return ASN_INVALID_PARAMETER;
  if (n > 8) return ASN_VALUE_OVERFLOW;
  if (n == 0) return ASN_INVALID_LENGTH;
  if (*remaining < n) return ASN_NO_MORE_DATA;
  unsigned char* b = copyBlock(*p, n);
  if (!b) return ASN_NO_MEMORY;
  // Order 1 swaps the copy end for end, so the least significant octet comes first; the input
  // stays untouched.
  if (order == 1)
    for (unsigned i = 0; i < n / 2; ++i) {
      unsigned char t = b[i];
      b[i] = b[n - 1 - i];
      b[n - 1 - i] = t;
    }
  *out = b;
  *outLength = n;
  *p += n;
  *remaining -= n;
  return 0;
}

int ntxasn_GetLongIntegerValueBigEndian(const unsigned char** p, unsigned* remaining, unsigned n,
                                        unsigned char** out, unsigned* outLength) {
  return ntxasn_GetIntegerValue(p, remaining, n, out, outLength, 0);
}

int ntxasn_GetLongIntegerValueLittleEndian(const unsigned char** p, unsigned* remaining, unsigned n,
                                           unsigned char** out, unsigned* outLength) {
  return ntxasn_GetIntegerValue(p, remaining, n, out, outLength, 1);
}

// NULL has no content, so nothing is consumed and the arguments are not examined.
int ntxasn_GetNullValue(const unsigned char** p, unsigned* remaining) {
  (void)p;
  (void)remaining;
  return 0;
}

int ntxasn_GetBitstringValue(const unsigned char** p, unsigned* remaining, unsigned n, unsigned char** out,
                             unsigned* bitCount) {
  if (!cursorOk(p, remaining) || !out || !bitCount) return ASN_INVALID_PARAMETER;
  if (n > 8) return ASN_VALUE_OVERFLOW;
  if (n == 0) return ASN_INVALID_LENGTH;
  if (*remaining < n) return ASN_NO_MORE_DATA;
  // n includes this leading octet, which counts the unused bits at the end. With no data octets
  // following, only 0 is acceptable.
  const unsigned unused = (*p)[0];
  if (unused > 7 || (n == 1 && unused != 0)) return ASN_INVALID_ENCODING;
  unsigned char* b = copyBlock(*p + 1, n - 1);
  if (!b) return ASN_NO_MEMORY;
  // Clears the unused bits so that equal bit strings give equal bytes: 04 FF yields the block F0
  // and a bit count of 8 * 1 - 4 = 4.
  if (n > 1) b[n - 2] &= static_cast<unsigned char>(0xFF << unused);
  *out = b;
  *bitCount = 8 * (n - 1) - unused;
  *p += n;
  *remaining -= n;
  return 0;
}

int ntxasn_GetOIDValue(const unsigned char** p, unsigned* remaining, unsigned n, NTXASNOIDRecord* out) {
  if (!out) return ASN_INVALID_PARAMETER;
  if (!cursorOk(p, remaining)) return ASN_INVALID_PARAMETER;
  if (n == 0) return ASN_INVALID_LENGTH;
  if (*remaining < n) return ASN_NO_MORE_DATA;
  // The record receives the encoded content octets as they are; the arcs are neither split nor
  // checked.
  unsigned char* b = copyBlock(*p, n);
  if (!b) return ASN_NO_MEMORY;
  out->length = n;
  out->contents = b;
  *p += n;
  *remaining -= n;
  return 0;
}

int ntxasn_GetOctetstringValue(const unsigned char** p, unsigned* remaining, unsigned n, unsigned char** out,
                               unsigned* outLength) {
  if (!cursorOk(p, remaining) || !out || !outLength) return ASN_INVALID_PARAMETER;
  if (n == 0) return ASN_INVALID_LENGTH;
  if (*remaining < n) return ASN_NO_MORE_DATA;
  unsigned char* b = copyBlock(*p, n);
  if (!b) return ASN_NO_MEMORY;
  *out = b;
  *outLength = n;
  *p += n;
  *remaining -= n;
  return 0;
}

int ntxasn_GetCharstringValue(const unsigned char** p, unsigned* remaining, unsigned n, char* buffer) {
  if (!cursorOk(p, remaining) || !buffer) return ASN_INVALID_PARAMETER;
  if (n == 0) return ASN_INVALID_LENGTH;
  if (*remaining < n) return ASN_NO_MORE_DATA;
  std::memcpy(buffer, *p, n);
  // The terminator goes behind the n copied octets, so buffer must have room for n + 1. An
  // embedded zero octet is copied too and would end the string early for C functions.
  buffer[n] = '\0';
  *p += n;
  *remaining -= n;
  return 0;
}

int ntxasn_UTCStrToLocTime(const char* text, struct tm* out) {
  if (!text || !out) return ASN_INVALID_PARAMETER;
  const size_t len = std::strlen(text);
  // Clamps to the terminator, so a short text reads as an empty rest instead of running past its
  // end.
  auto at = [&](size_t i) -> const char* { return text + (i < len ? i : len); };
  unsigned long yy, mon, day, hour, min, sec = 0, oh = 0, om = 0;
  if (std::sscanf(text, "%2lu%2lu%2lu%2lu%2lu", &yy, &mon, &day, &hour, &min) != 5)
    return ASN_INVALID_ENCODING;
  // Seconds are optional: the zone stands at index 10 without them and at 12 with them.
  size_t zone = 10;
  const char c10 = *at(10);
  if (c10 != 'Z' && c10 != '+' && c10 != '-') {
    if (std::sscanf(at(10), "%2lu", &sec) != 1) return ASN_INVALID_ENCODING;
    zone = 12;
  }
  int sign = 0;
  const char z = *at(zone);
  if (z == '+' || z == '-') {
    if (std::sscanf(at(zone + 1), "%2lu%2lu", &oh, &om) != 2) return ASN_INVALID_ENCODING;
    sign = (z == '+') ? 1 : -1;
  } else if (z != 'Z') {
    return ASN_INVALID_ENCODING;
  }
  // Two-digit fields hold at most 99; anything else came through a sign.
  for (unsigned long v : {yy, mon, day, hour, min, sec, oh, om})
    if (v > 99) return ASN_INVALID_ENCODING;
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_sec = static_cast<int>(sec);
  // An offset of + means ahead of UTC, so it is subtracted. Minutes and hours may leave their
  // range here and mktime carries them over: 9912312330-0100 becomes hour 24, which is 00:30 on 1
  // January 2000.
  t.tm_min = static_cast<int>(min) - sign * static_cast<int>(om);
  t.tm_hour = static_cast<int>(hour) - sign * static_cast<int>(oh);
  t.tm_mday = static_cast<int>(day);
  t.tm_mon = static_cast<int>(mon) - 1;
  // Years since 1900, two digits under 50 in this century (the UTCTime rule of
  // certificates): taken as 19xx alone, every time after 1999 would read a century early.
  t.tm_year = static_cast<int>(yy) + (yy < 50 ? 100 : 0);
  t.tm_isdst = 0;
  // The fields are UTC: read them as local time and correct by the zone's offset.
  const time_t local = mktime(&t);
  struct tm g;
  ntx_gmtime(static_cast<long>(local), &g);
  g.tm_isdst = 0;
  // Reading the UTC fields as local time a second time shifts by the zone once more, so local -
  // back is the zone's offset. At two hours ahead, 12:00 UTC is first taken as 10:00 UTC, then
  // back is 08:00, and adding the difference of two hours restores 12:00.
  const time_t back = mktime(&g);
  ntx_localtime(static_cast<long>(local + (local - back)), out);
  return 0;
}
