// NTXKRYUtility's one-call operations: random data, key pairs and secret keys,
// password-based keys, digests, keyed digests, signatures, verification and ciphers,
// the key-pair check and signing and verifying by AlgorithmIdentifier.
#include <cstring>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

using ntxkry::oneCall;

namespace {

// Wraps the algorithm objects of a provider in single calls that make the object, use it once and
// return the result. A call without a provider calls itself again with a substitute, so the real
// work is written once, in the branch that has a provider. That branch hands the new algorithm and
// a lambda with the one operation to oneCall. The calls by AlgorithmIdentifier sit on top: they
// look the OID up in a table and go on to the matching named operation, and checkKeyPair uses them
// to sign and verify a fixed block.
const unsigned kKry = NTXTRACE_COMP_KRY;

enum Substitute { DEFAULT, FRESH };

// The call again with the substitute for a null provider: the process-wide default,
// or a composite built for this call alone.
template <class Again>
auto substitute(Substitute rule, Again again) {
  // The second call always gets a non-null provider, so it takes the working branch and the
  // recursion ends after one level.
  if (rule == DEFAULT) return again(&NTXKRYUtility::getDefaultAlgorithmFactory());
  // The composite lives on the stack and is destroyed when this function returns, so the repeated
  // call has to finish its work here and must not return anything that points into the composite.
  // The callers in this file return a buffer or a bool by value.
  NTXKRYCompositeAlgorithmFactory fresh;
  return again(static_cast<const NTXKRYAlgorithmFactory*>(&fresh));
}

// The IV first (only when asked), then the key.
NTXKRYKey keyWithIv(NTXKRYSecretKeyGenAlgorithm& a, NTXBuffer* iv, uint64_t ivLength) {
  // With a null iv, generateInitVector is not called at all. With one given, *iv is overwritten
  // before the key exists, so if generateKey throws, the caller's buffer already holds the new
  // value and must not be paired with an older key.
  if (iv) *iv = a.generateInitVector(ivLength);
  return a.generateKey();
}

using ntxkry::asnCheck;

}  // namespace

// Hands out a reference to an object that the composite class supplies, so the caller does not own
// it and must not delete it.
const NTXKRYAlgorithmFactory& NTXKRYUtility::getDefaultNonFIPSAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getDefaultNonFIPSAlgorithmFactory");
  return *NTXKRYCompositeAlgorithmFactory::getDefaultNonFIPSImpl();
}

NTXBuffer NTXKRYUtility::generateRandomData(unsigned long length, const NTXASNCBuffer* seed,
                                            const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateRandomData");
  // The null case passes through this function a second time, so its trace sentry is opened twice,
  // one inside the other. The same pattern is used by the other calls that take an optional
  // provider.
  if (!provider) return generateRandomData(length, seed, &getDefaultAlgorithmFactory());
  // The seed goes in when the algorithm is made, not when data is drawn, and a null seed is passed
  // on to the provider as it is.
  return oneCall(provider->make_Default_RandomDataGenAlgorithm(seed),
                 [&](NTXKRYRandomDataGenAlgorithm& a) { return a.generateRandomData(length); });
}

// The key size is given to the make operation, and generateKeyPair then takes no arguments. A size
// that a provider does not support is therefore a matter for the provider; no range is checked
// here.
#define NTXKRY_KEYPAIR(name, make)                                                                          \
  NTXKRYKeyPair NTXKRYUtility::name(unsigned long bits, const NTXKRYAlgorithmFactory* provider) {           \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, #name);                                                  \
    if (!provider) return name(bits, &getDefaultAlgorithmFactory());                                        \
    return oneCall(provider->make(bits), [](NTXKRYPublicKeyGenAlgorithm& a) { return a.generateKeyPair(); }); \
  }
NTXKRY_KEYPAIR(generateKeyPair_RSA, make_RSA_PublicKeyGenAlgorithm)
NTXKRY_KEYPAIR(generateKeyPair_DSA, make_DSA_PublicKeyGenAlgorithm)
NTXKRY_KEYPAIR(generateKeyPair_ECDSA, make_ECDSA_PublicKeyGenAlgorithm)
#undef NTXKRY_KEYPAIR

