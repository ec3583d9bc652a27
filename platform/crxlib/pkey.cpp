// Key-object, RSA, Diffie-Hellman, DSA, PKCS#8, PKCS#5/#12 and big-number entries.
#include "platform/crxlib/internal.h"

#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using namespace crxlib;

// --- key objects ---

extern "C" EVP_PKEY* CRXLIB_FN(EVP_PKEY_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  EVP_PKEY* k = EVP_PKEY_new();
  if (k == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return k;
}

extern "C" void CRXLIB_FN(EVP_PKEY_free)(void* lib, EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, );
  // Drops one reference; the key itself goes away with the last one.
  EVP_PKEY_free(pkey);
}

extern "C" int CRXLIB_FN(EVP_PKEY_bits)(void* lib, const EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, kBadContext);
  // Gives the key length in bits, for RSA that of the modulus.
  return EVP_PKEY_get_bits(pkey);
}

extern "C" int CRXLIB_FN(EVP_PKEY_size)(void* lib, const EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, kBadContext);
  // Gives the largest output in bytes that an operation with this key can need, so callers can
  // size buffers with it.
  return EVP_PKEY_get_size(pkey);
}

extern "C" int CRXLIB_FN(EVP_PKEY_decrypt)(void* lib, unsigned char* dec_key, const unsigned char* enc_key,
                                           int enc_key_len, EVP_PKEY* private_key) {
  CRXLIB_NEED(lib, kBadContext);
  // The old OpenSSL call works with RSA keys only and uses PKCS#1 v1.5 padding. It returns the
  // length of the recovered key, and zero or less on failure.
  return EVP_PKEY_decrypt_old(dec_key, enc_key, enc_key_len, private_key);
}

extern "C" int CRXLIB_FN(EVP_PKEY_encrypt)(void* lib, unsigned char* enc_key, const unsigned char* key,
                                           int key_len, EVP_PKEY* pub_key) {
  CRXLIB_NEED(lib, kBadContext);
  // Also RSA only, with PKCS#1 v1.5 padding; enc_key must have room for EVP_PKEY_size bytes.
  return EVP_PKEY_encrypt_old(enc_key, key, key_len, pub_key);
}

extern "C" int CRXLIB_FN(EVP_PKEY_set1_RSA)(void* lib, EVP_PKEY* pkey, RSA* key) {
  CRXLIB_NEED(lib, kBadContext);
  // set1 takes a reference of its own, so the caller still has to release key with RSA_free.
  return EVP_PKEY_set1_RSA(pkey, key);
}

extern "C" RSA* CRXLIB_FN(EVP_PKEY_get1_RSA)(void* lib, EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, nullptr);
  // get1 adds a reference that the caller must drop with RSA_free; a key of another type gives
  // null.
  return EVP_PKEY_get1_RSA(pkey);
}

extern "C" int CRXLIB_FN(EVP_PKEY_set1_DH)(void* lib, EVP_PKEY* pkey, DH* key) {
  CRXLIB_NEED(lib, kBadContext);
  // The caller keeps its own reference to the DH key, as with the RSA entry.
  return EVP_PKEY_set1_DH(pkey, key);
}

extern "C" DH* CRXLIB_FN(EVP_PKEY_get1_DH)(void* lib, EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, nullptr);
  // The result carries its own reference and outlives pkey until DH_free.
  return EVP_PKEY_get1_DH(pkey);
}

extern "C" int CRXLIB_FN(EVP_PKEY_set1_DSA)(void* lib, EVP_PKEY* pkey, DSA* key) {
  CRXLIB_NEED(lib, kBadContext);
  // The caller's reference to the DSA key remains the caller's to free.
  return EVP_PKEY_set1_DSA(pkey, key);
}

extern "C" DSA* CRXLIB_FN(EVP_PKEY_get1_DSA)(void* lib, EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, nullptr);
  // The added reference is dropped with DSA_free.
  return EVP_PKEY_get1_DSA(pkey);
}

extern "C" EVP_PKEY* CRXLIB_FN(d2i_PrivateKey)(void* lib, int type, EVP_PKEY** a, const unsigned char** pp,
                                               long length) {
  CRXLIB_NEED(lib, nullptr);
  // The _ex form takes provCtx() so that the key is decoded in the library's own provider context,
  // not in OpenSSL's default one. On success *pp has moved past the bytes read, so callers must
  // keep the start of the buffer elsewhere.
  return d2i_PrivateKey_ex(type, a, pp, length, provCtx(), nullptr);
}

