// The catalog's policy enforcer on a real object database: the version limit at the
// end of a transaction, the retention of inactive versions by the clock the timers use,
// and the expiration scan's refusal while a transaction's ids wait.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "common/pol/polenfrc.h"
#include "common/unx/pstimer.h"
#include "common/ut/base/rc.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"

namespace {

// Tests move time by assigning to this; nothing sleeps.
time_t gNow = 0;
time_t testClock() { return gNow; }

// Each test starts with a new database holding one policy, two file spaces and no objects.
class Enforcer : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 1800000000;  // a fixed day, away from any change of daylight saving time
    // Set before anything is stored, so that the objects' dates and the later scans go by the same
    // clock.
    psTimerSetClock(testClock);
    ASSERT_EQ(db.fmDbObjDbInit(dir.path().c_str(), 7, 1), 0);
    fmDbNodeProxyDatabase* np = db.policyDatabase();
    ASSERT_EQ(np->fmDbNodeProxyDbOpen(1, 60, 0), 0);
    // The tests count on two of these numbers: 3 is the version limit and 30 the days an inactive
    // version is kept.
    ASSERT_EQ(np->fmDbNodeProxyDbAddCG("STANDARD", "STANDARD", "STANDARD", "STANDARD", 3, 1, 30, 60, nullptr, polOpUpdate, 1,
                                       nullptr),
              0);
    np->fmDbNodeProxyDbClose(0, 0);
    fmDbFilespaceDatabase* fs = db.filespaceDatabase();
    ASSERT_EQ(fs->fmDbFSDbOpen("N", 1, 60, 0), 0);
    // The return value is the new file space's id, and 0 means failure.
    ASSERT_NE(fs->fmDbFSDbAdd("/fs", "EXT4", '/', 0, 0, 0, 0, nullptr), 0u);
    // A second file space, whose name the expiration scan passes over.
    ASSERT_NE(fs->fmDbFSDbAdd("/MAILBOXINFO", "EXT4", '/', 0, 0, 0, 0, nullptr), 0u);
    fs->fmDbFSDbClose(0, 0);
    // Opened last, when the policy and the file spaces that the inserted objects name are in
    // place.
    ASSERT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 60, 0), 0);
  }
  void TearDown() override { psTimerSetClock(nullptr); }
  // Inserting the same name again adds a version and makes the previous one inactive. The result
  // is the new object's id.
  uint64_t insert(const char* ll, const char* fs = "/fs") {
    return db.fmDbObjDbInsertObject(fs, "/d/", ll, 1, 0, 0, 0, 0, "", "STANDARD", "STANDARD", "STANDARD",
                                    reinterpret_cast<const unsigned char*>(""));
  }
  // Counts the active version along with the inactive ones. No list means no versions, and a list
  // that is returned belongs to the caller, hence the delete.
  int versions(const char* ll, const char* fs = "/fs") {
    objectVersionsDbInfo vi;
    LinkedList_t* l = db.fmDbObjDbLoadObjectVersionList(fs, "/d/", ll, &vi);
    if (!l) return 0;
    const int n = static_cast<int>(l->llGetNumItems(l));
    delete_LinkedList(l);
    return n;
  }
  // Declared before the database, so it is destroyed after it and the directory outlasts the open
  // files.
  TestTempDir dir{"zorpolenf_test"};
  fmDbObjectDatabase db;
};

TEST_F(Enforcer, SixVersionsUnderAVersionLimitOfThreeKeepTheNewestThree) {
  ZccPolicyEnforcer e(dataStoreVSDB, &db);
  uint64_t last = 0;
  for (int i = 0; i < 6; ++i) {
    last = insert("f");
    // This only notes the id. No version goes until EnforcePolicy works through the list, so all
    // six are still waiting below.
    ASSERT_EQ(e.AddObjectToPolicyList(last), 0);
  }
  EXPECT_EQ(e.getNumberOfObjectsInTxn(), 6u);
  EXPECT_EQ(e.EnforcePolicy(), 0);
  EXPECT_EQ(e.getNumberOfObjectsInTxn(), 0u);
  EXPECT_EQ(versions("f"), 3);
  objectVersionsDbInfo vi;
  ASSERT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "f", &vi, nullptr, nullptr), 0);
  // The unary plus passes EXPECT_EQ a value instead of a reference to the field.
  EXPECT_EQ(+vi.activeObjId, last);
  // Ids are handed out in sequence here, so the three survivors are last, last - 1 and last - 2.
  EXPECT_EQ(+vi.oldestObjId, last - 2);
}

