// Hellos and CertificateVerify against scripted peers: the randoms lead with the time,
// the renegotiation signal follows its settings, a resumption whose suite the client no
// longer offers is refused, and the client's CertificateVerify takes the server's pairs
// in the server's order.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslreader.h"
#include "sslengine_fixture.h"

namespace {
namespace hellomore {

// The seconds the engine's hello random is stamped with: time() reads a coarser clock
// that can still show the previous second just after the engine read the new one.
uint32_t wallSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(now.tv_sec);
}

typedef std::vector<unsigned char> Bytes;

// Wraps a handshake body in one record: type 22, version 3,3, then the body's length in two bytes,
// high byte first. A body of 300 bytes gets the length bytes 1 and 44, so the body's size must fit
// in 16 bits.
Bytes record(const Bytes& body) {
  Bytes r = {22, 3, 3, static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// True only when a single write takes the whole buffer; a short write counts as failure, and the
// callers then read no answer.
bool sendAll(int fd, const Bytes& b) { return ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

// The records a peer sends until it closes, an alert or a ChangeCipherSpec came, or a
// handshake message of type last arrived.
std::vector<Bytes> readRecords(int fd, int last) {
  std::vector<Bytes> out;
  Bytes in;
  for (;;) {
    // A read can bring part of a record or several at once, so bytes collect in the buffer and a
    // record moves out only when it is whole. The header 22 3 3 0 4 gives n = 9: five header bytes
    // and four of body.
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      out.emplace_back(in.begin(), in.begin() + static_cast<long>(n));
      in.erase(in.begin(), in.begin() + static_cast<long>(n));
      const Bytes& r = out.back();
      // Returning at the ChangeCipherSpec keeps the walk below from taking the encrypted bytes of
      // a later record for message headers.
      if (r[0] == 21 || r[0] == 20) return out;  // an alert, or the end of the clear records
      // Several handshake messages can share one record, so the walk steps from header to header:
      // one type byte, a three-byte length, then the body.
      if (r[0] == 22)
        for (std::size_t at = 5; at + 4 <= r.size();
             at += 4 + (std::size_t(r[at + 1]) << 16 | std::size_t(r[at + 2]) << 8 | r[at + 3]))
          if (r[at] == last) return out;
    }
    pollfd p = {fd, POLLIN, 0};
    // A minute of silence or a poll error ends the reading with whatever has come, so that an
    // engine that sends nothing fails the test and does not hang its peer thread.
    if (::poll(&p, 1, 60000) <= 0) return out;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // Zero is the other side's close and a negative value an error; both hand back the whole
    // records so far and drop an unfinished one.
    if (got <= 0) return out;
    in.insert(in.end(), buf, buf + got);
  }
}

// The handshake message of a type among the records (empty when none).
Bytes messageOf(const std::vector<Bytes>& records, int type) {
  for (const Bytes& r : records) {
    if (r[0] != 22) continue;
    for (std::size_t at = 5; at + 4 <= r.size();) {
      const std::size_t n = 4 + (std::size_t(r[at + 1]) << 16 | std::size_t(r[at + 2]) << 8 | r[at + 3]);
      // The result keeps its four header bytes, so callers find the body at offset 4. A message
      // whose length runs past its record is not returned: the step after this test carries the
      // position beyond the end and the walk stops.
      if (r[at] == type && at + n <= r.size()) return Bytes(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + n));
      at += n;
    }
  }
  return {};
}

uint32_t timeOf(const unsigned char* random) {
  // The bytes are widened before the shift because a first byte of 0x80 or more would not fit a
  // signed int shifted by 24. The bytes 01 02 03 04 give 0x01020304.
  return uint32_t(random[0]) << 24 | uint32_t(random[1]) << 16 | uint32_t(random[2]) << 8 | random[3];
}

// Builds a TLS 1.2 hello with a fixed random of 0 to 31, the session id, the suites and null
// compression as the one method. With an empty id and one suite the body is 2 + 32 + 1 + 4 + 2 =
// 41 bytes.
Bytes clientHello(const Bytes& sid, const std::vector<uint32_t>& suites) {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  ssl_putVec(b, 1, sid);
  Bytes list;
  for (uint32_t s : suites) ssl_put16(list, s);
  ssl_putVec(b, 2, list);
  b.push_back(1);
  b.push_back(0);
  return ssl_message(1, b);
}

// The same hello with a block of extensions.
Bytes clientHello(const Bytes& sid, const std::vector<uint32_t>& suites, const Bytes& extensions) {
  Bytes m = clientHello(sid, suites);
  // The four header bytes are cut off and the body is wrapped again, because the message length in
  // them must grow by the extensions, which come last in a hello.
  Bytes b(m.begin() + 4, m.end());
  ssl_putVec(b, 2, extensions);
  return ssl_message(1, b);
}

Bytes unbase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const std::size_t v = kDigits.find(ch);
    // Characters outside the alphabet are skipped, which covers the = padding and line breaks.
    if (v == std::string::npos) continue;
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    // Each digit adds six bits and a byte leaves as soon as eight are there. Leftover bits are
    // dropped: 43 digits carry 258 bits, which give 32 bytes and leave 2 bits. Older bits that
    // shift out of the top of the accumulator have already been written.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(acc >> bits));
    }
  }
  return out;
}

