/* DNS queries on the wire for server location: one socket per name server, queries for
 * service (ANY) and text records, and the answers' SRV, TXT and CNAME records.
 *
 * Answers are outside input from the network: every read is checked against the
 * received length, compression pointers are followed a bounded number of times, an
 * answer counts only when it comes from the name server asked, with the query's random
 * id and its question, and every read waits no longer than the time-out. */
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ldap/libraries/libldap/ldapdns.h"

// Runs one DNS exchange at a time through a shared ldapdns_state, in a fixed order: initialise,
// open the socket, send the query, receive, parse the answers. Sending stores the id and question
// bytes that receiving uses to tell the matching reply from stray packets. An accepted reply
// leaves its bytes, its answer count and the offset of the first answer in the state, and parsing
// starts from these. Parsing either adds servers to the state's list in priority order or, when
// given a server, fills in that one from its text records.
extern int ldapdns_test_port;

// The socket starts at -1 because 0 is a valid descriptor. The time-out is in seconds.
void ldapdns_state_init(ldapdns_state* st) {
  memset(st, 0, sizeof *st);
  st->sock = -1;
  st->timeout = 10;
}

// Resetting to -1 makes a second close harmless and lets ldapdns_open_socket open a new socket.
void ldapdns_close(ldapdns_state* st) {
  if (st->sock >= 0) close(st->sock);
  st->sock = -1;
}

void ldapdns_state_free(ldapdns_state* st) {
  ldapdns_close(st);
  free(st->buf);
  free(st->question);
  ldap_server_free_list(st->list);
  st->buf = st->question = NULL;
  st->list = NULL;
}

// The monotonic clock does not jump when the system time is set, so deadlines built from it stay
// right.
static long long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Returns above 0 when the descriptor is ready, 0 once the deadline has passed and below 0 on a
// poll error. The remaining time is worked out again on each round, so signals that interrupt poll
// do not extend the wait.
static int wait_fd(int fd, short events, long long deadline) {
  for (;;) {
    long long left = deadline - now_ms();
    if (left <= 0) return 0;
    struct pollfd p = {fd, events, 0};
    int rc = poll(&p, 1, (int)(left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

int ldapdns_open_socket(ldapdns_state* st, const char* nameserver, int kind) {
  // An open socket is kept whatever name server or kind is asked for, so the caller has to close
  // it first to change server or to go from UDP to TCP.
  if (st->sock >= 0) return 0;
  LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: connecting to %s using %s\n", nameserver, kind == LDAPDNS_TCP ? "TCP" : "UDP");
  char port[8];
  // A positive ldapdns_test_port takes the place of the standard DNS port 53.
  trv_snprintf(port, (int)sizeof port, "%d", ldapdns_test_port > 0 ? ldapdns_test_port : 53);
  struct addrinfo hints, *res = NULL;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = kind == LDAPDNS_TCP ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV | (kind == LDAPDNS_UDP ? AI_PASSIVE : 0);
  int rc = getaddrinfo(nameserver, port, &hints, &res);
  if (rc != 0) {
    /* a host with only its loopback configured: the flag would refuse every address,
     * a name server on that loopback included, and report a reachable server as none */
    hints.ai_flags &= ~AI_ADDRCONFIG;
    rc = getaddrinfo(nameserver, port, &hints, &res);
  }
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: can't open socket: rc = %d\n", errno);
    return LDAP_LOCAL_ERROR;
  }
  // Takes the first IPv4 or IPv6 result; the others are not tried if it fails.
  struct addrinfo* a = res;
  while (a && a->ai_family != AF_INET && a->ai_family != AF_INET6) a = a->ai_next;
  if (!a || a->ai_addrlen > sizeof st->addr) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: no PF_INET or PF_INET6 addr configured\n");
    freeaddrinfo(res);
    return LDAP_LOCAL_ERROR;
  }
  // Kept in the state because sendto needs it for each UDP query and same_source compares senders
  // with it. It is copied before freeaddrinfo releases the result.
  memcpy(&st->addr, a->ai_addr, a->ai_addrlen);
  st->addrlen = a->ai_addrlen;
  int family = a->ai_family;
  freeaddrinfo(res);
  int sd = socket(family, (kind == LDAPDNS_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (sd < 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: can't open socket: rc = %d\n", errno);
    return LDAP_LOCAL_ERROR;
  }
  if (kind == LDAPDNS_UDP) {
    struct sockaddr_storage any;
    // The zeroed address means any local interface and port 0, so the system picks a free port.
    memset(&any, 0, sizeof any);
    any.ss_family = (sa_family_t)family;
    socklen_t al = family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    if (bind(sd, (struct sockaddr*)&any, al) != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: can't bind socket: rc = %d\n", errno);
      close(sd);
      return LDAP_CONNECT_ERROR;
    }
  } else {
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that the wait below is
    // bounded by the time-out and not by the system's own, longer limit.
    int flags = fcntl(sd, F_GETFL, 0);
    fcntl(sd, F_SETFL, flags | O_NONBLOCK);
    if (connect(sd, (struct sockaddr*)&st->addr, st->addrlen) != 0) {
      if (errno != EINPROGRESS) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: can't connect to server: rc = %d\n", errno);
        close(sd);
        return LDAP_CONNECT_ERROR;
      }
      if (wait_fd(sd, POLLOUT, now_ms() + st->timeout * 1000LL) <= 0) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: connection has time out\n");
        close(sd);
        return LDAP_CONNECT_ERROR;
      }
      // POLLOUT is also raised when a connect fails. getpeername succeeds only on a connected
      // socket, so it tells the two cases apart.
      struct sockaddr_storage peer;
      socklen_t pl = sizeof peer;
      if (getpeername(sd, (struct sockaddr*)&peer, &pl) != 0) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: can't get peer name: rc = %d\n", errno);
        close(sd);
        return LDAP_CONNECT_ERROR;
      }
    }
    fcntl(sd, F_SETFL, flags);
  }
  // Stored only after each step has worked; the failure paths close the descriptor themselves and
  // leave the state's socket at -1.
  st->sock = sd;
  st->kind = kind;
  return 0;
}

// DNS sends numbers high byte first: 300 becomes 0x01 0x2C.
static void put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)(v >> 8);
  p[1] = (unsigned char)v;
}

