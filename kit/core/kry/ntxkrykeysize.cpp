// Key sizes of key objects and key structures, and the signature checks of
// certificates and certification requests.
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

const unsigned kKry = NTXTRACE_COMP_KRY;

using ntxkry::asnCheck;

[[noreturn]] void invalidKey() { throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, ""); }

enum Family { RSA, DSA, EC, OTHER };

Family familyOf(const NTXASNObjectID& oid, bool privateKey) {
  if (oid.is_equal(NTXASNOID::VALUE_RSA, 7)) return RSA;
  if (oid.is_equal(NTXASNOID::VALUE_DSA, 6) || oid.is_equal(NTXASNOID::VALUE_DSA_NEW, 6)) return DSA;
  if (privateKey && oid.is_equal(NTXASNOID::VALUE_EC_ecPrivateKey, 9)) return EC;
  if (oid.is_equal(NTXASNOID::VALUE_EC_ecPublicKey, 6)) return EC;
  return OTHER;
}

// The AlgorithmIdentifier's parameters decoded as target.
void decodeParameters(const NTXASNAlgorithmID& algorithm, NTXASNObject& target) {
  NTXASNBuffer scratch(NTXASN_ORDINARY);
  asnCheck(algorithm.parameters.write(scratch));
  NTXASNUtility::setDEREncoding(scratch, target);
}

unsigned long namedCurveBits(const NTXASNECParameters& parameters) {
  return parameters.selected() == NTXASNECParameters::NAMED_CURVE
             ? NTXKRYUtility::getKeyBits_EC(parameters.namedCurve)
             : 0;
}

}  // namespace

unsigned long NTXKRYUtility::getNTXASNIntegerBits(const NTXASNInteger& value) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getNTXASNIntegerBits");
  unsigned char* p = nullptr;
  unsigned n = 0;
  asnCheck(value.get_value(p, n));
  while (n >= 2 && p[0] == 0) {
    ++p;
    --n;
  }
  if (n == 0) return 0;
  return 8ul * n - (p[0] < 0x10 ? 4 : 0);
}

unsigned long NTXKRYUtility::getModulusBits_RSA(const NTXASNSubjectPublicKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getModulusBits_RSA");
  unsigned char* bytes = nullptr;
  unsigned bits = 0;
  asnCheck(key.subjectPublicKey.get_value(bytes, bits));
  NTXASNRSAPublicKey rsa(NTXASN_ORDINARY);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, (bits + 7) / 8), rsa);
  return getNTXASNIntegerBits(rsa.modulus);
}

unsigned long NTXKRYUtility::getModulusBits_RSA(const NTXASNPrivateKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getModulusBits_RSA");
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  asnCheck(key.privateKey.get_value(bytes, n));
  NTXASNRSAPrivateKey rsa(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, n), rsa);
  return getNTXASNIntegerBits(rsa.modulus);
}

unsigned long NTXKRYUtility::getPrimeBits_DSA(const NTXASNSubjectPublicKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getPrimeBits_DSA");
  NTXASNDssParms parms(NTXASN_ORDINARY);
  decodeParameters(key.algorithm, parms);
  return getNTXASNIntegerBits(parms.p);
}

unsigned long NTXKRYUtility::getPrimeBits_DSA(const NTXASNPrivateKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getPrimeBits_DSA");
  NTXASNDssParms parms(NTXASN_ORDINARY);
  decodeParameters(key.privateKeyAlgorithm, parms);
  return getNTXASNIntegerBits(parms.p);
}

unsigned long NTXKRYUtility::getKeyBits_EC(const NTXASNSubjectPublicKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getKeyBits_EC");
  NTXASNECParameters parameters(NTXASN_ORDINARY);
  decodeParameters(key.algorithm, parameters);
  return namedCurveBits(parameters);
}

unsigned long NTXKRYUtility::getKeyBits_EC(const NTXASNPrivateKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getKeyBits_EC");
  if (key.privateKeyAlgorithm.parameters.is_present()) {
    try {
      NTXASNECParameters parameters(NTXASN_ORDINARY);
      decodeParameters(key.privateKeyAlgorithm, parameters);
      if (const unsigned long bits = namedCurveBits(parameters)) return bits;
    } catch (...) {
      ntxdiag_text(kKry, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__, "exception in ecParameters.value.namedCurve.is_equal");
    }
  }
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  asnCheck(key.privateKey.get_value(bytes, n));
  NTXASNECPrivateKey ec(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, n), ec);
  return ec.parameters.is_present() ? namedCurveBits(ec.parameters.inner) : 0;
}

unsigned long NTXKRYUtility::getKeySizeInBits(const NTXASNSubjectPublicKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getKeySizeInBits(NTXASNSubjectPublicKeyInfo)");
  switch (familyOf(key.algorithm.algorithm, false)) {
    case RSA: return getModulusBits_RSA(key);
    case DSA: return getPrimeBits_DSA(key);
    case EC: return getKeyBits_EC(key);
    default: invalidKey();
  }
}

