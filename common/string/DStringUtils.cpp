// String function family: narrow, wide and mixed forms.
#include "common/string/DStringUtils.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <strings.h>

#include "common/mem/zormem.h"
#include "common/string/psStrUtils.h"
#include "common/string/strConv.h"

using zorstr::charLen;
using zorstr::decodeChar;
using zorstr::toNarrow;
using zorstr::toWide;

namespace {

constexpr const char* kSrc = "DStringUtils";

const wchar_t kConvError[] = L"Conversion error - invalid source!";
// The array size less its terminator, which gives 34 characters.
constexpr size_t kConvErrorLen = sizeof(kConvError) / sizeof(wchar_t) - 1;

// Wide scratch of a mixed form: at most 2,302 characters take part.
struct WideScratch {
  wchar_t buf[kStrWideScratch];
  // A negative rc means that the source did not convert; callers that care must test it before
  // using buf.
  long rc;
  explicit WideScratch(const char* s) { rc = toWide(buf, kStrWideScratch, s); }
};

// Narrow scratch of a comparison: at most 2,302 bytes take part.
struct NarrowScratch {
  char buf[kStrNarrowScratch];
  long rc;
  explicit NarrowScratch(const wchar_t* s) { rc = toNarrow(buf, kStrNarrowScratch, s); }
};

// Narrow scratch of the appends and number parsers: at most 9,211 bytes.
struct AppendScratch {
  char buf[kStrAppendScratch];
  long rc;
  explicit AppendScratch(const wchar_t* s) { rc = toNarrow(buf, kStrAppendScratch, s); }
};

// The terminator ends the scan before it is compared, so L'\0' is not a member of a set.
bool inSet(wchar_t c, const wchar_t* set) {
  for (; *set != L'\0'; ++set)
    if (*set == c) return true;
  return false;
}

// Walk a narrow string character by character. Returns false when it holds
// a byte sequence that is not a character of the locale.
template <class F>
bool walkChars(const char* s, F&& f) {
  const char* p = s;
  for (;;) {
    wchar_t wc;
    int n = decodeChar(p, &wc);
    if (n == 0) return true;
    if (n < 0) return false;
    // A callback that stops the walk early also yields true: the result speaks just for the part
    // that was visited.
    if (!f(p, wc, n)) return true;
    p += n;
  }
}

// The narrow character c as a wide character; false when it does not convert.
bool narrowCharToWide(int c, wchar_t* wc) {
  char ch = static_cast<char>(c);
  // mbrtowc returns 0 for the null character, which the test for 1 below would take as a failure.
  if (ch == '\0') {
    *wc = L'\0';
    return true;
  }
  mbstate_t st{};
  size_t r = mbrtowc(wc, &ch, 1, &st);
  // One byte must make a whole character. In UTF-8 the byte 0xC3 merely starts one, so it is
  // refused.
  return r == 1;
}

// Compares upper-case forms; an n of 0 means no limit. A text that ends first sorts first,
// otherwise the difference of the two codes is returned: "abc" against "ABD" gives 'C' - 'D' = -1.
int striCore(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0;; ++i) {
    if (a[i] == L'\0' && b[i] == L'\0') return 0;
    if (a[i] == L'\0') return -1;
    if (b[i] == L'\0') return 1;
    int d = static_cast<int>(towupper(static_cast<wint_t>(a[i]))) -
            static_cast<int>(towupper(static_cast<wint_t>(b[i])));
    if (d != 0) return d;
    // Tested after position i has compared equal: with n = 3, "abcX" and "abcY" match once i
    // reaches 2.
    if (n != 0 && i + 1 >= n) return 0;
  }
}

// Texts that are not valid in the locale compare byte by byte, so bytes after an
// invalid one still take part (a cut conversion would call different texts equal).
int striBytes(const char* a, const char* b, size_t n) {
  // An n of 0 has to mean "no limit" as in striCore; strncasecmp would compare nothing and call
  // the texts equal.
  return n ? strncasecmp(a, b, n) : strcasecmp(a, b);
}

int byteClass(int (*f)(int), int c) {
  // EOF is sorted out before the cast, which would turn -1 into the byte 255. Other negative
  // values are bytes of a signed char: -23 becomes 233.
  if (c == EOF) return 0;
  return f(static_cast<unsigned char>(c));
}

}  // namespace

const wchar_t* const strConvErrorText = kConvError;

// ---- Lengths and characters ----------------------------------------------

