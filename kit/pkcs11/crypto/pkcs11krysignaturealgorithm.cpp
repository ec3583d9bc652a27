// Token signatures and verifications.
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"

#include <algorithm>
#include <string>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/tokencrypto.h"
#include "kit/pkcs11/src/ntxkeyinfo.h"
#include "kit/pkcs11/src/pkcs11template.h"

namespace {

const char kSource[] = "pkcs11krysignaturealgorithm";

struct KindRow {
  CK_MECHANISM_TYPE combined;  // hash-and-sign mechanism of the kind
  bool ecdsa;
};

// Index: the signature kind.
const KindRow kKinds[] = {
    {CKM_MD5_RSA_PKCS, false},    {CKM_SHA1_RSA_PKCS, false},   {CKM_RSA_PKCS, false},
    {CKM_SHA256_RSA_PKCS, false}, {CKM_SHA384_RSA_PKCS, false}, {CKM_SHA512_RSA_PKCS, false},
    {CKM_SHA224_RSA_PKCS, false}, {CKM_ECDSA_SHA1, true},       {CKM_ECDSA_SHA256, true},
    {CKM_ECDSA_SHA384, true},     {CKM_ECDSA_SHA512, true},     {CKM_ECDSA_SHA224, true},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

bool isEcdsa(int kind) { return kind >= 0 && kind < kKindCount && kKinds[kind].ecdsa; }

// The streamed path's software digest of kinds 0 and 1, from the kit's default provider.
NTXKRYDigestAlgorithm* makeDigest(int kind) {
  const NTXKRYAlgorithmFactory& f = NTXKRYUtility::getDefaultAlgorithmFactory();
  NTXKRYDigestAlgorithm* d = kind == 0 ? f.make_MD5_DigestAlgorithm() : f.make_SHA1_DigestAlgorithm();
  if (d == nullptr)
    throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_DIGEST_FAILED, "no software digest for the signature kind");
  return d;
}

// MD5 (kind 0) or SHA-1 (kind 1) of the data, by the kit's default provider.
NTXBuffer softwareDigestOf(int kind, const NTXASNCBuffer& data) {
  return kind == 0 ? NTXKRYUtility::digestData_MD5(data, nullptr) : NTXKRYUtility::digestData_SHA1(data, nullptr);
}

// The DigestInfo of kinds 0 and 1.
NTXBuffer rsaDigestInfo(int kind, const NTXBuffer& digest) {
  if (kind == 0) return p11crypto::digestInfo(NTXASNOID::VALUE_MD5DigestAlgorithm, 6, digest);
  return p11crypto::digestInfo(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6, digest);
}

// The mechanism a signDataInit chooses from the slot's list.
CK_MECHANISM_TYPE signingMechanism(int kind, const MechanismInfoList& list) {
  if (kind == 0 || kind == 1) {
    if (list.isSignSupported(CKM_RSA_PKCS)) return CKM_RSA_PKCS;
    if (list.isSupported(kKinds[kind].combined)) return kKinds[kind].combined;
    return CKM_RSA_PKCS;
  }
  return kind >= 2 && kind < kKindCount ? kKinds[kind].combined : CKM_VENDOR_DEFINED;
}

[[noreturn]] void blockFails(int line, const char* text) {
  throw NTXKRYException(kSource, line, NTXKRY_ERR_VERIFICATION_FAILED, text);
}

}  // namespace

PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm(int k, SlotManager* sm, const NTXKRYKey& keyIn)
    : kind(k), slotManager(nullptr), key(keyIn), digestInSoftware(false) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm()");
  p11crypto::checkTokenLabel(key, *sm);
  slotManager = sm->clone();
}

PKCS11KRYSignatureAlgorithm::~PKCS11KRYSignatureAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSignatureAlgorithm::~PKCS11KRYSignatureAlgorithm()");
  delete slotManager;
}

bool PKCS11KRYSignatureAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYSignatureAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYSignatureAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYSignatureAlgorithm::getClassName() { return "PKCS11KRYSignatureAlgorithm"; }

void PKCS11KRYSignatureAlgorithm::signDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signDataInit()");
  const CK_MECHANISM_TYPE type = signingMechanism(kind, MechanismInfoList(*slotManager));
  if (type == CKM_RSA_PKCS) digestInSoftware = true;
  // A handle is good only while its object exists (a module may give a deleted key's
  // handle to a new object), so every init finds the key object again.
  const CK_OBJECT_HANDLE object = p11crypto::findKeyObject(*slotManager, key);
  CK_MECHANISM m = p11crypto::plainMechanism(type);
  slotManager->getClient()->signInit(p11crypto::session(*slotManager), &m, object);
  softwareDigest.reset();
  if (type == CKM_RSA_PKCS && (kind == 0 || kind == 1)) {
    softwareDigest.reset(makeDigest(kind));
    softwareDigest->digestDataInit();
  }
}

