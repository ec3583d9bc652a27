// Named pipes: one direction of a FIFO between two local processes.
#include "common/com/npcomm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

// How long a reader opened without waiting waits for its writer to appear.
constexpr int kReaderWaitMs = 30000;

// A plain file at a pipe's path would take the messages into its data: only FIFOs are used.
bool isFifo(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

int fail(Comm_p* c, int err) {
  c->np.lastErrno = err;
  if (c->np.fd >= 0) close(c->np.fd);
  c->np.fd = -1;
  return NP_RC_FAILED;
}

// Mutex and send area of a usable object; false without memory.
bool makeUsable(Comm_p* c) {
  if (!c->mutex) c->mutex = pkCreateMutex();
  if (!c->np.sendArea) c->np.sendArea = static_cast<unsigned char*>(zorMalloc(NP_BUF_SIZE, trSrcFile, __LINE__));
  c->np.sendPtr = c->np.sendArea;
  c->np.closed = 0;
  c->np.hadWriter = 0;
  return c->mutex && c->np.sendArea;
}

void dump(const unsigned char* data, size_t n) {
  if (TR_COMMDETAIL) {
    if (n > 192) {
      trPrintFormattedDump(data, 96, 16);
      trPrintFormattedDump(data + n - 96, 96, 16);
    } else {
      trPrintFormattedDump(data, static_cast<unsigned>(n), 16);
    }
  } else if (TR_COMMFULL) {
    trPrintFormattedDump(data, static_cast<unsigned>(n), 16);
  }
}

// Opens the existing FIFO for writing: 0, or the failure of fail().  The open waits
// for a reader as a blocking one does, but for at most waitMs: a FIFO whose reader
// has died would hold a blocking open for ever.
int psNpOpen(const char* path, Comm_p* c, int waitMs) {
  int fd;
  for (int waited = 0;; waited += 10) {
    fd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || (errno != ENXIO && errno != EINTR) || waited >= waitMs) break;
    usleep(10000);
  }
  if (fd < 0) {
    int e = errno;
    if (c->np.quietMissing && e == ENOENT) {
      TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpOpen(): Pipe '%s' doesn't exist.\n", path);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_NPCOMM,
                   "psNpOpen: Named pipe error connecting to existing FIFO.\nopen() call failed with errno: %d, "
                   "\"%s\" pipe name '%s'\n",
                   e, strerror(e), path);
    }
    return fail(c, e);
  }
  c->np.fd = fd;
  if (!isFifo(fd)) return fail(c, EINVAL);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int openForWriting(Comm_p* c, int waitMs) {
  c->np.quietMissing = c->info.np.quietMissing;
  if (!makeUsable(c)) return RC_NO_MEMORY;
  if (c->extraBuffers) {
    int rc = allocateBufferPool(c, 8);
    if (rc != 0) return rc;
  }
  if (int rc = psNpOpen(c->info.np.pipeName, c, waitMs)) return rc;
  TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "NpOpen: Named Pipe %s successfully open\n", c->info.np.pipeName);
  return 0;
}

// Writes with SIGPIPE held back for this thread, so a reader that has gone shows as
// EPIPE instead of ending the process.
ssize_t writeNoSigpipe(int fd, const unsigned char* b, size_t n) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t w = write(fd, b, n);
  int e = errno;
  if (w < 0 && e == EPIPE && !alreadyPending) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return w;
}

void psNpInit() { TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpInit\n"); }
void psNpEnd() { TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpEnd\n"); }

// Creates the FIFO at path (an existing FIFO is taken) and keeps the path for the
// close: 0, or the failure of fail().  The mode is left to the process umask: the
// trace utility clears it so that a listener of another user can answer it.
int psNpCreate(const char* path, Comm_p* c) {
  int rc = mkfifo(path, 0777);
  int err = errno;
  if (rc != 0 && err != EEXIST) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_NPCOMM,
                 "psNpCreate: Error creating a named pipe\nmkfifo() call failed with errno:%d, %s pipe name %s\n", err,
                 strerror(err), path);
    return fail(c, err);
  }
  struct stat st;
  if (lstat(path, &st) != 0) return fail(c, errno);
  if (!S_ISFIFO(st.st_mode)) {
    TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "%s is not a pipe; refused.\n", path);
    return fail(c, EINVAL);
  }
  snprintf(c->np.fifoPath, sizeof c->np.fifoPath, "%s", path);
  return 0;
}

