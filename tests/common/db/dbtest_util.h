// Helpers of the local database tests: a temporary folder, and database file images
// laid out by hand from the file format's tables (little-endian fields).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace dbtest {

class TempDir : public TestTempDir {
 public:
  TempDir() : TestTempDir("zordb_test") {}
};

inline void putLE(std::string& b, size_t off, uint64_t v, int n) {
  if (b.size() < off + n) b.resize(off + n, '\0');
  for (int i = 0; i < n; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint64_t getLE(const std::string& b, size_t off, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}

// Control record fields (offsets of the format table).
struct Ctrl {
  int minor = 3;
  uint32_t state = 0;
  uint32_t root = 1;
  uint32_t ixSize = 500;
  uint32_t curIx = 2;
  uint32_t lastIndex = 1;
  uint64_t lastNDRec = 4136;
  uint16_t dataLen = 8;
  std::string ucr;  // bytes at offset 36
};
inline std::string ctrlImage(const Ctrl& c) {
  const size_t size = c.minor == 3 ? 4136 : 2088;
  std::string b(size, '\0');
  putLE(b, 0, 0xABCD, 2);
  b[2] = 2;
  b[3] = static_cast<char>(c.minor);
  putLE(b, 4, c.state, 4);
  putLE(b, 8, c.root, 4);
  putLE(b, 12, c.ixSize, 4);
  putLE(b, 16, c.curIx, 4);
  putLE(b, 20, c.lastIndex, 4);
  putLE(b, 24, c.lastNDRec, 8);
  putLE(b, 32, 0, 2);
  putLE(b, 34, c.dataLen, 2);
  for (size_t i = 0; i < c.ucr.size(); ++i) b[36 + i] = c.ucr[i];
  return b;
}

// One datum: nkl, keyEnd, key with terminator, unused byte, data, slack.
inline std::string datum(const std::string& key, const std::string& data, size_t dataLen) {
  const size_t nkl = (key.size() + dataLen + 9) & ~static_cast<size_t>(1);
  std::string d(nkl, '\0');
  putLE(d, 0, nkl, 2);
  putLE(d, 2, key.size() + 4, 2);
  for (size_t i = 0; i < key.size(); ++i) d[4 + i] = key[i];
  for (size_t i = 0; i < dataLen && i < data.size(); ++i) d[key.size() + 6 + i] = data[i];
  return d;
}

// One slot: header, count, branches, datums; padded with fill to slotLength when
// fill is given, else exactly the node image.
inline std::string slotImage(uint32_t nodeSize, uint64_t slotLength, uint32_t state, uint32_t ixa, uint16_t count,
                             std::initializer_list<uint32_t> branches, const std::string& datums) {
  std::string s(72, '\0');
  putLE(s, 0, 0xABCD, 4);
  putLE(s, 4, nodeSize, 4);
  putLE(s, 8, slotLength, 8);
  putLE(s, 16, state, 4);
  putLE(s, 20, ixa, 4);
  putLE(s, 24, count, 2);
  size_t i = 0;
  for (uint32_t b : branches) putLE(s, 28 + 4 * i++, b, 4);
  return s + datums;
}

inline std::string key(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "k%02d", i);
  return b;
}
inline std::string data8(int i) {
  char b[9];
  std::snprintf(b, sizeof b, "D%07d", i);
  return std::string(b, 8);
}

inline off_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace dbtest
