// SSL version 2 through the library's calls: two handles over a socketpair for each
// SSLv2 cipher kind (no peer of the system speaks SSLv2), client authentication,
// resumption through the SSLv2 store, and which version an old-form hello ends in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "kit/ssl/sslsession.h"
#include "sslengine_fixture.h"

namespace {

struct V2Row {
  const char* name;
  const char* code;  // the one-character form of the SSLv2 list
  const char* kind;  // the kind as the connection reports it
};

const V2Row kKinds[] = {
  {"Rc4", "1", "10080"},       {"Rc4Export", "2", "20080"}, {"Rc2", "3", "30080"},
  {"Rc2Export", "4", "40080"}, {"Des", "6", "60040"},       {"TripleDes", "7", "700C0"},
};

// SSLv2 alone with the list, the old-form hello on (a client needs it to offer SSLv2).
void sslv2Only(EngineEnv& e, const char* list) {
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV12, NTX_FALSE), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_V2_CIPHER_SPECS, list, 0), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
}

// An initialised environment with only the SSLv2 kinds of list; null when it fails.
std::unique_ptr<EngineEnv> readyV2Only(int sessionType, const char* label, const char* list) {
  return readyEngineEnv(sessionType, label, [list](EngineEnv& e) { sslv2Only(e, list); });
}

struct PairResult {
  int clientRc = -1, serverRc = -1;
  std::string serverGot, clientGot;
};

// One handshake and data both ways (larger than a record) over a socketpair.
// A client peer id makes the client's cache find its session for that peer.
PairResult runPair(ntx_handle serverEnv, ntx_handle clientEnv, const std::string& data, EngineConn** keepServer = nullptr,
                   EngineConn** keepClient = nullptr, const char* peerId = nullptr) {
  PairResult r;
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto* s = new EngineConn(serverEnv, fds[0]);
  auto* c = new EngineConn(clientEnv, fds[1]);
  if (peerId) {
    EXPECT_EQ(ntx_attribute_set_buffer(c->conn, NTX_PEER_ID, peerId, 0), 0);
  }
  std::thread t([&] {
    r.serverRc = s->init();
    if (r.serverRc != 0) {
      ::shutdown(fds[0], SHUT_RDWR);
      return;
    }
    if (s->read(r.serverGot, data.size()) == 0) s->write("reply" + data);
  });
  r.clientRc = c->init();
  if (r.clientRc == 0) {
    EXPECT_EQ(c->write(data), 0);
    EXPECT_EQ(c->read(r.clientGot, 5 + data.size()), 0);
  } else {
    ::shutdown(fds[1], SHUT_RDWR);
  }
  t.join();
  if (keepServer) *keepServer = s;
  else delete s;
  if (keepClient) *keepClient = c;
  else delete c;
  return r;
}

int enumOf(ntx_handle h, int id) {
  int v = -1;
  EXPECT_EQ(ntx_attribute_get_enum(h, id, &v), 0);
  return v;
}

class SslV2KindTest : public ::testing::TestWithParam<V2Row> {};

TEST_P(SslV2KindTest, HandshakeAndDataBothWays) {
  const V2Row& row = GetParam();
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv", 0);
  sslv2Only(server, row.code);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, "", 0);
  sslv2Only(client, row.code);
  ASSERT_EQ(client.init(), 0);
  EngineConn *s = nullptr, *c = nullptr;
  const std::string data = "hello" + std::string(40000, 'v');
  const PairResult r = runPair(server.env, client.env, data, &s, &c);
  ASSERT_EQ(r.clientRc, 0);
  ASSERT_EQ(r.serverRc, 0);
  EXPECT_EQ(r.serverGot, data);
  EXPECT_EQ(r.clientGot, "reply" + data);
  for (EngineConn* e : {s, c}) {
    EXPECT_EQ(e->text(NTX_CONNECT_SEC_TYPE), "SSLV2");
    EXPECT_EQ(e->text(NTX_CONNECT_CIPHER_SPEC_EX), row.kind);
    EXPECT_EQ(e->text(NTX_CONNECT_CIPHER_SPEC), row.kind);
    EXPECT_EQ(enumOf(e->conn, NTX_PROTOCOL_USED), NTX_PROTOCOL_USED_SSLV2);
    // Renegotiation and close_notify are SSLv3/TLS operations; the held-data query is
    // not answered on SSLv2.
    EXPECT_EQ(ntx_secure_soc_misc(e->conn, NTX_REHANDSHAKE), NTX_ERROR_NOT_SSLV3);
    EXPECT_EQ(ntx_secure_soc_misc(e->conn, NTX_SEND_CLOSE_NOTIFY), NTX_ERROR_NOT_SSLV3);
    int amount = -1;
    EXPECT_EQ(ntx_secure_soc_read(e->conn, nullptr, 0, &amount), NTX_INVALID_PARAMETER);
  }
  delete s;
  delete c;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SslV2KindTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<V2Row>& i) { return std::string(i.param.name); });

