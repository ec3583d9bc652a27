// The server's CertificateRequest on the wire, the client's answer when its
// client-certificate callback ends the handshake, and the first record of a client.
#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslsigalg.h"
#include "sslengine_fixture.h"

namespace {
namespace certreq {

typedef std::vector<unsigned char> Bytes;

bool sendAll(int fd, const Bytes& b) { return ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

// Bytes from fd until n arrived, the peer closed or a minute passed.
Bytes readSome(int fd, std::size_t n) {
  Bytes in;
  while (in.size() < n) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    in.insert(in.end(), buf, buf + got);
  }
  return in;
}

// The handshake messages a server sends until its ServerHelloDone (or an alert, or
// its end), each whole.
std::vector<Bytes> serverFlight(int fd) {
  std::vector<Bytes> out;
  Bytes in, messages;
  for (;;) {
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      if (in[0] != 22) return out;
      messages.insert(messages.end(), in.begin() + 5, in.begin() + static_cast<long>(n));
      in.erase(in.begin(), in.begin() + static_cast<long>(n));
      while (messages.size() >= 4) {
        const std::size_t m = 4 + (std::size_t(messages[1]) << 16 | std::size_t(messages[2]) << 8 | messages[3]);
        if (messages.size() < m) break;
        out.emplace_back(messages.begin(), messages.begin() + static_cast<long>(m));
        messages.erase(messages.begin(), messages.begin() + static_cast<long>(m));
        if (out.back()[0] == 14) return out;
      }
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return out;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return out;
    in.insert(in.end(), buf, buf + got);
  }
}

Bytes helloRecord(unsigned char minor) {
  Bytes b = {3, minor};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  b.push_back(0);
  b.insert(b.end(), {0x00, 0x02, 0x00, 0x2F, 0x01, 0x00});
  const Bytes hello = ssl_message(1, b);
  Bytes r = {22, 3, minor, static_cast<unsigned char>(hello.size() >> 8), static_cast<unsigned char>(hello.size())};
  r.insert(r.end(), hello.begin(), hello.end());
  return r;
}

// The CertificateRequest a server asking for client certificates sends to a hello of
// the version (empty when none came).
Bytes requestOf(unsigned char minor) {
  EngineEnv env(NTX_SERVER_SESSION_WITH_CL_AUTH, "rsasrv", minor == 3 ? NTX_TRUE : NTX_FALSE, NTX_FALSE,
                minor == 1 ? NTX_TRUE : NTX_FALSE);
  if (minor == 3) {
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  }
  EXPECT_EQ(env.init(), 0);
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Bytes request;
  {
    EngineConn conn(env.env, fds[0]);
    std::thread peer([&] {
      if (sendAll(fds[1], helloRecord(minor)))
        for (const Bytes& m : serverFlight(fds[1]))
          if (m[0] == 13) request = m;
      ::shutdown(fds[1], SHUT_RDWR);
    });
    conn.init();
    peer.join();
  }
  ::close(fds[1]);
  return request;
}

// A TLS 1.2 server asks for RSA, DSA and ECDSA certificates and lists its default
// pairs when none are configured; an older version asks for RSA ones alone.
TEST(CertificateRequestSent, TypesAndPairsByVersion) {
  NTXSigAlgList::PairList defaults;
  NTXSigAlgList::getDefaultSigAlgListValues(defaults);
  ASSERT_FALSE(defaults.empty());
  Bytes pairs;
  for (const auto& p : defaults) {
    pairs.push_back(static_cast<unsigned char>(p.first));
    pairs.push_back(static_cast<unsigned char>(p.second));
  }
  Bytes tls12 = {3, 1, 2, 64};
  ssl_putVec(tls12, 2, pairs);
  const Bytes got12 = requestOf(3);
  ASSERT_GE(got12.size(), 4 + tls12.size());
  EXPECT_EQ(Bytes(got12.begin() + 4, got12.begin() + 4 + static_cast<long>(tls12.size())), tls12);
  const Bytes got10 = requestOf(1);
  ASSERT_GE(got10.size(), 6u);
  EXPECT_EQ(Bytes(got10.begin() + 4, got10.begin() + 6), (Bytes{1, 1}));
}

// A hello that lists DEFLATE alone gets the null method from a server whose DEFLATE
// setting is off: the first null or DEFLATE method, forced to null.
TEST(ServerHelloSent, DeflateAloneBecomesNullWithDeflateOff) {
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv", NTX_FALSE, NTX_FALSE, NTX_TRUE);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Bytes hello = helloRecord(1);
  hello.back() = 1;  // the one method: DEFLATE
  Bytes serverHello;
  {
    EngineConn conn(env.env, fds[0]);
    std::thread peer([&] {
      if (sendAll(fds[1], hello))
        for (const Bytes& m : serverFlight(fds[1]))
          if (m[0] == 2) serverHello = m;
      ::shutdown(fds[1], SHUT_RDWR);
    });
    conn.init();
    peer.join();
  }
  ::close(fds[1]);
  ASSERT_GE(serverHello.size(), 4u + 2 + 32 + 1);
  const std::size_t idLength = serverHello[4 + 2 + 32];
  const std::size_t at = 4 + 2 + 32 + 1 + idLength + 2;
  ASSERT_GT(serverHello.size(), at);
  EXPECT_EQ(serverHello[at], 0);
}

int g_answer = 0;
int answerWith(ntx_handle connection) {
  if (g_answer == 0) ntx_attribute_set_buffer(connection, NTX_KEYRING_LABEL, "no such key", 0);
  return g_answer;
}

// A client whose callback ends the handshake tells the server with handshake_failure
// and reports the own certificate as unusable; one whose chosen key is unknown reports
// a bad date, as its chain cannot be had.
TEST(CertificateRequestAnswered, TheCallbacksAnswerEndsTheHandshake) {
  struct Row {
    int answer;
    int clientCode;
  };
  for (const Row& r : {Row{7, NTX_ERROR_BAD_CERTIFICATE}, Row{0, NTX_ERROR_BAD_DATE}}) {
    g_answer = r.answer;
    EngineEnv server(NTX_SERVER_SESSION_WITH_CL_AUTH, "rsasrv");
    ASSERT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, "client");
    ASSERT_EQ(ntx_attribute_set_callback(client.env, NTX_CLIENT_CERT_CALLBACK, reinterpret_cast<void*>(&answerWith)), 0);
    ASSERT_EQ(client.init(), 0);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int serverRc = 0, clientRc = 0;
    KitTraceCapture trace;
    {
      EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
      std::thread t([&] { serverRc = s.init(); });
      clientRc = c.init();
      // The client's application closes after the failed handshake: a failure that
      // sent no alert leaves the server waiting until then.
      ::shutdown(fds[1], SHUT_RDWR);
      t.join();
    }
    EXPECT_EQ(clientRc, r.clientCode) << r.answer;
    EXPECT_NE(serverRc, 0) << r.answer;
    // The server read the fatal handshake_failure alert (level 2, description 0x28).
    const int told = KitTraceCapture::count(trace.stop(), 0x40, 1, "Alert Description: 2 28");
    if (r.answer == 7) {
      EXPECT_EQ(told, 1) << "the server got handshake_failure";
    }
  }
}

// Before a version is chosen, a client's records carry the lowest TLS version it has
// enabled.
TEST(ClientFirstRecord, CarriesTheLowestEnabledTlsVersion) {
  struct Row {
    int tls12, tls11, tls10;
    unsigned char minor;
  };
  for (const Row& r : {Row{NTX_TRUE, NTX_FALSE, NTX_FALSE, 3}, Row{NTX_TRUE, NTX_TRUE, NTX_FALSE, 2},
                       Row{NTX_TRUE, NTX_TRUE, NTX_TRUE, 1}}) {
    EngineEnv env(NTX_CLIENT_SESSION, "", r.tls12, r.tls11, r.tls10);
    ASSERT_EQ(env.init(), 0);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Bytes head;
    {
      EngineConn c(env.env, fds[1]);
      std::thread peer([&] {
        head = readSome(fds[0], 5);
        ::shutdown(fds[0], SHUT_RDWR);
      });
      c.init();
      peer.join();
    }
    ::close(fds[0]);
    ASSERT_GE(head.size(), 5u);
    EXPECT_EQ(head[0], 22);
    EXPECT_EQ(head[1], 3);
    EXPECT_EQ(head[2], r.minor) << "versions " << r.tls12 << r.tls11 << r.tls10;
  }
}

// The ClientHello a client sends (empty when none came).
Bytes clientHelloOf(EngineEnv& env) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Bytes in;
  {
    EngineConn c(env.env, fds[1]);
    std::thread peer([&] {
      in = readSome(fds[0], 5);
      const std::size_t whole = in.size() >= 5 ? 5 + (std::size_t(in[3]) << 8 | in[4]) : 0;
      if (in.size() < whole) {
        const Bytes rest = readSome(fds[0], whole - in.size());
        in.insert(in.end(), rest.begin(), rest.end());
      }
      if (in.size() > whole) in.resize(whole);
      ::shutdown(fds[0], SHUT_RDWR);
    });
    c.init();
    peer.join();
  }
  ::close(fds[0]);
  if (in.size() < 9) return {};
  return Bytes(in.begin() + 5, in.end());
}

