// The process's signal plan and the trap handler.
#include "common/unx/sys/pssignal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/mem/zormem.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/psthrhook.h"
#include "common/ut/base/lowdiag.h"

// Raised to 1 by psWaitShutdown, unless the exit is deferred, or by psEnterSignalExit;
// getGlobalInSignal reads it.
std::atomic<int> bInSignalExit{0};
namespace {
std::atomic<bool> signalExitDeferred{false};
}  // namespace

// Asynchronous termination signals, collected by the signal thread.
const int sigCatchTable[] = {SIGQUIT, SIGTRAP, SIGABRT, SIGTERM, SIGPWR, SIGXCPU, SIGXFSZ};
const int sigCatchTableCount = sizeof(sigCatchTable) / sizeof(sigCatchTable[0]);
// Traps and the thread-exit request (SIGUSR1).  This platform has no SIGEMT.
const int trapCatchTable[] = {SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGUSR1};
const int trapCatchTableCount = sizeof(trapCatchTable) / sizeof(trapCatchTable[0]);

namespace {

std::atomic<unsigned> threadExitsDone{0};  // lock-free: counted inside the trap handler
// An atomic built on a lock could deadlock if the handler interrupted the thread holding that
// lock.
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The thread in psWaitShutdown and the state of its wait.
enum : int { kNoWait = 0, kWaiting = 1, kWaitEnded = 2, kSignalled = 3 };
// Goes from kNoWait to kWaiting, then by compare-exchange to either kSignalled (psWaitShutdown) or
// kWaitEnded (psEndShutdownWait). Just one of the two can win, which settles whether a signal or
// the shutdown ended the wait.
std::atomic<int> waitState{kNoWait};
std::atomic<uint32_t> waiter{0};
// The thread whose wait a termination signal ended: it ends the process.  Named before
// its claim on the wait, so that whoever sees the wait signalled sees the owner too.
std::atomic<uint32_t> exitOwner{0};

void buildSet(sigset_t* set, const int* table, int count) {
  sigemptyset(set);
  for (int i = 0; i < count; ++i) sigaddset(set, table[i]);
}

// Formatting for the trap handler: no locks, no allocation.
struct SafeLine {
  // At most 255 characters are kept and longer text is cut off. No terminator is stored; write()
  // goes by len.
  char text[256];
  size_t len = 0;
  void add(const char* s) {
    while (s != nullptr && *s != '\0' && len < sizeof(text) - 1) text[len++] = *s++;
  }
  // Digits come out lowest first and are then copied in reverse: 255 in base 16 gives f, f. A
  // 64-bit value needs at most 20 decimal digits, so 24 suffice.
  void addUnsigned(unsigned long long v, unsigned base) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0 && n < 24);
    while (n > 0 && len < sizeof(text) - 1) text[len++] = digits[--n];
  }
  void addInt(long long v) {
    if (v < 0) {
      add("-");
      // Adding 1 before negating keeps the smallest value from overflowing: -5 becomes -(-4) = 4,
      // then 4 + 1 = 5 as unsigned.
      addUnsigned(static_cast<unsigned long long>(-(v + 1)) + 1, 10);
    } else {
      addUnsigned(static_cast<unsigned long long>(v), 10);
    }
  }
  // A short write resumes at off and EINTR is retried; any other failure drops the rest of the
  // line.
  void write() {
    size_t off = 0;
    while (off < len) {
      ssize_t n = ::write(STDERR_FILENO, text + off, len - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
};

}  // namespace

int pkInstallSignalHandler(int signal, void (*handler)(int)) {
  struct sigaction act;
  memset(&act, 0, sizeof(act));
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;
  return sigaction(signal, &act, nullptr) == 0 ? 0 : -1;
}

int psSignalInit() {
  // With SIGXFSZ ignored, a write beyond the file size limit fails with EFBIG instead of ending
  // the process.
  pkInstallSignalHandler(SIGXFSZ, SIG_IGN);
  sigset_t term;
  buildSet(&term, sigCatchTable, sigCatchTableCount);
  // New threads inherit this mask, so it must be set before they start. A thread with these
  // signals unblocked could take one by its default action instead of leaving it for the sigwait
  // in psWaitShutdown.
  return pthread_sigmask(SIG_BLOCK, &term, nullptr);
}

// On success the caller owns *rec and releases it with psFreeSignals. On failure *rec stays null,
// but the signal mask and the handlers installed so far remain in place.
int psSetupSignals(psSignalRec** rec) {
  if (rec == nullptr) return -1;
  *rec = nullptr;
  pkInstallSignalHandler(SIGPIPE, SIG_IGN);
  psSignalInit();
  psSignalRec* r = static_cast<psSignalRec*>(ZORMALLOC(sizeof(psSignalRec)));
  if (r == nullptr) return -1;
  buildSet(&r->trapSet, trapCatchTable, trapCatchTableCount);
  buildSet(&r->termSet, sigCatchTable, sigCatchTableCount);
  pthread_sigmask(SIG_BLOCK, &r->termSet, nullptr);
  for (int i = 0; i < trapCatchTableCount; ++i) {
    if (pkInstallSignalHandler(trapCatchTable[i], psTrapHandler) != 0) {
      lowLog(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Unable to establish handler for trap %d.\n",
             trapCatchTable[i]);
      ZORFREE(r);
      return -1;
    }
  }
  *rec = r;
  return 0;
}

void psFreeSignals(psSignalRec* rec) {
  if (rec != nullptr) ZORFREE(rec);
}

const char* psShutdownSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    default: return "";
  }
}

