// The one reader of the numbers in the options documents: the GUI's options document
// and the minimal start file.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

enum class OptNumber { Taken, NotANumber, OutOfRange };

// A decimal number, with blanks around it and an optional sign and nothing else, that T
// holds: Taken and *out set.  An empty text, a text with other characters ("512abc",
// "400.5") is NotANumber; a number T cannot hold is OutOfRange.  *out is unchanged
// unless Taken.
template <class T>
OptNumber optReadNumber(const std::string& text, T* out) {
  static_assert(std::is_integral_v<T>);
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return OptNumber::NotANumber;
  const size_t last = text.find_last_not_of(blanks);
  size_t i = first;
  const bool negative = text[i] == '-';
  if (negative || text[i] == '+') ++i;
  if (i > last) return OptNumber::NotANumber;
  for (size_t j = i; j <= last; ++j)
    if (!isdigit(static_cast<unsigned char>(text[j]))) return OptNumber::NotANumber;
  errno = 0;
  const unsigned long long magnitude = strtoull(text.substr(i, last + 1 - i).c_str(), nullptr, 10);
  if (errno == ERANGE) return OptNumber::OutOfRange;
  using U = unsigned long long;
  if (!negative) {
    if (magnitude > static_cast<U>(std::numeric_limits<T>::max())) return OptNumber::OutOfRange;
    *out = static_cast<T>(magnitude);
    return OptNumber::Taken;
  }
  if (magnitude == 0) {
    *out = 0;
    return OptNumber::Taken;
  }
  if constexpr (!std::is_signed_v<T>) {
    return OptNumber::OutOfRange;
  } else {
    if (magnitude > static_cast<U>(std::numeric_limits<T>::max()) + 1) return OptNumber::OutOfRange;
    // -(magnitude - 1) - 1 stays inside T for its lowest value too.
    *out = static_cast<T>(-static_cast<long long>(magnitude - 1) - 1);
    return OptNumber::Taken;
  }
}

// The number a text begins with, as a stream reads a number: blanks, an optional sign and
// the digits up to the first other character ("512abc" is 512, "400.5" is 400).  A text
// that begins with no digits (empty, "abc", "-") is NotANumber.  A number T cannot hold is
// OutOfRange, a negative one for an unsigned T too: read modulo 2^n it would be another
// number.  *out is unchanged unless Taken.
template <class T>
OptNumber optReadLeadingNumber(const std::string& text, T* out) {
  size_t i = text.find_first_not_of(" \t\r\n\v\f");
  if (i == std::string::npos) return OptNumber::NotANumber;
  const size_t start = i;
  if (text[i] == '-' || text[i] == '+') ++i;
  size_t end = i;
  while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == i) return OptNumber::NotANumber;
  return optReadNumber(text.substr(start, end - start), out);
}
