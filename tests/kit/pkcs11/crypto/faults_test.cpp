// The crypto calls and algorithm classes against answers no real module gives: our
// interposer module forwards to SoftHSM2, rewrites what its script says and logs the
// calls it sees.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "crypto_test_util.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit_test_util.h"
#include "p11_fixture.h"

namespace {

using p11cryptotest::buf;
using p11cryptotest::str;

// A SoftHSM2 token with an RSA key pair, seen through the interposer with a script.
class P11CryptoFaults : public ::testing::Test {
 protected:
  void use(const std::string& script) {
    token.reset(new p11fix::Token(p11fix::Module::SoftHsm, "faults"));
    token->keyPair("rsa:2048", "a1", "rsa key");
    scriptFile = dir.file("script");
    logFile = dir.file("log");
    kitWriteFile(scriptFile, script);
    scriptVar.reset(new crxstest::ScopedEnv("NTXP11_INTERPOSER_SCRIPT", scriptFile.c_str()));
    logVar.reset(new crxstest::ScopedEnv("NTXP11_INTERPOSER_LOG", logFile.c_str()));
  }
  // A client of the interposer with a logged-in session.
  void openClient() {
    client.reset(new PKCS11Client(ZOR_P11_INTERPOSER));
    ASSERT_EQ(client->openSession(token->slot, CKF_RW_SESSION, &session), CKR_OK);
    ASSERT_EQ(client->login(&session, CKU_USER, buf(p11fix::kUserPin)), CKR_OK);
  }
  // The token's factory through the plug-in, all switches on.
  std::unique_ptr<NTXKRYAlgorithmFactory> factory() {
    manager.reset(NTXPKCS11Manager::connectPKCS11(ZOR_P11_INTERPOSER));
    slot.reset(manager->getSlotManager(token->slot, 0));
    slot->login(buf(p11fix::kUserPin));
    NTXKRYAttachInfo::PKCS11 info(ZOR_P11_INTERPOSER, token->slot, buf(p11fix::kUserPin));
    info.setAccelMode(true, true, true, true);
    return std::unique_ptr<NTXKRYAlgorithmFactory>(slot->getNTXKRYAlgorithmFactory(info));
  }
  int count(const std::string& line) const {
    std::istringstream in(kitReadFile(logFile));
    int n = 0;
    for (std::string l; std::getline(in, l);)
      if (l == line) ++n;
    return n;
  }
  int countPrefix(const std::string& prefix) const {
    std::istringstream in(kitReadFile(logFile));
    int n = 0;
    for (std::string l; std::getline(in, l);)
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  CK_OBJECT_HANDLE aesKey() {
    PKCS11Template key;
    key.setULong(CKA_CLASS, CKO_SECRET_KEY);
    key.setBool(CKA_TOKEN, 0);
    key.setULong(CKA_KEY_TYPE, CKK_AES);
    key.setBytes(CKA_VALUE, "0123456789abcdef", 16);
    key.setBool(CKA_ENCRYPT, 1);
    key.setBool(CKA_DECRYPT, 1);
    CK_OBJECT_HANDLE h = 0;
    client->createObject(&session, key, &h);
    return h;
  }
  CK_OBJECT_HANDLE privateKey() {
    PKCS11Template t;
    t.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
    t.setBytes(CKA_ID, "\xa1", 1);
    std::vector<unsigned long> found;
    client->findObjects(&session, t, found);
    return found.empty() ? 0 : found[0];
  }
  void TearDown() override {
    if (client) client->closeSession_NoThrow(&session);
  }
  KitTempDir dir;
  std::unique_ptr<p11fix::Token> token;
  std::string scriptFile, logFile;
  std::unique_ptr<crxstest::ScopedEnv> scriptVar, logVar;
  std::unique_ptr<PKCS11Client> client;
  CK_SESSION_HANDLE session = 0;
  std::unique_ptr<NTXPKCS11Manager> manager;
  std::unique_ptr<NTXSlotManager> slot;
};

TEST_F(P11CryptoFaults, ShortBufferWithoutLengthRetriesWithInputPlusSixteen) {
  use("short C_Encrypt 2\n");
  openClient();
  unsigned char iv[16] = {};
  CK_MECHANISM cbc{CKM_AES_CBC_PAD, iv, sizeof iv};
  const CK_OBJECT_HANDLE aes = aesKey();
  client->encryptInit(&session, &cbc, aes);
  NTXBuffer out;
  EXPECT_EQ(client->encrypt(&session, buf(std::string(20, 'x')), out), CKR_OK);
  EXPECT_EQ(out.getLength(), 32u);
  EXPECT_EQ(count("C_Encrypt null"), 1);
  EXPECT_EQ(count("C_Encrypt buffer"), 2);
  // The plain text comes back.
  client->decryptInit(&session, &cbc, aes);
  NTXBuffer back;
  client->decrypt(&session, out, back);
  EXPECT_EQ(str(back), std::string(20, 'x'));
}

TEST_F(P11CryptoFaults, RetryThatIsStillTooSmallRaises) {
  use("short C_Sign 2\n");
  openClient();
  CK_MECHANISM m{CKM_SHA256_RSA_PKCS, nullptr, 0};
  client->signInit(&session, &m, privateKey());
  NTXBuffer out;
  std::string message;
  // Room for 32 + 16 bytes, a 256-byte signature: the module's short buffer with its length.
  EXPECT_EQ(kitErrorOf([&] { client->sign(&session, buf(std::string(32, 'd')), out); }, &message), 577909);
  EXPECT_EQ(message, "C_Sign() returned error 0x150 (CKR_BUFFER_TOO_SMALL)");
  EXPECT_EQ(out.getLength(), 0u);
}

TEST_F(P11CryptoFaults, MissingFunctionsAreNotSupported) {
  use("missing C_SignFinal\nmissing C_GenerateRandom\nmissing C_SeedRandom\n");
  openClient();
  NTXBuffer out;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client->signFinal(&session, out); }, &message), 571004);
  EXPECT_EQ(message, "C_SignFinal is not supported by this cryptoki library");
  EXPECT_EQ(kitErrorOf([&] { client->generateRandom(&session, out); }, &message), 571004);
  EXPECT_EQ(message, "C_GenerateRandom is not supported by this cryptoki library");
  // A token without seeding makes no random object.
  EXPECT_EQ(factory()->make_Default_RandomDataGenAlgorithm(nullptr), nullptr);
}

