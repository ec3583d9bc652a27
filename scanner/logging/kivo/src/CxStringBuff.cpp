/*
 * Keeps a byte string that grows as text, numbers and converted characters are added. Appends go
 * through one helper that reserves room, copies, then rewrites the NUL, so the text and its NUL
 * fit the capacity. Callers may take the storage over, empty it for reuse or free it. A code-set
 * change builds a second block and swaps it in only after success.
 */
#include "scanner/logging/kivo/src/CxStringBuff.h"

#include <string.h>

#include "scanner/logging/kivo/src/util/Tos.h"

bool CxStringBuffReserve(CxStringBuff* b, int32_t n) {
  if (!b || n < 0) return false;
  // Computed in 64 bits so that a length near the int32_t limit cannot wrap; the 1 is for the NUL.
  long long need = (long long)b->length + n + 1;
  if (b->text && b->capacity >= need) return true;
  // A buffer without storage starts at 1,024 bytes; the size is settled before the one
  // allocation, so a failure leaves the buffer as it was.
  long long cap = b->text ? (b->capacity > 0 ? b->capacity : 1) : 1024;
  // Doubles until strictly above the need: 1,024 bytes with a need of 2,048 become 4,096, while a
  // first need of exactly 1,024 stays there.
  if (cap < need)
    while (cap <= need) cap *= 2;
  if (cap > 0x7fffffffLL) {
    // When the need itself still fits, only the doubling overshot, and the size is clamped to the
    // largest int32_t.
    if (need > 0x7fffffffLL) return false;
    cap = 0x7fffffffLL;
  }
  char* grown = static_cast<char*>(TosMemoryRealloc(b->text, (size_t)cap));
  if (!grown) return false;
  if (!b->text) {
    grown[0] = 0;
    b->length = 0;
  }
  b->text = grown;
  b->capacity = (int32_t)cap;
  return true;
}

namespace {
// The bytes must lie outside the buffer, because reserving may move its storage before they are
// copied.
bool Append(CxStringBuff* b, const char* bytes, int32_t n) {
  if (!CxStringBuffReserve(b, n)) return false;
  memcpy(b->text + b->length, bytes, (size_t)n);
  b->length += n;
  b->text[b->length] = 0;
  return true;
}
}  // namespace

bool CxStringBuffAppendChar(CxStringBuff* b, char byte) { return b && Append(b, &byte, 1); }

bool CxStringBuffAppendStr(CxStringBuff* b, const char* text) {
  if (!b || !text) return false;
  size_t n = strlen(text);
  if (n > 0x7ffffff0u) return false;
  return Append(b, text, (int32_t)n);
}

bool CxStringBuffAppendStrN(CxStringBuff* b, const char* text, int32_t n) {
  if (!b || !text || n < -1) return false;
  if (n == -1) return CxStringBuffAppendStr(b, text);
  // Reserves for n even when the text is shorter. The scan then reads at most n bytes, so the text
  // needs no NUL if n bytes are readable.
  if (!CxStringBuffReserve(b, n)) return false;
  int32_t len = 0;
  while (len < n && text[len]) ++len;
  return Append(b, text, len);
}

bool CxStringBuffAppendUTF32Char(CxStringBuff* b, uint32_t cp) {
  if (!b) return false;
  char out[6];
  int n;
  if (cp < 0x80) {
    out[0] = (char)cp;
    n = 1;
  } else {
    n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
    static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Fills from the last byte back, six bits at a time: 0x20AC gives AC, then 82, and the
    // remaining 2 joins the lead E0 as E2.
    for (int i = n - 1; i > 0; --i) {
      out[i] = (char)(0x80 | (cp & 0x3F));
      cp >>= 6;
    }
    out[0] = (char)(kLead[n] | cp);
  }
  return Append(b, out, n);
}

bool CxStringBuffAppendUCS2Char(CxStringBuff* b, uint32_t unit) { return CxStringBuffAppendUTF32Char(b, unit); }

bool CxStringBuffAppendUInt64(CxStringBuff* b, uint64_t v) {
  char digits[24];
  int n = 0;
  // Runs once even for 0, which gives "0". The digits come out last first and are reversed below.
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  char out[24];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return b && Append(b, out, n);
}

bool CxStringBuffAppendInt64(CxStringBuff* b, int64_t v) {
  if (!b) return false;
  // Negating as unsigned gives the lowest int64_t its magnitude, 9223372036854775808, without
  // signed overflow.
  uint64_t magnitude = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
  int32_t before = b->length;
  if (v < 0 && !Append(b, "-", 1)) return false;
  // Takes the minus sign back when the digits found no room.
  if (!CxStringBuffAppendUInt64(b, magnitude)) {
    b->length = before;
    if (b->text) b->text[before] = 0;
    return false;
  }
  return true;
}

bool CxStringBuffAppendInt32(CxStringBuff* b, int32_t v) { return CxStringBuffAppendInt64(b, v); }

