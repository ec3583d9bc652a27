// CRXKRYSignatureAlgorithm: the library hashes and signs with the private key; and
// the state it shares with the verification class.
#include "kit/provider/crxkryrsa.h"
#include "kit/provider/crxkrytrace.h"

// Signs data by running a digest over it and applying the private key at the end. The shared state
// looks up the digest, converts the key and creates the context once; signDataInit, signDataUpdate
// and signDataFinal then work on that one context, so an object handles one message at a time. The
// first message may skip signDataInit, since the later steps start a digest if none was started;
// each further message needs it, or signData, which calls all three.
CRXKRYSigningState::CRXKRYSigningState(const CRXKRYAPI& api, const char* const& signatureName, const NTXKRYKey& key,
                                       const char* traceFile, unsigned long traceLine, const char* traceName)
    : d_api(api), d_digest(nullptr), d_key(key), d_pkey(nullptr), d_context(nullptr), d_started(false) {
  d_digest = d_api.getDigest(signatureName);
  d_pkey = d_api.convertKey(d_key);
  NTXTraceSentry sentry(traceFile, traceLine, kCrxTrace, traceName);
  try {
    d_context = d_api.createDigestContext();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the converted key
    // must be released here.
    d_api.destroyPKey(d_pkey);
    throw;
  }
}

CRXKRYSigningState::~CRXKRYSigningState() {
  d_api.destroyDigestContext(d_context);
  d_api.destroyPKey(d_pkey);
}

CRXKRYSignatureAlgorithm::CRXKRYSignatureAlgorithm(const CRXKRYAPI& api, const char* const& signatureName,
                                                   const NTXKRYKey& privateKey)
    : d_state(api, signatureName, privateKey, NTX_SRC, __LINE__, "CRXKRYSignatureAlgorithm::ctor") {}

CRXKRYSignatureAlgorithm::~CRXKRYSignatureAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSignatureAlgorithm::dtor");
}

bool CRXKRYSignatureAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYSignatureAlgorithm::isKindOf(name);
}
NTXString CRXKRYSignatureAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYSignatureAlgorithm::getClassName() { return "CRXKRYSignatureAlgorithm"; }

// Starts a new digest first, so input from earlier updates that were never finished is not part of
// this signature.
NTXBuffer CRXKRYSignatureAlgorithm::signData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSignatureAlgorithm::signData");
  signDataInit();
  signDataUpdate(data);
  return signDataFinal();
}

void CRXKRYSignatureAlgorithm::signDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSignatureAlgorithm::signDataInit");
  d_state.d_api.signInit(d_state.d_context, d_state.d_digest);
  // Set only after signInit returns: if that throws, the flag keeps its earlier value.
  d_state.d_started = true;
}

void CRXKRYSignatureAlgorithm::signDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSignatureAlgorithm::signDataUpdate");
  // A context never started holds no digest: start one.
  if (!d_state.d_started) signDataInit();
  d_state.d_api.signUpdate(d_state.d_context, data);
}

NTXBuffer CRXKRYSignatureAlgorithm::signDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSignatureAlgorithm::signDataFinal");
  // Without any update this signs the empty message.
  if (!d_state.d_started) signDataInit();
  // The key is used only in this step; the updates feed the digest alone.
  return d_state.d_api.signFinal(d_state.d_context, d_state.d_pkey);
}
