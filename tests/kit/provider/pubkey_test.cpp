// The public-key classes on keys of openssl's: RSA encryption objects and signatures,
// ECDSA and its key refusals, ECDH (its partner key kept as a copy, and PKCS#8 keys
// that name their curve only in the AlgorithmIdentifier), key pairs and their
// refusals.
#include <functional>
#include <memory>

#include "crx_plugin_util.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrynames.h"
#include "kit/provider/crxkrykeygen.h"
#include "kit/provider/crxkryrsa.h"
#include "kit_trace.h"

namespace {

using Key = NTXKRYKey;

// The keys of openssl for the whole suite, made once.
class CrxPublicKey : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new KitTempDir;
    s_rsa = new CrxKeyPair(crxOpensslKey(*s_dir, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024"));
    s_ec = new CrxKeyPair(crxOpensslKey(*s_dir, "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"));
    s_ec2 = new CrxKeyPair(crxOpensslKey(*s_dir, "ec2", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"));
    s_ec384 = new CrxKeyPair(crxOpensslKey(*s_dir, "ec384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"));
  }
  static void TearDownTestSuite() {
    delete s_rsa;
    delete s_ec;
    delete s_ec2;
    delete s_ec384;
    delete s_dir;
  }
  void SetUp() override { d_provider = crxProvider(false); }
  const CRXKRYAlgorithmFactory& p() const { return *d_provider; }
  const CRXKRYAPI& api() const { return d_provider->getAPI(); }

  static KitTempDir* s_dir;
  static CrxKeyPair *s_rsa, *s_ec, *s_ec2, *s_ec384;

 private:
  std::unique_ptr<CRXKRYAlgorithmFactory> d_provider;
};
KitTempDir* CrxPublicKey::s_dir;
CrxKeyPair *CrxPublicKey::s_rsa, *CrxPublicKey::s_ec, *CrxPublicKey::s_ec2, *CrxPublicKey::s_ec384;

TEST_F(CrxPublicKey, RsaEncryptionObjects) {
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(p().make_RSAPKCS_EncryptionAlgorithm(s_rsa->publicKey));
  std::unique_ptr<NTXKRYDecryptionAlgorithm> x(p().make_RSAPKCS_DecryptionAlgorithm(s_rsa->privateKey, nullptr));
  ASSERT_TRUE(e && x);
  EXPECT_EQ(x->getInstanceName().compare("CRXKRYAsymmetricDecryptionAlgorithm"), 0);
  EXPECT_TRUE(x->isKindOf("NTXKRYAlgorithm"));
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
  // Updates only collect; the final runs one block over everything.
  e->encryptDataInit();
  EXPECT_EQ(e->encryptDataUpdate(crxView("secret ")).getLength(), 0u);
  EXPECT_EQ(e->encryptDataUpdate(crxView("message")).getLength(), 0u);
  const NTXBuffer sealed = e->encryptDataFinal();
  EXPECT_EQ(sealed.getLength(), 128u);
  EXPECT_FALSE(sealed.isSensitiveData());
  x->decryptDataInit();
  x->decryptDataUpdate(sealed.get());
  const NTXBuffer plain = x->decryptDataFinal();
  EXPECT_EQ(crxBytes(plain), "secret message");
  EXPECT_FALSE(plain.isSensitiveData());
  // A failed one-call operation leaves the pending input; the next start empties it.
  x->decryptDataInit();
  x->decryptDataUpdate(crxView(std::string(128, '\x02')));
  EXPECT_EQ(crxCode([&] { x->decryptDataFinal(); }), 572017);
  x->decryptDataInit();
  x->decryptDataUpdate(sealed.get());
  EXPECT_EQ(crxBytes(x->decryptDataFinal()), "secret message");
}

// The raw RSA paths of one block: the public encryption and the private decryption
// without padding, as the handle's unpadded operations run them.
TEST_F(CrxPublicKey, RawRsaBlocks) {
  std::string message;
  EXPECT_EQ(crxCode([&] { api().convertKey(s_ec->publicKey); }, &message), 572006);
  EXPECT_EQ(message, "Unsupported key algorithm");
  EVP_PKEY* pub = api().convertKey(s_rsa->publicKey);
  EVP_PKEY* priv = api().convertKey(s_rsa->privateKey);
  const crxContext lib = api().getLibraryContext();
  RSA* rsaPub = CRX_EVP_PKEY_get1_RSA(lib, pub);
  RSA* rsaPriv = CRX_EVP_PKEY_get1_RSA(lib, priv);
  ASSERT_TRUE(rsaPub && rsaPriv);
  std::string block(128, '\x5a');
  block[0] = '\0';
  const unsigned char* in = reinterpret_cast<const unsigned char*>(block.data());
  unsigned char sealed[128], opened[128];
  EXPECT_EQ(Internal_encryptRSAPublic(lib, 128, in, sealed, rsaPub), 128);
  const std::string sealedText(reinterpret_cast<const char*>(sealed), sizeof sealed);
  EXPECT_EQ(sealedText, crxBytes(api().encryptRSAPublic(pub, crxView(block), false)));
  EXPECT_EQ(Internal_decryptRSAPrivate(lib, 128, sealed, opened, rsaPriv), 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened), sizeof opened), block);
  EXPECT_EQ(crxBytes(api().decryptRSAPrivate(priv, crxView(sealedText), false)), block);
  // A raw block to encrypt must be as long as the modulus; one to decrypt no longer.
  EXPECT_LT(Internal_encryptRSAPublic(lib, 127, in, sealed, rsaPub), 1);
  const std::string tooLong(129, '\x01');
  EXPECT_LT(Internal_decryptRSAPrivate(lib, 129, reinterpret_cast<const unsigned char*>(tooLong.data()), opened,
                                       rsaPriv),
            1);
  api().getErrorString();
  CRX_RSA_free(lib, rsaPub);
  CRX_RSA_free(lib, rsaPriv);
  api().destroyPKey(pub);
  api().destroyPKey(priv);
}

// The ciphertext of an empty message decrypts to nothing; every refused block (bad
// padding, wrong length, a value past the modulus) gives the same code and text.
TEST_F(CrxPublicKey, RsaDecryptionOfEmptyAndRefusedBlocks) {
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(p().make_RSAPKCS_EncryptionAlgorithm(s_rsa->publicKey));
  std::unique_ptr<NTXKRYDecryptionAlgorithm> x(p().make_RSAPKCS_DecryptionAlgorithm(s_rsa->privateKey, nullptr));
  ASSERT_TRUE(e && x);
  const NTXBuffer sealed = e->encryptData(crxView(""));
  ASSERT_EQ(sealed.getLength(), 128u);
  EXPECT_EQ(x->decryptData(sealed.get()).getLength(), 0u);
  std::string flipped = crxBytes(sealed);
  flipped[100] = static_cast<char>(flipped[100] ^ 0x01);
  const std::string refused[] = {std::string(128, '\x01'), std::string(128, '\x02'), flipped, std::string(128, '\xff'),
                                 std::string(127, '\x01'), std::string(129, '\x01')};
  for (const std::string& block : refused) {
    std::string message;
    EXPECT_EQ(crxCode([&] { x->decryptData(crxView(block)); }, &message), 572017) << crxHex(block);
    EXPECT_EQ(message, "CRX_EVP_PKEY_decrypt: error -1") << crxHex(block);
  }
}

TEST_F(CrxPublicKey, RsaSignatures) {
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(p().make_SHA1WithRSA_SignatureAlgorithm(s_rsa->privateKey));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(p().make_SHA1WithRSA_VerificationAlgorithm(s_rsa->publicKey));
  ASSERT_TRUE(s && v);
  EXPECT_EQ(s->getInstanceName().compare("CRXKRYSignatureAlgorithm"), 0);
  EXPECT_EQ(v->getInstanceName().compare("CRXKRYVerificationAlgorithm"), 0);
  // PKCS#1 v1.5 is deterministic; the empty message signs too.
  const NTXBuffer a = s->signData(crxView("message")), b = s->signData(crxView("message"));
  EXPECT_EQ(crxHex(a), crxHex(b));
  EXPECT_EQ(a.getLength(), 128u);
  EXPECT_TRUE(v->verifyData(crxView(""), s->signData(crxView("")).get()));
  EXPECT_TRUE(v->verifyData(crxView("message"), a.get()));
  EXPECT_TRUE(v->verifyData(crxView("message"), a.get()));
  KitTraceCapture trace;
  EXPECT_FALSE(v->verifyData(crxView("other message"), a.get()));
  EXPECT_EQ(trace.count(kCrx, 1, "Verify failed: "), 1);
  // A signature of another length is refused by the library: no match.
  EXPECT_FALSE(v->verifyData(crxView("message"), crxView("short")));
  // Keys the signature classes cannot convert.
  std::string message;
  EXPECT_EQ(crxCode([&] { CRXKRYSignatureAlgorithm bad(api(), CRXKRY_RSA_SHA1, s_ec->privateKey); }, &message),
            572006);
  EXPECT_EQ(message, "Unsupported key algorithm");
}

TEST_F(CrxPublicKey, Ecdsa) {
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(p().make_ECDSAWithSHA256_SignatureAlgorithm(s_ec->privateKey));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(p().make_ECDSAWithSHA256_VerificationAlgorithm(s_ec->publicKey));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v512(p().make_ECDSAWithSHA512_VerificationAlgorithm(s_ec->publicKey));
  ASSERT_TRUE(s && v && v512);
  EXPECT_EQ(s->getInstanceName().compare("CRXKRYECSignatureAlgorithm"), 0);
  EXPECT_EQ(v->getInstanceName().compare("CRXKRYECVerificationAlgorithm"), 0);
  const NTXBuffer a = s->signData(crxView("data")), b = s->signData(crxView("data"));
  EXPECT_NE(crxHex(a), crxHex(b));  // randomised
  EXPECT_LE(a.getLength(), 72u);
  EXPECT_EQ(a.getValue()[0], 0x30);
  EXPECT_TRUE(v->verifyData(crxView("data"), a.get()));
  EXPECT_TRUE(v->verifyData(crxView("data"), b.get()));
  EXPECT_FALSE(v->verifyData(crxView("dat4"), a.get()));
  EXPECT_FALSE(v512->verifyData(crxView("data"), a.get()));
  // Final keeps the collected data: a second final covers a and b.
  s->signDataInit();
  s->signDataUpdate(crxView("a"));
  const NTXBuffer first = s->signDataFinal();
  s->signDataUpdate(crxView("b"));
  const NTXBuffer both = s->signDataFinal();
  EXPECT_TRUE(v->verifyData(crxView("a"), first.get()));
  EXPECT_TRUE(v->verifyData(crxView("ab"), both.get()));
  // A signature the library cannot read at all.
  EXPECT_EQ(crxCode([&] { v->verifyData(crxView("data"), crxView("garbage")); }), 572015);
  // Refusals of the constructors.
  const struct {
    const char* name;
    std::function<void()> make;
    const char* message;
  } rows[] = {
      {"RSA key to the signature", [&] { CRXKRYECSignatureAlgorithm x(api(), s_rsa->privateKey, 2); }, "Unsupported key type"},
      {"RSA key to the verification", [&] { CRXKRYECVerificationAlgorithm x(api(), s_rsa->publicKey, 2); },
       "Unsupported key type"},
      {"digest kind 5", [&] { CRXKRYECSignatureAlgorithm x(api(), s_ec->privateKey, 5); }, "Unsupported digest type"},
      {"digest kind -1", [&] { CRXKRYECVerificationAlgorithm x(api(), s_ec->publicKey, -1); }, "Unsupported digest type"},
  };
  for (const auto& r : rows) {
    std::string message;
    EXPECT_EQ(crxCode(r.make, &message), 572006) << r.name;
    EXPECT_EQ(message, r.message) << r.name;
  }
}

// A SubjectPublicKeyInfo with another curve or point.
Key ecPublicKey(const std::string& curveDer, const std::string& point) {
  NTXASNSubjectPublicKeyInfo info;
  EXPECT_EQ(info.algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecPublicKey, 6), 0);
  NTXASNUtility::setDEREncoding(crxView(curveDer), info.algorithm.parameters);
  EXPECT_EQ(info.subjectPublicKey.set_value(reinterpret_cast<const unsigned char*>(point.data()),
                                            8 * static_cast<unsigned>(point.size())),
            0);
  return NTXKRYUtility::convertPublicKey(info);
}

