// Hung-NFS stat guard.
#include "common/unx/statguard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

void virtfs::init() {
  operation = 0;
  flag = 0;
  errNo = 0;
  result = -1;
  path = nullptr;
  memset(&area, 0, sizeof(area));
}

namespace {

const char kTap = 'T';

// One stat thread with its own request record and two pipes: requests from the guard
// to the thread, answers back.  Two references: the guard's and the thread's; each
// side closes only its own ends, the last reference frees the context.
//
// A thread that does not answer is abandoned, not cancelled: cancelled at any point, it
// could die inside the trace, the allocator or a mutex it holds and leave that lock held
// for every other thread of the process.  Its ends see the guard's closed ones (end of
// input, a broken pipe) and it leaves once its stuck call returns.
struct StatCtx {
  std::atomic<int> refs;
  int callerSend;   // requests, the guard's end
  int callerRecv;   // answers, the guard's end
  int threadRecv;   // requests, the thread's end
  int threadSend;   // answers, the thread's end
  uint32_t threadId;
  char* pathCopy;  // the request's path, owned: an abandoned thread may still read it
  virtfs rec;
};

std::atomic<int> gTimeout{0};
std::atomic<int> gLiveThreads{0};
std::atomic<psNfsStatCall_t> gStatCall{nullptr};

pthread_once_t gMutexOnce = PTHREAD_ONCE_INIT;
MutexDesc* pStatMutex = nullptr;
bool bStatMutexInitialized = false;

// Guarded by pStatMutex.
StatCtx* gCurrent = nullptr;
bool bStatThreadCreated = false;

void init_pStatMutex() {
  pStatMutex = pkCreateMutex();
  if (pStatMutex == nullptr)
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "init_pStatMutex: pkCreateMutex() failed!\n");
  else
    bStatMutexInitialized = true;
}

const char* opName(int op) {
  switch (op) {
    case NFS_OP_STATFS: return "statfs";
    case NFS_OP_STATVFS: return "statvfs";
    case NFS_OP_STAT: return "stat";
    case NFS_OP_LSTAT: return "lstat";
    default: return "unknown";
  }
}

size_t resultSize(int op) {
  switch (op) {
    case NFS_OP_STATFS: return sizeof(struct statfs);
    case NFS_OP_STATVFS: return sizeof(struct statvfs);
    default: return sizeof(struct stat);
  }
}

int realStatCall(int op, const char* path, int /*flag*/, void* result) {
  switch (op) {
    case NFS_OP_STATFS: return statfs(path, static_cast<struct statfs*>(result));
    case NFS_OP_STATVFS: return statvfs(path, static_cast<struct statvfs*>(result));
    case NFS_OP_STAT: return stat(path, static_cast<struct stat*>(result));
    case NFS_OP_LSTAT: return lstat(path, static_cast<struct stat*>(result));
    default: errno = EINVAL; return -1;
  }
}

void ctxRelease(StatCtx* c) {
  if (c->refs.fetch_sub(1) == 1) {
    if (c->pathCopy != nullptr) ZORFREE(c->pathCopy);
    c->~StatCtx();
    ZORFREE(c);
  }
}

// The guard's side lets go of a stat thread: its ends close, so an idle thread sees
// the end of its requests and leaves; a stuck one leaves once its call returns.
void cleanUp() {
  StatCtx* c = gCurrent;
  gCurrent = nullptr;
  bStatThreadCreated = false;
  if (c == nullptr) return;
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "cleanUp: is canceling (%d) stat-thread...\n",
           static_cast<int>(c->threadId));
  for (int* fd : {&c->callerSend, &c->callerRecv}) {
    if (*fd == -1) continue;
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "cleanUp: closing fd = %d\n", *fd);
    close(*fd);
    *fd = -1;
  }
  ctxRelease(c);
}

