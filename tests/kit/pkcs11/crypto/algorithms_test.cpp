// The token algorithm factory and its algorithm classes on both modules, checked
// against openssl: signatures (RSA with every digest, ECDSA as DER), RSA decryption and
// the 36-byte signing case, digests and keyed digests, random data, key-pair
// generation, symmetric ciphers; and the factory's null answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/pkcs11kryalgorithmfactory.h"
#include "kit/pkcs11/crypto/pkcs11krydigestalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11kryencryptionalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krypublickeygenalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11kryrandomdatagenalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysymmetricalgorithm.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/slotmanager.h"
#include "crypto_test_util.h"
#include "kit_test_util.h"
#include "kit_trace.h"
#include "p11_fixture.h"

namespace {

using p11fix::Module;
using p11fix::Token;

using p11cryptotest::buf;
using p11cryptotest::lowerHex;
using p11cryptotest::sha256;
using p11cryptotest::str;
using p11cryptotest::unhex;

// A token with an RSA and an EC key pair from pkcs11-tool, the slot manager of its
// slot logged in, and the factory of the slot.
class P11Algorithms : public ::testing::TestWithParam<Module> {
 protected:
  void SetUp() override {
    token.reset(new Token(GetParam(), "algorithms"));
    token->keyPair("rsa:2048", "a1", "rsa key");
    token->keyPair("EC:prime256v1", "e1", "ec key");
    token->userTool({"--keypairgen", "--key-type", "rsa:2048", "--id", "d1", "--label", "dec", "--usage-decrypt",
                     "--usage-sign"});
    manager.reset(NTXPKCS11Manager::connectPKCS11(token->module.c_str()));
    slot.reset(manager->getSlotManager(token->slot, 0));
    slot->login(buf(p11fix::kUserPin));
    info = NTXKRYAttachInfo::PKCS11(token->module.c_str(), token->slot, buf(p11fix::kUserPin));
    info.setAccelMode(true, true, true, true);
    factory.reset(slot->getNTXKRYAlgorithmFactory(info));
    ASSERT_TRUE(factory->isKindOf("PKCS11KRYAlgorithmFactory"));
  }
  SlotManager& sm() { return *static_cast<SlotManager*>(slot.get()); }
  // A key reference to the key with the hex id.
  NTXKRYKey keyRef(NTXKRYKey::Type type, NTXKRYKey::Algorithm algorithm, const std::string& idHex,
                   const std::string& label = "algorithms") {
    NTXPKCS11ASNKeyRecord record(label.c_str(), buf(unhex(idHex)), 2048, NTXBuffer());
    return NTXKRYKey(type, algorithm, NTXKRYKey::FORMAT_PKCS11, record.getBuffer().get());
  }
  // The public key of the id as PEM, built from the public key object's attributes.
  std::string publicPem(const std::string& idHex) {
    PKCS11Client* client = sm().getClient();
    PKCS11Template search, request, result;
    search.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
    search.setBuffer(CKA_ID, buf(unhex(idHex)));
    std::vector<unsigned long> found;
    client->findObjects(&sm().getSessionHandle(), search, found);
    EXPECT_EQ(found.size(), 1u) << idHex;
    if (found.empty()) return "";
    for (CK_ATTRIBUTE_TYPE t : {CKA_KEY_TYPE, CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS, CKA_EC_POINT})
      request.addAttribute(t);
    client->getAttributeValue(&sm().getSessionHandle(), found[0], request, result);
    CK_ULONG type = 0;
    result.getULong(CKA_KEY_TYPE, type);
    NTXBuffer a, b;
    std::string spki;
    if (type == CKK_RSA) {
      result.getBuffer(CKA_MODULUS, a);
      result.getBuffer(CKA_PUBLIC_EXPONENT, b);
      const std::string key = der(0x30, derInteger(str(a)) + derInteger(str(b)));
      spki = der(0x30, der(0x30, unhex("06092a864886f70d010101") + unhex("0500")) + der(0x03, std::string(1, '\0') + key));
    } else {
      result.getBuffer(CKA_EC_PARAMS, a);
      result.getBuffer(CKA_EC_POINT, b);
      const std::string point = str(b).substr(str(b).size() - 65);   // the point of a DER OCTET STRING
      spki = der(0x30, der(0x30, unhex("06072a8648ce3d0201") + str(a)) + der(0x03, std::string(1, '\0') + point));
    }
    const std::string derFile = token->file("pub" + idHex + ".der"), pem = token->file("pub" + idHex + ".pem");
    kitWriteFile(derFile, spki);
    int status = 0;
    kitRun("openssl pkey -pubin -inform DER -in '" + derFile + "' -out '" + pem + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    return pem;
  }
  static std::string der(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 0x80) {
      out += static_cast<char>(n);
    } else if (n < 0x100) {
      out += '\x81';
      out += static_cast<char>(n);
    } else {
      out += '\x82';
      out += static_cast<char>(n >> 8);
      out += static_cast<char>(n & 0xFF);
    }
    return out + content;
  }
  static std::string derInteger(std::string v) {
    while (v.size() > 1 && v[0] == '\0') v.erase(0, 1);
    if (!v.empty() && (static_cast<unsigned char>(v[0]) & 0x80)) v.insert(0, 1, '\0');
    return der(0x02, v);
  }
  // A public key of the kit (DER SubjectPublicKeyInfo) as a PEM file.
  std::string pemOf(const NTXKRYKey& publicKey) {
    static int n = 0;
    const std::string derFile = token->file("kit" + std::to_string(++n) + ".der"), pem = derFile + ".pem";
    kitWriteFile(derFile, str(publicKey.getKeyBlob()));
    int status = 0;
    kitRun("openssl pkey -pubin -inform DER -in '" + derFile + "' -out '" + pem + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    return pem;
  }
  // openssl dgst -<md> -verify over data with signature.
  bool opensslVerifies(const std::string& pem, const std::string& md, const std::string& data,
                       const std::string& signature) {
    const std::string d = token->file("data.bin"), s = token->file("sig.bin");
    kitWriteFile(d, data);
    kitWriteFile(s, signature);
    int status = 0;
    const std::string out =
        kitRun("openssl dgst -" + md + " -verify '" + pem + "' -signature '" + s + "' '" + d + "' 2>&1", &status);
    return status == 0 && out.find("Verified OK") != std::string::npos;
  }
  std::unique_ptr<Token> token;
  std::unique_ptr<NTXPKCS11Manager> manager;
  std::unique_ptr<NTXSlotManager> slot;
  NTXKRYAttachInfo::PKCS11 info;
  std::unique_ptr<NTXKRYAlgorithmFactory> factory;
};

TEST_P(P11Algorithms, RsaSignaturesVerifyWithOpenssl) {
  const std::string pem = publicPem("a1");
  const NTXKRYKey key = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1");
  const std::string data(1024, 'd');
  struct Row {
    const char* md;
    NTXKRYSignatureAlgorithm* (NTXKRYAlgorithmFactory::*make)(const NTXKRYKey&) const;
  };
  const Row rows[] = {{"md5", &NTXKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm},
                      {"sha1", &NTXKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm},
                      {"sha256", &NTXKRYAlgorithmFactory::make_SHA256WithRSA_SignatureAlgorithm},
                      {"sha384", &NTXKRYAlgorithmFactory::make_SHA384WithRSA_SignatureAlgorithm},
                      {"sha512", &NTXKRYAlgorithmFactory::make_SHA512WithRSA_SignatureAlgorithm}};
  for (const Row& r : rows) {
    std::unique_ptr<NTXKRYSignatureAlgorithm> a(((*factory).*(r.make))(key));
    ASSERT_TRUE(a) << r.md;
    EXPECT_TRUE(a->isKindOf("PKCS11KRYSignatureAlgorithm"));
    const NTXBuffer one = a->signData(buf(data).get());
    EXPECT_TRUE(opensslVerifies(pem, r.md, data, str(one))) << r.md;
    // Streamed in pieces: the same signature (PKCS#1 v1.5 is deterministic).
    a->signDataInit();
    a->signDataUpdate(buf(data.substr(0, 300)).get());
    a->signDataUpdate(buf(data.substr(300)).get());
    EXPECT_EQ(str(a->signDataFinal()), str(one)) << r.md;
  }
  // After a logout the remembered PIN logs the slot in again before the key is looked up.
  slot->logout();
  std::unique_ptr<NTXKRYSignatureAlgorithm> afterLogout(factory->make_SHA256WithRSA_SignatureAlgorithm(key));
  ASSERT_TRUE(afterLogout);
  EXPECT_TRUE(opensslVerifies(pem, "sha256", data, str(afterLogout->signData(buf(data).get()))));
}

TEST_P(P11Algorithms, EcdsaSignaturesAreDerThatOpensslVerifies) {
  const std::string pem = publicPem("e1");
  const NTXKRYKey key = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_EC, "e1");
  const std::string data(1024, 'e');
  // ECDSA signs with the combined mechanism of its hash; a token without it refuses at
  // C_SignInit (SoftHSM2 lists plain ECDSA only).
  const MechanismInfoList list(*sm().getClient(), token->slot);
  struct Row {
    const char* md;
    NTXKRYSignatureAlgorithm* (NTXKRYAlgorithmFactory::*make)(const NTXKRYKey&) const;
    CK_MECHANISM_TYPE mechanism;
  };
  const Row rows[] = {{"sha256", &NTXKRYAlgorithmFactory::make_ECDSAWithSHA256_SignatureAlgorithm, CKM_ECDSA_SHA256},
                      {"sha1", &NTXKRYAlgorithmFactory::make_ECDSAWithSHA1_SignatureAlgorithm, CKM_ECDSA_SHA1}};
  for (const Row& r : rows) {
    std::unique_ptr<NTXKRYSignatureAlgorithm> a(((*factory).*(r.make))(key));
    ASSERT_TRUE(a) << r.md;
    NTXBuffer der;
    std::string failure;
    const int rc = kitErrorOf([&] { der = a->signData(buf(data).get()); }, &failure);
    // A token may also list a combined mechanism for streamed calls only and refuse it
    // at C_Sign: the refusal passes on the same way.
    if (!list.isSupported(r.mechanism) || rc != 0) {
      EXPECT_EQ(rc, 577909) << r.md << " " << failure;
      continue;
    }
    ASSERT_GE(der.getLength(), 8u);
    EXPECT_EQ(der.getValue()[0], 0x30);
    EXPECT_TRUE(opensslVerifies(pem, r.md, data, str(der))) << r.md;
  }
  if (GetParam() == Module::SoftHsm) {
    EXPECT_FALSE(list.isSupported(CKM_ECDSA_SHA256));
  }
}

// A signature is made for every token key reference; it signs when the token signs
// with the mechanism its kind takes (RSA with MD5 or SHA-1 through CKM_RSA_PKCS when the
// token signs with it).
TEST_P(P11Algorithms, SignaturesSignAsTheMechanismListSays) {
  const MechanismInfoList list(*sm().getClient(), token->slot);
  const NTXKRYKey rsa = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1");
  const NTXKRYKey ec = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_EC, "e1");
  struct Row {
    const char* name;
    NTXKRYSignatureAlgorithm* (NTXKRYAlgorithmFactory::*make)(const NTXKRYKey&) const;
    bool expected;
    bool ecKey;
  };
  const bool pkcs = list.isSignSupported(CKM_RSA_PKCS);
  const Row rows[] = {
      {"md5", &NTXKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm, pkcs || list.isSignSupported(CKM_MD5_RSA_PKCS), false},
      {"sha1", &NTXKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm, pkcs || list.isSignSupported(CKM_SHA1_RSA_PKCS), false},
      {"sha224", &NTXKRYAlgorithmFactory::make_SHA224WithRSA_SignatureAlgorithm, list.isSignSupported(CKM_SHA224_RSA_PKCS), false},
      {"sha256", &NTXKRYAlgorithmFactory::make_SHA256WithRSA_SignatureAlgorithm, list.isSignSupported(CKM_SHA256_RSA_PKCS), false},
      {"sha384", &NTXKRYAlgorithmFactory::make_SHA384WithRSA_SignatureAlgorithm, list.isSignSupported(CKM_SHA384_RSA_PKCS), false},
      {"sha512", &NTXKRYAlgorithmFactory::make_SHA512WithRSA_SignatureAlgorithm, list.isSignSupported(CKM_SHA512_RSA_PKCS), false},
      {"ecdsa-sha1", &NTXKRYAlgorithmFactory::make_ECDSAWithSHA1_SignatureAlgorithm, list.isSignSupported(CKM_ECDSA_SHA1), true},
      {"ecdsa-sha224", &NTXKRYAlgorithmFactory::make_ECDSAWithSHA224_SignatureAlgorithm, list.isSignSupported(CKM_ECDSA_SHA224), true},
      {"ecdsa-sha384", &NTXKRYAlgorithmFactory::make_ECDSAWithSHA384_SignatureAlgorithm, list.isSignSupported(CKM_ECDSA_SHA384), true},
      {"ecdsa-sha512", &NTXKRYAlgorithmFactory::make_ECDSAWithSHA512_SignatureAlgorithm, list.isSignSupported(CKM_ECDSA_SHA512), true},
  };
  for (const Row& r : rows) {
    std::unique_ptr<NTXKRYSignatureAlgorithm> a(((*factory).*(r.make))(r.ecKey ? ec : rsa));
    ASSERT_TRUE(a) << r.name;
    NTXBuffer sig;
    std::string failure;
    const int rc = kitErrorOf([&] { sig = a->signData(buf("offered").get()); }, &failure);
    if (r.expected && (!r.ecKey || rc == 0)) {
      // (An ECDSA mechanism listed for streamed calls only is refused at C_Sign.)
      EXPECT_EQ(rc, 0) << r.name << " " << failure;
      EXPECT_GT(sig.getLength(), 0u) << r.name;
    } else {
      EXPECT_EQ(rc, 577909) << r.name << " " << failure;
    }
  }
}

