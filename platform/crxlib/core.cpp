// Library contexts, statuses, process-wide values, own blocks and fault switches; the entries
// lib_init, SetValue, GetValue, GetStatus, lib_attach, lib_cleanup, SelfTest and MemCheck_*.
#include "platform/crxlib/internal.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <sys/random.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace crxlib {

std::atomic<Slot*> g_chunks[kChunks];

namespace {

constexpr size_t kMaxDir = 1023;      // longest directory lib_init keeps
constexpr size_t kMaxValueText = 19;  // longest text of values 9 and 10
constexpr const char* kFaultVariable = "CRXLIB_FAULTS";

#if CRXLIB_NEW
constexpr const char* kCheck1 = CRXLIB_NEW_CHECK1;
constexpr const char* kCheck2 = CRXLIB_NEW_CHECK2;
#else
constexpr const char* kCheck1 = CRXLIB_CLASSIC_CHECK1;
constexpr const char* kCheck2 = CRXLIB_CLASSIC_CHECK2;
#endif

// Process-wide state of this build.
struct Globals {
  std::mutex mu;                        // everything below except the atomics
  std::atomic<bool> running{false};     // the first lib_init succeeded
  std::atomic<bool> down{false};        // shut down with OpenSSL at process exit
  CRX_MALLOC_FN mallocFn = nullptr;     // values 3 to 5 (null: the system allocator)
  CRX_REALLOC_FN reallocFn = nullptr;
  CRX_FREE_FN freeFn = nullptr;
  char prng[kMaxValueText + 1] = "";    // value 9
  char trng[kMaxValueText + 1] = "";    // value 10
  std::atomic<int32_t> reseed{0};       // value 11
  int32_t reseedLate = 0;               // value 12
  int32_t attachTest = 0;               // value 13
  uint64_t capMask = ~uint64_t{0};      // value 14
  std::atomic<int32_t> instances{0};    // value 15
  int32_t tuner = 0;                    // value 16
  char installDir[kMaxDir + 1] = "";    // value 1
  bool haveDir = false;
  OSSL_LIB_CTX* prov = nullptr;
  OSSL_PROVIDER* defaultProv = nullptr;
  OSSL_PROVIDER* legacyProv = nullptr;
  uint32_t nextSlot = 0;                // slots handed out so far
  uint32_t freeHead = 0;                // 1 + index of the first free slot, 0: none
  uint32_t* freeNext = nullptr;         // free list links, one per slot
};
Globals g;

std::atomic<OSSL_LIB_CTX*> g_prov{nullptr};
std::atomic<long> g_live{0};
std::atomic<uint64_t> g_statusSeq{0};

struct ThreadStatus {
  uintptr_t handle = 0;
  uint64_t seq = 0;
  CRX_STATUS_t st;
};
thread_local ThreadStatus t_status;

bool equalsNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

bool isCheckValue(const char* given, const char* own) {
  return given != nullptr && strnlen(given, 513) == 512 && std::memcmp(given, own, 512) == 0;
}

// A text value of at most kMaxValueText characters, read without running past 20 bytes.
bool shortText(const void* value) {
  return strnlen(static_cast<const char*>(value), kMaxValueText + 1) <= kMaxValueText;
}

Slot& slotAt(uint32_t idx) {
  return g_chunks[idx >> kChunkBits].load(std::memory_order_relaxed)[idx & (kChunkSize - 1)];
}

// Takes a slot for c (caller holds g.mu); returns the handle or null when none is left.
void* takeSlot(LibCtx* c) {
  uint32_t idx;
  if (g.freeHead != 0) {
    idx = g.freeHead - 1;
    g.freeHead = g.freeNext[idx];
  } else {
    if (g.nextSlot == kChunkSize * kChunks) return nullptr;
    idx = g.nextSlot;
    if (g.freeNext == nullptr) {
      g.freeNext = static_cast<uint32_t*>(std::calloc(kChunkSize * kChunks, sizeof(uint32_t)));
      if (g.freeNext == nullptr) return nullptr;
    }
    if (g_chunks[idx >> kChunkBits].load(std::memory_order_relaxed) == nullptr) {
      Slot* chunk = new (std::nothrow) Slot[kChunkSize];
      if (chunk == nullptr) return nullptr;
      // Generations start at random, so a handle of another build or library instance is
      // refused too.
      uint32_t start[kChunkSize];
      if (getrandom(start, sizeof start, 0) != static_cast<ssize_t>(sizeof start))
        std::memset(start, 0, sizeof start);
      for (uint32_t i = 0; i < kChunkSize; ++i) chunk[i].gen.store(start[i], std::memory_order_relaxed);
      g_chunks[idx >> kChunkBits].store(chunk, std::memory_order_release);
    }
    ++g.nextSlot;
  }
  Slot& s = slotAt(idx);
  uint32_t gen = s.gen.load(std::memory_order_relaxed) + 1;
  if (gen == 0) gen = 1;
  s.ctx.store(c, std::memory_order_release);
  s.gen.store(gen, std::memory_order_release);
  return reinterpret_cast<void*>((static_cast<uintptr_t>(gen) << 32) | (idx + 1u));
}

// Gives the slot of handle back (caller holds g.mu); later look-ups of handle find nothing.
void dropSlot(void* handle) {
  const uint32_t idx = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)) - 1u;
  Slot& s = slotAt(idx);
  s.gen.store(s.gen.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  s.ctx.store(nullptr, std::memory_order_release);
  g.freeNext[idx] = g.freeHead;
  g.freeHead = idx + 1;
}

