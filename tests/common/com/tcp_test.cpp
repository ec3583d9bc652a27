// The TCP methods over loopback: a second process that opens with the settings of a
// zor.opt, the gathering rule, failures by their codes, listening and accepting over
// IPv4 and IPv6.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comtest_util.h"
#include "common/com/acceptor.h"
#include "common/com/comm.h"
#include "common/ut/base/byteorder.h"
#include "common/com/wire/sharedvals.h"
#include "common/com/tcpcomm.h"
#include "common/com/tcprecv.h"
#include "common/nls/nlcat.h"
#include "common/ut/codeset.h"
#include "common/unx/net/pssocket.h"
#include "common/unx/sys/psthread.h"
#include "common/nls/logfile.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"

namespace {

using comtest::CommObj;
using comtest::count;
using Clock = std::chrono::steady_clock;

std::vector<unsigned char> bigVerb(unsigned total, unsigned seed) {
  std::vector<unsigned char> v = comtest::pattern(total, seed);
  v[0] = v[1] = 0;
  v[2] = VB_EXT_MARK;
  v[3] = VB_MAGIC;
  SetFour(&v[4], 0x1B00 + seed);
  SetFour(&v[8], total);
  return v;
}

// A TCP object set up to reach 127.0.0.1:port (not yet open).
void loadTcp(Comm_p* c, int port, unsigned short method = COMM_TCPIP, const char* address = "127.0.0.1") {
  ASSERT_EQ(c->commLoad(c, method), 0);
  tcpCommInfo_t t;
  TcpLoadOptions(&t, nullptr, address, port);
  t.buffSize = 32768;
  t.windowSize = 0;
  t.sendBuffSize = 0;
  TcpLoadCommObjOptions(c, &t);
}

// An open connection to a raw listening socket, and the accepted peer descriptor.
struct RawPair {
  CommObj comm;
  int listener = -1;
  int peer = -1;
  explicit RawPair(unsigned buffSize = 32768) {
    int port = 0;
    listener = comtest::listenOn(AF_INET, &port);
    loadTcp(comm.get(), port);
    comm->info.tcp.buffSize = static_cast<int>(buffSize);
    if (comm->commOpen(comm.get()) == 0) peer = comtest::acceptWithin(listener, 10);
  }
  ~RawPair() {
    if (comm->slots.Close) comm->commClose(comm.get());
    if (peer >= 0) close(peer);
    if (listener >= 0) close(listener);
  }
};

// ---- Two processes ----------------------------------------------------------------

struct TwoProcessRow {
  const char* name;
  unsigned short method;
  const char* address;
};

class TcpBetweenProcesses : public ::testing::TestWithParam<TwoProcessRow> {};

TEST_P(TcpBetweenProcesses, OneMiBVerbsBothWaysWithTheSettingsOfTheOptionsFiles) {
  const TwoProcessRow& row = GetParam();
  acceptorObj_o* a = new_AcceptorObj(nullptr, nullptr, row.method, 1, 1, 1, nullptr);
  ASSERT_NE(a, nullptr);
  tcpCommInfo_t listen;
  TcpLoadOptions(&listen, nullptr, nullptr, 0);
  listen.clientPort = comtest::freePort(row.method == COMM_V6TCPIP ? AF_INET6 : AF_INET);
  listen.buffSize = 32768;
  listen.windowSize = 0;
  listen.sendBuffSize = 0;
  ASSERT_EQ(a->acceptorInit(a, &listen), 0);
  char portText[32];
  ASSERT_EQ(a->acceptorGetValue(a, TCP_PORT_STRING, portText), 1);
  const int port = atoi(portText);
  ASSERT_GT(port, 0);

  comtest::TempDir dir;
  // The communication options live in the server's stanza of zor.sys, which the
  // SERVERNAME of zor.opt chooses.
  dir.write("zor.opt", "SERVERNAME loopback\n");
  dir.write("zor.sys", std::string("SERVERNAME loopback\n   TCPPORT ") + portText + "\n   TCPSERVERADDRESS " +
                           row.address + "\n   TCPBUFFSIZE 64\n   TCPNODELAY YES\n   TCPWINDOWSIZE 128\n");
  const std::string out = dir.file("peer.out");
  int pid = comtest::spawn({COMMPEER_BIN, "tcp-open", dir.path(), std::to_string(row.method)}, {}, out);
  ASSERT_GT(pid, 0);

  CommObj conn;
  ASSERT_EQ(conn->commLoad(conn.get(), row.method), 0);
  TcpLoadCommObjOptions(conn.get(), &listen);
  int accepted = a->acceptOne(a, conn.get(), 30, 0);
  if (accepted != 0) {
    int status = comtest::waitChild(pid, 5);
    FAIL() << "accept " << accepted << ", peer " << status << ": " << testReadFile(out);
  }
  std::vector<unsigned char> in(VB_MAX_LEN_LARGE);
  ASSERT_EQ(conn->commRead(conn.get(), in.data(), static_cast<unsigned>(in.size())), 0);
  EXPECT_TRUE(in == bigVerb(VB_MAX_LEN_LARGE, 1)) << "the peer's verb arrives byte for byte";
  std::vector<unsigned char> back = bigVerb(VB_MAX_LEN_LARGE, 2);
  ASSERT_EQ(conn->commWrite(conn.get(), back.data(), static_cast<unsigned>(back.size())), 0);
  ASSERT_EQ(conn->commFlush(conn.get(), nullptr, 0), 0);
  EXPECT_EQ(comtest::waitChild(pid), 0) << testReadFile(out);
  conn->commClose(conn.get());
  a->acceptorTerm(a);
  delete_AcceptorObj(a);

  // The peer took its settings from the options file; the kernel reports the
  // receive buffer it granted doubled.
  const std::string settings = testReadFile(out);
  EXPECT_NE(settings.find("port=" + std::to_string(port) + " "), std::string::npos) << settings;
  EXPECT_NE(settings.find("buffsize=65536 nodelay=1 window=131072 socknodelay=1 rcvbuf=262144 outbuf=65536"),
            std::string::npos)
      << settings;
}

INSTANTIATE_TEST_SUITE_P(Families, TcpBetweenProcesses,
                         ::testing::Values(TwoProcessRow{"IPv4", COMM_TCPIP, "127.0.0.1"},
                                           TwoProcessRow{"IPv6", COMM_V6TCPIP, "::1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Gathering ----------------------------------------------------------------------

TEST(TcpGathering, WritesUpToTheLimitWaitForAFlushLargerOnesGoOutAtOnce) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  std::vector<unsigned char> small = comtest::pattern(10, 3);
  std::vector<unsigned char> exact = comtest::pattern(TCP_GATHER_LIMIT, 4);
  std::vector<unsigned char> large = comtest::pattern(TCP_GATHER_LIMIT + 1, 5);

  ASSERT_EQ(c->commWrite(c, exact.data(), TCP_GATHER_LIMIT), 0);
  psThreadDelay(200);
  EXPECT_EQ(comtest::pendingBytes(p.peer), 0u) << "16,384 bytes stay in the buffer";
  ASSERT_EQ(c->commFlush(c, nullptr, 0), 0);
  std::vector<unsigned char> got(TCP_GATHER_LIMIT);
  ASSERT_TRUE(comtest::readExactly(p.peer, got.data(), got.size()));
  EXPECT_EQ(got, exact);

  // A write above the limit sends what was buffered first, then itself.
  ASSERT_EQ(c->commWrite(c, small.data(), 10), 0);
  ASSERT_EQ(c->commWrite(c, large.data(), static_cast<unsigned>(large.size())), 0);
  std::vector<unsigned char> both(10 + large.size());
  ASSERT_TRUE(comtest::readExactly(p.peer, both.data(), both.size()));
  EXPECT_TRUE(std::equal(small.begin(), small.end(), both.begin()));
  EXPECT_TRUE(std::equal(large.begin(), large.end(), both.begin() + 10));
  EXPECT_EQ(c->tcp.writePos, c->tcp.outBuf) << "nothing left behind";
}

TEST(TcpGathering, ASmallBufferIsFlushedEachTimeItFills) {
  RawPair p(4096);
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  std::vector<unsigned char> data = comtest::pattern(10000, 6);
  ASSERT_EQ(c->commWrite(c, data.data(), 10000), 0);
  std::vector<unsigned char> got(8192);
  ASSERT_TRUE(comtest::readExactly(p.peer, got.data(), 8192)) << "two full buffers left";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  ASSERT_EQ(c->commFlush(c, nullptr, 0), 0);
  std::vector<unsigned char> rest(10000 - 8192);
  ASSERT_TRUE(comtest::readExactly(p.peer, rest.data(), rest.size()));
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 8192));
}

TEST(TcpGathering, AReadSendsTheBufferedOutputFirst) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  std::thread echo([&] {
    unsigned char q[10];
    if (comtest::readExactly(p.peer, q, 10)) comtest::writeAll(p.peer, q, 4);
  });
  std::vector<unsigned char> ask = comtest::pattern(10, 8);
  ASSERT_EQ(c->commWrite(c, ask.data(), 10), 0);
  unsigned char answer[4] = {};
  EXPECT_EQ(c->commRead(c, answer, 4), 0) << "the question went out before the wait";
  echo.join();
  EXPECT_EQ(memcmp(answer, ask.data(), 4), 0);
}