// Builds the message, keeps a copy of its question for checking the reply, then sends it by the
// socket's kind. The socket must be open, since kind and address come from the state. Only types
// 255 (ANY) and 16 (TXT) are accepted.
int ldapdns_send_query(ldapdns_state* st, int type, const char* name) {
  if (type != 255 && type != 16) return LDAP_DNS_INVALID_DATA;
  size_t l = strlen(name);
  // 12 header bytes, the name, 2 more for its first length byte and closing zero, and 4 for type
  // and class. For "a.b" that is 12 + 5 + 4 = 21, or 3 + 18.
  size_t mlen = l + 18;
  unsigned char* m = calloc(1, mlen + 2);
  if (!m) return LDAP_NO_MEMORY;
  unsigned char* q = m + 2; /* room for the TCP length */
  /* A random id, not a count from 0: an answer forged from outside must guess it. */
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) != (ssize_t)sizeof id) id = (uint16_t)(now_ms() ^ (long long)getpid());
  st->last_id = id;
  put16(q, id);
  // Sets the recursion-desired flag; the next line states that one question follows.
  put16(q + 2, 0x0100);
  put16(q + 4, 1);
  size_t at = 12;
  const char* p = name;
  while (*p) {
    const char* dot = strchr(p, '.');
    size_t n = dot ? (size_t)(dot - p) : strlen(p);
    // An empty label, as in "a..b", would read as the end of the name, and lengths of 64 and up
    // collide with the pointer marks, so both are refused. One trailing dot is fine: the loop ends
    // after it.
    if (n == 0 || n > 63) {
      free(m);
      return LDAP_DNS_INVALID_DATA;
    }
    q[at++] = (unsigned char)n;
    memcpy(q + at, p, n);
    at += n;
    p += n;
    if (*p == '.') ++p;
  }
  q[at++] = 0;
  put16(q + at, (unsigned)type);
  put16(q + at + 2, 1);
  at += 4;
  free(st->question);
  st->question_len = at - 12;
  st->question = malloc(st->question_len);
  if (!st->question) {
    free(m);
    return LDAP_NO_MEMORY;
  }
  memcpy(st->question, q + 12, st->question_len);
  ssize_t sent;
  size_t want;
  // Over TCP each message is preceded by its length, which goes into the two bytes reserved before
  // q; the length does not count itself. UDP sends from q and leaves them out.
  if (st->kind == LDAPDNS_TCP) {
    put16(m, (unsigned)at);
    want = at + 2;
    sent = send(st->sock, m, want, MSG_NOSIGNAL);
  } else {
    want = at;
    sent = sendto(st->sock, q, want, MSG_NOSIGNAL, (struct sockaddr*)&st->addr, st->addrlen);
  }
  free(m);
  if (sent < 0 || (size_t)sent < want) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: unable to send query: rc = %d\n", errno);
    return LDAP_CONNECT_ERROR;
  }
  return 0;
}

