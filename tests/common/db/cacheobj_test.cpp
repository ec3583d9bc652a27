/*
 * Checks a keyed store that keeps fixed-size values in one file, through its return codes, its
 * resultCode and the bytes left on disk. Tests take their paths from the fixture's temporary
 * folder, open a cacheObject on them, change entries, and often close or reopen before looking
 * again, so that file contents are tested and not just memory. Walk and record turn a dbQuery walk
 * into a list of keys that can be compared. Lock state is probed from a forked process, because a
 * process cannot see its own record locks as a conflict.
 */
#include "common/db/cacheobj.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/db/dblock.h"
#include "dbtest_util.h"

using namespace dbtest;

namespace {

// dbUpdEntry gets a bare pointer without a length, so value buffers passed to it must hold at
// least this many bytes.
constexpr uint16_t kData = 16;
// Counts the terminator: the longest key that can be stored has 109 characters.
constexpr uint16_t kMaxKey = 110;

// "value-" is 6 characters and the padded number 10, so 7 gives "value-0000000007", exactly kData
// bytes. The terminator is left out of the returned string.
std::string data16(int i) {
  char b[24];
  std::snprintf(b, sizeof b, "value-%010d", i);
  return std::string(b, 16);
}

// Lookups answer null for a missing key and the pointer -1 for a failed call. Both become "",
// which never equals a 16-byte value, so a failed lookup fails the comparison and is not
// dereferenced.
std::string dataAt(void* p) {
  return p && p != reinterpret_cast<void*>(-1) ? std::string(static_cast<char*>(p), kData) : std::string();
}

// 1 when a separate process can take the exclusive lock on name right now.
int otherProcessCanLock(const std::string& name) {
  // POSIX record locks belong to the process. A test inside this one would succeed against its own
  // lock, and closing the probe's descriptor would even drop it. The child ends with _exit so that
  // it runs no exit handlers and flushes no inherited output; its exit also releases the lock it
  // took.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(name.c_str(), O_RDWR);
    // Status 2 means the file could not be opened; it matches neither of the answers 0 and 1 that
    // callers compare with.
    if (fd < 0) _exit(2);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class CacheObj : public ::testing::Test {
 protected:
  std::string db() const { return dir.file("c.db"); }
  TempDir dir;
};

}  // namespace

TEST_F(CacheObj, ControlRecordIsStampedAtOffset36) {
  const char owner[] = "owner";
  {
    // The owner data is 5 bytes without its terminator, although the array holds 6.
    cacheObject c(kData, kMaxKey, dbTypeNodeRepl, owner, 5);
    ASSERT_EQ(c.resultCode, 0);
    ASSERT_EQ(c.dbOpen(db().c_str(), 1, 1, 0, 0), 1);
    c.dbClose();
  }
  const std::string img = testReadFile(db());
  ASSERT_GE(img.size(), 4136u);
  // The length is explicit because the string contains zero bytes: 6 stamp bytes and 5 of owner
  // data, at 36 to 46. Everything from 47 up to 4136 must then be zero.
  std::string want("\x23\x00\xef\xcd\x01\x00owner", 11);
  EXPECT_EQ(img.substr(36, 11), want);
  EXPECT_EQ(img.substr(47, 4136 - 47), std::string(4136 - 47, '\0'));
  cacheCntrlRec rec;
  // Starts at a value the check below rejects, so the call has to write the state itself.
  dbState_t st = dbCorrupt;
  EXPECT_EQ(dbReadCtrlRec(db().c_str(), &rec, &st), 0);
  EXPECT_EQ(st, dbClosed);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.ownerData), 5), "owner");
  struct stat sb;
  ASSERT_EQ(stat((db() + ".Lock").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(CacheObj, ReadControlRecordRefusals) {
  cacheCntrlRec rec;
  EXPECT_EQ(dbReadCtrlRec(db().c_str(), &rec, nullptr), 104);
  EXPECT_EQ(dbReadCtrlRec("", &rec, nullptr), -1);
  {
    // A plain tree file exists and opens, but lacks the stamp, which gives 227 where the missing
    // file gave 104.
    bTree plain(kData, 0);  // never stamped
    ASSERT_EQ(plain.openBtDb(db().c_str(), 1), 0);
    plain.closeBtDb(nullptr, 0);
  }
  EXPECT_EQ(dbReadCtrlRec(db().c_str(), &rec, nullptr), 227);
  {
    cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
    ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
    // dbGetCtrlRec points at the owner data, six bytes into the record, so the record begins at
    // minus six. The change is made in memory and dbWriteCtrlRec puts it in the file.
    reinterpret_cast<cacheCntrlRec*>(c.dbGetCtrlRec() - 6)->versionMajor = 2;
    c.dbWriteCtrlRec();
    c.dbClose();
  }
  EXPECT_EQ(dbReadCtrlRec(db().c_str(), &rec, nullptr), 225);
}

TEST_F(CacheObj, OpenTwiceKeepsTheFirstName) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
  // Opening an object that is already open reports success but ignores the new path: the name
  // stays and other.db is not created.
  EXPECT_EQ(c.dbOpen(dir.file("other.db").c_str(), 1, 0, 0, 0), 1);
  char name[CACHE_NAME_BUF];
  EXPECT_EQ(std::string(c.dbGetDBName(name)), db());
  EXPECT_EQ(fileSize(dir.file("other.db")), -1);
}

TEST_F(CacheObj, NamesLongerThanTheirBuffersAreRefused) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  // The whole name is 1,277 characters, which fits by itself; adding the 5 of ".Lock" makes 1,282.
  const std::string longName = dir.path() + "/" + std::string(1276 - dir.path().size(), 'n');
  EXPECT_EQ(c.dbOpen(longName.c_str(), 1, 1, 0, 0), 0);  // with ".Lock" longer than 1,279 bytes
  EXPECT_EQ(c.resultCode, 109);
  // No lock file this time, so the 1,287 characters of the database name itself must cause the
  // refusal.
  EXPECT_EQ(c.dbOpen((longName + std::string(10, 'x')).c_str(), 1, 0, 0, 0), 0);
  EXPECT_EQ(c.resultCode, 109);
}

