// The token beside the reference token (SoftHSM2, its own configuration and token folder): the
// same operations on identical imported keys give the same bytes, ECDSA signatures verify
// across, and the standard return codes agree.  Not compared where the two differ on purpose:
// PIN rules, CKR_DATA_INVALID for a key without CKA_SIGN, MACs (CMACs here), one-part *_SHA1
// signatures, token objects hidden before a login.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

#include <gtest/gtest.h>

#include "key_parts.h"
#include "p11_util.h"

namespace {

using crxstest::hex;
using p11test::Bytes;
using p11test::Token;
using p11test::Tpl;

const char* const kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";

// A logged-in user session of one module.
struct Module {
  // Borrowed pointers and handles: the Token or SoftHsm behind them has to outlive the Module,
  // which closes and finalises nothing itself.
  CK_FUNCTION_LIST* f = nullptr;
  CK_SESSION_HANDLE s = 0;

  // On failure the test records it and h stays 0, so later calls with that handle fail too.
  CK_OBJECT_HANDLE put(Tpl& t) {
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(f->C_CreateObject(s, t.data(), t.size(), &h), CKR_OK);
    return h;
  }
  Bytes run(bool enc, CK_MECHANISM m, CK_OBJECT_HANDLE key, const Bytes& in) {
    EXPECT_EQ(enc ? f->C_EncryptInit(s, &m, key) : f->C_DecryptInit(s, &m, key), CKR_OK);
    // 64 spare bytes leave room for what encryption adds: 50 bytes become 64 with CBC padding and
    // 66 with a 16-byte GCM tag. n goes in as the room and comes back as the length written.
    Bytes out(in.size() + 64);
    CK_ULONG n = out.size();
    EXPECT_EQ(enc ? f->C_Encrypt(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n)
                  : f->C_Decrypt(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n),
              CKR_OK);
    out.resize(n);
    return out;
  }
  Bytes digest(CK_MECHANISM_TYPE mech, const Bytes& in) {
    CK_MECHANISM m{mech, nullptr, 0};
    EXPECT_EQ(f->C_DigestInit(s, &m), CKR_OK);
    // Room for SHA-512, the longest digest used here; the resize cuts the shorter ones to size.
    Bytes out(64);
    CK_ULONG n = out.size();
    EXPECT_EQ(f->C_Digest(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n), CKR_OK);
    out.resize(n);
    return out;
  }
  Bytes sign(CK_MECHANISM_TYPE mech, CK_OBJECT_HANDLE key, const Bytes& in) {
    CK_MECHANISM m{mech, nullptr, 0};
    EXPECT_EQ(f->C_SignInit(s, &m, key), CKR_OK);
    // Enough for the 256 bytes of an RSA-2048 signature, the longest one made here.
    Bytes out(512);
    CK_ULONG n = out.size();
    EXPECT_EQ(f->C_Sign(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n), CKR_OK);
    out.resize(n);
    return out;
  }
  CK_RV verify(CK_MECHANISM_TYPE mech, CK_OBJECT_HANDLE key, const Bytes& in, const Bytes& sig) {
    CK_MECHANISM m{mech, nullptr, 0};
    EXPECT_EQ(f->C_VerifyInit(s, &m, key), CKR_OK);
    // Returned and not expected, so the caller states which result it wants; only the init step is
    // checked here.
    return f->C_Verify(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), const_cast<CK_BYTE_PTR>(sig.data()), sig.size());
  }
};

