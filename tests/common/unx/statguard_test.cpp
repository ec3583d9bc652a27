// Hung-NFS stat guard: direct calls, the stat thread, time-outs and abandoned threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/unx/statguard.h"
#include "common/ut/base/rc.h"
#include "unxtest_util.h"

namespace {

// A call that blocks while its path begins with "/stuck", until released; other
// "/fake/N" paths answer a stat record whose size is N.
struct Seam {
  // Guards released; cv tells blocked calls that it changed.
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> stuckEntered{0};
  std::atomic<int> stuckReturned{0};
  // Calls running at this moment, with the highest number ever seen at once in maxInside.
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
};
// seamCall is a plain function without a context argument, so it finds the current test's Seam
// here. Set in SetUp and cleared at the end of TearDown.
Seam* gSeam = nullptr;

int seamCall(int op, const char* path, int, void* result) {
  int now = ++gSeam->inside;
  int seen = gSeam->maxInside.load();
  // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once this
  // thread has stored now or another has stored at least as much.
  while (now > seen && !gSeam->maxInside.compare_exchange_weak(seen, now)) {
  }
  int rc = 0;
  if (strncmp(path, "/stuck", 6) == 0) {
    ++gSeam->stuckEntered;
    {
      std::unique_lock<std::mutex> lock(gSeam->m);
      gSeam->cv.wait(lock, [] { return gSeam->released; });
    }
    // A late answer: written only into the abandoned thread's own record.
    if (op == NFS_OP_STAT || op == NFS_OP_LSTAT) static_cast<struct stat*>(result)->st_size = 0xDEAD;
    ++gSeam->stuckReturned;
  } else if (strncmp(path, "/fake/", 6) == 0) {
    // Only these two operations fill a struct stat; for the others a fake path succeeds and leaves
    // the result untouched.
    if (op == NFS_OP_STAT || op == NFS_OP_LSTAT) {
      // The six characters of "/fake/" are skipped, so "/fake/42" gives a size of 42.
      static_cast<struct stat*>(result)->st_size = atoi(path + 6);
      // Keeps the call inside for a moment, so that overlapping calls would show up in maxInside.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else if (strcmp(path, "/missing") == 0) {
    // Set on whichever thread runs the call, so the number has to be carried over to reach the
    // caller.
    errno = ENOENT;
    rc = -1;
  }
  --gSeam->inside;
  return rc;
}

class StatGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeam = &seam;
    char tmpl[] = "/tmp/statguardXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The link points to the directory itself, so one path tells the calls apart: stat sees a
    // directory, lstat sees a link.
    link = dir + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  }
  // The order matters. Stuck calls are released first, or their threads would never end; then the
  // idle thread is let go and the count must reach 0. gSeam is cleared last because a thread still
  // in seamCall reads through it.
  void TearDown() override {
    release();
    virtStatCleanUp();
    EXPECT_TRUE(testWaitFor([] { return psNfsStatThreadsAlive() == 0; })) << "stat threads left running";
    psNfsSetStatCall(nullptr);
    psNfsSetTimeout(0);
    unlink(link.c_str());
    rmdir(dir.c_str());
    gSeam = nullptr;
  }
  void release() {
    // Changing the flag under the lock means a call that has just tested it cannot miss the
    // wake-up. A second release, as when a test has already called it, does no harm.
    std::lock_guard<std::mutex> lock(seam.m);
    seam.released = true;
    seam.cv.notify_all();
  }
  Seam seam;
  std::string dir, link;
};

// A timeout of 0 makes the call on the caller's own thread, any other value here goes through the
// stat thread. The two expectations are checked only for stat and lstat.
struct OpCase {
  const char* name;
  int timeout;
  int operation;
  bool onLink;
  bool expectDir;
  bool expectLink;
};