TEST_F(P11CryptoFaults, TokenWithoutGenerator) {
  use("answer C_SeedRandom 0 CKR_RANDOM_NO_RNG\nanswer C_GenerateRandom 0 CKR_RANDOM_NO_RNG\n");
  openClient();
  EXPECT_EQ(client->seedRandom(&session, buf("seed")), static_cast<CK_RV>(CKR_RANDOM_NO_RNG));
  NTXBuffer out = buf(std::string(8, '\0'));
  EXPECT_EQ(kitErrorOf([&] { client->generateRandom(&session, out); }), 577912);
  EXPECT_EQ(str(out), std::string(8, '\0'));
  // Seeding that the token cannot take still makes a valid object.
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(factory()->make_Default_RandomDataGenAlgorithm(nullptr));
  ASSERT_TRUE(r);
  EXPECT_EQ(kitErrorOf([&] { r->updateSeed(buf("more").get()); }), 0);
  EXPECT_EQ(kitErrorOf([&] { r->generateRandomData(16); }), 577912);
}

TEST_F(P11CryptoFaults, SeedBuiltInOnceOrTheCallersSeedOnly) {
  use("");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  {
    std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(f->make_Default_RandomDataGenAlgorithm(nullptr));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->generateRandomData(32).getLength(), 32u);
  }
  EXPECT_EQ(count("C_SeedRandom 15"), 1);
  EXPECT_EQ(count("C_GenerateRandom 32"), 1);
  // The built-in seed: the same fifteen decimal digits every time.
  std::string seedLine;
  {
    std::istringstream in(kitReadFile(logFile));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("seed ", 0) == 0) seedLine = l;
  }
  ASSERT_EQ(seedLine.size(), 5u + 30u);
  for (size_t i = 5; i < seedLine.size(); i += 2) EXPECT_EQ(seedLine[i], '3') << seedLine;
  for (size_t i = 6; i < seedLine.size(); i += 2) EXPECT_TRUE(seedLine[i] >= '0' && seedLine[i] <= '9') << seedLine;
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm>(f->make_Default_RandomDataGenAlgorithm(nullptr));
  EXPECT_EQ(count(seedLine), 2);
  EXPECT_EQ(count("C_SeedRandom 15"), 2);
  const NTXBuffer seed = buf("four");
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> seeded(f->make_Default_RandomDataGenAlgorithm(&seed.get()));
  ASSERT_TRUE(seeded);
  EXPECT_EQ(count("C_SeedRandom 4"), 1);
  EXPECT_EQ(count("C_SeedRandom 15"), 2);
  // No call for nothing.
  EXPECT_EQ(seeded->generateRandomData(0).getLength(), 0u);
  EXPECT_EQ(count("C_GenerateRandom 0"), 0);
}

