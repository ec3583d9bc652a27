/* Connection records: creation and release, the connection an operation uses, opening
 * TCP connections from a host list or a local stream socket, and the two transport
 * primitives the message table stands on: write one request, read one message. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Makes a record without opening a socket; ldap_write_msg can connect it on first use. A null
   result means nothing was kept: each failure path releases what had been made up to there. */
ldap_conn* ldap_lc_init(const char* host, int port, int rows) {
  ldap_conn* c = calloc(1, sizeof *c);
  if (!c) return NULL;
  c->lc_host = strdup(host ? host : "localhost");
  c->lc_port = port;
  c->lc_sb = calloc(1, sizeof *c->lc_sb);
  /* 0 is a valid descriptor, so -1 has to mark "no socket" for the closing code. */
  if (c->lc_sb) c->lc_sb->sb_sd = -1;
  /* The table is made only when the host and the stream exist, so the single test below covers all
     three failures. */
  c->lc_msg_table = c->lc_host && c->lc_sb ? ldap_msg_table_init(rows) : NULL;
  if (!c->lc_msg_table) {
    free(c->lc_host);
    free(c->lc_sb);
    free(c);
    return NULL;
  }
  c->lc_msg_table->mt_conn = c;
  int rc = LDAP_MUTEX_INIT(&c->lc_read_mutex);
  if (rc == 0) {
    rc = LDAP_MUTEX_INIT(&c->lc_write_mutex);
    /* The failure path below frees the record without touching the mutexes, so the first one must
       be destroyed here. */
    if (rc != 0) pthread_mutex_destroy(&c->lc_read_mutex);
  }
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_lc_init: failed to initialize mutex rc = %d - File %s line %d\n", rc, __FILE__,
               __LINE__);
    ldap_msg_table_free(c->lc_msg_table);
    free(c->lc_host);
    free(c->lc_sb);
    free(c);
    return NULL;
  }
  return c;
}

/* Negative descriptors are ignored, so records that never got a socket can be passed. The shutdown
   ends the stream in both directions even if another descriptor still refers to the socket. */
static void ldap_close_socket(int sd) {
  if (sd < 0) return;
  shutdown(sd, SHUT_RDWR);
  close(sd);
}

void ldap_close_stream(Sockbuf* sb) {
  if (!sb) return;
  /* The channel is closed while its socket is still open, because ending a TLS session may still
     need to write to it. */
  if (sb->sb_tls) ldap_tls_close(sb->sb_tls);
  sb->sb_tls = NULL;
  ldap_close_socket(sb->sb_sd);
  free(sb);
}

/* Frees the record and everything linked behind it. To free a single record, take it out of its
   list and clear lc_next first. */
void ldap_free_conns(ldap_conn* first) {
  for (ldap_conn* c = first; c;) {
    ldap_conn* next = c->lc_next;
    free(c->lc_host);
    if (ldap_atomic_get(&c->lc_connected) == 1)
      ldap_close_stream(c->lc_sb);
    else {
      /* A record not marked connected can still hold a descriptor or a channel, so both are looked
         at one by one. */
      if (c->lc_sb && c->lc_sb->sb_tls) ldap_tls_close(c->lc_sb->sb_tls);
      if (c->lc_sb) ldap_close_socket(c->lc_sb->sb_sd);
      free(c->lc_sb);
    }
    ldap_msg_table_free(c->lc_msg_table);
    if (pthread_mutex_destroy(&c->lc_read_mutex) != 0 || pthread_mutex_destroy(&c->lc_write_mutex) != 0)
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_free_conns: pthread_mutex_destroy failed\n");
    free(c);
    c = next;
  }
}

/* Gives the connection bound to the calling thread, or else the session's default. A failed lock
   yields null, which callers have to handle. */
