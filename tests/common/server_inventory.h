// A server inventory as the backup query answers it: directories in name order, each
// with its files in name order, from a fixed seed.  The directory-tree tests use it in
// small sizes, the benchmark with a million entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace inventory {

struct Dir {
  std::string path;                // "/fs/dNNNN/..." with its leading delimiter
  std::vector<std::string> files;  // "/name", sorted, distinct
};

// dirs directories of filesPerDir files each, names of 6 to 15 letters and digits.
inline std::vector<Dir> Make(size_t dirs, size_t filesPerDir, unsigned seed = 1) {
  std::mt19937 rng(seed);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto word = [&] {
    std::string w = "/";
    const size_t n = 6 + rng() % 10;
    for (size_t i = 0; i < n; ++i) w += kChars[rng() % (sizeof kChars - 1)];
    return w;
  };
  std::vector<Dir> out(dirs);
  for (size_t d = 0; d < dirs; ++d) {
    char top[32];
    snprintf(top, sizeof top, "/fs/d%04zu", d / 16);
    out[d].path = top + word();
    out[d].files.reserve(filesPerDir);
    for (size_t f = 0; f < filesPerDir; ++f) out[d].files.push_back(word());
    std::sort(out[d].files.begin(), out[d].files.end());
    out[d].files.erase(std::unique(out[d].files.begin(), out[d].files.end()), out[d].files.end());
  }
  std::sort(out.begin(), out.end(), [](const Dir& a, const Dir& b) { return a.path < b.path; });
  out.erase(std::unique(out.begin(), out.end(), [](const Dir& a, const Dir& b) { return a.path == b.path; }),
            out.end());
  return out;
}

}  // namespace inventory
