// A bounded read cursor over received bytes: every take fails when fewer bytes remain
// and then takes nothing, so no decoder reads past its input and a truncated answer is
// seen as truncated, never read as zeros.  Both ends of the verb exchange decode
// through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/byteorder.h"

struct vbCursor {
  const unsigned char* p = nullptr;
  size_t n = 0;  // bytes left

  vbCursor() = default;
  vbCursor(const unsigned char* data, size_t len) : p(data), n(len) {}

  // Takes k bytes; *out points at them.  false when fewer than k remain.
  bool Take(size_t k, const unsigned char** out) {
    if (n < k) return false;
    *out = p;
    p += k;
    n -= k;
    return true;
  }
  // Passes over k bytes; false when fewer remain.
  bool Skip(size_t k) {
    const unsigned char* q;
    return Take(k, &q);
  }
  // Big-endian unsigned values; false (and *v unchanged) when the bytes are not there.
  bool U8(uint8_t* v) {
    const unsigned char* q;
    if (!Take(1, &q)) return false;
    *v = q[0];
    return true;
  }
  bool U16(uint16_t* v) {
    const unsigned char* q;
    if (!Take(2, &q)) return false;
    *v = GetTwo(q);
    return true;
  }
  bool U32(uint32_t* v) {
    const unsigned char* q;
    if (!Take(4, &q)) return false;
    *v = GetFour(q);
    return true;
  }
  bool U64(uint64_t* v) {
    const unsigned char* q;
    if (!Take(8, &q)) return false;
    *v = GetEight(q);
    return true;
  }
  // A 64-bit value sent as its high and then its low 32-bit half.
  bool U32Pair(uint64_t* v) {
    uint32_t hi = 0, lo = 0;
    const vbCursor keep = *this;
    if (!U32(&hi) || !U32(&lo)) {
      *this = keep;
      return false;
    }
    *v = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
  }
  size_t left() const { return n; }
  // A cursor over the bytes from off on, for layouts read at fixed offsets; it holds
  // nothing when off lies past the end, so every take on it fails.
  vbCursor From(size_t off) const { return off <= n ? vbCursor(p + off, n - off) : vbCursor(p + n, 0); }
};
