// Certificates issued from openssl requests by a CA entry the library made, verified
// by openssl; serial strings, versions, re-issue and the CA choice.
#include <string>

#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "km_test.h"

namespace {

// Has the library issue certificates from a request, from bare subject information and from an
// earlier certificate, and leaves the verdict to the openssl command line. Each test starts with a
// new key database whose default entry "ca" is a self-signed CA, also written to ca.pem, and with
// a leaf request. Issued DER goes from the library's buffer into a string, then into a file of the
// temporary directory that openssl opens by name, so the shell commands depend on the writes
// before them.
const unsigned char kCaTrue[] = {0x30, 0x11, 0x30, 0x0F, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x01,
                                 0x01, 0xFF, 0x04, 0x05, 0x30, 0x03, 0x01, 0x01, 0xFF};

class KmIssue : public ::testing::Test {
 protected:
  // The database must be open before the CA entry can be stored in it. The 1 after the label "ca"
  // makes that entry the default, on which issuing without a CA label depends. If an ASSERT fails
  // here, googletest skips the test body but still runs TearDown.
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("ca.kdb").c_str(), "ca pw", 0, 1, false, false, &h), 0);
    _ntxkm_dnitem ca{};
    ca.commonName = const_cast<char*>("Library CA");
    ASSERT_EQ(NTXKM_CreateSelfSignedCertSigExt(h, "ca", 1, 2, 0, &ca, 365, KM_SIG_SHA256_RSA, kCaTrue,
                                               sizeof kCaTrue, d.file("ca.pem").c_str(), 1),
              0);
    kitSh(d, "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout l.key "
             "-subj '/CN=Issued Leaf' -outform DER -out leaf.csr");
    csr = kitFile(d, "leaf.csr");
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  // Returns the library's code instead of asserting it, so refusals can use the helper too. If no
  // certificate is delivered, out becomes an empty string.
  int issue(const std::string& request, const char* ca, int version, const char* serial, std::string* out,
            int sigAlg = KM_SIG_SHA256_RSA) {
    unsigned char* cert = nullptr;
    int n = 0;
    const int rc = NTXKM_IssueCertSig(h, reinterpret_cast<const unsigned char*>(request.data()),
                                      static_cast<int>(request.size()), ca, version, serial, 30, sigAlg, nullptr, 0,
                                      &cert, &n);
    if (out) *out = cert ? std::string(reinterpret_cast<char*>(cert), n) : "";
    NTXKM_Free(cert);
    return rc;
  }
  // openssl's "serial=" line, its long values' continuation breaks joined.
  std::string serialOf(const std::string& der) {
    kitWriteFile(d.file("c.der"), der);
    std::string line = kitSh(d, "openssl x509 -inform DER -in c.der -noout -serial");
    // Each pass removes one backslash with the newline after it. The closing newline has no
    // backslash before it and stays, which is why the expected values end in a newline.
    for (std::size_t at; (at = line.find("\\\n")) != std::string::npos;) line.erase(at, 2);
    return line;
  }
  KitTempDir d;
  int h = 0;
  std::string csr;
};

TEST_F(KmIssue, IssuedCertificateVerifiesWithTheCa) {
  std::string cert;
  ASSERT_EQ(issue(csr, "ca", 2, "0x0102", &cert), 0);
  kitWriteFile(d.file("leaf.der"), cert);
  kitSh(d, "openssl x509 -inform DER -in leaf.der -out leaf.pem && openssl verify -CAfile ca.pem leaf.pem");
  const std::string t = kitSh(d, "openssl x509 -in leaf.pem -noout -text");
  EXPECT_NE(t.find("Issuer: CN = Library CA"), std::string::npos) << t;
  EXPECT_NE(t.find("Subject: CN = Issued Leaf"), std::string::npos) << t;
  EXPECT_EQ(serialOf(cert), "serial=0102\n");
  // Without a label the default key entry signs.
  ASSERT_EQ(issue(csr, nullptr, 2, nullptr, &cert), 0);
  kitWriteFile(d.file("leaf2.der"), cert);
  kitSh(d, "openssl x509 -inform DER -in leaf2.der -out leaf2.pem && openssl verify -CAfile ca.pem leaf2.pem");
}

