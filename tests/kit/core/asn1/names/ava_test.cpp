// AVAs: the attribute-name table, parsing, unquoting, printing with escapes, the hex
// form and matching.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/names/ntxasnava.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit_test_util.h"

namespace {

// Drives one attribute type and value through its text and DER forms. Text is parsed from IA5,
// UTF-8, BMP or UCS-4 input, the DER shows which string type was chosen, and printing the value
// shows which characters need escapes. A table covers IA5 parsing; separate tests cover the wider
// encodings, unquoting, comparison and the hex helpers. The helper returns the printed IA5 text
// and hands out the return code when the caller asks for it.
std::string ia5(const NTXASNAVA& a, int* rc = nullptr) {
  NTXASNBuffer out;
  const int r = a.get_value_IA5(out);
  if (rc) *rc = r;
  return kitText(out);
}

// A row with a non-zero rc leaves der and print empty, since the test returns before it looks at
// them.
struct ParseCase {
  const char* name;
  std::string in;
  int rc;
  const char* der;    // of the AVA, when rc is 0
  const char* print;  // IA5 text printed back
};

class AvaParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AvaParse, Table) {
  // The switch is global and decides how Teletex values are coded. The table expects # as A6,
  // which holds with the switch off.
  NTXCMSGlobal::setT61asLatin1(false);
  const ParseCase& c = GetParam();
  NTXASNAVA a;
  ASSERT_EQ(a.set_value_IA5(kitCursor(c.in)), c.rc);
  if (c.rc != 0) return;
  EXPECT_EQ(kitEncodeChecked(a), c.der);
  EXPECT_EQ(ia5(a), c.print);
}