NTXKRYKeyPair NTXKRYUtility::generateKeyPair_ECDSA(const NTXASNECParameters& parameters,
                                                   const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateKeyPair_ECDSA");
  // Only the size of the curve is carried on, not the parameters themselves. A named curve of
  // secp256r1 gives 256. Parameters of another form, or a curve that getKeyBits_EC does not know,
  // give 0, and that 0 is passed to the make operation without an error being raised here.
  const unsigned long bits =
      parameters.selected() == NTXASNECParameters::NAMED_CURVE ? getKeyBits_EC(parameters.namedCurve) : 0;
  // The size is an unsigned long, so this goes to the overload that takes bits and not back to
  // this one. The parameters are not needed again, because the size has already been worked out.
  if (!provider) return generateKeyPair_ECDSA(bits, &getDefaultAlgorithmFactory());
  return oneCall(provider->make_ECDSA_PublicKeyGenAlgorithm(bits),
                 [](NTXKRYPublicKeyGenAlgorithm& a) { return a.generateKeyPair(); });
}

// The IV length is fixed for each algorithm by the macro argument, so the caller chooses only
// whether an IV is wanted, by passing a buffer or null.
#define NTXKRY_SECRET(name, make, ivLength)                                                          \
  NTXKRYKey NTXKRYUtility::name(NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider) {            \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, #name);                                           \
    if (!provider) return name(iv, &getDefaultAlgorithmFactory());                                   \
    return oneCall(provider->make(), [&](NTXKRYSecretKeyGenAlgorithm& a) { return keyWithIv(a, iv, ivLength); }); \
  }
NTXKRY_SECRET(generateKey_DES, make_DES_SecretKeyGenAlgorithm, 0)
NTXKRY_SECRET(generateKey_DES2KEY, make_DES2KEY_SecretKeyGenAlgorithm, 0)
NTXKRY_SECRET(generateKey_DES3KEY, make_DES3KEY_SecretKeyGenAlgorithm, 0)
#undef NTXKRY_SECRET

NTXKRYKey NTXKRYUtility::generateKey_RC2(unsigned long keyBits, NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateKey_RC2");
  if (!provider) return generateKey_RC2(keyBits, iv, &getDefaultAlgorithmFactory());
  return oneCall(provider->make_RC2_SecretKeyGenAlgorithm(keyBits),
                 [&](NTXKRYSecretKeyGenAlgorithm& a) { return keyWithIv(a, iv, 0); });
}

// RC4 is a stream cipher without an IV, so this call has no iv parameter and asks for the key
// directly instead of through keyWithIv.
NTXKRYKey NTXKRYUtility::generateKey_RC4(unsigned long keyBits, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateKey_RC4");
  if (!provider) return generateKey_RC4(keyBits, &getDefaultAlgorithmFactory());
  return oneCall(provider->make_RC4_SecretKeyGenAlgorithm(keyBits),
                 [](NTXKRYSecretKeyGenAlgorithm& a) { return a.generateKey(); });
}

NTXKRYKey NTXKRYUtility::generateKey_AES(unsigned long keyBits, NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateKey_AES");
  if (!provider) return generateKey_AES(keyBits, iv, &getDefaultAlgorithmFactory());
  // The IV length of 16 matches the AES block of 16 bytes, which is the same for each AES key
  // size; keyBits therefore has no influence on it.
  return oneCall(provider->make_AES_SecretKeyGenAlgorithm(keyBits),
                 [&](NTXKRYSecretKeyGenAlgorithm& a) { return keyWithIv(a, iv, 16); });
}

// Password, salt and iteration count are bound when the algorithm is made, and the IV and the key
// are then both taken from that one object. To get the two as a matching pair, ask for them in the
// same call. The iteration count is passed on as given, with no lower limit applied here.
#define NTXKRY_PBE(name, make)                                                                                \
  NTXKRYKey NTXKRYUtility::name(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,                     \
                                unsigned long iterations, NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider) { \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, #name);                                                    \
    if (!provider) return name(password, salt, iterations, iv, &getDefaultAlgorithmFactory());                \
    return oneCall(provider->make(password, salt, iterations),                                                \
                   [&](NTXKRYSecretKeyGenAlgorithm& a) { return keyWithIv(a, iv, 0); });                      \
  }
