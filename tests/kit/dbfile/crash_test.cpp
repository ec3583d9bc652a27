// What a writer stopped or refused at any point of a change leaves behind: the old
// database or the new one, never a file that fails its hashes.  The writer is a
// program of its own (kdb_tool), killed with SIGKILL at a chosen write point, failed
// there with an errno, or limited in the file size it may write; this process then
// opens the database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbfile_test_util.h"
#include "kit_trace.h"

namespace {

using CI = NTXDBConnectInfo;

struct ToolRun {
  int status;
  std::string output;
};

ToolRun tool(const std::string& env, const std::string& args) {
  ToolRun r{0, ""};
  FILE* p = popen(("exec env " + env + " " + KDB_TOOL + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = pclose(p);
  return r;
}

bool exitedWith(const ToolRun& r, int code) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code; }
bool killed(const ToolRun& r) { return WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL; }

class KdbCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    const KdbMaterial& m = kdbMaterial();
    auto db = kdbConnect(base(), "pw", CI::CREATE);
    db->insertKey(*kdbCertRecord(m.leafDer[0], "zero"));
    db->insertKey(*kdbCertRecord(m.leafDer[1], "one"));
  }
  std::string base() const { return d.file("db"); }
  unsigned long count(const std::string& password = "pw") {
    return kdbConnect(base(), password, CI::OPEN)->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull());
  }
  // The files of the folder other than the database's own.
  std::string strays() {
    return kitRun("cd '" + d.path() + "' && ls | grep -v -x -e db.kdb -e db.rdb -e db.crl || true");
  }
  KitTempDir d;
};

struct KillPoint {
  const char* point;
  int pass;
  bool committed;  // the change is in place when the writer stops there
};

TEST_F(KdbCrash, AnInsertKilledAnywhereLeavesTheOldOrTheNewDatabase) {
  const KdbMaterial& m = kdbMaterial();
  const KillPoint points[] = {{"write", 1, false}, {"write", 2, false}, {"sync", 1, false},
                              {"rename", 1, false}, {"renamed", 1, true}, {"sync", 2, true}};
  for (const KillPoint& k : points) {
    const std::string before = kitReadFile(base() + ".kdb");
    const unsigned long n = count();
    const ToolRun r = tool(std::string("NTXKIT_KDB_FAULT=") + k.point + ":" + std::to_string(k.pass) + ":kill",
                           "insert '" + base() + "' pw '" + m.path("leaf2.der") + "' new" + k.point);
    ASSERT_TRUE(killed(r)) << k.point << " " << r.status << " " << r.output;
    // Left behind by a kill while writing: the unfinished new file, never under a
    // database name, until the next open.
    if (std::string(k.point) == "write") {
      EXPECT_NE(strays(), "") << k.point << k.pass;
    }
    EXPECT_EQ(count(), k.committed ? n + 1 : n) << k.point << k.pass;
    if (!k.committed) {
      EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ".kdb"), before)) << k.point;
    }
    // Stop the next one on a database of the old shape again.  The open removes what
    // the killed writer left.
    auto db = kdbConnect(base(), "pw", CI::OPEN);
    EXPECT_EQ(strays(), "") << k.point << k.pass;
    db->deleteKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey(std::string("new") + k.point));
  }
  EXPECT_EQ(strays(), "");
}

TEST_F(KdbCrash, AFullDiskFailsTheChangeAndChangesNothing) {
  const KdbMaterial& m = kdbMaterial();
  const std::string before = kitReadFile(base() + ".kdb");
  const std::string limit = std::to_string(before.size() + 1000);
  ToolRun r = tool("NTXKIT_KDB_FSIZE=" + limit, "insert '" + base() + "' pw '" + m.path("leaf2.der") + "' new");
  EXPECT_TRUE(exitedWith(r, 3)) << r.output;
  EXPECT_NE(r.output.find("error 574009"), std::string::npos) << r.output;
  r = tool("NTXKIT_KDB_FAULT=write:1:28", "insert '" + base() + "' pw '" + m.path("leaf2.der") + "' new");
  EXPECT_NE(r.output.find("error 574009"), std::string::npos) << r.output;
  EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ".kdb"), before));
  EXPECT_EQ(strays(), "") << "a failed change removes its new file";
  EXPECT_EQ(count(), 2u);
}

