// Identity and security helpers: who may use the password file and client-side
// encryption, the keys of password-file records, and the check of a local user.
#pragma once

#include <cstdint>

#include "common/unx/psprompt.h"  // psCanPrompt, which the identity's callers ask with it

// 1 when the calling user may use the password file, else 0.
int psGetpswdA();
// 1 when client-side encryption may be used (PASSWORDACCESS 0 PROMPT, 1 GENERATE;
// ENCRYPTKEY 0 PROMPT, 1 SAVE, 2 GENERATE, 3 NONE).
int psCanUseEncryption(int pswdAuthorized, int passwordAccess, int encryptKey);
// The 16-byte record key of a name (16 characters of the crypt alphabet); 1.
int psCreateCryptoKey(unsigned char* key, char* name);
// As psCreateCryptoKey of the name's first 64 characters.
int psSetUpCryptoKey(unsigned char* key, char* name);
// The key of earlier-format records (version 1 only): 1, or 0 when none can be made.
int psOldCryptoKey(unsigned char* key, char recordVersion);
// 0 when the user exists (and, with a password, the password is right); 109, 212 or 928.
int psVerifyLocalUsernamePassword(char* user, char* password);
// The name under which passwords are stored: the SERVERNAME option value.
char* psGetServerName(char* sessionServer, char* optionServer);
// The real user's name (at least 65 bytes).
void psGetOwner(char* name);

// ---- Id-name cache --------------------------------------------------------------
// Names of user and group numbers, shared by the threads of one backup or restore:
// two rings (users, groups) of at most 128 entries each, most recently used first.

enum : int { ID_KIND_USER = 0, ID_KIND_GROUP = 1, ID_RING_MAX = 128 };

struct S_IdNode {
  uint32_t id;
  char* name;  // checked allocator
  S_IdNode* prev;
  S_IdNode* next;
};

struct MutexDesc;
struct idObjectPriv {
  MutexDesc* mutex;
  uint32_t numUsers;
  uint32_t numGroups;
  S_IdNode* users;   // head: the most recently used
  S_IdNode* groups;
};

struct idObject_t;
typedef int (*idObjGetNameFn)(idObject_t* obj, unsigned id, char* name, int kind);
struct idObject_t {
  idObjGetNameFn idObjGetName;  // idObjGetName below
  idObjectPriv* priv;
};

// A new cache, or null when memory or the mutex cannot be had.
idObject_t* new_idObject();
// Frees every entry and name, the mutex and the object (null ignored).
void delete_idObject(idObject_t* obj);
// The name of user (kind 0) or group (kind 1) number id into name (at least
// PS_ID_NAME_SIZE bytes), through the cache: 0; 102 when the name cannot be kept; 109
// for a bad kind, no object or no output.
int idObjGetName(idObject_t* obj, unsigned id, char* name, int kind);
// The same looked up once without a cache: 0 or 109.
int GetSingleIDName(unsigned id, char* name, int kind);
// Bytes of a name given by idObjGetName and GetSingleIDName.
enum : int { PS_ID_NAME_SIZE = 65 };

struct fileSpec_t;
// The actual full name of a file-name object when it uses a volume alias, else its
// full name; null when it cannot be built.
char* psGetFullName(fileSpec_t* fspec);
