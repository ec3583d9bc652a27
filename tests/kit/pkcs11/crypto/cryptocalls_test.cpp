// The module binding's crypto calls on both modules: signing and verifying, digests,
// encryption and decryption, random data, output sizing and the failure codes.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>
#include <memory>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit_test_util.h"
#include "crypto_test_util.h"
#include "p11_fixture.h"

namespace {

using p11fix::Module;
using p11fix::Token;

using p11cryptotest::sha256;
// Drives PKCS11Client against a real token, once for each module the fixture lists. SetUp makes
// the token, its keys and a logged-in session; a test then looks up key handles with find and runs
// the init, update and final calls on that one session. Results come back in two ways: as a
// returned CK_RV, or as an error whose code kitErrorOf extracts. Since the operations share the
// session, each has to be finished before the next of its kind is started.
NTXBuffer bytes(const std::string& s) { return NTXBuffer(s.data(), s.size()); }


// A logged-in session on the token with an RSA and an EC key pair made by pkcs11-tool.
class P11CryptoCalls : public ::testing::TestWithParam<Module> {
 protected:
  // The order matters: the client needs the module path and slot of the token, and the login needs
  // an open session. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    token.reset(new Token(GetParam(), "crypto calls"));
    // The ids are hex text here and single bytes in find: "a1" is looked up as 0xa1.
    token->keyPair("rsa:2048", "a1", "rsa key");
    token->keyPair("EC:prime256v1", "e1", "ec key");
    client.reset(new PKCS11Client(token->module.c_str()));
    ASSERT_EQ(client->openSession(token->slot, CKF_RW_SESSION, &session), CKR_OK);
    ASSERT_EQ(client->login(&session, CKU_USER, bytes(p11fix::kUserPin)), CKR_OK);
  }
  void TearDown() override {
    // The pointer is null when SetUp threw before the client was made.
    if (client) client->closeSession_NoThrow(&session);
  }
  // Looks a key up by class and id together, because both halves of a pair carry the same id.
  // Anything but one match fails the test; with no match it returns 0, which is no valid object
  // handle, instead of reading the front of an empty vector.
  CK_OBJECT_HANDLE find(CK_OBJECT_CLASS cls, unsigned char id) {
    PKCS11Template t;
    t.setULong(CKA_CLASS, cls);
    t.setBytes(CKA_ID, &id, 1);
    std::vector<unsigned long> found;
    client->findObjects(&session, t, found);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? 0 : found.front();
  }
  // Declared before client and so destroyed after it: the client goes while the token it works on
  // still exists.
  std::unique_ptr<Token> token;
  std::unique_ptr<PKCS11Client> client;
  CK_SESSION_HANDLE session = 0;
};

TEST_P(P11CryptoCalls, SignAndVerifyOnePartAndStreamed) {
  CK_OBJECT_HANDLE priv = find(CKO_PRIVATE_KEY, 0xa1), pub = find(CKO_PUBLIC_KEY, 0xa1);
  CK_MECHANISM m{CKM_SHA256_RSA_PKCS, nullptr, 0};
  const std::string data(1024, 'q');
  NTXBuffer oneCall;
  EXPECT_EQ(client->signInit(&session, &m, priv), CKR_OK);
  EXPECT_EQ(client->sign(&session, bytes(data), oneCall), CKR_OK);
  // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes.
  EXPECT_EQ(oneCall.getLength(), 256u);
  NTXBuffer streamed;
  client->signInit(&session, &m, priv);
  // Pieces of 100 and 924 bytes must sign the same as the 1024 bytes in one call.
  client->signUpdate(&session, bytes(data.substr(0, 100)));
  client->signUpdate(&session, bytes(data.substr(100)));
  EXPECT_EQ(client->signFinal(&session, streamed), CKR_OK);
  EXPECT_EQ(kitBytesOf(streamed), kitBytesOf(oneCall));   // PKCS#1 v1.5 is deterministic
  client->verifyInit(&session, &m, pub);
  EXPECT_EQ(client->verify(&session, bytes(data), oneCall), CKR_OK);
  std::string bad = kitBytesOf(oneCall);
  // One flipped bit leaves the length at 256, so the expected answer is the invalid signature and
  // not the length code.
  bad[10] ^= 1;
  client->verifyInit(&session, &m, pub);
  EXPECT_EQ(client->verify(&session, bytes(data), bytes(bad)), CKR_SIGNATURE_INVALID);
  // A verify call ends the operation even when the signature is refused, so each further attempt
  // needs its own verifyInit.
  client->verifyInit(&session, &m, pub);
  client->verifyUpdate(&session, bytes(data));
  EXPECT_EQ(client->verifyFinal(&session, oneCall), CKR_OK);
  // A short signature is a signature that does not verify, not a failure.
  client->verifyInit(&session, &m, pub);
  const CK_RV shortOne = client->verify(&session, bytes(data), bytes("abc"));
  EXPECT_TRUE(shortOne == CKR_SIGNATURE_LEN_RANGE || shortOne == CKR_SIGNATURE_INVALID) << shortOne;
  // ECDSA gives r || s.
  CK_MECHANISM ecdsa{CKM_ECDSA, nullptr, 0};
  client->signInit(&session, &ecdsa, find(CKO_PRIVATE_KEY, 0xe1));
  NTXBuffer rs;
  // CKM_ECDSA signs its input as given and does not hash, so the test passes the 32-byte digest
  // itself. On prime256v1 r and s take 32 bytes each, 64 together.
  client->sign(&session, bytes(sha256(data)), rs);
  EXPECT_EQ(rs.getLength(), 64u);
}

