// The socket wrappers: every byte the engine exchanges passes through the
// connection's read and write callbacks here, with would-block and time-out handling.
// Bytes received are kept in the handle's input buffer, so a read that would block
// resumes where it stopped.  Also the SSLv2 record layer on top of them.
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <string>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhp.h"
#include "kit/ssl/sslv3.h"

namespace {

// Waits until fd is ready for the direction or the time-out (ms) has passed since
// start: 0 ready (or no descriptor to wait on), SSL_STATUS_IO_TIMEOUT.
int waitReady(int fd, bool forWrite, std::chrono::steady_clock::time_point start, int64_t timeoutMs) {
  for (;;) {
    int wait = -1;
    if (timeoutMs > 0) {
      const int64_t spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (spent >= timeoutMs) return SSL_STATUS_IO_TIMEOUT;
      wait = static_cast<int>(timeoutMs - spent);
    }
    if (fd < 0) return 0;
    pollfd p = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int n = poll(&p, 1, wait);
    if (n > 0) return 0;
    if (n == 0) return SSL_STATUS_IO_TIMEOUT;
    if (errno != EINTR) return 0;
  }
}

// The connection is gone (never set, or freed during an unlocked call): the bare
// state code is thrown; every try boundary turns a thrown int into its value.
[[noreturn]] void noConnection() { throw static_cast<int>(SSL_STATUS_INVALID_STATE); }

// The bytes a write sent, in hex; of application data only its record header.
void traceWritten(const unsigned char* p, unsigned length) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->isTracing(NTXTRACE_COMP_SSL, SSL_TRACE_INFO)) return;
  static const char kDigits[] = "0123456789abcdef";
  const unsigned shown = length > 5 && p[0] == SSL_CT_APPLICATION ? 5 : length;
  std::string line = "Data Write " + std::to_string(length) + " bytes: ";
  for (unsigned i = 0; i < shown; ++i) {
    line += kDigits[p[i] >> 4];
    line += kDigits[p[i] & 15];
  }
  ssl_trace(SSL_TRACE_INFO, line.c_str());
}

// A descriptor whose reads wait: it never reports would-block, so the time-out is
// waited out before each read (else a silent peer would hold the call for ever).
bool blockingDescriptor(int fd) {
  if (fd < 0) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// The time-out's wait after a would-block, outside the connection lock in protected
// mode: 0 to try again, SSL_STATUS_IO_TIMEOUT once the time-out has passed; throws the
// int SSL_STATUS_INVALID_STATE when the connection went meanwhile.
int waitOutTimeout(SSLHandle* hd, int direction, time_t start, std::size_t total, std::size_t done, bool prot) {
  SSLConnectionHandle* c = hd->connection;
  ssl_trace(SSL_TRACE_INFO, "skwouldblock_timeout");
  if (prot) c->mutex->releaseForIO();
  const int w = S_IOWouldBlock(c->fd, direction, start, static_cast<int>(total), static_cast<int>(done),
                               static_cast<unsigned long>(c->block.socketTimeout));
  if (prot) c->mutex->reacquireAfterIO();
  if (!hd->connection) {
    ssl_trace(SSL_TRACE_ERROR, "bad state");
    noConnection();
  }
  return w;
}

bool wouldBlock(int c) { return c == SSL_STATUS_WOULD_BLOCK || (c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)); }

void* userDataOf(SSLConnectionHandle* c) { return c->userDataSet ? c->userData.data() : nullptr; }

// The application's would-block callback, outside the connection lock in protected
// mode: its result; throws the int SSL_STATUS_INVALID_STATE when the connection went meanwhile.
int askWouldBlock(SSLHandle* hd, int direction, time_t start, std::size_t total, std::size_t done, bool prot) {
  SSLConnectionHandle* c = hd->connection;
  const ntx_wouldblock_fn fn = reinterpret_cast<ntx_wouldblock_fn>(c->block.io.fifth);
  ssl_trace(SSL_TRACE_INFO, "skwouldblock");
  if (prot) c->mutex->releaseForIO();
  const int w = fn(c, c->fd, direction, start, static_cast<int>(total), static_cast<int>(done));
  if (prot) c->mutex->reacquireAfterIO();
  if (!hd->connection) {
    ssl_trace(SSL_TRACE_ERROR, "bad state");
    noConnection();
  }
  if (w < 0) ssl_trace(SSL_TRACE_ERROR, "skwouldblock bad");
  return w;
}

}  // namespace

