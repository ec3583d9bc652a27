// Certificates, extensions, CRLs and names made by the openssl command: decoded,
// compared with openssl's own views and written back byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit_openssl.h"

namespace {

// The length comes from the buffer, not from a terminator, so zero octets inside DER survive the
// copy.
std::string bytes(const NTXASNBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
}

// EXPECT is used because gtest's ASSERT macros return without a value and compile only in void
// functions. After a failed conversion the caller still gets whatever is in the buffer, and its
// own comparison runs on that.
std::string ia5(const NTXASNCharString& s) {
  NTXASNBuffer out;
  EXPECT_EQ(s.get_value_IA5(out), 0);
  return bytes(out);
}

// Two digits per octet with leading zeros kept, so the octet 0A gives "0A" just as openssl prints
// serials. Zero octets give an empty string.
std::string upperHex(const unsigned char* p, unsigned n) {
  std::string s;
  // Room for two digits and the terminating NUL that snprintf writes.
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// The value (extnValue) of the extension with these arcs; empty when there is none.
std::string extension(const NTXASNx509Certificate& c, const unsigned* arcs, unsigned n, bool* critical = nullptr) {
  const NTXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNx509Extension* e = list.get_element(static_cast<unsigned>(i));
    // The first match wins. When nothing matches, critical is left untouched, so a caller has to
    // initialise the flag before the call.
    if (!e->extnID.is_equal(arcs, n)) continue;
    if (critical) e->critical.get_value(*critical);
    unsigned char* p;
    unsigned len;
    e->extnValue.get_value(p, len);
    // The octets are copied into the string here, so the result doesn't depend on how long the
    // certificate lives.
    return std::string(reinterpret_cast<char*>(p), len);
  }
  // An absent extension and one with an empty value look alike to the caller; decodeValue turns
  // both into a test failure.
  return "";
}

// Expands to two arguments, the arc array and its length, to fit both extension(c, arcs, n) and
// is_equal(arcs, n). The operand must be a real array: four arcs of 4 bytes give 16 / 4 = 4, while
// a pointer would give a wrong count.
#define EXT(name) NTXASNOID::VALUE_##name, sizeof NTXASNOID::VALUE_##name / sizeof(unsigned)

// Decodes an extension value into T, checks it writes back the same octets and
// hands it to check.
template <class T>
void decodeValue(const std::string& value, const std::function<void(const T&)>& check) {
  // A failed ASSERT leaves only this function: check isn't run, but the calling lambda carries on
  // after the call. T has to be spelled out by callers, since it can't be deduced from a lambda
  // passed as a std::function.
  ASSERT_FALSE(value.empty());
  T v;
  ASSERT_EQ(kitDecodeAll(v, value), 0);
  // Both sides go through kitHex so that a mismatch is reported as readable hex instead of raw
  // octets.
  EXPECT_EQ(kitHex(kitEncodeBytes(v)), kitHex(value));
  check(v);
}

// Fixture holding one temporary directory with a CA and a leaf request for a whole test suite.
// gtest runs the static set-up once for each suite built on this class or its subclasses, so every
// suite starts with its own directory, while tests within a suite share files and must use
// distinct base names unless overwriting is intended.
class OpensslX509 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory has to exist before the commands run in it. Later steps depend on what is made
    // here: issue() signs leaf.csr with the CA's files, and OpensslNames signs with leaf.key. The
    // -nodes option leaves that key unencrypted, so no command stops to ask for a passphrase.
    dir = new KitTempDir;
    kitMakeCa(*dir);
    kitSh(*dir, "openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr "
                "-subj '/C=US/O=Widgets/CN=leaf.example'");
  }
  static void TearDownTestSuite() {
    delete dir;
    // The pointer is shared by all derived fixtures, so it is cleared before the next suite's
    // set-up assigns a new directory.
    dir = nullptr;
  }
  // A certificate issued from leaf.csr with one extension section ("" for none).
  static std::string issue(const std::string& name, const std::string& section, const std::string& serial = "",
                           int days = 365) {
    // An empty serial lets openssl choose one; otherwise the text goes to -set_serial, which takes
    // decimal or 0x-prefixed hex.
    std::string cmd = "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -days " + std::to_string(days) +
                      (serial.empty() ? " -CAcreateserial" : " -set_serial " + serial);
    if (!section.empty()) {
      // The text is put straight under the [e] header, so its first lines must be the extensions
      // themselves. Helper sections such as [san] or [dir_sect] may follow, because each header
      // ends the section before it.
      kitWriteFile(dir->file(name + ".cnf"), "[e]\n" + section);
      cmd += " -extfile " + name + ".cnf -extensions e";
    }
    kitSh(*dir, cmd + " -outform DER -out " + name + ".der");
    return kitFile(*dir, name + ".der");
  }
  // Reads the file that issue() wrote under the same name, so issue() has to come first.
  static std::string text(const std::string& name) {
    return kitSh(*dir, "openssl x509 -inform DER -in " + name + ".der -noout -text");
  }
  static KitTempDir* dir;
};

KitTempDir* OpensslX509::dir = nullptr;

TEST_F(OpensslX509, Version1WithoutExtensions) {
  const std::string d = issue("v1", "");
  NTXASNx509Certificate c;
  ASSERT_EQ(kitDecodeAll(c, d), 0);
  // Starts at V3 so that the check below passes only if get_value really writes V1.
  NTXASNx509VersionType v = NTXASN_X509_V3;
  ASSERT_EQ(c.tbsCertificate.version.get_value(v), 0);
  EXPECT_EQ(v, NTXASN_X509_V1);
  // Version 1 is the DEFAULT in the ASN.1 definition and DER leaves default values out. The field
  // is therefore absent, yet get_value succeeds and supplies the default.
  EXPECT_FALSE(c.tbsCertificate.version.is_present());
  EXPECT_FALSE(c.tbsCertificate.extensions.is_present());
  EXPECT_EQ(kitHex(kitEncodeBytes(c)), kitHex(d));
  // The number in brackets is the encoded value, which is one less than the version it names.
  EXPECT_NE(text("v1").find("Version: 1 (0x0)"), std::string::npos);
}

