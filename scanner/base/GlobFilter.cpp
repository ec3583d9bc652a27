#include "scanner/base/GlobFilter.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "scanner/base/BaseStatus.h"
#include "scanner/base/WideChar.h"

GlobFilter::GlobFilter() : first(nullptr), pattern(nullptr), compiled(false) {}

GlobFilter::~GlobFilter() { clear(); }

void GlobFilter::clear() {
  while (first) {
    GlobAtom* next = first->next;
    delete[] first->text;
    delete first;
    first = next;
  }
  delete[] pattern;
  pattern = nullptr;
  compiled = false;
}

void GlobFilter::addStep(GlobOperation op, const wchar_t* text, int n, bool ignoreCase) {
  GlobAtom* a = new GlobAtom{nullptr, 0, op, ignoreCase, nullptr};
  if (text && n > 0) {
    a->text = new wchar_t[n + 1];
    for (int i = 0; i < n; ++i) a->text[i] = ignoreCase ? corekit::towlower(text[i]) : text[i];
    a->text[n] = 0;
  }
  GlobAtom** tail = &first;
  while (*tail) tail = &(*tail)->next;
  *tail = a;
}

long GlobFilter::compile(const wchar_t* p, bool ignoreCase) {
  if (compiled || first || pattern) clear();
  if (!p || !*p) return BASE_OK;
  size_t plen = corekit::wcslen(p);
  pattern = new wchar_t[plen + 1];
  corekit::wcscpy(pattern, p);

  // Escaped wildcards become 10 ('*') and 13 ('?') while the pattern is cut.
  std::vector<wchar_t> work;
  for (size_t i = 0; i < plen; ++i) {
    if (p[i] == ESCAPE_CHAR && i + 1 < plen && (p[i + 1] == L'*' || p[i + 1] == L'?')) {
      work.push_back(p[i + 1] == L'*' ? 10 : 13);
      ++i;
    } else if (p[i] == L'*' && !work.empty() && work.back() == L'*') {
      // "**" is "*"
    } else {
      work.push_back(p[i]);
    }
  }
  std::vector<wchar_t> lit(work);
  for (wchar_t& c : lit) c = c == 10 ? L'*' : c == 13 ? L'?' : c;

  const int n = (int)work.size();
  int pos = 0;
  bool anyWildcard = false;
  GlobOperation pending = GLOB_HERE;
  wchar_t previous = 0;
  for (;;) {
    int w = pos;
    while (w < n && work[w] != L'*' && work[w] != L'?') ++w;
    if (w >= n) break;
    int textLen = w - pos;
    if (!anyWildcard) {
      if (textLen > 0) addStep(GLOB_HERE, lit.data() + pos, textLen, ignoreCase);
    } else if (textLen == 0 && previous == L'?') {
      addStep(GLOB_ONE, nullptr, 0, ignoreCase);
    } else {
      addStep(pending, lit.data() + pos, textLen, ignoreCase);
    }
    bool lastChar = w == n - 1;
    if (work[w] == L'*')
      pending = lastChar ? GLOB_REST : GLOB_SEARCH;
    else
      pending = lastChar ? GLOB_ONE : GLOB_ONE_THEN_TEXT;
    previous = work[w];
    anyWildcard = true;
    pos = w + 1;
  }
  if (!anyWildcard)
    addStep(GLOB_HERE, lit.data(), n, ignoreCase);
  else
    addStep(pending, pos < n ? lit.data() + pos : nullptr, n - pos, ignoreCase);
  compiled = true;
  return BASE_OK;
}

namespace {
// Whether t (length tl) stands at text + p, folded when ignoring case.
bool standsAt(const wchar_t* text, int textLen, int p, const wchar_t* t, int tl, bool fold) {
  if (p < 0 || p + tl > textLen) return false;
  for (int i = 0; i < tl; ++i) {
    wchar_t c = fold ? corekit::towlower(text[p + i]) : text[p + i];
    if (c != t[i]) return false;
  }
  return true;
}
}  // namespace

long GlobFilter::matchStep(const GlobAtom* step, const wchar_t* text, int textLen, int* pos) const {
  const int end = GlobAtom::MATCH_END;
  int p = *pos;
  if (step->operation != GLOB_REST && p == end) return BASE_ERR_GLOB_NO_MATCH;
  int tl = step->text ? (int)corekit::wcslen(step->text) : 0;
  int next = -1;
  switch (step->operation) {
    case GLOB_SEARCH:
      if (!step->text) return BASE_ERR_GLOB_NO_MATCH;  // "*?": a search for nothing never matches
      for (int q = p; q + tl <= textLen; ++q)
        if (standsAt(text, textLen, q, step->text, tl, step->ignoreCase)) {
          next = q + tl;
          break;
        }
      if (next < 0) return BASE_ERR_GLOB_NO_MATCH;
      break;
    case GLOB_ONE_THEN_TEXT:
      if (!standsAt(text, textLen, p + 1, step->text, tl, step->ignoreCase)) return BASE_ERR_GLOB_NO_MATCH;
      next = p + 1 + tl;
      break;
    case GLOB_HERE:
      if (!standsAt(text, textLen, p, step->text, tl, step->ignoreCase)) return BASE_ERR_GLOB_NO_MATCH;
      next = p + tl;
      break;
    case GLOB_REST:
      next = textLen;
      break;
    case GLOB_ONE:
      if (p >= textLen) return BASE_ERR_GLOB_NO_MATCH;
      next = p + 1;
      break;
  }
  *pos = next >= textLen ? end : next;
  return BASE_OK;
}

long GlobFilter::match(const wchar_t* text) const {
  if (!compiled) return BASE_ERR_GLOB_NOT_COMPILED;
  if (!text) return BASE_ERR_RANGE;
  int textLen = (int)corekit::wcslen(text);
  int pos = 0;
  for (const GlobAtom* s = first; s; s = s->next)
    if (matchStep(s, text, textLen, &pos) != BASE_OK) return BASE_ERR_GLOB_NO_MATCH;
  return pos == GlobAtom::MATCH_END ? BASE_OK : BASE_ERR_GLOB_NO_MATCH;
}

bool GlobFilter::operator==(const GlobFilter& o) const {
  if (!pattern || !o.pattern) return pattern == o.pattern;
  return corekit::wcscmp(pattern, o.pattern) == 0;
}
