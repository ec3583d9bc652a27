// Arrays, byte arrays, the copy-on-write buffer, characters, 64-bit numbers, time values
// and the argument tokenizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "scanner/base/Arrays.h"
#include "scanner/base/ArgsTokenizer.h"
#include "scanner/base/ByteArray.h"
#include "scanner/base/CharBuffer.h"
#include "scanner/base/Character.h"
#include "scanner/base/Long.h"
#include "scanner/base/String.h"
#include "scanner/base/Timestamp.h"
#include "string_testutil.h"

namespace {

using scannertest::W;

// Growing rounds the capacity up to a power of two, so length 5 gets a block of 8. Shrinking is
// lazier: length 4 is still half of 8 and keeps the block, while 3 falls below half and brings it
// down to 4.
TEST(PlainArrayTest, CapacityFollowsPowersOfTwo) {
  PlainArray<void*> a;
  ASSERT_EQ(a.setLength(5), BASE_OK);
  EXPECT_EQ(a.capacity(), 8);
  // The loop reads past the length of 5 up to the capacity, so the spare slots must be zeroed as
  // well as the counted ones.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], nullptr) << i;
  ASSERT_EQ(a.setLength(4), BASE_OK);
  EXPECT_EQ(a.capacity(), 8);
  ASSERT_EQ(a.setLength(3), BASE_OK);
  EXPECT_EQ(a.capacity(), 4);
  ASSERT_EQ(a.setLength(1), BASE_OK);
  EXPECT_EQ(a.capacity(), 1);
  // A refused length leaves the array as it was, which the unchanged length of 1 confirms.
  EXPECT_EQ(a.setLength(-1), BASE_ERR_RANGE);
  EXPECT_EQ(a.length(), 1);
  ASSERT_EQ(a.setLength(0), BASE_OK);
  EXPECT_EQ(a.capacity(), 0);
}

TEST(PlainArrayTest, AddAndRemove) {
  PlainArray<long> a;
  int index = -1;
  for (long v : {10L, 20L, 30L}) ASSERT_EQ(a.add(v, &index), BASE_OK);
  // The out parameter receives the position of the element just added, so after three adds it
  // holds 2.
  EXPECT_EQ(index, 2);
  // Index 3 equals the length and is the first one out of range.
  EXPECT_EQ(a.removeAt(3), BASE_ERR_RANGE);
  EXPECT_EQ(a.removeAt(-1), BASE_ERR_RANGE);
  ASSERT_EQ(a.removeAt(0), BASE_OK);
  ASSERT_EQ(a.length(), 2);
  EXPECT_EQ(a[0], 20);
  EXPECT_EQ(a[1], 30);
  a.removeAt(1);
  a.removeAt(0);
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.capacity(), 0);  // the block is freed with the last element
  // The constructor's argument is a length, not a reserve: three zeroed elements exist at once.
  PlainArray<long> b(3);
  EXPECT_EQ(b.length(), 3);
  EXPECT_EQ(b[2], 0);
}

TEST(ObjectArrayTest, OwnsCopies) {
  ObjectArray<String> a;
  String s(L"one");
  a.add(s, nullptr);
  // Changing the source after the add must not reach the array, whose first element still reads
  // "one" below.
  s.concat(L"!");
  a.add(String(L"two"));
  a.add(String(L"three"));
  ASSERT_EQ(a.length(), 3);
  EXPECT_EQ(W(*a[0]), L"one");
  // The const subscript yields a reference to the element, the non-const one a pointer, hence the
  // missing star here.
  const ObjectArray<String>& c = a;
  EXPECT_EQ(W(c[1]), L"two");
  EXPECT_EQ(a.removeAt(5), BASE_ERR_RANGE);
  ASSERT_EQ(a.removeAt(0), BASE_OK);
  EXPECT_EQ(W(*a[0]), L"two");
  EXPECT_EQ(W(*a[1]), L"three");
}

