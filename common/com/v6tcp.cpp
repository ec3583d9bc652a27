// TCP over IPv6: protocol-independent look-up, connect to whatever family the server
// name resolves to, listen on IPv6 (dual-stack), report addresses of either family.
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
#include "common/thrd/mutex.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

// At most 64 characters of text and a terminator into out.
void copy65(char* out, const char* text) {
  // out needs room for 65 bytes: a 70-character text stops at n = 64 with the terminator in
  // out[64], while "::1" writes 4 bytes.
  size_t n = strnlen(text, 64);
  memcpy(out, text, n);
  out[n] = '\0';
}

// The handle owns the look-up list. This runs before each new getaddrinfo, which overwrites the
// pointer without freeing the old list; the null makes a second call do nothing.
void dropResolved(Comm_p* c) {
  if (c->tcp.resolved) freeaddrinfo(c->tcp.resolved);
  c->tcp.resolved = nullptr;
}

// Empties both slots so that the next address in v6TcpOpen's list starts without a socket. The
// empty mark is -1 because 0 is a valid descriptor.
void closeEntrySocket(Comm_p* c) {
  if (c->tcp.sock4 >= 0) ::close(c->tcp.sock4);
  if (c->tcp.sock6 >= 0) ::close(c->tcp.sock6);
  c->tcp.sock4 = c->tcp.sock6 = -1;
  c->tcp.v4InUse = c->tcp.v6InUse = 0;
}

// Connects the entry's socket under the 30-second timer; true when connected.
bool connectEntry(Comm_p* c, const addrinfo* a, int* err) {
  // One timer spans the whole call, so a repeated connect gets only the time that is left, not a
  // fresh allowance.
  dsTimer* timer = dsCreateTimer();
  dsStartTimer(timer, TCP_CONNECT_SECONDS);
  bool connected = false;
  for (;;) {
    // The flag picks the descriptor, so the caller must have set v6InUse and filled the matching
    // slot before it comes here.
    int fd = c->tcp.v6InUse ? c->tcp.sock6 : c->tcp.sock4;
    errno = 0;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    *err = psGetTcpErrno(c);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psTcpConnect(): Attempt socket %d (%s) connection -> rc=%d, errno=%d\n",
             fd, c->tcp.v6InUse ? "IPv6" : "IPv4", rc, *err);
    if (rc == 0) {
      connected = true;
      break;
    }
    if ((*err == EINTR || *err == ETIMEDOUT) && !dsHasTimerPopped(timer)) continue;
    if (*err == EAGAIN || *err == EINPROGRESS) {
      while (!dsHasTimerPopped(timer)) {
        if (psIsSocketReady(c, SOCK_SENDING, c->tcp.waitSeconds, c->tcp.waitMilliseconds, 0)) {
          connected = true;
          break;
        }
      }
    }
    // *err keeps the last connect's error; v6TcpOpen passes it to tcpRetryOpen if no address
    // connects.
    break;
  }
  dsDestroyTimer(timer);
  return connected;
}

// Fills name with given or, when that is null or empty, with this machine's own host name. Returns
// 0, or -1 once the connection has been aborted, so the caller has nothing left to clean up.
int hostNameOrSelf(const char* given, char* name, size_t size, const char* label, Comm_p* c) {
  if (given && *given) {
    snprintf(name, size, "%s", given);
    return 0;
  }
  if (gethostname(name, size) != 0) {
    // errno is saved first, as the trace and strerror calls may change it.
    int e = errno;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__,
             "v6TcpGetValue(%s): Could not resolve host name. errno %d %s\n", label, e, strerror(e));
    TcpAbort(c);
    return -1;
  }
  // gethostname may leave a name that was cut to fit without a terminator.
  name[size - 1] = '\0';
  return 0;
}

// The first address of name as numeric text into out; false after aborting.
bool numericFor(Comm_p* c, const char* name, char* out) {
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Only IPv6 results are asked for; with AI_V4MAPPED a name that has just IPv4 addresses still
  // resolves, and its text then carries the ::ffff: prefix.
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV | AI_V4MAPPED;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0 || !list) {
    nlprintf(1770, name, rc, gai_strerror(rc));
    if (list) freeaddrinfo(list);
    TcpAbort(c);
    return false;
  }
  char host[NI_MAXHOST];
  int n = getnameinfo(list->ai_addr, list->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  // The list is freed before the result is tested, so the failing path does not leak it. From here
  // on only host is used.
  freeaddrinfo(list);
  if (n != 0) {
    TcpAbort(c);
    return false;
  }
  copy65(out, host);
  return true;
}

}  // namespace

