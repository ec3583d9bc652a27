// New key objects: generated secret keys and domain parameters, key pairs, unwrapped and
// derived keys; wrapping; random numbers.  The new objects are built from the caller's
// templates and pass the creating template check (a token object needs a login) before they
// are inserted; the token write check is not applied.
#include <cstring>
#include <exception>

#include "crypto-binding/pkcs11/der.h"
#include "crypto-binding/pkcs11/entries.h"
#include "crypto-binding/pkcs11/keys.h"
#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

// Creates new key objects and moves keys in and out in wrapped form. The creating entries share
// one path: look up the session, check mechanism and template, build an object under the slot's
// mutex, fill in its key values, and pass it with the result code so far to keepNewObject, or for
// a pair insert both halves. KeyKind pairs the key type with the kind of object to build. Wrapping
// and unwrapping run through the token's own encrypt and decrypt entries and so use the session's
// operation state.
struct KeyKind {
  CK_KEY_TYPE type;
  ObjKind kind;
};

// Tells C_GenerateKey which key type and object kind a mechanism calls for. The ranges rely on the
// standard numbering a family's mechanisms consecutively, from key generation to CBC with padding.
// CKM_DES2_KEY_GEN lies just outside the DES3 range and so has its own test. When the result is
// false, *k has not been written.
bool keyKindOf(CK_MECHANISM_TYPE m, KeyKind* k) {
  auto in = [&](CK_MECHANISM_TYPE lo, CK_MECHANISM_TYPE hi) { return m >= lo && m <= hi; };
  if (in(CKM_RC2_KEY_GEN, CKM_RC2_CBC_PAD)) *k = {CKK_RC2, ObjKind::Secret};
  else if (m == CKM_RC4_KEY_GEN || m == CKM_RC4) *k = {CKK_RC4, ObjKind::Secret};
  else if (in(CKM_DES_KEY_GEN, CKM_DES_CBC_PAD) || in(CKM_DES_OFB64, CKM_DES_CFB8)) *k = {CKK_DES, ObjKind::Secret};
  else if (m == CKM_DES2_KEY_GEN) *k = {CKK_DES2, ObjKind::Secret};
  else if (in(CKM_DES3_KEY_GEN, CKM_DES3_CBC_PAD)) *k = {CKK_DES3, ObjKind::Secret};
  else if (in(CKM_CAST_KEY_GEN, CKM_CAST_CBC_PAD)) *k = {CKK_CAST, ObjKind::Secret};
  else if (m == CKM_CAST3_KEY_GEN) *k = {CKK_CAST3, ObjKind::Secret};
  else if (m == CKM_CAST5_KEY_GEN) *k = {CKK_CAST128, ObjKind::Secret};
  else if (in(CKM_CAMELLIA_KEY_GEN, CKM_CAMELLIA_CBC_PAD)) *k = {CKK_CAMELLIA, ObjKind::Secret};
  else if (in(CKM_AES_KEY_GEN, CKM_AES_CBC_PAD)) *k = {CKK_AES, ObjKind::Secret};
  else if (m == CKM_BLOWFISH_KEY_GEN || m == CKM_BLOWFISH_CBC) *k = {CKK_BLOWFISH, ObjKind::Secret};
  else if (in(CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RIPEMD160_RSA_PKCS)) *k = {CKK_RSA, ObjKind::Secret};
  else if (m == CKM_DSA || m == CKM_DSA_SHA1) *k = {CKK_DSA, ObjKind::Secret};
  else if (m == CKM_DSA_PARAMETER_GEN) *k = {CKK_DSA, ObjKind::Domain};
  else if (m == CKM_DH_PKCS_KEY_PAIR_GEN || m == CKM_DH_PKCS_DERIVE) *k = {CKK_DH, ObjKind::Secret};
  else if (m == CKM_DH_PKCS_PARAMETER_GEN) *k = {CKK_DH, ObjKind::Domain};
  else if (m == CKM_EC_KEY_PAIR_GEN || m == CKM_ECDSA || m == CKM_ECDH1_DERIVE || m == CKM_ECDH1_COFACTOR_DERIVE)
    *k = {CKK_EC, ObjKind::Secret};
  else if (m == CKM_X9_42_DH_PARAMETER_GEN) *k = {CKK_X9_42_DH, ObjKind::Domain};
  else return false;
  return true;
}

bool setBytes(TokenObject* o, CK_ATTRIBUTE_TYPE t, const Bytes& v) { return objSet(o, t, v.data(), v.size()); }

// Rounds the prime's bit length up to a multiple of 64: 1023 gives (1023 + 63) / 64 * 64 = 1024,
// and 1024 stays 1024, since 1087 / 64 is 16. A prime that cannot be converted counts as 0 bits.
CK_ULONG roundedBits(crxContext c, const Bytes& prime) {
  BIGNUM* p = CRX_BN_bin2bn(c, prime.data(), static_cast<int>(prime.size()), nullptr);
  const int bits = p != nullptr ? CRX_BN_num_bits(c, p) : 0;
  CRX_BN_clear_free(c, p);
  return static_cast<CK_ULONG>((bits + 63) / 64 * 64);
}

// The template check of a created object, before it goes into its list.
CK_RV admit(TokenSession* s, TokenObject* o, const CK_ATTRIBUTE* tpl, CK_ULONG count) {
  return templateCheck(slotOf(s), o, tpl, count, CheckMode::Creating);
}

