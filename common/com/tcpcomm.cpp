// TCP over IPv4: open, read, write, flush, close, and what the IPv6 method shares.
#include "common/com/tcpcomm.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/com/sslsock.h"
#include "common/com/tcprecv.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

tcpGlobal_t tcpGlobal;

namespace {

bool sockInUse(const Comm_p* c) { return c->tcp.v4InUse || c->tcp.v6InUse; }

int activeSock(const Comm_p* c) { return c->tcp.v6InUse ? c->tcp.sock6 : c->tcp.sock4; }

bool bufferHoldsData(const Comm_p* c) { return c->tcp.outBuf && c->tcp.writePos != c->tcp.outBuf; }

uint32_t bufferSizeOf(const Comm_p* c) {
  return c->info.tcp.buffSize > 0 ? static_cast<uint32_t>(c->info.tcp.buffSize) : 32768u;
}

// Message 5216 goes to the error log: the server, the port, the text and number.  The
// caller reports the failure, or tries again while it reconnects.
void logOpenFailure(Comm_p* c, int err) {
  if (TR_COMM) {
    trNlsPrintf(trSrcFile, __LINE__, 20613, err);
    trNlsPrintf(trSrcFile, __LINE__, 20592, strerror(err));
  }
  trNlsLogOnlyPrintf(trSrcFile, __LINE__, 0, 5216, c->info.tcp.serverAddress, c->info.tcp.port, strerror(err), err);
}

// Sends every byte of data on the plain socket: 0, -58 when the connection is shut
// down, -50 on a failure (catalogue message 1006; the error number goes to lastErrno).
// A short send goes on where it stopped, an EINTR sends again, EAGAIN and EINPROGRESS
// wait until the socket takes more.
int sendAll(Comm_p* c, const unsigned char* data, size_t total) {
  size_t sent = 0;
  while (sent < total) {
    if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush: user abort!\n");
      return COMM_RC_SHUT_DOWN;
    }
    const size_t left = total - sent;
    ssize_t n = c->tcp.ops.psTcpSend(c, data + sent, left, 0);
    // This thread's own code (see recvSome).
    const int sendErr = errno;
    if (n > 0) {
      if (static_cast<size_t>(n) < left)
        TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "TcpFlush: Partial send of %u bytes of %u requested\n",
                 static_cast<unsigned>(n), static_cast<unsigned>(left));
      sent += static_cast<size_t>(n);
      continue;
    }
    int err = n < 0 ? sendErr : psTcpGetLastError(c);
    bool retry = false;
    if (n < 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush: error %d during send.\n", err);
      if (err == EINTR) continue;
      while (err == EAGAIN || err == EINPROGRESS) {
        if (c->tcp.sock4 < 0 && c->tcp.sock6 < 0) {
          err = EBADF;
          break;
        }
        if (psIsSocketReady(c, SOCK_SENDING, c->tcp.waitSeconds, c->tcp.waitMilliseconds, 1)) {
          retry = true;
          break;
        }
        err = psTcpGetLastError(c);
        if (err == EINTR) err = EAGAIN;
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush: error %d during select.\n", err);
        if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) break;
      }
    } else {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush: send() returned 0 (zero)!\n");
    }
    if (retry) continue;
    if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) continue;
    trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 1006, activeSock(c), err);
    __atomic_store_n(&c->tcp.lastErrno, err, __ATOMIC_RELAXED);  // a send or receive on another thread stores here too
    return COMM_RC_CONN_FAILED;
  }
  return 0;
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------

int tcpPrepareOpen(Comm_p* c) {
  if (!c->tcp.lock) c->tcp.lock = pkCreateMutex();
  tcpResetConnection(c);
  c->tcp.outBufSize = bufferSizeOf(c);
  c->tcp.outBuf = static_cast<unsigned char*>(zorMalloc(c->tcp.outBufSize, trSrcFile, __LINE__));
  if (!c->tcp.outBuf || !c->tcp.lock) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 20583, c->tcp.outBufSize);
    TcpClose(c);
    return RC_NO_MEMORY;
  }
  c->tcp.writePos = c->tcp.outBuf;
  tcpComputeWaitTime(&c->tcp.waitSeconds, &c->tcp.waitMilliseconds);
  return 0;
}

bool tcpRetryOpen(Comm_p* c, int err, int attempt) {
  if ((err == ECONNREFUSED || err == EAGAIN) && attempt < static_cast<int>(TCP_OPEN_ATTEMPTS)) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen(): connect(): errno = %d. Re-trying connect %d\n", err,
             attempt);
    TcpAbort(c);
    return true;
  }
  if (err == ECONNREFUSED || err == EAGAIN)
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen(): connect(): errno = %d after %d attempts\n", err,
             static_cast<int>(TCP_OPEN_ATTEMPTS));
  logOpenFailure(c, err);
  TcpAbort(c);
  return false;
}

