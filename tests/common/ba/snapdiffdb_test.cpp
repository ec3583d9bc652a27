/*
 * Checks the snapshot-difference log through its calls and through the bytes it leaves on disk.
 * Tests on the fixture work in a temporary folder of their own; the usual path is to open a log,
 * add entries, then walk it, or close it and read its control record back from the file. A
 * finished log is closed before its file is read, renamed or judged by SnapdiffCheckDB. Several
 * tests then reopen it, with the same object or a new one, to see what is carried over. The
 * current folder and the test flags belong to the whole process, so tests that change them put
 * them back.
 */
#include "common/ba/db/snapdiffdb.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/common/db/dbtest_util.h"

namespace {

constexpr uint16_t kSnapKey = 1100;

// Returns the path that SnapdiffDBGetDBFileName builds, where a result of 1 means success. The
// check is EXPECT_EQ because gtest's fatal assertions need a function that returns void. The call
// also makes the folder when it is absent, which matters to a test that wants to create it itself.
std::string snapLogName(const std::string& dir, const std::string& volume) {
  char name[CACHE_NAME_BUF];
  EXPECT_EQ(SnapdiffDBGetDBFileName(name, dir.c_str(), volume.c_str()), 1);
  return name;
}

// The names and records of a log, by walking it.
std::map<std::string, snapdiffChangeRec> snapEntries(SnapdiffDB& db) {
  std::map<std::string, snapdiffChangeRec> out;
  // A lambda without captures converts to a plain function pointer, so the map has to travel
  // through the data pointer. Returning 0 lets the walk go on to the next record.
  EXPECT_EQ(db.SnapdiffDBQuery(
                [](void* key, void* rec, void* data) {
                  snapdiffChangeRec r;
                  // Copied byte by byte, so nothing depends on how the record is aligned in the
                  // database's buffer.
                  std::memcpy(&r, rec, sizeof r);
                  (*static_cast<std::map<std::string, snapdiffChangeRec>*>(data))[static_cast<char*>(key)] = r;
                  return 0;
                },
                &out, nullptr),
            0);
  return out;
}

// gtest builds a new fixture object for each test, so every test starts with a new folder and no
// log.
class SnapdiffLog : public ::testing::Test {
 protected:
  // A subfolder that does not exist at first: the code under test makes it.
  std::string dbDir() const { return dir.path() + "/logs"; }
  // Opens a log with the same later snapshot, path and batch size each time; the tests vary the
  // volume, the base snapshot and isNew. The 100 is what batchSize() later reports. With isNew at
  // 0 an existing log is kept, as the reopen test shows.
  int open(SnapdiffDB& db, const char* volume = "vol1", const char* base = "snapA", int isNew = 0) {
    return db.SnapdiffDBInit(volume, base, "snapB", "/mnt/vol1", 100, dbDir().c_str(), isNew);
  }
  dbtest::TempDir dir;
};

TEST_F(SnapdiffLog, ControlRecordBytesFollowTheLayout) {
  {
    // The inner block closes and destroys the object before the record is read, so the bytes below
    // come from the file and not from memory.
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db), 0);
    ASSERT_EQ(db.SnapdiffDBAddEntry("/a/f1", SNAPDIFF_CREATE, SNAPDIFF_FILE, 10, '/', 0, 20, 0), 0);
    ASSERT_EQ(db.SnapdiffDBAddEntry("/a", SNAPDIFF_MODIFY, SNAPDIFF_DIR, 10, '/', 0, 20, 0), 0);
    ASSERT_EQ(db.SnapdiffDBAddEntry("/a/f2", SNAPDIFF_DELETE, SNAPDIFF_FILE, 10, '/', 0, 20, 0), 0);
    // Change type 3 is none of create, modify or delete here, and is counted at offset 48 with the
    // other changes.
    ASSERT_EQ(db.SnapdiffDBAddEntry("/a/x", 3, SNAPDIFF_FILE, 10, '/', 0, 20, 0), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  }
  snapdiffCtrlRec rec;
  // Starts as the opposite of the expected answer, so the check below also proves that the call
  // filled it in.
  dbState_t state = dbOpened;
  ASSERT_EQ(SnapdiffDBReadCtrlRec(snapLogName(dbDir(), "vol1").c_str(), &rec, &state), 0);
  EXPECT_EQ(state, dbClosed);
  unsigned char got[SNAPDIFF_CTRL_SIZE];
  std::memcpy(got, &rec, sizeof got);

