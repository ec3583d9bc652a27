// Attribute blocks built by hand from the header table: the new form (a 22-byte header,
// 20 for majors 5 and 6) with the platform's 114-byte dependent part, and the old form
// with its 28-byte part.
#pragma once

#include <cstdint>
#include <vector>

#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/byteorder.h"

namespace attrblock {

using Bytes = std::vector<unsigned char>;

// The dependent part of version 8 with a few known fields.
inline Bytes depPart(uint32_t uid = 1001) {
  Bytes d(PS_ATTRDEP_NET_LEN, 0);
  d[0] = 8;
  SetFour(d.data() + 1, 4242);     // inode
  SetFour(d.data() + 5, 0100644);  // mode
  SetFour(d.data() + 9, uid);      // uid
  SetFour(d.data() + 13, 1002);    // gid
  return d;
}

// The fields of a new-form header.
struct Hdr {
  unsigned char maj = 11, min = 9, os = 12, fs = 41, client = 1;
  uint32_t sizeHi = 1, sizeLo = 2;
  uint16_t type = 0x0241;
  unsigned char fa = 0, fb = 0, build = 41, mod = 0;
};

// The default header with the given version and flag bytes.
inline Hdr hdr(unsigned char maj, unsigned char min, unsigned char fa, unsigned char fb, unsigned char mod = 0x85) {
  Hdr h;
  h.maj = maj;
  h.min = min;
  h.fa = fa;
  h.fb = fb;
  h.mod = mod;
  return h;
}

// New-form block: header, dependent part, extra.
inline Bytes newBlock(const Hdr& h, const Bytes& dep = depPart(), const Bytes& extra = {}) {
  const unsigned hl = h.maj >= 7 ? 22 : 20;
  Bytes b(hl, 0);
  b[0] = h.maj;
  b[1] = h.min;
  b[2] = static_cast<unsigned char>(hl);
  SetTwo(b.data() + 3, static_cast<unsigned short>(dep.size()));
  b[5] = h.os;
  b[6] = h.fs;
  b[7] = h.client;
  SetFour(b.data() + 8, h.sizeHi);
  SetFour(b.data() + 12, h.sizeLo);
  SetTwo(b.data() + 16, h.type);
  b[18] = h.fa;
  b[19] = h.fb;
  if (hl == 22) {
    b[20] = h.build;
    b[21] = h.mod;
  }
  b.insert(b.end(), dep.begin(), dep.end());
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

// Old-form block: 10-byte header, a 28-byte dependent part.
inline Bytes oldBlock(unsigned char maj) {
  Bytes b(10 + 28, 0);
  b[0] = maj;
  b[1] = 28;
  b[2] = 12;
  b[3] = 7;
  SetFour(b.data() + 4, 0x12345678);
  SetTwo(b.data() + 8, 0x0249);
  SetFour(b.data() + 10 + 8, 77);  // uid
  return b;
}

}  // namespace attrblock