size_t StrLen(const char* s) { return s ? strlen(s) : 0; }
size_t StrLen(const wchar_t* s) { return s ? wcslen(s) : 0; }
size_t StrLenInByte(const char* s) { return StrLen(s); }
// Bytes without the terminator: three characters give 12 where wchar_t has 4 bytes.
size_t StrLenInByte(const wchar_t* s) { return StrLen(s) * sizeof(wchar_t); }
size_t StrLenInChar(const wchar_t* s) { return StrLen(s); }

size_t StrLenInChar(const char* s) {
  if (!s) return 0;
  size_t count = 0;
  // CharAdv returns null from the terminator, which ends the loop. The terminator itself is
  // visited but not counted, and a byte that is no character counts as one.
  for (const char* p = s; p; p = CharAdv(p))
    if (*p) ++count;
  return count;
}

const char* CharAdv(const char* p) {
  if (!p || *p == '\0') return nullptr;
  int n = charLen(p);
  // Stepping at least one byte keeps loops moving over bytes that form no character.
  return p + (n < 1 ? 1 : n);
}
char* CharAdv(char* p) { return const_cast<char*>(CharAdv(static_cast<const char*>(p))); }
const wchar_t* CharAdv(const wchar_t* p) { return (!p || *p == L'\0') ? nullptr : p + 1; }
wchar_t* CharAdv(wchar_t* p) { return const_cast<wchar_t*>(CharAdv(static_cast<const wchar_t*>(p))); }

int CharSize(const char* p) { return charLen(p); }
int CharSize(const wchar_t*) { return 1; }

// Writes the bytes of one character and no terminator after them, so buf needs room for MB_CUR_MAX
// bytes. A character the locale lacks becomes an empty text.
void CharConv(char* buf, wchar_t c) {
  mbstate_t st{};
  if (wcrtomb(buf, c, &st) == static_cast<size_t>(-1)) *buf = '\0';
}

void CharConv(wchar_t* buf, char c) {
  if (!narrowCharToWide(c, buf)) *buf = L'\0';
}

void CharConv(char* buf, char c) { *buf = c; }

int IsSBCSStr(const char* s) {
  if (!s) return 0;
  // Goes byte by byte and stops at the first longer character. Bytes that form no character do not
  // count against the text, and an empty text gives 1.
  for (const char* p = s; *p; ++p)
    if (charLen(p) > 1) return 0;
  return 1;
}
int IsSBCSStr(const wchar_t*) { return 0; }

char* MemMove(char* dst, const char* src, size_t n) {
  return static_cast<char*>(memmove(dst, src, n));
}
// The wide form counts n in characters, not bytes.
wchar_t* MemMove(wchar_t* dst, const wchar_t* src, size_t n) { return wmemmove(dst, src, n); }

// ---- Copying and appending -----------------------------------------------

char* StrCpy(char* dst, const char* src) {
  if (!dst || !src) return nullptr;
  // memmove, so that src may lie inside dst, as when a text is shifted within its own buffer.
  return static_cast<char*>(memmove(dst, src, strlen(src) + 1));
}

wchar_t* StrCpy(wchar_t* dst, const wchar_t* src) {
  if (!dst || !src) return nullptr;
  return wmemmove(dst, src, wcslen(src) + 1);
}

wchar_t* StrCpy(wchar_t* dst, const char* src) {
  if (!dst || !src) return nullptr;
  // The limit passed here is a fixed one, not the size of dst: the caller must provide room for
  // the converted text and its terminator.
  if (toWide(dst, kStrWideScratch + 1, src) < 0) {
    size_t k = strlen(src);
    // The message is cut to the byte length of the source, so it takes no more room than one wide
    // character for each source byte: a bad text of 3 bytes yields "Con".
    if (k > kConvErrorLen) k = kConvErrorLen;
    wmemcpy(dst, kConvError, k);
    dst[k] = L'\0';
  }
  return dst;
}

char* StrCpy(char* dst, const wchar_t* src) {
  if (!dst || !src) return nullptr;
  toNarrow(dst, kStrNarrowScratch + 1, src);
  return dst;
}

// Returns whether the whole text fit. With size 4, "abc" is copied and gives true, while "abcd" is
// stored as "abc" and gives false. A null source counts as empty, and size 0 leaves dst untouched.
bool StrCopyCut(char* dst, size_t size, const char* src) {
  if (size == 0) return false;
  if (!src) src = "";
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
  return src[n] == '\0';
}

char* StrnCpy(char* dst, const char* src, size_t n) {
  if (!dst || !src) return nullptr;
  size_t len = strnlen(src, n);
  memmove(dst, src, len);
  // As with strncpy, the rest of dst is filled with zeros, but a source of n or more characters
  // leaves no terminator.
  if (len < n) memset(dst + len, 0, n - len);
  return dst;
}