unsigned long NTXKRYUtility::getKeySizeInBits(const NTXASNPrivateKeyInfo& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getKeySizeInBits(NTXASNPrivateKeyInfo)");
  switch (familyOf(key.privateKeyAlgorithm.algorithm, true)) {
    case RSA: return getModulusBits_RSA(key);
    case DSA: return getPrimeBits_DSA(key);
    case EC: return getKeyBits_EC(key);
    default: invalidKey();
  }
}

unsigned long NTXKRYUtility::getKeySizeInBits(const NTXKRYKey& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getKeySizeInBits(NTXKRYKey)");
  switch (key.getFormat()) {
    case NTXKRYKey::FORMAT_CLEAR_BUFFER: return 8ul * key.getKeyBlob().getLength();
    case NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER: {
      NTXASNSubjectPublicKeyInfo info(NTXASN_ORDINARY);
      NTXASNUtility::setDEREncoding(key.getKeyBlob().get(), info);
      return getKeySizeInBits(info);
    }
    case NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER: {
      NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
      NTXASNUtility::setDEREncoding(key.getKeyBlob().get(), info);
      return getKeySizeInBits(info);
    }
    case NTXKRYKey::FORMAT_PKCS11: {
      NTXPKCS11ASNKeyRecord record;
      NTXASNUtility::setDEREncoding(key.getKeyBlob().get(), record);
      return record.getKeySize();
    }
    default: invalidKey();
  }
}

bool NTXKRYUtility::isCertReqSigned(const NTXASNCertificationRequest& request, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "isCertReqSigned");
  const NTXBuffer tbs = NTXASNUtility::getDEREncoding(request.certificationRequestInfo);
  return verifyData(request.certificationRequestInfo.subjectPKInfo, request.signatureAlgorithm, tbs.get(),
                    request.signature, provider);
}

namespace {

// A verification whose exception counts as a failure.
bool verifies(const NTXASNSubjectPublicKeyInfo& key, const NTXASNAlgorithmID& algorithm, const NTXASNCBuffer& tbs,
              const NTXASNBitString& signature, const NTXKRYAlgorithmFactory* provider) {
  try {
    return NTXKRYUtility::verifyData(key, algorithm, tbs, signature, provider);
  } catch (...) {
    return false;
  }
}

// A copy of the certificate in the compatibility encoding with an explicit v1 version
// and explicit FALSE critical flags (on every extension, or on all but the key
// identifiers); false when a flag cannot be set.
bool explicitCopy(const NTXASNx509Certificate& subject, bool keyIdentifiersToo, NTXASNx509Certificate& copy) {
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(subject).get(), copy);
  copy.set_bug56mode(true);
  NTXASNTBSCertificate& tbs = copy.tbsCertificate;
  if (!tbs.version.is_present() && tbs.version.set_value(NTXASN_X509_V1) != 0) return false;
  NTXASNx509Extensions& list = tbs.extensions.inner;
  for (int i = 0; i < list.get_child_count(); ++i) {
    NTXASNx509Extension* e = list.get_element(static_cast<unsigned>(i));
    if (!keyIdentifiersToo && (e->extnID.is_equal(NTXASNOID::VALUE_AuthorityKeyIdentifier, 4) ||
                               e->extnID.is_equal(NTXASNOID::VALUE_SubjectKeyIdentifier, 4)))
      continue;
    if (!e->critical.is_present() && e->critical.set_value(false) != 0) return false;
  }
  return true;
}

}  // namespace

bool NTXKRYUtility::isSignedBy(const NTXASNx509Certificate& subject, const NTXASNx509Certificate& issuer,
                               const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "isSignedBy");
  const NTXASNSubjectPublicKeyInfo& key = issuer.tbsCertificate.subjectPublicKeyInfo;
  if (verifies(key, subject.signatureAlgorithm, NTXASNUtility::getDEREncoding(subject.tbsCertificate).get(),
               subject.signatureValue, provider))
    return true;
  for (bool all : {false, true}) {
    NTXASNx509Certificate copy;
    if (!explicitCopy(subject, all, copy)) return false;
    if (verifies(key, copy.signatureAlgorithm, NTXASNUtility::getDEREncoding(copy.tbsCertificate).get(),
                 copy.signatureValue, provider))
      return true;
  }
  const NTXASNBuffer& asRead = subject.tbsCertificate.encodingAsRead;
  if (asRead.length() == 0) return false;
  return verifies(key, subject.signatureAlgorithm, NTXASNCBuffer(asRead.data(), asRead.length()),
                  subject.signatureValue, provider);
}

bool NTXKRYUtility::isSelfSigned(const NTXASNx509Certificate& certificate, const NTXKRYAlgorithmFactory* provider) {
  return isSignedBy(certificate, certificate, provider);
}
