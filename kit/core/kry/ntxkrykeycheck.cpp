// Checks of private key values: a little unsigned arithmetic on 32-bit limbs, enough
// for the RSA relations between the key's values and the curve equation modulo the
// field prime.
#include "kit/core/kry/ntxkrykeycheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/kry/ntxkrykeystructs.h"

namespace {

// Unsigned, least significant limb first, no leading zero limbs.
using Num = std::vector<uint32_t>;

void trim(Num& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

Num fromBytes(const unsigned char* p, unsigned n) {
  Num a((n + 3) / 4, 0);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned bit = (n - 1 - i) * 8;
    a[bit / 32] |= static_cast<uint32_t>(p[i]) << (bit % 32);
  }
  trim(a);
  return a;
}

Num fromHex(const char* hex) {
  std::vector<unsigned char> bytes;
  unsigned n = 0;
  while (hex[n]) ++n;
  unsigned i = 0;
  auto nibble = [](char c) { return static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10); };
  if (n % 2) bytes.push_back(nibble(hex[i++]));
  for (; i < n; i += 2) bytes.push_back(static_cast<unsigned char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return fromBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
}

int cmp(const Num& a, const Num& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Num mul(const Num& a, const Num& b) {
  Num r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      const uint64_t t = static_cast<uint64_t>(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i + b.size()] = static_cast<uint32_t>(carry);
  }
  trim(r);
  return r;
}

Num add(const Num& a, const Num& b) {
  Num r(std::max(a.size(), b.size()) + 1, 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const uint64_t t = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
    r[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  trim(r);
  return r;
}

// a - b for a >= b.
Num sub(const Num& a, const Num& b) {
  Num r(a);
  int64_t borrow = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    int64_t t = static_cast<int64_t>(r[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = t < 0 ? 1 : 0;
    if (t < 0) t += (int64_t{1} << 32);
    r[i] = static_cast<uint32_t>(t);
  }
  trim(r);
  return r;
}

size_t bits(const Num& a) {
  if (a.empty()) return 0;
  size_t n = (a.size() - 1) * 32;
  for (uint32_t top = a.back(); top; top >>= 1) ++n;
  return n;
}

Num shiftLeft(const Num& a, size_t s) {
  if (a.empty()) return a;
  Num r(a.size() + s / 32 + 1, 0);
  const unsigned bitShift = s % 32;
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t v = static_cast<uint64_t>(a[i]) << bitShift;
    r[i + s / 32] |= static_cast<uint32_t>(v);
    r[i + s / 32 + 1] |= static_cast<uint32_t>(v >> 32);
  }
  trim(r);
  return r;
}

// a mod m (m not zero), by shifted subtraction.
Num mod(Num a, const Num& m) {
  const size_t mb = bits(m);
  while (cmp(a, m) >= 0) {
    size_t s = bits(a) - mb;
    Num shifted = shiftLeft(m, s);
    if (cmp(shifted, a) > 0) shifted = shiftLeft(m, --s);
    a = sub(a, shifted);
  }
  return a;
}

// Montgomery arithmetic modulo an odd m of k limbs (R = 2^(32k)), for the powers of
// a key that keeps no primes.
class Montgomery {
 public:
  explicit Montgomery(const Num& m) : d_m(m), d_k(m.size()) {
    // -m^-1 modulo 2^32 by Newton's iteration (m odd).
    uint32_t inv = 1;
    for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
    d_minv = 0u - inv;
    Num r2(1, 1);
    r2 = mod(shiftLeft(r2, 64 * d_k), m);
    d_r2 = r2;
  }
  // a*b/R modulo m, for a, b below m.
  Num mul(const Num& a, const Num& b) const {
    std::vector<uint32_t> t(d_k + 2, 0);
    for (size_t i = 0; i < d_k; ++i) {
      const uint64_t ai = i < a.size() ? a[i] : 0;
      uint64_t carry = 0;
      for (size_t j = 0; j < d_k; ++j) {
        const uint64_t v = ai * (j < b.size() ? b[j] : 0) + t[j] + carry;
        t[j] = static_cast<uint32_t>(v);
        carry = v >> 32;
      }
      uint64_t v = static_cast<uint64_t>(t[d_k]) + carry;
      t[d_k] = static_cast<uint32_t>(v);
      t[d_k + 1] = static_cast<uint32_t>(v >> 32);
      const uint64_t u = static_cast<uint32_t>(t[0] * d_minv);
      carry = (u * d_m[0] + t[0]) >> 32;
      for (size_t j = 1; j < d_k; ++j) {
        const uint64_t w = u * d_m[j] + t[j] + carry;
        t[j - 1] = static_cast<uint32_t>(w);
        carry = w >> 32;
      }
      v = static_cast<uint64_t>(t[d_k]) + carry;
      t[d_k - 1] = static_cast<uint32_t>(v);
      t[d_k] = t[d_k + 1] + static_cast<uint32_t>(v >> 32);
      t[d_k + 1] = 0;
    }
    Num r(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(d_k + 1));
    trim(r);
    if (cmp(r, d_m) >= 0) r = sub(r, d_m);
    return r;
  }
  // base^exp modulo m, for base below m.
  Num pow(const Num& base, const Num& exp) const {
    const Num b = mul(base, d_r2);
    Num acc = mul(Num(1, 1), d_r2);
    for (size_t i = bits(exp); i-- > 0;) {
      acc = mul(acc, acc);
      if ((exp[i / 32] >> (i % 32)) & 1) acc = mul(acc, b);
    }
    return mul(acc, Num(1, 1));
  }

 private:
  Num d_m;
  size_t d_k;
  uint32_t d_minv = 0;
  Num d_r2;
};

struct Curve {
  const unsigned* arcs;
  unsigned count;
  unsigned fieldBytes;
  const char* p;
  const char* a;
  const char* b;
};

const Curve kCurves[] = {
    {NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7, 32,
     "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
     "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b"},
    {NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5, 48,
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc",
     "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef"},
    {NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5, 66,
     "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc",
     "51953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1"
     "ef451fd46b503f00"},
};

}  // namespace

namespace {

constexpr size_t kMaxModulusBits = 16384;

// The contents octets of an INTEGER as an unsigned number; false for a negative one.
bool unsignedOf(const NTXASNInteger& i, Num& out) {
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  if (i.get_value(bytes, length) != 0 || length == 0 || (bytes[0] & 0x80) != 0) return false;
  out = fromBytes(bytes, length);
  return true;
}

}  // namespace

bool ntxkry::rsaValuesConsistent(const NTXASNRSAPrivateKey& key) {
  Num n, e, d, p, q, dP, dQ, qInv;
  if (!unsignedOf(key.modulus, n) || !unsignedOf(key.publicExponent, e) || !unsignedOf(key.privateExponent, d) ||
      !unsignedOf(key.prime1, p) || !unsignedOf(key.prime2, q) || !unsignedOf(key.exponent1, dP) ||
      !unsignedOf(key.exponent2, dQ) || !unsignedOf(key.coefficient, qInv))
    return false;
  const Num one{1};
  if (p.empty() && q.empty() && dP.empty() && dQ.empty() && qInv.empty()) {
    // No primes kept: d is checked against n and e by signing a fixed value with d and
    // verifying it with e.
    if (cmp(e, one) <= 0 || (e[0] & 1) == 0 || n.empty() || (n[0] & 1) == 0) return false;
    if (bits(n) > kMaxModulusBits || cmp(e, n) >= 0 || d.empty() || cmp(d, n) >= 0) return false;
    const Montgomery m(n);
    const Num fixed = mod(Num{0x6b657931u, 0x2d636865u, 0x636b2d76u}, n);
    if (fixed.empty()) return false;
    return cmp(m.pow(m.pow(fixed, d), e), fixed) == 0;
  }
  // Each prime above 1 (so p-1 and q-1 are moduli), an odd exponent above 1; every
  // value below the modulus (which bounds the work below), the modulus of a size a key has.
  if (cmp(p, one) <= 0 || cmp(q, one) <= 0 || cmp(e, one) <= 0 || (e[0] & 1) == 0) return false;
  if (bits(n) > kMaxModulusBits || cmp(e, n) >= 0 || cmp(d, n) >= 0 || cmp(p, n) >= 0 || cmp(q, n) >= 0) return false;
  if (cmp(dP, p) >= 0 || cmp(dQ, q) >= 0) return false;
  if (cmp(mul(p, q), n) != 0) return false;
  const Num p1 = sub(p, one), q1 = sub(q, one);
  // d*e = 1 modulo lcm(p-1, q-1), i.e. modulo both p-1 and q-1.
  const Num de = mul(d, e);
  if (cmp(mod(de, p1), mod(one, p1)) != 0 || cmp(mod(de, q1), mod(one, q1)) != 0) return false;
  if (cmp(dP, mod(d, p1)) != 0 || cmp(dQ, mod(d, q1)) != 0) return false;
  // qInv < p and qInv*q = 1 modulo p.
  return cmp(qInv, p) < 0 && cmp(mod(mul(qInv, q), p), one) == 0;
}

bool ntxkry::ecPointOnCurve(const NTXASNECPrivateKey& key, const NTXASNObjectID& curveId) {
  if (!key.publicKey.is_present()) return true;
  const Curve* c = nullptr;
  for (const Curve& row : kCurves)
    if (curveId.is_equal(row.arcs, row.count)) c = &row;
  if (!c) return true;
  unsigned char* point = nullptr;
  unsigned bitCount = 0;
  if (key.publicKey.inner.get_value(point, bitCount) != 0 || bitCount % 8 != 0) return false;
  const unsigned n = bitCount / 8;
  if (n == 0) return false;
  if (point[0] == 0x02 || point[0] == 0x03) return n == 1 + c->fieldBytes;  // compressed: length only
  if (point[0] != 0x04 || n != 1 + 2 * c->fieldBytes) return false;
  const Num p = fromHex(c->p), a = fromHex(c->a), b = fromHex(c->b);
  const Num x = fromBytes(point + 1, c->fieldBytes), y = fromBytes(point + 1 + c->fieldBytes, c->fieldBytes);
  if (cmp(x, p) >= 0 || cmp(y, p) >= 0) return false;
  // y^2 = x^3 + ax + b (mod p)
  const Num left = mod(mul(y, y), p);
  const Num x3 = mod(mul(mod(mul(x, x), p), x), p);
  const Num right = mod(add(add(x3, mod(mul(a, x), p)), b), p);
  return cmp(left, right) == 0;
}
