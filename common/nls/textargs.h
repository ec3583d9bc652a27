// Calls a formatting entry with text inserts in place of the arguments a catalogue
// text reads: a text argument takes the next insert (a missing one is empty), a
// number takes the next insert read as a decimal number (0 when it is none), so the
// entry never reads an argument that was not passed.
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/nls/logfront.h"

namespace nltext {

enum : int { kMaxArgs = 9, kMaxMixed = 6 };

inline int decimalOf(const char* t) {
  if (t == nullptr || *t == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t, &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

struct Args {
  int n = 0;
  bool onlyTexts = true;
  uint8_t kinds[kMaxArgs] = {};
  const char* texts[kMaxArgs] = {};
  int ints[kMaxArgs] = {};
};

template <int Depth, typename F, typename... A>
auto callByKinds(const Args& c, F& f, A... a) {
  if constexpr (Depth >= kMaxMixed) {
    return f(a...);
  } else {
    if (Depth >= c.n) return f(a...);
    if (c.kinds[Depth] == NL_ARG_INT) return callByKinds<Depth + 1>(c, f, a..., c.ints[Depth]);
    return callByKinds<Depth + 1>(c, f, a..., c.texts[Depth]);
  }
}

// Calls f with the arguments message msgNum's text reads, made from the count
// texts; false (f not called) when the text reads arguments no text can give.
template <typename F, typename R>
bool callWithTexts(unsigned msgNum, const char* const* texts, size_t count, F f, R* result) {
  Args c;
  c.n = nlMsgArgKinds(msgNum, c.kinds, kMaxArgs);
  if (c.n < 0) c.n = 0;  // no text: the entry reads nothing
  for (int i = 0; i < kMaxArgs; ++i) {
    c.texts[i] = texts != nullptr && static_cast<size_t>(i) < count && texts[i] != nullptr ? texts[i] : "";
    if (i >= c.n) continue;
    if (c.kinds[i] == NL_ARG_INT) {
      c.onlyTexts = false;
      c.ints[i] = decimalOf(c.texts[i]);
    } else if (c.kinds[i] != NL_ARG_TEXT) {
      return false;
    }
  }
  if (c.n > kMaxArgs || (!c.onlyTexts && c.n > kMaxMixed)) return false;
  // Unread arguments are ignored, so a text of only %s takes all of them at once.
  if (c.onlyTexts) {
    const char* const* t = c.texts;
    *result = f(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
  } else {
    *result = callByKinds<0>(c, f);
  }
  return true;
}

}  // namespace nltext
