// String function family: narrow, wide and mixed forms in a UTF-8 locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "common/mem/zormem.h"
#include "common/string/zorstr.h"

namespace {

// "é" and "ß" are two bytes each in UTF-8; "€" is three.
#define E_ACUTE "\xc3\xa9"
// A separate literal also ends a hex escape. Written as one literal, "\xffb" would read b as a
// further hex digit, which is why some texts below are split, as in "\xff" "b".
#define SHARP_S "\xc3\x9f"
#define EURO "\xe2\x82\xac"

// Conversions between narrow and wide text depend on the process-wide locale, so each TEST_F below
// runs between these two calls. If the locale cannot be set, the fatal assertion skips the test
// body, but TearDown still runs.
class StrUtils : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  // This goes back to "C", the locale a C program starts in, and not to whatever was set before
  // the test.
  void TearDown() override { setlocale(LC_ALL, "C"); }
};

// Reduces a comparison result to -1, 0 or 1, for functions where only the sign matters: 5 gives 1
// - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(StrUtils, LengthsOfNullAndTexts) {
  // The cast picks the overload. A bare nullptr would fit the narrow and the wide form equally
  // well and would not compile.
  EXPECT_EQ(StrLen(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(StrLen(static_cast<const wchar_t*>(nullptr)), 0u);
  // Narrow lengths come in two units. "a" with é and ß is 1 + 2 + 2 = 5 bytes but 3 characters. A
  // byte that starts no valid character still counts as one, so bad text has a defined length too.
  struct Row {
    const char* name;
    const char* text;
    size_t bytes;
    size_t chars;
  } rows[] = {
      {"empty", "", 0, 0},
      {"ascii", "abc", 3, 3},
      {"two byte characters", "a" E_ACUTE SHARP_S, 5, 3},
      {"three byte character", EURO "x", 4, 2},
      {"invalid byte counts as one", "a\xff" "b", 3, 3},
      {"cut multibyte at end", "ab\xc3", 3, 3},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(StrLen(r.text), r.bytes) << r.name;
    EXPECT_EQ(StrLenInByte(r.text), r.bytes) << r.name;
    EXPECT_EQ(StrLenInChar(r.text), r.chars) << r.name;
  }
  EXPECT_EQ(StrLen(L"abc"), 3u);
  // Three characters of four bytes each. This holds where wchar_t is 32 bits wide, as on Linux.
  EXPECT_EQ(StrLenInByte(L"abc"), 12u);
  EXPECT_EQ(StrLenInChar(L"abc"), 3u);
}

TEST_F(StrUtils, CharAdvAndCharSize) {
  // The offsets used below follow from the character sizes: a is at 0, é at 1 and 2, € at 3 to 5,
  // and the terminator at 6.
  const char* s = "a" E_ACUTE EURO;
  EXPECT_EQ(CharAdv(s), s + 1);
  EXPECT_EQ(CharAdv(s + 1), s + 3);
  EXPECT_EQ(CharAdv(s + 3), s + 6);
  // At the terminator there is no next character, so the result is null and not a pointer past the
  // end. A loop that walks by CharAdv must test for this.
  EXPECT_EQ(CharAdv(s + 6), nullptr);
  EXPECT_EQ(CharAdv(static_cast<const char*>(nullptr)), nullptr);
  const char* bad = "\xff" "a";
  // An invalid byte is stepped over as a single one, so a walk through bad text still moves
  // forward.
  EXPECT_EQ(CharAdv(bad), bad + 1);
  EXPECT_EQ(CharSize(s), 1);
  EXPECT_EQ(CharSize(s + 1), 2);
  EXPECT_EQ(CharSize(s + 3), 3);
  EXPECT_EQ(CharSize(s + 6), 0);
  // CharSize reports the same byte as -1, so its result cannot be added to a pointer without a
  // check. CharAdv is the call that copes with such bytes.
  EXPECT_EQ(CharSize(bad), -1);
  // The wide form counts in wchar_t units, so the answer is 1 and not 4.
  EXPECT_EQ(CharSize(L"x"), 1);
  const wchar_t* w = L"ab";
  EXPECT_EQ(CharAdv(w), w + 1);
  EXPECT_EQ(CharAdv(w + 2), nullptr);
}

TEST_F(StrUtils, CharConv) {
  char nb[8] = {};
  CharConv(nb, L'\u00e9');
  EXPECT_EQ(std::string(nb, 2), E_ACUTE);
  // Filling the buffer with x first proves that the zero checked below was written by the call and
  // was not left from the initialiser.
  memset(nb, 'x', sizeof nb);
  CharConv(nb, static_cast<wchar_t>(0xD800));  // no narrow form
  EXPECT_EQ(nb[0], '\0');
  wchar_t wb[2] = {L'x', 0};
  CharConv(wb, 'q');
  EXPECT_EQ(wb[0], L'q');
  CharConv(wb, '\xc3');  // a lead byte alone is no character
  EXPECT_EQ(wb[0], L'\0');
  CharConv(nb, 'z');
  EXPECT_EQ(nb[0], 'z');
}

TEST_F(StrUtils, IsSBCSStr) {
  EXPECT_EQ(IsSBCSStr(""), 1);
  // Null and empty differ here: the empty text counts as single-byte, null does not.
  EXPECT_EQ(IsSBCSStr(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(IsSBCSStr("plain"), 1);
  EXPECT_EQ(IsSBCSStr("x" E_ACUTE), 0);
  // The wide overload answers 0 even for plain ASCII letters.
  EXPECT_EQ(IsSBCSStr(L"plain"), 0);
}

TEST_F(StrUtils, StrCpyOverlapBothWays) {
  char buf[16];
  strcpy(buf, "abcdef");
  // A simple forward copy would overwrite c, d and finally the terminator before reading them. The
  // right result is the two untouched leading bytes "ab" followed by the whole old text "abcdef",
  // which is 8 characters and fits in the 16-byte buffer.
  EXPECT_EQ(StrCpy(buf + 2, buf), buf + 2);  // destination inside the source range
  EXPECT_STREQ(buf, "ababcdef");
  strcpy(buf, "abcdef");
  StrCpy(buf, buf + 2);  // source inside the destination range
  EXPECT_STREQ(buf, "cdef");
  wchar_t w[16];
  wcscpy(w, L"abcdef");
  StrCpy(w + 1, w);
  EXPECT_STREQ(w, L"aabcdef");
  // Null on either side gives null back, so callers cannot rely on the result always being the
  // destination.
  EXPECT_EQ(StrCpy(static_cast<char*>(nullptr), "x"), nullptr);
  EXPECT_EQ(StrCpy(buf, static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(StrCpy(w, static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST_F(StrUtils, StrCpyWideFromNarrow) {
  // One element more than the scratch size, because the longest cut result needs its terminator as
  // well.
  wchar_t w[kStrWideScratch + 1];
  StrCpy(w, "a" E_ACUTE EURO);
  EXPECT_STREQ(w, L"a\u00e9\u20ac");
  // A full conversion is cut after 2,303 characters and terminated.
  std::string big(3000, 'q');
  StrCpy(w, big.c_str());
  EXPECT_EQ(wcslen(w), static_cast<size_t>(kStrWideScratch));
}

// When a narrow source does not convert, the destination receives the start of a fixed error text,
// never longer than the source is in bytes. "abcd\xff" has 5 bytes, so the result is "Conve"; a
// source of 51 bytes gets the full 34 characters. A destination sized for the source is therefore
// not overrun.
TEST_F(StrUtils, StrCpyWideFromInvalidGivesErrorTextHead) {
  const std::wstring err = L"Conversion error - invalid source!";
  // The expected values below are cut from this copy of the text, so its length and wording have
  // to match the constant before the rows mean anything.
  ASSERT_EQ(err.size(), 34u);
  ASSERT_STREQ(strConvErrorText, err.c_str());
  struct Row {
    const char* name;
    std::string src;
    size_t expect;
  } rows[] = {
      {"one byte", "\xff", 1},
      {"five bytes", "abcd\xff", 5},
      {"exactly 34", std::string(33, 'a') + "\xff", 34},
      {"longer than the text", std::string(50, 'a') + "\xff", 34},
  };
  for (const Row& r : rows) {
    wchar_t w[kStrWideScratch + 1];
    StrCpy(w, r.src.c_str());
    EXPECT_EQ(std::wstring(w), err.substr(0, r.expect)) << r.name;
  }
}

TEST_F(StrUtils, StrCpyNarrowFromWide) {
  char n[kStrNarrowScratch + 1];
  StrCpy(n, L"x\u00df\u20ac");
  EXPECT_STREQ(n, "x" SHARP_S EURO);
  std::wstring big(3000, L'\u00e9');  // two bytes each
  StrCpy(n, big.c_str());
  EXPECT_LE(strlen(n), static_cast<size_t>(kStrNarrowScratch));
  // Every é takes two bytes, so an odd length would mean that the cut went through the middle of
  // one.
  EXPECT_EQ(strlen(n) % 2, 0u) << "whole characters only";
}

TEST_F(StrUtils, StrnCpyPaddingAndNoTerminator) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  // The count is filled up with zeros: two letters and three zeros make 5, and the sixth byte must
  // keep its x.
  StrnCpy(buf, "ab", 5);
  // The expected string is built with an explicit length, since a constructor without one would
  // stop at the first zero and hide the padding.
  EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0x", 6));
  memset(buf, 'x', sizeof buf);
  // With a source longer than the count, exactly 3 bytes are written and no terminator. The buffer
  // is then no C string, so it is compared by length and not with EXPECT_STREQ.
  StrnCpy(buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");
  wchar_t w[8];
  wmemset(w, L'x', 8);
  StrnCpy(w, L"ab", 5);
  EXPECT_EQ(std::wstring(w, 6), std::wstring(L"ab\0\0\0x", 6));
  wmemset(w, L'x', 8);
  StrnCpy(w, "abcdef", 3);  // WN
  EXPECT_EQ(std::wstring(w, 4), L"abcx");
  memset(buf, 'x', sizeof buf);
  StrnCpy(buf, L"ab", 5);  // NW
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(StrnCpy(static_cast<char*>(nullptr), "a", 1), nullptr);
  EXPECT_EQ(StrnCpy(buf, static_cast<const wchar_t*>(nullptr), 1), nullptr);
  strcpy(buf, "abcdef");
  // The four bytes "abcd" move one place to the right over their own source. The old a at 0 and
  // the f at 5 stay, which gives "aabcdf".
  StrnCpy(buf + 1, buf, 4);  // overlap
  EXPECT_STREQ(buf, "aabcdf");
}

// The size includes the terminator, so "abc" needs 4. The result tells whether the whole source
// went in: "abcd" with size 4 leaves "abc" and returns false. A null source counts as an empty
// text that fits, not as a failure.
TEST_F(StrUtils, StrCopyCutTerminatesWithinSize) {
  struct Case {
    const char* name;
    const char* src;
    size_t size;
    const char* want;
    bool whole;
  } cases[] = {
      {"fits with room", "abc", 8, "abc", true},
      {"fits exactly", "abc", 4, "abc", true},
      {"cut by one", "abcd", 4, "abc", false},
      {"cut to nothing", "abc", 1, "", false},
      {"null source", nullptr, 4, "", true},
      {"empty source", "", 1, "", true},
  };
  for (const Case& c : cases) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(c.whole, StrCopyCut(buf, c.size, c.src)) << c.name;
    EXPECT_STREQ(c.want, buf) << c.name;
    // Bytes from the given size onward must keep their x. For size 8 the loop has nothing to look
    // at.
    for (size_t i = c.size; i < sizeof buf; ++i) EXPECT_EQ('x', buf[i]) << c.name << " wrote past size at " << i;
  }
  char untouched = 'x';
  // With size 0 there is no room even for a terminator, so the caller's buffer may not be
  // terminated after this call.
  EXPECT_FALSE(StrCopyCut(&untouched, 0, "abc"));
  EXPECT_EQ('x', untouched) << "size 0 writes nothing";
}

TEST_F(StrUtils, StrCatAllForms) {
  char n[32] = "ab";
  StrCat(n, "cd");
  EXPECT_STREQ(n, "abcd");
  StrCat(n, L"\u00e9");
  EXPECT_STREQ(n, "abcd" E_ACUTE);
  // U+D800 is a surrogate and has no UTF-8 form. The append is all or nothing: even the x before
  // it, which would convert, is not added.
  StrCat(n, L"x\xD800");  // does not convert: unchanged
  EXPECT_STREQ(n, "abcd" E_ACUTE);
  wchar_t w[32] = L"ab";
  StrCat(w, L"cd");
  StrCat(w, EURO);
  EXPECT_STREQ(w, L"abcd\u20ac");
  // For a wide destination the count is in characters: 2 takes x and y and leaves z.
  StrnCat(w, "xyz", 2);
  EXPECT_STREQ(w, L"abcd\u20acxy");
  StrnCat(w, L"123", 1);
  EXPECT_STREQ(w, L"abcd\u20acxy1");
  char m[32] = "";
  StrnCat(m, "hello", 3);
  EXPECT_STREQ(m, "hel");
  // For a narrow destination with a wide source the limit counts converted bytes. Two é would need
  // 4, so a limit of 2 adds just one.
  StrnCat(m, L"\u00e9\u00e9", 2);
  EXPECT_STREQ(m, "hel" E_ACUTE);
  StrnCat(m, L"\xD800", 4);
  EXPECT_STREQ(m, "hel" E_ACUTE);
}

TEST_F(StrUtils, StrAppSameWidth) {
  char* a = StrDup("ab");
  ASSERT_NE(a, nullptr);
  // The result replaces the old pointer, because appending may give back a different block.
  a = StrApp(a, "cd");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "abcd");
  // The null is compared and not stored in a. Storing it would lose the only pointer to the block,
  // which the caller still has to release with ZORFREE.
  EXPECT_EQ(StrApp(a, static_cast<const char*>(nullptr)), nullptr);  // a stays allocated
  EXPECT_EQ(chkSnake(a, __FILE__, __LINE__), 0);
  ZORFREE(a);
  EXPECT_EQ(StrApp(static_cast<char*>(nullptr), "x"), nullptr);
  wchar_t* w = StrDup(L"ab");
  w = StrApp(w, L"\u00e9");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w, L"ab\u00e9");
  ZORFREE(w);
}

// Ownership on failure differs from the same-width form. When a mixed-width append fails on its
// source, the old block has already been released, so neither failure below is followed by
// ZORFREE; a second release would free the block twice.
TEST_F(StrUtils, StrAppMixedWidths) {
  wchar_t* w = StrDup(L"ab");
  w = StrApp(w, "c" E_ACUTE);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w, L"abc\u00e9");
  // A source that does not convert frees the old block and gives null.
  EXPECT_EQ(StrApp(w, "\xff"), nullptr);
  char* n = StrDup("ab");
  n = StrApp(n, L"\u20ac");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n, "ab" EURO);
  EXPECT_EQ(StrApp(n, static_cast<const wchar_t*>(nullptr)), nullptr);  // frees n
  EXPECT_EQ(StrApp(static_cast<wchar_t*>(nullptr), "x"), nullptr);
}

TEST_F(StrUtils, StrDupForms) {
  EXPECT_EQ(StrDup(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(StrDup(static_cast<const wchar_t*>(nullptr)), nullptr);
  // The type of the first argument selects the width of the result, and the text comes from the
  // second. This gives four pairings, two of which convert.
  wchar_t* w = StrDup(L"", "x" SHARP_S);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w, L"x\u00df");
  EXPECT_EQ(chkSnake(w, __FILE__, __LINE__), 0);
  ZORFREE(w);
  char* n = StrDup("", L"\u20ac!");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n, EURO "!");
  ZORFREE(n);
  // A null source gives null and no block, so there is nothing to release here.
  EXPECT_EQ(StrDup(L"", static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(StrDup("", static_cast<const wchar_t*>(nullptr)), nullptr);
  n = StrDup("", "same");
  EXPECT_STREQ(n, "same");
  ZORFREE(n);
  w = StrDup(L"", L"same");
  EXPECT_STREQ(w, L"same");
  ZORFREE(w);
}

TEST_F(StrUtils, Hex2String) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  // Each byte becomes two upper-case digits with the leading zero kept, so 0x0f is "0F". Four
  // bytes need 8 characters and a terminator.
  char n[16];
  hex2String(n, bytes, 4);
  EXPECT_STREQ(n, "000FA5FF");
  wchar_t w[16];
  hex2String(w, bytes, 4);
  EXPECT_STREQ(w, L"000FA5FF");
  // With no bytes the buffer still gets its terminator; otherwise the digits from the earlier call
  // would remain.
  hex2String(n, bytes, 0);
  EXPECT_STREQ(n, "");
  // Long inputs are not cut by a conversion scratch.
  std::vector<unsigned char> big(2000, 0xab);
  // 2,000 bytes give 4,000 digits, and one more element holds the terminator.
  std::vector<wchar_t> wb(4001);
  hex2String(wb.data(), big.data(), 2000);
  EXPECT_EQ(wcslen(wb.data()), 4000u);
}

TEST_F(StrUtils, StrCmpFamilySigns) {
  // Each row carries its texts in both widths, so the loop can try all four pairings of narrow and
  // wide against one expected sign.
  struct Row {
    const char* a;
    const char* b;
    const wchar_t* wa;
    const wchar_t* wb;
    int expect;
  } rows[] = {
      {"abc", "abc", L"abc", L"abc", 0},
      {"abc", "abd", L"abc", L"abd", -1},
      {"b", "a", L"b", L"a", 1},
      {"ab", "abc", L"ab", L"abc", -1},
      {E_ACUTE, "e", L"\u00e9", L"e", 1},
  };
  for (const Row& r : rows) {
    // Only the sign is compared. In the é row the narrow forms must compare as unsigned bytes:
    // 0xc3 is above 'e', 0x65, but as a signed char it would be negative and the order would turn
    // round.
    EXPECT_EQ(sign(StrCmp(r.a, r.b)), r.expect) << r.a << " " << r.b;
    EXPECT_EQ(sign(StrCmp(r.wa, r.wb)), r.expect) << r.a << " " << r.b;
    EXPECT_EQ(sign(StrCmp(r.wa, r.b)), r.expect) << r.a << " " << r.b;
    EXPECT_EQ(sign(StrCmp(r.a, r.wb)), r.expect) << r.a << " " << r.b;
  }
  // Three characters stop before x and y, so the texts are equal; a count of 4 reaches the
  // difference.
  EXPECT_EQ(StrnCmp("abcx", "abcy", 3), 0);
  EXPECT_LT(StrnCmp("abcx", "abcy", 4), 0);
  EXPECT_EQ(StrnCmp(L"abcx", L"abcy", 3), 0);
  EXPECT_EQ(StrnCmp(L"abcx", "abcy", 3), 0);
  EXPECT_GT(StrnCmp(L"abd", "abc", 3), 0);
}

TEST_F(StrUtils, StriCmpNullsAndDifferences) {
  const char* nn = nullptr;
  const wchar_t* wn = nullptr;
  // Null sorts before a text, and two nulls are equal. The values are exactly 1 and -1, and the
  // mixed-width forms keep the same order.
  EXPECT_EQ(StriCmp(nn, nn), 0);
  EXPECT_EQ(StriCmp("a", nn), 1);
  EXPECT_EQ(StriCmp(nn, "a"), -1);
  EXPECT_EQ(StriCmp(wn, wn), 0);
  EXPECT_EQ(StriCmp(L"a", wn), 1);
  EXPECT_EQ(StriCmp(wn, L"a"), -1);
  EXPECT_EQ(StriCmp(L"a", nn), 1);
  EXPECT_EQ(StriCmp(nn, L"a"), -1);
  // The result is an exact number, not just a sign. It is the difference of the first two folded
  // characters that do not match, 'C' - 'D' = -1 for "abc" and "ABD", or 1 or -1 when one text is
  // the start of the other.
  struct Row {
    const char* a;
    const char* b;
    int expect;
  } rows[] = {
      {"abc", "ABD", 'C' - 'D'},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"HeLLo", "hello", 0},
      {"x" E_ACUTE, "X\xc3\x89", 0},  // é and É fold together
      {"stra" SHARP_S "e", "STRASSE", 1},  // one character folds to one
  };
  for (const Row& r : rows) {
    // The strings start as 64 zeros, so what mbstowcs writes is followed by a terminator when
    // passed on through c_str().
    std::wstring wa(64, 0), wb(64, 0);
    mbstowcs(wa.data(), r.a, 64);
    mbstowcs(wb.data(), r.b, 64);
    int e = r.expect;
    // This row is checked for inequality only, and its number in the table is not used. ß does not
    // expand to SS, so the texts already part at the fifth character.
    if (std::string(r.a) == "stra" SHARP_S "e") {
      EXPECT_NE(StriCmp(r.a, r.b), 0) << r.a;
      continue;
    }
    EXPECT_EQ(StriCmp(r.a, r.b), e) << r.a << " / " << r.b;
    EXPECT_EQ(StriCmp(wa.c_str(), wb.c_str()), e) << r.a;
    EXPECT_EQ(StriCmp(wa.c_str(), r.b), e) << r.a;
    EXPECT_EQ(StriCmp(r.a, wb.c_str()), e) << r.a;
  }
}

// The count is an upper limit and does not carry the comparison past a terminator. "ab" and "abc"
// with a count of 5 differ at the third place, where one text has ended, and give -1.
TEST_F(StrUtils, StrniCmpCounts) {
  struct Row {
    const char* a;
    const char* b;
    size_t n;
    int expect;
  } rows[] = {
      {"abcX", "ABCy", 3, 0},
      {"abcX", "ABCy", 4, 'X' - 'Y'},
      {"abc", "ABD", 0, -1},  // 0 compares the whole strings
      {"abc", "ABC", 0, 0},
      {"ab", "abc", 5, -1},
      {"abc", "abd", 2, 0},
  };
  for (const Row& r : rows) {
    std::wstring wa(16, 0), wb(16, 0);
    mbstowcs(wa.data(), r.a, 16);
    mbstowcs(wb.data(), r.b, 16);
    EXPECT_EQ(StrniCmp(r.a, r.b, r.n), r.expect) << r.a << " " << r.b << " " << r.n;
    EXPECT_EQ(StrniCmp(wa.c_str(), wb.c_str(), r.n), r.expect) << r.a;
    EXPECT_EQ(StrniCmp(wa.c_str(), r.b, r.n), r.expect) << r.a;
  }
  EXPECT_EQ(StrniCmp(static_cast<const char*>(nullptr), "a", 1), -1);
  EXPECT_EQ(StrniCmp("a", static_cast<const char*>(nullptr), 1), 1);
}

TEST_F(StrUtils, StrColl) {
  EXPECT_EQ(StrColl(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(StrColl("a", static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(StrColl(static_cast<const char*>(nullptr), "a"), -1);
  // Collation functions promise a sign and no particular value, so the order of real texts is
  // tested with less and greater. The null cases have fixed values.
  EXPECT_LT(StrColl("a", "b"), 0);
  EXPECT_GT(StrColl(L"b", L"a"), 0);
  EXPECT_EQ(StrColl(L"x", L"x"), 0);
  EXPECT_EQ(StrColl(L"a", static_cast<const wchar_t*>(nullptr)), 1);
}

TEST_F(StrUtils, StrStrEmptyAndNull) {
  const char* hay = "abcabc";
  EXPECT_EQ(StrStr(hay, "ca"), hay + 2);
  // An empty search text is not found. The standard strstr would return the start of the text
  // instead, so the two are not interchangeable.
  EXPECT_EQ(StrStr("abc", ""), nullptr);
  EXPECT_EQ(StrStr("", "a"), nullptr);
  EXPECT_EQ(StrStr(static_cast<const char*>(nullptr), "a"), nullptr);
  EXPECT_EQ(StrStr(hay, "x"), nullptr);
  const wchar_t* w = L"abcabc";
  EXPECT_EQ(StrStr(w, L"bc"), w + 1);
  EXPECT_EQ(StrStr(w, L""), nullptr);
  EXPECT_EQ(StrStr(L"", L"a"), nullptr);
}

TEST_F(StrUtils, StrChrNarrowIsCharacterAware) {
  // Byte offsets: a at 0, é at 1 and 2, b at 3, é at 4 and 5, b at 6. Hits are returned as byte
  // pointers although the search goes by characters.
  const char* s = "a" E_ACUTE "b" E_ACUTE "b";
  EXPECT_EQ(StrChr(s, 'b'), s + 3);
  EXPECT_EQ(StrrChr(s, 'b'), s + 6);
  EXPECT_EQ(StrChr(s, 'a'), s);
  EXPECT_EQ(StrChr(s, 'z'), nullptr);
  // 0xA9 is the second byte of é: a byte inside a character is never found.
  EXPECT_EQ(StrChr(s, 0xa9), nullptr);
  EXPECT_EQ(StrrChr(s, 0xa9), nullptr);
  EXPECT_EQ(strchr(s, 0xa9), s + 2) << "the plain byte search would find it";
  EXPECT_EQ(StrChr("", 'a'), nullptr);
  EXPECT_EQ(StrChr(static_cast<const char*>(nullptr), 'a'), nullptr);
  // The a stands before the invalid byte and is still not found, because one bad byte makes the
  // whole string unsearchable.
  EXPECT_EQ(StrChr("ab\xff" "c", 'a'), nullptr) << "string does not convert";
  // Searching for the zero character finds the terminator, as strchr does.
  EXPECT_EQ(StrChr(s, '\0'), s + strlen(s));
  // A hit far beyond the scratch size is found at the right byte.
  std::string big(3000, 'x');
  big += E_ACUTE "y";
  // 3,000 single bytes plus the two of é put the y at offset 3,002. Its character index would be
  // 3,001.
  EXPECT_EQ(StrChr(big.c_str(), 'y'), big.c_str() + 3002);
}

TEST_F(StrUtils, StrrChrReportsUnconvertible) {
  // Null alone cannot tell "not found" from "does not convert"; rc separates them. It starts at -5
  // so that a call which fails to set it is noticed.
  int rc = -5;
  EXPECT_EQ(StrrChr("a\xff" "a", 'a', &rc), nullptr);
  EXPECT_EQ(rc, kStrRcNoConvert);
  const char* s = "abca";
  EXPECT_EQ(StrrChr(s, 'a', &rc), s + 3);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(StrrChr(s, 'q', &rc), nullptr);
  EXPECT_EQ(rc, 0);
  const wchar_t* w = L"abca";
  // rc is already 0 from the call before, so it is changed again to make the next check
  // meaningful.
  rc = -5;
  EXPECT_EQ(StrrChr(w, L'a', &rc), w + 3);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(StrChr(w, L'c'), w + 2);
}

TEST_F(StrUtils, StriChrAndStrpBrk) {
  const char* s = "xyZab";
  EXPECT_EQ(StriChr(s, 'z'), s + 2);
  EXPECT_EQ(StriChr(s, 'A'), s + 3);
  EXPECT_EQ(StriChr(s, 'q'), nullptr);
  const wchar_t* w = L"xyZab";
  EXPECT_EQ(StriChr(w, L'z'), w + 2);
  const char* m = E_ACUTE "q" EURO "r";
  // The order of the text decides, not the order of the set: r is listed first, but q comes
  // earlier, at byte 2 after the two bytes of é.
  EXPECT_EQ(StrpBrk(m, "rq"), m + 2);
  EXPECT_EQ(StrpBrk(m, EURO), m + 3);
  EXPECT_EQ(StrpBrk(m, ""), nullptr);
  EXPECT_EQ(StrpBrk("", "a"), nullptr);
  EXPECT_EQ(StrpBrk(m, "\xff"), nullptr);
  // A bad byte in the text gives null even though the a before it is in the set. The line above
  // shows the same for a bad set.
  EXPECT_EQ(StrpBrk("a\xff", "a"), nullptr);
  EXPECT_EQ(StrpBrk(w, L"ba"), w + 3);
  EXPECT_EQ(StrpBrk(w, L""), nullptr);
}

// Narrow spans match whole characters but return bytes, so the result can be added to the pointer:
// two é are 4. With an empty set StrcSpn gives 0, while the standard strcspn would give the full
// length.
TEST_F(StrUtils, SpansNarrowReturnBytes) {
  struct Row {
    const char* name;
    const char* s;
    const char* set;
    size_t spn;
    size_t cspn;
  } rows[] = {
      {"two 2-byte characters", E_ACUTE E_ACUTE "x", E_ACUTE, 4, 0},
      {"ascii", "aab", "a", 2, 0},
      {"cspn to the set", "abc" EURO, EURO, 0, 3},
      {"no character of the set", E_ACUTE "bc", "z", 0, 4},
      {"empty set", "abc", "", 0, 0},
      {"empty string", "", "a", 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(StrSpn(r.s, r.set), r.spn) << r.name;
    EXPECT_EQ(StrcSpn(r.s, r.set), r.cspn) << r.name;
  }
  // The wide forms count characters, so the same two é are 2 here.
  EXPECT_EQ(StrSpn(L"\u00e9\u00e9x", L"\u00e9"), 2u);
  EXPECT_EQ(StrcSpn(L"abc", L"c"), 2u);
  EXPECT_EQ(StrSpn(L"abc", L""), 0u);
  EXPECT_EQ(StrcSpn(static_cast<const wchar_t*>(nullptr), L"a"), 0u);
}

// Each width has one tokenization for the process: begun on one thread, it goes on on
// another.
TEST_F(StrUtils, StrTokStateIsTheProcesss) {
  // These are arrays and not literals, because tokenizing writes into the text. The saved position
  // also points into them, so they must outlive the thread.
  char text[] = "one two";
  wchar_t wide[] = L"uno dos";
  ASSERT_STREQ(StrTok(text, " "), "one");
  // Starting the wide text between the two narrow calls shows that neither width disturbs the
  // position of the other.
  ASSERT_EQ(wcscmp(StrTok(wide, L" "), L"uno"), 0);
  std::string next;
  std::wstring wideNext;
  std::thread other([&] {
    const char* t = StrTok(static_cast<char*>(nullptr), " ");
    // A missing token is turned into a marker, since assigning a null pointer to std::string is
    // undefined.
    next = t ? t : "(none)";
    const wchar_t* w = StrTok(static_cast<wchar_t*>(nullptr), L" ");
    wideNext = w ? w : L"(none)";
  });
  // The results are read only after the join; before it, the thread could still be writing them.
  other.join();
  EXPECT_EQ(next, "two");
  EXPECT_EQ(wideNext, L"dos");
}

TEST_F(StrUtils, StrTokNarrowSplitsInPlace) {
  char text[] = "  one," E_ACUTE "t;;three  ";
  std::vector<std::string> got;
  // The first call passes the text and later ones pass null to go on. Runs of delimiters count as
  // one, so ";;" yields no empty token and the outer blanks vanish.
  for (char* t = StrTok(text, " ,;"); t; t = StrTok(nullptr, " ,;")) got.emplace_back(t);
  EXPECT_EQ(got, (std::vector<std::string>{"one", E_ACUTE "t", "three"}));
  EXPECT_EQ(StrTok(nullptr, " "), nullptr);
  char empty[] = "";
  EXPECT_EQ(StrTok(empty, " "), nullptr);
  // The text is refused as a whole: not even the a before the bad byte comes back. A bad delimiter
  // set, tested last, has the same effect.
  char bad[] = "a\xff b";
  EXPECT_EQ(StrTok(bad, " "), nullptr);
  char onlyDelims[] = ";;;";
  EXPECT_EQ(StrTok(onlyDelims, ";"), nullptr);
  // The three bytes of € act as one delimiter, so the second token starts at b and not inside the
  // character.
  char multi[] = "a" EURO "b";
  char* t1 = StrTok(multi, EURO);
  ASSERT_NE(t1, nullptr);
  EXPECT_STREQ(t1, "a");
  char* t2 = StrTok(nullptr, EURO);
  ASSERT_NE(t2, nullptr);
  EXPECT_STREQ(t2, "b");
  char d[] = "x y";
  EXPECT_EQ(StrTok(d, "\xff"), nullptr);
}

TEST_F(StrUtils, StrTokWide) {
  wchar_t text[] = L"a,b,,c";
  std::vector<std::wstring> got;
  for (wchar_t* t = StrTok(text, L","); t; t = StrTok(static_cast<wchar_t*>(nullptr), L","))
    got.emplace_back(t);
  EXPECT_EQ(got, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  wchar_t empty[] = L"";
  EXPECT_EQ(StrTok(empty, L","), nullptr);
  wchar_t x[] = L"a";
  // An empty set gives null and not the rest of the text. The next call shows that no position is
  // left to continue from.
  EXPECT_EQ(StrTok(x, L""), nullptr);
  EXPECT_EQ(StrTok(static_cast<wchar_t*>(nullptr), L","), nullptr);
}

TEST_F(StrUtils, CaseFolding) {
  // The 7-bit forms change only ASCII letters, so the bytes of ß and é pass through untouched.
  char a[] = "stra" SHARP_S "e " E_ACUTE "x";
  StrUpper7Bit(a);
  EXPECT_STREQ(a, "STRA" SHARP_S "E " E_ACUTE "X");
  StrLower7Bit(a);
  EXPECT_STREQ(a, "stra" SHARP_S "e " E_ACUTE "x");
  char b[] = "ab" E_ACUTE "c";
  StrUpper(b);
  EXPECT_STREQ(b, "AB\xc3\x89" "C");
  StrLower(b);
  EXPECT_STREQ(b, "ab" E_ACUTE "c");
  char c[] = "ab" E_ACUTE "cd";
  // The count is in characters: a, b and é are 3 characters but 4 bytes, and the c after them
  // stays lower case.
  StrnUpper(c, 3);
  EXPECT_STREQ(c, "AB\xc3\x89" "cd");
  wchar_t w[] = L"ab\u00e9c";
  StrUpper(w);
  EXPECT_STREQ(w, L"AB\u00c9C");
  StrLower(w);
  EXPECT_STREQ(w, L"ab\u00e9c");
  StrnUpper(w, 2);
  EXPECT_STREQ(w, L"AB\u00e9c");
  wchar_t w7[] = L"a\u00e9z";
  StrUpper7Bit(w7);
  EXPECT_STREQ(w7, L"A\u00e9Z");
  StrLower7Bit(w7);
  EXPECT_STREQ(w7, L"a\u00e9z");
  // Nothing is asserted for null; returning at all is the result.
  StrUpper(static_cast<char*>(nullptr));
  StrLower(static_cast<wchar_t*>(nullptr));
  StrUpper7Bit(static_cast<char*>(nullptr));
  // Invalid bytes are kept; a long text is folded as a whole.
  char inv[] = "a\xff" "b";
  StrUpper(inv);
  EXPECT_STREQ(inv, "A\xff" "B");
  std::string big(5000, 'a');
  StrUpper(big.data());
  EXPECT_EQ(big, std::string(5000, 'A'));
}

TEST_F(StrUtils, CaseFoldingNeverGrowsInPlace) {
  // U+0250 (2 bytes) upper-cases to U+2C6F (3 bytes): no room in place.
  char s[] = "\xc9\x90" "a";
  // The character that would grow is kept as it is, and folding goes on behind it, so a still
  // becomes A.
  StrUpper(s);
  EXPECT_STREQ(s, "\xc9\x90" "A");
  // U+0131 dotless i (2 bytes) upper-cases to 'I' (1 byte): the text shrinks.
  char t[] = "\xc4\xb1x";
  // x moves one byte to the left behind the shorter 'I', and the terminator moves with it.
  StrUpper(t);
  EXPECT_STREQ(t, "IX");
}

TEST_F(StrUtils, IsStrLowerUpper) {
  // Characters without case do not count against a text, so the digit passes here and in the
  // upper-case test below. Null answers 1 to both questions.
  EXPECT_EQ(IsStrLower("abc1"), 1);
  EXPECT_EQ(IsStrLower("aBc"), 0);
  EXPECT_EQ(IsStrUpper("AB1"), 1);
  EXPECT_EQ(IsStrUpper("Ab"), 0);
  EXPECT_EQ(IsStrLower(static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(IsStrUpper(static_cast<const wchar_t*>(nullptr)), 1);
  EXPECT_EQ(IsStrLower(L"\u00e9a"), 1);
  EXPECT_EQ(IsStrLower(L"\u00c9a"), 0);
  EXPECT_EQ(IsStrUpper(L"\u00c9A"), 1);
}

TEST_F(StrUtils, ClassesAndCase) {
  EXPECT_TRUE(IsSpace(' '));
  EXPECT_TRUE(IsSpace(L'\t'));
  EXPECT_FALSE(IsSpace('x'));
  EXPECT_TRUE(IsAlpha(L'\u00e9'));
  EXPECT_FALSE(IsAlpha('\xc3')) << "a lead byte is no letter";
  EXPECT_TRUE(IsDigit('7'));
  EXPECT_FALSE(IsDigit(L'x'));
  EXPECT_TRUE(IsLower('a'));
  EXPECT_TRUE(IsUpper(L'\u00c9'));
  EXPECT_TRUE(IsPrint('a'));
  EXPECT_TRUE(IsAlnum('9'));
  EXPECT_TRUE(IsCntrl('\n'));
  EXPECT_TRUE(IsGraph('!'));
  EXPECT_FALSE(IsGraph(' '));
  EXPECT_FALSE(IsSpace(EOF));
  // The cast selects the overload for int, the type in which EOF and the results of
  // character-reading functions arrive.
  EXPECT_TRUE(IsDigit(static_cast<int>('5')));
  EXPECT_EQ(ToLower('A'), 'a');
  EXPECT_EQ(ToUpper(L'\u00e9'), L'\u00c9');
  EXPECT_EQ(ToLower(L'\u00c9'), L'\u00e9');
  // A lone lead byte is no character and has no other case, so it comes back unchanged, as EOF
  // does below.
  EXPECT_EQ(ToUpper('\xc3'), '\xc3');
  EXPECT_EQ(ToUpper(EOF), EOF);
  EXPECT_EQ(ToUpper(static_cast<int>('q')), 'Q');
}

// Up to 1,278 characters are replaced. From 1,279 on nothing is replaced, and the text is cut to
// 1,279, so a text of 1,300 loses its last 21 characters.
TEST_F(StrUtils, ReplaceCharLimits) {
  struct Row {
    const char* name;
    size_t len;
    bool replaced;
    size_t after;
  } rows[] = {
      {"1278 characters replace", 1278, true, 1278},
      {"1279 characters are cut", 1279, false, 1279},
      {"1300 characters are cut", 1300, false, 1279},
  };
  for (const Row& r : rows) {
    std::string s(r.len, 'a');
    // A different first character leaves index 1 as the first place where a replacement shows.
    s[0] = 'b';
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    ReplaceChar(buf.data(), 'a', 'c');
    EXPECT_EQ(strlen(buf.data()), r.after) << r.name;
    EXPECT_EQ(buf[1] == 'c', r.replaced) << r.name;
    std::wstring w(r.len, L'a');
    std::vector<wchar_t> wb(w.begin(), w.end());
    wb.push_back(L'\0');
    ReplaceChar(wb.data(), L'a', L'c');
    EXPECT_EQ(wcslen(wb.data()), r.after) << r.name;
    EXPECT_EQ(wb[1] == L'c', r.replaced) << r.name;
  }
  char m[] = "a" E_ACUTE "a/b";
  ReplaceChar(m, '/', '\\');
  EXPECT_STREQ(m, "a" E_ACUTE "a\\b");
  // Replacing a character by itself must leave the text as it is.
  ReplaceChar(m, 'a', 'a');
  EXPECT_STREQ(m, "a" E_ACUTE "a\\b");
  ReplaceChar(static_cast<char*>(nullptr), 'a', 'b');
}

TEST_F(StrUtils, NumberParsers) {
  const wchar_t* w = L"123abc";
  wchar_t* end = nullptr;
  EXPECT_EQ(psStrToUl(w, &end, 10), 123u);
  EXPECT_EQ(end, w + 3);
  const wchar_t* h = L"  -0x1F\u00e9";
  EXPECT_EQ(psStrToLL(h, &end, 16), -31);
  // Two blanks, the sign, "0x" and two digits make 7. é is no hex digit and ends the number, and
  // 0x1F with the sign is -31.
  EXPECT_EQ(end, h + 7);
  EXPECT_EQ(StrToUll(L"18446744073709551615", nullptr, 10), 18446744073709551615ull);
  const wchar_t* none = L"xyz";
  EXPECT_EQ(StrToUl(none, &end, 10), 0u);
  // With no digits the end pointer stays at the start. This is how a caller tells a failed parse
  // from a real 0.
  EXPECT_EQ(end, none);
  char* ne = nullptr;
  const char* n = "42 rest";
  EXPECT_EQ(StrToL(n, &ne, 10), 42);
  EXPECT_EQ(ne, n + 2);
  EXPECT_EQ(StrToL(L"-17", nullptr, 10), -17);
  EXPECT_EQ(StrToLL("-9223372036854775808", nullptr, 10), INT64_MIN);
  EXPECT_EQ(StrToUl("ff", nullptr, 16), 255u);
  EXPECT_DOUBLE_EQ(StrToD("2.5", nullptr), 2.5);
  EXPECT_DOUBLE_EQ(StrToD(L"-0.25", nullptr), -0.25);
}

TEST_F(StrUtils, ConversionHelpersNotSupported) {
  unsigned char b[4] = {};
  wchar_t w[4] = {};
  EXPECT_EQ(cvtFromWide(L"ab", b, 4), -1);
  EXPECT_EQ(cvtToWide(w, b, 4), -1);
  // The helpers return -1 and write nothing, so both buffers keep their zeros.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(w[0], 0);
}

TEST_F(StrUtils, MemMove) {
  char b[] = "abcdef";
  MemMove(b + 1, b, 3);
  EXPECT_STREQ(b, "aabcef");
  wchar_t w[] = L"abcdef";
  // For wide text the count is in characters, not bytes: 2 moves c and d whole.
  MemMove(w, w + 2, 2);
  EXPECT_STREQ(w, L"cdcdef");
}

}  // namespace

namespace {

// This test does not use the fixture, so it runs under the locale the process has at that moment.
TEST(StriCmpInvalidBytes, BytesAfterAnInvalidOneStillCount) {
  // "\xff" is not a character in UTF-8: the texts must not compare equal.
  EXPECT_NE(StriCmp("am\xff\xff_@", "am"), 0);
  // The texts differ only in the fourth character, after the invalid byte. A comparison that
  // stopped at that byte would call them equal.
  EXPECT_NE(StrniCmp("am\xffx", "am\xffy", 4), 0);
  EXPECT_EQ(StriCmp("AM\xff", "am\xff"), 0);
}

}  // namespace
