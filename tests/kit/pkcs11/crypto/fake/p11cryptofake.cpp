// A PKCS#11 module of the token crypto provider's tests that answers what real modules
// rarely do, always the same way: slot 0 lists six mechanisms, and the information of
// the third cannot be read; CKM_SHA256_HMAC is listed for digesting, and its "digest"
// is the mechanism parameter, "|" and the data; any other C_DigestFinal gives an empty
// digest; C_DecryptFinal answers
// CKR_PIN_EXPIRED; C_Encrypt gives three mebibytes of output.  Its token, "fake token",
// needs no login and takes session objects.  Every other function is left out of the
// list.
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <string>

namespace {

// Hands out, through C_GetFunctionList, a static list of small functions that return fixed answers
// and mostly ignore the session and slot they are given. The only state that changes is the keyed
// digest, kept in two globals for the whole process: digestInit resets it, digestUpdate adds to it
// and digestFinal reads it. Functions with output follow the usual two-step convention, in which a
// null buffer asks for the length and a second call fetches the data.
const CK_MECHANISM_TYPE kMechanisms[] = {CKM_SHA256, CKM_RSA_PKCS, CKM_SHA384, CKM_AES_CBC, CKM_SHA_1, CKM_SHA256_HMAC};

// The keyed digest running: its parameter, then what the updates gave.
bool gKeyed = false;
// Survives digestFinal, so that a call for the length and the call for the bytes see the same
// content; the next digestInit clears it.
std::string gDigested;

CK_RV initialize(CK_VOID_PTR) { return CKR_OK; }
CK_RV finalize(CK_VOID_PTR) { return CKR_OK; }
CK_RV getInfo(CK_INFO_PTR info) {
  // PKCS#11 text fields have a fixed width and are padded with blanks, without a closing zero. The
  // fill also puts blanks into the numbers, so each numeric field has to be set afterwards.
  std::memset(info, ' ', sizeof *info);
  info->cryptokiVersion.major = 2;
  info->cryptokiVersion.minor = 40;
  info->flags = 0;
  info->libraryVersion.major = 1;
  info->libraryVersion.minor = 0;
  return CKR_OK;
}
CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  // Writes only when there is room, but reports one slot in either case.
  if (list != nullptr && *count >= 1) list[0] = 0;
  *count = 1;
  return CKR_OK;
}
CK_RV getMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  const CK_ULONG n = sizeof kMechanisms / sizeof kMechanisms[0];
  if (list != nullptr) {
    if (*count < n) return CKR_BUFFER_TOO_SMALL;
    std::memcpy(list, kMechanisms, sizeof kMechanisms);
  }
  *count = n;
  return CKR_OK;
}
CK_RV getMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  // The one listed mechanism without readable information: a caller walking the list meets the
  // error in the middle, with valid entries before and after it.
  if (type == CKM_SHA384) return CKR_MECHANISM_INVALID;
  info->ulMinKeySize = 0;
  info->ulMaxKeySize = 0;
  // RSA signs and decrypts, AES encrypts, and what is left, CKM_SHA256_HMAC included, counts as a
  // digest.
  info->flags = type == CKM_RSA_PKCS ? (CKF_SIGN | CKF_DECRYPT) : type == CKM_AES_CBC ? CKF_ENCRYPT : CKF_DIGEST;
  return CKR_OK;
}
// Each session gets the same handle, 7, so sessions cannot be told apart here.
CK_RV openSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
  *session = 7;
  return CKR_OK;
}
CK_RV closeSession(CK_SESSION_HANDLE) { return CKR_OK; }
CK_RV getSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info) {
  std::memset(info, ' ', sizeof *info);
  info->flags = CKF_TOKEN_PRESENT;
  info->hardwareVersion = {1, 0};
  info->firmwareVersion = {1, 0};
  return CKR_OK;
}
CK_RV getTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
  std::memset(info, ' ', sizeof *info);
  // Copies the ten letters without the closing zero; the rest of the label stays blank.
  std::memcpy(info->label, "fake token", 10);
  // CKF_LOGIN_REQUIRED is not set, which is how a caller learns that it can work without a PIN.
  info->flags = CKF_TOKEN_INITIALIZED;
  info->ulMaxSessionCount = info->ulSessionCount = info->ulMaxRwSessionCount = info->ulRwSessionCount = 0;
  info->ulMaxPinLen = 32;
  info->ulMinPinLen = 4;
  info->ulTotalPublicMemory = info->ulFreePublicMemory = info->ulTotalPrivateMemory = info->ulFreePrivateMemory = 0;
  info->hardwareVersion = {1, 0};
  info->firmwareVersion = {1, 0};
  return CKR_OK;
}
CK_RV getSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
  info->slotID = 0;
  info->state = CKS_RW_PUBLIC_SESSION;
  info->flags = CKF_RW_SESSION | CKF_SERIAL_SESSION;
  info->ulDeviceError = 0;
  return CKR_OK;
}
// The attributes are not looked at or kept: whatever the template, the object is 42.
CK_RV createObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR object) {
  *object = 42;
  return CKR_OK;
}
CK_RV destroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) { return CKR_OK; }
// With the parameter "key" and the data "abc" the digest becomes "key|abc"; without a parameter it
// is "|abc". The parameter is copied by length, so zero bytes in it survive.
CK_RV digestInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR m) {
  gKeyed = m->mechanism == CKM_SHA256_HMAC;
  gDigested.clear();
  if (gKeyed && m->pParameter != nullptr) gDigested.assign(static_cast<const char*>(m->pParameter), m->ulParameterLen);
  if (gKeyed) gDigested.append("|");
  return CKR_OK;
}
CK_RV digestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR data, CK_ULONG n) {
  // Data for any other mechanism is dropped, as its digest is empty anyway.
  if (gKeyed) gDigested.append(reinterpret_cast<const char*>(data), n);
  return CKR_OK;
}
CK_RV digestFinal(CK_SESSION_HANDLE, CK_BYTE_PTR out, CK_ULONG_PTR length) {
  // A keyed result has at least the "|", so a length of 0 comes only from the other mechanisms.
  const CK_ULONG n = gKeyed ? gDigested.size() : 0;
  if (out != nullptr && n > 0) {
    if (*length < n) return CKR_BUFFER_TOO_SMALL;
    std::memcpy(out, gDigested.data(), n);
  }
  *length = n;
  return CKR_OK;
}
CK_RV decryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return CKR_OK; }
// Fails even when only the length is asked for, and leaves the length untouched.
CK_RV decryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return CKR_PIN_EXPIRED; }
CK_RV encryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return CKR_OK; }
CK_RV encrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR out, CK_ULONG_PTR length) {
  // 3 x 2^20 = 3145728 bytes, whatever the input. A caller that offers a smaller buffer is told
  // CKR_BUFFER_TOO_SMALL.
  const CK_ULONG n = 3ul << 20;
  if (out != nullptr) {
    if (*length < n) return CKR_BUFFER_TOO_SMALL;
    std::memset(out, 'e', n);
  }
  *length = n;
  return CKR_OK;
}