// A zeroed work buffer of n bytes; false when none can be had.
bool zeroed(Bytes& b, size_t n) {
  // The vector reports a failed allocation by throwing. It is caught here so that the caller can
  // turn it into CKR_HOST_MEMORY and still release what it holds.
  try {
    b.assign(n, 0);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Diffie-Hellman parameters of prime bits and generator 5: p, g.
CK_RV dhParameters(crxContext c, CK_ULONG bits, Bytes* p, Bytes* g) {
  DH* dh = CRX_DH_generate_parameters(c, static_cast<int>(bits), 5, nullptr, nullptr);
  if (dh == nullptr) return CKR_FUNCTION_FAILED;
  // The encoding holds p of about bits / 8 bytes and a small g, so this leaves ample room, and the
  // measured length is still checked against it. The first call, with a null pointer, only
  // measures; the second writes and must report the same length.
  Bytes der(4096 + bits / 4);
  unsigned char* q = der.data();
  const int n = CRX_i2d_DHparams(c, dh, nullptr);
  bool ok = n > 0 && static_cast<size_t>(n) <= der.size() && CRX_i2d_DHparams(c, dh, &q) == n;
  CRX_DH_free(c, dh);
  if (!ok) return CKR_FUNCTION_FAILED;
  der.resize(static_cast<size_t>(n));
  // The DER goes back through the cursor to get p and g as minimal unsigned bytes. The local
  // variable der does not hide the namespace, because a name before :: is looked up only among
  // namespaces, types and templates.
  der::Cursor all(der), seq(nullptr, 0);
  ok = all.get(der::kSequence, &seq) && seq.getUnsigned(p) && seq.getUnsigned(g);
  return ok ? CKR_OK : CKR_FUNCTION_FAILED;
}

// Fills o by mechanism: p and g, with q for DSA, for the parameter mechanisms, otherwise key bytes
// in CKA_VALUE. Sizes are read from o itself, which the caller has already built from the
// template. After a failure o is not complete and must not be inserted.
CK_RV generateSecret(TokenSession* s, crxContext c, CK_MECHANISM_TYPE m, const MechanismEntry* row, TokenObject* o) {
  const TokenSlot& slot = slotOf(s);
  if (m == CKM_DSA_PARAMETER_GEN) {
    CK_ULONG bits = 0;
    objUlong(o, CKA_PRIME_BITS, &bits);
    // The parameter mechanisms borrow the size limits of the matching key pair mechanism, so that
    // row has to be in the slot's table too; without it the result is CKR_MECHANISM_INVALID.
    if (CK_RV rv = mechanismRange(slot, CKM_DSA_KEY_PAIR_GEN, bits, nullptr)) return rv;
    // No seed of ours: with a given seed the generation makes one try only and fails unless that
    // seed happens to give a prime; the library draws its own seeds until one does.
    DSA* dsa = CRX_DSA_generate_parameters(c, static_cast<int>(bits), nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    if (dsa == nullptr) return CKR_FUNCTION_FAILED;
    Bytes der;
    const int n = CRX_i2d_DSAparams(c, dsa, nullptr);
    if (n > 0) {
      der.resize(static_cast<size_t>(n));
      unsigned char* q = der.data();
      // A second length that differs from the measured one empties der. The cursor then finds no
      // SEQUENCE, and the call fails below after dsa has been freed.
      if (CRX_i2d_DSAparams(c, dsa, &q) != n) der.clear();
    }
    CRX_DSA_free(c, dsa);
    der::Cursor all(der), seq(nullptr, 0);
    Bytes p, q, g;
    if (!all.get(der::kSequence, &seq) || !seq.getUnsigned(&p) || !seq.getUnsigned(&q) || !seq.getUnsigned(&g))
      return CKR_FUNCTION_FAILED;
    setBytes(o, CKA_PRIME, p);
    setBytes(o, CKA_SUBPRIME, q);
    setBytes(o, CKA_BASE, g);
    if (!objHas(o, CKA_PRIME_BITS)) objSetUlong(o, CKA_PRIME_BITS, roundedBits(c, p));
    return CKR_OK;
  }
  if (m == CKM_DH_PKCS_PARAMETER_GEN || m == CKM_X9_42_DH_PARAMETER_GEN) {
    CK_ULONG bits = 0;
    if (!objUlong(o, CKA_PRIME_BITS, &bits)) return CKR_TEMPLATE_INCONSISTENT;
    if (CK_RV rv = mechanismRange(slot, CKM_DH_PKCS_KEY_PAIR_GEN, bits, nullptr)) return rv;
    Bytes p, g;
    if (CK_RV rv = dhParameters(c, bits, &p, &g)) return rv;
    setBytes(o, CKA_PRIME, p);
    setBytes(o, CKA_BASE, g);
    return CKR_OK;
  }
  CK_ULONG len = 0;
  const bool fixed = m == CKM_DES_KEY_GEN || m == CKM_DES2_KEY_GEN || m == CKM_DES3_KEY_GEN || m == CKM_CAST_KEY_GEN ||
                     m == CKM_CAST3_KEY_GEN || m == CKM_CAST5_KEY_GEN;
  // Fixed-size mechanisms take the length from the row's maximum and do not look at CKA_VALUE_LEN.
  // The others must be given a length inside the row's range, both ends included.
  if (fixed) {
    len = row->info.ulMaxKeySize;
    if (len == 0) return CKR_TEMPLATE_INCONSISTENT;
  } else {
    if (!objUlong(o, CKA_VALUE_LEN, &len) || len == 0) return CKR_TEMPLATE_INCONSISTENT;
    // The key bytes come into a bounded buffer: lengths outside the mechanism's sizes are refused.
    if (len < row->info.ulMinKeySize || len > row->info.ulMaxKeySize) return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  Bytes key(len);
  if (m == CKM_DES_KEY_GEN || m == CKM_DES2_KEY_GEN || m == CKM_DES3_KEY_GEN) {
    // DES keys are drawn in blocks of 8 bytes: a 24-byte key takes rounds at i = 0, 8 and 16.
    // Parity is set on each block before it is copied into the key, and the block on the stack is
    // wiped after that.
    for (size_t i = 0; i + 8 <= key.size(); i += 8) {
      DES_cblock b;
      if (CRX_DES_random_key(c, &b) != 1) {
        wipeBytes(key);
        return CKR_FUNCTION_FAILED;
      }
      CRX_DES_set_odd_parity(c, &b);
      std::memcpy(key.data() + i, b, 8);
      wipe(b, sizeof b);
    }
  } else if (!crxRandom(c, key.data(), key.size())) {
    // A failed draw may have left part of its output in the buffer, so it is wiped on this path as
    // well.
    wipeBytes(key);
    return CKR_FUNCTION_FAILED;
  }
  setBytes(o, CKA_VALUE, key);
  wipeBytes(key);
  return CKR_OK;
}

// For objects that no list holds yet. After a failed build one of the two pointers may be null and
// is passed on as it is.
void discardBoth(TokenObject* a, TokenObject* b) {
  discardObject(a);
  discardObject(b);
}

// Key pair generation by key type; components into the two objects.
CK_RV generatePair(TokenSession* s, crxContext c, CK_KEY_TYPE kt, CK_MECHANISM_TYPE m, TokenObject* pub,
                   TokenObject* priv) {
  // The public object supplies the inputs from the caller's template: modulus size and exponent,
  // domain parameters or curve. The results go into both objects. A failure can leave them partly
  // filled, for example with fresh DH parameters in pub, and the caller then discards both.
  const TokenSlot& slot = slotOf(s);
  if (kt == CKK_RSA) {
    CK_ULONG bits = 0;
    objUlong(pub, CKA_MODULUS_BITS, &bits);
    Bytes e;
    if (!objGet(pub, CKA_PUBLIC_EXPONENT, &e)) return CKR_TEMPLATE_INCONSISTENT;
    if (CK_RV rv = mechanismRange(slot, m, bits, nullptr)) return rv;
    // Leading zeros are dropped first, so 00 01 00 01 becomes three bytes and exp runs through 1,
    // 256 and 65537. The rest has to fit an unsigned long, which is 4 or 8 bytes depending on the
    // platform. An exponent of zero is empty here and is refused.
    const Bytes em = der::minimal(e);
    if (em.empty() || em.size() > sizeof(unsigned long)) return CKR_ATTRIBUTE_VALUE_INVALID;
    unsigned long exp = 0;
    for (unsigned char b : em) exp = exp << 8 | b;
    RSA* rsa = CRX_RSA_generate_key(c, static_cast<int>(bits), exp, nullptr, nullptr);
    if (rsa == nullptr) return CKR_FUNCTION_FAILED;
    Bytes parts[8];
    const bool ok = rsaComponents(c, rsa, parts);
    CRX_RSA_free(c, rsa);
    if (!ok) return CKR_FUNCTION_FAILED;
    // This order has to match the one in which rsaComponents fills parts.
    static const CK_ATTRIBUTE_TYPE kNames[8] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                                CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
    setBytes(pub, CKA_MODULUS, parts[0]);
    setBytes(pub, CKA_PUBLIC_EXPONENT, parts[1]);
    // The private object gets all eight components, the public two included. The loop wipes each
    // part as it goes, so the public object has to be served before it.
    for (int i = 0; i < 8; ++i) {
      setBytes(priv, kNames[i], parts[i]);
      wipeBytes(parts[i]);
    }
    return CKR_OK;
  }
  if (kt == CKK_DSA) {
    Bytes p, q, g;
    if (!objGet(pub, CKA_PRIME, &p)) return CKR_TEMPLATE_INCONSISTENT;
    // Only the prime is demanded here. A missing subprime or base stays empty and is encoded as
    // the INTEGER 0, which leaves it to the library to accept or refuse the set.
    objGet(pub, CKA_SUBPRIME, &q);
    objGet(pub, CKA_BASE, &g);
    Bytes content;
    for (const Bytes* b : {&p, &q, &g}) der::putUnsigned(content, *b);
    const Bytes params = der::sequence(content);
    // The decoder gets the address of d so that it can move the pointer; params itself stays as it
    // is and has to live until the call returns.
    const unsigned char* d = params.data();
    DSA* dsa = CRX_d2i_DSAparams(c, nullptr, &d, static_cast<long>(params.size()));
    if (dsa == nullptr) return CKR_DOMAIN_PARAMS_INVALID;
    Bytes parts[5];
    const bool ok = CRX_DSA_generate_key(c, dsa) == 1 && dsaComponents(c, dsa, parts);
    CRX_DSA_free(c, dsa);
    if (!ok) return CKR_FUNCTION_FAILED;
    // parts holds p, q, g, the public value and the private value, in that order. Both objects
    // carry the domain parameters, and CKA_VALUE means the public value in one and the private
    // value in the other.
    for (TokenObject* o : {pub, priv}) {
      setBytes(o, CKA_PRIME, parts[0]);
      setBytes(o, CKA_SUBPRIME, parts[1]);
      setBytes(o, CKA_BASE, parts[2]);
    }
    setBytes(pub, CKA_VALUE, parts[3]);
    setBytes(priv, CKA_VALUE, parts[4]);
    for (Bytes& b : parts) wipeBytes(b);
    return CKR_OK;
  }
  if (kt == CKK_DH) {
    Bytes p, g;
    CK_ULONG bits = 0;
    // The template brings either the prime with its base or only a prime size. In the second case
    // new parameters are made first and stored in the public object. When both are given the prime
    // wins and the size is not looked at.
    if (objGet(pub, CKA_PRIME, &p)) {
      objGet(pub, CKA_BASE, &g);
    } else if (objUlong(pub, CKA_PRIME_BITS, &bits)) {
      if (CK_RV rv = mechanismRange(slot, m, bits, nullptr)) return rv;
      if (CK_RV rv = dhParameters(c, bits, &p, &g)) return rv;
      setBytes(pub, CKA_PRIME, p);
      setBytes(pub, CKA_BASE, g);
    } else {
      return CKR_TEMPLATE_INCONSISTENT;
    }
    DH* dh = dhFromValues(c, p, g, nullptr);
    if (dh == nullptr) return CKR_DOMAIN_PARAMS_INVALID;
    Bytes x, pp, gg;
    DhExtra extra;
    bool ok = CRX_DH_generate_key(c, dh) == 1;
    // Read while dh is still alive, and only after a successful generation. An empty public value
    // counts as a failure in the next step.
    Bytes y = ok ? bnBytes(c, CRX_DH_get_PublicKey(c, dh)) : Bytes();
    ok = ok && !y.empty() && dhPrivate(c, dh, &x, &pp, &gg, &extra);
    CRX_DH_free(c, dh);
    if (!ok) return CKR_FUNCTION_FAILED;
    setBytes(pub, CKA_VALUE, y);
    // The private object repeats p and g because a later C_DeriveKey rebuilds the key from that
    // object alone.
    setBytes(priv, CKA_PRIME, p);
    setBytes(priv, CKA_BASE, g);
    setBytes(priv, CKA_VALUE, x);
    if (extra.privateBits > 0) objSetUlong(priv, CKA_VALUE_BITS, extra.privateBits);
    wipeBytes(x);
    return CKR_OK;
  }
  if (kt == CKK_EC) {
    Bytes params;
    if (!objGet(pub, CKA_EC_PARAMS, &params)) return CKR_TEMPLATE_INCONSISTENT;
    EC_GROUP* g = ecGroup(c, params);
    if (g == nullptr) return CKR_DOMAIN_PARAMS_INVALID;
    EC_KEY* k = CRX_EC_KEY_new(c);
    Bytes point, reenc, x;
    // Each step needs the one before it, so the chain stops at the first failure, and neither
    // object is touched unless all of them succeeded.
    bool ok = k != nullptr && CRX_EC_KEY_set_group(c, k, g) == 1 && CRX_EC_KEY_generate_key(c, k) == 1 &&
              ecPointOf(c, k, &point) && ecParams(c, g, &reenc);
    if (ok) x = bnBytes(c, CRX_EC_KEY_get0_private_key(c, k));
    if (k != nullptr) CRX_EC_KEY_free(c, k);
    CRX_EC_GROUP_free(c, g);
    if (!ok || x.empty()) return CKR_FUNCTION_FAILED;
    // A DER OCTET STRING, not the raw octets: the kit's token client reads CKA_EC_POINT only as DER.
    Bytes wrapped;
    der::put(wrapped, der::kOctetString, point);
    setBytes(pub, CKA_EC_POINT, wrapped);
    // Both objects get the re-encoded curve parameters instead of the template's bytes, so the two
    // halves name the curve in the same form.
    setBytes(pub, CKA_EC_PARAMS, reenc);
    setBytes(priv, CKA_EC_PARAMS, reenc);
    setBytes(priv, CKA_VALUE, x);
    wipeBytes(x);
    return CKR_OK;
  }
  return CKR_TEMPLATE_INCONSISTENT;
}

// The private components of a PKCS#8 key into an unwrapped object, by its key type.
CK_RV storePrivate(crxContext c, TokenObject* o, const Bytes& der) {
  // The key type comes from the object, that is from the caller's template, and decides which key
  // is asked for from the decoded PKCS#8. rv begins as CKR_WRAPPED_KEY_INVALID and becomes CKR_OK
  // only once the components are out, so an unlisted type or a key of another type ends as an
  // invalid wrapped key.
  CK_ULONG kt = 0;
  if (!objUlong(o, CKA_KEY_TYPE, &kt)) return CKR_WRAPPED_KEY_INVALID;
  EVP_PKEY* k = pkeyOfPkcs8(c, der);
  if (k == nullptr) return CKR_WRAPPED_KEY_INVALID;
  CK_RV rv = CKR_WRAPPED_KEY_INVALID;
  if (kt == CKK_RSA) {
    RSA* rsa = CRX_EVP_PKEY_get1_RSA(c, k);
    Bytes parts[8];
    if (rsa != nullptr && rsaComponents(c, rsa, parts)) {
      static const CK_ATTRIBUTE_TYPE kNames[8] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                                  CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
      for (int i = 0; i < 8; ++i) setBytes(o, kNames[i], parts[i]);
      rv = CKR_OK;
    }
    for (Bytes& b : parts) wipeBytes(b);
    // A get1 call hands out a reference of its own, so this is released separately from k, which
    // is freed at the end for all types.
    if (rsa != nullptr) CRX_RSA_free(c, rsa);
  } else if (kt == CKK_DSA) {
    DSA* dsa = CRX_EVP_PKEY_get1_DSA(c, k);
    Bytes parts[5];
    if (dsa != nullptr && dsaComponents(c, dsa, parts)) {
      // parts[3], the public value, is left out: under CKA_VALUE a private object holds the
      // private value.
      setBytes(o, CKA_PRIME, parts[0]);
      setBytes(o, CKA_SUBPRIME, parts[1]);
      setBytes(o, CKA_BASE, parts[2]);
      setBytes(o, CKA_VALUE, parts[4]);
      rv = CKR_OK;
    }
    for (Bytes& b : parts) wipeBytes(b);
    if (dsa != nullptr) CRX_DSA_free(c, dsa);
  } else if (kt == CKK_DH || kt == CKK_X9_42_DH) {
    DH* dh = CRX_EVP_PKEY_get1_DH(c, k);
    Bytes x, p, g;
    DhExtra extra;
    if (dh != nullptr && dhPrivate(c, dh, &x, &p, &g, &extra)) {
      setBytes(o, CKA_PRIME, p);
      setBytes(o, CKA_BASE, g);
      setBytes(o, CKA_VALUE, x);
      // Only a key that carries a subprime gets the attribute; an empty one would look like a
      // value that is present.
      if (!extra.q.empty()) setBytes(o, CKA_SUBPRIME, extra.q);
      if (extra.privateBits > 0) objSetUlong(o, CKA_VALUE_BITS, extra.privateBits);
      rv = CKR_OK;
    }
    wipeBytes(x);
    if (dh != nullptr) CRX_DH_free(c, dh);
  } else if (kt == CKK_EC) {
    EC_KEY* ec = CRX_EVP_PKEY_get1_EC_KEY(c, k);
    Bytes params, x;
    if (ec != nullptr && ecParams(c, CRX_EC_KEY_get0_group(c, ec), &params)) {
      x = bnBytes(c, CRX_EC_KEY_get0_private_key(c, ec));
      if (!x.empty()) {
        setBytes(o, CKA_EC_PARAMS, params);
        setBytes(o, CKA_VALUE, x);
        rv = CKR_OK;
      }
    }
    wipeBytes(x);
    if (ec != nullptr) CRX_EC_KEY_free(c, ec);
  }
  CRX_EVP_PKEY_free(c, k);
  return rv;
}

// Every attribute of a wrap or unwrap template (an array of attributes in the key's value)
// held with the same bytes by the key or the caller's template.
bool templateHeld(const Bytes& tplValue, TokenObject* key, const CK_ATTRIBUTE* tpl, CK_ULONG count) {
  // Serves both directions. With key set, wrapping compares against that key's attributes; with
  // key null, unwrapping compares against the caller's template, as the new object does not exist
  // yet. The value has to be a whole number of CK_ATTRIBUTE records: with 24-byte records, 48
  // bytes are two entries and 50 are refused. An empty value asks for nothing and gives true.
  if (tplValue.size() % sizeof(CK_ATTRIBUTE) != 0) return false;
  const size_t n = tplValue.size() / sizeof(CK_ATTRIBUTE);
  const CK_ATTRIBUTE* want = reinterpret_cast<const CK_ATTRIBUTE*>(tplValue.data());
  for (size_t i = 0; i < n; ++i) {
    // The stored array's values live in memory the caller gave when setting it.
    if (want[i].pValue == nullptr && want[i].ulValueLen > 0) return false;
    const unsigned char* wv = static_cast<const unsigned char*>(want[i].pValue);
    Bytes have;
    if (key != nullptr) {
      if (!objGet(key, want[i].type, &have)) return false;
    } else {
      const CK_ATTRIBUTE* a = findEntry(tpl, count, want[i].type);
      if (a == nullptr) return false;
      have.assign(static_cast<const unsigned char*>(a->pValue),
                  static_cast<const unsigned char*>(a->pValue) + a->ulValueLen);
    }
    // Lengths are compared first, so memcmp runs only over equal lengths and is skipped for an
    // empty value, whose pointer may be null.
    if (have.size() != want[i].ulValueLen || (want[i].ulValueLen > 0 && std::memcmp(have.data(), wv, have.size()) != 0))
      return false;
  }
  return true;
}

}  // namespace

// *phKey is zeroed before the first check, so a failed call leaves no old handle behind. The
// slot's mutex is taken once mechanism and template have passed and is held until keepNewObject
// has dealt with the object.
CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                    CK_OBJECT_HANDLE_PTR phKey) {
  if (phKey != nullptr) *phKey = 0;
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, true, s)) return rv;
  if (pMechanism == nullptr || phKey == nullptr) return CKR_ARGUMENTS_BAD;
  TokenSlot& slot = slotOf(s.get());
  const MechanismEntry* row = findMechanism(slot.table, pMechanism->mechanism);
  if (row == nullptr) return CKR_MECHANISM_INVALID;
  KeyKind kk;
  if (!keyKindOf(pMechanism->mechanism, &kk)) return CKR_MECHANISM_INVALID;
  if (CK_RV rv = validateTemplate(pTemplate, ulCount)) return rv;
  const CK_MECHANISM_TYPE m = pMechanism->mechanism;
  // This entry points at kk.type, so kk has to live as long as the template is in use; both last
  // until the return.
  CK_ATTRIBUTE only{CKA_KEY_TYPE, &kk.type, sizeof kk.type};
  if (pTemplate == nullptr || ulCount == 0) {
    // Keys of variable length need CKA_VALUE_LEN, which an empty template cannot give, so they are
    // refused at once. Other mechanisms go on with a template of one entry that states the key
    // type.
    if (m == CKM_RC2_KEY_GEN || m == CKM_RC4_KEY_GEN || m == CKM_CAMELLIA_KEY_GEN || m == CKM_AES_KEY_GEN ||
        m == CKM_BLOWFISH_KEY_GEN)
      return CKR_TEMPLATE_INCONSISTENT;
    pTemplate = &only;
    ulCount = 1;
  }
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  TokenObject* o = buildForGeneration(pTemplate, ulCount, kk.type, kk.kind, false);
  if (o == nullptr) return CKR_TEMPLATE_INCONSISTENT;
  if (!objHas(o, CKA_CLASS))
    objSetUlong(o, CKA_CLASS, kk.kind == ObjKind::Domain ? CKO_DOMAIN_PARAMETERS : CKO_SECRET_KEY);
  // The value is to be generated, so a template that brings its own contradicts the call. The
  // object exists by now, so the error is carried in rv to keepNewObject instead of being returned
  // here.
  CK_RV rv = findEntry(pTemplate, ulCount, CKA_VALUE) != nullptr ? CKR_TEMPLATE_INCONSISTENT : CKR_OK;
  if (rv == CKR_OK) {
    objSetBool(o, CKA_LOCAL, true);
    rv = generateSecret(s.get(), slot.ops, m, row, o);
  }
  if (rv == CKR_OK) rv = admit(s.get(), o, pTemplate, ulCount);
  return keepNewObject(s.get(), o, rv, phKey);
}