ldap_conn* get_default_connection(LDAP* ld) {
  /* The list is read without the lock when it is empty, as most sessions keep it. */
  if (!__atomic_load_n(&ld->ld_thread_conns, __ATOMIC_ACQUIRE)) return ld->ld_default_conn;
  /* The acquire load above only tells whether there is a list; walking it needs the lock, since
     another thread may be freeing an entry. */
  if (LDAP_LOCK(&ld->ld_thread_conn_mutex) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "get_default_connection: FATAL ERRRO  - Unable to get lock at File %s, Line %d\n",
               __FILE__, __LINE__);
    return NULL;
  }
  uint32_t self = ldap_thread_self();
  ldap_conn* c = ld->ld_default_conn;
  for (ldap_thread_conn* t = ld->ld_thread_conns; t; t = t->tc_next)
    if (t->tc_thread == self) {
      c = t->tc_conn;
      break;
    }
  LDAP_UNLOCK(&ld->ld_thread_conn_mutex);
  return c;
}

/* Binds the calling thread to conn, or removes its binding when conn is null. Each thread has at
   most one entry, so a second call replaces the first; removing a binding that does not exist
   succeeds. */
int ldap_set_thread_conn(LDAP* ld, ldap_conn* conn) {
  if (LDAP_LOCK(&ld->ld_thread_conn_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  uint32_t self = ldap_thread_self();
  ldap_thread_conn* t = ld->ld_thread_conns;
  while (t && t->tc_thread != self) t = t->tc_next;
  int rc = 0;
  if (conn) {
    if (t) {
      t->tc_conn = conn;
    } else if (!(t = calloc(1, sizeof *t))) {
      rc = LDAP_NO_MEMORY;
    } else {
      t->tc_thread = self;
      t->tc_conn = conn;
      t->tc_next = ld->ld_thread_conns;
      if (t->tc_next) t->tc_next->tc_prev = t;
      /* Stored last and with release order, so a thread that sees the new head without the lock
         also sees its fields filled in. */
      __atomic_store_n(&ld->ld_thread_conns, t, __ATOMIC_RELEASE);
    }
  } else if (t) {
    if (t->tc_prev)
      t->tc_prev->tc_next = t->tc_next;
    else
      __atomic_store_n(&ld->ld_thread_conns, t->tc_next, __ATOMIC_RELEASE);
    if (t->tc_next) t->tc_next->tc_prev = t->tc_prev;
    free(t);
  }
  LDAP_UNLOCK(&ld->ld_thread_conn_mutex);
  return rc;
}

/* Reads the setting once and keeps it. -1 means not read yet; threads that race here each work out
   the value and store it, so no lock is used. */
int ldap_connect_timeout(void) {
  static int cached = -1;
  int v = __atomic_load_n(&cached, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  v = 30;
  char* text = ldap_getenv("LDAP_CONNECT_TIMEOUT");
  if (text) {
    char* end = NULL;
    long n = strtol(text, &end, 10);
    /* The whole text must be a number from 1 to 86399. "45" is taken; "45s", "0" and an empty text
       leave the 30. */
    if (end && *end == 0 && n > 0 && n < 86400) v = (int)n;
    free(text);
  }
  __atomic_store_n(&cached, v, __ATOMIC_RELAXED);
  return v;
}

/* A blocking connect: no time-out of the library's own, the system's limit holds.  A
 * connect a signal interrupts goes on in the background; its end is waited for. */
static int connect_blocking(int sd, const struct sockaddr* addr, socklen_t len) {
  if (connect(sd, addr, len) == 0) return 0;
  if (errno != EINTR) return -1;
  struct pollfd p = {sd, POLLOUT, 0};
  int n;
  do {
    n = poll(&p, 1, -1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  int err = 0;
  socklen_t el = sizeof err;
  /* Being writable only says that the attempt has ended. SO_ERROR holds its outcome, which is put
     into errno as a direct connect would have done. */
  if (getsockopt(sd, SOL_SOCKET, SO_ERROR, &err, &el) != 0) return -1;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

int trv_getaddrinfo(const char* host, int port_nbo, struct addrinfo** result) {
  char name[512];
  memset(name, 0, sizeof name);
  if (host) {
    size_t n = strlen(host);
    /* Longer names are cut so that the last byte of the buffer stays zero. */
    if (n > 511) n = 511;
    memcpy(name, host, n);
  }
  char service[20];
  /* The port comes in network byte order, while getaddrinfo wants decimal text: htons(389) becomes
     "389". */
  trv_snprintf(service, (int)sizeof service, "%d", (int)ntohs((uint16_t)port_nbo));
  /* Lookups run one at a time under this mutex, so a slow name server holds up other threads'
     lookups too. It is released before the result is examined. */
  if (lock_syscall_mutex() != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "trv_getaddrinfo: Failed to lock.\n");
    return LDAP_MUTEX_ERROR;
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(host ? name : NULL, service, &hints, result);
  unlock_syscall_mutex();
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "getaddrinfo failed. \n");
    /* getaddrinfo reports through its own codes, so errno is given a value for callers that look
       at it. */
    errno = EHOSTUNREACH;
    if (rc == EAI_MEMORY) return LDAP_NO_MEMORY;
    return LDAP_SERVER_DOWN;
  }
  return 0;
}

/* A host starting with '/' is the path of a local socket; anything else is resolved and its
   addresses are tried in order. sb_sd is written only on success, and the socket is still blocking
   then. */
int open_connection(Sockbuf* sb, const char* host, int port_nbo) {
  if (host[0] == '/') {
    struct sockaddr_un addr;
    size_t n = strlen(host);
    /* sun_path holds 108 bytes on Linux; 107 leaves room for the closing zero. */
    if (n > 107) return LDAP_SERVER_DOWN;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, host, n);
    int sd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sd < 0) return LDAP_SERVER_DOWN;
    /* The address length is the two bytes of the family plus the path, without its zero byte. */
    if (connect_blocking(sd, (struct sockaddr*)&addr, (socklen_t)(n + 2)) != 0) {
      close(sd);
      return LDAP_CONNECT_ERROR;
    }
    sb->sb_sd = sd;
    return 0;
  }
  struct addrinfo* list = NULL;
  int rc = trv_getaddrinfo(host, port_nbo, &list);
  if (rc != 0) return rc;
  /* Stands when no address could be connected, whatever the single attempts failed with. */
  rc = LDAP_SERVER_DOWN;
  for (struct addrinfo* a = list; a; a = a->ai_next) {
    int sd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (sd < 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "Connect_to_host:Return code from socket call s=%i, errno=%i\n", sd, errno);
      continue;
    }
    int on = 1;
    /* Keep-alive is a help, not a condition: without it the connect is still tried, and errno is
       cleared so the failure does not linger. */
    if (setsockopt(sd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "connect_to_host: setsockopt failed. errno = %d\n", errno);
      errno = 0;
    }
    if (connect_blocking(sd, a->ai_addr, a->ai_addrlen) == 0) {
      sb->sb_sd = sd;
      rc = 0;
      break;
    }
    LDAP_TRACE(LDAP_TRC_ERROR, "open_connection: [2]connect failed %d\n", errno);
    LDAP_TRACE(LDAP_TRC_ERROR, "Connect_to_host: connect() API failed: sock_desc=%i, errno=%i\n", sd, errno);
    close(sd);
  }
  freeaddrinfo(list);
  return rc;
}

/* O_NONBLOCK is added to the flags already set. The result is 0 or the errno of the failing call. */
int set_socket_nb(Sockbuf* sb) {
  int flags = fcntl(sb->sb_sd, F_GETFL, 0);
  if (flags < 0 || fcntl(sb->sb_sd, F_SETFL, flags | O_NONBLOCK) != 0) return errno ? errno : -1;
  return 0;
}

/* The leading decimal digits of text (0 when there are none); a number past the
 * largest port reads as 65536, which no connection is tried for. */
static int leading_port(const char* text) {
  int p = 0;
  for (const char* d = text; *d >= '0' && *d <= '9'; ++d) {
    p = p * 10 + (*d - '0');
    /* Stopping here also keeps p from overflowing on a long row of digits. "389x" gives 389,
       "70000" gives 65536. */
    if (p > 65535) return 65536;
  }
  return p;
}

/* One entry of a host list: host and port in host byte order. */
static void parse_host_entry(char* entry, int default_port, char** host, int* port) {
  *port = default_port;
  char* colon = strchr(entry, ':');
  /* Two colons can only be an IPv6 literal. "[::1]:636" gives host ::1 and port 636; a bare
     "fe80::1" is all host and keeps the default port, as its last group cannot be told from a
     port. */
  if (colon && strchr(colon + 1, ':')) {
    /* an IPv6 literal, in brackets or bare */
    char* h = entry[0] == '[' ? entry + 1 : entry;
    char* close = strchr(h, ']');
    if (close) {
      *close = 0;
      if (close[1] == ':') *port = leading_port(close + 2);
    }
    *host = h;
    return;
  }
  /* The entry is cut at the colon in place: "server:1389" gives server and 1389. *host points into
     entry, so it lives only as long as that buffer. */
  if (colon) {
    *colon = 0;
    *port = leading_port(colon + 1);
  }
  *host = entry;
}

/* A connection the session's hook makes. */
static int open_hooked_connection(LDAP* ld, ldap_conn* conn) {
  int sd = -1;
  /* The hook gets the host text as it is stored, not split into entries, along with the secure
     flag. No TLS is started here on the descriptor it returns. */
  int rc = ld->ld_connect_hook(ld, conn->lc_host, conn->lc_port, conn->lc_secure, &sd, ld->ld_connect_arg);
  if (rc != 0) return rc;
  /* A hook that reports success must also have set a descriptor. */
  if (sd < 0) return LDAP_SERVER_DOWN;
  conn->lc_sb->sb_sd = sd;
  if (set_socket_nb(conn->lc_sb) != 0) {
    /* From the moment the hook returns it the descriptor is ours, so it is closed here; -1 keeps a
       later release from closing it twice. */
    ldap_close_socket(sd);
    conn->lc_sb->sb_sd = -1;
    return LDAP_SERVER_DOWN;
  }
  ldap_atomic_set(&conn->lc_connected, 1);
  return 0;
}

/* Tries the hosts of the space-separated list in order until one is connected and, where wanted,
   secured. On success the socket is non-blocking and lc_connected is set; otherwise sb_sd is -1
   again wherever a socket had been opened. */
int open_ldap_connection(LDAP* ld, ldap_conn* conn) {
  if (!conn->lc_host || !*conn->lc_host) return LDAP_SERVER_DOWN;
  if (ld && ld->ld_connect_hook) return open_hooked_connection(ld, conn);
  /* TLS from the first byte (ldaps://) or after StartTLS: a host that cannot run it
   * is left, never spoken to in the clear; the last TLS failure is the result when no
   * host could be reached otherwise. */
  int start_tls = 0;
  if (!conn->lc_secure && ld) {
    /* Another thread may change the setting, so it is copied once under the lock and the copy is
       used for all hosts. */
    LDAP_LOCK(&ld->ld_mutex);
    start_tls = ld->ld_start_tls;
    LDAP_UNLOCK(&ld->ld_mutex);
  }
  int tls_rc = 0;
  if (conn->lc_secure || start_tls) {
    /* the SSL environment first: without it no host is connected at all */
    int t = ld ? ldap_tls_prepare(ld) : LDAP_SSL_INITIALIZE_FAILED;
    if (t != 0) return t;
  }
  char* hosts = strdup(conn->lc_host);
  if (!hosts) return LDAP_NO_MEMORY;
  int rc = LDAP_SERVER_DOWN;
  char* p = hosts;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* start = p;
    while (*p && *p != ' ') ++p;
    char entry[524];
    size_t n = (size_t)(p - start);
    /* An overlong entry is cut to fit with its terminator. The scan pointer has already passed the
       full entry, so the next one starts at the right place. */
    if (n > 523) n = 523;
    memcpy(entry, start, n);
    entry[n] = 0;
    char* host;
    int port;
    parse_host_entry(entry, conn->lc_port, &host, &port);
    if (port < 0 || port > 65535) {
      rc = LDAP_SERVER_DOWN; /* not a port: never one that its low 16 bits name */
      continue;
    }
    rc = open_connection(conn->lc_sb, host, (int)htons((uint16_t)port));
    /* The TLS handshake runs before the socket is made non-blocking below. */
    if (rc == 0 && (conn->lc_secure || start_tls)) {
      int t = ldap_tls_connect(ld, conn, host, start_tls);
      if (t != 0) {
        tls_rc = t;
        ldap_close_socket(conn->lc_sb->sb_sd);
        conn->lc_sb->sb_sd = -1;
        rc = t;
        /* On to the next host; the failed socket is closed and marked, so a later attempt starts
           from a fresh one. */
        continue;
      }
    }
    if (rc == 0) {
      /* Reading and writing depend on calls that return when they would block, so a host whose
         socket cannot be switched is given up like one that did not answer. */
      if (set_socket_nb(conn->lc_sb) == 0) {
        ldap_atomic_set(&conn->lc_connected, 1);
        break;
      }
      if (conn->lc_sb->sb_tls) ldap_tls_close(conn->lc_sb->sb_tls);
      conn->lc_sb->sb_tls = NULL;
      ldap_close_socket(conn->lc_sb->sb_sd);
      conn->lc_sb->sb_sd = -1;
      rc = LDAP_SERVER_DOWN;
    }
  }
  free(hosts);
  /* A TLS failure outranks a later plain one: if the first host fails its handshake and the second
     refuses the connection, the caller gets the TLS error. */
  if (rc != 0 && tls_rc != 0) rc = tls_rc;
  return rc;
}

