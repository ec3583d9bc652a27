// TCP over IPv4, inbound side: listening on the client port and accepting.
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/com/sslsock.h"
#include "common/com/tcpcomm.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

// Lets the listener bind a port that still has old connections in TIME_WAIT, so a restart need not
// wait for them. A failure is only traced; the caller goes on to bind without the option.
void SetSocketReused(Comm_p* c) {
  int on = 1;
  if (psTcpSetsockopt(c, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "SetSocketOptions(): setsockopt(SO_REUSEADDR): errno = %d \n",
                 psTcpGetLastError(c));
}

namespace {

// Makes a fresh IPv4 stream socket and records it as the one in use. It runs again for every port
// retry in TcpInitInbound, because a socket that is already bound cannot be bound to another port.
int openAcceptor(Comm_p* c) {
  c->tcp.sock4 = c->tcp.ops.psTcpSocket(c, AF_INET, SOCK_STREAM, 0);
  if (c->tcp.sock4 < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error creating TCP/IP acceptor socket, errno = %d\n", errno);
    return COMM_RC_CONN_FAILED;
  }
  // The helpers below get the connection, not a descriptor, so the family flags and sock6 are
  // settled before they are called.
  c->tcp.v4InUse = 1;
  c->tcp.v6InUse = 0;
  c->tcp.sock6 = -1;
  SetSocketReused(c);
  psSetCloseOnExec(c);
  return 0;
}

// Binds *port, or when it is taken (or the default port was asked for) the next free one above it.
int bindFrom(Comm_p* c, int configured, int* port) {
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = pshtons(static_cast<uint16_t>(*port));
  if (c->tcp.ops.psTcpBind(c, &addr, sizeof addr, nullptr, 0) == 0) return 0;
  int e = psTcpGetLastError(c);
  // Only a taken port starts the search, unless the configured port is the default. Port 1600
  // refused with EACCES fails at once, while 1501 moves on to 1502 whatever the error was.
  if (configured != static_cast<int>(TCP_DEFAULT_CLIENT_PORT) && e != EADDRINUSE) {
    fprintf(stderr, "TCP/IP Acceptor was unable to bind port %hd ", static_cast<short>(*port));
    fprintf(stderr, "to the master socket.\n");
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpInitInbound(): bind(): errno = %d\n", e);
    TcpClose(c);
    return COMM_RC_CONN_FAILED;
  }
  // Here any bind error leads to the next port, up to and including 32767. The port found goes
  // back through *port, so a later retry starts from there and not from the configured one.
  while (*port < static_cast<int>(TCP_LAST_PORT)) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TCP/IP Acceptor was unable to bind port %d\n", *port);
    ++*port;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Trying port number %d\n", *port);
    addr.sin_port = pshtons(static_cast<uint16_t>(*port));
    if (c->tcp.ops.psTcpBind(c, &addr, sizeof addr, nullptr, 0) == 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Obtained new port number on which to listen.\n");
      return 0;
    }
  }
  fprintf(stderr, "TCP/IP Acceptor was unable to obtain a port \n");
  trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpInitInbound(): bind(): errno = %d\n", psTcpGetLastError(c));
  // The connection is closed here, so TcpInitInbound just returns the code.
  TcpClose(c);
  return COMM_RC_CONN_FAILED;
}

}  // namespace

// Runs socket, bind and listen as one unit that is repeated with a higher port when listen finds
// the port taken. Returns 0 with the listener ready and its actual port stored, or
// COMM_RC_CONN_FAILED.
int TcpInitInbound(Comm_p* c, int applyOptions) {
  psLoadSocketFunctions(c);
  c->sslSock = nullptr;
  c->tcp.writePos = c->tcp.outBuf;
  // Stays fixed while port climbs, so bindFrom still applies the default-port rule after a retry
  // has moved from 1501 to 1502.
  const int configured = c->info.tcp.clientPort;
  int port = configured;
  for (;;) {
    if (openAcceptor(c) != 0) return COMM_RC_CONN_FAILED;
    if (bindFrom(c, configured, &port) != 0) return COMM_RC_CONN_FAILED;
    // Inside the loop because each round has a new socket that carries none of the options yet.
    if (applyOptions) SetSocketOptions(c);
    if (c->tcp.ops.psTcpListen(c, TCP_LISTEN_BACKLOG) == 0) break;
    const int e = psTcpGetLastError(c);
    // Two acceptors that reuse addresses may bind one port; the later learns that it is taken only here.
    if (e == EADDRINUSE && port < static_cast<int>(TCP_LAST_PORT)) {
      ::close(c->tcp.sock4);
      // Clears the record of the closed descriptor before openAcceptor makes the next one. If
      // listen failed on 1501, the next round binds from 1502.
      c->tcp.sock4 = -1;
      c->tcp.v4InUse = 0;
      ++port;
      continue;
    }
    fprintf(stdout, "Error establishing queue length for TCP/IP acceptorsocket.\n");
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpInitInbound(): listen(): errno = %d\n", e);
    TcpClose(c);
    return COMM_RC_CONN_FAILED;
  }
  // The port is read back from the socket since it may differ from the configured one: the search
  // may have moved it, and for port 0 the system picks one. If the query fails, tcp.port keeps its
  // former value and the listener is still reported as ready.
  sockaddr_in bound;
  socklen_t len = sizeof bound;
  sockaddr_in6 unused;
  if (psTcpGetsockname(c, &bound, &len, &unused) == 0) {
    c->tcp.port = ntohs(bound.sin_port);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TCP Driver Ready for connections on Port %d \n", c->tcp.port);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "haddr %X\n", ntohl(bound.sin_addr.s_addr));
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "TcpInitInbound(): getsockname(): errno=%d", psTcpGetLastError(c));
  }
  return 0;
}