// The session id of a full handshake between the two environments over a socket pair.
Bytes sessionOfAFullHandshake(EngineEnv& server, EngineEnv& client) {
  int fds[2];
  // These are EXPECT checks because gtest's ASSERT macros need a function that returns void; a
  // failure reaches the caller as an empty id, which it asserts on.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  int serverRc = -1;
  // Each side's handshake waits for the other's messages, so the server runs on its own thread.
  // Its result is read only after the join.
  std::thread t([&] { serverRc = s.init(); });
  const int clientRc = c.init();
  t.join();
  EXPECT_EQ(clientRc, 0);
  EXPECT_EQ(serverRc, 0);
  return clientRc == 0 && serverRc == 0 ? unbase64(s.text(NTX_SID_VALUE)) : Bytes();
}

// The server's hello random carries the time in seconds in its first four bytes.
TEST(HelloRandom, TheServersRandomLeadsWithTheTime) {
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn conn(env.env, fds[0]);
  const uint32_t before = wallSeconds();
  std::vector<Bytes> answer;
  std::thread peer([&] {
    // Type 14 is ServerHelloDone, the end of the server's flight. The peer answers nothing to it
    // and closes its sending side, so the server's handshake ends with an error.
    if (sendAll(fds[1], record(clientHello({}, {0x002F})))) answer = readRecords(fds[1], 14);
    ::shutdown(fds[1], SHUT_WR);
  });
  EXPECT_NE(conn.init(), 0);
  peer.join();
  ::close(fds[1]);
  const uint32_t after = wallSeconds();
  const Bytes hello = messageOf(answer, 2);
  // Four bytes of message header, two of version and 32 of random; this check must stay ahead of
  // the reads at offset 6, where the random starts.
  ASSERT_GE(hello.size(), 4u + 2 + 32);
  // The clock was read before the handshake and again after it, so the stamp must lie between the
  // two. Both ends count, since all three can fall in the same second.
  EXPECT_GE(timeOf(hello.data() + 6), before);
  EXPECT_LE(timeOf(hello.data() + 6), after);
}

struct SignalRow {
  const char* name;
  int scsv, extension;  // the two settings
  bool signal;          // the hello lists 00 FF
  bool riExtension;     // the hello carries renegotiation_info
};

// gtest finds this by the type's namespace and prints the row's name with a failure in place of
// its raw bytes.
void PrintTo(const SignalRow& r, std::ostream* os) { *os << r.name; }

// The signal is expected with neither setting on as well; it is absent only when the extension
// setting stands alone. The extension follows its own setting in each row.
const SignalRow kSignalRows[] = {
  {"NeitherSetting", 0, 0, true, false},
  {"SignalSetting", 1, 0, true, false},
  {"BothSettings", 1, 1, true, true},
  {"ExtensionSetting", 0, 1, false, true},
};

