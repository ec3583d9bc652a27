// Two handles of the library over a socketpair, a server thread and a client: every
// suite the engine speaks in every version it speaks, including those no peer of
// the system offers (SSLv3, RC4, DES, triple DES).  Data goes both ways, one block
// larger than a record.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "sslengine_fixture.h"

namespace {

// A row describes one configuration that setUp applies to both ends. kPairs feeds rows to
// PairTest, and the step-up tests build their own by hand.
struct PairRow {
  // Becomes the last part of the gtest test name, so within kPairs it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  // Goes unchanged into the cipher list attribute, so it may hold several names separated by
  // commas, as the step-up server rows do. PairTest also compares it with the negotiated suite, so
  // a kPairs row must hold exactly one name.
  const char* suite;
  // Doubles as an index into kVersionText and the lists array in setUp, so all three must keep the
  // same order.
  int version;  // 0 SSLv3, 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2
  const char* key;
};

// The key has to fit the suite's authentication: ECDHE_ECDSA rows need a server certificate with
// an EC key, while the RSA and ECDHE_RSA rows use rsasrv.
const PairRow kPairs[] = {
  {"Ssl3Rc4Md5", "TLS_RSA_WITH_RC4_128_MD5", 0, "rsasrv"},
  {"Ssl3Rc4Sha", "TLS_RSA_WITH_RC4_128_SHA", 0, "rsasrv"},
  {"Ssl3DesCbcSha", "TLS_RSA_WITH_DES_CBC_SHA", 0, "rsasrv"},
  {"Ssl3TripleDes", "TLS_RSA_WITH_3DES_EDE_CBC_SHA", 0, "rsasrv"},
  {"Ssl3Aes128", "TLS_RSA_WITH_AES_128_CBC_SHA", 0, "rsasrv"},
  {"Ssl3NullMd5", "TLS_RSA_WITH_NULL_MD5", 0, "rsasrv"},
  {"Ssl3FipsTripleDes", "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", 0, "rsasrv"},
  {"Ssl3FipsDes", "SSL_RSA_FIPS_WITH_DES_CBC_SHA", 0, "rsasrv"},
  // Export suites: the 2048-bit server key signs a temporary 512-bit key.
  {"Ssl3ExportRc4", "TLS_RSA_EXPORT_WITH_RC4_40_MD5", 0, "rsasrv"},
  {"Ssl3ExportRc2", "TLS_RSA_EXPORT_WITH_RC2_CBC_40_MD5", 0, "rsasrv"},
  {"Ssl3ExportDes40", "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA", 0, "rsasrv"},
  {"Tls10ExportRc4", "TLS_RSA_EXPORT_WITH_RC4_40_MD5", 1, "rsasrv"},
  {"Tls10ExportDes40", "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA", 1, "rsasrv"},
  {"Tls10Export1024Des", "TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA", 1, "rsasrv"},
  {"Tls10Export1024Rc4", "TLS_RSA_EXPORT1024_WITH_RC4_56_SHA", 1, "rsasrv"},
  {"Tls10Rc4Md5", "TLS_RSA_WITH_RC4_128_MD5", 1, "rsasrv"},
  {"Tls10DesCbcSha", "TLS_RSA_WITH_DES_CBC_SHA", 1, "rsasrv"},
  {"Tls10TripleDes", "TLS_RSA_WITH_3DES_EDE_CBC_SHA", 1, "rsasrv"},
  {"Tls10Aes256", "TLS_RSA_WITH_AES_256_CBC_SHA", 1, "rsasrv"},
  {"Tls10NullSha", "TLS_RSA_WITH_NULL_SHA", 1, "rsasrv"},
  {"Tls11Rc4Sha", "TLS_RSA_WITH_RC4_128_SHA", 2, "rsasrv"},
  {"Tls11TripleDes", "TLS_RSA_WITH_3DES_EDE_CBC_SHA", 2, "rsasrv"},
  {"Tls11Aes128", "TLS_RSA_WITH_AES_128_CBC_SHA", 2, "rsasrv"},
  {"Tls12Rc4Sha", "TLS_RSA_WITH_RC4_128_SHA", 3, "rsasrv"},
  {"Tls12TripleDes", "TLS_RSA_WITH_3DES_EDE_CBC_SHA", 3, "rsasrv"},
  {"Tls12NullSha256", "TLS_RSA_WITH_NULL_SHA256", 3, "rsasrv"},
  {"Tls12Aes256CbcSha256", "TLS_RSA_WITH_AES_256_CBC_SHA256", 3, "rsasrv"},
  {"Tls12Aes128Gcm", "TLS_RSA_WITH_AES_128_GCM_SHA256", 3, "rsasrv"},
  {"Tls12Aes256Gcm", "TLS_RSA_WITH_AES_256_GCM_SHA384", 3, "rsasrv"},
  {"Tls12EcdheRsaRc4", "TLS_ECDHE_RSA_WITH_RC4_128_SHA", 3, "rsasrv"},
  {"Tls12EcdheRsaTripleDes", "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", 3, "rsasrv"},
  {"Tls12EcdheRsaNull", "TLS_ECDHE_RSA_WITH_NULL_SHA", 3, "rsasrv"},
  {"Tls12EcdheRsaAes256Sha384", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", 3, "rsasrv"},
  {"Tls12EcdheRsaAes128Gcm", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 3, "rsasrv"},
  {"Tls12EcdheEcdsaRc4", "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", 3, "ecsrv"},
  {"Tls12EcdheEcdsaTripleDes", "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA", 3, "ecsrv"},
  {"Tls12EcdheEcdsaNull", "TLS_ECDHE_ECDSA_WITH_NULL_SHA", 3, "ecsrv"},
  {"Tls12EcdheEcdsaAes128Sha256", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", 3, "ecsrv"},
  {"Tls12EcdheEcdsaAes256Gcm", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 3, "ec384"},
};

const char* kVersionText[] = {"SSLV3", "TLSV0", "TLSV11", "TLSV12"};

// An environment that speaks one version with one suite.
void setUp(EngineEnv& e, const PairRow& r) {
  // All four protocol switches are set explicitly, so exactly one version stays on whatever the
  // defaults are. Version 2, for instance, gives TLS 1.2 off, TLS 1.1 on, TLS 1.0 off and SSLv3
  // off.
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV12, r.version == 3), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV11, r.version == 2), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV10, r.version == 1), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_SSLV3, r.version == 0 ? NTX_PROTOCOL_SSLV3_ON : NTX_PROTOCOL_SSLV3_OFF), 0);
  // Each version has its own cipher list attribute, and only the list of the enabled version is
  // filled: version 2 picks NTX_TLSV11_CIPHER_SPECS_EX.
  const int lists[] = {NTX_V3_CIPHER_SPECS_EX, NTX_TLSV10_CIPHER_SPECS_EX, NTX_TLSV11_CIPHER_SPECS_EX, NTX_TLSV12_CIPHER_SPECS_EX};
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, lists[r.version], r.suite, 0), 0) << r.name;
  // The signature algorithms extension belongs to TLS 1.2, so the older versions leave it alone.
  // The list names both RSA and ECDSA, which lets it serve rows with either kind of key.
  if (r.version == 3) {
    EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG,
                                       "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384", 0),
              0);
  }
}