wchar_t* StrnCpy(wchar_t* dst, const wchar_t* src, size_t n) {
  if (!dst || !src) return nullptr;
  size_t len = wcsnlen(src, n);
  wmemmove(dst, src, len);
  if (len < n) wmemset(dst + len, L'\0', n - len);
  return dst;
}

wchar_t* StrnCpy(wchar_t* dst, const char* src, size_t n) {
  if (!dst || !src) return nullptr;
  WideScratch w(src);
  // The wide overload does the padding, so n counts wide characters.
  return StrnCpy(dst, w.buf, n);
}

char* StrnCpy(char* dst, const wchar_t* src, size_t n) {
  if (!dst || !src) return nullptr;
  mbstate_t st{};
  // wcsrtombs advances the pointer it is given, hence the local copy. It writes at most n bytes,
  // adds the terminator if that still fits, and does not pad.
  const wchar_t* p = src;
  wcsrtombs(dst, &p, n, &st);
  return dst;
}

char* StrCat(char* dst, const char* src) { return strcat(dst, src); }
wchar_t* StrCat(wchar_t* dst, const wchar_t* src) { return wcscat(dst, src); }

wchar_t* StrCat(wchar_t* dst, const char* src) {
  WideScratch w(src);
  return wcscat(dst, w.buf);
}

char* StrCat(char* dst, const wchar_t* src) {
  AppendScratch a(src);
  // Text that does not convert leaves dst unchanged.
  if (a.rc < 0) return dst;
  return strcat(dst, a.buf);
}

// At most n characters are added and a terminator follows them, so dst needs room for n + 1 beyond
// its text.
char* StrnCat(char* dst, const char* src, size_t n) { return strncat(dst, src, n); }
wchar_t* StrnCat(wchar_t* dst, const wchar_t* src, size_t n) { return wcsncat(dst, src, n); }

wchar_t* StrnCat(wchar_t* dst, const char* src, size_t n) {
  WideScratch w(src);
  return wcsncat(dst, w.buf, n);
}

char* StrnCat(char* dst, const wchar_t* src, size_t n) {
  AppendScratch a(src);
  if (a.rc < 0) return dst;
  // Here n limits bytes of the converted text, not characters of src.
  return strncat(dst, a.buf, n);
}

// Joins both texts in a new block and frees old, which must therefore come from the zorMalloc
// family. When null is returned, old has not been freed and still belongs to the caller.
char* StrApp(char* old, const char* src) {
  if (!old || !src) return nullptr;
  size_t a = strlen(old), b = strlen(src);
  char* p = static_cast<char*>(zorMalloc(a + b + 1, kSrc, __LINE__));
  if (!p) return nullptr;
  memcpy(p, old, a);
  memcpy(p + a, src, b + 1);
  // Freed last, because src may point into old.
  zorFree(old, kSrc, __LINE__);
  return p;
}

wchar_t* StrApp(wchar_t* old, const wchar_t* src) {
  if (!old || !src) return nullptr;
  size_t a = wcslen(old), b = wcslen(src);
  wchar_t* p = static_cast<wchar_t*>(zorMalloc((a + b + 1) * sizeof(wchar_t), kSrc, __LINE__));
  if (!p) return nullptr;
  wmemcpy(p, old, a);
  wmemcpy(p + a, src, b + 1);
  zorFree(old, kSrc, __LINE__);
  return p;
}

// Unlike the form for two wide texts, this one frees old on failure too: when src is null or does
// not convert, and when memory runs out. The caller must not use old after the call, whatever
// comes back.
wchar_t* StrApp(wchar_t* old, const char* src) {
  if (!old) return nullptr;
  long b = src ? zorstr::wideLen(src) : -1;
  if (b < 0) {
    zorFree(old, kSrc, __LINE__);
    return nullptr;
  }
  size_t a = wcslen(old);
  wchar_t* p = static_cast<wchar_t*>(
      zorMalloc((a + static_cast<size_t>(b) + 1) * sizeof(wchar_t), kSrc, __LINE__));
  if (p) {
    wmemcpy(p, old, a);
    toWide(p + a, static_cast<size_t>(b) + 1, src);
  }
  zorFree(old, kSrc, __LINE__);
  return p;
}

