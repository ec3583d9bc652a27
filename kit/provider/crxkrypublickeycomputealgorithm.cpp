// CRXKRYPublicKeyComputeAlgorithm: the ECDH shared secret (the x-coordinate of the
// shared point, no key derivation).

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrytrace.h"

CRXKRYPublicKeyComputeAlgorithm::CRXKRYPublicKeyComputeAlgorithm(const CRXKRYAPI& api, const NTXKRYKey& partnerKey)
    : d_api(api), d_partnerKey(partnerKey), d_library(api.getLibraryContext()) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyComputeAlgorithm::ctor");
  if (d_partnerKey.getAlgorithm() != NTXKRYKey::ALGORITHM_EC)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED,
                          "d_partnerKey.getAlgorithm() != NTXKRYKey::ALGORITHM_EC");
  NTX_CRX_EC_KEY probe(d_api);
}

CRXKRYPublicKeyComputeAlgorithm::~CRXKRYPublicKeyComputeAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyComputeAlgorithm::dtor");
}

bool CRXKRYPublicKeyComputeAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYPublicKeyComputeAlgorithm::isKindOf(name);
}
NTXString CRXKRYPublicKeyComputeAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYPublicKeyComputeAlgorithm::getClassName() { return "CRXKRYPublicKeyComputeAlgorithm"; }

NTXKRYKey CRXKRYPublicKeyComputeAlgorithm::computeKey(const NTXKRYKey& privateKey) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyComputeAlgorithm::computeKey");
  if (privateKey.getAlgorithm() != NTXKRYKey::ALGORITHM_EC)
    throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_NOT_SUPPORTED, "Algorithm is not supported");
  // The partner's curve and point first, then our key as its bytes stand.
  NTXASNSubjectPublicKeyInfo partner;
  NTX_CRX_EC_KEY loaded(d_api);
  crxkryLoadECPeerKey(d_api, d_partnerKey, partner, loaded);
  NTX_CRX_EC_KEY ours(d_api);
  crxkryLoadECPrivateKeyAsIs(d_api, privateKey, ours);
  // The partner's point is checked against our curve before any use of our key with it.
  NTX_CRX_EC_KEY theirs(d_api);
  crxkryPlaceECPeerPoint(d_api, partner, ours, theirs);

  const EC_POINT* point = CRX_EC_KEY_get0_public_key(d_library, theirs.get());
  if (!point) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_COMPUTEKEY_FAILED, "CRX_EC_KEY_get0_public_key", 0, "");
  unsigned char secret[256];
  struct Wipe {
    unsigned char* p;
    unsigned long n;
    ~Wipe() { ntx_memset(p, 0, n, nullptr); }
  } wipe{secret, sizeof secret};
  const int n = CRX_ECDH_compute_key(d_library, secret, sizeof secret, point, ours.get(), nullptr);
  if (n == 0 || n == -1) {
    d_api.getErrorString();
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_COMPUTEKEY_FAILED, "CRX_ECDH_compute_key", n, "");
  }
  if (static_cast<unsigned>(n) > sizeof secret) {
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_COMPUTEKEY_FAILED, "CRX_ECDH_compute_key outlen too big", n,
                          "");
  }

  // The secret is key material: every copy of it is sensitive.
  NTXASNSubjectPublicKeyInfo result(NTXASN_SENSITIVE);
  int rc = result.algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecPublicKey, 6);
  if (rc == 0) {
    // The secret carries the partner's statement of the curve (checked above to be the
    // private key's curve).
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(partner.algorithm.parameters).get(),
                                  result.algorithm.parameters);
    rc = result.subjectPublicKey.set_value(secret, 8u * static_cast<unsigned>(n));
  }
  if (rc != 0) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
  NTXKRYKey key = NTXKRYUtility::convertPublicKey(result);
  NTXBuffer blob = key.getKeyBlob();
  blob.setSensitiveData();
  return key;
}