/* Same server: equal host texts, or the first addresses of both are equal. */
static int ldap_same_server(LDAP* ld, const char* a, const char* b, int port, struct addrinfo** b_addr,
                            int* b_looked) {
  if (strcmp(a, b) == 0) return 1;
  /* With a hook, hosts are compared by their text alone and no name is looked up. */
  if (ld->ld_connect_hook) return 0;
  /* The wanted host is resolved once for the whole search, on the first record whose text differs.
     The flag is set before the lookup, so a failed one is not repeated; the caller frees *b_addr. */
  if (!*b_looked) {
    *b_looked = 1;
    if (trv_getaddrinfo(b, (int)htons((uint16_t)port), b_addr) != 0) *b_addr = NULL;
  }
  if (!*b_addr) return 0;
  struct addrinfo* ai = NULL;
  /* Both names are looked up with the same port, so comparing the socket addresses compares the
     hosts. Only the first address of each counts. */
  if (trv_getaddrinfo(a, (int)htons((uint16_t)port), &ai) != 0 || !ai) return 0;
  int same = ai->ai_addrlen == (*b_addr)->ai_addrlen && ai->ai_family == (*b_addr)->ai_family &&
             memcmp(ai->ai_addr, (*b_addr)->ai_addr, ai->ai_addrlen) == 0;
  freeaddrinfo(ai);
  return same;
}

