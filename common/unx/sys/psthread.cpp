// Threads, delays and keyboard input of the platform layer.
#include "common/unx/sys/psthread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "common/mem/zormem.h"
#include "common/unx/sys/pssignal.h"
#include "common/unx/sys/psthrhook.h"
#include "common/ut/base/lowdiag.h"
#include "common/ut/base/rc.h"

namespace {

thread_local uint32_t tlsThreadId = 0;

void afterForkChild() {
  // The forking thread is the only thread of the child and has a new kernel id; it
  // keeps its thread-specific data and its descriptor under that id.
  uint32_t oldId = tlsThreadId;
  uint32_t newId = static_cast<uint32_t>(gettid());
  tlsThreadId = newId;
  mainProcess = getpid();
  mainThread = newId;
  if (oldId != 0 && oldId != newId) psRunForkRenames(oldId, newId);
}

struct ForkHook {
  ForkHook() { pthread_atfork(nullptr, nullptr, afterForkChild); }
} forkHook;

// Hand-over between psThreadCreate and the new thread.  Freed by whichever of the
// two lets go of it last.
struct StartRecord {
  psThreadStart_t start;
  void* argument;
  uint32_t* threadId;
  uint32_t id;    // the new thread's id, read by the creator after ready
  sigset_t mask;  // the creator's signal mask, restored in the new thread
  sem_t ready;
  std::atomic<int> refs;
};

void releaseStart(StartRecord* rec) {
  if (rec->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    sem_destroy(&rec->ready);
    rec->~StartRecord();
    ZORFREE(rec);
  }
}

void* startTrampoline(void* p) {
  StartRecord* rec = static_cast<StartRecord*>(p);
  psThreadStart_t start = rec->start;
  void* argument = rec->argument;
  rec->id = psThreadSelf();
  if (rec->threadId != nullptr) *rec->threadId = rec->id;
  sigset_t mask = rec->mask;
  sem_post(&rec->ready);
  releaseStart(rec);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  return start(argument);
}

// The record of psAPIthreadCreate: routine and argument, 16 bytes.
struct ApiStart {
  psThreadStart_t start;
  void* argument;
};
static_assert(sizeof(ApiStart) == 16);

void* apiTrampoline(void* p) {
  ApiStart rec = *static_cast<ApiStart*>(p);
  ZORFREE(p);
  (void)rec.start(rec.argument);
  return nullptr;
}

}  // namespace

pid_t mainProcess = getpid();
uint32_t mainThread = static_cast<uint32_t>(gettid());

uint32_t psThreadSelf() {
  uint32_t id = tlsThreadId;
  if (id == 0) {
    id = static_cast<uint32_t>(gettid());
    tlsThreadId = id;
  }
  return id;
}

int psThreadEqual(uint32_t a, uint32_t b) { return a == b ? 1 : 0; }

int psThreadYield() { return sched_yield(); }

int psThread_attr_getdetachstate(const pthread_attr_t* attributes, int* state) {
  return pthread_attr_getdetachstate(attributes, state);
}

int psThreadHandleSelf(uint32_t*) { return 0; }

int psIsThreadAlive(uint32_t threadId) {
  if (threadId == 0) return 0;
  return syscall(SYS_tgkill, getpid(), static_cast<pid_t>(threadId), 0) == 0 ? 1 : 0;
}

int psIsMainThread() { return psThreadSelf() == mainThread ? 1 : 0; }
uint32_t psGetMainThreadId() { return mainThread; }
int psGetMainPID() { return mainProcess; }

int psSetThreadStackSize(pthread_attr_t* attributes, size_t size) {
  if (attributes == nullptr) return RC_INVALID_PARM;
  int rc = pthread_attr_setstacksize(attributes, size);
  if (rc != 0)
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "pthread_attr_setstacksize failed: errno=%d\n", rc);
  else
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "pthread_attr_setstacksize: new stacksize=%u\n",
             static_cast<unsigned>(size));
  return rc;
}

void psSetThreadAttribs(pthread_attr_t*) {}