// TIMEOUT (964) once seconds have passed since start on the clock of the day (or that
// clock went back), else CONTINUE (140).
int checkElapsedTime(const timeval& start, int seconds) {
  timeval now;
  gettimeofday(&now, nullptr);
  long sec = now.tv_sec - start.tv_sec;
  long usec = now.tv_usec - start.tv_usec;
  if (usec < 0) { --sec; usec += 1000000L; }
  int rc = (sec < 0 || sec >= seconds) ? RC_TIMEOUT : RC_CONTINUE;
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
           "checkElapsedTime: returns %s, spentSec(%ld), spentUsec(%ld)\n",
           rc == RC_TIMEOUT ? "TIMEOUT" : "CONTINUE", sec, usec);
  return rc;
}

// Milliseconds left of the wait, -1 for ever (0 when the clock went back).
int msLeft(const timeval& start, int seconds) {
  if (seconds == 0) return -1;
  timeval now;
  gettimeofday(&now, nullptr);
  long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_usec - start.tv_usec) / 1000;
  long long left = seconds * 1000LL - spent;
  return left < 0 || spent < 0 ? 0 : static_cast<int>(left);
}

// Writes the tap with SIGPIPE held back for this thread: a closed reader gives EPIPE,
// never the signal (whose default would end the process).
ssize_t writeTap(int descriptor, const char* byte) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t moved = write(descriptor, byte, 1);
  if (moved < 0 && errno == EPIPE && !wasPending) {
    const int err = errno;
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &none) == -1 && errno == EINTR) {
    }
    errno = err;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return moved;
}

void* StatFsThread(void* argument) {
  StatCtx* c = static_cast<StatCtx*>(argument);
  for (;;) {
    int rc = tryOnTap(c->threadRecv, TAP_RECEIVE, 0);
    if (rc != 0) {
      if (errno == EPIPE) break;  // the guard let go of this thread
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "StatFsThread: tryOnTap() for RECEIVE failed.\n");
      continue;
    }
    DoStat(&c->rec);
    if (tryOnTap(c->threadSend, TAP_SEND, 0) != 0) {
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "StatFsThread: tryOnTap() for SEND failed.\n");
      if (errno == EPIPE) break;
    }
  }
  close(c->threadRecv);
  close(c->threadSend);
  c->threadRecv = c->threadSend = -1;
  ctxRelease(c);
  gLiveThreads.fetch_sub(1);
  return nullptr;
}

int CreateStatFsThread() {
  void* mem = ZORMALLOC(sizeof(StatCtx));
  if (mem == nullptr) { errno = ENOMEM; return -1; }
  StatCtx* c = new (mem) StatCtx;
  c->refs.store(1);
  c->callerSend = c->callerRecv = c->threadRecv = c->threadSend = -1;
  c->threadId = 0;
  c->pathCopy = nullptr;
  int requests[2] = {-1, -1}, answers[2] = {-1, -1};
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    int err = errno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                 "CreateStatFsThread: unable to open communication, errno(%d)\n", err);
    for (int fd : {requests[0], requests[1], answers[0], answers[1]})
      if (fd != -1) close(fd);
    ctxRelease(c);
    errno = err;
    return -1;
  }
  c->threadRecv = requests[0];
  c->callerSend = requests[1];
  c->callerRecv = answers[0];
  c->threadSend = answers[1];
  const long signalLength = 1;
  const long pipeBuf = fpathconf(c->callerSend, _PC_PIPE_BUF);
  if (pipeBuf < signalLength)
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
             "CreateStatFsThread: pipeBuf (%ld) < signalLength (%ld).  It may lead to unpredictable behaviour!\n",
             pipeBuf, signalLength);
  for (int fd : {c->threadRecv, c->callerSend, c->callerRecv, c->threadSend}) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "CreateStatFsThread: opened fd = %d\n", fd);
    int fl = fcntl(fd, F_GETFL);
    if (fl == -1)
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "CreateStatFsThread: unable to get the flags, errno(%d)\n", errno);
    else if (fcntl(fd, F_SETFL, fl | O_NONBLOCK) == -1)
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
               "CreateStatFsThread: unable to set the flags (%d), errno(%d)\n", fl, errno);
  }
  c->refs.store(2);
  gLiveThreads.fetch_add(1);
  ThreadCreate tc;
  tc.start = StatFsThread;
  tc.argument = c;
  tc.threadId = &c->threadId;
  int rc = psThreadCreate(&tc);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                 "CreateStatFsThread: unable to start a stat-thread, rc(%d) errno(%d). Please, try "
                 "not to use NFSTIMEOUT option.\n", rc, errno);
    for (int* fd : {&c->threadRecv, &c->callerSend, &c->callerRecv, &c->threadSend}) {
      close(*fd);
      *fd = -1;
    }
    c->refs.store(1);
    ctxRelease(c);
    gLiveThreads.fetch_sub(1);
    errno = rc;
    return rc;
  }
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
           "CreateStatFsThread: a new stat-thread (%d) has been created successfully!\n",
           static_cast<int>(c->threadId));
  gCurrent = c;
  bStatThreadCreated = true;
  return 0;
}

}  // namespace

