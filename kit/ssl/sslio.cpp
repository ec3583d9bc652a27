// The socket wrappers: every byte the engine exchanges passes through the
// connection's read and write callbacks here, with would-block and time-out handling.
// Bytes received are kept in the handle's input buffer, so a read that would block
// resumes where it stopped.
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslv3.h"

namespace {

// Waits until fd is ready for the direction or the time-out (ms) has passed since
// start: 0 ready (or no descriptor to wait on), -10 time-out.
int waitReady(int fd, bool forWrite, std::chrono::steady_clock::time_point start, int64_t timeoutMs) {
  for (;;) {
    int wait = -1;
    if (timeoutMs > 0) {
      const int64_t spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (spent >= timeoutMs) return -10;
      wait = static_cast<int>(timeoutMs - spent);
    }
    if (fd < 0) return 0;
    pollfd p = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int n = poll(&p, 1, wait);
    if (n > 0) return 0;
    if (n == 0) return -10;
    if (errno != EINTR) return 0;
  }
}

bool wouldBlock(int c) { return c == -30 || (c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)); }

void* userDataOf(SSLConnectionHandle* c) { return c->userDataSet ? c->userData.data() : nullptr; }

}  // namespace

// Fills the input buffer to at least n bytes.
int ssl_fill(SSLHandle* hd, std::size_t n) {
  SSLConnectionHandle* c = hd->connection;
  if (!c) throw -21;
  const int64_t timeout = c->block.socketTimeout;
  const auto start = std::chrono::steady_clock::now();
  const bool prot = c->block.sessionProtectionIO && c->mutex;
  unsigned char chunk[16384 + 2048 + 5];
  while (hd->inputBuffer.size() < n) {
    if (timeout > 0) {
      const int w = waitReady(c->fd, false, start, timeout);
      if (w < 0) {
        ssl_trace(SSL_TRACE_ERROR, "socket time-out in S_Read()");
        return -10;
      }
    }
    std::size_t want = n - hd->inputBuffer.size();
    // Read ahead up to one whole record: fewer calls, no byte past what is asked
    // for is ever lost (it stays in the buffer).
    if (want < 5 + 16384 + 2048) want = sizeof chunk;
    if (want > sizeof chunk) want = sizeof chunk;
    if (!c->block.io.readCallback) return -10010;
    if (prot) c->mutex->releaseForIO();
    errno = 0;
    const int got = c->block.io.readCallback(c->fd, chunk, static_cast<int>(want), userDataOf(c));
    const int err = errno;
    if (prot) c->mutex->reacquireAfterIO();
    if (!hd->connection) {
      ssl_trace(SSL_TRACE_ERROR, "bad state");
      throw -21;
    }
    if (got > 0) {
      hd->inputBuffer.insert(hd->inputBuffer.end(), chunk, chunk + got);
      continue;
    }
    if (got == 0) {
      ssl_trace(SSL_TRACE_ERROR, "nb == 0 , peer closed connection");
      return 0;
    }
    errno = err;
    if (wouldBlock(got)) {
      if (timeout > 0) {
        ssl_trace(SSL_TRACE_INFO, "skwouldblock_timeout");
        continue;  // waitReady above waits within the time-out
      }
      ssl_trace(SSL_TRACE_ERROR, "S_Read returning the would-block code");
      return -30;
    }
    if (err == EINTR) continue;
    ssl_tracef(SSL_TRACE_ERROR, "error in S_Read() with return code %d", err);
    return -10010;
  }
  return static_cast<int>(n);
}

int S_Read(SSLHandle* hd, void* buffer, unsigned length) {
  const int rc = ssl_fill(hd, length);
  if (rc <= 0) return rc;
  std::copy(hd->inputBuffer.begin(), hd->inputBuffer.begin() + length, static_cast<unsigned char*>(buffer));
  hd->inputBuffer.erase(hd->inputBuffer.begin(), hd->inputBuffer.begin() + length);
  return static_cast<int>(length);
}

int S_Write(SSLHandle* hd, const void* buffer, unsigned length) {
  SSLConnectionHandle* c = hd->connection;
  if (!c) throw -21;
  if (!c->block.io.writeCallback) return -10010;
  const int64_t timeout = c->block.socketTimeout;
  const auto start = std::chrono::steady_clock::now();
  const bool prot = c->block.sessionProtectionIO && c->mutex;
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  unsigned done = 0;
  while (done < length) {
    if (prot) c->mutex->releaseForIO();
    errno = 0;
    const int n = c->block.io.writeCallback(c->fd, p + done, static_cast<int>(length - done), userDataOf(c));
    const int err = errno;
    if (prot) c->mutex->reacquireAfterIO();
    if (!hd->connection) {
      ssl_trace(SSL_TRACE_ERROR, "bad state");
      throw -21;
    }
    if (n > 0) {
      done += static_cast<unsigned>(n);
      continue;
    }
    if (n == 0) {
      ssl_trace(SSL_TRACE_ERROR, "nb == 0, Peer closed connection");
      return 0;
    }
    errno = err;
    if (wouldBlock(n) || err == EINTR) {
      // A record is never left half-written: wait until the socket takes more.
      if (waitReady(c->fd, true, start, timeout) < 0) {
        ssl_trace(SSL_TRACE_ERROR, "socket time-out in S_Write()");
        return -10;
      }
      continue;
    }
    ssl_tracef(SSL_TRACE_ERROR, "error in S_Write() with return code %d", err);
    return -10010;
  }
  return static_cast<int>(length);
}
