// MD5 message digest (RFC 1321), for name-based GUIDs.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuidMd5 {
  uint32_t state[4];
  uint64_t bytes;            // message length so far
  unsigned char block[64];   // pending input
};

void guidMd5Init(GuidMd5* ctx);
void guidMd5Update(GuidMd5* ctx, const void* data, size_t length);
// Writes the 16-byte digest; the context must be initialised again before reuse.
void guidMd5Final(GuidMd5* ctx, unsigned char digest[16]);
