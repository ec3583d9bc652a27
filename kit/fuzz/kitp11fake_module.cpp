// A PKCS#11 module for the token object mapping's fuzz target: one slot, one token, and
// the objects the target hands over with kitp11fake_objects.  Searches match their
// templates exactly (a missing attribute never matches); reads follow the standard's
// rules for absent attributes and short buffers; writes change or add objects in
// memory.
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

typedef std::map<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>> Object;

struct State {
  std::vector<Object> objects;
  std::vector<CK_OBJECT_HANDLE> found;
  size_t cursor = 0;
} s;

CK_OBJECT_HANDLE handleOf(size_t i) { return static_cast<CK_OBJECT_HANDLE>(i + 1); }
Object* objectOf(CK_OBJECT_HANDLE h) { return h >= 1 && h <= s.objects.size() ? &s.objects[h - 1] : nullptr; }

void fill(unsigned char* field, size_t n, const char* text) {
  std::memset(field, ' ', n);
  std::memcpy(field, text, std::strlen(text) < n ? std::strlen(text) : n);
}

CK_RV initialize(CK_VOID_PTR) { return CKR_OK; }
CK_RV finalize(CK_VOID_PTR) { return CKR_OK; }
CK_RV getInfo(CK_INFO_PTR info) {
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion.major = 2;
  info->cryptokiVersion.minor = 40;
  fill(info->manufacturerID, 32, "fuzz");
  fill(info->libraryDescription, 32, "fuzz objects");
  return CKR_OK;
}
CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (list && *count < 1) return CKR_BUFFER_TOO_SMALL;
  if (list) list[0] = 1;
  *count = 1;
  return CKR_OK;
}
CK_RV getSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info) {
  std::memset(info, 0, sizeof *info);
  info->flags = CKF_TOKEN_PRESENT;
  return CKR_OK;
}
CK_RV getTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
  std::memset(info, 0, sizeof *info);
  fill(info->label, 32, "fuzz token");
  fill(info->manufacturerID, 32, "fuzz");
  fill(info->model, 16, "model");
  fill(info->serialNumber, 16, "1");
  info->flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  return CKR_OK;
}
CK_RV openSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR h) {
  *h = 7;
  return CKR_OK;
}
CK_RV closeSession(CK_SESSION_HANDLE) { return CKR_OK; }
CK_RV getSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
  std::memset(info, 0, sizeof *info);
  info->state = CKS_RW_USER_FUNCTIONS;
  info->flags = CKF_RW_SESSION | CKF_SERIAL_SESSION;
  return CKR_OK;
}
CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR, CK_ULONG) { return CKR_USER_ALREADY_LOGGED_IN; }
CK_RV logout(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV findInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  s.found.clear();
  s.cursor = 0;
  for (size_t i = 0; i < s.objects.size(); ++i) {
    bool match = true;
    for (CK_ULONG k = 0; k < n && match; ++k) {
      auto a = s.objects[i].find(t[k].type);
      match = a != s.objects[i].end() && a->second.size() == t[k].ulValueLen &&
              (t[k].ulValueLen == 0 || std::memcmp(a->second.data(), t[k].pValue, t[k].ulValueLen) == 0);
    }
    if (match) s.found.push_back(handleOf(i));
  }
  return CKR_OK;
}
CK_RV find(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR out, CK_ULONG max, CK_ULONG_PTR got) {
  *got = 0;
  while (*got < max && s.cursor < s.found.size()) out[(*got)++] = s.found[s.cursor++];
  return CKR_OK;
}
CK_RV findFinal(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV getAttributes(CK_SESSION_HANDLE, CK_OBJECT_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  Object* o = objectOf(h);
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  CK_RV rv = CKR_OK;
  for (CK_ULONG k = 0; k < n; ++k) {
    auto a = o->find(t[k].type);
    if (a == o->end()) {
      t[k].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_ATTRIBUTE_TYPE_INVALID;
    } else if (!t[k].pValue) {
      t[k].ulValueLen = a->second.size();
    } else if (t[k].ulValueLen < a->second.size()) {
      t[k].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      if (rv == CKR_OK) rv = CKR_BUFFER_TOO_SMALL;
    } else {
      if (!a->second.empty()) std::memcpy(t[k].pValue, a->second.data(), a->second.size());
      t[k].ulValueLen = a->second.size();
    }
  }
  return rv;
}
CK_RV setAttributes(CK_SESSION_HANDLE, CK_OBJECT_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  Object* o = objectOf(h);
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  for (CK_ULONG k = 0; k < n; ++k) {
    const unsigned char* p = static_cast<const unsigned char*>(t[k].pValue);
    (*o)[t[k].type].assign(p, p + (p ? t[k].ulValueLen : 0));
  }
  return CKR_OK;
}
CK_RV create(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR h) {
  if (s.objects.size() >= 256) return CKR_DEVICE_MEMORY;
  s.objects.emplace_back();
  *h = handleOf(s.objects.size() - 1);
  return setAttributes(0, *h, t, n);
}
CK_RV destroy(CK_SESSION_HANDLE, CK_OBJECT_HANDLE h) {
  Object* o = objectOf(h);
  if (!o) return CKR_OBJECT_HANDLE_INVALID;
  o->clear();
  (*o)[CKA_CLASS].assign(8, 0xEE);  // a gone object matches no search
  return CKR_OK;
}

CK_FUNCTION_LIST makeList() {
  CK_FUNCTION_LIST l;
  std::memset(&l, 0, sizeof l);
  l.version.major = 2;
  l.version.minor = 40;
  l.C_Initialize = initialize;
  l.C_Finalize = finalize;
  l.C_GetInfo = getInfo;
  l.C_GetSlotList = getSlotList;
  l.C_GetSlotInfo = getSlotInfo;
  l.C_GetTokenInfo = getTokenInfo;
  l.C_OpenSession = openSession;
  l.C_CloseSession = closeSession;
  l.C_GetSessionInfo = getSessionInfo;
  l.C_Login = login;
  l.C_Logout = logout;
  l.C_FindObjectsInit = findInit;
  l.C_FindObjects = find;
  l.C_FindObjectsFinal = findFinal;
  l.C_GetAttributeValue = getAttributes;
  l.C_SetAttributeValue = setAttributes;
  l.C_CreateObject = create;
  l.C_DestroyObject = destroy;
  return l;
}

CK_FUNCTION_LIST s_list = makeList();

}  // namespace