// ---- Sends as the socket takes them ------------------------------------------------

// What each send call of the method asked for (the lengths of its pieces), and how the
// fake socket operations below answer: each takes at most `most` bytes, and the calls
// counted by failEvery (1: every call) fail first with failErrno.
struct SendScript {
  std::vector<std::vector<size_t>> calls;
  size_t most = 0;  // 0: no limit
  int failEvery = 0;
  int failErrno = 0;
  int attempts = 0;
};
SendScript gSend;

bool failNow(Comm_p* c) {
  if (gSend.failEvery == 0 || ++gSend.attempts % gSend.failEvery != 0) return false;
  errno = gSend.failErrno;
  c->tcp.lastErrno = gSend.failErrno;
  return true;
}

ssize_t scriptedSend(Comm_p* c, const void* data, size_t n, int flags) {
  gSend.calls.push_back({n});
  if (failNow(c)) return -1;
  return psTcpSend(c, data, gSend.most && n > gSend.most ? gSend.most : n, flags);
}

// A connection whose sends go through the script.
struct ScriptedPair : RawPair {
  ScriptedPair() {
    gSend = SendScript{};
    comm->tcp.ops.psTcpSend = scriptedSend;
  }
};

// A large write flushes what is buffered, then sends the caller's bytes in pieces of
// the buffer's size.
TEST(TcpGathering, ALargeWriteFlushesTheBufferThenSendsPiecesOfTheBufferSize) {
  ScriptedPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  const size_t piece = c->tcp.outBufSize;
  ASSERT_EQ(piece, 32768u);
  std::vector<unsigned char> small = comtest::pattern(21, 11), large = comtest::pattern(300000, 12);
  std::vector<unsigned char> got(small.size() + large.size());
  std::thread reader([&] { EXPECT_TRUE(comtest::readExactly(p.peer, got.data(), got.size())); });
  ASSERT_EQ(c->commWrite(c, small.data(), static_cast<unsigned>(small.size())), 0);
  EXPECT_TRUE(gSend.calls.empty()) << "a small write waits in the buffer";
  ASSERT_EQ(c->commWrite(c, large.data(), static_cast<unsigned>(large.size())), 0);
  reader.join();
  std::vector<std::vector<size_t>> want = {{21}};
  for (size_t i = 0; i < 300000 / piece; ++i) want.push_back({piece});
  want.push_back({300000 % piece});
  EXPECT_EQ(gSend.calls, want);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), got.begin()));
  EXPECT_TRUE(std::equal(large.begin(), large.end(), got.begin() + 21));
  EXPECT_EQ(c->tcp.writePos, c->tcp.outBuf);

  // With nothing buffered the pieces alone.
  gSend.calls.clear();
  std::thread reader2([&] { EXPECT_TRUE(comtest::readExactly(p.peer, got.data(), large.size())); });
  ASSERT_EQ(c->commWrite(c, large.data(), static_cast<unsigned>(large.size())), 0);
  reader2.join();
  want.erase(want.begin());
  EXPECT_EQ(gSend.calls, want);
  EXPECT_TRUE(std::equal(large.begin(), large.end(), got.begin()));
}

struct ShortSendRow {
  const char* name;
  size_t most;
  int failEvery;
  int failErrno;
};

class TcpShortSends : public ::testing::TestWithParam<ShortSendRow> {};

