// Name records composed into name texts: the table of cases, the limits, and the
// core library's parser reading every composed text back into the attributes the
// record held (checked with openssl asn1parse).
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmdn.h"
#include "kit/keymgmt/ntxkmrfc1485.h"
#include "km_test.h"

namespace {

struct Fields {
  const char* cn = nullptr;
  const char* ou = nullptr;
  const char* o = nullptr;
  const char* l = nullptr;
  const char* st = nullptr;
  const char* pc = nullptr;
  const char* c = nullptr;
  const char* mail = nullptr;
  const char* dc = nullptr;
};

std::string compose(const Fields& f, int* rc) {
  _ntxkm_dnitem item{};
  item.commonName = const_cast<char*>(f.cn);
  item.orgUnit = const_cast<char*>(f.ou);
  item.organization = const_cast<char*>(f.o);
  item.locality = const_cast<char*>(f.l);
  item.stateOrProvince = const_cast<char*>(f.st);
  item.postalCode = const_cast<char*>(f.pc);
  item.country = const_cast<char*>(f.c);
  item.email = const_cast<char*>(f.mail);
  item.domainComponent = const_cast<char*>(f.dc);
  char* out = reinterpret_cast<char*>(1);
  *rc = KMCMS_ConvertDNItemTo2253String(&item, &out);
  std::string s = out ? out : "<null>";
  ntx_free(out, nullptr);
  return s;
}

// The attributes the core library's parser makes of the text, as "type=value" lines
// in DER order (openssl's names of the types).
std::string parsed(const std::string& text) {
  NTXASNx500Name name;
  NTXASNUtility::setRFC2253CName(name, NTXString(text.c_str()), false);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(name);
  KitTempDir d;
  kitWriteFile(d.file("n.der"), std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
  const std::string dump = kitSh(d, "openssl asn1parse -inform DER -in n.der");
  std::string out, type;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':', line.find("prim:") + 5);
    if (line.find("prim:") == std::string::npos || colon == std::string::npos) continue;
    const std::string value = line.substr(colon + 1);
    if (line.find("OBJECT") != std::string::npos) {
      type = value;
    } else {
      out += type + "=" + value + "\n";
    }
  }
  return out;
}

