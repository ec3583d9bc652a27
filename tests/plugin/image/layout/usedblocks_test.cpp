// The comparison of the used blocks found before a snapshot began with those after the
// freeze: which lists differ, and the report's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/image/common/imgsend.h"

namespace {

// A list of (start, length) nodes; the nodes live as long as the vector.
struct Blocks {
  std::vector<DmUsedBlkList> nodes;
  explicit Blocks(std::vector<std::pair<uint64_t, uint64_t>> v) {
    // The vector gets its full size before any next pointer is taken, since growing it later could
    // move the nodes; a copied Blocks would still point into the nodes of its source.
    nodes.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) nodes[i] = {v[i].first, v[i].second, i + 1 < v.size() ? &nodes[i + 1] : nullptr};
  }
  // Null stands for an empty list, so the rows without blocks hand the report null heads.
  const DmUsedBlkList* head() const { return nodes.empty() ? nullptr : &nodes[0]; }
};

struct DiffRow {
  const char* name;
  std::vector<std::pair<uint64_t, uint64_t>> before, after;
  bool differ;
};

class UsedBlockDiff : public ::testing::TestWithParam<DiffRow> {};

TEST_P(UsedBlockDiff, SaysWhetherTheListsDiffer) {
  const Blocks before(GetParam().before), after(GetParam().after);
  // Starts as the opposite of the expected answer, so a report that leaves differ unwritten fails
  // the row.
  bool differ = !GetParam().differ;
  imgUsedBlockReport("/vol", 64, before.head(), after.head(), &differ);
  EXPECT_EQ(differ, GetParam().differ);
}

const DiffRow kDiffRows[] = {
    {"Same", {{0, 8}, {100, 4}}, {{0, 8}, {100, 4}}, false},
    {"BothEmpty", {}, {}, false},
    {"OneMoreAfter", {{0, 8}}, {{0, 8}, {100, 4}}, true},
    {"OtherStart", {{0, 8}, {100, 4}}, {{0, 8}, {101, 4}}, true},
    {"OtherLength", {{0, 8}}, {{0, 9}}, true},
    {"NoneAfter", {{0, 8}}, {}, true},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, UsedBlockDiff, ::testing::ValuesIn(kDiffRows),
                         [](const ::testing::TestParamInfo<DiffRow>& i) { return std::string(i.param.name); });

TEST(UsedBlockReport, ListsTheVolumeTheGapBothCountsAndEveryNodeInHalves) {
  // The second start needs more than 32 bits: 2^32 + 5 has high half 1 and low half 5 and prints
  // as 1.5, while a length of 8 prints as 0.8.
  const Blocks before({{0, 8}, {(uint64_t{1} << 32) + 5, 3}});
  const Blocks after({{0, 8}});
  bool differ = false;
  const std::vector<std::string> lines = imgUsedBlockReport("/data", 32, before.head(), after.head(), &differ);
  EXPECT_TRUE(differ);
  const std::vector<std::string> want = {
      "==================== used block lists ====================",
      "file system: /data",
      "gap size: 32",
      "blocks before the snapshot started: 2",
      "blocks after the freeze: 1",
      "before: start 0.0 length 0.8",
      "before: start 1.5 length 0.3",
      "after: start 0.0 length 0.8",
      "==========================================================",
  };
  EXPECT_EQ(lines, want);
}

TEST(UsedBlockReport, MissingListsAreRefusedWithoutHarm) {
  lvAttrib volume{};
  // A null context, and a zeroed context with null lists, are both answered with 0.
  EXPECT_EQ(DisplayUsedBlockLists(nullptr, &volume, nullptr, nullptr), 0);
  imgSendCtx ctx{};
  EXPECT_EQ(DisplayUsedBlockLists(&ctx, &volume, nullptr, nullptr), 0);
}

}  // namespace
