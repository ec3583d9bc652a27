// The HTTP channel against loopback peers: waits and time-outs, the peer's close,
// the proxy target, an unbounded connect and address order, descriptor 0, broken pipes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "http_server_util.h"
#include "kit_trace.h"
#include "kit/core/http/ntxhttpchannel.h"

namespace {
// Collects data until readData returns something that is not a byte count: 0 when the peer has
// closed, otherwise an error code. A count cannot exceed the 512-byte buffer, so a larger value is
// also taken as a code. Bytes received before the end stay in out.
int readAll(NTXHTTPChannel& ch, std::string& out) {
  char buf[512];
  for (;;) {
    const int n = ch.readData(buf, sizeof buf);
    if (n <= 0 || n > static_cast<int>(sizeof buf)) return n;
    out.append(buf, static_cast<size_t>(n));
  }
}
}  // namespace

TEST(HttpChannel, NewChannelHoldsDefaultsAndNoSocket) {
  NTXHTTPChannel ch;
  EXPECT_FALSE(ch.isChannelOpen());
  EXPECT_EQ(ch.getTimeout(), 30);
  EXPECT_FALSE(ch.isUsingProxy());
  EXPECT_STREQ(ch.getProxyServer(), "");
  EXPECT_EQ(ch.getProxyPort(), 0);
  EXPECT_EQ(ch.getURL(), nullptr);
  char b[4] = {0};
  // Reading or writing before open is reported as a state error, while close on a channel that was
  // never opened still succeeds.
  EXPECT_EQ(ch.readData(b, 4), NTX_HTTPCLN_ERR_INVALID_STATE);
  EXPECT_EQ(ch.writeData(b, 4), NTX_HTTPCLN_ERR_INVALID_STATE);
  EXPECT_TRUE(ch.close());
  EXPECT_TRUE(ch.isKindOf("NTXHTTPChannel"));
  EXPECT_FALSE(ch.isKindOf("NTXHttpClient"));
  EXPECT_STREQ(ch.getInstanceName().c_str(), "NTXHTTPChannel");
  NTXHTTPChannelException e("f", 1, NTX_HTTPCLN_ERR_CHANNEL_INIT_ERROR, "");
  EXPECT_TRUE(e.isKindOf("NTXHTTPChannelException"));
  EXPECT_TRUE(e.isKindOf("NTXException"));
  EXPECT_STREQ(e.getInstanceName().c_str(), "NTXHTTPChannelException");
}

TEST(HttpChannel, PeerCloseReadsZeroAndKeepsTheSocket) {
  Script s;
  s.pieces = {{"hello", 0}};
  ScriptedServer server(s);
  NTXHTTPChannel ch;
  ch.setURL(server.url("/x").c_str());
  ASSERT_TRUE(ch.open());
  char req[] = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(ch.writeData(req, static_cast<int>(std::strlen(req))), static_cast<int>(std::strlen(req)));
  std::string got;
  EXPECT_EQ(readAll(ch, got), 0);
  EXPECT_EQ(got, "hello");
  // The peer's close only ends the data. The channel counts as open until it is closed on this
  // side or an error closes it.
  EXPECT_TRUE(ch.isChannelOpen());
  EXPECT_EQ(server.requests().at(0), req);
}

TEST(HttpChannel, SilentPeerTimesOutAndClosesTheChannel) {
  Script s;
  s.silent = true;
  s.readRequest = false;
  ScriptedServer server(s);
  NTXHTTPChannel ch;
  ch.setURL(server.url().c_str());
  ch.setTimeout(1);
  ASSERT_TRUE(ch.open());
  char b[16];
  EXPECT_EQ(ch.readData(b, sizeof b), NTX_HTTPCLN_ERR_IO_ERROR);
  EXPECT_FALSE(ch.isChannelOpen());
  // The time-out has already closed the channel, so the second read fails at once with the state
  // error instead of waiting another second.
  EXPECT_EQ(ch.readData(b, sizeof b), NTX_HTTPCLN_ERR_INVALID_STATE);
}

