// PKCS11Client: the general, slot, token, session, object and key-generation calls.
#include <cstring>
#include <memory>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11global.h"
#include "kit/pkcs11/src/pkcs11trace.h"

namespace {

const char kSource[] = "pkcs11client";

CK_UTF8CHAR_PTR bytesOf(const NTXBuffer& b) {
  return const_cast<CK_UTF8CHAR_PTR>(reinterpret_cast<const CK_UTF8CHAR*>(b.getValue()));
}

// The CK_ATTRIBUTE array of a template for one call.
struct AttributeArray {
  explicit AttributeArray(PKCS11Template& tpl) { tpl.getAttributeArray(&array); }
  ~AttributeArray() { delete[] array; }
  AttributeArray(const AttributeArray&) = delete;
  AttributeArray& operator=(const AttributeArray&) = delete;
  CK_ATTRIBUTE_PTR array = nullptr;
};

}  // namespace

// Checks a loaded module and the function's presence.
#define P11_PREPARE(fn)  \
  checkBound(kSource, __LINE__); \
  checkFunction(reinterpret_cast<const void*>(functionList->fn), #fn, kSource, __LINE__)

CK_RV PKCS11Client::getInfo(CK_INFO* info) {
  P11_TRACE(kSource, "PKCS11Client::getInfo()");
  P11_PREPARE(C_GetInfo);
  checkIdentity();
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_GetInfo(info);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_GENERALFUNCTION_FAILED, "C_GetInfo", nullptr, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::getSlotList(bool tokenPresent, std::vector<unsigned long>& slots) {
  P11_TRACE(kSource, "PKCS11Client::getSlotList()");
  P11_PREPARE(C_GetSlotList);
  checkIdentity();
  CallGuard guard(*this);
  CK_ULONG count = 0;
  CK_RV rv = functionList->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, nullptr, &count);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SLOTFUNCTION_FAILED, "C_GetSlotList", nullptr, kSource, __LINE__);
  std::unique_ptr<CK_SLOT_ID[]> list(new CK_SLOT_ID[count ? count : 1]);
  CK_ULONG got = count;
  rv = functionList->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, list.get(), &got);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SLOTFUNCTION_FAILED, "C_GetSlotList", nullptr, kSource, __LINE__);
  // A module never hands back more than it was given room for.
  if (got > count) got = count;
  for (CK_ULONG i = 0; i < got; ++i) slots.push_back(list[i]);
  return rv;
}

CK_RV PKCS11Client::getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info) {
  P11_TRACE(kSource, "PKCS11Client::getSlotInfo()");
  P11_PREPARE(C_GetSlotInfo);
  checkIdentity();
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_GetSlotInfo(slot, info);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SLOTFUNCTION_FAILED, "C_GetSlotInfo", nullptr, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  P11_TRACE(kSource, "PKCS11Client::getTokenInfo()");
  P11_PREPARE(C_GetTokenInfo);
  checkIdentity();
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_GetTokenInfo(slot, info);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_GetTokenInfo", nullptr, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::getMechanismList(CK_SLOT_ID slot, std::vector<unsigned long>& mechanisms) {
  P11_TRACE(kSource, "PKCS11Client::getMechanismList()");
  P11_PREPARE(C_GetMechanismList);
  checkIdentity();
  CallGuard guard(*this);
  CK_ULONG count = 0;
  CK_RV rv = functionList->C_GetMechanismList(slot, nullptr, &count);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_GetMechanismList", nullptr, kSource, __LINE__);
  std::unique_ptr<CK_MECHANISM_TYPE[]> list(new CK_MECHANISM_TYPE[count ? count : 1]);
  CK_ULONG got = count;
  rv = functionList->C_GetMechanismList(slot, list.get(), &got);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_GetMechanismList", nullptr, kSource, __LINE__);
  if (got > count) got = count;
  for (CK_ULONG i = 0; i < got; ++i) mechanisms.push_back(list[i]);
  return rv;
}

CK_RV PKCS11Client::getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info) {
  P11_TRACE(kSource, "PKCS11Client::getMechanismInfo()");
  P11_PREPARE(C_GetMechanismInfo);
  checkIdentity();
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_GetMechanismInfo(slot, type, info);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_GetMechanismInfo", nullptr, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::initToken(CK_SLOT_ID slot, const NTXBuffer& soPin, const NTXString& label) {
  P11_TRACE(kSource, "PKCS11Client::initToken()");
  P11_PREPARE(C_InitToken);
  checkIdentity();
  CallGuard guard(*this);
  CK_UTF8CHAR field[32];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, label.data(), label.size() < 32 ? label.size() : 32);
  const CK_RV rv = functionList->C_InitToken(slot, bytesOf(soPin), soPin.getLength(), field);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_InitToken", nullptr, kSource, __LINE__);
  return rv;
}

