// CRXKRYAlgorithmFactory and CRXFIPSKRYAlgorithmFactory: argument checks and the
// algorithm object of each make operation.
#include "kit/provider/crxkryfactory.h"

#include <utility>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/provider/crxkryaead.h"
#include "kit/provider/crxkrycipher.h"
#include "kit/provider/crxkrycodec.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrykeygen.h"
#include "kit/provider/crxkrynames.h"
#include "kit/provider/crxkryrsa.h"
#include "kit/provider/crxkrytrace.h"
#include "kit/provider/crxkryzlib.h"

// Creates the algorithm objects of the CRX provider. A make method opens a trace sentry, checks
// the arguments it can judge cheaply, and returns a new object that the caller owns; the factory
// keeps no pointer to it. Null has three sources: a key of the wrong kind, which is refused
// without a record, a bad size or password, which goes through rejected, and a failed construction
// where caught wraps it. Without caught the constructor's exception reaches the caller, so both
// outcomes need handling. The FIPS factory inherits the make methods and changes only identity and
// duplication.
const char* const CRXKRY_MD2 = "MD2";
const char* const CRXKRY_MD5 = "MD5";
const char* const CRXKRY_SHA1 = "SHA1";
const char* const CRXKRY_SHA256 = "SHA256";
const char* const CRXKRY_SHA384 = "SHA384";
const char* const CRXKRY_SHA512 = "SHA512";
const char* const CRXKRY_SHA224 = "SHA224";
// The RSA signature and verification classes take the same names, so a signature made under one
// name is checked under that name. CRXKRY_DSA_SHA1 serves verification only, as DSA signing yields
// null.
const char* const CRXKRY_RSA_MD2 = "RSA-MD2";
const char* const CRXKRY_RSA_MD5 = "RSA-MD5";
const char* const CRXKRY_RSA_SHA1 = "RSA-SHA1";
const char* const CRXKRY_RSA_SHA256 = "RSA-SHA256";
const char* const CRXKRY_RSA_SHA384 = "RSA-SHA384";
const char* const CRXKRY_RSA_SHA512 = "RSA-SHA512";
const char* const CRXKRY_RSA_SHA224 = "RSA-SHA224";
const char* const CRXKRY_DSA_SHA1 = "DSA-SHA1";