NTXKRY_PBE(generateKey_PBEDESWithMD2, make_PBEDESWithMD2_SecretKeyGenAlgorithm)
NTXKRY_PBE(generateKey_PBEDESWithMD5, make_PBEDESWithMD5_SecretKeyGenAlgorithm)
NTXKRY_PBE(generateKey_PBEDESWithSHA1, make_PBEDESWithSHA1_SecretKeyGenAlgorithm)
NTXKRY_PBE(generateKey_PFXDES3KEYWithSHA1, make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm)
#undef NTXKRY_PBE

NTXKRYKey NTXKRYUtility::generateKey_PFXRC2WithSHA1(unsigned long keyBits, const NTXASNCBuffer& password,
                                                    const NTXASNCBuffer& salt, unsigned long iterations,
                                                    NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateKey_PFXRC2WithSHA1");
  if (!provider) return generateKey_PFXRC2WithSHA1(keyBits, password, salt, iterations, iv, &getDefaultAlgorithmFactory());
  // Unlike the fixed-size password-based calls above, the key size is an extra argument and comes
  // first in the make operation, ahead of the password. The IV is still optional and is taken from
  // the same object as the key.
  return oneCall(provider->make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(keyBits, password, salt, iterations),
                 [&](NTXKRYSecretKeyGenAlgorithm& a) { return keyWithIv(a, iv, 0); });
}

NTXKRYKey NTXKRYUtility::generateKey_PFXRC4WithSHA1(unsigned long keyBits, const NTXASNCBuffer& password,
                                                    const NTXASNCBuffer& salt, unsigned long iterations,
                                                    const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generateKey_PFXRC4WithSHA1");
  if (!provider) return generateKey_PFXRC4WithSHA1(keyBits, password, salt, iterations, &getDefaultAlgorithmFactory());
  // The derivation inputs are the same as for RC2, but only a key is drawn, since the RC4 cipher
  // has no use for an IV.
  return oneCall(provider->make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(keyBits, password, salt, iterations),
                 [](NTXKRYSecretKeyGenAlgorithm& a) { return a.generateKey(); });
}

