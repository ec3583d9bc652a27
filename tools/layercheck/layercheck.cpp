// zorlayercheck: the layers of one family of the tree (the table's "family", common/ by
// default) against its layer table.
//   zorlayercheck --root TREE --table TABLE [--objects BUILD]...
//       exit 0 when every include (and, with a build tree, every use of a symbol its
//       objects define) keeps to the layers, 1 with one line per fault
//   zorlayercheck --root TREE --table TABLE [--objects BUILD]... --list
//       every climb of the tree, as table lines
//   --codes HEADER (a path from the tree's root, common/ut/base/rc.h) adds the return
//       codes' rule: no file of the family but HEADER gives a number HEADER defines a
//       second name by a bare literal (layerscan::checkCodes says what counts)
//   --codes-own FILE (repeatable, a path from the tree's root): a file whose numbers are a
//       numbering of their own (a public header that cannot include HEADER, the verbs on
//       the wire, callback kinds); the rule skips it
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/layercheck/layerscan.h"

namespace fs = std::filesystem;

namespace {

bool readFile(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

bool isSource(const fs::path& p) {
  static const char* const kinds[] = {".h", ".hpp", ".c", ".cpp", ".cc", ".inc", ".def", ".in"};
  std::string ext = p.extension().string();
  for (const char* k : kinds)
    if (ext == k) return true;
  return false;
}

int usage() {
  std::cerr << "usage: zorlayercheck --root TREE --table TABLE [--objects BUILD]... [--codes HEADER [--codes-own FILE]...] [--list]\n";
  return 2;
}

std::string shellWord(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The symbols of the objects a build tree's compile commands name and that exist there
// (a tree need not build every target); false with a message when nm cannot run.
bool readObjects(const std::string& root, const std::string& build, std::vector<layerscan::Object>* objects) {
  std::string json;
  if (!readFile(fs::path(build) / "compile_commands.json", &json)) {
    std::cerr << build << "/compile_commands.json: cannot be read\n";
    return false;
  }
  std::error_code ec;
  const std::string top = fs::canonical(root, ec).string();
  std::vector<std::pair<std::string, std::string>> built;
  for (const auto& entry : layerscan::objectsOfCompileCommands(json, ec ? root : top))
    if (fs::is_regular_file(entry.second, ec)) built.push_back(entry);
  const size_t batch = 200;
  for (size_t i = 0; i < built.size(); i += batch) {
    std::string cmd = "nm -P -A --";
    for (size_t j = i; j < std::min(built.size(), i + batch); ++j) cmd += " " + shellWord(built[j].second);
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) {
      std::cerr << "nm cannot be started\n";
      return false;
    }
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    const int status = pclose(p.release());
    if (status != 0) {
      std::cerr << "nm failed on the objects of " << build << " (status " << status << ")\n";
      return false;
    }
    layerscan::addSymbols(out, built, objects);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, tablePath, codesPath;
  std::vector<std::string> builds;
  std::set<std::string> ownCodes;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
    else if (!strcmp(argv[i], "--table") && i + 1 < argc) tablePath = argv[++i];
    else if (!strcmp(argv[i], "--objects") && i + 1 < argc) builds.push_back(argv[++i]);
    else if (!strcmp(argv[i], "--codes") && i + 1 < argc) codesPath = argv[++i];
    else if (!strcmp(argv[i], "--codes-own") && i + 1 < argc) ownCodes.insert(argv[++i]);
    else if (!strcmp(argv[i], "--list")) list = true;
    else return usage();
  }
  if (root.empty() || tablePath.empty()) return usage();

  std::string text, error;
  if (!readFile(tablePath, &text)) {
    std::cerr << tablePath << ": cannot be read\n";
    return 2;
  }
  layerscan::Table table;
  if (!layerscan::parseTable(text, &table, &error)) {
    std::cerr << tablePath << ": " << error << "\n";
    return 2;
  }

  std::vector<layerscan::Source> sources;
  std::error_code ec;
  std::vector<fs::path> tops;
  if (table.family == ".") {
    // Each top folder once, though sub-folders of it may be layers of their own.
    std::set<std::string> seen;
    for (const std::string& layer : table.layers) {
      const std::string top = layer.substr(0, layer.find('/'));
      if (seen.insert(top).second) tops.push_back(fs::path(root) / top);
    }
  }
  else
    tops.push_back(fs::path(root) / table.family);
  for (const fs::path& top : tops) {
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file() || !isSource(it->path())) continue;
      layerscan::Source s;
      s.path = fs::relative(it->path(), root).generic_string();
      if (!readFile(it->path(), &s.text)) {
        std::cerr << s.path << ": cannot be read\n";
        return 2;
      }
      sources.push_back(std::move(s));
    }
    if (ec) {
      std::cerr << top.string() << ": " << ec.message() << "\n";
      return 2;
    }
  }