class ClientHelloSignal : public ::testing::TestWithParam<SignalRow> {};

// The client's hello: its random leads with the time; the signalling suite and the
// extension follow the settings.
TEST_P(ClientHelloSignal, FollowsTheSettingsAndTheRandomLeadsWithTheTime) {
  const SignalRow& r = GetParam();
  EngineEnv env(NTX_CLIENT_SESSION);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_EXTENDED_RENEGOTIATION_INDICATION_SCSV, r.scsv), 0);
  EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_EXTENDED_RENEGOTIATION_INDICATION_RIEXTN, r.extension), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn conn(env.env, fds[0]);
  const uint32_t before = wallSeconds();
  std::vector<Bytes> got;
  std::thread peer([&] {
    // The peer takes the hello and hangs up without an answer, which is why the client's handshake
    // must fail.
    got = readRecords(fds[1], 1);
    ::shutdown(fds[1], SHUT_RDWR);
  });
  EXPECT_NE(conn.init(), 0);
  peer.join();
  ::close(fds[1]);
  const uint32_t after = wallSeconds();
  const Bytes hello = messageOf(got, 1);
  ASSERT_GE(hello.size(), 4u + 2 + 32 + 1);
  EXPECT_GE(timeOf(hello.data() + 6), before);
  EXPECT_LE(timeOf(hello.data() + 6), after);
  SSLReader rd(hello.data(), hello.size());
  // Skips the message header, version and random; the session id, the suites and the compression
  // methods then follow in this order, each behind its own length.
  rd.take(4 + 2 + 32);
  rd.vec(1);
  SSLReader suites = rd.vec(2);
  const Bytes list = suites.bytes(suites.left());
  rd.vec(1);
  bool signal = false;
  // Steps by whole suites, so that a 00 FF lying across two neighbours is not taken for the
  // signal, as in C0 00 FF 01.
  for (std::size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i] == 0x00 && list[i + 1] == 0xFF) signal = true;
  bool ri = false;
  // A hello may end after its compression methods, so the extension block is read only when bytes
  // remain.
  if (!rd.empty()) {
    SSLReader exts = rd.vec(2);
    while (!exts.empty()) {
      const uint32_t type = exts.u16();
      // The body must be taken even though it is not looked at, or the next type would be read
      // from the middle of it.
      exts.vec(2);
      if (type == 0xFF01) ri = true;
    }
  }
  EXPECT_EQ(signal, r.signal);
  EXPECT_EQ(ri, r.riExtension);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientHelloSignal, ::testing::ValuesIn(kSignalRows),
                         [](const ::testing::TestParamInfo<SignalRow>& i) { return std::string(i.param.name); });

// A session our server made is resumed when its suite is offered again; offered
// without that suite the resumption is refused with handshake_failure and 402.
TEST(ServerResumption, ASessionWhoseSuiteIsNotOfferedIsRefused) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(server.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                     "TLS_RSA_WITH_AES_128_CBC_SHA,TLS_RSA_WITH_AES_256_CBC_SHA", 0),
            0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION);
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                     "TLS_RSA_WITH_AES_128_CBC_SHA,TLS_RSA_WITH_AES_256_CBC_SHA", 0),
            0);
  ASSERT_EQ(client.init(), 0);
  const Bytes sid = sessionOfAFullHandshake(server, client);
  ASSERT_FALSE(sid.empty());
  struct Case {
    std::vector<uint32_t> suites;
    bool resumed;
  } cases[] = {{{0x0035, 0x002F}, true}, {{0x0035}, false}};
  for (const Case& k : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Opened from the environment that made the session, which is where the server can find it
    // again.
    EngineConn s(server.env, fds[0]);
    std::vector<Bytes> answer;
    std::thread peer([&] {
      // Type 20 is Finished, but a resuming server sends ChangeCipherSpec ahead of it, and the
      // reading stops there. A refusal stops it at the alert.
      if (sendAll(fds[1], record(clientHello(sid, k.suites)))) answer = readRecords(fds[1], 20);
      ::shutdown(fds[1], SHUT_WR);
    });
    const int rc = s.init();
    peer.join();
    ::close(fds[1]);
    ASSERT_FALSE(answer.empty());
    if (k.resumed) {
      const Bytes hello = messageOf(answer, 2);
      ASSERT_GE(hello.size(), 4u + 2 + 32 + 1 + sid.size());
      // The session id starts at 4 + 2 + 32 + 1 = 39; a server that resumes sends back the id it
      // was offered.
      EXPECT_EQ(Bytes(hello.begin() + 39, hello.begin() + 39 + static_cast<long>(sid.size())), sid);
    } else {
      // A whole alert record: type 21, version 3,3, length 2, then level 2 for fatal and 40 for
      // handshake_failure.
      EXPECT_EQ(answer.back(), (Bytes{21, 3, 3, 0, 2, 2, 40}));
      EXPECT_EQ(rc, 402);
    }
  }
}

