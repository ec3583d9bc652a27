// Socket platform layer: every socket call of the TCP methods.
#include "common/unx/net/pssocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Performs the socket calls of a connection whose state sits at the front of Comm_p, and adds
// readiness waits, shutdown and host look-up. psLoadSocketFunctions fills a table in that state
// with the raw calls and the wrappers, so callers can go through either. Wrappers that work on a
// connection choose sock6 or sock4 by the in-use flags and keep a failure's errno in lastErrno by
// way of psGetTcpErrno. psIsSocketReady turns the connection's limits and deadline into a poll
// timeout. The process-wide state here is gPriv and its flag, which psTcpInit links into the
// caller's global record.
psTcpPriv_t gPriv;
bool gPrivLinked = false;

// The TCP state the communication object begins with.
tcpConnState_t* st(Comm_p* c) { return reinterpret_cast<tcpConnState_t*>(c); }
const tcpConnState_t* st(const Comm_p* c) { return reinterpret_cast<const tcpConnState_t*>(c); }

// For traces only; it follows the same rule as activeSock, so the family named is that of the
// descriptor used.
const char* famName(const Comm_p* c) { return st(c)->v6InUse ? "IPv6" : "IPv4"; }

// IPv6 wins when both families are in use. The IPv4 flag is not consulted: with neither in use
// this returns sock4, and a value of -1 there makes the system call fail with EBADF.
int activeSock(const Comm_p* c) { return st(c)->v6InUse ? st(c)->sock6 : st(c)->sock4; }

// Gives the table entry a fixed signature whatever type the platform's ioctl declares for its
// request. Exactly one pointer is read from the variable arguments, so a call through the table
// must pass one.
int ioctlCall(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return ::ioctl(fd, request, arg);
}

}  // namespace

// ---- Once-only set-up ---------------------------------------------------------

int psTcpInit(tcpGlobal_t* global, unsigned short method) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "enter function: psTcpInit: commMethod = %d\n", method);
  // The record is cleared on the first call only; later calls link another global to the same
  // record and leave its contents alone.
  if (!gPrivLinked) {
    memset(&gPriv, 0, sizeof gPriv);
    gPrivLinked = true;
  }
  if (global) global->priv = &gPriv;
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpInit: function pointers loaded!\n");
  return 0;
}

int psTcpEnd(tcpGlobal_t* global) {
  // Resets one word and keeps the link, so global->priv stays valid after the end call.
  if (global && global->priv) global->priv->word1 = 0;
  return 0;
}

// Each connection carries its own copy of the table. The raw entries take a descriptor and leave
// lastErrno alone, while the psTcp entries take the connection object.
int psLoadSocketFunctions(Comm_p* comm) {
  psSocketOps_t& o = st(comm)->ops;
  o.accept = ::accept;
  o.bind = ::bind;
  o.close = ::close;
  o.connect = ::connect;
  o.pshtons = pshtons;
  o.listen = ::listen;
  o.recv = ::recv;
  o.send = ::send;
  o.setsockopt = ::setsockopt;
  o.getsockopt = ::getsockopt;
  o.socket = ::socket;
  o.getpeername = ::getpeername;
  o.getsockname = ::getsockname;
  o.ioctl = ioctlCall;
  o.select = ::select;
  o.psTcpAccept = psTcpAccept;
  o.psTcpBind = psTcpBind;
  o.psTcpClosesocket = psTcpClosesocket;
  o.psTcpConnect = psTcpConnect;
  o.psTcpListen = psTcpListen;
  o.psTcpGethostbyname = psTcpGethostbyname;
  o.psTcpGetpeername = psTcpGetpeername;
  o.psTcpGetsockname = psTcpGetsockname;
  o.psTcpIoctl = psTcpIoctl;
  o.psTcpRecv = psTcpRecv;
  o.psTcpSelect = psTcpSelect;
  o.psTcpSend = psTcpSend;
  o.psTcpSetsockopt = psTcpSetsockopt;
  o.psTcpGetsockopt = psTcpGetsockopt;
  o.psTcpSocket = psTcpSocket;
  o.inet_pton = ::inet_pton;
  o.inet_ntop = ::inet_ntop;
  o.getaddrinfo = ::getaddrinfo;
  o.psTcpSetSockOptV6ONLY = psTcpSetSockOptV6ONLY;
  o.inet_addr = ::inet_addr;
  o.inet_ntoa = ::inet_ntoa;
  o.gethostbyname = ::gethostbyname;
  // Set after the last assignment, so a nonzero flag means the whole table is filled.
  st(comm)->opsLoaded = 1;
  return 0;
}

