// The kit's strings: NTXString's own decisions and NTXConstString's sharing.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"

namespace {

// Pins down the results of the two string classes on small texts, mostly at the edges: terminators
// counted in the length, start positions past the end, embedded zero bytes and bytes above ASCII.
// For the constant string it also checks when two objects share one text, that later changes to a
// source string do not show through, and that copies can be made and dropped on several threads.
// Lengths are checked beside C strings where a comparison would stop at the first zero byte.
TEST(KitString, FromStringStreams) {
  std::ostrstream s;
  s << "abc";
  // The cast selects the constructor for a constant stream. Three characters give length 4,
  // because the terminator counts as part of the string.
  NTXString fromConst(static_cast<const std::ostrstream&>(s));
  EXPECT_EQ(fromConst.length(), 4u);
  EXPECT_EQ(fromConst[3], '\0');
  EXPECT_STREQ(fromConst.c_str(), "abc");
  EXPECT_EQ(s.pcount(), 3);  // the constant form left the stream alone
  s << "d";
  EXPECT_EQ(s.pcount(), 4);  // and not frozen
  // The non-constant form appends the terminator to the stream itself, so pcount goes from 4 to 5.
  NTXString fromStream(s);
  EXPECT_EQ(fromStream.length(), 5u);
  EXPECT_STREQ(fromStream.c_str(), "abcd");
  EXPECT_EQ(s.pcount(), 5);  // the terminator went into the caller's stream
}

TEST(KitString, GuardedFindAndCountedCompare) {
  const NTXString five("hello");
  EXPECT_EQ(five.find("x", 10), NTXString::npos);
  EXPECT_EQ(five.find(NTXString("l"), 10), NTXString::npos);
  // A start equal to the length is still valid for an empty text, whereas start 10 above gives
  // npos.
  EXPECT_EQ(five.find("", 5), 5u);
  EXPECT_EQ(five.find('l'), 2u);
  const NTXString abc("abc");
  EXPECT_GT(abc.compare(0, 3, nullptr, 7), 0);  // a null text is the empty text
  // The count cuts "abcdef" down to "abc" before comparing.
  EXPECT_EQ(abc.compare(0, 3, "abcdef", 3), 0);
  EXPECT_THROW(abc.at(3), std::out_of_range);
  EXPECT_THROW(abc.substr(4), std::out_of_range);
}

TEST(KitString, CaseIgnoringIsAsciiOnly) {
  // The cast is needed because 0xC4 does not fit a signed char and braces forbid narrowing.
  // Lowering adds 0x20 to the two capital letters and must leave the other bytes alone.
  const char bytes[] = {0x41, 0x2D, 0x5A, static_cast<char>(0xC4)};
  const NTXString lower = NTXString(bytes, 4).toLower();
  const char want[] = {0x61, 0x2D, 0x7A, static_cast<char>(0xC4)};
  EXPECT_EQ(lower.compare(NTXString(want, 4)), 0);
  EXPECT_EQ(NTXString("hello").compare_ignorecase("HELLO"), 0);
  EXPECT_NE(NTXString("hello").compare("HELLO"), 0);
  EXPECT_EQ(NTXString("Hello").find_ignorecase("LO"), 3u);
  EXPECT_EQ(NTXString("xHELLOy").compare_ignorecase(1, 5, NTXString("hello"), 0, 5), 0);
}

TEST(KitString, SizesNulsAndCopies) {
  NTXString a("a");
  EXPECT_EQ(a.max_size(), NTXString::npos);
  a.resize(3);
  EXPECT_EQ(a.length(), 3u);
  EXPECT_EQ(a[1], '\0');
  EXPECT_EQ(a[2], '\0');
  NTXString src("source");
  NTXString dup = src.duplicate();
  EXPECT_EQ(dup.compare(src), 0);
  dup[0] = 'S';
  EXPECT_EQ(src.compare("source"), 0);
  char buf[8] = {0};
  // Copies 3 characters from index 2; the zeroed buffer supplies the terminator for the check
  // below.
  EXPECT_EQ(src.copy(buf, 3, 2), 3u);
  EXPECT_STREQ(buf, "urc");
  std::istringstream in("  word rest");
  NTXString w;
  w.getstring(in);
  EXPECT_EQ(w.compare("word"), 0);
  std::istringstream lines("one;two");
  w.getline(lines, ';');
  EXPECT_EQ(w.compare("one"), 0);
  std::ostringstream os;
  // The explicit length 3 keeps the zero byte and what follows it, where a plain C string would
  // end after "x".
  NTXString("x\0y", 3).display(os);
  EXPECT_EQ(os.str(), std::string("x\0y", 3));
}

TEST(KitConstString, SharingRules) {
  NTXConstString a("abcde");
  NTXConstString copy(a);
  EXPECT_TRUE(copy.sharesWith(a));
  // A range covering the whole text shares it, while the range from index 1 below gets a text of
  // its own.
  NTXConstString whole(a, 0, NTXConstString::npos);
  EXPECT_TRUE(whole.sharesWith(a));
  NTXConstString part(a, 1, NTXConstString::npos);
  EXPECT_FALSE(part.sharesWith(a));
  EXPECT_EQ(part.compare("bcde"), 0);
  NTXConstString assigned;
  assigned = a;
  EXPECT_TRUE(assigned.sharesWith(a));
  NTXString s("mutable");
  NTXConstString fromString(s);
  // Both a write in place and an append are tried, since either could reach a text still shared
  // with fromString.
  s[0] = 'M';
  s += " more";
  EXPECT_EQ(fromString.compare("mutable"), 0);
}

TEST(KitConstString, QueriesForwardToTheText) {
  NTXConstString t("abcde");
  char buf[16];
  EXPECT_STREQ(t.asCString(buf, 3, 0), "abc");
  // Ten characters are asked for, but only two remain from index 3, so the result is cut to "de".
  // The buffer needs room for the terminator as well.
  EXPECT_STREQ(t.asCString(buf, 10, 3), "de");
  EXPECT_THROW(t.asCString(buf, 1, 9), std::out_of_range);
  try {
    t.asCString(nullptr, 1, 0);
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571002);
  }
  NTXConstString upper("ABCDE");
  EXPECT_EQ(t.compare_ignorecase(upper), 0);
  EXPECT_NE(t.compare(upper), 0);
  EXPECT_EQ(t.compare_ignorecase("AbCdE"), 0);
  EXPECT_EQ(t.find('z'), NTXConstString::npos);
  EXPECT_EQ(NTXConstString::npos, NTXString::npos);
  EXPECT_EQ(t.find("cd"), 2u);
  EXPECT_EQ(t.rfind('a'), 0u);
  EXPECT_EQ(t.find_first_not_of("ab"), 2u);
  EXPECT_EQ(t.substr(1, 2).compare("bc"), 0);
  EXPECT_EQ(t.at(4), 'e');
  EXPECT_EQ(NTXString(t).compare("abcde"), 0);
  NTXConstString filled(3, 'x');
  EXPECT_EQ(filled.compare("xxx"), 0);
}

TEST(KitConstString, CopiesLiveOnManyThreads) {
  NTXConstString shared("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) {
        NTXConstString a(shared);
        NTXConstString b;
        b = a;
        // A failed assertion here leaves only this thread's lambda; the other threads run on and
        // are still joined.
        ASSERT_EQ(b.length(), 11u);
      }
    });
  for (auto& t : threads) t.join();
  // The original must outlive all the dropped copies; one release too many would free its text
  // early.
  EXPECT_EQ(shared.compare("shared text"), 0);
}

}  // namespace
