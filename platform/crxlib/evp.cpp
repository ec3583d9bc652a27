// Digest, cipher, base64, envelope and signature entries, random bytes, DES keys, error queue
// and object names.
#include "platform/crxlib/internal.h"

#include <cstring>

#include <openssl/des.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

using namespace crxlib;

// --- digests ---

extern "C" int CRXLIB_FN(EVP_MD_CTX_free)(void* lib, EVP_MD_CTX* ctx) {
  // CRXLIB_NEED makes the entry itself return its second argument when lib is not a live context.
  // The -2 given here differs from OpenSSL's own 1, 0 and -1, so a caller can tell a refused
  // handle from a failed call.
  CRXLIB_NEED(lib, kBadContext);
  EVP_MD_CTX_free(ctx);
  // OpenSSL's free returns nothing and accepts null, so 1 says only that lib was accepted.
  return 1;
}

extern "C" int CRXLIB_FN(EVP_MD_CTX_copy)(void* lib, EVP_MD_CTX* out, const EVP_MD_CTX* in) {
  CRXLIB_NEED(lib, kBadContext);
  // OpenSSL resets out before copying, so a digest in progress there is dropped.
  return EVP_MD_CTX_copy(out, in);
}

extern "C" int CRXLIB_FN(EVP_MD_CTX_cleanup)(void* lib, EVP_MD_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // The reset empties the context but does not release it; the caller still owes EVP_MD_CTX_free.
  return EVP_MD_CTX_reset(ctx);
}

extern "C" int CRXLIB_FN(EVP_MD_type)(void* lib, const EVP_MD* md) {
  CRXLIB_NEED(lib, kBadContext);
  // NID_undef is 0, so a null digest stays distinct from the -2 of a refused lib.
  return md != nullptr ? EVP_MD_get_type(md) : NID_undef;
}

extern "C" int CRXLIB_FN(EVP_MD_size)(void* lib, const EVP_MD* md) {
  CRXLIB_NEED(lib, kBadContext);
  return md != nullptr ? EVP_MD_get_size(md) : -1;
}

extern "C" int CRXLIB_FN(EVP_MD_block_size)(void* lib, const EVP_MD* md) {
  CRXLIB_NEED(lib, kBadContext);
  return md != nullptr ? EVP_MD_get_block_size(md) : -1;
}

extern "C" int CRXLIB_FN(EVP_DigestInit)(void* lib, EVP_MD_CTX* ctx, const EVP_MD* type) {
  CRXLIB_NEED(lib, kBadContext);
  // The context is reset first, so padding out an old calculation is not needed, but its
  // unfinished state is lost.
  return EVP_DigestInit(ctx, type);
}

extern "C" int CRXLIB_FN(EVP_DigestUpdate)(void* lib, EVP_MD_CTX* ctx, const void* d, size_t cnt) {
  CRXLIB_NEED(lib, kBadContext);
  return EVP_DigestUpdate(ctx, d, cnt);
}

extern "C" int CRXLIB_FN(EVP_DigestFinal)(void* lib, EVP_MD_CTX* ctx, unsigned char* md,
                                          unsigned int* s) {
  CRXLIB_NEED(lib, kBadContext);
  // This form resets ctx after writing the digest, so the next use must begin with EVP_DigestInit.
  // digestOfCopy below works on a copy to avoid ending the caller's calculation.
  return EVP_DigestFinal(ctx, md, s);
}

extern "C" const EVP_MD* CRXLIB_FN(EVP_get_digestbyname)(void* lib, const char* name) {
  CRXLIB_NEED(lib, nullptr);
  // The method is fetched once per name and shared through a cache, so the caller must not free
  // it. A null result has its reason in the thread's status.
  return digestByName(lib, name);
}