TEST(SslV2Test, DefaultsLeaveSslv2AndTheOldHelloOff) {
  EngineEnv e(NTX_CLIENT_SESSION);
  EXPECT_EQ(enumOf(e.env, NTX_PROTOCOL_SSLV2), NTX_PROTOCOL_SSLV2_OFF);
  EXPECT_EQ(enumOf(e.env, NTX_SSLV2HELLO_ENABLE), NTX_FALSE);
}

TEST(SslV2Test, ServerPicksItsFirstKindTheClientOffers) {
  const auto server = readyV2Only(NTX_SERVER_SESSION, "rsasrv", "73");
  ASSERT_TRUE(server);
  const auto client = readyV2Only(NTX_CLIENT_SESSION, "", "1367");
  ASSERT_TRUE(client);
  EngineConn* c = nullptr;
  const PairResult r = runPair(server->env, client->env, "x", nullptr, &c);
  ASSERT_EQ(r.clientRc, 0);
  EXPECT_EQ(c->text(NTX_CONNECT_CIPHER_SPEC_EX), "700C0");
  delete c;
}

TEST(SslV2Test, PeekLeavesTheDataForTheRead) {
  const auto server = readyV2Only(NTX_SERVER_SESSION, "rsasrv", "3");
  ASSERT_TRUE(server);
  const auto client = readyV2Only(NTX_CLIENT_SESSION, "", "3");
  ASSERT_TRUE(client);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineConn s(server->env, fds[0]), c(client->env, fds[1]);
  int serverRc = -1;
  std::thread t([&] {
    serverRc = s.init();
    if (serverRc == 0) serverRc = s.write("peekdata");
  });
  const int clientRc = c.init();
  if (clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
  t.join();
  ASSERT_EQ(clientRc, 0);
  ASSERT_EQ(serverRc, 0);
  char buf[16] = {};
  int amount = 0;
  ASSERT_EQ(ntx_secure_soc_peek(c.conn, buf, 4, &amount), 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(amount)), "peek");
  std::string got;
  EXPECT_EQ(c.read(got, 8), 0);
  EXPECT_EQ(got, "peekdata");
}

TEST(SslV2Test, NoCommonKindIsRefusedOnBothSides) {
  const auto server = readyV2Only(NTX_SERVER_SESSION, "rsasrv", "7");
  ASSERT_TRUE(server);
  const auto client = readyV2Only(NTX_CLIENT_SESSION, "", "1");
  ASSERT_TRUE(client);
  const PairResult r = runPair(server->env, client->env, "x");
  EXPECT_EQ(r.serverRc, NTX_ERROR_NO_CIPHERS);
  EXPECT_EQ(r.clientRc, NTX_ERROR_NO_CIPHERS);
}

// The resumed session skips the master key and the certificate request.
TEST(SslV2Test, SecondConnectionResumesThroughTheSslv2Store) {
  const auto server = readyV2Only(NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL, "rsasrv", "7");
  ASSERT_TRUE(server);
  const auto client = readyV2Only(NTX_CLIENT_SESSION, "client", "7");
  ASSERT_TRUE(client);
  std::string firstId;
  for (int round = 0; round < 2; ++round) {
    EngineConn *s = nullptr, *c = nullptr;
    const PairResult r = runPair(server->env, client->env, "round" + std::to_string(round), &s, &c, "v2-peer");
    ASSERT_EQ(r.clientRc, 0) << round;
    ASSERT_EQ(r.serverRc, 0) << round;
    EXPECT_EQ(r.clientGot, "replyround" + std::to_string(round));
    const int expect = round == 0 ? NTX_SID_IS_FIRST : NTX_SID_NOT_FIRST;
    EXPECT_EQ(enumOf(s->conn, NTX_SID_FIRST), expect) << round;
    EXPECT_EQ(enumOf(c->conn, NTX_SID_FIRST), expect) << round;
    const std::string id = s->text(NTX_SID_VALUE);
    EXPECT_EQ(id.size(), 24u);  // Base64 of the 16-byte SSLv2 id
    EXPECT_EQ(c->text(NTX_SID_VALUE), id);
    if (round == 0) firstId = id;
    else EXPECT_EQ(id, firstId);
    delete s;
    delete c;
  }
}

