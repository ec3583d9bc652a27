// The socket wrappers' wait on a would-block: at most a second for the descriptor,
// then whether the time-out counted from the start has passed; and the time-out's
// end of a read or write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "kit_trace.h"
#include "ssl_bare_handle.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslv3.h"

namespace {
namespace sockwait {

struct WaitRow {
  const char* name;
  int secondsAgo;           // the start, before now
  unsigned long timeoutMs;  // the limit
  int want;
};

void PrintTo(const WaitRow& r, std::ostream* os) { *os << r.name; }

const WaitRow kWaits[] = {
  {"NoTimeOutAndAStartASecondAgoHasPassed", 1, 0, -1},
  {"WithinTheTimeOut", 1, 5000, 0},
  {"PastTheTimeOut", 10, 5000, -1},
  {"NoLimit", 100000, ~0UL, 0},
};

class SocketWait : public ::testing::TestWithParam<WaitRow> {};

TEST_P(SocketWait, RetriesUntilTheTimeOutHasPassed) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);  // readable: the wait ends at once
  const auto before = std::chrono::steady_clock::now();
  const int got = S_IOWouldBlock(fds[0], 0, time(nullptr) - GetParam().secondsAgo, 10, 0, GetParam().timeoutMs);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(got, GetParam().want);
  EXPECT_LT(waited, std::chrono::seconds(30));
  ::close(fds[0]);
  ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Rows, SocketWait, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<WaitRow>& i) { return std::string(i.param.name); });

TEST(SocketWaitIdle, ASilentDescriptorIsWaitedForAboutASecond) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(S_IOWouldBlock(fds[0], 0, time(nullptr), 10, 0, 60000), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace sockwait

// A connection that goes while its callback runs (closed from another thread): the
// wrappers throw the bare state code, and an alert being sent gives it back as its
// result instead of letting it past.
namespace gone {

SSLHandle* g_handle = nullptr;
SSLConnectionHandle* g_connection = nullptr;

int readThenGo(int, void* buffer, int size, void*) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  g_handle->connection = nullptr;
  return size < 3 ? size : 3;
}

int writeThenGo(int, const void*, int size, void*) {
  g_handle->connection = nullptr;
  return size;
}

struct GoneRow {
  const char* name;
  bool write;
};

TEST(SocketGone, TheWrappersThrowTheStateCodeAndAnAlertReturnsIt) {
  const GoneRow rows[] = {{"Read", false}, {"Write", true}};
  for (const GoneRow& r : rows) {
    SslBareHandle side(false, SSL_PROTOCOL_TLSV12);
    g_handle = side.h;
    g_connection = side.c;
    if (r.write) side.c->block.io.writeCallback = &writeThenGo;
    else side.c->block.io.readCallback = &readThenGo;
    unsigned char bytes[5] = {21, 3, 3, 0, 0};
    try {
      if (r.write) S_Write(side.h, bytes, sizeof bytes);
      else S_Read(side.h, bytes, sizeof bytes);
      ADD_FAILURE() << r.name << ": returned";
    } catch (int code) {
      EXPECT_EQ(code, SSL_STATUS_INVALID_STATE) << r.name;
    } catch (...) {
      ADD_FAILURE() << r.name << ": another exception";
    }
    side.h->connection = g_connection;
  }
  SslBareHandle side(false, SSL_PROTOCOL_TLSV12);
  side.choose(3);
  g_handle = side.h;
  g_connection = side.c;
  side.c->block.io.writeCallback = &writeThenGo;
  int rc = 0;
  EXPECT_NO_THROW(rc = side.p()->SendAlert(2, 40));
  EXPECT_EQ(rc, SSL_STATUS_INVALID_STATE);
  EXPECT_TRUE(side.h->pendingFlight.empty());
  side.h->connection = g_connection;
}

}  // namespace gone

// With an I/O time-out a silent peer ends the read or write with the time-out's code,
// on a descriptor that reports would-block (waited out one second at a time) and on
// one whose reads wait.
namespace timeout {

int fdRead(int fd, void* buffer, int size, void*) { return static_cast<int>(::read(fd, buffer, static_cast<std::size_t>(size))); }
int fdWrite(int fd, const void* data, int size, void*) {
  return static_cast<int>(::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL));
}

struct TimeoutRow {
  const char* name;
  bool write;
  bool nonBlocking;
  uint32_t traceType;
  const char* trace;
};

TEST(SocketTimeout, ASilentPeerEndsTheCallWithTheTimeOutCode) {
  const TimeoutRow rows[] = {
      {"read, would-block descriptor", false, true, NTXTRACE_TYPE_MESSAGE, "skwouldblock_timeout"},
      {"read, waiting descriptor", false, false, NTXTRACE_TYPE_EXCEPTION, "socket time-out in S_Read()"},
      {"write, would-block descriptor", true, true, NTXTRACE_TYPE_EXCEPTION, "rc: -1"},
  };
  for (const TimeoutRow& r : rows) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (r.nonBlocking) {
      ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    }
    std::vector<unsigned char> bytes(5, 0);
    if (r.write) {
      // The peer reads nothing: fill the socket until it would block.
      std::vector<unsigned char> chunk(4096, 0);
      while (::send(fds[0], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
      }
      bytes.assign(65536, 0);
    }
    SslBareHandle side(false, SSL_PROTOCOL_TLSV12);
    side.c->fd = fds[0];
    side.c->block.io.readCallback = &fdRead;
    side.c->block.io.writeCallback = &fdWrite;
    side.c->block.socketTimeout = 1200;
    KitTraceCapture trace;
    const auto start = std::chrono::steady_clock::now();
    const int rc = r.write ? S_Write(side.h, bytes.data(), static_cast<unsigned>(bytes.size()))
                           : S_Read(side.h, bytes.data(), static_cast<unsigned>(bytes.size()));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(rc, SSL_STATUS_IO_TIMEOUT) << r.name;
    EXPECT_GE(spent, 900) << r.name;
    EXPECT_GE(KitTraceCapture::count(trace.stop(), NTXTRACE_COMP_SSL, r.traceType, r.trace), 1) << r.name;
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace timeout
}  // namespace