// A 20-byte serial and a notAfter after 2049 (GeneralizedTime), against "openssl x509
// -serial -dates".
TEST_F(OpensslX509, LongSerialAndGeneralizedTime) {
  // The first serial octet, 4A, has its top bit clear, so the INTEGER needs no leading zero octet
  // and stays at 20; a first octet of 80 or more would make it 21. 20000 days are nearly 55 years,
  // which carries notAfter past 2049, the last year UTCTime can express in a certificate.
  const std::string d = issue("long", "basicConstraints=CA:FALSE\n", "0x4A5B6C7D8E9F0A1B2C3D4E5F6071829304A5B6C7", 20000);
  NTXASNx509Certificate c;
  ASSERT_EQ(kitDecodeAll(c, d), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(c)), kitHex(d));
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(c.tbsCertificate.serialNumber.get_value(p, n), 0);
  EXPECT_EQ(n, 20u);
  const std::string view = kitSh(*dir, "openssl x509 -inform DER -in long.der -noout -serial -dates");
  EXPECT_NE(view.find("serial=" + upperHex(p, n)), std::string::npos) << view;
  // selected() gives the index of the CHOICE alternative: 0 is UTCTime, 1 is GeneralizedTime.
  EXPECT_EQ(c.tbsCertificate.validity.notBefore.selected(), 0);
  EXPECT_EQ(c.tbsCertificate.validity.notAfter.selected(), 1);  // GeneralizedTime
  // A fixed table keeps the month names English whatever the locale, which strftime's %b would
  // not.
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const NTXASNMorayTime* t : {&c.tbsCertificate.validity.notBefore, &c.tbsCertificate.validity.notAfter}) {
    std::tm tm;
    ASSERT_EQ(t->get_value(tm), 0);
    char line[64];
    // Rebuilds openssl's date layout, where a one-digit day is padded with a space: "Jan  2
    // 03:04:05 2080 GMT". tm_mon counts from 0 and tm_year from 1900, so 180 prints as 2080.
    std::snprintf(line, sizeof line, "%s %2d %02d:%02d:%02d %d GMT", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    EXPECT_NE(view.find(line), std::string::npos) << line << "\n" << view;
  }
}

TEST_F(OpensslX509, EllipticCurveCertificate) {
  // Self-signed with its own key, so neither the CA nor leaf.csr plays a part, and subject key and
  // signature are both elliptic curve.
  kitSh(*dir, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -subj '/CN=EC' "
              "-days 30 -outform DER -out ec.der");
  const std::string d = kitFile(*dir, "ec.der");
  NTXASNx509Certificate c;
  ASSERT_EQ(kitDecodeAll(c, d), 0);
  // EXT supplies the arcs and their count to is_equal here, although these identifiers name
  // algorithms and not extensions.
  EXPECT_TRUE(c.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm.is_equal(EXT(EC_ecPublicKey)));
  EXPECT_TRUE(c.signatureAlgorithm.algorithm.is_equal(EXT(EC_ecdsa_with_SHA256)));
  EXPECT_EQ(kitHex(kitEncodeBytes(c)), kitHex(d));
}

// One case of the table below: what openssl is told to make, what it then reports, and how the
// decoded certificate is checked against the same values.
struct ExtensionRow {
  // Used as the base name of the .cnf and .der files and as the test's name suffix, so it must be
  // unique and hold only letters, digits and underscores, as gtest demands.
  const char* name;
  const char* section;                                    // the config lines
  std::vector<const char*> seen;                          // texts openssl -text shows
  std::function<void(const NTXASNx509Certificate&)> check;  // our view of the same values
};

// WithParamInterface is added separately because OpensslX509 already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class OpensslExtensions : public OpensslX509, public ::testing::WithParamInterface<ExtensionRow> {};

TEST_P(OpensslExtensions, DecodeCompareAndWriteBack) {
  const ExtensionRow& r = GetParam();
  const std::string d = issue(r.name, r.section);
  const std::string t = text(r.name);
  // Checked before any decoding: if openssl didn't create the extension as the row expects, the
  // failure shows here with its full text.
  for (const char* s : r.seen) EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
  NTXASNx509Certificate c;
  ASSERT_EQ(kitDecodeAll(c, d), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(c)), kitHex(d));
  NTXASNx509VersionType v;
  ASSERT_EQ(c.tbsCertificate.version.get_value(v), 0);
  // Extensions exist only in version 3, so a certificate carrying any must say so.
  EXPECT_EQ(v, NTXASN_X509_V3);
  // An ASSERT that fails inside the lambda returns from the lambda only, but still marks the test
  // as failed.
  r.check(c);
}

std::string generalNameText(const NTXASNGeneralName& g) {
  switch (g.selected()) {
    case NTXASNGeneralName::RFC822_NAME: return "email:" + ia5(g.rfc822Name.inner);
    case NTXASNGeneralName::DNS_NAME: return "DNS:" + ia5(g.dNSName.inner);
    case NTXASNGeneralName::URI: return "URI:" + ia5(g.uniformResourceIdentifier.inner);
    case NTXASNGeneralName::IP_ADDRESS: {
      unsigned char* p;
      unsigned n;
      g.iPAddress.inner.get_value(p, n);
      return "IP:" + upperHex(p, n);
    }
    case NTXASNGeneralName::DIRECTORY_NAME: {
      NTXASNBuffer out;
      g.directoryName.inner.get_value_IA5(out);
      return "DirName:" + bytes(out);
    }
    case NTXASNGeneralName::REGISTERED_ID: {
      NTXASNBuffer out;
      g.registeredID.inner.display(out);
      return "RID:" + bytes(out);
    }
    case NTXASNGeneralName::OTHER_NAME: {
      NTXASNBuffer out;
      // Only the type identifier is shown; the value of an otherName has to be checked separately,
      // as the subject_alt_name row does.
      g.otherName.inner.typeId.display(out);
      return "other:" + bytes(out);
    }
    // An alternative without a case shows as "?", so it makes the comparison fail instead of
    // vanishing from the list.
    default: return "?";
  }
}