TEST_F(CacheObj, KeySizeLimits) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
  const std::string k109(109, 'k'), k110(110, 'k'), k111(111, 'k');
  EXPECT_EQ(c.dbUpdEntry(k109.c_str(), data16(1).data()), 0);
  EXPECT_EQ(dataAt(c.dbQueryEntry(k109.c_str())), data16(1));
  EXPECT_EQ(c.dbUpdEntry(k110.c_str(), data16(2).data()), 119);
  EXPECT_EQ(c.resultCode, 119);
  EXPECT_EQ(c.dbQueryEntry(k110.c_str()), nullptr);
  EXPECT_EQ(c.resultCode, 104);
  // Deleting is one character more lenient than storing: 110 characters count as an absent key and
  // succeed, 111 are refused.
  EXPECT_EQ(c.dbDelEntry(k110.c_str()), 0);
  EXPECT_EQ(c.dbDelEntry(k111.c_str()), 119);
  EXPECT_EQ(c.dbDelEntry(k109.c_str()), 0);
  EXPECT_EQ(c.dbQueryEntry(k109.c_str()), nullptr);
}

TEST_F(CacheObj, LookupsAndExistence) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  EXPECT_EQ(c.dbUpdEntry("a", data16(1).data()), -1);  // not open
  EXPECT_EQ(c.resultCode, 13);
  // A null check alone does not catch this: an object that is not open answers with the pointer
  // -1.
  EXPECT_EQ(c.dbQueryEntry("a"), reinterpret_cast<void*>(-1));
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
  EXPECT_EQ(c.dbDelEntry("absent"), 0);
  EXPECT_EQ(c.resultCode, 0);
  EXPECT_EQ(c.dbQueryEntry("absent"), nullptr);
  EXPECT_EQ(c.resultCode, 104);
  EXPECT_EQ(c.dbEntryExists("absent"), 0);
  ASSERT_EQ(c.dbUpdEntry("present", data16(3).data()), 0);
  EXPECT_EQ(c.dbEntryExists("present"), 1);
  // A found key leaves resultCode at 108, so after dbEntryExists a non-zero resultCode is not by
  // itself a failure.
  EXPECT_EQ(c.resultCode, 108);
}

namespace {
struct Walk {
  std::vector<std::string> keys;
  int stopAtSecond = 0;
};
// A non-zero return stops the walk and becomes the result of dbQuery. The size is tested after the
// push, so a stopped walk holds two keys.
int record(const char* key, void*, void* arg) {
  auto* w = static_cast<Walk*>(arg);
  w->keys.push_back(key);
  return w->stopAtSecond && w->keys.size() == 2 ? 5 : 0;
}
}  // namespace

TEST_F(CacheObj, Walks) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
  // Stored out of order, so the sorted result below has to come from the tree.
  for (const char* k : {"c", "a", "d", "b"}) ASSERT_EQ(c.dbUpdEntry(k, data16(0).data()), 0);
  EXPECT_EQ(c.dbQuery(nullptr, nullptr, nullptr), 0);  // no callback: stops, reports 0
  Walk w;
  EXPECT_EQ(c.dbQuery(record, nullptr, &w), 0);
  EXPECT_EQ(w.keys, (std::vector<std::string>{"a", "b", "c", "d"}));
  Walk s;
  s.stopAtSecond = 1;
  EXPECT_EQ(c.dbQuery(record, nullptr, &s), 5);
  EXPECT_EQ(s.keys.size(), 2u);
  Walk p;
  // "bb" is not stored; the walk begins at the next greater key, "c".
  EXPECT_EQ(c.dbQuery(record, "bb", &p), 0);
  EXPECT_EQ(p.keys, (std::vector<std::string>{"c", "d"}));
}