extern "C" EVP_MD_CTX* CRXLIB_FN(EVP_MD_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // A null pointer cannot carry a reason, so it goes into the thread's status. Success leaves that
  // status as it was.
  if (ctx == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return ctx;
}

extern "C" const EVP_MD* CRXLIB_FN(EVP_MD_CTX_md)(void* lib, const EVP_MD_CTX* ctx) {
  CRXLIB_NEED(lib, nullptr);
  // The pointer is borrowed: no reference is taken for the caller.
  return ctx != nullptr ? EVP_MD_CTX_get0_md(ctx) : nullptr;
}

extern "C" void CRXLIB_FN(EVP_MD_CTX_init)(void* lib, EVP_MD_CTX* ctx) {
  // The empty second argument turns the macro's return into a plain one, as a void entry requires.
  CRXLIB_NEED(lib, );
  if (ctx == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "EVP_MD_CTX_init without a context");
    return;
  }
  // This is a reset of an existing object, not the setup of raw storage: ctx must come from
  // EVP_MD_CTX_new, since the type is opaque.
  EVP_MD_CTX_reset(ctx);
  // With no result to return, success shows only in the status; recording it also supersedes an
  // earlier failure of this thread.
  callOk(lib);
}

// --- ciphers ---

extern "C" int CRXLIB_FN(EVP_CIPHER_CTX_free)(void* lib, EVP_CIPHER_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  EVP_CIPHER_CTX_free(ctx);
  return 1;
}

extern "C" int CRXLIB_FN(EVP_CIPHER_CTX_cleanup)(void* lib, EVP_CIPHER_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // The cipher, key and IV are dropped, while ctx itself stays allocated and can be initialised
  // again.
  return EVP_CIPHER_CTX_reset(ctx);
}

extern "C" int CRXLIB_FN(EVP_CIPHER_CTX_set_key_length)(void* lib, EVP_CIPHER_CTX* ctx, int keylen) {
  CRXLIB_NEED(lib, kBadContext);
  // The length applies to the cipher already chosen in ctx. Call an init with the cipher and a
  // null key, then this, then an init with a null cipher and the key; naming the cipher again
  // would reset the length.
  return EVP_CIPHER_CTX_set_key_length(ctx, keylen);
}

extern "C" int CRXLIB_FN(EVP_CIPHER_CTX_set_padding)(void* lib, EVP_CIPHER_CTX* ctx, int pad) {
  CRXLIB_NEED(lib, kBadContext);
  // With pad 0 the total input of a block cipher must be a multiple of its block size, or the
  // final call fails.
  return EVP_CIPHER_CTX_set_padding(ctx, pad);
}

extern "C" int CRXLIB_FN(EVP_CIPHER_block_size)(void* lib, const EVP_CIPHER* cipher) {
  CRXLIB_NEED(lib, kBadContext);
  return cipher != nullptr ? EVP_CIPHER_get_block_size(cipher) : -1;
}

extern "C" int CRXLIB_FN(EVP_CIPHER_key_length)(void* lib, const EVP_CIPHER* cipher) {
  CRXLIB_NEED(lib, kBadContext);
  return cipher != nullptr ? EVP_CIPHER_get_key_length(cipher) : -1;
}

extern "C" int CRXLIB_FN(EVP_CIPHER_iv_length)(void* lib, const EVP_CIPHER* cipher) {
  CRXLIB_NEED(lib, kBadContext);
  // Zero is a real answer here, for a mode such as ECB that takes no IV, so a null cipher gets -1
  // instead.
  return cipher != nullptr ? EVP_CIPHER_get_iv_length(cipher) : -1;
}

extern "C" int CRXLIB_FN(EVP_CIPHER_type)(void* lib, const EVP_CIPHER* cipher) {
  CRXLIB_NEED(lib, kBadContext);
  // NID_undef does not prove that cipher was null: OpenSSL also gives it for ciphers without an
  // object identifier.
  return cipher != nullptr ? EVP_CIPHER_get_type(cipher) : NID_undef;
}

extern "C" int CRXLIB_FN(EVP_EncryptInit)(void* lib, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher,
                                          const unsigned char* key, const unsigned char* iv) {
  CRXLIB_NEED(lib, kBadContext);
  // A non-null cipher resets ctx first, which discards padding, key length and flags set earlier;
  // make those settings after this call. A null cipher keeps the current one and only supplies the
  // key or IV.
  return EVP_EncryptInit(ctx, cipher, key, iv);
}