// Every construction failure of the signature names the signature's own source file,
// also those raised while the key is loaded or the digest chosen.
TEST_F(CrxPublicKey, EcdsaConstructionFailuresNameTheSignatureSource) {
  NTXASNPrivateKeyInfo bare(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxView(s_ec->pkcs8), bare);
  NTXASNUtility::setDEREncoding(crxView(crxUnhex("3009" "06072a8648ce3d0201")), bare.privateKeyAlgorithm);
  const Key noCurve = NTXKRYUtility::convertPrivateKey(bare);
  const struct {
    const char* name;
    std::function<void()> make;
    const char* message;
  } rows[] = {
      {"RSA key", [&] { CRXKRYECSignatureAlgorithm x(api(), s_rsa->privateKey, 2); }, "Unsupported key type"},
      {"no curve", [&] { CRXKRYECSignatureAlgorithm x(api(), noCurve, 2); }, "Unable to load key"},
      {"digest kind 5", [&] { CRXKRYECSignatureAlgorithm x(api(), s_ec->privateKey, 5); }, "Unsupported digest type"},
  };
  for (const auto& r : rows) {
    try {
      r.make();
      ADD_FAILURE() << r.name << ": no exception";
    } catch (const NTXException& e) {
      EXPECT_EQ(e.getError(), 572006) << r.name;
      EXPECT_EQ(std::string(e.getMessage().c_str()), r.message) << r.name;
      EXPECT_EQ(std::string(e.getFile().c_str()), "crxkryecsignaturealgorithm") << r.name;
    }
  }
  // The verification keeps its own name for the digest refusal.
  try {
    CRXKRYECVerificationAlgorithm x(api(), s_ec->publicKey, 7);
    ADD_FAILURE() << "no exception";
  } catch (const NTXException& e) {
    EXPECT_EQ(std::string(e.getFile().c_str()), "crxkryecverificationalgorithm.cpp");
  }
}