TEST(HttpChannel, TimeoutZeroWaitsForTheSlowPeer) {
  Script s;
  s.readRequest = false;
  s.pieces = {{"late", 1500}};
  // Each round of the loop opens a new connection, so the server needs one script per round.
  ScriptedServer server(std::vector<Script>{s, s});
  // A negative time-out must act like zero: the read waits until the late data arrives.
  for (long t : {0L, -5L}) {
    NTXHTTPChannel ch;
    ch.setURL(server.url().c_str());
    ch.setTimeout(t);
    ASSERT_TRUE(ch.open());
    std::string got;
    EXPECT_EQ(readAll(ch, got), 0) << t;
    EXPECT_EQ(got, "late") << t;
  }
}

TEST(HttpChannel, ProxyOpenReachesTheProxyAndKeepsTheUrl) {
  Script s;
  s.readRequest = false;
  ScriptedServer proxy(s);
  NTXHTTPChannel ch;
  // Names under .invalid never resolve, so open can succeed only by connecting to the proxy. The
  // getters must still report the target's URL, host and port 8080, not the proxy's.
  ch.setURL("http://unreachable.invalid:8080/path");
  ch.setProxy("127.0.0.1", static_cast<unsigned>(proxy.port()));
  EXPECT_TRUE(ch.isUsingProxy());
  ASSERT_TRUE(ch.open());
  EXPECT_STREQ(ch.getURL(), "http://unreachable.invalid:8080/path");
  EXPECT_STREQ(ch.getServerName(), "unreachable.invalid");
  EXPECT_EQ(ch.getURLObject().port, 8080);
  std::string got;
  // Reads until the proxy ends the connection, before its accepted connections are counted. The
  // data itself does not matter.
  readAll(ch, got);
  EXPECT_EQ(proxy.accepted(), 1);
  ch.setServerName("other");
  EXPECT_STREQ(ch.getServerName(), "other");
}

TEST(HttpChannel, OpenFailsOnARefusedPortAndAnUnknownHost) {
  NTXHTTPChannel ch;
  // The port was just found free, so nothing listens there and the connect is refused. The same
  // channel then takes a new URL, which shows that a failed open does not block the next attempt.
  ch.setURL(("http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/").c_str());
  EXPECT_FALSE(ch.open());
  EXPECT_FALSE(ch.isChannelOpen());
  ch.setURL("http://no-such-host.invalid/");
  EXPECT_FALSE(ch.open());
}

TEST(HttpChannel, OpenFailuresAreTraced) {
  // Kept in a variable because the expected trace text must name the same port as the URL.
  const int port = freeLoopbackPort();
  {
    // Each case has its own capture in its own scope, so the count of 1 covers only that case's
    // messages.
    KitTraceCapture trace;
    NTXHTTPChannel ch;
    ch.setURL(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    EXPECT_FALSE(ch.open());
    EXPECT_EQ(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE,
                          "Failed to open connection to server:\n hostname= 127.0.0.1\n port= " + std::to_string(port) +
                              "\n Error Code= " + std::to_string(ECONNREFUSED) + " \n"),
              1);
  }
  {
    KitTraceCapture trace;
    NTXHTTPChannel ch;
    // A host label may have at most 63 characters in DNS, so a name of 600 cannot resolve. The URL
    // gives no port, hence the 80 in the expected message.
    ch.setURL(("http://" + std::string(600, 'h') + ".invalid/").c_str());
    EXPECT_FALSE(ch.open());
    // The host is cut to 500 characters.
    EXPECT_EQ(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE,
                          "getaddrinfo failed: host - " + std::string(500, 'h') + "  port - 80; error - "),
              1);
  }
}

// The time-out bounds reads and writes, not the connect: a connect to a listener whose
// queue is full waits until the listener goes (its next attempt is refused then).
TEST(HttpChannel, ConnectIsNotBoundedByTheTimeout) {
  // Held by pointer so that the closer thread can destroy the listener while the main thread is
  // still inside open. The port is read into the URL before that thread starts.
  std::unique_ptr<FullListener> full(new FullListener);
  NTXHTTPChannel ch;
  ch.setURL(("http://127.0.0.1:" + std::to_string(full->port()) + "/").c_str());
  ch.setTimeout(1);
  std::atomic<bool> gone{false};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Set before the listener is destroyed, so an open that returns because the listener went
    // always finds the flag true. With a time-out of 1 second and a wait of 2, an open bounded by
    // the time-out would return while it is still false.
    gone = true;
    full.reset();
  });
  EXPECT_FALSE(ch.open());
  EXPECT_TRUE(gone) << "open gave up before the listener went";
  closer.join();
  EXPECT_FALSE(ch.isChannelOpen());
}