// Delivers both halves or neither. Both objects are built, filled and checked before the first is
// inserted, and the two handles are written only after both insertions have succeeded.
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicKeyTemplate,
                        CK_ULONG ulPublicKeyAttributeCount, CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
                        CK_ULONG ulPrivateKeyAttributeCount, CK_OBJECT_HANDLE_PTR phPublicKey,
                        CK_OBJECT_HANDLE_PTR phPrivateKey) {
  if (phPublicKey != nullptr) *phPublicKey = 0;
  if (phPrivateKey != nullptr) *phPrivateKey = 0;
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, true, s)) return rv;
  if (pMechanism == nullptr || phPublicKey == nullptr || phPrivateKey == nullptr) return CKR_ARGUMENTS_BAD;
  TokenSlot& slot = slotOf(s.get());
  if (findMechanism(slot.table, pMechanism->mechanism) == nullptr) return CKR_MECHANISM_INVALID;
  if (CK_RV rv = validateTemplate(pPublicKeyTemplate, ulPublicKeyAttributeCount)) return rv;
  if (CK_RV rv = validateTemplate(pPrivateKeyTemplate, ulPrivateKeyAttributeCount)) return rv;
  CK_KEY_TYPE kt;
  switch (pMechanism->mechanism) {
    case CKM_RSA_PKCS_KEY_PAIR_GEN: kt = CKK_RSA; break;
    case CKM_DSA_KEY_PAIR_GEN: kt = CKK_DSA; break;
    case CKM_DH_PKCS_KEY_PAIR_GEN: kt = CKK_DH; break;
    case CKM_EC_KEY_PAIR_GEN: kt = CKK_EC; break;
    default: return CKR_TEMPLATE_INCONSISTENT;
  }
  CK_ATTRIBUTE only{CKA_KEY_TYPE, &kt, sizeof kt};
  // An empty private template is replaced by the key type alone. The public template has no such
  // replacement, because generatePair needs inputs from it, such as the exponent or the curve.
  if (pPrivateKeyTemplate == nullptr || ulPrivateKeyAttributeCount == 0) {
    pPrivateKeyTemplate = &only;
    ulPrivateKeyAttributeCount = 1;
  }
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  TokenObject* pub = buildForGeneration(pPublicKeyTemplate, ulPublicKeyAttributeCount, kt, ObjKind::Public, false);
  TokenObject* priv = buildForGeneration(pPrivateKeyTemplate, ulPrivateKeyAttributeCount, kt, ObjKind::Private, false);
  if (pub == nullptr || priv == nullptr) {
    discardBoth(pub, priv);
    return CKR_TEMPLATE_INCONSISTENT;
  }
  if (!objHas(pub, CKA_CLASS)) objSetUlong(pub, CKA_CLASS, CKO_PUBLIC_KEY);
  if (!objHas(priv, CKA_CLASS)) objSetUlong(priv, CKA_CLASS, CKO_PRIVATE_KEY);
  CK_RV rv = objHas(pub, CKA_VALUE) || objHas(priv, CKA_VALUE) ? CKR_TEMPLATE_INCONSISTENT : CKR_OK;
  if (rv == CKR_OK) {
    objSetBool(pub, CKA_LOCAL, true);
    objSetBool(priv, CKA_LOCAL, true);
    rv = generatePair(s.get(), slot.ops, kt, pMechanism->mechanism, pub, priv);
  }
  if (rv == CKR_OK) rv = admit(s.get(), pub, pPublicKeyTemplate, ulPublicKeyAttributeCount);
  if (rv == CKR_OK) rv = admit(s.get(), priv, pPrivateKeyTemplate, ulPrivateKeyAttributeCount);
  if (rv == CKR_OK) rv = insertObject(s.get(), pub);
  if (rv == CKR_OK) {
    rv = insertObject(s.get(), priv);
    if (rv != CKR_OK) {
      // pub is already in a list, so it has to leave through that list: the slot's for a token
      // object, otherwise the session's. priv was not inserted and is discarded directly. This
      // path returns by itself, as discardBoth below would treat pub as an object outside any
      // list.
      LList* list = objIsTokenObject(pub) ? &slot.tokenObjects : &s->objects;
      llRemoveFree(list, pub);
      discardObject(priv);
      return rv;
    }
  }
  if (rv != CKR_OK) {
    discardBoth(pub, priv);
    return rv;
  }
  *phPublicKey = pub->handle;
  *phPrivateKey = priv->handle;
  return CKR_OK;
}

