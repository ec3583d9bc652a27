// Elliptic-curve key, group, point, ECDSA and ECDH entries.
#include "platform/crxlib/internal.h"

#include <openssl/ec.h>

using namespace crxlib;

// --- keys ---

extern "C" EC_KEY* CRXLIB_FN(EC_KEY_new)(void* lib) {
  // Every entry runs this check on lib before it touches OpenSSL; the second argument is what the
  // caller gets back when the check fails, so it has to suit the entry's return type.
  CRXLIB_NEED(lib, nullptr);
  // The key comes up empty: a curve must be attached with EC_KEY_set_group, or read in by a
  // decoder, before key generation or signing can work.
  EC_KEY* k = EC_KEY_new_ex(provCtx(), nullptr);
  // A null from OpenSSL is reported as out of memory here. Only this entry and
  // EC_KEY_new_by_curve_name call callFailed; the others hand the failure value back without a
  // report of their own.
  if (k == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return k;
}

extern "C" EC_KEY* CRXLIB_FN(EC_KEY_new_by_curve_name)(void* lib, int nid) {
  CRXLIB_NEED(lib, nullptr);
  // The new key already has its group set from nid but holds no public or private part yet. An nid
  // that names no built-in curve gives null, hence the unsupported-value report with the number in
  // it.
  EC_KEY* k = EC_KEY_new_by_curve_name_ex(provCtx(), nullptr, nid);
  if (k == nullptr) callFailed(lib, CRX_ERROR, CRX_UNSUPPORTED_VALUE, "Curve %d not available", nid);
  return k;
}

extern "C" void CRXLIB_FN(EC_KEY_free)(void* lib, EC_KEY* key) {
  // The second argument is left empty because a void entry has no value to return.
  CRXLIB_NEED(lib, );
  // Drops one reference; the key is destroyed only when the last holder lets go, and null is
  // accepted.
  EC_KEY_free(key);
}

extern "C" EC_KEY* CRXLIB_FN(EC_KEY_dup)(void* lib, const EC_KEY* src) {
  CRXLIB_NEED(lib, nullptr);
  return EC_KEY_dup(src);
}

extern "C" int CRXLIB_FN(EC_KEY_generate_key)(void* lib, EC_KEY* key) {
  CRXLIB_NEED(lib, kBadContext);
  // Needs a group on the key already; fills in both the private scalar and the matching public
  // point.
  return EC_KEY_generate_key(key);
}

extern "C" int CRXLIB_FN(EC_KEY_check_key)(void* lib, const EC_KEY* key) {
  CRXLIB_NEED(lib, kBadContext);
  // Tests that the public point lies on the curve and has the right order and, if a private scalar
  // is present, that the two belong together.
  return EC_KEY_check_key(key);
}

extern "C" int CRXLIB_FN(EC_KEY_set_group)(void* lib, EC_KEY* key, const EC_GROUP* group) {
  CRXLIB_NEED(lib, kBadContext);
  // The key stores its own copy of the group, so the caller still owns and frees the one passed
  // in. The point and scalar setters below copy as well.
  return EC_KEY_set_group(key, group);
}

extern "C" int CRXLIB_FN(EC_KEY_set_public_key)(void* lib, EC_KEY* key, const EC_POINT* pub) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_KEY_set_public_key(key, pub);
}

extern "C" int CRXLIB_FN(EC_KEY_set_private_key)(void* lib, EC_KEY* key, const BIGNUM* prv) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_KEY_set_private_key(key, prv);
}

extern "C" const EC_GROUP* CRXLIB_FN(EC_KEY_get0_group)(void* lib, const EC_KEY* key) {
  CRXLIB_NEED(lib, nullptr);
  // A get0 result is borrowed: it belongs to the key, must not be freed, and dies with the key.
  return EC_KEY_get0_group(key);
}

extern "C" const EC_POINT* CRXLIB_FN(EC_KEY_get0_public_key)(void* lib, const EC_KEY* key) {
  CRXLIB_NEED(lib, nullptr);
  return EC_KEY_get0_public_key(key);
}

