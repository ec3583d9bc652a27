#include "kit/ssl/defuser.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;
constexpr int32_t kPeerIdNotSet = 437;
constexpr socklen_t kPeerAddressSize = 52;

}  // namespace

extern "C" int defREAD(int fd, void* buffer, int size, void*) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "defREAD");
  // A negative size would become a huge length and overrun the buffer.
  if (size < 0) return -1;
  return static_cast<int>(recv(fd, buffer, static_cast<size_t>(size), 0));
}

extern "C" int defWRITE(int fd, const void* data, int size, void*) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "defWRITE");
  // A negative size would become a huge length and read past the data.
  if (size < 0) return -1;
  // No SIGPIPE when the peer has gone (it would end the process): the write fails with
  // EPIPE instead, which the callers handle.
  return static_cast<int>(send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL));
}

extern "C" int32_t defgetpeerid(int fd) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "defgetpeerid");
  // The peer's address into 52 bytes (a longer one is cut; only its first 8 bytes count).
  alignas(sockaddr_in6) unsigned char addr[kPeerAddressSize];
  std::memset(addr, 0, sizeof addr);
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(addr), &len) != 0) return kPeerIdNotSet;
  sa_family_t family;
  std::memcpy(&family, addr, sizeof family);
  // 26 and 6186 are the IPv6 family numbers the peer id was made for; this platform's
  // IPv6 family is tested too, as bytes 4 to 7 of its address would be a wrong peer id.
  if (family == 26 || family == 6186 || family == AF_INET6) return kPeerIdNotSet;
  // The four bytes after the family and port fields: the IPv4 address.
  int32_t id;
  std::memcpy(&id, addr + 4, sizeof id);
  return id;
}

extern "C" int defSetSocketOptions(int, void*) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "defSetSocketOptions");
  return 0;
}

extern "C" void defChangeSessionType(int32_t*, const char*) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "defChangeSessionType");
}
