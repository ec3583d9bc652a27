/*
 * Holds one blocking TCP socket and moves bytes through it. open() drops any old socket, picks the
 * proxy or the URL's host and port, resolves the name and connects; readData() and writeData()
 * then wait with poll() and make one successful transfer per call. All of them share
 * channelSocket, where -1 means closed, and a failed wait or transfer closes the socket, so the
 * caller has to call open() again before going on. Failures come back as false or an error code,
 * with details sent to the default trace.
 */
#include "kit/core/http/ntxhttpchannel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;

// Asked before a message is formatted, so that no text is built when there is no trace object or
// messages are off.
bool tracingMessages() {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  return t && t->isTracing(kCommon, NTXTRACE_TYPE_MESSAGE);
}

// Takes NUL-terminated text. The source line recorded is the one in this function, not the
// caller's.
void traceText(const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t) t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, std::strlen(text));
}

// Milliseconds left until deadline (CLOCK_MONOTONIC), at least 0.
int msLeft(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and the sum still holds: deadline 10.2 s and now 9.9 s
  // give 1000 - 700 = 300 ms. A remainder below one millisecond becomes 0.
  long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  if (ms < 0) return 0;
  // poll() takes an int, so a longer wait is cut to 2147483647 ms, about 24.8 days.
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The monotonic clock keeps a deadline unaffected by changes to the system time. The cap keeps a
// huge time-out such as LONG_MAX from overflowing tv_sec.
timespec deadlineAfter(long seconds) {
  timespec d;
  clock_gettime(CLOCK_MONOTONIC, &d);
  const long cap = 100L * 365 * 86400;  // beyond any wait worth the name
  d.tv_sec += seconds > cap ? cap : seconds;
  return d;
}

// poll() for events until the deadline (seconds <= 0: no limit).  1 ready, 0 timed
// out, -1 failed.  Retried after a signal: taking EINTR for a failure would close a
// healthy connection whenever any signal arrives.
int pollUntil(int fd, short events, long seconds) {
  const bool bounded = seconds > 0;
  // Fixed once, before the loop, so a signal does not restart the wait: interrupted after 10 of 30
  // seconds, the next poll() gets about 20.
  const timespec deadline = bounded ? deadlineAfter(seconds) : timespec{};
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, bounded ? msLeft(deadline) : -1);
    // Ready also covers POLLERR and POLLHUP, which poll() reports unasked. It means the next call
    // has something to report, perhaps an error, not that it will succeed.
    if (rc > 0) return 1;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// The numeric form of an address, for the trace when the resolver gives no name.
void addressText(const addrinfo* a, char* out, size_t size) {
  out[0] = '\0';
  if (a->ai_canonname) {
    std::snprintf(out, size, "%.500s", a->ai_canonname);
    return;
  }
  // NI_NUMERICHOST formats the address without a name lookup, so tracing does not start a DNS
  // query.
  if (getnameinfo(a->ai_addr, a->ai_addrlen, out, static_cast<socklen_t>(size), nullptr, 0, NI_NUMERICHOST) != 0)
    std::snprintf(out, size, "(address family %d)", a->ai_family);
}
}  // namespace

NTXHTTPChannelException::NTXHTTPChannelException(const NTXString& file, int line, int error,
                                                 const NTXString& message)
    : NTXException(file, line, error, message) {}
NTXHTTPChannelException::NTXHTTPChannelException(const NTXString& file, int line, int error,
                                                 const NTXString& message, int extra)
    : NTXException(file, line, error, message, extra) {}
NTXHTTPChannelException::NTXHTTPChannelException(const NTXHTTPChannelException& other) : NTXException(other) {}
NTXHTTPChannelException::~NTXHTTPChannelException() {}
// Answers for its own name first, then passes the question up, so the names the base class knows
// match too.
bool NTXHTTPChannelException::isKindOf(const NTXString& name) const {
  return name == "NTXHTTPChannelException" || NTXException::isKindOf(name);
}
NTXString NTXHTTPChannelException::getInstanceName() const { return getClassName(); }
NTXString NTXHTTPChannelException::getClassName() { return NTXString("NTXHTTPChannelException"); }

