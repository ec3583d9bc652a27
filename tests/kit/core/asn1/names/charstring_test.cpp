// Character string types: codesets, the choice of representation, conversions, the
// text forms and case-ignoring comparison.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit_test_util.h"

namespace {

NTXASNCBuffer cursor(const std::string& s) { return kitCursor(s); }

TEST(CharString, DirectoryStringPicksItsRepresentation) {
  NTXCMSGlobal::setT61asLatin1(false);
  struct Row {
    const char* name;
    std::string in;
    unsigned codeset;
    const char* der;
  } rows[] = {
      {"printable", "Ab 1", 19, "13 04 41 62 20 31"},
      {"commercial at becomes teletex", "a@b", 20, "14 03 61 40 62"},
      {"tilde has no T.61 form", "a~", 12, "0C 02 61 7E"},
      {"latin1 letter in T.61", "\xE9", 20, "14 02 C2 65"},
  };
  for (const Row& r : rows) {
    NTXASNDirectoryString s;
    EXPECT_EQ(s.get_codeset(), 0u);
    ASSERT_EQ(s.set_value_IA5(cursor(r.in), true), 0) << r.name;
    EXPECT_EQ(s.get_codeset(), r.codeset) << r.name;
    EXPECT_EQ(s.get_tag(), r.codeset) << r.name;
    EXPECT_EQ(kitEncode(s), r.der) << r.name;
  }
}

TEST(CharString, ConcreteTypesTakeOnlyTheirOwnCodeset) {
  NTXASNPrintableString p;
  EXPECT_EQ(p.set_value_IA5(cursor("a@b"), true), ASN_CODESET_NOT_PERMITTED);
  EXPECT_FALSE(p.is_present());
  ASSERT_EQ(p.set_value_printable("a@b"), 0);  // no repertoire test
  EXPECT_EQ(kitEncode(p), "13 03 61 40 62");
  EXPECT_EQ(p.set_value_IA5(cursor("abc"), false), ASN_CODESET_NOT_PERMITTED);
  EXPECT_EQ(p.set_value_UTF8("x"), ASN_CODESET_NOT_PERMITTED);
  EXPECT_EQ(p.set_codeset(22), ASN_CODESET_NOT_PERMITTED);
  EXPECT_EQ(p.get_codeset(), 19u);

  NTXASNIA5String i;
  ASSERT_EQ(i.set_value_IA5(cursor("\xE9\xFF"), false), 0);
  EXPECT_EQ(kitEncode(i), "16 02 E9 FF");
  NTXASNUTF8String u;
  ASSERT_EQ(u.set_value_IA5(cursor("\xE9"), true), 0);  // IA5 to UTF-8
  EXPECT_EQ(kitEncode(u), "0C 02 C3 A9");
  NTXASNBMPString b;
  const unsigned short units[] = {0x0041, 0x00E9, 0};
  ASSERT_EQ(b.set_value_BMP(units), 0);
  EXPECT_EQ(kitEncode(b), "1E 04 00 41 00 E9");
  NTXASNUniversalString w;
  const unsigned int wide[] = {0x41, 0};
  ASSERT_EQ(w.set_value_Univ(wide), 0);
  EXPECT_EQ(kitEncode(w), "1C 04 00 00 00 41");
  EXPECT_EQ(w.set_value_BMP(units), ASN_CODESET_NOT_PERMITTED);
}

TEST(CharString, LocalCharacterText) {
  NTXASNDirectoryString s;
  EXPECT_EQ(s.set_value_C("caf\xE9"), ASN_CANT_CONVERT);
  EXPECT_FALSE(s.is_present());
  ASSERT_EQ(s.set_value_C("cafe"), 0);
  EXPECT_EQ(s.get_codeset(), 19u);
  NTXASNIA5String i;
  i.set_value_IA5(cursor("ab\xE9" "c"), false);
  NTXASNBuffer out;
  out.append("x");
  ASSERT_EQ(i.get_value_C(out, '?'), 0);
  EXPECT_EQ(kitText(out), "xab?c");
  out.clear();
  // A replacement from the upper half is written as it is.
  ASSERT_EQ(i.get_value_C(out, '\xA4'), 0);
  EXPECT_EQ(kitHex(out), "61 62 A4 63");
  out.clear();
  EXPECT_EQ(i.get_value_C(out, 0), ASN_CANT_CONVERT);
  EXPECT_EQ(kitText(out), "ab");
}

TEST(CharString, GetConversions) {
  NTXASNUTF8String u;
  u.set_value_UTF8("\xC3\xA9");
  NTXASNBuffer out;
  ASSERT_EQ(u.get_value_IA5(out), 0);
  EXPECT_EQ(kitHex(out), "E9");
  out.clear();
  ASSERT_EQ(u.get_value_BMP(out), 0);
  EXPECT_EQ(kitHex(out), "00 E9");
  out.clear();
  ASSERT_EQ(u.get_value_T61(out), 0);
  EXPECT_EQ(kitHex(out), "C2 65");
  NTXASNUTF8String euro;
  euro.set_value_UTF8("\xE2\x82\xAC");
  out.clear();
  EXPECT_EQ(euro.get_value_IA5(out), ASN_CANT_CONVERT);
  out.clear();
  ASSERT_EQ(euro.get_value_Univ(out), 0);
  EXPECT_EQ(kitHex(out), "00 00 20 AC");

  NTXASNVisibleString v;
  v.set_value_visible("abc");
  out.clear();
  EXPECT_EQ(v.get_value_printable(out), ASN_CANT_CONVERT);  // no printable form by the table
  out.clear();
  ASSERT_EQ(v.get_value_UTF8(out), 0);
  EXPECT_EQ(kitText(out), "abc");

  NTXASNTeletexString t;
  t.set_value_T61("\xC2" "e@");
  out.clear();
  ASSERT_EQ(t.get_value_UTF8(out), 0);
  EXPECT_EQ(kitHex(out), "C3 A9 40");
  out.clear();
  ASSERT_EQ(t.get_value_visible(out), ASN_CANT_CONVERT);  // e acute is not visible

  NTXASNIA5String none;
  out.clear();
  EXPECT_EQ(none.get_value_UTF8(out), ASN_VALUE_NOT_SET);
}

TEST(CharString, InPlaceConversions) {
  NTXASNIA5String i;
  i.set_value_IA5(cursor("abc"), false);
  EXPECT_EQ(i.convert2printable(), ASN_CODESET_NOT_PERMITTED);

  NTXASNDirectoryString d;
  d.set_value_IA5(cursor("a@b"), false);
  EXPECT_EQ(d.convert2printable(), ASN_CANT_CONVERT);
  EXPECT_EQ(d.get_codeset(), 22u);
  d.set_value_visible("abc");
  ASSERT_EQ(d.convert2printable(), 0);
  EXPECT_EQ(d.get_codeset(), 19u);
  EXPECT_EQ(kitEncode(d), "13 03 61 62 63");

  NTXASNBMPString b;
  const unsigned short units[] = {0x41, 0};
  b.set_value_BMP(units);
  EXPECT_EQ(b.convert2BMP(), 0);
  EXPECT_EQ(kitEncode(b), "1E 02 00 41");

  d.set_value_UTF8("\xC3\xA9");
  ASSERT_EQ(d.convert2BMP(), 0);
  EXPECT_EQ(d.get_codeset(), 30u);
  EXPECT_EQ(kitEncode(d), "1E 02 00 E9");
  ASSERT_EQ(d.convert2UTF8(), 0);
  EXPECT_EQ(kitEncode(d), "0C 02 C3 A9");
  d.set_value_UTF8("\xE2\x82\xAC");
  EXPECT_EQ(d.convert2T61(), ASN_CANT_CONVERT);
  EXPECT_EQ(kitEncode(d), "0C 03 E2 82 AC");  // unchanged

  NTXASNDirectoryString none;
  EXPECT_EQ(none.convert2UTF8(), ASN_VALUE_NOT_SET);
}

TEST(CharString, DirectoryStringNormalForm) {
  NTXASNDirectoryString d;
  const unsigned short units[] = {0x41, 0x20, 0x42, 0};
  d.set_value_BMP(units);
  ASSERT_EQ(d.normalize(), 0);
  EXPECT_EQ(kitEncode(d), "13 03 41 20 42");
  const unsigned short euro[] = {0x20AC, 0};
  d.set_value_BMP(euro);
  ASSERT_EQ(d.normalize(), 0);
  EXPECT_EQ(kitEncode(d), "0C 03 E2 82 AC");
  NTXASNDirectoryString none;
  EXPECT_EQ(none.normalize(), ASN_VALUE_NOT_SET);
}

TEST(CharString, DecodingChecksTheTags) {
  NTXASNDirectoryString d;
  EXPECT_EQ(kitDecodeHex(d, "1A 01 41"), ASN_WRONG_TYPE);  // VisibleString
  ASSERT_EQ(kitDecodeHex(d, "16 01 41"), 0);
  EXPECT_EQ(d.get_codeset(), 22u);
  ASSERT_EQ(kitDecodeHex(d, "1E 02 00 41"), 0);
  EXPECT_EQ(d.get_codeset(), 30u);
  EXPECT_EQ(kitDecodeHex(d, "96 01 41"), ASN_WRONG_TYPE);  // another class
  NTXASNPrintableString p;
  EXPECT_EQ(kitDecodeHex(p, "16 01 41"), ASN_WRONG_TYPE);
  ASSERT_EQ(kitDecodeHex(p, "13 01 41"), 0);
  // A segmented (BER) string is read whole and written in DER.
  NTXASNIA5String s;
  ASSERT_EQ(kitDecodeHex(s, "36 80 04 01 61 04 01 62 00 00"), 0);
  EXPECT_EQ(kitEncode(s), "16 02 61 62");
}

TEST(CharString, CaseFolding) {
  EXPECT_EQ(NTXASNIA5String::toUpper(0xE9), 0xC9);
  EXPECT_EQ(NTXASNIA5String::toUpper(0xF7), 0xF7);
  EXPECT_EQ(NTXASNIA5String::toUpper(0xFF), 0xFF);
  EXPECT_EQ(NTXASNIA5String::toUpper('a'), 'A');
  EXPECT_EQ(NTXASNBMPString::toUpper(0xFF), 0x178u);
  EXPECT_EQ(NTXASNBMPString::toUpper(0x13A), 0x139u);
  EXPECT_EQ(NTXASNBMPString::toUpper(0x101), 0x100u);
  EXPECT_EQ(NTXASNBMPString::toUpper(0x138), 0x138u);
  EXPECT_EQ(NTXASNBMPString::toUpper(0x17E), 0x17Du);
  EXPECT_EQ(NTXASNUniversalString::toUpper(0x10061), 0x10061u);
  EXPECT_EQ(NTXASNUniversalString::toUpper(0x61), 0x41u);

  struct Row {
    const char *a, *b;
    int expected;
  } rows[] = {{"abc", "ABC", 0}, {"abc", "ABD", -1}, {"ab", "abc", -1}, {"b", "A", 1}, {"\xE9", "\xC9", 0}};
  for (const Row& r : rows)
    EXPECT_EQ(NTXASNIA5String::compareCaseInsensitive(cursor(r.a), cursor(r.b)), r.expected) << r.a << " " << r.b;
  NTXASNIA5String x, y;
  x.set_value_IA5(cursor("Host.Example"), false);
  y.set_value_IA5(cursor("host.EXAMPLE"), false);
  EXPECT_EQ(NTXASNIA5String::compareCaseInsensitive(x, y), 0);
}

TEST(CharString, ExactClassOfUtf8String) {
  NTXASNUTF8String u;
  NTXASNDirectoryString d;
  EXPECT_TRUE(NTXASNUTF8String::isSameClass(u));
  EXPECT_FALSE(NTXASNUTF8String::isSameClass(d));
  EXPECT_TRUE(d.is_polymorphic());
  EXPECT_FALSE(u.is_polymorphic());
}

}  // namespace
