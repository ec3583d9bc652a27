/* Server location for LDAP URLs without a host: the server cache file, then DNS service
 * records under the host's domains, ordered by priority and, within one priority, by a
 * weighted random choice. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ldap/libraries/libldap/ldapdns.h"

static char* ldapdns_test_root = NULL;
int ldapdns_test_port = 0;
char* ldapdns_test_home = NULL;

void ldapdns_set_test_paths(const char* root, int port, const char* home) {
  free(ldapdns_test_root);
  free(ldapdns_test_home);
  ldapdns_test_root = root ? strdup(root) : NULL;
  ldapdns_test_home = home ? strdup(home) : NULL;
  ldapdns_test_port = port;
}

static void system_path(char* out, size_t size, const char* path) {
  trv_snprintf(out, (int)size, "%s%s", ldapdns_test_root ? ldapdns_test_root : "", path);
}

void ldap_server_free_list(ldap_server_info* list) {
  if (list) LDAP_TRACE(LDAP_TRC_CALL, "ldap_server_free_list(%p)\n", (void*)list);
  while (list) {
    ldap_server_info* next = list->next;
    free(list->host);
    free(list->suffix);
    free(list->service);
    free(list->domain);
    free(list->vendor);
    free(list->info);
    free(list);
    list = next;
  }
}

static ldap_server_info* copy_server(const ldap_server_info* e) {
  ldap_server_info* s = calloc(1, sizeof *s);
  if (!s) return NULL;
  *s = *e;
  s->prev = s->next = NULL;
  s->host = e->host ? strdup(e->host) : NULL;
  s->suffix = e->suffix ? strdup(e->suffix) : NULL;
  s->service = e->service ? strdup(e->service) : NULL;
  s->domain = e->domain ? strdup(e->domain) : NULL;
  s->vendor = e->vendor ? strdup(e->vendor) : NULL;
  s->info = e->info ? strdup(e->info) : NULL;
  if ((e->host && !s->host) || (e->suffix && !s->suffix) || (e->service && !s->service) ||
      (e->domain && !s->domain) || (e->vendor && !s->vendor) || (e->info && !s->info)) {
    ldap_server_free_list(s);
    return NULL;
  }
  return s;
}

/* ---- the server cache file */

static const char* skip_ws(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
  return p;
}

/* A word; null at the end of the line, or with *oom set when memory ran out. */
static char* take_word_oom(const char** p, int* oom) {
  const char* s = skip_ws(*p);
  if (!*s) return NULL;
  const char* e = s;
  while (*e && !isspace((unsigned char)*e)) ++e;
  *p = e;
  char* w = strndup(s, (size_t)(e - s));
  if (!w) *oom = 1;
  return w;
}

/* 1 a number not above max, 0 the line ended, -1 malformed. */
static int take_number(const char** p, unsigned long* v, unsigned long max) {
  const char* s = skip_ws(*p);
  if (!*s) return 0;
  const char* e = s;
  unsigned long n = 0;
  while (*e && !isspace((unsigned char)*e)) {
    if (*e < '0' || *e > '9') return -1;
    n = n * 10 + (unsigned long)(*e - '0');
    if (n > max) return -1;
    ++e;
  }
  *p = e;
  *v = n;
  return 1;
}

/* 1 a text (null when empty), 0 the line ended, -1 malformed, -2 out of memory. */
static int take_quoted(const char** p, char** out) {
  *out = NULL;
  const char* s = skip_ws(*p);
  if (!*s) return 0;
  if (*s != '"') return -1;
  ++s;
  char* buf = malloc(strlen(s) + 1);
  if (!buf) return -2;
  size_t n = 0;
  for (;;) {
    if (!*s) {
      free(buf);
      return -1;
    }
    if (*s == '"') break;
    if (*s == '\\' && (s[1] == '"' || s[1] == '\\')) {
      buf[n++] = s[1];
      s += 2;
      continue;
    }
    buf[n++] = *s++;
  }
  buf[n] = 0;
  *p = s + 1;
  if (n == 0) {
    free(buf);
    buf = NULL;
  }
  *out = buf;
  return 1;
}