// Each expansion defines two overloads of one name: data alone gives a plain digest, and key
// followed by data gives a keyed digest. Both have the type NTXASNCBuffer, so the compiler cannot
// notice a key and data that are swapped. The key is bound at make time and only the data is
// passed to digestData. Both overloads share the same rule for a null provider.
#define NTXKRY_DIGEST(name, rule)                                                                            \
  NTXBuffer NTXKRYUtility::digestData_##name(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider) { \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "digestData_" #name);                                     \
    if (!provider)                                                                                           \
      return substitute(rule, [&](const NTXKRYAlgorithmFactory* p) { return digestData_##name(data, p); });  \
    return oneCall(provider->make_##name##_DigestAlgorithm(),                                                \
                   [&](NTXKRYDigestAlgorithm& a) { return a.digestData(data); });                            \
  }                                                                                                          \
  NTXBuffer NTXKRYUtility::digestData_##name(const NTXASNCBuffer& key, const NTXASNCBuffer& data,            \
                                             const NTXKRYAlgorithmFactory* provider) {                       \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "digestData_" #name);                                     \
    if (!provider)                                                                                           \
      return substitute(rule, [&](const NTXKRYAlgorithmFactory* p) { return digestData_##name(key, data, p); }); \
    return oneCall(provider->make_##name##_KeyedDigestAlgorithm(key),                                        \
                   [&](NTXKRYDigestAlgorithm& a) { return a.digestData(data); });                            \
  }
NTXKRY_HELPER_DIGESTS(NTXKRY_DIGEST)
#undef NTXKRY_DIGEST

#define NTXKRY_SIGNATURE(name, signRule, signText, verifyRule)                                                 \
  NTXBuffer NTXKRYUtility::signData_##name(const NTXKRYKey& privateKey, const NTXASNCBuffer& data,            \
                                           const NTXKRYAlgorithmFactory* provider) {                          \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "signData_" #name);                                        \
    if (!provider)                                                                                            \
      return substitute(signRule,                                                                             \
                        [&](const NTXKRYAlgorithmFactory* p) { return signData_##name(privateKey, data, p); }); \
    return oneCall(provider->make_##name##_SignatureAlgorithm(privateKey),                                    \
                   [&](NTXKRYSignatureAlgorithm& a) { return a.signData(data); }, signText);                  \
  }                                                                                                           \
  bool NTXKRYUtility::verifyData_##name(const NTXKRYKey& publicKey, const NTXASNCBuffer& data,                \
                                        const NTXASNCBuffer& signature, const NTXKRYAlgorithmFactory* provider) { \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "verifyData_" #name);                                      \
    if (!provider)                                                                                            \
      return substitute(verifyRule, [&](const NTXKRYAlgorithmFactory* p) {                                    \
        return verifyData_##name(publicKey, data, signature, p);                                              \
      });                                                                                                     \
    return oneCall(provider->make_##name##_VerificationAlgorithm(publicKey),                                  \
                   [&](NTXKRYVerificationAlgorithm& a) { return a.verifyData(data, signature); });            \
  }
NTXKRY_HELPER_SIGNATURES(NTXKRY_SIGNATURE)
#undef NTXKRY_SIGNATURE

bool NTXKRYUtility::verifyData_ECDSA(const NTXKRYKey& publicKey, const NTXASNCBuffer& data,
                                     const NTXASNCBuffer& signature, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "verifyData_ECDSA");
  // The bare ECDSA identifier does not name a digest, so the digests are tried in turn until one
  // verifies. A signature made with SHA384 costs three attempts, and one that matches nothing
  // costs five. The result does not tell which digest matched. An exception from any attempt
  // leaves the chain at once, so the later digests are then not tried. A null provider is passed
  // on, and each attempt finds its own substitute.
  return verifyData_ECDSAWithSHA1(publicKey, data, signature, provider) ||
         verifyData_ECDSAWithSHA256(publicKey, data, signature, provider) ||
         verifyData_ECDSAWithSHA384(publicKey, data, signature, provider) ||
         verifyData_ECDSAWithSHA512(publicKey, data, signature, provider) ||
         verifyData_ECDSAWithSHA224(publicKey, data, signature, provider);
}

namespace {

// The key recovery block is fetched before the data is encrypted, and only when the caller gave a
// buffer for it. If the algorithm has no block, that buffer keeps its former contents, so a caller
// who wants to detect this must pass in an empty one.
NTXBuffer encryptWith(NTXKRYEncryptionAlgorithm& a, const NTXASNCBuffer& data, NTXBuffer* keyRecoveryBlock) {
  if (keyRecoveryBlock)
    if (const NTXBuffer* block = a.getKeyRecoveryBlock()) *keyRecoveryBlock = *block;
  return a.encryptData(data);
}

}  // namespace

// Covers the ciphers that need nothing but a key. The key recovery block travels in opposite ways:
// encryption writes it to the caller's buffer through encryptWith, while decryption hands it to
// the make operation, so it has to be known before the algorithm object exists. The block ciphers
// further down follow the same scheme, with the IV and the padding flag added at make time.
#define NTXKRY_KEY_CIPHER(name)                                                                                \
  NTXBuffer NTXKRYUtility::encryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& data,                \
                                              NTXBuffer* keyRecoveryBlock, const NTXKRYAlgorithmFactory* provider) { \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "encryptData_" #name);                                     \
    if (!provider) return encryptData_##name(key, data, keyRecoveryBlock, &getDefaultAlgorithmFactory());     \
    return oneCall(provider->make_##name##_EncryptionAlgorithm(key),                                          \
                   [&](NTXKRYEncryptionAlgorithm& a) { return encryptWith(a, data, keyRecoveryBlock); });     \
  }                                                                                                           \
  NTXBuffer NTXKRYUtility::decryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& data,                \
                                              const NTXASNCBuffer* keyRecoveryBlock,                          \
                                              const NTXKRYAlgorithmFactory* provider) {                       \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "decryptData_" #name);                                     \
    if (!provider) return decryptData_##name(key, data, keyRecoveryBlock, &getDefaultAlgorithmFactory());     \
    return oneCall(provider->make_##name##_DecryptionAlgorithm(key, keyRecoveryBlock),                        \
                   [&](NTXKRYDecryptionAlgorithm& a) { return a.decryptData(data); });                        \
  }
NTXKRY_HELPER_KEY_CIPHERS(NTXKRY_KEY_CIPHER)
#undef NTXKRY_KEY_CIPHER

