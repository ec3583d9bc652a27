/* TLS of a connection over the kit's SSL library, which is loaded by name at run time
 * from this library's own folder and never linked: ldaps:// connections from their
 * first byte, and the StartTLS extended request before anything else on a connection
 * when the session asks for it.  The SSL library checks the server's chain against the
 * key database; the server name is checked here against the certificate's subject
 * alternative names.  A connection that cannot run TLS fails: nothing is sent in the
 * clear after a TLS request. */
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ssl/ntxssl.h"

/* The SSL library's calls this library uses. */
typedef struct ldap_ssl_api {
  int (*env_open)(ntx_handle*);
  int (*env_init)(ntx_handle);
  int (*env_close)(ntx_handle*);
  int (*soc_open)(ntx_handle, ntx_handle*);
  int (*soc_init)(ntx_handle);
  int (*soc_read)(ntx_handle, char*, int, int*);
  int (*soc_peek)(ntx_handle, char*, int, int*);
  int (*soc_write)(ntx_handle, const char*, int, int*);
  int (*soc_close)(ntx_handle*);
  int (*set_buffer)(ntx_handle, int, const char*, int);
  int (*get_buffer)(ntx_handle, int, const char**, int*);
  int (*set_numeric)(ntx_handle, int, int);
  int (*set_enum)(ntx_handle, int, int);
  int (*set_callback)(ntx_handle, int, void*);
  int (*get_cert_info)(ntx_handle, int, CertDataElement**, int*);
  const char* (*strerror)(int);
} ldap_ssl_api;

/* One connection's TLS channel. */
struct ldap_tls {
  ntx_handle tl_conn;
  char* tl_cipher;
};

/* A session's SSL environments, one per server name asked for (the name is an
 * environment setting): each made at the first TLS connection that needs it.  te_name
 * is empty for hosts given as addresses, which send no name. */
struct ldap_tls_env {
  ntx_handle te_env;
  struct ldap_tls_env* te_next;
  char te_name[256];
};

static pthread_mutex_t ldap_ssl_load_lock = PTHREAD_MUTEX_INITIALIZER;
static ldap_ssl_api ldap_ssl;
static int ldap_ssl_state = 0; /* 0 not tried, 1 loaded, -1 failed */
static char* ldap_ssl_path_override = NULL;

void ldap_tls_set_library(const char* path) {
  pthread_mutex_lock(&ldap_ssl_load_lock);
  free(ldap_ssl_path_override);
  ldap_ssl_path_override = path ? strdup(path) : NULL;
  ldap_ssl_state = 0;
  pthread_mutex_unlock(&ldap_ssl_load_lock);
}

/* The SSL library beside this one. */
static char* ssl_library_path(void) {
  if (ldap_ssl_path_override) return strdup(ldap_ssl_path_override);
  char* self = ntxldap_loaded_from();
  if (!self) return NULL;
  char* slash = strrchr(self, '/');
  if (!slash) {
    free(self);
    return NULL;
  }
  *slash = 0;
  size_t n = strlen(self) + sizeof "/libntx8ssl_64.so";
  char* path = malloc(n);
  if (path) trv_snprintf(path, (int)n, "%s/libntx8ssl_64.so", self);
  free(self);
  return path;
}

