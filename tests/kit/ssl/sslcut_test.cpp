// A peer that closes in the middle of a record, in each state of the handshake and
// after it, on both sides: the call ends at once with the socket-closed error.  The
// read callback counts the reads that found the end, and after a few answers an
// error, so an engine that reads on past the end fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "kit/ssl/sslreader.h"
#include "sslengine_fixture.h"

namespace {
namespace cut {

typedef std::vector<unsigned char> Bytes;

std::atomic<int> g_endReads{0};

int countingRead(int fd, void* buffer, int size, void*) {
  const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(size), 0);
  if (n == 0 && ++g_endReads > 20) {
    errno = ECONNRESET;
    return -1;
  }
  return static_cast<int>(n);
}

int plainWrite(int fd, const void* data, int size, void*) {
  return static_cast<int>(::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL));
}

void countReads(EngineEnv& e) {
  ntx_io_callbacks io = {};
  io.readCallback = &countingRead;
  io.writeCallback = &plainWrite;
  EXPECT_EQ(ntx_attribute_set_callback(e.env, NTX_IO_CALLBACK, &io), 0);
}

Bytes record(int type, const Bytes& body) {
  Bytes r = {static_cast<unsigned char>(type), 3, 3, static_cast<unsigned char>(body.size() >> 8),
             static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// The header of a record announcing 200 bytes, and 15 of them.
Bytes cutRecord(int type) {
  Bytes r = {static_cast<unsigned char>(type), 3, 3, 0, 200};
  for (int i = 0; i < 15; ++i) r.push_back(static_cast<unsigned char>(i + 1));
  return r;
}

Bytes clientHello() {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  b.push_back(0);
  ssl_putVec(b, 2, Bytes{0x00, 0x2F});
  b.push_back(1);
  b.push_back(0);
  return ssl_message(1, b);
}

Bytes serverHello() {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(0x40 + i));
  b.push_back(0);
  ssl_put16(b, 0x002F);
  b.push_back(0);
  return ssl_message(2, b);
}

void sendAll(int fd, const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

// Reads records until a handshake record that begins with a message of the type.
bool readUntilMessage(int fd, int type) {
  Bytes in;
  for (;;) {
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      if (in[0] == 22) {
        for (std::size_t at = 5; at + 4 <= n; at += 4 + (std::size_t(in[at + 1]) << 16 | std::size_t(in[at + 2]) << 8 | in[at + 3]))
          if (in[at] == type) return true;
      }
      in.erase(in.begin(), in.begin() + static_cast<long>(n));
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return false;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return false;
    in.insert(in.end(), buf, buf + got);
  }
}

struct CutRow {
  const char* name;
  bool server;                 // our side is the server (the scripted peer the client)
  int waitFor;                 // a message of ours to wait for first (0 none)
  std::vector<Bytes> before;   // whole records sent first
  Bytes cut;                   // then these bytes, then the end
  int code = NTX_ERROR_SOCKET_CLOSED;
};

void PrintTo(const CutRow& r, std::ostream* os) { *os << r.name; }

std::vector<CutRow> cutRows() {
  return {
    {"ServerHeaderCut", true, 0, {}, Bytes{22, 3, 3}},
    {"ServerClientHelloCut", true, 0, {}, cutRecord(22)},
    {"ServerClientKeyExchangeCut", true, 0, {record(22, clientHello())}, cutRecord(22)},
    // An alert that cannot be read is a read failure, whatever ended it.
    {"ServerAlertCut", true, 0, {record(22, clientHello())}, Bytes{21, 3, 3, 0, 2, 2}, NTX_ERROR_IO},
    {"ClientServerHelloCut", false, 1, {}, cutRecord(22)},
    {"ClientCertificateCut", false, 1, {record(22, serverHello())}, cutRecord(22)},
    {"ClientHeaderCut", false, 1, {record(22, serverHello())}, Bytes{22, 3}},
  };
}

class HandshakeCut : public ::testing::TestWithParam<CutRow> {};

TEST_P(HandshakeCut, EndsWithTheSocketClosedError) {
  const CutRow& r = GetParam();
  EngineEnv env(r.server ? NTX_SERVER_SESSION : NTX_CLIENT_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  countReads(env);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  g_endReads = 0;
  EngineConn conn(env.env, fds[0]);
  std::thread peer([&] {
    if (!r.server && !readUntilMessage(fds[1], r.waitFor)) return;
    for (const Bytes& b : r.before) sendAll(fds[1], b);
    if (r.server && !r.before.empty()) readUntilMessage(fds[1], 14);
    sendAll(fds[1], r.cut);
    ::shutdown(fds[1], SHUT_WR);
  });
  const int rc = conn.init();
  peer.join();
  ::close(fds[1]);
  EXPECT_EQ(rc, r.code);
  EXPECT_LE(g_endReads.load(), 2) << "the end was read again and again";
}

INSTANTIATE_TEST_SUITE_P(Rows, HandshakeCut, ::testing::ValuesIn(cutRows()),
                         [](const ::testing::TestParamInfo<CutRow>& i) { return std::string(i.param.name); });

// Our client and our server connected; then raw bytes from one end and its close.
class ConnectedCut : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectedCut, AReadEndsWithTheSocketClosedError) {
  const bool serverReads = GetParam();
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  for (EngineEnv* e : {&server, &client}) {
    EXPECT_EQ(ntx_attribute_set_buffer(e->env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0),
              0);
    countReads(*e);
    ASSERT_EQ(e->init(), 0);
  }
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn s(server.env, fds[0]);
  EngineConn c(client.env, fds[1]);
  std::atomic<int> serverRc{-1};
  std::thread t([&] { serverRc = s.init(); });
  ASSERT_EQ(c.init(), 0);
  t.join();
  ASSERT_EQ(serverRc.load(), 0);
  // One whole record first, so the reader is past its first application data.
  ASSERT_EQ((serverReads ? c : s).write("hello"), 0);
  EngineConn& reader = serverReads ? s : c;
  const int writerFd = serverReads ? fds[1] : fds[0];
  std::string got;
  ASSERT_EQ(reader.read(got, 5), 0);
  EXPECT_EQ(got, "hello");
  g_endReads = 0;
  sendAll(writerFd, cutRecord(23));
  ::shutdown(writerFd, SHUT_WR);
  got.clear();
  EXPECT_EQ(reader.read(got, 1), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_LE(g_endReads.load(), 2) << "the end was read again and again";
  // And again: the connection stays ended, with nothing more read.
  EXPECT_NE(reader.read(got, 1), 0);
  EXPECT_LE(g_endReads.load(), 2) << "the end was read again and again";
}

INSTANTIATE_TEST_SUITE_P(Sides, ConnectedCut, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Server" : "Client"; });

}  // namespace cut
}  // namespace
