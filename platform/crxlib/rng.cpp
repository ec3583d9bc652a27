// Random generators (SP 800-90A DRBGs of OpenSSL, seeded from the library's own seed
// generator) and seed bytes from the kernel.
#include "platform/crxlib/internal.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

using namespace crxlib;

// Offers OpenSSL's DRBGs by name and hands out kernel random bytes. A caller looks up a type,
// makes a context, initialises it with that type and then generates or reseeds. The types sit in
// one fixed table whose OpenSSL methods are fetched on first use under a mutex, while an atomic
// counter limits the live contexts. Each context carries a state, and output is given only in the
// ready state, which a successful RNG_CTX_Init sets.
struct crx_rng_type_st {
  const char* name;
  const char* drbg;               // OpenSSL's DRBG
  const char* cipher;             // its block cipher (CTR-DRBG) or null
  const char* digest;             // its digest (Hash- and HMAC-DRBG) or null
  std::atomic<EVP_RAND*> rand;    // fetched on first use
};

struct crx_rng_ctx_st {
  EVP_RAND_CTX* rc;
  int state;                      // CRX_RNG_STATE_*
  uint64_t requests;              // since the last reseed
  uint32_t interval;              // requests between our reseeds, 0: none
};

namespace {

// get_RNGbyname hands out pointers into this table, so entries must not move while the library is
// in use.
crx_rng_type_st g_types[] = {
    {"AES-128-ECB", "CTR-DRBG", "AES-128-CTR", nullptr, {}},
    {"AES-192-ECB", "CTR-DRBG", "AES-192-CTR", nullptr, {}},
    {"AES-256-ECB", "CTR-DRBG", "AES-256-CTR", nullptr, {}},
    {"HMAC-SHA1", "HMAC-DRBG", nullptr, "SHA1", {}},
    {"HMAC-SHA224", "HMAC-DRBG", nullptr, "SHA224", {}},
    {"HMAC-SHA256", "HMAC-DRBG", nullptr, "SHA256", {}},
    {"HMAC-SHA384", "HMAC-DRBG", nullptr, "SHA384", {}},
    {"HMAC-SHA512", "HMAC-DRBG", nullptr, "SHA512", {}},
    {"SHA1", "HASH-DRBG", nullptr, "SHA1", {}},
    {"SHA224", "HASH-DRBG", nullptr, "SHA224", {}},
    {"SHA256", "HASH-DRBG", nullptr, "SHA256", {}},
    {"SHA384", "HASH-DRBG", nullptr, "SHA384", {}},
    {"SHA512", "HASH-DRBG", nullptr, "SHA512", {}},
};
std::mutex g_typesMu;
// Raised by RNG_CTX_new and lowered by RNG_CTX_free or when RNG_CTX_new fails.
std::atomic<int> g_liveRng{0};

bool sameNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
      return false;
  // One string has ended here, and they match only if both have: SHA1 against SHA12 compares 0
  // with '2'.
  return *a == *b;
}

crx_rng_type_st* typeNamed(const char* name) {
  // strnlen reads at most 32 bytes, so a name of 32 or more characters is refused without looking
  // for its end.
  if (name == nullptr || strnlen(name, 32) == 32) return nullptr;
  for (auto& t : g_types)
    if (sameNoCase(name, t.name)) return &t;
  return nullptr;
}

// Compares addresses only, so a foreign pointer is refused without being read.
bool isOurType(const CRX_RNG_TYPE* t) {
  for (auto& own : g_types)
    if (t == &own) return true;
  return false;
}

// The first load takes no lock; the second, under the mutex, sees whether another thread has
// fetched the method meanwhile. A failed fetch leaves null, so the next call tries again.
EVP_RAND* randOf(crx_rng_type_st* t) {
  EVP_RAND* r = t->rand.load(std::memory_order_acquire);
  if (r != nullptr) return r;
  std::lock_guard<std::mutex> lk(g_typesMu);
  r = t->rand.load(std::memory_order_relaxed);
  if (r == nullptr && provCtx() != nullptr) {
    r = EVP_RAND_fetch(provCtx(), t->drbg, nullptr);
    t->rand.store(r, std::memory_order_release);
  }
  return r;
}

// The caller's two byte strings as one (own block, cleansed by ownFree).
unsigned char* joined(const unsigned char* a, int aLen, const unsigned char* b, int bLen) {
  // The extra byte keeps the request above zero when both strings are empty, so null can only mean
  // a failed allocation.
  auto* p = static_cast<unsigned char*>(
      ownAlloc(static_cast<size_t>(aLen) + static_cast<size_t>(bLen) + 1, __FILE__, __LINE__));
  if (p == nullptr) return nullptr;
  if (aLen > 0) std::memcpy(p, a, static_cast<size_t>(aLen));
  if (bLen > 0) std::memcpy(p + aLen, b, static_cast<size_t>(bLen));
  return p;
}

// Null is accepted only together with length 0.
bool bytesOk(const unsigned char* p, int len) { return len >= 0 && (p != nullptr || len == 0); }

}  // namespace

