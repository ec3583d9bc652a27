/*
 * Packs 64-bit values into big-endian 7-bit groups whose bit 0 tells whether another byte follows,
 * and tests or sets bits of a bitmap. The packer fills the end of the caller's buffer, so a reader
 * starts at the returned index.
 */
#include "scanner/fsscan/fscommon/Encoding.h"

int compressInt(uint64_t value, unsigned char* buffer, unsigned size) {
  unsigned char tmp[FS_VARINT_MAX];
  int i = FS_VARINT_MAX - 1;
  tmp[i] = static_cast<unsigned char>((value & 0x7f) << 1);
  value >>= 7;
  // 300 is 2 * 128 + 44: the last byte is 44 << 1 = 0x58, and the loop puts (2 << 1) | 1 = 0x05
  // before it.
  while (value) {
    tmp[--i] = static_cast<unsigned char>(((value & 0x7f) << 1) | 1);
    value >>= 7;
  }
  unsigned n = static_cast<unsigned>(FS_VARINT_MAX - i);
  if (!buffer || size < n) return -1;
  for (unsigned k = 0; k < n; ++k) buffer[size - n + k] = tmp[i + static_cast<int>(k)];
  return static_cast<int>(size - n);
}

// A value that the bounded reader rejects comes back as 0, the same as a stored zero.
uint64_t decompressInt(const unsigned char* bytes) {
  uint64_t v = 0;
  unsigned used = 0;
  decompressInt(bytes, FS_VARINT_MAX, &v, &used);
  return v;
}

bool decompressInt(const unsigned char* bytes, unsigned available, uint64_t* value, unsigned* used) {
  uint64_t v = 0;
  if (!bytes) return false;
  for (unsigned i = 0; i < available && i < FS_VARINT_MAX; ++i) {
    if (v >> 57) return false;  // another group would push bits out
    v = (v << 7) | (bytes[i] >> 1);
    if (!(bytes[i] & 1)) {
      if (value) *value = v;
      if (used) *used = i + 1;
      return true;
    }
  }
  return false;
}

bool checkBit(unsigned n, const unsigned char* bits) { return (bits[(n & 0xff) / 8] & (0x80u >> (n % 8))) != 0; }

void setBit(unsigned n, unsigned char* bits) {
  bits[(n & 0xff) / 8] = static_cast<unsigned char>(bits[(n & 0xff) / 8] | (0x80u >> (n % 8)));
}
