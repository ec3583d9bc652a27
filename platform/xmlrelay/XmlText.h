// Writing wide text as UTF-8 XML; inside the library (and its tests) only.
#pragma once

#include <wchar.h>

#include <string>

namespace xmlrelay {

enum Escape {
  EscapeText = 0,      // & < >
  EscapeQuotes = 1,    // and " '
  EscapeAttribute = 2  // & < " and tab, line feed, carriage return (an attribute value)
};

// True for the characters XML 1.0 can carry.
inline bool IsXmlChar(wchar_t c) {
  unsigned long u = (unsigned long)(unsigned int)c;
  if (u < 0x20) return u == 0x9 || u == 0xA || u == 0xD;
  if (u >= 0xD800 && u <= 0xDFFF) return false;
  if (u == 0xFFFE || u == 0xFFFF) return false;
  return u <= 0x10FFFF;
}

// Appends code point u in UTF-8 as it is (inline: the reader's tests encode with it too).
inline void AppendUtf8Code(std::string& out, unsigned long u) {
  if (u < 0x80) {
    out += (char)u;
  } else if (u < 0x800) {
    out += (char)(0xC0 | (u >> 6));
    out += (char)(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += (char)(0xE0 | (u >> 12));
    out += (char)(0x80 | ((u >> 6) & 0x3F));
    out += (char)(0x80 | (u & 0x3F));
  } else {
    out += (char)(0xF0 | (u >> 18));
    out += (char)(0x80 | ((u >> 12) & 0x3F));
    out += (char)(0x80 | ((u >> 6) & 0x3F));
    out += (char)(0x80 | (u & 0x3F));
  }
}

// Appends c in UTF-8; what XML cannot carry becomes U+FFFD.
void AppendUtf8(std::string& out, wchar_t c);
// Appends n characters of s, escaped as escape says; with ascii, characters past U+007F
// as hexadecimal character references (the text is then ASCII).
void AppendEscaped(std::string& out, const wchar_t* s, int n, Escape escape, bool ascii = false);

}  // namespace xmlrelay
