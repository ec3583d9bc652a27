// Key-database files: derived names, create, open, close and remove over the real key
// database file plug-in and PKCS#12 store; password expiry through the clock seam.
#include <ctime>
#include <string>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "km_test.h"

namespace {

TEST(KmNames, ReplaceExtension) {
  // 1,020 characters plus ".rdb" make 1,024, and the closing zero byte fills the 1,025-byte buffer
  // exactly. One more character in the name no longer fits.
  const std::string long1020(1020, 'n');
  const struct {
    const char* why;
    std::string name;
    const char* ext;
    int rc;
    std::string out;
  } cases[] = {
      {"replaced", "keys.kdb", ".rdb", 0, "keys.rdb"},
      {"the key file's own extension is doubled", "keys.rdb", ".rdb", 0, "keys.rdb.rdb"},
      {"no dot: appended", "keys", ".rdb", 0, "keys.rdb"},
      {"a dot in a folder name", "a/b.c/keys", ".rdb", 0, "a/b.c/keys.rdb"},
      {"last dot only", "my.keys.kdb", ".crl", 0, "my.keys.crl"},
      {"a hidden file in a folder", "/d/.kdb", ".sth", 0, "/d/.sth"},
      {"only dot first", ".kdb", ".rdb", 114, ""},
      {"empty", "", ".rdb", 114, ""},
      {"fits 1,025 bytes", long1020, ".rdb", 0, long1020 + ".rdb"},
      {"one past 1,025 bytes", long1020 + "x", ".rdb", 114, ""},
  };
  for (const auto& c : cases) {
    // The buffer starts with text in it, so the rows that expect an empty string prove that a
    // refusal also clears the output.
    char out[1025] = "junk";
    EXPECT_EQ(KMUtil_ReplaceExtension(out, sizeof out, c.name.c_str(), c.ext), c.rc) << c.why;
    EXPECT_EQ(std::string(out), c.out) << c.why;
  }
  // The exported name functions take no buffer size, so the caller must bring enough room. The
  // longest result here is "a/b.c/keys.rdb", 14 characters and the zero byte.
  char out[16];
  EXPECT_EQ(KMUtil_ReplaceExtension(out, sizeof out, nullptr, ".rdb"), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_GetReqDbFileName("a/b.c/keys", out), 0);
  EXPECT_STREQ(out, "a/b.c/keys.rdb");
  EXPECT_EQ(NTXKM_GetReqDbFileName("keys.rdb", out), 0);
  EXPECT_STREQ(out, "keys.rdb.rdb");
  EXPECT_EQ(NTXKM_GetCrlDbFileName("keys.kdb", out), 0);
  EXPECT_STREQ(out, "keys.crl");
  EXPECT_EQ(NTXKM_GetKeyDbPwdStashFileName("keys.kdb", out), 0);
  EXPECT_STREQ(out, "keys.sth");
  EXPECT_EQ(NTXKM_GetReqDbFileName(".kdb", out), NTXKM_ERR_INVALID_KEYDB_NAME);
}

TEST(KmNames, FullPath) {
  char out[1025];
  // The "." part is dropped, the double slash becomes one, and ".." takes "c" away with it.
  EXPECT_EQ(KMCMS_GetFullPathName(out, sizeof out, "/a/./b//c/../keys.kdb"), 0);
  EXPECT_STREQ(out, "/a/b/keys.kdb");
  char small[100];
  // "/a" would fit easily in 100 bytes. The call is refused for the size of the buffer, not for
  // the length of the result.
  EXPECT_EQ(KMCMS_GetFullPathName(small, sizeof small, "/a"), NTXKM_ERR_PARAMETER);
  // One slash and 1,023 letters are 1,024 characters, which with the zero byte fill the buffer.
  // The next line adds one letter and goes over.
  const std::string name1024 = "/" + std::string(1023, 'a');
  EXPECT_EQ(KMCMS_GetFullPathName(out, sizeof out, name1024.c_str()), 0);
  EXPECT_EQ(KMCMS_GetFullPathName(out, sizeof out, (name1024 + "b").c_str()), NTXKM_ERR_PARAMETER);
  // A relative name that grows past the buffer with the working directory.
  EXPECT_EQ(KMCMS_GetFullPathName(out, sizeof out, std::string(1020, 'r').c_str()), NTXKM_ERR_PARAMETER);
  int h = 0;
  kmInit();
  // The create call holds file names to the same limit, so an overlong path is refused with the
  // same code.
  EXPECT_EQ(NTXKM_CreateNewKeyDb((name1024 + "b").c_str(), "pw", 0, &h), NTXKM_ERR_PARAMETER);
}

// The fixture gives each test a temporary folder of its own, and f() turns a bare file name into a
// path inside it. Tests can therefore reuse names such as keys.kdb without meeting each other's
// files.
class KmFiles : public ::testing::Test {
 protected:
  // The library has to be initialized before a database is created; without it a create answers
  // NTXKM_ERR_NOT_INITIALIZED.
  void SetUp() override { kmInit(); }
  std::string f(const std::string& name) const { return d.file(name); }
  KitTempDir d;
};

// The entry keeps the expiry as the creator asked for it; the file stores none for 0 or
// a negative time.
TEST_F(KmFiles, CreateKeepsTheAskedExpiryInTheEntry) {
  for (long expiry : {-5L, 0L}) {
    // Adding 10 keeps the minus sign out of the file name: -5 gives e5.kdb and 0 gives e10.kdb.
    const std::string name = f("e" + std::to_string(expiry + 10) + ".kdb");
    int h = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDb(name.c_str(), "s3cret", expiry, &h), 0) << expiry;
    NTXKM_DBEntry* e = DBList_get(h);
    ASSERT_NE(e, nullptr);
    // The two values differ for a negative time: with -5 the entry says -5 while the manager of
    // the file says 0. Code that wants to know whether a password expires must not take one for
    // the other.
    EXPECT_EQ(e->passwordExpiry, expiry);
    EXPECT_EQ(e->dbManager->getDBPasswordExpirationTime(), 0) << expiry;
    EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  }
}

