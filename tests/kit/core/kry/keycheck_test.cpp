// Private key values checked as keys: RSA moduli against their primes, EC public points
// against their named curves, on keys openssl made and on the same keys with one byte
// changed.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrykeycheck.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit_openssl.h"

namespace {

template <class T>
void decodeInto(const std::string& der, T& out) {
  NTXASNUtility::setDEREncoding(
      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size())), out);
}

// The offset of the last byte of the public point in SEC 1 ECPrivateKey DER: the
// point ends the structure.
std::string withLastByteChanged(std::string der) {
  der.back() = static_cast<char>(der.back() ^ 0x01);
  return der;
}

TEST(KeyCheck, EcPointsOnTheirCurves) {
  const struct {
    const char* curve;
    const unsigned* arcs;
    unsigned count;
  } rows[] = {
      {"prime256v1", NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7},
      {"secp384r1", NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5},
      {"secp521r1", NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5},
  };
  for (const auto& r : rows) {
    KitTempDir d;
    kitSh(d, std::string("openssl ecparam -name ") + r.curve + " -genkey -noout -outform DER -out k.der");
    const std::string der = kitFile(d, "k.der");
    NTXASNObjectID curve;
    ASSERT_EQ(curve.set_value(r.arcs, r.count), 0);
    NTXASNECPrivateKey good;
    decodeInto(der, good);
    EXPECT_TRUE(ntxkry::ecPointOnCurve(good, curve)) << r.curve;
    NTXASNECPrivateKey bad;
    decodeInto(withLastByteChanged(der), bad);
    EXPECT_FALSE(ntxkry::ecPointOnCurve(bad, curve)) << r.curve << ": a point off the curve";
    // The same point named with another curve does not fit either.
    NTXASNObjectID other;
    const bool first = r.arcs == rows[0].arcs;
    ASSERT_EQ(other.set_value(first ? rows[1].arcs : rows[0].arcs, first ? rows[1].count : rows[0].count), 0);
    EXPECT_FALSE(ntxkry::ecPointOnCurve(good, other)) << r.curve;
  }
}

TEST(KeyCheck, RsaModulusIsTheProductOfThePrimes) {
  KitTempDir d;
  kitSh(d, "openssl genrsa -traditional -out k.pem 1024 && openssl rsa -traditional -in k.pem -outform DER -out k.der");
  const std::string der = kitFile(d, "k.der");
  NTXASNRSAPrivateKey good(NTXASN_SENSITIVE);
  decodeInto(der, good);
  EXPECT_TRUE(ntxkry::rsaValuesConsistent(good));
  // Change one byte of the modulus: the primes no longer make it.
  unsigned char* n = nullptr;
  unsigned nl = 0;
  ASSERT_EQ(good.modulus.get_value(n, nl), 0);
  std::string changed(reinterpret_cast<const char*>(n), nl);
  changed[nl / 2] = static_cast<char>(changed[nl / 2] ^ 0x10);
  NTXASNRSAPrivateKey bad(NTXASN_SENSITIVE);
  decodeInto(der, bad);
  ASSERT_EQ(bad.modulus.set_value(reinterpret_cast<const unsigned char*>(changed.data()), nl), 0);
  EXPECT_FALSE(ntxkry::rsaValuesConsistent(bad));
}

}  // namespace
