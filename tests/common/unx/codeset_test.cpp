// Code sets: locale decisions from the environment, the converters, and the
// conversions both ways with byte vectors, including invalid input.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/codeset.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const char* s) { return Bytes(s, s + strlen(s)); }

// The code under test keeps its decisions in globals such as Locale, Language, CodePage and
// psNlsInfo, so each test must start and end with them in a known state. The usual order is
// psEnvInit, which decides from the environment, then psNlsInit, which opens the converters for
// that decision. A test that wants another code set overwrites CodePage between the two.
class CodesetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"LANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"}) {
      const char* old = getenv(v);
      // The value is copied because the pointer from getenv may not outlive the unsetenv below.
      // The flag keeps an unset variable apart from one set to the empty string, so that TearDown
      // can restore either.
      saved_.push_back({v, old ? old : "", old != nullptr});
      unsetenv(v);
    }
    psNlsTerm();
  }
  void TearDown() override {
    // The converters are closed before the environment changes back, and the C locale is set last,
    // since a psEnvInit call may have left another one active.
    psNlsTerm();
    for (const auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    setlocale(LC_ALL, "C");
  }
  // Sets LANG (null: unset) and decides again with choice 1.
  dsNLSCode_t init(const char* lang) {
    if (lang)
      setenv("LANG", lang, 1);
    else
      unsetenv("LANG");
    // The decision goes back to the caller, even when it is NLS_UNSUPPORTED, while a failure to
    // open the converters is reported here without ending the test.
    dsNLSCode_t rc = psEnvInit(1);
    EXPECT_EQ(0, psNlsInit());
    return rc;
  }
  bool haveLocale(const char* name) {
    const char* old = setlocale(LC_ALL, nullptr);
    // A copy is needed because the next setlocale call may overwrite the string that the query
    // returned. With it the probe leaves the process locale as it found it.
    std::string keep = old ? old : "C";
    bool ok = setlocale(LC_ALL, name) != nullptr;
    setlocale(LC_ALL, keep.c_str());
    return ok;
  }
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

TEST_F(CodesetTest, GermanLatin1Locale) {
  if (!haveLocale("de_DE.iso88591")) GTEST_SKIP() << "no de_DE.iso88591 locale";
  EXPECT_EQ(NLS_SUPPORTED, init("de_DE.iso88591"));
  EXPECT_STREQ("de_DE.iso88591", Locale);
  EXPECT_STREQ("de_DE", Language);
  EXPECT_STREQ("DE_DE", zorLocale);
  EXPECT_STREQ("ISO-8859-1", CodePage);  // this host's name of ISO8859-1
  EXPECT_EQ(819, CodePageId);
  ASSERT_NE(nullptr, psNlsInfo);
  // Neither -1 nor 0 means that a direct converter is open. The UCS-4 pair stays at -1, as this
  // code set does not take the two-step way.
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), psNlsInfo->utf8ToLocal);
  EXPECT_NE(reinterpret_cast<iconv_t>(0), psNlsInfo->utf8ToLocal);
  EXPECT_EQ(reinterpret_cast<iconv_t>(-1), psNlsInfo->utf8ToUcs4);
  EXPECT_EQ(reinterpret_cast<iconv_t>(-1), psNlsInfo->ucs4ToUtf8);

  // On failure the output still holds, with its terminator, what was converted before the bad
  // place: "1" followed by the euro sign gives -1 and "1". The umlaut literal is split after \x9F
  // because the hex escape would otherwise take the e as one more digit.
  struct {
    const char* name;
    const char* utf8;
    int rc;
    Bytes local;
  } cases[] = {
      {"ascii", "abc", 0, bytes("abc")},
      {"umlauts", "Gr\xC3\xBC\xC3\x9F" "e", 0, Bytes{'G', 'r', 0xFC, 0xDF, 'e'}},
      {"euro has no Latin-1 form", "1\xE2\x82\xAC", -1, Bytes{'1'}},
      {"broken sequence", "a\xC3(", -1, Bytes{'a'}},
      {"truncated at end", "ab\xC3", -1, bytes("ab")},
  };
  for (const auto& c : cases) {
    char out[32];
    // The start value 99 shows up if a successful call leaves the count alone. The count is of
    // UTF-8 bytes read, not of local bytes written: the umlaut case reads 7 and writes 5. It is
    // not checked after a failure.
    size_t count = 99;
    EXPECT_EQ(c.rc, psUTF8ToLocal(c.utf8, strlen(c.utf8), out, sizeof out, &count)) << c.name;
    EXPECT_EQ(c.local, Bytes(out, out + strlen(out))) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(strlen(c.utf8), count) << c.name;
    }
  }

  // Local bytes to wide characters and back.
  const char latin[] = "\xFC\xE9x";
  wchar_t wide[8];
  size_t n = 0;
  ASSERT_EQ(0, psLocalToUcs(latin, 3, wide, sizeof wide, &n));
  // The size is in bytes: three wide characters of four bytes each.
  EXPECT_EQ(12u, n);
  EXPECT_EQ(std::wstring(L"\u00FC\u00E9x"), std::wstring(wide));
  char back[16];
  ASSERT_EQ(0, psUcsToLocal(L"\u00FC\u20ACz", 3, back, sizeof back));
  // In this direction a character without a Latin-1 form becomes '?' and the call still returns 0,
  // whereas psUTF8ToLocal gives -1 for the same euro sign.
  EXPECT_EQ((Bytes{0xFC, '?', 'z'}), Bytes(back, back + strlen(back)));
}

