// Private to the wildcard, path-string, number and date sources: the few string
// and memory services they take from the string family and the checked
// allocator, in the shapes these sources use.
#pragma once

#include <cstdlib>
#include <cwchar>

#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/string/psStrUtils.h"

namespace utshim {

inline void* alloc(size_t n, const char* file, int line) { return zorMalloc(n, file, line); }
inline void release(void* p, const char* file, int line) { zorFree(p, file, line); }

inline int cmp(const char* a, const char* b) { return StrCmp(a, b); }
inline int cmp(const char* a, const wchar_t* b) { return StrCmp(a, b); }
inline int icmp(const char* a, const char* b) { return StriCmp(a, b); }

// Bytes of the character at p (1 at a terminator or an invalid sequence).
inline int charSize(const char* p) {
  if (static_cast<unsigned char>(*p) < 0x80) return 1;
  int n = CharSize(p);
  return n < 1 ? 1 : n;
}
inline bool isLower(unsigned char c) { return IsLower(static_cast<int>(c)) != 0; }
inline bool isAlpha(unsigned char c) { return IsAlpha(static_cast<int>(c)) != 0; }
inline bool isSpace(unsigned char c) { return IsSpace(static_cast<int>(c)) != 0; }
inline char toLower(unsigned char c) { return static_cast<char>(ToLower(static_cast<int>(c))); }
inline char toUpper(unsigned char c) { return static_cast<char>(ToUpper(static_cast<int>(c))); }
inline void strLower(char* s) { StrLower(s); }

// Narrow to wide through the locale into a small buffer; a byte that is no
// valid character becomes one character of its own value.  Writes at most
// size - 1 characters and a terminator; returns the characters written.
inline size_t toWide(wchar_t* dst, size_t size, const char* src) {
  if (size == 0) return 0;
  size_t k = 0;
  mbstate_t st{};
  while (*src != '\0' && k + 1 < size) {
    size_t n = mbrtowc(dst + k, src, MB_CUR_MAX, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      dst[k] = static_cast<unsigned char>(*src);
      n = 1;
      st = mbstate_t{};
    }
    src += n;
    ++k;
  }
  dst[k] = 0;
  return k;
}

// Narrow copy of a wide text on the checked allocator (null when the text
// does not convert or memory is short); released with release().
inline char* dupNarrow(const wchar_t* src, const char* file, int line) {
  (void)file;
  (void)line;
  mbstate_t st{};
  const wchar_t* s = src;
  if (wcsrtombs(nullptr, &s, 0, &st) == static_cast<size_t>(-1)) return nullptr;
  return StrDup(static_cast<const char*>(nullptr), src);
}

inline unsigned long long strToUll(const char* s, char** end, int base) { return psStrToUll(s, end, base); }

}  // namespace utshim