NTXHTTPChannel::NTXHTTPChannel() : channelSocket(-1), timeout(30), usingProxy(false), proxyPort(0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::NTXHTTPChannel()");
  if (!StartSockets()) throw NTXHTTPChannelException(NTX_SRC, __LINE__, NTX_HTTPCLN_ERR_CHANNEL_INIT_ERROR, "");
}

NTXHTTPChannel::~NTXHTTPChannel() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::~NTXHTTPChannel()");
  CloseChannel();
  StopSockets();
}

const char* NTXHTTPChannel::getURL() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::getURL()");
  return url.getURL();
}

void NTXHTTPChannel::setURL(const char* text) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::setURL()");
  url.setURL(text);
}

const NTXURL& NTXHTTPChannel::getURLObject() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::getURLObject()");
  return url;
}

// Closing first matters because connecting overwrites channelSocket; a socket still held there
// would never be closed.
bool NTXHTTPChannel::open() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::open()");
  CloseChannel();
  return OpenChannel();
}

bool NTXHTTPChannel::close() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::close()");
  CloseChannel();
  return true;
}

// Read afresh at each wait, so a change applies from the next read or write. Connecting does not
// use it.
void NTXHTTPChannel::setTimeout(long seconds) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::setTimeout()");
  timeout = seconds;
}

long NTXHTTPChannel::getTimeout() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::getTimeout()");
  return timeout;
}

// Takes effect at the next open(). A null host is stored as empty text and still turns the proxy
// on, and no method of this class turns it off again.
void NTXHTTPChannel::setProxy(const char* host, unsigned int port) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::setProxy()");
  proxyServer.assign(host ? host : "");
  proxyPort = static_cast<int>(port);
  usingProxy = true;
}

bool NTXHTTPChannel::isUsingProxy() const { return usingProxy; }
const char* NTXHTTPChannel::getProxyServer() const { return proxyServer.c_str(); }
int NTXHTTPChannel::getProxyPort() const { return proxyPort; }
bool NTXHTTPChannel::isChannelOpen() const { return channelSocket != -1; }
bool NTXHTTPChannel::isKindOf(const NTXString& name) const { return name == "NTXHTTPChannel"; }
NTXString NTXHTTPChannel::getInstanceName() const { return getClassName(); }
NTXString NTXHTTPChannel::getClassName() { return NTXString("NTXHTTPChannel"); }

// Replaces the host only; the port stays that of the URL. The next open() uses it, unless a proxy
// is set.
void NTXHTTPChannel::setServerName(const NTXString& host) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::setServerName()");
  url.host = host;
}

const char* NTXHTTPChannel::getServerName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::getServerName()");
  return url.host.c_str();
}

bool NTXHTTPChannel::waitFor(short events) {
  // With no limit there is no need to poll: the socket is blocking, so recv or send does the
  // waiting.
  if (timeout <= 0) return true;
  return pollUntil(channelSocket, events, timeout) == 1;
}

