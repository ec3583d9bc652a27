// DString: sharing, copy on write, searches, edits, formatting and views.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/string/zorstr.h"

namespace {

// U+00E9 is one character in two bytes and U+20AC one in three. Texts holding them show whether an
// index or a length counts characters or bytes.
#define E_ACUTE "\xc3\xa9"
#define EURO "\xe2\x82\xac"

// Conversions and case changes are checked against UTF-8 results, so a missing C.UTF-8 locale
// fails a test before its body runs.
class DStr : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void TearDown() override { setlocale(LC_ALL, "C"); }
};

// Comparing through std::string compares the text; two const char* in EXPECT_EQ would compare
// addresses.
std::string S(const DString& d) { return d.getAsString(); }

// Copy construction only adds a reference, giving a count of 2. The first write through b moves b
// to a buffer of its own and leaves a as the sole owner of the old one.
TEST_F(DStr, CopiesShareAndWritesDetach) {
  DString a("banana");
  DString b(a);
  EXPECT_EQ(a.buffer(), b.buffer());
  EXPECT_EQ(a.buffer()->getRefCount(), 2);
  b.concat("s");
  EXPECT_NE(a.buffer(), b.buffer());
  EXPECT_EQ(S(a), "banana");
  EXPECT_EQ(S(b), "bananas");
  EXPECT_EQ(a.buffer()->getRefCount(), 1);
  EXPECT_EQ(b.buffer()->getRefCount(), 1);
}

// Unlike copy construction, assignment does not share: the target takes over the characters and
// keeps a separate buffer.
TEST_F(DStr, AssignmentCopiesTextNotBuffer) {
  DString a("one"), b("two");
  b = a;
  EXPECT_NE(a.buffer(), b.buffer());
  EXPECT_EQ(S(b), "one");
  DString c(a);
  c = a;  // shared before: afterwards its own buffer
  EXPECT_NE(c.buffer(), a.buffer());
  EXPECT_EQ(S(c), "one");
  a = a;
  EXPECT_EQ(S(a), "one");
  b = "x" E_ACUTE;
  EXPECT_EQ(S(b), "x" E_ACUTE);
  // The source points at the second byte of b's own text, so the assignment must not destroy the
  // old text before it has read it.
  b = b.getAsString() + 1;  // text inside its own buffer
  EXPECT_EQ(S(b), E_ACUTE);
  b.clear();
  EXPECT_TRUE(b.isEmpty());
}

// Start and count are in characters. A count of -1, or one beyond the end, takes the rest; a start
// at or past the end (7 and 9 for seven characters) gives an empty string.
TEST_F(DStr, Construction) {
  struct Row {
    int start;
    int count;
    const char* expect;
  } rows[] = {{2, 3, "cde"}, {2, -1, "cdefg"}, {2, 10, "cdefg"}, {0, 0, ""}, {7, 1, ""}, {9, 1, ""}};
  for (const Row& r : rows) EXPECT_EQ(S(DString("abcdefg", r.start, r.count)), r.expect) << r.start;
  EXPECT_EQ(S(DString("a" E_ACUTE "b" EURO "c", 1, 3)), E_ACUTE "b" EURO);
  EXPECT_EQ(S(DString(L"w\u00e9")), "w" E_ACUTE);
  // A lone integer is a capacity, not a text.
  DString cap(100);
  EXPECT_TRUE(cap.isEmpty());
  EXPECT_GE(cap.buffer()->narrowBuffer().getCapacity(), 100);
  DString e;
  EXPECT_EQ(e.length(), 0);
  // The string takes over the new buffer's first reference, so the test does not release it.
  DString taken(new DSharedBuffer("own", -1, -1));
  EXPECT_EQ(S(taken), "own");
}

