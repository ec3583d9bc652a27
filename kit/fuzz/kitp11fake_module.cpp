// A PKCS#11 module for the token plug-in's fuzz targets: one slot, one token, and the
// objects the target hands over with kitp11fake_objects.  Searches match their
// templates exactly (a missing attribute never matches); reads follow the standard's
// rules for absent attributes and short buffers; writes change or add objects in
// memory.  With kitp11fake_answers the slot and token information, the slot and
// mechanism lists and the mechanism information come from one byte stream, the results
// of the cryptographic calls and the lengths and bytes of their sized outputs from
// another; once a stream is used up its calls answer as without one.
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstdlib>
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

// An answer stream: the information calls (slot, token and mechanism information and
// lists, login) read one, the cryptographic calls the other.
struct Stream {
  std::vector<unsigned char> bytes;
  size_t at = 0;
} info, crypto, *cur = &info;

bool scripted() { return cur->at < cur->bytes.size(); }

// Makes the call read from the stream; KITP11FAKE_TRACE in the environment prints each
// call that reads one, with its offset (for writing seeds).
void note(const char* call, Stream& stream = info) {
  static const bool trace = getenv("KITP11FAKE_TRACE") != nullptr;
  cur = &stream;
  if (trace && scripted()) fprintf(stderr, "%s at %s %zu\n", call, cur == &info ? "info" : "crypto", cur->at);
}
unsigned take8() { return scripted() ? cur->bytes[cur->at++] : 0; }
unsigned take16() {
  const unsigned hi = take8();
  return hi << 8 | take8();
}
CK_ULONG take32() {
  const CK_ULONG hi = take16();
  return hi << 16 | take16();
}
// Copies up to n bytes of the stream into field (the rest stays as it was).
void takeBytes(unsigned char* field, size_t n) {
  for (size_t i = 0; i < n && scripted(); ++i) field[i] = cur->bytes[cur->at++];
}

// A result: most bytes mean CKR_OK, the top ones the errors a module gives.
CK_RV verdict() {
  static const CK_RV kErrors[] = {CKR_GENERAL_ERROR,      CKR_BUFFER_TOO_SMALL,   CKR_SESSION_HANDLE_INVALID,
                                  CKR_DEVICE_REMOVED,     CKR_MECHANISM_INVALID,  CKR_KEY_TYPE_INCONSISTENT,
                                  CKR_DATA_LEN_RANGE,     CKR_ENCRYPTED_DATA_INVALID, CKR_SIGNATURE_INVALID,
                                  CKR_USER_NOT_LOGGED_IN, CKR_OPERATION_NOT_INITIALIZED, CKR_FUNCTION_NOT_SUPPORTED,
                                  CKR_DEVICE_ERROR,       CKR_TOKEN_NOT_PRESENT,  CKR_CRYPTOKI_NOT_INITIALIZED,
                                  CKR_PIN_INCORRECT};
  if (!scripted()) return CKR_OK;
  const unsigned b = take8();
  return b < 0xF0 ? CKR_OK : kErrors[b - 0xF0];
}

// A length: two bytes, or with the top bit of the first a four-byte length of at most
// 16 MiB.  A module is code of the process that the client sizes its buffers by: its
// lengths are what a token holds, not any number.
CK_ULONG takeLength() {
  if (!scripted()) return 0;
  const unsigned first = cur->bytes[cur->at];
  if (first & 0x80) return take32() & 0x00FFFFFFul;
  return take16();
}

// A cryptographic call's answer: a result, a length, then that many bytes (fewer at the
// stream's end), whatever the call; calls without output use only the result.
struct Record {
  bool given;
  CK_RV rv;
  CK_ULONG length;
  const unsigned char* data;
  size_t size;
};
Record record(const char* call) {
  note(call, crypto);
  Record r{scripted(), CKR_OK, 0, nullptr, 0};
  if (!r.given) return r;
  r.rv = verdict();
  r.length = takeLength();
  const size_t left = crypto.bytes.size() - crypto.at;
  r.data = crypto.bytes.data() + crypto.at;
  r.size = r.length < left ? r.length : left;
  crypto.at += r.size;
  return r;
}
void copyOut(const Record& r, unsigned char* out, size_t n) {
  std::memset(out, 0, n);
  if (r.size) std::memcpy(out, r.data, n < r.size ? n : r.size);
}

