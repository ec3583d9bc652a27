// The scan cache: opening and creation, its files on disk, the lock between processes, the
// update flag, the exclusion digests and the directory tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/scanner_testutil.h"

namespace {

// Stream buffer iterators keep white space, so binary content arrives unchanged. A file that
// cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const std::string& path, const std::string& bytes) {
  // The temporary stream truncates the file and closes it at the end of the statement, so the
  // bytes are there for the next line of a test.
  std::ofstream(path, std::ios::binary) << bytes;
}
bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing too.
  return lstat(path.c_str(), &st) == 0;
}
// The four bytes in host order, as the cache stores its counter and its key lengths.
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string hexBytes(const char* hex) {
  std::string out;
  // Two digits make one byte, so "cbb7" gives 0xCB and 0xB7; an odd last digit is ignored.
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}
// Widens byte by byte without decoding, so it suits ASCII paths only.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Keeps the locks of the tests in a temporary folder. The store path is static, hence shared by
// the whole process, so it is saved before each test and put back after it.
class FsCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    strcpy(saved_, LinuxSharedMutex::storePath);
    LinuxSharedMutex::setStorePath(locks.path().c_str());
    cdir = dir.path();
  }
  void TearDown() override { LinuxSharedMutex::setStorePath(saved_); }
  // Builds the object only; a test still has to call create. All caches of a test get a pointer to
  // the same glue, so the mask of the latest call replaces the earlier one. In the tests below
  // 0xE0 yields checksums and 31 yields none.
  std::unique_ptr<FS_Cache> make(bool checker = true, unsigned mask = 31) {
    glue.valueMask = mask;
    return std::make_unique<FS_Cache>(L"dirs", L"files", wide(cdir).c_str(), false, true, checker, &glue);
  }
  scannertest::TempDir dir{"fscache"};
  scannertest::TempDir locks{"fscachelk"};
  std::string cdir;
  FsGlue glue;
  char saved_[1024];
};

// The exported cache class has no virtual operations: its clients see a plain object.
static_assert(!std::is_polymorphic<FS_Cache>::value, "FS_Cache has no virtual operations");

TEST_F(FsCacheTest, NamesAndDispositions) {
  auto c = make();
  ASSERT_TRUE(c->initialized());
  // The lock is named after the cache folder with its slashes replaced: /tmp/x gives
  // _tmp_x_c_mutex.
  std::wstring mutex = wide(cdir) + L"_c_mutex";
  for (wchar_t& ch : mutex)
    if (ch == L'/') ch = L'_';
  EXPECT_EQ(c->accessMutexName(), mutex);
  EXPECT_EQ(c->excludeDigestPathName(), wide(cdir) + L"/ex_hash");

  EXPECT_EQ(c->create(0, FS_CACHE_OPEN), CACHE_NOT_CREATED);  // nothing there yet
  // A disposition of 3 creates nothing.
  EXPECT_EQ(make()->create(0, 3), CACHE_NOT_CREATED);
  auto d = make();
  EXPECT_EQ(d->create(0, FS_CACHE_CREATE), 0);
  // A second create on an open object is told apart from a failure by a code of its own.
  EXPECT_EQ(d->create(0, FS_CACHE_CREATE), CACHE_ALREADY_OPENED);
  // While open the update flag exists; the counter starts at 0 in host byte order.
  EXPECT_TRUE(exists(cdir + "/dirs.cuflag"));
  EXPECT_EQ(readAll(cdir + "/dirs.counter"), u32(0));
  const std::vector<std::pair<const wchar_t*, unsigned>> files = {
      {L"FILENAME", FT_TEXT}, {L"ATTR", FT_INT32}, {L"SIZE", FT_INT64}, {L"PATHID", FT_INT32},
      {L"MD5", FT_TEXT},      {L"CRC32", FT_INT32}, {L"Q32", FT_INT32}};
  const std::vector<std::pair<const wchar_t*, unsigned>> dirs = {
      {L"ID", FT_INT32}, {L"PATHNAME", FT_TEXT}, {L"PARENTID", FT_INT32}, {L"CREATIONTIME", FT_INT32}};
  // The order of the fields is checked along with names and types, because they are compared by
  // position.
  for (auto [table, schema] : {std::make_pair(d->filesTable(), files), std::make_pair(d->directoriesTable(), dirs)}) {
    ASSERT_EQ(table->fields().count(), schema.size());
    for (size_t i = 0; i < schema.size(); ++i) {
      EXPECT_STREQ(table->fields().at(i)->getName(), schema[i].first);
      EXPECT_EQ(table->fields().at(i)->getType(), schema[i].second);
    }
  }
  // An index is named after its table and its field, joined by an underscore.
  for (const wchar_t* idx : {L"files_FILENAME", L"files_PATHID"})
    EXPECT_NE(d->filesTable()->searchHashIndexForIndexName(idx, false), nullptr);
  for (const wchar_t* idx : {L"dirs_PATHNAME", L"dirs_ID", L"dirs_PARENTID"})
    EXPECT_NE(d->directoriesTable()->searchHashIndexForIndexName(idx, false), nullptr);
  EXPECT_TRUE(d->close());
  EXPECT_FALSE(exists(cdir + "/dirs.cuflag"));
  // After a proper close a new object can open the same files, which was refused before they
  // existed.
  EXPECT_EQ(make()->create(0, FS_CACHE_OPEN), 0);
}