TEST_F(StatGuardTest, RealCallsWithAndWithoutStatThread) {
  const OpCase cases[] = {
      {"stat direct", 0, NFS_OP_STAT, false, true, false},
      {"lstat of link direct", 0, NFS_OP_LSTAT, true, false, true},
      {"stat of link direct", 0, NFS_OP_STAT, true, true, false},
      {"stat threaded", 2, NFS_OP_STAT, false, true, false},
      {"lstat of link threaded", 2, NFS_OP_LSTAT, true, false, true},
      {"statvfs threaded", 2, NFS_OP_STATVFS, false, false, false},
      {"statfs threaded", 2, NFS_OP_STATFS, false, false, false},
      {"statvfs direct", 0, NFS_OP_STATVFS, false, false, false},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    psNfsSetTimeout(c.timeout);
    // One buffer that fits whichever record the operation fills. It is zeroed for each case, so a
    // nonzero block count or file system type proves that the call wrote it.
    union {
      struct stat st;
      struct statvfs vfs;
      struct statfs fs;
    } out;
    memset(&out, 0, sizeof(out));
    // The preset -5 shows that a successful call really stores 0 as the error number.
    int err = -5;
    const std::string& p = c.onLink ? link : dir;
    ASSERT_EQ(zorNFSsyscalls(p.c_str(), 0, &out, c.operation, &err), 0);
    EXPECT_EQ(err, 0);
    if (c.operation == NFS_OP_STAT || c.operation == NFS_OP_LSTAT) {
      EXPECT_EQ(S_ISDIR(out.st.st_mode), c.expectDir);
      EXPECT_EQ(S_ISLNK(out.st.st_mode), c.expectLink);
    } else if (c.operation == NFS_OP_STATVFS) {
      EXPECT_GT(out.vfs.f_blocks, 0u);
    } else {
      EXPECT_NE(out.fs.f_type, 0);
    }
  }
  // Four cases went through a stat thread, and all of them shared the same one. It stays alive
  // through the direct case at the end.
  EXPECT_EQ(psNfsStatThreadsAlive(), 1);
}

TEST_F(StatGuardTest, SystemErrorsPassThrough) {
  for (int timeout : {0, 2}) {
    SCOPED_TRACE(timeout);
    psNfsSetTimeout(timeout);
    struct stat st;
    int err = 0;
    EXPECT_EQ(zorNFSsyscalls((dir + "/none").c_str(), 0, &st, NFS_OP_STAT, &err), -1);
    EXPECT_EQ(err, ENOENT);
  }
}

TEST_F(StatGuardTest, UnknownOperationIsInvalid) {
  for (int timeout : {0, 2}) {
    SCOPED_TRACE(timeout);
    psNfsSetTimeout(timeout);
    struct stat st;
    int err = 0;
    EXPECT_EQ(zorNFSsyscalls(dir.c_str(), 0, &st, 4, &err), -1);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(zorNFSsyscalls(dir.c_str(), 0, &st, -1, &err), -1);
    EXPECT_EQ(err, EINVAL);
  }
  // Calls the worker routine directly: it reports through the record's result and errNo.
  virtfs rec;
  rec.operation = 9;
  rec.path = "/";
  DoStat(&rec);
  EXPECT_EQ(rec.result, -1);
  EXPECT_EQ(rec.errNo, EINVAL);
}

