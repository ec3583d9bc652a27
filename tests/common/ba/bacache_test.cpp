#include "common/ba/cache/bacache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/scan/bascan.h"
#include "common/fs/fsstats.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/common/db/dbtest_util.h"

namespace {

constexpr uint16_t kCacheKey = 1100;

Attrib cacheAttrib(uint16_t kind, uint64_t size) {
  Attrib a = {};
  a.type = static_cast<uint16_t>(ATTR_TYPE_NORMAL | kind);
  a.size = size;
  return a;
}

// The keys a walk hands to the entry function, and the answers of the status callback.
struct CacheWalk {
  baCacheWalkData head = {};
  std::vector<std::string> keys;
  int statusCalls = 0;
  int answerAt = -1;  // the status call that answers 101
};

int cacheStatus(int code, TxnBlock* rec, void* data) {
  auto* w = static_cast<CacheWalk*>(data);
  EXPECT_EQ(code, BA_CB_CACHE_EXAMINED);
  EXPECT_EQ(rec->type, TXN_ITEM_FILE);
  return w->statusCalls++ == w->answerAt ? RC_USER_ABORT : RC_CONTINUE;
}

int cacheEntry(const char* key, baCacheRecord*, void* data) {
  reinterpret_cast<CacheWalk*>(data)->keys.push_back(key);
  return 0;
}

class DiskCache : public ::testing::Test {
 protected:
  std::string folder() const { return dir.path() + "/cache"; }
  dbtest::TempDir dir;
};

TEST_F(DiskCache, EntriesNeverInspectedAreTheLocallyDeletedOnes) {
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit("/home", folder().c_str()), 0);
  const Attrib file = cacheAttrib(ATTR_KIND_FILE, 10), dir = cacheAttrib(ATTR_KIND_DIR, 0);
  for (const char* k : {"/home/a", "/home/b", "/home/c"}) ASSERT_EQ(c.baCacheAddEntry(k, &file, 7, 0), 0);
  ASSERT_EQ(c.baCacheAddEntry("/home/d", &dir, 8, 0), 0);
  baCacheRecord r;
  ASSERT_EQ(c.baCacheInspectEntry("/home/a", &r, ATTR_KIND_FILE), 0);
  // The local object is a file where the server has a directory: not inspected.
  ASSERT_EQ(c.baCacheInspectEntry("/home/d", &r, ATTR_KIND_FILE), 0);
  EXPECT_EQ(c.baCacheInspectEntry("/home/zz", &r, ATTR_KIND_FILE), RC_NOT_FOUND);
  ASSERT_EQ(c.baCacheQueryEntry("/home/a", &r), 0);
  EXPECT_EQ(r.inspected, 1u);
  EXPECT_EQ(r.value, 7u);
  EXPECT_EQ(r.attrib.size, 10u);

  CacheWalk w;
  w.head.callback = cacheStatus;
  w.head.callbackData = &w;
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 0, nullptr), 0);
  EXPECT_EQ(w.keys, (std::vector<std::string>{"/home/b", "/home/c", "/home/d"}));
  EXPECT_EQ(w.statusCalls, 4) << "every entry is reported, inspected or not";
  w.keys.clear();
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 1, nullptr), 0);
  EXPECT_EQ(w.keys.size(), 4u);

  // The status callback's stop ends the walk with its answer.
  CacheWalk stop;
  stop.head.callback = cacheStatus;
  stop.head.callbackData = &stop;
  stop.answerAt = 1;
  EXPECT_EQ(c.baCacheQuery(cacheEntry, &stop.head, 1, nullptr), RC_USER_ABORT);
  EXPECT_EQ(stop.keys.size(), 1u);
}

