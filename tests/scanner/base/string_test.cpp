// The scanner's root object and wide-character string.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "scanner/base/ByteArray.h"
#include "scanner/base/Long.h"
#include "scanner/base/String.h"
#include "scanner/base/WideChar.h"
#include "string_testutil.h"

namespace {

using scannertest::W;

// Null pointers, a count of 0 and the default constructor all lead to the same state: a real
// buffer with only the terminator in it, so getBuffer can be read without a null test.
TEST(StringTest, EmptyFormsHaveCapacity16) {
  String a((const char*)nullptr), b((const wchar_t*)nullptr), c(L"abc", 0), d;
  for (const String* s : {&a, &b, &c, &d}) {
    EXPECT_EQ(s->length(), 0);
    EXPECT_EQ(s->capacity(), 16);
    EXPECT_EQ(s->getBuffer()[0], 0);
  }
}

// Capacity counts the terminator, so it must always exceed the length by at least one.
TEST(StringTest, CapacityIsAMultipleOf16AboveTheLength) {
  String s;
  for (int i = 0; i < 1000; ++i) {
    s.concat(L'x');
    ASSERT_EQ(s.capacity() % 16, 0) << i;
    ASSERT_GE(s.capacity(), s.length() + 1) << i;
  }
  EXPECT_EQ(s.length(), 1000);
  String t(L"0123456789abcdef");  // 16 characters need 17 places
  EXPECT_EQ(t.capacity(), 32);
  // Growth: the new length plus 16, rounded down to a multiple of 16.
  t.concat(L"01234567890123456789");  // 36 characters
  // 36 + 16 = 52, rounded down to 48. Rounding takes off at most 15, so the result is still above
  // the new length.
  EXPECT_EQ(t.capacity(), 48);
  t.concat(L"0123456789abc");  // 49 characters
  // 50 places no longer fit in 48: 49 + 16 = 65, rounded down to 64.
  EXPECT_EQ(t.capacity(), 64);
}

TEST(StringTest, NarrowConstructionUsesTheLocale) {
  // Narrow text is decoded by the process's current locale, so it must be set before the String is
  // built. In UTF-8 the two bytes c3 a9 become one character, and the conversion back restores
  // them.
  ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
  String s("a\xc3\xa9z");
  EXPECT_EQ(W(s), L"a\u00e9z");
  EXPECT_STREQ((const char*)s, "a\xc3\xa9z");
  // The locale belongs to the whole process; it is put back so that later tests start from "C".
  setlocale(LC_ALL, "C");
}

// The second argument is the index of the last character, included: 1 to 3 gives three characters.
// An end past the text is cut to it, while a negative start or a reversed range gives an empty
// string.
TEST(StringTest, Substrings) {
  String s(L"abcdef");
  EXPECT_EQ(W(s.substring(1, 3)), L"bcd");
  EXPECT_EQ(W(s.substring(4, 100)), L"ef");
  EXPECT_EQ(W(s.substring(6)), L"");
  EXPECT_EQ(W(s.substring(-1, 2)), L"");
  EXPECT_EQ(W(s.substring(3, 2)), L"");
  EXPECT_EQ(W(s.substring(0)), L"abcdef");
}

// The range includes both ends, as in substring, but an end past the text isn't cut: with length
// 4, an end of 4 leaves the string unchanged.
TEST(StringTest, DeleteAndInsert) {
  struct Case {
    const char* name;
    const wchar_t* start;
    int a, b;
    const wchar_t* want;
  } cases[] = {
      {"middle", L"abcd", 1, 2, L"ad"},
      {"reversed range", L"abcd", 2, 1, L"abcd"},
      {"end past length", L"abcd", 2, 4, L"abcd"},
      {"negative begin", L"abcd", -1, 1, L"abcd"},
      {"whole", L"abcd", 0, 3, L""},
  };
  for (const Case& c : cases) {
    String s(c.start);
    s.deleteSubstring(c.a, c.b);
    EXPECT_EQ(W(s), c.want) << c.name;
  }
  String s(L"abcd");
  s.deleteCharAt(0);
  EXPECT_EQ(W(s), L"bcd");
  // Without an end, everything from the index on goes: "bcd" becomes "b".
  s.deleteSubstring(1);
  EXPECT_EQ(W(s), L"b");

  // Valid positions run from 0 to the length, where an insertion appends. Position 6 in a text of
  // 5 and a negative position change nothing.
  String t(L"abcd");
  t.insertSubstring(4, L"x");
  EXPECT_EQ(W(t), L"abcdx");
  t.insertSubstring(6, L"y");
  EXPECT_EQ(W(t), L"abcdx");
  t.insertSubstring(0, String(L"12"));
  EXPECT_EQ(W(t), L"12abcdx");
  t.insertSubstring(2, L"");
  EXPECT_EQ(W(t), L"12abcdx");
  t.insertSubstring(-1, L"z");
  EXPECT_EQ(W(t), L"12abcdx");
  // The source is the string being changed, so its old text has to be used throughout: "12a", then
  // all of "12abcdx", then "bcdx".
  t.insertSubstring(3, t);
  EXPECT_EQ(W(t), L"12a12abcdxbcdx");
}

// An empty search text is treated unevenly: indexOf doesn't find it and startsWith is false, but
// endsWith is true.
TEST(StringTest, SearchEdges) {
  String abc(L"abc");
  EXPECT_EQ(abc.indexOf(String(), 0), -1);
  EXPECT_FALSE(abc.startsWith(String(), 0));
  EXPECT_TRUE(abc.endsWith(String()));
  EXPECT_TRUE(abc.startsWith(L"ab", 0));
  EXPECT_FALSE(abc.startsWith(L"abcd", 0));
  EXPECT_TRUE(abc.endsWith(L"bc"));
  EXPECT_FALSE(abc.endsWith(L"xabc"));
  // A negative start counts as 0, while one at or past the end finds nothing.
  EXPECT_EQ(abc.indexOf(L'c', -5), 2);
  EXPECT_EQ(abc.indexOf(L'c', 3), -1);
  // The terminator isn't part of the text, so searching for character 0 fails.
  EXPECT_EQ(abc.indexOf((wchar_t)0, 0), -1);

  String s(L"abcabc");
  // For lastIndexOf, -1 means from the end. Any other start is the highest index where a match may
  // begin: from 4, the c at 5 is too late and the one at 2 is found. A start equal to the length
  // gives -1.
  EXPECT_EQ(s.lastIndexOf(L'c', -1), 5);
  EXPECT_EQ(s.lastIndexOf(L'c', 4), 2);
  EXPECT_EQ(s.lastIndexOf(L'c', 6), -1);
  EXPECT_EQ(s.lastIndexOf(String(L"bc"), -1), 4);
  EXPECT_EQ(s.lastIndexOf(String(L"bc"), 3), 1);
  EXPECT_EQ(s.lastIndexOf(String(L"bc"), 5), -1);  // 5 + 2 > 6
  EXPECT_EQ(s.lastIndexOf(String(L""), -1), -1);
  EXPECT_EQ(String().lastIndexOf(L'a', -1), -1);
  EXPECT_EQ(s.indexOf(String(L"ca"), 0), 2);
  EXPECT_EQ(s.indexOf(String(L"bc"), 2), 4);
  EXPECT_EQ(s.indexOf(String(L"cx"), 0), -1);
}

// The test is on the character code, not on what counts as a space: the no-break space has code
// 160 and stays. Blanks inside the text are kept as well.
TEST(StringTest, TrimTakesCodes32AndBelow) {
  String s(L" \tx \r\n");
  s.trim();
  EXPECT_EQ(W(s), L"x");
  String nbsp(L"\u00a0x\u00a0");
  nbsp.trim();
  EXPECT_EQ(W(nbsp), L"\u00a0x\u00a0");
  String lead(L"  a b  ");
  lead.trimLeading();
  EXPECT_EQ(W(lead), L"a b  ");
  lead.trimTrailing();
  EXPECT_EQ(W(lead), L"a b");
  String blank(L" \t ");
  blank.trim();
  EXPECT_EQ(blank.length(), 0);
}

// A second argument of 1 ignores case. With 0 the codes decide, and a (97) comes after A (65),
// hence the positive result. Null compares as -1 and equals nothing.
TEST(StringTest, Comparisons) {
  String abc(L"abc"), ABC(L"ABC");
  EXPECT_EQ(abc.compareTo(ABC, 1), 0);
  EXPECT_NE(abc.compareTo(ABC, 0), 0);
  EXPECT_GT(abc.compareTo(ABC, 0), 0);
  EXPECT_TRUE(abc.equalsIgnoreCase(ABC));
  String abc2(L"abc");
  EXPECT_TRUE(abc.equals(&abc2));
  EXPECT_FALSE(abc.equals(&ABC));
  EXPECT_FALSE(abc.equals(nullptr));
  EXPECT_EQ(abc.compareTo((const wchar_t*)nullptr), -1);
  EXPECT_LT(abc.compareTo(L"abd"), 0);
  EXPECT_EQ(abc.compareTo(L"abc"), 0);
  // Only ASCII letters fold.
  EXPECT_NE(String(L"\u00e9").compareTo(String(L"\u00c9"), 1), 0);
}

TEST(StringTest, ValueOf) {
  EXPECT_EQ(W(String::valueOf(255UL, 16)), L"ff");
  EXPECT_EQ(W(String::valueOf(0UL, 10)), L"0");
  EXPECT_EQ(W(String::valueOf(5UL, 2)), L"101");
  EXPECT_EQ(W(String::valueOf(35UL, 36)), L"z");
  // Bases run from 2 to 36, with z as the digit 35; base 1 gives an empty string.
  EXPECT_EQ(W(String::valueOf(5UL, 1)), L"");
  EXPECT_EQ(W(String::valueOf(-12L)), L"-12");
  EXPECT_EQ(W(String::valueOf(0L)), L"0");
  // Long takes the low word first. The text has the high word without padding and the low word as
  // eight digits: 1 and 00000002 here, 0 and 00000abc on the next line.
  EXPECT_EQ(W(String::valueOf(Long(2, 1))), L"0x100000002L");
  EXPECT_EQ(W(String::valueOf(Long(0xabcU, 0))), L"0x000000abcL");
  EXPECT_EQ(W(String::valueOf('q')), L"q");
  String n(L"n=");
  // operator+ appends to its left operand, so n changes although the result is not used.
  n + 42;
  EXPECT_EQ(W(n), L"n=42");
  n + -3;
  EXPECT_EQ(W(n), L"n=42-3");
}

TEST(StringTest, ValueOfIncompleteCharacterIsEmpty) {
  ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
  // In UTF-8, 0xc3 only begins a two-byte character. Alone it converts to nothing, and the result
  // is empty instead of holding a broken character.
  EXPECT_EQ(String::valueOf((char)0xc3).length(), 0);
  setlocale(LC_ALL, "C");
}

// The hash starts from a constant and, for each character, moves 8 bits to the left within 32 bits
// and brings the character in at the bottom: 0x12345678 becomes 0x34567841 with A (0x41), then
// 0x56784142 with B.
TEST(StringTest, HashCodes) {
  EXPECT_EQ(String().hashCode(), 0x12345678L);
  EXPECT_EQ(String(L"A").hashCode(), 0x34567841L);
  EXPECT_EQ(String(L"AB").hashCode(), (long)(int32_t)0x56784142u);
}

TEST(StringTest, ObjectToStringIsCAndEightHexDigits) {
  Object o;
  String t = o.toString();
  ASSERT_EQ(t.length(), 10);
  EXPECT_TRUE(t.startsWith(L"C@", 0));
  for (int i = 2; i < 10; ++i) {
    wchar_t c = t.charAt(i);
    EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << i;
  }
  char want[16];
  // Only the low 32 bits of the object's address are shown, so on a 64-bit system the upper half
  // is missing from the text.
  snprintf(want, sizeof want, "C@%08X", (unsigned)(uintptr_t)&o);
  EXPECT_STREQ((const char*)t, want);
  EXPECT_TRUE(o.equals(&o));
  EXPECT_FALSE(o.equals(nullptr));
  // The root class has no copy to offer and returns null; String overrides this.
  EXPECT_EQ(o.clone(), nullptr);
}

// The narrow text must be made anew after each edit, whether the string grows or shrinks, and
// asking twice without an edit must give the same text.
TEST(StringTest, MultibyteCopyFollowsTheText) {
  String s(L"ab");
  EXPECT_STREQ((const char*)s, "ab");
  s.concat(L"cdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_STREQ((const char*)s, "abcdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_STREQ((const char*)s, "abcdefghijklmnopqrstuvwxyz0123456789");
  s.assign(L"x");
  EXPECT_STREQ((const char*)s, "x");
}

// The conversion stops at the first character the locale can't express, so the c behind it is lost
// too.
TEST(StringTest, UnconvertibleTextGivesItsConvertiblePrefix) {
  setlocale(LC_ALL, "C");
  String s(L"ab\u4e00c");
  EXPECT_STREQ((const char*)s, "ab");
}

TEST(StringTest, EditingInPlace) {
  String s(L"a.b.c");
  s.replace(L'.', L'/');
  EXPECT_EQ(W(s), L"a/b/c");
  // Character 0 would end the text early, so replace, setCharAt and concat all ignore it.
  s.replace(L'/', 0);
  EXPECT_EQ(W(s), L"a/b/c");
  s.toUpperCase();
  EXPECT_EQ(W(s), L"A/B/C");
  s.toLowerCase();
  EXPECT_EQ(W(s), L"a/b/c");
  // The length is 5, so index 5 is out of range and ignored. Each call returns the string itself,
  // which makes the chain work.
  s.setCharAt(0, L'z').setCharAt(5, L'q').setCharAt(1, 0);
  EXPECT_EQ(W(s), L"z/b/c");
  s.concat((wchar_t)0).concat("").concat((const wchar_t*)L"").concat("!");
  EXPECT_EQ(W(s), L"z/b/c!");
  s + String(L"?") + L'#';
  EXPECT_EQ(W(s), L"z/b/c!?#");
  // Source and target are the same object, so the 8 old characters must survive any growth of the
  // buffer while they are copied.
  s.concat(s);
  EXPECT_EQ(W(s), L"z/b/c!?#z/b/c!?#");
  String t;
  t = s;
  EXPECT_EQ(W(t), W(s));
  EXPECT_EQ(t.capacity(), s.capacity());
  // clone hands over a new object that the caller must delete.
  Object* c = s.clone();
  EXPECT_TRUE(s.equals(c));
  delete c;
  EXPECT_EQ(W(s.toString()), W(s));
}

TEST(StringTest, GetCharsAndBytes) {
  String s(L"hello");
  wchar_t out[8] = {};
  // The last argument is an offset into the destination: writing starts at out[2].
  s.getChars(1, 4, out, 2);
  EXPECT_EQ(std::wstring(out + 2, 3), L"ell");
  // The character set name has no effect. The array includes the terminator, so "hello" gives 6
  // bytes, and the comparison below covers the NUL.
  ByteArray b = s.getBytes(L"ignored");
  ASSERT_EQ(b.length, 6);
  EXPECT_EQ(std::memcmp(b.getData(), "hello", 6), 0);
}

TEST(StringTest, LengthOf) {
  EXPECT_EQ(String::lengthOf((const char*)nullptr), 0);
  EXPECT_EQ(String::lengthOf("abc"), 3);
  EXPECT_EQ(String::lengthOf(L"ab"), 2);
  EXPECT_EQ(String::lengthOf(String(L"abcd")), 4);
}

// An object remembers its own address, and the destructor checks it. The bytes copied over it hold
// the address of copy, so the check fails and the process stops. The object lives in raw storage,
// so its destructor can be called by hand.
TEST(StringDeathTest, DestroyingACorruptObjectStops) {
  EXPECT_DEATH(
      {
        alignas(Object) unsigned char raw[sizeof(Object)];
        Object* o = new (raw) Object();
        Object copy(*o);
        std::memcpy(raw, static_cast<void*>(&copy), sizeof(Object));  // byte-wise copy
        o->~Object();
      },
      "thisObject == this");
}

}  // namespace
