// The engine against a scripted peer over a socketpair: hand-built records and
// handshake messages that a sound engine refuses, each with the alert it sends and
// the code the call returns.  Also the premaster check that must not tell a
// tampered key exchange from a wrong premaster.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/ssl/sslreader.h"
#include "sslengine_fixture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes record(int type, const Bytes& body, int minor = 3) {
  Bytes r = {static_cast<unsigned char>(type), 3, static_cast<unsigned char>(minor),
             static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

Bytes message(int type, const Bytes& body) { return ssl_message(type, body); }

Bytes extension(uint32_t type, const Bytes& body) {
  Bytes e;
  ssl_put16(e, type);
  ssl_putVec(e, 2, body);
  return e;
}

// A TLS 1.2 ClientHello offering the suites, with the extension block given.
Bytes clientHello(const std::vector<uint32_t>& suites, const Bytes& extensions) {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  b.push_back(0);
  Bytes list;
  for (uint32_t s : suites) ssl_put16(list, s);
  ssl_putVec(b, 2, list);
  b.push_back(1);
  b.push_back(0);
  if (!extensions.empty()) ssl_putVec(b, 2, extensions);
  return message(1, b);
}

void sendAll(int fd, const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

// Reads records until an alert (its description) or the end (-1), within 60 s.
// Handshake records seen on the way are appended to seen.
int readUntilAlert(int fd, Bytes* seen = nullptr) {
  Bytes in;
  for (;;) {
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      if (in[0] == 21) return in.size() >= 7 ? in[6] : -1;
      if (seen) seen->insert(seen->end(), in.begin(), in.begin() + static_cast<long>(n));
      in.erase(in.begin(), in.begin() + static_cast<long>(n));
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return -1;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return -1;
    in.insert(in.end(), buf, buf + got);
  }
}

// Reads whole records until a handshake record holds a message of the type.
bool readUntilMessage(int fd, int type) {
  Bytes in;
  for (;;) {
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      if (in[0] == 22) {
        // Messages inside the record (flights are one message a record here).
        if (n > 5 && in[5] == type) return true;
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

// Our server on one end of a socketpair, its handshake in a thread.
struct ServerSide {
  EngineEnv env;
  int fds[2] = {-1, -1};
  std::unique_ptr<EngineConn> conn;
  std::thread thread;
  std::atomic<int> rc{-1};
  // With stapling, status requests are answered (an OCSP URL is set).
  // setup, when given, sets more of the environment before it is initialised.
  explicit ServerSide(int sessionType = NTX_SERVER_SESSION, bool stapling = false,
                      const std::function<void(ntx_handle)>& setup = {})
      : env(sessionType, "rsasrv") {
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                       "TLS_RSA_WITH_AES_128_CBC_SHA,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0),
              0);
    if (setup) setup(env.env);
    if (stapling) {
      EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, NTX_TRUE), 0);
      EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_OCSP_URL, "http://127.0.0.1:1/", 0), 0);
    }
    EXPECT_EQ(env.init(), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    conn.reset(new EngineConn(env.env, fds[0]));
    thread = std::thread([this] { rc = conn->init(); });
  }
  int peer() const { return fds[1]; }
  int finish() {
    thread.join();
    return rc;
  }
  ~ServerSide() {
    if (thread.joinable()) {
      ::shutdown(fds[1], SHUT_RDWR);
      thread.join();
    }
    conn.reset();
    ::close(fds[1]);
  }
};

struct HelloFault {
  const char* name;
  Bytes extensions;
  int alert;
  int rc;
};

class ServerHelloFaults : public ::testing::TestWithParam<HelloFault> {};

TEST_P(ServerHelloFaults, AreRefusedWithTheirAlert) {
  const HelloFault& f = GetParam();
  ServerSide s;
  sendAll(s.peer(), record(22, clientHello({0x002F}, f.extensions)));
  EXPECT_EQ(readUntilAlert(s.peer()), f.alert);
  EXPECT_EQ(s.finish(), f.rc);
}

const HelloFault kHelloFaults[] = {
  // The same extension twice: both are taken, and the second meets the protection the
  // first one set.
  {"RepeatedExtension", [] {
     Bytes e = extension(0xFF01, {0});
     Bytes twice = e;
     twice.insert(twice.end(), e.begin(), e.end());
     return twice;
   }(),
   40, NTX_ERROR_BAD_MESSAGE},
  // renegotiation_info longer than one byte whose length does not cover the rest (one
  // byte alone stands for an empty info, whatever it says).
  {"RenegotiationInfoLengthNotCoveringItsBody", extension(0xFF01, {5, 0}), 50, NTX_ERROR_BAD_MESSAGE},
  {"RenegotiationInfoWithVerifyDataOnAFirstHandshake", extension(0xFF01, {2, 1, 2}), 40, NTX_ERROR_BAD_MESSAGE},
  {"ExtensionLongerThanTheBlock", Bytes{0xFF, 0x01, 0x00, 0x09, 0x00}, 50, NTX_ERROR_BAD_MESSAGE},
  {"MaxFragmentCodeOutOfRange", extension(1, {9}), 47, NTX_ERROR_BAD_MESSAGE},
};

INSTANTIATE_TEST_SUITE_P(Rows, ServerHelloFaults, ::testing::ValuesIn(kHelloFaults),
                         [](const ::testing::TestParamInfo<HelloFault>& i) { return std::string(i.param.name); });

// Status requests and extended random blocks to a server that answers status requests.
class StatusRequestFaults : public ::testing::TestWithParam<HelloFault> {};

TEST_P(StatusRequestFaults, AreRefusedWithTheirAlert) {
  const HelloFault& f = GetParam();
  ServerSide s(NTX_SERVER_SESSION, true);
  sendAll(s.peer(), record(22, clientHello({0x002F}, f.extensions)));
  EXPECT_EQ(readUntilAlert(s.peer()), f.alert);
  EXPECT_EQ(s.finish(), f.rc);
}

const HelloFault kStatusRequestFaults[] = {
  {"BodyTooShort", extension(5, {1, 0}), 50, NTX_ERROR_BAD_MESSAGE},
  {"StatusTypeNotOcsp", extension(5, {2, 0, 0, 0, 0}), 47, NTX_ERROR_BAD_MESSAGE},
  {"ResponderListLongerThanTheBody", extension(5, {1, 0, 9, 0, 0}), 47, NTX_ERROR_BAD_MESSAGE},
  {"RequestExtensionsLongerThanTheBody", extension(5, {1, 0, 0, 0, 9}), 47, NTX_ERROR_BAD_MESSAGE},
  {"RequestExtensionsNotDer", extension(5, {1, 0, 0, 0, 2, 1, 2}), 50, NTX_ERROR_BAD_MESSAGE},
  {"ExtendedRandomOfOneByte", extension(100, {7}), 50, NTX_ERROR_BAD_MESSAGE},
};

INSTANTIATE_TEST_SUITE_P(Rows, StatusRequestFaults, ::testing::ValuesIn(kStatusRequestFaults),
                         [](const ::testing::TestParamInfo<HelloFault>& i) { return std::string(i.param.name); });

// ClientHello bodies field by field: each cut short or overlong where a field ends,
// and the forms a server takes.  Alert 0: the server's first flight comes.
Bytes helloRandom() {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  return b;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

struct HelloBody {
  const char* name;
  Bytes body;
  bool criticalServer;  // the server refuses a hello with neither the extension nor the signal suite
  bool indicationOff;   // the server does not look for the signal suite
  int alert;            // 0: answered; -1: refused without an alert
  int rc;
};

class ClientHelloBodies : public ::testing::TestWithParam<HelloBody> {};

TEST_P(ClientHelloBodies, AreReadFieldByField) {
  const HelloBody& h = GetParam();
  ServerSide s(NTX_SERVER_SESSION, false, [&h](ntx_handle env) {
    if (h.criticalServer) {
      EXPECT_EQ(ntx_attribute_set_enum(env, NTX_EXTENDED_RENEGOTIATION_CRITICAL_SERVER, 1), 0);
    }
    if (h.indicationOff) {
      EXPECT_EQ(ntx_attribute_set_enum(env, NTX_EXTENDED_RENEGOTIATION_INDICATION_ENABLE, 0), 0);
    }
  });
  sendAll(s.peer(), record(22, message(1, h.body)));
  if (h.alert == 0) {
    EXPECT_TRUE(readUntilMessage(s.peer(), 14));
    return;
  }
  if (h.alert < 0) {
    // A hello that cannot be read is dropped without an alert.
    EXPECT_EQ(s.finish(), h.rc);
    ::shutdown(s.fds[0], SHUT_RDWR);
    EXPECT_EQ(readUntilAlert(s.peer()), -1) << "an alert was sent";
    return;
  }
  EXPECT_EQ(readUntilAlert(s.peer()), h.alert);
  EXPECT_EQ(s.finish(), h.rc);
}

const Bytes kNoSid = {0};
const Bytes kOneSuite = {0, 2, 0, 0x2F};
const Bytes kNull = {1, 0};

// The public code of a missing renegotiation indication.
constexpr int kNoRenegotiationInfo = 443;

const HelloBody kHelloBodies[] = {
  {"NoExtensionBlock", joined({helloRandom(), kNoSid, kOneSuite, kNull}), false, false, 0, 0},
  {"EmptyExtensionBlock", joined({helloRandom(), kNoSid, kOneSuite, kNull, {0, 0}}), false, false, 0, 0},
  {"SessionIdOf32", joined({helloRandom(), {32}, Bytes(32, 7), kOneSuite, kNull}), false, false, 0, 0},
  {"NullAfterDeflate", joined({helloRandom(), kNoSid, kOneSuite, {2, 1, 0}}), false, false, 0, 0},
  {"PartOfTheRandom", [] {
     Bytes b = helloRandom();
     b.resize(20);
     return b;
   }(), false, false, -1, NTX_ERROR_BAD_PEER},
  {"NoSessionIdLength", helloRandom(), false, false, -1, NTX_ERROR_BAD_PEER},
  // A longer id is read by its own length; no session has it.
  {"SessionIdOf33", joined({helloRandom(), {33}, Bytes(33, 7), kOneSuite, kNull}), false, false, 0, 0},
  {"SessionIdOf255", joined({helloRandom(), {255}, Bytes(255, 7), kOneSuite, kNull}), false, false, 0, 0},
  {"SessionIdOf255PastTheEnd", joined({helloRandom(), {255}, Bytes(254, 7)}), false, false, -1, NTX_ERROR_BAD_PEER},
  {"SessionIdPastTheEnd", joined({helloRandom(), {5, 1, 2}}), false, false, -1, NTX_ERROR_BAD_PEER},
  {"SessionIdThenOneByte", joined({helloRandom(), kNoSid, {0}}), false, false, -1, NTX_ERROR_BAD_PEER},
  // An empty suite list is read whole and finds no suite in common.
  {"EmptySuiteList", joined({helloRandom(), kNoSid, {0, 0}, kNull}), false, false, 40, NTX_ERROR_NO_CIPHERS},
  {"OddSuiteList", joined({helloRandom(), kNoSid, {0, 3, 0, 0x2F, 0}, kNull}), false, false, -1, NTX_ERROR_BAD_PEER},
  {"SuitesPastTheEnd", joined({helloRandom(), kNoSid, {0, 4, 0, 0x2F}}), false, false, -1, NTX_ERROR_BAD_PEER},
  {"NoMethodCount", joined({helloRandom(), kNoSid, kOneSuite}), false, false, -1, NTX_ERROR_BAD_PEER},
  // No compression methods at all: the method stays null and the hello is answered.
  {"NoMethods", joined({helloRandom(), kNoSid, kOneSuite, {0}}), false, false, 0, 0},
  {"MethodsPastTheEnd", joined({helloRandom(), kNoSid, kOneSuite, {3, 0}}), false, false, -1, NTX_ERROR_BAD_PEER},
  {"OneByteAfterTheMethods", joined({helloRandom(), kNoSid, kOneSuite, kNull, {0}}), false, false, -1,
   NTX_ERROR_BAD_PEER},
  {"ExtensionBlockPastTheEnd", joined({helloRandom(), kNoSid, kOneSuite, kNull, {0, 5, 0, 0}}), false, false, -1,
   NTX_ERROR_BAD_PEER},
  {"BytesAfterTheExtensionBlock", joined({helloRandom(), kNoSid, kOneSuite, kNull, {0, 0, 7}}), false, false, -1,
   NTX_ERROR_BAD_PEER},
  // DEFLATE alone is taken and forced to null (the server's DEFLATE is off).
  {"OnlyDeflate", joined({helloRandom(), kNoSid, kOneSuite, {1, 1}}), false, false, 0, 0},
  {"SignalSuiteToACriticalServer", joined({helloRandom(), kNoSid, {0, 4, 0, 0x2F, 0, 0xFF}, kNull}), true, false, 0,
   0},
  {"SignalBytesAcrossTwoSuites", joined({helloRandom(), kNoSid, {0, 4, 0x12, 0, 0xFF, 0x2F}, kNull}), true, false,
   40, kNoRenegotiationInfo},
  {"NoSignalToACriticalServer", joined({helloRandom(), kNoSid, kOneSuite, kNull}), true, false, 40,
   kNoRenegotiationInfo},
  {"SignalSuiteNotLookedFor", joined({helloRandom(), kNoSid, {0, 4, 0, 0x2F, 0, 0xFF}, kNull}), true, true, 40,
   kNoRenegotiationInfo},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClientHelloBodies, ::testing::ValuesIn(kHelloBodies),
                         [](const ::testing::TestParamInfo<HelloBody>& i) { return std::string(i.param.name); });

TEST(ServerFaults, ASecondClientHelloWhileNegotiatingStartsTheHandshakeAgain) {
  {
    // Answered by a whole new flight, with no alert; the second hello is held to the
    // same checks as a first (a malformed one is dropped as such).
    ServerSide s;
    KitTraceCapture trace;
    sendAll(s.peer(), record(22, clientHello({0x002F}, {})));
    ASSERT_TRUE(readUntilMessage(s.peer(), 14));
    sendAll(s.peer(), record(22, clientHello({0x002F}, {})));
    EXPECT_TRUE(readUntilMessage(s.peer(), 14)) << "no second flight";
    Bytes bad = clientHello({0x002F}, {});
    bad.push_back(0);
    bad[3] = static_cast<unsigned char>(bad[3] + 1);
    sendAll(s.peer(), record(22, bad));
    EXPECT_EQ(s.finish(), NTX_ERROR_BAD_PEER);
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "New session"), 2);
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "RcvClientHello bad return."), 1);
  }
  {
    // Not a way back to an older version: its record, of another version than the
    // one negotiated, is refused before its hello is read, with no alert.
    ServerSide s;
    sendAll(s.peer(), record(22, clientHello({0x002F}, {})));
    ASSERT_TRUE(readUntilMessage(s.peer(), 14));
    sendAll(s.peer(), record(22, clientHello({0x002F}, {}), 0));
    EXPECT_EQ(s.finish(), 504);
    pollfd p = {s.peer(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the server wrote after the refused record";
  }
}

TEST(ServerFaults, AnUnsolicitedClientCertificateIsUnexpected) {
  ServerSide s;
  sendAll(s.peer(), record(22, clientHello({0x002F}, {})));
  ASSERT_TRUE(readUntilMessage(s.peer(), 14));
  Bytes list;
  ssl_putVec(list, 3, Bytes());
  sendAll(s.peer(), record(22, message(11, list)));
  EXPECT_EQ(readUntilAlert(s.peer()), 10);
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_MESSAGE);
}