// A TLS 1.2 client lists its hello extensions in the order signature algorithms,
// maximum fragment length, server name, extended random, status request, curves,
// point formats, renegotiation info.
TEST(ClientHelloExtensions, ComeInTheLevelsOrder) {
  EngineEnv env(NTX_CLIENT_SESSION);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SERVERNAME_REQUEST, "host.example", 13), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(env.env, NTX_SSL_EXTN_MAXFRAGMENT_SIZE, 1024), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(env.env, NTX_SSL_EXTN_EXTENDEDRANDOM_SIZE, 16), 0);
  EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, NTX_TRUE), 0);
  EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_EXTENDED_RENEGOTIATION_INDICATION_RIEXTN, NTX_TRUE), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                     "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_AES_128_CBC_SHA", 0),
            0);
  ASSERT_EQ(env.init(), 0);
  const Bytes hello = clientHelloOf(env);
  ASSERT_GE(hello.size(), 4u + 2 + 32 + 1);
  SSLReader r(hello.data() + 4, hello.size() - 4);
  r.take(2 + 32);
  r.vec(1);
  r.vec(2);
  r.vec(1);
  ASSERT_FALSE(r.empty()) << "no extensions";
  SSLReader block = r.vec(2);
  std::vector<uint32_t> types;
  while (!block.empty()) {
    types.push_back(block.u16());
    block.vec(2);
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{13, 1, 0, 100, 5, 10, 11, 0xFF01}));
}

