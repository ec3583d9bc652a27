// The command line, the "-dn" parser, the number test and the extension-option parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit/keytool/ntxcapiext.h"
#include "kit_test_util.h"

#include <unistd.h>
#include <cstdlib>
// The string-stream header is an old one: its notice is not wanted here.
#pragma push_macro("__DEPRECATED")
#undef __DEPRECATED
#include <strstream>
#pragma pop_macro("__DEPRECATED")

namespace {

void tokenize(NTXCapiTokenizer& t, std::vector<const char*> args) {
  args.insert(args.begin(), "ntx8capicmd_64");
  t.tokenize(static_cast<int>(args.size()), args.data());
}

std::string str(const char* p) { return p ? p : "<null>"; }

TEST(Tokenizer, TagsAreNormalisedAndAliased) {
  NTXCapiTokenizer t;
  tokenize(t, {"-CERT", "-Create", "-DB", "k.kdb", "-new-pw", "x", "-SIGALG", "SHA256", "-target-type", "P12",
               "-old_format", "KDB", "-expire", "-5"});
  EXPECT_EQ(str(t.getCmd()), "-cert");
  EXPECT_EQ(str(t.getAction()), "-create");
  EXPECT_EQ(str(t.peekParam("-db")), "k.kdb");
  EXPECT_EQ(str(t.peekParam("-new_pw")), "x");
  EXPECT_EQ(str(t.peekParam("-sig_alg")), "SHA256");
  EXPECT_EQ(str(t.peekParam("-target_type")), "pkcs12");
  EXPECT_EQ(str(t.peekParam("-old_format")), "cms");
  EXPECT_EQ(str(t.peekParam("-expire")), "-5");
}

TEST(Tokenizer, ValueTagsTakeAnyNextArgument) {
  NTXCapiTokenizer t;
  tokenize(t, {"-keydb", "-create", "-db", "-odd.kdb", "-pw", "-secret", "-label", "-file", "f.p12"});
  t.getAction();
  EXPECT_EQ(str(t.peekParam("-db")), "-odd.kdb");
  EXPECT_EQ(str(t.peekParam("-pw")), "-secret");
  // "-label" followed by a tag has no value; "-file" takes its value.
  EXPECT_TRUE(t.isPresent("-label"));
  EXPECT_EQ(str(t.peekParam("-label")), "<null>");
  EXPECT_EQ(str(t.peekParam("-file")), "f.p12");
  // The database name is never rewritten.
  NTXCapiTokenizer u;
  tokenize(u, {"-db", "P12"});
  EXPECT_EQ(str(u.peekParam("-db")), "P12");
}

TEST(Tokenizer, FirstValueWinsAndTheSecondStaysPending) {
  NTXCapiTokenizer t;
  tokenize(t, {"-cert", "-list", "-db", "a.kdb", "-db", "b.kdb"});
  t.getAction();
  EXPECT_EQ(str(t.getParam("-db", nullptr)), "a.kdb");
  EXPECT_EQ(str(t.nextArg()), "-db");
  EXPECT_EQ(t.nextArg(), nullptr);
}

TEST(Tokenizer, ConsumingRules) {
  NTXCapiTokenizer t;
  tokenize(t, {"-cert", "-list", "personal", "-showoid", "-label", "x"});
  t.getAction();
  // The selection word after the action stays under the action tag.
  EXPECT_EQ(str(t.getParam("-list", "all")), "personal");
  // A valueless tag is consumed by isPresent, a tag with a value is not.
  EXPECT_TRUE(t.isPresent("-showoid"));
  EXPECT_TRUE(t.isPresent("-label"));
  EXPECT_EQ(str(t.nextArg()), "-label");
  EXPECT_FALSE(t.isPresent("-nothing"));
  EXPECT_EQ(str(t.getParam("-nothing", "dflt")), "dflt");
}

TEST(Tokenizer, BareWordIsRefusedWith201) {
  NTXCapiTokenizer t;
  try {
    tokenize(t, {"keydb"});
    FAIL();
  } catch (const NTXCAPICMDException& e) {
    EXPECT_EQ(e.errorNumber, 201);
    EXPECT_EQ(str(e.insert1), "keydb");
  }
}

TEST(Tokenizer, TagRule) {
  const struct {
    const char* text;
    bool tag;
  } rows[] = {{"-a", true}, {"-5", false}, {"-123", false}, {"-1a", true}, {"-", false}, {"x", false}, {"", false}};
  for (const auto& r : rows) EXPECT_EQ(NTXCapiTokenizer::isTag(r.text), r.tag) << r.text;
}

TEST(Exception, NumbersOfTheConstructors) {
  EXPECT_EQ(NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", "-db", nullptr).errorNumber, 206);
  EXPECT_EQ(NTXCAPICMDException("NTXCAPICMD_ERR_BAD", "-db", nullptr).errorNumber, 1);
  std::ostrstream text;
  text << "text";
  NTXCAPICMDException owned("NTXCAPICMD_ERR_BAD", text);
  EXPECT_EQ(owned.errorNumber, 1);
  NTXCAPICMDException copy(owned);
  EXPECT_EQ(str(copy.insert1), "text");
  EXPECT_NE(copy.insert1, owned.insert1);
  // The stream is given its buffer back: it writes on and frees it itself.
  text << " more";
  EXPECT_EQ(std::string(text.str(), static_cast<size_t>(text.pcount())), "text more");
  text.freeze(false);
  std::ostrstream numbered;
  numbered << "-label" << 7;
  NTXCAPICMDException withNumber("NTXCAPICMD_ERR_MISSING_ARG", 215, numbered);
  EXPECT_EQ(withNumber.errorNumber, 215);
  EXPECT_EQ(str(withNumber.insert1), "-label7");
  EXPECT_EQ(withNumber.insert2, nullptr);
}

// Without "-fips" the mode is on, else off; neither failure stops the run, the last
// call's status is the answer.
TEST(Fips, DefaultModeFallsBackAndKeepsTheLastStatus) {
  static std::vector<bool> calls;
  static int onStatus = 0, offStatus = 0;
  struct Row {
    int on, off;
    int status;
    bool mode;
    size_t calls;
  } rows[] = {{0, 0, 0, true, 1}, {5, 0, 0, false, 2}, {5, 9, 9, false, 2}};
  for (const Row& r : rows) {
    calls.clear();
    onStatus = r.on;
    offStatus = r.off;
    bool mode = !r.mode;
    const int st = ntxcapiDefaultFips(
        [](bool on) {
          calls.push_back(on);
          return on ? onStatus : offStatus;
        },
        &mode);
    EXPECT_EQ(st, r.status) << r.on << " " << r.off;
    EXPECT_EQ(mode, r.mode) << r.on << " " << r.off;
    ASSERT_EQ(calls.size(), r.calls);
    EXPECT_TRUE(calls[0]);
    if (r.calls == 2) {
      EXPECT_FALSE(calls[1]);
    }
  }
}

struct DnRow {
  const char* text;
  int rc;
  const char* cn;
  const char* ou;
  const char* o;
};

TEST(DnDetails, Table) {
  const DnRow rows[] = {
      {"cn=A,ou=B,ou=C", 0, "A", "B,C", nullptr},
      {"CN=A", 0, "A", "", nullptr},
      {"CN=Alice,O=Example", 0, "Alice", "", "Example"},
      // A key is taken as it stands: " o" is no key.
      {"cn=A, o=B", 1, nullptr, nullptr, nullptr},
      {"cn=A,o=B ", 0, "A", "", "B "},
      // A key without a value ends the list.
      {"cn=A,o", 0, "A", "", nullptr},
      {"cn=A,o=", 0, "A", "", nullptr},
      {"o=B,cn=", 1, nullptr, nullptr, nullptr},
      {"o=B", 1, nullptr, nullptr, nullptr},
      {"cn=A,cn=B", 1, nullptr, nullptr, nullptr},
      {"cn=,o=B", 0, "", "", "B"},
      {"", 1, nullptr, nullptr, nullptr},
      // An escaped comma is part of the value; the escape stays only in the units.
      {"cn=a\\,b,o=Z", 0, "a,b", "", "Z"},
      {"ou=x\\,y,cn=Q", 0, "Q", "x\\,y", nullptr},
      {"OU=x\\y,CN=z", 0, "z", "x\\y", nullptr},
      {"CN=a,OU=b\\\\c", 0, "a", "b\\\\c", nullptr},
      {"CN=a,OU=u\\+v,OU=w", 0, "a", "u\\+v,w", nullptr},
      {"CN=a\\+b,O=x", 0, "a+b", "", "x"},
      {"CN=a\\", 0, "a", "", nullptr},
      // No quoting, no hex form, no hexpairs: the characters as they stand.
      {"CN=\"a,b\"", 0, "\"a", "", nullptr},
      {"CN=a\",O=\"Evil", 0, "a\"", "", "\"Evil"},
      {"CN=a+OU=b,O=x", 0, "a+OU=b", "", "x"},
      {"CN=\\C3\\A9", 0, "C3A9", "", nullptr},
      {"CN=#0c03616263", 0, "#0c03616263", "", nullptr},
      {"CN=caf\xe9", 0, "caf\xe9", "", nullptr},
      {"CN=\xc3\xa9t\xc3\xa9", 0, "\xc3\xa9t\xc3\xa9", "", nullptr},
  };
  for (const auto& r : rows) {
    NTXKM_DNItem* dn = nullptr;
    EXPECT_EQ(NTXCmd::getDnDetails(&dn, r.text), r.rc) << r.text;
    if (r.rc != 0) {
      EXPECT_EQ(dn, nullptr);
      continue;
    }
    ASSERT_NE(dn, nullptr);
    EXPECT_EQ(str(dn->commonName), r.cn) << r.text;
    EXPECT_EQ(str(dn->orgUnit), r.ou) << r.text;
    EXPECT_EQ(str(dn->organization), str(r.o)) << r.text;
    NTXKM_FreeDNItem(dn);
  }
}

// A key that is none is named on standard output as it was read.
TEST(DnDetails, UnknownKeyIsNamed) {
  NTXKM_DNItem* dn = nullptr;
  testing::internal::CaptureStdout();
  const int rc = NTXCmd::getDnDetails(&dn, "cn=A, O=B");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "dn error on: o\n");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(dn, nullptr);
}

TEST(Isdigstr, Table) {
  const struct {
    const char* text;
    bool yes;
  } rows[] = {{"12", true}, {"-12", true}, {"-", false}, {"", false}, {"1a", false}, {"+1", false}, {nullptr, false}};
  for (const auto& r : rows) EXPECT_EQ(NTXCmd::isdigstr(r.text), r.yes) << str(r.text);
}

TEST(SanIP, Table) {
  const struct {
    const char* text;
    int rc;
    const char* hex;
  } rows[] = {
      {"10.1.2.3", 0, "0a010203"},
      {"10.1.2.3/255.255.0.0", 0, "0a010203ffff0000"},
      {"2001:db8:0:0:0:0:0:1", 0, "20010db8000000000000000000000001"},
      {"1.2.3", -5, ""},
      {"1.2.3.256", -4, ""},
      {"1.2.3;4", -6, ""},
      {"a.b.c.d", -4, ""},
      {"1:2:3", -2, ""},
      {"1:2:3:4:5:6:7:g", -1, ""},
      {"1:2:3:4:5:6:7.8", -3, ""},
      {"10000:0:0:0:0:0:0:1", -1, ""},
      // The stream reads each number: a sign or blanks before it are its own.
      {"+10.1.2.3", 0, "0a010203"},
      {"10. 1.2.3", 0, "0a010203"},
      {"-1.2.3.4", -4, ""},
  };
  for (const auto& r : rows) {
    NTXBuffer out;
    EXPECT_EQ(ntxcapiSanIP(r.text, out), r.rc) << r.text;
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < out.getLength(); ++i) {
      std::snprintf(b, sizeof b, "%02x", out.getValue()[i]);
      hex += b;
    }
    EXPECT_EQ(hex, r.hex) << r.text;
  }
}