/* A name at *pos: labels joined with '.', pointers followed at most LDAPDNS_MAX_POINTERS
 * times; 0, or 135 for a name that leaves the message or loops. */
static int read_name(const unsigned char* buf, size_t len, size_t* pos, char* out, size_t outsize) {
  // On success *pos ends just after the name as it stands in place, not where a pointer led. Text
  // that does not fit in out is cut without an error.
  size_t p = *pos;
  size_t o = 0;
  int jumped = 0, jumps = 0;
  if (outsize) out[0] = 0;
  for (;;) {
    if (p >= len) return LDAP_DNS_INVALID_DATA;
    unsigned char b = buf[p];
    if (b == 0) {
      if (!jumped) *pos = p + 1;
      break;
    }
    if (b >= 64) {
      if (p + 1 >= len) return LDAP_DNS_INVALID_DATA;
      // Counting the jumps is what ends a pointer that leads back to itself.
      if (++jumps > LDAPDNS_MAX_POINTERS) return LDAP_DNS_INVALID_DATA;
      // The low 6 bits of the first byte and the whole second byte form an offset from the start
      // of the message: 0xC0 0x0C leads to 12, the first byte after the header.
      size_t target = ((size_t)(b & 0x3F) << 8) | buf[p + 1];
      // Only the first jump fixes where the caller goes on reading: right after the two pointer
      // bytes.
      if (!jumped) *pos = p + 2;
      jumped = 1;
      p = target;
      continue;
    }
    if (p + 1 + b > len) return LDAP_DNS_INVALID_DATA;
    if (o && o + 1 < outsize) out[o++] = '.';
    for (unsigned i = 0; i < b; ++i)
      if (o + 1 < outsize) out[o++] = (char)buf[p + 1 + i];
    if (outsize) out[o] = 0;
    p += 1 + b;
  }
  return 0;
}

// Reads two bytes, high byte first, and fails without touching *v if they would pass the end of
// the message.
static int get16(const ldapdns_state* st, size_t at, unsigned* v) {
  if (at + 2 > st->len) return LDAP_DNS_INVALID_DATA;
  *v = ((unsigned)st->buf[at] << 8) | st->buf[at + 1];
  return 0;
}

/* Our question, repeated in the answer (names compared without regard to case). */
static int same_question(const ldapdns_state* st, size_t* pos) {
  // Returns 1 for a match, 0 for another question and -1 for a malformed one. Unless it returns
  // -1, *pos has moved past the name, type and class, ready for what follows.
  char want[300], got[300];
  size_t wp = 0;
  if (read_name(st->question, st->question_len, &wp, want, sizeof want) != 0) return 0;
  if (read_name(st->buf, st->len, pos, got, sizeof got) != 0) return -1;
  if (*pos + 4 > st->len) return -1;
  int same = strcasecmp(want, got) == 0 && wp + 4 <= st->question_len &&
             memcmp(st->question + wp, st->buf + *pos, 4) == 0;
  *pos += 4;
  return same;
}

