// PKCS11Client: the module's life (load, bind, initialise, re-initialise, finalise,
// unload) and the rules of its wrappers.
#include "kit/pkcs11/src/pkcs11client.h"

#include <cstring>
#include <string>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/pkcs11/src/pkcs11global.h"
#include "kit/pkcs11/src/pkcs11trace.h"

namespace {

const char kSource[] = "pkcs11client";

// The kit's mutexes for a module initialised with the NTX arguments.  A failure is
// answered as a CK_RV: an exception must not unwind through the module's C frames, and
// a create that answered CKR_OK without a mutex would hand the module a null one.
CK_RV createMutex(CK_VOID_PTR_PTR mutex) {
  try {
    *mutex = new NTXMutex;
  } catch (...) {
    return CKR_HOST_MEMORY;
  }
  return CKR_OK;
}

CK_RV destroyMutex(CK_VOID_PTR mutex) {
  delete static_cast<NTXMutex*>(mutex);
  return CKR_OK;
}

CK_RV lockMutex(CK_VOID_PTR mutex) {
  try {
    static_cast<NTXMutex*>(mutex)->lock();
  } catch (...) {
    return CKR_MUTEX_BAD;
  }
  return CKR_OK;
}

CK_RV unlockMutex(CK_VOID_PTR mutex) {
  try {
    static_cast<NTXMutex*>(mutex)->unlock();
  } catch (...) {
    return CKR_MUTEX_NOT_LOCKED;
  }
  return CKR_OK;
}

unsigned currentTid() { return s_pidBroken ? static_cast<unsigned>(ntx_gettid()) : 0; }

}  // namespace

PKCS11Client::PKCS11Client(const char* path) {
  P11_TRACE(kSource, "PKCS11Client::PKCS11Client()");
  recordIdentity();
  NTXMutexLocker lock(&callLock);
  // A failure after the load leaves the module loaded; nothing is finalised here.
  connect(path);
  initialize(true);
}

PKCS11Client::~PKCS11Client() {
  P11_TRACE(kSource, "PKCS11Client::~PKCS11Client()");
  try {
    CallGuard guard(*this);
    try {
      // Only a start of our own is finalised: C_Finalize of a module that another binding
      // in this process started (a second path to it) would close that binding's sessions
      // and fail its later calls.
      if (ownsInit) finalize();
    } catch (...) {
      // A failing C_Finalize never escapes: the module is unloaded all the same.
    }
    disconnect();
  } catch (...) {
    disconnect();
  }
}

void PKCS11Client::recordIdentity() {
  initPid = ntx_getpid();
  initTid = currentTid();
}

bool PKCS11Client::identityChanged() const { return ntx_getpid() != initPid && currentTid() == initTid; }

void PKCS11Client::checkIdentity() {
  if (!identityChanged()) return;
  p11Message(kSource, __LINE__, "PID changed. Cryptoki is being re-initialized.");
  initialize(!lockCalls);
}

void PKCS11Client::connect(const char* path) {
  P11_TRACE(kSource, "PKCS11Client::connect()");
  if (moduleHandle) return;
  void* handle = nullptr;
  // Local scope: a wrapper module's C_ functions must not stand in for those of the
  // module it loads itself (it would call itself without end).
  int rc = ntx_load_library_local(path, &handle);
  if (rc != 0 || !handle) {
    moduleHandle = nullptr;
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED,
                             (std::string("ntx_load_library(\"") + path + "\")").c_str(), rc);
  }
  moduleHandle = handle;
  void* address = nullptr;
  rc = ntx_get_func_address(moduleHandle, "C_GetFunctionList", &address);
  if (rc != 0 || !address)
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED,
                             "ntx_get_func_address(\"C_GetFunctionList\")", rc);
  CK_FUNCTION_LIST_PTR list = nullptr;
  const CK_RV rv = reinterpret_cast<CK_C_GetFunctionList>(address)(&list);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_GetFunctionList", nullptr, kSource, __LINE__);
  // A module that answers no list stays unbound: the next call raises 577003.
  functionList = list;
}

void PKCS11Client::disconnect() {
  P11_TRACE(kSource, "PKCS11Client::disconnect()");
  if (!moduleHandle) return;
  ntx_free_library(moduleHandle);
  moduleHandle = nullptr;
  functionList = nullptr;
}

