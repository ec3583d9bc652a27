// Per-file-system statistics file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fs/fsstats.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/psfile.h"
#include "tests/common/test_files.h"

namespace {

// Uses lstat, so a symbolic link counts as present even when its target is missing.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Passed to fsStatsSetRealUidFn to play an ordinary user; on Unix only uid 0 is the superuser.
uid_t notRoot() { return 1000; }

// Points the client directory at a new temporary folder through ZOR_DIR, so the statistics file
// and its lock file are the test's own. SetUp also creates the global lock state, without which
// locking fails, and shortens the wait between lock attempts. Values then go through an
// fsStatsObject, which keeps the numbers of one file system in a stanza of the shared file.
class FsStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/fsstats_testXXXXXX";
    dir = mkdtemp(t);
    const char* old = getenv("ZOR_DIR");
    // Kept apart from oldDir, because a variable set to an empty text has to be restored
    // differently from one that was not set.
    hadDir = old != nullptr;
    if (old) oldDir = old;
    setenv("ZOR_DIR", dir.c_str(), 1);
    ASSERT_EQ(0, statsGlobalInit());
    fsStatsSetLockRetryDelay(10);
    fsStatsSetRealUidFn(nullptr);
  }
  // The uid function, the retry delay and the environment belong to the whole process, so they are
  // put back for the tests that follow.
  void TearDown() override {
    fsStatsSetRealUidFn(nullptr);
    fsStatsSetLockRetryDelay(1000);
    statsGlobalDestroy();
    if (hadDir)
      setenv("ZOR_DIR", oldDir.c_str(), 1);
    else
      unsetenv("ZOR_DIR");
    psFileRemoveDirEx(dir.c_str());
  }
  std::string ini() const { return dir + "/kvtstats.ini"; }
  std::string lck() const { return dir + "/kvtstats.lck"; }
  // The stream is a temporary: it closes at the end of the statement, so the text is in the file
  // before the next call reads it. Any earlier content is replaced.
  void writeIni(const std::string& content) const { std::ofstream(ini(), std::ios::binary) << content; }

  std::string dir, oldDir;
  bool hadDir = false;
};

TEST_F(FsStatsTest, PathsFollowTheClientDirectory) {
  fsStatsObject o("/home", 0);
  EXPECT_EQ(ini(), o.statsFilePath());
  EXPECT_EQ(lck(), o.lockFilePath());
  // A slash at the end of the setting must not be doubled in the path.
  setenv("ZOR_DIR", (dir + "/").c_str(), 1);
  fsStatsObject o2("/home", 0);
  EXPECT_EQ(ini(), o2.statsFilePath());
  // Without the variable the path falls back to the current directory.
  unsetenv("ZOR_DIR");
  char cwd[1280];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  char p[FS_STATS_PATH_BUF];
  getfsStatIniFileName(p);
  EXPECT_EQ(std::string(cwd) + "/kvtstats.ini", p);
}

TEST_F(FsStatsTest, TheOptionsClientDirectoryComesFirst) {
  clientOptions* saved = optionsP;
  // Only the paths are formed from this directory; it is never created.
  clientOptions opts(ctCLBackup);
  optionsP = &opts;
  const std::string own = dir + "/own";
  std::snprintf(opts.clientDir, sizeof opts.clientDir, "%s", own.c_str());
  char p[FS_STATS_PATH_BUF];
  getfsStatIniFileName(p);
  EXPECT_EQ(own + "/kvtstats.ini", p);
  fsStatsObject o("/home", 0);
  EXPECT_EQ(own + "/kvtstats.lck", o.lockFilePath());
  // An empty setting falls back to ZOR_DIR.
  opts.clientDir[0] = '\0';
  getfsStatIniFileName(p);
  EXPECT_EQ(ini(), p);
  // opts ends with this function, so the global pointer must not be left on it.
  optionsP = saved;
}

// Pins the numbering of the keys, since a caller passes the index and the file holds the name.
// Kind 0 is a 32-bit number, 1 a 64-bit number and 2 a text. Any index outside 0 to 13 gives kind
// 3 with an empty name, tried here just past both ends.
TEST_F(FsStatsTest, KeyTable) {
  const char* names[] = {"maxPath",        "backedUpObjs",     "expiredObjs",     "updatedObjs",
                         "totalLocalFiles", "totalServerFiles", "totalLocalDirs",  "totalServerDirs",
                         "maxDirDepth",    "totalBackupData",  "largestFileSize", "cacheDBSize",
                         "maxDirCount",    "maxDirName"};
  const int kinds[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 2};
  for (int k = 0; k < 14; ++k) {
    const char* key = nullptr;
    int kind = -1;
    EXPECT_EQ(1, getStanzaValueInfo(&key, &kind, k));
    EXPECT_STREQ(names[k], key);
    EXPECT_EQ(kinds[k], kind) << k;
  }
  const char* key = "x";
  int kind = 0;
  EXPECT_EQ(0, getStanzaValueInfo(&key, &kind, 14));
  EXPECT_STREQ("", key);
  EXPECT_EQ(3, kind);
  EXPECT_EQ(0, getStanzaValueInfo(&key, &kind, -1));
}