char* StrApp(char* old, const wchar_t* src) {
  if (!old) return nullptr;
  // The length is in bytes of the converted text. A null src is treated like one that does not
  // convert, and old is freed in both cases.
  long b = src ? zorstr::narrowLen(src) : -1;
  if (b < 0) {
    zorFree(old, kSrc, __LINE__);
    return nullptr;
  }
  size_t a = strlen(old);
  char* p = static_cast<char*>(zorMalloc(a + static_cast<size_t>(b) + 1, kSrc, __LINE__));
  if (p) {
    memcpy(p, old, a);
    toNarrow(p + a, static_cast<size_t>(b) + 1, src);
  }
  zorFree(old, kSrc, __LINE__);
  return p;
}

char* StrDup(const char* src) {
  if (!src) return nullptr;
  size_t n = strlen(src) + 1;
  char* p = static_cast<char*>(zorMalloc(n, kSrc, __LINE__));
  if (p) memcpy(p, src, n);
  return p;
}

// Copies exactly n bytes without looking for a terminator, so src must have that many; it may be
// null when n is 0. The result gets its own terminator.
char* StrDupN(const char* src, size_t n) {
  char* p = static_cast<char*>(zorMalloc(n + 1, kSrc, __LINE__));
  if (p == nullptr) return nullptr;
  if (n) memcpy(p, src, n);
  p[n] = '\0';
  return p;
}

void StrCopyTrunc(char* out, size_t size, const char* src) {
  if (size == 0) return;
  const size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memcpy(out, src, n);
  out[n] = '\0';
}

wchar_t* StrDup(const wchar_t* src) {
  if (!src) return nullptr;
  size_t n = wcslen(src) + 1;
  wchar_t* p = static_cast<wchar_t*>(zorMalloc(n * sizeof(wchar_t), kSrc, __LINE__));
  if (p) wmemcpy(p, src, n);
  return p;
}

// The first parameter is unused and just selects the width of the result.
wchar_t* StrDup(const wchar_t*, const char* src) {
  if (!src) return nullptr;
  // A character takes at least one byte, so the byte length is enough wide characters for the
  // converted text.
  size_t cap = strlen(src) + 1;
  wchar_t* p = static_cast<wchar_t*>(zorCalloc(cap, sizeof(wchar_t), kSrc, __LINE__));
  if (p) toWide(p, cap, src);
  return p;
}

char* StrDup(const char*, const wchar_t* src) {
  if (!src) return nullptr;
  // Where wchar_t has 4 bytes this allows 4 for each character, the most that UTF-8 needs.
  size_t cap = (wcslen(src) + 1) * sizeof(wchar_t);
  char* p = static_cast<char*>(zorCalloc(cap, 1, kSrc, __LINE__));
  if (p) toNarrow(p, cap, src);
  return p;
}

char* StrDup(const char*, const char* src) { return StrDup(src); }
wchar_t* StrDup(const wchar_t*, const wchar_t* src) { return StrDup(src); }

// dst needs 2 * count + 1 places. The bytes 0x3F and 0xA0 give "3FA0" with the terminator at index
// 4.
void hex2String(char* dst, const unsigned char* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  int i = 0;
  for (; i < count; ++i) {
    dst[2 * i] = digits[bytes[i] >> 4];
    dst[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  // A count of 0 or less writes just the terminator at index 0.
  dst[2 * (count > 0 ? count : 0)] = '\0';
}

// The wide digits are written directly: the same text as formatting narrow and
// converting, without the cut at 2,303 characters that would lose the end of a long value.
void hex2String(wchar_t* dst, const unsigned char* bytes, int count) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  int i = 0;
  for (; i < count; ++i) {
    dst[2 * i] = digits[bytes[i] >> 4];
    dst[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  dst[2 * (count > 0 ? count : 0)] = L'\0';
}

// ---- Comparing -------------------------------------------------------------

int StrCmp(const char* a, const char* b) { return strcmp(a, b); }
int StrCmp(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
int StrCmp(const wchar_t* a, const char* b) {
  WideScratch w(b);
  return wcscmp(a, w.buf);
}
int StrCmp(const char* a, const wchar_t* b) {
  NarrowScratch n(b);
  return strcmp(a, n.buf);
}

int StrnCmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
int StrnCmp(const wchar_t* a, const wchar_t* b, size_t n) { return wcsncmp(a, b, n); }
int StrnCmp(const wchar_t* a, const char* b, size_t n) {
  WideScratch w(b);
  return wcsncmp(a, w.buf, n);
}

int StriCmp(const wchar_t* a, const wchar_t* b) {
  // Null sorts before a text, and two nulls are equal.
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  return striCore(a, b, 0);
}
int StriCmp(const char* a, const char* b) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  WideScratch wa(a), wb(b);
  // If one side does not convert, both are compared as bytes, so that the two sides are treated
  // alike.
  if (wa.rc < 0 || wb.rc < 0) return striBytes(a, b, 0);
  return striCore(wa.buf, wb.buf, 0);
}
int StriCmp(const wchar_t* a, const char* b) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  WideScratch wb(b);
  return striCore(a, wb.buf, 0);
}
int StriCmp(const char* a, const wchar_t* b) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  WideScratch wa(a);
  return striCore(wa.buf, b, 0);
}

int StrniCmp(const wchar_t* a, const wchar_t* b, size_t n) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  // An n of 0 is passed on as "no limit", unlike strncasecmp, where it makes the texts equal.
  return striCore(a, b, n);
}
int StrniCmp(const char* a, const char* b, size_t n) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  WideScratch wa(a), wb(b);
  // In this fallback n counts bytes, while the line below counts characters.
  if (wa.rc < 0 || wb.rc < 0) return striBytes(a, b, n);
  return striCore(wa.buf, wb.buf, n);
}
int StrniCmp(const wchar_t* a, const char* b, size_t n) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  WideScratch wb(b);
  return striCore(a, wb.buf, n);
}

