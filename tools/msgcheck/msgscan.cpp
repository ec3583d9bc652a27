// Message-number scanner.
//
// Recognised calls
//   The message layer's entries of messageEntries() (nlprintf, nlfprintf, nlsprintf,
//   nlvsprintf, nlswprintf, nlMessage, nlVmessage, nlLogsprintf, nlLogvsprintf,
//   nlLogMessage, nlGetMsgSev, nlresponse, nlapimsg, psLogNlsMsg, trNlsPrintf,
//   trNlsLogPrintf, trNlsLogOnlyPrintf, GetMsg, and the ground floor's lowTraceMsg and
//   lowLogMsg), also through a pointer or member of the same name
//   (entries.nlprintf(...)).
//   Every function, method, named lambda (auto show = [](unsigned m) {...}) and
//   function-like macro that passes one of its parameters on as the number of a
//   recognised call, directly or through a local variable or a field: showErr(1234)
//   is a use of 1234 once showErr(unsigned m) calls nlprintf(m).  Such a form is seen
//   by its own file, by files that declare it themselves, and by the files that
//   include (through any depth) a header its own file includes that declares it (or
//   defines its class); a named lambda only inside the function that defines it; the
//   message layer's entries everywhere.
//   A field given to a recognised call (GetMsg(event->msgNum)): every value stored into
//   it (ev.msgNum = 1234, designated .msgNum = 1234, brace initialisers of the struct).
//   A call of an entry that takes inserts is kept with the count of arguments after its
//   number and every number it can print; a form keeps the count of the print it passes
//   its number to, so its own calls are kept with that count (none is kept when the
//   count is not in the call: __VA_ARGS__, a pack, a va_list entry).
//
// A number is followed back through
//   literals (1005, 0x3ed, 1005u), named constants (enumerators, const/constexpr
//   variables, object-like #define), casts, parentheses, both arms of ?:, constant
//   arithmetic (20000 + 5);
//   parameters                  the enclosing function becomes a recognised call;
//   local variables             every value assigned to them in the function;
//   a[i]                        every element of a's initialiser (nested braces too);
//   x.f  p->f  a[i].f           field f of the struct type of x (or of every struct
//                               with a field f when the type cannot be told): each
//                               brace initialiser and each assignment to a field f;
//   f(...)                      every value f returns, a returned parameter being
//                               the caller's argument (or, returned under case
//                               labels of a switch on it, those labels);
//   for (auto m : a)            every element of a.
// Names are looked up as the compiler would, roughly: the function's own parameters
// and locals, then its outer functions, then constants of the file, of the headers it
// includes, and of the whole tree when only one value goes by the name.  A method is
// matched on its own class (obj.set(1) counts when obj's type is the class or cannot be
// told), a static or unnamed-namespace function in its own file only.
// A zero is "no message" and skipped.  Anything else (arithmetic on a variable, a
// value written through a pointer) is reported unresolved with its site.
#include "tools/msgcheck/msgscan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace msgscan {
namespace {

// Keywords are Ident like other names, so later steps tell them apart by text. String and Char
// tokens keep their quotes, and the bracket tests ask for Punct as well as the text, so a '('
// inside a literal takes no part in bracket matching.
enum class K : uint8_t { Ident, Number, String, Char, Punct };

struct Tok {
  K kind = K::Punct;
  bool macroName = false;  // name of a function-like macro (its body follows in braces)
  unsigned line = 0;
  std::string text;
};

using Range = std::pair<size_t, size_t>;  // tokens [first, second)
// No such token. Being the largest size_t, it fails a test like close < e, which split() and
// eval() use in place of a test of its own. It must be ruled out before it is used as an index or
// has 1 added to it.
constexpr size_t kNone = static_cast<size_t>(-1);

// Words that may stand before a '(' without naming a function. findFunctions() and findCalls()
// pass over them, so if (x) { ... } is no definition and sizeof(x) no call; declPrefix() uses them
// as words that cannot end a type.
const std::set<std::string>& notFunctions() {
  static const std::set<std::string> s = {
      "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "noexcept",
      "static_assert", "typeid", "alignas", "new", "delete", "throw", "case", "do", "else", "goto",
      "using", "namespace", "template", "typename", "operator", "defined", "static_cast",
      "reinterpret_cast", "const_cast", "dynamic_cast", "__attribute__", "asm", "__asm__",
      "co_return", "co_await", "co_yield", "requires"};
  return s;
}

// Words that may stand before a call in an expression.
const std::set<std::string>& exprWords() {
  static const std::set<std::string> s = {"return", "else", "case", "do", "throw", "co_return", "co_yield",
                                          "co_await", "new", "delete", "not", "and", "or", "sizeof",
                                          "typeid", "alignof", "goto"};
  return s;
}

// These words open a cast, (unsigned)x or uint16_t(x), and mark a lone argument as a type in a
// declaration. std is among them so that (std::uint16_t)x reads as a cast; looksDeclared() and the
// functional cast in ConstParser leave it out, as std alone is no type.
const std::set<std::string>& typeWords() {
  static const std::set<std::string> s = {
      "unsigned", "signed", "int", "short", "long", "char", "bool", "uint8_t", "uint16_t", "uint32_t",
      "uint64_t", "int8_t", "int16_t", "int32_t", "int64_t", "size_t", "ssize_t", "uintptr_t", "intptr_t",
      "const", "volatile", "std", "wchar_t", "unsigned_t", "uint", "ushort", "ulong", "dsUint8_t",
      "dsUint16_t", "dsUint32_t", "dsInt16_t", "dsInt32_t"};
  return s;
}

bool isCastWord(const std::string& w) {
  return w == "static_cast" || w == "reinterpret_cast" || w == "const_cast" || w == "dynamic_cast";
}

// ---- tokens ----------------------------------------------------------------

const char* const kPuncts[] = {">>=", "<<=", "->*", "...", "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==",
                               "!=",  "&&",  "||",  "+=",  "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*", "##"};

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An object-like macro. Its tokens are kept unevaluated and join the enumerators and const
// variables in consts_, so names in its value are looked up when the constant is first needed.
struct Define {
  std::string name;
  std::vector<Tok> value;
  unsigned line;
};

// What lex() gathers from one text. Object-like macros go to defines, while function-like ones are
// written into toks as if they were functions, at the place where their directive stood.
struct Lexed {
  std::vector<Tok> toks;
  std::vector<std::string> includes;
  std::vector<Define> defines;
};

// Declared ahead because lex() and directive() call each other. directive() passes directives =
// false, so a '#' inside a macro body is lexed as plain punctuation and the recursion stops after
// one level.
void lex(const std::string& s, unsigned firstLine, bool directives, Lexed& out);

// Lexes the joined text of one directive and keeps quoted includes and macros; conditionals and
// the rest are dropped, so the tokens of both branches of an #if stay in the stream. A // comment
// at the end needs no care here, because the inner lex() skips it.
void directive(const std::string& text, unsigned line, Lexed& out) {
  Lexed d;
  lex(text, line, false, d);
  const std::vector<Tok>& t = d.toks;
  if (t.size() < 2 || t[0].text != "#" || t[1].kind != K::Ident) return;
  if (t[1].text == "include") {
    // An include in angle brackets is lexed as punctuation and names, not as a String, so it fails
    // this test and plays no part in visibility.
    if (t.size() >= 3 && t[2].kind == K::String && t[2].text.size() >= 2 && t[2].text[0] == '"')
      out.includes.push_back(t[2].text.substr(1, t[2].text.size() - 2));
    return;
  }
  if (t[1].text != "define" || t.size() < 3 || t[2].kind != K::Ident) return;
  // A function-like macro has its '(' right after the name.
  size_t at = text.find("define");
  // Tokens have lost their spacing, so the raw text decides: in #define F(x) the '(' touches the
  // name and F takes parameters, in #define F (x) it does not and F is a constant with the value
  // (x). The search starts behind the six letters of define.
  at = text.find(t[2].text, at + 6);
  bool function = at != std::string::npos && at + t[2].text.size() < text.size() &&
                  text[at + t[2].text.size()] == '(';
  if (!function) {
    out.defines.push_back({t[2].text, std::vector<Tok>(t.begin() + 3, t.end()), line});
    return;
  }
  size_t close = 3;
  while (close < t.size() && t[close].text != ")") ++close;
  if (close >= t.size()) return;
  // The body will be put between braces of its own, so its braces must balance and may not close
  // more than they opened. A macro such as #define BEGIN(x) if (x) { is dropped whole; otherwise
  // its open brace would shift the bracket pairs of the file's remaining tokens.
  int depth = 0;
  for (size_t k = close + 1; k < t.size(); ++k) {
    if (t[k].kind != K::Punct) continue;
    if (t[k].text == "{") ++depth;
    if (t[k].text == "}" && --depth < 0) return;
  }
  if (depth != 0) return;
  // Written as NAME(params) { body } so that it reads as a definition.
  Tok name = t[2];
  // The mark lets findFunctions() set Func::macro, which changes two things: a parameter without a
  // type still has a name, and evalCall() takes the whole body as the value instead of looking for
  // return statements.
  name.macroName = true;
  out.toks.push_back(name);
  for (size_t k = 3; k <= close; ++k) out.toks.push_back(t[k]);
  out.toks.push_back({K::Punct, false, line, "{"});
  for (size_t k = close + 1; k < t.size(); ++k) out.toks.push_back(t[k]);
  out.toks.push_back({K::Punct, false, line, "}"});
}

// Turns text into tokens, appending to out. line must grow with each newline that a branch steps
// over, since the sites reported later come from it; the branches for block comments, directives
// and raw strings therefore count the newlines in what they skip.
void lex(const std::string& s, unsigned firstLine, bool directives, Lexed& out) {
  const size_t n = s.size();
  unsigned line = firstLine;
  bool lineStart = true;
  size_t i = 0;
  auto push = [&](K kind, size_t from, size_t to) { out.toks.push_back({kind, false, line, s.substr(from, to - from)}); };
  auto skipQuoted = [&](size_t j, char q) {  // j after the opening quote; returns after the closing one
    while (j < n && s[j] != q && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
    // An unterminated literal ends at the newline, which is left for the main loop to count, so a
    // stray quote spoils one line and not the rest of the file. An escaped quote does not end the
    // literal, as a backslash takes the next character with it.
    return j < n && s[j] == q ? j + 1 : j;
  };
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      line += static_cast<unsigned>(std::count(s.begin() + i, s.begin() + end, '\n'));
      i = end;
      continue;
    }
    // A '#' opens a directive as the first token of a line; blanks and comments before it do not
    // clear lineStart. The newline that ends the directive is not consumed here, so the main loop
    // counts it and sets lineStart again.
    if (c == '#' && lineStart && directives) {
      std::string text;
      // The directive is reported at its first line, although line moves on while continuation
      // lines and block comments are read.
      unsigned at = line;
      while (i < n && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
          text += ' ';
          i += 2;
          ++line;
          continue;
        }
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {  // a comment may run past the line
          size_t end = s.find("*/", i + 2);
          end = end == std::string::npos ? n : end + 2;
          line += static_cast<unsigned>(std::count(s.begin() + i, s.begin() + end, '\n'));
          text += ' ';
          i = end;
          continue;
        }
        text += s[i++];
      }
      directive(text, at, out);
      continue;
    }
    lineStart = false;
    if (identStart(c)) {
      size_t j = i;
      while (j < n && identChar(s[j])) ++j;
      std::string w = s.substr(i, j - i);
      // The encoding prefix is left out of the token: L"abc" is stored as "abc", so a test for a
      // leading quote works for prefixed strings too.
      if (j < n && s[j] == '"' && (w == "L" || w == "u" || w == "U" || w == "u8" || w == "R" || w == "LR" ||
                                   w == "uR" || w == "UR" || w == "u8R")) {
        if (w.back() == 'R') {  // raw string: R"delim( ... )delim"
          size_t open = s.find('(', j);
          if (open == std::string::npos) open = n;
          // The closing mark is built from the delimiter: R"x(a)x" has the delimiter x and ends at
          // )x". Quotes and newlines in between are part of the string. Without an opening
          // parenthesis or a closing mark the string runs to the end of the text.
          std::string end = ")" + s.substr(j + 1, open - j - 1) + "\"";
          size_t close = s.find(end, open);
          close = close == std::string::npos ? n : close + end.size();
          // The token is pushed before line is advanced, so it keeps the line on which the string
          // begins.
          push(K::String, j, close);
          line += static_cast<unsigned>(std::count(s.begin() + i, s.begin() + close, '\n'));
          i = close;
        } else {
          size_t close = skipQuoted(j + 1, '"');
          push(K::String, j, close);
          i = close;
        }
        continue;
      }
      push(K::Ident, i, j);
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Reads a number by its spelling, suffixes and digit separators included, and leaves the
      // value to parseNumber(). A sign belongs to it after an exponent letter, but e is a digit in
      // hex: 1e+5 is one token, 0x3e+5 is the three tokens 0x3e, + and 5.
      size_t j = i + 1;
      while (j < n) {
        char d = s[j];
        if (identChar(d) || d == '.') {
          ++j;
        } else if (d == '\'' && j + 1 < n && identChar(s[j + 1])) {
          ++j;
        } else if ((d == '+' || d == '-') && std::strchr("eEpP", s[j - 1]) &&
                   !(s[j - 1] == 'e' || s[j - 1] == 'E' ? s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0
                                                        : false)) {
          ++j;
        } else {
          break;
        }
      }
      push(K::Number, i, j);
      i = j;
      continue;
    }
    if (c == '"') {
      size_t close = skipQuoted(i + 1, '"');
      push(K::String, i, close);
      i = close;
      continue;
    }
    if (c == '\'') {
      size_t close = skipQuoted(i + 1, '\'');
      push(K::Char, i, close);
      i = close;
      continue;
    }
    // The longest operator wins, so >>= is one token and not >> and =. It also makes >> a single
    // token where it closes two template lists, which angleClose() has to allow for.
    size_t len = 1;
    for (const char* p : kPuncts) {
      size_t l = std::strlen(p);
      if (l > len && s.compare(i, l, p) == 0) len = l;
    }
    push(K::Punct, i, i + len);
    i += len;
  }
}