extern "C" EVP_PKEY* CRXLIB_FN(d2i_PublicKey)(void* lib, int type, EVP_PKEY** a, const unsigned char** pp,
                                              long length) {
  CRXLIB_NEED(lib, nullptr);
  // An EC public key does not name its curve in this encoding, so for that type *a must already
  // hold a key with the curve set.
  return d2i_PublicKey(type, a, pp, length);
}

// --- PKCS#8, PKCS#5, PKCS#12 ---

extern "C" EVP_PKEY* CRXLIB_FN(EVP_PKCS82PKEY)(void* lib, const PKCS8_PRIV_KEY_INFO* p8) {
  CRXLIB_NEED(lib, nullptr);
  // Builds a new key from the decoded structure in the library's provider context; p8 stays with
  // the caller.
  return EVP_PKCS82PKEY_ex(p8, provCtx(), nullptr);
}

extern "C" PKCS8_PRIV_KEY_INFO* CRXLIB_FN(EVP_PKEY2PKCS8)(void* lib, const EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, nullptr);
  // The result is a new structure, to be released with PKCS8_PRIV_KEY_INFO_free.
  return EVP_PKEY2PKCS8(pkey);
}

extern "C" PKCS8_PRIV_KEY_INFO* CRXLIB_FN(d2i_PKCS8_PRIV_KEY_INFO)(void* lib, PKCS8_PRIV_KEY_INFO** a,
                                                                   const unsigned char** in, long len) {
  CRXLIB_NEED(lib, nullptr);
  // Reads the unencrypted PKCS#8 form and moves *in past it.
  return d2i_PKCS8_PRIV_KEY_INFO(a, in, len);
}

extern "C" int CRXLIB_FN(i2d_PKCS8_PRIV_KEY_INFO)(void* lib, const PKCS8_PRIV_KEY_INFO* a,
                                                  unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // The i2d calls share one convention. A null out only returns the length; a null *out makes
  // OpenSSL allocate the buffer; otherwise the bytes are written at *out, which is then moved past
  // them. Callers usually ask for the length first, then encode.
  return i2d_PKCS8_PRIV_KEY_INFO(a, out);
}

extern "C" void CRXLIB_FN(PKCS8_PRIV_KEY_INFO_free)(void* lib, PKCS8_PRIV_KEY_INFO* a) {
  CRXLIB_NEED(lib, );
  PKCS8_PRIV_KEY_INFO_free(a);
}

extern "C" X509_ALGOR* CRXLIB_FN(PKCS5_pbe_set)(void* lib, int alg, int iter, const unsigned char* salt,
                                                int saltlen) {
  CRXLIB_NEED(lib, nullptr);
  // With a null salt OpenSSL draws a random one, and provCtx() says which context supplies it.
  return PKCS5_pbe_set_ex(alg, iter, salt, saltlen, provCtx());
}

extern "C" X509_ALGOR* CRXLIB_FN(PKCS5_pbe2_set)(void* lib, const EVP_CIPHER* cipher, int iter,
                                                 unsigned char* salt, int saltlen) {
  CRXLIB_NEED(lib, nullptr);
  // The null IV asks OpenSSL for a random one, and -1 leaves the choice of the PRF to OpenSSL.
  return PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, provCtx());
}

extern "C" unsigned char* CRXLIB_FN(PKCS12_pbe_crypt)(void* lib, const X509_ALGOR* algor, const char* pass,
                                                      int passlen, const unsigned char* in, int inlen,
                                                      unsigned char** data, int* datalen, int en_de) {
  CRXLIB_NEED(lib, nullptr);
  // en_de is 1 to encrypt and 0 to decrypt. The output is a new buffer, returned and also stored
  // in *data, which the caller must free; its length goes to *datalen.
  return PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, data, datalen, en_de, provCtx(), nullptr);
}

extern "C" void CRXLIB_FN(X509_ALGOR_free)(void* lib, X509_ALGOR* a) {
  CRXLIB_NEED(lib, );
  // Releases the results of both PKCS5 entries above, with their parameters.
  X509_ALGOR_free(a);
}

// --- RSA ---