#define LDAP_SSL_BIND(field, name)                                   \
  do {                                                               \
    *(void**)(&api.field) = dlsym(handle, name);                     \
    if (!api.field) {                                                \
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls_load: %s not found\n", name); \
      ok = 0;                                                        \
    }                                                                \
  } while (0)

/* 0, or 118 when the library or one of its calls is not there. */
static int ldap_tls_load(void) {
  pthread_mutex_lock(&ldap_ssl_load_lock);
  if (ldap_ssl_state != 0) {
    int state = ldap_ssl_state;
    pthread_mutex_unlock(&ldap_ssl_load_lock);
    return state == 1 ? 0 : LDAP_SSL_LIB_LOAD_ERROR;
  }
  char* path = ssl_library_path();
  void* handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
  if (!handle) {
    const char* why = dlerror();
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls_load: cannot load %s: %s\n", path ? path : "the SSL library",
               why ? why : "");
    free(path);
    ldap_ssl_state = -1;
    pthread_mutex_unlock(&ldap_ssl_load_lock);
    return LDAP_SSL_LIB_LOAD_ERROR;
  }
  ldap_ssl_api api;
  memset(&api, 0, sizeof api);
  int ok = 1;
  LDAP_SSL_BIND(env_open, "ntx_environment_open");
  LDAP_SSL_BIND(env_init, "ntx_environment_init");
  LDAP_SSL_BIND(env_close, "ntx_environment_close");
  LDAP_SSL_BIND(soc_open, "ntx_secure_soc_open");
  LDAP_SSL_BIND(soc_init, "ntx_secure_soc_init");
  LDAP_SSL_BIND(soc_read, "ntx_secure_soc_read");
  LDAP_SSL_BIND(soc_peek, "ntx_secure_soc_peek");
  LDAP_SSL_BIND(soc_write, "ntx_secure_soc_write");
  LDAP_SSL_BIND(soc_close, "ntx_secure_soc_close");
  LDAP_SSL_BIND(set_buffer, "ntx_attribute_set_buffer");
  LDAP_SSL_BIND(get_buffer, "ntx_attribute_get_buffer");
  LDAP_SSL_BIND(set_numeric, "ntx_attribute_set_numeric_value");
  LDAP_SSL_BIND(set_enum, "ntx_attribute_set_enum");
  LDAP_SSL_BIND(set_callback, "ntx_attribute_set_callback");
  LDAP_SSL_BIND(get_cert_info, "ntx_attribute_get_cert_info");
  LDAP_SSL_BIND(strerror, "ntx_strerror");
  if (!ok) {
    /* the handle stays open: a library missing calls is not loaded twice */
    free(path);
    ldap_ssl_state = -1;
    pthread_mutex_unlock(&ldap_ssl_load_lock);
    return LDAP_SSL_LIB_LOAD_ERROR;
  }
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_tls_load: SSL library %s\n", path);
  free(path);
  ldap_ssl = api;
  ldap_ssl_state = 1;
  pthread_mutex_unlock(&ldap_ssl_load_lock);
  return 0;
}

/* ---- the channel's socket reads and writes: each bounded by the connect time-out */

static int tls_wait(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, ldap_connect_timeout() * 1000);
  } while (n < 0 && errno == EINTR);
  return n;
}

static int tls_io_read(int fd, void* buffer, int size, void* user) {
  (void)user;
  if (size < 0) return -1;
  for (;;) {
    ssize_t r = recv(fd, buffer, (size_t)size, 0);
    if (r >= 0) return (int)r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (tls_wait(fd, POLLIN) <= 0) return -1;
  }
}

static int tls_io_write(int fd, const void* data, int size, void* user) {
  (void)user;
  if (size < 0) return -1;
  for (;;) {
    ssize_t r = send(fd, data, (size_t)size, MSG_NOSIGNAL);
    if (r >= 0) return (int)r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (tls_wait(fd, POLLOUT) <= 0) return -1;
  }
}

/* ---- the session's environment */

/* password_given: a stash file was found or named; without one a refused password is
 * one missing. */
static int map_env_init_error(int rc, int password_given) {
  switch (rc) {
    case NTX_KEYRING_OPEN_ERROR:
    case NTX_KEYFILE_IO_ERROR: return LDAP_SSL_KEYRING_NOT_FOUND;
    case NTX_NO_KEYFILE_PASSWORD: return LDAP_SSL_PASSWORD_MISSING;
    case NTX_ERROR_BAD_KEYFILE_PASSWORD:
      return password_given ? LDAP_SSL_INITIALIZE_FAILED : LDAP_SSL_PASSWORD_MISSING;
    case NTX_ERROR_LOAD_NTXLIB: return LDAP_SSL_LIB_LOAD_ERROR;
    default: return LDAP_SSL_INITIALIZE_FAILED;
  }
}

/* The stash file beside a key database: the name with ".sth" for its last extension. */
static char* stash_beside(const char* kdb) {
  size_t n = strlen(kdb);
  char* s = malloc(n + 5);
  if (!s) return NULL;
  memcpy(s, kdb, n + 1);
  char* dot = strrchr(s, '.');
  char* slash = strrchr(s, '/');
  if (dot && (!slash || dot > slash)) *dot = 0;
  strcat(s, ".sth");
  struct stat st;
  if (stat(s, &st) != 0 || !S_ISREG(st.st_mode)) {
    free(s);
    return NULL;
  }
  return s;
}