TEST_P(P11Algorithms, SignatureFailures) {
  const NTXKRYKey key = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1");
  std::string message;
  // Another token's label, at construction.
  const NTXKRYKey elsewhere = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1", "another token");
  EXPECT_EQ(kitErrorOf([&] { PKCS11KRYSignatureAlgorithm a(3, &sm(), elsewhere); }, &message), 577004);
  EXPECT_EQ(message, "Token Label invalid.  Token may have been removed.");
  EXPECT_EQ(factory->make_SHA256WithRSA_SignatureAlgorithm(elsewhere), nullptr);
  // A key id the token does not have, at the init.
  PKCS11KRYSignatureAlgorithm gone(3, &sm(), keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "ff"));
  EXPECT_EQ(kitErrorOf([&] { gone.signData(buf("x").get()); }, &message), 577005);
  EXPECT_EQ(message, "Key Id was not found.  Token may have been removed.");
  // A secret key: before any search.
  NTXKRYKey secret = key;
  secret.setType(NTXKRYKey::TYPE_SECRET);
  PKCS11KRYSignatureAlgorithm wrongType(3, &sm(), secret);
  EXPECT_EQ(kitErrorOf([&] { wrongType.signDataInit(); }, &message), 577006);
  EXPECT_EQ(message, "Only private or public key types are supported.");
  // Keys that are not token references go to another provider; verifications always.
  NTXKRYKey software(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER,
                     buf("\x30\x00").get());
  EXPECT_EQ(factory->make_SHA256WithRSA_SignatureAlgorithm(software), nullptr);
  EXPECT_EQ(factory->make_SHA256WithRSA_VerificationAlgorithm(key), nullptr);
  EXPECT_EQ(factory->make_ECDSAWithSHA256_VerificationAlgorithm(key), nullptr);
  EXPECT_EQ(factory->make_RSA_EncryptionAlgorithm(key), nullptr);
  EXPECT_EQ(factory->make_RSA_DecryptionAlgorithm(key, nullptr), nullptr);
  // RSA encryption and decryption check the token label too.
  EXPECT_EQ(kitErrorOf([&] { PKCS11KRYDecryptionAlgorithm d(0, &sm(), elsewhere); }), 577004);
  EXPECT_EQ(kitErrorOf([&] { PKCS11KRYEncryptionAlgorithm e(0, &sm(), elsewhere); }), 577004);
  EXPECT_EQ(factory->make_RSAPKCS_DecryptionAlgorithm(elsewhere, nullptr), nullptr);
  // Key pairs of other algorithms are refused.
  PKCS11KRYPublicKeyGenAlgorithm dsa(NTXKRYKey::ALGORITHM_DSA, &sm(), 2048);
  EXPECT_FALSE(dsa.isSupported());
  EXPECT_EQ(kitErrorOf([&] { dsa.generateKeyPair(); }, &message), 571004);
  EXPECT_EQ(message, "Algorithm is not supported");
}

