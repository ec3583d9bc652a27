// The text syntaxes of certificate description files, value by value, with the
// failure texts of malformed input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keytool/testutils/ntxasntextrep.h"
#include "kt_util.h"

namespace {

using TR = NTXASNTextRep;

// Two uppercase digits per byte with no separators, so the expected strings in the tables below
// must be written in uppercase. An empty buffer gives "".
std::string hex(const NTXBuffer& b) {
  std::string s;
  // Two digits and the terminating NUL that snprintf writes.
  char t[3];
  for (unsigned i = 0; i < b.getLength(); ++i) {
    std::snprintf(t, sizeof t, "%02X", b.getValue()[i]);
    s += t;
  }
  return s;
}

// The failure text of a reader over the input, "" when it succeeds.
template <class F>
std::string failure(const std::string& input, F read) {
  // The reader gets a fresh stream and token, and both are dropped afterwards, so this helper
  // checks only how a read ends. An exception of another type is not caught here and fails the
  // test.
  std::istringstream in(input);
  NTXString tok;
  try {
    read(in, tok);
  } catch (const NTXException& e) {
    std::ostringstream os;
    e.dump(os);
    std::string d = os.str();
    size_t at = d.find("WHY");
    // The reason is cut out of the dumped text: from the first non-blank after "WHY" to the end of
    // that line. An exception whose dump has no such field comes back as "kit", which the tables
    // use for failures without a reader's own text.
    return at == std::string::npos ? "kit" : d.substr(d.find_first_not_of(' ', at + 3), d.find('\n', at) - d.find_first_not_of(' ', at + 3));
  }
  return "";
}

TEST(TextRep, HexSizesBooleans) {
  // An odd number of digits is padded on the left, so "abc" becomes the two bytes 0A BC. The
  // trailing "next" gives the reader a token to stop at.
  const struct {
    const char* in;
    const char* hex;
    const char* error;
  } rows[] = {{"abc next", "0ABC", ""}, {"00ff next", "00FF", ""}, {"0G next", "", "Invalid hex representation."}};
  for (const auto& r : rows) {
    NTXBuffer out;
    std::string err = failure(r.in, [&](std::istream& in, NTXString& tok) { out = TR::readHexString(in, tok); });
    EXPECT_EQ(err, r.error) << r.in;
    if (!*r.error) {
      EXPECT_EQ(hex(out), r.hex) << r.in;
    }
  }
  // Only the "yes" forms count as true here; "true" and "1" read as false without an error.
  const struct {
    const char* in;
    bool value;
  } bools[] = {{"Yes x", true}, {"y x", true}, {"true x", false}, {"1 x", false}, {"no x", false}};
  for (const auto& b : bools) {
    std::istringstream in(b.in);
    NTXString tok;
    EXPECT_EQ(TR::readBool(in, tok), b.value) << b.in;
    // Readers work one token ahead: on return the token holds the word after the value, ready for
    // the next reader.
    EXPECT_STREQ(tok.c_str(), "x");
  }
  std::istringstream in("1024 next");
  NTXString tok;
  EXPECT_EQ(TR::readSizeT(in, tok), 1024u);
  EXPECT_STREQ(tok.c_str(), "next");
  // A minus sign is refused instead of wrapping round to a huge unsigned size.
  EXPECT_EQ(failure("-1 x", [](std::istream& i, NTXString& t) { TR::readSizeT(i, t); }), "Failed to read the line.");
}

TEST(TextRep, IdentifiersAndSignatureNames) {
  // Dots, commas and blanks all separate the numbers, and the closing brace ends the identifier
  // and is left in the token.
  for (const char* text : {"1.3.6.1.4 }", "1,3,6,1,4 }", "1 3 6 1 4 }"}) {
    std::istringstream in(text);
    NTXString tok;
    NTXASNObjectID id;
    TR::readASNOID(id, in, tok);
    NTXASNBuffer b;
    id.display(b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.length()), "1.3.6.1.4") << text;
    EXPECT_STREQ(tok.c_str(), "}");
  }
  // Here the input ends straight after the last number, with no token following, and the read
  // fails.
  EXPECT_EQ(failure("1.2.3", [](std::istream& i, NTXString& t) {
              NTXBuffer b;
              TR::readASNOID(b, i, t);
            }),
            "Failed to read the line.");
  std::istringstream in("SHA256WithRSASignature next");
  NTXString tok;
  NTXASNObjectID id;
  TR::readSignatureID(id, in, tok);
  NTXASNBuffer b;
  id.display(b);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.length()), "1.2.840.113549.1.1.11");
}

