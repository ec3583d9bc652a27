// The record tables' variable-length integers and null bitmaps.
#pragma once

#include <cstdint>

enum { FS_VARINT_MAX = 10 };  // bytes of the longest compressed 64-bit value

// Writes value as 7-bit groups, most significant first, each shifted left by one with bit 0
// set in every byte but the last, so that the last byte is buffer[size - 1]; returns the
// index of the first byte, or -1 when size is below the bytes needed.
int compressInt(uint64_t value, unsigned char* buffer, unsigned size);
// Reads a compressed value (at most FS_VARINT_MAX bytes).
uint64_t decompressInt(const unsigned char* bytes);
// The same within available bytes: false for a value that does not end within them or
// within FS_VARINT_MAX bytes, or that does not fit 64 bits; *used gets its length.
bool decompressInt(const unsigned char* bytes, unsigned available, uint64_t* value, unsigned* used);

// Bit n (0 .. 255) of a bitmap, bit 0 the most significant bit of the first byte.
bool checkBit(unsigned n, const unsigned char* bits);
void setBit(unsigned n, unsigned char* bits);