namespace {

using Key = NTXKRYKey;

// A rejected argument: a KRYALGORITHM record with the text, and no object.
std::nullptr_t rejected(const char* text) {
  // The line recorded is the one in this helper, not the caller's, so the text and the surrounding
  // sentry are what tell the operations apart. The nullptr_t result lets methods of different
  // pointer types return it directly.
  crxRecord(NTXTRACE_TYPE_KRYALGORITHM, NTX_SRC, __LINE__, text);
  return nullptr;
}

// The operations whose construction failures become null: "Failed to <name>." and
// the kit exception itself go to the trace. Any other exception passes.
template <class Make>
auto caught(const char* name, Make make) -> decltype(make()) {
  // The result type is that of make, which is why the callers' lambdas name the base pointer type:
  // the new object and the nullptr below both convert to it. The exception ends here, so the
  // caller learns of the failure only through null and the trace.
  try {
    return make();
  } catch (const NTXException& e) {
    crxRecord(NTXTRACE_TYPE_EXCEPTION, NTX_SRC, __LINE__, NTXString("Failed to ") + name + ".");
    crxTraceException(e);
    return nullptr;
  }
}

// All three properties have to match. A key of the right algorithm in another encoding is refused,
// since the classes built from it are given the key without a further check here.
bool keyIs(const Key& key, Key::Type type, Key::Algorithm algorithm, Key::Format format) {
  return key.getType() == type && key.getAlgorithm() == algorithm && key.getFormat() == format;
}

// Guards the RSA signature operations; a public key is refused here even though it has the right
// algorithm.
bool rsaPrivate(const Key& key) {
  return keyIs(key, Key::TYPE_PRIVATE, Key::ALGORITHM_RSA, Key::FORMAT_ASNPRIVATEKEYINFO_DER);
}
// Guards RSA verification. A private key is refused although it contains the public numbers,
// because its format is a different structure.
bool rsaPublic(const Key& key) {
  return keyIs(key, Key::TYPE_PUBLIC, Key::ALGORITHM_RSA, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
}
// Guards ECDSA signing. The signature class itself tests only the algorithm, so type and format
// are settled here.
bool ecPrivate(const Key& key) {
  return keyIs(key, Key::TYPE_PRIVATE, Key::ALGORITHM_EC, Key::FORMAT_ASNPRIVATEKEYINFO_DER);
}
// Guards ECDSA verification, whose class converts the key to a SubjectPublicKeyInfo after testing
// only the algorithm.
bool ecPublic(const Key& key) {
  return keyIs(key, Key::TYPE_PUBLIC, Key::ALGORITHM_EC, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
}
// Encryption and decryption accept either half of an RSA pair, so the key type is not tested; the
// format has to be one of the two DER structures.
bool rsaEither(const Key& key) {
  return key.getAlgorithm() == Key::ALGORITHM_RSA && (key.getFormat() == Key::FORMAT_ASNPRIVATEKEYINFO_DER ||
                                                      key.getFormat() == Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
}
// Symmetric keys have to be held as plain bytes. A secret key in another format is refused even if
// its algorithm fits.
bool secret(const Key& key, Key::Algorithm algorithm) {
  return keyIs(key, Key::TYPE_SECRET, algorithm, Key::FORMAT_CLEAR_BUFFER);
}

// Sizes have to be whole bytes: 40 passes, 44 fails with a remainder of 4, and 0 is excluded
// separately because 0 % 8 is 0. There is no upper limit here.
bool byteBits(unsigned long bits) { return bits != 0 && bits % 8 == 0; }

}  // namespace

// Declares a local named sentry that lasts until the method returns, so it goes first in the body
// and the body cannot use that name again. The prefix is fixed, so calls on a FIPS factory are
// traced under CRXKRYAlgorithmFactory too.
#define CRXKRY_SENTRY(op) NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAlgorithmFactory::" #op)

// --- construction and identity ---

CRXKRYAlgorithmFactory::CRXKRYAlgorithmFactory(const NTXKRYAttachInfo::CRX& descriptor)
    : d_descriptor(descriptor),
      d_api(descriptor.inFIPSMode(), descriptor.getPrngSelection(), descriptor.getTrngSelection(),
            descriptor.isAESNIDisabled()) {
  // By now d_api has been set up from the descriptor's FIPS mode, generator selections and AES-NI
  // switch. A change to those settings needs a new factory, as no method here alters them.
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAlgorithmFactory::ctor");
}

// d_api is copied from the other factory and not set up again from the descriptor.
CRXKRYAlgorithmFactory::CRXKRYAlgorithmFactory(const CRXKRYAlgorithmFactory& other)
    : NTXKRYAlgorithmFactory(other), d_descriptor(other.d_descriptor), d_api(other.d_api) {}

CRXKRYAlgorithmFactory::~CRXKRYAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAlgorithmFactory::dtor");
}

// The copy is allocated with new and belongs to the caller.
NTXKRYAlgorithmFactory* CRXKRYAlgorithmFactory::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAlgorithmFactory::duplicate");
  return new CRXKRYAlgorithmFactory(*this);
}

// Answers for this class and, through the base call, for its ancestors. A subclass has to chain
// here in the same way or it loses these names.
bool CRXKRYAlgorithmFactory::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYAlgorithmFactory::isKindOf(name);
}
NTXString CRXKRYAlgorithmFactory::getInstanceName() const { return getClassName(); }
NTXString CRXKRYAlgorithmFactory::getClassName() { return "CRXKRYAlgorithmFactory"; }

// Adds no setting of its own: whether FIPS mode is on depends on the descriptor handed to the
// base, not on the choice of this class.
CRXFIPSKRYAlgorithmFactory::CRXFIPSKRYAlgorithmFactory(const NTXKRYAttachInfo::CRX& descriptor)
    : CRXKRYAlgorithmFactory(descriptor) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXFIPSKRYAlgorithmFactory::ctor");
}

CRXFIPSKRYAlgorithmFactory::CRXFIPSKRYAlgorithmFactory(const CRXFIPSKRYAlgorithmFactory& other)
    : CRXKRYAlgorithmFactory(other) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXFIPSKRYAlgorithmFactory::ctor");
}

CRXFIPSKRYAlgorithmFactory::~CRXFIPSKRYAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXFIPSKRYAlgorithmFactory::dtor");
}

// Overridden so that the copy keeps its class. The inherited version would return a plain
// CRXKRYAlgorithmFactory, which no longer answers to the FIPS name.
NTXKRYAlgorithmFactory* CRXFIPSKRYAlgorithmFactory::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXFIPSKRYAlgorithmFactory::duplicate");
  return new CRXFIPSKRYAlgorithmFactory(*this);
}

// Accepts its own name, then CRXKRYAlgorithmFactory, then whatever that class's base accepts.
bool CRXFIPSKRYAlgorithmFactory::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || CRXKRYAlgorithmFactory::isKindOf(name);
}
NTXString CRXFIPSKRYAlgorithmFactory::getInstanceName() const { return getClassName(); }
NTXString CRXFIPSKRYAlgorithmFactory::getClassName() { return "CRXFIPSKRYAlgorithmFactory"; }

// --- random data, key agreement, key pairs ---