#define NTXKRY_BLOCK_CIPHER(name)                                                                              \
  NTXBuffer NTXKRYUtility::encryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding,    \
                                              const NTXASNCBuffer& data, NTXBuffer* keyRecoveryBlock,         \
                                              const NTXKRYAlgorithmFactory* provider) {                       \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "encryptData_" #name);                                     \
    if (!provider)                                                                                            \
      return encryptData_##name(key, iv, padding, data, keyRecoveryBlock, &getDefaultAlgorithmFactory());     \
    return oneCall(provider->make_##name##_EncryptionAlgorithm(key, iv, padding),                             \
                   [&](NTXKRYEncryptionAlgorithm& a) { return encryptWith(a, data, keyRecoveryBlock); });     \
  }                                                                                                           \
  NTXBuffer NTXKRYUtility::decryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding,    \
                                              const NTXASNCBuffer& data, const NTXASNCBuffer* keyRecoveryBlock, \
                                              const NTXKRYAlgorithmFactory* provider) {                       \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "decryptData_" #name);                                     \
    if (!provider)                                                                                            \
      return decryptData_##name(key, iv, padding, data, keyRecoveryBlock, &getDefaultAlgorithmFactory());     \
    return oneCall(provider->make_##name##_DecryptionAlgorithm(key, iv, padding, keyRecoveryBlock),           \
                   [&](NTXKRYDecryptionAlgorithm& a) { return a.decryptData(data); });                        \
  }
NTXKRY_HELPER_BLOCK_CIPHERS(NTXKRY_BLOCK_CIPHER)
#undef NTXKRY_BLOCK_CIPHER

// Signatures by AlgorithmIdentifier.

namespace {

using SignOp = NTXBuffer (*)(const NTXKRYKey&, const NTXASNCBuffer&, const NTXKRYAlgorithmFactory*);
using VerifyOp = bool (*)(const NTXKRYKey&, const NTXASNCBuffer&, const NTXASNCBuffer&, const NTXKRYAlgorithmFactory*);

// One row of the lookup from a signature OID to the operations that carry it out. The arcs pointer
// refers to a constant array defined elsewhere, so a row owns nothing.
struct SignatureOid {
  const unsigned* arcs;
  // Counts arcs, not bytes: an OID of seven arcs has the count 7, whatever the size of unsigned.
  unsigned count;
  SignOp sign;  // null: verification only
  // Filled in for each row of the table, so verifyData can call it without a test, whereas
  // signData has to test sign first.
  VerifyOp verify;
};

// The count is taken with sizeof, which works only while the OID constant is declared as an array
// with a known size; a pointer would give a wrong count.
#define NTXKRY_SIG_ROW(oid, name) \
  {NTXASNOID::oid, sizeof NTXASNOID::oid / sizeof(unsigned), &NTXKRYUtility::signData_##name, &NTXKRYUtility::verifyData_##name}
// Several OIDs may lead to the same operation, as the _OIW rows do with their plain counterparts.
// The search runs from the top and stops at the first match. The bare VALUE_EC_ecdsa row is the
// one without a signing operation, since it does not say which digest to use; its verification
// tries the digests in turn.
const SignatureOid kSignatureOids[] = {
    NTXKRY_SIG_ROW(VALUE_MD2WithRSASignature, MD2WithRSA),
    NTXKRY_SIG_ROW(VALUE_MD5WithRSASignature, MD5WithRSA),
    NTXKRY_SIG_ROW(VALUE_SHA1WithRSASignature, SHA1WithRSA),
    NTXKRY_SIG_ROW(VALUE_SHA1WithRSASignature_OIW, SHA1WithRSA),
    NTXKRY_SIG_ROW(VALUE_SHA224WithRSASignature, SHA224WithRSA),
    NTXKRY_SIG_ROW(VALUE_SHA256WithRSASignature, SHA256WithRSA),
    NTXKRY_SIG_ROW(VALUE_SHA384WithRSASignature, SHA384WithRSA),
    NTXKRY_SIG_ROW(VALUE_SHA512WithRSASignature, SHA512WithRSA),
    NTXKRY_SIG_ROW(VALUE_EC_ecdsa_with_SHA1, ECDSAWithSHA1),
    {NTXASNOID::VALUE_EC_ecdsa, sizeof NTXASNOID::VALUE_EC_ecdsa / sizeof(unsigned), nullptr,
     &NTXKRYUtility::verifyData_ECDSA},
    NTXKRY_SIG_ROW(VALUE_EC_ecdsa_with_SHA224, ECDSAWithSHA224),
    NTXKRY_SIG_ROW(VALUE_EC_ecdsa_with_SHA256, ECDSAWithSHA256),
    NTXKRY_SIG_ROW(VALUE_EC_ecdsa_with_SHA384, ECDSAWithSHA384),
    NTXKRY_SIG_ROW(VALUE_EC_ecdsa_with_SHA512, ECDSAWithSHA512),
    NTXKRY_SIG_ROW(VALUE_SHA1WithDSASignature, SHA1WithDSA),
    NTXKRY_SIG_ROW(VALUE_SHA1WithDSASignature_OIW, SHA1WithDSA),
    NTXKRY_SIG_ROW(VALUE_SHA224WithDSASignature, SHA224WithDSA),
    NTXKRY_SIG_ROW(VALUE_SHA256WithDSASignature, SHA256WithDSA),
};
#undef NTXKRY_SIG_ROW

// Only the OID of the identifier is compared. The result points into the static table, so it stays
// valid and must not be freed; null means that the OID has no row.
const SignatureOid* signatureRow(const NTXASNAlgorithmID& algorithm) {
  for (const SignatureOid& row : kSignatureOids)
    if (algorithm.algorithm.is_equal(row.arcs, row.count)) return &row;
  return nullptr;
}

}  // namespace

void NTXKRYUtility::signData(const NTXKRYKey& key, const NTXASNAlgorithmID& algorithm, const NTXASNCBuffer& data,
                             NTXASNBitString& signature, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "signData(ntxkrykey)");
  // The checks run before any cryptographic work, and the key type comes first: a public key is
  // refused with NTXKRY_ERR_INVALID_KEY even if the algorithm is unknown as well.
  if (key.getType() != NTXKRYKey::TYPE_PRIVATE)
    throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, "");
  const SignatureOid* row = signatureRow(algorithm);
  // An OID that can only be verified is refused in the same way as an unknown one, so the bare
  // ECDSA identifier gives NTXKRY_ERR_INVALID_ALGORITHM here although verifyData accepts it.
  if (!row || !row->sign) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_ALGORITHM, "");
  // The provider may still be null here, and the named operation then applies its own substitute
  // rule. The caller's bit string is written only after signing has succeeded, so a failure up to
  // that point leaves it untouched.
  const NTXBuffer bytes = row->sign(key, data, provider);
  convertBitString(bytes.get(), signature);
}

