// CRXKRYVerificationAlgorithm: the library hashes and checks the signature with the
// public key; a signature that does not match is the answer false.
#include "kit/provider/crxkryrsa.h"
#include "kit/provider/crxkrytrace.h"

CRXKRYVerificationAlgorithm::CRXKRYVerificationAlgorithm(const CRXKRYAPI& api, const char* const& signatureName,
                                                         const NTXKRYKey& publicKey)
    : d_api(api), d_digest(nullptr), d_key(publicKey), d_pkey(nullptr), d_context(nullptr), d_name(signatureName),
      d_started(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::ctor");
  d_digest = d_api.getDigest(signatureName);
  d_pkey = d_api.convertKey(d_key);
  try {
    d_context = d_api.createDigestContext();
  } catch (...) {
    d_api.destroyPKey(d_pkey);
    throw;
  }
}

CRXKRYVerificationAlgorithm::~CRXKRYVerificationAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::dtor");
  d_api.destroyDigestContext(d_context);
  d_api.destroyPKey(d_pkey);
}

bool CRXKRYVerificationAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYVerificationAlgorithm::isKindOf(name);
}
NTXString CRXKRYVerificationAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYVerificationAlgorithm::getClassName() { return "CRXKRYVerificationAlgorithm"; }

bool CRXKRYVerificationAlgorithm::verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyData");
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}

void CRXKRYVerificationAlgorithm::verifyDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyDataInit");
  d_api.verifyInit(d_context, d_digest);
  d_started = true;
}

void CRXKRYVerificationAlgorithm::verifyDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyDataUpdate");
  if (!d_started) verifyDataInit();
  d_api.verifyUpdate(d_context, data);
}

bool CRXKRYVerificationAlgorithm::verifyDataFinal(const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyDataFinal");
  if (!d_started) verifyDataInit();
  return d_api.verifyFinal(d_context, signature, d_pkey, d_name);
}