  // Built from the layout table, host byte order.
  unsigned char want[SNAPDIFF_CTRL_SIZE] = {};
  // memcpy places the value at any offset without regard to alignment, and in the same host byte
  // order as the record.
  auto put32 = [&](size_t off, uint32_t v) { std::memcpy(want + off, &v, 4); };
  put32(0, 0xBABAB00E);
  // The major version. patchVersion() further down overwrites this byte with 1 to turn the log
  // into a downlevel one.
  want[4] = 2;
  want[5] = 1;
  put32(12, 1);
  put32(32, 1);  // directory modifications
  put32(28, 1);  // file creations
  put32(44, 1);  // file deletions
  put32(48, 1);  // other changes
  // The terminator is not copied because the array is already zero. The comparison therefore also
  // demands that the rest of each name field is zero: after the five bytes at 52 to 56, everything
  // up to 307 must be clear.
  std::memcpy(want + 52, "snapA", 5);
  std::memcpy(want + 308, "snapB", 5);
  std::memcpy(want + 584, "vol1", 4);
  std::memcpy(want + 1609, "/mnt/vol1", 9);
  put32(2644, SNAPDIFF_STATE_CLOSED);
  // This process opened the log, so its own process id must be stored.
  put32(2648, static_cast<uint32_t>(getpid()));
  // The open's date (2,634, 7 bytes) is the clock's; everything else is as built.
  std::memcpy(want + 2634, got + 2634, 7);
  // The fatal assertion stops at the first differing offset instead of reporting every later byte
  // too.
  for (size_t i = 0; i < SNAPDIFF_CTRL_SIZE; ++i) ASSERT_EQ(got[i], want[i]) << "offset " << i;
  // The date bytes were copied from the record itself, so the loop cannot fail on them; this check
  // shows that at least the year was written.
  EXPECT_NE(got[2634] | got[2635], 0) << "the year of the last open";
}

TEST_F(SnapdiffLog, ChangeRecordBytesAndNamesAsStored) {
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db), 0);
  // A server delimiter of '\\' becomes "/" in the key; a byte above 0x7F marks the name.
  ASSERT_EQ(db.SnapdiffDBAddEntry("\\dir\\caf\xc3\xa9", SNAPDIFF_MODIFY, SNAPDIFF_FILE, 0x0102030405060708LL, '\\',
                                  -2, 0x1112131415161718LL, 1),
            0);
  snapdiffChangeRec r;
  ASSERT_EQ(db.SnapdiffDBQueryEntry("/dir/caf\xc3\xa9", &r), 0);
  unsigned char got[SNAPDIFF_RECORD_SIZE];
  std::memcpy(got, &r, sizeof got);
  // Unnamed bytes, such as 5 to 7 and 32 to 35, stay zero here, so the record must leave its gaps
  // cleared.
  unsigned char want[SNAPDIFF_RECORD_SIZE] = {};
  const uint32_t type = 1, flags = 1;
  // The digits of the two times all differ, so a swapped field or a wrong byte order shows up at
  // once. The -2 checks that a negative value keeps its sign over all 8 bytes.
  const int64_t created = 0x0102030405060708LL, value = -2, modified = 0x1112131415161718LL;
  std::memcpy(want + 0, &type, 4);
  want[4] = SNAPDIFF_FILE;
  std::memcpy(want + 8, &created, 8);
  std::memcpy(want + 16, &value, 8);
  std::memcpy(want + 24, &modified, 8);
  std::memcpy(want + 36, &flags, 4);
  EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
  // The entry is stored under the converted name alone, so a lookup must use "/" whatever
  // delimiter the server had.
  EXPECT_EQ(db.SnapdiffDBQueryEntry("\\dir\\caf\xc3\xa9", &r), RC_NOT_FOUND);

  // Without the check no mark, and a plain name is never marked.
  ASSERT_EQ(db.SnapdiffDBAddEntry("/e\xc3\xa9", SNAPDIFF_CREATE, SNAPDIFF_FILE, 0, '/', 0, 0, 0), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/plain", SNAPDIFF_CREATE, SNAPDIFF_FILE, 0, '/', 0, 0, 1), 0);
  ASSERT_EQ(db.SnapdiffDBQueryEntry("/e\xc3\xa9", &r), 0);
  EXPECT_EQ(r.flags, 0u);
  ASSERT_EQ(db.SnapdiffDBQueryEntry("/plain", &r), 0);
  EXPECT_EQ(r.flags, 0u);
}

