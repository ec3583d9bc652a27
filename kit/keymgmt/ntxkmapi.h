// The key-management library's exported functions.  Every one returns a return code
// of ntxkmerr.h (0 is success) unless its line says otherwise, never throws, and
// returns NTXKM_ERR_NULL_PARAMETER (66) for a required pointer that is null before it
// writes anything.  Strings and blocks handed out come from NTXKM_Malloc and are freed
// with NTXKM_Free.  NTXKM_Init is called once, before any other thread uses the library.
//
// Passwords: a password is copied into a wiped 129-byte buffer (at most 128 characters;
// a longer one is cut); one of 9 or more characters is first proven by a read-only test
// open of the database, whose failure is returned.  An empty database password is
// accepted: the key database then protects its private keys with the kit's built-in
// default password, which is no protection at all.
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmerr.h"

// A library mutex number: 1 to 10, 0 for none.
typedef int32_t osMutexSem;
// A key algorithm as the key-size questions take it (0 to 7).
typedef int NTXKM_CryptoAlgorithm;

// The crypto provider the caller asks for (only these two bytes are read).
struct NTXKM_CryptoInfo {
  unsigned char fipsMode;  // 1: FIPS mode
  unsigned char provider;  // 0 system default, 1 BSAFE, 2 the crypto library
};

// A database described for NTXKM_OpenKeyDbX, NTXKM_ChangeKeyDbPwdX and
// NTXKM_IsPasswordRequired (the caller owns it and its strings).
struct NTXKM_KeyDbInfo {
  int32_t dbType;             // 1 key-database file, 2 PKCS#11 token, 3 legacy key ring; others as 1
  const char* keyDbFileName;  // key-database (or PKCS#12) file
  const char* moduleName;     // PKCS#11 module file
  const char* tokenLabel;     // token label
  const char* reserved[4];    // not read by the library
  const char* password;
  const char* secondString;   // the new password (change) or the access mode "ro"/"rw" (open)
  unsigned char useAccessMode;  // open: non-zero passes secondString on as the access mode
  int64_t newPasswordExpiry;  // change: the new password's expiry, seconds since 1970 (0 none)
};
// The same record as a database's location (the key-database tool's name for it).
typedef NTXKM_KeyDbInfo NTXKM_KeyDbLocation;

