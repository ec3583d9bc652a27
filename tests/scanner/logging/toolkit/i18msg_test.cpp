// Messages and parameters: binding with and without a catalogue, catalogue templates
// that do not fit their parameters, the parameter functions, and printf arguments kept
// as parameters so that binding gives back the filled text exactly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/CCgPrintf.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// The test catalogue (ccgmsg_de.msgsrc) for the locale de_DE.
void UseTestCatalogue() {
  // The C library's rules for NLSPATH put the locale in place of %L and the catalogue's name in
  // place of %N, so the file is looked for in the de_DE directory under the fixtures.
  setenv("NLSPATH", ZOR_CCG_FIXTURES "/%L/%N.cat", 1);
  setenv("LANG", "de_DE", 1);
}

// Without these variables binding falls back to the default text. They belong to the whole
// process, so TearDown clears them to keep one test's catalogue out of the next.
void NoCatalogue() {
  unsetenv("NLSPATH");
  unsetenv("LANG");
}

// Binds m and frees the result. A null result becomes "<null>", which keeps it apart from an empty
// text in a failed comparison.
std::string Bind(CCgI18Msg* m) {
  char* t = ccgIntlBindI18Msg(m);
  std::string s = t ? t : "<null>";
  TosMemoryFree(t);
  return s;
}

class I18MsgTest : public testing::Test {
 protected:
  void SetUp() override { ccgI18InitTis(); }
  void TearDown() override {
    ccgI18UninitTis();
    NoCatalogue();
  }
};

TEST_F(I18MsgTest, DefaultTextFilledWithParameters) {
  CCgI18Msg* m = ccgIntlAllocI18Msg(nullptr, 1, 5, "value %d of %s");
  EXPECT_EQ(Bind(m), "value %d of %s");  // no parameters: the text as it is
  ccgIntlAddI18MsgParmInt(m, 5);
  EXPECT_EQ(Bind(m), "value %d of %s");  // too few
  ccgIntlAddI18MsgParmString(m, "ten");
  EXPECT_EQ(Bind(m), "value 5 of ten");
  CCgI18Msg* copy = ccgIntlCopyI18Msg(m);
  // The original goes before the copy is bound, so the copy must hold its own text and both
  // parameters.
  ccgIntlFreeI18Msg(m);
  EXPECT_EQ(Bind(copy), "value 5 of ten");
  ccgIntlFreeI18Msg(copy);
  ccgIntlFreeI18Msg(nullptr);
  EXPECT_EQ(ccgIntlBindI18Msg(nullptr), nullptr);
}

TEST_F(I18MsgTest, CatalogueTextWhenFoundElseDefault) {
  CCgI18Msg* m = ccgIntlAllocI18Msg(CCG_CATALOGUE, 1, 51, kCcgMsgUnreadableProps.text);
  ccgIntlAddI18MsgParmString(m, "/x.properties");
  NoCatalogue();
  EXPECT_EQ(Bind(m), "CCG0051E The log manager could not read the properties file /x.properties.");
  // The same message is bound again after the environment has changed, so the catalogue must be
  // looked up at each binding and not when the message is allocated.
  UseTestCatalogue();
  EXPECT_EQ(Bind(m), "TEST0051E Datei /x.properties nicht lesbar.");
  CCgSetI18MsgKey(m, 999);  // not in the catalogue
  EXPECT_EQ(Bind(m), "CCG0051E The log manager could not read the properties file /x.properties.");
  ccgIntlFreeI18Msg(m);
}

