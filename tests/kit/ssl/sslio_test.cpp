// The socket wrappers' wait on a would-block: at most a second for the descriptor,
// then whether the time-out counted from the start has passed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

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
}  // namespace
