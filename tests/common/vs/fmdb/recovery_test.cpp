// The control record's reader and the recovery check on real files: a process killed
// with its database open, damaged and never-saved files, saved copies that are not
// closed, and the named lock's time-out at an open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/nls/nlcat.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/fmdb/gtex.h"
#include "fmdb_test_util.h"
#include "tests/common/test_trace_file.h"

namespace {

using fmdbtest::TempDir;

// Puts database files into damaged, open or half-recovered states and checks what the reader, the
// recovery check and the opens make of them. A helper program fills the databases in a child
// process, so that it can be killed or kept holding one open. Other states are made by patching
// single fields at their offsets. The results are read from the return codes, from the trace or
// error text, and from which of the database, its .SaveDb copy and its .CorruptDb file exist.
bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Builds the path the library gives a node's object database: node N in folder D is
// D/.KvtFmDatabases/KvtFm__N_0000.ObjectsDB.KvtFmDb.
std::string objFile(const TempDir& d, const char* node) {
  return d.path() + "/.KvtFmDatabases/KvtFm__" + node + "_0000.ObjectsDB.KvtFmDb";
}

// Runs the helper to its end and returns the line it printed, which callers compare so that a
// failed set-up stops the test. The number in it goes on from earlier runs: a second insert into
// the same database gives 2.
std::string runInsert(const TempDir& d, const char* node, const char* ll) {
  return dbtest::runChild({fmdbtest::helper(), "insert", d.path(), node, "/fs", "/d/", ll});
}

// Writes bytes into a file at an offset.
void patch(const std::string& file, long off, const std::string& bytes) {
  // Opened for update, since a write mode would empty the file and leave only the patched bytes.
  FILE* f = std::fopen(file.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, off, SEEK_SET);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Offset of the catalog control record in the file: the store's user control record
// (byte 36) then the cache header (6 bytes).
constexpr long kCtrlAt = 36 + 6;

TEST(FmDbCtrl, AnAbsentFilePassesTheCheckUntouched) {
  TempDir d;
  // Starts at 7 so that the 0 expected below must have been written by the check.
  int restored = 7;
  EXPECT_EQ(fmDbCheckRecovery(d.file("none").c_str(), &restored, 0), 0);
  EXPECT_EQ(restored, 0);
  fmDbCntrlRecord c;
  dbState_t st;
  // The reader reports an absent file, while the check above passes it as nothing to recover.
  EXPECT_EQ(fmDbReadCtrlRec(d.file("none").c_str(), &c, &st), RC_NOT_FOUND);
  EXPECT_EQ(fmDbReadCtrlRec("", &c, &st), -1);
  EXPECT_EQ(fmDbCheckRecovery(nullptr, &restored, 0), -1);
}

TEST(FmDbCtrl, WrongMagicAndVersionAreTheirCodesAndVersionWins) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "f"), "inserted 1 rc 0");
  const std::string f = objFile(d, "N");
  fmDbCntrlRecord c;
  dbState_t st;
  ASSERT_EQ(fmDbReadCtrlRec(f.c_str(), &c, &st), 0);
  patch(f, kCtrlAt + 12, std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(fmDbReadCtrlRec(f.c_str(), &c, &st), RC_DB_CTRL_DAMAGED);
  // Byte 46 of the file, the version. The magic at byte 54 is still wrong, so both faults are
  // present and the version's code is the one returned.
  patch(f, kCtrlAt + 4, std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(fmDbReadCtrlRec(f.c_str(), &c, &st), RC_DB_BAD_VERSION);
  int restored = 0;
  EXPECT_EQ(fmDbCheckRecovery(f.c_str(), &restored, 0), RC_DB_BAD_VERSION);
  // A file of another version is reported and not replaced by its saved copy.
  EXPECT_EQ(restored, 0);
}

TEST(FmDbRecovery, AProcessKilledWithItsDatabaseOpenIsRestoredFromTheLastSave) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "saved"), "inserted 1 rc 0");  // closed, then saved (save interval 0)
  const std::string f = objFile(d, "N");
  ASSERT_TRUE(exists(f + ".SaveDb"));
  {
    dbtest::Child c({fmdbtest::helper(), "insert", d.path(), "N", "/fs", "/d/", "lost", "hold"});
    ASSERT_EQ(c.readLine(), "inserted 2 rc 0");
    // The kill must come after this line, when the insert is done and the database is still open.
    ASSERT_EQ(c.readLine(), "holding");
    c.kill9();
    EXPECT_EQ(c.wait(), -1);
  }
  fmDbCntrlRecord c;
  dbState_t st;
  ASSERT_EQ(fmDbReadCtrlRec(f.c_str(), &c, &st), 0);
  // Nobody closed the file, so the store's state still says open and the record still names the
  // process; this is what the next open goes by.
  EXPECT_EQ(st, dbOpened);
  EXPECT_NE(+c.pid, 0u);
  FILE* log = std::tmpfile();
  delete_TraceObject();
  ASSERT_EQ(new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), nullptr), 0);
  newDefaultNlsGlobalObject();
  nlsReturnInfo_t info{};
  // The message catalogue is loaded so that the warning comes out as the text searched for below.
  ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
  // Set before the open, because the restore and its warning happen inside it, and taken back
  // before the log is closed.
  trRouteErrToFile(log);
  fmDbObjectDatabase db;
  ASSERT_EQ(db.fmDbObjDbInit(d.path().c_str(), 7, 1), 0);
  ASSERT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 60, 0), 0);
  trRouteErrToFile(nullptr);
  delete_TraceObject();
  nlterm();
  destroyNlsGlobalObject();
  EXPECT_TRUE(exists(f + ".CorruptDb"));
  objectVersionsDbInfo vi;
  EXPECT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "saved", &vi, nullptr, nullptr), 0);
  // Inserted after the last save, so the restore loses it; the object from the first run is still
  // there.
  EXPECT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "lost", &vi, nullptr, nullptr), RC_NOT_FOUND);
  // Goes back to the start, which is also needed between writing to a stream and reading from it.
  std::rewind(log);
  char buf[4096] = {0};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, log);
  std::fclose(log);
  const std::string text(buf, n);
  EXPECT_NE(text.find("1700W"), std::string::npos) << text;
  EXPECT_NE(text.find("was restored from its copy saved on"), std::string::npos) << text;
  EXPECT_NE(text.find(f), std::string::npos) << text;
}

