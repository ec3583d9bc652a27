// The directory plug-in's values: attribute maps, printable texts, hosts from domain
// components, presence filters, and certificates and CRLs decoded from DER and from
// "{ASN}" text, compared with the DER the openssl command made.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/dirsource/vodoruz/src/ldapvalues.h"
#include "kit_openssl.h"
#include "kit_trace.h"
#include "kit_test_util.h"

namespace {

// Hexadecimal digits without separators, as a directory stores them.
std::string Digits(const std::string& b) {
  std::string h = kitHex(b), out;
  for (char c : h)
    if (c != ' ') out.push_back(c);
  return out;
}

std::string Text(const NTXBuffer* b) { return std::string((const char*)b->getValue(), b->getLength()); }

TEST(DirectoryValues, TheMapKeepsValuesOfOneNameInOrderWhateverTheCase) {
  LDAPAttributeMap m;
  addAttribute(m, "userCertificate", "one", 3);
  addAttribute(m, "cn", "abc", 0);
  addAttribute(m, "USERCERTIFICATE", "two", 3);
  addAttribute(m, "cn", nullptr, 0);
  EXPECT_EQ(m.size(), 3u);
  auto range = m.equal_range((char*)"usercertificate");
  ASSERT_EQ(std::distance(range.first, range.second), 2);
  EXPECT_EQ(Text(range.first->second), "one");
  EXPECT_EQ(Text(std::next(range.first)->second), "two");
  auto cn = m.find((char*)"CN");
  ASSERT_NE(cn, m.end());
  EXPECT_EQ(Text(cn->second), std::string("abc\0", 4));  // length 0: the text and its NUL
  releaseAttributes(m);
  EXPECT_TRUE(m.empty());
}

TEST(DirectoryValues, AddingAValueIsTracedUnderTheDirectoryComponent) {
  KitTraceCapture trace;
  LDAPAttributeMap m;
  addAttribute(m, "cn", "abc", 0);
  addAttribute(m, "cn", nullptr, 0);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_ENTRY, "addAttribute"), 2);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_EXIT, "addAttribute"), 2);
  releaseAttributes(m);
}

TEST(DirectoryValues, PrintableBytes) {
  EXPECT_TRUE(isPrintable((const unsigned char*)"abc", 3));
  EXPECT_FALSE(isPrintable((const unsigned char*)"a\x82" "c", 3));
  EXPECT_FALSE(isPrintable((const unsigned char*)"a\tc", 3));
  EXPECT_TRUE(isPrintable((const unsigned char*)"\x01", 0));
}

TEST(DirectoryValues, HostsFromDomainComponents) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ldap:///cn=CA1,dc=example,dc=com?certificateRevocationList",
       "ldap://example.com/cn=CA1,dc=example,dc=com?certificateRevocationList"},
      {"ldap:///cn=CA1,DC=Example,DC=Com", "ldap://Example.Com/cn=CA1,DC=Example,DC=Com"},
      {"ldaps:///cn=x,dc=a,dc=b?c", "ldaps://a.b/cn=x,dc=a,dc=b?c"},
      {"ldap:///o=x", "ldap:///o=x"},
      {"ldap://host1/o=x", "ldap://host1/o=x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(convertDCtoHost(NTXString(c.in)).c_str(), c.out) << c.in;
}

TEST(DirectoryValues, PresenceFilters) {
  EXPECT_STREQ(presenceFilter({NTXString("cACertificate")}).c_str(), "(cACertificate=*)");
  EXPECT_STREQ(presenceFilter({NTXString("certificateRevocationList;binary"), NTXString("certificateRevocationList")}).c_str(),
               "(|(certificateRevocationList;binary=*)(certificateRevocationList=*))");
  EXPECT_TRUE(serverIsDown(81));
  EXPECT_TRUE(serverIsDown(91));
  EXPECT_FALSE(serverIsDown(32));
}