/* Finds an open record for host, port and security, or makes, opens and appends one. The session
   keeps ownership of the result. On null, *status tells why; with a null host the default
   connection is returned as it is, even if that is null. */
ldap_conn* ldap_find_conn(LDAP* ld, const char* host, int port, int secure, int* status, int from_default) {
  *status = 0;
  if (!host) return ld->ld_default_conn;
  /* -1 and -2 both ask for the standard port, which depends on whether the connection is secure. */
  if (port == -1 || port == -2) port = secure ? LDAPS_PORT : LDAP_PORT;
  secure = secure ? 1 : 0;
  /* Held across the lookups and the connect, so two threads asking for the same new server cannot
     both open it. The price is that others wait as long as the connect takes. */
  if (LDAP_LOCK(&ld->ld_conn_mutex) != 0) {
    *status = LDAP_MUTEX_ERROR;
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return NULL;
  }
  struct addrinfo* wanted = NULL;
  int looked = 0;
  /* Without from_default the search starts behind the default connection, so that record is not
     returned even when it matches. */
  ldap_conn* start = from_default ? ld->ld_default_conn : (ld->ld_default_conn ? ld->ld_default_conn->lc_next : NULL);
  for (ldap_conn* c = start; c; c = c->lc_next) {
    if (c->lc_port == port && c->lc_secure == secure &&
        ldap_same_server(ld, c->lc_host, host, port, &wanted, &looked)) {
      if (wanted) freeaddrinfo(wanted);
      LDAP_UNLOCK(&ld->ld_conn_mutex);
      return c;
    }
  }
  if (wanted) freeaddrinfo(wanted);
  ldap_conn* c = ldap_lc_init(host, port, LDAP_REFERRAL_ROWS);
  if (!c) {
    *status = LDAP_NO_MEMORY;
    ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
    LDAP_UNLOCK(&ld->ld_conn_mutex);
    return NULL;
  }
  c->lc_ld = ld;
  c->lc_secure = secure;
  int rc = open_ldap_connection(ld, c);
  /* The record is not in the list yet, so it can be freed at once; no other thread has seen it. */
  if (rc != 0) {
    *status = rc;
    ldap_free_conns(c);
    LDAP_UNLOCK(&ld->ld_conn_mutex);
    return NULL;
  }
  /* Appended at the end, so the first record stays first; ldap_drop_conn relies on that to
     recognise the one it must keep. */
  ldap_conn** tail = &ld->ld_servers;
  while (*tail) tail = &(*tail)->lc_next;
  *tail = c;
  LDAP_UNLOCK(&ld->ld_conn_mutex);
  return c;
}

