// The fixed-size byte buffer with its cursor.
#include <gtest/gtest.h>

#include <cstring>

#include "common/ut/DFccBuffer.h"

namespace {

TEST(FccBuffer, WithoutBlock) {
  DFccBuffer b(0);
  EXPECT_EQ(b.base, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.BytesLeftToRead(), 0u);
  EXPECT_EQ(b.BytesLeftToWrite(), 0u);
}

TEST(FccBuffer, Cursor) {
  DFccBuffer b(64);
  ASSERT_NE(b.base, nullptr);
  EXPECT_EQ(b.capacity, 64u);
  EXPECT_EQ(b.userField, 0u);
  EXPECT_EQ(b.IsBufferReadOnly(), 0);
  EXPECT_EQ(b.BytesLeftToWrite(), 64u);
  memcpy(b.cursor, "0123456789", 10);
  b.cursor += 10;
  b.dataLen = 10;
  EXPECT_EQ(b.BytesLeftToWrite(), 54u);
  b.SetBufferReadOnly();
  EXPECT_EQ(b.IsBufferReadOnly(), 1);
  b.cursor = b.base + 4;
  EXPECT_EQ(b.BytesLeftToRead(), 6u);
  b.SetBufferWriteOnly();
  EXPECT_EQ(b.IsBufferReadOnly(), 0);
  b.ResetBuffer();
  EXPECT_EQ(b.cursor, b.base);
  EXPECT_EQ(b.BytesLeftToRead(), 0u);
  EXPECT_EQ(b.BytesLeftToWrite(), b.capacity);
  EXPECT_NE(b.base, nullptr);
}

}  // namespace