int traceStructAddrInfo(const addrinfo* list) {
  // Leaves before any address is converted to text when communication tracing is off.
  if (!TR_COMM) return 0;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    // All three names together take 11 + 13 + 14 = 38 characters and a terminator. Another flag
    // name must still fit in the 64 bytes.
    char flags[64] = "";
    if (a->ai_flags & AI_PASSIVE) strcat(flags, "AI_PASSIVE ");
    if (a->ai_flags & AI_CANONNAME) strcat(flags, "AI_CANONNAME ");
    if (a->ai_flags & AI_NUMERICHOST) strcat(flags, "AI_NUMERICHOST");
    char host[NI_MAXHOST] = "";
    getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    trPrintf(trSrcFile, __LINE__,
             "ai_flags: %s ai_family: %d ai_socktype: %d ai_protocol: %d ai_addrlen: %u ai_canonname: %s address: %s\n",
             flags, a->ai_family, a->ai_socktype, a->ai_protocol, static_cast<unsigned>(a->ai_addrlen),
             a->ai_canonname ? a->ai_canonname : "", host);
    if (a->ai_next) trPrintf(trSrcFile, __LINE__, "Next Addrinfo\n");
  }
  return 0;
}

// Resolves the server name and tries its addresses in the order getaddrinfo gives them; the first
// that connects goes to tcpFinishOpen. If none does, tcpRetryOpen decides whether the whole round,
// look-up included, runs again.
int v6TcpOpen(Comm_p* c) {
  if (c->verbBufferCount) {
    int rc = allocateBufferPool(c, 8);
    if (rc != 0) return rc;
  }
  for (int attempt = 1; attempt <= static_cast<int>(TCP_OPEN_ATTEMPTS); ++attempt) {
    if (int prc = tcpPrepareOpen(c)) return prc;

    char port[16];
    snprintf(port, sizeof port, "%d", c->info.tcp.port);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    dropResolved(c);
    int g = getaddrinfo(c->info.tcp.serverAddress, port, &hints, &c->tcp.resolved);
    if (g != 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen: gettaddrinfo failed %s\n", gai_strerror(g));
      // After a failed look-up the pointer's content is not defined; null keeps a later
      // dropResolved from freeing it.
      c->tcp.resolved = nullptr;
      TcpAbort(c);
      return COMM_RC_CONN_FAILED;
    }
    traceStructAddrInfo(c->tcp.resolved);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpOpen: Trying to connect to server '%s' Port # %d\n",
             c->info.tcp.serverAddress, c->info.tcp.port);

    bool connected = false;
    // Stays ENOENT when no address gets as far as a socket or connect error, for example when each
    // one is of another family.
    int err = ENOENT;
    for (const addrinfo* a = c->tcp.resolved; a && !connected; a = a->ai_next) {
      int fd = psTcpSocket(c, a->ai_family, a->ai_socktype, a->ai_protocol);
      if (fd < 0) {
        err = psGetTcpErrno(c);
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "TcpOpen: socket() failed (%d) %s; continuing to next addrResult\n",
                 err, strerror(err));
        // A family this host cannot open a socket for does not end the attempt; a later address
        // may be of the other one.
        continue;
      }
      // Slot and flags are set before the option calls below, which get the handle and no
      // descriptor. Just one of the two flags is on at a time.
      if (a->ai_family == AF_INET) {
        c->tcp.sock4 = fd;
        c->tcp.v4InUse = 1;
        c->tcp.v6InUse = 0;
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpOpen Family is ipv4. Socket is %d\n", fd);
      } else if (a->ai_family == AF_INET6) {
        c->tcp.sock6 = fd;
        c->tcp.v6InUse = 1;
        c->tcp.v4InUse = 0;
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpOpen: Family is ipv6.  Socket is %d\n", fd);
      } else {
        ::close(fd);
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpOpen: Inapplicable protocol  addrResultP->ai_next is %p\n",
                 static_cast<const void*>(a->ai_next));
        continue;
      }
      SetSocketOptions(c);
      psSetCloseOnExec(c);
      // This has to precede the connect: a non-blocking connect returns at once and connectEntry
      // waits under its timer, whereas a blocking one holds the thread inside connect, where the
      // timer is not looked at.
      if (psUseNonBlockingSockets(0) == 1 && !TEST_DISABLE_NONBLOCKING.on) {
        int rc = psTcpSetNonBlocking(c);
        if (rc != 0) {
          trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error setting socket to be nonblocking: rc %ld\n",
                       static_cast<long>(rc));
          // Unlike a failed socket or connect, this ends the open without trying further
          // addresses.
          TcpAbort(c);
          return COMM_RC_CONN_FAILED;
        }
        c->tcp.nonBlockingInUse = 1;
      }
      if (connectEntry(c, a, &err)) {
        connected = true;
        break;
      }
      // Without this the next address would overwrite the slot and the descriptor would be lost.
      closeEntrySocket(c);
    }
    if (!connected) {
      // On the last attempt a true result ends the loop too, and the return after it reports the
      // failure.
      if (tcpRetryOpen(c, err, attempt)) continue;
      return COMM_RC_CONN_FAILED;
    }
    return tcpFinishOpen(c, c->tcp.v6InUse ? c->tcp.sock6 : c->tcp.sock4);
  }
  return COMM_RC_CONN_FAILED;
}