// Copies the message into the state and checks it: 0 accepts it, -2 means it belongs to another
// query, and other results end the exchange. The caller keeps its own buffer.
int ldapdns_take_response(ldapdns_state* st, const unsigned char* bytes, size_t len) {
  free(st->buf);
  st->buf = malloc(len ? len : 1);
  if (!st->buf) return LDAP_NO_MEMORY;
  memcpy(st->buf, bytes, len);
  st->len = len;
  unsigned id, flags, qd, an, ns, ar;
  if (get16(st, 0, &id) || get16(st, 2, &flags) || get16(st, 4, &qd) || get16(st, 6, &an) || get16(st, 8, &ns) ||
      get16(st, 10, &ar))
    return LDAP_DNS_INVALID_DATA;
  // Checked before the response code and the truncation flag, so that a stray packet's error
  // cannot end the wait for the real answer.
  if (id != st->last_id) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: Oops, wrong packet\n");
    return -2; /* not ours: read the next */
  }
  // The low four bits are the response code: flags of 0x8183 give 3, an error, while 0 means
  // success.
  if (flags & 0x000F) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: DNS response code = %d\n", (int)(flags & 0x000F));
    return -1;
  }
  if (flags & 0x0200) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: message has been truncated\n");
    return LDAP_DNS_TRUNCATED;
  }
  size_t pos = 12;
  // A reply that repeats no question cannot be matched and is passed over like a wrong id.
  int matched = qd == 0 ? 0 : 1;
  // Each question is read because the answers start after the last one, but only the first decides
  // the match.
  for (unsigned i = 0; i < qd; ++i) {
    int s = same_question(st, &pos);
    if (s < 0) return LDAP_DNS_INVALID_DATA;
    if (i == 0 && !s) matched = 0;
  }
  if (!matched) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: Oops, wrong packet\n");
    return -2;
  }
  st->ancount = an;
  st->answers = pos;
  return 0;
}

// The UDP socket is not connected, so it takes packets from any host; family, port and address
// must all equal those the query went to.
static int same_source(const ldapdns_state* st, const struct sockaddr_storage* from, socklen_t fl) {
  if (from->ss_family != st->addr.ss_family) return 0;
  if (from->ss_family == AF_INET) {
    const struct sockaddr_in* a = (const struct sockaddr_in*)from;
    const struct sockaddr_in* b = (const struct sockaddr_in*)&st->addr;
    return fl >= sizeof *a && a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  // ldapdns_open_socket stores only IPv4 or IPv6 addresses, so what is left here is IPv6.
  const struct sockaddr_in6* a = (const struct sockaddr_in6*)from;
  const struct sockaddr_in6* b = (const struct sockaddr_in6*)&st->addr;
  return fl >= sizeof *a && a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, 16) == 0;
}

// TCP may deliver a message in pieces, so it reads until n bytes are in. The deadline covers all
// pieces together, and a peer that closes early counts as an error.
static int read_full(int fd, unsigned char* buf, size_t n, long long deadline) {
  size_t got = 0;
  while (got < n) {
    if (wait_fd(fd, POLLIN, deadline) <= 0) return LDAP_CONNECT_ERROR;
    ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r <= 0) {
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return LDAP_CONNECT_ERROR;
    }
    got += (size_t)r;
  }
  return 0;
}