class PairTest : public ::testing::TestWithParam<PairRow> {};

// Both handshakes block on the peer's messages, so the server runs in a thread of its own. The
// client writes and then reads while the server reads and then writes; if both wrote 100005 bytes
// first, each could fill its socket buffer and wait forever.
TEST_P(PairTest, HandshakeAndDataBothWays) {
  const PairRow& r = GetParam();
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, r.key, 0, 0, 0);
  setUp(server, r);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, r.key, 0, 0, 0);
  setUp(client, r);
  ASSERT_EQ(client.init(), 0);
  // Declared after the environments, so the connections are destroyed before the environments they
  // were opened from.
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  // Starts at -1 so that 0 can only come from a successful s.init(). The thread writes it, and the
  // test reads it only after the join.
  int serverRc = -1;
  std::string serverGot;
  // A record carries at most 16384 bytes of plaintext, so the 100005 bytes sent each way need at
  // least seven records.
  const std::string big(100000, 'b');
  std::thread t([&] {
    serverRc = s.init();
    if (serverRc != 0) return;
    s.read(serverGot, 5 + big.size());
    s.write("reply" + big);
  });
  const int clientRc = c.init();
  std::string clientGot;
  // Until the join, checks must be EXPECT: a failing ASSERT would return and destroy a joinable
  // std::thread, which terminates the process. If the client handshake fails, the shutdown gives
  // the server end of file, so its init returns and the join can finish.
  if (clientRc == 0) {
    EXPECT_EQ(c.write("hello" + big), 0);
    EXPECT_EQ(c.read(clientGot, 5 + big.size()), 0);
  } else {
    ::shutdown(fds[1], SHUT_RDWR);
  }
  t.join();
  ASSERT_EQ(clientRc, 0);
  ASSERT_EQ(serverRc, 0);
  EXPECT_EQ(serverGot, "hello" + big);
  EXPECT_EQ(clientGot, "reply" + big);
  // Both ends are asked, since each must report the configured version and suite for itself.
  for (EngineConn* e : {&s, &c}) {
    EXPECT_EQ(e->text(NTX_CONNECT_SEC_TYPE), kVersionText[r.version]);
    EXPECT_EQ(e->text(NTX_CONNECT_CIPHER_SPEC_EX), r.suite);
  }
}

