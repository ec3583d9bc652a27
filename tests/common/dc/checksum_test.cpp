#include "common/dc/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> hashOf(const std::string& s) {
  uint32_t st[8];
  dsHashSeed(st);
  dsHash64(reinterpret_cast<const unsigned char*>(s.data()), s.size(), st);
  return std::vector<uint32_t>(st, st + 8);
}

}  // namespace

TEST(Hash, KnownVectors) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<uint32_t> state;
  };
  const Row rows[] = {
      {"empty", "", {0x1367df5a, 0x95d90059, 0xc3163e4b, 0x0f421ad8, 0xd92a4a78, 0xa51a3c49, 0xc4efea1b, 0x30609119}},
      {"abc", "abc", {0x317155d9, 0x4d1391e6, 0x8f57055f, 0xf3210d3a, 0x9fdbf7ce, 0xe1e1d909, 0x4d68dc89, 0x7d95ada1}},
      {"32 a", std::string(32, 'a'),
       {0x6938de01, 0x1f4039ed, 0x202c8a08, 0x9cb95dc3, 0xdaf8dc78, 0x4f41a6d2, 0xf2761449, 0x64f58bd5}},
  };
  for (const Row& r : rows) EXPECT_EQ(hashOf(r.input), r.state) << r.name;
}

TEST(Hash, TailBytesAndBothWidths) {
  // A 31-byte input's last three bytes land in the upper bytes of s7; a 33-byte
  // input's single tail byte in the low byte of s0.  Changing any byte changes the
  // state, and the 32-bit form agrees with the 64-bit one.
  for (size_t len : {size_t{31}, size_t{33}, size_t{64}, size_t{95}}) {
    std::string s(len, '\0');
    for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>(i * 13 + 5);
    const auto base = hashOf(s);
    for (size_t i = 0; i < len; ++i) {
      std::string t = s;
      t[i] ^= 0x40;
      EXPECT_NE(hashOf(t), base) << len << " byte " << i;
    }
    uint32_t st[8];
    dsHashSeed(st);
    dsHash32(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint32_t>(len), st);
    EXPECT_EQ(std::vector<uint32_t>(st, st + 8), base);
  }
  // The length counts: 31 zero bytes and 30 zero bytes differ.
  EXPECT_NE(hashOf(std::string(31, '\0')), hashOf(std::string(30, '\0')));
}