// The CA key never signs a requester's certificate under MD5 or SHA-1 (their collisions
// can be made): those choices, the key's own default and the entry without a choice sign
// with SHA-256; a stronger choice is kept.
TEST_F(KmIssue, WeakDigestChoicesSignWithSha256) {
  const struct {
    int sigAlg;
    const char* shows;
  } rows[] = {{KM_SIG_MD5_RSA, "sha256WithRSAEncryption"},   {KM_SIG_SHA1_RSA, "sha256WithRSAEncryption"},
              {KM_SIG_FROM_KEY, "sha256WithRSAEncryption"},  {KM_SIG_SHA384_RSA, "sha384WithRSAEncryption"}};
  for (const auto& r : rows) {
    std::string cert;
    ASSERT_EQ(issue(csr, "ca", 2, "0x01", &cert, r.sigAlg), 0) << r.sigAlg;
    kitWriteFile(d.file("w.der"), cert);
    const std::string t = kitSh(d, "openssl x509 -inform DER -in w.der -noout -text");
    EXPECT_NE(t.find(std::string("Signature Algorithm: ") + r.shows), std::string::npos) << r.sigAlg << t;
  }
  unsigned char* cert = nullptr;
  int n = 0;
  ASSERT_EQ(NTXKM_IssueCert(h, reinterpret_cast<const unsigned char*>(csr.data()), static_cast<int>(csr.size()), "ca",
                            2, "0x02", 30, nullptr, 0, &cert, &n),
            0);
  kitWriteFile(d.file("n.der"), std::string(reinterpret_cast<char*>(cert), n));
  NTXKM_Free(cert);
  const std::string t = kitSh(d, "openssl x509 -inform DER -in n.der -noout -text");
  EXPECT_NE(t.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << t;
}

TEST_F(KmIssue, SerialStrings) {
  // A lower-case 0x followed by an even number of digits is read in pairs; other strings give
  // their character codes. So 0x0102 becomes 01 02, 1001 becomes 31 30 30 31, and 0x1, being odd,
  // becomes 30 78 31. The capital X makes 0X0102 six plain characters. 0x0G counts as characters
  // although 0x1G does not.
  const struct {
    const char* serial;
    int rc;
    const char* shows;
  } cases[] = {
      {"0x0102", 0, "serial=0102\n"}, {"1001", 0, "serial=31303031\n"}, {"0x1", 0, "serial=307831\n"},
      {"0X0102", 0, "serial=305830313032\n"}, {"0x8f", 0, "serial=8F\n"}, {"0x0G", 0, "serial=30783047\n"},
      {"0x00", 0, "serial=00\n"},  {"0x0000", 0, "serial=00\n"},
      // A pair converts by its leading hexadecimal digits.
      {"0x1G", 0, "serial=01\n"},
  };
  for (const auto& c : cases) {
    std::string cert;
    EXPECT_EQ(issue(csr, "ca", 2, c.serial, &cert), c.rc) << c.serial;
    if (c.shows) {
      // The byte 8f has its top bit set; openssl would print a minus sign if it had been stored as
      // a negative number.
      EXPECT_EQ(serialOf(cert), c.shows) << c.serial;
    }
  }
  // At most 64 pairs are used, of any length; at most 64 characters of another string.
  std::string ones;
  for (int i = 0; i < 64; ++i) ones += "01";
  // In the first row the 0203 after 64 pairs is dropped; 60 sevens are 30 pairs and pass whole.
  // The last string has 2 + 128 + 1 = 131 characters, and its first 64 are 0x, giving 3078, and 31
  // times 01, each giving 3031.
  const struct {
    std::string serial, shows;
  } longer[] = {
      {"0x" + ones + "0203", "serial=" + ones + "\n"},
      {"0x" + std::string(60, '7'), "serial=" + std::string(60, '7') + "\n"},
      {std::string(70, 'A'), "serial=" + [] { std::string h; for (int i = 0; i < 64; ++i) h += "41"; return h; }() + "\n"},
      // An odd length past 64 pairs is no hexadecimal form: its first 64 characters.
      {"0x" + ones + "0", "serial=3078" + [] { std::string h; for (int i = 0; i < 31; ++i) h += "3031"; return h; }() + "\n"},
  };
  for (const auto& c : longer) {
    std::string cert;
    ASSERT_EQ(issue(csr, "ca", 2, c.serial.c_str(), &cert), 0) << c.serial;
    EXPECT_EQ(serialOf(cert), c.shows) << c.serial;
  }
}

TEST_F(KmIssue, VersionsReissueAndRefusals) {
  std::string cert;
  // The version is the number as encoded in the certificate: 2 means version 3, so 3 would ask for
  // a version 4, which X.509 does not have.
  EXPECT_EQ(issue(csr, "ca", 3, nullptr, &cert), NTXKM_ERR_VALIDATION_KEY_WRONG_VERSION);
  // An unknown label is refused; it does not fall back to the default entry as a null label does.
  EXPECT_EQ(issue(csr, "no such ca", 2, nullptr, &cert), NTXKM_ERR_KEYREC_PRIVATE_KEY_NULL);
  std::string broken = csr;
  // The fifth byte from the end lies inside the signature value that closes a request. The DER
  // still parses, so the refusal comes from the signature check and not from decoding.
  broken[broken.size() - 5] ^= 0x55;
  EXPECT_EQ(issue(broken, "ca", 2, nullptr, &cert), NTXKM_ERR_VALIDATION_KEY_SIGNATURE);
  EXPECT_EQ(issue(csr, "ca", 2, nullptr, &cert, 7), NTXKM_ERR_SIGNATURE_ALGORITHM);
  // A certificate in place of a request is issued again with its own serial.
  ASSERT_EQ(issue(csr, "ca", 2, "0x7a7b", &cert), 0);
  std::string again;
  ASSERT_EQ(issue(cert, "ca", 0, "0x0102", &again), 0);
  EXPECT_EQ(serialOf(again), "serial=7A7B\n");
  // Reads the c.der that serialOf(again) has just written, so no other serialOf call may come
  // between. The result is version 3 although 0 was passed.
  EXPECT_NE(kitSh(d, "openssl x509 -inform DER -in c.der -noout -text").find("Version: 3"), std::string::npos);
  unsigned char* out = nullptr;
  EXPECT_EQ(NTXKM_IssueCert(h, reinterpret_cast<const unsigned char*>(csr.data()), static_cast<int>(csr.size()), "ca",
                            2, nullptr, 30, nullptr, 0, &out, nullptr),
            NTXKM_ERR_NULL_PARAMETER);
}

}  // namespace