extern "C" {

// Library life and trace.
int NTXKM_Init(void);
// Releases the PKCS#11 module managers only (open tokens stay usable).
void NTXKM_CleanAll(void);
// 0 when the kit trace (or, for the debug-log request, the debug log) was switched on, else 1.
int NTXKM_StartTrace(const char* tag, const char* fileName, unsigned long levelFlags, unsigned long componentFlags);
// Switches the kit trace off; 0.
int NTXKM_StopTrace(void);

// The library allocator (the kit allocator with its default hooks).
void* NTXKM_Malloc(unsigned long size);
void* NTXKM_Calloc(unsigned long count, unsigned long size);
void* NTXKM_Realloc(void* block, unsigned long size);
void NTXKM_Free(void* block);
// Null for null.
char* NTXKM_Strdup(const char* text);

// Crypto provider.  0xFFFFFFFF (no limit) for 1, 2, 4 to 7; 0 otherwise.
unsigned int NTXKM_GetMaxCryptoKeySize(NTXKM_CryptoAlgorithm alg);
// Always 0.
int NTXKM_IsKRBGenerationAllowed(NTXKM_CryptoAlgorithm alg);
// 65 for a null record or a provider other than 0 to 2; 153 for FIPS with BSAFE;
// 152 when FIPS mode cannot be attached.  A failed attach keeps the previous provider.
int NTXKM_SetCryptoInfo(const NTXKM_CryptoInfo* info);
// The crypto library in FIPS mode (on) or in standard mode (off).
int NTXKM_SetFIPSOn(bool on);

// Key-database files.  A name ending in ".p12" (or type 5) is a PKCS#12 file; types
// 1, 0 and -1 a key-database file with its ".rdb" and ".crl" files; other types 121.
// An existing key file, request database or CRL file gives 9 and touches nothing.
int NTXKM_CreateNewKeyDbEx(const char* fileName, const char* password, long expiry, int type, bool insertCAs,
                           bool fips, int* handle);
int NTXKM_CreateNewKeyDb(const char* fileName, const char* password, long expiry, int* handle);
int NTXKM_CreateNewKeyDbFIPS(const char* fileName, const char* password, long expiry, int* handle);
// A null password reads the stash file; mode "rw" (null) or "ro", else 65.  An expired
// password gives 70.
int NTXKM_OpenKeyDbMode(const char* fileName, const char* password, const char* mode, int* handle);
int NTXKM_OpenKeyDb(const char* fileName, const char* password, int* handle);
// Opens the key database of a request-database name (its extension becomes ".kdb").
int NTXKM_OpenReqKeyDb(const char* fileName, const char* password, int* handle);
int NTXKM_OpenKeyDbX(const NTXKM_KeyDbInfo* info, int* handle);
// 100 for handle 0; 0 for any other handle, known or not.
int NTXKM_CloseKeyDb(int handle);
// True when the path names an existing file system object.
bool NTXKM_IsFilePresent(const char* path);
// The name with its extension replaced ("keys.rdb" gets ".rdb" once more); out holds
// strlen(name) + 5 bytes; 114 for an empty name or one whose only dot is its first character.
int NTXKM_GetReqDbFileName(const char* keyDbName, char* out);
int NTXKM_GetCrlDbFileName(const char* keyDbName, char* out);
int NTXKM_GetKeyDbPwdStashFileName(const char* keyDbName, char* out);
// Removes the key file, request database and CRL file that exist (not the stash file); 0.
int NTXKM_RemoveKeyDb(const char* keyDbName);
// 100 for an unknown handle or one naming itself; 135 when the secondary serves another.
int NTXKM_SetSecondaryKeyDb(int handle, int secondaryHandle);
// 136 when the database has no secondary.
int NTXKM_UnsetSecondaryKeyDb(int handle);

// Passwords.  The stash file (the name with ".sth") is masked, not encrypted: it hides
// the password from a casual look only, and its owner-only mode is its protection.
int NTXKM_ChangeKeyDbPwd(const char* fileName, const char* oldPassword, const char* newPassword, long expiry);
int NTXKM_ChangeKeyDbPwdX(const NTXKM_KeyDbInfo* info);
int NTXKM_StashKeyDbPwd(const char* fileName, const char* password);
int NTXKM_GetKeyDbPwdExpireTime(const char* fileName, const char* password, long* expiry);
int NTXKM_IsPasswordRequired(const NTXKM_KeyDbInfo* info, bool* required);
// 1 when strong (14 or more characters, no character more than 3 times or 3 times in a
// row, upper and lower case, a digit or another character), 0 when weak or null.
int NTXKM_CheckPasswordStrength(const char* password);
// length random printable characters (space to tilde) and a zero byte into out
// (length + 1 bytes); 65 for a negative length, 66 for a null out.
int NTXKM_GenerateRandomData(int length, char* out);
// The line typed on the controlling terminal without echo (at most 128 characters),
// or null for no terminal or an empty line.
char* NTXKM_GetPassword(const char* prompt);

// Legacy key rings, a format to convert from, to and from key-database files.  A
// key-ring password of more than 8 characters is tried whole, then as its first 8 and
// its first 32 characters.  The password's expiry is carried over unchanged.
int NTXKM_Kyr2Kdb(const char* keyRingFile, const char* keyRingPassword, const char* keyDbFile,
                  const char* keyDbPassword);
int NTXKM_Kdb2Kyr(const char* keyDbFile, const char* keyDbPassword, const char* keyRingFile,
                  const char* keyRingPassword);

// Chain validators over the trusted certificates of an open database (read once),
// with an LDAP directory as the source of revocation lists, and certificate lists.
class QEMVALManager;
struct NTXKM_LDAPConnInfo;
// methodFlags 1 X.509, 2 PKIX, 3 both; 66 for a value with neither; 100 handle.
int NTXKM_CreateCertChainValidator(int handle, int methodFlags, QEMVALManager** validator);
// ldapVersion 20 is version 2, any other 3.  A directory that cannot be reached gives
// 0, a record and *connectFailed 1; other failures (refused credentials) their code,
// *connectFailed 1 and no record.
int NTXKM_CreateLDAPConnInfo(const char* server, int port, const char* user, const char* password, int ldapVersion,
                             NTXKM_LDAPConnInfo** info, int* connectFailed);
// The record's directory becomes the validator's only CRL source (the record stays the
// caller's); 66 for a record without a source.
int NTXKM_InsertLDAPConnInfo(QEMVALManager* validator, NTXKM_LDAPConnInfo* info);
void NTXKM_FreeCertChainValidator(QEMVALManager** validator);
void NTXKM_FreeLDAPConnInfo(NTXKM_LDAPConnInfo** info);
// One DER certificate as a record; *item untouched on a failure.
int NTXKM_ExtractCertItem(const unsigned char* der, int length, NTXKM_CertItem** item);
// The list takes the item at its end.
int NTXKM_AppendCertItem(NTXKM_CertItemList** list, NTXKM_CertItem* item);
// The last node is validated with the nodes before it offered as its chain: 0 and
// *valid 1, or the mapped validation code.
int NTXKM_ValidateCertChainList(QEMVALManager* validator, NTXKM_CertItemList* list, unsigned char* valid);
// A certs-only PKCS#7 signedData of the list in its order (NTXKM_Free frees *data).
int NTXKM_BuildPKCS7Data(NTXKM_CertItemList* list, unsigned char** data, int* length);

// PKCS#11 token labels, in slot order: 151 when no slot holds a token, 140 for a module
// that cannot be loaded.
int NTXKM_GetCryptoTokenLabelList(const char* moduleName, NTXKM_LabelList** labels);

}  // extern "C"
