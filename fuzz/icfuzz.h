// What the fuzz entry points of the client-to-client readers share: the verb made of an
// input and the run of a reader that may raise its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ut/base/byteorder.h"

namespace zorfuzz {

// The first input byte (size is at least 1) chooses the code among codes; the rest is the
// verb from offset 4 on, under the extended header the receive would have checked (at least
// 12 bytes).
template <size_t N>
std::vector<unsigned char> IcVerb(const uint8_t* data, size_t size, const unsigned (&codes)[N], unsigned* code) {
  *code = codes[data[0] % N];
  std::vector<unsigned char> v(size + 3 < 12 ? 12 : size + 3, 0);
  if (size > 1) std::memcpy(v.data() + 4, data + 1, size - 1);
  v[0] = v[1] = 0;
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(v.data() + 4, *code);
  SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
  return v;
}

// Runs a reader; a raised code is one of its answers.
template <class F>
void Guarded(F f) {
  try {
    f();
  } catch (int) {
  }
}

}  // namespace zorfuzz
