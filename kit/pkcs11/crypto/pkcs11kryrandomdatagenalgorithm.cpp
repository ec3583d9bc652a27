// Token random data.
#include "kit/pkcs11/crypto/pkcs11kryrandomdatagenalgorithm.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "kit/pkcs11/crypto/tokencrypto.h"

namespace {
const char kSource[] = "pkcs11kryrandomdatagenalgorithm";

// Fresh bytes from the kernel's generator; a fixed built-in seed would give every
// process the same extra input.
NTXBuffer systemSeed() {
  unsigned char bytes[PKCS11KRYRandomDataGenAlgorithm::kSystemSeedLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_RANDOMDATAGEN_FAILED, "getrandom", errno);
    }
    got += static_cast<size_t>(n);
  }
  NTXBuffer seed(bytes, sizeof bytes);
  seed.setSensitiveData();
  return seed;
}
}  // namespace

PKCS11KRYRandomDataGenAlgorithm::PKCS11KRYRandomDataGenAlgorithm(SlotManager* sm, const NTXASNCBuffer* seed)
    : slotManager(nullptr), valid(true) {
  NTXTraceSentry sentry(kSource, __LINE__, p11crypto::kKryTrace,
                        "PKCS11KRYRandomDataGenAlgorithm::PKCS11KRYRandomDataGenAlgorithm");
  slotManager = sm->clone();
  try {
    NTXBuffer bytes = seed != nullptr ? NTXBuffer(*seed) : systemSeed();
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
