// Character-set conversions: one row per case, input and expected output as hex.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/names/ntxasncharconv.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit_test_util.h"

namespace {

// Runs the character-set converters, which share one signature, over a table of hex inputs and
// outputs, then checks whole ranges by converting there and back. Each table row names its
// converter, and the output buffer starts with one byte so that appending and rollback on failure
// can be seen. Teletex results depend on a global switch, which the tests set before they convert.
// The two round-trip tests cover what a table cannot: that the T.61 tables agree in both
// directions, and that UTF-8 works at each length.
typedef int (*Conv)(const NTXASNCBuffer&, NTXASNBuffer&);

struct ConvCase {
  const char* name;
  Conv conv;
  const char* in;   // hex
  int rc;
  const char* out;  // hex of the whole output buffer (which starts as "AA")
  bool latin1;      // Teletex-as-Latin-1 switch on
};

// Holds no state of its own; a row brings its input, its expected result and the setting of the
// switch.
class CharConv : public ::testing::TestWithParam<ConvCase> {};

TEST_P(CharConv, Table) {
  const ConvCase& c = GetParam();
  NTXCMSGlobal::setT61asLatin1(c.latin1);
  const std::string in = kitBytes(c.in);
  NTXASNBuffer out;
  // A successful call must add behind this byte, and most failing rows expect to find it alone
  // again.
  out.append(static_cast<unsigned char>(0xAA));  // what the output held before the call
  EXPECT_EQ(c.conv(kitCursor(in), out), c.rc);
  EXPECT_EQ(kitHex(out), c.out);
  // The checks above are EXPECTs, which do not leave the function, so the switch is turned off
  // again even after a mismatch.
  NTXCMSGlobal::setT61asLatin1(false);
}

// U+20AC splits into bits 0010, 000010 and 101100, giving E2 82 AC. A short last unit is filled
// with zeros: 00 00 41 becomes U+4100. In UTF-8, C3 alone gives 0xC0 + 0 - 0x80 = 0x40, and C3 41
// gives 0xC0 + 0x41 - 0x80 = 0x81. A T.61 diacritic comes before its letter: C2 65 is U+00E9. If
// the two do not combine, as in C2 31, the diacritic becomes the private code E007 and the next
// character stays. With Latin-1 on, a failing BMP2T61 keeps what it wrote, 41 00.
const ConvCase kCases[] = {
    {"U2UTF8_ascii", ntxasn_U2UTF8, "00 00 00 41", 0, "AA 41", false},
    {"U2UTF8_euro", ntxasn_U2UTF8, "00 00 20 AC", 0, "AA E2 82 AC", false},
    {"U2UTF8_four_bytes", ntxasn_U2UTF8, "00 01 F6 00", 0, "AA F0 9F 98 80", false},
    {"U2UTF8_plane_16", ntxasn_U2UTF8, "00 10 00 00", 0, "AA F4 80 80 80", false},
    {"U2UTF8_five_bytes", ntxasn_U2UTF8, "00 20 00 00", 0, "AA F8 88 80 80 80", false},
    {"U2UTF8_six_bytes", ntxasn_U2UTF8, "7F FF FF FF", 0, "AA FD BF BF BF BF BF", false},
    {"U2UTF8_above_31_bits_skipped", ntxasn_U2UTF8, "80 00 00 00", 0, "AA", false},
    {"U2UTF8_partial_unit_zero_filled", ntxasn_U2UTF8, "00 00 41", 0, "AA E4 84 80", false},
    {"BMP2UTF8_surrogates_one_by_one", ntxasn_BMP2UTF8, "D8 3D DE 00", 0, "AA ED A0 BD ED B8 80", false},
    {"BMP2UTF8_latin", ntxasn_BMP2UTF8, "00 E9 00 41", 0, "AA C3 A9 41", false},
    {"IA52UTF8_latin1", ntxasn_IA52UTF8, "41 E9", 0, "AA 41 C3 A9", false},
    {"UTF82BMP_four_bytes_too_big", ntxasn_UTF82BMP, "F0 9F 98 80", ASN_CANT_CONVERT, "AA", false},
    {"UTF82BMP_two_bytes", ntxasn_UTF82BMP, "C3 A9", 0, "AA 00 E9", false},
    {"UTF82BMP_lone_continuation", ntxasn_UTF82BMP, "80", ASN_CANT_CONVERT, "AA", false},
    // A cut sequence reads its missing bytes as zero; a following byte adds its value less
    // 0x80 whatever its pattern.
    {"UTF82BMP_cut_sequence", ntxasn_UTF82BMP, "C3", 0, "AA 00 40", false},
    {"UTF82BMP_cut_after_a_character", ntxasn_UTF82BMP, "41 E2 82", 0, "AA 00 41 20 00", false},
    {"UTF82BMP_other_following_byte", ntxasn_UTF82BMP, "C3 41", 0, "AA 00 81", false},
    {"UTF82BMP_overlong_two", ntxasn_UTF82BMP, "C1 81", ASN_CANT_CONVERT, "AA", false},
    {"UTF82BMP_overlong_nul", ntxasn_UTF82BMP, "C0 80", ASN_CANT_CONVERT, "AA", false},
    {"UTF82BMP_overlong_three", ntxasn_UTF82BMP, "E0 81 81", ASN_CANT_CONVERT, "AA", false},
    {"UTF82BMP_surrogate_taken", ntxasn_UTF82BMP, "ED A0 BD", 0, "AA D8 3D", false},
    {"UTF82BMP_FE_lead", ntxasn_UTF82BMP, "FE", ASN_CANT_CONVERT, "AA", false},
    {"UTF82U_six_bytes", ntxasn_UTF82U, "FD BF BF BF BF BF", 0, "AA 7F FF FF FF", false},
    {"UTF82U_overlong_six", ntxasn_UTF82U, "FC 80 80 80 80 81", ASN_CANT_CONVERT, "AA", false},
    {"UTF82U_overlong_four", ntxasn_UTF82U, "F0 80 80 81", ASN_CANT_CONVERT, "AA", false},
    {"UTF82IA5_latin", ntxasn_UTF82IA5, "C3 A9", 0, "AA E9", false},
    {"UTF82IA5_euro", ntxasn_UTF82IA5, "E2 82 AC", ASN_CANT_CONVERT, "AA", false},
    {"U2BMP_too_big_restores", ntxasn_U2BMP, "00 00 00 41 00 01 00 00", ASN_CANT_CONVERT, "AA", false},
    {"U2BMP_fits", ntxasn_U2BMP, "00 00 00 41 00 00 FF FF", 0, "AA 00 41 FF FF", false},
    {"U2IA5_too_big", ntxasn_U2IA5, "00 00 00 41 00 00 01 00", ASN_CANT_CONVERT, "AA", false},
    {"BMP2IA5_fits", ntxasn_BMP2IA5, "00 41 00 E9", 0, "AA 41 E9", false},
    {"BMP2IA5_too_big", ntxasn_BMP2IA5, "00 41 01 00", ASN_CANT_CONVERT, "AA", false},
    {"BMP2U_widens", ntxasn_BMP2U, "00 41 FF FE", 0, "AA 00 00 00 41 00 00 FF FE", false},
    {"IA52BMP_widens", ntxasn_IA52BMP, "41 E9", 0, "AA 00 41 00 E9", false},
    {"IA52U_widens", ntxasn_IA52U, "41", 0, "AA 00 00 00 41", false},
    {"IA52P_at_sign_refused", ntxasn_IA52P, "41 40 42", ASN_CANT_CONVERT, "AA", false},
    {"IA52P_printable", ntxasn_IA52P, "41 20 27 3D 3F", 0, "AA 41 20 27 3D 3F", false},
    {"IA52V_at_sign_accepted", ntxasn_IA52V, "41 40 42", 0, "AA 41 40 42", false},
    {"IA52V_control_refused", ntxasn_IA52V, "41 0A", ASN_CANT_CONVERT, "AA", false},
    {"P2IA5_copy", ntxasn_P2IA5, "41 42", 0, "AA 41 42", false},
    {"V2IA5_copy", ntxasn_V2IA5, "7E", 0, "AA 7E", false},
    {"BMP2T61_acute_e", ntxasn_BMP2T61, "00 E9", 0, "AA C2 65", false},
    {"BMP2T61_number_sign", ntxasn_BMP2T61, "00 23", 0, "AA A6", false},
    {"BMP2T61_dollar", ntxasn_BMP2T61, "00 24", 0, "AA A4", false},
    {"BMP2T61_tilde_refused", ntxasn_BMP2T61, "00 41 00 7E", ASN_CANT_CONVERT, "AA", false},
    {"BMP2T61_ohm", ntxasn_BMP2T61, "21 26", 0, "AA E0", false},
    {"BMP2T61_spacing_acute", ntxasn_BMP2T61, "00 B4", 0, "AA C2 20", false},
    {"BMP2T61_spacing_caron", ntxasn_BMP2T61, "02 C7", 0, "AA CF 20", false},
    {"BMP2T61_overline", ntxasn_BMP2T61, "20 3E", 0, "AA C5 20", false},
    {"BMP2T61_nbsp_to_A3", ntxasn_BMP2T61, "00 A0 00 A3", 0, "AA A0 A3", false},
    {"BMP2T61_breve_e_none", ntxasn_BMP2T61, "01 15", ASN_CANT_CONVERT, "AA", false},
    {"BMP2T61_private_diacritic", ntxasn_BMP2T61, "E0 07 00 31", 0, "AA C2 31", false},
    {"BMP2T61_single_byte_table", ntxasn_BMP2T61, "00 DF 01 4B 00 D7", 0, "AA FB FE B4", false},
    {"BMP2T61_odd_length", ntxasn_BMP2T61, "00 41 00", ASN_CANT_CONVERT, "AA", false},
    {"BMP2T61_odd_length_latin1", ntxasn_BMP2T61, "00 41 00", ASN_CANT_CONVERT, "AA", true},
    {"BMP2T61_latin1", ntxasn_BMP2T61, "00 E9", 0, "AA E9", true},
    {"BMP2T61_latin1_keeps_failing_low_byte", ntxasn_BMP2T61, "00 41 01 00", ASN_CANT_CONVERT, "AA 41 00", true},
    {"T612BMP_acute_e", ntxasn_T612BMP, "C2 65", 0, "AA 00 E9", false},
    {"T612BMP_diacritic_before_digit", ntxasn_T612BMP, "C2 31", 0, "AA E0 07 00 31", false},
    {"T612BMP_final_diacritic", ntxasn_T612BMP, "41 C2", 0, "AA 00 41 E0 07", false},
    {"T612BMP_C9_has_no_meaning", ntxasn_T612BMP, "41 C9", ASN_CANT_CONVERT, "AA", false},
    {"T612BMP_number_sign_byte_refused", ntxasn_T612BMP, "23", ASN_CANT_CONVERT, "AA", false},
    {"T612BMP_A6_is_number_sign", ntxasn_T612BMP, "A6 A4", 0, "AA 00 23 00 24", false},
    {"T612BMP_breve_e_stays_apart", ntxasn_T612BMP, "C6 65", 0, "AA E0 0B 00 65", false},
    {"T612BMP_breve_g", ntxasn_T612BMP, "C6 67", 0, "AA 01 1F", false},
    {"T612BMP_spacing", ntxasn_T612BMP, "C8 20 CA 20", 0, "AA 00 A8 02 DA", false},
    {"T612BMP_latin1", ntxasn_T612BMP, "E9 23", 0, "AA 00 E9 00 23", true},
    {"T612IA5_composed", ntxasn_T612IA5, "C2 65 41", 0, "AA E9 41", false},
    {"T612IA5_above_FF_restored", ntxasn_T612IA5, "41 E0", ASN_CANT_CONVERT, "AA", false},
    {"IA52T61_latin1_text", ntxasn_IA52T61, "41 40 E9", 0, "AA 41 40 C2 65", false},
    {"IA52T61_tilde_refused", ntxasn_IA52T61, "41 7E", ASN_CANT_CONVERT, "AA", false},
};

// Uses the row's name as the test's suffix, so a duplicate name or one with spaces would be
// refused.
INSTANTIATE_TEST_SUITE_P(Cases, CharConv, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConvCase>& i) { return std::string(i.param.name); });