void NTXKRYUtility::signData(const NTXASNPrivateKeyInfo& key, const NTXASNAlgorithmID& algorithm,
                             const NTXASNCBuffer& data, NTXASNBitString& signature,
                             const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "signData(pki)");
  // The converted key is a temporary that lives until the inner call has returned. Its type
  // selects the overload above, which then makes the key type and algorithm checks for this form
  // too.
  signData(convertPrivateKey(key), algorithm, data, signature, provider);
}

// False comes only from the verification operation itself. A key that is not public or an OID
// without a row raises an exception instead, so callers have to handle both outcomes.
bool NTXKRYUtility::verifyData(const NTXKRYKey& key, const NTXASNAlgorithmID& algorithm, const NTXASNCBuffer& data,
                               const NTXASNBitString& signature, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "verifyData(ntxkrykey)");
  if (key.getType() != NTXKRYKey::TYPE_PUBLIC)
    throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, "");
  const SignatureOid* row = signatureRow(algorithm);
  if (!row) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_ALGORITHM, "");
  // The conversion stands outside the try block, so a malformed bit string is not reported by the
  // trace message below, which is meant for the verification step.
  const NTXBuffer bytes = convertBitString(signature);
  try {
    return row->verify(key, data, bytes.get(), provider);
  } catch (...) {
    ntxdiag_text(kKry, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__, "verifyData factory exception");
    // The bare throw passes on the original exception with its own type and code; it is caught
    // only to leave a trace message.
    throw;
  }
}

bool NTXKRYUtility::verifyData(const NTXASNSubjectPublicKeyInfo& key, const NTXASNAlgorithmID& algorithm,
                               const NTXASNCBuffer& data, const NTXASNBitString& signature,
                               const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "verifyData(spki)");
  return verifyData(convertPublicKey(key), algorithm, data, signature, provider);
}

