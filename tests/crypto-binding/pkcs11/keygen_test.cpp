// New keys: generated secret keys, parameters and pairs, wrapped and unwrapped keys, derived
// keys (ECDH against OpenSSL, Diffie-Hellman), random numbers; and the checks every new token
// object passes.
#include <cstring>
#include <initializer_list>
#include <string>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "key_parts.h"
#include "p11_util.h"

namespace {

using crxstest::hex;
using p11test::Bytes;
using p11test::kUserPin;
using p11test::Token;
using p11test::Tpl;

// Makes keys in the ways the token offers (generating, unwrapping, deriving) and judges the new
// objects by reading their attributes back, by using them, or by comparing them with what OpenSSL
// computes. KeygenSession pairs a Token with one session on slot 0 that is not logged in, which is
// enough for session objects; tests that need a login, token objects or slot 1 prepare a Token
// themselves. Templates go in, a handle comes out, and that handle feeds the next call. The DER
// helpers near the end build a PKCS#8 key by hand, so that its optional fields are known exactly.
struct KeygenSession {
  Token t;
  // Opened from t, so t has to stay declared above it: members are initialised in the order of
  // declaration.
  CK_SESSION_HANDLE s = t.open(0);

  // For mechanisms without a parameter. The result is returned rather than asserted, so the same
  // helper serves the cases that expect an error.
  CK_RV gen(CK_MECHANISM_TYPE m, Tpl& tpl, CK_OBJECT_HANDLE* h) {
    CK_MECHANISM mech{m, nullptr, 0};
    return t.f->C_GenerateKey(s, &mech, tpl.data(), tpl.size(), h);
  }
  // The public template and handle come first, as in C_GenerateKeyPair: hp receives the public key
  // and hq the private one.
  CK_RV pair(CK_MECHANISM_TYPE m, Tpl& pub, Tpl& priv, CK_OBJECT_HANDLE* hp, CK_OBJECT_HANDLE* hq) {
    CK_MECHANISM mech{m, nullptr, 0};
    return t.f->C_GenerateKeyPair(s, &mech, pub.data(), pub.size(), priv.data(), priv.size(), hp, hq);
  }
};

TEST(TokenKeygen, SecretKeys) {
  KeygenSession x;
  // A value that is no result of the call, so the check for 0 below proves that a failed call
  // clears the handle.
  CK_OBJECT_HANDLE h = 5;
  CK_MECHANISM aesGen{CKM_AES_KEY_GEN, nullptr, 0};
  // An empty template is not wrong in itself: AES needs CKA_VALUE_LEN because its keys have
  // several sizes. The same null template is accepted for triple DES further down, where the type
  // fixes 24 bytes.
  EXPECT_EQ(x.t.f->C_GenerateKey(x.s, &aesGen, nullptr, 0, &h), CKR_TEMPLATE_INCONSISTENT);
  EXPECT_EQ(h, 0u);
  Tpl aes;
  aes.ulong(CKA_VALUE_LEN, 32).boolean(CKA_ENCRYPT, true);
  ASSERT_EQ(x.gen(CKM_AES_KEY_GEN, aes, &h), CKR_OK);
  EXPECT_EQ(x.t.get(x.s, h, CKA_VALUE).size(), 32u);
  EXPECT_TRUE(x.t.getBool(x.s, h, CKA_LOCAL));
  EXPECT_EQ(x.t.getUlong(x.s, h, CKA_CLASS), static_cast<CK_ULONG>(CKO_SECRET_KEY));
  EXPECT_EQ(x.t.getUlong(x.s, h, CKA_KEY_TYPE), static_cast<CK_ULONG>(CKK_AES));
  // Two keys are two random values.
  CK_OBJECT_HANDLE h2;
  Tpl aes2;
  aes2.ulong(CKA_VALUE_LEN, 32);
  ASSERT_EQ(x.gen(CKM_AES_KEY_GEN, aes2, &h2), CKR_OK);
  EXPECT_NE(x.t.get(x.s, h, CKA_VALUE), x.t.get(x.s, h2, CKA_VALUE));

  CK_MECHANISM des3{CKM_DES3_KEY_GEN, nullptr, 0};
  ASSERT_EQ(x.t.f->C_GenerateKey(x.s, &des3, nullptr, 0, &h), CKR_OK);
  const Bytes v = x.t.get(x.s, h, CKA_VALUE);
  ASSERT_EQ(v.size(), 24u);
  // DES keeps the lowest bit of a byte for parity, so the count of set bits has to be odd: 0x02
  // with one bit passes, 0x03 with two does not.
  for (unsigned char b : v) EXPECT_EQ(__builtin_popcount(b) % 2, 1) << "odd parity in every byte";

  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mech;
    Tpl tpl;
    CK_RV rv;
  };
  // The two bad lengths fail differently: 0 is answered like a missing length,
  // CKR_TEMPLATE_INCONSISTENT, while 1 << 30 is a length that was given but lies outside the
  // range, CKR_ATTRIBUTE_VALUE_INVALID. A mechanism the token does not generate with is refused as
  // such, even with a well-formed template.
  Case cases[] = {
      {"listed but never generated", CKM_GENERIC_SECRET_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 16), CKR_MECHANISM_INVALID},
      {"a value given", CKM_AES_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 16).bytes(CKA_VALUE, Bytes(16)),
       CKR_TEMPLATE_INCONSISTENT},
      {"no length", CKM_AES_KEY_GEN, Tpl().boolean(CKA_ENCRYPT, true), CKR_TEMPLATE_INCONSISTENT},
      {"a length of 0", CKM_AES_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 0), CKR_TEMPLATE_INCONSISTENT},
      {"a length beyond the sizes", CKM_AES_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 1u << 30), CKR_ATTRIBUTE_VALUE_INVALID},
      {"another key type", CKM_AES_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 16).ulong(CKA_KEY_TYPE, CKK_DES),
       CKR_TEMPLATE_INCONSISTENT},
      {"an RSA mechanism has no secret key", CKM_SHA1_RSA_PKCS, Tpl().ulong(CKA_VALUE_LEN, 16),
       CKR_TEMPLATE_INCONSISTENT},
      {"not in the table", CKM_DES2_KEY_GEN, Tpl(), CKR_MECHANISM_INVALID},
      {"RC4 of 40 bytes", CKM_RC4_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 40), CKR_OK},
      {"Blowfish of 56 bytes", CKM_BLOWFISH_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 56), CKR_OK},
      {"CAST5 needs the length given and takes its row's size", CKM_CAST5_KEY_GEN, Tpl().ulong(CKA_VALUE_LEN, 5),
       CKR_OK},
      {"CAST5 without the length", CKM_CAST5_KEY_GEN, Tpl().boolean(CKA_ENCRYPT, true), CKR_TEMPLATE_INCONSISTENT},
  };
  for (Case& c : cases) EXPECT_EQ(x.gen(c.mech, c.tpl, &h), c.rv) << c.name;
  // Repeats the CAST5 row to look at the value: 5 bytes are asked for and 16 come back, so the
  // length must be present but does not set the size.
  Tpl cast;
  cast.ulong(CKA_VALUE_LEN, 5);
  ASSERT_EQ(x.gen(CKM_CAST5_KEY_GEN, cast, &h), CKR_OK);
  EXPECT_EQ(x.t.get(x.s, h, CKA_VALUE).size(), 16u);
  EXPECT_EQ(x.t.f->C_GenerateKey(x.s, nullptr, nullptr, 0, &h), CKR_ARGUMENTS_BAD);
}

