// DString tokenizer.
#include "common/string/tokenizer.h"

#include "common/string/zorstr.h"

// position points into the array of the member text, not of the argument; text is declared before
// position, so it is already constructed here.
DStringTokenizer::DStringTokenizer(const DString& text_, const DString& delimiters_,
                                   int returnDelimiters_)
    : text(text_), delimiters(delimiters_), returnDelimiters(returnDelimiters_),
      position(text.getAsString()) {
  if (!returnDelimiters) skipDelims();
}

DStringTokenizer::~DStringTokenizer() = default;

int DStringTokenizer::isDelim(const char* p) const {
  if (!p || *p == '\0') return 0;
  for (const char* d = delimiters.getAsString(); d && *d; d = CharAdv(d))
    if (*d == *p) return 1;
  return 0;
}

void DStringTokenizer::skipDelims() {
  while (position && *position && isDelim(position)) position = CharAdv(position);
}

DString DStringTokenizer::nextToken() {
  if (!position || *position == '\0') return DString("");
  const char* start = position;
  int chars = 0;
  // Without returnDelimiters this branch is not reached, since the constructor and the previous
  // call have already skipped the delimiters.
  if (isDelim(position)) {
    position = CharAdv(position);
    chars = 1;
  } else {
    while (*position && !isDelim(position)) {
      position = CharAdv(position);
      ++chars;
    }
    if (!returnDelimiters) skipDelims();
  }
  return DString(start, 0, chars);
}

// Runs a second tokenizer from the start, so this object's position stays put. For ",a,,b" split
// at "," it counts 2 without returnDelimiters and 5 with it.
int DStringTokenizer::countTokens() const {
  DStringTokenizer fresh(text, delimiters, returnDelimiters);
  int count = 0;
  while (fresh.position && *fresh.position) {
    fresh.nextToken();
    ++count;
  }
  return count;
}
