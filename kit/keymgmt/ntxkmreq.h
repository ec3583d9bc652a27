// PKCS#10 certificate requests: a new key pair with its request kept pending in the
// database, requests re-made for keys the database holds, and the builders and the
// signature-algorithm table that certificate making shares.
#pragma once

#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmdb.h"

class NTXASNAlgorithmID;
class NTXASNBitString;
class NTXASNCertificationRequest;
class NTXASNCertificationRequestInfo;
class NTXASNEncryptedPrivateKeyInfo;
class NTXASNKeyPairRecord;
class NTXASNKeyRecord;
class NTXASNLabelString;
class NTXASNSubjectPublicKeyInfo;
class NTXASNx500Name;
class NTXBuffer;
class NTXKRYAlgorithmFactory;
class NTXKRYKey;
class NTXKRYKeyPair;
class NTXStoreItem;

// Signature-algorithm choices.
enum KMSigAlg {
  KM_SIG_FROM_KEY = 0,
  KM_SIG_MD5_RSA = 1,
  KM_SIG_SHA1_RSA = 2,
  KM_SIG_SHA224_RSA = 3,
  KM_SIG_SHA256_RSA = 4,
  KM_SIG_SHA384_RSA = 5,
  KM_SIG_SHA512_RSA = 6,
  KM_SIG_SHA1_DSA = 10,
  KM_SIG_SHA224_DSA = 11,
  KM_SIG_SHA256_DSA = 12,
  KM_SIG_ECDSA_SHA1 = 20,
  KM_SIG_ECDSA_SHA224 = 21,
  KM_SIG_ECDSA_SHA256 = 22,
  KM_SIG_ECDSA_SHA384 = 23,
  KM_SIG_ECDSA_SHA512 = 24,
};

// The choice of the entry points that take none: SHA-1 with RSA when the provider is
// the crypto library in FIPS mode (kind 1), else MD5 with RSA.
int KMCMS_DefaultSigAlg();
// The AlgorithmIdentifier of the choice (0: from the key's algorithm; RSA SHA-1,
// DSA SHA-1, EC ECDSA with SHA-256).  RSA identifiers carry NULL parameters, DSA and
// ECDSA identifiers none.  0, or 133.
int setAlgId(int sigAlg, const NTXKRYKey* key, NTXASNAlgorithmID& algorithmId);

// A new key pair of the choice's algorithm and the size rules below: 0, 65 (no such
// choice), 41 (size refused).
int KMCMS_GenerateKeyPair(int sigAlg, int keySize, const NTXKRYAlgorithmFactory* factory, NTXKRYKeyPair& pair);

// Version 0, the subject and key, and the caller's [0] attributes (empty: A0 00).
void KMCMS_BuildCertificationRequestInfo(const NTXASNx500Name& subject, const NTXASNSubjectPublicKeyInfo& publicKey,
                                         const NTXBuffer& attributes, NTXASNCertificationRequestInfo& info);
void KMCMS_BuildCertificationRequest(const NTXASNCertificationRequestInfo& info,
                                     const NTXASNAlgorithmID& signatureAlgorithm, const NTXASNBitString& signature,
                                     NTXASNCertificationRequest& request);
void KMCMS_BuildKeyPairRecord(const NTXASNCertificationRequest& request, const NTXASNEncryptedPrivateKeyInfo& key,
                              const NTXASNLabelString& label, NTXASNKeyPairRecord& record);
// The text as the label's VisibleString alternative; throws the core's code.
void KMCMS_ConvertToNTXASNLabelString(const char* text, NTXASNLabelString& label);

// Key sizes: RSA 0 means 2048 and 1024 to 4096 are made; DSA 0 means 2048; EC 0
// means the choice's size (256, 384 for 23, 512 for 24) and 256, 384, 512 are made;
// anything else 41.
int KMCMS_CreateNewCertReqSigExt(int handle, const char* label, int keySize, const _ntxkm_dnitem* subject, int sigAlg,
                                 const unsigned char* attributes, int attributesLength, const char* requestFile,
                                 unsigned char** request, int* requestLength);
int KMCMS_CreateNewCertReq(int handle, const char* label, int keySize, const _ntxkm_dnitem* subject,
                           const char* requestFile, unsigned char** request, int* requestLength);
int KMCMS_ReCreateCertReqSig(int handle, const char* label, int sigAlg, const unsigned char* attributes,
                             int attributesLength, const char* requestFile, unsigned char** request,
                             int* requestLength);
int KMCMS_ReCreateCertReq(int handle, const char* label, const char* requestFile, unsigned char** request,
                          int* requestLength);
int KMCMS_ReCreateCertReqFromStoreItemSig(NTXKM_DBEntry* entry, NTXStoreItem* item, const NTXBuffer& attributes,
                                          int sigAlg, NTXBuffer& request);
int KMCMS_ReCreateCertReqFromKeyRecordSig(const NTXASNKeyRecord& record, const char* password, int sigAlg,
                                          NTXBuffer& request);
int KMCMS_ReCreateCertReqFromKeyRecord(const NTXASNKeyRecord& record, const char* password, NTXBuffer& request);
int KMCMS_ReCreateCertReqFromKeyPairRecord(const NTXASNKeyPairRecord& record, NTXBuffer& request);

extern "C" {
int NTXKM_CreateNewCertReq(int handle, const char* label, int keySize, _ntxkm_dnitem* subject,
                           const char* requestFile, unsigned char** request, int* requestLength);
int NTXKM_CreateNewCertReqSigExt(int handle, const char* label, int keySize, _ntxkm_dnitem* subject, int sigAlg,
                                 const unsigned char* attributes, int attributesLength, const char* requestFile,
                                 unsigned char** request, int* requestLength);
int NTXKM_ReCreateCertReq(int handle, const char* label, const char* requestFile, unsigned char** request,
                          int* requestLength);
int NTXKM_ReCreateCertReqSig(int handle, const char* label, int sigAlg, const char* requestFile,
                             unsigned char** request, int* requestLength);
int NTXKM_ReCreateCertReqSigExt(int handle, const char* label, int sigAlg, const unsigned char* attributes,
                                int attributesLength, const char* requestFile, unsigned char** request,
                                int* requestLength);
}