extern "C" int CRXLIB_FN(EVP_EncryptUpdate)(void* lib, EVP_CIPHER_CTX* ctx, unsigned char* out,
                                            int* outl, const unsigned char* in, int inl) {
  CRXLIB_NEED(lib, kBadContext);
  // Output can lag behind input: with a 16-byte block, 20 bytes in give 16 out and 4 held for the
  // next call. Size out for inl plus one block less a byte.
  return EVP_EncryptUpdate(ctx, out, outl, in, inl);
}

extern "C" int CRXLIB_FN(EVP_EncryptFinal)(void* lib, EVP_CIPHER_CTX* ctx, unsigned char* out,
                                           int* outl) {
  CRXLIB_NEED(lib, kBadContext);
  // Unlike EVP_DigestFinal this does not reset ctx, so the key material stays in it until cleanup,
  // a new cipher or free.
  return EVP_EncryptFinal(ctx, out, outl);
}

extern "C" int CRXLIB_FN(EVP_DecryptInit)(void* lib, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher,
                                          const unsigned char* key, const unsigned char* iv) {
  CRXLIB_NEED(lib, kBadContext);
  return EVP_DecryptInit(ctx, cipher, key, iv);
}

extern "C" int CRXLIB_FN(EVP_DecryptUpdate)(void* lib, EVP_CIPHER_CTX* ctx, unsigned char* out,
                                            int* outl, const unsigned char* in, int inl) {
  CRXLIB_NEED(lib, kBadContext);
  // With padding on, the last full block is held back because it may be padding: 32 bytes in give
  // 16 out, and the rest comes from the final call.
  return EVP_DecryptUpdate(ctx, out, outl, in, inl);
}

extern "C" int CRXLIB_FN(EVP_DecryptFinal)(void* lib, EVP_CIPHER_CTX* ctx, unsigned char* out,
                                           int* outl) {
  CRXLIB_NEED(lib, kBadContext);
  // Bad padding or a wrong authentication tag shows up only here, after EVP_DecryptUpdate has
  // already handed out plaintext, so callers must not act on that data before this returns 1.
  return EVP_DecryptFinal(ctx, out, outl);
}

extern "C" int CRXLIB_FN(EVP_CIPHER_CTX_ctrl)(void* lib, EVP_CIPHER_CTX* ctx, int type, int arg,
                                              void* ptr) {
  CRXLIB_NEED(lib, kBadContext);
  // What arg and ptr mean, and how large ptr's buffer must be, depends on type; nothing is checked
  // here.
  return EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr);
}

extern "C" uint64_t CRXLIB_FN(EVP_CIPHER_CTX_flags)(void* lib, const EVP_CIPHER_CTX* ctx) {
  // The cast turns -2 into 0xFFFFFFFFFFFFFFFE, which has nearly every flag bit set. Compare the
  // whole value before testing single bits.
  CRXLIB_NEED(lib, static_cast<uint64_t>(kBadContext));
  const EVP_CIPHER* cipher = ctx != nullptr ? EVP_CIPHER_CTX_get0_cipher(ctx) : nullptr;
  // These are the flags of the cipher method, not those put on the context by
  // EVP_CIPHER_CTX_set_flags. Zero also stands for a null ctx or one without a cipher.
  return cipher != nullptr ? EVP_CIPHER_get_flags(cipher) : 0;
}

extern "C" const EVP_CIPHER* CRXLIB_FN(EVP_get_cipherbyname)(void* lib, const char* name) {
  CRXLIB_NEED(lib, nullptr);
  // As with digests, the result is a shared cached method that the caller must not free.
  return cipherByName(lib, name);
}

extern "C" EVP_CIPHER_CTX* CRXLIB_FN(EVP_CIPHER_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return ctx;
}

extern "C" const EVP_CIPHER* CRXLIB_FN(EVP_CIPHER_CTX_cipher)(void* lib, const EVP_CIPHER_CTX* ctx) {
  CRXLIB_NEED(lib, nullptr);
  return ctx != nullptr ? EVP_CIPHER_CTX_get0_cipher(ctx) : nullptr;
}