int tcpFinishOpen(Comm_p* c, int fd) {
  c->sslSock = nullptr;
  if (c->sslFlag) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen(): Looks like an SSL session. Initializing SSL socket...\n");
    SSLsock* s = SSLsock::newSock(fd, c->info.tcp.serverAddress);
    int rc = s ? s->getRC() : RC_NO_MEMORY;
    if (rc != 0) {
      SSLsock::delSock(s);
      TcpAbort(c);
      return rc;
    }
    c->sslSock = s;
  }
  c->tcp.isOpen = 1;
  if (TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 20593, c->info.tcp.serverAddress, c->info.tcp.port);
  return 0;
}

void tcpComputeWaitTime(uint32_t* seconds, uint32_t* milliseconds) {
  *seconds = 0;
  *milliseconds = 500;
  if (TEST_POLLDELAYTIME.on) {
    unsigned v = static_cast<unsigned>(TEST_POLLDELAYTIME.value);
    if (v < 1000) {
      *milliseconds = v;
    } else {
      *seconds = v / 1000;
      *milliseconds = v % 1000;
    }
  }
}

void tcpResetConnection(Comm_p* c) {
  c->tcp.v4InUse = c->tcp.v6InUse = 0;
  c->tcp.shutDown = c->tcp.aborting = c->tcp.isOpen = 0;
  c->tcp.nonBlockingInUse = 0;
  c->tcp.inPos = c->tcp.inEnd = 0;
  c->tcp.maxRecvSize = TEST_MAXTCPRECVSIZE.on && TEST_MAXTCPRECVSIZE.value > 0 ? TEST_MAXTCPRECVSIZE.value
                                                                                 : static_cast<int>(TCP_MAX_RECV_SIZE);
  psLoadSocketFunctions(c);
}

namespace {

// Verbs whose bodies carry a password, a token, a key or a verifier.  Their dumps show
// the header and stars in place of the body: a dump of the data as it stands would put
// those secrets in the clear in the trace file.
bool carriesSecret(unsigned code) {
  static const unsigned kCodes[] = {
      0x11,    0x16,    0x2F,    0x3A,    0x3B,    0xDA,    0x3D0000,  // to and from the server
      0x10600, 0x10800, 0x10900, 0x13400, 0x14000, 0x14100, 0x15300,   // from and to the GUI
      0x15400, 0x17D00, 0x18C00, 0x1B700, 0x1DE50,
  };
  for (unsigned c : kCodes)
    if (c == code) return true;
  return false;
}

// Stars the bodies of the secret verbs among whole verbs laid end to end from d; a verb
// that reaches past the end is starred as far as it goes, and bytes that are no verb end
// the walk.
void starVerbs(unsigned char* d, unsigned length) {
  unsigned at = 0;
  while (length - at >= VB_SHORT_HDR_LEN) {
    unsigned char* v = d + at;
    if (v[3] != VB_MAGIC) return;
    if (v[2] == VB_EXT_MARK && length - at < VB_EXT_HDR_LEN) return;
    const unsigned hdr = GetVerbHdrLen(v), total = GetVerbLen(v);
    if (total < hdr) return;
    const unsigned here = total < length - at ? total : length - at;
    if (carriesSecret(GetVerbCode(v))) memset(v + hdr, '*', here - hdr);
    if (total > length - at) return;
    at += total;
  }
}

// A verb is read as its short header, the rest of an extended header, then its body, each
// read dumped alone; what this thread read last says whose body a read holds.
struct ReadFrame {
  bool extNext = false;   // the short part of an extended header was read
  bool bodyNext = false;  // a header was read; its body comes next
  unsigned code = 0;
  unsigned body = 0;  // bytes the header announced past itself
};
thread_local ReadFrame tReadFrame;

void starRead(unsigned char* d, unsigned length) {
  ReadFrame& f = tReadFrame;
  const ReadFrame last = f;
  f = ReadFrame{};
  if (last.bodyNext && length == last.body) {
    if (carriesSecret(last.code)) memset(d, '*', length);
    return;
  }
  if (last.extNext && length == VB_EXT_HDR_LEN - VB_SHORT_HDR_LEN) {
    const unsigned total = GetFour(d + 4);
    if (total > VB_EXT_HDR_LEN) f = ReadFrame{false, true, GetFour(d), total - VB_EXT_HDR_LEN};
    return;
  }
  if (length == VB_SHORT_HDR_LEN && d[3] == VB_MAGIC) {
    if (d[2] == VB_EXT_MARK) {
      f.extNext = true;
    } else if (GetTwo(d) > VB_SHORT_HDR_LEN) {
      f = ReadFrame{false, true, d[2], GetTwo(d) - VB_SHORT_HDR_LEN};
    }
    return;
  }
  starVerbs(d, length);
}

}  // namespace