// Opens the listening socket, moving up one port at a time until bind and listen both succeed.
// Returns 0 with the port stored in the handle.
int v6TcpInitInbound(Comm_p* c, int applyOptions) {
  psLoadSocketFunctions(c);
  const int configured = c->info.tcp.clientPort;
  // A configured port of 0 means no preference: the search starts at TCP_V6_FIRST_PORT.
  int port = configured == 0 ? static_cast<int>(TCP_V6_FIRST_PORT) : configured;
  for (;;) {
    char text[16];
    snprintf(text, sizeof text, "%d", port);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpInitInbound: starting with port %s\n", text);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    dropResolved(c);
    // No host name together with AI_PASSIVE yields the wildcard address, so the listener accepts
    // on all interfaces.
    int g = getaddrinfo(nullptr, text, &hints, &c->tcp.resolved);
    if (g != 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpInitInbound: gettaddrinfo failed %s\n", gai_strerror(g));
      c->tcp.resolved = nullptr;
      // This is getaddrinfo's own error number, not one of the COMM_RC codes returned further
      // down.
      return g;
    }
    bool lastOk = false;
    int err = 0;
    for (const addrinfo* a = c->tcp.resolved; a; a = a->ai_next) {
      if (a->ai_family == AF_INET) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpInitInbound: getaddrinfo returned family ipv4. Skipping.\n");
        continue;
      }
      if (a->ai_family != AF_INET6) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpInitInbound: unknown family %d. Skipping.\n", a->ai_family);
        continue;
      }
      c->tcp.sock6 = psTcpSocket(c, AF_INET6, a->ai_socktype, a->ai_protocol);
      if (c->tcp.sock6 < 0) return COMM_RC_CONN_FAILED;
      c->tcp.v6InUse = 1;
      c->tcp.v4InUse = 0;
      psSetCloseOnExec(c);
      // Address reuse and the IPv6-only setting affect bind, so both are set ahead of it.
      SetSocketReused(c);
      if (applyOptions) SetSocketOptions(c);
      psTcpSetSockOptV6ONLY(c);
      sockaddr_in6 addr;
      memcpy(&addr, a->ai_addr, sizeof addr);
      // listen runs only after a successful bind; a failure of either counts as this port being
      // unavailable.
      lastOk = psTcpBind(c, nullptr, 0, &addr, sizeof addr) == 0 && psTcpListen(c, TCP_LISTEN_BACKLOG) == 0;
      if (!lastOk) {
        // The error is fetched before close, which could replace it.
        err = psTcpGetLastError(c);
        ::close(c->tcp.sock6);
        c->tcp.sock6 = -1;
        c->tcp.v6InUse = 0;
      }
    }
    // lastOk is also false when the list held no IPv6 entry; the port then counts as failed with
    // err still 0.
    if (lastOk && c->tcp.sock6 >= 0) {
      c->tcp.port = static_cast<uint16_t>(port);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpInitInbound: TCP v6 Driver Ready for connections on Port %d \n",
               port);
      return 0;
    }
    // The default client port is tried once and never replaced by another. Any other configured
    // port is only a starting point: if 5000 is set, is not the default and is taken, 5001 comes
    // next.
    if (configured == static_cast<int>(TCP_DEFAULT_CLIENT_PORT)) {
      fprintf(stdout, "Error establishing queue length for v6 TCP/IP acceptorsocket.\n");
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "v6TcpInitInbound(): listen(): errno = %d\n", err);
      TcpClose(c);
      return COMM_RC_CONN_FAILED;
    }
    // The search ends here; a configured port at or beyond TCP_LAST_PORT therefore gets a single
    // try.
    if (port >= static_cast<int>(TCP_LAST_PORT)) {
      fprintf(stderr, "v6 TCP/IP Acceptor was unable to obtain a port \n");
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "v6TcpInitInbound(): bind(): errno = %d\n", err);
      TcpClose(c);
      return COMM_RC_CONN_FAILED;
    }
    ++port;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Trying port number %d\n", port);
  }
}

