// The session ciphers of the sign-on exchange.
#include "peers/server/codec/svcrypto.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/com/wire/sharedvals.h"

namespace sv {

namespace {

std::once_flag gInitOnce;
bool gInitOk = false;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Runs one EVP cipher over in; padding on or off.
int RunEvp(const EVP_CIPHER* ciph, bool encrypt, bool pad, const unsigned char* key, const unsigned char* iv,
           const unsigned char* in, size_t n, std::vector<unsigned char>* out) {
  if (!ciph) return 1;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return 1;
  if (EVP_CipherInit_ex(ctx.get(), ciph, nullptr, key, iv, encrypt ? 1 : 0) != 1) return 1;
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  out->assign(n + 32, 0);
  int l1 = 0, l2 = 0;
  if (n && EVP_CipherUpdate(ctx.get(), out->data(), &l1, in, static_cast<int>(n)) != 1) return 1;
  if (EVP_CipherFinal_ex(ctx.get(), out->data() + l1, &l2) != 1) return 1;
  out->resize(static_cast<size_t>(l1 + l2));
  return 0;
}

const EVP_CIPHER* DesCbc() { return EVP_des_cbc(); }
const EVP_CIPHER* DesEcb() { return EVP_des_ecb(); }

// DES-CBC over whole blocks, tail combined with E(last cipher block or the chaining value).
int DesChained(bool encrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* in, size_t n,
               std::vector<unsigned char>* out) {
  size_t whole = n & ~static_cast<size_t>(7), tail = n - whole;
  std::vector<unsigned char> body;
  if (whole && RunEvp(DesCbc(), encrypt, false, key, iv, in, whole, &body) != 0) return 1;
  out->assign(in, in + n);
  if (whole) std::memcpy(out->data(), body.data(), whole);
  if (tail) {
    // The block whose encryption covers the tail: the last cipher block, which is the
    // output on encryption and the input on decryption; the chaining value without one.
    const unsigned char* last = whole ? (encrypt ? out->data() + whole - 8 : in + whole - 8) : iv;
    std::vector<unsigned char> pad;
    if (RunEvp(DesEcb(), true, false, key, nullptr, last, 8, &pad) != 0 || pad.size() != 8) return 1;
    for (size_t i = 0; i < tail; i++) (*out)[whole + i] = static_cast<unsigned char>(in[whole + i] ^ pad[i]);
  }
  return 0;
}

}  // namespace

bool CryptoInit() {
  std::call_once(gInitOnce, [] {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    gInitOk = legacy && deflt && EVP_des_cbc() != nullptr;
    // Unload at exit so that the library's provider tables are released.
    atexit([] {
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (deflt) OSSL_PROVIDER_unload(deflt);
    });
  });
  return gInitOk;
}

int CipherData(Cipher c, bool encrypt, const unsigned char* key, const unsigned char* in, size_t n,
               std::vector<unsigned char>* out) {
  out->clear();
  if (n == 0) return 0;
  if (c == Cipher::DES56) {
    if (!CryptoInit()) return 1;
    return DesChained(encrypt, key, ZOR_DES_ONESHOT_IV, in, n, out);
  }
  static const unsigned char zeroIv[16] = {};
  return RunEvp(EVP_aes_128_cbc(), encrypt, true, key, zeroIv, in, n, out);
}

int DeriveKey(Cipher c, const unsigned char* pw, size_t n, unsigned char key[32]) {
  explicit_bzero(key, 32);
  if (n == 0) return 1;
  std::vector<unsigned char> out;
  if (c == Cipher::DES56) {
    if (!CryptoInit()) return 1;
    std::vector<unsigned char> padded((n + 7) & ~static_cast<size_t>(7), 0);
    std::memcpy(padded.data(), pw, n);
    int rc = RunEvp(DesCbc(), true, false, ZOR_DES_PSWD_KEY, ZOR_DES_PSWD_IV, padded.data(), padded.size(), &out);
    OPENSSL_cleanse(padded.data(), padded.size());
    if (rc != 0 || out.size() < 8) return 1;
    std::memcpy(key, out.data() + out.size() - 8, 8);
  } else {
    unsigned char dk[16];
    std::memset(dk, ZOR_AES128_DERIVE_BYTE, sizeof dk);
    static const unsigned char zeroIv[16] = {};
    if (RunEvp(EVP_aes_128_cbc(), true, true, dk, zeroIv, pw, n, &out) != 0 || out.size() < 16) return 1;
    std::memcpy(key, out.data() + out.size() - 16, 16);
  }
  OPENSSL_cleanse(out.data(), out.size());
  return 0;
}

bool RandomBytes(unsigned char* p, size_t n) { return RAND_bytes(p, static_cast<int>(n)) == 1; }

Sha1::Sha1() : ctx_(EVP_MD_CTX_new()) { Reset(); }
Sha1::~Sha1() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha1::Reset() { EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha1(), nullptr); }
void Sha1::Update(const unsigned char* p, size_t n) {
  if (n) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), p, n);
}
std::vector<unsigned char> Sha1::Final() {
  std::vector<unsigned char> d(20);
  unsigned int n = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &n);
  d.resize(n);
  return d;
}

static std::vector<unsigned char> Digest(const EVP_MD* md, const unsigned char* p, size_t n) {
  std::vector<unsigned char> d(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_Digest(p, n, d.data(), &len, md, nullptr);
  d.resize(len);
  return d;
}
std::vector<unsigned char> Sha1Of(const unsigned char* p, size_t n) { return Digest(EVP_sha1(), p, n); }
std::vector<unsigned char> Md5Of(const unsigned char* p, size_t n) { return Digest(EVP_md5(), p, n); }

void Upper7(std::vector<unsigned char>* s) {
  for (unsigned char& ch : *s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 'a' + 'A');
}

}  // namespace sv
