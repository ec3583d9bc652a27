// The engine against openssl where the peer is strict: a renegotiation s_server
// starts while data flows, a TLS 1.2 hello that names suites with MD5 MACs, a
// default s_server, which signs only with what the client's hello lists, and
// s_client's order of signature algorithms for our server's key exchange.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sslengine_fixture.h"

namespace {

const char kStrictPeerSigAlgs[] = "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_RSA_WITH_SHA384";

// Waits (up to 60 s) until more than `than` bytes wait on the descriptor; their count.
int waitForSocketInput(int fd, int than) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int n = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::ioctl(fd, FIONREAD, &n) == 0 && n > than) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return n;
}

std::vector<std::string> serverArguments(const char* verifyCa, std::vector<std::string> more) {
  std::vector<std::string> argv = {"-naccept", "1", "-cert", "rsasrv.pem", "-key", "rsasrv.key", "-CAfile", "ca.pem",
                                   "-verifyCAfile", verifyCa, "-verify_return_error"};
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

// s_server asks for a renegotiation (command "r", or "R" with a client certificate)
// and then sends two records of data; our client's read answers the HelloRequest and
// returns the first while the new handshake has only begun.
struct ServerStartedRenegotiation {
  OpensslServer peer;
  EngineEnv env;
  std::unique_ptr<EngineConn> conn;
  // The certificate our client brings is checked against the CA file given; with
  // "-no_cache" s_server runs the renegotiation in full, else it resumes the session.
  ServerStartedRenegotiation(const char* verifyCa, std::vector<std::string> more)
      : peer(serverArguments(verifyCa, std::move(more)), engineMaterial().dir.path()),
        env(NTX_CLIENT_SESSION, "client") {
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG, kStrictPeerSigAlgs, 0), 0);
    EXPECT_EQ(env.init(), 0);
    conn = std::make_unique<EngineConn>(env.env, connectLoopback(peer.port));
  }
  // The read that returns s_server's data; false (with the failure recorded) when it fails.
  bool start(const char* command) {
    if (conn->init() != 0) return false;
    peer->send(command);
    // The HelloRequest is here before the data: our read takes both in that order.
    const int request = waitForSocketInput(conn->fd, 0);
    EXPECT_GT(request, 0) << peer->seen;
    peer->send("before\n");
    const int first = waitForSocketInput(conn->fd, request);
    EXPECT_GT(first, request) << peer->seen;
    // A second record, which the read leaves on the socket.
    peer->send("early\n");
    EXPECT_GT(waitForSocketInput(conn->fd, first), first) << peer->seen;
    std::string got;
    EXPECT_EQ(conn->read(got, 7), 0) << peer->seen;
    EXPECT_EQ(got, "before\n");
    return got == "before\n";
  }
};

TEST(InteropRenegotiation, OurWriteWaitsUntilTheRenegotiationTheServerStartedEnds) {
  ServerStartedRenegotiation r("ca.pem", {});
  ASSERT_GT(r.peer.port, 0);
  ASSERT_TRUE(r.start("r\n"));
  // s_server ends the connection on data between its ServerHello and its Finished.
  // The data that came before the server's answer is held for the reads.
  ASSERT_EQ(r.conn->write("after\n"), 0);
  // (s_server gone, a write to its input would end this program.)
  ASSERT_TRUE(r.peer->waitFor("after\n")) << r.peer->seen;
  int held = 0;
  EXPECT_EQ(ntx_secure_soc_read(r.conn->conn, nullptr, 0, &held), 0);
  EXPECT_EQ(held, 6);
  r.peer->send("more\n");
  std::string got;
  EXPECT_EQ(r.conn->read(got, 11), 0);
  EXPECT_EQ(got, "early\nmore\n");
  EXPECT_EQ(ntx_secure_soc_misc(r.conn->conn, NTX_SEND_CLOSE_NOTIFY), 0);
  r.peer->finish();
}

TEST(InteropRenegotiation, AWriteAndACloseAfterThePeerEndedTheRenegotiationFail) {
  // s_server asks for our certificate and refuses it with a fatal alert: it trusts
  // another CA.
  ServerStartedRenegotiation r("stranger.pem", {"-no_cache"});
  ASSERT_GT(r.peer.port, 0);
  ASSERT_TRUE(r.start("R\n"));
  EXPECT_NE(r.conn->write("after\n"), 0);
  EXPECT_NE(ntx_secure_soc_misc(r.conn->conn, NTX_SEND_CLOSE_NOTIFY), 0);
  EXPECT_EQ(r.peer->seen.find("after\n"), std::string::npos) << r.peer->seen;
  r.peer->finish();
}