// ---- Error numbers ----------------------------------------------------------------

int psGetTcpErrno(Comm_p* comm) {
  // errno is copied before anything else can change it; a null object still gets the value back,
  // it is just not stored.
  int e = errno;
  // A connection may be read on one thread and written on another: either keeps its code.
  if (comm) __atomic_store_n(&st(comm)->lastErrno, e, __ATOMIC_RELAXED);
  return e;
}

int psTcpGetLastError(Comm_p* comm) { return comm ? __atomic_load_n(&st(comm)->lastErrno, __ATOMIC_RELAXED) : 0; }

// ---- Wrappers -----------------------------------------------------------------------

int psTcpSocket(Comm_p*, int family, int type, int protocol) {
  // The object is not used here: the caller stores the new descriptor itself and finds a failure
  // in errno, not in lastErrno.
  errno = 0;
  return ::socket(family, type, protocol);
}

int psTcpConnect(Comm_p* comm, const sockaddr_in* v4, socklen_t v4Length, const sockaddr_in6* v6,
                 socklen_t v6Length) {
  errno = 0;
  int fd = activeSock(comm);
  // The family in use decides which address is read; the other pointer and length are ignored.
  int rc = st(comm)->v6InUse ? ::connect(fd, reinterpret_cast<const sockaddr*>(v6), v6Length)
                             : ::connect(fd, reinterpret_cast<const sockaddr*>(v4), v4Length);
  // Stored on success too. As errno was cleared above, a successful connect replaces the code of
  // an earlier failure with 0.
  int e = psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpConnect(): Attempt socket %d (%s) connection -> rc=%d, errno=%d\n", fd,
           famName(comm), rc, e);
  // Tracing may make calls that change errno, so the value of the connect is put back for the
  // caller.
  errno = e;
  return rc;
}

int psTcpBind(Comm_p* comm, const sockaddr_in* v4, socklen_t v4Length, const sockaddr_in6* v6,
              socklen_t v6Length) {
  int rc = 0;
  errno = 0;
  // Unlike connect, bind serves each family in use, IPv6 first, and gives each socket its own
  // address. With neither in use nothing is called and the result is 0.
  if (st(comm)->v6InUse) {
    rc = ::bind(st(comm)->sock6, reinterpret_cast<const sockaddr*>(v6), v6Length);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpBind(): socket %d (IPv6) -> rc=%d, errno=%d\n", st(comm)->sock6, rc,
             errno);
  }
  if (st(comm)->v4InUse) {
    rc = ::bind(st(comm)->sock4, reinterpret_cast<const sockaddr*>(v4), v4Length);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpBind(): socket %d (IPv4) -> rc=%d, errno=%d\n", st(comm)->sock4, rc,
             errno);
  }
  if (rc != 0) psGetTcpErrno(comm);
  return rc;
}

int psTcpListen(Comm_p* comm, int backlog) {
  errno = 0;
  // Only one descriptor listens. When that is the IPv6 one, IPv4 peers reach it because
  // psTcpSetSockOptV6ONLY has made it dual-stack.
  int fd = activeSock(comm);
  int rc = ::listen(fd, backlog);
  int e = psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpListen(): socket %d (%s) -> rc=%d, errno=%d\n", fd, famName(comm), rc,
           e);
  errno = e;
  return rc;
}

int psTcpAccept(Comm_p* listener, Comm_p*, sockaddr_in* v4, socklen_t* v4Length, sockaddr_in6* v6,
                socklen_t* v6Length) {
  errno = 0;
  // The peer's address goes into the structure of the listener's family and the other one stays
  // untouched. The new descriptor is only returned: the caller owns it and must record it in the
  // connection object.
  int fd = st(listener)->v6InUse
               ? ::accept(st(listener)->sock6, reinterpret_cast<sockaddr*>(v6), v6Length)
               : ::accept(st(listener)->sock4, reinterpret_cast<sockaddr*>(v4), v4Length);
  if (fd < 0) psGetTcpErrno(listener);
  return fd;
}

ssize_t psTcpRecv(Comm_p* comm, void* buffer, size_t length, int flags) {
  errno = 0;
  int fd = activeSock(comm);
  // As with recv itself, 0 means the peer has closed its side and a positive count may be smaller
  // than length, so callers loop until they have what they need.
  ssize_t n = ::recv(fd, buffer, length, flags);
  int e = psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpRecv(): socket %d (%s) -> rc=%ld, errno=%d\n", fd, famName(comm),
           static_cast<long>(n), e);
  errno = e;
  return n;
}