void tcpDumpData(const unsigned char* given, unsigned length, unsigned headMsg) {
  if (!TR_COMMDETAIL && !TR_COMMFULL) return;
  // The dump is of a copy whose secrets are starred.
  std::vector<unsigned char> copy(given, given + length);
  if (headMsg == 20598) starRead(copy.data(), length);
  else starVerbs(copy.data(), length);
  const unsigned char* data = copy.data();
  if (TR_COMMDETAIL) {
    trNlsPrintf(trSrcFile, __LINE__, headMsg, length);
    if (length > 192) {
      trNlsPrintf(trSrcFile, __LINE__, 20298);
      trPrintFormattedDump(data, 96, 16);
      trNlsPrintf(trSrcFile, __LINE__, 20299);
      trPrintFormattedDump(data + length - 96, 96, 16);
    } else {
      trPrintFormattedDump(data, length, 16);
    }
  } else if (TR_COMMFULL) {
    trPrintFormattedDump(data, length, 16);
  }
}

int GetHostnameOrNumber(Comm_p* c, const char* name, uint32_t* address) {
  in_addr probe;
  if (name && *name && inet_pton(AF_INET, name, &probe) == 1) {
    *address = c->tcp.ops.inet_addr ? c->tcp.ops.inet_addr(name) : inet_addr(name);
    return 0;
  }
  dsTimer* timer = dsCreateTimer();
  dsStartTimer(timer, TCP_CONNECT_SECONDS);
  int rc;
  for (;;) {
    rc = psTcpGethostbyname(c, name ? name : "", address);
    if (rc == 0) break;
    int e = psTcpGetLastError(c);
    if (e != TRY_AGAIN || dsHasTimerPopped(timer) || !timer) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "GetHostnameOrNumber(): gethostbyname(): errno = %d.\n", e);
      rc = -1;
      break;
    }
    sleep(1);
  }
  dsDestroyTimer(timer);
  return rc;
}

void SetSocketOptions(Comm_p* c) {
  tcpCommInfo_t& t = c->info.tcp;
  bool failed = false;
  if (t.debug) {
    int v = t.debug;
    if (psTcpSetsockopt(c, SOL_SOCKET, SO_DEBUG, &v, sizeof v) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "SetSocketOptions(): setsockopt(SO_DEBUG): errno = %d \n",
                   psTcpGetLastError(c));
      failed = true;
    }
  }
  if (t.noDelay) {
    int on = 1;
    if (psTcpSetsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "SetSocketOptions(): setsockopt(SO_TCP_NODELAY): errno = %d \n",
                   psTcpGetLastError(c));
      failed = true;
    }
  }
  // Send buffer: TCPSENDBUFFSIZE, or the window size when not given.
  bool sendFromWindow = false;
  bool sendShort = false;
  if (t.sendBuffSize == -1) {
    t.sendBuffSize = t.windowSize;
    sendFromWindow = true;
  } else {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "SetSocketOptions(): TCPSENDBUFFSIZE specified with value (%d)\n",
             t.sendBuffSize);
  }
  if (t.sendBuffSize != 0) {
    int v = t.sendBuffSize;
    psTcpSetsockopt(c, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
    int reported = 0;
    socklen_t len = sizeof reported;
    if (psTcpGetsockopt(c, SOL_SOCKET, SO_SNDBUF, &reported, &len) == 0) {
      int granted = psSockBufGranted(reported);
      if (granted < t.sendBuffSize) {
        sendShort = true;
        if (sendFromWindow) {
          if (TR_CONFIG)
            trLogDiagMsg(trSrcFile, __LINE__, TR_CONFIG,
                         "TCP/IP SO_SNDBUF value %d specified as TCPWINDOWSIZE is not supported by OS. It is set to "
                         "the allowed size - %d.\n",
                         t.sendBuffSize / 1024, granted / 1024);
        } else if (TR_CONFIG) {
          trLogDiagMsg(trSrcFile, __LINE__, TR_CONFIG,
                       "TCPSENDBUFFSIZE value specified %d is not supported by OS. It is set to the allowed size - "
                       "%d.\n",
                       t.sendBuffSize / 1024, granted / 1024);
        }
      }
    }
  }
  bool recvShort = false;
  int recvGranted = 0;
  if (t.windowSize != 0) {
    int v = t.windowSize;
    psTcpSetsockopt(c, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
    int reported = 0;
    socklen_t len = sizeof reported;
    if (psTcpGetsockopt(c, SOL_SOCKET, SO_RCVBUF, &reported, &len) == 0) {
      recvGranted = psSockBufGranted(reported);
      if (recvGranted < t.windowSize) {
        recvShort = true;
        trLogDiagMsg(trSrcFile, __LINE__, TR_CONFIG,
                     "TCP/IP SO_RCVBUF value %d specified as TCPWINDOWSIZE is not supported by OS. It is set to the "
                     "allowed size - %d.\n",
                     t.windowSize / 1024, recvGranted / 1024);
      }
    }
  }
  if (recvShort || (sendShort && sendFromWindow)) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_CONFIG, 5246, t.windowSize / 1024, recvGranted / 1024);
  }
  int snd = 0, rcv = 0;
  socklen_t l1 = sizeof snd, l2 = sizeof rcv;
  psTcpGetsockopt(c, SOL_SOCKET, SO_SNDBUF, &snd, &l1);
  psTcpGetsockopt(c, SOL_SOCKET, SO_RCVBUF, &rcv, &l2);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "SetSocketOptions(): tcp_sendbuffsize(%d), tcp_recvbuffsize(%d)\n",
           psSockBufGranted(snd), psSockBufGranted(rcv));
  if (failed) trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "SetSocketOptions(): setsockopt failed on one or more options\n");
  int on = 1;
  if (psTcpSetsockopt(c, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "SetSocketOptions(): setsockopt(SO_KEEPALIVE) failed, errno = %d\n",
             psTcpGetLastError(c));
  }
}

