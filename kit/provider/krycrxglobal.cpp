// KRYCRXGlobal: the plug-in's initialisation and finalisation, its entry with the
// choice between the FIPS and the standard provider, and ntxkcrx_loaded_from.
#include "kit/provider/krycrxglobal.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/provider/crxkryfactory.h"
#include "kit/provider/crxkrytrace.h"
#include "kit/provider/crxkryzlib.h"

namespace {

long s_instances = 0;
// The cached providers: [0] standard, [1] FIPS.  Read without the lock on the fast
// path, so the slots are atomic.
std::atomic<NTXKRYAlgorithmFactory*> s_cached[2] = {nullptr, nullptr};

void releaseCached() {
  delete s_cached[0].exchange(nullptr);
  delete s_cached[1].exchange(nullptr);
}

// Made once a provider has attached the crypto library, that is after the library's
// builds were loaded: its end (at process exit, or when the plug-in is unloaded)
// therefore comes before the builds' own exit handlers, so the cached providers'
// attachments are released while the library can still release them.
struct CachedRelease {
  ~CachedRelease() { releaseCached(); }
};

void commonMessage(const char* text) {
  if (ntxdiag_isTracing(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE))
    ntxdiag_write(NTXTRACE_COMP_COMMON, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, strlen(text));
}

}  // namespace

// Static initialisation, in this order.
static NTXCMSGlobal s_cmsGlobal;
static NTXMutex s_providerMutex;
static KRYCRXGlobal s_krycrxGlobal;

KRYCRXGlobal::KRYCRXGlobal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "KRYCRXGlobal::ctor");
  if (++s_instances == 1) init();
}

KRYCRXGlobal::~KRYCRXGlobal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "KRYCRXGlobal::dtor");
  if (--s_instances == 0) fini();
}

void KRYCRXGlobal::init() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "init");
  NTXLibraryManager::addLibEntry("ntx8kcrx", &KRYCRXGlobal::libraryFunction);
  referenceLocks(true);
  crxkryZlibRegistry(true);
  if (char* path = ntxkcrx_loaded_from()) {
    commonMessage(path);
    free(path);
  } else {
    commonMessage("Could not determine where Kry CRX was loaded from");
  }
}

void KRYCRXGlobal::fini() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "fini");
  NTXLibraryManager::removeLibEntries(&KRYCRXGlobal::libraryFunction);
  releaseCached();
  crxkryZlibRegistry(false);
  referenceLocks(false);
}

NTXKRYAlgorithmFactory* KRYCRXGlobal::getCachedFactory(bool fipsSlot, const NTXKRYAttachInfo::CRX& descriptor) {
  std::atomic<NTXKRYAlgorithmFactory*>& slot = s_cached[fipsSlot ? 1 : 0];
  if (NTXKRYAlgorithmFactory* p = slot.load(std::memory_order_acquire)) return p;
  NTXMutexLocker lock(&s_providerMutex);
  NTXKRYAlgorithmFactory* p = slot.load(std::memory_order_acquire);
  if (!p) {
    if (descriptor.inFIPSMode())
      p = new CRXFIPSKRYAlgorithmFactory(descriptor);
    else
      p = new CRXKRYAlgorithmFactory(descriptor);
    slot.store(p, std::memory_order_release);
    static CachedRelease release;
  }
  return p;
}

void* KRYCRXGlobal::libraryFunction(void* args) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "KRYCRXGlobal::libraryFunction");
  if (args) {
    const NTXKRYAttachInfo::OBJECT* d = static_cast<const NTXKRYAttachInfo::OBJECT*>(args);
    if (!d->isKindOf(NTXKRYAttachInfo::CRX::getClassName()))
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
    const NTXKRYAttachInfo::CRX& crx = *static_cast<const NTXKRYAttachInfo::CRX*>(d);
    if (crx.inFIPSMode()) {
      NTXKRYAlgorithmFactory* copy = getCachedFactory(true, crx)->duplicate();
      crxMessage(NTX_SRC, __LINE__, "Using FIPS mode CRX crypto algorithm factory");
      return copy;
    }
    return getCachedFactory(false, crx)->duplicate();
  }
  if (NTXKRYAlgorithmFactory* fips = s_cached[1].load(std::memory_order_acquire)) return fips;
  try {
    const NTXKRYAttachInfo::CRX fipsDescriptor(false, true, false, 0, 0, false);
    return getCachedFactory(true, fipsDescriptor);
  } catch (const NTXException& e) {
    crxTraceException(e);
    crxMessage(NTX_SRC, __LINE__, "No FIPS mode CRX crypto algorithm factory, trying Non FIPS");
  } catch (...) {
    crxMessage(NTX_SRC, __LINE__, "No FIPS mode CRX crypto algorithm factory, trying Non FIPS");
  }
  const NTXKRYAttachInfo::CRX plain(false, false, false, 0, 0, false);
  return getCachedFactory(false, plain);
}

extern "C" __attribute__((visibility("default"))) char* ntxkcrx_loaded_from() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ntxkcrx_loaded_from), &info) == 0 || !info.dli_fname) return nullptr;
  char name[1024];
  strncpy(name, info.dli_fname, sizeof name - 1);
  name[sizeof name - 1] = '\0';
  // PATH_MAX, not 1024 bytes: realpath writes up to PATH_MAX bytes, and a long path
  // would overflow a shorter buffer.
  char resolved[PATH_MAX];
  if (!realpath(name, resolved)) return nullptr;
  const size_t n = strlen(resolved);
  char* out = static_cast<char*>(malloc(n + 1));
  if (!out) return nullptr;
  memcpy(out, resolved, n + 1);
  return out;
}
