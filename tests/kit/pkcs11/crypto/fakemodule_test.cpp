// The crypto calls and the mechanism list against a module of our own whose answers
// no real module gives: an unreadable mechanism, an empty digest, a PIN error at a
// final call, an output length no call needs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crypto_test_util.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit_test_util.h"

namespace {

using p11cryptotest::buf;

class P11CryptoFakeModule : public ::testing::Test {
 protected:
  void SetUp() override {
    client.reset(new PKCS11Client(ZOR_P11_CRYPTO_FAKE));
    ASSERT_EQ(client->openSession(0, 0, &session), CKR_OK);
  }
  std::unique_ptr<PKCS11Client> client;
  CK_SESSION_HANDLE session = 0;
};

TEST_F(P11CryptoFakeModule, UnreadableMechanismIsLeftOut) {
  MechanismInfoList list(*client, 0);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list.getMechanismType(0), static_cast<CK_MECHANISM_TYPE>(CKM_SHA256));
  EXPECT_EQ(list.getMechanismType(2), static_cast<CK_MECHANISM_TYPE>(CKM_AES_CBC));
  EXPECT_FALSE(list.isSupported(CKM_SHA384));
  EXPECT_TRUE(list.isSignSupported(CKM_RSA_PKCS));
  EXPECT_TRUE(list.isEncryptSupported(CKM_AES_CBC));
  EXPECT_FALSE(list.isDecryptSupported(CKM_AES_CBC));
}

TEST_F(P11CryptoFakeModule, EmptyOutputIsAnEmptyBuffer) {
  CK_MECHANISM m{CKM_SHA256, nullptr, 0};
  client->digestInit(&session, &m);
  NTXBuffer out = buf("old");
  EXPECT_EQ(client->digestFinal(&session, out), CKR_OK);
  EXPECT_EQ(out.getLength(), 0u);
}

TEST_F(P11CryptoFakeModule, PinErrorAtAFinalCallIsThePinCode) {
  CK_MECHANISM m{CKM_RSA_PKCS, nullptr, 0};
  client->decryptInit(&session, &m, 1);
  NTXBuffer out;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client->decryptFinal(&session, out); }, &message), 577014);
  EXPECT_EQ(message, "C_DecryptFinal");
  EXPECT_EQ(session, 7u);   // not a session loss
}

TEST_F(P11CryptoFakeModule, OutputIsSizedByWhatTheModuleAnnounces) {
  // Far more output than input: the announced length is allocated and filled.
  CK_MECHANISM m{CKM_AES_CBC, nullptr, 0};
  client->encryptInit(&session, &m, 1);
  NTXBuffer out = buf("replaced");
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client->encrypt(&session, buf("sixteen bytes!!!"), out); }, &message), 0) << message;
  EXPECT_EQ(p11cryptotest::str(out), std::string(3u << 20, 'e'));
}

TEST_F(P11CryptoFakeModule, FunctionsTheListLeavesOut) {
  NTXBuffer out;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client->sign(&session, buf("x"), out); }, &message), 571004);
  EXPECT_EQ(message, "C_Sign is not supported by this cryptoki library");
  EXPECT_EQ(kitErrorOf([&] { client->verify(&session, buf("x"), buf("y")); }, &message), 571004);
  EXPECT_EQ(message, "C_Verify is not supported by this cryptoki library");
  EXPECT_EQ(kitErrorOf([&] { client->seedRandom(&session, buf("x")); }, &message), 571004);
  EXPECT_EQ(message, "C_SeedRandom is not supported by this cryptoki library");
}