// ---- Slots ------------------------------------------------------------------------------

int TcpInit(unsigned short method) {
  tcpGlobal.state = 0;
  return psTcpInit(&tcpGlobal, method);
}

int TcpEnd(unsigned short) {
  SSLsock::globalCleanup();
  return psTcpEnd(&tcpGlobal);
}

int TcpGetLastError(Comm_p* comm) { return psTcpGetLastError(comm); }

int TcpOpen(Comm_p* c) {
  if (c->verbBufferCount) {
    int rc = allocateBufferPool(c, 8);
    if (rc != 0) return rc;
  }
  for (int attempt = 1; attempt <= static_cast<int>(TCP_OPEN_ATTEMPTS); ++attempt) {
    if (int prc = tcpPrepareOpen(c)) return prc;

    c->tcp.sock4 = c->tcp.ops.psTcpSocket(c, AF_INET, SOCK_STREAM, 0);
    if (c->tcp.sock4 < 0) {
      int e = psGetTcpErrno(c);
      if (e == EAGAIN && attempt < static_cast<int>(TCP_OPEN_ATTEMPTS)) {
        if (TR_COMM)
          trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpOpen(): socket(): errno = EAGAIN. Re-trying socket() call %d\n",
                       attempt);
        TcpAbort(c);
        continue;
      }
      if (e == EAGAIN && TR_COMM)
        trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpOpen(): socket(): errno = EAGAIN after %d attempts\n",
                     static_cast<int>(TCP_OPEN_ATTEMPTS));
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpOpen(): socket(): errno = %d\n", e);
      trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 20584, e);
      TcpClose(c);
      return COMM_RC_CONN_FAILED;
    }
    c->tcp.v4InUse = 1;
    SetSocketOptions(c);
    psSetCloseOnExec(c);
    uint32_t addr = 0;
    if (GetHostnameOrNumber(c, c->info.tcp.serverAddress, &addr) != 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen: Could not resolve host name for %s.\n",
               c->info.tcp.serverAddress);
      TcpAbort(c);
      return COMM_RC_NO_HOST;
    }
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = addr;
    peer.sin_port = pshtons(static_cast<uint16_t>(c->info.tcp.port));

    if (psUseNonBlockingSockets(0) == 1 && !TEST_DISABLE_NONBLOCKING.on && c->sslFlag == 0) {
      int rc = psTcpSetNonBlocking(c);
      if (rc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error setting socket to be nonblocking: rc %ld\n",
                     static_cast<long>(rc));
        TcpAbort(c);
        return rc;
      }
      c->tcp.nonBlockingInUse = 1;
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen: using %s sockets\n",
             c->tcp.nonBlockingInUse ? "non-blocking" : "blocking");

    bool connected = false;
    int err = 0;
    dsTimer* timer = dsCreateTimer();
    dsStartTimer(timer, TCP_CONNECT_SECONDS);
    for (;;) {
      if (c->tcp.ops.psTcpConnect(c, &peer, sizeof peer, nullptr, 0) == 0) {
        connected = true;
        break;
      }
      err = psTcpGetLastError(c);
      if ((err == EINTR || err == ETIMEDOUT) && !dsHasTimerPopped(timer)) continue;
      if (err == EAGAIN || err == EINPROGRESS) {
        while (!dsHasTimerPopped(timer)) {
          if (psIsSocketReady(c, SOCK_SENDING, c->tcp.waitSeconds, c->tcp.waitMilliseconds, 0)) {
            connected = true;
            break;
          }
        }
      }
      break;
    }
    dsDestroyTimer(timer);
    if (!connected) {
      if (tcpRetryOpen(c, err, attempt)) continue;
      return COMM_RC_CONN_FAILED;
    }
    return tcpFinishOpen(c, c->tcp.sock4);
  }
  return COMM_RC_CONN_FAILED;
}

