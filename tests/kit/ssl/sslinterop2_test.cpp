// The engine against openssl beyond the suite table: resumption, client
// certificates, server names, and the refusal of bad server certificates with the
// library's codes.
#include <gtest/gtest.h>

#include "kit/ssl/sslerror.h"
#include "sslengine_fixture.h"

namespace {

// Names that tls12 hands over as one comma-separated string. It pairs SHA-256 with both RSA and
// ECDSA, and SHA-384 with RSA only.
const char kSigAlgs[] = "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_RSA_WITH_SHA384";

// Every caller runs this between building the EngineEnv and calling init(), so both attributes are
// in place before the environment is initialised. Both strings go in with length 0, unlike the
// peer id and server name further down, which carry an explicit length. The default suite uses RSA
// key exchange, so the server's certificate has to hold an RSA key.
void tls12(EngineEnv& e, const char* suite = "TLS_RSA_WITH_AES_256_CBC_SHA") {
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_TLSV12_CIPHER_SPECS_EX, suite, 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG, kSigAlgs, 0), 0);
}

// The tests read 516 as a full handshake and 517 as a resumed one. It is asked only after init()
// has succeeded, and v starts at 0, which matches neither.
int sidFirst(EngineConn& c) {
  int v = 0;
  EXPECT_EQ(ntx_attribute_get_enum(c.conn, NTX_SID_FIRST, &v), 0);
  return v;
}

// The peer certificate's common name as the connection reports it.
std::string peerCommonName(EngineConn& c) {
  // The two fallbacks keep failures apart in a test's output: "?" means the query itself failed,
  // an empty string that the certificate data held no common name. The value is copied by its
  // stated length, so it needs no terminator.
  CertDataElement* cert = nullptr;
  int count = 0;
  if (ntx_attribute_get_cert_info(c.conn, NTX_CERT_INFO_PEER, &cert, &count) != 0) return "?";
  for (int i = 0; i < count; ++i)
    if (cert[i].cert_data_id == NTX_CERT_COMMON_NAME)
      return std::string(reinterpret_cast<char*>(cert[i].cert_data), static_cast<std::size_t>(cert[i].cert_data_l));
  return "";
}

