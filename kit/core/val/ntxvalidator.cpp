/*
 * Loads the path validation plug-in and has its entry make a validator for the method passed in.
 * The entry speaks in void pointers, so both sides must agree on the exact pointer types. Failures
 * leave as the exception type defined here, while the base validator adds only tracing and its
 * class name.
 */
#include "kit/core/val/ntxvalidator.h"

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/val/ntxvalmethod.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
const char kSource[] = "ntxvalidator";
}  // namespace

NTXVALException::NTXVALException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXException(file, line, error, message) {}
NTXVALException::NTXVALException(const NTXString& file, int line, int error, const NTXString& message, int extra)
    : NTXException(file, line, error, message, extra) {}
NTXVALException::NTXVALException(const NTXVALException& other) : NTXException(other) {}
NTXVALException::~NTXVALException() {}
// Compares the own name first, then climbs to the base, so a handler asking for either class name
// gets true.
bool NTXVALException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}
NTXString NTXVALException::getInstanceName() const { return getClassName(); }
NTXString NTXVALException::getClassName() { return NTXString("NTXVALException"); }

NTXValidator::NTXValidator() { NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXValidator::ctor"); }
NTXValidator::~NTXValidator() { NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXValidator::dtor"); }
bool NTXValidator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
NTXString NTXValidator::getInstanceName() const { return getClassName(); }
NTXString NTXValidator::getClassName() { return NTXString("NTXValidator"); }

NTXValidator* NTXValidator::create(const NTXVALMethod::X509& method) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "create");
  libraryFunction entry = nullptr;
  try {
    entry = NTXLibraryManager::loadLibrary("ntx8valn", "");
  } catch (const NTXException&) {
    // The registry has traced why the plug-in would not load.
    entry = nullptr;
  }
  // Both failures below carry the same code, and only the message tells them apart: empty when the
  // plug-in did not load, filled when its entry returned null.
  if (!entry) throw NTXVALException(kSource, __LINE__, NTXVAL_ERR_INVALID_IMPL_LIBRARY, "");
  // The entry reads its argument as the base method.
  const NTXVALMethod::OBJECT* base = &method;
  // The const is cast away only to fit the entry's void pointer parameter.
  void* validator = entry(const_cast<NTXVALMethod::OBJECT*>(base));
  if (!validator)
    throw NTXVALException(kSource, __LINE__, NTXVAL_ERR_INVALID_IMPL_LIBRARY, "Failed to create a native X509 validator.");
  // A cast from void* adjusts nothing, so the entry must have returned the address of the
  // NTXValidator part itself.
  return static_cast<NTXValidator*>(validator);
}