int ldapdns_receive(ldapdns_state* st) {
  // One deadline for the whole call: passing over wrong packets does not buy more time.
  long long deadline = now_ms() + st->timeout * 1000LL;
  for (;;) {
    unsigned char* data = NULL;
    size_t n = 0;
    if (st->kind == LDAPDNS_TCP) {
      /* TCP reads wait no longer than the time-out either: a name server that stops
       * mid-answer would otherwise hold the location call for ever. */
      unsigned char lb[2];
      if (read_full(st->sock, lb, 2, deadline) != 0) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
        return LDAP_CONNECT_ERROR;
      }
      n = ((size_t)lb[0] << 8) | lb[1];
      data = malloc(n ? n : 1);
      if (!data) return LDAP_NO_MEMORY;
      if (read_full(st->sock, data, n, deadline) != 0) {
        free(data);
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
        return LDAP_CONNECT_ERROR;
      }
    } else {
      if (wait_fd(st->sock, POLLIN, deadline) <= 0) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: connection has timed out\n");
        return LDAP_CONNECT_ERROR;
      }
      // 512 bytes is the classic limit for a DNS message over UDP; longer answers come back marked
      // as truncated.
      data = malloc(512);
      if (!data) return LDAP_NO_MEMORY;
      struct sockaddr_storage from;
      socklen_t fl = sizeof from;
      ssize_t r = recvfrom(st->sock, data, 512, 0, (struct sockaddr*)&from, &fl);
      if (r < 0) {
        free(data);
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
        return LDAP_CONNECT_ERROR;
      }
      if (!same_source(st, &from, fl)) {
        LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: Oops, wrong packet\n");
        free(data);
        continue;
      }
      n = (size_t)r;
    }
    int rc = ldapdns_take_response(st, data, n);
    free(data);
    // Only -2 reads on; success, truncation and errors go back to the caller.
    if (rc != -2) return rc;
  }
}

// Copies the strings, so callers may pass stack buffers. The zeroed struct lets
// ldap_server_free_list clean up a partly filled one.
static ldap_server_info* new_server(const ldapdns_state* st, const char* host, unsigned prio, unsigned weight,
                                    unsigned port) {
  ldap_server_info* s = calloc(1, sizeof *s);
  if (!s) return NULL;
  s->host = strdup(host);
  s->service = strdup(st->service ? st->service : "");
  s->domain = strdup(st->domain ? st->domain : "");
  if (!s->host || !s->service || !s->domain) {
    ldap_server_free_list(s);
    return NULL;
  }
  s->priority = (uint16_t)prio;
  s->weight = (uint16_t)weight;
  s->port = (uint16_t)port;
  return s;
}

// Keeps the list in rising priority. Because equal priorities are passed over, a new server goes
// behind those already there: adding 10 to 0, 10, 20 puts it third. The list owns the server from
// here on.
void ldapdns_insert_by_priority(ldap_server_info** list, ldap_server_info* s) {
  ldap_server_info* prev = NULL;
  ldap_server_info* p = *list;
  while (p && p->priority <= s->priority) {
    prev = p;
    p = p->next;
  }
  s->prev = prev;
  s->next = p;
  if (p) p->prev = s;
  if (prev)
    prev->next = s;
  else
    *list = s;
}

int ldapdns_parse_service_url(ldap_server_info* server, const char* value) {
  int secure;
  const char* p;
  if (strncasecmp(value, "ldap://", 7) == 0) {
    secure = 0;
    p = value + 7;
  } else if (strncasecmp(value, "ldaps://", 8) == 0) {
    secure = 1;
    p = value + 8;
  } else {
    return 0;
  }
  const char* h = p;
  while (*p && *p != ':' && *p != '/') ++p;
  size_t hl = (size_t)(p - h);
  long port = -1;
  const char* dn = NULL;
  int bad = hl == 0;
  if (!bad && *p == ':') {
    ++p;
    const char* d = p;
    port = 0;
    // Stop at the first byte that is no digit or puts the port out of range.
    while (*p && *p != '/') {
      if (*p < '0' || *p > '9') {
        bad = 1;
        break;
      }
      port = port * 10 + (*p - '0');
      if (port > 65535) {
        bad = 1;
        break;
      }
      ++p;
    }
    if (p == d) bad = 1;
  }
  if (!bad && *p == '/') {
    dn = p + 1;
    size_t dl = strcspn(dn, "?");
    if (dl == 0) bad = 1;
  }
  if (bad) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: Invalid URL line: %s\n", value);
    return 0;
  }
  // Both strings are allocated before the server is touched, so running out of memory cannot leave
  // it half changed.
  char* host = strndup(h, hl);
  char* suffix = dn ? strndup(dn, strcspn(dn, "?")) : NULL;
  if (!host || (dn && !suffix)) {
    free(host);
    free(suffix);
    return LDAP_NO_MEMORY;
  }
  server->sec_flag = secure ? 2 : 1;
  free(server->host);
  server->host = host;
  // A port already known, for instance from an SRV record, wins over the one in the URL.
  if (server->port == 0) server->port = port >= 0 ? (uint16_t)port : (secure ? LDAPS_PORT : LDAP_PORT);
  free(server->suffix);
  server->suffix = suffix;
  return 0;
}

