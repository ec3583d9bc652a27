// Locale names, 16-bit wide strings, characters and strings in a code set, and times.
#include <gtest/gtest.h>
#include <locale.h>
#include <time.h>

#include <string>
#include <vector>

#include "text_util.h"

namespace {

using namespace texttest;

// Drives the text services through their C interface: reducing and mapping locale names, falling
// back through locales, searching and copying 16-bit wide strings, and converting characters,
// strings and times in a code set. Two small wrappers turn a filled buffer into a string for the
// name tables. The fall-back test installs a hook that refuses nearly every name and records the
// attempts, then removes it again. The code-set tests share a fixture that restarts the services
// before each test and shuts them down after it, so handles opened in a test are freed within it.
std::string Canonical(const char* name) {
  char buf[32];
  pur_canonical_loc(name, buf, sizeof buf);
  return buf;
}

std::string Lang(const char* name) {
  char buf[32];
  pur_canonical_lang(name, buf, sizeof buf);
  return buf;
}

// Code sets and modifiers are cut off, case and separators are normalised, and some names go
// through aliases: "EN-us" and "ENUS437" both become "en_US", while "american" becomes "C". A name
// with no mapping, such as "x", comes back as it went in.
TEST(LocaleNameTest, Canonical) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"de_DE.ISO8859-1", "de_DE"}, {"EN-us", "en_US"}, {"ENUS437", "en_US"}, {"fr", "fr"},
      {"german", "german"},         {"japanese", "ja_JP"}, {"cz", "cs"},     {"x", "x"},
      {"C", "C"},                   {"american", "C"},  {"su", "fi"},        {"POSIX", "POSIX"},
      {"zh_TW.BIG5", "zh_TW"},      {"fr@euro", "fr"},  {"de_DE@euro", "de_DE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Canonical(c.in), c.out) << c.in;
  // Three bytes hold two characters and the terminator, so "de_DE" is cut to "de" and still ends
  // in a NUL.
  char small[3];
  pur_canonical_loc("de_DE", small, sizeof small);
  EXPECT_STREQ(small, "de");
}

// The result names a message language, which can differ from the locale: "fr_CA" and plain "fr"
// both give "fr_FR", "sv_SE.UTF-8" loses its country, and "en_US" gives "C". "zh_TW" keeps its
// country but "zh_HK" moves to "zh_CN".
TEST(LocaleNameTest, MessageLanguage) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"en_US", "C"},   {"fr_CA", "fr_FR"}, {"de_DE", "de"},      {"pt_PT", "pt_BR"}, {"zh_TW.BIG5", "zh_TW"},
      {"zh_HK", "zh_CN"}, {"C", "C"},       {"ja_JP.eucJP", "ja_JP"}, {"fr", "fr_FR"}, {"sv_SE.UTF-8", "sv"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lang(c.in), c.out) << c.in;
}

TEST(LocaleNameTest, LangAndHandles) {
  setenv("LANG", "sv_SE.UTF-8", 1);
  // Eight bytes leave room for seven characters, so "sv_SE.UTF-8" arrives as "sv_SE.U": the code
  // set is kept here and the cut is silent.
  char buf[8];
  pur_os_lang_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "sv_SE.U");
  unsetenv("LANG");
  pur_os_lang_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "C");
  // The handle can be read directly as the canonical name. The caller owns it and gives it back
  // with pur_loc_free, which returns 0 on success.
  char* h = pur_loc_new("EN-us");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h, "en_US");
  EXPECT_EQ(pur_loc_free(h), 0);
}

// Grows with each attempt the hook sees, so it is cleared before every request whose order is
// checked.
std::vector<std::string> tried;
// Accepts "C" alone, which forces a request through its whole list of fall-backs. A null name only
// asks for the current locale, so it is not recorded.
const char* Refuse(int, const char* name) {
  if (name) tried.push_back(name);
  return name && strcmp(name, "C") == 0 ? "C" : nullptr;
}

TEST(SetLocaleTest, FallBacksInTableOrder) {
  pur_set_setlocale_hook(Refuse);
  tried.clear();
  EXPECT_STREQ(pur_setlocale(LC_ALL, "ja_JP.eucJP"), "C");
  // The name as requested comes first, then the rows of its language, and "C" last.
  EXPECT_EQ(tried, (std::vector<std::string>{"ja_JP.eucJP", "ja", "ja_JP.PCK", "ja_JP.SJIS", "C"}));
  tried.clear();
  EXPECT_STREQ(pur_setlocale(LC_ALL, "zh_SG"), "C");
  EXPECT_EQ(tried, (std::vector<std::string>{"zh_SG", "zh", "zh_CN", "zh_TW", "zh_TW.big5", "zh_TW.BIG5", "C"}));
  tried.clear();
  // A row of the exact canonical name is tried first.
  pur_setlocale(LC_ALL, "en_US.ISO8859-15");
  ASSERT_GE(tried.size(), 3u);
  EXPECT_EQ(tried[1], "en_US");
  EXPECT_EQ(tried[2], "en_US.UTF-8");
  EXPECT_EQ(tried[3], "C");  // then every row of the language, from the first
  // The hook is process-wide; left in place, it would make the next test see refusals instead of
  // the installed locales.
  pur_set_setlocale_hook(nullptr);
}

