/*
 * Puts null handling in front of the C memory and string functions. Copy, search and length calls
 * given null return null, 0 or -1 where the C function would have undefined behaviour. Memory from
 * here, including TosStringDup results, is released with TosMemoryFree.
 */
#include "scanner/logging/kivo/src/util/Tos.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

void* TosMemoryMalloc(size_t size) { return size ? malloc(size) : nullptr; }
void* TosMemoryCalloc(size_t count, size_t size) { return count && size ? calloc(count, size) : nullptr; }
// Size 0 returns null without touching the block, so the old pointer is still allocated and still
// the caller's.
void* TosMemoryRealloc(void* pointer, size_t size) { return size ? realloc(pointer, size) : nullptr; }
void TosMemoryFree(void* pointer) {
  if (pointer) free(pointer);
}

// A null a gives 1 whatever b is, so two nulls do not compare equal. The other three comparisons
// follow the same rule.
int TosStringCmp(const char* a, const char* b) {
  if (!a) return 1;
  if (!b) return -1;
  return strcmp(a, b);
}

int TosStringNCmp(const char* a, const char* b, size_t n) {
  if (!a) return 1;
  if (!b) return -1;
  return strncmp(a, b, n);
}

int TosStringICmp(const char* a, const char* b) {
  if (!a) return 1;
  if (!b) return -1;
  return strcasecmp(a, b);
}

int TosStringNICmp(const char* a, const char* b, size_t n) {
  if (!a) return 1;
  if (!b) return -1;
  return strncasecmp(a, b, n);
}

char* TosStringCpy(char* dst, const char* src) {
  if (!dst) return nullptr;
  if (!src) {
    dst[0] = 0;
    return dst;
  }
  return strcpy(dst, src);
}

char* TosStringNCpy(char* dst, const char* src, size_t n) {
  if (!dst) return nullptr;
  if (!src) {
    if (n) dst[0] = 0;
    return dst;
  }
  // As with strncpy, a source of n or more characters leaves dst without a terminator, and a
  // shorter one is padded with zeros up to n.
  return strncpy(dst, src, n);
}

char* TosStringCat(char* dst, const char* src) {
  if (!dst) return nullptr;
  if (!src) return dst;
  return strcat(dst, src);
}

char* TosStringNCat(char* dst, const char* src, size_t n) {
  if (!dst) return nullptr;
  if (!src) return dst;
  size_t len = strlen(src);
  // Limits the copy to the source's length so that memcpy does not read past its terminator. dst
  // needs room for its own text, n more bytes and the terminator.
  if (n > len) n = len;
  char* end = dst + strlen(dst);
  memcpy(end, src, n);
  end[n] = 0;
  return dst;
}

char* TosStringChr(const char* s, int c) { return s ? const_cast<char*>(strchr(s, c)) : nullptr; }
char* TosStringRChr(const char* s, int c) { return s ? const_cast<char*>(strrchr(s, c)) : nullptr; }
char* TosStringStr(const char* s, const char* t) { return s && t ? const_cast<char*>(strstr(s, t)) : nullptr; }
char* TosStringStrpbrk(const char* s, const char* t) {
  return s && t ? const_cast<char*>(strpbrk(s, t)) : nullptr;
}

// With nothing to reject the whole string qualifies, so null reject gives its length; -1 is kept
// for a null s.
long TosStringStrcspn(const char* s, const char* reject) {
  if (!s) return -1;
  if (!reject) return (long)strlen(s);
  return (long)strcspn(s, reject);
}

long TosStringStrspn(const char* s, const char* accept) {
  if (!s) return -1;
  if (!accept) return 0;
  return (long)strspn(s, accept);
}

size_t TosStringLen(const char* s) { return s ? strlen(s) : 0; }

char* TosStringDup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* r = static_cast<char*>(TosMemoryMalloc(n));
  if (r) memcpy(r, s, n);
  return r;
}

int TosStringSprintf(char* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsprintf(dst, format, ap);
  va_end(ap);
  return n;
}