std::vector<unsigned> wordsOf(const NTXBuffer& arcs) {
  std::vector<unsigned> words(arcs.getLength() / 4);
  if (!words.empty()) std::memcpy(words.data(), arcs.getValue(), words.size() * 4);
  return words;
}

TEST(ReadASNOID, Table) {
  const struct {
    const char* text;
    int rc;
    std::vector<unsigned> arcs;
    const char* left;  // what the stream still holds
  } rows[] = {{"1.3.6.1", 0, {1, 3, 6, 1}, ""},
              {"1,3,6,1", 0, {1, 3, 6, 1}, ""},
              {"1 3 6 1", 0, {1, 3, 6, 1}, ""},
              {"2.5.29x", 0, {2, 5, 29}, "x"},
              {"1.2.", 0, {1, 2}, ""},
              {"1.2.840 ", 1, {1, 2, 840}, ""},  // white space after the last arc with nothing behind
              {"abc", 1, {}, "abc"},
              {"", 0, {}, ""},
              // Each number is one 32-bit arc as it converts; no range is refused here.
              {"1.-1", 0, {1, 0xFFFFFFFFu}, ""},
              {"1.4294967296", 0, {1, 0}, ""}};
  for (const auto& r : rows) {
    std::istringstream in(r.text);
    NTXBuffer arcs;
    arcs.append(4, reinterpret_cast<const unsigned char*>("\x07\0\0\0"));  // appended to, never replaced
    EXPECT_EQ(readASNOID(arcs, in), r.rc) << r.text;
    std::vector<unsigned> want{7};
    want.insert(want.end(), r.arcs.begin(), r.arcs.end());
    if (r.rc == 0) {
      EXPECT_EQ(wordsOf(arcs), want) << r.text;
      std::string rest;
      in.clear();
      std::getline(in, rest);
      EXPECT_EQ(rest, r.left) << r.text;
    }
  }
  NTXASNObjectID id;
  std::istringstream dotted("1.2.840.113549");
  ASSERT_EQ(readASNOID(id, dotted), 0);
  EXPECT_EQ(NTXBuffer(NTXASNUtility::getDEREncoding(id)).getLength(), 8u);  // 06 06 2A 86 48 86 F7 0D
  std::istringstream bad("abc");
  EXPECT_EQ(readASNOID(id, bad), 1);
}

