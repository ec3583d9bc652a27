// AES-GCM contexts (streaming, with IV generation) and one-message AES-CCM, over OpenSSL's
// AES-GCM and AES-CCM ciphers of the library's provider context.
//
// A GCM context keeps one OpenSSL cipher context keyed once per key: a message only installs
// its IV and direction.  Each entry holds the context's lock, so a context shared by threads
// is never touched by two at once (the messages themselves stay the callers' to order).
#include "platform/crxlib/internal.h"

#include <cstring>
#include <new>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

using namespace crxlib;

// Encrypts and decrypts with AES-GCM in steps and with AES-CCM in one call. For GCM a caller makes
// a context, gives it a key and an IV through AES_GCM_Init or one of the IV generators, feeds
// additional data and then text through the update calls, and ends with the matching final call.
// The first update or final opens the message through begin, and state then holds its direction
// until a final call, a new key or a new IV returns it to kIdle. CCM needs no such context: ccm
// builds and frees its own cipher context in each call.
struct crx_aes_gcm_ctx_st {
  std::mutex mu;               // held by every entry but free
  EVP_CIPHER_CTX* evp;         // keyed when keyLen != 0
  int keyLen;                  // 0: no key
  int evpIvLen;                // IV length evp is set to
  unsigned char* iv;           // own block
  int ivLen;                   // 0: no IV
  int state;                   // kIdle, kEncrypting, kDecrypting
  bool text;                   // text seen in the message in progress
  bool haveTag;
  unsigned char tag[16];       // tag of the last encrypted message
  uint64_t invocations;        // of the deterministic IV construction, per key
};

namespace {

enum { kIdle = 0, kEncrypting = 1, kDecrypting = 2 };
constexpr int kMaxIv = 128;

const char* gcmName(int keyLen) {
  return keyLen == 16 ? "AES-128-GCM" : keyLen == 24 ? "AES-192-GCM" : "AES-256-GCM";
}

bool validKeyLen(int n) { return n == 16 || n == 24 || n == 32; }

// Stores a copy and ends the message in progress, so the next update or final starts afresh with
// this IV. The block is reallocated when the new IV is longer than the current one; if that fails,
// the old pointer and length stay in place.
bool setIv(CRX_AES_GCM_CTX* g, const unsigned char* iv, int ivLen) {
  if (ivLen > g->ivLen || g->iv == nullptr) {
    void* block = ownRealloc(g->iv, static_cast<size_t>(ivLen));
    if (block == nullptr) return false;
    g->iv = static_cast<unsigned char*>(block);
  }
  std::memcpy(g->iv, iv, static_cast<size_t>(ivLen));
  g->ivLen = ivLen;
  g->state = kIdle;
  return true;
}

// Drops the key schedule (the provider cleanses it).
void forgetKey(CRX_AES_GCM_CTX* g) {
  // Both lengths are cleared along with the context, so that installKey installs the cipher again
  // and begin refuses to run without a key.
  EVP_CIPHER_CTX_reset(g->evp);
  g->keyLen = 0;
  g->evpIvLen = 0;
}

// Keys evp: the cipher is installed again only when the key length changes.
bool installKey(void* lib, CRX_AES_GCM_CTX* g, const unsigned char* key, int keyLen) {
  // A null cipher makes OpenSSL keep the current one and take just the new key. Going from one
  // 32-byte key to another does that; going from 16 to 32 bytes fetches AES-256-GCM.
  const EVP_CIPHER* cipher = nullptr;
  if (keyLen != g->keyLen) {
    cipher = cipherByName(lib, gcmName(keyLen));
    if (cipher == nullptr) {
      forgetKey(g);
      return false;
    }
  }
  // Direction 1 is provisional, as begin sets the real one. After a refusal the key is forgotten,
  // so that no message can run on a half-installed one.
  if (EVP_CipherInit_ex2(g->evp, cipher, key, nullptr, 1, nullptr) != 1) {
    forgetKey(g);
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-GCM key refused");
    return false;
  }
  g->keyLen = keyLen;
  if (cipher != nullptr) g->evpIvLen = EVP_CIPHER_CTX_get_iv_length(g->evp);
  return true;
}

// Starts a message in direction enc on the keyed context; false with the thread's status set.
bool begin(void* lib, CRX_AES_GCM_CTX* g, int enc) {
  if (g->keyLen == 0 || g->ivLen == 0) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES-GCM needs a key and an IV first");
    return false;
  }
  // The length must be set before the IV, since OpenSSL reads that many bytes from g->iv. Right
  // after a new cipher evpIvLen is its default, 12 for GCM, so a 16-byte IV takes this branch once
  // and later 16-byte IVs skip it.
  if (g->ivLen != g->evpIvLen) {
    size_t ivLen = static_cast<size_t>(g->ivLen);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &ivLen),
                           OSSL_PARAM_construct_end()};
    if (EVP_CIPHER_CTX_set_params(g->evp, params) != 1) {
      callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-GCM could not start");
      return false;
    }
    g->evpIvLen = g->ivLen;
  }
  if (EVP_CipherInit_ex2(g->evp, nullptr, nullptr, g->iv, enc, nullptr) != 1) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-GCM could not start");
    return false;
  }
  g->state = enc ? kEncrypting : kDecrypting;
  g->text = false;
  return true;
}

