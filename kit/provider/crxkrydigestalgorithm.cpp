// CRXKRYDigestAlgorithm.
#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkrytrace.h"

// Computes a message digest through one library context that is reused from message to message.
// Two flags hold the state: both false on a new object, d_started while a message runs, d_finished
// once its value has been taken; they are never true together. Update and Final start a message
// themselves where one is needed, so calling Init first is optional.
CRXKRYDigestAlgorithm::CRXKRYDigestAlgorithm(const CRXKRYAPI& api, const char* const& digestName)
    : d_api(api), d_digest(nullptr), d_context(nullptr), d_finished(false), d_started(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDigestAlgorithm::ctor");
  // Looked up before the context is created: a refused name throws while there is no context to
  // free, and the destructor would not run.
  d_digest = d_api.getDigest(digestName);
  d_context = d_api.createDigestContext();
}

CRXKRYDigestAlgorithm::~CRXKRYDigestAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDigestAlgorithm::dtor");
  d_api.destroyDigestContext(d_context);
}

bool CRXKRYDigestAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDigestAlgorithm::isKindOf(name);
}
NTXString CRXKRYDigestAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYDigestAlgorithm::getClassName() { return "CRXKRYDigestAlgorithm"; }

NTXBuffer CRXKRYDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDigestAlgorithm::digestData");
  // If Updates have already started a message, this does not restart it: data is added to theirs
  // and the value covers both.
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

void CRXKRYDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDigestAlgorithm::digestDataInit");
  // A running digest is not restarted.
  if (d_started) return;
  // The flags change only after the library call returns, so a failed start leaves the state as it
  // was.
  d_api.digestInit(d_context, d_digest);
  d_started = true;
  d_finished = false;
}

void CRXKRYDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDigestAlgorithm::digestDataUpdate");
  if (d_finished || !d_started) digestDataInit();
  d_api.digestUpdate(d_context, data);
}

NTXBuffer CRXKRYDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDigestAlgorithm::digestDataFinal");
  // Tested before the automatic start below: d_started is false after a Final as well, and a
  // second Final would otherwise return the digest of an empty message.
  if (d_finished)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DIGEST_FAILED,
                          "CRXKRYDigestAlgorithm::digestDataFinal called withoint digestInit.");
  // On a new object this yields the digest of the empty message.
  if (!d_started) digestDataInit();
  NTXBuffer value = d_api.digestFinal(d_context);
  d_finished = true;
  d_started = false;
  return value;
}
