// The library EC key holder, the library's EC private key encoding and the loading of
// EC keys into library keys, shared by ECDSA and ECDH.
#include <cstring>
#include <string>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrynames.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// src names the source file of the class the failure is raised for.
void asnCheck(int rc, const char* src = NTX_SRC) {
  if (rc != 0) throw NTXASNException(src, __LINE__, rc, "");
}

[[noreturn]] void ecFailure(const char* text, const char* src = NTX_SRC) {
  throw NTXCRXException(src, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, text);
}

// The element [0] EXPLICIT around the DER of inner.
NTXBuffer explicitZero(const NTXBuffer& inner) {
  NTXBuffer out;
  const unsigned n = inner.getLength();
  unsigned char head[6] = {0xA0};
  unsigned h = 1;
  if (n < 0x80) {
    head[h++] = static_cast<unsigned char>(n);
  } else {
    unsigned char len[4];
    unsigned k = 0;
    for (unsigned v = n; v; v >>= 8) len[k++] = static_cast<unsigned char>(v & 0xFF);
    head[h++] = static_cast<unsigned char>(0x80 | k);
    while (k) head[h++] = len[--k];
  }
  out.append(h, head);
  out += inner;
  return out;
}

}  // namespace

NTX_CRX_EC_KEY::NTX_CRX_EC_KEY(const CRXKRYAPI& api)
    : d_api(api), d_library(api.getLibraryContext()), d_key(CRX_EC_KEY_new(d_library)) {
  if (!d_key) ecFailure("CRX_EC_KEY_new");
}

NTX_CRX_EC_KEY::~NTX_CRX_EC_KEY() {
  if (d_key) CRX_EC_KEY_free(d_library, d_key);
}

NTXASNECPrivateKey_CRX::NTXASNECPrivateKey_CRX() : NTXASNECPrivateKey(NTXASN_SENSITIVE) {
  parameters.inner.set_secure(NTXASN_SENSITIVE);
  publicKey.inner.set_secure(NTXASN_SENSITIVE);
}

namespace {

// The privateKey OCTET STRING of key's PKCS#8 form, read into info: bytes and n point
// into it.
void pkcs8KeyBytes(const NTXKRYKey& key, NTXASNPrivateKeyInfo& info, unsigned char*& bytes, unsigned& n) {
  NTXKRYUtility::convertPrivateKey(key, info);
  asnCheck(info.privateKey.get_value(bytes, n));
}

}  // namespace

void crxkryLoadECPrivateKey(const CRXKRYAPI& api, const NTXKRYKey& key, std::unique_ptr<NTX_CRX_EC_KEY>& holder,
                            const char* src) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::convertPrivateKey(key, info);
  holder.reset(new NTX_CRX_EC_KEY(api));
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  asnCheck(info.privateKey.get_value(bytes, n), src);
  NTXASNECPrivateKey_CRX ec;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, n), ec);
  // PKCS#8 writers commonly name the curve in the AlgorithmIdentifier only: it is taken
  // as the named curve.
  if (!ec.parameters.is_present() && info.privateKeyAlgorithm.parameters.is_present()) {
    const NTXBuffer curve = NTXASNUtility::getDEREncoding(info.privateKeyAlgorithm.parameters);
    NTXASNUtility::setDEREncoding(explicitZero(curve).get(), ec.parameters);
    asnCheck(ec.parameters.inner.select(NTXASNECParameters::NAMED_CURVE), src);
  }
  NTXBuffer der = NTXASNUtility::getDEREncoding(ec);
  der.setSensitiveData();
  const unsigned char* p = der.getValue();
  if (!CRX_d2i_ECPrivateKey(api.getLibraryContext(), holder->slot(), &p, der.getLength())) {
    api.getErrorString();
    ecFailure("Unable to load key", src);
  }
}