// The generator turns the row name into the test name, as in
// Suites/PairTest.HandshakeAndDataBothWays/Ssl3Rc4Md5.
INSTANTIATE_TEST_SUITE_P(Suites, PairTest, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairRow>& i) { return std::string(i.param.name); });

// A renegotiation the client asks for with a new session validates the server afresh:
// the validation log afterwards is that of the renegotiation alone, not both
// handshakes' entries.  One that keeps the session resumes it.
TEST(PairRenegotiation, TheValidationLogIsThatOfTheLastHandshake) {
  const struct {
    int request;
    bool resumed;
  } cases[] = {{NTX_REHANDSHAKE_NEW_SESSION, false}, {NTX_REHANDSHAKE, true}};
  for (const auto& k : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
    ASSERT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
    // Revocation checking without a responder logs what it could not check.
    ASSERT_EQ(ntx_attribute_set_enum(client.env, NTX_OCSP_ENABLE, 1), 0);
    ASSERT_EQ(client.init(), 0);
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    int serverRc = -1, serverRead = -1;
    std::string serverGot;
    std::thread t([&] {
      serverRc = s.init();
      if (serverRc != 0) return;
      // Between init and the reply the server calls nothing but this read, so its half of the
      // renegotiation has to run inside it, before "hello" is delivered.
      serverRead = s.read(serverGot, 5);
      if (serverRead == 0) s.write("reply");
    });
    const int clientRc = c.init();
    std::string first, second, reply;
    int renegotiated = -1, sidFirst = 0;
    if (clientRc == 0) {
      // Has to be taken before the renegotiation, as it is the one-handshake baseline for the
      // second log.
      first = c.text(NTX_VALIDATION_LOG);
      renegotiated = ntx_secure_soc_misc(c.conn, k.request);
      if (renegotiated == 0 && c.write("hello") == 0) c.read(reply, 5);
      second = c.text(NTX_VALIDATION_LOG);
      ntx_attribute_get_enum(c.conn, NTX_SID_FIRST, &sidFirst);
    }
    ::shutdown(fds[1], SHUT_RDWR);
    // The shutdown before this join is unconditional: if the client gave up without sending
    // "hello", the server would otherwise stay blocked in its read. On the good path the client
    // already has its reply.
    t.join();
    ASSERT_EQ(clientRc, 0);
    ASSERT_EQ(serverRc, 0);
    ASSERT_EQ(renegotiated, 0) << k.request;
    EXPECT_EQ(serverGot, "hello");
    EXPECT_EQ(reply, "reply");
    ASSERT_FALSE(first.empty());
    // Counts log entries by their "[Class=]" marker, resuming one character past each hit.
    // "[Class=][Class=]" is found at 0 and 8 and gives 2; an empty log gives 0.
    auto entries = [](const std::string& log) {
      std::size_t n = 0;
      for (std::size_t at = log.find("[Class=]"); at != std::string::npos; at = log.find("[Class=]", at + 1)) ++n;
      return n;
    };
    // Without this check, two logs holding no marker at all would compare equal below and prove
    // nothing.
    EXPECT_GT(entries(first), 0u) << first;
    if (k.resumed) {
      EXPECT_EQ(sidFirst, NTX_SID_NOT_FIRST);
    } else {
      EXPECT_EQ(sidFirst, NTX_SID_IS_FIRST);
      // Had the log piled up over both handshakes, the second count would be twice the first and
      // this would fail.
      EXPECT_EQ(entries(second), entries(first)) << second;
    }
  }
}