// Generated token keys need a login; the token write check is not applied, so a read-only
// session makes them too.
TEST(TokenKeygen, TokenKeysNeedALoginButNoWritableSession) {
  Token t;
  t.prepare(0);
  struct {
    // A reference, because the Token has to be prepared before the session is opened;
    // KeygenSession builds its own Token and opens the session at once.
    Token& t;
    CK_SESSION_HANDLE s;
    CK_RV gen(CK_MECHANISM_TYPE m, Tpl& tpl, CK_OBJECT_HANDLE* h) {
      CK_MECHANISM mech{m, nullptr, 0};
      return t.f->C_GenerateKey(s, &mech, tpl.data(), tpl.size(), h);
    }
  } x{t, t.open(0)};
  CK_OBJECT_HANDLE h;
  Tpl tokenKey;
  tokenKey.ulong(CKA_VALUE_LEN, 16).boolean(CKA_TOKEN, true);
  EXPECT_EQ(x.gen(CKM_AES_KEY_GEN, tokenKey, &h), CKR_USER_NOT_LOGGED_IN);
  // The login is made on this second, read-only session. Login state belongs to the token and not
  // to one session, so the writable session x.s, refused just before, can make a token key at the
  // end without a login of its own.
  const CK_SESSION_HANDLE ro = x.t.open(0, false);
  ASSERT_EQ(x.t.login(ro, CKU_USER, kUserPin), CKR_OK);
  CK_MECHANISM m{CKM_AES_KEY_GEN, nullptr, 0};
  EXPECT_EQ(x.t.f->C_GenerateKey(ro, &m, tokenKey.data(), tokenKey.size(), &h), CKR_OK);
  EXPECT_TRUE(x.t.getBool(ro, h, CKA_TOKEN));
  ASSERT_EQ(x.gen(CKM_AES_KEY_GEN, tokenKey, &h), CKR_OK);
}