TEST(FmDbRecovery, ADamagedFileWithoutASavedCopyIsKeptAsideAndTheNextOpenStartsAnew) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "one"), "inserted 1 rc 0");
  const std::string f = objFile(d, "N");
  // The control record still says the file was saved, but the copy is gone.
  std::remove((f + ".SaveDb").c_str());
  patch(f, kCtrlAt + 12, std::string("\0\0\0\0", 4));  // wrong magic; the last save date stays set
  fmDbObjectDatabase db;
  ASSERT_EQ(db.fmDbObjDbInit(d.path().c_str(), 7, 1), 0);
  EXPECT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 60, 0), -1);
  // The open itself returns only -1; the reason is in lastRC.
  EXPECT_EQ(db.lastRC, RC_DB_NO_SAVED_COPY);
  EXPECT_TRUE(exists(f + ".CorruptDb"));  // never deleted
  EXPECT_FALSE(exists(f));
  // The damaged file was moved aside, so this open finds none and makes an empty database, whose
  // last object id is 0.
  ASSERT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 60, 0), 0);
  EXPECT_EQ(db.lastObjectId(), 0u);
}

TEST(FmDbRecovery, ANeverSavedDamagedFileFailsAndIsLeftAsItWas) {
  TempDir d;
  fmDbNodeProxyDatabase np;
  ASSERT_EQ(np.fmDbNodeProxyDbInit(d.path().c_str(), 7, 1), 0);
  ASSERT_EQ(np.fmDbNodeProxyDbOpen(1, 60, 0), 0);
  np.fmDbNodeProxyDbClose(0, 0);
  const std::string f = np.fileName();
  patch(f, kCtrlAt + 12, std::string("\0\0\0\0", 4));
  int restored = 0;
  // With no save date in the record the check fails before it touches the file. The test above,
  // where the date was set, got RC_DB_NO_SAVED_COPY and had its file moved aside.
  EXPECT_EQ(fmDbCheckRecovery(f.c_str(), &restored, 0), RC_DB_RECOVERY_FAILED);
  EXPECT_FALSE(exists(f + ".CorruptDb"));
  EXPECT_TRUE(exists(f));
}

TEST(FmDbRecovery, ASavedCopyThatIsNotClosedIsRefused) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "one"), "inserted 1 rc 0");
  const std::string f = objFile(d, "N");
  // The saved copy marked open in the store's state (byte 4 of the store's control record).
  patch(f + ".SaveDb", 4, std::string("\x01\0\0\0", 4));
  int restored = 0;
  // The last argument forces a restore although the database itself is in order, so it is the
  // state of the copy that makes the check fail.
  EXPECT_EQ(fmDbCheckRecovery(f.c_str(), &restored, 1), RC_DB_RECOVERY_FAILED);
  EXPECT_EQ(restored, 0);
}

TEST(FmDbRecovery, ACleanFileWithForceIsReplacedByItsSavedCopy) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "one"), "inserted 1 rc 0");
  ASSERT_EQ(runInsert(d, "N", "two"), "inserted 2 rc 0");
  const std::string f = objFile(d, "N");
  int restored = 0;
  EXPECT_EQ(fmDbCheckRecovery(f.c_str(), &restored, 1), 0);
  EXPECT_EQ(restored, 1);
  // Even a file that was in order is kept under this name when its copy replaces it.
  EXPECT_TRUE(exists(f + ".CorruptDb"));
}

