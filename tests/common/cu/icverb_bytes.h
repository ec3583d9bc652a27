// Client-to-client verbs laid out by hand for the tests of their packers and readers:
// texts in the wire form, a verb's fixed part and its fields appended in order, and a
// verb buffer of the link's size.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"

namespace icbytes {

using Bytes = std::vector<unsigned char>;

// The wire form of an ASCII text: big-endian 16-bit units, no terminator.
inline Bytes ucs(const std::string& s) {
  Bytes b;
  for (char c : s) {
    b.push_back(0);
    b.push_back(static_cast<unsigned char>(c));
  }
  return b;
}

// The fixed part of a verb: the extended header with the total length, verbVersion 1
// and, for di verbs, dataOffset at 14.
inline Bytes hdr(unsigned code, unsigned total, unsigned fixed, bool dataOffset = true) {
  Bytes b(fixed, 0);
  b[2] = 8;
  b[3] = 0xA5;
  SetFour(b.data() + 4, code);
  SetFour(b.data() + 8, total);
  SetTwo(b.data() + 12, 1);
  if (dataOffset) SetTwo(b.data() + 14, static_cast<unsigned short>(fixed));
  return b;
}

// A received verb: its fixed part, then fields appended in order.
struct In {
  Bytes b;
  unsigned fixed;
  In(unsigned code, unsigned fixed_, bool dataOffset = true) : b(hdr(code, fixed_, fixed_, dataOffset)), fixed(fixed_) {}
  In& u8(unsigned at, unsigned v) {
    b[at] = static_cast<unsigned char>(v);
    return *this;
  }
  In& u16(unsigned at, unsigned v) {
    SetTwo(b.data() + at, static_cast<unsigned short>(v));
    return *this;
  }
  In& u32(unsigned at, uint32_t v) {
    SetFour(b.data() + at, v);
    return *this;
  }
  In& raw(unsigned at, const Bytes& d) {
    SetTwo(b.data() + at, static_cast<unsigned short>(b.size() - fixed));
    SetTwo(b.data() + at + 2, static_cast<unsigned short>(d.size()));
    b.insert(b.end(), d.begin(), d.end());
    SetFour(b.data() + 8, static_cast<unsigned>(b.size()));
    return *this;
  }
  In& text(unsigned at, const std::string& s) { return raw(at, ucs(s)); }
  const unsigned char* v() const { return b.data(); }
};

// A zeroed verb buffer and the verb built in it.
struct Buf {
  std::unique_ptr<unsigned char[]> p{new unsigned char[VB_BUFFER_SIZE]()};
  unsigned char* v() { return p.get(); }
  Bytes bytes() const { return Bytes(p.get(), p.get() + GetFour(p.get() + 8)); }
};

}  // namespace icbytes