int StrColl(const char* a, const char* b) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  // The order is that of the current locale and may differ from StrCmp's order by byte value.
  return strcoll(a, b);
}
int StrColl(const wchar_t* a, const wchar_t* b) {
  if (!b) return a ? 1 : 0;
  if (!a) return -1;
  return wcscoll(a, b);
}

// ---- Searching -------------------------------------------------------------
// The searches and the tokenizer walk the whole text rather than its first 2,303
// characters in a scratch copy: a cut would miss a hit or a token beyond it and
// answer wrongly for a long path.

const char* StrStr(const char* hay, const char* needle) {
  // An empty needle is not found here, while plain strstr would return hay.
  if (!hay || !needle || !*hay || !*needle) return nullptr;
  return strstr(hay, needle);
}
char* StrStr(char* hay, const char* needle) {
  return const_cast<char*>(StrStr(static_cast<const char*>(hay), needle));
}
const wchar_t* StrStr(const wchar_t* hay, const wchar_t* needle) {
  if (!hay || !needle || !*hay || !*needle) return nullptr;
  return wcsstr(hay, needle);
}
wchar_t* StrStr(wchar_t* hay, const wchar_t* needle) {
  return const_cast<wchar_t*>(StrStr(static_cast<const wchar_t*>(hay), needle));
}

// The narrow forms walk whole characters, so a hit is always the first byte of
// a character and a byte inside a multibyte character is never found.
const char* StrChr(const char* s, int c) {
  if (!s || !*s) return nullptr;
  wchar_t wc;
  // A value that is not a whole character by itself, such as one byte of a multibyte character,
  // cannot be found.
  if (!narrowCharToWide(c, &wc)) return nullptr;
  // The whole string must convert, also after the hit.
  const char* hit = nullptr;
  bool ok = walkChars(s, [&](const char* p, wchar_t ch, int) {
    // The callback keeps returning true after the first hit, so that the walk goes on and notices
    // an invalid byte behind it.
    if (!hit && ch == wc) hit = p;
    return true;
  });
  if (!ok) return nullptr;
  // The walk ends before the terminator, so a search for it is answered here.
  if (!hit && wc == L'\0') hit = s + strlen(s);
  return hit;
}
char* StrChr(char* s, int c) { return const_cast<char*>(StrChr(static_cast<const char*>(s), c)); }
// The wide forms go straight to the library, so s must not be null.
const wchar_t* StrChr(const wchar_t* s, wchar_t c) { return wcschr(s, c); }
wchar_t* StrChr(wchar_t* s, wchar_t c) { return wcschr(s, c); }

const char* StrrChr(const char* s, int c, int* rc) {
  if (rc) *rc = 0;
  if (!s || !*s) return nullptr;
  wchar_t wc;
  if (!narrowCharToWide(c, &wc)) return nullptr;
  const char* hit = nullptr;
  bool ok = walkChars(s, [&](const char* p, wchar_t ch, int) {
    // Each match replaces the one before, which leaves the last.
    if (ch == wc) hit = p;
    return true;
  });
  if (!ok) {
    // This code lets the caller tell a text that does not convert from a character that is not
    // there, since both return null.
    if (rc) *rc = kStrRcNoConvert;
    return nullptr;
  }
  if (wc == L'\0') hit = s + strlen(s);
  return hit;
}
const char* StrrChr(const char* s, int c) { return StrrChr(s, c, nullptr); }
char* StrrChr(char* s, int c) { return const_cast<char*>(StrrChr(static_cast<const char*>(s), c, nullptr)); }
char* StrrChr(char* s, int c, int* rc) {
  return const_cast<char*>(StrrChr(static_cast<const char*>(s), c, rc));
}
const wchar_t* StrrChr(const wchar_t* s, wchar_t c) { return wcsrchr(s, c); }
wchar_t* StrrChr(wchar_t* s, wchar_t c) { return wcsrchr(s, c); }
const wchar_t* StrrChr(const wchar_t* s, wchar_t c, int* rc) {
  // No conversion takes place for wide text, so the code stays 0.
  if (rc) *rc = 0;
  return wcsrchr(s, c);
}
wchar_t* StrrChr(wchar_t* s, wchar_t c, int* rc) {
  if (rc) *rc = 0;
  return wcsrchr(s, c);
}