// Handshake, alert and cipher-change records are never empty: each such record,
// before the hello or after it, is an unexpected message, not an SSLv2 record.
TEST(ServerFaults, EmptyRecordsOfTypesThatCarryBytesAreUnexpected) {
  const struct {
    const char* name;
    bool helloFirst;
    int type;
  } rows[] = {
      {"empty handshake record first", false, 22}, {"empty alert record first", false, 21},
      {"empty cipher-change record first", false, 20}, {"empty handshake record after the hello", true, 22},
      {"empty alert record after the hello", true, 21}, {"empty cipher-change record after the hello", true, 20},
  };
  for (const auto& r : rows) {
    ServerSide s;
    if (r.helloFirst) sendAll(s.peer(), record(22, clientHello({0x002F}, {})));
    sendAll(s.peer(), record(r.type, {}));
    EXPECT_EQ(readUntilAlert(s.peer()), 10) << r.name;
    EXPECT_EQ(s.finish(), NTX_ERROR_BAD_MESSAGE) << r.name;
  }
}

// A record's 16-bit length is its only bound: a hello in a record of 20000 bytes (an
// extension of a type not known, skipped) is read and answered.
TEST(ServerFaults, ALongRecordIsReadWhole) {
  ServerSide s;
  Bytes ext = {0xFA, 0xCE};
  ssl_putVec(ext, 2, Bytes(20000, 0));
  sendAll(s.peer(), record(22, clientHello({0x002F}, ext)));
  EXPECT_TRUE(readUntilMessage(s.peer(), 14));
}