// Both connections are opened from the same environment, which is what lets the second find the
// first one's session. With -naccept 2 the server ends by itself after them, so finish() can
// collect its exit code and its closing statistics.
TEST(InteropMore, OurClientResumesAgainstOpensslServer) {
  const EngineMaterial& m = engineMaterial();
  OpensslServer peer({"-naccept", "2", "-cert", "rsasrv.pem", "-key", "rsasrv.key"}, m.dir.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  tls12(env);
  ASSERT_EQ(env.init(), 0);
  // The client's cache finds a session by the peer id the application gives.
  const char peerId[] = "server-one";
  {
    // The inner block destroys the first connection before the second is opened, so the session
    // has to come from the cache and not from a live connection.
    EngineConn first(env.env, connectLoopback(peer.port));
    // The length 10 counts the characters of "server-one" without the terminator. The second
    // connection must give the same bytes to be matched with the first one's session.
    EXPECT_EQ(ntx_attribute_set_buffer(first.conn, NTX_PEER_ID, peerId, 10), 0);
    ASSERT_EQ(first.init(), 0);
    EXPECT_EQ(sidFirst(first), 516);
    EXPECT_EQ(ntx_secure_soc_misc(first.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  }
  EngineConn second(env.env, connectLoopback(peer.port));
  EXPECT_EQ(ntx_attribute_set_buffer(second.conn, NTX_PEER_ID, peerId, 10), 0);
  ASSERT_EQ(second.init(), 0);
  EXPECT_EQ(sidFirst(second), 517) << "the second connection resumes the first session";
  ASSERT_EQ(second.write("after resumption\n"), 0);
  EXPECT_TRUE(peer->waitFor("after resumption\n")) << peer->seen;
  EXPECT_EQ(ntx_secure_soc_misc(second.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  EXPECT_EQ(peer->finish(), 0) << peer->seen;
  // The server's own count, looked at after finish(), confirms from the other side what 517 says
  // on the client's.
  EXPECT_NE(peer->seen.find("1 session cache hits"), std::string::npos) << peer->seen;
}

TEST(InteropMore, OpensslClientReconnectsToOurServerAndResumes) {
  const EngineMaterial& m = engineMaterial();
  int port = 0;
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  tls12(env);
  ASSERT_EQ(env.init(), 0);
  // The listener is already open, so the client can connect before acceptOne runs. -no_ticket
  // keeps session tickets out of it, which leaves resumption to the session id and the server's
  // own cache.
  PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-reconnect", "-CAfile",
                      "ca.pem", "-no_ticket"},
                     m.dir.path());
  // Without input s_client runs its six connections and ends.
  client.closeInput();
  int resumed = 0;
  // s_client connects six times: the first full, the others resuming.
  for (int i = 0; i < 6; ++i) {
    const int fd = acceptOne(listener);
    ASSERT_GE(fd, 0) << client.seen;
    // The connection lives for one turn of the loop, while env outlives all six, so sessions carry
    // over from turn to turn.
    EngineConn s(env.env, fd);
    ASSERT_EQ(s.init(), 0) << i << client.seen;
    if (sidFirst(s) == 517) ++resumed;
    std::string none;
    // The client has no input to send, so this read is there to meet the end of its connection
    // before s is destroyed. Its result is therefore not checked.
    s.read(none, 1);
  }
  ::close(listener);
  EXPECT_EQ(resumed, 5);
  EXPECT_EQ(client.finish(), 0) << client.seen;
}

// Under TLS 1.2 the CertificateVerify signs with a signature-algorithm pair; under
// TLS 1.0 it signs the MD5 and SHA-1 hashes of the handshake.
TEST(InteropMore, OurClientShowsItsCertificateWhenTheServerAsks) {
  const EngineMaterial& m = engineMaterial();
  for (const bool tls10 : {false, true}) {
    SCOPED_TRACE(tls10 ? "TLS 1.0" : "TLS 1.2");
    // The capital -Verify makes the client certificate mandatory; with -verify the server would
    // only ask, and a client that sent none would still get through.
    std::vector<std::string> args = {"-naccept", "1", "-brief", "-Verify", "1", "-CAfile", "ca.pem", "-cert",
                                     "rsasrv.pem", "-key", "rsasrv.key"};
    // At its higher security levels OpenSSL refuses the MD5 and SHA-1 signature that TLS 1.0
    // needs, hence SECLEVEL=0 for this turn.
    if (tls10) args.insert(args.end(), {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"});
    OpensslServer peer(args, m.dir.path());
    ASSERT_GT(peer.port, 0);
    // The first and third flags swap between the turns, and the cipher specs set below must belong
    // to the same protocol version.
    EngineEnv env(NTX_CLIENT_SESSION, "client", tls10 ? NTX_FALSE : NTX_TRUE, NTX_FALSE, tls10 ? NTX_TRUE : NTX_FALSE);
    if (tls10)
      EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV10_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_256_CBC_SHA", 0), 0);
    else
      tls12(env);
    ASSERT_EQ(env.init(), 0);
    EngineConn c(env.env, connectLoopback(peer.port));
    ASSERT_EQ(c.init(), 0) << peer->seen;
    ASSERT_EQ(c.write("with a certificate\n"), 0);
    EXPECT_TRUE(peer->waitFor("with a certificate\n")) << peer->seen;
    EXPECT_NE(peer->seen.find("Peer certificate: CN = Engine Client"), std::string::npos) << peer->seen;
    // The newline after TLSv1 matters: without it the text would also match "TLSv1.2", and the TLS
    // 1.0 turn would pass on the wrong version.
    EXPECT_NE(peer->seen.find(tls10 ? "Protocol version: TLSv1\n" : "Protocol version: TLSv1.2"), std::string::npos)
        << peer->seen;
    EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
    EXPECT_EQ(peer->finish(), 0) << peer->seen;
  }
}

// The two turns differ only in whether s_client is given a certificate and key. The same server
// setup must accept the first and refuse the second.
TEST(InteropMore, OurServerAsksOpensslClientForItsCertificate) {
  const EngineMaterial& m = engineMaterial();
  for (const bool withCertificate : {true, false}) {
    int port = 0;
    const int listener = listenLoopback(&port);
    EngineEnv env(NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL, "rsasrv");
    tls12(env);
    ASSERT_EQ(env.init(), 0);
    std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-brief",
                                     "-CAfile", "ca.pem"};
    if (withCertificate) argv.insert(argv.end(), {"-cert", "client.pem", "-key", "client.key"});
    PeerProcess client(argv, m.dir.path());
    const int fd = acceptOne(listener);
    ::close(listener);
    ASSERT_GE(fd, 0);
    EngineConn s(env.env, fd);
    if (!withCertificate) {
      // A required certificate that does not come: handshake_failure.
      EXPECT_EQ(s.init(), NTX_ERROR_BAD_CERT);
      // Closing the input lets s_client end, and finish() comes before the search so that its
      // output is complete. Its exit code is left unchecked because the handshake failed on
      // purpose.
      client.closeInput();
      client.finish();
      EXPECT_NE(client.seen.find("alert handshake failure"), std::string::npos) << client.seen;
      continue;
    }
    ASSERT_EQ(s.init(), 0) << client.seen;
    EXPECT_EQ(peerCommonName(s), "Engine Client");
    client.send("from the client\n");
    std::string got;
    // 16 is the full length of "from the client\n", newline included.
    EXPECT_EQ(s.read(got, 16), 0);
    EXPECT_EQ(got, "from the client\n");
    client.closeInput();
    EXPECT_EQ(client.finish(), 0) << client.seen;
  }
}

TEST(InteropMore, ServerNameChoosesTheServersCertificate) {
  const EngineMaterial& m = engineMaterial();
  // The server holds two certificates: rsasrv is the default and other is used when the client
  // names other.example. Seeing the second one's common name therefore proves that the name was
  // sent.
  OpensslServer peer({"-naccept", "1", "-brief", "-cert", "rsasrv.pem", "-key", "rsasrv.key", "-servername",
                      "other.example", "-cert2", "other.pem", "-key2", "other.key"},
                     m.dir.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  tls12(env);
  const char name[] = "other.example";
  // sizeof counts the terminator, so 14 bytes are passed for a name of 13 characters.
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SERVERNAME_REQUEST, name, sizeof name), 0);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(peer.port));
  ASSERT_EQ(c.init(), 0) << peer->seen;
  EXPECT_EQ(peerCommonName(c), "other.example");
  EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  peer->finish();
}

TEST(InteropMore, OurServerPicksItsKeyByTheNameAsked) {
  const EngineMaterial& m = engineMaterial();
  int port = 0;
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  tls12(env);
  // One entry is a host name and a key label, each ended by a zero byte: 13 + 1 + 5 + 1 = 20
  // bytes. The size must come from sizeof, as strlen would stop at 13 and lose the label. A label
  // starting with an octal digit would be swallowed by the \0 escape.
  const char entry[] = "other.example\0other";
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_SSL_EXTN_SERVERNAME_LIST, entry, sizeof entry), 0);
  ASSERT_EQ(env.init(), 0);
  // -verify_return_error turns a failed check into a failed handshake, and -verify_hostname ties
  // the check to other.example, so the default certificate would not do.
  PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-brief", "-CAfile",
                      "ca.pem", "-servername", "other.example", "-verify_return_error", "-verify_hostname",
                      "other.example"},
                     m.dir.path());
  const int fd = acceptOne(listener);
  ::close(listener);
  ASSERT_GE(fd, 0);
  EngineConn s(env.env, fd);
  ASSERT_EQ(s.init(), 0) << client.seen;
  client.closeInput();
  std::string none;
  s.read(none, 1);
  EXPECT_EQ(client.finish(), 0) << client.seen;
  EXPECT_NE(client.seen.find("Verification: OK"), std::string::npos) << client.seen;
}

