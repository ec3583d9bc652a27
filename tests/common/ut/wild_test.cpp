// Wildcard matching: a table of names and patterns (checked against fnmatch(3)
// where the two agree on meaning), multibyte texts, caller-chosen wildcards,
// byte lengths and a randomised cross-check.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <cstring>
#include <random>
#include <string>

#include "common/ut/wild.h"

namespace {

struct Row {
  const char* why;
  const char* name;
  const char* pattern;
  bool ignoreCase;
  int expect;
  bool likeFnmatch;  // fnmatch without flags (FNM_CASEFOLD for ignoreCase) means the same
};

const Row kRows[] = {
    {"prefix star", "abc", "a*", false, 1, true},
    {"suffix star", "abc", "*c", false, 1, true},
    {"one-character wildcard", "abc", "a?c", false, 1, true},
    {"one wildcard needs a character", "abc", "a?", false, 0, true},
    {"empty pattern, name", "abc", "", false, 0, true},
    {"empty pattern, empty name", "", "", false, 1, true},
    {"star matches empty", "", "*", false, 1, true},
    {"one wildcard on empty name", "", "?", false, 0, true},
    {"case differs", "ABC", "a*", false, 0, true},
    {"case ignored", "ABC", "a*", true, 1, true},
    {"case ignored literal", "ReadMe.TXT", "readme.txt", true, 1, true},
    {"double star", "abc", "a**", false, 1, true},
    {"stars between letters", "aXbXc", "a*b*c", false, 1, true},
    {"star takes the last b", "abcb", "*b", false, 1, true},
    {"backtracking", "abcbcd", "a*bcd", false, 1, true},
    {"backtracking fails", "abcbce", "a*bcd", false, 0, true},
    {"star then one", "abc", "*?", false, 1, true},
    {"star then one on one char", "a", "a*?", false, 0, true},
    {"stars and ones", "abcdef", "?*?*?", false, 1, true},
    {"only stars", "anything", "***", false, 1, true},
    {"equal texts by the fast path", "a*b", "a*b", false, 1, true},
    {"literal longer than name", "ab", "abc", false, 0, true},
    {"name longer than literal", "abcd", "abc", false, 0, true},
    {"star crosses path delimiters", "/usr/lib/x.so", "/usr/*.so", false, 1, true},
    {"one crosses a delimiter", "a/b", "a?b", false, 1, true},
    {"leading dot is ordinary", ".profile", "*profile", false, 1, true},
    {"brackets are literal", "a[b]c", "a[b]c", false, 1, false},
    {"brackets do not form a set", "abc", "a[b]c", false, 0, false},
    {"backslash is literal", "a\\*", "a\\*", false, 1, false},
    {"backslash does not escape", "a*", "a\\*", false, 0, false},
    {"backslash then star matches more", "a\\bcd", "a\\*", false, 1, false},
    {"pattern with sets against set text", "[abc]", "[*]", false, 1, false},
};

TEST(Match, Table) {
  setlocale(LC_CTYPE, "C");
  for (const auto& r : kRows) {
    EXPECT_EQ(Match(r.name, strlen(r.name), r.pattern, strlen(r.pattern), '*', '?', r.ignoreCase), r.expect)
        << r.why << ": '" << r.name << "' against '" << r.pattern << "'";
    if (r.likeFnmatch) {
      int fm = fnmatch(r.pattern, r.name, r.ignoreCase ? FNM_CASEFOLD : 0) == 0 ? 1 : 0;
      EXPECT_EQ(fm, r.expect) << "fnmatch disagrees: " << r.why;
    }
  }
}

TEST(Match, MultibyteCharactersCountOnce) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const Row rows[] = {
      {"one wildcard takes a two-byte character", "\xc3\xa4x", "?x", false, 1, true},
      {"one wildcard takes a three-byte character", "\xe2\x82\xac", "?", false, 1, true},
      // glibc's fnmatch lets "??" match one two-byte character in a UTF-8 locale.
      {"two ones for one character", "\xc3\xa4", "??", false, 0, false},
      {"star before a multibyte literal", "ab\xc3\xa4", "*\xc3\xa4", false, 1, true},
      {"upper and lower a-umlaut", "\xc3\x84" "BC", "\xc3\xa4*", true, 1, true},
      {"a-umlaut case kept", "\xc3\x84" "BC", "\xc3\xa4*", false, 0, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Match(r.name, strlen(r.name), r.pattern, strlen(r.pattern), '*', '?', r.ignoreCase), r.expect)
        << r.why;
    if (r.likeFnmatch) {
      int fm = fnmatch(r.pattern, r.name, r.ignoreCase ? FNM_CASEFOLD : 0) == 0 ? 1 : 0;
      EXPECT_EQ(fm, r.expect) << "fnmatch disagrees: " << r.why;
    }
  }
  // A stray byte that starts no character is a character of its own.
  EXPECT_EQ(Match("a\xff", 2, "a?", 2, '*', '?', false), 1);
  EXPECT_EQ(Match("\xff\xfe", 2, "*\xfe", 2, '*', '?', false), 1);
  setlocale(LC_CTYPE, "C");
}