CK_RV PKCS11Client::initialize(bool withArgs) {
  P11_TRACE(kSource, "PKCS11Client::initialize()");
  if (!moduleHandle || !functionList)
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED, "");
  checkFunction(reinterpret_cast<const void*>(functionList->C_Initialize), "C_Initialize", kSource, __LINE__);
  CK_RV rv;
  if (!withArgs) {
    p11Message(kSource, __LINE__, "Using C_Initialize(initArgs=NULL)");
    lockCalls = true;
    NTXMutexLocker lock(&initLock);
    rv = functionList->C_Initialize(nullptr);
    if (rv == CKR_OK) ownsInit = true;
  } else {
    CK_C_INITIALIZE_ARGS os;
    std::memset(&os, 0, sizeof os);
    os.flags = CKF_OS_LOCKING_OK;
    {
      NTXMutexLocker lock(&initLock);
      rv = functionList->C_Initialize(&os);
    }
    if (rv == CKR_OK) {
      ownsInit = true;
      p11Message(kSource, __LINE__, "Using C_Initialize(initArgs=OS)");
      checkFunction(reinterpret_cast<const void*>(functionList->C_GetInfo), "C_GetInfo", kSource, __LINE__);
      CK_INFO info;
      std::memset(&info, 0, sizeof info);
      // Its result is not examined: a module that does not describe itself leaves the
      // zeroed version, and is started again as one of the first version.
      functionList->C_GetInfo(&info);
      if (info.cryptokiVersion.major < 2 || (info.cryptokiVersion.major == 2 && info.cryptokiVersion.minor == 0)) {
        finalize();
        ownsInit = false;
        return initialize(false);
      }
      lockCalls = false;
    } else if (rv == CKR_CANT_LOCK) {
      CK_C_INITIALIZE_ARGS ntx;
      std::memset(&ntx, 0, sizeof ntx);
      ntx.CreateMutex = createMutex;
      ntx.DestroyMutex = destroyMutex;
      ntx.LockMutex = lockMutex;
      ntx.UnlockMutex = unlockMutex;
      {
        NTXMutexLocker lock(&initLock);
        rv = functionList->C_Initialize(&ntx);
      }
      if (rv != CKR_OK) return initialize(false);
      ownsInit = true;
      p11Message(kSource, __LINE__, "Using C_Initialize(initArgs=NTX)");
      lockCalls = false;
    } else {
      return initialize(false);
    }
  }
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
    fail(rv, NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_Initialize", nullptr, kSource, __LINE__);
  recordIdentity();
  return rv;
}

CK_RV PKCS11Client::finalize() {
  P11_TRACE(kSource, "PKCS11Client::finalize()");
  checkBound(kSource, __LINE__);
  checkFunction(reinterpret_cast<const void*>(functionList->C_Finalize), "C_Finalize", kSource, __LINE__);
  const CK_RV rv = functionList->C_Finalize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_NOT_INITIALIZED)
    fail(rv, NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_Finalize", nullptr, kSource, __LINE__);
  return rv;
}

// ---- the rules

int PKCS11Client::mapError(CK_RV rv, int defaultCode) {
  switch (rv) {
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
    case CKR_PIN_EXPIRED:
    case CKR_PIN_LOCKED:
    case CKR_USER_PIN_NOT_INITIALIZED:
      return NTXPKCS11_ERR_INVALID_PIN;
    case CKR_TOKEN_NOT_PRESENT:
      return NTXPKCS11_ERR_TOKEN_NOT_PRESENT;
    default:
      return defaultCode;
  }
}

void PKCS11Client::invalidateSession(CK_RV rv, CK_SESSION_HANDLE* session) {
  if (session && (rv == CKR_DEVICE_REMOVED || rv == CKR_SESSION_CLOSED || rv == CKR_SESSION_HANDLE_INVALID))
    *session = CK_INVALID_HANDLE;
}

void PKCS11Client::checkBound(const char* source, int line) const {
  if (!moduleHandle || !functionList)
    throw NTXPKCS11Exception(source, line, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED, "");
}

void PKCS11Client::checkFunction(const void* fn, const char* name, const char* source, int line) {
  if (!fn)
    throw NTXPKCS11Exception(source, line, NTX_ERR_NOT_SUPPORTED,
                             (std::string(name) + " is not supported by this cryptoki library").c_str());
}

void PKCS11Client::fail(CK_RV rv, int defaultCode, const char* name, CK_SESSION_HANDLE* session,
                        const char* source, int line) {
  invalidateSession(rv, session);
  const int code = mapError(rv, defaultCode);
  // PIN and token failures carry their own codes: their text stays the function's name.
  throw NTXPKCS11Exception(source, line, code, name, static_cast<int>(rv));
}