ssize_t psTcpSend(Comm_p* comm, const void* buffer, size_t length, int flags) {
  errno = 0;
  int fd = activeSock(comm);
  // With a send limit the call must not block in the kernel, where the limit could not be applied.
  // A full socket buffer gives EAGAIN instead, and the caller can then wait in psIsSocketReady,
  // which enforces the limit.
  if (st(comm)->sendLimitSeconds != 0) flags |= MSG_DONTWAIT;
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
  // would by default end the process. The count sent may be less than length.
  ssize_t n = ::send(fd, buffer, length, flags | MSG_NOSIGNAL);
  int e = psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpSend(): socket %d (%s) -> rc=%ld, errno=%d\n", fd, famName(comm),
           static_cast<long>(n), e);
  errno = e;
  return n;
}

int psTcpSetsockopt(Comm_p* comm, int level, int name, const void* value, socklen_t length) {
  int rc = 0;
  errno = 0;
  // An unused family becomes -1 and is skipped below. With only IPv6 in use on descriptor 7 the
  // list is {7, -1}, so the option is set once.
  int fds[2] = {st(comm)->v6InUse ? st(comm)->sock6 : -1, st(comm)->v4InUse ? st(comm)->sock4 : -1};
  for (int fd : fds) {
    if (fd < 0) continue;
    rc = ::setsockopt(fd, level, name, value, length);
    if (rc != 0) {
      int e = psGetTcpErrno(comm);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpSetsockopt(): errno=%d (%s)\n", e, strerror(e));
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpSetsockopt(): Socket option %d not set on socket %d \n", name, fd);
      errno = e;
    }
  }
  return rc;
}

int psTcpGetsockopt(Comm_p* comm, int level, int name, void* value, socklen_t* length) {
  int rc = 0;
  errno = 0;
  // Both sockets are read into the same value buffer, IPv6 first. With neither in use the buffer
  // stays untouched and the result is 0.
  int fds[2] = {st(comm)->v6InUse ? st(comm)->sock6 : -1, st(comm)->v4InUse ? st(comm)->sock4 : -1};
  for (int fd : fds) {
    if (fd < 0) continue;
    rc = ::getsockopt(fd, level, name, value, length);
    if (rc != 0) {
      int e = psGetTcpErrno(comm);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpGetsockopt(): Socket option %d not read on socket %d, errno=%d\n",
               name, fd, e);
      errno = e;
    }
  }
  return rc;
}

int psTcpGetpeername(Comm_p* comm, sockaddr_in* v4, socklen_t* length, sockaddr_in6* v6) {
  errno = 0;
  int rc;
  if (st(comm)->v6InUse) {
    // For IPv6 the length is taken as the caller set it, so it must hold the size of v6 before the
    // call; the IPv4 branch sets it itself.
    rc = ::getpeername(st(comm)->sock6, reinterpret_cast<sockaddr*>(v6), length);
  } else {
    *length = sizeof(sockaddr_in);
    rc = ::getpeername(st(comm)->sock4, reinterpret_cast<sockaddr*>(v4), length);
  }
  // errno is taken at once because the trace below may disturb it. lastErrno is written on failure
  // only, so a success leaves an earlier code in place.
  const int e = errno;
  if (rc != 0) psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpGetpeername(): socket %d (%s) -> rc=%d, errno=%d\n", activeSock(comm),
           famName(comm), rc, e);
  errno = e;
  return rc;
}

int psTcpGetsockname(Comm_p* comm, sockaddr_in* v4, socklen_t* length, sockaddr_in6* v6) {
  errno = 0;
  int rc;
  if (st(comm)->v6InUse) {
    // The same length rule as in psTcpGetpeername: the caller sets it for IPv6, the other branch
    // fills it in.
    rc = ::getsockname(st(comm)->sock6, reinterpret_cast<sockaddr*>(v6), length);
  } else {
    *length = sizeof(sockaddr_in);
    rc = ::getsockname(st(comm)->sock4, reinterpret_cast<sockaddr*>(v4), length);
  }
  const int e = errno;
  if (rc != 0) psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpGetsockname(): socket %d (%s) -> rc=%d, errno=%d\n", activeSock(comm),
           famName(comm), rc, e);
  errno = e;
  return rc;
}

