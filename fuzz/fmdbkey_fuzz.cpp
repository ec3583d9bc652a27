// Parses arbitrary catalog keys, with and without the record's component pairs (the
// first 16 bytes of the input): every key of every kind must parse to names inside the
// key or be refused, never read past it.  A key built from names parses back to them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/vs/fmdb/fmdbobj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > 4096) return 0;
  keyCompInfo ki;
  std::memcpy(&ki, data, 16);
  const std::string key(reinterpret_cast<const char*>(data + 16), size - 16);
  const char* k = key.c_str();  // up to its first zero byte
  const size_t n = std::strlen(k) + 1;
  std::vector<char> a(n), b(n), c(n), d(n);
  uint64_t id = 0;
  uint32_t fsid = 0;
  const keyCompInfo* infos[2] = {&ki, nullptr};
  for (const keyCompInfo* info : infos) {
    parseObjectKey(k, a.data(), b.data(), c.data(), &id, info);
    parseDomainKey(k, a.data(), info);
    parsePSKey(k, a.data(), b.data(), info);
    parseMCKey(k, a.data(), b.data(), c.data(), info);
    parseCGKey(k, a.data(), b.data(), c.data(), d.data(), info);
    parseUserKey(k, a.data(), info);
    parseProxyRuleKey(k, a.data(), b.data(), info);
  }
  parseOBJIDKey(k, &id);
  parseFSIDKey(k, &fsid, nullptr);
  // Names with "::" inside come back through the pairs.
  const size_t third = (n - 1) / 3;
  std::string x(k, third), y(k + third, third), z(k + 2 * third);
  if (!x.empty() && !y.empty() && !z.empty()) {
    std::vector<char> key2(FMDB_KEY_SIZE + 64);
    keyCompInfo built{};
    if (buildObjectKey(x.c_str(), y.c_str(), z.c_str(), 7, key2.data(), &built)) {
      const size_t m = std::strlen(key2.data()) + 1;
      std::vector<char> p(m), q(m), r(m);
      if (parseObjectKey(key2.data(), p.data(), q.data(), r.data(), &id, &built) != 0 || x != p.data() || y != q.data() ||
          z != r.data() || id != 7)
        __builtin_trap();
    }
  }
  return 0;
}