TEST(ServerFaults, AHandshakeMessageMayNotGoOnInAnotherContentType) {
  ServerSide s;
  const Bytes hello = clientHello({0x002F}, {});
  sendAll(s.peer(), record(22, Bytes(hello.begin(), hello.begin() + 20)));
  sendAll(s.peer(), record(23, Bytes(hello.begin() + 20, hello.end())));
  EXPECT_EQ(readUntilAlert(s.peer()), 10);
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_MESSAGE);
}

TEST(ServerFaults, ATruncatedHelloIsRefusedWithoutAnAlert) {
  ServerSide s;
  Bytes hello = clientHello({0x002F}, {});
  hello.resize(hello.size() - 3);
  hello[3] = static_cast<unsigned char>(hello.size() - 4);
  sendAll(s.peer(), record(22, hello));
  EXPECT_EQ(s.finish(), NTX_ERROR_BAD_PEER);
  ::shutdown(s.fds[0], SHUT_RDWR);
  EXPECT_EQ(readUntilAlert(s.peer()), -1) << "an alert was sent";
}

// The client's second flight passes through this write callback, which may change
// the encrypted premaster before it reaches the server.
std::atomic<int> g_premasterChange{0};  // 0 none, 1 flip a byte, 2 a valid other premaster
std::string g_serverCertificate;