namespace {

// Hands out up to length bytes of the read-ahead; how many.
unsigned takeAhead(Comm_p* c, unsigned char* buffer, unsigned length) {
  const unsigned have = c->tcp.inEnd - c->tcp.inPos;
  const unsigned n = have < length ? have : length;
  if (n == 0) return 0;
  memcpy(buffer, c->tcp.inBuf + c->tcp.inPos, n);
  c->tcp.inPos += n;
  if (c->tcp.inPos == c->tcp.inEnd) c->tcp.inPos = c->tcp.inEnd = 0;
  return n;
}

// Sends what the output buffer holds: the peer may be waiting for it before it answers.
int flushBeforeRead(Comm_p* c) {
  // Another thread may write on the connection while this one reads: the buffer is
  // looked at under the connection's lock, as the writes fill it.
  MutexDescGuard hold(c->tcp.lock, MutexDescGuard::Kind::nested);
  return bufferHoldsData(c) ? TcpFlush(c, nullptr, 0) : 0;
}

// A receive that failed with err: recorded as the connection's code, and logged unless
// the connection was shut down; count, or -1 with *rc set.
int recvFailed(Comm_p* c, int err, int count, int* rc) {
  __atomic_store_n(&c->tcp.lastErrno, err, __ATOMIC_RELAXED);  // a send or receive on another thread stores here too
  if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) {
    *rc = COMM_RC_SHUT_DOWN;
    return -1;
  }
  // The caller reports the failure, or reopens the session: the log explains it.
  trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_COMM, 1005, activeSock(c), err, strerror(err));
  return count;
}

// The checks before each look at a connection's bytes: shut down (*rc set), not to be
// read on (*err set: no socket, or past its deadline however fast its peer sends), or go.
enum class RecvGate { go, shutDown, failed };
RecvGate recvGate(Comm_p* c, int* err, int* rc) {
  if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpReadAvailable: user abort!\n");
    *rc = COMM_RC_SHUT_DOWN;
    return RecvGate::shutDown;
  }
  if (c->tcp.sock4 < 0 && c->tcp.sock6 < 0) {
    *err = EBADF;
    return RecvGate::failed;
  }
  if (c->tcp.recvDeadlineMs != 0 && psSteadyMs() >= c->tcp.recvDeadlineMs) {
    *err = ETIMEDOUT;
    return RecvGate::failed;
  }
  return RecvGate::go;
}

// One receive from the socket (or the SSL channel, or the connection's reading thread
// r: its ring in place of the socket, its wake-up in place of the socket's readiness):
// the bytes already waiting, else the wait for the first ones.  The count, or -1 / 0
// with *rc or the error number set.
int recvSome(Comm_p* c, unsigned char* buffer, unsigned length, int* rc, TcpReceiver* r = nullptr) {
  if (c->sslSock && !r) {
    unsigned got = 0;
    const int sslRc = c->sslSock->recv(buffer, length, &got);
    if (sslRc != 0) {
      *rc = sslRc;
      return -1;
    }
    return static_cast<int>(got);
  }
  int count = 0;
  int err = 0;
  // Bytes already waiting are taken at once; the readiness wait comes only when
  // nothing is there.
  bool waited = false;
  for (;;) {
    const RecvGate g = recvGate(c, &err, rc);
    if (g == RecvGate::shutDown) return -1;
    if (g == RecvGate::failed) {
      count = 0;
      break;
    }
    if (waited && !psIsSocketReady(c, SOCK_RECEIVING, c->tcp.waitSeconds, c->tcp.waitMilliseconds, 1,
                                   r ? r->WaitFd() : -1)) {
      err = (c->tcp.sock4 < 0 && c->tcp.sock6 < 0) ? EBADF : psTcpGetLastError(c);
      count = 0;
      if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) continue;
      break;
    }
    if (r) {
      int endErr = 0;
      const int n = r->Take(buffer, length, &endErr);
      if (n > 0) {
        TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "TcpReadAvailable: %d bytes read.\n", n);
        return n;
      }
      if (n == 0) {
        waited = true;
        continue;
      }
      // The stream ended behind the bytes taken: as the socket's receive ended it.
      err = endErr == 0 ? ECONNRESET : endErr;
      count = endErr == 0 ? 0 : -1;
      break;
    }
    ssize_t n = c->tcp.ops.psTcpRecv(c, buffer, length, waited ? 0 : MSG_DONTWAIT);
    // This thread's own code: the connection's last code may already be that of a send
    // another thread made on it since.
    const int recvErr = errno;
    if (n > 0) {
      TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "TcpReadAvailable: %ld bytes read.\n", static_cast<long>(n));
      return static_cast<int>(n);
    }
    if (n < 0) {
      err = recvErr;
      if (err == EINTR) err = EAGAIN;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS) {
        waited = true;
        continue;
      }
      count = static_cast<int>(n);
      break;
    }
    // The peer closed its end: reported as a reset connection.
    err = ECONNRESET;
    count = 0;
    break;
  }
  return recvFailed(c, err, count, rc);
}

