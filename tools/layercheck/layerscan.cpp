// The table's lines:
//   # text                          a comment (also after a layer's name)
//   family FOLDER                   the top folder of the layers (before them; default common);
//                                   "." makes the tree's top folders the layers
//   layer FOLDER [what it holds]    the next layer up: a folder below the family's folder
//   climb FROM -> TO : reason       an include climb that stays, with the reason it stays
//   call FROM -> TO : reason        a call climb that stays: FROM uses what TO defines
//   interposer FILE : reason        FILE's definitions wrap the system's (a preload library):
//                                   no use is taken for a call of them
//   file FILE : reason              FILE lies directly in the family's folder and stays there
// An include is any line `#include "..."` (blanks allowed around the '#') that names a
// file of the family, found as the compiler finds it: beside the including file first
// ("../txn/x.h", "x.h": when the sources hold that file), else from the tree's root
// ("FAMILY/..."); includes of files outside the family and angle-bracket includes are
// not its layers' business.
#include "tools/layercheck/layerscan.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace layerscan {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string lineRef(unsigned n) { return "line " + std::to_string(n); }

// The file `#include "..."` on this line names, from the tree's root, or "": beside
// the including file when the sources hold it there, else the name as written when it
// is a path of the family ("FAMILY/...", or any path for the family ".").
std::string includeOf(const std::string& line, const std::string& from, const std::string& family,
                      const std::set<std::string>& paths) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return "";
  size_t end = line.find('"', i + 1);
  if (end == std::string::npos) return "";
  std::string target = line.substr(i + 1, end - i - 1);
  if (target.empty()) return "";
  const std::string beside =
      (std::filesystem::path(from).parent_path() / target).lexically_normal().generic_string();
  if (paths.count(beside)) return beside;
  if (family == ".") return target.find('/') != std::string::npos ? target : "";
  return startsWith(target, family + "/") ? target : "";
}

struct Include {
  std::string from;
  unsigned line;
  std::string to;
};

std::vector<Include> includesOf(const std::vector<Source>& sources, const std::string& family) {
  std::set<std::string> paths;
  for (const Source& s : sources) paths.insert(s.path);
  std::vector<Include> out;
  for (const Source& s : sources) {
    std::istringstream in(s.text);
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::string to = includeOf(line, s.path, family, paths);
      if (!to.empty()) out.push_back({s.path, n, to});
    }
  }
  return out;
}

// A "climb"/"call" line's FROM, TO and reason; false with the message on a bad line.
bool parseAllowed(const std::string& line, const std::string& kind, unsigned n, Allowed* a, std::string* error) {
  size_t arrow = line.find("->");
  size_t colon = line.find(':', arrow == std::string::npos ? 0 : arrow);
  if (arrow == std::string::npos || colon == std::string::npos) {
    *error = lineRef(n) + ": a " + kind + " reads \"" + kind + " FROM -> TO : reason\"";
    return false;
  }
  a->from = trim(line.substr(kind.size(), arrow - kind.size()));
  a->to = trim(line.substr(arrow + 2, colon - arrow - 2));
  a->reason = trim(line.substr(colon + 1));
  a->line = n;
  if (a->from.empty() || a->to.empty() || a->from.find(' ') != std::string::npos ||
      a->to.find(' ') != std::string::npos) {
    *error = lineRef(n) + ": a " + kind + " names one " + (kind == "call" ? "using and one defining" : "including and one included") + " file";
    return false;
  }
  if (a->reason.empty()) {
    *error = lineRef(n) + ": the " + kind + " " + a->from + " -> " + a->to + " gives no reason";
    return false;
  }
  return true;
}

std::map<std::string, size_t> ranksOf(const Table& table) {
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < table.layers.size(); ++i) rank[table.layers[i]] = i;
  return rank;
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out(d);
  std::free(d);
  return out;
}

// The lowest definition of every symbol the objects of the family define, as the index of
// the defining object; and every call climb as (user, definer) -> the symbols taken.
struct CallFacts {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> climbs;
  std::set<std::string> present;  // sources of the family with a layer
};

