// The insert engine, the output routes and the API template form.
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "common/nls/nltemplate.h"
#include "common/nls/rcglobal.h"
#include "common/ut/svc/clientutil.h"
#include "nls_fixture.h"

namespace {

std::wstring wmsg(unsigned num, ...) {
  va_list ap;
  va_start(ap, num);
  wchar_t* text = nullptr;
  int n = nlvswprintf(&text, num, ap);
  va_end(ap);
  std::wstring s = text ? std::wstring(text) : std::wstring(L"<none>");
  if (text) {
    EXPECT_EQ(static_cast<size_t>(n), s.size() * sizeof(wchar_t));
    zorFree(text, __FILE_NAME__, __LINE__);
  }
  return s;
}

TEST_F(NlsTest, StarWidthTakesWidthThenValue) {
  ASSERT_EQ(start("C.UTF-8"), 0);
  EXPECT_EQ(msg(504, 5, 42, L"ab", L"cd"), "QJS0504E Widths [   42] [ab        ] [        cd]\n");
}

TEST_F(NlsTest, WideEnginePadsWideStrings) {
  ASSERT_EQ(start("C.UTF-8"), 0);
  EXPECT_EQ(wmsg(504, 5, 42, L"ab", L"cd"), L"QJS0504E Widths [   42] [ab        ] [        cd]\n");
  EXPECT_EQ(wmsg(500, "a", "b"), L"QJS0500I Moving a to b.\n");
}

TEST_F(NlsTest, WideEngineReordersToo) {
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  EXPECT_EQ(wmsg(507, "x", 7), L"QJS0507E Zwei 7 und x.\n");
}

TEST_F(NlsTest, UnshowableWideCharacterBecomesUnderscore) {
  ASSERT_EQ(start("C"), 0);  // ASCII: no multibyte form for e-acute
  EXPECT_EQ(msg(504, 1, 7, L"x\u00e9y", L"z"), "QJS0504E Widths [7] [x_y       ] [         z]\n");
}

TEST_F(NlsTest, EveryInsertIsReadAsItsType) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(msg(521, 123456789012UL, reinterpret_cast<void*>(0x1234), 2.5, 'x'),
            "QJS0521I Mixed 123456789012 0x1234 2.500000 x\n");
}

TEST_F(NlsTest, DamagedTemplatesFormatNoInserts) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(msg(603, 17), "QJS0603I ");  // convSpec does not fit its type
  EXPECT_EQ(msg(604), "QJS0604I ");      // template shorter than it announces
}

TEST_F(NlsTest, HugeWrittenWidthOrPrecisionIsDamage) {
  ASSERT_EQ(start("C.UTF-8"), 0);
  EXPECT_EQ(msg(605, 17), "QJS0605I ");
  EXPECT_EQ(msg(606, 17), "QJS0606I ");
  EXPECT_EQ(wmsg(605, 17), L"QJS0605I ");
  EXPECT_EQ(wmsg(606, 17), L"QJS0606I ");
  // the largest accepted width and precision still format (cut to the work area)
  std::string m = msg(607, 17);
  EXPECT_EQ(m.rfind("QJS0607I [0000", 0), 0u) << m.substr(0, 40);
  EXPECT_NE(m.find("17]"), std::string::npos);
}

// A length modifier on %c is undefined in C: such a template is damage.  The same
// modifier on an integer conversion stays.
TEST_F(NlsTest, LengthModifierOnACharacterIsDamage) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(msg(609, 'A'), "QJS0609I ");
  EXPECT_EQ(msg(610, 'A'), "QJS0610I ");
  EXPECT_EQ(wmsg(609, 'A'), L"QJS0609I ");
  EXPECT_EQ(msg(611, 70000), "QJS0611I [4464]");
}

TEST_F(NlsTest, PrintfRoutesBySeverity) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(nlprintf(501, "w"), 0);
  EXPECT_EQ(nlprintf(500, "a", "b"), 0);
  EXPECT_EQ(Captured::of(5), std::vector<std::string>{"QJS0501W Warning about w.\n"});
  EXPECT_EQ(Captured::of(4), std::vector<std::string>{"QJS0500I Moving a to b.\n"});
}