  std::map<long long, std::string> codes;
  if (!codesPath.empty()) {
    std::string header;
    if (!readFile(fs::path(root) / codesPath, &header)) {
      std::cerr << codesPath << ": cannot be read\n";
      return 2;
    }
    for (const std::string& own : ownCodes)
      if (!fs::is_regular_file(fs::path(root) / own)) {
        std::cerr << own << ": cannot be read\n";
        return 2;
      }
    codes = layerscan::codesOf(header);
    if (codes.empty()) {
      std::cerr << codesPath << ": defines no number\n";
      return 2;
    }
  }

  std::vector<layerscan::Object> objects;
  for (const std::string& b : builds)
    if (!readObjects(root, b, &objects)) return 2;

  if (list) {
    for (const std::string& line : layerscan::listClimbs(table, sources)) std::cout << line << "\n";
    for (const std::string& line : layerscan::listCalls(table, objects)) std::cout << line << "\n";
    return 0;
  }
  std::vector<layerscan::Finding> faults = layerscan::check(table, sources);
  if (!builds.empty()) {
    std::vector<layerscan::Finding> calls = layerscan::checkCalls(table, objects);
    faults.insert(faults.end(), calls.begin(), calls.end());
  }
  const size_t layerFaults = faults.size();
  if (!codesPath.empty()) {
    std::vector<layerscan::Source> coded;
    for (const layerscan::Source& s : sources)
      if (!ownCodes.count(s.path)) coded.push_back(s);
    std::vector<layerscan::Finding> named = layerscan::checkCodes(codes, codesPath, coded, &table);
    faults.insert(faults.end(), named.begin(), named.end());
  }
  for (const layerscan::Finding& f : faults) {
    if (f.path.empty())
      std::cout << tablePath << ":" << f.line << ": " << f.text << "\n";
    else if (f.line == 0)
      std::cout << f.path << ": " << f.text << "\n";
    else
      std::cout << f.path << ":" << f.line << ": " << f.text << "\n";
  }
  if (layerFaults > 0)
    std::cout << layerFaults << " layer fault(s); the layers and the remaining climbs are listed in " << tablePath
              << "\n";
  if (faults.size() > layerFaults)
    std::cout << faults.size() - layerFaults << " second name(s) of the numbers of " << codesPath << "\n";
  if (!faults.empty()) return 1;
  std::cout << sources.size() << " files of " << (table.family == "." ? std::string("the tree's top folders") : table.family + "/")
            << " keep to the " << table.layers.size()
            << " layers; " << table.climbs.size() << " listed climbs remain";
  if (!builds.empty()) {
    size_t inFamily = 0;
    for (const layerscan::Object& o : objects) inFamily += !layerscan::layerOf(o.path, table).empty();
    std::cout << "; the symbols of " << inFamily << " objects keep to them, " << table.calls.size()
              << " listed call climbs remain";
  }
  if (!codesPath.empty())
    std::cout << "; none gives a second name to one of the " << codes.size() << " numbers of " << codesPath;
  std::cout << "\n";
  return 0;
}
