// Platform threads: creation requests, ids, signal-mask inheritance, delays.
#include "common/unx/sys/psthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/thrd/tsd.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "unxtest_util.h"

namespace {

// Gives testWaitFor's verdict back, so a test can ASSERT on it and stop before it reads results
// that were never written.
bool waitUntil(const std::atomic<int>& flag) {
  return testWaitFor([&] { return flag.load() != 0; });
}

// What a new thread learned about itself. The other fields are plain data, so a test reads them
// only after done is nonzero.
struct Seen {
  std::atomic<int> done{0};
  uint32_t tid = 0;
  void* arg = nullptr;
  sigset_t mask;
  // The preset -1 is neither of the two detach states, so a failed query cannot pass for an
  // answer.
  int detachState = -1;
};

void* recordBody(void* p) {
  Seen* s = static_cast<Seen*>(p);
  s->tid = psThreadSelf();
  s->arg = p;
  // With a null new set the call changes nothing and only reports the mask the thread is running
  // with.
  pthread_sigmask(SIG_SETMASK, nullptr, &s->mask);
  pthread_attr_t attr;
  // Asks for the attributes of the running thread itself, which shows how it was really started
  // and not what the request said.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getdetachstate(&attr, &s->detachState);
    pthread_attr_destroy(&attr);
  }
  // Must stay the last store. The atomic write publishes the plain fields above to the waiting
  // test, which may compare them or leave its scope at once.
  s->done = 1;
  return reinterpret_cast<void*>(0x1234);
}

TEST(PsThread, NullRequests) {
  EXPECT_EQ(RC_INVALID_PARM, psThreadCreate(nullptr));
  EXPECT_EQ(RC_INVALID_PARM, psAPIthreadCreate(nullptr, "x"));
  ThreadCreate empty;
  EXPECT_EQ(nullptr, empty.threadId);
  EXPECT_EQ(nullptr, empty.attributes);
  EXPECT_EQ(nullptr, empty.start);
  EXPECT_EQ(nullptr, empty.detached);
  EXPECT_EQ(nullptr, empty.handle);
  EXPECT_EQ(nullptr, empty.argument);
  EXPECT_EQ(0u, empty.stackSize);
  // A request with only default values has no start routine, so it is refused just like a null
  // request.
  EXPECT_EQ(RC_INVALID_PARM, psThreadCreate(&empty));
  EXPECT_EQ(RC_INVALID_PARM, psSetThreadStackSize(nullptr, 65536));
}

TEST(PsThread, NewThreadIdIsKnownWhenCreateReturns) {
  Seen s;
  // The preset 77 makes the later check for 0 prove that psThreadCreate wrote the handle.
  uint32_t id = 0, handle = 77;
  ThreadCreate req;
  req.threadId = &id;
  req.start = recordBody;
  req.argument = &s;
  req.handle = &handle;
  req.stackSize = 512 * 1024;
  ASSERT_EQ(0, psThreadCreate(&req));
  EXPECT_NE(0u, id);
  EXPECT_NE(psThreadSelf(), id);
  EXPECT_EQ(0u, handle);
  ASSERT_TRUE(waitUntil(s.done));
  EXPECT_EQ(id, s.tid) << "the kernel id of the new thread";
  EXPECT_EQ(&s, s.arg);
  // The request carried no attributes, so detached is what a caller gets by default.
  EXPECT_EQ(PTHREAD_CREATE_DETACHED, s.detachState);
}

TEST(PsThread, JoinableAttributesClearTheDetachedFlag) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  Seen s;
  // Preset to 1, so the 0 expected below can only come from the create call.
  int detached = 1;
  ThreadCreate req;
  req.attributes = &attr;
  req.detached = &detached;
  req.start = recordBody;
  req.argument = &s;
  ASSERT_EQ(0, psThreadCreate(&req));
  // Attributes matter only while a thread is being created, so they can go before the new thread
  // has finished.
  pthread_attr_destroy(&attr);
  EXPECT_EQ(0, detached);
  ASSERT_TRUE(waitUntil(s.done));

  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  Seen s2;
  // Here the flag already holds the expected value, so the check shows that a detached request
  // does not clear it.
  detached = 1;
  req.argument = &s2;
  ASSERT_EQ(0, psThreadCreate(&req));
  pthread_attr_destroy(&attr);
  EXPECT_EQ(1, detached);
  ASSERT_TRUE(waitUntil(s2.done));
}