// Returns 0 when a termination signal arrived, 1 when psEndShutdownWait ended the wait, and -1 for
// a null rec or a failed sigwait.
int psWaitShutdown(psSignalRec* rec) {
  if (rec == nullptr) return -1;
  // The id is stored before the state, so whoever reads kWaiting also finds a valid waiter.
  waiter.store(psThreadSelf(), std::memory_order_release);
  waitState.store(kWaiting, std::memory_order_release);
  int sig = 0;
  int rc;
  for (;;) {
    rc = sigwait(&rec->termSet, &sig);
    int err = errno;
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__,
             "psWaitShutdown: sigwait returned(%d), reason(%s), errno(%d), reason(%s)\n", rc,
             strerror(rc), err, strerror(err));
    if (rc != EINTR) break;
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "psWaitShutdown: continue waiting...\n");
  }
  int state = kWaiting;
  exitOwner.store(psThreadSelf(), std::memory_order_release);
  // This fails if psEndShutdownWait has already set kWaitEnded. The signal just taken then counts
  // as a wake-up, not as a request to terminate, and the claim to own the exit is withdrawn.
  if (!waitState.compare_exchange_strong(state, kSignalled, std::memory_order_acq_rel)) {
    exitOwner.store(0, std::memory_order_release);
    waiter.store(0, std::memory_order_release);
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "psWaitShutdown: the shutdown ended the wait\n");
    return 1;
  }
  waiter.store(0, std::memory_order_release);
  if (!signalExitDeferred.load(std::memory_order_acquire)) bInSignalExit.store(1, std::memory_order_release);
  if (rc == 0) {
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "VORN shutting down, signal %s (%d) \n",
             psShutdownSignalName(sig), sig);
    return 0;
  }
  // No signal was received, so nobody owns the exit. The state stays kSignalled, and the zero
  // owner makes psExitOwnedBySignalThread answer false.
  exitOwner.store(0, std::memory_order_release);
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__,
           "sigwait failed in pkWaitshutdown. returned: %d, (errno %d: reason %s)\n", rc, rc,
           strerror(rc));
  return -1;
}

uint32_t psShutdownWaiter() {
  return waitState.load(std::memory_order_acquire) == kWaiting ? waiter.load(std::memory_order_acquire) : 0;
}

// True only for threads other than the owner, so the signal thread itself is not held back from
// ending the process.
bool psExitOwnedBySignalThread() {
  if (waitState.load(std::memory_order_acquire) != kSignalled) return false;
  const uint32_t id = exitOwner.load(std::memory_order_acquire);
  return id != 0 && id != psThreadSelf();
}