NTXBuffer PKCS11KRYSignatureAlgorithm::signData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signData()");
  auto lock = p11crypto::holdOperation(*slotManager);
  signDataInit();
  softwareDigest.reset();
  if (digestInSoftware && (kind == 0 || kind == 1)) return signDataFinal(rsaDigestInfo(kind, softwareDigestOf(kind, data)));
  return signDataFinal(NTXBuffer(data));
}

NTXBuffer PKCS11KRYSignatureAlgorithm::signDataFinal(const NTXBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signDataFinal()");
  NTXBuffer signature;
  slotManager->getClient()->sign(p11crypto::session(*slotManager), data, signature);
  return isEcdsa(kind) ? p11crypto::ecdsaDer(signature) : signature;
}

void PKCS11KRYSignatureAlgorithm::signDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signDataUpdate()");
  if (softwareDigest) {
    softwareDigest->digestDataUpdate(data);
    return;
  }
  slotManager->getClient()->signUpdate(p11crypto::session(*slotManager), NTXBuffer(data));
}

NTXBuffer PKCS11KRYSignatureAlgorithm::signDataFinal() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signDataFinal()");
  if (softwareDigest) {
    std::unique_ptr<NTXKRYDigestAlgorithm> digest(std::move(softwareDigest));
    return signDataFinal(rsaDigestInfo(kind, digest->digestDataFinal()));
  }
  NTXBuffer signature;
  slotManager->getClient()->signFinal(p11crypto::session(*slotManager), signature);
  return isEcdsa(kind) ? p11crypto::ecdsaDer(signature) : signature;
}

// --- verification -------------------------------------------------------------------

PKCS11KRYVerificationAlgorithm::PKCS11KRYVerificationAlgorithm(int k, SlotManager* sm, const NTXKRYKey& keyIn,
                                                               bool check)
    : kind(k), slotManager(nullptr), key(keyIn), checkSignatureBlock(check) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYVerificationAlgorithm::PKCS11KRYVerificationAlgorithm()");
  p11crypto::checkTokenLabel(key, *sm);
  slotManager = sm->clone();
}

PKCS11KRYVerificationAlgorithm::~PKCS11KRYVerificationAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYVerificationAlgorithm::~PKCS11KRYVerificationAlgorithm()");
  delete slotManager;
}

bool PKCS11KRYVerificationAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYVerificationAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYVerificationAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYVerificationAlgorithm::getClassName() { return "PKCS11KRYVerificationAlgorithm"; }

void PKCS11KRYVerificationAlgorithm::verifyDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYVerificationAlgorithm::verifyDataInit()");
  const bool rsa = kind == 0 || kind == 1;
  CK_OBJECT_HANDLE object = p11crypto::findKeyObject(*slotManager, key);
  CK_MECHANISM m = p11crypto::plainMechanism(rsa ? CKM_RSA_PKCS : CKM_VENDOR_DEFINED);
  slotManager->getClient()->verifyInit(p11crypto::session(*slotManager), &m, object);
  softwareDigest.reset();
  if (rsa) {
    softwareDigest.reset(makeDigest(kind));
    softwareDigest->digestDataInit();
  }
}

// Kinds 0 and 1 hand the token the DigestInfo of the digest: under CKM_RSA_PKCS the
// token compares the block's payload with exactly the bytes given, so a bare digest
// would never match a PKCS#1 v1.5 signature, whose payload is the DigestInfo.
bool PKCS11KRYVerificationAlgorithm::verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYVerificationAlgorithm::verifyData()");
  auto lock = p11crypto::holdOperation(*slotManager);
  verifyDataInit();
  softwareDigest.reset();
  if (kind == 0 || kind == 1) return verifyDataFinal(rsaDigestInfo(kind, softwareDigestOf(kind, data)), NTXBuffer(signature));
  return verifyDataFinal(NTXBuffer(data), NTXBuffer(signature));
}

bool PKCS11KRYVerificationAlgorithm::verifyDataFinal(const NTXBuffer& data, const NTXBuffer& signature) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYVerificationAlgorithm::verifyDataFinal()");
  CK_RV rv = slotManager->getClient()->verify(p11crypto::session(*slotManager), data, signature);
  if (rv != CKR_OK) return false;
  if (!checkSignatureBlock || (kind != 0 && kind != 1)) return true;
  return blockMatches(signature);
}

void PKCS11KRYVerificationAlgorithm::verifyDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYVerificationAlgorithm::verifyDataUpdate()");
  if (softwareDigest) {
    softwareDigest->digestDataUpdate(data);
    return;
  }
  slotManager->getClient()->verifyUpdate(p11crypto::session(*slotManager), NTXBuffer(data));
}

bool PKCS11KRYVerificationAlgorithm::verifyDataFinal(const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYVerificationAlgorithm::verifyDataFinal()");
  if (softwareDigest) {
    std::unique_ptr<NTXKRYDigestAlgorithm> digest(std::move(softwareDigest));
    return verifyDataFinal(rsaDigestInfo(kind, digest->digestDataFinal()), NTXBuffer(signature));
  }
  return slotManager->getClient()->verifyFinal(p11crypto::session(*slotManager), NTXBuffer(signature)) == CKR_OK;
}