NTXKRYRandomDataGenAlgorithm* CRXKRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm(
    const NTXASNCBuffer* seed) const {
  CRXKRY_SENTRY(make_Default_RandomDataGenAlgorithm);
  // The seed pointer is handed on without a null check, and a constructor failure reaches the
  // caller as an exception.
  return new CRXKRYRandomDataGenAlgorithm(d_api, seed);
}

// The partner key is not examined here. If the constructor rejects it with a kit exception, caught
// turns that into null.
NTXKRYPublicKeyComputeAlgorithm* CRXKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm(
    const NTXKRYKey& partnerKey) const {
  CRXKRY_SENTRY(make_ECDH_PublicKeyComputeAlgorithm);
  return caught("make_ECDH_PublicKeyComputeAlgorithm", [&]() -> NTXKRYPublicKeyComputeAlgorithm* {
    return new CRXKRYPublicKeyComputeAlgorithm(d_api, partnerKey);
  });
}

NTXKRYPublicKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm(unsigned long bits) const {
  CRXKRY_SENTRY(make_RSA_PublicKeyGenAlgorithm);
  // Zero is the only size refused here. Other values go to the constructor, whose exceptions are
  // not caught, so an unusable size does not become null at this point.
  if (bits == 0) return rejected("Invalid ModulusBits");
  return new CRXKRYPublicKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_RSA, static_cast<long>(bits));
}

NTXKRYPublicKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(unsigned long) const {
  CRXKRY_SENTRY(make_DSA_PublicKeyGenAlgorithm);
  // DSA key pairs are not offered: the result is null for any size, with nothing recorded beyond
  // the sentry.
  return nullptr;
}

NTXKRYPublicKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(unsigned long bits) const {
  CRXKRY_SENTRY(make_ECDSA_PublicKeyGenAlgorithm);
  // Only these three sizes lead to a construction; 224, for instance, is recorded and gives null.
  // Other curves go through the overload that takes parameters.
  if (bits != 256 && bits != 384 && bits != 512) return rejected("Invalid primeBits");
  return caught("make_ECDSA_PublicKeyGenAlgorithm", [&]() -> NTXKRYPublicKeyGenAlgorithm* {
    return new CRXKRYPublicKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_EC, static_cast<long>(bits));
  });
}

// The curve comes from the parameters, so the size argument is passed as 0. Both overloads give
// caught the same name, so a failure record does not show which one was called.
NTXKRYPublicKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(
    const NTXASNECParameters& parameters) const {
  CRXKRY_SENTRY(make_ECDSA_PublicKeyGenAlgorithm);
  return caught("make_ECDSA_PublicKeyGenAlgorithm", [&]() -> NTXKRYPublicKeyGenAlgorithm* {
    return new CRXKRYPublicKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_EC, 0, parameters);
  });
}

// --- secret keys ---

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_DES_SecretKeyGenAlgorithm() const {
  CRXKRY_SENTRY(make_DES_SecretKeyGenAlgorithm);
  // DES sizes count the parity bits: 64 bits are 8 key bytes, of which 56 bits are effective.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_DES, 64);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm() const {
  CRXKRY_SENTRY(make_DES2KEY_SecretKeyGenAlgorithm);
  // Two DES keys of 64 bits each, parity included, make 128.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_DES2KEY, 128);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm() const {
  CRXKRY_SENTRY(make_DES3KEY_SecretKeyGenAlgorithm);
  // Three DES keys of 64 bits each, parity included, make 192.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_DES3KEY, 192);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm(unsigned long bits) const {
  CRXKRY_SENTRY(make_RC2_SecretKeyGenAlgorithm);
  // RC2 has a variable key length, so any whole number of bytes is let through, for example 40 or
  // 128 bits.
  if (!byteBits(bits)) return rejected("Invalid KeySizeInBits");
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_RC2, bits);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm(unsigned long bits) const {
  CRXKRY_SENTRY(make_RC4_SecretKeyGenAlgorithm);
  // The same rule as for RC2: a size of 0 or one that is not a multiple of 8 is recorded and gives
  // null.
  if (!byteBits(bits)) return rejected("Invalid KeySizeInBits");
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_RC4, bits);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm(
    const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations) const {
  CRXKRY_SENTRY(make_PBEDESWithMD2_SecretKeyGenAlgorithm);
  // The number after the iterations tells the three password-based DES derivations apart: 0 here
  // for MD2, 1 for MD5 and 2 for SHA1. A wrong number would derive a different key from the same
  // password. The factory also passes itself along.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_DES, 64, password, salt, iterations, 0, this);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm(
    const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations) const {
  CRXKRY_SENTRY(make_PBEDESWithMD5_SecretKeyGenAlgorithm);
  // Differs from the MD2 variant only in the 1; password, salt and iterations are again handed on
  // unchecked.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_DES, 64, password, salt, iterations, 1, this);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
    const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations) const {
  CRXKRY_SENTRY(make_PBEDESWithSHA1_SecretKeyGenAlgorithm);
  // The 2 selects SHA1. The key is still a 64-bit DES key, whatever the length of the digest.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_DES, 64, password, salt, iterations, 2, this);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
    const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations) const {
  CRXKRY_SENTRY(make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm);
  // The password is the only argument tested; the salt and iteration count go on as given, unlike
  // in the RC2 and RC4 variants, which require a salt of 8 bytes.
  if (password.length() == 0) return rejected("Invalid VirtualPassword");
  // The CRXKRYPKCS12Derivation value picks the constructor for the PKCS#12 derivation, so the 0
  // after the iterations is not the MD2 choice of the PBE methods above.
  return new CRXKRYSecretKeyGenAlgorithm(d_api, CRXKRYPKCS12Derivation(), NTXKRYKey::ALGORITHM_DES3KEY, 192,
                                         password, salt, iterations, 0, this);
}