TEST_F(CodesetTest, OutputTooSmallForUtf8ToLocal) {
  if (!haveLocale("de_DE.iso88591")) GTEST_SKIP() << "no de_DE.iso88591 locale";
  init("de_DE.iso88591");
  char out[4];
  size_t count;
  // Four bytes hold three characters and the terminator. The call reports the cut with -1 but
  // leaves "abc" usable.
  EXPECT_EQ(-1, psUTF8ToLocal("abcdef", 6, out, sizeof out, &count));
  EXPECT_STREQ("abc", out);
}

TEST_F(CodesetTest, UnsetLangIsEnglishUtf8) {
  setenv("LC_MESSAGES", "C", 1);
  EXPECT_EQ(NLS_SUPPORTED, init(nullptr));
  EXPECT_STREQ("C", Locale);
  EXPECT_STREQ("EN_US", Language);
  EXPECT_STREQ("EN_US", zorLocale);
  EXPECT_STREQ("UTF-8", CodePage);
  ASSERT_NE(nullptr, psNlsInfo);
  // Here 0 stands for no converter at all: the local code set is already UTF-8, so the bytes are
  // copied and the count equals the input length.
  EXPECT_EQ(reinterpret_cast<iconv_t>(0), psNlsInfo->utf8ToLocal);
  char out[16];
  size_t count = 0;
  EXPECT_EQ(0, psUTF8ToLocal("h\xC3\xA9", 3, out, sizeof out, &count));  // copied as it is
  EXPECT_STREQ("h\xC3\xA9", out);
  EXPECT_EQ(3u, count);
}

// Locale keeps the text of LANG, while Language gets the full form of an alias or the part before
// the dot. An unsupported language still fills Language, but zorLocale is empty: "sv_SE.utf8"
// gives "sv_SE" and "". Only psEnvInit runs, as no converter is needed.
TEST_F(CodesetTest, LanguageAliases) {
  struct {
    const char* lang;
    const char* language;
    const char* zor;
    dsNLSCode_t rc;
  } cases[] = {
      {"japanese", "ja_JP", "JA_JP", NLS_SUPPORTED},
      {"ja", "ja_JP", "JA_JP", NLS_SUPPORTED},
      {"chinese", "zh_CN", "ZH_CN", NLS_SUPPORTED},
      {"korean", "ko_KR", "KO_KR", NLS_SUPPORTED},
      {"tchinese", "zh_TW", "ZH_TW", NLS_SUPPORTED},
      {"POSIX", "EN_US", "EN_US", NLS_SUPPORTED},
      {"fr_FR.UTF-8", "fr_FR", "FR_FR", NLS_SUPPORTED},
      {"sv_SE.utf8", "sv_SE", "", NLS_UNSUPPORTED},
      {"xx_YY", "xx_YY", "", NLS_UNSUPPORTED},
  };
  for (const auto& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(c.rc, psEnvInit(0)) << c.lang;
    EXPECT_EQ(c.rc, actualNLSCode) << c.lang;
    EXPECT_STREQ(c.lang, Locale) << c.lang;
    EXPECT_STREQ(c.language, Language) << c.lang;
    EXPECT_STREQ(c.zor, zorLocale) << c.lang;
  }
}