// Text record data is a run of strings, each led by a length byte, here of the form "key: value".
// Strings without a colon and unknown keys are skipped.
static int ldapdns_host_info(ldapdns_state* st, size_t at, size_t end, ldap_server_info* s) {
  while (at < end) {
    size_t n = st->buf[at];
    if (at + 1 + n > end) return LDAP_DNS_INVALID_DATA;
    char* str = strndup((const char*)st->buf + at + 1, n);
    if (!str) return LDAP_NO_MEMORY;
    at += 1 + n;
    char* colon = strchr(str, ':');
    if (colon) {
      *colon = 0;
      char* value = colon + 1;
      while (*value && isspace((unsigned char)*value)) ++value;
      if (strcmp(str, "service") == 0) {
        ldapdns_parse_service_url(s, value);
      } else if (strcmp(str, "ldaptype") == 0) {
        if (strcasecmp(value, "master") == 0) s->replica = 1;
        else if (strcasecmp(value, "replica") == 0) s->replica = 2;
      } else if (strcmp(str, "ldapvendor") == 0 && *value) {
        // If a key is repeated, the later value replaces the earlier one.
        free(s->vendor);
        s->vendor = strdup(value);
      } else if (strcmp(str, "ldapinfo") == 0 && *value) {
        free(s->info);
        s->info = strdup(value);
      }
    }
    free(str);
  }
  return 0;
}

// Accepts priority, weight, port and host in two layouts: one string such as "0 5 389 ldap1", or
// four strings of one field each. Fewer than four fields means the text is something else, so it
// is skipped without an error.
static int ldapdns_txt_record(ldapdns_state* st, size_t at, size_t end) {
  char words[4][256];
  int count = 0;
  if (at >= end) return 0;
  size_t n = st->buf[at];
  if (at + 1 + n > end) return LDAP_DNS_INVALID_DATA;
  // The first string fills the whole record, so the fields must be words inside it. Its length is
  // at most 255, so it fits in 256 bytes with the closing zero.
  if (at + 1 + n == end) {
    char one[256];
    memcpy(one, st->buf + at + 1, n);
    one[n] = 0;
    char* save = NULL;
    for (char* w = strtok_r(one, " \t\r\n", &save); w && count < 4; w = strtok_r(NULL, " \t\r\n", &save))
      strcpy(words[count++], w);
    if (count < 4) return 0;
  } else {
    size_t p = at;
    while (count < 4 && p < end) {
      size_t k = st->buf[p];
      if (p + 1 + k > end) return 0; /* the data ends before the fourth string */
      memcpy(words[count], st->buf + p + 1, k);
      words[count][k] = 0;
      ++count;
      p += 1 + k;
    }
    if (count < 4) return 0;
  }
  unsigned v[3];
  // Only the low 16 bits are kept, so 65537 becomes 1; text that is no number gives 0.
  for (int i = 0; i < 3; ++i) v[i] = (unsigned)(strtoul(words[i], NULL, 10) & 0xFFFF);
  char host[600];
  size_t hl = strlen(words[3]);
  // A trailing dot marks a full name, and only the dot is removed. Without it the domain is added:
  // "ldap1" in example.com becomes "ldap1.example.com".
  if (hl && words[3][hl - 1] == '.') {
    words[3][hl - 1] = 0;
    strcpy(host, words[3]);
  } else {
    trv_snprintf(host, (int)sizeof host, "%s.%s", words[3], st->domain ? st->domain : "");
  }
  ldap_server_info* s = new_server(st, host, v[0], v[1], v[2]);
  if (!s) return LDAP_NO_MEMORY;
  LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: TXT record found: %d %d %d %s\n", (int)v[0], (int)v[1], (int)v[2], host);
  ldapdns_insert_by_priority(&st->list, s);
  return 0;
}