// Every byte handed over is sent before the call returns, so a record never continues in
// a later call; a record that does not fit in the buffer is left alone.
int changingWrite(int fd, const void* data, int size, void*) {
  Bytes b(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  for (std::size_t at = 0; at + 5 < b.size();) {
    const std::size_t n = std::size_t(b[at + 3]) << 8 | b[at + 4];
    if (b[at] == 22 && b[at + 5] == 16 && g_premasterChange != 0 && n >= 4 + 2 + 256 && at + 5 + n <= b.size()) {
      // type 16, length 3, encrypted length 2, then the 256 encrypted bytes.
      unsigned char* enc = b.data() + at + 5 + 4 + 2;
      if (g_premasterChange == 1) {
        enc[100] ^= 0x40;
      } else {
        NTXASNx509Certificate cert;
        NTXASNUtility::setDEREncoding(kitCursor(g_serverCertificate), cert);
        const NTXKRYKey key = NTXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo);
        unsigned char other[48] = {3, 3};
        for (int i = 2; i < 48; ++i) other[i] = static_cast<unsigned char>(i);
        const NTXBuffer e = NTXKRYUtility::encryptData_RSAPKCS(key, NTXASNCBuffer(other, 48), nullptr, nullptr);
        if (e.getLength() == 256) std::memcpy(enc, e.getValue(), 256);
      }
    }
    at += 5 + n;
  }
  for (std::size_t sent = 0; sent < b.size();) {
    const ssize_t w = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
    } else if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      return sent > 0 ? static_cast<int>(sent) : -1;
    }
  }
  return size;
}