// The separators come from the locale, whatever number format was chosen before.
TEST_F(CodesetTest, SeparatorsFollowTheLocale) {
  const int savedFmt = number_fmt;
  struct {
    const char* lang;
    char thousand;
    char decimal;
  } cases[] = {{"C", ',', '.'}, {"de_DE.utf8", '.', ','}};
  for (const auto& c : cases) {
    if (!haveLocale(c.lang)) continue;
    number_fmt = 6;  // apostrophe and comma
    // The marks make a separator that psEnvInit did not set visible, and number_fmt holds a format
    // that fits neither case.
    thousand_sep = decimal_sep = subsecond_sep = '#';
    setenv("LANG", c.lang, 1);
    psEnvInit(1);
    EXPECT_EQ(c.thousand, thousand_sep) << c.lang;
    EXPECT_EQ(c.decimal, decimal_sep) << c.lang;
    EXPECT_EQ(decimal_sep, subsecond_sep) << c.lang;
  }
  // Both the format and the locale must be back before setNumberFmt works out the separators
  // again, or later tests would start with those of the last case.
  number_fmt = savedFmt;
  setlocale(LC_ALL, "C");
  setNumberFmt();
}

TEST_F(CodesetTest, LongLangIsCut) {
  std::string lang(200, 'q');
  setenv("LANG", lang.c_str(), 1);
  EXPECT_EQ(NLS_UNSUPPORTED, psEnvInit(0));
  // The name has no dot and matches no alias, so Language is the same text as Locale and both end
  // at 84 characters of the 200.
  EXPECT_EQ(84u, strlen(Locale));
  EXPECT_EQ(84u, strlen(Language));
}

// Adds a UTF-8 locale with open converters to the clean state of the base, whose SetUp must run
// first because it clears what init sets. A skip or a failed assertion here keeps the test body
// from running, but TearDown still restores the environment.
class Utf8Test : public CodesetTest {
 protected:
  void SetUp() override {
    CodesetTest::SetUp();
    if (!haveLocale("en_US.utf8")) GTEST_SKIP() << "no en_US.utf8 locale";
    ASSERT_EQ(NLS_SUPPORTED, init("en_US.utf8"));
    ASSERT_STREQ("UTF-8", CodePage);
  }
};

TEST_F(Utf8Test, LocalToWideCases) {
  struct {
    const char* name;
    // A string with its own length lets a case end in the middle of a character: the first two of
    // the euro sign's three bytes must give -1, not a shortened character.
    std::string in;
    int rc;
    std::wstring out;
  } cases[] = {
      {"ascii", "abc", 0, L"abc"},
      {"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0, L"\u00E9\u20AC\U0001F600"},
      {"stops at length", std::string("abcdef", 3), 0, L"abc"},
      {"invalid byte", "a\xFF" "b", -1, L""},
      {"overlong form", "\xC0\xAF", -1, L""},
      {"character cut by the end", "ab\xC3", -1, L""},
      {"length cuts a character", std::string("\xE2\x82\xAC", 2), -1, L""},
  };
  for (const auto& c : cases) {
    wchar_t out[16];
    wmemset(out, L'#', 16);
    // The start value 77 proves that the call writes the size itself: 0 after a failure, otherwise
    // the bytes of wide text. Nine input bytes that form three characters give 12.
    size_t n = 77;
    EXPECT_EQ(c.rc, psLocalToUcs(c.in.data(), c.in.size(), out, sizeof out, &n)) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(c.out, std::wstring(out)) << c.name;
      EXPECT_EQ(c.out.size() * 4, n) << c.name;
    } else {
      EXPECT_EQ(0u, n) << c.name;
    }
  }
}

