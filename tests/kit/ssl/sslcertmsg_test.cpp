// The Certificate message between two handles of the library: the minimum RSA key
// size on the sending and the receiving side, and a chain sent without its root.
#include <gtest/gtest.h>

#include <thread>

#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslhandle.h"
#include "sslengine_fixture.h"

namespace {

// The number of entries of a certificate_list as received.
int entries(const SSLBytes& list) {
  int n = 0;
  std::size_t pos = 0;
  while (list.size() - pos >= 3) {
    pos += 3 + (std::size_t(list[pos]) << 16 | std::size_t(list[pos + 1]) << 8 | list[pos + 2]);
    ++n;
  }
  return pos == list.size() ? n : -1;
}

struct Outcome {
  int serverRc = -1, clientRc = -1, received = -1;
};

// One TLS 1.2 handshake over a socketpair with the server's key "rsasrv".
Outcome handshake(int serverMinimum, int clientMinimum, bool noRoot) {
  Outcome o;
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_numeric_value(server.env, NTX_MIN_RSA_KEY_SIZE, serverMinimum), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(client.env, NTX_MIN_RSA_KEY_SIZE, clientMinimum), 0);
  EXPECT_EQ(ntx_attribute_set_enum(server.env, NTX_CERTIFICATEMESSAGE_NOROOT, noRoot ? NTX_TRUE : NTX_FALSE), 0);
  EXPECT_EQ(server.init(), 0);
  EXPECT_EQ(client.init(), 0);
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  std::thread t([&] {
    o.serverRc = s.init();
    if (o.serverRc != 0) ::shutdown(fds[0], SHUT_RDWR);
  });
  o.clientRc = c.init();
  if (o.clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
  t.join();
  const SSLHandle* h = static_cast<SSLConnectionHandle*>(c.conn)->protocolHandle;
  if (h) o.received = entries(h->peerCertificateChain);
  return o;
}

TEST(SslCertificateMessage, TheMinimumRsaKeySizeHoldsOnBothSides) {
  struct Row {
    const char* name;
    int serverMinimum, clientMinimum;
    bool serverOk, clientOk;
  } rows[] = {
      {"both at the key's size", 2048, 2048, true, true},
      {"server's own key too short", 4096, 0, false, false},
      {"server's key too short for the client", 0, 4096, false, false},
  };
  for (const Row& r : rows) {
    const Outcome o = handshake(r.serverMinimum, r.clientMinimum, false);
    EXPECT_EQ(o.serverRc == 0, r.serverOk) << r.name << " server " << o.serverRc;
    EXPECT_EQ(o.clientRc == 0, r.clientOk) << r.name << " client " << o.clientRc;
  }
  // The client that measured the key refuses the certificate.
  EXPECT_EQ(handshake(0, 4096, false).clientRc, NTX_ERROR_BAD_CERT);
}

TEST(SslCertificateMessage, TheRootStaysOutWhenAsked) {
  const Outcome whole = handshake(0, 0, false);
  ASSERT_EQ(whole.clientRc, 0);
  ASSERT_EQ(whole.received, 2);
  const Outcome cut = handshake(0, 0, true);
  ASSERT_EQ(cut.clientRc, 0);
  EXPECT_EQ(cut.received, 1);
}

}  // namespace

namespace {

// What the application's chain check (805, kind 900) was given, and its answer.
struct ChainCheck {
  int calls = 0, kind = -1, answer = 0;
  std::string field;
};
ChainCheck g_check;

int checkChain(ntx_handle, const unsigned char* chain, int length, int kind) {
  ++g_check.calls;
  g_check.kind = kind;
  g_check.field.assign(reinterpret_cast<const char*>(chain), static_cast<std::size_t>(length));
  return g_check.answer;
}

// A TLS 1.2 handshake with the server's key label; the client checks the server's
// chain with its own function of kind 900 (which answers answer).
Outcome checkedHandshake(const char* serverKey, int answer) {
  g_check = ChainCheck();
  g_check.answer = answer;
  Outcome o;
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, serverKey);
  EngineEnv client(NTX_CLIENT_SESSION);
  ntx_validation_callback check = {&checkChain, 900};
  EXPECT_EQ(ntx_attribute_set_callback(client.env, 805, &check), 0);
  EXPECT_EQ(server.init(), 0);
  EXPECT_EQ(client.init(), 0);
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  std::thread t([&] {
    o.serverRc = s.init();
    if (o.serverRc != 0) ::shutdown(fds[0], SHUT_RDWR);
  });
  o.clientRc = c.init();
  if (o.clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
  t.join();
  const SSLHandle* h = static_cast<SSLConnectionHandle*>(c.conn)->protocolHandle;
  if (h) o.received = entries(h->peerCertificateChain);
  return o;
}

}  // namespace

// Kind 900 puts the application's check in place of the built-in validation: it gets
// the certificate_list field as received (3-byte length, then the entries), and its
// answer alone decides, so an expired server certificate passes when it says so.
TEST(SslCertificateMessage, AChainCheckOfKind900ReplacesTheValidation) {
  const Outcome accepted = checkedHandshake("expired", 0);
  EXPECT_EQ(accepted.clientRc, 0);
  EXPECT_EQ(accepted.serverRc, 0);
  EXPECT_EQ(g_check.calls, 1);
  EXPECT_EQ(g_check.kind, 900);
  ASSERT_GE(g_check.field.size(), 3u);
  const std::size_t listLength = std::size_t(static_cast<unsigned char>(g_check.field[0])) << 16 |
                                 std::size_t(static_cast<unsigned char>(g_check.field[1])) << 8 |
                                 static_cast<unsigned char>(g_check.field[2]);
  EXPECT_EQ(listLength + 3, g_check.field.size());
  EXPECT_EQ(entries(SSLBytes(g_check.field.begin() + 3, g_check.field.end())), 2);

  // A refusal of a chain the built-in validation takes ends the handshake as a bad
  // certificate.
  const Outcome refused = checkedHandshake("rsasrv", 1);
  EXPECT_EQ(g_check.calls, 1);
  EXPECT_EQ(refused.clientRc, NTX_ERROR_BAD_CERT);
}