namespace {

// The checks of the PKCS#12 RC2 and RC4 derivations, in their order.
bool pfxArguments(unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt) {
  // The comma discards the nullptr from rejected and returns false. The first failure ends the
  // checks, so a size of 0 with an empty password records only the size.
  if (!byteBits(bits)) return rejected("Invalid KeyBitSize"), false;
  if (password.length() == 0) return rejected("Invalid VirtualPassword"), false;
  // The salt has to be exactly 8 bytes; a longer one is refused and not cut.
  if (salt.length() != 8) return rejected("Invalid Salt"), false;
  return true;
}

}  // namespace

// pfxArguments has already recorded the reason when it returns false, so the method just returns
// null.
NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
    unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations) const {
  CRXKRY_SENTRY(make_PFXRC2WithSHA1_SecretKeyGenAlgorithm);
  if (!pfxArguments(bits, password, salt)) return nullptr;
  return new CRXKRYSecretKeyGenAlgorithm(d_api, CRXKRYPKCS12Derivation(), NTXKRYKey::ALGORITHM_RC2, bits, password,
                                         salt, iterations, 0, this);
}

// Same checks and arguments as the RC2 variant; only the key algorithm differs, so a change to one
// probably belongs in both.
NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
    unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations) const {
  CRXKRY_SENTRY(make_PFXRC4WithSHA1_SecretKeyGenAlgorithm);
  if (!pfxArguments(bits, password, salt)) return nullptr;
  return new CRXKRYSecretKeyGenAlgorithm(d_api, CRXKRYPKCS12Derivation(), NTXKRYKey::ALGORITHM_RC4, bits, password,
                                         salt, iterations, 0, this);
}

NTXKRYSecretKeyGenAlgorithm* CRXKRYAlgorithmFactory::make_AES_SecretKeyGenAlgorithm(unsigned long bits) const {
  CRXKRY_SENTRY(make_AES_SecretKeyGenAlgorithm);
  // AES defines just these three key lengths, so the looser byteBits test would let through sizes
  // such as 136.
  if (bits != 128 && bits != 192 && bits != 256) return rejected("Invalid KeySizeInBits");
  return new CRXKRYSecretKeyGenAlgorithm(d_api, NTXKRYKey::ALGORITHM_AES, bits);
}

// --- digests ---

#define CRXKRY_DIGEST(op, name)                                               \
  NTXKRYDigestAlgorithm* CRXKRYAlgorithmFactory::op() const {                  \
    CRXKRY_SENTRY(op);                                                        \
    return new CRXKRYDigestAlgorithm(d_api, name);                            \
  }
// Used for the SHA-2 digests: a kit exception from the constructor becomes null. The plain macro
// above lets it through, so moving a digest from one macro to the other changes what its callers
// have to handle.
#define CRXKRY_DIGEST_CAUGHT(op, name)                                                                      \
  NTXKRYDigestAlgorithm* CRXKRYAlgorithmFactory::op() const {                                                \
    CRXKRY_SENTRY(op);                                                                                      \
    return caught(#op, [&]() -> NTXKRYDigestAlgorithm* { return new CRXKRYDigestAlgorithm(d_api, name); }); \
  }
// Each line defines one complete method, so the first argument has to match a declaration of the
// class. The name in the second argument is what selects the digest.
CRXKRY_DIGEST(make_MD2_DigestAlgorithm, CRXKRY_MD2)
CRXKRY_DIGEST(make_MD5_DigestAlgorithm, CRXKRY_MD5)
CRXKRY_DIGEST(make_SHA1_DigestAlgorithm, CRXKRY_SHA1)
CRXKRY_DIGEST_CAUGHT(make_SHA256_DigestAlgorithm, CRXKRY_SHA256)
CRXKRY_DIGEST_CAUGHT(make_SHA384_DigestAlgorithm, CRXKRY_SHA384)
CRXKRY_DIGEST_CAUGHT(make_SHA512_DigestAlgorithm, CRXKRY_SHA512)
CRXKRY_DIGEST_CAUGHT(make_SHA224_DigestAlgorithm, CRXKRY_SHA224)

#define CRXKRY_KEYED(op, name)                                                                       \
  NTXKRYDigestAlgorithm* CRXKRYAlgorithmFactory::op(const NTXASNCBuffer& macKey) const {              \
    CRXKRY_SENTRY(op);                                                                               \
    if (macKey.length() == 0) return rejected("Invalid KeyBlob");                                    \
    return caught(#op, [&]() -> NTXKRYDigestAlgorithm* {                                             \
      return new CRXKRYKeyedDigestAlgorithm(d_api, name, macKey);                                    \
    });                                                                                              \
  }