TEST_F(Utf8Test, LocalToWideNeverPassesOutputSize) {
  wchar_t out[8];
  wmemset(out, L'#', 8);
  size_t n = 0;
  // The output size is in bytes, so 12 allows three characters. All three are used for text and no
  // terminator follows, which is why a caller has to go by n. The mark in out[3] shows that
  // nothing was written past the end.
  ASSERT_EQ(0, psLocalToUcs("abcdefgh", 8, out, 3 * sizeof(wchar_t), &n));
  EXPECT_EQ(12u, n);
  EXPECT_EQ(L'c', out[2]);
  EXPECT_EQ(L'#', out[3]);
  // The wide copy keeps room for its terminator.
  wmemset(out, L'#', 8);
  // The overload for wide input gives up one of the three places for the terminator, so two
  // characters and 8 bytes remain. The cut text still counts as success.
  ASSERT_EQ(0, psLocalToUcs(L"wxyz", 4, out, 3 * sizeof(wchar_t), &n));
  EXPECT_EQ(std::wstring(L"wx"), std::wstring(out));
  EXPECT_EQ(8u, n);
  EXPECT_EQ(L'#', out[3]);
}

TEST_F(Utf8Test, WideToLocalCases) {
  char out[16];
  ASSERT_EQ(0, psUcsToLocal(L"a\u00E9\u20AC", 3, out, sizeof out));
  EXPECT_EQ(bytes("a\xC3\xA9\xE2\x82\xAC"), bytes(out));
  // A character that does not fit whole is left out.
  char small[4];
  // The a and the three bytes of the euro sign would fill all four bytes and leave none for the
  // terminator, so the euro sign is dropped and the call still returns 0.
  ASSERT_EQ(0, psUcsToLocal(L"a\u20AC", small, sizeof small));
  EXPECT_STREQ("a", small);
  // A surrogate has no UTF-8 form.
  ASSERT_EQ(0, psUcsToLocal(L"x\xD800y", 3, out, sizeof out));
  EXPECT_STREQ("x?y", out);
  // Wide copies.
  wchar_t w[8];
  // The place of the number decides its meaning. Before the output it counts input characters, so
  // 3 gives "hel"; after the output it is the room including the terminator, so 3 gives "he".
  ASSERT_EQ(0, psUcsToLocal(L"hello", 3, w));
  EXPECT_EQ(std::wstring(L"hel"), std::wstring(w));
  ASSERT_EQ(0, psUcsToLocal(L"hello", w, 3));
  EXPECT_EQ(std::wstring(L"he"), std::wstring(w));
  ASSERT_EQ(0, psUcsToLocal(L"h", w, 8));
  EXPECT_EQ(std::wstring(L"h"), std::wstring(w));
}

TEST_F(Utf8Test, GetwcReadsWholeCharacters) {
  struct {
    const char* name;
    std::string in;
    wint_t expect;
    int left;  // bytes the stream still holds
  } cases[] = {
      {"one byte", "ab", L'a', 1},
      {"two bytes", "\xC3\xA9z", 0xE9, 1},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 0},
      {"line feed inside", "\xC3\nq", L'\n', 1},
      {"invalid", "\xFF", static_cast<wint_t>(-1), 0},
      {"end of stream", "", static_cast<wint_t>(-1), 0},
  };
  for (const auto& c : cases) {
    std::string buf = c.in;
    FILE* f = fmemopen(buf.data(), buf.size() + 1, "r");  // the +1 byte is the terminator
    ASSERT_NE(nullptr, f);
    // The buffer of an empty text would deliver its terminator as a first character, so the end of
    // the stream has to come from another source.
    if (buf.empty()) {
      fclose(f);
      f = fopen("/dev/null", "r");
    }
    EXPECT_EQ(c.expect, psGetwc(f)) << c.name;
    int left = 0;
    // The count stops at the terminator, which belongs to the buffer and not to the case.
    for (int ch; (ch = getc(f)) != EOF && ch != '\0';) ++left;
    EXPECT_EQ(c.left, left) << c.name;
    fclose(f);
  }
}

