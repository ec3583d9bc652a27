// CRXKRYRandomDataGenAlgorithm: a front to the attachment's random paths.
#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrykeygen.h"
#include "kit/provider/crxkrytrace.h"

// Passes random-data requests and seeds on to the attachment, adding only the length checks. A
// seed given to the constructor takes the same path as a later updateSeed, and no copy of it is
// stored by the code here.
CRXKRYRandomDataGenAlgorithm::CRXKRYRandomDataGenAlgorithm(const CRXKRYAPI& api, const NTXASNCBuffer* seed)
    : d_api(api) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYRandomDataGenAlgorithm::ctor");
  if (seed) updateSeed(*seed);
}

CRXKRYRandomDataGenAlgorithm::~CRXKRYRandomDataGenAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYRandomDataGenAlgorithm::dtor");
}

bool CRXKRYRandomDataGenAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYRandomDataGenAlgorithm::isKindOf(name);
}
NTXString CRXKRYRandomDataGenAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYRandomDataGenAlgorithm::getClassName() { return "CRXKRYRandomDataGenAlgorithm"; }

// A zero length returns an empty buffer without calling the generator. The largest length accepted
// is 0x7FFFFFFF, so the cast to unsigned below loses nothing.
NTXBuffer CRXKRYRandomDataGenAlgorithm::generateRandomData(uint64_t length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYRandomDataGenAlgorithm::generateRandomData");
  if (length == 0) return NTXBuffer();
  // The generator's count is an int: a longer length would come back cut short.
  if (length > 0x7FFFFFFFull)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "CRX_RAND_bytes", -1, "");
  return d_api.generateRandomData(static_cast<unsigned>(length));
}

// May be called at any time between requests; the constructor also calls it, after d_api is set.
void CRXKRYRandomDataGenAlgorithm::updateSeed(const NTXASNCBuffer& seed) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYRandomDataGenAlgorithm::updateSeed");
  d_api.seedRandomNumberGenerator(seed);
}
