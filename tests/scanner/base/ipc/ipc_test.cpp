// Shared memory and semaphores between processes.  The second process is this program
// started again through Runtime::exec with a role argument (see main below).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/Process.h"
#include "scanner/base/SharedMemory.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::ReadAll;
using scannertest::Shell;
using scannertest::TempDir;

// Tests shared memory and counting semaphores, some with a second process. main stores this
// program's path here before the tests run, and Start launches it again with a role and a key file
// path. The roles open, create, lock or wait, and report through standard output and the exit
// code. Pipes order the two processes: a parent waits for the child's text, and closing the
// child's input ends the creating role.
std::string self;  // this program's path

long LastError() {
  long code = 0;
  ErrorManager::getError(&code);
  return code;
}

// Starts this program in a role; the caller reads and deletes the process.
Process* Start(const std::string& role, const std::string& path) {
  // The parts are joined by blanks without quoting, and main accepts a role when there are exactly
  // two arguments after the program name.
  std::string line = self + " " + role + " " + path;
  return Runtime::getRuntime()->exec(String(line.c_str()), (const char*)nullptr);
}

std::string RunRole(const std::string& role, const std::string& path) {
  Process* p = Start(role, path);
  if (!p) return "<no process>";
  // The output is read to its end before waiting: a child stuck on a full pipe would never exit.
  std::string out = ReadAll(p->getInputStream());
  p->waitFor();
  delete p;
  return out;
}

// The permissions column of the ipcs line of a key.
std::string IpcsMode(const char* kind, key_t key) {
  char k[16];
  // ipcs prints keys as 0x and eight hex digits, so this text can be searched for directly.
  snprintf(k, sizeof k, "0x%08x", (unsigned)key);
  std::string out = Shell(std::string("ipcs ") + kind);
  size_t at = out.find(k);
  if (at == std::string::npos) return "<missing>";
  std::string line = out.substr(at, out.find('\n', at) - at);
  // The widths in the sscanf format are one below these sizes, leaving room for the terminator.
  char keyText[16], id[16], owner[64], perms[16];
  if (sscanf(line.c_str(), "%15s %15s %63s %15s", keyText, id, owner, perms) != 4) return "<bad>";
  return perms;
}