bool psEndShutdownWait() {
  const uint32_t id = waiter.load(std::memory_order_acquire);
  // The waiter must not end its own wait: it would poll below for its own death.
  if (id == 0 || id == psThreadSelf()) return false;
  int state = kWaiting;
  // The state is claimed before the signal is sent; otherwise the waiter would take this SIGTERM
  // for a real termination request and return 0.
  if (!waitState.compare_exchange_strong(state, kWaitEnded, std::memory_order_acq_rel)) return false;
  // SIGTERM is in the termination set, blocked in every thread: it stays pending for the
  // waiter until its sigwait takes it, however soon it gets there.
  syscall(SYS_tgkill, getpid(), static_cast<pid_t>(id), SIGTERM);
  // Waits for the thread itself to end, not merely its sigwait. After 5000 polls it gives up and
  // still returns true.
  for (int waited = 0; psIsThreadAlive(id) && waited < 5000; ++waited) psThreadDelay(1);
  return true;
}

unsigned psThreadExitsDone() { return threadExitsDone.load(std::memory_order_acquire); }

// Returns 0 once the signal is sent, not once the thread has ended; psThreadExitsDone counts the
// threads that reached their exit in psTrapHandler. On failure the errno value is returned.
int psThreadKill(uint32_t threadId, uint32_t) {
  // Thread ids are kernel ids: the signal goes to that thread of this process only.
  if (syscall(SYS_tgkill, getpid(), static_cast<pid_t>(threadId), SIGUSR1) == 0) return 0;
  int err = errno;
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__,
           "pthread_kill returned: %d, tid = %d, (errno %d: reason %s)\n", err,
           static_cast<int>(threadId), err, strerror(err));
  return err;
}

int psSignalProcess(int request) {
  // Request 1 is the only one acted on; other values are traced and still return 0.
  if (request == 1) return kill(mainProcess, SIGTERM) == 0 ? 0 : errno;
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Called with invalid signal (%d).\n", request);
  return 0;
}

int psSignalShutdownEvent() { return kill(mainProcess, SIGTERM) == 0 ? 0 : errno; }

void psSignalUnload(int) {}

int getGlobalInSignal() { return bInSignalExit.load(std::memory_order_acquire); }

// Has an effect only if called before psWaitShutdown tests the flag. After that, psEnterSignalExit
// is what raises bInSignalExit.
void psDeferSignalExit() { signalExitDeferred.store(true, std::memory_order_release); }
void psEnterSignalExit() { bInSignalExit.store(1, std::memory_order_release); }

// Runs on the thread that received the signal. SIGUSR1 ends that thread alone; the other trap
// signals print one line to standard error and end the process through psAbort.
void psTrapHandler(int signal) {
  int savedErrno = errno;
  const char* name = psSignalSafeThreadName();
  if (name == nullptr) name = "Unknown";
  if (lowTracing(LOWDIAG_THREAD)) {
    SafeLine line;
    line.add(name);
    line.add(" thread 0x");
    line.addUnsigned(static_cast<unsigned long long>(psThreadSelf()), 16);
    line.add(" terminating on signal ");
    line.addInt(signal);
    line.add("\n");
    line.write();
  }
  if (signal == SIGUSR1) {
    // The thread-exit request: this thread ends at once, nothing else runs.
    threadExitsDone.fetch_add(1, std::memory_order_release);
    // The raw call ends just this thread, where exit() would end the process. No destructors or
    // thread clean-up handlers run, so the count has to be raised beforehand.
    syscall(SYS_exit, 0);
  }
  SafeLine line;
  line.add(name);
  line.add(" thread, fatal error, signal ");
  line.addInt(signal);
  line.add("\n");
  line.write();
  errno = savedErrno;
  psAbort();
}

// SIGABRT is among the signals blocked at start-up, so its default action is restored and it is
// unblocked in this thread before abort() raises it. Never returns.
void psAbort() {
  struct sigaction act;
  memset(&act, 0, sizeof(act));
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(SIGABRT, &act, nullptr);
  sigset_t abrt;
  sigemptyset(&abrt);
  sigaddset(&abrt, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &abrt, nullptr);
  for (;;) abort();
}