static int parse_conf_line(const char* line, ldap_server_info** out) {
  ldap_server_info* s = calloc(1, sizeof *s);
  if (!s) return LDAP_NO_MEMORY;
  s->port = LDAP_PORT;
  const char* p = line;
  int bad = 0, oom = 0;
  s->service = take_word_oom(&p, &oom);
  s->domain = s->service ? take_word_oom(&p, &oom) : NULL;
  s->host = s->domain ? take_word_oom(&p, &oom) : NULL;
  if (!s->host) bad = 1;
  unsigned long v[5];
  /* priority, weight and port are 16-bit fields: a larger number is no value of theirs */
  static const unsigned long max[5] = {0xFFFFul, 0xFFFFul, 0xFFFFul, 0xFFFFFFFFul, 0xFFFFFFFFul};
  int ended = 0;
  for (int i = 0; i < 5 && !bad && !ended; ++i) {
    int r = take_number(&p, &v[i], max[i]);
    if (r < 0) bad = 1;
    else if (r == 0) ended = 1;
    else if (i == 0) s->priority = (uint16_t)v[i];
    else if (i == 1) s->weight = (uint16_t)v[i];
    else if (i == 2) s->port = (uint16_t)v[i];
    else if (i == 3) s->replica = (uint32_t)v[i];
    else s->sec_flag = (uint32_t)v[i];
  }
  char** texts[3] = {&s->suffix, &s->vendor, &s->info};
  for (int i = 0; i < 3 && !bad && !ended; ++i) {
    int r = take_quoted(&p, texts[i]);
    if (r == -2) oom = 1;
    if (r < 0) bad = 1;
    else if (r == 0) ended = 1;
  }
  if (!bad && *skip_ws(p)) bad = 1;
  if (bad) {
    ldap_server_free_list(s);
    return oom ? LDAP_NO_MEMORY : LDAP_DNS_CONF_FILE_ERROR;
  }
  *out = s;
  return 0;
}

int ldapdns_read_conf_file(const char* path, ldap_server_info** entries) {
  *entries = NULL;
  FILE* f = fopen(path, "re");
  if (!f) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: Error opening configuration file %s: rc = %d\n", path, errno);
    return LDAP_DNS_CONF_FILE_ERROR;
  }
  char line[1024];
  int have_expiry = 0;
  int rc = 0;
  ldap_server_info* tail = NULL;
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (n == sizeof line - 1 && line[n - 1] != '\n' && !feof(f)) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: Invalid configuration file: line is too long\n");
      rc = LDAP_DNS_CONF_FILE_ERROR;
      break;
    }
    const char* p = skip_ws(line);
    if (!*p || *p == '#') continue;
    if (!have_expiry) {
      unsigned long long t = 0;
      const char* q = p;
      while (*q >= '0' && *q <= '9') t = t * 10 + (unsigned long long)(*q++ - '0');
      if (q == p || *skip_ws(q)) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: invalid line in configuration file: %s", line);
        rc = LDAP_DNS_CONF_FILE_ERROR;
        break;
      }
      if (t != 0 && (time_t)t < time(NULL)) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: configuration file has expired\n");
        rc = LDAP_DNS_CONF_FILE_ERROR;
        break;
      }
      have_expiry = 1;
      continue;
    }
    ldap_server_info* s = NULL;
    rc = parse_conf_line(p, &s);
    if (rc != 0) {
      if (rc != LDAP_NO_MEMORY) LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: invalid line in configuration file: %s", line);
      break;
    }
    s->prev = tail;
    if (tail)
      tail->next = s;
    else
      *entries = s;
    tail = s;
  }
  fclose(f);
  if (rc != 0) {
    ldap_server_free_list(*entries);
    *entries = NULL;
  }
  return rc;
}

/* ---- the system's domains and name servers */

static int push(char*** list, const char* s) {
  size_t n = 0;
  while (*list && (*list)[n]) ++n;
  char** grown = realloc(*list, sizeof **list * (n + 2));
  if (!grown) return LDAP_NO_MEMORY;
  *list = grown;
  grown[n] = strdup(s);
  grown[n + 1] = NULL;
  return grown[n] ? 0 : LDAP_NO_MEMORY;
}

static void free_list(char** l) { ldap_value_free(l); }

/* The rest of a line (its newline already cut) after the white space that follows its
 * keyword. */
static const char* keyword_value(const char* line, size_t keyword) { return skip_ws(line + keyword); }

