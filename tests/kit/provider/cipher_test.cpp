// Symmetric ciphers and AES-GCM: padding, restarts, refused keys and IVs, plaintext in
// sensitive buffers; AES-GCM's IV rules, tag checks and short input.
#include <memory>

#include "crx_plugin_util.h"
#include "kit/provider/crxkryaead.h"
#include "kit/provider/crxkrycipher.h"

namespace {

using Key = NTXKRYKey;

class CrxCipher : public CrxBothModes {};

TEST_P(CrxCipher, PaddingAndRestart) {
  const Key aes = crxSecretKey(Key::ALGORITHM_AES, std::string(16, 'k'));
  const Key des = crxSecretKey(Key::ALGORITHM_DES, "8bytekey");
  const std::string iv16(16, 'i'), iv8(8, 'i');
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(provider().make_AESCBC_EncryptionAlgorithm(aes, crxView(iv16), true));
  std::unique_ptr<NTXKRYEncryptionAlgorithm> d(provider().make_DESCBCIV8_EncryptionAlgorithm(des, crxView(iv8), true));
  std::unique_ptr<NTXKRYEncryptionAlgorithm> raw(provider().make_AESCBC_EncryptionAlgorithm(aes, crxView(iv16), false));
  ASSERT_TRUE(e && d && raw);
  EXPECT_EQ(e->getInstanceName().compare("CRXKRYSymmetricEncryptionAlgorithm"), 0);
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
  // An empty message: one block of padding, or nothing.
  EXPECT_EQ(e->encryptData(crxView("")).getLength(), 16u);
  EXPECT_EQ(d->encryptData(crxView("")).getLength(), 8u);
  EXPECT_EQ(raw->encryptData(crxView("")).getLength(), 0u);
  // Pieces of 1, 7 and 9 bytes: the output follows the block boundaries.
  const std::string text = crxPattern(17, 1);
  const NTXBuffer whole = e->encryptData(crxView(text));
  e->encryptDataInit();
  EXPECT_EQ(e->encryptDataUpdate(crxView(text.substr(0, 1))).getLength(), 0u);
  EXPECT_EQ(e->encryptDataUpdate(crxView(text.substr(1, 7))).getLength(), 0u);
  EXPECT_EQ(e->encryptDataUpdate(crxView(text.substr(8, 9))).getLength(), 16u);
  EXPECT_EQ(e->encryptDataFinal().getLength(), 16u);
  // An update after the final starts a new message: the same ciphertext again.
  std::string again = crxBytes(e->encryptDataUpdate(crxView(text)));
  again += crxBytes(e->encryptDataFinal());
  EXPECT_EQ(crxHex(again), crxHex(whole));
  // Decryption: plaintext in sensitive buffers, a wrong pad value fails at the end.
  std::unique_ptr<NTXKRYDecryptionAlgorithm> x(provider().make_AESCBC_DecryptionAlgorithm(aes, crxView(iv16), true, nullptr));
  const NTXBuffer back = x->decryptData(whole.get());
  EXPECT_EQ(crxBytes(back), text);
  EXPECT_TRUE(back.isSensitiveData());
  std::string tampered = crxBytes(whole);
  tampered[tampered.size() - 1] ^= 0x55;
  std::string message;
  EXPECT_EQ(crxCode([&] { x->decryptData(crxView(tampered)); }, &message), 572017);
  EXPECT_EQ(message.rfind("CRX_EVP_DecryptFinal: error ", 0), 0u) << message;
  // Without padding a length that is no whole number of blocks fails at the end.
  EXPECT_EQ(crxCode([&] { raw->encryptData(crxView(text)); }, &message), 572016);
  EXPECT_EQ(message.rfind("CRX_EVP_EncryptFinal: error ", 0), 0u) << message;
}

TEST_P(CrxCipher, RefusedKeysAndIVs) {
  const struct {
    const char* name;
    Key key;
    std::string iv;
    const char* message;
  } rows[] = {
      {"RC4 key of 8 bytes", crxSecretKey(Key::ALGORITHM_RC4, "12345678"), "", "Unsupported RC4 key length"},
      {"AES key of 20 bytes", crxSecretKey(Key::ALGORITHM_AES, std::string(20, 'k')), std::string(16, 'i'),
       "Unsupported AES key length"},
      {"RC2 key of 12 bytes", crxSecretKey(Key::ALGORITHM_RC2, std::string(12, 'k')), std::string(8, 'i'),
       "Unsupported RC2 key length"},
      {"EC key", crxSecretKey(Key::ALGORITHM_EC, std::string(16, 'k')), "", "Unsupported key algorithm"},
      // The library would read a whole key and a whole block of IV past what is there.
      {"triple-DES key of 8 bytes", crxSecretKey(Key::ALGORITHM_DES3KEY, "12345678"), std::string(8, 'i'),
       "Key shorter than the cipher's key"},
      {"DES key of 5 bytes", crxSecretKey(Key::ALGORITHM_DES, "12345"), std::string(8, 'i'),
       "Key shorter than the cipher's key"},
      {"AES IV of 8 bytes", crxSecretKey(Key::ALGORITHM_AES, std::string(16, 'k')), std::string(8, 'i'),
       "IV shorter than the cipher's block"},
  };
  for (const auto& r : rows) {
    std::string message;
    EXPECT_EQ(crxCode([&] { CRXKRYSymmetricEncryptionAlgorithm e(api(), r.key, NTXBuffer(crxView(r.iv)), true); },
                      &message),
              572006)
        << r.name;
    EXPECT_EQ(message, r.message) << r.name;
    EXPECT_EQ(crxCode([&] { CRXKRYSymmetricDecryptionAlgorithm x(api(), r.key, NTXBuffer(crxView(r.iv)), true); }),
              572006)
        << r.name;
  }
  // RC4 works without IV, whatever the padding switch.
  const Key rc4 = crxSecretKey(Key::ALGORITHM_RC4, std::string(16, 'r'));
  CRXKRYSymmetricEncryptionAlgorithm a(api(), rc4, NTXBuffer(), true), b(api(), rc4, NTXBuffer(), false);
  EXPECT_EQ(crxHex(a.encryptData(crxView("stream"))), crxHex(b.encryptData(crxView("stream"))));
  EXPECT_EQ(a.encryptData(crxView("stream")).getLength(), 6u);
}

TEST_P(CrxCipher, GcmMessages) {
  const Key key = crxSecretKey(Key::ALGORITHM_AES, std::string(16, 'g'));
  const std::string iv(12, 'n'), aad = "header", text = crxPattern(20, 3);
  std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> e(provider().make_AESGCM_EncryptionAlgorithm(key, crxView(iv), false));
  std::unique_ptr<NTXKRYAEADDecryptionAlgorithm> x(provider().make_AESGCM_DecryptionAlgorithm(key, crxView(iv), false, nullptr));
  ASSERT_TRUE(e && x);
  EXPECT_EQ(e->getInstanceName().compare("CRXKRYAEADEncryptionAlgorithm"), 0);
  EXPECT_TRUE(x->isKindOf("NTXKRYAEADDecryptionAlgorithm"));
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
  const std::string sealed = crxBytes(e->encryptData(crxView(iv), crxView(text), crxView(aad)));
  EXPECT_EQ(sealed.size(), 36u);
  // In several updates, the additional data split: its concatenation counts.
  x->decryptDataInit(crxView(iv));
  EXPECT_EQ(x->decryptDataUpdate(crxView(sealed.substr(0, 5)), crxView("head")).getLength(), 0u);
  x->decryptDataUpdate(crxView(sealed.substr(5)), crxView("er"));
  const NTXBuffer plain = x->decryptDataFinal();
  EXPECT_EQ(crxBytes(plain), text);
  EXPECT_TRUE(plain.isSensitiveData());
  EXPECT_TRUE(x->decryptData(crxView(iv), crxView(sealed), crxView(aad)).isSensitiveData());
  // Fewer than 16 pending bytes: no tag to check, 572017 without reading beyond them.
  for (size_t n : {0u, 1u, 15u}) {
    x->decryptDataInit(crxView(iv));
    x->decryptDataUpdate(crxView(sealed.substr(0, n)), crxView(""));
    EXPECT_EQ(crxCode([&] { x->decryptDataFinal(); }), 572017) << n;
  }
  // Refused keys.
  std::string message;
  EXPECT_EQ(crxCode([&] { CRXKRYAEADEncryptionAlgorithm a(api(), crxSecretKey(Key::ALGORITHM_DES, "12345678"), NTXBuffer(crxView(iv)), false); },
                    &message),
            572006);
  EXPECT_EQ(message, "Unsupported key type");
  EXPECT_EQ(crxCode([&] { CRXKRYAEADDecryptionAlgorithm a(api(), crxSecretKey(Key::ALGORITHM_AES, std::string(20, 'k')), NTXBuffer(crxView(iv)), false); },
                    &message),
            572006);
  EXPECT_EQ(message, "Unsupported AES key length");
}

// An IV serves one message: without one, or after a finished message, encryption is
// refused until encryptDataInit gives a new one.  Decryption made without an IV
// decrypts under the default IV.
TEST_P(CrxCipher, GcmNeverEncryptsUnderAReusedOrDefaultIV) {
  const Key key = crxSecretKey(Key::ALGORITHM_AES, std::string(32, 'g'));
  std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> e(provider().make_AESGCM_EncryptionAlgorithm(key, crxView(""), false));
  ASSERT_TRUE(e);
  std::string message;
  EXPECT_EQ(crxCode([&] { e->encryptDataUpdate(crxView("record"), crxView("")); }, &message), 572016);
  EXPECT_NE(message.find("never encrypts"), std::string::npos) << message;
  EXPECT_EQ(crxCode([&] { e->encryptDataFinal(); }), 572016);
  EXPECT_EQ(crxCode([&] { e->encryptDataInit(crxView("")); }), 572016);
  const std::string nonce = crxPattern(12, 9);
  e->encryptDataInit(crxView(nonce));
  std::string sealed = crxBytes(e->encryptDataUpdate(crxView("record"), crxView("")));
  sealed += crxBytes(e->encryptDataFinal());
  EXPECT_EQ(crxCode([&] { e->encryptDataUpdate(crxView("record"), crxView("")); }), 572016);
  std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> given(provider().make_AESGCM_EncryptionAlgorithm(key, crxView(nonce), false));
  EXPECT_EQ(crxHex(given->encryptData(crxView(nonce), crxView("record"), crxView(""))), crxHex(sealed));
  // Decryption under the default IV, when made without one.
  const std::string defaultIV(reinterpret_cast<const char*>(CRXKRYAEADDefaultIV), sizeof CRXKRYAEADDefaultIV);
  EXPECT_EQ(defaultIV, std::string(16, '\0'));
  std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> underDefault(
      provider().make_AESGCM_EncryptionAlgorithm(key, crxView(defaultIV), false));
  std::string c = crxBytes(underDefault->encryptDataUpdate(crxView("old peer"), crxView("ad")));
  c += crxBytes(underDefault->encryptDataFinal());
  std::unique_ptr<NTXKRYAEADDecryptionAlgorithm> x(provider().make_AESGCM_DecryptionAlgorithm(key, crxView(""), false, nullptr));
  x->decryptDataUpdate(crxView(c), crxView("ad"));
  EXPECT_EQ(crxBytes(x->decryptDataFinal()), "old peer");
}

INSTANTIATE_TEST_SUITE_P(Modes, CrxCipher, ::testing::Bool(), crxModeName);

}  // namespace