// Joins the names in encoded order, so one string comparison checks number, order and content
// together. An empty list gives an empty string.
std::string generalNames(const NTXASNSequenceOf<NTXASNGeneralName>& l) {
  std::string s;
  for (int i = 0; i < l.get_child_count(); ++i) {
    if (i) s += ", ";
    s += generalNameText(*l.get_element(static_cast<unsigned>(i)));
  }
  return s;
}

// To add a case, add a row: the config text begins with lines for section [e], and the lambda
// should read values through extension() and decodeValue(), which also brings the byte-for-byte
// check of that extension. Variables are preset to values the test doesn't expect, so a getter
// that writes nothing is noticed.
const ExtensionRow kExtensions[] = {
    {"basic_constraints", "basicConstraints = critical,CA:TRUE,pathlen:2\n", {"CA:TRUE, pathlen:2"},
     [](const NTXASNx509Certificate& c) {
       // Starts false, so the final check holds only if extension() found the entry and read its
       // flag as set.
       bool critical = false;
       decodeValue<NTXASNXBasicConstraints>(extension(c, EXT(BasicConstraints), &critical),
                                            [](const NTXASNXBasicConstraints& b) {
                                              bool ca = false;
                                              // No path length can be -1, so a missing constraint
                                              // can't pass for a real one.
                                              long len = -1;
                                              b.cA.get_value(ca);
                                              b.pathLenConstraint.get_value(len);
                                              EXPECT_TRUE(ca);
                                              EXPECT_EQ(len, 2);
                                            });
       EXPECT_TRUE(critical);
     }},
    {"key_usage", "keyUsage = critical,digitalSignature,keyEncipherment,keyCertSign,decipherOnly\n",
     {"Digital Signature, Key Encipherment, Certificate Sign, Decipher Only"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNXKeyUsage>(extension(c, EXT(KeyUsage)), [](const NTXASNXKeyUsage& k) {
         long m = 0;
         ASSERT_EQ(k.get_value(m), 0);
         // Bit i of the BIT STRING becomes 1 << i: digitalSignature (0) gives 0x001,
         // keyEncipherment (2) 0x004, keyCertSign (5) 0x020 and decipherOnly (8) 0x100, together
         // 0x125. Bit 8 lies in the second octet, so this also covers a string longer than one
         // octet.
         EXPECT_EQ(m, 0x001 | 0x004 | 0x020 | 0x100);
       });
     }},
    {"extended_key_usage", "extendedKeyUsage = serverAuth,clientAuth,codeSigning\n",
     {"TLS Web Server Authentication, TLS Web Client Authentication, Code Signing"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNExtKeyUsage>(extension(c, EXT(ExtendedKeyUsage)), [](const NTXASNExtKeyUsage& u) {
         // ASSERT, not EXPECT, so that a shorter list never reaches get_element(2).
         ASSERT_EQ(u.get_child_count(), 3);
         EXPECT_TRUE(u.get_element(0)->is_equal(EXT(ExtendedKeyUsage_serverAuth)));
         EXPECT_TRUE(u.get_element(2)->is_equal(EXT(ExtendedKeyUsage_codeSigning)));
       });
     }},
    {"subject_alt_name",
     "subjectAltName = @san\n[san]\nDNS.1 = leaf.example\nIP.1 = 10.0.0.1\nIP.2 = 2001:db8::1\n"
     "email.1 = admin@leaf.example\nURI.1 = https://leaf.example/path\ndirName.1 = dir_sect\n"
     "otherName.1 = 1.2.3.4;UTF8:hello\nRID.1 = 1.2.3.99\n[dir_sect]\nC = DE\nO = Dir Org\nCN = Dir Name\n",
     {"DNS:leaf.example", "IP Address:10.0.0.1", "IP Address:2001:DB8:0:0:0:0:0:1", "email:admin@leaf.example",
      "URI:https://leaf.example/path", "DirName:/C=DE/O=Dir Org/CN=Dir Name", "othername: 1.2.3.4::hello",
      "Registered ID:1.2.3.99"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNGeneralNames>(extension(c, EXT(SubjectAlternativeName)), [](const NTXASNGeneralNames& l) {
         // The names come in the order of the [san] lines, the two addresses as 4 and 16 octets.
         EXPECT_EQ(generalNames(l),
                   "DNS:leaf.example, IP:0A000001, IP:20010DB8000000000000000000000001, email:admin@leaf.example, "
                   "URI:https://leaf.example/path, DirName:/C=DE/O=Dir Org/CN=Dir Name, other:1.2.3.4, RID:1.2.3.99");
         // Counting from 0, the otherName is entry 6: DNS, two addresses, email, URI and directory
         // name come before it.
         const NTXASNGeneralName& o = *l.get_element(6);
         EXPECT_EQ(o.otherName.inner.value.inner.get_syntax(), nullptr);
         // 0C is the tag of UTF8String and 05 the length of "hello".
         EXPECT_EQ(kitEncodeBytes(o.otherName.inner.value.inner), kitBytes("0C 05") + "hello");
       });
     }},
    {"issuer_alt_name", "issuerAltName = DNS:ca.example,email:ca@example.com\n", {"DNS:ca.example, email:ca@example.com"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNGeneralNames>(extension(c, EXT(IssuerAlternativeName)), [](const NTXASNGeneralNames& l) {
         EXPECT_EQ(generalNames(l), "DNS:ca.example, email:ca@example.com");
       });
     }},
    {"key_identifiers", "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid,issuer:always\n",
     {"X509v3 Subject Key Identifier", "DirName:/C=US/O=Kit Tests/CN=Test CA"},
     [](const NTXASNx509Certificate& c) {
       const std::string ski = extension(c, EXT(SubjectKeyIdentifier));
       NTXASNOctetString id;
       ASSERT_EQ(kitDecodeAll(id, ski), 0);
       unsigned char* p;
       unsigned n;
       id.get_value(p, n);
       // "hash" makes openssl use the SHA-1 digest of the public key, which is 20 octets long.
       EXPECT_EQ(n, 20u);
       // "issuer:always" adds issuer name and serial even though a key identifier is available, so
       // all three fields have to be present. The issuer named is that of the CA certificate.
       decodeValue<NTXASNXAuthorityKeyID>(extension(c, EXT(AuthorityKeyIdentifier)), [](const NTXASNXAuthorityKeyID& a) {
         EXPECT_TRUE(a.keyIdentifier.is_present());
         EXPECT_EQ(generalNames(a.authorityCertIssuer.inner), "DirName:/C=US/O=Kit Tests/CN=Test CA");
         EXPECT_TRUE(a.authorityCertSerialNumber.is_present());
       });
     }},
    {"crl_distribution_points",
     "crlDistributionPoints = URI:http://crl2.example/b.crl,cdp\n[cdp]\nfullname = URI:http://crl.example/ca.crl\n"
     "reasons = keyCompromise,CACompromise\nCRLissuer = dirName:dir_sect\n[dir_sect]\nCN = CRL Issuer\n",
     {"URI:http://crl2.example/b.crl", "Key Compromise, CA Compromise", "DirName:CN = CRL Issuer"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNCRLDistributionPoints>(
           extension(c, EXT(CRLDistributionPoints)), [](const NTXASNCRLDistributionPoints& l) {
             ASSERT_EQ(l.get_child_count(), 2);
             // The first point comes from the inline URI and carries just a name; the second comes
             // from the [cdp] section and also has reasons and a CRL issuer.
             EXPECT_EQ(generalNames(l.get_element(0)->distributionPoint.inner.fullName.inner),
                       "URI:http://crl2.example/b.crl");
             const NTXASNDistributionPoint& p = *l.get_element(1);
             long m = 0;
             p.reasons.inner.get_value(m);
             // Reason flags are numbered from 0 for "unused", so keyCompromise is bit 1 (0x02) and
             // cACompromise bit 2 (0x04), which add up to 0x06.
             EXPECT_EQ(m, 0x06);
             EXPECT_EQ(generalNames(p.cRLIssuer.inner), "DirName:/CN=CRL Issuer");
           });
     }},
    {"authority_info_access", "authorityInfoAccess = OCSP;URI:http://ocsp.example,caIssuers;URI:http://ca.example/ca.der\n",
     {"OCSP - URI:http://ocsp.example", "CA Issuers - URI:http://ca.example/ca.der"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNAuthorityInfoAccess>(extension(c, EXT(AuthorityInfoAccess)),
                                              [](const NTXASNAuthorityInfoAccess& l) {
                                                ASSERT_EQ(l.get_child_count(), 2);
                                                EXPECT_TRUE(l.get_element(0)->accessMethod.is_equal(EXT(PKIX_AD_OCSP)));
                                                // The entries keep the order of the config line,
                                                // OCSP first and caIssuers second.
                                                EXPECT_EQ(generalNameText(l.get_element(1)->accessLocation),
                                                          "URI:http://ca.example/ca.der");
                                              });
     }},
    {"certificate_policies",
     "certificatePolicies = @pol1,2.5.29.32.0\n[pol1]\npolicyIdentifier = 1.2.3.4\nCPS.1 = http://cps.example/cps\n"
     "userNotice.1 = @notice\n[notice]\nexplicitText = \"Notice text\"\norganization = \"Widgets Org\"\n"
     "noticeNumbers = 1,2,3\n",
     {"CPS: http://cps.example/cps", "Organization: Widgets Org", "Numbers: 1, 2, 3", "Explicit Text: Notice text",
      "Policy: X509v3 Any Policy"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNCertificatePolicies>(
           extension(c, EXT(CertificatePolicies)), [](const NTXASNCertificatePolicies& l) {
             ASSERT_EQ(l.get_child_count(), 2);
             const NTXASNPolicyInformation& p = *l.get_element(0);
             // One CPS line and one userNotice line in [pol1] make two qualifiers, in that order.
             // The order matters below, because entry 0 is read through cPSuri and entry 1 through
             // userNotice.
             ASSERT_EQ(p.policyQualifiers.get_child_count(), 2);
             const NTXASNPolicyQualifierInfo& cps = *p.policyQualifiers.get_element(0);
             EXPECT_TRUE(cps.policyQualifierId.is_equal(EXT(PolicyQualifierId_CPSuri)));
             EXPECT_EQ(ia5(cps.qualifier.cPSuri), "http://cps.example/cps");
             const NTXASNUserNotice& u = p.policyQualifiers.get_element(1)->qualifier.userNotice;
             EXPECT_EQ(ia5(u.explicitText), "Notice text");
             EXPECT_EQ(ia5(u.noticeRef.organization), "Widgets Org");
             EXPECT_EQ(u.noticeRef.noticeNumbers.get_child_count(), 3);
             // The second policy, 2.5.29.32.0 in the config line, is the anyPolicy identifier.
             EXPECT_TRUE(l.get_element(1)->policyIdentifier.is_equal(EXT(CertificatePolicies_anyPolicy)));
           });
     }},
    {"name_constraints",
     "nameConstraints = critical,permitted;DNS:.example.com,permitted;email:.example.com,"
     "excluded;IP:192.168.0.0/255.255.0.0,excluded;DNS:bad.example.com\n",
     {"DNS:.example.com", "IP:192.168.0.0/255.255.0.0", "DNS:bad.example.com"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNXNameConstraints>(extension(c, EXT(NameConstraints)), [](const NTXASNXNameConstraints& n) {
         ASSERT_EQ(n.permittedSubtrees.inner.get_child_count(), 2);
         ASSERT_EQ(n.excludedSubtrees.inner.get_child_count(), 2);
         EXPECT_EQ(generalNameText(n.permittedSubtrees.inner.get_element(1)->base), "email:.example.com");
         EXPECT_EQ(generalNameText(n.excludedSubtrees.inner.get_element(0)->base), "IP:C0A80000FFFF0000");
         long min = -1;
         n.excludedSubtrees.inner.get_element(0)->minimum.inner.get_value(min);
         // minimum has DEFAULT 0 and is left out in DER, so the 0 has to come from the default and
         // not from the octets; min starts at -1 to show the difference.
         EXPECT_EQ(min, 0);
       });
     }},
    {"policy_mappings_and_constraints",
     "policyMappings = 1.2.3.4:1.2.3.6\npolicyConstraints = requireExplicitPolicy:1,inhibitPolicyMapping:2\n"
     "inhibitAnyPolicy = 3\n",
     {"1.2.3.4:1.2.3.6", "Require Explicit Policy:1, Inhibit Policy Mapping:2", "X509v3 Inhibit Any Policy"},
     [](const NTXASNx509Certificate& c) {
       decodeValue<NTXASNPolicyMappings>(extension(c, EXT(PolicyMappings)), [](const NTXASNPolicyMappings& m) {
         ASSERT_EQ(m.get_child_count(), 1);
         NTXASNBuffer out;
         m.get_element(0)->subjectDomainPolicy.display(out);
         // A mapping pairs the issuer's policy with the subject's, so the part after the colon is
         // the one expected here.
         EXPECT_EQ(bytes(out), "1.2.3.6");
       });
       decodeValue<NTXASNXPolicyConstraints>(extension(c, EXT(PolicyConstraints)), [](const NTXASNXPolicyConstraints& p) {
         long a = 0, b = 0;
         p.requireExplicitPolicy.inner.get_value(a);
         p.inhibitPolicyMapping.inner.get_value(b);
         EXPECT_EQ(a, 1);
         EXPECT_EQ(b, 2);
       });
       decodeValue<NTXASNXinhibitAnyPolicy>(extension(c, EXT(inhibitAnyPolicy)), [](const NTXASNXinhibitAnyPolicy& i) {
         long v = 0;
         i.get_value(v);
         EXPECT_EQ(v, 3);
       });
     }},
};