bool CxStringBuffAppendEBCDICInt64(CxStringBuff* b, int64_t v) {
  if (!b) return false;
  uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
  char digits[24];
  int n = 0;
  do {
    // EBCDIC digits are F0 to F9 and the minus is 60, so -42 becomes 60 F4 F2.
    digits[n++] = (char)(0xF0 + m % 10);
    m /= 10;
  } while (m);
  char out[25];
  int k = 0;
  if (v < 0) out[k++] = (char)0x60;
  for (int i = n - 1; i >= 0; --i) out[k++] = digits[i];
  return Append(b, out, k);
}

bool CxStringBuffAppendWStrN(CxStringBuff* b, uc_ch_t* codeSet, const pur_wchar_t* text, int32_t maxBytes) {
  if (!b || !text) return false;
  int32_t appended = 0;
  for (const pur_wchar_t* p = text; *p; ++p) {
    char mb[8];
    int n = pur_wctomb(codeSet, mb, *p);
    if (n < 0) return false;
    // Only whole characters are added: with maxBytes 4 and three-byte characters, one goes in.
    if (maxBytes != -1 && appended + n > maxBytes) break;
    if (!Append(b, mb, n)) return false;
    appended += n;
  }
  return true;
}

bool CxStringBuffInsertStr(CxStringBuff* b, const char* text, int32_t position) {
  if (!b || !text || position < 0 || position > b->length) return false;
  size_t n = strlen(text);
  if (n > 0x7ffffff0u || !CxStringBuffReserve(b, (int32_t)n)) return false;
  // The extra byte carries the NUL along: inserting "cd" at 2 in "abef" moves 3 bytes to offset 4.
  memmove(b->text + position + n, b->text + position, (size_t)(b->length - position) + 1);
  memcpy(b->text + position, text, n);
  b->length += (int32_t)n;
  return true;
}

char* CxStringBuffTakeStr(CxStringBuff* b) {
  if (!b) return nullptr;
  char* t = b->text;
  // Cleared so that a later discard cannot free text the caller now owns. The caller releases it
  // with TosMemoryFree.
  b->text = nullptr;
  b->length = 0;
  b->capacity = 0;
  return t;
}

// The pointer stays the buffer's and is good only until a call grows, replaces or frees the
// storage.
const char* CxStringBuffPeekStr(const CxStringBuff* b) { return b ? b->text : nullptr; }

char* CxStringBuffCopyStr(const CxStringBuff* b) { return b && b->text ? TosStringDup(b->text) : nullptr; }

void CxStringBuffRestart(CxStringBuff* b) {
  if (!b) return;
  b->length = 0;
  if (b->text) b->text[0] = 0;
}

void CxStringBuffDiscard(CxStringBuff* b) {
  if (!b) return;
  TosMemoryFree(b->text);
  b->text = nullptr;
  b->length = 0;
  b->capacity = 0;
}

bool CxStringBuffPack(CxStringBuff* b) {
  if (!b) return false;
  // An empty text gives up its storage altogether, and that counts as success even if there was
  // none.
  if (b->length == 0) {
    CxStringBuffDiscard(b);
    return true;
  }
  if (b->capacity == b->length + 1) return false;
  char* packed = static_cast<char*>(TosMemoryRealloc(b->text, (size_t)b->length + 1));
  if (!packed) return false;
  b->text = packed;
  b->capacity = b->length + 1;
  return true;
}

namespace {
// Converts the buffer's text into new storage of factor x length + 1 bytes; on any failure
// the buffer stays as it was.
bool Change(uc_ch_t* codeSet, CxStringBuff* b, int factor, bool fromUtf8) {
  if (!b) return false;
  if (!b->text || b->length == 0) return true;
  long long size = (long long)factor * b->length + 1;
  if (size > 0x7fffffffLL) return false;
  char* fresh = static_cast<char*>(TosMemoryMalloc((size_t)size));
  if (!fresh) return false;
  const char* in = b->text;
  // One byte is held back for the NUL: 10 bytes going to UTF-8 get 31, of which 30 take output.
  // Output that needs more makes the change fail.
  size_t inLeft = (size_t)b->length, outLeft = (size_t)size - 1;
  char* out = fresh;
  int rc = fromUtf8 ? pur_from_utf8_r(codeSet, &in, &inLeft, &out, &outLeft)
                    : pur_to_utf8_r(codeSet, &in, &inLeft, &out, &outLeft);
  // From UTF-8, the call with a null input flushes into the output, so its result decides too. The
  // other direction only resets the handle and keeps rc.
  if (rc == PUR_DONE && fromUtf8) {
    const char* none = nullptr;
    rc = pur_from_utf8_r(codeSet, &none, nullptr, &out, &outLeft);
  } else if (!fromUtf8) {
    const char* none = nullptr;
    pur_to_utf8_r(codeSet, &none, nullptr, nullptr, nullptr);
  }
  if (rc != PUR_DONE) {
    TosMemoryFree(fresh);
    return false;
  }
  *out = 0;
  TosMemoryFree(b->text);
  b->text = fresh;
  b->length = (int32_t)(out - fresh);
  b->capacity = (int32_t)size;
  return true;
}
}  // namespace

bool CxStringBuffChangeFromUTF8(uc_ch_t* codeSet, CxStringBuff* b) { return Change(codeSet, b, 2, true); }
bool CxStringBuffChangeToUTF8(uc_ch_t* codeSet, CxStringBuff* b) { return Change(codeSet, b, 3, false); }