// Shared by both directions. Text may come in pieces, each call reporting its own length in
// outLen; decrypted text is unverified until AES_GCM_DecryptFinal returns 1. A call with no data
// still opens the message.
int update(void* lib, CRX_AES_GCM_CTX* g, int enc, const unsigned char* aad, int aadLen,
           const unsigned char* in, int inLen, unsigned char* out, int* outLen) {
  if (g == nullptr || outLen == nullptr || aadLen < 0 || inLen < 0 ||
      (aad == nullptr && aadLen > 0) || ((in == nullptr || out == nullptr) && inLen > 0)) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "AES-GCM update: missing argument");
    return 0;
  }
  std::lock_guard<std::mutex> lk(g->mu);
  *outLen = 0;
  if (g->state == kIdle && !begin(lib, g, enc)) return 0;
  if (g->state != (enc ? kEncrypting : kDecrypting)) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES-GCM: the message in progress goes the other way");
    return 0;
  }
  int n = 0;
  if (aadLen > 0) {
    // GCM authenticates additional data ahead of the text, so once text has been seen no more is
    // taken. Before that it may come in several calls.
    if (g->text) {
      callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES-GCM: additional data after text");
      return 0;
    }
    if (EVP_CipherUpdate(g->evp, nullptr, &n, aad, aadLen) != 1) {
      callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-GCM additional data refused");
      return 0;
    }
  }
  if (inLen > 0) {
    if (EVP_CipherUpdate(g->evp, out, &n, in, inLen) != 1) {
      callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-GCM update failed");
      return 0;
    }
    g->text = true;
    *outLen = n;
  }
  return 1;
}

bool ccmArgs(const unsigned char* key, int keyLen, const unsigned char* nonce, int nonceLen,
             const unsigned char* aad, int aadLen, const unsigned char* in, int inLen,
             const unsigned char* out, const unsigned char* tag, int tagLen) {
  // Key, nonce and tag are required even for an empty message, while in, out and aad may be null
  // when their length is 0.
  return key != nullptr && validKeyLen(keyLen) && nonce != nullptr && nonceLen >= 7 && nonceLen <= 13 &&
         tag != nullptr && tagLen >= 4 && tagLen <= 16 && tagLen % 2 == 0 && aadLen >= 0 && inLen >= 0 &&
         (aad != nullptr || aadLen == 0) && ((in != nullptr && out != nullptr) || inLen == 0);
}