// The value's tag depends on its characters: 13 (PrintableString) if that set holds them all, else
// 14 (TeletexString), as for @, # or <. CN=Server gives 5 bytes of type and 8 of value, so 30 0D.
// A # starts a hex element just under a dotted type, unescaped and unquoted, and if the digits
// form a whole element: #0403414243 becomes 04 03 41 42 43, while #040 and #0405 stay text. A
// final separator in a dotted type adds an arc 0, so 2.5.4.5. prints as 2.5.4.5.0.
const ParseCase kParse[] = {
    {"keyword_printable", "CN=Server", 0, "30 0D 06 03 55 04 03 13 06 53 65 72 76 65 72", "CN=Server"},
    {"space_before_keyword", "  O=Widgets", 0, "30 0E 06 03 55 04 0A 13 07 57 69 64 67 65 74 73", "O=Widgets"},
    {"lower_case_keyword", "cn=Server", ASN_X500_OID_SYNTAX_ERROR, "", ""},
    {"space_after_keyword", "CN =Server", ASN_X500_OID_SYNTAX_ERROR, "", ""},
    {"no_separator", "CNServer", ASN_X500_NO_AVA_SEP, "", ""},
    {"no_value", "CN=", ASN_X500_NO_VALUE, "", ""},
    {"empty_type", "=x", ASN_X500_OID_SYNTAX_ERROR, "", ""},
    {"dotted_type", "2.5.4.5=123", 0, "30 0A 06 03 55 04 05 13 03 31 32 33", "2.5.4.5=123"},
    {"dotted_type_final_separator", "2.5.4.5.=1", 0, "30 09 06 04 55 04 05 00 13 01 31", "2.5.4.5.0=1"},
    {"dotted_arc_over_32_bits", "2.5.4294967296=1", ASN_X500_OID_SYNTAX_ERROR, "", ""},
    {"dotted_arc_at_32_bits", "2.5.4294967295=1", 0, "30 0B 06 06 55 8F FF FF FF 7F 13 01 31",
     "2.5.4294967295=1"},
    {"bad_type_byte", "2.5.x=1", ASN_X500_OID_SYNTAX_ERROR, "", ""},
    {"table_rows", "MAIL=a@b", 0, "30 10 06 09 2A 86 48 86 F7 0D 01 09 01 14 03 61 40 62", "MAIL=a@b"},
    {"domain_component", "DC=com", 0, "30 11 06 0A 09 92 26 89 93 F2 2C 64 01 19 13 03 63 6F 6D", "DC=com"},
    {"street", "STREET=Main 1", 0, "30 0D 06 03 55 04 09 13 06 4D 61 69 6E 20 31", "STREET=Main 1"},
    {"hex_under_dotted_type", "2.5.4.5=#0403414243", 0, "30 0A 06 03 55 04 05 04 03 41 42 43",
     "2.5.4.5=#0403414243"},
    {"hex_under_keyword_is_text", "CN=#0403414243", 0,
     "30 12 06 03 55 04 03 14 0B A6 30 34 30 33 34 31 34 32 34 33", "CN=\\#0403414243"},
    {"odd_hex_is_text", "2.5.4.5=#040", 0, "30 0B 06 03 55 04 05 14 04 A6 30 34 30", "2.5.4.5=\\#040"},
    {"hex_that_is_no_element_is_text", "2.5.4.5=#0405", 0, "30 0C 06 03 55 04 05 14 05 A6 30 34 30 35",
     "2.5.4.5=\\#0405"},
    {"escaped_marker_is_text", "2.5.4.5=\\#0403414243", 0,
     "30 12 06 03 55 04 05 14 0B A6 30 34 30 33 34 31 34 32 34 33", "2.5.4.5=\\#0403414243"},
    {"quoted_marker_is_text", "2.5.4.5=\"#0403414243\"", 0,
     "30 12 06 03 55 04 05 14 0B A6 30 34 30 33 34 31 34 32 34 33", "2.5.4.5=\\#0403414243"},
    {"trailing_escape", "CN=abc\\", ASN_VALUE_OVERFLOW, "", ""},
    {"quoted_separator_and_space", "CN=\"a,b \"", 0, "30 0B 06 03 55 04 03 13 04 61 2C 62 20", "CN=a\\,b\\ "},
    {"unescaped_spaces_go", "CN=  ab  ", 0, "30 09 06 03 55 04 03 13 02 61 62", "CN=ab"},
    {"escaped_trailing_space_stays", "CN=ab\\ ", 0, "30 0A 06 03 55 04 03 13 03 61 62 20", "CN=ab\\ "},
    {"escape_then_two_hex_digits", "CN=\\41", 0, "30 09 06 03 55 04 03 13 02 34 31", "CN=41"},
    {"unclosed_quote_runs_to_end", "CN=\"ab", 0, "30 09 06 03 55 04 03 13 02 61 62", "CN=ab"},
    {"specials_escaped", "CN=a\\<b\\>c\\;d\\=e\\/f", 0,
     "30 12 06 03 55 04 03 14 0B 61 3C 62 3E 63 3B 64 3D 65 2F 66", "CN=a\\<b\\>c\\;d\\=e\\/f"},
};

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AvaParse, ::testing::ValuesIn(kParse),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(Ava, OtherFormsOfText) {
  NTXASNAVA a;
  // Text given as UTF-8 is stored as a UTF8String, tag 0C, with its bytes unchanged.
  ASSERT_EQ(a.set_value_UTF8(kitCursor("CN=Caf\xC3\xA9")), 0);
  EXPECT_EQ(kitEncodeChecked(a), "30 0C 06 03 55 04 03 0C 05 43 61 66 C3 A9");
  int rc = 0;
  // The IA5 output goes beyond 7 bits: é comes out as the single byte E9.
  EXPECT_EQ(ia5(a, &rc), "CN=Caf\xE9");
  NTXASNBuffer out;
  ASSERT_EQ(a.get_value_UTF8(out), 0);
  EXPECT_EQ(kitText(out), "CN=Caf\xC3\xA9");
  out.clear();
  ASSERT_EQ(a.get_value_BMP(out), 0);
  // The keyword and the separator are widened to two-byte units as well, not just the value.
  EXPECT_EQ(kitHex(out), "00 43 00 4E 00 3D 00 43 00 61 00 66 00 E9");

  NTXASNAVA euro;
  ASSERT_EQ(euro.set_value_UTF8(kitCursor("CN=\xE2\x82\xAC")), 0);
  out.clear();
  // Earlier content in the buffer shows that a failed conversion leaves the output as it was,
  // without even the CN= part.
  out.append("keep");
  EXPECT_EQ(euro.get_value_IA5(out), ASN_CANT_CONVERT);
  EXPECT_EQ(kitText(out), "keep");
  out.clear();
  ASSERT_EQ(euro.get_value_UTF8(out), 0);
  EXPECT_EQ(kitText(out), "CN=\xE2\x82\xAC");

  // The input reads CN=, a space, A, a backslash, a comma and the euro sign. The leading space and
  // the escape go, which leaves three units, 6 bytes under tag 1E (BMPString).
  const std::string bmp = kitBytes("00 43 00 4E 00 3D 00 20 00 41 00 5C 00 2C 20 AC");
  NTXASNAVA b;
  ASSERT_EQ(b.set_value_BMP(kitCursor(bmp)), 0);
  EXPECT_EQ(kitEncodeChecked(b), "30 0D 06 03 55 04 03 1E 06 00 41 00 2C 20 AC");
  // This is O=X in four-byte units; the value becomes a UniversalString, tag 1C.
  const std::string ucs4 = kitBytes("00 00 00 4F 00 00 00 3D 00 00 00 58");
  NTXASNAVA u;
  ASSERT_EQ(u.set_value_Univ(kitCursor(ucs4)), 0);
  EXPECT_EQ(kitEncodeChecked(u), "30 0B 06 03 55 04 0A 1C 04 00 00 00 58");
  out.clear();
  ASSERT_EQ(u.get_value_Univ(out), 0);
  EXPECT_EQ(kitHex(out), "00 00 00 4F 00 00 00 3D 00 00 00 58");
}