CRXKRY_KEYED(make_MD2_KeyedDigestAlgorithm, CRXKRY_MD2)
CRXKRY_KEYED(make_MD5_KeyedDigestAlgorithm, CRXKRY_MD5)
CRXKRY_KEYED(make_SHA1_KeyedDigestAlgorithm, CRXKRY_SHA1)
CRXKRY_KEYED(make_SHA256_KeyedDigestAlgorithm, CRXKRY_SHA256)
CRXKRY_KEYED(make_SHA384_KeyedDigestAlgorithm, CRXKRY_SHA384)
CRXKRY_KEYED(make_SHA512_KeyedDigestAlgorithm, CRXKRY_SHA512)
CRXKRY_KEYED(make_SHA224_KeyedDigestAlgorithm, CRXKRY_SHA224)

// --- RSA, DSA and ECDSA signatures and verification ---

#define CRXKRY_RSA_SIGN(op, name)                                                     \
  NTXKRYSignatureAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key) const {  \
    CRXKRY_SENTRY(op);                                                               \
    if (!rsaPrivate(key)) return nullptr;                                            \
    return new CRXKRYSignatureAlgorithm(d_api, name, key);                           \
  }
#define CRXKRY_RSA_SIGN_CAUGHT(op, name)                                                                            \
  NTXKRYSignatureAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key) const {                                \
    CRXKRY_SENTRY(op);                                                                                             \
    if (!rsaPrivate(key)) return nullptr;                                                                          \
    return caught(#op, [&]() -> NTXKRYSignatureAlgorithm* { return new CRXKRYSignatureAlgorithm(d_api, name, key); }); \
  }
CRXKRY_RSA_SIGN(make_MD2WithRSA_SignatureAlgorithm, CRXKRY_RSA_MD2)
CRXKRY_RSA_SIGN(make_MD5WithRSA_SignatureAlgorithm, CRXKRY_RSA_MD5)
CRXKRY_RSA_SIGN(make_SHA1WithRSA_SignatureAlgorithm, CRXKRY_RSA_SHA1)
CRXKRY_RSA_SIGN_CAUGHT(make_SHA256WithRSA_SignatureAlgorithm, CRXKRY_RSA_SHA256)
CRXKRY_RSA_SIGN_CAUGHT(make_SHA384WithRSA_SignatureAlgorithm, CRXKRY_RSA_SHA384)
CRXKRY_RSA_SIGN_CAUGHT(make_SHA512WithRSA_SignatureAlgorithm, CRXKRY_RSA_SHA512)
CRXKRY_RSA_SIGN_CAUGHT(make_SHA224WithRSA_SignatureAlgorithm, CRXKRY_RSA_SHA224)

NTXKRYSignatureAlgorithm* CRXKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm(const NTXKRYKey&) const {
  CRXKRY_SENTRY(make_SHA1WithDSA_SignatureAlgorithm);
  // Signing with DSA is not offered, so the key is ignored and the answer is null. Verification
  // with DSA does exist below.
  return nullptr;
}

// A key that fails ecPrivate gives null without a record, while a key that passes but cannot be
// loaded gives null with the exception in the trace. The lambda captures by reference, which works
// because caught runs it before the method returns.
#define CRXKRY_EC_SIGN(op, digest)                                                                                 \
  NTXKRYSignatureAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key) const {                               \
    CRXKRY_SENTRY(op);                                                                                            \
    if (!ecPrivate(key)) return nullptr;                                                                          \
    return caught(#op, [&]() -> NTXKRYSignatureAlgorithm* { return new CRXKRYECSignatureAlgorithm(d_api, key, digest); }); \
  }
// The CRXKRY_EC_ values are integer digest kinds, not names like those of the RSA macros. The
// signature class resolves them through crxkryECDigest.
CRXKRY_EC_SIGN(make_ECDSAWithSHA1_SignatureAlgorithm, CRXKRY_EC_SHA1)
CRXKRY_EC_SIGN(make_ECDSAWithSHA256_SignatureAlgorithm, CRXKRY_EC_SHA256)
CRXKRY_EC_SIGN(make_ECDSAWithSHA384_SignatureAlgorithm, CRXKRY_EC_SHA384)
CRXKRY_EC_SIGN(make_ECDSAWithSHA512_SignatureAlgorithm, CRXKRY_EC_SHA512)
CRXKRY_EC_SIGN(make_ECDSAWithSHA224_SignatureAlgorithm, CRXKRY_EC_SHA224)

#define CRXKRY_RSA_VERIFY(op, name)                                                      \
  NTXKRYVerificationAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key) const {  \
    CRXKRY_SENTRY(op);                                                                  \
    if (!rsaPublic(key)) return nullptr;                                                \
    return new CRXKRYVerificationAlgorithm(d_api, name, key);                           \
  }
