// The scan-cache provider end to end: fsLoadProvider loads PRVCACHE.so from fscanner.home,
// fsExecuteQueryEx answers through the cache in fscanner.provider_cache.home as find(1)
// does, another process answers from the same cache without walking, and a holder killed
// during a build leaves the update flag behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/prvcache/prvcache.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/fsscan/fs/FsApi.h"
#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fstree_maker.h"

namespace {

using scannertest::FindPaths;
using scannertest::ShellQuote;
using scannertest::TempDir;

std::wstring wide(const std::string& s) { return toWide(s.c_str()); }

// The full paths a reader gives, in its order; the reader is deleted.
std::vector<std::string> drain(FsResultSetReader* r) {
  std::vector<std::string> out;
  // A null reader gives an empty list, the same as an answer without rows, so a test that must
  // tell the two apart has to expect a non-empty set or check the pointer itself.
  if (!r) return out;
  FsFileInfo rec;
  while (r->getNext(rec)) out.push_back(toNarrow(rec.getPath()) + toNarrow(rec.getName()));
  delete r;
  return out;
}
// Order and repeats are lost here: a comparison through this set tells which paths came back, not
// how many times each did.
std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

class ProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_CTYPE, "C.UTF-8");
    // The store path is a process-wide static, so it is copied out now and put back in TearDown.
    // The buffer holds 1023 characters and the terminator.
    strcpy(savedStore_, LinuxSharedMutex::storePath);
    LinuxSharedMutex::setStorePath(locks.path().c_str());
    VepCfg::cleanup();
    for (const char* sub : {"bin", "config", "cache", "tree"}) mkdir((inst / sub).c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(inst / "bin/fssurvey", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(scannertest::WriteFile(inst / "config/Vep.properties",
                                       "VEP_PROPERTIES_FILE\nfscanner.home=" + std::string(PRVCACHE_DIR) +
                                           "\nfscanner.provider_cache.home=" + inst / "cache" + "\n"));
    // The configuration has to be in place before fsLoadProvider below, because fscanner.home
    // tells where the provider library lies and fscanner.provider_cache.home where its cache goes.
    VepCfg::initialize((inst / "bin/fssurvey").c_str());
    // The tree's path is resolved once, symbolic links included, and used for both the queries and
    // find, so their paths can be compared as plain strings. With a null buffer realpath allocates
    // the result, hence the free.
    char* real = realpath((inst / "tree").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    root = real;
    free(real);
    cache = inst / "cache";
    provider = fsLoadProvider(nullptr);
    ASSERT_NE(provider, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp. The provider may then still be null,
    // and deleting null does nothing.
    delete provider;
    VepCfg::cleanup();
    LinuxSharedMutex::setStorePath(savedStore_);
    setlocale(LC_CTYPE, "C");
  }
  // A query of the whole tree with text, case mode and an optional recursive exclusion.
  void describe(FsQuery& q, const wchar_t* text, unsigned caseMode = 2, const std::string& exclude = "") {
    q.addIncludePath(wide(root).c_str(), true);
    if (!exclude.empty()) q.addExcludePath(wide(root + "/" + exclude).c_str(), true);
    // Mode 2 compares names exactly, as find's -name does, and mode 1 ignores case, as -iname
    // does; the cases of QueriesAnswerAsFindDoes hold both to that.
    q.setCaseSensitive(caseMode);
    q.setQuery(text);
  }
  // The provider's answer: cacheMinutes as cache age, budgetSeconds as time budget.
  std::vector<std::string> ask(const wchar_t* text, int cacheMinutes = 10, unsigned caseMode = 2,
                               const std::string& exclude = "", int budgetSeconds = 120) {
    FsQuery q;
    describe(q, text, caseMode, exclude);
    // The reader is emptied and deleted within this statement, while q is still alive.
    return drain(fsExecuteQueryEx(provider, q, cacheMinutes, budgetSeconds));
  }
  // The tests read the state of the cache from this file: it is there while a build runs, stays
  // behind if the builder dies, and is gone after a query that ended normally.
  std::string flagFile() const { return cache + "/" + toNarrow(PRVCACHE_DIRECTORIES_TABLE) + ".cuflag"; }

  TempDir inst{"fsprov"};
  TempDir locks{"fsprovlk"};
  std::string root, cache;
  FsProvider* provider = nullptr;
  FsGlue glue;
  char savedStore_[1024];
};

TEST_F(ProviderTest, QueriesAnswerAsFindDoes) {
  ASSERT_TRUE(scannertest::MakeScanTree(root, {}));
  const std::string r = ShellQuote(root);
  // Each query is paired with the find arguments that select the same files. find's +9c means more
  // than nine bytes, which equals [SIZE]>=10: a file of 10 bytes is in both sets, one of 9 bytes
  // in neither. -prune keeps find out of the excluded folder and everything below it.
  const struct {
    const char* name;
    const wchar_t* text;
    unsigned caseMode;
    const char* exclude;
    std::string find;
  } cases[] = {
      {"size", L"[SIZE]>=10", 2, "", r + " ! -type d -size +9c"},
      {"name", L"[FILENAME]==\"*.txt\"", 2, "", r + " ! -type d -name '*.txt'"},
      {"name, any case", L"[FILENAME]==\"*.txt\"", 1, "", r + " ! -type d -iname '*.txt'"},
      {"recursive exclusion", L"[SIZE]>=10", 2, "d0001", r + " -path " + ShellQuote(root + "/d0001") + " -prune -o ! -type d -size +9c"},
      {"odd folder excluded", L"[SIZE]>=0", 2, "sp ace -dir", r + " -path " + ShellQuote(root + "/sp ace -dir") + " -prune -o ! -type d"},
      {"size again, from the cache", L"[SIZE]>=10", 2, "", r + " ! -type d -size +9c"},
  };
  for (const auto& c : cases) {
    const std::set<std::string> want = FindPaths(c.find);
    // An empty set would also equal the answer of a query that failed, so each case must have
    // something to find.
    ASSERT_FALSE(want.empty()) << c.name;
    EXPECT_EQ(asSet(ask(c.text, 10, c.caseMode, c.exclude)), want) << c.name;
    // The direct walk of the same root, without the cache, gives the same set.
    FsQuery q;
    // From q the direct walk takes only the excluded paths and the case mode; the root reaches
    // fs_build as a PathDrive and the query text through the FileProcessor.
    describe(q, c.text, c.caseMode, c.exclude);
    FileProcessor processor(c.text, q.getCaseSensitive());
    FsResultSet_OnVector rs;
    PathDrive top(PathInfo(wide(root).c_str(), true), DriveInfo(L"/:", L"ext4", mdLocalDrive));
    ASSERT_EQ(fs_build(rs.getWriter(), &processor, top, {}, q.getExcludedPaths(), q.getCaseSensitive(), 60000), 0);
    EXPECT_EQ(asSet(drain(rs.getReader())), want) << c.name;
  }
  EXPECT_FALSE(scannertest::ReadFile(cache + "/" + toNarrow(PRVCACHE_FILES_TABLE) + ".dat").empty());
  struct stat st;
  EXPECT_NE(lstat(flagFile().c_str(), &st), 0);  // closed cleanly after every query
  EXPECT_NE(lstat((root + "/PWNED").c_str(), &st), 0);
}

TEST_F(ProviderTest, AnswerSortedByNameReadsBackInByteOrder) {
  ASSERT_TRUE(scannertest::MakeScanTree(root, {}));
  std::vector<std::string> names;
  {
    FsResultSet_OnFile rs;
    FsQuery q;
    describe(q, L"[SIZE]>=0");
    FsResultSetReader* mem = fsExecuteQueryEx(provider, q, 10, 60);
    ASSERT_NE(mem, nullptr);
    FsFileInfo rec;
    while (mem->getNext(rec)) ASSERT_EQ(rs.getWriter()->addRecord(rec), 0);
    delete mem;
    FsResultSetReader* r = rs.getReader();
    // The sort comes before moveFirst, so that the reading loop starts at the first row of the new
    // order.
    ASSERT_TRUE(r->sort(FSF_NAME, 1, true));
    r->moveFirst();
    while (r->getNext(rec)) names.push_back(toNarrow(rec.getName()));
    delete r;
  }
  // The list is later compared only with a sorted copy of itself, which would not reveal rows lost
  // or doubled on the way through the file; this count does.
  ASSERT_EQ(names.size(), FindPaths(ShellQuote(root) + " ! -type d").size());
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  ASSERT_TRUE(scannertest::WriteFile(inst / "names", list));
  // LC_ALL=C makes sort compare bytes, so B (0x42) comes before a (0x61); the collation of another
  // locale could put them the other way round.
  EXPECT_EQ(scannertest::Shell("LC_ALL=C sort " + ShellQuote(inst / "names")), list);
}

TEST_F(ProviderTest, AnotherProcessAnswersFromTheCacheUntilItsAgePassed) {
  ASSERT_TRUE(scannertest::MakeScanTree(root, {}));
  const std::set<std::string> before = FindPaths(ShellQuote(root) + " ! -type d -size +9c");
  ASSERT_EQ(asSet(ask(L"[SIZE]>=10")), before);
  // At 40 bytes the new file satisfies [SIZE]>=10, so only a cache older than the file can explain
  // its absence from an answer.
  ASSERT_TRUE(scannertest::WriteFile(root + "/d0001/added later.txt", std::string(40, 'n')));
  const std::string out = inst / "child";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit status: 3 when the cache could not be locked or opened, 4
  // when the query or the writing failed, 0 otherwise. _exit keeps it from running the exit
  // handlers inherited from the test program.
  if (pid == 0) {
    FS_Cache c(PRVCACHE_DIRECTORIES_TABLE, PRVCACHE_FILES_TABLE, wide(cache).c_str(), false, true, true, &glue);
    if (c.lock() != 0 || c.create(0, FS_CACHE_OPEN) != 0) _exit(3);
    FsQuery q;
    describe(q, L"[SIZE]>=10");
    FsResultSet_OnVector rs;
    int rc = c.executeQueryEx(*rs.getWriter(), q, 60000, 600);
    std::string lines;
    for (const std::string& p : drain(rs.getReader())) lines += p + '\n';
    c.close();
    c.unlock();
    _exit(rc == 0 && scannertest::WriteFile(out, lines) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::set<std::string> child;
  std::string text = scannertest::ReadFile(out), line;
  for (char ch : text) {
    if (ch != '\n') {
      line += ch;
    } else {
      child.insert(line);
      line.clear();
    }
  }
  EXPECT_EQ(child, before);  // the new file is not in the cache yet
  // With cache age 0 the tree is scanned again, once the second of its scan has passed, and
  // the file appears.
  const time_t scanned = time(nullptr);
  while (time(nullptr) == scanned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::set<std::string> after = FindPaths(ShellQuote(root) + " ! -type d -size +9c");
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(asSet(ask(L"[SIZE]>=10", 0)), after);
}

TEST_F(ProviderTest, AHolderKilledDuringABuildLeavesTheFlagAndOpenAlwaysRebuilds) {
  // The build must last long enough to be caught in the middle, so the tree is asked for with 300
  // folders of 20 files, 6000 files in all, kept small to be quick to write.
  scannertest::ScanTreeSpec big;
  big.folders = 300;
  big.filesPerFolder = 20;
  big.maxSize = 64;
  big.awkward = false;
  ASSERT_TRUE(scannertest::MakeScanTree(root, big));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ask(L"[SIZE]>=0");
    _exit(0);
  }
  struct stat st;
  bool seen = false;
  // The wait for the flag is bounded: 20000 rounds of at least 500 microseconds give the child ten
  // seconds or more.
  for (int i = 0; i < 20000 && !seen; ++i) {
    seen = lstat(flagFile().c_str(), &st) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
  // ended. This has to be asked before the kill, after which both cases look alike.
  const bool running = waitpid(pid, &status, WNOHANG) == 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  // These assertions wait until the child has been killed and reaped, so that a failing one leaves
  // no process behind.
  ASSERT_TRUE(seen);
  ASSERT_TRUE(running) << "the build ended before the kill";
  ASSERT_EQ(lstat(flagFile().c_str(), &st), 0);
  {
    FS_Cache c(PRVCACHE_DIRECTORIES_TABLE, PRVCACHE_FILES_TABLE, wide(cache).c_str(), false, true, true, &glue);
    ASSERT_EQ(c.lock(2000), 0);  // the dead holder's lock went with it
    // FS_CACHE_OPEN accepts only a finished cache, and the flag left behind marks this one as half
    // built.
    EXPECT_EQ(c.create(0, FS_CACHE_OPEN), CACHE_NOT_CREATED);
    c.close();
    c.unlock();
  }
  // The provider opens always: the cache is made anew and answers as find does.
  EXPECT_EQ(asSet(ask(L"[SIZE]>=0")), FindPaths(ShellQuote(root) + " ! -type d"));
  EXPECT_NE(lstat(flagFile().c_str(), &st), 0);
}

}  // namespace
