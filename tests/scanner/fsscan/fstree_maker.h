// The scanner's shared tree maker: nested folders of files with sizes from a fixed seed, and
// on request the awkward entries a scanner must survive (names with blanks, quotes, $(...),
// backquotes, a leading '-', ": " and non-ASCII UTF-8, a link to a folder and one to a file,
// a FIFO).  The tests make tiny trees with it, the benchmarks large ones.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scanner/scanner_testutil.h"

namespace scannertest {

struct ScanTreeSpec {
  int folders = 8;          // below the root, each under an earlier one (eight to a parent)
  int filesPerFolder = 4;   // also in the root
  size_t maxSize = 3000;    // file sizes are 0 .. maxSize bytes
  uint32_t seed = 2463534242u;
  bool awkward = true;
};

// The folders of a tree made with shape, relative to its root ("" is the root itself).
inline std::vector<std::string> ScanTreeFolders(const ScanTreeSpec& shape) {
  std::vector<std::string> folders = {""};
  char name[32];
  for (int i = 1; i <= shape.folders; ++i) {
    snprintf(name, sizeof name, "d%04d", i);
    const std::string& parent = folders[static_cast<size_t>((i - 1) / 8)];
    folders.push_back(parent.empty() ? name : parent + "/" + name);
  }
  return folders;
}

// Makes the tree below the existing folder root; false when an entry cannot be made.
inline bool MakeScanTree(const std::string& root, const ScanTreeSpec& shape) {
  uint32_t x = shape.seed ? shape.seed : 1u;
  auto next = [&x] {  // xorshift32
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  const std::vector<std::string> folders = ScanTreeFolders(shape);
  char name[32];
  for (size_t f = 0; f < folders.size(); ++f) {
    const std::string dir = folders[f].empty() ? root : root + "/" + folders[f];
    if (f > 0 && mkdir(dir.c_str(), 0755) != 0) return false;
    for (int i = 0; i < shape.filesPerFolder; ++i) {
      snprintf(name, sizeof name, i % 3 == 0 ? "f%05d.txt" : i % 3 == 1 ? "f%05d.dat" : "F%05d.TXT", i);
      const size_t size = shape.maxSize ? next() % (shape.maxSize + 1) : 0;
      if (!WriteFile(dir + "/" + name, std::string(size, static_cast<char>('a' + i % 26)))) return false;
    }
  }
  if (!shape.awkward) return true;
  const char* const odd[] = {"with blank.txt", "q\"uote.txt", "$(touch PWNED).txt", "`tick`", "-leading.txt",
                             "colon: blank", "gr\xc3\xbc\xc3\x9f.txt", "it's.dat"};
  const std::string sub = root + "/" + (folders.size() > 1 ? folders[1] : std::string());
  for (size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i) {
    const std::string dir = i % 2 ? sub : root;
    if (!WriteFile(dir + "/" + odd[i], std::string(5 + 7 * i, 'z'))) return false;
  }
  if (mkdir((root + "/sp ace -dir").c_str(), 0755) != 0) return false;
  if (!WriteFile(root + "/sp ace -dir/inner.txt", std::string(12, 'i'))) return false;
  if (symlink(sub.c_str(), (root + "/dirlink").c_str()) != 0) return false;
  if (symlink("with blank.txt", (root + "/filelink.txt").c_str()) != 0) return false;
  return mkfifo((root + "/fifo").c_str(), 0600) == 0;
}

}  // namespace scannertest
