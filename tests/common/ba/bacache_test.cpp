#include "common/ba/bacache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/unx/psthread.h"
#include "common/ut/rc.h"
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

TEST_F(DiskCache, APartialWalkStaysUnderItsStartKey) {
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
  const Attrib a = cacheAttrib(ATTR_KIND_FILE, 1);
  for (const char* k : {"/fs/a/x", "/fs/b/x", "/fs/b/y", "/fs/c/z"}) ASSERT_EQ(c.baCacheAddEntry(k, &a, 0, 0), 0);
  CacheWalk w;
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 0, "/fs/b/"), 0);
  EXPECT_EQ(w.keys, (std::vector<std::string>{"/fs/b/x", "/fs/b/y"}));
  w.keys.clear();
  // An absent start key whose next key sorts after it: nothing.
  ASSERT_EQ(c.baCacheQuery(cacheEntry, &w.head, 0, "/fs/bb/"), 0);
  EXPECT_TRUE(w.keys.empty());
}

TEST_F(DiskCache, ASecondInitRemovesTheFilesOfEarlierRuns) {
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  const std::string stale = folder() + "/KvtCache__00010002.kvtDB", other = folder() + "/keep.txt";
  std::ofstream(stale) << "old";
  std::ofstream(other) << "mine";
  {
    baCache c(kCacheKey);
    ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
    struct stat st;
    EXPECT_NE(stat(stale.c_str(), &st), 0);
    EXPECT_EQ(stat(other.c_str(), &st), 0) << "only cache files go";
    char name[CACHE_NAME_BUF];
    ASSERT_EQ(baCacheGetDBFileName(name, (folder() + "/").c_str()), 1);
    EXPECT_EQ(stat(name, &st), 0);
    char want[64];
    std::snprintf(want, sizeof want, "/KvtCache__%04d%04d.kvtDB", static_cast<int>(getpid()),
                  static_cast<int>(psThreadSelf()));
    EXPECT_EQ(std::string(name), folder() + want);
    c.baCacheClose(1);
    EXPECT_NE(stat(name, &st), 0);
    EXPECT_EQ(stat(folder().c_str(), &st), 0) << "a folder with other files stays";
  }
  unlink(other.c_str());
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit("/fs", folder().c_str()), 0);
  c.baCacheClose(1);
  struct stat st;
  EXPECT_NE(stat(folder().c_str(), &st), 0) << "the emptied folder goes";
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

TEST_F(DiskCache, WithoutAFolderTheCacheLivesInTheFileSpace) {
  const std::string fs = dir.path() + "/fsroot";
  ASSERT_EQ(mkdir(fs.c_str(), 0700), 0);
  baCache c(kCacheKey);
  ASSERT_EQ(c.baCacheInit(fs.c_str(), nullptr), 0);
  EXPECT_EQ(std::string(c.cacheDirectory()), fs + "/.KvtCacheDir/");
  // The control record names the file space after 16 zero bytes.
  const unsigned char* ctl = c.dbGetCtrlRec();
  for (int i = 0; i < 16; ++i) ASSERT_EQ(ctl[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctl + 16)), fs);
  c.baCacheClose(1);
  EXPECT_EQ(c.baCacheAddEntry("/x", nullptr, 0, 0), RC_INVALID_PARM) << "closed";
}

}  // namespace