TEST_F(CrxPublicKey, EcPublicKeyRefusals) {
  const std::string p256 = crxUnhex("06082a8648ce3d030107");
  std::string offCurve = "\x04" + std::string(64, '\x01');
  const std::string unknownCurve = crxUnhex("06052b81040063");
  const struct {
    const char* name;
    Key key;
    const char* message;
  } rows[] = {
      {"a point off the curve", ecPublicKey(p256, offCurve), "Unable to load key"},
      {"no point", ecPublicKey(p256, ""), "Unable to load key"},
      {"a curve the library does not know", ecPublicKey(unknownCurve, offCurve), "Unsupported parameters"},
  };
  for (const auto& r : rows) {
    std::string message;
    EXPECT_EQ(crxCode([&] { CRXKRYECVerificationAlgorithm x(api(), r.key, 2); }, &message), 572006) << r.name;
    EXPECT_EQ(message, r.message) << r.name;
    EXPECT_EQ(p().make_ECDSAWithSHA256_VerificationAlgorithm(r.key), nullptr) << r.name;
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ecdh(p().make_ECDH_PublicKeyComputeAlgorithm(r.key));
    ASSERT_TRUE(ecdh);
    EXPECT_EQ(crxCode([&] { ecdh->computeKey(s_ec->ownCurveKey); }, &message), 572006) << r.name;
    EXPECT_EQ(message, r.message) << r.name;
  }
}