TEST_F(SnapdiffLog, DirectoryModifyKeepsAnEarlierCreateOrDelete) {
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/d1", SNAPDIFF_CREATE, SNAPDIFF_DIR, 1, '/', 0, 1, 0), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/d2", SNAPDIFF_DELETE, SNAPDIFF_DIR, 1, '/', 0, 1, 0), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/d1", SNAPDIFF_MODIFY, SNAPDIFF_DIR, 1, '/', 0, 5, 0), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/d2", SNAPDIFF_MODIFY, SNAPDIFF_DIR, 1, '/', 0, 5, 0), 0);
  // A file's modification after its creation is a new change, and counts.
  ASSERT_EQ(db.SnapdiffDBAddEntry("/f", SNAPDIFF_CREATE, SNAPDIFF_FILE, 1, '/', 0, 1, 0), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/f", SNAPDIFF_MODIFY, SNAPDIFF_FILE, 1, '/', 0, 5, 0), 0);
  // Six additions went to three names. The name is the key, so a later change replaces the earlier
  // record and three entries remain.
  const auto e = snapEntries(db);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e.at("/d1").changeType, SNAPDIFF_CREATE);
  EXPECT_EQ(e.at("/d1").modified, 5) << "the record is replaced, only its type is kept";
  EXPECT_EQ(e.at("/d2").changeType, SNAPDIFF_DELETE);
  EXPECT_EQ(e.at("/f").changeType, SNAPDIFF_MODIFY);
  const snapdiffCtrlRec& c = db.controlRecord();
  EXPECT_EQ(c.dirCreations, 1u);
  EXPECT_EQ(c.dirDeletions, 1u);
  // The two directory modifications were folded into the earlier create and delete, so they are
  // not counted. The file's two changes are both counted, although they share one record.
  EXPECT_EQ(c.dirModifications, 0u);
  EXPECT_EQ(c.fileCreations, 1u);
  EXPECT_EQ(c.fileModifications, 1u);
}

TEST_F(SnapdiffLog, ReopenSameBaseSetsTheFlagAndKeepsThePreviousName) {
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db, "vol1", "snapA"), 0);
    EXPECT_FALSE(db.sameBaseSnapshot());
    // A first open has no earlier base, which shows as an empty string and not as null.
    EXPECT_STREQ(db.previousBaseSnapshot(), "");
    ASSERT_EQ(db.SnapdiffDBAddEntry("/keep", SNAPDIFF_CREATE, SNAPDIFF_FILE, 1, '/', 0, 1, 0), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
    // The same object opens its log again: the base given now equals the stored one, so the flag
    // is set and the entries stay.
    ASSERT_EQ(open(db, "vol1", "snapA"), 0);
    EXPECT_TRUE(db.sameBaseSnapshot());
    EXPECT_STREQ(db.previousBaseSnapshot(), "snapA");
    EXPECT_EQ(db.batchSize(), 100u);
    EXPECT_EQ(snapEntries(db).count("/keep"), 1u);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  }
  // A new object has no memory of the earlier opens, so the previous base name checked below must
  // come from the file.
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db, "vol1", "snapC"), 0);
  EXPECT_FALSE(db.sameBaseSnapshot());
  EXPECT_STREQ(db.previousBaseSnapshot(), "snapA");
  EXPECT_STREQ(db.controlRecord().baseSnapshot, "snapC");
}

