// The suite table, the parse forms, the default lists and the pruning forms.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslerror.h"

namespace {

// Holds the cipher-suite code to literal expectations and to the openssl command. A table of codes
// and names is compared with the library's suite table by position and by lookup. The other tests
// go through CipherSuite: text is parsed into a list of names, a setter checks the list against
// the rules of one protocol version and stores codes, and getters print those back as names or as
// the old digit strings. Case tables drive the parsing, version and pruning checks. The
// CipherSuite objects are local to the tests, so no state passes from one test to the next.
typedef CipherSuite::NameList Names;

// One expected entry. The rows must stay in the order of the library's table, because the two are
// compared index by index; a new suite goes at the same place in both.
struct Row {
  // Values up to 0xFFFF are the two-byte codes of SSLv3 and TLS; larger ones, such as 0x010080,
  // are the three-byte SSLv2 kinds.
  uint32_t code;
  const char* name;
  // The ECDHE rows have none. The low byte of 0xC009 is 09, for example, and that already stands
  // for 0x0009.
  const char* oldCode;  // null: none
};

// The suites of the cipher-suite tables, their names as the tables give them, and the
// old codes (two hex digits of the low byte, one digit per SSLv2 kind).
const Row kRows[] = {
  {0x0000, "TLS_RSA_WITH_NULL_NULL", "00"},
  {0x0001, "TLS_RSA_WITH_NULL_MD5", "01"},
  {0x0002, "TLS_RSA_WITH_NULL_SHA", "02"},
  {0x0003, "TLS_RSA_EXPORT_WITH_RC4_40_MD5", "03"},
  {0x0004, "TLS_RSA_WITH_RC4_128_MD5", "04"},
  {0x0005, "TLS_RSA_WITH_RC4_128_SHA", "05"},
  {0x0006, "TLS_RSA_EXPORT_WITH_RC2_CBC_40_MD5", "06"},
  {0x0008, "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA", "08"},
  {0x0009, "TLS_RSA_WITH_DES_CBC_SHA", "09"},
  {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", "0A"},
  {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA", "2F"},
  {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", "35"},
  {0x003B, "TLS_RSA_WITH_NULL_SHA256", "3B"},
  {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", "3C"},
  {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", "3D"},
  {0x0062, "TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA", "62"},
  {0x0064, "TLS_RSA_EXPORT1024_WITH_RC4_56_SHA", "64"},
  {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256", "9C"},
  {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384", "9D"},
  {0xC006, "TLS_ECDHE_ECDSA_WITH_NULL_SHA", nullptr},
  {0xC007, "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", nullptr},
  {0xC008, "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA", nullptr},
  {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", nullptr},
  {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", nullptr},
  {0xC010, "TLS_ECDHE_RSA_WITH_NULL_SHA", nullptr},
  {0xC011, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", nullptr},
  {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", nullptr},
  {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", nullptr},
  {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", nullptr},
  {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", nullptr},
  {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", nullptr},
  {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", nullptr},
  {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", nullptr},
  {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", nullptr},
  {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", nullptr},
  {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", nullptr},
  {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", nullptr},
  {0xFEFE, "SSL_RSA_FIPS_WITH_DES_CBC_SHA", "FE"},
  {0xFEFF, "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", "FF"},
  {0x010080, "SSL_CK_RC4_128_WITH_MD5", "1"},
  {0x020080, "SSL_CK_RC4_128_EXPORT40_WITH_MD5", "2"},
  {0x030080, "SSL_CK_RC2_128_CBC_WITH_MD5", "3"},
  {0x040080, "SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5", "4"},
  {0x060040, "SSL_CK_DES_64_CBC_WITH_MD5", "6"},
  {0x0700C0, "SSL_CK_DES_192_EDE3_CBC_WITH_MD5", "7"},
};

TEST(CipherSuiteTable, EveryRowOfTheTables) {
  std::size_t n = 0;
  const NTXSuiteInfo* t = ssl_suiteTable(&n);
  // Must stop the test on a mismatch: the loop indexes kRows with the library's count, so a longer
  // library table would read past the end of kRows.
  ASSERT_EQ(n, sizeof kRows / sizeof kRows[0]);
  for (std::size_t i = 0; i < n; ++i) {
    const Row& r = kRows[i];
    EXPECT_EQ(t[i].code, r.code) << r.name;
    EXPECT_STREQ(t[i].name, r.name);
    if (r.oldCode)
      EXPECT_STREQ(t[i].oldCode, r.oldCode) << r.name;
    else
      EXPECT_EQ(t[i].oldCode, nullptr) << r.name;
    // 0xFEFF is the largest two-byte code in the rows and 0x010080 the smallest SSLv2 one, so a
    // comparison with 0xFFFF separates the two kinds.
    const bool v2 = r.code > 0xFFFF;
    // Addresses are compared, not contents: both lookups have to return the table's own entry, so
    // landing on another row or returning a copy fails.
    EXPECT_EQ(ssl_findSuiteByCode(r.code, v2), &t[i]) << r.name;
    EXPECT_EQ(ssl_findSuiteByName(r.name), &t[i]) << r.name;
    // getCipherSpecName takes a code without an SSLv2 flag, so the three-byte kinds are left out.
    if (!v2) {
      EXPECT_STREQ(CipherSuite::getCipherSpecName(r.code), r.name);
    }
  }
  // Neither code has a row: 0x0007 falls in the gap between 0x0006 and 0x0008, and 0xC001 lies
  // before the first ECDHE entry. An unknown code gives null.
  EXPECT_EQ(CipherSuite::getCipherSpecName(0x0007), nullptr);
  EXPECT_EQ(CipherSuite::getCipherSpecName(0xC001), nullptr);
  // Lookup by name is case-sensitive; the same name in upper case is the row for 0x0035.
  EXPECT_EQ(ssl_findSuiteByName("tls_rsa_with_aes_256_cbc_sha"), nullptr);
}

// Our code for every standard name the openssl command also knows, and our name for
// every code it prints, agree with it.
TEST(CipherSuiteTable, NamesAgreeWithOpenssl) {
  // ALL, COMPLEMENTOFALL and security level 0 together make openssl list suites it normally holds
  // back, such as those without encryption, so more of the table can be compared. -V adds the code
  // bytes and -stdname the standard name.
  std::string cmd = std::string(ZOR_OPENSSL_BIN) + " ciphers -V -stdname 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::map<std::string, uint32_t> byName;
  std::map<uint32_t, std::string> byCode;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    unsigned hi = 0, lo = 0;
    char name[200];
    // A line starting "0xC0,0x30 - TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384" gives hi = 0xC0, lo =
    // 0x30 and the name. Lines of another shape fill fewer than three fields and are passed over.
    // The width 199 leaves room in name for the terminating null.
    if (std::sscanf(line, " 0x%x,0x%x - %199s", &hi, &lo, name) == 3) {
      // The shift binds tighter than the OR: 0xC0 << 8 | 0x30 is 0xC030, the form the suite table
      // uses.
      byName[name] = hi << 8 | lo;
      byCode[hi << 8 | lo] = name;
    }
  }
  // popen can succeed even when the shell does not find the program; that failure shows up here,
  // in the wait status that pclose returns.
  int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // If the output format changed and no line parsed, the lookups below would find nothing and the
  // loop would compare nothing, so a minimum count is demanded first.
  ASSERT_GT(byName.size(), 100u);
  int both = 0;
  std::size_t n = 0;
  const NTXSuiteInfo* t = ssl_suiteTable(&n);
  for (std::size_t i = 0; i < n; ++i) {
    // The maps hold two-byte codes, so the SSLv2 kinds have no counterpart in them.
    if (t[i].flags & SUITE_SSLV2) continue;
    // Name to code catches a wrong code under a known name; code to name, further down, catches a
    // different name under a known code. A suite that openssl does not know is skipped, not
    // failed.
    auto a = byName.find(t[i].name);
    if (a != byName.end()) {
      ++both;
      EXPECT_EQ(a->second, t[i].code) << t[i].name;
    }
    auto b = byCode.find(t[i].code);
    if (b != byCode.end()) {
      EXPECT_EQ(b->second, t[i].name);
    }
  }
  // Because unknown suites are skipped, a minimum overlap is needed to show that real comparisons
  // took place.
  EXPECT_GE(both, 20);
}

TEST(CipherSuiteDefaults, NoWeakSuiteAndTheClientsSuite) {
  // A newly constructed object already carries the default lists: SSLv2 and SSLv3 are empty, the
  // TLS versions filled.
  CipherSuite cs;
  EXPECT_TRUE(cs.isEmpty(CipherSuite::SSLV20));
  EXPECT_TRUE(cs.isEmpty(CipherSuite::SSLV30));
  EXPECT_STREQ(cs.getCipherNames(CipherSuite::TLSV10), "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA");
  EXPECT_STREQ(cs.getCipherNames(CipherSuite::TLSV11), "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA");
  for (int v = 0; v < CipherSuite::kVersions; ++v) {
    for (uint32_t c : cs.getCodes(CipherSuite::Version(v))) {
      // Version 0 is SSLV20, whose codes are looked up as SSLv2 kinds.
      const NTXSuiteInfo* s = ssl_findSuiteByCode(c, v == 0);
      ASSERT_NE(s, nullptr);
      std::string name = s->name;
      // These are substring matches, so DES also rules out 3DES, and EXPORT also covers
      // EXPORT1024.
      for (const char* weak : {"NULL", "EXPORT", "RC4", "DES", "MD5", "RC2"})
        EXPECT_EQ(name.find(weak), std::string::npos) << name;
      EXPECT_TRUE(s->flags & SUITE_FIPS) << name;
    }
  }
  std::vector<uint32_t> t12 = cs.getCodes(CipherSuite::TLSV12);
  // The loop below indexes the first four entries, so a shorter list has to stop the test here.
  ASSERT_GE(t12.size(), 4u);
  // Forward-secret AEAD first.
  for (int i = 0; i < 4; ++i) {
    // With start position 0, rfind can match at the beginning alone, which makes this a prefix
    // test.
    std::string name = ssl_findSuiteByCode(t12[i], false)->name;
    EXPECT_EQ(name.rfind("TLS_ECDHE_", 0), 0u) << name;
    EXPECT_NE(name.find("_GCM_"), std::string::npos) << name;
  }
  bool aes256 = false;
  // 0x0035 is TLS_RSA_WITH_AES_256_CBC_SHA, the suite that also leads the TLS 1.0 and 1.1
  // defaults; it has to be in the TLS 1.2 list as well, at whatever position.
  for (uint32_t c : t12) aes256 |= c == 0x0035;
  EXPECT_TRUE(aes256);
  // Two hex digits per suite in list order: 35 for 0x0035, then 2F for 0x002F.
  EXPECT_STREQ(cs.getOldCipherString(CipherSuite::TLSV10), "352F");
}

// An input and its expected result, shared by the name form and the old forms. An empty names
// string means that the input is accepted and yields an empty list, which is not the same as null.
struct ParseCase {
  const char* text;
  const char* names;  // joined by ','; null: raises
};

TEST(CipherSuiteParse, NameLists) {
  // Blanks around a name and empty items between commas are dropped, but a text without any name
  // is refused: an empty list has to be asked for with NONE, which cannot be mixed with suite
  // names. Names must match whole and in case, and a semicolon does not separate them.
  const ParseCase cases[] = {
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "TLS_RSA_WITH_AES_256_CBC_SHA"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA",
     "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA"},
    {" TLS_RSA_WITH_AES_256_CBC_SHA ,, TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 ",
     "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"SSL_CK_RC4_128_WITH_MD5", "SSL_CK_RC4_128_WITH_MD5"},
    {"NONE", ""},
    {" NONE ", ""},
    {"", nullptr},
    {" , ", nullptr},
    {"NONE,TLS_RSA_WITH_AES_256_CBC_SHA", nullptr},
    {"TLS_RSA_WITH_AES_256_CBC_SHAX", nullptr},
    {"tls_rsa_with_aes_256_cbc_sha", nullptr},
    {"TLS_RSA_WITH_AES_256_CBC_SHA;TLS_RSA_WITH_AES_128_CBC_SHA", nullptr},
    {"TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA", nullptr},
  };
  for (const ParseCase& c : cases) {
    try {
      Names n = CipherSuite::parse(c.text);
      // Reached when parse did not raise. The ASSERT ends the test for an input that should have
      // been refused, before the null pointer is compared with a string below.
      ASSERT_NE(c.names, nullptr) << "accepted: " << c.text;
      std::string joined;
      for (const std::string& s : n) joined += (joined.empty() ? "" : ",") + s;
      EXPECT_EQ(joined, c.names) << c.text;
    } catch (const NTXSSLException& e) {
      EXPECT_EQ(c.names, nullptr) << "refused: " << c.text;
      EXPECT_EQ(e.getError(), -41) << c.text;
    }
  }
}

TEST(CipherSuiteParse, OldForms) {
  // One digit per suite: 7621 gives the kinds 7, 6, 2 and 1 in that order. 5 and 8 have no kind,
  // and the blank and the letter are refused. Unlike the name form, an empty text is a valid empty
  // list.
  const ParseCase v2[] = {
    {"", ""},
    {"1", "SSL_CK_RC4_128_WITH_MD5"},
    {"7621", "SSL_CK_DES_192_EDE3_CBC_WITH_MD5,SSL_CK_DES_64_CBC_WITH_MD5,SSL_CK_RC4_128_EXPORT40_WITH_MD5,"
             "SSL_CK_RC4_128_WITH_MD5"},
    {"5", nullptr}, {"8", nullptr}, {"1 2", nullptr}, {"A", nullptr},
  };
  // Two hex digits per suite, in either case: 352F0A splits into 35, 2F and 0A, and FEFF into the
  // two suites FE and FF, not into the single code 0xFEFF. An odd number of digits, a pair without
  // a suite such as 07 or C0, and a leading blank are refused.
  const ParseCase v3[] = {
    {"", ""},
    {"35", "TLS_RSA_WITH_AES_256_CBC_SHA"},
    {"352F0A", "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA,TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"2f9c", "TLS_RSA_WITH_AES_128_CBC_SHA,TLS_RSA_WITH_AES_128_GCM_SHA256"},
    {"FEFF", "SSL_RSA_FIPS_WITH_DES_CBC_SHA,SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA"},
    {"00", "TLS_RSA_WITH_NULL_NULL"},
    {"3", nullptr}, {"353", nullptr}, {"07", nullptr}, {"C0", nullptr}, {"3G", nullptr}, {" 35", nullptr},
  };
  for (int form = 0; form < 2; ++form) {
    const ParseCase* cases = form ? v3 : v2;
    // The counts are taken from the arrays themselves; cases is a pointer, and sizeof on it would
    // give the size of the pointer.
    std::size_t n = form ? sizeof v3 / sizeof v3[0] : sizeof v2 / sizeof v2[0];
    for (std::size_t i = 0; i < n; ++i) {
      const ParseCase& c = cases[i];
      try {
        Names got = form ? CipherSuite::parse_oldAPI_V3(c.text) : CipherSuite::parse_oldAPI_V2(c.text);
        ASSERT_NE(c.names, nullptr) << "accepted: " << c.text;
        std::string joined;
        for (const std::string& s : got) joined += (joined.empty() ? "" : ",") + s;
        EXPECT_EQ(joined, c.names) << c.text;
      } catch (const NTXSSLException& e) {
        EXPECT_EQ(c.names, nullptr) << "refused: " << c.text;
        // The error code depends on the form: -40 from the SSLv2 parser, -41 from the other.
        EXPECT_EQ(e.getError(), form ? -41 : -40) << c.text;
      }
    }
  }
}

TEST(CipherSuiteParse, Duplicates) {
  EXPECT_TRUE(CipherSuite::cipherListHasNoDuplicates({}));
  // A and B are not suites: the check compares strings without looking them up.
  EXPECT_TRUE(CipherSuite::cipherListHasNoDuplicates({"A", "B"}));
  EXPECT_FALSE(CipherSuite::cipherListHasNoDuplicates({"A", "B", "A"}));
  // 352F35 parses without an error into three names, the first and last of them equal, so repeats
  // are found by this check and not by the parser.
  EXPECT_FALSE(CipherSuite::cipherListHasNoDuplicates(CipherSuite::parse_oldAPI_V3("352F35")));
}

// Which suites each version's list accepts; a refused list leaves the old one.
TEST(CipherSuiteSet, VersionRules) {
  struct Case {
    CipherSuite::Version v;
    const char* name;
    bool ok;
  };
  // In these rows the SSLv2 kinds fit the SSLv2 list alone, the SSL_RSA_FIPS names fit SSLv3 but
  // not TLS 1.0 or 1.2, and ECDHE, SHA256 and GCM suites are refused below TLS 1.2. NULL, EXPORT
  // and RC4 suites are accepted when a caller names them, although the defaults leave them out.
  const Case cases[] = {
    {CipherSuite::SSLV20, "SSL_CK_RC4_128_WITH_MD5", true},
    {CipherSuite::SSLV20, "TLS_RSA_WITH_AES_256_CBC_SHA", false},
    {CipherSuite::SSLV30, "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", true},
    {CipherSuite::SSLV30, "TLS_RSA_WITH_NULL_MD5", true},
    {CipherSuite::SSLV30, "TLS_RSA_WITH_AES_128_GCM_SHA256", false},
    {CipherSuite::SSLV30, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", false},
    {CipherSuite::SSLV30, "SSL_CK_RC4_128_WITH_MD5", false},
    {CipherSuite::TLSV10, "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", false},
    {CipherSuite::TLSV10, "TLS_RSA_EXPORT_WITH_RC4_40_MD5", true},
    {CipherSuite::TLSV10, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", false},
    {CipherSuite::TLSV11, "TLS_RSA_WITH_AES_256_CBC_SHA256", false},
    {CipherSuite::TLSV11, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", true},
    {CipherSuite::TLSV12, "TLS_ECDHE_ECDSA_WITH_NULL_SHA", true},
    {CipherSuite::TLSV12, "TLS_RSA_WITH_RC4_128_MD5", true},
    {CipherSuite::TLSV12, "SSL_RSA_FIPS_WITH_DES_CBC_SHA", false},
    {CipherSuite::TLSV12, "SSL_CK_DES_64_CBC_WITH_MD5", false},
  };
  for (const Case& c : cases) {
    CipherSuite cs;
    std::vector<uint32_t> before = cs.getCodes(c.v);
    // A suite that SSLv3 and TLS accept goes first, so a refusal comes after one good entry and a
    // half-stored list would be noticed. SSLv2 does not take that suite, so its list holds the
    // tested name alone.
    Names list = {"TLS_RSA_WITH_AES_128_CBC_SHA", c.name};
    if (c.v == CipherSuite::SSLV20) list = {c.name};
    try {
      cs.setList(c.v, list);
      EXPECT_TRUE(c.ok) << c.name;
      // The tested suite was last in the list, so its code has to be last among the stored ones.
      EXPECT_EQ(cs.getCodes(c.v).back(), ssl_findSuiteByName(c.name)->code);
    } catch (const NTXSSLException& e) {
      EXPECT_FALSE(c.ok) << c.name;
      EXPECT_EQ(e.getError(), c.v == CipherSuite::SSLV20 ? -40 : -41);
      EXPECT_EQ(cs.getCodes(c.v), before) << c.name;
    }
  }
}

// A list printed back parses alike, in both the name and the old forms.
TEST(CipherSuiteSet, PrintedListsParseBack) {
  CipherSuite cs;
  // The three calls leave a mix of explicitly set, emptied and default lists for the loop to go
  // through.
  cs.setSSLV20CipherString(CipherSuite::parse_oldAPI_V2("731"));
  cs.setSSLV30CipherString(CipherSuite::parse_oldAPI_V3("FF0A35"));
  cs.setTLSV11CipherString(CipherSuite::parse("NONE"));
  for (int v = 0; v < CipherSuite::kVersions; ++v) {
    CipherSuite::Version ver = CipherSuite::Version(v);
    std::string names = cs.getCipherNames(ver);
    CipherSuite other;
    // The defaults are emptied first, so a match can come from the reparsed list alone.
    other.clearAllLists();
    // An empty list prints as an empty string, which parse refuses, so NONE is parsed in its
    // place.
    other.setList(ver, names.empty() ? CipherSuite::parse("NONE") : CipherSuite::parse(names));
    EXPECT_EQ(other.getCodes(ver), cs.getCodes(ver)) << v;
  }
  EXPECT_STREQ(cs.getOldCipherString(CipherSuite::SSLV20), "731");
  EXPECT_STREQ(cs.getOldCipherString(CipherSuite::SSLV30), "FF0A35");
  EXPECT_STREQ(cs.getOldCipherString(CipherSuite::TLSV11), "");
  EXPECT_STREQ(cs.getCipherNames(CipherSuite::SSLV20),
               "SSL_CK_DES_192_EDE3_CBC_WITH_MD5,SSL_CK_RC2_128_CBC_WITH_MD5,SSL_CK_RC4_128_WITH_MD5");
}

TEST(CipherSuiteSet, DuplicateIsIndependent) {
  CipherSuite cs;
  // Differs from the empty SSLv3 default, so a copy that merely starts with default lists would be
  // caught.
  cs.setSSLV30CipherString({"TLS_RSA_WITH_AES_128_CBC_SHA"});
  // The caller owns the object that duplicate returns; the unique_ptr deletes it.
  std::unique_ptr<CipherSuite> copy(cs.duplicate());
  for (int v = 0; v < CipherSuite::kVersions; ++v)
    EXPECT_EQ(copy->getCodes(CipherSuite::Version(v)), cs.getCodes(CipherSuite::Version(v)));
  copy->clearAllLists();
  EXPECT_FALSE(cs.isEmpty(CipherSuite::SSLV30));
  for (int v = 0; v < CipherSuite::kVersions; ++v) EXPECT_TRUE(copy->isEmpty(CipherSuite::Version(v)));
}

// Returning a std::string makes EXPECT_EQ compare text with the expected literals; two char
// pointers would be compared by address.
std::string names(CipherSuite& cs, CipherSuite::Version v) { return cs.getCipherNames(v); }

// A full TLS 1.2 list, and the SSLv3 list with a FIPS and an export suite.
void fill(CipherSuite& cs) {
  // 17 stands for RC4_128 and DES_192_EDE3, in that order. TLS 1.0 and 1.1 are not set here and
  // keep their defaults.
  cs.setSSLV20CipherString(CipherSuite::parse_oldAPI_V2("17"));
  cs.setSSLV30CipherString(CipherSuite::parse_oldAPI_V3("FF0335"));
  // The order matters to the cases below: the ECDSA suite with AES_256 stands before the one with
  // AES_128, the reverse of what the Suite B calls produce.
  cs.setTLSV12CipherString(CipherSuite::parse(
    "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_ECDHE_RSA_WITH_RC4_128_SHA,"
    "TLS_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_NULL_SHA256,TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"));
}

TEST(CipherSuitePrune, Forms) {
  // apply is a plain function pointer; the lambdas in the table capture nothing and therefore
  // convert to it. v2, v3 and t12 are the lists expected once apply has run on what fill has set.
  struct Case {
    const char* what;
    void (*apply)(CipherSuite&);
    const char* v2;
    const char* v3;
    const char* t12;
  };
  // The prune calls remove suites and keep the rest in order. The ECC forms leave the SSLv2 list
  // alone, so pruning non-ECC suites empties SSLv3 while both SSLv2 kinds stay. "EC with RSA"
  // drops the ECDHE_RSA suites but not the plain RSA ones. The Suite B calls set their own order
  // instead of filtering: AES_128 comes first although fill put AES_256 first, and the 192-bit
  // form leaves just the AES_256 suite.
  const Case cases[] = {
    {"non-FIPS", [](CipherSuite& c) { c.pruneNonFIPSCipherSpecs(); }, "",
     "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA,TLS_RSA_WITH_AES_256_CBC_SHA",
     "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_AES_128_GCM_SHA256,"
     "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"ECC", [](CipherSuite& c) { c.pruneOffECCCipherSpecs(); }, "SSL_CK_RC4_128_WITH_MD5,SSL_CK_DES_192_EDE3_CBC_WITH_MD5",
     "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA,TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_AES_256_CBC_SHA",
     "TLS_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_NULL_SHA256"},
    {"non-ECC", [](CipherSuite& c) { c.pruneOffNonECCCipherSpecs(); },
     "SSL_CK_RC4_128_WITH_MD5,SSL_CK_DES_192_EDE3_CBC_WITH_MD5", "",
     "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_ECDHE_RSA_WITH_RC4_128_SHA,"
     "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"EC with RSA", [](CipherSuite& c) { c.pruneOffECWithRSACipherSpecs(); },
     "SSL_CK_RC4_128_WITH_MD5,SSL_CK_DES_192_EDE3_CBC_WITH_MD5",
     "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA,TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_AES_256_CBC_SHA",
     "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,TLS_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_NULL_SHA256,"
     "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"EC with DSA", [](CipherSuite& c) { c.pruneOffECWithDSACipherSpecs(); },
     "SSL_CK_RC4_128_WITH_MD5,SSL_CK_DES_192_EDE3_CBC_WITH_MD5",
     "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA,TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_AES_256_CBC_SHA",
     "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_ECDHE_RSA_WITH_RC4_128_SHA,TLS_RSA_WITH_AES_128_GCM_SHA256,"
     "TLS_RSA_WITH_NULL_SHA256"},
    {"Suite B", [](CipherSuite& c) { c.setSuiteBCipherSpecs(); }, "", "",
     "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {"Suite B 128", [](CipherSuite& c) { c.setSuiteB128BitCipherSpecs(); }, "", "",
     "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {"Suite B 192", [](CipherSuite& c) { c.setSuiteB192BitCipherSpecs(); }, "", "",
     "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
  };
  for (const Case& c : cases) {
    // The calls change the lists in place, so a case starts from a fresh, filled object.
    CipherSuite cs;
    fill(cs);
    c.apply(cs);
    EXPECT_EQ(names(cs, CipherSuite::SSLV20), c.v2) << c.what;
    EXPECT_EQ(names(cs, CipherSuite::SSLV30), c.v3) << c.what;
    EXPECT_EQ(names(cs, CipherSuite::TLSV12), c.t12) << c.what;
  }
}

TEST(CipherSuitePrune, FipsAndStepUpLists) {
  CipherSuite cs;
  fill(cs);
  cs.setFIPSCipherSpecs();
  // Supplies the default lists for comparison. fill had replaced the TLS 1.2 list, so a match
  // there shows that setFIPSCipherSpecs resets the list and does not merely prune it.
  CipherSuite def;
  EXPECT_TRUE(cs.isEmpty(CipherSuite::SSLV20));
  EXPECT_TRUE(cs.isEmpty(CipherSuite::SSLV30));
  for (auto v : {CipherSuite::TLSV10, CipherSuite::TLSV11, CipherSuite::TLSV12})
    EXPECT_EQ(cs.getCodes(v), def.getCodes(v));
  // Runs on the same object, whose SSLv3 list has just been found empty; 352F there afterwards
  // shows that this call fills lists.
  cs.setStepUpCipherSpecs();
  EXPECT_STREQ(cs.getOldCipherString(CipherSuite::SSLV30), "352F");
  EXPECT_STREQ(cs.getOldCipherString(CipherSuite::TLSV10), "352F");
}

}  // namespace