// Every T.61 text the decoder accepts comes back byte for byte from the encoder
// (both single bytes and diacritic pairs), and every code point the encoder accepts
// comes back from the decoder.
TEST(CharConvT61, TheTwoDirectionsAreInverse) {
  // The inverse property is checked for real T.61; with the Latin-1 switch on, diacritic pairs
  // would be plain characters.
  NTXCMSGlobal::setT61asLatin1(false);
  int accepted = 0;
  for (unsigned a = 0; a < 256; ++a) {
    // Lead bytes C1 to CF are the range of the diacritics and get all 256 second bytes. For the
    // others a step of 255 tries just 0 and 255, which is enough because their meaning does not
    // depend on what follows.
    for (unsigned b = 0; b < 256; b += (a >= 0xC1 && a <= 0xCF) ? 1 : 255) {
      const unsigned char t[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
      NTXASNBuffer bmp, back;
      // Refused pairs are skipped, since the property concerns accepted text.
      if (ntxasn_T612BMP(NTXASNCBuffer(t, 2), bmp) != 0) continue;
      ++accepted;
      // A private-use diacritic followed by a letter it combines with comes back composed.
      ASSERT_EQ(ntxasn_BMP2T61(bmp, back), 0) << a << " " << b;
      // Compares with the original two bytes, so two T.61 spellings that decode to the same text
      // would be found here.
      EXPECT_EQ(kitHex(back), kitHex(t, 2)) << a << " " << b;
    }
  }
  // Guards against an empty success: a decoder that refused nearly everything would otherwise pass
  // the loop unnoticed.
  EXPECT_GT(accepted, 400);
  int composed = 0;
  // Each 16-bit unit is converted by itself, surrogates and private codes included; those the
  // encoder refuses are skipped.
  for (unsigned c = 0; c < 0x10000; ++c) {
    const unsigned char u[2] = {static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
    NTXASNBuffer t61, back;
    if (ntxasn_BMP2T61(NTXASNCBuffer(u, 2), t61) != 0) continue;
    // Counts letters made from a diacritic and a base. Spacing marks such as U+00B4, coded C2 20,
    // also take two bytes, but their second byte is a space, so they are left out.
    if (t61.get_length() == 2 && t61.get_storage()[1] != ' ') ++composed;
    // ASSERT stops at the first code point that does not decode, and the message gives its number.
    ASSERT_EQ(ntxasn_T612BMP(t61, back), 0) << c;
    EXPECT_EQ(kitHex(back), kitHex(u, 2)) << c;
  }
  // The exact number pins the table of combinations: a pair added to or dropped from the encoder
  // changes it, even if both directions still agree.
  EXPECT_EQ(composed, 155);
}

// Every UCS-4 value up to 0x7FFFFFFF that UTF-8 can carry comes back unchanged; a
// sample of the space, since a full walk takes too long.
TEST(CharConvUtf8, RoundTripsEveryLength) {
  // Walks each value below 0x20000, which covers the one-, two- and three-byte forms and the start
  // of the four-byte ones. From there the step grows by half of the value plus 7, so 0x20000 is
  // followed by 0x30007, and the samples reach into the five- and six-byte forms.
  for (unsigned long c = 0; c <= 0x7FFFFFFFUL; c = c < 0x20000 ? c + 1 : c * 3 / 2 + 7) {
    const unsigned v = static_cast<unsigned>(c);
    // The converters take UCS-4 with the high byte first, whatever the machine's own byte order
    // is.
    const unsigned char u[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    NTXASNBuffer utf8, back;
    ASSERT_EQ(ntxasn_U2UTF8(NTXASNCBuffer(u, 4), utf8), 0);
    // Surrogate values such as D800 are in the range too and must pass, because the converters
    // treat them as ordinary numbers.
    ASSERT_EQ(ntxasn_UTF82U(utf8, back), 0) << std::hex << v;
    // ASSERT rather than EXPECT, so that one broken length does not report a failure for thousands
    // of values.
    ASSERT_EQ(kitHex(back), kitHex(u, 4));
  }
}

}  // namespace