// The PKCS#8 form openssl writes names the curve only in the AlgorithmIdentifier; an
// inner ECPrivateKey that names it loads as well; one with neither does not.
TEST_F(CrxPublicKey, EcPrivateKeyForms) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxView(s_ec->pkcs8), info);
  unsigned char* inner = nullptr;
  unsigned n = 0;
  ASSERT_EQ(info.privateKey.get_value(inner, n), 0);
  NTXASNECPrivateKey ec(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(inner, n), ec);
  EXPECT_FALSE(ec.parameters.is_present());
  // Neither: the AlgorithmIdentifier's parameters dropped.
  NTXASNPrivateKeyInfo bare(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxView(s_ec->pkcs8), bare);
  NTXASNUtility::setDEREncoding(crxView(crxUnhex("3009" "06072a8648ce3d0201")), bare.privateKeyAlgorithm);
  const Key noCurve = NTXKRYUtility::convertPrivateKey(bare);
  std::string message;
  EXPECT_EQ(crxCode([&] { CRXKRYECSignatureAlgorithm x(api(), noCurve, 2); }, &message), 572006);
  EXPECT_EQ(message, "Unable to load key");
  // The AlgorithmIdentifier's parameters are taken as a named curve: explicit ones there
  // do not make a key.
  kitSh(*s_dir, "openssl ecparam -name prime256v1 -param_enc explicit -outform DER -out p256x.der");
  NTXASNPrivateKeyInfo stated(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxView(s_ec->pkcs8), stated);
  NTXASNUtility::setDEREncoding(crxView(kitFile(*s_dir, "p256x.der")), stated.privateKeyAlgorithm.parameters);
  const Key explicitCurve = NTXKRYUtility::convertPrivateKey(stated);
  EXPECT_NE(crxCode([&] { CRXKRYECSignatureAlgorithm x(api(), explicitCurve, 2); }), 0);
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ecdh(p().make_ECDH_PublicKeyComputeAlgorithm(s_ec2->publicKey));
  EXPECT_EQ(crxCode([&] { ecdh->computeKey(noCurve); }, &message), 572006);
  EXPECT_EQ(message, "Unable to load key");
  // Key agreement takes the inner ECPrivateKey as it stands: openssl's form, which names
  // the curve in the AlgorithmIdentifier only, does not load there; the inner form does.
  EXPECT_EQ(crxCode([&] { ecdh->computeKey(s_ec->privateKey); }, &message), 572006);
  EXPECT_EQ(message, "Unable to load key");
  EXPECT_EQ(ecdh->computeKey(s_ec->ownCurveKey).getType(), Key::TYPE_PUBLIC);
  // The partner is loaded before the own key: with both unusable, the partner's refusal.
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> unknown(
      p().make_ECDH_PublicKeyComputeAlgorithm(ecPublicKey(crxUnhex("06052b81040063"), std::string(65, '\x04'))));
  EXPECT_EQ(crxCode([&] { unknown->computeKey(noCurve); }, &message), 572006);
  EXPECT_EQ(message, "Unsupported parameters");
}

