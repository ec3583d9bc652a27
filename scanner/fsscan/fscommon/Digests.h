// CRC-32 (ISO 3309 / ITU-T V.42, the reflected polynomial 0xEDB88320) and MD5 (RFC 1321)
// with their text forms.  Exported under plain C names for the programs that load the
// library.
#pragma once

#include <cstdint>

struct md5_context {
  uint32_t state[4];        // chaining words A, B, C, D
  uint32_t count[2];        // message length in bits, low word first
  unsigned char buffer[64]; // the block being filled
};
static_assert(sizeof(md5_context) == 88, "md5_context layout");

extern "C" {
// state = 0xFFFFFFFF.
void crc32_init(uint32_t* state);
void crc32_update(uint32_t* state, const void* data, unsigned length);
// out = the complement of state.
void crc32_final(const uint32_t* state, uint32_t* out);
// value as 8 lowercase hex digits; text holds 9 bytes.
void crc32_tostr(char* text, uint32_t value);

void md5_init(md5_context* context);
void md5_update(md5_context* context, const void* data, unsigned length);
void md5_final(md5_context* context, unsigned char digest[16]);
// 32 lowercase hex digits; text holds 33 bytes.
void md5_tostr(char* text, const unsigned char digest[16]);
}