TEST(ByteArrayTest, CopyAndFillAreBounded) {
  const char src[] = "abcd";
  ByteArray four(src, 4);
  ByteArray dst(4);
  dst.fill(0, 0, 4);
  // The arguments are source position, target position and count. Bytes 2 to 4 would overrun the
  // four-byte source, so nothing is copied; the request is not cut down to the two bytes that
  // exist.
  EXPECT_EQ(dst.copy(four, 2, 0, 3), 0);
  EXPECT_EQ(dst.copy(four, -1, 0, 1), 0);
  // With a raw pointer the source length is unknown and only the target bounds the copy: from
  // position 3 of 4 there is room for one of the ten bytes.
  EXPECT_EQ(dst.copy("0123456789", 3, 10), 1);
  EXPECT_EQ(dst[3], '0');
  EXPECT_EQ(dst.copy("xy", 4, 2), 0);
  EXPECT_EQ(dst.copy("xy", -1, 2), 0);
  EXPECT_EQ(dst.copy(four, 1, 0, 3), 3);
  EXPECT_EQ(std::memcmp(dst.getData(), "bcd0", 4), 0);
  // A fill is cut at the end of the array: 100 bytes asked from position 2 of 4 become 2.
  EXPECT_EQ(dst.fill('z', 2, 100), 2);
  EXPECT_EQ(std::memcmp(dst.getData(), "bczz", 4), 0);
  EXPECT_EQ(dst.fill('z', 4, 1), 0);
  ByteArray copy(dst);
  EXPECT_EQ(copy.length, 4);
  EXPECT_EQ(std::memcmp(copy.getData(), "bczz", 4), 0);
}

TEST(ByteArrayDeathTest, LengthMustBePositive) {
  EXPECT_DEATH({ ByteArray b(0); }, "len > 0");
}

TEST(CharBufferTest, CopiesShareUntilWritten) {
  CharBuffer a(4);
  wchar_t* pa = a.getBuffer();
  // The characters go in before the copy is made. A write through this kept pointer while the
  // block is shared would show in both buffers, because only getBuffer separates them.
  for (int i = 0; i < 4; ++i) pa[i] = L'a' + i;
  CharBuffer b(a);
  EXPECT_EQ(a.getShareCount(), 2);
  wchar_t* pb = b.getBuffer();  // writes go to a private copy
  EXPECT_NE(pa, pb);
  pb[0] = L'X';
  EXPECT_EQ(a.getBuffer()[0], L'a');
  EXPECT_EQ(a.getShareCount(), 1);
  EXPECT_EQ(b.getShareCount(), 1);
  CharBuffer c;
  EXPECT_EQ(c.getCapacity(), 0);
  c = a;
  EXPECT_EQ(a.getShareCount(), 2);
  // Resizing a shared buffer also separates it: c gets its own block with the four characters and
  // a zeroed tail, and the share count of a falls back to 1.
  wchar_t* pc = c.resizeBuffer(6);
  EXPECT_EQ(c.getCapacity(), 6);
  EXPECT_EQ(std::wstring(pc, 4), L"abcd");
  EXPECT_EQ(pc[4], 0);
  EXPECT_EQ(a.getShareCount(), 1);
  EXPECT_EQ(std::wstring(a.getBuffer(), 4), L"abcd");
  // Ensuring less than the present capacity does not shrink the buffer.
  c.ensureBuffer(3);
  EXPECT_EQ(c.getCapacity(), 6);
}

TEST(CharBufferTest, ResizeBelowOneGivesAnEmptyArray) {
  struct Case {
    int n, capacity;
  } cases[] = {{0, 0}, {-1, 0}, {-100, 0}, {1, 1}};
  for (const Case& k : cases) {
    CharBuffer b(4);
    wmemcpy(b.getBuffer(), L"abcd", 4);
    EXPECT_NE(b.resizeBuffer(k.n), nullptr) << k.n;
    EXPECT_EQ(b.getCapacity(), k.capacity) << k.n;
    // Only a capacity of 1 leaves a character to read; the other cases have no element at all.
    if (k.capacity == 1) {
      EXPECT_EQ(b.getBuffer()[0], L'a');
    }
    // The empty array grows again on demand.
    wchar_t* p = b.ensureBuffer(2);
    EXPECT_EQ(b.getCapacity(), 2) << k.n;
    EXPECT_EQ(p[1], 0) << k.n;
  }
}

TEST(CharBufferTest, NullCounterStaysPositive) {
  // The counter is shared by the whole process, so the test compares it with its starting value
  // instead of assuming zero.
  int before = ReferenceCount::nullReferenceCount;
  {
    CharBuffer a, b, c;
    EXPECT_EQ(ReferenceCount::nullReferenceCount, before + 3);
  }
  EXPECT_EQ(ReferenceCount::nullReferenceCount, before);
}

