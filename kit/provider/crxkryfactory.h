// CRXKRYAlgorithmFactory: the provider over the crypto library, built from an attach
// descriptor NTXKRYAttachInfo::CRX (its FIPS switch, random-generator selections and
// AES-NI switch go to the attachment).  Each make operation checks its arguments,
// returns a new algorithm object of this plug-in (the caller's) or null when it does
// not serve the request: a rejected size, password, salt or key buffer leaves a
// KRYALGORITHM trace record, an unsuitable key none.  The operations marked "caught"
// turn a failure of the construction into null and an exception trace record
// ("Failed to make_....").  No mutable state: any number of threads may make objects.
//
// CRXFIPSKRYAlgorithmFactory: the same provider under its own name, handed out for
// descriptors in FIPS mode; the composite's ECDSA rules look for this name.
#pragma once

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/provider/crxkryapi.h"

// Turns each request for an algorithm into an object bound to one attachment of the crypto
// library. Construction fixes the mode: it takes the descriptor and sets up the API object, and
// the const make operations then work from these two fields, which are the only state. One macro
// table lists the make operations and is expanded inside the class body to declare them. The FIPS
// subclass adds neither fields nor make operations, only an identity of its own through
// duplicate(), isKindOf() and the name methods, so that a holder of a base pointer can tell the
// two apart.
class CRXKRYAlgorithmFactory : public NTXKRYAlgorithmFactory {
 public:
  // Attaches the crypto library in the descriptor's mode; throws NTXCRXException.
  explicit CRXKRYAlgorithmFactory(const NTXKRYAttachInfo::CRX& descriptor);
  // Declaring this constructor and the destructor suppresses the implicit move constructor, so
  // building a factory from an expiring one, even with std::move, ends up here as a copy.
  CRXKRYAlgorithmFactory(const CRXKRYAlgorithmFactory& other);
  // The base destructor is virtual, so deleting through the NTXKRYAlgorithmFactory pointer that
  // duplicate() returns reaches the right class. d_api is destroyed before d_descriptor, the
  // reverse of their declaration.
  ~CRXKRYAlgorithmFactory() override;
  // Copies through a base pointer without the caller knowing the concrete class. Each subclass
  // with its own identity has to override it, or its duplicates would be plain
  // CRXKRYAlgorithmFactory objects.
  NTXKRYAlgorithmFactory* duplicate() const override;

