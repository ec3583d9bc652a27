// The signal plan.  Everything that changes the process's dispositions or masks, or
// ends threads, runs in a forked child (death tests).
#include "common/unx/sys/pssignal.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <string>
#include <unistd.h>

#include "common/thrd/mutex.h"
#include "common/thrd/tsd.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/trace.h"
#include "unxtest_util.h"

namespace {

bool inSet(const sigset_t& set, const int* table, int count) {
  for (int i = 0; i < count; ++i)
    if (sigismember(&set, table[i]) != 1) return false;
  return true;
}

TEST(PsSignal, SignalTablesBySymbolicName) {
  const int term[] = {SIGQUIT, SIGTRAP, SIGABRT, SIGTERM, SIGPWR, SIGXCPU, SIGXFSZ};
  const int trap[] = {SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGUSR1};
  ASSERT_EQ(static_cast<int>(std::size(term)), sigCatchTableCount);
  ASSERT_EQ(static_cast<int>(std::size(trap)), trapCatchTableCount);
  for (int i = 0; i < sigCatchTableCount; ++i) EXPECT_EQ(term[i], sigCatchTable[i]) << i;
  for (int i = 0; i < trapCatchTableCount; ++i) EXPECT_EQ(trap[i], trapCatchTable[i]) << i;
}

TEST(PsSignal, ShutdownSignalNames) {
  struct Case {
    int sig;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
               {SIGABRT, ""},      {SIGPWR, ""},        {0, ""}};
  for (const Case& c : cases) EXPECT_STREQ(c.name, psShutdownSignalName(c.sig)) << c.sig;
}

TEST(PsSignal, InvalidRequestsAndNullRecords) {
  EXPECT_EQ(0, getGlobalInSignal());
  EXPECT_EQ(-1, psWaitShutdown(nullptr));
  EXPECT_EQ(-1, psSetupSignals(nullptr));
  EXPECT_NE(0, psThreadKill(0x3ffffff0u, 0)) << "no such thread";
  psSignalUnload(0);
}

TEST(PsSignal, AnInvalidProcessRequestOnlyTraces) {
  unxtest::TraceFile trace("THREAD");
  ASSERT_TRUE(trace.ok());
  EXPECT_EQ(0, psSignalProcess(2));
  EXPECT_NE(std::string::npos, trace.text().find("Called with invalid signal (2).\n"));
}

// ---- In children ---------------------------------------------------------------------

struct MaskSeen {
  std::atomic<int> done{0};
  sigset_t mask;
};

void* maskBody(void* p) {
  MaskSeen* m = static_cast<MaskSeen*>(p);
  pthread_sigmask(SIG_SETMASK, nullptr, &m->mask);
  m->done = 1;
  return nullptr;
}

[[noreturn]] void setupChild() {
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0 || rec == nullptr) _exit(2);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  if (!inSet(mask, sigCatchTable, sigCatchTableCount)) _exit(3);
  if (sigismember(&mask, SIGSEGV) || sigismember(&mask, SIGUSR1)) _exit(4);
  if (!inSet(rec->termSet, sigCatchTable, sigCatchTableCount)) _exit(5);
  if (!inSet(rec->trapSet, trapCatchTable, trapCatchTableCount)) _exit(6);
  if (sigismember(&rec->termSet, SIGSEGV) || sigismember(&rec->trapSet, SIGTERM)) _exit(7);
  for (int i = 0; i < trapCatchTableCount; ++i) {
    struct sigaction act;
    sigaction(trapCatchTable[i], nullptr, &act);
    const int flags = SA_SIGINFO | SA_RESTART | SA_NODEFER | SA_RESETHAND | SA_ONSTACK;
    if (act.sa_handler != psTrapHandler || (act.sa_flags & flags) != 0) _exit(8);
    if (!sigisemptyset(&act.sa_mask)) _exit(15);
  }
  struct sigaction act;
  sigaction(SIGPIPE, nullptr, &act);
  if (act.sa_handler != SIG_IGN) _exit(9);
  sigaction(SIGXFSZ, nullptr, &act);
  if (act.sa_handler != SIG_IGN) _exit(10);
  // Every later thread inherits the blocked termination signals.
  MaskSeen seen;
  ThreadCreate req;
  req.start = maskBody;
  req.argument = &seen;
  if (psThreadCreate(&req) != 0) _exit(11);
  if (!testWaitFor([&] { return seen.done.load() == 1; })) _exit(12);
  if (!inSet(seen.mask, sigCatchTable, sigCatchTableCount)) _exit(13);
  if (sigismember(&seen.mask, SIGUSR1)) _exit(14);
  psFreeSignals(rec);
  _exit(0);
}

TEST(PsSignalDeathTest, SetupBlocksTerminationSignalsInEveryThread) {
  EXPECT_EXIT(setupChild(), ::testing::ExitedWithCode(0), "");
}

struct Waiter {
  psSignalRec* rec = nullptr;
  std::atomic<int> done{0};
  int rc = -5;
};

