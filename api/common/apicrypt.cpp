// Encryption calls for an application's own secrets, outside the object data: a verifier
// enciphered under a key, a buffer enciphered with a cipher of the caller's choice, and
// key texts derived from a text.  Each call sets the library up for its own duration when
// the application has not.
//
// Verifiers are enciphered with DES-56 and the key texts come from a running product over
// the text: the verifiers and cipher texts that applications have stored were made so.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

namespace {

enum : unsigned { MAX_VERIFIER_LENGTH = 64 };
enum : char { TYPE_DES = 1 };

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

// The modulus of the key texts' running product (27 bits).
constexpr int32_t KEYTEXT_MODULUS = 99999989;

// The running product over text's characters (signed 8-bit codes), from start: each step
// multiplies in 32-bit two's complement and takes the signed remainder by the modulus.
int32_t keyProduct(const char* text, int32_t start) {
  int32_t p = start;
  for (const char* c = text ? text : ""; *c; ++c) {
    const int32_t code = static_cast<signed char>(*c);
    const uint32_t m = static_cast<uint32_t>(p) * static_cast<uint32_t>(code);
    p = static_cast<int32_t>(m) % KEYTEXT_MODULUS;
  }
  return p;
}

// value printed right-aligned in 8 characters, a longer number cut to its first 8.
void printKey(int32_t value, unsigned char* out) {
  char text[16];
  snprintf(text, sizeof text, "%8d", static_cast<int>(value));
  memcpy(out, text, 8);
  encWipe(text, sizeof text);
}

// 64 bytes of in through a DES-56 object under key into out; false when the object
// cannot be made or the cipher fails.  *produced gets the bytes written.
bool verifierCipher(char direction, unsigned char* key, unsigned char* in, unsigned char* out, unsigned* produced) {
  int rc = 0;
  Crypto* c = new_Crypto(TYPE_DES, &rc);
  if (!c || rc != 0) {
    delete_Crypto(c);
    return false;
  }
  unsigned n = MAX_VERIFIER_LENGTH;
  const bool ok = c->cipherData(direction, key, in, MAX_VERIFIER_LENGTH, out, &n) == 0;
  delete_Crypto(c);
  *produced = ok ? n : 0;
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
  unsigned produced = 0;
  verifierCipher(1, key, clear, cipherText, &produced);
  encWipe(clear, sizeof clear);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEncryptEx Exit\n");
}

void zorDecryptEx(unsigned char* key, unsigned char* cipherText, char* clearText) {
  CallSetUp setUp;
  if (!setUp.ok() || !clearText || !cipherText) return;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Entered zorDecryptEx\n");
  unsigned produced = 0;
  if (verifierCipher(0, key, cipherText, reinterpret_cast<unsigned char*>(clearText), &produced))
    clearText[produced] = '\0';
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDecryptEx Exit\n");
}

void zorCipherEx(uint8_t encryptionType, uint8_t direction, unsigned char* key, unsigned char* in, uint32_t inLen,
                 unsigned char* out, uint32_t* outLen) {
  if (outLen) *outLen = 0;
  CallSetUp setUp;
  if (!setUp.ok() || !outLen || !out) return;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Entered zorCipherEx\n");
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
  encWipe(key, 4);
  printKey(keyProduct(text, 1), key);
}

void zorCreateCryptoKeyEx(unsigned char* key, char* text) {
  if (!key) return;
  CallSetUp setUp;
  if (!setUp.ok()) return;
  encWipe(key, 4);
  const int32_t first = keyProduct(text, 1);
  printKey(first, key);
  printKey(keyProduct(text, first), key + 8);
}

}  // extern "C"
