// zorlayercheck: the include layers of common/ against the layer table.
//   zorlayercheck --root TREE --table TABLE          exit 0 when every include keeps to the
//                                                    layers, 1 with one line per fault
//   zorlayercheck --root TREE --table TABLE --list   every climb of the tree, as table lines
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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
  static const char* const kinds[] = {".h", ".hpp", ".cpp", ".cc", ".inc", ".def", ".in"};
  std::string ext = p.extension().string();
  for (const char* k : kinds)
    if (ext == k) return true;
  return false;
}

int usage() {
  std::cerr << "usage: zorlayercheck --root TREE --table TABLE [--list]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, tablePath;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
    else if (!strcmp(argv[i], "--table") && i + 1 < argc) tablePath = argv[++i];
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
  fs::path top = fs::path(root) / "common";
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

  if (list) {
    for (const std::string& line : layerscan::listClimbs(table, sources)) std::cout << line << "\n";
    return 0;
  }
  std::vector<layerscan::Finding> faults = layerscan::check(table, sources);
  for (const layerscan::Finding& f : faults) {
    if (f.path.empty())
      std::cout << tablePath << ":" << f.line << ": " << f.text << "\n";
    else if (f.line == 0)
      std::cout << f.path << ": " << f.text << "\n";
    else
      std::cout << f.path << ":" << f.line << ": " << f.text << "\n";
  }
  if (!faults.empty()) {
    std::cout << faults.size() << " layer fault(s); the layers and the remaining climbs are listed in "
              << tablePath << "\n";
    return 1;
  }
  std::cout << sources.size() << " files of common/ keep to the " << table.layers.size() << " layers; "
            << table.climbs.size() << " listed climbs remain\n";
  return 0;
}
