// The timing-jitter seed collector: how many reads of the processor-time clock return
// the same value before it ticks, again and again; the low four bits of each count go
// into a pool, a histogram of the counts estimates the entropy, and at 96 estimated
// bits the pool is hashed with MD5 and folded into 8 output bytes.  No provider, no
// lock, no allocation.
#pragma once

#include <cstdint>

struct jitter_state {
  uint32_t histogram[16];
  unsigned char pool[256];
  unsigned char block[8];
  uint32_t available;  // bytes of block still to hand out
  uint32_t target;     // samples per estimate; 0: not set yet (64)
};

// The clock the collector reads; by default clock(3).  Tests put their own in.
using jitter_clock = long (*)();
void jitter_set_clock(jitter_clock clock);

// Fills out[0..n) from its end, 8 bytes per pass.  A wait for one tick longer than
// maxReads further reads of the clock ends the call with false (out then holds no
// seed); 0 waits without bound.
bool jitter_collect(jitter_state* state, unsigned char* out, uint32_t n, uint64_t maxReads);
// About 1000 log2(x); 0 for 0.
int32_t jitter_log2_milli(uint32_t x);
// The entropy of the counted samples in thousandths of a bit.
uint64_t jitter_entropy(const uint32_t histogram[16], uint32_t samples);
// MD5 of the bytes; its two halves XORed into block.
void jitter_fold(const unsigned char* bytes, uint32_t n, unsigned char block[8]);
void jitter_md5(const unsigned char* bytes, uint32_t n, unsigned char digest[16]);
