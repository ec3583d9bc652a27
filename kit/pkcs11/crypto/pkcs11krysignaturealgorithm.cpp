// Token signatures and verifications.
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"

#include <string>

#include "kit/core/asn1/ntxasnoid.h"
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

// A new software digest of the kind's hash from the kit's default provider.
NTXKRYDigestAlgorithm* makeDigest(int kind) {
  const NTXKRYAlgorithmFactory& f = NTXKRYUtility::getDefaultAlgorithmFactory();
  NTXKRYDigestAlgorithm* d = nullptr;
  switch (kind) {
    case 0: d = f.make_MD5_DigestAlgorithm(); break;
    case 1: case 7: d = f.make_SHA1_DigestAlgorithm(); break;
    case 3: case 8: d = f.make_SHA256_DigestAlgorithm(); break;
    case 4: case 9: d = f.make_SHA384_DigestAlgorithm(); break;
    case 5: case 10: d = f.make_SHA512_DigestAlgorithm(); break;
    case 6: case 11: d = f.make_SHA224_DigestAlgorithm(); break;
    default: break;
  }
  if (d == nullptr)
    throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_DIGEST_FAILED, "no software digest for the signature kind");
  return d;
}

NTXBuffer softwareDigestOf(int kind, const NTXASNCBuffer& data) {
  std::unique_ptr<NTXKRYDigestAlgorithm> d(makeDigest(kind));
  return d->digestData(data);
}

// The DigestInfo of kinds 0 and 1.
NTXBuffer rsaDigestInfo(int kind, const NTXBuffer& digest) {
  if (kind == 0) return p11crypto::digestInfo(NTXASNOID::VALUE_MD5DigestAlgorithm, 6, digest);
  return p11crypto::digestInfo(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6, digest);
}

}  // namespace

PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm(int k, SlotManager* sm, const NTXKRYKey& keyIn)
    : kind(k), slotManager(nullptr), key(keyIn), digestInSoftware(false), supported(false),
      mechanism(CKM_VENDOR_DEFINED) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm()");
  p11crypto::checkTokenLabel(key, *sm);
  slotManager = sm->clone();
  try {
    choose(MechanismInfoList(*slotManager));
  } catch (...) {
    delete slotManager;
    throw;
  }
}

PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm(int k, SlotManager* sm, const NTXKRYKey& keyIn,
                                                         const MechanismInfoList& mechanisms)
    : kind(k), slotManager(nullptr), key(keyIn), digestInSoftware(false), supported(false),
      mechanism(CKM_VENDOR_DEFINED) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace,
                        "PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm()");
  p11crypto::checkTokenLabel(key, *sm);
  slotManager = sm->clone();
  choose(mechanisms);
}

void PKCS11KRYSignatureAlgorithm::choose(const MechanismInfoList& list) {
  if (kind == 0 || kind == 1) {
    if (list.isSignSupported(CKM_RSA_PKCS)) {
      mechanism = CKM_RSA_PKCS;
      digestInSoftware = true;
      supported = true;
    } else if (list.isSignSupported(kKinds[kind].combined)) {
      mechanism = kKinds[kind].combined;
      supported = true;
    }
  } else if (isEcdsa(kind) && list.isSignSupported(CKM_ECDSA)) {
    // Plain ECDSA over a software digest works on every token that signs with EC
    // keys; tokens differ in which combined mechanisms they offer and for which calls.
    mechanism = CKM_ECDSA;
    digestInSoftware = true;
    supported = true;
  } else if (kind >= 2 && kind < kKindCount && list.isSignSupported(kKinds[kind].combined)) {
    mechanism = kKinds[kind].combined;
    supported = true;
  }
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

// What the token signs after a software digest: the DigestInfo for RSA, the bare
// digest for ECDSA.
NTXBuffer PKCS11KRYSignatureAlgorithm::prepare(const NTXBuffer& digest) const {
  if (isEcdsa(kind)) return digest;
  return rsaDigestInfo(kind, digest);
}

NTXBuffer PKCS11KRYSignatureAlgorithm::finish(const NTXBuffer& tokenResult) const {
  if (isEcdsa(kind)) return p11crypto::ecdsaDer(tokenResult);
  return tokenResult;
}

// A handle is good only while its object exists (a module may give a deleted key's
// handle to a new object), so every init finds the key object again.
CK_OBJECT_HANDLE PKCS11KRYSignatureAlgorithm::keyObject() { return p11crypto::findKeyObject(*slotManager, key); }

void PKCS11KRYSignatureAlgorithm::signDataInit() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signDataInit()");
  CK_MECHANISM m = p11crypto::plainMechanism(mechanism);
  const CK_OBJECT_HANDLE object = keyObject();
  slotManager->getClient()->signInit(p11crypto::session(*slotManager), &m, object);
  if (digestInSoftware && kind != 2) {
    softwareDigest.reset(makeDigest(kind));
    softwareDigest->digestDataInit();
  } else {
    softwareDigest.reset();
  }
}

NTXBuffer PKCS11KRYSignatureAlgorithm::signData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signData()");
  auto lock = p11crypto::holdOperation(*slotManager);
  signDataInit();
  softwareDigest.reset();
  if (digestInSoftware && kind != 2) return signDataFinal(prepare(softwareDigestOf(kind, data)));
  return signDataFinal(NTXBuffer(data));
}

NTXBuffer PKCS11KRYSignatureAlgorithm::signDataFinal(const NTXBuffer& data) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kTrace, "PKCS11KRYSignatureAlgorithm::signDataFinal()");
  NTXBuffer signature;
  slotManager->getClient()->sign(p11crypto::session(*slotManager), data, signature);
  return finish(signature);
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
    return signDataFinal(prepare(digest->digestDataFinal()));
  }
  NTXBuffer signature;
  slotManager->getClient()->signFinal(p11crypto::session(*slotManager), signature);
  return finish(signature);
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
  CK_MECHANISM_TYPE type = CKM_VENDOR_DEFINED;
  if (kind == 0 || kind == 1) type = CKM_RSA_PKCS;
  else if (kind >= 3 && kind <= 6) type = kKinds[kind].combined;
  CK_OBJECT_HANDLE object = p11crypto::findKeyObject(*slotManager, key);
  CK_MECHANISM m = p11crypto::plainMechanism(type);
  slotManager->getClient()->verifyInit(p11crypto::session(*slotManager), &m, object);
  softwareDigest.reset();
  if (kind == 0 || kind == 1) {
    softwareDigest.reset(makeDigest(kind));
    softwareDigest->digestDataInit();
  }
}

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
  return blockMatches(data, signature);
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

// The signature opened with the public key object (CKM_RSA_X_509 on the token, else
// raw RSA in software with the object's modulus and exponent) must be exactly
// 00 01 FF..FF 00 DigestInfo, at least eight FF octets, filling the modulus.
bool PKCS11KRYVerificationAlgorithm::blockMatches(const NTXBuffer& info, const NTXBuffer& signature) {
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
  unsigned n = block.getLength();
  if (n < info.getLength() + 11)
    throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding");
  NTXBuffer expected;
  expected.append(static_cast<unsigned char>(0x00));
  expected.append(static_cast<unsigned char>(0x01));
  for (unsigned i = 0; i < n - info.getLength() - 3; ++i) expected.append(static_cast<unsigned char>(0xFF));
  expected.append(static_cast<unsigned char>(0x00));
  expected += info;
  if (expected.compare(block) != 0)
    throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding");
  return true;
}