CallFacts callFactsOf(const Table& table, const std::vector<Object>& objects) {
  const std::map<std::string, size_t> rank = ranksOf(table);
  CallFacts facts;
  std::map<std::string, std::pair<size_t, const Object*>> lowest;
  std::vector<std::pair<size_t, const Object*>> members;
  std::set<std::string> interposers;
  for (const Allowed& a : table.interposers) interposers.insert(a.from);
  for (const Object& o : objects) {
    auto r = rank.find(layerOf(o.path, table));
    if (r == rank.end()) continue;
    facts.present.insert(o.path);
    members.push_back({r->second, &o});
    if (interposers.count(o.path)) continue;
    for (const std::string& sym : o.defines) {
      auto it = lowest.find(sym);
      if (it == lowest.end() || r->second < it->second.first ||
          (r->second == it->second.first && o.path < it->second.second->path))
        lowest[sym] = {r->second, &o};
    }
  }
  for (const auto& [userRank, user] : members) {
    for (const std::string& sym : user->uses) {
      auto it = lowest.find(sym);
      if (it == lowest.end() || it->second.first <= userRank) continue;
      facts.climbs[{user->path, it->second.second->path}].push_back(sym);
    }
  }
  for (auto& [pair, syms] : facts.climbs) {
    std::sort(syms.begin(), syms.end());
    syms.erase(std::unique(syms.begin(), syms.end()), syms.end());
  }
  return facts;
}

// "a, b and 3 more": the first symbols taken, demangled, without their parameter lists.
std::string symbolsText(const std::vector<std::string>& syms) {
  std::vector<std::string> names;
  for (const std::string& s : syms) {
    std::string d = demangled(s);
    size_t paren = d.find('(');
    if (paren != std::string::npos) d.erase(paren);
    if (std::find(names.begin(), names.end(), d) == names.end()) names.push_back(d);
  }
  std::string out;
  const size_t shown = std::min<size_t>(names.size(), 4);
  for (size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

}  // namespace

std::string layerOf(const std::string& path, const Table& table) {
  if (table.family != ".") return layerOf(path, table.family);
  std::string best;
  for (const std::string& layer : table.layers)
    if (layer.size() > best.size() && startsWith(path, layer + "/")) best = layer;
  return best.empty() ? layerOf(path, table.family) : best;
}

std::string layerOf(const std::string& path, const std::string& family) {
  if (family == ".") {
    size_t slash = path.find('/');
    return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
  }
  const std::string top = family + "/";
  if (!startsWith(path, top)) return "";
  size_t slash = path.rfind('/');
  if (slash < top.size()) return "";  // a file of the family's folder itself
  return path.substr(top.size(), slash - top.size());
}

bool parseTable(const std::string& text, Table* table, std::string* error) {
  *table = Table{};
  std::set<std::string> layers;
  std::set<std::pair<std::string, std::string>> climbs, calls;
  std::istringstream in(text);
  std::string raw;
  unsigned n = 0;
  while (std::getline(in, raw)) {
    ++n;
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "family") {
      std::string folder;
      words >> folder;
      if (folder.empty() || folder[0] == '#' || folder.find('/') != std::string::npos) {
        *error = lineRef(n) + ": a family is a top folder of the tree, as in \"family kit\"";
        return false;
      }
      if (!table->layers.empty()) {
        *error = lineRef(n) + ": the family comes before the layers";
        return false;
      }
      table->family = folder;
    } else if (kind == "layer") {
      std::string folder;
      words >> folder;
      if (folder.empty() || folder[0] == '#' || folder.back() == '/' || startsWith(folder, table->family + "/")) {
        *error = lineRef(n) + ": a layer is a folder below " + table->family + "/, as in \"layer ut/base\"";
        return false;
      }
      if (!layers.insert(folder).second) {
        *error = lineRef(n) + ": layer " + folder + " is listed twice";
        return false;
      }
      table->layers.push_back(folder);
    } else if (kind == "interposer" || kind == "file") {
      size_t colon = line.find(':');
      Allowed a;
      a.from = trim(line.substr(kind.size(), colon == std::string::npos ? std::string::npos : colon - kind.size()));
      a.reason = colon == std::string::npos ? "" : trim(line.substr(colon + 1));
      a.line = n;
      if (a.from.empty() || a.from.find(' ') != std::string::npos || a.reason.empty()) {
        *error = lineRef(n) + ": " + (kind == "file" ? "a file" : "an interposer") + " reads \"" + kind +
                 " FILE : reason\"";
        return false;
      }
      (kind == "file" ? table->files : table->interposers).push_back(a);
    } else if (kind == "climb" || kind == "call") {
      Allowed a;
      if (!parseAllowed(line, kind, n, &a, error)) return false;
      if (!(kind == "climb" ? climbs : calls).insert({a.from, a.to}).second) {
        *error = lineRef(n) + ": the " + kind + " " + a.from + " -> " + a.to + " is listed twice";
        return false;
      }
      (kind == "climb" ? table->climbs : table->calls).push_back(a);
    } else {
      *error = lineRef(n) + ": expected \"layer\", \"climb\", \"call\", \"interposer\" or \"family\", not \"" +
               kind + "\"";
      return false;
    }
  }
  if (table->layers.empty()) {
    *error = "the table lists no layer";
    return false;
  }
  return true;
}