/* SRV (type 33): priority, weight, port and the target name. */
int ldapdns_srv_record(ldapdns_state* st, size_t at, size_t end) {
  unsigned prio, weight, port;
  size_t np = at + 6;
  char target[300];
  // 7 bytes is the least possible: three 16-bit numbers and a one-byte empty name. Passing end as
  // the length keeps the target name, and any pointer in it, from reading beyond this record.
  if (end < at + 7 || end > st->len || get16(st, at, &prio) || get16(st, at + 2, &weight) ||
      get16(st, at + 4, &port) || read_name(st->buf, end, &np, target, sizeof target) != 0)
    return LDAP_DNS_INVALID_DATA;
  ldap_server_info* s = new_server(st, target, prio, weight, port);
  if (!s) return LDAP_NO_MEMORY;
  LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: SRV record found: %d %d %d %s\n", (int)prio, (int)weight, (int)port, target);
  ldapdns_insert_by_priority(&st->list, s);
  return 0;
}

/* CNAME (type 5): the alias name, a server without priority, weight or port. */
int ldapdns_cname_record(ldapdns_state* st, size_t at, size_t end) {
  size_t np = at;
  char target[300];
  // The whole message is the limit here, so a pointer may lead anywhere in it; the check on np
  // then makes sure that the part in place ends inside the record.
  if (read_name(st->buf, st->len, &np, target, sizeof target) != 0 || np > end) return LDAP_DNS_INVALID_DATA;
  ldap_server_info* s = new_server(st, target, 0, 0, 0);
  if (!s) return LDAP_NO_MEMORY;
  LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: CNAME record found: %d %d %d %s\n", 0, 0, 0, target);
  ldapdns_insert_by_priority(&st->list, s);
  return 0;
}

// Needs a reply that ldapdns_take_response accepted, which sets the start and count used here.
// With a server given, only text records are used and they update it; without one, each matching
// record adds a server to the state's list.
int ldapdns_parse_answers(ldapdns_state* st, int type, ldap_server_info* server) {
  size_t pos = st->answers;
  for (unsigned i = 0; i < st->ancount; ++i) {
    char name[300];
    if (read_name(st->buf, st->len, &pos, name, sizeof name) != 0) return LDAP_DNS_INVALID_DATA;
    unsigned t, rdlen;
    // After the name come type, class, a 4-byte time to live and the data length, at offsets 0, 2,
    // 4 and 8, so the data starts at 10.
    if (get16(st, pos, &t) || pos + 10 > st->len || get16(st, pos + 8, &rdlen)) return LDAP_DNS_INVALID_DATA;
    pos += 10;
    if (pos + rdlen > st->len) return LDAP_DNS_INVALID_DATA;
    size_t end = pos + rdlen;
    if ((int)t == type) {
      int rc = 0;
      if (server) {
        if (t == 16) ldapdns_host_info(st, pos, end, server); /* its result is not checked */
      } else if (t == 33) {
        rc = ldapdns_srv_record(st, pos, end);
      } else if (t == 16) {
        rc = ldapdns_txt_record(st, pos, end);
      } else if (t == 5) {
        rc = ldapdns_cname_record(st, pos, end);
      }
      // Stops at the first failed record; servers added before it stay in the state's list.
      if (rc) return rc;
    }
    // Moves on by the declared length, whatever the record's handler read, so that skipped types
    // and unused trailing data do not upset the next record.
    pos = end;
  }
  return 0;
}