// A sized output: the length the record gives and as many of its bytes as fit the room
// given (never more), on both the sizing and the filling call.  Without a stream: a
// fixed 16-byte answer.
CK_RV sizedOut(const char* call, CK_BYTE_PTR out, CK_ULONG_PTR len) {
  if (!len) return CKR_ARGUMENTS_BAD;
  const Record r = record(call);
  if (!r.given) {
    if (out && *len < 16) {
      *len = 16;
      return CKR_BUFFER_TOO_SMALL;
    }
    if (out) std::memset(out, 0x5A, 16);
    *len = 16;
    return CKR_OK;
  }
  if (out && r.rv == CKR_OK) copyOut(r, out, r.length < *len ? r.length : *len);
  *len = r.length;
  return r.rv;
}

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
  note("C_GetSlotList");
  if (scripted()) {
    const CK_RV rv = verdict();
    const CK_ULONG want = takeLength();
    if (list && rv == CKR_OK)
      for (CK_ULONG i = 0; i < want && i < *count; ++i) list[i] = take8() % 3;
    *count = want;
    return rv;
  }
  if (list && *count < 1) return CKR_BUFFER_TOO_SMALL;
  if (list) list[0] = 1;
  *count = 1;
  return CKR_OK;
}
CK_RV getSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info) {
  note("C_GetSlotInfo");
  std::memset(info, 0, sizeof *info);
  info->flags = CKF_TOKEN_PRESENT;
  if (scripted()) {
    const CK_RV rv = verdict();
    info->flags = take8() & (CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    takeBytes(info->slotDescription, sizeof info->slotDescription);
    takeBytes(info->manufacturerID, sizeof info->manufacturerID);
    return rv;
  }
  return CKR_OK;
}
CK_RV getTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
  note("C_GetTokenInfo");
  std::memset(info, 0, sizeof *info);
  fill(info->label, 32, "fuzz token");
  fill(info->manufacturerID, 32, "fuzz");
  fill(info->model, 16, "model");
  fill(info->serialNumber, 16, "1");
  info->flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  if (scripted()) {
    const CK_RV rv = verdict();
    info->flags = take32();
    takeBytes(info->label, sizeof info->label);
    takeBytes(info->manufacturerID, sizeof info->manufacturerID);
    takeBytes(info->model, sizeof info->model);
    takeBytes(info->serialNumber, sizeof info->serialNumber);
    info->ulMaxPinLen = take8();
    info->ulMinPinLen = take8();
    info->ulMaxSessionCount = take16();
    return rv;
  }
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
CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR, CK_ULONG) {
  note("C_Login");
  const CK_RV rv = verdict();
  return rv == CKR_OK ? CKR_USER_ALREADY_LOGGED_IN : rv;
}

// Without a stream: the mechanisms of RSA, EC, digests, HMAC and AES, with every use.
const CK_MECHANISM_TYPE kMechanisms[] = {CKM_RSA_PKCS,        CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS,
                                         CKM_SHA1_RSA_PKCS,   CKM_ECDSA,           CKM_SHA256,
                                         CKM_SHA_1,           CKM_SHA256_HMAC,     CKM_AES_CBC_PAD,
                                         CKM_AES_CBC,         CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_EC_KEY_PAIR_GEN,
                                         CKM_DES3_CBC_PAD,    CKM_RSA_X_509,       CKM_MD5};
constexpr CK_ULONG kMechanismCount = sizeof kMechanisms / sizeof kMechanisms[0];

CK_RV getMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  note("C_GetMechanismList");
  if (scripted()) {
    const CK_RV rv = verdict();
    // A token lists a few hundred mechanisms at most; more than 65535 only make the run slow.
    const CK_ULONG want = takeLength() & 0xFFFFul;
    // Codes: one byte picks from the table above, 0xFF takes four bytes.
    if (list && rv == CKR_OK)
      for (CK_ULONG i = 0; i < want && i < *count; ++i) {
        const unsigned b = take8();
        list[i] = b == 0xFF ? take32() : kMechanisms[b % kMechanismCount];
      }
    *count = want;
    return rv;
  }
  if (list && *count < kMechanismCount) return CKR_BUFFER_TOO_SMALL;
  if (list) std::memcpy(list, kMechanisms, sizeof kMechanisms);
  *count = kMechanismCount;
  return CKR_OK;
}
CK_RV getMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO_PTR info) {
  note("C_GetMechanismInfo");
  info->ulMinKeySize = 0;
  info->ulMaxKeySize = 4096;
  info->flags = CKF_ENCRYPT | CKF_DECRYPT | CKF_DIGEST | CKF_SIGN | CKF_VERIFY | CKF_GENERATE |
                CKF_GENERATE_KEY_PAIR | CKF_WRAP | CKF_UNWRAP | CKF_HW;
  if (!scripted()) return CKR_OK;
  const CK_RV rv = verdict();
  info->flags = take32();
  info->ulMinKeySize = take16();
  info->ulMaxKeySize = take16();
  return rv;
}
CK_RV getOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR out, CK_ULONG_PTR len) {
  return sizedOut("C_GetOperationState", out, len);
}

