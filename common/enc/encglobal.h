// Process-wide objects of the security layer that the common start-up creates and
// the shutdown releases: the password-file mutex and object, the key ring.
#pragma once

#include <cstddef>

struct MutexDesc;
struct clientOptions;

extern MutexDesc* pswdFMutex;
// Creates the password-file mutex (once); 0 or 102.
int pswdFMutexInit();
void pswdFMutexDestroy();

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

// The password-file object of an option store: where the stored passwords live.
struct PasswordFile {
  char directory[1280];  // the store's password directory, with "/"
};
extern PasswordFile* pwFile;
PasswordFile* new_PasswordFile(const clientOptions* options);
// Destroys the object and sets the pointer to null; null is accepted.
void delete_PasswordFile(PasswordFile*& file);

// Releases the crypto binding's process-wide state.
void crxGlobalCleanUp();
// The platform layer's exit clean-up: the stat helper and the stored program path.
void psCleanUpatExit();
