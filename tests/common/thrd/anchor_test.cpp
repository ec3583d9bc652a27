/*
 * Checks a ZccAnchor's slots from creation to destruction: unset ones, the index limits of each
 * kind, and which stored pointers its destructor hands to their clean-up. The release function
 * counts its calls and also adds one to the int it is given, so a test sees both how often it ran
 * and on which value.
 */
#include "common/thrd/anchor.h"

#include <gtest/gtest.h>

namespace {

int releasedCount = 0;
void countRelease(void* p) {
  ++releasedCount;
  *static_cast<int*>(p) += 1;
}

TEST(ZccAnchor, FreshSlots) {
  ZccAnchor a;
  EXPECT_EQ(nullptr, a.get(0));
  EXPECT_EQ(nullptr, a.get(63));
  EXPECT_EQ(-1, a.getInt(0));
  EXPECT_EQ(-1, a.getPid(9));
}

TEST(ZccAnchor, IndexesOutOfRange) {
  ZccAnchor a;
  int x = 0;
  // Pointers go in slots 0 to 63, ints and pids only in 0 to 9: index 10 takes &x yet answers -1
  // to storeInt, and getInt reads -1.
  struct Case {
    int index;
    int ptrRc, intRc;
  } cases[] = {{-1, -1, -1}, {0, 0, 0}, {9, 0, 0}, {10, 0, -1}, {63, 0, -1}, {64, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.ptrRc, a.store(c.index, &x)) << c.index;
    EXPECT_EQ(c.ptrRc, a.store(c.index, &x, 1, nullptr)) << c.index;
    EXPECT_EQ(c.intRc, a.storeInt(c.index, 5)) << c.index;
    EXPECT_EQ(c.intRc, a.storePid(c.index, 77)) << c.index;
    EXPECT_EQ(c.ptrRc == 0 ? &x : nullptr, a.get(c.index)) << c.index;
    EXPECT_EQ(c.intRc == 0 ? 5 : -1, a.getInt(c.index)) << c.index;
    EXPECT_EQ(c.intRc == 0 ? 77 : -1, a.getPid(c.index)) << c.index;
  }
  EXPECT_EQ(nullptr, a.get(64));
  EXPECT_EQ(-1, a.getInt(10));
  EXPECT_EQ(-1, a.getPid(10));
}

TEST(ZccAnchor, DestructorReleasesOnlyOwnedSlotsWithACleanUp) {
  int owned = 0, notOwned = 0, noFn = 0;
  releasedCount = 0;
  {
    ZccAnchor a;
    a.store(0, &notOwned);                      // like the thread manager
    a.store(1, &notOwned, 0, countRelease);     // flag 0
    a.store(2, &owned, 1, countRelease);        // released
    a.store(3, &noFn, 1, nullptr);              // no clean-up
    a.store(4, nullptr, 1, countRelease);       // no value
    a.store(5, &owned, 1, countRelease);
    // A second store replaces flag and clean-up too, so of the seven stores only slot 2 releases
    // and owned ends at 1.
    a.store(5, &owned, 0, nullptr);             // replaced: not owned any more
  }
  EXPECT_EQ(1, releasedCount);
  EXPECT_EQ(1, owned);
  EXPECT_EQ(0, notOwned);
  EXPECT_EQ(0, noFn);
}

}  // namespace
