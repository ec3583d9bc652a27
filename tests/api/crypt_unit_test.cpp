// The encryption calls for an application's own secrets: key texts (their printable
// forms, the shared first 8 characters, a salted slow derivation), verifiers under AES-256
// both ways, the buffer cipher, and DES refused for enciphering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/zorapi.h"
#include "common/com/wire/sharedvals.h"
#include "tests/common/test_files.h"

namespace {

// The calls set the library up themselves: an install folder with the catalogue.
class CryptCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir_.path() + "/EN_US");
    fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", dir_.path() + "/EN_US/zorclientV3.cat");
    std::ofstream(dir_.path() + "/zor.sys") << "SERVERNAME X\n   TCPSERVERADDRESS 127.0.0.1\n";
    std::ofstream(dir_.path() + "/zor.opt") << "SERVERNAME X\n";
    setenv("ZORI_DIR", dir_.path().c_str(), 1);
    setenv("ZORI_CONFIG", (dir_.path() + "/zor.opt").c_str(), 1);
    setenv("ZORI_LOG", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZORI_DIR");
    unsetenv("ZORI_CONFIG");
    unsetenv("ZORI_LOG");
  }
  TestTempDir dir_{"apicrypt"};
};

std::string Text(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST_F(CryptCalls, KeyTextsArePrintableAndShareTheirFirstEightCharacters) {
  unsigned char des[8] = {}, crypto[16] = {}, other[16] = {};
  zorCreateDesKeyEx(des, const_cast<char*>("a secret text"));
  zorCreateCryptoKeyEx(crypto, const_cast<char*>("a secret text"));
  zorCreateCryptoKeyEx(other, const_cast<char*>("a secret texT"));
  EXPECT_EQ(Text(des, 8), Text(crypto, 8));
  EXPECT_NE(Text(crypto, 16), Text(other, 16));
  for (unsigned char c : crypto) EXPECT_NE(strchr(ZOR_KEYTEXT_ALPHABET, c), nullptr) << static_cast<int>(c);
  // The same text gives the same key; an empty text a key too.
  unsigned char again[16] = {}, empty[16] = {};
  zorCreateCryptoKeyEx(again, const_cast<char*>("a secret text"));
  zorCreateCryptoKeyEx(empty, const_cast<char*>(""));
  EXPECT_EQ(Text(again, 16), Text(crypto, 16));
  EXPECT_NE(Text(empty, 16), Text(crypto, 16));
}

TEST_F(CryptCalls, VerifiersRoundTripUnderTheKeyAndNotUnderAnother) {
  unsigned char key[16], other[16];
  zorCreateCryptoKeyEx(key, const_cast<char*>("key one"));
  zorCreateCryptoKeyEx(other, const_cast<char*>("key two"));
  for (const std::string& clear : {std::string("v"), std::string("a verifier"), std::string(64, 'Z')}) {
    unsigned char cipher[65];
    memset(cipher, 0x77, sizeof cipher);
    zorEncryptEx(key, const_cast<char*>(clear.c_str()), cipher);
    EXPECT_EQ(cipher[64], 0) << clear;
    EXPECT_EQ(Text(cipher, clear.size()).find(clear), std::string::npos) << "enciphered";
    char back[65];
    memset(back, 0x55, sizeof back);
    zorDecryptEx(key, cipher, back);
    EXPECT_EQ(std::string(back), clear);
    EXPECT_EQ(back[64], 0);
    for (size_t i = clear.size(); i < 64; ++i) EXPECT_EQ(back[i], 0) << i;
    char wrong[65] = {};
    zorDecryptEx(other, cipher, wrong);
    EXPECT_NE(std::string(wrong, 64), std::string(back, 64));
  }
  // A clear text of 65 characters, or none, leaves the output as it was.
  unsigned char cipher[65];
  memset(cipher, 0x77, sizeof cipher);
  zorEncryptEx(key, const_cast<char*>(std::string(65, 'x').c_str()), cipher);
  EXPECT_EQ(cipher[0], 0x77);
  zorEncryptEx(key, const_cast<char*>(""), cipher);
  EXPECT_EQ(cipher[0], 0x77);
}

TEST_F(CryptCalls, BufferCipherRunsAesBothWaysAndRefusesDes) {
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7);
  const std::string clear = "buffer of the application's own data, 44 b.";
  for (uint8_t type : {2, 4}) {
    unsigned char out[128], back[128];
    uint32_t n = 99, m = 99;
    zorCipherEx(type, 1, key, reinterpret_cast<unsigned char*>(const_cast<char*>(clear.data())),
                static_cast<uint32_t>(clear.size()), out, &n);
    EXPECT_EQ(n, 48u) << static_cast<int>(type);
    zorCipherEx(type, 0, key, out, n, back, &m);
    EXPECT_EQ(Text(back, m), clear);
  }
  unsigned char out[128];
  uint32_t n = 99;
  zorCipherEx(1, 1, key, reinterpret_cast<unsigned char*>(const_cast<char*>(clear.data())),
              static_cast<uint32_t>(clear.size()), out, &n);
  EXPECT_EQ(n, 0u) << "DES-56 is not offered";
}

}  // namespace
