// Bounded conversions between the narrow (locale) and wide forms of text.
#include "common/string/strConv.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace zorstr {

// The length tells callers how to go on: positive to step over the character, 0 at the end of the
// text, -1 for bytes that do not decode. Each call starts from a fresh mbstate_t, so no shift
// state carries over between characters or threads.
int decodeChar(const char* p, wchar_t* wc) {
  if (*p == '\0') {
    *wc = L'\0';
    return 0;
  }
  // strnlen stops at the terminator, so mbrtowc never gets bytes beyond it; a character cut off by
  // the end of the text comes back as -2 and counts as invalid.
  size_t avail = strnlen(p, MB_LEN_MAX);
  mbstate_t st{};
  size_t r = mbrtowc(wc, p, avail, &st);
  // A result of 0 on a non-null byte would look like the end of the text to the callers, so it is
  // reported as -1.
  if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || r == 0) return -1;
  return static_cast<int>(r);
}

int charLen(const char* p) {
  wchar_t wc;
  return decodeChar(p, &wc);
}

long toWide(wchar_t* dst, size_t cap, const char* src) {
  size_t i = 0;
  // One element is kept back for the terminator: with cap 1 nothing is converted and dst becomes
  // an empty string.
  while (i + 1 < cap) {
    wchar_t wc;
    int n = decodeChar(src, &wc);
    if (n == 0) break;
    if (n < 0) {
      dst[i] = L'\0';
      return -1;
    }
    dst[i++] = wc;
    src += n;
  }
  dst[i] = L'\0';
  return static_cast<long>(i);
}

long toNarrow(char* dst, size_t cap, const wchar_t* src) {
  size_t used = 0;
  char tmp[MB_LEN_MAX];
  for (; *src != L'\0'; ++src) {
    mbstate_t st{};
    size_t n = wcrtomb(tmp, *src, &st);
    if (n == static_cast<size_t>(-1)) {
      dst[used] = '\0';
      return -1;
    }
    // With cap 4, used 2 and a two-byte character, 2 + 2 + 1 = 5 exceeds 4, so the character is
    // left out whole. tmp is needed because wcrtomb takes no limit.
    if (used + n + 1 > cap) break;
    memcpy(dst + used, tmp, n);
    used += n;
  }
  dst[used] = '\0';
  return static_cast<long>(used);
}

long wideLen(const char* src) {
  long count = 0;
  for (;;) {
    wchar_t wc;
    int n = decodeChar(src, &wc);
    if (n == 0) return count;
    if (n < 0) return -1;
    src += n;
    ++count;
  }
}

long narrowLen(const wchar_t* src) {
  long bytes = 0;
  char tmp[MB_LEN_MAX];
  for (; *src != L'\0'; ++src) {
    mbstate_t st{};
    size_t n = wcrtomb(tmp, *src, &st);
    if (n == static_cast<size_t>(-1)) return -1;
    bytes += static_cast<long>(n);
  }
  return bytes;
}

long narrowLenN(const wchar_t* src, size_t count) {
  long bytes = 0;
  char tmp[MB_LEN_MAX];
  for (size_t i = 0; i < count && src[i] != L'\0'; ++i) {
    mbstate_t st{};
    size_t n = wcrtomb(tmp, src[i], &st);
    if (n == static_cast<size_t>(-1)) return -1;
    bytes += static_cast<long>(n);
  }
  return bytes;
}

// Folds the whole text (up to maxChars), not only its first 2,303 bytes: folding back
// a cut copy would leave the rest of a long name unfolded or lose it.
void foldInPlace(char* s, size_t maxChars, int upper) {
  // r reads and w writes in the same array; w never passes r because a folded character is written
  // only when it needs no more bytes than the original.
  char* r = s;
  char* w = s;
  char tmp[MB_LEN_MAX];
  for (size_t i = 0; i < maxChars && *r; ++i) {
    wchar_t wc;
    int n = decodeChar(r, &wc);
    if (n < 0) {
      *w++ = *r++;
      continue;
    }
    wint_t f = upper ? towupper(static_cast<wint_t>(wc)) : towlower(static_cast<wint_t>(wc));
    mbstate_t st{};
    size_t m = wcrtomb(tmp, static_cast<wchar_t>(f), &st);
    if (m == static_cast<size_t>(-1) || m > static_cast<size_t>(n)) {
      memmove(w, r, static_cast<size_t>(n));
      w += n;
    } else {
      memcpy(w, tmp, m);
      w += m;
    }
    r += n;
  }
  // After a fold that shortened the text, w lags behind r, so the unread tail and its terminator
  // are moved down to close the gap.
  if (w != r) memmove(w, r, strlen(r) + 1);
}

}  // namespace zorstr
