// Path-name and file-name strings.
#include "common/ut/pathstr.h"

#include <cstring>
#include <cwctype>

#include "common/ut/pathshim.h"
#include "common/ut/trace.h"

void strCompressPathName(char* path, size_t max, char fsDelimiter, char dirDelimiter) {
  if (path == nullptr) return;
  size_t len = strlen(path);
  if (len <= max || len > PATH_WORK_MAX) return;
  char copy[PATH_WORK_MAX + 1];
  memcpy(copy, path, len + 1);

  const char* fs = strchr(copy, fsDelimiter);
  size_t h;
  if (fs != nullptr && fs != copy) {
    h = static_cast<size_t>(fs - copy);
  } else {
    const char* d = strchr(copy + 1, dirDelimiter);
    if (d == nullptr) return;
    h = static_cast<size_t>(d - copy);
  }
  const char* last = strrchr(copy, dirDelimiter);
  if (last == nullptr) return;
  size_t t = static_cast<size_t>(last - copy);

  auto resultLength = [len, h](size_t at) { return len - at + h + 4; };
  if (resultLength(t) <= max) {
    for (size_t k = t; k-- > h + 1;) {
      if (copy[k] != dirDelimiter) continue;
      if (resultLength(k) > max) break;
      t = k;
    }
  }
  if (h >= t) return;
  copy[h + 1] = '\0';
  strcat(copy, "...");
  strcat(copy, path + t);
  memcpy(path, copy, strlen(copy) + 1);
}

void strCompressPathName(char* path, size_t max) { strCompressPathName(path, max, '/', '/'); }

void strStripTrailingSpaces(char* text) {
  if (text == nullptr || *text == '\0') return;
  char* cut = nullptr;  // just after the last character that is not white space
  for (char* p = text; *p != '\0';) {
    int n = utshim::charSize(p);
    if (n > 1 || !utshim::isSpace(static_cast<unsigned char>(*p))) cut = p + n;
    p += n;
  }
  if (cut == nullptr) cut = text + utshim::charSize(text);
  *cut = '\0';
}

char* strStripLeadingSpaces(char* text) {
  if (text == nullptr) return nullptr;
  while (*text != '\0' && utshim::charSize(text) == 1 && utshim::isSpace(static_cast<unsigned char>(*text)))
    ++text;
  return text;
}

const char* strStripLeadingSpaces(const char* text) { return strStripLeadingSpaces(const_cast<char*>(text)); }

namespace {

// Order of null names: equal to each other, before every text.
bool nullOrder(const void* a, const void* b, int* result) {
  if (a != nullptr && b != nullptr) return false;
  *result = a == b ? 0 : (a != nullptr ? 1 : -1);
  return true;
}

}  // namespace

int strStrCmpFS(const char* a, const char* b) {
  int r;
  if (nullOrder(a, b, &r)) return r;
  TRACE_VA(TR_MAC_DETAIL, trSrcFile, __LINE__,
           "strStrCmpFS called with %s and %s. Make sure these are not hl or ll\n", a, b);
  return utshim::cmp(a, b);
}

int strStrCmpFS(const char* a, const wchar_t* b) {
  int r;
  if (nullOrder(a, b, &r)) return r;
  TRACE_VA(TR_MAC_DETAIL, trSrcFile, __LINE__,
           "strStrCmpFS called with %s and %ls. Make sure these are not hl or ll\n", a, b);
  return utshim::cmp(a, b);
}

int strStrCmpFS(const char* a, const char* b, int caseSensitive) {
  int r;
  if (nullOrder(a, b, &r)) return r;
  return caseSensitive == 1 ? utshim::cmp(a, b) : utshim::icmp(a, b);
}

int strStrnCmpFS(const char* a, const char* b, size_t n) {
  int r;
  if (nullOrder(a, b, &r)) return r;
  TRACE_VA(TR_FS, trSrcFile, __LINE__,
           "strStrnCmpFS called with %s and %s. Make sure these are not hl or ll\n", a, b);
  if (n > PATH_WORK_MAX) n = PATH_WORK_MAX;
  char head[PATH_WORK_MAX + 1];
  size_t len = strnlen(a, n);
  memcpy(head, a, len);
  head[len] = '\0';
  return utshim::cmp(head, b);
}