TEST_P(P11Algorithms, VerificationOnTheToken) {
  const std::string data(500, 'v');
  const NTXKRYKey priv = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1");
  const NTXKRYKey pub = keyRef(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, "a1");
  for (int kind : {0, 1}) {
    PKCS11KRYSignatureAlgorithm signer(kind, &sm(), priv);
    const NTXBuffer sig = signer.signData(buf(data).get());
    PKCS11KRYVerificationAlgorithm v(kind, &sm(), pub, false);
    EXPECT_TRUE(v.verifyData(buf(data).get(), sig.get())) << kind;
    EXPECT_FALSE(v.verifyData(buf(data + "x").get(), sig.get())) << kind;
    v.verifyDataInit();
    v.verifyDataUpdate(buf(data).get());
    EXPECT_TRUE(v.verifyDataFinal(sig.get())) << kind;
  }
  // Every other kind gets CKM_VENDOR_DEFINED, which the token refuses at the init.
  PKCS11KRYVerificationAlgorithm sha256(3, &sm(), pub, false);
  EXPECT_NE(kitErrorOf([&] { sha256.verifyDataInit(); }), 0);
  // With the block check the signature is opened with the public key object and the
  // whole PKCS#1 v1.5 block compared (a key whose public half may encrypt).
  const NTXKRYKey dpriv = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "d1");
  const NTXKRYKey dpub = keyRef(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, "d1");
  PKCS11KRYSignatureAlgorithm dsigner(1, &sm(), dpriv);
  const NTXBuffer dsig = dsigner.signData(buf(data).get());
  PKCS11KRYVerificationAlgorithm checked(1, &sm(), dpub, true);
  std::string failure;
  bool ok = false;
  ASSERT_EQ(kitErrorOf([&] { ok = checked.verifyData(buf(data).get(), dsig.get()); }, &failure), 0) << failure;
  EXPECT_TRUE(ok);
  EXPECT_FALSE(checked.verifyData(buf(data + "x").get(), dsig.get()));
  // The ECDSA kinds are refused by the token at the init.
  PKCS11KRYVerificationAlgorithm ec(8, &sm(), pub, false);
  EXPECT_NE(kitErrorOf([&] { ec.verifyDataInit(); }), 0);
}

