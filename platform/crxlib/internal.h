// Internals shared by the library's source files.  One source set is compiled once per build:
// CRXLIB_NEW=1 gives the new build (prefix METAN_), CRXLIB_NEW=0 the classic build (METAC_).
#ifndef CRXLIB_INTERNAL_H
#define CRXLIB_INTERNAL_H

#include "platform/crxlib/crxlib.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <openssl/evp.h>

#ifndef CRXLIB_NEW
#error "CRXLIB_NEW must be 0 or 1"
#endif

#if CRXLIB_NEW
#define CRXLIB_PREFIX_STR CRXLIB_NEW_PREFIX
#else
#define CRXLIB_PREFIX_STR CRXLIB_CLASSIC_PREFIX
#endif

// Every entry is declared from the table with its exported name; a definition whose parameters
// differ from the table does not compile.  Definitions are written
// extern "C" result CRXLIB_FN(name)(void* lib, ...).
#define CRXLIB_DECLARE(kind, api, entry, result, params, args)                       \
  extern "C" __attribute__((visibility("default"))) result crxE_##entry              \
      CRXLIB_PARAMS_WITH(void* lib, params) __asm__(CRXLIB_PREFIX_STR #entry);
CRX_ENTRY_TABLE(CRXLIB_DECLARE)
#undef CRXLIB_DECLARE
#define CRXLIB_FN(entry) crxE_##entry

namespace crxlib {

constexpr bool kNewBuild = CRXLIB_NEW != 0;
constexpr char kBuildLetter = kNewBuild ? 'N' : 'C';
constexpr int kBadContext = -2;   // integer result for a context lib_init did not give

// The build's version text (version.cpp, one per build and fixture).
extern const char* const kVersionText;

// One library context (one lib_init).
struct LibCtx {
  std::mutex mu;            // guards the fields below
  CRX_STATUS_t status;      // last status of lib_attach, SetValue, GetValue, SelfTest
  uint64_t statusSeq = 0;   // when it was written (see callFailed)
  bool fips = false;        // FIPS-approved mode (classic build only)
  bool attached = false;
  bool memOn = false;       // MemCheck_start was called
  long memBase = 0;         // own blocks alive at MemCheck_start
};

// Handles are (generation << 32) | (slot + 1): a released or foreign handle finds a slot of
// another generation (or none) and is refused without touching freed memory.
struct Slot {
  std::atomic<uint32_t> gen{0};
  std::atomic<LibCtx*> ctx{nullptr};
};
constexpr uint32_t kChunkBits = 6;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunks = 1024;   // at most 65,536 contexts alive at once
extern std::atomic<Slot*> g_chunks[kChunks];

inline LibCtx* ctxOf(void* handle) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  const uint32_t idx = static_cast<uint32_t>(v) - 1u;
  if (idx >= kChunkSize * kChunks) return nullptr;
  Slot* chunk = g_chunks[idx >> kChunkBits].load(std::memory_order_acquire);
  if (chunk == nullptr) return nullptr;
  Slot& s = chunk[idx & (kChunkSize - 1)];
  if (s.gen.load(std::memory_order_acquire) != static_cast<uint32_t>(v >> 32)) return nullptr;
  return s.ctx.load(std::memory_order_acquire);
}

// Status texts are cut to 255 characters and always NUL-terminated.
void fillStatus(CRX_STATUS_t* st, int maj, int min, int mode, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void vfillStatus(CRX_STATUS_t* st, int maj, int min, int mode, const char* fmt, va_list ap);
int modeOf(const LibCtx* c);   // modeFlags of a context (caller holds c->mu or owns c)

// The calling thread's status for a forwarded call on handle: failures of calls whose result
// cannot carry the reason, and the success of the initialising calls.  GetStatus shows the
// newer of it and the context's own status.
void callFailed(void* handle, int maj, int min, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void callOk(void* handle);
// The context's own status (lib_attach, SetValue, GetValue, SelfTest); copies it to out too.
void setCtxStatus(LibCtx* c, CRX_STATUS_t* out, int maj, int min, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// The library's own blocks: from the allocation callbacks when both the allocate and the
// release callback are set, zero-filled, cleansed before release, counted for MemCheck.
void* ownAlloc(size_t size, const char* file, int line);
void* ownRealloc(void* block, size_t size);
void ownFree(void* block);
long liveBlocks();

// Fault switches of the environment variable CRXLIB_FAULTS (read through secure_getenv):
// a comma list of "init", "attach", "cleanup", "selftest" and "value=ID", each optionally
// preceded by "N:" or "C:" to act on one build only.
bool fault(const char* name);
bool valueFault(int id);

// The provider context of this build (default and legacy providers), null before the first
// lib_init and after the shutdown.
OSSL_LIB_CTX* provCtx();

// Process-wide values that other parts read.
int32_t reseedInterval();     // value 11
int32_t rngInstanceLimit();   // value 15 (0: no limit)

// Algorithms fetched once per name (names.cpp); null with the thread's status set.
const EVP_CIPHER* cipherByName(void* handle, const char* name);
const EVP_MD* digestByName(void* handle, const char* name);
void freeNameCaches();

// A new digest method for MD2 (md2.cpp), freed with EVP_MD_meth_free; null when out of memory.
EVP_MD* newMd2Method();

// Random generators (rng.cpp): the DRBG behind a generator name, for value 9 and
// get_RNGbyname.  Returns false for an unknown name.
bool drbgSpec(const char* name, const char** drbg, const char** cipher, const char** digest);
void freeRngTypes();
void freeKdfTypes();

// GHASH (ghash.cpp), shared with SelfTest.
void ghash(const unsigned char h[16], const unsigned char* in, size_t len, unsigned char y[16]);

// The self-test; returns null when it passed, else the name of the failed test.
const char* runSelfTest();

}  // namespace crxlib

// Entry prologue: refuse a context that lib_init did not give.
#define CRXLIB_NEED(handle, fail)                          \
  do {                                                     \
    if (crxlib::ctxOf(handle) == nullptr) return fail;     \
  } while (0)

#endif
