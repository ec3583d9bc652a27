// The crypto self-test and the seed function.
#include <cstring>
#include <memory>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryjitter.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

const unsigned kKry = NTXTRACE_COMP_KRY;

// The HMAC key of the self-test, 17 characters used as bytes.
const char kSelftestKey[] = "Kit self-test key";

// AES-256-CBC (zero IV, no padding) under E = HMAC_K(K) of P = HMAC_K(E).
const unsigned char kExpected[32] = {0xc3, 0x37, 0x3d, 0x0a, 0x62, 0x72, 0x37, 0xcc, 0x3a, 0x56, 0xe3,
                                     0x91, 0xba, 0xf0, 0xc7, 0x5c, 0xa1, 0xd9, 0x40, 0xdd, 0xd4, 0xcb,
                                     0x34, 0xb6, 0x80, 0x77, 0x52, 0xe5, 0x67, 0xe5, 0xfe, 0x96};

// Clock reads a seed sample may wait for one tick.
const uint64_t kMaxReadsPerTick = 10000000;

}  // namespace

bool NTXKRYUtility::selftestKRY(const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYUtility::selftestKRY");
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  const NTXBuffer random = generateRandomData(64, nullptr, provider);
  const NTXASNCBuffer key(reinterpret_cast<const unsigned char*>(kSelftestKey), sizeof kSelftestKey - 1);
  std::unique_ptr<NTXKRYDigestAlgorithm> hmac(builtin.make_SHA256_KeyedDigestAlgorithm(key));
  std::unique_ptr<NTXKRYDigestAlgorithm> sha(builtin.make_SHA256_DigestAlgorithm());
  const NTXBuffer x = hmac->digestData(random.get());
  if (sha->digestData(x.get()).compare(digestData_SHA256(x.get(), provider)) != 0) return false;
  const NTXBuffer e = hmac->digestData(key);
  const NTXBuffer p = hmac->digestData(e.get());
  const NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER, e.get());
  const NTXBuffer sealed = encryptData_AESCBC(aes, NTXASNCBuffer(), false, p.get(), nullptr, provider);
  if (sealed.compare(sizeof kExpected, kExpected) != 0) return false;
  ntxdiag_text(kKry, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__, "NTXKRYUtility::selftestKRY success");
  return true;
}

void NTXKRYUtility::generate_random_seed(unsigned char* out, unsigned long length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "generate_random_seed");
  const uint32_t n = static_cast<uint32_t>(length);
  jitter_state state;
  std::memset(&state, 0, sizeof state);
  const bool ticked = jitter_collect(&state, out, n, kMaxReadsPerTick);
  ntx_memset(&state, 0, sizeof state, nullptr);
  // A clock that stops ticking ends the collection at the bound: no seed is made.
  if (!ticked)
    throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED,
                          "generate_random_seed: the clock does not tick");
}
