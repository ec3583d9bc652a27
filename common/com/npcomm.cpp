#include "common/com/npcomm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/ut/trace.h"

namespace {

// How long a reader opened without waiting waits for its writer to appear.
constexpr int kReaderWaitMs = 30000;

bool ours(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid();
}

int fail(NpComm_t* p, int err) {
  p->lastErrno = err;
  if (p->fd >= 0) close(p->fd);
  p->fd = -1;
  return NP_RC_FAILED;
}

bool allocBuffer(NpComm_t* p) {
  if (!p->buf) p->buf = static_cast<unsigned char*>(zorMalloc(NP_BUF_SIZE, trSrcFile, __LINE__));
  if (!p->mutex) p->mutex = pkCreateMutex();
  p->pending = 0;
  return p->buf && p->mutex;
}

int writeAll(NpComm_t* p, const unsigned char* b, size_t n) {
  while (n > 0) {
    ssize_t w = write(p->fd, b, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      p->lastErrno = errno;
      return NP_RC_FAILED;
    }
    b += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

int NpInitInbound(NpComm_t* p, int) {
  if (!allocBuffer(p)) return NP_RC_FAILED;
  mode_t old = umask(0177);
  int rc = mkfifo(p->name, 0600);
  int err = errno;
  umask(old);
  if (rc != 0 && err != EEXIST) return fail(p, err);
  struct stat st;
  if (lstat(p->name, &st) != 0) return fail(p, errno);
  if (!S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "%s is not a pipe of this user; refused.\n", p->name);
    return fail(p, EPERM);
  }
  return 0;
}

int NpAcceptInbound(NpComm_t* p) {
  int fd;
  do {
    fd = open(p->name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(p, errno);
  p->fd = fd;
  if (!ours(fd)) return fail(p, EPERM);
  return 0;
}

int NpOpenReader(NpComm_t* p) {
  if (!allocBuffer(p)) return NP_RC_FAILED;
  int fd = open(p->name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(p, errno);
  p->fd = fd;
  if (!ours(fd)) return fail(p, EPERM);
  return 0;
}

int NpOpen(NpComm_t* p) {
  if (!allocBuffer(p)) return NP_RC_FAILED;
  int fd = open(p->name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(p, errno);
  p->fd = fd;
  if (!ours(fd)) return fail(p, EPERM);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int NpOpenWait(NpComm_t* p, int waitMs) {
  for (int waited = 0;; waited += 50) {
    int rc = NpOpen(p);
    if (rc == 0 || p->lastErrno != ENXIO || waited >= waitMs) return rc;
    usleep(50000);
  }
}

int NpFlush(NpComm_t* p) {
  if (p->fd < 0 || !p->mutex) return NP_RC_FAILED;
  pkAcquireMutexNested(p->mutex);
  int rc = p->pending ? writeAll(p, p->buf, p->pending) : 0;
  p->pending = 0;
  pkReleaseMutexNested(p->mutex);
  return rc;
}

int NpWrite(NpComm_t* p, const unsigned char* b, unsigned n) {
  if (p->fd < 0 || !p->buf) return NP_RC_FAILED;
  pkAcquireMutexNested(p->mutex);
  int rc = 0;
  while (n > 0 && rc == 0) {
    size_t room = NP_BUF_SIZE - p->pending;
    size_t take = n < room ? n : room;
    std::memcpy(p->buf + p->pending, b, take);
    p->pending += take;
    b += take;
    n -= static_cast<unsigned>(take);
    if (p->pending == NP_BUF_SIZE) {
      rc = writeAll(p, p->buf, p->pending);
      p->pending = 0;
    }
  }
  pkReleaseMutexNested(p->mutex);
  return rc;
}

int NpRead(NpComm_t* p, unsigned char* b, unsigned n) {
  if (p->fd < 0) return NP_RC_FAILED;
  if (p->pending && NpFlush(p) != 0) return NP_RC_FAILED;
  int waitedMs = 0;
  while (n > 0) {
    if (waitedMs > kReaderWaitMs) {
      p->lastErrno = ETIMEDOUT;
      return NP_RC_FAILED;
    }
    ssize_t r = read(p->fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      pollfd pf{p->fd, POLLIN, 0};
      poll(&pf, 1, 1000);
      continue;
    }
    if (r == 0) {
      // A reader opened without waiting sees no writer yet: wait for one.
      int fl = fcntl(p->fd, F_GETFL);
      if (fl & O_NONBLOCK) {
        pollfd pf{p->fd, POLLIN, 0};
        if (poll(&pf, 1, 100) >= 0 && !(pf.revents & POLLIN)) usleep(10000);
        waitedMs += 110;
        continue;
      }
      p->lastErrno = EPIPE;
      return NP_RC_FAILED;
    }
    if (r < 0) {
      p->lastErrno = errno;
      return NP_RC_FAILED;
    }
    b += r;
    n -= static_cast<unsigned>(r);
  }
  return 0;
}

int NpClose(NpComm_t* p) {
  int rc = 0;
  if (p->fd >= 0 && p->pending) rc = NpFlush(p);
  if (p->fd >= 0) close(p->fd);
  p->fd = -1;
  if (p->buf) zorFree(p->buf, trSrcFile, __LINE__);
  p->buf = nullptr;
  if (p->mutex) pkDestroyMutex(p->mutex);
  p->mutex = nullptr;
  return rc;
}