// The cryptographic calls: inits, feeds and verifications give a result, the rest a
// sized output.
CK_RV mechanismInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
  return record("init").rv;
}
CK_RV digestInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR) {
  return record("C_DigestInit").rv;
}
CK_RV feed(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return record("update without output").rv;
}
CK_RV oneShot(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR out, CK_ULONG_PTR len) {
  return sizedOut(out ? "one-shot call" : "one-shot sizing", out, len);
}
CK_RV update(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR out, CK_ULONG_PTR len) {
  return sizedOut(out ? "update call" : "update sizing", out, len);
}
CK_RV finish(CK_SESSION_HANDLE, CK_BYTE_PTR out, CK_ULONG_PTR len) {
  return sizedOut(out ? "final call" : "final sizing", out, len);
}
CK_RV verify(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG) {
  return record("C_Verify").rv;
}
CK_RV verifyFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return record("C_VerifyFinal").rv;
}
CK_RV seedRandom(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) {
  return record("C_SeedRandom").rv;
}
CK_RV generateRandom(CK_SESSION_HANDLE, CK_BYTE_PTR out, CK_ULONG len) {
  const Record r = record("C_GenerateRandom");
  std::memset(out, 0x33, len);
  if (r.given) copyOut(r, out, len);
  return r.rv;
}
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
CK_RV generateKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR h) {
  const CK_RV rv = record("C_GenerateKey").rv;
  if (rv != CKR_OK) return rv;
  return create(0, t, n, h);
}
// Both halves are made from their templates; the public one gets a modulus (or an EC
// point) from the record's bytes.
CK_RV generateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pubT, CK_ULONG pubN,
                      CK_ATTRIBUTE_PTR privT, CK_ULONG privN, CK_OBJECT_HANDLE_PTR pub, CK_OBJECT_HANDLE_PTR priv) {
  const Record r = record("C_GenerateKeyPair");
  if (r.rv != CKR_OK) return r.rv;
  CK_RV made = create(0, pubT, pubN, pub);
  if (made == CKR_OK) made = create(0, privT, privN, priv);
  if (made != CKR_OK) return made;
  std::vector<unsigned char> value(r.data, r.data + r.size);
  Object& o = s.objects[*pub - 1];
  if (m && m->mechanism == CKM_EC_KEY_PAIR_GEN) {
    o[CKA_EC_POINT] = value;
  } else {
    o[CKA_MODULUS] = value;
    o[CKA_PUBLIC_EXPONENT] = {1, 0, 1};
  }
  return CKR_OK;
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
  l.C_GetMechanismList = getMechanismList;
  l.C_GetMechanismInfo = getMechanismInfo;
  l.C_GetOperationState = getOperationState;
  l.C_EncryptInit = mechanismInit;
  l.C_Encrypt = oneShot;
  l.C_EncryptUpdate = update;
  l.C_EncryptFinal = finish;
  l.C_DecryptInit = mechanismInit;
  l.C_Decrypt = oneShot;
  l.C_DecryptUpdate = update;
  l.C_DecryptFinal = finish;
  l.C_SignInit = mechanismInit;
  l.C_Sign = oneShot;
  l.C_SignUpdate = feed;
  l.C_SignFinal = finish;
  l.C_VerifyInit = mechanismInit;
  l.C_Verify = verify;
  l.C_VerifyUpdate = feed;
  l.C_VerifyFinal = verifyFinal;
  l.C_DigestInit = digestInit;
  l.C_Digest = oneShot;
  l.C_DigestUpdate = feed;
  l.C_DigestFinal = finish;
  l.C_SeedRandom = seedRandom;
  l.C_GenerateRandom = generateRandom;
  l.C_GenerateKey = generateKey;
  l.C_GenerateKeyPair = generateKeyPair;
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

// The answers of the information calls and of the cryptographic calls from now on (see
// the top of the file); empty: none.
extern "C" __attribute__((visibility("default"))) void kitp11fake_answers(const unsigned char* p, size_t n,
                                                                          const unsigned char* q, size_t m) {
  info.bytes.assign(p, p + n);
  info.at = 0;
  crypto.bytes.assign(q, q + m);
  crypto.at = 0;
}

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &s_list;
  return CKR_OK;
}