  // The reference is to a field and ends with the factory. The generator classes in crxkrykeygen.h
  // take such a reference but keep a CRXKRYAPI by value, so they do not depend on the factory
  // staying alive.
  const CRXKRYAPI& getAPI() const { return d_api; }
  // Also a reference into this object: copy the descriptor if it has to outlast the factory.
  const NTXKRYAttachInfo::CRX& getDescriptor() const { return d_descriptor; }

// One row per make operation: returned class, method name, parameter list. The list stands in its
// own parentheses so that its commas do not split it into further macro arguments. Every row but
// the last ends in a backslash, and a // comment within the table would swallow the rows after it,
// because lines are joined before comments are removed. ECDSA key generation has two rows of one
// name, an overload by size and one by curve parameters, so a name alone does not identify a row.
// Decryption rows repeat the encryption parameters and add a trailing extra pointer. The macro
// stays defined after this header.
#define CRXKRY_FACTORY_OPERATIONS(X)                                                                         \
  X(NTXKRYRandomDataGenAlgorithm, make_Default_RandomDataGenAlgorithm, (const NTXASNCBuffer* seed))          \
  X(NTXKRYPublicKeyComputeAlgorithm, make_ECDH_PublicKeyComputeAlgorithm, (const NTXKRYKey& partnerKey))     \
  X(NTXKRYPublicKeyGenAlgorithm, make_RSA_PublicKeyGenAlgorithm, (unsigned long bits))                       \
  X(NTXKRYPublicKeyGenAlgorithm, make_DSA_PublicKeyGenAlgorithm, (unsigned long bits))                       \
  X(NTXKRYPublicKeyGenAlgorithm, make_ECDSA_PublicKeyGenAlgorithm, (unsigned long bits))                     \
  X(NTXKRYPublicKeyGenAlgorithm, make_ECDSA_PublicKeyGenAlgorithm, (const NTXASNECParameters& parameters))   \
  X(NTXKRYSecretKeyGenAlgorithm, make_DES_SecretKeyGenAlgorithm, ())                                         \
  X(NTXKRYSecretKeyGenAlgorithm, make_DES2KEY_SecretKeyGenAlgorithm, ())                                     \
  X(NTXKRYSecretKeyGenAlgorithm, make_DES3KEY_SecretKeyGenAlgorithm, ())                                     \
  X(NTXKRYSecretKeyGenAlgorithm, make_RC2_SecretKeyGenAlgorithm, (unsigned long bits))                       \
  X(NTXKRYSecretKeyGenAlgorithm, make_RC4_SecretKeyGenAlgorithm, (unsigned long bits))                       \
  X(NTXKRYSecretKeyGenAlgorithm, make_PBEDESWithMD2_SecretKeyGenAlgorithm,                                   \
    (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations))                    \
  X(NTXKRYSecretKeyGenAlgorithm, make_PBEDESWithMD5_SecretKeyGenAlgorithm,                                   \
    (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations))                    \
  X(NTXKRYSecretKeyGenAlgorithm, make_PBEDESWithSHA1_SecretKeyGenAlgorithm,                                  \
    (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations))                    \
  X(NTXKRYSecretKeyGenAlgorithm, make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm,                              \
    (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations))                    \
  X(NTXKRYSecretKeyGenAlgorithm, make_PFXRC2WithSHA1_SecretKeyGenAlgorithm,                                  \
    (unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations)) \
  X(NTXKRYSecretKeyGenAlgorithm, make_PFXRC4WithSHA1_SecretKeyGenAlgorithm,                                  \
    (unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations)) \
  X(NTXKRYSecretKeyGenAlgorithm, make_AES_SecretKeyGenAlgorithm, (unsigned long bits))                       \
  X(NTXKRYDigestAlgorithm, make_MD2_DigestAlgorithm, ())                                                     \
  X(NTXKRYDigestAlgorithm, make_MD5_DigestAlgorithm, ())                                                     \
  X(NTXKRYDigestAlgorithm, make_SHA1_DigestAlgorithm, ())                                                    \
  X(NTXKRYDigestAlgorithm, make_SHA256_DigestAlgorithm, ())                                                  \
  X(NTXKRYDigestAlgorithm, make_SHA384_DigestAlgorithm, ())                                                  \
  X(NTXKRYDigestAlgorithm, make_SHA512_DigestAlgorithm, ())                                                  \
  X(NTXKRYDigestAlgorithm, make_SHA224_DigestAlgorithm, ())                                                  \
  X(NTXKRYDigestAlgorithm, make_MD2_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                     \
  X(NTXKRYDigestAlgorithm, make_MD5_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                     \
  X(NTXKRYDigestAlgorithm, make_SHA1_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                    \
  X(NTXKRYDigestAlgorithm, make_SHA256_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                  \
  X(NTXKRYDigestAlgorithm, make_SHA384_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                  \
  X(NTXKRYDigestAlgorithm, make_SHA512_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                  \
  X(NTXKRYDigestAlgorithm, make_SHA224_KeyedDigestAlgorithm, (const NTXASNCBuffer& macKey))                  \
  X(NTXKRYSignatureAlgorithm, make_MD2WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                    \
  X(NTXKRYSignatureAlgorithm, make_MD5WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                    \
  X(NTXKRYSignatureAlgorithm, make_SHA1WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                   \
  X(NTXKRYSignatureAlgorithm, make_SHA1WithDSA_SignatureAlgorithm, (const NTXKRYKey& key))                   \
  X(NTXKRYSignatureAlgorithm, make_SHA256WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                 \
  X(NTXKRYSignatureAlgorithm, make_SHA384WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                 \
  X(NTXKRYSignatureAlgorithm, make_SHA512WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                 \
  X(NTXKRYSignatureAlgorithm, make_SHA224WithRSA_SignatureAlgorithm, (const NTXKRYKey& key))                 \
  X(NTXKRYSignatureAlgorithm, make_ECDSAWithSHA1_SignatureAlgorithm, (const NTXKRYKey& key))                 \
  X(NTXKRYSignatureAlgorithm, make_ECDSAWithSHA256_SignatureAlgorithm, (const NTXKRYKey& key))               \
  X(NTXKRYSignatureAlgorithm, make_ECDSAWithSHA384_SignatureAlgorithm, (const NTXKRYKey& key))               \
  X(NTXKRYSignatureAlgorithm, make_ECDSAWithSHA512_SignatureAlgorithm, (const NTXKRYKey& key))               \
  X(NTXKRYSignatureAlgorithm, make_ECDSAWithSHA224_SignatureAlgorithm, (const NTXKRYKey& key))               \
  X(NTXKRYVerificationAlgorithm, make_MD2WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))              \
  X(NTXKRYVerificationAlgorithm, make_MD5WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))              \
  X(NTXKRYVerificationAlgorithm, make_SHA1WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))             \
  X(NTXKRYVerificationAlgorithm, make_SHA1WithDSA_VerificationAlgorithm, (const NTXKRYKey& key))             \
  X(NTXKRYVerificationAlgorithm, make_SHA256WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))           \
  X(NTXKRYVerificationAlgorithm, make_SHA384WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))           \
  X(NTXKRYVerificationAlgorithm, make_SHA512WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))           \
  X(NTXKRYVerificationAlgorithm, make_SHA224WithRSA_VerificationAlgorithm, (const NTXKRYKey& key))           \
  X(NTXKRYVerificationAlgorithm, make_ECDSAWithSHA1_VerificationAlgorithm, (const NTXKRYKey& key))           \
  X(NTXKRYVerificationAlgorithm, make_ECDSAWithSHA256_VerificationAlgorithm, (const NTXKRYKey& key))         \
  X(NTXKRYVerificationAlgorithm, make_ECDSAWithSHA384_VerificationAlgorithm, (const NTXKRYKey& key))         \
  X(NTXKRYVerificationAlgorithm, make_ECDSAWithSHA512_VerificationAlgorithm, (const NTXKRYKey& key))         \
  X(NTXKRYVerificationAlgorithm, make_ECDSAWithSHA224_VerificationAlgorithm, (const NTXKRYKey& key))         \
  X(NTXKRYEncryptionAlgorithm, make_RSAPKCS_EncryptionAlgorithm, (const NTXKRYKey& key))                     \
  X(NTXKRYEncryptionAlgorithm, make_RSA_EncryptionAlgorithm, (const NTXKRYKey& key))                         \
  X(NTXKRYEncryptionAlgorithm, make_DESCBCIV8_EncryptionAlgorithm,                                           \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding))                                           \
  X(NTXKRYEncryptionAlgorithm, make_DES2KEYEDECBCIV8_EncryptionAlgorithm,                                    \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding))                                           \
  X(NTXKRYEncryptionAlgorithm, make_DES3KEYEDECBCIV8_EncryptionAlgorithm,                                    \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding))                                           \
  X(NTXKRYEncryptionAlgorithm, make_RC2CBCIV8_EncryptionAlgorithm,                                           \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding))                                           \
  X(NTXKRYEncryptionAlgorithm, make_RC4_EncryptionAlgorithm, (const NTXKRYKey& key))                         \
  X(NTXKRYEncryptionAlgorithm, make_AESCBC_EncryptionAlgorithm,                                              \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding))                                           \
  X(NTXKRYAEADEncryptionAlgorithm, make_AESGCM_EncryptionAlgorithm,                                          \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool flag))                                              \
  X(NTXKRYDecryptionAlgorithm, make_RSAPKCS_DecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer* extra)) \
  X(NTXKRYDecryptionAlgorithm, make_RSA_DecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer* extra)) \
  X(NTXKRYDecryptionAlgorithm, make_DESCBCIV8_DecryptionAlgorithm,                                           \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra))               \
  X(NTXKRYDecryptionAlgorithm, make_DES2KEYEDECBCIV8_DecryptionAlgorithm,                                    \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra))               \
  X(NTXKRYDecryptionAlgorithm, make_DES3KEYEDECBCIV8_DecryptionAlgorithm,                                    \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra))               \
  X(NTXKRYDecryptionAlgorithm, make_RC2CBCIV8_DecryptionAlgorithm,                                           \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra))               \
  X(NTXKRYDecryptionAlgorithm, make_RC4_DecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer* extra)) \
  X(NTXKRYDecryptionAlgorithm, make_AESCBC_DecryptionAlgorithm,                                              \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra))               \
  X(NTXKRYAEADDecryptionAlgorithm, make_AESGCM_DecryptionAlgorithm,                                          \
    (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool flag, const NTXASNCBuffer* extra))                 \
  X(NTXKRYCompressionAlgorithm, make_deflate_CompressionAlgorithm, ())                                       \
  X(NTXKRYDecompressionAlgorithm, make_deflate_DecompressionAlgorithm, ())                                   \
  X(NTXKRYEncodeAlgorithm, make_BASE64_EncodeAlgorithm, ())                                                  \
  X(NTXKRYDecodeAlgorithm, make_BASE64_DecodeAlgorithm, ())