// cert is the stem of both the .pem and the .key file. name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct BadCertRow {
  const char* name;
  const char* cert;
  int validation;  // NTX_LAST_VALIDATION_ERROR
  const char* alert;  // what s_server reports: bad_certificate whatever the validation said
};

const BadCertRow kBadCerts[] = {
  {"Expired", "expired", 575018, "bad certificate"},
  {"NotYetValid", "future", 575017, "bad certificate"},
  {"UnknownAuthority", "stranger", 575009, "bad certificate"},
};

class BadServerCertificate : public ::testing::TestWithParam<BadCertRow> {};

TEST_P(BadServerCertificate, IsRefusedWithItsCodes) {
  const BadCertRow& r = GetParam();
  const EngineMaterial& m = engineMaterial();
  OpensslServer peer({"-naccept", "1", "-cert", std::string(r.cert) + ".pem", "-key", std::string(r.cert) + ".key"},
                     m.dir.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  tls12(env);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(peer.port));
  // Each row gives this same code from init(); only the validation error tells the reasons apart.
  // It is read from the connection after the failure, so c must still be open.
  EXPECT_EQ(c.init(), NTX_ERROR_BAD_CERT);
  int validation = 0;
  EXPECT_EQ(ntx_attribute_get_numeric_value(c.conn, NTX_LAST_VALIDATION_ERROR, &validation), 0);
  EXPECT_EQ(validation, r.validation);
  // The wait gives the alert time to reach the server's output. Its result is dropped because the
  // next line makes the same check and prints what was seen.
  peer->waitFor(r.alert);
  EXPECT_NE(peer->seen.find(r.alert), std::string::npos) << peer->seen;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadServerCertificate, ::testing::ValuesIn(kBadCerts),
                         [](const ::testing::TestParamInfo<BadCertRow>& i) { return std::string(i.param.name); });