// The reading thread a read takes its bytes from: started for a session that asked for
// one, stopped once the session no longer does (what it read is still taken first), and
// dropped once that is taken; null when the connection is read straight.
TcpReceiver* receiverFor(Comm_p* c, bool ahead) {
  if (TcpReceiver* r = c->tcp.receiver) {
    if (c->readAhead != COMM_READ_AHEAD_THREAD) r->Stop();
    if (!r->Drained()) return r;
    // Stopped and taken: a session that asks for a thread again gets a new one.
    delete r;
    c->tcp.receiver = nullptr;
  }
  if (!ahead || c->readAhead != COMM_READ_AHEAD_THREAD || c->sslSock) return nullptr;
  c->tcp.receiver = TcpReceiver::Start(c, activeSock(c), c->tcp.ops.psTcpRecv).release();
  return c->tcp.receiver;
}

// The read-ahead of a connection whose session asked for it, made at its first use.
bool haveAheadBuffer(Comm_p* c) {
  if (!c->readAhead) return false;
  if (!c->tcp.inBuf) c->tcp.inBuf = static_cast<unsigned char*>(zorMalloc(TCP_READ_AHEAD, trSrcFile, __LINE__));
  return c->tcp.inBuf != nullptr;
}

// Bytes for a read of length: the read-ahead's first; else one receive, into the
// read-ahead when the session asked for it and the read is small (what comes beyond
// the read waits there for the next one), else straight into buffer.
int readSome(Comm_p* c, unsigned char* buffer, unsigned length, int* rc, bool ahead) {
  *rc = 0;
  if (!c->tcp.isOpen || !sockInUse(c))
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpReadAvailable: Warning - protocol violation, session not open\n");
  const int f = flushBeforeRead(c);
  if (f != 0) {
    *rc = f;
    return -1;
  }
  if (unsigned n = takeAhead(c, buffer, length)) return static_cast<int>(n);
  if (TcpReceiver* r = receiverFor(c, ahead)) return recvSome(c, buffer, length, rc, r);
  if (!ahead || length >= TCP_READ_AHEAD || !haveAheadBuffer(c)) return recvSome(c, buffer, length, rc);
  unsigned room = TCP_READ_AHEAD;
  if (c->tcp.maxRecvSize > 0 && room > static_cast<unsigned>(c->tcp.maxRecvSize))
    room = static_cast<unsigned>(c->tcp.maxRecvSize);
  const int n = recvSome(c, c->tcp.inBuf, room, rc);
  if (n <= 0 || *rc != 0) return n;
  c->tcp.inPos = 0;
  c->tcp.inEnd = static_cast<uint32_t>(n);
  return static_cast<int>(takeAhead(c, buffer, length));
}

}  // namespace

int TcpReadAvailable(Comm_p* c, unsigned char* buffer, unsigned length, int* rc) {
  int dummy = 0;
  return readSome(c, buffer, length, rc ? rc : &dummy, false);
}

int TcpRead(Comm_p* c, unsigned char* buffer, unsigned length) {
  if (TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 22013, length);
  unsigned done = 0;
  while (done < length) {
    unsigned want = length - done;
    if (want > static_cast<unsigned>(c->tcp.maxRecvSize) && c->tcp.maxRecvSize > 0)
      want = static_cast<unsigned>(c->tcp.maxRecvSize);
    int rc = 0;
    int n = readSome(c, buffer + done, want, &rc, true);
    if (rc != 0) return rc;
    if (__atomic_load_n(&c->tcp.shutDown, __ATOMIC_SEQ_CST)) return COMM_RC_SHUT_DOWN;
    if (n == 0) return COMM_RC_CONN_FAILED;
    if (n < 0) {
      if (psTcpGetLastError(c) == EINTR) continue;
      return COMM_RC_CONN_FAILED;
    }
    done += static_cast<unsigned>(n);
    if (TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 20597, n, length - done);
  }
  if (length) tcpDumpData(buffer, length, 20598);
  return 0;
}

