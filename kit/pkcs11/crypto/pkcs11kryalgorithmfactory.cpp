// The token crypto provider.
#include "kit/pkcs11/crypto/pkcs11kryalgorithmfactory.h"

#include <memory>

#include "kit/pkcs11/crypto/mechanisminfolist.h"

#include "kit/pkcs11/crypto/pkcs11krydigestalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11kryencryptionalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krypublickeygenalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11kryrandomdatagenalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysymmetricalgorithm.h"
#include "kit/pkcs11/crypto/tokencrypto.h"

namespace {
// Creates the algorithm objects that work on a PKCS#11 token, using the factory's own copy of the
// slot manager and the attach descriptor. A make method first applies the cheap tests, on
// descriptor switches, key format or key size, and then lets build() construct the object and ask
// whether it is usable. A null result means that this provider does not offer the operation,
// whatever the reason; a non-null result belongs to the caller. Digests, signatures and block
// ciphers get their make methods from macros that pair a name with a kind number and forward to a
// few shared helpers.
const char kSource[] = "pkcs11kryalgorithmfactory";

// op has to be a string literal, because it is joined to its neighbours by literal concatenation.
// The sentry is a local variable, so it lasts until the enclosing method returns.
#define P11_FACTORY_TRACE(op) \
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYAlgorithmFactory::" op "()")

// Builds an object, keeps it only when check says so; nothing escapes.
template <class Result, class Make, class Check>
Result* build(Make make, Check check) {
  // Result appears only in the return type, so callers name it explicitly. The unique_ptr destroys
  // the object when check refuses it or throws; release() hands it over only after check has
  // agreed. Exceptions of any type, a failed allocation included, become null, so the reason for a
  // failure is not visible to the caller.
  try {
    std::unique_ptr<Result> object(make());
    if (!object || !check(*object)) return nullptr;
    return object.release();
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

// The slot manager's factory: this provider.
NTXKRYAlgorithmFactory* newTokenAlgorithmFactory(SlotManager& slot, const NTXKRYAttachInfo::PKCS11& info) {
  // The constructor copies slot, so the factory does not depend on the caller's object afterwards.
  // The caller owns the returned factory.
  return new PKCS11KRYAlgorithmFactory(slot, info);
}

// slotManager starts as null and is then set to a copy that this object owns and the destructor
// deletes.
PKCS11KRYAlgorithmFactory::PKCS11KRYAlgorithmFactory(const SlotManager& sm, const NTXKRYAttachInfo::PKCS11& info)
    : slotManager(nullptr), descriptor(info) {
  P11_FACTORY_TRACE("PKCS11KRYAlgorithmFactory");
  slotManager = new SlotManager(sm);
}

// Copies the slot manager itself and not just the pointer: with a shared pointer, the destructors
// of both factories would delete the same object.
PKCS11KRYAlgorithmFactory::PKCS11KRYAlgorithmFactory(const PKCS11KRYAlgorithmFactory& other)
    : NTXKRYAlgorithmFactory(other), slotManager(nullptr), descriptor(other.descriptor) {
  P11_FACTORY_TRACE("PKCS11KRYAlgorithmFactory");
  slotManager = new SlotManager(*other.slotManager);
}

PKCS11KRYAlgorithmFactory::~PKCS11KRYAlgorithmFactory() {
  P11_FACTORY_TRACE("~PKCS11KRYAlgorithmFactory");
  delete slotManager;
}

// Goes through the copy constructor, so the duplicate has its own slot manager and can outlive
// this factory. The caller owns it.
NTXKRYAlgorithmFactory* PKCS11KRYAlgorithmFactory::duplicate() const {
  P11_FACTORY_TRACE("duplicate");
  return new PKCS11KRYAlgorithmFactory(*this);
}

bool PKCS11KRYAlgorithmFactory::isKindOf(const NTXString& name) const {
  // Accepts this class's name and, through the base class, whatever names that one accepts.
  return name.compare(getClassName()) == 0 || NTXKRYAlgorithmFactory::isKindOf(name);
}
NTXString PKCS11KRYAlgorithmFactory::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYAlgorithmFactory::getClassName() { return "PKCS11KRYAlgorithmFactory"; }

// --- random data and key pairs -------------------------------------------------------

NTXKRYRandomDataGenAlgorithm* PKCS11KRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm(
    const NTXASNCBuffer* seed) const {
  P11_FACTORY_TRACE("make_Default_RandomDataGenAlgorithm");
  // The descriptor switch is tested before anything is constructed, so a disabled operation never
  // gets as far as creating an algorithm object.
  if (!descriptor.is_enable_randatagen()) return nullptr;
  // seed is passed on unchanged, a null pointer included. An object that was constructed but does
  // not report itself valid is destroyed by build().
  return build<PKCS11KRYRandomDataGenAlgorithm>(
      [&] { return new PKCS11KRYRandomDataGenAlgorithm(slotManager, seed); },
      [](const PKCS11KRYRandomDataGenAlgorithm& a) { return a.isValid(); });
}

// bits is not checked here, unlike in the ECDSA variant; an unsuitable size can only be turned
// down by the constructor throwing or by isSupported().
NTXKRYPublicKeyGenAlgorithm* PKCS11KRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm(unsigned long bits) const {
  P11_FACTORY_TRACE("make_RSA_PublicKeyGenAlgorithm");
  if (!descriptor.is_enable_publickeygen()) return nullptr;
  return build<PKCS11KRYPublicKeyGenAlgorithm>(
      [&] { return new PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::ALGORITHM_RSA, slotManager, bits); },
      [](const PKCS11KRYPublicKeyGenAlgorithm& a) { return a.isSupported(); });
}

NTXKRYPublicKeyGenAlgorithm* PKCS11KRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(unsigned long bits) const {
  P11_FACTORY_TRACE("make_ECDSA_PublicKeyGenAlgorithm");
  if (!descriptor.is_enable_publickeygen()) return nullptr;
  // The size 512 stands for P-521; 521 itself is no size this operation takes.
  if (bits != 256 && bits != 384 && bits != 512) {
    // The trace text is the only sign that tells a refused size from the other causes of a null
    // result.
    if (ntxdiag_isTracing(p11crypto::kTrace, NTXTRACE_TYPE_KRYALGORITHM))
      ntxdiag_text(p11crypto::kTrace, NTXTRACE_TYPE_KRYALGORITHM, kSource, __LINE__, "Invalid primeBits");
    return nullptr;
  }
  return build<PKCS11KRYPublicKeyGenAlgorithm>(
      [&] { return new PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::ALGORITHM_EC, slotManager, bits); },
      [](const PKCS11KRYPublicKeyGenAlgorithm& a) { return a.isSupported(); });
}

// The curve is described by parameters, so the size argument is passed as 0 and the list of
// accepted sizes in the other overload does not apply.
NTXKRYPublicKeyGenAlgorithm* PKCS11KRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(
    const NTXASNECParameters& parameters) const {
  P11_FACTORY_TRACE("make_ECDSA_PublicKeyGenAlgorithm");
  if (!descriptor.is_enable_publickeygen()) return nullptr;
  return build<PKCS11KRYPublicKeyGenAlgorithm>(
      [&] { return new PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::ALGORITHM_EC, slotManager, 0, parameters); },
      [](const PKCS11KRYPublicKeyGenAlgorithm& a) { return a.isSupported(); });
}

