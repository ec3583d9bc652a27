// The commit's flat set of name digests: what a node-based set would answer, through its
// growth, for 0, for colliding slots and after a clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "peers/server/svdigestset.h"

namespace {

TEST(DigestSet, AnswersAsANodeSetThroughGrowthAndClear) {
  std::mt19937_64 rng(11);
  std::vector<uint64_t> values;
  for (int i = 0; i < 5000; ++i) values.push_back(rng());
  // Repeats, 0, and digests that differ only above the bits that pick a slot.
  for (int i = 0; i < 5000; i += 7) values.push_back(values[i]);
  for (uint64_t k = 0; k < 200; ++k) values.push_back(k << 58);
  values.push_back(0);
  values.push_back(0);
  sv::DigestSet set;
  std::unordered_set<uint64_t> want;
  for (int round = 0; round < 2; ++round) {
    for (uint64_t v : values) {
      const bool fresh = want.insert(v).second;
      ASSERT_EQ(fresh, set.insert(v)) << v;
      ASSERT_EQ(want.size(), set.size());
    }
    set.clear();
    want.clear();
    EXPECT_EQ(0u, set.size());
    EXPECT_TRUE(set.insert(0));
    EXPECT_TRUE(set.insert(values[0]));
    set.clear();
  }
}

}  // namespace
