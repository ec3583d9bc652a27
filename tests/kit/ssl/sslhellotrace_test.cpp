// The hellos against a scripted peer: a malformed ClientHello is refused with its own
// trace line and code, a ServerHello the client cannot take likewise, and the hello
// traces carry the bytes that went over the wire.
#include <gtest/gtest.h>

#include <thread>

#include "kit/ssl/sslreader.h"
#include "sslengine_fixture.h"

namespace {
namespace hello {

typedef std::vector<unsigned char> Bytes;

Bytes record(int type, const Bytes& body) {
  Bytes r = {static_cast<unsigned char>(type), 3, 3, static_cast<unsigned char>(body.size() >> 8),
             static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// A TLS 1.2 ClientHello body up to its compression methods; tail follows them.
Bytes clientHello(const Bytes& sid, const Bytes& suites, const Bytes& methods, const Bytes& tail) {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  ssl_putVec(b, 1, sid);
  ssl_putVec(b, 2, suites);
  ssl_putVec(b, 1, methods);
  b.insert(b.end(), tail.begin(), tail.end());
  return ssl_message(1, b);
}

bool sendAll(int fd, const Bytes& b) { return ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

// The records a peer sends until it closes, an alert came, or a handshake message of
// type last (0: none) arrived; each record whole.
std::vector<Bytes> readRecords(int fd, int last) {
  std::vector<Bytes> out;
  Bytes in;
  for (;;) {
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      out.emplace_back(in.begin(), in.begin() + static_cast<long>(n));
      in.erase(in.begin(), in.begin() + static_cast<long>(n));
      const Bytes& r = out.back();
      if (r[0] == 21) return out;
      if (r[0] == 22 && last)
        for (std::size_t at = 5; at + 4 <= r.size(); at += 4 + (std::size_t(r[at + 1]) << 16 | std::size_t(r[at + 2]) << 8 | r[at + 3]))
          if (r[at] == last) return out;
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return out;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return out;
    in.insert(in.end(), buf, buf + got);
  }
}

std::string hex(const Bytes& b, std::size_t from = 0) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = from; i < b.size(); ++i) {
    s += kDigits[b[i] >> 4];
    s += kDigits[b[i] & 15];
  }
  return s;
}

// How often the SSL component traced exactly text, and whether a line starts with prefix.
int countLines(const std::vector<TraceRecord>& records, const std::string& text) {
  int n = 0;
  for (const TraceRecord& t : records)
    if (t.component == NTXTRACE_COMP_SSL && t.text == text) ++n;
  return n;
}

std::string lineStarting(const std::vector<TraceRecord>& records, const std::string& prefix) {
  for (const TraceRecord& t : records)
    if (t.component == NTXTRACE_COMP_SSL && t.text.rfind(prefix, 0) == 0) return t.text;
  return "";
}

const Bytes kSuite = {0x00, 0x2F};  // TLS_RSA_WITH_AES_128_CBC_SHA

struct ServerRow {
  const char* name;
  Bytes hello;        // the ClientHello message
  const char* trace;  // the line it must give
  int code;           // the handshake's public code
  int alert;          // the alert description the client gets (-1: none sent)
};

void PrintTo(const ServerRow& r, std::ostream* os) { *os << r.name; }

std::vector<ServerRow> serverRows() {
  return {
    {"OneByteAfterTheMethods", clientHello({}, kSuite, {0}, {0x00}), "Client hello badly formated", 415, -1},
    {"ExtensionsLongerThanTheHello", clientHello({}, kSuite, {0}, {0x00, 0x09, 0xFF, 0x01}), "Client hello badly formated",
     415, -1},
    {"BytesAfterTheExtensions", clientHello({}, kSuite, {0}, {0x00, 0x00, 0xAA}),
     "Client hello has extra data following extensions", 415, -1},
    {"NoUsableCompressionMethod", clientHello({}, kSuite, {2}, {}), "client hello badly formated,- no usable compression spec",
     415, 40},
    {"NoCommonCipher", clientHello({}, {0x00, 0x04}, {0}, {}), "Could not find matching cipher.", 402, 40},
  };
}

class MalformedClientHello : public ::testing::TestWithParam<ServerRow> {};

TEST_P(MalformedClientHello, IsRefusedWithItsTraceAndCode) {
  const ServerRow& r = GetParam();
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  EngineConn conn(env.env, fds[0]);
  std::vector<Bytes> answer;
  std::thread peer([&] {
    if (sendAll(fds[1], record(22, r.hello))) answer = readRecords(fds[1], 14);
    ::shutdown(fds[1], SHUT_WR);
  });
  const int rc = conn.init();
  // The peer reads to the end of what the server wrote.
  ::shutdown(fds[0], SHUT_RDWR);
  peer.join();
  ::close(fds[1]);
  EXPECT_EQ(rc, r.code);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(countLines(records, r.trace), 1) << r.trace;
  if (r.alert >= 0) {
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), (Bytes{21, 3, 3, 0, 2, 2, static_cast<unsigned char>(r.alert)}));
  } else {
    for (const Bytes& b : answer) EXPECT_NE(b.at(0), 21) << "an alert was sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedClientHello, ::testing::ValuesIn(serverRows()),
                         [](const ::testing::TestParamInfo<ServerRow>& i) { return std::string(i.param.name); });

// A hello the server takes: DEFLATE offered to a server without it gives null
// compression, and the traces show the received and the sent hello as they went.
TEST(ClientHelloAccepted, DeflateOfferedToAServerWithoutItGivesNullAndTheHellosAreTraced) {
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  EngineConn conn(env.env, fds[0]);
  const Bytes ch = clientHello({}, kSuite, {1, 0}, {});
  std::vector<Bytes> answer;
  std::thread peer([&] {
    if (sendAll(fds[1], record(22, ch))) answer = readRecords(fds[1], 14);
    ::shutdown(fds[1], SHUT_WR);
  });
  EXPECT_NE(conn.init(), 0);
  peer.join();
  ::close(fds[1]);
  ASSERT_FALSE(answer.empty());
  const Bytes& first = answer.front();
  ASSERT_GE(first.size(), 5u + 4 + 2 + 32 + 1);
  ASSERT_EQ(first[5], 2);  // ServerHello
  const std::size_t sidAt = 5 + 4 + 2 + 32;
  const std::size_t suiteAt = sidAt + 1 + first[sidAt];
  ASSERT_GT(first.size(), suiteAt + 2);
  EXPECT_EQ(first[suiteAt], 0x00);
  EXPECT_EQ(first[suiteAt + 1], 0x2F);
  EXPECT_EQ(first[suiteAt + 2], 0);  // compression: null
  const std::size_t serverHelloLength = 4 + (std::size_t(first[6]) << 16 | std::size_t(first[7]) << 8 | first[8]);
  const Bytes serverHello(first.begin() + 5, first.begin() + 5 + static_cast<long>(serverHelloLength));
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(countLines(records, "V3 Client Hello: " + hex(ch)), 1);
  EXPECT_EQ(countLines(records, "Send ServerHello: " + hex(serverHello)), 1);
  EXPECT_EQ(countLines(records, "New session"), 1);
}

// A session id longer than 32 bytes is read by its own length like any other: no
// session has it, so the hello gets a full handshake under a new id of the server's.
TEST(ClientHelloAccepted, ASessionIdOverThirtyTwoBytesGetsANewSession) {
  for (const std::size_t length : {std::size_t{33}, std::size_t{255}}) {
    EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
    ASSERT_EQ(env.init(), 0);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    KitTraceCapture trace;
    EngineConn conn(env.env, fds[0]);
    const Bytes offered(length, 7);
    std::vector<Bytes> answer;
    std::thread peer([&] {
      if (sendAll(fds[1], record(22, clientHello(offered, kSuite, {0}, {})))) answer = readRecords(fds[1], 14);
      ::shutdown(fds[1], SHUT_WR);
    });
    EXPECT_NE(conn.init(), 0);  // the peer stops after the server's flight
    peer.join();
    ::close(fds[1]);
    ASSERT_FALSE(answer.empty()) << length;
    const Bytes& first = answer.front();
    const std::size_t sidAt = 5 + 4 + 2 + 32;
    ASSERT_GT(first.size(), sidAt) << length;
    ASSERT_EQ(first[5], 2) << length;  // ServerHello
    const std::size_t sidLength = first[sidAt];
    ASSERT_GT(sidLength, 0u) << length;
    ASSERT_GE(first.size(), sidAt + 1 + sidLength) << length;
    EXPECT_NE(Bytes(first.begin() + sidAt + 1, first.begin() + static_cast<long>(sidAt + 1 + sidLength)), offered)
        << length;
    // The whole flight went, to its ServerHelloDone.
    const Bytes done = {14, 0, 0, 0};
    const Bytes& last = answer.back();
    EXPECT_TRUE(last.size() >= 4 && Bytes(last.end() - 4, last.end()) == done) << length;
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(countLines(records, "New session"), 1) << length;
    EXPECT_EQ(countLines(records, "Client hello badly formated"), 0) << length;
  }
}

// The client against a scripted server: the ServerHello answering its hello.
struct ClientRow {
  const char* name;
  Bytes sid;
  Bytes suite;
  int compression;
  std::vector<const char*> traces;  // lines it must give
  int code;                         // the public code; 0: any failure (the peer stops after the hello)
  Bytes after = {};                 // a message sent after the ServerHello
  const char* clientSuites = "TLS_RSA_WITH_AES_128_CBC_SHA";
  const char* label = "";    // the client's own key
  const char* sigAlgs = "";  // the client's signature-algorithm list
};

void PrintTo(const ClientRow& r, std::ostream* os) { *os << r.name; }

// The server's Certificate (its real chain, so that the client takes it), then next.
Bytes certificateThen(const Bytes& next) {
  const std::string der = kitFile(engineMaterial().dir, "rsasrv.der");
  Bytes entry;
  ssl_putVec(entry, 3, Bytes(der.begin(), der.end()));
  Bytes list;
  ssl_putVec(list, 3, entry);
  Bytes out = ssl_message(11, list);
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

// The Certificate and a CertificateRequest of the types given (TLS 1.2: one pair, no
// CA names).
Bytes certificateAndRequest(const Bytes& types, const Bytes& pairs = {4, 1}) {
  Bytes out = certificateThen({});
  Bytes request;
  ssl_putVec(request, 1, types);
  ssl_putVec(request, 2, pairs);
  ssl_putVec(request, 2, Bytes{});
  const Bytes m = ssl_message(13, request);
  out.insert(out.end(), m.begin(), m.end());
  return out;
}

std::vector<ClientRow> clientRows() {
  return {
    {"DeflateNotOffered", Bytes(32, 5), kSuite, 1, {"Bad compression method selected"}, 415},
    {"SuiteNotOffered", Bytes(32, 5), {0x00, 0x04}, 0, {"received cipherspec is not supported at this end"}, 415},
    {"UnknownCompression", Bytes(32, 5), kSuite, 2, {"Bad compression method selected"}, 415},
    {"NewSessionWithAnId", Bytes(32, 5), kSuite, 0, {"Server supplied a SID", "Client NOT using a cached session", "New session"}, 0},
    {"NewSessionWithoutAnId", {}, kSuite, 0, {"A new session", "New session"}, 0},
    {"CertificateBodyAndListDisagree", {}, kSuite, 0, {"Badly formated handshake message"}, 410,
     ssl_message(11, Bytes{0, 0, 9, 1, 2, 3})},
    {"CertificateLeafLongerThanItsList", {}, kSuite, 0, {"Badly formatted handshake message"}, 410,
     ssl_message(11, Bytes{0, 0, 5, 0, 0, 9, 1, 2})},
    {"RequestOfATypeNoKeyOfOursAnswers", {}, kSuite, 0, {"Unsupported certificate type requested."}, 405,
     certificateAndRequest({2, 64})},
    {"RequestWithAnEmptyCaList", {}, kSuite, 0, {"Empty DN List"}, 0, certificateAndRequest({1})},
    {"RequestWithoutPairsForOurCertificate", {}, kSuite, 0, {"No matching alg for certificate "}, 404,
     [] {
       Bytes b = certificateAndRequest({1}, {});
       const Bytes done = ssl_message(14, {});
       b.insert(b.end(), done.begin(), done.end());
       return b;
     }(),
     "TLS_RSA_WITH_AES_128_CBC_SHA", "client"},
    {"ServerCertificateSignedOutsideOurPairs", {}, kSuite, 0, {" Checking Signature Alg on: CN=localhost", "!goodtogo"}, 414,
     certificateThen({}), "TLS_RSA_WITH_AES_128_CBC_SHA", "", "NTX_TLS_SIGALG_ECDSA_WITH_SHA384"},
    {"KeyExchangeOfTwoBytes", {}, {0xC0, 0x13}, 0, {"Badly formated handshake message"}, 410,
     certificateThen(ssl_message(12, Bytes{3, 0})), "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    {"KeyExchangePointPastTheBody", {}, {0xC0, 0x13}, 0, {"message has wrong length."}, 415,
     certificateThen(ssl_message(12, Bytes{3, 0, 23, 65, 4, 1, 2, 3})), "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
  };
}

class ServerHelloAnswer : public ::testing::TestWithParam<ClientRow> {};

TEST_P(ServerHelloAnswer, GivesItsTracesAndCode) {
  const ClientRow& r = GetParam();
  EngineEnv env(NTX_CLIENT_SESSION, r.label);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, r.clientSuites, 0), 0);
  if (*r.sigAlgs) {
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG, r.sigAlgs, 0), 0);
  }
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  EngineConn conn(env.env, fds[0]);
  std::vector<Bytes> got;
  std::thread peer([&] {
    got = readRecords(fds[1], 1);
    Bytes b = {3, 3};
    for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(100 + i));
    ssl_putVec(b, 1, r.sid);
    b.insert(b.end(), r.suite.begin(), r.suite.end());
    b.push_back(static_cast<unsigned char>(r.compression));
    Bytes flight = ssl_message(2, b);
    flight.insert(flight.end(), r.after.begin(), r.after.end());
    if (!got.empty()) sendAll(fds[1], record(22, flight));
    ::shutdown(fds[1], SHUT_WR);
  });
  const int rc = conn.init();
  peer.join();
  // A ServerHello the client refuses (415 with nothing after it) gets no alert.
  if (r.code == 415 && r.after.empty()) {
    ::shutdown(fds[0], SHUT_RDWR);
    for (const Bytes& b : readRecords(fds[1], -1)) EXPECT_NE(b.at(0), 21) << "an alert was sent";
  }
  ::close(fds[1]);
  if (r.code) {
    EXPECT_EQ(rc, r.code);
  } else {
    EXPECT_NE(rc, 0);
  }
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* t : r.traces) EXPECT_EQ(countLines(records, t), 1) << t;
  // The hello that went out is the one traced.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(lineStarting(records, "V3 Client Hello Sent: "), "V3 Client Hello Sent: " + hex(got.front(), 5));
  // The renegotiation signal leads the suites: 00 FF, then the one enabled suite.
  const Bytes& hello = got.front();
  const std::size_t suitesAt = 5 + 4 + 2 + 32 + 1 + hello[5 + 4 + 2 + 32];
  ASSERT_GT(hello.size(), suitesAt + 4);
  EXPECT_EQ(Bytes(hello.begin() + static_cast<long>(suitesAt), hello.begin() + static_cast<long>(suitesAt) + 4),
            (Bytes{0x00, 0x04, 0x00, 0xFF}));
  EXPECT_EQ(countLines(records, "Direct V3 hello check cache"), 1);
  EXPECT_EQ(countLines(records, "Session NOT found in cache"), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerHelloAnswer, ::testing::ValuesIn(clientRows()),
                         [](const ::testing::TestParamInfo<ClientRow>& i) { return std::string(i.param.name); });