void crxkryLoadECPublicKey(const CRXKRYAPI& api, const NTXASNSubjectPublicKeyInfo& info, NTX_CRX_EC_KEY& holder) {
  crxContext lib = api.getLibraryContext();
  const NTXBuffer curve = NTXASNUtility::getDEREncoding(info.algorithm.parameters);
  const unsigned char* p = curve.getValue();
  EC_GROUP* group = curve.getLength() ? CRX_d2i_ECPKParameters(lib, nullptr, &p, curve.getLength()) : nullptr;
  if (!group) {
    api.getErrorString();
    ecFailure("Unsupported parameters");
  }
  const int set = CRX_EC_KEY_set_group(lib, holder.get(), group);
  CRX_EC_GROUP_free(lib, group);
  if (set != 1) {
    api.getErrorString();
    ecFailure("Unsupported key group type");
  }
  unsigned char* bits = nullptr;
  unsigned bitCount = 0;
  asnCheck(info.subjectPublicKey.get_value(bits, bitCount));
  const unsigned char* q = bits;
  if (!CRX_o2i_ECPublicKey(lib, holder.slot(), &q, (static_cast<long>(bitCount) + 7) / 8)) {
    api.getErrorString();
    ecFailure("Unable to load key");
  }
}

namespace {

[[noreturn]] void peerRefused(const char* text) {
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, text);
}

// A strict DER reader over one buffer: definite, minimal lengths only (X.690 10.1).
struct DerCursor {
  const unsigned char* p;
  size_t n;
  // The next element of tag: its contents; false when it is another tag or malformed.
  bool take(unsigned char tag, DerCursor& body) {
    if (n < 2 || p[0] != tag) return false;
    size_t len = p[1], head = 2;
    if (len & 0x80) {
      const size_t k = len & 0x7F;
      // 0x80 is the indefinite form; more than four length bytes is never needed here.
      if (k == 0 || k > 4 || n < 2 + k || p[2] == 0) return false;
      len = 0;
      for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
      if (len < 0x80) return false;  // the short form was due
      head = 2 + k;
    }
    if (n - head < len) return false;
    body = DerCursor{p + head, len};
    p += head + len;
    n -= head + len;
    return true;
  }
  bool peek(unsigned char tag) const { return n > 0 && p[0] == tag; }
};

// Every element of c, to its end, in strict DER form (low tag numbers only), constructed
// ones all the way down.
bool strictDer(DerCursor c, int depth = 0) {
  if (depth > 16) return false;
  while (c.n) {
    const unsigned char tag = c.p[0];
    if ((tag & 0x1F) == 0x1F) return false;
    DerCursor body;
    if (!c.take(tag, body)) return false;
    if ((tag & 0x20) && !strictDer(body, depth + 1)) return false;
  }
  return true;
}

// BIGNUMs and a context of the library, freed together.
class BigNums {
 public:
  BigNums(crxContext lib, int count) : d_lib(lib), d_ctx(CRX_BN_CTX_new(lib)) {
    for (int i = 0; i < count; ++i) d_nums.push_back(CRX_BN_new(lib));
    if (!d_ctx) ecFailure("CRX_BN_CTX_new");
    for (BIGNUM* b : d_nums)
      if (!b) ecFailure("CRX_BN_new");
  }
  ~BigNums() {
    for (BIGNUM* b : d_nums)
      if (b) CRX_BN_clear_free(d_lib, b);
    if (d_ctx) CRX_BN_CTX_free(d_lib, d_ctx);
  }
  BigNums(const BigNums&) = delete;
  BigNums& operator=(const BigNums&) = delete;
  BIGNUM* operator[](int i) const { return d_nums[static_cast<size_t>(i)]; }
  BN_CTX* ctx() const { return d_ctx; }

 private:
  crxContext d_lib;
  BN_CTX* d_ctx;
  std::vector<BIGNUM*> d_nums;
};

}  // namespace

