// The socket platform layer: readiness waits, window clamping, the services the TCP
// methods use, and where this host differs (dual-stack IPv6, doubled buffer sizes).
#include "common/unx/net/pssocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/mem/mempool.h"
#include "common/ut/base/clitype.h"
#include "common/unx/pstcpwin.h"
#include "common/ut/testflag.h"
#include "tests/common/unx/unxtest_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives each test its own connection object, taken from a new pool and with its socket functions
// loaded. Nothing is connected at first: a test that needs a live connection calls connectPair,
// and the others work on the empty object or open a socket themselves.
class SocketLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = ZORPCREATE(8);
    c_ = commNewCommMethod(pool_);
    ASSERT_NE(c_, nullptr);
    psLoadSocketFunctions(c_);
  }
  void TearDown() override {
    // A negative number means no descriptor, so a test that closes one itself must set it to -1,
    // or the number would be closed twice. This runs before the pool goes, because c_ was
    // allocated from it.
    for (int fd : {c_->tcp.sock4, c_->tcp.sock6, peer_})
      if (fd >= 0) close(fd);
    ZORPDESTROY(pool_);
    // The flag is global. Resetting it here keeps a limit set by one test from cutting short the
    // waits of the next.
    TEST_POLLTIMEOUT = TestFlag{};
  }
  // A connected pair over 127.0.0.1: the object holds one end.
  void connectPair() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(l, 1), 0);
    socklen_t len = sizeof a;
    // bind was given port 0, so the kernel chose a free port; reading the address back puts that
    // port into a for the connect below.
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    c_->tcp.sock4 = socket(AF_INET, SOCK_STREAM, 0);
    c_->tcp.v4InUse = 1;
    // One thread can do connect and then accept, because the kernel completes the connection on
    // behalf of the listening socket and queues it.
    ASSERT_EQ(connect(c_->tcp.sock4, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    peer_ = accept(l, nullptr, nullptr);
    close(l);
  }
  int pool_ = -1;
  Comm_p* c_ = nullptr;
  int peer_ = -1;
};

TEST_F(SocketLayer, AnUnknownOperationIsRefusedWithEINVAL) {
  connectPair();
  errno = 0;
  // A refused call and a wait that ran out both return 0, so errno is what tells them apart.
  EXPECT_EQ(psIsSocketReady(c_, 3, 0, 10, 0), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(SocketLayer, NoDescriptorIsRefusedWithEBADF) {
  // The object says that IPv4 is in use while its descriptor is still -1.
  c_->tcp.v4InUse = 1;
  errno = 0;
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 10, 0), 0);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(SocketLayer, AWaitWithALimitWaitsSecondsAndMillisecondsOnce) {
  connectPair();
  auto start = Clock::now();
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 2, 750, 0), 0) << "a silent socket";
  auto waited = Clock::now() - start;
  // The limit is 2 s plus 750 ms, so 2750 ms; the bound lies 50 ms lower to allow for timer
  // differences. Leaving out either part would end the wait too early.
  EXPECT_GE(waited, std::chrono::milliseconds(2700));
  EXPECT_LT(waited, std::chrono::milliseconds(6000));
}

TEST_F(SocketLayer, AnEndlessWaitEndsAfterPollTimeoutWhenThatFlagIsSet) {
  connectPair();
  TEST_POLLTIMEOUT.on = 1;
  // The last argument asks for an endless wait, yet the flag's value of 1 ends it after about one
  // second. The 500 ms passed in are not the limit in this mode, or the wait would end before 950
  // ms.
  TEST_POLLTIMEOUT.value = 1;
  auto start = Clock::now();
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 500, 1), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
}

TEST_F(SocketLayer, AnEndlessReceiveEndsAfterTheConnectionsReceiveLimit) {
  connectPair();
  // This limit belongs to the one connection, unlike the global flag in the test before, and
  // running into it is reported as ETIMEDOUT.
  c_->tcp.recvLimitSeconds = 1;
  auto start = Clock::now();
  errno = 0;
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 500, 1), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
  // Data within the limit is taken; sending never has the limit.
  ASSERT_EQ(write(peer_, "x", 1), 1);
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 500, 1), 1);
  EXPECT_EQ(psIsSocketReady(c_, SOCK_SENDING, 0, 500, 1), 1);
}