TEST_F(CacheObj, RenameEntries) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
  ASSERT_EQ(c.dbUpdEntry("a", data16(1).data()), 0);
  ASSERT_EQ(c.dbUpdEntry("b", data16(2).data()), 0);
  // With 0 as the last argument an existing target wins: "b" keeps its value and "a" is still
  // removed. With 1, below, "b" takes over the value of "a".
  EXPECT_EQ(c.dbRenEntry("a", "b", 0), 0);
  EXPECT_EQ(c.dbQueryEntry("a"), nullptr);
  EXPECT_EQ(dataAt(c.dbQueryEntry("b")), data16(2));
  ASSERT_EQ(c.dbUpdEntry("a", data16(1).data()), 0);
  EXPECT_EQ(c.dbRenEntry("a", "b", 1), 0);
  EXPECT_EQ(c.dbQueryEntry("a"), nullptr);
  EXPECT_EQ(dataAt(c.dbQueryEntry("b")), data16(1));
  EXPECT_EQ(c.dbRenEntry("b", "b", 1), 0);  // to itself: unchanged
  EXPECT_EQ(dataAt(c.dbQueryEntry("b")), data16(1));
  EXPECT_EQ(c.dbRenEntry("zz", "y", 1), 104);
}

TEST_F(CacheObj, RestartEmptiesAndKeepsTheOwnerData) {
  const char owner[] = "settings";
  cacheObject c(kData, kMaxKey, dbTypeBaCache, owner, 8);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 1, 0, 0), 1);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(c.dbUpdEntry(key(i).c_str(), data16(i).data()), 0);
  // The same object stays open and keeps its lock across the restart; the entries go, the owner
  // data stays.
  ASSERT_EQ(c.dbRestart(1), 1);
  EXPECT_TRUE(c.holdsLock());
  Walk w;
  EXPECT_EQ(c.dbQuery(record, nullptr, &w), 0);
  EXPECT_TRUE(w.keys.empty());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.dbGetCtrlRec()), 8), "settings");
  c.dbClose();
  cacheCntrlRec rec;
  ASSERT_EQ(dbReadCtrlRec(db().c_str(), &rec, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.ownerData), 8), "settings");
}

TEST_F(CacheObj, CopyAndReclaimSpace) {
  cacheObject c(kData, kMaxKey, dbTypeNodeRepl, "own", 3);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 1, 0, 0), 1);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(c.dbUpdEntry(key(i).c_str(), data16(i).data()), 0);
  // Removes 0, 3, ... 399, which is 134 of the 400 entries, and leaves holes for the reclaim to
  // work on. key(5) survives because 5 is no multiple of 3.
  for (int i = 0; i < 400; i += 3) ASSERT_EQ(c.dbDelEntry(key(i).c_str()), 0);
  std::vector<std::string> before;
  Walk w;
  ASSERT_EQ(c.dbQuery(record, nullptr, &w), 0);
  before = w.keys;

  ASSERT_EQ(c.dbCopy(dir.file("copy.db").c_str()), 1);
  {
    // Given no owner data, so the "own" read below can come only from the copied file. The copy
    // must open although its source is still open.
    cacheObject d(kData, kMaxKey, dbTypeNodeRepl, nullptr, 0);
    ASSERT_EQ(d.dbOpen(dir.file("copy.db").c_str(), 0, 0, 0, 0), 1);
    Walk dw;
    ASSERT_EQ(d.dbQuery(record, nullptr, &dw), 0);
    EXPECT_EQ(dw.keys, before);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.dbGetCtrlRec()), 3), "own");
    EXPECT_EQ(dataAt(d.dbQueryEntry(key(5).c_str())), data16(5));
  }

  struct stat made;
  ASSERT_EQ(stat(db().c_str(), &made), 0);
  const int64_t size = c.GetDbSize();
  // The lock has to be held by this process when the call returns, which the forked probe
  // confirms. The working copy is gone afterwards, but its lock file remains.
  ASSERT_EQ(c.dbReclaimSpace(0, nullptr), 0);
  EXPECT_TRUE(c.isDbOpen());
  EXPECT_TRUE(c.holdsLock());
  EXPECT_EQ(otherProcessCanLock(db() + ".Lock"), 0);
  EXPECT_LE(c.GetDbSize(), size);
  EXPECT_EQ(fileSize(db() + ".reclaim.copy"), -1);
  EXPECT_NE(fileSize(db() + ".reclaim.copy.Lock"), -1);
  Walk after;
  ASSERT_EQ(c.dbQuery(record, nullptr, &after), 0);
  EXPECT_EQ(after.keys, before);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.dbGetCtrlRec()), 3), "own");

  // With 1 and a folder, the working copy is kept there under its own name. The mode taken before
  // both reclaims must still be the database's mode.
  ASSERT_EQ(c.dbReclaimSpace(1, dir.file("save").c_str()), 0);
  EXPECT_NE(fileSize(dir.file("save/c.db.reclaim.copy")), -1);
  Walk saved;
  ASSERT_EQ(c.dbQuery(record, nullptr, &saved), 0);
  EXPECT_EQ(saved.keys, before);
  struct stat sb;
  ASSERT_EQ(stat(db().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, made.st_mode & 0777) << "the database keeps its mode";
  c.dbClose();
  EXPECT_EQ(otherProcessCanLock(db() + ".Lock"), 1);
}