extern "C" void CRXLIB_FN(EVP_CIPHER_CTX_init)(void* lib, EVP_CIPHER_CTX* ctx) {
  CRXLIB_NEED(lib, );
  if (ctx == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "EVP_CIPHER_CTX_init without a context");
    return;
  }
  // A context already in use loses its cipher and key here.
  EVP_CIPHER_CTX_reset(ctx);
  callOk(lib);
}

extern "C" void CRXLIB_FN(EVP_CIPHER_CTX_set_flags)(void* lib, EVP_CIPHER_CTX* ctx, int flags) {
  CRXLIB_NEED(lib, );
  // The flags are added to those already set. A null ctx is ignored and leaves no status.
  if (ctx != nullptr) EVP_CIPHER_CTX_set_flags(ctx, flags);
}

// --- envelopes and signatures ---

extern "C" int CRXLIB_FN(EVP_OpenInit)(void* lib, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type,
                                       const unsigned char* ek, int ekl, const unsigned char* iv,
                                       EVP_PKEY* priv) {
  CRXLIB_NEED(lib, kBadContext);
  // With a null priv OpenSSL only selects the cipher and returns 1, so the setup can be split:
  // first the type, then a call with a null type, the encrypted key and priv.
  return EVP_OpenInit(ctx, type, ek, ekl, iv, priv);
}

extern "C" int CRXLIB_FN(EVP_OpenFinal)(void* lib, EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
  CRXLIB_NEED(lib, kBadContext);
  // OpenSSL defines EVP_OpenUpdate as EVP_DecryptUpdate, so the envelope's data passes through
  // that entry on the same ctx between EVP_OpenInit and this call.
  return EVP_OpenFinal(ctx, out, outl);
}

extern "C" int CRXLIB_FN(EVP_SealInit)(void* lib, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type,
                                       unsigned char** ek, int* ekl, unsigned char* iv,
                                       EVP_PKEY** pubk, int npubk) {
  CRXLIB_NEED(lib, kBadContext);
  // One random key is made and encrypted to each public key: ek[i] needs room for the size of
  // pubk[i], and ekl[i] receives the length used. The IV is written, not read. Success returns
  // npubk, so three recipients give 3 and a test for 1 would be wrong.
  return EVP_SealInit(ctx, type, ek, ekl, iv, pubk, npubk);
}

extern "C" int CRXLIB_FN(EVP_SealFinal)(void* lib, EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
  CRXLIB_NEED(lib, kBadContext);
  return EVP_SealFinal(ctx, out, outl);
}

namespace {

// The providers cannot sign with this library's MD2: for an RSA key the PKCS#1 v1.5
// DigestInfo is built here and signed or checked as it stands.  False when ctx and key
// are not such a pair.
bool md2DigestInfo(EVP_MD_CTX* ctx, EVP_PKEY* pkey, unsigned char info[34]) {
  const EVP_MD* md = EVP_MD_CTX_get0_md(ctx);
  // A null provider marks a method built in the program rather than fetched, so an MD2 that comes
  // from a provider takes the ordinary path. A null or non-RSA key is declined too, and the
  // callers then leave it to OpenSSL.
  if (md == nullptr || EVP_MD_get0_provider(md) != nullptr || EVP_MD_get_type(md) != NID_md2 || pkey == nullptr ||
      EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA)
    return false;
  static const unsigned char kPrefix[18] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                            0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
  // Only the first 18 of the 34 bytes are filled; the callers put the 16-byte digest at info + 18.
  std::memcpy(info, kPrefix, sizeof kPrefix);
  return true;
}

// The digest of a copy of ctx (ctx stays as it was), into out; false on failure.
bool digestOfCopy(EVP_MD_CTX* ctx, unsigned char* out) {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int n = 0;
  // The tests run in order, so nothing touches a copy that could not be allocated. out has room
  // for 16 bytes only, which is why callers come here only after md2DigestInfo has matched MD2.
  const bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, ctx) == 1 && EVP_DigestFinal_ex(copy, out, &n) == 1 &&
                  n == 16;
  // Freeing null is allowed, so this also covers the failed allocation.
  EVP_MD_CTX_free(copy);
  return ok;
}

}  // namespace