std::vector<Finding> check(const Table& table, const std::vector<Source>& sources) {
  const std::map<std::string, size_t> rank = ranksOf(table);
  std::map<std::pair<std::string, std::string>, const Allowed*> allowed;
  for (const Allowed& a : table.climbs) allowed[{a.from, a.to}] = &a;
  std::set<const Allowed*> used;
  std::vector<Finding> out;
  std::set<std::string> unknownFolders;

  std::map<std::string, const Allowed*> loose;  // files the table lets lie in the family's folder
  for (const Allowed& a : table.files) loose[a.from] = &a;
  std::set<std::string> present;
  for (const Source& s : sources) {
    present.insert(s.path);
    std::string layer = layerOf(s.path, table);
    if (!layer.empty() && rank.count(layer) == 0 && unknownFolders.insert(layer).second)
      out.push_back({s.path, 0, table.family + "/" + layer + " is no layer of the table: add it in its place"});
    if (table.family != "." && layer.empty() && startsWith(s.path, table.family + "/") && !loose.count(s.path))
      out.push_back({s.path, 0,
                     "lies directly in " + table.family + "/, which is no layer: move it into the folder of its "
                     "layer (or name it in the table: \"file " + s.path + " : reason\")"});
  }
  for (const Allowed& a : table.files)
    if (!present.count(a.from))
      out.push_back({"", a.line, "the listed file " + a.from + " no longer exists: drop it from the list"});
  for (const Include& inc : includesOf(sources, table.family)) {
    std::string from = layerOf(inc.from, table), to = layerOf(inc.to, table);
    if (from.empty() || to.empty() || from == to) continue;
    auto f = rank.find(from), t = rank.find(to);
    if (f == rank.end()) continue;  // reported once above
    if (t == rank.end()) {
      if (table.family == ".") continue;  // a folder of the tree the table leaves out
      out.push_back(
          {inc.from, inc.line, "includes " + inc.to + ", whose folder " + table.family + "/" + to + " is no layer"});
      continue;
    }
    if (t->second < f->second) continue;
    auto a = allowed.find({inc.from, inc.to});
    if (a != allowed.end()) {
      used.insert(a->second);
      continue;
    }
    out.push_back({inc.from, inc.line,
                   "includes " + inc.to + ": " + from + " is below " + to +
                       " (a climb that is not on the table's list of remaining climbs)"});
  }
  for (const Allowed& a : table.climbs) {
    if (used.count(&a)) continue;
    out.push_back({"", a.line, "the listed climb " + a.from + " -> " + a.to +
                                   " no longer occurs: drop it from the list"});
  }
  std::sort(out.begin(), out.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.path, x.line, x.text) < std::tie(y.path, y.line, y.text);
  });
  return out;
}