// Every byte arrives once and in order, whatever each send takes.
TEST_P(TcpShortSends, TheBytesArriveWholeAndInOrder) {
  const ShortSendRow& row = GetParam();
  ScriptedPair p;
  ASSERT_GE(p.peer, 0);
  gSend.most = row.most;
  gSend.failEvery = row.failEvery;
  gSend.failErrno = row.failErrno;
  Comm_p* c = p.comm.get();
  std::vector<unsigned char> head = comtest::pattern(1000, 21), body = comtest::pattern(30000, 22);
  std::vector<unsigned char> tail = comtest::pattern(TCP_GATHER_LIMIT + 100, 23);
  std::vector<unsigned char> want;
  for (const auto* v : {&head, &body, &tail}) want.insert(want.end(), v->begin(), v->end());
  std::vector<unsigned char> got(want.size());
  std::thread reader([&] { EXPECT_TRUE(comtest::readExactly(p.peer, got.data(), got.size())); });
  ASSERT_EQ(c->commWrite(c, head.data(), static_cast<unsigned>(head.size())), 0);
  ASSERT_EQ(c->commWrite(c, body.data(), static_cast<unsigned>(body.size())), 0);
  ASSERT_EQ(c->commWrite(c, tail.data(), static_cast<unsigned>(tail.size())), 0);
  reader.join();
  EXPECT_TRUE(got == want);
  EXPECT_GT(gSend.calls.size(), 2u) << "the script cut the sends";
  EXPECT_EQ(c->tcp.writePos, c->tcp.outBuf);
}

INSTANTIATE_TEST_SUITE_P(Scripts, TcpShortSends,
                         ::testing::Values(ShortSendRow{"AtMost777BytesASend", 777, 0, 0},
                                           ShortSendRow{"OneByteASend", 1, 0, 0},
                                           ShortSendRow{"ShortInsideTheFirstPiece", 500, 0, 0},
                                           ShortSendRow{"EveryOtherSendInterrupted", 4096, 2, EINTR},
                                           ShortSendRow{"EveryThirdSendFindsTheSocketFull", 10000, 3, EAGAIN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpGathering, AFailedLargeSendGives50WithItsErrorNumber) {
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "with buffered bytes" : "nothing buffered");
    ScriptedPair p;
    ASSERT_GE(p.peer, 0);
    gSend.failEvery = 1;
    gSend.failErrno = EPIPE;
    Comm_p* c = p.comm.get();
    std::vector<unsigned char> small = comtest::pattern(30, 31), large = comtest::pattern(TCP_GATHER_LIMIT + 1, 32);
    if (buffered) {
      ASSERT_EQ(c->commWrite(c, small.data(), 30), 0);
    }
    EXPECT_EQ(c->commWrite(c, large.data(), static_cast<unsigned>(large.size())), COMM_RC_CONN_FAILED);
    EXPECT_EQ(commGetLastError(c), EPIPE);
    EXPECT_EQ(gSend.calls.size(), 1u) << "a failure other than EINTR or EAGAIN is not retried";
  }
}

// ---- Failures ----------------------------------------------------------------------

TEST(TcpFailures, ARefusedConnectionIsTriedFiveTimes) {
  CommObj c;
  loadTcp(c.get(), comtest::freePort());
  std::string text;
  int rc;
  {
    TestTraceFile trace("COMM");
    ASSERT_TRUE(trace.ok());
    rc = c->commOpen(c.get());
    text = trace.text();
  }
  EXPECT_EQ(rc, COMM_RC_CONN_FAILED);
  EXPECT_EQ(count(text, "Re-trying connect"), 4u) << text;
  EXPECT_EQ(count(text, "after 5 attempts"), 1u) << text;
  EXPECT_EQ(c->tcp.sock4, -1) << "a failed open leaves the object closed";
  EXPECT_EQ(c->tcp.outBuf, nullptr);
  EXPECT_EQ(c->tcp.lock, nullptr);
}

TEST(TcpFailures, AServerNameThatDoesNotResolveGives53) {
  for (const char* name : {"", "no-such-host.invalid"}) {
    SCOPED_TRACE(name);
    CommObj c;
    loadTcp(c.get(), 1500, COMM_TCPIP, name);
    EXPECT_EQ(c->commOpen(c.get()), COMM_RC_NO_HOST);
    EXPECT_EQ(c->tcp.sock4, -1);
  }
}

TEST(TcpFailures, ThePeerClosingDuringAReadGives50WithAResetConnection) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  unsigned char half[100] = {1, 2, 3};
  comtest::writeAll(p.peer, half, sizeof half);
  close(p.peer);
  p.peer = -1;
  unsigned char buf[200];
  EXPECT_EQ(p.comm->commRead(p.comm.get(), buf, sizeof buf), COMM_RC_CONN_FAILED);
  EXPECT_EQ(commGetLastError(p.comm.get()), ECONNRESET);
}

// The error log and the console of a process with the client catalogue.
class TcpMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    shown().clear();
    nlsOutFn out[NLS_CALLBACKS];
    for (nlsOutFn& o : out) o = [](char* text) { shown() += text; };
    newNlsGlobalObject(out, 1);
    nlsReturnInfo_t info{};
    ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
    log_ = dir_.file("zorerror.log");
    errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    ASSERT_NE(errorLogFile.utOpenOutputFile(log_.c_str()), nullptr);
  }
  void TearDown() override {
    if (errorLogFile.stream) std::fclose(errorLogFile.stream);
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    nlterm();
    destroyNlsGlobalObject();
  }
  static std::string& shown() {
    static std::string s;
    return s;
  }
  comtest::TempDir dir_;
  std::string log_;
};

// A failed read is explained in the error log by message 1005 (the socket, the error
// number and its text); no missing-message report reaches the console or the log.  The
// failure is the caller's to report or to recover from by reconnecting: the process
// return code is left as it was.
TEST_F(TcpMessages, ThePeerClosingDuringAReadLogsMessage1005) {
  if (!gRC) gRC = GlobalRC::Instance();
  ASSERT_NE(gRC->clearAllRC(), 0);
  int sock = -1;
  {
    RawPair p;
    ASSERT_GE(p.peer, 0);
    sock = p.comm->tcp.sock4;
    close(p.peer);
    p.peer = -1;
    unsigned char buf[16];
    EXPECT_EQ(p.comm->commRead(p.comm.get(), buf, sizeof buf), COMM_RC_CONN_FAILED);
  }
  const std::string text = testReadFile(log_);
  const std::string want = "QJS1005E A TCP/IP read on socket " + std::to_string(sock) + " failed with error " +
                           std::to_string(ECONNRESET) + ": " + std::strerror(ECONNRESET) + ".\n";
  EXPECT_NE(text.find(want), std::string::npos) << text;
  EXPECT_EQ(text.find("could not be found"), std::string::npos) << text;
  EXPECT_EQ(shown().find("could not be found"), std::string::npos) << shown();
  EXPECT_EQ(gRC->getMax(), 0);
}