// Only the first address is tried: when it refuses, open fails.
TEST(HttpChannel, ALaterAddressIsNotTriedWhenTheFirstRefuses) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo("localhost", "80", &hints, &list) != 0 || !list) GTEST_SKIP() << "no resolver for localhost";
  // The case needs a resolver that gives an IPv6 address first and an IPv4 one as well. Otherwise
  // the first address could be the one that works, or there would be no later address to pass
  // over, so the test is skipped.
  const bool v6First = list->ai_family == AF_INET6;
  bool hasV4 = false;
  for (addrinfo* a = list; a; a = a->ai_next) hasV4 |= a->ai_family == AF_INET;
  freeaddrinfo(list);
  if (!v6First || !hasV4) GTEST_SKIP() << "the resolver does not answer ::1 before 127.0.0.1";
  Script s;
  s.readRequest = false;
  ScriptedServer server(s);
  NTXHTTPChannel ch;
  ch.setURL(("http://localhost:" + std::to_string(server.port()) + "/").c_str());
  EXPECT_FALSE(ch.open());
  EXPECT_FALSE(ch.isChannelOpen());
}

TEST(HttpChannel, DescriptorZeroIsASocketLikeAnyOther) {
  Script s;
  s.pieces = {{"pong", 0}};
  ScriptedServer server(s);
  const std::string url = server.url();
  // The child does the work because it has to give up descriptor 0. A new socket takes the lowest
  // free number, so after the close the channel's socket becomes 0. The child leaves through _exit
  // with a distinct code per step, which keeps the parent's test framework and server clean-up
  // from running twice.
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(0);
    NTXHTTPChannel ch;
    ch.setURL(url.c_str());
    if (!ch.open() || !ch.isChannelOpen()) ::_exit(2);
    char req[] = "ping\r\n\r\n";
    if (ch.writeData(req, 8) != 8) ::_exit(3);
    std::string got;
    if (readAll(ch, got) != 0 || got != "pong") ::_exit(4);
    ch.close();
    if (ch.isChannelOpen()) ::_exit(5);
    // The channel closed descriptor 0 and holds nothing.
    ::_exit(fcntl(0, F_GETFD) == -1 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // An exit code exists only if the child ended normally; death by a signal is caught here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HttpChannel, SendToAClosedPeerFailsWithoutASignal) {
  Script s;
  s.readRequest = false;
  ScriptedServer server(s);
  NTXHTTPChannel ch;
  ch.setURL(server.url().c_str());
  ASSERT_TRUE(ch.open());
  char b[16];
  // A read of 0 shows that the peer has closed before the writing starts.
  EXPECT_EQ(ch.readData(b, sizeof b), 0);
  std::string big(65536, 'x');
  int rc = 0;
  // The first writes after the peer's close can still succeed, because the kernel accepts data
  // until the reset arrives. The loop therefore repeats up to 100 times and goes on only while rc
  // is a possible byte count, 0 to 65536. A broken-pipe signal with its default action would end
  // the whole test program.
  for (int i = 0; i < 100 && rc >= 0 && rc <= 65536; ++i) rc = ch.writeData(&big[0], 65536);
  EXPECT_EQ(rc, NTX_HTTPCLN_ERR_SOCKET_CLOSED);
  EXPECT_FALSE(ch.isChannelOpen());
}

TEST(HttpChannel, ReopenMakesANewConnection) {
  Script a, b;
  a.readRequest = b.readRequest = false;
  ScriptedServer server(std::vector<Script>{a, b});
  NTXHTTPChannel ch;
  ch.setURL(server.url().c_str());
  ASSERT_TRUE(ch.open());
  // The second open comes without a close in between and must use up the second script, so the
  // server counts two connections.
  ASSERT_TRUE(ch.open());
  char buf[4];
  EXPECT_EQ(ch.readData(buf, 4), 0);
  // The server is stopped before its count is read.
  server.stop();
  EXPECT_EQ(server.accepted(), 2);
}