// The row name replaces the running number, giving tests such as
// Sections/OpensslExtensions.DecodeCompareAndWriteBack/key_usage.
INSTANTIATE_TEST_SUITE_P(Sections, OpensslExtensions, ::testing::ValuesIn(kExtensions),
                         [](const ::testing::TestParamInfo<ExtensionRow>& i) { return std::string(i.param.name); });


// ------------------------------------------------------------------------- CRLs

class OpensslCrl : public OpensslX509 {
 protected:
  // A CRL of the CA over an index file written by the test.
  static std::string gencrl(const std::string& index, const std::string& name) {
    // The database is replaced on each call, so a CRL lists exactly the entries passed in and
    // nothing from an earlier test.
    kitWriteFile(dir->file("db/index.txt"), index);
    // "openssl ca" writes the CRL as PEM and the second command converts that same file to DER.
    // Both forms therefore hold one and the same CRL, and a test may view the PEM while decoding
    // the DER.
    kitSh(*dir, "openssl ca -config ca.cnf -gencrl -outdir . -out " + name + ".pem && openssl crl -in " + name +
                    ".pem -outform DER -out " + name + ".der");
    return kitFile(*dir, name + ".der");
  }
};

// One revoked entry in openssl's tab-separated index: status R, expiry, revocation date with
// optional reason, serial, file name and subject. The serial must be hex with an even number of
// digits, hence "0A" and not "A".
std::string indexLine(const std::string& serialHex, const std::string& revocation) {
  return "R\t491231235959Z\t" + revocation + "\t" + serialHex + "\tunknown\t/CN=x" + serialHex + "\n";
}