// The factory asks the token's list: a cipher listed for encryption only makes an
// encryption and no decryption; digests only of listed, readable mechanisms.
TEST_F(P11CryptoFakeModule, FactoryFollowsTheListByDirection) {
  std::unique_ptr<NTXPKCS11Manager> manager(NTXPKCS11Manager::connectPKCS11(ZOR_P11_CRYPTO_FAKE));
  std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(0, 0));
  NTXKRYAttachInfo::PKCS11 info(ZOR_P11_CRYPTO_FAKE, 0, NTXBuffer());
  info.setAccelMode(true, true, true, true);
  std::unique_ptr<NTXKRYAlgorithmFactory> f(slot->getNTXKRYAlgorithmFactory(info));
  ASSERT_TRUE(f);
  NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                buf("0123456789abcdef").get());
  const NTXBuffer iv = buf("fedcba9876543210");
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(f->make_AESCBC_EncryptionAlgorithm(aes, iv.get(), false));
  EXPECT_TRUE(e);
  EXPECT_EQ(f->make_AESCBC_DecryptionAlgorithm(aes, iv.get(), false, nullptr), nullptr);
  // With padding the mechanism is CKM_AES_CBC_PAD, which the token does not list.
  EXPECT_EQ(f->make_AESCBC_EncryptionAlgorithm(aes, iv.get(), true), nullptr);
  std::unique_ptr<NTXKRYDigestAlgorithm> sha256(f->make_SHA256_DigestAlgorithm());
  EXPECT_TRUE(sha256);
  EXPECT_EQ(f->make_SHA384_DigestAlgorithm(), nullptr);   // listed, unreadable
  EXPECT_EQ(f->make_SHA512_DigestAlgorithm(), nullptr);   // not listed
  // The keyed digest of a mechanism listed for digesting only.
  EXPECT_TRUE(std::unique_ptr<NTXKRYDigestAlgorithm>(f->make_SHA256_KeyedDigestAlgorithm(buf(std::string(32, 'k')).get())));
  EXPECT_EQ(f->make_SHA384_KeyedDigestAlgorithm(buf(std::string(32, 'k')).get()), nullptr);
  // No generator and no key-pair generation on this token.
  EXPECT_EQ(f->make_Default_RandomDataGenAlgorithm(nullptr), nullptr);
  EXPECT_EQ(f->make_RSA_PublicKeyGenAlgorithm(2048), nullptr);
}

// A keyed digest hands its key to C_DigestInit as the mechanism parameter of every new
// digest and streams its data through C_DigestUpdate.
TEST_F(P11CryptoFakeModule, KeyedDigestSendsItsKeyAsTheMechanismParameter) {
  std::unique_ptr<NTXPKCS11Manager> manager(NTXPKCS11Manager::connectPKCS11(ZOR_P11_CRYPTO_FAKE));
  std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(0, 0));
  NTXKRYAttachInfo::PKCS11 info(ZOR_P11_CRYPTO_FAKE, 0, NTXBuffer());
  info.setAccelMode(true, true, true, true);
  std::unique_ptr<NTXKRYAlgorithmFactory> f(slot->getNTXKRYAlgorithmFactory(info));
  ASSERT_TRUE(f);
  std::unique_ptr<NTXKRYDigestAlgorithm> h(f->make_SHA256_KeyedDigestAlgorithm(buf("secret").get()));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->isKindOf("PKCS11KRYKeyedDigestAlgorithm"));
  EXPECT_FALSE(h->isKindOf("PKCS11KRYDigestAlgorithm"));
  EXPECT_EQ(p11cryptotest::str(h->digestData(buf("abc").get())), "secret|abc");
  h->digestDataInit();
  h->digestDataUpdate(buf("a").get());
  h->digestDataUpdate(buf("bc").get());
  EXPECT_EQ(p11cryptotest::str(h->digestDataFinal()), "secret|abc");
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { h->digestDataFinal(); }, &message), 572013);
  EXPECT_EQ(message, "PKCS11KRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit.");
  // After a completed digest an update starts a new one, with the key again.
  h->digestDataUpdate(buf("xyz").get());
  EXPECT_EQ(p11cryptotest::str(h->digestDataFinal()), "secret|xyz");
  // A key of no bytes is a parameter of length 0.
  std::unique_ptr<NTXKRYDigestAlgorithm> empty(f->make_SHA256_KeyedDigestAlgorithm(NTXBuffer().get()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(p11cryptotest::str(empty->digestData(buf("abc").get())), "|abc");
}

}  // namespace