TEST_F(FsStatsTest, DumpWritesExactFileAndLoadReadsItBack) {
  fsStatsObject o("/home", 0);
  // The low 32 bits are 0x41, which is the 65 seen in the file and after loading.
  o.maxPath = 0x100000041ull;  // only 32 bits are stored
  o.backedUpObjs = 10;
  o.expiredObjs = 0;           // zero values are not written
  o.updatedObjs = 3;
  o.totalLocalFiles = 4;
  o.totalServerFiles = 5;
  o.totalLocalDirs = 6;
  o.totalServerDirs = 7;
  o.maxDirDepth = 8;
  o.maxDirCount = 9;
  o.totalBackupData = 123456789012ull;
  o.largestFileSize = 0;
  o.cacheDBSize = 42;
  strcpy(o.maxDirName, "/home/big");
  EXPECT_EQ(0, o.DumpStatsToIniFile());
  // Each value is written right after the header, so the last written comes first.
  EXPECT_EQ(
      "[fileSystemStatistics./home]\n"
      "maxDirName=/home/big\n"
      "cacheDBSize=42\n"
      "totalBackupData=123456789012\n"
      "maxDirCount=9\n"
      "maxDirDepth=8\n"
      "totalServerDirs=7\n"
      "totalLocalDirs=6\n"
      "totalServerFiles=5\n"
      "totalLocalFiles=4\n"
      "updatedObjs=3\n"
      "backedUpObjs=10\n"
      "maxPath=65\n",
      testReadFile(ini()));
  struct stat st;
  ASSERT_EQ(0, lstat(lck().c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The lock file has no permission bits at all. On Linux the superuser can open it all the same,
  // which is how the load below gets its lock.
  EXPECT_EQ(0u, st.st_mode & 07777);

  // A second object, so the values can only have come from the file. The two zero counters have no
  // line there and load as 0.
  fsStatsObject r("/home", 0);
  EXPECT_EQ(0, r.LoadStatsFromIniFile());
  EXPECT_EQ(65u, r.maxPath);
  EXPECT_EQ(10u, r.backedUpObjs);
  EXPECT_EQ(0u, r.expiredObjs);
  EXPECT_EQ(3u, r.updatedObjs);
  EXPECT_EQ(4u, r.totalLocalFiles);
  EXPECT_EQ(5u, r.totalServerFiles);
  EXPECT_EQ(6u, r.totalLocalDirs);
  EXPECT_EQ(7u, r.totalServerDirs);
  EXPECT_EQ(8u, r.maxDirDepth);
  EXPECT_EQ(9u, r.maxDirCount);
  EXPECT_EQ(123456789012ull, r.totalBackupData);
  EXPECT_EQ(0u, r.largestFileSize);
  EXPECT_EQ(42u, r.cacheDBSize);
  EXPECT_STREQ("/home/big", r.maxDirName);
}

TEST_F(FsStatsTest, ReadsHandWrittenFile) {
  writeIni(
      "[fileSystemStatistics./other]\nbackedUpObjs=99\n"
      "[fileSystemStatistics./data]\n"
      "backedUpObjs=0x10\n"
      "expiredObjs=010\n"
      "largestFileSize=18446744073709551615\n"
      "maxDirName=/data/x y\n");
  fsStatsObject o("/data", 0);
  EXPECT_EQ(0, o.LoadStatsFromIniFile());
  // The prefix decides the base: 0x10 is 16, and 010 is octal, so 8. The 99 in the stanza of
  // /other must not be picked up.
  EXPECT_EQ(16u, o.backedUpObjs);  // base detection for 32-bit values
  EXPECT_EQ(8u, o.expiredObjs);
  // The largest 64-bit value, 2 to the power of 64 less 1, has to survive the reading without a
  // sign or a cut.
  EXPECT_EQ(18446744073709551615ull, o.largestFileSize);
  EXPECT_STREQ("/data/x y", o.maxDirName);
  EXPECT_EQ(0u, o.updatedObjs);
}

TEST_F(FsStatsTest, MissingStanzaLoadsZeros) {
  writeIni("[fileSystemStatistics./other]\nbackedUpObjs=5\nmaxDirName=/o\n");
  fsStatsObject o("/home", 0);
  // A file without this stanza is no error: the load gives 0 and empty values, where a missing
  // file gives 104.
  EXPECT_EQ(0, o.LoadStatsFromIniFile());
  EXPECT_EQ(0u, o.backedUpObjs);
  EXPECT_STREQ("", o.maxDirName);
}

TEST_F(FsStatsTest, MissingFile) {
  fsStatsObject o("/home", 0);
  EXPECT_EQ(104, o.LoadStatsFromIniFile());
  statStanzaValue v;
  EXPECT_EQ(104, o.GetStatValueFromIniFile(&v, fsStatBackedUpObjs));
  // Kind 3 marks the value as holding nothing. The load functions below turn the failure into 0 or
  // null, so through them a missing file looks the same as an unset value.
  EXPECT_EQ(3, v.kind);
  EXPECT_EQ(0u, o.loadUint32Stat(fsStatBackedUpObjs));
  EXPECT_EQ(nullptr, o.loadStrPtrStat(fsStatMaxDirName));
  EXPECT_FALSE(exists(ini()));
}

TEST_F(FsStatsTest, CounterBackToZeroKeepsOldValue) {
  fsStatsObject o("/home", 0);
  o.backedUpObjs = 7;
  o.DumpStatsToIniFile();
  // A zero is not written, so the second dump leaves the line with 7 as it was. A counter cannot
  // be brought back to 0 this way.
  o.backedUpObjs = 0;
  o.DumpStatsToIniFile();
  EXPECT_EQ("[fileSystemStatistics./home]\nbackedUpObjs=7\n", testReadFile(ini()));
}

TEST_F(FsStatsTest, LargeCounterRoundTripsThroughNegativeText) {
  fsStatsObject o("/home", 0);
  // The number is written as signed 32-bit text: 3000000000 less 4294967296 is -1294967296.
  // Reading it back as unsigned restores the value.
  EXPECT_EQ(1, o.dumpUint32Stat(3000000000u, fsStatTotalLocalFiles));
  EXPECT_EQ("[fileSystemStatistics./home]\ntotalLocalFiles=-1294967296\n", testReadFile(ini()));
  EXPECT_EQ(3000000000u, o.loadUint32Stat(fsStatTotalLocalFiles));
  // The text for this one is -1, which must come back as a value and not be taken for a failure.
  EXPECT_EQ(1, o.dumpUint32Stat(0xFFFFFFFFu, fsStatMaxDirDepth));
  EXPECT_EQ(0xFFFFFFFFu, o.loadUint32Stat(fsStatMaxDirDepth));
}

TEST_F(FsStatsTest, KindMismatchAndUnknownKey) {
  fsStatsObject o("/home", 0);
  statStanzaValue v{};
  v.v.u32 = 5;
  EXPECT_EQ(-1, o.SetStatValueInIniFile(&v, 14));
  EXPECT_FALSE(exists(ini()));
  // The dump functions answer 1 when a value was written and 0 when it was not. A wrong kind, an
  // empty or null text and a zero all give 0, and none of them creates the file.
  EXPECT_EQ(0, o.dumpUint32Stat(5, fsStatMaxDirName));  // a number is not a text
  EXPECT_EQ(0, o.dumpStrPtrStat("x", fsStatBackedUpObjs));
  EXPECT_EQ(0, o.dumpStrPtrStat("", fsStatMaxDirName));
  EXPECT_EQ(0, o.dumpStrPtrStat(nullptr, fsStatMaxDirName));
  EXPECT_EQ(0, o.dumpUint64Stat(0, fsStatCacheDBSize));
  EXPECT_FALSE(exists(ini()));
  EXPECT_EQ(1, o.dumpUint64Stat(77, fsStatCacheDBSize));
  EXPECT_EQ(0u, o.loadUint32Stat(fsStatCacheDBSize));  // another kind
  EXPECT_EQ(77u, o.loadUint64Stat(fsStatCacheDBSize));
  EXPECT_EQ(-1, o.GetStatValueFromIniFile(&v, 14));
  EXPECT_EQ(-1, o.GetStatValueFromIniFile(&v, -3));
  // Numbers cross between the two numeric kinds as the key's kind formats them.
  EXPECT_EQ(1, o.dumpUint32Stat(5, fsStatTotalBackupData));
  EXPECT_EQ(5u, o.loadUint64Stat(fsStatTotalBackupData));
  // The key is a 32-bit one, so of 0x100000007 only the low part, 7, is kept.
  EXPECT_EQ(1, o.dumpUint64Stat(0x100000007ull, fsStatBackedUpObjs));
  EXPECT_EQ(7u, o.loadUint32Stat(fsStatBackedUpObjs));
}

TEST_F(FsStatsTest, NotSuperuser) {
  writeIni("[fileSystemStatistics./home]\nbackedUpObjs=5\n");
  fsStatsSetRealUidFn(notRoot);
  fsStatsObject o("/home", 0);
  // Differs from the 5 in the file, so both a load and a dump that went through would show.
  o.backedUpObjs = 9;
  EXPECT_EQ(928, o.LoadStatsFromIniFile());
  EXPECT_EQ(9u, o.backedUpObjs);  // nothing loaded
  EXPECT_EQ(928, o.DumpStatsToIniFile());
  EXPECT_EQ("[fileSystemStatistics./home]\nbackedUpObjs=5\n", testReadFile(ini()));
  // The user is checked before locking, so not even the lock file comes into being.
  EXPECT_FALSE(exists(lck()));
}

// Locks taken with fcntl belong to a process and do not conflict within it, so a child has to hold
// this one. It takes the lock, reports L through one pipe, and keeps it until a byte arrives on
// the other.
TEST_F(FsStatsTest, LockHeldByAnotherProcess) {
  writeIni("[fileSystemStatistics./home]\nbackedUpObjs=5\n");
  int toChild[2], toParent[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(toParent));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(lck().c_str(), O_WRONLY | O_CREAT, 0600);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    char c = (fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0) ? 'L' : 'E';
    if (write(toParent[1], &c, 1) != 1) _exit(1);
    if (read(toChild[0], &c, 1) != 1) _exit(1);
    // Leaves without running exit handlers or the rest of the test program, which belong to the
    // parent.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has reported, so the calls below are sure to meet a lock that is held.
  ASSERT_EQ(1, read(toParent[0], &c, 1));
  ASSERT_EQ('L', c);
  fsStatsObject o("/home", 0);
  statStanzaValue v;
  // A failed lock gives -1 here, and the dump below reports it as 0, its answer for nothing
  // written.
  EXPECT_EQ(-1, o.GetStatValueFromIniFile(&v, fsStatBackedUpObjs));
  EXPECT_EQ(0, o.dumpUint32Stat(6, fsStatBackedUpObjs));
  c = 'x';
  ASSERT_EQ(1, write(toChild[1], &c, 1));
  int st;
  // The child's locks end with the child, so the file is free once this returns.
  waitpid(child, &st, 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  // Still 5, so the dump of 6 that met the lock changed nothing.
  EXPECT_EQ(5u, o.loadUint32Stat(fsStatBackedUpObjs));
  // The mutex was released after the failures: a second object gets through.
  fsStatsObject o2("/home", 0);
  EXPECT_EQ(1, o2.dumpUint32Stat(6, fsStatBackedUpObjs));
}

// The lock file is opened as named, through a symbolic link too.
TEST_F(FsStatsTest, LockFileSymbolicLinkIsFollowed) {
  writeIni("[fileSystemStatistics./home]\nbackedUpObjs=5\n");
  std::string target = dir + "/elsewhere";
  // The link points to a file that does not exist yet. It is there after the load, so taking the
  // lock created the target and not a new file in place of the link.
  ASSERT_EQ(0, symlink(target.c_str(), lck().c_str()));
  fsStatsObject o("/home", 0);
  EXPECT_EQ(5u, o.loadUint32Stat(fsStatBackedUpObjs));
  EXPECT_TRUE(exists(target));
}

// Six threads write to one file, each into its own stanza and with its own object. Since a dump
// writes several values, one writer overwriting another's work would show as a missing or wrong
// number.
TEST_F(FsStatsTest, ThreadsWriteTheirOwnFileSystems) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      std::string fs = "/fs" + std::to_string(t);
      fsStatsObject o(fs.c_str(), 0);
      o.backedUpObjs = static_cast<uint32_t>(100 + t);
      o.totalBackupData = 1000 + static_cast<uint64_t>(t);
      snprintf(o.maxDirName, sizeof o.maxDirName, "%s/dir", fs.c_str());
      o.DumpStatsToIniFile();
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string fs = "/fs" + std::to_string(t);
    fsStatsObject o(fs.c_str(), 0);
    ASSERT_EQ(0, o.LoadStatsFromIniFile());
    EXPECT_EQ(static_cast<uint32_t>(100 + t), o.backedUpObjs) << fs;
    EXPECT_EQ(1000u + t, o.totalBackupData) << fs;
    EXPECT_EQ(fs + "/dir", o.maxDirName);
  }
}

TEST_F(FsStatsTest, LockWithoutGlobalInitFails) {
  // Locking needs the global state, so it gives -1 without it. The state is made again below,
  // which also leaves TearDown something to destroy.
  statsGlobalDestroy();
  fsStatsObject o("/home", 0);
  EXPECT_EQ(-1, o.LockStatsFile());
  ASSERT_EQ(0, statsGlobalInit());
  EXPECT_EQ(0, o.LockStatsFile());
  EXPECT_EQ(0, o.UnlockStatsFile());
}

}  // namespace