struct PremasterRow {
  const char* name;
  int change;
};

class PremasterTest : public ::testing::TestWithParam<PremasterRow> {};

TEST_P(PremasterTest, FailsAtFinishedAlike) {
  g_serverCertificate = kitFile(engineMaterial().dir, "rsasrv.der");
  ServerSide s;
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ntx_io_callbacks io = {};
  io.writeCallback = &changingWrite;
  EXPECT_EQ(ntx_attribute_set_callback(client.env, NTX_IO_CALLBACK, &io), 0);
  ASSERT_EQ(client.init(), 0);
  g_premasterChange = GetParam().change;
  EngineConn c(client.env, ::dup(s.peer()));
  KitTraceCapture trace;
  const int clientRc = c.init();
  const int serverRc = s.finish();
  const std::string messages = sslMessages(trace);
  g_premasterChange = 0;
  // The server's keys differ from the client's: the protected Finished record is the
  // first thing that fails, with bad_record_mac, in both rows alike.
  EXPECT_EQ(serverRc, NTX_ERROR_BAD_MAC) << messages;
  EXPECT_NE(clientRc, 0);
  EXPECT_NE(messages.find("Sending alert: level 2 description 20"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("Sending alert: level 2 description 51"), std::string::npos) << messages;
  // Which check of the premaster failed is never said.
  EXPECT_EQ(messages.find("padding"), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(Rows, PremasterTest, ::testing::Values(PremasterRow{"TamperedKeyExchange", 1},
                                                                PremasterRow{"WellFormedWrongPremaster", 2}),
                         [](const ::testing::TestParamInfo<PremasterRow>& i) { return std::string(i.param.name); });

// A scripted server for our client: it answers the ClientHello with the messages
// given, as plain records.
struct ClientSide {
  EngineEnv env;
  int fds[2] = {-1, -1};
  std::unique_ptr<EngineConn> conn;
  explicit ClientSide(const char* suites = "TLS_RSA_WITH_AES_128_CBC_SHA,TLS_RSA_WITH_RC4_128_MD5")
      : env(NTX_CLIENT_SESSION, "rsasrv") {
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, suites, 0), 0);
  }
  void open() {
    EXPECT_EQ(env.init(), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    conn.reset(new EngineConn(env.env, fds[0]));
  }
  ~ClientSide() {
    conn.reset();
    if (fds[1] >= 0) ::close(fds[1]);
  }
};

Bytes serverHello(uint32_t suite, const Bytes& extensions) {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(0x40 + i));
  b.push_back(0);
  ssl_put16(b, suite);
  b.push_back(0);
  if (!extensions.empty()) ssl_putVec(b, 2, extensions);
  return message(2, b);
}

Bytes certificateMessage(const std::string& der) {
  Bytes entry;
  ssl_putVec(entry, 3, Bytes(der.begin(), der.end()));
  Bytes list;
  ssl_putVec(list, 3, der.empty() ? Bytes() : entry);
  return message(11, list);
}

struct ClientFault {
  const char* name;
  const char* suites;
  std::vector<Bytes> messages;  // what the scripted server sends after the hello
  int alert;
  int rc;
};

std::vector<ClientFault> clientFaults() {
  const std::string der = kitFile(engineMaterial().dir, "rsasrv.der");
  Bytes ske = {3, 0, 23, 1, 4, 0, 0};  // any parameters: refused before they are read
  return {
    // A temporary key for a suite that is not an export suite (the FREAK downgrade).
    {"KeyExchangeMessageForAnRsaSuite", "TLS_RSA_WITH_AES_128_CBC_SHA",
     {serverHello(0x002F, {}), certificateMessage(der), message(12, ske)}, 10, NTX_ERROR_BAD_MESSAGE},
    // No certificate leaves nothing to check the key exchange against.
    {"EmptyServerCertificate", "TLS_RSA_WITH_AES_128_CBC_SHA",
     {serverHello(0x002F, {}), certificateMessage(""), message(14, {})}, 42, NTX_ERROR_BAD_CERT},
    // An MD5 MAC has no place in TLS 1.2: refused at the ServerHello, without an alert
    // (-1), as every suite the client does not take.
    {"Md5SuiteUnderTls12", "TLS_RSA_WITH_AES_128_CBC_SHA,TLS_RSA_WITH_RC4_128_MD5", {serverHello(0x0004, {})}, -1,
     NTX_ERROR_BAD_PEER},
    {"SuiteNotOffered", "TLS_RSA_WITH_AES_128_CBC_SHA", {serverHello(0x0035, {})}, -1, NTX_ERROR_BAD_PEER},
    // A version the client did not enable (TLS 1.1 to a TLS 1.2 client): unexpected_message.
    {"MinorNotEnabled", "TLS_RSA_WITH_AES_128_CBC_SHA",
     {[] {
        Bytes m = serverHello(0x002F, {});
        m[5] = 2;
        return m;
      }()},
     10, NTX_ERROR_BAD_MESSAGE},
    {"UnsolicitedExtension", "TLS_RSA_WITH_AES_128_CBC_SHA", {serverHello(0x002F, extension(35, {}))}, 47,
     NTX_ERROR_BAD_MESSAGE},
    {"RepeatedReplyExtension", "TLS_RSA_WITH_AES_128_CBC_SHA",
     {serverHello(0x002F, [] {
        Bytes e = extension(0xFF01, {0});
        Bytes twice = e;
        twice.insert(twice.end(), e.begin(), e.end());
        return twice;
      }())},
     40, NTX_ERROR_BAD_MESSAGE},
    {"ServerDoneBeforeCertificate", "TLS_RSA_WITH_AES_128_CBC_SHA", {serverHello(0x002F, {}), message(14, {})}, 10,
     NTX_ERROR_BAD_MESSAGE},
  };
}

class ClientFaults : public ::testing::TestWithParam<ClientFault> {};

TEST_P(ClientFaults, AreRefusedWithTheirAlert) {
  const ClientFault& f = GetParam();
  ClientSide c(f.suites);
  c.open();
  std::thread peer([&] {
    if (!readUntilMessage(c.fds[1], 1)) return;
    Bytes flight;
    for (const Bytes& m : f.messages) {
      const Bytes r = record(22, m);
      flight.insert(flight.end(), r.begin(), r.end());
    }
    sendAll(c.fds[1], flight);
  });
  const int rc = c.conn->init();
  // The end of what the client wrote: without an alert, the read ends there.
  if (f.alert < 0) ::shutdown(c.fds[0], SHUT_RDWR);
  const int alert = readUntilAlert(c.fds[1]);
  peer.join();
  EXPECT_EQ(rc, f.rc);
  EXPECT_EQ(alert, f.alert);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientFaults, ::testing::ValuesIn(clientFaults()),
                         [](const ::testing::TestParamInfo<ClientFault>& i) { return std::string(i.param.name); });

TEST(ClientFaults, ASilentServerIsATimeOutNotNoCiphers) {
  ClientSide c;
  c.open();
  EXPECT_EQ(ntx_attribute_set_numeric_value(c.conn->conn, NTX_SKIO_TIMEOUT, 300), 0);
  EXPECT_EQ(c.conn->init(), NTX_ERROR_IO);
}

// A server that acknowledged the status request and sends no status is not refused:
// the client goes on to its key exchange, with the OCSP check on too.
TEST(ClientFaults, AStatusPromisedAndNotSentIsNotRefused) {
  ClientSide c("TLS_RSA_WITH_AES_128_CBC_SHA");
  EXPECT_EQ(ntx_attribute_set_enum(c.env.env, NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, NTX_TRUE), 0);
  EXPECT_EQ(ntx_attribute_set_enum(c.env.env, NTX_OCSP_ENABLE, NTX_TRUE), 0);
  c.open();
  const std::string der = kitFile(engineMaterial().dir, "rsasrv.der");
  bool keyExchange = false;
  std::thread peer([&] {
    if (readUntilMessage(c.fds[1], 1)) {
      Bytes flight = record(22, serverHello(0x002F, extension(5, {})));
      for (const Bytes& m : {certificateMessage(der), message(14, {})}) {
        const Bytes r = record(22, m);
        flight.insert(flight.end(), r.begin(), r.end());
      }
      sendAll(c.fds[1], flight);
      keyExchange = readUntilMessage(c.fds[1], 16);
    }
    ::shutdown(c.fds[1], SHUT_RDWR);
  });
  const int rc = c.conn->init();
  peer.join();
  EXPECT_TRUE(keyExchange);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, NTX_ERROR_BAD_MESSAGE);
}

