// Narrow/wide buffers, the two-width sync buffer and the shared buffer.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "common/string/zorstr.h"

namespace {

// These are the UTF-8 bytes of U+00E9 and U+20AC. As macros they join neighbouring literals
// without running into them: written in one piece, "\xa9bc" would take b and c as further hex
// digits.
#define E_ACUTE "\xc3\xa9"
#define EURO "\xe2\x82\xac"

// The expected texts are UTF-8, so each test runs under C.UTF-8; where that locale is missing, the
// fatal assertion in SetUp keeps the test body from running. The locale belongs to the whole
// process, hence the reset in TearDown.
class Buffers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void TearDown() override { setlocale(LC_ALL, "C"); }
};
using BuffersDeathTest = Buffers;

// Capacities are 16 doubled until the request fits: 17 gives 32, 33 gives 64, and an exact 16 or
// 1024 is not raised. A request of 0 still yields 16.
TEST_F(Buffers, CalcNewCapacity) {
  struct Row {
    int n;
    int cap;
  } rows[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {33, 64}, {1000, 1024}, {1024, 1024}};
  for (const Row& r : rows) EXPECT_EQ(DBuffer::calcNewCapacity(r.n), r.cap) << r.n;
}

// A buffer that was never assigned has no storage at all, so its data pointer is null. The first
// assign of "hello" needs 6 places with the terminator and gets 16.
TEST_F(Buffers, GrowKeepsOrDropsContents) {
  DCharBuffer b;
  EXPECT_EQ(b.getCapacity(), 0);
  EXPECT_EQ(b.getData(), nullptr);
  b.assign("hello", -1, 0);
  EXPECT_EQ(b.getCapacity(), 16);
  char* before = b.getData();
  b.grow(10, 1);  // already large enough
  EXPECT_EQ(b.getData(), before);
  // 40 does not fit in 16 and rounds up to 64; the text must survive the change of storage.
  b.grow(40, 1);
  EXPECT_EQ(b.getCapacity(), 64);
  EXPECT_STREQ(b.getData(), "hello");
  DWCharBuffer w;
  w.assign(L"abc", -1, 0);
  w.grow(100, 1);
  EXPECT_EQ(w.getCapacity(), 128);
  EXPECT_STREQ(w.getData(), L"abc");
  EXPECT_EQ(b.isChar(), 1);
  EXPECT_EQ(w.isChar(), 0);
}

// The length counts only when exact is set: the second row passes 2 and still gets all six
// characters. With exact set, -1 means the whole text, and a length beyond the terminator stops at
// the terminator.
TEST_F(Buffers, AssignSameWidthExactAndWhole) {
  struct Row {
    const char* name;
    const char* text;
    int length;
    int exact;
    const char* expect;
  } rows[] = {
      {"whole text", "abcdef", -1, 0, "abcdef"},
      {"length below text, not exact", "abcdef", 2, 0, "abcdef"},
      {"exact cut", "abcdef", 3, 1, "abc"},
      {"exact -1 means whole", "abcdef", -1, 1, "abcdef"},
      {"exact longer than text", "ab", 5, 1, "ab"},
  };
  for (const Row& r : rows) {
    DCharBuffer b;
    b.assign(r.text, r.length, r.exact);
    EXPECT_STREQ(b.getData(), r.expect) << r.name;
    // Widening char by char is enough here because the rows are plain ASCII.
    std::wstring wt(r.text, r.text + strlen(r.text)), we(r.expect, r.expect + strlen(r.expect));
    DWCharBuffer w;
    w.assign(wt.c_str(), r.length, r.exact);
    EXPECT_EQ(std::wstring(w.getData()), we) << r.name;
  }
}

