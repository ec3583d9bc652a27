// The mapped file and the buffered file, and named lock files between real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/SysSync.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::TempDir;

// Runs the mapped file, the buffered file and the named locks against real files and processes.
// The file tests write, seek and close, then compare length and content on disk, since a mapped
// file is cut to its content only at close. The lock tests fork a child that holds a lock file
// while the parent tries for it; the store path they use is process-wide, so tests that change it
// put it back. The last tests cover semaphores and mutexes shared by name within one process.
// fileSize gives -1 for a path it cannot stat.
off_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(MmFile, GrowthStepsAndCloseLength) {
  TempDir dir("fsmm");
  const std::string path = dir / "data";
  LinuxMmFile f(path.c_str());
  ASSERT_TRUE(f.create());
  EXPECT_FALSE(f.create());  // already open
  EXPECT_FALSE(f.open());
  char one = 'x';
  EXPECT_EQ(f.write(&one, 1), 1u);
  // A single byte maps a whole 32768-byte step, and close then cuts the file back to one byte.
  EXPECT_EQ(f.mappedSize(), 32768u);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(fileSize(path), 1);
  EXPECT_FALSE(f.close());

  // The closed object can be used again, and create starts over with an empty file. 40000 bytes
  // need two steps, hence 65536.
  ASSERT_TRUE(f.create());
  std::vector<char> big(40000, 'y');
  EXPECT_EQ(f.write(big.data(), 40000), 40000u);
  EXPECT_EQ(f.mappedSize(), 65536u);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(fileSize(path), 40000);
  EXPECT_EQ(scannertest::ReadFile(path), std::string(big.begin(), big.end()));
}

// Growth is measured from the content's end, wherever the writing position stands.
TEST(MmFile, GrowsWhenTheContentAndTheWriteExceedTheMap) {
  TempDir dir("fsmm");
  const std::string path = dir / "data";
  LinuxMmFile f(path.c_str());
  ASSERT_TRUE(f.create());
  std::vector<char> head(30000, 'h');
  ASSERT_EQ(f.write(head.data(), 30000), 30000u);
  EXPECT_EQ(f.mappedSize(), 32768u);
  ASSERT_TRUE(f.seek(0, FS_SEEK_SET));
  std::vector<char> front(4000, 'f');
  ASSERT_EQ(f.write(front.data(), 4000), 4000u);
  // The write covers only bytes 0 to 3999, yet the map grows, because 30000 of content plus 4000
  // to write is 34000 and exceeds 32768.
  EXPECT_EQ(f.mappedSize(), 65536u);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(scannertest::ReadFile(path), std::string(4000, 'f') + std::string(26000, 'h'));
}

TEST(MmFile, LargeGrowthKeepsEveryByte) {
  TempDir dir("fsmm");
  const std::string path = dir / "data";
  LinuxMmFile f(path.c_str());
  ASSERT_TRUE(f.create());
  std::string want;
  char block[4096];
  unsigned maps = 0, last = 0;
  // Each block is filled with one letter that changes from block to block, so a block lost or
  // misplaced while the map moves shows up in the final comparison. 4 MiB in steps of 32 KiB makes
  // 128 sizes.
  for (int i = 0; i < 1024; ++i) {  // 4 MiB
    memset(block, 'a' + i % 26, sizeof block);
    ASSERT_EQ(f.write(block, sizeof block), sizeof block);
    want.append(block, sizeof block);
    if (f.mappedSize() != last) ++maps, last = f.mappedSize();
  }
  // Steps of 32 KiB all the way.
  EXPECT_EQ(maps, 128u);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(scannertest::ReadFile(path), want);
}

