// The printf engine: the edge cases of its own rules, and rows where it agrees with the C
// library's snprintf.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "scanner/logging/kivo/src/CCgPrintf.h"

namespace {

// The text one call appends, and the count it returns.
template <typename... A>
std::string Fmt(const char* format, A... args) {
  CxStringBuff b{};
  CxStringBuffAppendStr(&b, "<");
  int32_t n = CxStringBuffPrintf(nullptr, &b, format, args...);
  std::string out = b.text ? std::string(b.text + 1) : std::string();
  EXPECT_EQ((size_t)n, out.size()) << format;
  CxStringBuffDiscard(&b);
  return out;
}

template <typename... A>
std::string C(const char* format, A... args) {
  char buf[512];
  snprintf(buf, sizeof buf, format, args...);
  return buf;
}

TEST(PrintfTest, IntegersOfThePart) {
  EXPECT_EQ(Fmt("%5d", 42), "   42");
  EXPECT_EQ(Fmt("%-5d", 42), "42   ");
  EXPECT_EQ(Fmt("%05d", -42), "-0042");
  EXPECT_EQ(Fmt("%.3d", 7), "007");
  EXPECT_EQ(Fmt("%.*d", 0, 0), "");
  EXPECT_EQ(Fmt("[%5.*d]", 0, 0), "[]");  // no padding either
  EXPECT_EQ(Fmt("%#x", 255), "0xff");
  EXPECT_EQ(Fmt("%#x", 0), "0");
  EXPECT_EQ(Fmt("%#o", 8), "010");
  EXPECT_EQ(Fmt("%#X", 255u), "0XFF");
  EXPECT_EQ(Fmt("%+d % d %+d", 5, 5, -5), "+5  5 -5");
  EXPECT_EQ(Fmt("%08.3d", 5), "     005");  // a precision drops the "0" flag
  EXPECT_EQ(Fmt("%*d|%-*d", 4, 1, 3, 2), "   1|2  ");
  EXPECT_EQ(Fmt("%*d", -4, 1), "1");  // a negative star width gives no padding
  EXPECT_EQ(Fmt("%.*d", -1, 12), "12");
  EXPECT_EQ(Fmt("%i", -3), "-3");
  EXPECT_EQ(Fmt("%hhd %hd", 300, 70000), "44 4464");
  EXPECT_EQ(Fmt("%hhu", -1), "255");
  EXPECT_EQ(Fmt("%lld %llu", -9223372036854775807LL - 1, 18446744073709551615ULL),
            "-9223372036854775808 18446744073709551615");
  EXPECT_EQ(Fmt("%I64d %qd %jd", 1LL, 2LL, (intmax_t)3), "1 2 3");
  EXPECT_EQ(Fmt("%zu %zd %td", (size_t)7, (ssize_t)-7, (ptrdiff_t)-8), "7 -7 -8");
  EXPECT_EQ(Fmt("%lx", 0xdeadbeefUL), "deadbeef");
}

TEST(PrintfTest, Positional) {
  EXPECT_EQ(Fmt("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(Fmt("%1$d %1$d", 9), "9 9");
  EXPECT_EQ(Fmt("%2$*1$d", 5, 3), "    3");
  EXPECT_EQ(Fmt("%3$s", "a", "b", "c"), "");  // arguments 1 and 2 are never described
}

TEST(PrintfTest, FloatingOfThePart) {
  EXPECT_EQ(Fmt("%.0f", 1.5), "");  // an error: ".0" leaves "0" for the conversion
  EXPECT_EQ(Fmt("%.f", 1.5), "1.500000");
  EXPECT_EQ(Fmt("%.*f", 0, 2.5), "3");  // a dropped 5 carries upwards
  EXPECT_EQ(Fmt("%e", 12345.678), "1.234568e+04");
  EXPECT_EQ(Fmt("%g", 0.0001), "0.0001");
  EXPECT_EQ(Fmt("%g", 0.00001), "1e-05");
  EXPECT_EQ(Fmt("%G", 1e20), "1E+20");
  EXPECT_EQ(Fmt("%a", 1.0), "");
  EXPECT_EQ(Fmt("%+a", 1.0), "+");
  EXPECT_EQ(Fmt("%5A|", 1.0), "     |");
  EXPECT_EQ(Fmt("%e", 0.0), "0.000000e+00");
  EXPECT_EQ(Fmt("%e", 1e100), "1.000000e+100");
  EXPECT_EQ(Fmt("%.2Le", 1e-1000L), "1.00e-1000");
  EXPECT_EQ(Fmt("%.3f", 0.0005), "0.001");
  EXPECT_EQ(Fmt("%.1f", 9.96), "10.0");
  EXPECT_EQ(Fmt("%.*f", 25, 0.1), "0.1000000000000000056000000");  // 19 digits, then zeros
  EXPECT_EQ(Fmt("%f", 1e30), "1000000000000000020000000000000.000000");
  EXPECT_EQ(Fmt("%.0Lf|%f", 1.0L, 1e30), "");  // ".0" is an error wherever it stands
  EXPECT_EQ(Fmt("%#.*f", 0, 3.0), "3.");
  EXPECT_EQ(Fmt("%#g", 1.0), "1.00000");
  EXPECT_EQ(Fmt("%g", 100000.0), "100000");
  EXPECT_EQ(Fmt("%g", 1000000.0), "1e+06");
  EXPECT_EQ(Fmt("%010.2f", -3.14159), "-000003.14");
  EXPECT_EQ(Fmt("%-8.1f|", 2.25), "2.3     |");
  EXPECT_EQ(Fmt("%f %F", INFINITY, -INFINITY), "inf -INF");
  EXPECT_EQ(Fmt("%05f", NAN), "  nan");
  EXPECT_EQ(Fmt("%f", -0.0), "-0.000000");
}

TEST(PrintfTest, Strings) {
  EXPECT_EQ(Fmt("%5s", "ab"), "   ab");
  EXPECT_EQ(Fmt("%.1s", "ab"), "a");
  EXPECT_EQ(Fmt("%05s", "ab"), "   ab");
  EXPECT_EQ(Fmt("%-4s|", "ab"), "ab  |");
  EXPECT_EQ(Fmt("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Fmt("%3c", 'x'), "  x");
  EXPECT_EQ(Fmt("%s", (const char*)nullptr), "(null)");
  EXPECT_EQ(Fmt("100%%"), "100%");
  EXPECT_EQ(Fmt("%p", (void*)0x1234), "1234");
}

TEST(PrintfTest, WideArguments) {
  EXPECT_EQ(Fmt("%3C", 0x41), "  A");
  const pur_wchar_t wide[] = {'w', 'i', 'd', 'e', 0};
  EXPECT_EQ(Fmt("%S|%ls|%.2S|%6S", wide, wide, wide, wide), "wide|wide|wi|  wide");
  EXPECT_EQ(Fmt("%lc", 'z'), "z");
  const pur_wchar_t euro[] = {0x20AC, 'x', 0};
  CxStringBuff b{};
  // Whole characters only: two bytes of precision hold no euro sign in UTF-8.
  CxStringBuffPrintf(utf8_cs, &b, "%.2S|%.4S|%C", euro, euro, 0xE4);
  EXPECT_STREQ(b.text, "|\xe2\x82\xacx|\xc3\xa4");
  CxStringBuffRestart(&b);
  // A character the code set cannot take is an error for the directive.
  const pur_wchar_t half[] = {0xD800, 0};
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b, "before %S after", half), 7);
  EXPECT_STREQ(b.text, "before ");
  CxStringBuffDiscard(&b);
}

TEST(PrintfTest, Errors) {
  CxStringBuff b{};
  CxStringBuffAppendStr(&b, "kept");
  // Format errors append nothing.
  for (const char* bad : {"%", "abc%", "%y", "%.0f", "%3$s", "%99999999999d", "%2$d"})
    EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, bad, 1, 2, 3), 0) << bad;
  EXPECT_STREQ(b.text, "kept");
  // "n" stops the emission after what came before it.
  int n = 0;
  EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, "text%n more", &n), 4);
  EXPECT_STREQ(b.text, "kepttext");
  EXPECT_EQ(CxStringBuffPrintf(nullptr, nullptr, "x"), 0);
  EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, nullptr), 0);
  // Conflicting types of one argument never take an integer as a string.
  EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, "%1$s %1$d", 5), 0);
  EXPECT_STREQ(b.text, "kepttext");
  CxStringBuffDiscard(&b);
}

