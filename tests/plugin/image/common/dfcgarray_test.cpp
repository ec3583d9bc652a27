/*
 * Exercises DFcgArray as a table of small integer handles: slot reuse, growth, the upper bound,
 * missing indexes, and reads during inserts. Items go in through a fill callback that gets the
 * source pointer and the slot number, and are found again by slot or through a compare callback.
 * Each test builds its own table, so the slot numbers it expects start at 0.
 */
#include "plugin/image/common/dfcgarray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Item {
  int index;
  int value;
};

// The source is a plain int, not an Item. The size given to InsertItem is that of the stored
// record, so copying that many bytes from the source would read past the int.
void fillItem(void* stored, const void* source, int index) {
  auto* s = static_cast<Item*>(stored);
  s->value = *static_cast<const int*>(source);
  s->index = index;
}

// The result is seen from the stored item: a stored 5 against a key of 3 gives dsGreater.
int byValue(const void* item, const void* key) {
  int a = static_cast<const Item*>(item)->value, b = *static_cast<const int*>(key);
  return a == b ? dsEqual : (a > b ? dsGreater : dsLess);
}

int16_t insert(DFcgArray& t, int value) { return t.InsertItem(&value, sizeof(Item), fillItem); }

TEST(ImgHandleTable, ReusesTheLowestFreeSlot) {
  DFcgArray t;
  EXPECT_TRUE(t.IsEmpty());
  // With no items the comparer has nothing to look at, so a key that is not an int does no harm
  // here.
  EXPECT_EQ(t.FindItem(&t, byValue), -1);
  EXPECT_EQ(insert(t, 100), 0);
  EXPECT_EQ(insert(t, 101), 1);
  EXPECT_EQ(insert(t, 102), 2);
  EXPECT_EQ(t.DeleteItem(1), 0);
  EXPECT_EQ(t.GetItem(1), nullptr);
  EXPECT_EQ(t.DeleteItem(1), DFCG_NO_ITEM);
  EXPECT_EQ(insert(t, 103), 1);
  // Counts insertions, not items: four were made while three slots are in use.
  EXPECT_EQ(t.InsertCount(), 4);
  EXPECT_EQ(static_cast<Item*>(t.GetItem(1))->value, 103);
  EXPECT_EQ(static_cast<Item*>(t.GetItem(1))->index, 1);
  int key = 102;
  EXPECT_EQ(t.FindItem(&key, byValue), 2);
  key = 7;
  EXPECT_EQ(t.FindItem(&key, byValue), -1);
}

// Ten items fill the first table; the eleventh takes slot 10 and raises the capacity to 15.
TEST(ImgHandleTable, GrowsByFiveOnlyWhenEverySlotIsInUse) {
  DFcgArray t;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(insert(t, i), i);
  EXPECT_EQ(t.Capacity(), 10);
  EXPECT_EQ(insert(t, 10), 10);
  EXPECT_EQ(t.Capacity(), 15);
  // Opening and closing one handle over and over reuses its slot; the table stays.
  for (int round = 0; round < 1000; ++round) {
    int16_t h = insert(t, 500);
    // Slots 0 to 10 stay occupied, so 11 is the lowest free one in every round.
    ASSERT_EQ(h, 11);
    ASSERT_EQ(t.DeleteItem(h), 0);
  }
  EXPECT_EQ(t.Capacity(), 15);
}

TEST(ImgHandleTable, RefusesPastTheLargestTableAndNeverWraps) {
  DFcgArray t;
  for (int i = 0; i < DFCG_MAX_SLOTS; ++i) ASSERT_EQ(insert(t, i), i);
  // Handles are int16_t, so a slot number past 32767 would turn negative; a full table answers -1
  // instead. Freeing slot 4000 makes room for exactly one more item.
  EXPECT_EQ(insert(t, -1), -1);
  EXPECT_EQ(t.InUse(), DFCG_MAX_SLOTS);
  EXPECT_EQ(t.DeleteItem(4000), 0);
  EXPECT_EQ(insert(t, 4), 4000);
  EXPECT_EQ(insert(t, -1), -1);
}

TEST(ImgHandleTable, UpdateAndMissingIndexes) {
  DFcgArray t;
  int v = 5;
  EXPECT_EQ(t.UpdateItem(&v, 0, fillItem), DFCG_NO_ITEM);
  EXPECT_EQ(t.DeleteItem(0), DFCG_NO_ITEM);
  EXPECT_EQ(t.GetItem(-1), nullptr);
  EXPECT_EQ(t.GetItem(40000), nullptr);
  insert(t, 1);
  EXPECT_EQ(t.UpdateItem(&v, 0, fillItem), 0);
  EXPECT_EQ(static_cast<Item*>(t.GetItem(0))->value, 5);
  EXPECT_EQ(t.DeleteItem(99), DFCG_NO_ITEM);
  EXPECT_EQ(t.DeleteAllItems(), 0);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.Capacity(), 10);
  // Numbering starts again at 0 after everything is deleted.
  EXPECT_EQ(insert(t, 1), 0);
}

// Slot 0 is filled before the reader starts and never changed, while 1999 inserts make the table
// grow repeatedly. Growth must leave the item readable through a pointer fetched earlier.
TEST(ImgHandleTable, LookupsWhileAnotherThreadInsertsReadStableSlots) {
  DFcgArray t;
  insert(t, 42);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      auto* item = static_cast<Item*>(t.GetItem(0));
      ASSERT_NE(item, nullptr);
      ASSERT_EQ(item->value, 42);
    }
  });
  for (int i = 1; i < 2000; ++i) insert(t, i + 1000);
  // The reader is stopped and joined before the table goes out of scope, since it uses the table
  // by reference.
  stop = true;
  reader.join();
  EXPECT_EQ(t.InUse(), 2000);
}

}  // namespace
