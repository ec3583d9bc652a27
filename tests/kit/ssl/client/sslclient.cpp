// A client of the SSL library as the backup client uses it: the library's own header
// and nothing else.  Usage: sslclient [KEYDB STASH [LABEL [MODULE TOKEN PIN]]]; without
// arguments the key database and stash file come from NTX_KEYRING_FILE and
// NTX_KEYRING_STASH.  KEYDB may be a PKCS#12 file; LABEL names the own key; MODULE,
// TOKEN and PIN add a PKCS#11 token's keys.
// Exit 0 when every call answered as expected (the handshake reaches the protocol
// engine, whose hello the peer end takes before it ends its side: 420), 3 when init
// fails, 4 when another call does.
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

}  // namespace

int main(int argc, char** argv) {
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
