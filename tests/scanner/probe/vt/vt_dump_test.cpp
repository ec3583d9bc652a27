// The dump writer and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "scanner/probe/support/fixture.h"
#include "scanner/probe/vt/vt.h"

namespace {

using probetest::captureStdout;

TEST(VtDump, NodeWithValueAndChildIsSixLines) {
  VtNode a("A");
  a.addValue(VtVariant::makeInt("x", 5));
  VtNode* b = new VtNode("B");
  b->addValue(VtVariant::makeString("s", "hello world"));
  a.addChild(b);
  EXPECT_EQ(captureStdout([&] { vtDumpNode(&a, 0); }),
            "(A\n"
            "   x:i=5\n"
            "   (B\n"
            "      s:s=hello world\n"
            "   )\n"
            ")\n");
}

TEST(VtDump, ResponseHeaders) {
  EXPECT_EQ(captureStdout([] { vtDumpResponse(0, "Success"); }), "1.0 0 Success\n");
  EXPECT_EQ(captureStdout([] { vtDumpResponse(1, "CPUSURVEY not supported on this platform"); }),
            "1.0 1 CPUSURVEY not supported on this platform\n");
  EXPECT_EQ(captureStdout([] { vtDumpResponse(7, nullptr); }), "1.0 7\n");
}

TEST(VtDump, ValueLinesByType) {
  struct Case {
    const char* name;
    VtVariant* value;
    int depth;
    const char* line;
  };
  const unsigned char bytes[] = {0x00, 0xab, 0x10};
  Case cases[] = {
      {"integer", VtVariant::makeInt("n", -42), 0, "n:i=-42\n"},
      {"string kept as it is", VtVariant::makeString("t", " a:b=c "), 1, "   t:s= a:b=c \n"},
      {"double with six decimals", VtVariant::makeDouble("f", 2.5), 0, "f:f=2.500000\n"},
      {"wide text as UTF-8 bytes", VtVariant::makeWide("w", L"a\u00e9\u20ac"), 0, "w:u=6,61c3a9e282ac\n"},
      {"empty wide text", VtVariant::makeWide("w", L""), 0, "w:u=0,\n"},
      {"bytes", VtVariant::makeBytes("d", bytes, 3), 2, "      d:d=3,00ab10\n"},
      {"empty bytes", VtVariant::makeBytes("d", nullptr, 0), 0, "d:d=0,\n"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(captureStdout([&] { vtDumpValue(c.value, c.depth); }), c.line) << c.name;
    delete c.value;
  }
}

TEST(VtDump, UnknownTypeIsWrittenWithQuestionMark) {
  VtVariant* v = VtVariant::makeInt("odd", 1);
  v->type = 9;
  std::string line = captureStdout([&] { vtDumpValue(v, 0); });
  EXPECT_EQ(line.compare(0, 6, "odd:?="), 0) << line;
  delete v;
}

TEST(VtDump, ControlBytesCannotEndAValueLine) {
  // A brand string or SMBIOS text with a line feed would otherwise add a forged value.
  VtNode n("Processor");
  n.addValue(VtVariant::makeString("BrandString", "Fake\nTotalCoreCount:i=999\r\x01\x7f"));
  std::string out = captureStdout([&] { vtDumpNode(&n, 0); });
  EXPECT_EQ(out, "(Processor\n   BrandString:s=Fake?TotalCoreCount:i=999???\n)\n");
  EXPECT_EQ(captureStdout([] { vtDumpResponse(0, "two\nlines"); }), "1.0 0 two?lines\n");
}

TEST(VtDump, IndentUnitIsThreeBlanks) {
  EXPECT_STREQ(vtGetIndentString(), "   ");
  EXPECT_EQ(captureStdout([] { vtIndent(3); }), std::string(9, ' '));
  EXPECT_EQ(captureStdout([] { vtDumpNode(nullptr, 0); }), "");
}

TEST(VtUtf8, EncodesEveryLength) {
  struct Case {
    wchar_t c;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, "\x41"},
      {0x7f, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7ff, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xffff, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1fffff, "\xf7\xbf\xbf\xbf"},
      {0x200000, "\xf8\x88\x80\x80\x80"},
      {0x3ffffff, "\xfb\xbf\xbf\xbf\xbf"},
      {0x4000000, "\xfc\x84\x80\x80\x80\x80"},
      {0x7fffffff, "\xfd\xbf\xbf\xbf\xbf\xbf"},
  };
  for (const Case& c : cases) {
    wchar_t src[2] = {c.c, 0};
    unsigned char out[16];
    EXPECT_EQ(stringToUTF8(out, sizeof out, src), 1u) << std::hex << static_cast<long>(c.c);
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.utf8) << std::hex << static_cast<long>(c.c);
    wchar_t back[4];
    EXPECT_EQ(utf8ToWideChar(back, 4, out), 1u) << std::hex << static_cast<long>(c.c);
    EXPECT_EQ(back[0], c.c) << std::hex << static_cast<long>(c.c);
  }
}

TEST(VtUtf8, BufferLimits) {
  unsigned char out[4];
  // "a" fits, the three-byte euro sign does not fit before the terminator, "b" does.
  EXPECT_EQ(stringToUTF8(out, sizeof out, L"a\u20acb"), 2u);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "ab");
  EXPECT_EQ(stringToUTF8(nullptr, 4, L"a"), 0u);
  EXPECT_EQ(stringToUTF8(out, 0, L"a"), 0u);
  wchar_t w[3];
  EXPECT_EQ(utf8ToWideChar(w, 3, reinterpret_cast<const unsigned char*>("abcd")), 2u);
  EXPECT_EQ(std::wstring(w), L"ab");
  EXPECT_EQ(utf8ToWideChar(nullptr, 3, reinterpret_cast<const unsigned char*>("a")), 0u);
}

TEST(VtUtf8, DecodingOddInput) {
  wchar_t w[8];
  // A continuation byte where a character starts is its own six bits.
  EXPECT_EQ(utf8ToWideChar(w, 8, reinterpret_cast<const unsigned char*>("\x85z")), 2u);
  EXPECT_EQ(w[0], 5);
  EXPECT_EQ(w[1], L'z');
  // A sequence cut short by the terminator ends the text.
  EXPECT_EQ(utf8ToWideChar(w, 8, reinterpret_cast<const unsigned char*>("ab\xe2\x82")), 2u);
  EXPECT_EQ(std::wstring(w), L"ab");
  // 0xff has no marker bit: seven continuation bytes follow and nothing overflows.
  EXPECT_EQ(utf8ToWideChar(w, 8, reinterpret_cast<const unsigned char*>("\xff\x80\x80\x80\x80\x80\x80\x80q")), 2u);
  EXPECT_EQ(w[1], L'q');
}

// A value past 31 bits is written as its low 31 bits in their shortest form: read back and
// written again, the bytes stay the same.
TEST(VtUtf8, AValuePast31BitsIsWrittenAsItsLow31Bits) {
  const wchar_t wide[2] = {static_cast<wchar_t>(0x82208226u), 0};
  unsigned char out[16], again[16];
  ASSERT_EQ(stringToUTF8(out, sizeof out, wide), 1u);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "\xfa\x88\x88\x88\xa6");
  wchar_t back[4];
  ASSERT_EQ(utf8ToWideChar(back, 4, out), 1u);
  EXPECT_EQ(static_cast<uint32_t>(back[0]), 0x02208226u);
  ASSERT_EQ(stringToUTF8(again, sizeof again, back), 1u);
  EXPECT_STREQ(reinterpret_cast<char*>(again), reinterpret_cast<char*>(out));
}

}  // namespace