// A write is traced with its bytes in hex; application data with its record header
// alone.
TEST(SocketWrite, TracesWhatWentOutButNoApplicationData) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION);
  ASSERT_EQ(client.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  std::string got;
  {
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    int serverRc = -1;
    std::thread t([&] {
      serverRc = s.init();
      if (serverRc == 0) s.read(got, 11);
    });
    const int clientRc = c.init();
    if (clientRc == 0) EXPECT_EQ(c.write("hello world"), 0);
    else ::shutdown(fds[1], SHUT_RDWR);
    t.join();
    ASSERT_EQ(clientRc, 0);
    ASSERT_EQ(serverRc, 0);
  }
  EXPECT_EQ(got, "hello world");
  int handshake = 0, application = 0, read = 0;
  for (const TraceRecord& r : trace.stop()) {
    if (r.component == 0x40 && r.text.rfind("Data Read: ", 0) == 0) ++read;
    if (r.component != 0x40 || r.text.rfind("Data Write ", 0) != 0) continue;
    const std::string dump = r.text.substr(r.text.find("bytes: ") + 7);
    if (dump.rfind("16", 0) == 0) ++handshake;
    if (dump.rfind("17", 0) == 0) {
      ++application;
      EXPECT_EQ(dump.size(), 10u) << r.text;
    }
  }
  EXPECT_GE(handshake, 2) << "both sides' flights";
  EXPECT_GE(application, 1);
  EXPECT_GE(read, 2) << "the records read but application data";
}

// Copies between a and b until both have closed; the lengths of the records of type
// type that went from a to b are kept.
void relay(int a, int b, int type, std::vector<std::size_t>* lengths) {
  Bytes fromA;
  bool open[2] = {true, true};
  const int fds[2] = {a, b};
  while (open[0] || open[1]) {
    pollfd p[2] = {{open[0] ? a : -1, POLLIN, 0}, {open[1] ? b : -1, POLLIN, 0}};
    if (::poll(p, 2, 60000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      unsigned char buf[8192];
      const ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got <= 0) {
        open[i] = false;
        ::shutdown(fds[1 - i], SHUT_WR);
        continue;
      }
      if (!sendAll(fds[1 - i], Bytes(buf, buf + got))) open[i] = false;
      if (i != 0) continue;
      fromA.insert(fromA.end(), buf, buf + got);
      while (fromA.size() >= 5) {
        const std::size_t n = std::size_t(fromA[3]) << 8 | fromA[4];
        if (fromA.size() < 5 + n) break;
        if (fromA[0] == type) lengths->push_back(n);
        fromA.erase(fromA.begin(), fromA.begin() + static_cast<long>(5 + n));
      }
    }
  }
}