// The last parameter, a length, is unused; the request alone determines what argument points to.
int psTcpIoctl(Comm_p* comm, unsigned long request, void* argument, int) {
  errno = 0;
  const int fd = activeSock(comm);
  int rc = ::ioctl(fd, request, argument);
  const int e = errno;
  if (rc != 0) psGetTcpErrno(comm);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpIoctl(): socket %d (%s) -> rc=%d, errno=%d\n", fd, famName(comm), rc, e);
  errno = e;
  return rc;
}

// Closes the descriptors but leaves sock4, sock6 and the in-use flags as they are. The caller must
// reset them, since the system may soon give the same numbers to other files.
int psTcpClosesocket(Comm_p* comm) {
  int rc = 0;
  errno = 0;
  if (st(comm)->v6InUse) {
    rc = ::close(st(comm)->sock6);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpClosesocket(): Socket %d (IPv6) closed with rc=%d, errno=%d\n",
             st(comm)->sock6, rc, errno);
  }
  if (st(comm)->v4InUse) {
    rc = ::close(st(comm)->sock4);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpClosesocket(): Socket %d (IPv4) closed with rc=%d, errno=%d\n",
             st(comm)->sock4, rc, errno);
  }
  return rc;
}

int psTcpSelect(Comm_p*, int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout) {
  // Works purely on the caller's sets, so neither the connection's limits nor its lastErrno take
  // part. On Linux select also updates timeout to the time left, so it must be set again before
  // each call.
  errno = 0;
  return ::select(count, readSet, writeSet, exceptSet, timeout);
}

uint16_t pshtons(uint16_t port) { return htons(port); }

// ---- Services ----------------------------------------------------------------------

int psTcpSetNonBlocking(Comm_p* comm) {
  // Checks both flags, unlike activeSock, so a connection without a socket is told apart and
  // counts as success.
  int fd = st(comm)->v6InUse ? st(comm)->sock6 : st(comm)->v4InUse ? st(comm)->sock4 : -1;
  if (fd < 0) return 0;
  int on = 1;
  errno = 0;
  int rc = ::ioctl(fd, FIONBIO, &on);
  if (rc == 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpSetNonBlocking: successfully set socket %d (%s) to be non-blocking.\n",
             fd, famName(comm));
  } else {
    int e = psGetTcpErrno(comm);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__,
             "psTcpSetNonBlocking: failed to set socket %d (%s) to be non-blocking. Errno = %d (%s)\n", fd,
             famName(comm), e, strerror(e));
  }
  return rc;
}

// The steady clock does not jump when the system time is set, so a deadline built on it keeps its
// length. Values are only meaningful compared with each other.
int64_t psSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connection with a receive limit gives up on a peer silent for that long, one with a
// send limit on a peer that takes nothing for that long; 0 for no limit.
static uint32_t waitLimitSeconds(Comm_p* comm, int operation, int waitForever) {
  // A bounded wait brings its own timeout, so the connection's limits do not apply to it.
  if (!waitForever) return 0;
  return operation == SOCK_RECEIVING ? st(comm)->recvLimitSeconds : st(comm)->sendLimitSeconds;
}