TEST_F(KmFiles, CreateOpenCloseAKeyDatabase) {
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDb(f("keys.kdb").c_str(), "s3cret", 0, &h), 0);
  ASSERT_NE(h, 0);
  // One create call makes three files: the key file under the given name, and the request and CRL
  // files with the extension replaced.
  for (const char* n : {"keys.kdb", "keys.rdb", "keys.crl"}) EXPECT_TRUE(kmExists(f(n))) << n;
  NTXKM_DBEntry* e = DBList_get(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->dbType, 1);
  EXPECT_EQ(std::string(e->keyDbFileName), f("keys.kdb"));
  EXPECT_EQ(std::string(e->reqDbFileName), f("keys.rdb"));
  EXPECT_EQ(std::string(e->crlDbFileName), f("keys.crl"));
  EXPECT_TRUE(e->reqDbPresent);
  EXPECT_NE(e->dbManager, nullptr);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  // The close takes the entry out of the table, so a pointer got from DBList_get must not be used
  // after it.
  EXPECT_EQ(DBList_get(h), nullptr);
  EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "s3cret", &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("keys.kdb").c_str(), "s3cret", "ro", &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  // The handle variable still holds the number of the database just closed. The failed open must
  // set it to 0, so that a caller cannot go on with an old handle.
  EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "wrong", &h), NTXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("keys.kdb").c_str(), "s3cret", "RW", &h), NTXKM_ERR_PARAMETER);
  // The mode is judged before the handle's place.
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("keys.kdb").c_str(), "s3cret", "RW", nullptr), NTXKM_ERR_PARAMETER);
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("keys.kdb").c_str(), "s3cret", "rw", nullptr), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_OpenKeyDb(f("none.kdb").c_str(), "s3cret", &h), NTXKM_ERR_KEYDB_NOT_EXIST);
  EXPECT_EQ(NTXKM_OpenReqKeyDb(f("keys.rdb").c_str(), "s3cret", &h), 0);
  // An open by the request file's name still leaves the key file's name in the entry: keys.rdb is
  // turned back into keys.kdb.
  EXPECT_EQ(std::string(DBList_get(h)->keyDbFileName), f("keys.kdb"));
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(0), NTXKM_ERR_INVALID_DB_HANDLE);
  // Closing an unknown handle counts as success, while 0 is refused. A result of 0 from a close is
  // therefore no proof that a database had been open.
  EXPECT_EQ(NTXKM_CloseKeyDb(987654321), 0);
  NTXKM_KeyDbInfo info{};
  info.dbType = 1;
  info.keyDbFileName = f("keys.kdb").c_str();
  const std::string path = f("keys.kdb");
  info.keyDbFileName = path.c_str();
  info.password = "s3cret";
  // This field carries the access mode. With useAccessMode at 0 the bad text is ignored and the
  // open succeeds; with the flag set below, the same text is refused.
  info.secondString = "bogus";
  EXPECT_EQ(NTXKM_OpenKeyDbX(&info, &h), 0);  // the mode is not passed on without the flag
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  info.useAccessMode = 1;
  EXPECT_EQ(NTXKM_OpenKeyDbX(&info, &h), NTXKM_ERR_PARAMETER);
  // A token without a module or label.
  info.dbType = 2;
  EXPECT_EQ(NTXKM_OpenKeyDbX(&info, &h), NTXKM_ERR_NULL_PARAMETER);
}