#define CRXKRY_RSA_VERIFY_CAUGHT(op, name)                                               \
  NTXKRYVerificationAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key) const {  \
    CRXKRY_SENTRY(op);                                                                  \
    if (!rsaPublic(key)) return nullptr;                                                \
    return caught(#op, [&]() -> NTXKRYVerificationAlgorithm* {                          \
      return new CRXKRYVerificationAlgorithm(d_api, name, key);                         \
    });                                                                                 \
  }
CRXKRY_RSA_VERIFY(make_MD2WithRSA_VerificationAlgorithm, CRXKRY_RSA_MD2)
CRXKRY_RSA_VERIFY(make_MD5WithRSA_VerificationAlgorithm, CRXKRY_RSA_MD5)
CRXKRY_RSA_VERIFY(make_SHA1WithRSA_VerificationAlgorithm, CRXKRY_RSA_SHA1)
CRXKRY_RSA_VERIFY_CAUGHT(make_SHA256WithRSA_VerificationAlgorithm, CRXKRY_RSA_SHA256)
CRXKRY_RSA_VERIFY_CAUGHT(make_SHA384WithRSA_VerificationAlgorithm, CRXKRY_RSA_SHA384)
CRXKRY_RSA_VERIFY_CAUGHT(make_SHA512WithRSA_VerificationAlgorithm, CRXKRY_RSA_SHA512)
CRXKRY_RSA_VERIFY_CAUGHT(make_SHA224WithRSA_VerificationAlgorithm, CRXKRY_RSA_SHA224)

NTXKRYVerificationAlgorithm* CRXKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm(
    const NTXKRYKey& key) const {
  CRXKRY_SENTRY(make_SHA1WithDSA_VerificationAlgorithm);
  // Type, algorithm and format are tested before the conversion, so an unsuitable key gives null
  // and does not reach the code that can throw.
  if (!keyIs(key, Key::TYPE_PUBLIC, Key::ALGORITHM_DSA, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER)) return nullptr;
  // Only a key that carries its domain parameters can be checked. A key that does not
  // decode is the caller's error: the conversion's exception passes.
  NTXASNSubjectPublicKeyInfo info;
  // info serves only the parameter test below; the algorithm object is built from the original
  // key.
  NTXKRYUtility::convertPublicKey(key, info);
  // A SubjectPublicKeyInfo may omit the DSA parameters p, q and g when they are inherited from an
  // issuer. The encoding then has length 0, and the key alone is not enough to verify with.
  if (NTXASNUtility::getDEREncoding(info.algorithm.parameters).getLength() == 0) return nullptr;
  return new CRXKRYVerificationAlgorithm(d_api, CRXKRY_DSA_SHA1, key);
}

// The counterpart of CRXKRY_EC_SIGN for public keys. Null here means that no verifier could be
// made; it says nothing about a signature, which is judged later by verifyDataFinal.
#define CRXKRY_EC_VERIFY(op, digest)                                                     \
  NTXKRYVerificationAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key) const {  \
    CRXKRY_SENTRY(op);                                                                  \
    if (!ecPublic(key)) return nullptr;                                                 \
    return caught(#op, [&]() -> NTXKRYVerificationAlgorithm* {                          \
      return new CRXKRYECVerificationAlgorithm(d_api, key, digest);                     \
    });                                                                                 \
  }
// The digest kinds repeat those of the signing list, so a signature made by one method is checked
// by the method with the same digest in its name.
CRXKRY_EC_VERIFY(make_ECDSAWithSHA1_VerificationAlgorithm, CRXKRY_EC_SHA1)
CRXKRY_EC_VERIFY(make_ECDSAWithSHA256_VerificationAlgorithm, CRXKRY_EC_SHA256)
CRXKRY_EC_VERIFY(make_ECDSAWithSHA384_VerificationAlgorithm, CRXKRY_EC_SHA384)
CRXKRY_EC_VERIFY(make_ECDSAWithSHA512_VerificationAlgorithm, CRXKRY_EC_SHA512)
CRXKRY_EC_VERIFY(make_ECDSAWithSHA224_VerificationAlgorithm, CRXKRY_EC_SHA224)

// --- encryption ---

