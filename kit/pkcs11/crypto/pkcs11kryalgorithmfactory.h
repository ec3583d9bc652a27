// PKCS11KRYAlgorithmFactory: the crypto provider of one token slot.  A make operation
// returns a token algorithm object, owned by the caller, or null so that the
// composite provider asks its next provider: when the descriptor's switch for the
// family is off, when the key is not one the token can use (signatures and RSA
// encryption take token key references only; symmetric ciphers clear secret keys of
// the cipher's algorithm), when the token lacks the mechanism, or when anything
// fails while the object is made.  Verifications always answer null.  A signature is
// made for every token key reference: its object reads the mechanism list at each init.
#pragma once

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryfactory.h"

class SlotManager;

class PKCS11KRYAlgorithmFactory : public NTXKRYAlgorithmFactory {
 public:
  // Keeps its own copy of the slot manager (sharing its slot state) and of info.
  PKCS11KRYAlgorithmFactory(const SlotManager& slotManager, const NTXKRYAttachInfo::PKCS11& info);
  PKCS11KRYAlgorithmFactory(const PKCS11KRYAlgorithmFactory& other);
  ~PKCS11KRYAlgorithmFactory() override;
  NTXKRYAlgorithmFactory* duplicate() const override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXKRYRandomDataGenAlgorithm* make_Default_RandomDataGenAlgorithm(const NTXASNCBuffer* seed) const override;
  NTXKRYPublicKeyGenAlgorithm* make_RSA_PublicKeyGenAlgorithm(unsigned long bits) const override;
  // 256, 384 or 512 bits (512 is P-521); any other size, 521 included, writes "Invalid
  // primeBits" and answers null.
  NTXKRYPublicKeyGenAlgorithm* make_ECDSA_PublicKeyGenAlgorithm(unsigned long bits) const override;
  NTXKRYPublicKeyGenAlgorithm* make_ECDSA_PublicKeyGenAlgorithm(const NTXASNECParameters& parameters) const override;

#define P11_DIGEST(name)                                                                  \
  NTXKRYDigestAlgorithm* make_##name##_DigestAlgorithm() const override;                 \
  NTXKRYDigestAlgorithm* make_##name##_KeyedDigestAlgorithm(const NTXASNCBuffer& macKey) const override;
  P11_DIGEST(MD5)
  P11_DIGEST(SHA1)
  P11_DIGEST(SHA256)
  P11_DIGEST(SHA384)
  P11_DIGEST(SHA512)
  P11_DIGEST(SHA224)
#undef P11_DIGEST

#define P11_SIGNATURE(name)                                                                         \
  NTXKRYSignatureAlgorithm* make_##name##_SignatureAlgorithm(const NTXKRYKey& key) const override;     \
  NTXKRYVerificationAlgorithm* make_##name##_VerificationAlgorithm(const NTXKRYKey& key) const override;
  P11_SIGNATURE(MD5WithRSA)
  P11_SIGNATURE(SHA1WithRSA)
  P11_SIGNATURE(SHA256WithRSA)
  P11_SIGNATURE(SHA384WithRSA)
  P11_SIGNATURE(SHA512WithRSA)
  P11_SIGNATURE(SHA224WithRSA)
  P11_SIGNATURE(ECDSAWithSHA1)
  P11_SIGNATURE(ECDSAWithSHA256)
  P11_SIGNATURE(ECDSAWithSHA384)
  P11_SIGNATURE(ECDSAWithSHA512)
  P11_SIGNATURE(ECDSAWithSHA224)
#undef P11_SIGNATURE

  NTXKRYEncryptionAlgorithm* make_RSAPKCS_EncryptionAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYDecryptionAlgorithm* make_RSAPKCS_DecryptionAlgorithm(const NTXKRYKey& key,
                                                              const NTXASNCBuffer* extra) const override;
  NTXKRYEncryptionAlgorithm* make_RSA_EncryptionAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYDecryptionAlgorithm* make_RSA_DecryptionAlgorithm(const NTXKRYKey& key,
                                                          const NTXASNCBuffer* extra) const override;

#define P11_CIPHER(name)                                                                                   \
  NTXKRYEncryptionAlgorithm* make_##name##_EncryptionAlgorithm(const NTXKRYKey& key, const NTXASNCBuffer& iv, \
                                                               bool padding) const override;               \
  NTXKRYDecryptionAlgorithm* make_##name##_DecryptionAlgorithm(const NTXKRYKey& key, const NTXASNCBuffer& iv, \
                                                               bool padding, const NTXASNCBuffer* extra)    \
      const override;
  P11_CIPHER(DESCBCIV8)
  P11_CIPHER(DES3KEYEDECBCIV8)
  P11_CIPHER(RC2CBCIV8)
  P11_CIPHER(AESCBC)
#undef P11_CIPHER
  NTXKRYEncryptionAlgorithm* make_RC4_EncryptionAlgorithm(const NTXKRYKey& key) const override;
  NTXKRYDecryptionAlgorithm* make_RC4_DecryptionAlgorithm(const NTXKRYKey& key,
                                                          const NTXASNCBuffer* extra) const override;

  const NTXKRYAttachInfo::PKCS11& getDescriptor() const { return descriptor; }

 private:
  NTXKRYSignatureAlgorithm* signature(int kind, const NTXKRYKey& key) const;
  NTXKRYDigestAlgorithm* digest(int kind) const;
  NTXKRYDigestAlgorithm* keyedDigest(int kind, const NTXASNCBuffer& key) const;
  NTXKRYEncryptionAlgorithm* cipherEncryption(int kind, NTXKRYKey::Algorithm algorithm, const NTXKRYKey& key,
                                              const NTXASNCBuffer* iv, bool padding) const;
  NTXKRYDecryptionAlgorithm* cipherDecryption(int kind, NTXKRYKey::Algorithm algorithm, const NTXKRYKey& key,
                                              const NTXASNCBuffer* iv, bool padding) const;

  SlotManager* slotManager;  // owned copy; the const make operations hand it on
  NTXKRYAttachInfo::PKCS11 descriptor;
};