extern "C" RSA* CRXLIB_FN(RSA_fixed_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  // The new key has no components yet; they must be set before it is used.
  RSA* r = RSA_new();
  if (r == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return r;
}

extern "C" void CRXLIB_FN(RSA_free)(void* lib, RSA* rsa) {
  CRXLIB_NEED(lib, );
  // Drops a reference, so a key also held by an EVP_PKEY lives on.
  RSA_free(rsa);
}

extern "C" RSA* CRXLIB_FN(RSA_generate_key)(void* lib, int bits, unsigned long e, CRX_GEN_CB callback,
                                            void* cb_arg) {
  CRXLIB_NEED(lib, nullptr);
  // The exponent is a plain integer and must be odd, for example 65537. The new key belongs to the
  // caller; null means that generation failed.
  return RSA_generate_key(bits, e, callback, cb_arg);
}

extern "C" int CRXLIB_FN(RSA_check_key)(void* lib, const RSA* rsa) {
  CRXLIB_NEED(lib, kBadContext);
  // Needs the private parts including the primes, so it does not suit a public-only key. Only 1
  // means that the key is consistent.
  return RSA_check_key(rsa);
}

extern "C" int CRXLIB_FN(RSA_private_encrypt)(void* lib, int flen, const unsigned char* from,
                                              unsigned char* to, RSA* rsa, int padding) {
  CRXLIB_NEED(lib, kBadContext);
  // Applies the private key to the bytes as given, without hashing. With PKCS#1 v1.5 padding flen
  // may be at most RSA_size - 11, so 245 for a 2048-bit key.
  return RSA_private_encrypt(flen, from, to, rsa, padding);
}

extern "C" int CRXLIB_FN(RSA_private_decrypt)(void* lib, int flen, const unsigned char* from,
                                              unsigned char* to, RSA* rsa, int padding) {
  CRXLIB_NEED(lib, kBadContext);
  // Returns the number of bytes recovered or -1, and 0 is a valid length for an empty message.
  return RSA_private_decrypt(flen, from, to, rsa, padding);
}

extern "C" int CRXLIB_FN(RSA_public_encrypt)(void* lib, int flen, const unsigned char* from,
                                             unsigned char* to, RSA* rsa, int padding) {
  CRXLIB_NEED(lib, kBadContext);
  // The output is RSA_size bytes long whatever flen is, so the buffer behind to must hold that
  // many.
  return RSA_public_encrypt(flen, from, to, rsa, padding);
}

extern "C" int CRXLIB_FN(RSA_public_decrypt)(void* lib, int flen, const unsigned char* from,
                                             unsigned char* to, RSA* rsa, int padding) {
  CRXLIB_NEED(lib, kBadContext);
  // Recovers what the private key was applied to; comparing it with the expected value is left to
  // the caller.
  return RSA_public_decrypt(flen, from, to, rsa, padding);
}

extern "C" int CRXLIB_FN(RSA_sign)(void* lib, int type, const unsigned char* m, unsigned int m_length,
                                   unsigned char* sigret, unsigned int* siglen, RSA* rsa) {
  CRXLIB_NEED(lib, kBadContext);
  // m is the finished digest, not the message, and type is the NID of its algorithm. sigret needs
  // RSA_size bytes.
  return RSA_sign(type, m, m_length, sigret, siglen, rsa);
}

extern "C" int CRXLIB_FN(RSA_verify)(void* lib, int type, const unsigned char* m, unsigned int m_length,
                                     const unsigned char* sigbuf, unsigned int siglen, RSA* rsa) {
  CRXLIB_NEED(lib, kBadContext);
  // type must be the NID used for signing, since it is part of the signed data. Only 1 means that
  // the signature matches.
  return RSA_verify(type, m, m_length, sigbuf, siglen, rsa);
}

extern "C" int CRXLIB_FN(RSA_size)(void* lib, const RSA* rsa) {
  CRXLIB_NEED(lib, kBadContext);
  // Gives the modulus length in bytes: 256 for a 2048-bit key.
  return RSA_size(rsa);
}

extern "C" void CRXLIB_FN(RSA_blinding_off)(void* lib, RSA* rsa) {
  CRXLIB_NEED(lib, );
  // OpenSSL reads through the pointer here without testing it, unlike in RSA_free, hence the
  // check.
  if (rsa != nullptr) RSA_blinding_off(rsa);
}

extern "C" int CRXLIB_FN(i2d_RSAPrivateKey)(void* lib, const RSA* a, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // Writes the private key as unencrypted DER, so the buffer needs the same care as the key.
  return i2d_RSAPrivateKey(a, out);
}

extern "C" int CRXLIB_FN(i2d_RSAPublicKey)(void* lib, const RSA* a, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // Writes only modulus and exponent (PKCS#1), without the algorithm identifier of a
  // SubjectPublicKeyInfo.
  return i2d_RSAPublicKey(a, out);
}

extern "C" int CRXLIB_FN(RSA_X931_derive_ex)(void* lib, RSA* rsa, BIGNUM* p1, BIGNUM* p2, BIGNUM* q1,
                                             BIGNUM* q2, const BIGNUM* Xp1, const BIGNUM* Xp2,
                                             const BIGNUM* Xp, const BIGNUM* Xq1, const BIGNUM* Xq2,
                                             const BIGNUM* Xq, const BIGNUM* e, BN_GENCB* cb) {
  CRXLIB_NEED(lib, kBadContext);
  // Derives the primes from the X values and then the rest of the key. If only one prime can be
  // derived so far, OpenSSL returns 2, so a caller must tell 1 from 2.
  return RSA_X931_derive_ex(rsa, p1, p2, q1, q2, Xp1, Xp2, Xp, Xq1, Xq2, Xq, e, cb);
}

// --- Diffie-Hellman ---

extern "C" DH* CRXLIB_FN(DH_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  // Starts without prime and generator; both must be set before DH_generate_key.
  DH* d = DH_new();
  if (d == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return d;
}

extern "C" void CRXLIB_FN(DH_free)(void* lib, DH* dh) {
  CRXLIB_NEED(lib, );
  DH_free(dh);
}

extern "C" DH* CRXLIB_FN(DH_generate_parameters)(void* lib, int prime_len, int generator,
                                                 CRX_GEN_CB callback, void* cb_arg) {
  CRXLIB_NEED(lib, nullptr);
  // Searches for a safe prime, which can take long for large sizes; the callback reports progress.
  // The result has parameters but no key pair.
  return DH_generate_parameters(prime_len, generator, callback, cb_arg);
}

extern "C" int CRXLIB_FN(DH_generate_key)(void* lib, DH* dh) {
  CRXLIB_NEED(lib, kBadContext);
  // Needs the parameters in dh. A private key already set is kept, and only the public key is
  // computed from it.
  return DH_generate_key(dh);
}

extern "C" int CRXLIB_FN(DH_check)(void* lib, const DH* dh, int* codes) {
  CRXLIB_NEED(lib, kBadContext);
  // A result of 1 says only that the check ran; the verdict is in *codes, where 0 means no problem
  // was found.
  return DH_check(dh, codes);
}

extern "C" int CRXLIB_FN(DH_size)(void* lib, const DH* dh) {
  CRXLIB_NEED(lib, kBadContext);
  // Gives the prime's length in bytes, which is the room DH_compute_key needs.
  return DH_size(dh);
}

extern "C" int CRXLIB_FN(DH_compute_key)(void* lib, unsigned char* key, const BIGNUM* pub_key, DH* dh) {
  CRXLIB_NEED(lib, kBadContext);
  // Leading zero bytes of the secret are dropped, so the result can be shorter than DH_size, say
  // 255 instead of 256. Callers must use the returned length, and -1 means failure.
  return DH_compute_key(key, pub_key, dh);
}

extern "C" int CRXLIB_FN(i2d_DHparams)(void* lib, const DH* a, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // Encodes the parameters only, never the key pair.
  return i2d_DHparams(a, out);
}

extern "C" DH* CRXLIB_FN(d2i_DHparams)(void* lib, DH** a, const unsigned char** pp, long length) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_DHparams(a, pp, length);
}

extern "C" const BIGNUM* CRXLIB_FN(DH_get_PublicKey)(void* lib, const DH* dh) {
  CRXLIB_NEED(lib, nullptr);
  // The number still belongs to dh and must not be freed or used after it. The accessor does not
  // test its argument, so null is handled here.
  return dh != nullptr ? DH_get0_pub_key(dh) : nullptr;
}

// --- DSA ---

extern "C" DSA* CRXLIB_FN(DSA_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  // The new object has neither parameters nor keys.
  DSA* d = DSA_new();
  if (d == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return d;
}

extern "C" void CRXLIB_FN(DSA_free)(void* lib, DSA* dsa) {
  CRXLIB_NEED(lib, );
  DSA_free(dsa);
}

extern "C" DSA* CRXLIB_FN(DSA_generate_parameters)(void* lib, int bits, unsigned char* seed, int seed_len,
                                                   int* counter_ret, unsigned long* h_ret,
                                                   CRX_GEN_CB callback, void* cb_arg) {
  CRXLIB_NEED(lib, nullptr);
  // A null seed lets OpenSSL pick one; counter_ret and h_ret may be null if the caller does not
  // want them.
  return DSA_generate_parameters(bits, seed, seed_len, counter_ret, h_ret, callback, cb_arg);
}

extern "C" int CRXLIB_FN(DSA_generate_key)(void* lib, DSA* a) {
  CRXLIB_NEED(lib, kBadContext);
  // Needs the parameters to be set in a and adds the key pair to it.
  return DSA_generate_key(a);
}

extern "C" int CRXLIB_FN(DSA_sign)(void* lib, int type, const unsigned char* dgst, int dlen,
                                   unsigned char* sig, unsigned int* siglen, DSA* dsa) {
  CRXLIB_NEED(lib, kBadContext);
  // OpenSSL ignores type for DSA. sig needs DSA_size bytes, and *siglen receives the length really
  // used.
  return DSA_sign(type, dgst, dlen, sig, siglen, dsa);
}

extern "C" int CRXLIB_FN(DSA_verify)(void* lib, int type, const unsigned char* dgst, int dgst_len,
                                     const unsigned char* sigbuf, int siglen, DSA* dsa) {
  CRXLIB_NEED(lib, kBadContext);
  // 1 is a good signature, 0 a wrong one and -1 an error, so callers must compare with 1 and not
  // just test for nonzero.
  return DSA_verify(type, dgst, dgst_len, sigbuf, siglen, dsa);
}

extern "C" int CRXLIB_FN(DSA_size)(void* lib, const DSA* dsa) {
  CRXLIB_NEED(lib, kBadContext);
  // This is the upper limit for a DER signature; a given signature may be shorter.
  return DSA_size(dsa);
}

extern "C" DH* CRXLIB_FN(DSA_dup_DH)(void* lib, const DSA* r) {
  CRXLIB_NEED(lib, nullptr);
  // Makes a separate DH object from the DSA values, to be released with DH_free; r is unchanged.
  return DSA_dup_DH(r);
}

extern "C" int CRXLIB_FN(i2d_DSAparams)(void* lib, const DSA* a, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  return i2d_DSAparams(a, out);
}

extern "C" int CRXLIB_FN(i2d_DSAPublicKey)(void* lib, const DSA* a, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  return i2d_DSAPublicKey(a, out);
}

extern "C" int CRXLIB_FN(i2d_DSAPrivateKey)(void* lib, const DSA* a, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // The private key is written unencrypted.
  return i2d_DSAPrivateKey(a, out);
}

extern "C" int CRXLIB_FN(i2d_DSA_PUBKEY)(void* lib, const DSA* a, unsigned char** pp) {
  CRXLIB_NEED(lib, kBadContext);
  // Writes a SubjectPublicKeyInfo, which d2i_DSA_PUBKEY reads back; d2i_DSAPublicKey expects a
  // different layout.
  return i2d_DSA_PUBKEY(a, pp);
}

extern "C" DSA* CRXLIB_FN(d2i_DSAparams)(void* lib, DSA** a, const unsigned char** pp, long length) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_DSAparams(a, pp, length);
}

extern "C" DSA* CRXLIB_FN(d2i_DSAPublicKey)(void* lib, DSA** a, const unsigned char** pp, long length) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_DSAPublicKey(a, pp, length);
}