TEST_P(P11CryptoCalls, DigestsOnePartAndStreamed) {
  CK_MECHANISM m{CKM_SHA256, nullptr, 0};
  NTXBuffer out;
  EXPECT_EQ(client->digestInit(&session, &m), CKR_OK);
  EXPECT_EQ(client->digest(&session, bytes("abc"), out), CKR_OK);
  EXPECT_EQ(kitBytesOf(out), sha256("abc"));
  client->digestInit(&session, &m);
  client->digestUpdate(&session, bytes("a"));
  client->digestUpdate(&session, bytes("bc"));
  NTXBuffer streamed;
  EXPECT_EQ(client->digestFinal(&session, streamed), CKR_OK);
  EXPECT_EQ(kitBytesOf(streamed), sha256("abc"));
  // An update without an init is the token's refusal as 577908.
  std::string message;
  // The digestFinal above ended the last operation, so none is active here. The message must start
  // with the name of the refused function.
  EXPECT_EQ(kitErrorOf([&] { client->digestUpdate(&session, bytes("x")); }, &message), 577908);
  EXPECT_EQ(message.rfind("C_DigestUpdate", 0), 0u) << message;
}

TEST_P(P11CryptoCalls, EncryptDecryptRsaAndAes) {
  // A session key pair that may encrypt (pkcs11-tool's need not).
  PKCS11Template pubT, privT;
  // Objects with CKA_TOKEN false live only as long as the session, so the test leaves nothing on
  // the token.
  pubT.setBool(CKA_TOKEN, 0);
  pubT.setBool(CKA_ENCRYPT, 1);
  pubT.setULong(CKA_MODULUS_BITS, 2048);
  // The length is given because the exponent 65537 has a zero byte in the middle, where a C string
  // would end.
  pubT.setBytes(CKA_PUBLIC_EXPONENT, "\x01\x00\x01", 3);
  privT.setBool(CKA_TOKEN, 0);
  privT.setBool(CKA_DECRYPT, 1);
  privT.setBool(CKA_SENSITIVE, 1);
  CK_OBJECT_HANDLE priv = 0, pub = 0;
  client->generateKeyPair(&session, CKM_RSA_PKCS_KEY_PAIR_GEN, pubT, privT, &pub, &priv);
  CK_MECHANISM m{CKM_RSA_PKCS, nullptr, 0};
  NTXBuffer cipher, plain;
  EXPECT_EQ(client->encryptInit(&session, &m, pub), CKR_OK);
  EXPECT_EQ(client->encrypt(&session, bytes("secret text"), cipher), CKR_OK);
  EXPECT_EQ(cipher.getLength(), 256u);
  EXPECT_EQ(client->decryptInit(&session, &m, priv), CKR_OK);
  EXPECT_EQ(client->decrypt(&session, cipher, plain), CKR_OK);
  // PKCS#1 v1.5 encryption pads with random bytes, so the ciphertext has no fixed value; only its
  // length and the round trip can be checked.
  EXPECT_EQ(kitBytesOf(plain), "secret text");
  // AES CBC with padding through update and final.
  PKCS11Template key;
  key.setULong(CKA_CLASS, CKO_SECRET_KEY);
  key.setBool(CKA_TOKEN, 0);
  key.setULong(CKA_KEY_TYPE, CKK_AES);
  // Sixteen bytes make an AES-128 key; the literal's closing zero is not counted.
  key.setBytes(CKA_VALUE, "0123456789abcdef", 16);
  key.setBool(CKA_ENCRYPT, 1);
  key.setBool(CKA_DECRYPT, 1);
  CK_OBJECT_HANDLE aes = 0;
  client->createObject(&session, key, &aes);
  unsigned char iv[16] = {};
  CK_MECHANISM cbc{CKM_AES_CBC_PAD, iv, sizeof iv};
  client->encryptInit(&session, &cbc, aes);
  NTXBuffer a, b;
  // Of 20 bytes the update can encrypt one whole block of 16 and keeps 4. The final call pads
  // those 4 with 12 more and gives the second block.
  client->encryptUpdate(&session, bytes(std::string(20, 'z')), a);
  EXPECT_EQ(a.getLength(), 16u);
  EXPECT_EQ(client->encryptFinal(&session, b), CKR_OK);
  EXPECT_EQ(b.getLength(), 16u);
  NTXBuffer all = a;
  all += b;
  client->decryptInit(&session, &cbc, aes);
  NTXBuffer p1, p2;
  // Only the final call knows which block carries the padding, so the update may hold data back.
  // The test therefore compares the joined parts and not the length of each.
  client->decryptUpdate(&session, all, p1);
  client->decryptFinal(&session, p2);
  p1 += p2;
  EXPECT_EQ(kitBytesOf(p1), std::string(20, 'z'));
  // Not a whole block without padding: the token's failure as 577906.
  CK_MECHANISM raw{CKM_AES_CBC, iv, sizeof iv};
  client->encryptInit(&session, &raw, aes);
  NTXBuffer c;
  // Five bytes are no multiple of the 16-byte block. The output buffer must stay empty after the
  // error.
  EXPECT_EQ(kitErrorOf([&] { client->encrypt(&session, bytes("short"), c); }), 577906);
  EXPECT_EQ(c.getLength(), 0u);
}

