// CRC-32 of the verb checks: polynomial 0x04C11DB7, most significant bit first,
// no reflection and no final exclusive-or.  The caller picks the start value and may
// continue over several buffers; from 0xFFFFFFFF it is CRC-32/MPEG-2.
#pragma once

#include <cstddef>
#include <cstdint>

// The byte table of the polynomial: kvt_crctab[b] is the CRC of the byte b from 0.
extern const uint32_t kvt_crctab[256];

// Updates *crc over length bytes of data: 0; 1 for null data, 2 for a length below 1,
// 3 for a null running value (nothing is read or changed then).
int kvt_crc_32(const void* data, int length, uint32_t* crc);

// The same CRC through the byte tables alone, for any length (no checks).
uint32_t kvtCrc32Table(uint32_t crc, const void* data, size_t length);