TEST_F(OpensslCrl, ReasonsInvalidityDatesAndCrlExtensions) {
  // The four entries cover different shapes: keyTime yields reason keyCompromise plus an
  // invalidity date, 0B has just a reason, 0C has no entry extensions, and the last has a 20-octet
  // serial.
  const std::string index = indexLine("0A", "240101000000Z,keyTime,20231231000000Z") +
                            indexLine("0B", "240102000000Z,superseded") + indexLine("0C", "240103000000Z") +
                            indexLine("4A5B6C7D8E9F0A1B2C3D4E5F6071829304A5B6C7", "240104000000Z,certificateHold");
  const std::string d = gencrl(index, "reasons");
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, d), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(l)), kitHex(d));
  // The same octets are read into two types: x offers the revoked entries as a list to walk, while
  // l is the one searched by serial below.
  NTXASNCertificateListEx x;
  ASSERT_EQ(kitDecodeAll(x, d), 0);
  EXPECT_EQ(kitHex(kitEncodeBytes(x)), kitHex(d));

  const std::string view = kitSh(*dir, "openssl crl -in reasons.pem -noout -text");
  const NTXASNRevokedCertificates& list = x.tbsCertList.revokedCertificates;
  ASSERT_EQ(list.get_child_count(), 4);
  // Indexed by the reason code, so the order is fixed. The index above produces codes 1, 4 and 6;
  // an entry with a code above 6 would need a longer table.
  static const char* kReasonText[] = {"Unspecified", "Key Compromise", "CA Compromise", "Affiliation Changed",
                                      "Superseded", "Cessation Of Operation", "Certificate Hold"};
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNRevokedCertificate& e = *list.get_element(static_cast<unsigned>(i));
    unsigned char* p;
    unsigned n;
    e.userCertificate.get_value(p, n);
    const size_t at = view.find("Serial Number: " + upperHex(p, n));
    ASSERT_NE(at, std::string::npos) << upperHex(p, n);
    // Cuts out this entry's text up to the next "Serial Number:"; starting at at + 1 keeps the
    // search from finding the current one again. For the last entry find returns npos, and substr
    // trims the oversized count to the end of the text.
    const std::string block = view.substr(at, view.find("Serial Number:", at + 1) - at);
    const NTXASNx509Extensions& ext = e.crlEntryExtensions;
    // Stays -1 when the entry has no reason code, as for 0C, and the text check below is then
    // skipped.
    long reason = -1;
    bool invalidity = false;
    for (int k = 0; k < ext.get_child_count(); ++k) {
      const NTXASNx509Extension* one = ext.get_element(static_cast<unsigned>(k));
      unsigned char* v;
      unsigned vn;
      one->extnValue.get_value(v, vn);
      // A new cursor over this extension's octets, from which read() takes the value.
      NTXASNCBuffer c(v, vn);
      const unsigned kReason[] = {2, 5, 29, 21}, kInvalidity[] = {2, 5, 29, 24};
      if (one->extnID.is_equal(kReason, 4)) {
        NTXASNXCRLReason r;
        ASSERT_EQ(r.read(c), 0);
        r.get_value(reason);
      } else if (one->extnID.is_equal(kInvalidity, 4)) {
        NTXASNGeneralizedTime g;
        ASSERT_EQ(g.read(c), 0);
        invalidity = true;
      }
    }
    if (reason >= 0) {
      EXPECT_NE(block.find(kReasonText[reason]), std::string::npos) << block;
    }
    // Compared as two booleans, so it fails both when a date openssl shows isn't decoded and when
    // one is decoded that openssl doesn't show.
    EXPECT_EQ(invalidity, block.find("Invalidity Date") != std::string::npos) << block;
    // Found in the kept form, entry copied whole.
    NTXASNRevokedCertificate found;
    NTXASNx500Name none;
    ASSERT_TRUE(l.tbsCertList.findRevokedCertificate(e.userCertificate, found, false, none));
    EXPECT_EQ(kitHex(kitEncodeBytes(found)), kitHex(kitEncodeBytes(e)));
  }
  // CRL number, delta indicator and issuing distribution point.
  const NTXASNx509Extensions& crlExt = l.tbsCertList.crlExtensions.inner;
  // One flag for each expected extension: the loop alone would pass over a missing one without
  // complaint.
  bool number = false, delta = false, idp = false;
  for (int k = 0; k < crlExt.get_child_count(); ++k) {
    const NTXASNx509Extension* e = crlExt.get_element(static_cast<unsigned>(k));
    unsigned char* v;
    unsigned vn;
    e->extnValue.get_value(v, vn);
    const std::string value(reinterpret_cast<char*>(v), vn);
    if (e->extnID.is_equal(EXT(CRLNumber))) {
      NTXASNInteger i;
      ASSERT_EQ(kitDecodeAll(i, value), 0);
      long n = 0;
      i.get_value(n);
      // openssl puts the number on the line after the heading, indented by 16 spaces. It is
      // compared with the view and not with a constant, because openssl raises the CRL number with
      // every CRL it issues.
      EXPECT_NE(view.find("X509v3 CRL Number: \n                " + std::to_string(n)), std::string::npos) << view;
      number = true;
    } else if (e->extnID.is_equal(EXT(DeltaCRLIndicator))) {
      NTXASNInteger i;
      ASSERT_EQ(kitDecodeAll(i, value), 0);
      long n = 0;
      i.get_value(n);
      // The base CRL number comes from the CA configuration, since the index file carries no CRL
      // extensions.
      EXPECT_EQ(n, 5);
      delta = true;
    } else if (e->extnID.is_equal(EXT(IssuingDistributionPoint))) {
      decodeValue<NTXASNXIssuingDistributionPoint>(value, [](const NTXASNXIssuingDistributionPoint& p) {
        bool user = false;
        p.onlyContainsUserCerts.inner.get_value(user);
        EXPECT_TRUE(user);
        long m = 0;
        p.onlySomeReasons.inner.get_value(m);
        // Same bit numbering as in distribution points: keyCompromise 0x02 and cACompromise 0x04.
        EXPECT_EQ(m, 0x06);
        EXPECT_EQ(generalNames(p.distributionPoint.inner.fullName.inner), "URI:http://crl.example/ca.crl");
      });
      idp = true;
    }
  }
  EXPECT_TRUE(number && delta && idp);
  std::ostringstream summary;
  l.dump(summary);
  EXPECT_NE(summary.str().find(" Issuer [CN=Test CA,O=Kit Tests,C=US]"), std::string::npos) << summary.str();
  // The summary writes serials in lower-case hex without leading zeros, so 0A appears as 0xa. The
  // expected text stops before the digits of the fourth, long serial.
  EXPECT_NE(summary.str().find("\n 4 revoked certs.\n S#= 0xa\n S#= 0xb\n S#= 0xc\n S#= "), std::string::npos);
}

