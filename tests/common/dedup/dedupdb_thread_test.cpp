// The cache shared by several storing threads: every entry gets its own sequence number.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "common/dedup/dedupdb.h"
#include "common/test_files.h"
#include "common/ut/base/byteorder.h"

namespace {

struct Seen {
  std::set<uint64_t> sequences;
  size_t entries = 0;
};

// Iterate takes a plain function, so collect() reaches its results through this pointer. It must
// be set before Iterate and is cleared afterwards, as it points to a local of the test.
Seen* gSeen = nullptr;

int collect(const char*, void* record, void*) {
  DedupDBEntryRecord_s e;
  // The record arrives as an untyped pointer, so it is copied into a local structure and not read
  // through a cast that would rely on its alignment.
  memcpy(&e, record, sizeof e);
  gSeen->sequences.insert(e.Sequence);
  gSeen->entries++;
  // Returning 0 lets the iteration go on to the next entry.
  return 0;
}

TEST(DedupDBThreads, ConcurrentStoresGetDistinctSequences) {
  TestTempDir dir("zordedup_thr");
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 0), 0);
  constexpr unsigned kThreads = 4, kEach = 150;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < kThreads; t++)
    workers.emplace_back([&db, t] {
      unsigned char d[20] = {};
      for (unsigned i = 0; i < kEach; i++) {
        // Thread number and loop index together make each digest unique, so no store replaces
        // another: 4 * 150 = 600 entries, 600 different numbers, and 600 as the next one.
        SetFour(d, t);
        SetFour(d + 4, i);
        EXPECT_EQ(db.SetEntry("POOL", d, 4096), 0);
        EXPECT_NE(db.QueryEntry("POOL", d, 4096), 0);
      }
    });
  for (std::thread& w : workers) w.join();
  Seen seen;
  gSeen = &seen;
  ASSERT_EQ(db.Iterate(collect), 0);
  gSeen = nullptr;
  EXPECT_EQ(seen.entries, kThreads * kEach);
  EXPECT_EQ(seen.sequences.size(), kThreads * kEach);
  EXPECT_EQ(db.controlRecord().ulNextItem, kThreads * kEach);
}

// Stores on several threads while another resets the cache: every call succeeds and the
// cache stays open (the reset takes the store's lock for the record it rewrites).
TEST(DedupDBThreads, StoresWhileAnotherThreadResets) {
  TestTempDir dir("zordedup_thr");
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 0), 0);
  constexpr unsigned kThreads = 3, kEach = 100;
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    while (!done.load()) {
      EXPECT_EQ(db.Reset(), 0);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < kThreads; t++)
    workers.emplace_back([&db, t] {
      unsigned char d[20] = {};
      for (unsigned i = 0; i < kEach; i++) {
        SetFour(d, t);
        SetFour(d + 4, i);
        EXPECT_EQ(db.SetEntry("POOL", d, 4096), 0);
      }
    });
  for (std::thread& w : workers) w.join();
  // Set only after the storing threads have ended, so the resets go on for as long as there are
  // stores to disturb.
  done = true;
  resetter.join();
  EXPECT_EQ(db.GetLock(), 1);
  EXPECT_TRUE(db.IsOpen());
  Seen seen;
  gSeen = &seen;
  ASSERT_EQ(db.Iterate(collect), 0);
  gSeen = nullptr;
  // How many entries survive depends on the last reset, so only two things can be checked: those
  // left have different numbers, and there are at most 3 * 100 = 300.
  EXPECT_EQ(seen.sequences.size(), seen.entries);
  EXPECT_LE(seen.entries, kThreads * kEach);
}

}  // namespace