void freeCtx(LibCtx* c) {
  c->~LibCtx();
  ownFree(c);
}

// Run by OpenSSL's clean-up at process exit, before OpenSSL frees its own state: release
// everything this build fetched and loaded.  Every entry fails afterwards.
void shutdown() {
  std::lock_guard<std::mutex> lk(g.mu);
  g.down.store(true);
  for (uint32_t idx = 0; idx < g.nextSlot; ++idx) {
    Slot& s = slotAt(idx);
    LibCtx* c = s.ctx.load(std::memory_order_relaxed);
    if (c == nullptr) continue;
    s.gen.store(s.gen.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    s.ctx.store(nullptr, std::memory_order_release);
    freeCtx(c);
  }
  g_prov.store(nullptr);
  freeNameCaches();
  freeRngTypes();
  freeKdfTypes();
  if (g.legacyProv != nullptr) OSSL_PROVIDER_unload(g.legacyProv);
  if (g.defaultProv != nullptr) OSSL_PROVIDER_unload(g.defaultProv);
  OSSL_LIB_CTX_free(g.prov);
  g.legacyProv = g.defaultProv = nullptr;
  g.prov = nullptr;
}

// The first lib_init of the process: the provider context and the handed-over values (caller
// holds g.mu).  Returns false with st filled.
bool startLocked(CRX_STATUS_t* st) {
  OSSL_LIB_CTX* prov = OSSL_LIB_CTX_new();
  if (prov == nullptr) {
    fillStatus(st, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, 0, "Malloc failed");
    return false;
  }
  if (g.prng[0] != 0) {
    const char *drbg, *cipher, *digest;
    drbgSpec(g.prng, &drbg, &cipher, &digest);
    if (RAND_set_DRBG_type(prov, drbg, nullptr, cipher, digest) != 1) {
      OSSL_LIB_CTX_free(prov);
      fillStatus(st, CRX_ERROR, CRX_UNABLE_TO_SET, 0, "Random generator %s could not be set", g.prng);
      return false;
    }
  }
  // Loading one provider switches the implicit default off, so both are loaded here.
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(prov, "default");
  if (def == nullptr) {
    OSSL_LIB_CTX_free(prov);
    fillStatus(st, CRX_ERROR, CRX_LIBRARY_NOT_FOUND, 0, "OpenSSL's default provider did not load");
    return false;
  }
  static bool registered = false;
  if (!registered) {
    if (OPENSSL_atexit(shutdown) != 1) {
      OSSL_PROVIDER_unload(def);
      OSSL_LIB_CTX_free(prov);
      fillStatus(st, CRX_ERROR, CRX_INVALID_STATE, 0, "Exit handler could not be registered");
      return false;
    }
    registered = true;
  }
  ERR_set_mark();
  g.legacyProv = OSSL_PROVIDER_load(prov, "legacy");
  ERR_pop_to_mark();
  g.defaultProv = def;
  g.prov = prov;
  g_prov.store(prov, std::memory_order_release);
  g.running.store(true);
  return true;
}

int readInt(const void* value, int32_t* out) {
  if (value == nullptr) return 0;
  std::memcpy(out, value, sizeof *out);
  return 1;
}

// SetValue with a null context (caller holds g.mu).
int setProcessValue(CRX_STATUS_t* st, int id, const void* value) {
  if (valueFault(id)) {
    fillStatus(st, CRX_ERROR, CRX_UNABLE_TO_SET, 0, "Value %d refused by the fault switch", id);
    return CRX_ERROR;
  }
  if (g.running.load()) {
    if (id == CRX_VALUE_RESEED) {   // the binding lets it through only when its value 12 is set
      int32_t v;
      if (!readInt(value, &v) || v < 0) {
        fillStatus(st, CRX_ERROR, CRX_INVALID_PARAMETER, 0, "Value %d needs a count of 0 or more", id);
        return CRX_ERROR;
      }
      g.reseed.store(v);
      fillStatus(st, CRX_OK, 0, 0, "OK");
      return CRX_OK;
    }
    fillStatus(st, CRX_ERROR, CRX_UNABLE_TO_SET, 0,
               "Attempted to set an initialization value when running");
    return CRX_ERROR;
  }
  int32_t v = 0;
  switch (id) {
    case CRX_VALUE_MALLOC:
      g.mallocFn = reinterpret_cast<CRX_MALLOC_FN>(const_cast<void*>(value));
      break;
    case CRX_VALUE_REALLOC:
      g.reallocFn = reinterpret_cast<CRX_REALLOC_FN>(const_cast<void*>(value));
      break;
    case CRX_VALUE_FREE:
      g.freeFn = reinterpret_cast<CRX_FREE_FN>(const_cast<void*>(value));
      break;
    case CRX_VALUE_PRNG: {
      const char *drbg, *cipher, *digest;
      if (value == nullptr) {
        fillStatus(st, CRX_ERROR, CRX_NULL_PARAMETER, 0, "Value %d needs a text", id);
        return CRX_ERROR;
      }
      if (!shortText(value)) {
        fillStatus(st, CRX_ERROR, CRX_INVALID_PARAMETER, 0, "Value %d is longer than 19 characters", id);
        return CRX_ERROR;
      }
      if (!drbgSpec(static_cast<const char*>(value), &drbg, &cipher, &digest)) {
        fillStatus(st, CRX_ERROR, CRX_UNSUPPORTED_VALUE, 0, "Unknown random generator %s",
                   static_cast<const char*>(value));
        return CRX_ERROR;
      }
      std::snprintf(g.prng, sizeof g.prng, "%s", static_cast<const char*>(value));
      break;
    }
    case CRX_VALUE_TRNG: {
      if (value == nullptr) {
        fillStatus(st, CRX_ERROR, CRX_NULL_PARAMETER, 0, "Value %d needs a text", id);
        return CRX_ERROR;
      }
      if (!shortText(value)) {
        fillStatus(st, CRX_ERROR, CRX_INVALID_PARAMETER, 0, "Value %d is longer than 19 characters", id);
        return CRX_ERROR;
      }
      const char* t = static_cast<const char*>(value);
      const bool known = equalsNoCase(t, "TRNG") || equalsNoCase(t, "TRNG_ALT") ||
                         equalsNoCase(t, "TRNG_ALT2") || (kNewBuild && equalsNoCase(t, "TRNG_ALT3"));
      if (!known) {
        fillStatus(st, CRX_ERROR, CRX_UNSUPPORTED_VALUE, 0, "Unknown random source %s", t);
        return CRX_ERROR;
      }
      std::snprintf(g.trng, sizeof g.trng, "%s", t);
      for (char* p = g.trng; *p != 0; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      break;
    }
    case CRX_VALUE_RESEED:
    case CRX_VALUE_RESEED_LATE:
    case CRX_VALUE_ATTACH_TEST:
    case CRX_VALUE_RNG_INSTANCES:
    case CRX_VALUE_RNG_TUNER:
      if (id == CRX_VALUE_RNG_TUNER && !kNewBuild) {
        fillStatus(st, CRX_ERROR, CRX_UNSUPPORTED_VALUE_ID, 0,
                   "Attempted to set a runtime value when not initialized");
        return CRX_ERROR;
      }
      if (!readInt(value, &v)) {
        fillStatus(st, CRX_ERROR, CRX_NULL_PARAMETER, 0, "Value %d needs a pointer to an integer", id);
        return CRX_ERROR;
      }
      if ((id == CRX_VALUE_RESEED && v < 0) ||
          (id == CRX_VALUE_RNG_INSTANCES && (v < 1 || v > 65536))) {
        fillStatus(st, CRX_ERROR, CRX_INVALID_PARAMETER, 0, "Value %d out of range: %" PRId32, id, v);
        return CRX_ERROR;
      }
      if (id == CRX_VALUE_RESEED) g.reseed.store(v);
      if (id == CRX_VALUE_RESEED_LATE) g.reseedLate = v;
      if (id == CRX_VALUE_ATTACH_TEST) g.attachTest = v;
      if (id == CRX_VALUE_RNG_INSTANCES) g.instances.store(v);
      if (id == CRX_VALUE_RNG_TUNER) g.tuner = v;
      break;
    case CRX_VALUE_CAP_MASK:
      if (value == nullptr) {
        fillStatus(st, CRX_ERROR, CRX_NULL_PARAMETER, 0, "Value %d needs a pointer to the mask", id);
        return CRX_ERROR;
      }
      std::memcpy(&g.capMask, value, sizeof g.capMask);
      break;
    default:
      fillStatus(st, CRX_ERROR, CRX_UNSUPPORTED_VALUE_ID, 0,
                 "Attempted to set a runtime value when not initialized");
      return CRX_ERROR;
  }
  fillStatus(st, CRX_OK, 0, 0, "OK");
  return CRX_OK;
}

// SetValue with a context.
int setContextValue(LibCtx* c, CRX_STATUS_t* st, int id, const void* value) {
  std::lock_guard<std::mutex> lk(c->mu);
  if (id != CRX_FIPS_APPROVED_MODE) {
    if (id == CRX_INSTALL_PATH || id == CRX_VERSION) {
      setCtxStatus(c, st, CRX_ERROR, CRX_UNSUPPORTED_VALUE_ID, "Value %d is read only", id);
    } else if (id >= CRX_VALUE_MALLOC && id <= CRX_VALUE_RNG_TUNER) {
      setCtxStatus(c, st, CRX_ERROR, CRX_UNABLE_TO_SET,
                   "Value %d is process-wide: set it without a context before loading", id);
    } else {
      setCtxStatus(c, st, CRX_ERROR, CRX_UNSUPPORTED_VALUE_ID, "Unknown value identifier %d", id);
    }
    return CRX_ERROR;
  }
  if (value == nullptr) {
    setCtxStatus(c, st, CRX_ERROR, CRX_NULL_PARAMETER, "Value %d needs \"on\" or \"off\"", id);
    return CRX_ERROR;
  }
  if (!shortText(value)) {
    setCtxStatus(c, st, CRX_ERROR, CRX_INVALID_PARAMETER, "Value %d is longer than 19 characters", id);
    return CRX_ERROR;
  }
  const char* t = static_cast<const char*>(value);
  bool on;
  if (equalsNoCase(t, "on")) {
    on = true;
  } else if (equalsNoCase(t, "off")) {
    on = false;
  } else {
    setCtxStatus(c, st, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "Value %d must be \"on\" or \"off\", not %s", id, t);
    return CRX_ERROR;
  }
  if (on && kNewBuild) {
    setCtxStatus(c, st, CRX_ERROR, CRX_DISABLED, "FIPS-approved mode is not available in the new build");
    return CRX_ERROR;
  }
  if (c->attached && on != c->fips) {
    setCtxStatus(c, st, CRX_ERROR, CRX_INVALID_STATE, "FIPS-approved mode is fixed once attached");
    return CRX_ERROR;
  }
  c->fips = on;
  setCtxStatus(c, st, CRX_OK, 0, "OK");
  return CRX_OK;
}

// The text of a readable value into buf; false for an identifier without one.
bool valueText(LibCtx* c, int id, char* buf, size_t size) {
  std::lock_guard<std::mutex> lk(g.mu);
  switch (id) {
    case CRX_FIPS_APPROVED_MODE: {
      std::lock_guard<std::mutex> lc(c->mu);
      std::snprintf(buf, size, "%s", c->fips ? "on" : "off");
      return true;
    }
    case CRX_INSTALL_PATH:
      std::snprintf(buf, size, "%s", g.installDir);
      return true;
    case CRX_VERSION:
      std::snprintf(buf, size, "%s", kVersionText);
      return true;
    case CRX_VALUE_PRNG:
      std::snprintf(buf, size, "%s", g.prng[0] != 0 ? g.prng : "AES-256-ECB");
      return true;
    case CRX_VALUE_TRNG:
      std::snprintf(buf, size, "%s", g.trng[0] != 0 ? g.trng : "TRNG");
      return true;
    case CRX_VALUE_CAP_MASK:
      std::snprintf(buf, size, "%016" PRIx64, g.capMask);
      return true;
    case CRX_VALUE_RESEED:
      std::snprintf(buf, size, "%" PRId32, g.reseed.load());
      return true;
    case CRX_VALUE_RESEED_LATE:
      std::snprintf(buf, size, "%" PRId32, g.reseedLate);
      return true;
    case CRX_VALUE_ATTACH_TEST:
      std::snprintf(buf, size, "%" PRId32, g.attachTest);
      return true;
    case CRX_VALUE_RNG_INSTANCES:
      std::snprintf(buf, size, "%" PRId32, g.instances.load());
      return true;
    case CRX_VALUE_RNG_TUNER:
      if (!kNewBuild) return false;
      std::snprintf(buf, size, "%" PRId32, g.tuner);
      return true;
    default:
      return false;
  }
}

// The directory the library file lies in, less "/crx/crxlib", for value 1 when no lib_init
// named one.
void ownDirectory(char* out, size_t size) {
  Dl_info info;
  out[0] = 0;
  if (dladdr(reinterpret_cast<void*>(&ownDirectory), &info) == 0 || info.dli_fname == nullptr) return;
  char* real = realpath(info.dli_fname, nullptr);
  if (real == nullptr) return;
  char* slash = std::strrchr(real, '/');
  if (slash != nullptr) *slash = 0;
  const size_t n = std::strlen(real);
  const char* tail = "/crx/crxlib";
  if (n >= std::strlen(tail) && std::strcmp(real + n - std::strlen(tail), tail) == 0)
    real[n - std::strlen(tail)] = 0;
  if (std::strlen(real) < size) std::snprintf(out, size, "%s", real);
  std::free(real);
}

}  // namespace

// --- statuses ---

void vfillStatus(CRX_STATUS_t* st, int maj, int min, int mode, const char* fmt, va_list ap) {
  st->majRC = maj;
  st->minRC = min;
  std::vsnprintf(st->desc, sizeof st->desc, fmt, ap);
  st->modeFlags = mode;
}

void fillStatus(CRX_STATUS_t* st, int maj, int min, int mode, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfillStatus(st, maj, min, mode, fmt, ap);
  va_end(ap);
}

int modeOf(const LibCtx* c) { return c->fips ? CRX_MODE_FIPS : 0; }

void callFailed(void* handle, int maj, int min, const char* fmt, ...) {
  t_status.handle = reinterpret_cast<uintptr_t>(handle);
  t_status.seq = g_statusSeq.fetch_add(1) + 1;
  va_list ap;
  va_start(ap, fmt);
  vfillStatus(&t_status.st, maj, min, 0, fmt, ap);
  va_end(ap);
}

void callOk(void* handle) {
  t_status.handle = reinterpret_cast<uintptr_t>(handle);
  t_status.seq = g_statusSeq.fetch_add(1) + 1;
  fillStatus(&t_status.st, CRX_OK, 0, 0, "OK");
}

void setCtxStatus(LibCtx* c, CRX_STATUS_t* out, int maj, int min, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfillStatus(&c->status, maj, min, modeOf(c), fmt, ap);
  va_end(ap);
  c->statusSeq = g_statusSeq.fetch_add(1) + 1;
  if (out != nullptr) *out = c->status;
}

// --- own blocks ---

namespace {
struct BlockHead {
  size_t size;
  uint64_t magic;
};
constexpr uint64_t kBlockMagic = 0x6372786c69622121ull;
static_assert(sizeof(BlockHead) == 16, "keeps the payload 16-byte aligned");
}  // namespace

// The callbacks serve only as a pair: a block is never released by an allocator other than
// the one that gave it.
bool callbacksPaired() { return g.mallocFn != nullptr && g.freeFn != nullptr; }

void* ownAlloc(size_t size, const char* file, int line) {
  if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
  const size_t total = size + sizeof(BlockHead);
  void* raw = callbacksPaired() ? g.mallocFn(total, file, line) : std::malloc(total);
  if (raw == nullptr) return nullptr;
  std::memset(raw, 0, total);
  BlockHead* h = static_cast<BlockHead*>(raw);
  h->size = size;
  h->magic = kBlockMagic;
  g_live.fetch_add(1);
  return h + 1;
}

void* ownRealloc(void* block, size_t size) {
  if (block == nullptr) return ownAlloc(size, __FILE__, __LINE__);
  if (size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
  BlockHead* h = static_cast<BlockHead*>(block) - 1;
  const size_t old = h->size;
  if (callbacksPaired() && g.reallocFn == nullptr) {
    void* fresh = ownAlloc(size, __FILE__, __LINE__);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, block, old < size ? old : size);
    ownFree(block);
    return fresh;
  }
  void* raw = callbacksPaired() ? g.reallocFn(h, size + sizeof(BlockHead))
                                : std::realloc(h, size + sizeof(BlockHead));
  if (raw == nullptr) return nullptr;
  h = static_cast<BlockHead*>(raw);
  if (size > old) std::memset(reinterpret_cast<unsigned char*>(h + 1) + old, 0, size - old);
  h->size = size;
  return h + 1;
}

void ownFree(void* block) {
  if (block == nullptr) return;
  BlockHead* h = static_cast<BlockHead*>(block) - 1;
  OPENSSL_cleanse(block, h->size);
  h->magic = 0;
  g_live.fetch_sub(1);
  if (callbacksPaired())
    g.freeFn(h);
  else
    std::free(h);
}

long liveBlocks() { return g_live.load(); }

// --- fault switches ---

namespace {
// True when the variable names item for this build.
bool faultItem(const char* item) {
  const char* v = secure_getenv(kFaultVariable);
  if (v == nullptr) return false;
  const size_t itemLen = std::strlen(item);
  while (*v != 0) {
    const char* end = std::strchr(v, ',');
    const size_t len = end != nullptr ? static_cast<size_t>(end - v) : std::strlen(v);
    const char* word = v;
    size_t wordLen = len;
    bool mine = true;
    if (wordLen > 2 && word[1] == ':') {
      mine = word[0] == kBuildLetter;
      word += 2;
      wordLen -= 2;
    }
    if (mine && wordLen == itemLen && std::memcmp(word, item, itemLen) == 0) return true;
    if (end == nullptr) break;
    v = end + 1;
  }
  return false;
}
}  // namespace

bool fault(const char* name) { return faultItem(name); }

bool valueFault(int id) {
  char item[32];
  std::snprintf(item, sizeof item, "value=%d", id);
  return faultItem(item);
}

// --- accessors ---

OSSL_LIB_CTX* provCtx() { return g_prov.load(std::memory_order_acquire); }
int32_t reseedInterval() { return g.reseed.load(); }
int32_t rngInstanceLimit() { return g.instances.load(); }

}  // namespace crxlib