TEST(KmNames, Compose) {
  const struct {
    const char* why;
    Fields f;
    int rc;
    const char* text;
  } cases[] = {
      {"common name alone", {.cn = "Alice"}, 0, "CN=Alice"},
      {"several units and a quoted organization",
       {.cn = "Alice", .ou = "Sales,R&D", .o = "Example, Inc.", .c = "US"}, 0,
       "CN=Alice,OU=Sales,OU=R&D,O=\"Example, Inc.\",C=US"},
      {"an escaped comma is one unit", {.cn = "A", .ou = "a\\,b"}, 0, "CN=A,OU=\"a,b\""},
      {"an escaped backslash", {.cn = "A", .ou = "a\\\\b"}, 0, "CN=A,OU=a\\\\b"},
      {"a backslash before another character stays (escaped for the parser)", {.cn = "A", .ou = "a\\xb"}, 0,
       "CN=A,OU=a\\\\xb"},
      {"empty units leave nothing", {.cn = "A", .ou = "a,,b"}, 0, "CN=A,OU=a,OU=b"},
      {"a trailing comma", {.cn = "A", .ou = "a,b,"}, 0, "CN=A,OU=a,OU=b"},
      {"record order, every field", {.cn = "c", .ou = "u", .o = "o", .l = "l", .st = "s", .pc = "p", .c = "SE",
                                     .mail = "m@x", .dc = "example,com"}, 0,
       "CN=c,OU=u,O=o,L=l,ST=s,PC=p,C=SE,MAIL=m@x,DC=example,DC=com"},
      {"leading space", {.cn = " lead"}, 0, "CN=\" lead\""},
      {"trailing space", {.cn = "trail "}, 0, "CN=\"trail \""},
      {"each trigger", {.cn = "a#b", .o = "x;y", .l = "<l>", .st = "p+q", .pc = "k=v"}, 0,
       "CN=\"a#b\",O=\"x;y\",L=\"<l>\",ST=\"p+q\",PC=\"k=v\""},
      {"line break", {.cn = "a\nb"}, 0, "CN=\"a\nb\""},
      {"a quote cannot end the value", {.cn = "x", .o = "a\",O=\"Evil"}, 0, "CN=x,O=\"a\\\",O=\\\"Evil\""},
      {"UTF-8 as given", {.cn = "J\xc3\xb6rg \xe2\x82\xac"}, 0, "CN=J\xc3\xb6rg \xe2\x82\xac"},
      {"blank organization left out", {.cn = "A", .o = "   "}, 0, "CN=A"},
      {"blank common name", {.cn = "   ", .o = "X"}, 98, "<null>"},
      {"no common name", {.o = "X"}, 98, "<null>"},
  };
  for (const auto& c : cases) {
    int rc = -1;
    EXPECT_EQ(compose(c.f, &rc), c.text) << c.why;
    EXPECT_EQ(rc, c.rc) << c.why;
  }
  char* out = reinterpret_cast<char*>(1);
  EXPECT_EQ(KMCMS_ConvertDNItemTo2253String(nullptr, &out), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(out, reinterpret_cast<char*>(1));
  _ntxkm_dnitem item{};
  EXPECT_EQ(KMCMS_ConvertDNItemTo2253String(&item, nullptr), NTXKM_ERR_NULL_PARAMETER);
}

TEST(KmNames, ComposeLimits) {
  const std::string cn(900, 'c');
  const std::string o23(23, 'o'), o24(24, 'o');
  int rc = -1;
  EXPECT_EQ(compose({.cn = cn.c_str(), .o = o23.c_str(), .st = "   "}, &rc), "CN=" + cn + ",O=" + o23);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(compose({.cn = cn.c_str(), .o = o24.c_str()}, &rc), "<null>");
  EXPECT_EQ(rc, NTXKM_ERR_NUMBER_SIZE);
  // Many short units stay under the field limit but not under the text buffer.
  std::string units;
  for (int i = 0; i < 300; ++i) units += "u,";
  EXPECT_EQ(compose({.cn = "A", .ou = units.c_str()}, &rc), "<null>");
  EXPECT_EQ(rc, NTXKM_ERR_NUMBER_SIZE);
}

// The core library's parser reads back exactly the attributes of the record.
TEST(KmNames, ComposedTextsParseBack) {
  const struct {
    Fields f;
    const char* attributes;
  } cases[] = {
      {{.cn = "x", .o = "a\",O=\"Evil"}, "commonName=x\norganizationName=a\",O=\"Evil\n"},
      {{.cn = "Alice", .ou = "Sales,R\\,D", .o = "Example, Inc.", .c = "US"},
       "commonName=Alice\norganizationalUnitName=Sales\norganizationalUnitName=R,D\n"
       "organizationName=Example, Inc.\ncountryName=US\n"},
      {{.cn = "a\\xb+c"}, "commonName=a\\xb+c\n"},
      {{.cn = " both ", .dc = "example,com"}, "commonName= both \ndomainComponent=example\ndomainComponent=com\n"},
  };
  for (const auto& c : cases) {
    int rc = -1;
    const std::string text = compose(c.f, &rc);
    ASSERT_EQ(rc, 0) << text;
    const std::string got = parsed(text);
    // The parser may write the RDNs in either order; compare the sets of lines.
    std::multiset<std::string> want, have;
    std::istringstream w(c.attributes), h(got);
    for (std::string l; std::getline(w, l);) want.insert(l);
    for (std::string l; std::getline(h, l);) have.insert(l);
    EXPECT_EQ(have, want) << text << "\n" << got;
  }
}

TEST(KmNames, QuotingAndSplitting) {
  EXPECT_EQ(NeedQuoteCheck("plain", 5), 0);
  EXPECT_EQ(NeedQuoteCheck("a,b", 3), 1);
  EXPECT_EQ(NeedQuoteCheck("a\"b", 3), 1);
  EXPECT_THROW(NeedQuoteCheck(nullptr, 0), NTXException);
  std::vector<std::string> v;
  KMCMS_GetOUArray(v, "a\\,b,,c\\");
  EXPECT_EQ(v, (std::vector<std::string>{"a,b", "", "c"}));
  v.clear();
  KMCMS_GetOUArray(v, nullptr);
  EXPECT_TRUE(v.empty());
  char text[KM_DN_TEXT_SIZE] = "";
  EXPECT_THROW(KMCMS_AppendRFC2253String("v", 99, text, false), int);
  EXPECT_THROW(KMCMS_AppendRFC2253String("v", KM_DN_CN, nullptr, false), int);
  KMCMS_AppendRFC1485String("v", KM_DN_CN, text, false);
  KMCMS_AppendRFC1485String("w", KM_DN_O, text, true);
  EXPECT_STREQ(text, "CN=v, O=w");
  char* tag = KMCMS_GetDNNameFieldTag(KM_DN_MAIL);
  EXPECT_STREQ(tag, "MAIL");
  ntx_free(tag, nullptr);
  EXPECT_EQ(KMCMS_GetDNNameFieldTag(23), nullptr);
}

}  // namespace

