#include "tools/funclen/funcscan.h"

#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace funcscan {

namespace {

bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Blanks text[from, to) except its line ends.
void blank(std::string* t, size_t from, size_t to) {
  for (size_t i = from; i < to && i < t->size(); ++i)
    if ((*t)[i] != '\n') (*t)[i] = ' ';
}

// The end of the logical line that starts at `at` (backslash continuations joined), at
// its '\n' or the text's end.
size_t logicalLineEnd(const std::string& t, size_t at) {
  size_t i = at;
  while (i < t.size()) {
    if (t[i] == '\n') {
      size_t j = i;
      while (j > at && (t[j - 1] == '\r')) --j;
      if (j > at && t[j - 1] == '\\') {
        ++i;
        continue;
      }
      return i;
    }
    ++i;
  }
  return i;
}

// The directive word of a preprocessor line ("if", "ifdef", "else", ...) and whether its
// condition is the literal 0.
std::string directive(const std::string& t, size_t hash, size_t end, bool* zero) {
  size_t i = hash + 1;
  while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
  size_t w = i;
  while (i < end && identChar(t[i])) ++i;
  std::string word = t.substr(w, i - w);
  while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
  *zero = i < end && t[i] == '0' && (i + 1 >= end || !identChar(t[i + 1]));
  return word;
}

}  // namespace

std::string blankCode(const std::string& text) {
  std::string t = text;
  // One frame per open conditional: whether some branch of it was kept, whether the
  // current branch is skipped.  Only the first branch that is not "#if 0" is kept, so
  // that two branches opening the same brace count once.
  struct Cond {
    bool taken;
    bool skipping;
  };
  std::vector<Cond> conds;
  auto skipping = [&] {
    for (const Cond& c : conds)
      if (c.skipping) return true;
    return false;
  };
  bool lineStart = true;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart && (c == ' ' || c == '\t')) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {
      size_t end = logicalLineEnd(t, i);
      bool zero = false;
      std::string word = directive(t, i, end, &zero);
      if (word == "if" || word == "ifdef" || word == "ifndef") {
        conds.push_back({!zero, zero});
      } else if ((word == "elif" || word == "else") && !conds.empty()) {
        Cond& top = conds.back();
        if (top.taken) {
          top.skipping = true;
        } else {
          top.skipping = word == "elif" && zero;
          top.taken = !top.skipping;
        }
      } else if (word == "endif" && !conds.empty()) {
        conds.pop_back();
      }
      blank(&t, i, end);
      i = end;
      continue;
    }
    if (skipping()) {
      size_t end = t.find('\n', i);
      if (end == std::string::npos) end = t.size();
      blank(&t, i, end);
      i = end;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      size_t end = logicalLineEnd(t, i);
      blank(&t, i, end);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t end = t.find("*/", i + 2);
      end = end == std::string::npos ? t.size() : end + 2;
      blank(&t, i, end);
      i = end;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A digit separator (1'000'000) is no quote.
      if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(t[i - 1])) && i + 1 < t.size() &&
          std::isxdigit(static_cast<unsigned char>(t[i + 1]))) {
        size_t k = i;
        while (k > 0 && identChar(t[k - 1])) --k;
        if (std::isdigit(static_cast<unsigned char>(t[k]))) {
          ++i;
          continue;
        }
      }
      // A raw string: R"delim( ... )delim", with an optional u8, u, U or L before the R.
      if (c == '"' && i > 0 && t[i - 1] == 'R' && (i < 2 || !identChar(t[i - 2]) || t[i - 2] == '8' ||
                                                   t[i - 2] == 'u' || t[i - 2] == 'U' || t[i - 2] == 'L')) {
        size_t open = t.find('(', i + 1);
        if (open != std::string::npos && open - i <= 17) {
          std::string close = ")" + t.substr(i + 1, open - i - 1) + "\"";
          size_t end = t.find(close, open + 1);
          end = end == std::string::npos ? t.size() : end + close.size();
          blank(&t, i, end);
          i = end;
          continue;
        }
      }
      size_t j = i + 1;
      while (j < t.size() && t[j] != c && t[j] != '\n') j += t[j] == '\\' ? 2 : 1;
      size_t end = j < t.size() && t[j] == c ? j + 1 : j;
      blank(&t, i, end);
      i = end;
      continue;
    }
    ++i;
  }
  return t;
}

