// Code sets of verb fields: the byte tables, the per-kind decision and the
// converters of Unicode fields.
#include "common/cu/anscmcvt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakesess.h"

namespace {

// Converts a by-value copy in place, so the caller's literal is untouched, and passes the string's
// size, so the length does not depend on a terminator.
std::string conv(unsigned char from, unsigned char to, std::string s) {
  cvtCharSet(from, to, s.data(), s.size());
  return s;
}

TEST(CvtCharSet, TableRowsAsGiven) {
  // First and last row of each table and one row in the middle.
  EXPECT_EQ(asciitoebcdic[0x04], 0x37);
  EXPECT_EQ(asciitoebcdic[0x41], 0xC1);
  EXPECT_EQ(asciitoebcdic[0x5B], 0xAD);
  EXPECT_EQ(asciitoebcdic[0xFF], 0xFF);
  EXPECT_EQ(asciitoebcdic[0xF0], 0xFC);
  EXPECT_EQ(ebcdictoascii[0xC1], 0x41);
  EXPECT_EQ(ebcdictoascii[0x04], 0xCF);
  EXPECT_EQ(ebcdictoascii[0xFE], 0xA7);
}

// Two ASCII bytes, 0x0A and 0xB4, share the EBCDIC byte 0x15. The way back can give just one of
// them, 0x0A, so the round trip leaves 0xB4 out.
TEST(CvtCharSet, InverseButAtTheLineEnd) {
  EXPECT_EQ(asciitoebcdic[0x0A], 0x15);
  EXPECT_EQ(asciitoebcdic[0xB4], 0x15);
  EXPECT_EQ(ebcdictoascii[0x15], 0x0A);
  EXPECT_EQ(ebcdictoascii[0x25], 0x0A);
  for (int a = 0; a < 256; a++) {
    if (a == 0xB4) continue;
    EXPECT_EQ(ebcdictoascii[asciitoebcdic[a]], a) << "ascii byte " << a;
  }
  // The tables are bijections but for the one pair.
  std::vector<int> seen(256);
  // Counts how often a target byte is hit. With 256 inputs and one target hit twice, one target
  // must stay unused: 0x15 has two sources and 0x25 has none, which is why 0x25 needs its own
  // entry in the reverse table.
  for (int a = 0; a < 256; a++) seen[asciitoebcdic[a]]++;
  EXPECT_EQ(seen[0x15], 2);
  EXPECT_EQ(seen[0x25], 0);
}

struct ConvCase {
  const char* name;
  unsigned char from, to;
  std::string in, out;
};

class CvtCharSetCase : public ::testing::TestWithParam<ConvCase> {};

TEST_P(CvtCharSetCase, Bytes) {
  const ConvCase& c = GetParam();
  EXPECT_EQ(conv(c.from, c.to, c.in), c.out);
}

// Code set 21 is the ASCII side and 22 the EBCDIC side. The bytes 0x18 and 0x19 stand for encoded
// wildcards and must pass through unchanged while their neighbours are translated, as in 0x41 0x18
// to 0xC1 0x18. A code of 0 on either side turns the conversion off.
INSTANTIATE_TEST_SUITE_P(
    Rows, CvtCharSetCase,
    ::testing::Values(ConvCase{"AsciiToEbcdicKeepsEncodedWildcard", 21, 22, "\x41\x18", "\xC1\x18"},
                      ConvCase{"EbcdicToAsciiKeepsEncodedWildcards", 22, 21, "\x18\x19\xC2", "\x18\x19\x42"},
                      ConvCase{"AsciiToAsciiUnchanged", 21, 21, "AB\x18", "AB\x18"},
                      ConvCase{"AsciiToUnknownUnchanged", 21, 0, "AB", "AB"},
                      ConvCase{"EbcdicToUnknownUnchanged", 22, 0, "\xC1", "\xC1"},
                      ConvCase{"UnknownSourceUnchanged", 0, 22, "AB", "AB"},
                      ConvCase{"EbcdicLineEnds", 22, 21, "\x15\x25", "\x0A\x0A"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Cvt2Server, AsciiServerUnchangedEbcdicConverted) {
  unsigned char b[2] = {0x5B, 0x5D};
  Cvt2ServerCS(21, b, 2);
  EXPECT_EQ(b[0], 0x5B);
  // Works on the same buffer as the call before, so it also relies on that call having left 0x5B
  // and 0x5D alone.
  Cvt2ServerCS(22, b, 2);
  EXPECT_EQ(b[0], 0xAD);
  EXPECT_EQ(b[1], 0xBD);
  char c[1] = {0x15};
  Cvt2ClientCS(22, c, 1);
  EXPECT_EQ(c[0], 0x0A);
  char d[1] = {0x15};
  Cvt2ClientCS(21, d, 1);
  EXPECT_EQ(d[0], 0x15);
}

TEST(UnicodeVerbSet, NibbleRules) {
  EXPECT_EQ(GetFieldCS(0, static_cast<unsigned char>(22)), 22);   // 0x11: the server's
  EXPECT_EQ(GetFieldCS(1, static_cast<unsigned char>(22)), 21);   // 0x41
  EXPECT_EQ(GetFieldCS(12, static_cast<unsigned char>(22)), 21);  // 0x21
  EXPECT_EQ(GetFieldCS(28, static_cast<unsigned char>(22)), 0);   // beyond the table
  EXPECT_EQ(KindIsUtf8(14), 1);
  EXPECT_EQ(KindIsUtf8(22), 0);
  EXPECT_EQ(KindIsUtf8(27), 0);
  EXPECT_EQ(KindIsUtf8(15), 1);
  EXPECT_EQ(KindIsUtf8(1), 0);
}

struct CheckCase {
  const char* name;
  unsigned char serverCS, attr22, kind, expect;
};

class ConversionCheckCase : public ::testing::TestWithParam<CheckCase> {};

// The session form takes the server's code set from slot 10 and the switch from slot 22; the
// explicit form gets the same two values as arguments. Both must agree, except for kinds 1 and 2,
// which are checked through the session alone.
TEST_P(ConversionCheckCase, SessionAndExplicitForms) {
  const CheckCase& c = GetParam();
  FakeSess s;
  s.u8[10] = c.serverCS;
  s.u8[22] = c.attr22;
  EXPECT_EQ(ConversionCheck(c.kind, &s, ctCLBackup), c.expect);
  if (c.kind != 1 && c.kind != 2) {
    EXPECT_EQ(ConversionCheck(c.kind, c.attr22, c.serverCS), c.expect);
  }
}

// The two EBCDIC rows for kind 12 differ just in the switch: 1 gives the server's 22, 2 gives 21.
// With the switch at 2, kinds 0 and 8 still follow the server, while kinds 1 and 2 stay 21.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConversionCheckCase,
    ::testing::Values(CheckCase{"EbcdicServerDirectoryPartAscii", 22, 2, 1, 21},
                      CheckCase{"EbcdicServerNamePartAscii", 22, 2, 2, 21},
                      CheckCase{"EbcdicServerOwnerEbcdic", 22, 2, 8, 22},
                      CheckCase{"EbcdicServerFileSpaceEbcdic", 22, 2, 0, 22},
                      CheckCase{"AsciiServerKind12Ascii", 21, 1, 12, 21},
                      CheckCase{"EbcdicServerKind12Switch1Ebcdic", 22, 1, 12, 22},
                      CheckCase{"EbcdicServerKind12Switch2Ascii", 22, 2, 12, 21},
                      CheckCase{"AsciiServerOwnerAscii", 21, 2, 8, 21},
                      CheckCase{"UnknownServerDescriptionAscii", 0, 2, 3, 21}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Cvt2NfUcs, BigEndianUnitsWithTerminator) {
  wchar_t text[4] = L"AB";
  unsigned short out[3];
  Cvt2NfUcs(text, out);
  const unsigned char want[6] = {0x00, 0x41, 0x00, 0x42, 0x00, 0x00};
  EXPECT_EQ(memcmp(out, want, 6), 0);
  // The two-argument form converts the source in place as well as filling the output, so
  // afterwards the wide buffer holds packed two-byte units and can no longer be read as wchar_t
  // text.
  EXPECT_EQ(memcmp(text, want, 6), 0);
  wchar_t t2[4] = {0x12345, L'z', 0};
  Cvt2NfUcs(t2);
  // A unit has 16 bits, so 0x12345 keeps just 0x2345.
  const unsigned char want2[6] = {0x23, 0x45, 0x00, 0x7A, 0x00, 0x00};
  EXPECT_EQ(memcmp(t2, want2, 6), 0);
}

TEST(Cvt2PsUcs, RoundTripAndWorkAreaBound) {
  wchar_t text[8] = L"x\u00e9Z";
  Cvt2NfUcs(text);
  ASSERT_EQ(Cvt2PsUcs(text), 0);
  EXPECT_EQ(std::wstring(text), L"x\u00e9Z");

  // 8,191 units and the terminator fit the work area; 8,192 units do not.
  std::vector<wchar_t> big(PS_UCS_WORK_CHARS + 2, 0);
  // Writes packed units through a byte view: byte 2i + 1 is the low half of unit i, and the zeros
  // already there serve as high halves and terminator. The vector has wchar_t elements because the
  // result is widened in place and needs more room than the packed input.
  unsigned char* b = reinterpret_cast<unsigned char*>(big.data());
  for (unsigned i = 0; i < PS_UCS_WORK_CHARS - 1; i++) b[2 * i + 1] = 'a';
  ASSERT_EQ(Cvt2PsUcs(big.data()), 0);
  EXPECT_EQ(wcslen(big.data()), PS_UCS_WORK_CHARS - 1);

  std::vector<wchar_t> over(PS_UCS_WORK_CHARS + 2, 0);
  b = reinterpret_cast<unsigned char*>(over.data());
  for (unsigned i = 0; i < PS_UCS_WORK_CHARS; i++) b[2 * i + 1] = 'a';
  std::vector<wchar_t> before = over;
  EXPECT_EQ(Cvt2PsUcs(over.data()), 136);
  // The length has to be checked before anything is written back, since a refused conversion must
  // leave the caller's buffer byte for byte as it was.
  EXPECT_EQ(over, before);
}

// Just the two low bytes trade places; the upper part stays, so 0x10041 becomes 0x14100 and not
// 0x4100.
TEST(Cvt2LocalUcs, SwapsLowBytes) {
  wchar_t t[3] = {0x10041, 0x4200, 0};
  Cvt2LocalUcs(t);
  EXPECT_EQ(static_cast<unsigned>(t[0]), 0x14100u);
  EXPECT_EQ(static_cast<unsigned>(t[1]), 0x0042u);
}

}  // namespace
