// CRXKRYVerificationAlgorithm: the library hashes and checks the signature with the
// public key; a signature that does not match is the answer false.
#include "kit/provider/crxkryrsa.h"
#include "kit/provider/crxkrytrace.h"

// Checks a signature over a message given whole or in pieces. The constructor passes the signature
// name and public key to d_state, whose context, digest and key the later calls use.
// verifyDataInit begins the hash, updates add the message bytes in order, and verifyDataFinal
// takes the signature and gives the answer; verifyData runs the three for one message.
CRXKRYVerificationAlgorithm::CRXKRYVerificationAlgorithm(const CRXKRYAPI& api, const char* const& signatureName,
                                                         const NTXKRYKey& publicKey)
    : d_state(api, signatureName, publicKey, NTX_SRC, __LINE__, "CRXKRYVerificationAlgorithm::ctor"), d_name(signatureName) {}

CRXKRYVerificationAlgorithm::~CRXKRYVerificationAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::dtor");
}

bool CRXKRYVerificationAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYVerificationAlgorithm::isKindOf(name);
}
NTXString CRXKRYVerificationAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYVerificationAlgorithm::getClassName() { return "CRXKRYVerificationAlgorithm"; }

bool CRXKRYVerificationAlgorithm::verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyData");
  // Begins a new hash even if updates came before, so that only this data is checked.
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}

void CRXKRYVerificationAlgorithm::verifyDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyDataInit");
  // Only the digest is needed to begin; the public key comes in at verifyFinal.
  d_state.d_api.verifyInit(d_state.d_context, d_state.d_digest);
  d_state.d_started = true;
}

void CRXKRYVerificationAlgorithm::verifyDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyDataUpdate");
  // Without an init the context would have no digest to feed.
  if (!d_state.d_started) verifyDataInit();
  d_state.d_api.verifyUpdate(d_state.d_context, data);
}

bool CRXKRYVerificationAlgorithm::verifyDataFinal(const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYVerificationAlgorithm::verifyDataFinal");
  // Reached with no init or update before it, this checks the signature against an empty message.
  if (!d_state.d_started) verifyDataInit();
  return d_state.d_api.verifyFinal(d_state.d_context, signature, d_state.d_pkey, d_name);
}
