// A seeded tree for restore tests and benchmarks: files in folders of a given size, most
// small (100 B to 16 KiB), some up to 4 MiB and a few of 16 to 64 MiB, half of random
// bytes and half of text.  The same seed makes the same tree; scale divides the sizes
// of the larger kinds, so tests build the same shape in a few kilobytes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace restoretree {

struct Shape {
  size_t files = 1000;
  size_t perDir = 200;
  unsigned seed = 1;
  uint64_t scale = 1;     // divides the sizes of the medium and large files
  bool smallOnly = false; // every file of the small kind
};

// The tree's entries relative to its root ("/d000", "/d000/f00000", ...), directories
// before their files, and its bytes.
struct Tree {
  std::vector<std::string> dirs, files;
  uint64_t bytes = 0;
};

inline std::string fileBytes(std::mt19937_64& g, uint64_t n, bool text) {
  std::string s(n, '\0');
  if (text) {
    static const char* const words[] = {"restore ", "archive ", "object ", "stream ", "server ", "client\n"};
    size_t at = 0;
    while (at < n) {
      const char* w = words[g() % 6];
      for (; *w && at < n; ++w) s[at++] = *w;
    }
  } else {
    for (uint64_t i = 0; i < n; i += 8) {
      const uint64_t v = g();
      for (uint64_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
  }
  return s;
}

// Makes the tree below root (which must exist); false when a write fails.
inline bool Make(const std::string& root, const Shape& shape, Tree* out) {
  std::mt19937_64 g(shape.seed);
  for (size_t i = 0; i < shape.files; ++i) {
    if (i % shape.perDir == 0) {
      char d[32];
      snprintf(d, sizeof d, "/d%03zu", i / shape.perDir);
      out->dirs.push_back(d);
      if (::mkdir((root + d).c_str(), 0755) != 0) return false;
    }
    const unsigned kind = shape.smallOnly ? 0 : static_cast<unsigned>(g() % 100);
    uint64_t size;
    if (kind < 86)
      size = 100 + g() % (16 * 1024 - 100);
    else if (kind < 98)
      size = (16 * 1024 + g() % (4ull * 1024 * 1024 - 16 * 1024)) / shape.scale;
    else
      size = (16ull * 1024 * 1024 + g() % (48ull * 1024 * 1024)) / shape.scale;
    char f[32];
    snprintf(f, sizeof f, "/f%05zu", i);
    const std::string rel = out->dirs.back() + f;
    std::ofstream o(root + rel, std::ios::binary);
    const std::string bytes = fileBytes(g, size, i % 2 == 0);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!o) return false;
    out->files.push_back(rel);
    out->bytes += size;
  }
  return true;
}

}  // namespace restoretree