// A cache on a file system too small for its tables is not created; one with room for
// the tables but not for their hash indexes is (its lookups go through the criteria).
// The process ends by its own exit.
TEST_F(FsCacheTest, SmallFileSystemGivesUpTheCache) {
  struct Case {
    const char* what;
    const char* options;
    int result;
  };
  constexpr int kEither = 1;  // created or not, by how the sizes fall
  const Case cases[] = {{"no room for a table", "size=48k", CACHE_NOT_CREATED},
                        {"room for the tables, not their indexes", "size=1m", 0},
                        {"room for some of the indexes", "size=1200k", kEither},
                        {"room for some of the indexes", "size=1600k", kEither},
                        {"room for some of the indexes", "size=2500k", kEither},
                        {"room for everything", "size=16m", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.what) + " " + k.options);
    // The lambda reports through an exit status, so it returns distinct codes instead of using
    // assertions: 20 for no initialisation, 21 for the wrong result, 24 for a result that is
    // neither success nor CACHE_NOT_CREATED.
    const int status = scannertest::RunOnSmallTmpfs(cdir, k.options, [&] {
      auto c = make();
      if (!c->initialized()) return 20;
      const int rc = c->create(0, FS_CACHE_CREATE);
      // Where the outcome depends on how the sizes fall, either result will do, but the next line
      // still limits it to the two known ones.
      if (k.result != kEither && rc != k.result) return 21;
      if (rc != 0 && rc != CACHE_NOT_CREATED) return 24;
      c->close();
      return 0;
    });
    // Mounting needs rights that the test may not have; then it is skipped, not failed.
    if (status == -1) GTEST_SKIP() << "cannot mount a small tmpfs here";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(FsCacheTest, UninitialisedObject) {
  // Without a table name the object stays uninitialised. Each operation must then answer with its
  // own failure value, and close still succeeds.
  FS_Cache c(nullptr, L"files", wide(cdir).c_str(), false, true, true, &glue);
  EXPECT_FALSE(c.initialized());
  EXPECT_EQ(c.create(0, FS_CACHE_OPEN_ALWAYS), CACHE_NOT_CREATED);
  EXPECT_TRUE(c.close());
  EXPECT_FALSE(c.compact());
  EXPECT_EQ(c.lock(), CACHE_LOCK_FAILED);
  // A cache folder that does not exist is not created; the object stays uninitialised.
  FS_Cache missing(L"d", L"f", L"/nonexistent/cache/folder", false, true, true, &glue);
  EXPECT_FALSE(missing.initialized());
}

TEST_F(FsCacheTest, CorruptedCaches) {
  {
    auto c = make();
    ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
    c->close();
  }
  struct Case {
    const char* what;
    std::string counter;  // written before opening; empty: the update flag is left instead
  };
  // The explicit length keeps the zero byte in the string, so two bytes are written where the
  // counter has four.
  const Case cases[] = {{"counter past the limit", u32(0xF3333334u)}, {"short counter", std::string("\1\0", 2)},
                        {"update flag left", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    {
      auto c = make();
      ASSERT_EQ(c->create(0, FS_CACHE_OPEN_ALWAYS), 0);
      // A stored index of 7 makes the later check for 0 meaningful: it shows that the cache was
      // made anew and not merely reopened.
      c->setDirectoriesIndex(7);
      c->updateDirectoriesIDCounter();
      c->close();
    }
    // The damage is done after the close, since closing removes the update flag.
    if (k.counter.empty())
      writeAll(cdir + "/dirs.cuflag", "");
    else
      writeAll(cdir + "/dirs.counter", k.counter);
    auto c = make();
    // FS_CACHE_OPEN never repairs: it refuses the damaged cache and marks the object invalid.
    EXPECT_EQ(c->create(0, FS_CACHE_OPEN), CACHE_NOT_CREATED);
    EXPECT_TRUE(c->invalid());
    c->close();
    EXPECT_TRUE(exists(cdir + "/files.dat"));  // left: removal needs open tables
    auto again = make();
    // FS_CACHE_OPEN_ALWAYS replaces the damaged cache, and the directory ids start again from 0.
    EXPECT_EQ(again->create(0, FS_CACHE_OPEN_ALWAYS), 0);
    EXPECT_EQ(again->directoriesIndex(), 0u);
    EXPECT_EQ(readAll(cdir + "/dirs.counter"), u32(0));
    again->close();
  }
  // A holder that dies keeps the flag; without the checker no flag is made.
  auto c = make(false);
  ASSERT_EQ(c->create(0, FS_CACHE_OPEN), 0);
  EXPECT_FALSE(exists(cdir + "/dirs.cuflag"));
  EXPECT_FALSE(c->insideCacheUpdate());
}

TEST_F(FsCacheTest, AHolderKilledWhileOpenLeavesTheFlag) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves by signal or _exit, never by returning, so it does not run the fixture's
  // clean-up and delete the folders that the parent still uses.
  if (pid == 0) {
    auto c = make();
    if (c->lock() != 0 || c->create(0, FS_CACHE_CREATE) != 0) _exit(1);
    // SIGKILL cannot be handled, so no destructor runs and the cache is never closed.
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Death by signal also proves that lock and create succeeded, because their failure would end
  // the child with exit code 1.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(exists(cdir + "/dirs.cuflag"));
  auto c = make();
  // The lock does not outlive its holder, but the flag does, and that is why the open on the next
  // line is refused.
  EXPECT_EQ(c->lock(200), 0);
  EXPECT_EQ(c->create(0, FS_CACHE_OPEN), CACHE_NOT_CREATED);
  auto d = make();
  EXPECT_EQ(d->create(0, FS_CACHE_OPEN_ALWAYS), 0);
  EXPECT_FALSE(d->invalid());
  d->close();
  c->unlock();
  EXPECT_FALSE(exists(cdir + "/dirs.cuflag"));
}

TEST_F(FsCacheTest, CompactionAndRemoval) {
  {
    // With the checker the open cache is inside its update: compaction refuses and the
    // cache is removed at close.
    auto c = make();
    ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
    EXPECT_FALSE(c->compact());
    EXPECT_TRUE(c->invalid());
    c->close();
    EXPECT_FALSE(exists(cdir + "/files.dat"));
    EXPECT_TRUE(exists(cdir + "/dirs.cuflag"));  // a removed cache keeps its mark
    // Taken away by hand, so that the check after the second compaction cannot find a flag left
    // over from this block.
    unlink((cdir + "/dirs.cuflag").c_str());
  }
  // Without the checker there is no update in progress, so compaction is allowed on the open
  // cache.
  auto c = make(false);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  std::vector<PathInfo> ex{PathInfo(L"/x", true)};
  c->updateMd5OfExclude(ex, L"/a");
  ASSERT_TRUE(exists(cdir + "/ex_hash"));
  ASSERT_TRUE(c->compact());
  EXPECT_FALSE(exists(cdir + "/dirs.cuflag"));
  // Removal works on the open tables and takes the counter and the digests file along with them.
  ASSERT_TRUE(c->remove());
  for (const char* f : {"/files.dat", "/dirs.dat", "/dirs.counter", "/ex_hash"}) EXPECT_FALSE(exists(cdir + f)) << f;
}

TEST_F(FsCacheTest, ExclusionDigestsFile) {
  auto c = make();
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  std::vector<PathInfo> none, split{PathInfo(L"a", true), PathInfo(L"bc", false)}, joined{PathInfo(L"abc", true)};
  // A folder with no record counts as scanned without exclusions: an empty list matches it, any
  // other does not.
  EXPECT_TRUE(c->compareMd5OfExclude(none, L"/never/scanned"));
  EXPECT_FALSE(c->compareMd5OfExclude(joined, L"/never/scanned"));
  // The slash at the end is dropped from the key, so "/a/b/" and "/a/b" are the same record.
  c->updateMd5OfExclude(split, L"/a/b/");
  EXPECT_TRUE(c->compareMd5OfExclude(split, L"/a/b"));
  EXPECT_FALSE(c->compareMd5OfExclude(joined, L"/a/b"));  // each name ends with a zero byte
  EXPECT_FALSE(c->compareMd5OfExclude(none, L"/a/b"));
  c->updateMd5OfExclude(none, L"/z");
  // Records in key order: length, key, digest (of each name, a zero byte and its recursive
  // flag); the empty list's digest is 16 zero bytes.
  const std::string rec1 = u32(4) + "/a/b" + hexBytes("cbb7decd84260ad87c64016fd1a1f9ae");
  const std::string rec2 = u32(2) + "/z" + std::string(16, '\0');
  EXPECT_EQ(readAll(cdir + "/ex_hash"), rec1 + rec2);
  c->close();

  // A damaged record ends the reading; the records before it are kept.
  writeAll(cdir + "/ex_hash", rec1 + u32(5000) + std::string(40, 'x'));
  auto d = make();
  ASSERT_EQ(d->create(0, FS_CACHE_OPEN), 0);
  ASSERT_EQ(d->excludeDigests().size(), 1u);
  EXPECT_TRUE(d->excludeDigests().at("/a/b").set);
  EXPECT_TRUE(d->compareMd5OfExclude(split, L"/a/b/"));
  // The cuts fall inside the length, two bytes into the digest and one byte before its end; no
  // part of a cut record may be kept.
  for (const std::string& cut : {rec1.substr(0, 3), rec1.substr(0, 10), rec1.substr(0, rec1.size() - 1)}) {
    writeAll(cdir + "/ex_hash", cut);
    auto e = make();
    e->readMd5OfExclude();
    EXPECT_TRUE(e->excludeDigests().empty());
  }
}

TEST_F(FsCacheTest, ExclusionDigestTellsASubtreeFromItsFolder) {
  auto c = make();
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  std::vector<PathInfo> deep{PathInfo(L"/a/x", true)}, flat{PathInfo(L"/a/x", false)};
  c->updateMd5OfExclude(deep, L"/a");
  EXPECT_TRUE(c->compareMd5OfExclude(deep, L"/a"));
  EXPECT_FALSE(c->compareMd5OfExclude(flat, L"/a"));
  // A second update for the same folder replaces its digest, so the earlier list no longer
  // matches.
  c->updateMd5OfExclude(flat, L"/a");
  EXPECT_TRUE(c->compareMd5OfExclude(flat, L"/a"));
  EXPECT_FALSE(c->compareMd5OfExclude(deep, L"/a"));
  c->close();
}

// A side file that cannot be written gives the cache up (it is removed at close), so a
// stale digest or counter is never trusted later.
TEST_F(FsCacheTest, UnwritableSideFilesGiveTheCacheUp) {
  {
    auto c = make();
    ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
    EXPECT_FALSE(c->invalid());
    std::vector<PathInfo> ex{PathInfo(L"/a/x", true)};
    // A folder of that name makes the write fail for every user, while permission bits would not
    // stop root.
    ASSERT_EQ(mkdir((cdir + "/ex_hash").c_str(), 0700), 0);
    c->updateMd5OfExclude(ex, L"/a");
    EXPECT_TRUE(c->invalid());
    c->close();
    // The folder blocking the name is removed so that the next block starts without it.
    rmdir((cdir + "/ex_hash").c_str());
  }
  {
    auto c = make();
    ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
    c->close();
  }
  ASSERT_EQ(unlink((cdir + "/dirs.counter").c_str()), 0);
  // The same obstacle for the counter. The result of create is left open here; what counts is that
  // the cache is marked invalid.
  ASSERT_EQ(mkdir((cdir + "/dirs.counter").c_str(), 0700), 0);
  auto d = make();
  d->create(0, FS_CACHE_CREATE);
  EXPECT_TRUE(d->invalid());
  d->close();
}

TEST_F(FsCacheTest, ListComparisons) {
  std::vector<PathInfo> a{PathInfo(L"/a", true)}, b{PathInfo(L"/a", false)}, empty;
  EXPECT_TRUE(samePathList(empty, empty));
  EXPECT_TRUE(samePathList(a, a));
  // The recursive flag belongs to the comparison: the same path with another flag is a different
  // list.
  EXPECT_FALSE(samePathList(a, b));
  EXPECT_FALSE(samePathList(a, empty));
}

TEST_F(FsCacheTest, LockBetweenProcesses) {
  // One pipe for each direction. The child reports each step with one byte and waits for the
  // parent's byte, so the order does not depend on timing.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto c = make();
    char b = c->lock() == 0 ? 'L' : 'F';
    if (write(toParent[1], &b, 1) != 1) _exit(1);
    if (read(toChild[0], &b, 1) != 1) _exit(1);  // 'u' unlocks; end of file: killed first
    c->unlock();
    b = 'U';
    if (write(toParent[1], &b, 1) != 1) _exit(1);
    // The child stays alive after unlocking, so the parent's next lock succeeds through the unlock
    // and not through the child's death.
    pause();
    _exit(0);
  }
  char b = 0;
  // Blocks until the child holds the lock; without this the parent could get it first.
  ASSERT_EQ(read(toParent[0], &b, 1), 1);
  ASSERT_EQ(b, 'L');
  auto c = make();
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(c->lock(200), CACHE_LOCK_TIMED_OUT);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  // The call must really wait for its 200 ms; 150 leaves room for coarse timing.
  EXPECT_GE((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000, 150);
  b = 'u';
  ASSERT_EQ(write(toChild[1], &b, 1), 1);
  ASSERT_EQ(read(toParent[0], &b, 1), 1);
  EXPECT_EQ(c->lock(200), 0);
  c->unlock();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);

  // A holder that dies releases the lock.
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto h = make();
    h->lock();
    pause();
    _exit(0);
  }
  // No pipe this time: the parent takes and releases the lock until an attempt fails, which shows
  // that the child has it. The pause gives the child a chance to get in.
  while (c->lock(100) == 0) {  // until the child holds it
    c->unlock();
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The child never unlocked, so only its death can have freed the lock.
  EXPECT_EQ(c->lock(200), 0);
  c->unlock();
}

// Adds a small tree to scan, in a temporary folder apart from the cache's own, so that the cache
// files do not show up in the results. It holds plain files, a nested folder, links to a file and
// to a folder, and a FIFO.
class FsCacheTreeTest : public FsCacheTest {
 protected:
  void SetUp() override {
    FsCacheTest::SetUp();
    root = tree.path();
    mkdir((root + "/a").c_str(), 0700);
    mkdir((root + "/a/b").c_str(), 0700);
    mkdir((root + "/a/b/sub").c_str(), 0700);
    mkdir((root + "/a/c").c_str(), 0700);
    writeAll(root + "/a/b/abc.txt", "abc");
    writeAll(root + "/a/b/sub/deep", "");
    writeAll(root + "/a/c/other", "xy");
    symlink("abc.txt", (root + "/a/b/link").c_str());
    symlink("sub", (root + "/a/b/dirlink").c_str());
    mkfifo((root + "/a/b/fifo").c_str(), 0600);
  }
  // The file records of a directory id: name -> (md5, crc32).
  std::map<std::wstring, std::pair<std::wstring, uint32_t>> filesOf(FS_Cache& c, uint32_t pathId) {
    std::map<std::wstring, std::pair<std::wstring, uint32_t>> out;
    RecordSet& rs = c.rsFiles();
    // Null criteria make the record set walk the whole table; the directory is picked out in the
    // loop.
    rs.setCriteria(nullptr, 1);
    for (bool m = rs.moveFirst(); m; m = rs.moveNext())
      if (rs.getFieldAsInt32(L"PATHID") == pathId)
        out[rs.getFieldAsString(L"FILENAME")] = {rs.getFieldAsString(L"MD5"), static_cast<uint32_t>(rs.getFieldAsInt32(L"CRC32"))};
    return out;
  }
  // Ids start at 1, so 0 can stand for a path that is not found. A successful search leaves the
  // directories record set on the record, from which the id is read.
  uint32_t idOf(FS_Cache& c, const std::string& path) {
    if (!c.findPathByName(c.rsDirectories(), c.rsParents(), wide(path).c_str(), true)) return 0;
    return static_cast<uint32_t>(c.rsDirectories().getFieldAsInt32(L"ID"));
  }
  int build(FS_Cache& c, const std::string& path, int budget = 100000) {
    PathDrive pd(PathInfo(wide(path).c_str(), true), DriveInfo());
    std::vector<PathInfo> none;
    // The counter goes in as the last id given out and comes back advanced. It has to be stored
    // again, or the next build would hand out the same ids twice.
    unsigned counter = c.directoriesIndex();
    int rc = c.build(pd, c.rsDirectories(), counter, c.rsFiles(), c.rsParents(), none, none, true, budget);
    c.setDirectoriesIndex(counter);
    return rc;
  }
  scannertest::TempDir tree{"fscachetree"};
  std::string root;
};

TEST_F(FsCacheTreeTest, BuildLookupAndRemove) {
  auto c = make(true, 0xE0);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  // The temporary folder may lie behind a symbolic link. The ids below depend on the number of
  // path components, so the path is resolved first.
  char* real = realpath(root.c_str(), nullptr);
  root = real;
  free(real);
  ASSERT_EQ(build(*c, root + "/a/b"), 0);
  // "/" is 1, each component of the path follows, the path itself last; then its folders.
  std::vector<std::wstring> prefixes, names;
  PathHelper::pathReducer(wide(root + "/a/b").c_str(), prefixes, names);
  // For a root of /tmp/t the ids are "/" 1, tmp 2, t 3, a 4 and b 5, so b equals the number of
  // names; sub then gets 6.
  const uint32_t b = static_cast<uint32_t>(names.size());
  EXPECT_EQ(idOf(*c, "/"), 1u);
  EXPECT_EQ(idOf(*c, root + "/a/b"), b);
  EXPECT_EQ(idOf(*c, root + "/a"), b - 1);
  EXPECT_EQ(c->directoriesIndex(), b + 1);  // sub
  EXPECT_EQ(idOf(*c, root + "/a/b/sub"), b + 1);
  // The last argument of the search decides on case: with true "/a/B" is unknown, with false it
  // finds "/a/b".
  EXPECT_EQ(idOf(*c, root + "/a/B"), 0u);
  EXPECT_TRUE(c->findPathByName(c->rsDirectories(), c->rsParents(), wide(root + "/a/B").c_str(), false));
  wchar_t out[1024];
  ASSERT_TRUE(c->findPathById(c->rsDirectories(), b, out, 1024));
  EXPECT_EQ(std::wstring(out), wide(root + "/a/b"));
  ASSERT_TRUE(c->findPathById(c->rsDirectories(), 1, out, 1024));
  EXPECT_EQ(std::wstring(out), L"/");
  // A buffer too small for the path and an id without a record are both failures.
  EXPECT_FALSE(c->findPathById(c->rsDirectories(), b, out, 4));
  EXPECT_FALSE(c->findPathById(c->rsDirectories(), 999, out, 1024));

  // Checksums of the regular file; zeros for the link, the folder link and the FIFO.
  const std::wstring zero(32, L'0');
  auto files = filesOf(*c, b);
  // The values for abc.txt are the well-known MD5 and CRC-32 of "abc". Links are recorded but not
  // followed, so dirlink is a file record and no directory. The FIFO must not be opened for its
  // checksum, since reading it would wait for a writer.
  const std::map<std::wstring, std::pair<std::wstring, uint32_t>> want = {
      {L"abc.txt", {L"900150983cd24fb0d6963f7d28e17f72", 0x352441c2u}},
      {L"link", {zero, 0}},
      {L"dirlink", {zero, 0}},
      {L"fifo", {zero, 0}}};
  EXPECT_EQ(files, want);
  EXPECT_EQ(filesOf(*c, b + 1).count(L"deep"), 1u);

  // A sibling reuses the ancestors.
  const uint32_t before = c->directoriesIndex();
  ASSERT_EQ(build(*c, root + "/a/c"), 0);
  // Only the folder c itself is new, so the counter moves by exactly one.
  EXPECT_EQ(idOf(*c, root + "/a/c"), before + 1);
  EXPECT_EQ(c->directoriesIndex(), before + 1);

  // b - 1 is the id of /a. Its whole subtree goes, with the file records of each folder, while the
  // ancestors up to "/" stay.
  c->removeTree(c->directoriesTable(), c->filesTable(), b - 1);
  for (const char* gone : {"/a", "/a/b", "/a/b/sub", "/a/c"}) EXPECT_EQ(idOf(*c, root + gone), 0u) << gone;
  EXPECT_EQ(idOf(*c, root), b - 2);
  EXPECT_EQ(idOf(*c, "/"), 1u);
  EXPECT_TRUE(filesOf(*c, b).empty());
  EXPECT_TRUE(filesOf(*c, before + 1).empty());
  c->close();
}

// A build of an excluded path ends with the exit line, as every other build does.
TEST_F(FsCacheTreeTest, AnExcludedBuildTracesItsExit) {
  // Log and properties file both lie in the scanned tree's folder, which goes away with the test.
  const std::string log = root + "/trace.log";
  ASSERT_TRUE(scannertest::WriteFile(root + "/VepTrace.properties",
                                     "#VEP_TRACE_PROPERTIES_FILE\n"
                                     "handlers.traceFile.className=ccg_filehandler\n"
                                     "handlers.traceFile.formatterName=formatters.trace\n"
                                     "handlers.traceFile.fileName=" + log + "\n"
                                     "handlers.traceFile.maxFiles=1\n"
                                     "handlers.traceFile.maxFileSize=1048576\n"
                                     "formatters.trace.className=ccg_qvltraceformatter\n"
                                     "fscanner.loggers.trcLogger.className=ccg_basiclogger\n"
                                     "fscanner.loggers.trcLogger.listenerNames=handlers.traceFile\n"
                                     "fscanner.loggers.trcLogger.level=DEBUG_MAX\n"));
  // The component's record is made again from this file, and forgotten after the test.
  TraceWrap::cleanupInstances();
  // Earlier tests may already have set up tracing, and the new properties take effect only once
  // those records are dropped, so this comes before initialize.
  resetWrapperRecords();
  TraceWrap::initialize((root + "/VepTrace.properties").c_str());
  auto c = make(true, 31);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  PathDrive pd(PathInfo(wide(root + "/a/b").c_str(), true), DriveInfo());
  // The excluded path is the very path to build, which counts as success: build returns 0.
  std::vector<PathInfo> none, excludes{PathInfo(wide(root + "/a/b").c_str(), true)};
  unsigned counter = c->directoriesIndex();
  EXPECT_EQ(c->build(pd, c->rsDirectories(), counter, c->rsFiles(), c->rsParents(), none, excludes, true, 100000), 0);
  c->close();
  TraceWrap::cleanupInstances();
  resetWrapperRecords();
  CCgCloseToolkit();
  // Clears the stored path, so that later tests do not refer to a properties file in a folder that
  // is gone.
  g_LogPropertiesFile[0] = 0;
  const std::string text = scannertest::ReadFile(log);
  const size_t excluded = text.find("FS_Cache::build - path '" + root + "/a/b' excluded!");
  ASSERT_NE(excluded, std::string::npos) << text;
  // Searching from the position of the first message makes sure that the exit line follows it and
  // does not belong to some earlier call.
  EXPECT_NE(text.find("FS_Cache::build - exit. [retValue is 0]", excluded), std::string::npos) << text;
  EXPECT_EQ(text.find("FS_Cache::scan - scan - ENTRY"), std::string::npos) << "nothing under it is scanned";
}

// A build of a path that is in the tables already (nothing removed it first) files what it
// finds under that path's own record, not under the folder inserted last.
TEST_F(FsCacheTreeTest, ABuildOfAKnownPathFilesUnderItsOwnRecord) {
  auto c = make(true, 31);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  ASSERT_EQ(build(*c, root + "/a/b"), 0);
  ASSERT_EQ(build(*c, root + "/a/c"), 0);
  const uint32_t b = idOf(*c, root + "/a/b"), cc = idOf(*c, root + "/a/c");
  ASSERT_NE(b, 0u);
  // Makes sure that c, not b, is the folder inserted last; only then does the third build show
  // which of the two the files go to.
  ASSERT_EQ(cc, c->directoriesIndex());
  ASSERT_EQ(build(*c, root + "/a/b"), 0);
  EXPECT_EQ(filesOf(*c, cc).count(L"abc.txt"), 0u);
  EXPECT_EQ(filesOf(*c, cc).count(L"other"), 1u);
  // filesOf is a map by name, so this says that the file is recorded under b, not how many records
  // it has.
  EXPECT_EQ(filesOf(*c, b).count(L"abc.txt"), 1u);
  wchar_t out[1024];
  // The repeated build inserted sub again with the newest id; its path leads through b, which
  // proves the parent was right.
  const uint32_t sub = c->directoriesIndex();
  ASSERT_TRUE(c->findPathById(c->rsDirectories(), sub, out, 1024));
  EXPECT_EQ(std::wstring(out), wide(root + "/a/b/sub"));
  c->close();
}

// A file whose checksum takes far longer than the budget (a sparse file of 8 GiB, as a
// file of /proc that reads for ever) ends the scan by its budget, while it is read.
TEST_F(FsCacheTreeTest, TheBudgetEndsTheChecksumOfALongFile) {
  const std::string big = root + "/big";
  ASSERT_EQ(mkdir(big.c_str(), 0700), 0);
  const int fd = open((big + "/huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The type comes first so that the shift is done in off_t; 8 << 30 does not fit an int.
  // Extending the file this way writes no data.
  const bool sized = ftruncate(fd, off_t{8} << 30) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "no sparse file of 8 GiB here";
  // This mask has the checksums computed; without them the file would not be read and the budget
  // would not be put to the test.
  auto c = make(true, 0xE0);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(build(*c, big, 300), FS_WALK_TIMEOUT);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The bound is far above the budget of 300 to allow for slow machines, and still far below the
  // time for reading 8 GiB to the end on usual hardware.
  EXPECT_LT(took.count(), 5000);
  c->close();
}

TEST_F(FsCacheTreeTest, NoChecksumsAndTimeBudget) {
  auto c = make(true, 31);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  ASSERT_EQ(build(*c, root + "/a/b"), 0);
  uint32_t b = idOf(*c, root + "/a/b");
  ASSERT_NE(b, 0u);
  for (const auto& f : filesOf(*c, b)) {
    // Without checksums the field holds a single "0", unlike the 32 zeros that a link gets when
    // checksums are on.
    EXPECT_EQ(f.second.first, L"0") << f.first;
    EXPECT_EQ(f.second.second, 0u);
  }
  PathDrive pd(PathInfo(wide(root + "/a/c").c_str(), true), DriveInfo());
  std::vector<PathInfo> none;
  unsigned counter = c->directoriesIndex();
  // A budget of 0 is used up at once, both in scan called directly and in build, which passes the
  // result on.
  EXPECT_EQ(c->scan(pd, c->rsDirectories(), counter, c->rsFiles(), 5, none, none, true, 0, 4), FS_WALK_TIMEOUT);
  EXPECT_EQ(build(*c, root + "/a/c", 0), FS_WALK_TIMEOUT);
  // A too long path is skipped.
  std::wstring longPath = L"/" + std::wstring(1023, L'x');
  PathDrive lp(PathInfo(longPath.c_str(), true), DriveInfo());
  // The path has 1024 characters with its slash. Skipping it is no error, so scan returns 0.
  EXPECT_EQ(c->scan(lp, c->rsDirectories(), counter, c->rsFiles(), 5, none, none, true, 1000, 4), 0);
  c->close();
}

}  // namespace
