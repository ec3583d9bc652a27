// Private keys under a password: PKCS#8 EncryptedPrivateKeyInfo made with the
// library's schemes and read with any scheme the core knows.  The internal functions
// throw the core's exceptions; the exported ones answer return codes.
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"

class NTXASNEncryptedPrivateKeyInfo;
class NTXASNPrivateKeyInfo;
class NTXBuffer;

// Scheme 52 (PKCS#12 derivation over SHA-1, triple DES), fresh 8-byte salt, 5
// iterations: the scheme of keys inside key-database files.
void KMCMS_GetEncryptedPrivateKeyInfo(const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
                                      NTXASNEncryptedPrivateKeyInfo& out);
// Scheme 46 (MD5 and DES, PKCS#5 v1.5).
void KMCMS_GetEncryptedPrivateKeyInfoDeprecated(const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
                                                NTXASNEncryptedPrivateKeyInfo& out);
// Scheme 45 (MD2 and DES), for the legacy key-ring file.
void KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
                                                        NTXASNEncryptedPrivateKeyInfo& out);
// Decrypts with the scheme the structure names (45 to 52, 79, 81, 84).
void KMCMS_GetPrivateKeyInfo(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXBuffer& password,
                             NTXASNPrivateKeyInfo& out);

// Records of the two structures (the caller frees them).
NTXKM_EPKIItem* KMCMS_GetEPKIItemFromAsnEPKI(const NTXASNEncryptedPrivateKeyInfo& epki);
NTXKM_PrivKeyInfoItem* KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo(const NTXASNPrivateKeyInfo& key);

int KMCMS_GetEPKIItemFromPrivateKey(const unsigned char* privateKeyInfo, int32_t length, const char* password,
                                    NTXKM_EPKIItem** out);
int KMCMS_GetEPKIItemFromPrivateKeyDeprecated(const unsigned char* privateKeyInfo, int32_t length,
                                              const char* password, NTXKM_EPKIItem** out);
int KMCMS_GetPrivKeyInfoItemFromEPKIItem(const NTXKM_EPKIItem* epki, const char* password,
                                         NTXKM_PrivKeyInfoItem** out);

extern "C" {
// 66 for a missing argument; the out pointer stays null on every failure.
int NTXKM_GetEPKIItemFromPrivateKey(const unsigned char* privateKeyInfo, int32_t length, const char* password,
                                    NTXKM_EPKIItem** out);
int NTXKM_GetEPKIItemFromPrivateKeyDeprecated(const unsigned char* privateKeyInfo, int32_t length,
                                              const char* password, NTXKM_EPKIItem** out);
int NTXKM_GetPrivKeyInfoItemFromEPKIItem(const NTXKM_EPKIItem* epki, const char* password,
                                         NTXKM_PrivKeyInfoItem** out);
}