TEST(TextRep, TimesAndValidity) {
  std::istringstream in("{ NotBefore= 2008 1 31 0 0 0 } next");
  NTXString tok;
  NTXASNValidity v;
  TR::readASNValidity(v, in, tok);
  EXPECT_STREQ(tok.c_str(), "next");
  NTXBuffer nb = NTXASNUtility::getDEREncoding(v.notBefore);
  // The first two bytes are the DER tag and length; the rest is the UTCTime text with a two-digit
  // year, so 2008 shows as "08".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nb.getValue()) + 2, nb.getLength() - 2), "080131000000Z");
  long after = 0;
  ASSERT_EQ(v.notAfter.get_value(after), 0);
  // Without NotAfter the end is a year from now, not from the NotBefore of 2008. The two days of
  // tolerance cover both 365 and 366 day years and the time the test takes.
  EXPECT_NEAR(static_cast<double>(after - std::time(nullptr)), 365.25 * 86400, 2 * 86400);
  // The blank between number and unit is optional, and 4294969304 is 2^32 + 2008, which would pass
  // as the year 2008 if cut to 32 bits.
  const struct {
    const char* in;
    const char* error;
  } rows[] = {{"+0 SEC x", ""}, {"+ 8760HR x", ""}, {"+8760 HR x", ""}, {"+5 MIN x", "Failed to read the line."},
              {"x", "Failed to read the line."}, {"8 1 31 0 0 0 x", "kit"},
              // Numbers beyond the fields are refused, not wrapped to 2008 or to no time at all.
              {"4294969304 1 31 0 0 0 x", "kit"}, {"+4294967296 SEC x", "Failed to read the line."}};
  for (const auto& r : rows) {
    NTXASNMorayTime t;
    EXPECT_EQ(failure(r.in, [&](std::istream& i, NTXString& k) { TR::readMorayTime(t, i, k); }), r.error) << r.in;
  }
}

TEST(TextRep, GeneralNamesAddressesAndNames) {
  // A mask is appended to the address, giving eight bytes for IPv4. A DNSName of type C keeps its
  // terminating zero byte, hence the final 00 after "a.example", while type UTF8 takes its value
  // as hex digits and adds none.
  const struct {
    const char* in;
    const char* hex;
    const char* error;
  } rows[] = {
      {"{ Choice= IPAddress Type= C Value= 10.1.2.3\n} x", "0A010203", ""},
      {"{ Choice= IPAddress Type= C Value= 10.1.2.3/255.0.0.0\n} x", "0A010203FF000000", ""},
      {"{ Choice= IPAddress Type= C Value= 1:2:3:4:5:6:7:8\n} x", "00010002000300040005000600070008", ""},
      {"{ Choice= IPAddress Type= C Value= 1.2.3\n} x", "", "Failed to read the line."},
      {"{ Choice= IPAddress Type= C Value= 1::2\n} x", "", "Failed to read the line."},
      // The mask stands after the fourth number (the eighth group), and a group is hex digits only.
      {"{ Choice= IPAddress Type= C Value= 1.2.3.4.5.6.7.8/9\n} x", "", "Failed to read the line."},
      {"{ Choice= IPAddress Type= C Value= 0x1:2:3:4:5:6:7:8\n} x", "", "Failed to read the line."},
      {"{ Choice= IPAddress Type= IA5 Value= 1.2.3.4\n} x", "", "Must use C string for IPAddress or RegisteredID."},
      {"{ Choice= Bogus Type= C Value= a\n} x", "", "Unknown General Name choice."},
      {"{ Choice= DNSName Type= XX Value= a\n} x", "", "Unknown string type."},
      {"{ Choice= DNSName Type= C Value= a.example\n} x", "612E6578616D706C6500", ""},
      {"{ Choice= DNSName Type= UTF8 Value= 61 } x", "61", ""},
  };
  for (const auto& r : rows) {
    NTXASNGenName n;
    EXPECT_EQ(failure(r.in, [&](std::istream& i, NTXString& k) { TR::readASNGenName(n, i, k); }), r.error) << r.in;
    if (!*r.error) {
      EXPECT_EQ(hex(n.value), r.hex) << r.in;
    }
  }
  // A name as text and as its UTF-8 bytes is the same name.
  NTXASNx500Name a, b;
  std::istringstream ia("{ Type= C Value= CN=Same,O=Zor\n} x"), ib("{ Type= UTF8 Value= 434E3D53616D652C4F3D5A6F72 } x");
  NTXString tok;
  TR::readX500Name(a, ia, tok);
  EXPECT_STREQ(tok.c_str(), "x");
  TR::readX500Name(b, ib, tok);
  // The names are compared as rendered text, not as DER, so this does not claim that both carry
  // the same string types.
  EXPECT_STREQ(NTXASNUtility::getRFC2253String(a, false, NTXASNStrRepType(5)).c_str(),
               NTXASNUtility::getRFC2253String(b, false, NTXASNStrRepType(5)).c_str());
}

TEST(TextRep, AnIa5NameHoldsIa5Strings) {
  // In the DER, tag 13 is PrintableString and 16 is IA5String. The last row also fixes the order:
  // C=US is written last but encoded first, as in RFC 2253, and CN=a+O=b stays together in one SET
  // of two attributes (31 14).
  const struct {
    const char* in;
    const char* der;
  } rows[] = {
      // Type C keeps the parser's choice (PrintableString); IA5 turns every value into an IA5String.
      {"{ Type= C Value= CN=a\n} x", "300C310A30080603550403130161"},
      {"{ Type= IA5 Value= CN=a\n} x", "300C310A30080603550403160161"},
      {"{ Type= IA5 Value= CN=a+O=b,C=US\n} x",
       "3023310B3009060355040616025553"
       "3114300806035504031601613008060355040A160162"},
  };
  for (const auto& r : rows) {
    std::istringstream in(r.in);
    NTXString tok;
    NTXASNx500Name name;
    TR::readX500Name(name, in, tok);
    EXPECT_STREQ(tok.c_str(), "x") << r.in;
    EXPECT_EQ(hex(NTXASNUtility::getDEREncoding(name)), r.der) << r.in;
  }
}

