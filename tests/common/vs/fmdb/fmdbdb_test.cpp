// The three catalog databases on real files: the file-space ids, the default policy and
// its rules, the object versions with their keys and lists, the stored control records
// and the text dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "common/unx/pstimer.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/testflag.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "fmdb_test_util.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"

namespace {

using fmdbtest::TempDir;

std::string readAll(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Dates of the dumps as "(dates)", so that a golden file holds no clock.
std::string withoutDates(std::string s) {
  for (const char* key : {"last reclaim date = ", "last save date    = ", "last access date  = ", "last access="}) {
    size_t p = 0;
    while ((p = s.find(key, p)) != std::string::npos) {
      p += std::strlen(key);
      const size_t e = s.find(key[std::strlen(key) - 1] == '=' ? "," : "\n", p);
      s.replace(p, e - p, "(date)");
    }
  }
  return s;
}

class FsDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
    ASSERT_EQ(db.fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
  }
  TempDir dir;
  fmDbFilespaceDatabase db;
};

// A query walks, and a file space's name is looked up by its fsid, under locks of their
// own: an addition or deletion in progress (its lock held) holds neither up.
struct FsDbLocks : fmDbFilespaceDatabase {
  using fmDbFile::operationMutex;
};

TEST(FsDbLocks, AQueryAndAnFsidLookUpRunWhileTheOperationLockIsHeld) {
  TempDir dir;
  FsDbLocks db;
  ASSERT_EQ(db.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
  ASSERT_EQ(db.fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
  ASSERT_EQ(db.fmDbFSDbAdd("/a", "EXT4", '/', 0, 0, 0, 0, nullptr), 1u);
  std::atomic<int> found{-1};
  std::string name;
  std::unique_lock<std::recursive_mutex> hold(db.operationMutex);
  std::thread t([&] {
    fmQueryHandle* h = db.fmDbFSDbQueryBegin(nullptr);
    int n = 0;
    fmDbFSQueryResults* r;
    while (db.fmDbFSDbGetNextQueryResult(h, &r) == 0) {
      ++n;
      db.fmDbFSDbFree(r);
    }
    db.fmDbFSDbQueryEnd(h);
    char buf[FMDB_KEY_SIZE];
    if (db.fmdbFSDbGetFSName(1, buf)) name = buf;
    found = n;
  });
  const bool ran = testWaitFor([&] { return found.load() >= 0; });
  hold.unlock();
  t.join();
  EXPECT_TRUE(ran) << "the query or the look-up waited for the operation lock";
  EXPECT_EQ(found.load(), 1);
  EXPECT_EQ(name, "/a");
  db.fmDbFSDbClose(0, 0);
}

TEST_F(FsDb, IdsAreNeverReusedAndCountsFollowAddsAndDeletes) {
  EXPECT_EQ(db.fmDbFSDbAdd("/a", "EXT4", '/', 0x7000, 0, 0, 0, nullptr), 1u);
  EXPECT_EQ(db.fmDbFSDbAdd("/b", "EXT4", '/', 0x7000, 0, 0, 0, nullptr), 2u);
  EXPECT_EQ(db.fmDbFSDbDelete("/b"), 0);
  EXPECT_EQ(db.fmDbFSDbAdd("/c", "EXT4", '/', 0x7000, 0, 0, 0, nullptr), 3u);
  EXPECT_EQ(db.filespaceCount(), 2u);
  EXPECT_EQ(db.lastUsedFsid(), 3u);
  // An existing name keeps its fsid and attributes.
  EXPECT_EQ(db.fmDbFSDbAdd("/a", "XFS", '\\', 1, 9, 9, 0, nullptr), 1u);
  fsDbInfo i;
  ASSERT_EQ(db.fmdbFSDbGetFSInfo("/a", &i), 0);
  EXPECT_STREQ(i.fsType, "EXT4");
  EXPECT_EQ(db.fmDbFSDbAdd("/A", "EXT4", '/', 0, 0, 0, 0, nullptr), 4u);  // names are case-sensitive
  EXPECT_EQ(db.fmdbFSDbGetFSInfo("/missing", &i), RC_NOT_FOUND);
  char name[64];
  EXPECT_EQ(db.fmdbFSDbGetFSName(0, name), nullptr);
  ASSERT_NE(db.fmdbFSDbGetFSName(3, name), nullptr);
  EXPECT_STREQ(name, "/c");
  EXPECT_EQ(db.fmDbFSDbAdd("/t", std::string(33, 't').c_str(), '/', 0, 0, 0, 0, nullptr), 0u);
  EXPECT_EQ(db.lastRC, RC_INVALID_PARM);
}

TEST_F(FsDb, TheBuiltInExercisesLeaveTwoOfTheirThreeFileSpaces) {
  EXPECT_EQ(db.fmDbFSDbAdd("/a", "EXT4", '/', 0x7000, 0, 0, 0, nullptr), 1u);
  EXPECT_EQ(db.testFSAddUpdateMethods(), 0);
  EXPECT_EQ(db.filespaceCount(), 3u) << "the renamed third is deleted";
  EXPECT_EQ(db.lastUsedFsid(), 4u);
  fsDbInfo i;
  EXPECT_EQ(db.fmdbFSDbGetFSInfo("My New File Space Name", &i), RC_NOT_FOUND);
  ASSERT_EQ(db.fmdbFSDbGetFSInfo("\\\\TESTHOST\\DbWriter\\TESTDB", &i), 0);
  EXPECT_STREQ(i.fsType, "VSS");
  EXPECT_EQ(i.codePage, 0x7000);
  EXPECT_EQ(db.testFSQueryMethod(), 3);
  // A second run finds its first two names in place: they keep their ids.
  EXPECT_EQ(db.testFSAddUpdateMethods(), 0);
  EXPECT_EQ(db.lastUsedFsid(), 5u);
}

TEST_F(FsDb, StoredRecordsAreByteExact) {
  const unsigned char info[3] = {1, 2, 3};
  ASSERT_EQ(db.fmDbFSDbAdd("/home", "EXT4", '/', 0x7000, 0x10, 0x20, 3, info), 1u);
  auto* rec = static_cast<const unsigned char*>(db.dbQueryEntry("::FILESPACE::/home"));
  ASSERT_NE(rec, nullptr);
  std::string w = fmdbtest::head(3, {{5, 13}});
  w.resize(1776, '\0');
  fmdbtest::put(w, 40, 1, 4);
  w[44] = '/';
  fmdbtest::put(w, 46, 0x7000, 2);
  fmdbtest::put(w, 56, 3, 2);
  fmdbtest::put(w, 88, 0x20, 8);
  fmdbtest::put(w, 96, 0x10, 8);
  fmdbtest::putText(w, 104, "EXT4");
  w[137] = 1;
  w[138] = 2;
  w[139] = 3;
  EXPECT_EQ(fmdbtest::bytesOf(rec, 1776), w);
  auto* id = static_cast<const unsigned char*>(db.dbQueryEntry("::FSID::00000001"));
  ASSERT_NE(id, nullptr);
  std::string iw = fmdbtest::head(4, {{8, 8}});
  iw.resize(1776, '\0');
  fmdbtest::putText(iw, 40, "/home");
  EXPECT_EQ(fmdbtest::bytesOf(id, 1776), iw);
  auto* g = static_cast<const unsigned char*>(db.dbQueryEntry("::0::GLOBALINFO"));
  ASSERT_NE(g, nullptr);
  std::string gw = fmdbtest::head(0, {});
  gw.resize(1776, '\0');
  fmdbtest::put(gw, 40, 1, 4);
  fmdbtest::put(gw, 44, 1, 4);
  EXPECT_EQ(fmdbtest::bytesOf(g, 1776), gw);
}

TEST_F(FsDb, QueriesReturnNamesInByteOrderThenTheEnd) {
  for (const char* n : {"/z", "/a", "/m"}) db.fmDbFSDbAdd(n, "", '/', 0, 0, 0, 0, nullptr);
  fmQueryHandle* h = db.fmDbFSDbQueryBegin(nullptr);
  ASSERT_NE(h, nullptr);
  std::string got;
  fmDbFSQueryResults* r;
  int rc;
  while ((rc = db.fmDbFSDbGetNextQueryResult(h, &r)) == 0) {
    got += std::string(r->fsName) + ":" + std::to_string(r->info.fsid) + " ";
    db.fmDbFSDbFree(r);
  }
  EXPECT_EQ(rc, FMDB_RC_NO_MORE_RESULTS);
  EXPECT_EQ(db.fmDbFSDbGetNextQueryResult(h, &r), FMDB_RC_NO_MORE_RESULTS);  // never waits after the end
  db.fmDbFSDbQueryEnd(h);
  EXPECT_EQ(got, "/a:2 /m:3 /z:1 ");
  h = db.fmDbFSDbQueryBegin("/nope");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(db.fmDbFSDbGetNextQueryResult(h, &r), FMDB_RC_NO_MORE_RESULTS);
  db.fmDbFSDbQueryEnd(h);
}

TEST_F(FsDb, UpdatesFollowTheMaskAndRenameMovesBothEntries) {
  ASSERT_EQ(db.fmDbFSDbAdd("/old", "EXT4", '/', 0, 0, 0, 0, nullptr), 1u);
  nfDate d{};
  d.year[1] = 200;
  d.mon = 5;
  d.day = 1;
  EXPECT_EQ(db.fmDbFSDbUpdate(1, 0x0018, nullptr, nullptr, nullptr, nullptr, nullptr, &d, nullptr, nullptr, 0, nullptr), 0);
  fsDbInfo i;
  ASSERT_EQ(db.fmdbFSDbGetFSInfo("/old", &i), 0);
  EXPECT_EQ(+i.backupStartDate.mon, 5);
  EXPECT_EQ(+i.backupCompleteDate.mon, 5);
  EXPECT_EQ(db.fmDbFSDbUpdate(1, 0x0003, "/new", "XFS", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(db.fmdbFSDbGetFSInfo("/old", &i), RC_NOT_FOUND);
  ASSERT_EQ(db.fmdbFSDbGetFSInfo("/new", &i), 0);
  EXPECT_STREQ(i.fsType, "XFS");
  char name[32];
  EXPECT_STREQ(db.fmdbFSDbGetFSName(1, name), "/new");
  EXPECT_EQ(db.fmDbFSDbUpdate(9, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            RC_NOT_FOUND);
}

TEST_F(FsDb, OpensNestAndOnlyTheLastCloseOrAForcedOneCloses) {
  ASSERT_EQ(db.fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
  db.fmDbFSDbClose(0, 0);
  EXPECT_TRUE(db.isOpen());
  db.fmDbFSDbClose(0, 0);
  EXPECT_FALSE(db.isOpen());
  ASSERT_EQ(db.fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
  ASSERT_EQ(db.fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
  db.fmDbFSDbClose(1, 0);
  EXPECT_FALSE(db.isOpen());
  fmDbCntrlRecord c;
  dbState_t st;
  ASSERT_EQ(fmDbReadCtrlRec(db.fileName(), &c, &st), 0);
  EXPECT_EQ(st, dbClosed);
  EXPECT_EQ(+c.dbType, 2u);
  EXPECT_EQ(+c.pid, 0u);
  EXPECT_STREQ(c.targetNode, "NODE1");
  EXPECT_STREQ(c.dbName, "SnapriftManager Virtual Server (FileSpaces)");
  EXPECT_STREQ(c.dbPlatform, "Windows");
  EXPECT_EQ(+c.marker, 0x0100);
  EXPECT_EQ(std::memcmp(c.funcBitmap, fmDbFuncBitmapDefault, 16), 0);
  EXPECT_EQ(+c.reclaimInterval, 7);
  EXPECT_EQ(+c.saveInterval, 1);
}

TEST_F(FsDb, FileNamesEncodeTheSeparatorAndTheFolderTakesTheUmask) {
  fmDbFilespaceDatabase other;
  ASSERT_EQ(other.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
  ASSERT_EQ(other.fmDbFSDbOpen("../x y%", 1, 60, 0), 0);
  EXPECT_EQ(std::string(other.fileName()), dir.path() + "/.KvtFmDatabases/KvtFm__..%2Fx y%25.FilespacesDB.KvtFmDb");
  other.fmDbFSDbClose(0, 0);
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/.KvtFmDatabases").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask) << "made under the process's own umask";
}

TEST(FmDbFolder, TwoThreadsMakingItAtOnceBothSucceed) {
  TempDir dir;
  for (int round = 0; round < 40; ++round) {
    const std::string staging = dir.path() + "/r" + std::to_string(round) + "/a/b";
    std::atomic<int> ready{0};
    int rc[2] = {-2, -2};
    char out[2][1100];
    std::thread t[2];
    for (int i = 0; i < 2; ++i) {
      t[i] = std::thread([&, i] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        rc[i] = fmDbBuildDirectory(staging.c_str(), out[i], sizeof out[i]);
      });
    }
    for (auto& x : t) x.join();
    EXPECT_EQ(rc[0], 0) << round;
    EXPECT_EQ(rc[1], 0) << round;
    struct stat st;
    ASSERT_EQ(stat((staging + "/.KvtFmDatabases").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

TEST(FmDbFolder, AFileInItsPlaceIsRefused) {
  TempDir dir;
  std::ofstream(dir.path() + "/.KvtFmDatabases") << "x";
  char out[1100];
  EXPECT_NE(fmDbBuildDirectory(dir.path().c_str(), out, sizeof out), 0);
}

TEST_F(FsDb, DumpOfANewDatabaseIsTheGoldenText) {
  const std::string out = dir.file("fs.dump");
  db.dumpDatabase(out.c_str());
  EXPECT_EQ(withoutDates(readAll(out)), readAll(std::string(ZOR_TEST_SRC_DIR) + "/golden/fsdb_empty.dump"));
}

class NpDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.fmDbNodeProxyDbInit(dir.path().c_str(), 7, 1), 0);
    ASSERT_EQ(db.fmDbNodeProxyDbOpen(1, 60, 0), 0);
  }
  TempDir dir;
  fmDbNodeProxyDatabase db;
};

TEST_F(NpDb, TheBuiltInExercisesAddTheirEntriesAndQueryThem) {
  ASSERT_EQ(db.testAddUpdateMethods(), 0);
  // Users 3 + 1, copy groups 3 + 2, proxy rules 4 + 2 by target + 2 by agent + 1 by both.
  EXPECT_EQ(db.testQueryMethods(), 18);
  {
    fmDbFilespaceDatabase fs;
    ASSERT_EQ(fs.fmDbFSDbInit(dir.path().c_str(), 7, 1), 0);
    ASSERT_EQ(fs.fmDbFSDbOpen("TESTNODE1", 1, 60, 0), 0);
    EXPECT_EQ(fs.fmDbFSDbAdd("/a", "EXT4", '/', 0x7000, 0, 0, 0, nullptr), 1u);
    EXPECT_EQ(fs.fmDbFSDbAdd("/b", "EXT4", '/', 0x7000, 0, 0, 0, nullptr), 2u);
    fs.fmDbFSDbClose(0, 0);
  }
  EXPECT_EQ(db.QueryNodeFilespaces(dir.path().c_str()), 2) << "only TESTNODE1 has file spaces";
}

// Every kind of key of the database is built from sample names and parsed back through
// its component pairs; each round trip is traced.
TEST_F(NpDb, TheKeyExerciseParsesEveryKindOfKeyBack) {
  TestTraceFile trace("FMDBNPDB");
  ASSERT_TRUE(trace.ok());
  EXPECT_EQ(db.testKeyParsingMethods(), 0) << "keys that did not parse back to their names";
  const std::string t = trace.text();
  for (const char* kind : {"domain", "policy set", "management class", "copy group", "user node", "proxy rule"})
    EXPECT_NE(t.find(std::string("testKeyParsingMethods(): ") + kind + " key '"), std::string::npos) << kind << "\n" << t;
}

TEST_F(NpDb, ANewFileHoldsTheDefaultPolicyNumberedOne) {
  EXPECT_EQ(+db.ctrl()->dbType, 1u);
  EXPECT_EQ(db.lastMC(), 1);
  EXPECT_EQ(db.lastCG(), 1);
  fmDBRecord r;
  ASSERT_EQ(db.readEntry("::POLICYCG::STANDARD::STANDARD::STANDARD::STANDARD", &r), 0);
  EXPECT_EQ(+r.u.policy.verDataExists, 2);
  EXPECT_EQ(+r.u.policy.verDataDeleted, 1);
  EXPECT_EQ(+r.u.policy.verRetainExtra, 30);
  EXPECT_EQ(+r.u.policy.verRetainOnly, 60);
  EXPECT_EQ(+r.u.policy.cgNumber, 1u);
  EXPECT_STREQ(r.u.policy.description, "Default Copy Group");
  ASSERT_EQ(db.readEntry("::POLICYDOM::STANDARD", &r), 0);
  EXPECT_EQ(+r.u.policy.backRetDays, 30);
  ASSERT_EQ(db.readEntry("::POLICYMC::STANDARD::STANDARD::STANDARD", &r), 0);
  EXPECT_EQ(+r.u.policy.isDefault, 1u);
  std::string w = fmdbtest::head(7, {{8, 12}, {8, 22}, {8, 32}});
  w.resize(1776, '\0');
  fmdbtest::put(w, 56, 1, 4);
  fmdbtest::put(w, 64, 1, 4);
  fmdbtest::putText(w, 68, "Default Management Class");
  EXPECT_EQ(fmdbtest::bytesOf(&r, 1776), w);
}

TEST_F(NpDb, TheExistenceRuleOfTheAdditionsIsATable) {
  struct Row {
    const char* name;
    const char* domain;
    polOperationType_t op;
    int check;
    int rc;
  } rows[] = {
      {"add of an existing domain", "STANDARD", polOpAdd, 1, RC_EXISTS},
      {"update of a missing one", "NEWDOM", polOpUpdate, 1, RC_NOT_FOUND},
      {"add or update of an existing one", "STANDARD", polOpAddOrUpdate, 1, 0},
      {"add or update of a missing one", "OTHER", polOpAddOrUpdate, 1, 0},
      {"no check, existing", "STANDARD", polOpAddOrUpdate, 0, RC_EXISTS},
      {"no check, missing, update", "THIRD", polOpUpdate, 0, RC_NOT_FOUND},
      {"a name over 30 characters", "D123456789012345678901234567890", polOpAdd, 1, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(db.fmDbNodeProxyDbAddDomain(r.domain, 30, "", r.op, r.check), r.rc) << r.name;
}

TEST_F(NpDb, ClassesAndGroupsKeepTheirNumbersAndNewOnesCountOn) {
  uint16_t n = 0;
  ASSERT_EQ(db.fmDbNodeProxyDbAddMC("STANDARD", "STANDARD", "MC2", 0, "second", polOpAdd, 1, &n), 0);
  EXPECT_EQ(n, 2);
  n = 77;
  ASSERT_EQ(db.fmDbNodeProxyDbAddMC("STANDARD", "STANDARD", "MC2", 0, nullptr, polOpUpdate, 1, &n), 0);
  EXPECT_EQ(n, 77);  // an update reports no number
  ASSERT_EQ(db.fmDbNodeProxyDbAddCG("STANDARD", "STANDARD", "MC2", "STANDARD", 3, 1, 30, 60, "g", polOpAdd, 1, &n), 0);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(db.fmDbNodeProxyDbAddCG("STANDARD", "STANDARD", "MC2", "STANDARD", 5, 1, 10, 60, nullptr, polOpUpdate, 1, nullptr), 0);
  fmDBRecord r;
  ASSERT_EQ(db.readEntry("::POLICYCG::STANDARD::STANDARD::MC2::STANDARD", &r), 0);
  EXPECT_EQ(+r.u.policy.verDataExists, 5);
  EXPECT_EQ(+r.u.policy.cgNumber, 2u);
  EXPECT_STREQ(r.u.policy.description, "g");
}

// The queries walk under a lock of their own: an addition or deletion in progress (its
// lock held) does not hold a query up.
struct NpDbLocks : fmDbNodeProxyDatabase {
  using fmDbFile::operationMutex;
};

TEST(NpDbWalk, AQueryRunsWhileTheOperationLockIsHeld) {
  TempDir dir;
  NpDbLocks db;
  ASSERT_EQ(db.fmDbNodeProxyDbInit(dir.path().c_str(), 7, 1), 0);
  ASSERT_EQ(db.fmDbNodeProxyDbOpen(1, 60, 0), 0);
  std::atomic<int> domains{-1};
  std::unique_lock<std::recursive_mutex> hold(db.operationMutex);
  std::thread t([&] {
    fmQueryHandle* h = db.fmDbNodeProxyDbQueryBegin(fmDbQueryDomain, nullptr);
    int n = 0;
    void* r;
    while (db.fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      ++n;
      db.fmDbNodeProxyDbFreeQueryResult(fmDbQueryDomain, r);
    }
    db.fmDbNodeProxyDbQueryEnd(h);
    domains = n;
  });
  const bool ran = testWaitFor([&] { return domains.load() >= 0; });
  hold.unlock();
  t.join();
  EXPECT_TRUE(ran) << "the query waited for the operation lock";
  EXPECT_EQ(domains.load(), 1) << "the default domain";
}

TEST_F(NpDb, TheDefaultPolicyIsProtectedAndUserDeletionTakesItsProxyRules) {
  EXPECT_EQ(db.fmDbNodeProxyDbDeleteDomain("standard"), -1);
  EXPECT_EQ(db.fmDbNodeProxyDbDeleteCG("STANDARD", "STANDARD", "STANDARD", "STANDARD"), -1);
  for (const char* n : {"N1", "N2", "N3"}) ASSERT_EQ(db.fmDbNodeProxyDbAddUser(n, 1, "Linux", "127.0.0.1", "0", "STANDARD", 0), 0);
  ASSERT_EQ(db.fmDbNodeProxyDbAddProxyRulesForUser("N1", proxyRulesBoth), 0);
  auto rules = [&] {
    std::string s;
    fmQueryHandle* h = db.fmDbNodeProxyDbQueryBegin(fmDbQueryProxyRule, nullptr);
    void* r;
    while (db.fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      auto* p = static_cast<fmDbProxyRuleQueryResults*>(r);
      s += std::string(p->targetNode) + ">" + p->agentNode + " ";
      db.fmDbNodeProxyDbFreeQueryResult(fmDbQueryProxyRule, r);
    }
    db.fmDbNodeProxyDbQueryEnd(h);
    return s;
  };
  EXPECT_EQ(rules(), "N1>N2 N1>N3 N2>N1 N3>N1 ");
  EXPECT_EQ(db.fmDbNodeProxyDbDeleteUser("n9"), RC_NOT_FOUND);
  EXPECT_EQ(db.fmDbNodeProxyDbDeleteUser("N2"), 0);
  EXPECT_EQ(rules(), "N1>N3 N3>N1 ");
}

TEST_F(NpDb, DumpHoldsTheDefaultPolicy) {
  const std::string out = dir.file("np.dump");
  db.fmDbNodeProxyDbDumpDatabase(out.c_str());
  EXPECT_EQ(withoutDates(readAll(out)), readAll(std::string(ZOR_TEST_SRC_DIR) + "/golden/npdb_new.dump"));
}

class ObjDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.fmDbObjDbInit(dir.path().c_str(), 7, 1), 0);
    fmDbFilespaceDatabase* fs = db.filespaceDatabase();
    ASSERT_EQ(fs->fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
    ASSERT_EQ(fs->fmDbFSDbAdd("/fs", "EXT4", '/', 0, 0, 0, 0, nullptr), 1u);
    fs->fmDbFSDbClose(0, 0);
    ASSERT_EQ(db.fmDbObjDbOpen("NODE1", "", 1, 0, 60, 0), 0);
  }
  uint64_t insert(const char* hl, const char* ll, const char* mc = "STANDARD", uint8_t type = 2) {
    return db.fmDbObjDbInsertObject("/fs", hl, ll, type, 0, 0, 0, 0, "root", "STANDARD", mc, "STANDARD",
                                    reinterpret_cast<const unsigned char*>(""));
  }
  std::string ids(const char* hl, const char* ll) {
    objectVersionsDbInfo vi;
    LinkedList_t* l = db.fmDbObjDbLoadObjectVersionList("/fs", hl, ll, &vi);
    if (!l) return "none";
    std::string s;
    for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n)) {
      auto* r = static_cast<fmbDObjectQueryResults*>(l->llGetData(l, n));
      s += std::to_string(r->info.objId) + (r->info.objState == 1 ? "A " : "I ");
    }
    delete_LinkedList(l);
    return s;
  }
  TempDir dir;
  fmDbObjectDatabase db;
};

TEST_F(ObjDb, InsertsMakeTheNewVersionActiveAndTheOldOneInactive) {
  EXPECT_EQ(insert("/d/", "f"), 1u);
  EXPECT_EQ(insert("/d/", "f"), 2u);
  objectVersionsDbInfo vi;
  ASSERT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "f", &vi, nullptr, nullptr), 0);
  EXPECT_EQ(+vi.numVersions, 2);
  EXPECT_EQ(+vi.activeObjId, 2u);
  EXPECT_EQ(+vi.oldestObjId, 1u);
  EXPECT_EQ(ids("/d/", "f"), "1I 2A ");
  fmbDObjectQueryResults* r = db.QueryObjectVersion(1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(dateIsSet(&r->info.expireDate));
  EXPECT_EQ(+r->fsid, 1u);
  EXPECT_EQ(+r->mcNumber, 1u);
  freeQueryResult(r);
  EXPECT_EQ(db.fmDbObjDbExpireObject(1, "/d/", "f", 0, 3), RC_NOT_FOUND);  // type 2 is not 3
  EXPECT_EQ(db.fmDbObjDbExpireObject(1, "/d/", "f", 0, OBJ_TYPE_FILES), 0);
  EXPECT_EQ(ids("/d/", "f"), "1I 2I ");
  EXPECT_EQ(insert("/d/", "f"), 3u);
  EXPECT_EQ(ids("/d/", "f"), "1I 2I 3A ");
  // Information over 1,536 bytes is refused.
  std::string big(1537, 'x');
  EXPECT_EQ(db.fmDbObjDbInsertObject("/fs", "/d/", "g", 2, 0, 0, 0, 1537, "", "STANDARD", "STANDARD", "STANDARD",
                                     reinterpret_cast<const unsigned char*>(big.data())),
            0u);
  EXPECT_EQ(db.lastRC, RC_INVALID_PARM);
}

// Object information must be given, though it may be empty.
TEST_F(ObjDb, AnInsertWithoutObjectInformationIsRefused) {
  EXPECT_EQ(db.fmDbObjDbInsertObject("/fs", "/d/", "n", 2, 0, 0, 0, 0, "", "STANDARD", "STANDARD", "STANDARD", nullptr), 0u);
  EXPECT_EQ(db.lastRC, -1);
  objectVersionsDbInfo vi;
  EXPECT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "n", &vi, nullptr, nullptr), RC_NOT_FOUND);
  EXPECT_EQ(insert("/d/", "n"), 1u);
}

// An update changes the versions of the type and copy group asked for and traces each
// version it leaves as it was.
TEST_F(ObjDb, AnUpdateTracesTheVersionsItLeaves) {
  TestTraceFile trace("FMDBOBJDB");
  ASSERT_TRUE(trace.ok());
  const uint64_t first = insert("/d/", "u", "STANDARD", 2);
  const uint64_t second = insert("/d/", "u", "STANDARD", 1);
  EXPECT_EQ(db.fmDbObjDbUpdateObject(1, "/d/", "u", 2, 1, OBJUPD_OWNER, "other", 0, nullptr), 0);
  fmbDObjectQueryResults* r = db.QueryObjectVersion(first, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->info.owner, "other");
  freeQueryResult(r);
  r = db.QueryObjectVersion(second, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->info.owner, "root");
  freeQueryResult(r);
  const std::string t = trace.text();
  EXPECT_NE(t.find("fmDbObjDbUpdateObject(): object " + std::to_string(second) +
                   " (type 1, copy group 'STANDARD') does not match, not updated."),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("fmDbObjDbUpdateObject(): object " + std::to_string(first) + " "), std::string::npos) << t;
}

TEST_F(ObjDb, VersionListsFollowTheIdsValuePastOneHundredMillion) {
  db.setLastObjectIdForTest(99999998);
  EXPECT_EQ(insert("/d/", "f"), 99999999u);
  EXPECT_EQ(insert("/d/", "f"), 100000000u);
  EXPECT_EQ(insert("/d/", "f"), 100000001u);
  EXPECT_EQ(ids("/d/", "f"), "99999999I 100000000I 100000001A ");
  db.setLastObjectIdForTest(FMDB_OBJID_LIMIT - 1);
  EXPECT_EQ(insert("/d/", "g"), 0u);  // the key text cannot hold 2^31
  EXPECT_EQ(db.lastRC, -1) << "an insert without a new id fails with -1";
}

TEST_F(ObjDb, QueriesMatchNamesAndPatternsWhoseOnlyWildcardLeads) {
  insert("/a/", "x1");
  insert("/a/", "y1");
  insert("/b/", "x1");
  auto names = [&](const char* hl, const char* ll, uint8_t state) {
    fmDbObjectQueryCriteria c;
    std::memset(&c, 0, sizeof c);
    std::strcpy(c.fsName, "/fs");
    std::strcpy(c.hl, hl);
    std::strcpy(c.ll, ll);
    c.objState = state;
    c.objType = OBJ_TYPE_ANY;
    fmQueryHandle* h = db.fmDbObjDbQueryBegin(&c);
    std::string s;
    fmbDObjectQueryResults* r;
    while (db.fmDbObjDbGetNextQueryResult(h, &r) == 0) {
      s += std::string(r->hl) + r->ll + " ";
      freeQueryResult(r);
    }
    db.fmDbObjDbQueryEnd(h);
    return s;
  };
  EXPECT_EQ(names("", "", OBJ_STATE_ANY), "/a/x1 /a/y1 /b/x1 ");
  EXPECT_EQ(names("/a/", "*", OBJ_STATE_ANY), "/a/x1 /a/y1 ");
  EXPECT_EQ(names("*", "*1", OBJ_STATE_ANY), "") << "a pattern whose only wildcard leads is an exact name";
  EXPECT_EQ(names("*", "?1", OBJ_STATE_ANY), "");
  EXPECT_EQ(names("*", "x*", OBJ_STATE_ANY), "/a/x1 /b/x1 ");
  EXPECT_EQ(names("*", "*?", OBJ_STATE_ANY), "/a/x1 /a/y1 /b/x1 ");
  EXPECT_EQ(names("*", "x1", OBJ_STATE_ANY), "/a/x1 /b/x1 ");
  EXPECT_EQ(names("/a/", "y1", OBJ_STATE_ACTIVE), "/a/y1 ");
  EXPECT_EQ(names("/A/", "y1", OBJ_STATE_ANY), "");  // an exact hl is case-sensitive
  EXPECT_EQ(names("/A/*", "y1", OBJ_STATE_ANY), "/a/y1 ");
}

// The versions key is handed out before the read, so a caller has it for a name
// that has no entry yet.
TEST_F(ObjDb, TheVersionsKeyOfAMissingNameIsHandedOut) {
  objectVersionsDbInfo vi;
  char* key = nullptr;
  fmDBRecord* rec = nullptr;
  ASSERT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "none", &vi, &key, &rec), RC_NOT_FOUND);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key, "::OBJECT::/fs::/d/::none::0");
  EXPECT_EQ(rec, nullptr);
  std::free(key);
}

// A queue nearly at its threshold has it raised by 10,000 when the query asks to grow.
TEST(ObjDbQueue, TheThresholdGrowsInStepsOfTenThousand) {
  fmQueryHandle h;
  h.limit = 20;
  for (int i = 0; i < 9; ++i) ASSERT_EQ(queueObjResult(&h, nullptr, 5, 1), 0);
  EXPECT_EQ(h.limit, 20u);
  ASSERT_EQ(queueObjResult(&h, nullptr, 5, 0), 0);
  EXPECT_EQ(h.limit, 20u) << "without the grow flag";
  ASSERT_EQ(queueObjResult(&h, nullptr, 5, 1), 0);
  EXPECT_EQ(h.limit, 10020u);
  EXPECT_EQ(h.queue.size(), 11u);
  EXPECT_EQ(queueObjResult(nullptr, nullptr, 0, 1), -1);
}

TEST_F(ObjDb, DeletingTheActiveVersionActivatesTheNewestRemaining) {
  insert("/d/", "f");
  insert("/d/", "f");
  insert("/d/", "f");
  EXPECT_EQ(db.fmDbObjDbDeleteObjectVersion(3, 1), 0);
  EXPECT_EQ(ids("/d/", "f"), "1I 2A ");
  EXPECT_EQ(db.fmDbObjDbDeleteObjectVersion(1, 1), 0);
  objectVersionsDbInfo vi;
  ASSERT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "f", &vi, nullptr, nullptr), 0);
  EXPECT_EQ(+vi.oldestObjId, 2u);
  EXPECT_EQ(+vi.numVersions, 1);
  EXPECT_EQ(db.fmDbObjDbDeleteObjectVersion(2, 1), 0);
  EXPECT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "f", &vi, nullptr, nullptr), RC_NOT_FOUND);
  EXPECT_EQ(db.objectCount(), 0u);
}