TEST_F(SnapdiffLog, AnotherVolumeIsRefusedAndTheLogStaysAsItWas) {
  const std::string name = snapLogName(dbDir(), "vol1");
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db, "vol1"), 0);
    ASSERT_EQ(db.SnapdiffDBAddEntry("/x", SNAPDIFF_CREATE, SNAPDIFF_FILE, 1, '/', 0, 1, 0), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  }
  // Taken while the log is closed, to be compared with the record after the refused open.
  snapdiffCtrlRec before;
  ASSERT_EQ(SnapdiffDBReadCtrlRec(name.c_str(), &before, nullptr), 0);
  // The same file reached under another volume's name: only the stored name differs.
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  char other[CACHE_NAME_BUF];
  ASSERT_EQ(SnapdiffDBGetDBFileName(other, dbDir().c_str(), "vol2"), 1);
  // The file name now fits vol2 while the control record still says vol1, so the refusal must rest
  // on the stored volume.
  ASSERT_EQ(rename(name.c_str(), other), 0);
  EXPECT_EQ(open(db, "vol2"), -1);
  EXPECT_FALSE(db.isLogOpen());
  snapdiffCtrlRec after;
  ASSERT_EQ(SnapdiffDBReadCtrlRec(other, &after, nullptr), 0);
  // Equal bytes show that the refused open did not write its own state, date or process id into
  // the record.
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
  ASSERT_EQ(rename(other, name.c_str()), 0);
  // Opening under the right name with the same object shows that the refusal left neither the
  // object nor the log unusable.
  ASSERT_EQ(open(db, "vol1"), 0);
  EXPECT_EQ(snapEntries(db).size(), 1u);
}

TEST_F(SnapdiffLog, CheckTellsWhetherTheLogCanBeUsed) {
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_NO_LOG);
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  }
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), 0);
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db), 0);
    // The request is stored with the log: it is made while the log is open, and the check after
    // the close still reports it.
    ASSERT_EQ(db.SnapdiffSetResetBit(), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
    EXPECT_EQ(db.SnapdiffSetResetBit(), -1) << "only while the log is open";
  }
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_RESET_ASKED);
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    // A pending reset request does not stop the log from being opened.
    ASSERT_EQ(open(db), 0);
    ASSERT_EQ(db.SnapdiffDBAddEntry("/old", SNAPDIFF_CREATE, SNAPDIFF_FILE, 1, '/', 0, 1, 0), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
    // The reset comes after the close and names the folder and volume itself, as there is no open
    // log to act on.
    ASSERT_EQ(db.SnapdiffResetDB(dbDir().c_str(), "vol1"), 0);
  }
  // An emptied log holds no record of its own: the next backup is a full incremental,
  // and the next open starts a new log.
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_RESET);
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db), 0);
    EXPECT_TRUE(snapEntries(db).empty());
    // The earlier request must not survive into the new log, or each later check would ask for
    // another reset.
    EXPECT_EQ(db.controlRecord().resetRequested, 0u);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  }
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), 0);

  // Not a database at all.
  const std::string junk = snapLogName(dbDir(), "junk");
  // The unnamed stream is destroyed at the end of this statement, so all 8192 bytes are in the
  // file before it is checked.
  std::ofstream(junk) << std::string(8192, 'x');
  EXPECT_EQ(SnapdiffCheckDB("junk", dbDir().c_str()), RC_SNAPDIFF_RESET);
  // An empty volume name is an error in the call and gives -1, not one of the answers about a log.
  EXPECT_EQ(SnapdiffCheckDB("", dbDir().c_str()), -1);
}

TEST_F(SnapdiffLog, CheckSeesALogHeldByARunningOrADeadProcess) {
  // The child sends one byte through this pipe once its open has returned, so the parent does not
  // check too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    const char ok = open(db) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    // Holds the log open until the parent's signal ends the process.
    pause();
    // _exit skips the destructors and exit handlers inherited from the parent, so the child cannot
    // remove the shared temporary folder or go on running tests.
    _exit(0);
  }
  // With the parent's own write end closed, a child that dies early makes the read return 0 and
  // the test fail, instead of blocking for good.
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_IN_USE);
  // A second opener is kept out by the lock file.
  SnapdiffDB second(kSnapKey, SNAPDIFF_RECORD_SIZE);
  EXPECT_NE(open(second), 0);
  // SIGKILL cannot be caught, so the child has no chance to close the log and the file stays
  // marked as open.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting comes before the check because a killed child keeps its process id until it is reaped.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_RESET);
}