// Run again under faketime on 29 February: a validity without its end lasts until
// 1 March of the next year, a date that exists.
TEST(TextRep, AYearOnFromTheLeapDayIsTheFirstOfMarch) {
  // The test plays two parts: the variable is set only in the child started below, which does the
  // real check and returns before it could start another child.
  if (std::getenv("ZOR_KT_LEAP_DAY_RUN")) {
    std::istringstream in("{ NotBefore= +0 SEC } x");
    NTXString tok;
    NTXASNValidity v;
    TR::readASNValidity(v, in, tok);
    NTXBuffer after = NTXASNUtility::getDEREncoding(v.notAfter);
    std::string text(reinterpret_cast<const char*>(after.getValue()) + 2, after.getLength() - 2);
    // UTCTime starts with YYMMDD, so a start of 2028-02-29 must give 290301; 290229 would be a day
    // that does not exist.
    EXPECT_EQ(text.substr(0, 6), "290301") << text;
    return;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its result, which is why one byte of the buffer was held back
  // above.
  self[n] = 0;
  // faketime works by preloading a library, which AddressSanitizer's link order check would
  // reject, so that check is turned off while options already set are kept. The filter must repeat
  // this test's name exactly.
  std::string cmd = std::string("ZOR_KT_LEAP_DAY_RUN=1 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                "verify_asan_link_order=0 ") +
                    ZOR_FAKETIME_BIN + " '2028-02-29 12:00:00' " + self +
                    " --gtest_filter=TextRep.AYearOnFromTheLeapDayIsTheFirstOfMarch 2>&1";
  int status = -1;
  std::string out = kitRun(cmd, &status);
  EXPECT_EQ(status, 0) << out;
  // A filter that matches nothing still exits with 0, so the count of passed tests is checked too.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(TextRep, ExtensionBlocks) {
  NTXASNXtnList list;
  std::istringstream in("Extension= { OID= 1 3 6 1 5 5 7 48 1 5\nValue= 0500 } next");
  NTXString tok;
  in >> std::ws;
  // The caller loads the first token itself, because the extension readers look at the current
  // token to decide whether the block is theirs.
  tok.getstring(in);
  // A reader that meets another keyword returns false and leaves token and stream usable, so the
  // next reader can try the same block.
  EXPECT_FALSE(TR::readAuthorityKeyID(list, in, tok));
  ASSERT_TRUE(TR::readUnknownExtension(list, in, tok));
  ASSERT_EQ(list.size(), 1u);
  // The identifier is stored as full DER, tag 06 and length 09 included; its first byte 2B is 1 *
  // 40 + 3.
  EXPECT_EQ(hex(list[0].oid), "06092B0601050507300105");
  EXPECT_EQ(hex(list[0].value), "0500");
  EXPECT_FALSE(list[0].critical);
  EXPECT_STREQ(tok.c_str(), "next");
  // The identifier of an extension is read with blanks between its numbers: the dotted 1.3.6
  // fails, while the row with the same Value and a blank-separated identifier passes. 4294967296
  // is 2^32, the first number that no longer fits.
  const struct {
    const char* in;
    const char* error;
  } rows[] = {{"Extension= { Critical= yes } x", "Syntax error found."},
              {"Extension= { OID= 1.3.6\nValue= 05 } x", "Failed to read the line."},
              // Leading zeros still make a number; one beyond 32 bits does not.
              {"Extension= { OID= 1 3 6 1 00000000000004\nValue= 05 } x", ""},
              {"Extension= { OID= 1 3 6 1 4294967296\nValue= 05 } x", "Failed to read the line."},
              {"AuthorityKeyID= { KeyID= 0102 AuthorityCertNum= 07 Critical= no } x", ""},
              {"IssuerAltName= { GeneralName= { Choice= DNSName Type= C Value= i.example\n} } x", ""}};
  for (const auto& r : rows) {
    NTXASNXtnList l;
    std::string err = failure(r.in, [&](std::istream& i, NTXString& k) {
      k.getstring(i);
      // The readers are tried in turn until one accepts the block. The last one's result is not
      // looked at, so a block that nobody took shows up only in the size check below.
      if (!TR::readUnknownExtension(l, i, k) && !TR::readAuthorityKeyID(l, i, k)) TR::readIssuerAltName(l, i, k);
    });
    EXPECT_EQ(err, r.error) << r.in;
    if (!*r.error) {
      EXPECT_EQ(l.size(), 1u) << r.in;
    }
  }
}

}  // namespace