// Across widths an exact length counts units of the target, not of the source: bytes when the
// result is narrow, wide characters when it is wide.
TEST_F(Buffers, AssignConvertsBetweenWidths) {
  DCharBuffer n;
  n.assign(L"a\u00e9\u20ac", -1, 0);
  EXPECT_STREQ(n.getData(), "a" E_ACUTE EURO);
  n.assign(L"a\u00e9\u20ac", 3, 1);  // exact: three bytes
  EXPECT_STREQ(n.getData(), "a" E_ACUTE);
  // "abc" takes three of the four bytes and U+00E9 needs two, so it is dropped whole rather than
  // split.
  n.assign(L"abc\u00e9", 4, 1);  // the last character does not fit whole
  EXPECT_STREQ(n.getData(), "abc");
  n.assign(L"ok\xD800tail", -1, 0);  // no narrow form: the text ends there
  EXPECT_STREQ(n.getData(), "ok");
  DWCharBuffer w;
  w.assign("x" E_ACUTE EURO, -1, 0);
  EXPECT_STREQ(w.getData(), L"x\u00e9\u20ac");
  // Two wide characters are x and U+00E9, which are three bytes of the source; a count in source
  // bytes would have cut the second one.
  w.assign("x" E_ACUTE EURO, 2, 1);
  EXPECT_STREQ(w.getData(), L"x\u00e9");
  // The byte 0xff cannot occur in UTF-8, so the wide text ends before it. The literal is split so
  // that c and d are not read as hex digits.
  w.assign("ab\xff" "cd", -1, 0);
  EXPECT_STREQ(w.getData(), L"ab");
}

TEST_F(Buffers, OperatorAssignConverts) {
  DCharBuffer n;
  n.assign("h" E_ACUTE "llo", -1, 0);
  DWCharBuffer w;
  w = n;
  EXPECT_STREQ(w.getData(), L"h\u00e9llo");
  DCharBuffer n2;
  n2 = w;
  EXPECT_STREQ(n2.getData(), "h" E_ACUTE "llo");
  DCharBuffer empty, target;
  // The source has a null data pointer, yet the target ends up with an empty string, not with
  // null.
  target = empty;
  EXPECT_STREQ(target.getData(), "");
}

// Current 0 is the narrow width, and "other stale" means the wide form is not in step with it. A
// size of 0 allocates nothing, but the constant read still gives "".
TEST_F(Buffers, SyncBufferStartsNarrowAndStale) {
  DSyncBuffer s(20);
  EXPECT_EQ(s.getCurrent(), 0);
  EXPECT_EQ(s.isLocked(), 0);
  EXPECT_EQ(s.isOtherStale(), 1);
  EXPECT_EQ(s.narrowBuffer().getCapacity(), 32);
  DSyncBuffer none(0);
  EXPECT_EQ(none.narrowBuffer().getCapacity(), 0);
  EXPECT_STREQ(none.getConstData(), "");
}

TEST_F(Buffers, WideWriteConvertsBackOnceAtUnlock) {
  DSyncBuffer s(1);
  s.lock(DSTR_NARROW);
  s.narrowBuffer().assign("abc", -1, 0);
  s.unlock();
  EXPECT_EQ(s.isOtherStale(), 1);
  // Locking for the other width converts first: the wide side shows the "abc" written under the
  // narrow lock.
  s.lock(DSTR_WIDE);
  EXPECT_EQ(s.getCurrent(), 1);
  EXPECT_STREQ(s.getWCharData(), L"abc");
  s.wideBuffer().assign(L"x\u00e9y", -1, 0);
  s.unlock();
  EXPECT_EQ(s.getCurrent(), 0);
  EXPECT_EQ(s.isOtherStale(), 0) << "the unlock converted back";
  const wchar_t* before = s.wideBuffer().getData();
  EXPECT_STREQ(s.getConstData(), "x" E_ACUTE "y");
  EXPECT_EQ(s.getConstWData(), before) << "no second conversion";
  EXPECT_EQ(s.isOtherStale(), 0);
}

// Locks of one width nest by count. The first unlock goes from 2 to 1 and leaves the buffer wide
// for the outer holder; the return to narrow comes with the last one.
TEST_F(Buffers, NestedLocksKeepWidth) {
  DSyncBuffer s(1);
  s.lock(DSTR_WIDE);
  s.lock(DSTR_WIDE);
  EXPECT_EQ(s.getLockCount(), 2);
  s.unlock();
  EXPECT_EQ(s.getCurrent(), 1);
  s.unlock();
  EXPECT_EQ(s.getCurrent(), 0);
  EXPECT_EQ(s.isLocked(), 0);
}

