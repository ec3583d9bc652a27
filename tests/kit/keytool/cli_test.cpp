// The program's command line as a user meets it: usage texts against the golden files,
// exit statuses, the unused-option check, locales and the random and version commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_util.h"

namespace {

std::string golden(const std::string& name) { return kitReadFile(std::string(ZOR_KT_TEST_DIR) + "/usage/" + name); }

TEST(Usage, GoldenFiles) {
  KitTempDir d;
  const struct {
    std::vector<std::string> args;
    const char* file;
  } rows[] = {
      {{"-help"}, "general.txt"},          {{"-keydb", "-help"}, "keydb.txt"},
      {{"-cert", "-help"}, "cert.txt"},    {{"-certreq", "-help"}, "certreq.txt"},
      {{"-random", "-help"}, "random.txt"},
  };
  for (const auto& r : rows) {
    KtResult res = ktRun(d, r.args);
    EXPECT_EQ(res.status, 0) << r.file;
    EXPECT_EQ(res.out, golden(r.file)) << r.file;
  }
  const char* commands[] = {"keydb create",  "keydb changepw",  "keydb delete",    "keydb stashpw",   "keydb list",
                            "keydb convert", "keydb expiry",    "cert add",        "cert create",     "cert delete",
                            "cert details",  "cert export",     "cert receive",    "cert import",     "cert extract",
                            "cert getdefault", "cert setdefault", "cert list",     "cert rename",     "cert sign",
                            "cert validate", "certreq create",  "certreq delete",  "certreq details", "certreq extract",
                            "certreq list",  "certreq recreate", "random create"};
  for (const char* c : commands) {
    std::string s = c;
    std::string object = "-" + s.substr(0, s.find(' ')), action = "-" + s.substr(s.find(' ') + 1);
    std::string file = s;
    file[file.find(' ')] = '-';
    KtResult res = ktRun(d, {object, action, "-help"});
    EXPECT_EQ(res.status, 0) << c;
    EXPECT_EQ(res.out, golden(file + ".txt")) << c;
  }
  // "-help" creates nothing.
  ktRun(d, {"-keydb", "-create", "-db", "never.kdb", "-pw", KT_PW, "-help"});
  EXPECT_FALSE(ktContains(ktSh(d, "ls"), "never"));
}

TEST(Usage, LayoutOfTheOptionTable) {
  KitTempDir d;
  KtResult r = ktRun(d, {"-cert", "-add", "-help"});
  // 22 columns for the tag and its alternative.
  EXPECT_TRUE(ktContains(r.out, "\n-db | -crypto         Required\n")) << r.out;
  EXPECT_TRUE(ktContains(r.out, "\n-tokenlabel           Required if -crypto present\n"));
  EXPECT_TRUE(ktContains(r.out, "\n-trust                Optional <enable | disable>\n"));
  KtResult g = ktRun(d, {"-help"});
  EXPECT_TRUE(ktContains(g.out, "Object   Action       Description\n------   ------       -----------\n"));
  EXPECT_TRUE(ktContains(g.out, "\n-locale               Set the display language\n"));
}

struct StatusRow {
  std::vector<std::string> args;
  int status;
  const char* text;
};

TEST(ExitStatus, Table) {
  KitTempDir d;
  ktMakeDb(d);
  const StatusRow rows[] = {
      {{}, 201, "-Command usage-"},
      {{"keydb"}, 201, "QVNTX3020W Invalid object: keydb"},
      {{"-nothing"}, 1, "QVNTX3020W Invalid object: -nothing"},
      {{"-keydb"}, 201, "QVNTX3000W"},
      {{"-keydb", "-bogus"}, 203, "QVNTX3013W \"-bogus\" is not a valid action for this object."},
      {{"-cert", "-bogus"}, 204, "QVNTX3013W"},
      {{"-certreq", "-bogus"}, 205, "QVNTX3013W"},
      {{"-random", "-bogus"}, 223, "QVNTX3013W"},
      {{"-keydb", "-list", "-label", "x"}, 201, "QVNTX3022W An invalid parameter was provided for the command: -label"},
      {{"-keydb", "-list", "-lable", "x"}, 1, "QVNTX3043W Unknown parameter \"-lable\""},
      {{"-keydb", "-list", "-db", "a", "-db", "b"}, 201, "QVNTX3022W"},
      {{"-fips", "yes", "-version"}, 1, "QVNTX3024W Invalid value for parameter \"-fips\" (yes)."},
      {{"-fips", "TRUE", "-version"}, 0, "NTXCAPICMD"},
      {{"-version", "-list", "-anything"}, 1, "QVNTX3043W"},
      {{"-version", "-list"}, 0, "=========="},
      {{"-keydb", "-create"}, 206, "QVNTX3040W A required value for the command was not specified: -db"},
      {{"-keydb", "-create", "-db", "x.kdb", "-pw", KT_PW, "-type", "pkcs7"}, 230, "QVNTX3017W"},
      {{"-keydb", "-create", "-db", "x.kdb", "-pw", KT_PW, "-expire", "1x"}, 231, "QVNTX3024W"},
      {{"-keydb", "-create", "-db", "x.kdb", "-pw", KT_PW, "-expire", "-1"}, 217, "QVNTX3024W"},
      {{"-keydb", "-create", "-db", "x.kdb", "-pw", KT_PW, "-empty", "-populate"}, 1, "QVNTX3057W"},
      {{"-keydb", "-create", "-db", "x.kdb", "-pw", "weak", "-strong"}, 215, "QVNTX3048W"},
      {{"-keydb", "-create", "-db", "keys.kdb", "-pw", KT_PW}, 9, "QVNTX3036W"},
      {{"-keydb", "-create", "-db", "e.p12", "-pw", ""}, 206, "QVNTX3040W"},
      // The strength is judged before an empty password is refused.
      {{"-keydb", "-create", "-db", "e.p12", "-pw", "", "-strong"}, 215, "QVNTX3048W"},
      {{"-cert", "-list", "-db", "keys"}, 206, "QVNTX3040W A required value for the command was not specified: -db"},
      {{"-cert", "-list", "-db", "missing.kdb"}, 101, "QVNTX3012W The input file \"missing.kdb\" could not be found."},
      {{"-cert", "-list", "-db", "keys.kdb", "-pw", "wrong.password.1"}, 16, "QVNTX3026W"},
      {{"-cert", "-list", "Personal", "-db", "keys.kdb", "-pw", KT_PW}, 1, "QVNTX3024W"},
      {{"-cert", "-list", "site", "-db", "keys.kdb", "-pw", KT_PW}, 228, "QVNTX3024W"},
      {{"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW, "-expiry", "10001"}, 217, "QVNTX3024W"},
      {{"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW, "-expiry", "0000007"}, 217, "QVNTX3024W"},
      {{"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW}, 0, "No certificates were found."},
      {{"-cert", "-details", "-db", "keys.kdb", "-pw", KT_PW, "-label", "none"}, 117, "QVNTX3029W"},
      {{"-cert", "-delete", "-db", "keys.kdb", "-pw", KT_PW, "-label", "none"}, 117, "QVNTX3029W"},
      {{"-cert", "-getdefault", "-db", "keys.kdb", "-pw", KT_PW}, 219, "QVNTX3029W The database does not contain a certificate with label \"default\""},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-x509version", "4"}, 207, "QVNTX3025W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "o=x"}, 209, "QVNTX3024W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-expire", "0"}, 231, "QVNTX3024W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-expire", "4294967295"}, 129, "QVNTX3024W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-sig_alg", "md2"}, 221, "QVNTX3024W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-sig_alg", "MD2WithRSA"}, 221, "QVNTX3052W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-ca", "maybe"}, 229, "QVNTX3022W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-ku", "bogus"}, 1, "QVNTX3024W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=a", "-san_ipaddr", "1.2.3"}, 251, "QVNTX3050W"},
      {{"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-dn", "CN=a"}, 206, "QVNTX3044W No value for parameter \"-label\" was provided."},
      {{"-cert", "-add", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-file", "none.pem"}, 211, "QVNTX3012W"},
      {{"-cert", "-extract", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-target", "o", "-format", "Binary"}, 210, "QVNTX3024W"},
      {{"-random", "-create"}, 206, "QVNTX3040W"},
      {{"-random", "-create", "-length", "abc"}, 224, "QVNTX3042W Invalid value for parameter \"-length\" was specified: abc"},
      {{"-random", "-create", "-length", "13", "-strong"}, 225, "QVNTX3042W"},
      {{"-random", "-create", "-length", "126", "-strong"}, 226, "QVNTX3042W"},
      {{"-random", "-create", "-length", "2147483648"}, 226, "QVNTX3042W"},
      {{"-random", "-create", "-length", "13", "-strong", "-x"}, 1, "QVNTX3043W"},
      {{"-certreq", "-list", "-db", "keys.kdb", "-pw", KT_PW}, 0, "No certificate requests were found"},
      {{"-certreq", "-list", "-db", "keys.kdb", "-pw", KT_PW, "-label", "q"}, 117, "QVNTX3032W"},
      {{"-cert", "-list", "-crypto", "/nonexistent/module.so", "-tokenlabel", "t", "-pw", "1"}, 140,
       "QVNTX3026W The key file \"pkcs11\" does not exist or cannot be read."},
      {{"-keydb", "-list", "-crypto", "/nonexistent/module.so"}, 140, "QVNTX2140W"},
  };
  for (const auto& r : rows) {
    KtResult res = ktRun(d, r.args);
    std::string shown;
    for (const auto& a : r.args) shown += a + " ";
    EXPECT_EQ(res.status, r.status) << shown << "\n" << res.out << res.err;
    EXPECT_TRUE(ktContains(res.out, r.text)) << shown << "\n" << res.out;
  }
  // Nothing was created by the refused commands.
  EXPECT_FALSE(ktContains(ktSh(d, "ls"), "x.kdb"));
  EXPECT_FALSE(ktContains(ktSh(d, "ls"), "e.p12"));
}

TEST(ExitStatus, HelpWithAFailureEndsWithZero) {
  KitTempDir d;
  KtResult r = ktRun(d, {"-keydb", "-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ktContains(r.out, "QVNTX3000W"));
  r = ktRun(d, {"-help", "-keydb", "-bogus"});
  EXPECT_EQ(r.status, 0);
}

TEST(Locale, QueriesAndFallback) {
  KitTempDir d;
  KtResult q = ktRun(d, {"-locale", "?"});
  EXPECT_EQ(q.status, 0);
  EXPECT_TRUE(ktContains(q.out, "current locale: "));
  EXPECT_TRUE(ktContains(q.out, "CODESET is "));
  EXPECT_TRUE(ktContains(q.out, "Default converter is "));
  KtResult qq = ktRun(d, {"-locale", "??"});
  EXPECT_EQ(qq.status, 0);
  EXPECT_EQ(qq.out.rfind("ntxcapicmd locales:\n", 0), 0u) << qq.out;
  KtResult sv = ktRun(d, {"-locale", "sv", "-version"});
  EXPECT_EQ(sv.status, 0);
  EXPECT_TRUE(ktContains(sv.err, "\"sv\" catalog not found, using \"root\"")) << sv.err;
  KtResult plain = ktRun(d, {"-version"}, "LANG=de_DE.UTF-8");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
}

// A locale name of 55 characters is taken; one of 56 is refused with status 1.
TEST(Locale, NamesUpTo55Characters) {
  KitTempDir d;
  const std::string base = "de_DE_";
  KtResult fits = ktRun(d, {"-locale", base + std::string(55 - base.size(), 'X'), "-version"});
  EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
  KtResult longer = ktRun(d, {"-locale", base + std::string(56 - base.size(), 'X'), "-version"});
  EXPECT_EQ(longer.status, 1) << longer.out << longer.err;
}

// Inserts are read in the local code page: a Latin-1 byte comes out as that letter.
TEST(Locale, InsertsInTheLocalCodePage) {
  KitTempDir d;
  KtResult r = ktRun(d, {"caf\xe9"}, "LC_ALL=de_DE.iso88591");
  EXPECT_EQ(r.status, 201) << r.out << r.err;
  // Written out in the writer's own code page; never as a replacement character.
  EXPECT_TRUE(ktContains(r.out, "caf\xc3\xa9") || ktContains(r.out, "caf\xe9 ")) << r.out;
}

// The bundles that hold no texts of their own open without falling back (their texts
// come from their parents), and the locale query lists them.
TEST(Locale, BundlesWithoutTextsOfTheirOwn) {
  KitTempDir d;
  KtResult qq = ktRun(d, {"-locale", "??"});
  ASSERT_EQ(qq.status, 0);
  for (const char* locale : {"en", "pt", "zh_Hans"}) {
    KtResult r = ktRun(d, {"-locale", locale, "-version"});
    EXPECT_EQ(r.status, 0) << locale;
    EXPECT_FALSE(ktContains(r.err, "catalog not found")) << locale << ": " << r.err;
    EXPECT_TRUE(ktContains(qq.out, std::string("\n") + locale + "  ")) << locale << "\n" << qq.out;
  }
}

// A translated locale opens its own bundle and speaks its language; zh_tw is taken as
// zh_Hant_TW; a locale that falls back to the smaller Traditional Chinese bundle takes its
// long messages from root.
TEST(Locale, TranslatedBundlesSpeakTheirLanguage) {
  KitTempDir d;
  const struct {
    const char* locale;
    bool ownText;
    const char* fallback;  // the bundle opened instead, when there is none of the locale
  } rows[] = {{"de", true, ""},    {"fr", true, ""},    {"ja", true, ""},    {"pt_BR", true, ""},
              {"ru", true, ""},    {"zh_tw", true, ""}, {"zh_CN", true, ""}, {"zh_Hant_HK", false, "zh_Hant"}};
  KtResult english = ktRun(d, {"-keydb"});
  ASSERT_TRUE(ktContains(english.out + english.err, "QVNTX3000W An action must be specified")) << english.out;
  ASSERT_EQ(english.status, 201);  // the missing-action status, ended by the tool itself
  for (const auto& r : rows) {
    KtResult res = ktRun(d, {"-locale", r.locale, "-keydb"});
    EXPECT_EQ(res.status, english.status) << r.locale;
    const std::string all = res.out + res.err;
    EXPECT_TRUE(ktContains(all, "QVNTX3000W")) << r.locale << ": " << all;
    EXPECT_EQ(ktContains(all, "An action must be specified"), !r.ownText) << r.locale << ": " << all;
    if (*r.fallback == '\0')
      EXPECT_FALSE(ktContains(res.err, "catalog not found")) << r.locale << ": " << res.err;
    else
      EXPECT_TRUE(ktContains(res.err, std::string("\"") + r.locale + "\" catalog not found, using \"" + r.fallback + "\""))
          << r.locale << ": " << res.err;
  }
}

TEST(Random, LengthsAndStrength) {
  KitTempDir d;
  const struct {
    const char* length;
    bool strong;
    size_t chars;
  } rows[] = {{"1", false, 1},     {"16abc", false, 16},     {"200", false, 200},
              {"14", true, 14},     {"125", true, 125},
              // Without "-strong" no upper limit applies.
              {"70000", false, 70000}};
  for (const auto& r : rows) {
    std::vector<std::string> args = {"-random", "-create", "-length", r.length};
    if (r.strong) args.push_back("-strong");
    KtResult res = ktRun(d, args);
    ASSERT_EQ(res.status, 0) << r.length;
    ASSERT_EQ(res.out.size(), r.chars + 1) << r.length;
    EXPECT_EQ(res.out.back(), '\n');
    for (size_t i = 0; i < r.chars; ++i) {
      EXPECT_GE(res.out[i], 0x20);
      EXPECT_LE(res.out[i], 0x7E);
    }
  }
}

TEST(Version, NameRuleAndOurOwnRecord) {
  KitTempDir d;
  KtResult r = ktRun(d, {"-version"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("NTXCAPICMD\n==========\n@(#)CompanyName:      ", 0), 0u) << r.out;
  for (const char* f : {"@(#)LegalTrademarks:  ", "@(#)FileDescription:  ", "@(#)FileVersion:      ",
                        "@(#)InternalName:     ntxcapicmd\n", "@(#)LegalCopyright:   ",
                        "@(#)OriginalFilename: ntx8capicmd_64\n", "@(#)ProductName:      ",
                        "@(#)ProductVersion:   ", "@(#)ProductInfo:      "})
    EXPECT_TRUE(ktContains(r.out, f)) << f;
}

}  // namespace