// Existing files are never touched by a create: the key file, request database and
// CRL file each stop it with 9.
TEST_F(KmFiles, CreateOverExistingFilesTouchesNothing) {
  for (const char* present : {"keys.kdb", "keys.rdb", "keys.crl"}) {
    // A folder for each round means that a single one of the three files exists when the create
    // runs, so the refusal can be put down to that file.
    KitTempDir dir;
    ASSERT_TRUE(kitWriteFile(dir.file(present), "old bytes"));
    // A value other than 0 shows that the refused create clears the handle.
    int h = 7;
    EXPECT_EQ(NTXKM_CreateNewKeyDb(dir.file("keys.kdb").c_str(), "pw", 0, &h), NTXKM_ERR_DATABASE_ALREADY_EXISTS)
        << present;
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kitReadFile(dir.file(present)), "old bytes") << present;
    // The other two files must not appear either. This holds only if the three names are checked
    // before the first file is made; a check and create one after the other would leave a new
    // keys.kdb beside an old keys.crl.
    for (const char* n : {"keys.kdb", "keys.rdb", "keys.crl"})
      if (std::string(n) != present) {
        EXPECT_FALSE(kmExists(dir.file(n))) << present << " made " << n;
      }
  }
  ASSERT_TRUE(kitWriteFile(f("store.p12"), "old p12"));
  int h = 0;
  EXPECT_EQ(NTXKM_CreateNewKeyDb(f("store.p12").c_str(), "pw", 0, &h), NTXKM_ERR_DATABASE_ALREADY_EXISTS);
  EXPECT_EQ(kitReadFile(f("store.p12")), "old p12");
}

TEST_F(KmFiles, CreateTypes) {
  int h = 0;
  // With a .kdb name these types are refused and no file is left behind.
  for (int type : {2, 3, 7}) {
    EXPECT_EQ(NTXKM_CreateNewKeyDbEx(f("t.kdb").c_str(), "pw", 0, type, false, false, &h), NTXKM_ERR_EXPORT_TYPE)
        << type;
    EXPECT_FALSE(kmExists(f("t.kdb")));
  }
  // The same type 7 that was refused for t.kdb is accepted here: the .p12 extension decides, and
  // the entry is recorded as type 5.
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(f("t.p12").c_str(), "pw", 0, 7, false, false, &h), 0);
  EXPECT_EQ(DBList_get(h)->dbType, 5);
  // The store holds private keys, so its mode gives read and write to the owner and nothing to
  // group or others.
  EXPECT_EQ(kmMode(f("t.p12")), 0600);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  // Types 0 and -1 both end as an ordinary key database, which the entry records as type 1.
  for (int type : {0, -1}) {
    const std::string name = f("t" + std::to_string(type) + ".kdb");
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(name.c_str(), "pw", 0, type, false, false, &h), 0) << type;
    EXPECT_EQ(DBList_get(h)->dbType, 1);
    EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  }
  // Type 5 makes a PKCS#12 file whatever the extension.
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(f("five.kdb").c_str(), "pw", 0, 5, false, false, &h), 0);
  EXPECT_EQ(DBList_get(h)->dbType, 5);
  // A PKCS#12 store has no request file beside it, even when its name ends in .kdb.
  EXPECT_FALSE(kmExists(f("five.rdb")));
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  // Without a name the handle's place is still emptied first.
  h = 77;
  EXPECT_EQ(NTXKM_CreateNewKeyDbEx(nullptr, "pw", 0, 1, false, false, &h), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(h, 0);
}