TEST(TokenKeygen, KeyPairs) {
  Token t;
  t.prepare(1);
  const CK_SESSION_HANDLE s = t.userSession(1);
  // The public exponent 65537 as a big-endian number, 01 00 01.
  const Bytes e{1, 0, 1};
  CK_MECHANISM rsa{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub = 9, priv = 9;
  struct Case {
    const char* name;
    Tpl pub;
    CK_RV rv;
  };
  // The row without an exponent has two faults, a missing attribute and a size below the minimum.
  // It expects the template error, which fixes the order: the template is checked for completeness
  // before the size is judged.
  Case cases[] = {
      {"1024 bits on the FIPS slot", Tpl().ulong(CKA_MODULUS_BITS, 1024).bytes(CKA_PUBLIC_EXPONENT, e), CKR_OK},
      {"512 bits below its minimum", Tpl().ulong(CKA_MODULUS_BITS, 512).bytes(CKA_PUBLIC_EXPONENT, e),
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"no exponent wins over the size", Tpl().ulong(CKA_MODULUS_BITS, 512), CKR_TEMPLATE_INCONSISTENT},
      {"no modulus size", Tpl().bytes(CKA_PUBLIC_EXPONENT, e), CKR_TEMPLATE_INCONSISTENT},
      {"a modulus given", Tpl().ulong(CKA_MODULUS_BITS, 1024).bytes(CKA_PUBLIC_EXPONENT, e).bytes(CKA_MODULUS, Bytes(8, 1)),
       CKR_TEMPLATE_INCONSISTENT},
  };
  for (Case& c : cases) {
    Tpl pv;
    pv.boolean(CKA_SIGN, true);
    EXPECT_EQ(t.f->C_GenerateKeyPair(s, &rsa, c.pub.data(), c.pub.size(), pv.data(), pv.size(), &pub, &priv), c.rv)
        << c.name;
    // The first row succeeds and leaves real handles in pub and priv, so the zeros here show that
    // a later failure clears both and does not leave the older pair in place.
    if (c.rv != CKR_OK) {
      EXPECT_EQ(pub, 0u) << c.name;
      EXPECT_EQ(priv, 0u) << c.name;
    }
  }
  Tpl pt, vt;
  pt.ulong(CKA_MODULUS_BITS, 1024).bytes(CKA_PUBLIC_EXPONENT, e).boolean(CKA_VERIFY, true);
  vt.boolean(CKA_SIGN, true).boolean(CKA_SENSITIVE, true);
  ASSERT_EQ(t.f->C_GenerateKeyPair(s, &rsa, pt.data(), pt.size(), vt.data(), vt.size(), &pub, &priv), CKR_OK);
  // 1024 bits are 128 bytes, which is also why the signature buffer below has 128 bytes: an RSA
  // signature is as long as the modulus.
  EXPECT_EQ(t.get(s, pub, CKA_MODULUS).size(), 128u);
  EXPECT_EQ(t.get(s, pub, CKA_PUBLIC_EXPONENT), e);
  CK_RV rv;
  // The template made the private key sensitive, so the exponent exists but is not given out. The
  // pair is then proved by a signature instead of by its numbers.
  t.get(s, priv, CKA_PRIVATE_EXPONENT, &rv);
  EXPECT_EQ(rv, CKR_ATTRIBUTE_SENSITIVE);
  CK_MECHANISM sha{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(t.f->C_SignInit(s, &sha, priv), CKR_OK);
  CK_BYTE sig[128];
  CK_ULONG n = sizeof sig;
  CK_BYTE data[3] = {1, 2, 3};
  ASSERT_EQ(t.f->C_Sign(s, data, 3, sig, &n), CKR_OK);
  ASSERT_EQ(t.f->C_VerifyInit(s, &sha, pub), CKR_OK);
  EXPECT_EQ(t.f->C_Verify(s, data, 3, sig, n), CKR_OK);

  // EC: the point as a DER octet string, the parameters re-encoded.
  CK_MECHANISM ec{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
  Tpl ep, ev;
  ep.bytes(CKA_EC_PARAMS, crxstest::unhex("06082a8648ce3d030107")).boolean(CKA_VERIFY, true);
  ev.boolean(CKA_SIGN, true);
  ASSERT_EQ(t.f->C_GenerateKeyPair(s, &ec, ep.data(), ep.size(), ev.data(), ev.size(), &pub, &priv), CKR_OK);
  const Bytes point = t.get(s, pub, CKA_EC_POINT);
  // 67 bytes are the tag, one length byte and the point of 65: its marker and two coordinates of
  // 32 bytes. The two 04 bytes differ in meaning: the first is the DER tag of an octet string, the
  // second marks an uncompressed point.
  ASSERT_EQ(point.size(), 67u);
  EXPECT_EQ(point[0], 0x04);
  EXPECT_EQ(point[1], 65);
  EXPECT_EQ(point[2], 0x04) << "uncompressed";
  EXPECT_EQ(hex(t.get(s, priv, CKA_EC_PARAMS)), "06082a8648ce3d030107");
  Tpl noParams;
  noParams.boolean(CKA_VERIFY, true);
  EXPECT_EQ(t.f->C_GenerateKeyPair(s, &ec, noParams.data(), noParams.size(), ev.data(), ev.size(), &pub, &priv),
            CKR_TEMPLATE_INCONSISTENT);
  Tpl badParams;
  // Well-formed DER, an object identifier of three bytes, that names no known curve. It gets the
  // domain parameter error, while leaving the parameters out counts as a template error.
  badParams.bytes(CKA_EC_PARAMS, Bytes{0x06, 0x03, 1, 2, 3});
  EXPECT_EQ(t.f->C_GenerateKeyPair(s, &ec, badParams.data(), badParams.size(), ev.data(), ev.size(), &pub, &priv),
            CKR_DOMAIN_PARAMS_INVALID);
}

TEST(TokenKeygen, DsaAndDiffieHellmanParameters) {
  KeygenSession x;
  CK_OBJECT_HANDLE params;
  Tpl dp;
  dp.ulong(CKA_PRIME_BITS, 1024);
  ASSERT_EQ(x.gen(CKM_DSA_PARAMETER_GEN, dp, &params), CKR_OK);
  EXPECT_EQ(x.t.getUlong(x.s, params, CKA_CLASS), static_cast<CK_ULONG>(CKO_DOMAIN_PARAMETERS));
  // Read now, since the failing call below reuses the params handle and these values are needed
  // for the pair after it.
  const Bytes p = x.t.get(x.s, params, CKA_PRIME), q = x.t.get(x.s, params, CKA_SUBPRIME),
              g = x.t.get(x.s, params, CKA_BASE);
  EXPECT_EQ(p.size(), 128u);
  Tpl small;
  small.ulong(CKA_PRIME_BITS, 256);
  EXPECT_EQ(x.gen(CKM_DSA_PARAMETER_GEN, small, &params), CKR_ATTRIBUTE_VALUE_INVALID);
  // A DSA pair over them signs.
  CK_OBJECT_HANDLE pub, priv;
  Tpl pt, vt;
  pt.bytes(CKA_PRIME, p).bytes(CKA_SUBPRIME, q).bytes(CKA_BASE, g).boolean(CKA_VERIFY, true);
  vt.boolean(CKA_SIGN, true);
  ASSERT_EQ(x.pair(CKM_DSA_KEY_PAIR_GEN, pt, vt, &pub, &priv), CKR_OK);
  CK_MECHANISM dsa{CKM_DSA, nullptr, 0};
  // CKM_DSA does not hash: it takes a finished digest, here 20 bytes. The signature is two numbers
  // of the subgroup's size, 20 bytes each, hence 40.
  CK_BYTE digest[20] = {7}, sig[40];
  CK_ULONG n = sizeof sig;
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &dsa, priv), CKR_OK);
  ASSERT_EQ(x.t.f->C_Sign(x.s, digest, 20, sig, &n), CKR_OK);
  ASSERT_EQ(x.t.f->C_VerifyInit(x.s, &dsa, pub), CKR_OK);
  EXPECT_EQ(x.t.f->C_Verify(x.s, digest, 20, sig, n), CKR_OK);

  // Diffie-Hellman: generated parameters, two pairs, one secret.
  CK_OBJECT_HANDLE dhp;
  Tpl hp;
  hp.ulong(CKA_PRIME_BITS, 512);
  ASSERT_EQ(x.gen(CKM_DH_PKCS_PARAMETER_GEN, hp, &dhp), CKR_OK);
  const Bytes prime = x.t.get(x.s, dhp, CKA_PRIME), base = x.t.get(x.s, dhp, CKA_BASE);
  EXPECT_EQ(hex(base), "05") << "generator 5";
  CK_OBJECT_HANDLE a1, a2, b1, b2;
  Tpl ap, av, bp, bv;
  // Both sides get the same prime and generator, since the two secrets can agree only within one
  // group.
  ap.bytes(CKA_PRIME, prime).bytes(CKA_BASE, base);
  av.boolean(CKA_DERIVE, true);
  bp.bytes(CKA_PRIME, prime).bytes(CKA_BASE, base);
  bv.boolean(CKA_DERIVE, true);
  ASSERT_EQ(x.pair(CKM_DH_PKCS_KEY_PAIR_GEN, ap, av, &a1, &a2), CKR_OK);
  ASSERT_EQ(x.pair(CKM_DH_PKCS_KEY_PAIR_GEN, bp, bv, &b1, &b2), CKR_OK);
  // The mechanism parameter is the peer's public value as plain bytes, with no structure around
  // it. The parameter named base is the private key's handle and hides the generator of the same
  // name outside. The peer bytes are read during the call, so a temporary is enough. CKA_VALUE_LEN
  // asks for 32 bytes of a secret whose prime has 512 bits.
  auto derive = [&](CK_OBJECT_HANDLE base, const Bytes& peer) {
    CK_MECHANISM m{CKM_DH_PKCS_DERIVE, const_cast<CK_BYTE_PTR>(peer.data()), peer.size()};
    Tpl d;
    d.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET).ulong(CKA_VALUE_LEN, 32)
        .boolean(CKA_EXTRACTABLE, true);
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, base, d.data(), d.size(), &h), CKR_OK);
    return x.t.get(x.s, h, CKA_VALUE);
  };
  // Each private key is combined with the other side's public value, a2 with b1 and b2 with a1,
  // which must give the same number.
  const Bytes sa = derive(a2, x.t.get(x.s, b1, CKA_VALUE)), sb = derive(b2, x.t.get(x.s, a1, CKA_VALUE));
  EXPECT_EQ(sa.size(), 32u);
  EXPECT_EQ(hex(sa), hex(sb));
}