// Makes one recv, which may return fewer bytes than asked for, so a caller needing an exact amount
// has to loop.
int NTXHTTPChannel::readData(void* buffer, int length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::readData()");
  if (channelSocket == -1) return NTX_HTTPCLN_ERR_INVALID_STATE;
  // A negative length is treated as 0, since a direct cast to size_t would make it enormous. A
  // request for 0 bytes also returns 0, the same value as a closed peer.
  const size_t want = length < 0 ? 0 : static_cast<size_t>(length);
  ssize_t n = -1;
  if (!waitFor(POLLIN | POLLPRI)) {
    CloseChannel();
    return NTX_HTTPCLN_ERR_IO_ERROR;
  }
  do {
    n = ::recv(channelSocket, buffer, want, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Closing here makes isChannelOpen() false, and later calls return
    // NTX_HTTPCLN_ERR_INVALID_STATE until the channel is opened again.
    CloseChannel();
    return NTX_HTTPCLN_ERR_SOCKET_CLOSED;
  }
  return static_cast<int>(n);
}

// The count says what the system accepted, not what the peer received, and may be short: if 4000
// of 10000 bytes are taken, the caller sends the other 6000 from buffer + 4000.
int NTXHTTPChannel::writeData(void* buffer, int length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::writeData()");
  if (channelSocket == -1) return NTX_HTTPCLN_ERR_INVALID_STATE;
  if (!waitFor(POLLOUT)) {
    CloseChannel();
    return NTX_HTTPCLN_ERR_IO_ERROR;
  }
  // MSG_NOSIGNAL: a peer that has gone makes send fail instead of ending the process.
  ssize_t n;
  // Repeating the whole buffer duplicates nothing, because send fails with EINTR only when no byte
  // was taken.
  do {
    n = ::send(channelSocket, buffer, length < 0 ? 0 : static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    CloseChannel();
    return NTX_HTTPCLN_ERR_SOCKET_CLOSED;
  }
  return static_cast<int>(n);
}

bool NTXHTTPChannel::OpenChannel() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::OpenChannel()");
  // With a proxy set, the URL's host and port play no part in the connection; telling the proxy
  // the real target is left to the caller.
  const bool ok = usingProxy ? OpenChannel_real(proxyServer.c_str(), static_cast<unsigned>(proxyPort))
                             : OpenChannel_real(url.host.c_str(), url.port);
  if (!ok) {
    // A failed connect leaves its socket in channelSocket, so it has to be closed here.
    CloseChannel();
    return false;
  }
  // TCP_NODELAY sends small writes at once instead of holding them back to be merged. The result
  // is ignored because the connection works without it.
  int one = 1;
  (void)::setsockopt(channelSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool NTXHTTPChannel::OpenChannel_real(const char* host, unsigned int port) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "OpenChannel_real()");
  char portText[16];
  std::snprintf(portText, sizeof portText, "%u", port);
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Admits both IPv4 and IPv6. The stream type below keeps the resolver from listing each address
  // again for other socket types.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host, portText, &hints, &list);
  if (rc != 0) {
    if (tracingMessages()) {
      char text[800];
      std::snprintf(text, sizeof text, "getaddrinfo failed: host - %.500s  port - %s; error - %s; errno - 0x%x\n",
                    host, portText, gai_strerror(rc), errno);
      traceText(text);
    }
    return false;
  }
  int lastErrno = 0;
  bool anySocket = false;
  for (addrinfo* a = list; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    // Only a failed socket() moves on to the next address, for example an IPv6 entry on a system
    // without IPv6.
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    anySocket = true;
    // Stored before connecting, so that CloseChannel() can release it whatever the outcome.
    channelSocket = fd;
    // Blocking and without a time limit; an interrupted connect goes on and is waited for.
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINTR) {
        // After EINTR the connection attempt continues in the kernel, and a second connect() would
        // report that one is already under way. Writability marks its end, and SO_ERROR then
        // replaces err with the outcome: 0 when connected, otherwise the reason, such as
        // ECONNREFUSED.
        if (pollUntil(fd, POLLOUT, 0) == 1) {
          socklen_t len = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        } else {
          err = errno;
        }
      }
    }
    ::freeaddrinfo(list);
    if (err == 0) return true;
    if (tracingMessages()) {
      char text[800];
      std::snprintf(text, sizeof text, "Failed to open connection to server:\n hostname= %.500s\n port= %d\n Error Code= %d \n",
                    host, static_cast<int>(port), err);
      traceText(text);
    }
    // The other addresses are not tried; the socket stays until the caller closes it.
    return false;
  }
  // Reached when no address gave a socket. lastErrno is from the last attempt, and the whole
  // report is gathered first so that it goes out as one trace entry. The list is freed only
  // afterwards, as the report reads it.
  if (!anySocket && tracingMessages()) {
    NTXString text;
    char line[600];
    std::snprintf(line, sizeof line, "Socket create failed: errno - 0x%x\n", lastErrno);
    text += line;
    for (addrinfo* a = list; a; a = a->ai_next) {
      char name[520];
      addressText(a, name, sizeof name);
      std::snprintf(line, sizeof line, "  tried: %s\n", name);
      text += line;
    }
    traceText(text.c_str());
  }
  ::freeaddrinfo(list);
  return false;
}

void NTXHTTPChannel::CloseChannel() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::CloseChannel()");
  if (channelSocket != -1) {
    ::close(channelSocket);
    // Makes a second call harmless: the system may already have given the old number to another
    // file, which a repeated close would hit.
    channelSocket = -1;
  }
}

// POSIX sockets need no library start-up, so this succeeds at once and StopSockets() has nothing
// to undo.
bool NTXHTTPChannel::StartSockets() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::StartSockets()");
  return true;
}

void NTXHTTPChannel::StopSockets() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHTTPChannel::StopSockets()");
}