// CertificateStatus from a scripted server to a client asking for the status.
struct StatusFault {
  const char* name;
  Bytes ack;     // the status_request extension of the ServerHello (empty: none)
  Bytes status;  // the CertificateStatus body
  int alert;
};

const StatusFault kStatusFaults[] = {
  {"StatusTypeNotOcsp", {0, 5, 0, 0}, {2, 0, 0, 5, 0x30, 3, 0x0A, 1, 6}, 113},
  {"ResponseLongerThanTheBody", {0, 5, 0, 0}, {1, 0, 0, 9, 0x30, 3, 0x0A, 1, 6}, 113},
  {"BodyOfOneByte", {0, 5, 0, 0}, {1}, 40},
  {"BodyOfTwoBytes", {0, 5, 0, 0}, {1, 0}, 113},
  {"UnauthorizedAnswer", {0, 5, 0, 0}, {1, 0, 0, 5, 0x30, 3, 0x0A, 1, 6}, 113},
  {"NotDer", {0, 5, 0, 0}, {1, 0, 0, 3, 1, 2, 3}, 113},
  // A status after the certificate that was not promised is not expected.
  {"StatusWithoutAcknowledgement", {}, {1, 0, 0, 5, 0x30, 3, 0x0A, 1, 6}, 40},
  {"AcknowledgementWithABody", {0, 5, 0, 1, 0}, {1, 0, 0, 5, 0x30, 3, 0x0A, 1, 6}, 50},
};

