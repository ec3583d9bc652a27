// Wildcard matching.  Texts that are plain ASCII (the common case) are matched
// byte by byte; others are converted to wide characters first.  The matcher is
// the usual backtracking over the last many-wildcard seen, which gives what a
// recursive search gives: a recursion that retries every position for every
// many-wildcard takes time exponential in their number, so a pattern such as
// "*a*a*a*a*b" against a long name would stall the scan that asked.
#include "common/ut/wild.h"

#include <langinfo.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <type_traits>

#include "common/ut/pathshim.h"

namespace {

// Texts up to this many characters are converted on the stack.
constexpr size_t kStackChars = 256;

// Character equality, exact or ignoring case.  Two characters that are not
// equal and are not an ASCII case pair are told apart without towupper.
struct Exact {
  template <class C>
  bool operator()(C a, C b) const {
    return a == b;
  }
};

struct Folded {
  template <class C>
  bool operator()(C a, C b) const {
    if (a == b) return true;
    uint32_t ua = static_cast<std::make_unsigned_t<C>>(a);
    uint32_t ub = static_cast<std::make_unsigned_t<C>>(b);
    if ((ua ^ ub) != 0x20 && ua < 0x80 && ub < 0x80) return false;
    return towupper(static_cast<wint_t>(ua)) == towupper(static_cast<wint_t>(ub));
  }
};

// Next position from `from` whose character equals c; m when there is none.
template <class C, class Eq>
size_t findChar(const C* s, size_t from, size_t m, C c, Eq eq) {
  if constexpr (std::is_same_v<C, char> && std::is_same_v<Eq, Exact>) {
    const void* hit = memchr(s + from, c, m - from);
    return hit == nullptr ? m : static_cast<size_t>(static_cast<const C*>(hit) - s);
  } else {
    while (from < m && !eq(c, s[from])) ++from;
    return from;
  }
}

template <class C, class Eq>
bool matchChars(const C* s, size_t m, const C* p, size_t n, C many, C one, Eq eq) {
  // The part after the last many-wildcard has a fixed length, so it can only
  // match the end of the name.
  size_t last = n;
  while (last > 0 && p[last - 1] != many) --last;
  if (last > 0) {
    size_t tail = n - last;
    if (tail > m) return false;
    const C* st = s + (m - tail);
    for (size_t k = 0; k < tail; ++k)
      if (p[last + k] != one && !eq(p[last + k], st[k])) return false;
    n = last;
    m -= tail;
  }

  size_t si = 0, pi = 0;
  size_t starP = SIZE_MAX, starS = 0;
  while (si < m) {
    if (pi < n) {
      C pc = p[pi];
      if (pc == many) {
        while (pi < n && p[pi] == many) ++pi;
        if (pi == n) return true;
        starP = pi;
        starS = si;
        if (p[pi] != one) {
          // Only positions holding the next literal are worth trying.
          starS = si = findChar(s, si, m, p[pi], eq);
          if (si == m) return false;
        }
        continue;
      }
      if (pc == one || eq(pc, s[si])) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (starP == SIZE_MAX) return false;
    // Let the last many-wildcard take one more character and retry.
    pi = starP;
    si = ++starS;
    if (p[pi] != one) {
      starS = si = findChar(s, si, m, p[pi], eq);
      if (si == m) return false;
    }
  }
  while (pi < n && p[pi] == many) ++pi;
  return pi == n;
}

bool isAscii(const char* s, size_t n) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(s[i]);
  return (acc & 0x8080808080808080ull) == 0;
}

// One well-formed UTF-8 sequence of two to four bytes at s (n bytes left): its code
// point and length, or 0 when the bytes are anything else (the caller then asks the
// C library, which decides exactly as for any other code set).
inline size_t utf8Char(const unsigned char* s, size_t n, wchar_t* out) {
  const unsigned c = s[0];
  size_t len;
  uint32_t cp, min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = static_cast<wchar_t>(cp);
  return len;
}

bool localeIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && strcmp(cs, "UTF-8") == 0;
}

// Converts n bytes to wide characters; a byte that starts no valid character
// stands for itself.  Returns the number of characters.  In a UTF-8 locale the
// well-formed sequences are decoded here, which gives what mbrtowc gives.
size_t widen(const char* s, size_t n, wchar_t* out) {
  size_t k = 0, i = 0;
  mbstate_t st{};
  const bool utf8 = localeIsUtf8();
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out[k++] = b;
      ++i;
      continue;
    }
    size_t used = utf8 ? utf8Char(reinterpret_cast<const unsigned char*>(s) + i, n - i, out + k) : 0;
    if (used == 0) {
      used = mbrtowc(out + k, s + i, n - i, &st);
      if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
        out[k] = b;
        used = 1;
        st = mbstate_t{};
      }
    }
    i += used;
    ++k;
  }
  return k;
}

// Wide working copy: on the stack when short, else from the allocator.
class WideText {
 public:
  WideText(const char* s, size_t n) {
    wchar_t* buf = stack_;
    if (n > kStackChars) {
      heap_ = static_cast<wchar_t*>(utshim::alloc((n + 1) * sizeof(wchar_t), "ansmatch", __LINE__));
      buf = heap_;
    }
    if (buf != nullptr) {
      len_ = widen(s, n, buf);
      data_ = buf;
    }
  }
  ~WideText() {
    if (heap_ != nullptr) utshim::release(heap_, "ansmatch", __LINE__);
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  const wchar_t* data() const { return data_; }
  size_t size() const { return len_; }

 private:
  wchar_t stack_[kStackChars + 1];
  wchar_t* heap_ = nullptr;   // allocated copy of a long text
  const wchar_t* data_ = nullptr;
  size_t len_ = 0;
};

// The multibyte path, kept out of line so that the byte path stays small.
__attribute__((noinline)) int matchWide(const char* name, size_t m, const char* pattern, size_t n, char many,
                                        char one, bool ignoreCase) {
  WideText wn(name, m);
  WideText wp(pattern, n);
  if (wn.data() == nullptr || wp.data() == nullptr) return 0;
  wchar_t wmany = static_cast<unsigned char>(many);
  wchar_t wone = static_cast<unsigned char>(one);
  bool hit = ignoreCase ? matchChars(wn.data(), wn.size(), wp.data(), wp.size(), wmany, wone, Folded{})
                        : matchChars(wn.data(), wn.size(), wp.data(), wp.size(), wmany, wone, Exact{});
  return hit ? 1 : 0;
}

}  // namespace

int Match(const char* name, size_t nameLength, const char* pattern, size_t patternLength, char many,
          char one, bool ignoreCase) {
  if (name == nullptr) nameLength = 0;
  if (pattern == nullptr) patternLength = 0;
  size_t m = nameLength == 0 ? 0 : strnlen(name, nameLength);
  size_t n = patternLength == 0 ? 0 : strnlen(pattern, patternLength);

  // Equal texts match without looking at wildcards (texts equal only when
  // folded take the general path, which folds them with towupper).
  if (m == n && (m == 0 || memcmp(name, pattern, m) == 0)) return 1;
  if (n == 0) return 0;

  if (isAscii(name, m) && isAscii(pattern, n)) {
    return (ignoreCase ? matchChars(name, m, pattern, n, many, one, Folded{})
                       : matchChars(name, m, pattern, n, many, one, Exact{}))
               ? 1
               : 0;
  }
  return matchWide(name, m, pattern, n, many, one, ignoreCase);
}