extern "C" DSA* CRXLIB_FN(d2i_DSAPrivateKey)(void* lib, DSA** a, const unsigned char** pp, long length) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_DSAPrivateKey(a, pp, length);
}

extern "C" DSA* CRXLIB_FN(d2i_DSA_PUBKEY)(void* lib, DSA** a, const unsigned char** pp, long length) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_DSA_PUBKEY(a, pp, length);
}

extern "C" DSA_SIG* CRXLIB_FN(DSA_SIG_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  return DSA_SIG_new();
}

extern "C" void CRXLIB_FN(DSA_SIG_free)(void* lib, DSA_SIG* sig) {
  CRXLIB_NEED(lib, );
  DSA_SIG_free(sig);
}

extern "C" int CRXLIB_FN(i2d_DSA_SIG)(void* lib, const DSA_SIG* sig, unsigned char** pp) {
  CRXLIB_NEED(lib, kBadContext);
  // Writes the same DER sequence of r and s that DSA_sign puts out.
  return i2d_DSA_SIG(sig, pp);
}

extern "C" DSA_SIG* CRXLIB_FN(d2i_DSA_SIG)(void* lib, DSA_SIG** sig, const unsigned char** pp, long length) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_DSA_SIG(sig, pp, length);
}

// --- big numbers ---