TEST(CharacterTest, Digits) {
  EXPECT_EQ(Character::forDigit(11, 16), L'b');
  EXPECT_EQ(Character::forDigit(36, 36), 0);
  EXPECT_EQ(Character::forDigit(1, 37), 0);
  EXPECT_EQ(Character::forDigit(15, 10), L'f');  // the digit is not compared with the radix
  // Digits of other scripts count only in radix 10: 0x0967, the Devanagari one, gives 1 there but
  // -1 in radix 16. Letters count in either case, and a value not below the radix gives -1, as do
  // radixes 1 and 37.
  struct Case {
    wchar_t ch;
    int radix, want;
  } cases[] = {
      {L'7', 8, 7},     {L'8', 8, -1},     {0x0967, 10, 1}, {0x0967, 16, -1}, {L'Z', 36, 35},
      {L'z', 36, 35},   {L'a', 10, -1},    {0x0F29, 10, 9}, {0x0F2A, 10, -1}, {L'1', 1, -1},
      {L'1', 37, -1},   {0x0E50, 10, 0},   {L'-', 10, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Character::digit(c.ch, c.radix), c.want) << (int)c.ch;
  Character x(L'x'), y(L'x');
  EXPECT_TRUE(x.equals(&y));
  Character other(L'y');
  EXPECT_FALSE(x.equals(&other));
  EXPECT_FALSE(x.equals(nullptr));
  const String text(L"x");
  EXPECT_FALSE(x.equals(&text));  // not a Character, whatever its first character
  EXPECT_EQ(x.hashCode(), (long)L'x');
  EXPECT_EQ(W(x.toString()), L"x");
}

TEST(LongTest, Arithmetic) {
  // The low half comes first and is unsigned, the high half is signed. Adding 1 to a full low half
  // must carry into the high one, and the subtraction below must borrow it back.
  Long a(0xFFFFFFFFu, 0);
  a += Long(1, 0);
  EXPECT_EQ(a.low(), 0u);
  EXPECT_EQ(a.high(), 1);
  a -= Long(1, 0);
  EXPECT_EQ(a, Long(0xFFFFFFFFu, 0));
  EXPECT_TRUE(Long(0xFFFFFFFFu, -1) < Long(0, 0));
  EXPECT_TRUE(Long(0, 1) > Long(0xFFFFFFFFu, 0));
  Long m(3, 0);
  m *= 1000000000;
  EXPECT_EQ(m.toInt64(), 3000000000LL);
  m *= -2;
  EXPECT_EQ(m.toInt64(), -6000000000LL);
  // Division truncates towards zero: -6000000000 / 7 is about -857142857.14 and gives -857142857.
  m /= 7;
  EXPECT_EQ(m.toInt64(), -857142857LL);
  Long z;
  z /= 5;
  EXPECT_EQ(z.toInt64(), 0);
  Long d(10, 0);
  // Dividing by zero leaves the value unchanged and does not trap.
  d /= 0;
  EXPECT_EQ(d.toInt64(), 10);
  Long s(1, 0);
  s <<= 33 - 2;
  EXPECT_EQ(s.toInt64(), 1LL << 31);
  s <<= 0;
  EXPECT_EQ(s.toInt64(), 1LL << 31);
  Long n(0, (int32_t)0x80000000);
  // The right shift copies the sign bit, so 0x80000000 in the high half becomes 0xF8000000.
  n >>= 4;
  EXPECT_EQ(n.high(), (int32_t)0xF8000000);
  EXPECT_EQ((Long(6, 0) * Long(7, 0)).toInt64(), 42);
  EXPECT_EQ((Long(6, 0) / Long(4, 0)).toInt64(), 1);
  EXPECT_EQ((Long(6, 0) - Long(7, 0)).toInt64(), -1);
  Long bits(0xF0F0F0F0u, 0x0F);
  bits &= Long(0xFF00FF00u, 0xFF);
  EXPECT_EQ(bits, Long(0xF000F000u, 0x0F));
  bits |= Long(1, 0x10);
  bits ^= Long(1, 0);
  EXPECT_EQ(bits, Long(0xF000F000u, 0x1F));
}

TEST(TimestampTest, Normalises) {
  Timestamp a(1, 900000000), b(0, 200000000);
  Timestamp c = a + b;
  EXPECT_EQ(c.seconds, 2);
  EXPECT_EQ(c.nanoseconds, 100000000);
  // Nanoseconds stay non-negative even when the result is negative: 0.2 s - 1.9 s = -1.7 s is held
  // as -2 s plus 300000000 ns.
  Timestamp d = b - a;
  EXPECT_EQ(d.seconds, -2);
  EXPECT_EQ(d.nanoseconds, 300000000);
  EXPECT_DOUBLE_EQ(Timestamp(2, 500000).ToMilliseconds(), 2000.5);
  Timestamp e = Timestamp(1, 500000000) * 3.0;
  EXPECT_EQ(e.seconds, 4);
  EXPECT_EQ(e.nanoseconds, 500000000);
  Timestamp f = Timestamp(3, 0) / 2.0;
  EXPECT_EQ(f.seconds, 1);
  EXPECT_EQ(f.nanoseconds, 500000000);
  Timestamp now = Timestamp::GetCurrentTimestamp();
  EXPECT_GT(now.seconds, 1600000000);
  // The clock is read in microseconds, so the last three digits of the nanoseconds are zero.
  EXPECT_EQ(now.nanoseconds % 1000, 0);
}

TEST(CronographTest, CountsIntervals) {
  int id = Cronograph::create();
  ASSERT_GE(id, 0);
  Cronograph* c = Cronograph::getInstance(id);
  EXPECT_EQ(c->count, 0);
  c->start();
  c->stop();
  c->start();
  c->stop();
  EXPECT_EQ(c->count, 2);
  // Two starts and stops in a row may fall within one clock tick, so a total of zero is accepted.
  EXPECT_GE(c->total.seconds, 0);
  EXPECT_EQ(Cronograph::create(), id + 1);
  // Timers live as long as the process and the table's block goes at exit without them:
  // the test hands its own two back, so the leak check at exit finds nothing.
  free(Cronograph::getInstance(id + 1));
  free(c);
}

std::vector<std::wstring> Split(const wchar_t* line) {
  ArgsTokenizer t(line);
  std::vector<std::wstring> out;
  for (int i = 0; i < t.count(); ++i) out.push_back(W(*t.getStringAt(i)));
  return out;
}

TEST(ArgsTokenizerTest, SplitsLines) {
  using V = std::vector<std::wstring>;
  // The literal with \x01 is split in two because a hex escape takes in every hex digit after it,
  // and the c would become part of the character.
  struct Case {
    const char* name;
    const wchar_t* line;
    V want;
  } cases[] = {
      {"quotes group and vanish", L"a \"b c\" 'd'e", V{L"a", L"b c", L"de"}},
      {"trailing blank gives an empty argument", L"a ", V{L"a", L""}},
      {"empty line", L"", V{}},
      {"either mark closes", L"\"x y' z", V{L"x y", L"z"}},
      {"tabs and controls are blanks", L"a\tb\x01" L"c", V{L"a", L"b", L"c"}},
      {"leading blanks", L"   a", V{L"a"}},
      {"unclosed quote runs to the end", L"\"a b", V{L"a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.want) << c.name;
  ArgsTokenizer narrow("p  q");
  EXPECT_EQ(narrow.count(), 2);
  ArgsTokenizer str(String(L"one"));
  EXPECT_EQ(str.count(), 1);
  const char* argv[] = {"a", "skip", "b", "skip", "c"};
  // This constructor takes every second entry, starting with the first: of five entries, indexes
  // 0, 2 and 4 remain.
  ArgsTokenizer every(5, argv);
  ASSERT_EQ(every.count(), 3);
  EXPECT_EQ(W(*every.getStringAt(2)), L"c");
}

TEST(ArgsTokenizerTest, SingleLine) {
  ArgsTokenizer t(L"a \"b c\"");
  // Only an argument containing a blank is wrapped in the given mark. With 0 no mark is written,
  // and the line no longer shows that "b c" was one argument.
  EXPECT_EQ(W(t.toSingleLine(L'"')), L"a \"b c\"");
  EXPECT_EQ(W(t.toSingleLine(0)), L"a b c");
}

}  // namespace