int ldapdns_resolve_system(char*** domains, char*** nameservers) {
  *domains = *nameservers = NULL;
  char* local = ldap_getenv("LOCALDOMAIN");
  int known = 0;
  int rc = 0;
  if (local) {
    rc = push(domains, local);
    free(local);
    known = 1;
  }
  char path[1024];
  system_path(path, sizeof path, "/etc/resolv.conf");
  FILE* f = rc == 0 ? fopen(path, "re") : NULL;
  if (rc == 0 && !f) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: Can't open /etc/resolv.conf: rc = %d\n", errno);
    rc = LDAP_DNS_RESOLVE_ERROR;
  }
  char line[256];
  while (rc == 0 && fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      /* a line longer than the buffer: its first part is the line, the rest is skipped */
      int ch;
      while ((ch = fgetc(f)) != EOF && ch != '\n') {
      }
    }
    line[strcspn(line, "\n")] = 0;
    if (strncmp(line, "nameserver", 10) == 0) {
      const char* v = keyword_value(line, 10);
      if (*v) rc = push(nameservers, v);
    } else if (!known && strncmp(line, "domain", 6) == 0) {
      free_list(*domains);
      *domains = NULL;
      const char* v = keyword_value(line, 6);
      if (*v) rc = push(domains, v);
    } else if (!known && strncmp(line, "search", 6) == 0) {
      free_list(*domains);
      *domains = NULL;
      const char* p = line + 6;
      char* w;
      int oom = 0;
      while (rc == 0 && (w = take_word_oom(&p, &oom))) {
        rc = push(domains, w);
        free(w);
      }
      if (oom) rc = LDAP_NO_MEMORY;
    }
  }
  if (f) fclose(f);
  if (rc == 0 && !*nameservers) rc = LDAP_DNS_RESOLVE_ERROR;
  if (rc == 0 && !*domains) {
    char host[257] = {0};
    if (gethostname(host, 256) != 0 || !strchr(host, '.') || !strchr(host, '.')[1])
      rc = LDAP_DNS_RESOLVE_ERROR;
    else
      rc = push(domains, strchr(host, '.') + 1);
  }
  if (rc != 0) {
    free_list(*domains);
    free_list(*nameservers);
    *domains = *nameservers = NULL;
  }
  return rc;
}

/* ---- matching and ordering */

static const char* trim_component(const char* s, size_t* n) {
  while (*n && *s == ' ') {
    ++s;
    --*n;
  }
  while (*n && s[*n - 1] == ' ') --*n;
  return s;
}

int ldapdns_suffix_match(const char* dn, const char* suffix) {
  if (!dn) return 1;
  if (!suffix) return 0;
  /* compare components from the right */
  const char* de = dn + strlen(dn);
  const char* se = suffix + strlen(suffix);
  for (;;) {
    const char* ds = de;
    while (ds > dn && ds[-1] != ',') --ds;
    const char* ss = se;
    while (ss > suffix && ss[-1] != ',') --ss;
    size_t dl = (size_t)(de - ds), sl = (size_t)(se - ss);
    const char* dc = trim_component(ds, &dl);
    const char* sc = trim_component(ss, &sl);
    if (dl != sl || strncasecmp(dc, sc, dl) != 0) return 0;
    if (ds == dn) return 1; /* every component of the DN matched */
    if (ss == suffix) return 0; /* the DN has more components */
    de = ds - 1;
    se = ss - 1;
  }
}

/* One run of equal priority: servers are drawn by weight. */
static void ldapdns_load_balance(ldap_server_info** run, unsigned* seed, ldap_server_info** out_tail,
                                 ldap_server_info** out_head) {
  unsigned total = 0;
  int count = 0;
  for (ldap_server_info* p = *run; p; p = p->next) {
    total += p->weight;
    ++count;
  }
  if (count <= 1 || (uint16_t)total == 0) {
    while (*run) {
      ldap_server_info* s = *run;
      *run = s->next;
      s->prev = *out_tail;
      s->next = NULL;
      if (*out_tail) (*out_tail)->next = s;
      else *out_head = s;
      *out_tail = s;
    }
    return;
  }
  while (total > 0) {
    /* rand_r's range here is 2^31: taken modulo 32768, as the draw's scale expects */
    float r = (float)(rand_r(seed) % 32768) / 32767.0f;
    float sum = 0;
    ldap_server_info* chosen = NULL;
    for (ldap_server_info* p = *run; p; p = p->next) {
      if (!p->weight) continue;
      sum += (float)p->weight / (float)total;
      if (r <= sum) {
        chosen = p;
        break;
      }
    }
    if (!chosen) continue; /* rounding: draw again */
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: loadBalance select: %d %f %d/%d %s\n", chosen->priority, (double)r,
               chosen->weight, (int)total, chosen->host);
    if (chosen->prev) chosen->prev->next = chosen->next;
    else *run = chosen->next;
    if (chosen->next) chosen->next->prev = chosen->prev;
    total -= chosen->weight;
    chosen->prev = *out_tail;
    chosen->next = NULL;
    if (*out_tail) (*out_tail)->next = chosen;
    else *out_head = chosen;
    *out_tail = chosen;
  }
  while (*run) {
    ldap_server_info* s = *run;
    *run = s->next;
    s->prev = *out_tail;
    s->next = NULL;
    if (*out_tail) (*out_tail)->next = s;
    else *out_head = s;
    *out_tail = s;
  }
}