// A resumed session ignores the hello's signature algorithms; a new one records them.
TEST(ServerResumption, AResumedSessionTakesNoSignatureAlgorithms) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(server.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION);
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(client.init(), 0);
  const Bytes sid = sessionOfAFullHandshake(server, client);
  ASSERT_FALSE(sid.empty());
  // A signature_algorithms extension: type 13, four bytes of body, a list of two bytes, and in it
  // the pair 4,1, SHA-256 with RSA.
  const Bytes sigAlgs = {0, 13, 0, 4, 0, 2, 4, 1};
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // Both rounds send the same suite and extension; only the session id differs, so a difference in
  // the recorded pairs comes from resuming.
  for (const bool resume : {true, false}) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EngineConn s(server.env, fds[0]);
    std::vector<Bytes> answer;
    std::thread peer([&] {
      if (sendAll(fds[1], record(clientHello(resume ? sid : Bytes(), {0x002F}, sigAlgs))))
        answer = readRecords(fds[1], resume ? 20 : 14);
      ::shutdown(fds[1], SHUT_WR);
    });
    (void)s.init();
    peer.join();
    ::close(fds[1]);
    ASSERT_FALSE(answer.empty());
    // Read after the peer has been joined and while the connection is still in scope, since the
    // handle is reached through it. The handshake itself was left unfinished by the peer.
    const SSLHandle* h = static_cast<SSLConnectionHandle*>(s.conn)->protocolHandle;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->resumed, resume);
    EXPECT_EQ(Pairs(h->peerSigAlgs.begin(), h->peerSigAlgs.end()), resume ? Pairs{} : (Pairs{{4, 1}}));
  }
}

