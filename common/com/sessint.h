// Small helpers the session object's source files share.
#pragma once

#include "common/com/comm.h"

namespace sessint {

// 1 when bit (0 to 127, first bit the high bit of byte 0) of a function map is set.
inline int testBit(const unsigned char* map, int bit) {
  return bit >= 0 && bit <= 127 && (map[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// The verb reader's source: the session's communication method.
inline int readComm(void* ctx, unsigned char* buffer, unsigned length) {
  return commRead(static_cast<Comm_p*>(ctx), buffer, length);
}

}  // namespace sessint