// Both sides file a session at the end of every handshake with an id, the one that
// resumed it too.
TEST(SslV2Test, AResumedSessionIsFiledAgain) {
  using ServerCache = AppSessionCache<0>;
  using ClientCache = AppSessionCache<1>;
  for (auto* m : {&ServerCache::records(), &ClientCache::records()}) m->clear();
  ServerCache::puts() = ClientCache::puts() = 0;
  const auto server = readyEngineEnv(NTX_SERVER_SESSION, "rsasrv", [](EngineEnv& e) {
    sslv2Only(e, "7");
    EXPECT_EQ(ntx_attribute_set_callback(e.env, NTX_SID_CACHE_CALLBACK, const_cast<ntx_sid_cache_callbacks*>(ServerCache::callbacks())),
              0);
  });
  ASSERT_TRUE(server);
  const auto client = readyEngineEnv(NTX_CLIENT_SESSION, "", [](EngineEnv& e) {
    sslv2Only(e, "7");
    EXPECT_EQ(ntx_attribute_set_callback(e.env, NTX_SID_CACHE_CALLBACK, const_cast<ntx_sid_cache_callbacks*>(ClientCache::callbacks())),
              0);
  });
  ASSERT_TRUE(client);
  for (int round = 0; round < 2; ++round) {
    EngineConn *s = nullptr, *c = nullptr;
    const PairResult r = runPair(server->env, client->env, "round" + std::to_string(round), &s, &c, "v2-peer");
    ASSERT_EQ(r.clientRc, 0) << round;
    ASSERT_EQ(r.serverRc, 0) << round;
    for (EngineConn* e : {s, c}) EXPECT_EQ(enumOf(e->conn, NTX_SID_FIRST), round == 0 ? NTX_SID_IS_FIRST : NTX_SID_NOT_FIRST) << round;
    delete s;
    delete c;
  }
  EXPECT_EQ(ServerCache::puts(), 2);
  EXPECT_EQ(ClientCache::puts(), 2);
}

// A key database holding the CA alone: a client without a key of its own.
struct TrustOnlyKeys {
  KitTempDir dir;
  std::string kdb = dir.file("trust.kdb"), sth = dir.file("trust.sth");
  TrustOnlyKeys() {
    {
      auto manager = kdbConnect(dir.file("trust"), "trust-pw", NTXDBConnectInfo::CREATE);
      NTXDBDataStore store(*manager, kdbBuf("trust-pw"));
      NTXCertItem ca(kdbBuf(kitFile(engineMaterial().dir, "ca.der")), kdbBuf("ca"));
      ca.setTrusted(true);
      store.insertItem(ca);
    }
    kitWriteFile(sth, sslStashBytes("trust-pw"));
    ::chmod(sth.c_str(), 0600);
  }
};

TEST(SslV2Test, ClientCertificateOnRequest) {
  struct Case {
    int sessionType;
    const char* clientLabel;  // null: the client has no key
    int clientRc, serverRc;
  } cases[] = {
    {NTX_SERVER_SESSION_WITH_CL_AUTH, "client", 0, 0},
    {NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL, "client", 0, 0},
    // No certificate: the client answers ERROR 2, which only a required request refuses.
    {NTX_SERVER_SESSION_WITH_CL_AUTH, nullptr, 0, 0},
    {NTX_SERVER_SESSION_WITH_CL_AUTH_CRITICAL, nullptr, NTX_ERROR_IO, NTX_ERROR_BAD_CERT},
  };
  const TrustOnlyKeys trust;
  for (const Case& k : cases) {
    EngineEnv server(k.sessionType, "rsasrv", 0);
    sslv2Only(server, "6");
    ASSERT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, k.clientLabel ? k.clientLabel : "", 0);
    sslv2Only(client, "6");
    if (!k.clientLabel) {
      EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_KEYRING_FILE, trust.kdb.c_str(), 0), 0);
      EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_KEYRING_STASH_FILE, trust.sth.c_str(), 0), 0);
    }
    ASSERT_EQ(client.init(), 0);
    EngineConn* s = nullptr;
    const PairResult r = runPair(server.env, client.env, "cert", &s);
    EXPECT_EQ(r.clientRc, k.clientRc) << k.sessionType;
    EXPECT_EQ(r.serverRc, k.serverRc) << k.sessionType;
    if (r.serverRc == 0) {
      EXPECT_EQ(r.serverGot, "cert");
    }
    delete s;
  }
}

