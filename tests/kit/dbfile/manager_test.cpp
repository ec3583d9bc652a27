// The database manager's connection and database-wide operations: which files the
// connect types create and open, the access-mode refusals, enabling missing tables,
// the default password, password changes and their duplicates, labels, expiry,
// deletion on disconnect, sharing within the process and an unusable CRL file.
#include <gtest/gtest.h>

#include <ctime>

#include "dbfile_test_util.h"
#include "kit/core/keystore/ntxdbdefaultpassword.h"
#include "kit_trace.h"

namespace {

using CI = NTXDBConnectInfo;

class KdbManager : public ::testing::Test {
 protected:
  std::string base() const { return d.file("db"); }
  std::string file(const char* ext) const { return base() + ext; }
  bool exists(const char* ext) const { return kdbSize(file(ext)) >= 0; }
  KitTempDir d;
};

TEST_F(KdbManager, CreateMakesThreeFilesOfTheVersionsHeaderSize) {
  kdbConnect(base(), "pw", CI::CREATE);
  for (const char* e : {".kdb", ".rdb", ".crl"}) EXPECT_EQ(kdbSize(file(e)), 80) << e;
  KitTempDir other;
  kdbConnect(other.file("db"), "pw", CI::CREATE_FIPS);
  for (const char* e : {".kdb", ".rdb", ".crl"}) EXPECT_EQ(kdbSize(other.file("db") + e), 88) << e;
  EXPECT_EQ(kdbConnect(other.file("db"), "pw", CI::OPEN)->getDBVersion(), 4);
  EXPECT_EQ(kdbConnect(base(), "pw", CI::OPEN)->getDBVersion(), 3);
}

TEST_F(KdbManager, ReadOnlyManagersRefuseEveryChange) {
  auto db = kdbConnect(base(), "pw", CI::CREATE, CI::READ_ONLY);
  const KdbMaterial& m = kdbMaterial();
  std::unique_ptr<NTXASNKeyRecord> r = kdbCertRecord(m.leafDer[0], "a");
  EXPECT_EQ(kdbCode([&] { db->insertKey(*r); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(kdbCode([&] { db->setDBLabel("x"); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(kdbCode([&] { db->setDBPassword(kdbView("pw"), kdbView("p2"), 0); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(kdbCode([&] { db->setDBPasswordExpirationTime(5); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(kdbCode([&] { db->deleteDBOnDisconnect(); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(kdbCode([&] { db->deleteKeyByIndex(DBKEY_MULTI_ALL, NTXASNNull()); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(kdbSize(file(".kdb")), 80);
}

TEST_F(KdbManager, AFailedCreateLeavesTheFilesItMade) {
  kitWriteFile(file(".crl"), "someone else's");
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::CREATE), NTXDB_ERR_DB_CREATE_FAILED);
  // The files made before the failure stay, empty and keyed with the password; once
  // created they were unlocked, so another process may already use them.
  EXPECT_EQ(kdbSize(file(".kdb")), 80);
  EXPECT_EQ(kdbSize(file(".rdb")), 80);
  EXPECT_EQ(kitReadFile(file(".crl")), "someone else's");
  ::unlink(file(".crl").c_str());
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::CREATE), NTXDB_ERR_DB_CREATE_FAILED);
  auto db = kdbConnect(base(), "pw", CI::OPEN);
  EXPECT_TRUE(db->isKeyEnabled());
  EXPECT_TRUE(db->isKeyPairEnabled());
  EXPECT_FALSE(db->isCRLEnabled());
}

TEST_F(KdbManager, OpenNeedsTheKeyFileOnly) {
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), NTXDB_ERR_DB_OPEN_FAILED);
  kdbConnect(base(), "pw", CI::CREATE);
  ::unlink(file(".rdb").c_str());
  ::unlink(file(".crl").c_str());
  {
    auto db = kdbConnect(base(), "pw", CI::OPEN, CI::READ_ONLY);
    EXPECT_TRUE(db->isKeyEnabled());
    EXPECT_FALSE(db->isKeyPairEnabled());
    EXPECT_FALSE(db->isCRLEnabled());
    EXPECT_EQ(kdbCode([&] { db->getCRLIterator(); }), NTXDB_ERR_CRL_TABLE_NOT_ENABLED);
    // A read-only connection creates a missing file too, and holds it read-only.
    db->enableCRL();
    EXPECT_TRUE(db->isCRLEnabled());
    EXPECT_EQ(kdbSize(file(".crl")), 80);
    EXPECT_EQ(db->getCRLCountByIndex(DBCRL_MULTI_ALL, NTXASNNull()), 0u);
    EXPECT_EQ(kdbCode([&] { db->deleteCRLByIndex(DBCRL_MULTI_ALL, NTXASNNull()); }), NTX_ERR_NOT_SUPPORTED);
  }
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN, CI::READ_ONLY), 0);
  ::unlink(file(".crl").c_str());
  auto db = kdbConnect(base(), "pw", CI::OPEN);
  db->enableCRL();
  EXPECT_TRUE(db->isCRLEnabled());
  EXPECT_EQ(kdbSize(file(".crl")), 80);
  EXPECT_EQ(db->getCRLCountByIndex(DBCRL_MULTI_ALL, NTXASNNull()), 0u);
  db->enableCRL();  // already enabled: nothing
  // The key file missing fails the connection even with the other two there.
  db.reset();
  ::unlink(file(".kdb").c_str());
  kdbConnect(d.file("x"), "pw", CI::CREATE);
  ::rename((d.file("x") + ".rdb").c_str(), file(".rdb").c_str());
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), NTXDB_ERR_DB_OPEN_FAILED);
}

// Without its key file a database fails with 574006, but only after the request and
// CRL files were tried: a request file that cannot be used says so first.
TEST_F(KdbManager, TheMissingKeyFileIsReportedAfterTheOtherFiles) {
  kdbConnect(d.file("x"), "other", CI::CREATE);
  ASSERT_EQ(::rename((d.file("x") + ".rdb").c_str(), file(".rdb").c_str()), 0);
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  // A CRL file that cannot be used never fails the connection: the key file's absence does.
  ::unlink(file(".rdb").c_str());
  ASSERT_EQ(::rename((d.file("x") + ".crl").c_str(), file(".crl").c_str()), 0);
  std::string message = "unset";
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN, CI::READ_WRITE, &message), NTXDB_ERR_DB_OPEN_FAILED);
  EXPECT_EQ(message, "");
  // Nothing stays held: the files open again at once, read-write.
  ::unlink(file(".crl").c_str());
  kdbConnect(base(), "pw", CI::CREATE);
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN), 0);
}

TEST_F(KdbManager, AFipsDatabaseGetsVersionFourTables) {
  kdbConnect(base(), "pw", CI::CREATE_FIPS);
  ::unlink(file(".crl").c_str());
  auto db = kdbConnect(base(), "pw", CI::OPEN_FIPS);
  db->enableCRL();
  EXPECT_EQ(kdbSize(file(".crl")), 88);
  EXPECT_TRUE(db->isCRLEnabled());
}

TEST_F(KdbManager, TheEmptyPasswordIsTheDefaultPassword) {
  kdbConnect(base(), "", CI::CREATE);
  EXPECT_EQ(kdbConnectCode(base(), "", CI::OPEN), 0);
  // The files are keyed with the default password itself.
  const std::string def = kitBytesOf(NTXDBDefaultPassword::get());
  EXPECT_EQ(def.size(), 10u);
  EXPECT_EQ(kdbConnectCode(base(), def, CI::OPEN), 0);
  EXPECT_EQ(kdbConnectCode(base(), "other", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  {
    auto db = kdbConnect(base(), "", CI::OPEN);
    db->setDBPassword(kdbView(""), kdbView("newpw"), 0);
  }
  EXPECT_EQ(kdbConnectCode(base(), "", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  {
    auto db = kdbConnect(base(), "newpw", CI::OPEN);
    db->setDBPassword(kdbView("newpw"), kdbView(""), 0);
  }
  EXPECT_EQ(kdbConnectCode(base(), "", CI::OPEN), 0);
}

TEST_F(KdbManager, PasswordChanges) {
  kdbConnect(base(), "old", CI::CREATE);
  const std::string before = kitReadFile(file(".kdb"));
  auto db = kdbConnect(base(), "old", CI::OPEN);
  EXPECT_EQ(kdbCode([&] { db->setDBPassword(kdbView("old"), kdbView("old"), 0); }), NTXDB_ERR_INVALID_DB_PASSWORD);
  EXPECT_EQ(kdbCode([&] { db->setDBPassword(kdbView("wrong"), kdbView("new"), 0); }),
            NTXDB_ERR_INVALID_DB_PASSWORD);
  EXPECT_EQ(kitReadFile(file(".kdb")), before);
  db->setDBPassword(kdbView("old"), kdbView("new"), 0);
  // A duplicate connects with the password the files hold now.
  std::unique_ptr<NTXDBManager> copy(db->duplicate());
  EXPECT_TRUE(copy->isKeyEnabled());
  db.reset();
  copy.reset();
  for (const char* e : {".kdb", ".rdb", ".crl"}) EXPECT_FALSE(kdbSize(file(e)) < 0) << e;
  EXPECT_EQ(kdbConnectCode(base(), "old", CI::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  auto again = kdbConnect(base(), "new", CI::OPEN);
  EXPECT_TRUE(again->isKeyPairEnabled());
  EXPECT_TRUE(again->isCRLEnabled());
  EXPECT_EQ(kdbSize(file(".kdb.pwnew")), -1);
}

TEST_F(KdbManager, LabelsAndExpiry) {
  kdbConnect(base(), "pw", CI::CREATE);
  auto db = kdbConnect(base(), "pw", CI::OPEN);
  EXPECT_EQ(std::string(db->getDBLabel().c_str()), "");
  EXPECT_EQ(db->getDBPasswordExpirationTime(), 0);
  EXPECT_FALSE(db->hasDBPasswordExpired());
  db->setDBLabel("server keys");
  EXPECT_EQ(std::string(db->getDBLabel().c_str()), "server keys");
  for (const char* e : {".kdb", ".rdb", ".crl"}) EXPECT_EQ(kitReadFile(file(e)).substr(24, 11), "server keys") << e;
  // A label longer than the field is stored as its first 23 bytes, in every file.
  db->setDBLabel(std::string(30, 'x').c_str());
  EXPECT_EQ(std::string(db->getDBLabel().c_str()), std::string(23, 'x'));
  for (const char* e : {".kdb", ".rdb", ".crl"})
    EXPECT_EQ(kitReadFile(file(e)).substr(24, 24), std::string(23, 'x') + '\0') << e;
  db->setDBLabel(std::string(23, 'y').c_str());
  EXPECT_EQ(std::string(db->getDBLabel().c_str()), std::string(23, 'y'));
  db->setDBPasswordExpirationTime(static_cast<long>(std::time(nullptr)) - 10);
  EXPECT_TRUE(db->hasDBPasswordExpired());
  db->setDBPasswordExpirationTime(static_cast<long>(std::time(nullptr)) + 3600);
  EXPECT_FALSE(db->hasDBPasswordExpired());
}

TEST_F(KdbManager, DeletionOnDisconnectWaitsForTheLastUser) {
  auto db = kdbConnect(base(), "pw", CI::CREATE);
  db->deleteDBOnDisconnect();
  std::unique_ptr<NTXDBManager> copy(db->duplicate());
  db.reset();
  EXPECT_TRUE(exists(".kdb"));
  copy.reset();
  for (const char* e : {".kdb", ".rdb", ".crl"}) EXPECT_FALSE(exists(e)) << e;
}

TEST_F(KdbManager, SharingWithinTheProcess) {
  kdbConnect(base(), "pw", CI::CREATE);
  auto ro = kdbConnect(base(), "pw", CI::OPEN, CI::READ_ONLY);
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN, CI::READ_WRITE), NTXDB_ERR_DB_LOCK_FAILED);
  EXPECT_EQ(kdbConnectCode(base(), "other", CI::OPEN, CI::READ_ONLY), NTXDB_ERR_INVALID_DB_PASSWORD);
  auto second = kdbConnect(base(), "pw", CI::OPEN, CI::READ_ONLY);
  EXPECT_TRUE(second->isKindOf("FileDBManager"));
  EXPECT_TRUE(second->isKindOf("NTXDBManager"));
  EXPECT_FALSE(second->isKindOf("FileDBIterator"));
  EXPECT_EQ(std::string(second->getInstanceName().c_str()), "FileDBManager");
  // One file cannot be two tables.
  ro.reset();
  second.reset();
  // A connection of type 3 shares a version 3 file this process already holds.
  {
    auto held = kdbConnect(base(), "pw", CI::OPEN, CI::READ_ONLY);
    EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN_FIPS, CI::READ_ONLY), 0);
  }
  EXPECT_EQ(kdbConnectCode(base(), "pw", CI::OPEN_FIPS, CI::READ_ONLY), NTXDB_ERR_INVALID_DB_MAJOR);
  auto db = kdbConnect(base(), "pw", CI::OPEN);
  NTXDBConnectInfo::FILE crossed(NTXConstString(base().c_str()), kdbView("pw"), CI::OPEN, CI::READ_WRITE, nullptr,
                                 ".crl", ".kdb", ".rdb");
  EXPECT_EQ(kitErrorOf([&] { delete NTXDBManager::connectDB(crossed); }), NTXDB_ERR_DB_OPEN_FAILED);
}

TEST_F(KdbManager, AnUnusableCrlFileLeavesTheCrlTableOff) {
  kdbConnect(base(), "pw", CI::CREATE);
  std::string crl = kitReadFile(file(".crl"));
  crl[40] ^= 1;  // the label field: the header hash no longer fits
  kitWriteFile(file(".crl"), crl);
  KitTraceCapture trace;
  auto db = kdbConnect(base(), "pw", CI::OPEN);
  EXPECT_FALSE(db->isCRLEnabled());
  std::string message;
  EXPECT_EQ(kdbCode([&] { db->getCRLByIndex(DBCRL_MULTI_ALL, NTXASNNull()); }, &message),
            NTXDB_ERR_CRL_TABLE_NOT_ENABLED);
  EXPECT_EQ(message, "");
  EXPECT_EQ(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXCEPTION, "CRL file cannot be used"), 0);
  EXPECT_GE(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXCEPTION, ""), 1) << "the file's own failure";
  // Enabling it again reports the file's own failure and creates nothing.
  EXPECT_EQ(kdbCode([&] { db->enableCRL(); }), NTXDB_ERR_INVALID_DB_PASSWORD);
}

}  // namespace
