/*
 * Converts between UTF-16 bytes and the multibyte text of the current C locale, with the
 * byte-order mark deciding which byte order applies. Decoding refuses bytes whose mark disagrees
 * with the encoding passed in, so a caller first gets that encoding from the detection functions.
 * Both converters clear the output and then append character by character, so a failure midway
 * returns false with partial output that must not be used. Their results depend on the locale set
 * when they run.
 */
#include "common/opt/ie/ieunicode.h"

#include <climits>
#include <cstdio>
#include <cwchar>

int ieTextEncoding(const std::string& bytes) {
  if (bytes.size() < 2) return IE_ENC_LOCAL;
  const auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
  if (a == 0xFF && b == 0xFE) return IE_ENC_UTF16LE;
  if (a == 0xFE && b == 0xFF) return IE_ENC_UTF16BE;
  return IE_ENC_LOCAL;
}

int ieFileEncoding(const char* path) {
  FILE* f = path ? fopen(path, "rbe") : nullptr;
  if (!f) return IE_ENC_LOCAL;
  char mark[2];
  const size_t n = fread(mark, 1, 2, f);
  fclose(f);
  return ieTextEncoding(std::string(mark, n));
}

bool ieDecodeUnicode(const std::string& bytes, int encoding, std::string* text) {
  if (!text || (encoding != IE_ENC_UTF16LE && encoding != IE_ENC_UTF16BE) || ieTextEncoding(bytes) != encoding ||
      bytes.size() % 2 != 0)
    return false;
  text->clear();
  // Reading bytes[i + 1] stays in range because an odd length was refused above.
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return encoding == IE_ENC_UTF16LE ? static_cast<unsigned>(a | b << 8) : static_cast<unsigned>(a << 8 | b);
  };
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (size_t i = 2; i < bytes.size(); i += 2) {
    unsigned c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return false;
      const unsigned low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // A surrogate pair carries ten bits in each half: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    const size_t n = wcrtomb(buf, static_cast<wchar_t>(c), &st);
    if (n == static_cast<size_t>(-1)) return false;
    text->append(buf, n);
  }
  return true;
}

bool ieEncodeUnicode(const std::string& text, int encoding, std::string* bytes) {
  if (!bytes || (encoding != IE_ENC_UTF16LE && encoding != IE_ENC_UTF16BE)) return false;
  bytes->clear();
  auto put = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (encoding == IE_ENC_UTF16LE) {
      bytes->push_back(lo);
      bytes->push_back(hi);
    } else {
      bytes->push_back(hi);
      bytes->push_back(lo);
    }
  };
  // Written through put, the mark takes the byte order of the text: FF FE or FE FF.
  put(0xFEFF);
  mbstate_t st{};
  for (size_t i = 0; i < text.size();) {
    wchar_t wc = 0;
    size_t n = mbrtowc(&wc, text.data() + i, text.size() - i, &st);
    if (n == 0) n = 1;  // a NUL byte of the text
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return false;
    const auto c = static_cast<unsigned long>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      // The reverse split: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
      put(0xD800 + static_cast<unsigned>((c - 0x10000) >> 10));
      put(0xDC00 + static_cast<unsigned>((c - 0x10000) & 0x3FF));
    } else {
      put(static_cast<unsigned>(c));
    }
    i += n;
  }
  return true;
}