TEST_F(Utf8Test, PutwcWritesLocalBytes) {
  char buf[16] = {};
  FILE* f = fmemopen(buf, sizeof buf, "w");
  ASSERT_NE(nullptr, f);
  psPutwc(L'\u00E9', f);
  psPutwc(L'x', f);
  psPutwc(static_cast<wchar_t>(0xD800), f);  // no form: nothing
  // The stream is buffered, so buf is complete only after the close.
  fclose(f);
  EXPECT_EQ(bytes("\xC3\xA9x"), bytes(buf));
}

// The two-step conversions of the Asian code sets (EUC-JP here: iconv knows it
// without an installed locale).
TEST_F(CodesetTest, OldConvertersForAsianCodeSet) {
  setenv("LANG", "ja_JP.eucJP", 1);
  psEnvInit(0);
  ASSERT_STREQ("ja_JP", Language);
  // Naming the code set directly makes the converters independent of what psEnvInit found on this
  // host. It must happen after psEnvInit, which sets CodePage, and before the converters are
  // opened.
  strcpy(CodePage, "EUC-JP");
  ASSERT_EQ(0, psNlsInitOldConverters());
  ASSERT_NE(nullptr, psNlsInfo);
  ASSERT_NE(reinterpret_cast<iconv_t>(-1), psNlsInfo->utf8ToUcs4);
  EXPECT_EQ(reinterpret_cast<iconv_t>(0), psNlsInfo->utf8ToLocal);

  const char euc[] = "\xA4\xA2\xA4\xA4x";  // HIRAGANA A, I, then x
  wchar_t wide[8];
  size_t n = 0;
  ASSERT_EQ(0, psLocalToUcs(euc, 5, wide, sizeof wide, &n));
  EXPECT_EQ(12u, n);
  EXPECT_EQ(std::wstring(L"\u3042\u3044x"), std::wstring(wide, 3));
  char back[16];
  ASSERT_EQ(0, psUcsToLocal(L"\u3042\u3044x", 3, back, sizeof back));
  EXPECT_EQ(bytes(euc), bytes(back));
  // Invalid EUC-JP bytes, and a character EUC-JP lacks.
  EXPECT_EQ(-1, psLocalToUcs("\xA4", 1, wide, sizeof wide, &n));
  // The two-step way fails on a character the code set lacks, unlike the Latin-1 case, where a '?'
  // takes its place.
  EXPECT_EQ(-1, psUcsToLocal(L"\U0001F600", 1, back, sizeof back));
  EXPECT_EQ(0, psUcsToLocal(L"", 0, back, sizeof back));
  EXPECT_STREQ("", back);
}

TEST_F(CodesetTest, TwoStepFormsNeedTheirConverters) {
  setenv("LANG", "ja_JP.eucJP", 1);
  psEnvInit(0);
  strcpy(CodePage, "EUC-JP");
  ASSERT_EQ(0, psNlsInit());  // normal mode: no UCS-4 converters
  wchar_t wide[4];
  size_t n;
  // EUC-JP text passes through UCS-4 in both directions, so without those converters even valid
  // characters give -1.
  EXPECT_EQ(-1, psLocalToUcs("\xA4\xA2", 2, wide, sizeof wide, &n));
  char out[8];
  EXPECT_EQ(-1, psUcsToLocal(L"\u3042", 1, out, sizeof out));
  EXPECT_EQ(0, psLocalToUcsIconv("", 0, wide, sizeof wide, &n));  // empty input needs none
}