static int env_setup(LDAP* ld, ntx_handle env, int* password_given) {
  static const struct {
    int id, value;
  } enums[] = {{NTX_SESSION_TYPE, NTX_CLIENT_SESSION},
               {NTX_SERVER_AUTH_TYPE, NTX_SERVER_AUTH_FULL},
               {NTX_USE_SOC_MUTEX, NTX_USE_SOC_MUTEX_ON},
               {NTX_LDAP_REQUIRED_AT_INIT, NTX_INIT_CRL_LDAP_REQUIRED_OFF}};
  for (size_t i = 0; i < sizeof enums / sizeof enums[0]; ++i) {
    int rc = ldap_ssl.set_enum(env, enums[i].id, enums[i].value);
    if (rc != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: attribute %d refused: %d %s\n", enums[i].id, rc, ldap_ssl.strerror(rc));
      return LDAP_SSL_INITIALIZE_FAILED;
    }
  }
  /* No directory as CRL source: that would load the directory plug-in, and this
   * library, again.  A server from NTX_LDAP_SERVER is cleared. */
  if (ldap_ssl.set_buffer(env, NTX_LDAP_SERVER, "", 0) != 0) return LDAP_SSL_INITIALIZE_FAILED;
  LDAP_LOCK(&ld->ld_mutex);
  char* kdb = ld->ld_ssl_keydb ? strdup(ld->ld_ssl_keydb) : NULL;
  char* label = ld->ld_ssl_label ? strdup(ld->ld_ssl_label) : NULL;
  char* ciphers = ld->ld_ssl_cipher ? strdup(ld->ld_ssl_cipher) : NULL;
  int timeout = ld->ld_ssl_timeout;
  LDAP_UNLOCK(&ld->ld_mutex);
  int rc = 0;
  if (kdb) {
    if (ldap_ssl.set_buffer(env, NTX_KEYRING_FILE, kdb, 0) != 0) rc = LDAP_SSL_PARAM_ERROR;
    char* stash = rc == 0 ? stash_beside(kdb) : NULL;
    if (stash && ldap_ssl.set_buffer(env, NTX_KEYRING_STASH_FILE, stash, 0) != 0) rc = LDAP_SSL_PARAM_ERROR;
    if (stash) *password_given = 1;
    free(stash);
  }
  if (!*password_given) {
    const char* named = NULL;
    int length = 0;
    if (ldap_ssl.get_buffer(env, NTX_KEYRING_STASH_FILE, &named, &length) == 0 && named && length > 0)
      *password_given = 1;
  }
  if (rc == 0 && label && ldap_ssl.set_buffer(env, NTX_KEYRING_LABEL, label, 0) != 0) rc = LDAP_SSL_PARAM_ERROR;
  if (rc == 0 && ciphers && *ciphers) {
    static const int lists[] = {NTX_V3_CIPHER_SPECS, NTX_TLSV10_CIPHER_SPECS, NTX_TLSV11_CIPHER_SPECS,
                                NTX_TLSV12_CIPHER_SPECS};
    for (size_t i = 0; i < sizeof lists / sizeof lists[0] && rc == 0; ++i) {
      int r = ldap_ssl.set_buffer(env, lists[i], ciphers, 0);
      if (r != 0) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: cipher list %s refused: %d %s\n", ciphers, r,
                   ldap_ssl.strerror(r));
        rc = LDAP_SSL_PARAM_ERROR;
      }
    }
  }
  if (rc == 0 && timeout > 0 && ldap_ssl.set_numeric(env, NTX_V3_SESSION_TIMEOUT, timeout) != 0)
    rc = LDAP_SSL_PARAM_ERROR;
  free(kdb);
  free(label);
  free(ciphers);
  if (rc != 0) return rc;
  ntx_io_callbacks io;
  memset(&io, 0, sizeof io);
  io.readCallback = tls_io_read;
  io.writeCallback = tls_io_write;
  if (ldap_ssl.set_callback(env, NTX_IO_CALLBACK, &io) != 0) return LDAP_SSL_INITIALIZE_FAILED;
  return 0;
}