// Private keys are wrapped as PKCS#8 and secret keys as their bare value. The wrapping key needs
// CKA_WRAP, and the other key must pass the extractable and template checks before any of its
// bytes are read.
CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hWrappingKey,
                CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, true, s)) return rv;
  ObjRef wrapping(objRef(hWrappingKey)), key(objRef(hKey));
  if (!wrapping || !key) return CKR_OBJECT_HANDLE_INVALID;
  if (pMechanism == nullptr || pulWrappedKeyLen == nullptr) return CKR_ARGUMENTS_BAD;
  crxContext c = slotOf(s.get()).ops;
  if (findMechanism(slotOf(s.get()).table, pMechanism->mechanism) == nullptr) return CKR_MECHANISM_INVALID;
  if (!objTrue(wrapping.get(), CKA_WRAP)) return CKR_MECHANISM_INVALID;
  // A key without the attribute counts as extractable; only an explicit false refuses the call.
  bool extractable = true;
  if (objBool(key.get(), CKA_EXTRACTABLE, &extractable) && !extractable) return CKR_KEY_UNEXTRACTABLE;
  Bytes wrapTpl;
  if (objGet(wrapping.get(), CKA_WRAP_TEMPLATE, &wrapTpl) && !templateHeld(wrapTpl, key.get(), nullptr, 0))
    return CKR_KEY_HANDLE_INVALID;
  CK_ULONG cls = 0, kt = 0;
  objUlong(key.get(), CKA_CLASS, &cls);
  objUlong(key.get(), CKA_KEY_TYPE, &kt);
  Bytes bytes;
  if (cls == CKO_PRIVATE_KEY && (kt == CKK_RSA || kt == CKK_DSA || kt == CKK_DH || kt == CKK_EC || kt == CKK_X9_42_DH)) {
    Operation tmp;
    if (!keyFromObject(c, key.get(), tmp)) return CKR_KEY_HANDLE_INVALID;
    // A DH key may come back without an EVP_PKEY, which the PKCS#8 encoding works from, so one is
    // put round it. set1 takes its own reference to tmp.dh, so freeKeys can release both members.
    if (tmp.pkey == nullptr && tmp.dh != nullptr) {
      tmp.pkey = CRX_EVP_PKEY_new(c);
      if (tmp.pkey != nullptr) CRX_EVP_PKEY_set1_DH(c, tmp.pkey, tmp.dh);
    }
    const bool ok = tmp.pkey != nullptr && pkcs8Of(c, tmp.pkey, &bytes);
    freeKeys(c, tmp);
    if (!ok) return CKR_KEY_HANDLE_INVALID;
  } else if (cls == CKO_SECRET_KEY) {
    if (!objGet(key.get(), CKA_VALUE, &bytes)) return CKR_KEY_HANDLE_INVALID;
  } else {
    return CKR_KEY_HANDLE_INVALID;
  }
  // Encrypted as C_EncryptInit and C_Encrypt with the wrapping key would.
  CK_RV rv = tok::C_EncryptInit(hSession, pMechanism, hWrappingKey);
  // The output buffer and its length go straight to C_Encrypt, so its result code and length are
  // what the caller of C_WrapKey sees.
  if (rv == CKR_OK) rv = tok::C_Encrypt(hSession, bytes.data(), bytes.size(), pWrappedKey, pulWrappedKeyLen);
  wipeBytes(bytes);
  {
    // The session's operation is reset whatever the encryption returned. Each C_WrapKey begins
    // with its own C_EncryptInit, so nothing may stay pending from a failed call or from one that
    // only asked for the length.
    std::lock_guard<std::mutex> g(s->opMutex);
    opReset(s.get(), false, true);
  }
  return rv;
}