TEST(MmFile, SeekReadAndReopen) {
  TempDir dir("fsmm");
  const std::string path = dir / "data";
  ASSERT_TRUE(scannertest::WriteFile(path, "0123456789"));
  LinuxMmFile f(path.c_str());
  ASSERT_TRUE(f.open());
  // The rows depend on their order, as each starts where the last one left the position. A refused
  // seek leaves it alone: from 10, -3 goes to 7, and 4 more would be 11, past the end at 10, so it
  // stays at 7.
  struct {
    long offset;
    int origin;
    bool ok;
    long at;
  } seeks[] = {
      {0, FS_SEEK_END, true, 10}, {1, FS_SEEK_END, false, 10}, {-1, FS_SEEK_SET, false, 10},
      {10, FS_SEEK_SET, true, 10}, {11, FS_SEEK_SET, false, 10}, {-3, FS_SEEK_CUR, true, 7},
      {4, FS_SEEK_CUR, false, 7},  {0, 0, false, 7},            {0, 4, false, 7},
  };
  for (const auto& s : seeks) {
    EXPECT_EQ(f.seek(s.offset, s.origin), s.ok) << s.offset << "/" << s.origin;
    EXPECT_EQ(f.tell(), s.at);
  }
  ASSERT_TRUE(f.seek(6, FS_SEEK_SET));
  char buf[16] = {};
  // Only four bytes remain after position 6, so the read is short and sets the end mark, which the
  // later seek and two-byte read clear. The zeroed buffer supplies the terminator for the text
  // comparison.
  EXPECT_EQ(f.read(buf, 10), 4u);
  EXPECT_TRUE(f.eof());
  EXPECT_STREQ(buf, "6789");
  ASSERT_TRUE(f.seek(0, FS_SEEK_SET));
  EXPECT_EQ(f.read(buf, 2), 2u);
  EXPECT_FALSE(f.eof());
  // A write in the middle and one past the end.
  ASSERT_TRUE(f.seek(8, FS_SEEK_SET));
  EXPECT_EQ(f.write(const_cast<char*>("ABCD"), 4), 4u);
  unsigned size = 0;
  ASSERT_TRUE(f.size(&size));
  // While the file is open only a lower bound is required, 8 + 4 = 12 bytes; the exact length is
  // checked after close.
  EXPECT_GE(size, 12u);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(scannertest::ReadFile(path), "01234567ABCD");
  // An empty file opens without a mapping.
  ASSERT_TRUE(scannertest::WriteFile(dir / "empty", ""));
  LinuxMmFile e((dir / "empty").c_str());
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.read(buf, 1), 0u);
  EXPECT_TRUE(e.eof());
  EXPECT_TRUE(e.close());
}

// On a file system without room the mapping does not grow: the write answers 0 and what
// was written stays readable, where writing into unbacked pages of the map would fault.
TEST(MmFile, FullFileSystemFailsTheWriteInsteadOfFaulting) {
  TempDir dir("fsmm");
  // The body reports through its return value, a different number for each step that can fail,
  // which comes back as the exit status.
  const int status = scannertest::RunOnSmallTmpfs(dir.path(), "size=128k", [&] {
    LinuxMmFile f((dir / "data").c_str());
    if (!f.create()) return 10;
    std::vector<char> block(16384, 'z');
    unsigned written = 0;
    // 64 blocks of 16 KiB make 1 MiB, far more than the 128 KiB available, so a write has to fail
    // before the loop ends.
    for (int i = 0; i < 64; ++i) {
      if (f.write(block.data(), static_cast<unsigned>(block.size())) == 0) break;
      written += static_cast<unsigned>(block.size());
    }
    if (written == 0 || written > 128 * 1024) return 11;
    if (!f.seek(0, FS_SEEK_SET)) return 12;
    std::vector<char> back(written);
    if (f.read(back.data(), written) != written || back != std::vector<char>(written, 'z')) return 13;
    if (!f.close() || fileSize(dir / "data") != static_cast<off_t>(written)) return 14;
    return 0;
  });
  if (status == -1) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // A fault on an unbacked page would end the child by a signal, so a normal exit is checked
  // before the exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MmFile, RefusesLinksFifosAndMissingFiles) {
  TempDir dir("fsmm");
  ASSERT_TRUE(scannertest::WriteFile(dir / "target", "secret"));
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  LinuxMmFile link((dir / "link").c_str());
  EXPECT_FALSE(link.open());
  // create replaces the link by a file of its own and leaves the target alone.
  ASSERT_TRUE(link.create());
  EXPECT_TRUE(link.close());
  EXPECT_EQ(scannertest::ReadFile(dir / "target"), "secret");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a fifo for reading normally blocks until a writer comes, so this open must return with
  // a refusal and not wait.
  LinuxMmFile fifo((dir / "fifo").c_str());
  EXPECT_FALSE(fifo.open());
  LinuxMmFile missing((dir / "missing").c_str());
  EXPECT_FALSE(missing.open());
  LinuxMmFile none(nullptr);
  EXPECT_FALSE(none.create());
  char c;
  EXPECT_EQ(none.read(&c, 1), 0u);
  EXPECT_EQ(none.write(&c, 1), 0u);
  // Only root can give a file to another user, so this part is left out for anyone else.
  if (geteuid() == 0) {
    // A working file or lock file another user made is used as it is.
    ASSERT_EQ(chown((dir / "target").c_str(), 65534, 65534), 0);
    LinuxMmFile foreign((dir / "target").c_str());
    ASSERT_TRUE(foreign.open());
    char got[6];
    // The buffer has room for exactly six bytes and no terminator, which is why the string below
    // is built with a length.
    EXPECT_EQ(foreign.read(got, sizeof got), sizeof got);
    EXPECT_EQ(std::string(got, sizeof got), "secret");
    EXPECT_TRUE(foreign.close());
    char saved[1024];
    strcpy(saved, LinuxSharedMutex::storePath);
    ASSERT_TRUE(LinuxSharedMutex::setStorePath(dir.path().c_str()));
    ASSERT_TRUE(scannertest::WriteFile(dir / "otherMtx", ""));
    ASSERT_EQ(chown((dir / "otherMtx").c_str(), 65534, 65534), 0);
    {
      LinuxSharedMutex lock("otherMtx");
      EXPECT_EQ(lock.wait(1000), FS_SYNC_OK);
      lock.release();
    }
    LinuxSharedMutex::setStorePath(saved);
  }
}