TEST_F(Enforcer, AnInactiveVersionPastItsRetentionGoesAtTheFirstScanAndOneAtExactlyThirtyDaysStays) {
  insert("old");
  insert("old");  // the first is inactive now
  insert("keep");
  insert("keep");
  // Both rows count from this moment, not from each other.
  const time_t inserted = gNow;
  struct Row {
    const char* name;
    int days;
    int oldLeft;
  } rows[] = {{"exactly 30 days", 30, 2}, {"31 days", 31, 1}};
  // The rows share one database and must stay in rising order: at 30 days (2592000 seconds) both
  // versions remain, at 31 the inactive one goes for good.
  for (const Row& r : rows) {
    gNow = inserted + static_cast<time_t>(r.days) * 86400;
    ZccPolicyEnforcer e(dataStoreVSDB, &db);
    EXPECT_EQ(e.PerformDataStoreExpiration(), 0) << r.name;
    EXPECT_EQ(versions("old"), r.oldLeft) << r.name;
  }
}

TEST_F(Enforcer, TheScanWaitsForATransactionsIdsAndSkipsMailboxFileSpaces) {
  ZccPolicyEnforcer e(dataStoreVSDB, &db);
  // Five versions are over the limit of three, so a scan of this file space would show in the
  // count at the end.
  for (int i = 0; i < 5; ++i) insert("m", "/MAILBOXINFO");
  ASSERT_EQ(e.AddObjectToPolicyList(insert("t")), 0);
  EXPECT_EQ(e.PerformDataStoreExpiration(), -1) << "ids of an uncommitted transaction wait";
  // Working through the waiting id empties the list, which is what lets the next scan run.
  EXPECT_EQ(e.EnforcePolicy(), 0);
  EXPECT_EQ(e.PerformDataStoreExpiration(), 0);
  EXPECT_EQ(versions("m", "/MAILBOXINFO"), 5) << "never scanned";
  // With the flag at 0 the call returns 0 without scanning.
  e.expirationRequired = 0;
  EXPECT_EQ(e.PerformDataStoreExpiration(), 0);
  ZccPolicyEnforcer bad(dataStoreInvalid, &db);
  EXPECT_EQ(bad.EnforcePolicy(), RC_INVALID_PARM);
}

// The scan's trace names each file space, the one it skips, the ids it lists and each
// object it takes up; a second call says it has nothing to do.
TEST_F(Enforcer, TheScanTracesWhatItListsSkipsAndEnforces) {
  const uint64_t kept = insert("k");
  insert("m", "/MAILBOXINFO");
  // Tracing has to be on before the first scan, and the text is read only after all the calls.
  TestTraceFile trace("GENERAL");
  ASSERT_TRUE(trace.ok());
  ZccPolicyEnforcer e(dataStoreVSDB, &db);
  ASSERT_EQ(e.PerformDataStoreExpiration(), 0);
  e.expirationRequired = 0;
  EXPECT_EQ(e.PerformDataStoreExpiration(), 0);
  EXPECT_EQ(e.EnforcePolicy(), 0);
  ZccPolicyEnforcer bad(dataStoreInvalid, &db);
  EXPECT_EQ(bad.EnforcePolicy(), RC_INVALID_PARM);
  const std::string t = trace.text();
  const std::string id = std::to_string(kept);
  // The wanted texts stop at "fsid=" because the file spaces' ids are not fixed, while the
  // object's id is known from the insert.
  for (const std::string& want :
       {std::string("Query Returned fs '/fs' (fsid="), std::string("Skipping Policy for fs '/MAILBOXINFO' (fsid="),
        "DoExpirationForVSDB: Adding objId = " + id + " to our Policy List.",
        "DoEnforcePolicyForVSDB(): Query object " + id + " in VSDB",
        "DoEnforcePolicyForVSDB: Doing Policy for objId = " + id + ".",
        std::string("DoEnforcePolicyForVSDB(): Now Traversing through list of versions."),
        std::string("PerformDataStoreExpiration(): Expiration not required at this time. Exiting."),
        std::string("EnforcePolicy(): Nothing to do at this time. Exiting."),
        std::string("EnforcePolicy(): Invalid parameter passed in. Exiting, rc = <109>.")})
    EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
}

}  // namespace
