// What a long zorc backup shows on a 1,500-file tree: the per-object lines, message 1898
// at rising steps of 500 each at most once up to 1,500, the spinner only after 3 seconds without a
// message, and final statistics that count the tree; with standard output in a file no
// spinner bytes at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/backup_run.h"

namespace {

class LongBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(w_.Make({64u << 10, 1500}), "");
    // 1,500 files in 272 folders, with the root and its parents: above 1,500, below 2,000.
    const size_t objects = w_.many().Entries() + w_.many().Parents();
    ASSERT_GE(objects, 1500u);
    ASSERT_LT(objects, 2000u);
  }
  backuprun::Work w_;
};

TEST_F(LongBackup, OnATerminalShowsEveryObjectAndEachProgressCountOnce) {
  std::string out;
  EXPECT_EQ(backuprun::CheckLongBackup(&w_, w_.many(), true, &out), "") << out;
  ASSERT_FALSE(backuprun::ProgressCounts(out).empty());
  EXPECT_EQ(backuprun::ProgressCounts(out).back(), "1,500");
}

TEST_F(LongBackup, RedirectedOutputHasTheSameCountsAndNoSpinner) {
  std::string out;
  EXPECT_EQ(backuprun::CheckLongBackup(&w_, w_.many(), false, &out), "") << out;
  ASSERT_FALSE(backuprun::ProgressCounts(out).empty());
  EXPECT_EQ(backuprun::ProgressCounts(out).back(), "1,500");
  EXPECT_EQ(out.find('\b'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
}

// The checks themselves: a skipped or repeated count, a missing object line, a wrong
// total, a wrong byte total and spinner bytes in a file are each found.
TEST_F(LongBackup, ProblemsOfAnOutputAreFound) {
  std::string good;
  backuprun::ByteSpan inspected;
  ASSERT_EQ(backuprun::CheckLongBackup(&w_, w_.many(), false, &good, &inspected), "") << good;
  const std::string m1000 = testcat::Msg(1898, "1,000"), m1500 = testcat::Msg(1898, "1,500");
  struct Case {
    const char* what;
    std::string out;
  } cases[] = {
      {"the last count lost", [&] { std::string s = good; s.erase(s.find(m1500), m1500.size()); return s; }()},
      {"a count twice", [&] { std::string s = good; s.insert(s.find(m1500), m1500); return s; }()},
      {"a count falling", [&] { std::string s = good; s.insert(s.find(m1500) + m1500.size(), m1000); return s; }()},
      {"an object line lost", [&] { std::string s = good; s.erase(s.find("Normal File-->"), 3); return s; }()},
      {"a wrong total",
       [&] {
         std::string s = good;
         const std::string l = "Total number of objects backed up:";
         s.insert(s.find(l) + l.size(), " 1");
         return s;
       }()},
      {"a spinner in a file", good + "<> [ - ]\b\b\b\b\b\b\b"},
  };
  for (const Case& c : cases) EXPECT_NE(backuprun::ProgressProblems(c.out, w_.many(), false, 10, inspected), "") << c.what;
  EXPECT_EQ(backuprun::ProgressProblems(good, w_.many(), false, 10, inspected), "");
  // A byte total outside what the tree held before and after the backup.
  const uint64_t mib = 1u << 20;
  EXPECT_NE(backuprun::ProgressProblems(good, w_.many(), false, 10, {inspected.low + mib, inspected.high + mib}), "");
  EXPECT_NE(backuprun::ProgressProblems(good, w_.many(), false, 10, {inspected.low / 2, inspected.high / 2}), "");
}

}  // namespace
