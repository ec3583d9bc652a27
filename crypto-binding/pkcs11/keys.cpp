// Crypto API key objects made from token objects, and key components as the token stores them.
#include "crypto-binding/pkcs11/keys.h"

#include <cstring>
#include <new>

#include <openssl/obj_mac.h>

#include "crypto-binding/pkcs11/der.h"

namespace tok {

namespace {

constexpr int kPkeyRsa = NID_rsaEncryption;

// An attribute that is present but empty counts as missing, so callers can treat true as "there is
// a value to encode".
bool attr(TokenObject* o, CK_ATTRIBUTE_TYPE t, Bytes* v) { return objGet(o, t, v) && !v->empty(); }

// The result is a new BIGNUM that the caller frees; the bytes are read as an unsigned big-endian
// number.
BIGNUM* bnOf(crxContext c, const Bytes& b) {
  return CRX_BN_bin2bn(c, b.empty() ? reinterpret_cast<const unsigned char*>("") : b.data(), static_cast<int>(b.size()),
                       nullptr);
}

// Bytes of an i2d call.
template <class F>
bool encodeWith(F f, Bytes* out) {
  // Encoders are called twice: with a null pointer to learn the length, then with a buffer. Zero,
  // negative or over 16777216 bytes is refused before anything is allocated.
  const int n = f(nullptr);
  if (n <= 0 || n > (1 << 24)) return false;
  out->assign(static_cast<size_t>(n), 0);
  // The encoder moves the pointer it is given past what it wrote, so it gets a copy and the vector
  // keeps the start of its buffer.
  unsigned char* p = out->data();
  if (f(&p) != n) {
    // The buffer may already hold part of a private key when the second call disagrees with the
    // first, so it is wiped and not just dropped.
    wipeBytes(*out);
    return false;
  }
  return true;
}

// Builds the PKCS#1 DER record from the object's attributes and lets the library decode it. On
// false, op may already own a pkey, so the caller must run freeKeys on it.
bool rsaKey(crxContext c, TokenObject* o, bool priv, Operation& op) {
  Bytes der;
  if (priv) {
    // The order is that of the RSAPrivateKey fields after the version: n, e, d, p, q, the two CRT
    // exponents, the coefficient. rsaComponents yields the same order. All eight are required, so
    // a private key stored with only n and d is refused.
    static const CK_ATTRIBUTE_TYPE kParts[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                               CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
    Bytes content;
    der::putSmall(content, 0);
    for (CK_ATTRIBUTE_TYPE t : kParts) {
      Bytes v;
      if (!attr(o, t, &v)) {
        wipeBytes(content);
        return false;
      }
      der::putUnsigned(content, v);
      wipeBytes(v);
    }
    der = der::sequence(content);
    wipeBytes(content);
    const unsigned char* p = der.data();
    op.pkey = CRX_d2i_PrivateKey(c, kPkeyRsa, nullptr, &p, static_cast<long>(der.size()));
  } else {
    Bytes n, e, content;
    if (!attr(o, CKA_MODULUS, &n) || !attr(o, CKA_PUBLIC_EXPONENT, &e)) return false;
    der::putUnsigned(content, n);
    der::putUnsigned(content, e);
    der = der::sequence(content);
    const unsigned char* p = der.data();
    op.pkey = CRX_d2i_PublicKey(c, kPkeyRsa, nullptr, &p, static_cast<long>(der.size()));
  }
  wipeBytes(der);
  if (op.pkey == nullptr) return false;
  // get1 takes a reference of its own, so op.rsa and op.pkey are each freed once, independently.
  op.rsa = CRX_EVP_PKEY_get1_RSA(c, op.pkey);
  return op.rsa != nullptr;
}

// CKA_VALUE means x for a private object and y for a public one, so v changes its role with priv.
bool dsaKey(crxContext c, TokenObject* o, bool priv, Operation& op) {
  Bytes p, q, g, v;
  if (!attr(o, CKA_PRIME, &p) || !attr(o, CKA_SUBPRIME, &q) || !attr(o, CKA_BASE, &g) || !attr(o, CKA_VALUE, &v))
    return false;
  Bytes content;
  if (priv) {
    // The private record also carries y = g^x mod p.
    BIGNUM *bp = bnOf(c, p), *bg = bnOf(c, g), *bx = bnOf(c, v), *by = CRX_BN_new(c);
    BN_CTX* bc = CRX_BN_CTX_new(c);
    // The chain stops at the first failed allocation, so the exponentiation runs only with all
    // five objects in place.
    bool ok = bp && bg && bx && by && bc && CRX_BN_mod_exp(c, by, bg, bx, bp, bc) == 1;
    Bytes y = ok ? bnBytes(c, by) : Bytes();
    CRX_BN_clear_free(c, bx);
    CRX_BN_clear_free(c, bp);
    CRX_BN_clear_free(c, bg);
    CRX_BN_clear_free(c, by);
    CRX_BN_CTX_free(c, bc);
    if (!ok) return false;
    der::putSmall(content, 0);
    // DSAPrivateKey order after the version is p, q, g, y, x; v is x here and must stay last.
    for (const Bytes* b : {&p, &q, &g, &y, &v}) der::putUnsigned(content, *b);
    const Bytes der = der::sequence(content);
    const unsigned char* d = der.data();
    op.dsa = CRX_d2i_DSAPrivateKey(c, nullptr, &d, static_cast<long>(der.size()));
    Bytes wipeMe = der;
    wipeBytes(wipeMe);
  } else {
    // The public record has another order than the private one: y comes first, then p, q, g.
    for (const Bytes* b : {&v, &p, &q, &g}) der::putUnsigned(content, *b);
    const Bytes der = der::sequence(content);
    const unsigned char* d = der.data();
    op.dsa = CRX_d2i_DSAPublicKey(c, nullptr, &d, static_cast<long>(der.size()));
  }
  wipeBytes(content);
  wipeBytes(v);
  if (op.dsa == nullptr) return false;
  op.pkey = CRX_EVP_PKEY_new(c);
  // set1 adds a reference for the pkey and leaves op.dsa with its own, so freeKeys releases both.
  return op.pkey != nullptr && CRX_EVP_PKEY_set1_DSA(c, op.pkey, op.dsa) == 1;
}

// Unlike RSA and DSA, the key is assembled through setters and not decoded from a record. The
// group g is owned here and is freed once on each path after it was decoded.
bool ecKey(crxContext c, TokenObject* o, bool priv, Operation& op) {
  Bytes params;
  if (!attr(o, CKA_EC_PARAMS, &params)) return false;
  EC_GROUP* g = ecGroup(c, params);
  if (g == nullptr) return false;
  bool ok = false;
  if (priv) {
    Bytes x;
    op.ec = CRX_EC_KEY_new(c);
    if (!attr(o, CKA_VALUE, &x)) {
      // No private value: a key of the group only, which the crypto API refuses to sign
      // or agree with.
      ok = op.ec && CRX_EC_KEY_set_group(c, op.ec, g) == 1;
    } else {
      BIGNUM* bx = bnOf(c, x);
      EC_POINT* pub = CRX_EC_POINT_new(c, g);
      BN_CTX* bc = CRX_BN_CTX_new(c);
      // The token object supplies only x, so the public point is computed as x times the
      // generator. The group has to be set first, because both key setters work against it.
      ok = op.ec && bx && pub && bc && CRX_EC_KEY_set_group(c, op.ec, g) == 1 &&
           CRX_EC_KEY_set_private_key(c, op.ec, bx) == 1 && CRX_EC_POINT_mul(c, g, pub, bx, nullptr, nullptr, bc) == 1 &&
           CRX_EC_KEY_set_public_key(c, op.ec, pub) == 1;
      CRX_BN_clear_free(c, bx);
      CRX_EC_POINT_free(c, pub);
      CRX_BN_CTX_free(c, bc);
      wipeBytes(x);
    }
  } else {
    Bytes point;
    if (attr(o, CKA_EC_POINT, &point)) {
      op.ec = ecKeyWithPoint(c, g, point);
      ok = op.ec != nullptr;
    }
  }
  // The key took its own copy of the group in set_group, so this one can go whether or not the
  // build worked.
  CRX_EC_GROUP_free(c, g);
  if (!ok) return false;
  op.pkey = CRX_EVP_PKEY_new(c);
  return op.pkey != nullptr && CRX_EVP_PKEY_set1_EC_KEY(c, op.pkey, op.ec) == 1;
}

bool dhKey(crxContext c, TokenObject* o, bool priv, Operation& op) {
  Bytes p, g, v;
  if (!attr(o, CKA_PRIME, &p) || !attr(o, CKA_BASE, &g) || !attr(o, CKA_VALUE, &v)) return false;
  // Only private keys are made: the crypto API has no entry that sets a DH public value
  // (DH_new and d2i_DHparams give parameters only), and no operation of the token takes a
  // DH public key.
  if (!priv) return false;
  DhExtra extra;
  // Subgroup order and private length are optional, so both results are ignored. With neither,
  // dhFromValues writes p and g alone as the parameters.
  attr(o, CKA_SUBPRIME, &extra.q);
  objUlong(o, CKA_VALUE_BITS, &extra.privateBits);
  op.dh = dhFromValues(c, p, g, &v, &extra);
  wipeBytes(v);
  return op.dh != nullptr;
}

}  // namespace

// Gives the shortest big-endian form without leading zeros: 9 bits take (9 + 7) / 8 = 2 bytes.
// Null and zero both give an empty result, so a caller that needs a fixed width must pad.
Bytes bnBytes(crxContext c, const BIGNUM* bn) {
  if (bn == nullptr) return {};
  const int bits = CRX_BN_num_bits(c, bn);
  if (bits <= 0) return {};
  Bytes out(static_cast<size_t>((bits + 7) / 8));
  const int n = CRX_BN_bn2bin(c, bn, out.data());
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The object's decoded RSA key, made once and shared: the operation takes a hold on it.
static bool sharedRsaKey(crxContext c, TokenObject* o, bool priv, Operation& op) {
  SharedKey* k = nullptr;
  uint64_t version;
  {
    // The lock covers only the lookup; the slow decoding below runs without it. The version is
    // read under the same lock so that a change of the attributes during decoding can be noticed.
    // The hold is also taken under the lock, while o->key is known to be current.
    std::lock_guard<std::mutex> g(o->keyMu);
    version = o->keyVersion;
    if (o->key != nullptr && o->key->ctx == c) {
      k = o->key;
      k->refs.fetch_add(1);
    }
  }
  if (k == nullptr) {
    Operation made;
    if (!rsaKey(c, o, priv, made)) {
      freeKeys(c, made);
      return false;
    }
    // The SharedKey keeps just the pkey, which has its own reference to the RSA; the extra one
    // from rsaKey is given back.
    CRX_RSA_free(c, made.rsa);
    k = new (std::nothrow) SharedKey{c, made.pkey, {1}};
    if (k == nullptr) {
      CRX_EVP_PKEY_free(c, made.pkey);
      return false;
    }
    std::lock_guard<std::mutex> g(o->keyMu);
    // Kept unless the attributes changed while it was decoded or another thread was quicker.
    if (o->key == nullptr && o->keyVersion == version) {
      o->key = k;
      k->refs.fetch_add(1);
    }
  }
  // Set before the last step that can fail, so that freeKeys in the caller gives the hold back.
  // op.pkey is only borrowed from k, while op.rsa is a reference of its own.
  op.sharedKey = k;
  op.pkey = k->pkey;
  op.rsa = CRX_EVP_PKEY_get1_RSA(c, k->pkey);
  return op.rsa != nullptr;
}

// fetch_sub returns the count before the subtraction, so 1 marks the last holder, who alone frees.
// The pkey is freed with the context it was made in, which is why SharedKey stores it.
void sharedKeyRelease(SharedKey* k) {
  if (k == nullptr || k->refs.fetch_sub(1) != 1) return;
  CRX_EVP_PKEY_free(k->ctx, k->pkey);
  delete k;
}

// Expects an op without keys: the builders overwrite its fields without freeing them. On true the
// caller must later call freeKeys; on false op holds no key.
bool keyFromObject(crxContext c, TokenObject* o, Operation& op) {
  CK_ULONG cls = 0, kt = 0;
  if (c == nullptr || !objUlong(o, CKA_CLASS, &cls) || !objUlong(o, CKA_KEY_TYPE, &kt)) return false;
  if (cls != CKO_PRIVATE_KEY && cls != CKO_PUBLIC_KEY) return false;
  const bool priv = cls == CKO_PRIVATE_KEY;
  bool ok = false;
  switch (kt) {
    case CKK_RSA: ok = sharedRsaKey(c, o, priv, op); break;
    case CKK_DSA: ok = dsaKey(c, o, priv, op); break;
    case CKK_EC: ok = ecKey(c, o, priv, op); break;
    case CKK_DH:
    case CKK_X9_42_DH: ok = dhKey(c, o, priv, op); break;
    default: break;
  }
  if (!ok) freeKeys(c, op);
  return ok;
}

void freeKeys(crxContext c, Operation& op) {
  if (op.sharedKey != nullptr) {
    // This pointer belongs to the SharedKey. Clearing it first keeps the plain free below from
    // releasing the same pkey a second time.
    op.pkey = nullptr;
    sharedKeyRelease(op.sharedKey);
    op.sharedKey = nullptr;
  }
  if (c != nullptr) {
    if (op.pkey) CRX_EVP_PKEY_free(c, op.pkey);
    if (op.rsa) CRX_RSA_free(c, op.rsa);
    if (op.dsa) CRX_DSA_free(c, op.dsa);
    if (op.dh) CRX_DH_free(c, op.dh);
    if (op.ec) CRX_EC_KEY_free(c, op.ec);
  }
  // With all fields null again, a second call finds nothing to free.
  op.pkey = nullptr;
  op.rsa = nullptr;
  op.dsa = nullptr;
  op.dh = nullptr;
  op.ec = nullptr;
}

// Fills out with n, e, d, p, q, the two CRT exponents and the coefficient by encoding the key and
// reading the record back. Use out only on true, since a failure midway leaves the earlier entries
// filled.
bool rsaComponents(crxContext c, RSA* rsa, Bytes out[8]) {
  Bytes der;
  if (!encodeWith([&](unsigned char** p) { return CRX_i2d_RSAPrivateKey(c, rsa, p); }, &der)) return false;
  der::Cursor all(der), seq(nullptr, 0);
  Bytes version;
  bool ok = all.get(der::kSequence, &seq) && seq.getUnsigned(&version);
  for (int i = 0; ok && i < 8; ++i) ok = seq.getUnsigned(&out[i]);
  wipeBytes(der);
  return ok;
}

// Same way as rsaComponents; the five values come as p, q, g, y, x, with the version read and
// dropped.
bool dsaComponents(crxContext c, DSA* dsa, Bytes out[5]) {
  Bytes der;
  if (!encodeWith([&](unsigned char** p) { return CRX_i2d_DSAPrivateKey(c, dsa, p); }, &der)) return false;
  der::Cursor all(der), seq(nullptr, 0);
  Bytes version;
  bool ok = all.get(der::kSequence, &seq) && seq.getUnsigned(&version);
  for (int i = 0; ok && i < 5; ++i) ok = seq.getUnsigned(&out[i]);
  wipeBytes(der);
  return ok;
}

// The output holds the private key in the clear, so the caller has to wipe der after use, as
// dhPrivate does.
bool pkcs8Of(crxContext c, EVP_PKEY* pkey, Bytes* der) {
  PKCS8_PRIV_KEY_INFO* p8 = CRX_EVP_PKEY2PKCS8(c, pkey);
  if (p8 == nullptr) return false;
  const bool ok = encodeWith([&](unsigned char** p) { return CRX_i2d_PKCS8_PRIV_KEY_INFO(c, p8, p); }, der);
  CRX_PKCS8_PRIV_KEY_INFO_free(c, p8);
  return ok;
}

EVP_PKEY* pkeyOfPkcs8(crxContext c, const Bytes& der) {
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* p8 = CRX_d2i_PKCS8_PRIV_KEY_INFO(c, nullptr, &p, static_cast<long>(der.size()));
  if (p8 == nullptr) return nullptr;
  EVP_PKEY* k = CRX_EVP_PKCS82PKEY(c, p8);
  // The returned key does not depend on the PKCS#8 structure, which is freed even when the
  // conversion gave null. The caller owns the key.
  CRX_PKCS8_PRIV_KEY_INFO_free(c, p8);
  return k;
}

namespace {
// dhKeyAgreement (PKCS#3) and dhpublicnumber (X9.42).
const unsigned char kDhOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x03, 0x01};
const unsigned char kX942Oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3e, 0x02, 0x01};
}  // namespace

// With x null the result has parameters only and extra is ignored. Otherwise a known q decides for
// the X9.42 form, and privateBits counts only when q is empty: 256 then gives the parameters { p,
// g, 256 }.
DH* dhFromValues(crxContext c, const Bytes& p, const Bytes& g, const Bytes* x, const DhExtra* extra) {
  Bytes params;
  der::putUnsigned(params, p);
  der::putUnsigned(params, g);
  const bool x942 = x != nullptr && extra != nullptr && !extra->q.empty();
  if (x942) {
    der::putUnsigned(params, extra->q);
  } else if (x != nullptr && extra != nullptr && extra->privateBits > 0) {
    // DHParameter's privateValueLength.
    if (extra->privateBits > 0xffffffffUL) return nullptr;
    der::putSmall(params, static_cast<unsigned>(extra->privateBits));
  }
  const Bytes paramSeq = der::sequence(params);
  if (x == nullptr) {
    const unsigned char* d = paramSeq.data();
    return CRX_d2i_DHparams(c, nullptr, &d, static_cast<long>(paramSeq.size()));
  }
  // PKCS#8, the one form that carries a private value: dhKeyAgreement with DHParameter, or
  // dhpublicnumber with the X9.42 domain parameters when the subgroup order is known.
  Bytes alg, algSeq, priv, info;
  if (x942)
    der::put(alg, der::kOid, Bytes(kX942Oid, kX942Oid + sizeof kX942Oid));
  else
    der::put(alg, der::kOid, Bytes(kDhOid, kDhOid + sizeof kDhOid));
  alg.insert(alg.end(), paramSeq.begin(), paramSeq.end());
  algSeq = der::sequence(alg);
  Bytes xInt;
  der::putUnsigned(xInt, *x);
  der::putSmall(info, 0);
  info.insert(info.end(), algSeq.begin(), algSeq.end());
  // The private value is doubly wrapped: an INTEGER inside the OCTET STRING. dhPrivate undoes the
  // same two layers.
  der::put(info, der::kOctetString, xInt);
  Bytes whole = der::sequence(info);
  wipeBytes(xInt);
  wipeBytes(info);
  EVP_PKEY* k = pkeyOfPkcs8(c, whole);
  wipeBytes(whole);
  if (k == nullptr) return nullptr;
  // The reference taken here keeps the DH alive after the temporary pkey is freed.
  DH* dh = CRX_EVP_PKEY_get1_DH(c, k);
  CRX_EVP_PKEY_free(c, k);
  return dh;
}

// The reverse of dhFromValues: the DH goes into a temporary pkey, is encoded as PKCS#8 and taken
// apart field by field. The caller's dh keeps its own reference. extra may be null; the outputs
// count only on true.
bool dhPrivate(crxContext c, DH* dh, Bytes* x, Bytes* p, Bytes* g, DhExtra* extra) {
  EVP_PKEY* k = CRX_EVP_PKEY_new(c);
  Bytes der;
  const bool ok = k != nullptr && CRX_EVP_PKEY_set1_DH(c, k, dh) == 1 && pkcs8Of(c, k, &der);
  if (k != nullptr) CRX_EVP_PKEY_free(c, k);
  if (!ok) return false;
  // PrivateKeyInfo { version, AlgorithmIdentifier { oid, parameters }, OCTET STRING { INTEGER x } }
  // with DHParameter { p, g, privateValueLength OPTIONAL } or, for X9.42, { p, g, q, ... }.
  der::Cursor all(der), info(nullptr, 0), alg(nullptr, 0), params(nullptr, 0), key(nullptr, 0);
  Bytes version, oid;
  bool r = all.get(der::kSequence, &info) && info.getUnsigned(&version) && info.get(der::kSequence, &alg) &&
           alg.getOctets(der::kOid, &oid) && alg.get(der::kSequence, &params) && params.getUnsigned(p) &&
           params.getUnsigned(g);
  if (r && extra != nullptr) {
    // Reset first, so that a key without a third parameter reports neither a subgroup order nor a
    // length.
    extra->q.clear();
    extra->privateBits = 0;
    Bytes third;
    if (!params.empty() && params.getUnsigned(&third)) {
      // The third integer is q under the X9.42 OID and a bit length otherwise, so the OID must
      // decide.
      if (oid == Bytes(kX942Oid, kX942Oid + sizeof kX942Oid)) {
        extra->q = third;
      } else if (third.size() <= sizeof(uint32_t)) {
        // Big-endian bytes become a number: 01 00 gives 1, then 1 << 8 | 0 = 256. Values longer
        // than four bytes leave privateBits at 0.
        for (unsigned char b : third) extra->privateBits = extra->privateBits << 8 | b;
      }
    }
  }
  r = r && info.get(der::kOctetString, &key) && key.getUnsigned(x);
  wipeBytes(der);
  return r;
}

bool ecParams(crxContext c, const EC_GROUP* g, Bytes* out) {
  return encodeWith([&](unsigned char** p) { return CRX_i2d_ECPKParameters(c, g, p); }, out);
}

EC_GROUP* ecGroup(crxContext c, const Bytes& params) {
  const unsigned char* p = params.data();
  EC_GROUP* g = CRX_d2i_ECPKParameters(c, nullptr, &p, static_cast<long>(params.size()));
  // Trailing bytes make the value invalid.
  if (g != nullptr && p != params.data() + params.size()) {
    CRX_EC_GROUP_free(c, g);
    return nullptr;
  }
  return g;
}

// Length in bytes of the group order, rounded up: an order of 521 bits gives (521 + 7) / 8 = 66.
// Returns 0 on failure, which callers must check before using it as a size.
int ecOrderBytes(crxContext c, const EC_GROUP* g) {
  BIGNUM* order = CRX_BN_new(c);
  BN_CTX* bc = CRX_BN_CTX_new(c);
  int n = 0;
  if (order && bc && CRX_EC_GROUP_get_order(c, g, order, bc) == 1) n = (CRX_BN_num_bits(c, order) + 7) / 8;
  CRX_BN_clear_free(c, order);
  CRX_BN_CTX_free(c, bc);
  return n;
}

EC_KEY* ecKeyWithPoint(crxContext c, const EC_GROUP* g, const Bytes& point) {
  // The DER OCTET STRING the standard's readers expect first, then the raw octets.
  Bytes inner;
  const Bytes* tries[2] = {nullptr, &point};
  // A raw uncompressed point starts with 04, which is also the OCTET STRING tag, so a successful
  // unwrap proves nothing yet. The raw bytes stay as the second candidate.
  if (der::unwrapOctetString(point, &inner)) tries[0] = &inner;
  for (const Bytes* t : tries) {
    if (t == nullptr || t->empty()) continue;
    // Each attempt gets a fresh key, so nothing from a failed decoding carries over. The group is
    // set beforehand because the octets alone do not tell the curve.
    EC_KEY* k = CRX_EC_KEY_new(c);
    if (k == nullptr) return nullptr;
    if (CRX_EC_KEY_set_group(c, k, g) != 1) {
      CRX_EC_KEY_free(c, k);
      return nullptr;
    }
    const unsigned char* p = t->data();
    EC_KEY* r = CRX_o2i_ECPublicKey(c, &k, &p, static_cast<long>(t->size()));
    // On success r is k itself, so returning it hands the key to the caller. A point with bytes
    // left over is rejected, and freeing k then frees r too.
    if (r != nullptr && p == t->data() + t->size()) return r;
    CRX_EC_KEY_free(c, k);
  }
  return nullptr;
}

// Writes the bare point octets without the OCTET STRING wrapper; ecKeyWithPoint accepts this form
// as its second try.
bool ecPointOf(crxContext c, EC_KEY* k, Bytes* out) {
  return encodeWith([&](unsigned char** p) { return CRX_i2o_ECPublicKey(c, k, p); }, out);
}

}  // namespace tok
