// The socket wrappers' wait on a would-block: at most a second for the descriptor,
// then whether the time-out counted from the start has passed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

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
}  // namespace