extern "C" BIGNUM* CRXLIB_FN(BN_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  return BN_new();
}

extern "C" void CRXLIB_FN(BN_clear_free)(void* lib, BIGNUM* a) {
  CRXLIB_NEED(lib, );
  // Wipes the number before freeing it, which suits secret values.
  BN_clear_free(a);
}

extern "C" BN_CTX* CRXLIB_FN(BN_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  // Scratch space for the modular and division entries, tied to the library's provider context.
  // One context must not be used by two threads at once.
  return BN_CTX_new_ex(provCtx());
}

extern "C" void CRXLIB_FN(BN_CTX_free)(void* lib, BN_CTX* c) {
  CRXLIB_NEED(lib, );
  BN_CTX_free(c);
}

extern "C" BIGNUM* CRXLIB_FN(BN_bin2bn)(void* lib, const unsigned char* s, int len, BIGNUM* ret) {
  CRXLIB_NEED(lib, nullptr);
  // Bytes are big-endian: 01 00 gives 256. A null ret makes a new number; otherwise ret is
  // overwritten and returned.
  return BN_bin2bn(s, len, ret);
}

extern "C" int CRXLIB_FN(BN_bn2bin)(void* lib, const BIGNUM* a, unsigned char* to) {
  CRXLIB_NEED(lib, kBadContext);
  // There is no length argument, so the buffer must be large enough beforehand. Leading zeros are
  // not written: 256 takes two bytes and zero takes none.
  return BN_bn2bin(a, to);
}

