// The extension keys of a description entry: each reader appends one extension whose
// identifier and value are checked against hand-built DER, with its critical flag; the
// refusals of malformed blocks; the default end of a private key usage period.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/testutils/ntxcertreader.h"
#include "kt_util.h"

namespace {

using XtnReader = bool (NTXCertificateReader::*)(std::istream&, NTXString&);

// Gives two upper-case digits a byte with no separators, the spelling the tables below use, so 01
// 02 reads "0102" and an empty buffer gives "". The three chars of t hold two digits and the
// closing NUL.
std::string xtnHex(const NTXBuffer& b) {
  std::string s;
  char t[3];
  for (unsigned i = 0; i < b.getLength(); ++i) {
    std::snprintf(t, sizeof t, "%02X", b.getValue()[i]);
    s += t;
  }
  return s;
}

// The text of a failure: the exception's reason, "kit" for a kit exception without one,
// "" when the entry is read.
std::string xtnFailure(const std::string& entry) {
  std::istringstream in(entry);
  try {
    // The constructor does the parsing, so a refused entry throws here. The reader itself is
    // dropped at once, because this helper reports only how the reading ended.
    NTXCertificateReader r(in);
  } catch (const NTXException& e) {
    std::ostringstream os;
    e.dump(os);
    std::string d = os.str();
    // The reason is cut out of the dumped text: it starts after "WHY" and the spaces behind it,
    // and runs to the end of that line. When no newline follows, the count passed to substr is
    // larger than what is left, and substr then returns the rest of the text.
    size_t at = d.find("WHY");
    if (at == std::string::npos) return "kit";
    size_t from = d.find_first_not_of(' ', at + 3);
    return d.substr(from, d.find('\n', at) - from);
  }
  // A row that expects a refusal also fails when its entry is read, since "" matches none of the
  // expected texts.
  return "";
}

// Reads the key's value with the reader alone and returns the reader.
std::unique_ptr<NTXCertificateReader> xtnRead(XtnReader read, const char* key, const std::string& rest) {
  // A reader can't be made here without an entry to read, so it gets a minimal one. That entry
  // must add no extension, because the callers expect exactly one after the call below.
  std::istringstream entry("Certificate= { TestGood= yes }");
  auto r = std::make_unique<NTXCertificateReader>(entry);
  std::istringstream in(rest);
  NTXString tok(key);
  // tok goes in holding the key and comes back holding the word after the value. Finding "NEXT"
  // there shows that the reader took its whole block, closing brace included, and nothing beyond
  // it. A reader that stopped early would leave "}" or a key instead.
  EXPECT_TRUE(((*r).*read)(in, tok)) << key;
  EXPECT_STREQ(tok.c_str(), "NEXT") << key << " " << rest;
  return r;
}

// Runs the readers one at a time, outside a full entry, so a wrong byte points at one reader. The
// rows for one key differ in order, defaults and boundary numbers, and a new default in a reader
// has to be matched here.
TEST(ExtensionKeys, EachAppendsItsExtension) {
  using R = NTXCertificateReader;
  const struct {
    // Pointer to the member function under test, which lets one loop drive readers that share a
    // signature.
    XtnReader read;
    const char* key;
    // What follows the key in the stream, ending in NEXT for the check in xtnRead. A "\n" inside
    // closes a value that runs to the end of its line, such as a name or a URI.
    const char* rest;
    // The whole encoded identifier with tag and length: 0603551D0E is tag 06, length 03, then 55
    // 1D 0E, which is 2.5.29.14.
    const char* oid;
    // The DER of the extension's own value, without the OCTET STRING that wraps it in a
    // certificate. In a KeyUsage the byte after the length counts unused bits: digitalSignature
    // (bit 0) and keyEncipherment (bit 2) make A0 with 5 unused, so 030205A0. PathLen= is decimal,
    // and 128 becomes 02020080, with a zero byte in front to keep it positive.
    // RequireExplicitPolicy= is hexadecimal, so 10 becomes 800110.
    const char* value;
    // The default depends on the key: without Critical=, the KeyUsage, BasicConstraints and
    // NameConstraints rows expect true, while the other rows that leave it out expect false.
    bool critical;
  } rows[] = {
      {&R::readSubjectKeyID, "SubjectKeyID=", "0102 NEXT", "0603551D0E", "04020102", false},
      {&R::readOCSPNoCheck, "OCSPNoCheck=", "NEXT", "06092B0601050507300105", "0500", false},
      {&R::readSubjectAltName, "SubjectAltName=", "{ GeneralName= { Choice= DNSName Type= C Value= a.example\n} } NEXT",
       "0603551D11", "300B8209612E6578616D706C65", false},
      {&R::readSubjectAltName, "SubjectAltName=",
       "{ Critical= yes GeneralName= { Choice= DNSName Type= C Value= a.example\n} } NEXT", "0603551D11",
       "300B8209612E6578616D706C65", true},
      {&R::readKeyUsage, "KeyUsage=", "{ } NEXT", "0603551D0F", "030100", true},
      {&R::readKeyUsage, "KeyUsage=", "{ Value= USAGE_none } NEXT", "0603551D0F", "030100", true},
      {&R::readKeyUsage, "KeyUsage=", "{ Critical= no } NEXT", "0603551D0F", "030100", false},
      {&R::readKeyUsage, "KeyUsage=", "{ Critical= Yes } NEXT", "0603551D0F", "030100", true},
      {&R::readKeyUsage, "KeyUsage=", "{ Value= USAGE_digitalSignature Value= USAGE_keyEncipherment } NEXT",
       "0603551D0F", "030205A0", true},
      {&R::readKeyUsage, "KeyUsage=", "{ Value= USAGE_nonRepudiation Value= USAGE_dataEncipherment } NEXT",
       "0603551D0F", "03020450", true},
      {&R::readKeyUsage, "KeyUsage=",
       "{ Value= USAGE_keyAgreement Value= USAGE_keyCertSign Value= USAGE_cRLSign Value= USAGE_encipherOnly } NEXT",
       "0603551D0F", "0302000F", true},
      {&R::readKeyUsage, "KeyUsage=", "{ Value= USAGE_decipherOnly } NEXT", "0603551D0F", "0303070080", true},
      {&R::readExtKeyUsage, "ExtKeyUsage=", "{ Value= USAGE_serverAuth Value= USAGE_ANY Value= USAGE_serverAuth } NEXT",
       "0603551D25", "301A06082B06010505070301" "0604551D2500" "06082B06010505070301", false},
      {&R::readExtKeyUsage, "ExtKeyUsage=", "{ Critical= y Value= USAGE_clientAuth Value= USAGE_OCSPSigning } NEXT",
       "0603551D25", "301406082B0601050507030206082B06010505070309", true},
      {&R::readExtKeyUsage, "ExtKeyUsage=", "{ } NEXT", "0603551D25", "3000", false},
      {&R::readBasicConstraints, "BasicConstraints=", "{ Critical= yes } NEXT", "0603551D13", "3000", true},
      {&R::readBasicConstraints, "BasicConstraints=", "{ } NEXT", "0603551D13", "3000", true},
      {&R::readBasicConstraints, "BasicConstraints=", "{ PathLen= 0 } NEXT", "0603551D13", "30060101FF020100", true},
      {&R::readBasicConstraints, "BasicConstraints=", "{ IsCA= yes Critical= no } NEXT", "0603551D13", "30030101FF",
       false},
      {&R::readBasicConstraints, "BasicConstraints=", "{ IsCA= no PathLen= 4294967295 } NEXT", "0603551D13",
       "3007020500FFFFFFFF", true},
      {&R::readBasicConstraints, "BasicConstraints=", "{ PathLen= 128 } NEXT", "0603551D13", "30070101FF02020080", true},
      {&R::readBasicConstraints, "BasicConstraints=", "{ IsCA= no PathLen= 2147483648 IsCA= no } NEXT", "0603551D13",
       "30070205008000000" "0", true},
      {&R::readPrivateKeyUsagePeriod, "PrivateKeyUsagePeriod=",
       "{ NotBefore= 2020 1 31 0 0 0 NotAfter= 2039 1 31 0 0 0 } NEXT", "0603551D10",
       "3022800F32303230303133313030303030305A810F32303339303133313030303030305A", false},
      {&R::readPrivateKeyUsagePeriod, "PrivateKeyUsagePeriod=",
       "{ Critical= yes NotAfter= 2039 1 31 0 0 0 NotBefore= 2020 1 31 0 0 0 } NEXT", "0603551D10",
       "3022800F32303230303133313030303030305A810F32303339303133313030303030305A", true},
      {&R::readCRLDistributionPoints, "CRLDistributionPoints=",
       "{ DistributionPoint= { DistributionPointName= { FullName= { GeneralName= { Choice= UniformResID Type= C "
       "Value= http://c/\n} } } } } NEXT",
       "0603551D1F", "3011300FA00DA00B8609687474703A2F2F632F", false},
      {&R::readCRLDistributionPoints, "CRLDistributionPoints=", "{ Critical= yes DistributionPoint= { Reasons= 60 } } NEXT",
       "0603551D1F", "3006300481020560", true},
      {&R::readCRLDistributionPoints, "CRLDistributionPoints=",
       "{ DistributionPoint= { CRLIssuer= { GeneralName= { Choice= DNSName Type= C Value= i\n} } } "
       "DistributionPoint= { } } NEXT",
       "0603551D1F", "30093005A2038201693000", false},
      {&R::readAuthorityInfoAccess, "AuthorityInfoAccess=",
       "{ AccessDescription= { accessMethod= 1.3.6.1.5.5.7.48.1 accessLocation= { Choice= UniformResID Type= C "
       "Value= http://o/\n} } } NEXT",
       "06082B06010505070101", "3017301506082B060105050730018609687474703A2F2F6F2F", false},
      {&R::readNameConstraints, "NameConstraints=",
       "{ ExcludedSubtrees= { GeneralSubtree= { GeneralName= { Choice= DNSName Type= C Value= .x\n} } } } NEXT",
       "0603551D1E", "3008A106300482022E78", true},
      {&R::readNameConstraints, "NameConstraints=",
       "{ Critical= no PermittedSubtrees= { GeneralSubtree= { GeneralName= { Choice= DNSName Type= C Value= .a\n} } } "
       "PermittedSubtrees= { GeneralSubtree= { GeneralName= { Choice= DNSName Type= C Value= .b\n} } } } NEXT",
       "0603551D1E", "300EA00C300482022E61300482022E62", false},
      {&R::readNameConstraints, "NameConstraints=", "{ } NEXT", "0603551D1E", "3000", true},
      {&R::readCertificatePolicies, "CertificatePolicies=", "{ PolicyInformation= { PolicyIdentifier= 1.2.3.4.5 } } NEXT",
       "0603551D20", "3008300606042A030405", false},
      {&R::readCertificatePolicies, "CertificatePolicies=",
       "{ PolicyInformation= { PolicyQualifiers= { CPSuri= http://p/\n} PolicyIdentifier= 1.2.3.4.5 } } NEXT",
       "0603551D20", "3021301F06042A0304053017301506082B06010505070201160968747470" "3A2F2F702F", false},
      {&R::readPolicyMappings, "PolicyMappings=",
       "{ Critical= yes PolicyMapping= { SubjectDomainPolicy= 1.2.4 IssuerDomainPolicy= 1.2.3 } } NEXT", "0603551D21",
       "300A300806022A0306022A04", true},
      {&R::readPolicyConstraints, "PolicyConstraints=", "{ RequireExplicitPolicy= 10 } NEXT", "0603551D24",
       "3003800110", false},
      {&R::readPolicyConstraints, "PolicyConstraints=", "{ InhibitPolicyMapping= 0 Critical= yes } NEXT", "0603551D24",
       "3003810100", true},
  };
  for (const auto& row : rows) {
    // Many rows share a key, so the trace carries the block as well to tell which one failed.
    SCOPED_TRACE(std::string(row.key) + " " + row.rest);
    auto r = xtnRead(row.read, row.key, row.rest);
    // Stops the test on a wrong count, since the lines below index the first element. Each row has
    // a fresh reader, so nothing is carried over from the row before.
    ASSERT_EQ(r->extensions.size(), 1u);
    EXPECT_EQ(xtnHex(r->extensions[0].oid), row.oid);
    EXPECT_EQ(xtnHex(r->extensions[0].value), row.value);
    EXPECT_EQ(r->extensions[0].critical, row.critical);
  }
}

// Reads a complete entry through the constructor, so this also covers the step from a key's name
// to its reader, which the table above bypasses.
TEST(ExtensionKeys, KeysGivenTwiceAddTwoExtensionsInFileOrder) {
  std::istringstream in(
      "Certificate= { KeyUsage= { } SubjectKeyID= 01 OCSPNoCheck= KeyUsage= { Value= USAGE_cRLSign } "
      "AuthorityKeyID= { KeyID= 02 } IssuerAltName= { GeneralName= { Choice= DNSName Type= C Value= i\n} } "
      "Extension= { OID= 1 2 3\nValue= 0500 } }");
  NTXCertificateReader r(in);
  ASSERT_EQ(r.extensions.size(), 7u);
  // The last one comes from the generic Extension= key: 1 2 3 is encoded as 2A 03, because the
  // first two numbers share a byte, 1 * 40 + 2 = 42 = 2A.
  const char* oids[] = {"0603551D0F", "0603551D0E", "06092B0601050507300105", "0603551D0F",
                        "0603551D23", "0603551D12", "06022A03"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(xtnHex(r.extensions[i].oid), oids[i]) << i;
  // Index 3 is the second KeyUsage=. cRLSign is bit 6, so the byte is 02 with one unused bit. The
  // first, empty block would give 030100, so this shows that the two were neither merged nor
  // swapped.
  EXPECT_EQ(xtnHex(r.extensions[3].value), "03020102");
}

// The rows cover missing braces, input that ends inside a block, keys in the wrong block, and bad
// values. Names are case-sensitive: usage_cRLSign and AccessMethod= are refused. PathLen=
// 4294967296 is one more than the largest value accepted in the table above.
TEST(ExtensionKeys, MalformedBlocksAreRefused) {
  const struct {
    const char* entry;
    const char* error;
  } rows[] = {
      // The key takes no value: the word after it is offered as a key.
      {"Certificate= { OCSPNoCheck= yes }", "Syntax error found."},
      {"Certificate= { KeyUsage= Value= USAGE_cRLSign }", "Syntax error found."},
      {"Certificate= { KeyUsage= { Value= USAGE_cRLSign", "Syntax error found."},
      {"Certificate= { KeyUsage= { Value= USAGE_cRLSign IsCA= yes } }", "Syntax error found."},
      {"Certificate= { KeyUsage= { Value= } }", "Bad KeyUsage value."},
      {"Certificate= { KeyUsage= { Value= usage_cRLSign } }", "Bad KeyUsage value."},
      {"Certificate= { ExtKeyUsage= { Value= usage_serverAuth } }", "Bad ExtKeyUsage value."},
      {"Certificate= { ExtKeyUsage= { Value= USAGE_cRLSign } }", "Bad ExtKeyUsage value."},
      {"Certificate= { BasicConstraints= { PathLen= 4294967296 } }", "Failed to read the line."},
      {"Certificate= { BasicConstraints= { PathLen= -1 } }", "Failed to read the line."},
      {"Certificate= { PrivateKeyUsagePeriod= { } }", "Syntax error found."},
      {"Certificate= { PrivateKeyUsagePeriod= { NotBefore= +0 SEC", "Syntax error found."},
      {"Certificate= { CRLDistributionPoints= { DistributionPoint= DistributionPointName= { FullName= { } } } }",
       "Syntax error found."},
      {"Certificate= { CRLDistributionPoints= { DistributionPoint= { Critical= yes } } }", "Syntax error found."},
      {"Certificate= { CRLDistributionPoints= { DistributionPoint= { Reasons= 6G } } }",
       "Invalid hex representation."},
      {"Certificate= { AuthorityInfoAccess= { AccessDescription= { AccessMethod= 1.2 } } }", "Syntax error found."},
      {"Certificate= { AuthorityInfoAccess= { accessMethod= 1.2 } }", "Syntax error found."},
      {"Certificate= { NameConstraints= { GeneralSubtree= { } } }", "Syntax error found."},
      {"Certificate= { CertificatePolicies= { PolicyInformation= { PolicyQualifiers= { UserNotice= x } } } }",
       "Syntax error found."},
      {"Certificate= { CertificatePolicies= { PolicyInformation= PolicyIdentifier= 1.2 } }", "Syntax error found."},
      {"Certificate= { PolicyMappings= { PolicyMapping= { IssuerDomainPolicy= x } } }", "Failed to read the line."},
      {"Certificate= { PolicyConstraints= { RequireExplicitPolicy= 1X } }", "Invalid hex representation."},
      {"Certificate= { PolicyConstraints= { Critical= yes SkipCerts= 1 } }", "Syntax error found."},
      {"Certificate= { SubjectKeyID= { } }", "Invalid hex representation."},
  };
  // The reason is compared as a whole, so a refusal for a different cause than the row means is
  // also a failure.
  for (const auto& row : rows) EXPECT_EQ(xtnFailure(row.entry), row.error) << row.entry;
}

// The items the chain of the description-file test leaves out, built into a certificate
// and shown by openssl.
TEST(ExtensionKeys, TheLessCommonItemsReachTheBuiltCertificate) {
  // The library is initialised before the list is read, because this test goes on to a built
  // certificate and not just to parsed extensions.
  ASSERT_EQ(NTXKM_Init(), 0);
  std::istringstream in(
      "Certificate= { ID= 1 IssuerID= 1 ModulusBits= 2048 SigAlgID= SHA256WithRSASignature SerialNumber= 02\n"
      "Validity= { NotBefore= +0 SEC }\n"
      "BasicConstraints= { PathLen= 2147483648 }\n"
      "CRLDistributionPoints= { DistributionPoint= { Reasons= 60 CRLIssuer= { GeneralName= { Choice= DNSName "
      "Type= C Value= i.example\n} } } }\n"
      "CertificatePolicies= { PolicyInformation= { PolicyIdentifier= 2.5.29.32.0 PolicyQualifiers= { CPSuri= "
      "http://i.example/cps\n} } }\n"
      "PolicyConstraints= { InhibitPolicyMapping= 1 } }\n");
  NTXCertificateReaderList list(1);
  list.read(in, nullptr);
  // The entry names itself as its issuer (ID= and IssuerID= are both 1), so a single one is
  // enough. It is fetched below as item 1, not 0.
  ASSERT_EQ(list.size(), 1u);
  KitTempDir d;
  NTXBuffer der = NTXASNUtility::getDEREncoding(*list[1]->certificate);
  // The length is passed explicitly because DER may contain zero bytes, at which a string made
  // from the pointer alone would end.
  kitWriteFile(d.file("c.der"), std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
  int st = 0;
  std::string text = ktSh(d, "openssl x509 -inform DER -in c.der -noout -text", &st);
  ASSERT_EQ(st, 0) << text;
  // Reasons= 60 is 0110 0000, bits 1 and 2, which openssl names Key Compromise and CA Compromise.
  // The path length is 2 to the power 31, one more than a signed 32-bit number holds, so a sign
  // error on the way would show here.
  for (const char* part : {"CA:TRUE, pathlen:2147483648", "Key Compromise, CA Compromise", "DNS:i.example",
                           "X509v3 Any Policy", "CPS: http://i.example/cps", "Inhibit Policy Mapping:1"})
    EXPECT_TRUE(ktContains(text, part)) << part << "\n" << text;
}

// The year of a GeneralizedTime at the end of a DER value.
std::string xtnNotAfter(const NTXBuffer& value) {
  std::string v(reinterpret_cast<const char*>(value.getValue()), value.getLength());
  // The value ends in fourteen digits, YYYYMMDDHHMMSS, and a "Z", so the last 15 bytes less one
  // are the time. All fourteen are returned, and callers cut off the 4 or 8 they need. A value
  // shorter than 15 bytes makes substr throw.
  return v.substr(v.size() - 15, 14);
}

TEST(ExtensionKeys, AUsagePeriodWithoutItsEndLastsOneCalendarYear) {
  // The clock is taken before the reading, so the year found here can't be later than the one the
  // reader sees.
  std::time_t now = std::time(nullptr);
  std::tm before;
  gmtime_r(&now, &before);
  auto r = xtnRead(&NTXCertificateReader::readPrivateKeyUsagePeriod, "PrivateKeyUsagePeriod=",
                   "{ NotBefore= 2020 1 31 0 0 0 } NEXT");
  ASSERT_EQ(r->extensions.size(), 1u);
  const std::string end = xtnNotAfter(r->extensions[0].value);
  char want[16];
  // tm_year counts from 1900, so adding 1901 gives the next year: 125 stands for 2025 and yields
  // "2026".
  std::snprintf(want, sizeof want, "%04d", before.tm_year + 1901);
  // The year after the one of reading (the reading may cross into a new year).
  char later[16];
  std::snprintf(later, sizeof later, "%04d", before.tm_year + 1902);
  // NotBefore= is in 2020, yet the expected end follows the current year: the default is counted
  // from the time of reading, not from the start of the period.
  EXPECT_TRUE(end.substr(0, 4) == want || end.substr(0, 4) == later) << end;
  // 38 digits are 19 bytes: the SEQUENCE header (2) and the whole NotBefore field (2 + 15). The
  // rest depends on the clock and is left out.
  EXPECT_EQ(xtnHex(r->extensions[0].value).substr(0, 38), "3022800F32303230303133313030303030305A");
}

// Run again under faketime on 29 February: the default end is 1 March of the next year,
// a date that exists.
TEST(ExtensionKeys, AUsagePeriodFromTheLeapDayEndsOnTheFirstOfMarch) {
  // The test plays two parts. Started normally it launches its own binary with this variable set,
  // and that second process does the real check. The return below keeps the second process from
  // launching a third.
  if (std::getenv("ZOR_KT_LEAP_DAY_RUN")) {
    auto r = xtnRead(&NTXCertificateReader::readPrivateKeyUsagePeriod, "PrivateKeyUsagePeriod=",
                     "{ NotBefore= +0 SEC } NEXT");
    ASSERT_EQ(r->extensions.size(), 1u);
    // One year after 2028-02-29 would be 2029-02-29, which doesn't exist, so the date moves on to
    // 20290301.
    EXPECT_EQ(xtnNotAfter(r->extensions[0].value).substr(0, 8), "20290301");
    return;
  }
  char self[4096];
  // readlink adds no terminating NUL, hence the byte held back here and the zero written at n
  // below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  // Options already in ASAN_OPTIONS are kept, with a colon added only if there are some. The
  // link-order check is turned off because faketime preloads its library ahead of the sanitizer's
  // runtime, which would otherwise refuse to start.
  std::string cmd = std::string("ZOR_KT_LEAP_DAY_RUN=1 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                "verify_asan_link_order=0 ") +
                    ZOR_FAKETIME_BIN + " '2028-02-29 12:00:00' " + self +
                    " --gtest_filter=ExtensionKeys.AUsagePeriodFromTheLeapDayEndsOnTheFirstOfMarch 2>&1";
  int status = -1;
  std::string out = kitRun(cmd, &status);
  EXPECT_EQ(status, 0) << out;
  // Exit status 0 isn't enough, because a filter that matches no test also ends with 0. If this
  // test is renamed, the filter above must change with it, and this line catches a mismatch.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