// A client that agreed on an export suite with a server whose certificate allows
// step-up renegotiates once, at init, with the strong suites; the server, offering
// both, follows.  Without that key usage the export suite stays.
TEST(PairStepUp, AnApprovedServerTakesTheClientToAStrongSuite) {
  const struct {
    const char* key;
    int version;  // 0 SSLv3, 1 TLS 1.0
    bool stepUp;
  } cases[] = {{"stepsrv", 1, true}, {"stepsrv", 0, true}, {"rsasrv", 1, false}, {"rsasrv", 0, false}};
  const char* exportSuite = "TLS_RSA_EXPORT_WITH_RC4_40_MD5";
  for (const auto& k : cases) {
    // Adds text such as "stepsrv version 1" to any failure in this round of the loop, which
    // otherwise would not tell the cases apart.
    SCOPED_TRACE(std::string(k.key) + " version " + std::to_string(k.version));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const PairRow serverRow{"server", "TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_AES_256_CBC_SHA,TLS_RSA_WITH_AES_128_CBC_SHA",
                            k.version, k.key};
    // The client's own list holds the export suite alone, so the first handshake can end in
    // nothing else. A strong suite reported at the end can therefore come only from the step-up.
    const PairRow clientRow{"client", exportSuite, k.version, k.key};
    EngineEnv server(NTX_SERVER_SESSION, k.key, 0, 0, 0);
    setUp(server, serverRow);
    ASSERT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, k.key, 0, 0, 0);
    setUp(client, clientRow);
    ASSERT_EQ(client.init(), 0);
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    int serverRc = -1, serverRead = -1;
    std::string serverGot;
    std::thread t([&] {
      serverRc = s.init();
      if (serverRc != 0) return;
      serverRead = s.read(serverGot, 5);
      if (serverRead == 0) s.write("reply");
    });
    const int clientRc = c.init();
    std::string reply;
    if (clientRc == 0 && c.write("hello") == 0) c.read(reply, 5);
    ::shutdown(fds[1], SHUT_RDWR);
    t.join();
    ASSERT_EQ(clientRc, 0);
    ASSERT_EQ(serverRc, 0);
    EXPECT_EQ(serverRead, 0);
    EXPECT_EQ(serverGot, "hello");
    EXPECT_EQ(reply, "reply");
    for (EngineConn* e : {&s, &c}) {
      const std::string suite = e->text(NTX_CONNECT_CIPHER_SPEC_EX);
      // Either AES suite is accepted, because the test fixes only that the export suite was left,
      // not which strong one replaced it.
      if (k.stepUp)
        EXPECT_TRUE(suite == "TLS_RSA_WITH_AES_256_CBC_SHA" || suite == "TLS_RSA_WITH_AES_128_CBC_SHA") << suite;
      else
        EXPECT_EQ(suite, exportSuite);
      EXPECT_EQ(e->text(NTX_CONNECT_SEC_TYPE), kVersionText[k.version]);
    }
  }
}