int TcpFlush(Comm_p* c, unsigned char* buffer, unsigned length) {
  TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "TcpFlush: writebuff(%p), bufflen(%d), lock(%p)\n",
           static_cast<void*>(buffer), static_cast<int>(length), static_cast<void*>(c->tcp.lock));
  MutexDescGuard hold(c->tcp.lock, MutexDescGuard::Kind::nested);
  if (!c->tcp.isOpen || !sockInUse(c))
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush(): Warning - protocol violation, session not open\n");
  const unsigned char* data;
  unsigned total;
  bool discardBuffered = false;
  if (!buffer) {
    data = c->tcp.outBuf;
    total = bufferHoldsData(c) ? static_cast<unsigned>(c->tcp.writePos - c->tcp.outBuf) : 0;
  } else {
    data = buffer;
    total = length;
    if (bufferHoldsData(c)) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush: possible lost of data on socket %d!\n", activeSock(c));
      discardBuffered = true;
    }
  }
  if (total == 0) return 0;
  unsigned sent = 0;
  if (c->sslSock) {
    while (sent < total) {
      unsigned n = 0;
      int r = c->sslSock->send(data + sent, total - sent, &n);
      if (r != 0) {
        return r;
      }
      if (n < total - sent)
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpFlush(SSL): Partial send of %u bytes of %u requested\n", n,
                 total - sent);
      sent += n;
    }
  } else {
    int rc = sendAll(c, data, total);
    if (rc != 0) {
      return rc;
    }
  }
  if (TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 20603, total, activeSock(c));
  tcpDumpData(data, total, 20599);
  (void)discardBuffered;  // the buffered bytes are given up either way
  c->tcp.writePos = c->tcp.outBuf;
  return 0;
}

int TcpWrite(Comm_p* c, unsigned char* buffer, unsigned length) {
  if (!c->tcp.isOpen || !sockInUse(c)) {
    if (TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 22002);
  }
  MutexDescGuard hold(c->tcp.lock, MutexDescGuard::Kind::nested);
  if (length <= TCP_GATHER_LIMIT) {
    if (!c->tcp.outBuf) {
      return c->tcp.shutDown ? COMM_RC_SHUT_DOWN : COMM_RC_CONN_FAILED;
    }
    unsigned done = 0;
    while (done < length) {
      if (c->tcp.writePos == c->tcp.outBuf + c->tcp.outBufSize) {
        int rc = TcpFlush(c, nullptr, 0);
        if (rc != 0) {
          return rc;
        }
      }
      unsigned room = static_cast<unsigned>(c->tcp.outBuf + c->tcp.outBufSize - c->tcp.writePos);
      unsigned take = length - done < room ? length - done : room;
      memcpy(c->tcp.writePos, buffer + done, take);
      c->tcp.writePos += take;
      done += take;
    }
    if (length) tcpDumpData(buffer, length, 20600);
  } else {
    if (bufferHoldsData(c)) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpWrite: flush existing data on socket %d.\n", activeSock(c));
      int rc = TcpFlush(c, nullptr, 0);
      if (rc != 0) {
        return rc;
      }
    }
    const unsigned slice = c->tcp.outBufSize ? c->tcp.outBufSize : bufferSizeOf(c);
    unsigned done = 0;
    while (done < length) {
      unsigned n = length - done < slice ? length - done : slice;
      int rc = TcpFlush(c, buffer + done, n);
      if (rc != 0) {
        return rc;
      }
      done += n;
    }
  }
  return 0;
}

