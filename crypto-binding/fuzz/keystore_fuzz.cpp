// The keystore reader: a whole keystore file is put in place and read by a login, then saved
// by the logout and read again.
//
// The harness fixes the file up so that the reader gets past the checks an attacker cannot
// pass anyway: unless the first byte's bit 0 is set, the GUID, both PIN sections (verifiers and
// keystore keys wrapped for the fixed PINs below) and the version field are replaced; the
// digest and its encrypted copy are always computed afresh (bit 1 of the first byte skips the
// encrypted copy, so that its check is fuzzed too).  Bit 2 logs the SO in instead of the user.
// Files shorter than the header stay as they are.
//
// Checked beyond crashes: a saved keystore is read back as it was saved: after one save the
// next save and login give the same objects.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto-binding/pkcs11/p11.h"
#include "fuzz/fuzz_util.h"

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR);

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kSoPin = "SoPin-Abcd1234efgh";
const std::string kUserPin = "UsPin-Wxyz5678ijkl";
const char kGuidText[] = "00112233-4455-4677-8899-aabbccddeeff";
const unsigned char kGuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x46, 0x77,
                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const unsigned char kKey[32] = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2,
                                8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1};

Bytes sha256(const void* p, size_t n) {
  Bytes out(32);
  unsigned int len = 0;
  EVP_Digest(p, n, out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

Bytes aes(const unsigned char* key, const unsigned char* in, size_t n) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  Bytes out(n + 16);
  int a = 0, b = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, kGuid);
  EVP_EncryptUpdate(c, out.data(), &a, in, static_cast<int>(n));
  EVP_EncryptFinal_ex(c, out.data() + a, &b);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(a + b));
  return out;
}

// The key-encryption key of the version-2 derivation.
Bytes kek(const std::string& pin) {
  Bytes buf = sha256(pin.data(), pin.size());
  for (int i = 0; i < 10; ++i) {
    Bytes in(kGuid, kGuid + 16);
    in.insert(in.end(), {'Q', 'R', 'N', '-', 'K', 'E', 'K', '2'});
    in.insert(in.end(), kGuid, kGuid + 16);
    in.insert(in.end(), buf.begin(), buf.end());
    buf = sha256(in.data(), in.size());
  }
  return buf;
}

void fixUp(std::string& f, bool sections, bool encryptedDigest) {
  auto put = [&](size_t off, const Bytes& b) { std::memcpy(&f[off], b.data(), b.size()); };
  if (sections) {
    std::memcpy(&f[16], "0000000000000002", 16);
    std::memcpy(&f[64], kGuidText, 36);
    for (const auto& [pin, verifier, flag, wrapped] :
         {std::tuple<const std::string&, size_t, size_t, size_t>{kSoPin, 194, 226, 227},
          std::tuple<const std::string&, size_t, size_t, size_t>{kUserPin, 275, 307, 308}}) {
      const Bytes value = sha256(pin.data(), pin.size());
      put(verifier, sha256(value.data(), value.size()));
      f[flag] = 1;
      put(wrapped, aes(kek(pin).data(), kKey, 32));
    }
    f[356] = f[357] = 0;
  }
  std::string in = f.substr(0, 356) + f.substr(444, 4096 - 444) + f.substr(4096);
  for (size_t i = 358; i < 364; ++i)
    if (static_cast<unsigned char>(f[i]) & 0x80) in += f[i];
  const Bytes digest = sha256(in.data(), in.size());
  put(364, digest);
  if (encryptedDigest) put(396, aes(kKey, digest.data(), 32));
}

CK_FUNCTION_LIST* functions() {
  static CK_FUNCTION_LIST* f = [] {
    setenv("CRX_PKCS11_ROOT", zorfuzz::TempDir("keystore").c_str(), 1);
    CK_FUNCTION_LIST* list = nullptr;
    if (C_GetFunctionList(&list) != CKR_OK) abort();
    return list;
  }();
  return f;
}

CK_ULONG countObjects(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s) {
  CK_ULONG total = 0;
  if (f->C_FindObjectsInit(s, nullptr, 0) != CKR_OK) return 0;
  for (;;) {
    CK_OBJECT_HANDLE h[16];
    CK_ULONG n = 0;
    if (f->C_FindObjects(s, h, 16, &n) != CKR_OK || n == 0) break;
    for (CK_ULONG i = 0; i < n; ++i) {
      // Every attribute the reader may have made, read back into buffers of their size.
      CK_ATTRIBUTE a[4] = {{CKA_CLASS, nullptr, 0}, {CKA_VALUE, nullptr, 0}, {CKA_LABEL, nullptr, 0},
                           {CKA_VALUE_LEN, nullptr, 0}};
      f->C_GetAttributeValue(s, h[i], a, 4);
      std::vector<Bytes> bufs;
      for (CK_ATTRIBUTE& x : a) {
        if (x.ulValueLen == CK_UNAVAILABLE_INFORMATION || x.ulValueLen > (1u << 24)) {
          x.ulValueLen = 0;
          x.pValue = nullptr;
          continue;
        }
        bufs.emplace_back(x.ulValueLen);
        x.pValue = bufs.back().data();
      }
      f->C_GetAttributeValue(s, h[i], a, 4);
      CK_ULONG size = 0;
      f->C_GetObjectSize(s, h[i], &size);
    }
    total += n;
  }
  f->C_FindObjectsFinal(s);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CK_FUNCTION_LIST* f = functions();
  const uint8_t mode = data[0];
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (file.size() >= 4096) fixUp(file, (mode & 1) == 0, (mode & 2) == 0);
  const std::string path = zorfuzz::TempDir("keystore") + "/Slot0.kst";
  if (!zorfuzz::WriteFile(path, file.data(), file.size())) abort();
  if (f->C_Initialize(nullptr) != CKR_OK) {
    f->C_Finalize(nullptr);
    return 0;
  }
  const bool so = (mode & 4) != 0;
  const std::string& pin = so ? kSoPin : kUserPin;
  CK_SESSION_HANDLE s = 0;
  if (f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s) == CKR_OK) {
    auto login = [&] {
      return f->C_Login(s, so ? CKU_SO : CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                        pin.size());
    };
    if (login() == CKR_OK) {
      countObjects(f, s);
      if (f->C_Logout(s) == CKR_OK && login() == CKR_OK) {
        const CK_ULONG second = countObjects(f, s);
        if (f->C_Logout(s) == CKR_OK && login() == CKR_OK) {
          // A file the token wrote reads back as it was written.
          if (countObjects(f, s) != second) __builtin_trap();
          f->C_Logout(s);
        }
      }
    }
    f->C_CloseSession(s);
  }
  f->C_Finalize(nullptr);
  unlink(path.c_str());
  return 0;
}
