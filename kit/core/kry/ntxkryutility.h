// NTXKRYUtility: static helpers that run a whole crypto operation in one call.  An
// operation takes its provider last; null means a substitute: the process-wide
// default provider, or (for the SHA-2 families and the signatures marked below) a
// composite provider built for the one call, which attaches the default software
// set.  A provider that cannot make the algorithm gives NTXKRYException 572006; the
// algorithm object is deleted on every way out.
#pragma once

#include <cstdint>

#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrykey.h"

class NTXASNSubjectPublicKeyInfo;
class NTXASNPrivateKeyInfo;
class NTXASNAlgorithmID;
class NTXASNECParameters;
class NTXASNObjectID;
class NTXASNEncryptedPrivateKeyInfo;
class NTXASNInteger;
class NTXASNx509Certificate;
class NTXASNCertificationRequest;
class NTXASNBitString;

// The digest names of the helper: name, null-provider substitute.
#define NTXKRY_HELPER_DIGESTS(X) \
  X(MD2, DEFAULT) X(MD5, DEFAULT) X(SHA1, DEFAULT) X(SHA224, FRESH) X(SHA256, FRESH) X(SHA384, FRESH) X(SHA512, FRESH)

// The signature names: name, substitute when signing, text of 572006 when signing,
// substitute when verifying (572006 has no text when verifying).
#define NTXKRY_HELPER_SIGNATURES(X)                                                                    \
  X(MD2WithRSA, DEFAULT, "", DEFAULT)                                                                 \
  X(MD5WithRSA, DEFAULT, "", DEFAULT)                                                                 \
  X(SHA1WithRSA, DEFAULT, "", DEFAULT)                                                                \
  X(SHA224WithRSA, FRESH, "", FRESH)                                                                  \
  X(SHA256WithRSA, FRESH, "", FRESH)                                                                  \
  X(SHA384WithRSA, FRESH, "", FRESH)                                                                  \
  X(SHA512WithRSA, FRESH, "signData_SHA512WithRSA", FRESH)                                           \
  X(SHA1WithDSA, DEFAULT, "signData_SHA1WithDSA", DEFAULT)                                           \
  X(SHA224WithDSA, FRESH, "signData_SHA224WithDSA", FRESH)                                           \
  X(SHA256WithDSA, FRESH, "signData_SHA256WithDSA", FRESH)                                           \
  X(SHA384WithDSA, FRESH, "signData_SHA384WithDSA", FRESH)                                           \
  X(SHA512WithDSA, FRESH, "signData_SHA512WithDSA", FRESH)                                           \
  X(ECDSAWithSHA1, FRESH, "signData_ECDSAWithSHA1", FRESH)                                           \
  X(ECDSAWithSHA224, FRESH, "signData_ECDSAWithSHA224", FRESH)                                       \
  X(ECDSAWithSHA256, FRESH, "signData_ECDSAWithSHA256", FRESH)                                       \
  X(ECDSAWithSHA384, FRESH, "signData_ECDSAWithSHA384", FRESH)                                       \
  X(ECDSAWithSHA512, FRESH, "signData_ECDSAWithSHA512", FRESH)

// The ciphers with a key only (RSA, RC4) and those with an IV and a padding flag.
#define NTXKRY_HELPER_KEY_CIPHERS(X) X(RSAPKCS) X(RSA) X(RC4)
#define NTXKRY_HELPER_BLOCK_CIPHERS(X) X(DESCBCIV8) X(DES2KEYEDECBCIV8) X(DES3KEYEDECBCIV8) X(RC2CBCIV8) X(AESCBC)

class NTXKRYUtility {
 public:
  NTXKRYUtility() {}
  ~NTXKRYUtility() {}

  // The process-wide default provider (NTXKRYCompositeAlgorithmFactory::getDefaultImpl);
  // valid for the life of the process.
  static const NTXKRYAlgorithmFactory& getDefaultAlgorithmFactory();
  // A new crypto-library provider in non-FIPS mode, owned by the caller.
  static const NTXKRYAlgorithmFactory& getDefaultNonFIPSAlgorithmFactory();

  // length random bytes; seed (optional) goes to the random-data algorithm.
  static NTXBuffer generateRandomData(unsigned long length, const NTXASNCBuffer* seed,
                                      const NTXKRYAlgorithmFactory* provider);
  // Whether a signature of a fixed block by the pair's private key verifies under its
  // public key (SHA-1 with RSA or DSA, ECDSA with SHA-256); another key algorithm
  // gives false with a trace message.
  static bool checkKeyPair(const NTXKRYKeyPair& pair, const NTXKRYAlgorithmFactory* provider);