extern "C" int CRXLIB_FN(BN_num_bits)(void* lib, const BIGNUM* a) {
  CRXLIB_NEED(lib, kBadContext);
  // Leading zero bits do not count: 255 gives 8, 256 gives 9 and zero gives 0.
  return BN_num_bits(a);
}

extern "C" int CRXLIB_FN(BN_cmp)(void* lib, const BIGNUM* a, const BIGNUM* b) {
  CRXLIB_NEED(lib, kBadContext);
  // Signs count, so -5 is less than 3.
  return BN_cmp(a, b);
}

extern "C" int CRXLIB_FN(BN_add)(void* lib, BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
  CRXLIB_NEED(lib, kBadContext);
  // r may be the same number as a or b.
  return BN_add(r, a, b);
}

extern "C" int CRXLIB_FN(BN_sub)(void* lib, BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
  CRXLIB_NEED(lib, kBadContext);
  return BN_sub(r, a, b);
}

extern "C" int CRXLIB_FN(BN_mod_mul)(void* lib, BIGNUM* r, const BIGNUM* a, const BIGNUM* b,
                                     const BIGNUM* m, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // The result lies between 0 and m - 1: 7 * 8 mod 10 is 6.
  return BN_mod_mul(r, a, b, m, ctx);
}

extern "C" int CRXLIB_FN(BN_mod_exp)(void* lib, BIGNUM* r, const BIGNUM* a, const BIGNUM* p,
                                     const BIGNUM* m, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // Computes a to the power p modulo m: 3^4 mod 5 is 1.
  return BN_mod_exp(r, a, p, m, ctx);
}

extern "C" int CRXLIB_FN(BN_div)(void* lib, BIGNUM* dv, BIGNUM* rem, const BIGNUM* m, const BIGNUM* d,
                                 BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // Rounds towards zero: -7 divided by 2 gives -3, remainder -1. dv or rem may be null if
  // unwanted; a zero divisor fails.
  return BN_div(dv, rem, m, d, ctx);
}