std::string crxkryECGroupParameters(crxContext lib, const EC_GROUP* group) {
  const int n = CRX_i2d_ECPKParameters(lib, group, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(&out[0]);
  if (CRX_i2d_ECPKParameters(lib, group, &p) != n) return std::string();
  return out;
}

namespace {

// The number of an unsigned big-endian field (INTEGER contents or field element).
bool sameNumber(crxContext lib, const DerCursor& field, const BIGNUM* want, BIGNUM* scratch) {
  if (field.n > 1024) return false;
  if (!CRX_BN_bin2bn(lib, field.p, static_cast<int>(field.n), scratch)) return false;
  return CRX_BN_cmp(lib, scratch, want) == 0;
}

// A positive INTEGER's contents in minimal form (X.690 8.3.2).
bool positiveInteger(const DerCursor& v) {
  if (v.n == 0 || (v.p[0] & 0x80)) return false;
  return !(v.n > 1 && v.p[0] == 0 && !(v.p[1] & 0x80));
}

// Explicit ECParameters (RFC 3279 2.3.5) that state exactly the prime curve of group:
// the field prime, a, b, the base point, the order and a cofactor, all present.
bool explicitIsGroup(const CRXKRYAPI& api, const std::string& der, const EC_GROUP* group) {
  crxContext lib = api.getLibraryContext();
  static const unsigned char kPrimeField[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01};
  BigNums bn(lib, 9);  // p a b order x y gx gy scratch
  if (CRX_EC_GROUP_get_curve_GFp(lib, group, bn[0], bn[1], bn[2], bn.ctx()) != 1) return false;
  if (CRX_EC_GROUP_get_order(lib, group, bn[3], bn.ctx()) != 1) return false;
  const EC_POINT* g = CRX_EC_GROUP_get0_generator(lib, group);
  if (!g || CRX_EC_POINT_get_affine_coordinates_GFp(lib, group, g, bn[6], bn[7], bn.ctx()) != 1) return false;

  DerCursor all{reinterpret_cast<const unsigned char*>(der.data()), der.size()}, params, v;
  if (!all.take(0x30, params) || all.n != 0) return false;
  if (!params.take(0x02, v) || v.n != 1 || v.p[0] != 1) return false;  // version 1
  DerCursor field, oid, prime;
  if (!params.take(0x30, field) || !field.take(0x06, oid) || oid.n != sizeof kPrimeField ||
      memcmp(oid.p, kPrimeField, sizeof kPrimeField) != 0 || !field.take(0x02, prime) || field.n != 0 ||
      !positiveInteger(prime) || !sameNumber(lib, prime, bn[0], bn[8]))
    return false;
  DerCursor curve, a, b, seed;
  if (!params.take(0x30, curve) || !curve.take(0x04, a) || !curve.take(0x04, b)) return false;
  if (curve.peek(0x03) && !curve.take(0x03, seed)) return false;
  if (curve.n != 0 || !sameNumber(lib, a, bn[1], bn[8]) || !sameNumber(lib, b, bn[2], bn[8])) return false;
  DerCursor base, order, cofactor;
  if (!params.take(0x04, base) || !params.take(0x02, order) || !positiveInteger(order) ||
      !sameNumber(lib, order, bn[3], bn[8]))
    return false;
  // Without a cofactor the curve is not stated whole.
  if (!params.take(0x02, cofactor) || params.n != 0 || !positiveInteger(cofactor)) return false;
  // The group's cofactor: the curve's point count over the order, (p + 1) / n rounded
  // (Hasse: the count lies within 2 sqrt(p) of p + 1).
  BIGNUM* one = bn[4];
  BIGNUM* h = bn[5];
  static const unsigned char kOne = 1;
  if (!CRX_BN_bin2bn(lib, &kOne, 1, one) || CRX_BN_add(lib, bn[8], bn[0], one) != 1 ||
      CRX_BN_div(lib, h, bn[4], bn[8], bn[3], bn.ctx()) != 1)
    return false;
  BIGNUM* twice = bn[8];
  if (CRX_BN_add(lib, twice, bn[4], bn[4]) != 1) return false;
  if (CRX_BN_cmp(lib, twice, bn[3]) >= 0) {
    if (!CRX_BN_bin2bn(lib, &kOne, 1, one) || CRX_BN_add(lib, twice, h, one) != 1) return false;
    h = twice;
  }
  if (!sameNumber(lib, cofactor, h, bn[4])) return false;
  // The base point, read on the group, is its generator.
  NTX_CRX_EC_KEY probe(api);
  if (CRX_EC_KEY_set_group(lib, probe.get(), group) != 1) return false;
  const unsigned char* q = base.p;
  if (!CRX_o2i_ECPublicKey(lib, probe.slot(), &q, static_cast<long>(base.n))) return false;
  const EC_POINT* point = CRX_EC_KEY_get0_public_key(lib, probe.get());
  BigNums xy(lib, 2);
  return point && CRX_EC_POINT_get_affine_coordinates_GFp(lib, group, point, xy[0], xy[1], xy.ctx()) == 1 &&
         CRX_BN_cmp(lib, xy[0], bn[6]) == 0 && CRX_BN_cmp(lib, xy[1], bn[7]) == 0;
}

}  // namespace

void crxkryLoadECPeerKey(const CRXKRYAPI& api, const NTXKRYKey& peer, NTXASNSubjectPublicKeyInfo& info,
                         NTX_CRX_EC_KEY& holder) {
  // The peer's SubjectPublicKeyInfo is one element in strict DER.
  const NTXBuffer blob = peer.getKeyBlob();
  DerCursor whole{blob.getValue(), blob.getLength()}, spki, algorithm, point;
  // SEQUENCE { AlgorithmIdentifier, BIT STRING } (a primitive one: X.690 10.2).
  if (!whole.take(0x30, spki) || whole.n != 0 || !strictDer(spki) || !spki.take(0x30, algorithm) ||
      !spki.take(0x03, point) || spki.n != 0)
    peerRefused("partner key is not DER");
  NTXKRYUtility::convertPublicKey(peer, info);
  crxkryLoadECPublicKey(api, info, holder);
}

void crxkryLoadECPrivateKeyAsIs(const CRXKRYAPI& api, const NTXKRYKey& key, NTX_CRX_EC_KEY& holder) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  pkcs8KeyBytes(key, info, bytes, n);
  const unsigned char* p = bytes;
  if (!CRX_d2i_ECPrivateKey(api.getLibraryContext(), holder.slot(), &p, n)) {
    api.getErrorString();
    ecFailure("Unable to load key");
  }
}

