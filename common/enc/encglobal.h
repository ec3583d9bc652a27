// Process-wide objects of the security layer that the common start-up creates and
// the shutdown releases: the key ring (the password-file objects are in pswdf.h).
#pragma once

#include <cstddef>

#include "common/ut/pswdf.h"

struct MutexDesc;
struct clientOptions;


// The process key ring: a mutex and a list of keys.
struct keyRingEntry {
  unsigned char* bytes;
  size_t length;
  keyRingEntry* next;
};
struct keyRing_t {
  MutexDesc* mutex;
  keyRingEntry* first;
};
extern keyRing_t* gKeyRing;
// Creates the ring once; 0 or 102.
int keyInitGlobalKeyRing();
// Adds a copy of a key; 0, 102, or 109 without a ring.
int keyRingAdd(const void* bytes, size_t length);
// Zeroes and frees every key and the ring.
void keyDestroyGlobalKeyRing();


// Releases the crypto binding's process-wide state.
void crxGlobalCleanUp();
// The platform layer's exit clean-up: the stat helper and the stored program path.
void psCleanUpatExit();