TEST(StdFile, ReadWriteSeek) {
  TempDir dir("fsstd");
  const std::string path = dir / "f";
  StdFile f(path.c_str());
  ASSERT_TRUE(f.create());
  EXPECT_EQ(f.write(const_cast<char*>("hello world"), 11), 11u);
  unsigned size = 0;
  ASSERT_TRUE(f.size(&size));
  EXPECT_EQ(size, 11u);
  // Five back from the end of 11 bytes is position 6, the start of "world"; asking for eight bytes
  // returns those five and sets the end mark.
  ASSERT_TRUE(f.seek(-5, FS_SEEK_END));
  char buf[8] = {};
  EXPECT_EQ(f.read(buf, 8), 5u);
  EXPECT_TRUE(f.eof());
  EXPECT_STREQ(buf, "world");
  EXPECT_FALSE(f.seek(0, 7));
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.open());
  EXPECT_EQ(f.tell(), 0);
  EXPECT_TRUE(f.close());
  StdFile missing((dir / "missing").c_str());
  EXPECT_FALSE(missing.open());
}

TEST(SysFactory, MakesObjectsOfWideNames) {
  TempDir dir("fsfactory");
  EXPECT_EQ(SysFactory::createSemaphore(nullptr), nullptr);
  EXPECT_EQ(SysFactory::createMutex(nullptr), nullptr);
  EXPECT_EQ(SysFactory::createMmFile(nullptr), nullptr);
  EXPECT_EQ(SysFactory::createStdFile(nullptr), nullptr);
  EXPECT_EQ(SysFactory::createThread(nullptr), nullptr);
  std::wstring p(dir.path().begin(), dir.path().end());
  AbstractMmFile* mm = SysFactory::createMmFile((p + L"/m").c_str());
  ASSERT_NE(mm, nullptr);
  EXPECT_TRUE(mm->create());
  // Nothing was written, so the file must have length 0 afterwards; any length added for a mapping
  // would show here.
  delete mm;  // closes
  EXPECT_EQ(fileSize(dir / "m"), 0);
  AbstractFile* sf = SysFactory::createStdFile((p + L"/s").c_str());
  ASSERT_NE(sf, nullptr);
  EXPECT_TRUE(sf->create());
  delete sf;
  EXPECT_EQ(fileSize(dir / "s"), 0);
}