// GoogleTest runs suites whose name ends in DeathTest before the others, and the threadsafe style
// starts the binary anew for each statement. The patterns match the text of the failed check, so
// rewording a condition in the buffer code breaks them.
TEST_F(BuffersDeathTest, PreconditionsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        DSyncBuffer s(1);
        s.getData();
      },
      "isLocked \\(\\) && current == 0");
  EXPECT_DEATH(
      {
        DSyncBuffer s(1);
        s.lock(DSTR_NARROW);
        s.getWCharData();
      },
      "isLocked \\(\\) && current == 1");
  EXPECT_DEATH(
      {
        DSyncBuffer s(1);
        s.lock(DSTR_NARROW);
        s.lock(DSTR_WIDE);
      },
      "current == type");
  // A shared buffer refuses a capacity of 0, which DSyncBuffer accepts.
  EXPECT_DEATH({ new DSharedBuffer(0); }, "minCapacity > 0");
  // The second reference raises the count to 2, and unlock insists on a sole owner.
  EXPECT_DEATH(
      {
        DSharedBuffer* b = new DSharedBuffer(1);
        b->getReference();
        b->unlock(1);
      },
      "refcount == 1");
  EXPECT_DEATH(
      {
        DSharedBuffer* b = new DSharedBuffer("abc", -1, -1);
        b->move(0, 1, 1);
      },
      "isLocked \\(\\)");
  EXPECT_DEATH(
      {
        DSharedBuffer* b = new DSharedBuffer("abc", -1, -1);
        b->lock(DSTR_NARROW);
        b->move(2, 1, 5);
      },
      "count > 0 && index >= 0");
  // Index 1 moved by -2 would land at -1, before the start of the text.
  EXPECT_DEATH(
      {
        DSharedBuffer* b = new DSharedBuffer("abc", -1, -1);
        b->lock(DSTR_NARROW);
        b->move(1, -2, 1);
      },
      "index \\+ offset >= 0");
}

// A new shared buffer belongs to its creator with a count of 1, which is given back through
// releaseReference, not delete.
TEST_F(Buffers, SharedBufferStartsEmpty) {
  DSharedBuffer* b = new DSharedBuffer(1);
  EXPECT_STREQ(b->getConstData(), "");
  EXPECT_EQ(b->getCurrent(), 0);
  EXPECT_EQ(b->getRefCount(), 1);
  EXPECT_EQ(b->getByteLen(), 0);
  b->releaseReference();
}

TEST_F(Buffers, SharedBufferFromTexts) {
  DSharedBuffer* a = new DSharedBuffer("a" E_ACUTE "bc", -1, -1);
  // Five bytes but four characters, as U+00E9 takes two bytes.
  EXPECT_EQ(a->getByteLen(), 5);
  EXPECT_EQ(a->getCharLen(), 4);
  DSharedBuffer* part = new DSharedBuffer("abcdef", 3, 3);
  EXPECT_STREQ(part->getConstData(), "abc");
  DSharedBuffer* w = new DSharedBuffer(L"\u20acx", -1, 0);
  EXPECT_STREQ(w->getConstData(), EURO "x");
  EXPECT_STREQ(w->getConstWData(), L"\u20acx");
  a->releaseReference();
  part->releaseReference();
  w->releaseReference();
}