extern "C" int CRXLIB_FN(EVP_SignFinal)(void* lib, EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s,
                                        EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, kBadContext);
  unsigned char info[34];
  // Every other digest or key type goes to OpenSSL with this build's provider context, from which
  // the signature algorithm is fetched.
  if (!md2DigestInfo(ctx, pkey, info)) return EVP_SignFinal_ex(ctx, md, s, pkey, provCtx(), nullptr);
  // The length is cleared before anything can fail, so a failed MD2 signature leaves 0 and not a
  // stale size.
  if (s != nullptr) *s = 0;
  if (md == nullptr || s == nullptr || !digestOfCopy(ctx, info + 18)) return 0;
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_pkey(provCtx(), pkey, nullptr);
  // The capacity is taken from the key, not from the caller: md must hold that many bytes, such as
  // 256 for a 2048-bit key.
  size_t len = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  // No signature digest is set on pc, so info is padded and signed unchanged. Setting one would
  // make OpenSSL expect a bare hash and wrap it again. PKCS#1 v1.5 padding takes at least 11
  // bytes, so the modulus needs 34 + 11 = 45 bytes or more.
  const bool ok = pc != nullptr && EVP_PKEY_sign_init(pc) == 1 && EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_sign(pc, md, &len, info, sizeof info) == 1;
  EVP_PKEY_CTX_free(pc);
  if (!ok) return 0;
  *s = static_cast<unsigned int>(len);
  return 1;
}

extern "C" int CRXLIB_FN(EVP_VerifyFinal)(void* lib, EVP_MD_CTX* ctx, const unsigned char* sigbuf,
                                          unsigned int siglen, EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, kBadContext);
  unsigned char info[34];
  if (!md2DigestInfo(ctx, pkey, info)) return EVP_VerifyFinal_ex(ctx, sigbuf, siglen, pkey, provCtx(), nullptr);
  // On the MD2 path -1 means that the check could not be made, while 0 means that the signature
  // does not match. Callers must compare with 1, because -1 and -2 also count as true.
  if (sigbuf == nullptr || !digestOfCopy(ctx, info + 18)) return -1;
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_pkey(provCtx(), pkey, nullptr);
  int rc = -1;
  // rc stays -1 unless the whole setup succeeds; after that any result of the verify other than 1
  // becomes 0.
  if (pc != nullptr && EVP_PKEY_verify_init(pc) == 1 && EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PADDING) == 1)
    rc = EVP_PKEY_verify(pc, sigbuf, siglen, info, sizeof info) == 1 ? 1 : 0;
  EVP_PKEY_CTX_free(pc);
  return rc;
}

// --- base64 ---

extern "C" EVP_ENCODE_CTX* CRXLIB_FN(EVP_ENCODE_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return ctx;
}

extern "C" int CRXLIB_FN(EVP_ENCODE_CTX_free)(void* lib, EVP_ENCODE_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  EVP_ENCODE_CTX_free(ctx);
  return 1;
}

extern "C" void CRXLIB_FN(EVP_EncodeInit)(void* lib, EVP_ENCODE_CTX* ctx) {
  CRXLIB_NEED(lib, );
  if (ctx == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "EVP_EncodeInit without a context");
    return;
  }
  // OpenSSL writes through ctx without a null test, hence the check above. Any partial line still
  // held in ctx is forgotten.
  EVP_EncodeInit(ctx);
  callOk(lib);
}

extern "C" void CRXLIB_FN(EVP_EncodeUpdate)(void* lib, EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl,
                                            const unsigned char* in, int inl) {
  CRXLIB_NEED(lib, );
  // The input pointer is not part of this check; the caller must supply inl readable bytes.
  if (ctx == nullptr || out == nullptr || outl == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "EVP_EncodeUpdate without a context or output");
    return;
  }
  // Output comes in lines of 48 input bytes: 100 bytes give two lines of 64 characters and a
  // newline, 130 in all, plus a NUL, and 4 bytes stay in ctx. OpenSSL also returns 0 when inl is
  // zero or less, so an empty chunk records this status.
  if (EVP_EncodeUpdate(ctx, out, outl, in, inl) != 1)
    callFailed(lib, CRX_ERROR, CRX_INVALID_PARAMETER, "EVP_EncodeUpdate failed");
}