// The value of an integer literal, or nothing when a character is no digit of its base. 0x3ed
// gives ((3 * 16) + 14) * 16 + 13 = 1005, 1005u loses its suffix first, and 010 is octal 8.
// Floating literals fail at the '.' or the exponent letter: 1.5 and 1e5 have no value here.
std::optional<long long> parseNumber(const std::string& w) {
  std::string d;
  for (char c : w)
    if (c != '\'') d += c;
  while (!d.empty() && std::strchr("uUlLzZ", d.back())) d.pop_back();
  if (d.empty()) return std::nullopt;
  int base = 10;
  size_t from = 0;
  if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) {
    base = 16;
    from = 2;
  } else if (d.size() > 2 && d[0] == '0' && (d[1] == 'b' || d[1] == 'B')) {
    base = 2;
    from = 2;
  } else if (d.size() > 1 && d[0] == '0') {
    base = 8;
    from = 1;
  }
  long long v = 0;
  for (size_t k = from; k < d.size(); ++k) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(d[k])));
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99);
    if (digit >= base) return std::nullopt;
    v = v * base + digit;
  }
  return v;
}

// w still has its quotes, so size 3 is a plain character such as 'a' and size 4 a simple escape
// such as '\n'. Other escapes and multi-character literals yield nothing.
std::optional<long long> parseChar(const std::string& w) {
  if (w.size() == 3) return static_cast<unsigned char>(w[1]);
  if (w.size() == 4 && w[1] == '\\') {
    switch (w[2]) {
      case 'n': return '\n';
      case 't': return '\t';
      case '0': return 0;
      case '\\': return '\\';
      case '\'': return '\'';
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// ---- constant expressions --------------------------------------------------

using Resolver = std::function<std::optional<long long>(const std::string&)>;

// Integer constant expressions over tokens [p, e).
class ConstParser {
 public:
  // Borrows the tokens and the resolver by reference, so both must outlive the parser; callers
  // build it and call run() in one expression.
  ConstParser(const std::vector<Tok>& t, size_t b, size_t e, const Resolver& r) : t_(t), p_(b), e_(e), r_(r) {}
  // The whole range has to be consumed. For the tokens 5 x the parser would stop with the value 5,
  // but p_ != e_ shows that something is left, and there is no result.
  std::optional<long long> run() {
    long long v = ternary();
    if (!ok_ || p_ != e_) return std::nullopt;
    return v;
  }

 private:
  bool at(const char* s) const { return p_ < e_ && t_[p_].kind == K::Punct && t_[p_].text == s; }
  bool eat(const char* s) {
    if (!at(s)) return false;
    ++p_;
    return true;
  }
  // Jumping to the end makes the loops and eat() calls above stop at once. The 0 returned is a
  // filler: run() looks at ok_ before it hands out a value.
  long long fail() {
    ok_ = false;
    p_ = e_;
    return 0;
  }
  // Both arms are parsed, since p_ has to move past them, and a name without a value in the arm
  // not taken makes the whole expression fail. Scanner::eval() then splits the ?: itself and
  // follows the two arms separately.
  long long ternary() {
    long long c = binary(0);
    if (!eat("?")) return c;
    long long a = ternary();
    if (!eat(":")) return fail();
    long long b = ternary();
    return c ? a : b;
  }
  // Precedence climbing: level 0 is ||, level 9 is * / %, and the level after the table is
  // unary(). Operands come from the next tighter level and the loop folds to the left, so 10 - 3 -
  // 2 is 5 and 20000 + 5 * 2 is 20010. && and || evaluate both sides, so an unknown name fails
  // even behind 0 &&.
  long long binary(int level) {
    static const std::vector<std::vector<std::string>> ops = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
        {"*", "/", "%"}};
    if (level == static_cast<int>(ops.size())) return unary();
    long long v = binary(level + 1);
    while (ok_ && p_ < e_ && t_[p_].kind == K::Punct) {
      const std::string op = t_[p_].text;
      if (std::find(ops[level].begin(), ops[level].end(), op) == ops[level].end()) break;
      ++p_;
      long long w = binary(level + 1);
      if (!ok_) return 0;
      if (op == "||") v = v || w;
      else if (op == "&&") v = v && w;
      else if (op == "|") v |= w;
      else if (op == "^") v ^= w;
      else if (op == "&") v &= w;
      else if (op == "==") v = v == w;
      else if (op == "!=") v = v != w;
      else if (op == "<") v = v < w;
      else if (op == ">") v = v > w;
      else if (op == "<=") v = v <= w;
      else if (op == ">=") v = v >= w;
      else if (op == "<<") v = w >= 0 && w < 63 ? v << w : fail();
      else if (op == ">>") v = w >= 0 && w < 63 ? v >> w : fail();
      else if (op == "+") v += w;
      else if (op == "-") v -= w;
      else if (op == "*") v *= w;
      else if (w == 0) return fail();
      else if (op == "/") v /= w;
      else v %= w;
    }
    return v;
  }
  long long unary() {
    if (eat("-")) return -unary();
    if (eat("+")) return unary();
    if (eat("~")) return ~unary();
    if (eat("!")) return !unary();
    return primary();
  }
  // Skips a type in parentheses or angle brackets; false when it is not one.
  bool typeUntil(const char* close) {
    // Looks ahead with q and moves p_ just on success, so after a false the caller can still read
    // the same tokens as an expression. Any identifiers pass, with *, &, :: and nested angle
    // brackets; a number or another operator shows that it is no type.
    size_t q = p_;
    int angle = 0;
    while (q < e_) {
      const Tok& k = t_[q];
      if (k.kind == K::Punct && k.text == close && angle == 0) {
        p_ = q + 1;
        return true;
      }
      if (k.kind == K::Ident) {
        ++q;
        continue;
      }
      if (k.text == "*" || k.text == "&" || k.text == "::") {
        ++q;
        continue;
      }
      if (k.text == "<") {
        ++angle;
        ++q;
        continue;
      }
      if (k.text == ">" && angle > 0) {
        --angle;
        ++q;
        continue;
      }
      return false;
    }
    return false;
  }
  long long primary() {
    if (p_ >= e_) return fail();
    const Tok& k = t_[p_];
    if (k.kind == K::Number) {
      ++p_;
      auto v = parseNumber(k.text);
      return v ? *v : fail();
    }
    if (k.kind == K::Char) {
      ++p_;
      auto v = parseChar(k.text);
      return v ? *v : fail();
    }
    if (k.kind == K::Ident) {
      if (isCastWord(k.text)) {
        ++p_;
        if (!eat("<") || !typeUntil(">") || !eat("(")) return fail();
        long long v = ternary();
        return eat(")") ? v : fail();
      }
      if (k.text == "true" || k.text == "false") {
        ++p_;
        return k.text == "true";
      }
      if (typeWords().count(k.text) && k.text != "std" && k.text != "const" && p_ + 1 < e_ &&
          t_[p_ + 1].text == "(") {  // functional cast
        p_ += 2;
        long long v = ternary();
        return eat(")") ? v : fail();
      }
      std::string name = k.text;
      ++p_;
      // The qualifiers are dropped and the last name alone is looked up: Color::kRed asks the
      // resolver for kRed.
      while (at("::") && p_ + 1 < e_ && t_[p_ + 1].kind == K::Ident) {
        name = t_[p_ + 1].text;
        p_ += 2;
      }
      auto v = r_(name);
      return v ? *v : fail();
    }
    if (eat("::")) return primary();
    if (at("(")) {
      // A parenthesis is either a cast or a group. It is tried as a cast when its first word is a
      // type word, as in (unsigned)x; otherwise the position is put back behind the '(' and the
      // content parsed as an expression, as in (a + b).
      size_t save = p_;
      ++p_;
      // A cast: (unsigned)x, (uint16_t)(a + b)
      if (p_ < e_ && t_[p_].kind == K::Ident && typeWords().count(t_[p_].text) && typeUntil(")"))
        return unary();
      p_ = save + 1;
      long long v = ternary();
      return eat(")") ? v : fail();
    }
    return fail();
  }

  const std::vector<Tok>& t_;
  size_t p_, e_;
  const Resolver& r_;
  bool ok_ = true;
};

// ---- what one file holds ---------------------------------------------------

struct Param {
  std::string name;               // empty when unnamed; "..." for the variadic part
  std::vector<std::string> words; // the identifiers of its type
};

// A function, method, lambda or function-like macro with a body. The token positions index
// File::t, and parent indexes File::funcs, -1 at file level. parent leads a name lookup outward
// from a lambda to the function around it.
struct Func {
  std::string name;  // empty for an unnamed lambda
  std::vector<Param> params;
  size_t head = 0;   // the name token (or a lambda's '[')
  size_t open = 0, close = 0;  // body braces
  int parent = -1;
  bool macro = false;
  bool lambda = false;
  bool local = false;  // static, or in an unnamed namespace: its file alone sees it
  std::string cls;     // the class of a member function
};

// A use of a name followed by an argument list, including calls through an object. Arguments are
// token ranges that are evaluated when a form asks for them.
struct Call {
  size_t name;  // token of the called name
  std::vector<Range> args;
};

// fields is in order of declaration, because fieldValues() takes the position of a field in this
// list as the position of its value in a brace initialiser.
struct StructDef {
  std::string name;
  std::vector<std::string> fields;
  size_t file;
};

// One brace-initialised object of a struct type.
struct Aggregate {
  std::string type;
  std::string var;
  // Filled by addAggregate() and parseAggregateList() along with var, which is empty for a
  // temporary such as Row{1, 2}.
  bool inArray = false;
  std::vector<Range> elems;
};

// An initialised array of scalars, nested braces flattened.
struct ArrayDef {
  std::string name;
  std::string elemType;
  std::vector<Range> elems;
};

// x.f = value, p->f = value, .f = value
struct FieldStore {
  std::string field;
  std::string base;  // the identifier before '.' or '->', empty when it is not one
  // The token of the field's name. The '.' or '->' stands at at - 1, and when base is not empty
  // its identifier is at at - 2, which is how fieldValues() finds the object's type.
  size_t at;
  Range rhs;
};

// One definition of a constant. A name may have several, in different files; constant() decides
// between them by the file that asks.
struct ConstDef {
  size_t file;
  std::vector<Tok> toks;
};

// The tokens of one source with what was parsed from them. t, match, encl and owner run in
// parallel and are indexed by token, so no token may be added or removed once matchBrackets() has
// run.
struct File {
  std::string path;
  std::vector<Tok> t;
  std::vector<size_t> match;  // partner of each bracket, kNone otherwise
  std::vector<size_t> encl;   // innermost '{' around each token, kNone outside
  std::vector<std::string> includes;
  std::vector<Func> funcs;
  std::vector<int> owner;  // innermost function of each token, -1 outside
  // Tokens that name a definition. findCalls() needs them because f(int x) { has the same
  // beginning as a call.
  std::set<size_t> defNames;
  std::set<std::string> declared;  // names of functions declared or defined here
  std::vector<Call> calls;
  std::vector<Aggregate> aggregates;
  std::vector<ArrayDef> arrays;
  std::vector<FieldStore> stores;
  std::vector<std::pair<std::string, size_t>> anonStructs;  // struct name, closing brace
  std::set<std::string> classes;  // structs and classes defined here
  bool header = false;
};

// False past the end. An index that wrapped below zero is past the end too, so callers may ask for
// i - 1 at i = 0 and get false. isId() and isW() behave alike.
bool isP(const File& f, size_t i, const char* s) { return i < f.t.size() && f.t[i].kind == K::Punct && f.t[i].text == s; }
bool isId(const File& f, size_t i) { return i < f.t.size() && f.t[i].kind == K::Ident; }
bool isW(const File& f, size_t i, const char* s) { return isId(f, i) && f.t[i].text == s; }
// Has no bounds test, so i must be a token of f; matchBrackets() calls it inside its loop over the
// tokens.
bool isCurly(const File& f, size_t i, const char* s) { return f.t[i].kind == K::Punct && f.t[i].text == s; }

struct Found {
  long long n;
  Site at;
  std::string via;
};

// What following an expression back has produced: numbers with their sites, parameters it ends at,
// and dead ends. params holds positions for one function, so it must be emptied by settled() or
// replaced by the caller's arguments before the result is used in another function.
struct Eval {
  std::vector<Found> nums;
  std::set<unsigned> params;  // of the function the expression was evaluated in
  std::vector<Unresolved> unres;
  // Counts values that were looked at even when they added nothing, such as a stored 0.
  // evalMember() uses it to tell a field that holds zeros from a field nothing is stored into.
  int sources = 0;  // values followed, a parameter's included
  void add(const Eval& o) {
    sources += o.sources;
    nums.insert(nums.end(), o.nums.begin(), o.nums.end());
    params.insert(o.params.begin(), o.params.end());
    unres.insert(unres.end(), o.unres.begin(), o.unres.end());
  }
};

// Where an expression stands: the file and the innermost function, -1 outside of functions. Names
// are resolved from this point, so a range must be evaluated with the context of its own file and
// not of the file that asked for it.
struct Ctx {
  size_t file;
  int func;
};

// A message layer entry with overloads told apart by their argument count: a
// definition of that name is a form for calls with its own count only.
bool overloadedEntry(const std::string& name) {
  for (const Form& e : messageEntries())
    if (e.name == name && e.argc >= 0) return true;
  return false;
}

// A function whose argument arg is a message number, with what visible() needs to decide which
// calls mean it. The file is the one that defines the function.
struct FormRec {
  unsigned arg;
  long file;  // -1: the message layer's entry, seen everywhere
  std::string cls;
  bool local = false;
  int lambdaParent = -2;  // a named lambda: the function it is defined in (-1: the file)
  int argc = -1;          // only calls with this many arguments (-1: any)
  int inserts = -1;       // inserts of the print call it passes the number to (-1: not known)
};

// The constructor parses the sources and builds the indexes; run() then works through a queue of
// forms. Evaluating a call's argument may end at a parameter of the enclosing function, which
// settled() turns into a new form on the queue, so the set of forms grows outward from the message
// layer. run() moves the collected state forward and is meant for one call per object, as scan()
// does.
class Scanner {
 public:
  explicit Scanner(const std::vector<Source>& sources);
  Result run();

 private:
  // parsing
  void parseFile(File& f);
  void matchBrackets(File& f);
  void findFunctions(File& f);
  std::vector<Param> params(const File& f, size_t open, size_t close, bool macro);
  bool isConstructor(const File& f, size_t i);
  void findCalls(File& f);
  bool looksDeclared(const File& f, size_t name, const std::vector<Range>& args);
  void findStructs(File& f, size_t fi);
  void findConsts(File& f, size_t fi);
  void findAggregates(File& f);
  void parseAggregateList(File& f, const std::string& type, size_t from);
  void addAggregate(File& f, const std::string& type, const std::string& var, bool inArray, size_t open);
  void flatten(const File& f, size_t open, std::vector<Range>& out);
  std::vector<Range> split(const File& f, size_t b, size_t e, bool angles) const;
  size_t exprEnd(const File& f, size_t b) const;
  size_t angleClose(const File& f, size_t open) const;
  bool declPrefix(const File& f, size_t k) const;

  // includes and visibility
  const std::set<size_t>& closure(size_t file);
  std::vector<size_t> resolveInclude(size_t file, const std::string& inc);
  bool visible(const std::string& name, const FormRec& form, size_t file, size_t call);
  std::string classOf(const File& f, size_t brace) const;
  bool seesDefinition(size_t file, size_t d, const std::string& name, const std::string& cls);

  // evaluation
  Eval eval(Ctx c, Range r, const std::string& via);
  Eval evalName(Ctx c, size_t at, const std::string& via);
  Eval evalMember(Ctx c, Range base, size_t field, const std::string& via);
  Eval evalIndex(Ctx c, Range base, const std::string& via, size_t at);
  Eval evalCall(Ctx c, size_t name, size_t open, const std::string& via);
  Eval arrayValues(size_t file, const std::string& name, size_t at, const std::string& via);
  std::optional<Eval> caseLabels(Ctx c, size_t ret, size_t end);
  Eval fieldValues(const std::string& type, const std::string& field);
  std::string typeOf(Ctx c, Range base);
  int paramIndex(const File& f, int func, const std::string& name) const;
  std::optional<long long> constant(size_t file, const std::string& name, Ctx c);
  std::optional<long long> constExpr(Ctx c, Range r);
  Eval settled(Ctx c, Eval e);
  Eval unresolved(Ctx c, Range r, const std::string& via, const std::string& why);
  std::string text(const File& f, Range r) const;
  Site site(size_t file, size_t tok) const { return {files_[file].path, files_[file].t[tok].line}; }

  // forms
  void addForm(const std::string& name, unsigned arg, long file, const Func* fn, int argc = -1);
  int entryInserts(const std::string& name, unsigned arg, const File& f, const Call& call) const;

  std::vector<File> files_;
  std::map<std::string, std::vector<ConstDef>> consts_;
  std::vector<StructDef> structs_;
  // Positions in structs_. Where a name is defined more than once, lookups take front(), the
  // definition from the earliest source.
  std::map<std::string, std::vector<size_t>> structsByName_;
  // In this map and the two below, a pair is a file index and an index into that file's calls,
  // funcs or stores.
  std::map<std::string, std::vector<std::pair<size_t, size_t>>> callsByName_;
  std::map<std::string, std::vector<std::pair<size_t, size_t>>> funcsByName_;
  std::map<std::string, std::vector<std::pair<size_t, size_t>>> storesByField_;
  std::map<std::string, size_t> byPath_;
  std::map<std::string, std::vector<size_t>> byBase_;
  // Filled on demand by closure(). References into the map are handed out and stay good while
  // entries are added, as std::map does not move its elements.
  std::map<size_t, std::set<size_t>> closures_;
  std::map<std::string, std::vector<FormRec>> forms_;
  std::vector<Form> formList_;
  std::deque<std::pair<std::string, FormRec>> queue_;
  // File, call and argument position already evaluated. Two forms of the same name that reach the
  // same argument of a call report it once.
  std::set<std::tuple<size_t, size_t, unsigned>> done_;
  // Evaluations in progress, to end cycles such as a = b; b = a;. The first letter keeps the kinds
  // apart: L for a local variable, F for a field, R for the return values of a function. A key met
  // again contributes nothing.
  std::set<std::string> busy_;
  std::map<std::string, Eval> fieldMemo_;
  std::set<std::string> constBusy_;
  // Keyed by the asking file, because the same name can have different values for different files.
  // A failed lookup is remembered as well.
  std::map<std::pair<size_t, std::string>, std::optional<long long>> constMemo_;
  std::vector<Use> uses_;
  std::vector<Unresolved> unres_;
  std::vector<Printed> printed_;
  int inserts_ = -1;  // inserts of the print call being followed back
};

// ---- parsing ---------------------------------------------------------------

Scanner::Scanner(const std::vector<Source>& sources) {
  // Sized before the loop, so references to a File stay valid and a file's index is the same as
  // its source's.
  files_.resize(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    File& f = files_[i];
    f.path = sources[i].path;
    for (const char* ext : {".h", ".hpp", ".inc"}) {
      size_t l = std::strlen(ext);
      if (f.path.size() > l && f.path.compare(f.path.size() - l, l, ext) == 0) f.header = true;
    }
    Lexed l;
    lex(sources[i].text, 1, true, l);
    f.t = std::move(l.toks);
    f.includes = std::move(l.includes);
    for (Define& d : l.defines) consts_[d.name].push_back({i, std::move(d.value)});
    byPath_[f.path] = i;
    size_t slash = f.path.rfind('/');
    byBase_[slash == std::string::npos ? f.path : f.path.substr(slash + 1)].push_back(i);
    // The order matters: findStructs() and findConsts() jump over brackets with f.match, which
    // parseFile() fills through matchBrackets().
    parseFile(f);
    findStructs(f, i);
    findConsts(f, i);
  }
  // A second pass, because findAggregates() recognises Row rows[] = {...} by the struct's name,
  // and the struct may be defined in a source that comes later. The indexes by name are built here
  // as well.
  for (size_t i = 0; i < files_.size(); ++i) {
    File& f = files_[i];
    findAggregates(f);
    for (size_t c = 0; c < f.calls.size(); ++c) callsByName_[f.t[f.calls[c].name].text].push_back({i, c});
    for (size_t k = 0; k < f.funcs.size(); ++k)
      if (!f.funcs[k].name.empty()) funcsByName_[f.funcs[k].name].push_back({i, k});
    for (size_t s = 0; s < f.stores.size(); ++s) storesByField_[f.stores[s].field].push_back({i, s});
  }
}

void Scanner::parseFile(File& f) {
  matchBrackets(f);
  findFunctions(f);
  f.owner.assign(f.t.size(), -1);
  std::vector<size_t> order(f.funcs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Largest bodies first: the loop below writes owner for whole bodies, and an inner function
  // written later overwrites the part it covers. Each token is left with its innermost function.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return f.funcs[a].close - f.funcs[a].open > f.funcs[b].close - f.funcs[b].open;
  });
  for (size_t k : order)
    for (size_t j = f.funcs[k].open; j <= f.funcs[k].close; ++j) f.owner[j] = static_cast<int>(k);
  for (Func& fn : f.funcs) {
    // The head lies before the function's own body, so its owner is the function around it, or -1.
    fn.parent = f.owner[fn.head];
    if (fn.lambda || fn.macro) continue;
    if (fn.head >= 2 && isP(f, fn.head - 1, "::") && isId(f, fn.head - 2)) {
      fn.cls = f.t[fn.head - 2].text;
      continue;
    }
    // Out-of-class definitions have taken their class from X::name above. Others take it from the
    // struct or class whose body directly surrounds them, and then skip the search for static,
    // since a static method is not limited to its file.
    size_t b = f.encl[fn.head];
    if (b != kNone) fn.cls = classOf(f, b);
    if (!fn.cls.empty()) continue;
    // Outside a class, a brace directly behind the word namespace opens an unnamed one; a named
    // one has its name in between. The outer braces are searched too, so nesting does not hide it.
    // The next loop looks for static in the tokens of the declaration before the name.
    for (; b != kNone; b = f.encl[b])
      if (b > 0 && isW(f, b - 1, "namespace")) fn.local = true;
    for (size_t k = fn.head; k-- > 0 && fn.head - k < 30;) {
      if (isP(f, k, ";") || isP(f, k, "{") || isP(f, k, "}")) break;
      if (isW(f, k, "static")) fn.local = true;
    }
  }
  findCalls(f);
}

// The class whose body the brace opens, empty when it opens none.
std::string Scanner::classOf(const File& f, size_t brace) const {
  // Walks back from the brace to the word struct, class or union, past a base list: for class A :
  // public B { the result is A. A ')' ends the walk, so function bodies and if blocks give no
  // class, and enum class is refused. The walk is limited to fewer than 40 tokens.
  for (size_t j = brace; j-- > 0 && brace - j < 40;) {
    if (isP(f, j, ";") || isP(f, j, "}") || isP(f, j, "{") || isP(f, j, ")")) break;
    if ((isW(f, j, "struct") || isW(f, j, "class") || isW(f, j, "union")) && !(j > 0 && isW(f, j - 1, "enum")))
      return isId(f, j + 1) ? f.t[j + 1].text : "";
  }
  return "";
}

void Scanner::matchBrackets(File& f) {
  f.match.assign(f.t.size(), kNone);
  f.encl.assign(f.t.size(), kNone);
  std::vector<size_t> stack, curly;
  for (size_t i = 0; i < f.t.size(); ++i) {
    // Recorded before the brace itself is handled, so a '{' has the brace outside it as encl,
    // while a '}' still has the '{' it closes.
    if (!curly.empty()) f.encl[i] = curly.back();
    if (isCurly(f, i, "{")) curly.push_back(i);
    if (isCurly(f, i, "}") && !curly.empty()) curly.pop_back();
    if (f.t[i].kind != K::Punct) continue;
    const std::string& w = f.t[i].text;
    if (w == "(" || w == "[" || w == "{") {
      stack.push_back(i);
    } else if (w == ")" || w == "]" || w == "}") {
      const char* open = w == ")" ? "(" : w == "]" ? "[" : "{";
      // A closer pairs with the nearest opener of its kind, and openers above that one are given
      // up with match left at kNone. In ( [ ) the parentheses pair and the '[' has no partner.
      // This is why users of match test for kNone.
      size_t k = stack.size();
      while (k > 0 && f.t[stack[k - 1]].text != open) --k;
      if (k == 0) continue;  // a stray closer
      f.match[stack[k - 1]] = i;
      f.match[i] = stack[k - 1];
      stack.resize(k - 1);
    }
  }
}


// After a function's closing parenthesis: qualifiers, a trailing return type; the
// token that follows them.
size_t skipQualifiers(const File& f, size_t k) {
  // Lets findFunctions() decide by one token: after f() const noexcept(true) -> int the result is
  // the '{' of a definition or, for a declaration, the ';'. The arguments of noexcept or throw are
  // jumped as a pair, and so are attributes.
  while (k < f.t.size()) {
    if (isId(f, k) && (f.t[k].text == "const" || f.t[k].text == "volatile" || f.t[k].text == "override" ||
                       f.t[k].text == "final" || f.t[k].text == "mutable" || f.t[k].text == "constexpr" ||
                       f.t[k].text == "noexcept" || f.t[k].text == "throw")) {
      ++k;
      if (isP(f, k, "(") && f.match[k] != kNone) k = f.match[k] + 1;
      continue;
    }
    if (isP(f, k, "&") || isP(f, k, "&&")) {
      ++k;
      continue;
    }
    if (isP(f, k, "[") && isP(f, k + 1, "[") && f.match[k] != kNone) {
      k = f.match[k] + 1;
      continue;
    }
    if (isP(f, k, "->")) {
      ++k;
      while (k < f.t.size() && !isP(f, k, "{") && !isP(f, k, ";") && !isP(f, k, "=")) {
        if ((isP(f, k, "(") || isP(f, k, "[")) && f.match[k] != kNone) k = f.match[k];
        ++k;
      }
      continue;
    }
    break;
  }
  return k;
}

bool Scanner::isConstructor(const File& f, size_t i) {
  // Asked when a ':' follows the closing parenthesis. For a constructor that starts the member
  // initialisers; elsewhere it may belong to a ?: or a case label, and taking it for a function
  // head would turn a call into a definition.
  if (i >= 2 && isP(f, i - 1, "::") && isId(f, i - 2) && f.t[i - 2].text == f.t[i].text) return true;
  // In a class body: the class's own name.
  int depth = 0;
  for (size_t k = i; k-- > 0;) {
    if (isP(f, k, "}")) ++depth;
    // Counting closers on the way back leaves out finished blocks, so the first '{' met at depth 0
    // is the one around the name. It must open a struct or class of the same name.
    if (isP(f, k, "{") && depth-- == 0) {
      for (size_t j = k; j-- > 0 && k - j < 40;) {
        if (isP(f, j, ";") || isP(f, j, "}") || isP(f, j, "{")) break;
        if ((isW(f, j, "struct") || isW(f, j, "class")) && isId(f, j + 1)) return f.t[j + 1].text == f.t[i].text;
      }
      return false;
    }
  }
  return false;
}

// Cuts [b, e) at commas outside brackets. angles is true for declarations, where the comma in
// std::map<int, int> m belongs to the type, and false for expressions, where '<' may be a
// comparison; the type list of a static_cast is jumped in both cases.
std::vector<Range> Scanner::split(const File& f, size_t b, size_t e, bool angles) const {
  std::vector<Range> out;
  size_t start = b;
  int angle = 0;
  for (size_t k = b; k < e; ++k) {
    if (f.t[k].kind == K::Punct) {
      const std::string& w = f.t[k].text;
      if ((w == "(" || w == "[" || w == "{") && f.match[k] != kNone && f.match[k] < e) {
        k = f.match[k];
        continue;
      }
      if (w == "<" && (angles || (k > b && isId(f, k - 1) && isCastWord(f.t[k - 1].text)))) {
        size_t close = angleClose(f, k);
        if (close < e) {
          k = close;
          continue;
        }
      }
      if (w == "<" && angles) ++angle;
      if (w == ">" && angles && angle > 0) --angle;
      if (w == "," && angle == 0) {
        out.push_back({start, k});
        start = k + 1;
      }
    }
  }
  // An empty list gives no range, so f() has no arguments. A trailing comma gives an empty last
  // range, as in {1, 2, }, which is why callers that read initialisers test r.first >= r.second.
  if (start < e || !out.empty()) out.push_back({start, e});
  return out;
}

// open must be the '<'. A >> closes two levels, as in vector<vector<int>>, and parentheses are
// jumped. Reaching ';' or a brace means the '<' was a comparison, and the result is kNone.
size_t Scanner::angleClose(const File& f, size_t open) const {
  int depth = 0;
  for (size_t k = open; k < f.t.size(); ++k) {
    const Tok& t = f.t[k];
    if (t.kind != K::Punct) continue;
    if (t.text == "<") ++depth;
    else if (t.text == ">") {
      if (--depth == 0) return k;
    } else if (t.text == ">>") {
      depth -= 2;
      if (depth <= 0) return k;
    } else if ((t.text == "(" || t.text == "[") && f.match[k] != kNone) {
      k = f.match[k];
    } else if (t.text == ";" || t.text == "{" || t.text == "}") {
      return kNone;
    }
  }
  return kNone;
}

// Splits the parameter list and finds each name, which is the last identifier before a default
// value or array bounds. In unsigned m = 5 the search range ends before the '=', leaving m as the
// name.
std::vector<Param> Scanner::params(const File& f, size_t open, size_t close, bool macro) {
  std::vector<Param> out;
  for (Range r : split(f, open + 1, close, true)) {
    Param p;
    size_t e = r.second;
    for (size_t k = r.first; k < r.second; ++k)
      if (isP(f, k, "=")) {
        e = k;
        break;
      }
    while (e > r.first && isP(f, e - 1, "]") && f.match[e - 1] != kNone) e = f.match[e - 1];
    if (e == r.first + 1 && isP(f, r.first, "...")) {
      p.name = "...";
    } else if (e == r.first + 1 && isW(f, r.first, "void") && r.first == open + 1 && r.second == close) {
      break;
    } else {
      // a function pointer: int (*name)(...)
      for (size_t k = r.first; k + 2 < e; ++k)
        if (isP(f, k, "(") && isP(f, k + 1, "*") && isId(f, k + 2)) p.name = f.t[k + 2].text;
      if (p.name.empty() && e > r.first && isId(f, e - 1)) {
        // A lone identifier is a type without a name, as in f(unsigned), so a name needs something
        // in front of it. Macro parameters have no types, so there the lone identifier is the
        // name.
        bool typed = false;
        for (size_t k = r.first; k + 1 < e; ++k) typed = typed || isId(f, k) || isP(f, k, "...");
        if (typed || macro) p.name = f.t[e - 1].text;
      }
      if (p.name.empty() && macro && isP(f, e - 1, "...")) p.name = "__VA_ARGS__";
      // The words exclude the name and serve typeOf(): for const Event& ev they are const and
      // Event.
      for (size_t k = r.first; k < e; ++k)
        if (isId(f, k) && f.t[k].text != p.name) p.words.push_back(f.t[k].text);
    }
    out.push_back(p);
  }
  return out;
}

void Scanner::findFunctions(File& f) {
  for (size_t i = 0; i + 1 < f.t.size(); ++i) {
    if (isId(f, i) && isP(f, i + 1, "(") && !notFunctions().count(f.t[i].text) && f.match[i + 1] != kNone) {
      size_t close = f.match[i + 1];
      // What follows the parameters decides: a '{' after the qualifiers makes a definition, while
      // a declaration or a call ends at something else and is left for findCalls().
      size_t k = skipQualifiers(f, close + 1);
      bool def = isP(f, k, "{");
      if (!def && isP(f, k, ":") && isConstructor(f, i)) {
        // member initialisers up to the body
        ++k;
        while (k < f.t.size() && !isP(f, k, "{")) {
          if ((isP(f, k, "(") || isP(f, k, "{") || isP(f, k, "[")) && f.match[k] != kNone) {
            k = f.match[k] + 1;
            continue;
          }
          if (isP(f, k, ";")) break;
          ++k;
        }
        def = isP(f, k, "{");
      }
      if (!def || f.match[k] == kNone) continue;
      if (i > 0 && (isP(f, i - 1, ".") || isP(f, i - 1, "->"))) continue;  // obj.f(x) { ... } is no definition
      Func fn;
      fn.name = f.t[i].text;
      fn.macro = f.t[i].macroName;
      fn.params = params(f, i + 1, close, fn.macro);
      fn.head = i;
      fn.open = k;
      fn.close = f.match[k];
      f.funcs.push_back(fn);
      // The body is not skipped after this; the scan goes on with the next token, so local
      // classes' methods and lambdas inside the body are found as functions of their own.
      f.defNames.insert(i);
      f.declared.insert(fn.name);
      continue;
    }
    // lambdas: [captures](params) specifiers { body }
    if (isP(f, i, "[") && !isP(f, i + 1, "[") && f.match[i] != kNone && i > 0 && !isId(f, i - 1) &&
        !isP(f, i - 1, ")") && !isP(f, i - 1, "]") && !isP(f, i - 1, "[") && f.t[i - 1].kind == K::Punct) {
      // A '[' got here because punctuation other than a closing bracket stands before it; after a
      // name, ')' or ']' it would be an index. The parameter list may be absent, as in [&] { ...
      // }, and then params stays empty.
      size_t j = f.match[i] + 1;
      Func fn;
      if (isP(f, j, "(") && f.match[j] != kNone) {
        fn.params = params(f, j, f.match[j], false);
        j = f.match[j] + 1;
      }
      j = skipQualifiers(f, j);
      if (!isP(f, j, "{") || f.match[j] == kNone) continue;
      // The identifier before the '=' becomes the name: auto show = [](unsigned m) {...} can be
      // followed through calls of show. A lambda given directly as an argument has no name, and a
      // number that ends at its parameter is reported unresolved by settled().
      if (i >= 2 && isP(f, i - 1, "=") && isId(f, i - 2)) fn.name = f.t[i - 2].text;
      fn.lambda = true;
      fn.head = i;
      fn.open = j;
      fn.close = f.match[j];
      f.funcs.push_back(fn);
    }
  }
}

bool Scanner::looksDeclared(const File& f, size_t name, const std::vector<Range>& args) {
  // Tells int f(unsigned m); from f(m);. First come the tokens before the name, behind its
  // qualifiers and a '~': an identifier there is a return type, unless it is a word like return
  // that stands in an expression. So int show(5) counts as declared and return show(5) as a call.
  size_t p = name;
  while (p >= 2 && isP(f, p - 1, "::") && isId(f, p - 2)) p -= 2;
  if (p >= 1 && isP(f, p - 1, "~")) --p;
  if (p >= 1 && isId(f, p - 1) && !exprWords().count(f.t[p - 1].text)) return true;
  // When the token before the name proves nothing, as in void* f(unsigned), the arguments decide:
  // a lone type word, a lone ... or two identifiers in a row such as unsigned m do not occur in a
  // call's argument.
  for (Range r : args) {
    if (r.second == r.first + 1 && (isP(f, r.first, "...") || (isId(f, r.first) && typeWords().count(f.t[r.first].text) &&
                                                               f.t[r.first].text != "std")))
      return true;
    for (size_t k = r.first; k + 1 < r.second; ++k) {
      if ((isP(f, k, "(") || isP(f, k, "[") || isP(f, k, "{")) && f.match[k] != kNone) {
        k = f.match[k];
        continue;
      }
      // Brackets are jumped above, so a declaration inside a lambda argument does not make the
      // outer call look like a declaration.
      if (isId(f, k) && isId(f, k + 1) && !exprWords().count(f.t[k].text)) return true;
    }
  }
  return false;
}

// Sorts the remaining name( ... ) forms into calls and declarations. It relies on defNames, so it
// runs after findFunctions(). Declarations fill declared, which visible() and seesDefinition() use
// to connect a call with a definition in another file.
void Scanner::findCalls(File& f) {
  for (size_t i = 0; i + 1 < f.t.size(); ++i) {
    if (!isId(f, i) || !isP(f, i + 1, "(") || f.match[i + 1] == kNone || f.defNames.count(i) ||
        notFunctions().count(f.t[i].text))
      continue;
    Call c{i, split(f, i + 2, f.match[i + 1], false)};
    if (looksDeclared(f, i, c.args)) {
      f.declared.insert(f.t[i].text);
      continue;
    }
    f.calls.push_back(c);
  }
}

void Scanner::findStructs(File& f, size_t fi) {
  for (size_t i = 0; i + 1 < f.t.size(); ++i) {
    if (!(isW(f, i, "struct") || isW(f, i, "class") || isW(f, i, "union")) || (i > 0 && isW(f, i - 1, "enum")))
      continue;
    size_t k = i + 1;
    std::string name;
    if (isId(f, k)) name = f.t[k++].text;
    if (isW(f, k, "final")) ++k;
    if (isP(f, k, ":")) {
      while (k < f.t.size() && !isP(f, k, "{") && !isP(f, k, ";")) ++k;
    }
    if (!isP(f, k, "{") || f.match[k] == kNone) continue;
    size_t open = k, close = f.match[k];
    if (name.empty()) {
      // A name that no identifier in the source can equal, made of path and line. The closing
      // brace is remembered because the objects of such a struct are declared right behind it,
      // which findAggregates() reads first.
      name = "@" + f.path + ":" + std::to_string(f.t[i].line);
      f.anonStructs.push_back({name, close});
    }
    StructDef s{name, {}, fi};
    size_t j = open + 1;
    // Reads the body one member at a time, up to the ';' that is not inside brackets. Nested
    // structs get an entry of their own, because the outer loop also visits the tokens of this
    // body.
    while (j < close) {
      size_t start = j;
      bool skip = false, method = false;
      size_t endStmt = j;
      while (endStmt < close && !isP(f, endStmt, ";")) {
        if (isP(f, endStmt, "{") && f.match[endStmt] != kNone) {
          // a method body or a nested type
          endStmt = f.match[endStmt] + 1;
          if (!isP(f, endStmt, ";") && !isId(f, endStmt)) {
            skip = true;
            break;
          }
          skip = true;
          continue;
        }
        if ((isP(f, endStmt, "(") || isP(f, endStmt, "[")) && f.match[endStmt] != kNone) {
          if (isP(f, endStmt, "(")) method = true;
          endStmt = f.match[endStmt] + 1;
          continue;
        }
        if (isP(f, endStmt, ":") && endStmt == start + 1 &&
            (isW(f, start, "public") || isW(f, start, "private") || isW(f, start, "protected"))) {
          // Moves the start behind an access label, which has no ';' of its own: public: int x; is
          // read as int x.
          start = endStmt + 1;
        }
        ++endStmt;
      }
      j = endStmt + 1;
      if (skip || start >= endStmt) continue;
      // Such members are not positions in a brace initialiser. Counting a static one as a field
      // would shift the fields after it and pick the wrong value from the row.
      bool special = false;
      for (size_t q = start; q < endStmt; ++q)
        if (isW(f, q, "static") || isW(f, q, "using") || isW(f, q, "typedef") || isW(f, q, "friend") ||
            isW(f, q, "enum") || isW(f, q, "template"))
          special = true;
      if (special) continue;
      if (method) {
        // only a function pointer is a field: R (*name)(...)
        for (size_t q = start; q + 3 < endStmt; ++q)
          if (isP(f, q, "(") && isP(f, q + 1, "*") && isId(f, q + 2) && isP(f, q + 3, ")")) {
            s.fields.push_back(f.t[q + 2].text);
            break;
          }
        bool pointerField = false;
        for (size_t q = start; q + 3 < endStmt; ++q)
          pointerField = pointerField || (isP(f, q, "(") && isP(f, q + 1, "*"));
        if (pointerField) continue;
        // a member with a parenthesised default (int x = f(1);) still is one
        bool assigned = false;
        for (size_t q = start; q < endStmt; ++q) assigned = assigned || isP(f, q, "=");
        if (!assigned) continue;
      }
      // One statement may declare several fields: for int a, b = 2, c[3], d : 4; the names are the
      // identifiers before '=', '[' and ':' or at the end of the piece, here a, b, c and d. The ::
      // of a qualified type is a token of its own and does not count as ':'.
      for (Range d : split(f, start, endStmt, true)) {
        size_t e = d.second;
        for (size_t q = d.first; q < d.second; ++q)
          if (isP(f, q, "=") || isP(f, q, "{") || isP(f, q, "[") || isP(f, q, ":")) {
            e = q;
            break;
          }
        if (e > d.first && isId(f, e - 1)) s.fields.push_back(f.t[e - 1].text);
      }
    }
    f.classes.insert(name);
    structsByName_[name].push_back(structs_.size());
    structs_.push_back(s);
  }
}

// Whether the token before k can end a type, so that k may be a declared name: int x, Row* x,
// std::array<int, 3> x. It judges by shape alone; for '*' and '&' the token in front must also
// look like part of a type.
bool Scanner::declPrefix(const File& f, size_t k) const {
  if (k == 0) return false;
  const Tok& p = f.t[k - 1];
  if (p.kind == K::Ident) return !exprWords().count(p.text) && !notFunctions().count(p.text);
  if (p.text == "*" || p.text == "&" || p.text == "&&")
    return k >= 2 && (isId(f, k - 2) || isP(f, k - 2, ">") || isP(f, k - 2, "*"));
  return p.text == ">";
}

void Scanner::findConsts(File& f, size_t fi) {
  for (size_t i = 0; i + 1 < f.t.size(); ++i) {
    if (isW(f, i, "enum")) {
      size_t k = i + 1;
      if (isW(f, k, "class") || isW(f, k, "struct")) ++k;
      if (isId(f, k)) ++k;
      if (isP(f, k, ":"))
        while (k < f.t.size() && !isP(f, k, "{") && !isP(f, k, ";")) ++k;
      if (!isP(f, k, "{") || f.match[k] == kNone) continue;
      // An enumerator without a value is stored as an expression on the one before it. For enum {
      // A = 1000, B, C } the entries are A: 1000, B: (A) + 1 and C: (B) + 1, which constant()
      // works out as 1001 and 1002. The first one without a value is 0.
      std::vector<Tok> prev;
      for (Range r : split(f, k + 1, f.match[k], false)) {
        if (r.first >= r.second || !isId(f, r.first)) continue;
        std::vector<Tok> value;
        if (isP(f, r.first + 1, "=")) {
          value.assign(f.t.begin() + static_cast<long>(r.first) + 2, f.t.begin() + static_cast<long>(r.second));
        } else if (prev.empty()) {
          value.push_back({K::Number, false, f.t[r.first].line, "0"});
        } else {
          unsigned line = f.t[r.first].line;
          value.push_back({K::Punct, false, line, "("});
          value.insert(value.end(), prev.begin(), prev.end());
          value.push_back({K::Punct, false, line, ")"});
          value.push_back({K::Punct, false, line, "+"});
          value.push_back({K::Number, false, line, "1"});
        }
        prev = {{K::Ident, false, f.t[r.first].line, f.t[r.first].text}};
        consts_[f.t[r.first].text].push_back({fi, value});
      }
      continue;
    }
    if (!isId(f, i) || !(isP(f, i + 1, "=") || isP(f, i + 1, "{")) || !declPrefix(f, i)) continue;
    bool isConst = false;
    // Looks back over the declaration for const or constexpr, so static const unsigned kErr = 5;
    // is found. The walk stops at ';', braces and parentheses, so a const of a neighbouring
    // statement or parameter does not count.
    for (size_t k = i; k-- > 0;) {
      if (isP(f, k, ";") || isP(f, k, "{") || isP(f, k, "}") || isP(f, k, "(") || isP(f, k, ")")) break;
      if (isW(f, k, "const") || isW(f, k, "constexpr")) isConst = true;
    }
    if (!isConst) continue;
    size_t b = i + 2, e;
    if (isP(f, i + 1, "{")) {
      if (f.match[i + 1] == kNone) continue;
      e = f.match[i + 1];
    } else {
      e = exprEnd(f, b);
    }
    // The tokens are stored unevaluated, because the value may use constants from files that have
    // not been read yet.
    consts_[f.t[i].text].push_back(
        {fi, std::vector<Tok>(f.t.begin() + static_cast<long>(b), f.t.begin() + static_cast<long>(e))});
  }
}

// The end of the expression that begins at b: the first ';', ',' or closing bracket that is not
// inside a pair opened after b, or the end of the file. A ':' does not end it, so a ?: stays
// whole. The type list of a cast is jumped, so a comma there does not cut the value short.
size_t Scanner::exprEnd(const File& f, size_t b) const {
  size_t k = b;
  while (k < f.t.size()) {
    const Tok& t = f.t[k];
    if (t.kind == K::Punct) {
      if ((t.text == "(" || t.text == "[" || t.text == "{") && f.match[k] != kNone) {
        k = f.match[k] + 1;
        continue;
      }
      if (t.text == "<" && k > b && isId(f, k - 1) && isCastWord(f.t[k - 1].text)) {
        size_t c = angleClose(f, k);
        if (c != kNone) {
          k = c + 1;
          continue;
        }
      }
      if (t.text == ";" || t.text == "," || t.text == ")" || t.text == "]" || t.text == "}") break;
    }
    ++k;
  }
  return k;
}

// open must have a partner. {{1, 2}, {3}} becomes the ranges 1, 2 and 3. An element counts as
// nested when its braces span it completely; something like Row{1} is kept as one value.
void Scanner::flatten(const File& f, size_t open, std::vector<Range>& out) {
  for (Range r : split(f, open + 1, f.match[open], false)) {
    if (r.first >= r.second) continue;
    if (isP(f, r.first, "{") && f.match[r.first] == r.second - 1)
      flatten(f, r.first, out);
    else
      out.push_back(r);
  }
}

void Scanner::addAggregate(File& f, const std::string& type, const std::string& var, bool inArray, size_t open) {
  // Elements keep their positions, an empty last one included, because the position is matched
  // with StructDef::fields.
  Aggregate a{type, var, inArray, split(f, open + 1, f.match[open], false)};
  f.aggregates.push_back(a);
}

// Declarators of a struct type from token from: name[...] = { ... }, name{...}, ...
void Scanner::parseAggregateList(File& f, const std::string& type, size_t from) {
  size_t k = from;
  while (k < f.t.size()) {
    while (isP(f, k, "*") || isP(f, k, "&")) ++k;
    // Anything but a declarator ends the list, so this may be called after a struct's name without
    // knowing what follows.
    if (!isId(f, k)) return;
    std::string var = f.t[k].text;
    ++k;
    bool array = false;
    while (isP(f, k, "[") && f.match[k] != kNone) {
      array = true;
      k = f.match[k] + 1;
    }
    if (isP(f, k, "=")) ++k;
    if (isP(f, k, "{") && f.match[k] != kNone) {
      size_t open = k;
      if (array) {
        // The number of fields, needed for tables written without inner braces. It stays 0 for an
        // unknown or empty struct, and then the loose values are left out, since they cannot be
        // dealt into rows and a step of 0 would not end the loop.
        size_t fields = 0;
        auto it = structsByName_.find(type);
        if (it != structsByName_.end()) fields = structs_[it->second.front()].fields.size();
        std::vector<Range> loose;
        for (Range r : split(f, open + 1, f.match[open], false)) {
          if (r.first >= r.second) continue;
          if (isP(f, r.first, "{") && f.match[r.first] == r.second - 1)
            addAggregate(f, type, var, true, r.first);
          else
            loose.push_back(r);
        }
        // braces left out: the scalars fill the rows in order
        for (size_t s = 0; fields && s < loose.size(); s += fields) {
          // With two fields, {1, 2, 3, 4} gives the rows 1, 2 and 3, 4. A last row that comes out
          // short keeps the elements it has; a field past its end is skipped by fieldValues().
          Aggregate a{type, var, true, {}};
          for (size_t q = s; q < s + fields && q < loose.size(); ++q) a.elems.push_back(loose[q]);
          f.aggregates.push_back(a);
        }
      } else {
        addAggregate(f, type, var, false, open);
      }
      k = f.match[open] + 1;
    } else if (isP(f, k, "(") && f.match[k] != kNone) {
      k = f.match[k] + 1;
    } else {
      // A declarator with another kind of initialiser, or none: skipped up to the next comma, with
      // brackets jumped, so that Row a = make(1, 2), b{3, 4}; still reaches b.
      while (k < f.t.size() && !isP(f, k, ",") && !isP(f, k, ";") && !isP(f, k, ")")) {
        if ((isP(f, k, "(") || isP(f, k, "{") || isP(f, k, "[")) && f.match[k] != kNone) k = f.match[k];
        ++k;
      }
    }
    if (!isP(f, k, ",")) return;
    ++k;
  }
}

// Needs structsByName_ complete for the tree. It collects three things: objects of known structs,
// arrays of other types, and assignments to fields.
void Scanner::findAggregates(File& f) {
  for (const auto& [name, close] : f.anonStructs) parseAggregateList(f, name, close + 1);
  for (size_t i = 0; i + 1 < f.t.size(); ++i) {
    if (!isId(f, i)) continue;
    bool known = structsByName_.count(f.t[i].text) > 0;
    bool member = i > 0 && (isP(f, i - 1, ".") || isP(f, i - 1, "->"));
    if (known && !member && !(i > 0 && (isW(f, i - 1, "struct") || isW(f, i - 1, "class") || isW(f, i - 1, "union")) &&
                              isP(f, i + 1, "{"))) {
      if (isP(f, i + 1, "{") && f.match[i + 1] != kNone) {
        addAggregate(f, f.t[i].text, "", false, i + 1);  // a temporary: Row{1, 2}
        continue;
      }
      size_t k = i + 1;
      while (isP(f, k, "*") || isP(f, k, "&")) ++k;
      // A name directly before '(' is a function returning the struct, not an object. The list is
      // parsed from i + 1, where parseAggregateList() skips the '*' and '&' again for itself.
      if (isId(f, k) && !isP(f, k + 1, "(")) parseAggregateList(f, f.t[i].text, i + 1);
      continue;
    }
    // arrays of scalars: type name[...] = { ... }
    if (isP(f, i + 1, "[") && f.match[i + 1] != kNone && i > 0 && !member &&
        (isId(f, i - 1) || isP(f, i - 1, "*")) && !(isId(f, i - 1) && exprWords().count(f.t[i - 1].text))) {
      size_t k = i + 1;
      while (isP(f, k, "[") && f.match[k] != kNone) k = f.match[k] + 1;
      if (isP(f, k, "=")) ++k;
      // An array of a known struct type belongs to the aggregates, where fields keep their
      // positions; flattened here, its values would lose them.
      if (isP(f, k, "{") && f.match[k] != kNone && !(isId(f, i - 1) && structsByName_.count(f.t[i - 1].text))) {
        ArrayDef a{f.t[i].text, isId(f, i - 1) ? f.t[i - 1].text : "", {}};
        flatten(f, k, a.elems);
        f.arrays.push_back(a);
      }
      continue;
    }
    // std::array<T, N> name = {...}
    if (i > 0 && isP(f, i - 1, ">") && !member && (isP(f, i + 1, "=") || isP(f, i + 1, "{"))) {
      bool isArray = false;
      // The closing '>' gives no hint of the template's name, so the tokens before it are searched
      // a short way back for array<.
      for (size_t k = i - 1; k-- > 0 && i - k < 24;)
        if (isW(f, k, "array") && isP(f, k + 1, "<")) isArray = true;
      size_t k = isP(f, i + 1, "=") ? i + 2 : i + 1;
      if (isArray && isP(f, k, "{") && f.match[k] != kNone) {
        ArrayDef a{f.t[i].text, "", {}};
        flatten(f, k, a.elems);
        f.arrays.push_back(a);
      }
    }
  }
  for (size_t i = 0; i + 2 < f.t.size(); ++i) {
    if (!(isP(f, i, ".") || isP(f, i, "->")) || !isId(f, i + 1) || !isP(f, i + 2, "=")) continue;
    // base stays empty for a designated initialiser, { .msgNum = 1234 }, and for an indexed
    // object, a[i].msgNum = 1234, as no identifier stands before the '.'. fieldValues() then has
    // no type to go by. A comparison is not taken for a store, since == is a token of its own.
    std::string base = i > 0 && isId(f, i - 1) ? f.t[i - 1].text : "";
    f.stores.push_back({f.t[i + 1].text, base, i + 1, {i + 3, exprEnd(f, i + 3)}});
  }
}

// ---- includes --------------------------------------------------------------

const std::set<size_t>& Scanner::closure(size_t file) {
  auto it = closures_.find(file);
  if (it != closures_.end()) return it->second;
  // The set belongs to the map and starts with the file itself. The test on insert() ends the walk
  // for headers that include each other.
  std::set<size_t>& out = closures_[file];
  std::vector<size_t> work{file};
  while (!work.empty()) {
    size_t g = work.back();
    work.pop_back();
    if (!out.insert(g).second) continue;
    for (const std::string& inc : files_[g].includes)
      for (size_t h : resolveInclude(g, inc)) work.push_back(h);
  }
  return out;
}

std::vector<size_t> Scanner::resolveInclude(size_t file, const std::string& inc) {
  const std::string& from = files_[file].path;
  std::string dir = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/') + 1);
  // The path is tried from the root of the tree and then from the including file's directory; the
  // first exact hit is the answer.
  for (const std::string& p : {inc, dir + inc}) {
    auto exact = byPath_.find(p);
    if (exact != byPath_.end()) return {exact->second};
  }
  // Otherwise each file whose path ends in the included one is taken, on a directory boundary:
  // b/x.h matches a/b/x.h but not a/bb/x.h. Several files may match and are all returned, which
  // can make more visible than one compiler run would see.
  std::vector<size_t> out;
  size_t slash = inc.rfind('/');
  auto base = byBase_.find(slash == std::string::npos ? inc : inc.substr(slash + 1));
  if (base == byBase_.end()) return out;
  for (size_t h : base->second) {
    const std::string& p = files_[h].path;
    if (p.size() > inc.size() && p.compare(p.size() - inc.size(), inc.size(), inc) == 0 &&
        p[p.size() - inc.size() - 1] == '/')
      out.push_back(h);
  }
  return out;
}

// Whether the call (file, index into its calls) can mean the form's function.
bool Scanner::visible(const std::string& name, const FormRec& form, size_t file, size_t call) {
  if (form.file < 0) return true;
  const File& f = files_[file];
  const size_t at = f.calls[call].name;
  const bool member = at > 0 && (isP(f, at - 1, ".") || isP(f, at - 1, "->"));
  const size_t d = static_cast<size_t>(form.file);
  // A named lambda is reached from its own file, and from inside the function that defines it: the
  // loop climbs from the call through the enclosing functions until it meets that one.
  if (form.lambdaParent != -2) {
    if (file != d || member) return false;
    if (form.lambdaParent == -1) return true;
    for (int fn = f.owner[at]; fn >= 0; fn = f.funcs[static_cast<size_t>(fn)].parent)
      if (fn == form.lambdaParent) return true;
    return false;
  }
  if (form.local && file != d) return false;
  // A free function is not reached through an object, so a method of the same name on some class
  // does not count as the form.
  if (form.cls.empty()) {
    if (member) return false;
  } else if (member) {
    // obj.name(...): obj's type, when it can be told, is the form's class
    if (at >= 2 && isId(f, at - 2) && !(at >= 3 && (isP(f, at - 3, ".") || isP(f, at - 3, "->") || isP(f, at - 3, "::")))) {
      // An empty type means that it cannot be told, and the call is let through to the test on
      // headers below. The type is asked for when a plain name stands before the '.'; for
      // a.b.set(1) it stays open.
      std::string t = typeOf(Ctx{file, f.owner[at]}, {at - 2, at - 1});
      if (!t.empty() && t != form.cls) return false;
    }
  } else if (at >= 2 && isP(f, at - 1, "::") && isId(f, at - 2)) {
    if (f.t[at - 2].text != form.cls) return false;
  } else {
    // a plain call reaches a member function from inside its class only
    int fn = f.owner[at];
    // The enclosing functions are checked as well, so a call from a lambda inside a method counts
    // as being inside the class.
    bool inside = false;
    for (; fn >= 0; fn = f.funcs[static_cast<size_t>(fn)].parent) inside = inside || f.funcs[static_cast<size_t>(fn)].cls == form.cls;
    if (!inside) return false;
  }
  // a free function the calling file declares itself
  if (form.cls.empty() && f.declared.count(name)) return true;
  return seesDefinition(file, d, name, form.cls);
}

// Whether a file sees a function defined in file d: d itself, or a header declaring it
// that d includes itself (the name, or the class of a member function).
bool Scanner::seesDefinition(size_t file, size_t d, const std::string& name, const std::string& cls) {
  if (file == d) return true;
  // The headers through which the definition can be known: d itself if it is a header, and those d
  // includes directly that declare the name or define the class. The file sees the definition when
  // its own closure holds one of them, at any depth.
  std::vector<size_t> decl;
  if (files_[d].header) decl.push_back(d);
  for (const std::string& inc : files_[d].includes)
    for (size_t h : resolveInclude(d, inc))
      if (cls.empty() ? files_[h].declared.count(name) > 0 : files_[h].classes.count(cls) > 0) decl.push_back(h);
  const std::set<size_t>& seen = closure(file);
  for (size_t h : decl)
    if (seen.count(h)) return true;
  return false;
}

// ---- evaluation ------------------------------------------------------------

std::string Scanner::text(const File& f, Range r) const {
  std::string s;
  // No blank after these tokens, nor before closers, commas and member operators, so the tokens of
  // f(a, b) come out as f(a, b) whatever spacing the source had. The text is shown in reports and
  // is also used to sort and compare unresolved entries.
  auto tight = [](const std::string& w) { return w == "(" || w == "[" || w == "." || w == "->" || w == "::"; };
  for (size_t k = r.first; k < r.second && k < f.t.size(); ++k) {
    const std::string& w = f.t[k].text;
    if (!s.empty() && !tight(f.t[k - 1].text) && w != ")" && w != "]" && w != "," && w != "." && w != "->" &&
        w != "::" && !(w == "(" && k > r.first && isId(f, k - 1)) && w != "[")
      s += ' ';
    s += w;
  }
  return s;
}

// Looks at this one function and returns -1 for no match or for func -1; callers climb to the
// outer functions themselves, because a position has a meaning just for its own function.
int Scanner::paramIndex(const File& f, int func, const std::string& name) const {
  if (func < 0) return -1;
  const std::vector<Param>& ps = f.funcs[static_cast<size_t>(func)].params;
  for (size_t k = 0; k < ps.size(); ++k)
    if (ps[k].name == name) return static_cast<int>(k);
  return -1;
}

// A name that is a parameter or local of the function (or its outer functions) is
// no constant, whatever a constant elsewhere is called.
bool isLocal(const File& f, int func, const std::string& name) {
  for (int fn = func; fn >= 0; fn = f.funcs[static_cast<size_t>(fn)].parent) {
    const Func& F = f.funcs[static_cast<size_t>(fn)];
    for (const Param& p : F.params)
      if (p.name == name) return true;
    for (size_t k = F.open + 1; k < F.close; ++k)
      if (f.owner[k] == fn && f.t[k].kind == K::Ident && f.t[k].text == name && k > 0 &&
          (isP(f, k + 1, "=") || isP(f, k + 1, ";") || isP(f, k + 1, "{") || isP(f, k + 1, ":")) &&
          (isId(f, k - 1) || isP(f, k - 1, "*") || isP(f, k - 1, "&")) &&
          !(isId(f, k - 1) && exprWords().count(f.t[k - 1].text))) {
        // A constexpr local does not hide the name here: findConsts() has stored its value, and
        // constant() may use it. A plain const local does hide it, and evalName() follows its
        // initialiser instead.
        bool isConst = false;
        for (size_t q = k; q-- > F.open + 1;) {
          if (isP(f, q, ";") || isP(f, q, "{") || isP(f, q, "}")) break;
          if (isW(f, q, "constexpr")) isConst = true;
        }
        if (!isConst) return true;
      }
  }
  return false;
}

std::optional<long long> Scanner::constant(size_t file, const std::string& name, Ctx c) {
  auto it = consts_.find(name);
  // A name being worked out already is a definition that leads back to itself, and it gets no
  // value instead of an endless recursion.
  if (it == consts_.end() || constBusy_.count(name)) return std::nullopt;
  // Has to come before the memo: the memo knows the file and the name but not the function, and a
  // parameter that shares a constant's name must not receive the constant's value.
  if (c.func >= 0 && isLocal(files_[c.file], c.func, name)) return std::nullopt;
  const std::pair<size_t, std::string> key{file, name};
  auto memo = constMemo_.find(key);
  if (memo != constMemo_.end()) return memo->second;
  constBusy_.insert(name);
  // The file's own definitions, then those it includes, then any.
  const std::set<size_t>& inc = closure(file);
  std::optional<long long> found;
  // Three passes from near to far, and the first with a value decides. If the file itself says 5
  // and a header 7, the result is 5. Two different values within one pass are a conflict that ends
  // the search without a value, even if a wider pass remains. Equal values do not conflict.
  for (int pass = 0; pass < 3 && !found; ++pass) {
    bool conflict = false;
    for (const ConstDef& d : it->second) {
      if ((pass == 0 && d.file != file) || (pass == 1 && !inc.count(d.file))) continue;
      // Names inside the definition are looked up from the file that holds it, and with no
      // function, so the caller's locals have no influence on it.
      Resolver r = [&](const std::string& n) { return constant(d.file, n, Ctx{d.file, -1}); };
      auto v = ConstParser(d.toks, 0, d.toks.size(), r).run();
      if (!v) continue;
      if (found && *found != *v) conflict = true;
      if (!found) found = v;
    }
    if (conflict) found.reset();
    if (conflict) break;
  }
  constBusy_.erase(name);
  constMemo_[key] = found;
  return found;
}

std::optional<long long> Scanner::constExpr(Ctx c, Range r) {
  Resolver res = [&](const std::string& n) { return constant(c.file, n, c); };
  return ConstParser(files_[c.file].t, r.first, r.second, res).run();
}

Eval Scanner::unresolved(Ctx c, Range r, const std::string& via, const std::string& why) {
  Eval e;
  const File& f = files_[c.file];
  // An empty range may begin at the end of the tokens; the last token then gives the line for the
  // report.
  size_t at = r.first < f.t.size() ? r.first : (f.t.empty() ? 0 : f.t.size() - 1);
  e.unres.push_back({site(c.file, at), text(f, r), via, why});
  return e;
}

// Parameters of another function than the caller's: that function takes the number.
Eval Scanner::settled(Ctx c, Eval e) {
  // e.params must hold positions of c.func's parameters, and c.func must be a real function when
  // there are some. Each becomes a form that run() will look up calls for. If the name is an
  // overloaded entry, the form is tied to the function's own parameter count, so it does not claim
  // calls of the other overload.
  const File& f = files_[c.file];
  for (unsigned p : e.params) {
    const Func& fn = f.funcs[static_cast<size_t>(c.func)];
    if (fn.name.empty())
      e.unres.push_back({site(c.file, fn.head), "parameter " + fn.params[p].name, "",
                         "a parameter of an unnamed function"});
    else
      addForm(fn.name, p, static_cast<long>(c.file), &fn, overloadedEntry(fn.name) ? static_cast<int>(fn.params.size()) : -1);
  }
  // Emptied so that the result may be merged into an evaluation of another function, where the
  // same positions would mean different parameters.
  e.params.clear();
  return e;
}

// Follows an expression back to numbers. It peels from the outside in: parentheses, constants, ?:,
// casts, then names, members, elements and calls. Each step hands a smaller range or another place
// to eval() or its helpers, and what fits none is returned as unresolved with the reason.
Eval Scanner::eval(Ctx c, Range r, const std::string& via) {
  const File& f = files_[c.file];
  while (r.second > r.first + 1 && isP(f, r.first, "(") && f.match[r.first] == r.second - 1) {
    ++r.first;
    --r.second;
  }
  if (r.first >= r.second) return unresolved(c, r, via, "no expression");
  // Tried first on the whole range, so 20000 + 5 is 20005 and not a computed value. A result of 0
  // returns an empty Eval: no number, but nothing unresolved either.
  if (auto v = constExpr(c, r)) {
    Eval e;
    if (*v != 0) e.nums.push_back({*v, site(c.file, r.first), via});
    return e;
  }
  // ?: at the top: both arms
  for (size_t k = r.first; k < r.second; ++k) {
    if ((isP(f, k, "(") || isP(f, k, "[") || isP(f, k, "{")) && f.match[k] != kNone && f.match[k] < r.second) {
      k = f.match[k];
      continue;
    }
    if (isP(f, k, "<") && k > r.first && isId(f, k - 1) && isCastWord(f.t[k - 1].text)) {
      size_t close = angleClose(f, k);
      if (close < r.second) k = close;
      continue;
    }
    if (isP(f, k, "?")) {
      // Finds the ':' that belongs to this '?'. In a ? b ? 1 : 2 : 3 the inner '?' raises depth to
      // 1, the first ':' brings it back to 0, and the second is the one wanted. Both arms are
      // followed; the condition has no part in the number.
      int depth = 0;
      for (size_t q = k + 1; q < r.second; ++q) {
        if ((isP(f, q, "(") || isP(f, q, "[") || isP(f, q, "{")) && f.match[q] != kNone && f.match[q] < r.second) {
          q = f.match[q];
          continue;
        }
        if (isP(f, q, "?")) ++depth;
        if (isP(f, q, ":") && depth-- == 0) {
          Eval e = eval(c, {k + 1, q}, via);
          e.add(eval(c, {q + 1, r.second}, via));
          return e;
        }
      }
      return unresolved(c, r, via, "an unbalanced ?:");
    }
  }
  // casts
  if (isId(f, r.first) && isCastWord(f.t[r.first].text) && isP(f, r.first + 1, "<")) {
    size_t gt = angleClose(f, r.first + 1);
    if (gt != kNone && isP(f, gt + 1, "(") && f.match[gt + 1] == r.second - 1) return eval(c, {gt + 2, r.second - 1}, via);
  }
  // A cast in parentheses is taken when its content is made of type words, known structs, names
  // ending in _t and ::. This is stricter than ConstParser's test, since (count)(x) could also be
  // a call.
  if (isP(f, r.first, "(") && f.match[r.first] != kNone && f.match[r.first] + 1 < r.second) {
    size_t m = f.match[r.first];
    bool type = m > r.first + 1;
    for (size_t k = r.first + 1; k < m; ++k)
      type = type && ((isId(f, k) && (typeWords().count(f.t[k].text) || structsByName_.count(f.t[k].text) ||
                                      (f.t[k].text.size() > 2 && f.t[k].text.compare(f.t[k].text.size() - 2, 2, "_t") == 0))) ||
                      isP(f, k, "::"));
    if (type) return eval(c, {m + 1, r.second}, via);
  }
  if (isId(f, r.first) && typeWords().count(f.t[r.first].text) && isP(f, r.first + 1, "(") &&
      f.match[r.first + 1] == r.second - 1)
    return eval(c, {r.first + 2, r.second - 1}, via);
  // a name, maybe qualified
  bool qualified = isId(f, r.first);
  for (size_t k = r.first + 1; k < r.second && qualified; k += 2)
    qualified = isP(f, k, "::") && isId(f, k + 1);
  if (qualified) return evalName(c, r.second - 1, via);
  if (r.second == r.first + 3 && isW(f, r.first, "this") && isP(f, r.first + 1, "->") && isId(f, r.first + 2))
    return evalName(c, r.first + 2, via);
  // postfix: x.f, x[i], f(...)
  size_t last = r.second - 1;
  if (isId(f, last) && last > r.first && (isP(f, last - 1, ".") || isP(f, last - 1, "->")))
    return evalMember(c, {r.first, last - 1}, last, via);
  if (isP(f, last, "]") && f.match[last] != kNone && f.match[last] > r.first)
    return evalIndex(c, {r.first, f.match[last]}, via, r.first);
  if (isP(f, last, ")") && f.match[last] != kNone && f.match[last] > r.first && isId(f, f.match[last] - 1)) {
    size_t open = f.match[last];
    bool callee = true;  // a name, maybe qualified, or a member call chain ending in one
    // Everything in front of the argument list has to be a chain of names, so log.get(1).num(2) is
    // a call of num, while a + f(x) is not a call of f.
    for (size_t k = r.first; k < open && callee; ++k) {
      if ((isP(f, k, "(") || isP(f, k, "[")) && f.match[k] != kNone && f.match[k] < open) {
        k = f.match[k];
        continue;
      }
      callee = isId(f, k) || isP(f, k, "::") || isP(f, k, ".") || isP(f, k, "->");
    }
    if (callee) return evalCall(c, open - 1, open, via);
  }
  if (isP(f, r.first, "*") || isP(f, r.first, "&")) return unresolved(c, r, via, "a value read through a pointer");
  return unresolved(c, r, via, "a computed value");
}

// Climbs from the function to the ones around it, and falls back on constants when none of them
// has a parameter or local of that name. The first function that knows the name ends the search.
Eval Scanner::evalName(Ctx c, size_t at, const std::string& via) {
  const File& f = files_[c.file];
  const std::string& name = f.t[at].text;
  for (int fn = c.func; fn >= 0; fn = f.funcs[static_cast<size_t>(fn)].parent) {
    int p = paramIndex(f, fn, name);
    if (p >= 0) {
      Eval e;
      e.params.insert(static_cast<unsigned>(p));
      // A position is returned as it is for the function being evaluated. A parameter of an outer
      // function, used inside a lambda, is settled at once, because its position would be wrong
      // among the lambda's own.
      return fn == c.func ? e : settled(Ctx{c.file, fn}, e);
    }
    const std::string key = "L" + std::to_string(c.file) + ":" + std::to_string(fn) + ":" + name;
    if (busy_.count(key)) return {};
    const Func& F = f.funcs[static_cast<size_t>(fn)];
    Eval e;
    bool seen = false;
    busy_.insert(key);
    for (size_t k = F.open + 1; k < F.close; ++k) {
      // Tokens of nested functions are left out, and so are fields and qualified names that happen
      // to be spelled alike. Each assignment in the body counts, whatever its order or branch:
      // after m = 5; if (x) m = 6; both 5 and 6 are results.
      if (f.owner[k] != fn || !isId(f, k) || f.t[k].text != name) continue;
      if (isP(f, k - 1, ".") || isP(f, k - 1, "->") || isP(f, k - 1, "::")) continue;
      Ctx here{c.file, fn};
      bool decl = declPrefix(f, k);
      if (isP(f, k + 1, "=")) {
        seen = true;
        e.add(eval(here, {k + 2, exprEnd(f, k + 2)}, via));
      } else if (decl && isP(f, k + 1, "{") && f.match[k + 1] != kNone) {
        seen = true;
        e.add(eval(here, {k + 2, f.match[k + 1]}, via));
      } else if (decl && isP(f, k + 1, ":") && !isP(f, k + 2, ":")) {  // for (auto m : table)
        seen = true;
        size_t end = exprEnd(f, k + 2);
        // A range that is a plain name is followed to the elements of the array; the elements of
        // something else, such as the result of a call, are reported unresolved.
        if (end == k + 3 && isId(f, k + 2))
          e.add(arrayValues(c.file, f.t[k + 2].text, k + 2, via));
        else
          e.add(unresolved(here, {k + 2, end}, via, "the elements of a range"));
      } else if (decl && (isP(f, k + 1, ";") || isP(f, k + 1, ",") || isP(f, k + 1, ")"))) {
        // A declaration without a value adds nothing, but it marks the name as this function's
        // own, so the lookup does not go on to an outer variable or a constant of the same name.
        seen = true;
      } else if (isP(f, k + 1, "+=") || isP(f, k + 1, "-=") || isP(f, k + 1, "++") || isP(f, k + 1, "--") ||
                 isP(f, k - 1, "++") || isP(f, k - 1, "--") || isP(f, k + 1, "|=") || isP(f, k + 1, "*=")) {
        seen = true;
        e.add(unresolved(here, {k, k + 1}, via, "changed by arithmetic"));
      } else if (isP(f, k - 1, "&") && (isP(f, k - 2, "(") || isP(f, k - 2, ","))) {
        seen = true;
        e.add(unresolved(here, {k - 1, k + 1}, via, "set through a pointer"));
      }
    }
    busy_.erase(key);
    // With settled() for an outer function, as with parameters above: its values may lead to its
    // own parameters.
    if (seen) return fn == c.func ? e : settled(Ctx{c.file, fn}, e);
  }
  if (auto v = constant(c.file, name, c)) {
    Eval e;
    if (*v != 0) e.nums.push_back({*v, site(c.file, at), via});
    return e;
  }
  return unresolved(c, {at, at + 1}, via, "a name without a value the scanner can see");
}

std::string pickType(const std::vector<std::string>& words) {
  // The last word that is not a qualifier: Event for const Event, and also Event for
  // std::vector<Event>, where the words are std, vector and Event.
  for (size_t k = words.size(); k-- > 0;) {
    const std::string& w = words[k];
    if (w != "const" && w != "volatile" && w != "struct" && w != "class" && w != "std" && w != "auto") return w;
  }
  return "";
}

// A best effort at the type of x or x[i], with an empty string when it cannot be told. The search
// goes through parameters and declarations, function by function outward, then the
// brace-initialised objects of the file. For x[i] just the last is used, which gives the struct of
// a table's rows.
std::string Scanner::typeOf(Ctx c, Range base) {
  const File& f = files_[c.file];
  size_t id = kNone;
  bool indexed = false;
  if (base.second == base.first + 1 && isId(f, base.first)) {
    id = base.first;
  } else if (isP(f, base.second - 1, "]") && f.match[base.second - 1] == base.first + 1 && isId(f, base.first)) {
    id = base.first;
    indexed = true;
  }
  if (id == kNone) return "";
  const std::string& name = f.t[id].text;
  for (int fn = c.func; fn >= 0 && !indexed; fn = f.funcs[static_cast<size_t>(fn)].parent) {
    const Func& F = f.funcs[static_cast<size_t>(fn)];
    for (const Param& p : F.params)
      if (p.name == name) return pickType(p.words);
    for (size_t k = F.open + 1; k < F.close; ++k) {
      if (!isId(f, k) || f.t[k].text != name || !declPrefix(f, k)) continue;
      size_t q = k - 1;
      while (q > 0 && (isP(f, q, "*") || isP(f, q, "&") || isW(f, q, "const"))) --q;
      if (isId(f, q) && f.t[q].text != "auto") return f.t[q].text;
      if (isP(f, q, ">")) {  // std::bitset<8> bits: the template's name
        // Walks back to the '<' that pairs with this '>', counting nested lists, and takes the
        // name in front of it.
        int depth = 0;
        for (size_t w = q + 1; w-- > F.open;) {
          if (isP(f, w, ">")) ++depth;
          if (isP(f, w, "<") && --depth == 0) return isId(f, w - 1) ? f.t[w - 1].text : "";
        }
      }
      // auto* p = static_cast<T*>(...), auto p = new T
      if (isW(f, q, "auto") && isP(f, k + 1, "=")) {
        if (isId(f, k + 2) && isCastWord(f.t[k + 2].text) && isP(f, k + 3, "<")) {
          size_t w = k + 4;
          while (isW(f, w, "const") || isW(f, w, "struct")) ++w;
          if (isId(f, w)) return f.t[w].text;
        }
        if (isW(f, k + 2, "new") && isId(f, k + 3)) return f.t[k + 3].text;
      }
    }
  }
  for (const Aggregate& a : f.aggregates)
    if (a.var == name) return a.type;
  return "";
}

// Collects what is stored into a field of a struct across the tree, from brace initialisers by
// position and from assignments by name. For struct Row { int id; unsigned msg; } the field msg
// has index 1, so Row{3, 1234} gives 1234. The result is kept, as the same field may be printed in
// several places.
Eval Scanner::fieldValues(const std::string& type, const std::string& field) {
  const std::string key = type + "." + field;
  auto memo = fieldMemo_.find(key);
  if (memo != fieldMemo_.end()) return memo->second;
  if (busy_.count("F" + key)) return {};
  busy_.insert("F" + key);
  Eval out;
  const std::string via = "field " + field;
  size_t index = kNone;
  auto st = structsByName_.find(type);
  if (st != structsByName_.end()) {
    const std::vector<std::string>& fs = structs_[st->second.front()].fields;
    auto it = std::find(fs.begin(), fs.end(), field);
    if (it != fs.end()) index = static_cast<size_t>(it - fs.begin());
  }
  for (size_t fi = 0; fi < files_.size() && index != kNone; ++fi) {
    const File& f = files_[fi];
    for (const Aggregate& a : f.aggregates) {
      if (a.type != type || a.elems.size() <= index) continue;
      Range r = a.elems[index];
      // Strings and nullptr are no numbers. A designated element, .msgNum = 1234, is not matched
      // by position; it is among the stores and is read in the second half.
      if (r.first >= r.second || f.t[r.first].kind == K::String || isW(f, r.first, "nullptr") ||
          (isP(f, r.first, ".") && isId(f, r.first + 1)))
        continue;
      // Evaluated where the initialiser stands. If it uses a parameter there, as in Row{1, m},
      // settled() makes that function a form, so its callers' arguments are followed too.
      Ctx c{fi, f.owner[r.first]};
      Eval e = eval(c, r, via);
      out.add(c.func >= 0 ? settled(c, e) : e);
      ++out.sources;
    }
  }
  // A store whose object's type cannot be told counts when no other struct has such a
  // field, or when it is in the file that defines the struct.
  bool sole = true;
  for (const StructDef& sd : structs_)
    if (sd.name != type && std::find(sd.fields.begin(), sd.fields.end(), field) != sd.fields.end()) sole = false;
  const size_t home = st != structsByName_.end() ? structs_[st->second.front()].file : kNone;
  auto stores = storesByField_.find(field);
  if (stores != storesByField_.end()) {
    for (auto [fi, s] : stores->second) {
      const File& f = files_[fi];
      const FieldStore& fs = f.stores[s];
      Ctx c{fi, f.owner[fs.at]};
      // A store whose object has a known type counts for that struct alone. One whose type is
      // unknown counts if the field name is unique among structs, or if the file is the struct's
      // home or directly includes it; otherwise it is left out.
      std::string t = fs.base.empty() ? "" : typeOf(c, {fs.at - 2, fs.at - 1});
      if (!t.empty() && t != type && structsByName_.count(t)) continue;  // another struct's field
      if ((t.empty() || !structsByName_.count(t)) && !sole && fi != home) {
        bool near = false;  // the file includes the struct's own header
        for (const std::string& inc : f.includes)
          for (size_t h : resolveInclude(fi, inc)) near = near || h == home;
        if (!near) continue;
      }
      Range r = fs.rhs;
      if (r.first < r.second && (f.t[r.first].kind == K::String || isW(f, r.first, "nullptr"))) continue;
      Eval e = eval(c, r, via);
      out.add(c.func >= 0 ? settled(c, e) : e);
      ++out.sources;
    }
  }
  busy_.erase("F" + key);
  fieldMemo_[key] = out;
  return out;
}

Eval Scanner::evalMember(Ctx c, Range base, size_t field, const std::string& via) {
  const File& f = files_[c.file];
  const std::string& name = f.t[field].text;
  std::vector<std::string> types;
  std::string t = typeOf(c, base);
  auto has = [&](const StructDef& s) { return std::find(s.fields.begin(), s.fields.end(), name) != s.fields.end(); };
  // With a known type that has the field, just that struct is followed. Failing that, the structs
  // of this file with such a field are candidates, and if there are none, those of the whole tree.
  if (!t.empty() && structsByName_.count(t) && has(structs_[structsByName_[t].front()])) {
    types.push_back(t);
  } else {
    for (const StructDef& s : structs_)
      if (s.file == c.file && has(s)) types.push_back(s.name);
    if (types.empty())
      for (const StructDef& s : structs_)
        if (has(s)) types.push_back(s.name);
  }
  // Two definitions of the same struct name would otherwise be followed twice, as fieldValues()
  // works by name.
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  Eval e;
  for (const std::string& s : types) e.add(fieldValues(s, name));
  // No struct with this field is known, so the assignments to a field of that name are the one
  // source left. The empty type asks for them without matching initialisers by position.
  if (types.empty()) e.add(fieldValues("", name));
  if (e.sources == 0) return unresolved(c, {base.first, field + 1}, via, "a field no value is stored into");
  return e;
}

// Arrays of the name in the same file come first; only without one are those of other files taken,
// and then each of them. The index is not evaluated, so a print of table[i] counts as a use of
// every number in the table, reported at the element's own line.
Eval Scanner::arrayValues(size_t file, const std::string& name, size_t at, const std::string& via) {
  std::vector<std::pair<size_t, const ArrayDef*>> found;
  for (const ArrayDef& a : files_[file].arrays)
    if (a.name == name) found.push_back({file, &a});
  if (found.empty())
    for (size_t fi = 0; fi < files_.size(); ++fi)
      for (const ArrayDef& a : files_[fi].arrays)
        if (a.name == name) found.push_back({fi, &a});
  if (found.empty()) return unresolved(Ctx{file, files_[file].owner[at]}, {at, at + 1}, via, "an array the scanner cannot see");
  Eval out;
  for (auto [fi, a] : found) {
    const File& f = files_[fi];
    for (Range r : a->elems) {
      if (r.first >= r.second || f.t[r.first].kind == K::String || isW(f, r.first, "nullptr")) continue;
      Ctx c{fi, f.owner[r.first]};
      Eval e = eval(c, r, "table " + name);
      out.add(c.func >= 0 ? settled(c, e) : e);
    }
  }
  return out;
}

Eval Scanner::evalIndex(Ctx c, Range base, const std::string& via, size_t at) {
  const File& f = files_[c.file];
  while (base.second > base.first + 1 && isP(f, base.second - 1, "]") && f.match[base.second - 1] != kNone &&
         f.match[base.second - 1] > base.first)
    base.second = f.match[base.second - 1];  // a[i][j]: the elements of a
  size_t id = kNone;
  if (base.second == base.first + 1 && isId(f, base.first)) id = base.first;
  // For ns::table[i] the last name is the array's; this->table[i] is handled by the line after.
  bool qualified = isId(f, base.first);
  for (size_t k = base.first + 1; k < base.second && qualified; k += 2) qualified = isP(f, k, "::") && isId(f, k + 1);
  if (qualified) id = base.second - 1;
  if (base.second == base.first + 3 && isW(f, base.first, "this") && isP(f, base.first + 1, "->")) id = base.first + 2;
  if (id == kNone) return unresolved(c, {at, base.second}, via, "an element of a table the scanner cannot see");
  return arrayValues(c.file, f.t[id].text, id, via);
}

// switch (p) { case A: case B: return p; }: the value is one of the labels.
std::optional<Eval> Scanner::caseLabels(Ctx c, size_t ret, size_t end) {
  const File& f = files_[c.file];
  // Recognises return p; directly in the body of switch (p), by the token layout: switch, '(', p,
  // ')', '{'. A mismatch returns nothing, and evalCall() then treats p as an ordinary parameter,
  // to be replaced by the caller's argument.
  if (end != ret + 2 || !isId(f, ret + 1) || paramIndex(f, c.func, f.t[ret + 1].text) < 0) return std::nullopt;
  size_t b = f.encl[ret];
  if (b == kNone || b < 1 || !isP(f, b - 1, ")") || f.match[b - 1] == kNone) return std::nullopt;
  size_t cond = f.match[b - 1];
  if (!(cond >= 1 && isW(f, cond - 1, "switch") && cond + 3 == b && isW(f, cond + 1, f.t[ret + 1].text.c_str())))
    return std::nullopt;
  Eval e;
  size_t k = ret;
  // Walks back over the labels directly before the return. For case 10: case 11: return p; the
  // first round finds 11, the second 10, and then no ':' is left. A label that is no constant
  // gives up the whole pattern, since a partial list would hide a value.
  while (k > 0 && isP(f, k - 1, ":")) {
    size_t colon = k - 1, q = colon;
    while (q > b && !isW(f, q, "case") && !isP(f, q, ";") && !isP(f, q, "{") && !isP(f, q, "}")) --q;
    if (!isW(f, q, "case")) break;
    auto v = constExpr(c, {q + 1, colon});
    if (!v) return std::nullopt;
    if (*v != 0) e.nums.push_back({*v, site(c.file, q + 1), "case label"});
    ++e.sources;
    k = q;
  }
  if (e.sources == 0) return std::nullopt;
  return e;
}

Eval Scanner::evalCall(Ctx c, size_t name, size_t open, const std::string& via) {
  const File& f = files_[c.file];
  const std::string& fname = f.t[name].text;
  std::vector<std::pair<size_t, size_t>> defs;
  auto it = funcsByName_.find(fname);
  // Definitions in the calling file are preferred. Failing them, those of other files are taken if
  // they are not file-local, not lambdas, and visible through a header.
  if (it != funcsByName_.end()) {
    for (auto d : it->second)
      if (d.first == c.file) defs.push_back(d);
    if (defs.empty())
      for (auto d : it->second) {
        const Func& F = files_[d.first].funcs[d.second];
        if (!F.local && !F.lambda && seesDefinition(c.file, d.first, fname, F.cls)) defs.push_back(d);
      }
  }
  if (defs.empty()) return unresolved(c, {name, f.match[open] + 1}, via, "the value of a call the scanner cannot see");
  std::vector<Range> args = split(f, open + 1, f.match[open], false);
  Eval out;
  for (auto [fi, k] : defs) {
    const File& df = files_[fi];
    const Func& F = df.funcs[k];
    const std::string key = "R" + std::to_string(fi) + ":" + std::to_string(k);
    // A recursive function meets itself here; the inner call adds nothing, and the other return
    // statements supply the values.
    if (busy_.count(key)) continue;
    busy_.insert(key);
    // The body is evaluated as seen from the called function, so r.params holds positions among
    // its parameters and not the caller's.
    Ctx callee{fi, static_cast<int>(k)};
    Eval r;
    if (F.macro) {
      r = eval(callee, {F.open + 1, F.close}, via);
    } else {
      // A return inside a lambda in the body belongs to the lambda, which the owner test takes
      // care of.
      for (size_t q = F.open + 1; q < F.close; ++q)
        if (df.owner[q] == static_cast<int>(k) && isW(df, q, "return")) {
          size_t end = exprEnd(df, q + 1);
          if (auto labels = caseLabels(callee, q, end)) {
            r.add(*labels);
            continue;
          }
          r.add(eval(callee, {q + 1, end}, via));
        }
    }
    busy_.erase(key);
    // A returned parameter stands for the caller's argument, evaluated in the caller's context.
    // With unsigned pick(unsigned m) { return m ? m : 1005; } the call pick(1234) gives 1005 from
    // the body and 1234 from argument 0. An argument left out by the call is reported as a default
    // one.
    for (unsigned p : r.params) {
      if (p < args.size())
        out.add(eval(c, args[p], via));
      else
        out.add(unresolved(c, {name, f.match[open] + 1}, via, "a default argument"));
    }
    // Cleared before the merge, because the positions belong to the called function and would
    // otherwise be read as parameters of the caller.
    r.params.clear();
    out.add(r);
  }
  return out;
}

// ---- forms -----------------------------------------------------------------

void Scanner::addForm(const std::string& name, unsigned arg, long file, const Func* fn, int argc) {
  // Takes over inserts_, the count of the print call being followed at this moment, so calls of
  // the new form are checked against the print at the end of the chain.
  FormRec rec{arg, file, "", false, -2, argc, inserts_};
  if (fn) {
    rec.cls = fn->cls;
    rec.local = fn->local;
    if (fn->lambda) rec.lambdaParent = fn->parent;
  }
  std::vector<FormRec>& v = forms_[name];
  // A known form is not queued again. This ends the search: recursive functions would otherwise
  // add themselves without end. A record of the message layer stands for the name in all files, so
  // a definition of such an entry with the same argument and count adds nothing.
  for (const FormRec& r : v)
    if (r.arg == arg && r.argc == argc &&
        (r.file < 0 || (r.file == file && r.cls == rec.cls && r.lambdaParent == rec.lambdaParent)))
      return;
  v.push_back(rec);
  formList_.push_back({name, arg, file < 0 ? "" : files_[static_cast<size_t>(file)].path, argc});
  queue_.push_back({name, rec});
}

// Starts with the message layer's entries and handles forms until no new ones appear. The numbers
// and dead ends are collected along the way, then sorted and stripped of duplicates so that the
// result does not depend on the order of discovery.
Result Scanner::run() {
  for (const Form& e : messageEntries()) addForm(e.name, e.arg, -1, nullptr, e.argc);
  while (!queue_.empty()) {
    // Copied out of the queue, since the entry is popped and evaluating calls may append to the
    // queue.
    auto [name, form] = queue_.front();
    queue_.pop_front();
    auto calls = callsByName_.find(name);
    if (calls == callsByName_.end()) continue;
    for (auto [fi, ci] : calls->second) {
      const File& f = files_[fi];
      const Call& call = f.calls[ci];
      if (call.args.size() <= form.arg || !visible(name, form, fi, ci)) continue;
      if (form.argc >= 0 && call.args.size() != static_cast<size_t>(form.argc)) continue;
      // Marked after the checks above, so a call refused for one form can still be taken for
      // another form of the same name, for instance a method of a different class.
      if (!done_.insert({fi, ci, form.arg}).second) continue;
      Ctx c{fi, f.owner[call.name]};
      // Must be set before eval() and settled(), because addForm() reads it when one of them meets
      // a parameter. An entry's count comes from the call itself; a form passes on the count it
      // was created with.
      inserts_ = form.file < 0 ? entryInserts(name, form.arg, f, call) : form.inserts;
      Eval e = eval(c, call.args[form.arg], name);
      if (c.func >= 0) e = settled(c, e);
      for (const Found& n : e.nums) uses_.push_back({static_cast<long>(n.n), n.at, n.via});
      unres_.insert(unres_.end(), e.unres.begin(), e.unres.end());
      // A call that merely hands on a parameter has no number here and is not kept; the calls of
      // the new form are kept in its place with the same count.
      if (inserts_ >= 0 && (!e.nums.empty() || !e.unres.empty())) {
        Printed p{site(fi, call.name), name, text(f, call.args[form.arg]), static_cast<unsigned>(inserts_), {}, e.unres};
        for (const Found& n : e.nums) p.numbers.push_back(static_cast<long>(n.n));
        std::sort(p.numbers.begin(), p.numbers.end());
        p.numbers.erase(std::unique(p.numbers.begin(), p.numbers.end()), p.numbers.end());
        printed_.push_back(std::move(p));
      }
    }
  }
  Result r;
  std::sort(uses_.begin(), uses_.end(), [](const Use& a, const Use& b) {
    return std::tie(a.number, a.at.path, a.at.line, a.via) < std::tie(b.number, b.at.path, b.at.line, b.via);
  });
  // The same number at the same line counts once, though it may be reached by different ways. The
  // list is sorted by via last, so the entry that stays is the one whose via sorts first.
  uses_.erase(std::unique(uses_.begin(), uses_.end(),
                          [](const Use& a, const Use& b) {
                            return a.number == b.number && a.at.path == b.at.path && a.at.line == b.at.line;
                          }),
              uses_.end());
  std::sort(unres_.begin(), unres_.end(), [](const Unresolved& a, const Unresolved& b) {
    return std::tie(a.at.path, a.at.line, a.expr) < std::tie(b.at.path, b.at.line, b.expr);
  });
  unres_.erase(std::unique(unres_.begin(), unres_.end(),
                           [](const Unresolved& a, const Unresolved& b) {
                             return a.at.path == b.at.path && a.at.line == b.at.line && a.expr == b.expr;
                           }),
               unres_.end());
  r.uses = uses_;
  r.unresolved = unres_;
  r.forms = formList_;
  std::sort(printed_.begin(), printed_.end(), [](const Printed& a, const Printed& b) {
    return std::tie(a.at.path, a.at.line, a.via) < std::tie(b.at.path, b.at.line, b.via);
  });
  r.printed = printed_;
  return r;
}

// The inserts a call of the message layer's entry passes after the number; -1 when the
// entry takes none or the count is not in the call (a macro's __VA_ARGS__, a pack).
int Scanner::entryInserts(const std::string& name, unsigned arg, const File& f, const Call& call) const {
  // For an entry with firstInsert 1, nlprintf(1234, a, b) has 3 arguments and so 2 inserts. A
  // __VA_ARGS__ or ... among the inserts stands for an unknown number of arguments, so the count
  // is not known and the call is not kept as printed.
  for (const Form& e : messageEntries()) {
    if (e.name != name || e.arg != arg || e.firstInsert < 0) continue;
    if (call.args.size() < static_cast<size_t>(e.firstInsert)) return -1;
    for (size_t a = static_cast<size_t>(e.firstInsert); a < call.args.size(); ++a) {
      const Range& r = call.args[a];
      for (size_t i = r.first; i < r.second; ++i)
        if (isW(f, i, "__VA_ARGS__") || isP(f, i, "...")) return -1;
    }
    return static_cast<int>(call.args.size()) - e.firstInsert;
  }
  return -1;
}

}  // namespace

