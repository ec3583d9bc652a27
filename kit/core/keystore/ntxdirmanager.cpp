// NTXDIRManager with its binding, and NTXDIRException.
#include "kit/core/keystore/ntxdirmanager.h"

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
const char kSource[] = "ntxdirmanager";
}

NTXDIRManager::~NTXDIRManager() {}
// This default contacts no server, so true says something about the connection only where an
// implementation overrides it.
bool NTXDIRManager::validateConnection() { return true; }
NTXString NTXDIRManager::getClassName() { return "NTXDIRManager"; }
NTXString NTXDIRManager::getInstanceName() const { return getClassName(); }
bool NTXDIRManager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// The descriptor goes to the plug-in's entry as an untyped pointer, and the manager comes back the
// same way. The caller owns the result and can hand it to an NTXDIRDataSource, which then deletes
// it.
NTXDIRManager* NTXDIRManager::connectDIR(const NTXDIRConnectInfo::LDAP& info) {
  NTXTraceSentry sentry(kSource, __LINE__, NTXTRACE_COMP_DIR, "connectDIR");
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8drld", "");
  if (!entry) throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_INVALID_IMPL_LIBRARY, "");
  // The entry reads its argument as the base descriptor and checks its class.
  const NTXDIRConnectInfo::OBJECT* base = &info;
  // A void pointer carries no type, so it must be made from the same pointer type that the entry
  // reads back. The cast drops const only to fit the entry's parameter.
  void* manager = entry(const_cast<NTXDIRConnectInfo::OBJECT*>(base));
  if (!manager) throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_INVALID_IMPL_LIBRARY, "");
  // This cast is valid only if the entry converted an NTXDIRManager pointer to void, not a pointer
  // to its own derived class.
  return static_cast<NTXDIRManager*>(manager);
}

NTXDIRException::NTXDIRException(const NTXString& file, int line, int code, const NTXString& message)
    : NTXException(file, line, code, message) {}
NTXDIRException::NTXDIRException(const NTXString& file, int line, int code, const NTXString& message, int extra)
    : NTXException(file, line, code, message, extra) {}
NTXDIRException::NTXDIRException(const NTXDIRException& other) : NTXException(other) {}
NTXDIRException::~NTXDIRException() {}
NTXString NTXDIRException::getClassName() { return "NTXDIRException"; }
NTXString NTXDIRException::getInstanceName() const { return getClassName(); }
bool NTXDIRException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}