void ldapdns_order_by_weight(ldap_server_info** list, unsigned seed) {
  ldap_server_info* head = NULL;
  ldap_server_info* tail = NULL;
  while (*list) {
    ldap_server_info* run = *list;
    ldap_server_info* p = run;
    while (p->next && p->next->priority == run->priority) p = p->next;
    *list = p->next;
    if (*list) (*list)->prev = NULL;
    p->next = NULL;
    unsigned s = seed;
    ldapdns_load_balance(&run, &s, &tail, &head);
  }
  *list = head;
}

/* ---- the search */

typedef struct {
  ldapdns_state st;
  ldap_server_info* cache;
  ldap_server_info* collected;
  char** domains;
  char** nameservers;
  const char* dn;
  char* netdomain;
} locate_ctx;

static void append_list(ldap_server_info** to, ldap_server_info* from) {
  if (!from) return;
  ldap_server_info* t = *to;
  if (!t) {
    *to = from;
    return;
  }
  while (t->next) t = t->next;
  t->next = from;
  from->prev = t;
}

static int ldapdns_conf_lookup(locate_ctx* c) {
  int found = 0;
  for (ldap_server_info* e = c->cache; e; e = e->next) {
    if (strcasecmp(e->service, c->st.service) != 0 || strcasecmp(e->domain, c->st.domain) != 0) continue;
    if (!ldapdns_suffix_match(c->dn, e->suffix)) continue;
    ldap_server_info* s = copy_server(e);
    if (!s) return LDAP_NO_MEMORY;
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: CONF record found: %d %d %d %s\n", s->priority, s->weight, s->port, s->host);
    ldapdns_insert_by_priority(&c->st.list, s);
    found = 1;
  }
  if (!found) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: no LDAP servers found in configuration file\n");
    return LDAP_DNS_SERVERS_FOUND;
  }
  return 0;
}

static int ldapdns_query_server(locate_ctx* c, const char* ns, const char* qname, int kind) {
  int rc = ldapdns_open_socket(&c->st, ns, kind);
  if (rc) return rc;
  if ((rc = ldapdns_send_query(&c->st, 255, qname)) != 0 || (rc = ldapdns_receive(&c->st)) != 0) return rc;
  if ((rc = ldapdns_parse_answers(&c->st, 33, NULL)) != 0) return rc;
  if (!c->st.list && (rc = ldapdns_parse_answers(&c->st, 16, NULL)) != 0) return rc;
  if (!c->st.list && (rc = ldapdns_parse_answers(&c->st, 5, NULL)) != 0) return rc;
  if (!c->st.list) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: no LDAP servers found\n");
    return LDAP_DNS_SERVERS_FOUND;
  }
  for (ldap_server_info* s = c->st.list; s;) {
    ldap_server_info* next = s->next;
    LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: requesting host information for %s\n", s->host);
    rc = ldapdns_send_query(&c->st, 16, s->host);
    if (rc == 0) rc = ldapdns_receive(&c->st);
    if (rc == 0) rc = ldapdns_parse_answers(&c->st, 16, s);
    if (rc != 0 && rc != -1) {
      ldap_server_free_list(c->st.list);
      c->st.list = NULL;
      return rc;
    }
    if (s->port == 0) s->port = LDAP_PORT;
    if (!ldapdns_suffix_match(c->dn, s->suffix)) {
      LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: non-matching suffix, removing %s from list\n", s->host);
      if (s->prev) s->prev->next = s->next;
      else c->st.list = s->next;
      if (s->next) s->next->prev = s->prev;
      s->next = NULL;
      ldap_server_free_list(s);
    }
    s = next;
  }
  return 0;
}

