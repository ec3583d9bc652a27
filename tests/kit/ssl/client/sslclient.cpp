// A client of the SSL library as the backup client uses it: the library's own header
// and nothing else.  Usage: sslclient [KEYDB STASH [LABEL [MODULE TOKEN PIN]]]; without
// arguments the key database and stash file come from NTX_KEYRING_FILE and
// NTX_KEYRING_STASH.  KEYDB may be a PKCS#12 file; LABEL names the own key; MODULE,
// TOKEN and PIN add a PKCS#11 token's keys.
// Exit 0 when every call answered as expected (the handshake reaches the protocol
// engine, whose hello the peer end takes before it ends its side: 420), 3 when init
// fails, 4 when another call does.
// "sslclient KEYDB STASH LABEL MODULE TOKEN PIN handshake [SUITE]" runs a whole
// handshake instead: a server with the own key LABEL (the token's) against a client
// trusting the key database, over a socket pair, then one message from the client;
// exit 0 when both ends finish and the message arrives, 5 when they do not.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kit/ssl/ntxssl.h"

namespace {

const char kSuite[] = "TLS_RSA_WITH_AES_256_CBC_SHA";

int report(const char* call, int code) {
  std::printf("%s: %d %s\n", call, code, ntx_strerror(code));
  return code;
}

// An initialised environment of the session type with the key database, or null.
ntx_handle handshakeEnv(int sessionType, char** argv, bool token, const char* suite) {
  ntx_handle env = nullptr;
  if (ntx_environment_open(&env) != 0) return nullptr;
  bool ok = ntx_attribute_set_enum(env, NTX_SESSION_TYPE, sessionType) == 0 &&
            ntx_attribute_set_enum(env, NTX_BASE_CRYPTO_LIBRARY, NTX_BASE_CRYPTO_CRX) == 0 &&
            ntx_attribute_set_enum(env, NTX_PROTOCOL_TLSV12, NTX_TRUE) == 0 &&
            ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, argv[1], 0) == 0 &&
            ntx_attribute_set_buffer(env, NTX_KEYRING_STASH_FILE, argv[2], 0) == 0 &&
            ntx_attribute_set_buffer(env, NTX_TLSV12_CIPHER_SPECS_EX, suite, 0) == 0;
  if (ok && token)
    ok = ntx_attribute_set_buffer(env, NTX_KEYRING_LABEL, argv[3], 0) == 0 &&
         ntx_attribute_set_buffer(env, NTX_PKCS11_DRIVER_PATH, argv[4], 0) == 0 &&
         ntx_attribute_set_buffer(env, NTX_PKCS11_TOKEN_LABEL, argv[5], 0) == 0 &&
         ntx_attribute_set_buffer(env, NTX_PKCS11_TOKEN_PWD, argv[6], 0) == 0;
  if (ok) ok = report(sessionType == NTX_SERVER_SESSION ? "server init" : "client init", ntx_environment_init(env)) == 0;
  if (!ok) ntx_environment_close(&env);
  return env;
}

struct Side {
  ntx_handle conn = nullptr;
  int fd = -1;
  int rc = -1;
};

void* runServer(void* arg) {
  Side* s = static_cast<Side*>(arg);
  s->rc = ntx_secure_soc_init(s->conn);
  if (s->rc == 0) {
    char buf[16];
    int got = 0;
    s->rc = ntx_secure_soc_read(s->conn, buf, sizeof buf, &got);
    if (s->rc == 0 && (got != 4 || std::memcmp(buf, "ping", 4) != 0)) s->rc = -1;
  }
  if (s->rc != 0) ::shutdown(s->fd, SHUT_RDWR);  // the client's read ends
  return nullptr;
}

