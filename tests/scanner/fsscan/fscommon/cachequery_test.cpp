// Queries on the scan cache: answers from the tables against find(1), when a path is
// rescanned (cache age, other exclusions, media groups that keep no digest), the time
// budgets, the monitor variants, the path digest and the extraction's two commands.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fstree_maker.h"
#include "common/test_files.h"

namespace {

using scannertest::FindPaths;
using scannertest::ShellQuote;
using scannertest::TempDir;

void nextSecond() {
  const time_t now = time(nullptr);
  while (time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class CacheQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_CTYPE, "C.UTF-8");
    strcpy(savedStore_, LinuxSharedMutex::storePath);
    LinuxSharedMutex::setStorePath(locks.path().c_str());
    char* real = realpath(tree.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    // One level down, so that the parent folder holds nothing but the tree.
    root = std::string(real) + "/top";
    free(real);
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    scannertest::ScanTreeSpec shape;
    shape.folders = 10;
    ASSERT_TRUE(scannertest::MakeScanTree(root, shape));
  }
  void TearDown() override {
    MountTableManager::setMountTablePath(nullptr);
    LinuxSharedMutex::setStorePath(savedStore_);
    setlocale(LC_CTYPE, "C");
  }
  std::unique_ptr<FS_Cache> open(bool monitor = false, int disposition = FS_CACHE_OPEN_ALWAYS) {
    auto c = std::make_unique<FS_Cache>(L"dirs", L"files", toWide(cacheDir.path().c_str()).c_str(), monitor, true,
                                        true, &glue);
    EXPECT_EQ(c->create(0, disposition), 0);
    return c;
  }
  // The full paths of an answer; *rc gets the query's result.
  std::set<std::string> query(FS_Cache& c, const FsQuery& q, unsigned timeout, unsigned cacheAge, int* rc = nullptr) {
    FsResultSet_OnVector rs;
    int r = c.executeQueryEx(*rs.getWriter(), q, timeout, cacheAge);
    if (rc) *rc = r;
    std::set<std::string> out;
    FsResultSetReader* reader = rs.getReader();
    FsFileInfo rec;
    while (reader->getNext(rec)) {
      const std::string dir = toNarrow(rec.getPath());
      EXPECT_EQ(dir.back(), '/');
      out.insert(dir + toNarrow(rec.getName()));
    }
    delete reader;
    return out;
  }
  void whole(FsQuery& q, const std::wstring& prefix = L"") {
    q.addIncludePath((prefix + toWide(root.c_str())).c_str(), true);
    q.setQuery(L"[SIZE]>=0");
  }
  std::set<std::string> findTree(const std::string& extra = "") {
    return FindPaths(ShellQuote(root) + " " + extra + " ! -type d");
  }

  TempDir tree{"fscq"};
  TempDir cacheDir{"fscqc"};
  TempDir locks{"fscqlk"};
  std::string root;
  FsGlue glue;
  char savedStore_[1024];
};

// The mount point that holds path: the drive its names are on.
std::string cacheMountOf(const std::string& path) { return testMountOf(path); }

TEST_F(CacheQueryTest, PlainAndDrivePrefixedPathsGiveTheSameAnswer) {
  const std::set<std::string> want = findTree();
  // The tree's own drive by name ("/:" when the test folder is on the root file system).
  const std::wstring drive = toWide((cacheMountOf(root) + ":").c_str());
  for (const wchar_t* prefix : {L"", L"?:", L"*:", drive.c_str(), L"$local::", L"$local::$local:", L"$all::"}) {
    auto c = open();
    FsQuery q;
    whole(q, prefix);
    int rc = 1;
    EXPECT_EQ(query(*c, q, 60000, 600, &rc), want) << toNarrow(prefix);
    EXPECT_EQ(rc, 0);
    c->close();
  }
}

TEST_F(CacheQueryTest, RepeatedQueryOnOneObjectSkipsTheChecks) {
  auto c = open();
  FsQuery q;
  whole(q);
  const std::set<std::string> before = findTree();
  EXPECT_EQ(query(*c, q, 60000, 600), before);
  EXPECT_EQ(c->queryPathsDigest().size(), 32u);
  // The counter follows the ids the scan handed out.
  const std::string counter = scannertest::ReadFile(cacheDir / "dirs.counter");
  ASSERT_EQ(counter.size(), 4u);
  uint32_t stored;
  memcpy(&stored, counter.data(), 4);
  EXPECT_EQ(stored, c->directoriesIndex());
  ASSERT_TRUE(scannertest::WriteFile(root + "/late.txt", "late"));
  nextSecond();
  // Same paths on the same object: answered from the tables whatever the age.
  EXPECT_EQ(query(*c, q, 60000, 0), before);
  c->close();
  // A new object checks the age: 0 rebuilds.
  auto d = open();
  EXPECT_EQ(query(*d, q, 60000, 600), before);
  d->close();
  auto e = open();
  EXPECT_EQ(query(*e, q, 60000, 0), findTree());
  e->close();
}

TEST_F(CacheQueryTest, MediaGroupsOtherThanLocalKeepNoDigest) {
  auto c = open();
  FsQuery q;
  whole(q, L"$all::");
  EXPECT_EQ(query(*c, q, 60000, 600), findTree());
  EXPECT_TRUE(c->queryPathsDigest().empty());
  ASSERT_TRUE(scannertest::WriteFile(root + "/late.txt", "late"));
  nextSecond();
  EXPECT_EQ(query(*c, q, 60000, 0), findTree());  // every path checked again
  c->close();
}

TEST_F(CacheQueryTest, OtherExclusionsRescanARecentPath) {
  auto c = open();
  FsQuery all;
  whole(all);
  EXPECT_EQ(query(*c, all, 60000, 600), findTree());
  c->close();
  ASSERT_TRUE(scannertest::WriteFile(root + "/late.txt", "late"));
  auto d = open();
  FsQuery some;
  whole(some);
  some.addExcludePath(toWide((root + "/d0001").c_str()).c_str(), true);
  EXPECT_EQ(query(*d, some, 60000, 600), findTree("-path " + ShellQuote(root + "/d0001") + " -prune -o"));
  d->close();
  // And back: the tree scanned without d0001 is no answer for a query without exclusions.
  auto e = open();
  EXPECT_EQ(query(*e, all, 60000, 600), findTree());
  e->close();
}

// An exclusion that names the same folder but no longer its subtree is another exclusion:
// the tree scanned without that subtree is no answer, on the same object (path digest) and
// on a new one (exclusion digest).
TEST_F(CacheQueryTest, AnExclusionThatStopsCoveringItsSubtreeRescans) {
  const std::string folder = root + "/d0001";
  std::set<std::string> flatWant;
  for (const std::string& p : findTree())
    if (p.compare(0, folder.size() + 1, folder + "/") != 0 || p.find('/', folder.size() + 1) != std::string::npos)
      flatWant.insert(p);
  const std::set<std::string> deepWant = findTree("-path " + ShellQuote(folder) + " -prune -o");
  ASSERT_NE(flatWant, deepWant);  // d0001 has folders of its own
  FsQuery deep, flat;
  whole(deep);
  deep.addExcludePath(toWide(folder.c_str()).c_str(), true);
  whole(flat);
  flat.addExcludePath(toWide(folder.c_str()).c_str(), false);
  auto c = open();
  EXPECT_EQ(query(*c, deep, 60000, 600), deepWant);
  EXPECT_EQ(query(*c, flat, 60000, 600), flatWant);
  c->close();
  auto d = open();
  EXPECT_EQ(query(*d, deep, 60000, 600), deepWant);
  d->close();
  auto e = open();
  EXPECT_EQ(query(*e, flat, 60000, 600), flatWant);
  e->close();
}

TEST_F(CacheQueryTest, TimeBudgets) {
  {
    // A rescan that runs out of time: -42, and the cache goes at close.
    auto c = open();
    FsQuery q;
    whole(q);
    int rc = 0;
    EXPECT_TRUE(query(*c, q, 0, 600, &rc).empty());
    EXPECT_EQ(rc, QUERY_SCAN_TIMED_OUT);
    EXPECT_TRUE(c->invalid());
    EXPECT_EQ(query(*c, q, 60000, 600, &rc), std::set<std::string>());
    EXPECT_EQ(rc, QUERY_CACHE_INVALID);
    c->close();
    struct stat st;
    EXPECT_NE(lstat((cacheDir / "files.dat").c_str(), &st), 0);
  }
  // An extraction that runs out of time: -41 before any record; the cache stays valid.
  auto c = open();
  FsQuery q;
  whole(q);
  EXPECT_EQ(query(*c, q, 60000, 600), findTree());
  int rc = 0;
  EXPECT_TRUE(query(*c, q, 0, 600, &rc).empty());
  EXPECT_EQ(rc, QUERY_TIMED_OUT);
  EXPECT_FALSE(c->invalid());
  c->close();
}

TEST_F(CacheQueryTest, UnusableObjects) {
  FS_Cache never(nullptr, L"files", L"/", false, true, true, &glue);
  FsQuery q;
  whole(q);
  int rc = 0;
  EXPECT_TRUE(query(never, q, 1000, 1, &rc).empty());
  EXPECT_EQ(rc, QUERY_CACHE_INVALID);
  auto c = std::make_unique<FS_Cache>(L"dirs", L"files", toWide(cacheDir.path().c_str()).c_str(), false, true, true,
                                      &glue);
  EXPECT_TRUE(query(*c, q, 1000, 1, &rc).empty());  // not created
  EXPECT_EQ(rc, QUERY_CACHE_INVALID);
  ASSERT_EQ(c->create(0, FS_CACHE_CREATE), 0);
  c->close();
  EXPECT_TRUE(query(*c, q, 1000, 1, &rc).empty());  // closed
  EXPECT_EQ(rc, QUERY_CACHE_INVALID);
}

TEST_F(CacheQueryTest, MonitorVariantsNeverWriteTheTables) {
  // The tables hold the tree; an ancestor only linked in has scan time 0.
  {
    auto c = open();
    FsQuery q;
    whole(q);
    EXPECT_EQ(query(*c, q, 60000, 600), findTree());
    c->close();
  }
  const std::set<std::string> cached = findTree();
  ASSERT_TRUE(scannertest::WriteFile(root + "/late.txt", "late"));
  auto m = open(true, FS_CACHE_OPEN);
  const unsigned ids = m->directoriesIndex();
  FsQuery q;
  whole(q);
  EXPECT_EQ(query(*m, q, 60000, 0), cached);  // from the tables, whatever the age
  // The parent folder was only linked in: walked directly, so the new file is there.
  FsQuery parent;
  parent.addIncludePath(toWide(root.substr(0, root.rfind('/')).c_str()).c_str(), true);
  parent.setQuery(L"[SIZE]>=0");
  EXPECT_EQ(query(*m, parent, 60000, 0), FindPaths(ShellQuote(root.substr(0, root.rfind('/'))) + " ! -type d"));
  // A path not in the cache at all: nothing extracted, the walk answers.
  FsQuery other;
  other.addIncludePath(toWide((root + "/d0001").c_str()).c_str(), true);
  other.setQuery(L"[SIZE]>=0");
  FsResultSet_OnVector rs;
  EXPECT_EQ(m->executeQueryCacheAndMonitor(*rs.getWriter(), other, 60000, 0), 0);
  EXPECT_EQ(m->directoriesIndex(), ids);
  m->close();
}

// A disk that fills while the tables take a scan: the query answers that the cache is
// given up (or answers whole), never a part of the tree as a success; the cache works
// again once there is room.  The process on the small file system ends by its own exit.
TEST_F(CacheQueryTest, ADiskThatFillsDuringTheScanGivesNoPartialAnswer) {
  const std::string many = root + "/many";
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  for (int i = 0; i < 4000; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/f%04d", i);
    FILE* f = fopen((many + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  const std::set<std::string> want = findTree();
  ASSERT_GT(want.size(), 4000u);
  const std::string cdir = cacheDir.path();
  const int status = scannertest::RunOnSmallTmpfs(cdir, "size=8m", [&] {
    auto make = [&] {
      return std::make_unique<FS_Cache>(L"dirs", L"files", toWide(cdir.c_str()).c_str(), false, true, true, &glue);
    };
    auto c = make();
    if (c->create(0, FS_CACHE_OPEN_ALWAYS) != 0) return 20;
    // The rest of the file system is filled.
    const std::string filler = cdir + "/filler";
    {
      FILE* f = fopen(filler.c_str(), "w");
      if (!f) return 21;
      static char block[65536];
      while (fwrite(block, 1, sizeof block, f) == sizeof block) {
      }
      fclose(f);
    }
    FsQuery q;
    whole(q);
    int rc = 1;
    const std::set<std::string> got = query(*c, q, 600000, 600, &rc);
    if (rc == 0 && got != want) return 22;  // a part of the tree answered as the whole
    if (rc != 0 && rc != QUERY_CACHE_INVALID) return 23;
    if (rc != 0 && !c->invalid()) return 24;
    c->close();
    unlink(filler.c_str());
    auto again = make();
    if (again->create(0, FS_CACHE_OPEN_ALWAYS) != 0) return 25;
    int rc2 = 1;
    if (query(*again, q, 600000, 600, &rc2) != want || rc2 != 0) return 26;
    again->close();
    return 0;
  });
  if (status == -1) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Folders whose paths reach the limit of 1,024 characters: those below it (1,021 to 1,023
// characters) are scanned and answered for ever after, not -40; those at or past it are
// left out, counted and named, while the rest of the tree is answered.
TEST_F(CacheQueryTest, FoldersAtThePathLimitAreAnsweredOrReported) {
  const std::string top = root + "/long";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  std::set<std::string> want;
  for (size_t target : {1021u, 1022u, 1023u, 1024u, 1100u}) {
    std::string p = top + "/t" + std::to_string(target);
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    while (target - p.size() > 202) {
      p += "/" + std::string(200, 'd');
      ASSERT_EQ(mkdir(p.c_str(), 0755), 0) << p.size();
    }
    p += "/" + std::string(target - p.size() - 1, 'e');
    ASSERT_EQ(p.size(), target);
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0) << p.size();
    ASSERT_TRUE(scannertest::WriteFile(p + "/f", "f"));
    if (target < 1024) want.insert(p + "/f");
  }
  auto c = open();
  FsQuery q;
  q.addIncludePath(toWide(top.c_str()).c_str(), true);
  q.setQuery(L"[SIZE]>=0");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int rc = 1;
    EXPECT_EQ(query(*c, q, 60000, 600, &rc), want);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(c->invalid());
  }
  // The scan left out the two folders of 1,024 and 1,100 characters, once.
  EXPECT_EQ(c->leftOut(), 2u);
  ASSERT_EQ(c->leftOutNames().size(), 2u);
  for (const std::wstring& name : c->leftOutNames()) EXPECT_GE(name.size(), 1024u);
  c->close();
}

// A name the locale cannot convert: the file's record takes its own size and attributes
// (not those of the file its cut name names); a folder whose name does not convert back,
// and a file whose name converts to nothing, are left out and counted, the folder not
// taken for another.
TEST_F(CacheQueryTest, NamesTheLocaleCannotConvertKeepTheirOwnAttributes) {
  const std::string top = root + "/names";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  ASSERT_TRUE(scannertest::WriteFile(top + "/bad", "abc"));
  ASSERT_TRUE(scannertest::WriteFile(top + "/bad\xffx", "0123456789"));
  ASSERT_EQ(mkdir((top + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(scannertest::WriteFile(top + "/sub/s", "s"));
  ASSERT_EQ(mkdir((top + "/sub\xffz").c_str(), 0755), 0);
  ASSERT_TRUE(scannertest::WriteFile(top + "/sub\xffz/t", "tt"));
  // A name that converts to nothing: no record, and counted.
  ASSERT_TRUE(scannertest::WriteFile(top + "/\xff", "n"));
  auto c = open();
  FsQuery q;
  q.addIncludePath(toWide(top.c_str()).c_str(), true);
  q.setQuery(L"[SIZE]>=0");
  FsResultSet_OnVector rs;
  EXPECT_EQ(c->executeQueryEx(*rs.getWriter(), q, 60000, 600), 0);
  std::multiset<std::pair<std::string, uint64_t>> got;
  FsResultSetReader* reader = rs.getReader();
  FsFileInfo rec;
  while (reader->getNext(rec)) got.insert({toNarrow(rec.getPath()) + toNarrow(rec.getName()), rec.getSize()});
  delete reader;
  const std::multiset<std::pair<std::string, uint64_t>> want = {
      {top + "/bad", 3}, {top + "/bad", 10}, {top + "/sub/s", 1}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(c->leftOut(), 2u);
  // Each is named as itself, the byte that does not convert written out, not as its folder
  // or as the part of its name before that byte.
  const std::set<std::wstring> names(c->leftOutNames().begin(), c->leftOutNames().end());
  EXPECT_EQ(names, (std::set<std::wstring>{toWide(top.c_str()) + L"/sub\\xFFz", toWide(top.c_str()) + L"/\\xFF"}));
  c->close();
}

TEST_F(CacheQueryTest, RemoteMountsAreWalkedDirectlyAndKeptOutOfTheTables) {
  // A mount table in which d0001 is a remote file system below the local root.
  ASSERT_TRUE(scannertest::WriteFile(cacheDir / "mounts", "/dev/vda / ext4 rw 0 0\nsrv:/export " + root +
                                                              "/d0001 nfs rw 0 0\n"));
  MountTableManager::setMountTablePath((cacheDir / "mounts").c_str());
  auto c = open();
  FsQuery q;
  whole(q, L"$all::");
  int rc = 1;
  EXPECT_EQ(query(*c, q, 60000, 600, &rc), findTree());
  EXPECT_EQ(rc, 0);
  // The local scan left the remote mount out of the tables.
  EXPECT_TRUE(c->findPathByName(c->rsDirectories(), c->rsParents(), toWide(root.c_str()).c_str(), true));
  EXPECT_FALSE(
      c->findPathByName(c->rsDirectories(), c->rsParents(), toWide((root + "/d0001").c_str()).c_str(), true));
  // Only the local media: the remote mount is neither scanned nor walked.
  auto d = std::make_unique<FS_Cache>(L"d2", L"f2", toWide(cacheDir.path().c_str()).c_str(), false, true, true, &glue);
  ASSERT_EQ(d->create(0, FS_CACHE_CREATE), 0);
  FsQuery local;
  whole(local);
  EXPECT_EQ(query(*d, local, 60000, 600), findTree("-path " + ShellQuote(root + "/d0001") + " -prune -o"));
  c->close();
  d->close();
}

// The same paths with other file systems are another query: a mount that the first query's
// file systems left out is scanned when the next one takes it in, on the same object.
TEST_F(CacheQueryTest, OtherFileSystemsOnTheSameObjectRescan) {
  ASSERT_TRUE(scannertest::WriteFile(cacheDir / "mounts", "/dev/vda / ext4 rw 0 0\nnone " + root +
                                                              "/d0001 tmpfs rw 0 0\n"));
  MountTableManager::setMountTablePath((cacheDir / "mounts").c_str());
  auto c = open();
  FsQuery without, with;
  whole(without);
  without.addExcludeFileSystem(L"tmpfs");
  whole(with);
  EXPECT_EQ(query(*c, without, 60000, 600), findTree("-path " + ShellQuote(root + "/d0001") + " -prune -o"));
  EXPECT_EQ(query(*c, with, 60000, 600), findTree());
  EXPECT_EQ(query(*c, without, 60000, 600), findTree("-path " + ShellQuote(root + "/d0001") + " -prune -o"));
  c->close();
}

TEST_F(CacheQueryTest, CallersValuesThatResolveOrMatchNothing) {
  const std::wstring top = toWide(root.c_str());
  const std::wstring longPath = top + L"/" + std::wstring(3000, L'x');
  const struct {
    const char* name;
    std::wstring include;
    const wchar_t* text;  // null: none set
  } cases[] = {
      {"no criteria text", top, nullptr},
      {"criteria that do not parse", top, L"[SIZE]>="},
      {"unknown field", top, L"[NOSUCH]==1"},
      {"deep nesting", top, nullptr},
      {"relative path", L"relative/path", L"[SIZE]>=0"},
      {"redirection characters", top + L"/a>b", L"[SIZE]>=0"},
      {"path past every buffer", longPath, L"[SIZE]>=0"},
      {"missing folder", top + L"/no such", L"[SIZE]>=0"},
      {"unknown drive", L"/nodrive:" + top, L"[SIZE]>=0"},
      {"other media", L"$other::" + top, L"[SIZE]>=0"},
  };
  const std::wstring nested = std::wstring(100000, L'(') + L"1";
  for (const auto& c : cases) {
    auto cache = open();
    FsQuery q;
    q.addIncludePath(c.include.c_str(), true);
    if (c.text) q.setQuery(c.text);
    if (std::string(c.name) == "deep nesting") q.setQuery(nested.c_str());
    int rc = 1;
    EXPECT_TRUE(query(*cache, q, 60000, 600, &rc).empty()) << c.name;
    EXPECT_EQ(rc, 0) << c.name;
    cache->close();
  }
}

TEST(CacheQueryDigest, PathsThenBreakThenExclusions) {
  std::vector<PathInfo> inc = {PathInfo(L"/a", true), PathInfo(L"/b c", false)}, exc = {PathInfo(L"/a/x", true)};
  std::string digest;
  FS_Cache::getMd5OfPaths(inc, exc, digest);
  // Each name ends with a zero byte (the names of one list cannot run together) and its
  // recursive flag.
  std::string want = scannertest::Shell("printf '/a\\0\\1/b c\\0\\0**BREAK**/a/x\\0\\1' | md5sum");
  EXPECT_EQ(digest, want.substr(0, 32));
  std::vector<PathInfo> joinedInc = {PathInfo(L"/a/b c", true)}, splitExc = {PathInfo(L"/a", true), PathInfo(L"/x", true)},
                        joinedExc = {PathInfo(L"/a/x", true)};
  std::string one, two;
  FS_Cache::getMd5OfPaths(joinedInc, joinedExc, one);
  FS_Cache::getMd5OfPaths(joinedInc, splitExc, two);
  EXPECT_NE(one, two);
  FS_Cache::getMd5OfPaths(inc, exc, two);
  EXPECT_NE(one, two);
  std::vector<PathInfo> none;
  FS_Cache::getMd5OfPaths(none, none, digest);
  EXPECT_EQ(digest, scannertest::Shell("printf '**BREAK**' | md5sum").substr(0, 32));
  for (const wchar_t* media : {L"$remote::/x", L"$ALL::/x", L"$Other::/x"}) {
    std::vector<PathInfo> grouped = {PathInfo(L"/a", true), PathInfo(media, true)};
    digest = "x";
    FS_Cache::getMd5OfPaths(grouped, exc, digest);
    EXPECT_TRUE(digest.empty()) << toNarrow(media);
  }
  std::vector<PathInfo> local = {PathInfo(L"$local::/x", true)};
  FS_Cache::getMd5OfPaths(local, exc, digest);
  EXPECT_EQ(digest.size(), 32u);
}

TEST(CacheQueryDigest, RecursiveFlagsCount) {
  std::vector<PathInfo> deep = {PathInfo(L"/a", true)}, flat = {PathInfo(L"/a", false)}, none;
  std::string a, b;
  FS_Cache::getMd5OfPaths(deep, none, a);
  FS_Cache::getMd5OfPaths(flat, none, b);
  EXPECT_NE(a, b);
  FS_Cache::getMd5OfPaths(deep, deep, a);
  FS_Cache::getMd5OfPaths(deep, flat, b);
  EXPECT_NE(a, b);
}

TEST_F(CacheQueryTest, ExtractionCommands) {
  auto c = open();
  FsQuery q;
  whole(q);
  query(*c, q, 60000, 600);
  ASSERT_TRUE(c->findPathByName(c->rsDirectories(), c->rsParents(), toWide(root.c_str()).c_str(), true));
  const long long id = static_cast<long long>(c->rsDirectories().getFieldAsInt32(L"ID"));
  chPathCommand path(c.get());
  ExpValue left, right, out;
  left.setNumericValue(id);
  right.setType(ExpValue::STRING);
  right.setStringValue(L"f00000.txt");
  ASSERT_EQ(path.execute(left, right, out), 0);
  EXPECT_EQ(toNarrow(out.getStringValue()), root + "/f00000.txt");
  ExpValue number;
  EXPECT_EQ(path.execute(left, number, out), 1);  // no text on the right
  left.setNumericValue(999999);
  EXPECT_EQ(path.execute(left, right, out), 1);  // no such directory
  chTypeCommand type;
  ExpValue file, word;
  ASSERT_TRUE(scannertest::WriteFile(root + "/typed", "plain words of text\n"));
  file.setType(ExpValue::STRING);
  file.setStringValue(toWide((root + "/typed").c_str()).c_str());
  word.setType(ExpValue::STRING);
  word.setStringValue(L"text");
  ASSERT_EQ(type.execute(file, word, out), 0);
  EXPECT_EQ(out.getNumericValue(), 1);
  word.setStringValue(L"directory");
  ASSERT_EQ(type.execute(file, word, out), 0);
  EXPECT_EQ(out.getNumericValue(), 0);
  EXPECT_EQ(type.execute(file, number, out), 1);
  c->close();
}

}  // namespace