CK_FUNCTION_LIST makeList() {
  CK_FUNCTION_LIST l;
  // Entries not assigned below stay null, so a caller has to check an entry before using one that
  // may be absent.
  std::memset(&l, 0, sizeof l);
  l.version.major = 2;
  l.version.minor = 40;
  l.C_Initialize = initialize;
  l.C_Finalize = finalize;
  l.C_GetInfo = getInfo;
  l.C_GetSlotList = getSlotList;
  l.C_GetMechanismList = getMechanismList;
  l.C_GetMechanismInfo = getMechanismInfo;
  l.C_OpenSession = openSession;
  l.C_CloseSession = closeSession;
  l.C_GetSlotInfo = getSlotInfo;
  l.C_GetTokenInfo = getTokenInfo;
  l.C_GetSessionInfo = getSessionInfo;
  l.C_CreateObject = createObject;
  l.C_DestroyObject = destroyObject;
  l.C_DigestInit = digestInit;
  l.C_DigestUpdate = digestUpdate;
  l.C_DigestFinal = digestFinal;
  l.C_DecryptInit = decryptInit;
  l.C_DecryptFinal = decryptFinal;
  l.C_EncryptInit = encryptInit;
  l.C_Encrypt = encrypt;
  return l;
}
// Filled when the library is loaded, before C_GetFunctionList can be called; it lives as long as
// the module, so the pointer handed out stays valid until unloading.
CK_FUNCTION_LIST gList = makeList();

}  // namespace

// The C linkage and default visibility keep this name findable in the shared library, even in a
// build that hides symbols; the other functions are reached through the list.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  *list = &gList;
  return CKR_OK;
}