TEST_P(P11Algorithms, RsaDecryptionAndTheSigningCase) {
  const std::string pem = publicPem("d1");
  const NTXKRYKey priv = keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "d1");
  // Encrypted by openssl with the public key, decrypted on the token.
  const std::string plain = token->file("plain.bin"), cipher = token->file("cipher.bin");
  kitWriteFile(plain, "the session key");
  int status = 0;
  kitRun("openssl pkeyutl -encrypt -pubin -inkey '" + pem + "' -in '" + plain + "' -out '" + cipher + "' 2>&1",
         &status);
  ASSERT_EQ(status, 0);
  std::unique_ptr<NTXKRYDecryptionAlgorithm> d(factory->make_RSAPKCS_DecryptionAlgorithm(priv, nullptr));
  ASSERT_TRUE(d);
  EXPECT_EQ(str(d->decryptData(buf(kitReadFile(cipher)).get())), "the session key");
  // 36 bytes with the private key: a PKCS#1 type-1 block, which openssl recovers.
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(factory->make_RSAPKCS_EncryptionAlgorithm(priv));
  ASSERT_TRUE(e);
  const std::string md5sha1(36, '\x5c');
  const NTXBuffer block = e->encryptData(buf(md5sha1).get());
  kitWriteFile(cipher, str(block));
  const std::string recovered =
      kitRun("openssl pkeyutl -verifyrecover -pubin -inkey '" + pem + "' -in '" + cipher + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(recovered, md5sha1);
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
  // A public key takes the signing case as well: the token refuses to sign with it.
  PKCS11KRYEncryptionAlgorithm withPublic(0, &sm(), keyRef(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, "d1"));
  EXPECT_EQ(kitErrorOf([&] { withPublic.encryptData(buf(md5sha1).get()); }), 577909);
}