// 100,000 entries: both forms write back the same octets, and the kept form finds
// the last serial by reading one entry at a time.
TEST_F(OpensslCrl, HundredThousandEntries) {
  std::string index;
  // Just a size hint: a line takes 71 characters with a reason and 57 without, and the string
  // grows further when needed.
  index.reserve(100000 * 60);
  char serial[16];
  for (int i = 1; i <= 100000; ++i) {
    // Six digits keep the count even, as the index requires: 1 becomes 000001 and 100000 becomes
    // 0186A0.
    std::snprintf(serial, sizeof serial, "%06X", i);
    // Two entries in three carry a reason, so encoded entries differ in length and a search can't
    // step by a fixed size.
    index += indexLine(serial, i % 3 ? "240101000000Z,keyCompromise" : "240101000000Z");
  }
  const std::string d = gencrl(index, "big");
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, d), 0);
  // Compared raw, without kitHex, which spares building hex copies of a CRL this large.
  EXPECT_EQ(kitEncodeBytes(l), d);
  NTXASNCertificateListEx x;
  ASSERT_EQ(kitDecodeAll(x, d), 0);
  EXPECT_EQ(x.tbsCertList.revokedCertificates.get_child_count(), 100000);
  EXPECT_EQ(kitEncodeBytes(x), d);
  NTXASNInteger last;
  last.set_value(100000L);
  NTXASNRevokedCertificate e;
  NTXASNx500Name none;
  EXPECT_TRUE(l.tbsCertList.findRevokedCertificate(last, e, false, none));
  // One past the highest serial: the search has to go through the whole list and then report that
  // there is no match.
  NTXASNInteger missing;
  missing.set_value(100001L);
  EXPECT_FALSE(l.tbsCertList.findRevokedCertificate(missing, e, false, none));
}

