// Self-signed certificates over a real key-database file, read and verified by
// openssl; serial numbers and validity limits.
#include <ctime>

#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "km_test.h"

namespace {

// Makes self-signed certificates in a new key database and checks them from two sides: openssl
// reads the exported files, and the library's own calls read back the stored entries. The tests go
// through make(), which fills in the fixture's subject and database, and labels(), which shows
// what a series of calls really stored. Refused calls must leave no entry behind. The serial
// number test at the end needs no database and works on the ASN.1 integer alone.
class KmSelfSigned : public ::testing::Test {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("keys.kdb").c_str(), "cert pw", 0, 1, false, false, &h), 0);
    subject.commonName = const_cast<char*>("Self Made");
    subject.organization = const_cast<char*>("Kit");
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  // The 0 after the version is the key size, left to the library: the tests then see 1024 bits for
  // RSA and prime256v1 for EC. An empty ext means no extensions.
  int make(const char* label, int sigAlg, int days, const char* file, bool base64, int version = 2,
           const std::string& ext = "", unsigned char isDefault = 0) {
    return NTXKM_CreateSelfSignedCertSigExt(h, label, isDefault, version, 0, &subject, days, sigAlg,
                                            reinterpret_cast<const unsigned char*>(ext.data()),
                                            static_cast<int>(ext.size()), file, base64);
  }
  // The labels are copied into strings before the list that holds them is released. An empty
  // database gives an empty vector.
  std::vector<std::string> labels() {
    NTXKM_LabelList* l = nullptr;
    EXPECT_EQ(NTXKM_GetKeyDbLabelList(h, &l), 0);
    std::vector<std::string> out;
    for (NTXKM_LabelList* n = l; n; n = n->next) out.push_back(n->label);
    NTXKM_FreeLabelList(l);
    return out;
  }
  KitTempDir d;
  int h = 0;
  _ntxkm_dnitem subject{};
};

TEST_F(KmSelfSigned, RsaAndEcCertificatesReadByOpenssl) {
  ASSERT_EQ(make("rsa", KM_SIG_SHA256_RSA, 30, d.file("rsa.pem").c_str(), true), 0);
  std::string t = kitSh(d, "openssl x509 -in rsa.pem -noout -text");
  EXPECT_NE(t.find("Public-Key: (1024 bit)"), std::string::npos) << t;
  EXPECT_NE(t.find("sha256WithRSAEncryption"), std::string::npos) << t;
  EXPECT_NE(t.find("Subject: O = Kit, CN = Self Made"), std::string::npos) << t;
  EXPECT_NE(t.find("Version: 3"), std::string::npos) << t;
  // The certificate is its own issuer, so naming it as the CA file makes openssl check its
  // signature with its own key.
  kitSh(d, "openssl verify -CAfile rsa.pem rsa.pem");
  ASSERT_EQ(make("ec", KM_SIG_ECDSA_SHA256, 30, d.file("ec.der").c_str(), false), 0);
  t = kitSh(d, "openssl x509 -inform DER -in ec.der -noout -text");
  EXPECT_NE(t.find("ecdsa-with-SHA256"), std::string::npos) << t;
  EXPECT_NE(t.find("prime256v1"), std::string::npos) << t;
  kitSh(d, "openssl x509 -inform DER -in ec.der -out ec.pem && openssl verify -CAfile ec.pem ec.pem");
  // Stored as trusted key entries; notBefore one day back.
  _ntxkm_KeyItem* k = nullptr;
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "rsa", &k), 0);
  EXPECT_EQ(k->hasPrivateKey, 1);
  EXPECT_EQ(k->isTrusted, 1);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::llabs(k->certList->item->notBefore - (now - 86400)), 120);
  // The 30 days count from now and not from notBefore, so the whole span is 31 days. The 120
  // seconds allow for the time spent between making the certificate and reading the clock.
  EXPECT_LE(std::llabs(k->certList->item->notAfter - (now + 30 * 86400)), 120);
  NTXKM_FreeKeyItem(k);
}