// A wide type text that does not narrow to IA5 fails with the conversion's own code; a
// dotted type prints with "." between its arcs whatever separator reads it.
TEST(Ava, TypeConversionsAndDottedPrinting) {
  NTXASNAVA wide;
  // The euro sign stands in the type here. The result is the conversion code, not the syntax error
  // that a badly spelled type gives.
  EXPECT_EQ(wide.set_value_BMP(kitCursor(kitBytes("20 AC 00 3D 00 78"))), ASN_CANT_CONVERT);
  NTXASNAVA dotted;
  ASSERT_EQ(dotted.set_value_IA5(kitCursor("1.2.3=x")), 0);
  ASSERT_EQ(dotted.set_oid_subident_separator('/'), 0);
  int rc = 0;
  EXPECT_EQ(ia5(dotted, &rc), "1.2.3=x");
  EXPECT_EQ(rc, 0);
}

TEST(Ava, ValuesThatAreNoDirectoryStrings) {
  NTXASNAVA a;
  // Tag 1A is not printed as text. The whole element, header included, appears as lower-case hex
  // after #.
  const std::string in = kitBytes("30 09 06 03 55 04 03 1A 02 61 62");  // VisibleString
  NTXASNCBuffer c = kitCursor(in);
  ASSERT_EQ(a.read(c), 0);
  EXPECT_EQ(ia5(a), "CN=#1a026162");
  NTXASNAVA f;
  // The hex gives a UTF8String holding one a. Its type was entered as numbers but has a name in
  // the table, so printing uses that name, and the value prints as plain text.
  ASSERT_EQ(f.set_value_IA5(kitCursor("1.2.840.113549.1.9.20=#0c0161")), 0);
  EXPECT_EQ(ia5(f), "PKCS9friendlyName=a");
}

TEST(Ava, Unquote) {
  NTXASNAVA a;
  NTXASNBuffer out;
  out.append("x");
  // The leading spaces go, the quoted space and the two between a b and c stay, the escaped space
  // stays and the last bare one goes. The result is appended to the x.
  ASSERT_EQ(a.unquote_IA5(kitCursor("  \"a b\"  c\\  "), out), 0);
  EXPECT_EQ(kitText(out), "xa b  c ");
  out.clear();
  // An escape needs a character after it, so text that ends in one fails.
  EXPECT_EQ(a.unquote_IA5(kitCursor("ab\\"), out), ASN_VALUE_OVERFLOW);
  a.set_quote_mark('%');
  out.clear();
  ASSERT_EQ(a.unquote_IA5(kitCursor("a%\\b"), out), 0);
  EXPECT_EQ(kitText(out), "a\\b");
  out.clear();
  // In two-byte units: the first space goes, a stays, % protects the next space and the last one
  // is dropped.
  ASSERT_EQ(a.unquote_BMP(kitCursor(kitBytes("00 20 00 61 00 25 00 20 00 20")), out), 0);
  EXPECT_EQ(kitHex(out), "00 61 00 20");
}