TEST_F(Buffers, LockingASharedBufferCopiesOnWrite) {
  DSharedBuffer* a = new DSharedBuffer("text", -1, -1);
  DSharedBuffer* b = a->getReference();
  ASSERT_EQ(b, a);
  EXPECT_EQ(a->getRefCount(), 2);
  // Locking a shared buffer gives up the caller's reference and returns a private copy, so only
  // the returned pointer may be used from here on. That is why a and mine are released at the end,
  // but not b.
  DSharedBuffer* mine = b->lock(DSTR_NARROW);
  EXPECT_NE(mine, a);
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_EQ(mine->getRefCount(), 1);
  EXPECT_STREQ(mine->getCharData(), "text");
  mine->getCharData()[0] = 'n';
  mine->unlock(1);
  EXPECT_STREQ(mine->getConstData(), "next");
  EXPECT_STREQ(a->getConstData(), "text");
  // A buffer that is not shared is locked in place.
  DSharedBuffer* same = a->lock(DSTR_WIDE);
  EXPECT_EQ(same, a);
  same->unlock(0);
  a->releaseReference();
  mine->releaseReference();
}

// A locked buffer may be written at any moment, so getReference hands out a copy instead of
// sharing it. Both counts are then 1 and each buffer is released on its own.
TEST_F(Buffers, GetReferenceOfLockedBufferCopies) {
  DSharedBuffer* a = new DSharedBuffer("abc", -1, -1);
  a = a->lock(DSTR_NARROW);
  DSharedBuffer* r = a->getReference();
  EXPECT_NE(r, a);
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_STREQ(r->getConstData(), "abc");
  a->unlock(0);
  a->releaseReference();
  r->releaseReference();
}

TEST_F(Buffers, AssignReplacesOrDetaches) {
  DSharedBuffer* a = new DSharedBuffer("abc", -1, -1);
  // Reading the wide form first builds it, so that the assign below has an outdated wide text to
  // replace.
  EXPECT_STREQ(a->getConstWData(), L"abc");
  EXPECT_EQ(a->assign("xy" E_ACUTE, -1, -1), a);
  EXPECT_STREQ(a->getConstData(), "xy" E_ACUTE);
  EXPECT_STREQ(a->getConstWData(), L"xy\u00e9") << "the wide form is rebuilt after assign";
  EXPECT_EQ(a->assign("hello", 2, 2), a);
  EXPECT_STREQ(a->getConstData(), "he");
  DSharedBuffer* b = a->getReference();
  // With two references the assign cannot work in place: it returns a new buffer, and b's
  // reference to the old one is gone.
  DSharedBuffer* c = b->assign(L"wide", 4, 0);
  EXPECT_NE(c, a);
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_STREQ(c->getConstData(), "wide");
  EXPECT_STREQ(a->getConstData(), "he");
  a->releaseReference();
  c->releaseReference();
}

TEST_F(Buffers, MoveTailLeftAndRight) {
  DSharedBuffer* a = new DSharedBuffer("abcdef", -1, -1);
  a = a->lock(DSTR_NARROW);
  // The arguments are index, offset and count, where -1 takes everything up to and including the
  // terminator. "def" goes from 3 to 1, over "bc".
  a->move(3, -2, -1);  // "def" and the terminator two bytes left
  EXPECT_STREQ(a->getCharData(), "adef");
  a->unlock(1);
  DSharedBuffer* b = new DSharedBuffer(1);
  b = b->assign("0123456789abcde", -1, -1);  // 15 bytes in 16
  ASSERT_EQ(b->narrowBuffer().getCapacity(), 16);
  b = b->lock(DSTR_NARROW);
  // The tail "abcde" and its terminator, 6 bytes, would end at 10 + 3 + 6 = 19, beyond the 16
  // available. The data pointer must be fetched again afterwards, since growing can change it.
  b->move(10, 3, -1);  // grows first
  EXPECT_GE(b->narrowBuffer().getCapacity(), 10 + 3 + 6 + 1);
  // This fills just the three-byte gap; the terminator has already moved with the tail.
  memcpy(b->getCharData() + 10, "XYZ", 3);
  EXPECT_STREQ(b->getCharData(), "0123456789XYZabcde");
  b->move(0, 0, 2);  // offset 0 moves nothing
  EXPECT_STREQ(b->getCharData(), "0123456789XYZabcde");
  b->unlock(1);
  a->releaseReference();
  b->releaseReference();
}

}  // namespace