void PKCS11KRYVerificationAlgorithm::checkBlock(int kind, const NTXBuffer& block) {
  const unsigned char* b = block.getValue();
  const unsigned n = block.getLength();
  if (n < 2 || b[0] != 0x00 || (b[1] != 0x01 && b[1] != 0x02)) blockFails(__LINE__, "Invalid padding");
  unsigned separator = 2;
  while (separator < n && b[separator] != 0x00) ++separator;
  if (separator + 1 >= n) blockFails(__LINE__, "Invalid padding");
  const unsigned char* info = b + separator + 1;
  const unsigned infoLength = n - separator - 1;
  NTXASNDigestInfo digestInfo;
  NTXASNCBuffer cursor(info, infoLength);
  if (digestInfo.read(cursor) != 0) blockFails(__LINE__, "Invalid encoding");
  if (digestInfo.digestAlgorithm.parameters.is_present()) {
    NTXASNBuffer encoded(NTXASN_ORDINARY);
    if (digestInfo.digestAlgorithm.parameters.write(encoded) != 0) blockFails(__LINE__, "Invalid operation");
    NTXASNNull null;
    NTXASNCBuffer nullCursor(encoded.get_storage(), encoded.get_length());
    if (null.read(nullCursor) != 0) blockFails(__LINE__, "Invalid parameter");
    const unsigned* expected = kind == 0 ? NTXASNOID::VALUE_MD5DigestAlgorithm : NTXASNOID::VALUE_SHA1DigestAlgorithm;
    const unsigned* arcs = nullptr;
    unsigned count = 0;
    if (digestInfo.digestAlgorithm.algorithm.get_value(arcs, count) != 0 || count != 6 ||
        !std::equal(arcs, arcs + count, expected))
      blockFails(__LINE__, "Invalid OID");
  }
  // The DigestInfo, with a one-byte tag and a one-byte length, fills the block's rest.
  const unsigned char* p = info;
  unsigned remaining = infoLength, tag = 0, length = 0;
  int constructed = 0, cls = 0, definite = 0;
  if (ntxasn_GetType(&p, &remaining, &tag, &constructed, &cls) != 0 ||
      ntxasn_GetLength(&p, &remaining, &definite, &length) != 0 || length + separator + 3 != n)
    blockFails(__LINE__, "Invalid padding");
}

// The signature is opened with the public key object: raw RSA on the token
// (CKM_RSA_X_509), else in software with the object's modulus and exponent.  The key is
// a token reference record that carries no RSA numbers, so the kit's software raw RSA
// on it could open nothing.
bool PKCS11KRYVerificationAlgorithm::blockMatches(const NTXBuffer& signature) {
  if (key.getType() != NTXKRYKey::TYPE_PUBLIC)
    throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "Invalid operation");
  CK_OBJECT_HANDLE object = p11crypto::findKeyObject(*slotManager, key);
  PKCS11Client* client = slotManager->getClient();
  NTXBuffer block;
  if (MechanismInfoList(*slotManager).isEncryptSupported(CKM_RSA_X_509)) {
    CK_MECHANISM m = p11crypto::plainMechanism(CKM_RSA_X_509);
    client->encryptInit(p11crypto::session(*slotManager), &m, object);
    client->encrypt(p11crypto::session(*slotManager), signature, block);
  } else {
    // Raw RSA in software with the public key object's numbers.
    PKCS11Template request, result;
    request.addAttribute(CKA_MODULUS);
    request.addAttribute(CKA_PUBLIC_EXPONENT);
    client->getAttributeValue(p11crypto::session(*slotManager), object, request, result);
    NTXBuffer modulus, exponent;
    if (!result.getBuffer(CKA_MODULUS, modulus) || !result.getBuffer(CKA_PUBLIC_EXPONENT, exponent))
      throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "Invalid operation");
    NTXSubjectPublicKeyInfo info(NTXASN_ORDINARY);
    info.setAlgorithm(NTXASNOID::VALUE_RSA, 7);
    info.setModulus(modulus);
    info.setPublicExponent(exponent);
    const NTXKRYKey publicKey(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA,
                              NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, info.getDER().get());
    block = NTXKRYUtility::encryptData_RSA(publicKey, signature.get(), nullptr, nullptr);
    // Raw RSA gives the modulus's length; a shorter answer lost its leading zeros.
    unsigned modulusLength = modulus.getLength();
    while (modulusLength > 0 && modulus.getValue()[modulus.getLength() - modulusLength] == 0) --modulusLength;
    if (block.getLength() < modulusLength) {
      NTXBuffer padded(std::string(modulusLength - block.getLength(), '\0').data(), modulusLength - block.getLength());
      padded += block;
      block = padded;
    }
  }
  checkBlock(kind, block);
  return true;
}