// A TLS 1.2 list that names TLS_RSA_WITH_NULL_MD5 first: the hello leaves it out (MD5
// MACs are not taken under TLS 1.2), so s_server, which follows the client's order,
// takes the next suite.
TEST(InteropSuites, ATlsTwelveHelloOffersNoSuiteWithAnMd5Mac) {
  const EngineMaterial& m = engineMaterial();
  OpensslServer peer({"-naccept", "1", "-brief", "-cert", "rsasrv.pem", "-key", "rsasrv.key", "-cipher",
                      "NULL-MD5:AES128-SHA:@SECLEVEL=0"},
                     m.dir.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                     "TLS_RSA_WITH_NULL_MD5,TLS_RSA_WITH_AES_128_CBC_SHA", 0),
            0);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG, kStrictPeerSigAlgs, 0), 0);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(peer.port));
  {
    KitTraceCapture trace;
    ASSERT_EQ(c.init(), 0) << peer->seen << sslMessages(trace);
  }
  EXPECT_EQ(c.text(NTX_CONNECT_CIPHER_SPEC_EX), "TLS_RSA_WITH_AES_128_CBC_SHA");
  ASSERT_TRUE(peer->waitFor("Ciphersuite: ")) << peer->seen;
  EXPECT_NE(peer->seen.find("Ciphersuite: AES128-SHA\n"), std::string::npos) << peer->seen;
  EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  peer->finish();
}

// A default s_server under TLS 1.2 signs with what the client lists; without a list it
// would sign with SHA-1, which it refuses.  The setting the README names reaches it.
TEST(InteropDefaults, ADefaultServerIsReachedWithTheSignatureAlgorithmSettingOnly) {
  const EngineMaterial& m = engineMaterial();
  for (const bool withList : {false, true}) {
    SCOPED_TRACE(withList ? "with NTX_SSL_EXTN_SIGALG" : "without");
    OpensslServer peer({"-naccept", "1", "-brief", "-cert", "rsasrv.pem", "-key", "rsasrv.key"}, m.dir.path());
    ASSERT_GT(peer.port, 0);
    EngineEnv env(NTX_CLIENT_SESSION);
    if (withList) {
      EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG,
                                         "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA256", 0),
                0);
    }
    ASSERT_EQ(env.init(), 0);
    EngineConn c(env.env, connectLoopback(peer.port));
    const int rc = c.init();
    if (!withList) {
      EXPECT_NE(rc, 0);
      peer->finish();
      EXPECT_NE(peer->seen.find("no suitable signature algorithm"), std::string::npos) << peer->seen;
      continue;
    }
    ASSERT_EQ(rc, 0) << peer->seen;
    EXPECT_EQ(c.text(NTX_CONNECT_SEC_TYPE), "TLSV12");
    ASSERT_EQ(c.write("default server\n"), 0);
    EXPECT_TRUE(peer->waitFor("default server\n")) << peer->seen;
    EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
    EXPECT_EQ(peer->finish(), 0) << peer->seen;
  }
}

// Our server signs its ECDHE parameters with the first pair of the client's list that
// its key kind and size take (an ECDSA key of 256 bits up to SHA-256, 384 up to SHA-384);
// the CA's RSA pair in the lists is for the certificates.
struct SigningRow {
  const char* name;
  const char* serverKey;
  const char* suite;
  const char* clientSigalgs;
  const char* digest;  // what s_client reports
};

const SigningRow kSigningRows[] = {
  {"RsaTakesTheClientsFirst", "rsasrv", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "RSA+SHA384:RSA+SHA256", "SHA384"},
  {"Ecdsa384TakesTheClientsFirst", "ec384", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDSA+SHA384:ECDSA+SHA256:RSA+SHA256", "SHA384"},
  {"Ecdsa256PassesOverLongerHashes", "ecsrv", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
   "ECDSA+SHA512:ECDSA+SHA384:ECDSA+SHA256:RSA+SHA256", "SHA256"},
};

class ServerKeyExchangePair : public ::testing::TestWithParam<SigningRow> {};

TEST_P(ServerKeyExchangePair, FollowsTheClientsOrder) {
  const SigningRow& r = GetParam();
  const EngineMaterial& m = engineMaterial();
  int port = 0;
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, r.serverKey);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, r.suite, 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SIGALG, kStrictPeerSigAlgs, 0), 0);
  ASSERT_EQ(env.init(), 0);
  PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-brief", "-CAfile", "ca.pem",
                      "-sigalgs", r.clientSigalgs},
                     m.dir.path());
  const int fd = acceptOne(listener);
  ::close(listener);
  ASSERT_GE(fd, 0);
  EngineConn s(env.env, fd);
  ASSERT_EQ(s.init(), 0) << client.seen;
  ASSERT_TRUE(client.waitFor("Verification")) << client.seen;
  EXPECT_NE(client.seen.find(std::string("Hash used: ") + r.digest + "\n"), std::string::npos) << client.seen;
  client.closeInput();
  std::string more;
  EXPECT_EQ(s.read(more, 1), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_EQ(client.finish(), 0) << client.seen;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ServerKeyExchangePair, ::testing::ValuesIn(kSigningRows),
                         [](const ::testing::TestParamInfo<SigningRow>& i) { return std::string(i.param.name); });

}  // namespace