TEST(BuildGeneralName, RegisteredIdentifierInArcForm) {
  std::istringstream in("1.3.6.1.4.1.99");
  NTXBuffer arcs;
  ASSERT_EQ(readASNOID(arcs, in), 0);
  NTXASNGeneralName name;
  ASSERT_EQ(NTXCmd::buildGeneralName(name, arcs, 7, 0), 0);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(name);
  const unsigned char want[] = {0x88, 0x06, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x63};
  ASSERT_EQ(der.getLength(), sizeof want);
  EXPECT_EQ(std::memcmp(der.getValue(), want, sizeof want), 0);
}

// String form 2 takes the value's bytes as they are, a trailing zero byte included.
TEST(BuildGeneralName, Ia5FormTakesTheBytesAsGiven) {
  NTXASNGeneralName name;
  ASSERT_EQ(NTXCmd::buildGeneralName(name, NTXBuffer("ab\0", 3), 2, 2), 0);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(name);
  const unsigned char want[] = {0x82, 0x03, 'a', 'b', 0x00};
  ASSERT_EQ(der.getLength(), sizeof want);
  EXPECT_EQ(std::memcmp(der.getValue(), want, sizeof want), 0);
}

TEST(CommandValues, Pkcs7FileNames) {
  const struct {
    const char* name;
    bool pkcs7;
  } rows[] = {{"a.p7", true},  {"a.P7B", true},   {"dir.x/a.eml", true}, {"a.SMime", true}, {"a.p7c", false},
              {"p7", false},   {"a.arm", false},  {"a.p7.der", false},   {"", false},       {".p7b", true}};
  for (const auto& r : rows) EXPECT_EQ(ntxcapiIsPkcs7Name(r.name), r.pkcs7) << r.name;
}