// The request's cache ends with its database deleted, unless a test keeps it: then the
// database is only closed and its file stays in the folder.
TEST_F(DiskCache, TheRequestsCacheIsDeletedUnlessATestPreservesIt) {
  auto filesIn = [](const std::string& d) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d, ec))
      if (e.is_regular_file()) ++n;
    return n;
  };
  size_t left[2] = {0, 0};
  for (int keep = 0; keep < 2; ++keep) {
    const std::string f = folder() + std::to_string(keep);
    auto* c = new baCache(kCacheKey);
    ASSERT_EQ(c->baCacheInit("/home", f.c_str()), 0);
    const Attrib file = cacheAttrib(ATTR_KIND_FILE, 10);
    ASSERT_EQ(c->baCacheAddEntry("/home/a", &file, 7, 0), 0);
    backupSpec req{};
    req.diskCache = c;
    req.diskCacheInUse = 1;
    TEST_PRESERVE_CACHEDB.on = static_cast<unsigned char>(keep);
    baCloseDiskCache(&req);
    TEST_PRESERVE_CACHEDB.on = 0;
    EXPECT_EQ(req.diskCache, nullptr);
    EXPECT_EQ(req.diskCacheInUse, 0);
    left[keep] = filesIn(f);
  }
  EXPECT_EQ(left[0], 0u) << "the database is deleted";
  EXPECT_GE(left[1], 1u) << "the preserved database stays";
}

// Closing the request's cache records the size of its database in the request's
// statistics; a request without statistics closes it all the same.
TEST_F(DiskCache, ClosingRecordsTheDatabaseSizeInTheStatistics) {
  for (const bool withStats : {true, false}) {
    SCOPED_TRACE(withStats ? "with statistics" : "without");
    const std::string f = folder() + (withStats ? "s" : "n");
    auto* c = new baCache(kCacheKey);
    ASSERT_EQ(c->baCacheInit("/home", f.c_str()), 0);
    const Attrib file = cacheAttrib(ATTR_KIND_FILE, 10);
    for (const char* k : {"/home/a", "/home/b"}) ASSERT_EQ(c->baCacheAddEntry(k, &file, 7, 0), 0);
    const int64_t size = c->GetDbSize();
    ASSERT_GT(size, 0);
    fsStatsObject stats("/home", 0);
    ASSERT_EQ(stats.cacheDBSize, 0u);
    backupSpec req{};
    req.diskCache = c;
    req.diskCacheInUse = 1;
    req.fsStats = withStats ? &stats : nullptr;
    baCloseDiskCache(&req);
    EXPECT_EQ(req.diskCache, nullptr);
    EXPECT_EQ(stats.cacheDBSize, withStats ? static_cast<uint64_t>(size) : 0u);
  }
}

// A partial walk starts at its start key and ends with the first key that sorts after
// it.
TEST_F(DiskCache, APartialWalkEndsAtTheFirstKeyAfterItsStartKey) {
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
  const Attrib a = cacheAttrib(ATTR_KIND_FILE, 1);
  for (const char* k : {"/fs/a/x", "/fs/b", "/fs/b/x", "/fs/b/y", "/fs/c/z"})
    ASSERT_EQ(c.baCacheAddEntry(k, &a, 0, 0), 0);
  CacheWalk w;
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 0, "/fs/b"), 0);
  EXPECT_EQ(w.keys, (std::vector<std::string>{"/fs/b"}));
  w.keys.clear();
  // An absent start key whose next key sorts after it: nothing, even a key below it.
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 0, "/fs/b/"), 0);
  EXPECT_TRUE(w.keys.empty());
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 0, "/fs/bb/"), 0);
  EXPECT_TRUE(w.keys.empty());
}

