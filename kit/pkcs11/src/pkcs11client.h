// PKCS11Client: the binding to one vendor PKCS#11 module.  It loads the module by path,
// takes its function list from C_GetFunctionList, initialises it with the strongest
// locking the module accepts (the OS arguments, else the kit's mutex callbacks, else no
// arguments with every call serialised through the call lock), re-initialises it in a
// forked child, and wraps each PKCS#11 function: a module without the binding raises
// 577003, a function the list leaves null 571004 "<name> is not supported by this
// cryptoki library", a failing call NTXPKCS11Exception with mapError's code, the
// function's name and the CK_RV.  A module this binding did not initialise itself
// (another user in the process did) is never finalised by it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/pkcs11/src/pkcs11template.h"

class PKCS11Client {
 public:
  // Loads, binds and initialises; a failure after the load leaves the module loaded.
  explicit PKCS11Client(const char* path);
  ~PKCS11Client();
  PKCS11Client(const PKCS11Client&) = delete;
  PKCS11Client& operator=(const PKCS11Client&) = delete;

  void connect(const char* path);
  void disconnect();
  CK_RV initialize(bool withArgs);
  CK_RV finalize();

  // ---- general, slot and token functions
  CK_RV getInfo(CK_INFO* info);
  CK_RV getSlotList(bool tokenPresent, std::vector<unsigned long>& slots);
  CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info);
  CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info);
  CK_RV getMechanismList(CK_SLOT_ID slot, std::vector<unsigned long>& mechanisms);
  CK_RV getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info);
  // The label blank-padded or cut to 32 characters.
  CK_RV initToken(CK_SLOT_ID slot, const NTXBuffer& soPin, const NTXString& label);

  // ---- sessions
  // CKF_SERIAL_SESSION is added to flags; CKR_SESSION_EXISTS is returned, not raised.
  CK_RV openSession(CK_SLOT_ID slot, int flags, CK_SESSION_HANDLE* session);
  CK_RV closeAllSessions(CK_SLOT_ID slot);
  // Handle 0 calls nothing; the handle is 0 afterwards.
  CK_RV closeSession(CK_SESSION_HANDLE* session);
  // A status instead of an exception: 577003, 571004, the tolerated CK_RV, or 577016.
  long closeSession_NoThrow(CK_SESSION_HANDLE* session);
  CK_RV initPin(CK_SESSION_HANDLE* session, const NTXBuffer& pin);
  CK_RV setPin(CK_SESSION_HANDLE* session, const NTXBuffer& oldPin, const NTXBuffer& newPin);
  CK_RV getSessionInfo(CK_SESSION_HANDLE* session, CK_SESSION_INFO* info);
  // CKR_USER_ALREADY_LOGGED_IN is returned, not raised.
  CK_RV login(CK_SESSION_HANDLE* session, int userType, const NTXBuffer& pin);
  // CKR_USER_NOT_LOGGED_IN is returned, not raised.
  CK_RV logout(CK_SESSION_HANDLE* session);
  CK_RV getOperationState(CK_SESSION_HANDLE* session, NTXBuffer& state);
  CK_RV setOperationState(CK_SESSION_HANDLE* session, const NTXBuffer& state);

  // ---- objects
  // The three steps of a search, each without the call lock.
  CK_RV findObjectsInit(CK_SESSION_HANDLE* session, PKCS11Template& tpl);
  CK_RV findObjects(CK_SESSION_HANDLE* session, std::vector<unsigned long>& handles);
  CK_RV findObjectsFinal(CK_SESSION_HANDLE* session);
  // A whole search under the call lock, in batches of 10 handles; a failing batch raises.
  CK_RV findObjects(CK_SESSION_HANDLE* session, PKCS11Template& tpl, std::vector<unsigned long>& handles);
  CK_RV createObject(CK_SESSION_HANDLE* session, PKCS11Template& tpl, CK_OBJECT_HANDLE* object);
  CK_RV destroyObject(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object);
  CK_RV copyObject(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE source, CK_OBJECT_HANDLE* object,
                   PKCS11Template& tpl);
  // The attributes request names, read into result (absent ones left out); values of
  // unknown length are fetched in a second pass.  Sensitive or unknown attributes are
  // returned as that CK_RV, not raised.
  CK_RV getAttributeValue(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object, PKCS11Template& request,
                          PKCS11Template& result);
  CK_RV setAttributeValue(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object, PKCS11Template& tpl);
  CK_RV generateKey(CK_SESSION_HANDLE* session, CK_MECHANISM_TYPE mechanism, PKCS11Template& tpl,
                    CK_OBJECT_HANDLE* key);
  CK_RV generateKeyPair(CK_SESSION_HANDLE* session, CK_MECHANISM_TYPE mechanism, PKCS11Template& publicTpl,
                        PKCS11Template& privateTpl, CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey);

  // ---- crypto functions (defined with the token crypto provider)
  CK_RV encryptInit(CK_SESSION_HANDLE* session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
  CK_RV encrypt(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out);
  CK_RV encryptUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out);
  CK_RV encryptFinal(CK_SESSION_HANDLE* session, NTXBuffer& out);
  CK_RV decryptInit(CK_SESSION_HANDLE* session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
  CK_RV decrypt(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out);
  CK_RV decryptUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out);
  CK_RV decryptFinal(CK_SESSION_HANDLE* session, NTXBuffer& out);
  CK_RV signInit(CK_SESSION_HANDLE* session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
  CK_RV signUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in);
  CK_RV sign(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out);
  CK_RV signFinal(CK_SESSION_HANDLE* session, NTXBuffer& out);
  CK_RV verifyInit(CK_SESSION_HANDLE* session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
  CK_RV verifyUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in);
  CK_RV verify(CK_SESSION_HANDLE* session, const NTXBuffer& data, const NTXBuffer& signature);
  CK_RV verifyFinal(CK_SESSION_HANDLE* session, const NTXBuffer& signature);
  CK_RV digestInit(CK_SESSION_HANDLE* session, CK_MECHANISM_PTR mechanism);
  CK_RV digestUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in);
  CK_RV digest(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out);
  CK_RV digestFinal(CK_SESSION_HANDLE* session, NTXBuffer& out);
  CK_RV seedRandom(CK_SESSION_HANDLE* session, const NTXBuffer& seed);
  CK_RV generateRandom(CK_SESSION_HANDLE* session, NTXBuffer& out);

  // ---- the rules every wrapper follows
  // 577014 for PIN failures, 577008 for a missing token, else defaultCode.
  static int mapError(CK_RV rv, int defaultCode);
  // Sets the handle to 0 after CKR_DEVICE_REMOVED, CKR_SESSION_CLOSED or
  // CKR_SESSION_HANDLE_INVALID.
  static void invalidateSession(CK_RV rv, CK_SESSION_HANDLE* session);
  // 577003 with an empty message when no module is loaded and bound.
  void checkBound(const char* source, int line) const;
  // 571004 "<name> is not supported by this cryptoki library" when fn is null.
  static void checkFunction(const void* fn, const char* name, const char* source, int line);
  // NTXPKCS11Exception(mapError(rv, defaultCode), name, rv), after the session-handle
  // invalidation when session is not null.
  [[noreturn]] static void fail(CK_RV rv, int defaultCode, const char* name, CK_SESSION_HANDLE* session,
                                const char* source, int line);
  // The process identity differs from the one of the last initialisation.
  bool identityChanged() const;
  // Re-initialises after a fork ("PID changed. Cryptoki is being re-initialized.").
  void checkIdentity();

  CK_FUNCTION_LIST_PTR getFunctionList() const { return functionList; }
  bool isLockingCalls() const { return lockCalls; }
  // Whether this binding's C_Initialize started the module (not another user's).
  bool initializedModule() const { return ownsInit; }
  NTXMutex& getCallLock() { return callLock; }

  // Holds the call lock for a scope when the binding serialises calls.
  class CallGuard {
   public:
    explicit CallGuard(PKCS11Client& client) : d_mutex(client.lockCalls ? &client.callLock : nullptr) {
      if (d_mutex) d_mutex->lock();
    }
    ~CallGuard() {
      if (d_mutex) d_mutex->unlock_nothrow();
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

   private:
    NTXMutex* d_mutex;
  };

 private:
  CK_RV openSessionCall(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE* session);
  CK_RV attributePass(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object, PKCS11Template& request,
                      PKCS11Template& result);
  void recordIdentity();

  void* moduleHandle = nullptr;
  bool lockCalls = true;
  NTXMutex callLock;
  int initPid = 0;
  unsigned initTid = 0;
  NTXMutex initLock;
  CK_FUNCTION_LIST_PTR functionList = nullptr;
  bool ownsInit = false;
};