// ------------------------------------------------------------------------ names

class OpensslNames : public OpensslX509 {
 protected:
  // A self-signed certificate with this -subj text and string mask; its subject.
  static void subject(const std::string& subj, const std::string& mask, NTXASNx500Name& name, std::string* subjectDer) {
    // The [dn] section stays empty because -subj supplies the name. string_mask decides which
    // string types openssl may choose for the values, and so affects the DER.
    kitWriteFile(dir->file("req.cnf"), "[req]\ndistinguished_name = dn\nstring_mask = " + mask + "\n[dn]\n");
    // The subject travels through a file because the shell doesn't interpret quotes, backslashes
    // or < and > in the result of "$(cat ...)" within double quotes. Written into the command
    // directly, they would be changed or break it.
    kitWriteFile(dir->file("subj.txt"), subj);
    kitSh(*dir, "openssl req -config req.cnf -x509 -key leaf.key -subj \"$(cat subj.txt)\" -days 1 -outform DER "
                "-out named.der");
    NTXASNx509Certificate c;
    ASSERT_EQ(kitDecodeAll(c, kitFile(*dir, "named.der")), 0);
    // Decoding the subject's own encoding into name gives the caller an object of its own, while c
    // ends with this function.
    ASSERT_EQ(kitDecodeAll(name, kitEncodeBytes(c.tbsCertificate.subject)), 0);
    if (subjectDer) *subjectDer = kitEncodeBytes(c.tbsCertificate.subject);
  }
  static std::string view(const std::string& nameopt) {
    // Shows named.der, which every subject() call overwrites, so view() always refers to the
    // latest subject.
    std::string s = kitSh(*dir, "openssl x509 -inform DER -in named.der -noout -subject -nameopt " + nameopt);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // Drops the "subject=" label by cutting at the first "="; later ones belong to the name and
    // stay.
    return s.substr(s.find('=') + 1);
  }
};

// RFC 2253 text equals openssl's wherever the two coincide: single-valued RDNs of
// C, O, OU, CN, L, ST and DC with printable ASCII values and the escapes both write.
TEST_F(OpensslNames, Rfc2253LikeOpenssl) {
  // In -subj text a backslash makes the next character literal, so a\+b is the single value a+b
  // and not the start of a multi-valued RDN. The rows cover commas, plus, quotes, angle brackets,
  // semicolons, a leading # and outer spaces, which RFC 2253 requires to be escaped.
  const char* subjects[] = {
      "/C=US/ST=Hessen/L=Frankfurt/O=Widgets/OU=Sales/CN=Server",
      "/DC=com/DC=example/CN=host",
      "/O=Widgets, Inc./CN=a\\+b",
      "/CN=quote\"back\\slash",
      "/CN=less<more>semi;",
      "/CN=#hash",
      "/CN= lead and trail ",
      "/O=a/OU=b/OU=c/CN=many parts",
  };
  for (const char* s : subjects) {
    NTXASNx500Name n;
    subject(s, "utf8only", n, nullptr);
    EXPECT_EQ(std::string(n.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()), view("RFC2253")) << s;
    // The values are plain ASCII, so the visible form must give the same text as the UTF-8 form.
    EXPECT_EQ(std::string(n.getRFC2253String(false, NTXASN_STRREP_VISIBLE).c_str()), view("RFC2253")) << s;
  }
}