// A server that does not take the offered session: its empty session id removes the
// session from the client's cache, so the next connection finds none to offer.
TEST(ClientResumption, AServerWithoutACacheMakesTheClientForgetTheSession) {
  const EngineMaterial& m = engineMaterial();
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_256_CBC_SHA", 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  ASSERT_EQ(env.init(), 0);
  const char peerId[] = "server-one";
  const auto connect = [&](int port) {
    EngineConn c(env.env, connectLoopback(port));
    EXPECT_EQ(ntx_attribute_set_buffer(c.conn, NTX_PEER_ID, peerId, 10), 0);
    EXPECT_EQ(c.init(), 0);
    EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  };
  {
    OpensslServer caching({"-naccept", "1", "-cert", "rsasrv.pem", "-key", "rsasrv.key"}, m.dir.path());
    ASSERT_GT(caching.port, 0);
    connect(caching.port);
    EXPECT_EQ(caching->finish(), 0) << caching->seen;
  }
  OpensslServer forgetful({"-naccept", "2", "-no_cache", "-cert", "rsasrv.pem", "-key", "rsasrv.key"}, m.dir.path());
  ASSERT_GT(forgetful.port, 0);
  {
    KitTraceCapture trace;
    connect(forgetful.port);
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(countLines(records, "Session found in cache"), 1);
    EXPECT_EQ(countLines(records, "Server does not want to resume"), 1);
    EXPECT_EQ(countLines(records, "New session"), 1);
  }
  KitTraceCapture trace;
  connect(forgetful.port);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(countLines(records, "Session NOT found in cache"), 1);
  EXPECT_EQ(countLines(records, "A new session"), 1);
  EXPECT_EQ(forgetful->finish(), 0) << forgetful->seen;
}