TEST(FmDbRecovery, AnOpenWaitsForTheLockOfAnotherProcessAndTimesOut) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "one"), "inserted 1 rc 0");
  dbtest::Child c({fmdbtest::helper(), "insert", d.path(), "N", "/fs", "/d/", "two", "hold"});
  ASSERT_EQ(c.readLine(), "inserted 2 rc 0");
  ASSERT_EQ(c.readLine(), "holding");
  fmDbObjectDatabase db;
  ASSERT_EQ(db.fmDbObjDbInit(d.path().c_str(), 7, 1), 0);
  // The time-out of two seconds ends the wait, and its code is returned directly, not as -1 with
  // the reason in lastRC.
  EXPECT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 2, 0), RC_TIMEOUT);
  c.writeLine("");
  // The child has to close the database and end before the second open, which then finds a closed
  // file and needs no recovery.
  EXPECT_EQ(c.wait(), 0);
  ASSERT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 60, 0), 0);
  objectVersionsDbInfo vi;
  EXPECT_EQ(db.QueryObjectVersionInfo("/fs", "/d/", "two", &vi, nullptr, nullptr), 0);
}

// A restored file-space database puts the node's object database through a forced
// check under that database's lock; a lock that cannot be taken is named with its code.
TEST(FmDbRecovery, ARestoreWhoseObjectLockCannotBeTakenNamesTheLockAndItsCode) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "one"), "inserted 1 rc 0");
  const std::string fs = d.path() + "/.KvtFmDatabases/KvtFm__N.FilespacesDB.KvtFmDb";
  // The forced restore below needs this copy; without it the open would not get as far as the
  // object database.
  ASSERT_TRUE(exists(fs + ".SaveDb"));
  TestTraceFile trace("FMDBFSDB");
  ASSERT_TRUE(trace.ok());
  {
    fmDbFilespaceDatabase db;
    ASSERT_EQ(db.fmDbFSDbInit(d.path().c_str(), 7, 1), 0);
    // No lock file can be made in a folder that does not exist, so taking the object database's
    // lock fails at once.
    gtexSetLockDirectory((d.path() + "/no-such-folder").c_str());
    EXPECT_EQ(db.fmDbFSDbOpen("N", 0, 60, 1), -1);
    // The setting holds for the whole process, so it is put back before the database object ends.
    gtexSetLockDirectory((d.path() + "/.KvtFmDatabases").c_str());
  }
  const std::string text = trace.text();
  EXPECT_NE(text.find("recoverObjectsDb(): error 102 acquiring 'Global\\FmDbObjectsLock__N_0000' open mutex."),
            std::string::npos)
      << text;
}

// A cleanly closed file whose control record still names an opener is opened, and the
// opener is named in each database's own words.
TEST(FmDbRecovery, AnOpenerLeftInTheControlRecordIsNamedByEachDatabase) {
  TempDir d;
  ASSERT_EQ(runInsert(d, "N", "one"), "inserted 1 rc 0");
  const std::string dir = d.path() + "/.KvtFmDatabases/";
  // In the order of the messages wanted below: node proxy, file spaces, objects.
  const std::string files[] = {dir + "KvtFm__NodePolicyProxyDB.KvtFmDb", dir + "KvtFm__N.FilespacesDB.KvtFmDb", objFile(d, "N")};
  for (const std::string& f : files) {
    ASSERT_TRUE(exists(f)) << f;
    // Byte 58 of the file holds the opener, lowest byte first: 0x92 and 0x10 make 0x1092, which is
    // 4242.
    patch(f, kCtrlAt + 16, std::string("\x92\x10\0\0", 4));  // opener 4242
    fmDbCntrlRecord c;
    dbState_t st;
    ASSERT_EQ(fmDbReadCtrlRec(f.c_str(), &c, &st), 0) << f;
    // The state still says closed, so the opens go on without a restore and only report the
    // process left in the record.
    ASSERT_EQ(st, dbClosed) << f;
    ASSERT_EQ(+c.pid, 4242u) << f;
  }
  TestTraceFile trace("ALL_FMDB");
  ASSERT_TRUE(trace.ok());
  {
    fmDbObjectDatabase db;
    ASSERT_EQ(db.fmDbObjDbInit(d.path().c_str(), 7, 1), 0);
    // Opening the object database opens the other two as well, so this one call must produce all
    // three messages.
    ASSERT_EQ(db.fmDbObjDbOpen("N", "", 1, 0, 60, 0), 0);
    db.fmDbObjDbClose(0, 0);
  }
  const std::string text = trace.text();
  const std::string want[] = {"fmDbNodeProxyOpen(): Previous process 4242 ended without closing the database '" + files[0],
                              "fmDbFsDbOpen(): Previous process 4242 ended without closing the database '" + files[1],
                              "fmDbObjDbOpen(): Previous process 4242 ended without closing the database '" + files[2]};
  for (const std::string& w : want) EXPECT_NE(text.find(w), std::string::npos) << w << "\n---\n" << text;
}

}  // namespace