TEST(Ava, MatchingRules) {
  struct Row {
    const char* name;
    const char *a, *b;
    // Chooses the setter and with it the stored string type. Printable values compare without
    // regard to case or extra spaces, UTF-8 values keep case.
    bool utf8;
    bool equal;
  } rows[] = {
      {"case and spaces of printable", "CN=  Acme   Widgets Inc ", "CN=acme widgets inc", false, true},
      {"different printable", "CN=Acme", "CN=Acne", false, false},
      {"utf8 values keep case", "CN=Acme", "CN=ACME", true, false},
      {"utf8 values equal", "CN=Acme", "CN=Acme", true, true},
      {"different types", "CN=Acme", "O=Acme", false, false},
  };
  for (const Row& r : rows) {
    NTXASNAVA a, b;
    const std::string ta = r.a, tb = r.b;
    ASSERT_EQ(r.utf8 ? a.set_value_UTF8(kitCursor(ta)) : a.set_value_IA5(kitCursor(ta)), 0) << r.name;
    ASSERT_EQ(r.utf8 ? b.set_value_UTF8(kitCursor(tb)) : b.set_value_IA5(kitCursor(tb)), 0) << r.name;
    EXPECT_EQ(NTXASNAVA::compare(a, b) == 0, r.equal) << r.name;
    // Comparing the other way round as well shows that equality does not depend on which argument
    // comes first.
    EXPECT_EQ(NTXASNAVA::compare(b, a) == 0, r.equal) << r.name;
  }
  NTXASNAVA x, y;
  x.set_value_IA5(kitCursor("CN=a"));
  y.set_value_IA5(kitCursor("CN=b"));
  // The result is an ordering and not just a yes or no: its sign turns with the arguments.
  EXPECT_LT(NTXASNAVA::compare(x, y), 0);
  EXPECT_GT(NTXASNAVA::compare(y, x), 0);
}

TEST(AvaHex, TestParsePrint) {
  NTXASNBuffer out;
  EXPECT_EQ(ntxasn_hex_test(kitCursor("")), ASN_CANT_CONVERT);
  // Two digits make a byte, so an odd count fails, as does a letter past f; both letter cases are
  // accepted.
  EXPECT_EQ(ntxasn_hex_test(kitCursor("abc")), ASN_CANT_CONVERT);
  EXPECT_EQ(ntxasn_hex_test(kitCursor("0g")), ASN_CANT_CONVERT);
  EXPECT_EQ(ntxasn_hex_test(kitCursor("0aF9")), 0);
  out.append("x");
  // The pair 01 is good before the x fails, yet nothing of it stays in the output.
  EXPECT_EQ(ntxasn_hex_parse(kitCursor("01x2"), out), ASN_CANT_CONVERT);
  EXPECT_EQ(kitText(out), "x");
  std::string many;
  for (int i = 0; i < 120; ++i) many += "Ab";
  ASSERT_EQ(ntxasn_hex_parse(kitCursor(many), out), 0);
  // 240 digits give 120 bytes, and the x from before is still in front.
  EXPECT_EQ(out.get_length(), 121u);
  NTXASNBuffer hex;
  // Starts one byte in to skip the x. Input in mixed case comes back in lower case.
  ASSERT_EQ(ntxasn_hex_print(NTXASNCBuffer(out.get_storage() + 1, 120), hex), 0);
  EXPECT_EQ(hex.get_length(), 240u);
  EXPECT_EQ(kitText(hex).substr(0, 4), "abab");
}

}  // namespace