TEST(SharedMutex, StorePath) {
  char saved[1024];
  strcpy(saved, LinuxSharedMutex::storePath);
  EXPECT_TRUE(LinuxSharedMutex::setStorePath("/var/locks"));
  EXPECT_STREQ(LinuxSharedMutex::storePath, "/var/locks/");
  EXPECT_TRUE(LinuxSharedMutex::setStorePath("/var/"));
  EXPECT_STREQ(LinuxSharedMutex::storePath, "/var/");
  EXPECT_FALSE(LinuxSharedMutex::setStorePath(nullptr));
  EXPECT_FALSE(LinuxSharedMutex::setStorePath(""));
  // The path is stored with a closing slash and a terminator in 1024 bytes. 1022 characters plus
  // both just fit, and so do 1022 with their own slash; one character more is refused in either
  // form.
  EXPECT_TRUE(LinuxSharedMutex::setStorePath(std::string(1022, 'a').c_str()));
  EXPECT_FALSE(LinuxSharedMutex::setStorePath(std::string(1023, 'a').c_str()));
  EXPECT_TRUE(LinuxSharedMutex::setStorePath((std::string(1022, 'a') + "/").c_str()));
  EXPECT_FALSE(LinuxSharedMutex::setStorePath((std::string(1023, 'a') + "/").c_str()));
  LinuxSharedMutex::setStorePath(saved);
}

