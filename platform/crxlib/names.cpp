// Ciphers and digests fetched from the library's provider context once per name and kept
// until the shutdown.  Look-ups read a fixed open-addressing table without a lock; a new name
// is fetched and entered under the table's mutex.
#include "platform/crxlib/internal.h"

#include <cctype>
#include <cstring>
#include <new>

#include <openssl/err.h>

namespace crxlib {
namespace {

constexpr size_t kMaxName = 63;      // longer names are refused
constexpr size_t kSlots = 1024;      // distinct names per kind (case folded)

struct Entry {
  char key[kMaxName + 1];
  void* alg;   // null: the provider context has no such algorithm
};

class NameCache {
 public:
  using Fetch = void* (*)(OSSL_LIB_CTX*, const char*);
  using Release = void (*)(void*);

  NameCache(Fetch fetch, Release release) : fetch_(fetch), release_(release) {}

  // The algorithm of name; ok is false when the name cannot be cached (too long, table full).
  void* find(const char* name, bool* ok) {
    char key[kMaxName + 1];
    *ok = fold(name, key);
    if (!*ok) return nullptr;
    const size_t h = hash(key);
    for (size_t i = 0; i < kSlots; ++i) {
      Entry* e = slots_[(h + i) & (kSlots - 1)].load(std::memory_order_acquire);
      if (e == nullptr) break;
      if (std::strcmp(e->key, key) == 0) return e->alg;
    }
    return insert(key, h, ok);
  }

  void clear() {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& s : slots_) {
      Entry* e = s.load(std::memory_order_relaxed);
      if (e == nullptr) continue;
      if (e->alg != nullptr) release_(e->alg);
      delete e;
      s.store(nullptr, std::memory_order_relaxed);
    }
    used_ = 0;
  }

 private:
  static bool fold(const char* name, char* key) {
    size_t n = 0;
    for (; name[n] != 0; ++n) {
      if (n == kMaxName) return false;
      key[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    }
    key[n] = 0;
    return true;
  }

  static size_t hash(const char* key) {
    size_t h = 1469598103934665603ull;
    for (; *key != 0; ++key) h = (h ^ static_cast<unsigned char>(*key)) * 1099511628211ull;
    return h;
  }

  void* insert(const char* key, size_t h, bool* ok) {
    std::lock_guard<std::mutex> lk(mu_);
    size_t i = 0;
    for (; i < kSlots; ++i) {
      Entry* e = slots_[(h + i) & (kSlots - 1)].load(std::memory_order_relaxed);
      if (e == nullptr) break;
      if (std::strcmp(e->key, key) == 0) return e->alg;
    }
    OSSL_LIB_CTX* prov = provCtx();
    if (prov == nullptr || used_ + 1 >= kSlots / 2 || i == kSlots) {
      *ok = false;
      return nullptr;
    }
    Entry* e = new (std::nothrow) Entry;
    if (e == nullptr) {
      *ok = false;
      return nullptr;
    }
    std::memcpy(e->key, key, std::strlen(key) + 1);
    ERR_set_mark();
    e->alg = fetch_(prov, key);
    ERR_pop_to_mark();
    slots_[(h + i) & (kSlots - 1)].store(e, std::memory_order_release);
    ++used_;
    return e->alg;
  }

  Fetch fetch_;
  Release release_;
  std::atomic<Entry*> slots_[kSlots] = {};
  std::mutex mu_;
  size_t used_ = 0;
};

void* fetchCipher(OSSL_LIB_CTX* prov, const char* name) {
  return EVP_CIPHER_fetch(prov, name, nullptr);
}
void releaseCipher(void* c) { EVP_CIPHER_free(static_cast<EVP_CIPHER*>(c)); }
// MD2 is not in OpenSSL 3: it is a method of this library's own, with no provider.
void* fetchDigest(OSSL_LIB_CTX* prov, const char* name) {
  if (std::strcmp(name, "md2") == 0) return newMd2Method();
  return EVP_MD_fetch(prov, name, nullptr);
}
void releaseDigest(void* d) {
  auto* md = static_cast<EVP_MD*>(d);
  if (EVP_MD_get0_provider(md) == nullptr)
    EVP_MD_meth_free(md);
  else
    EVP_MD_free(md);
}

NameCache g_ciphers(fetchCipher, releaseCipher);
NameCache g_digests(fetchDigest, releaseDigest);

void* lookUp(NameCache& cache, void* handle, const char* name, const char* what) {
  if (name == nullptr) {
    callFailed(handle, CRX_ERROR, CRX_NULL_PARAMETER, "%s name missing", what);
    return nullptr;
  }
  bool ok;
  void* alg = cache.find(name, &ok);
  if (!ok)
    callFailed(handle, CRX_ERROR, CRX_INVALID_PARAMETER, "%s name refused: %.64s", what, name);
  else if (alg == nullptr)
    callFailed(handle, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "%s not available: %s", what, name);
  return alg;
}

}  // namespace

const EVP_CIPHER* cipherByName(void* handle, const char* name) {
  return static_cast<const EVP_CIPHER*>(lookUp(g_ciphers, handle, name, "Cipher"));
}

const EVP_MD* digestByName(void* handle, const char* name) {
  return static_cast<const EVP_MD*>(lookUp(g_digests, handle, name, "Digest"));
}

void freeNameCaches() {
  g_ciphers.clear();
  g_digests.clear();
}

}  // namespace crxlib
