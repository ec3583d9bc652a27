// A stateful tokenizer of criteria texts and an evaluator of 0/1 expressions.
#pragma once

#include <cstddef>

// Cuts the next token of text into destination (capacity characters, the terminator
// included).  A non-null text (or the first call) starts over; null continues.  Spaces are
// dropped, '!', '&', '(', ')' and '|' are tokens of their own, a double-quoted part is copied
// as it is.  False, the position unchanged, when the token does not fit; at the end, true
// with an empty token.  The state is process-wide.
bool tokenize(const wchar_t* text, wchar_t* destination, size_t capacity);

// Evaluates '0', '1', '!', '&', '|', '(' and ')' without blanks.
class Evaluator {
 public:
  // The value; false with error() set for a malformed or null text.
  bool execute(const wchar_t* text);
  bool error() const { return error_; }

 private:
  bool orExpr();
  bool andExpr();
  bool simple();
  const wchar_t* p_ = nullptr;
  bool error_ = false;
  unsigned depth_ = 0;  // nesting, bounded so a deep text cannot exhaust the stack
};