int TcpClose(Comm_p* c) {
  const bool quiet = c->tcp.aborting != 0;
  if (!sockInUse(c) && !c->tcp.isOpen && !quiet) {
    if (TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 22005);
  }
  if (!c->tcp.shutDown && bufferHoldsData(c)) TcpFlush(c, nullptr, 0);
  // The reading thread ends before its socket closes.
  delete c->tcp.receiver;
  c->tcp.receiver = nullptr;
  if (c->tcp.sock4 >= 0 || c->tcp.sock6 >= 0) {
    if (!quiet && TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 22006, activeSock(c));
    if (c->sslSock) {
      SSLsock::delSock(c->sslSock);
      c->sslSock = nullptr;
    }
    if (!sockInUse(c)) {
      // A socket that failed before it was marked in use is still closed.
      if (c->tcp.sock4 >= 0) ::close(c->tcp.sock4);
      if (c->tcp.sock6 >= 0) ::close(c->tcp.sock6);
    } else {
      psTcpClosesocket(c);
      if (!c->tcp.v4InUse && c->tcp.sock4 >= 0) ::close(c->tcp.sock4);
      if (!c->tcp.v6InUse && c->tcp.sock6 >= 0) ::close(c->tcp.sock6);
    }
  }
  // psTcpShutDown may look at the descriptors from another thread meanwhile.
  __atomic_store_n(&c->tcp.sock4, -1, __ATOMIC_SEQ_CST);
  __atomic_store_n(&c->tcp.sock6, -1, __ATOMIC_SEQ_CST);
  __atomic_store_n(&c->tcp.v4InUse, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&c->tcp.v6InUse, 0, __ATOMIC_SEQ_CST);
  c->tcp.isOpen = 0;
  if (c->tcp.outBuf) {
    zorFree(c->tcp.outBuf, trSrcFile, __LINE__);
    if (!quiet && TR_COMM) trNlsPrintf(trSrcFile, __LINE__, 22008);
  }
  c->tcp.outBuf = c->tcp.writePos = nullptr;
  if (c->tcp.inBuf) zorFree(c->tcp.inBuf, trSrcFile, __LINE__);
  c->tcp.inBuf = nullptr;
  c->tcp.inPos = c->tcp.inEnd = 0;
  if (c->tcp.resolved) {
    freeaddrinfo(c->tcp.resolved);
    c->tcp.resolved = nullptr;
  }
  if (c->tcp.lock) pkDestroyMutex(c->tcp.lock);
  c->tcp.lock = nullptr;
  return 0;
}

void TcpAbort(Comm_p* c) {
  __atomic_store_n(&c->tcp.shutDown, 1, __ATOMIC_SEQ_CST);
  c->tcp.aborting = 1;
  TcpClose(c);
}

bool TcpGetValue(Comm_p* c, unsigned char identifier, void* out) {
  char* text = static_cast<char*>(out);
  if (!text) return false;
  switch (identifier) {
    case TCP_CLIENT_IPADDRESS_STRING: {
      const char* name = c->info.tcp.clientAddress;
      in_addr a;
      if (!*name) {
        text[0] = '\0';
      } else if (inet_pton(AF_INET, name, &a) == 1) {
        snprintf(text, 65, "%s", name);
      } else {
        uint32_t addr = 0;
        if (GetHostnameOrNumber(c, name, &addr) == 0) {
          in_addr ia;
          ia.s_addr = addr;
          inet_ntop(AF_INET, &ia, text, 65);
        } else {
          trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpCSPmtGetClientAddress: Unable to resolve client address.\n");
          text[0] = '\0';
        }
      }
      return true;
    }
    case TCP_PORT_STRING:
      memset(text, 0, 32);
      snprintf(text, 32, "%u", static_cast<unsigned>(c->tcp.port));
      return true;
    case COMM_ADDR_STRING: {
      sockaddr_in sin;
      socklen_t len = sizeof sin;
      sockaddr_in6 sin6;
      if (psTcpGetpeername(c, &sin, &len, &sin6) != 0) {
        text[0] = '\0';
        return true;
      }
      inet_ntop(AF_INET, &sin.sin_addr, text, 65);
      return true;
    }
    case TCP_HOST_TO_IPADDRESS_STRING: {
      in_addr a;
      if (strnlen(text, 65) > 64) return false;
      if (inet_pton(AF_INET, text, &a) == 1) return true;
      uint32_t addr = 0;
      if (GetHostnameOrNumber(c, text, &addr) != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpCSPmtGetClientAddress: Unable to resolve client address.\n");
        text[0] = '\0';
        return false;
      }
      in_addr ia;
      ia.s_addr = addr;
      inet_ntop(AF_INET, &ia, text, 65);
      return true;
    }
    case TCP_IPADDRESS_STRING_FROM_SOCKET: {
      in_addr a;
      if (strnlen(text, 65) <= 64 && inet_pton(AF_INET, text, &a) == 1) return true;
      sockaddr_in peer, local;
      sockaddr_in6 p6, l6;
      socklen_t len = sizeof peer;
      if (psTcpGetpeername(c, &peer, &len, &p6) != 0 || psTcpGetsockname(c, &local, &len, &l6) != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpGetValue: Unable to retrive local ip address from socket.\n");
        return false;
      }
      inet_ntop(AF_INET, &local.sin_addr, text, 65);
      return true;
    }
    case COMM_SSL_INFO_STRING:
      return c->sslSock ? c->sslSock->getConnInfo(text) : false;
    default:
      return false;
  }
}