// A client's cached session whose suite was since disabled on the connection is
// offered with that suite, after the signalling suite and before the enabled ones.
TEST(ClientResumption, ACachedSuiteSinceDisabledIsStillOffered) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  // The server takes just this one suite, so the session in the client's cache is certain to have
  // 0x0035.
  EXPECT_EQ(ntx_attribute_set_buffer(server.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_256_CBC_SHA", 0), 0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION);
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                     "TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA", 0),
            0);
  ASSERT_EQ(client.init(), 0);
  // Both connections give this same id, so that the second can find the first one's session. The
  // length passed, 10, leaves out the closing null.
  const char peerId[] = "server-two";
  {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    EXPECT_EQ(ntx_attribute_set_buffer(c.conn, NTX_PEER_ID, peerId, 10), 0);
    int serverRc = -1;
    std::thread t([&] { serverRc = s.init(); });
    const int clientRc = c.init();
    // The join must precede the ASSERTs: a failed one returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    t.join();
    ASSERT_EQ(clientRc, 0);
    ASSERT_EQ(serverRc, 0);
  }
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn c(client.env, fds[0]);
  EXPECT_EQ(ntx_attribute_set_buffer(c.conn, NTX_PEER_ID, peerId, 10), 0);
  // Set on the connection, not the environment: the cached session stays, but its suite is no
  // longer in this connection's list.
  ASSERT_EQ(ntx_attribute_set_buffer(c.conn, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  std::vector<Bytes> got;
  std::thread peer([&] {
    got = readRecords(fds[1], 1);
    ::shutdown(fds[1], SHUT_RDWR);
  });
  EXPECT_NE(c.init(), 0);
  peer.join();
  ::close(fds[1]);
  const Bytes hello = messageOf(got, 1);
  ASSERT_GE(hello.size(), 4u + 2 + 32 + 1);
  SSLReader rd(hello.data(), hello.size());
  rd.take(4 + 2 + 32);
  SSLReader sid = rd.vec(1);
  EXPECT_GT(sid.left(), 0u) << "the session is offered";
  SSLReader suites = rd.vec(2);
  // The signal 00 FF, then the cached session's 0x0035, then 0x002F, the one suite still enabled.
  EXPECT_EQ(suites.bytes(suites.left()), (Bytes{0x00, 0xFF, 0x00, 0x35, 0x00, 0x2F}));
}

struct VerifyRow {
  const char* name;
  const char* label;  // the client's key
  // Two bytes to a pair, hash then signature: 1 is MD5, 4 SHA-256, 5 SHA-384 and 6 SHA-512; 1 is
  // RSA and 3 ECDSA. From 6,3 5,3 4,3 4,1 the P-256 key passes over the first two and takes 4,3,
  // while the P-384 key takes 5,3.
  Bytes pairs;        // the server's CertificateRequest pairs, in its order
  int hash, sig;      // the pair of the CertificateVerify
};

void PrintTo(const VerifyRow& r, std::ostream* os) { *os << r.name; }

// Every list holds SHA-256 with RSA, the CA's signature on the client certificates.
const VerifyRow kVerifyRows[] = {
  {"RsaTakesTheServersFirstRsaPairButNotMd5", "client", {1, 1, 6, 1, 4, 1}, 6, 1},
  {"RsaPassesOverEcdsaPairs", "client", {4, 3, 5, 1, 4, 1}, 5, 1},
  {"P256PassesOverLongerHashes", "ecsrv", {6, 3, 5, 3, 4, 3, 4, 1}, 4, 3},
  {"P384TakesSha384", "ec384", {6, 3, 5, 3, 4, 3, 4, 1}, 5, 3},
};

class ClientCertificateVerify : public ::testing::TestWithParam<VerifyRow> {};

TEST_P(ClientCertificateVerify, TakesTheServersPairsInItsOrder) {
  const VerifyRow& r = GetParam();
  EngineEnv env(NTX_CLIENT_SESSION, r.label);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn conn(env.env, fds[0]);
  std::vector<Bytes> flight;
  std::thread peer([&] {
    if (readRecords(fds[1], 1).empty()) return;
    Bytes b = {3, 3};
    for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(100 + i));
    // An empty session id, then the suite 0x002F and null compression.
    b.push_back(0);
    b.insert(b.end(), {0x00, 0x2F, 0});
    Bytes out = ssl_message(2, b);
    const std::string der = kitFile(engineMaterial().dir, "rsasrv.der");
    Bytes entry;
    // The lengths nest: three bytes before the certificate, and three more before the list that
    // holds it.
    ssl_putVec(entry, 3, Bytes(der.begin(), der.end()));
    Bytes list;
    ssl_putVec(list, 3, entry);
    const Bytes certificate = ssl_message(11, list);
    out.insert(out.end(), certificate.begin(), certificate.end());
    Bytes request;
    // Offers both certificate types, 1 for RSA and 64 for ECDSA signing, so one request serves the
    // rows with either kind of key. The pairs and an empty list of CA names follow.
    ssl_putVec(request, 1, Bytes{1, 64});
    ssl_putVec(request, 2, r.pairs);
    ssl_putVec(request, 2, Bytes{});
    const Bytes req = ssl_message(13, request);
    out.insert(out.end(), req.begin(), req.end());
    const Bytes done = ssl_message(14, {});
    out.insert(out.end(), done.begin(), done.end());
    // The CertificateVerify, type 15, leaves the client before its ChangeCipherSpec, so it can
    // still be read in the clear.
    if (sendAll(fds[1], record(out))) flight = readRecords(fds[1], 15);
    ::shutdown(fds[1], SHUT_RDWR);
  });
  EXPECT_NE(conn.init(), 0);
  peer.join();
  ::close(fds[1]);
  const Bytes verify = messageOf(flight, 15);
  ASSERT_GE(verify.size(), 6u) << "no CertificateVerify";
  // Under TLS 1.2 the body opens with the pair, hash then signature, directly after the four
  // header bytes.
  EXPECT_EQ(verify[4], r.hash);
  EXPECT_EQ(verify[5], r.sig);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientCertificateVerify, ::testing::ValuesIn(kVerifyRows),
                         [](const ::testing::TestParamInfo<VerifyRow>& i) { return std::string(i.param.name); });