const char* strCheckRoot(const char* path, const char* fsName) {
  if (path == nullptr) return "";
  if (fsName != nullptr && fsName[0] != '\0' && fsName[0] != '/') return path;
  if (strcmp(path, "/") != 0) return path;
  return "";
}

void strLocalToUcs(const char* text, size_t length, unsigned char* out, size_t outSize, size_t* outLen) {
  (void)length;
  size_t k = 0;
  if (text != nullptr && out != nullptr) {
    for (; *text != '\0' && k + 2 <= outSize; ++text, k += 2) {
      out[k] = 0;
      out[k + 1] = static_cast<unsigned char>(*text);
    }
  }
  if (outLen != nullptr) *outLen = k;
}

// Bounded by outSize: a 2-byte text longer than the caller's buffer would
// otherwise be written past its end.
void strUcsToLocal(const unsigned char* ucs, size_t length, char* out, size_t outSize, size_t* outLen) {
  size_t k = 0;
  if (out != nullptr && outSize > 0) {
    if (ucs != nullptr)
      for (; k < length / 2 && k + 1 < outSize; ++k) out[k] = static_cast<char>(ucs[2 * k + 1]);
    out[k] = '\0';
  }
  if (outLen != nullptr) *outLen = k;
}

void strConvertChar(char* text, char from, char to, size_t count) {
  if (text == nullptr || from == to) return;
  for (size_t i = 0; i < count && *text != '\0'; ++i) {
    int n = utshim::charSize(text);
    if (n == 1 && *text == from) *text = to;
    text += n;
  }
}

void UpperCase(char* name, unsigned char* map, int* mapLength) {
  if (name == nullptr || map == nullptr) {
    if (mapLength != nullptr) *mapLength = 0;
    return;
  }
  map[0] = 0;
  int p = 2, k = 0;
  bool noLower = true, noUpper = true;
  auto advance = [&]() {
    if (++p > 7) {
      p = 0;
      map[++k] = 0;
    }
  };
  for (char* s = name; *s != '\0';) {
    int n = utshim::charSize(s);
    if (n > 1) {
      noLower = noUpper = false;
      s += n;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*s);
    if (utshim::isLower(c)) {
      *s = utshim::toUpper(c);
      map[k] = static_cast<unsigned char>(map[k] | (1u << p));
      noLower = false;
      advance();
    } else if (utshim::isAlpha(c) || static_cast<unsigned char>(utshim::toLower(c)) != c) {
      noUpper = false;
      advance();
    }
    ++s;
  }
  int used = k + (p != 0 ? 1 : 0);
  if (!noLower && noUpper) {
    map[0] = 2;
    used = 1;
  } else if (noLower && !noUpper) {
    map[0] = 0;
    used = 1;
  } else {
    map[0] = static_cast<unsigned char>((map[0] & ~3u) | 1u);
  }
  if (mapLength != nullptr) *mapLength = used;
}

void MixCase(char* name, const unsigned char* map, int mapLength) {
  if (name == nullptr || map == nullptr || mapLength < 1) return;
  int mode = map[0] & 3;
  if (mode == 2) {
    utshim::strLower(name);
    return;
  }
  if (mode != 1) return;
  int p = 2, k = 0;
  for (char* s = name; *s != '\0' && k < mapLength;) {
    int n = utshim::charSize(s);
    if (n > 1) {
      s += n;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*s);
    if (utshim::isAlpha(c) || static_cast<unsigned char>(utshim::toLower(c)) != c ||
        static_cast<unsigned char>(utshim::toUpper(c)) != c) {
      if (map[k] & (1u << p)) *s = utshim::toLower(c);
      if (++p > 7) {
        p = 0;
        ++k;
      }
    }
    ++s;
  }
}

namespace {

template <class C>
void quote(C* text, size_t len, bool blank) {
  if (len == 0 || !blank) return;
  if (len >= 2 && text[0] == C('"') && text[len - 1] == C('"')) return;
  memmove(text + 1, text, len * sizeof(C));
  text[0] = C('"');
  text[len + 1] = C('"');
  text[len + 2] = C(0);
}

}  // namespace

void InQuotes(char* text) {
  if (text == nullptr) return;
  size_t len = strlen(text);
  quote(text, len, strpbrk(text, " \t") != nullptr);
}

void InQuotes(wchar_t* text) {
  if (text == nullptr) return;
  size_t len = wcslen(text);
  quote(text, len, wcspbrk(text, L" \t") != nullptr);
}
