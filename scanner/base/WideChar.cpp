/*
 * Provides wide-string primitives that compare and classify by character code, and below them
 * allocating and locale-dependent helpers. Duplicates, conversions and formatted text come back in
 * malloc blocks. Formatting is done in narrow characters by formatNew; the wide variants then pass
 * the result to widenOwned, so their text must survive conversion in the current locale.
 */
#include "scanner/base/WideChar.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#include <wctype.h>

namespace corekit {

bool iswlower(wchar_t c) { return c >= L'a' && c <= L'z'; }
bool iswupper(wchar_t c) { return c >= L'A' && c <= L'Z'; }
bool iswalpha(wchar_t c) { return iswlower(c) || iswupper(c); }
bool iswcntrl(wchar_t c) { return c < 32; }
bool iswdigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool iswspace(wchar_t c) { return c == 10 || c == 13 || c == 32; }
// Upper and lower case lie 32 codes apart in ASCII: 'A' (65) becomes 'a' (97). Other characters,
// accented letters included, come back unchanged.
wchar_t towlower(wchar_t c) { return iswupper(c) ? c + 32 : c; }
wchar_t towupper(wchar_t c) { return iswlower(c) ? c - 32 : c; }

size_t wcslen(const wchar_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

wchar_t* wcschr(const wchar_t* s, wchar_t c) {
  if (!s || c == 0) return nullptr;
  for (; *s; ++s)
    if (*s == c) return const_cast<wchar_t*>(s);
  return nullptr;
}

wchar_t* wcscpy(wchar_t* dst, const wchar_t* src) {
  if (!src || !dst) return dst;
  wchar_t* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

wchar_t* wcsncpy(wchar_t* dst, const wchar_t* src, size_t n) {
  if (!dst) return dst;
  size_t i = 0;
  if (src)
    for (; i < n && src[i]; ++i) dst[i] = src[i];
  // i carries on from the copy, so this only pads. When src has n or more characters nothing is
  // left to pad and dst gets no terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

wchar_t* wcscat(wchar_t* dst, const wchar_t* src) {
  if (!dst) return dst;
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

namespace {
template <typename Fold>
int compareN(const wchar_t* a, const wchar_t* b, size_t n, Fold fold) {
  if (!a || !b) return a ? 1 : -1;
  for (size_t i = 0; i < n; ++i) {
    wchar_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) {
      long long d = (long long)x - (long long)y;  // clamped where it would not fit an int
      return d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : (int)d;
    }
    // Both strings ended together. Stopping here keeps the loop from reading past the terminators
    // and lets callers pass (size_t)-1 as no limit.
    if (x == 0) return 0;
  }
  return 0;
}
wchar_t same(wchar_t c) { return c; }
}  // namespace

int wcscmp(const wchar_t* a, const wchar_t* b) { return compareN(a, b, (size_t)-1, same); }
int wcsncmp(const wchar_t* a, const wchar_t* b, size_t n) { return compareN(a, b, n, same); }
int wcsicmp(const wchar_t* a, const wchar_t* b) { return compareN(a, b, (size_t)-1, towlower); }

wchar_t* wcsstr(const wchar_t* s, const wchar_t* t) {
  if (!s || !t || !*t) return nullptr;
  size_t tl = wcslen(t);
  // The first-character test avoids most calls. Near the end of s the comparison stops at its
  // terminator, so nothing beyond it is read.
  for (; *s; ++s)
    if (*s == *t && wcsncmp(s, t, tl) == 0) return const_cast<wchar_t*>(s);
  return nullptr;
}

}  // namespace corekit

char* i_strdup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* r = static_cast<char*>(malloc(n));
  if (r) memcpy(r, s, n);
  return r;
}

wchar_t* i_wcsdup(const wchar_t* s) {
  if (!s) return nullptr;
  size_t n = corekit::wcslen(s) + 1;
  wchar_t* r = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
  if (r) memcpy(r, s, n * sizeof(wchar_t));
  return r;
}

char* i_wcstombs(const wchar_t* s) {
  if (!s) return nullptr;
  size_t size = ::wcstombs(nullptr, s, 0);
  // Fallback size when the text does not convert: 3 characters give 16 bytes. The block is zeroed
  // and has one byte more than the conversion may write, so the result is terminated even then.
  if (size == (size_t)-1) size = 4 * corekit::wcslen(s) + 4;
  char* r = static_cast<char*>(calloc(size + 2, 1));
  if (!r) return nullptr;
  ::wcstombs(r, s, size + 1);
  return r;
}

wchar_t* i_mbstowcs(const char* s) {
  if (!s) return nullptr;
  size_t size = ::mbstowcs(nullptr, s, 0);
  // Unconvertible: size + 1 would wrap to an empty block with no terminator to stop a reader.
  if (size == (size_t)-1) return nullptr;
  wchar_t* r = static_cast<wchar_t*>(calloc(size + 1, sizeof(wchar_t)));
  if (!r) return nullptr;
  ::mbstowcs(r, s, size + 1);
  return r;
}

namespace {

// Measures by formatting into the null device, allocates length + 1 bytes, formats
// again and keeps the text only when both passes agree.
char* formatNew(const char* fmt, va_list ap) {
  if (!fmt) return nullptr;
  FILE* null = fopen("/dev/null", "w");
  if (!null) return nullptr;
  va_list measure;
  // vfprintf uses up the list it is given; measuring on a copy leaves ap intact for the second
  // pass.
  va_copy(measure, ap);
  int len = vfprintf(null, fmt, measure);
  va_end(measure);
  fclose(null);
  if (len < 0) return nullptr;
  char* r = static_cast<char*>(malloc((size_t)len + 1));
  if (!r) return nullptr;
  int again = vsprintf(r, fmt, ap);
  if (again != len) {
    free(r);
    return nullptr;
  }
  return r;
}

// Takes over narrow and frees it whether or not the widening succeeds. Null passes through, so a
// formatting failure reaches the caller as null.
wchar_t* widenOwned(char* narrow) {
  if (!narrow) return nullptr;
  wchar_t* w = i_mbstowcs(narrow);
  free(narrow);
  return w;
}

}  // namespace

char* i_sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* r = formatNew(fmt, ap);
  va_end(ap);
  return r;
}

char* i_vsprintf(const char* fmt, va_list ap) {
  va_list copy;
  // Formatting from a copy leaves the caller's own list where it was.
  va_copy(copy, ap);
  char* r = formatNew(fmt, copy);
  va_end(copy);
  return r;
}

wchar_t* i_wsprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* r = formatNew(fmt, ap);
  va_end(ap);
  return widenOwned(r);
}

