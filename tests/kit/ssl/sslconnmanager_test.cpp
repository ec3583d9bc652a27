// A connection's validation manager is made when the connection is opened, on either
// side; a server that asks for no client certificate never validates, and its
// validation log reads as empty.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslhandle.h"
#include "sslengine_fixture.h"

namespace {

// The hello-form flag of every validator's parameters of the connection; -1 without any.
int helloFlags(SSLConnectionHandle* c, bool want) {
  if (!c->validationManager || c->validationManager->list->set.empty()) return -1;
  for (NTXValidator* v : c->validationManager->list->set)
    if (v->getValidationMethod()->sslv3Hello != want) return 0;
  return 1;
}

TEST(SslConnectionManager, MadeWhenTheConnectionIsOpened) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  ASSERT_EQ(ntx_attribute_set_buffer(server.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION);
  ASSERT_EQ(ntx_attribute_set_buffer(client.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  ASSERT_EQ(client.init(), 0);
  EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
  SSLConnectionHandle* sh = static_cast<SSLConnectionHandle*>(s.conn);
  SSLConnectionHandle* ch = static_cast<SSLConnectionHandle*>(c.conn);
  EXPECT_NE(sh->validationManager, nullptr);
  EXPECT_NE(ch->validationManager, nullptr);
  // A log left from before is reset with the handshake's start.
  for (NTXValidator* v : sh->validationManager->list->set) v->getValidationMethod()->logText = "stale";
  int serverRc = -1;
  std::thread t([&] { serverRc = s.init(); });
  const int clientRc = c.init();
  if (clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
  t.join();
  ASSERT_EQ(clientRc, 0);
  ASSERT_EQ(serverRc, 0);
  EXPECT_NE(ch->validationManager, nullptr);
  EXPECT_NE(ch->validator, nullptr);
  EXPECT_NE(sh->validationManager, nullptr);
  // The logs of a connection that never validated: length 0.
  const char* text = nullptr;
  int length = -1;
  EXPECT_EQ(ntx_attribute_get_buffer(s.conn, NTX_VALIDATION_LOG, &text, &length), 0);
  EXPECT_EQ(length, 0);
  // Both hellos were in SSLv3 form: a server's, and a client's without the SSLv2 form.
  EXPECT_EQ(helloFlags(sh, true), 1);
  EXPECT_EQ(helloFlags(ch, true), 1);
}

TEST(SslConnectionManager, ToldOfAClientHelloInSSLv2Form) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // No peer: the handshake fails, after the parameters were told.
  ::close(fds[0]);
  EngineEnv client(NTX_CLIENT_SESSION, "", NTX_FALSE, NTX_FALSE, NTX_TRUE);
  ASSERT_EQ(ntx_attribute_set_enum(client.env, NTX_SSLV2HELLO_ENABLE, NTX_TRUE), 0);
  ASSERT_EQ(ntx_attribute_set_enum(client.env, NTX_EXTENDED_RENEGOTIATION_INDICATION_ENABLE, NTX_FALSE), 0);
  ASSERT_EQ(client.init(), 0);
  EngineConn c(client.env, fds[1]);
  SSLConnectionHandle* ch = static_cast<SSLConnectionHandle*>(c.conn);
  EXPECT_NE(c.init(), 0);
  ASSERT_NE(ch->protocolHandle, nullptr);
  EXPECT_EQ(ch->protocolHandle->handshakeType, 0) << "the SSLv2-form hello";
  EXPECT_EQ(helloFlags(ch, false), 1);
}

}  // namespace