// The token's objects from now on: each {attribute count, then per attribute a type
// index, a two-byte length and the value}; a one-byte value of a number becomes that
// number.
extern "C" __attribute__((visibility("default"))) void kitp11fake_objects(const unsigned char* p, size_t n) {
  static const CK_ATTRIBUTE_TYPE kTypes[] = {CKA_CLASS,    CKA_KEY_TYPE, CKA_LABEL,         CKA_ID,
                                             CKA_SUBJECT,  CKA_VALUE,    CKA_MODULUS,       CKA_PUBLIC_EXPONENT,
                                             CKA_EC_POINT, CKA_EC_PARAMS, CKA_PRIVATE,      CKA_TRUSTED,
                                             CKA_CERTIFICATE_TYPE, CKA_TOKEN};
  s.objects.clear();
  size_t at = 0;
  while (at < n && s.objects.size() < 64) {
    const unsigned count = p[at++] % 17;
    Object o;
    for (unsigned i = 0; i < count && at + 3 <= n; ++i) {
      const CK_ATTRIBUTE_TYPE type = kTypes[p[at] % (sizeof kTypes / sizeof kTypes[0])];
      size_t len = static_cast<size_t>(p[at + 1]) << 8 | p[at + 2];
      at += 3;
      if (len > n - at) len = n - at;
      std::vector<unsigned char> value(p + at, p + at + len);
      at += len;
      if ((type == CKA_CLASS || type == CKA_KEY_TYPE || type == CKA_CERTIFICATE_TYPE) && value.size() == 1) {
        const CK_ULONG v = value[0];
        value.assign(reinterpret_cast<const unsigned char*>(&v), reinterpret_cast<const unsigned char*>(&v) + sizeof v);
      }
      o[type] = value;
    }
    s.objects.push_back(o);
  }
}

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &s_list;
  return CKR_OK;
}