namespace crxlib {

// When the name is unknown, the three outputs are left untouched.
bool drbgSpec(const char* name, const char** drbg, const char** cipher, const char** digest) {
  const crx_rng_type_st* t = typeNamed(name);
  if (t == nullptr) return false;
  *drbg = t->drbg;
  *cipher = t->cipher;
  *digest = t->digest;
  return true;
}

void freeRngTypes() {
  std::lock_guard<std::mutex> lk(g_typesMu);
  // exchange leaves null behind, so a later randOf fetches afresh instead of returning a freed
  // method.
  for (auto& t : g_types) EVP_RAND_free(t.rand.exchange(nullptr));
}

}  // namespace crxlib

extern "C" const CRX_RNG_TYPE* CRXLIB_FN(get_RNGbyname)(void* lib, const char* name) {
  CRXLIB_NEED(lib, nullptr);
  crx_rng_type_st* t = typeNamed(name);
  if (t == nullptr || randOf(t) == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "Random generator not available: %.32s",
               name != nullptr ? name : "(null)");
    return nullptr;
  }
  return t;
}

extern "C" CRX_RNG_CTX* CRXLIB_FN(RNG_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  const int limit = rngInstanceLimit();
  // Counting before comparing stops two threads from both taking the last place. With limit 2, the
  // third call sees 2, takes its count back and fails; a limit of 0 or less means no limit.
  if (g_liveRng.fetch_add(1) >= limit && limit > 0) {
    g_liveRng.fetch_sub(1);
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "Random generator limit of %d reached", limit);
    return nullptr;
  }
  auto* r = static_cast<CRX_RNG_CTX*>(ownAlloc(sizeof(CRX_RNG_CTX), __FILE__, __LINE__));
  if (r == nullptr) {
    g_liveRng.fetch_sub(1);
    callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
    return nullptr;
  }
  r->state = CRX_RNG_STATE_UNINITIALISED;
  r->interval = static_cast<uint32_t>(reseedInterval());
  return r;
}

extern "C" void CRXLIB_FN(RNG_CTX_free)(void* lib, CRX_RNG_CTX* rng) {
  CRXLIB_NEED(lib, );
  // Returns before the counter is lowered, since null was never counted.
  if (rng == nullptr) return;
  EVP_RAND_CTX_free(rng->rc);
  ownFree(rng);
  g_liveRng.fetch_sub(1);
}

extern "C" int CRXLIB_FN(RNG_CTX_Init)(void* lib, CRX_RNG_CTX* rng, const CRX_RNG_TYPE* type,
                                       const unsigned char* entropy, int entropyLen,
                                       const unsigned char* personal, int personalLen) {
  CRXLIB_NEED(lib, kBadContext);
  if (rng == nullptr || type == nullptr || !isOurType(type) || !bytesOk(entropy, entropyLen) ||
      !bytesOk(personal, personalLen)) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "RNG_CTX_Init: bad argument");
    return 0;
  }
  auto* t = const_cast<crx_rng_type_st*>(type);
  EVP_RAND* rand = randOf(t);
  // The primary generator of the library's context becomes the parent, from which the new one
  // draws its seed.
  EVP_RAND_CTX* parent = RAND_get0_primary(provCtx());
  // A repeated Init discards the earlier generator here.
  EVP_RAND_CTX_free(rng->rc);
  rng->rc = rand != nullptr && parent != nullptr ? EVP_RAND_CTX_new(rand, parent) : nullptr;
  // Set before the steps that can fail, so after a failed Init the context refuses to generate
  // until another Init succeeds.
  rng->state = CRX_RNG_STATE_ERROR;
  if (rng->rc == nullptr) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_UNABLE_TO_SET, "Random generator %s could not be made", t->name);
    return 0;
  }
  // Starting with end markers everywhere keeps the list terminated whether one or two entries are
  // filled in.
  OSSL_PARAM params[3] = {OSSL_PARAM_construct_end(), OSSL_PARAM_construct_end(), OSSL_PARAM_construct_end()};
  if (t->cipher != nullptr)
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, const_cast<char*>(t->cipher), 0);
  else
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char*>(t->digest), 0);
  // HMAC-DRBG needs the MAC's name besides the digest.
  if (std::strcmp(t->drbg, "HMAC-DRBG") == 0)
    params[1] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, const_cast<char*>("HMAC"), 0);
  // The caller's entropy is passed as personalisation ahead of the personal string; the seed
  // itself still comes from the parent.
  unsigned char* pers = joined(entropy, entropyLen, personal, personalLen);
  // The order matters: the cipher or digest must be set before the generator is instantiated.
  const bool ok = pers != nullptr && EVP_RAND_CTX_set_params(rng->rc, params) == 1 &&
                  EVP_RAND_instantiate(rng->rc, 0, 0, pers, static_cast<size_t>(entropyLen) + static_cast<size_t>(personalLen),
                                       nullptr) == 1 &&
                  EVP_RAND_enable_locking(rng->rc) == 1;
  ownFree(pers);
  if (!ok) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_UNABLE_TO_SET, "Random generator %s could not be instantiated",
               t->name);
    return 0;
  }
  rng->state = CRX_RNG_STATE_READY;
  rng->requests = 0;
  return 1;
}