TEST(Match, CallerChosenWildcards) {
  const char many = 24, one = 25;
  const char pat[] = {'a', many, '.', 'c', 0};
  EXPECT_EQ(Match("abc.c", 5, pat, 4, many, one, false), 1);
  const char pat2[] = {'a', one, 'c', 0};
  EXPECT_EQ(Match("abc", 3, pat2, 3, many, one, false), 1);
  // "*" and "?" are ordinary characters then.
  EXPECT_EQ(Match("abc", 3, "a*", 2, many, one, false), 0);
  EXPECT_EQ(Match("a*", 2, "a*", 2, many, one, false), 1);
  EXPECT_EQ(Match("ab", 2, "a?", 2, many, one, false), 0);
}

TEST(Match, LengthsBoundTheTexts) {
  EXPECT_EQ(Match("abcdef", 3, "abc", 3, '*', '?', false), 1);
  EXPECT_EQ(Match("abcdef", 6, "a*zzz", 2, '*', '?', false), 1);
  EXPECT_EQ(Match("abc", 3, "a?cdef", 2, '*', '?', false), 0);
  // A zero byte ends a text early.
  EXPECT_EQ(Match("ab\0cd", 5, "ab", 2, '*', '?', false), 1);
  EXPECT_EQ(Match(nullptr, 0, "*", 1, '*', '?', false), 1);
  EXPECT_EQ(Match(nullptr, 0, nullptr, 0, '*', '?', false), 1);
  EXPECT_EQ(Match("a", 1, nullptr, 0, '*', '?', false), 0);
}

TEST(Match, LongTextsUseWorkingMemory) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::string name;
  for (int i = 0; i < 400; ++i) name += "\xc3\xa4";
  name += "end";
  std::string pattern = "\xc3\xa4*" + std::string(300, '?') + "*end";
  EXPECT_EQ(Match(name.data(), name.size(), pattern.data(), pattern.size(), '*', '?', false), 1);
  std::string tooMany = "*" + std::string(401, '?') + "end";
  EXPECT_EQ(Match(name.data(), name.size(), tooMany.data(), tooMany.size(), '*', '?', false), 0);
  setlocale(LC_CTYPE, "C");
}

