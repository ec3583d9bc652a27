// The bounded read cursor: each typed take at, and one byte short of, the bytes left.
#include "common/com/wire/vbcursor.h"

#include <gtest/gtest.h>

namespace {

// Nine distinct ascending bytes, one more than the widest take needs, so the expected values fix
// both position and byte order: 0x0102 at offset 0 can come from a big-endian read alone.
const unsigned char kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(VbCursor, TakesAtAndPastTheEnd) {
  struct Row {
    const char* name;
    size_t len;   // bytes the cursor is given
    int width;    // 1, 2, 4, 8, or 0 for the 32-bit pair
    bool ok;
    uint64_t value;
  } rows[] = {
      {"U8Fits", 1, 1, true, 0x01},
      {"U8OnNothing", 0, 1, false, 0},
      {"U16Fits", 2, 2, true, 0x0102},
      {"U16OneShort", 1, 2, false, 0},
      {"U32Fits", 4, 4, true, 0x01020304},
      {"U32OneShort", 3, 4, false, 0},
      {"U64Fits", 8, 8, true, 0x0102030405060708ull},
      {"U64OneShort", 7, 8, false, 0},
      {"PairFits", 8, 0, true, 0x0102030405060708ull},
      {"PairOneShort", 7, 0, false, 0},
  };
  for (const Row& r : rows) {
    vbCursor c(kBytes, r.len);
    uint64_t got = 0;
    bool ok = false;
    // Width 0 reaches the default branch because the pair writes straight into the 64-bit result:
    // the first four bytes become the high half, 0x01020304, and the next four the low half,
    // 0x05060708.
    switch (r.width) {
      case 1: { uint8_t v = 0; ok = c.U8(&v); got = v; break; }
      case 2: { uint16_t v = 0; ok = c.U16(&v); got = v; break; }
      case 4: { uint32_t v = 0; ok = c.U32(&v); got = v; break; }
      case 8: { uint64_t v = 0; ok = c.U64(&v); got = v; break; }
      default: ok = c.U32Pair(&got); break;
    }
    EXPECT_EQ(ok, r.ok) << r.name;
    // The typed variable starts at 0 and is copied out even when the take fails, so a partly
    // assembled value would show here.
    EXPECT_EQ(got, r.value) << r.name;
    // A failed take takes nothing.
    EXPECT_EQ(c.left(), ok ? r.len - (r.width ? r.width : 8) : r.len) << r.name;
  }
}

TEST(VbCursor, SkipAndTakeMoveTogether) {
  vbCursor c(kBytes, sizeof kBytes);
  const unsigned char* p = nullptr;
  ASSERT_TRUE(c.Skip(3));
  ASSERT_TRUE(c.Take(2, &p));
  EXPECT_EQ(p, kBytes + 3);
  EXPECT_FALSE(c.Take(5, &p)) << "four bytes are left";
  EXPECT_EQ(p, kBytes + 3) << "a failed take leaves the out pointer";
  // This fits just because the failed take did not move the cursor: 9 - 3 - 2 leaves 4.
  EXPECT_TRUE(c.Skip(4));
  EXPECT_EQ(c.left(), 0u);
  EXPECT_FALSE(c.Skip(1));
}

TEST(VbCursor, FromStartsAtAnOffsetAndHoldsNothingPastTheEnd) {
  struct Row {
    const char* name;
    size_t off;
    bool u16ok;
    uint16_t value;
  } rows[] = {
      {"AtStart", 0, true, 0x0102},
      {"LastPairFits", 7, true, 0x0809},
      {"OneByteLeft", 8, false, 0},
      {"AtEnd", 9, false, 0},
      {"PastEnd", 10, false, 0},
      {"FarPastEnd", static_cast<size_t>(-1), false, 0},
  };
  const vbCursor whole(kBytes, sizeof kBytes);
  for (const Row& r : rows) {
    vbCursor c = whole.From(r.off);
    uint16_t v = 0;
    EXPECT_EQ(c.U16(&v), r.u16ok) << r.name;
    EXPECT_EQ(v, r.value) << r.name;
    // Adding back the two bytes of a successful take gives the count From started with: offset 7
    // leaves 0 + 2 = 9 - 7. Offsets beyond the end must give 0, not a wrapped difference such as 9
    // - 10.
    EXPECT_EQ(c.left() + (r.u16ok ? 2 : 0), r.off <= sizeof kBytes ? sizeof kBytes - r.off : 0) << r.name;
  }
  EXPECT_EQ(whole.left(), sizeof kBytes) << "From leaves the cursor it is taken from";
}

}  // namespace