// Imports a key: the wrapped bytes are decrypted first, and only then is an object made under the
// slot's mutex. Unlike the generating entries it takes a bare object from objNew and sets the
// template's entries on it one by one, before the template check.
CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hUnwrappingKey,
                  CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount,
                  CK_OBJECT_HANDLE_PTR phKey) {
  if (phKey != nullptr) *phKey = 0;
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, true, s)) return rv;
  ObjRef unwrapping(objRef(hUnwrappingKey));
  if (!unwrapping) return CKR_OBJECT_HANDLE_INVALID;
  if (pMechanism == nullptr || phKey == nullptr || (pWrappedKey == nullptr && ulWrappedKeyLen > 0))
    return CKR_ARGUMENTS_BAD;
  if (CK_RV rv = validateTemplate(pTemplate, ulAttributeCount)) return rv;
  TokenSlot& slot = slotOf(s.get());
  crxContext c = slot.ops;
  if (findMechanism(slot.table, pMechanism->mechanism) != nullptr && !objTrue(unwrapping.get(), CKA_UNWRAP))
    return CKR_MECHANISM_INVALID;
  Bytes unwrapTpl;
  if (objGet(unwrapping.get(), CKA_UNWRAP_TEMPLATE, &unwrapTpl) &&
      !templateHeld(unwrapTpl, nullptr, pTemplate, ulAttributeCount))
    return CKR_KEY_HANDLE_INVALID;
  // Decrypted as C_DecryptInit and C_Decrypt would: the length first, then into that much.
  CK_RV rv = tok::C_DecryptInit(hSession, pMechanism, hUnwrappingKey);
  Bytes plain;
  if (rv == CKR_OK) {
    CK_ULONG len = 0;
    rv = tok::C_Decrypt(hSession, pWrappedKey, ulWrappedKeyLen, nullptr, &len);
    if (rv == CKR_OK) {
      // At least one byte, because data() of an empty vector may be null and a null buffer would
      // read as another length query. The vector is then cut to what the second call reports: 48
      // asked for and 41 delivered leaves 41.
      plain.resize(len > 0 ? len : 1);
      rv = tok::C_Decrypt(hSession, pWrappedKey, ulWrappedKeyLen, plain.data(), &len);
      plain.resize(rv == CKR_OK ? len : 0);
    }
  }
  {
    std::lock_guard<std::mutex> g(s->opMutex);
    opReset(s.get(), false, true);
  }
  if (rv != CKR_OK) {
    wipeBytes(plain);
    return rv;
  }
  CK_ULONG cls = 0;
  // The class has to be in the template, as it decides below whether the bytes are read as PKCS#8
  // or taken as a bare value. plain already holds the key, so it is wiped before this return.
  if (!entryUlong(findEntry(pTemplate, ulAttributeCount, CKA_CLASS), &cls)) {
    wipeBytes(plain);
    return CKR_TEMPLATE_INCOMPLETE;
  }
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  TokenObject* o = objNew();
  if (o == nullptr) return CKR_HOST_MEMORY;
  for (CK_ULONG i = 0; i < ulAttributeCount; ++i) objSet(o, pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen);
  rv = templateCheck(slot, o, pTemplate, ulAttributeCount, CheckMode::Creating);
  if (rv == CKR_OK) {
    // The key existed outside the token before this call, so neither statement about its past can
    // hold. They are set after the template's entries, so that the template cannot claim
    // otherwise.
    objSetBool(o, CKA_ALWAYS_SENSITIVE, false);
    objSetBool(o, CKA_NEVER_EXTRACTABLE, false);
    // The template's own choice stands; extractable when it gives none.  Forcing it to true
    // would let a key the caller asked to keep inside the token be wrapped out again.
    bool extractable = true;
    entryBool(findEntry(pTemplate, ulAttributeCount, CKA_EXTRACTABLE), &extractable);
    objSetBool(o, CKA_EXTRACTABLE, extractable);
    if (cls == CKO_PRIVATE_KEY) {
      rv = storePrivate(c, o, plain);
    } else if (cls == CKO_SECRET_KEY) {
      objSet(o, CKA_VALUE, plain.data(), plain.size());
      // The length is set from the decrypted bytes and not taken from the template.
      objSetUlong(o, CKA_VALUE_LEN, plain.size());
    } else {
      rv = CKR_KEY_HANDLE_INVALID;
    }
  }
  wipeBytes(plain);
  return keepNewObject(s.get(), o, rv, phKey);
}