TEST(PsThread, NewThreadsInheritTheSignalMask) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &block, &old));
  Seen s;
  ThreadCreate req;
  req.start = recordBody;
  req.argument = &s;
  int rc = psThreadCreate(&req);
  // The old mask is restored before rc is checked. An ASSERT that returned earlier would leave
  // SIGUSR2 and SIGTERM blocked for the tests that follow.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(0, rc);
  ASSERT_TRUE(waitUntil(s.done));
  EXPECT_EQ(1, sigismember(&s.mask, SIGUSR2));
  EXPECT_EQ(1, sigismember(&s.mask, SIGTERM));
  // Blocked only while the thread registered itself.
  EXPECT_EQ(sigismember(&old, SIGUSR1), sigismember(&s.mask, SIGUSR1));
  // Compared with the creator's old mask and not with a fixed 0, because the test runner may
  // itself have been started with the signal blocked.
  EXPECT_EQ(sigismember(&old, SIGINT), sigismember(&s.mask, SIGINT));
}

std::atomic<int> apiRan{0};
void* apiBody(void* p) {
  apiRan = 1;
  return p;
}

TEST(PsThread, ApiThreadRunsItsRoutine) {
  // The flag outlives the test, so it is reset here for a repeated run in the same process.
  apiRan = 0;
  uint32_t id = 0;
  ThreadCreate req;
  req.threadId = &id;
  req.start = apiBody;
  req.argument = &id;
  ASSERT_EQ(0, psAPIthreadCreate(&req, "api"));
  EXPECT_EQ(apiBody, req.start) << "the caller's request is left as it was";
  ASSERT_TRUE(waitUntil(apiRan));
  EXPECT_NE(0u, id);
}

TEST(PsThread, AliveMainAndIds) {
  EXPECT_EQ(1, psIsThreadAlive(psThreadSelf()));
  EXPECT_EQ(0, psIsThreadAlive(0));
  // Thread ids are the kernel's. On the main thread that id equals the process id, so the checks
  // below need this test to run on the main thread.
  EXPECT_EQ(static_cast<uint32_t>(gettid()), psThreadSelf());
  EXPECT_EQ(1, psThreadEqual(psThreadSelf(), psThreadSelf()));
  EXPECT_EQ(0, psThreadEqual(1, 2));
  EXPECT_EQ(getpid(), psGetMainPID());
  EXPECT_EQ(1, psIsMainThread());
  // The call reports success yet leaves the handle alone: 55 goes in and 55 is still there.
  uint32_t handle = 55;
  EXPECT_EQ(0, psThreadHandleSelf(&handle));
  EXPECT_EQ(55u, handle);
  // Starts at -1 because 0 is the expected answer and could not be told from "not run yet".
  std::atomic<int> onOther{-1};
  Seen s;
  ThreadCreate req;
  req.start = [](void* p) -> void* {
    *static_cast<std::atomic<int>*>(p) = psIsMainThread();
    return nullptr;
  };
  req.argument = &onOther;
  ASSERT_EQ(0, psThreadCreate(&req));
  // Gives up after 4000 rounds of 5 ms, about 20 seconds.
  for (int i = 0; i < 4000 && onOther.load() == -1; ++i) psThreadDelay(5);
  EXPECT_EQ(0, onOther.load());
}

TEST(PsThread, EndedThreadIsNotAlive) {
  Seen s;
  uint32_t id = 0;
  ThreadCreate req;
  req.threadId = &id;
  req.start = recordBody;
  req.argument = &s;
  ASSERT_EQ(0, psThreadCreate(&req));
  ASSERT_TRUE(waitUntil(s.done));
  bool gone = false;
  // The thread sets done while it is still running its body, so it may count as alive for a moment
  // longer. Polling covers the gap between that store and its real end.
  for (int i = 0; i < 4000 && !gone; ++i) {
    gone = psIsThreadAlive(id) == 0;
    if (!gone) psThreadDelay(5);
  }
  EXPECT_TRUE(gone);
}

std::atomic<int> exitCleanUps{0};
void countExitCleanUp(void*) { exitCleanUps++; }
// The key outlives a single test run. It is created only while this is negative, so a repeated run
// uses the same key again.
int exitKey = -1;
std::atomic<int> afterExit{0};

void* exitingBody(void*) {
  // Static, so the address stored under the key does not die with the thread's stack frame.
  static int value;
  pkTSD_setspecific(exitKey, &value);
  // There is no return statement after this call, so the body relies on psThreadExit never coming
  // back.
  psThreadExit(nullptr);
}