TEST_P(P11CryptoCalls, RandomDataAndSeed) {
  // The length of the buffer passed in says how many random bytes are wanted.
  NTXBuffer out(std::string(32, '\0').data(), 32);
  const unsigned char* storage = out.getValue();
  EXPECT_EQ(client->generateRandom(&session, out), CKR_OK);
  EXPECT_EQ(out.getLength(), 32u);
  // The bytes go into the buffer's own storage.
  EXPECT_EQ(out.getValue(), storage);
  // Thirty-two random zero bytes have a chance of 1 in 2^256, so equality means that nothing was
  // written.
  EXPECT_NE(kitBytesOf(out), std::string(32, '\0'));
  const CK_RV seeded = client->seedRandom(&session, bytes("more seed"));
  EXPECT_TRUE(seeded == CKR_OK || seeded == CKR_RANDOM_SEED_NOT_SUPPORTED) << seeded;
}

TEST_P(P11CryptoCalls, LostSessionIsClearedAndCodesMapByFamily) {
  CK_OBJECT_HANDLE priv = find(CKO_PRIVATE_KEY, 0xa1);
  CK_MECHANISM m{CKM_SHA256_RSA_PKCS, nullptr, 0};
  // A copy with a handle the module has not given out. The failing call sets the variable it was
  // handed to 0, so the fixture's own session stays intact for TearDown.
  CK_SESSION_HANDLE gone = session + 1000;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client->signInit(&gone, &m, priv); }, &message), 577909);
  EXPECT_EQ(gone, 0u);
  EXPECT_EQ(message, "C_SignInit() returned error 0xb3 (CKR_SESSION_HANDLE_INVALID)");
  struct Row {
    const char* name;
    std::function<void(CK_SESSION_HANDLE*)> call;
    int code;
  };
  NTXBuffer out;
  CK_MECHANISM digest{CKM_SHA256, nullptr, 0};
  // The code names the family of the call and not the step: digestInit and digestUpdate both give
  // 577908. The mechanism and key hardly matter, because the session handle is already invalid.
  const Row rows[] = {
      {"encryptInit", [&](CK_SESSION_HANDLE* s) { client->encryptInit(s, &m, priv); }, 577906},
      {"decryptFinal", [&](CK_SESSION_HANDLE* s) { client->decryptFinal(s, out); }, 577907},
      {"digestInit", [&](CK_SESSION_HANDLE* s) { client->digestInit(s, &digest); }, 577908},
      {"digestUpdate", [&](CK_SESSION_HANDLE* s) { client->digestUpdate(s, bytes("x")); }, 577908},
      {"sign", [&](CK_SESSION_HANDLE* s) { client->sign(s, bytes("x"), out); }, 577909},
      {"verifyFinal", [&](CK_SESSION_HANDLE* s) { client->verifyFinal(s, bytes("x")); }, 577910},
      {"generateRandom", [&](CK_SESSION_HANDLE* s) { client->generateRandom(s, out); }, 577912},
  };
  for (const Row& r : rows) {
    // Each row needs a fresh bad handle, as the row before has set its own to 0.
    CK_SESSION_HANDLE s = session + 1000;
    EXPECT_EQ(kitErrorOf([&] { r.call(&s); }), r.code) << r.name;
    EXPECT_EQ(s, 0u) << r.name;
  }
  // A failure leaves the output as it was.
  EXPECT_EQ(out.getLength(), 0u);
}

// The lambda makes the module's name the suffix of the test name; googletest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Modules, P11CryptoCalls, ::testing::ValuesIn(p11fix::modules()),
                         [](const auto& info) { return std::string(p11fix::moduleName(info.param)); });

}  // namespace
