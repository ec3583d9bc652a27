// File-system statistics on a helper thread with a time limit.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scanner/base/MountList.h"

namespace {

using Clock = std::chrono::steady_clock;

// The gate and the counter have static storage because abandoned queries go on using them after
// the call that started them has returned.
std::atomic<bool> release{false};
std::atomic<int> finished{0};

int Blocking(const char*, struct statvfs* out) {
  while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  out->f_bsize = 4096;
  // Counted after the result is written, as the last step before the query returns.
  ++finished;
  return 0;
}

int Blocking64(const char*, struct statvfs64* out) {
  while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  out->f_bsize = 4096;
  ++finished;
  return 0;
}

int Failing(const char*, struct statvfs*) { return -1; }

TEST(TimeoutStatvfsTest, RealQuery) {
  struct statvfs want, got;
  ASSERT_EQ(statvfs("/", &want), 0);
  // The limit is in microseconds, so this allows five seconds; the 200000 in the next test is 200
  // ms.
  ASSERT_EQ(timeout_statvfs("/", &got, 5000000), 0);
  EXPECT_EQ(got.f_bsize, want.f_bsize);
  EXPECT_EQ(got.f_blocks, want.f_blocks);
  struct statvfs64 got64;
  ASSERT_EQ(timeout_statvfs64("/", &got64, 5000000), 0);
  EXPECT_EQ(got64.f_bsize, want.f_bsize);
  // Every failure gives 1: a query that fails, a null path and a timeout can't be told apart.
  EXPECT_EQ(timeout_statvfs("/no/such/path", &got, 5000000), 1);
  EXPECT_EQ(timeout_statvfs(nullptr, &got, 5000000), 1);
}

TEST(TimeoutStatvfsTest, GivesUpOnABlockedQuery) {
  release = false;
  finished = 0;
  timeout_statvfs_set_queries(Blocking, Blocking64);
  struct statvfs out = {};
  auto t0 = Clock::now();
  EXPECT_EQ(timeout_statvfs("/any", &out, 200000), 1);
  auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  // The late result must not reach the caller's structure, which may be gone by the time the query
  // ends.
  EXPECT_EQ(out.f_bsize, 0u);  // nothing copied
  struct statvfs64 out64 = {};
  EXPECT_EQ(timeout_statvfs64("/any", &out64, 0), 1);  // gives up at the first look
  // The abandoned queries end on their own threads and free their blocks.
  release = true;
  while (finished < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The counter rises just before a query returns, so its thread still needs a moment to free its
  // block.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timeout_statvfs_set_queries(Failing, nullptr);
  EXPECT_EQ(timeout_statvfs("/", &out, 1000000), 1);
  // Null puts the real queries back, as the success on the next line shows.
  timeout_statvfs_set_queries(nullptr, nullptr);
  EXPECT_EQ(timeout_statvfs("/", &out, 1000000), 0);
}

}  // namespace