// An argument named again with another type keeps the last one; integer and character
// directives then print the bits of the value it holds.
TEST(PrintfTest, ConflictingTypesPrintTheValuesBits) {
  alignas(256) static char text[0x50] = {};
  memcpy(text + 0x41, "ab", 3);
  const char* s = text + 0x41;
  char hex[32];
  snprintf(hex, sizeof hex, "%llx", (unsigned long long)(uintptr_t)s);
  EXPECT_EQ(Fmt("%1$x %1$s", s), std::string(hex) + " ab");
  EXPECT_EQ(Fmt("%1$c%1$s", s), "Aab");
  // An extended-precision 1.0: only the explicit integer bit is set in the low 64 bits.
  EXPECT_EQ(Fmt("%1$x %1$f", 1.0), "8000000000000000 1.000000");
  EXPECT_EQ(Fmt("%1$d|%1$g", 1.0), "-9223372036854775808|1");
  // A "*" width or precision takes those bits too: 0.0 holds none, an address is no small count.
  EXPECT_EQ(Fmt("[%1$*1$f]", 0.0), "[0.000000]");
  EXPECT_EQ(Fmt("%1$.*1$f", 0.0), "0");
  EXPECT_EQ(Fmt("%1$.*1$s", s), "ab");
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffPrintf(nullptr, &b, "%1$c%1$g", 2.0), 2);
  EXPECT_EQ(std::string(b.text, 2), std::string("\0" "2", 2));
  CxStringBuffDiscard(&b);
}