// A receive deadline ends a connection's reads once it has passed, however its peer
// trickles: a read that waits for more ends at the deadline, and bytes that are there
// already are not taken after it.
TEST(TcpFailures, AReceiveDeadlineEndsTheReadsOfATricklingPeer) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  unsigned char b[16] = {1, 2, 3, 4};
  comtest::writeAll(p.peer, b, 4);
  c->tcp.recvDeadlineMs = psSteadyMs() + 400;
  const int64_t start = psSteadyMs();
  EXPECT_EQ(c->commRead(c, b, sizeof b), COMM_RC_CONN_FAILED);
  EXPECT_GE(psSteadyMs() - start, 350);
  EXPECT_LT(psSteadyMs() - start, 60000);
  EXPECT_EQ(commGetLastError(c), ETIMEDOUT);
  comtest::writeAll(p.peer, b, sizeof b);
  EXPECT_EQ(c->commRead(c, b, sizeof b), COMM_RC_CONN_FAILED);
  EXPECT_EQ(commGetLastError(c), ETIMEDOUT);
  // Without one the bytes are read.
  c->tcp.recvDeadlineMs = 0;
  comtest::writeAll(p.peer, b, sizeof b);
  EXPECT_EQ(c->commRead(c, b, sizeof b), 0);
}

TEST(TcpFailures, AfterAnAbortReadsAndFlushesGive58) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  unsigned char b[16] = {};
  ASSERT_EQ(c->commWrite(c, b, sizeof b), 0);
  c->commAbort(c);
  EXPECT_EQ(c->commRead(c, b, sizeof b), COMM_RC_SHUT_DOWN);
  EXPECT_EQ(c->commFlush(c, b, sizeof b), COMM_RC_SHUT_DOWN);
  std::vector<unsigned char> large(TCP_GATHER_LIMIT + 1);
  EXPECT_EQ(c->commWrite(c, large.data(), static_cast<unsigned>(large.size())), COMM_RC_SHUT_DOWN);
  EXPECT_EQ(c->tcp.sock4, -1);
  EXPECT_EQ(c->commClose(c), 0);
}

TEST(TcpFailures, AShutDownFromAnotherThreadEndsABlockedRead) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  std::thread stopper([c] {
    psThreadDelay(300);
    psTcpShutDown(c);
  });
  unsigned char buf[8];
  EXPECT_EQ(c->commRead(c, buf, sizeof buf), COMM_RC_SHUT_DOWN);
  stopper.join();
}

// ---- One thread reads, another writes -------------------------------------------------

// The LAN-free relay reads each of its connections on a listen thread while its relay
// loop writes on it.  Each side decides by the code its own call left: the
// connection's last code may already be the other thread's.

// Writes made on another thread while a receive is under way.
int gWritesBetween = 0;

// The method's receive; when it finds nothing yet, another thread writes on the
// connection before this one looks at the code (which a loaded machine allows at any time).
ssize_t recvWithAWriteBetween(Comm_p* c, void* buffer, size_t n, int flags) {
  const ssize_t got = psTcpRecv(c, buffer, n, flags);
  const int e = errno;
  if (got < 0 && (e == EAGAIN || e == EWOULDBLOCK) && gWritesBetween == 0) {
    ++gWritesBetween;
    std::thread writer([c] {
      unsigned char request[4] = {1, 2, 3, 4};
      EXPECT_EQ(c->commWrite(c, request, sizeof request), 0);
      EXPECT_EQ(c->commFlush(c, nullptr, 0), 0);
    });
    writer.join();
  }
  errno = e;
  return got;
}

TEST(TcpTwoThreads, AReceiveThatFindsNothingWaitsWhateverAWriteOnAnotherThreadLeft) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  c->tcp.ops.psTcpRecv = recvWithAWriteBetween;
  gWritesBetween = 0;
  // The peer answers only the other thread's request: the read finds nothing at first.
  const std::vector<unsigned char> answer = comtest::pattern(64, 5);
  std::thread peer([&] {
    unsigned char request[4];
    EXPECT_TRUE(comtest::readExactly(p.peer, request, sizeof request));
    EXPECT_TRUE(comtest::writeAll(p.peer, answer.data(), answer.size()));
  });
  std::vector<unsigned char> got(answer.size());
  EXPECT_EQ(c->commRead(c, got.data(), static_cast<unsigned>(got.size())), 0);
  peer.join();
  c->tcp.ops.psTcpRecv = psTcpRecv;
  EXPECT_EQ(gWritesBetween, 1);
  EXPECT_EQ(got, answer);
}

// Interrupted sends made so far.
int gInterruptedSends = 0;

// The method's send, interrupted the first time; another thread's receive on the
// connection comes between the interruption and the look at the code.
ssize_t sendInterruptedOnce(Comm_p* c, const void* data, size_t n, int flags) {
  if (gInterruptedSends > 0) return psTcpSend(c, data, n, flags);
  ++gInterruptedSends;
  errno = EINTR;
  psGetTcpErrno(c);  // as the interrupted send records it
  std::thread reader([c] {
    unsigned char one = 0;
    EXPECT_EQ(psTcpRecv(c, &one, 1, 0), 1);
  });
  reader.join();
  errno = EINTR;
  return -1;
}

TEST(TcpTwoThreads, AnInterruptedSendGoesOnWhateverAReceiveOnAnotherThreadLeft) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  const unsigned char one = 9;
  ASSERT_TRUE(comtest::writeAll(p.peer, &one, 1));  // what the other thread's receive takes
  c->tcp.ops.psTcpSend = sendInterruptedOnce;
  gInterruptedSends = 0;
  std::vector<unsigned char> bytes = comtest::pattern(100, 6);
  ASSERT_EQ(c->commWrite(c, bytes.data(), static_cast<unsigned>(bytes.size())), 0);
  EXPECT_EQ(c->commFlush(c, nullptr, 0), 0);
  c->tcp.ops.psTcpSend = psTcpSend;
  EXPECT_EQ(gInterruptedSends, 1);
  std::vector<unsigned char> got(bytes.size());
  EXPECT_TRUE(comtest::readExactly(p.peer, got.data(), got.size()));
  EXPECT_EQ(got, bytes);
}

// ---- Read-ahead ----------------------------------------------------------------------

// The lengths each receive of the method asked for.
std::vector<size_t> gRecvAsked;

ssize_t countedRecv(Comm_p* c, void* buffer, size_t n, int flags) {
  gRecvAsked.push_back(n);
  return psTcpRecv(c, buffer, n, flags);
}

// A connection with read-ahead on whose receives are counted.
struct AheadPair : RawPair {
  AheadPair() {
    gRecvAsked.clear();
    comm->tcp.ops.psTcpRecv = countedRecv;
    comm->readAhead = 1;
  }
  // Writes bytes from the peer and waits until the connection's socket holds them all.
  bool send(const std::vector<unsigned char>& bytes) {
    if (!comtest::writeAll(peer, bytes.data(), bytes.size())) return false;
    const auto until = Clock::now() + std::chrono::seconds(20);
    int queued = 0;
    while (Clock::now() < until) {
      if (ioctl(comm->tcp.sock4, FIONREAD, &queued) != 0) return false;
      if (static_cast<size_t>(queued) >= bytes.size()) return true;
      std::this_thread::yield();
    }
    return false;
  }
};

