// Token key-pair generation.
#include "kit/pkcs11/crypto/pkcs11krypublickeygenalgorithm.h"

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/tokencrypto.h"
#include "kit/pkcs11/src/pkcs11template.h"
#include "kit/pkcs11/src/slotmanagerutility.h"

namespace {
const char kSource[] = "pkcs11krypublickeygenalgorithm";
const unsigned char kPublicExponent[] = {0x01, 0x00, 0x01};

void asnCheck(int rc) {
  if (rc != 0) throw NTXASNException(kSource, __LINE__, rc, "");
}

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

void PKCS11KRYPublicKeyGenAlgorithm::rsaPublicTemplate(unsigned long bits, PKCS11Template& out) {
  out.setBool(CKA_TOKEN, 1);
  out.setBool(CKA_ENCRYPT, 0);
  out.setBool(CKA_VERIFY, 0);
  out.setULong(CKA_MODULUS_BITS, bits);
  out.setBytes(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof kPublicExponent);
}

void PKCS11KRYPublicKeyGenAlgorithm::rsaPrivateTemplate(PKCS11Template& out) {
  out.setBool(CKA_TOKEN, 1);
  out.setBool(CKA_PRIVATE, 1);
  out.setBool(CKA_SENSITIVE, 1);
  out.setBool(CKA_DECRYPT, 1);
  out.setBool(CKA_SIGN, 1);
  out.setBool(CKA_EXTRACTABLE, 0);
}

void PKCS11KRYPublicKeyGenAlgorithm::ecPublicTemplate(const NTXBuffer& ecParameters, PKCS11Template& out) {
  out.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
  out.setBool(CKA_TOKEN, 1);
  out.setULong(CKA_KEY_TYPE, CKK_EC);
  out.setBool(CKA_VERIFY, 1);
  out.setBuffer(CKA_EC_PARAMS, ecParameters);
}

void PKCS11KRYPublicKeyGenAlgorithm::ecPrivateTemplate(PKCS11Template& out) {
  out.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
  out.setBool(CKA_TOKEN, 1);
  out.setBool(CKA_PRIVATE, 1);
  out.setULong(CKA_KEY_TYPE, CKK_EC);
  out.setBool(CKA_SENSITIVE, 1);
  out.setBool(CKA_SIGN, 1);
  out.setBool(CKA_EXTRACTABLE, 0);
}

NTXBuffer PKCS11KRYPublicKeyGenAlgorithm::namedCurveParameters(unsigned long bits) {
  NTXASNECParameters p;
  int rc;
  if (bits == 256)
    rc = p.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7);
  else if (bits == 384)
    rc = p.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5);
  else if (bits == 512 || bits == 521)
    rc = p.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5);
  else
    return NTXBuffer();
  asnCheck(rc);
  asnCheck(p.select(NTXASNECParameters::NAMED_CURVE));
  return NTXASNUtility::getDEREncoding(p);
}

NTXBuffer PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(const NTXBuffer& modulus) {
  unsigned skip = 0;
  while (skip < modulus.getLength() && modulus.getValue()[skip] == 0) ++skip;
  NTXBuffer stripped(modulus.getValue() + skip, modulus.getLength() - skip);
  return NTXKRYUtility::digestData_SHA1(stripped.get(), nullptr);
}

NTXBuffer PKCS11KRYPublicKeyGenAlgorithm::keyIdFromECPoint(const NTXBuffer& point) {
  NTXBuffer bytes = point;
  try {
    NTXASNBitString bits;
    NTXASNUtility::setDEREncoding(point.get(), bits);
  } catch (const NTXException&) {
    try {
      NTXASNOctetString octets;
      NTXASNUtility::setDEREncoding(point.get(), octets);
      NTXASNBitString bits;
      NTXASNUtility::convertOctetString2BitString(octets, bits);
      bytes = NTXASNUtility::getDEREncoding(bits);
      p11crypto::message(p11crypto::kTrace, kSource, __LINE__,
                         "CKA_EC_POINT is an ASNOctetString. Converted to ASNBitString.");
    } catch (const NTXException&) {
      p11crypto::message(p11crypto::kTrace, kSource, __LINE__, "CKA_EC_POINT is not an ASNBitString.");
    }
  }
  return NTXKRYUtility::digestData_SHA1(bytes.get(), nullptr);
}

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
    setKeyId(publicKey, privateKey, CKA_MODULUS);
  } else {
    NTXBuffer ecParameters =
        keySize == 0 ? NTXASNUtility::getDEREncoding(parameters) : namedCurveParameters(keySize);
    if (ecParameters.getLength() == 0)
      throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_NOT_SUPPORTED, "Algorithm is not supported");
    ecPublicTemplate(ecParameters, pub);
    ecPrivateTemplate(priv);
    client->generateKeyPair(p11crypto::session(*slotManager), CKM_EC_KEY_PAIR_GEN, pub, priv, &publicKey,
                            &privateKey);
    setKeyId(publicKey, privateKey, CKA_EC_POINT);
  }
  return SlotManagerUtility::makeKeyPair(*slotManager, publicKey, privateKey);
}