TEST_F(DStr, LengthAndChars) {
  DString s("a" E_ACUTE "c");
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(s.charAt(0), 'a');
  // An index counts characters, but charAt returns a single char, so a multi-byte character yields
  // its first byte. Past the end it returns '\0'.
  EXPECT_EQ(s.charAt(1), '\xc3');
  EXPECT_EQ(s.charAt(2), 'c');
  EXPECT_EQ(s.charAt(9), '\0');
  // Index 3 is the end of a three-character text: setCharAt returns 0 and does not extend it.
  // Counted in bytes, it would have hit the 'c'.
  EXPECT_EQ(s.setCharAt(3, 'x'), 0);
  EXPECT_EQ(S(s), "a" E_ACUTE "c");
  EXPECT_EQ(s.setCharAt(2, 'x'), 1);
  EXPECT_EQ(S(s), "a" E_ACUTE "x");
}

// The size includes the terminator, so 4 holds three characters. The result is 1 when the whole
// text fitted and 0 when it was cut; a cut copy is still terminated.
TEST_F(DStr, CopyTo) {
  char n[4];
  EXPECT_EQ(DString("abcdef").copyTo(n, 4), 0);
  EXPECT_STREQ(n, "abc");
  EXPECT_EQ(DString("ab").copyTo(n, 4), 1);
  EXPECT_STREQ(n, "ab");
  EXPECT_EQ(DString("abc").copyTo(n, 4), 1);
  wchar_t w[4];
  EXPECT_EQ(DString("a" E_ACUTE).copyTo(w, 4), 1);
  EXPECT_STREQ(w, L"a\u00e9");
  EXPECT_EQ(DString("abcdef").copyTo(w, 4), 0);
  EXPECT_STREQ(w, L"abc");
  EXPECT_EQ(DString("abc").copyTo(w, 0), 0);
}

TEST_F(DStr, Compare) {
  DString a("abc"), b(a), c("abd"), up("ABC");
  EXPECT_EQ(a.compareTo(b), 0);
  EXPECT_LT(a.compareTo(c), 0);
  EXPECT_GT(c.compareTo(a), 0);
  EXPECT_TRUE(a < c);
  EXPECT_FALSE(c < a);
  EXPECT_EQ(a.compareNoCase(up), 0);
  EXPECT_LT(a.compareNoCase(DString("ABD")), 0);
  // The arguments are the start here, the other string, its start, and the count: "bc" at 1 in
  // both. The overload with a 1 in second place ignores case.
  EXPECT_EQ(a.regionMatches(1, DString("xbc"), 1, 2), 1);
  EXPECT_EQ(a.regionMatches(0, DString("xbc"), 0, 2), 0);
  EXPECT_EQ(a.regionMatches(1, 1, DString("XBC"), 1, 2), 1);
  EXPECT_EQ(a.regionMatches(0, 1, DString("XBC"), 1, 2), 0);
  // A start beyond the text is a mismatch, not an error.
  EXPECT_EQ(a.regionMatches(9, DString("abc"), 0, 1), 0);
}

TEST_F(DStr, StartsAndEnds) {
  DString s("prefix-body");
  EXPECT_EQ(s.startsWith(DString("prefix")), 1);
  // "prefix-" is seven characters long, so "body" matches at 7 and not at 6.
  EXPECT_EQ(s.startsWith(DString("body"), 7), 1);
  EXPECT_EQ(s.startsWith(DString("body"), 6), 0);
  EXPECT_EQ(s.startsWith(DString("x"), 50), 0);
  EXPECT_EQ(s.endsWith(DString("body")), 1);
  EXPECT_EQ(s.endsWith(DString("bod")), 0);
  EXPECT_EQ(s.endsWith(DString("longer than the whole text")), 0);
}

