// NTXPKCS11ConnectInfo, NTXPKCS11Manager with its binding, NTXPKCS11Exception.
#include "kit/core/keystore/ntxpkcs11manager.h"

#include <cstdio>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

const char kManagerSource[] = "ntxpkcs11manager";

// The CK_RV names of PKCS#11 v2.x over its two dense ranges; unassigned values and
// everything else (the vendor range included) are CKR_VENDOR_DEFINED.
struct ReturnName {
  unsigned value;
  const char* name;
};

const ReturnName kReturnNames[] = {
    {0x000, "CKR_OK"},
    {0x001, "CKR_CANCEL"},
    {0x002, "CKR_HOST_MEMORY"},
    {0x003, "CKR_SLOT_ID_INVALID"},
    {0x005, "CKR_GENERAL_ERROR"},
    {0x006, "CKR_FUNCTION_FAILED"},
    {0x007, "CKR_ARGUMENTS_BAD"},
    {0x008, "CKR_NO_EVENT"},
    {0x009, "CKR_NEED_TO_CREATE_THREADS"},
    {0x00A, "CKR_CANT_LOCK"},
    {0x010, "CKR_ATTRIBUTE_READ_ONLY"},
    {0x011, "CKR_ATTRIBUTE_SENSITIVE"},
    {0x012, "CKR_ATTRIBUTE_TYPE_INVALID"},
    {0x013, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {0x020, "CKR_DATA_INVALID"},
    {0x021, "CKR_DATA_LEN_RANGE"},
    {0x030, "CKR_DEVICE_ERROR"},
    {0x031, "CKR_DEVICE_MEMORY"},
    {0x032, "CKR_DEVICE_REMOVED"},
    {0x040, "CKR_ENCRYPTED_DATA_INVALID"},
    {0x041, "CKR_ENCRYPTED_DATA_LEN_RANGE"},
    {0x050, "CKR_FUNCTION_CANCELED"},
    {0x051, "CKR_FUNCTION_NOT_PARALLEL"},
    {0x052, "CKR_FUNCTION_PARALLEL"},
    {0x054, "CKR_FUNCTION_NOT_SUPPORTED"},
    {0x060, "CKR_KEY_HANDLE_INVALID"},
    {0x062, "CKR_KEY_SIZE_RANGE"},
    {0x063, "CKR_KEY_TYPE_INCONSISTENT"},
    {0x064, "CKR_KEY_NOT_NEEDED"},
    {0x065, "CKR_KEY_CHANGED"},
    {0x066, "CKR_KEY_NEEDED"},
    {0x067, "CKR_KEY_INDIGESTIBLE"},
    {0x068, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
    {0x069, "CKR_KEY_NOT_WRAPPABLE"},
    {0x06A, "CKR_KEY_UNEXTRACTABLE"},
    {0x070, "CKR_MECHANISM_INVALID"},
    {0x071, "CKR_MECHANISM_PARAM_INVALID"},
    {0x082, "CKR_OBJECT_HANDLE_INVALID"},
    {0x090, "CKR_OPERATION_ACTIVE"},
    {0x091, "CKR_OPERATION_NOT_INITIALIZED"},
    {0x0A0, "CKR_PIN_INCORRECT"},
    {0x0A1, "CKR_PIN_INVALID"},
    {0x0A2, "CKR_PIN_LEN_RANGE"},
    {0x0A3, "CKR_PIN_EXPIRED"},
    {0x0A4, "CKR_PIN_LOCKED"},
    {0x0B0, "CKR_SESSION_CLOSED"},
    {0x0B1, "CKR_SESSION_COUNT"},
    {0x0B2, "CKR_SESSION_EXCLUSIVE_EXISTS"},
    {0x0B3, "CKR_SESSION_HANDLE_INVALID"},
    {0x0B4, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"},
    {0x0B5, "CKR_SESSION_READ_ONLY"},
    {0x0B6, "CKR_SESSION_EXISTS"},
    {0x0B7, "CKR_SESSION_READ_ONLY_EXISTS"},
    {0x0B8, "CKR_SESSION_READ_WRITE_SO_EXISTS"},
    {0x0C0, "CKR_SIGNATURE_INVALID"},
    {0x0C1, "CKR_SIGNATURE_LEN_RANGE"},
    {0x0D0, "CKR_TEMPLATE_INCOMPLETE"},
    {0x0D1, "CKR_TEMPLATE_INCONSISTENT"},
    {0x0E0, "CKR_TOKEN_NOT_PRESENT"},
    {0x0E1, "CKR_TOKEN_NOT_RECOGNIZED"},
    {0x0E2, "CKR_TOKEN_WRITE_PROTECTED"},
    {0x0F0, "CKR_UNWRAPPING_KEY_HANDLE_INVALID"},
    {0x0F1, "CKR_UNWRAPPING_KEY_SIZE_RANGE"},
    {0x0F2, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x100, "CKR_USER_ALREADY_LOGGED_IN"},
    {0x101, "CKR_USER_NOT_LOGGED_IN"},
    {0x102, "CKR_USER_PIN_NOT_INITIALIZED"},
    {0x103, "CKR_USER_TYPE_INVALID"},
    {0x104, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN"},
    {0x105, "CKR_USER_TOO_MANY_TYPES"},
    {0x110, "CKR_WRAPPED_KEY_INVALID"},
    {0x112, "CKR_WRAPPED_KEY_LEN_RANGE"},
    {0x113, "CKR_WRAPPING_KEY_HANDLE_INVALID"},
    {0x114, "CKR_WRAPPING_KEY_SIZE_RANGE"},
    {0x115, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x120, "CKR_RANDOM_SEED_NOT_SUPPORTED"},
    {0x121, "CKR_RANDOM_NO_RNG"},
    {0x140, "CKR_INSERTION_CALLBACK_SET"},
    {0x141, "CKR_INSERTION_CALLBACK_NOT_SUPPORTED"},
    {0x150, "CKR_BUFFER_TOO_SMALL"},
    {0x160, "CKR_SAVED_STATE_INVALID"},
    {0x170, "CKR_INFORMATION_SENSITIVE"},
    {0x180, "CKR_STATE_UNSAVEABLE"},
    {0x190, "CKR_CRYPTOKI_NOT_INITIALIZED"},
    {0x191, "CKR_CRYPTOKI_ALREADY_INITIALIZED"},
    {0x1A0, "CKR_MUTEX_BAD"},
    {0x1A1, "CKR_MUTEX_NOT_LOCKED"},
};

NTXString getReturnValueString(int returnValue) {
  const unsigned v = static_cast<unsigned>(returnValue);
  if (v <= 0x121 || (v >= 0x140 && v <= 0x1A1))
    for (const ReturnName& r : kReturnNames)
      if (r.value == v) return NTXString("(") + r.name + ")";
  return NTXString("(CKR_VENDOR_DEFINED)");
}

NTXString failedCall(const NTXString& message, int returnValue) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(returnValue));
  return message + "() returned error 0x" + hex + " " + getReturnValueString(returnValue);
}

}  // namespace

// ---- descriptor

NTXPKCS11ConnectInfo* NTXPKCS11ConnectInfo::duplicate() const { return new NTXPKCS11ConnectInfo(*this); }
NTXString NTXPKCS11ConnectInfo::getClassName() { return "NTXPKCS11ConnectInfo"; }
NTXString NTXPKCS11ConnectInfo::getInstanceName() const { return getClassName(); }
bool NTXPKCS11ConnectInfo::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// ---- manager

NTXPKCS11Manager::~NTXPKCS11Manager() {}
NTXString NTXPKCS11Manager::getClassName() { return "NTXPKCS11Manager"; }
NTXString NTXPKCS11Manager::getInstanceName() const { return getClassName(); }
bool NTXPKCS11Manager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXPKCS11Manager* NTXPKCS11Manager::connectPKCS11(const NTXString& dllName) {
  NTXTraceSentry sentry(kManagerSource, __LINE__, NTXTRACE_COMP_DIR, "connectPKCS11");
  NTXPKCS11ConnectInfo info;
  info.setDLLName(NTXConstString(dllName));
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8p11", "");
  if (!entry) throw NTXPKCS11Exception(kManagerSource, __LINE__, NTXPKCS11_ERR_INVALID_IMPL_LIBRARY, "ntx8p11");
  void* manager = entry(&info);
  if (!manager)
    throw NTXPKCS11Exception(kManagerSource, __LINE__, NTXPKCS11_ERR_INVALID_IMPL_LIBRARY, "connect failed");
  return static_cast<NTXPKCS11Manager*>(manager);
}

// ---- exception

NTXPKCS11Exception::NTXPKCS11Exception(const NTXString& file, int line, int code, const NTXString& message)
    : NTXException(file, line, code, message) {}

NTXPKCS11Exception::NTXPKCS11Exception(const NTXString& file, int line, int code, const NTXString& message,
                                       int returnValue)
    : NTXException(file, line, code, message) {
  if (code >= NTXPKCS11_ERR_GENERALFUNCTION_FAILED && code <= NTXPKCS11_ERR_RANDOMDATAGEN_FAILED)
    setMessage(failedCall(message, returnValue));
}

NTXPKCS11Exception::NTXPKCS11Exception(const NTXPKCS11Exception& other) : NTXException(other) {}
NTXPKCS11Exception::~NTXPKCS11Exception() {}
NTXString NTXPKCS11Exception::getClassName() { return "NTXPKCS11Exception"; }
NTXString NTXPKCS11Exception::getInstanceName() const { return getClassName(); }
bool NTXPKCS11Exception::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}
