#include "scanner/fsscan/fscommon/Wildcard.h"

#include <cwchar>
#include <cwctype>

namespace {

const wchar_t kSep = L'/';

struct Exact {
  static bool eq(wchar_t p, wchar_t t) { return p == t; }
};
struct Folded {
  static bool eq(wchar_t p, wchar_t t) { return towlower(static_cast<wint_t>(p)) == towlower(static_cast<wint_t>(t)); }
};

// One pass over the text; at a mismatch after a '*' the pattern restarts after the star
// and the text one character further, so the work is bounded by pattern x text.  With
// Path, a pattern that ends at a folder boundary of the text matches as a folder (and,
// with option, everything below it); without it, option is the prefix match.
template <class Cmp, bool Path>
bool match(const wchar_t* p, const wchar_t* text, bool option) {
  if (!p || !text) return false;
  const wchar_t* t = text;
  while (*t && *p != L'*') {
    if (!Cmp::eq(*p, *t) && *p != L'?') {
      if (Path && !*p) return option && (*t == kSep || (t > text && t[-1] == kSep));
      return false;
    }
    ++p;
    ++t;
  }
  const wchar_t* mp = nullptr;
  const wchar_t* cp = nullptr;
  while (*t) {
    if (*p == L'*') {
      if (!*++p) return true;
      mp = p;
      cp = t + 1;
    } else if (*p && (Cmp::eq(*p, *t) || *p == L'?')) {
      ++p;
      ++t;
    } else {
      if (Path && !*p && *t == kSep && (option || t[1] == 0)) return true;
      p = mp;
      t = cp++;
    }
  }
  bool skipped = false;
  while (*p == L'*') {
    ++p;
    skipped = true;
  }
  if (!Path) return option || !*p;
  if (!*p) return true;
  if (skipped || *p != kSep) return false;
  ++p;
  if (*p == L'*') ++p;
  return !*p;
}

}  // namespace

bool wildcmp(const wchar_t* pattern, const wchar_t* text, bool prefix) {
  return match<Exact, false>(pattern, text, prefix);
}

bool wildcasecmp(const wchar_t* pattern, const wchar_t* text, bool prefix) {
  return match<Folded, false>(pattern, text, prefix);
}

bool wildvccmp(const wchar_t* pattern, const wchar_t* text, bool caseSensitive) {
  return caseSensitive ? wildcmp(pattern, text, false) : wildcasecmp(pattern, text, false);
}

bool wildpathcmp(const wchar_t* pattern, const wchar_t* path, bool recursive) {
  return match<Exact, true>(pattern, path, recursive);
}

bool wildcasepathcmp(const wchar_t* pattern, const wchar_t* path, bool recursive) {
  return match<Folded, true>(pattern, path, recursive);
}

bool wildvcpathcmp(const wchar_t* pattern, const wchar_t* path, bool recursive, bool caseSensitive) {
  return caseSensitive ? wildpathcmp(pattern, path, recursive) : wildcasepathcmp(pattern, path, recursive);
}

bool checkWildCard(const wchar_t* text) { return text && wcspbrk(text, L"*?") != nullptr; }

bool checkPathList(const wchar_t* path, const std::vector<PathInfo>& list, bool caseSensitive, bool recursiveOnly) {
  for (const PathInfo& e : list) {
    if (!e.getPathName()) continue;
    if (recursiveOnly) {
      if (e.getRecursive() && wildvcpathcmp(e.getPathName(), path, true, caseSensitive)) return true;
    } else if (wildvcpathcmp(e.getPathName(), path, e.getRecursive(), caseSensitive)) {
      return true;
    }
  }
  return false;
}

int checkPathListEx(const wchar_t* path, const std::vector<PathInfo>& list, bool caseSensitive) {
  int best = -1;
  size_t bestLen = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const wchar_t* name = list[i].getPathName();
    if (!name || !wildvcpathcmp(name, path, list[i].getRecursive(), caseSensitive)) continue;
    size_t len = wcslen(name);
    if (best < 0 || len > bestLen) {
      best = static_cast<int>(i);
      bestLen = len;
    }
  }
  return best;
}
