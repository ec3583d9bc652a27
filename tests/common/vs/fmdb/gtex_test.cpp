// The named lock: one object per name and process, a hold count, and exclusion of
// other processes through the lock file, with the time-out of the wait.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/vs/fmdb/gtex.h"
#include "fmdb_test_util.h"
#include "tests/common/test_trace_file.h"

namespace {

using fmdbtest::TempDir;

// Runs the named lock against lock files in a temporary folder, which the fixture sets as the lock
// directory before each test body. The usual path is gtexInit for the object of a name, gtexLock
// and gtexUnlock to move its hold count, and gtexDestroy to give the reference back. Exclusion
// between processes is checked with a helper program run as a child, whose output and input lines
// keep the two processes in a known order. The factory and its list are static and shared by the
// whole process, so the tests lock under names of their own.
class Gtex : public ::testing::Test {
 protected:
  void SetUp() override { gtexSetLockDirectory(dir.path().c_str()); }
  TempDir dir;
};

TEST_F(Gtex, ATimeOutBelowTwoIsRefusedAndChangesNothing) {
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\TimeoutRow"), 0);
  EXPECT_EQ(gtexLock(g, 0), RC_INVALID_PARM);
  // The limit lies between 1 and 2: both refused calls leave the count at 0, and 2 is accepted.
  EXPECT_EQ(gtexLock(g, 1), RC_INVALID_PARM);
  EXPECT_EQ(g->holds(), 0);
  EXPECT_EQ(gtexLock(g, 2), 0);
  EXPECT_EQ(g->holds(), 1);
  EXPECT_EQ(gtexUnlock(g), 0);
  EXPECT_EQ(gtexDestroy(g), 0);
}

// A first hold and the last release are traced step by step, the holder named by its id.
TEST_F(Gtex, AFirstHoldAndTheLastReleaseAreTracedWithTheHolder) {
  TestTraceFile trace("GENERAL");
  ASSERT_TRUE(trace.ok());
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\TraceRow"), 0);
  ASSERT_EQ(gtexLock(g, 5), 0);
  EXPECT_EQ(gtexUnlock(g), 0);
  EXPECT_EQ(gtexDestroy(g), 0);
  const std::string text = trace.text();
  // C++ and the regular expression each halve the backslashes, so the four before TraceRow match
  // the single one in the name.
  const char* const tag = "gtex \\[Global\\\\TraceRow\\] tid:[0-9]+ ";
  // The messages show how a hold works: the first Lock starts a thread and waits for it to report
  // the lock, and the last Unlock waits for that thread to signal its exit. The holder's id must
  // start with 1 to 9, so an id of 0 fails. Each pattern is searched for on its own, so their
  // order is not checked.
  for (const std::string& want :
       {std::string("gtex::Lock ") + tag + "created new thread",
        std::string("gtex::Lock ") + tag + "is waiting for thread [1-9][0-9]* to set the lockedCondition",
        std::string("gtex::Unlock ") + tag + "about to wait for outer mutex",
        std::string("gtex::Unlock ") + tag + "waiting for thread [1-9][0-9]* to signal the exit condition\\.",
        std::string("gtex::Unlock ") + tag + "thread [1-9][0-9]* has signaled the exit condition\\."})
    EXPECT_TRUE(std::regex_search(text, std::regex(want))) << want << "\n" << text;
}

TEST_F(Gtex, BadArgumentsGetTheirCodes) {
  EXPECT_EQ(gtexInit(nullptr, "x"), RC_INVALID_PARM);
  // A null object gives -1 here, not the RC_INVALID_PARM that gtexInit returns for a null result
  // pointer.
  EXPECT_EQ(gtexDestroy(nullptr), -1);
}

TEST_F(Gtex, OneObjectPerNameWithCountedReferencesAndExactNames) {
  gtex *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(gtexInit(&a, "Global\\Same"), 0);
  ASSERT_EQ(gtexInit(&b, "Global\\Same"), 0);
  // Differs from the first name only in the case of one letter and must still get an object of its
  // own.
  ASSERT_EQ(gtexInit(&c, "Global\\same"), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->references(), 2);
  // Takes the count from 2 to 1. a and b point to the same object, which has to live on until b is
  // given back too.
  EXPECT_EQ(gtexDestroy(a), 0);
  EXPECT_EQ(b->references(), 1);
  EXPECT_EQ(gtexLock(b, 2), 0);  // still usable
  gtexUnlock(b);
  EXPECT_EQ(gtexDestroy(b), 0);
  EXPECT_EQ(gtexDestroy(c), 0);
}

TEST_F(Gtex, HoldsOfTwoThreadsCountAndTheLastUnlockReleasesWhicheverThreadMakesIt) {
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\Threads"), 0);
  int rc1 = -1, rc2 = -1;
  std::thread t1([&] { rc1 = gtexLock(g, 5); });
  std::thread t2([&] { rc2 = gtexLock(g, 5); });
  // Both joins come before rc1 and rc2 are read, since the threads write them.
  t1.join();
  t2.join();
  EXPECT_EQ(rc1, 0);
  EXPECT_EQ(rc2, 0);
  EXPECT_EQ(g->holds(), 2);
  // A third thread, which took no hold itself, gives one back: the count goes from 2 to 1 and the
  // lock stays with the process.
  std::thread([&] { gtexUnlock(g); }).join();
  EXPECT_EQ(g->holds(), 1);
  // Another process still cannot take it.
  {
    dbtest::Child c({fmdbtest::helper(), "lock", dir.path(), "Global\\Threads", "2"});
    // The helper prints the return code of its lock call; 964 is the time-out, here after its two
    // seconds.
    EXPECT_EQ(c.readLine(), "locked 964");
    c.writeLine("");
    EXPECT_EQ(c.wait(), 0);
  }
  gtexUnlock(g);
  EXPECT_EQ(g->holds(), 0);
  gtexDestroy(g);
}

TEST_F(Gtex, UnlockOfALockNotHeldReturnsZeroAndKeepsTheCountAtZero) {
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\NotHeld"), 0);
  EXPECT_EQ(gtexUnlock(g), 0);
  EXPECT_EQ(g->holds(), 0);
  gtexDestroy(g);
}

TEST_F(Gtex, AnotherProcessHoldingTheLockMakesTheWaitEndWith964) {
  dbtest::Child holder({fmdbtest::helper(), "lock", dir.path(), "Global\\FmDbNodeProxyLock", "5"});
  // Waiting for this line makes sure that the other process has the lock before this one tries for
  // it.
  ASSERT_EQ(holder.readLine(), "locked 0");
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\FmDbNodeProxyLock"), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gtexLock(g, 2), RC_TIMEOUT);
  // The bound is 100 ms below the two seconds asked for, which leaves room for a wait that ends
  // slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
  EXPECT_EQ(g->holds(), 0);
  holder.writeLine("");
  EXPECT_EQ(holder.wait(), 0);
  // The same object can be locked after its time-out, once the holder has ended.
  EXPECT_EQ(gtexLock(g, 30), 0);
  gtexUnlock(g);
  gtexDestroy(g);
}

TEST_F(Gtex, AHolderKilledWithSigkillLetsTheLockGo) {
  dbtest::Child holder({fmdbtest::helper(), "lock", dir.path(), "Global\\Killed", "5"});
  ASSERT_EQ(holder.readLine(), "locked 0");
  holder.kill9();
  // A child ended by a signal gives -1. Waiting for it first means the process is gone before the
  // lock is tried, and as SIGKILL lets no release code run, only the system's own clean-up can
  // have freed the lock.
  EXPECT_EQ(holder.wait(), -1);
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\Killed"), 0);
  EXPECT_EQ(gtexLock(g, 30), 0);
  gtexUnlock(g);
  gtexDestroy(g);
}

// The lock files are the client's own: readable and writable by their owner only,
// whatever the process's file-creation mask lets through.
TEST_F(Gtex, LockFilesAreMadeForTheirOwnerOnly) {
  // With an empty mask the mode asked for at creation shows unchanged; a mask of 077 would make
  // even 0666 look like 0600.
  const mode_t saved = umask(0);
  for (const char* name : {"Global\\FmDbNodesLock", "Global\\FmDbFsLock", "Global\\FmDbObjectsLock"}) {
    SCOPED_TRACE(name);
    gtex* g = nullptr;
    ASSERT_EQ(gtexInit(&g, name), 0);
    ASSERT_EQ(gtexLock(g, 2), 0);
    char file[1400];
    ASSERT_TRUE(gtexLockFileName(name, file, sizeof file));
    struct stat st {};
    EXPECT_EQ(stat(file, &st), 0) << file;
    // The mask drops the file type and keeps the permission and special bits: 0100600 becomes
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    EXPECT_EQ(gtexUnlock(g), 0);
    EXPECT_EQ(gtexDestroy(g), 0);
  }
  umask(saved);
}

TEST_F(Gtex, LockFileNamesEncodeEveryCharacterThatCouldChangeTheFolder) {
  char out[512];
  ASSERT_TRUE(gtexLockFileName("Global\\FmDbObjectsLock__../x/y_0000", out, sizeof out));
  // The backslash becomes %5C and each slash %2F. The dots may stay, because without a slash they
  // are just part of one file name.
  EXPECT_EQ(std::string(out), dir.path() + "/Global%5CFmDbObjectsLock__..%2Fx%2Fy_0000.gtex");
}

}  // namespace