void* waitBody(void* p) {
  Waiter* w = static_cast<Waiter*>(p);
  w->rc = psWaitShutdown(w->rec);
  w->done = 1;
  return nullptr;
}

struct Locker {
  MutexDesc* m = nullptr;
  std::atomic<int> done{0};
  int rc = -5;
};

void* lockBody(void* p) {
  Locker* l = static_cast<Locker*>(p);
  l->rc = psMutexLock(&l->m->mutex, 1);
  l->done = 1;
  return nullptr;
}

// SIGTERM while the main thread holds a lock: the signal thread's wait returns, the
// shutdown state begins and locking the held mutex no longer blocks.
// The signals set up (the shutdown state deferred when asked), a mutex held by this
// thread and the signal wait on a thread of its own; the child ends with 2-4 on failure.
void heldLockAndWaiter(Waiter& w, Locker& l, bool defer) {
  if (psSetupSignals(&w.rec) != 0) _exit(2);
  if (defer) psDeferSignalExit();
  l.m = pkCreateMutex();
  if (l.m == nullptr || pkAcquireMutex(l.m) != 0) _exit(3);
  ThreadCreate req;
  req.start = waitBody;
  req.argument = &w;
  if (psThreadCreate(&req) != 0) _exit(4);
}

// A thread that locks l's mutex; the child ends with 8 when it cannot start.
void startLocker(Locker& l) {
  ThreadCreate req;
  req.start = lockBody;
  req.argument = &l;
  if (psThreadCreate(&req) != 0) _exit(8);
}

[[noreturn]] void sigtermChild(bool throughShutdownEvent) {
  Waiter w;
  Locker l;
  heldLockAndWaiter(w, l, false);
  if (throughShutdownEvent) {
    if (psSignalShutdownEvent() != 0) _exit(5);
  } else if (psSignalProcess(1) != 0) {
    _exit(5);
  }
  if (!testWaitFor([&] { return w.done.load() == 1; })) _exit(6);
  if (w.rc != 0 || getGlobalInSignal() != 1) _exit(7);
  startLocker(l);
  if (!testWaitFor([&] { return l.done.load() == 1; })) _exit(9);
  _exit(l.rc == 0 ? 0 : 10);
}