const char* StrpBrk(const char* s, const char* set) {
  if (!s || !set || !*s || !*set) return nullptr;
  WideScratch ws(set);
  if (ws.rc <= 0) return nullptr;
  const char* hit = nullptr;
  bool ok = walkChars(s, [&](const char* p, wchar_t ch, int) {
    // The first character that belongs to the set is kept; an invalid byte later in s still turns
    // the result into null.
    if (!hit && inSet(ch, ws.buf)) hit = p;
    return true;
  });
  return ok ? hit : nullptr;
}
char* StrpBrk(char* s, const char* set) {
  return const_cast<char*>(StrpBrk(static_cast<const char*>(s), set));
}
const wchar_t* StrpBrk(const wchar_t* s, const wchar_t* set) {
  if (!s || !set || !*s || !*set) return nullptr;
  return wcspbrk(s, set);
}
wchar_t* StrpBrk(wchar_t* s, const wchar_t* set) {
  return const_cast<wchar_t*>(StrpBrk(static_cast<const wchar_t*>(s), set));
}

const char* StriChr(const char* s, int c) {
  // Searching for both cases at once finds whichever comes first: 'a' gives the set "aA", and '7'
  // gives "77", where the repeat does no harm. A c of 0 makes the set empty, and nothing is found.
  char set[3] = {ToLower(static_cast<char>(c)), ToUpper(static_cast<char>(c)), '\0'};
  return StrpBrk(s, set);
}
char* StriChr(char* s, int c) { return const_cast<char*>(StriChr(static_cast<const char*>(s), c)); }
const wchar_t* StriChr(const wchar_t* s, wchar_t c) {
  wchar_t set[3] = {ToLower(c), ToUpper(c), L'\0'};
  return StrpBrk(s, set);
}
wchar_t* StriChr(wchar_t* s, wchar_t c) {
  return const_cast<wchar_t*>(StriChr(static_cast<const wchar_t*>(s), c));
}

namespace {
// Bytes of the leading run of characters whose membership in set equals want;
// an invalid byte ends the run.
size_t narrowSpan(const char* s, const char* set, bool want) {
  // An empty set gives 0 for both directions, also for StrcSpn, where the library's strcspn would
  // return the whole length.
  if (!s || !set || !*s || !*set) return 0;
  WideScratch ws(set);
  size_t bytes = 0;
  walkChars(s, [&](const char*, wchar_t ch, int n) {
    if (inSet(ch, ws.buf) != want) return false;
    // Bytes are added up rather than characters, so s plus the result points just behind the run.
    bytes += static_cast<size_t>(n);
    return true;
  });
  return bytes;
}
}  // namespace

size_t StrSpn(const char* s, const char* set) { return narrowSpan(s, set, true); }
size_t StrcSpn(const char* s, const char* set) { return narrowSpan(s, set, false); }
size_t StrSpn(const wchar_t* s, const wchar_t* set) {
  if (!s || !set || !*s || !*set) return 0;
  return wcsspn(s, set);
}
size_t StrcSpn(const wchar_t* s, const wchar_t* set) {
  // Keeps the wide form in step with the narrow one: an empty set gives 0, not the full length.
  if (!s || !set || !*s || !*set) return 0;
  return wcscspn(s, set);
}

// ---- Tokenizer -------------------------------------------------------------

namespace {
// Tokenizer state, one per width for the process: one tokenization of each width at a
// time.
char* narrowTokNext = nullptr;
wchar_t* wideTokSave = nullptr;
}  // namespace