int ccm(void* lib, int enc, const unsigned char* key, int keyLen, const unsigned char* nonce,
        int nonceLen, const unsigned char* aad, int aadLen, const unsigned char* in, int inLen,
        unsigned char* out, unsigned char* tag, int tagLen) {
  if (!ccmArgs(key, keyLen, nonce, nonceLen, aad, aadLen, in, inLen, out, tag, tagLen)) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER,
               "AES-CCM needs a 16, 24 or 32-byte key, a 7 to 13-byte nonce and an even tag of 4 to 16 bytes");
    return 0;
  }
  const EVP_CIPHER* cipher =
      cipherByName(lib, keyLen == 16 ? "AES-128-CCM" : keyLen == 24 ? "AES-192-CCM" : "AES-256-CCM");
  if (cipher == nullptr) return 0;
  EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
  if (e == nullptr) {
    callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
    return 0;
  }
  unsigned char none = 0;
  int n = 0;
  // The order matters in CCM: nonce and tag lengths go in before the key and nonce, and the total
  // text length before any additional data, because the lengths and the nonce enter the first
  // block it authenticates. For decryption the expected tag is given here too. The chain stops at
  // the first failing step.
  bool ok = EVP_CipherInit_ex2(e, cipher, nullptr, nullptr, enc, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_SET_IVLEN, nonceLen, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_SET_TAG, tagLen, enc ? nullptr : tag) == 1 &&
            EVP_CipherInit_ex2(e, nullptr, key, nonce, enc, nullptr) == 1 &&
            EVP_CipherUpdate(e, nullptr, &n, nullptr, inLen) == 1 &&
            (aadLen == 0 || EVP_CipherUpdate(e, nullptr, &n, aad, aadLen) == 1);
  if (!ok) {
    EVP_CIPHER_CTX_free(e);
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-CCM could not start");
    return 0;
  }
  // CCM takes the text in one call. For an empty message none stands in for both pointers, as null
  // ones would make OpenSSL treat the call as a length or additional data. When decrypting, this
  // call also checks the tag, so no final step follows.
  const bool passed = EVP_CipherUpdate(e, inLen > 0 ? out : &none, &n, inLen > 0 ? in : &none, inLen) == 1;
  if (enc) {
    int fin = 0;
    ok = passed && EVP_CipherFinal_ex(e, &none, &fin) == 1 &&
         EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_GET_TAG, tagLen, tag) == 1;
  } else {
    ok = passed;
  }
  EVP_CIPHER_CTX_free(e);
  if (!ok) {
    // Wipes whatever the failed call wrote, so text whose tag did not match is not left in out.
    if (inLen > 0) OPENSSL_cleanse(out, static_cast<size_t>(inLen));
    callFailed(lib, CRX_ERROR, CRX_LIBRARY_VERIFICATION_FAILED,
               enc ? "AES-CCM encryption failed" : "AES-CCM tag does not match");
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" CRX_AES_GCM_CTX* CRXLIB_FN(AES_GCM_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  void* block = ownAlloc(sizeof(CRX_AES_GCM_CTX), __FILE__, __LINE__);
  // The parentheses zero the members before the constructor runs, so the context starts without
  // key, IV or message. The memory comes from ownAlloc, so the object must end with an explicit
  // destructor call and ownFree, not with delete.
  CRX_AES_GCM_CTX* g = block != nullptr ? new (block) CRX_AES_GCM_CTX() : nullptr;
  if (g != nullptr) g->evp = EVP_CIPHER_CTX_new();
  if (g == nullptr || g->evp == nullptr) {
    if (g != nullptr) g->~CRX_AES_GCM_CTX();
    ownFree(block);
    callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
    return nullptr;
  }
  return g;
}

// Takes no lock, as the mutex itself is destroyed here: the caller must make sure that no other
// thread still uses the context. The IV block goes first, while the struct that points to it is
// alive. Null is accepted.
extern "C" void CRXLIB_FN(AES_GCM_CTX_free)(void* lib, CRX_AES_GCM_CTX* gcm) {
  CRXLIB_NEED(lib, );
  if (gcm == nullptr) return;
  EVP_CIPHER_CTX_free(gcm->evp);   // cleanses the key schedule
  ownFree(gcm->iv);
  gcm->~CRX_AES_GCM_CTX();
  ownFree(gcm);
}

// Key and IV can be given together or in separate calls; a null pointer with length 0 leaves that
// part as it is. Once the arguments are accepted, the message in progress and the stored tag are
// dropped, even if installing the key then fails.
extern "C" int CRXLIB_FN(AES_GCM_Init)(void* lib, CRX_AES_GCM_CTX* gcm, const unsigned char* iv, int ivLen,
                                       const unsigned char* key, int keyLen) {
  CRXLIB_NEED(lib, kBadContext);
  const bool keyOk = key != nullptr ? validKeyLen(keyLen) : keyLen == 0;
  const bool ivOk = iv != nullptr ? ivLen >= 1 && ivLen <= kMaxIv : ivLen == 0;
  if (gcm == nullptr || !keyOk || !ivOk) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER,
               "AES_GCM_Init needs a 16, 24 or 32-byte key (or none) and an IV of 1 to 128 bytes (or none)");
    return 0;
  }
  std::lock_guard<std::mutex> lk(gcm->mu);
  gcm->state = kIdle;
  gcm->haveTag = false;
  if (key != nullptr) {
    gcm->invocations = 0;
    if (!installKey(lib, gcm, key, keyLen)) return 0;
  }
  if (iv != nullptr && !setIv(gcm, iv, ivLen)) {
    callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
    return 0;
  }
  return 1;
}

