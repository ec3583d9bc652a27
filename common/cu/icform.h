// The shared shape of the client-to-client query and action verbs: a packer that builds
// one verb in the caller's buffer, bounded by the link's verb buffer and the 16-bit
// descriptors, and the readers of a received verb's fields through the bounded cursor.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace icform {

// Builds one verb: the fixed part cleared, verbVersion 1, dataOffset for di verbs, the
// variable fields appended in call order.  A field that would not fit makes finish()
// return 136 and leaves the rest alone.
class Packer {
 public:
  Packer(unsigned char* v, unsigned code, unsigned fixed, bool dataOffset);
  unsigned char* at(unsigned off) { return v_ + off; }
  void u8(unsigned off, unsigned x) { v_[off] = static_cast<unsigned char>(x); }
  void u16(unsigned off, unsigned x) { SetTwo(v_ + off, static_cast<unsigned short>(x)); }
  void u32(unsigned off, uint32_t x) { SetFour(v_ + off, x); }
  void u64(unsigned off, uint64_t x) { SetEight(v_ + off, x); }
  void date(unsigned off, const void* d) { memcpy(v_ + off, d, 7); }
  // Binary field; always appended (length 0 at the current end when empty).
  void bin(unsigned off, const unsigned char* data, uint32_t len);
  // A string in the wire form; optional: a null or empty one keeps its descriptor 0/0.
  void text(unsigned off, const char* s, bool optional);
  int finish();

 private:
  unsigned char* v_;
  unsigned code_, fixed_;
  uint32_t run_ = 0;
  bool ok_ = true;
};

// The base of a received verb's variable area: its start plus dataOffset for di verbs,
// its fixed size for ic verbs.
inline const unsigned char* dataBase(const unsigned char* v, const vbFields& f, bool dataOffset, unsigned fixed) {
  return v + (dataOffset ? f.u16(14) : fixed);
}

// A string field into a local buffer: raises 136 outside the verb or too long.
inline void text(const unsigned char* v, const vbFields& f, const unsigned char* base, unsigned off, char* dest,
                 unsigned size, const char* name) {
  cuExtractUCSFunc(v, f.vchar(off), base, dest, size, name, trSrcFile, __LINE__);
}
// A binary field into dest of *len bytes; *len receives the copied length.
inline void bin(const unsigned char* v, const vbFields& f, const unsigned char* base, unsigned off,
                unsigned char* dest, uint32_t* len, const char* name) {
  const unsigned char* d = f.vchar(off);
  if (GetTwo(d + 2) != 0 && (dest == nullptr || *len == 0)) throw static_cast<int>(RC_PROTOCOL);  // no room
  *len = cuVchar2MemFunc(v, d, base, dest, *len, name, trSrcFile, __LINE__);
}
// A binary field into a fixed buffer with a 16-bit length.
inline void bin16(const unsigned char* v, const vbFields& f, const unsigned char* base, unsigned off,
                  unsigned char* dest, unsigned size, uint16_t* len, const char* name) {
  uint32_t n = size;
  bin(v, f, base, off, dest, &n, name);
  *len = static_cast<uint16_t>(n);
}

// A received verb's fields and its variable area, read through the bounded cursor.
class Reader : public vbFields {
 public:
  Reader(const unsigned char* v, bool dataOffset, unsigned fixed)
      : vbFields(v), v_(v), base_(dataBase(v, *this, dataOffset, fixed)) {}
  void text(unsigned off, char* dest, unsigned size, const char* name) const {
    icform::text(v_, *this, base_, off, dest, size, name);
  }
  template <unsigned N>
  void text(unsigned off, char (&dest)[N], const char* name) const {
    text(off, dest, N, name);
  }
  void bin(unsigned off, unsigned char* dest, uint32_t* len, const char* name) const {
    icform::bin(v_, *this, base_, off, dest, len, name);
  }
  template <unsigned N>
  void bin16(unsigned off, unsigned char (&dest)[N], uint16_t* len, const char* name) const {
    icform::bin16(v_, *this, base_, off, dest, N, len, name);
  }

 private:
  const unsigned char* v_;
  const unsigned char* base_;
};

// Raises 113 for a null verb.
inline void needVerb(const unsigned char* v) {
  if (v == nullptr) throw static_cast<int>(RC_BAD_VERB);
}
// Traces a received verb at the verb-detail level.
void dump(const unsigned char* v);
// The reader of an answer: raises 113 for a null verb, traces it, then reads it.
inline Reader received(const unsigned char* v, bool dataOffset, unsigned fixed) {
  needVerb(v);
  dump(v);
  return Reader(v, dataOffset, fixed);
}
// The check of a plain ic reader: raises 113 for a null verb; false for a verb of
// another code.
bool plainFor(const unsigned char* v, unsigned code);
// The checks of a checked reader: 0, or 113 with its trace line for a null verb, another
// code or a verbVersion other than 1.
int checked(const char* who, const unsigned char* v, unsigned code);
// Runs a reader, turning a raised code into its return.
template <class F>
int caught(F body) {
  try {
    return body();
  } catch (int rc) {
    return rc;
  }
}

}  // namespace icform
