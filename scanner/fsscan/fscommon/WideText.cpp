#include "scanner/fsscan/fscommon/WideText.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

#include "scanner/fsscan/fscommon/Wildcard.h"

namespace {

wint_t lower(wchar_t c) { return towlower(static_cast<wint_t>(c)); }

template <class T>
bool compareValues(T a, unsigned op, T b) {
  switch (op) {
    case FS_OP_EQ: return a == b;
    case FS_OP_GE: return a >= b;
    case FS_OP_LE: return a <= b;
    case FS_OP_GT: return a > b;
    case FS_OP_LT: return a < b;
    case FS_OP_NE: return a != b;
    default: return false;
  }
}

wchar_t* allocWide(size_t chars) { return static_cast<wchar_t*>(malloc(chars * sizeof(wchar_t))); }

wchar_t g_numberBuffer[24];

}  // namespace

namespace fscan {

int wcscasecmp(const wchar_t* a, const wchar_t* b) {
  if (a == b) return 0;
  while (*a && *b) {
    wint_t ca = lower(*a), cb = lower(*b);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int wcsncasecmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    wint_t ca = lower(a[i]), cb = lower(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (!a[i]) return 0;
  }
  return 0;
}

wchar_t* wcsdup(const wchar_t* text) {
  if (!text) return nullptr;
  size_t n = wcslen(text) + 1;
  wchar_t* out = allocWide(n);
  if (out) wmemcpy(out, text, n);
  return out;
}

}  // namespace fscan

int hash(const wchar_t* text, int m) {
  if (m <= 0) return 0;
  uint32_t h = 0;  // signed 32-bit arithmetic, wrapping
  const wchar_t* p = text ? text : L"";
  for (;; ++p) {
    h = h * 37u + static_cast<uint32_t>(*p);
    if (!*p) break;
  }
  int r = static_cast<int32_t>(h) % m;
  return r < 0 ? r + m : r;
}

int hash(int64_t value, int m) {
  if (m <= 0) return 0;
  int64_t r = value % m;
  return static_cast<int>(r < 0 ? r + m : r);
}

bool checkSimpleExpression(uint8_t a, unsigned op, uint8_t b) { return compareValues(a, op, b); }
bool checkSimpleExpression(uint16_t a, unsigned op, uint16_t b) { return compareValues(a, op, b); }
bool checkSimpleExpression(uint32_t a, unsigned op, uint32_t b) { return compareValues(a, op, b); }
bool checkSimpleExpression(uint64_t a, unsigned op, uint64_t b) { return compareValues(a, op, b); }

bool checkSimpleExpression(const wchar_t* a, unsigned op, const wchar_t* b, bool caseSensitive) {
  if (!a || !b) return false;
  switch (op) {
    case FS_OP_EQ: return wildvccmp(b, a, caseSensitive);
    case FS_OP_GE: return wcsvccmp(a, b, caseSensitive) >= 0;
    case FS_OP_LE: return wcsvccmp(a, b, caseSensitive) <= 0;
    case FS_OP_GT: return wcsvccmp(a, b, caseSensitive) > 0;
    case FS_OP_LT: return wcsvccmp(a, b, caseSensitive) < 0;
    case FS_OP_NE: return !wildvccmp(b, a, caseSensitive);
    default: return false;
  }
}

int wcsvccmp(const wchar_t* a, const wchar_t* b, bool caseSensitive) {
  return caseSensitive ? wcscmp(a, b) : fscan::wcscasecmp(a, b);
}

int wcsnvccmp(const wchar_t* a, const wchar_t* b, size_t n, bool caseSensitive) {
  return caseSensitive ? wcsncmp(a, b, n) : fscan::wcsncasecmp(a, b, n);
}

wchar_t* wcsupper(wchar_t* text) { return wcsupper(text, text); }

wchar_t* wcsupper(wchar_t* dst, const wchar_t* src) {
  if (!dst || !src) return dst;
  size_t i = 0;
  for (; src[i]; ++i) dst[i] = static_cast<wchar_t>(towupper(static_cast<wint_t>(src[i])));
  dst[i] = 0;
  return dst;
}

wchar_t* wcstowlower(wchar_t* text) {
  for (wchar_t* p = text; p && *p; ++p) *p = static_cast<wchar_t>(lower(*p));
  return text;
}

wchar_t* ltrim(wchar_t* text) {
  if (!text) return text;
  size_t skip = 0;
  while (text[skip] == L' ') ++skip;
  if (skip) wmemmove(text, text + skip, wcslen(text + skip) + 1);
  return text;
}

wchar_t* rtrim(wchar_t* text) {
  if (!text) return text;
  size_t n = wcslen(text);
  while (n > 0 && text[n - 1] == L' ') text[--n] = 0;
  return text;
}

void replaceChar(wchar_t* text, wchar_t from, wchar_t to) {
  for (wchar_t* p = text; p && *p; ++p)
    if (*p == from) *p = to;
}

const wchar_t* wcsbtw(const wchar_t* first, const wchar_t* last, wchar_t c) {
  if (!first || !last) return nullptr;
  for (const wchar_t* p = first; p <= last; ++p)
    if (*p == c) return p;
  return nullptr;
}

const wchar_t* my_wcswcs(const wchar_t* haystack, const wchar_t* needle) {
  if (!haystack || !needle) return nullptr;
  return wcsstr(haystack, needle);
}

void __wcscpy(wchar_t** dst, const wchar_t* src) {
  if (!dst || !src) return;
  size_t n = wcslen(src);
  if (!*dst || wcslen(*dst) < n) {
    free(*dst);
    *dst = allocWide(n + 1);
    if (!*dst) return;
  }
  wmemcpy(*dst, src, n + 1);
}

bool wcs_stringCat(const wchar_t* prefix, wchar_t* buffer, size_t capacity) {
  if (!prefix || !buffer) return false;
  size_t lp = wcslen(prefix), lb = wcslen(buffer);
  if (capacity < lp + lb + 4) return false;
  wmemmove(buffer + lp, buffer, lb + 1);
  wmemcpy(buffer, prefix, lp);
  return true;
}

wchar_t* insertAndReplaceString(const wchar_t* text, const wchar_t* find, const wchar_t* replacement) {
  if (!text || !find || !replacement) return nullptr;
  size_t lt = wcslen(text), lf = wcslen(find), lr = wcslen(replacement);
  if (lf == 0) return fscan::wcsdup(text);
  size_t room = (lt > lr ? lt : lr) + 1;
  wchar_t* out = allocWide(room);
  if (!out) return nullptr;
  size_t used = 0;
  auto append = [&](const wchar_t* s, size_t n) {
    while (used + n + 1 > room) {
      room *= 2;
      wchar_t* grown = static_cast<wchar_t*>(realloc(out, room * sizeof(wchar_t)));
      if (!grown) return false;
      out = grown;
    }
    wmemcpy(out + used, s, n);
    used += n;
    return true;
  };
  const wchar_t* p = text;
  for (const wchar_t* hit; (hit = wcsstr(p, find)) != nullptr; p = hit + lf) {
    if (!append(p, static_cast<size_t>(hit - p)) || !append(replacement, lr)) {
      free(out);
      return nullptr;
    }
  }
  if (!append(p, wcslen(p))) {
    free(out);
    return nullptr;
  }
  out[used] = 0;
  return out;
}

wchar_t* getFullPathName(const wchar_t* directory, const wchar_t* name) {
  if (!directory || !*directory || !name) return nullptr;
  size_t ld = wcslen(directory), ln = wcslen(name);
  bool sep = directory[ld - 1] != L'/';
  wchar_t* out = allocWide(ld + (sep ? 1 : 0) + ln + 1);
  if (!out) return nullptr;
  wmemcpy(out, directory, ld);
  if (sep) out[ld++] = L'/';
  wmemcpy(out + ld, name, ln + 1);
  return out;
}

bool fullPath2Component(const wchar_t* path, wchar_t separator, wchar_t** directory, wchar_t** name) {
  if (!path || !directory || !name) return false;
  const wchar_t* last = wcsrchr(path, separator);
  if (!last) return false;
  size_t ld = static_cast<size_t>(last - path) + 1;
  wchar_t* d = allocWide(ld + 1);
  wchar_t* n = fscan::wcsdup(last + 1);
  if (!d || !n) {
    free(d);
    free(n);
    return false;
  }
  wmemcpy(d, path, ld);
  d[ld] = 0;
  *directory = d;
  *name = n;
  return true;
}

wchar_t* myMbsToWcs(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  wchar_t* out = new (std::nothrow) wchar_t[n + 3]();
  // A text the locale cannot convert keeps what converted before the fault.
  if (out) mbstowcs(out, text, n + 1);
  return out;
}

char* myWcsToMbs(const wchar_t* text) {
  if (!text) return nullptr;
  size_t n = wcslen(text) * MB_CUR_MAX;
  char* out = new (std::nothrow) char[n + 3]();
  if (out) wcstombs(out, text, n + 1);
  return out;
}

wchar_t* wcs_itoa64(uint64_t value, wchar_t* buffer) {
  wchar_t* out = buffer ? buffer : g_numberBuffer;
  wchar_t digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
  return out;
}

wchar_t* wcs_itoa(uint32_t value, wchar_t* buffer) { return wcs_itoa64(value, buffer); }

uint64_t str2uint64(const wchar_t* text) {
  if (!text) return 0;
  uint64_t v = 0;
  for (int i = 0; i < 23 && text[i]; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return 0;
    unsigned d = static_cast<unsigned>(text[i] - L'0');
    if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

std::wstring toWide(const char* text) {
  wchar_t* w = myMbsToWcs(text);
  std::wstring out = w ? w : L"";
  delete[] w;
  return out;
}

std::wstring toWideNaming(const char* text) {
  std::wstring out;
  if (!text) return out;
  std::mbstate_t state{};
  const char* p = text;
  size_t left = strlen(text);
  while (left > 0) {
    wchar_t w = 0;
    const size_t n = mbrtowc(&w, p, left, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      static const wchar_t kHex[] = L"0123456789ABCDEF";
      const unsigned char b = static_cast<unsigned char>(*p);
      out += L"\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      state = std::mbstate_t{};
      ++p;
      --left;
      continue;
    }
    out += w;
    p += n;
    left -= n;
  }
  return out;
}

std::string toNarrow(const wchar_t* text) {
  char* n = myWcsToMbs(text);
  std::string out = n ? n : "";
  delete[] n;
  return out;
}