using namespace crxlib;

// --- entries ---

extern "C" void* CRXLIB_FN(lib_init)(void* /*null word*/, CRX_STATUS_t* status, const char* directory,
                                     const char* check1, const char* check2) {
  if (status == nullptr) return nullptr;
  if (fault("init")) {
    fillStatus(status, CRX_ERROR, CRX_INVALID_STATE, 0, "Initialisation refused by the fault switch");
    return nullptr;
  }
  if (check1 == nullptr || check2 == nullptr) {
    fillStatus(status, CRX_ERROR, CRX_NULL_PARAMETER, 0, "Integrity check value missing");
    return nullptr;
  }
  if (!isCheckValue(check1, kCheck1) || !isCheckValue(check2, kCheck2)) {
    fillStatus(status, CRX_ERROR, CRX_LIBRARY_VERIFICATION_FAILED, 0,
               "Integrity check values do not belong to this library");
    return nullptr;
  }
  if (directory != nullptr && strnlen(directory, kMaxDir + 1) > kMaxDir) {
    fillStatus(status, CRX_ERROR, CRX_INVALID_PARAMETER, 0, "Parameter is too large");
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(g.mu);
  if (g.down.load()) {
    fillStatus(status, CRX_ERROR, CRX_INVALID_STATE, 0, "The library has been shut down");
    return nullptr;
  }
  if (!g.running.load() && !startLocked(status)) return nullptr;
  LibCtx* c = static_cast<LibCtx*>(ownAlloc(sizeof(LibCtx), __FILE__, __LINE__));
  if (c == nullptr) {
    fillStatus(status, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, 0, "Malloc failed");
    return nullptr;
  }
  new (c) LibCtx;
  void* handle = takeSlot(c);
  if (handle == nullptr) {
    freeCtx(c);
    fillStatus(status, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, 0, "No room for another library context");
    return nullptr;
  }
  if (!g.haveDir) {
    if (directory != nullptr)
      std::snprintf(g.installDir, sizeof g.installDir, "%s", directory);
    else
      ownDirectory(g.installDir, sizeof g.installDir);
    g.haveDir = true;
  }
  if (g.legacyProv == nullptr)
    fillStatus(status, CRX_WARNING, CRX_DISABLED, 0,
               "OpenSSL's legacy provider did not load: DES, RC2, RC4, Blowfish and CAST5 are not available");
  else
    fillStatus(status, CRX_OK, 0, 0, "OK");
  c->status = *status;
  return handle;
}

extern "C" int CRXLIB_FN(SetValue)(void* lib, CRX_STATUS_t* status, int id, const void* value) {
  if (status == nullptr) return CRX_ERROR;
  if (lib == nullptr) {
    std::lock_guard<std::mutex> lk(g.mu);
    return setProcessValue(status, id, value);
  }
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) {
    fillStatus(status, CRX_ERROR, CRX_NOT_INITIALIZED, 0, "Library context is not valid");
    return CRX_ERROR;
  }
  return setContextValue(c, status, id, value);
}