// SoftHSM2 with a token of its own in a temporary folder.
class SoftHsm {
 public:
  SoftHsm() {
    const std::string conf = dir_.file("softhsm2.conf");
    // The token folder is the temporary folder itself, so tokens installed on the machine are
    // neither seen nor changed.
    crxstest::writeFile(conf, "directories.tokendir = " + dir_.path() + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    // Set before C_Initialize, which is when SoftHSM2 reads its configuration. The member keeps
    // the variable in place for the life of the object.
    env_ = std::make_unique<crxstest::ScopedEnv>("SOFTHSM2_CONF", conf.c_str());
    // RTLD_LOCAL keeps this library's C_ functions out of the global symbol scope, where they
    // could be mixed up with those of the other token; they are reached through the function list.
    dl_ = dlopen(kSoftHsm, RTLD_NOW | RTLD_LOCAL);
    if (dl_ == nullptr) return;
    auto get = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(dlsym(dl_, "C_GetFunctionList"));
    // A failure at any step leaves m.f null, which is what ready() reports and what keeps the
    // destructor from finalising.
    if (get == nullptr || get(&m.f) != CKR_OK || m.f->C_Initialize(nullptr) != CKR_OK) m.f = nullptr;
  }
  ~SoftHsm() {
    // Runs before the members go, so the variable and the token folder still exist during
    // C_Finalize.
    if (m.f != nullptr) m.f->C_Finalize(nullptr);
  }
  bool ready() const { return m.f != nullptr; }
  // Token and user PIN, then a user session.
  void prepare(const std::string& so, const std::string& user) {
    // Room for eight slots; n says so on the way in and holds the number found on the way out,
    // hence the reset before the second call.
    CK_SLOT_ID slots[8];
    CK_ULONG n = 8;
    ASSERT_EQ(m.f->C_GetSlotList(CK_FALSE, slots, &n), CKR_OK);
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "reference", 9);
    ASSERT_EQ(m.f->C_InitToken(slots[0], pin(so), so.size(), label), CKR_OK);
    // An initialised token moves to a slot number of its own.
    n = 8;
    ASSERT_EQ(m.f->C_GetSlotList(CK_TRUE, slots, &n), CKR_OK);
    ASSERT_GE(n, 1u);
    slot = slots[0];
    ASSERT_EQ(m.f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m.s), CKR_OK);
    // The SO logs in only to set the user PIN. The same session is then logged in as the user and
    // stays so for the tests.
    ASSERT_EQ(m.f->C_Login(m.s, CKU_SO, pin(so), so.size()), CKR_OK);
    ASSERT_EQ(m.f->C_InitPIN(m.s, pin(user), user.size()), CKR_OK);
    ASSERT_EQ(m.f->C_Logout(m.s), CKR_OK);
    ASSERT_EQ(m.f->C_Login(m.s, CKU_USER, pin(user), user.size()), CKR_OK);
  }
  static CK_UTF8CHAR_PTR pin(const std::string& p) { return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(p.data())); }

  Module m;
  CK_SLOT_ID slot = 0;

 private:
  crxstest::TempDir dir_;
  std::unique_ptr<crxstest::ScopedEnv> env_;
  void* dl_ = nullptr;
};

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  // Repeatable test bytes, cut to eight bits: with seed 1 they start 7, 20, 33, and at i = 20 the
  // sum 267 becomes 11. The sequence repeats after 256 bytes, and the seed moves its start.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 13 + seed * 7);
  return b;
}

Tpl secretTpl(CK_KEY_TYPE kt, const Bytes& v) {
  Tpl t;
  t.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, kt).boolean(CKA_TOKEN, false).bytes(CKA_VALUE, v);
  // The same full set of uses for ciphers, MACs and wrapping, so one helper serves the tests
  // below. Extractable matters for the key that is to be wrapped.
  for (CK_ATTRIBUTE_TYPE a : {CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP, CKA_EXTRACTABLE})
    t.boolean(a, true);
  t.boolean(CKA_SENSITIVE, false);
  return t;
}

// Members are destroyed in reverse, so me goes before ours, whose function list and session it
// borrows. The session ends when ours is finalised.
struct Pair {
  Token ours;
  SoftHsm ref;
  Module me;
  void SetUp() {
    ours.prepare(0);
    me.f = ours.f;
    me.s = ours.userSession(0);
    // Skipped when the library did not load, since prepare calls through m.f; the fixture reports
    // that case.
    if (ref.ready()) ref.prepare(p11test::kSoPin, p11test::kUserPin);
  }
};

class TokenBesideSoftHsm : public ::testing::Test {
 protected:
  void SetUp() override {
    p.SetUp();
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use p.ref
    // without asking again.
    ASSERT_TRUE(p.ref.ready()) << kSoftHsm << " does not load (Debian softhsm2, in scripts/deps.txt)";
  }
  Pair p;
};

