// Comparisons by operator code, case-folded comparisons, copies, splits, number texts and
// string hashing.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "scanner/fsscan/fscommon/WideText.h"

namespace {

// The wide-text helpers are pinned down mostly by tables of inputs and expected results, with a
// small reference model for the string hash. Ownership differs between groups: copies, joins and
// replacements are released with free, locale conversions with delete[]. The conversions also
// depend on the process-wide LC_CTYPE, so their test sets it first and puts "C" back at its end.
struct OpCase {
  unsigned op;
  uint32_t a, b;
  bool want;
};

// Each row runs at 32, 64, 16 and 8 bits, so the operands must stay below 256 for the casts to
// keep them. The raw codes 6 and 99 give false at every width, even for equal operands.
TEST(SimpleExpression, NumericTable) {
  const OpCase cases[] = {
      {FS_OP_EQ, 5, 5, true}, {FS_OP_EQ, 5, 6, false}, {FS_OP_GE, 6, 5, true}, {FS_OP_GE, 5, 5, true},
      {FS_OP_GE, 4, 5, false}, {FS_OP_LE, 4, 5, true}, {FS_OP_LE, 6, 5, false}, {FS_OP_GT, 6, 5, true},
      {FS_OP_GT, 5, 5, false}, {FS_OP_LT, 4, 5, true}, {FS_OP_LT, 5, 5, false}, {FS_OP_NE, 4, 5, true},
      {FS_OP_NE, 5, 5, false}, {6, 5, 5, false},           {99, 1, 2, false},
  };
  for (const OpCase& c : cases) {
    EXPECT_EQ(checkSimpleExpression(c.a, c.op, c.b), c.want) << c.a << " op " << c.op << " " << c.b;
    EXPECT_EQ(checkSimpleExpression(static_cast<uint64_t>(c.a), c.op, static_cast<uint64_t>(c.b)), c.want);
    EXPECT_EQ(checkSimpleExpression(static_cast<uint16_t>(c.a), c.op, static_cast<uint16_t>(c.b)), c.want);
    EXPECT_EQ(checkSimpleExpression(static_cast<uint8_t>(c.a), c.op, static_cast<uint8_t>(c.b)), c.want);
  }
  // Unsigned: the top bit is large, not negative.
  EXPECT_TRUE(checkSimpleExpression(static_cast<uint64_t>(1) << 63, FS_OP_GT, static_cast<uint64_t>(1)));
  // Read as a signed byte, 200 would be -56 and lose to 100.
  EXPECT_TRUE(checkSimpleExpression(static_cast<uint8_t>(200), FS_OP_GT, static_cast<uint8_t>(100)));
}

// For FS_OP_EQ and FS_OP_NE the right side is a wildcard pattern; the ordering operators compare
// characters. Case matters there too: 'B' (66) sorts before 'a' (97), so the case-sensitive
// FS_OP_GE is false, while folding compares 'b' with 'a' and gives true.
TEST(SimpleExpression, TextTable) {
  struct {
    const wchar_t* a;
    unsigned op;
    const wchar_t* b;
    bool caseSensitive, want;
  } cases[] = {
      {L"notes.txt", FS_OP_EQ, L"*.txt", true, true},   {L"notes.TXT", FS_OP_EQ, L"*.txt", true, false},
      {L"notes.TXT", FS_OP_EQ, L"*.txt", false, true},  {L"notes.TXT", FS_OP_NE, L"*.txt", true, true},
      {L"b", FS_OP_GE, L"a", true, true},               {L"B", FS_OP_GE, L"a", true, false},
      {L"B", FS_OP_GE, L"a", false, true},              {L"a", FS_OP_LE, L"a", true, true},
      {L"a", FS_OP_LT, L"b", true, true},               {L"c", FS_OP_GT, L"b", true, true},
      {L"a", 7, L"a", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkSimpleExpression(c.a, c.op, c.b, c.caseSensitive), c.want);
  }
}

TEST(WideText, CaseFoldedCompare) {
  const wchar_t* s = L"abc";
  EXPECT_EQ(fscan::wcscasecmp(s, s), 0);
  EXPECT_EQ(fscan::wcscasecmp(L"ABC", L"abc"), 0);
  EXPECT_EQ(fscan::wcscasecmp(L"abd", L"ABC"), 1);
  // The result is the difference of the first unequal folded characters. The shorter text supplies
  // its terminator, so this is 0 - 99 = -99.
  EXPECT_EQ(fscan::wcscasecmp(L"ab", L"abc"), -static_cast<int>(L'c'));
  EXPECT_EQ(fscan::wcsncasecmp(L"ABx", L"aby", 2), 0);
  EXPECT_LT(fscan::wcsncasecmp(L"ABx", L"aby", 3), 0);
  // A limit beyond both texts is harmless, since the comparison stops at the terminators.
  EXPECT_EQ(fscan::wcsncasecmp(L"ab", L"AB", 10), 0);
  EXPECT_EQ(wcsvccmp(L"A", L"a", false), 0);
  EXPECT_NE(wcsvccmp(L"A", L"a", true), 0);
  EXPECT_EQ(wcsnvccmp(L"Ax", L"ay", 1, false), 0);
  EXPECT_NE(wcsnvccmp(L"Ax", L"ay", 1, true), 0);
}

TEST(WideText, InPlaceEdits) {
  wchar_t buf[32];
  wcscpy(buf, L"  mixed Case  ");
  EXPECT_STREQ(rtrim(ltrim(buf)), L"mixed Case");
  // This starts at buf again and finds no leading blanks, so ltrim must have moved the text to the
  // front of the buffer instead of returning a pointer further in.
  EXPECT_STREQ(wcsupper(buf), L"MIXED CASE");
  EXPECT_STREQ(wcstowlower(buf), L"mixed case");
  wchar_t up[32];
  EXPECT_STREQ(wcsupper(up, L"ab"), L"AB");
  replaceChar(buf, L' ', L'_');
  EXPECT_STREQ(buf, L"mixed_case");
  replaceChar(nullptr, L'a', L'b');
  const wchar_t* t = L"a/b/c";
  EXPECT_EQ(wcsbtw(t, t + 4, L'/'), t + 1);
  EXPECT_EQ(wcsbtw(t + 2, t + 2, L'/'), nullptr);
  // The end pointer is inclusive: the slash found here sits exactly on it.
  EXPECT_EQ(wcsbtw(t + 2, t + 3, L'/'), t + 3);
  EXPECT_EQ(my_wcswcs(t, L""), t);
  EXPECT_EQ(my_wcswcs(t, L"b/"), t + 2);
  EXPECT_EQ(my_wcswcs(L"", L"x"), nullptr);
  const wchar_t* empty = L"";
  // An empty search text is found at the start of whatever is searched, even of an empty text, so
  // the very same pointer comes back.
  EXPECT_EQ(my_wcswcs(empty, L""), empty);
}

TEST(WideText, CopiesAndJoins) {
  wchar_t* d = nullptr;
  __wcscpy(&d, L"short");
  EXPECT_STREQ(d, L"short");
  // The pointer goes in by address because the buffer may have to move to hold the longer text.
  __wcscpy(&d, L"a much longer text");
  EXPECT_STREQ(d, L"a much longer text");
  // A null source leaves the old text and its buffer in place, so d still has to be freed once.
  __wcscpy(&d, nullptr);
  EXPECT_STREQ(d, L"a much longer text");
  free(d);
  EXPECT_EQ(fscan::wcsdup(nullptr), nullptr);

  wchar_t buf[12] = L"tail";
  EXPECT_FALSE(wcs_stringCat(L"pfx/", buf, 11));  // 4 + 4 + 4 > 11
  EXPECT_STREQ(buf, L"tail");
  // Twelve is the least capacity accepted for these texts, although the joined text fills only 9
  // places with its terminator. A refusal leaves the buffer untouched, which is why "tail" can be
  // reused here.
  EXPECT_TRUE(wcs_stringCat(L"pfx/", buf, 12));
  EXPECT_STREQ(buf, L"pfx/tail");

  // Matches are taken from left to right without overlap, so "aaa" gives "b" for the first two
  // characters and keeps the last. "xx" grows from 2 to 16 characters, which the result buffer
  // must allow for. An empty search text changes nothing but still yields a new buffer to free.
  struct {
    const wchar_t *text, *find, *repl, *want;
  } repl[] = {
      {L"a.b.c", L".", L"::", L"a::b::c"},
      {L"xx", L"x", L"abcdefgh", L"abcdefghabcdefgh"},
      {L"aaa", L"aa", L"b", L"ba"},
      {L"none", L"z", L"y", L"none"},
      {L"keep", L"", L"y", L"keep"},
      {L"", L"a", L"b", L""},
  };
  for (const auto& c : repl) {
    wchar_t* out = insertAndReplaceString(c.text, c.find, c.repl);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.want);
    free(out);
  }
  EXPECT_EQ(insertAndReplaceString(nullptr, L"a", L"b"), nullptr);