TEST_F(NlsTest, FprintfWritesToStream) {
  ASSERT_EQ(start("C"), 0);
  char buf[256] = {};
  FILE* f = fmemopen(buf, sizeof buf - 1, "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(nlfprintf(f, 500, "a", "b"), 0);
  fclose(f);
  EXPECT_STREQ(buf, "QJS0500I Moving a to b.\n");
  EXPECT_TRUE(Captured::out().empty()) << ::testing::PrintToString(Captured::out());
}

// A plug-in's message to a stream counts like the host's own: the text reaches the stream
// and the message's severity raises the return code.
TEST_F(NlsTest, PluginServiceFprintfRaisesTheReturnCode) {
  ASSERT_EQ(start("C"), 0);
  GlobalRC* rc = GlobalRC::Instance();
  ASSERT_NE(rc, nullptr);
  GlobalRC* before = gRC;
  gRC = rc;
  rc->clearAllRC();
  ClientUtil util;
  char buf[256] = {};
  FILE* f = fmemopen(buf, sizeof buf - 1, "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(util.suNlfprintf(f, 501, "w"), 0);
  fclose(f);
  EXPECT_STREQ(buf, "QJS0501W Warning about w.\n");
  EXPECT_EQ(rc->get(), 8) << "a warning raises the code to 8";
  EXPECT_TRUE(Captured::out().empty()) << ::testing::PrintToString(Captured::out());
  rc->clearAllRC();
  gRC = before;
}

TEST_F(NlsTest, ApiLibraryPrintsNothingOnTheConsole) {
  ASSERT_EQ(start("C", ZOR_TEST_NLS_DIR, ctCLAPI), 0);
  nlprintf(501, "w");
  EXPECT_TRUE(Captured::out().empty()) << ::testing::PrintToString(Captured::out());
}

TEST_F(NlsTest, SeverityAndResponse) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(nlGetMsgSev(501), 5);
  EXPECT_EQ(nlGetMsgSev(502), 8);
  EXPECT_EQ(nlGetMsgSev(777), 255);
  char out[16] = "junk";
  EXPECT_EQ(nlresponse(503, out), 0);
  EXPECT_STREQ(out, "yn");
  EXPECT_EQ(nlresponse(500, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(nlresponse(777, out), -1);
  EXPECT_EQ(msg(503), "QJS0503I Continue? (y/n)\n");  // the tag is not shown
}

TEST_F(NlsTest, ApiTemplateStarsEachInsert) {
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  char out[512];
  nlapimsg(500, out, 0);
  EXPECT_STREQ(out, "QJS0500I Verschiebe nach *: *.\n");
  nlapimsg(507, out, 1);
  EXPECT_STREQ(out, "QJS0507E Two * and *.\n");
  char plain[64];
  EXPECT_EQ(nlAPIOrderInsert(plain, "\x01" "a %-5s b %%d %lu", sizeof plain), 11);
  EXPECT_STREQ(plain, "a * b %%d *");
}

// The ordered form read by its own structure: piece 0, then a star and the next piece
// for each insert.
TEST(NlsApiOrder, TheOrderedFormStarsEachInsert) {
  // Five header bytes, two inserts shown in swapped order, a string and an int.
  const char tmpl[] = "\0\0\0\0\0\x02\x01\x00"
                      "\x00\x00%s\0"
                      "\x00\x01%d\0"
                      "from \0 to \0.";
  char out[64];
  EXPECT_EQ(nlAPIOrderInsert(out, tmpl, sizeof out), 12);
  EXPECT_STREQ(out, "from * to *.");
}

// A plain-form text longer than the message scratch is cut to it; a "%%" that does
// not fit whole is left out.
TEST_F(NlsTest, ApiTemplateIsCutToTheMessageScratch) {
  ASSERT_EQ(start("C"), 0);
  static char out[NLS_SCRATCH_SIZE + 16];
  nlapimsg(615, out, 1);  // 12,000 characters after the identifier
  EXPECT_EQ(std::string(out), "QJS0615I " + std::string(NLS_SCRATCH_SIZE - 10, 'A'));
  nlapimsg(616, out, 1);
  EXPECT_EQ(std::string(out), "QJS0616I " + std::string(5171, 'B') + "%%");
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Moving a to b.\n");
  struct Case {
    const char* tmpl;
    size_t room;
    const char* want;
  };
  for (const Case& c : {Case{"\x01" "abcdefghij", 8, "abcdefg"}, Case{"\x01" "abcdef%%", 8, "abcdef"},
                        Case{"\x01" "abcdef%d", 8, "abcdef*"}, Case{"\x01" "abcdefg%d", 8, "abcdefg"},
                        Case{"\x01" "x", 1, ""}}) {
    char small[16];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(nlAPIOrderInsert(small, c.tmpl, c.room), static_cast<int>(std::strlen(c.want))) << c.tmpl;
    EXPECT_STREQ(small, c.want);
    EXPECT_EQ(small[c.room], '#') << c.tmpl;
  }
}

TEST(NlsParseFmt, JustifiesAndCuts) {
  wchar_t out[32];
  ParseFmt(L"%10ls", out, 10, 0, L"abc");
  EXPECT_STREQ(out, L"       abc");
  ParseFmt(L"%-10ls", out, 10, 0, L"abc");
  EXPECT_STREQ(out, L"abc       ");
  ParseFmt(L"%.*ls", out, 0, 2, L"abc");
  EXPECT_STREQ(out, L"ab");
  ParseFmt(L"%2ls", out, 2, 0, L"abcd");
  EXPECT_STREQ(out, L"abcd");
  ParseFmt(L"%lc", out, 0, 0, L"xyz");
  EXPECT_STREQ(out, L"x");
}

TEST(NlsBuffer, GrowsInFourKilobyteSteps) {
  nlsCharBuffer b;
  std::string big(5000, 'x');
  EXPECT_EQ(b.addToBuffer(big.c_str(), 0), 5000u);
  EXPECT_EQ(b.addToBuffer("yz", 2), 5002u);
  EXPECT_EQ(std::string(b.text()), big + "yz");
  nlsWcharBuffer w;
  EXPECT_EQ(w.addToBuffer("ab", 0), 2 * sizeof(wchar_t));
  EXPECT_EQ(w.addToBuffer(L"c", 0), 3 * sizeof(wchar_t));
  EXPECT_STREQ(w.text(), L"abc");
}

}  // namespace

namespace {

TEST_F(NlsTest, StarPrecisionAloneIsThePrecision) {
  ASSERT_EQ(start("C.UTF-8"), 0);
  EXPECT_EQ(msg(523, 2, L"abcd", 5, 3, L"wxyz"), "QJS0523I Prec [ab] [  wxy]\n");
  EXPECT_EQ(wmsg(523, 2, L"abcd", 5, 3, L"wxyz"), L"QJS0523I Prec [ab] [  wxy]\n");
}

}  // namespace

namespace {

struct SpecCase {
  const char* conv;
  unsigned char count, type;
  bool fits;
};

// One conversion against its type byte; '*' stands for the whole width or precision.
TEST(NlsSpecFits, TakesOnlyWholeConversionsOfTheirType) {
  const SpecCase cases[] = {
      {"%d", 0, 1, true},        {"%*d", 1, 1, true},       {"%.*d", 1, 1, true},      {"%*.*d", 2, 1, true},
      {"%-*s", 1, 0, true},      {"%5.3s", 0, 0, true},     {"%*5d", 1, 1, false},     {"%*55d", 1, 1, false},
      {"%.*5d", 1, 1, false},    {"%*.*3d", 2, 1, false},   {"%**d", 2, 1, false},     {"%*d", 0, 1, false},
      {"%d", 1, 1, false},       {"%5181d", 0, 1, true},    {"%5182d", 0, 1, false},   {"%n", 0, 1, false},
      {"%hn", 0, 1, false},      {"%s", 0, 1, false},       {"%lu", 0, 2, true},       {"%p", 0, 2, true},
      {"%f", 0, 3, true},        {"%Lf", 0, 3, false},      {"%dd", 0, 1, false},      {"d", 0, 1, false},
      {"%", 0, 1, false},        {"%ls", 0, 0, true},       {"%hc", 0, 1, false},      {"%lc", 0, 1, true},
  };
  for (const SpecCase& c : cases)
    EXPECT_EQ(nlSpecFits(nlInsertDesc{c.count, c.type, c.conv}), c.fits) << c.conv << " count " << int(c.count)
                                                                           << " type " << int(c.type);
}

// A plain template passes when each of its conversions is one the ordered form takes.
TEST(NlsPlainFits, ChecksEveryConversion) {
  const std::pair<const char*, bool> cases[] = {
      {"no inserts", true},
      {"100%% done", true},
      {"%s(%u): %s\n", true},
      {"%-15s %02d %#x %llu %c %ls %p %5.1f", true},
      {"[%*d] [%.*s]", true},
      {"[%*5d]", false},
      {"[%.*5s]", false},
      {"count %n", false},
      {"%'d", false},
      {"%1$s", false},
      {"%99999d", false},
      {"%Lf", false},
      {"ends in %", false},
      {"ends in %5", false},
      {"%d%d%d%d%d%d%d%d%d%d%d%d", true},
      {"%d%d%d%d%d%d%d%d%d%d%d%d%d", false},
  };
  for (const auto& [fmt, fits] : cases) EXPECT_EQ(nlPlainFits(fmt), fits) << fmt;
}

// A plain catalogue template the check refuses formats nothing of its body.
TEST_F(NlsTest, DamagedPlainTemplateFormatsNothing) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(msg(612, 3, 17), "QJS0612I ");
  EXPECT_EQ(msg(613, nullptr), "QJS0613I ");
  EXPECT_EQ(wmsg(612, 3, 17), L"QJS0612I ");
  EXPECT_EQ(msg(614, 4, 7, "ab", 2, "wxyz"), "QJS0614I [   7|ab |wx]");
}

}  // namespace