// Fills the input buffer to at least n bytes.
int ssl_fill(SSLHandle* hd, std::size_t n) {
  SSLConnectionHandle* c = hd->connection;
  if (!c) noConnection();
  const int64_t timeout = c->block.socketTimeout;
  const auto start = std::chrono::steady_clock::now();
  const time_t startSeconds = time(nullptr) - 1;
  const std::size_t had = hd->inputBuffer.size();
  const bool prot = c->block.sessionProtectionIO && c->mutex;
  unsigned char chunk[16384 + 2048 + 5];
  if (had < n) {
    ssl_tracef(SSL_TRACE_INFO, "S_Read trying to read : %zu bytes", n - had);
    if (prot) ssl_trace(SSL_TRACE_INFO, "Protected IO and retain mutex modes activated within S_Read()");
  }
  const bool waitFirst = timeout > 0 && blockingDescriptor(c->fd);
  while (hd->inputBuffer.size() < n) {
    if (waitFirst && waitReady(c->fd, false, start, timeout) < 0) {
      ssl_trace(SSL_TRACE_ERROR, "socket time-out in S_Read()");
      return SSL_STATUS_IO_TIMEOUT;
    }
    std::size_t want = n - hd->inputBuffer.size();
    // Read ahead up to one whole record: fewer calls, no byte past what is asked
    // for is ever lost (it stays in the buffer).
    if (want < 5 + 16384 + 2048) want = sizeof chunk;
    if (want > sizeof chunk) want = sizeof chunk;
    if (!c->block.io.readCallback) return SSL_ERR_IO;
    if (prot) c->mutex->releaseForIO();
    errno = 0;
    const int got = c->block.io.readCallback(c->fd, chunk, static_cast<int>(want), userDataOf(c));
    const int err = errno;
    if (prot) c->mutex->reacquireAfterIO();
    if (!hd->connection) {
      ssl_trace(SSL_TRACE_ERROR, "bad state");
      noConnection();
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
        const int w = waitOutTimeout(hd, 0, startSeconds, n - had, hd->inputBuffer.size() - had, prot);
        if (w < 0) return w;
        continue;
      }
      if (c->block.io.fifth) {
        const int w = askWouldBlock(hd, 0, startSeconds, n - had, hd->inputBuffer.size() - had, prot);
        if (w < 0) return w;
        continue;
      }
      ssl_trace(SSL_TRACE_ERROR, "S_Read returning the would-block code");
      return SSL_STATUS_WOULD_BLOCK;
    }
    if (err == EINTR) continue;
    ssl_tracef(SSL_TRACE_ERROR, "error in S_Read() with return code %d", err);
    return SSL_ERR_IO;
  }
  return static_cast<int>(n);
}

int S_IOWouldBlock(int fd, int forWrite, time_t start, int, int, unsigned long timeoutMs) {
  SSL_SENTRY("S_IOWouldBlock");
  if (fd >= 0) {
    pollfd p = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    (void)poll(&p, 1, 1000);  // the outcome does not matter: the caller retries
  }
  const time_t now = time(nullptr);
  const unsigned long elapsed = static_cast<unsigned long>(now >= start ? now - start : start - now);
  return timeoutMs / 1000 < elapsed ? -1 : 0;
}

int S_Read(SSLHandle* hd, void* buffer, unsigned length) {
  SSL_SENTRY("S_Read");
  const int rc = ssl_fill(hd, length);
  if (rc <= 0) return rc;
  std::copy(hd->inputBuffer.begin(), hd->inputBuffer.begin() + length, static_cast<unsigned char*>(buffer));
  hd->inputBuffer.erase(hd->inputBuffer.begin(), hd->inputBuffer.begin() + length);
  return static_cast<int>(length);
}