extern "C" int CRXLIB_FN(GetValue)(void* lib, CRX_STATUS_t* status, int id, char* buffer, int size) {
  if (status == nullptr) return CRX_ERROR;
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) {
    fillStatus(status, CRX_ERROR, CRX_NOT_INITIALIZED, 0, "Library context is not valid");
    return CRX_ERROR;
  }
  if (buffer == nullptr || size <= 0) {
    std::lock_guard<std::mutex> lc(c->mu);
    setCtxStatus(c, status, CRX_ERROR, buffer == nullptr ? CRX_NULL_PARAMETER : CRX_INVALID_PARAMETER,
                 "GetValue needs a buffer of at least one byte");
    return CRX_ERROR;
  }
  char text[kMaxDir + 2];
  if (!valueText(c, id, text, sizeof text)) {
    buffer[0] = 0;
    std::lock_guard<std::mutex> lc(c->mu);
    setCtxStatus(c, status, CRX_ERROR, CRX_UNSUPPORTED_VALUE_ID, "Value %d cannot be read", id);
    return CRX_ERROR;
  }
  const size_t need = std::strlen(text) + 1;
  std::lock_guard<std::mutex> lc(c->mu);
  if (need > static_cast<size_t>(size)) {
    buffer[0] = 0;
    setCtxStatus(c, status, CRX_ERROR, CRX_VALUE_TRUNCATED, "Value %d needs %zu bytes, the buffer has %d",
                 id, need, size);
    return CRX_ERROR;
  }
  std::memcpy(buffer, text, need);
  setCtxStatus(c, status, CRX_OK, 0, "OK");
  return CRX_OK;
}

