#include "scanner/base/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "scanner/base/ErrorManager.h"

namespace {
sockaddr_in Loopback() {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool IsDotted(const char* host) {
  struct in_addr a;
  return inet_pton(AF_INET, host, &a) == 1;
}
}  // namespace

// ---- InetAddress

InetAddress::InetAddress() : addr(Loopback()) {}
InetAddress::InetAddress(const sockaddr_in& a) : addr(a) {}
InetAddress::InetAddress(const InetAddress& o) : Object(o), addr(o.addr) {}

InetAddress& InetAddress::operator=(const InetAddress& o) {
  addr = o.addr;
  return *this;
}

long InetAddress::getByName(const char* host, InetAddress& result) {
  if (!host) {
    ErrorManager::setError(BASE_ERR_HOST_LOOKUP, "InetAddress::getByName()", nullptr, 0);
    return BASE_ERR_HOST_LOOKUP;
  }
  struct hostent entry, *found = nullptr;
  char buf[8192];
  int herr = 0;
  if (IsDotted(host)) {
    struct in_addr a;
    inet_pton(AF_INET, host, &a);
    gethostbyaddr_r(&a, sizeof a, AF_INET, &entry, buf, sizeof buf, &found, &herr);
  } else {
    gethostbyname_r(host, &entry, buf, sizeof buf, &found, &herr);
  }
  if (!found || found->h_addrtype != AF_INET || !found->h_addr_list || !found->h_addr_list[0]) {
    ErrorManager::setError(BASE_ERR_HOST_LOOKUP, "InetAddress::getByName()", nullptr, 0);
    return BASE_ERR_HOST_LOOKUP;
  }
  sockaddr_in a = Loopback();
  memcpy(&a.sin_addr, found->h_addr_list[0], sizeof a.sin_addr);
  a.sin_port = 0;
  result = InetAddress(a);
  return BASE_OK;
}

InetAddress InetAddress::getLocalHost() {
  char name[256];
  if (gethostname(name, sizeof name) != 0) strcpy(name, "localhost");
  name[sizeof name - 1] = 0;
  InetAddress result;
  if (getByName(name, result) != BASE_OK) return InetAddress();
  return result;
}

ByteArray InetAddress::getAddress() const {
  return ByteArray(reinterpret_cast<const char*>(&addr.sin_addr.s_addr), 4);
}

String InetAddress::getHostAddress() const {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return String(text);
}

long InetAddress::getHostName(String& name) const {
  struct hostent entry, *found = nullptr;
  char buf[8192];
  int herr = 0;
  gethostbyaddr_r(&addr.sin_addr, sizeof addr.sin_addr, AF_INET, &entry, buf, sizeof buf, &found, &herr);
  if (!found || !found->h_name) {
    ErrorManager::setError(BASE_ERR_ADDR_LOOKUP, "InetAddress::getHostName()", nullptr, 0);
    return BASE_ERR_ADDR_LOOKUP;
  }
  name.assign(found->h_name);
  return BASE_OK;
}

sockaddr_in* InetAddress::toSockAddr(int port, sockaddr_in* out) const {
  if (!out) return out;
  *out = addr;
  out->sin_port = htons((uint16_t)port);
  return out;
}

bool InetAddress::isMulticastAddress() const {
  unsigned first = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr)[0];
  return first >= 224 && first <= 239;
}

String InetAddress::toString() const {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return String(text);
}

// ---- streams

int SocketInputStream::read(char* buffer, int size) {
  if (fd < 0 || size < 0) return -1;
  int ready = Socket::waitFor(fd, 1, timeout == 0 ? -1 : timeout);
  if (ready != 1) return ready;
  ssize_t n;
  do {
    n = recv(fd, buffer, (size_t)size, 0);
  } while (n < 0 && errno == EINTR);
  return (int)n;
}

int SocketInputStream::read() {
  unsigned char b;
  return read(reinterpret_cast<char*>(&b), 1) == 1 ? (int)b : -1;
}

int SocketInputStream::available() { return Socket::waitFor(fd, 1, 0) == 1 ? 1 : 0; }

void SocketOutputStream::write(const char* data, int length) {
  if (!data || fd < 0) return;
  int sent = 0;
  while (sent < length) {
    if (Socket::waitFor(fd, 0, -1) != 1) return;
    ssize_t n = send(fd, data + sent, (size_t)(length - sent), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    sent += (int)n;
  }
}

void SocketOutputStream::write(int byte) {
  char b = (char)byte;
  write(&b, 1);
}

// ---- Socket

int Socket::setNonBlocking(int descriptor) {
  int on = 1;
  return ioctl(descriptor, FIONBIO, &on);
}

int Socket::waitFor(int descriptor, int forReading, int ms) {
  if (descriptor < 0 || descriptor >= FD_SETSIZE) return -1;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(descriptor, &set);
  struct timeval tv, *limit = nullptr;
  if (ms >= 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    limit = &tv;
  }
  int n = select(descriptor + 1, forReading ? &set : nullptr, forReading ? nullptr : &set, nullptr, limit);
  if (n < 0) return errno == EAGAIN ? -2 : -1;
  return n;
}

void Socket::makeStreams() {
  input = new SocketInputStream(fd);
  output = new SocketOutputStream(fd);
}

Socket::Socket() : fd(-1), remote(new InetAddress()), remotePort(0), local(new InetAddress()), localPort(0) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  makeStreams();
}