// Works in three steps: choose a timeout, shorten it to the receive deadline if that comes first,
// then poll until there is an answer. A bounded wait uses its arguments; an unbounded one uses the
// POLLTIMEOUT test flag if set, else the connection's limit, else no timeout.
int psIsSocketReady(Comm_p* comm, int operation, unsigned seconds, unsigned milliseconds, int waitForever,
                    int fdGiven) {
  int timeoutMs;
  const uint32_t limit = waitLimitSeconds(comm, operation, waitForever);
  // One with a receive deadline gives up once it has passed, however the peer trickles.
  const int64_t deadline = operation == SOCK_RECEIVING && waitForever ? st(comm)->recvDeadlineMs : 0;
  if (!waitForever) {
    // For example, 2 seconds and 250 milliseconds give 2250.
    timeoutMs = static_cast<int>(seconds * 1000u + milliseconds % 1000u);
  } else if (limit != 0 && !TEST_POLLTIMEOUT.on) {
    // The cap of one day keeps the product within an int: 86,400 s is 86,400,000 ms.
    timeoutMs = static_cast<int>(std::min<uint32_t>(limit, 86400u) * 1000u);
  } else if (TEST_POLLTIMEOUT.on) {
    timeoutMs = TEST_POLLTIMEOUT.value * 1000;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__,
             "psIsSocketReady(): bWaitForever is true, and testflag POLLTIMEOUT is set; Overriding timeout value to %u "
             "milliseconds",
             static_cast<unsigned>(timeoutMs));
  } else {
    // A negative timeout makes poll wait without end.
    timeoutMs = -1;
  }
  bool byDeadline = false;
  if (deadline != 0) {
    const int64_t left = deadline - psSteadyMs();
    // Checked before polling, so an expired deadline fails the receive even when data is already
    // waiting.
    if (left <= 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): the receive deadline has passed\n");
      errno = ETIMEDOUT;
      psGetTcpErrno(comm);
      return 0;
    }
    // The earlier of the two ends the wait. With a 60 s limit (60000) and 5000 ms left to the
    // deadline, poll gets 5000 and byDeadline records which of them applied.
    if (timeoutMs < 0 || left < timeoutMs) {
      timeoutMs = static_cast<int>(std::min<int64_t>(left, 86400000));
      byDeadline = true;
    }
  }
  const char* opName = operation == SOCK_SENDING ? "SENDING" : "RECEIVING";
  const bool v6 = st(comm)->v6InUse != 0;
  // A given descriptor replaces only what is polled; limits, deadline and lastErrno still belong
  // to the connection.
  const int fd = fdGiven >= 0 ? fdGiven : v6 ? st(comm)->sock6 : st(comm)->sock4;
  if (v6) {
    TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__,
             "psIsSocketReady(): for %s on V6 socket %d. bWaitForever(%s), sec(%u), usec(%u)\n", opName, fd,
             waitForever ? "true" : "false", seconds, milliseconds);
  } else {
    TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__,
             "psIsSocketReady(): for %s on v4 socket %d. bWaitForever(%s), sec(%u), usec(%u)\n", opName, fd,
             waitForever ? "true" : "false", seconds, milliseconds);
  }
  if (operation != SOCK_SENDING && operation != SOCK_RECEIVING) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): undefined opType passed!\n");
    errno = EINVAL;
    psGetTcpErrno(comm);
    return 0;
  }
  if (fd < 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): undefined socket (%s)!\n", famName(comm));
    errno = EBADF;
    psGetTcpErrno(comm);
    return 0;
  }
  // One direction is asked for, but poll reports POLLHUP, POLLERR and POLLNVAL unasked.
  pollfd p{fd, static_cast<short>(operation == SOCK_RECEIVING ? POLLIN : POLLOUT), 0};
  for (;;) {
    p.revents = 0;
    int n = ::poll(&p, 1, timeoutMs);
    if (n < 0) {
      int e = psGetTcpErrno(comm);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): has detected error %d on socket %d (%s)\n", e, fd,
               famName(comm));
      // An interrupted poll says nothing about the socket, so it is repeated; other errors end the
      // wait.
      if (e == EINTR || e == EAGAIN) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): %s has been detected. Continue listening...\n",
                 e == EINTR ? "EINTR" : "EAGAIN");
        continue;
      }
      errno = e;
      return 0;
    }
    if (n == 0) {
      TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "psIsSocketReady(): is timed out!\n");
      // Running out is an ordinary outcome of a bounded wait and is not recorded as an error,
      // unlike the expired limits below.
      if (!waitForever) return 0;
      if (byDeadline) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): no data before the receive deadline\n");
        errno = ETIMEDOUT;
        psGetTcpErrno(comm);
        return 0;
      }
      if (limit != 0) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): not ready for %s within the limit of %u s\n",
                 opName, limit);
        errno = ETIMEDOUT;
        psGetTcpErrno(comm);
        return 0;
      }
      if (TEST_POLLTIMEOUT.on) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__,
                 "psIsSocketReady(): Poll timed out; testflag POLLTIMEOUT is set so returning instead of continuing "
                 "to wait.");
        return 0;
      }
      TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "psIsSocketReady(): continue listening...\n");
      continue;
    }
    TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "psIsSocketReady(): isHUP(%d), isERR(%d), isNVAL(%d)\n",
             (p.revents & POLLHUP) != 0, (p.revents & POLLERR) != 0, (p.revents & POLLNVAL) != 0);
    // Tested before any failure: when the peer has hung up with data still unread, POLLIN comes
    // with POLLHUP and the rest can still be read. A hang-up or error without readiness returns 0.
    if (p.revents & (POLLIN | POLLOUT)) {
      TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "psIsSocketReady(): okay! Socket %d (%s) is ready for %s\n", fd,
               famName(comm), opName);
      return 1;
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psIsSocketReady(): failed! Socket %d (%s) is not ready for %s\n", fd,
             famName(comm), opName);
    return 0;
  }
}