TEST(TokenKeygen, WrapAndUnwrap) {
  Token t;
  t.prepare(0);
  const CK_SESSION_HANDLE s = t.userSession(0);
  // The wrapping value of 32 bytes makes an AES-256 key. The wrapped value of 16 bytes is exactly
  // one block, so CKM_AES_CBC, which does not pad, can take it.
  const Bytes wrapValue(32, 0x21), iv(16, 0x13), keyValue(16, 0x44);
  Tpl w;
  w.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, wrapValue).boolean(CKA_WRAP, true)
      .boolean(CKA_UNWRAP, true).boolean(CKA_ENCRYPT, true).boolean(CKA_DECRYPT, true);
  Tpl k;
  k.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, keyValue).boolean(CKA_SENSITIVE, true)
      .boolean(CKA_EXTRACTABLE, true);
  // The same value as k and different in being unextractable, so the refusal further down comes
  // from that flag.
  Tpl locked;
  locked.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, keyValue)
      .boolean(CKA_EXTRACTABLE, false);
  CK_OBJECT_HANDLE hw, hk, hl;
  ASSERT_EQ(t.create(s, w, &hw), CKR_OK);
  ASSERT_EQ(t.create(s, k, &hk), CKR_OK);
  ASSERT_EQ(t.create(s, locked, &hl), CKR_OK);
  CK_MECHANISM cbc{CKM_AES_CBC, const_cast<CK_BYTE_PTR>(iv.data()), 16};
  CK_BYTE wrapped[64];
  CK_ULONG n = 0;
  // A null buffer asks for the size. PKCS#11 lets that answer be larger than the final length,
  // hence a lower bound and not an equality.
  ASSERT_EQ(t.f->C_WrapKey(s, &cbc, hw, hk, nullptr, &n), CKR_OK);
  EXPECT_GE(n, 16u);
  // The length goes in as the room available and comes out as the bytes written, so it is set
  // again before the real call.
  n = sizeof wrapped;
  ASSERT_EQ(t.f->C_WrapKey(s, &cbc, hw, hk, wrapped, &n), CKR_OK);
  // The key's value under AES-256-CBC with the IV.
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  unsigned char want[32];
  int wl = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, wrapValue.data(), iv.data());
  // Without this OpenSSL would hold back for a padding block. With it off, the update alone yields
  // the 16 bytes to compare with, and no final call is needed.
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, want, &wl, keyValue.data(), 16);
  EVP_CIPHER_CTX_free(c);
  EXPECT_EQ(hex(wrapped, n), hex(want, 16));
  CK_ULONG m = sizeof wrapped;
  EXPECT_EQ(t.f->C_WrapKey(s, &cbc, hw, hl, wrapped, &m), CKR_KEY_UNEXTRACTABLE);
  EXPECT_EQ(t.f->C_WrapKey(s, &cbc, hk, hk, wrapped, &m), CKR_MECHANISM_INVALID) << "no CKA_WRAP";

  // Unwrapped: never always-sensitive, never never-extractable; extractable unless the
  // template says otherwise.
  struct Case {
    const char* name;
    int extractable;   // -1: not in the template
  };
  // The expected flag is extractable != 0, so -1, where the template is silent, counts as
  // extractable just like 1.
  for (const Case& cs : {Case{"no choice", -1}, Case{"unextractable", 0}, Case{"extractable", 1}}) {
    Tpl u;
    // The template claims always-sensitive, and the object must still say no: its value has been
    // outside the token as a wrapped blob, so the claim cannot be taken from the caller.
    u.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).boolean(CKA_SENSITIVE, true)
        .boolean(CKA_ALWAYS_SENSITIVE, true);
    if (cs.extractable >= 0) u.boolean(CKA_EXTRACTABLE, cs.extractable == 1);
    CK_OBJECT_HANDLE hu;
    ASSERT_EQ(t.f->C_UnwrapKey(s, &cbc, hw, wrapped, n, u.data(), u.size(), &hu), CKR_OK) << cs.name;
    EXPECT_FALSE(t.getBool(s, hu, CKA_ALWAYS_SENSITIVE)) << cs.name;
    EXPECT_FALSE(t.getBool(s, hu, CKA_NEVER_EXTRACTABLE)) << cs.name;
    EXPECT_EQ(t.getBool(s, hu, CKA_EXTRACTABLE), cs.extractable != 0) << cs.name;
    // No length was in the template; 16 comes from the decrypted bytes themselves.
    EXPECT_EQ(t.getUlong(s, hu, CKA_VALUE_LEN), 16u);
  }
  Tpl noClass;
  noClass.ulong(CKA_KEY_TYPE, CKK_AES);
  CK_OBJECT_HANDLE hu = 7;
  EXPECT_EQ(t.f->C_UnwrapKey(s, &cbc, hw, wrapped, n, noClass.data(), noClass.size(), &hu), CKR_TEMPLATE_INCOMPLETE);
  EXPECT_EQ(hu, 0u);
  Tpl tokenKey;
  tokenKey.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).boolean(CKA_TOKEN, true);
  const CK_SESSION_HANDLE ro = t.open(0, false);
  EXPECT_EQ(t.f->C_UnwrapKey(ro, &cbc, hw, wrapped, n, tokenKey.data(), tokenKey.size(), &hu), CKR_OK)
      << "no token write check: a read-only session unwraps a token key";

  // A private key travels as PKCS#8.
  CK_MECHANISM gen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  Tpl pp, pv;
  pp.ulong(CKA_MODULUS_BITS, 1024).bytes(CKA_PUBLIC_EXPONENT, Bytes{1, 0, 1}).boolean(CKA_VERIFY, true);
  pv.boolean(CKA_SIGN, true).boolean(CKA_EXTRACTABLE, true);
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(t.f->C_GenerateKeyPair(s, &gen, pp.data(), pp.size(), pv.data(), pv.size(), &pub, &priv), CKR_OK);
  // A PKCS#8 encoding seldom ends on a block boundary, so the padding form of CBC is used here,
  // unlike for the 16-byte key above.
  CK_MECHANISM pad{CKM_AES_CBC_PAD, const_cast<CK_BYTE_PTR>(iv.data()), 16};
  CK_BYTE pk[2048];
  CK_ULONG pkn = sizeof pk;
  ASSERT_EQ(t.f->C_WrapKey(s, &pad, hw, priv, pk, &pkn), CKR_OK);
  Tpl up;
  // No modulus or exponent is given: the numbers come from the decrypted encoding. Equal moduli
  // and a signature that the original public key verifies then show that the whole key survived.
  up.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA).boolean(CKA_SIGN, true);
  CK_OBJECT_HANDLE back;
  ASSERT_EQ(t.f->C_UnwrapKey(s, &pad, hw, pk, pkn, up.data(), up.size(), &back), CKR_OK);
  EXPECT_EQ(t.get(s, back, CKA_MODULUS), t.get(s, pub, CKA_MODULUS));
  CK_MECHANISM sha{CKM_SHA256_RSA_PKCS, nullptr, 0};
  CK_BYTE sig[128], data[1] = {9};
  CK_ULONG sl = sizeof sig;
  ASSERT_EQ(t.f->C_SignInit(s, &sha, back), CKR_OK);
  ASSERT_EQ(t.f->C_Sign(s, data, 1, sig, &sl), CKR_OK);
  ASSERT_EQ(t.f->C_VerifyInit(s, &sha, pub), CKR_OK);
  EXPECT_EQ(t.f->C_Verify(s, data, 1, sig, sl), CKR_OK);
  // Bytes that are no PKCS#8 key.
  CK_BYTE junk[32] = {};
  CK_ULONG jn = sizeof junk;
  CK_MECHANISM ecb{CKM_AES_ECB, nullptr, 0};
  ASSERT_EQ(t.f->C_EncryptInit(s, &ecb, hw), CKR_OK);
  // The five bytes are a small DER sequence holding the integer 0, with zeros after it to fill two
  // blocks. Encrypting them with the wrapping key makes the unwrap decrypt cleanly and fail at
  // reading the key, so the error is about the content and not about the length.
  CK_BYTE plain[32] = {0x30, 0x03, 0x02, 0x01, 0x00};
  ASSERT_EQ(t.f->C_Encrypt(s, plain, 32, junk, &jn), CKR_OK);
  EXPECT_EQ(t.f->C_UnwrapKey(s, &ecb, hw, junk, jn, up.data(), up.size(), &back), CKR_WRAPPED_KEY_INVALID);
}