// Reads of the given lengths, their bytes one after the other.
std::vector<unsigned char> readInTurn(Comm_p* c, const std::vector<unsigned>& lengths) {
  std::vector<unsigned char> got;
  for (unsigned n : lengths) {
    std::vector<unsigned char> b(n);
    if (c->commRead(c, b.data(), n) != 0) break;
    got.insert(got.end(), b.begin(), b.end());
  }
  return got;
}

TEST(TcpReadAhead, SmallReadsAreServedFromOneReceiveOfWhatTheSocketHolds) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  const std::vector<unsigned char> sent = comtest::pattern(3000, 31);
  ASSERT_TRUE(p.send(sent));
  // Three verbs' headers and bodies.
  EXPECT_EQ(readInTurn(p.comm.get(), {4, 996, 4, 996, 12, 988}), sent);
  EXPECT_EQ(gRecvAsked, (std::vector<size_t>{TCP_READ_AHEAD}));
}

TEST(TcpReadAhead, WithoutItEachReadIsItsOwnReceive) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  p.comm->readAhead = 0;
  const std::vector<unsigned char> sent = comtest::pattern(1000, 32);
  ASSERT_TRUE(p.send(sent));
  EXPECT_EQ(readInTurn(p.comm.get(), {4, 496, 500}), sent);
  EXPECT_EQ(gRecvAsked, (std::vector<size_t>{4, 496, 500}));
  EXPECT_EQ(p.comm->tcp.inBuf, nullptr) << "no read-ahead made when none was asked for";
}

TEST(TcpReadAhead, AReadOfTheReadAheadSizeOrMoreGoesStraightToTheCaller) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  const std::vector<unsigned char> sent = comtest::pattern(TCP_READ_AHEAD + 5000, 33);
  ASSERT_TRUE(p.send(sent));
  EXPECT_EQ(readInTurn(p.comm.get(), {TCP_READ_AHEAD + 5000}), sent);
  ASSERT_FALSE(gRecvAsked.empty());
  EXPECT_EQ(gRecvAsked[0], TCP_READ_AHEAD + 5000u);
  EXPECT_EQ(p.comm->tcp.inEnd, p.comm->tcp.inPos);
}

TEST(TcpReadAhead, HeldBytesComeFirstAlsoAfterItIsSwitchedOff) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  const std::vector<unsigned char> first = comtest::pattern(200, 34), second = comtest::pattern(50, 35);
  ASSERT_TRUE(p.send(first));
  std::vector<unsigned char> got = readInTurn(p.comm.get(), {10});
  EXPECT_EQ(p.comm->tcp.inEnd - p.comm->tcp.inPos, 190u);
  p.comm->readAhead = 0;
  ASSERT_TRUE(p.send(second));
  const std::vector<unsigned char> rest = readInTurn(p.comm.get(), {240});
  got.insert(got.end(), rest.begin(), rest.end());
  std::vector<unsigned char> want = first;
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(got, want);
  // The same through a read of what is available: the held bytes first.
  ASSERT_TRUE(p.send(first));
  p.comm->readAhead = 1;
  got = readInTurn(p.comm.get(), {4});
  p.comm->readAhead = 0;
  unsigned char b[300];
  int rc = -1;
  EXPECT_EQ(p.comm->commReadAvailable(p.comm.get(), b, sizeof b, &rc), 196);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memcmp(b, first.data() + 4, 196), 0);
}

TEST(TcpReadAhead, AReadServedFromItStillSendsTheBufferedOutputFirst) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  ASSERT_TRUE(p.send(comtest::pattern(100, 36)));
  readInTurn(c, {4});
  std::vector<unsigned char> ask = comtest::pattern(10, 37);
  ASSERT_EQ(c->commWrite(c, ask.data(), 10), 0);
  EXPECT_NE(c->tcp.writePos, c->tcp.outBuf);
  readInTurn(c, {4});
  EXPECT_EQ(c->tcp.writePos, c->tcp.outBuf) << "the question went out before the held answer was read";
  unsigned char q[10];
  ASSERT_TRUE(comtest::readExactly(p.peer, q, 10));
  EXPECT_EQ(memcmp(q, ask.data(), 10), 0);
}

// The peer closes after the 100 bytes sent: 60 of them are read, then a read of 50
// fails as a reset connection.
void expectThePeersCloseAfterItsBytes(RawPair& p, const std::vector<unsigned char>& sent) {
  close(p.peer);
  p.peer = -1;
  EXPECT_EQ(readInTurn(p.comm.get(), {60}), std::vector<unsigned char>(sent.begin(), sent.begin() + 60));
  unsigned char b[50];
  EXPECT_EQ(p.comm->commRead(p.comm.get(), b, sizeof b), COMM_RC_CONN_FAILED);
  EXPECT_EQ(commGetLastError(p.comm.get()), ECONNRESET);
}

TEST(TcpReadAhead, ThePeerClosingAfterHeldBytesGives50OnceTheyAreRead) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  const std::vector<unsigned char> sent = comtest::pattern(100, 38);
  ASSERT_TRUE(p.send(sent));
  expectThePeersCloseAfterItsBytes(p, sent);
}

TEST(TcpReadAhead, CloseDropsTheHeldBytes) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  ASSERT_TRUE(p.send(comtest::pattern(100, 39)));
  readInTurn(p.comm.get(), {4});
  EXPECT_NE(p.comm->tcp.inBuf, nullptr);
  EXPECT_EQ(p.comm->commClose(p.comm.get()), 0);
  EXPECT_EQ(p.comm->tcp.inBuf, nullptr);
  EXPECT_EQ(p.comm->tcp.inPos, 0u);
  EXPECT_EQ(p.comm->tcp.inEnd, 0u);
}

TEST(TcpReadAhead, AReceiveLimitBoundsWhatIsTakenAhead) {
  AheadPair p;
  ASSERT_GE(p.peer, 0);
  p.comm->tcp.maxRecvSize = 100;
  const std::vector<unsigned char> sent = comtest::pattern(1000, 40);
  ASSERT_TRUE(p.send(sent));
  EXPECT_EQ(readInTurn(p.comm.get(), {4, 496, 500}), sent);
  for (size_t n : gRecvAsked) EXPECT_LE(n, 100u);
}

// ---- Reading thread ------------------------------------------------------------------

