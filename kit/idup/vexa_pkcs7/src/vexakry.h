// NTXVEXAKry: the library's one doorway to cryptography.  Each operation turns the
// builder's buffers into kit keys, calls one NTXKRYUtility function with the
// environment's provider and turns a kit exception into a status: 46 digest, 47
// encryption, 48 decryption, 55 signing, 8 unsupported digest, 1 no memory.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"

typedef const NTXKRYAlgorithmFactory* VEXAFactory;

class NTXVEXAKry {
 public:
  static unsigned generateKey_RC2(int keyBits, NTXASNBuffer& iv, NTXASNBuffer& key, VEXAFactory f);
  static unsigned generateKey_RC4(int keyBits, NTXASNBuffer& key, VEXAFactory f);
  static unsigned generateKey_DES(NTXASNBuffer& key, NTXASNBuffer& iv, VEXAFactory f);
  static unsigned generateKey_DES3KEY(NTXASNBuffer& key, NTXASNBuffer& iv, VEXAFactory f);
  static unsigned generateKey_AES(int keyBits, NTXASNBuffer& iv, NTXASNBuffer& key, VEXAFactory f);

  // RSA PKCS#1 v1.5 key transport, over a read cursor or over the builder's buffer;
  // both forms do the same.
  static unsigned encryptData_RSAPKCS(const NTXKRYKey& publicKey, const NTXASNCBuffer& data, NTXASNBuffer& out,
                                      VEXAFactory f);
  static unsigned encryptData_RSAPKCS(const NTXKRYKey& publicKey, const NTXASNBuffer& data, NTXASNBuffer& out,
                                      VEXAFactory f);
  static unsigned decryptData_RSAPKCS(const NTXASNCBuffer& data, const NTXKRYKey& privateKey, NTXASNBuffer** out,
                                      VEXAFactory f);
  static unsigned decryptData_RSAPKCS(const NTXASNBuffer& data, const NTXKRYKey& privateKey, NTXASNBuffer** out,
                                      VEXAFactory f);
#define VEXA_DECLARE_SYMMETRIC(name)                                                                           \
  static unsigned encryptData_##name(const NTXASNCBuffer& in, const NTXASNAlgorithmID& algorithm,               \
                                     const NTXASNBuffer& key, NTXBuffer& out, VEXAFactory f);                   \
  static unsigned decryptData_##name(const NTXASNBuffer& key, const NTXASNAlgorithmID& algorithm,               \
                                     const NTXASNCBuffer& in, NTXBuffer& out, VEXAFactory f);
  VEXA_DECLARE_SYMMETRIC(RC2CBCIV8)
  VEXA_DECLARE_SYMMETRIC(RC4)
  VEXA_DECLARE_SYMMETRIC(DESCBCIV8)
  VEXA_DECLARE_SYMMETRIC(DES3KEYEDECBCIV8)
  VEXA_DECLARE_SYMMETRIC(AESCBC)
#undef VEXA_DECLARE_SYMMETRIC

#define VEXA_DECLARE_DIGEST(name) \
  static unsigned digestData_##name(const NTXASNCBuffer& data, NTXASNBuffer** out, VEXAFactory f);
  VEXA_DECLARE_DIGEST(MD2)
  VEXA_DECLARE_DIGEST(MD5)
  VEXA_DECLARE_DIGEST(SHA1)
  VEXA_DECLARE_DIGEST(SHA224)
  VEXA_DECLARE_DIGEST(SHA256)
  VEXA_DECLARE_DIGEST(SHA384)
  VEXA_DECLARE_DIGEST(SHA512)
#undef VEXA_DECLARE_DIGEST
  // The digest of quality-of-signing code (1 MD5 .. 6 SHA-512); 28 for another code.
  static unsigned digestByCode(int code, const NTXASNCBuffer& data, NTXASNBuffer** out, VEXAFactory f);

  // The PKCS#1 v1.5 RSA signature of data with the digest of digestAlgorithm: the
  // provider's signature function for a token key and for SHA-2; for MD5, MD2 and SHA-1
  // with a key-database key the DigestInfo under the RSA PKCS#1 transform.
  static unsigned sign(bool use_kit_signature, const NTXASNAlgorithmID& digestAlgorithm,
                       const NTXASNAlgorithmID& signatureAlgorithm, const NTXKRYKey& privateKey,
                       const NTXASNCBuffer& data, NTXBuffer& signature, VEXAFactory f);

  // The IV of an algorithm identifier's parameters: an OCTET STRING, or with rc2 either
  // form of the RC2-CBC parameter; false when there is none.
  static bool ivOf(const NTXASNAlgorithmID& algorithm, NTXASNBuffer& iv, bool rc2);
};