TEST(SharedMemoryTest, CreatesTheKeyFileForEveryone) {
  TempDir dir;
  std::string path = dir / "shm.key";
  // The third argument decides whether the memory is removed with its creator object, the fourth
  // whether the constructor returns with the lock held.
  SharedMemory shm(path.c_str(), 64, true, false);
  ASSERT_TRUE(shm.isInitialized());
  EXPECT_EQ(shm.getInitResult(), BASE_OK);
  EXPECT_EQ(shm.getSize(), 64u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // The umask can only be read by setting it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // Both keys come from the same file through ftok, with id 1 for the semaphores and 2 for the
  // memory. The file must exist for that. The umask lowers the file's mode but not the modes of
  // these objects.
  EXPECT_EQ(IpcsMode("-s", ftok(path.c_str(), 1)), "666");
  EXPECT_EQ(IpcsMode("-m", ftok(path.c_str(), 2)), "666");
  EXPECT_TRUE(shm.creatorAlive());
}

TEST(SharedMemoryTest, KeyFileIsNotReachedThroughALink) {
  TempDir dir;
  std::string target = dir / "target", link = dir / "link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  SharedMemory shm(link.c_str(), 64, true, false);
  EXPECT_FALSE(shm.isInitialized());
  EXPECT_EQ(shm.getInitResult(), BASE_ERR_SHM_CREATE);
  // The link's target must not have been created by the failed attempt.
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  char buf[4];
  EXPECT_EQ(shm.read(0, 4, buf), BASE_ERR_SHM_NOT_INIT);
  EXPECT_EQ(shm.lock(), BASE_ERR_SHM_NOT_INIT);
}

TEST(SharedMemoryTest, RangesAreCutAtTheEnd) {
  TempDir dir;
  std::string path = dir / "shm.key";
  SharedMemory shm(path.c_str(), 100, true, false);
  ASSERT_TRUE(shm.isInitialized());
  char data[100];
  for (int i = 0; i < 100; ++i) data[i] = (char)i;
  ASSERT_EQ(shm.write(0, 100, data), BASE_OK);
  char buf[32];
  // The fill value shows which bytes a read leaves untouched.
  memset(buf, -1, sizeof buf);
  // From offset 90 only 10 of the 20 bytes exist, so buf[9] gets the byte at 99 and buf[10] keeps
  // its fill.
  ASSERT_EQ(shm.read(90, 20, buf), BASE_OK);
  EXPECT_EQ(buf[9], 99);  // the last byte is read too
  EXPECT_EQ(buf[10], -1);
  ASSERT_EQ(shm.read(99, 5, buf), BASE_OK);
  EXPECT_EQ(buf[0], 99);
  // An offset equal to the size is already outside. Starting past the end is an error, not a cut,
  // and so is a length of 0.
  EXPECT_EQ(shm.read(100, 5, buf), BASE_ERR_SHM_READ);
  EXPECT_EQ(shm.read(500, 5, buf), BASE_ERR_SHM_READ);
  EXPECT_EQ(shm.read(10, 0, buf), BASE_ERR_SHM_READ);
  char ones[20];
  memset(ones, 1, sizeof ones);
  ASSERT_EQ(shm.write(90, 20, ones), BASE_OK);
  // A cut write still returns BASE_OK; the cut is visible only through the error manager.
  EXPECT_EQ(LastError(), BASE_ERR_SHM_CUT);
  ASSERT_EQ(shm.read(85, 15, buf), BASE_OK);
  // The read starts at 85, so buf[4] is offset 89, the last old byte, and buf[5] is offset 90, the
  // first new one.
  EXPECT_EQ(buf[4], 89);
  EXPECT_EQ(buf[5], 1);
  EXPECT_EQ(buf[14], 1);
  EXPECT_EQ(shm.write(100, 1, ones), BASE_ERR_SHM_WRITE);
  // In 32 bits this offset plus 2 wraps to 1, which would seem to lie inside the 100 bytes. The
  // range check must not be fooled by the sum.
  EXPECT_EQ(shm.read(0xFFFFFFFFul, 2, buf), BASE_ERR_SHM_READ);
}

TEST(SharedMemoryTest, SecondProcessSeesTheCreator) {
  TempDir dir;
  std::string path = dir / "shm.key";
  {
    SharedMemory shm(path.c_str(), 32, true, false);
    ASSERT_TRUE(shm.isInitialized());
    char text[] = "shared text";
    // The terminator is stored too, so the other process can print the text as a string.
    ASSERT_EQ(shm.write(0, sizeof text, text), BASE_OK);
    EXPECT_EQ(RunRole("--open", path), "init=0 alive=1 size=32 text=shared text\n");
  }
  // Removed with its creator: nothing to open.
  EXPECT_EQ(RunRole("--open", path), "init=-191\n");
}

TEST(SharedMemoryTest, CreatorGoneIsReportedAndTheMemoryStaysUsable) {
  TempDir dir;
  std::string path = dir / "shm.key";
  Process* creator = Start("--create", path);
  ASSERT_NE(creator, nullptr);
  char ready[6] = {};
  // Blocks until the child has filled the memory and flushed its word, so the next process can't
  // open it too early.
  ASSERT_EQ(creator->getInputStream()->read(ready, 5), 5);
  EXPECT_STREQ(ready, "ready");
  EXPECT_EQ(RunRole("--open", path), "init=0 alive=1 size=16 text=from child\n");
  // Closing the child's input makes its read return 0, which ends RoleCreate.
  creator->getOutputStream()->close();  // the creator ends
  EXPECT_EQ(creator->waitFor(), 0);
  delete creator;
  EXPECT_EQ(RunRole("--open", path), "init=-203 alive=0 size=16 text=from child\n");
  SharedMemory cleanup(path.c_str(), true);
  EXPECT_EQ(cleanup.getInitResult(), BASE_ERR_SHM_CREATOR_GONE);
  // The memory is usable although the result is not BASE_OK, so callers have to look at both.
  EXPECT_TRUE(cleanup.isInitialized());
  // A new creator takes the key over.
  SharedMemory again(path.c_str(), 16, true, true);
  EXPECT_EQ(again.getInitResult(), BASE_OK);
  EXPECT_TRUE(again.creatorAlive());
  // The constructor took the lock, so it is released here.
  EXPECT_EQ(again.unlock(), BASE_OK);
}

TEST(SharedMemoryTest, LockIsHeldAcrossProcesses) {
  TempDir dir;
  std::string path = dir / "shm.key";
  SharedMemory shm(path.c_str(), 8, true, true);  // locked now
  ASSERT_TRUE(shm.isInitialized());
  Process* p = Start("--lock", path);
  ASSERT_NE(p, nullptr);
  // Gives the child time to start and block in lock().
  usleep(200000);
  // The child is still waiting for the lock: its output pipe holds nothing yet.
  struct pollfd pfd = {static_cast<HandleInputStreamUnix*>(p->getInputStream())->getDescriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 0);
  ASSERT_EQ(shm.unlock(), BASE_OK);
  EXPECT_EQ(ReadAll(p->getInputStream()), "locked\n");
  p->waitFor();
  delete p;
}

TEST(SharedSemaphoreTest, Limits) {
  TempDir dir;
  std::string path = dir / "sem.key";
  // One start value above its maximum, one maximum beyond what a System V semaphore can hold on
  // Linux (32767), and one maximum of zero.
  SharedSemaphore tooHigh(path.data(), 5, 3), tooBig(path.data(), 1, 40000), zero(path.data(), 0, 0);
  EXPECT_FALSE(tooHigh.isInitialized());
  EXPECT_FALSE(tooBig.isInitialized());
  EXPECT_FALSE(zero.isInitialized());
  EXPECT_EQ(tooHigh.post(), BASE_ERR_SEM_NOT_INIT);
  EXPECT_EQ(tooHigh.tryWait(), BASE_ERR_SEM_NOT_INIT);
  SharedSemaphore noPath(nullptr, 0, 1);
  EXPECT_FALSE(noPath.isInitialized());
}

TEST(SharedSemaphoreTest, CountsUpToTheMaximum) {
  TempDir dir;
  std::string path = dir / "sem.key";
  SharedSemaphore sem(path.data(), 2, 3);
  ASSERT_TRUE(sem.isInitialized());
  EXPECT_EQ(IpcsMode("-s", ftok(path.c_str(), 1)), "666");
  // 2 + 2 would exceed 3, so nothing is added. The next single post succeeds, which shows the
  // count was still 2.
  EXPECT_EQ(sem.post(2), BASE_ERR_SEM_MAX);
  EXPECT_EQ(LastError(), BASE_ERR_SEM_MAX);
  EXPECT_EQ(sem.post(), BASE_OK);
  EXPECT_EQ(sem.post(), BASE_ERR_SEM_MAX);
  SharedSemaphore opened(path.data());
  ASSERT_TRUE(opened.isInitialized());
  // This object was given just the path, so the maximum is stored with the semaphore and not only
  // in its creator.
  EXPECT_EQ(opened.getMaximum(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(opened.tryWait(), BASE_OK) << i;
  // The three waits through the other object emptied the same counter.
  EXPECT_EQ(sem.tryWait(), BASE_ERR_SEM_BUSY);
  EXPECT_EQ(sem.wait(10), BASE_ERR_NOT_SUPPORTED);
  EXPECT_EQ(sem.post(0), BASE_OK);
  EXPECT_EQ(sem.post(-1), BASE_ERR_SEM_POST);
  EXPECT_EQ(sem.post(1), BASE_OK);
  // The post just above left one unit, so this returns at once; with a count of zero it would
  // block.
  EXPECT_EQ(sem.wait(0), BASE_OK);
  SharedSemaphore missing((dir / "none").data());
  EXPECT_FALSE(missing.isInitialized());
}

TEST(SharedSemaphoreTest, PostWakesAnotherProcess) {
  TempDir dir;
  std::string path = dir / "sem.key";
  SharedSemaphore sem(path.data(), 0, 5);
  ASSERT_TRUE(sem.isInitialized());
  Process* p = Start("--sem-wait", path);
  ASSERT_NE(p, nullptr);
  // Lets the child reach its wait before the post.
  usleep(100000);
  EXPECT_EQ(sem.post(), BASE_OK);
  EXPECT_EQ(ReadAll(p->getInputStream()), "woken\n");
  EXPECT_EQ(p->waitFor(), 0);
  delete p;
}

// ---- roles of the second process

int RoleOpen(const char* path) {
  SharedMemory shm(path, false);
  if (!shm.isInitialized()) {
    printf("init=%ld\n", shm.getInitResult());
    return 0;
  }
  char text[64] = {};
  // At most 63 bytes are read, so the last zero of the array ends the text.
  unsigned long n = shm.getSize() < sizeof text - 1 ? shm.getSize() : sizeof text - 1;
  shm.read(0, n, text);
  printf("init=%ld alive=%d size=%lu text=%s\n", shm.getInitResult(), shm.creatorAlive() ? 1 : 0,
         shm.getSize(), text);
  return 0;
}

int RoleCreate(const char* path) {
  // The third argument is false so that the memory outlives this process.
  SharedMemory shm(path, 16, false, false);
  if (!shm.isInitialized()) return 2;
  char text[] = "from child";
  shm.write(0, sizeof text, text);
  fputs("ready", stdout);
  // Standard output is a pipe here and fully buffered. Without the flush the parent would wait for
  // "ready" while this process waits for its input to close.
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;  // ends without removing the memory
}

int RoleLock(const char* path) {
  SharedMemory shm(path, false);
  if (shm.lock() != BASE_OK) return 2;
  // Reached once the parent has unlocked, so any output proves the lock was obtained.
  printf("locked\n");
  shm.unlock();
  return 0;
}

int RoleSemWait(char* path) {
  SharedSemaphore sem(path);
  if (!sem.isInitialized() || sem.wait(0) != BASE_OK) return 2;
  printf("woken\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Roles are handled before the test framework starts, so a second process never runs the tests
  // itself.
  if (argc == 3 && strcmp(argv[1], "--open") == 0) return RoleOpen(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--create") == 0) return RoleCreate(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--lock") == 0) return RoleLock(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--sem-wait") == 0) return RoleSemWait(argv[2]);
  char exe[4096];
  // readlink adds no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  exe[n] = 0;
  self = exe;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