wchar_t* i_wsprintf(const wchar_t* fmt, ...) {
  if (!fmt) return nullptr;
  // The narrowed format follows the printf rules, so %s takes a char string and %ls a wide one.
  char* narrow = i_wcstombs(fmt);
  if (!narrow) return nullptr;
  va_list ap;
  va_start(ap, fmt);
  char* r = formatNew(narrow, ap);
  va_end(ap);
  free(narrow);
  return widenOwned(r);
}

wchar_t* i_ultowcs(unsigned long value) { return i_wsprintf("%lu", value); }
wchar_t* i_ltowcs(long value) { return i_wsprintf("%ld", value); }

// Reads the leading decimal number and ignores what follows: "12ab" gives 12, and text without a
// number gives 0.
long i_wcstol(const wchar_t* s) { return s ? ::wcstol(s, nullptr, 10) : 0; }

wchar_t* i_wcstok(wchar_t* s, const wchar_t* delimiters, wchar_t** save) {
  return ::wcstok(s, delimiters, save);
}

wchar_t* i_wcstrim(wchar_t* s, wchar_t c) {
  if (!s) return s;
  size_t n = corekit::wcslen(s);
  while (n > 0 && s[n - 1] == c) s[--n] = 0;
  size_t lead = 0;
  while (lead < n && s[lead] == c) ++lead;
  // n already excludes the trimmed end, and the + 1 moves the terminator too. Trimming spaces from
  // "  ab " gives n = 4 and lead = 2, so 3 characters move. memmove is needed because the ranges
  // can overlap.
  if (lead) memmove(s, s + lead, (n - lead + 1) * sizeof(wchar_t));
  return s;
}

int i_wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n) {
  // Two null pointers count as equal here, whereas corekit::wcsicmp returns -1 for them.
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  for (size_t i = 0; i < n; ++i) {
    // Handles the end of either string before folding: "ab" against "abc" gives 0 - 99 = -99, and
    // two strings ending together give 0.
    if (a[i] == 0 || b[i] == 0) return (int)a[i] - (int)b[i];
    wint_t x = ::towlower((wint_t)a[i]), y = ::towlower((wint_t)b[i]);
    if (x != y) return (int)x - (int)y;
  }
  return 0;
}

int i_wcsicmp(const wchar_t* a, const wchar_t* b) { return i_wcsnicmp(a, b, (size_t)-1); }