// ---- sessions

CK_RV PKCS11Client::openSession(CK_SLOT_ID slot, int flags, CK_SESSION_HANDLE* session) {
  P11_TRACE(kSource, "PKCS11Client::openSession()");
  P11_PREPARE(C_OpenSession);
  checkIdentity();
  CallGuard guard(*this);
  const CK_FLAGS all = static_cast<CK_FLAGS>(flags) | CKF_SERIAL_SESSION;
  CK_RV rv = functionList->C_OpenSession(slot, all, nullptr, nullptr, session);
  if (rv != CKR_OK) {
    p11Message(kSource, __LINE__, "OpenSession failed trying re-initialize if conditions are right.");
    if (!identityChanged() && s_pidBroken) {
      initialize(!lockCalls);
      rv = functionList->C_OpenSession(slot, all, nullptr, nullptr, session);
    }
  }
  if (rv != CKR_OK && rv != CKR_SESSION_EXISTS) {
    *session = CK_INVALID_HANDLE;
    fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_OpenSession", nullptr, kSource, __LINE__);
  }
  return rv;
}

CK_RV PKCS11Client::closeAllSessions(CK_SLOT_ID slot) {
  P11_TRACE(kSource, "PKCS11Client::closeAllSessions()");
  P11_PREPARE(C_CloseAllSessions);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_CloseAllSessions(slot);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_CloseAllSessions", nullptr, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::closeSession(CK_SESSION_HANDLE* session) {
  P11_TRACE(kSource, "PKCS11Client::closeSession()");
  P11_PREPARE(C_CloseSession);
  CallGuard guard(*this);
  CK_RV rv = CKR_OK;
  if (*session != CK_INVALID_HANDLE) rv = functionList->C_CloseSession(*session);
  *session = CK_INVALID_HANDLE;
  if (rv != CKR_OK && rv != CKR_SESSION_HANDLE_INVALID && rv != CKR_CRYPTOKI_NOT_INITIALIZED)
    fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_CloseSession", nullptr, kSource, __LINE__);
  return rv;
}

long PKCS11Client::closeSession_NoThrow(CK_SESSION_HANDLE* session) {
  P11_TRACE(kSource, "PKCS11Client::closeSession_NoThrow()");
  if (!moduleHandle || !functionList) return NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED;
  if (!functionList->C_CloseSession) return NTX_ERR_NOT_SUPPORTED;
  try {
    CallGuard guard(*this);
    CK_RV rv = CKR_OK;
    if (*session != CK_INVALID_HANDLE) rv = functionList->C_CloseSession(*session);
    *session = CK_INVALID_HANDLE;
    if (rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_CRYPTOKI_NOT_INITIALIZED)
      return static_cast<long>(rv);
  } catch (...) {
    *session = CK_INVALID_HANDLE;
  }
  p11Message(kSource, __LINE__, "Warning: C_CloseSession failed... this might be a fatal device condition");
  return NTXPKCS11_ERR_SESSIONDESTROY_FAILED;
}