extern "C" const BIGNUM* CRXLIB_FN(EC_KEY_get0_private_key)(void* lib, const EC_KEY* key) {
  CRXLIB_NEED(lib, nullptr);
  return EC_KEY_get0_private_key(key);
}

extern "C" int CRXLIB_FN(EVP_PKEY_set1_EC_KEY)(void* lib, EVP_PKEY* pkey, EC_KEY* key) {
  CRXLIB_NEED(lib, kBadContext);
  // Adds a reference rather than taking the caller's, so the caller still has to free key.
  return EVP_PKEY_set1_EC_KEY(pkey, key);
}

extern "C" EC_KEY* CRXLIB_FN(EVP_PKEY_get1_EC_KEY)(void* lib, EVP_PKEY* pkey) {
  CRXLIB_NEED(lib, nullptr);
  // Unlike the get0 getters, this returns a reference the caller must release with EC_KEY_free; it
  // is null when pkey holds another kind of key.
  return EVP_PKEY_get1_EC_KEY(pkey);
}

// --- encodings ---

extern "C" EC_KEY* CRXLIB_FN(d2i_ECPrivateKey)(void* lib, EC_KEY** key, const unsigned char** in, long len) {
  CRXLIB_NEED(lib, nullptr);
  // On success *in moves past the bytes consumed, so callers should keep their own copy of the
  // buffer's start. An existing *key is reused, and its group serves when the encoding leaves out
  // the curve parameters.
  return d2i_ECPrivateKey(key, in, len);
}

extern "C" int CRXLIB_FN(i2d_ECPrivateKey)(void* lib, const EC_KEY* key, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // With out null only the length is returned; with *out null a buffer is allocated; otherwise the
  // bytes go to *out, which is then advanced past them.
  return i2d_ECPrivateKey(key, out);
}

extern "C" EC_KEY* CRXLIB_FN(d2i_ECParameters)(void* lib, EC_KEY** key, const unsigned char** in, long len) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_ECParameters(key, in, len);
}

extern "C" int CRXLIB_FN(i2d_ECParameters)(void* lib, const EC_KEY* key, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  return i2d_ECParameters(key, out);
}

extern "C" EC_KEY* CRXLIB_FN(o2i_ECPublicKey)(void* lib, EC_KEY** key, const unsigned char** in, long len) {
  CRXLIB_NEED(lib, nullptr);
  // The input is a bare point with no curve identifier, so *key must already exist and have its
  // group set.
  return o2i_ECPublicKey(key, in, len);
}

extern "C" int CRXLIB_FN(i2o_ECPublicKey)(void* lib, const EC_KEY* key, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  // Size follows the key's point conversion form: uncompressed on P-256 it is 1 + 32 + 32 = 65
  // bytes, compressed 33.
  return i2o_ECPublicKey(key, out);
}

extern "C" EC_GROUP* CRXLIB_FN(d2i_ECPKParameters)(void* lib, EC_GROUP** a, const unsigned char** in,
                                                   long len) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_ECPKParameters(a, in, len);
}

extern "C" int CRXLIB_FN(i2d_ECPKParameters)(void* lib, const EC_GROUP* group, unsigned char** out) {
  CRXLIB_NEED(lib, kBadContext);
  return i2d_ECPKParameters(group, out);
}

// --- groups ---

extern "C" void CRXLIB_FN(EC_GROUP_free)(void* lib, EC_GROUP* group) {
  CRXLIB_NEED(lib, );
  EC_GROUP_free(group);
}

extern "C" const EC_METHOD* CRXLIB_FN(EC_GROUP_method_of)(void* lib, const EC_GROUP* group) {
  CRXLIB_NEED(lib, nullptr);
  // OpenSSL's plain group accessors dereference their argument, so null is answered here instead
  // of being passed down.
  return group != nullptr ? EC_GROUP_method_of(group) : nullptr;
}

extern "C" int CRXLIB_FN(EC_METHOD_get_field_type)(void* lib, const EC_METHOD* meth) {
  CRXLIB_NEED(lib, kBadContext);
  // The field type tells a caller whether the GFp or the GF2m variants below apply to the curve.
  return meth != nullptr ? EC_METHOD_get_field_type(meth) : NID_undef;
}