TEST_F(TokenBesideSoftHsm, DigestsAndCiphers) {
  const Bytes data = pattern(1000, 1);
  for (CK_MECHANISM_TYPE m : {CKM_SHA_1, CKM_SHA256, CKM_SHA384, CKM_SHA512, CKM_MD5})
    EXPECT_EQ(hex(p.me.digest(m, data)), hex(p.ref.m.digest(m, data))) << std::hex << m;
  // The same key bytes go into a template for each module, and the handles differ: ka belongs to
  // our token, kb to the reference.
  Tpl a = secretTpl(CKK_AES, pattern(32, 2)), b = secretTpl(CKK_AES, pattern(32, 2));
  const CK_OBJECT_HANDLE ka = p.me.put(a), kb = p.ref.m.put(b);
  const Bytes iv = pattern(16, 3);
  // ECB and plain CBC take whole 16-byte blocks, so they get 64 bytes. 50 bytes are no multiple of
  // 16 and make CBC_PAD add 14 to reach 64.
  const Bytes block = pattern(64, 4), odd = pattern(50, 5);
  struct Case {
    CK_MECHANISM_TYPE mech;
    bool iv;
    const Bytes& in;
  };
  for (const Case& c : {Case{CKM_AES_ECB, false, block}, Case{CKM_AES_CBC, true, block}, Case{CKM_AES_CBC_PAD, true, odd}}) {
    // ECB takes no parameter, so it gets null and 0; the CBC modes get the 16-byte IV.
    CK_MECHANISM m{c.mech, c.iv ? const_cast<CK_BYTE_PTR>(iv.data()) : nullptr, c.iv ? 16UL : 0UL};
    const Bytes mine = p.me.run(true, m, ka, c.in), theirs = p.ref.m.run(true, m, kb, c.in);
    EXPECT_EQ(hex(mine), hex(theirs)) << std::hex << c.mech;
    // Our token decrypts the reference's output, which tests the other direction even when the
    // ciphertexts agree.
    EXPECT_EQ(hex(p.me.run(false, m, ka, theirs)), hex(c.in)) << std::hex << c.mech;
  }
  // AES-GCM with additional data.
  const Bytes aad = pattern(12, 6);
  // GCM uses the first 12 bytes of iv, given as 12 bytes and 96 bits, and a tag of 128 bits. The
  // tag follows the ciphertext, so 50 bytes become 66.
  CK_GCM_PARAMS g{const_cast<CK_BYTE_PTR>(iv.data()), 12, 96, const_cast<CK_BYTE_PTR>(aad.data()), aad.size(), 128};
  CK_MECHANISM gcm{CKM_AES_GCM, &g, sizeof g};
  const Bytes mine = p.me.run(true, gcm, ka, odd), theirs = p.ref.m.run(true, gcm, kb, odd);
  EXPECT_EQ(hex(mine), hex(theirs));
  EXPECT_EQ(hex(p.ref.m.run(false, gcm, kb, mine)), hex(odd));
}

TEST_F(TokenBesideSoftHsm, HmacAndWrapping) {
  const Bytes data = pattern(300, 7);
  Tpl a = secretTpl(CKK_GENERIC_SECRET, pattern(32, 8)), b = secretTpl(CKK_GENERIC_SECRET, pattern(32, 8));
  const CK_OBJECT_HANDLE ha = p.me.put(a), hb = p.ref.m.put(b);
  // An HMAC depends on key and data alone, so the two results can be compared byte for byte.
  EXPECT_EQ(hex(p.me.sign(CKM_SHA256_HMAC, ha, data)), hex(p.ref.m.sign(CKM_SHA256_HMAC, hb, data)));
  EXPECT_EQ(p.me.verify(CKM_SHA256_HMAC, ha, data, p.ref.m.sign(CKM_SHA256_HMAC, hb, data)), CKR_OK);

  Tpl wa = secretTpl(CKK_AES, pattern(16, 9)), wb = secretTpl(CKK_AES, pattern(16, 9));
  Tpl ka = secretTpl(CKK_AES, pattern(32, 10)), kb = secretTpl(CKK_AES, pattern(32, 10));
  const CK_OBJECT_HANDLE w1 = p.me.put(wa), w2 = p.ref.m.put(wb), k1 = p.me.put(ka), k2 = p.ref.m.put(kb);
  const Bytes iv = pattern(16, 11);
  // CBC without padding fits here because the wrapped value is 32 bytes, two whole blocks. Both
  // sides use the same wrapping key, IV and value, so the wrapped bytes must match.
  CK_MECHANISM cbc{CKM_AES_CBC, const_cast<CK_BYTE_PTR>(iv.data()), 16};
  CK_BYTE out1[64], out2[64];
  CK_ULONG n1 = sizeof out1, n2 = sizeof out2;
  ASSERT_EQ(p.me.f->C_WrapKey(p.me.s, &cbc, w1, k1, out1, &n1), CKR_OK);
  const CK_RV rv = p.ref.m.f->C_WrapKey(p.ref.m.s, &cbc, w2, k2, out2, &n2);
  ASSERT_EQ(rv, CKR_OK) << "reference wrap";
  EXPECT_EQ(hex(out1, n1), hex(out2, n2));
}

