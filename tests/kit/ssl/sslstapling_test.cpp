// Certificate status stapling against openssl: our client checks the OCSP response a
// server staples, our server staples its responder's answer or "unauthorized".
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "sslengine_fixture.h"

namespace {

// OCSP responses about rsasrv signed by the CA: "good.der" and "revoked.der" (no nonce).
const KitTempDir& ocspMaterial() {
  static bool made = false;
  const KitTempDir& d = engineMaterial().dir;
  if (!made) {
    kitSh(d,
          "serial=$(openssl x509 -in rsasrv.pem -noout -serial | cut -d= -f2) && "
          "end=$(date -u -d \"$(openssl x509 -in rsasrv.pem -noout -enddate | cut -d= -f2)\" +%y%m%d%H%M%SZ) && "
          "printf 'V\\t%s\\t\\t%s\\tunknown\\t/CN=localhost\\n' $end $serial > ocsp-good.txt && "
          "printf 'R\\t%s\\t200101000000Z\\t%s\\tunknown\\t/CN=localhost\\n' $end $serial > ocsp-revoked.txt && "
          "openssl ocsp -issuer ca.pem -cert rsasrv.pem -no_nonce -reqout ocsp-req.der >/dev/null && "
          "for s in good revoked; do openssl ocsp -index ocsp-$s.txt -rsigner ca.pem -rkey ca.key -CA ca.pem "
          "-reqin ocsp-req.der -respout $s.der -ndays 2 >/dev/null || exit 1; done");
    made = true;
  }
  return d;
}

void stapleSetUp(EngineEnv& e) {
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, NTX_TRUE), 0);
}

struct StapleRow {
  const char* name;
  const char* response;  // the file s_server staples
  bool accepted;
  const char* trace;     // what our client's trace holds
};

const StapleRow kStaples[] = {
  {"Good", "good.der", true, ""},
  {"Revoked", "revoked.der", false, "ocspResponse.validateNotRevoked failed"},
};

class StapledResponse : public ::testing::TestWithParam<StapleRow> {};

TEST_P(StapledResponse, IsCheckedByOurClient) {
  const StapleRow& r = GetParam();
  const KitTempDir& d = ocspMaterial();
  OpensslServer peer({"-naccept", "1", "-cert", "rsasrv.pem", "-key", "rsasrv.key", "-status_file", r.response},
                     d.path());
  ASSERT_GT(peer.port, 0);
  EngineEnv env(NTX_CLIENT_SESSION, "rsasrv");
  stapleSetUp(env);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(peer.port));
  KitTraceCapture trace;
  const int rc = c.init();
  const std::string messages = sslMessages(trace);
  if (r.accepted) {
    ASSERT_EQ(rc, 0) << messages << peer->seen;
    ASSERT_EQ(c.write("stapled\n"), 0);
    EXPECT_TRUE(peer->waitFor("stapled\n")) << peer->seen;
    EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  } else {
    EXPECT_NE(rc, 0);
    EXPECT_NE(messages.find(r.trace), std::string::npos) << messages;
    EXPECT_TRUE(peer->waitFor("bad certificate status response")) << peer->seen;
  }
  peer->finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, StapledResponse, ::testing::ValuesIn(kStaples),
                         [](const ::testing::TestParamInfo<StapleRow>& i) { return std::string(i.param.name); });

TEST(Stapling, AStatusRequestStaysUnansweredWithoutAnOcspSource) {
  const KitTempDir& d = ocspMaterial();
  int port = 0;
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  stapleSetUp(env);
  ASSERT_EQ(env.init(), 0);
  PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-status", "-CAfile",
                      "ca.pem"}, d.path());
  const int fd = acceptOne(listener);
  ::close(listener);
  EngineConn s(env.env, fd);
  ASSERT_EQ(s.init(), 0);
  EXPECT_TRUE(client.waitFor("OCSP response: no response sent")) << client.seen;
  client.closeInput();
  std::string none;
  s.read(none, 1);
  EXPECT_EQ(client.finish(), 0) << client.seen;
}