// Opens the created FIFO for reading, waiting for a writer.
int psNpConnect(Comm_p* c) {
  int fd;
  do {
    fd = open(c->info.np.pipeName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(c, errno);
  c->np.fd = fd;
  if (!isFifo(fd)) return fail(c, EINVAL);
  return 0;
}

// Closes the descriptor, marks the object closed and removes the FIFO.
void psNpDisconnect(Comm_p* c) {
  if (c->np.fd >= 0) close(c->np.fd);
  c->np.fd = -1;
  c->np.closed = 1;
  if (c->np.fifoPath[0]) unlink(c->np.fifoPath);
  c->np.fifoPath[0] = '\0';
}

}  // namespace

int NpInit() {
  psNpInit();
  return 0;
}

int NpEnd() {
  psNpEnd();
  return 0;
}

int NpInitInbound(Comm_p* c, int) {
  if (!makeUsable(c)) {
    TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "NpOpen: Insufficient memory for send buffer.\n");
    return RC_NO_MEMORY;
  }
  const char* path = c->info.np.pipeName;
  if (int rc = psNpCreate(path, c)) return rc;
  TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "NpCreate: Named Pipe %s successfully created\n", path);
  return 0;
}

int NpAcceptInbound(Comm_p* c) { return psNpConnect(c); }

int NpOpenReader(Comm_p* c) {
  if (!makeUsable(c)) return RC_NO_MEMORY;
  int fd = open(c->info.np.pipeName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(c, errno);
  c->np.fd = fd;
  if (!isFifo(fd)) return fail(c, EINVAL);
  return 0;
}

int NpTermInbound(Comm_p* c) {
  psNpDisconnect(c);
  return 0;
}

int NpOpen(Comm_p* c) { return openForWriting(c, NP_OPEN_WAIT_SECONDS * 1000); }

int NpOpenWait(Comm_p* c, int waitMs) {
  for (int waited = 0;; waited += 50) {
    int rc = openForWriting(c, waitMs - waited);
    if (rc == 0 || waited >= waitMs) return rc;
    if (c->np.lastErrno != ENOENT) return rc;
    usleep(50000);
  }
}

// Waits until count bytes can be read: 0, NP_RC_TIMEOUT or NP_RC_FAILED.
static int psNpPeek(Comm_p* c, unsigned count) {
  if (c->np.fd < 0) return NP_RC_FAILED;
  int limit = TEST_JNLINBNPTIMEOUT.on && TEST_JNLINBNPTIMEOUT.value ? TEST_JNLINBNPTIMEOUT.value : NP_PEEK_SECONDS;
  dsTimer* timer = nullptr;
  int rc;
  for (;;) {
    int n = 0;
    int e = 0;
    rc = ioctl(c->np.fd, FIONREAD, &n);
    if (rc != 0) e = errno;
    if (rc == 0 && n >= static_cast<int>(count)) {
      rc = 0;
      break;
    }
    if (!timer) {
      timer = dsCreateTimer();
      dsStartTimer(timer, static_cast<uint32_t>(limit));
      TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpPeek(): Data Unavailable, will retry for %d seconds.\n", limit);
    }
    if (!timer || dsHasTimerPopped(timer)) {
      if (rc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_NPCOMM, "psNpPeek(): Error from ioctl() call,  errno = %d, %s.\n", e,
                     strerror(e));
        c->np.lastErrno = e;
        rc = NP_RC_FAILED;
      } else {
        TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpPeek(): timed out after %d seconds.\n", limit);
        rc = NP_RC_TIMEOUT;
      }
      break;
    }
    psThreadDelay(1);
  }
  dsDestroyTimer(timer);
  return rc;
}

int NpPeek(Comm_p* c, unsigned char*, unsigned count) { return psNpPeek(c, count == 0 ? 4 : count); }

// Reads exactly n bytes: 0 or NP_RC_FAILED.
static int psNpRead(Comm_p* c, unsigned char* b, unsigned n) {
  if (c->np.fd < 0) return NP_RC_FAILED;
  const unsigned total = n;
  int waitedMs = 0;
  while (n > 0) {
    if (waitedMs > kReaderWaitMs) {
      c->np.lastErrno = ETIMEDOUT;
      return NP_RC_FAILED;
    }
    ssize_t r = read(c->np.fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      pollfd pf{c->np.fd, POLLIN, 0};
      poll(&pf, 1, 1000);
      continue;
    }
    if (r == 0) {
      // A reader opened without waiting sees no writer until the first one comes.
      int fl = fcntl(c->np.fd, F_GETFL);
      if ((fl & O_NONBLOCK) && !c->np.hadWriter) {
        pollfd pf{c->np.fd, POLLIN, 0};
        if (poll(&pf, 1, 100) >= 0 && !(pf.revents & POLLIN)) usleep(10000);
        waitedMs += 110;
        continue;
      }
      TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpRead(): Zero byte buffer read (EOF).\n");
      c->np.lastErrno = EPIPE;
      return NP_RC_FAILED;
    }
    if (r < 0) {
      int e = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_NPCOMM, "psNpRead: Error %d \"%s\" reading pipe\n", e, strerror(e));
      c->np.lastErrno = e;
      return NP_RC_FAILED;
    }
    c->np.hadWriter = 1;
    b += r;
    n -= static_cast<unsigned>(r);
  }
  dump(b - total, total);
  return 0;
}

