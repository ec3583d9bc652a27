// Compressed integers and null bitmaps of the record tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scanner/fsscan/fscommon/Encoding.h"

namespace {

// Each byte carries seven bits of the value in its upper bits, most significant group first; the
// lowest bit is set while more bytes follow.
struct VarintCase {
  uint64_t value;
  std::vector<unsigned char> bytes;
};

// 300 is 2 * 128 + 44, so its bytes are 2 * 2 + 1 = 0x05 and 44 * 2 = 0x58. The pairs 127/128 and
// 16383/16384 stand on both sides of a step in length.
const VarintCase kVarints[] = {
    {0, {0x00}},
    {1, {0x02}},
    {127, {0xFE}},
    {128, {0x03, 0x00}},
    {200, {0x03, 0x90}},
    {300, {0x05, 0x58}},
    {16383, {0xFF, 0xFE}},
    {16384, {0x03, 0x01, 0x00}},
    {UINT64_MAX, {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
};

TEST(Varint, ByteExactTable) {
  for (const VarintCase& c : kVarints) {
    unsigned char buf[12];
    memset(buf, 0xAA, sizeof buf);
    // The encoding is right-aligned: compressInt returns the index of the first byte, so 300 in a
    // buffer of 12 starts at index 10.
    int first = compressInt(c.value, buf, sizeof buf);
    ASSERT_EQ(first, static_cast<int>(sizeof buf - c.bytes.size())) << c.value;
    EXPECT_EQ(std::vector<unsigned char>(buf + first, buf + sizeof buf), c.bytes) << c.value;
    EXPECT_EQ(buf[0], 0xAA);  // nothing written before the first byte
    EXPECT_EQ(decompressInt(buf + first), c.value);
    uint64_t v = 0;
    unsigned used = 0;
    ASSERT_TRUE(decompressInt(buf + first, static_cast<unsigned>(c.bytes.size()), &v, &used));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(used, c.bytes.size());
  }
}

TEST(Varint, RefusedInputs) {
  unsigned char small[1];
  EXPECT_EQ(compressInt(200, small, 1), -1);
  // Both bytes have the lowest bit set, so the number does not end within the given length.
  const unsigned char unended[] = {0x03, 0x03};
  uint64_t v;
  unsigned used;
  EXPECT_FALSE(decompressInt(unended, 2, &v, &used));
  unsigned char eleven[11];
  memset(eleven, 0x03, sizeof eleven);
  eleven[10] = 0x00;
  EXPECT_FALSE(decompressInt(eleven, 11, &v, &used));  // over 10 bytes
  // Ten bytes whose first group pushes bits past 64.
  const unsigned char wide[] = {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  // Nine groups hold 63 bits, so the first of ten may bring only one more; 0x07 brings the group
  // 3, which needs two.
  EXPECT_FALSE(decompressInt(wide, 10, &v, &used));
}

TEST(Bitmap, MostSignificantBitFirst) {
  unsigned char bits[32] = {};
  setBit(0, bits);
  EXPECT_EQ(bits[0], 0x80);
  // Bit 9 lies in byte 9 / 8 = 1, one place below the top: 0x80 >> 1 = 0x40.
  setBit(9, bits);
  EXPECT_EQ(bits[1], 0x40);
  setBit(255, bits);
  EXPECT_EQ(bits[31], 0x01);
  EXPECT_TRUE(checkBit(0, bits));
  EXPECT_FALSE(checkBit(1, bits));
  EXPECT_TRUE(checkBit(9, bits));
  EXPECT_TRUE(checkBit(255, bits));
}

}  // namespace
