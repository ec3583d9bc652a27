// The crypto calls and the mechanism list against a module of our own whose answers
// no real module gives: an unreadable mechanism, an empty digest, a PIN error at a
// final call, an output length no call needs.
#include <gtest/gtest.h>

#include "crypto_test_util.h"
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
  ASSERT_EQ(list.size(), 4u);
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
  EXPECT_EQ(message, "C_DecryptFinal() returned error 0xa3 (CKR_PIN_EXPIRED)");
  EXPECT_EQ(session, 7u);   // not a session loss
}

TEST_F(P11CryptoFakeModule, OutputLengthNoCallNeedsIsRefused) {
  CK_MECHANISM m{CKM_AES_CBC, nullptr, 0};
  client->encryptInit(&session, &m, 1);
  NTXBuffer out = buf("kept");
  EXPECT_EQ(kitErrorOf([&] { client->encrypt(&session, buf("sixteen bytes!!!"), out); }), 577906);
  EXPECT_EQ(p11cryptotest::str(out), "kept");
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

}  // namespace