TEST_F(StatGuardTest, TimeOutThenNextRequestIsUntouchedByTheLateAnswer) {
  psNfsSetStatCall(seamCall);
  psNfsSetTimeout(1);

  struct stat first;
  memset(&first, 0, sizeof(first));
  int err = 0;
  EXPECT_EQ(zorNFSsyscalls("/stuck/a", 0, &first, NFS_OP_STAT, &err), -1);
  EXPECT_EQ(err, ESTALE);
  // Shows that the time-out came from a call that had really started and not from a request that
  // was never picked up.
  EXPECT_EQ(seam.stuckEntered.load(), 1);
  EXPECT_EQ(first.st_size, 0) << "a timed-out call leaves the caller's record alone";

  // The second request gets a fresh stat thread and its own answer.
  struct stat second;
  memset(&second, 0, sizeof(second));
  err = -5;
  ASSERT_EQ(zorNFSsyscalls("/fake/42", 0, &second, NFS_OP_STAT, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(second.st_size, 42);
  EXPECT_EQ(psNfsStatThreadsAlive(), 2);  // the stuck one and the new one

  // Release the stuck call: it finishes and leaves without touching anything else.
  release();
  // Both conditions are needed, because the counter rises inside the call, before the abandoned
  // thread has ended.
  ASSERT_TRUE(testWaitFor([&] { return seam.stuckReturned.load() == 1 && psNfsStatThreadsAlive() == 1; }));
  EXPECT_EQ(second.st_size, 42);
  EXPECT_EQ(first.st_size, 0);

  // Its late tap can never be taken for the answer of a later request.
  for (int i = 1; i <= 5; ++i) {
    struct stat next;
    memset(&next, 0, sizeof(next));
    std::string p = "/fake/" + std::to_string(100 + i);
    ASSERT_EQ(zorNFSsyscalls(p.c_str(), 0, &next, NFS_OP_STAT, &err), 0);
    // Sizes 101 to 105 differ from each other, from 42 and from the late 0xDEAD, so an answer
    // meant for another request would be noticed.
    EXPECT_EQ(next.st_size, 100 + i);
  }
  EXPECT_EQ(psNfsStatThreadsAlive(), 1);
}

TEST_F(StatGuardTest, SeamErrorsKeepTheirNumber) {
  psNfsSetStatCall(seamCall);
  psNfsSetTimeout(1);
  struct stat st;
  int err = 0;
  EXPECT_EQ(zorNFSsyscalls("/missing", 0, &st, NFS_OP_STAT, &err), -1);
  EXPECT_EQ(err, ENOENT);
  // The same setting must still serve a good call after a failed one.
  EXPECT_EQ(zorNFSsyscalls("/fake/7", 0, &st, NFS_OP_STAT, &err), 0);
  EXPECT_EQ(st.st_size, 7);
}

TEST_F(StatGuardTest, ConcurrentCallersAreServedOneAfterTheOther) {
  psNfsSetStatCall(seamCall);
  psNfsSetTimeout(5);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 20; ++i) {
        // Unique for each of the 80 calls, for example 3005 for thread 3 and round 5, so a caller
        // that got another's answer counts as wrong.
        int n = t * 1000 + i;
        struct stat st;
        memset(&st, 0, sizeof(st));
        int err = 0;
        std::string p = "/fake/" + std::to_string(n);
        if (zorNFSsyscalls(p.c_str(), 0, &st, NFS_OP_STAT, &err) != 0 || st.st_size != n) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Four threads called at once, yet never more than one call was inside the seam.
  EXPECT_EQ(seam.maxInside.load(), 1);
}

TEST_F(StatGuardTest, CleanUpEndsAnIdleStatThread) {
  psNfsSetTimeout(2);
  struct stat st;
  int err = 0;
  ASSERT_EQ(zorNFSsyscalls(dir.c_str(), 0, &st, NFS_OP_STAT, &err), 0);
  EXPECT_EQ(psNfsStatThreadsAlive(), 1);
  virtStatCleanUp();
  EXPECT_TRUE(testWaitFor([] { return psNfsStatThreadsAlive() == 0; }));
  // The next call starts a new one.
  ASSERT_EQ(zorNFSsyscalls(dir.c_str(), 0, &st, NFS_OP_STAT, &err), 0);
  EXPECT_EQ(psNfsStatThreadsAlive(), 1);
}

// Descriptors of this process that are pipes.
int pipesOpen() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    // readlink adds no terminating zero, so the buffer is zeroed and one byte is held back. An
    // unused descriptor makes it fail and is not counted.
    char target[64] = {0};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "pipe:", 5) == 0) ++n;
  }
  return n;
}

TEST_F(StatGuardTest, TheStatThreadTalksOverTwoPipesAndClosesThemWhenLetGo) {
  psNfsSetTimeout(2);
  // Only the difference counts, because the test runner may hold pipes of its own.
  const int before = pipesOpen();
  struct stat st;
  int err = 0;
  ASSERT_EQ(zorNFSsyscalls(dir.c_str(), 0, &st, NFS_OP_STAT, &err), 0);
  EXPECT_EQ(pipesOpen(), before + 4) << "a request pipe and an answer pipe, both ends of each";
  virtStatCleanUp();
  EXPECT_TRUE(testWaitFor([] { return psNfsStatThreadsAlive() == 0; }));
  EXPECT_EQ(pipesOpen(), before);
}

TEST(TryOnTap, Cases) {
  EXPECT_EQ(tryOnTap(-1, TAP_RECEIVE, 1), -1);
  EXPECT_EQ(errno, EBADF);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Direction 2 is neither receive nor send.
  EXPECT_EQ(tryOnTap(fds[0], 2, 1), -1);
  EXPECT_EQ(tryOnTap(fds[0], TAP_RECEIVE, 1), RC_TIMEOUT);
  EXPECT_EQ(tryOnTap(fds[0], TAP_SEND, 1), 0);
  // Nothing else writes to the pair, so this succeeds only because the send above put something
  // in.
  EXPECT_EQ(tryOnTap(fds[1], TAP_RECEIVE, 1), 0);
  close(fds[1]);
  // The closed peer is reported as -1 with EPIPE in both directions, although a plain read would
  // merely return 0 at the end of the stream.
  EXPECT_EQ(tryOnTap(fds[0], TAP_RECEIVE, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(tryOnTap(fds[0], TAP_SEND, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[0]);
}

}  // namespace