TEST_F(KmFiles, PKCS12DatabaseOpensAndRefusesAWrongPassword) {
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDb(f("store.p12").c_str(), "p12 password", 0, &h), 0);
  // An entry is stored so that the file has something to show. The size is read after the close,
  // because that is the point by which the data must have reached the disk.
  kmStoreCert(h, "one");
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  // The entry reached the file at the close.
  EXPECT_GT(kitReadFile(f("store.p12")).size(), 100u);
  EXPECT_EQ(NTXKM_OpenKeyDb(f("store.p12").c_str(), "p12 password", &h), 0);
  EXPECT_EQ(DBList_get(h)->dbType, 5);
  // A PKCS#12 entry has no database manager. Code that works on an entry must look at its type
  // before it goes through dbManager.
  EXPECT_EQ(DBList_get(h)->dbManager, nullptr);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("store.p12").c_str(), "bad", "ro", &h), NTXKM_ERR_DATABASE_INVALID_PASSWORD);
  // No key-database attempt followed.
  EXPECT_FALSE(kmExists(f("store.rdb")));
  EXPECT_FALSE(kmExists(f("store.crl")));
}

TEST_F(KmFiles, RemoveKeyDatabaseFiles) {
  kmMakeKdb(f("keys.kdb"), "pw");
  ASSERT_TRUE(kitWriteFile(f("keys.sth"), "stash"));
  // The CRL file is taken away first, to show that a missing member of the set does not turn the
  // removal into an error.
  ASSERT_EQ(unlink(f("keys.crl").c_str()), 0);
  EXPECT_EQ(NTXKM_RemoveKeyDb(f("keys.kdb").c_str()), 0);
  EXPECT_FALSE(kmExists(f("keys.kdb")));
  EXPECT_FALSE(kmExists(f("keys.rdb")));
  // The stash file is not part of the removal and stays, although its name comes from the same key
  // file.
  EXPECT_TRUE(kmExists(f("keys.sth")));
  EXPECT_TRUE(NTXKM_IsFilePresent(f("keys.sth").c_str()));
  EXPECT_FALSE(NTXKM_IsFilePresent(f("keys.kdb").c_str()));
}

// The clock hook is a plain function without arguments, so the time it answers is passed to it
// through this global.
long g_fakeNow;
long fakeClock() { return g_fakeNow; }

// Sets a false time for the length of a scope. The destructor takes the hook out again, also when
// a fatal check leaves the test early, so the false time does not reach later tests.
struct ClockSeam {
  explicit ClockSeam(long now) {
    g_fakeNow = now;
    KMCMS_SetClock(fakeClock);
  }
  ~ClockSeam() { KMCMS_SetClock(nullptr); }
};

TEST_F(KmFiles, PasswordExpiry) {
  const long now = static_cast<long>(std::time(nullptr));
  // One day ahead: the password is still valid for the create and the read that follow under the
  // real clock.
  const long expiry = now + 86400;
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDb(f("keys.kdb").c_str(), "pw", expiry, &h), 0);
  EXPECT_EQ(DBList_get(h)->passwordExpiry, expiry);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  long read = 0;
  EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(f("keys.kdb").c_str(), "pw", &read), 0);
  EXPECT_EQ(read, expiry);
  {
    // One second past the expiry is enough for the open to be refused. The moment of the expiry
    // itself is not tested.
    ClockSeam later(expiry + 1);
    EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "pw", &h), NTXKM_ERR_PASSWORD_EXPIRATION_TIME);
    // An expired password can still be changed; expiry 0 removes the expiry.
    EXPECT_EQ(NTXKM_ChangeKeyDbPwd(f("keys.kdb").c_str(), "pw", "newpw", 0), 0);
    // This open runs under the same late clock that refused the one above, so it succeeds because
    // the expiry is gone and not because time went back.
    EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "newpw", &h), 0);
    EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  }
  EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(f("keys.kdb").c_str(), "newpw", &read), 0);
  EXPECT_EQ(read, 0);
  for (long none : {0L, -5L}) {
    // The sign is turned round for the file name: 0 gives n0.kdb and -5 gives n5.kdb.
    const std::string name = f("n" + std::to_string(-none) + ".kdb");
    kmMakeKdb(name, "pw", none);
    EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(name.c_str(), "pw", &read), 0);
    EXPECT_EQ(read, 0) << none;
  }
}

