// Writing wide text as UTF-8 XML.
#include "platform/xmlrelay/XmlText.h"

namespace xmlrelay {

void AppendUtf8(std::string& out, wchar_t c) {
  // The test comes before the encoding, because AppendUtf8Code encodes whatever number it is
  // given.
  AppendUtf8Code(out, IsXmlChar(c) ? (unsigned long)(unsigned int)c : 0xFFFD);
}

void AppendEscaped(std::string& out, const wchar_t* s, int n, Escape escape, bool ascii) {
  for (int i = 0; i < n; ++i) {
    wchar_t c = s[i];
    // In the cases below, continue means the character has been written and the loop moves on;
    // break leads to the plain output after the switch.
    switch (c) {
      case L'&': out += "&amp;"; continue;
      case L'<': out += "&lt;"; continue;
      case L'>':
        if (escape != EscapeAttribute) { out += "&gt;"; continue; }
        break;
      case L'"':
        if (escape != EscapeText) { out += "&quot;"; continue; }
        break;
      case L'\'':
        if (escape == EscapeQuotes) { out += "&apos;"; continue; }
        break;
      case L'\t':
        if (escape == EscapeAttribute) { out += "&#9;"; continue; }
        break;
      case L'\n':
        if (escape == EscapeAttribute) { out += "&#10;"; continue; }
        break;
      case L'\r':
        // A bare carriage return would read back as a line feed.
        out += "&#13;";
        continue;
      default:
        break;
    }
    // Only characters the switch left alone get here, so the ampersand of a reference is not
    // escaped again.
    if (ascii && (unsigned int)c >= 0x80) {
      static const char hex[] = "0123456789ABCDEF";
      unsigned long u = IsXmlChar(c) ? (unsigned long)(unsigned int)c : 0xFFFD;
      char digits[8];
      int k = 0;
      // Digits come out lowest first and are then appended in reverse: 0xE9 stores 9, then E, and
      // gives &#xE9;. The largest code, 0x10FFFF, takes six of the eight places.
      do {
        digits[k++] = hex[u & 0xF];
        u >>= 4;
      } while (u);
      out += "&#x";
      while (k > 0) out += digits[--k];
      out += ';';
      continue;
    }
    AppendUtf8(out, c);
  }
}

}  // namespace xmlrelay