void rsaTemplates(EVP_PKEY* k, Tpl& priv, Tpl& pub) {
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                         OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  // Runs parallel to names: entry i of both arrays means the same number, so a change to one needs
  // the same change in the other.
  const CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                     CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
  priv.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA).boolean(CKA_TOKEN, false).boolean(CKA_SIGN, true);
  pub.ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_RSA).boolean(CKA_TOKEN, false).boolean(CKA_VERIFY, true);
  for (int i = 0; i < 8; ++i) {
    const Bytes v = p11test::bnParam(k, names[i]);
    priv.bytes(types[i], v);
    // Modulus and public exponent stand first in the arrays and are the two that go into the
    // public key too.
    if (i < 2) pub.bytes(types[i], v);
  }
}

TEST_F(TokenBesideSoftHsm, RsaSignatures) {
  EVP_PKEY* k = EVP_RSA_gen(2048);
  Tpl pa, ua, pb, ub;
  // The numbers are copied into the templates, so the OpenSSL key can be freed before the objects
  // are created.
  rsaTemplates(k, pa, ua);
  rsaTemplates(k, pb, ub);
  EVP_PKEY_free(k);
  const CK_OBJECT_HANDLE myPriv = p.me.put(pa), myPub = p.me.put(ua), refPriv = p.ref.m.put(pb), refPub = p.ref.m.put(ub);
  const Bytes data = pattern(200, 12);
  // PKCS#1 v1.5 signatures have no random part, so equal keys and data must give equal bytes. The
  // cross checks then cover the verify side of each token.
  for (CK_MECHANISM_TYPE m : {CKM_SHA256_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_SHA512_RSA_PKCS}) {
    const Bytes mine = p.me.sign(m, myPriv, data), theirs = p.ref.m.sign(m, refPriv, data);
    EXPECT_EQ(hex(mine), hex(theirs)) << std::hex << m;
    EXPECT_EQ(p.ref.m.verify(m, refPub, data, mine), CKR_OK);
    EXPECT_EQ(p.me.verify(m, myPub, data, theirs), CKR_OK);
  }
}

TEST_F(TokenBesideSoftHsm, EcdsaAndEcdh) {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  const Bytes dv = p11test::ecPrivateValue(k), point = p11test::ecPublicPoint(k);
  EVP_PKEY_free(k);
  // CKA_EC_POINT holds the point inside a DER OCTET STRING, so a 65-byte point is stored as 67
  // bytes.
  const Bytes der = p11test::octetString(point);
  const Bytes params = crxstest::unhex("06082a8648ce3d030107");
  auto privTpl = [&]() {
    Tpl t;
    t.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_TOKEN, false).boolean(CKA_SIGN, true)
        .boolean(CKA_DERIVE, true).bytes(CKA_EC_PARAMS, params).bytes(CKA_VALUE, dv);
    return t;
  };
  auto pubTpl = [&]() {
    Tpl t;
    t.ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_TOKEN, false).boolean(CKA_VERIFY, true)
        .bytes(CKA_EC_PARAMS, params).bytes(CKA_EC_POINT, der);
    return t;
  };
  Tpl a = privTpl(), b = pubTpl(), c = privTpl(), e = pubTpl();
  const CK_OBJECT_HANDLE myPriv = p.me.put(a), myPub = p.me.put(b), refPriv = p.ref.m.put(c), refPub = p.ref.m.put(e);
  // CKM_ECDSA does not hash, so it is given 32 bytes in the place of a digest, the length that
  // suits P-256.
  const Bytes digest = pattern(32, 13);
  // ECDSA signatures normally hold a random part and may differ between two correct signers, so
  // each token verifies the other's signature instead of comparing bytes.
  EXPECT_EQ(p.ref.m.verify(CKM_ECDSA, refPub, digest, p.me.sign(CKM_ECDSA, myPriv, digest)), CKR_OK);
  EXPECT_EQ(p.me.verify(CKM_ECDSA, myPub, digest, p.ref.m.sign(CKM_ECDSA, refPriv, digest)), CKR_OK);

  // The CKD_NULL secret with a peer point.
  EVP_PKEY* peer = EVP_EC_gen("P-256");
  Bytes peerPoint = p11test::ecPublicPoint(peer);
  EVP_PKEY_free(peer);
  auto derive = [&](Module& m, CK_OBJECT_HANDLE base) {
    // The peer's point is passed as it is, without the OCTET STRING used for CKA_EC_POINT.
    CK_ECDH1_DERIVE_PARAMS dp{CKD_NULL, 0, nullptr, peerPoint.size(), peerPoint.data()};
    CK_MECHANISM mech{CKM_ECDH1_DERIVE, &dp, sizeof dp};
    Tpl t;
    // 32 bytes is the whole P-256 shared secret, so nothing is cut off. The derived key is made
    // readable because its value is fetched below for the comparison.
    t.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET).ulong(CKA_VALUE_LEN, 32)
        .boolean(CKA_TOKEN, false).boolean(CKA_SENSITIVE, false).boolean(CKA_EXTRACTABLE, true);
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(m.f->C_DeriveKey(m.s, &mech, base, t.data(), t.size(), &h), CKR_OK);
    CK_BYTE v[64];
    CK_ATTRIBUTE attr{CKA_VALUE, v, sizeof v};
    EXPECT_EQ(m.f->C_GetAttributeValue(m.s, h, &attr, 1), CKR_OK);
    return Bytes(v, v + attr.ulValueLen);
  };
  const Bytes mine = derive(p.me, myPriv), theirs = derive(p.ref.m, refPriv);
  // Checked apart from the comparison, which two results of the same wrong length could also pass.
  EXPECT_EQ(mine.size(), 32u);
  EXPECT_EQ(hex(mine), hex(theirs));
}