// Protected application data goes in records whose protected body stays within the
// fragment length: each takes the fragment length less what its protection adds.
TEST(ApplicationRecords, StayWithinTheFragmentLengthOnceProtected) {
  for (int minor : {1, 3}) {
    const int t12 = minor == 3 ? NTX_TRUE : NTX_FALSE, t10 = minor == 1 ? NTX_TRUE : NTX_FALSE;
    const int list = minor == 3 ? NTX_TLSV12_CIPHER_SPECS_EX : NTX_TLSV10_CIPHER_SPECS_EX;
    EngineEnv server(NTX_SERVER_SESSION, "rsasrv", t12, NTX_FALSE, t10);
    EngineEnv client(NTX_CLIENT_SESSION, "", t12, NTX_FALSE, t10);
    for (EngineEnv* e : {&server, &client})
      EXPECT_EQ(ntx_attribute_set_buffer(e->env, list, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
    ASSERT_EQ(server.init(), 0);
    ASSERT_EQ(client.init(), 0);
    int cs[2], ss[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, cs), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ss), 0);
    std::vector<std::size_t> lengths;
    std::thread middle([&] { relay(cs[1], ss[1], 23, &lengths); });
    const std::string data(40000, 'x');
    std::string got;
    {
      EngineConn s(server.env, ss[0]), c(client.env, cs[0]);
      int serverRc = -1;
      std::thread t([&] {
        serverRc = s.init();
        if (serverRc == 0) s.read(got, data.size());
      });
      const int clientRc = c.init();
      if (clientRc == 0) EXPECT_EQ(c.write(data), 0);
      else ::shutdown(cs[0], SHUT_RDWR);
      t.join();
      EXPECT_EQ(clientRc, 0) << minor;
      EXPECT_EQ(serverRc, 0) << minor;
    }
    middle.join();
    ::close(cs[1]);
    ::close(ss[1]);
    EXPECT_EQ(got, data) << minor;
    ASSERT_FALSE(lengths.empty()) << minor;
    for (std::size_t n : lengths) EXPECT_LE(n, 16384u) << minor;
    // TLS 1.0: 16346 at most a record (16 - 2 - 20 less than 16384; the default CBC
    // protection splits nothing); TLS 1.2: 16330 (a 16-byte IV less again).
    EXPECT_EQ(lengths.size(), 3u) << minor;
  }
}

// A client's writes with the byte of its ChangeCipherSpec record made 2.
int wrongChangeCipherSpec(int fd, const void* data, int size, void*) {
  Bytes b(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  for (std::size_t at = 0; at + 5 < b.size();) {
    const std::size_t n = std::size_t(b[at + 3]) << 8 | b[at + 4];
    if (b[at] == 20 && n == 1) b[at + 5] = 2;
    at += 5 + n;
  }
  return sendAll(fd, b) ? size : -1;
}

// A ChangeCipherSpec whose byte is not 1 draws a fatal handshake_failure.
TEST(ChangeCipherSpecReceived, AWrongByteIsAHandshakeFailure) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION);
  ntx_io_callbacks io = {};
  io.writeCallback = &wrongChangeCipherSpec;
  ASSERT_EQ(ntx_attribute_set_callback(client.env, NTX_IO_CALLBACK, &io), 0);
  ASSERT_EQ(client.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  int serverRc = 0, clientRc = 0;
  {
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    std::thread t([&] { serverRc = s.init(); });
    clientRc = c.init();
    if (clientRc == 0) ::shutdown(fds[1], SHUT_RDWR);
    t.join();
  }
  const std::string messages = sslMessages(trace);
  EXPECT_EQ(serverRc, NTX_ERROR_BAD_MESSAGE);
  EXPECT_NE(clientRc, 0);
  EXPECT_NE(messages.find("Sending alert: level 2 description 40"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("Sending alert: level 2 description 10"), std::string::npos) << messages;
}

}  // namespace certreq
}  // namespace