namespace {

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The words of a head, split at anything that is no identifier character.
std::vector<std::string> wordsOf(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (!identChar(s[i])) {
      ++i;
      continue;
    }
    size_t w = i;
    while (i < s.size() && identChar(s[i])) ++i;
    out.push_back(s.substr(w, i - w));
  }
  return out;
}

// The index of the ')' that closes the '(' at `open`, or npos.
size_t closeOf(const std::string& s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// The name written just before position `at` of the head: a qualified identifier, a
// destructor or an operator.
std::string nameBefore(const std::string& h, size_t at) {
  size_t e = at;
  while (e > 0 && std::isspace(static_cast<unsigned char>(h[e - 1]))) --e;
  size_t b = e;
  while (b > 0) {
    char p = h[b - 1];
    if (identChar(p) || p == '~' || p == ':') {
      --b;
      continue;
    }
    // A template's arguments in a qualified name: Foo<T>::bar.
    if (p == '>' && b >= 2) {
      int depth = 0;
      size_t k = b;
      while (k > 0) {
        --k;
        if (h[k] == '>') ++depth;
        if (h[k] == '<' && --depth == 0) break;
      }
      if (depth == 0 && k > 0 && identChar(h[k - 1])) {
        b = k;
        continue;
      }
    }
    break;
  }
  std::string name = h.substr(b, e - b);
  while (!name.empty() && name[0] == ':') name.erase(0, 1);
  return name;
}

enum class Head { kScope, kFunction, kOther };

struct HeadInfo {
  Head kind = Head::kOther;
  std::string name;
  size_t nameAt = 0;      // offset of the name in the head
  bool initList = false;  // a constructor's member initializers follow the parameters
};

// What a brace opens, from the text before it back to the last ';', '{' or '}' of the
// same scope.
HeadInfo classify(const std::string& head) {
  HeadInfo info;
  std::string h = head;
  // Access labels before a member.
  for (const char* label : {"public", "private", "protected"}) {
    for (size_t at = h.find(label); at != std::string::npos; at = h.find(label, at + 1)) {
      size_t e = at + std::string(label).size();
      size_t k = e;
      while (k < h.size() && std::isspace(static_cast<unsigned char>(h[k]))) ++k;
      bool word = (at == 0 || !identChar(h[at - 1])) && (e >= h.size() || !identChar(h[e]));
      if (word && k < h.size() && h[k] == ':' && (k + 1 >= h.size() || h[k + 1] != ':')) blank(&h, 0, k + 1);
    }
  }
  std::string t = trim(h);
  std::vector<std::string> words = wordsOf(t);
  if (words.empty()) return info;
  if (words[0] == "namespace" || (words[0] == "inline" && words.size() > 1 && words[1] == "namespace") ||
      (words.size() == 1 && words[0] == "extern")) {
    info.kind = Head::kScope;
    return info;
  }
  // The parameter list: the first top-level '(' after a name (an operator's own
  // parentheses "operator()" skipped).
  size_t open = std::string::npos;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '(') continue;
    std::string before = nameBefore(t, i);
    if (before.empty()) continue;
    if (before == "alignas" || before == "__attribute__" || before == "__declspec" || before == "decltype") {
      size_t c = closeOf(t, i);
      if (c == std::string::npos) return info;
      i = c;
      continue;
    }
    open = i;
    break;
  }
  // Operators: "operator==(", "operator()(", "operator new(".
  size_t opAt = t.find("operator");
  if (opAt != std::string::npos && (opAt == 0 || !identChar(t[opAt - 1])) &&
      (opAt + 8 >= t.size() || !identChar(t[opAt + 8]))) {
    size_t k = opAt + 8;
    while (k < t.size() && std::isspace(static_cast<unsigned char>(t[k]))) ++k;
    if (k + 1 < t.size() && t[k] == '(' && t[k + 1] == ')') k += 2;
    size_t p = t.find('(', k);
    if (p != std::string::npos) {
      open = p;
      info.name = (opAt > 0 && t[opAt - 1] == ':' ? nameBefore(t, opAt) : "") + trim(t.substr(opAt, p - opAt));
      info.nameAt = opAt;
    }
  }
  bool classWord = false, enumWord = false;
  size_t upto = open == std::string::npos ? t.size() : open;
  for (const std::string& w : wordsOf(t.substr(0, upto))) {
    if (w == "class" || w == "struct" || w == "union") classWord = true;
    if (w == "enum") enumWord = true;
  }
  // An '=' before the parameters is an initializer ("int x = f(", "T t = {"), unless it
  // belongs to an operator's name.
  size_t eq = t.find('=');
  bool initializer = eq != std::string::npos && eq < upto && (opAt == std::string::npos || eq < opAt);
  if (open != std::string::npos && !initializer && !enumWord) {
    size_t close = closeOf(t, open);
    if (close == std::string::npos) return info;
    std::string rest = trim(t.substr(close + 1));
    // What may follow a parameter list before a body.
    static const std::set<std::string> qualifiers = {"const", "volatile", "noexcept", "override", "final",
                                                     "throw", "try", "mutable", "__attribute__", "requires"};
    size_t k = 0;
    while (k < rest.size()) {
      if (std::isspace(static_cast<unsigned char>(rest[k])) || rest[k] == '&') {
        ++k;
        continue;
      }
      if (rest[k] == '(') {  // noexcept(...), throw(), __attribute__((...))
        size_t c = closeOf(rest, k);
        if (c == std::string::npos) return info;
        k = c + 1;
        continue;
      }
      if (identChar(rest[k])) {
        size_t w = k;
        while (k < rest.size() && identChar(rest[k])) ++k;
        if (qualifiers.count(rest.substr(w, k - w))) continue;
        return info;  // "int f(x) y {": no function
      }
      break;
    }
    std::string after = rest.substr(k);
    if (after.empty() || after.compare(0, 2, "->") == 0 ||
        (after[0] == ':' && (after.size() < 2 || after[1] != ':'))) {
      info.kind = Head::kFunction;
      info.initList = !after.empty() && after[0] == ':';
      if (info.name.empty()) {
        info.name = nameBefore(t, open);
        info.nameAt = open - info.name.size();
        while (info.nameAt > 0 && t.compare(info.nameAt, info.name.size(), info.name) != 0) --info.nameAt;
      }
      // The head's offset within the untrimmed text.
      info.nameAt += h.find_first_not_of(" \t\r\n");
      if (info.name.empty()) info.kind = Head::kOther;
      return info;
    }
    return info;
  }
  if (classWord && !enumWord && !initializer) info.kind = Head::kScope;
  return info;
}