TEST(PrintfTest, Grouping) {
  ASSERT_TRUE(setlocale(LC_ALL, "en_US.UTF-8"));
  EXPECT_EQ(Fmt("%'d", 1234567), "1,234,567");
  EXPECT_EQ(Fmt("%'u", 1000u), "1,000");
  EXPECT_EQ(Fmt("%'d", -999), "-999");
  EXPECT_EQ(Fmt("%'.2f", 1234567.891), "1,234,567.89");
  EXPECT_EQ(Fmt("%'x", 0x123456), "123456");  // only d, i, u, f, g, G
  EXPECT_EQ(Fmt("%'e", 1234567.0), "1.234567e+06");
  ASSERT_TRUE(setlocale(LC_ALL, "de_DE.UTF-8"));
  EXPECT_EQ(Fmt("%'d", 1234567), "1.234.567");
  EXPECT_EQ(Fmt("%.2f", 2.5), "2,50");  // the locale's decimal point
  setlocale(LC_ALL, "C");
  EXPECT_EQ(Fmt("%'d", 1234567), "1234567");
}

TEST(PrintfTest, AgreesWithSnprintf) {
  // Rows where the two agree: integers, strings, e, f and g.
  const char* intFormats[] = {"%d", "%5d", "%-7d|", "%07d", "%+d", "% d", "%.4d", "%x", "%#X", "%o",
                              "%#o", "%u", "%8.3x", "%-+6d|"};
  for (int v : {0, 1, -1, 42, -42, 65535, 2147483647, -2147483647 - 1})
    for (const char* f : intFormats) EXPECT_EQ(Fmt(f, v), C(f, v)) << f << " " << v;
  for (long long v : {0LL, 1234567890123LL, -9000000000LL})
    for (const char* f : {"%lld", "%20lld", "%-20lld|", "%llx"}) EXPECT_EQ(Fmt(f, v), C(f, v)) << f;
  for (const char* s : {"", "a", "hello", "with space"})
    for (const char* f : {"%s", "%10s", "%-10s|", "%.3s", "%8.2s"}) EXPECT_EQ(Fmt(f, s), C(f, s)) << f << s;
  const char* floatFormats[] = {"%e", "%.3e", "%E", "%12.4e", "%g", "%.3g", "%G", "%12g", "%.10g", "%#g"};
  for (double v : {1.0, -1.0, 0.5, 3.14159265358979, 123456.789, 1e-7, 2.5e10, -0.001234, 1e300, 7e-300})
    for (const char* f : floatFormats) EXPECT_EQ(Fmt(f, v), C(f, v)) << f << " " << v;
  // Style f agrees while 19 significant digits carry the value.
  const char* fixedFormats[] = {"%f", "%.2f", "%10.3f", "%-10.1f|", "%+f", "%.12f"};
  for (double v : {1.0, -1.0, 0.5, 3.14159265358979, 123456.789, 1e-7, 2.5e10, -0.001234, 7e-300})
    for (const char* f : fixedFormats) EXPECT_EQ(Fmt(f, v), C(f, v)) << f << " " << v;
}

