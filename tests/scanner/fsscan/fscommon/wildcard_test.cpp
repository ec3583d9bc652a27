// Wildcard and path matching, and the path-list tests.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Wildcard.h"

namespace {

// Wildcard matching is checked in layers: whole texts against a table and against fnmatch as an
// independent judge, then paths, where a recursive pattern also covers what lies below it, and
// last lists of paths, where the longest matching entry is chosen. The exact, case-folded and
// switchable variants share the same rows, so they cannot drift apart unnoticed.
struct PlainCase {
  const wchar_t* pattern;
  const wchar_t* text;
  bool prefix;
  bool exact;   // wildcmp
  bool folded;  // wildcasecmp
};

// A '*' may match nothing and also crosses '/', while '?' needs exactly one character. With prefix
// set, a text that ends before the pattern does still matches: "ab" is a possible beginning of
// "abc*def", but without the flag it fails.
const PlainCase kPlain[] = {
    {L"abc", L"abc", false, true, true},
    {L"abc", L"ABC", false, false, true},
    {L"a?c", L"abc", false, true, true},
    {L"a?c", L"ac", false, false, false},
    {L"*", L"", false, true, true},
    {L"*", L"/any/thing", false, true, true},
    {L"a*c", L"a/b/c", false, true, true},
    {L"*.txt", L"notes.TXT", false, false, true},
    {L"*.txt", L"a.txt.gz", false, false, false},
    {L"abc*def", L"ab", true, true, true},
    {L"abc*def", L"ab", false, false, false},
    {L"abc*def", L"abcxxdef", false, true, true},
    {L"a*b*c", L"aXbYbZc", false, true, true},
    {L"", L"", false, true, true},
    {L"", L"x", false, false, false},
    {L"x", L"", false, false, false},
    {L"**", L"", false, true, true},
};

TEST(Wildcard, PlainTable) {
  for (const PlainCase& c : kPlain) {
    EXPECT_EQ(wildcmp(c.pattern, c.text, c.prefix), c.exact) << "wildcmp " << testing::PrintToString(std::wstring(c.pattern)) << " " << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(wildcasecmp(c.pattern, c.text, c.prefix), c.folded) << "wildcasecmp";
    // wildvccmp has no prefix argument here, so rows that rely on it are left out.
    if (!c.prefix) {
      EXPECT_EQ(wildvccmp(c.pattern, c.text, true), c.exact);
      EXPECT_EQ(wildvccmp(c.pattern, c.text, false), c.folded);
    }
  }
}

// Each character is cut down to one byte, which is right only for ASCII texts such as those in
// these tables.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// On patterns without '[' and '\', the plain match agrees with fnmatch(3) without
// FNM_PATHNAME; checked over random patterns and texts of a small alphabet.
TEST(Wildcard, AgreesWithFnmatch) {
  // The fixed seed repeats the same 20,000 pairs on every run, so a mismatch can be reproduced.
  std::mt19937 rng(4711);
  const wchar_t pat_chars[] = L"ab/*?";
  const wchar_t txt_chars[] = L"ab/";
  for (int i = 0; i < 20000; ++i) {
    std::wstring p, t;
    // The length, 0 to 6, is drawn once in the loop's initializer. The index stays below 5 to keep
    // the array's terminator out of the pattern.
    for (int n = static_cast<int>(rng() % 7); n > 0; --n) p += pat_chars[rng() % 5];
    for (int n = static_cast<int>(rng() % 8); n > 0; --n) t += txt_chars[rng() % 3];
    bool want = fnmatch(narrow(p).c_str(), narrow(t).c_str(), 0) == 0;
    ASSERT_EQ(wildcmp(p.c_str(), t.c_str(), false), want) << narrow(p) << " vs " << narrow(t);
  }
}

struct PathCase {
  const wchar_t* pattern;
  const wchar_t* path;
  bool recursive;
  bool match;
};

const PathCase kPath[] = {
    {L"/usr", L"/usr/lib", true, true},
    {L"/usr", L"/usr/lib", false, false},
    {L"/usr/", L"/usr", false, true},
    {L"/usr/", L"/usr", true, true},
    {L"/usr/*", L"/usr", false, true},
    {L"/usr/*", L"/usr", true, true},
    {L"/usr", L"/usr/", false, false},
    {L"/u*", L"/usr/", false, true},
    {L"/us", L"/usr/lib", true, false},
    {L"/us*", L"/usr/lib", false, true},
    {L"/usr", L"/usr", false, true},
    {L"/usr/", L"/usr/lib", true, true},
    {L"/usr/", L"/usr/lib", false, false},
    {L"/*/lib", L"/usr/lib/x", true, true},
    {L"/*/lib", L"/usr/lib/x", false, false},
    {L"/*/lib", L"/usr/lib/", false, true},
    {L"/a*", L"/b", true, false},
    {L"/a**/", L"/a", false, false},
};

TEST(Wildcard, PathTable) {
  for (const PathCase& c : kPath) {
    EXPECT_EQ(wildpathcmp(c.pattern, c.path, c.recursive), c.match)
        << narrow(c.pattern) << " " << narrow(c.path) << " recursive " << c.recursive;
  }
  EXPECT_TRUE(wildcasepathcmp(L"/USR", L"/usr/lib", true));
  EXPECT_FALSE(wildvcpathcmp(L"/USR", L"/usr/lib", true, true));
  EXPECT_TRUE(wildvcpathcmp(L"/USR", L"/usr/lib", true, false));
}

TEST(Wildcard, CheckWildCard) {
  EXPECT_TRUE(checkWildCard(L"a*"));
  EXPECT_TRUE(checkWildCard(L"?"));
  EXPECT_FALSE(checkWildCard(L"/plain/path"));
  EXPECT_FALSE(checkWildCard(nullptr));
}

TEST(PathList, RecursiveOnlyAndLongest) {
  std::vector<PathInfo> list = {PathInfo(L"/a", true), PathInfo(L"/a/b", true), PathInfo(L"/x", false)};
  // Both "/a" and "/a/b" cover this path; the longer name wins, and the result is its index in the
  // list.
  EXPECT_EQ(checkPathListEx(L"/a/b/c", list, true), 1);
  EXPECT_EQ(checkPathListEx(L"/a/c", list, true), 0);
  // "/x" is not recursive, so it matches itself but nothing below, and -1 stands for no match.
  EXPECT_EQ(checkPathListEx(L"/x/y", list, true), -1);
  EXPECT_EQ(checkPathListEx(L"/x", list, true), 2);
  EXPECT_TRUE(checkPathList(L"/x", list, true, false));
  // The last argument restricts the search to recursive entries.
  EXPECT_FALSE(checkPathList(L"/x", list, true, true));  // not recursive
  EXPECT_TRUE(checkPathList(L"/A/B", list, false, true));
  EXPECT_FALSE(checkPathList(L"/A/B", list, true, true));
  EXPECT_FALSE(checkPathList(L"/a", {}, true, false));
  // The first of equally long names wins.
  std::vector<PathInfo> twins = {PathInfo(L"/a*", true), PathInfo(L"/*b", true)};
  EXPECT_EQ(checkPathListEx(L"/ab", twins, true), 0);
}

TEST(PathInfo, CopyAndEquality) {
  PathInfo a(L"/data", true), b(a), none;
  EXPECT_TRUE(a == b);
  // These are pointers, not texts: the copy must hold its own buffer so that neither object
  // depends on the other's lifetime.
  EXPECT_NE(a.getPathName(), b.getPathName());
  EXPECT_FALSE(a == none);
  EXPECT_TRUE(none == PathInfo(nullptr, false));
  // The recursive flag counts in the comparison even when both names are null.
  EXPECT_FALSE(none == PathInfo(nullptr, true));
  b = none;
  EXPECT_EQ(b.getPathName(), nullptr);
  EXPECT_FALSE(b.getRecursive());
  // The temporary is gone after this statement, so the name read next must have been copied.
  b.setPathInfo(PathInfo(L"/x", false));
  EXPECT_STREQ(b.getPathName(), L"/x");
  FileInfo f(L"name", 7);
  EXPECT_STREQ(f.getEntry(), L"name");
  EXPECT_EQ(f.getType(), 7u);
}

}  // namespace