unsigned lineAt(const std::vector<size_t>& lineStarts, size_t pos) {
  size_t lo = 0, hi = lineStarts.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (lineStarts[mid] <= pos)
      lo = mid;
    else
      hi = mid;
  }
  return static_cast<unsigned>(lo + 1);
}

// The index just past the brace that closes the one at `open`, or the text's end.
size_t skipGroup(const std::string& t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (t[i] == '{') ++depth;
    if (t[i] == '}' && --depth == 0) return i + 1;
  }
  return t.size();
}

}  // namespace

std::vector<Function> functionsOf(const std::string& text) {
  const std::string t = blankCode(text);
  std::vector<size_t> lineStarts{0};
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') lineStarts.push_back(i + 1);
  std::vector<Function> out;
  // Scopes that may hold definitions (namespaces, classes, extern blocks): the depth
  // count only, since every other brace is skipped whole.
  int scopes = 0;
  size_t headFrom = 0;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == ';') {
      headFrom = i + 1;
      ++i;
      continue;
    }
    if (c == '}') {
      if (scopes > 0) --scopes;
      headFrom = i + 1;
      ++i;
      continue;
    }
    if (c != '{') {
      ++i;
      continue;
    }
    std::string head = t.substr(headFrom, i - headFrom);
    HeadInfo info = classify(head);
    if (info.kind == Head::kFunction && info.initList) {
      // A brace after a member's name in the initializers ("x_{1}") is that member's
      // initializer; the body's brace follows a ')' or a '}'.
      size_t k = i;
      while (k > headFrom && std::isspace(static_cast<unsigned char>(t[k - 1]))) --k;
      if (k > headFrom && (identChar(t[k - 1]) || t[k - 1] == '>')) {
        i = skipGroup(t, i);
        continue;
      }
    }
    if (info.kind == Head::kScope) {
      ++scopes;
      headFrom = i + 1;
      ++i;
      continue;
    }
    size_t end = skipGroup(t, i);
    if (info.kind == Head::kFunction) {
      Function f;
      f.name = info.name;
      f.line = lineAt(lineStarts, headFrom + info.nameAt);
      unsigned last = lineAt(lineStarts, end > 0 ? end - 1 : 0);
      f.lines = last >= f.line ? last - f.line + 1 : 1;
      out.push_back(f);
      headFrom = end;
    } else {
      // An initializer's braces ("int a[] = {1, 2};") or an enum's: the head goes on to
      // its ';'.
    }
    i = end;
  }
  return out;
}

