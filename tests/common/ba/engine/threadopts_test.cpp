// A consumer thread's own copy of the options: large buffers or deduplication off in the
// copy only.
#include <gtest/gtest.h>

#include "common/ba/engine/bacontrl.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"

namespace {

struct ThreadOptsRow {
  const char* name;
  bool largeBuffers;
  bool noDedup;
  int32_t large;
  int32_t dedup;
};

const ThreadOptsRow kThreadOpts[] = {
    {"LargeBuffers", true, false, 1, 1},
    {"DeduplicationOff", false, true, 0, 0},
    {"Both", true, true, 1, 0},
};

class ConsumerOptions : public ::testing::TestWithParam<ThreadOptsRow> {};

TEST_P(ConsumerOptions, ChangeTheCopyOnly) {
  const ThreadOptsRow& r = GetParam();
  clientOptions base;
  ASSERT_TRUE(base.usable());
  base.deduplication = 1;
  base.largeCommBuffers = 0;
  base.diskBuffSize = 32;
  clientOptions* c = nullptr;
  ASSERT_EQ(consumerThreadOptions(&base, r.largeBuffers, r.noDedup, &c), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, &base);
  EXPECT_EQ(c->largeCommBuffers, r.large);
  EXPECT_EQ(c->deduplication, r.dedup);
  EXPECT_EQ(c->diskBuffSize, 32u);
  EXPECT_EQ(base.largeCommBuffers, 0);
  EXPECT_EQ(base.deduplication, 1);
  ouDeleteShadowOpts(&c);
  EXPECT_EQ(c, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsumerOptions, ::testing::ValuesIn(kThreadOpts),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The LAN-free path's state is the client's: a consumer's copy reads and writes the
// block it was copied from, also a copy made from such a copy.
TEST(ConsumerOptionsState, TheLanFreePathStateIsTheBlocksItWasCopiedFrom) {
  clientOptions base;
  ASSERT_TRUE(base.usable());
  base.lanFreePathDown = 1;
  clientOptions* c = nullptr;
  ASSERT_EQ(consumerThreadOptions(&base, true, false, &c), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ouClientStateOf(c), &base);
  ouClientStateOf(c)->lanFreePathDown = 0;
  EXPECT_EQ(base.lanFreePathDown, 0);
  clientOptions* cc = nullptr;
  ASSERT_EQ(consumerThreadOptions(c, false, true, &cc), 0);
  EXPECT_EQ(ouClientStateOf(cc), &base);
  ouClientStateOf(cc)->lanFreePathDown = 1;
  EXPECT_EQ(base.lanFreePathDown, 1);
  EXPECT_EQ(ouClientStateOf(&base), &base);
  EXPECT_EQ(c->lanFreePathDown, 1) << "the copy's own field is not the state";
  clientOptions* const gone = c;
  ouDeleteShadowOpts(&cc);
  ouDeleteShadowOpts(&c);
  EXPECT_EQ(ouClientStateOf(gone), gone) << "a deleted copy is forgotten";
  EXPECT_EQ(base.lanFreePathDown, 1);
}

}  // namespace