// ECDH: the raw shared secret with CKD_NULL, its plain digest with the SHA key derivation
// functions; OpenSSL computes the same secret.
TEST(TokenKeygen, EcdhAgainstOpenSsl) {
  KeygenSession x;
  CK_OBJECT_HANDLE pub, priv;
  Tpl ep, ev;
  ep.bytes(CKA_EC_PARAMS, crxstest::unhex("06082a8648ce3d030107"));
  // Stated outright as not sensitive and extractable, because a sensitive base key would keep the
  // derived values below from being read back.
  ev.boolean(CKA_DERIVE, true).boolean(CKA_SENSITIVE, false).boolean(CKA_EXTRACTABLE, true);
  ASSERT_EQ(x.pair(CKM_EC_KEY_PAIR_GEN, ep, ev, &pub, &priv), CKR_OK);
  EVP_PKEY* peer = EVP_EC_gen("P-256");
  Bytes peerPoint = p11test::ecPublicPoint(peer);
  // OpenSSL's side: the peer's private key with the token key's public point.
  Bytes tokenPoint = x.t.get(x.s, pub, CKA_EC_POINT);
  // Drops the octet string's tag and length byte, 67 bytes down to 65, as OpenSSL takes the bare
  // point.
  tokenPoint.erase(tokenPoint.begin(), tokenPoint.begin() + 2);
  // The array points into tokenPoint and the group name without copying them, so both must live
  // until EVP_PKEY_fromdata has run. The length 0 lets OpenSSL measure the string.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-256"), 0),
                         OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, tokenPoint.data(), tokenPoint.size()),
                         OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX* fc = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* tokenPub = nullptr;
  EVP_PKEY_fromdata_init(fc);
  ASSERT_EQ(EVP_PKEY_fromdata(fc, &tokenPub, EVP_PKEY_PUBLIC_KEY, params), 1);
  EVP_PKEY_CTX_free(fc);
  EVP_PKEY_CTX* dc = EVP_PKEY_CTX_new(peer, nullptr);
  EVP_PKEY_derive_init(dc);
  EVP_PKEY_derive_set_peer(dc, tokenPub);
  // The shared secret is the x coordinate of the common point, 32 bytes on P-256.
  Bytes secret(32);
  size_t sl = secret.size();
  ASSERT_EQ(EVP_PKEY_derive(dc, secret.data(), &sl), 1);
  EVP_PKEY_CTX_free(dc);
  EVP_PKEY_free(tokenPub);
  EVP_PKEY_free(peer);

  // A nonzero sharedLen needs some bytes to point at, and the variable itself serves, since such
  // calls are expected to be refused. On an error the value is empty and the code is in rv, so
  // callers compare one or the other.
  auto derive = [&](CK_ULONG kdf, const Bytes& point, CK_ULONG sharedLen, Tpl& d, CK_RV* rv) {
    CK_ECDH1_DERIVE_PARAMS p{kdf, sharedLen, sharedLen ? reinterpret_cast<CK_BYTE_PTR>(&sharedLen) : nullptr,
                             point.size(), const_cast<CK_BYTE_PTR>(point.data())};
    CK_MECHANISM m{CKM_ECDH1_DERIVE, &p, sizeof p};
    CK_OBJECT_HANDLE h = 0;
    *rv = x.t.f->C_DeriveKey(x.s, &m, priv, d.data(), d.size(), &h);
    return *rv == CKR_OK ? x.t.get(x.s, h, CKA_VALUE) : Bytes();
  };
  auto secretTpl = [](CK_ULONG len) {
    Tpl d;
    d.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET).ulong(CKA_VALUE_LEN, len)
        .boolean(CKA_SENSITIVE, false).boolean(CKA_EXTRACTABLE, true);
    return d;
  };
  CK_RV rv;
  Tpl t32 = secretTpl(32);
  EXPECT_EQ(hex(derive(CKD_NULL, peerPoint, 0, t32, &rv)), hex(secret)) << "the raw shared secret";
  const Bytes wrappedPoint = p11test::octetString(peerPoint);
  Tpl t32b = secretTpl(32);
  EXPECT_EQ(hex(derive(CKD_NULL, wrappedPoint, 0, t32b, &rv)), hex(secret)) << "the peer point as DER";
  Tpl t20 = secretTpl(20);
  Bytes sha(32);
  unsigned int shaLen = 0;
  EVP_Digest(secret.data(), secret.size(), sha.data(), &shaLen, EVP_sha256(), nullptr);
  // The hex text has two digits a byte: skipping 24 digits leaves out 12 bytes, and 32 less 12 are
  // the 20 asked for. A short value is thus cut from the front of the digest.
  EXPECT_EQ(hex(derive(CKD_SHA256_KDF, peerPoint, 0, t20, &rv)), hex(sha).substr(24))
      << "the last 20 bytes of the secret's SHA-256";
  // A value longer than the function's output: the output, then zeros, to the length asked.
  Tpl t5000 = secretTpl(5000);
  const Bytes longValue = derive(CKD_SHA256_KDF, peerPoint, 0, t5000, &rv);
  ASSERT_EQ(rv, CKR_OK);
  ASSERT_EQ(longValue.size(), 5000u);
  EXPECT_EQ(hex(Bytes(longValue.begin(), longValue.begin() + 32)), hex(sha));
  // 5000 less the 32 bytes of the digest leaves 4968 zeros. The digest is not repeated or extended
  // to fill the length.
  EXPECT_EQ(Bytes(longValue.begin() + 32, longValue.end()), Bytes(4968, 0));
  Tpl t16 = secretTpl(16);
  derive(CKD_NULL, peerPoint, 4, t16, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_PARAM_INVALID) << "shared data";
  derive(0x99, peerPoint, 0, t16, &rv);
  EXPECT_EQ(rv, CKR_FUNCTION_NOT_SUPPORTED);
  // The length 65 and the leading 04 look right, so the refusal comes from the coordinates and not
  // from the shape of the point.
  derive(CKD_NULL, Bytes(65, 0x04), 0, t16, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_PARAM_INVALID) << "no point of the curve";
  Tpl noType;
  noType.ulong(CKA_CLASS, CKO_SECRET_KEY);
  derive(CKD_NULL, peerPoint, 0, noType, &rv);
  EXPECT_EQ(rv, CKR_FUNCTION_FAILED);
  // CKA_DERIVE of the base key is not looked at.
  CK_OBJECT_HANDLE p2, q2;
  Tpl ep2, ev2;
  ep2.bytes(CKA_EC_PARAMS, crxstest::unhex("06082a8648ce3d030107"));
  ev2.boolean(CKA_SIGN, true);
  ASSERT_EQ(x.pair(CKM_EC_KEY_PAIR_GEN, ep2, ev2, &p2, &q2), CKR_OK);
  CK_ECDH1_DERIVE_PARAMS p{CKD_NULL, 0, nullptr, peerPoint.size(), peerPoint.data()};
  CK_MECHANISM m{CKM_ECDH1_DERIVE, &p, sizeof p};
  CK_OBJECT_HANDLE h;
  Tpl t8 = secretTpl(8);
  EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, q2, t8.data(), t8.size(), &h), CKR_OK);
  // Shorter than the parameter structure, so the call is refused although p itself is valid. It is
  // set back to the full size before m is used with the sensitive key below.
  m.ulParameterLen = 8;
  EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, priv, t8.data(), t8.size(), &h), CKR_MECHANISM_PARAM_INVALID);
  // A sensitive base key gives no value that is not sensitive (the carry-over).
  CK_OBJECT_HANDLE p3, q3;
  Tpl ep3, ev3;
  ep3.bytes(CKA_EC_PARAMS, crxstest::unhex("06082a8648ce3d030107"));
  ev3.boolean(CKA_DERIVE, true).boolean(CKA_SENSITIVE, true);
  ASSERT_EQ(x.pair(CKM_EC_KEY_PAIR_GEN, ep3, ev3, &p3, &q3), CKR_OK);
  m.ulParameterLen = sizeof p;
  // This template asks for a value that is not sensitive, which contradicts the base key. The next
  // one leaves the attribute out, and the token fills in true by itself.
  Tpl open = secretTpl(16);
  EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, q3, open.data(), open.size(), &h), CKR_TEMPLATE_INCONSISTENT);
  Tpl sealed;
  sealed.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_DES3).boolean(CKA_ENCRYPT, true);
  // No length is given either: the type asks for 24 bytes, fewer than the 32 of the secret.
  ASSERT_EQ(x.t.f->C_DeriveKey(x.s, &m, q3, sealed.data(), sealed.size(), &h), CKR_OK);
  EXPECT_TRUE(x.t.getBool(x.s, h, CKA_SENSITIVE)) << "carried over";
  CK_RV r;
  x.t.get(x.s, h, CKA_VALUE, &r);
  EXPECT_EQ(r, CKR_ATTRIBUTE_SENSITIVE) << "a triple-DES key (24 bytes by its type), not revealed";
  CK_MECHANISM ecb{CKM_DES3_ECB, nullptr, 0};
  EXPECT_EQ(x.t.f->C_EncryptInit(x.s, &ecb, h), CKR_OK) << "a key of triple DES's length";
}