// A connection whose reads come from a thread of its own that reads on ahead of them.
struct ThreadPair : RawPair {
  ThreadPair() { comm->readAhead = COMM_READ_AHEAD_THREAD; }
  // Waits until the connection's socket holds nothing: its thread took what came.
  bool socketEmptied() {
    const auto until = Clock::now() + std::chrono::seconds(20);
    int queued = 0;
    while (Clock::now() < until) {
      if (ioctl(comm->tcp.sock4, FIONREAD, &queued) != 0) return false;
      if (queued == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// The thread takes what the peer sends while the reader holds back, keeps its order
// through a ring smaller than the stream, and a reader that finds it empty waits.
TEST(TcpReadThread, ItTakesThePeersBytesAheadOfTheReadsInTheirOrder) {
  ThreadPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  const std::vector<unsigned char> sent = comtest::pattern(3 * TcpReceiver::kRingBytes + 12345, 41);
  std::thread peer([&] {
    // The first bytes alone, so that the reader starts its thread before the rest come.
    EXPECT_TRUE(comtest::writeAll(p.peer, sent.data(), 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(comtest::writeAll(p.peer, sent.data() + 4, 200000 - 4));
  });
  std::vector<unsigned char> got = readInTurn(c, {4});
  peer.join();
  ASSERT_NE(c->tcp.receiver, nullptr);
  EXPECT_TRUE(p.socketEmptied()) << "the bytes beyond the read were taken off the socket";
  std::thread rest([&] { EXPECT_TRUE(comtest::writeAll(p.peer, sent.data() + 200000, sent.size() - 200000)); });
  // Reads of odd lengths across the ring's end, a verb's header and body at a time.
  std::vector<unsigned> lengths;
  for (size_t left = sent.size() - 4; left > 0;) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(left, lengths.size() % 2 ? 70001 : 4));
    lengths.push_back(n);
    left -= n;
  }
  const std::vector<unsigned char> more = readInTurn(c, lengths);
  rest.join();
  got.insert(got.end(), more.begin(), more.end());
  EXPECT_EQ(got, sent);
}

// Once its session no longer asks for the thread, what it took comes first, then the
// socket's bytes; the thread is gone once its bytes are.
TEST(TcpReadThread, WhatItHoldsComesFirstOnceItIsNoLongerAskedFor) {
  ThreadPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  const std::vector<unsigned char> first = comtest::pattern(1000, 42), second = comtest::pattern(50, 43);
  ASSERT_TRUE(comtest::writeAll(p.peer, first.data(), first.size()));
  std::vector<unsigned char> got = readInTurn(c, {10});
  ASSERT_TRUE(p.socketEmptied());
  c->readAhead = 0;
  ASSERT_TRUE(comtest::writeAll(p.peer, second.data(), second.size()));
  const std::vector<unsigned char> rest = readInTurn(c, {1040});
  got.insert(got.end(), rest.begin(), rest.end());
  std::vector<unsigned char> want = first;
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(got, want);
  // The thread stops at the first read after the setting changed: bytes it took until
  // then still come first, and the read after those finds it gone.
  for (unsigned char b : {7, 8}) {
    ASSERT_TRUE(comtest::writeAll(p.peer, &b, 1));
    EXPECT_EQ(readInTurn(c, {1}), std::vector<unsigned char>{b});
  }
  EXPECT_EQ(c->tcp.receiver, nullptr);
}

// A setting switched off and back on inside a stream: the stopped thread's bytes come
// first, then a new thread's, in the stream's order.
TEST(TcpReadThread, ASettingThatComesBackStartsItAgainAfterTheBytesItHeld) {
  ThreadPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  const std::vector<unsigned char> sent = comtest::pattern(3000, 46);
  ASSERT_TRUE(comtest::writeAll(p.peer, sent.data(), 1000));
  std::vector<unsigned char> got = readInTurn(c, {10});
  ASSERT_TRUE(p.socketEmptied());
  c->readAhead = COMM_READ_AHEAD;
  std::vector<unsigned char> more = readInTurn(c, {10});
  got.insert(got.end(), more.begin(), more.end());
  c->readAhead = COMM_READ_AHEAD_THREAD;
  more = readInTurn(c, {980});
  got.insert(got.end(), more.begin(), more.end());
  ASSERT_TRUE(comtest::writeAll(p.peer, sent.data() + 1000, 2000));
  more = readInTurn(c, {4, 1996});
  got.insert(got.end(), more.begin(), more.end());
  EXPECT_EQ(got, sent);
  EXPECT_NE(c->tcp.receiver, nullptr) << "a new thread reads once the stopped one's bytes are taken";
}

// The ends of a read are those of a read of the socket: the peer's close after the
// bytes before it, a shutdown from another thread, a deadline and a receive limit.
TEST(TcpReadThread, AReadEndsAsItWouldOnTheSocket) {
  {
    ThreadPair p;
    ASSERT_GE(p.peer, 0);
    const std::vector<unsigned char> sent = comtest::pattern(100, 44);
    ASSERT_TRUE(comtest::writeAll(p.peer, sent.data(), sent.size()));
    expectThePeersCloseAfterItsBytes(p, sent);
  }
  {
    ThreadPair p;
    ASSERT_GE(p.peer, 0);
    Comm_p* c = p.comm.get();
    std::thread stopper([c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      psTcpShutDown(c);
    });
    unsigned char b[16];
    EXPECT_EQ(c->commRead(c, b, sizeof b), COMM_RC_SHUT_DOWN);
    stopper.join();
  }
  {
    ThreadPair p;
    ASSERT_GE(p.peer, 0);
    Comm_p* c = p.comm.get();
    unsigned char b[16] = {1, 2, 3, 4};
    ASSERT_TRUE(comtest::writeAll(p.peer, b, 4));
    c->tcp.recvDeadlineMs = psSteadyMs() + 400;
    const int64_t start = psSteadyMs();
    EXPECT_EQ(c->commRead(c, b, sizeof b), COMM_RC_CONN_FAILED);
    EXPECT_GE(psSteadyMs() - start, 350);
    EXPECT_EQ(commGetLastError(c), ETIMEDOUT);
  }
  {
    ThreadPair p;
    ASSERT_GE(p.peer, 0);
    Comm_p* c = p.comm.get();
    c->tcp.recvLimitSeconds = 1;
    const int64_t start = psSteadyMs();
    unsigned char b[16];
    EXPECT_EQ(c->commRead(c, b, sizeof b), COMM_RC_CONN_FAILED);
    EXPECT_GE(psSteadyMs() - start, 900);
    EXPECT_EQ(commGetLastError(c), ETIMEDOUT);
  }
}

// Close ends a thread that waits for its peer, and drops what it held.
TEST(TcpReadThread, CloseEndsTheThreadThatWaits) {
  ThreadPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  const std::vector<unsigned char> sent = comtest::pattern(100, 45);
  ASSERT_TRUE(comtest::writeAll(p.peer, sent.data(), sent.size()));
  readInTurn(c, {4});
  ASSERT_TRUE(p.socketEmptied());
  ASSERT_NE(c->tcp.receiver, nullptr);
  EXPECT_EQ(c->commClose(c), 0);
  EXPECT_EQ(c->tcp.receiver, nullptr);
}

// The receive lengths the thread asked for, and the socket they read.
std::mutex gAskedLock;
std::vector<size_t> gThreadAsked;
int gThreadSock = -1;

ssize_t recordingRecv(Comm_p*, void* buf, size_t n, int flags) {
  {
    std::lock_guard<std::mutex> l(gAskedLock);
    gThreadAsked.push_back(n);
  }
  return recv(gThreadSock, buf, n, flags);
}

std::vector<size_t> threadAsked() {
  std::lock_guard<std::mutex> l(gAskedLock);
  return gThreadAsked;
}

// Waits until the thread has asked for n receives.
bool threadAskedTimes(size_t n) {
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    if (threadAsked().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A thread that filled its ring reads on once half of it is free, in one receive of
// that half, not after every take; the bytes keep their order and the end follows.
TEST(TcpReadThread, AFullRingWakesItsThreadOnceHalfOfItIsFree) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  gThreadSock = sv[0];
  gThreadAsked.clear();
  const std::vector<unsigned char> sent = comtest::pattern(1000, 47);
  ASSERT_TRUE(comtest::writeAll(sv[1], sent.data(), sent.size()));
  std::unique_ptr<TcpReceiver> r = TcpReceiver::Start(nullptr, sv[0], recordingRecv, 100);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(threadAskedTimes(1));
  std::vector<unsigned char> got;
  unsigned char b[100];
  int endErr = -1;
  // Takes of 10 and 39 bytes leave less than half free: the thread stays asleep.
  for (unsigned n : {10u, 39u}) {
    int k = 0;
    while ((k = r->Take(b, n, &endErr)) == 0) {
      pollfd pf = {r->WaitFd(), POLLIN, 0};
      poll(&pf, 1, 1000);
    }
    ASSERT_EQ(k, static_cast<int>(n));
    got.insert(got.end(), b, b + k);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(threadAsked(), std::vector<size_t>{100}) << "no receive before half of the ring is free";
  ASSERT_EQ(r->Take(b, 1, &endErr), 1);
  got.push_back(b[0]);
  ASSERT_TRUE(threadAskedTimes(2));
  EXPECT_EQ(threadAsked()[1], 50u) << "the free half in one receive";
  ASSERT_EQ(shutdown(sv[1], SHUT_WR), 0);
  for (;;) {
    const int k = r->Take(b, sizeof b, &endErr);
    if (k < 0) break;
    if (k == 0) {
      pollfd pf = {r->WaitFd(), POLLIN, 0};
      poll(&pf, 1, 1000);
      continue;
    }
    got.insert(got.end(), b, b + k);
  }
  EXPECT_EQ(endErr, 0) << "the peer's close";
  EXPECT_EQ(got, sent);
  r->Stop();
  close(sv[0]);
  close(sv[1]);
}

// ---- Values ------------------------------------------------------------------------------

TEST(TcpValues, AddressesAndPortsOfAConnection) {
  RawPair p;
  ASSERT_GE(p.peer, 0);
  Comm_p* c = p.comm.get();
  char text[70] = "10.9.8.7";
  EXPECT_EQ(c->commGetValue(c, TCP_IPADDRESS_STRING_FROM_SOCKET, text), 1);
  EXPECT_STREQ(text, "10.9.8.7") << "a dotted address stays";
  text[0] = '\0';
  EXPECT_EQ(psTcpGetIpString(c, text), 0);
  EXPECT_STREQ(text, "127.0.0.1") << "the local address of the connection";
  EXPECT_EQ(c->commGetValue(c, COMM_ADDR_STRING, text), 1);
  EXPECT_STREQ(text, "127.0.0.1");
  strcpy(text, "localhost");
  EXPECT_EQ(c->commGetValue(c, TCP_HOST_TO_IPADDRESS_STRING, text), 1);
  EXPECT_STREQ(text, "127.0.0.1");
  strcpy(text, "no-such-host.invalid");
  EXPECT_EQ(c->commGetValue(c, TCP_HOST_TO_IPADDRESS_STRING, text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(c->commGetValue(c, COMM_SSL_INFO_STRING, text), 0) << "a plain connection";
  EXPECT_EQ(c->commGetValue(c, 9, text), 0);
}

// ---- Listening -------------------------------------------------------------------------

struct Listener {
  CommObj comm;
  int initRc = -1;
  Listener(unsigned short method, int clientPort) {
    comm->commLoad(comm.get(), method);
    tcpCommInfo_t t;
    TcpLoadOptions(&t, nullptr, nullptr, 0);
    t.clientPort = clientPort;
    t.buffSize = 32768;
    TcpLoadCommObjOptions(comm.get(), &t);
    initRc = comm->commInitInbound(comm.get(), 0);
  }
  ~Listener() {
    if (initRc == 0) comm->commTerminateInbound(comm.get());
  }
  int port() {
    char text[32] = {};
    return comm->commGetValue(comm.get(), TCP_PORT_STRING, text) == 1 ? atoi(text) : -1;
  }
};

// Holds a port on every address of a family.
int holdPort(int family, int port) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // A connection of another test that ended on this port may still linger: it must not
  // keep the hold from the port while the listener under test may take it.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (family == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The tests that hold the default client port take turns, in this process and in the
// others ctest runs beside it.
class DefaultPortTurn {
 public:
  DefaultPortTurn() : fd_(open("/tmp/zor-default-client-port.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DefaultPortTurn() {
    if (fd_ >= 0) close(fd_);
  }
  DefaultPortTurn(const DefaultPortTurn&) = delete;
  DefaultPortTurn& operator=(const DefaultPortTurn&) = delete;

 private:
  int fd_;
};

int boundPort(Comm_p* c) {
  sockaddr_storage s{};
  socklen_t len = sizeof s;
  getsockname(c->tcp.v6InUse ? c->tcp.sock6 : c->tcp.sock4, reinterpret_cast<sockaddr*>(&s), &len);
  return s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
}

// Holds the default client port.  A program of another test may listen on it for a
// while (the client's own listeners start there): wait until it lets go, else -1.
int holdDefaultPort(int family) {
  for (int tries = 0; tries < 600; ++tries) {
    int fd = holdPort(family, TCP_DEFAULT_CLIENT_PORT);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

TEST(TcpListen, TheDefaultClientPortMovesUpWhenTaken) {
  DefaultPortTurn turn;
  int blocker = holdDefaultPort(AF_INET);
  if (blocker < 0) GTEST_SKIP() << "another program keeps port 1501";
  Listener l(COMM_TCPIP, TCP_DEFAULT_CLIENT_PORT);
  ASSERT_EQ(l.initRc, 0);
  EXPECT_GT(l.port(), static_cast<int>(TCP_DEFAULT_CLIENT_PORT));
  EXPECT_EQ(l.port(), boundPort(l.comm.get())) << "the port actually bound";
  close(blocker);
}

TEST(TcpListen, AnotherBusyPortMovesUpToo) {
  // A free port can be taken by a test beside this one before it is held: try the
  // next one until the hold succeeds.
  int port = 0, blocker = -1;
  for (int tries = 0; tries < 50 && blocker < 0; ++tries) blocker = holdPort(AF_INET, port = comtest::freePort());
  ASSERT_GE(blocker, 0);
  Listener l(COMM_TCPIP, port);
  ASSERT_EQ(l.initRc, 0);
  EXPECT_GT(l.port(), port);
  close(blocker);
}

TEST(TcpListen, ListenersStartedTogetherOnOnePortEachGetAPortOfTheirOwn) {
  // Two sockets that reuse addresses may both bind one port; the later one then finds it
  // taken only when it listens, and must go on to the next port as a taken bind does.
  constexpr int kListeners = 8;
  for (int round = 0; round < 40; ++round) {
    const int port = comtest::freePort();
    std::latch go(kListeners);
    std::vector<std::unique_ptr<Listener>> ls(kListeners);
    std::vector<std::thread> ts;
    for (int i = 0; i < kListeners; ++i)
      ts.emplace_back([&, i] {
        go.arrive_and_wait();
        ls[i] = std::make_unique<Listener>(COMM_TCPIP, port);
      });
    for (auto& t : ts) t.join();
    std::set<int> ports;
    for (auto& l : ls) {
      ASSERT_EQ(l->initRc, 0) << "round " << round;
      ports.insert(l->port());
    }
    EXPECT_EQ(ports.size(), static_cast<size_t>(kListeners)) << "round " << round;
  }
}

TEST(TcpListen, AnAcceptWaitOnANonBlockingListenerEndsWith51) {
  Listener l(COMM_TCPIP, comtest::freePort());
  ASSERT_EQ(l.initRc, 0);
  CommObj conn;
  conn->commLoad(conn.get(), COMM_TCPIP);
  Comm_p* target = conn.get();
  auto start = Clock::now();
  EXPECT_EQ(commAcceptInbound(l.comm.get(), &target, 1, 3, 0), COMM_RC_ACCEPT_TIMEOUT);
  // The timers count whole seconds: at least two of the three have passed.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
}

TEST(TcpListen, ANonBlockingListenerAcceptsAWaitingClient) {
  Listener l(COMM_TCPIP, comtest::freePort());
  ASSERT_EQ(l.initRc, 0);
  CommObj client;
  loadTcp(client.get(), l.port());
  std::thread opener([&] { EXPECT_EQ(client->commOpen(client.get()), 0); });
  CommObj conn;
  conn->commLoad(conn.get(), COMM_TCPIP);
  conn->tcp.waitSeconds = 7;
  conn->tcp.waitMilliseconds = 3;
  Comm_p* target = conn.get();
  EXPECT_EQ(commAcceptInbound(l.comm.get(), &target, 1, 10, 0), 0);
  opener.join();
  EXPECT_EQ(conn->tcp.waitSeconds, 7u) << "the accept's wait time is the listener's own";
  EXPECT_EQ(conn->tcp.waitMilliseconds, 3u);
  unsigned char hello[5] = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(client->commWrite(client.get(), hello, 5), 0);
  ASSERT_EQ(client->commFlush(client.get(), nullptr, 0), 0);
  unsigned char got[5] = {};
  EXPECT_EQ(conn->commRead(conn.get(), got, 5), 0);
  EXPECT_EQ(memcmp(got, hello, 5), 0);
  char text[70] = {};
  EXPECT_EQ(conn->commGetValue(conn.get(), TCP_PORT_STRING, text), 1);
  EXPECT_EQ(atoi(text), boundPort(client.get())) << "the accepted side keeps the peer's port";
  client->commClose(client.get());
  conn->commClose(conn.get());
}

TEST(TcpListenV6, TheDefaultClientPortDoesNotMoveUp) {
  DefaultPortTurn turn;
  int blocker = holdDefaultPort(AF_INET6);
  if (blocker < 0) GTEST_SKIP() << "another program keeps port 1501";
  // Where the IPv6 socket does not also hold the IPv4 port, hold that too.
  int blocker4 = holdPort(AF_INET, TCP_DEFAULT_CLIENT_PORT);
  Listener l(COMM_V6TCPIP, TCP_DEFAULT_CLIENT_PORT);
  EXPECT_EQ(l.initRc, COMM_RC_CONN_FAILED);
  close(blocker);
  if (blocker4 >= 0) close(blocker4);
}

TEST(TcpListenV6, PortZeroStartsAtOneThousand) {
  Listener l(COMM_V6TCPIP, 0);
  ASSERT_EQ(l.initRc, 0);
  EXPECT_GE(l.port(), 1000);
  EXPECT_EQ(l.port(), boundPort(l.comm.get()));
  EXPECT_EQ(l.comm->tcp.v6InUse, 1);
}

TEST(TcpListenV6, AnIPv4ClientIsAcceptedAndReportedAsMapped) {
  Listener l(COMM_V6TCPIP, comtest::freePort(AF_INET6));
  ASSERT_EQ(l.initRc, 0);
  CommObj client;
  loadTcp(client.get(), l.port(), COMM_V6TCPIP, "127.0.0.1");
  ASSERT_EQ(client->commOpen(client.get()), 0);
  EXPECT_EQ(client->tcp.v4InUse, 1) << "the address decides the family";
  CommObj conn;
  conn->commLoad(conn.get(), COMM_V6TCPIP);
  Comm_p* target = conn.get();
  ASSERT_EQ(commAcceptInbound(l.comm.get(), &target, 0, 0, 0), 0);
  EXPECT_EQ(conn->tcp.v6InUse, 1);
  char text[70] = {};
  EXPECT_EQ(conn->commGetValue(conn.get(), COMM_ADDR_STRING, text), 1);
  EXPECT_STREQ(text, "::ffff:127.0.0.1");
  client->commClose(client.get());
  conn->commClose(conn.get());
}

}  // namespace