// An empty needle is never found, unlike with std::string::find, and a start past the end gives
// -1. In the last row "yz" is at 2 because U+00E9 counts as one character; its byte offset is 3.
TEST_F(DStr, Searches) {
  struct Row {
    const char* text;
    const char* needle;
    int from;
    int expect;
  } rows[] = {
      {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 2, 4}, {"abcabc", "", 0, -1},
      {"abc", "c", 10, -1},   {"abc", "x", 0, -1},    {"x" E_ACUTE "yz", "yz", 0, 2},
  };
  for (const Row& r : rows)
    EXPECT_EQ(DString(r.text).indexOf(DString(r.needle), r.from), r.expect) << r.text << "/" << r.needle;
  EXPECT_EQ(DString("xxHeLLo").indexOfNoCase(DString("hello")), 2);
  EXPECT_EQ(DString("x" E_ACUTE "Y").indexOfNoCase(DString("\xc3\x89y")), 1);
  EXPECT_EQ(DString("abc").indexOfNoCase(DString("")), -1);
  DString ab("abxab");
  // The second argument bounds the end of the match, not its start: "ab" at 3 ends at 5, so a
  // bound of 4 falls back to the one at 0, and a bound of 1 leaves no room for either.
  EXPECT_EQ(ab.lastIndexOf(DString("ab"), 5), 3);
  EXPECT_EQ(ab.lastIndexOf(DString("ab"), 4), 0);
  EXPECT_EQ(ab.lastIndexOf(DString("ab"), 1), -1);
  EXPECT_EQ(ab.lastIndexOf(DString("zz"), 5), -1);
  EXPECT_EQ(DString("abc;def").indexOfOneOf(DString(",;"), 0), 3);
  // When no character matches, the result is the length of the text, 7 here, and not -1; only a
  // start beyond the end gives -1. A caller has to tell these two apart.
  EXPECT_EQ(DString("abc;def").indexOfOneOf(DString("xyz"), 2), 2 + 5);
  EXPECT_EQ(DString("ab").indexOfOneOf(DString("x"), 5), -1);
}

TEST_F(DStr, Parts) {
  DString s("abcdef");
  EXPECT_EQ(S(s.substring(1, 2)), "bc");
  // Asking for more than there is returns another reference to the same buffer, with no copy made.
  DString l = s.left(10);
  EXPECT_EQ(l.buffer(), s.buffer()) << "shorter string: shared";
  EXPECT_EQ(S(s.left(3)), "abc");
  EXPECT_EQ(S(s.right(2)), "ef");
  EXPECT_EQ(S(s.right(0)), "");
  EXPECT_EQ(S(s.right(10)), "abcdef");
}