class CertificateStatusFaults : public ::testing::TestWithParam<StatusFault> {};

TEST_P(CertificateStatusFaults, AreRefusedWithTheirAlert) {
  const StatusFault& f = GetParam();
  ClientSide c("TLS_RSA_WITH_AES_128_CBC_SHA");
  EXPECT_EQ(ntx_attribute_set_enum(c.env.env, NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, NTX_TRUE), 0);
  c.open();
  const std::string der = kitFile(engineMaterial().dir, "rsasrv.der");
  std::thread peer([&] {
    if (!readUntilMessage(c.fds[1], 1)) return;
    Bytes flight = record(22, serverHello(0x002F, f.ack));
    for (const Bytes& m : {certificateMessage(der), message(22, f.status), message(14, {})}) {
      const Bytes r = record(22, m);
      flight.insert(flight.end(), r.begin(), r.end());
    }
    sendAll(c.fds[1], flight);
  });
  const int rc = c.conn->init();
  const int alert = readUntilAlert(c.fds[1]);
  peer.join();
  EXPECT_EQ(rc, NTX_ERROR_BAD_MESSAGE);
  EXPECT_EQ(alert, f.alert);
}

INSTANTIATE_TEST_SUITE_P(Rows, CertificateStatusFaults, ::testing::ValuesIn(kStatusFaults),
                         [](const ::testing::TestParamInfo<StatusFault>& i) { return std::string(i.param.name); });

