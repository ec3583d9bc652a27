#include "common/mem/strhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/mem/mempool.h"
#include "common/ut/trace.h"
#include "memcapture.h"

namespace {

class HashTable : public ::testing::Test {
 protected:
  void SetUp() override {
    mpPoolInit();
    strings_ = zorpCreate(0, "h.cpp", 1);
    ASSERT_GE(strings_, 1);
  }
  void TearDown() override {
    TR_MEMORY = 0;
    zorpDestroy(strings_, "h.cpp", 2);
  }
  int strings_ = -1;
};

struct IndexRow {
  const char* name;
  const char* text;
  int buckets;
  uint32_t index;
};

}  // namespace

TEST(HashIndex, SumsSignedBytesReadUnsigned) {
  const IndexRow rows[] = {
      {"Empty", "", 499, 0},
      {"Ascii", "abc", 499, 294},
      {"Wraps", "abcdef", 7, (97u + 98 + 99 + 100 + 101 + 102) % 7},
      {"HighByteIsNegative", "\xff", 499, 4294967295u % 499},
      {"MixedSigns", "a\x80", 499, static_cast<uint32_t>(97 - 128) % 499},
  };
  for (const IndexRow& r : rows) EXPECT_EQ(hsBucketIndex(r.text, r.buckets), r.index) << r.name;
}

TEST_F(HashTable, CreateDefaultsTo499EmptyBuckets) {
  hsHashTable* t = hsCreateHashTable(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->bucketCount, 499);
  EXPECT_EQ(t->reserved, 0);
  EXPECT_EQ(t->lookups, 0);
  EXPECT_EQ(t->chainSteps, 0);
  for (int i = 0; i < 499; ++i) ASSERT_EQ(t->buckets[i].str, nullptr) << i;
  hsDestroyTable(t);
  EXPECT_EQ(hsCreateHashTable(-3), nullptr);
  hsDestroyTable(nullptr);
}

TEST_F(HashTable, SameTextTwiceGivesTheSameCopy) {
  hsHashTable* t = hsCreateHashTable(17);
  ASSERT_NE(t, nullptr);
  char text[] = "/home/user";
  int inserted = -1;
  char* a = hsHashName(t, strings_, text, &inserted);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(inserted, 1);
  EXPECT_NE(a, text);
  EXPECT_STREQ(a, text);
  EXPECT_EQ(t->buckets[hsBucketIndex(text, 17)].str, a);
  char* b = hsHashName(t, strings_, "/home/user", &inserted);
  EXPECT_EQ(b, a);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(t->lookups, 2);
  hsDestroyTable(t);
}

TEST_F(HashTable, CollidingTextsChainInOrder) {
  hsHashTable* t = hsCreateHashTable(1);  // every text in bucket 0
  ASSERT_NE(t, nullptr);
  const char* texts[] = {"ab", "ba", "abc", "", "b"};
  char* copies[5];
  int inserted = 0;
  for (int i = 0; i < 5; ++i) {
    copies[i] = hsHashName(t, strings_, texts[i], &inserted);
    ASSERT_NE(copies[i], nullptr) << texts[i];
    EXPECT_EQ(inserted, 1) << texts[i];
  }
  EXPECT_EQ(copies[3], EmptyString);
  // Steps: 0 + 1 + 2 + 3 + 4 entries passed before each insertion.
  EXPECT_EQ(t->chainSteps, 10);
  const hsNode* n = &t->buckets[0];
  for (int i = 0; i < 5; ++i, n = n->next) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->str, copies[i]) << i;
  }
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(hsHashName(t, strings_, "abc", &inserted), copies[2]);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(t->chainSteps, 12);
  EXPECT_EQ(hsHashName(t, strings_, "a", &inserted), hsHashName(t, strings_, "a", nullptr));
  hsDestroyTable(t);
}

TEST_F(HashTable, CopiesOutliveTheTable) {
  hsHashTable* t = hsCreateHashTable(5);
  ASSERT_NE(t, nullptr);
  int inserted = 0;
  char* a = hsHashName(t, strings_, "kept", &inserted);
  ASSERT_NE(a, nullptr);
  hsDestroyTable(t);
  EXPECT_STREQ(a, "kept");  // lives in the caller's pool, not the table's
}

TEST_F(HashTable, DestroyTracesTheStatistics) {
  hsHashTable* t = hsCreateHashTable(3);
  ASSERT_NE(t, nullptr);
  int inserted = 0;
  hsHashName(t, strings_, "x", &inserted);
  TR_MEMORY = 1;
  DiagCapture cap;
  hsDestroyTable(t);
  EXPECT_EQ(cap.count("message 21650"), 1) << cap.all();
  EXPECT_EQ(cap.count("message 21651"), 3) << cap.all();
  EXPECT_EQ(cap.count("message 21652"), 1) << cap.all();
}

TEST_F(HashTable, NullArgumentsGiveNull) {
  hsHashTable* t = hsCreateHashTable(3);
  int inserted = 7;
  EXPECT_EQ(hsHashName(nullptr, strings_, "x", &inserted), nullptr);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(hsHashName(t, strings_, nullptr, &inserted), nullptr);
  hsDestroyTable(t);
}
