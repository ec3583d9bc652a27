// The table's lines:
//   # text                          a comment (also after a layer's name)
//   layer FOLDER [what it holds]    the next layer up: a folder below common/
//   climb FROM -> TO : reason       a climb that stays, with the reason it stays
// An include is any line `#include "common/..."` (blanks allowed around the '#');
// includes of files outside common/ and angle-bracket includes are not layers' business.
#include "tools/layercheck/layerscan.h"

#include <algorithm>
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

// The target of `#include "common/..."` on this line, or "".
std::string includeOf(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return "";
  size_t end = line.find('"', i + 1);
  if (end == std::string::npos) return "";
  std::string target = line.substr(i + 1, end - i - 1);
  return startsWith(target, "common/") ? target : "";
}

struct Include {
  std::string from;
  unsigned line;
  std::string to;
};

std::vector<Include> includesOf(const std::vector<Source>& sources) {
  std::vector<Include> out;
  for (const Source& s : sources) {
    std::istringstream in(s.text);
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::string to = includeOf(line);
      if (!to.empty()) out.push_back({s.path, n, to});
    }
  }
  return out;
}

}  // namespace

std::string layerOf(const std::string& path) {
  if (!startsWith(path, "common/")) return "";
  size_t slash = path.rfind('/');
  if (slash <= 6) return "";  // a file of common/ itself
  return path.substr(7, slash - 7);
}

bool parseTable(const std::string& text, Table* table, std::string* error) {
  *table = Table{};
  std::set<std::string> layers;
  std::set<std::pair<std::string, std::string>> climbs;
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
    if (kind == "layer") {
      std::string folder;
      words >> folder;
      if (folder.empty() || folder[0] == '#' || folder.back() == '/' || startsWith(folder, "common/")) {
        *error = lineRef(n) + ": a layer is a folder below common/, as in \"layer ut/base\"";
        return false;
      }
      if (!layers.insert(folder).second) {
        *error = lineRef(n) + ": layer " + folder + " is listed twice";
        return false;
      }
      table->layers.push_back(folder);
    } else if (kind == "climb") {
      size_t arrow = line.find("->");
      size_t colon = line.find(':', arrow == std::string::npos ? 0 : arrow);
      if (arrow == std::string::npos || colon == std::string::npos) {
        *error = lineRef(n) + ": a climb reads \"climb FROM -> TO : reason\"";
        return false;
      }
      Allowed a;
      a.from = trim(line.substr(5, arrow - 5));
      a.to = trim(line.substr(arrow + 2, colon - arrow - 2));
      a.reason = trim(line.substr(colon + 1));
      a.line = n;
      if (a.from.empty() || a.to.empty() || a.from.find(' ') != std::string::npos ||
          a.to.find(' ') != std::string::npos) {
        *error = lineRef(n) + ": a climb names one including and one included file";
        return false;
      }
      if (a.reason.empty()) {
        *error = lineRef(n) + ": the climb " + a.from + " -> " + a.to + " gives no reason";
        return false;
      }
      if (!climbs.insert({a.from, a.to}).second) {
        *error = lineRef(n) + ": the climb " + a.from + " -> " + a.to + " is listed twice";
        return false;
      }
      table->climbs.push_back(a);
    } else {
      *error = lineRef(n) + ": expected \"layer\" or \"climb\", not \"" + kind + "\"";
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
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < table.layers.size(); ++i) rank[table.layers[i]] = i;
  std::map<std::pair<std::string, std::string>, const Allowed*> allowed;
  for (const Allowed& a : table.climbs) allowed[{a.from, a.to}] = &a;
  std::set<const Allowed*> used;
  std::vector<Finding> out;
  std::set<std::string> unknownFolders;

  for (const Source& s : sources) {
    std::string layer = layerOf(s.path);
    if (!layer.empty() && rank.count(layer) == 0 && unknownFolders.insert(layer).second)
      out.push_back({s.path, 0, "common/" + layer + " is no layer of the table: add it in its place"});
  }
  for (const Include& inc : includesOf(sources)) {
    std::string from = layerOf(inc.from), to = layerOf(inc.to);
    if (from.empty() || to.empty() || from == to) continue;
    auto f = rank.find(from), t = rank.find(to);
    if (f == rank.end()) continue;  // reported once above
    if (t == rank.end()) {
      out.push_back({inc.from, inc.line, "includes " + inc.to + ", whose folder common/" + to + " is no layer"});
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
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < table.layers.size(); ++i) rank[table.layers[i]] = i;
  std::map<std::pair<std::string, std::string>, std::string> reasons;
  for (const Allowed& a : table.climbs) reasons[{a.from, a.to}] = a.reason;
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<std::string> out;
  for (const Include& inc : includesOf(sources)) {
    auto f = rank.find(layerOf(inc.from)), t = rank.find(layerOf(inc.to));
    if (f == rank.end() || t == rank.end() || t->second <= f->second) continue;
    if (!seen.insert({inc.from, inc.to}).second) continue;
    auto r = reasons.find({inc.from, inc.to});
    out.push_back("climb " + inc.from + " -> " + inc.to + " : " + (r != reasons.end() ? r->second : "?"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace layerscan