// A Suite B server's own key: an EC key on P-384, or on P-256 in the 128-bit mode; any
// other key ends its handshake before a byte is read (404).
TEST(ServerFaults, ASuiteBServerTakesOnlyAKeyOnItsModesCurves) {
  struct Row {
    const char* name;
    const char* label;
    int mode;  // the Suite B attribute switched on
    bool refused;
    const char* text;
  } rows[] = {
      {"P-256 under the 192-bit mode", "ecsrv", NTX_SSL_SUITEB_192BIT_MODE_PROCESSING, true, "Suite b incorrect curve"},
      {"P-256 under the 128-bit mode", "ecsrv", NTX_SSL_SUITEB_128BIT_MODE_PROCESSING, false, nullptr},
      {"P-384 under the 192-bit mode", "ec384", NTX_SSL_SUITEB_192BIT_MODE_PROCESSING, false, nullptr},
      {"RSA under the 128-bit mode", "rsasrv", NTX_SSL_SUITEB_128BIT_MODE_PROCESSING, true, "Suite b and not an EC Cert"},
  };
  for (const Row& r : rows) {
    EngineEnv env(NTX_SERVER_SESSION, r.label);
    ASSERT_EQ(ntx_attribute_set_enum(env.env, r.mode, 1), 0) << r.name;
    ASSERT_EQ(env.init(), 0) << r.name;
    int fds[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The client side goes at once: a server that starts reads an end.
    ::close(fds[1]);
    KitTraceCapture trace;
    int rc = 0;
    {
      EngineConn conn(env.env, fds[0]);
      rc = conn.init();
    }
    const std::string messages = sslMessages(trace);
    if (r.refused) {
      EXPECT_EQ(rc, NTX_ERROR_BAD_CERTIFICATE) << r.name << "\n" << messages;
      EXPECT_NE(messages.find(r.text), std::string::npos) << r.name << "\n" << messages;
    } else {
      EXPECT_NE(rc, 0) << r.name;
      EXPECT_NE(rc, NTX_ERROR_BAD_CERTIFICATE) << r.name << "\n" << messages;
      EXPECT_EQ(messages.find("Suite b"), std::string::npos) << r.name << "\n" << messages;
    }
  }
}

}  // namespace