static int ldapdns_search_domains(locate_ctx* c, const char* label, const char* proto) {
  int last = LDAP_DNS_SERVERS_FOUND;
  int last_pass_success = 0;
  for (int n = 0; c->nameservers && c->nameservers[n]; ++n) {
    ldap_server_free_list(c->collected);
    c->collected = NULL;
    int successes = 0, dns_used = 0, dns_ok = 0;
    for (int d = 0; c->domains && c->domains[d]; ++d) {
      char qname[600];
      trv_snprintf(qname, (int)sizeof qname, "%s.%s.%s", label, proto, c->domains[d]);
      LDAP_TRACE(LDAP_TRC_CALL, "ldapdns: Querying for %s\n", qname);
      c->st.service = label;
      c->st.protocol = proto;
      c->st.domain = c->domains[d];
      c->st.list = NULL;
      int rc = ldapdns_conf_lookup(c);
      if (rc == 0) {
        ++successes;
      } else if (rc == LDAP_NO_MEMORY) {
        return rc;
      } else {
        ldap_server_free_list(c->st.list);
        c->st.list = NULL;
        dns_used = 1;
        rc = ldapdns_query_server(c, c->nameservers[n], qname, LDAPDNS_UDP);
        if (rc == LDAP_CONNECT_ERROR || rc == LDAP_DNS_TRUNCATED) {
          ldapdns_close(&c->st);
          ldap_server_free_list(c->st.list);
          c->st.list = NULL;
          rc = ldapdns_query_server(c, c->nameservers[n], qname, LDAPDNS_TCP);
          if (rc == LDAP_CONNECT_ERROR) {
            last = rc;
            ldap_server_free_list(c->st.list);
            c->st.list = NULL;
            break;
          }
        }
        if (rc == LDAP_NO_MEMORY || rc == LDAP_LOCAL_ERROR) return rc;
        if (rc == 0) {
          ++successes;
          ++dns_ok;
        }
        last = rc;
      }
      ldapdns_order_by_weight(&c->st.list, (unsigned)time(NULL));
      append_list(&c->collected, c->st.list);
      c->st.list = NULL;
    }
    ldapdns_close(&c->st);
    last_pass_success = successes > 0;
    if (successes > 0 && (!dns_used || dns_ok > 0)) return 0;
  }
  return last_pass_success ? 0 : last;
}

static int ldapdns_search_service(locate_ctx* c, const char* key, const char* proto) {
  if (c->netdomain && *c->netdomain) {
    char label[600];
    trv_snprintf(label, (int)sizeof label, "%s.%s", key, c->netdomain);
    if (ldapdns_search_domains(c, label, proto) == 0) return 0;
  }
  return ldapdns_search_domains(c, key, proto);
}

int ldap_server_locate(const char* dn, ldap_server_info** out) {
  *out = NULL;
  locate_ctx c;
  memset(&c, 0, sizeof c);
  ldapdns_state_init(&c.st);
  c.dn = dn;
  char path[1024];
  system_path(path, sizeof path, "/etc/ldap_server_info.conf");
  int rc = ldapdns_read_conf_file(path, &c.cache);
  if (rc == LDAP_NO_MEMORY) goto done;
  rc = ldapdns_resolve_system(&c.domains, &c.nameservers);
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapdns: could not resolve system domain name(s) or name server list\n");
    goto done;
  }
  {
    char* item = NULL;
    uint32_t len = 0;
    if (getUserInfoItem(&item, &len) == 0) c.netdomain = item;
  }
  rc = ldapdns_search_service(&c, "ldap", "tcp");
  if (rc != 0) rc = ldapdns_search_service(&c, "_ldap", "_tcp");
done:
  ldapdns_state_free(&c.st);
  ldap_server_free_list(c.cache);
  free_list(c.domains);
  free_list(c.nameservers);
  free(c.netdomain);
  if (rc == -1) rc = 0;
  if (rc != 0) {
    ldap_server_free_list(c.collected);
  } else if (!c.collected) {
    rc = LDAP_DNS_SERVERS_FOUND;
  } else {
    *out = c.collected;
  }
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_server_locate: *server_info_listpp = %p\n", (void*)*out);
  return rc;
}

char* auto_server_locate(const char* dn, int secure) {
  ldap_server_info* list = NULL;
  int rc = ldap_server_locate(dn, &list);
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "Error - auto_server_locate: ldap_server_locate rc=%d\n", rc);
    return NULL;
  }
  size_t cap = 1;
  for (ldap_server_info* s = list; s; s = s->next) cap += strlen(s->host) + 8;
  char* text = calloc(1, cap);
  if (!text) {
    ldap_server_free_list(list);
    return NULL;
  }
  size_t n = 0;
  for (ldap_server_info* s = list; s; s = s->next) {
    if (secure ? s->sec_flag == 1 : s->sec_flag == 2) continue;
    if (n) text[n++] = ' ';
    int w = s->port ? trv_snprintf(text + n, (int)(cap - n), "%s%c%d", s->host, ':', (int)s->port)
                    : trv_snprintf(text + n, (int)(cap - n), "%s", s->host);
    if (w > 0) n += (size_t)w;
  }
  LDAP_TRACE(LDAP_TRC_CALL, "auto_server_locate: hosts list=%s\n", text);
  ldap_server_free_list(list);
  return text; /* empty when no server is of the kind asked for */
}
