// Secret keys, IVs and derived keys, and random data objects.
#include <memory>

#include "crx_plugin_util.h"
#include "kit/provider/crxkrykeygen.h"

namespace {

using Key = NTXKRYKey;

// True when each byte has an odd count of one bits, as DES keys require. For example 0x07 (three
// ones) passes and 0x03 (two) fails. An empty buffer also passes, so this says nothing about
// length.
bool oddParity(const NTXBuffer& b) {
  for (unsigned i = 0; i < b.getLength(); ++i) {
    int ones = 0;
    // Counts by shifting the low bit out until nothing is left. A zero byte skips the loop with
    // ones at 0, which is even, so it fails the check.
    for (unsigned v = b.getValue()[i]; v; v >>= 1) ones += v & 1;
    if (ones % 2 == 0) return false;
  }
  return true;
}

// Adds nothing to the base; it gives these tests a suite name of their own, which the
// instantiation below runs for both values of the bool parameter.
class CrxSecretKey : public CrxBothModes {};

TEST_P(CrxSecretKey, RandomKeysAndIVs) {
  // Lengths are in bytes while the factory arguments are in bits: RC2 with 40 gives 40 / 8 = 5.
  // The DES rows count the parity bits too, so three keys take 24 bytes.
  const struct {
    const char* name;
    NTXKRYSecretKeyGenAlgorithm* made;
    unsigned length, iv;
    bool parity;
  } rows[] = {
      {"DES", provider().make_DES_SecretKeyGenAlgorithm(), 8, 8, true},
      {"two-key triple DES", provider().make_DES2KEY_SecretKeyGenAlgorithm(), 16, 8, true},
      {"three-key triple DES", provider().make_DES3KEY_SecretKeyGenAlgorithm(), 24, 8, true},
      {"RC2 of 40 bits", provider().make_RC2_SecretKeyGenAlgorithm(40), 5, 8, false},
      {"RC4 of 128 bits", provider().make_RC4_SecretKeyGenAlgorithm(128), 16, 0, false},
      {"AES-256", provider().make_AES_SecretKeyGenAlgorithm(256), 32, 16, false},
  };
  for (const auto& r : rows) {
    // Takes over the raw pointer from the table, so each generator is freed at the end of its own
    // pass.
    std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> g(r.made);
    ASSERT_TRUE(g) << r.name;
    const Key a = g->generateKey(), b = g->generateKey();
    EXPECT_EQ(a.getKeyBlob().getLength(), r.length) << r.name;
    // Two calls on one generator must give fresh keys, unlike the password-based generators in
    // DerivedKeys.
    EXPECT_NE(crxHex(a.getKeyBlob()), crxHex(b.getKeyBlob())) << r.name;
    EXPECT_EQ(a.getType(), Key::TYPE_SECRET);
    EXPECT_EQ(a.getFormat(), Key::FORMAT_CLEAR_BUFFER);
    EXPECT_TRUE(a.getKeyBlob().isSensitiveData()) << r.name;
    // A false row leaves parity unchecked; random RC2, RC4 or AES bytes may have either.
    if (r.parity) {
      EXPECT_TRUE(oddParity(a.getKeyBlob())) << r.name;
    }
    // Length 0 asks for the algorithm's own IV size, which is 0 for RC4. Any other length is taken
    // literally, even 5, which is no cipher's block size.
    EXPECT_EQ(g->generateInitVector(0).getLength(), r.iv) << r.name;
    EXPECT_EQ(g->generateInitVector(5).getLength(), 5u) << r.name;
  }
  // Built outside crxCode on purpose: construction with EC has to succeed, and the refusal comes
  // only from generateKey.
  CRXKRYSecretKeyGenAlgorithm ec(api(), Key::ALGORITHM_EC, 256);
  std::string message;
  EXPECT_EQ(crxCode([&] { ec.generateKey(); }, &message), 571004);
  EXPECT_EQ(message, "Algorithm is not supported");
}

TEST_P(CrxSecretKey, DerivedKeys) {
  const std::string password = "password", salt = "saltsalt";
  std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> g(
      provider().make_PBEDESWithMD5_SecretKeyGenAlgorithm(crxView(password), crxView(salt), 5));
  ASSERT_TRUE(g);
  const Key k = g->generateKey();
  // The key depends only on password, salt and iteration count, so asking again must repeat it.
  EXPECT_EQ(crxHex(g->generateKey().getKeyBlob()), crxHex(k.getKeyBlob()));
  EXPECT_TRUE(oddParity(k.getKeyBlob()));
  EXPECT_TRUE(k.getKeyBlob().isSensitiveData());
  // The derived IV whatever the length asked.
  EXPECT_EQ(g->generateInitVector(5).getLength(), 8u);
  // Equal contents, not just equal lengths, show that the bytes are derived and not drawn at
  // random.
  EXPECT_EQ(crxHex(g->generateInitVector(5)), crxHex(g->generateInitVector(0)));
  // An iteration count of 0 is 1.
  std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> zero(
      provider().make_PBEDESWithSHA1_SecretKeyGenAlgorithm(crxView(password), crxView(salt), 0));
  std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> one(
      provider().make_PBEDESWithSHA1_SecretKeyGenAlgorithm(crxView(password), crxView(salt), 1));
  EXPECT_EQ(crxHex(zero->generateKey().getKeyBlob()), crxHex(one->generateKey().getKeyBlob()));
  // PKCS#12 RC4 has no IV: 0 asks for none, 16 for random bytes.
  std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> rc4(
      provider().make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(128, crxView(password), crxView(salt), 1));
  EXPECT_EQ(rc4->generateInitVector(0).getLength(), 0u);
  EXPECT_EQ(rc4->generateInitVector(16).getLength(), 16u);
  std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> pfx(
      provider().make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(crxView(password), crxView(salt), 1));
  EXPECT_TRUE(oddParity(pfx->generateKey().getKeyBlob()));
  EXPECT_EQ(pfx->generateKey().getKeyBlob().getLength(), 24u);
  // MD2 is the library's own; a factory without a digest at all gives "Failed to create
  // digest algorithm".
  std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> md2(
      provider().make_PBEDESWithMD2_SecretKeyGenAlgorithm(crxView(password), crxView(salt), 1));
  ASSERT_TRUE(md2);
  EXPECT_EQ(md2->generateKey().getKeyBlob().getLength(), 8u);
  std::string message;
  // The lambda only constructs the object, so the error must come from the constructor, before any
  // key is asked for.
  EXPECT_EQ(crxCode([&] {
              CRXKRYSecretKeyGenAlgorithm x(api(), Key::ALGORITHM_DES, 64, crxView(password), crxView(salt), 1, 2, nullptr);
            },
                    &message),
            572006);
  EXPECT_EQ(message, "Failed to create digest algorithm");
  // The tag argument selects the PKCS#12 constructor. It gets a real factory here and must still
  // fail with the same code and text.
  EXPECT_EQ(crxCode([&] {
              CRXKRYSecretKeyGenAlgorithm x(api(), CRXKRYPKCS12Derivation(), Key::ALGORITHM_DES3KEY, 192,
                                            crxView(password), crxView(salt), 1, 1, &provider());
            },
                    &message),
            572006);
  EXPECT_EQ(message, "Failed to create digest algorithm");
}

TEST_P(CrxSecretKey, RandomData) {
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(provider().make_Default_RandomDataGenAlgorithm(nullptr));
  const std::string seedBytes = "seed material";
  // A named object because the factory takes its address; a null pointer, as above, means no seed
  // from the caller.
  const NTXASNCBuffer seed = crxView(seedBytes);
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> seeded(provider().make_Default_RandomDataGenAlgorithm(&seed));
  ASSERT_TRUE(r && seeded);
  EXPECT_EQ(r->getInstanceName().compare("CRXKRYRandomDataGenAlgorithm"), 0);
  EXPECT_EQ(r->generateRandomData(0).getLength(), 0u);
  const NTXBuffer a = r->generateRandomData(32), b = seeded->generateRandomData(32);
  EXPECT_EQ(a.getLength(), 32u);
  EXPECT_NE(crxHex(a), crxHex(b));
  EXPECT_NE(crxHex(a), crxHex(r->generateRandomData(32)));
  EXPECT_TRUE(a.isSensitiveData());
  r->updateSeed(crxView("more"));
  EXPECT_EQ(r->generateRandomData(100000).getLength(), 100000u);
  // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The request
  // of 2^40 bytes must be refused with an error, not cut short.
  EXPECT_EQ(crxCode([&] { r->generateRandomData(uint64_t(1) << 40); }), 572009);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrxSecretKey, ::testing::Bool(), crxModeName);

// The PKCS#12 derivation takes a block length of any size (RFC 7292 B.2 over SHA-1,
// values of an independent computation); a block length of 0 is refused.
TEST(CrxSecretKeyDerivation, AnyBlockLength) {
  // Declared before the digest it makes, so it is destroyed after it.
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(false);
  std::unique_ptr<NTXKRYDigestAlgorithm> sha1(p->make_SHA1_DigestAlgorithm());
  ASSERT_TRUE(sha1);
  const std::string salt = crxUnhex("0102030405060708");
  const struct {
    unsigned v;
    const char* hex;
  } rows[] = {
      {64, "7bc00d0b3369052025aab7c9e2fae96c1edc23f31ba4b60b7541eda22734aeaedb09ba5ba820569fab1d8e573dea6b6cb3434545b4afc506fdc981ce"},
      {300, "505a302de1443a7844ad932df989dbc046df66a6d4080bfea2996e523b14db29d1e8a365cd28cdd96fd7b4837e4687aa2332b30540bc21c7ae3faeb5"},
  };
  for (const auto& r : rows) {
    // 60 bytes from a 20-byte digest take three rounds, so the step that carries state from one
    // round to the next is covered. The 8-byte salt fills a block of 64 exactly eight times, but
    // 300 = 37 * 8 + 4 cuts the last copy short.
    const NTXBuffer k = CRXKRYSecretKeyGenAlgorithm::pfxComputeKey(crxView("pw"), crxView(salt), 2, 60, *sha1, 20, r.v, 1);
    EXPECT_EQ(crxHex(k), r.hex) << r.v;
  }
  EXPECT_EQ(crxCode([&] { CRXKRYSecretKeyGenAlgorithm::pfxComputeKey(crxView("pw"), crxView(salt), 2, 60, *sha1, 20, 0, 1); }),
            571002);
}

}  // namespace