// Pastes a row into a declaration: the row for make_RC4_SecretKeyGenAlgorithm becomes
// "NTXKRYSecretKeyGenAlgorithm* make_RC4_SecretKeyGenAlgorithm (unsigned long bits) const
// override;". The override makes the compiler refuse a row whose name, parameters or return type
// no longer fit the base class, so a row and its base declaration must change together.
#define CRXKRY_DECLARE_MAKE(Kind, op, params) Kind* op params const override;
  // Each declaration made here needs a matching definition. Two points matter when passing
  // arguments on to the generators of crxkrykeygen.h. The public key generator accepts an EC size
  // it cannot serve and throws only when generating, so an early refusal has to come from the make
  // operation; the 521-bit curve is asked for as 512. The digest number depends on the
  // constructor: 0 means MD2 in the PKCS#5 form but SHA-1 in the PKCS#12 form.
  CRXKRY_FACTORY_OPERATIONS(CRXKRY_DECLARE_MAKE)
#undef CRXKRY_DECLARE_MAKE

  bool isKindOf(const NTXString& name) const override;
  // Virtual, so it answers for the object's real class even through a base pointer, unlike the
  // static getClassName().
  NTXString getInstanceName() const override;
  // Static, hence bound at compile time: an unqualified call inside this class's methods yields
  // this class's name even when the object is a CRXFIPSKRYAlgorithmFactory.
  static NTXString getClassName();

 private:
  // Declared before d_api and therefore initialised first, whatever the order in an initialiser
  // list. Keep this order if d_api is to be set up from the stored descriptor.
  NTXKRYAttachInfo::CRX d_descriptor;
  // Held by value, so each factory has its own API object, and const make operations can use it
  // only through const access.
  CRXKRYAPI d_api;
};