TEST(Match, PathologicalPatternFinishes) {
  std::string name(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  EXPECT_EQ(Match(name.data(), name.size(), pattern.data(), pattern.size(), '*', '?', false), 0);
}

TEST(Match, RandomAgainstFnmatch) {
  setlocale(LC_CTYPE, "C");
  std::mt19937 gen(12345);
  const char nameChars[] = "abAB";
  const char patChars[] = "abAB*?";
  for (int iter = 0; iter < 20000; ++iter) {
    std::string name, pattern;
    int nl = static_cast<int>(gen() % 8), pl = static_cast<int>(gen() % 7);
    for (int i = 0; i < nl; ++i) name += nameChars[gen() % 4];
    for (int i = 0; i < pl; ++i) pattern += patChars[gen() % 6];
    bool ic = (gen() & 1) != 0;
    int expect = fnmatch(pattern.c_str(), name.c_str(), ic ? FNM_CASEFOLD : 0) == 0 ? 1 : 0;
    ASSERT_EQ(Match(name.data(), name.size(), pattern.data(), pattern.size(), '*', '?', ic), expect)
        << "'" << name << "' against '" << pattern << "'" << (ic ? " ignoring case" : "");
  }
}

// The plain recursive definition, on wide characters.
bool reference(const wchar_t* s, const wchar_t* p, bool ic) {
  if (*p == 0) return *s == 0;
  if (*p == L'*') return reference(s, p + 1, ic) || (*s != 0 && reference(s + 1, p, ic));
  if (*s == 0) return false;
  bool same = *p == L'?' || *p == *s ||
              (ic && towupper(static_cast<wint_t>(*p)) == towupper(static_cast<wint_t>(*s)));
  return same && reference(s + 1, p + 1, ic);
}

TEST(Match, RandomMultibyteAgainstTheDefinition) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::mt19937 gen(777);
  const wchar_t nameChars[] = L"a\u00e4\u00c4A\u20ac";
  const wchar_t patChars[] = L"a\u00e4\u00c4A\u20ac*?";
  for (int iter = 0; iter < 20000; ++iter) {
    std::wstring name, pattern;
    int nl = static_cast<int>(gen() % 8), pl = static_cast<int>(gen() % 7);
    for (int i = 0; i < nl; ++i) name += nameChars[gen() % 5];
    for (int i = 0; i < pl; ++i) pattern += patChars[gen() % 7];
    bool ic = (gen() & 1) != 0;
    char n8[64], p8[64];
    size_t nb = wcstombs(n8, name.c_str(), sizeof n8);
    size_t pb = wcstombs(p8, pattern.c_str(), sizeof p8);
    ASSERT_NE(nb, static_cast<size_t>(-1));
    ASSERT_NE(pb, static_cast<size_t>(-1));
    int expect = reference(name.c_str(), pattern.c_str(), ic) ? 1 : 0;
    ASSERT_EQ(Match(n8, nb, p8, pb, '*', '?', ic), expect) << "'" << n8 << "' against '" << p8 << "'";
  }
  setlocale(LC_CTYPE, "C");
}

}  // namespace

namespace {

// The characters of s as the C library reads them (a byte that starts no valid
// character counts as one).
size_t charsByTheLibrary(const std::string& s) {
  size_t k = 0;
  mbstate_t st{};
  for (size_t i = 0; i < s.size(); ++k) {
    wchar_t w;
    size_t used = mbrtowc(&w, s.data() + i, s.size() - i, &st);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
      used = 1;
      st = mbstate_t{};
    }
    i += used;
  }
  return k;
}

// Exactly L one-wildcards match a name of L characters, one more or less do not.
void expectLength(const std::string& name, const char* what) {
  const size_t len = charsByTheLibrary(name);
  const std::string exact(len, '?'), shorter(len > 0 ? len - 1 : 0, '?'), longer(len + 1, '?');
  EXPECT_EQ(1, Match(name.data(), name.size(), exact.data(), exact.size(), '*', '?', false)) << what;
  if (len > 0) {
    EXPECT_EQ(0, Match(name.data(), name.size(), shorter.data(), shorter.size(), '*', '?', false)) << what;
  }
  EXPECT_EQ(0, Match(name.data(), name.size(), longer.data(), longer.size(), '*', '?', false)) << what;
}

// In a UTF-8 locale the matcher decodes well-formed sequences itself: every other
// byte sequence must still count as the C library counts it.
TEST(MatchUtf8, CharactersCountAsTheLibraryCountsThem) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Row {
    const char* what;
    const char* bytes;
  };
  const Row rows[] = {
      {"two-byte", "a\xc3\xa4z"},
      {"three-byte", "\xe2\x82\xac!"},
      {"four-byte", "x\xf0\x9f\x98\x80y"},
      {"highest code point", "\xf4\x8f\xbf\xbf"},
      {"beyond the highest", "\xf4\x90\x80\x80"},
      {"overlong two-byte", "\xc0\x80\xc1\xbf"},
      {"overlong three-byte", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"lone continuation", "a\x80\xbf"},
      {"cut three-byte", "\xe2\x82"},
      {"cut four-byte at the end", "ok\xf0\x9f\x98"},
      {"F5 and above", "\xf5\x80\x80\x80\xff"},
  };
  for (const Row& r : rows) expectLength(r.bytes, r.what);
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255), length(1, 12);
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    for (int k = length(rng); k > 0; --k) s.push_back(static_cast<char>(byte(rng) | 0x80));
    expectLength(s, "random high bytes");
  }
  setlocale(LC_CTYPE, "C");
}

}  // namespace
