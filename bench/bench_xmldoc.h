// An options-like XML document made from a fixed seed, for the XML library's benchmark
// (and its tests, which make it in tiny sizes): root "Options", pages of option elements
// with the attributes the option editor writes (available, type, maxlength, min, max),
// texts with escapes and Latin-1 letters, Base64 fields and choice lists with a selected
// item, pretty-printed with two blanks a level.  The same seed and size make the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace benchxml {

inline std::string optionsDocument(size_t targetBytes, uint32_t seed = 76) {
  std::mt19937 rnd(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rnd() % n); };
  auto word = [&](size_t len) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789/._-";
    std::string w;
    for (size_t i = 0; i < len; ++i) w += letters[pick(sizeof letters - 1)];
    return w;
  };
  static const char* const kTypes[] = {"text", "number", "yesno", "choice", "base64"};
  static const char* const kLatin1[] = {"\xE4", "\xF6", "\xFC", "\xDF", "\xE9"};
  std::string d = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Options>\n";
  for (unsigned page = 0; d.size() < targetBytes; ++page) {
    d += "  <Page" + std::to_string(page) + " available=\"1\">\n";
    const unsigned options = 8 + pick(24);
    for (unsigned o = 0; o < options; ++o) {
      const char* type = kTypes[pick(5)];
      d += "    <Option" + std::to_string(o) + " available=\"" + std::to_string(pick(2)) + "\" type=\"" + type + "\"";
      const std::string t = type;
      if (t == "number") {
        d += " min=\"0\" max=\"" + std::to_string(1 + pick(1u << 30)) + "\">" + std::to_string(pick(65536)) +
             "</Option" + std::to_string(o) + ">\n";
      } else if (t == "yesno") {
        d += std::string(">") + (pick(2) ? "yes" : "no") + "</Option" + std::to_string(o) + ">\n";
      } else if (t == "choice") {
        d += ">\n";
        const unsigned items = 2 + pick(6), selected = pick(items);
        for (unsigned i = 0; i < items; ++i)
          d += "      <Item" + std::string(i == selected ? " ItemSelected=\"1\"" : "") + ">" + word(4 + pick(12)) +
               "</Item>\n";
        d += "    </Option" + std::to_string(o) + ">\n";
      } else if (t == "base64") {
        static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string v;
        for (unsigned i = 0, n = 4 * (4 + pick(40)); i < n; ++i) v += b64[pick(64)];
        d += ">" + v + "</Option" + std::to_string(o) + ">\n";
      } else {
        std::string v = word(2 + pick(30));
        if (pick(4) == 0) v += " &amp; " + word(3);
        if (pick(4) == 0) v += std::string(" ") + kLatin1[pick(5)] + word(2);
        d += " maxlength=\"" + std::to_string(64 + pick(1024)) + "\">" + v + "</Option" + std::to_string(o) + ">\n";
      }
    }
    d += "  </Page" + std::to_string(page) + ">\n";
  }
  return d + "</Options>\n";
}

}  // namespace benchxml