int S_Write(SSLHandle* hd, const void* buffer, unsigned length) {
  SSL_SENTRY("S_Write");
  SSLConnectionHandle* c = hd->connection;
  if (!c) noConnection();
  if (!c->block.io.writeCallback) return SSL_ERR_IO;
  const int64_t timeout = c->block.socketTimeout;
  const auto start = std::chrono::steady_clock::now();
  const bool prot = c->block.sessionProtectionIO && c->mutex;
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  const time_t startSeconds = time(nullptr) - 1;
  unsigned done = 0;
  if (prot && length > 0) ssl_trace(SSL_TRACE_INFO, "Protected IO and retain mutex modes activated within S_Write()");
  while (done < length) {
    if (prot) c->mutex->releaseForIO();
    errno = 0;
    const int n = c->block.io.writeCallback(c->fd, p + done, static_cast<int>(length - done), userDataOf(c));
    const int err = errno;
    if (prot) c->mutex->reacquireAfterIO();
    if (!hd->connection) {
      ssl_trace(SSL_TRACE_ERROR, "bad state");
      noConnection();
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
    if (wouldBlock(n) && timeout > 0) {
      const int w = waitOutTimeout(hd, 1, startSeconds, length, done, prot);
      if (w < 0) {
        ssl_tracef(SSL_TRACE_ERROR, "rc: %d", w);
        return w;
      }
      continue;
    }
    if (wouldBlock(n) && c->block.io.fifth) {
      const int w = askWouldBlock(hd, 1, startSeconds, length, done, prot);
      if (w < 0) {
        ssl_tracef(SSL_TRACE_ERROR, "rc: %d", w);
        return w;
      }
      continue;
    }
    if (wouldBlock(n) || err == EINTR) {
      // A record is never left half-written: wait until the socket takes more.
      if (waitReady(c->fd, true, start, timeout) < 0) {
        ssl_trace(SSL_TRACE_ERROR, "socket time-out in S_Write()");
        return SSL_STATUS_IO_TIMEOUT;
      }
      continue;
    }
    ssl_tracef(SSL_TRACE_ERROR, "error in S_Write() with return code %d", err);
    return SSL_ERR_IO;
  }
  traceWritten(p, length);
  return static_cast<int>(length);
}

// ---------------------------------------------------------------------------
// SSLv2 records.

int SSLV2CalcMAC(const SSLHandle* hd, const SSLBytes& secret, uint64_t& counter, unsigned char out[16],
                 const void* data, int length) {
  SSL_SENTRY("SSLV2CalcMAC");
  SSLBytes in;
  in.reserve(secret.size() + static_cast<std::size_t>(length) + 4);
  in.insert(in.end(), secret.begin(), secret.end());
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (length > 0) in.insert(in.end(), p, p + length);
  const uint32_t seq = static_cast<uint32_t>(counter);
  for (int i = 3; i >= 0; --i) in.push_back(static_cast<unsigned char>(seq >> (8 * i)));
  ++counter;
  const SSLBytes mac = MD_Hash(SSLHash::MD5, in.data(), in.size(), hd->context ? hd->context->provider() : nullptr);
  ssl_wipe(in);
  if (mac.size() != 16) return SSL_STATUS_UNKNOWN;
  std::memcpy(out, mac.data(), 16);
  return 0;
}

int SSLV2_ReadRecord(SSLHandle* hd) {
  SSL_SENTRY("SSLV2_ReadRecord");
  // A would-block inside the header resumes with the bytes already taken: ending it as
  // an I/O failure would end the connection on a passing wait.
  int rc = ssl_fill(hd, 2);
  if (rc == 0) {
    hd->peerClosed = true;
    return 0;
  }
  if (rc < 0) return rc == SSL_STATUS_WOULD_BLOCK || errno == EAGAIN ? SSL_STATUS_WOULD_BLOCK : SSL_ERR_IO;
  std::size_t header = 2, length = 0;
  int padding = 0;
  if (hd->inputBuffer[0] & 0x80) {
    length = (std::size_t(hd->inputBuffer[0] & 0x7F) << 8) | hd->inputBuffer[1];
  } else {
    rc = ssl_fill(hd, 3);
    if (rc <= 0) {
      if (rc == 0) hd->peerClosed = true;
      return rc == SSL_STATUS_WOULD_BLOCK ? rc : SSL_ERR_IO;
    }
    header = 3;
    length = (std::size_t(hd->inputBuffer[0] & 0x3F) << 8) | hd->inputBuffer[1];
    padding = hd->inputBuffer[2];
    if (hd->inputBuffer[0] & 0x40) {
      ssl_trace(SSL_TRACE_ERROR, "SSLv2 security escape record");
      return SSL_ERR_UNSUPPORTED;
    }
  }
  rc = ssl_fill(hd, header + length);
  if (rc <= 0) {
    if (rc == 0) hd->peerClosed = true;
    return rc;
  }
  const unsigned char* body = hd->inputBuffer.data() + header;
  ssl_wipe(hd->messageBuffer);
  hd->messageBuffer.assign(body, body + length);
  hd->messageOffset = 0;
  hd->inputBuffer.erase(hd->inputBuffer.begin(), hd->inputBuffer.begin() + static_cast<long>(header + length));
  hd->recordHeaderValid = false;
  hd->recordType = 0;
  hd->v2Padding = padding;
  ++hd->readSequence;
  return static_cast<int>(length);
}

int SSLV2_ReadMessage(SSLHandle* hd) {
  SSL_SENTRY("SSLV2_ReadMessage");
  const int k = SSLV2_ReadRecord(hd);
  if (k <= 0) return k;
  // Only while the handshake runs: afterwards a clear 3-byte record would reach the
  // reader as application data without a MAC.
  if (k == 3 && hd->messageBuffer[0] == SSL2_MT_ERROR && !hd->handshakeComplete) return 3;
  const std::size_t n = static_cast<std::size_t>(k);
  const std::size_t padding = static_cast<std::size_t>(hd->v2Padding);
  if (n < padding + 16 || !hd->readCipherContext) {
    ssl_trace(SSL_TRACE_ERROR, "SSLv2 record shorter than its MAC and padding");
    return SSL_ERR_BAD_MESSAGE;
  }
  const SSLBulk kind = ssl_specBulk(hd->readCipherSpec);
  SSLBytes& plain = hd->messageBuffer;  // decrypted in place; a part block fails there
  const int decrypted = SSL_C_commonDecrypt(hd->context, static_cast<int32_t>(kind), hd->readCipherContext,
                                            static_cast<int32_t>(n), plain.data(), plain.data());
  if (decrypted != 0) return decrypted;
  // The MAC takes the number this record had before it was counted.
  uint64_t seq = hd->readSequence - 1;
  unsigned char mac[16];
  const int rc = SSLV2CalcMAC(hd, hd->readMacSecret.bytes, seq, mac, plain.data() + 16, static_cast<int>(n - 16));
  if (rc != 0) return rc;
  if (!ssl_constantTimeEqual(mac, plain.data(), 16)) {
    ssl_wipe(plain);
    ssl_trace(SSL_TRACE_ERROR, "SSLv2 MAC mismatch");
    return SSL_ERR_BAD_MAC;
  }
  plain.resize(n - padding);
  hd->messageOffset = 16;
  return static_cast<int>(n - padding - 16);
}

int SSLV2_Read(SSLHandle* hd, void* buffer, int bufferSize) {
  SSL_SENTRY("SSLV2_Read");
  if (hd->recordType != SSL_CT_APPLICATION || hd->messageOffset >= hd->messageBuffer.size()) {
    // An empty record and a closed peer both give 0: the caller tells them apart.
    const int k = SSLV2_ReadMessage(hd);
    if (k < 1) return k;
    hd->recordType = SSL_CT_APPLICATION;
  }
  const std::size_t avail = hd->messageBuffer.size() - hd->messageOffset;
  std::size_t n = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
  if (n > avail) n = avail;
  if (buffer && n) std::memcpy(buffer, hd->messageBuffer.data() + hd->messageOffset, n);
  hd->messageOffset += n;
  hd->bufferedBytes = static_cast<int>(hd->messageBuffer.size() - hd->messageOffset);
  return static_cast<int>(n);
}

int SSL_Write(SSLHandle* hd, const void* data, unsigned length) {
  SSL_SENTRY("SSL_Write");
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const SSLBulk kind = ssl_specBulk(hd->writeCipherSpec);
  const bool stream = !hd->writeCipherContext || ssl_blockLength(kind) == 0;
  unsigned sent = 0;
  while (sent < length) {
    const unsigned len = length - sent < unsigned(SSL2_MAX_RECORD_DATA) ? length - sent : unsigned(SSL2_MAX_RECORD_DATA);
    const unsigned padding = stream ? 0 : (8 - len % 8) % 8;
    const unsigned body = 16 + len + padding;
    SSLBytes plain(body);
    std::memcpy(plain.data() + 16, p + sent, len);
    std::memset(plain.data() + 16 + len, static_cast<int>(padding), padding);
    if (SSLV2CalcMAC(hd, hd->writeMacSecret.bytes, hd->writeSequence, plain.data(), plain.data() + 16,
                     static_cast<int>(len + padding)) != 0)
      return SSL_ERR_IO;
    SSLBytes record;
    if (padding) {
      record = {static_cast<unsigned char>((body >> 8) & 0x3F), static_cast<unsigned char>(body),
                static_cast<unsigned char>(padding)};
    } else {
      record = {static_cast<unsigned char>(((body >> 8) & 0x7F) | 0x80), static_cast<unsigned char>(body)};
    }
    if (hd->writeCipherContext) {
      if (const int rc = SSL_C_commonEncrypt(hd->context, static_cast<int32_t>(kind), hd->writeCipherContext,
                                             static_cast<int32_t>(body), plain.data(), plain.data());
          rc != 0) {
        ssl_wipe(plain);
        return rc;
      }
    }
    record.insert(record.end(), plain.begin(), plain.end());
    ssl_wipe(plain);
    const int r = S_Write(hd, record.data(), static_cast<unsigned>(record.size()));
    if (r != static_cast<int>(record.size())) {
      if (r == SSL_STATUS_WOULD_BLOCK) return r;  // kept for the same call again
      ssl_trace(SSL_TRACE_ERROR, "S_Write() return error");
      return SSL_ERR_IO;
    }
    hd->writeByteCount += body;
    sent += len;
  }
  return static_cast<int>(length);
}

int SendClearMsg(SSLHandle* hd, const void* record, int length) {
  SSL_SENTRY("SendClearMsg");
  const int r = S_Write(hd, record, static_cast<unsigned>(length));
  if (r != length) return SSL_ERR_IO;
  ++hd->writeSequence;
  return 0;
}

int SendError(SSLHandle* hd, int code, bool encrypted) {
  SSL_SENTRY("SendError");
  const unsigned char hi = static_cast<unsigned char>(code >> 8), lo = static_cast<unsigned char>(code);
  ssl_tracef(SSL_TRACE_INFO, "Sending SSLv2 error %d", code);
  if (encrypted) {
    const unsigned char m[3] = {SSL2_MT_ERROR, hi, lo};
    const int r = SSL_Write(hd, m, 3);
    return r == 3 ? 0 : r;
  }
  const unsigned char m[5] = {0x80, 0x03, SSL2_MT_ERROR, hi, lo};
  return SendClearMsg(hd, m, 5);
}

int ReadV2Msg(SSLHandle* hd) {
  SSL_SENTRY("ReadV2Msg");
  int rc = ssl_fill(hd, 2);
  if (rc <= 0) return rc;
  if (!(hd->inputBuffer[0] & 0x80)) return SSL_STATUS_INVALID_V2_HEADER;
  const std::size_t length = (std::size_t(hd->inputBuffer[0] & 0x7F) << 8) | hd->inputBuffer[1];
  if (length == 0) return SSL_STATUS_INVALID_V2_HEADER;
  hd->v2Padding = 0;
  if (length < 3) {
    ssl_trace(SSL_TRACE_ERROR, "v2 length too short");
    return SSL_ERR_HANDSHAKE_FAILED;
  }
  rc = ssl_fill(hd, 2 + length);
  if (rc != static_cast<int>(2 + length)) {
    // A would-block keeps the bytes taken for the retry; a time-out is a short read.
    if (rc == SSL_STATUS_WOULD_BLOCK) return rc;
    ssl_trace(SSL_TRACE_ERROR, "Read length was not as expected");
    return SSL_ERR_IO;
  }
  const unsigned char* body = hd->inputBuffer.data() + 2;
  hd->handshakeMessage.assign(body, body + length);
  hd->inputBuffer.erase(hd->inputBuffer.begin(), hd->inputBuffer.begin() + static_cast<long>(2 + length));
  hd->recordHeaderValid = false;
  ++hd->readSequence;
  return static_cast<int>(length);
}