// --- digests -----------------------------------------------------------------------

NTXKRYDigestAlgorithm* PKCS11KRYAlgorithmFactory::digest(int kind) const {
  // Shared by the plain digest methods; kind selects the digest. isSupported() decides after
  // construction, so a digest the object cannot offer gives null here instead of failing at first
  // use.
  if (!descriptor.is_enable_digest()) return nullptr;
  return build<PKCS11KRYDigestAlgorithm>([&] { return new PKCS11KRYDigestAlgorithm(kind, slotManager); },
                                         [](const PKCS11KRYDigestAlgorithm& a) { return a.isSupported(); });
}

// Follows the same switch as the plain digests, so turning digests off turns the keyed ones off
// too.
NTXKRYDigestAlgorithm* PKCS11KRYAlgorithmFactory::keyedDigest(int kind, const NTXASNCBuffer& key) const {
  if (!descriptor.is_enable_digest()) return nullptr;
  return build<PKCS11KRYKeyedDigestAlgorithm>(
      [&] { return new PKCS11KRYKeyedDigestAlgorithm(kind, slotManager, key); },
      [](const PKCS11KRYKeyedDigestAlgorithm& a) { return a.isSupported(); });
}

// Each use defines two methods. P11_DIGEST(SHA256, 3) yields make_SHA256_DigestAlgorithm(), which
// calls digest(3), and make_SHA256_KeyedDigestAlgorithm(), which calls keyedDigest(3, macKey).
#define P11_DIGEST(name, kind)                                                                           \
  NTXKRYDigestAlgorithm* PKCS11KRYAlgorithmFactory::make_##name##_DigestAlgorithm() const {              \
    P11_FACTORY_TRACE("make_" #name "_DigestAlgorithm");                                                 \
    return digest(kind);                                                                                 \
  }                                                                                                      \
  NTXKRYDigestAlgorithm* PKCS11KRYAlgorithmFactory::make_##name##_KeyedDigestAlgorithm(                  \
      const NTXASNCBuffer& macKey) const {                                                               \
    P11_FACTORY_TRACE("make_" #name "_KeyedDigestAlgorithm");                                            \
    return keyedDigest(kind, macKey);                                                                    \
  }
// The numbers are passed unchanged to the digest classes, so they must agree with the kinds those
// classes use. Keep them when adding or reordering lines.
P11_DIGEST(MD5, 1)
P11_DIGEST(SHA1, 2)
P11_DIGEST(SHA256, 3)
P11_DIGEST(SHA384, 4)
P11_DIGEST(SHA512, 5)
P11_DIGEST(SHA224, 6)
#undef P11_DIGEST

// --- signatures --------------------------------------------------------------------

NTXKRYSignatureAlgorithm* PKCS11KRYAlgorithmFactory::signature(int kind, const NTXKRYKey& key) const {
  // Only a key in PKCS#11 format is accepted; one held as a clear buffer gives null. No descriptor
  // switch is consulted for signatures.
  if (key.getFormat() != NTXKRYKey::FORMAT_PKCS11) return nullptr;
  // The check accepts any object, so only an exception from the constructor leads to null. A
  // missing mechanism is not looked for at this point.
  return build<PKCS11KRYSignatureAlgorithm>([&] { return new PKCS11KRYSignatureAlgorithm(kind, slotManager, key); },
                                            [](const PKCS11KRYSignatureAlgorithm&) { return true; });
}

// Defines a signing and a verification method for each name. The verification method returns null
// for every key, so this provider signs but leaves verifying to others.
#define P11_SIGNATURE(name, kind)                                                                           \
  NTXKRYSignatureAlgorithm* PKCS11KRYAlgorithmFactory::make_##name##_SignatureAlgorithm(const NTXKRYKey& key) \
      const {                                                                                               \
    P11_FACTORY_TRACE("make_" #name "_SignatureAlgorithm");                                                 \
    return signature(kind, key);                                                                            \
  }                                                                                                         \
  NTXKRYVerificationAlgorithm* PKCS11KRYAlgorithmFactory::make_##name##_VerificationAlgorithm(              \
      const NTXKRYKey&) const {                                                                             \
    P11_FACTORY_TRACE("make_" #name "_VerificationAlgorithm");                                              \
    return nullptr;                                                                                         \
  }
// These kinds are numbered separately from the digest kinds and must not be mixed with them: SHA1
// is 2 in the digest list, while SHA1WithRSA is 1 here and 2 is not used.
P11_SIGNATURE(MD5WithRSA, 0)
P11_SIGNATURE(SHA1WithRSA, 1)
P11_SIGNATURE(SHA256WithRSA, 3)
P11_SIGNATURE(SHA384WithRSA, 4)
P11_SIGNATURE(SHA512WithRSA, 5)
P11_SIGNATURE(SHA224WithRSA, 6)
P11_SIGNATURE(ECDSAWithSHA1, 7)
P11_SIGNATURE(ECDSAWithSHA256, 8)
P11_SIGNATURE(ECDSAWithSHA384, 9)
P11_SIGNATURE(ECDSAWithSHA512, 10)
P11_SIGNATURE(ECDSAWithSHA224, 11)
#undef P11_SIGNATURE

// --- RSA encryption ----------------------------------------------------------------

NTXKRYEncryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(const NTXKRYKey& key) const {
  P11_FACTORY_TRACE("make_RSAPKCS_EncryptionAlgorithm");
  // As with signatures, the key must be in PKCS#11 format, no descriptor switch applies, and only
  // a throwing constructor turns the request down later.
  if (key.getFormat() != NTXKRYKey::FORMAT_PKCS11) return nullptr;
  return build<PKCS11KRYEncryptionAlgorithm>([&] { return new PKCS11KRYEncryptionAlgorithm(0, slotManager, key); },
                                             [](const PKCS11KRYEncryptionAlgorithm&) { return true; });
}

// The second parameter is unnamed and has no effect on the result.
NTXKRYDecryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(
    const NTXKRYKey& key, const NTXASNCBuffer*) const {
  P11_FACTORY_TRACE("make_RSAPKCS_DecryptionAlgorithm");
  if (key.getFormat() != NTXKRYKey::FORMAT_PKCS11) return nullptr;
  return build<PKCS11KRYDecryptionAlgorithm>([&] { return new PKCS11KRYDecryptionAlgorithm(0, slotManager, key); },
                                             [](const PKCS11KRYDecryptionAlgorithm&) { return true; });
}

// RSA without the PKCS padding is not offered in either direction: this method and its decryption
// counterpart return null without looking at the key.
NTXKRYEncryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RSA_EncryptionAlgorithm(const NTXKRYKey&) const {
  P11_FACTORY_TRACE("make_RSA_EncryptionAlgorithm");
  return nullptr;
}

NTXKRYDecryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RSA_DecryptionAlgorithm(const NTXKRYKey&,
                                                                                  const NTXASNCBuffer*) const {
  P11_FACTORY_TRACE("make_RSA_DecryptionAlgorithm");
  return nullptr;
}

// --- symmetric ciphers -------------------------------------------------------------

namespace {
// All three conditions must hold. The symmetric methods thus want the opposite of the RSA ones:
// the key value in clear, not a key in PKCS#11 format. An AES key given to a DES method fails the
// algorithm test and leads to null.
bool clearSecret(const NTXKRYKey& key, NTXKRYKey::Algorithm algorithm) {
  return key.getType() == NTXKRYKey::TYPE_SECRET && key.getAlgorithm() == algorithm &&
         key.getFormat() == NTXKRYKey::FORMAT_CLEAR_BUFFER;
}
}  // namespace

NTXKRYEncryptionAlgorithm* PKCS11KRYAlgorithmFactory::cipherEncryption(int kind, NTXKRYKey::Algorithm algorithm,
                                                                       const NTXKRYKey& key, const NTXASNCBuffer* iv,
                                                                       bool padding) const {
  // Both tests come before build(), so a disabled provider or an unsuitable key never leads to a
  // key object being created.
  if (!descriptor.is_enable_symmetric() || !clearSecret(key, algorithm)) return nullptr;
  return build<PKCS11KRYSymmetricEncryptionAlgorithm>(
      [&] {
        // A null iv becomes an empty buffer. The buffer is made inside the lambda, so an exception
        // while copying it is also caught by build() and turned into null.
        return new PKCS11KRYSymmetricEncryptionAlgorithm(kind, slotManager, key, iv ? NTXBuffer(*iv) : NTXBuffer(),
                                                         padding);
      },
      [](const PKCS11KRYSymmetricEncryptionAlgorithm& a) { return a.hasKeyObject(); });
}

// Mirrors cipherEncryption() with the decryption class; the two must accept the same keys, or data
// encrypted through this factory could not be decrypted through it. In both, an object that ends
// up without a key object is discarded.
NTXKRYDecryptionAlgorithm* PKCS11KRYAlgorithmFactory::cipherDecryption(int kind, NTXKRYKey::Algorithm algorithm,
                                                                       const NTXKRYKey& key, const NTXASNCBuffer* iv,
                                                                       bool padding) const {
  if (!descriptor.is_enable_symmetric() || !clearSecret(key, algorithm)) return nullptr;
  return build<PKCS11KRYSymmetricDecryptionAlgorithm>(
      [&] {
        return new PKCS11KRYSymmetricDecryptionAlgorithm(kind, slotManager, key, iv ? NTXBuffer(*iv) : NTXBuffer(),
                                                         padding);
      },
      [](const PKCS11KRYSymmetricDecryptionAlgorithm& a) { return a.hasKeyObject(); });
}

// The algorithm argument is a bare enumerator name that the macro qualifies with NTXKRYKey. iv
// arrives by reference, so the pointer passed on is never null; the last parameter of the
// decryption method is ignored.
#define P11_CIPHER(name, kind, algorithm)                                                                       \
  NTXKRYEncryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_##name##_EncryptionAlgorithm(                      \
      const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding) const {                                      \
    P11_FACTORY_TRACE("make_" #name "_EncryptionAlgorithm");                                                    \
    return cipherEncryption(kind, NTXKRYKey::algorithm, key, &iv, padding);                                     \
  }                                                                                                             \
  NTXKRYDecryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_##name##_DecryptionAlgorithm(                      \
      const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer*) const {                \
    P11_FACTORY_TRACE("make_" #name "_DecryptionAlgorithm");                                                    \
    return cipherDecryption(kind, NTXKRYKey::algorithm, key, &iv, padding);                                     \
  }
// The algorithm column is what clearSecret() compares with the key: P11_CIPHER(AESCBC, 5,
// ALGORITHM_AES) refuses any key that is not an AES key. Kind 4 is absent because RC4 has its own
// methods below.
P11_CIPHER(DESCBCIV8, 0, ALGORITHM_DES)
P11_CIPHER(DES3KEYEDECBCIV8, 2, ALGORITHM_DES3KEY)
P11_CIPHER(RC2CBCIV8, 3, ALGORITHM_RC2)
P11_CIPHER(AESCBC, 5, ALGORITHM_AES)
#undef P11_CIPHER

NTXKRYEncryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RC4_EncryptionAlgorithm(const NTXKRYKey& key) const {
  P11_FACTORY_TRACE("make_RC4_EncryptionAlgorithm");
  // RC4 is a stream cipher without an initialization vector, so its methods lack the iv and
  // padding parameters the macro would add. The null given here reaches the algorithm as an empty
  // buffer.
  return cipherEncryption(4, NTXKRYKey::ALGORITHM_RC4, key, nullptr, true);
}

NTXKRYDecryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RC4_DecryptionAlgorithm(const NTXKRYKey& key,
                                                                                  const NTXASNCBuffer*) const {
  P11_FACTORY_TRACE("make_RC4_DecryptionAlgorithm");
  // Kind, algorithm and padding have to match the encryption method above so that both directions
  // set up the same cipher.
  return cipherDecryption(4, NTXKRYKey::ALGORITHM_RC4, key, nullptr, true);
}