// The scan runs left to right and goes on behind each match, without looking at inserted text;
// otherwise "a" to "aa" would not end. In "banana" the match "ana" at 1 resumes at 4, so the
// overlapping one at 3 is not seen and "bxna" results. An empty search text changes nothing.
TEST_F(DStr, ReplaceAndRemove) {
  struct Row {
    const char* text;
    const char* from;
    const char* to;
    const char* expect;
  } rows[] = {
      {"banana", "a", "aa", "baanaanaa"},
      {"banana", "ana", "x", "bxna"},
      {"banana", "z", "y", "banana"},
      {"banana", "", "y", "banana"},
      {"aaa", "a", "", ""},
      {"a" E_ACUTE "b" E_ACUTE, E_ACUTE, EURO, "a" EURO "b" EURO},
      {"xyz", "xyz", "0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
  };
  for (const Row& r : rows) {
    DString s(r.text);
    // This second owner forces the replace to detach before it writes.
    DString keep(s);
    s.replace(DString(r.from), DString(r.to));
    EXPECT_EQ(S(s), r.expect) << r.text << " " << r.from << "->" << r.to;
    EXPECT_EQ(S(keep), r.text) << "a sharer is not changed";
  }
  DString b("banana");
  b.remove(DString("an"));
  EXPECT_EQ(S(b), "ba");
  DString c("aaaa");
  c.remove(DString("aa"));
  EXPECT_EQ(S(c), "");
  DString self("ab");
  // The string is its own search text, so the needle has to stay intact while the result is built.
  self.replace(self, DString("x"));
  EXPECT_EQ(S(self), "x");
}

// For a text of blanks alone the sides differ: trimRight leaves one blank, while trimLeft and trim
// leave nothing. The bytes of U+00E9 must not be taken for white space.
TEST_F(DStr, Trimming) {
  struct Row {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
  } rows[] = {
      {"  ab  ", "ab  ", "  ab", "ab"},
      {"   ", "", " ", ""},
      {"", "", "", ""},
      {"ab", "ab", "ab", "ab"},
      {"\t" E_ACUTE " \n", E_ACUTE " \n", "\t" E_ACUTE, E_ACUTE},
  };
  for (const Row& r : rows) {
    DString a(r.text), b(r.text), c(r.text);
    EXPECT_EQ(S(a.trimLeft()), r.left) << "[" << r.text << "]";
    EXPECT_EQ(S(b.trimRight()), r.right) << "[" << r.text << "]";
    EXPECT_EQ(S(c.trim()), r.both) << "[" << r.text << "]";
  }
}

TEST_F(DStr, CaseAndConcat) {
  DString s("stra" E_ACUTE "e");
  DString keep(s);
  s.toUpper();
  EXPECT_EQ(S(s), "STRA\xc3\x89" "E");
  EXPECT_EQ(S(keep), "stra" E_ACUTE "e");
  s.toLower();
  EXPECT_EQ(S(s), "stra" E_ACUTE "e");
  // Folding that needs more bytes (U+0250 -> U+2C6F) grows the text.
  DString g("\xc9\x90");
  g.toUpper();
  EXPECT_EQ(S(g), "\xe2\xb1\xaf");
  std::string big(5000, 'q');
  DString lg(big.c_str());
  lg.toUpper();
  EXPECT_EQ(S(lg), std::string(5000, 'Q'));
  // Case changes pass an invalid byte through and carry on behind it, whereas a conversion to wide
  // characters ends there.
  DString inv("ab\xff" "cd");
  inv.toUpper();
  EXPECT_EQ(S(inv), "AB\xff" "CD") << "nothing after an invalid byte is lost";
  inv.toLower();
  EXPECT_EQ(S(inv), "ab\xff" "cd");
  DString c("ab");
  c.concat(DString(""));
  EXPECT_EQ(S(c), "ab");
  // Source and target are the same buffer here, and in the next concat the source is a pointer
  // into it: "abab" from 2 on is "ab". Growing the target must not lose the source.
  c.concat(c);
  EXPECT_EQ(S(c), "abab");
  c.concat(c.getAsString() + 2);
  EXPECT_EQ(S(c), "ababab");
  for (int i = 0; i < 100; ++i) c.concat("0123456789");
  // Six characters from before plus 100 times ten.
  EXPECT_EQ(c.length(), 1006);
  DString e;
  e.ensureCapacity(500);
  EXPECT_GE(e.buffer()->narrowBuffer().getCapacity(), 500);
  EXPECT_TRUE(e.isEmpty());
}

TEST_F(DStr, FormatAndValueOf) {
  EXPECT_EQ(S(DString::format("%s-%d", "x", 42)), "x-42");
  DString fmt("%05d");
  EXPECT_EQ(S(DString::format(&fmt, 7)), "00007");
  std::string longText(2000, 'z');
  DString f = DString::format("%s", longText.c_str());
  // A formatted result is cut at 1023 characters, so longer texts have to be put together with
  // concat.
  EXPECT_EQ(f.length(), 1023);
  EXPECT_EQ(S(DString::valueOf('c')), "c");
  EXPECT_EQ(S(DString::valueOf(L'\u20ac')), EURO);
  EXPECT_EQ(S(DString::valueOf(-5)), "-5");
  EXPECT_EQ(S(DString::valueOf(4000000000u)), "4000000000");
  // The expected digits assume a 64-bit long.
  EXPECT_EQ(S(DString::valueOf(LONG_MAX)), "9223372036854775807");
  EXPECT_EQ(S(DString::valueOf(LONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(S(DString::valueOf(ULONG_MAX)), "18446744073709551615");
  EXPECT_EQ(S(DString::valueOf(2.5)), "2.5");
  EXPECT_EQ(S(DString::valueOf(0.25f)), "0.25");
}

TEST_F(DStr, Views) {
  DString s("abc");
  DString sharer(s);
  {
    // The view keeps the string locked for writing as long as it lives, and so makes it leave the
    // shared buffer at once. The braces end the lock before the text is read below.
    DChar v(s);
    EXPECT_NE(s.buffer(), sharer.buffer()) << "writing view detaches";
    char* p = v;
    p[0] = 'X';
  }
  EXPECT_EQ(S(s), "Xbc");
  EXPECT_EQ(S(sharer), "abc");
  {
    DWChar w(s);
    wchar_t* p = w;
    EXPECT_STREQ(p, L"Xbc");
    // The change is made in the wide form and reaches the narrow text when the view goes; there
    // the one byte 'b' becomes two.
    p[1] = L'\u00e9';
  }
  EXPECT_EQ(S(s), "X" E_ACUTE "c");
  DCharConst cc(s);
  EXPECT_STREQ(static_cast<const char*>(cc), "X" E_ACUTE "c");
  DWCharConst wc(s);
  EXPECT_STREQ(static_cast<const wchar_t*>(wc), L"X\u00e9c");
  // A copy made while a view holds the lock gets its own buffer.
  DString t("lock");
  {
    DChar v(t);
    DString copy(t);
    EXPECT_NE(copy.buffer(), t.buffer());
    EXPECT_EQ(S(copy), "lock");
  }
}

// Several threads each hold copies of one shared string: they read it
// (narrow and wide, which rebuilds the wide form), copy it and change their
// own copies. The original text never changes and every reference is
// returned.
TEST_F(DStr, SharedAcrossThreadsCopyOnWrite) {
  DString original("shared-" E_ACUTE "-text");
  const std::string expect = S(original);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  // Eight handles and the original make nine references to one buffer.
  std::vector<DString> handles(kThreads, original);
  EXPECT_EQ(original.buffer()->getRefCount(), kThreads + 1);
  std::atomic<int> bad{0};
  // The threads spin on this flag until all have been started, so that their rounds overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread uses its own DString object; what they share is the buffer beneath and its
      // reference count.
      DString& mine = handles[t];
      for (int i = 0; i < kRounds; ++i) {
        DString copy(mine);
        DWCharConst wide(copy);
        if (wcscmp(static_cast<const wchar_t*>(wide), L"shared-\u00e9-text") != 0) ++bad;
        if (S(copy) != expect) ++bad;
        copy.concat("!");
        copy.replace(DString("shared"), DString("own"));
        if (S(copy) != "own-" E_ACUTE "-text!") ++bad;
        if (S(mine) != expect) ++bad;
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(S(original), expect);
  // Every copy made in the rounds has been destroyed by now, so the count must be back at nine
  // exactly: a lost or doubled release would show here.
  EXPECT_EQ(original.buffer()->getRefCount(), kThreads + 1);
  handles.clear();
  EXPECT_EQ(original.buffer()->getRefCount(), 1);
}

// Threads drop their references concurrently while another thread writes:
// the last release frees the buffer exactly once (checked by ASan).
TEST_F(DStr, ConcurrentReleaseAndWrite) {
  // One round has five references dropped by five threads. Depending on timing, concat finds the
  // buffer still shared or already its own, and many rounds give both cases a chance.
  for (int round = 0; round < 200; ++round) {
    DString* owner = new DString("payload");
    std::vector<DString*> copies;
    for (int i = 0; i < 4; ++i) copies.push_back(new DString(*owner));
    std::vector<std::thread> threads;
    for (DString* c : copies) threads.emplace_back([c] { delete c; });
    threads.emplace_back([owner] {
      owner->concat("+");
      delete owner;
    });
    for (auto& th : threads) th.join();
  }
  SUCCEED();
}

// Steps count characters: two cover 'a' and U+00E9, three bytes. Reaching the terminator (3) is
// allowed; going past it or backwards gives null. The comparisons are of addresses, on purpose.
TEST_F(DStr, IncrementN) {
  const char* t = "a" E_ACUTE "b";
  EXPECT_EQ(DStringPrivUtils::IncrementN(t, 0), t);
  EXPECT_EQ(DStringPrivUtils::IncrementN(t, 2), t + 3);
  EXPECT_EQ(DStringPrivUtils::IncrementN(t, 3), t + 4);
  EXPECT_EQ(DStringPrivUtils::IncrementN(t, 4), nullptr);
  EXPECT_EQ(DStringPrivUtils::IncrementN(t, -1), nullptr);
}

}  // namespace
