// The local character set to and from the DOM's UTF-16.  UTF-8 and ISO-8859-1 (which
// the C locale counts as, so that every byte stays a character) are converted here;
// any other set goes through iconv by way of UTF-8.
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "shared/xml/xmlutil/xmldom.h"

namespace {

enum class LocalSet { Utf8, Latin1, Other };

// A null or empty name counts as Latin1 like the ASCII names, so bytes from 0x80 up keep their
// value. Case is ignored; a spelling not listed here goes to iconv under its own name.
LocalSet setOf(const char* cs) {
  if (!cs || !*cs || strcasecmp(cs, "ANSI_X3.4-1968") == 0 || strcasecmp(cs, "ASCII") == 0 ||
      strcasecmp(cs, "US-ASCII") == 0 || strcasecmp(cs, "ISO-8859-1") == 0 || strcasecmp(cs, "ISO8859-1") == 0)
    return LocalSet::Latin1;
  if (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "UTF8") == 0) return LocalSet::Utf8;
  return LocalSet::Other;
}

constexpr char16_t kReplacement = 0xFFFD;

// Above U+FFFF the value less 0x10000 has 20 bits, ten for each surrogate: U+1F600 leaves 0xF600,
// which gives 0xD83D and 0xDE00. fromUtf8 has checked the range before it calls.
void appendCodePoint(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// UTF-8 to UTF-16; each byte that starts no valid sequence becomes U+FFFD.
std::u16string fromUtf8(const char* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // A continuation byte (0x80 to 0xBF) gets length 0 and so fails as a lead byte. The test
    // against n comes before the loop, so a sequence cut off at the end is refused without reading
    // past it.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    char32_t cp = len == 4 ? (c & 0x07) : len == 3 ? (c & 0x0F) : (c & 0x1F);
    bool ok = len != 0 && c <= 0xF4 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    // Only the lead byte is given up, so a good character after a broken sequence survives: E2 82
    // 41 becomes U+FFFD, U+FFFD and A.
    if (!ok) {
      out += kReplacement;
      ++i;
      continue;
    }
    appendCodePoint(out, cp);
    i += len;
  }
  return out;
}

// The code point at s[i] (a lone surrogate is U+FFFD); i moves past it.
char32_t nextCodePoint(const XMLCh* s, size_t n, size_t& i) {
  // A high surrogate joins only with a low one right after it: 0xD83D 0xDE00 gives 0x10000 +
  // 0xF400 + 0x200 = U+1F600. Otherwise i moves one unit, and the next unit is read on its own.
  // The caller keeps i below n.
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = kReplacement;
  }
  return c;
}

// U+20AC takes the three-byte branch: 0xE2, 0x82, 0xAC. Surrogates do not arrive here, as
// nextCodePoint has replaced them.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toUtf8(const XMLCh* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) appendUtf8(out, nextCodePoint(s, n, i));
  return out;
}

// Converts with iconv; a character the target lacks becomes "?" (from UTF-8) or U+FFFD
// (to UTF-8), and conversion goes on after it.
std::string iconvText(const char* to, const char* from, const std::string& in, bool toUtf8Side) {
  iconv_t cd = iconv_open(to, from);
  // A set iconv does not know turns the whole text, even an empty one, into a single replacement
  // character.
  if (cd == reinterpret_cast<iconv_t>(-1)) return toUtf8Side ? std::string("\xEF\xBF\xBD") : std::string("?");
  std::string out;
  out.reserve(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[1024];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // buf was full. Its content is already in out and iconv has moved src and left, so the next
    // turn goes on with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one character cannot be converted.
    out += toUtf8Side ? "\xEF\xBF\xBD" : "?";
    size_t skip = 1;
    if (!toUtf8Side) {  // skip one whole UTF-8 sequence
      const unsigned char c = static_cast<unsigned char>(*src);
      // The lead byte gives the length, so a three-byte character the target lacks yields one "?"
      // and not three. The cap below keeps the unsigned left from wrapping.
      skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (skip > left) skip = left;
    }
    src += skip;
    left -= skip;
  }
  char* dst = buf;
  size_t room = sizeof buf;
  // A call without input writes the bytes that bring a stateful set, such as ISO-2022-JP, back to
  // its initial state.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<size_t>(dst - buf));
  iconv_close(cd);
  return out;
}

}  // namespace

std::u16string XmlFromCharset(const std::string& text, const char* name) {
  switch (setOf(name)) {
    case LocalSet::Latin1: {
      std::u16string out(text.size(), u'\0');
      // The cast matters where char is signed: 0xE9 would otherwise widen to 0xFFE9 instead of
      // U+00E9.
      for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
      return out;
    }
    case LocalSet::Utf8:
      return fromUtf8(text.data(), text.size());
    case LocalSet::Other:
      break;
  }
  std::string u8 = iconvText("UTF-8", name, text, true);
  return fromUtf8(u8.data(), u8.size());
}

std::string XmlToCharset(const XMLCh* text, size_t n, const char* name) {
  if (!text) return std::string();
  switch (setOf(name)) {
    case LocalSet::Latin1: {
      std::string out;
      out.reserve(n);
      // Whole code points are taken, so a surrogate pair becomes one "?" and not two.
      for (size_t i = 0; i < n;) {
        char32_t c = nextCodePoint(text, n, i);
        out += c <= 0xFF ? static_cast<char>(c) : '?';
      }
      return out;
    }
    case LocalSet::Utf8:
      return toUtf8(text, n);
    case LocalSet::Other:
      break;
  }
  return iconvText(name, "UTF-8", toUtf8(text, n), false);
}

std::u16string XmlFromLocal(const std::string& text) { return XmlFromCharset(text, nl_langinfo(CODESET)); }

std::string XmlToLocal(const XMLCh* text, size_t n) { return XmlToCharset(text, n, nl_langinfo(CODESET)); }

// Stops at the first zero unit, whereas the overload with n also converts zeros inside the text.
std::string XmlToLocal(const XMLCh* text) {
  return text ? XmlToLocal(text, xc::XMLString::stringLen(text)) : std::string();
}

std::string DOM2STLstring(const XMLCh* text) { return XmlToLocal(text); }

// A null text gives an empty string, not a null pointer. The buffer belongs to the object and is
// valid only while the StrX lives.
StrX::StrX(const XMLCh* text) : pszLocalForm(nullptr) {
  std::string s = XmlToLocal(text);
  pszLocalForm = new char[s.size() + 1];
  memcpy(pszLocalForm, s.c_str(), s.size() + 1);
}

StrX::~StrX() { delete[] pszLocalForm; }