void crxkryPlaceECPeerPoint(const CRXKRYAPI& api, const NTXASNSubjectPublicKeyInfo& info, const NTX_CRX_EC_KEY& own,
                            NTX_CRX_EC_KEY& holder) {
  crxContext lib = api.getLibraryContext();
  const EC_GROUP* group = CRX_EC_KEY_get0_group(lib, own.get());
  if (!group) ecFailure("CRX_EC_KEY_get0_group");
  const NTXBuffer curveDer = NTXASNUtility::getDEREncoding(info.algorithm.parameters);
  const std::string theirs(reinterpret_cast<const char*>(curveDer.getValue()), curveDer.getLength());
  const std::string named = crxkryECGroupParameters(lib, group);
  const bool sameCurve = !theirs.empty() && (theirs[0] == 0x06 ? theirs == named
                                                                : theirs[0] == 0x30 && explicitIsGroup(api, theirs, group));
  // Keys on two curves admit no agreement: failed as the computation would, before the
  // library is given the point (explicit parameters of another curve would have the
  // private key multiplied by a point off its curve).
  if (!sameCurve)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_COMPUTEKEY_FAILED, "CRX_ECDH_compute_key", 0, "");

  // The point again, on the private key's own group, and checked as a key there (a
  // point outside the curve's group would leak the private key's residue).
  if (CRX_EC_KEY_set_group(lib, holder.get(), group) != 1) {
    api.getErrorString();
    ecFailure("Unsupported key group type");
  }
  unsigned char* bits = nullptr;
  unsigned bitCount = 0;
  asnCheck(info.subjectPublicKey.get_value(bits, bitCount));
  const unsigned char* q = bits;
  if (!CRX_o2i_ECPublicKey(lib, holder.slot(), &q, (static_cast<long>(bitCount) + 7) / 8) ||
      CRX_EC_KEY_check_key(lib, holder.get()) != 1) {
    api.getErrorString();
    ecFailure("Unable to load key");
  }
}

std::unique_ptr<NTXKRYDigestAlgorithm> crxkryECDigest(const CRXKRYAPI& api, int digest, const char* src) {
  static const char* const* const kNames[] = {&CRXKRY_SHA1, &CRXKRY_SHA224, &CRXKRY_SHA256, &CRXKRY_SHA384,
                                              &CRXKRY_SHA512};
  if (digest < 0 || digest > 4) ecFailure("Unsupported digest type", src);
  std::unique_ptr<NTXKRYDigestAlgorithm> d(new CRXKRYDigestAlgorithm(api, *kNames[digest]));
  if (!d) ecFailure("Unable to digest alg", src);
  return d;
}