// An open descriptor of path holding its lock, as a live run holds its cache file.
struct HeldLock {
  int fd;
  explicit HeldLock(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~HeldLock() {
    if (fd >= 0) close(fd);
  }
};

// True when another open of path could take its lock now: nobody holds it.
bool lockIsFree(const std::string& path) {
  HeldLock l(path);
  return l.fd >= 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The cache file of the calling thread in folder: pid and thread id apart.
std::string ownCacheFile(const std::string& folder) {
  char want[64];
  std::snprintf(want, sizeof want, "/KvtCache__%04d_%04d.kvtDB", static_cast<int>(getpid()),
                static_cast<int>(psThreadSelf()));
  return folder + want;
}

// What an init finds in its folder: only a cache file that no live run holds is stale.
TEST_F(DiskCache, AnInitRemovesOnlyTheCacheFilesNoLiveRunHolds) {
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  const std::string f = folder() + "/";
  const std::string stale = f + "KvtCache__12345_0678.kvtDB", live = f + "KvtCache__1234_50678.kvtDB",
                    other = f + "keep.txt", linked = f + "KvtCache__0001_0002.kvtDB", victim = dir.path() + "/victim";
  std::ofstream(stale) << "old";
  std::ofstream(live) << "in use";
  std::ofstream(other) << "mine";
  std::ofstream(victim) << "not a cache";
  ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
  HeldLock held(live);
  ASSERT_GE(held.fd, 0);
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
  struct {
    const char* name;
    std::string path;
    bool kept;
  } rows[] = {{"a cache file nobody holds", stale, false},
              {"a cache file a live run holds", live, true},
              {"a file of another name", other, true},
              {"a link named like a cache file", linked, true},
              {"what that link names", victim, true}};
  for (const auto& r : rows) EXPECT_EQ(exists(r.path), r.kept) << r.name;
  EXPECT_EQ(testReadFile(live), "in use");
  EXPECT_EQ(testReadFile(victim), "not a cache");
  // The run's own file, named with its process and thread apart, held while it is open.
  const std::string own = ownCacheFile(folder());
  char name[CACHE_NAME_BUF];
  ASSERT_EQ(baCacheGetDBFileName(name, f.c_str()), 1);
  EXPECT_EQ(std::string(name), own);
  ASSERT_TRUE(exists(own));
  EXPECT_FALSE(lockIsFree(own)) << "the open cache holds its file";
  c.baCacheClose(1);
  EXPECT_FALSE(exists(own));
  EXPECT_TRUE(exists(live));
}

// A file at the run's own name is never taken over: one a live run holds, or a link,
// fails the init and stays as it was.
TEST_F(DiskCache, TheRunsFileIsCreatedAfreshNeverTakenOver) {
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  const std::string own = ownCacheFile(folder()), victim = dir.path() + "/victim";
  std::ofstream(own) << "another run's";
  {
    HeldLock held(own);
    ASSERT_GE(held.fd, 0);
    baCache c(kCacheKey);
    EXPECT_EQ(c.baCacheInit("/fs", folder().c_str()), RC_CACHE_DB_ERROR);
    EXPECT_FALSE(c.isCacheOpen());
    EXPECT_EQ(testReadFile(own), "another run's");
  }
  ASSERT_EQ(unlink(own.c_str()), 0);
  std::ofstream(victim) << "not a cache";
  ASSERT_EQ(symlink(victim.c_str(), own.c_str()), 0);
  baCache c(kCacheKey);
  EXPECT_EQ(c.baCacheInit("/fs", folder().c_str()), RC_CACHE_DB_ERROR);
  EXPECT_EQ(testReadFile(victim), "not a cache");
  // Left by a run that ended (nobody holds it): removed, and the new cache made.
  ASSERT_EQ(unlink(own.c_str()), 0);
  std::ofstream(own) << "ended run's";
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
  const Attrib a = cacheAttrib(ATTR_KIND_FILE, 3);
  EXPECT_EQ(c.baCacheAddEntry("/fs/x", &a, 1, 0), 0);
  c.baCacheClose(1);
}

// Two scans at once in one folder (two threads here, as two runs would be): each keeps
// its own file and entries while the other opens and closes.
TEST_F(DiskCache, TwoScansInOneFolderKeepTheirOwnFiles) {
  baCache first(kCacheKey);
  ASSERT_EQ(first.baCacheInit("/fs", folder().c_str()), 0);
  const Attrib a = cacheAttrib(ATTR_KIND_FILE, 5);
  ASSERT_EQ(first.baCacheAddEntry("/fs/one", &a, 1, 0), 0);
  const std::string firstFile = ownCacheFile(folder());
  int secondRc = -1, secondAdd = -1;
  std::string secondFile;
  bool firstSeen = false;
  std::thread other([&] {
    baCache second(kCacheKey);
    secondRc = second.baCacheInit("/fs", folder().c_str());
    secondFile = ownCacheFile(folder());
    firstSeen = exists(firstFile);
    if (secondRc == 0) secondAdd = second.baCacheAddEntry("/fs/two", &a, 2, 0);
    second.baCacheClose(1);
  });
  other.join();
  EXPECT_EQ(secondRc, 0);
  EXPECT_EQ(secondAdd, 0);
  EXPECT_NE(secondFile, firstFile);
  EXPECT_TRUE(firstSeen) << "the second init left the first scan's file alone";
  EXPECT_TRUE(exists(firstFile));
  baCacheRecord r;
  EXPECT_EQ(first.baCacheQueryEntry("/fs/one", &r), 0);
  EXPECT_EQ(r.value, 1u);
  first.baCacheClose(1);
  EXPECT_FALSE(exists(secondFile));
  EXPECT_FALSE(exists(folder())) << "the emptied folder goes with the last cache";
}

// The folder a user named goes too once its cache closes empty.
TEST_F(DiskCache, ClosingRemovesTheEmptiedFolder) {
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
  c.baCacheClose(1);
  struct stat st;
  EXPECT_NE(lstat(folder().c_str(), &st), 0);
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0) << "made again by the next run";
  std::ofstream(folder() + "/other") << "x";
  c.baCacheClose(1);
  EXPECT_EQ(lstat(folder().c_str(), &st), 0) << "a folder that holds more stays";
}

TEST_F(DiskCache, AFolderOthersCanWriteToOrALinkIsRefused) {
  ASSERT_EQ(mkdir(folder().c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder().c_str(), 0777), 0);
  baCache c(kCacheKey);
  EXPECT_EQ(c.baCacheInit("/fs", folder().c_str()), RC_CACHE_DB_ERROR);
  EXPECT_FALSE(c.isCacheOpen());
  const std::string real = dir.path() + "/real", link = dir.path() + "/link";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(c.baCacheInit("/fs", link.c_str()), RC_CACHE_DB_ERROR);
  EXPECT_EQ(c.baCacheInit("/fs", real.c_str()), 0);
}

// Without a folder of the user's the cache lives in ".KvtCacheDir" of the file space
// being backed up, and that folder goes when the cache closes.
class DefaultCacheFolder : public DiskCache {
 protected:
  void SetUp() override {
    fs_ = dir.path() + "/fsroot";
    ASSERT_EQ(mkdir(fs_.c_str(), 0755), 0);
  }
  std::string cacheFolder() const { return fs_ + "/.KvtCacheDir"; }
  std::string fs_;
};

TEST_F(DefaultCacheFolder, IsInTheFileSpace) {
  for (const std::string& given : {fs_, fs_ + "/"}) {
    baCache c(kCacheKey);
    ASSERT_EQ(c.baCacheInit(given.c_str(), nullptr), 0) << given;
    EXPECT_EQ(std::string(c.cacheDirectory()), cacheFolder() + "/");
    struct stat st;
    ASSERT_EQ(lstat(cacheFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(exists(ownCacheFile(cacheFolder())));
    // The control record names the file space after 16 zero bytes.
    const unsigned char* ctl = c.dbGetCtrlRec();
    for (int i = 0; i < 16; ++i) ASSERT_EQ(ctl[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctl + 16)), given);
    c.baCacheClose(1);
    EXPECT_EQ(c.baCacheAddEntry("/x", nullptr, 0, 0), RC_INVALID_PARM) << "closed";
    EXPECT_FALSE(exists(cacheFolder())) << "the emptied default folder goes";
  }
}

// A default folder that is not a folder of the caller's that only it can write to is
// never used: a link, a folder others can write to, another user's folder.
TEST_F(DefaultCacheFolder, ThatOthersCouldChangeIsRefused) {
  const std::string target = dir.path() + "/target";
  struct Row {
    const char* name;
    std::function<void()> make;
    bool needsRoot;
  } rows[] = {
      {"a link to a private folder",
       [&] {
         mkdir(target.c_str(), 0700);
         ASSERT_EQ(symlink(target.c_str(), cacheFolder().c_str()), 0);
       },
       false},
      {"a folder others can write to",
       [&] {
         ASSERT_EQ(mkdir(cacheFolder().c_str(), 0700), 0);
         ASSERT_EQ(chmod(cacheFolder().c_str(), 0777), 0);
       },
       false},
      {"another user's folder",
       [&] {
         ASSERT_EQ(mkdir(cacheFolder().c_str(), 0700), 0);
         ASSERT_EQ(chown(cacheFolder().c_str(), 54329, 54329), 0);
       },
       true},
  };
  for (const Row& r : rows) {
    if (r.needsRoot && geteuid() != 0) continue;
    std::filesystem::remove_all(cacheFolder());
    std::filesystem::remove_all(target);
    r.make();
    baCache c(kCacheKey);
    EXPECT_EQ(c.baCacheInit(fs_.c_str(), nullptr), RC_CACHE_DB_ERROR) << r.name;
    EXPECT_FALSE(c.isCacheOpen()) << r.name;
    EXPECT_FALSE(exists(target + "/" + ownCacheFile("").substr(1))) << r.name;
  }
}

}  // namespace
