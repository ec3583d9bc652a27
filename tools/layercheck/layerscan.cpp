// The table's lines:
//   # text                          a comment (also after a layer's name)
//   family FOLDER                   the top folder of the layers (before them; default common);
//                                   "." makes the tree's top folders the layers
//   layer FOLDER [what it holds]    the next layer up: a folder below the family's folder
//   climb FROM -> TO : reason       an include climb that stays, with the reason it stays
//   call FROM -> TO : reason        a call climb that stays: FROM uses what TO defines
//   interposer FILE : reason        FILE's definitions wrap the system's (a preload library):
//                                   no use is taken for a call of them
// An include is any line `#include "FAMILY/..."` (blanks allowed around the '#');
// includes of files outside the family and angle-bracket includes are not its layers'
// business.
#include "tools/layercheck/layerscan.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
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

// The target of `#include "FAMILY/..."` on this line, or "".
std::string includeOf(const std::string& line, const std::string& family) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return "";
  size_t end = line.find('"', i + 1);
  if (end == std::string::npos) return "";
  std::string target = line.substr(i + 1, end - i - 1);
  if (family == ".") return target.find('/') != std::string::npos ? target : "";
  return startsWith(target, family + "/") ? target : "";
}

struct Include {
  std::string from;
  unsigned line;
  std::string to;
};

std::vector<Include> includesOf(const std::vector<Source>& sources, const std::string& family) {
  std::vector<Include> out;
  for (const Source& s : sources) {
    std::istringstream in(s.text);
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::string to = includeOf(line, family);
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
    } else if (kind == "interposer") {
      size_t colon = line.find(':');
      Allowed a;
      a.from = trim(line.substr(kind.size(), colon == std::string::npos ? std::string::npos : colon - kind.size()));
      a.reason = colon == std::string::npos ? "" : trim(line.substr(colon + 1));
      a.line = n;
      if (a.from.empty() || a.from.find(' ') != std::string::npos || a.reason.empty()) {
        *error = lineRef(n) + ": an interposer reads \"interposer FILE : reason\"";
        return false;
      }
      table->interposers.push_back(a);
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

  for (const Source& s : sources) {
    std::string layer = layerOf(s.path, table);
    if (!layer.empty() && rank.count(layer) == 0 && unknownFolders.insert(layer).second)
      out.push_back({s.path, 0, table.family + "/" + layer + " is no layer of the table: add it in its place"});
  }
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

}  // namespace layerscan
