// The compression test the deduplicated sender makes on a chunk: random bytes grow under
// compression, repetitive ones shrink, and nothing counts as grown.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/ba/txn/txnsend.h"

namespace {

struct GrewRow {
  const char* name;
  std::vector<unsigned char> data;
  int grew;
};

std::vector<unsigned char> grewRandom(size_t n) {
  std::mt19937 g(11);
  std::vector<unsigned char> v(n);
  for (auto& c : v) c = static_cast<unsigned char>(g());
  return v;
}

std::vector<unsigned char> grewText(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "row " + std::to_string(i % 50) + " of a table\n";
  return std::vector<unsigned char>(s.begin(), s.begin() + static_cast<long>(n));
}

TEST(CheckCompressGrew, SaysWhetherCompressionPays) {
  const GrewRow rows[] = {
      {"random bytes", grewRandom(8192), 1},
      {"one random byte", grewRandom(1), 1},
      {"text", grewText(8192), 0},
      {"zeros", std::vector<unsigned char>(65536, 0), 0},
  };
  for (const GrewRow& r : rows) {
    int grew = -1;
    std::vector<unsigned char> d = r.data;
    EXPECT_EQ(CheckCompressGrew(d.data(), static_cast<uint32_t>(d.size()), &grew), 0) << r.name;
    EXPECT_EQ(grew, r.grew) << r.name;
  }
  int grew = 0;
  unsigned char none = 0;
  EXPECT_EQ(CheckCompressGrew(&none, 0, &grew), 0);
  EXPECT_EQ(grew, 1);
  EXPECT_NE(CheckCompressGrew(&none, 1, nullptr), 0);
}

}  // namespace
