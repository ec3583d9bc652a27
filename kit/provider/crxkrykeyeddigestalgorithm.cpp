// CRXKRYKeyedDigestAlgorithm: HMAC with a named digest.
#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkrytrace.h"

// Computes an HMAC in one call or piece by piece over one library context that lives as long as
// the object. The constructor looks up the digest, creates the context and stores its own copy of
// the key; keying waits until digestDataInit(). Two flags, never both true, steer the calls:
// fresh, running or finished.
CRXKRYKeyedDigestAlgorithm::CRXKRYKeyedDigestAlgorithm(const CRXKRYAPI& api, const char* const& digestName,
                                                       const NTXASNCBuffer& key)
    : d_api(api), d_digest(nullptr), d_context(nullptr), d_finished(false), d_started(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYKeyedDigestAlgorithm::ctor");
  d_digest = d_api.getDigest(digestName);
  d_context = d_api.createHMACContext();
  // Marked before the key bytes arrive, so they never lie in an unmarked buffer.
  d_key.setSensitiveData();
  d_key.assign(key.length(), key.data());
}

CRXKRYKeyedDigestAlgorithm::~CRXKRYKeyedDigestAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYKeyedDigestAlgorithm::dtor");
  d_api.destroyHMACContext(d_context);
}

bool CRXKRYKeyedDigestAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDigestAlgorithm::isKindOf(name);
}
NTXString CRXKRYKeyedDigestAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYKeyedDigestAlgorithm::getClassName() { return "CRXKRYKeyedDigestAlgorithm"; }

// Data joins a digest already running: after an update with "a", digestData of "b" gives the MAC
// of "ab".
NTXBuffer CRXKRYKeyedDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYKeyedDigestAlgorithm::digestData");
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

void CRXKRYKeyedDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYKeyedDigestAlgorithm::digestDataInit");
  // A running digest is not restarted.
  if (d_started) return;
  // The stored key is supplied at each start, so the object can be reused after a final.
  d_api.hmacInit(d_context, d_key, d_digest);
  d_started = true;
  d_finished = false;
}

void CRXKRYKeyedDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYKeyedDigestAlgorithm::digestDataUpdate");
  if (d_finished || !d_started) digestDataInit();
  d_api.hmacUpdate(d_context, data);
}

NTXBuffer CRXKRYKeyedDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYKeyedDigestAlgorithm::digestDataFinal");
  // A second final in a row throws, whereas a final on a fresh object returns the MAC of the empty
  // message.
  if (d_finished)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_KEYEDDIGEST_FAILED,
                          "CRXKRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit.");
  if (!d_started) digestDataInit();
  NTXBuffer mac = d_api.hmacFinal(d_context);
  // Reached only if hmacFinal returns; after an exception the digest still counts as running.
  d_finished = true;
  d_started = false;
  return mac;
}