  wchar_t* p = getFullPathName(L"/dir", L"name");
  EXPECT_STREQ(p, L"/dir/name");
  free(p);
  // A folder that already ends in a slash gets no second one.
  p = getFullPathName(L"/", L"name");
  EXPECT_STREQ(p, L"/name");
  free(p);
  EXPECT_EQ(getFullPathName(L"", L"n"), nullptr);
  EXPECT_EQ(getFullPathName(L"/d", nullptr), nullptr);

  wchar_t *dir = nullptr, *name = nullptr;
  ASSERT_TRUE(fullPath2Component(L"/a/b/file", L'/', &dir, &name));
  EXPECT_STREQ(dir, L"/a/b/");
  EXPECT_STREQ(name, L"file");
  free(dir);
  free(name);
  // Without a separator there is nothing to split. Both pointers were freed above, so they must
  // not be read or freed after this call.
  EXPECT_FALSE(fullPath2Component(L"plain", L'/', &dir, &name));
}

TEST(WideText, LocaleConversions) {
  setlocale(LC_CTYPE, "C.UTF-8");
  wchar_t* w = myMbsToWcs("gr\xc3\xbc\xc3\x9f");
  EXPECT_STREQ(w, L"gr\u00fc\u00df");
  char* n = myWcsToMbs(w);
  EXPECT_STREQ(n, "gr\xc3\xbc\xc3\x9f");
  delete[] w;
  delete[] n;
  // A byte the locale cannot convert keeps what came before it.
  w = myMbsToWcs("ok\xff" "rest");
  EXPECT_EQ(std::wstring(w).substr(0, 2), L"ok");
  delete[] w;
  EXPECT_EQ(myMbsToWcs(nullptr), nullptr);
  EXPECT_EQ(myWcsToMbs(nullptr), nullptr);
  setlocale(LC_CTYPE, "C");
}