extern "C" int CRXLIB_FN(RNG_Generate)(void* lib, CRX_RNG_CTX* rng, unsigned char* out, int outLen,
                                       const unsigned char* adin, int adinLen) {
  CRXLIB_NEED(lib, kBadContext);
  if (rng == nullptr || !bytesOk(out, outLen) || !bytesOk(adin, adinLen)) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "RNG_Generate: bad argument");
    return CRX_RNG_STATE_ERROR;
  }
  if (rng->state != CRX_RNG_STATE_READY) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "RNG_Generate: the generator is not instantiated");
    return rng->state;
  }
  bool reseeded = false;
  // With interval 3, three calls raise requests to 3; the fourth reseeds first, reports RESEEDED
  // and leaves requests at 1.
  if (rng->interval > 0 && rng->requests >= rng->interval) {
    // No entropy is passed, so the new seed comes from the parent.
    if (EVP_RAND_reseed(rng->rc, 0, nullptr, 0, nullptr, 0) != 1) {
      callFailed(lib, CRX_OPENSSL_ERROR, CRX_UNABLE_TO_SET, "RNG_Generate: reseed failed");
      return CRX_RNG_STATE_ERROR;
    }
    rng->requests = 0;
    reseeded = true;
  }
  // A length of 0 skips the generator but still counts as a request.
  if (outLen > 0 && EVP_RAND_generate(rng->rc, out, static_cast<size_t>(outLen), 0, 0, adin,
                                      static_cast<size_t>(adinLen)) != 1) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_UNABLE_TO_SET, "RNG_Generate failed");
    return CRX_RNG_STATE_ERROR;
  }
  ++rng->requests;
  return reseeded ? CRX_RNG_STATE_RESEEDED : CRX_RNG_STATE_READY;
}

// The caller's entropy joins the additional input, so it never replaces the seed source.
extern "C" int CRXLIB_FN(RNG_ReSeed)(void* lib, CRX_RNG_CTX* rng, const unsigned char* entropy, int entropyLen,
                                     const unsigned char* adin, int adinLen) {
  CRXLIB_NEED(lib, kBadContext);
  if (rng == nullptr || !bytesOk(entropy, entropyLen) || !bytesOk(adin, adinLen)) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "RNG_ReSeed: bad argument");
    return 0;
  }
  if (rng->state != CRX_RNG_STATE_READY) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "RNG_ReSeed: the generator is not instantiated");
    return 0;
  }
  unsigned char* extra = joined(entropy, entropyLen, adin, adinLen);
  const bool ok = extra != nullptr &&
                  EVP_RAND_reseed(rng->rc, 0, nullptr, 0, extra,
                                  static_cast<size_t>(entropyLen) + static_cast<size_t>(adinLen)) == 1;
  ownFree(extra);
  if (!ok) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_UNABLE_TO_SET, "RNG_ReSeed failed");
    return 0;
  }
  // An explicit reseed also restarts the count towards the next automatic one.
  rng->requests = 0;
  return 1;
}

extern "C" int CRXLIB_FN(RNG_CTX_ctrl)(void* lib, CRX_RNG_CTX* rng, int type, int arg, void* /*ptr*/) {
  CRXLIB_NEED(lib, kBadContext);
  if (rng == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "RNG_CTX_ctrl without a generator");
    return -1;
  }
  switch (type) {
    case CRX_RNG_CTRL_GET_STATE:
      return rng->state;
    case CRX_RNG_CTRL_SET_RESEED:
      // A negative interval falls through to the refusal below; 0 turns the automatic reseeding
      // off.
      if (arg < 0) break;
      rng->interval = static_cast<uint32_t>(arg);
      return 1;
    case CRX_RNG_CTRL_GET_STRENGTH:
      // The strength is in bits, and 0 before the first Init.
      return rng->rc != nullptr ? static_cast<int>(EVP_RAND_get_strength(rng->rc)) : 0;
    default:
      break;
  }
  callFailed(lib, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "RNG_CTX_ctrl: request %d with argument %d refused", type, arg);
  return -1;
}

extern "C" void CRXLIB_FN(GenerateRandomSeed)(void* lib, unsigned char* buf, int len) {
  CRXLIB_NEED(lib, );
  if (buf == nullptr || len < 0) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "GenerateRandomSeed needs a buffer");
    return;
  }
  size_t done = 0;
  // The kernel may return fewer bytes than asked for, so the loop goes on from done until len is
  // reached.
  while (done < static_cast<size_t>(len)) {
    const ssize_t n = getrandom(buf + done, static_cast<size_t>(len) - done, 0);
    // A signal interrupted the call before any bytes came; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The entry returns nothing, so a partly filled buffer is cleared rather than left looking
      // like a seed.
      OPENSSL_cleanse(buf, static_cast<size_t>(len));
      callFailed(lib, CRX_OS_ERROR, errno, "GenerateRandomSeed: the kernel gave no random bytes");
      return;
    }
    done += static_cast<size_t>(n);
  }
}