// The accept loop is shared; the last argument tells it whether the listener's socket is the IPv6
// one.
int v6TcpAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds, int) {
  return tcpAcceptLoop(listener, connection, nonBlocking, waitSeconds, listener->tcp.v6InUse != 0);
}

// Writes the requested value as text into out, whose size is not passed: address strings need 65
// bytes and the port string 32. False means no value, and for the two name look-ups the connection
// has then been aborted as well.
bool v6TcpGetValue(Comm_p* c, unsigned char identifier, void* out) {
  char* text = static_cast<char*>(out);
  if (!text) return false;
  switch (identifier) {
    case TCP_CLIENT_IPADDRESS_STRING: {
      char name[129];
      if (hostNameOrSelf(c->info.tcp.clientAddress, name, sizeof name, "TCP_CLIENT_IPADDRESS_STRING", c) != 0)
        return false;
      return numericFor(c, name, text);
    }
    case TCP_HOST_TO_IPADDRESS_STRING: {
      char name[129];
      // Here out is input as well as output: it brings the host name and receives the address. The
      // name is copied first, up to 64 characters; an empty one stands for this machine.
      char given[65];
      snprintf(given, sizeof given, "%s", text);
      if (hostNameOrSelf(given, name, sizeof name, "TCP_HOST_TO_IPADDRESS_STRING", c) != 0) return false;
      return numericFor(c, name, text);
    }
    case TCP_PORT_STRING:
      // All 32 bytes are cleared, however short the port number is.
      memset(text, 0, 32);
      snprintf(text, 32, "%u", static_cast<unsigned>(c->tcp.port));
      return true;
    case COMM_ADDR_STRING:
    case TCP_IPADDRESS_STRING_FROM_SOCKET: {
      int fd = c->tcp.v6InUse ? c->tcp.sock6 : c->tcp.sock4;
      sockaddr_storage peer;
      socklen_t len = sizeof peer;
      // The peer is queried for both identifiers, so a socket without one gives false for the
      // local address too.
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_COMM,
                     identifier == COMM_ADDR_STRING
                         ? "v6TcpGetValue: Unable to retrive peer ip address from socket.\n"
                         : "v6TcpGetValue: Unable to retrive local ip address from socket.\n");
        return false;
      }
      sockaddr_storage* which = &peer;
      sockaddr_storage local;
      if (identifier == TCP_IPADDRESS_STRING_FROM_SOCKET) {
        // getpeername has set len to the peer address's size, so it is reset to the full buffer;
        // afterwards it matches whichever address is converted below.
        len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
          trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "v6TcpGetValue: Unable to retrive local ip address from socket.\n");
          return false;
        }
        which = &local;
      }
      char host[NI_MAXHOST];
      if (getnameinfo(reinterpret_cast<sockaddr*>(which), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return false;
      copy65(text, host);
      if (identifier == COMM_ADDR_STRING)
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "v6TcpGetValue(COMM_ADDR_STRING): returning %s\n", text);
      return true;
    }
    // A connection without an SSL socket has no such text and gives false.
    case COMM_SSL_INFO_STRING:
      return c->sslSock ? c->sslSock->getConnInfo(text) : false;
    default:
      return false;
  }
}
