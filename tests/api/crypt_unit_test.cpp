// The encryption calls for an application's own secrets: key texts (the running product
// printed in 8-character fields, the shared first 8 characters), verifiers under DES-56
// both ways, and the buffer cipher of each type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/zorapi.h"
#include "common/enc/crypto.h"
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

// DES-56 of 64 bytes under key, as the encryption object gives it.
std::string Des(char direction, const unsigned char* key, const unsigned char* in, unsigned len) {
  int rc = 0;
  Crypto* c = new_Crypto(1, &rc);
  EXPECT_NE(c, nullptr);
  if (!c) return "";
  std::string out(len, '\0');
  unsigned n = len;
  EXPECT_EQ(c->cipherData(direction, const_cast<unsigned char*>(key), const_cast<unsigned char*>(in), len,
                          reinterpret_cast<unsigned char*>(out.data()), &n),
            0);
  delete_Crypto(c);
  out.resize(n);
  return out;
}

TEST_F(CryptCalls, KeyTextsAreTheRunningProductPrintedInEightCharacters) {
  const struct {
    const char* text;
    const char* key;  // 16 characters: first pass, second pass
  } rows[] = {
      {"", "       1       1"},
      {"ab", "    950690364036"},
      {"\xff", "      -1       1"},                   // a signed code
      {"a secret text", "-504706139737871"},
      {"key1", "64074703-3944576"},                  // wrapped, and a longer number cut to 8
  };
  for (const auto& r : rows) {
    unsigned char des[8] = {}, crypto[16] = {};
    zorCreateDesKeyEx(des, const_cast<char*>(r.text));
    zorCreateCryptoKeyEx(crypto, const_cast<char*>(r.text));
    EXPECT_EQ(Text(crypto, 16), r.key) << r.text;
    EXPECT_EQ(Text(des, 8), Text(crypto, 8)) << r.text;
  }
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
    unsigned char padded[64] = {};
    memcpy(padded, clear.data(), clear.size());
    EXPECT_EQ(Text(cipher, 64), Des(1, key, padded, 64)) << "DES-56 over the zero-padded 64 bytes";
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

TEST_F(CryptCalls, BufferCipherRunsEachTypeBothWays) {
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7);
  const std::string clear = "buffer of the application's own data, 44 b.";
  const struct {
    uint8_t type;
    uint32_t length;
  } rows[] = {{1, 43}, {2, 48}, {4, 48}};  // DES keeps the length, AES pads to its block
  for (const auto& r : rows) {
    unsigned char out[128], back[128];
    uint32_t n = 99, m = 99;
    zorCipherEx(r.type, 1, key, reinterpret_cast<unsigned char*>(const_cast<char*>(clear.data())),
                static_cast<uint32_t>(clear.size()), out, &n);
    EXPECT_EQ(n, r.length) << static_cast<int>(r.type);
    zorCipherEx(r.type, 0, key, out, n, back, &m);
    EXPECT_EQ(Text(back, m), clear) << static_cast<int>(r.type);
    if (r.type == 1) {
      EXPECT_EQ(Text(out, n), Des(1, key, reinterpret_cast<const unsigned char*>(clear.data()), n));
    }
  }
}

}  // namespace