int NpRead(Comm_p* c, unsigned char* b, unsigned n) {
  const int rc = psNpRead(c, b, n);
  if (rc != 0) TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "NpRead: Error - 0 bytes read.\n");
  return rc;
}

// Writes all n bytes: 0, NP_RC_NO_READER or NP_RC_FAILED.
static int psNpWrite(Comm_p* c, const unsigned char* b, unsigned n) {
  int rc = 0;
  const unsigned char* start = b;
  size_t left = n;
  while (left > 0) {
    ssize_t w = writeNoSigpipe(c->np.fd, b, left);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pf{c->np.fd, POLLOUT, 0};
      poll(&pf, 1, 1000);
      continue;
    }
    if (w < 0) {
      int e = errno;
      c->np.lastErrno = e;
      if (e == EPIPE) {
        TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "psNpWrite: Error %d %s writing to named pipe\n", e, strerror(e));
        rc = NP_RC_NO_READER;
      } else {
        trLogDiagMsg(trSrcFile, __LINE__, TR_NPCOMM, "psNpWrite: Error %d %s writing to named pipe\n", e,
                     strerror(e));
        rc = NP_RC_FAILED;
      }
      break;
    }
    if (w == 0) {
      rc = NP_RC_FAILED;
      break;
    }
    b += w;
    left -= static_cast<size_t>(w);
  }
  if (rc == 0) dump(start, n);
  return rc;
}

int NpWrite(Comm_p* c, const unsigned char* b, unsigned n) {
  if (c->np.fd < 0 || c->np.closed || !c->mutex) return NP_RC_FAILED;
  MutexDescGuard hold(c->mutex, MutexDescGuard::Kind::nested);
  return psNpWrite(c, b, n);
}

int NpWriteAsync(Comm_p* c, const unsigned char* b, unsigned n) { return NpWrite(c, b, n); }

int NpFlush(Comm_p* c) {
  if (c->np.closed || c->np.fd < 0) return NP_RC_FAILED;
  return 0;
}

// Closes the descriptor unless closed already and removes the pipe this side made.
static void psNpClose(Comm_p* c) {
  if (c->np.fd >= 0) close(c->np.fd);
  c->np.fd = -1;
  if (c->np.fifoPath[0]) unlink(c->np.fifoPath);
  c->np.fifoPath[0] = '\0';
}

int NpClose(Comm_p* c) {
  if (!c) return 0;
  if (!c->np.closed) {
    if (c->np.fd >= 0) NpFlush(c);
    psNpClose(c);
    TRACE_VA(TR_NPCOMM, trSrcFile, __LINE__, "NpClose: Np session closed.\n");
  }
  if (c->np.sendArea) zorFree(c->np.sendArea, trSrcFile, __LINE__);
  c->np.sendArea = c->np.sendPtr = nullptr;
  c->np.closed = 1;
  if (c->mutex) pkDestroyMutex(c->mutex);
  c->mutex = nullptr;
  return 0;
}

int NpGetLastError(Comm_p* c) { return c ? c->np.lastErrno : 0; }

// ---- NpPipeObject ---------------------------------------------------------------

NpPipeObject::NpPipeObject() {
  pool_ = ZORPCREATE(4);
  if (pool_ >= 0) comm_ = commNewCommMethod(pool_);
  if (comm_) comm_->np.closed = 1;
}

NpPipeObject::~NpPipeObject() {
  if (comm_) {
    NpClose(comm_);
    deallocateBufferPool(comm_);
  }
  if (pool_ >= 0) ZORPDESTROY(pool_);
}

bool NpPipeObject::setName(const char* path) {
  if (!comm_ || !path || strlen(path) > NP_NAME_MAX) return false;
  snprintf(comm_->info.np.pipeName, sizeof comm_->info.np.pipeName, "%s", path);
  return true;
}

const char* NpPipeObject::name() const { return comm_ ? comm_->info.np.pipeName : ""; }