extern "C" void CRXLIB_FN(EVP_EncodeFinal)(void* lib, EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl) {
  CRXLIB_NEED(lib, );
  if (ctx == nullptr || out == nullptr || outl == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "EVP_EncodeFinal without a context or output");
    return;
  }
  // Writes the held bytes as a last line. The 4 left over from 100 become 8 characters and a
  // newline, so outl is 9, with a NUL after them.
  EVP_EncodeFinal(ctx, out, outl);
}

extern "C" void CRXLIB_FN(EVP_DecodeInit)(void* lib, EVP_ENCODE_CTX* ctx) {
  CRXLIB_NEED(lib, );
  if (ctx == nullptr) {
    callFailed(lib, CRX_ERROR, CRX_NULL_PARAMETER, "EVP_DecodeInit without a context");
    return;
  }
  EVP_DecodeInit(ctx);
  callOk(lib);
}

extern "C" int CRXLIB_FN(EVP_DecodeUpdate)(void* lib, EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl,
                                           const unsigned char* in, int inl) {
  CRXLIB_NEED(lib, kBadContext);
  // Here 0 is not a failure: it reports that the end of the base64 data was reached. 1 means more
  // may follow and -1 means malformed input.
  return EVP_DecodeUpdate(ctx, out, outl, in, inl);
}

extern "C" int CRXLIB_FN(EVP_DecodeFinal)(void* lib, EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl) {
  CRXLIB_NEED(lib, kBadContext);
  return EVP_DecodeFinal(ctx, out, outl);
}

extern "C" int CRXLIB_FN(EVP_EncodeBlock)(void* lib, unsigned char* t, const unsigned char* f, int n) {
  CRXLIB_NEED(lib, kBadContext);
  // Works without a context and adds no newlines. The result leaves out the NUL that is also
  // written: 20 bytes return 28 but need 29 bytes at t.
  return EVP_EncodeBlock(t, f, n);
}

extern "C" int CRXLIB_FN(EVP_DecodeBlock)(void* lib, unsigned char* t, const unsigned char* f, int n) {
  CRXLIB_NEED(lib, kBadContext);
  // Padding is counted as data: the 28 characters made from 20 bytes return 21, and the caller
  // must subtract one for each trailing '='.
  return EVP_DecodeBlock(t, f, n);
}

// --- random bytes and DES keys ---

extern "C" int CRXLIB_FN(RAND_bytes)(void* lib, unsigned char* buf, int num) {
  CRXLIB_NEED(lib, kBadContext);
  // Without this test a negative count would turn into a huge size_t in the cast below.
  if (num < 0) return 0;
  return RAND_bytes_ex(provCtx(), buf, static_cast<size_t>(num), 0);
}

// The bytes go in as additional input of a reseed, so they never replace the generator's
// own entropy.
extern "C" void CRXLIB_FN(RAND_seed)(void* lib, const void* buf, int num) {
  CRXLIB_NEED(lib, );
  if (buf == nullptr || num <= 0) return;
  // The primary generator seeds the per-thread ones that RAND_bytes and DES_random_key draw from,
  // so the bytes reach those through their own reseeding.
  EVP_RAND_CTX* primary = RAND_get0_primary(provCtx());
  if (primary == nullptr ||
      EVP_RAND_reseed(primary, 0, nullptr, 0, static_cast<const unsigned char*>(buf),
                      static_cast<size_t>(num)) != 1)
    callFailed(lib, CRX_ERROR, CRX_UNABLE_TO_SET, "RAND_seed: the generator could not be reseeded");
}

extern "C" int CRXLIB_FN(DES_random_key)(void* lib, DES_cblock* ret) {
  CRXLIB_NEED(lib, kBadContext);
  if (ret == nullptr) return 0;
  do {
    // ret points to the whole 8-byte block, so sizeof *ret is 8. Key bytes come from the private
    // generator, apart from the one behind RAND_bytes.
    if (RAND_priv_bytes_ex(provCtx(), *ret, sizeof *ret, 0) != 1) return 0;
    // Parity must be set before the weak-key test, which compares whole bytes with keys of odd
    // parity; the other way round a weak key could slip past.
    DES_set_odd_parity(ret);
  } while (DES_is_weak_key(ret) != 0);
  return 1;
}