NTXBuffer NTXKRYUtility::convertBitString(const NTXASNBitString& bits) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "convertBitString");
  unsigned char* bytes = nullptr;
  unsigned count = 0;
  asnCheck(bits.get_value(bytes, count));
  // The bit string gives its length in bits, and the division rounds up so that a partly filled
  // last byte is kept: 2048 bits give 256 bytes, 9 bits give 2, and 0 bits give 0.
  return NTXBuffer(static_cast<unsigned long>((count + 7) / 8), bytes);
}

void NTXKRYUtility::convertBitString(const NTXASNCBuffer& bytes, NTXASNBitString& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "convertBitString");
  // Each byte counts as eight used bits, so a signature of 256 bytes becomes a bit string of 2048
  // bits with no unused bits at the end.
  asnCheck(out.set_value(bytes.data(), bytes.length() * 8));
}

unsigned long NTXKRYUtility::getKeyBits_EC(const NTXASNObjectID& namedCurve) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getKeyBits_EC");
  try {
    // The second argument is the number of arcs to compare: 1.2.840.10045.3.1.7 has seven, while
    // the secp384r1 OID 1.3.132.0.34 has five.
    if (namedCurve.is_equal(NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7)) return 256;
    if (namedCurve.is_equal(NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5)) return 384;
    if (namedCurve.is_equal(NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5)) return 512;
  } catch (...) {
    // An exception during the comparison is traced and then dropped, so to the caller it looks the
    // same as an unknown curve: both give 0.
    ntxdiag_text(kKry, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__, "exception in ecParameters.namedCurve.is_equal");
  }
  return 0;
}

namespace {

// Any fixed 100 bytes: signed and verified by the key-pair check.
const unsigned char kCheckBlock[100] = {
    'k', 'e', 'y', ' ', 'p', 'a', 'i', 'r', ' ', 'c', 'h', 'e', 'c', 'k', ' ', 'b', 'l', 'o', 'c', 'k',
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xFF,
    0x5A, 0xA5, 0x5A, 0xA5, 0x3C, 0xC3, 0x3C, 0xC3, 0x96, 0x69, 0x96, 0x69, 0x0F, 0xF0, 0x0F, 0xF0,
    0x13, 0x37, 0x42, 0x24, 0x81, 0x18, 0x7E, 0xE7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
    0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

}  // namespace

bool NTXKRYUtility::checkKeyPair(const NTXKRYKeyPair& pair, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "checkKeyPair");
  // The substitute is settled once at the start, so that signing and verifying below use the same
  // provider. If null were passed on, each of the two would apply its own rule.
  if (!provider) return checkKeyPair(pair, &getDefaultAlgorithmFactory());
  NTXASNAlgorithmID algorithm;
  int rc = 0;
  // The private key alone decides the algorithm; the public key's algorithm is not compared with
  // it here. The numbers passed to set_value are arc counts, such as six for 1.2.840.10040.4.3,
  // and must fit the constant beside them.
  switch (pair.getPrivateKey().getAlgorithm()) {
    case NTXKRYKey::ALGORITHM_RSA: rc = algorithm.algorithm.set_value(NTXASNOID::VALUE_SHA1WithRSASignature, 7); break;
    case NTXKRYKey::ALGORITHM_DSA: rc = algorithm.algorithm.set_value(NTXASNOID::VALUE_SHA1WithDSASignature, 6); break;
    case NTXKRYKey::ALGORITHM_EC: rc = algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecdsa_with_SHA256, 7); break;
    default: {
      const std::string text =
          "keytype " + std::to_string(static_cast<int>(pair.getPrivateKey().getAlgorithm())) + " - unknown";
      ntxdiag_text(kKry, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__, text.c_str());
      // An unknown key algorithm counts as a failed check and not as an error, so the caller gets
      // false with only a trace message to tell the reason.
      return false;
    }
  }
  // The result codes of the three cases are checked here in one place, before the identifier is
  // used.
  asnCheck(rc);
  const NTXASNCBuffer block(kCheckBlock, sizeof kCheckBlock);
  NTXASNBitString signature;
  // Both halves must fit for a true result: the signature made with the private key has to verify
  // under the public key. If the private half is not of type TYPE_PRIVATE, or the public half not
  // of TYPE_PUBLIC, the call raises NTXKRY_ERR_INVALID_KEY instead of returning false, and
  // failures inside the provider that throw also pass through.
  signData(pair.getPrivateKey(), algorithm, block, signature, provider);
  return verifyData(pair.getPublicKey(), algorithm, block, signature, provider);
}