// The buffer size comes from the listener's settings, with 32768 bytes when none is set. Without
// memory the new connection is aborted and RC_NO_MEMORY returned; the listener is not touched.
int tcpFinishAccept(Comm_p* listener, Comm_p* conn) {
  conn->tcp.isOpen = 1;
  psSetCloseOnExec(conn);
  conn->tcp.outBufSize =
      listener->info.tcp.buffSize > 0 ? static_cast<uint32_t>(listener->info.tcp.buffSize) : 32768u;
  conn->tcp.outBuf = static_cast<unsigned char*>(zorMalloc(conn->tcp.outBufSize, trSrcFile, __LINE__));
  if (!conn->tcp.outBuf) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_COMM, 20583, conn->tcp.outBufSize);
    TcpAbort(conn);
    return RC_NO_MEMORY;
  }
  // A write position at the start of the buffer means that nothing is waiting to be sent.
  conn->tcp.writePos = conn->tcp.outBuf;
  return 0;
}

namespace {

// "Q" twice at the console ends the wait (101); "Q" and another key go on.
int keyCheck(Comm_p* listener) {
  char key = 0;
  if (!psKeyhit(&key) || (key != 'q' && key != 'Q')) return 0;
  nlprintf(11350);
  fflush(stdout);
  int second = psGetkey();
  if (second == 'q' || second == 'Q') {
    // The listener is already closed when RC_USER_QUIT reaches the accept loop, which only frees
    // its timers and returns.
    TcpClose(listener);
    return RC_USER_QUIT;
  }
  nlprintf(11338);
  return 0;
}

void logPermanentAcceptError(int e) {
  char line[512];
  snprintf(line, sizeof line,
           "TCP/IP received a permanent error(errno %d)%s while trying to accept a connection from the server.\n", e,
           strerror(e));
  LogMsg(line);
}

}  // namespace

