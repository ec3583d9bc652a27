// The LRU cache: sizes and thresholds, the insertion, promotion and eviction rules in
// numbers, random operation sequences against the model with the invariants checked
// after every step, and eight threads on one cache.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "lru_model.h"

namespace {
// The size asked for, then the slots expected in each of the two rings and the hash buckets.
struct SizeCase {
  unsigned long requested, segment, buckets;
};

// The numbers fit half the request, rounded down to a power of two and kept within 16 and 262144,
// with one bucket per 16 slots of a ring. For 1000: half is 500, the ring gets 256 slots, and 256
// / 16 gives 16 buckets.
TEST(LruCache, SizesAreClampedToPowersOfTwo) {
  const SizeCase cases[] = {{0, 16, 1},          {31, 16, 1},          {32, 16, 1},        {100, 32, 2},
                            {1000, 256, 16},     {655360, 262144, 16384}, {10000000, 262144, 16384}};
  for (const SizeCase& c : cases) {
    InspectableLru cache(c.requested, 2);
    EXPECT_EQ(cache.segmentSize(), c.segment) << c.requested;
    EXPECT_EQ(cache.buckets(), c.buckets) << c.requested;
  }
}

class LruTest : public ::testing::Test {
 protected:
  // The switches are shared by the whole process, so each test starts by making all keys valid
  // again. Keys must stay below 1000.
  void SetUp() override { lruValidity().assign(1000, true); }
};

TEST_F(LruTest, ThirdHitPromotesForThresholdsUpToTwo) {
  for (unsigned long t : {0UL, 1UL, 2UL}) {
    InspectableLru cache(32, t);
    EXPECT_EQ(cache.threshold(), 2u);
    // The insertion counts as the first hit. The two lookups below make it 2 and then 3, which
    // exceeds the threshold of 2 and promotes.
    ASSERT_TRUE(cache.Insert(LruEntry(5, 50)));
    LruEntry e(5);
    ASSERT_TRUE(cache.Find(e, true));
    EXPECT_EQ(cache.ring(true)[0].inUse, false) << "promoted on the second hit, threshold " << t;
    ASSERT_TRUE(cache.Find(e, true));
    // The fourth hit comes from the promotion itself, which adds one to the 3 already counted.
    EXPECT_EQ(cache.ring(true)[0], (SlotView{true, 5, 50, 4})) << "threshold " << t;
    ASSERT_EQ(cache.checkInvariants(), "");
  }
  // With threshold 3 the hits after the insertion and two lookups are 3, not yet above it; the
  // next lookup reaches 4 and promotes.
  InspectableLru three(32, 3);
  ASSERT_TRUE(three.Insert(LruEntry(1, 1)));
  LruEntry e(1);
  three.Find(e, true);
  three.Find(e, true);
  EXPECT_FALSE(three.ring(true)[0].inUse);
  three.Find(e, true);
  EXPECT_TRUE(three.ring(true)[0].inUse);
}

TEST_F(LruTest, SegmentPlusOneInsertionsEvictTheFirst) {
  InspectableLru cache(32, 2);
  // Seventeen keys go into a cold ring of 16. The hot ring gives no extra room, because an entry
  // with one hit is not promoted.
  for (int k = 0; k <= 16; ++k) ASSERT_TRUE(cache.Insert(LruEntry(k, k)));
  LruEntry first(0);
  // Looking without touch keeps the checks from changing the order they examine.
  EXPECT_FALSE(cache.Find(first, false));
  for (int k = 1; k <= 16; ++k) {
    LruEntry e(k);
    EXPECT_TRUE(cache.Find(e, false)) << k;
  }
  ASSERT_EQ(cache.checkInvariants(), "");
}

TEST_F(LruTest, InsertKeepsAValidEntryAndReplacesAnInvalidOne) {
  InspectableLru cache(32, 2);
  ASSERT_TRUE(cache.Insert(LruEntry(7, 1)));
  EXPECT_FALSE(cache.Insert(LruEntry(7, 2)));
  LruEntry e(7);
  ASSERT_TRUE(cache.Find(e, false));
  EXPECT_EQ(e.value, 1);
  lruValidity()[7] = false;
  EXPECT_TRUE(cache.Insert(LruEntry(7, 3)));
  // Must be switched back before the lookup, which would otherwise remove the new entry as
  // invalid.
  lruValidity()[7] = true;
  ASSERT_TRUE(cache.Find(e, false));
  EXPECT_EQ(e.value, 3);
  ASSERT_EQ(cache.checkInvariants(), "");
}

TEST_F(LruTest, InvalidEntryMetByALookupIsRemoved) {
  for (bool touch : {false, true}) {
    InspectableLru cache(32, 2);
    cache.Insert(LruEntry(1, 1));
    cache.Insert(LruEntry(2, 2));
    lruValidity()[1] = false;
    lruValidity()[2] = false;
    // Key 2 was inserted last and is the MRU, key 1 lies behind it, so both positions a lookup can
    // meet are covered.
    LruEntry mru(2), other(1);
    EXPECT_FALSE(cache.Find(mru, touch));
    EXPECT_FALSE(cache.Find(other, touch));
    // Once the keys are valid again, a miss can only mean that the entries were really removed. It
    // also prepares the second round of the loop.
    lruValidity()[1] = lruValidity()[2] = true;
    EXPECT_FALSE(cache.Find(mru, touch));
    EXPECT_FALSE(cache.Find(other, touch));
    for (const SlotView& s : cache.ring(false)) EXPECT_FALSE(s.inUse);
    ASSERT_EQ(cache.checkInvariants(), "");
  }
}

TEST_F(LruTest, FindWithoutTouchNeitherPromotesNorReorders) {
  InspectableLru cache(32, 2);
  for (int k = 0; k < 5; ++k) cache.Insert(LruEntry(k, k));
  const std::vector<SlotView> before = cache.ring(false);
  // Ten lookups per key would be far beyond the threshold if they counted. The comparison below
  // covers the hit counts as well as the order.
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 5; ++k) {
      LruEntry e(k);
      ASSERT_TRUE(cache.Find(e, false));
    }
  EXPECT_EQ(cache.ring(false), before);
  EXPECT_FALSE(cache.ring(true)[0].inUse);
}

