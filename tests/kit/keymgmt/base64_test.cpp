// Base64 and PEM armour: the codec's cases, the armoured files byte for byte, the two
// readers, and openssl reading what the writer wrote and the other way round.
#include "kit/keymgmt/ntxkmbase64.h"
#include "km_test.h"

namespace {

std::string encode(const std::string& in, int* rc = nullptr) {
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  uint32_t n = 7;
  const int r = NTXKM_Base64EncodeBufToBuf(reinterpret_cast<const unsigned char*>(in.data()),
                                           static_cast<uint32_t>(in.size()), &out, &n);
  if (rc) *rc = r;
  std::string s = out ? std::string(reinterpret_cast<char*>(out), n) : "<null>";
  NTXKM_Free(out);
  return s;
}

std::string decode(const std::string& in, int* rc) {
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  uint32_t n = 7;
  *rc = NTXKM_Base64DecodeBufToBuf(reinterpret_cast<const unsigned char*>(in.data()),
                                   static_cast<uint32_t>(in.size()), &out, &n);
  std::string s = out ? std::string(reinterpret_cast<char*>(out), n) : "<null>";
  if (!out) {
    EXPECT_EQ(n, 0u);
  }
  NTXKM_Free(out);
  return s;
}

TEST(KmBase64, Encode) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
      {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.first), c.second) << c.first;
  int rc = -1;
  EXPECT_EQ(encode("", &rc), "<null>");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(KMB64_Encode(nullptr, nullptr, nullptr, 0), NTXKM_ERR_NULL_PARAMETER);
}

TEST(KmBase64, Decode) {
  const struct {
    const char* why;
    std::string text;
    int rc;
    std::string bytes;
  } cases[] = {
      {"line end after", "YWJj\r\n", 0, "abc"},
      {"a lone final character is ignored", "YWJjZ", 0, "abc"},
      {"a group cut short", "YWJjZA", 96, "<null>"},
      {"padding first", "=WJj", 96, "<null>"},
      {"padding inside goes on", "QQ==QUJD", 0, "AABC"},
      {"blanks everywhere", " Y W\tJ\nj\r", 0, "abc"},
      {"two bytes", "YWI=", 0, "ab"},
      {"outside the alphabet", "YW*j", 96, "<null>"},
      {"a zero byte ends the text", std::string("YWJj\0YWJj", 9), 0, "abc"},
      {"empty", "", 0, "<null>"},
  };
  for (const auto& c : cases) {
    int rc = -1;
    EXPECT_EQ(decode(c.text, &rc), c.bytes) << c.why;
    EXPECT_EQ(rc, c.rc) << c.why;
  }
  // Every byte value round-trips.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  int rc = -1;
  EXPECT_EQ(decode(encode(all), &rc), all);
}

class KmArmour : public ::testing::Test {
 protected:
  std::string f(const std::string& n) const { return d.file(n); }
  int write(const std::string& text, const std::string& name, int type) {
    return NTXKM_Base64WriteEncodedBuf(reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<uint32_t>(text.size()), f(name).c_str(), type);
  }
  std::string read(const std::string& name, int* rc) {
    unsigned char* out = nullptr;
    uint32_t n = 0;
    *rc = NTXKM_Base64DecodeFileToBuf(f(name).c_str(), &out, &n);
    std::string s = out ? std::string(reinterpret_cast<char*>(out), n) : "<null>";
    NTXKM_Free(out);
    return s;
  }
  KitTempDir d;
};