int handshake(char** argv, const char* suite) {
  ntx_handle server = handshakeEnv(NTX_SERVER_SESSION, argv, true, suite);
  ntx_handle client = handshakeEnv(NTX_CLIENT_SESSION, argv, false, suite);
  if (!server || !client) return 3;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 4;
  Side s, c;
  s.fd = fds[0];
  if (ntx_secure_soc_open(server, &s.conn) != 0 || ntx_attribute_set_numeric_value(s.conn, NTX_FD, fds[0]) != 0 ||
      ntx_secure_soc_open(client, &c.conn) != 0 || ntx_attribute_set_numeric_value(c.conn, NTX_FD, fds[1]) != 0)
    return 4;
  pthread_t t;
  if (pthread_create(&t, nullptr, &runServer, &s) != 0) return 4;
  c.rc = ntx_secure_soc_init(c.conn);
  if (c.rc == 0) {
    int sent = 0;
    c.rc = ntx_secure_soc_write(c.conn, "ping", 4, &sent);
  } else {
    ::shutdown(fds[1], SHUT_RDWR);  // the server's read ends
  }
  pthread_join(t, nullptr);
  report("server handshake", s.rc);
  report("client handshake", c.rc);
  ntx_secure_soc_close(&s.conn);
  ntx_secure_soc_close(&c.conn);
  ::close(fds[0]);
  ::close(fds[1]);
  ntx_environment_close(&server);
  ntx_environment_close(&client);
  return s.rc == 0 && c.rc == 0 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 8 && std::strcmp(argv[7], "handshake") == 0) return handshake(argv, argc >= 9 ? argv[8] : kSuite);
  ntx_handle env = nullptr;
  if (report("ntx_environment_open", ntx_environment_open(&env)) != 0) return 4;
  struct {
    int id, value;
  } enums[] = {{NTX_SESSION_TYPE, NTX_CLIENT_SESSION},
               {NTX_SERVER_AUTH_TYPE, NTX_SERVER_AUTH_FULL},
               {NTX_BASE_CRYPTO_LIBRARY, NTX_BASE_CRYPTO_CRX},
               {NTX_PROTOCOL_TLSV12, NTX_TRUE},
               {NTX_ENVIRONMENT_CLOSE_OPTIONS, NTX_DELAYED_ENVIRONMENT_CLOSE}};
  for (const auto& e : enums)
    if (ntx_attribute_set_enum(env, e.id, e.value) != 0) return report("ntx_attribute_set_enum", 4);
  if (argc >= 3) {
    if (ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, argv[1], 0) != 0 ||
        ntx_attribute_set_buffer(env, NTX_KEYRING_STASH_FILE, argv[2], 0) != 0)
      return report("ntx_attribute_set_buffer", 4);
  }
  if (argc >= 4 && ntx_attribute_set_buffer(env, NTX_KEYRING_LABEL, argv[3], 0) != 0)
    return report("ntx_attribute_set_buffer", 4);
  if (argc >= 7) {
    if (ntx_attribute_set_buffer(env, NTX_PKCS11_DRIVER_PATH, argv[4], 0) != 0 ||
        ntx_attribute_set_buffer(env, NTX_PKCS11_TOKEN_LABEL, argv[5], 0) != 0 ||
        ntx_attribute_set_buffer(env, NTX_PKCS11_TOKEN_PWD, argv[6], 0) != 0)
      return report("ntx_attribute_set_buffer", 4);
  }
  for (int id : {NTX_TLSV12_CIPHER_SPECS_EX, NTX_V3_CIPHER_SPECS_EX, NTX_TLSV10_CIPHER_SPECS_EX,
                 NTX_TLSV11_CIPHER_SPECS_EX})
    if (ntx_attribute_set_buffer(env, id, kSuite, 0) != 0) return report("ntx_attribute_set_buffer", 4);
  int rc = ntx_environment_init(env);
  if (rc != 0) {
    report("ntx_environment_init", rc);
    ntx_environment_close(&env);
    return 3;
  }
  const char* text = nullptr;
  int length = 0;
  if (ntx_attribute_get_buffer(env, NTX_VERSION_NUMBER, &text, &length) != 0) return 4;
  std::printf("version: %.*s\n", length, text);
  const struct {
    int id;
    const char* name;
  } lists[] = {{NTX_V3_CIPHER_SPECS_EX, "V3"}, {NTX_TLSV10_CIPHER_SPECS_EX, "TLSV10"},
               {NTX_TLSV11_CIPHER_SPECS_EX, "TLSV11"}, {NTX_TLSV12_CIPHER_SPECS_EX, "TLSV12"}};
  for (const auto& l : lists) {
    if (ntx_attribute_get_buffer(env, l.id, &text, &length) != 0) return 4;
    std::printf("%s: %.*s\n", l.name, length, text ? text : "");
  }
  CertDataElement* cert = nullptr;
  int count = 0;
  if (ntx_attribute_get_cert_info(env, NTX_CERT_INFO_LOCAL, &cert, &count) == 0) {
    for (int i = 0; i < count; ++i)
      if (cert[i].cert_data_id == 610) std::printf("own key: %.*s\n", cert[i].cert_data_l, cert[i].cert_data);
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 4;
  ::shutdown(fds[1], SHUT_WR);
  ntx_handle conn = nullptr;
  if (report("ntx_secure_soc_open", ntx_secure_soc_open(env, &conn)) != 0) return 4;
  if (ntx_attribute_set_numeric_value(conn, NTX_FD, fds[0]) != 0) return 4;
  rc = report("ntx_secure_soc_init", ntx_secure_soc_init(conn));
  int validation = -1;
  ntx_attribute_get_numeric_value(conn, NTX_LAST_VALIDATION_ERROR, &validation);
  std::printf("last validation error: %d\n", validation);
  int held = -1;
  const int peek = report("ntx_secure_soc_peek", ntx_secure_soc_peek(conn, nullptr, 0, &held));
  // Delayed close: the environment goes with its last connection.
  const int envClose = report("ntx_environment_close", ntx_environment_close(&env));
  const int socClose = report("ntx_secure_soc_close", ntx_secure_soc_close(&conn));
  ::close(fds[0]);
  ::close(fds[1]);
  return rc == NTX_ERROR_SOCKET_CLOSED && peek == 0 && held == 0 && envClose == 0 && socClose == 0 && conn == nullptr
             ? 0
             : 4;
}