bool parseList(const std::string& text, std::vector<Listed>* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  unsigned no = 0;
  while (std::getline(in, line)) {
    ++no;
    std::string s = trim(line);
    if (s.empty() || s[0] == '#') continue;
    size_t colon = s.find(" : ");
    std::istringstream row(s.substr(0, colon));
    Listed l;
    std::string count, extra;
    if (colon == std::string::npos || trim(s.substr(colon + 3)).empty()) {
      *error = "line " + std::to_string(no) + ": a row needs \"PATH NAME LINES : reason\"";
      return false;
    }
    row >> l.path >> l.name >> count;
    if (l.name.empty() || count.empty() || (row >> extra) ||
        count.find_first_not_of("0123456789") != std::string::npos || count.size() > 6) {
      *error = "line " + std::to_string(no) + ": a row needs \"PATH NAME LINES : reason\"";
      return false;
    }
    l.lines = static_cast<unsigned>(std::stoul(count));
    l.reason = trim(s.substr(colon + 3));
    l.at = no;
    // Overloads of one name in one file are rows of their own, told apart by their order.
    out->push_back(l);
  }
  return true;
}

bool checked(const std::string& path) {
  static const char* const kinds[] = {".h", ".hpp", ".c", ".cpp", ".cc", ".cxx", ".inc"};
  bool source = false;
  for (const char* k : kinds) {
    std::string e = k;
    if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) source = true;
  }
  if (!source) return false;
  std::string p = "/" + path;
  if (p.compare(0, 7, "/tests/") == 0 || p.compare(0, 7, "/bench/") == 0 || p.compare(0, 7, "/build/") == 0 ||
      p.compare(0, 7, "/build-") == 0)
    return false;
  return p.find("/fuzz/") == std::string::npos;
}

namespace {

std::map<std::string, std::vector<Function>> longOnes(const std::vector<Source>& sources, unsigned limit,
                                                      std::map<std::string, std::string>* pathOf) {
  std::map<std::string, std::vector<Function>> found;
  for (const Source& s : sources) {
    if (!checked(s.path)) continue;
    for (const Function& f : functionsOf(s.text)) {
      if (f.lines <= limit) continue;
      std::string key = s.path + " " + f.name;
      found[key].push_back(f);
      (*pathOf)[key] = s.path;
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> check(const std::vector<Source>& sources, const std::vector<Listed>& list, unsigned limit,
                               const std::string& listName) {
  std::map<std::string, std::string> pathOf;
  std::map<std::string, std::vector<Function>> found = longOnes(sources, limit, &pathOf);
  std::map<std::string, std::vector<const Listed*>> rows;
  for (const Listed& l : list) rows[l.path + " " + l.name].push_back(&l);
  std::vector<std::string> faults;
  for (const auto& [key, fns] : found) {
    const auto it = rows.find(key);
    size_t listed = it == rows.end() ? 0 : it->second.size();
    for (size_t k = 0; k < fns.size(); ++k) {
      const Function& f = fns[k];
      std::string where = pathOf[key] + ":" + std::to_string(f.line) + ": ";
      if (k >= listed) {
        faults.push_back(where + f.name + " is " + std::to_string(f.lines) + " lines long (at most " +
                         std::to_string(limit) + "): split it into named steps");
      } else if (f.lines > it->second[k]->lines) {
        faults.push_back(where + f.name + " grew to " + std::to_string(f.lines) + " lines; " + listName + " line " +
                         std::to_string(it->second[k]->at) + " allows " + std::to_string(it->second[k]->lines) +
                         ": a new step becomes a function of its own");
      }
    }
  }
  for (const auto& [key, ls] : rows) {
    const auto it = found.find(key);
    size_t have = it == found.end() ? 0 : it->second.size();
    for (size_t k = have; k < ls.size(); ++k)
      faults.push_back(listName + ":" + std::to_string(ls[k]->at) + ": " + ls[k]->path + " " + ls[k]->name +
                       " is no longer over " + std::to_string(limit) + " lines: take its row off the list");
  }
  return faults;
}

std::vector<std::string> listLong(const std::vector<Source>& sources, unsigned limit) {
  std::map<std::string, std::string> pathOf;
  std::vector<std::string> out;
  for (const auto& [key, fns] : longOnes(sources, limit, &pathOf))
    for (const Function& f : fns) out.push_back(pathOf[key] + " " + f.name + " " + std::to_string(f.lines) + " : ?");
  return out;
}

}  // namespace funcscan
