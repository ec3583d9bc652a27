// The benchmarks' tree maker in tiny sizes: the same seed gives the same tree, the sizes
// keep to their classes and totals; and the child runner's exit code, time and memory.
#include "bench/bench_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace benchtreetest {

namespace fs = std::filesystem;

// Every file below root: its path below root and its bytes.
std::map<std::string, std::string> contents(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().string().substr(root.size())] = testReadFile(e.path().string());
  return out;
}

size_t countDirs(const std::string& root) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) n += e.is_directory() ? 1 : 0;
  return n;
}

// The deduplication benchmarks' file: its size, the same bytes for the same seed, a
// random first half and a second half of one block over and over.
TEST(BenchTree, HalfRepeatedFileRepeatsItsSecondHalf) {
  TestTempDir dir("benchtree");
  const std::string a = dir.path() + "/a", b = dir.path() + "/b", c = dir.path() + "/c";
  const uint64_t size = 64u << 10;
  ASSERT_TRUE(benchtree::MakeHalfRepeatedFile(a, size, 5));
  ASSERT_TRUE(benchtree::MakeHalfRepeatedFile(b, size, 5));
  ASSERT_TRUE(benchtree::MakeHalfRepeatedFile(c, size + 3, 6));
  const std::string da = testReadFile(a), dc = testReadFile(c);
  ASSERT_EQ(da.size(), size);
  EXPECT_EQ(da, testReadFile(b));
  EXPECT_EQ(dc.size(), size + 3);
  EXPECT_NE(da.substr(0, 1024), dc.substr(0, 1024));
  const size_t half = size / 2, period = half / 8;
  for (size_t i = half + period; i < size; ++i) ASSERT_EQ(da[i], da[i - period]) << i;
  // The first half does not repeat at that period.
  EXPECT_NE(da.substr(0, period), da.substr(period, period));
  EXPECT_NE(da.substr(half, period), da.substr(half + 1, period));
}

TEST(BenchTree, MixedTreeIsTheSameForTheSameSeed) {
  TestTempDir dir("benchtree");
  const uint64_t total = 3u << 20;
  const benchtree::TreeStats a = benchtree::MakeMixedTree(dir.path() + "/a", total, 7);
  const benchtree::TreeStats b = benchtree::MakeMixedTree(dir.path() + "/b", total, 7);
  const benchtree::TreeStats c = benchtree::MakeMixedTree(dir.path() + "/c", total, 8);
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  EXPECT_EQ(a.bytes, total);
  EXPECT_EQ(a.files, b.files);
  const auto ca = contents(dir.path() + "/a");
  EXPECT_EQ(ca, contents(dir.path() + "/b"));
  EXPECT_NE(ca, contents(dir.path() + "/c"));
  EXPECT_EQ(ca.size(), a.files);
  EXPECT_EQ(countDirs(dir.path() + "/a"), a.dirs);
  uint64_t sum = 0;
  size_t small = 0, text = 0;
  for (const auto& [name, data] : ca) {
    sum += data.size();
    small += data.size() >= 100 && data.size() <= (16u << 10) ? 1 : 0;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
      ++text;
      for (char ch : data) ASSERT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << name;
    }
  }
  EXPECT_EQ(sum, total);
  EXPECT_GT(small * 10, ca.size() * 9) << "mostly small files";
  EXPECT_EQ(text, ca.size() / 2) << "every other file is text";
}

TEST(BenchTree, ManyFilesInTwoLevels) {
  TestTempDir dir("benchtree");
  const std::string root = dir.path() + "/m";
  const benchtree::TreeStats s = benchtree::MakeManyFilesTree(root, 300, 3, 4);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.files, 300u);
  EXPECT_EQ(s.dirs, 4u + 16u);
  EXPECT_EQ(countDirs(root), s.dirs);
  uint64_t sum = 0;
  for (const auto& [name, data] : contents(root)) {
    EXPECT_GE(data.size(), 200u) << name;
    EXPECT_LE(data.size(), 8000u) << name;
    EXPECT_EQ(std::count(name.begin(), name.end(), '/'), 3) << name;
    sum += data.size();
  }
  EXPECT_EQ(sum, s.bytes);
}

TEST(BenchTree, ChildRunReportsCodeTimeAndPeakMemory) {
  const benchtree::ChildRun big = benchtree::RunChild([] {
    const size_t n = 64u << 20;
    // Every page touched through a volatile pointer, so that no optimiser drops it.
    volatile char* p = static_cast<volatile char*>(malloc(n));
    if (!p) return 2;
    for (size_t i = 0; i < n; i += 4096) p[i] = 1;
    size_t sum = 0;
    for (size_t i = 0; i < n; i += 4096) sum += static_cast<size_t>(p[i]);
    free(const_cast<char*>(p));
    return sum == n / 4096 ? 0 : 3;
  });
  EXPECT_EQ(big.exitCode, 0);
  EXPECT_GE(big.peakRssKiB, 64L << 10);
  EXPECT_GT(big.seconds, 0.0);
  const benchtree::ChildRun small = benchtree::RunChild([] { return 0; });
  EXPECT_LT(small.peakRssKiB, big.peakRssKiB);
  // Touching 64 MiB takes CPU time (page faults) that the idle child does not; nothing runs afterwards.
  EXPECT_GT(big.cpuSeconds, 0.0);
  EXPECT_LE(small.cpuSeconds, big.cpuSeconds);
  EXPECT_EQ(benchtree::gRunningChild, -1);
  EXPECT_EQ(benchtree::RunShell("exit 3").exitCode, 3);
  // A child past its limit is stopped.
  const benchtree::ChildRun hung = benchtree::RunChild([] {
    pause();
    return 0;
  }, 0.2);
  EXPECT_EQ(hung.exitCode, -2);
}

}  // namespace benchtreetest