// The standard's return codes where both tokens must give the same one.
TEST_F(TokenBesideSoftHsm, ReturnCodes) {
  struct Call {
    const char* name;
    // A plain function pointer: the lambdas capture nothing, so each can run against either module
    // with the module as its argument.
    CK_RV (*call)(Module& m);
  };
  static const Call calls[] = {
      {"closed session", [](Module& m) { CK_SESSION_INFO i; return m.f->C_GetSessionInfo(m.s + 100000, &i); }},
      {"unknown slot", [](Module& m) { CK_SLOT_INFO i; return m.f->C_GetSlotInfo(424242, &i); }},
      {"mechanism unknown", [](Module& m) { CK_MECHANISM_INFO i; CK_SESSION_INFO si; m.f->C_GetSessionInfo(m.s, &si);
                                            return m.f->C_GetMechanismInfo(si.slotID, 0x80001111UL, &i); }},
      {"digest with an unknown mechanism", [](Module& m) { CK_MECHANISM x{0x80001111UL, nullptr, 0};
                                                           return m.f->C_DigestInit(m.s, &x); }},
      {"digest update without an operation", [](Module& m) { CK_BYTE b = 0; return m.f->C_DigestUpdate(m.s, &b, 1); }},
      {"second login", [](Module& m) { return m.f->C_Login(m.s, CKU_USER, SoftHsm::pin(p11test::kUserPin),
                                                           p11test::kUserPin.size()); }},
      {"initialised twice", [](Module& m) { return m.f->C_Initialize(nullptr); }},
      {"info without a record", [](Module& m) { return m.f->C_GetInfo(nullptr); }},
      {"digest into a short buffer", [](Module& m) {
         CK_MECHANISM x{CKM_SHA256, nullptr, 0};
         m.f->C_DigestInit(m.s, &x);
         CK_BYTE d[8], in[4] = {};
         CK_ULONG n = sizeof d;
         // CKR_BUFFER_TOO_SMALL leaves the digest operation active. The second call with 32 bytes
         // ends it, so that later cases start without one, and the first call's code is what gets
         // compared.
         const CK_RV rv = m.f->C_Digest(m.s, in, 4, d, &n);
         CK_BYTE full[32];
         n = sizeof full;
         m.f->C_Digest(m.s, in, 4, full, &n);
         return rv;
       }},
      {"object handle unknown", [](Module& m) { CK_ATTRIBUTE a{CKA_CLASS, nullptr, 0};
                                                return m.f->C_GetAttributeValue(m.s, 0x7ffff, &a, 1); }},
  };
  // The two tokens are compared with each other, not with a fixed code. Both are in the same
  // state, with the user logged in, which the second-login case depends on.
  for (const Call& c : calls) EXPECT_EQ(c.call(p.me), c.call(p.ref.m)) << c.name;
}

}  // namespace