// The server's responder cannot be reached: it staples the "unauthorized" response,
// which openssl shows and our client refuses.
TEST(Stapling, AServerWithoutAnAnswerStaplesUnauthorized) {
  const KitTempDir& d = ocspMaterial();
  const std::string deadUrl = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/";
  auto server = [&](EngineEnv& env) {
    stapleSetUp(env);
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_OCSP_URL, deadUrl.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(env.env, NTX_OCSP_TIMEOUT, 5), 0);
  };
  {
    int port = 0;
    const int listener = listenLoopback(&port);
    EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
    server(env);
    ASSERT_EQ(env.init(), 0);
    PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-status", "-CAfile",
                        "ca.pem"}, d.path());
    const int fd = acceptOne(listener);
    ::close(listener);
    EngineConn s(env.env, fd);
    ASSERT_EQ(s.init(), 0);
    EXPECT_TRUE(client.waitFor("OCSP Response Status: unauthorized (0x6)")) << client.seen;
    client.closeInput();
    std::string none;
    s.read(none, 1);
    EXPECT_EQ(client.finish(), 0) << client.seen;
  }
  // Ours against ours: the client refuses the answer.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EngineEnv senv(NTX_SERVER_SESSION, "rsasrv");
  server(senv);
  ASSERT_EQ(senv.init(), 0);
  EngineEnv cenv(NTX_CLIENT_SESSION, "rsasrv");
  stapleSetUp(cenv);
  ASSERT_EQ(cenv.init(), 0);
  EngineConn s(senv.env, sv[0]);
  EngineConn c(cenv.env, sv[1]);
  int serverRc = 0;
  std::thread t([&] { serverRc = s.init(); });
  KitTraceCapture trace;
  const int rc = c.init();
  const std::string messages = sslMessages(trace);
  t.join();
  EXPECT_NE(rc, 0);
  EXPECT_NE(serverRc, 0);
  EXPECT_NE(messages.find("ocspResponse.validateNotRevoked failed"), std::string::npos) << messages;
}

// A responder that answers every request with good.der; it prints its port first.
struct FixedResponder {
  std::unique_ptr<PeerProcess> process;
  int port = 0;
  explicit FixedResponder(const KitTempDir& d) {
    process.reset(new PeerProcess(
        {"python3", "-c",
         "import http.server,sys\n"
         "body=open('good.der','rb').read()\n"
         "class H(http.server.BaseHTTPRequestHandler):\n"
         " def answer(self):\n"
         "  n=int(self.headers.get('Content-Length') or 0)\n"
         "  self.rfile.read(n)\n"
         "  self.send_response(200)\n"
         "  self.send_header('Content-Type','application/ocsp-response')\n"
         "  self.send_header('Content-Length',str(len(body)))\n"
         "  self.end_headers()\n"
         "  self.wfile.write(body)\n"
         " do_POST=answer\n"
         " do_GET=answer\n"
         " def log_message(self,*a): pass\n"
         "s=http.server.HTTPServer(('127.0.0.1',0),H)\n"
         "print('port',s.server_port,flush=True)\n"
         "s.serve_forever()\n"},
        d.path()));
    if (process->waitFor("\n")) {
      const auto at = process->seen.find("port ");
      if (at != std::string::npos) port = std::atoi(process->seen.c_str() + at + 5);
    }
  }
};

// The server's OCSP manager asks the responder; openssl and our client both see the
// good answer stapled.
TEST(Stapling, OurServerStaplesItsRespondersAnswer) {
  const KitTempDir& d = ocspMaterial();
  FixedResponder responder(d);
  ASSERT_GT(responder.port, 0) << responder.process->seen;
  const std::string url = "http://127.0.0.1:" + std::to_string(responder.port) + "/";
  auto server = [&](EngineEnv& env) {
    stapleSetUp(env);
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_OCSP_URL, url.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_OCSP_ENABLE, NTX_TRUE), 0);
  };
  {
    int port = 0;
    const int listener = listenLoopback(&port);
    EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
    server(env);
    ASSERT_EQ(env.init(), 0);
    PeerProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-status", "-CAfile",
                        "ca.pem"}, d.path());
    const int fd = acceptOne(listener);
    ::close(listener);
    EngineConn s(env.env, fd);
    KitTraceCapture trace;
    ASSERT_EQ(s.init(), 0) << sslMessages(trace);
    EXPECT_TRUE(client.waitFor("Cert Status: good")) << client.seen << sslMessages(trace);
    client.closeInput();
    std::string none;
    s.read(none, 1);
    EXPECT_EQ(client.finish(), 0) << client.seen;
  }
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EngineEnv senv(NTX_SERVER_SESSION, "rsasrv");
  server(senv);
  ASSERT_EQ(senv.init(), 0);
  EngineEnv cenv(NTX_CLIENT_SESSION, "rsasrv");
  stapleSetUp(cenv);
  ASSERT_EQ(cenv.init(), 0);
  EngineConn s(senv.env, sv[0]);
  EngineConn c(cenv.env, sv[1]);
  int serverRc = 0;
  KitTraceCapture trace;
  std::thread t([&] { serverRc = s.init(); });
  const int rc = c.init();
  t.join();
  EXPECT_EQ(rc, 0) << sslMessages(trace);
  EXPECT_EQ(serverRc, 0);
}

}  // namespace