int psThreadCreate(ThreadCreate* request) {
  if (request == nullptr || request->start == nullptr) return RC_INVALID_PARM;

  void* mem = ZORMALLOC(sizeof(StartRecord));
  if (mem == nullptr) return RC_NO_MEMORY;
  StartRecord* rec = new (mem) StartRecord;
  rec->start = request->start;
  rec->argument = request->argument;
  rec->threadId = request->threadId;
  rec->refs.store(2, std::memory_order_relaxed);
  sem_init(&rec->ready, 0, 0);

  pthread_attr_t own;
  pthread_attr_t* attr = request->attributes;
  int rc = 0;
  bool joinable = false;
  if (attr != nullptr) {
    int state = PTHREAD_CREATE_DETACHED;
    joinable = pthread_attr_getdetachstate(attr, &state) == 0 && state == PTHREAD_CREATE_JOINABLE;
    if (joinable && request->detached != nullptr) *request->detached = 0;
  } else {
    attr = &own;
    rc = pthread_attr_init(&own);
    if (rc == 0) rc = pthread_attr_setdetachstate(&own, PTHREAD_CREATE_DETACHED);
    if (rc == 0 && request->stackSize != 0) rc = psSetThreadStackSize(&own, request->stackSize);
    if (rc != 0) {
      pthread_attr_destroy(&own);
      sem_destroy(&rec->ready);
      rec->~StartRecord();
      ZORFREE(rec);
      return rc;
    }
  }

  // The new thread starts with every signal blocked until it has reported its id, then
  // takes the creator's mask: a thread-exit request cannot end it half-registered.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &rec->mask);
  pthread_t thread;
  rc = pthread_create(&thread, attr, startTrampoline, rec);
  pthread_sigmask(SIG_SETMASK, &rec->mask, nullptr);
  if (attr == &own) pthread_attr_destroy(&own);
  if (rc != 0) {
    sem_destroy(&rec->ready);
    rec->~StartRecord();
    ZORFREE(rec);
    return rc;
  }
  while (sem_wait(&rec->ready) != 0 && errno == EINTR) {
  }
  uint32_t newId = rec->id;
  releaseStart(rec);
  if (const psThreadTiming* timing = psTimingOn()) timing->started(newId);
  // No handle is handed out, so nobody could join the thread: the manager's own
  // result and condition take the place of a join.
  if (joinable) pthread_detach(thread);
  if (request->handle != nullptr) *request->handle = 0;
  return 0;
}

int psAPIthreadCreate(ThreadCreate* request, const char* name) {
  if (request == nullptr || request->start == nullptr) return RC_INVALID_PARM;
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Starting thread %s\n", name != nullptr ? name : "");
  ApiStart* rec = static_cast<ApiStart*>(ZORMALLOC(sizeof(ApiStart)));
  if (rec == nullptr) return -1;
  rec->start = request->start;
  rec->argument = request->argument;
  ThreadCreate wrapped = *request;
  wrapped.start = apiTrampoline;
  wrapped.argument = rec;
  int rc = psThreadCreate(&wrapped);
  if (rc != 0) ZORFREE(rec);
  return rc;
}

void psThreadExit(void* value) {
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Thread %d exit called.\n",
           static_cast<int>(psThreadSelf()));
  if (const psThreadTiming* timing = psTimingOn()) timing->ending(psThreadSelf());
  psRunThreadExitCleanUp();
  pthread_exit(value);
}

void psThreadDelay(unsigned milliseconds) {
  bool traced = milliseconds >= 1000;
  if (traced)
    LOWTRACE(LOWDIAG_THREAD_STATUS, __FILE_NAME__, __LINE__, "Thread %d delaying for %d milliseconds.\n",
             static_cast<int>(psThreadSelf()), static_cast<int>(milliseconds));
  struct timeval tv;
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  const psThreadTiming* timing = psTimingOn();
  if (timing != nullptr) timing->beginWait(PS_WAIT_SLEEP);
  // Linux leaves the time not slept in tv when a signal interrupts the wait.
  while (select(0, nullptr, nullptr, nullptr, &tv) != 0 && errno == EINTR) {
  }
  if (timing != nullptr) timing->endWait(PS_WAIT_SLEEP);
  if (traced)
    LOWTRACE(LOWDIAG_THREAD_STATUS, __FILE_NAME__, __LINE__, "Thread %d awakened.\n",
             static_cast<int>(psThreadSelf()));
}

void psSuspendCPU(unsigned seconds) {
  unsigned left = seconds;
  while (left > 0) left = sleep(left);
}

int psKeyhit(char* character) {
  if (character == nullptr) return 0;
  // A background process must not touch the terminal (it would be stopped).  Compared
  // with the process group, not the process id: a client started from a script is no
  // group leader, would never see a key, and psGetkey would wait for ever.
  pid_t fg = tcgetpgrp(STDIN_FILENO);
  if (fg == -1 || fg != getpgrp()) return 0;
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 0;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 0;
  char c = 0;
  ssize_t n = read(STDIN_FILENO, &c, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (n != 1) return 0;
  *character = c;
  return 1;
}

int psGetkey() {
  // Without a terminal on standard input no key can ever come.
  if (!isatty(STDIN_FILENO)) return -1;
  char c = 0;
  while (psKeyhit(&c) == 0) {
    if (!isatty(STDIN_FILENO)) return -1;
    sleep(1);
  }
  return static_cast<unsigned char>(c);
}