TEST_F(KmArmour, WrittenLinesByteForByte) {
  const std::string text(130, 'Q');
  ASSERT_EQ(write(text, "c.pem", 2), 0);
  EXPECT_EQ(kitReadFile(f("c.pem")), "-----BEGIN CERTIFICATE-----\n" + std::string(64, 'Q') + "\n" +
                                         std::string(64, 'Q') + "\nQQ\n-----END CERTIFICATE-----\n");
  const std::pair<int, std::string> types[] = {
      {1, "PRIVACY-ENHANCED MESSAGE"}, {3, "NEW CERTIFICATE REQUEST"}, {4, "X509 CERTIFICATE"},
      {5, "PKCS #7 SIGNED DATA"}};
  for (const auto& t : types) {
    ASSERT_EQ(write("YWJj", "t.pem", t.first), 0);
    EXPECT_EQ(kitReadFile(f("t.pem")), "-----BEGIN " + t.second + "-----\nYWJj\n-----END " + t.second + "-----\n");
  }
  ASSERT_EQ(write(std::string(64, 'A'), "plain.txt", 7), 0);
  EXPECT_EQ(kitReadFile(f("plain.txt")), std::string(64, 'A') + "\n");
  EXPECT_EQ(write("YWJj", "zero.pem", 0), NTXKM_ERR_BASE64_INVALID_MSGTYPE);
  EXPECT_EQ(write("", "empty.pem", 2), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(write("YWJj", "no/such/dir.pem", 2), NTXKM_ERR_FILE_OPEN_TO_WRITE);
}

// A write that fails after the open (a full device) is reported; only a regular file
// would be removed.
TEST_F(KmArmour, FailedWriteIsReportedAndRemoved) {
  if (!kmExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string text(5000, 'Q');
  EXPECT_EQ(NTXKM_Base64WriteEncodedBuf(reinterpret_cast<const unsigned char*>(text.data()), 5000, "/dev/full", 2),
            NTXKM_ERR_FILE_WRITE);
  EXPECT_TRUE(kmExists("/dev/full"));
}

TEST_F(KmArmour, Readers) {
  const struct {
    const char* why;
    std::string file;
    int rc;
    std::string bytes;
  } cases[] = {
      {"text around the block", "junk\n-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\nmore\n", 0, "abc"},
      {"blanks around the BEGIN line", "  \t-----BEGIN CERTIFICATE-----  \r\nYWJj\n-----END CERTIFICATE-----\n", 0,
       "abc"},
      {"another kind ends at any END line", "-----BEGIN EC PRIVATE KEY-----\nYWJj\n-----END whatever\n", 0, "abc"},
      {"no END line", "-----BEGIN CERTIFICATE-----\nYWJj\n", 93, "<null>"},
      {"no armour", "YWJj\n", 93, "<null>"},
      {"only the first block", "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n"
                               "-----BEGIN CERTIFICATE-----\nYWI=\n-----END CERTIFICATE-----\n", 0, "abc"},
      {"bad Base64 in the block", "-----BEGIN CERTIFICATE-----\nYW*j\n-----END CERTIFICATE-----\n", 93, "<null>"},
      {"a PEM message", "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nProc-Type: 4,MIC-ONLY\nContent-Domain: RFC822\n"
                        "Originator-Certificate:\n YWJj\nMIC-Info: RSA-MD5,RSA,\nxxxx\n"
                        "-----END PRIVACY-ENHANCED MESSAGE-----\n", 0, "abc"},
      {"a PEM message in other case and blanks", "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nproc-type:4, mic-only\n"
                                                 "CONTENT-DOMAIN : rfc822\noriginator-certificate :\n YWI=\n"
                                                 "mic-info: rsa-md2, rsa,\n", 0, "ab"},
      {"a PEM message block without headers reads as a plain block",
       "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nYWJj\n-----END PRIVACY-ENHANCED MESSAGE-----\n", 0, "abc"},
      {"a PEM message whose headers stop short", "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nProc-Type: 4,MIC-ONLY\n"
                                                 "YWJj\n", 93, "<null>"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "r" + std::to_string(i++);
    ASSERT_TRUE(kitWriteFile(f(name), c.file));
    int rc = -1;
    EXPECT_EQ(read(name, &rc), c.bytes) << c.why;
    EXPECT_EQ(rc, c.rc) << c.why;
  }
  int rc = -1;
  EXPECT_EQ(read("missing", &rc), "<null>");
  EXPECT_EQ(rc, NTXKM_ERR_FILE_OPEN_NOT_EXIST);
  unsigned char* out = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(NTXKM_Base64DecodeFileToBuf(nullptr, &out, &n), NTXKM_ERR_NULL_PARAMETER);
}

TEST(KmArmourLines, HeaderCompareAndTrim) {
  EXPECT_EQ(KMB64_HeaderCompare("Proc-Type: 4,MIC-ONLY", "Proc-Type: 4,MIC-ONLY", 21), 0);
  EXPECT_EQ(KMB64_HeaderCompare("proc-type:4,mic-only and more", "Proc-Type: 4,MIC-ONLY", 21), 0);
  EXPECT_LT(KMB64_HeaderCompare("Proc", "Proc-Type: 4,MIC-ONLY", 21), 0);
  EXPECT_NE(KMB64_HeaderCompare("Proc-Type: 4,MIC-CLEAR", "Proc-Type: 4,MIC-ONLY", 21), 0);
  char line[] = " \t text \t\r\n";
  KMB64_TrimLine(line);
  EXPECT_STREQ(line, "text");
  EXPECT_EQ(KMB64_BeginType("-----BEGIN X509 CERTIFICATE-----"), 4);
  EXPECT_EQ(KMB64_BeginType("-----BEGIN RSA KEY-----"), 6);
  EXPECT_EQ(KMB64_BeginType("BEGIN"), 0);
  EXPECT_TRUE(KMB64_IsEndLine("-----END PKCS #7 SIGNED DATA-----", 5));
  EXPECT_FALSE(KMB64_IsEndLine("-----END CERTIFICATE-----", 5));
}

// openssl reads the certificate and request files the writer makes, and the readers
// take openssl's own PEM files.
TEST_F(KmArmour, AgainstOpenssl) {
  kitSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj '/CN=Armour' -days 2 -out o.pem "
           "&& openssl x509 -in o.pem -outform DER -out o.der && openssl req -new -key k.pem -subj '/CN=Req' "
           "-outform DER -out r.der && openssl crl2pkcs7 -nocrl -certfile o.pem -outform DER -out p.der");
  const struct {
    const char* der;
    int type;
    const char* check;
  } cases[] = {{"o.der", 2, "openssl x509 -noout -in out.pem"},
               {"o.der", 4, "sed 's/X509 CERTIFICATE/CERTIFICATE/' out.pem | openssl x509 -noout"},
               {"r.der", 3, "sed 's/NEW CERTIFICATE REQUEST/CERTIFICATE REQUEST/' out.pem | openssl req -noout"},
               {"p.der", 5, "sed 's/PKCS #7 SIGNED DATA/PKCS7/' out.pem | openssl pkcs7 -noout"}};
  for (const auto& c : cases) {
    const std::string der = kitFile(d, c.der);
    const std::string text = encode(der);
    ASSERT_EQ(write(text, "out.pem", c.type), 0);
    kitSh(d, c.check);
    int rc = -1;
    EXPECT_EQ(read("out.pem", &rc), der) << c.der << " " << c.type;
    EXPECT_EQ(rc, 0);
  }
  int rc = -1;
  EXPECT_EQ(read("o.pem", &rc), kitFile(d, "o.der"));
  EXPECT_EQ(rc, 0);
  unsigned char* out = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(KMB64_EncodeFile(&out, &n, f("o.der").c_str()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), encode(kitFile(d, "o.der")));
  NTXKM_Free(out);
  EXPECT_EQ(KMB64_EncodeFile(&out, &n, f("none").c_str()), NTXKM_ERR_FILE_OPEN_NOT_EXIST);
}

}  // namespace