TEST_F(I18MsgTest, CatalogueTemplatesThatDoNotFitAreRefused) {
  UseTestCatalogue();
  // Keys 80 to 83 of the test catalogue: a string conversion, %n, four strings, "%ls".
  struct {
    int key;
    const char* what;
  } cases[] = {{80, "string conversion fed a number"},
               {81, "%n"},
               {82, "more conversions than parameters"},
               {83, "wide string conversion"}};
  for (const auto& c : cases) {
    CCgI18Msg* m = ccgIntlAllocI18Msg(CCG_CATALOGUE, 1, c.key, "default %d");
    ccgIntlAddI18MsgParmInt(m, 7);
    // The result is not "default 7", although 7 would fit: once the catalogue's template is
    // refused, the default text is not filled either.
    EXPECT_EQ(Bind(m), "default %d") << c.what;  // the default text as it stands
    ccgIntlFreeI18Msg(m);
  }
  // The default would not fit the integer parameter, which shows that the text really comes from
  // the catalogue.
  CCgI18Msg* m = ccgIntlAllocI18Msg(CCG_CATALOGUE, 1, 84, "default %s");  // fits: "%d items"
  ccgIntlAddI18MsgParmInt(m, 3);
  EXPECT_EQ(Bind(m), "3 Dinge");
  ccgIntlFreeI18Msg(m);
}

TEST_F(I18MsgTest, ParameterTexts) {
  CCgParm d{};
  d.type = CCG_PARM_DOUBLE;
  d.v.d = 2.5;
  // A null format selects the default conversion for the parameter's type, for a double six
  // decimals as with %f.
  char* t = ccgParmToUTF8Str(nullptr, &d);
  EXPECT_STREQ(t, "2.500000");
  TosMemoryFree(t);
  CCgParm i{};
  i.type = CCG_PARM_INT;
  i.v.l = -7;
  t = ccgParmToUTF8Str(nullptr, &i);
  EXPECT_STREQ(t, "-7");
  TosMemoryFree(t);
  t = ccgParmToUTF8Str("[%5d]", &i);
  EXPECT_STREQ(t, "[   -7]");
  TosMemoryFree(t);
  CCgParm b{};
  b.type = CCG_PARM_BOOL;
  b.v.b = 1;
  t = ccgParmToLocalStr(nullptr, &b);
  // A bool without a format becomes the single character with code 1, not "1" or "true".
  EXPECT_STREQ(t, "\x01");
  TosMemoryFree(t);
  CCgParm unknown{};
  unknown.type = 999;
  EXPECT_EQ(ccgParmToUTF8Str(nullptr, &unknown), nullptr);
  CCgParm* copy = CCgCopyParm(&unknown);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, 999);
  // A copy keeps an unknown type, but two parameters of such a type never count as equal, not even
  // when one is a copy of the other.
  EXPECT_FALSE(CCgCmpParms(copy, &unknown));
  CCgFreeParm(copy);
  CCgFreeParm(nullptr);
  EXPECT_EQ(ccgPrintfParm(1, 2), nullptr);
}

TEST_F(I18MsgTest, ParameterComparison) {
  CCgParm f1{}, f2{};
  f1.type = f2.type = CCG_PARM_FLOAT;
  f1.v.f = f2.v.f = NAN;
  // Floats are compared by value, so NaN differs from itself. A comparison of the raw bytes would
  // call these two equal.
  EXPECT_FALSE(CCgCmpParms(&f1, &f2));
  f1.v.f = f2.v.f = 1.5f;
  EXPECT_TRUE(CCgCmpParms(&f1, &f2));
  CCgParm s1{}, s2{};
  s1.type = s2.type = CCG_PARM_STRING;
  s1.v.s = const_cast<char*>("a");
  s2.v.s = const_cast<char*>("a");
  EXPECT_TRUE(CCgCmpParms(&s1, &s2));
  EXPECT_FALSE(CCgCmpParms(nullptr, &s1));
  EXPECT_TRUE(CCgCmpParms(nullptr, nullptr));
  CCgParm l{};
  l.type = CCG_PARM_LONG;
  CCgParm in{};
  in.type = CCG_PARM_INT;
  EXPECT_FALSE(CCgCmpParms(&l, &in));  // same value, other type
}

TEST_F(I18MsgTest, LongParametersKeepTheirLow32Bits) {
  CCgI18Msg* m = ccgIntlAllocI18Msg(nullptr, 0, 0, "%d");
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
  ccgIntlAddI18MsgParmLong(m, 4294967297LL);
  EXPECT_EQ(Bind(m), "1");
  ccgIntlFreeI18Msg(m);
}