// Fills in the connection object the caller supplies in *connection; none is created here. The v6
// flag changes only the wording of traces, while the listener's own flags decide which socket and
// address are used.
int tcpAcceptLoop(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds, bool v6) {
  const char* who = v6 ? "v6TcpAcceptInbound: " : "TcpAcceptInbound: ";
  Comm_p* conn = connection ? *connection : nullptr;
  if (!conn) return COMM_RC_CONN_FAILED;
  tcpResetConnection(conn);
  conn->sslSock = nullptr;
  conn->tcp.sock4 = conn->tcp.sock6 = -1;

  const bool listening = listener->tcp.v4InUse || listener->tcp.v6InUse;
  if (nonBlocking == 1 && !TEST_DISABLE_NONBLOCKING.on && listening) {
    // Non-blocking mode is what makes accept return EAGAIN and so leads into the polling loop
    // below. If it cannot be set, the listener is aborted, not the new connection.
    int rc = psTcpSetNonBlocking(listener);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error setting socket to be nonblocking: rc %ld\n",
                   static_cast<long>(rc));
      TcpAbort(listener);
      return rc;
    }
    listener->tcp.nonBlockingInUse = 1;
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%susing %s sockets\n", who,
           listener->tcp.nonBlockingInUse ? "non-blocking" : "blocking");

  uint32_t ws = 0, wm = 500;
  tcpComputeWaitTime(&ws, &wm);
  // Overall limit of the call: 60 minutes, thus a 3600 second timer, unless the test flag gives a
  // positive number of minutes.
  unsigned minutes = TEST_ACCEPTDURATIONTIME.on && TEST_ACCEPTDURATIONTIME.value > 0
                         ? static_cast<unsigned>(TEST_ACCEPTDURATIONTIME.value)
                         : static_cast<unsigned>(TCP_ACCEPT_MINUTES);
  dsTimer* duration = dsCreateTimer();
  dsStartTimer(duration, minutes * 60u);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%sdsDurationTimer started for %u mins\n", who, minutes);
  // Stays null when waitSeconds is 0; then only the duration timer limits the polling.
  dsTimer* waitTimer = nullptr;
  if (waitSeconds) {
    waitTimer = dsCreateTimer();
    dsStartTimer(waitTimer, waitSeconds);
  }
  dsTimer* keyTimer = dsCreateTimer();
  // Every return from here on must go through this, or the timers leak.
  auto finish = [&](int rc) {
    dsDestroyTimer(duration);
    dsDestroyTimer(waitTimer);
    dsDestroyTimer(keyTimer);
    return rc;
  };

  bool logged = false;
  sockaddr_in sin;
  sockaddr_in6 sin6;
  for (;;) {
    if (dsHasTimerPopped(duration)) {
      int e = psTcpGetLastError(listener);
      if (v6)
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TCP/IP received rc %d trying to accept connection from server.\n", e);
      else
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TCP/IP received errno %d trying to accept connection from server.\n",
                 e);
      if (e != EINTR) return finish(COMM_RC_CONN_FAILED);
    }
    // accept overwrites the lengths with the size of the address it stored, so they are set again
    // before each call.
    socklen_t l4 = sizeof sin, l6 = sizeof sin6;
    int fd = listener->tcp.ops.psTcpAccept(listener, conn, &sin, &l4, &sin6, &l6);
    int e = fd < 0 ? psTcpGetLastError(listener) : 0;
    // No connection is pending, so poll. The caller's wait limit and the Q key are looked at only
    // in this loop.
    if (fd < 0 && e == EAGAIN) {
      dsStartTimer(keyTimer, 1);
      while (fd < 0 && !dsHasTimerPopped(duration)) {
        if (waitTimer && dsHasTimerPopped(waitTimer)) {
          TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%sAcceptor timer expired, waitTime  %u\n", who, waitSeconds);
          return finish(COMM_RC_ACCEPT_TIMEOUT);
        }
        // Readiness does not guarantee a connection, as the peer may have gone by the time accept
        // runs. EAGAIN therefore keeps polling, and any other error leaves the loop to be sorted
        // out below.
        if (psIsSocketReady(listener, SOCK_RECEIVING, ws, wm, 0)) {
          l4 = sizeof sin;
          l6 = sizeof sin6;
          fd = listener->tcp.ops.psTcpAccept(listener, conn, &sin, &l4, &sin6, &l6);
          if (fd >= 0) break;
          e = psTcpGetLastError(listener);
          if (e != EAGAIN) break;
        }
        psThreadDelay(1000);
        if (dsHasTimerPopped(keyTimer)) {
          int k = keyCheck(listener);
          if (k) return finish(k);
        }
      }
      // Reached when the duration timer ended the polling; the check at the top of the outer loop
      // then decides on the return code.
      if (fd < 0 && (e == EAGAIN || dsHasTimerPopped(duration))) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%s!VALID_SOCKET(inBoundDrvrInfo->sock), rc =  %d\n", who, e);
        continue;
      }
    }
    if (fd >= 0) {
      // The port stored is the peer's, taken from the address accept filled in, unlike the
      // listener's tcp.port, which is its own.
      if (listener->tcp.v6InUse) {
        conn->tcp.sock6 = fd;
        conn->tcp.v6InUse = 1;
        conn->tcp.port = ntohs(sin6.sin6_port);
      } else {
        conn->tcp.sock4 = fd;
        conn->tcp.v4InUse = 1;
        conn->tcp.port = ntohs(sin.sin_port);
      }
      return finish(tcpFinishAccept(listener, conn));
    }
    // Treated as lasting: logged, then returned with the same code as a quit from the keyboard.
    if (e == EIO) {
      logPermanentAcceptError(e);
      return finish(RC_USER_QUIT);
    }
    // An interrupted call, or a failure that left no error number, is retried at once without a
    // log entry.
    if (e == 0 || e == EINTR) continue;
    // A listener shut down for good (its owner stops listening) takes no more connections:
    // retrying it would spin until the duration timer ran out and keep the acceptor from ending.
    if (e == EINVAL) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "%sthe listening socket was shut down\n", who);
      return finish(RC_NO_MORE);
    }
    // Logged once per call, so an error that repeats on every retry does not fill the log.
    if (!logged) {
      char line[160];
      snprintf(line, sizeof line, "TCP/IP received rc %d trying to accept connection from server.\n", e);
      LogMsg(line);
      logged = true;
    }
    if (e == ENETDOWN) return finish(COMM_RC_CONN_FAILED);
    // Retried after a short pause, not at once: a failure that lasts (no descriptors or
    // buffers left) would otherwise spin the thread at full load until the duration timer.
    psThreadDelay(100);
  }
}

int TcpAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds, int) {
  return tcpAcceptLoop(listener, connection, nonBlocking, waitSeconds, false);
}

// Always reports success; the result of TcpClose is dropped.
int TcpTerminateInbound(Comm_p* comm) {
  TcpClose(comm);
  return 0;
}