// A client's hello offers only suites it takes under the version it offers: no MD5
// MAC under TLS 1.2 and no export suite from TLS 1.1 on, whichever enabled version's
// list names them; with nothing left no hello goes out.
struct HelloSuitesRow {
  const char* name;
  int tls12, tls11, tls10;
  const char* list12;  // the TLS 1.2 list (empty: left as it is)
  const char* list11;
  const char* list10;
  Bytes suites;        // the hello's suite list, the renegotiation signal first
};

// In the second row the hello offers TLS 1.2: 0x0035 comes from that version's list, and of the
// three suites in the TLS 1.0 list only 0x002F is left, the other two being an MD5 and an export
// suite. The same two kinds stay in the row where TLS 1.0 is the offered version.
const HelloSuitesRow kHelloSuitesRows[] = {
  {"Tls12LeavesOutMd5Macs", 1, 0, 0, "TLS_RSA_WITH_NULL_MD5,TLS_RSA_WITH_RC4_128_MD5,TLS_RSA_WITH_AES_128_CBC_SHA", "", "",
   {0x00, 0xFF, 0x00, 0x2F}},
  {"Tls12LeavesOutWhatTheTls10ListAddsOfThem", 1, 0, 1, "TLS_RSA_WITH_AES_256_CBC_SHA", "",
   "TLS_RSA_WITH_RC4_128_MD5,TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_AES_128_CBC_SHA",
   {0x00, 0xFF, 0x00, 0x35, 0x00, 0x2F}},
  {"Tls11LeavesOutExportSuites", 0, 1, 0, "", "TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_RC4_128_MD5", "",
   {0x00, 0xFF, 0x00, 0x04}},
  {"Tls10KeepsBoth", 0, 0, 1, "", "", "TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_NULL_MD5", {0x00, 0xFF, 0x00, 0x03, 0x00, 0x01}},
  {"NothingLeftSendsNoHello", 1, 0, 0, "TLS_RSA_WITH_NULL_MD5", "", "", {}},
};

class HelloSuites : public ::testing::TestWithParam<HelloSuitesRow> {};

