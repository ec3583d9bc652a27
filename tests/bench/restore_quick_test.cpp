// The restore benchmark's rows, each run once on tiny trees: every tree restored by the
// classic and the no-query road, and unpacked by tar, compares equal with its source,
// and the hard-link pairs come back linked.  No timing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bench/restore_run.h"

namespace {

using restorerun::Road;

TEST(RestoreBenchQuick, EveryRowRestoresItsTreeWhole) {
  restorerun::Work w;
  const restorerun::Sizes sizes = restorerun::QuickSizes();
  ASSERT_EQ(w.Make(sizes), "");
  ASSERT_EQ(w.bigFiles, sizes.big.files);
  ASSERT_EQ(w.smallFiles, sizes.small.files);
  EXPECT_EQ(w.pairBytes * 2, w.plainBytes) << "a pair holds the bytes of one plain file";
  const struct {
    const char* name;
    const char* top;
    Road road;
    size_t linkedNames;
  } rows[] = {
      {"mixed tree, classic", "/big", Road::classic, 0},
      {"mixed tree, no-query", "/big", Road::noQuery, 0},
      {"small files, classic", "/small", Road::classic, 0},
      {"small files, no-query", "/small", Road::noQuery, 0},
      {"plain names, no-query", "/plain", Road::noQuery, 0},
      {"hard-link pairs, no-query", "/pairs", Road::noQuery, sizes.linkNames},
  };
  for (const auto& r : rows) {
    w.ClearOut();
    ASSERT_EQ(w.Restore(r.top, "/*", 1, w.out(), r.road), 0) << r.name;
    EXPECT_EQ(w.Check(r.top, r.linkedNames), "") << r.name;
  }
  w.ClearOut();
  ASSERT_EQ(w.Restore("/one", "/x", 0, w.out(), Road::classic), 0);
  EXPECT_EQ(testReadFile(w.out() + "/one/x"), std::string(4096, 'x'));
  for (const char* archive : {"big.tar", "small.tar"}) {
    w.ClearOut();
    long peakKb = 0;
    ASSERT_EQ(w.Tar(archive, &peakKb), 0) << archive;
    EXPECT_GT(peakKb, 0) << archive;
    EXPECT_EQ(w.Check(archive[0] == 'b' ? "/big" : "/small"), "") << archive;
  }
}

// A restore that lost a byte or a link does not check out.
TEST(RestoreBenchQuick, ABrokenRestoreDoesNotCheckOut) {
  restorerun::Work w;
  const restorerun::Sizes sizes = restorerun::QuickSizes();
  ASSERT_EQ(w.Make(sizes), "");
  w.ClearOut();
  ASSERT_EQ(w.Restore("/pairs", "/*", 1, w.out(), Road::noQuery), 0);
  ASSERT_EQ(w.Check("/pairs", sizes.linkNames), "");
  // The second name of the first pair becomes a copy of its own.
  const std::string second = w.out() + "/pairs/d000/f00001";
  const std::string bytes = testReadFile(second);
  ASSERT_EQ(unlink(second.c_str()), 0);
  ASSERT_TRUE(testWriteFile(second, bytes));
  EXPECT_EQ(w.Check("/pairs"), "") << "the bytes are the same";
  EXPECT_NE(w.Check("/pairs", sizes.linkNames), "") << "but the pair is no longer linked";
  ASSERT_TRUE(testWriteFile(second, bytes + "x"));
  EXPECT_NE(w.Check("/pairs"), "");
}

}  // namespace
