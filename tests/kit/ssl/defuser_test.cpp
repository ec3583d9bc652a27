// The default socket callbacks on real sockets, on descriptors above 1023.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/ssl/defuser.h"

namespace {

// Moves a descriptor above 1023 (the limit of a select set).
int high(int fd, int at) {
  // dup2 refuses a target at or above the soft descriptor limit, so the soft limit is first raised
  // to the hard one. With a soft limit of 1024, the target 1500 could not be reached otherwise.
  rlimit rl;
  getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur <= static_cast<rlim_t>(at)) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  // The old number is closed afterwards, so the caller holds just the returned one. A failed dup2
  // comes back as -1.
  int h = dup2(fd, at);
  close(fd);
  return h;
}

// A connected TCP pair over loopback of the family, on a port the system picks.
bool tcpPair(int family, int* client, int* server) {
  int l = socket(family, SOCK_STREAM, 0);
  if (l < 0) return false;
  sockaddr_storage a;
  std::memset(&a, 0, sizeof a);
  socklen_t len;
  if (family == AF_INET) {
    auto* s = reinterpret_cast<sockaddr_in*>(&a);
    s->sin_family = AF_INET;
    s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *s;
  } else {
    auto* s = reinterpret_cast<sockaddr_in6*>(&a);
    s->sin6_family = AF_INET6;
    s->sin6_addr = in6addr_loopback;
    len = sizeof *s;
  }
  // The zeroed address asks for port 0. getsockname then writes the chosen port back into a, which
  // is the address that connect needs below.
  if (bind(l, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(l, 2) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(l);
    return false;
  }
  *client = socket(family, SOCK_STREAM, 0);
  // The kernel completes the connection from the listen backlog, so one thread can connect first
  // and accept afterwards without blocking.
  bool ok = connect(*client, reinterpret_cast<sockaddr*>(&a), len) == 0;
  *server = ok ? accept(l, nullptr, nullptr) : -1;
  close(l);
  return ok && *server >= 0;
}

TEST(DefaultIo, ReadWriteAndEndOfStream) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int a = high(sv[0], 1500), b = high(sv[1], 1501);
  ASSERT_EQ(a, 1500);
  ASSERT_EQ(b, 1501);
  EXPECT_EQ(defWRITE(a, "hello", 5, nullptr), 5);
  char buf[16] = {};
  EXPECT_EQ(defREAD(b, buf, sizeof buf, nullptr), 5);
  EXPECT_STREQ(buf, "hello");
  close(a);
  EXPECT_EQ(defREAD(b, buf, sizeof buf, nullptr), 0);
  // Writing to a peer that is gone fails with EPIPE instead of raising SIGPIPE.
  struct sigaction old, dfl;
  // Under the default action SIGPIPE would end the test program, so reaching the next check proves
  // that the write raised no signal.
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  errno = 0;
  EXPECT_EQ(defWRITE(b, "x", 1, nullptr), -1);
  EXPECT_EQ(errno, EPIPE);
  sigaction(SIGPIPE, &old, nullptr);
  close(b);
  EXPECT_LT(defREAD(b, buf, 1, nullptr), 0);
  EXPECT_EQ(defSetSocketOptions(b, nullptr), 0);
  int32_t type = 508;
  defChangeSessionType(&type, "AAAA");
  EXPECT_EQ(type, 508);
}

TEST(DefaultIo, PeerIds) {
  int c1, s1, c2, s2;
  ASSERT_TRUE(tcpPair(AF_INET, &c1, &s1));
  ASSERT_TRUE(tcpPair(AF_INET, &c2, &s2));
  c1 = high(c1, 1600);
  int32_t want;
  const uint32_t loop = htonl(INADDR_LOOPBACK);
  // The expected id is the four IPv4 address bytes in network order, copied unchanged into an
  // int32_t. The port plays no part, so s1 and s2 give equal ids.
  std::memcpy(&want, &loop, 4);
  EXPECT_EQ(defgetpeerid(c1), want);
  EXPECT_EQ(defgetpeerid(s1), want);
  EXPECT_EQ(defgetpeerid(s2), defgetpeerid(s1));  // two connections from one host
  int c6, s6;
  if (tcpPair(AF_INET6, &c6, &s6)) {
    // An IPv6 peer gets the fixed id 437, the same as a bad or unconnected descriptor below. The
    // block is skipped where the host has no IPv6 loopback.
    EXPECT_EQ(defgetpeerid(high(c6, 1601)), 437);
    EXPECT_EQ(defgetpeerid(s6), 437);
    close(1601);
    close(s6);
  }
  EXPECT_EQ(defgetpeerid(-1), 437);
  int notConnected = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(defgetpeerid(notConnected), 437);
  for (int fd : {c1, s1, c2, s2, notConnected}) close(fd);
}

}  // namespace
