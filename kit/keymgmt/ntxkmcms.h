// The implementation functions behind the exported ones.  Each catches what its body
// throws and returns a return code (ntxkmframe.h, KMCMS_CaughtCode).
#pragma once

#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmframe.h"

class NTXBuffer;
class NTXDataStore;
class NTXDBManager;
class NTXKRYAlgorithmFactory;
class NTXKRYCompositeAlgorithmFactory;

// Crypto provider.
// Makes the library provider with the software provider attached (once) and mutex 2.
int KMCMS_InitAlgorithmFactory();
// Attaches the asked provider to a new composite and makes it the library provider;
// on failure the previous provider stays (152 for FIPS, else the mapped code).
int KMCMS_SetCryptoInfo(const NTXKM_CryptoInfo* info);
// The library provider as it is now (null before NTXKM_Init).
NTXKRYCompositeAlgorithmFactory* KMCMS_GetAlgFactory();
// 0 start-up software, 1 crypto library FIPS, 2 crypto library, 3 BSAFE, 4 software.
int KMCMS_GetProviderKind();
// Mutex 2: guards the making of digest algorithms.
osMutexSem KMCMS_GetDigestMutex();
// A new provider for work on the entry's database (the caller deletes it), or null.
NTXKRYAlgorithmFactory* KMCMS_GetCompAlgFactory(NTXKM_DBEntry* entry);
unsigned int KMCMS_GetMaxCryptoKeySize(NTXKM_CryptoAlgorithm alg);
bool KMCMS_IsKRBGenerationAllowed(NTXKM_CryptoAlgorithm alg);

// File names (1,025-byte buffers).
constexpr unsigned long KM_NAME_SIZE = 1025;
// 66 null; 65 an out below 1,024 bytes, a name too long for it or a path that does not fit.
int KMCMS_GetFullPathName(char* out, unsigned long outSize, const char* name);
int KMCMS_GetBaseName(char* out, unsigned long outSize, const char* name);
int KMCMS_GetExtensionName(char* out, unsigned long outSize, const char* name);

// Key-database files.
int KMCMS_CreateNewKeyDb(const char* name, const char* password, long expiry, int type, bool insertCAs, bool fips,
                         int* handle);
int KMCMS_OpenKeyDb(const char* name, const char* password, bool checkExpiry, const char* mode, int* handle);
// A connected manager of the key-database file (the caller owns it), or null with no
// provider; other failures are thrown (an int return code or a kit exception).
NTXDBManager* KMCMS_ConnectKeyDbMode(const char* name, const char* password,
                                     NTXDBConnectInfo::AccessMode mode);
int KMCMS_CloseKeyDb(int handle);
// After a change of the store: a PKCS#12 file store writes its file now (its
// insertions change memory only), so a change is reported done only once it is on
// disk.  0, or the commit's return code (155 when another process holds the file).
int KMCMS_CommitStore(NTXDataStore& store);
// An insertion's answer (1 inserted) as a return code: 5 when nothing was inserted,
// else the commit's code.
int KMCMS_InsertCommitted(NTXDataStore& store, int inserted);
// The built-in trusted CA certificates into a new database.
int KMCMS_InsertDefaultTrustCACertificates(int handle);

// Passwords.
// Proves the password (cut to outSize - 1) by a read-only open; out holds it.
// checkExpiry false: the test open of a password change, which an expired password
// passes (it can still be changed).
int KMCMS_DetectRealPassword(const char* name, const char* password, char* out, unsigned outSize,
                             bool checkExpiry = true);
// The stashed password (ntx_malloc'ed; the caller wipes and frees it): 66, 103 no file,
// 86 unreadable or not a private regular file, 79; a short file gives 0 and null.
int KMCMS_RecoverKeyDbPwd(const char* stashName, char** password);
// Writes the stash file of the password (already proven) beside the database: 0, 88, 91.
int KMCMS_WriteStashFile(const char* stashName, const char* password);
int KMCMS_ChangeKeyDbPwd(const char* name, const char* oldPassword, const char* newPassword, long expiry);
int KMCMS_GetKeyDbPwdExpireTime(const char* name, const char* password, long* expiry);
int KMCMS_IsPasswordRequiredKeyDb(const char* name, bool* required);
bool KMCMS_CheckPasswordStrength(const char* password);
// length random bytes of the library provider; throws 571002 without a provider.
NTXBuffer KMCMS_GenerateRandomData(unsigned long length, const NTXBuffer* seed);

// The test seam of the clock the expiry check reads (null: the system clock).
void KMCMS_SetClock(long (*clock)());
// The time the expiry check reads.
long KMCMS_Now();