// The same expiry against the real clock, moved two days on by faketime in a child.
TEST(KmChild, OpenUnderTheProcessClock) {
  KM_CHILD_ONLY();
  kmInit();
  const char* name = std::getenv("KM_KDB");
  ASSERT_NE(name, nullptr);
  int h = 0;
  EXPECT_EQ(NTXKM_OpenKeyDb(name, "pw", &h), std::atoi(std::getenv("KM_WANT")));
  // The handle stays 0 when the open was refused, and in that case there is nothing to close.
  if (h) NTXKM_CloseKeyDb(h);
  // Just the run that expects the expiry changes the password. It sets expiry 0, and the parent
  // then proves the change by opening the file with "pw2".
  if (std::atoi(std::getenv("KM_WANT")) == NTXKM_ERR_PASSWORD_EXPIRATION_TIME) {
    EXPECT_EQ(NTXKM_ChangeKeyDbPwd(name, "pw", "pw2", 0), 0);
  }
}

TEST_F(KmFiles, ExpiryUnderFaketime) {
  // The expiry is one day ahead and faketime moves the child's clock by two, so the shifted run is
  // past it by about a day.
  kmMakeKdb(f("keys.kdb"), "pw", static_cast<long>(std::time(nullptr)) + 86400);
  // The path uses this process's number because the command runs through a shell, where /proc/self
  // would mean a different process.
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  // The order matters. The plain run expects 0 and must open the file with "pw"; the shifted run
  // expects 70 and then replaces that password, after which the plain run could no longer succeed.
  for (const auto& run : {std::make_pair(std::string(), 0), std::make_pair(std::string(ZOR_FAKETIME_BIN " -f +2d "), 70)}) {
    int status = 0;
    // The clock library goes in front of the sanitizer's runtime.
    const std::string out = kitRun("ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" KM_CHILD=1 KM_KDB='" + f("keys.kdb") + "' KM_WANT=" + std::to_string(run.second) +
                                       " " + run.first + self + " --gtest_filter=KmChild.OpenUnderTheProcessClock 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << run.first << out;
  }
  int h = 0;
  // The parent runs under the real clock, so this open checks the new password that the child
  // wrote to the file.
  EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "pw2", &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
}

}  // namespace

namespace {

// An open tries the PKCS#12 form first whatever the name: a PFX named ".kdb" opens as
// a PKCS#12 database, a key-database file as one, and a file that is neither gives the
// key-database file's refusal.
TEST_F(KmFiles, OpenTriesPkcs12FirstWhateverTheName) {
  int h = 0;
  // The file is created as type 5 under a .p12 name and renamed after the close, once its contents
  // are complete. That gives a real PKCS#12 file whose name says key database.
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(f("pfx.p12").c_str(), "Open-Kinds-Pw1", 0, 5, false, false, &h), NTXKM_OK);
  kmStoreCertEntry(h, "c", kmMakeCert("Open Kinds"), true);
  NTXKM_CloseKeyDb(h);
  ASSERT_EQ(std::rename(f("pfx.p12").c_str(), f("pfx.kdb").c_str()), 0);
  kmMakeKdb(f("real.kdb"), "Open-Kinds-Pw1");
  kitWriteFile(f("junk.kdb"), "neither a PFX nor a key database");
  const struct {
    const char* file;
    int rc;
    int dbType;
  } rows[] = {{"pfx.kdb", NTXKM_OK, 5}, {"real.kdb", NTXKM_OK, 1}, {"missing.kdb", NTXKM_ERR_KEYDB_NOT_EXIST, 0}};
  for (const auto& r : rows) {
    // The handle is reset for each row, so a number left from the row before cannot pass for a
    // result.
    h = 0;
    EXPECT_EQ(NTXKM_OpenKeyDb(f(r.file).c_str(), "Open-Kinds-Pw1", &h), r.rc) << r.file;
    if (r.rc == NTXKM_OK) {
      ASSERT_NE(DBList_get(h), nullptr) << r.file;
      EXPECT_EQ(DBList_get(h)->dbType, r.dbType) << r.file;
      NTXKM_CloseKeyDb(h);
    }
  }
  // The exact code is left open for a file of neither kind. What counts is that the open fails and
  // the handle is 0.
  EXPECT_NE(NTXKM_OpenKeyDb(f("junk.kdb").c_str(), "Open-Kinds-Pw1", &h), NTXKM_OK);
  EXPECT_EQ(h, 0);
  // A wrong password is found by the test open, for both kinds.
  EXPECT_NE(NTXKM_OpenKeyDb(f("pfx.kdb").c_str(), "Wrong-Kinds-Pw1", &h), NTXKM_OK);
  EXPECT_EQ(NTXKM_OpenKeyDb(f("real.kdb").c_str(), "Wrong-Kinds-Pw1", &h), NTXKM_ERR_DATABASE_INVALID_PASSWORD);
}

}  // namespace
