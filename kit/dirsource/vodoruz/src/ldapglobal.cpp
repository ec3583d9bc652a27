// LDAPGlobal: the plug-in's registration, its entry and ntxdrld_loaded_from.
#include "kit/dirsource/vodoruz/src/ldapglobal.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/dirsource/vodoruz/src/ldapdirmanager.h"
#include "kit/dirsource/vodoruz/src/ldaptrace.h"

namespace {
const char kSource[] = "vodoruz/src/ldapglobal";
}

// A constant initialiser takes effect before any constructor of a static object runs, so the first
// LDAPGlobal reliably counts from 0 to 1.
long long LDAPGlobal::instanceCount = 0;

// Static initialisation, in this order.
static NTXCMSGlobal s_cmsGlobal;
// Objects of one source file are built from top to bottom and destroyed in reverse, so s_cmsGlobal
// exists during both init and fini. Keep the two in this order.
static LDAPGlobal s_ldapGlobal;

LDAPGlobal::LDAPGlobal() {
  DIR_TRACE(kSource, "LDAPGlobal::LDAPGlobal");
  if (++instanceCount == 1) init();
}

LDAPGlobal::~LDAPGlobal() {
  DIR_TRACE(kSource, "LDAPGlobal::~LDAPGlobal");
  if (--instanceCount == 0) fini();
}

void LDAPGlobal::init() {
  DIR_TRACE(kSource, "LDAPGlobal::init");
  NTXLibraryManager::addLibEntry("ntx8drld", &LDAPGlobal::libraryFunction);
  // The path serves only the trace: a null leads to a message and the registration above stands.
  // It comes from malloc, hence free and not delete.
  if (char* path = ntxdrld_loaded_from()) {
    dirTraceText(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE, kSource, __LINE__, path);
    free(path);
  } else {
    dirTraceText(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE, kSource, __LINE__,
                 "Could not determine where VodOruz was loaded from");
  }
}

void LDAPGlobal::fini() {
  DIR_TRACE(kSource, "LDAPGlobal::fini");
  NTXLibraryManager::removeLibEntries(&LDAPGlobal::libraryFunction);
}

void* LDAPGlobal::libraryFunction(void* args) {
  DIR_TRACE(kSource, "libraryFunction");
  if (!args) throw NTXDIRException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
  // The void pointer is cast unchecked, so the caller must pass the address of an
  // NTXDIRConnectInfo::OBJECT; isKindOf can only tell its subclasses apart.
  const NTXDIRConnectInfo::OBJECT* d = static_cast<const NTXDIRConnectInfo::OBJECT*>(args);
  if (!d->isKindOf(NTXDIRConnectInfo::LDAP::getClassName()))
    throw NTXDIRException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
  // The cast to the base comes before the conversion to void*, so the caller must cast the result
  // back to NTXDIRManager* and to no other type.
  return static_cast<NTXDIRManager*>(new LDAPDIRManager(*static_cast<const NTXDIRConnectInfo::LDAP*>(d)));
}

extern "C" __attribute__((visibility("default"))) char* ntxdrld_loaded_from() {
  DIR_TRACE(kSource, "ntxdrld_loaded_from");
  Dl_info info;
  // The function looks up its own address, which makes dladdr name the file that contains it.
  if (dladdr(reinterpret_cast<void*>(&ntxdrld_loaded_from), &info) == 0 || !info.dli_fname) return nullptr;
  char name[1024];
  // At most 1,023 characters pass, which leaves room for the NUL that strcpy adds.
  if (strlen(info.dli_fname) >= sizeof name) return nullptr;
  strcpy(name, info.dli_fname);
  // realpath writes up to PATH_MAX bytes: a 1,024-byte buffer would overflow on a
  // longer path, so the result is taken whole and refused when it does not fit 1,024.
  char resolved[PATH_MAX];
  if (!realpath(name, resolved) || strlen(resolved) >= 1024) return nullptr;
  const size_t n = strlen(resolved);
  char* out = static_cast<char*>(malloc(n + 1));
  if (!out) return nullptr;
  memcpy(out, resolved, n + 1);
  return out;
}
