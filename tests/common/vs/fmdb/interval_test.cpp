// Space reclamation and saves at their intervals, by the clock the timers use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "common/unx/pstimer.h"
#include "common/vs/fmdb/fmdbfs.h"
#include "fmdb_test_util.h"

namespace {

// Runs open, add and close cycles on database files under a clock the tests move by hand, so that
// days pass without waiting. testClock returns gNow, and the fixture installs it for the timers
// before each test and takes it out afterwards. After each cycle the control record is read back
// from the file, and its seven-byte dates show whether a reclamation or a save took place.
time_t gNow = 0;
time_t testClock() { return gNow; }

class Intervals : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 1800000000;
    psTimerSetClock(testClock);
  }
  void TearDown() override { psTimerSetClock(nullptr); }
  // Opens, adds a file space, closes: the control record as the file has it.
  fmDbCntrlRecord cycle(fmDbFilespaceDatabase& db, const char* fs) {
    EXPECT_EQ(db.fmDbFSDbOpen("N", 1, 60, 0), 0);
    db.fmDbFSDbAdd(fs, "EXT4", '/', 0, 0, 0, 0, nullptr);
    db.fmDbFSDbClose(0, 0);
    fmDbCntrlRecord c;
    dbState_t st;
    EXPECT_EQ(fmDbReadCtrlRec(db.fileName(), &c, &st), 0);
    return c;
  }
  fmdbtest::TempDir dir;
};

TEST_F(Intervals, TheLastCloseReclaimsOnlyOnceTheIntervalHasPassed) {
  fmDbFilespaceDatabase db;
  ASSERT_EQ(db.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
  const fmDbCntrlRecord first = cycle(db, "/a");
  const time_t start = gNow;
  gNow = start + 6 * 86400;
  fmDbCntrlRecord c = cycle(db, "/b");
  EXPECT_EQ(std::memcmp(&c.lastReclaimDate, &first.lastReclaimDate, 7), 0) << "six days: no reclamation";
  // Exactly seven days, 604800 seconds after the start, already count as the interval having
  // passed; six days, 518400 seconds, did not.
  gNow = start + 7 * 86400;
  c = cycle(db, "/c");
  EXPECT_NE(std::memcmp(&c.lastReclaimDate, &first.lastReclaimDate, 7), 0) << "seven days: reclaimed";
  fsDbInfo i;
  ASSERT_EQ(db.fmDbFSDbOpen("N", 1, 60, 0), 0);
  EXPECT_EQ(db.fmdbFSDbGetFSInfo("/a", &i), 0) << "nothing lost by the reclamation";
  db.fmDbFSDbClose(0, 0);
}

TEST_F(Intervals, AFileIsSavedWhenNeverSavedAndThenNotAgainTheSameDay) {
  std::string file;
  {
    fmDbFilespaceDatabase db;
    ASSERT_EQ(db.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
    cycle(db, "/a");
    // The name is kept because the database object ends with this block, while the file is looked
    // at after it.
    file = db.fileName();
  }
  struct stat st;
  ASSERT_EQ(stat((file + ".SaveDb").c_str(), &st), 0) << "never saved: saved at the end";
  fmDbCntrlRecord c;
  dbState_t state;
  ASSERT_EQ(fmDbReadCtrlRec(file.c_str(), &c, &state), 0);
  EXPECT_TRUE(dateIsSet(&c.lastSaveDate));
  const nfDate saved = c.lastSaveDate;
  // The start value is 08:00 UTC, so an hour later is still the same day.
  gNow += 3600;
  {
    // A new object each time, so what it knows of the earlier save has to come from the file.
    fmDbFilespaceDatabase db;
    ASSERT_EQ(db.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
    cycle(db, "/b");
  }
  ASSERT_EQ(fmDbReadCtrlRec(file.c_str(), &c, &state), 0);
  EXPECT_EQ(std::memcmp(&c.lastSaveDate, &saved, 7), 0) << "saved earlier the same day: not again";
  // Together with the hour above this is 25 hours after the first save.
  gNow += 86400;
  {
    fmDbFilespaceDatabase db;
    ASSERT_EQ(db.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
    cycle(db, "/c");
  }
  ASSERT_EQ(fmDbReadCtrlRec(file.c_str(), &c, &state), 0);
  EXPECT_NE(std::memcmp(&c.lastSaveDate, &saved, 7), 0) << "a day later: saved again";
}

}  // namespace