// The step-up renegotiation validates the server again without resetting the
// validation parameters: the log after init holds the entries of both handshakes,
// twice those of the same server reached without step-up.
TEST(PairStepUp, TheValidationLogKeepsBothHandshakes) {
  // Runs one connection and returns the number of entries in the client's validation log, storing
  // the negotiated suite through the pointer. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value. After a failed client handshake the count is 0 and the suite is
  // left untouched.
  auto logOf = [](const char* clientSuite, std::string* suite) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const PairRow serverRow{"server", "TLS_RSA_EXPORT_WITH_RC4_40_MD5,TLS_RSA_WITH_AES_128_CBC_SHA", 1, "stepsrv"};
    const PairRow clientRow{"client", clientSuite, 1, "stepsrv"};
    EngineEnv server(NTX_SERVER_SESSION, "stepsrv", 0, 0, 0);
    setUp(server, serverRow);
    EXPECT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, "stepsrv", 0, 0, 0);
    setUp(client, clientRow);
    // Revocation checking without a responder logs what it could not check.
    EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_OCSP_ENABLE, 1), 0);
    EXPECT_EQ(client.init(), 0);
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    int serverRc = -1;
    std::string got;
    std::thread t([&] {
      serverRc = s.init();
      if (serverRc == 0 && s.read(got, 5) == 0) s.write("reply");
    });
    const int clientRc = c.init();
    std::string log, reply;
    if (clientRc == 0) {
      // Read straight after init, before any data moves, so its entries come from what init did.
      log = c.text(NTX_VALIDATION_LOG);
      *suite = c.text(NTX_CONNECT_CIPHER_SPEC_EX);
      if (c.write("hello") == 0) c.read(reply, 5);
    }
    ::shutdown(fds[1], SHUT_RDWR);
    t.join();
    EXPECT_EQ(clientRc, 0);
    EXPECT_EQ(serverRc, 0);
    EXPECT_EQ(reply, "reply");
    std::size_t n = 0;
    for (std::size_t at = log.find("[Class=]"); at != std::string::npos; at = log.find("[Class=]", at + 1)) ++n;
    return n;
  };
  std::string plainSuite, steppedSuite;
  // The server is configured alike in both calls, so the client's suite alone decides whether a
  // step-up happens. This run, already on the strong suite, gives the count for a single
  // handshake.
  const std::size_t plain = logOf("TLS_RSA_WITH_AES_128_CBC_SHA", &plainSuite);
  const std::size_t stepped = logOf("TLS_RSA_EXPORT_WITH_RC4_40_MD5", &steppedSuite);
  EXPECT_EQ(plainSuite, "TLS_RSA_WITH_AES_128_CBC_SHA");
  EXPECT_EQ(steppedSuite, "TLS_RSA_WITH_AES_128_CBC_SHA");
  // Guards the comparison below, which 0 and 2 * 0 would satisfy. With 3 entries in the plain run,
  // the stepped one must have 6.
  ASSERT_GT(plain, 0u);
  EXPECT_EQ(stepped, 2 * plain);
}

// Every handshake whose session has an id files it in the cache: the full one and a
// renegotiation that resumes it.
TEST(PairSessionCache, AResumedHandshakeFilesItsSessionAgain) {
  using ServerCache = AppSessionCache<2>;
  // The records and the counter are reached through the type, not through an object, so they
  // outlive a single test. Clearing them makes the final count that of this connection alone.
  ServerCache::records().clear();
  ServerCache::puts() = 0;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  // Only the server gets the callbacks, and before its init, so the client's handshakes add
  // nothing to the count. The cast is needed because callbacks() returns a pointer to const, which
  // the attribute call does not accept.
  ASSERT_EQ(ntx_attribute_set_callback(server.env, NTX_SID_CACHE_CALLBACK,
                                       const_cast<ntx_sid_cache_callbacks*>(ServerCache::callbacks())),
            0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  ASSERT_EQ(client.init(), 0);
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  int serverRc = -1;
  std::string serverGot;
  std::thread t([&] {
    serverRc = s.init();
    if (serverRc != 0) return;
    if (s.read(serverGot, 5) == 0) s.write("reply");
  });
  const int clientRc = c.init();
  int renegotiated = -1, sidFirst = 0;
  std::string reply;
  if (clientRc == 0) {
    renegotiated = ntx_secure_soc_misc(c.conn, NTX_REHANDSHAKE);
    if (renegotiated == 0 && c.write("hello") == 0) c.read(reply, 5);
    ntx_attribute_get_enum(c.conn, NTX_SID_FIRST, &sidFirst);
  }
  ::shutdown(fds[1], SHUT_RDWR);
  // The server thread may still be filing sessions until it ends, so the counter is read only
  // after this join.
  t.join();
  ASSERT_EQ(clientRc, 0);
  ASSERT_EQ(serverRc, 0);
  ASSERT_EQ(renegotiated, 0);
  EXPECT_EQ(reply, "reply");
  // Shows that the second handshake really resumed; two full handshakes could also account for two
  // puts.
  EXPECT_EQ(sidFirst, NTX_SID_NOT_FIRST);
  EXPECT_EQ(ServerCache::puts(), 2);  // the full handshake and the resumed one
}

}  // namespace