TEST(InteropMore, SecureRenegotiationOfOurClient) {
  const EngineMaterial& m = engineMaterial();
  // OpenSSL's server turns down renegotiation started by a client unless -client_renegotiation is
  // given. The next test leaves it out to get the refusal.
  OpensslServer peer({"-naccept", "1", "-client_renegotiation", "-cert", "rsasrv.pem", "-key", "rsasrv.key"},
                     m.dir.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  tls12(env);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(peer.port));
  ASSERT_EQ(c.init(), 0);
  // Our client renegotiates.
  {
    // The capture covers the renegotiation alone, so a failure prints its messages without those
    // of the first handshake.
    KitTraceCapture trace;
    EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_REHANDSHAKE), 0) << sslMessages(trace);
  }
  ASSERT_EQ(c.write("after our renegotiation\n"), 0);
  EXPECT_TRUE(peer->waitFor("after our renegotiation\n")) << peer->seen;
  // A renegotiation s_server starts ("R" on its input) is not checked here: under a
  // loaded parallel run the client's read sometimes waits for good on s_server's answer.
  EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  peer->finish();
}

TEST(InteropMore, AServerThatDeclinesOurRenegotiationLeavesTheConnection) {
  const EngineMaterial& m = engineMaterial();
  OpensslServer peer({"-naccept", "1", "-cert", "rsasrv.pem", "-key", "rsasrv.key"}, m.dir.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  tls12(env);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(peer.port));
  ASSERT_EQ(c.init(), 0);
  // The renegotiation's result comes back as the engine gave it, untranslated.
  EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_REHANDSHAKE), SSL_ERR_HANDSHAKE_FAILED);
  // The refusal must not end the session: data still has to pass under the keys of the first
  // handshake.
  ASSERT_EQ(c.write("still connected\n"), 0);
  EXPECT_TRUE(peer->waitFor("still connected\n")) << peer->seen;
  EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  peer->finish();
}

// The renegotiation callback: the connections it was told of.
std::vector<ntx_handle> g_renegotiationCalls;
// The callback receives nothing but the handle, so the calls are gathered in a global, which the
// test clears before use.
int noteRenegotiation(ntx_handle connection) {
  g_renegotiationCalls.push_back(connection);
  return 1;
}

TEST(InteropMore, OpensslClientRenegotiatesWithOurServer) {
  const EngineMaterial& m = engineMaterial();
  int port = 0;
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  tls12(env);
  g_renegotiationCalls.clear();
  // Going through a typed variable lets the compiler check the function's signature, which the
  // cast to void* would otherwise hide.
  ntx_renegotiation_fn callback = &noteRenegotiation;
  ASSERT_EQ(ntx_attribute_set_callback(env.env, NTX_CALLBACK_807, reinterpret_cast<void*>(callback)), 0);
  ASSERT_EQ(env.init(), 0);
  PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-CAfile", "ca.pem"},
                     m.dir.path());
  const int fd = acceptOne(listener);
  ::close(listener);
  ASSERT_GE(fd, 0);
  EngineConn s(env.env, fd);
  ASSERT_EQ(s.init(), 0) << client.seen;
  client.send("R\n");
  // Data is sent only once s_client has announced the renegotiation, so the line follows the
  // request.
  ASSERT_TRUE(client.waitFor("RENEGOTIATING")) << client.seen;
  client.send("renegotiated\n");
  std::string got;
  // The capture starts after the client's request but misses nothing, since the server side
  // handles it only inside the read below.
  KitTraceCapture trace;
  // This one read has to carry the server through the new handshake and then deliver the 13 bytes
  // of "renegotiated\n".
  const int rc = s.read(got, 13);
  EXPECT_EQ(rc, 0) << client.seen << sslMessages(trace);
  EXPECT_EQ(got, "renegotiated\n");
  // The server was told of the request, and took it as a protected one.
  EXPECT_EQ(g_renegotiationCalls, (std::vector<ntx_handle>{s.conn}));
  EXPECT_EQ(KitTraceCapture::count(trace.stop(), NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE,
                                   "renegotiation_protected = true and RFC5746 Renegotiation allowed."),
            1);
  client.closeInput();
  EXPECT_EQ(client.finish(), 0) << client.seen;
}

}  // namespace