TEST_P(P11Algorithms, DigestsAndKeyedDigests) {
  std::unique_ptr<NTXKRYDigestAlgorithm> d(factory->make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(d);
  EXPECT_EQ(str(d->digestData(buf("abc").get())), sha256("abc"));
  d->digestDataInit();
  d->digestDataUpdate(buf("a").get());
  d->digestDataUpdate(buf("bc").get());
  EXPECT_EQ(str(d->digestDataFinal()), sha256("abc"));
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { d->digestDataFinal(); }, &message), 572012);
  EXPECT_EQ(message, "PKCS11KRYDigestAlgorithm::digestDataFinal called withoint digestInit.");
  // After a completed digest an update starts a new one.
  d->digestDataUpdate(buf("xyz").get());
  EXPECT_EQ(str(d->digestDataFinal()), sha256("xyz"));
  // A digest in progress is not restarted by the one-call form.
  d->digestDataInit();
  d->digestDataUpdate(buf("ab").get());
  EXPECT_EQ(str(d->digestData(buf("c").get())), sha256("abc"));
  for (auto make : {&NTXKRYAlgorithmFactory::make_SHA1_DigestAlgorithm, &NTXKRYAlgorithmFactory::make_SHA384_DigestAlgorithm,
                    &NTXKRYAlgorithmFactory::make_SHA512_DigestAlgorithm}) {
    std::unique_ptr<NTXKRYDigestAlgorithm> other(((*factory).*make)());
    ASSERT_TRUE(other);
    EXPECT_GE(other->digestData(buf("abc").get()).getLength(), 20u);
  }
  // A keyed digest needs its HMAC mechanism listed for digesting: these modules list
  // it for signing, so the factory answers null (the kit then digests in software).
  const MechanismInfoList list(*sm().getClient(), token->slot);
  const bool hmacDigests = list.isDigestSupported(CKM_SHA256_HMAC);
  if (GetParam() == Module::SoftHsm) {
    EXPECT_FALSE(hmacDigests);
  }
  const std::string key(32, 'k');
  std::unique_ptr<NTXKRYDigestAlgorithm> h(factory->make_SHA256_KeyedDigestAlgorithm(buf(key).get()));
  EXPECT_EQ(h != nullptr, hmacDigests);
  if (!hmacDigests) {
    EXPECT_EQ(kitErrorOf([&] { PKCS11KRYKeyedDigestAlgorithm bad(3, &sm(), buf(key).get()); }, &message), 577005);
    EXPECT_EQ(message, "Mechanism not supported by token.");
  }
  // A kind the token does not have: 577005 from the class, null from the factory.
  EXPECT_EQ(kitErrorOf([&] { PKCS11KRYDigestAlgorithm bad(9, &sm()); }, &message), 577005);
  EXPECT_EQ(message, "Mechanism not supported by token.");
}

TEST_P(P11Algorithms, RandomData) {
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(factory->make_Default_RandomDataGenAlgorithm(nullptr));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->generateRandomData(0).getLength(), 0u);
  const NTXBuffer a = r->generateRandomData(32), b = r->generateRandomData(32);
  EXPECT_EQ(a.getLength(), 32u);
  EXPECT_NE(str(a), str(b));
  r->updateSeed(buf("extra seed").get());
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> seeded(factory->make_Default_RandomDataGenAlgorithm(&buf("seed").get()));
  EXPECT_TRUE(seeded);
}