CK_RV PKCS11Client::initPin(CK_SESSION_HANDLE* session, const NTXBuffer& pin) {
  P11_TRACE(kSource, "PKCS11Client::initPin()");
  P11_PREPARE(C_InitPIN);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_InitPIN(*session, bytesOf(pin), pin.getLength());
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_InitPIN", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::setPin(CK_SESSION_HANDLE* session, const NTXBuffer& oldPin, const NTXBuffer& newPin) {
  P11_TRACE(kSource, "PKCS11Client::setPin()");
  P11_PREPARE(C_SetPIN);
  CallGuard guard(*this);
  const CK_RV rv =
      functionList->C_SetPIN(*session, bytesOf(oldPin), oldPin.getLength(), bytesOf(newPin), newPin.getLength());
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_TOKENFUNCTION_FAILED, "C_SetPIN", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::getSessionInfo(CK_SESSION_HANDLE* session, CK_SESSION_INFO* info) {
  P11_TRACE(kSource, "PKCS11Client::getSessionInfo()");
  P11_PREPARE(C_GetSessionInfo);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_GetSessionInfo(*session, info);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_GetSessionInfo", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::login(CK_SESSION_HANDLE* session, int userType, const NTXBuffer& pin) {
  P11_TRACE(kSource, "PKCS11Client::login()");
  P11_PREPARE(C_Login);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_Login(*session, static_cast<CK_USER_TYPE>(userType), bytesOf(pin), pin.getLength());
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
    fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_Login", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::logout(CK_SESSION_HANDLE* session) {
  P11_TRACE(kSource, "PKCS11Client::logout()");
  P11_PREPARE(C_Logout);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_Logout(*session);
  if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN)
    fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_Logout", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::getOperationState(CK_SESSION_HANDLE* session, NTXBuffer& state) {
  P11_TRACE(kSource, "PKCS11Client::getOperationState()");
  P11_PREPARE(C_GetOperationState);
  CallGuard guard(*this);
  CK_ULONG n = 0;
  CK_RV rv = functionList->C_GetOperationState(*session, nullptr, &n);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_GetOperationState", session, kSource, __LINE__);
  std::unique_ptr<CK_BYTE[]> bytes(new CK_BYTE[n ? n : 1]);
  CK_ULONG got = n;
  rv = functionList->C_GetOperationState(*session, bytes.get(), &got);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_GetOperationState", session, kSource, __LINE__);
  if (got > n) got = n;
  state.assign(got, bytes.get());
  return rv;
}

CK_RV PKCS11Client::setOperationState(CK_SESSION_HANDLE* session, const NTXBuffer& state) {
  P11_TRACE(kSource, "PKCS11Client::setOperationState()");
  P11_PREPARE(C_SetOperationState);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_SetOperationState(*session, bytesOf(state), state.getLength(), 0, 0);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_SESSIONFUNCTION_FAILED, "C_SetOperationState", session, kSource, __LINE__);
  return rv;
}

// ---- objects

CK_RV PKCS11Client::findObjectsInit(CK_SESSION_HANDLE* session, PKCS11Template& tpl) {
  P11_TRACE(kSource, "PKCS11Client::findObjectsInit()");
  P11_PREPARE(C_FindObjectsInit);
  AttributeArray a(tpl);
  const CK_RV rv = functionList->C_FindObjectsInit(*session, a.array, tpl.size());
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_FindObjectsInit", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::findObjects(CK_SESSION_HANDLE* session, std::vector<unsigned long>& handles) {
  P11_TRACE(kSource, "PKCS11Client::findObjects()");
  P11_PREPARE(C_FindObjects);
  const CK_ULONG batch = 10;
  CK_OBJECT_HANDLE found[batch];
  CK_ULONG got;
  do {
    got = 0;
    const CK_RV rv = functionList->C_FindObjects(*session, found, batch, &got);
    // A failing batch raises even when it delivered nothing: taken as the search's end,
    // a token error would read as "no more objects", a failure reported as success.
    if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_FindObjects", session, kSource, __LINE__);
    if (got > batch) got = batch;
    for (CK_ULONG i = 0; i < got; ++i) handles.push_back(found[i]);
  } while (got == batch);
  return CKR_OK;
}

CK_RV PKCS11Client::findObjectsFinal(CK_SESSION_HANDLE* session) {
  P11_TRACE(kSource, "PKCS11Client::findObjectsFinal()");
  P11_PREPARE(C_FindObjectsFinal);
  const CK_RV rv = functionList->C_FindObjectsFinal(*session);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_FindObjectsFinal", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::findObjects(CK_SESSION_HANDLE* session, PKCS11Template& tpl, std::vector<unsigned long>& handles) {
  P11_TRACE(kSource, "PKCS11Client::findObjects()");
  checkBound(kSource, __LINE__);
  CallGuard guard(*this);
  // A failing start or batch leaves the search as it is: no C_FindObjectsFinal.
  findObjectsInit(session, tpl);
  findObjects(session, handles);
  findObjectsFinal(session);
  return CKR_OK;
}