TEST_F(ObjDb, RenamesMoveOrMergeVersionsAndOntoTheSameNameAreDone) {
  insert("/d/", "a");
  insert("/d/", "a");
  insert("/d/", "b");
  // A merged version not inserted later than the oldest so far becomes the oldest: of
  // two old versions of one date, the second.
  nfDate dates[2];
  for (uint64_t id : {1u, 2u}) {
    fmbDObjectQueryResults* v = db.QueryObjectVersion(id, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(v, nullptr);
    dates[id - 1] = v->info.insertDate;
    freeQueryResult(v);
  }
  const uint64_t oldest = dateCmp(&dates[0], &dates[1]) == 0 ? 2u : 1u;
  EXPECT_EQ(db.fmDbObjDbRenameObject(nullptr, 1, "/d/", "a", "/d/", "a"), 0);
  EXPECT_EQ(ids("/d/", "a"), "1I 2A ");
  EXPECT_EQ(db.fmDbObjDbRenameObject(nullptr, 1, "/d/", "a", "/d/", "b"), 0);
  EXPECT_EQ(ids("/d/", "a"), "none");
  EXPECT_EQ(ids("/d/", "b"), "1I 2A 3I ");
  objectVersionsDbInfo vi;
  ASSERT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "b", &vi, nullptr, nullptr), 0);
  EXPECT_EQ(+vi.numVersions, 3);
  EXPECT_EQ(+vi.oldestObjId, oldest);
  fmbDObjectQueryResults* r = db.QueryObjectVersion(1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->ll, "b");
  freeQueryResult(r);
}

