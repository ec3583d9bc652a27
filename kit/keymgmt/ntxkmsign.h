// Signing with a PrivateKeyInfo, digests over plain records, key sizes, the entry of
// a label with its trust flag, and names built from name records.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/keymgmt/ntxkmdat.h"

class NTXASNAlgorithmID;
class NTXASNBitString;
class NTXASNKeyRecord;
class NTXASNPrivateKeyInfo;
class NTXASNSubjectPublicKeyInfo;
class NTXASNx500Name;
class NTXBuffer;
class NTXCertItem;
class NTXDataStore;
class NTXKeyCertItem;
class NTXKRYDigestAlgorithm;
class NTXKRYKey;
class NTXStoreItem;

// A digest handle: kind 4 with its algorithm (owned), or 0 and null.
struct NTXKM_AlgorithmHandle {
  int32_t kind;
  NTXKRYDigestAlgorithm* algorithm;
};
constexpr int32_t KM_ALGORITHM_DIGEST = 4;

// Bytes of NTXKM_Calloc, or length 0 and null.
struct NTXKM_ByteBuffer {
  uint64_t length;
  unsigned char* data;
};

// Signs the bytes with the key and algorithm through the library provider; throws.
void KMCMS_SignData(const NTXASNPrivateKeyInfo& privateKey, const NTXBuffer& data,
                    const NTXASNAlgorithmID& signatureAlgorithm, NTXASNBitString& signature);

void KMCMS_InitAlgorithm(NTXKM_AlgorithmHandle* handle);
void KMCMS_FreeAlgorithm(NTXKM_AlgorithmHandle* handle);
void KMCMS_InitBuffer(NTXKM_ByteBuffer* buffer);
// Wipes and frees the bytes, then zeroes the record.
void KMCMS_FreeBuffer(NTXKM_ByteBuffer* buffer);
void KMCMS_ConvertBuffer(NTXBuffer& out, const NTXKM_ByteBuffer* in);
// Into an empty record; throws the int 79 when the bytes cannot be had.
void KMCMS_ConvertBuffer(const NTXBuffer& in, NTXKM_ByteBuffer* out);
// 0; 77 no provider; 65 null handle; 39 the provider makes none.  Under mutex 2.
int KMCMS_Make_MD2_DigestAlgorithm(NTXKM_AlgorithmHandle* handle);
int KMCMS_Make_MD5_DigestAlgorithm(NTXKM_AlgorithmHandle* handle);
int KMCMS_Make_SHA1_DigestAlgorithm(NTXKM_AlgorithmHandle* handle);
// 0, or 65 for a handle that is not a digest.
int KMCMS_DigestDataInit(NTXKM_AlgorithmHandle* handle);
int KMCMS_DigestDataUpdate(NTXKM_AlgorithmHandle* handle, const NTXKM_ByteBuffer* data);
int KMCMS_DigestDataFinal(NTXKM_AlgorithmHandle* handle, NTXKM_ByteBuffer* digest);

// The public key size in bits of the certificate or key entry of the label (not of
// requests): 0, 66, 100, 117.
int KMCMS_GetKeySize(int handle, const char* label, int* keySize);
// The key entry of the label, else its certificate entry (held by holder), or null.
NTXStoreItem* KMCMS_GetStoreItemByLabel(NTXDataStore* store, const char* label,
                                        std::unique_ptr<NTXStoreItem>& holder, NTXCertItem** cert,
                                        NTXKeyCertItem** key);
// 0 and the entry's trusted flag, or 117.
int KMCMS_GetItemTrustByLabel(NTXDataStore* store, const char* label, unsigned char* trusted);
uint32_t KMCMS_GetKeySizeInBits(const NTXASNSubjectPublicKeyInfo& key);
uint32_t KMCMS_GetKeySizeInBits(const NTXASNKeyRecord& record);
uint32_t KMCMS_GetKeySizeInBits(const NTXKRYKey& key);
// True for every size above 0.
bool IsSupportedKeySize(int keySize);
// The record's name (RFC 2253 order) into name: the text's code page, or UTF-8 when
// the composed text holds a character outside PrintableString.  Throws the record's
// return code as an int; a text the parser refuses throws the int 2.
void KMCMS_BuildName(const _ntxkm_dnitem* dn, NTXASNx500Name& name);
void KMCMS_BuildNameInUTF8(const _ntxkm_dnitem* dn, NTXASNx500Name& name);

extern "C" int NTXKM_GetKeySize(int handle, const char* label, int* keySize);