TEST_F(SnapdiffLog, CommittedObjectsLeaveTheLog) {
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db), 0);
  for (const char* n : {"/a/f1", "/a/f2", "/top"})
    ASSERT_EQ(db.SnapdiffDBAddEntry(n, SNAPDIFF_CREATE, SNAPDIFF_FILE, 1, '/', 0, 1, 0), 0);
  // The log's key is hl and ll joined: "/a" and "/f1" name "/a/f1", and an empty hl leaves "/top".
  // The third names an object the log does not hold, which must not make the processing fail.
  fileSpec_t f1 = {}, top = {}, absent = {};
  f1.hl = const_cast<char*>("/a");
  f1.ll = const_cast<char*>("/f1");
  top.hl = const_cast<char*>("");
  top.ll = const_cast<char*>("/top");
  absent.hl = const_cast<char*>("/b");
  absent.ll = const_cast<char*>("/none");
  EXPECT_EQ(db.SnapdiffAddCommittedObject(nullptr), RC_INVALID_PARM);
  for (fileSpec_t* f : {&f1, &top, &absent}) ASSERT_EQ(db.SnapdiffAddCommittedObject(f), 0);
  EXPECT_EQ(db.SnapdiffProcessCommittedList(), 0);
  const auto e = snapEntries(db);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e.begin()->first, "/a/f2");
  EXPECT_EQ(db.SnapdiffProcessCommittedList(), 0) << "the list is gone after processing";
}

TEST_F(SnapdiffLog, ANewLogOfOneObjectStartsEmptyAfterAnother) {
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db, "vol1"), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/x", SNAPDIFF_CREATE, SNAPDIFF_FILE, 1, '/', 0, 1, 0), 0);
  ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  ASSERT_EQ(open(db, "vol2"), 0);
  EXPECT_STREQ(db.controlRecord().volume, "vol2");
  EXPECT_EQ(db.controlRecord().fileCreations, 0u);
  // Both opens use base snapA, so a base name left over from vol1 would make this true.
  EXPECT_FALSE(db.sameBaseSnapshot());
  EXPECT_TRUE(snapEntries(db).empty());
}

TEST_F(SnapdiffLog, CloseWithResetDeletesTheFile) {
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db), 0);
  const std::string name = snapLogName(dbDir(), "vol1");
  struct stat st;
  // Proves that the file exists while the log is open, so the failing stat after the close means
  // it was deleted.
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(db.SnapdiffDBClose(1), 0);
  EXPECT_NE(stat(name.c_str(), &st), 0);
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_NO_LOG);
}

TEST_F(SnapdiffLog, FileNameStaysInTheDirectory) {
  char name[CACHE_NAME_BUF];
  // Two cases in one call: the folder's own trailing slash is not doubled, and each slash in the
  // volume becomes "_". So "/vol/../vol1" turns into "_vol_.._vol1", one file name that cannot
  // climb out of the folder.
  ASSERT_EQ(SnapdiffDBGetDBFileName(name, (dbDir() + "/").c_str(), "/vol/../vol1"), 1);
  EXPECT_EQ(std::string(name), dbDir() + "/SnapdiffChangeLog___vol_.._vol1__.kvtDB");
  struct stat st;
  EXPECT_EQ(stat(dbDir().c_str(), &st), 0) << "the directory is made";
  EXPECT_EQ(SnapdiffDBGetDBFileName(name, dbDir().c_str(), ""), 0);
  // A result of 0 is also the answer when the folder's name is too long, here 1,300 characters.
  EXPECT_EQ(SnapdiffDBGetDBFileName(name, std::string(1300, 'd').c_str(), "v"), 0);
}

