// Token random data.
#include "kit/pkcs11/crypto/pkcs11kryrandomdatagenalgorithm.h"

#include <vector>

#include "kit/pkcs11/crypto/tokencrypto.h"

namespace {
const char kSource[] = "pkcs11kryrandomdatagenalgorithm";

// Sent to the token's generator when the caller gives no seed.
const char kBuiltInSeed[] = "748205196380417";
}  // namespace

PKCS11KRYRandomDataGenAlgorithm::PKCS11KRYRandomDataGenAlgorithm(SlotManager* sm, const NTXASNCBuffer* seed)
    : slotManager(nullptr), valid(true) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYRandomDataGenAlgorithm::PKCS11KRYRandomDataGenAlgorithm");
  slotManager = sm->clone();
  try {
    const NTXBuffer bytes = seed != nullptr ? NTXBuffer(*seed) : NTXBuffer(kBuiltInSeed, sizeof kBuiltInSeed - 1);
    slotManager->getClient()->seedRandom(p11crypto::session(*slotManager), bytes);
  } catch (...) {
    valid = false;
  }
}

PKCS11KRYRandomDataGenAlgorithm::~PKCS11KRYRandomDataGenAlgorithm() {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYRandomDataGenAlgorithm::~PKCS11KRYRandomDataGenAlgorithm");
  delete slotManager;
}

bool PKCS11KRYRandomDataGenAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYRandomDataGenAlgorithm::isKindOf(name);
}
NTXString PKCS11KRYRandomDataGenAlgorithm::getInstanceName() const { return getClassName(); }
NTXString PKCS11KRYRandomDataGenAlgorithm::getClassName() { return "PKCS11KRYRandomDataGenAlgorithm"; }

NTXBuffer PKCS11KRYRandomDataGenAlgorithm::generateRandomData(uint64_t length) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYRandomDataGenAlgorithm::generateRandomData");
  if (length == 0) return NTXBuffer();
  // A buffer's length is 32 bits: a longer count would come back cut to its low bits,
  // shorter than asked for without a word.
  if (length > 0xFFFFFFFFu)
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_RANDOMDATAGEN_FAILED, "length out of range");
  NTXBuffer out;
  std::vector<unsigned char> zeros(static_cast<size_t>(length), 0);
  out.assign(zeros.size(), zeros.data());
  slotManager->getClient()->generateRandom(p11crypto::session(*slotManager), out);
  return out;
}

void PKCS11KRYRandomDataGenAlgorithm::updateSeed(const NTXASNCBuffer& seed) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace, "PKCS11KRYRandomDataGenAlgorithm::updateSeed");
  slotManager->getClient()->seedRandom(p11crypto::session(*slotManager), NTXBuffer(seed));
}