/* The session's environment, made on first use: 0 or an SSL code (113, 115, 118-120). */
static int session_env(LDAP* ld, const char* name, ntx_handle* out) {
  int rc = ldap_tls_load();
  if (rc != 0) return rc;
  LDAP_LOCK(&ld->ld_tls_mutex);
  for (struct ldap_tls_env* e = ld->ld_tls_env; e; e = e->te_next) {
    if (strcasecmp(e->te_name, name) == 0) {
      *out = e->te_env;
      LDAP_UNLOCK(&ld->ld_tls_mutex);
      return 0;
    }
  }
  ntx_handle env = NULL;
  rc = ldap_ssl.env_open(&env);
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: ntx_environment_open: %d %s\n", rc, ldap_ssl.strerror(rc));
    LDAP_UNLOCK(&ld->ld_tls_mutex);
    return LDAP_SSL_INITIALIZE_FAILED;
  }
  int password_given = 0;
  rc = env_setup(ld, env, &password_given);
  /* the server name goes with its terminating zero byte */
  if (rc == 0 && name[0] &&
      ldap_ssl.set_buffer(env, NTX_SSL_EXTN_SERVERNAME_REQUEST, name, (int)strlen(name) + 1) != 0)
    rc = LDAP_SSL_INITIALIZE_FAILED;
  if (rc == 0) {
    int r = ldap_ssl.env_init(env);
    if (r != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: ntx_environment_init: %d %s\n", r, ldap_ssl.strerror(r));
      rc = map_env_init_error(r, password_given);
    }
  }
  struct ldap_tls_env* te = rc == 0 ? calloc(1, sizeof *te) : NULL;
  if (rc == 0 && !te) rc = LDAP_NO_MEMORY;
  if (rc != 0) {
    ldap_ssl.env_close(&env);
    LDAP_UNLOCK(&ld->ld_tls_mutex);
    return rc;
  }
  te->te_env = env;
  memcpy(te->te_name, name, strlen(name) + 1);
  te->te_next = ld->ld_tls_env;
  ld->ld_tls_env = te;
  *out = env;
  LDAP_UNLOCK(&ld->ld_tls_mutex);
  return 0;
}

void ldap_tls_session_free(LDAP* ld) {
  struct ldap_tls_env* te = ld->ld_tls_env;
  ld->ld_tls_env = NULL;
  while (te) {
    struct ldap_tls_env* next = te->te_next;
    if (te->te_env) ldap_ssl.env_close(&te->te_env);
    free(te);
    te = next;
  }
}

/* ---- the server name */

static int label_match(const char* pattern, size_t pn, const char* name, size_t nn) {
  return pn == nn && strncasecmp(pattern, name, pn) == 0;
}

/* A DNS name of the certificate against the host: exact without regard to case, or a
 * "*." wildcard standing for exactly one left-most label. */
int ldap_tls_name_matches(const char* pattern, size_t pn, const char* host) {
  size_t hn = strlen(host);
  if (hn && host[hn - 1] == '.') --hn;
  if (pn && pattern[pn - 1] == '.') --pn;
  if (pn == 0 || hn == 0) return 0;
  if (memchr(pattern, 0, pn)) return 0;
  if (pn > 2 && pattern[0] == '*' && pattern[1] == '.') {
    const char* dot = memchr(host, '.', hn);
    if (!dot || dot == host) return 0;
    /* the wildcard never stands for a public suffix alone: two labels must follow */
    if (!memchr(pattern + 2, '.', pn - 2)) return 0;
    return label_match(pattern + 2, pn - 2, dot + 1, hn - (size_t)(dot + 1 - host));
  }
  return label_match(pattern, pn, host, hn);
}

/* 1 when the peer certificate's subject alternative names hold the host. */
int ldap_tls_peer_matches(const CertDataElement* elems, int count, const char* host) {
  unsigned char addr[16];
  int family = 0;
  char bare[256];
  size_t n = strlen(host);
  if (n >= sizeof bare) return 0;
  memcpy(bare, host, n + 1);
  if (bare[0] == '[' && n > 2 && bare[n - 1] == ']') {
    memmove(bare, bare + 1, n - 2);
    bare[n - 2] = 0;
  }
  if (inet_pton(AF_INET, bare, addr) == 1)
    family = 4;
  else if (inet_pton(AF_INET6, bare, addr) == 1)
    family = 16;
  for (int i = 0; i < count; ++i) {
    const CertDataElement* e = &elems[i];
    if (!e->cert_data || e->cert_data_l <= 0) continue;
    if (family && e->cert_data_id == 676 && e->cert_data_l == family &&
        memcmp(e->cert_data, addr, (size_t)family) == 0)
      return 1;
    if (!family && e->cert_data_id == 673 &&
        ldap_tls_name_matches((const char*)e->cert_data, (size_t)e->cert_data_l, bare))
      return 1;
  }
  return 0;
}

