// The RSA, DSA and EC key structures: openssl's encodings decode and re-encode byte
// for byte, the optional EC members, the implicit curve and the sensitivity split.
#include <gtest/gtest.h>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kry_test_util.h"

namespace {

// Decodes into a fresh object and encodes that object again; comparing as hex keeps a mismatch
// readable. A failed ASSERT returns from this helper only, so the calling test goes on with its
// next encoding, and the name tells which one failed.
template <class T>
void roundTrip(const std::string& der, const char* name, NTXASNSecurityType security = NTXASN_ORDINARY) {
  ASSERT_FALSE(der.empty()) << name;
  T object(security);
  ASSERT_EQ(kitDecodeAll(object, der), 0) << name;
  EXPECT_EQ(kitHex(kitEncodeBytes(object)), kitHex(der)) << name;
}

TEST(KryKeyStructs, OpensslEncodingsRoundTrip) {
  const KitTempDir& k = kryKeys();
  // The commands are joined with &&, so the first one that fails stops the rest. The four EC files
  // cover a named and an explicit curve, each with and without the public key.
  kitSh(k,
        "openssl ec -in ec256.pem -outform DER -out ec_full.der && "
        "openssl ec -in ec384.pem -no_public -outform DER -out ec_nopub.der && "
        "openssl ec -in ec521.pem -param_enc explicit -outform DER -out ec_explicit.der && "
        "openssl ec -in ec256.pem -param_enc explicit -no_public -outform DER -out ec_explicit_nopub.der && "
        "openssl rsa -in rsa.pem -traditional -outform DER -out rsa_private.der && "
        "openssl rsa -in rsa.pem -RSAPublicKey_out -outform DER -out rsa_public.der && "
        "openssl dsaparam -in dsap.pem -outform DER -out dss.der");
  for (const char* f : {"ec_full.der", "ec_nopub.der", "ec_explicit.der", "ec_explicit_nopub.der"}) {
    // Each EC file goes through twice, sensitive and ordinary, because the mark must not change
    // the encoded bytes.
    roundTrip<NTXASNECPrivateKey>(kitFile(k, f), f, NTXASN_SENSITIVE);
    roundTrip<NTXASNECPrivateKey>(kitFile(k, f), f);
  }
  roundTrip<NTXASNRSAPrivateKey>(kitFile(k, "rsa_private.der"), "rsa private", NTXASN_SENSITIVE);
  roundTrip<NTXASNRSAPublicKey>(kitFile(k, "rsa_public.der"), "rsa public");
  roundTrip<NTXASNDssParms>(kitFile(k, "dss.der"), "dss parameters");

  // Only the first object is sensitive; the other two use the default security.
  NTXASNECPrivateKey full(NTXASN_SENSITIVE), nopub, explicitCurve;
  ASSERT_EQ(kitDecodeAll(full, kitFile(k, "ec_full.der")), 0);
  EXPECT_EQ(full.parameters.inner.selected(), NTXASNECParameters::NAMED_CURVE);
  // The count is the number of arcs: 1.2.840.10045.3.1.7 has seven, while secp384r1 below,
  // 1.3.132.0.34, has five.
  EXPECT_TRUE(full.parameters.inner.namedCurve.is_equal(NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7));
  EXPECT_TRUE(full.publicKey.is_present());
  ASSERT_EQ(kitDecodeAll(nopub, kitFile(k, "ec_nopub.der")), 0);
  EXPECT_FALSE(nopub.publicKey.is_present());
  EXPECT_TRUE(nopub.parameters.inner.namedCurve.is_equal(NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5));
  ASSERT_EQ(kitDecodeAll(explicitCurve, kitFile(k, "ec_explicit.der")), 0);
  EXPECT_EQ(explicitCurve.parameters.inner.selected(), NTXASNECParameters::SPECIFIED_CURVE);
  long version = 0;
  EXPECT_EQ(full.version.get_value(version), 0);
  EXPECT_EQ(version, 1);
  NTXASNRSAPrivateKey rsa(NTXASN_SENSITIVE);
  ASSERT_EQ(kitDecodeAll(rsa, kitFile(k, "rsa_private.der")), 0);
  unsigned char* modulus = nullptr;
  unsigned n = 0;
  ASSERT_EQ(rsa.modulus.get_value(modulus, n), 0);
  EXPECT_EQ(n, 257u);  // 2048 bits and a sign octet
}

TEST(KryKeyStructs, OptionalMembersAndTheImplicitCurve) {
  // The 32 octets fix the outer lengths below. Version (3) plus the octet string (2 + 32) make 37,
  // which is 0x25; the member A0 02 05 00 adds 4 for 0x29, and A0 00 adds 2 for 0x27. A change to
  // this size has to change all three headers.
  const std::string d = std::string(32, '\x42');
  // version 1, privateKey: no [0], no [1].
  const std::string bare = kitBytes("30 25 02 01 01 04 20") + d;
  NTXASNECPrivateKey k;
  ASSERT_EQ(kitDecodeAll(k, bare), 0);
  EXPECT_FALSE(k.parameters.is_present());
  // Presence is asked of both the [0] wrapper and the curve inside it, since the two can differ,
  // as the empty [0] further down shows.
  EXPECT_FALSE(k.parameters.inner.is_present());
  EXPECT_FALSE(k.publicKey.is_present());
  EXPECT_EQ(kitEncodeBytes(k), bare);
  // [0] holding NULL: the implicitly-CA alternative.
  const std::string implicit = kitBytes("30 29 02 01 01 04 20") + d + kitBytes("A0 02 05 00");
  NTXASNECPrivateKey i;
  ASSERT_EQ(kitDecodeAll(i, implicit), 0);
  EXPECT_EQ(i.parameters.inner.selected(), NTXASNECParameters::IMPLICITLY_CA);
  EXPECT_EQ(kitEncodeBytes(i), implicit);
  // An empty [0] holds no curve; it is written back as it was read.
  const std::string empty = kitBytes("30 27 02 01 01 04 20") + d + kitBytes("A0 00");
  NTXASNECPrivateKey e;
  ASSERT_EQ(kitDecodeAll(e, empty), 0);
  EXPECT_FALSE(e.parameters.inner.is_present());
  // The curve inside is absent, yet A0 00 must come back, so the encoder cannot decide from the
  // inner value alone whether to write the wrapper.
  EXPECT_EQ(kitEncodeBytes(e), empty);
}

TEST(KryKeyStructs, FreshValues) {
  NTXASNECPrivateKey ec(NTXASN_SENSITIVE);
  ASSERT_EQ(ec.privateKey.set_value(reinterpret_cast<const unsigned char*>("\x07"), 1), 0);
  // Only the private key was set. The version 1 (02 01 01) comes from the structure itself, and
  // the unset curve and public key are left out: 3 + 3 octets give the length 06.
  EXPECT_EQ(kitEncodeChecked(ec), "30 06 02 01 01 04 01 07");
  // The curve and the public key are never sensitive.
  EXPECT_EQ(ec.get_secure(), NTXASN_SENSITIVE);
  // The mark given to the constructor reaches the private key member, but not the two members
  // checked next.
  EXPECT_EQ(ec.privateKey.get_secure(), NTXASN_SENSITIVE);
  EXPECT_EQ(ec.parameters.inner.get_secure(), NTXASN_ORDINARY);
  EXPECT_EQ(ec.publicKey.inner.get_secure(), NTXASN_ORDINARY);
  NTXASNRSAPrivateKey rsa;
  int rc = 0;
  // Passing rc hands the error code to the test, which expects the failure here.
  kitEncode(rsa, &rc);
  EXPECT_NE(rc, 0);  // nothing set: the engine's missing-value error
  // The wrappers answer for optionality with their inner value.
  NTXASNExplicit<NTXASNBitString, 2, 1> w;
  EXPECT_FALSE(w.is_optional());
  // Setting the flag on the wrapper must reach the inner value too; the last check reads it there
  // directly.
  EXPECT_EQ(w.set_optional(true), 0);
  EXPECT_TRUE(w.is_optional());
  EXPECT_TRUE(w.inner.is_optional());
}

}  // namespace