void psNfsSetTimeout(int seconds) { gTimeout.store(seconds < 0 ? 0 : seconds); }
int psNfsGetTimeout() { return gTimeout.load(); }
void psNfsSetStatCall(psNfsStatCall_t call) { gStatCall.store(call); }
int psNfsStatThreadsAlive() { return gLiveThreads.load(); }

void DoStat(virtfs* record) {
  if (record == nullptr) return;
  if (record->operation < NFS_OP_STATFS || record->operation > NFS_OP_LSTAT) {
    record->errNo = EINVAL;
    record->result = -1;
    return;
  }
  psNfsStatCall_t call = gStatCall.load();
  if (call == nullptr) call = realStatCall;
  errno = 0;
  record->result = call(record->operation, record->path, record->flag, &record->area);
  record->errNo = record->result == 0 ? 0 : (errno != 0 ? errno : EINVAL);
}

int tryOnTap(int descriptor, int operation, int seconds) {
  if (descriptor == -1) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "tryOnTap: undefined descriptor!\n");
    errno = EBADF;
    return -1;
  }
  if (operation != TAP_RECEIVE && operation != TAP_SEND) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "tryOnTap: undefined opType passed!\n");
    errno = EINVAL;
    return -1;
  }
  const char* what = operation == TAP_RECEIVE ? "receive" : "send";
  if (descriptor >= 65536)
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "tryOnTap: may experience undefined behavior!\n");
  timeval start;
  gettimeofday(&start, nullptr);
  // poll, not select: select on a descriptor at or above FD_SETSIZE (1,024 here) writes
  // past its descriptor set.
  for (;;) {
    pollfd p{descriptor, static_cast<short>(operation == TAP_RECEIVE ? POLLIN : POLLOUT), 0};
    int n = poll(&p, 1, msLeft(start, seconds));
    if (n < 0) {
      if (errno == EINTR && (seconds == 0 || checkElapsedTime(start, seconds) == RC_CONTINUE))
        continue;
      if (errno == EINTR) return RC_TIMEOUT;
      return -1;
    }
    if (n == 0) {
      if (seconds == 0) continue;
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "tryOnTap: is timed out!\n");
      return RC_TIMEOUT;
    }
    if ((p.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) == 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                   "tryOnTap: failed! Descriptor %d is not ready for %s of a tap.\n", descriptor, what);
      errno = EINVAL;
      return -1;
    }
    char byte = kTap;
    ssize_t moved;
    if (operation == TAP_RECEIVE) {
      moved = read(descriptor, &byte, 1);
      if (moved == 0) {  // the other end is closed: nothing will ever come
        errno = EPIPE;
        return -1;
      }
    } else {
      moved = writeTap(descriptor, &byte);
    }
    if (moved == 1) return 0;
    if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ETIMEDOUT)) {
      if (seconds == 0 || checkElapsedTime(start, seconds) == RC_CONTINUE) continue;
      return RC_TIMEOUT;
    }
    if (moved < 0) {
      int err = errno;
      if (err != EPIPE && err != ECONNRESET)
        trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                     "tryOnTap: failed to %s (%d) bytes on fd(%d); rc(%d), errno(%d)\n", what, 1,
                     descriptor, static_cast<int>(moved), err);
      errno = (err == ECONNRESET) ? EPIPE : err;
      return -1;
    }
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                 "tryOnTap: partial %s of a signal: (%d) of (%d) on (%d).\n", what,
                 static_cast<int>(moved), 1, descriptor);
    errno = EIO;
    return -1;
  }
}