// With a send limit a send never blocks: to a peer that reads nothing it stops taking
// bytes, and the wait for room ends as timed out after the limit.
TEST_F(SocketLayer, ASendWithASendLimitNeverBlocksAndItsWaitEndsAfterTheLimit) {
  connectPair();
  c_->tcp.sendLimitSeconds = 1;
  std::vector<char> block(65536, 'x');
  ssize_t n = 0;
  // Sends until the buffers on both sides are full and the call returns -1. The count caps the
  // loop at 10000 blocks of 65536 bytes in case that never happens. n lives outside the loop so
  // that the last result can be checked.
  for (int i = 0; i < 10000 && (n = psTcpSend(c_, block.data(), block.size(), 0)) > 0; ++i) {
  }
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, EAGAIN);
  const auto start = Clock::now();
  errno = 0;
  EXPECT_EQ(psIsSocketReady(c_, SOCK_SENDING, 0, 500, 1), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
}

TEST_F(SocketLayer, ReadyForSendingAndForDataThatArrived) {
  connectPair();
  EXPECT_EQ(psIsSocketReady(c_, SOCK_SENDING, 0, 500, 0), 1);
  // Nothing has been written yet, so the short wait runs out; after the one byte below, the same
  // question is answered with 1.
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 50, 0), 0);
  ASSERT_EQ(write(peer_, "x", 1), 1);
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 500, 1), 1);
}

TEST_F(SocketLayer, AShutDownWakesAWaitAndMarksTheObject) {
  connectPair();
  psTcpShutDown(c_);
  EXPECT_EQ(c_->tcp.shutDown, 1);
  // Ready means that a receive would not block, not that there is data: after a shutdown the next
  // receive can report the end of the stream.
  EXPECT_EQ(psIsSocketReady(c_, SOCK_RECEIVING, 0, 500, 1), 1) << "the end of the stream is readable";
}

TEST(SocketWindow, AllowedSizes) {
  struct Row {
    int requested, allowed;
  };
  // Requests are clamped to the range from 16 to 2048, both ends included: 10 is raised to 16,
  // 4096 is cut to 2048, and 512 passes unchanged.
  for (Row r : {Row{10, 16}, Row{4096, 2048}, Row{512, 512}, Row{16, 16}, Row{2048, 2048}}) {
    int a = -1;
    psGetAllowedTcpWindowSize(r.requested, 16, 2048, &a);
    EXPECT_EQ(a, r.allowed) << r.requested;
  }
}

TEST_F(SocketLayer, TheKernelReportsBufferSizesDoubled) {
  connectPair();
  // Linux doubles the requested size for its own bookkeeping, so 65536 is reported as 131072, and
  // psSockBufGranted brings it back to 65536. This needs a system maximum for receive buffers of
  // at least 65536.
  int v = 65536;
  ASSERT_EQ(psTcpSetsockopt(c_, SOL_SOCKET, SO_RCVBUF, &v, sizeof v), 0);
  int reported = 0;
  socklen_t len = sizeof reported;
  ASSERT_EQ(psTcpGetsockopt(c_, SOL_SOCKET, SO_RCVBUF, &reported, &len), 0);
  EXPECT_EQ(psSockBufGranted(reported), 65536);
}

TEST_F(SocketLayer, CloseOnExecIsSetUnlessTheFlagSaysNo) {
  connectPair();
  EXPECT_EQ(psSetCloseOnExec(c_), 0);
  EXPECT_NE(fcntl(c_->tcp.sock4, F_GETFD) & FD_CLOEXEC, 0);
  // Cleared by hand, so that the bit found below could only come from the second call. That call
  // returns 0 although it sets nothing.
  fcntl(c_->tcp.sock4, F_SETFD, 0);
  TEST_DISABLETCPCLOSEONEXEC.on = 1;
  EXPECT_EQ(psSetCloseOnExec(c_), 0);
  EXPECT_EQ(fcntl(c_->tcp.sock4, F_GETFD) & FD_CLOEXEC, 0);
  // TearDown does not reset this global flag, so the test does it itself.
  TEST_DISABLETCPCLOSEONEXEC = TestFlag{};
}