TEST_F(CrxPublicKey, Ecdh) {
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ab;
  {
    // The partner key is a temporary: the object keeps its own copy.
    const Key partner = crxPublicKey(s_ec2->spki);
    ab.reset(p().make_ECDH_PublicKeyComputeAlgorithm(partner));
  }
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ba(p().make_ECDH_PublicKeyComputeAlgorithm(s_ec->publicKey));
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(ab->getInstanceName().compare("CRXKRYPublicKeyComputeAlgorithm"), 0);
  const Key k1 = ab->computeKey(s_ec->ownCurveKey), k2 = ba->computeKey(s_ec2->ownCurveKey);
  EXPECT_EQ(crxHex(k1.getKeyBlob()), crxHex(k2.getKeyBlob()));
  EXPECT_EQ(k1.getAlgorithm(), Key::ALGORITHM_EC);
  EXPECT_EQ(k1.getFormat(), Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
  NTXASNSubjectPublicKeyInfo info;
  NTXASNUtility::setDEREncoding(k1.getKeyBlob().get(), info);
  EXPECT_TRUE(info.algorithm.algorithm.is_equal(NTXASNOID::VALUE_EC_ecPublicKey, 6));
  EXPECT_EQ(crxHex(NTXASNUtility::getDEREncoding(info.algorithm.parameters)), "06082a8648ce3d030107");
  unsigned char* bits = nullptr;
  unsigned count = 0;
  ASSERT_EQ(info.subjectPublicKey.get_value(bits, count), 0);
  EXPECT_EQ(count, 256u);
  // Refusals: an RSA own key before any library call, an RSA partner at construction,
  // a partner on another curve.
  std::string message;
  EXPECT_EQ(crxCode([&] { ab->computeKey(s_rsa->privateKey); }, &message), 571004);
  EXPECT_EQ(message, "Algorithm is not supported");
  EXPECT_EQ(crxCode([&] { CRXKRYPublicKeyComputeAlgorithm x(api(), s_rsa->publicKey); }, &message), 572006);
  EXPECT_EQ(message, "d_partnerKey.getAlgorithm() != NTXKRYKey::ALGORITHM_EC");
  EXPECT_EQ(p().make_ECDH_PublicKeyComputeAlgorithm(s_rsa->publicKey), nullptr);
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> other(p().make_ECDH_PublicKeyComputeAlgorithm(s_ec384->publicKey));
  EXPECT_EQ(crxCode([&] { other->computeKey(s_ec->ownCurveKey); }, &message), 572022);
  EXPECT_EQ(message, "CRX_ECDH_compute_key: error 0");
}

// A key object over the bytes as given (crxPublicKey re-encodes them).
Key rawPublicKey(const std::string& der) {
  return Key(Key::TYPE_PUBLIC, Key::ALGORITHM_EC, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, crxView(der));
}

// A partner key for ECDH must lie on the private key's curve: the named curve, or
// explicit parameters that are exactly that curve's, in strict DER.  Curves with a
// changed prime, without a cofactor or with another cofactor are refused before the
// private key is used with the point.
TEST_F(CrxPublicKey, EcdhPartnerKeyOnTheOwnCurveOnly) {
  NTXASNSubjectPublicKeyInfo theirs;
  NTXASNUtility::setDEREncoding(crxView(s_ec2->spki), theirs);
  unsigned char* bits = nullptr;
  unsigned count = 0;
  ASSERT_EQ(theirs.subjectPublicKey.get_value(bits, count), 0);
  const std::string point(reinterpret_cast<const char*>(bits), count / 8);
  const std::string named = crxUnhex("06082a8648ce3d030107");
  // P-256 as explicit ECParameters (RFC 3279 2.3.5), with its seed.
  const std::string head = "3081f7020101302c06072a8648ce3d0101022100";
  const std::string prime = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
  const std::string curve =
      "305b0420ffffffff00000001000000000000000000000000fffffffffffffffffffffffc04205ac635d8aa3a93e7b3ebbd5576988"
      "6bc651d06b0cc53b0f63bce3c3e27d2604b031500c49d360886e704936a6678e1139d26b7819f7e90";
  const std::string base =
      "0441046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce3357"
      "6b315ececbb6406837bf51f5";
  const std::string order = "022100ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
  const std::string explicitP256 = head + prime + curve + base + order + "020101";
  std::string otherPrime = prime;
  otherPrime.replace(otherPrime.size() - 2, 2, "fd");
  // Without the cofactor the outer length is 3 shorter; with the order as cofactor 32 longer.
  const std::string noCofactor = "3081f4" + explicitP256.substr(6, explicitP256.size() - 6 - 6);
  const std::string orderCofactor =
      "30820117" + explicitP256.substr(6, explicitP256.size() - 6 - 6) + order.substr(0, 2) + order.substr(2);

  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> reference(p().make_ECDH_PublicKeyComputeAlgorithm(s_ec2->publicKey));
  const std::string want = crxHex(reference->computeKey(s_ec->ownCurveKey).getKeyBlob());
  {
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> x(
        p().make_ECDH_PublicKeyComputeAlgorithm(ecPublicKey(crxUnhex(explicitP256), point)));
    // The same secret, under the partner's own statement of the curve.
    NTXASNSubjectPublicKeyInfo got, ref;
    NTXASNUtility::setDEREncoding(x->computeKey(s_ec->ownCurveKey).getKeyBlob().get(), got);
    NTXASNUtility::setDEREncoding(crxView(crxUnhex(want)), ref);
    EXPECT_EQ(crxHex(NTXASNUtility::getDEREncoding(got.algorithm.parameters)), explicitP256)
        << "the explicit form of the same curve";
    EXPECT_EQ(crxHex(NTXASNUtility::getDEREncoding(got.subjectPublicKey)),
              crxHex(NTXASNUtility::getDEREncoding(ref.subjectPublicKey)))
        << "the explicit form of the same curve";
  }
  const std::string spki = crxBytes(ecPublicKey(named, point).getKeyBlob());
  ASSERT_EQ(static_cast<unsigned char>(spki[0]), 0x30);
  ASSERT_EQ(static_cast<unsigned char>(spki[1]), 0x59);
  const char* const notOurs = "CRX_ECDH_compute_key: error 0";
  const char* const notDer = "partner key is not DER";
  const struct {
    const char* name;
    Key key;
    int code;
    const char* message;
  } rows[] = {
      {"a changed prime", ecPublicKey(crxUnhex(head + otherPrime + curve + base + order + "020101"), point), 572006,
       "Unsupported parameters"},
      {"no cofactor", ecPublicKey(crxUnhex(noCofactor), point), 572022, notOurs},
      {"the order as cofactor", ecPublicKey(crxUnhex(orderCofactor), point), 572022, notOurs},
      {"a cofactor of 2", ecPublicKey(crxUnhex(head + prime + curve + base + order + "020102"), point), 572022, notOurs},
      {"a non-minimal length", rawPublicKey("\x30\x81\x59" + spki.substr(2)), 572007, notDer},
      {"an indefinite length", rawPublicKey("\x30\x80" + spki.substr(2) + std::string(2, '\0')), 572007, notDer},
      {"bytes after the key", rawPublicKey(spki + std::string(1, '\0')), 572007, notDer},
  };
  for (const auto& r : rows) {
    std::string message;
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> x(p().make_ECDH_PublicKeyComputeAlgorithm(r.key));
    ASSERT_TRUE(x) << r.name;
    EXPECT_EQ(crxCode([&] { x->computeKey(s_ec->ownCurveKey); }, &message), r.code) << r.name;
    EXPECT_EQ(message, r.message) << r.name;
  }
  // P-384's own point with the P-256 key.
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> other(p().make_ECDH_PublicKeyComputeAlgorithm(s_ec384->publicKey));
  std::string message;
  EXPECT_EQ(crxCode([&] { other->computeKey(s_ec->ownCurveKey); }, &message), 572022);
  EXPECT_EQ(message, "CRX_ECDH_compute_key: error 0");
}

// A partner key read from outside bytes in another form than DER (as from a certificate
// or a peer) becomes a key object holding its DER, and agrees as the DER key does; the
// algorithm identifier is not read (the key object says EC).
TEST_F(CrxPublicKey, EcdhPartnerKeysReadInOtherFormsAgreeAsDer) {
  const std::string spki = s_ec2->spki;
  ASSERT_EQ(crxHex(spki.substr(0, 4)), "30593013");
  ASSERT_EQ(crxHex(spki.substr(23, 3)), "034200");
  // The algorithm's contents (two OIDs) and the whole BIT STRING element.
  const std::string algContents = spki.substr(4, 0x13), bits = spki.substr(23);
  auto seq = [](const std::string& head, const std::string& body) { return crxUnhex(head) + body; };
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> reference(p().make_ECDH_PublicKeyComputeAlgorithm(s_ec2->publicKey));
  const std::string want = crxHex(reference->computeKey(s_ec->ownCurveKey).getKeyBlob());
  {
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> same(p().make_ECDH_PublicKeyComputeAlgorithm(crxPublicKey(spki)));
    EXPECT_EQ(crxHex(same->computeKey(s_ec->ownCurveKey).getKeyBlob()), want) << "the DER read back";
  }
  const struct {
    const char* name;
    std::string bytes;
    bool readerRefuses = false;  // the structure's own reader refuses it already
  } rows[] = {
      {"a long-form outer length", seq("308159", spki.substr(2))},
      {"a long-form algorithm length", seq("305a308113", algContents + bits)},
      {"a long-form OID length", seq("305a3014068107", algContents.substr(2) + bits)},
      {"a long-form BIT STRING length", seq("305a3013", algContents + crxUnhex("038142") + bits.substr(2))},
      {"a two-byte outer length", seq("30820059", spki.substr(2))},
      {"an indefinite outer length", seq("3080", spki.substr(2)) + std::string(2, '\0')},
      {"an indefinite algorithm length", seq("305b3080", algContents + std::string(2, '\0') + bits)},
      {"a constructed BIT STRING", seq("305b3013", algContents + crxUnhex("2344") + bits)},
      {"one byte after the key", spki + std::string(1, '\0')},
      {"two zero bytes after the key", spki + std::string(2, '\0')},
      {"zero bytes inside the key", seq("305b", spki.substr(2) + std::string(2, '\0')), true},
  };
  for (const auto& r : rows) {
    NTXASNSubjectPublicKeyInfo info;
    try {
      NTXASNUtility::setDEREncoding(crxView(r.bytes), info);
    } catch (const NTXException&) {
      EXPECT_TRUE(r.readerRefuses) << r.name;
      continue;
    }
    EXPECT_FALSE(r.readerRefuses) << r.name;
    Key key = NTXKRYUtility::convertPublicKey(info);
    EXPECT_EQ(crxHex(crxBytes(key.getKeyBlob())), crxHex(spki)) << r.name;
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> x(p().make_ECDH_PublicKeyComputeAlgorithm(key));
    ASSERT_TRUE(x) << r.name;
    std::string message;
    EXPECT_EQ(crxCode([&] { EXPECT_EQ(crxHex(x->computeKey(s_ec->ownCurveKey).getKeyBlob()), want) << r.name; },
                      &message),
              0)
        << r.name << ": " << message;
    std::unique_ptr<NTXKRYVerificationAlgorithm> verifier(p().make_ECDSAWithSHA256_VerificationAlgorithm(key));
    EXPECT_NE(verifier, nullptr) << r.name;
  }
  // The curve and point of the key under another algorithm identifier.
  NTXASNSubjectPublicKeyInfo parsed;
  NTXASNUtility::setDEREncoding(crxView(spki), parsed);
  const struct {
    const char* name;
    const unsigned* arcs;
    unsigned count;
  } ids[] = {
      {"rsaEncryption", NTXASNOID::VALUE_RSA, 7},
      {"the EC private key identifier", NTXASNOID::VALUE_EC_ecPrivateKey, 9},
      {"DSA", NTXASNOID::VALUE_DSA, 6},
  };
  for (const auto& r : ids) {
    ASSERT_EQ(parsed.algorithm.algorithm.set_value(r.arcs, r.count), 0) << r.name;
    const Key key = rawPublicKey(crxBytes(NTXASNUtility::getDEREncoding(parsed)));
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> x(p().make_ECDH_PublicKeyComputeAlgorithm(key));
    ASSERT_TRUE(x) << r.name;
    // Loaded by its curve and point, as any EC key: the same secret.
    EXPECT_EQ(crxHex(x->computeKey(s_ec->ownCurveKey).getKeyBlob()), want) << r.name;
    std::unique_ptr<NTXKRYVerificationAlgorithm> verifier(p().make_ECDSAWithSHA256_VerificationAlgorithm(key));
    EXPECT_NE(verifier, nullptr) << r.name;
  }
}

TEST_F(CrxPublicKey, KeyPairs) {
  // A size without a named curve is taken; its generation fails and makes no key on
  // another curve. Size 0 without parameters fails at the library.
  std::string message;
  for (long size : {255L, 521L, 1024L}) {
    CRXKRYPublicKeyGenAlgorithm g(api(), Key::ALGORITHM_EC, size);
    EXPECT_THROW(g.generateKeyPair(), NTXASNException) << size;
  }
  CRXKRYPublicKeyGenAlgorithm none(api(), Key::ALGORITHM_EC, 0);
  EXPECT_EQ(crxCode([&] { none.generateKeyPair(); }, &message), 572006);
  EXPECT_EQ(message, "Unsupported parameters");
  EXPECT_EQ(crxCode([&] { CRXKRYPublicKeyGenAlgorithm(api(), Key::ALGORITHM_DSA, 1024).generateKeyPair(); }, &message),
            571004);
  EXPECT_EQ(message, "Algorithm is not supported");
  // An RSA size the library refuses: the failure reaches the caller as a plain kit
  // exception with the generation's code, like every other failure of the RSA road.
  for (long size : {64L, 1L}) {
    CRXKRYPublicKeyGenAlgorithm rsa(api(), Key::ALGORITHM_RSA, size);
    try {
      rsa.generateKeyPair();
      ADD_FAILURE() << size << ": a key pair was made";
    } catch (const NTXException& e) {
      EXPECT_EQ(std::string(e.getInstanceName().c_str()), "NTXException") << size;
      EXPECT_EQ(e.getError(), 572010) << size;
      EXPECT_EQ(std::string(e.getMessage().c_str()).rfind("CRX_RSA_generate_key: error 0", 0), 0u)
          << size << ": " << e.getMessage().c_str();
    }
  }
  // The explicit-parameters form naming secp384r1 gives the structure of size 384.
  NTXASNECParameters named;
  ASSERT_EQ(named.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5), 0);
  ASSERT_EQ(named.select(NTXASNECParameters::NAMED_CURVE), 0);
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> byParams(p().make_ECDSA_PublicKeyGenAlgorithm(named));
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> bySize(p().make_ECDSA_PublicKeyGenAlgorithm(384));
  ASSERT_TRUE(byParams && bySize);
  const NTXKRYKeyPair a = byParams->generateKeyPair(), b = bySize->generateKeyPair(), c = bySize->generateKeyPair();
  EXPECT_NE(crxHex(b.getPublicKey().getKeyBlob()), crxHex(c.getPublicKey().getKeyBlob()));
  NTXASNSubjectPublicKeyInfo ia, ib;
  NTXASNUtility::setDEREncoding(a.getPublicKey().getKeyBlob().get(), ia);
  NTXASNUtility::setDEREncoding(b.getPublicKey().getKeyBlob().get(), ib);
  EXPECT_EQ(crxHex(NTXASNUtility::getDEREncoding(ia.algorithm)), crxHex(NTXASNUtility::getDEREncoding(ib.algorithm)));
  // The public key is the one inside the private key's ECPrivateKey.
  NTXASNPrivateKeyInfo pk(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(b.getPrivateKey().getKeyBlob().get(), pk);
  unsigned char* inner = nullptr;
  unsigned n = 0;
  ASSERT_EQ(pk.privateKey.get_value(inner, n), 0);
  NTXASNECPrivateKey ec(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(inner, n), ec);
  EXPECT_EQ(crxHex(NTXASNUtility::getDEREncoding(ec.publicKey.inner)), crxHex(NTXASNUtility::getDEREncoding(ib.subjectPublicKey)));
  EXPECT_TRUE(b.getPrivateKey().getKeyBlob().isSensitiveData());
  // Parameters the library cannot read: the make operation answers null.
  NTXASNECParameters unknown;
  ASSERT_EQ(unknown.namedCurve.set_value(std::vector<unsigned>{1, 3, 132, 0, 99}.data(), 5), 0);
  ASSERT_EQ(unknown.select(NTXASNECParameters::NAMED_CURVE), 0);
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> g(p().make_ECDSA_PublicKeyGenAlgorithm(unknown));
  ASSERT_TRUE(g);
  EXPECT_EQ(crxCode([&] { g->generateKeyPair(); }, &message), 572006);
  EXPECT_EQ(message, "Unsupported parameters");
}

}  // namespace
