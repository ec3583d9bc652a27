// Other processes on the same database: the lock file, an unclosed database and a
// damaged one, through a second program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "common/db/cacheobj.h"
#include "dbtest_util.h"
#include "proc_util.h"

using namespace dbtest;

namespace {

// An empty line, as from a child that printed nothing, leaves all three fields at -1, which no
// expected result matches.
struct OpenResult {
  int ok = -1;
  int rc = -1;
  long ms = -1;
};
OpenResult parse(const std::string& line) {
  OpenResult r;
  std::istringstream in(line);
  in >> r.ok >> r.rc >> r.ms;
  return r;
}

class DbProcess : public ::testing::Test {
 protected:
  // Creates the database and closes it again, because the helper opens with 0 as its second
  // argument and expects an existing file.
  void SetUp() override {
    cacheObject c(16, 110, dbTypeBaCache, nullptr, 0);
    ASSERT_EQ(c.dbOpen(db().c_str(), 1, 1, 0, 0), 1);
    c.dbClose();
  }
  std::string db() const { return dir.file("p.db"); }
  TempDir dir;
};

}  // namespace

TEST_F(DbProcess, LockedDatabaseRefusesASecondProcess) {
  Child holder({ZOR_DB_HELPER, "hold", db()});
  // Reading this line waits until the holder has the lock; without it the next process could get
  // there first.
  ASSERT_EQ(holder.readLine(), "ready 1 0");
  const OpenResult locked = parse(runChild({ZOR_DB_HELPER, "open", db(), "1", "2", "100"}));
  EXPECT_EQ(locked.ok, 0);
  EXPECT_EQ(locked.rc, 231);
  EXPECT_GE(locked.ms, 190);  // three attempts, two waits of 100 ms
  const OpenResult unlocked = parse(runChild({ZOR_DB_HELPER, "open", db(), "0", "0", "0"}));
  EXPECT_EQ(unlocked.ok, 0);
  EXPECT_EQ(unlocked.rc, 229);  // the file says it is open
  // The line lets the holder close the database, and waiting for its exit makes sure that is done
  // before the last open.
  holder.writeLine("go");
  EXPECT_EQ(holder.wait(), 0);
  const OpenResult after = parse(runChild({ZOR_DB_HELPER, "open", db(), "1", "0", "0"}));
  EXPECT_EQ(after.ok, 1);
}

TEST_F(DbProcess, KilledHolderLeavesAnOpenDatabaseThatRestartRecovers) {
  Child holder({ZOR_DB_HELPER, "hold", db()});
  ASSERT_EQ(holder.readLine(), "ready 1 0");
  // The kernel drops a killed process's lock, but nobody marks the file closed: the next open gets
  // the lock and fails with 229, not 231.
  holder.kill9();
  holder.wait();
  const OpenResult r = parse(runChild({ZOR_DB_HELPER, "open", db(), "1", "0", "0"}));
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.rc, 229);
  // Success, code 0, and 1 for empty: the entry "held" is gone after the restart.
  EXPECT_EQ(runChild({ZOR_DB_HELPER, "restart", db()}), "1 0 1");
  EXPECT_EQ(parse(runChild({ZOR_DB_HELPER, "open", db(), "1", "0", "0"})).ok, 1);
}

TEST_F(DbProcess, DamagedSlotIsCorruption) {
  {
    cacheObject c(16, 110, dbTypeBaCache, nullptr, 0);
    ASSERT_EQ(c.dbOpen(db().c_str(), 0, 1, 0, 0), 1);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(c.dbUpdEntry(key(i).c_str(), "0123456789abcdef"), 0);
    c.dbClose();
  }
  std::string img = testReadFile(db());
  // Slots begin after the 4,136 bytes of the control record. The magic is stored low byte first,
  // so this replaces its second byte, 0xAB.
  img[4136 + 1] = 0x55;  // the first slot's magic
  ASSERT_TRUE(testWriteFile(db(), img));
  const OpenResult r = parse(runChild({ZOR_DB_HELPER, "open", db(), "1", "0", "0"}));
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.rc, 228);
  cacheCntrlRec rec;
  dbState_t st = dbClosed;
  EXPECT_EQ(dbReadCtrlRec(db().c_str(), &rec, &st), 228);
  EXPECT_EQ(st, dbCorrupt);
}