// Derives a secret key from a DH or EC base key and a peer's public value. The object is built
// first because its attributes fix the key type and length. From there rv passes through the
// stages, which run only while it is CKR_OK, down to the single exit through keepNewObject.
CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hBaseKey,
                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey) {
  if (phKey != nullptr) *phKey = 0;
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, true, s)) return rv;
  ObjRef base(objRef(hBaseKey));
  if (!base) return CKR_OBJECT_HANDLE_INVALID;
  if (pMechanism == nullptr || phKey == nullptr) return CKR_ARGUMENTS_BAD;
  TokenSlot& slot = slotOf(s.get());
  crxContext c = slot.ops;
  if (findMechanism(slot.table, pMechanism->mechanism) == nullptr) return CKR_MECHANISM_INVALID;
  const CK_MECHANISM_TYPE m = pMechanism->mechanism;
  if (m != CKM_DH_PKCS_DERIVE && m != CKM_ECDH1_DERIVE) return CKR_MECHANISM_INVALID;
  if (CK_RV rv = validateTemplate(pTemplate, ulAttributeCount)) return rv;
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  TokenObject* o = buildForGeneration(pTemplate, ulAttributeCount, 0, ObjKind::Secret, true);
  if (o == nullptr) return CKR_FUNCTION_FAILED;
  CK_RV rv = carryOver(base.get(), o, true);
  CK_ULONG length = 0, kt = 0;
  const bool haveKt = objUlong(o, CKA_KEY_TYPE, &kt);
  // A CKA_VALUE_LEN on the object wins. Without one the key type decides, for example 24 bytes for
  // CKK_DES3. A type not listed gives 0, which the next check refuses as an incomplete template.
  if (rv == CKR_OK && !objUlong(o, CKA_VALUE_LEN, &length) && haveKt) {
    switch (kt) {
      case CKK_DES: length = 8; break;
      case CKK_DES2: length = 16; break;
      case CKK_DES3: length = 24; break;
      case CKK_AES:
      case CKK_CAMELLIA: length = 32; break;
      default: length = 0; break;
    }
  }
  if (rv == CKR_OK && (!haveKt || length == 0)) rv = CKR_TEMPLATE_INCOMPLETE;
  Bytes out;
  if (rv == CKR_OK && m == CKM_DH_PKCS_DERIVE) {
    Operation tmp;
    if (!keyFromObject(c, base.get(), tmp) || tmp.dh == nullptr) {
      rv = CKR_DOMAIN_PARAMS_INVALID;
    } else if ((pMechanism->pParameter == nullptr && pMechanism->ulParameterLen > 0) ||
               pMechanism->ulParameterLen > 1u << 16) {
      rv = CKR_MECHANISM_PARAM_INVALID;
    } else {
      // The mechanism parameter is the peer's public value itself, as big-endian bytes with no
      // structure round it. The limit of 65536 bytes above keeps the casts to int from changing
      // the length.
      const Bytes peer(static_cast<const unsigned char*>(pMechanism->pParameter),
                       static_cast<const unsigned char*>(pMechanism->pParameter) + pMechanism->ulParameterLen);
      BIGNUM* pub = CRX_BN_bin2bn(c, peer.empty() ? reinterpret_cast<const unsigned char*>("") : peer.data(),
                                  static_cast<int>(peer.size()), nullptr);
      const int size = CRX_DH_size(c, tmp.dh);
      // Large enough for the shared secret, up to CRX_DH_size bytes, and for the wanted length.
      // Including the length keeps out.size() - length further down from wrapping below zero.
      if (!zeroed(out, std::max<size_t>(size > 0 ? static_cast<size_t>(size) : 0, length))) {
        rv = CKR_HOST_MEMORY;
      } else {
        const int r = pub != nullptr && size > 0 ? CRX_DH_compute_key(c, out.data(), pub, tmp.dh) : 0;
        if (r <= 0) rv = CKR_FUNCTION_FAILED;
      }
      CRX_BN_clear_free(c, pub);
    }
    freeKeys(c, tmp);
  } else if (rv == CKR_OK) {
    // The parameter has to be exactly one CK_ECDH1_DERIVE_PARAMS. Shared data is refused instead
    // of being dropped silently, since the derivation below takes no such input.
    const CK_ECDH1_DERIVE_PARAMS* p = static_cast<const CK_ECDH1_DERIVE_PARAMS*>(pMechanism->pParameter);
    Operation tmp;
    if (p == nullptr || pMechanism->ulParameterLen != sizeof(CK_ECDH1_DERIVE_PARAMS) || p->ulSharedDataLen != 0 ||
        p->pPublicData == nullptr || p->ulPublicDataLen == 0 || p->ulPublicDataLen > 1024) {
      rv = CKR_MECHANISM_PARAM_INVALID;
    } else if (!keyFromObject(c, base.get(), tmp) || tmp.ec == nullptr) {
      rv = CKR_DOMAIN_PARAMS_INVALID;
    } else {
      const char* digest = nullptr;
      const EC_GROUP* group = CRX_EC_KEY_get0_group(c, tmp.ec);
      // Bits to whole bytes, rounded up: a 521-bit curve gives 528 / 8 = 66.
      const size_t field = static_cast<size_t>((CRX_EC_GROUP_get_degree(c, group) + 7) / 8);
      size_t outSize = 0;
      switch (p->kdf) {
        case CKD_NULL: outSize = field; break;   // the raw shared secret
        case CKD_SHA1_KDF: digest = "SHA1"; outSize = 20; break;
        case CKD_SHA224_KDF: digest = "SHA224"; outSize = 28; break;
        case CKD_SHA256_KDF: digest = "SHA256"; outSize = 32; break;
        case CKD_SHA384_KDF: digest = "SHA384"; outSize = 48; break;
        case CKD_SHA512_KDF: digest = "SHA512"; outSize = 64; break;
        default: rv = CKR_FUNCTION_NOT_SUPPORTED; break;
      }
      const Bytes pubBytes(p->pPublicData, p->pPublicData + p->ulPublicDataLen);
      // An unlisted kdf has already set rv, so the peer key is not built and its null pointer is
      // not mistaken for a bad point in the next line.
      EC_KEY* peer = rv == CKR_OK ? ecKeyWithPoint(c, group, pubBytes) : nullptr;
      if (rv == CKR_OK && peer == nullptr) rv = CKR_MECHANISM_PARAM_INVALID;
      Bytes secret(field);
      if (rv == CKR_OK) {
        const int r = CRX_ECDH_compute_key(c, secret.data(), secret.size(), CRX_EC_KEY_get0_public_key(c, peer), tmp.ec,
                                           nullptr);
        if (r <= 0) rv = CKR_FUNCTION_FAILED;
        else secret.resize(static_cast<size_t>(r));
      }
      if (peer != nullptr) CRX_EC_KEY_free(c, peer);
      Bytes derived;
      if (rv == CKR_OK) {
        // The key derivation functions are the plain digest of the secret.
        if (digest != nullptr) {
          if (!crxDigest(c, digest, {{secret.data(), secret.size()}}, &derived)) rv = CKR_FUNCTION_FAILED;
        } else {
          derived = secret;
        }
      }
      if (rv == CKR_OK && !zeroed(out, std::max(outSize, static_cast<size_t>(length)))) rv = CKR_HOST_MEMORY;
      // The copy is bounded on both sides, by what was derived and by the buffer, because the raw
      // secret may be shorter than the field size.
      if (rv == CKR_OK) std::memcpy(out.data(), derived.data(), std::min(derived.size(), out.size()));
      wipeBytes(secret);
      wipeBytes(derived);
    }
    // Reached on every path of this branch, also when the parameter check refused the call and tmp
    // was never filled.
    freeKeys(c, tmp);
  }
  // As an example, a 32-byte digest and a DES key of 8 bytes give the offset 32 - 8 = 24, so bytes
  // 24 to 31 become the key. length is above 0 here, since 0 was refused earlier.
  if (rv == CKR_OK) {
    // The value is the last length bytes of the result.
    if (!objSet(o, CKA_VALUE, out.data() + (out.size() - length), length)) rv = CKR_HOST_MEMORY;
  }
  wipeBytes(out);
  if (rv == CKR_OK) rv = admit(s.get(), o, pTemplate, ulAttributeCount);
  return keepNewObject(s.get(), o, rv, phKey);
}

// The caller's bytes are XORed into 80 generated ones, so they are mixed in and do not replace
// them. Of a longer seed only the first 80 bytes count, and a seed of 16 bytes changes only the
// first 16.
CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, true, s)) return rv;
  if (pSeed == nullptr && ulSeedLen > 0) return CKR_ARGUMENTS_BAD;
  crxContext c = slotOf(s.get()).ops;
  unsigned char seed[80];
  CRX_GenerateRandomSeed(c, seed, sizeof seed);
  for (CK_ULONG i = 0; i < ulSeedLen && i < sizeof seed; ++i) seed[i] ^= pSeed[i];
  CRX_RAND_seed(c, seed, sizeof seed);
  wipe(seed, sizeof seed);
  return CKR_OK;
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  // A null buffer is accepted with a length of 0 and refused with any other.
  if (pRandomData == nullptr && ulRandomLen > 0) return CKR_ARGUMENTS_BAD;
  return crxRandom(slotOf(s.get()).ops, pRandomData, ulRandomLen) ? CKR_OK : CKR_FUNCTION_FAILED;
}

}  // namespace tok