TEST_P(P11Algorithms, KeyPairsPairByIdAndKeepPrivateValues) {
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> g(factory->make_RSA_PublicKeyGenAlgorithm(2048));
  ASSERT_TRUE(g);
  const NTXKRYKeyPair pair = g->generateKeyPair();
  EXPECT_EQ(pair.getPublicKey().getFormat(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
  ASSERT_EQ(pair.getPrivateKey().getFormat(), NTXKRYKey::FORMAT_PKCS11);
  NTXPKCS11ASNKeyRecord record(pair.getPrivateKey().getKeyBlob());
  const std::string id = str(record.getObjectId());
  ASSERT_EQ(id.size(), 20u);
  // The public and the private object carry the id and its hex as label; the private
  // exponent does not come back.
  PKCS11Client* client = sm().getClient();
  for (CK_OBJECT_CLASS cls : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
    PKCS11Template search;
    search.setULong(CKA_CLASS, cls);
    search.setBytes(CKA_ID, id.data(), id.size());
    std::vector<unsigned long> found;
    client->findObjects(&sm().getSessionHandle(), search, found);
    ASSERT_EQ(found.size(), 1u) << cls;
    PKCS11Template request, result;
    request.addAttribute(CKA_LABEL);
    request.addAttribute(CKA_MODULUS);
    if (cls == CKO_PRIVATE_KEY) {
      request.addAttribute(CKA_SENSITIVE);
      request.addAttribute(CKA_PRIVATE_EXPONENT);
    }
    client->getAttributeValue(&sm().getSessionHandle(), found[0], request, result);
    NTXString label;
    ASSERT_TRUE(result.getString(CKA_LABEL, label));
    EXPECT_EQ(std::string(label.c_str()), lowerHex(id));
    NTXBuffer modulus;
    ASSERT_TRUE(result.getBuffer(CKA_MODULUS, modulus));
    EXPECT_EQ(str(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(modulus)), id);
    if (cls == CKO_PRIVATE_KEY) {
      int sensitive = 0;
      EXPECT_TRUE(result.getBool(CKA_SENSITIVE, sensitive));
      EXPECT_EQ(sensitive, 1);
      EXPECT_FALSE(result.has(CKA_PRIVATE_EXPONENT));
    }
  }
  // The new key signs through the factory; openssl verifies with the pair's public key.
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(factory->make_SHA256WithRSA_SignatureAlgorithm(pair.getPrivateKey()));
  ASSERT_TRUE(s);
  EXPECT_TRUE(opensslVerifies(pemOf(pair.getPublicKey()), "sha256", "abc", str(s->signData(buf("abc").get()))));
  // EC on a named curve; sizes without a curve are refused.
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> ec(factory->make_ECDSA_PublicKeyGenAlgorithm(256));
  ASSERT_TRUE(ec);
  const NTXKRYKeyPair ecPair = ec->generateKeyPair();
  EXPECT_EQ(ecPair.getPublicKey().getFormat(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
  // A generated EC private key, as every private EC key read from the token, has no
  // format and no blob.
  EXPECT_EQ(ecPair.getPrivateKey().getType(), NTXKRYKey::TYPE_PRIVATE);
  EXPECT_EQ(ecPair.getPrivateKey().getAlgorithm(), NTXKRYKey::ALGORITHM_EC);
  EXPECT_EQ(ecPair.getPrivateKey().getFormat(), NTXKRYKey::FORMAT_NONE);
  EXPECT_EQ(ecPair.getPrivateKey().getKeyBlob().getLength(), 0u);
  // P-384, and P-521 by the size 512.
  for (unsigned long bits : {384ul, 512ul}) {
    std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> g2(factory->make_ECDSA_PublicKeyGenAlgorithm(bits));
    ASSERT_TRUE(g2) << bits;
    const NTXKRYKeyPair made = g2->generateKeyPair();
    EXPECT_EQ(made.getPublicKey().getFormat(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER) << bits;
    EXPECT_EQ(made.getPrivateKey().getFormat(), NTXKRYKey::FORMAT_NONE) << bits;
  }
  // Any other size, 521 included, is refused with the trace record.
  KitTraceCapture trace;
  EXPECT_EQ(factory->make_ECDSA_PublicKeyGenAlgorithm(300), nullptr);
  EXPECT_EQ(factory->make_ECDSA_PublicKeyGenAlgorithm(521), nullptr);
  EXPECT_EQ(trace.count(NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_KRYALGORITHM, "Invalid primeBits"), 2);
}

TEST_P(P11Algorithms, SymmetricCiphersMatchOpenssl) {
  const std::string keyBytes = "0123456789abcdef", iv = "fedcba9876543210", data(40, 'p');
  NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER, buf(keyBytes).get());
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(factory->make_AESCBC_EncryptionAlgorithm(aes, buf(iv).get(), true));
  std::unique_ptr<NTXKRYDecryptionAlgorithm> d(factory->make_AESCBC_DecryptionAlgorithm(aes, buf(iv).get(), true, nullptr));
  ASSERT_TRUE(e);
  ASSERT_TRUE(d);
  const NTXBuffer c = e->encryptData(buf(data).get());
  EXPECT_EQ(c.getLength(), 48u);
  // openssl enc with the same key and IV.
  const std::string in = token->file("p.bin"), out = token->file("c.bin");
  kitWriteFile(in, data);
  int status = 0;
  kitRun("openssl enc -aes-128-cbc -K " + lowerHex(keyBytes) + " -iv " + lowerHex(iv) + " -in '" + in +
             "' -out '" + out + "'",
         &status);
  EXPECT_EQ(str(c), kitReadFile(out));
  // Every call starts from the IV again.
  EXPECT_EQ(str(e->encryptData(buf(data).get())), str(c));
  EXPECT_EQ(str(d->decryptData(c.get())), data);
  // Streamed.
  e->encryptDataInit();
  NTXBuffer streamed = e->encryptDataUpdate(buf(data.substr(0, 7)).get());
  streamed += e->encryptDataUpdate(buf(data.substr(7)).get());
  streamed += e->encryptDataFinal();
  EXPECT_EQ(str(streamed), str(c));
  // Keys of another algorithm or in another form go elsewhere.
  EXPECT_EQ(factory->make_DESCBCIV8_EncryptionAlgorithm(aes, buf("12345678").get(), true), nullptr);
  NTXKRYKey onToken = aes;
  onToken.setFormat(NTXKRYKey::FORMAT_PKCS11);
  EXPECT_EQ(factory->make_AESCBC_EncryptionAlgorithm(onToken, buf(iv).get(), true), nullptr);
  // Two-key triple DES is refused by the class.
  PKCS11KRYSymmetricEncryptionAlgorithm des2(1, &sm(), aes, buf(iv), true);
  EXPECT_FALSE(des2.hasKeyObject());
}

// The slot manager's clone is taken inside the constructor's trace, and the key object
// is destroyed inside the destructor's.
TEST_P(P11Algorithms, SymmetricKeyObjectWorkIsInsideTheTracedSpans) {
  NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                buf("0123456789abcdef").get());
  KitTraceCapture trace;
  {
    PKCS11KRYSymmetricDecryptionAlgorithm d(5, &sm(), aes, buf("fedcba9876543210"), true);
    ASSERT_TRUE(d.hasKeyObject());
  }
  const std::vector<TraceRecord> records = trace.stop();
  // The index of the first record of the type whose text holds piece, from start on.
  auto at = [&](uint32_t type, const std::string& piece, size_t start) {
    for (size_t i = start; i < records.size(); ++i)
      if (records[i].type == type && records[i].text.find(piece) != std::string::npos) return i;
    return records.size();
  };
  const std::string ctor = "PKCS11KRYSymmetricDecryptionAlgorithm::PKCS11KRYSymmetricDecryptionAlgorithm()";
  const std::string dtor = "PKCS11KRYSymmetricDecryptionAlgorithm::~PKCS11KRYSymmetricDecryptionAlgorithm()";
  const size_t ctorIn = at(NTXTRACE_TYPE_ENTRY, ctor, 0);
  const size_t clone = at(NTXTRACE_TYPE_ENTRY, "SlotManager::clone", ctorIn);
  const size_t create = at(NTXTRACE_TYPE_ENTRY, "PKCS11Client::createObject()", clone);
  const size_t ctorOut = at(NTXTRACE_TYPE_EXIT, ctor, create);
  const size_t dtorIn = at(NTXTRACE_TYPE_ENTRY, dtor, ctorOut);
  const size_t destroy = at(NTXTRACE_TYPE_ENTRY, "PKCS11Client::destroyObject()", dtorIn);
  const size_t dtorOut = at(NTXTRACE_TYPE_EXIT, dtor, destroy);
  EXPECT_LT(dtorOut, records.size()) << ctorIn << " " << clone << " " << create << " " << ctorOut << " " << dtorIn
                                     << " " << destroy;
  EXPECT_EQ(at(NTXTRACE_TYPE_ENTRY, "SlotManager::clone", 0), clone);  // no clone before the entry
}

TEST_P(P11Algorithms, EveryCipherTheTokenOffersMatchesOpenssl) {
  struct Row {
    const char* name;
    NTXKRYKey::Algorithm algorithm;
    std::string key, iv;
    const char* openssl;   // openssl enc cipher
    bool softHsmHasIt;
  };
  const Row rows[] = {
      {"des", NTXKRYKey::ALGORITHM_DES, "\x01\x23\x45\x67\x89\xab\xcd\xef", "12345678", "des-cbc", false},
      {"des3", NTXKRYKey::ALGORITHM_DES3KEY, std::string("\x01\x23\x45\x67\x89\xab\xcd\xef") + "\xfe\xdc\xba\x98\x76\x54\x32\x10" + "\x89\xab\xcd\xef\x01\x23\x45\x67",
       "87654321", "des-ede3-cbc", true},
      {"rc2", NTXKRYKey::ALGORITHM_RC2, "0123456789abcdef", "abcdefgh", "rc2-cbc", false},
      {"rc4", NTXKRYKey::ALGORITHM_RC4, "0123456789abcdef", "", "rc4", false},
      {"aes256", NTXKRYKey::ALGORITHM_AES, std::string(32, 'K'), "0123456789abcdef", "aes-256-cbc", true},
  };
  const std::string data(37, 'q');
  for (const Row& r : rows) {
    NTXKRYKey key(NTXKRYKey::TYPE_SECRET, r.algorithm, NTXKRYKey::FORMAT_CLEAR_BUFFER, buf(r.key).get());
    std::unique_ptr<NTXKRYEncryptionAlgorithm> e;
    std::unique_ptr<NTXKRYDecryptionAlgorithm> d;
    switch (r.algorithm) {
      case NTXKRYKey::ALGORITHM_DES:
        e.reset(factory->make_DESCBCIV8_EncryptionAlgorithm(key, buf(r.iv).get(), true));
        d.reset(factory->make_DESCBCIV8_DecryptionAlgorithm(key, buf(r.iv).get(), true, nullptr));
        break;
      case NTXKRYKey::ALGORITHM_DES3KEY:
        e.reset(factory->make_DES3KEYEDECBCIV8_EncryptionAlgorithm(key, buf(r.iv).get(), true));
        d.reset(factory->make_DES3KEYEDECBCIV8_DecryptionAlgorithm(key, buf(r.iv).get(), true, nullptr));
        break;
      case NTXKRYKey::ALGORITHM_RC2:
        e.reset(factory->make_RC2CBCIV8_EncryptionAlgorithm(key, buf(r.iv).get(), true));
        d.reset(factory->make_RC2CBCIV8_DecryptionAlgorithm(key, buf(r.iv).get(), true, nullptr));
        break;
      case NTXKRYKey::ALGORITHM_RC4:
        e.reset(factory->make_RC4_EncryptionAlgorithm(key));
        d.reset(factory->make_RC4_DecryptionAlgorithm(key, nullptr));
        break;
      default:
        e.reset(factory->make_AESCBC_EncryptionAlgorithm(key, buf(r.iv).get(), true));
        d.reset(factory->make_AESCBC_DecryptionAlgorithm(key, buf(r.iv).get(), true, nullptr));
        break;
    }
    if (GetParam() == Module::SoftHsm && r.softHsmHasIt) {
      EXPECT_TRUE(e) << r.name;
    }
    if (!e || !d) continue;   // the token does not offer it: another provider does the work
    NTXBuffer c;
    std::string failure;
    const int rc = kitErrorOf([&] { c = e->encryptData(buf(data).get()); }, &failure);
    if (rc != 0 && !r.softHsmHasIt) {
      // SoftHSM2 lists single DES but refuses it when the operation starts.
      EXPECT_EQ(rc, 577906) << r.name;
      EXPECT_NE(failure.find("CKR_MECHANISM_INVALID"), std::string::npos) << r.name << " " << failure;
      continue;
    }
    ASSERT_EQ(rc, 0) << r.name << " " << failure;
    const std::string in = token->file("in.bin"), out = token->file("out.bin");
    kitWriteFile(in, data);
    int status = 0;
    std::string cmd = std::string("openssl enc -provider legacy -provider default -") + r.openssl + " -K " +
                      lowerHex(r.key) + " -in '" + in + "' -out '" + out + "'";
    if (!r.iv.empty()) cmd += " -iv " + lowerHex(r.iv);
    kitRun(cmd + " 2>&1", &status);
    ASSERT_EQ(status, 0) << cmd;
    EXPECT_EQ(lowerHex(c), lowerHex(kitReadFile(out))) << r.name;
    EXPECT_EQ(str(d->decryptData(c.get())), data) << r.name;
  }
}

// As an application reaches it: the composite provider with the token attached signs
// with a token key reference; openssl verifies; the private key does not read back.
TEST_P(P11Algorithms, ThroughTheCompositeProvider) {
  NTXKRYCompositeAlgorithmFactory composite;
  ASSERT_TRUE(composite.attachImpl(NTXKRYAttachInfo::PKCS11(token->module.c_str(), token->slot, buf(p11fix::kUserPin))));
  composite.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  const std::string data(1024, 'c');
  const NTXBuffer rsa = NTXKRYUtility::signData_SHA256WithRSA(
      keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1"), buf(data).get(), &composite);
  EXPECT_TRUE(opensslVerifies(publicPem("a1"), "sha256", data, str(rsa)));
  // ECDSA needs the token's combined mechanism (SoftHSM2 has none: its refusal passes on).
  NTXBuffer ec;
  const int ecdsa = kitErrorOf([&] {
    ec = NTXKRYUtility::signData_ECDSAWithSHA256(keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_EC, "e1"),
                                                 buf(data).get(), &composite);
  });
  if (MechanismInfoList(*sm().getClient(), token->slot).isSupported(CKM_ECDSA_SHA256)) {
    ASSERT_EQ(ecdsa, 0);
    EXPECT_EQ(ec.getValue()[0], 0x30);
    EXPECT_TRUE(opensslVerifies(publicPem("e1"), "sha256", data, str(ec)));
  } else {
    EXPECT_EQ(ecdsa, 577909);
  }
  const crxstest::Run read =
      token->tool({"--slot", std::to_string(token->slot), "--login", "--pin", p11fix::kUserPin, "--read-object",
                   "--type", "privkey", "--id", "a1", "-o", token->file("priv.der")});
  // pkcs11-tool gives no private key (it refuses, and writes nothing).
  EXPECT_TRUE(read.status != 0 || kitReadFile(token->file("priv.der")).empty()) << read.out << read.err;
}

// Entry records under the plug-in's component (random data and key pairs under the key
// component); no PIN and no HMAC key reaches the trace.
TEST_P(P11Algorithms, TraceRecords) {
  KitTraceCapture trace;
  std::unique_ptr<NTXKRYDigestAlgorithm> d(factory->make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(d);
  d->digestData(buf("abc").get());
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(factory->make_Default_RandomDataGenAlgorithm(nullptr));
  ASSERT_TRUE(r);
  r->generateRandomData(8);
  const std::string hmacKey = "hmac-key-that-stays-secret-0123456789";
  std::unique_ptr<NTXKRYDigestAlgorithm> h(factory->make_SHA256_KeyedDigestAlgorithm(buf(hmacKey).get()));
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(
      factory->make_SHA256WithRSA_SignatureAlgorithm(keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1")));
  ASSERT_TRUE(s);
  s->signData(buf("abc").get());
  const std::vector<TraceRecord> records = trace.stop();
  auto entries = [&](uint32_t component, const std::string& name) {
    return KitTraceCapture::count(records, component, NTXTRACE_TYPE_ENTRY, name);
  };
  EXPECT_EQ(entries(NTXTRACE_COMP_PKCS11, "PKCS11KRYAlgorithmFactory::make_SHA256_DigestAlgorithm()"), 1);
  EXPECT_GE(entries(NTXTRACE_COMP_PKCS11, "PKCS11KRYDigestAlgorithm::digestData()"), 1);
  EXPECT_GE(entries(NTXTRACE_COMP_PKCS11, "PKCS11Client::digestFinal()"), 1);
  EXPECT_GE(entries(NTXTRACE_COMP_PKCS11, "PKCS11KRYSignatureAlgorithm::signData()"), 1);
  EXPECT_GE(entries(NTXTRACE_COMP_KRY, "PKCS11KRYRandomDataGenAlgorithm::generateRandomData"), 1);
  for (const TraceRecord& rec : records) {
    EXPECT_EQ(rec.text.find(p11fix::kUserPin), std::string::npos) << rec.text;
    EXPECT_EQ(rec.text.find(hmacKey), std::string::npos) << rec.text;
  }
}

TEST_P(P11Algorithms, SwitchesOffAnswerNull) {
  NTXKRYAttachInfo::PKCS11 off(token->module.c_str(), token->slot, NTXBuffer());
  off.setAccelMode(false, false, false, false);
  std::unique_ptr<NTXKRYAlgorithmFactory> f(slot->getNTXKRYAlgorithmFactory(off));
  EXPECT_EQ(f->make_SHA256_DigestAlgorithm(), nullptr);
  EXPECT_EQ(f->make_SHA256_KeyedDigestAlgorithm(buf(std::string(32, 'k')).get()), nullptr);
  EXPECT_EQ(f->make_Default_RandomDataGenAlgorithm(nullptr), nullptr);
  EXPECT_EQ(f->make_RSA_PublicKeyGenAlgorithm(2048), nullptr);
  NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                buf("0123456789abcdef").get());
  EXPECT_EQ(f->make_AESCBC_EncryptionAlgorithm(aes, buf("0123456789abcdef").get(), true), nullptr);
  // Signatures depend on the key alone.
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(
      f->make_SHA256WithRSA_SignatureAlgorithm(keyRef(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, "a1")));
  EXPECT_TRUE(s);
  // A duplicate answers alike and outlives its original.
  std::unique_ptr<NTXKRYAlgorithmFactory> copy(factory->duplicate());
  factory.reset();
  std::unique_ptr<NTXKRYDigestAlgorithm> d(copy->make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(d);
  EXPECT_EQ(str(d->digestData(buf("abc").get())), sha256("abc"));
}

INSTANTIATE_TEST_SUITE_P(Modules, P11Algorithms, ::testing::ValuesIn(p11fix::modules()),
                         [](const auto& info) { return std::string(p11fix::moduleName(info.param)); });

}  // namespace