// Which version an old-form hello ends in: the highest both sides enable.
TEST(SslV2Test, OldFormHelloVersionChoice) {
  struct Case {
    const char* name;
    bool clientV2, clientTls10, serverV2, serverTls10;
    int rc;
    const char* version;
  } cases[] = {
    {"BothVersionsOnBothSidesGivesTls10", true, true, true, true, 0, "TLSV0"},
    {"ServerTls10Only", true, true, false, true, 0, "TLSV0"},
    {"ServerSslv2Only", true, true, true, false, 0, "SSLV2"},
    {"ClientTls10OnlyOldHello", false, true, false, true, 0, "TLSV0"},
  };
  for (const Case& k : cases) {
    EngineEnv server(NTX_SERVER_SESSION, "rsasrv", 0, 0, k.serverTls10 ? NTX_TRUE : NTX_FALSE);
    if (k.serverV2) {
      EXPECT_EQ(ntx_attribute_set_enum(server.env, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
      EXPECT_EQ(ntx_attribute_set_buffer(server.env, NTX_V2_CIPHER_SPECS, "71", 0), 0);
    }
    ASSERT_EQ(server.init(), 0);
    EngineEnv client(NTX_CLIENT_SESSION, "", 0, 0, k.clientTls10 ? NTX_TRUE : NTX_FALSE);
    if (k.clientV2) {
      EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
      EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_V2_CIPHER_SPECS, "71", 0), 0);
    }
    EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
    ASSERT_EQ(client.init(), 0);
    EngineConn *s = nullptr, *c = nullptr;
    const PairResult r = runPair(server.env, client.env, "data", &s, &c);
    EXPECT_EQ(r.clientRc, k.rc) << k.name;
    EXPECT_EQ(r.serverRc, k.rc) << k.name;
    if (r.clientRc == 0 && r.serverRc == 0) {
      EXPECT_EQ(r.clientGot, "replydata") << k.name;
      EXPECT_EQ(c->text(NTX_CONNECT_SEC_TYPE), k.version) << k.name;
      EXPECT_EQ(s->text(NTX_CONNECT_SEC_TYPE), k.version) << k.name;
    }
    delete s;
    delete c;
  }
}

int64_t g_now = 5000;
int64_t testNow() { return g_now; }

// The SSLv2 store keeps a session for the SSLv2 time-out (attribute 301) only.
TEST(SslV2Test, SessionExpiresAfterTheSslv2Timeout) {
  g_now = 5000;
  ssl_setSessionClock(testNow);
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv", 0);
  sslv2Only(server, "7");
  EXPECT_EQ(ntx_attribute_set_numeric_value(server.env, NTX_V2_SESSION_TIMEOUT, 60), 0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, "", 0);
  sslv2Only(client, "7");
  EXPECT_EQ(ntx_attribute_set_numeric_value(client.env, NTX_V2_SESSION_TIMEOUT, 60), 0);
  ASSERT_EQ(client.init(), 0);
  const struct {
    int64_t now;
    int sid;
  } rounds[] = {  // each handshake files the session again: its time-out runs from the last one
      {5000, NTX_SID_IS_FIRST}, {5059, NTX_SID_NOT_FIRST}, {5118, NTX_SID_NOT_FIRST}, {5178, NTX_SID_IS_FIRST}};
  for (const auto& r : rounds) {
    g_now = r.now;
    EngineConn *s = nullptr, *c = nullptr;
    const PairResult p = runPair(server.env, client.env, "t", &s, &c, "expiry-peer");
    EXPECT_EQ(p.clientRc, 0) << r.now;
    EXPECT_EQ(p.serverRc, 0) << r.now;
    EXPECT_EQ(enumOf(s->conn, NTX_SID_FIRST), r.sid) << r.now;
    EXPECT_EQ(enumOf(c->conn, NTX_SID_FIRST), r.sid) << r.now;
    delete s;
    delete c;
  }
  ssl_setSessionClock(nullptr);
}

// A client of the old-form hello with a cached TLS session offers it in a TLS hello.
TEST(SslV2Test, CachedTlsSessionIsOfferedInATlsHello) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv", 0, 0, NTX_TRUE);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, "", 0, 0, NTX_TRUE);
  EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_PROTOCOL_SSLV2, NTX_PROTOCOL_SSLV2_ON), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_V2_CIPHER_SPECS, "7", 0), 0);
  EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
  ASSERT_EQ(client.init(), 0);
  for (int round = 0; round < 2; ++round) {
    EngineConn *s = nullptr, *c = nullptr;
    const PairResult r = runPair(server.env, client.env, "tls", &s, &c, "tls-peer");
    ASSERT_EQ(r.clientRc, 0) << round;
    ASSERT_EQ(r.serverRc, 0) << round;
    EXPECT_EQ(c->text(NTX_CONNECT_SEC_TYPE), "TLSV0");
    EXPECT_EQ(enumOf(c->conn, NTX_SID_FIRST), round == 0 ? NTX_SID_IS_FIRST : NTX_SID_NOT_FIRST) << round;
    delete s;
    delete c;
  }
}

}  // namespace