TEST(PrintfTest, ParsedPieces) {
  CxPrintfFmtList l{};
  CxPrintfArgList a{};
  ASSERT_EQ(CxPrintfProcessFmts("ab%-*.*lld%%x%2$s", &l, &a), 0);
  ASSERT_EQ(l.count, 5);
  EXPECT_EQ(l.pieces[0].kind, 1);
  EXPECT_EQ(l.pieces[0].first, 0);
  EXPECT_EQ(l.pieces[0].second, 1);
  const CxPrintfFmt& d = l.pieces[1];
  EXPECT_EQ(d.kind, 0);
  EXPECT_EQ(d.flags, CX_PRINTF_MINUS);
  EXPECT_EQ(d.widthArg, 0);
  EXPECT_EQ(d.precisionArg, 1);
  EXPECT_EQ(d.first, 2);  // after the star arguments
  EXPECT_EQ(d.length, CX_LEN_LL);
  EXPECT_EQ(d.conversion, 'd');
  EXPECT_EQ(d.second, CX_ARG_LONGLONG);
  EXPECT_EQ(l.pieces[2].kind, 1);  // "%%" then "x"
  EXPECT_EQ(l.pieces[3].kind, 1);
  EXPECT_EQ(l.positional, 1);
  ASSERT_EQ(a.count, 3);
  EXPECT_EQ(a.args[0].type, CX_ARG_INT);
  EXPECT_EQ(a.args[1].type, CX_ARG_STRING);  // named twice: the last naming's type
  EXPECT_EQ(a.args[2].type, CX_ARG_LONGLONG);
  CxPrintfDiscard(&l, &a);
  EXPECT_EQ(l.pieces, nullptr);
}

TEST(PrintfTest, EmitWithOwnArguments) {
  CxPrintfFmtList l{};
  CxPrintfArgList a{};
  ASSERT_EQ(CxPrintfProcessFmts("%s=%d", &l, &a), 0);
  a.args[0].value.p = "key";
  a.args[1].value.i = 12;
  CxStringBuff b{};
  int error = 1;
  EXPECT_EQ(cxPrintfEmitAll(nullptr, &b, &l, &a, &error), 6);
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(b.text, "key=12");
  EXPECT_EQ(cxPrintfEmitAll(nullptr, nullptr, &l, &a, &error), 0);
  EXPECT_EQ(error, 1);
  CxPrintfDiscard(&l, &a);
  CxStringBuffDiscard(&b);
}

}  // namespace