// The server's session-type callback is offered each resumption (508 for a session
// made without a client certificate, with the session id in Base64); answering 509
// makes it a full handshake that asks for the client's certificate.
std::vector<std::pair<int32_t, std::string>> g_offered;
int32_t g_answer = 0;  // 0: the type as offered

void answerSessionType(int32_t* type, const char* text) {
  g_offered.emplace_back(*type, text);
  if (g_answer) *type = g_answer;
}

struct TypeRow {
  const char* name;
  int32_t answer;
  int secondSid;  // NTX_SID_FIRST of the second connection: 516 new, 517 resumed
};

void PrintTo(const TypeRow& r, std::ostream* os) { *os << r.name; }

class SessionTypeCallback : public ::testing::TestWithParam<TypeRow> {};

TEST_P(SessionTypeCallback, IsOfferedTheResumptionAndMayAskForACertificate) {
  const TypeRow& r = GetParam();
  g_offered.clear();
  g_answer = r.answer;
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  EngineEnv client(NTX_CLIENT_SESSION, "client");
  for (EngineEnv* e : {&server, &client})
    EXPECT_EQ(ntx_attribute_set_buffer(e->env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  EXPECT_EQ(ntx_attribute_set_callback(server.env, NTX_SESSION_TYPE_CALLBACK, reinterpret_cast<void*>(&answerSessionType)), 0);
  ASSERT_EQ(server.init(), 0);
  ASSERT_EQ(client.init(), 0);
  int sids[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    EXPECT_EQ(ntx_attribute_set_buffer(c.conn, NTX_PEER_ID, "server-one", 10), 0);
    int serverRc = -1;
    std::thread t([&] { serverRc = s.init(); });
    const int clientRc = c.init();
    if (clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
    t.join();
    ASSERT_EQ(clientRc, 0);
    ASSERT_EQ(serverRc, 0);
    EXPECT_EQ(ntx_attribute_get_enum(c.conn, NTX_SID_FIRST, &sids[i]), 0);
    EXPECT_EQ(g_offered.size(), static_cast<std::size_t>(i)) << "only a resumption is offered";
  }
  EXPECT_EQ(sids[0], 516);
  EXPECT_EQ(sids[1], r.secondSid);
  ASSERT_EQ(g_offered.size(), 1u);
  EXPECT_EQ(g_offered[0].first, NTX_SERVER_SESSION);
  EXPECT_EQ(g_offered[0].second.size(), 44u);
  EXPECT_EQ(g_offered[0].second.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  g_answer = 0;
}

INSTANTIATE_TEST_SUITE_P(Answers, SessionTypeCallback,
                         ::testing::Values(TypeRow{"KeepsTheType", 0, 517}, TypeRow{"AsksForTheCertificate", NTX_SERVER_SESSION_WITH_CL_AUTH, 516}),
                         [](const ::testing::TestParamInfo<TypeRow>& i) { return std::string(i.param.name); });

}  // namespace hello
}  // namespace

namespace {

// The suites of a traced ClientHello ("V3 Client Hello Sent: " and the message in hex).
std::string tracedSuites(const std::string& line) {
  const std::string m = line.substr(std::string("V3 Client Hello Sent: ").size());
  const std::size_t sidAt = 2 * (4 + 2 + 32);
  if (m.size() < sidAt + 2) return "";
  const std::size_t sid = std::stoul(m.substr(sidAt, 2), nullptr, 16);
  const std::size_t at = sidAt + 2 + 2 * sid;
  if (m.size() < at + 4) return "";
  const std::size_t n = std::stoul(m.substr(at, 4), nullptr, 16);
  return m.substr(at + 4, 2 * n);
}

// A renegotiation the server never protected (it looks for no indication) still carries
// the signal suite first, as the first hello did.
TEST(ClientHelloSignal, AnUnprotectedRenegotiationSendsTheSignalSuite) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  ASSERT_EQ(ntx_attribute_set_enum(server.env, NTX_EXTENDED_RENEGOTIATION_INDICATION_ENABLE, NTX_FALSE), 0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  ASSERT_EQ(client.init(), 0);
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  std::thread t([&] {
    if (s.init() != 0) return;
    std::string got;
    s.read(got, 5);
  });
  KitTraceCapture trace;
  const int clientRc = c.init();
  if (clientRc == 0) ntx_secure_soc_misc(c.conn, NTX_REHANDSHAKE_NEW_SESSION);
  ::shutdown(fds[1], SHUT_RDWR);
  ::shutdown(fds[0], SHUT_RDWR);
  t.join();
  ASSERT_EQ(clientRc, 0);
  std::vector<std::string> hellos;
  for (const TraceRecord& r : trace.stop())
    if (r.component == NTXTRACE_COMP_SSL && r.text.rfind("V3 Client Hello Sent: ", 0) == 0) hellos.push_back(r.text);
  ASSERT_EQ(hellos.size(), 2u);
  EXPECT_EQ(tracedSuites(hellos[0]).substr(0, 4), "00ff");
  EXPECT_EQ(tracedSuites(hellos[1]).substr(0, 4), "00ff") << "the renegotiation's hello";
}

}  // namespace
