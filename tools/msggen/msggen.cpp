// Message catalogue generator: turns message sources into one gencat input.
//
// Source lines:   NUMBER LETTER [resp=CHARS] TEXT
//   CHARS   response letters (C escapes allowed: \n stands for an empty answer)
//   NUMBER  message number (4 or 5 digits shown in the identifier)
//   LETTER  severity letter (Z T R K I W E S L)
//   TEXT    C escapes \n \t \\ \" allowed; printf conversions take the caller's
//           arguments in order, or name them with %N$... to reorder them.
// Blank lines and lines starting with '#' are ignored.
//
// A text without %N$ conversions becomes a plain template (0x01 + format); a text
// with them becomes an ordered-insert template.  NUL bytes of a template are
// written as the pseudo-null 0x10, the response tag follows 0x12.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kPseudoNull = 0x10;
constexpr unsigned char kRespTag = 0x12;
constexpr int kMaxInserts = 12;
constexpr size_t kMaxPiece = 2622;

[[noreturn]] void die(const std::string& where, const std::string& what) {
  std::cerr << where << ": " << what << "\n";
  std::exit(1);
}

std::string unescape(const std::string& s, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) die(where, "trailing backslash");
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      default: die(where, std::string("unknown escape \\") + s[i]);
    }
  }
  return out;
}

struct Conversion {
  int argIndex = -1;  // caller's argument (0-based), -1 when not numbered
  std::string convSpec;   // printf conversion without the N$ part
  int extraInts = 0;  // '*' width and precision arguments
  int type = 0;       // 0 string, 1 int, 2 64-bit or pointer, 3 double
};

// Parses one conversion starting at s[i] == '%'; returns the index after it.
size_t parseConversion(const std::string& s, size_t i, Conversion& c, const std::string& where) {
  size_t j = i + 1;
  size_t digits = j;
  while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
  if (digits > j && digits < s.size() && s[digits] == '$') {
    c.argIndex = std::atoi(s.substr(j, digits - j).c_str()) - 1;
    if (c.argIndex < 0) die(where, "argument numbers start at 1");
    j = digits + 1;
  }
  std::string convSpec = "%";
  while (j < s.size() && std::strchr("-+ #0", s[j])) convSpec += s[j++];
  if (j < s.size() && s[j] == '*') { ++c.extraInts; convSpec += s[j++]; }
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) convSpec += s[j++];
  if (j < s.size() && s[j] == '.') {
    convSpec += s[j++];
    if (j < s.size() && s[j] == '*') { ++c.extraInts; convSpec += s[j++]; }
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) convSpec += s[j++];
  }
  std::string len;
  while (j < s.size() && std::strchr("hlLqjzt", s[j])) len += s[j++];
  if (j >= s.size()) die(where, "unterminated conversion");
  char conv = s[j++];
  convSpec += len;
  convSpec += conv;
  bool wide64 = len == "l" || len == "ll" || len == "j" || len == "z" || len == "t" || len == "q";
  switch (conv) {
    case 's': c.type = 0; break;
    case 'c': c.type = 1; break;
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      c.type = wide64 ? 2 : 1; break;
    case 'p': c.type = 2; break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': c.type = 3; break;
    default: die(where, std::string("unsupported conversion %") + conv);
  }
  c.convSpec = convSpec;
  return j;
}

// Builds the template body (before pseudo-null encoding).
std::string buildBody(const std::string& text, const std::string& where) {
  std::vector<Conversion> convs;
  std::vector<std::string> pieces(1);
  bool numbered = false, plain = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') { pieces.back() += text[i++]; continue; }
    if (i + 1 < text.size() && text[i + 1] == '%') { pieces.back() += "%%"; i += 2; continue; }
    Conversion c;
    i = parseConversion(text, i, c, where);
    (c.argIndex >= 0 ? numbered : plain) = true;
    convs.push_back(c);
    pieces.emplace_back();
  }
  if (numbered && plain) die(where, "mixes numbered and plain conversions");
  if (!numbered) return std::string(1, '\x01') + text;

  int n = static_cast<int>(convs.size());
  if (n > kMaxInserts) die(where, "more than 12 inserts");
  // Pieces of an ordered template are copied literally: "%%" stands for "%".
  for (auto& p : pieces) {
    std::string lit;
    for (size_t k = 0; k < p.size(); ++k) {
      lit += p[k];
      if (p[k] == '%' && k + 1 < p.size() && p[k + 1] == '%') ++k;
    }
    if (lit.size() > kMaxPiece) die(where, "text piece too long");
    p = lit;
  }
  std::vector<int> position(n, -1);  // caller's argument -> display position
  for (int pos = 0; pos < n; ++pos) {
    int arg = convs[pos].argIndex;
    if (arg >= n) die(where, "argument number beyond the inserts");
    if (position[arg] != -1) die(where, "argument used twice");
    position[arg] = pos;
  }
  std::string body;
  body += '\0';           // form marker
  body += '\x0e';         // pseudo-null mask: bytes 2, 3 and 4 are NUL
  body += std::string(3, '\0');
  body += static_cast<char>(n);
  for (int k = 0; k < n; ++k) body += static_cast<char>(position[k]);
  for (const auto& c : convs) {
    body += static_cast<char>(c.extraInts);
    body += static_cast<char>(c.type);
    body += c.convSpec;
    body += '\0';
  }
  for (const auto& p : pieces) {
    body += p;
    body += '\0';
  }
  return body;
}

// Bytes go to gencat as they are, except the two it reads specially.  (An octal
// escape would swallow a digit that follows it: "\0017.1" is not 0x01 "7.1".)
std::string gencatEscape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else out += ch;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: zormsggen OUTPUT.msg SOURCE...\n";
    return 2;
  }
  std::map<unsigned, std::string> entries;
  for (int a = 2; a < argc; ++a) {
  std::ifstream in(argv[a]);
  if (!in) die(argv[a], "cannot open");
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    std::string where = std::string(argv[a]) + ":" + std::to_string(lineNo);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string number, letter;
    ls >> number >> letter;
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
      die(where, "bad message number");
    if (letter.size() != 1 || !std::strchr("ZTRKIWESL", letter[0])) die(where, "bad severity letter");
    std::string rest;
    std::getline(ls, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    std::string resp;
    if (rest.rfind("resp=", 0) == 0) {
      size_t sp = rest.find(' ');
      resp = unescape(rest.substr(5, sp == std::string::npos ? std::string::npos : sp - 5), where);
      rest = sp == std::string::npos ? "" : rest.substr(sp + 1);
      if (resp.size() > 14) die(where, "response tag longer than 14 characters");
    }
    unsigned num = static_cast<unsigned>(std::stoul(number));
    char ident[16];
    std::snprintf(ident, sizeof ident, "QJS%04u%c ", num, letter[0]);
    std::string body = buildBody(unescape(rest, where), where);
    for (auto& ch : body)
      if (ch == '\0') ch = static_cast<char>(kPseudoNull);
    std::string entry = ident + body;
    if (!resp.empty()) entry += static_cast<char>(kRespTag) + resp;
    if (!entries.emplace(num, entry).second) die(where, "duplicate message number");
  }
  }
  std::ofstream out(argv[1]);
  out << "$set 1\n";
  for (const auto& [num, entry] : entries) out << num << ' ' << gencatEscape(entry) << '\n';
  return out ? 0 : 1;
}