namespace {

TEST_F(Gtex, TakingTheFactoryDownDestroysHeldObjectsAndTheNextInitStartsAfresh) {
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\Factory"), 0);
  ASSERT_EQ(gtexInit(&g, "Global\\Factory"), 0);
  ASSERT_EQ(g->references(), 2);
  ASSERT_EQ(gtexLock(g, 2), 0);
  gtex::destroyFactory();  // releases the hold instead of waiting for it
  gtex::destroyFactory();  // a second call finds nothing to do
  gtex* again = nullptr;
  ASSERT_EQ(gtexInit(&again, "Global\\Factory"), 0);
  // One reference, not three: the object is new and the two earlier references went with the old
  // factory. g must not be used from here on.
  EXPECT_EQ(again->references(), 1);
  EXPECT_EQ(again->holds(), 0);
  EXPECT_EQ(gtexLock(again, 2), 0);
  EXPECT_EQ(gtexUnlock(again), 0);
  EXPECT_EQ(gtexDestroy(again), 0);
}

}  // namespace

namespace {

// The factory's list holds one object per name, found by the exact name under the
// factory mutex, and loses it with its last reference.
TEST_F(Gtex, TheFactoryListHoldsEachObjectUnderItsExactName) {
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, "Global\\ListedRow"), 0);
  EXPECT_EQ(gtex::factoryCreated, 1);
  EXPECT_EQ(gtex::factoryMutexCreated, 1);
  auto find = [](const char* name) -> gtex* {
    // The list is shared, so it is searched under the mutex; the guard ends with the lambda,
    // before gtexDestroy is called below.
    std::lock_guard<std::mutex> lk(gtex::factoryMutex);
    llNode_t* n = gtex::gtexList->llFindItem(gtex::gtexList, const_cast<char*>(name), gtex::search);
    return n ? static_cast<gtex*>(gtex::gtexList->llGetData(gtex::gtexList, n)) : nullptr;
  };
  EXPECT_EQ(find("Global\\ListedRow"), g);
  EXPECT_EQ(find("Global\\listedrow"), nullptr);
  EXPECT_EQ(gtex::search(g, const_cast<char*>("Global\\ListedRow")), DS_CMP_EQUAL);
  // The object's name is compared with the key, in that order: L comes after A, so the result is
  // greater, and before Z, so it is less.
  EXPECT_EQ(gtex::search(g, const_cast<char*>("Global\\A")), DS_CMP_GREATER);
  EXPECT_EQ(gtex::search(g, const_cast<char*>("Global\\Z")), DS_CMP_LESS);
  EXPECT_EQ(gtexDestroy(g), 0);
  EXPECT_EQ(find("Global\\ListedRow"), nullptr);
}

}  // namespace