TEST_F(KdbCrash, AFailedPurgeIsTracedAndTheFileStaysValid) {
  KitTempDir elsewhere;
  const std::string trace = elsewhere.file("trace");
  // The first rename is the delete's, the second the purge's at the end.
  const ToolRun r = tool("NTXKIT_KDB_FAULT=rename:2:5 NTXKIT_KDB_TRACE='" + trace + "'",
                         "delete '" + base() + "' pw zero");
  EXPECT_TRUE(exitedWith(r, 0)) << r.output;
  EXPECT_NE(r.output.find("delete 1"), std::string::npos) << r.output;
  bool whole = false;
  const std::vector<TraceRecord> records = traceRecords(kitReadFile(trace), &whole);
  EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXCEPTION, "Purging deleted records failed"),
            1);
  EXPECT_EQ(kdbSize(base() + ".kdb"), 80 + 2 * 5000) << "the deleted slot is still there";
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(strays(), "");
}

TEST_F(KdbCrash, APasswordChangeKilledBeforeTheKeyFileIsRenamedKeepsTheOldPassword) {
  const ToolRun r = tool("NTXKIT_KDB_FAULT=rename:1:kill", "setpw '" + base() + "' pw newpw");
  ASSERT_TRUE(killed(r)) << r.output;
  EXPECT_EQ(kdbConnectCode(base(), "newpw", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  {
    auto db = kdbConnect(base(), "pw", CI::OPEN);
    EXPECT_TRUE(db->isKeyPairEnabled());
    EXPECT_TRUE(db->isCRLEnabled());
  }
  EXPECT_EQ(strays(), "") << "the read-write open removes the unfinished change";
}

TEST_F(KdbCrash, APasswordChangeKilledAfterTheKeyFileIsRenamedIsFinishedByTheNextOpen) {
  for (const char* point : {"renamed:1:kill", "rename:2:kill", "renamed:2:kill"}) {
    const ToolRun r = tool(std::string("NTXKIT_KDB_FAULT=") + point, "setpw '" + base() + "' pw newpw");
    ASSERT_TRUE(killed(r)) << point << " " << r.output;
    EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD) << point;
    {
      auto db = kdbConnect(base(), "newpw", CI::OPEN);
      EXPECT_TRUE(db->isKeyPairEnabled()) << point;
      EXPECT_TRUE(db->isCRLEnabled()) << point;
      EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 2u);
      db->setDBPassword(kdbView("newpw"), kdbView("pw"), 0);
    }
    EXPECT_EQ(strays(), "") << point;
  }
}

// A failure after the key file's rename (the commit) leaves a change that is made: the
// call says done, and the next open renames the rest into place.
TEST_F(KdbCrash, APasswordChangeThatFailsAfterItsCommitSaysDone) {
  for (const char* point : {"rename:2:5", "rename:3:5"}) {
    const ToolRun r = tool(std::string("NTXKIT_KDB_FAULT=") + point, "setpw '" + base() + "' pw newpw");
    EXPECT_TRUE(exitedWith(r, 0)) << point << " " << r.output;
    EXPECT_NE(r.output.find("setpw done"), std::string::npos) << point << " " << r.output;
    EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD) << point;
    {
      auto db = kdbConnect(base(), "newpw", CI::OPEN);
      EXPECT_TRUE(db->isKeyPairEnabled()) << point;
      EXPECT_TRUE(db->isCRLEnabled()) << point;
      EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 2u);
      db->setDBPassword(kdbView("newpw"), kdbView("pw"), 0);
    }
    EXPECT_EQ(strays(), "") << point;
  }
}

