// PKCS11Global, the plug-in's static state and ntxp11_loaded_from.
#include "kit/pkcs11/src/pkcs11global.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <typeinfo>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/pkcs11/src/pkcs11manager.h"
#include "kit/pkcs11/src/pkcs11trace.h"

namespace {
const char kSource[] = "pkcs11global";
}

// What the connect descriptor answers first: its kind.  Its class is final, so the
// question goes through an interface of this shape to stay virtual (a type of the
// plug-in's own, outside any unnamed namespace, so no call is bound early).
struct PKCS11DescriptorKind {
  virtual bool isKindOf(const NTXString& name) const = 0;
};

unsigned long PKCS11Global::instanceCount = 0;

// Static initialisation, in this order; destruction in the reverse one.
static NTXCMSGlobal s_cmsGlobal;
static PKCS11Global s_p11Global;

PKCS11Global::PKCS11Global() {
  if (++instanceCount == 1) init();
}

PKCS11Global::~PKCS11Global() {
  if (--instanceCount == 0) fini();
}

void PKCS11Global::init() {
  P11_TRACE(kSource, "PKCS11Global::init()");
  NTXLibraryManager::addLibEntry("ntx8p11", &PKCS11Global::libraryFunction);
  if (char* path = ntxp11_loaded_from()) {
    p11TraceText(NTXTRACE_COMP_COMMON, kSource, __LINE__, path);
    free(path);
  } else {
    p11TraceText(NTXTRACE_COMP_COMMON, kSource, __LINE__, "Could not determine where PKCS#11 was loaded from");
  }
}

void PKCS11Global::fini() {
  P11_TRACE(kSource, "PKCS11Global::fini()");
  NTXLibraryManager::removeLibEntries(&PKCS11Global::libraryFunction);
}

// The descriptor is asked for its kind through its first virtual operation, whatever its
// static type: not a check the sanitizer knows.  The other kit descriptors start with their
// destructor, so a descriptor whose dynamic type is not the connect descriptor's is not
// asked at all: a key-database descriptor would have its destructor run instead.
__attribute__((no_sanitize("vptr"))) void* PKCS11Global::libraryFunction(void* args) {
  P11_TRACE(kSource, "PKCS11Global::libraryFunction()");
  if (!args) throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
  const PKCS11DescriptorKind* descriptor = static_cast<const PKCS11DescriptorKind*>(args);
  if (typeid(*descriptor) != typeid(NTXPKCS11ConnectInfo) ||
      !descriptor->isKindOf(NTXPKCS11ConnectInfo::getClassName()))
    throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
  const NTXPKCS11ConnectInfo* info = static_cast<const NTXPKCS11ConnectInfo*>(args);
  std::unique_ptr<PKCS11Manager> manager(new PKCS11Manager(*info));
  return static_cast<NTXPKCS11Manager*>(manager.release());
}

extern "C" __attribute__((visibility("default"))) char* ntxp11_loaded_from() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ntxp11_loaded_from), &info) == 0 || !info.dli_fname) return nullptr;
  // The linker's name and its resolved form each take a 1,024-byte buffer; a name that
  // does not fit whole gives null, never a path built from a cut one.
  char name[1024];
  const size_t nameLen = strlen(info.dli_fname);
  if (nameLen >= sizeof name) return nullptr;
  memcpy(name, info.dli_fname, nameLen + 1);
  // realpath writes up to PATH_MAX bytes: a 1,024-byte buffer could be overrun, so the
  // result is checked against that size afterwards.
  char resolved[PATH_MAX];
  if (!realpath(name, resolved)) return nullptr;
  const size_t len = strlen(resolved);
  if (len >= sizeof name) return nullptr;
  char* out = static_cast<char*>(malloc(len + 1));
  if (!out) return nullptr;
  memcpy(out, resolved, len + 1);
  return out;
}