TEST_P(HelloSuites, OfferOnlyWhatTheOfferedVersionTakes) {
  const HelloSuitesRow& r = GetParam();
  EngineEnv client(NTX_CLIENT_SESSION, "", r.tls12, r.tls11, r.tls10);
  const std::pair<int, const char*> lists[] = {
    {NTX_TLSV12_CIPHER_SPECS_EX, r.list12}, {NTX_TLSV11_CIPHER_SPECS_EX, r.list11}, {NTX_TLSV10_CIPHER_SPECS_EX, r.list10}};
  for (const auto& l : lists) {
    if (*l.second) {
      EXPECT_EQ(ntx_attribute_set_buffer(client.env, l.first, l.second, 0), 0) << l.second;
    }
  }
  ASSERT_EQ(client.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::vector<Bytes> got;
  std::thread peer([&] {
    got = readRecords(fds[1], 1);
    ::shutdown(fds[1], SHUT_RDWR);
  });
  {
    EngineConn c(client.env, fds[0]);
    const int rc = c.init();
    // When no suite is left the handshake fails before anything is sent, and the peer is still
    // waiting to read. The shutdown that follows ends that wait, so it has to come before the
    // join.
    if (r.suites.empty()) {
      EXPECT_EQ(rc, NTX_ERROR_NO_CIPHERS);
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
  }
  ::close(fds[1]);
  const Bytes hello = messageOf(got, 1);
  if (r.suites.empty()) {
    EXPECT_TRUE(hello.empty());
    return;
  }
  ASSERT_GE(hello.size(), 4u + 2 + 32 + 1);
  SSLReader rd(hello.data(), hello.size());
  rd.take(4 + 2 + 32);
  rd.vec(1);
  SSLReader suites = rd.vec(2);
  EXPECT_EQ(Bytes(suites.data(), suites.data() + suites.left()), r.suites);
}

INSTANTIATE_TEST_SUITE_P(Lists, HelloSuites, ::testing::ValuesIn(kHelloSuitesRows),
                         [](const ::testing::TestParamInfo<HelloSuitesRow>& i) { return std::string(i.param.name); });

}  // namespace hellomore
}  // namespace

namespace hellomore_pair {

// Our client and our server with a client certificate in SSLv3, TLS 1.0 and TLS 1.2:
// each side's CertificateVerify is the one the other checks.
TEST(CertificateVerifyPair, BothSidesAgreeInEachVersion) {
  const struct {
    int version;  // 0 SSLv3, 1 TLS 1.0, 3 TLS 1.2
    int list;
  } cases[] = {{0, NTX_V3_CIPHER_SPECS_EX}, {1, NTX_TLSV10_CIPHER_SPECS_EX}, {3, NTX_TLSV12_CIPHER_SPECS_EX}};
  for (const auto& k : cases) {
    // Turns on exactly one version and gives its list the suite, on both sides alike, so the
    // handshake can settle on no other version.
    const auto setUp = [&](EngineEnv& e) {
      EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV12, k.version == 3), 0);
      EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV11, 0), 0);
      EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV10, k.version == 1), 0);
      EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_SSLV3, k.version == 0 ? NTX_PROTOCOL_SSLV3_ON : NTX_PROTOCOL_SSLV3_OFF), 0);
      EXPECT_EQ(ntx_attribute_set_buffer(e.env, k.list, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
    };
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EngineEnv server(NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL, "rsasrv", 0, 0, 0);
    setUp(server);
    ASSERT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, "client", 0, 0, 0);
    setUp(client);
    ASSERT_EQ(client.init(), 0);
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    int serverRc = -1;
    std::string serverGot;
    std::thread t([&] {
      serverRc = s.init();
      // Reads only after a good handshake; the five bytes arriving intact show that both sides
      // also ended up with matching keys.
      if (serverRc == 0) s.read(serverGot, 5);
    });
    const int clientRc = c.init();
    // A client that failed closes the socket, or the server's thread could wait for more of the
    // handshake and the join would not return.
    if (clientRc == 0) {
      EXPECT_EQ(c.write("hello"), 0);
    } else {
      ::shutdown(fds[1], SHUT_RDWR);
    }
    t.join();
    EXPECT_EQ(clientRc, 0) << k.version;
    EXPECT_EQ(serverRc, 0) << k.version;
    EXPECT_EQ(serverGot, "hello") << k.version;
  }
}

}  // namespace hellomore_pair

