// Token key-pair generation.
#include "kit/pkcs11/crypto/pkcs11krypublickeygenalgorithm.h"

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/tokencrypto.h"
#include "kit/pkcs11/src/pkcs11template.h"
#include "kit/pkcs11/src/slotmanagerutility.h"

namespace {
const char kSource[] = "pkcs11krypublickeygenalgorithm";
bool supportedBy(SlotManager& slot, NTXKRYKey::Algorithm algorithm) {
  MechanismInfoList list(slot);
  if (algorithm == NTXKRYKey::ALGORITHM_EC) return list.isGenerateKeyPairSupported(CKM_EC_KEY_PAIR_GEN);
  if (algorithm == NTXKRYKey::ALGORITHM_RSA) return list.isGenerateKeyPairSupported(CKM_RSA_PKCS_KEY_PAIR_GEN);
  return false;
}
}  // namespace

PKCS11KRYPublicKeyGenAlgorithm::PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::Algorithm a, SlotManager* sm,
                                                               unsigned long size)
    : algorithm(a), slotManager(nullptr), keySize(size), supported(false) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYPublicKeyGenAlgorithm::PKCS11KRYPublicKeyGenAlgorithm()");
  slotManager = sm->clone();
  try {
    slotManager->setSessionType(1);
    supported = supportedBy(*slotManager, algorithm);
    // A size without a named curve is refused here rather than sent as an empty choice.
    if (algorithm == NTXKRYKey::ALGORITHM_EC && namedCurveParameters(keySize).getLength() == 0) supported = false;
  } catch (...) {
    delete slotManager;
    throw;
  }
}

PKCS11KRYPublicKeyGenAlgorithm::PKCS11KRYPublicKeyGenAlgorithm(NTXKRYKey::Algorithm a, SlotManager* sm,
                                                               unsigned long size,
                                                               const NTXASNECParameters& given)
    : algorithm(a), slotManager(nullptr), keySize(size), supported(false) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYPublicKeyGenAlgorithm::PKCS11KRYPublicKeyGenAlgorithm()");
  slotManager = sm->clone();
  try {
    slotManager->setSessionType(1);
    supported = algorithm == NTXKRYKey::ALGORITHM_EC && supportedBy(*slotManager, algorithm);
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(given).get(), parameters);
  } catch (...) {
    delete slotManager;
    throw;
  }
}

PKCS11KRYPublicKeyGenAlgorithm::~PKCS11KRYPublicKeyGenAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYPublicKeyGenAlgorithm::~PKCS11KRYPublicKeyGenAlgorithm()");
  delete slotManager;
}

bool PKCS11KRYPublicKeyGenAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYPublicKeyGenAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYPublicKeyGenAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYPublicKeyGenAlgorithm::getClassName() { return "PKCS11KRYPublicKeyGenAlgorithm"; }

void PKCS11KRYPublicKeyGenAlgorithm::setKeyId(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey,
                                              CK_ATTRIBUTE_TYPE source) {
  PKCS11Client* client = slotManager->getClient();
  PKCS11Template request, result;
  request.addAttribute(source);
  client->getAttributeValue(p11crypto::session(*slotManager), publicKey, request, result);
  NTXBuffer value;
  if (!result.getBuffer(source, value))
    p11crypto::message(p11crypto::kTrace, kSource, __LINE__,
                       source == CKA_MODULUS ? "CKA_MODULUS missing on Key Object"
                                             : "CKA_EC_POINT missing on Key Object");
  NTXBuffer id = source == CKA_MODULUS ? keyIdFromModulus(value) : keyIdFromECPoint(value);
  PKCS11Template update;
  update.setBuffer(CKA_ID, id);
  update.setString(CKA_LABEL, NTXUtility::binaryToHexString(id.get()));
  client->setAttributeValue(p11crypto::session(*slotManager), publicKey, update);
  client->setAttributeValue(p11crypto::session(*slotManager), privateKey, update);
}

void PKCS11KRYPublicKeyGenAlgorithm::setKeyIdFromModulus(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey) {
  setKeyId(publicKey, privateKey, CKA_MODULUS);
}

void PKCS11KRYPublicKeyGenAlgorithm::setKeyIdFromECPoint(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey) {
  setKeyId(publicKey, privateKey, CKA_EC_POINT);
}

NTXKRYKeyPair PKCS11KRYPublicKeyGenAlgorithm::generateKeyPair() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace, "PKCS11KRYPublicKeyGenAlgorithm::generateKeyPair()");
  if (algorithm != NTXKRYKey::ALGORITHM_RSA && algorithm != NTXKRYKey::ALGORITHM_EC)
    throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_NOT_SUPPORTED, "Algorithm is not supported");
  slotManager->login(NTXBuffer());
  PKCS11Client* client = slotManager->getClient();
  PKCS11Template pub, priv;
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  if (algorithm == NTXKRYKey::ALGORITHM_RSA) {
    rsaPublicTemplate(keySize, pub);
    rsaPrivateTemplate(priv);
    client->generateKeyPair(p11crypto::session(*slotManager), CKM_RSA_PKCS_KEY_PAIR_GEN, pub, priv, &publicKey,
                            &privateKey);
    setKeyIdFromModulus(publicKey, privateKey);
  } else {
    NTXBuffer ecParameters =
        keySize == 0 ? NTXASNUtility::getDEREncoding(parameters) : namedCurveParameters(keySize);
    if (ecParameters.getLength() == 0)
      throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_NOT_SUPPORTED, "Algorithm is not supported");
    ecPublicTemplate(ecParameters, pub);
    ecPrivateTemplate(priv);
    client->generateKeyPair(p11crypto::session(*slotManager), CKM_EC_KEY_PAIR_GEN, pub, priv, &publicKey,
                            &privateKey);
    setKeyIdFromECPoint(publicKey, privateKey);
  }
  return SlotManagerUtility::makeKeyPair(*slotManager, publicKey, privateKey);
}