// The key size is the number of "-size", else 0 (the library chooses), for every
// algorithm.
TEST(CommandValues, FormatDefaultAndKeySize) {
  const struct {
    std::vector<const char*> args;
    bool ascii;
    unsigned char makeDefault;
    int size;
  } rows[] = {
      {{"-cert", "-create"}, true, 0, 0},
      {{"-cert", "-create", "-format", "binary", "-default_cert", "yes"}, false, 1, 0},
      {{"-cert", "-create", "-format", "ascii", "-default_cert", "enable", "-size", "4096"}, true, 1, 4096},
      {{"-cert", "-create", "-default_cert", "no", "-size", "1024"}, true, 0, 1024},
  };
  for (const auto& r : rows) {
    NTXCapiTokenizer t;
    tokenize(t, r.args);
    EXPECT_EQ(ntxcapiAsciiFormat(t), r.ascii);
    EXPECT_EQ(ntxcapiMakeDefault(t), r.makeDefault);
    EXPECT_EQ(ntxcapiKeySize(t), r.size);
  }
}

TEST(CommandValues, DerOrNoneLeavesOutAnEmptyValue) {
  const unsigned char emptySet[] = {0x31, 0x00}, one[] = {0x30, 0x01, 0x05};
  const unsigned char* start = one;
  EXPECT_EQ(ntxcapiDerOrNone(NTXBuffer(emptySet, sizeof emptySet), &start), 0);
  EXPECT_EQ(start, nullptr);
  NTXBuffer some(one, sizeof one);
  EXPECT_EQ(ntxcapiDerOrNone(some, &start), 3);
  EXPECT_EQ(start, some.getValue());
}