/* The host as a server name for the handshake (RFC 6066 3: a DNS name, no trailing
 * dot, never an address): 1 with the name in out, else 0. */
int ldap_tls_server_name(const char* host, char* out, size_t size) {
  unsigned char addr[16];
  size_t n = host ? strlen(host) : 0;
  if (n && host[n - 1] == '.') --n;
  if (n == 0 || n >= size || n > 255 || host[0] == '[') return 0;
  memcpy(out, host, n);
  out[n] = 0;
  if (inet_pton(AF_INET, out, addr) == 1 || inet_pton(AF_INET6, out, addr) == 1) return 0;
  return 1;
}

/* ---- the channel */

static void tls_free(struct ldap_tls* t) {
  if (!t) return;
  if (t->tl_conn) ldap_ssl.soc_close(&t->tl_conn);
  free(t->tl_cipher);
  free(t);
}

/* Runs the handshake on the connected socket sd: 0, or 116 (113 and neighbours for the
 * environment); the channel goes into the stream. */
static int tls_handshake(LDAP* ld, Sockbuf* sb, const char* host) {
  ntx_handle env = NULL;
  char name[256];
  if (!ldap_tls_server_name(host, name, sizeof name)) name[0] = 0;
  int rc = session_env(ld, name, &env);
  if (rc != 0) return rc;
  /* non-blocking: every read and write of the handshake waits at most the connect time-out */
  if (set_socket_nb(sb) != 0) return LDAP_SSL_CONNECT_ERROR;
  struct ldap_tls* t = calloc(1, sizeof *t);
  if (!t) return LDAP_NO_MEMORY;
  int r = ldap_ssl.soc_open(env, &t->tl_conn);
  if (r == 0) r = ldap_ssl.set_numeric(t->tl_conn, NTX_FD, sb->sb_sd);
  if (r != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: ntx_secure_soc_open for %s: %d %s\n", host, r, ldap_ssl.strerror(r));
    tls_free(t);
    return LDAP_SSL_CONNECT_ERROR;
  }
  r = ldap_ssl.soc_init(t->tl_conn);
  if (r != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: ntx_secure_soc_init for %s: %d %s\n", host, r, ldap_ssl.strerror(r));
    tls_free(t);
    return LDAP_SSL_CONNECT_ERROR;
  }
  CertDataElement* elems = NULL;
  int count = 0;
  r = ldap_ssl.get_cert_info(t->tl_conn, NTX_CERT_INFO_PEER, &elems, &count);
  if (r != 0 || !ldap_tls_peer_matches(elems, count, host)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: the server's certificate does not name %s (%d)\n", host, r);
    tls_free(t);
    return LDAP_SSL_CONNECT_ERROR;
  }
  const char* cipher = NULL;
  int length = 0;
  if (ldap_ssl.get_buffer(t->tl_conn, NTX_CONNECT_CIPHER_SPEC, &cipher, &length) == 0 && cipher && length > 0) {
    t->tl_cipher = malloc((size_t)length + 1);
    if (t->tl_cipher) {
      memcpy(t->tl_cipher, cipher, (size_t)length);
      t->tl_cipher[length] = 0;
    }
  }
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_tls: TLS with %s (%s)\n", host, t->tl_cipher ? t->tl_cipher : "");
  sb->sb_tls = t;
  return 0;
}

/* The StartTLS extended request on the fresh connection, in the clear, and its answer:
 * 0 when the server agrees, else 116. */