TEST_F(CodesetTest, EmptyWideTextNeedsOnlyTheUcs4Converter) {
  setenv("LANG", "ja_JP.eucJP", 1);
  psEnvInit(0);
  strcpy(CodePage, "EUC-JP");
  ASSERT_EQ(0, psNlsInitOldConverters());
  ASSERT_NE(nullptr, psNlsInfo);
  ASSERT_NE(reinterpret_cast<iconv_t>(-1), psNlsInfo->ucs4ToUtf8);
  // The descriptor is closed before its field is overwritten, as the handle would otherwise be
  // lost. The -1 then marks this step as unavailable while the UCS-4 converter stays open.
  iconv_close(psNlsInfo->ucsToLocal);
  psNlsInfo->ucsToLocal = reinterpret_cast<iconv_t>(-1);
  // The x shows that the terminator is really written. The output must be empty after the success
  // and after the failure alike.
  char out[8] = "x";
  EXPECT_EQ(0, psUcsToLocal(L"", 0, out, sizeof out));
  EXPECT_STREQ("", out);
  EXPECT_EQ(-1, psUcsToLocal(L"\u3042", 1, out, sizeof out));
  EXPECT_STREQ("", out);
}

TEST_F(CodesetTest, TermClosesAndInitReopens) {
  init("en_US.utf8");
  ASSERT_NE(nullptr, psNlsInfo);
  EXPECT_EQ(0, psNlsTerm());
  EXPECT_EQ(nullptr, psNlsInfo);
  // Closing twice is allowed, and psNlsInit can open again without a new psEnvInit because the
  // decision stays in the globals.
  EXPECT_EQ(0, psNlsTerm());
  EXPECT_EQ(0, psNlsInit());
  EXPECT_NE(nullptr, psNlsInfo);
}

TEST_F(CodesetTest, AnswersOfThisPlatform) {
  EXPECT_EQ(0, psSetCodePage(850));
  char text[] = "abc";
  psOEMToAnsi(text);
  EXPECT_STREQ("abc", text);
  EXPECT_EQ(text, psConvertOemString(text));
  EXPECT_EQ(1, psDoesWcsMapToMbs(L"x"));
}

}  // namespace

namespace {

struct CodeSetRow {
  const char* name;
  const char* codeSet;
  int id;
};

class CodePageIdTable : public ::testing::TestWithParam<CodeSetRow> {};

// The id 367 is also the answer for names that are not recognised, such as an unknown or empty
// one, so it does not prove that a code set was identified.
TEST_P(CodePageIdTable, NameGivesItsId) {
  EXPECT_EQ(GetParam().id, codePageIdOfCodeSet(GetParam().codeSet)) << GetParam().codeSet;
}

// The name of each row becomes part of the test's name, where GoogleTest takes only letters,
// digits and underscores, and it must be unique. The code set's own name, with its dashes, could
// not serve.
INSTANTIATE_TEST_SUITE_P(
    CodeSets, CodePageIdTable,
    ::testing::Values(CodeSetRow{"Latin1", "ISO8859-1", 819}, CodeSetRow{"Latin1Dashed", "ISO-8859-1", 819},
                      CodeSetRow{"Cp850", "CP850", 850}, CodeSetRow{"Cp850LowerCase", "cp850", 850},
                      CodeSetRow{"Number850", "850", 850},
                      // another iconv name of the same code set, recognised by its conversion
                      CodeSetRow{"Cp850ByConversion", "CSPC850MULTILINGUAL", 850},
                      CodeSetRow{"Cp437", "CP437", 367}, CodeSetRow{"Latin9", "ISO-8859-15", 367},
                      CodeSetRow{"Utf8", "UTF-8", 367}, CodeSetRow{"Ascii", "ANSI_X3.4-1968", 367},
                      CodeSetRow{"Unknown", "NO-SUCH-CODE-SET", 367}, CodeSetRow{"Empty", "", 367}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