CK_RV PKCS11Client::createObject(CK_SESSION_HANDLE* session, PKCS11Template& tpl, CK_OBJECT_HANDLE* object) {
  P11_TRACE(kSource, "PKCS11Client::createObject()");
  P11_PREPARE(C_CreateObject);
  *object = CK_INVALID_HANDLE;
  if (tpl.empty()) return CKR_OK;
  CallGuard guard(*this);
  AttributeArray a(tpl);
  const CK_RV rv = functionList->C_CreateObject(*session, a.array, tpl.size(), object);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_CreateObject", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::destroyObject(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object) {
  P11_TRACE(kSource, "PKCS11Client::destroyObject()");
  P11_PREPARE(C_DestroyObject);
  CallGuard guard(*this);
  const CK_RV rv = functionList->C_DestroyObject(*session, object);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_DestroyObject", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::copyObject(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE source, CK_OBJECT_HANDLE* object,
                               PKCS11Template& tpl) {
  P11_TRACE(kSource, "PKCS11Client::copyObject()");
  P11_PREPARE(C_CopyObject);
  CallGuard guard(*this);
  AttributeArray a(tpl);
  const CK_RV rv = functionList->C_CopyObject(*session, source, a.array, tpl.size(), object);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_CopyObject", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::attributePass(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object, PKCS11Template& request,
                                  PKCS11Template& result) {
  AttributeArray a(request);
  const CK_ULONG n = request.size();
  const CK_RV rv = functionList->C_GetAttributeValue(*session, object, a.array, n);
  if (rv != CKR_OK && rv != CKR_ATTRIBUTE_SENSITIVE && rv != CKR_ATTRIBUTE_TYPE_INVALID)
    fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_GetAttributeValue", session, kSource, __LINE__);
  PKCS11Template again;
  for (CK_ULONG i = 0; i < n; ++i) {
    const CK_ATTRIBUTE& e = a.array[i];
    if (e.ulValueLen == CK_UNAVAILABLE_INFORMATION) continue;
    if (e.pValue != nullptr || e.ulValueLen == 0) {
      // A module that reports more than the room it was given is not believed.
      const unsigned long room = request.valueLength(e.type);
      result.setBytes(e.type, e.pValue, e.ulValueLen > room ? room : e.ulValueLen);
    } else {
      // A length to fetch in a second pass.
      const std::vector<unsigned char> zero(e.ulValueLen, 0);
      again.setBytes(e.type, zero.data(), zero.size());
    }
  }
  if (!again.empty()) return attributePass(session, object, again, result);
  return rv;
}

CK_RV PKCS11Client::getAttributeValue(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object, PKCS11Template& request,
                                      PKCS11Template& result) {
  P11_TRACE(kSource, "PKCS11Client::getAttributeValue()");
  P11_PREPARE(C_GetAttributeValue);
  if (request.empty()) return CKR_OK;
  CallGuard guard(*this);
  return attributePass(session, object, request, result);
}

CK_RV PKCS11Client::setAttributeValue(CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE object, PKCS11Template& tpl) {
  P11_TRACE(kSource, "PKCS11Client::setAttributeValue()");
  P11_PREPARE(C_SetAttributeValue);
  if (tpl.empty()) return CKR_OK;
  CallGuard guard(*this);
  AttributeArray a(tpl);
  const CK_RV rv = functionList->C_SetAttributeValue(*session, object, a.array, tpl.size());
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_OBJECTFUNCTION_FAILED, "C_SetAttributeValue", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::generateKey(CK_SESSION_HANDLE* session, CK_MECHANISM_TYPE mechanism, PKCS11Template& tpl,
                                CK_OBJECT_HANDLE* key) {
  P11_TRACE(kSource, "PKCS11Client::generateKey()");
  P11_PREPARE(C_GenerateKey);
  CallGuard guard(*this);
  CK_MECHANISM m{mechanism, nullptr, 0};
  AttributeArray a(tpl);
  const CK_RV rv = functionList->C_GenerateKey(*session, &m, a.array, tpl.size(), key);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_KEYFUNCTION_FAILED, "C_GenerateKey", session, kSource, __LINE__);
  return rv;
}

CK_RV PKCS11Client::generateKeyPair(CK_SESSION_HANDLE* session, CK_MECHANISM_TYPE mechanism,
                                    PKCS11Template& publicTpl, PKCS11Template& privateTpl,
                                    CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey) {
  P11_TRACE(kSource, "PKCS11Client::generateKeyPair()");
  P11_PREPARE(C_GenerateKeyPair);
  CallGuard guard(*this);
  CK_MECHANISM m{mechanism, nullptr, 0};
  AttributeArray pub(publicTpl), priv(privateTpl);
  const CK_RV rv = functionList->C_GenerateKeyPair(*session, &m, pub.array, publicTpl.size(), priv.array,
                                                   privateTpl.size(), publicKey, privateKey);
  if (rv != CKR_OK) fail(rv, NTXPKCS11_ERR_KEYFUNCTION_FAILED, "C_GenerateKeyPair", session, kSource, __LINE__);
  return rv;
}