namespace {

std::unique_ptr<NTXASNx500Name> nameOf(const std::vector<unsigned char>& der) {
  std::unique_ptr<NTXASNx500Name> name(new NTXASNx500Name);
  setDEREncoding(der.data(), static_cast<unsigned>(der.size()), *name);
  return name;
}

std::string field(const char* s) { return s ? s : "<null>"; }

// Hand-built names: (C=US), (O=X), (OU=a), (OU=b + OU=c); a BMPString common name;
// a title beside the common name; a common name that is no directory string.
const std::vector<unsigned char> kFourRdns = {
    0x30, 0x3B, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13, 0x02, 0x55, 0x53,
    0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x0A, 0x0C, 0x01, 0x58,
    0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x0B, 0x0C, 0x01, 0x61,
    0x31, 0x14, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x0B, 0x0C, 0x01, 0x62,
    0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x0B, 0x0C, 0x01, 0x63};
const std::vector<unsigned char> kBmpCommonName = {0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03,
                                                   0x55, 0x04, 0x03, 0x1E, 0x02, 0x00, 0x41};
const std::vector<unsigned char> kWithTitle = {0x30, 0x1A, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04,
                                               0x0C, 0x0C, 0x02, 0x44, 0x72, 0x31, 0x0B, 0x30, 0x09, 0x06,
                                               0x03, 0x55, 0x04, 0x03, 0x0C, 0x02, 0x42, 0x6F};
const std::vector<unsigned char> kSequenceValue = {0x30, 0x0E, 0x31, 0x0C, 0x30, 0x0A, 0x06, 0x03,
                                                   0x55, 0x04, 0x03, 0x30, 0x03, 0x02, 0x01, 0x05};

TEST(KmNames, Decompose) {
  _ntxkm_dnitem* d = KMCMS_GetDNFromAsnName(*nameOf(kFourRdns));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field(d->orgUnit), "a, b + c");
  EXPECT_EQ(field(d->country), "US");
  EXPECT_EQ(field(d->organization), "X");
  EXPECT_EQ(field(d->commonName), "<null>");
  EXPECT_EQ(field(d->email), "<null>");
  EXPECT_EQ(field(d->domainComponent), "<null>");
  ASSERT_EQ(d->derLength, kFourRdns.size());
  EXPECT_EQ(std::vector<unsigned char>(d->der, d->der + d->derLength), kFourRdns);
  NTXKM_FreeDNItem(d);
  d = KMCMS_GetDNFromAsnName(*nameOf(kBmpCommonName));
  EXPECT_EQ(field(d->commonName), "1e020041");
  NTXKM_FreeDNItem(d);
  d = KMCMS_GetDNFromAsnName(*nameOf(kWithTitle));
  EXPECT_EQ(field(d->commonName), "Bo");
  NTXKM_FreeDNItem(d);
  EXPECT_THROW(KMCMS_GetDNFromAsnName(*nameOf(kSequenceValue)), NTXASNException);
  char* cn = nullptr;
  char* c = nullptr;
  KMCMS_TakeApartDN(*nameOf(kFourRdns), &cn, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(cn, nullptr);
  EXPECT_EQ(field(c), "US");
  ntx_free(c, nullptr);
}

// A composed record parses into a name that decomposes into the same fields.
TEST(KmNames, ComposedRecordsDecomposeBack) {
  const Fields cases[] = {
      {.cn = "Alice", .ou = "Sales", .o = "Example, Inc.", .l = "Town", .st = "State", .c = "US"},
      {.cn = "x", .o = "a\",O=\"Evil"},
      {.cn = "J\xc3\xb6rg", .dc = "example,com"},
  };
  for (const Fields& f : cases) {
    int rc = -1;
    const std::string text = compose(f, &rc);
    ASSERT_EQ(rc, 0);
    // The text is UTF-8: parsed as UTF-8, not in the local code page.
    NTXASNx500Name name;
    NTXASNUtility::setRFC2253Name(name, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                                      static_cast<unsigned>(text.size())),
                                  NTXASN_STRREP_UTF8, false);
    _ntxkm_dnitem* d = KMCMS_GetDNFromAsnName(name);
    EXPECT_EQ(field(d->commonName), field(f.cn)) << text;
    EXPECT_EQ(field(d->orgUnit), field(f.ou)) << text;
    EXPECT_EQ(field(d->organization), field(f.o)) << text;
    EXPECT_EQ(field(d->locality), field(f.l)) << text;
    EXPECT_EQ(field(d->stateOrProvince), field(f.st)) << text;
    EXPECT_EQ(field(d->country), field(f.c)) << text;
    if (f.dc) {
      EXPECT_TRUE(field(d->domainComponent) == "example, com" || field(d->domainComponent) == "com, example")
          << field(d->domainComponent);
    }
    NTXKM_FreeDNItem(d);
  }
}