TEST_F(LruTest, PromotionWhenBothRingsAreFull) {
  InspectableLru cache(32, 2);
  // Hot ring full: keys 100..115 promoted one by one.
  for (int k = 100; k < 116; ++k) {
    // Insertion and two touches make three hits, so each key moves to the hot ring before the next
    // arrives. Key 100 went first and ends as the hot LRU.
    cache.Insert(LruEntry(k, k));
    LruEntry e(k);
    cache.Find(e, true);
    cache.Find(e, true);
  }
  for (const SlotView& s : cache.ring(true)) ASSERT_TRUE(s.inUse);
  // Cold ring full: 0..15, 0 the LRU.
  for (int k = 0; k < 16; ++k) cache.Insert(LruEntry(k, k));
  LruEntry e5(5);
  cache.Find(e5, true);  // 2 hits
  cache.Find(e5, true);  // 3: promoted
  const std::vector<SlotView> hot = cache.ring(true), cold = cache.ring(false);
  EXPECT_EQ(hot[0], (SlotView{true, 5, 5, 4})) << "promoted entry is the hot MRU with one more hit";
  EXPECT_EQ(cold[0], (SlotView{true, 100, 100, 1})) << "hot LRU demoted to the cold MRU";
  EXPECT_FALSE(cold.back().inUse) << "the slot left behind is the cold LRU";
  // Key 100 needed a cold slot when it was demoted and took that of key 0, the cold LRU.
  LruEntry evicted(0);
  EXPECT_FALSE(cache.Find(evicted, false)) << "the cold LRU entry is evicted";
  ASSERT_EQ(cache.checkInvariants(), "");
  // The promoted entry itself the cold LRU: the second-least-recent is evicted instead.
  InspectableLru again(32, 2);
  for (int k = 100; k < 116; ++k) {
    again.Insert(LruEntry(k, k));
    LruEntry e(k);
    again.Find(e, true);
    again.Find(e, true);
  }
  for (int k = 0; k < 16; ++k) again.Insert(LruEntry(k, k));
  LruEntry e0(0);
  // Key 0 gets its second hit first, so that a single further touch will promote it later.
  again.Find(e0, true);  // now the cold MRU, 2 hits
  for (int k = 1; k < 16; ++k) {
    LruEntry e(k);
    // One touch each leaves keys 1 to 15 at 2 hits, short of promotion, and moves them all ahead
    // of key 0. Key 1 is then next to last.
    again.Find(e, true);  // 0 falls back to the LRU
  }
  // The third hit promotes key 0 from the LRU slot. Its own slot must not receive the demoted
  // entry, so key 1 is the one to go.
  again.Find(e0, true);
  LruEntry e1(1);
  EXPECT_FALSE(again.Find(e1, false)) << "second-least-recent evicted";
  EXPECT_EQ(again.ring(true)[0].key, 0);
  ASSERT_EQ(again.checkInvariants(), "");
}

TEST_F(LruTest, PurgeAndDelete) {
  InspectableLru cache(100, 2);
  // The cold ring has 32 slots here, so 40 insertions already evict keys 0 to 7.
  for (int k = 0; k < 40; ++k) cache.Insert(LruEntry(k, k));
  // Deleting a key that is not cached must change nothing.
  cache.Delete(LruEntry(999));
  LruEntry e(39);
  EXPECT_TRUE(cache.Find(e, false));
  cache.Delete(LruEntry(39));
  EXPECT_FALSE(cache.Find(e, false));
  cache.Purge();
  ASSERT_EQ(cache.checkInvariants(), "");
  for (int k = 0; k < 40; ++k) {
    LruEntry f(k);
    EXPECT_FALSE(cache.Find(f, false));
  }
  EXPECT_TRUE(cache.Insert(LruEntry(1, 1)));
  cache.DumpInfo();
  ASSERT_EQ(cache.checkInvariants(), "");
}