TEST_F(SocketLayer, NonBlockingModeOnTheDescriptorInUse) {
  connectPair();
  EXPECT_EQ(psTcpSetNonBlocking(c_), 0);
  EXPECT_NE(fcntl(c_->tcp.sock4, F_GETFL) & O_NONBLOCK, 0);
  c_->tcp.v4InUse = 0;
  EXPECT_EQ(psTcpSetNonBlocking(c_), 0) << "no descriptor in use: nothing to do";
}

TEST_F(SocketLayer, AnIPv6SocketIsMadeDualStack) {
  c_->tcp.sock6 = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(c_->tcp.sock6, 0);
  int on = 1;
  // Switched on first, so the 0 read back below is the work of the call and not the system's
  // default.
  setsockopt(c_->tcp.sock6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  EXPECT_EQ(psTcpSetSockOptV6ONLY(c_), 0);
  int v = -1;
  socklen_t len = sizeof v;
  ASSERT_EQ(getsockopt(c_->tcp.sock6, IPPROTO_IPV6, IPV6_V6ONLY, &v, &len), 0);
  EXPECT_EQ(v, 0);
}

TEST_F(SocketLayer, HostLookUp) {
  uint32_t a = 0;
  EXPECT_EQ(psTcpGethostbyname(c_, "localhost", &a), 0);
  // The address comes back in network byte order.
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(psTcpGethostbyname(c_, "", &a), -1);
  EXPECT_EQ(psTcpGethostbyname(c_, "no-such-host.invalid", &a), -1);
  char name[8];
  EXPECT_EQ(psTcpGetnameforIP("127.0.0.1", name), -1) << "no reverse look-up here";
}

TEST_F(SocketLayer, ClosingADescriptorMarkedInUseReportsTheSystemsAnswer) {
  connectPair();
  EXPECT_EQ(psTcpClosesocket(c_), 0);
  // The number is set to -1 because the descriptor is gone, while v4InUse stays 1. The next call
  // therefore passes -1 to the system and gets EBADF.
  c_->tcp.sock4 = -1;  // closed; still marked in use
  EXPECT_EQ(psTcpClosesocket(c_), -1);
  EXPECT_EQ(errno, EBADF);
  c_->tcp.v4InUse = 0;
  EXPECT_EQ(psTcpClosesocket(c_), 0) << "nothing in use";
}

TEST_F(SocketLayer, ASelectThatSucceedsLeavesNoErrorNumber) {
  connectPair();
  fd_set w;
  FD_ZERO(&w);
  FD_SET(c_->tcp.sock4, &w);
  timeval none{0, 0};
  // A successful system call normally leaves errno alone, so the old EINTR would remain if the
  // wrapper did not clear it.
  errno = EINTR;
  EXPECT_EQ(psTcpSelect(c_, c_->tcp.sock4 + 1, nullptr, &w, nullptr, &none), 1);
  EXPECT_EQ(errno, 0);
}

TEST_F(SocketLayer, AHostLookUpHasAWorkBufferOf1024Bytes) {
  uint32_t a = 0;
  // A numeric name is answered without the resolver; its copy must fit the work buffer.
  EXPECT_EQ(psTcpGethostbyname(c_, "0177.0.0.1", &a), 0);
  // A leading 0 marks an octal part: 0177 is 127, so the name means 127.0.0.1.
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  // The extra zeros do not change the value of the octal number, but the name is now 1109
  // characters long and exceeds 1024 bytes. Its length is the reason for the failure, which leaves
  // the address untouched.
  const std::string longName = std::string(1100, '0') + "177.0.0.1";
  a = 0;
  EXPECT_EQ(psTcpGethostbyname(c_, longName.c_str(), &a), -1);
  EXPECT_EQ(psTcpGetLastError(c_), ERANGE);
  EXPECT_EQ(a, 0u);
}

TEST(SocketLayerNonBlocking, OnlyForcedOrForTheGuiAndOdbcClients) {
  EXPECT_EQ(psUseNonBlockingSockets(1), 1);
  // The client type is global, so it is put back after the table has run. Only the unforced call
  // is tried with each type.
  cliType_t saved = cliTypeGlobal;
  struct Row {
    cliType_t type;
    int expected;
  };
  for (Row r : {Row{ctCLBackup, 0}, Row{ctGUIBackup, 1}, Row{ctODBCDriver, 1}, Row{ctCLAPI, 0}}) {
    cliTypeGlobal = r.type;
    EXPECT_EQ(psUseNonBlockingSockets(0), r.expected) << r.type;
  }
  cliTypeGlobal = saved;
}

TEST_F(SocketLayer, TheTableHoldsTheCallsAndTheWrappers) {
  EXPECT_EQ(c_->tcp.opsLoaded, 1);
  EXPECT_EQ(c_->tcp.ops.psTcpSend, psTcpSend);
  EXPECT_EQ(c_->tcp.ops.psTcpRecv, psTcpRecv);
  EXPECT_EQ(c_->tcp.ops.psTcpSetSockOptV6ONLY, psTcpSetSockOptV6ONLY);
  EXPECT_NE(c_->tcp.ops.getaddrinfo, nullptr);
  // Compared with htons instead of a fixed number, so the check holds for either byte order.
  EXPECT_EQ(c_->tcp.ops.pshtons(0x1234), htons(0x1234));
}

TEST_F(SocketLayer, EachCallOnTheSocketIsTracedUnderComm) {
  connectPair();
  // Opened after the pair is connected, so the trace covers the calls made below.
  unxtest::TraceFile trace("COMM");
  ASSERT_TRUE(trace.ok());
  const int fd = c_->tcp.sock4;
  char b = 'x';
  ASSERT_EQ(psTcpSend(c_, &b, 1, 0), 1);
  ASSERT_EQ(write(peer_, "y", 1), 1);
  ASSERT_EQ(psTcpRecv(c_, &b, 1, 0), 1);
  sockaddr_in a{};
  socklen_t len = 0;
  EXPECT_EQ(psTcpGetsockname(c_, &a, &len, nullptr), 0);
  // len went in as 0 and comes back as the full address size, so the wrapper supplies the length
  // itself.
  EXPECT_EQ(len, sizeof a);
  EXPECT_EQ(psTcpGetpeername(c_, &a, &len, nullptr), 0);
  int pending = -1;
  EXPECT_EQ(psTcpIoctl(c_, FIONREAD, &pending, sizeof pending), 0);
  // The one byte from the peer has already been received, so nothing is left to read.
  EXPECT_EQ(pending, 0);
  // A failing call is traced with its error number, which the object keeps.
  EXPECT_EQ(psTcpIoctl(c_, 0x7fff, &pending, sizeof pending), -1);
  // Read at once, before another call can replace the number kept in the object.
  const int err = psTcpGetLastError(c_);
  EXPECT_NE(err, 0);
  const std::string text = trace.text();
  // With descriptor 5, for example, a line contains "psTcpSend(): socket 5 (IPv4) -> rc=1,
  // errno=0". The lines are searched as parts of the text, so anything the trace puts around them
  // does not matter.
  const std::string sock = "socket " + std::to_string(fd) + " (IPv4) -> rc=";
  for (const std::string& line :
       {"psTcpSend(): " + sock + "1, errno=0", "psTcpRecv(): " + sock + "1, errno=0",
        "psTcpGetsockname(): " + sock + "0, errno=0", "psTcpGetpeername(): " + sock + "0, errno=0",
        "psTcpIoctl(): " + sock + "0, errno=0", "psTcpIoctl(): " + sock + "-1, errno=" + std::to_string(err)})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