TEST(SnapdiffCodes, MappingsAsTabled) {
  // Each row holds an input, the result of mapDBResult and that of SnapdiffMapRcToMsg, where -1
  // means no message. The mappings are independent: 695 and 697 both become 701, yet only 697 has
  // a message.
  struct {
    int in, db, msg;
  } rows[] = {{0, 0, -1},        {28, 700, -1},   {12, 102, -1},   {119, 702, -1},  {5, 701, -1},
              {-1, 701, -1},     {691, 701, 697}, {692, 701, 697}, {693, 701, 697}, {697, 701, 697},
              {695, 701, -1},    {696, 701, -1}};
  for (const auto& r : rows) {
    EXPECT_EQ(mapDBResult(r.in), r.db) << r.in;
    EXPECT_EQ(SnapdiffMapRcToMsg(r.in), r.msg) << r.in;
  }
  EXPECT_EQ(mapSnapChangeString("file_creation"), SNAPDIFF_CREATE);
  EXPECT_EQ(mapSnapChangeString("inode_modification"), SNAPDIFF_MODIFY);
  EXPECT_EQ(mapSnapChangeString("file_deletion"), SNAPDIFF_DELETE);
  EXPECT_EQ(mapSnapChangeString("file_rename"), SNAPDIFF_OTHER);
  EXPECT_EQ(mapSnapChangeString(nullptr), SNAPDIFF_OTHER);
}

TEST_F(SnapdiffLog, ChangeListingCountsEveryAction) {
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The listing is written to the current folder under a fixed name, so the test moves into its
  // temporary folder and returns before the counts are checked.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(open(db), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/d", SNAPDIFF_CREATE, SNAPDIFF_DIR, 1, '/', 0, 1, 1), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/d/f\xc3\xa9", SNAPDIFF_MODIFY, SNAPDIFF_FILE, 1, '/', 0, 1, 1), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/g", SNAPDIFF_DELETE, SNAPDIFF_FILE, 1, '/', 0, 1, 1), 0);
  ASSERT_EQ(db.SnapdiffDBAddEntry("/h", 3, SNAPDIFF_FILE, 1, '/', 0, 1, 1), 0);
  // Runs one listing: start, walk with the callback, stop. The flag chooses what is listed: 0
  // turns it off and lists everything, 2 keeps only names marked for bytes above 0x7F.
  auto listing = [&](int filter) {
    TEST_SNAPDIFFCHANGELOG.on = filter ? 1 : 0;
    TEST_SNAPDIFFCHANGELOG.value = filter;
    SnapdiffDBTraceCBData cb;
    snapdiffStats_t stats;
    EXPECT_EQ(db.SnapdiffDBStartChangeLog(&cb, &stats), 0);
    EXPECT_EQ(db.SnapdiffDBQuery(SnapdiffDB::SnapdiffDBChangelogCallback, &cb, nullptr), 0);
    EXPECT_EQ(db.SnapdiffDBStopChangeLog(&cb), 0);
    return stats;
  };
  const snapdiffStats_t all = listing(0);
  const snapdiffStats_t ext = listing(2);
  TEST_SNAPDIFFCHANGELOG.on = 0;
  TEST_SNAPDIFFCHANGELOG.value = 0;
  // Opened once after both listings. The text below holds both headings, so the second listing was
  // added to the first and did not replace it.
  std::ifstream in("snapdiff.changelog");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(all.dirCreate, 1u);
  EXPECT_EQ(all.fileModify, 1u);
  EXPECT_EQ(all.fileDelete, 1u);
  EXPECT_EQ(all.other, 1u);
  EXPECT_EQ(ext.fileModify, 1u);
  EXPECT_EQ(ext.dirCreate + ext.fileDelete + ext.other, 0u) << "only the marked name";
  const std::string t = text.str();
  EXPECT_NE(t.find("Snapdiff Database generated at "), std::string::npos);
  EXPECT_NE(t.find("All Files/Directories"), std::string::npos);
  EXPECT_NE(t.find("Files/Directories containing extended characters"), std::string::npos);
  EXPECT_NE(t.find("   * - File/Directory contains non-7 Bit Ascii Characters \n"), std::string::npos);
  // The star stands before the marked name's line; lines of plain names begin with two spaces
  // instead.
  EXPECT_NE(t.find("* file modify"), std::string::npos);
  EXPECT_NE(t.find("  dir create "), std::string::npos);
  EXPECT_NE(t.find("  other      "), std::string::npos);
}

}  // namespace