extern "C" int CRXLIB_FN(GetStatus)(void* lib, CRX_STATUS_t* status) {
  if (status == nullptr) return CRX_ERROR;
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) {
    fillStatus(status, CRX_ERROR, CRX_NOT_INITIALIZED, 0, "Library context is not valid");
    return CRX_ERROR;
  }
  std::lock_guard<std::mutex> lc(c->mu);
  if (t_status.handle == reinterpret_cast<uintptr_t>(lib) && t_status.seq > c->statusSeq)
    *status = t_status.st;
  else
    *status = c->status;
  status->modeFlags = modeOf(c);
  return status->majRC;
}

extern "C" int CRXLIB_FN(lib_attach)(void* lib, CRX_STATUS_t* status) {
  if (status == nullptr) return CRX_ERROR;
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) {
    fillStatus(status, CRX_ERROR, CRX_NOT_INITIALIZED, 0, "Library context is not valid");
    return CRX_ERROR;
  }
  int32_t attachTest;
  {
    std::lock_guard<std::mutex> lk(g.mu);
    attachTest = g.attachTest;
  }
  std::lock_guard<std::mutex> lc(c->mu);
  if (c->attached) {
    setCtxStatus(c, status, CRX_WARNING, CRX_INVALID_STATE, "The context is already attached");
    return CRX_WARNING;
  }
  if (fault("attach")) {
    setCtxStatus(c, status, CRX_ERROR, CRX_INVALID_STATE, "Attach refused by the fault switch");
    return CRX_ERROR;
  }
  if (!kNewBuild || attachTest != 0) {
    const char* failed = runSelfTest();
    if (failed != nullptr) {
      setCtxStatus(c, status, CRX_ERROR, CRX_LIBRARY_VERIFICATION_FAILED, "Self-test failed: %s", failed);
      return CRX_ERROR;
    }
  }
  c->attached = true;
  setCtxStatus(c, status, CRX_OK, 0, "OK");
  return CRX_OK;
}