// New files beside a database that no commit marker names are never renamed over it:
// a reader leaves them, a writer removes them, and the database keeps its own files.
TEST_F(KdbCrash, NewFilesNoMarkerNamesAreNeverRenamedOverTheDatabase) {
  KitTempDir other;
  kdbConnect(other.file("o"), "otherpw", CI::CREATE);
  const std::string rdb = kitReadFile(base() + ".rdb"), crl = kitReadFile(base() + ".crl");
  kitRun("cp '" + other.file("o.rdb") + "' '" + base() + ".rdb.pwnew' && cp '" + other.file("o.crl") + "' '" +
         base() + ".crl.pwnew'");
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN, CI::READ_ONLY), 0);
  EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ".rdb"), rdb));
  EXPECT_GE(kdbSize(base() + ".rdb.pwnew"), 0) << "a read changes nothing";
  {
    auto db = kdbConnect(base(), "pw", CI::OPEN);
    EXPECT_TRUE(db->isKeyPairEnabled());
    EXPECT_TRUE(db->isCRLEnabled());
  }
  EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ".rdb"), rdb));
  EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ".crl"), crl));
  EXPECT_EQ(strays(), "");
}

// A marker whose change is not whole any more (the new key file is gone, as when the
// writer's clean-up was stopped) is left with its files and named; the database opens
// with its old password, every file with it.
TEST_F(KdbCrash, AnUnfinishedChangeThatIsNotWholeIsLeftAsItIsAndNamed) {
  ToolRun r = tool("NTXKIT_KDB_FAULT=rename:1:kill", "setpw '" + base() + "' pw newpw");
  ASSERT_TRUE(killed(r)) << r.output;
  ASSERT_EQ(::unlink((base() + ".kdb.pwnew").c_str()), 0);
  KitTempDir elsewhere;
  const std::string trace = elsewhere.file("trace");
  r = tool("NTXKIT_KDB_TRACE='" + trace + "'", "open '" + base() + "' pw rw");
  EXPECT_NE(r.output.find("open 0"), std::string::npos) << r.output;
  bool whole = false;
  const std::vector<TraceRecord> records = traceRecords(kitReadFile(trace), &whole);
  EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_DB, NTXTRACE_TYPE_MESSAGE,
                                   "an unfinished change is left as it is (its new key file is gone): " + base() +
                                       ".kdb.pwcommit, " + base() + ".rdb.pwnew, " + base() + ".crl.pwnew"),
            1);
  {
    auto db = kdbConnect(base(), "pw", CI::OPEN);
    EXPECT_TRUE(db->isKeyPairEnabled());
    EXPECT_TRUE(db->isCRLEnabled());
  }
  EXPECT_EQ(strays(), "db.crl.pwnew\ndb.kdb.pwcommit\ndb.rdb.pwnew\n");
}

// A reader of a change committed but not finished reads the new files where they lie
// and renames nothing; the next writer finishes it.
TEST_F(KdbCrash, AReaderReadsACommittedChangeAndOnlyAWriterFinishesIt) {
  const ToolRun r = tool("NTXKIT_KDB_FAULT=renamed:1:kill", "setpw '" + base() + "' pw newpw");
  ASSERT_TRUE(killed(r)) << r.output;
  const std::string left = strays();
  EXPECT_EQ(left, "db.crl.pwnew\ndb.kdb.pwcommit\ndb.rdb.pwnew\n");
  {
    auto db = kdbConnect(base(), "newpw", CI::OPEN, CI::READ_ONLY);
    EXPECT_TRUE(db->isKeyPairEnabled());
    EXPECT_TRUE(db->isCRLEnabled());
    EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 2u);
  }
  EXPECT_EQ(strays(), left) << "a read changes nothing";
  EXPECT_EQ(count("newpw"), 2u);
  EXPECT_EQ(strays(), "");
  auto db = kdbConnect(base(), "newpw", CI::OPEN, CI::READ_ONLY);
  EXPECT_TRUE(db->isKeyPairEnabled());
  EXPECT_TRUE(db->isCRLEnabled());
}

}  // namespace