// The dump of a value: the header, a line feed and the value's first 256 bytes at most.
TEST(DirectoryValues, AValueIsDumpedCutToItsFirst256Bytes) {
  std::string bytes(300, '\xEE');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  for (size_t length : {size_t{300}, size_t{256}, size_t{20}}) {
    const std::string value = bytes.substr(0, length);
    NTXBuffer v(value.size(), reinterpret_cast<const unsigned char*>(value.data()));
    KitTraceCapture trace;
    traceDirectoryValue(v, "Data Read Trace Limited to 256 Bytes");
    const std::vector<TraceRecord> records = trace.stop();
    const std::string shown = value.substr(0, 256);
    std::ostringstream expected;
    expected << "Data Read Trace Limited to 256 Bytes\n";
    NTXUtility::hexdump(expected, kitCursor(shown), NTXConstString("HEX"));
    int dumps = 0;
    for (const TraceRecord& r : records)
      if (r.component == NTXTRACE_COMP_DIR && r.type == NTXTRACE_TYPE_MESSAGE) {
        ++dumps;
        EXPECT_EQ(r.text, expected.str()) << length;
        EXPECT_EQ(r.file, "ldapdirmanager") << "the source unit of the manager, which reads the values";
      }
    EXPECT_EQ(dumps, 1) << length;
  }
}

class DirectoryDecoding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new KitTempDir();
    kitMakeCa(*dir_);
    kitSh(*dir_, "openssl ca -config ca.cnf -gencrl -out crl.pem && openssl crl -in crl.pem -outform DER -out crl.der");
  }
  static void TearDownTestSuite() { delete dir_; }

 public:
  static KitTempDir* dir() { return dir_; }

 private:
  static KitTempDir* dir_;
};
KitTempDir* DirectoryDecoding::dir_ = nullptr;

std::string Der(const NTXASNObject& o) { return kitEncodeBytes(o); }
void BinaryAndHex();

TEST_F(DirectoryDecoding, BinaryAndHexTextGiveTheSameCertificate) {
  std::string m;
  EXPECT_EQ(kitErrorOf([&] { BinaryAndHex(); }, &m), 0) << m;
}

void BinaryAndHex() {
  std::string der = kitFile(*DirectoryDecoding::dir(), "ca.der");
  NTXBuffer bin(der.size(), (const unsigned char*)der.data());
  std::unique_ptr<NTXASNx509Certificate> a(decodeDirectoryValue<NTXASNx509Certificate>(bin, "Data Read Trace Limited to 256 Bytes:"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kitHex(Der(*a)), kitHex(der));
  for (const char* marker : {"{ASN}", "{Asn}"}) {
    std::string text = std::string(marker) + Digits(der);
    NTXBuffer t(text.size() + 1, (const unsigned char*)text.c_str());
    std::unique_ptr<NTXASNx509Certificate> b(decodeDirectoryValue<NTXASNx509Certificate>(t, "h"));
    ASSERT_NE(b, nullptr) << marker;
    EXPECT_EQ(kitHex(Der(*b)), kitHex(der)) << marker;
  }
  std::string lower = "{asn}" + Digits(der);
  NTXBuffer l(lower.size() + 1, (const unsigned char*)lower.c_str());
  EXPECT_EQ(decodeDirectoryValue<NTXASNx509Certificate>(l, "h"), nullptr);
  NTXBuffer dn(13, (const unsigned char*)"cn=CA1,o=tst");
  EXPECT_EQ(decodeDirectoryValue<NTXASNx509Certificate>(dn, "h"), nullptr);
  NTXBuffer one(1, (const unsigned char*)"\x30");
  EXPECT_EQ(decodeDirectoryValue<NTXASNx509Certificate>(one, "h"), nullptr);  // one byte counts as text
}

TEST_F(DirectoryDecoding, ACrlDecodesAndBrokenValuesThrow) {
  std::string der = kitFile(*dir(), "crl.der");
  NTXBuffer bin(der.size(), (const unsigned char*)der.data());
  std::unique_ptr<NTXASNCertificateList> c(decodeDirectoryValue<NTXASNCertificateList>(bin, "h"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(kitHex(Der(*c)), kitHex(der));
  std::string odd = "{ASN}ABC";
  NTXBuffer o(odd.size() + 1, (const unsigned char*)odd.c_str());
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { decodeDirectoryValue<NTXASNCertificateList>(o, "h"); }, &message), 571002);
  EXPECT_EQ(message, "hexString.length() not divisible by 2 evenly");
  std::string bad = der.substr(0, der.size() / 2);
  NTXBuffer b(bad.size(), (const unsigned char*)bad.data());
  bool asn = false;
  try {
    decodeDirectoryValue<NTXASNCertificateList>(b, "h");
  } catch (const NTXASNException&) {
    asn = true;
  }
  EXPECT_TRUE(asn);
}

}  // namespace