TEST(WideText, Numbers) {
  // The largest 64-bit value has 20 digits, so 24 places leave room for the terminator.
  wchar_t buf[24];
  EXPECT_STREQ(wcs_itoa(0, buf), L"0");
  EXPECT_STREQ(wcs_itoa(4294967295u, buf), L"4294967295");
  EXPECT_STREQ(wcs_itoa64(18446744073709551615ull, buf), L"18446744073709551615");
  EXPECT_STREQ(wcs_itoa(42, nullptr), L"42");
  // Text that is not a plain decimal number gives 0, the same answer as "0" itself. In the last
  // row the 'x' is the 24th character and is never seen, whereas the 'a' in "12a" spoils the whole
  // number.
  struct {
    const wchar_t* text;
    uint64_t want;
  } cases[] = {
      {L"0", 0},
      {L"123", 123},
      {L"9223372036854775807", 9223372036854775807ull},
      {L"9223372036854775808", 0},  // above the signed range
      {L"12a", 0},
      {L"-1", 0},
      {L"", 0},
      // Only the first 23 characters are read.
      {L"00000000000000000000012x", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(str2uint64(c.text), c.want) << testing::PrintToString(std::wstring(c.text));
}

// h = h * 37 + c in signed 32-bit arithmetic over the characters and the terminator.
int referenceHash(const std::wstring& s, int m) {
  int32_t h = 0;
  // The loop runs one step past the last character, so the terminator multiplies by 37 once more:
  // "ab" stands at 3,687 after 'b' and at 136,419 at the end.
  for (size_t i = 0; i <= s.size(); ++i)
    h = static_cast<int32_t>(static_cast<uint32_t>(h) * 37u + static_cast<uint32_t>(i < s.size() ? s[i] : 0));
  // In C++ the remainder takes the sign of the dividend, so a wrapped, negative h needs m added to
  // become a valid bucket.
  int r = h % m;
  return r < 0 ? r + m : r;
}

TEST(WideText, Hash) {
  for (int m : {1, 7, 65536}) EXPECT_EQ(::hash(L"", m), 0);
  // "ab": (97 * 37 + 98) * 37 = 136,419.
  EXPECT_EQ(::hash(L"ab", 1000000), 136419);
  EXPECT_EQ(::hash(L"ab", 65536), 136419 % 65536);
  // A long text wraps negative: the bucket still lands in 0 .. m-1.
  std::wstring longText(40, L'\x7fff');
  int b = ::hash(longText.c_str(), 65536);
  EXPECT_EQ(b, referenceHash(longText, 65536));
  EXPECT_GE(b, 0);
  EXPECT_LT(b, 65536);
  // The integer overload also moves negative remainders into range: -1 % 10 is -1, and adding 10
  // gives 9.
  EXPECT_EQ(::hash(static_cast<int64_t>(-1), 10), 9);
  EXPECT_EQ(::hash(static_cast<int64_t>(23), 10), 3);
}

}  // namespace