  static NTXKRYKeyPair generateKeyPair_RSA(unsigned long modulusBits, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKeyPair generateKeyPair_DSA(unsigned long primeBits, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKeyPair generateKeyPair_ECDSA(unsigned long curveBits, const NTXKRYAlgorithmFactory* provider);
  // The size form with getKeyBits_EC of the named curve (P-521 asks for 512).
  static NTXKRYKeyPair generateKeyPair_ECDSA(const NTXASNECParameters& parameters,
                                             const NTXKRYAlgorithmFactory* provider);

  // Secret keys; a non-null iv receives an IV, fetched before the key (length 0: the
  // cipher's own; AES 16).
  static NTXKRYKey generateKey_DES(NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_DES2KEY(NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_DES3KEY(NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_RC2(unsigned long keyBits, NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_RC4(unsigned long keyBits, const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_AES(unsigned long keyBits, NTXBuffer* iv, const NTXKRYAlgorithmFactory* provider);

  // Password-based keys (the derivation is the provider's; the bytes pass unchanged).
  static NTXKRYKey generateKey_PBEDESWithMD2(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                             unsigned long iterations, NTXBuffer* iv,
                                             const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_PBEDESWithMD5(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                             unsigned long iterations, NTXBuffer* iv,
                                             const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_PBEDESWithSHA1(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                              unsigned long iterations, NTXBuffer* iv,
                                              const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_PFXDES3KEYWithSHA1(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                                  unsigned long iterations, NTXBuffer* iv,
                                                  const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_PFXRC2WithSHA1(unsigned long keyBits, const NTXASNCBuffer& password,
                                              const NTXASNCBuffer& salt, unsigned long iterations, NTXBuffer* iv,
                                              const NTXKRYAlgorithmFactory* provider);
  static NTXKRYKey generateKey_PFXRC4WithSHA1(unsigned long keyBits, const NTXASNCBuffer& password,
                                              const NTXASNCBuffer& salt, unsigned long iterations,
                                              const NTXKRYAlgorithmFactory* provider);

  // digestData_<name>(data) and the keyed digest digestData_<name>(key, data).
#define NTXKRY_DECLARE_DIGEST(name, rule)                                                              \
  static NTXBuffer digestData_##name(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider); \
  static NTXBuffer digestData_##name(const NTXASNCBuffer& key, const NTXASNCBuffer& data,               \
                                     const NTXKRYAlgorithmFactory* provider);
  NTXKRY_HELPER_DIGESTS(NTXKRY_DECLARE_DIGEST)
#undef NTXKRY_DECLARE_DIGEST

  // signData_<name>(privateKey, data) and verifyData_<name>(publicKey, data, signature).
#define NTXKRY_DECLARE_SIGNATURE(name, signRule, signText, verifyRule)                                     \
  static NTXBuffer signData_##name(const NTXKRYKey& privateKey, const NTXASNCBuffer& data,                \
                                   const NTXKRYAlgorithmFactory* provider);                                \
  static bool verifyData_##name(const NTXKRYKey& publicKey, const NTXASNCBuffer& data,                    \
                                const NTXASNCBuffer& signature, const NTXKRYAlgorithmFactory* provider);
  NTXKRY_HELPER_SIGNATURES(NTXKRY_DECLARE_SIGNATURE)
#undef NTXKRY_DECLARE_SIGNATURE
  // ECDSA with any of the five digests: SHA-1, SHA-256, SHA-384, SHA-512, SHA-224 in
  // turn; the first true ends, an exception ends at once.
  static bool verifyData_ECDSA(const NTXKRYKey& publicKey, const NTXASNCBuffer& data, const NTXASNCBuffer& signature,
                               const NTXKRYAlgorithmFactory* provider);

  // Encryption and decryption; a non-null keyRecoveryBlock receives the algorithm's
  // block when it has one (none here) and is passed on when decrypting.
#define NTXKRY_DECLARE_KEY_CIPHER(name)                                                                   \
  static NTXBuffer encryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& data,                   \
                                      NTXBuffer* keyRecoveryBlock, const NTXKRYAlgorithmFactory* provider); \
  static NTXBuffer decryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& data,                   \
                                      const NTXASNCBuffer* keyRecoveryBlock,                              \
                                      const NTXKRYAlgorithmFactory* provider);
  NTXKRY_HELPER_KEY_CIPHERS(NTXKRY_DECLARE_KEY_CIPHER)
#undef NTXKRY_DECLARE_KEY_CIPHER
#define NTXKRY_DECLARE_BLOCK_CIPHER(name)                                                                   \
  static NTXBuffer encryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding,          \
                                      const NTXASNCBuffer& data, NTXBuffer* keyRecoveryBlock,               \
                                      const NTXKRYAlgorithmFactory* provider);                              \
  static NTXBuffer decryptData_##name(const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding,          \
                                      const NTXASNCBuffer& data, const NTXASNCBuffer* keyRecoveryBlock,     \
                                      const NTXKRYAlgorithmFactory* provider);
  NTXKRY_HELPER_BLOCK_CIPHERS(NTXKRY_DECLARE_BLOCK_CIPHER)
#undef NTXKRY_DECLARE_BLOCK_CIPHER

  // Signing and verifying by AlgorithmIdentifier (the parameters are not looked at).
  // signData: a private key (else 572007), an identifier of the table (else 572004;
  // plain ecdsa is not one), the signature into the BIT STRING.  verifyData: a public
  // key (else 572007); plain ecdsa accepts any of the five digests.
  static void signData(const NTXKRYKey& key, const NTXASNAlgorithmID& algorithm, const NTXASNCBuffer& data,
                       NTXASNBitString& signature, const NTXKRYAlgorithmFactory* provider);
  static void signData(const NTXASNPrivateKeyInfo& key, const NTXASNAlgorithmID& algorithm,
                       const NTXASNCBuffer& data, NTXASNBitString& signature, const NTXKRYAlgorithmFactory* provider);
  static bool verifyData(const NTXKRYKey& key, const NTXASNAlgorithmID& algorithm, const NTXASNCBuffer& data,
                         const NTXASNBitString& signature, const NTXKRYAlgorithmFactory* provider);
  static bool verifyData(const NTXASNSubjectPublicKeyInfo& key, const NTXASNAlgorithmID& algorithm,
                         const NTXASNCBuffer& data, const NTXASNBitString& signature,
                         const NTXKRYAlgorithmFactory* provider);
  // The first ceil(bits / 8) bytes of the BIT STRING; bytes as a BIT STRING without
  // unused bits.
  static NTXBuffer convertBitString(const NTXASNBitString& bits);
  static void convertBitString(const NTXASNCBuffer& bytes, NTXASNBitString& out);
  // keyInfo as a PKCS#8 EncryptedPrivateKeyInfo under the password by scheme (an
  // NTXASNOID::Type): 45-52 (PKCS#5 v1.5 DES, the older PKCS#12 arc with the raw
  // password), 79, 81, 84 (PKCS#12 with its password form).  A fresh 8-byte salt and
  // 5 iterations; an empty password is the default password.  Another scheme:
  // NTXKRYException 572004 "alg=<name>" (or "alg=?").
  static void getEncryptedPrivateKeyInfo(int scheme, const NTXASNPrivateKeyInfo& keyInfo,
                                         const NTXASNCBuffer& password, NTXASNEncryptedPrivateKeyInfo& result,
                                         const NTXKRYAlgorithmFactory* provider);
  // The reverse, by the scheme's OID.  Parameters that are not salt and iterations:
  // NTXASNException; an iteration count below 1 or above getIterationLimit():
  // NTXASNException ASN_INVALID_VALUE before any derivation; an unknown scheme: a
  // trace message and 572004.  A wrong password shows as the cipher's or the DER
  // decoder's failure; an RSA, DSA or EC key whose inner key does not parse whole
  // throws NTXASNException with the decoder's code.
  static void getPrivateKeyInfo(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXASNCBuffer& password,
                                NTXASNPrivateKeyInfo& result, const NTXKRYAlgorithmFactory* provider);
  // The largest iteration count read from outside input (PKCS#8, PKCS#12) that is
  // derived with; process-wide, 1,000,000 unless set.
  static uint64_t getIterationLimit();
  static void setIterationLimit(uint64_t limit);

  // 256, 384 or 512 for P-256, P-384 and P-521; 0 for any other curve.
  static unsigned long getKeyBits_EC(const NTXASNObjectID& namedCurve);
  // The curve named by the key's parameters (0 for another or none); a key without
  // parameters throws the ASN.1 failure.
  static unsigned long getKeyBits_EC(const NTXASNSubjectPublicKeyInfo& key);
  // The curve of the parameters when they name one of the three, else the one named
  // inside the ECPrivateKey.
  static unsigned long getKeyBits_EC(const NTXASNPrivateKeyInfo& key);

  // Key sizes in bits: a clear buffer by its length; SubjectPublicKeyInfo,
  // PrivateKeyInfo and token-record blobs by their structure.  Another format or key
  // algorithm: NTXKRYException 572007.
  static unsigned long getKeySizeInBits(const NTXKRYKey& key);
  static unsigned long getKeySizeInBits(const NTXASNSubjectPublicKeyInfo& key);
  static unsigned long getKeySizeInBits(const NTXASNPrivateKeyInfo& key);
  static unsigned long getModulusBits_RSA(const NTXASNSubjectPublicKeyInfo& key);
  static unsigned long getModulusBits_RSA(const NTXASNPrivateKeyInfo& key);
  static unsigned long getPrimeBits_DSA(const NTXASNSubjectPublicKeyInfo& key);
  static unsigned long getPrimeBits_DSA(const NTXASNPrivateKeyInfo& key);
  // 8 n for n contents octets (leading zero octets dropped), less 4 when the first is
  // below 0x10: a multiple of four.  Empty contents: 0.
  static unsigned long getNTXASNIntegerBits(const NTXASNInteger& value);

  // Whether the request's signature verifies under its own key.
  static bool isCertReqSigned(const NTXASNCertificationRequest& request, const NTXKRYAlgorithmFactory* provider);
  // Whether subject's signature verifies under issuer's key: over the re-encoded
  // to-be-signed part, then copies with an explicit v1 version and explicit FALSE
  // critical flags, then the octets as received.  A failed verification is false.
  static bool isSignedBy(const NTXASNx509Certificate& subject, const NTXASNx509Certificate& issuer,
                         const NTXKRYAlgorithmFactory* provider);
  static bool isSelfSigned(const NTXASNx509Certificate& certificate, const NTXKRYAlgorithmFactory* provider);

  // The base64 text of the bytes / the bytes of base64 text, by the provider's
  // encoder or decoder; a provider without one throws NTXKRYException 572006.
  static NTXBuffer encodeData_BASE64(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider);
  static NTXBuffer decodeData_BASE64(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider);

  // The bytes of the NUL-terminated password (null: none) in a sensitive buffer.
  static NTXBuffer getPasswordAsBuffer(const char* password);
  // The PKCS#12 password form, sensitive: the characters of UTF-8 text as a big-endian
  // BMPString (surrogate pairs beyond U+FFFF), other bytes each as 00 byte; then 00 00.
  static NTXBuffer getVirtualPassword(const char* password);
  static NTXBuffer getVirtualPassword(const NTXBuffer& password);

  // A public key object over the DER of the SubjectPublicKeyInfo; an algorithm other
  // than RSA, DSA (both identifiers) or EC throws NTXKRYException 571002.
  static NTXKRYKey convertPublicKey(const NTXASNSubjectPublicKeyInfo& keyInfo);
  // Decodes a public key object's blob into keyInfo; another type or format throws
  // 571002 and leaves keyInfo untouched.
  static void convertPublicKey(const NTXKRYKey& key, NTXASNSubjectPublicKeyInfo& keyInfo);
  // A private key object over the DER of the PrivateKeyInfo (in a sensitive buffer);
  // RSA, DSA, EC (and the EC private-key identifier) only.
  static NTXKRYKey convertPrivateKey(const NTXASNPrivateKeyInfo& keyInfo);
  static void convertPrivateKey(const NTXKRYKey& key, NTXASNPrivateKeyInfo& keyInfo);

  // The provider against the built-in one (SHA-256 of fresh random data) and a known
  // AES-CBC answer; a provider without random data, SHA-256 or AES-CBC throws 572006.
  static bool selftestKRY(const NTXKRYAlgorithmFactory* provider);
  // length seed bytes: timing jitter of the processor-time clock XOR the system's
  // random bytes (those alone, with a trace message, when the clock does not tick).
  static void generate_random_seed(unsigned char* out, unsigned long length);

  // A three-key triple-DES key (secret, DES3KEY, clear buffer, 24 bytes) whose three
  // parity-corrected parts are pairwise distinct and none a weak, semi-weak or
  // possibly weak DES key.
  static bool TDEAValidate(const NTXKRYKey& key);
  // Every byte with its low bit set for odd parity.
  static NTXBuffer DesParityCorrect(const NTXBuffer& bytes);

  // The 64 DES keys whose halves after permuted choice 1 repeat one 4-bit pattern
  // each (4 weak, 12 semi-weak, 48 possibly weak), 8 bytes each with odd parity.
  static const unsigned char kWeakDesKeys[64][8];
};
