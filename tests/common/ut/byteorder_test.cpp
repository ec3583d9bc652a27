/*
 * Checks that 2, 4 and 8 byte integers are stored and read most significant byte first.
 */
#include "common/ut/base/byteorder.h"

#include <gtest/gtest.h>

TEST(ByteOrder, TwoIsMostSignificantFirst) {
  unsigned char b[2];
  SetTwo(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(GetTwo(b), 0x1234);
}

TEST(ByteOrder, FourReadsBigEndian) {
  // 0x0102 is 1 * 256 + 2 = 258.
  const unsigned char b[4] = {0x00, 0x00, 0x01, 0x02};
  EXPECT_EQ(GetFour(b), 258u);
  unsigned char o[4];
  SetFour(o, 0xFFFEFDFCu);
  EXPECT_EQ(o[0], 0xFF);
  EXPECT_EQ(o[3], 0xFC);
}

TEST(ByteOrder, EightRoundTripsUnaligned) {
  unsigned char b[9] = {};
  // Starts one byte in, so callers need not align their buffers.
  SetEight(b + 1, 0x0102030405060708ul);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[1 + i], i + 1) << "byte " << i;
  EXPECT_EQ(GetEight(b + 1), 0x0102030405060708ul);
}