namespace {

TEST_F(KmIssue, FromSubjectInformationAndSpkac) {
  kitSh(d, "openssl pkey -in l.key -pubout -outform DER -out l.spki && openssl genpkey -algorithm RSA -out s.key "
           "&& openssl pkey -in s.key -pubout -outform DER -out s.spki "
           "&& openssl spkac -key s.key -challenge hello | sed 's/^SPKAC=//' | base64 -d > s.spkac");
  const std::string spki = kitFile(d, "l.spki");
  _ntxkm_dnitem name{};
  name.commonName = const_cast<char*>("From Info");
  const unsigned char serial[] = {0x80};
  unsigned char* cert = nullptr;
  int n = 0;
  ASSERT_EQ(NTXKM_IssueCertWithSubjectInfoSig(h, &name, reinterpret_cast<const unsigned char*>(spki.data()),
                                              static_cast<int>(spki.size()), "ca", 2, serial, 1, 30,
                                              KM_SIG_SHA256_RSA, nullptr, 0, &cert, &n),
            0);
  kitWriteFile(d.file("info.der"), std::string(reinterpret_cast<char*>(cert), n));
  NTXKM_Free(cert);
  kitSh(d, "openssl x509 -inform DER -in info.der -out info.pem && openssl verify -CAfile ca.pem info.pem");
  const std::string t = kitSh(d, "openssl x509 -in info.pem -noout -text -serial");
  // 0x80 stays a positive number.
  EXPECT_NE(t.find("Serial Number: 128 (0x80)"), std::string::npos) << t;
  // Null extensions of length 0 must leave the block out altogether.
  EXPECT_EQ(t.find("X509v3 extensions"), std::string::npos) << t;
  EXPECT_EQ(NTXKM_IssueCertWithSubjectInfo(h, &name, nullptr, 0, "ca", 2, nullptr, 0, 30, nullptr, 0, &cert, &n),
            NTXKM_ERR_NULL_PARAMETER);
  const std::string spkac = kitFile(d, "s.spkac");
  unsigned char* key = nullptr;
  int keyLength = 0;
  char* challenge = nullptr;
  unsigned char* signature = nullptr;
  int signatureLength = 0;
  ASSERT_EQ(NTXKM_DecodeSignedPublicKeyAndChallenge(reinterpret_cast<const unsigned char*>(spkac.data()),
                                                    static_cast<int>(spkac.size()), &key, &keyLength, &challenge,
                                                    &signature, &signatureLength),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), keyLength), kitFile(d, "s.spki"));
  EXPECT_STREQ(challenge, "hello");
  EXPECT_GT(signatureLength, 0);
  NTXKM_Free(key);
  NTXKM_Free(challenge);
  NTXKM_Free(signature);
  // Ten bytes cut the structure short. The three pointers still hold the released values of the
  // first call, so the null checks below prove that a failing call resets its outputs.
  EXPECT_EQ(NTXKM_DecodeSignedPublicKeyAndChallenge(reinterpret_cast<const unsigned char*>(spkac.data()), 10, &key,
                                                    &keyLength, &challenge, &signature, &signatureLength),
            NTXKM_ERR_ASN);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(challenge, nullptr);
  EXPECT_EQ(signature, nullptr);
}

}  // namespace
