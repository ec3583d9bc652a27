// The base library's own ASCII character and wide-string helpers and the allocating ones.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <string>

#include "scanner/base/WideChar.h"

namespace {

using namespace corekit;

TEST(WideCharTest, ClassesKnowOnlyAscii) {
  struct Case {
    wchar_t c;
    bool lower, upper, digit, space, cntrl;
  } cases[] = {
      {L'a', true, false, false, false, false},  {L'Z', false, true, false, false, false},
      {L'5', false, false, true, false, false},  {L' ', false, false, false, true, false},
      {L'\n', false, false, false, true, true},  {L'\r', false, false, false, true, true},
      {L'\t', false, false, false, false, true}, {0x00e9, false, false, false, false, false},
      {0x0967, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corekit::iswlower(c.c), c.lower) << (int)c.c;
    EXPECT_EQ(corekit::iswupper(c.c), c.upper) << (int)c.c;
    EXPECT_EQ(corekit::iswalpha(c.c), c.lower || c.upper) << (int)c.c;
    EXPECT_EQ(corekit::iswdigit(c.c), c.digit) << (int)c.c;
    EXPECT_EQ(corekit::iswspace(c.c), c.space) << (int)c.c;
    EXPECT_EQ(corekit::iswcntrl(c.c), c.cntrl) << (int)c.c;
  }
  EXPECT_EQ(corekit::towupper(L'q'), L'Q');
  EXPECT_EQ(corekit::towlower(L'Q'), L'q');
  EXPECT_EQ(corekit::towupper((wchar_t)0x00e9), (wchar_t)0x00e9);
  EXPECT_EQ(corekit::towlower(L'['), L'[');
}

TEST(WideCharTest, StringFunctionsTolerateNull) {
  EXPECT_EQ(corekit::wcslen(nullptr), 0u);
  EXPECT_EQ(corekit::wcschr(nullptr, L'a'), nullptr);
  EXPECT_EQ(corekit::wcschr(L"abc", 0), nullptr);
  const wchar_t* abc = L"abc";
  EXPECT_EQ(corekit::wcschr(abc, L'c'), abc + 2);
  wchar_t buf[8] = L"keep";
  corekit::wcscpy(buf, nullptr);
  EXPECT_EQ(std::wstring(buf), L"keep");
  EXPECT_EQ(corekit::wcscmp(L"a", nullptr), 1);
  EXPECT_EQ(corekit::wcscmp(nullptr, L"a"), -1);
  EXPECT_EQ(corekit::wcscmp(nullptr, nullptr), -1);
  EXPECT_EQ(corekit::wcscmp(L"abc", L"abd"), -1);
  EXPECT_EQ(corekit::wcscmp(L"b", L"a"), 1);
  EXPECT_EQ(corekit::wcsncmp(L"abcx", L"abcy", 3), 0);
  EXPECT_EQ(corekit::wcsicmp(L"HeLLo", L"hello"), 0);
  EXPECT_EQ(corekit::wcsstr(L"abc", L""), nullptr);
  EXPECT_EQ(corekit::wcsstr(nullptr, L"a"), nullptr);
  const wchar_t* hay = L"xxabcab";
  EXPECT_EQ(corekit::wcsstr(hay, L"ab"), hay + 2);
  EXPECT_EQ(corekit::wcsstr(hay, L"ba"), nullptr);
}

TEST(WideCharTest, NcpyWritesExactlyN) {
  wchar_t buf[6];
  for (wchar_t& c : buf) c = L'#';
  corekit::wcsncpy(buf, L"ab", 4);
  EXPECT_EQ(buf[0], L'a');
  EXPECT_EQ(buf[1], L'b');
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(buf[4], L'#');
  corekit::wcsncpy(buf, L"abcdef", 3);
  EXPECT_EQ(buf[2], L'c');
  EXPECT_EQ(buf[3], 0);  // from before: no terminator added beyond n
  wchar_t cat[8] = L"ab";
  corekit::wcscat(cat, L"cd");
  EXPECT_EQ(std::wstring(cat), L"abcd");
}

TEST(WideCharTest, AllocatingHelpers) {
  char* d = i_strdup("text");
  EXPECT_STREQ(d, "text");
  free(d);
  EXPECT_EQ(i_strdup(nullptr), nullptr);
  wchar_t* w = i_wcsdup(L"wide");
  EXPECT_EQ(std::wstring(w), L"wide");
  free(w);
  char* mb = i_wcstombs(L"abc");
  EXPECT_STREQ(mb, "abc");
  free(mb);
  wchar_t* back = i_mbstowcs("xyz");
  EXPECT_EQ(std::wstring(back), L"xyz");
  free(back);
  char* f = i_sprintf("%s-%d", "n", 42);
  EXPECT_STREQ(f, "n-42");
  free(f);
  EXPECT_EQ(i_sprintf(nullptr), nullptr);
  wchar_t* wf = i_wsprintf("%05.1f|%x", 2.25, 255u);
  EXPECT_EQ(std::wstring(wf), L"002.2|ff");
  free(wf);
  wchar_t* wf2 = i_wsprintf(L"%s=%d", "k", 7);
  EXPECT_EQ(std::wstring(wf2), L"k=7");
  free(wf2);
  wchar_t* u = i_ultowcs(4000000000UL);
  EXPECT_EQ(std::wstring(u), L"4000000000");
  free(u);
  wchar_t* l = i_ltowcs(-5);
  EXPECT_EQ(std::wstring(l), L"-5");
  free(l);
  EXPECT_EQ(i_wcstol(L"  -123x"), -123);
}

TEST(WideCharTest, TrimAndCaseInsensitiveCompare) {
  wchar_t s[] = L"xxabxcxx";
  EXPECT_EQ(std::wstring(i_wcstrim(s, L'x')), L"abxc");
  wchar_t all[] = L"xxx";
  EXPECT_EQ(std::wstring(i_wcstrim(all, L'x')), L"");
  EXPECT_EQ(i_wcstrim(nullptr, L'x'), nullptr);
  EXPECT_EQ(i_wcsicmp(L"ABC", L"abc"), 0);
  EXPECT_LT(i_wcsicmp(L"abc", L"ABD"), 0);
  EXPECT_GT(i_wcsicmp(L"abcd", L"ABC"), 0);
  EXPECT_EQ(i_wcsnicmp(L"abcX", L"ABCy", 3), 0);
  ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(i_wcsicmp(L"\u00e9", L"\u00c9"), 0);  // the locale folds beyond ASCII
  setlocale(LC_ALL, "C");
  wchar_t tok[] = L"a,b";
  wchar_t* save = nullptr;
  EXPECT_EQ(std::wstring(i_wcstok(tok, L",", &save)), L"a");
  EXPECT_EQ(std::wstring(i_wcstok(nullptr, L",", &save)), L"b");
  EXPECT_EQ(i_wcstok(nullptr, L",", &save), nullptr);
}

}  // namespace