TEST_F(KmSelfSigned, VersionsValidityAndLabels) {
  EXPECT_EQ(make("zero days", KM_SIG_ECDSA_SHA256, 0, nullptr, false), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(make("v4", KM_SIG_ECDSA_SHA256, 10, nullptr, false, 3), NTXKM_ERR_VALIDATION_KEY_WRONG_VERSION);
  // Past the year 9999.
  EXPECT_EQ(make("far", KM_SIG_ECDSA_SHA256, 3000000, nullptr, false), NTXKM_ERR_EXPIRE_DAYS_TOO_LARGE);
  EXPECT_EQ(make("negative", KM_SIG_ECDSA_SHA256, -1, nullptr, false), NTXKM_ERR_EXPIRE_DAYS_TOO_LARGE);
  // Checks the four refusals above together: none of them may have stored its label.
  EXPECT_TRUE(labels().empty());
  // 49,711 days no longer wraps in 32 bits.
  ASSERT_EQ(make("long", KM_SIG_ECDSA_SHA256, 49711, d.file("long.pem").c_str(), true), 0);
  // 49,711 days are 4,295,030,400 seconds, just above the 4,294,967,296 that 32 bits can count.
  // The LL keeps this sum in 64 bits too, and tm_year counts from 1900.
  const int year = 1900 + [] {
    std::time_t t = std::time(nullptr) + 49711LL * 86400;
    struct tm parts;
    gmtime_r(&t, &parts);
    return parts.tm_year;
  }();
  EXPECT_NE(kitSh(d, "openssl x509 -in long.pem -noout -enddate").find(std::to_string(year)), std::string::npos);
  ASSERT_EQ(make("v1", KM_SIG_ECDSA_SHA256, 10, d.file("v1.pem").c_str(), true, 0), 0);
  EXPECT_NE(kitSh(d, "openssl x509 -in v1.pem -noout -text").find("Version: 1 (0x0)"), std::string::npos);
  EXPECT_EQ(make("v1", KM_SIG_ECDSA_SHA256, 10, nullptr, false), NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  // The last 0 is the default flag, not a size, so this call succeeds and its label appears in the
  // final list.
  EXPECT_EQ(make("bad size", KM_SIG_ECDSA_SHA256, 10, nullptr, false, 2, "", 0), 0);
  EXPECT_EQ(NTXKM_CreateSelfSignedCertSigExt(h, "x", 0, 2, 300, &subject, 10, 22, nullptr, 0, nullptr, 0),
            NTXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE);
  EXPECT_EQ(NTXKM_CreateSelfSignedCertSigExt(h, "x", 0, 2, 0, &subject, 10, 8, nullptr, 0, nullptr, 0),
            NTXKM_ERR_PARAMETER);
  EXPECT_EQ(labels(), (std::vector<std::string>{"long", "v1", "bad size"}));
}

TEST_F(KmSelfSigned, ExtensionsAndDefault) {
  const unsigned char caTrue[] = {0x30, 0x11, 0x30, 0x0F, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x01,
                                  0x01, 0xFF, 0x04, 0x05, 0x30, 0x03, 0x01, 0x01, 0xFF};
  ASSERT_EQ(make("ca", KM_SIG_ECDSA_SHA256, 10, d.file("ca.pem").c_str(), true, 2,
                 std::string(reinterpret_cast<const char*>(caTrue), sizeof caTrue), 1),
            0);
  const std::string t = kitSh(d, "openssl x509 -in ca.pem -noout -text");
  EXPECT_NE(t.find("X509v3 Basic Constraints: critical"), std::string::npos) << t;
  EXPECT_NE(t.find("CA:TRUE"), std::string::npos) << t;
  // The explicit length keeps the zero byte in the string. A sequence without entries is refused,
  // whereas a length of 0 simply means no extensions.
  EXPECT_EQ(make("empty ext", KM_SIG_ECDSA_SHA256, 10, nullptr, false, 2, std::string("\x30\x00", 2)),
            NTXKM_ERR_UNKNOWN);
  // A database has one default entry: making this one takes the flag away from "ca", as the fresh
  // read of that entry below shows.
  ASSERT_EQ(make("second default", KM_SIG_ECDSA_SHA256, 10, nullptr, false, 2, "", 1), 0);
  _ntxkm_KeyItem* k = nullptr;
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &k), 0);
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(k->label, "second default");
  NTXKM_FreeKeyItem(k);
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "ca", &k), 0);
  EXPECT_EQ(k->isDefault, 0);
  NTXKM_FreeKeyItem(k);
}

// Leading zero bytes are dropped, then one is put back if the top bit would make the number
// negative. So 00 00 05 becomes 05, 80 becomes 00 80, and 00 FF stays as it is. Twenty bytes of FF
// therefore grow to 21.
TEST(KmSerials, PositiveIntegers) {
  const struct {
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
  } cases[] = {
      {{0x01, 0x02}, {0x01, 0x02}},
      {{0x00, 0x00, 0x05}, {0x05}},
      {{0x80}, {0x00, 0x80}},
      {{0x00, 0xFF}, {0x00, 0xFF}},
      // Zero is the single byte 00; no length is refused.
      {{0x00}, {0x00}},
      {{0x00, 0x00}, {0x00}},
      {std::vector<unsigned char>(20, 0x7F), std::vector<unsigned char>(20, 0x7F)},
      {std::vector<unsigned char>(20, 0xFF), [] {
         std::vector<unsigned char> v(21, 0xFF);
         v[0] = 0;
         return v;
       }()},
      {std::vector<unsigned char>(64, 0x01), std::vector<unsigned char>(64, 0x01)},
  };
  for (const auto& c : cases) {
    NTXASNInteger serial;
    KMCMS_SetSerialNumber(c.in.data(), static_cast<unsigned>(c.in.size()), serial);
    unsigned char* bytes = nullptr;
    unsigned n = 0;
    ASSERT_EQ(serial.get_value(bytes, n), 0);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + n), c.out);
  }
}

}  // namespace