extern "C" int CRXLIB_FN(AES_GCM_CTX_ctrl)(void* lib, CRX_AES_GCM_CTX* gcm, int type, int arg, void* ptr) {
  CRXLIB_NEED(lib, kBadContext);
  if (gcm == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "AES_GCM_CTX_ctrl without a context");
    return 0;
  }
  {
    std::lock_guard<std::mutex> lk(gcm->mu);
    switch (type) {
      case CRX_GCM_CTRL_RESET:
        if (arg < 0 || arg > 3) break;
        if (arg & 1) forgetKey(gcm);
        if (arg & 3) gcm->state = kIdle;
        return 1;
      case CRX_GCM_CTRL_GET_IVLEN:
        if (ptr == nullptr) break;
        std::memcpy(ptr, &gcm->ivLen, sizeof gcm->ivLen);
        return 1;
      case CRX_GCM_CTRL_GET_TAG:
        // The first arg bytes of the 16-byte tag are copied, so a caller can take a shortened one.
        // A tag is there after a successful AES_GCM_EncryptFinal, until the next AES_GCM_Init.
        if (ptr == nullptr || arg < 1 || arg > 16 || !gcm->haveTag) break;
        std::memcpy(ptr, gcm->tag, static_cast<size_t>(arg));
        return 1;
      default:
        break;
    }
  }
  callFailed(lib, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "AES_GCM_CTX_ctrl: request %d with argument %d refused",
             type, arg);
  return 0;
}

extern "C" int CRXLIB_FN(AES_GCM_EncryptUpdate)(void* lib, CRX_AES_GCM_CTX* gcm, const unsigned char* aad,
                                                int aadLen, const unsigned char* in, int inLen,
                                                unsigned char* out, int* outLen) {
  CRXLIB_NEED(lib, kBadContext);
  return update(lib, gcm, 1, aad, aadLen, in, inLen, out, outLen);
}

extern "C" int CRXLIB_FN(AES_GCM_DecryptUpdate)(void* lib, CRX_AES_GCM_CTX* gcm, const unsigned char* aad,
                                                int aadLen, const unsigned char* in, int inLen,
                                                unsigned char* out, int* outLen) {
  CRXLIB_NEED(lib, kBadContext);
  return update(lib, gcm, 0, aad, aadLen, in, inLen, out, outLen);
}

extern "C" int CRXLIB_FN(AES_GCM_EncryptFinal)(void* lib, CRX_AES_GCM_CTX* gcm, unsigned char* out,
                                               int* outLen, unsigned char* tag) {
  CRXLIB_NEED(lib, kBadContext);
  if (gcm == nullptr || tag == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "AES_GCM_EncryptFinal needs a context and a tag buffer");
    return 0;
  }
  std::lock_guard<std::mutex> lk(gcm->mu);
  if (outLen != nullptr) *outLen = 0;
  // Without a prior update this opens the message itself, so an empty text gets a tag too.
  if (gcm->state == kIdle && !begin(lib, gcm, 1)) return 0;
  if (gcm->state != kEncrypting) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES-GCM: the message in progress is a decryption");
    return 0;
  }
  unsigned char none[16];
  int n = 0;
  // Set before the OpenSSL calls, so the message is over even when they fail.
  gcm->state = kIdle;
  if (EVP_EncryptFinal_ex(gcm->evp, out != nullptr ? out : none, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(gcm->evp, EVP_CTRL_AEAD_GET_TAG, 16, gcm->tag) != 1) {
    callFailed(lib, CRX_OPENSSL_ERROR, CRX_INVALID_PARAMETER, "AES-GCM final step failed");
    return 0;
  }
  std::memcpy(tag, gcm->tag, 16);
  gcm->haveTag = true;
  if (outLen != nullptr) *outLen = n;
  return 1;
}

extern "C" int CRXLIB_FN(AES_GCM_DecryptFinal)(void* lib, CRX_AES_GCM_CTX* gcm, unsigned char* out,
                                               int* outLen, const unsigned char* tag, int tagLen) {
  CRXLIB_NEED(lib, kBadContext);
  if (gcm == nullptr || tag == nullptr || tagLen < 4 || tagLen > 16) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "AES_GCM_DecryptFinal needs a context and a 4 to 16-byte tag");
    return 0;
  }
  std::lock_guard<std::mutex> lk(gcm->mu);
  if (outLen != nullptr) *outLen = 0;
  if (gcm->state == kIdle && !begin(lib, gcm, 0)) return 0;
  if (gcm->state != kDecrypting) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES-GCM: the message in progress is an encryption");
    return 0;
  }
  unsigned char none[16];
  int n = 0;
  gcm->state = kIdle;
  // The expected tag has to be set first, as EVP_DecryptFinal_ex does the comparison; with a
  // shorter tagLen just those bytes are compared. On failure the caller must discard the text that
  // the updates returned.
  if (EVP_CIPHER_CTX_ctrl(gcm->evp, EVP_CTRL_AEAD_SET_TAG, tagLen, const_cast<unsigned char*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(gcm->evp, out != nullptr ? out : none, &n) <= 0) {
    callFailed(lib, CRX_ERROR, CRX_LIBRARY_VERIFICATION_FAILED, "AES-GCM tag does not match");
    return 0;
  }
  if (outLen != nullptr) *outLen = n;
  return 1;
}