int zorNFSsyscalls(const char* path, int flag, void* result, int operation, int* error) {
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  *error = 0;
  if (TR_GENERAL || TR_FILEOPS || TR_FS || TR_FSPS)
    trTraceVA(trSrcFile, __LINE__, "zorNFSsyscall %s for path %s\n", opName(operation),
              path ? path : "(null)");
  if (path == nullptr || result == nullptr) {
    *error = EINVAL;
    return -1;
  }
  int timeout = gTimeout.load();
  if (timeout == 0) {
    if (operation < NFS_OP_STATFS || operation > NFS_OP_LSTAT) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "zorNFSsyscalls: invalid flag(%d).\n", operation);
      *error = EINVAL;
      return -1;
    }
    virtfs local;
    local.operation = operation;
    local.flag = flag;
    local.path = path;
    DoStat(&local);
    if (local.result == 0)
      memcpy(result, &local.area, resultSize(operation));
    else
      *error = local.errNo;
    return local.result;
  }

  pthread_once(&gMutexOnce, init_pStatMutex);
  if (!bStatMutexInitialized) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                 "zorNFSsyscalls: internal data structures were not initialized properly.\n");
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                 "Please, restart KVT client process. If it doesn't help, try not to use NFSTIMEOUT option.\n");
    *error = EINVAL;
    return -1;
  }
  int rc = pkAcquireMutex(pStatMutex);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "zorNFSsyscalls: pkAcquireMutex() failed! rc(%d), errno(%d)\n",
                 rc, errno);
    *error = errno != 0 ? errno : EINVAL;
    return -1;
  }
  if (!bStatThreadCreated) {
    rc = CreateStatFsThread();
    if (rc != 0) {
      int err = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                   "zorNFSsyscalls: CreateStatFsThread() failed: rc(%d), errno(%d)\n", rc, err);
      cleanUp();
      pkReleaseMutex(pStatMutex);
      *error = err != 0 ? err : EINVAL;
      return -1;
    }
  }
  StatCtx* c = gCurrent;
  size_t pathLen = strlen(path) + 1;
  char* copy = static_cast<char*>(ZORMALLOC(pathLen));
  if (copy == nullptr) {
    pkReleaseMutex(pStatMutex);
    *error = ENOMEM;
    return -1;
  }
  memcpy(copy, path, pathLen);
  if (c->pathCopy != nullptr) ZORFREE(c->pathCopy);  // the thread is idle between requests
  c->pathCopy = copy;
  c->rec.init();
  c->rec.operation = operation;
  c->rec.flag = flag;
  c->rec.path = c->pathCopy;

  rc = tryOnTap(c->callerSend, TAP_SEND, timeout);
  if (rc == 0) rc = tryOnTap(c->callerRecv, TAP_RECEIVE, timeout);
  if (rc != 0) {
    int err = errno;
    cleanUp();  // the record now belongs to the abandoned thread only
    pkReleaseMutex(pStatMutex);
    if (rc == RC_TIMEOUT) {
      err = ESTALE;
      trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "zorNFSsyscalls: stale mount point for (%s)\n", path);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "zorNFSsyscalls: tryOnTap() failed, rc(%d), errno(%d)\n",
                   rc, err);
    }
    *error = err != 0 ? err : EINVAL;
    return -1;
  }
  int ret;
  if (c->rec.result != 0) {
    *error = c->rec.errNo;
    ret = c->rec.result;
  } else {
    memcpy(result, &c->rec.area, resultSize(operation));
    ret = 0;
  }
  rc = pkReleaseMutex(pStatMutex);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "zorNFSsyscalls: pkReleaseMutex() failed! rc(%d), errno(%d)\n",
                 rc, errno);
    *error = errno != 0 ? errno : EINVAL;
    ret = -1;
  }
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "zorNFSsyscalls: returns(%d), errCode(%d).\n", ret, *error);
  return ret;
}

// The mutex is not destroyed: another thread may still be inside a guarded call.
void virtStatCleanUp() {
  if (!bStatMutexInitialized) return;
  MutexDescGuard hold(pStatMutex);
  cleanUp();
}