TEST_F(ObjDb, GroupsDeleteWithTheirLeaderAndCleanUpTakesAFileSpace) {
  const uint64_t leader = db.fmDbObjDbInsertObject("/fs", "/g/", "lead", 20, 2, 1, 0, 0, "", "STANDARD", "STANDARD", "STANDARD",
                                                   reinterpret_cast<const unsigned char*>(""));
  const uint64_t m1 = insert("/g/", "m1");
  const uint64_t m2 = insert("/g/", "m2");
  ASSERT_EQ(db.fmDbObjDbAssignToGroup(leader, m1, 1), 0);
  ASSERT_EQ(db.fmDbObjDbAssignToGroup(leader, m2, 1), 0);
  EXPECT_EQ(db.fmDbObjDbAssignToGroup(m1, m2, 2), -1);  // m1 leads nothing
  LinkedList_t* members = db.LoadGroupMemberList(leader, 0);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(members->llGetNumItems(members), 3u);
  freeGroupMemberList(members);
  insert("/x/", "keep");
  EXPECT_EQ(db.fmDbObjDbDeleteObjectVersion(leader, 0), 0);
  EXPECT_EQ(ids("/g/", "m1"), "none");
  EXPECT_EQ(ids("/x/", "keep"), "4A ");
  EXPECT_EQ(db.fmDbObjDbCleanFilespace("/FS"), 0);
  EXPECT_EQ(ids("/x/", "keep"), "none");
  EXPECT_EQ(db.fmDbObjDbCleanFilespace("/none"), RC_NOT_FOUND);
}

