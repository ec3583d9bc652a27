/*
 * Runs psFileLock against real files in a temporary folder that the fixture makes before a test
 * and removes after it. Locks taken by one process do not conflict with each other here, so
 * contention has to come from Holder, which forks a child that takes the lock. The child reports
 * its result over one pipe and then waits on a second one, so the lock stays held while the test
 * looks at it. A test constructs the child, checks locked(), and calls release() to let it go and
 * collect its exit status.
 */
#include "common/unx/lockfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/common/test_files.h"

namespace {

class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, which is why it
    // is given the string's own writable buffer.
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/lockfile_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// A child process that takes the lock, says so, and holds it until told to go.
class Holder {
 public:
  // Blocks until the child has sent its byte, so once the constructor returns the lock is either
  // held or refused. Here wait is 0 to give up at once when another process has the lock and 1 to
  // wait for it.
  Holder(const std::string& file, int wait) {
    if (pipe(up_) != 0 || pipe(down_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      psFileLock l;
      char c = l.createLockFile(file.c_str()) && l.lockExclusive(wait) ? 'L' : 'F';
      // The child leaves through _exit so that it does not run the exit handlers or flush the
      // buffered output it inherited from the test process. The codes 2 and 3 tell a failed report
      // from a failed wait.
      if (write(up_[1], &c, 1) != 1) _exit(2);
      if (read(down_[0], &c, 1) != 1) _exit(3);
      l.closeLockFile();
      _exit(0);
    }
    char c = 0;
    ok_ = read(up_[0], &c, 1) == 1 && c == 'L';
  }
  bool locked() const { return ok_; }
  // The child waits for this byte even after reporting 'F'. A result of 0 means it closed the lock
  // file and ended normally; -1 means the byte could not be sent or the child did not exit by
  // itself. When this returns 0 the child is gone, so its lock is gone too.
  int release() {  // exit status of the child
    char c = 'G';
    if (write(down_[1], &c, 1) != 1) return -1;
    int st = 0;
    waitpid(pid_, &st, 0);
    for (int fd : {up_[0], up_[1], down_[0], down_[1]}) close(fd);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  int up_[2];
  int down_[2];
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace

TEST_F(LockFile, FreshObjectIsClosed) {
  psFileLock l;
  EXPECT_EQ(l.descriptor(), -1);
  EXPECT_EQ(l.lastResult(), 0);
}

TEST_F(LockFile, MissingFileIsCreated) {
  psFileLock l;
  ASSERT_EQ(l.createLockFile(path("a.lck").c_str()), 1);
  EXPECT_GE(l.descriptor(), 0);
  struct stat st;
  ASSERT_EQ(stat(path("a.lck").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  l.closeLockFile();
  EXPECT_EQ(l.descriptor(), -1);
}

TEST_F(LockFile, ExistingFileIsNotTruncated) {
  { std::ofstream(path("b.lck")) << "keep me"; }
  psFileLock l;
  ASSERT_EQ(l.createLockFile(path("b.lck").c_str()), 1);
  EXPECT_EQ(l.lockExclusive(0), 1);
  EXPECT_EQ(l.unlock(), 1);
  l.closeLockFile();
  EXPECT_EQ(testReadFile(path("b.lck")), "keep me");
}

TEST_F(LockFile, SecondCreateKeepsTheFirstDescriptor) {
  psFileLock l;
  ASSERT_EQ(l.createLockFile(path("c.lck").c_str()), 1);
  const int fd = l.descriptor();
  EXPECT_EQ(l.createLockFile(path("other.lck").c_str()), 0);
  EXPECT_EQ(l.descriptor(), fd);
  // The refusal has to come before the second name is opened, or an empty other.lck would be left
  // behind.
  EXPECT_NE(access(path("other.lck").c_str(), F_OK), 0);
  l.closeLockFile();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // really closed, not lost
}

struct BadName {
  const char* name;
  int setup;  // 0 none, 1 symbolic link to a file, 2 directory, 3 FIFO, 4 hard link
  int err;
};

class LockFileRefused : public LockFile, public ::testing::WithParamInterface<BadName> {};

TEST_P(LockFileRefused, IsNotOpened) {
  const BadName& b = GetParam();
  const std::string victim = path("victim");
  { std::ofstream(victim) << "secret"; }
  const std::string p = path("x.lck");
  switch (b.setup) {
    case 1: ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0); break;
    case 2: ASSERT_EQ(mkdir(p.c_str(), 0700), 0); break;
    case 3: ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); break;
    case 4: ASSERT_EQ(link(victim.c_str(), p.c_str()), 0); break;
    default: break;
  }
  psFileLock l;
  // Setup 0 leaves x.lck unmade and passes an empty name, while the other values pass the object
  // just made at x.lck.
  EXPECT_EQ(l.createLockFile(b.setup == 0 ? "" : p.c_str()), 0);
  EXPECT_EQ(l.descriptor(), -1);
  EXPECT_EQ(l.lastResult(), b.err);
  EXPECT_EQ(testReadFile(victim), "secret");
}

// The name field becomes part of the test's name, so it may hold only characters that GoogleTest
// accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Names, LockFileRefused,
                         ::testing::Values(BadName{"EmptyName", 0, EACCES}, BadName{"Directory", 2, EISDIR}),
                         [](const auto& info) { return std::string(info.param.name); });

// An existing lock file that is a symbolic or a second hard link to a file is opened
// and locked; nothing is written to the file.
TEST_F(LockFile, ALinkedLockFileIsLockedAndLeftAsItIs) {
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    const std::string victim = path("victim");
    { std::ofstream(victim) << "secret"; }
    const std::string p = path("x.lck");
    // The second round finds the symbolic link of the first, and link() would fail with EEXIST on
    // it. In the first round there is nothing to remove and the result is ignored.
    unlink(p.c_str());
    ASSERT_EQ(symbolic ? symlink(victim.c_str(), p.c_str()) : link(victim.c_str(), p.c_str()), 0);
    psFileLock l;
    EXPECT_EQ(l.createLockFile(p.c_str()), 1);
    EXPECT_GE(l.descriptor(), 0);
    l.closeLockFile();
    EXPECT_EQ(testReadFile(victim), "secret");
  }
}

// Opened for update, a FIFO neither blocks nor is refused.
TEST_F(LockFile, AFifoIsOpenedWithoutBlocking) {
  const std::string p = path("f.lck");
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  psFileLock l;
  EXPECT_EQ(l.createLockFile(p.c_str()), 1);
  EXPECT_EQ(l.lastResult(), 0);
  l.closeLockFile();
}

// A refused second create still clears the result of the last call.
TEST_F(LockFile, SecondCreateClearsTheLastResult) {
  psFileLock l;
  ASSERT_EQ(l.createLockFile(path("d.lck").c_str()), 1);
  Holder h(path("d.lck"), 1);
  ASSERT_TRUE(h.locked());
  // The child holds the lock, so this call without waiting fails and leaves -1, a value that the
  // refused create below must replace with 0.
  EXPECT_EQ(l.lockExclusive(0), 0);
  EXPECT_EQ(l.lastResult(), -1);
  EXPECT_EQ(l.createLockFile(path("d.lck").c_str()), 0);
  EXPECT_EQ(l.lastResult(), 0);
  // The object is still open, so the wide form is refused as well. A result of 0 instead of an
  // errno shows that the name was not tried.
  const std::wstring w(L"/nowhere.lck");
  EXPECT_EQ(l.createLockFile(w.c_str()), 0);
  EXPECT_EQ(l.lastResult(), 0);
  EXPECT_EQ(h.release(), 0);
  l.closeLockFile();
}

TEST_F(LockFile, MissingDirectoryGivesItsErrno) {
  psFileLock l;
  EXPECT_EQ(l.createLockFile(path("no/such.lck").c_str()), 0);
  EXPECT_EQ(l.lastResult(), ENOENT);
}

TEST_F(LockFile, WideNameIsConverted) {
  psFileLock l;
  const std::string p = path("wide.lck");
  const std::wstring w(p.begin(), p.end());
  ASSERT_EQ(l.createLockFile(w.c_str()), 1);
  EXPECT_EQ(access(p.c_str(), F_OK), 0);
  l.closeLockFile();
  // A single component of 1400 characters is beyond the usual limit of 255. The object was closed
  // just before, so the refusal is due to the name and not to an open descriptor.
  const std::wstring tooLong(1400, L'a');
  EXPECT_EQ(l.createLockFile(tooLong.c_str()), 0);
  EXPECT_EQ(l.lastResult(), ENAMETOOLONG);
}

TEST_F(LockFile, OwnLockDoesNotCountAsLocked) {
  psFileLock l;
  ASSERT_EQ(l.createLockFile(path("own.lck").c_str()), 1);
  ASSERT_EQ(l.lockExclusive(0), 1);
  // isLocked reports locks of other processes, so a caller cannot use it to ask whether it holds
  // the lock itself. POSIX record locks behave the same way.
  EXPECT_EQ(l.isLocked(), 0);
  psFileLock again;  // a second descriptor of the same process does not conflict either
  ASSERT_EQ(again.createLockFile(path("own.lck").c_str()), 1);
  EXPECT_EQ(again.lockExclusive(0), 1);
  again.closeLockFile();
  l.closeLockFile();
}

TEST_F(LockFile, OtherProcessExcludesUntilItUnlocks) {
  const std::string p = path("shared.lck");
  psFileLock l;
  ASSERT_EQ(l.createLockFile(p.c_str()), 1);
  Holder child(p, 1);
  ASSERT_TRUE(child.locked());
  EXPECT_EQ(l.isLocked(), 1);
  // Cleared so that the check below sees the errno of this attempt and not an older one. POSIX
  // allows either value for a lock held elsewhere.
  errno = 0;
  EXPECT_EQ(l.lockExclusive(0), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
  EXPECT_EQ(l.lastResult(), -1);

  // Starts at -1, which is neither the 0 of a failure nor the 1 of a grant, so the check below can
  // tell that the waiter has not finished.
  std::atomic<int> got{-1};
  std::thread waiter([&] { got = l.lockExclusive(1); });
  EXPECT_EQ(got.load(), -1);  // cannot have been granted while the child holds it
  EXPECT_EQ(child.release(), 0);
  // The waiter uses the same object, so it has to end before this thread calls isLocked and unlock
  // on it.
  waiter.join();
  EXPECT_EQ(got.load(), 1);
  EXPECT_EQ(l.isLocked(), 0);
  EXPECT_EQ(l.unlock(), 1);
  l.closeLockFile();
}

TEST_F(LockFile, ClosingDropsTheLock) {
  const std::string p = path("drop.lck");
  psFileLock l;
  ASSERT_EQ(l.createLockFile(p.c_str()), 1);
  ASSERT_EQ(l.lockExclusive(0), 1);
  l.closeLockFile();
  Holder child(p, 0);  // fails at once if the lock had survived the close
  EXPECT_TRUE(child.locked());
  EXPECT_EQ(child.release(), 0);
}

TEST_F(LockFile, CallsOnAClosedObjectFail) {
  psFileLock l;
  EXPECT_EQ(l.lockExclusive(0), 0);
  EXPECT_EQ(l.unlock(), 0);
  // An answer of 0 therefore covers both a free lock and an object with no file open.
  EXPECT_EQ(l.isLocked(), 0);
  l.closeLockFile();
  EXPECT_EQ(l.descriptor(), -1);
}