Socket::Socket(const InetAddress& address, int port)
    : fd(-1), remote(nullptr), remotePort(0), local(nullptr), localPort(0) {
  connectTo(&address, port, nullptr, 0);
}

Socket::Socket(const char* host, int port) : fd(-1), remote(nullptr), remotePort(0), local(nullptr), localPort(0) {
  InetAddress address;
  if (InetAddress::getByName(host, address) != BASE_OK) {
    remote = new InetAddress();
    local = new InetAddress();
    remotePort = port;
    makeStreams();
    return;
  }
  connectTo(&address, port, nullptr, 0);
}

Socket::Socket(const InetAddress& address, int port, const InetAddress& localAddress, int lport)
    : fd(-1), remote(nullptr), remotePort(0), local(nullptr), localPort(0) {
  connectTo(&address, port, &localAddress, lport);
}

Socket::Socket(int descriptor, const InetAddress* address, int port)
    : fd(descriptor), remote(new InetAddress(address ? *address : InetAddress())), remotePort(port),
      local(nullptr), localPort(0) {
  if (fd >= 0) setNonBlocking(fd);
  makeStreams();
}

void Socket::connectTo(const InetAddress* address, int port, const InetAddress* localAddr, int lport) {
  remote = new InetAddress(address ? *address : InetAddress());
  remotePort = port;
  local = new InetAddress(localAddr ? *localAddr : InetAddress());
  localPort = lport;
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0;
  if (ok && localAddr) {
    sockaddr_in a;
    local->toSockAddr(lport, &a);
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  if (ok && address) {
    sockaddr_in a;
    remote->toSockAddr(port, &a);
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
    ok = rc == 0;
  }
  if (ok) ok = setNonBlocking(fd) == 0;
  if (!ok && fd >= 0) {
    close(fd);
    fd = -1;
  }
  makeStreams();
}

Socket::~Socket() {
  if (fd >= 0) close(fd);
  delete input;
  delete output;
  delete remote;
  delete local;
}

namespace {
int GetIntOption(int fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  if (getsockopt(fd, level, name, &value, &len) != 0) return -1;
  return value;
}
void SetIntOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}
}  // namespace

int Socket::getReceiveBufferSize() const { return GetIntOption(fd, SOL_SOCKET, SO_RCVBUF); }
int Socket::getSendBufferSize() const { return GetIntOption(fd, SOL_SOCKET, SO_SNDBUF); }
void Socket::setReceiveBufferSize(int size) { SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, size); }
void Socket::setSendBufferSize(int size) { SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, size); }

int Socket::getSoLinger() const {
  struct linger l;
  socklen_t len = sizeof l;
  if (getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return -1;
  return l.l_onoff ? l.l_linger : 0;
}

void Socket::setSoLinger(int on, int seconds) {
  struct linger l;
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds;
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int Socket::getTcpNoDelay() const {
  int v = GetIntOption(fd, IPPROTO_TCP, TCP_NODELAY);
  return v == 0 ? 0 : 1;  // a failed query counts as set
}

void Socket::setTcpNoDelay(int on) { SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

// ---- ServerSocket

ServerSocket::ServerSocket(int p) : fd(-1), timeout(0), backlog(1), address(nullptr), port(p) {
  open(InetAddress());
}

ServerSocket::ServerSocket(int p, int b) : fd(-1), timeout(0), backlog(b), address(nullptr), port(p) {
  open(InetAddress());
}

ServerSocket::ServerSocket(int p, int b, const InetAddress& bindAddress)
    : fd(-1), timeout(0), backlog(b), address(nullptr), port(p) {
  open(bindAddress);
}

void ServerSocket::open(const InetAddress& bindAddress) {
  address = new InetAddress(bindAddress);
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int on = 1;
  sockaddr_in a;
  address->toSockAddr(port, &a);
  bool ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, backlog) == 0 &&
            Socket::setNonBlocking(fd) == 0;
  if (!ok) {
    close(fd);
    fd = -1;
  }
}

ServerSocket::~ServerSocket() {
  delete address;
  if (fd >= 0) close(fd);
}

Socket* ServerSocket::accept() {
  if (fd < 0) return nullptr;
  if (Socket::waitFor(fd, 1, timeout == 0 ? -1 : timeout) != 1) return nullptr;
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  int s;
  do {
    s = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return nullptr;
  InetAddress from(peer);
  return new Socket(s, &from, ntohs(peer.sin_port));
}
