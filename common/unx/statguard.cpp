// Hung-NFS stat guard.
#include "common/unx/statguard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <new>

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

// One stat thread with its own request record and socket pair.  Two references:
// the guard's and the thread's; each side closes only its own end, the last
// reference frees the context.
struct StatCtx {
  std::atomic<int> refs;
  int callerFd;
  int threadFd;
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

// The guard's side lets go of a stat thread: its end closes, so an idle thread sees
// the end of its socket and leaves; a stuck one leaves once its call returns.
void cleanUp() {
  StatCtx* c = gCurrent;
  gCurrent = nullptr;
  bStatThreadCreated = false;
  if (c == nullptr) return;
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "cleanUp: is canceling (%d) stat-thread...\n",
           static_cast<int>(c->threadId));
  if (c->callerFd != -1) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "cleanUp: closing fd = %d\n", c->callerFd);
    close(c->callerFd);
    c->callerFd = -1;
  }
  ctxRelease(c);
}

// TIMEOUT (964) once seconds have passed since start (or the clock went back),
// else CONTINUE (140).
int checkElapsedTime(const timespec& start, int seconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long sec = now.tv_sec - start.tv_sec;
  long nsec = now.tv_nsec - start.tv_nsec;
  if (nsec < 0) { --sec; nsec += 1000000000L; }
  int rc = (sec < 0 || sec >= seconds) ? RC_TIMEOUT : RC_CONTINUE;
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
           "checkElapsedTime: returns %s, spentSec(%ld), spentUsec(%ld)\n",
           rc == RC_TIMEOUT ? "TIMEOUT" : "CONTINUE", sec, nsec / 1000);
  return rc;
}

// Milliseconds left of the wait, -1 for ever.
int msLeft(const timespec& start, int seconds) {
  if (seconds == 0) return -1;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
  long long left = seconds * 1000LL - spent;
  return left < 0 ? 0 : static_cast<int>(left);
}

void* StatFsThread(void* argument) {
  StatCtx* c = static_cast<StatCtx*>(argument);
  for (;;) {
    int rc = tryOnTap(c->threadFd, TAP_RECEIVE, 0);
    if (rc != 0) {
      if (errno == EPIPE) break;  // the guard let go of this thread
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "StatFsThread: tryOnTap() for RECEIVE failed.\n");
      continue;
    }
    DoStat(&c->rec);
    if (tryOnTap(c->threadFd, TAP_SEND, 0) != 0) {
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "StatFsThread: tryOnTap() for SEND failed.\n");
      if (errno == EPIPE) break;
    }
  }
  close(c->threadFd);
  c->threadFd = -1;
  ctxRelease(c);
  gLiveThreads.fetch_sub(1);
  return nullptr;
}

int CreateStatFsThread() {
  void* mem = ZORMALLOC(sizeof(StatCtx));
  if (mem == nullptr) { errno = ENOMEM; return -1; }
  StatCtx* c = new (mem) StatCtx;
  c->refs.store(1);
  c->callerFd = c->threadFd = -1;
  c->threadId = 0;
  c->pathCopy = nullptr;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    int err = errno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS,
                 "CreateStatFsThread: unable to open communication, errno(%d)\n", err);
    ctxRelease(c);
    errno = err;
    return -1;
  }
  c->callerFd = fds[0];
  c->threadFd = fds[1];
  for (int fd : fds) {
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
    close(c->threadFd);
    c->threadFd = -1;
    close(c->callerFd);
    c->callerFd = -1;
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
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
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
      moved = recv(descriptor, &byte, 1, 0);
      if (moved < 0 && errno == ENOTSOCK) moved = read(descriptor, &byte, 1);
      if (moved == 0) {  // the other end is closed: nothing will ever come
        errno = EPIPE;
        return -1;
      }
    } else {
      moved = send(descriptor, &byte, 1, MSG_NOSIGNAL);
      if (moved < 0 && errno == ENOTSOCK) moved = write(descriptor, &byte, 1);
    }
    if (moved == 1) return 0;
    if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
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
  if (operation < NFS_OP_STATFS || operation > NFS_OP_LSTAT) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FSPS, "zorNFSsyscalls: invalid flag(%d).\n", operation);
    *error = EINVAL;
    return -1;
  }
  if (path == nullptr || result == nullptr) {
    *error = EINVAL;
    return -1;
  }
  int timeout = gTimeout.load();
  if (timeout == 0) {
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

  rc = tryOnTap(c->callerFd, TAP_SEND, timeout);
  if (rc == 0) rc = tryOnTap(c->callerFd, TAP_RECEIVE, timeout);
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
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "zorNFSsyscalls: returns(%d), errCode(%d).\n", -1, *error);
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
