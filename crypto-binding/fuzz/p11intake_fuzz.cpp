// What the token takes from a caller: object templates (C_CreateObject, C_SetAttributeValue,
// C_FindObjectsInit) and mechanism parameters (C_EncryptInit, C_DecryptInit, C_SignInit,
// C_VerifyInit, C_DeriveKey, C_GenerateKey), each followed by a small operation when it was
// taken.
//
// Input: byte 0 chooses the call; bytes 1 and 2 the mechanism (an index into slot 0's list);
// the rest is the template or the parameter.  A template is a list of entries: 4 bytes of
// type (little-endian), 1 byte of length, that many bytes of value.  Every value and every
// parameter lies in a block of exactly its own length, so a read past it is caught.  The
// parameter records that hold pointers (GCM, ECDH) are made by the harness from the input's
// bytes with pointers and lengths that agree; their other fields are the input's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto-binding/pkcs11/p11.h"
#include "fuzz/fuzz_util.h"

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR);

namespace {

using Bytes = std::vector<unsigned char>;

struct Fixture {
  CK_FUNCTION_LIST* f = nullptr;
  CK_SESSION_HANDLE s = 0;
  CK_OBJECT_HANDLE keys[5] = {};   // AES, generic secret, RSA private, RSA public, EC private
  std::vector<CK_MECHANISM_TYPE> mechs;
};

CK_OBJECT_HANDLE make(Fixture& x, std::vector<CK_ATTRIBUTE> t) {
  CK_OBJECT_HANDLE h = 0;
  x.f->C_CreateObject(x.s, t.data(), t.size(), &h);
  return h;
}

Fixture& fixture() {
  static Fixture x = [] {
    Fixture x;
    setenv("CRX_PKCS11_ROOT", zorfuzz::TempDir("p11intake").c_str(), 1);
    if (C_GetFunctionList(&x.f) != CKR_OK || x.f->C_Initialize(nullptr) != CKR_OK) abort();
    if (x.f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &x.s) != CKR_OK) abort();
    static CK_OBJECT_CLASS secret = CKO_SECRET_KEY, priv = CKO_PRIVATE_KEY, pub = CKO_PUBLIC_KEY;
    static CK_KEY_TYPE aes = CKK_AES, gen = CKK_GENERIC_SECRET, ec = CKK_EC;
    static CK_BBOOL yes = CK_TRUE;
    static unsigned char value[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<CK_ATTRIBUTE> usage = {{CKA_ENCRYPT, &yes, 1}, {CKA_DECRYPT, &yes, 1}, {CKA_SIGN, &yes, 1},
                                       {CKA_VERIFY, &yes, 1}, {CKA_DERIVE, &yes, 1}};
    auto with = [&](std::vector<CK_ATTRIBUTE> t) {
      t.insert(t.end(), usage.begin(), usage.end());
      return t;
    };
    x.keys[0] = make(x, with({{CKA_CLASS, &secret, 8}, {CKA_KEY_TYPE, &aes, 8}, {CKA_VALUE, value, 16}}));
    x.keys[1] = make(x, with({{CKA_CLASS, &secret, 8}, {CKA_KEY_TYPE, &gen, 8}, {CKA_VALUE, value, 32}}));
    // A key pair of the token's own.
    static CK_ULONG bits = 1024;
    static unsigned char e[3] = {1, 0, 1};
    static unsigned char p256[10] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    CK_MECHANISM rsaGen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0}, ecGen{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    std::vector<CK_ATTRIBUTE> rp = with({{CKA_MODULUS_BITS, &bits, 8}, {CKA_PUBLIC_EXPONENT, e, 3}});
    std::vector<CK_ATTRIBUTE> rv = {{CKA_SIGN, &yes, 1}, {CKA_DECRYPT, &yes, 1}};
    rp.erase(rp.begin() + 4, rp.end());   // the public key: encrypt and verify only
    rp.insert(rp.end(), {{CKA_ENCRYPT, &yes, 1}, {CKA_VERIFY, &yes, 1}});
    x.f->C_GenerateKeyPair(x.s, &rsaGen, rp.data(), rp.size(), rv.data(), rv.size(), &x.keys[3], &x.keys[2]);
    std::vector<CK_ATTRIBUTE> ep = {{CKA_EC_PARAMS, p256, sizeof p256}, {CKA_VERIFY, &yes, 1}};
    std::vector<CK_ATTRIBUTE> ev = {{CKA_SIGN, &yes, 1}, {CKA_DERIVE, &yes, 1}};
    CK_OBJECT_HANDLE ecPub = 0;
    x.f->C_GenerateKeyPair(x.s, &ecGen, ep.data(), ep.size(), ev.data(), ev.size(), &ecPub, &x.keys[4]);
    (void)priv;
    (void)pub;
    (void)ec;
    CK_ULONG n = 0;
    x.f->C_GetMechanismList(0, nullptr, &n);
    x.mechs.resize(n);
    x.f->C_GetMechanismList(0, x.mechs.data(), &n);
    return x;
  }();
  return x;
}

// Blocks of exactly their own length.
struct Blocks {
  std::vector<std::unique_ptr<unsigned char[]>> owned;
  unsigned char* copy(const uint8_t* p, size_t n) {
    if (n == 0) return nullptr;
    owned.emplace_back(new unsigned char[n]);
    std::memcpy(owned.back().get(), p, n);
    return owned.back().get();
  }
};

std::vector<CK_ATTRIBUTE> templateOf(const uint8_t* p, size_t n, Blocks& b) {
  std::vector<CK_ATTRIBUTE> t;
  while (n >= 5 && t.size() < 64) {
    uint32_t type;
    std::memcpy(&type, p, 4);
    size_t len = p[4];
    p += 5;
    n -= 5;
    if (len > n) len = n;
    // Types 0x40000000 and up are arrays: kept to the small ones of the standard.
    t.push_back({static_cast<CK_ATTRIBUTE_TYPE>(type & 0x4000ffffu), b.copy(p, len), len});
    p += len;
    n -= len;
  }
  return t;
}

struct Param {
  CK_GCM_PARAMS gcm;
  CK_ECDH1_DERIVE_PARAMS ecdh;
};

// The mechanism's parameter from the input: records with pointers made whole, others as bytes.
void paramOf(CK_MECHANISM& m, const uint8_t* p, size_t n, Blocks& b, Param& rec) {
  if (m.mechanism == CKM_AES_GCM && n >= 3) {
    const size_t ivLen = std::min<size_t>(p[0], n - 3), aadLen = std::min<size_t>(p[1], n - 3 - ivLen);
    rec.gcm = {b.copy(p + 3, ivLen), ivLen, ivLen * 8, b.copy(p + 3 + ivLen, aadLen), aadLen, p[2]};
    m.pParameter = &rec.gcm;
    m.ulParameterLen = sizeof rec.gcm;
    return;
  }
  if (m.mechanism == CKM_ECDH1_DERIVE && n >= 3) {
    const size_t shared = std::min<size_t>(p[1] & 3, n - 3), pub = n - 3 - shared;
    rec.ecdh = {p[0], shared, b.copy(p + 3, shared), pub, b.copy(p + 3 + shared, pub)};
    m.pParameter = &rec.ecdh;
    m.ulParameterLen = p[2] & 1 ? sizeof rec.ecdh : 8;
    return;
  }
  m.pParameter = b.copy(p, n);
  m.ulParameterLen = n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Fixture& x = fixture();
  CK_FUNCTION_LIST* f = x.f;
  const uint8_t call = data[0] % 8;
  CK_MECHANISM m{x.mechs.empty() ? 0 : x.mechs[(data[1] | data[2] << 8) % x.mechs.size()], nullptr, 0};
  const uint8_t* rest = data + 3;
  const size_t restLen = size - 3;
  Blocks blocks;
  Param rec;
  unsigned char in[64] = {}, out[1024];
  CK_ULONG outLen = sizeof out;
  switch (call) {
    case 0:
    case 1: {
      std::vector<CK_ATTRIBUTE> t = templateOf(rest, restLen, blocks);
      CK_OBJECT_HANDLE h = 0;
      if (call == 0 && f->C_CreateObject(x.s, t.data(), t.size(), &h) == CKR_OK) {
        CK_OBJECT_HANDLE copy = 0;
        f->C_CopyObject(x.s, h, t.data(), t.size() / 2, &copy);
        f->C_SetAttributeValue(x.s, h, t.data() + t.size() / 2, t.size() - t.size() / 2);
        f->C_DestroyObject(x.s, h);
        if (copy != 0) f->C_DestroyObject(x.s, copy);
      } else if (call == 1) {
        if (f->C_FindObjectsInit(x.s, t.data(), t.size()) == CKR_OK) {
          CK_OBJECT_HANDLE found[8];
          CK_ULONG n = 0;
          f->C_FindObjects(x.s, found, 8, &n);
          f->C_FindObjectsFinal(x.s);
        }
      }
      break;
    }
    case 2:
    case 3: {
      paramOf(m, rest, restLen, blocks, rec);
      const CK_OBJECT_HANDLE key = x.keys[(data[1] >> 3) % 5];
      if (call == 2 && f->C_EncryptInit(x.s, &m, key) == CKR_OK) f->C_Encrypt(x.s, in, 48, out, &outLen);
      if (call == 3 && f->C_DecryptInit(x.s, &m, key) == CKR_OK) f->C_Decrypt(x.s, in, 48, out, &outLen);
      break;
    }
    case 4:
    case 5: {
      paramOf(m, rest, restLen, blocks, rec);
      const CK_OBJECT_HANDLE key = x.keys[(data[1] >> 3) % 5];
      if (call == 4 && f->C_SignInit(x.s, &m, key) == CKR_OK) f->C_Sign(x.s, in, 20, out, &outLen);
      if (call == 5 && f->C_VerifyInit(x.s, &m, key) == CKR_OK) f->C_Verify(x.s, in, 20, out, 16);
      break;
    }
    case 6: {
      m.mechanism = data[1] & 1 ? CKM_ECDH1_DERIVE : CKM_DH_PKCS_DERIVE;
      paramOf(m, rest, restLen, blocks, rec);
      static CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
      static CK_KEY_TYPE gen = CKK_GENERIC_SECRET;
      static CK_ULONG len = 32;
      CK_ATTRIBUTE t[3] = {{CKA_CLASS, &secret, 8}, {CKA_KEY_TYPE, &gen, 8}, {CKA_VALUE_LEN, &len, 8}};
      CK_OBJECT_HANDLE h = 0;
      if (f->C_DeriveKey(x.s, &m, x.keys[4], t, 3, &h) == CKR_OK) f->C_DestroyObject(x.s, h);
      break;
    }
    default: {
      // Parameter generation is left out: a large prime size would take minutes, not a bug.
      if (m.mechanism == CKM_DSA_PARAMETER_GEN || m.mechanism == CKM_DH_PKCS_PARAMETER_GEN) break;
      std::vector<CK_ATTRIBUTE> t = templateOf(rest, restLen, blocks);
      CK_OBJECT_HANDLE h = 0;
      if (f->C_GenerateKey(x.s, &m, t.data(), t.size(), &h) == CKR_OK) f->C_DestroyObject(x.s, h);
      break;
    }
  }
  return 0;
}