// A member that cannot be found is named like a leader that cannot be; the group type
// asked for is only traced (the member takes 2).
TEST_F(ObjDb, AnAssignmentNamesAMissingMemberAndTracesTheGroupTypeAskedFor) {
  TestTraceFile trace("FMDBOBJDB");
  ASSERT_TRUE(trace.ok());
  const uint64_t leader = db.fmDbObjDbInsertObject("/fs", "/g/", "lead", 20, 2, 1, 0, 0, "", "STANDARD", "STANDARD", "STANDARD",
                                                   reinterpret_cast<const unsigned char*>(""));
  const uint64_t m1 = insert("/g/", "m1");
  EXPECT_EQ(db.fmDbObjDbAssignToGroup(leader, 99, 1), RC_NOT_FOUND);
  EXPECT_EQ(db.fmDbObjDbAssignToGroup(leader, m1, 7), 0);
  const std::string t = trace.text();
  EXPECT_NE(t.find("fmDbObjDbAssignToGroup(): Error locating db entry for objid 0.99, rc=104 ."), std::string::npos) << t;
  EXPECT_NE(t.find("fmDbObjDbAssignToGroup(): assigning objid 0." + std::to_string(m1) + " to group 0." +
                   std::to_string(leader) + ", group type 7"),
            std::string::npos)
      << t;
}