// A private EC key without its value (a key of its group only) agrees on nothing and is
// not wrapped; one without its group has no key at all.
TEST(TokenKeygen, EcKeyOfTheGroupOnly) {
  KeygenSession x;
  const Bytes params = crxstest::unhex("06082a8648ce3d030107");
  Tpl gt, nt, wt;
  // The three keys differ in what they lack: gt has the curve but no private value, nt has
  // neither, and wt is a complete AES key for the wrapping attempt at the end.
  gt.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_DERIVE, true).bytes(CKA_EC_PARAMS, params);
  nt.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_DERIVE, true);
  wt.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, Bytes(16, 0x21))
      .boolean(CKA_WRAP, true).boolean(CKA_ENCRYPT, true);
  CK_OBJECT_HANDLE groupOnly, bare, wrapping;
  ASSERT_EQ(x.t.create(x.s, gt, &groupOnly), CKR_OK);
  ASSERT_EQ(x.t.create(x.s, nt, &bare), CKR_OK);
  ASSERT_EQ(x.t.create(x.s, wt, &wrapping), CKR_OK);
  // Counted once the three keys exist, so that equality after the failed derivations means none of
  // them left an object.
  const size_t before = x.t.findAll(x.s).size();
  EVP_PKEY* peer = EVP_EC_gen("P-256");
  Bytes point = p11test::ecPublicPoint(peer);
  EVP_PKEY_free(peer);
  CK_ECDH1_DERIVE_PARAMS p{CKD_SHA256_KDF, 0, nullptr, point.size(), point.data()};
  CK_MECHANISM m{CKM_ECDH1_DERIVE, &p, sizeof p};
  Tpl d;
  d.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).ulong(CKA_VALUE_LEN, 16);
  CK_OBJECT_HANDLE h = 7;
  EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, groupOnly, d.data(), d.size(), &h), CKR_FUNCTION_FAILED)
      << "the secret is not computed";
  EXPECT_EQ(h, 0u);
  h = 7;
  EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, bare, d.data(), d.size(), &h), CKR_DOMAIN_PARAMS_INVALID);
  EXPECT_EQ(h, 0u);
  // m points at p, so changing the field here is seen by the next call. The same key failed with
  // CKR_FUNCTION_FAILED before; that the error now changes shows the derivation function is looked
  // at before the secret is computed.
  p.kdf = 0x99;
  EXPECT_EQ(x.t.f->C_DeriveKey(x.s, &m, groupOnly, d.data(), d.size(), &h), CKR_FUNCTION_NOT_SUPPORTED)
      << "the function is checked once there is a key";
  EXPECT_EQ(x.t.findAll(x.s).size(), before) << "no object left behind";
  const Bytes iv(16, 0x13);
  CK_MECHANISM cbc{CKM_AES_CBC_PAD, const_cast<CK_BYTE_PTR>(iv.data()), 16};
  CK_BYTE wrapped[256];
  CK_ULONG n = sizeof wrapped;
  EXPECT_EQ(x.t.f->C_WrapKey(x.s, &cbc, wrapping, groupOnly, wrapped, &n), CKR_KEY_HANDLE_INVALID);
}