extern "C" void CRXLIB_FN(DES_set_odd_parity)(void* lib, DES_cblock* key) {
  CRXLIB_NEED(lib, );
  // Only the low bit of each byte changes, to make its count of ones odd: 0x00 becomes 0x01 and
  // 0x03 becomes 0x02.
  if (key != nullptr) DES_set_odd_parity(key);
}

// --- error queue and object names ---

extern "C" uint64_t CRXLIB_FN(ERR_get_error)(void* lib) {
  CRXLIB_NEED(lib, 0);
  // Removes and returns the thread's oldest error. lib is only checked and selects no queue:
  // contexts used on one thread share it. 0 means an empty queue or a refused lib.
  return ERR_get_error();
}

extern "C" uint64_t CRXLIB_FN(ERR_peek_error)(void* lib) {
  CRXLIB_NEED(lib, 0);
  return ERR_peek_error();
}

extern "C" uint64_t CRXLIB_FN(ERR_peek_last_error)(void* lib) {
  CRXLIB_NEED(lib, 0);
  // Gives the newest error, where EVP-style callers of ERR_peek_error get the oldest; neither
  // removes it.
  return ERR_peek_last_error();
}

extern "C" char* CRXLIB_FN(ERR_error_string)(void* lib, unsigned long e, char* buf) {
  CRXLIB_NEED(lib, nullptr);
  // OpenSSL's own buffer for a null buf is shared by all threads; this one is the thread's.
  static thread_local char own[256];
  if (buf == nullptr) {
    // The text lasts until this thread's next call with a null buf.
    ERR_error_string_n(e, own, sizeof own);
    return own;
  }
  // No length is passed on, and OpenSSL assumes at least 256 bytes at buf. ERR_error_string_n
  // takes smaller buffers.
  return ERR_error_string(e, buf);
}

extern "C" void CRXLIB_FN(ERR_error_string_n)(void* lib, unsigned long e, char* buf, size_t len) {
  CRXLIB_NEED(lib, );
  // A length of 0 leaves no room even for the NUL, so nothing is written.
  if (buf != nullptr && len > 0) ERR_error_string_n(e, buf, len);
}

extern "C" const char* CRXLIB_FN(ERR_lib_error_string)(void* lib, unsigned long e) {
  CRXLIB_NEED(lib, nullptr);
  return ERR_lib_error_string(e);
}

extern "C" const char* CRXLIB_FN(ERR_func_error_string)(void* lib, unsigned long e) {
  CRXLIB_NEED(lib, nullptr);
  // OpenSSL 3 keeps no function names in error codes and returns null here, so callers must accept
  // null as the normal answer.
  return ERR_func_error_string(e);
}

extern "C" const char* CRXLIB_FN(ERR_reason_error_string)(void* lib, unsigned long e) {
  CRXLIB_NEED(lib, nullptr);
  return ERR_reason_error_string(e);
}

extern "C" void CRXLIB_FN(ERR_clear_error)(void* lib) {
  CRXLIB_NEED(lib, );
  // Empties the thread's whole queue, including errors left by calls made with another lib.
  ERR_clear_error();
}

// OpenSSL 3 frees a thread's error state by itself; nothing is left to remove.
extern "C" void CRXLIB_FN(ERR_remove_state)(void* lib, unsigned long /*pid*/) { CRXLIB_NEED(lib, ); }

extern "C" const char* CRXLIB_FN(OBJ_nid2sn)(void* lib, int n) {
  CRXLIB_NEED(lib, nullptr);
  // The name belongs to OpenSSL's table and must not be freed; an unknown number gives null.
  return OBJ_nid2sn(n);
}

extern "C" int CRXLIB_FN(OBJ_txt2nid)(void* lib, const char* s) {
  CRXLIB_NEED(lib, kBadContext);
  // Short names, long names and dotted numbers are accepted; unknown text gives NID_undef just as
  // null does.
  return s != nullptr ? OBJ_txt2nid(s) : NID_undef;
}
