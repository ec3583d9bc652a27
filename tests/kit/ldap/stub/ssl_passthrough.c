/* A stand-in for the SSL library's calls that the LDAP client uses, for the client's own
 * side of TLS while the SSL library has no handshake: no encryption, but the channel
 * behaves as one holding whole records.  A read takes everything the socket has (through
 * the I/O callbacks) and hands it out in the sizes asked for, keeping the rest, so the
 * client must ask the channel before it waits on the socket.  The peer's certificate
 * names come from SSL_PASSTHROUGH_NAMES ("DNS:name,IP:a.b.c.d,..."); the negotiated suite
 * is "TLS_RSA_WITH_AES_256_CBC_SHA". */
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "kit/ssl/ntxssl.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  ntx_io_callbacks io;
} env_t;

typedef struct {
  env_t* env;
  int fd;
  unsigned char held[65536];
  int start, end;
  CertDataElement names[8];
  unsigned char bytes[8][256];
  int count;
} conn_t;

EXPORT int ntx_environment_open(ntx_handle* out) {
  env_t* e = calloc(1, sizeof *e);
  if (!e) return NTX_INSUFFICIENT_STORAGE;
  *out = e;
  return 0;
}
EXPORT int ntx_environment_init(ntx_handle env) { return env ? 0 : NTX_INVALID_HANDLE; }
EXPORT int ntx_environment_close(ntx_handle* env) {
  free(*env);
  *env = NULL;
  return 0;
}
EXPORT int ntx_attribute_set_enum(ntx_handle h, int id, int value) {
  (void)h;
  (void)id;
  (void)value;
  return 0;
}
EXPORT int ntx_attribute_set_buffer(ntx_handle h, int id, const char* buffer, int length) {
  (void)h;
  (void)id;
  (void)buffer;
  (void)length;
  return 0;
}
EXPORT int ntx_attribute_get_buffer(ntx_handle h, int id, const char** buffer, int* length) {
  (void)h;
  static const char suite[] = "TLS_RSA_WITH_AES_256_CBC_SHA";
  *buffer = id == NTX_CONNECT_CIPHER_SPEC ? suite : NULL;
  *length = *buffer ? (int)strlen(suite) : 0;
  return 0;
}
EXPORT int ntx_attribute_set_callback(ntx_handle h, int id, void* arg) {
  if (id == NTX_IO_CALLBACK && arg) ((env_t*)h)->io = *(const ntx_io_callbacks*)arg;
  return 0;
}
EXPORT int ntx_secure_soc_open(ntx_handle env, ntx_handle* out) {
  conn_t* c = calloc(1, sizeof *c);
  if (!c) return NTX_INSUFFICIENT_STORAGE;
  c->env = env;
  c->fd = -1;
  *out = c;
  return 0;
}
EXPORT int ntx_attribute_set_numeric_value(ntx_handle h, int id, int value) {
  if (id == NTX_FD) ((conn_t*)h)->fd = value;
  return 0;
}
EXPORT int ntx_secure_soc_init(ntx_handle h) {
  conn_t* c = h;
  const char* names = getenv("SSL_PASSTHROUGH_NAMES");
  char list[1024];
  strncpy(list, names ? names : "", sizeof list - 1);
  list[sizeof list - 1] = 0;
  for (char* item = strtok(list, ","); item && c->count < 8; item = strtok(NULL, ",")) {
    CertDataElement* e = &c->names[c->count];
    unsigned char* b = c->bytes[c->count];
    if (strncmp(item, "DNS:", 4) == 0) {
      size_t n = strlen(item + 4);
      memcpy(b, item + 4, n);
      *e = (CertDataElement){673, b, (int32_t)n};
    } else if (strncmp(item, "IP:", 3) == 0 && inet_pton(AF_INET, item + 3, b) == 1) {
      *e = (CertDataElement){676, b, 4};
    } else {
      continue;
    }
    ++c->count;
  }
  return c->fd >= 0 ? 0 : NTX_ERROR_IO;
}
EXPORT int ntx_attribute_get_cert_info(ntx_handle h, int id, CertDataElement** out, int* count) {
  conn_t* c = h;
  *out = id == NTX_CERT_INFO_PEER ? c->names : NULL;
  *count = id == NTX_CERT_INFO_PEER ? c->count : 0;
  return 0;
}
EXPORT int ntx_secure_soc_peek(ntx_handle h, char* buffer, int size, int* amount) {
  conn_t* c = h;
  (void)buffer;
  (void)size;
  *amount = c->end - c->start;
  return 0;
}
EXPORT int ntx_secure_soc_read(ntx_handle h, char* buffer, int size, int* amount) {
  conn_t* c = h;
  *amount = 0;
  if (c->start == c->end) {
    /* a "record": whatever the socket holds now */
    int r = c->env->io.readCallback(c->fd, c->held, (int)sizeof c->held, NULL);
    if (r == 0) return NTX_ERROR_IO;
    if (r < 0) return NTX_ERROR_SOCKET_CLOSED;
    c->start = 0;
    c->end = r;
  }
  int n = c->end - c->start < size ? c->end - c->start : size;
  memcpy(buffer, c->held + c->start, (size_t)n);
  c->start += n;
  *amount = n;
  return 0;
}
EXPORT int ntx_secure_soc_write(ntx_handle h, const char* buffer, int size, int* amount) {
  conn_t* c = h;
  int r = c->env->io.writeCallback(c->fd, buffer, size, NULL);
  if (r < 0) return NTX_ERROR_IO;
  *amount = r;
  return 0;
}
EXPORT int ntx_secure_soc_close(ntx_handle* h) {
  free(*h);
  *h = NULL;
  return 0;
}
EXPORT const char* ntx_strerror(int code) {
  (void)code;
  return "passthrough";
}
