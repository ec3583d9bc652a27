// SP 800-108 key derivation in counter mode over OpenSSL's KBKDF.
#include "platform/crxlib/internal.h"

#include <cctype>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/kdf.h>

using namespace crxlib;

// Derives keys by passing a named row of a fixed table to OpenSSL's KBKDF. A caller first looks up
// the row by name, then hands that pointer to the derivation, which accepts only pointers into the
// table. The KBKDF method is fetched on first use and shared by all threads until freeKdfTypes
// drops it.
struct crx_kdf_type_st {
  const char* name;
  const char* mac;      // "CMAC" or "HMAC"
  const char* cipher;   // of CMAC
  const char* digest;   // of HMAC
};

namespace {

// Each row sets exactly one of cipher and digest; the derivation tests cipher to decide which
// parameter to send.
const crx_kdf_type_st g_kdfs[] = {
    {"AES-128-CTR", "CMAC", "AES-128-CBC", nullptr},
    {"AES-192-CTR", "CMAC", "AES-192-CBC", nullptr},
    {"AES-256-CTR", "CMAC", "AES-256-CBC", nullptr},
    {"HMAC-SHA1-CTR", "HMAC", nullptr, "SHA1"},
    {"HMAC-SHA256-CTR", "HMAC", nullptr, "SHA256"},
    {"HMAC-SHA384-CTR", "HMAC", nullptr, "SHA384"},
    {"HMAC-SHA512-CTR", "HMAC", nullptr, "SHA512"},
};
std::mutex g_mu;
std::atomic<EVP_KDF*> g_kbkdf{nullptr};

EVP_KDF* kbkdf() {
  EVP_KDF* k = g_kbkdf.load(std::memory_order_acquire);
  if (k != nullptr) return k;
  std::lock_guard<std::mutex> lk(g_mu);
  // Another thread may have fetched the method while this one waited for the lock, so look again.
  // The mutex already orders this load.
  k = g_kbkdf.load(std::memory_order_relaxed);
  if (k == nullptr && provCtx() != nullptr) {
    k = EVP_KDF_fetch(provCtx(), "KBKDF", nullptr);
    // A failed fetch stores null, so the next call tries again.
    g_kbkdf.store(k, std::memory_order_release);
  }
  return k;
}

bool sameNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
      return false;
  // Both must end together, so "AES-128" does not match "AES-128-CTR".
  return *a == *b;
}

bool bytesOk(const unsigned char* p, int len) { return len >= 0 && (p != nullptr || len == 0); }

}  // namespace

namespace crxlib {
void freeKdfTypes() {
  std::lock_guard<std::mutex> lk(g_mu);
  // Swapping in null first makes a later kbkdf() fetch afresh instead of returning the freed
  // method.
  EVP_KDF_free(g_kbkdf.exchange(nullptr));
}
}  // namespace crxlib

extern "C" const CRX_KDF_TYPE* CRXLIB_FN(SP800_108_get_KDFbyname)(void* lib, const char* name) {
  CRXLIB_NEED(lib, nullptr);
  // The scan stops after 32 bytes, so a longer or unterminated name is refused without reading on;
  // the message below has the same limit.
  if (name != nullptr && strnlen(name, 32) < 32)
    for (const auto& k : g_kdfs)
      if (sameNoCase(name, k.name)) return &k;
  callFailed(lib, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "Key derivation not available: %.32s",
             name != nullptr ? name : "(null)");
  return nullptr;
}

extern "C" int CRXLIB_FN(SP800_108_KDF)(void* lib, const CRX_KDF_TYPE* kdf, const unsigned char* key,
                                        int keyLen, const unsigned char* label, int labelLen,
                                        const unsigned char* context, int contextLen, unsigned char* out,
                                        int outLen) {
  CRXLIB_NEED(lib, kBadContext);
  // Checked before any field of kdf is read.
  const bool ours = kdf >= g_kdfs && kdf < g_kdfs + sizeof g_kdfs / sizeof g_kdfs[0];
  if (!ours || key == nullptr || keyLen <= 0 || !bytesOk(label, labelLen) || !bytesOk(context, contextLen) ||
      out == nullptr || outLen <= 0) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "SP800_108_KDF: bad argument");
    return 0;
  }
  EVP_KDF* k = kbkdf();
  EVP_KDF_CTX* kc = k != nullptr ? EVP_KDF_CTX_new(k) : nullptr;
  if (kc == nullptr) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_UNABLE_TO_SET, "SP800_108_KDF: KBKDF not available");
    return 0;
  }
  // Gives an empty label or context a non-null address to go with its zero length.
  static unsigned char none = 0;
  // KBKDF takes the label as its salt and the context as its info; exchanging them would change
  // every derived key. For "AES-128-CTR" the third parameter is the cipher AES-128-CBC, for
  // "HMAC-SHA256-CTR" the digest SHA256.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, const_cast<char*>("COUNTER"), 0),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, const_cast<char*>(kdf->mac), 0),
      kdf->cipher != nullptr
          ? OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, const_cast<char*>(kdf->cipher), 0)
          : OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(kdf->digest), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key),
                                        static_cast<size_t>(keyLen)),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                        labelLen > 0 ? const_cast<unsigned char*>(label) : &none,
                                        static_cast<size_t>(labelLen)),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                        contextLen > 0 ? const_cast<unsigned char*>(context) : &none,
                                        static_cast<size_t>(contextLen)),
      OSSL_PARAM_construct_end()};
  // KBKDF by default mixes the output length into its input, so a 16-byte result is not the start
  // of a 32-byte one. For the CMAC rows the key must fit the cipher, such as 16 bytes for AES-128,
  // or this fails.
  const int r = EVP_KDF_derive(kc, out, static_cast<size_t>(outLen), params);
  // Freed before the result is tested, so both outcomes release it.
  EVP_KDF_CTX_free(kc);
  if (r != 1) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "SP800_108_KDF: derivation failed");
    return 0;
  }
  return 1;
}