extern "C" const EC_POINT* CRXLIB_FN(EC_GROUP_get0_generator)(void* lib, const EC_GROUP* group) {
  CRXLIB_NEED(lib, nullptr);
  return group != nullptr ? EC_GROUP_get0_generator(group) : nullptr;
}

extern "C" int CRXLIB_FN(EC_GROUP_get_order)(void* lib, const EC_GROUP* group, BIGNUM* order, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_GROUP_get_order(group, order, ctx);
}

extern "C" int CRXLIB_FN(EC_GROUP_get_degree)(void* lib, const EC_GROUP* group) {
  CRXLIB_NEED(lib, kBadContext);
  // The degree is in bits, not bytes: P-521 gives 521, so one coordinate takes (521 + 7) / 8 = 66
  // bytes.
  return group != nullptr ? EC_GROUP_get_degree(group) : 0;
}

extern "C" int CRXLIB_FN(EC_GROUP_get_curve_GFp)(void* lib, const EC_GROUP* group, BIGNUM* p, BIGNUM* a,
                                                 BIGNUM* b, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // p, a and b are filled with copies; any of them may be null if not wanted.
  return EC_GROUP_get_curve_GFp(group, p, a, b, ctx);
}

extern "C" int CRXLIB_FN(EC_GROUP_get_curve_GF2m)(void* lib, const EC_GROUP* group, BIGNUM* p, BIGNUM* a,
                                                  BIGNUM* b, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_GROUP_get_curve_GF2m(group, p, a, b, ctx);
}

extern "C" void CRXLIB_FN(EC_GROUP_set_asn1_flag)(void* lib, EC_GROUP* group, int flag) {
  CRXLIB_NEED(lib, );
  // The flag decides whether i2d_ECPKParameters writes a curve name or the explicit parameters.
  if (group != nullptr) EC_GROUP_set_asn1_flag(group, flag);
}

// --- points ---

extern "C" EC_POINT* CRXLIB_FN(EC_POINT_new)(void* lib, const EC_GROUP* group) {
  CRXLIB_NEED(lib, nullptr);
  return EC_POINT_new(group);
}

extern "C" void CRXLIB_FN(EC_POINT_free)(void* lib, EC_POINT* point) {
  CRXLIB_NEED(lib, );
  EC_POINT_free(point);
}

extern "C" EC_POINT* CRXLIB_FN(EC_POINT_dup)(void* lib, const EC_POINT* src, const EC_GROUP* group) {
  CRXLIB_NEED(lib, nullptr);
  return EC_POINT_dup(src, group);
}

extern "C" int CRXLIB_FN(EC_POINT_get_affine_coordinates_GFp)(void* lib, const EC_GROUP* group,
                                                              const EC_POINT* p, BIGNUM* x, BIGNUM* y,
                                                              BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // Fails for the point at infinity, which has no affine coordinates.
  return EC_POINT_get_affine_coordinates_GFp(group, p, x, y, ctx);
}

extern "C" int CRXLIB_FN(EC_POINT_set_affine_coordinates_GFp)(void* lib, const EC_GROUP* group, EC_POINT* p,
                                                              const BIGNUM* x, const BIGNUM* y,
                                                              BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // Coordinates that do not satisfy the curve equation are refused, so the result must be checked
  // before p is used.
  return EC_POINT_set_affine_coordinates_GFp(group, p, x, y, ctx);
}

extern "C" int CRXLIB_FN(EC_POINT_get_affine_coordinates_GF2m)(void* lib, const EC_GROUP* group,
                                                               const EC_POINT* p, BIGNUM* x, BIGNUM* y,
                                                               BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_POINT_get_affine_coordinates_GF2m(group, p, x, y, ctx);
}

extern "C" int CRXLIB_FN(EC_POINT_set_affine_coordinates_GF2m)(void* lib, const EC_GROUP* group,
                                                               EC_POINT* p, const BIGNUM* x,
                                                               const BIGNUM* y, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_POINT_set_affine_coordinates_GF2m(group, p, x, y, ctx);
}

