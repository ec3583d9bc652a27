// Splits a DString into tokens at a set of delimiter characters.
#pragma once

#include "common/string/DString.h"

class DStringTokenizer {
 public:
  // Shares text and delimiters.  With returnDelimiters set, every delimiter
  // character is a token of its own; without it, leading delimiters are skipped.
  DStringTokenizer(const DString& text, const DString& delimiters, int returnDelimiters);
  virtual ~DStringTokenizer();
  DStringTokenizer(const DStringTokenizer&) = delete;
  DStringTokenizer& operator=(const DStringTokenizer&) = delete;

  // 1 when the byte at p is the first byte of one of the delimiter characters.
  int isDelim(const char* p) const;
  // The next token as a new string; empty at the end of the text.
  DString nextToken();
  // Tokens of the whole text, whatever the current position.
  int countTokens() const;

 private:
  // Moves the position past a run of delimiters.
  void skipDelims();

  DString text;          // shared with the caller
  DString delimiters;    // each character is a delimiter
  int returnDelimiters;  // delimiters come back as tokens
  const char* position;  // start of the next token in text's narrow array
};