NTXKRYEncryptionAlgorithm* CRXKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(const NTXKRYKey& key) const {
  CRXKRY_SENTRY(make_RSAPKCS_EncryptionAlgorithm);
  if (!rsaEither(key)) return nullptr;
  // The last argument is the only difference between this method and make_RSA_EncryptionAlgorithm,
  // which passes false. The matching decryption methods use the same values, and the two sides
  // have to agree.
  return new CRXKRYAsymmetricEncryptionAlgorithm(d_api, key, true);
}

NTXKRYEncryptionAlgorithm* CRXKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm(const NTXKRYKey& key) const {
  CRXKRY_SENTRY(make_RSA_EncryptionAlgorithm);
  if (!rsaEither(key)) return nullptr;
  // Text encrypted with false here has to be decrypted through make_RSA_DecryptionAlgorithm, which
  // passes false as well.
  return new CRXKRYAsymmetricEncryptionAlgorithm(d_api, key, false);
}

// The IV length is not checked here, and construction is not wrapped in caught, so a constructor
// failure arrives as an exception. Only a key that fails secret gives null.
#define CRXKRY_CBC_ENCRYPT(op, algorithm)                                                                    \
  NTXKRYEncryptionAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key, const NTXASNCBuffer& iv,        \
                                                        bool padding) const {                                \
    CRXKRY_SENTRY(op);                                                                                      \
    if (!secret(key, algorithm)) return nullptr;                                                            \
    return new CRXKRYSymmetricEncryptionAlgorithm(d_api, key, NTXBuffer(iv), padding);                      \
  }
// The key has to carry the exact algorithm listed: a DES3KEY key is refused by the DES and DES2KEY
// methods, although all three belong to the DES family.
CRXKRY_CBC_ENCRYPT(make_DESCBCIV8_EncryptionAlgorithm, Key::ALGORITHM_DES)
CRXKRY_CBC_ENCRYPT(make_DES2KEYEDECBCIV8_EncryptionAlgorithm, Key::ALGORITHM_DES2KEY)
CRXKRY_CBC_ENCRYPT(make_DES3KEYEDECBCIV8_EncryptionAlgorithm, Key::ALGORITHM_DES3KEY)
CRXKRY_CBC_ENCRYPT(make_RC2CBCIV8_EncryptionAlgorithm, Key::ALGORITHM_RC2)
CRXKRY_CBC_ENCRYPT(make_AESCBC_EncryptionAlgorithm, Key::ALGORITHM_AES)

NTXKRYEncryptionAlgorithm* CRXKRYAlgorithmFactory::make_RC4_EncryptionAlgorithm(const NTXKRYKey& key) const {
  CRXKRY_SENTRY(make_RC4_EncryptionAlgorithm);
  if (!secret(key, Key::ALGORITHM_RC4)) return nullptr;
  // RC4 is a stream cipher and has no IV, so an empty buffer fills that argument of the class
  // shared with the CBC ciphers. The decryption method passes the same two values.
  return new CRXKRYSymmetricEncryptionAlgorithm(d_api, key, NTXBuffer(), true);
}

// The same key test as for AES in CBC mode, but construction failures become null here. The IV and
// flag are passed on unexamined; GCM needs a different IV for each message under one key, and that
// is left to the caller.
NTXKRYAEADEncryptionAlgorithm* CRXKRYAlgorithmFactory::make_AESGCM_EncryptionAlgorithm(const NTXKRYKey& key,
                                                                                      const NTXASNCBuffer& iv,
                                                                                      bool flag) const {
  CRXKRY_SENTRY(make_AESGCM_EncryptionAlgorithm);
  if (!secret(key, Key::ALGORITHM_AES)) return nullptr;
  return caught("make_AESGCM_EncryptionAlgorithm", [&]() -> NTXKRYAEADEncryptionAlgorithm* {
    return new CRXKRYAEADEncryptionAlgorithm(d_api, key, NTXBuffer(iv), flag);
  });
}

// --- decryption ---

NTXKRYDecryptionAlgorithm* CRXKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(const NTXKRYKey& key,
                                                                                  const NTXASNCBuffer*) const {
  CRXKRY_SENTRY(make_RSAPKCS_DecryptionAlgorithm);
  if (!rsaEither(key)) return nullptr;
  // The unnamed buffer argument is ignored, so passing one has no effect. The true has to match
  // the value used in make_RSAPKCS_EncryptionAlgorithm.
  return new CRXKRYAsymmetricDecryptionAlgorithm(d_api, key, true);
}

NTXKRYDecryptionAlgorithm* CRXKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm(const NTXKRYKey& key,
                                                                              const NTXASNCBuffer*) const {
  CRXKRY_SENTRY(make_RSA_DecryptionAlgorithm);
  if (!rsaEither(key)) return nullptr;
  // Here too the second argument is ignored, and a construction failure reaches the caller as an
  // exception.
  return new CRXKRYAsymmetricDecryptionAlgorithm(d_api, key, false);
}