TEST_F(CacheObj, DeleteRemovesTheFileAndKeepsTheLockFile) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 1, 0, 0), 1);
  c.dbDelete();
  EXPECT_EQ(c.resultCode, 0);
  EXPECT_FALSE(c.isDbOpen());
  EXPECT_EQ(fileSize(db()), -1);
  EXPECT_NE(fileSize(db() + ".Lock"), -1);
  EXPECT_EQ(otherProcessCanLock(db() + ".Lock"), 1);
}

// One object's failed or finished use of a lock file never drops the lock another
// object of the process holds on it.
TEST_F(CacheObj, OneLockDescriptorPerFileAndProcess) {
  cacheObject a(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(a.dbOpen(db().c_str(), 1, 1, 0, 0), 1);
  {
    cacheObject b(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
    // Another object in this process passes the lock, so the refusal comes from the open state in
    // the file. When b ends, its share of the lock must go without closing the descriptor that a
    // depends on.
    EXPECT_EQ(b.dbOpen(db().c_str(), 0, 1, 0, 0), 0);  // the lock is the process's; the file is open
    EXPECT_EQ(b.resultCode, 229);
  }
  EXPECT_EQ(otherProcessCanLock(db() + ".Lock"), 0);
  int rc = 0;
  dbLockHandle* h1 = dbLockAcquire(dir.file("x.Lock").c_str(), 0, 0, &rc);
  ASSERT_NE(h1, nullptr);
  // The same file under another name shares the descriptor.
  dbLockHandle* h2 = dbLockAcquire(dir.file("./x.Lock").c_str(), 0, 0, &rc);
  EXPECT_EQ(h2, h1);
  EXPECT_EQ(dbLockHolders(h1), 2);
  // One of two holders leaves, so the lock stays; the release of h1 is the last and frees it.
  dbLockRelease(h2);
  EXPECT_EQ(otherProcessCanLock(dir.file("x.Lock")), 0);
  dbLockRelease(h1);
  EXPECT_EQ(otherProcessCanLock(dir.file("x.Lock")), 1);
  a.dbClose();
  EXPECT_EQ(otherProcessCanLock(db() + ".Lock"), 1);
}

TEST_F(CacheObj, ThreadsShareOneObject) {
  cacheObject c(kData, kMaxKey, dbTypeBaCache, nullptr, 0);
  ASSERT_EQ(c.dbOpen(db().c_str(), 1, 0, 0, 0), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&c, t] {
      for (int i = 0; i < 200; ++i) {
        // Keys differ by thread, so 4 times 200 updates must give 800 entries; a lost update shows
        // up in the final count.
        const std::string k = "t" + std::to_string(t) + "-" + std::to_string(i);
        c.dbUpdEntry(k.c_str(), data16(i).data());
        c.dbEntryExists(k.c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  Walk w;
  ASSERT_EQ(c.dbQuery(record, nullptr, &w), 0);
  EXPECT_EQ(w.keys.size(), 800u);
}

TEST(CacheObjTime, FormatElapsedTime) {
  struct Row {
    int32_t us;
    const char* text;
  };
  // Microseconds become minutes, seconds and milliseconds: 1,234,567 is 1 s and 234 ms, the
  // remaining 567 being cut off. Values from 0 to 999 get their own text, while a negative one
  // prints as zero time. The last row is 1,800,000,000, which still fits an int32_t.
  const Row rows[] = {{0, "< 1 ms"}, {999, "< 1 ms"}, {61000000, "01:01:000"}, {-5, "00:00:000"},
                      {1234567, "00:01:234"}, {3600000000 / 2, "30:00:000"}};
  for (const Row& r : rows) {
    char b[20];
    EXPECT_STREQ(formatElapsedTime(b, r.us), r.text) << r.us;
  }
}