extern "C" int CRXLIB_FN(lib_cleanup)(void* lib, CRX_STATUS_t* status) {
  if (status == nullptr) return CRX_ERROR;
  std::lock_guard<std::mutex> lk(g.mu);
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) {
    fillStatus(status, CRX_ERROR, CRX_NOT_INITIALIZED, 0, "Library context is not valid");
    return CRX_ERROR;
  }
  const int mode = modeOf(c);
  dropSlot(lib);
  freeCtx(c);
  if (fault("cleanup")) {
    fillStatus(status, CRX_ERROR, CRX_INVALID_STATE, mode, "Clean-up failure reported by the fault switch");
    return CRX_ERROR;
  }
  fillStatus(status, CRX_OK, 0, mode, "OK");
  return CRX_OK;
}

extern "C" int CRXLIB_FN(SelfTest)(void* lib) {
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) return kBadContext;
  const char* failed = runSelfTest();
  std::lock_guard<std::mutex> lc(c->mu);
  if (failed != nullptr) {
    setCtxStatus(c, nullptr, CRX_ERROR, CRX_LIBRARY_VERIFICATION_FAILED, "Self-test failed: %s", failed);
    return 0;
  }
  setCtxStatus(c, nullptr, CRX_OK, 0, "OK");
  return 1;
}

extern "C" int CRXLIB_FN(MemCheck_start)(void* lib) {
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) return kBadContext;
  std::lock_guard<std::mutex> lc(c->mu);
  c->memBase = liveBlocks();
  c->memOn = true;
  return 1;
}

extern "C" int CRXLIB_FN(MemCheck_stop)(void* lib) {
  LibCtx* c = ctxOf(lib);
  if (c == nullptr) return kBadContext;
  std::lock_guard<std::mutex> lc(c->mu);
  if (!c->memOn) {
    setCtxStatus(c, nullptr, CRX_ERROR, CRX_INVALID_STATE, "MemCheck_stop without MemCheck_start");
    return -1;
  }
  c->memOn = false;
  return static_cast<int>(liveBlocks() - c->memBase);
}
