// The bounded formatter: one row per directive form, at and past the room it is given.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>

#include "kit/ldap/libraries/libtrvstr/trv_snprintf.h"

namespace {

// Returns the text, a bar and the formatter's return value, so "%6d" with -42 compares as "
// -42|6". A negative return becomes "<error>". The size must be 1 to 512, because the buffer is
// read back as a terminated string.
std::string F(int size, const char* fmt, ...) {
  char buf[512];
  memset(buf, '#', sizeof buf);
  va_list ap;
  va_start(ap, fmt);
  int n = trv_vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  if (n < 0) return "<error>";
  return std::string(buf) + "|" + std::to_string(n);
}

TEST(TrvSnprintf, IntegersWidthsFlagsAndPrecision) {
  EXPECT_EQ(F(64, "%6d", -42), "   -42|6");
  EXPECT_EQ(F(64, "%06d", -42), "-00042|6");
  EXPECT_EQ(F(64, "%-06d", -42), "-42   |6");
  EXPECT_EQ(F(64, "%0-6d", -42), "-42   |6");
  EXPECT_EQ(F(64, "%#x", 255), "0xff|4");
  // The prefix counts towards the width: "0X" and six digits make 8.
  EXPECT_EQ(F(64, "%#08X", 255), "0X0000FF|8");
  EXPECT_EQ(F(64, "%#o", 8), "010|3");
  // A precision of 0 prints no digits for the value 0; a width still pads, as the next line shows.
  EXPECT_EQ(F(64, "%.0d", 0), "|0");
  EXPECT_EQ(F(64, "%5.0d", 0), "     |5");
  EXPECT_EQ(F(64, "%+d % d", 5, 5), "+5  5|5");
  EXPECT_EQ(F(64, "%.3d", 7), "007|3");
  // The h modifier keeps 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(F(64, "%hd", 70000), "4464|4");
  EXPECT_EQ(F(64, "%hu", 65537u), "1|1");
  EXPECT_EQ(F(64, "%ld %lu", -1L, 4294967296UL), "-1 4294967296|13");
  EXPECT_EQ(F(64, "%lld %llx", -9000000000LL, 0xABCDEF012ULL), "-9000000000 abcdef012|21");
  EXPECT_EQ(F(64, "%*d|%-*d", 4, 1, 3, 2), "   1|2  |8");
  EXPECT_EQ(F(64, "%.*d", 3, 5), "005|3");
  // A null pointer prints as nothing, not even a prefix.
  EXPECT_EQ(F(64, "%p", (void*)nullptr), "|0");
  EXPECT_EQ(F(64, "%p", (void*)0x1234), "0x1234|6");
}

TEST(TrvSnprintf, CharactersAndStrings) {
  EXPECT_EQ(F(64, "%-4c|", 'x'), "x   ||5");
  EXPECT_EQ(F(64, "%3c", 'y'), "  y|3");
  EXPECT_EQ(F(64, "%s", (char*)nullptr), "|0");
  EXPECT_EQ(F(64, "%3s", (char*)nullptr), "   |3");
  EXPECT_EQ(F(64, "%.2s", "abcdef"), "ab|2");
  EXPECT_EQ(F(64, "%-5s|%5s", "ab", "cd"), "ab   |   cd|11");
  EXPECT_EQ(F(64, "100%%"), "100%|4");
  EXPECT_EQ(F(64, "%s=%d%c", "a", 1, '!'), "a=1!|4");
}

TEST(TrvSnprintf, TheRoomCutsButTheFullLengthIsReturned) {
  std::string s300(300, 'z');
  char buf[128];
  EXPECT_EQ(trv_snprintf(buf, 100, "%s", s300.c_str()), 300);
  EXPECT_EQ(std::string(buf), std::string(99, 'z'));
  // Room 4 holds three characters and the terminator, while the return value still counts all six
  // digits.
  EXPECT_EQ(F(4, "%d", 123456), "123|6");
  EXPECT_EQ(F(1, "abc"), "|3");
  char untouched[4] = {'q', 'q', 'q', 0};
  // With no room at all even the terminator must not be written.
  EXPECT_EQ(trv_snprintf(untouched, 0, "%s", "abc"), 3);
  EXPECT_STREQ(untouched, "qqq");
}

TEST(TrvSnprintf, NumberedArgumentsAreFetchedInNumberOrder) {
  EXPECT_EQ(F(64, "%2$s %1$s", "a", "b"), "b a|3");
  EXPECT_EQ(F(64, "%2$d %1$s %2$d", "x", 7), "7 x 7|5");
  // The value is argument 1 and the width argument 2, so 5 is padded to four columns.
  EXPECT_EQ(F(64, "%1$*2$d|", 5, 4), "   5||5");
  // The type of a skipped argument is unknown, so a va_list cannot be stepped past it to reach
  // argument 3.
  EXPECT_EQ(F(64, "%3$s %1$s", "a", "b", "c"), "<error>");  // argument 2 is never used
}

TEST(TrvSnprintf, MalformedDirectivesWriteNothing) {
  const char* bad[] = {"%hhd", "%n", "%lhd", "%llld", "abc%", "%*1d", "%5*d", "%a", "%F", "%le", "%hf"};
  for (const char* f : bad) {
    char buf[16] = "untouched";
    // "abc%" has good text before the bad directive and must still leave the buffer alone, so
    // checking has to come before any output.
    EXPECT_EQ(trv_snprintf(buf, sizeof buf, f, 1, 2), -1) << f;
    EXPECT_STREQ(buf, "untouched") << f;
  }
}

TEST(TrvSnprintf, ArgumentNumbersStartAtOneAndAFarNumberIsAGap) {
  const char* bad[] = {"%0$d", "%1$*0$d", "%1$.*0$d", "%999999999$d", "%1$*2000000000$d", "%2147483647$s"};
  for (const char* f : bad) {
    char buf[16] = "untouched";
    EXPECT_EQ(trv_snprintf(buf, sizeof buf, f, 1, 2), -1) << f;
    EXPECT_STREQ(buf, "untouched") << f;
  }
}

TEST(TrvSnprintf, LongFieldsCountInFullWhateverTheRoom) {
  // Leading zeros of a precision past any digit buffer, and a wide field in a small room.
  std::string z = F(16, "%.5000d", 42);
  EXPECT_EQ(z, std::string(15, '0') + "|5000");
  std::string zx = F(16, "%#.3000x|", 255u);
  // The prefix takes two of the 15 usable characters; the full length is 2 + 3000 + 1 for the bar.
  EXPECT_EQ(zx, "0x" + std::string(13, '0') + "|3003");
  // Sign, 4000 digits and the bar make 4002.
  EXPECT_EQ(F(8, "%-.4000d|", -7), "-000000|4002");
  EXPECT_EQ(F(8, "%2000000000d", 1), "       |2000000000");
  EXPECT_EQ(F(8, "%-2000000000s", "ab"), "ab     |2000000000");
}

TEST(TrvSnprintf, WideCharactersInTheLocalesMultibyteForm) {
  // Copied into a string because later setlocale calls may overwrite the text returned here.
  std::string was = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Widths count bytes: the three-byte character gets two blanks in width 5, the two-byte one two
  // in width 4.
  EXPECT_EQ(F(64, "%C|%5C|%-4C|", (wint_t)L'a', (wint_t)0x20AC, (wint_t)0xE9), "a|  \xE2\x82\xAC|\xC3\xA9  ||13");
  // Precision counts bytes too: 3 keeps "a" and a two-byte character, 2 would split that character
  // and so keeps only "a".
  EXPECT_EQ(F(64, "%S|%.3S|%.2S|", L"a\u00e9\u20ac", L"a\u00e9\u20ac", L"a\u00e9\u20ac"),
            "a\xC3\xA9\xE2\x82\xAC|a\xC3\xA9|a||13");
  EXPECT_EQ(F(64, "%5S|", L"\u20ac"), "  \xE2\x82\xAC||6");
  EXPECT_EQ(F(3, "%S", L"a\u20ac"), "a|4");  // the room cuts before a character, never inside it
  EXPECT_EQ(F(64, "%S", (wchar_t*)nullptr), "|0");
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  char buf[16] = "untouched";
  EXPECT_EQ(trv_snprintf(buf, sizeof buf, "%C", (wint_t)0x20AC), -1);  // no form in this locale
  EXPECT_EQ(trv_snprintf(buf, sizeof buf, "%S", L"\u20ac"), -1);
  setlocale(LC_CTYPE, was.c_str());
}

TEST(TrvSnprintf, FloatsGoThroughTheSystemFormatter) {
  EXPECT_EQ(F(64, "%.2f", 3.14159), "3.14|4");
  // The width is a minimum, so the nine characters are not cut to 8.
  EXPECT_EQ(F(64, "%8.3e", 1234.5), "1.234e+03|9");
  EXPECT_EQ(F(64, "%G", 0.0001), "0.0001|6");
  EXPECT_EQ(F(64, "%Lf", (long double)1.5), "1.500000|8");
  std::string big = F(400, "%.250f", 1.0);
  // "1." and 250 zeros are 252 characters; F then adds the four of "|252".
  EXPECT_EQ(big.size(), std::string("1.").size() + 250 + 4);
}

TEST(TrvSnprintf, ManyDirectivesAndArgumentsUseTheHeap) {
  EXPECT_EQ(F(128, "%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2), "123456789012|12");
}

}  // namespace