namespace {

// The file's bytes with the first control record's version bytes replaced.
bool patchVersion(const std::string& file, uint8_t major) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  uint32_t magic = SNAPDIFF_CTRL_MAGIC;
  // The magic number is searched for in host byte order, as it is stored, since the record's place
  // inside the database file is not fixed here. The major version is the byte just after its 4
  // bytes. A file that could not be opened reads as empty and ends in false.
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&magic), sizeof magic));
  if (at == std::string::npos) return false;
  f.clear();
  // A file stream needs a positioning call between reading and writing, which this also provides.
  f.seekp(static_cast<std::streamoff>(at + 4));
  f.put(static_cast<char>(major));
  return static_cast<bool>(f);
}

}  // namespace

// The answers the other tests do not reach: a log of another version and one that
// cannot be opened.
TEST_F(SnapdiffLog, CheckTellsADownlevelAndAnUnreadableLog) {
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    ASSERT_EQ(open(db), 0);
    ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  }
  // The log is good before the patch, so the downlevel answer can only come from the changed byte.
  ASSERT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), 0);
  ASSERT_TRUE(patchVersion(snapLogName(dbDir(), "vol1"), 1));
  EXPECT_EQ(SnapdiffCheckDB("vol1", dbDir().c_str()), RC_SNAPDIFF_DOWNLEVEL);
  // A folder where the log's file should be cannot be opened for the log's update: the
  // log is made anew.
  ASSERT_EQ(mkdir(snapLogName(dbDir(), "vol2").c_str(), 0700), 0);
  EXPECT_EQ(SnapdiffCheckDB("vol2", dbDir().c_str()), RC_SNAPDIFF_RESET);
}

// Without a folder of the caller's the logs live in the current folder; neither the
// log nor the change listing is ever written through a symbolic link.
TEST_F(SnapdiffLog, LogsAndTheListingFollowNoLinks) {
  char here[1024];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  char name[CACHE_NAME_BUF];
  // Results are kept in variables until the old folder is restored, because a failing ASSERT
  // returns at once and would leave later tests in the wrong folder.
  const int plain = SnapdiffDBGetDBFileName(name, nullptr, "v");
  const std::string got = plain ? name : "";
  const int empty = SnapdiffDBGetDBFileName(name, "", "w");
  const std::string gotEmpty = empty ? name : "";
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(plain, 1);
  EXPECT_EQ(got, "./SnapdiffChangeLog__v__.kvtDB");
  ASSERT_EQ(empty, 1);
  EXPECT_EQ(gotEmpty, "./SnapdiffChangeLog__w__.kvtDB");

  // A link where the log's file should be: not opened, its target untouched.
  const std::string target = dir.path() + "/target";
  std::ofstream(target) << "keep";
  // Made by hand before snapLogName() runs, which would create it and make this mkdir fail.
  ASSERT_EQ(mkdir(dbDir().c_str(), 0700), 0);
  ASSERT_EQ(symlink(target.c_str(), snapLogName(dbDir(), "vol1").c_str()), 0);
  {
    SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
    // Both ways of opening must refuse the link: starting a new log, and using an existing one.
    EXPECT_NE(open(db, "vol1", "snapA", 1), 0);
    EXPECT_NE(open(db), 0);
  }
  EXPECT_NE(SnapdiffCheckDB("vol1", dbDir().c_str()), 0);
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");

  // The listing's file as a link: refused, its target untouched.
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), "snapdiff.changelog"), 0);
  SnapdiffDB db(kSnapKey, SNAPDIFF_RECORD_SIZE);
  // vol2 is used because the log name of vol1 is now a link and cannot be opened.
  const int opened = open(db, "vol2", "snapA", 1);
  SnapdiffDBTraceCBData cb;
  snapdiffStats_t stats;
  const int started = opened == 0 ? db.SnapdiffDBStartChangeLog(&cb, &stats) : -1;
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(started, RC_OPEN_FAILED);
  std::ifstream again(target);
  std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep");
}
