// Helpers of the catalog database tests: a private folder, the helper process, the
// bytes of a database entry and of a file's control record.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/db/proc_util.h"
#include "common/vs/fmdb/fmdbrec.h"
#include "tests/common/test_files.h"

namespace fmdbtest {

class TempDir : public TestTempDir {
 public:
  TempDir() : TestTempDir("zorfmdb_test") {}
};

inline std::string helper() { return ZOR_FMDB_HELPER; }

// The record's bytes as a string.
inline std::string bytesOf(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// A little-endian field into b at off.
inline void put(std::string& b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void putText(std::string& b, size_t off, const char* s) { std::memcpy(&b[off], s, std::strlen(s)); }

// The 40-byte head of a catalog record with the given type and key pairs.
inline std::string head(uint32_t type, std::vector<std::pair<uint16_t, uint16_t>> pairs) {
  std::string b(40, '\0');
  put(b, 0, 0xBABAB00E, 4);
  b[4] = 1;
  b[5] = 1;
  put(b, 12, type, 4);
  for (size_t i = 0; i < pairs.size(); ++i) {
    put(b, 16 + 4 * i, pairs[i].first, 2);
    put(b, 18 + 4 * i, pairs[i].second, 2);
  }
  return b;
}

}  // namespace fmdbtest