// Needs de_DE.UTF-8 and en_US.UTF-8 installed on the machine, since the real setlocale answers
// here.
TEST(SetLocaleTest, RealLocales) {
  EXPECT_STREQ(pur_setlocale(LC_ALL, "de_DE.UTF-8"), "de_DE.UTF-8");
  // "en_US.ISO8859-15" is not installed; its table row en_US.UTF-8 is.
  EXPECT_STREQ(pur_setlocale(LC_ALL, "en_US.ISO8859-15"), "en_US.UTF-8");
  EXPECT_STREQ(pur_setlocale(LC_ALL, "xx_YY"), "C");
  EXPECT_NE(pur_setlocale(LC_ALL, nullptr), nullptr);
  // Puts the process back to "C", because setlocale changes global state that other tests would
  // inherit.
  setlocale(LC_ALL, "C");
}

// Widens byte by byte, which is right for ASCII only: where char is signed, a byte above 0x7F
// would be sign-extended. The vector owns the units, so a temporary passed as W("c").data() lasts
// just until the end of that statement.
std::vector<pur_wchar_t> W(const char* ascii) {
  std::vector<pur_wchar_t> w;
  for (const char* p = ascii; *p; ++p) w.push_back((pur_wchar_t)*p);
  w.push_back(0);
  return w;
}

TEST(WideStringTest, Functions) {
  auto abc = W("abcabc"), bc = W("bc"), empty = W(""), delims = W(", ");
  EXPECT_EQ(pur_wcslen(abc.data()), 6u);
  EXPECT_EQ(pur_wcsnlen(abc.data(), 4), 4u);
  EXPECT_EQ(pur_wcschr(abc.data(), 'c'), abc.data() + 2);
  // The terminator counts as part of the string in a search, so looking for 0 finds the end, at
  // index 6.
  EXPECT_EQ(pur_wcschr(abc.data(), 0), abc.data() + 6);
  EXPECT_EQ(pur_wcsrchr(abc.data(), 'c'), abc.data() + 5);
  EXPECT_EQ(pur_wcsrchr(abc.data(), 'z'), nullptr);
  EXPECT_EQ(pur_wcswcs(abc.data(), bc.data()), abc.data() + 1);
  EXPECT_EQ(pur_wcswcs(abc.data(), empty.data()), abc.data());
  EXPECT_EQ(pur_wcscspn(abc.data(), W("c").data()), 2u);
  EXPECT_EQ(pur_wcsspn(abc.data(), W("ab").data()), 2u);
  EXPECT_EQ(pur_wcspbrk(abc.data(), W("xc").data()), abc.data() + 2);
  // The limit of 100 lies far past both arrays; the comparison has to stop at the terminators.
  EXPECT_EQ(pur_wcsncmp(abc.data(), W("abcabc").data(), 100), 0);
  EXPECT_EQ(pur_wcsncmp(abc.data(), W("abd").data(), 0), 0);
  // Read as signed, 0xFFFF would be -1 and sort below 'a'.
  pur_wchar_t hi[] = {0xFFFF, 0};
  EXPECT_GT(pur_wcsncmp(hi, abc.data(), 1), 0);  // unsigned 16-bit units
  pur_wchar_t buf[16];
  pur_wcscpy(buf, W("ab").data());
  pur_wcscat(buf, W("cd").data());
  pur_wcsncat(buf, W("efgh").data(), 2);
  // "ab" and "cd" are joined, then two of the four units of "efgh" follow. Comparing seven units
  // also covers the terminator that the bounded append must write.
  EXPECT_EQ(pur_wcsncmp(buf, W("abcdef").data(), 7), 0);
  // Copying two units with a count of 5 pads the rest with zeros, so index 4, which held 'e',
  // becomes 0.
  pur_wcsncpy(buf, W("xy").data(), 5);
  EXPECT_EQ(buf[1], 'y');
  EXPECT_EQ(buf[4], 0);
  // The tokenizer writes into its input, hence a writable vector. The save pointer carries the
  // position between calls, and later calls pass null as the text. Runs of delimiters give no
  // empty tokens: " ,a, bb,,c " yields "a", "bb" and "c".
  auto text = W(" ,a, bb,,c ");
  pur_wchar_t* save = nullptr;
  std::vector<size_t> lengths;
  for (pur_wchar_t* t = pur_wcstok(text.data(), delims.data(), &save); t; t = pur_wcstok(nullptr, delims.data(), &save))
    lengths.push_back(pur_wcslen(t));
  EXPECT_EQ(lengths, (std::vector<size_t>{1, 2, 1}));
  auto only = W(", ,");
  EXPECT_EQ(pur_wcstok(only.data(), delims.data(), &save), nullptr);
}

