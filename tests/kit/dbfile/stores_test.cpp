// Where a change of a key database lands: not in a file another writer replaced between
// its open and its lock, through symbolic links in the file they name, and in a file
// that keeps the old one's owner, group and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbfile_test_util.h"
#include "kit/dbfile/src/dbfilefault.h"

namespace {

using CI = NTXDBConnectInfo;

// The writer that gets in between: at the first "locked" point, its file is renamed
// over the name.
std::string g_replacementFrom, g_replacementTo;
int replaceOnceWhenLocked(const char* point) {
  if (std::string(point) == "locked" && !g_replacementFrom.empty()) {
    std::rename(g_replacementFrom.c_str(), g_replacementTo.c_str());
    g_replacementFrom.clear();
  }
  return 0;
}

class KdbStores : public ::testing::Test {
 protected:
  void SetUp() override {
    const KdbMaterial& m = kdbMaterial();
    auto db = kdbConnect(base(), "pw", CI::CREATE);
    db->insertKey(*kdbCertRecord(m.leafDer[0], "zero"));
  }
  void TearDown() override { ntxdbfl_set_fault_hook(nullptr); }
  std::string base() const { return d.file("db"); }
  unsigned long count(const std::string& b, const std::string& password = "pw") {
    return kdbConnect(b, password, CI::OPEN)->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull());
  }
  KitTempDir d;
};

TEST_F(KdbStores, AWriterWhoseFileWasReplacedBeforeItsLockIsBusy) {
  const KdbMaterial& m = kdbMaterial();
  // The other writer's new file: the database with one more entry.
  {
    auto db = kdbConnect(base(), "pw", CI::OPEN);
    db->insertKey(*kdbCertRecord(m.leafDer[1], "one"));
  }
  kitRun("cp '" + base() + ".kdb' '" + base() + ".other'");
  for (CI::AccessMode mode : {CI::READ_WRITE, CI::READ_ONLY}) {
    SCOPED_TRACE(mode);
    kitRun("cp '" + base() + ".kdb' '" + base() + ".new'");
    g_replacementFrom = base() + ".new";
    g_replacementTo = base() + ".kdb";
    ntxdbfl_set_fault_hook(&replaceOnceWhenLocked);
    std::string message;
    const int code = kdbConnectCode(base(), "pw", CI::OPEN, mode, &message);
    ntxdbfl_set_fault_hook(nullptr);
    EXPECT_TRUE(g_replacementFrom.empty()) << "the other writer got in";
    // A writer's change under that lock would be lost; a reader reads a whole file.
    EXPECT_EQ(code, mode == CI::READ_WRITE ? NTXDB_ERR_DB_LOCK_FAILED : 0) << message;
  }
  EXPECT_EQ(count(base()), 2u);
}

TEST_F(KdbStores, AChangeThroughSymbolicLinksIsMadeInTheFilesTheyName) {
  const KdbMaterial& m = kdbMaterial();
  KitTempDir links;
  for (const char* e : {".kdb", ".rdb", ".crl"})
    ASSERT_EQ(symlink((base() + e).c_str(), links.file(std::string("db") + e).c_str()), 0) << e;
  const std::string linked = links.file("db");
  {
    auto db = kdbConnect(linked, "pw", CI::OPEN);
    db->insertKey(*kdbCertRecord(m.leafDer[1], "one"));
    db->setDBPassword(kdbView("pw"), kdbView("newpw"), 0);
  }
  for (const char* e : {".kdb", ".rdb", ".crl"}) {
    struct stat st;
    ASSERT_EQ(lstat((linked + e).c_str(), &st), 0) << e;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << e << ": the link stays";
  }
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  auto db = kdbConnect(base(), "newpw", CI::OPEN);
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 2u);
  EXPECT_TRUE(db->isKeyPairEnabled());
  EXPECT_TRUE(db->isCRLEnabled());
  EXPECT_EQ(kitRun("ls -A '" + links.path() + "' | grep -v -x -e db.kdb -e db.rdb -e db.crl || true"), "");
}

TEST_F(KdbStores, DeletionOnDisconnectRemovesTheLinksNotTheFilesTheyName) {
  KitTempDir links;
  for (const char* e : {".kdb", ".rdb", ".crl"})
    ASSERT_EQ(symlink((base() + e).c_str(), links.file(std::string("db") + e).c_str()), 0) << e;
  const std::string linked = links.file("db");
  {
    auto db = kdbConnect(linked, "pw", CI::OPEN);
    db->deleteDBOnDisconnect();
  }
  for (const char* e : {".kdb", ".rdb", ".crl"}) {
    struct stat st;
    EXPECT_NE(lstat((linked + e).c_str(), &st), 0) << e << ": the link is gone";
    EXPECT_EQ(lstat((base() + e).c_str(), &st), 0) << e << ": the file it named stays";
  }
  EXPECT_TRUE(kdbConnect(base(), "pw", CI::OPEN)->isCRLEnabled());
}

TEST_F(KdbStores, ARewriteKeepsTheOwnerGroupAndMode) {
  const KdbMaterial& m = kdbMaterial();
  // Root changes a store of another user; anyone else, one of its own.
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  for (const char* e : {".kdb", ".rdb", ".crl"}) {
    ASSERT_EQ(chown((base() + e).c_str(), owner, group), 0) << e;
    ASSERT_EQ(chmod((base() + e).c_str(), 0640), 0) << e;
  }
  {
    auto db = kdbConnect(base(), "pw", CI::OPEN);
    db->insertKey(*kdbCertRecord(m.leafDer[1], "one"));  // one file anew
    db->setDBPassword(kdbView("pw"), kdbView("newpw"), 0);  // all three
  }
  for (const char* e : {".kdb", ".rdb", ".crl"}) {
    struct stat st;
    ASSERT_EQ(stat((base() + e).c_str(), &st), 0) << e;
    EXPECT_EQ(st.st_uid, owner) << e;
    EXPECT_EQ(st.st_gid, group) << e;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << e;
  }
  EXPECT_EQ(count(base(), "newpw"), 2u);
}

}  // namespace
