/*
 * Cuts a criteria text into tokens, one per call, and computes the value of a 0/1 expression by
 * recursive descent. The tokenizer keeps its text and position in globals, so starting another
 * text abandons the current one. In the evaluator, orExpr calls andExpr, which calls simple, which
 * returns to orExpr after a negation or an opening parenthesis; all three advance p_ and stop once
 * error_ is set.
 */
#include "scanner/fsscan/fscommon/Tokenizer.h"

#include <cwchar>

namespace {

// Not a copy: the caller's text must stay alive until the last continuing call.
const wchar_t* g_text = nullptr;
size_t g_pos = 0;
bool g_started = false;

bool isOperator(wchar_t c) { return c == L'!' || c == L'&' || c == L'(' || c == L')' || c == L'|'; }

const unsigned kMaxDepth = 1000;

}  // namespace

bool tokenize(const wchar_t* text, wchar_t* destination, size_t capacity) {
  if (text || !g_started) {
    g_text = text;
    g_pos = 0;
    g_started = true;
  }
  if (!destination || capacity == 0) return false;
  destination[0] = 0;
  if (!g_text) return true;
  const size_t start = g_pos;
  size_t n = 0;
  auto put = [&](wchar_t c) {
    if (n + 1 >= capacity) return false;
    destination[n++] = c;
    destination[n] = 0;
    return true;
  };
  while (g_text[g_pos]) {
    wchar_t c = g_text[g_pos];
    if (c == L' ') {
      // A space does not end a token: a "b c"&d gives ab c, then &, then d.
      ++g_pos;
    } else if (isOperator(c)) {
      if (n > 0) return true;  // the operator stays for the next call
      if (capacity < 5 || !put(c)) {
        g_pos = start;
        destination[0] = 0;
        return false;
      }
      ++g_pos;
      return true;
    } else if (c == L'"') {
      ++g_pos;
      while (g_text[g_pos] && g_text[g_pos] != L'"') {
        if (!put(g_text[g_pos])) {
          g_pos = start;
          destination[0] = 0;
          return false;
        }
        ++g_pos;
      }
      if (g_text[g_pos]) ++g_pos;
    } else {
      if (!put(c)) {
        g_pos = start;
        destination[0] = 0;
        return false;
      }
      ++g_pos;
    }
  }
  return true;
}

bool Evaluator::execute(const wchar_t* text) {
  error_ = false;
  depth_ = 0;
  p_ = text;
  if (!text) {
    error_ = true;
    return false;
  }
  bool v = orExpr();
  // Text left after a complete expression, as the second 1 of 11, is an error.
  if (!error_ && *p_) error_ = true;
  return error_ ? false : v;
}

bool Evaluator::orExpr() {
  if (++depth_ > kMaxDepth) {
    error_ = true;
    return false;
  }
  bool v = andExpr();
  while (!error_ && *p_ == L'|') {
    ++p_;
    bool r = andExpr();  // every operand is evaluated
    v = v || r;
  }
  --depth_;
  return v;
}

bool Evaluator::andExpr() {
  bool v = simple();
  while (!error_ && *p_ == L'&') {
    ++p_;
    // Read apart from the &&, which would skip it for a false v and leave p_ on the operand.
    bool r = simple();
    v = v && r;
  }
  return v;
}

bool Evaluator::simple() {
  if (error_) return false;
  switch (*p_) {
    case L'!':
      ++p_;
      // Negates all up to the closing parenthesis or the end: !0|1 is !(0|1), false.
      return !orExpr();
    case L'(': {
      ++p_;
      bool v = orExpr();
      if (error_) return false;
      if (*p_ != L')') {
        error_ = true;
        return false;
      }
      ++p_;
      return v;
    }
    case L'0':
      ++p_;
      return false;
    case L'1':
      ++p_;
      return true;
    default:
      error_ = true;
      return false;
  }
}