class CharacterTest : public testing::Test {
 protected:
  // This code set is also the default: calls below that pass a null handle convert in ISO8859-1.
  void SetUp() override { Restart("ISO8859-1"); }
  void TearDown() override { pur_uninit(); }
};

TEST_F(CharacterTest, SingleCharacters) {
  pur_wchar_t u = 0;
  EXPECT_EQ(pur_mbtowc(utf8_cs, &u, "A", 1), 1);
  EXPECT_EQ(u, 'A');
  EXPECT_EQ(pur_mbtowc(utf8_cs, &u, "\0x", 2), 0);
  EXPECT_EQ(pur_mbtowc(utf8_cs, &u, "\xc3\xa4", 2), 2);
  EXPECT_EQ(u, 0xE4);
  EXPECT_EQ(pur_mbtowc(utf8_cs, &u, "\xc3", 1), -1);
  EXPECT_EQ(pur_mbtowc(utf8_cs, nullptr, "\xc3\xa4", 2), 2);
  // A null source asks whether the code set keeps a shift state: 0 for UTF-8, 1 for the mixed set
  // below.
  EXPECT_EQ(pur_mbtowc(utf8_cs, &u, nullptr, 0), 0);
  char mb[8];
  EXPECT_EQ(pur_wctomb(utf8_cs, mb, 0x20AC), 3);
  EXPECT_EQ(pur_wctomb(utf8_cs, mb, 0xD800), -1);  // half a pair
  EXPECT_EQ(pur_wctomb(utf8_cs, nullptr, 0), 0);
  uc_ch_t* mixed = pur_cs_new("CP939");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(pur_wctomb(mixed, nullptr, 0), 1);
  EXPECT_EQ(pur_mbtowc(mixed, &u, nullptr, 0), 1);
  // Consecutive double-byte characters need their shift-out once.
  EXPECT_EQ(pur_wctomb(mixed, mb, 0x65E5), 3);
  EXPECT_EQ(mb[0], '\x0e');
  EXPECT_EQ(pur_wctomb(mixed, mb, 0x672C), 2);
  EXPECT_EQ(pur_wctomb(mixed, mb, 'A'), 2);
  EXPECT_EQ(mb[0], '\x0f');
  EXPECT_EQ(mb[1], '\xc1');
  pur_cs_free(mixed);
}

TEST_F(CharacterTest, LengthsAndByteTypes) {
  uc_ch_t* sjis = pur_cs_new("CP932");
  ASSERT_NE(sjis, nullptr);
  // The literal is split so that 'b' is not read as another hex digit of the escape before it.
  const char text[] = "a\x88\x9f" "b";
  EXPECT_EQ(pur_mblen(sjis, text, 4), 1);
  EXPECT_EQ(pur_mblen(sjis, text + 1, 4), 2);
  EXPECT_EQ(pur_mblen(sjis, "", 4), 0);
  // The type of a byte depends on what precedes it: 0 for a single byte, 1 for a lead, 2 for a
  // trail. A negative index, or one at or past the NUL, gives -1.
  EXPECT_EQ(pur_mbsbtype(sjis, text, 0), 0);
  EXPECT_EQ(pur_mbsbtype(sjis, text, 1), 1);
  EXPECT_EQ(pur_mbsbtype(sjis, text, 2), 2);
  EXPECT_EQ(pur_mbsbtype(sjis, text, 3), 0);
  EXPECT_EQ(pur_mbsbtype(sjis, text, 4), -1);  // the NUL
  EXPECT_EQ(pur_mbsbtype(sjis, text, 9), -1);
  EXPECT_EQ(pur_mbsbtype(sjis, text, -1), -1);
  EXPECT_TRUE(pur_ismbs1st(sjis, text, text + 1));
  EXPECT_FALSE(pur_ismbs1st(sjis, text, text + 2));
  // A lead byte at the end of the text is no whole character.
  EXPECT_EQ(pur_mblen(sjis, "\x88", 4), -1);
  uc_ch_t* latin = pur_cs_new("ISO8859-1");
  EXPECT_EQ(pur_mblen(latin, "\xe4", 4), 1);
  // Four-byte UTF-8 needs two units: the full-character decoder takes it whole.
  EXPECT_EQ(pur_mblen(utf8_cs, "\xf0\x9f\x98\x80", 4), 4);
  pur_cs_free(latin);
  pur_cs_free(sjis);
}

