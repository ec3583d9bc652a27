/*
 * Compiles wildcard patterns into arrays of 32-bit words and matches names against them, checking
 * error codes, word layout, buffer limits, partial matches and the text shown for a pattern. Data
 * runs from the pattern text through mxCompile into a Compiled buffer, and from there to mxMatch,
 * partialMatch, mxMatchWalk or mxDisplayPattern. Tables of rows fix the edge cases by hand, while
 * two tests with seeded random input compare the results with fnmatch and with refMatch, a plain
 * backtracker over the same words. The tests share the global APIcaseInSensitive, which has to be
 * 1 for set 12 to fold case when cs is 0.
 */
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/opt/ie/matchx.h"

namespace {

specialchars setOf(int code) {
  // Zeroed first, because some codes leave relativeAnchor as they find it and the result would
  // otherwise depend on stack contents.
  specialchars s{};
  EXPECT_EQ(mxSetSpecialChars(code, &s), 0);
  return s;
}

struct Compiled {
  // The buffer is four words longer than the largest capacity and filled with a marker, so a write
  // past the end lands in owned memory and shows up as a changed marker.
  std::vector<int32_t> words = std::vector<int32_t>(MX_PATTERN_CAPACITY / 4 + 4, 0x7eadbeef);
  int rc = -1;
  int used = 0;
};

// Capacity and used count bytes, not words. The special characters are those of set 12 whatever
// the mode.
Compiled compile(const std::string& pattern, unsigned char mode = MX_MODE_STANDARD, int capacity = MX_PATTERN_CAPACITY) {
  Compiled c;
  c.rc = mxCompile(reinterpret_cast<const unsigned char*>(pattern.c_str()), c.words.data(), capacity, &c.used,
                   setOf(12), mode);
  return c;
}

int match(const std::string& pattern, const std::string& name, unsigned char mode = MX_MODE_STANDARD, int cs = 1) {
  Compiled c = compile(pattern, mode);
  // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile in
  // a function returning int.
  EXPECT_EQ(c.rc, 0) << pattern;
  // NAS patterns are compiled with set 12 like the others but matched with set 24, which also
  // folds case.
  return mxMatch(c.words.data(), name.c_str(), setOf(mode == MX_MODE_NAS ? 24 : 12), cs);
}

std::string display(const std::string& pattern, unsigned char mode = MX_MODE_STANDARD) {
  Compiled c = compile(pattern, mode);
  // A failed compile comes back as text, so a comparison with the expected pattern fails with the
  // code in its message.
  if (c.rc != 0) return "rc " + std::to_string(c.rc);
  char out[1280];
  int rc = mxDisplayPattern(c.words.data(), out, sizeof out);
  return rc == 0 ? out : "display rc " + std::to_string(rc);
}

TEST(MxSpecialChars, KnownSetsAndUnknownCode) {
  specialchars s{};
  // An odd value that no code stores here, so it is visible whether the call wrote the field.
  s.relativeAnchor = 7;
  ASSERT_EQ(mxSetSpecialChars(21, &s), 0);
  EXPECT_EQ(s.matchOne, '%');
  EXPECT_EQ(s.dirDelim, 0);
  EXPECT_EQ(s.relativeAnchor, 7) << "codes 11 and 21 keep the anchor flag";
  ASSERT_EQ(mxSetSpecialChars(22, &s), 0);
  EXPECT_EQ(s.dirDelim, '\\');
  EXPECT_EQ(s.driveDelim, ':');
  EXPECT_EQ(s.setCode, 22);
  // Code 18 is stored as set 12: setCode holds the set that was chosen, not the argument.
  ASSERT_EQ(mxSetSpecialChars(18, &s), 0);
  EXPECT_EQ(s.setCode, 12);
  EXPECT_EQ(s.relativeAnchor, 1);
  ASSERT_EQ(mxSetSpecialChars(24, &s), 0);
  EXPECT_EQ(s.relativeAnchor, 0);
  specialchars before = s;
  EXPECT_EQ(mxSetSpecialChars(13, &s), 109);
  EXPECT_EQ(memcmp(&before, &s, sizeof s), 0) << "an unknown code leaves the set alone";
}

TEST(MxCompile, CompiledWordsOfARelativePattern) {
  // '*.o' is anchored as '/.../*.o'.
  Compiled c = compile("*.o");
  ASSERT_EQ(c.rc, 0);
  // The header slot is a placeholder and is not compared below, where the loop starts at word 1.
  // Fourteen words give a used count of 56 bytes, the end word included.
  const std::vector<int32_t> want = {0 /*header*/, MX_LITERAL, 1, '/', MX_DIRWILD, MX_LITERAL, 1, '/',
                                     MX_ANYRUN, MX_LITERAL, 2, '.', 'o', MX_END};
  ASSERT_EQ(c.used, static_cast<int>(want.size() * 4));
  // The first word packs two 16-bit numbers, the minimum name length and then the closure count;
  // memcpy reads them without aliasing an int32_t as int16_t.
  int16_t hdr[2];
  memcpy(hdr, c.words.data(), 4);
  EXPECT_EQ(hdr[0], 2) << "minimum length: the anchor's delimiters do not count";
  EXPECT_EQ(hdr[1], 2) << "two closures";
  for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(c.words[i], want[i]) << "word " << i;
  EXPECT_EQ(c.words[want.size()], 0x7eadbeef) << "nothing written past the end";
  EXPECT_EQ(display("*.o"), "/.../*.o");
}

TEST(MxCompile, TheAnchorClosesItsRunAndALeadingWildcardSharesItsDelimiter) {
  struct Row {
    const char* name;
    const char* pattern;
    std::vector<int32_t> words;  // after the header
    int16_t minLen, closures;
  };
  // The minimum length adds up the literals outside the anchor, less one for a delimiter that a
  // directory wildcard can share. For "/a/.../b" that is 3 + 2 - 1 = 4, so "/a/b" with its four
  // characters is not turned away early. For ".../x" it is 2 - 1 = 1.
  const Row rows[] = {
      {"a relative literal opens a run of its own", "ab",
       {MX_LITERAL, 1, '/', MX_DIRWILD, MX_LITERAL, 1, '/', MX_LITERAL, 2, 'a', 'b', MX_END}, 2, 1},
      {"a leading wildcard follows the anchor's delimiter, which counts off one", ".../x",
       {MX_LITERAL, 1, '/', MX_DIRWILD, MX_LITERAL, 1, '/', MX_DIRWILD, MX_LITERAL, 2, '/', 'x', MX_END}, 1, 2},
      {"an absolute wildcard counts off its delimiter", "/a/.../b",
       {MX_LITERAL, 3, '/', 'a', '/', MX_DIRWILD, MX_LITERAL, 2, '/', 'b', MX_END}, 4, 1},
  };
  for (const Row& r : rows) {
    Compiled c = compile(r.pattern);
    ASSERT_EQ(c.rc, 0) << r.name;
    ASSERT_EQ(c.used, static_cast<int>((r.words.size() + 1) * 4)) << r.name;
    for (size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(c.words[i + 1], r.words[i]) << r.name << ", word " << i + 1;
    int16_t hdr[2];
    memcpy(hdr, c.words.data(), 4);
    EXPECT_EQ(hdr[0], r.minLen) << r.name;
    EXPECT_EQ(hdr[1], r.closures) << r.name;
  }
  EXPECT_EQ(match("ab", "/d/ab"), 1);
  // The anchor's second delimiter has to stand right before "ab", so a name that merely ends in
  // these letters fails.
  EXPECT_EQ(match("ab", "/dab"), 0);
  EXPECT_EQ(match(".../x", "/x"), 1) << "a two-character name passes the minimum of one";
}

TEST(MxCompile, ClassWordsWithARange) {
  Compiled c = compile("/[z-ab]");
  ASSERT_EQ(c.rc, 0);
  // A range given backwards is stored in ascending order, z-a as a, z. The word after the member
  // count is a mask whose top bit belongs to the first member and says that a range runs from it
  // to the next one; b follows as a plain member.
  const std::vector<int32_t> want = {0, MX_LITERAL, 1, '/', MX_CLASS, 3, static_cast<int32_t>(0x80000000u), 'a', 'z',
                                     'b', MX_END};
  for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(c.words[i], want[i]) << "word " << i;
}

struct CompileRow {
  const char* name;
  const char* pattern;
  unsigned char mode;
  int rc;
};

TEST(MxCompile, FailureCodes) {
  // In these rows 147 means the text ended inside a class or after a directory wildcard, 148 that
  // something other than a delimiter follows the wildcard, and 149 that no delimiter precedes it.
  // "/a...b" breaks both of the last two rules and gets 149, so the character before is judged
  // first.
  const CompileRow rows[] = {
      {"range without its end", "/[a-]", MX_MODE_STANDARD, 147},
      {"class not closed", "/[ab", MX_MODE_STANDARD, 147},
      {"escape ends the class", "/[a\\", MX_MODE_STANDARD, 147},
      {"escape at the first position ends it", "/[\\", MX_MODE_STANDARD, 147},
      {"ends after the directory wildcard", "/a/...", MX_MODE_STANDARD, 147},
      {"wildcard not followed by delimiter", "/a/...b", MX_MODE_STANDARD, 148},
      {"four dots in standard mode", "/a/..../b", MX_MODE_STANDARD, 148},
      {"wildcard not after a delimiter", "/a...b", MX_MODE_STANDARD, 149},
      {"wildcard after a letter", "/a.../b", MX_MODE_STANDARD, 149},
      {"DFS wildcard after a letter", "/a..../b", MX_MODE_DFS, 149},
      {"DFS four dots at the end are accepted", "/a/....", MX_MODE_DFS, 0},
      {"two dots are letters", "/a/../b", MX_MODE_STANDARD, 0},
      {"NAS wildcard at the start", ".../x", MX_MODE_NAS, 0},
      {"escape outside a class is a letter", "/a\\b", MX_MODE_STANDARD, 0},
  };
  for (const CompileRow& r : rows) EXPECT_EQ(compile(r.pattern, r.mode).rc, r.rc) << r.name;
}

TEST(MxCompile, CapacityIsNeverPassed) {
  std::string p = "/" + std::string(200, 'x');
  // The pattern needs 820 bytes, so 815 fails just short of the end, and 3 cannot even hold the
  // header.
  for (int cap : {0, 3, 4, 16, 100, 815}) {
    Compiled c = compile(p, MX_MODE_STANDARD, cap);
    EXPECT_EQ(c.rc, 146) << cap;
    // Looks at the first word lying wholly outside the capacity: for 815 that is word 203 + 1 =
    // 204, for 16 it is word 4.
    EXPECT_EQ(c.words[cap / 4 + (cap % 4 ? 1 : 0)], 0x7eadbeef) << "capacity " << cap;
  }
  // Header, literal tag and count, the delimiter, 200 letters and the end word: 205 words or 820
  // bytes, an exact fit that must succeed.
  Compiled fits = compile(p, MX_MODE_STANDARD, (1 + 2 + 1 + 200 + 1) * 4);
  EXPECT_EQ(fits.rc, 0);
  EXPECT_EQ(fits.used, (1 + 2 + 1 + 200 + 1) * 4);
}

struct MatchRow {
  const char* pattern;
  const char* name;
  unsigned char mode;
  int cs;
  int want;
};

TEST(MxMatch, EdgeCases) {
  const MatchRow rows[] = {
      {"*", "/etc/passwd", MX_MODE_STANDARD, 1, 1},
      {"*", "/", MX_MODE_STANDARD, 1, 1},
      {"*", "", MX_MODE_STANDARD, 1, 0},
      {"*", "", MX_MODE_NAS, 1, 1},
      {"*", "vol0", MX_MODE_NAS, 1, 1},
      {"*", "vol0/x", MX_MODE_NAS, 1, 0},
      {"/a/*", "/a/x", MX_MODE_STANDARD, 1, 1},
      {"/a/*", "/a/x/y", MX_MODE_STANDARD, 1, 0},
      {"/a/.../*", "/a/x", MX_MODE_STANDARD, 1, 1},
      {"/a/.../*", "/a/x/y", MX_MODE_STANDARD, 1, 1},
      {"/a/.../b", "/a/b", MX_MODE_STANDARD, 1, 1},
      {"/a/.../b", "/a/x/b", MX_MODE_STANDARD, 1, 1},
      {"/a/.../b", "/a/x/y/b", MX_MODE_STANDARD, 1, 1},
      {"/a/.../b", "/ab", MX_MODE_STANDARD, 1, 0},
      {"/a/.../b", "/a/xb", MX_MODE_STANDARD, 1, 0},
      {"/a/b/", "/a/b/", MX_MODE_STANDARD, 1, 1},
      {"/a/b/", "/a/b", MX_MODE_STANDARD, 1, 0},
      {"/a?", "/a", MX_MODE_STANDARD, 1, 0},
      {"/a?", "/ab", MX_MODE_STANDARD, 1, 1},
      {"/a?b", "/a/b", MX_MODE_STANDARD, 1, 0},
      {"/a\\b", "/a\\b", MX_MODE_STANDARD, 1, 1},
      {"/[\\]]", "/]", MX_MODE_STANDARD, 1, 1},
      {"/[]a]", "/]", MX_MODE_STANDARD, 1, 1},
      {"/[]a]", "/a", MX_MODE_STANDARD, 1, 1},
      {"/[-a]", "/-", MX_MODE_STANDARD, 1, 1},
      {"/[z-a]", "/m", MX_MODE_STANDARD, 1, 1},
      {"/[z-a]", "/z", MX_MODE_STANDARD, 1, 1},
      {"/[z-a]", "/A", MX_MODE_STANDARD, 1, 0},
      {"/[a/b]", "/a", MX_MODE_STANDARD, 1, 1},
      {"/[a/b]", "//", MX_MODE_STANDARD, 1, 0},
      {"/[/]", "//", MX_MODE_STANDARD, 1, 0},
      {"/[/]", "/a", MX_MODE_STANDARD, 1, 0},
      {"/[!-9]", "//", MX_MODE_STANDARD, 1, 0},  // a range never takes the delimiter
      {".../x", "/a/b/x", MX_MODE_STANDARD, 1, 1},
      {".../x", "/x", MX_MODE_STANDARD, 1, 1},
      {".../x", "x", MX_MODE_NAS, 1, 0},
      {".../x", "/x", MX_MODE_NAS, 1, 1},
      {".../x", "a/b/x", MX_MODE_NAS, 1, 1},
      {"/a/.../b", "/a/.../b", MX_MODE_DFS, 1, 1},
      {"/a/.../b", "/a/x/b", MX_MODE_DFS, 1, 0},
      {"/a/..../b", "/a/x/y/b", MX_MODE_DFS, 1, 1},
      {"/a/....", "/a/x/y", MX_MODE_DFS, 1, 1},
      {"/a/....", "/a/", MX_MODE_DFS, 1, 1},
      {"/a/....", "/a", MX_MODE_DFS, 1, 0},
      {"/A/B*", "/a/bcd", MX_MODE_STANDARD, 0, 1},
      {"/A/B*", "/a/bcd", MX_MODE_STANDARD, 1, 0},
      {"/[A-C]x", "/bX", MX_MODE_STANDARD, 0, 1},
      {"*.o", "/src/a.o", MX_MODE_STANDARD, 1, 1},
      {"*.o", "/a.o", MX_MODE_STANDARD, 1, 1},
      {"*.o", "/src/a.c", MX_MODE_STANDARD, 1, 0},
  };
  for (const MatchRow& r : rows)
    EXPECT_EQ(match(r.pattern, r.name, r.mode, r.cs), r.want)
        << "'" << r.pattern << "' against '" << r.name << "' mode " << int(r.mode) << " cs " << r.cs;
}

TEST(MxMatch, CaseFoldingNeedsTheFlagOrTheNasSet) {
  Compiled c = compile("/A/B*");
  ASSERT_EQ(c.rc, 0);
  // With the global flag cleared, a zero cs argument no longer folds case for set 12, while set 24
  // folds regardless.
  APIcaseInSensitive = 0;
  EXPECT_EQ(mxMatch(c.words.data(), "/a/bcd", setOf(12), 0), 0);
  EXPECT_EQ(mxMatch(c.words.data(), "/a/bcd", setOf(24), 0), 1) << "the NAS set folds case";
  // Put back to 1 because other tests pass cs 0 and expect folding. The ASSERT stands before the
  // change, so an early return cannot leave the flag cleared.
  APIcaseInSensitive = 1;
}

TEST(MxMatch, LongNamesAreMatchedWhole) {
  // Beyond the 1,279 characters a fixed buffer would hold: the tail still decides.
  std::string name = "/" + std::string(3000, 'd') + "/tail.o";
  EXPECT_EQ(match("*.o", name), 1);
  EXPECT_EQ(match("*.c", name), 0);
  EXPECT_EQ(match("/d*/tail.o", name), 1);
}

TEST(MxMatch, ManyClosuresAgainstLongNamesFinishAtOnce) {
  // The name has no b, so the match must fail, and a matcher that tried each way of sharing 1,279
  // letters among 201 runs would not come back. There is no timer here: a slow matcher shows as a
  // hanging test.
  std::string pattern = "/";
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "*b";
  std::string name = "/" + std::string(1279, 'a');
  EXPECT_EQ(match(pattern, name), 0);
  std::string dirs;
  for (int i = 0; i < 100; ++i) dirs += "/.../a";
  std::string deep;
  // The name has 600 levels against 100 directory wildcards. Without the final b the wildcards
  // absorb the 500 spare levels and the name matches.
  for (int i = 0; i < 600; ++i) deep += "/a";
  EXPECT_EQ(match(dirs + "/.../b", deep), 0);
  EXPECT_EQ(match(dirs, deep), 1);
}

TEST(MxMatch, ClassesOfMoreThan32MembersKeepTheirRanges) {
  // 35 plain members, then the range 0-9 whose start is member 36: without a mark
  // for it the range is written out.
  std::string members = "ABCDEFGHIJKLMNOPQRSTUVWXYZbcdefghij";
  ASSERT_EQ(members.size(), 35u);
  // Counted from zero, the 0 sits at index 35, while the mask word has bits for indexes 0 to 31.
  // The name "/5" therefore matches only if the digits in between became members.
  std::string p = "/[" + members + "0-9]";
  EXPECT_EQ(match(p, "/5"), 1);
  EXPECT_EQ(match(p, "/a"), 0);
  EXPECT_EQ(match(p, "/C"), 1);
  // A range mark of member 1 must not make member 33 a range start.
  std::string q = "/[a" "c-e" + std::string("FGHIJKLMNOPQRSTUVWXYZ0123456789") + "pz]";
  EXPECT_EQ(match(q, "/d"), 1);
  EXPECT_EQ(match(q, "/q"), 0) << "no range from p to z";
}

TEST(MxMatch, ARangeEndingOnTheDelimiterIsNoRange) {
  // The delimiter cannot be a range end, which leaves a and x as plain members. The name "/m"
  // guards against these two being joined into a range of their own.
  EXPECT_EQ(match("/[a-/x]", "/a"), 1);
  EXPECT_EQ(match("/[a-/x]", "/x"), 1);
  EXPECT_EQ(match("/[a-/x]", "/m"), 0);
}

TEST(MxMatch, InvalidMultibyteNamesAndPatternsAgree) {
  // These bytes are not valid UTF-8. Name and pattern must turn such a byte into the same
  // character, and 0xff and 0xfe into different ones, or the last two checks fail.
  std::string bad = "/data/\xff\xfe.bin";
  EXPECT_EQ(match("/data/*.bin", bad), 1);
  EXPECT_EQ(match("/data/\xff*", bad), 1);
  EXPECT_EQ(match("/data/\xfe*", bad), 0);
}

TEST(MxPartialMatch, PrefixesOfMatchingNames) {
  struct Row {
    const char* pattern;
    const char* name;
    int want;
  };
  // The answer is 1 when the name matches or could still grow into a match, so an empty name
  // passes. "/a/b/c" has already gone past the pattern "/a/b" and fails, while "/a/q/r" passes
  // because the directory wildcard can take more levels.
  const Row rows[] = {
      {"/a/b/c", "", 1},          {"/a/b/c", "/a", 1},      {"/a/b/c", "/a/b", 1},
      {"/a/b/c", "/a/x", 0},      {"/a/*/c", "/a/xy", 1},   {"/a/*/c", "/a/xy/c", 1},
      {"/a/*/c", "/a/xy/d", 0},   {"/a/.../c", "/a/q/r", 1}, {"/a/b", "/a/b/c", 0},
  };
  for (const Row& r : rows) {
    Compiled c = compile(r.pattern);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(partialMatch(c.words.data(), r.name, setOf(12), 1), r.want) << r.pattern << " / " << r.name;
  }
  Compiled c = compile("/A/b");
  EXPECT_EQ(partialMatch(c.words.data(), "/a", setOf(12), 0), 1);
  EXPECT_EQ(partialMatch(c.words.data(), "/a", setOf(12), 1), 0);
}

TEST(MxDisplay, TextsAndFailures) {
  // The text is rebuilt from the compiled words, not from the pattern: a class range comes out
  // member by member, and the four dots of DFS mode come out as three because both compile to the
  // same element.
  EXPECT_EQ(display("/[a-e]"), "/[abcde]");
  EXPECT_EQ(display("/a/.../b*?"), "/a/.../b*?");
  EXPECT_EQ(display("/a/..../b", MX_MODE_DFS), "/a/.../b");
  EXPECT_EQ(display(".../x", MX_MODE_NAS), ".../x");
  Compiled c = compile("/abcdef");
  // The text has seven characters and needs an eighth byte for the terminator, so 7 is refused and
  // 8 is just enough.
  char small[7];
  EXPECT_EQ(mxDisplayPattern(c.words.data(), small, sizeof small), 146);
  char fits[8];
  EXPECT_EQ(mxDisplayPattern(c.words.data(), fits, sizeof fits), 0);
  EXPECT_STREQ(fits, "/abcdef");
  // Words made by hand: an empty header, a tag that is no known element, and the end.
  int32_t unknown[] = {0, 77, MX_END};
  char out[16];
  EXPECT_EQ(mxDisplayPattern(unknown, out, sizeof out), 109);
  EXPECT_EQ(mxMatch(unknown, "/x", setOf(12), 1), 0) << "an unknown element never matches";
}

// ---- A reference backtracker: the full match, written out directly -------------

bool refMatch(const std::vector<int32_t>& w, size_t i, const std::wstring& n, size_t p) {
  // Here i is the word index of the current element and p the position in the name. The recursion
  // can grow exponentially, which is fine for generated names of at most ten characters.
  switch (w[i]) {
    case MX_END: return p == n.size();
    case MX_LITERAL: {
      size_t cnt = static_cast<size_t>(w[i + 1]);
      if (p + cnt > n.size()) return false;
      for (size_t k = 0; k < cnt; ++k)
        if (n[p + k] != w[i + 2 + k]) return false;
      return refMatch(w, i + 2 + cnt, n, p + cnt);
    }
    case MX_ANYONE: return p < n.size() && n[p] != '/' && refMatch(w, i + 1, n, p + 1);
    case MX_CLASS: {
      size_t cnt = static_cast<size_t>(w[i + 1]);
      uint32_t mask = static_cast<uint32_t>(w[i + 2]);
      // The length is tested before n[p] is read, and the delimiter is refused even when it is a
      // member.
      if (p >= n.size() || n[p] == '/') return false;
      bool in = false;
      for (size_t k = 0; k < cnt; ++k) {
        if (n[p] == w[i + 3 + k]) in = true;
        // A mark on member k covers the characters strictly between it and member k + 1; the ends
        // are found by the comparison above. For [a-c] the members are a and c, and b passes here.
        // The test k < 32 keeps the shift defined, and k + 1 < cnt keeps the read inside the
        // class.
        if (k < 32 && (mask & (0x80000000u >> k)) && k + 1 < cnt && n[p] > w[i + 3 + k] && n[p] < w[i + 4 + k]) in = true;
      }
      return in && refMatch(w, i + 3 + cnt, n, p + 1);
    }
    case MX_ANYRUN:
      // The rest is tried before the stop test, so a run may be empty, end right before a
      // delimiter, or reach the end of the name.
      for (size_t q = p;; ++q) {
        if (refMatch(w, i + 1, n, q)) return true;
        if (q >= n.size() || n[q] == '/') return false;
      }
    case MX_DIRWILD: {
      // Steps back over the delimiter already consumed, so that it can serve both sides. With
      // "/a/.../b" and "/a/b", the literal takes three characters, the wildcard restarts at index
      // 2, and "/b" matches there.
      size_t s = p > 0 ? p - 1 : p;
      for (size_t q = s; q <= n.size(); ++q)
        if (refMatch(w, i + 1, n, q)) return true;
      return false;
    }
  }
  return false;
}

std::string randomPattern(std::mt19937& rng, bool dirWild) {
  static const char* pieces[] = {"a", "b", "ab", "/", "*", "?", "[ab]", "[a-c]", "x"};
  std::string p = "/";
  int n = 1 + static_cast<int>(rng() % 7);
  for (int i = 0; i < n; ++i) {
    // The wildcard goes in only after a delimiter and brings its own closing one, since other
    // placements give 147, 148 or 149 and the caller insists on a clean compile.
    if (dirWild && rng() % 6 == 0 && p.back() == '/') {
      p += ".../";
      continue;
    }
    p += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  }
  return p;
}

std::string randomName(std::mt19937& rng) {
  static const char chars[] = "abcx/";
  std::string s = "/";
  int n = static_cast<int>(rng() % 10);
  // The index stays below 5, which leaves out the terminator of the array. Delimiters may follow
  // each other, so names with empty levels occur too.
  for (int i = 0; i < n; ++i) s += chars[rng() % 5];
  return s;
}

TEST(MxMatch, AgreesWithFnmatchOnTheSharedSubset) {
  // A fixed seed and a generator with standardised output give the same cases in each run, so a
  // reported failure can be repeated.
  std::mt19937 rng(12345);
  int agreeing = 0, matched = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string p = randomPattern(rng, false), n = randomName(rng);
    int ours = match(p, n);
    // Directory wildcards are switched off because fnmatch reads three dots as letters.
    // FNM_PATHNAME keeps its wildcards and classes off the delimiter, as ours are.
    int theirs = fnmatch(p.c_str(), n.c_str(), FNM_PATHNAME) == 0 ? 1 : 0;
    ASSERT_EQ(ours, theirs) << "pattern '" << p << "' name '" << n << "'";
    Compiled c = compile(p);
    // Widening byte by byte is correct here because the generated names are plain ASCII.
    std::wstring wn(n.begin(), n.end());
    ASSERT_EQ(mxMatchWalk(c.words.data(), wn.c_str(), wn.size(), setOf(12), 1), theirs) << "the walk, '" << p << "'";
    ++agreeing;
    matched += ours;
  }
  // Without this floor the test would pass even if both sides rejected nearly everything.
  EXPECT_GT(matched, 300) << "the generator must produce matches too";
  EXPECT_EQ(agreeing, 20000);
}

TEST(MxMatch, AgreesWithAFullBacktrackingMatch) {
  std::mt19937 rng(777);
  int matched = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string p = randomPattern(rng, true), n = randomName(rng);
    Compiled c = compile(p);
    ASSERT_EQ(c.rc, 0) << p;
    std::wstring wn(n.begin(), n.end());
    // Starts at word 1, since word 0 is the header and not an element.
    bool ref = refMatch(c.words, 1, wn, 0);
    int ours = mxMatch(c.words.data(), n.c_str(), setOf(12), 1);
    ASSERT_EQ(ours, ref ? 1 : 0) << "pattern '" << p << "' name '" << n << "'";
    ASSERT_EQ(mxMatchWalk(c.words.data(), wn.c_str(), wn.size(), setOf(12), 1), ours) << "the walk, '" << p << "' '" << n << "'";
    matched += ours;
  }
  EXPECT_GT(matched, 500);
}

}  // namespace