// Mirrors CRXKRY_CBC_ENCRYPT with one more argument, which is ignored. The caller has to supply
// the same key, IV and padding choice as for encryption, since none of them is compared with
// anything here.
#define CRXKRY_CBC_DECRYPT(op, algorithm)                                                                      \
  NTXKRYDecryptionAlgorithm* CRXKRYAlgorithmFactory::op(const NTXKRYKey& key, const NTXASNCBuffer& iv,          \
                                                        bool padding, const NTXASNCBuffer*) const {            \
    CRXKRY_SENTRY(op);                                                                                        \
    if (!secret(key, algorithm)) return nullptr;                                                              \
    return new CRXKRYSymmetricDecryptionAlgorithm(d_api, key, NTXBuffer(iv), padding);                        \
  }
// This list pairs with the encryption list above; a cipher added to one needs its entry in the
// other to be usable both ways.
CRXKRY_CBC_DECRYPT(make_DESCBCIV8_DecryptionAlgorithm, Key::ALGORITHM_DES)
CRXKRY_CBC_DECRYPT(make_DES2KEYEDECBCIV8_DecryptionAlgorithm, Key::ALGORITHM_DES2KEY)
CRXKRY_CBC_DECRYPT(make_DES3KEYEDECBCIV8_DecryptionAlgorithm, Key::ALGORITHM_DES3KEY)
CRXKRY_CBC_DECRYPT(make_RC2CBCIV8_DecryptionAlgorithm, Key::ALGORITHM_RC2)
CRXKRY_CBC_DECRYPT(make_AESCBC_DecryptionAlgorithm, Key::ALGORITHM_AES)

NTXKRYDecryptionAlgorithm* CRXKRYAlgorithmFactory::make_RC4_DecryptionAlgorithm(const NTXKRYKey& key,
                                                                              const NTXASNCBuffer*) const {
  CRXKRY_SENTRY(make_RC4_DecryptionAlgorithm);
  if (!secret(key, Key::ALGORITHM_RC4)) return nullptr;
  // The empty IV and the true repeat the encryption side, so both directions are set up alike.
  return new CRXKRYSymmetricDecryptionAlgorithm(d_api, key, NTXBuffer(), true);
}

// The last argument is ignored. The flag has to be the one given for encryption, because it goes
// straight to the AEAD class on both sides.
NTXKRYAEADDecryptionAlgorithm* CRXKRYAlgorithmFactory::make_AESGCM_DecryptionAlgorithm(const NTXKRYKey& key,
                                                                                      const NTXASNCBuffer& iv,
                                                                                      bool flag,
                                                                                      const NTXASNCBuffer*) const {
  CRXKRY_SENTRY(make_AESGCM_DecryptionAlgorithm);
  if (!secret(key, Key::ALGORITHM_AES)) return nullptr;
  return caught("make_AESGCM_DecryptionAlgorithm", [&]() -> NTXKRYAEADDecryptionAlgorithm* {
    return new CRXKRYAEADDecryptionAlgorithm(d_api, key, NTXBuffer(iv), flag);
  });
}

// --- compression and base64 ---

NTXKRYCompressionAlgorithm* CRXKRYAlgorithmFactory::make_deflate_CompressionAlgorithm() const {
  CRXKRY_SENTRY(make_deflate_CompressionAlgorithm);
  // Compression does not use d_api, so it is independent of the factory's FIPS and generator
  // settings. The 0 matches the one passed for decompression.
  return new CRXKRYCompressionAlgorithm(0);
}

NTXKRYDecompressionAlgorithm* CRXKRYAlgorithmFactory::make_deflate_DecompressionAlgorithm() const {
  CRXKRY_SENTRY(make_deflate_DecompressionAlgorithm);
  // Takes the same 0 as the compression side; change the two together.
  return new CRXKRYDecompressionAlgorithm(0);
}

NTXKRYEncodeAlgorithm* CRXKRYAlgorithmFactory::make_BASE64_EncodeAlgorithm() const {
  CRXKRY_SENTRY(make_BASE64_EncodeAlgorithm);
  // 0 is the only selector the encoder accepts. Another value would pass its constructor and throw
  // later, in encodeDataUpdate or getMaxOutputSize.
  return new CRXKRYEncodeAlgorithm(d_api, 0);
}

NTXKRYDecodeAlgorithm* CRXKRYAlgorithmFactory::make_BASE64_DecodeAlgorithm() const {
  CRXKRY_SENTRY(make_BASE64_DecodeAlgorithm);
  // Uses the same selector as the encoder. The encoder's text arrives as one line without feeds,
  // so that is the form to expect when the two are used together.
  return new CRXKRYDecodeAlgorithm(d_api, 0);
}
