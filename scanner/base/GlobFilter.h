// Wildcard patterns ('*' any run, '?' one character, backslash escapes) compiled into a
// chain of match steps.  Matching takes the first occurrence and never backtracks.
#pragma once

#include <wchar.h>

class GlobFilter {
 public:
  static const wchar_t ESCAPE_CHAR = L'\\';
  static const wchar_t WILDCARD_SINGLE_CHAR = L'?';
  static const wchar_t WILDCARD_ALL_CHARS = L'*';

  // Operations of a step: 1 search anywhere, 2 one character then the text, 3 the text
  // here, 4 the rest, 5 one character.
  enum GlobOperation { GLOB_SEARCH = 1, GLOB_ONE_THEN_TEXT = 2, GLOB_HERE = 3, GLOB_REST = 4, GLOB_ONE = 5 };

  struct GlobAtom {
    static const int MATCH_END = -2;

    GlobAtom* next;
    int count;
    GlobOperation operation;
    bool ignoreCase;
    wchar_t* text;  // owned, or null
  };

  GlobFilter();
  ~GlobFilter();
  GlobFilter(const GlobFilter&) = delete;
  GlobFilter& operator=(const GlobFilter&) = delete;

  // Always 0; an empty pattern leaves the filter uncompiled.
  long compile(const wchar_t* pattern, bool ignoreCase);
  // 0 match, -300 no match, -301 nothing compiled, -101 a null text.
  long match(const wchar_t* text) const;
  bool isCompiled() const { return compiled; }
  const GlobAtom* firstStep() const { return first; }

  bool operator==(const GlobFilter& o) const;
  bool operator!=(const GlobFilter& o) const { return !(*this == o); }

 private:
  void clear();
  void addStep(GlobOperation op, const wchar_t* text, int n, bool ignoreCase);
  long matchStep(const GlobAtom* step, const wchar_t* text, int textLen, int* pos) const;

  GlobAtom* first;
  wchar_t* pattern;
  bool compiled;
};