char* StrTok(char* text, const char* delims) {
  if (!delims) return nullptr;
  WideScratch wd(delims);
  if (wd.rc < 0) return nullptr;
  if (text) {
    // Cleared before the new text is checked, so that a refused text does not leave the position
    // of an earlier one for the next call.
    narrowTokNext = nullptr;
    if (!*text || zorstr::wideLen(text) <= 0) return nullptr;
    narrowTokNext = text;
  }
  char* p = narrowTokNext;
  if (!p) return nullptr;
  wchar_t wc;
  int n;
  // Skip leading delimiters.
  while ((n = decodeChar(p, &wc)) > 0 && inSet(wc, wd.buf)) p += n;
  // The text ended, or an invalid byte came up, before a token began.
  if (n <= 0) {
    narrowTokNext = nullptr;
    return nullptr;
  }
  char* token = p;
  while ((n = decodeChar(p, &wc)) > 0 && !inSet(wc, wd.buf)) p += n;
  if (n > 0) {
    *p = '\0';
    // The position moves past the whole delimiter, however many bytes it has. In "a,,b" the first
    // call cuts at byte 1 and stores 2; the next skips the second comma and returns "b".
    narrowTokNext = p + n;
  } else {
    narrowTokNext = nullptr;
    // An invalid byte ends the token and the tokenization, and what follows it is not returned.
    if (n < 0) *p = '\0';
  }
  return token;
}

wchar_t* StrTok(wchar_t* text, const wchar_t* delims) {
  if (!delims || !*delims) return nullptr;
  if (text) {
    if (!*text) {
      wideTokSave = nullptr;
      return nullptr;
    }
  } else if (!wideTokSave) {
    // No tokenization in progress: wcstok with no text and no position would crash.
    return nullptr;
  }
  wchar_t* tok = wcstok(text, delims, &wideTokSave);
  // After the last token the position is cleared, so further calls with a null text return null
  // through the check above.
  if (!tok) wideTokSave = nullptr;
  return tok;
}

// ---- Case and classes ------------------------------------------------------

char* StrUpper(char* s) { return psStrUpper(s); }
char* StrLower(char* s) { return psStrLower(s); }

// One character maps to one character, so the length stays the same and the text can be changed in
// place.
wchar_t* StrUpper(wchar_t* s) {
  if (s)
    for (wchar_t* p = s; *p; ++p) *p = static_cast<wchar_t>(towupper(static_cast<wint_t>(*p)));
  return s;
}
wchar_t* StrLower(wchar_t* s) {
  if (s)
    for (wchar_t* p = s; *p; ++p) *p = static_cast<wchar_t>(towlower(static_cast<wint_t>(*p)));
  return s;
}

char* StrnUpper(char* s, size_t n) {
  if (s) zorstr::foldInPlace(s, n, 1);
  return s;
}

wchar_t* StrnUpper(wchar_t* s, size_t n) {
  if (s)
    for (size_t i = 0; i < n && s[i]; ++i)
      s[i] = static_cast<wchar_t>(towupper(static_cast<wint_t>(s[i])));
  return s;
}

// Changes a to z regardless of the locale and leaves other bytes alone. Clearing bit 0x20 turns
// 'a' (0x61) into 'A' (0x41).
char* StrUpper7Bit(char* s) {
  if (s)
    for (char* p = s; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p & ~0x20);
  return s;
}
wchar_t* StrUpper7Bit(wchar_t* s) {
  if (s)
    for (wchar_t* p = s; *p; ++p)
      if (*p >= L'a' && *p <= L'z') *p = static_cast<wchar_t>(*p & ~0x20);
  return s;
}
// The reverse for A to Z: setting bit 0x20 turns 0x41 into 0x61.
char* StrLower7Bit(char* s) {
  if (s)
    for (char* p = s; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p | 0x20);
  return s;
}
wchar_t* StrLower7Bit(wchar_t* s) {
  if (s)
    for (wchar_t* p = s; *p; ++p)
      if (*p >= L'A' && *p <= L'Z') *p = static_cast<wchar_t>(*p | 0x20);
  return s;
}

// True when lowering changes nothing, so digits and signs pass: "ab1" gives 1 and "aB" gives 0.
// Null and empty texts give 1.
int IsStrLower(const char* s) {
  if (s)
    for (; *s; ++s)
      if (ToLower(*s) != *s) return 0;
  return 1;
}
int IsStrLower(const wchar_t* s) {
  if (s)
    for (; *s; ++s)
      if (ToLower(*s) != *s) return 0;
  return 1;
}
int IsStrUpper(const char* s) {
  if (s)
    for (; *s; ++s)
      if (ToUpper(*s) != *s) return 0;
  return 1;
}
int IsStrUpper(const wchar_t* s) {
  if (s)
    for (; *s; ++s)
      if (ToUpper(*s) != *s) return 0;
  return 1;
}