TEST(PsThread, ThreadExitRunsTheThreadSpecificCleanUps) {
  if (exitKey < 0) {
    ASSERT_EQ(0, pkTSD_key_create(&exitKey, countExitCleanUp));
  }
  exitCleanUps = 0;
  uint32_t id = 0;
  ThreadCreate req;
  req.threadId = &id;
  req.start = exitingBody;
  ASSERT_EQ(0, psThreadCreate(&req));
  for (int i = 0; i < 4000 && exitCleanUps.load() == 0; ++i) psThreadDelay(5);
  EXPECT_EQ(1, exitCleanUps.load());
}

TEST(PsThread, DelaysOfASecondOrMoreAreTraced) {
  // The two rows sit on either side of the limit: 999 ms must leave no trace line, 1000 ms must
  // leave both.
  struct Case {
    unsigned ms;
    bool traced;
  } cases[] = {{999, false}, {1000, true}};
  for (const Case& c : cases) {
    std::string text;
    {
      unxtest::TraceFile trace("THREAD_STATUS");
      ASSERT_TRUE(trace.ok());
      psThreadDelay(c.ms);
      // Copied out while the trace object still exists, because the checks run after its scope has
      // ended.
      text = trace.text();
    }
    std::string before = "delaying for " + std::to_string(c.ms) + " milliseconds.\n";
    EXPECT_EQ(c.traced, text.find(before) != std::string::npos) << c.ms << ": " << text;
    EXPECT_EQ(c.traced, text.find(" awakened.\n") != std::string::npos) << c.ms << ": " << text;
  }
}

TEST(PsThread, KeyhitWithoutATerminalReadsNothing) {
  // Tests run without a controlling terminal on standard input.
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  // The preset 'x' shows that a call that finds no key leaves the caller's character alone.
  char c = 'x';
  EXPECT_EQ(0, psKeyhit(&c));
  EXPECT_EQ('x', c);
  EXPECT_EQ(0, psKeyhit(nullptr));
  EXPECT_EQ(-1, psGetkey()) << "no key can ever come";
}

// On a terminal of its own: the foreground process reads the waiting key and the
// terminal settings come back as they were; a background process gets 0 and is not
// stopped for touching the terminal.
[[noreturn]] void keyhitChild() {
  // Each step that fails has its own exit code, so the status reported by the death test tells
  // which one it was.
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(2);
  // Only a session leader without a controlling terminal can take one, so setsid has to come
  // before TIOCSCTTY.
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(3);
  if (dup2(slave, STDIN_FILENO) < 0) _exit(4);
  struct termios before;
  if (tcgetattr(STDIN_FILENO, &before) != 0) _exit(5);
  // Bytes written to the master arrive as typed input on the slave. No newline follows, so a
  // line-buffered read would not deliver the key.
  if (write(master, "k", 1) != 1) _exit(6);
  char c = 0;
  int got = 0;
  // Allows about 2 seconds, 400 rounds of 5 ms, for the key to arrive.
  for (int i = 0; i < 400 && got == 0; ++i) {
    got = psKeyhit(&c);
    if (got == 0) usleep(5000);
  }
  if (got != 1 || c != 'k') _exit(7);
  struct termios after;
  tcgetattr(STDIN_FILENO, &after);
  if (after.c_lflag != before.c_lflag || after.c_cc[VMIN] != before.c_cc[VMIN]) _exit(8);
  if (psKeyhit(&c) != 0) _exit(9);  // nothing waits any more
  pid_t bg = fork();
  if (bg == 0) {
    // A process group of its own puts the child in the background of this terminal, where reading
    // or changing settings would normally stop it.
    setpgid(0, 0);
    if (write(master, "z", 1) != 1) _exit(2);
    usleep(20000);
    char z = 0;
    _exit(psKeyhit(&z) == 0 && z == 0 ? 0 : 1);
  }
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child too. Without it, a child stopped by the
  // terminal would leave this process waiting forever.
  if (waitpid(bg, &status, WUNTRACED) != bg) _exit(10);
  if (WIFSTOPPED(status)) {
    kill(bg, SIGKILL);
    _exit(11);
  }
  _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 12);
}

// EXPECT_EXIT runs the body in a child process, so the new session and the replaced standard input
// do not reach the test runner. That child is also no group leader, which setsid requires.
TEST(PsThreadDeathTest, KeyhitOnATerminal) {
  EXPECT_EXIT(keyhitChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