/* Takes a connection out of the session's list and frees it, or parks it while requests still use
   it. The first record of the list is never dropped. */
void ldap_drop_conn(LDAP* ld, ldap_conn* conn) {
  if (!conn || conn == ld->ld_servers) return;
  if (LDAP_LOCK(&ld->ld_conn_mutex) != 0) return;
  int found = 0;
  for (ldap_conn** p = &ld->ld_servers; *p; p = &(*p)->lc_next) {
    if (*p == conn) {
      *p = conn->lc_next;
      /* ldap_free_conns follows lc_next, so without this the rest of the list would be freed along
         with the record. */
      conn->lc_next = NULL;
      found = 1;
      break;
    }
  }
  LDAP_UNLOCK(&ld->ld_conn_mutex);
  /* Not in the list means that it was already dropped; going on would free or park it a second
     time. */
  if (!found) return;
  ldap_msg_table* t = conn->lc_msg_table;
  LDAP_LOCK(&t->mt_mutex);
  /* Every row free means that no request is waiting on this connection. */
  int idle = t->mt_free_rows == (int)t->mt_size;
  LDAP_UNLOCK(&t->mt_mutex);
  if (idle) {
    ldap_free_conns(conn);
  } else {
    /* rows still in use: no referral finds the record again, its rows still read; the
     * session frees it at its end */
    LDAP_LOCK(&ld->ld_conn_mutex);
    conn->lc_next = ld->ld_dropped_conns;
    ld->ld_dropped_conns = conn;
    LDAP_UNLOCK(&ld->ld_conn_mutex);
  }
}

