// The 256-bit change detector of sub-file backup: eight 32-bit words of state,
// seeded by the caller (every caller seeds all eight with 0x9E3779B9), mixed with the
// eight-word mixing step of the ISAAC generator's initialisation.  Words are read
// little-endian from single bytes, so no alignment is needed.
#pragma once

#include <cstdint>

void dsHash32(const unsigned char* data, uint32_t length, uint32_t state[8]);
// The same for 64-bit lengths; equal to dsHash32 below 2^32.
void dsHash64(const unsigned char* data, uint64_t length, uint32_t state[8]);
// Sets all eight words to 0x9E3779B9.
void dsHashSeed(uint32_t state[8]);