// DER pieces of a PKCS#8 Diffie-Hellman key made by hand.
Bytes derOf(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  // A length below 128 is one byte. Otherwise a byte gives the number of length bytes that follow:
  // 65 is 41, 200 is 81 c8, 300 is 82 01 2c. Two length bytes are the most written, so the content
  // may have up to 65535 bytes.
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Gives a DER INTEGER in its shortest form from a big-endian number. Leading zeros go, but the
// last byte stays, so the number 0 remains a single zero byte.
Bytes derUnsigned(Bytes v) {
  while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
  // DER integers are signed, and a set top bit would read as negative, so a zero goes in front: a0
  // becomes 00 a0. An empty number becomes 0.
  if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0);
  return derOf(0x02, v);
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// PrivateKeyInfo of a Diffie-Hellman key: the PKCS#3 form with its private length, or the
// X9.42 form with its subgroup order.
Bytes dhPkcs8(const Bytes& p, const Bytes& g, const Bytes* q, CK_ULONG bits, const Bytes& x) {
  // Both identifiers are stored without tag and length, which derOf adds below.
  static const Bytes kPkcs3{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x03, 0x01};
  static const Bytes kX942{0x2a, 0x86, 0x48, 0xce, 0x3e, 0x02, 0x01};
  // The subgroup order comes after the generator in the X9.42 form, unlike the usual p, q, g of
  // DSA. Whether q is null also selects the algorithm identifier, so the two choices cannot
  // disagree.
  Bytes params = q ? joined({derUnsigned(p), derUnsigned(g), derUnsigned(*q)}) : joined({derUnsigned(p), derUnsigned(g)});
  // The private length is optional and left out when 0. 160 is passed as 00 a0 and encoded as 02
  // 02 00 a0, the zero being taken off and put back for the sign.
  if (!q && bits) params = joined({params, derUnsigned(Bytes{static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)})});
  const Bytes alg = derOf(0x30, joined({derOf(0x06, q ? kX942 : kPkcs3), derOf(0x30, params)}));
  // The parts are the version 0, the algorithm with its parameters, and the private number as an
  // INTEGER wrapped in an octet string.
  return derOf(0x30, joined({derUnsigned(Bytes{0}), alg, derOf(0x04, derUnsigned(x))}));
}