TEST(PsSignalDeathTest, TerminationSignalEndsTheWaitAndLocksStopBlocking) {
  EXPECT_EXIT(sigtermChild(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(sigtermChild(true), ::testing::ExitedWithCode(0), "");
}

// With the shutdown state deferred, the wait ends on SIGTERM but a held mutex still
// excludes others until the signal thread enters the state itself.
[[noreturn]] void deferredChild() {
  Waiter w;
  Locker l;
  heldLockAndWaiter(w, l, true);
  if (psSignalProcess(1) != 0) _exit(5);
  if (!testWaitFor([&] { return w.done.load() == 1; })) _exit(6);
  if (w.rc != 0 || getGlobalInSignal() != 0) _exit(7);
  startLocker(l);
  // The locker waits for the mutex while it is held ...
  usleep(100 * 1000);
  if (l.done.load() != 0) _exit(9);
  if (pkReleaseMutex(l.m) != 0) _exit(10);
  // ... and takes it once it is released.
  if (!testWaitFor([&] { return l.done.load() == 1; }) || l.rc != 0) _exit(11);
  psEnterSignalExit();
  if (getGlobalInSignal() != 1) _exit(12);
  // From here on a mutex held by another thread no longer blocks.
  Locker again;
  again.m = l.m;
  startLocker(again);
  if (!testWaitFor([&] { return again.done.load() == 1; })) _exit(14);
  _exit(again.rc == 0 ? 0 : 15);
}

TEST(PsSignalDeathTest, ADeferredShutdownStateKeepsLocksWorkingUntilEntered) {
  EXPECT_EXIT(deferredChild(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void pendingChild() {
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0) _exit(2);
  sigset_t pending;
  psSignalProcess(2);
  sigpending(&pending);
  if (sigismember(&pending, SIGTERM)) _exit(3);
  psSignalProcess(1);
  sigpending(&pending);
  if (!sigismember(&pending, SIGTERM)) _exit(4);
  _exit(0);
}

TEST(PsSignalDeathTest, OnlyRequestOneSendsTheTerminationSignal) {
  EXPECT_EXIT(pendingChild(), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> usr1CleanUps{0};
void countUsr1CleanUp(void*) { usr1CleanUps++; }

struct Target {
  int key = -1;
  std::atomic<uint32_t> tid{0};
};

void* targetBody(void* p) {
  Target* t = static_cast<Target*>(p);
  static int value;
  pkTSD_setspecific(t->key, &value);
  t->tid = psThreadSelf();
  // pause() rather than a timed wait: the thread sanitizer hands a signal to a thread
  // only inside calls it watches, and the select of psThreadDelay is not one of them.
  for (;;) pause();
}

// The thread-exit request ends the thread at once, without its clean-ups.
[[noreturn]] void usr1Child() {
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0) _exit(2);
  Target t;
  if (pkTSD_key_create(&t.key, countUsr1CleanUp) != 0) _exit(3);
  ThreadCreate req;
  req.start = targetBody;
  req.argument = &t;
  if (psThreadCreate(&req) != 0) _exit(4);
  if (!testWaitFor([&] { return t.tid.load() != 0; })) _exit(5);
  if (psThreadKill(t.tid, 0) != 0) _exit(6);
  // The thread sanitizer can hold a signal that lands outside a call it watches and
  // never hand it over; asking again is harmless once the thread has gone.
  if (!testWaitFor([&] {
        if (psIsThreadAlive(t.tid) == 0) return true;
        psThreadKill(t.tid, 0);
        return false;
      }))
    _exit(7);
  if (usr1CleanUps.load() != 0) _exit(8);
  if (pkTSD_inCleanUp(t.tid) != 0) _exit(9);
  _exit(0);
}

TEST(PsSignalDeathTest, ThreadExitRequestEndsOnlyThatThread) {
  EXPECT_EXIT(usr1Child(), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> waiterCleanUps{0};
void countWaiterCleanUp(void*) { waiterCleanUps++; }

struct ShutdownWaiter {
  psSignalRec* rec = nullptr;
  pthread_key_t key;  // its destructor runs when the thread library ends the thread
  std::atomic<uint32_t> tid{0};
  std::atomic<int> rc{-100};
};

void* shutdownWaiterBody(void* p) {
  ShutdownWaiter* w = static_cast<ShutdownWaiter*>(p);
  static int value;
  pthread_setspecific(w->key, &value);
  w->tid = psThreadSelf();
  w->rc = psWaitShutdown(w->rec);
  return nullptr;
}

// The shutdown ends the signal thread's wait: the wait answers 1 and the thread ends
// through the thread library, with its clean-ups, before psEndShutdownWait returns.
[[noreturn]] void endWaitChild() {
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0) _exit(2);
  ShutdownWaiter w;
  w.rec = rec;
  if (pthread_key_create(&w.key, countWaiterCleanUp) != 0) _exit(3);
  if (psEndShutdownWait()) _exit(4);  // nobody waits yet
  ThreadCreate req;
  req.start = shutdownWaiterBody;
  req.argument = &w;
  if (psThreadCreate(&req) != 0) _exit(5);
  if (!testWaitFor([&] { return w.tid.load() != 0 && psShutdownWaiter() == w.tid.load(); })) _exit(6);
  if (!psEndShutdownWait()) _exit(7);
  if (psIsThreadAlive(w.tid) != 0) _exit(8);
  if (w.rc.load() != 1) _exit(9);
  if (waiterCleanUps.load() != 1) _exit(10);
  if (psShutdownWaiter() != 0 || psEndShutdownWait()) _exit(11);  // the wait has ended
  if (psExitOwnedBySignalThread()) _exit(12);                      // and no signal ended it
  _exit(0);
}

TEST(PsSignalDeathTest, TheShutdownEndsTheSignalThreadsWaitAndTheThreadWithIt) {
  EXPECT_EXIT(endWaitChild(), ::testing::ExitedWithCode(0), "");
}

// A termination signal ends the wait as before: the wait answers 0, and the shutdown
// then has no wait to end; the exit belongs to the signal thread from then on.
[[noreturn]] void signalledWaitChild() {
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0) _exit(2);
  ShutdownWaiter w;
  w.rec = rec;
  if (pthread_key_create(&w.key, countWaiterCleanUp) != 0) _exit(3);
  ThreadCreate req;
  req.start = shutdownWaiterBody;
  req.argument = &w;
  if (psThreadCreate(&req) != 0) _exit(5);
  if (!testWaitFor([&] { return w.tid.load() != 0 && psShutdownWaiter() == w.tid.load(); })) _exit(6);
  if (psExitOwnedBySignalThread()) _exit(9);  // waiting is not owning
  kill(getpid(), SIGQUIT);
  if (!testWaitFor([&] { return w.rc.load() == 0; })) _exit(7);
  if (psEndShutdownWait()) _exit(8);
  if (!psExitOwnedBySignalThread()) _exit(10);
  _exit(0);
}

TEST(PsSignalDeathTest, ATerminationSignalEndsTheWaitAsBefore) {
  EXPECT_EXIT(signalledWaitChild(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void trapChild() {
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0) _exit(2);
  raise(SIGILL);
  _exit(3);
}

TEST(PsSignalDeathTest, FatalTrapWritesTheDiagnosticAndAborts) {
  EXPECT_EXIT(trapChild(), ::testing::KilledBySignal(SIGABRT),
              "Unknown thread, fatal error, signal " + std::to_string(SIGILL) + "\n");
}

TEST(PsSignalDeathTest, AbortRestoresTheDefaultDisposition) {
  EXPECT_EXIT(
      {
        pkInstallSignalHandler(SIGABRT, SIG_IGN);
        sigset_t abrt;
        sigemptyset(&abrt);
        sigaddset(&abrt, SIGABRT);
        pthread_sigmask(SIG_BLOCK, &abrt, nullptr);
        psAbort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