// Defines three overloads for each class. The char form casts to unsigned char because the C
// functions do not accept negative values other than EOF. The lambda captures nothing and so
// converts to the function pointer that byteClass takes.
#define ZOR_CLASS_FN(Name, nfn, wfn)                                                 \
  int Name(char c) { return nfn(static_cast<unsigned char>(c)); }                   \
  int Name(wchar_t c) { return wfn(static_cast<wint_t>(c)); }                        \
  int Name(int c) { return byteClass([](int x) { return nfn(x); }, c); }
ZOR_CLASS_FN(IsSpace, isspace, iswspace)
ZOR_CLASS_FN(IsAlpha, isalpha, iswalpha)
ZOR_CLASS_FN(IsDigit, isdigit, iswdigit)
ZOR_CLASS_FN(IsLower, islower, iswlower)
ZOR_CLASS_FN(IsUpper, isupper, iswupper)
ZOR_CLASS_FN(IsPrint, isprint, iswprint)
ZOR_CLASS_FN(IsAlnum, isalnum, iswalnum)
ZOR_CLASS_FN(IsCntrl, iscntrl, iswcntrl)
ZOR_CLASS_FN(IsGraph, isgraph, iswgraph)
#undef ZOR_CLASS_FN

char ToLower(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }
wchar_t ToLower(wchar_t c) { return static_cast<wchar_t>(towlower(static_cast<wint_t>(c))); }
// EOF passes through unchanged; other values are reduced to one byte first.
int ToLower(int c) { return c == EOF ? EOF : tolower(static_cast<unsigned char>(c)); }
char ToUpper(char c) { return static_cast<char>(toupper(static_cast<unsigned char>(c))); }
wchar_t ToUpper(wchar_t c) { return static_cast<wchar_t>(towupper(static_cast<wint_t>(c))); }
int ToUpper(int c) { return c == EOF ? EOF : toupper(static_cast<unsigned char>(c)); }

char* ReplaceChar(char* s, char from, char to) {
  if (!s) return s;
  // A text that reaches the limit is cut there and returned without replacing. The index exists
  // because the text has at least that many bytes before its terminator.
  if (strnlen(s, kStrReplaceLimit) >= static_cast<size_t>(kStrReplaceLimit)) {
    s[kStrReplaceLimit] = '\0';
    return s;
  }
  // StrChr would find the terminator for '\0', and the loop would overwrite it.
  if (from == '\0') return s;
  // The search goes on behind the replaced character, so equal from and to still come to an end. A
  // to of '\0' ends the text at the first hit, where CharAdv returns null and stops the loop.
  for (char* p = StrChr(s, from); p; p = StrChr(CharAdv(p), from)) *p = to;
  return s;
}

wchar_t* ReplaceChar(wchar_t* s, wchar_t from, wchar_t to) {
  if (!s) return s;
  if (wcsnlen(s, kStrReplaceLimit) >= static_cast<size_t>(kStrReplaceLimit)) {
    s[kStrReplaceLimit] = L'\0';
    return s;
  }
  if (from == L'\0') return s;
  for (wchar_t* p = wcschr(s, from); p; p = wcschr(p + 1, from)) *p = to;
  return s;
}

// ---- Numbers ---------------------------------------------------------------

long StrToL(const char* s, char** end, int base) { return strtol(s, end, base); }
// Without digits the result is 0 and *end is set to s. A value out of range gives LONG_MAX or
// LONG_MIN, with errno set to ERANGE.
long StrToL(const wchar_t* s, wchar_t** end, int base) { return wcstol(s, end, base); }
// The decimal sign is the locale's: where that is a comma, "1.5" is read up to the point and gives
// 1.
double StrToD(const char* s, char** end) { return strtod(s, end); }
double StrToD(const wchar_t* s, wchar_t** end) { return wcstod(s, end); }
unsigned long StrToUl(const char* s, char** end, int base) { return psStrToUl(s, end, base); }
unsigned long StrToUl(const wchar_t* s, wchar_t** end, int base) { return psStrToUl(s, end, base); }
long long StrToLL(const char* s, char** end, int base) { return psStrToLL(s, end, base); }
long long StrToLL(const wchar_t* s, wchar_t** end, int base) { return psStrToLL(s, end, base); }
unsigned long long StrToUll(const char* s, char** end, int base) { return psStrToUll(s, end, base); }
unsigned long long StrToUll(const wchar_t* s, wchar_t** end, int base) {
  return psStrToUll(s, end, base);
}

int cvtFromWide(const wchar_t*, unsigned char*, int) { return -1; }
int cvtToWide(wchar_t*, const unsigned char*, int) { return -1; }
