// CRC-32 of the verb checks: known vectors, argument checks, and zlib as oracle.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shared/util/kvtcrc.h"

namespace {

uint32_t reflect32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i)
    if (v & (1u << i)) r |= 1u << (31 - i);
  return r;
}

unsigned char reflect8(unsigned char b) {
  unsigned char r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<unsigned char>(1u << (7 - i));
  return r;
}

// zlib computes the reflected CRC of the same polynomial with a final inversion:
// the MSB-first CRC from `start` of `data` is the bit-reversed zlib register over
// the bit-reversed bytes.
uint32_t oracle(uint32_t start, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> rev(data.size());
  for (size_t i = 0; i < data.size(); ++i) rev[i] = reflect8(data[i]);
  uLong z = crc32(~static_cast<uLong>(reflect32(start)) & 0xFFFFFFFFul, rev.data(),
                  static_cast<uInt>(rev.size()));
  return reflect32(~static_cast<uint32_t>(z));
}

std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

struct VectorCase {
  const char* name;
  std::string text;
  uint32_t start;
  uint32_t expected;
};

TEST(KvtCrc32, KnownVectors) {
  const VectorCase cases[] = {
      {"check from 0", "123456789", 0, 0x89A1897F},
      {"MPEG-2 check", "123456789", 0xFFFFFFFF, 0x0376E6E7},
      {"one zero byte from 0", std::string(1, '\0'), 0, 0},
      {"one byte a", "a", 0, kvt_crctab['a']},
  };
  for (const auto& c : cases) {
    uint32_t crc = c.start;
    EXPECT_EQ(0, kvt_crc_32(c.text.data(), static_cast<int>(c.text.size()), &crc)) << c.name;
    EXPECT_EQ(c.expected, crc) << c.name;
  }
}

TEST(KvtCrc32, TableRowsArePolynomialShifts) {
  EXPECT_EQ(0u, kvt_crctab[0]);
  EXPECT_EQ(0x04C11DB7u, kvt_crctab[1]);
  EXPECT_EQ(0x09823B6Eu, kvt_crctab[2]);
  EXPECT_EQ(0xB1F740B4u, kvt_crctab[255]);
}

TEST(KvtCrc32, ArgumentChecksLeaveValueAlone) {
  const char data[] = "abc";
  struct {
    const char* name;
    const void* data;
    int length;
    bool withValue;
    int rc;
  } cases[] = {
      {"null data", nullptr, 3, true, 1},
      {"length zero", data, 0, true, 2},
      {"negative length", data, -5, true, 2},
      {"null running value", data, 3, false, 3},
  };
  for (const auto& c : cases) {
    uint32_t crc = 0x12345678;
    EXPECT_EQ(c.rc, kvt_crc_32(c.data, c.length, c.withValue ? &crc : nullptr)) << c.name;
    EXPECT_EQ(0x12345678u, crc) << c.name;
  }
}

// Every length around the block sizes of the fast path, with several start values.
TEST(KvtCrc32, MatchesZlibOracleForAllShortLengths) {
  std::mt19937 gen(7);
  for (int n = 1; n <= 600; ++n) {
    std::vector<unsigned char> data(static_cast<size_t>(n));
    for (auto& b : data) b = static_cast<unsigned char>(gen());
    for (uint32_t start : {0u, 0xFFFFFFFFu, static_cast<uint32_t>(gen())}) {
      uint32_t crc = start;
      ASSERT_EQ(0, kvt_crc_32(data.data(), n, &crc));
      ASSERT_EQ(oracle(start, data), crc) << "length " << n << " start " << start;
      ASSERT_EQ(kvtCrc32Table(start, data.data(), data.size()), crc) << "length " << n;
    }
  }
}

TEST(KvtCrc32, ContinuesAcrossBuffers) {
  std::mt19937 gen(11);
  std::vector<unsigned char> data(100000);
  for (auto& b : data) b = static_cast<unsigned char>(gen());
  uint32_t whole = 0;
  ASSERT_EQ(0, kvt_crc_32(data.data(), static_cast<int>(data.size()), &whole));
  EXPECT_EQ(oracle(0, data), whole);
  for (size_t split : {1u, 15u, 64u, 65u, 4097u, 99999u}) {
    uint32_t crc = 0;
    ASSERT_EQ(0, kvt_crc_32(data.data(), static_cast<int>(split), &crc));
    ASSERT_EQ(0, kvt_crc_32(data.data() + split, static_cast<int>(data.size() - split), &crc));
    EXPECT_EQ(whole, crc) << "split at " << split;
  }
}

TEST(KvtCrc32, UnalignedInput) {
  std::vector<unsigned char> buf(1000 + 16);
  std::mt19937 gen(3);
  for (auto& b : buf) b = static_cast<unsigned char>(gen());
  for (size_t off = 0; off < 16; ++off) {
    std::vector<unsigned char> part(buf.begin() + static_cast<long>(off), buf.begin() + static_cast<long>(off) + 1000);
    uint32_t crc = 0xFFFFFFFF;
    ASSERT_EQ(0, kvt_crc_32(buf.data() + off, 1000, &crc));
    EXPECT_EQ(oracle(0xFFFFFFFF, part), crc) << "offset " << off;
  }
}

TEST(KvtCrc32, OracleAgreesOnKnownVector) {
  EXPECT_EQ(0x89A1897Fu, oracle(0, bytesOf("123456789")));
  EXPECT_EQ(0xCBF43926u, crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9));
}

}  // namespace