// A distinct type whose purpose is its name. The make operations are inherited unchanged, and the
// mode travels in the inherited descriptor rather than in the class, so whoever chooses between
// the two classes has to go by the descriptor's FIPS switch. An operation added to the table
// reaches this class without further change.
class CRXFIPSKRYAlgorithmFactory : public CRXKRYAlgorithmFactory {
 public:
  // The base constructor does the attaching, so its NTXCRXException passes through here and no
  // object comes into being.
  explicit CRXFIPSKRYAlgorithmFactory(const NTXKRYAttachInfo::CRX& descriptor);
  // Copies FIPS factory to FIPS factory. Copying one into a plain CRXKRYAlgorithmFactory also
  // compiles, but slices it: the descriptor is kept and the FIPS name is lost. Use duplicate()
  // when the concrete class is not known.
  CRXFIPSKRYAlgorithmFactory(const CRXFIPSKRYAlgorithmFactory& other);
  ~CRXFIPSKRYAlgorithmFactory() override;
  // Needed although there are no extra fields: the inherited version builds the base class, whose
  // name the ECDSA rules would not recognise.
  NTXKRYAlgorithmFactory* duplicate() const override;
  // Overridden together with getInstanceName() and getClassName(); the three must agree, or the
  // object would report one name and answer to another.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  // Hides the base's static method of the same name instead of overriding it, so the class named
  // in the call decides the result.
  static NTXString getClassName();
};