TEST_F(ObjDb, ControlRecordAndDumpOfAFreshDatabase) {
  db.fmDbObjDbClose(0, 0);
  fmDbCntrlRecord c;
  dbState_t st;
  ASSERT_EQ(fmDbReadCtrlRec(db.fileName(), &c, &st), 0);
  EXPECT_EQ(+c.dbType, 3u);
  EXPECT_STREQ(c.targetNode, "NODE1");
  EXPECT_STREQ(c.dbName, "SnapriftManager Virtual Server (Objects)");
  EXPECT_EQ(std::string(db.fileName()), dir.path() + "/.KvtFmDatabases/KvtFm__NODE1_0000.ObjectsDB.KvtFmDb");
  ASSERT_EQ(db.fmDbObjDbOpen("NODE1", "", 1, 0, 60, 0), 0);
  const std::string out = dir.file("obj.dump");
  db.dumpDatabase(out.c_str());
  EXPECT_EQ(withoutDates(readAll(out)), readAll(std::string(ZOR_TEST_SRC_DIR) + "/golden/objdb_new.dump"));
}

// The dump test flag writes the database at its last close into the working folder.
TEST_F(ObjDb, TheDumpFlagDumpsIntoTheWorkingFolderAtTheLastClose) {
  TempDir work;
  char* before = getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  TEST_FMDBDUMPOBJDB.on = 1;
  db.fmDbObjDbClose(0, 0);
  TEST_FMDBDUMPOBJDB.on = 0;
  EXPECT_EQ(chdir(before), 0);
  free(before);
  struct stat st;
  EXPECT_EQ(stat(work.file("objdbdump.out").c_str(), &st), 0);
  EXPECT_NE(stat((dir.path() + "/.KvtFmDatabases/objdbdump.out").c_str(), &st), 0);
  EXPECT_NE(readAll(work.file("objdbdump.out")).find("SnapriftManager Virtual Server (Objects)"), std::string::npos);
}

}  // namespace

