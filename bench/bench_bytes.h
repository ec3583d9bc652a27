// One MiB of fixed pseudo-random bytes (xorshift32 from a fixed seed), the input of the
// crypto benchmarks: a benchmark of n bytes takes the first n.
#pragma once

#include <cstdint>
#include <vector>

namespace benchbytes {

inline const std::vector<unsigned char>& mib() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(1 << 20);
    uint32_t x = 2463534242u;
    for (unsigned char& c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<unsigned char>(x);
    }
    return b;
  }();
  return bytes;
}

}  // namespace benchbytes