namespace hellomore_dsa {

// An alias of the same vector type as hellomore::Bytes, so the helpers from there take these
// values unchanged.
typedef std::vector<unsigned char> Bytes;

// A TLS 1.2 server that asks for a client certificate refuses the CertificateVerify of
// a DSA key by its kind: no pair of its list can check it.
TEST(ServerCertificateVerify, ADsaClientKeyHasNoPair) {
  const EngineMaterial& m = engineMaterial();
  KitTempDir d;
  // The certificate is signed by the test CA that also issued the other material, so its issuer
  // gives the server no ground to refuse it before the key's kind matters.
  kitSh(d, "openssl dsaparam -genkey -out dsa.key 2048 && openssl req -new -key dsa.key -subj '/CN=Dsa Client' -out dsa.csr && "
           "openssl x509 -req -in dsa.csr -CA '" + m.dir.file("ca.pem") + "' -CAkey '" + m.dir.file("ca.key") +
           "' -set_serial 4242 -days 30 -outform DER -out dsa.der");
  const std::string der = kitFile(d, "dsa.der");
  ASSERT_FALSE(der.empty());
  EngineEnv env(NTX_SERVER_SESSION_WITH_CL_AUTH, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  EngineConn conn(env.env, fds[0]);
  std::vector<Bytes> answer;
  std::thread peer([&] {
    Bytes b = {3, 3};
    for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
    b.push_back(0);
    // Two bytes of suites, the suite 0x002F, then one compression method, null.
    b.insert(b.end(), {0x00, 0x02, 0x00, 0x2F, 0x01, 0x00});
    const Bytes hello = ssl_message(1, b);
    Bytes r = {22, 3, 3, static_cast<unsigned char>(hello.size() >> 8), static_cast<unsigned char>(hello.size())};
    r.insert(r.end(), hello.begin(), hello.end());
    // The client's flight may go only after ServerHelloDone. Without it the peer closes its
    // sending side and the answer stays empty, which the test asserts against.
    if (!hellomore::sendAll(fds[1], r) || hellomore::messageOf(hellomore::readRecords(fds[1], 14), 14).empty()) {
      ::shutdown(fds[1], SHUT_WR);
      return;
    }
    Bytes entry;
    ssl_putVec(entry, 3, Bytes(der.begin(), der.end()));
    Bytes list;
    ssl_putVec(list, 3, entry);
    Bytes flight = ssl_message(11, list);
    Bytes exchange;
    ssl_putVec(exchange, 2, Bytes(256, 0x5A));  // the server takes a random premaster for it
    const Bytes cke = ssl_message(16, exchange);
    flight.insert(flight.end(), cke.begin(), cke.end());
    // The pair 4,2 names SHA-256 with DSA. Filler does for the signature, because the expected
    // refusal is about the pair and not about the signature's value.
    Bytes verify = {4, 2};
    ssl_putVec(verify, 2, Bytes(64, 0x33));
    const Bytes cv = ssl_message(15, verify);
    flight.insert(flight.end(), cv.begin(), cv.end());
    Bytes rec = {22, 3, 3, static_cast<unsigned char>(flight.size() >> 8), static_cast<unsigned char>(flight.size())};
    rec.insert(rec.end(), flight.begin(), flight.end());
    // Type 0 is HelloRequest, which has no place at this point, so the reading goes on to an alert
    // or the close.
    if (hellomore::sendAll(fds[1], rec)) answer = hellomore::readRecords(fds[1], 0);
    ::shutdown(fds[1], SHUT_WR);
  });
  // Once the handshake has returned, the socket is shut down so that the peer's reading ends even
  // when no alert came; then the join can follow.
  const int rc = conn.init();
  ::shutdown(conn.fd, SHUT_RDWR);
  peer.join();
  ::close(fds[1]);
  const std::vector<TraceRecord> records = trace.stop();
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.back(), (Bytes{21, 3, 3, 0, 2, 2, 40}));
  EXPECT_EQ(rc, 410);
  int lines = 0;
  // The text must match exactly and appear once, which ties the alert and the code 410 to this
  // cause.
  for (const TraceRecord& t : records)
    if (t.component == NTXTRACE_COMP_SSL && t.text == "No matching alg for certificate verify") ++lines;
  EXPECT_EQ(lines, 1);
}

}  // namespace hellomore_dsa