std::vector<std::string> listClimbs(const Table& table, const std::vector<Source>& sources) {
  const std::map<std::string, size_t> rank = ranksOf(table);
  std::map<std::pair<std::string, std::string>, std::string> reasons;
  for (const Allowed& a : table.climbs) reasons[{a.from, a.to}] = a.reason;
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<std::string> out;
  for (const Include& inc : includesOf(sources, table.family)) {
    auto f = rank.find(layerOf(inc.from, table)), t = rank.find(layerOf(inc.to, table));
    if (f == rank.end() || t == rank.end() || t->second <= f->second) continue;
    if (!seen.insert({inc.from, inc.to}).second) continue;
    auto r = reasons.find({inc.from, inc.to});
    out.push_back("climb " + inc.from + " -> " + inc.to + " : " + (r != reasons.end() ? r->second : "?"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Finding> checkCalls(const Table& table, const std::vector<Object>& objects) {
  const std::map<std::string, size_t> rank = ranksOf(table);
  const CallFacts facts = callFactsOf(table, objects);
  std::map<std::pair<std::string, std::string>, const Allowed*> allowed;
  for (const Allowed& a : table.calls) allowed[{a.from, a.to}] = &a;
  std::vector<Finding> out;
  for (const auto& [pair, syms] : facts.climbs) {
    if (allowed.count(pair)) continue;
    out.push_back({pair.first, 0,
                   "uses " + symbolsText(syms) + " of " + pair.second + ": " + layerOf(pair.first, table) +
                       " is below " + layerOf(pair.second, table) +
                       " (a call climb that is not on the table's list of remaining climbs)"});
  }
  for (const Allowed& a : table.calls) {
    if (facts.climbs.count({a.from, a.to})) continue;
    if (!facts.present.count(a.from) || !facts.present.count(a.to)) continue;  // not built in this tree
    out.push_back({"", a.line, "the listed call " + a.from + " -> " + a.to + " no longer occurs: drop it from the list"});
  }
  std::sort(out.begin(), out.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.path, x.line, x.text) < std::tie(y.path, y.line, y.text);
  });
  return out;
}

std::vector<std::string> listCalls(const Table& table, const std::vector<Object>& objects) {
  std::map<std::pair<std::string, std::string>, std::string> reasons;
  for (const Allowed& a : table.calls) reasons[{a.from, a.to}] = a.reason;
  std::vector<std::string> out;
  for (const auto& [pair, syms] : callFactsOf(table, objects).climbs) {
    auto r = reasons.find(pair);
    out.push_back("call " + pair.first + " -> " + pair.second + " : " +
                  (r != reasons.end() ? r->second : "takes " + symbolsText(syms)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The JSON string value after `"key": ` from `from` on, unescaped; npos-safe.
bool jsonString(const std::string& json, const std::string& key, size_t from, size_t limit, std::string* value) {
  const std::string k = "\"" + key + "\"";
  size_t at = json.find(k, from);
  if (at == std::string::npos || at >= limit) return false;
  size_t q = json.find('"', json.find(':', at + k.size()) + 1);
  if (q == std::string::npos || q >= limit) return false;
  value->clear();
  for (size_t i = q + 1; i < limit; ++i) {
    char c = json[i];
    if (c == '"') return true;
    if (c == '\\' && i + 1 < limit) {
      char e = json[++i];
      value->push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
    } else {
      value->push_back(c);
    }
  }
  return false;
}

// The word after " -o " in a compiler command.
std::string outputOf(const std::string& command) {
  size_t at = command.find(" -o ");
  if (at == std::string::npos) return "";
  size_t b = command.find_first_not_of(' ', at + 4);
  if (b == std::string::npos) return "";
  size_t e = command.find(' ', b);
  return command.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> objectsOfCompileCommands(const std::string& json,
                                                                          const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> out;
  const fs::path top = fs::path(root).lexically_normal();
  size_t at = 0;
  while ((at = json.find('{', at)) != std::string::npos) {
    size_t end = json.find('}', at);
    if (end == std::string::npos) break;
    std::string dir, command, file, obj;
    if (jsonString(json, "directory", at, end, &dir) && jsonString(json, "file", at, end, &file)) {
      if (!jsonString(json, "output", at, end, &obj) && jsonString(json, "command", at, end, &command))
        obj = outputOf(command);
      if (!obj.empty()) {
        fs::path objPath = fs::path(obj).is_absolute() ? fs::path(obj) : fs::path(dir) / obj;
        fs::path rel = fs::path(file).lexically_normal().lexically_relative(top);
        if (!rel.empty() && rel.native().compare(0, 2, "..") != 0 && !rel.is_absolute())
          out.push_back({rel.generic_string(), objPath.lexically_normal().string()});
      }
    }
    at = end + 1;
  }
  return out;
}

void addSymbols(const std::string& nmOutput, const std::vector<std::pair<std::string, std::string>>& sourceOfObject,
                std::vector<Object>* objects) {
  std::map<std::string, std::string> source;
  for (const auto& [src, obj] : sourceOfObject) source[obj] = src;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < objects->size(); ++i) index[(*objects)[i].path] = i;
  std::istringstream in(nmOutput);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    auto s = source.find(line.substr(0, colon));
    if (s == source.end()) continue;
    std::istringstream words(line.substr(colon + 2));
    std::string name, type;
    if (!(words >> name >> type) || type.size() != 1) continue;
    const char t = type[0];
    const bool use = t == 'U';
    const bool def = std::string("TDBRGSC").find(t) != std::string::npos;
    if (!use && !def) continue;
    auto it = index.find(s->second);
    if (it == index.end()) {
      it = index.emplace(s->second, objects->size()).first;
      objects->push_back(Object{s->second, {}, {}});
    }
    Object& o = (*objects)[it->second];
    (use ? o.uses : o.defines).push_back(name);
  }
}

// ---- return codes

namespace {

// The text with comments and the insides of string and character literals blanked
// (line ends kept, so lines still count).
std::string codeOnly(const std::string& t) {
  std::string out = t;
  const size_t n = t.size();
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  auto identChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  size_t i = 0;
  while (i < n) {
    const char c = t[i];
    if (c == '/' && i + 1 < n && t[i + 1] == '/') {
      size_t e = t.find('\n', i);
      if (e == std::string::npos) e = n;
      blank(i, e);
      i = e;
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      size_t e = t.find("*/", i + 2);
      e = e == std::string::npos ? n : e + 2;
      blank(i, e);
      i = e;
    } else if (c == 'R' && i + 1 < n && t[i + 1] == '"' && (i == 0 || !identChar(t[i - 1]) || t[i - 1] == '8' ||
                                                          t[i - 1] == 'u' || t[i - 1] == 'U' || t[i - 1] == 'L')) {
      size_t open = t.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + t.substr(i + 2, open - i - 2) + "\"";
      size_t e = t.find(close, open + 1);
      e = e == std::string::npos ? n : e + close.size();
      blank(i, e);
      i = e;
    } else if (c == '"' || (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(t[i - 1]))))) {
      // A quote after a digit is a digit separator (1'000), not a character literal.
      size_t k = i + 1;
      while (k < n && t[k] != c && t[k] != '\n') k += t[k] == '\\' ? 2 : 1;
      blank(i, k + 1);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

struct Token {
  std::string text;
  unsigned line;
};

bool isIdent(const std::string& s) {
  return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
}

// The tokens of the text outside preprocessor lines: names, numbers, "::" and single
// punctuation characters.
std::vector<Token> tokensOf(const std::string& code) {
  std::vector<Token> out;
  unsigned line = 1;
  bool lineStart = true, directive = false;
  const size_t n = code.size();
  for (size_t i = 0; i < n;) {
    const char c = code[i];
    if (c == '\n') {
      if (!(directive && i > 0 && code[i - 1] == '\\')) directive = false;
      lineStart = true;
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') directive = true;
    lineStart = false;
    size_t e = i + 1;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (e < n && (std::isalnum(static_cast<unsigned char>(code[e])) || code[e] == '_')) ++e;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (e < n && (std::isalnum(static_cast<unsigned char>(code[e])) || code[e] == '_' || code[e] == '.' ||
                       code[e] == '\''))
        ++e;
    } else if (c == ':' && e < n && code[e] == ':') {
      ++e;
    }
    if (!directive) out.push_back({code.substr(i, e - i), line});
    i = e;
  }
  return out;
}

// The value of an integer literal token (1005, 0x3ed, 0b11, 017, 1'000, 1005u, 7UL).
bool numberOf(const std::string& text, long long* value) {
  std::string s;
  for (char c : text)
    if (c != '\'') s += c;
  while (!s.empty() && std::strchr("uUlLzZ", s.back())) s.pop_back();
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  int base = 10;
  size_t at = 0;
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, at = 2;
  else if (s.size() > 1 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) base = 2, at = 2;
  else if (s.size() > 1 && s[0] == '0') base = 8, at = 1;
  if (at >= s.size()) return false;
  unsigned long long v = 0;
  for (size_t k = at; k < s.size(); ++k) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
    if (d >= base || v > (~0ull >> 4)) return false;
    v = v * base + d;
  }
  if (v > static_cast<unsigned long long>(LLONG_MAX)) return false;
  *value = static_cast<long long>(v);
  return true;
}

// Whether the tokens [from, to) are one bare literal: an optional sign and parentheses
// around an integer literal.
bool bareLiteral(const std::vector<Token>& tk, size_t from, size_t to, long long* value) {
  while (to > from + 1 && tk[from].text == "(" && tk[to - 1].text == ")") ++from, --to;
  bool negative = false;
  if (to > from && (tk[from].text == "-" || tk[from].text == "+")) {
    negative = tk[from].text == "-";
    ++from;
    while (to > from + 1 && tk[from].text == "(" && tk[to - 1].text == ")") ++from, --to;
  }
  if (to != from + 1 || !numberOf(tk[from].text, value)) return false;
  if (negative) *value = -*value;
  return true;
}

// One definition of a name by a value: where, and the enumeration it is a member of.
struct Definition {
  std::string name;
  unsigned line = 0;
  bool literal = false;  // its value is a bare literal
  long long value = 0;
  std::string enumName;  // "" outside an enumeration, or for one without a name
};

// The end of the expression starting at i: the first of the stop tokens outside
// parentheses, brackets and braces (or the end of the tokens).
size_t expressionEnd(const std::vector<Token>& tk, size_t i, const char* stops) {
  int depth = 0;
  for (; i < tk.size(); ++i) {
    const std::string& t = tk[i].text;
    if (depth == 0 && t.size() == 1 && std::strchr(stops, t[0])) return i;
    if (t == "(" || t == "[" || t == "{") ++depth;
    if (t == ")" || t == "]" || t == "}") {
      if (depth == 0) return i;
      --depth;
    }
  }
  return i;
}

bool isQualifier(const std::string& s) {
  static const char* const words[] = {"const", "constexpr", "constinit", "override", "final", "noexcept",
                                      "volatile", "static", "inline", "mutable", "extern"};
  for (const char* w : words)
    if (s == w) return true;
  return false;
}

std::vector<Definition> definitionsOf(const std::string& text) {
  const std::string code = codeOnly(text);
  std::vector<Definition> out;
  // Object-like #define NAME VALUE (a name followed by '(' is a function-like macro).
  {
    std::istringstream in(code);
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line)) {
      ++n;
      size_t i = line.find_first_not_of(" \t");
      if (i == std::string::npos || line[i] != '#') continue;
      i = line.find_first_not_of(" \t", i + 1);
      if (i == std::string::npos || line.compare(i, 6, "define") != 0) continue;
      i += 6;
      if (i >= line.size() || (line[i] != ' ' && line[i] != '\t')) continue;
      i = line.find_first_not_of(" \t", i);
      if (i == std::string::npos) continue;
      size_t e = i;
      while (e < line.size() && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
      if (e == i || (e < line.size() && line[e] == '(')) continue;
      if (!line.empty() && line.back() == '\\') continue;  // a value on more lines is no bare literal
      Definition d;
      d.name = line.substr(i, e - i);
      d.line = n;
      const std::vector<Token> value = tokensOf(line.substr(e));
      d.literal = bareLiteral(value, 0, value.size(), &d.value);
      out.push_back(d);
    }
  }
  const std::vector<Token> tk = tokensOf(code);
  for (size_t i = 0; i < tk.size(); ++i) {
    if (tk[i].text == "enum") {
      size_t j = i + 1;
      if (j < tk.size() && (tk[j].text == "class" || tk[j].text == "struct")) ++j;
      std::string name;
      if (j < tk.size() && isIdent(tk[j].text)) name = tk[j++].text;
      if (j < tk.size() && tk[j].text == ":")
        while (j < tk.size() && tk[j].text != "{" && tk[j].text != ";") ++j;
      if (j >= tk.size() || tk[j].text != "{") continue;
      const size_t close = expressionEnd(tk, j + 1, "");
      if (name.empty() && close + 2 < tk.size() && isIdent(tk[close + 1].text) && tk[close + 2].text == ";")
        name = tk[close + 1].text;  // typedef enum { ... } name;
      for (size_t m = j + 1; m < close;) {
        const size_t end = expressionEnd(tk, m, ",");
        if (isIdent(tk[m].text)) {
          Definition d;
          d.name = tk[m].text;
          d.line = tk[m].line;
          d.enumName = name;
          if (m + 1 < end && tk[m + 1].text == "=") {
            d.literal = bareLiteral(tk, m + 2, std::min(end, close), &d.value);
            out.push_back(d);
          }
        }
        m = end + 1;
      }
      i = close;
      continue;
    }
    if (tk[i].text != "const" && tk[i].text != "constexpr") continue;
    // const TYPE NAME = VALUE [, NAME = VALUE]... ;   const TYPE NAME{VALUE};
    size_t j = i + 1;
    const size_t limit = std::min(tk.size(), i + 40);
    while (j < limit && tk[j].text != "=" && tk[j].text != "{" && tk[j].text != ";" && tk[j].text != "(" &&
           tk[j].text != ")" && tk[j].text != "}" && tk[j].text != ",")
      ++j;
    while (j < limit && j > i + 1 && (tk[j].text == "=" || tk[j].text == "{")) {
      const std::string& name = tk[j - 1].text;
      const bool brace = tk[j].text == "{";
      const size_t end = brace ? expressionEnd(tk, j + 1, "") : expressionEnd(tk, j + 1, ",;");
      if (end >= tk.size()) break;
      const std::string& stop = tk[end].text;
      const bool defined = brace ? (end + 1 < tk.size() && (tk[end + 1].text == ";" || tk[end + 1].text == ","))
                                 : (stop == ";" || stop == ",");
      if (!defined || !isIdent(name) || isQualifier(name)) break;
      Definition d;
      d.name = name;
      d.line = tk[j - 1].line;
      d.literal = bareLiteral(tk, j + 1, end, &d.value);
      out.push_back(d);
      size_t next = brace ? end + 1 : end;
      if (next >= tk.size() || tk[next].text != ",") break;
      j = next + 2;  // the next declarator: NAME = VALUE
      if (j >= tk.size()) break;
    }
    i = j > i ? j - 1 : i;
  }
  return out;
}

// The words of a name, split at '_' and where a lower-case letter or digit meets an
// upper-case one.
std::vector<std::string> wordsOf(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(c)) && !word.empty() &&
        (std::islower(static_cast<unsigned char>(word.back())) || std::isdigit(static_cast<unsigned char>(word.back())))) {
      words.push_back(word);
      word.clear();
    }
    word += c;
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Whether a word (in lower case) names a result: rc, ret, result, retval or retcode.
bool isResultWord(const std::string& w) {
  return w == "rc" || w == "ret" || w == "result" || w == "retval" || w == "retcode";
}

std::string lowerCase(std::string w) {
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return w;
}

// Whether a variable reads as holding a function's result: one of its words is a result
// word in any case (rc, *rc, sendRc, openResult, RET), it is code or status, or it starts
// with err (err, errCode, error, errNo).  verbCode and statusKind name other numberings.
bool isResultName(const std::string& name) {
  if (!isIdent(name)) return false;
  const std::string whole = lowerCase(name);
  if (whole == "code" || whole == "status" || whole.rfind("err", 0) == 0) return true;
  for (const std::string& w : wordsOf(name))
    if (isResultWord(lowerCase(w))) return true;
  return false;
}

// Whether a function reads as setting a result: the word set followed by a result word,
// or by the rest of the name reading as a result (setRc, tlSetFuncSpecRC, SetStatus,
// setErrorCode).
bool isResultSetter(const std::string& name) {
  if (!isIdent(name)) return false;
  const std::vector<std::string> words = wordsOf(name);
  for (size_t k = 0; k + 1 < words.size(); ++k) {
    if (lowerCase(words[k]) != "set") continue;
    std::string rest;
    for (size_t m = k + 1; m < words.size(); ++m) {
      if (isResultWord(lowerCase(words[m]))) return true;
      rest += words[m];
    }
    if (isResultName(rest)) return true;
  }
  return false;
}

// Whether a name says it is a measure: one of its words is len, size, ms, buf, max,
// bits, bytes or count in any case (QR_RESP_LEN, kPollMs).
bool namesAMeasure(const std::string& name) {
  for (std::string w : wordsOf(name)) {
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == "len" || w == "size" || w == "ms" || w == "buf" || w == "max" || w == "bits" || w == "bytes" ||
        w == "count")
      return true;
  }
  return false;
}

bool isKeyword(const std::string& s) {
  static const char* const words[] = {"true", "false", "nullptr", "this", "sizeof", "return", "case", "default",
                                      "new", "delete", "const", "static", "int", "unsigned", "long", "char", "bool",
                                      "void", "auto", "NULL"};
  for (const char* w : words)
    if (s == w) return true;
  return false;
}

// The names the tokens [from, to) give as a value: one name (in parentheses or not), or
// each branch of a ?: that is one.
void valueNames(const std::vector<Token>& tk, size_t from, size_t to, std::set<std::string>* out) {
  while (to > from + 1 && tk[from].text == "(" && tk[to - 1].text == ")" && expressionEnd(tk, from + 1, "") == to - 1)
    ++from, --to;
  if (to == from + 1) {
    if (isIdent(tk[from].text) && !isKeyword(tk[from].text)) out->insert(tk[from].text);
    return;
  }
  const size_t q = expressionEnd(tk, from, "?");
  if (q >= to) return;
  const size_t colon = expressionEnd(tk, q + 1, ":");
  if (colon >= to) return;
  valueNames(tk, q + 1, colon, out);
  valueNames(tk, colon + 1, to, out);
}

// The end of a value that starts at i: the first ';' or ',' outside parentheses, or the
// closing parenthesis it sits in.
size_t valueEnd(const std::vector<Token>& tk, size_t i) { return expressionEnd(tk, i, ";,"); }

// Whether tokens i and i+1 are a comparison "==" or "!=".
bool isEquality(const std::vector<Token>& tk, size_t i) {
  return i + 1 < tk.size() && (tk[i].text == "=" || tk[i].text == "!") && tk[i + 1].text == "=";
}

// The single name at a side of a comparison: before it (no member or scope access in
// front of the name), or after it (the name not called, indexed or accessed).
bool sideName(const std::vector<Token>& tk, size_t at, bool before, std::string* name) {
  if (at >= tk.size() || !isIdent(tk[at].text) || isKeyword(tk[at].text)) return false;
  if (before) {
    if (at > 0 && (tk[at - 1].text == "." || tk[at - 1].text == ">" || tk[at - 1].text == "::")) return false;
  } else if (at + 1 < tk.size()) {
    const std::string& n = tk[at + 1].text;
    if (n == "(" || n == "." || n == "::" || n == "[" || (n == "-" && at + 2 < tk.size() && tk[at + 2].text == ">"))
      return false;
  }
  *name = tk[at].text;
  return true;
}

// The names the arguments of a call give, from the token after its '(': each argument
// that is one name (setRc(kNoCode), tlSetFuncSpecRC(obj, kNoCode)).
void argumentNames(const std::vector<Token>& tk, size_t from, std::set<std::string>* out) {
  while (from < tk.size()) {
    const size_t end = expressionEnd(tk, from, ",");
    if (end > from) valueNames(tk, from, end, out);
    if (end >= tk.size() || tk[end].text != ",") break;
    from = end + 1;
  }
}

// The names a text uses as return codes: returned, assigned to a result, compared with
// one, given to a result setter, or a case of a switch over one.
void codeUsesOf(const std::string& text, std::set<std::string>* out) {
  const std::vector<Token> tk = tokensOf(codeOnly(text));
  const size_t n = tk.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& t = tk[i].text;
    if (t == "return") {
      valueNames(tk, i + 1, expressionEnd(tk, i + 1, ";"), out);
    } else if (t == "=" && i > 0 && i + 1 < n && !isEquality(tk, i) && isResultName(tk[i - 1].text)) {
      valueNames(tk, i + 1, valueEnd(tk, i + 1), out);
    } else if (isEquality(tk, i) && i > 0) {
      std::string left, right;
      if (!sideName(tk, i - 1, true, &left) || !sideName(tk, i + 2, false, &right)) continue;
      // Both sides may read as results (rc == kNoCode): a variable given counts for nothing.
      if (isResultName(left)) out->insert(right);
      if (isResultName(right)) out->insert(left);
      ++i;
    } else if (i + 1 < n && tk[i + 1].text == "(" && isResultSetter(t)) {
      argumentNames(tk, i + 2, out);
    } else if (t == "switch" && i + 1 < n && tk[i + 1].text == "(") {
      const size_t close = expressionEnd(tk, i + 2, "");
      size_t from = i + 2;
      if (from < close && tk[from].text == "*") ++from;
      if (close != from + 1 || !isResultName(tk[from].text) || close + 1 >= n || tk[close + 1].text != "{") continue;
      const size_t end = expressionEnd(tk, close + 2, "");
      for (size_t k = close + 2; k + 2 < end; ++k)
        if (tk[k].text == "case" && isIdent(tk[k + 1].text) && tk[k + 2].text == ":") out->insert(tk[k + 1].text);
    }
  }
}

bool saysReturnCode(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return looksLikeReturnCode(name) || lower.find("returncode") != std::string::npos ||
         lower.find("return_code") != std::string::npos || lower.find("retcode") != std::string::npos;
}

}  // namespace

bool looksLikeReturnCode(const std::string& name) {
  for (const std::string& w : wordsOf(name))
    if (w == "RC" || w == "Rc") return true;
  return false;
}

std::set<std::string> codeUses(const std::vector<Source>& sources) {
  std::set<std::string> out;
  for (const Source& s : sources) codeUsesOf(s.text, &out);
  return out;
}

std::map<long long, std::string> codesOf(const std::string& headerText) {
  std::map<long long, std::string> codes;
  for (const Definition& d : definitionsOf(headerText))
    if (d.literal) codes.emplace(d.value, d.name);
  return codes;
}

std::vector<Finding> checkCodes(const std::map<long long, std::string>& codes, const std::string& headerPath,
                                const std::vector<Source>& sources, const Table* table) {
  std::vector<Finding> out;
  const std::string header = std::filesystem::path(headerPath).filename().string();
  // The files that can read the header: in its layer or above (all without a table).
  auto rankOf = [&](const std::string& path) -> long {
    if (!table) return 0;
    const std::string layer = layerOf(path, *table);
    auto at = std::find(table->layers.begin(), table->layers.end(), layer);
    return at == table->layers.end() ? -1 : static_cast<long>(at - table->layers.begin());
  };
  const long headerRank = rankOf(headerPath);
  std::set<std::string> used;
  for (const Source& s : sources)
    if (rankOf(s.path) >= headerRank) codeUsesOf(s.text, &used);
  for (const Source& s : sources) {
    if (s.path == headerPath) continue;
    const bool reader = rankOf(s.path) >= headerRank;
    for (const Definition& d : definitionsOf(s.text)) {
      if (!d.literal) continue;
      auto c = codes.find(d.value);
      if (c == codes.end()) continue;
      // A member of a named enumeration is of that type, a measure is named for what it
      // measures, and -1..9 start every numbering.
      const bool usedAsCode = reader && d.enumName.empty() && (d.value < -1 || d.value > 9) &&
                              !namesAMeasure(d.name) && used.count(d.name);
      if (!looksLikeReturnCode(d.name) && !(!d.enumName.empty() && saysReturnCode(d.enumName)) && !usedAsCode)
        continue;
      out.push_back({s.path, d.line,
                     d.name + " = " + std::to_string(d.value) + " gives " + header + "'s " + c->second +
                         " a second name by its number: write " + d.name + " = " + c->second +
                         " (with a comment of its meaning here), or use " + c->second});
    }
  }
  std::sort(out.begin(), out.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.path, x.line, x.text) < std::tie(y.path, y.line, y.text);
  });
  return out;
}

}  // namespace layerscan