namespace {

TEST(ObjDbExercises, TheBuiltInExercisesRunAgainstALiveDatabase) {
  fmdbtest::TempDir dir;
  fmDbObjectDatabase db;
  const char fsName[] = "\\\\TESTHOST\\DbWriter\\TESTDB";
  ASSERT_EQ(db.fmDbObjDbInit(dir.path().c_str(), 7, 1), 0);
  fmDbFilespaceDatabase* fs = db.filespaceDatabase();
  ASSERT_EQ(fs->fmDbFSDbOpen("NODE1", 1, 60, 0), 0);
  ASSERT_EQ(fs->fmDbFSDbAdd(fsName, "NTFS", '\\', 0, 0, 0, 0, nullptr), 1u);
  fs->fmDbFSDbClose(0, 0);
  ASSERT_EQ(db.fmDbObjDbOpen("NODE1", "", 1, 0, 60, 0), 0);
  db.testKeyParsingMethods();
  db.testMatch();
  db.simulateSQLDBLocalBackup();
  auto active = [&](const char* hl, const char* ll) {
    fmbDObjectQueryResults* r = db.QueryActiveObject(fsName, hl, ll);
    const bool found = r != nullptr;
    if (r) freeQueryResult(r);
    return found;
  };
  EXPECT_TRUE(active("\\BACKUP_STATE\\LOCAL\\", "\\KVT_BACKUP_OLD.XML")) << "the leader was renamed";
  EXPECT_FALSE(active("\\BACKUP_STATE\\LOCAL\\", "\\KVT_BACKUP.XML"));
  EXPECT_TRUE(active("\\VSS_METADATA\\", "\\MEMBER2.DAT"));
  const uint64_t before = db.objectCount();
  db.testObjectInsert();
  EXPECT_FALSE(active("\\BACKUP_STATE\\LOCAL\\FULL\\TESTDB\\", "NULL")) << "the name's versions were expired";
  db.testQuery();
  db.groupTest();
  EXPECT_FALSE(active("\\Level 1\\", "\\Group Leader")) << "the top leader was deleted";
  EXPECT_GT(db.lastObjectId(), before);
  db.fmDbObjDbClose(0, 0);
  // The database opens again and its dump walks every entry.
  ASSERT_EQ(db.fmDbObjDbOpen("NODE1", "", 1, 0, 60, 0), 0);
  const std::string out = dir.path() + "/exercises.txt";
  db.dumpDatabase(out.c_str());
  const std::string dump = testReadFile(out);
  EXPECT_NE(dump.find("MEMBER2.DAT"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Level 4"), std::string::npos) << "the nested groups went with the top leader";
  db.fmDbObjDbClose(0, 0);
}

}  // namespace