extern "C" int CRXLIB_FN(AES_GCM_GenerateIV)(void* lib, CRX_AES_GCM_CTX* gcm, unsigned char* iv, int ivLen) {
  CRXLIB_NEED(lib, kBadContext);
  if (gcm == nullptr || iv == nullptr || ivLen < 12 || ivLen > kMaxIv) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "AES_GCM_GenerateIV needs a context and 12 to 128 bytes");
    return 0;
  }
  std::lock_guard<std::mutex> lk(gcm->mu);
  if (RAND_bytes_ex(provCtx(), iv, static_cast<size_t>(ivLen), 0) != 1 || !setIv(gcm, iv, ivLen)) {
    callFailed(lib, CRX_ERROR, CRX_UNABLE_TO_SET, "AES_GCM_GenerateIV: no IV");
    return 0;
  }
  return 1;
}

extern "C" int CRXLIB_FN(AES_GCM_GenerateIV_NIST)(void* lib, CRX_AES_GCM_CTX* gcm, const unsigned char* fixed,
                                                  int fixedLen, unsigned char* iv, int ivLen) {
  CRXLIB_NEED(lib, kBadContext);
  if (gcm == nullptr || fixed == nullptr || iv == nullptr || ivLen < 12 || ivLen > kMaxIv || fixedLen < 1 ||
      ivLen - fixedLen < 4) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER,
               "AES_GCM_GenerateIV_NIST needs a fixed field and an IV of 12 to 128 bytes with 4 left for the counter");
    return 0;
  }
  std::lock_guard<std::mutex> lk(gcm->mu);
  if (gcm->keyLen == 0) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES_GCM_GenerateIV_NIST needs the key first");
    return 0;
  }
  const int width = ivLen - fixedLen;
  // The counter must fit the bytes left beside the fixed field. With a 12-byte IV and 8 fixed
  // bytes width is 4, and at 2^32 the shift gives 1 and the call is refused. From width 8 on the
  // shift would reach the full 64 bits, which C++ leaves undefined, so the largest value is the
  // stop instead.
  const bool used = width < 8 ? gcm->invocations >> (8 * width) != 0 : gcm->invocations == UINT64_MAX;
  if (used) {
    callFailed(lib, CRX_ERROR, CRX_INVALID_STATE, "AES-GCM invocation counter used up for this key");
    return 0;
  }
  std::memcpy(iv, fixed, static_cast<size_t>(fixedLen));
  uint64_t c = gcm->invocations;
  // Big-endian from the last byte: counter 258 in 4 bytes becomes 00 00 01 02. Counter bytes
  // beyond the eighth get 0.
  for (int i = ivLen - 1; i >= fixedLen; --i) {
    iv[i] = static_cast<unsigned char>(c);
    c >>= 8;
  }
  if (!setIv(gcm, iv, ivLen)) {
    callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
    return 0;
  }
  // Counted once setIv has taken the IV, so a failed call does not use up a value.
  ++gcm->invocations;
  return 1;
}

extern "C" int CRXLIB_FN(AES_CCM_Encrypt)(void* lib, const unsigned char* key, int keyLen,
                                          const unsigned char* nonce, int nonceLen, const unsigned char* aad,
                                          int aadLen, const unsigned char* in, int inLen, unsigned char* out,
                                          unsigned char* tag, int tagLen) {
  CRXLIB_NEED(lib, kBadContext);
  return ccm(lib, 1, key, keyLen, nonce, nonceLen, aad, aadLen, in, inLen, out, tag, tagLen);
}

extern "C" int CRXLIB_FN(AES_CCM_Decrypt)(void* lib, const unsigned char* key, int keyLen,
                                          const unsigned char* nonce, int nonceLen, const unsigned char* aad,
                                          int aadLen, const unsigned char* in, int inLen, unsigned char* out,
                                          const unsigned char* tag, int tagLen) {
  CRXLIB_NEED(lib, kBadContext);
  // The cast serves the signature shared with encryption; with enc 0 the tag is just read.
  return ccm(lib, 0, key, keyLen, nonce, nonceLen, aad, aadLen, in, inLen, out,
             const_cast<unsigned char*>(tag), tagLen);
}