TEST(KmNames, ObjectIdentifiersAndTextUtilities) {
  NTXASNObjectID known, unknown;
  known.set_value(NTXASNOID::VALUE_CommonName, 4);
  const unsigned arcs[] = {1, 2, 3, 4};
  unknown.set_value(arcs, 4);
  char* dotted = KMCMS_GetOIDString(known);
  EXPECT_STREQ(dotted, "2.5.4.3");
  ntx_free(dotted, nullptr);
  char* name = KMCMS_GetOIDNameString(unknown);
  EXPECT_STREQ(name, "1.2.3.4");
  ntx_free(name, nullptr);
  // The bytes of an output buffer as a string, and an empty buffer as the empty string.
  NTXASNBuffer out;
  NTXString text("stale");
  KMCMS_GetAsString(text, out);
  EXPECT_EQ(text.length(), 0u);
  out.append("0.9.2342");
  KMCMS_GetAsString(text, out);
  EXPECT_STREQ(text.c_str(), "0.9.2342");
  EXPECT_EQ(text.length(), 8u);
  const struct {
    std::vector<unsigned char> tlv;
    const char* printable;
    const char* value;
  } cases[] = {
      {{0x13, 0x03, 0x41, 0x42, 0x43}, "ABC", "ABC"},
      {{0x13, 0x03, 0x41, 0x2A, 0x43}, nullptr, "A*C"},
      {{0x13, 0x02}, nullptr, nullptr},
      {{0x16, 0x03, 0x61, 0x40, 0x62}, "a@b", "a@b"},
      {{0x04, 0x02, 0x61, 0x00}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const NTXBuffer b(c.tlv.data(), static_cast<unsigned long>(c.tlv.size()));
    char* p = KMCMS_ExtractPrintableString(b);
    char* v = KMCMS_ExtractValueString(b);
    EXPECT_EQ(field(p), field(c.printable));
    EXPECT_EQ(field(v), field(c.value));
    ntx_free(p, nullptr);
    ntx_free(v, nullptr);
  }
  char* lines = nullptr;
  KMCMS_AppendString(&lines, "one");
  KMCMS_AppendString(&lines, "two");
  EXPECT_STREQ(lines, "one\ntwo");
  ntx_free(lines, nullptr);
}

}  // namespace