/* Read once and cached like the connect time-out, but here 0 means no limit and is what a missing
   or malformed setting gives. */
static int write_timeout(void) {
  static int cached = -1;
  int v = __atomic_load_n(&cached, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  v = 0;
  char* text = ldap_getenv("LDAP_LIB_WRITE_TIMEOUT");
  if (text) {
    char* end = NULL;
    long n = strtol(text, &end, 10);
    if (end && *end == 0 && n > 0 && n < 0x7FFFFFFF) v = (int)n;
    free(text);
  }
  __atomic_store_n(&cached, v, __ATOMIC_RELAXED);
  return v;
}

/* Waits until the socket can be written: 1 ready, 0 time-out, -1 failure. A socket in error also
   counts as ready, and the write that follows then fails. A signal starts the wait over with the
   full time. */
int waitOnSocket(int sd) {
  struct pollfd p = {sd, POLLOUT, 0};
  int t = write_timeout();
  int rc;
  do {
    rc = poll(&p, 1, t > 0 ? t * 1000 : -1);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) LDAP_TRACE(LDAP_TRC_ERROR, "Error - waitOnSocket: select failed errno %d\n", errno);
  return rc;
}

/* Sends one whole request, opening the connection first if this is its first use. Any failure to
   connect or send marks the connection closed, and later calls stop at the test below. */
int ldap_write_msg(LDAP* ld, LDAPMessage* msg) {
  if (!msg || !msg->lm_conn) return LDAP_PARAM_ERROR;
  ldap_conn* c = msg->lm_conn;
  if (ldap_atomic_get(&c->lc_closed)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_write_msg: Socket connection was closed earlier\n");
    ldap_set_last_error_direct(ld, LDAP_SERVER_DOWN, NULL, NULL);
    return LDAP_SERVER_DOWN;
  }
  /* Held until the last byte is out, so the bytes of two requests cannot mix in the stream. It
     also makes sure that only one thread opens the connection. */
  if (LDAP_LOCK(&c->lc_write_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  if (!ldap_atomic_get(&c->lc_connected)) {
    int rc = open_ldap_connection(ld, c);
    if (rc != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_write_msg: open_ldap_connection returned error!\n");
      LDAP_UNLOCK(&c->lc_write_mutex);
      ldap_atomic_set(&c->lc_closed, 1);
      /* TLS errors are passed on so the caller can see why; every other reason to fail is reported
         as the server being down. */
      int code = ldap_is_tls_error(rc) ? rc : LDAP_SERVER_DOWN;
      ldap_set_last_error_direct(ld, code, NULL, NULL);
      return code;
    }
    ldap_atomic_set(&c->lc_connected, 1);
  }
  int rc = 0;
  if (waitOnSocket(c->lc_sb->sb_sd) != 1) {
    rc = LDAP_SERVER_DOWN;
  } else {
    for (;;) {
      int f = fber_flush_nb(c->lc_sb, msg->lm_ber);
      if (f == 0) break;
      /* -11 means the socket took no more for now. Once it is writable the next flush goes on from
         the element's own send position, so nothing is sent twice. */
      if (f == -11 && waitOnSocket(c->lc_sb->sb_sd) == 1) continue;
      rc = LDAP_SERVER_DOWN;
      break;
    }
  }
  if (rc != 0) {
    /* A request may have gone out in part, and the server could not find the start of the next
       one. So the connection is given up for all users, not only for this message. */
    ldap_atomic_set(&c->lc_closed, 1);
    ldap_set_last_error_direct(ld, rc, NULL, NULL);
  }
  LDAP_UNLOCK(&c->lc_write_mutex);
  return rc;
}

/* Results: 1 a whole message, 0 nothing arrived, -1 failure, -2 the time-out ran out in the middle
   of a message. With -2, ber and *state hold what has been read, so a later call with both can go
   on from there. */
int wait_for_message(Sockbuf* sb, BerElement* ber, long* state, struct timeval* timeout) {
  /* A short look for the first bytes: a reader whose answer another thread has read is
   * not kept waiting on the socket; the caller's time-out covers the rest of a message. */
  struct timeval peek = {0, 100};
  int rc = fber_select(sb, &peek);
  if (rc < 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "wait_for_message: select failed with socket error: rc = %d, errno = %d\n", rc, errno);
    return -1;
  }
  if (rc == 0) return 0;
  for (;;) {
    long r = fber_get_next_nb(sb, ber, state);
    if (r == 11) {
      int s = fber_select(sb, timeout);
      if (s < 0) {
        LDAP_TRACE(LDAP_TRC_ERROR, "wait_for_message: select 2 failed with socket error: rc=%d, errno=%d\n", s, errno);
        if (ber->ber_ptr) ber->ber_buf = ber->ber_ptr; /* the content's start again */
        return -1;
      }
      if (s == 0) return -2;
      continue;
    }
    return r == -1 ? -1 : 1;
  }
}

/* Reads one message and queues it in the connection's table. The result is 1 when one was queued
   and 0 when none is complete yet; a closed or unopened connection returns LDAP_SERVER_DOWN, other
   failures -1. */
int ldap_get_msg(LDAP* ld, ldap_conn* conn, struct timeval* timeout) {
  if (ldap_atomic_get(&conn->lc_closed)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_get_msg: Socket connection was closed earlier\n");
    ldap_set_last_error_direct(ld, LDAP_SERVER_DOWN, NULL, NULL);
    return LDAP_SERVER_DOWN;
  }
  if (!ldap_atomic_get(&conn->lc_connected)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_get_msg: FATAL ERROR - Socket is not yet created\n");
    ldap_set_last_error_direct(ld, LDAP_SERVER_DOWN, NULL, NULL);
    return LDAP_SERVER_DOWN;
  }
  /* One reader at a time: the partial message and its state belong to whoever holds this lock. */
  if (LDAP_LOCK(&conn->lc_read_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return -1;
  }
  ldap_msg_table* t = conn->lc_msg_table;
  /* A message begun by an earlier call that timed out is taken up again; a new one is made only
     when there is none. */
  if (!t->mt_partial) {
    LDAPMessage* m = ldap_new_message(conn);
    BerElement* ber = m ? ldap_new_request_ber(ld, 1) : NULL;
    if (!m || !ber) {
      LDAP_TRACE(LDAP_TRC_ERROR, m ? "ldap_get_msg: Failed to alloc memory\n" : "ldap_get_msg: Failed with memory error\n");
      free(m);
      ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
      LDAP_UNLOCK(&conn->lc_read_mutex);
      return -1;
    }
    m->lm_ber = ber;
    t->mt_partial = m;
    t->mt_partial_state = 0;
  }
  LDAPMessage* m = t->mt_partial;
  long state = t->mt_partial_state;
  int rc = wait_for_message(conn->lc_sb, m->lm_ber, &state, timeout);
  /* Stored back whatever the outcome, as the next call needs it to go on after a time-out. */
  t->mt_partial_state = (int)state;
  if (rc == 1) {
    int32_t id = 0;
    /* The element stands at the message's content here, so the id comes first. The operation's tag
       is then only peeked at, leaving the operation whole for whoever takes the message from the
       queue. */
    if (fber_get_int32(m->lm_ber, &id) == -1) {
      rc = -1;
    } else {
      m->lm_msgid = id;
      long tag = fber_peek_tag(m->lm_ber, NULL);
      m->lm_msgtype = (int)tag;
      /* a protocol operation is an [APPLICATION n] element; anything else is a broken
       * message (and a type of 0 would read as "nothing arrived") */
      if (tag == -1 || (tag & 0xC0) != 0x40) rc = -1;
    }
    if (rc == 1) {
      /* The queue takes the message over, so the partial slot is cleared while the read lock is
         still held; otherwise the next reader would write into a queued message. */
      put_msg_in_queue(t, m);
      t->mt_partial = NULL;
      t->mt_partial_state = 0;
    }
  }
  /* Covers both a failed read and a message whose id or operation is malformed. After either, the
     stream cannot be relied on, so the connection is marked closed below. */
  if (rc == -1) {
    free_msg(t->mt_partial, 0);
    t->mt_partial = NULL;
    t->mt_partial_state = 0;
  }
  LDAP_UNLOCK(&conn->lc_read_mutex);
  if (rc == -1) {
    ldap_atomic_set(&conn->lc_closed, 1);
    ldap_set_last_error_direct(ld, LDAP_SERVER_DOWN, NULL, NULL);
    return -1;
  }
  /* The partial message is kept for the next call. The result is 0 as when nothing arrived, but
     here LDAP_TIMEOUT is recorded as the last error. */
  if (rc == -2) {
    ldap_set_last_error_direct(ld, LDAP_TIMEOUT, NULL, NULL);
    return 0;
  }
  return rc;
}