// The rows give name, position of the number, an empty path, the argument count the row is limited
// to (-1 for no limit) and the position of the first insert. Positions count from 0. nlvfprintf
// has two rows, told apart by 2 or 3 arguments. The table is built on the first call, and the
// reference stays valid afterwards.
const std::vector<Form>& messageEntries() {
  static const std::vector<Form> entries = {
      {"nlprintf", 0, "", -1, 1},       {"nlvfprintf", 0, "", 2},         {"nlvfprintf", 1, "", 3},
      {"nlfprintf", 1, "", -1, 2},      {"nlsprintf", 1, "", -1, 2},      {"nlvsprintf", 1, ""},
      {"nlswprintf", 1, "", -1, 2},     {"nlvswprintf", 1, ""},           {"nlMessage", 1, "", -1, 2},
      {"nlVmessage", 1, ""},            {"nlLogsprintf", 1, "", -1, 2},   {"nlLogvsprintf", 1, ""},
      {"nlLogMessage", 1, "", -1, 2},   {"nlGetMsgSev", 0, ""},           {"nlresponse", 0, ""},
      {"nlapimsg", 0, ""},              {"psLogNlsMsg", 0, "", -1, 3},    {"trNlsPrintf", 2, "", -1, 3},
      {"trNlsLogPrintf", 3, "", -1, 4}, {"trNlsLogOnlyPrintf", 3, "", -1, 4}, {"GetMsg", 0, ""},
      {"lowTraceMsg", 2, "", -1, 3},    {"lowLogMsg", 3, "", -1, 4},
  };
  return entries;
}

// A fresh Scanner for each scan, so its memos, queue and marks start empty and hold nothing from
// an earlier set of sources.
Result scan(const std::vector<Source>& sources) { return Scanner(sources).run(); }

// Removes blanks, tabs and newlines, so expressions that differ just in spacing become equal: a +
// b and a+b both give a+b. Blanks between two words go as well, so the result is good for
// comparing, not for lexing again.
std::string squeeze(const std::string& expr) {
  std::string s;
  for (char c : expr)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  return s;
}

}  // namespace msgscan