double now() {
  struct timespec t;
  // The monotonic clock does not jump when the system time is set, so differences between two
  // calls can be compared with timeouts.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class SharedMutexTest : public testing::Test {
 protected:
  void SetUp() override {
    strcpy(saved_, LinuxSharedMutex::storePath);
    ASSERT_TRUE(LinuxSharedMutex::setStorePath(dir.path().c_str()));
  }
  void TearDown() override {
    // The test for a positive id is essential: kill with -1 would signal every process this user
    // may signal, and with 0 the whole process group.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    LinuxSharedMutex::setStorePath(saved_);
  }
  // A child that takes the lock, says so through a pipe and holds it until killed.
  void holdInChild(const char* name) {
    // The pipe makes the parent wait until the child really has the lock; without it the parent
    // could try first and take the lock itself.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    // The child never leaves this branch. It pauses until killed or ends through _exit, so it does
    // not run the rest of the test or the fixture's cleanup a second time.
    if (child_ == 0) {
      LinuxSharedMutex m(name);
      char ok = m.wait() == 0 ? 'y' : 'n';
      if (write(p[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    ::close(p[1]);
    char c = 0;
    // The parent has closed its own write end by now, so if the child dies early the read returns
    // 0 and the test fails instead of hanging.
    ASSERT_EQ(read(p[0], &c, 1), 1);
    ::close(p[0]);
    ASSERT_EQ(c, 'y');
  }
  void endChild() {
    kill(child_, SIGKILL);
    // Once waitpid returns, the child's descriptors are closed and its lock is gone, so the caller
    // may expect the lock at once. Resetting the id keeps TearDown from signalling a number that
    // may have been given to another process.
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  TempDir dir{"fslock"};
  pid_t child_ = -1;
  char saved_[1024];
};

TEST_F(SharedMutexTest, ExcludesAnotherProcessUntilItDies) {
  holdInChild("cache.lck");
  LinuxSharedMutex m("cache.lck");
  EXPECT_EQ(m.wait(0), FS_SYNC_TIMEOUT);
  double t0 = now();
  EXPECT_EQ(m.wait(250), FS_SYNC_TIMEOUT);
  double took = now() - t0;
  // The bound lies above the 250 ms asked for, because waiting goes in whole steps of 100 ms and
  // ends near 300; 0.28 leaves room for timer slack.
  EXPECT_GE(took, 0.28);  // three attempts, 100 ms apart
  EXPECT_LT(took, 1.5);
  endChild();
  EXPECT_EQ(m.wait(100), FS_SYNC_OK);
  m.release();
  EXPECT_EQ(m.wait(), FS_SYNC_OK);
}

TEST_F(SharedMutexTest, LockFileStaysSoEveryHolderLocksTheSameFile) {
  {
    LinuxSharedMutex first("stay.lck");
    ASSERT_EQ(first.wait(), FS_SYNC_OK);
  }
  // The destroyed holder left the file; a child locks it and a newcomer sees the lock.
  struct stat st;
  ASSERT_EQ(stat((dir / "stay.lck").c_str(), &st), 0);
  holdInChild("stay.lck");
  LinuxSharedMutex late("stay.lck");
  EXPECT_EQ(late.wait(100), FS_SYNC_TIMEOUT);
  struct stat again;
  ASSERT_EQ(stat((dir / "stay.lck").c_str(), &again), 0);
  // An equal inode number shows that the file was not removed and made anew. Otherwise two
  // processes could each lock a different file under the same name and both believe they hold the
  // lock.
  EXPECT_EQ(st.st_ino, again.st_ino);
}

TEST_F(SharedMutexTest, ClosingAnotherDescriptorKeepsTheLock) {
  holdInChild("keep.lck");
  // Opening and closing the lock file here must not touch the child's lock.
  int fd = open((dir / "keep.lck").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  LinuxSharedMutex m("keep.lck");
  EXPECT_EQ(m.wait(100), FS_SYNC_TIMEOUT);
  m.close();
  // The answer changes from timeout to failure, which lets a caller tell a lock that is busy from
  // one that cannot be used.
  EXPECT_EQ(m.wait(100), FS_SYNC_FAILED);  // no file after close
  m.release();
}

TEST_F(SharedMutexTest, RefusesLinksAndOtherFiles) {
  ASSERT_TRUE(scannertest::WriteFile(dir / "target", ""));
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link.lck").c_str()), 0);
  LinuxSharedMutex link("link.lck");
  // Called without a timeout, wait must still return at once here, as no amount of waiting makes a
  // link or a folder usable.
  EXPECT_EQ(link.wait(), FS_SYNC_FAILED);
  EXPECT_EQ(link.wait(100), FS_SYNC_FAILED);
  ASSERT_EQ(mkdir((dir / "dir.lck").c_str(), 0700), 0);
  LinuxSharedMutex folder("dir.lck");
  EXPECT_EQ(folder.wait(), FS_SYNC_FAILED);
  LinuxSharedMutex none(nullptr);
  EXPECT_EQ(none.wait(), FS_SYNC_FAILED);
  none.release();
}

TEST(NamedSync, SameNameSharesOneObject) {
  LinuxSemaphore a("q"), b("q"), other("r");
  // A new semaphore has no permits. One release through a lets b pass once, after which a itself
  // times out; two releases allow two waits, so permits are counted.
  a.release();
  EXPECT_EQ(other.wait(10), FS_SYNC_TIMEOUT);
  EXPECT_EQ(b.wait(10), FS_SYNC_OK);
  EXPECT_EQ(a.wait(10), FS_SYNC_TIMEOUT);
  a.release();
  a.release();
  EXPECT_EQ(b.wait(), FS_SYNC_OK);
  EXPECT_EQ(a.wait(), FS_SYNC_OK);

  LinuxMutex m1("m"), m2("m");
  EXPECT_EQ(m1.wait(), FS_SYNC_OK);
  double t0 = now();
  // Both objects stand for one mutex, so the second wait times out even on the thread that already
  // holds it. The bound of 45 ms allows a little slack on the 50.
  EXPECT_EQ(m2.wait(50), FS_SYNC_TIMEOUT);
  EXPECT_GE(now() - t0, 0.045);
  m1.release();
  EXPECT_EQ(m2.wait(50), FS_SYNC_OK);
  m2.release();
  EXPECT_TRUE(LinuxSemaphore::exists_semaphores());
  EXPECT_TRUE(LinuxMutex::exists_mutexes());
}

TEST(NamedSync, RegistryGoesWithTheLastObject) {
  {
    LinuxSemaphore s("x");
    LinuxMutex m("x");  // another class: its own name space
    EXPECT_EQ(LinuxSemaphore::semaphores_ptr()->count("x"), 1u);
    EXPECT_EQ(LinuxMutex::mutexes_ptr()->count("x"), 1u);
  }
  // The entries last as long as some object uses the name, and the registry goes with the last of
  // them. This also relies on earlier tests leaving no semaphore or mutex alive in the process.
  EXPECT_FALSE(LinuxSemaphore::exists_semaphores());
  EXPECT_FALSE(LinuxMutex::exists_mutexes());
  {
    LinuxSemaphore s("y");
    s.release();
  }
  LinuxSemaphore fresh("y");  // a new entry: the old permit went with it
  EXPECT_EQ(fresh.wait(10), FS_SYNC_TIMEOUT);
}

}  // namespace