int psUseNonBlockingSockets(int force) {
  if (force) return 1;
  cliType_t type = ctCLBackup;
  clientOptions* o = optGetThreadOptionP();
  // The thread's own options decide the client type; the process-wide type stands in when the
  // thread has none or the query fails.
  if (!o || o->optGetClientType(&type) != 0) type = cliTypeGlobal;
  return (type == ctGUIBackup || type == ctODBCDriver) ? 1 : 0;
}

int psSetCloseOnExec(Comm_p* comm) {
  if (TEST_DISABLETCPCLOSEONEXEC.on) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psSetCloseOnExec(): DISABLETCPCLOSEONEXEC testflag is set!\n");
    return 0;
  }
  // Keeps a program started by exec from inheriting the descriptor, which would hold the
  // connection open after this process closes it.
  int rc = ::fcntl(activeSock(comm), F_SETFD, FD_CLOEXEC);
  if (rc != 0) {
    int e = psGetTcpErrno(comm);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psSetCloseOnExec(): fcntl(FD_CLOEXEC) failed, errno(%d), reason(%s)\n", e,
             strerror(e));
  }
  return rc;
}

void psTcpShutDown(Comm_p* comm) {
  if (!comm) return;
  // The flag goes first: a read woken by the shutdown must see it, or it takes the
  // closed socket for a failed connection.
  __atomic_store_n(&st(comm)->shutDown, 1, __ATOMIC_SEQ_CST);
  // The owning thread may be closing the connection right now.
  const int s4 = __atomic_load_n(&st(comm)->sock4, __ATOMIC_SEQ_CST);
  // Each descriptor is read once into a local, so the test and the shutdown use the same value
  // even if the owner stores -1 in between.
  const int s6 = __atomic_load_n(&st(comm)->sock6, __ATOMIC_SEQ_CST);
  // shutdown wakes a blocked call but does not free the descriptor; closing it stays with the
  // owning thread.
  if (__atomic_load_n(&st(comm)->v4InUse, __ATOMIC_SEQ_CST) && s4 >= 0) ::shutdown(s4, SHUT_RDWR);
  if (__atomic_load_n(&st(comm)->v6InUse, __ATOMIC_SEQ_CST) && s6 >= 0) ::shutdown(s6, SHUT_RDWR);
}

int psTcpGethostbyname(Comm_p* comm, const char* name, void* address) {
  enum : size_t { kWorkSize = 1024 };
  char* work = static_cast<char*>(zorMalloc(kWorkSize, trSrcFile, __LINE__));
  if (!work) return -1;
  hostent entry;
  hostent* found = nullptr;
  int hostErr = 0;
  // The reentrant look-up keeps its result in entry and work, not in static storage shared by
  // threads. It returns ERANGE when the work buffer is too small.
  const int rc = ::gethostbyname_r(name ? name : "", &entry, work, kWorkSize, &found, &hostErr);
  if (rc != 0 || !found || !found->h_addr_list || !found->h_addr_list[0]) {
    // The look-up's own error number (2 "try again") unless the work buffer was short.
    errno = rc != 0 ? rc : (hostErr != 0 ? hostErr : HOST_NOT_FOUND);
    psGetTcpErrno(comm);
    zorFree(work, trSrcFile, __LINE__);
    return -1;
  }
  // h_addr_list points into work, so the address must be copied out before the buffer is freed.
  memcpy(address, found->h_addr_list[0], static_cast<size_t>(found->h_length));
  zorFree(work, trSrcFile, __LINE__);
  return 0;
}

// An IPv6 listener here takes IPv4 connections too only when IPV6_V6ONLY is off, which
// the system's setting may not be: it is switched off, so the listener serves both families.
int psTcpSetSockOptV6ONLY(Comm_p* comm) {
  // Without an IPv6 socket there is nothing to switch, which counts as success. On Linux the
  // option must be set before the socket is bound.
  if (!comm || st(comm)->sock6 < 0) return 0;
  int off = 0;
  return ::setsockopt(st(comm)->sock6, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 ? 0 : -1;
}

int psTcpGetnameforIP(const char*, char*) { return -1; }

// For example, a reported 131072 means 65536 were granted.
int psSockBufGranted(int reported) { return reported / 2; }