extern "C" int CRXLIB_FN(EC_POINT_is_on_curve)(void* lib, const EC_GROUP* group, const EC_POINT* point,
                                               BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // Three-way result from OpenSSL: 1 on the curve, 0 off it, -1 on error, so compare with 1
  // instead of testing for nonzero.
  return EC_POINT_is_on_curve(group, point, ctx);
}

extern "C" int CRXLIB_FN(EC_POINT_is_at_infinity)(void* lib, const EC_GROUP* group, const EC_POINT* p) {
  CRXLIB_NEED(lib, kBadContext);
  return EC_POINT_is_at_infinity(group, p);
}

extern "C" int CRXLIB_FN(EC_POINT_mul)(void* lib, const EC_GROUP* group, EC_POINT* r, const BIGNUM* n,
                                       const EC_POINT* q, const BIGNUM* m, BN_CTX* ctx) {
  CRXLIB_NEED(lib, kBadContext);
  // Computes r = generator * n + q * m. A null n drops the generator term, and null q and m leave
  // just generator * n.
  return EC_POINT_mul(group, r, n, q, m, ctx);
}

// --- ECDSA and ECDH ---

extern "C" ECDSA_SIG* CRXLIB_FN(ECDSA_SIG_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  return ECDSA_SIG_new();
}

extern "C" void CRXLIB_FN(ECDSA_SIG_free)(void* lib, ECDSA_SIG* sig) {
  CRXLIB_NEED(lib, );
  ECDSA_SIG_free(sig);
}

extern "C" int CRXLIB_FN(i2d_ECDSA_SIG)(void* lib, const ECDSA_SIG* sig, unsigned char** pp) {
  CRXLIB_NEED(lib, kBadContext);
  return i2d_ECDSA_SIG(sig, pp);
}

extern "C" ECDSA_SIG* CRXLIB_FN(d2i_ECDSA_SIG)(void* lib, ECDSA_SIG** sig, const unsigned char** pp, long len) {
  CRXLIB_NEED(lib, nullptr);
  return d2i_ECDSA_SIG(sig, pp, len);
}

extern "C" int CRXLIB_FN(ECDSA_sign)(void* lib, int type, const unsigned char* dgst, int dgstlen,
                                     unsigned char* sig, unsigned int* siglen, EC_KEY* eckey) {
  CRXLIB_NEED(lib, kBadContext);
  // sig must have room for ECDSA_size bytes; *siglen receives the actual length, which varies
  // between signatures because DER integers do.
  return ECDSA_sign(type, dgst, dgstlen, sig, siglen, eckey);
}

extern "C" int CRXLIB_FN(ECDSA_verify)(void* lib, int type, const unsigned char* dgst, int dgstlen,
                                       const unsigned char* sig, int siglen, EC_KEY* eckey) {
  CRXLIB_NEED(lib, kBadContext);
  // 1 means valid, 0 a wrong signature and -1 an error, so only 1 counts as success.
  return ECDSA_verify(type, dgst, dgstlen, sig, siglen, eckey);
}

extern "C" int CRXLIB_FN(ECDSA_size)(void* lib, const EC_KEY* eckey) {
  CRXLIB_NEED(lib, kBadContext);
  // This is the upper bound for a DER signature: on P-256 each integer takes up to 2 + 33 bytes,
  // and 2 more for the sequence make 72.
  return ECDSA_size(eckey);
}

extern "C" int CRXLIB_FN(ECDH_compute_key)(void* lib, void* out, size_t outlen, const EC_POINT* pub_key,
                                           const EC_KEY* ecdh, CRX_ECDH_KDF kdf) {
  CRXLIB_NEED(lib, kBadContext);
  // Returns the number of bytes written. With kdf null, out gets the shared x coordinate, cut to
  // outlen if that is shorter: on P-256, 32 bytes, or the first 16 when outlen is 16.
  return ECDH_compute_key(out, outlen, pub_key, ecdh, kdf);
}
