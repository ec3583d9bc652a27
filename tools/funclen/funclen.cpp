// zorfunclen: no function of the tree's sources (outside tests, fuzz targets and
// benchmarks) is longer than a limit of lines unless the list names it.
//   zorfunclen --root TREE --list LIST [--limit N]
//       exit 0 when every long function is listed and none grew, 1 with one line per fault
//   zorfunclen --root TREE --limit N --print
//       every function over the limit, as list rows
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/funclen/funcscan.h"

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

int usage() {
  std::cerr << "usage: zorfunclen --root TREE (--list LIST | --print) [--limit N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, listPath;
  unsigned limit = 100;
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--list" && i + 1 < argc) {
      listPath = argv[++i];
    } else if (a == "--limit" && i + 1 < argc) {
      char* end = nullptr;
      unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (!end || *end || n == 0 || n > 100000) return usage();
      limit = static_cast<unsigned>(n);
    } else if (a == "--print") {
      print = true;
    } else {
      return usage();
    }
  }
  if (root.empty() || (listPath.empty() && !print)) return usage();
  std::vector<funcscan::Source> sources;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string rel = fs::relative(p, root, ec).generic_string();
    if (it->is_directory(ec)) {
      std::string name = p.filename().string();
      if (name == ".git" || name == "build" || name.rfind("build-", 0) == 0) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || !funcscan::checked(rel)) continue;
    funcscan::Source s{rel, {}};
    if (!readFile(p, &s.text)) {
      std::cerr << rel << ": cannot be read\n";
      return 2;
    }
    sources.push_back(std::move(s));
  }
  if (ec) {
    std::cerr << root << ": " << ec.message() << "\n";
    return 2;
  }
  if (print) {
    for (const std::string& row : funcscan::listLong(sources, limit)) std::cout << row << "\n";
    return 0;
  }
  std::string text;
  if (!readFile(listPath, &text)) {
    std::cerr << listPath << ": cannot be read\n";
    return 2;
  }
  std::vector<funcscan::Listed> list;
  std::string error;
  if (!funcscan::parseList(text, &list, &error)) {
    std::cerr << listPath << ": " << error << "\n";
    return 2;
  }
  const std::string listName = fs::path(listPath).filename().string();
  std::vector<std::string> faults = funcscan::check(sources, list, limit, listName);
  for (const std::string& f : faults) std::cout << f << "\n";
  return faults.empty() ? 0 : 1;
}