TEST_F(P11CryptoFaults, FailingSeedMakesNoObject) {
  use("answer C_SeedRandom 0 CKR_DEVICE_ERROR\n");
  EXPECT_EQ(factory()->make_Default_RandomDataGenAlgorithm(nullptr), nullptr);
}

TEST_F(P11CryptoFaults, RefusedSignInitRaisesTheSignatureCode) {
  use("answer C_SignInit 0 0x68\n");   // CKR_KEY_FUNCTION_NOT_PERMITTED
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  NTXPKCS11ASNKeyRecord record("faults", buf("\xa1"), 2048, NTXBuffer());
  const NTXKRYKey key(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                      record.getBuffer().get());
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(f->make_SHA256WithRSA_SignatureAlgorithm(key));
  ASSERT_TRUE(s);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { s->signData(buf("data").get()); }, &message), 577909);
  EXPECT_EQ(message, "C_SignInit() returned error 0x68 (CKR_KEY_FUNCTION_NOT_PERMITTED)");
  // The operation lock was released: the next call gets as far as the token again.
  EXPECT_EQ(kitErrorOf([&] { s->signData(buf("data").get()); }), 577909);
  EXPECT_EQ(count("C_SignInit 0x40"), 2);
}

TEST_F(P11CryptoFaults, KeyObjectLookedUpAtEveryInit) {
  use("");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  NTXPKCS11ASNKeyRecord record("faults", buf("\xa1"), 2048, NTXBuffer());
  const NTXKRYKey key(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                      record.getBuffer().get());
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(f->make_SHA256WithRSA_SignatureAlgorithm(key));
  ASSERT_TRUE(s);
  // A handle is good only while its object exists: every signature finds the key
  // object again.
  const int before = countPrefix("C_FindObjectsInit");
  const NTXBuffer first = s->signData(buf("data").get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(str(s->signData(buf("data").get())), str(first));
  EXPECT_EQ(countPrefix("C_FindObjectsInit") - before, 4);
  EXPECT_EQ(count("C_SignInit 0x40"), 4);
  // Making a signature reads no mechanism list; every init reads it anew.
  const int lists = count("C_GetMechanismList list");
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<NTXKRYSignatureAlgorithm> again(f->make_SHA256WithRSA_SignatureAlgorithm(key));
    ASSERT_TRUE(again);
  }
  EXPECT_EQ(count("C_GetMechanismList list"), lists);
  s->signData(buf("data").get());
  s->signData(buf("data").get());
  EXPECT_EQ(count("C_GetMechanismList list"), lists + 2);
}

TEST_F(P11CryptoFaults, SignatureMechanismsByKind) {
  use("");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  NTXPKCS11ASNKeyRecord record("faults", buf("\xa1"), 2048, NTXBuffer());
  const NTXKRYKey key(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                      record.getBuffer().get());
  // SHA-1 with RSA on a token that signs with CKM_RSA_PKCS: the DigestInfo, signed so.
  std::unique_ptr<NTXKRYSignatureAlgorithm> sha1(f->make_SHA1WithRSA_SignatureAlgorithm(key));
  ASSERT_TRUE(sha1);
  sha1->signData(buf("data").get());
  EXPECT_EQ(count("C_SignInit 0x1"), 1);
  // ECDSA with SHA-256 takes its combined mechanism, which this token does not have: the
  // token refuses at C_SignInit, and no software digest stands in.
  std::unique_ptr<NTXKRYSignatureAlgorithm> ecdsa(f->make_ECDSAWithSHA256_SignatureAlgorithm(key));
  ASSERT_TRUE(ecdsa);
  EXPECT_EQ(kitErrorOf([&] { ecdsa->signData(buf("data").get()); }), 577909);
  EXPECT_EQ(count("C_SignInit 0x1044"), 1);
  EXPECT_EQ(count("C_SignInit 0x1041"), 0);
}

TEST_F(P11CryptoFaults, EveryEncryptionReadsTheMechanismList) {
  use("");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  NTXPKCS11ASNKeyRecord record("faults", buf("\xa1"), 2048, NTXBuffer());
  const NTXKRYKey key(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                      record.getBuffer().get());
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(f->make_RSAPKCS_EncryptionAlgorithm(key));
  ASSERT_TRUE(e);
  const int lists = count("C_GetMechanismList list");
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { e->encryptData(buf(std::string(35, 'x')).get()); }, &message), 0) << message;
  EXPECT_EQ(count("C_GetMechanismList list"), lists + 1);
  // Its own list, then the signature's.
  EXPECT_EQ(kitErrorOf([&] { e->encryptData(buf(std::string(36, 'x')).get()); }), 577909);
  EXPECT_EQ(count("C_GetMechanismList list"), lists + 3);
}