// The slash form equals openssl's compat form for values without separators, and a
// name parsed from the slash text encodes to the subject openssl made of the same text.
TEST_F(OpensslNames, SlashFormAndDer) {
  struct Row {
    const char* subject;
    const char* slash;  // our slash text where it differs from openssl's compat form
  } rows[] = {
      {"/C=US/O=Widgets/CN=Server", nullptr},
      {"/C=DE/ST=Hessen/L=Frankfurt am Main/O=Kit (Tests)/OU=Unit 1/CN=host.example.com", nullptr},
      {"/O=Name with 'apostrophe' and: colon?/CN=(x)", nullptr},
      {"/CN=a=b/OU=x.y-z", "/CN=a\\=b/OU=x.y-z"},  // the separator "=" is escaped
  };
  for (const Row& r : rows) {
    NTXASNx500Name n;
    std::string opensslDer;
    subject(r.subject, "default", n, &opensslDer);
    NTXASNBuffer out;
    ASSERT_EQ(n.get_value_IA5(out), 0);
    // A null slash means that both texts agree, so openssl's own output serves as the expected
    // value.
    EXPECT_EQ(bytes(out), r.slash ? std::string(r.slash) : view("compat")) << r.subject;
    NTXASNx500Name parsed;
    // Parses the text given to openssl, not the slash form printed above, so for CN=a=b an
    // unescaped "=" inside a value must be accepted too.
    ASSERT_EQ(parsed.set_value_IA5(kitCursor(r.subject)), 0) << r.subject;
    // Equal DER means that the parser also chose the same string types as openssl under the
    // default mask, not just the same characters.
    EXPECT_EQ(kitHex(kitEncodeBytes(parsed)), kitHex(opensslDer)) << r.subject;
    EXPECT_EQ(NTXASNx500Name::compare(parsed, n), 0);
  }
}

// ------------------------------------------------------------------ end to end

// The road of one certificate: decode, names in RFC 2253 form, validity, every
// extension by its identifier, the signed octets, and its serial in the CA's CRL.
TEST_F(OpensslCrl, RoadOfOneCertificate) {
  const std::string d = issue("road",
                              "basicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n"
                              "subjectAltName = DNS:leaf.example\nsubjectKeyIdentifier = hash\n"
                              "authorityKeyIdentifier = keyid\nextendedKeyUsage = serverAuth\n",
                              "0x1234");
  // The signed part starts at offset 4, after the outer SEQUENCE header: tag 30, length marker 82
  // and two length octets, the form used for contents of 256 to 65535 octets.
  kitSh(*dir, "openssl asn1parse -inform DER -in road.der -strparse 4 -noout -out road.tbs");
  const std::string signedOctets = kitFile(*dir, "road.tbs");

  NTXASNx509Certificate c;
  ASSERT_EQ(kitDecodeAll(c, d), 0);
  const NTXASNTBSCertificate& t = c.tbsCertificate;
  EXPECT_EQ(std::string(t.subject.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()),
            "CN=leaf.example,O=Widgets,C=US");
  EXPECT_EQ(std::string(t.issuer.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()), "CN=Test CA,O=Kit Tests,C=US");
  long from = 0, to = 0;
  ASSERT_EQ(t.validity.notBefore.get_value(from), 0);
  ASSERT_EQ(t.validity.notAfter.get_value(to), 0);
  // openssl counts both dates from the same moment, so the difference is exact: 365 * 86400 =
  // 31,536,000 seconds.
  EXPECT_EQ(to - from, 365L * 86400);
  // Allows five minutes between issuing and this check, or for small clock differences, while
  // still catching a time zone error of an hour.
  EXPECT_LE(std::labs(from - static_cast<long>(std::time(nullptr))), 300L);
  int decoded = 0;
  const NTXASNx509Extensions& list = t.extensions.inner;
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNx509Extension& e = *list.get_element(static_cast<unsigned>(i));
    unsigned char* p;
    unsigned n;
    e.extnValue.get_value(p, n);
    const std::string v(reinterpret_cast<char*>(p), n);
    // The common base type lets one decode and encode below serve every extension, and the
    // unique_ptr frees the object even when an ASSERT returns early.
    std::unique_ptr<NTXASNObject> value;
    if (e.extnID.is_equal(EXT(BasicConstraints))) value.reset(new NTXASNXBasicConstraints);
    else if (e.extnID.is_equal(EXT(KeyUsage))) value.reset(new NTXASNXKeyUsage);
    else if (e.extnID.is_equal(EXT(SubjectAlternativeName))) value.reset(new NTXASNGeneralNames);
    else if (e.extnID.is_equal(EXT(SubjectKeyIdentifier))) value.reset(new NTXASNOctetString);
    else if (e.extnID.is_equal(EXT(AuthorityKeyIdentifier))) value.reset(new NTXASNXAuthorityKeyID);
    else if (e.extnID.is_equal(EXT(ExtendedKeyUsage))) value.reset(new NTXASNExtKeyUsage);
    // An identifier without a branch above leaves value null, so the test stops here before it is
    // dereferenced.
    ASSERT_TRUE(value) << "unknown extension " << i;
    ASSERT_EQ(kitDecodeAll(*value, v), 0);
    EXPECT_EQ(kitEncodeBytes(*value), v);
    ++decoded;
  }
  // One for each line of the section passed to issue(), so a dropped extension is noticed although
  // the loop would simply run fewer times.
  EXPECT_EQ(decoded, 6);
  // The signature covers these exact octets, so the kept copy has to match them; the next check
  // asks the same of a fresh encoding.
  EXPECT_EQ(kitHex(t.encodingAsRead), kitHex(signedOctets));
  EXPECT_EQ(kitEncodeBytes(t), signedOctets);

  // The certificate's serial is the second entry, so the search has to get past 0F first.
  const std::string crl = gencrl(indexLine("0F", "240101000000Z") + indexLine("1234", "240102000000Z,keyCompromise"),
                                 "road_crl");
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, crl), 0);
  // A serial is unique only within one issuer, so the CRL must come from the certificate's issuer
  // before a match means anything.
  EXPECT_EQ(NTXASNx500Name::compare(l.tbsCertList.issuer, t.issuer), 0);
  NTXASNRevokedCertificate e;
  EXPECT_TRUE(l.tbsCertList.findRevokedCertificate(t.serialNumber, e, true, t.issuer));
  EXPECT_EQ(kitHex(kitEncodeBytes(e.userCertificate)), kitHex(kitEncodeBytes(t.serialNumber)));
}

}  // namespace