TEST_F(CharacterTest, StringConversions) {
  uc_ch_t* mixed = pur_cs_new("CP939");
  ASSERT_NE(mixed, nullptr);
  pur_wchar_t one[] = {0x65E5, 0};
  char out[16];
  memset(out, '#', sizeof out);
  // A whole string must end unshifted: shift-out, two bytes and shift-in make 4, where the
  // single-character call returned 3. The terminator is written but not counted.
  EXPECT_EQ(pur_wcstombs(mixed, out, one, sizeof out), 4);
  EXPECT_EQ(out[0], '\x0e');
  EXPECT_EQ(out[3], '\x0f');
  EXPECT_EQ(out[4], '\0');
  // With a null target nothing is written and the limit is ignored; the result is the length
  // needed.
  EXPECT_EQ(pur_wcstombs(mixed, nullptr, one, 0), 4);
  pur_wchar_t latinText[] = {'a', 0xE4, 0};
  EXPECT_EQ(pur_wcstombs(nullptr, out, latinText, sizeof out), 2);
  EXPECT_STREQ(out, "a\xe4");
  EXPECT_EQ(pur_wcstombs(nullptr, out, latinText, 1), 1);  // full: no terminator
  pur_wchar_t pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(pur_wcstombs(utf8_cs, out, pair, sizeof out), -1);  // pairs fed one unit at a time
  pur_wchar_t units[8];
  EXPECT_EQ(pur_mbstowcs(nullptr, units, "a\xe4z", 8), 3);
  EXPECT_EQ(units[1], 0xE4);
  EXPECT_EQ(units[3], 0);
  EXPECT_EQ(pur_mbstowcs(nullptr, nullptr, "a\xe4z", 0), 3);
  EXPECT_EQ(pur_mbstowcs(nullptr, units, "abcdef", 2), 2);
  // The shift bytes steer the decoding and produce no units, so five bytes become two characters.
  EXPECT_EQ(pur_mbstowcs(mixed, units, "\x0e\x45\x41\x0f\xc1", 8), 2);
  EXPECT_EQ(units[1], 'A');
  // A lead byte without its trail fails the whole string, although the 'a' before it is valid.
  EXPECT_EQ(pur_mbstowcs(utf8_cs, units, "a\xc3", 8), -1);
  pur_cs_free(mixed);
}

TEST_F(CharacterTest, TimesInAnotherCodeSet) {
  uc_ch_t* ebcdic = pur_cs_new("CP037");
  ASSERT_NE(ebcdic, nullptr);
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so 124, 1 and 29 mean 2024-02-29.
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = 29;
  char eb[16];
  char formatEb[16];
  long n = pur_from_utf8(ebcdic, "%Y-%m-%d", -1, formatEb, sizeof formatEb);
  // A length of -1 converts up to and including the NUL, so eight format characters count as 9.
  // The format must be in the same code set as the output buffer.
  ASSERT_EQ(n, 9);
  ASSERT_EQ(pur_strftime(ebcdic, eb, sizeof eb, formatEb, &t), 10u);
  char back[16];
  pur_to_utf8(ebcdic, eb, -1, back, sizeof back);
  EXPECT_STREQ(back, "2024-02-29");
  EXPECT_EQ(pur_strftime(ebcdic, eb, 5, formatEb, &t), 0u);  // does not fit
  EXPECT_EQ(pur_strftime(ebcdic, eb, sizeof eb, nullptr, &t), 0u);
  struct tm parsed = {};
  char dateEb[16];
  pur_from_utf8(ebcdic, "2023-07-14", -1, dateEb, sizeof dateEb);
  EXPECT_NE(pur_strptime(ebcdic, dateEb, formatEb, &parsed), nullptr);
  EXPECT_EQ(parsed.tm_year, 123);
  EXPECT_EQ(parsed.tm_mon, 6);
  // The format text is no date: its first character is '%' where a year is expected, so parsing
  // fails with null.
  EXPECT_EQ(pur_strptime(ebcdic, formatEb, formatEb, &parsed), nullptr);
  EXPECT_EQ(pur_strptime(ebcdic, nullptr, formatEb, &parsed), nullptr);
  pur_cs_free(ebcdic);
}

}  // namespace
