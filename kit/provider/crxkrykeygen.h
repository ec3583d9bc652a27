// Key material from the crypto library: RSA and EC key pairs, random secret keys,
// keys and IVs derived from passwords (PKCS#5 v1.5 and PKCS#12), and random data.
// Every key, derived value and random byte comes back in a sensitive buffer.
#pragma once

#include <memory>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/provider/crxkryapi.h"

// Key pairs: the public key as SubjectPublicKeyInfo, the private key as PKCS#8
// PrivateKeyInfo.  RSA with exponent 65537; EC on the named curve of the size (256,
// 384, 512 for the 521-bit curve) or on the parameters given.
class CRXKRYPublicKeyGenAlgorithm : public NTXKRYPublicKeyGenAlgorithm {
 public:
  // An EC size other than 256, 384 and 512 is taken; its generation throws.
  CRXKRYPublicKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm, long size);
  CRXKRYPublicKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm, long size,
                              const NTXASNECParameters& parameters);
  ~CRXKRYPublicKeyGenAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXKRYKeyPair generateKeyPair() override;

 private:
  NTXKRYKeyPair generateEC();
  CRXKRYAPI d_api;
  NTXKRYKey::Algorithm d_algorithm;
  long d_size;
  NTXASNECParameters d_parameters;  // the caller's EC parameters (size 0), else empty
  crxContext d_library;
};

// Tag of the PKCS#12 form of the deriving constructor.
struct CRXKRYPKCS12Derivation {};

class CRXKRYSecretKeyGenAlgorithm : public NTXKRYSecretKeyGenAlgorithm {
 public:
  // Random keys of the algorithm (DES, DES2KEY, DES3KEY, RC2, RC4, AES) and size.
  CRXKRYSecretKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm, unsigned long keyBits);
  // PKCS#5 v1.5 (PBKDF1): digest 0 MD2, 1 MD5, 2 SHA-1, asked of the factory.
  CRXKRYSecretKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm, unsigned long keyBits,
                              const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations,
                              int digest, const NTXKRYAlgorithmFactory* factory);
  // PKCS#12 (RFC 7292 appendix B) with SHA-1 (digest 0 only); the password in its
  // PKCS#12 form (BMPString with two zero bytes).
  CRXKRYSecretKeyGenAlgorithm(const CRXKRYAPI& api, CRXKRYPKCS12Derivation, NTXKRYKey::Algorithm algorithm,
                              unsigned long keyBits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                              unsigned long iterations, int digest, const NTXKRYAlgorithmFactory* factory);
  ~CRXKRYSecretKeyGenAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // The derived key on every call, else a fresh random key.
  NTXKRYKey generateKey() override;
  // The derived IV whatever the length, else that many random bytes (0: the
  // algorithm's IV length).
  NTXBuffer generateInitVector(uint64_t length) override;

  // RFC 7292 B.2: n bytes of key (id 1) or IV (id 2) material.
  static NTXBuffer pfxComputeKey(const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations,
                                 unsigned long n, NTXKRYDigestAlgorithm& digest, unsigned u, unsigned v,
                                 unsigned char id);
  // PKCS#5 v1.5: H(password || salt), then iterations - 1 times H(T).
  static NTXBuffer pbeComputeKeyIVBuffer(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                         unsigned long iterations, NTXKRYDigestAlgorithm& digest);

 private:
  unsigned ivLength() const;
  CRXKRYAPI d_api;
  NTXKRYKey::Algorithm d_algorithm;
  unsigned long d_keyBits;
  std::unique_ptr<NTXKRYKey> d_derivedKey;
  std::unique_ptr<NTXBuffer> d_derivedIV;
};

class CRXKRYRandomDataGenAlgorithm : public NTXKRYRandomDataGenAlgorithm {
 public:
  CRXKRYRandomDataGenAlgorithm(const CRXKRYAPI& api, const NTXASNCBuffer* seed);
  ~CRXKRYRandomDataGenAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer generateRandomData(uint64_t length) override;
  void updateSeed(const NTXASNCBuffer& seed) override;

 private:
  CRXKRYAPI d_api;
};