TEST_F(P11CryptoFaults, GenerationTemplatesAsTheModuleSeesThem) {
  use("");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> rsa(f->make_RSA_PublicKeyGenAlgorithm(2048));
  ASSERT_TRUE(rsa);
  rsa->generateKeyPair();
  // Attribute types in ascending order, with their value lengths.
  EXPECT_EQ(count("C_GenerateKeyPair public 0x1:1 0x104:1 0x10a:1 0x121:8 0x122:3"), 1);
  EXPECT_EQ(count("C_GenerateKeyPair private 0x1:1 0x2:1 0x103:1 0x105:1 0x108:1"), 1);
  // CKA_LABEL (40 hex digits) and CKA_ID (20 bytes) on the public, then the private key.
  EXPECT_EQ(count("C_SetAttributeValue 0x3:40 0x102:20"), 2);
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> ec(f->make_ECDSA_PublicKeyGenAlgorithm(256));
  ASSERT_TRUE(ec);
  ec->generateKeyPair();
  EXPECT_EQ(count("C_GenerateKeyPair public 0x0:8 0x1:1 0x100:8 0x10a:1 0x180:10"), 1);
  EXPECT_EQ(count("C_GenerateKeyPair private 0x0:8 0x1:1 0x2:1 0x100:8 0x103:1 0x108:1"), 1);
  EXPECT_EQ(count("C_SetAttributeValue 0x3:40 0x102:20"), 4);
}

// The identifier of a generated EC pair is the SHA-1 of the point as the certificate's
// BIT STRING carries it, whichever form the token gives CKA_EC_POINT in.
class P11EcPointForms : public P11CryptoFaults, public ::testing::WithParamInterface<const char*> {};

TEST_P(P11EcPointForms, IdentifierIsTheDigestOfTheBitString) {
  use(GetParam());
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> ec(f->make_ECDSA_PublicKeyGenAlgorithm(256));
  ASSERT_TRUE(ec);
  const NTXKRYKeyPair pair = ec->generateKeyPair();
  const std::string spki = str(pair.getPublicKey().getKeyBlob());
  ASSERT_GE(spki.size(), 68u);
  const std::string bitString = spki.substr(spki.size() - 68);
  ASSERT_EQ(bitString.substr(0, 3), std::string("\x03\x42\x00", 3));
  // The private key object carries it (the kit's private EC key has no blob to hold it).
  const std::string id = p11cryptotest::sha1(bitString);
  // A session of the module the slot manager has logged in already.
  client.reset(new PKCS11Client(ZOR_P11_INTERPOSER));
  ASSERT_EQ(client->openSession(token->slot, CKF_RW_SESSION, &session), CKR_OK);
  PKCS11Template search;
  search.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
  search.setBytes(CKA_ID, id.data(), id.size());
  std::vector<unsigned long> found;
  client->findObjects(&session, search, found);
  EXPECT_EQ(found.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, P11EcPointForms, ::testing::Values("", "ec-point bitstring\n"),
                         [](const auto& info) { return std::string(info.index == 0 ? "octetstring" : "bitstring"); });

TEST_F(P11CryptoFaults, SessionKeyObjectAsTheModuleSeesIt) {
  use("");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                buf("0123456789abcdef").get());
  {
    std::unique_ptr<NTXKRYEncryptionAlgorithm> e(f->make_AESCBC_EncryptionAlgorithm(aes, buf("0123456789abcdef").get(), true));
    ASSERT_TRUE(e);
    EXPECT_EQ(count("C_CreateObject 0x0:8 0x1:1 0x3:5 0x11:16 0x100:8 0x103:1 0x104:1 0x105:1 0x162:1 0x170:1"), 1);
    EXPECT_EQ(count("C_DestroyObject"), 0);
  }
  // Deleting the algorithm destroys its key object.
  EXPECT_EQ(count("C_DestroyObject"), 1);
}

TEST_F(P11CryptoFaults, RemovableTokenMakesNoKeyObject) {
  use("slot-flags +0x2\n");
  std::unique_ptr<NTXKRYAlgorithmFactory> f = factory();
  NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                buf("0123456789abcdef").get());
  EXPECT_EQ(f->make_AESCBC_EncryptionAlgorithm(aes, buf("0123456789abcdef").get(), true), nullptr);
  EXPECT_EQ(f->make_AESCBC_DecryptionAlgorithm(aes, buf("0123456789abcdef").get(), true, nullptr), nullptr);
  EXPECT_EQ(countPrefix("C_CreateObject"), 0);
}

}  // namespace