static int start_tls_exchange(LDAP* ld, ldap_conn* conn) {
  Sockbuf* sb = conn->lc_sb;
  /* non-blocking: a server that answers in part or not at all is waited for with a time-out */
  if (set_socket_nb(sb) != 0) return LDAP_SSL_CONNECT_ERROR;
  ldap_msg_table* t = conn->lc_msg_table;
  int id = ldap_msg_table_get_next_msgid(t);
  if (id == -1) return LDAP_LOCAL_ERROR;
  BerElement* req = ldap_new_request_ber(ld, 0);
  BerElement* res = ldap_new_request_ber(ld, 1);
  int rc = 0;
  if (!req || !res) {
    rc = LDAP_NO_MEMORY;
    goto done;
  }
  if (fber_printf(req, "{it{ts}}", id, (uint64_t)LDAP_REQ_EXTENDED, (uint64_t)0x80, LDAP_START_TLS_OID) != 0) {
    rc = LDAP_ENCODING_ERROR;
    goto done;
  }
  for (;;) {
    if (tls_wait(sb->sb_sd, POLLOUT) != 1) {
      rc = LDAP_SSL_CONNECT_ERROR;
      goto done;
    }
    int f = fber_flush_nb(sb, req);
    if (f == 0) break;
    if (f != -11) {
      rc = LDAP_SSL_CONNECT_ERROR;
      goto done;
    }
  }
  struct timeval limit = {ldap_connect_timeout(), 0};
  long state = 0;
  /* the answer must come before the time-out; any other message breaks the connection
   * (the message read only looks briefly for its first bytes: they are waited for here) */
  if (tls_wait(sb->sb_sd, POLLIN) != 1 || wait_for_message(sb, res, &state, &limit) != 1) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: no answer to StartTLS from %s\n", conn->lc_host);
    rc = LDAP_SSL_CONNECT_ERROR;
    goto done;
  }
  int32_t got_id = 0;
  int32_t code = -1;
  char* matched = NULL;
  char* text = NULL;
  if (fber_get_int32(res, &got_id) == -1 || got_id != id || fber_peek_tag(res, NULL) != LDAP_RES_EXTENDED ||
      fber_scanf(res, "{iaa", &code, &matched, &text) == -1) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: the answer to StartTLS from %s is no extended response for id %d\n",
               conn->lc_host, id);
    rc = LDAP_SSL_CONNECT_ERROR;
  } else if (code != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: StartTLS refused by %s: %d %s\n", conn->lc_host, (int)code,
               text ? text : "");
    rc = LDAP_SSL_CONNECT_ERROR;
  }
  free(matched);
  free(text);
done:
  fber_free(req);
  fber_free(res);
  ldap_msg_table_release_msgid(t, id);
  return rc;
}

int ldap_tls_prepare(LDAP* ld) {
  ntx_handle env = NULL;
  return session_env(ld, "", &env);
}

int ldap_tls_connect(LDAP* ld, ldap_conn* conn, const char* host, int start_tls) {
  if (start_tls) {
    int rc = start_tls_exchange(ld, conn);
    if (rc != 0) return rc;
  }
  return tls_handshake(ld, conn->lc_sb, host);
}

/* ---- data */

int ldap_tls_pending(void* tls) {
  struct ldap_tls* t = tls;
  int held = 0;
  if (ldap_ssl.soc_peek(t->tl_conn, NULL, 0, &held) != 0) return 0;
  return held > 0 ? held : 0;
}

long ldap_tls_recv(void* tls, int sd, unsigned char* buf, size_t n, int* would_block) {
  struct ldap_tls* t = tls;
  *would_block = 0;
  if (ldap_tls_pending(t) == 0) {
    /* a read enters the channel only when a record has begun to arrive */
    struct pollfd p = {sd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) {
      *would_block = 11;
      return 0;
    }
  }
  int amount = 0;
  int size = n > (size_t)INT_MAX ? INT_MAX : (int)n;
  int rc = ldap_ssl.soc_read(t->tl_conn, (char*)buf, size, &amount);
  if (rc == 0 && amount > 0) return amount;
  if (rc == NTX_WOULD_BLOCK) {
    *would_block = 11;
    return 0;
  }
  if (rc == 0 || rc == NTX_ERROR_IO || rc == NTX_ERROR_SOCKET_CLOSED || rc == NTX_ERROR_SSL_CLOSED) return 0;
  LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: ntx_secure_soc_read: %d %s\n", rc, ldap_ssl.strerror(rc));
  return -1;
}

long ldap_tls_send(void* tls, const unsigned char* bytes, long n) {
  struct ldap_tls* t = tls;
  int amount = 0;
  int rc = ldap_ssl.soc_write(t->tl_conn, (const char*)bytes, (int)n, &amount);
  if (rc == 0) return amount;
  if (rc == NTX_WOULD_BLOCK) return -11;
  LDAP_TRACE(LDAP_TRC_ERROR, "ldap_tls: ntx_secure_soc_write: %d %s\n", rc, ldap_ssl.strerror(rc));
  return -1;
}

void ldap_tls_close(void* tls) { tls_free(tls); }

const char* ldap_tls_cipher(void* tls) {
  struct ldap_tls* t = tls;
  return t ? t->tl_cipher : NULL;
}

int ldap_is_tls_error(int code) {
  return code == LDAP_NOT_SUPPORTED || (code >= 112 && code <= 120);
}