// The text a printf format binds to when its arguments are kept as parameters, and the
// engine's own text of the same call.
std::string Kept(const char* format, ...) {
  // The format doubles as the default text of a message without a catalogue, so Bind fills it from
  // the kept parameters alone, after the argument list has ended. If the parameters are refused,
  // the return code takes the place of the text.
  CCgI18Msg* m = ccgIntlAllocI18Msg(nullptr, 0, 0, format);
  va_list ap;
  va_start(ap, format);
  int rc = ccgI18MsgParmsFromPrintf(m, format, ap);
  va_end(ap);
  std::string s = rc == CCG_PRINTF_PARMS_OK ? Bind(m) : "<refused " + std::to_string(rc) + ">";
  ccgIntlFreeI18Msg(m);
  return s;
}

// Formats straight from the arguments, with no parameters in between, which gives the text that
// Kept has to match.
std::string Engine(const char* format, ...) {
  CxStringBuff b{};
  CxStringBuffReserve(&b, 1);
  va_list ap;
  va_start(ap, format);
  CxStringBuffPrintfV(utf8_cs, &b, format, ap);
  va_end(ap);
  std::string s = b.text ? b.text : "";
  CxStringBuffDiscard(&b);
  return s;
}

// The arguments are evaluated twice, once for each function, so they must have no side effects. At
// least one is needed after the format, which is why the format without arguments calls Kept
// directly.
#define EXPECT_KEPT_EXACTLY(format, ...) \
  EXPECT_EQ(Kept(format, __VA_ARGS__), Engine(format, __VA_ARGS__)) << format

TEST_F(I18MsgTest, PrintfArgumentsBindBackExactly) {
  // Percent signs inside an argument are plain text and must not be read as conversions when the
  // message is bound.
  EXPECT_KEPT_EXACTLY("%s", "50% done, %d %% %s");
  EXPECT_EQ(Kept("%s", "50% done, %%"), "50% done, %%");
  EXPECT_KEPT_EXACTLY("%d|%u|%x|%X|%o", -1, 4000000000u, 255u, 0xABCDu, 8u);
  // These values need more than 32 bits. Here they must survive whole, unlike those given to
  // ccgIntlAddI18MsgParmLong.
  EXPECT_KEPT_EXACTLY("%lld %llu %llx", -(1LL << 40), 18446744073709551615ULL, 0x123456789ULL);
  // The short forms cut their arguments: 70000 becomes 4464 as %hd, and 300 becomes 44 as %hhd.
  EXPECT_KEPT_EXACTLY("%hd %hhd %hu %hhu", 70000, 300, 70000, 300);
  EXPECT_KEPT_EXACTLY("%ld %lu %zu %jd", -5L, 4294967295UL, (size_t)12345, (intmax_t)-99);
  EXPECT_KEPT_EXACTLY("%5.2f|%e|%g|%Lf", 3.14159, 12345.678, 0.0001, 1.0L / 3);
  EXPECT_KEPT_EXACTLY("%c%c%-4c|", 'A', 'z', '!');
  // Two arguments serve three conversions, out of order: "second first second".
  EXPECT_KEPT_EXACTLY("%2$s %1$s %2$s", "first", "second");
  // Widths and precision come from the arguments: 42 in width 6 gives "[    42]", and three
  // letters in width 8, left-aligned, give "[abc     ]".
  EXPECT_KEPT_EXACTLY("[%*d] [%-*.*s]", 6, 42, 8, 3, "abcdef");
  EXPECT_KEPT_EXACTLY("%p", (void*)0x1234);
  EXPECT_KEPT_EXACTLY("%s|%s", "", (const char*)nullptr);
  EXPECT_EQ(Kept("no arguments %%"), "no arguments %");
  EXPECT_EQ(Kept("%n", (int*)nullptr), "<refused 1>");
  EXPECT_EQ(Kept("%q", 1), "<refused 1>");
  static const pur_wchar_t wide[] = {'w', 0};
  // Wide strings are refused with a code of their own. A debug logging call still gives the filled
  // text for %ls, as logger_test.cpp checks.
  EXPECT_EQ(Kept("%ls", wide), "<refused 2>");
}

}  // namespace