// A Diffie-Hellman private key unwrapped from PKCS#8 keeps its private length (PKCS#3) or its
// subgroup order (X9.42), and wrapping it again carries them on.
TEST(TokenKeygen, DiffieHellmanKeysKeepTheirLengthAndSubgroup) {
  KeygenSession x;
  CK_OBJECT_HANDLE dp;
  Tpl pt;
  // DSA parameters are used for a Diffie-Hellman key because they come with a subgroup order,
  // which the X9.42 form needs.
  pt.ulong(CKA_PRIME_BITS, 512);
  ASSERT_EQ(x.gen(CKM_DSA_PARAMETER_GEN, pt, &dp), CKR_OK);
  const Bytes p = x.t.get(x.s, dp, CKA_PRIME), q = x.t.get(x.s, dp, CKA_SUBPRIME), g = x.t.get(x.s, dp, CKA_BASE);
  ASSERT_EQ(q.size(), 20u);
  Bytes priv(20, 0x5a);
  // A 160-bit order has its top bit set and so starts at 0x80 or above, which keeps a number
  // starting with 01 below it. The first byte is also not zero, so the value comes back with all
  // 20 bytes and compares equal.
  priv[0] = 0x01;   // below the subgroup order
  const Bytes wrapValue(32, 0x37), iv(16, 0x29);
  Tpl w;
  w.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, wrapValue).boolean(CKA_WRAP, true)
      .boolean(CKA_UNWRAP, true).boolean(CKA_ENCRYPT, true).boolean(CKA_DECRYPT, true);
  CK_OBJECT_HANDLE hw;
  ASSERT_EQ(x.t.create(x.s, w, &hw), CKR_OK);
  CK_MECHANISM pad{CKM_AES_CBC_PAD, const_cast<CK_BYTE_PTR>(iv.data()), 16};

  struct Case {
    const char* name;
    CK_KEY_TYPE type;
    bool subgroup;
    CK_ULONG bits;
  };
  for (const Case& cs : {Case{"PKCS#3 with a private length", CKK_DH, false, 160},
                         Case{"X9.42", CKK_X9_42_DH, true, 0}}) {
    const Bytes der = dhPkcs8(p, g, cs.subgroup ? &q : nullptr, cs.bits, priv);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    // Padding adds between 1 and 16 bytes, so 16 more than the input is enough; the buffer is cut
    // to the real length after the final call.
    Bytes wrapped(der.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, wrapValue.data(), iv.data());
    EVP_EncryptUpdate(c, wrapped.data(), &n1, der.data(), static_cast<int>(der.size()));
    EVP_EncryptFinal_ex(c, wrapped.data() + n1, &n2);
    EVP_CIPHER_CTX_free(c);
    wrapped.resize(static_cast<size_t>(n1 + n2));

    Tpl u;
    // The template names neither the prime nor the value, so what is read back below must have
    // come out of the encoding.
    u.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, cs.type).boolean(CKA_DERIVE, true);
    CK_OBJECT_HANDLE first = 0;
    ASSERT_EQ(x.t.f->C_UnwrapKey(x.s, &pad, hw, wrapped.data(), wrapped.size(), u.data(), u.size(), &first), CKR_OK)
        << cs.name;
    // Wrapped again from the token's own key object, and unwrapped once more.
    CK_BYTE again[1024];
    CK_ULONG an = sizeof again;
    ASSERT_EQ(x.t.f->C_WrapKey(x.s, &pad, hw, first, again, &an), CKR_OK) << cs.name;
    CK_OBJECT_HANDLE second = 0;
    ASSERT_EQ(x.t.f->C_UnwrapKey(x.s, &pad, hw, again, an, u.data(), u.size(), &second), CKR_OK) << cs.name;
    // The first key shows that the fields are read from the hand-made encoding. The second shows
    // that the token's own encoding writes them out again, which a check of the first alone would
    // miss.
    for (CK_OBJECT_HANDLE h : {first, second}) {
      EXPECT_EQ(hex(x.t.get(x.s, h, CKA_PRIME)), hex(p)) << cs.name;
      EXPECT_EQ(hex(x.t.get(x.s, h, CKA_VALUE)), hex(priv)) << cs.name;
      CK_RV rv = CKR_OK;
      // The result code is what counts here: a key without a private length must lack the
      // attribute altogether, not report 0.
      x.t.get(x.s, h, CKA_VALUE_BITS, &rv);
      if (cs.bits) {
        EXPECT_EQ(x.t.getUlong(x.s, h, CKA_VALUE_BITS), cs.bits) << cs.name;
      } else {
        EXPECT_EQ(rv, CKR_ATTRIBUTE_TYPE_INVALID) << cs.name << ": no private length";
      }
      if (cs.subgroup) {
        EXPECT_EQ(hex(x.t.get(x.s, h, CKA_SUBPRIME)), hex(q)) << cs.name;
      }
    }
  }
}

TEST(TokenKeygen, RandomNumbers) {
  KeygenSession x;
  CK_BYTE a[64] = {}, b[64] = {};
  ASSERT_EQ(x.t.f->C_GenerateRandom(x.s, a, sizeof a), CKR_OK);
  ASSERT_EQ(x.t.f->C_GenerateRandom(x.s, b, sizeof b), CKR_OK);
  // Two runs of 64 random bytes coincide so rarely that equality would mean a generator that
  // repeats itself.
  EXPECT_NE(hex(a, 64), hex(b, 64));
  EXPECT_EQ(x.t.f->C_GenerateRandom(x.s, nullptr, 4), CKR_ARGUMENTS_BAD);
  // A null buffer is accepted when nothing is to be written; it is an error together with a
  // nonzero length, as the line before shows.
  EXPECT_EQ(x.t.f->C_GenerateRandom(x.s, nullptr, 0), CKR_OK);
  CK_BYTE seed[200] = {1, 2, 3};
  EXPECT_EQ(x.t.f->C_SeedRandom(x.s, seed, sizeof seed), CKR_OK);
  EXPECT_EQ(x.t.f->C_SeedRandom(x.s, nullptr, 3), CKR_ARGUMENTS_BAD);
  // The buffer and length are valid, so the handle, which belongs to no open session, is the one
  // thing to refuse.
  EXPECT_EQ(x.t.f->C_GenerateRandom(x.s + 77, a, 4), CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
