// IPv4 addresses and TCP sockets over the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/Socket.h"

namespace {

// Builds the address from its four bytes without any lookup, so it also works for addresses that
// getByName refuses because they have no reverse entry.
InetAddress Address(const char* dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return InetAddress(a);
}

// Binding to port 0 lets the system choose a port, and getsockname reads which one. The socket is
// closed before returning, so the caller can bind the number itself or use it as a port with no
// listener.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A default InetAddress is the loopback address. Multicast means a first byte from 224 to 239, so
// 240 is just outside.
TEST(InetAddressTest, TextForms) {
  EXPECT_STREQ((const char*)Address("192.168.0.1").getHostAddress(), "192.168.0.1");
  EXPECT_STREQ((const char*)Address("10.0.255.7").toString(), "10.0.255.7");
  EXPECT_STREQ((const char*)InetAddress().getHostAddress(), "127.0.0.1");
  EXPECT_TRUE(Address("239.1.2.3").isMulticastAddress());
  EXPECT_TRUE(Address("224.0.0.1").isMulticastAddress());
  EXPECT_FALSE(Address("240.0.0.1").isMulticastAddress());
  // The bytes come in network order, with the first number of the dotted form at index 0.
  ByteArray b = Address("1.2.3.4").getAddress();
  ASSERT_EQ(b.length, 4);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  sockaddr_in out;
  // toSockAddr returns its own argument, so the call can be used as an expression; a null
  // destination gives null.
  EXPECT_EQ(Address("1.2.3.4").toSockAddr(80, &out), &out);
  EXPECT_EQ(ntohs(out.sin_port), 80);
  EXPECT_EQ(InetAddress().toSockAddr(80, nullptr), nullptr);
}

TEST(InetAddressTest, Lookups) {
  // Starts from an unrelated address, so the loopback text below can only come from the lookup.
  InetAddress a = Address("9.9.9.9");
  ASSERT_EQ(InetAddress::getByName("localhost", a), BASE_OK);
  EXPECT_STREQ((const char*)a.getHostAddress(), "127.0.0.1");
  ASSERT_EQ(InetAddress::getByName("127.0.0.1", a), BASE_OK);  // has a reverse entry
  String name;
  ASSERT_EQ(a.getHostName(name), BASE_OK);
  EXPECT_GT(name.length(), 0);
  // A numeric address without a reverse entry fails.
  EXPECT_EQ(InetAddress::getByName("192.0.2.1", a), BASE_ERR_HOST_LOOKUP);
  long code = 0;
  // A failed lookup both returns its code and leaves it with ErrorManager, where getError finds
  // it.
  ErrorManager::getError(&code);
  EXPECT_EQ(code, BASE_ERR_HOST_LOOKUP);
  // The reverse lookup alone has its own code, different from the one getByName gives when its
  // reverse step fails.
  EXPECT_EQ(Address("192.0.2.1").getHostName(name), BASE_ERR_ADDR_LOOKUP);
  EXPECT_EQ(InetAddress::getByName(nullptr, a), BASE_ERR_HOST_LOOKUP);
  InetAddress local = InetAddress::getLocalHost();
  // The shortest dotted address has four digits and three dots, seven characters.
  EXPECT_GT(local.getHostAddress().length(), 6);
}

// getLocalPort gives back the port that was asked for, here 0, not the one the system assigned.
// The real port has to be read from the descriptor with getsockname.
TEST(ServerSocketTest, BindsToLoopbackOnly) {
  ServerSocket any(0);
  ASSERT_GE(any.getDescriptor(), 0);
  EXPECT_EQ(any.getLocalPort(), 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(any.getDescriptor(), reinterpret_cast<sockaddr*>(&a), &len), 0);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(ntohs(a.sin_port), 0);
  EXPECT_STREQ((const char*)any.getInetAddress()->getHostAddress(), "127.0.0.1");
}

// A timeout in milliseconds makes accept return null. The lower bound of 90 leaves some room for
// timer rounding, the upper one for a busy machine.
TEST(ServerSocketTest, AcceptTimesOut) {
  ServerSocket server(0);
  server.setSoTimeout(100);
  EXPECT_EQ(server.getSoTimeout(), 100);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(server.accept(), nullptr);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST(SocketTest, ExchangeOverLoopback) {
  // The client needs the port number, and a server opened on port 0 wouldn't report it, so a free
  // port is chosen first.
  int port = FreePort();
  ServerSocket server(port, 4);
  ASSERT_GE(server.getDescriptor(), 0);
  // The connection completes although nobody has called accept yet, because the system finishes it
  // for a listening socket and queues it. That is why one thread can play both sides.
  Socket client(InetAddress(), port);
  ASSERT_GE(client.getDescriptor(), 0);
  // Bounds the accept below, so a connection that never arrives fails the test instead of hanging
  // it.
  server.setSoTimeout(2000);
  std::unique_ptr<Socket> peer(server.accept());
  ASSERT_NE(peer, nullptr);
  EXPECT_STREQ((const char*)peer->getInetAddress()->getHostAddress(), "127.0.0.1");
  // Seen from the server, the port is the one the system gave the client. An accepted socket has
  // no local address object.
  EXPECT_NE(peer->getPort(), 0);
  EXPECT_EQ(peer->getLocalAddress(), nullptr);
  EXPECT_EQ(client.getPort(), port);

  EXPECT_EQ(peer->getInputStream()->available(), 0);
  client.getOutputStream()->write("hello", 5);
  client.getOutputStream()->write('!');
  char buf[16] = {};
  int got = 0;
  // TCP keeps no message borders: the five bytes and the single one may arrive together or apart,
  // so reading goes on until all six are there.
  while (got < 6) {
    int n = peer->getInputStream()->read(buf + got, (int)sizeof buf - got);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(buf, 6), "hello!");
  peer->getOutputStream()->write("x", 1);
  EXPECT_EQ(client.getInputStream()->read(), 'x');

  client.setSoTimeout(100);
  EXPECT_EQ(client.getSoTimeout(), 100);
  // A timeout returns 0, the same value as the end of the stream, so the result alone doesn't tell
  // them apart.
  EXPECT_EQ(client.getInputStream()->read(buf, 4), 0);  // timed out
  // Removes the time limit, so the next 0 can only mean that the peer has closed.
  client.setSoTimeout(0);
  peer.reset();  // the peer closes: a read waiting for ever returns 0
  EXPECT_EQ(client.getInputStream()->read(buf, 4), 0);
}

TEST(SocketTest, Options) {
  int port = FreePort();
  ServerSocket server(port);
  // This form also gives a local address; local port 0 leaves the choice to the system.
  Socket client(InetAddress(), port, InetAddress(), 0);
  ASSERT_GE(client.getDescriptor(), 0);
  client.setTcpNoDelay(1);
  EXPECT_EQ(client.getTcpNoDelay(), 1);
  client.setTcpNoDelay(0);
  EXPECT_EQ(client.getTcpNoDelay(), 0);
  client.setSoLinger(1, 5);
  EXPECT_EQ(client.getSoLinger(), 5);
  // Switching lingering off ignores the 5 and reads back as 0.
  client.setSoLinger(0, 5);
  EXPECT_EQ(client.getSoLinger(), 0);
  client.setReceiveBufferSize(8192);
  // The system may grant more than was asked for (Linux doubles the value), so only a lower bound
  // can be checked.
  EXPECT_GE(client.getReceiveBufferSize(), 8192);
  EXPECT_GT(client.getSendBufferSize(), 0);
  // A default Socket already has a descriptor though it isn't connected, unlike a failed
  // connection, which has -1.
  Socket unconnected;
  EXPECT_GE(unconnected.getDescriptor(), 0);
}

// The constructor reports failure only through a descriptor of -1. Both streams still exist, so
// callers needn't test them for null: reads give -1 and writes do nothing.
TEST(SocketTest, FailedConnections) {
  int port = FreePort();  // nobody listens
  Socket refused(InetAddress(), port);
  EXPECT_EQ(refused.getDescriptor(), -1);
  char buf[4];
  EXPECT_EQ(refused.getInputStream()->read(buf, 4), -1);
  refused.getOutputStream()->write("x", 1);  // nothing happens
  // The top-level name invalid is reserved and never resolves, so this fails at the lookup and not
  // at the connection.
  Socket unknown("no-such-host.invalid", port);
  EXPECT_EQ(unknown.getDescriptor(), -1);
  ASSERT_NE(unknown.getInputStream(), nullptr);
  ASSERT_NE(unknown.getOutputStream(), nullptr);
  EXPECT_EQ(unknown.getInputStream()->read(), -1);
  EXPECT_EQ(Socket::waitFor(-1, 1, 0), -1);
  // An fd_set holds descriptors 0 to 1023, so 1024 is the first one outside it and is refused like
  // a negative one.
  EXPECT_EQ(Socket::waitFor(1024, 1, 0), -1);
  EXPECT_EQ(refused.getSoLinger(), -1);
  EXPECT_EQ(refused.getReceiveBufferSize(), -1);
}

}  // namespace
