// Encryption calls for an application's own secrets, outside the object data: a verifier
// enciphered under a key, a buffer enciphered with a cipher of the caller's choice, and
// key texts derived from a text.  Each call sets the library up for its own duration when
// the application has not.
//
// Key texts come from PBKDF2-HMAC-SHA-256 (salt and iteration count in sharedvals.h) as
// printable characters, the 8-character form the first 8 of the 16-character one.
// Verifiers are enciphered with AES-256 in CBC mode over their 64 bytes, under the SHA-256
// of the key text; DES is not offered for enciphering.
#include <cstring>

#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/com/wire/sharedvals.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/enc/digest.h"
#include "common/nls/logfront.h"
#include "common/ut/trace.h"

namespace {

enum : unsigned { MAX_VERIFIER_LENGTH = 64, SHA256_LEN = 32, HMAC_BLOCK = 64, KEYTEXT_LEN = 16 };
enum : char { TYPE_DES = 1, TYPE_AES256 = 4 };

// The library set up for one call, undone at its end when this call did it.
class CallSetUp {
 public:
  CallSetUp() {
    // The option store, not the set-up flag: a process a session start set up has no
    // flag, and a set-up call there would be refused and the call would yield nothing.
    if (!apiProcessSetUp()) {
      ok_ = zorSetUp(bTrue, nullptr) == 0;
      own_ = ok_;
    }
  }
  ~CallSetUp() {
    if (own_) zorCleanUp(bTrue);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
  bool own_ = false;
};

// HMAC-SHA-256 of m under the key k (at most 64 bytes here).
bool hmac(Digest* d, const unsigned char* k, size_t kLen, const unsigned char* m, size_t mLen,
          unsigned char out[SHA256_LEN]) {
  unsigned char pad[HMAC_BLOCK];
  cryptoDigestValue inner{}, outer{};
  memset(pad, 0x36, sizeof pad);
  for (size_t i = 0; i < kLen; ++i) pad[i] ^= k[i];
  bool ok = d->DigestInit() == 0 && d->DigestData(pad, sizeof pad) == 0 &&
            d->DigestData(const_cast<unsigned char*>(m), static_cast<unsigned>(mLen)) == 0 && d->DigestFinal(&inner) == 0;
  memset(pad, 0x5c, sizeof pad);
  for (size_t i = 0; i < kLen; ++i) pad[i] ^= k[i];
  ok = ok && d->DigestInit() == 0 && d->DigestData(pad, sizeof pad) == 0 &&
       d->DigestData(inner.value, SHA256_LEN) == 0 && d->DigestFinal(&outer) == 0;
  if (ok) memcpy(out, outer.value, SHA256_LEN);
  encWipe(pad, sizeof pad);
  encWipe(&inner, sizeof inner);
  encWipe(&outer, sizeof outer);
  return ok;
}

// The 16-character key text of a text: PBKDF2-HMAC-SHA-256, one block, the first 16 bytes.
bool keyText(const char* text, char out[KEYTEXT_LEN]) {
  int rc = 0;
  Digest d(cryptoDigestSHA256, rc);
  if (rc != 0) return false;
  unsigned char pw[HMAC_BLOCK] = {}, u[SHA256_LEN] = {}, t[SHA256_LEN] = {};
  WipeOnExit wipePw(pw), wipeU(u), wipeT(t);
  size_t pwLen = text ? strlen(text) : 0;
  if (pwLen > HMAC_BLOCK) {
    cryptoDigestValue h{};
    WipeOnExit wipeH(&h, sizeof h);
    if (d.DigestInit() != 0 || d.DigestData(reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                                            static_cast<unsigned>(pwLen)) != 0 || d.DigestFinal(&h) != 0)
      return false;
    memcpy(pw, h.value, SHA256_LEN);
    pwLen = SHA256_LEN;
  } else if (pwLen) {
    memcpy(pw, text, pwLen);
  }
  unsigned char salt[sizeof ZOR_KEYTEXT_SALT - 1 + 4];
  memcpy(salt, ZOR_KEYTEXT_SALT, sizeof ZOR_KEYTEXT_SALT - 1);
  const unsigned char one[4] = {0, 0, 0, 1};
  memcpy(salt + sizeof ZOR_KEYTEXT_SALT - 1, one, 4);
  bool ok = hmac(&d, pw, pwLen, salt, sizeof salt, u);
  memcpy(t, u, sizeof t);
  for (unsigned i = 1; ok && i < ZOR_KEYTEXT_ITERATIONS; ++i) {
    unsigned char next[SHA256_LEN];
    WipeOnExit wipeNext(next);
    ok = hmac(&d, pw, pwLen, u, sizeof u, next);
    memcpy(u, next, sizeof u);
    for (unsigned j = 0; j < SHA256_LEN; ++j) t[j] ^= next[j];
  }
  if (ok)
    for (unsigned i = 0; i < KEYTEXT_LEN; ++i) out[i] = ZOR_KEYTEXT_ALPHABET[t[i] & 0x3F];
  return ok;
}

// The AES-256 key of a key text: the SHA-256 of its first 16 characters (fewer when it
// ends before).
bool verifierKey(const unsigned char* key, unsigned char out[SHA256_LEN]) {
  int rc = 0;
  Digest d(cryptoDigestSHA256, rc);
  if (rc != 0 || !key) return false;
  const size_t n = strnlen(reinterpret_cast<const char*>(key), KEYTEXT_LEN);
  cryptoDigestValue h{};
  if (d.DigestInit() != 0 || d.DigestData(const_cast<unsigned char*>(key), static_cast<unsigned>(n)) != 0 ||
      d.DigestFinal(&h) != 0)
    return false;
  memcpy(out, h.value, SHA256_LEN);
  encWipe(&h, sizeof h);
  return true;
}

// The 64 bytes of a verifier under AES-256-CBC without padding: enciphering keeps the first
// 64 bytes of the padded cipher text; deciphering rebuilds the padding block's cipher first.
bool verifierCipher(bool encrypt, const unsigned char* key, const unsigned char* in, unsigned char* out) {
  unsigned char k[SHA256_LEN];
  if (!verifierKey(key, k)) return false;
  int rc = 0;
  Crypto* c = new_Crypto(TYPE_AES256, &rc);
  if (!c || rc != 0) {
    delete_Crypto(c);
    encWipe(k, sizeof k);
    return false;
  }
  unsigned char work[MAX_VERIFIER_LENGTH + 32];
  unsigned n = sizeof work;
  bool ok;
  if (encrypt) {
    ok = c->cipherData(1, k, const_cast<unsigned char*>(in), MAX_VERIFIER_LENGTH, work, &n) == 0 && n >= MAX_VERIFIER_LENGTH;
    if (ok) memcpy(out, work, MAX_VERIFIER_LENGTH);
  } else {
    // The padding block of 64 clear bytes is sixteen 16s chained after the last block.
    unsigned char block[16], enc[32];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(0x10 ^ in[MAX_VERIFIER_LENGTH - 16 + i]);
    unsigned m = sizeof enc;
    Crypto* e = new_Crypto(TYPE_AES256, &rc);
    ok = e && rc == 0 && e->cipherData(1, k, block, 16, enc, &m) == 0 && m >= 16;
    delete_Crypto(e);
    unsigned char whole[MAX_VERIFIER_LENGTH + 16];
    if (ok) {
      memcpy(whole, in, MAX_VERIFIER_LENGTH);
      memcpy(whole + MAX_VERIFIER_LENGTH, enc, 16);
      ok = c->cipherData(0, k, whole, sizeof whole, work, &n) == 0 && n == MAX_VERIFIER_LENGTH;
    }
    if (ok) memcpy(out, work, MAX_VERIFIER_LENGTH);
    encWipe(whole, sizeof whole);
  }
  encWipe(work, sizeof work);
  encWipe(k, sizeof k);
  delete_Crypto(c);
  return ok;
}

}  // namespace

extern "C" {

void zorEncryptEx(unsigned char* key, char* clearText, unsigned char* cipherText) {
  CallSetUp setUp;
  if (!setUp.ok() || !cipherText) return;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Entered zorEncryptEx\n");
  const size_t n = clearText ? strnlen(clearText, MAX_VERIFIER_LENGTH + 1) : 0;
  if (n == 0 || n > MAX_VERIFIER_LENGTH) return;
  unsigned char clear[MAX_VERIFIER_LENGTH + 1] = {};
  memcpy(clear, clearText, n);
  memset(cipherText, 0, MAX_VERIFIER_LENGTH + 1);
  if (!verifierCipher(true, key, clear, cipherText)) memset(cipherText, 0, MAX_VERIFIER_LENGTH + 1);
  encWipe(clear, sizeof clear);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEncryptEx Exit\n");
}

void zorDecryptEx(unsigned char* key, unsigned char* cipherText, char* clearText) {
  CallSetUp setUp;
  if (!setUp.ok() || !clearText || !cipherText) return;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Entered zorDecryptEx\n");
  unsigned char clear[MAX_VERIFIER_LENGTH] = {};
  if (verifierCipher(false, key, cipherText, clear)) {
    memcpy(clearText, clear, MAX_VERIFIER_LENGTH);
    clearText[MAX_VERIFIER_LENGTH] = '\0';
  }
  encWipe(clear, sizeof clear);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDecryptEx Exit\n");
}

void zorCipherEx(uint8_t encryptionType, uint8_t direction, unsigned char* key, unsigned char* in, uint32_t inLen,
                 unsigned char* out, uint32_t* outLen) {
  if (outLen) *outLen = 0;
  CallSetUp setUp;
  if (!setUp.ok() || !outLen || !out) return;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Entered zorCipherEx\n");
  if (encryptionType == TYPE_DES) {
    // DES-56 is not used to encipher: refused, shown by the empty output.
    const char* text = "zorCipherEx: DES-56 (type 1) is refused; use AES-128 (2) or AES-256 (4).\n";
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
    LogMsg(text);
    return;
  }
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(encryptionType), &rc);
  if (c && rc == 0) {
    // The caller's output holds the input and one block of padding.
    unsigned n = inLen + 32;
    if (c->cipherData(static_cast<char>(direction ? 1 : 0), key, in, inLen, out, &n) == 0) *outLen = n;
  }
  delete_Crypto(c);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorCipherEx Exit\n");
}

void zorCreateDesKeyEx(unsigned char* key, char* text) {
  if (!key) return;
  CallSetUp setUp;
  if (!setUp.ok()) return;
  char k[KEYTEXT_LEN];
  if (keyText(text, k)) memcpy(key, k, 8);
  encWipe(k, sizeof k);
}

void zorCreateCryptoKeyEx(unsigned char* key, char* text) {
  if (!key) return;
  CallSetUp setUp;
  if (!setUp.ok()) return;
  char k[KEYTEXT_LEN];
  if (keyText(text, k)) memcpy(key, k, KEYTEXT_LEN);
  encWipe(k, sizeof k);
}

}  // extern "C"
