// The process-wide ring of key passwords (every key password the process has seen, in
// the order they came) and the per-operation handle that walks it, fills it from the
// password file and saves new key passwords there.
#pragma once

#include <cstdint>

struct MutexDesc;
class Sess_o;

struct keyEntry {
  char* keyPassword;  // 65 bytes, owned
  uint32_t index;     // previous last index + 1 (the first is 1)
  int32_t valid;      // 1 once data deciphered with it matched
  keyEntry* next;
};

struct keyRing {
  MutexDesc* mutex;  // nestable
  keyEntry* first;
};
extern keyRing* keyRingP;

struct keyRingPrivate;
struct keyRingObject {
  char* (*keyAddKeyToRing)(keyRingObject* self);
  char* (*keyGetKeyFromRing)(keyRingObject* self);
  void (*keyResetKeyRing)(keyRingObject* self);
  void (*keySetKeyValid)(keyRingObject* self);
  keyRingObject* (*keyDupKeyObject)(keyRingObject* self, Sess_o* sess);
  int32_t mayPrompt;  // 1 when RUNASSERVICE is off
  int32_t save;       // 1 when key passwords are kept in the password file
  char* keyBuffer;    // 65 bytes: a key password to be added
  int32_t convert;    // 1: reading may convert earlier-format records
  keyRingPrivate* priv;
};

// Creates the ring once; 0 or 102.
int keyInitGlobalKeyRing();
// Zeroes and frees every entry and the ring.
void keyDestroyGlobalKeyRing();

keyRingObject* new_keyRingObject(Sess_o* sess, int save, int runAsService, int* rc);
void delete_keyRingObject(keyRingObject* obj);

char* keyAddKeyToRing(keyRingObject* obj);
char* keyGetKeyFromRing(keyRingObject* obj);
void keyResetKeyRing(keyRingObject* obj);
void keySetKeyValid(keyRingObject* obj);
keyRingObject* keyDupKeyObject(keyRingObject* obj, Sess_o* sess);

// The stored key passwords: list becomes count slots of 64 bytes (secureFree).
int ReadLocalEncryptKey(keyRingObject* obj, char*& list, unsigned* count);
int WriteLocalEncryptKey(keyRingObject* obj);
keyEntry* PutKeyOnRing(char* keyPassword);
void DelKeyFromRing(keyRingObject* obj, keyEntry* entry);
keyEntry* NewKeyEntry(keyEntry** link, unsigned prevIndex);
void migrateEncryptKey(Sess_o* sess);