// Random sequences against the model: Insert, Find with and without touch, Delete,
// Purge and validity switches, over a key space larger than the cache.
TEST_F(LruTest, RandomSequencesFollowTheModel) {
  for (unsigned long size : {32UL, 100UL}) {
    for (unsigned long threshold : {2UL, 3UL}) {
      for (unsigned seed = 1; seed <= 6; ++seed) {
        lruValidity().assign(1000, true);
        InspectableLru cache(size, threshold);
        // The model needs the real ring size, not the requested one: a request of 100 gives rings
        // of 32.
        LruModel model(cache.segmentSize(), threshold);
        // The seeds are fixed and the generator's output is set by the standard, so a failing step
        // can be repeated.
        std::mt19937 rng(seed * 977 + static_cast<unsigned>(size + threshold));
        // For rings of 16 this is 48 keys against 32 slots in all, which forces evictions.
        const int keys = static_cast<int>(cache.segmentSize() * 3);
        for (int step = 0; step < 3000; ++step) {
          // Out of 100: 35 insertions, 35 lookups with touch, 15 without, 7 deletions, 7 validity
          // switches and 1 purge.
          const int op = static_cast<int>(rng() % 100);
          const int key = static_cast<int>(rng() % static_cast<unsigned>(keys));
          if (op < 35) {
            // The step number as value tells a kept entry from a replaced one.
            const LruEntry e(key, step);
            ASSERT_EQ(cache.Insert(e), model.insert(e)) << "insert " << key << " step " << step;
          } else if (op < 85) {
            LruEntry a(key, -1), b(key, -1);
            const bool touch = op < 70;
            ASSERT_EQ(cache.Find(a, touch), model.find(b, touch)) << "find " << key << " step " << step;
            // Compared on a miss too: both values must then still be -1.
            ASSERT_EQ(a.value, b.value);
          } else if (op < 92) {
            cache.Delete(LruEntry(key));
            model.erase(LruEntry(key));
          } else if (op < 99) {
            // No cache call here. An entry that became invalid stays in its slot until an
            // operation meets it.
            lruValidity()[key] = !lruValidity()[key];
          } else {
            cache.Purge();
            model.purge();
          }
          ASSERT_EQ(cache.ring(false), model.ring(false)) << "cold ring, step " << step;
          ASSERT_EQ(cache.ring(true), model.ring(true)) << "hot ring, step " << step;
          ASSERT_EQ(cache.checkInvariants(), "") << "step " << step;
        }
      }
    }
  }
}

TEST_F(LruTest, EightThreadsOnOneCache) {
  InspectableLru cache(100, 2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&cache, t] {
      std::mt19937 rng(static_cast<unsigned>(t + 1));
      for (int i = 0; i < 4000; ++i) {
        // 150 keys compete for 64 slots, so the threads keep evicting each other's entries.
        const int key = static_cast<int>(rng() % 150);
        switch (rng() % 4) {
          case 0: cache.Insert(LruEntry(key, key)); break;
          case 1: case 2: {
            LruEntry e(key, -1);
            // Every insertion stores the key as its value, so any other value is a mixed-up entry.
            // Abort ends the whole process at once.
            if (cache.Find(e, rng() % 2 == 0) && e.value != key) std::abort();
            break;
          }
          default: cache.Delete(LruEntry(key));
        }
      }
    });
  // The invariant check takes no lock and must wait until all threads have ended.
  for (std::thread& th : threads) th.join();
  ASSERT_EQ(cache.checkInvariants(), "");
}

// Copy construction throws for key 13 only; construction from an int and assignment do not.
struct ThrowingEntry {
  ThrowingEntry(int k = 0) : key(k) {}
  ThrowingEntry(const ThrowingEntry& o) : key(o.key) {
    if (o.key == 13) throw std::runtime_error("copy");
  }
  ThrowingEntry& operator=(const ThrowingEntry& o) = default;
  unsigned long Hash() const { return static_cast<unsigned long>(key); }
  bool Compare(const ThrowingEntry& o) const { return key == o.key; }
  bool Valid() const { return true; }
  int key;
};

TEST_F(LruTest, FailedCopyLeavesTheVictimEmptyAndTheLockFree) {
  NTXTLRUCache<ThrowingEntry> cache(32, 16, 2);
  EXPECT_TRUE(cache.Insert(ThrowingEntry(1)));
  EXPECT_THROW(cache.Insert(ThrowingEntry(13)), std::runtime_error);
  // Built from the int, so the probe itself does not throw.
  ThrowingEntry e(13);
  EXPECT_FALSE(cache.Find(e, true));
  // An insertion that completes after the exception shows that the cache can still be used.
  EXPECT_TRUE(cache.Insert(ThrowingEntry(2)));
  ThrowingEntry one(1);
  // The entry inserted before the failure must have survived it.
  EXPECT_TRUE(cache.Find(one, false));
}
}  // namespace