TEST(CommandValues, OneLabelListAndNeededValues) {
  NTXKM_LabelList* list = ntxcapiOneLabel("server cert");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->label, "server cert");
  EXPECT_EQ(list->next, nullptr);
  NTXKM_FreeLabelList(list);
  NTXCapiTokenizer t;
  tokenize(t, {"-cert", "-details", "-label", "me"});
  EXPECT_STREQ(ntxcapiNeedValue(t, "-label"), "me");
  NTXCapiTokenizer u;
  tokenize(u, {"-cert", "-details"});
  EXPECT_THROW(ntxcapiNeedValue(u, "-label"), NTXCAPICMDException);
}

TEST(SplitList, BlanksAndCommas) {
  EXPECT_EQ(ntxcapiSplitList(" a,,b  c, "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ntxcapiSplitList("").empty());
}

TEST(AlgorithmMap, CodesAndChoiceText) {
  EXPECT_EQ(ntxcapiAlgorithmCode("SHA256WithRSA"), 4);
  EXPECT_EQ(ntxcapiAlgorithmCode("sha256"), 4);
  EXPECT_EQ(ntxcapiAlgorithmCode("MD2WithRSA"), 0);
  EXPECT_EQ(ntxcapiAlgorithmCode("md2"), -1);
  EXPECT_EQ(ntxcapiAlgorithmCode("ec_ecdsa_with_sha384"), 23);
}

}  // namespace

extern "C" char* ntxcapicmd_loaded_from();

namespace {

TEST(LoadedFrom, RealPathOfTheProgramFile) {
  char* path = ntxcapicmd_loaded_from();
  ASSERT_NE(path, nullptr);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EXPECT_STREQ(path, self);
  std::free(path);
  int st = 0;
  std::string syms = kitRun("nm -D --defined-only " ZOR_KEYTOOL_BIN " | grep -c ' T ntxcapicmd_loaded_from$'", &st);
  EXPECT_EQ(syms, "1\n");
}

}  // namespace
