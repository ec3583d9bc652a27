/* Session handles: creation, the operation bracket, unbind and release.
 *
 * Live handles are kept in a list under one lock, and the bracket checks a handle there
 * before it touches it: a call that races with ldap_unbind on another thread gets 89
 * instead of reading a released handle. */
#include <ctype.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

typedef struct ldap_live {
  LDAP* ld;
  int unbinding; /* an unbind of this handle has begun (a second one is refused) */
  struct ldap_live* next;
} ldap_live;

static pthread_mutex_t ldap_live_lock = PTHREAD_MUTEX_INITIALIZER;
static ldap_live* ldap_live_handles = NULL;

static int live_add(LDAP* ld) {
  ldap_live* n = malloc(sizeof *n);
  if (!n) return -1;
  n->ld = ld;
  n->unbinding = 0;
  pthread_mutex_lock(&ldap_live_lock);
  n->next = ldap_live_handles;
  ldap_live_handles = n;
  pthread_mutex_unlock(&ldap_live_lock);
  return 0;
}

/* Caller holds ldap_live_lock. */
static ldap_live* live_find(const LDAP* ld) {
  for (ldap_live* n = ldap_live_handles; n; n = n->next)
    if (n->ld == ld) return n;
  return NULL;
}

/* Caller holds ldap_live_lock. */
static int live_has(const LDAP* ld) { return live_find(ld) != NULL; }

/* Marks the handle's unbind as begun (1 when state is 1), or clears the mark; 0 when the
 * handle is not live or its unbind has already begun. */
static int live_mark_unbind(LDAP* ld, int state) {
  pthread_mutex_lock(&ldap_live_lock);
  ldap_live* n = ld ? live_find(ld) : NULL;
  if (n && !ldap_valid_handle(ld)) n = NULL;
  int ok = n && (!state || !n->unbinding);
  if (ok) n->unbinding = state;
  pthread_mutex_unlock(&ldap_live_lock);
  return ok;
}

static void live_remove(LDAP* ld) {
  pthread_mutex_lock(&ldap_live_lock);
  for (ldap_live** p = &ldap_live_handles; *p; p = &(*p)->next) {
    if ((*p)->ld == ld) {
      ldap_live* gone = *p;
      *p = gone->next;
      free(gone);
      break;
    }
  }
  pthread_mutex_unlock(&ldap_live_lock);
}

int ldap_valid_handle(const LDAP* ld) { return ld && strncmp(ld->ld_tag, LDAP_TAG_TEXT, 8) == 0; }

int ldap_start_operation(LDAP* ld) {
  pthread_mutex_lock(&ldap_live_lock);
  if (!ld || !live_has(ld) || !ldap_valid_handle(ld)) {
    pthread_mutex_unlock(&ldap_live_lock);
    LDAP_TRACE(LDAP_TRC_ERROR, "Invalid ld in ldap_start_operation\n");
    return LDAP_PARAM_ERROR;
  }
  if (LDAP_LOCK(&ld->ld_mutex) != 0) {
    pthread_mutex_unlock(&ldap_live_lock);
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  int rc = 0;
  if (ld->ld_unbinding == 1) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_start_operation: unbind started\n");
    rc = LDAP_PARAM_ERROR;
  } else {
    ++ld->ld_active_ops;
  }
  LDAP_UNLOCK(&ld->ld_mutex);
  pthread_mutex_unlock(&ldap_live_lock);
  return rc;
}

void ldap_end_operation(LDAP* ld) {
  if (!ldap_valid_handle(ld)) return;
  if (LDAP_LOCK(&ld->ld_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return;
  }
  if (ld->ld_active_ops > 0) --ld->ld_active_ops;
  pthread_cond_broadcast(&ld->ld_idle_cond);
  LDAP_UNLOCK(&ld->ld_mutex);
}

static char* lower_copy(const char* s, size_t max) {
  size_t n = strnlen(s, max);
  char* c = malloc(n + 1);
  if (!c) return NULL;
  for (size_t i = 0; i < n; ++i) c[i] = (char)tolower((unsigned char)s[i]);
  c[n] = 0;
  return c;
}

LDAP* ldap_init(const char* host, int port) {
  ldap_debug_init();
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_init: host(%s) port(%d)\n", host ? host : "NULL", port);
  if (port < 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_init: bad port (%d)\n", port);
    return NULL;
  }
  if (port == 0) port = LDAP_PORT;
  if (!ldap_chkenv("PURDIR")) {
    char* home = ldap_getenv_path("TRV_LDAP_HOME");
    ldap_change_env_var("PURDIR", ':', home ? home : "/opt/QRN/ldap/V6.2");
    free(home);
  }
  char* owned = NULL; /* a host text this call made */
  int secure = 0;
  if (host) {
    char* low = lower_copy(host, 256);
    if (!low) return NULL;
    int is_url = strstr(low, "ldap://") || strstr(low, "ldaps://");
    secure = strstr(low, "ldaps://") != NULL;
    free(low);
    if (is_url) {
      LDAPURLDesc* desc = NULL;
      if (ldap_url_parse(host, &desc) != 0) return NULL;
      if (desc->lud_host) {
        owned = strdup(desc->lud_host);
        if (desc->lud_port > 0) port = desc->lud_port;
      } else {
        owned = auto_server_locate(desc->lud_dn, secure);
      }
      ldap_free_urldesc(desc);
      if (!owned) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldap_init: failed to get hostname\n");
        return NULL;
      }
      host = owned;
    } else {
      secure = 0;
    }
  } else {
    owned = calloc(1, 257);
    if (!owned) return NULL;
    if (gethostname(owned, 256) != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_init: can't get hostname\n");
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_init: failed to get hostname\n");
      free(owned);
      return NULL;
    }
    host = owned;
  }
  if (!*host) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_init: invalid hostname (blank) is used\n");
    free(owned);
    return NULL;
  }
  LDAP* ld = calloc(1, sizeof *ld);
  if (!ld) {
    free(owned);
    return NULL;
  }
  strcpy(ld->ld_tag, LDAP_TAG_TEXT);
  int three = 3, ok = 1;
  ldap_conn* conn = ldap_lc_init(host, port, LDAP_DEFAULT_ROWS);
  if (!conn) ok = 0;
  if (ok) {
    conn->lc_ld = ld;
    /* an ldaps:// session runs TLS: a bind password must not go to a TLS port in the clear */
    conn->lc_secure = secure;
    ld->ld_default_conn = ld->ld_servers = conn;
  }
  if (ok && (LDAP_MUTEX_INIT(&ld->ld_mutex) != 0 || LDAP_MUTEX_INIT(&ld->ld_conn_mutex) != 0 ||
             LDAP_MUTEX_INIT(&ld->ld_err_mutex) != 0 || LDAP_COND_INIT(&ld->ld_idle_cond) != 0 ||
             LDAP_MUTEX_INIT(&ld->ld_thread_conn_mutex) != 0 || LDAP_MUTEX_INIT(&ld->ld_tls_mutex) != 0))
    ok = 0;
  if (ok) {
    ld->ld_locks_made = 1;
    ld->ld_unbinding = 0;
    ldap_set_option_direct(ld, LDAP_OPT_PROTOCOL_VERSION, &three, 1);
    ldap_set_option_direct(ld, LDAP_OPT_UTF8_STRINGS, LDAP_OPT_ON, 0);
    ldap_set_option_direct(ld, LDAP_OPT_REFERRALS, LDAP_OPT_ON, 0);
    ldap_set_option_direct(ld, LDAP_OPT_HOP_LIMIT, &(int){10}, 1);
    ld->ld_port = port;
    ld->ld_host = strdup(host);
    if (!ld->ld_host) ok = 0;
  }
  free(owned); /* also the host text that server location made */
  if (!ok || live_add(ld) != 0) {
    ldap_ld_free(ld);
    return NULL;
  }
  return ld;
}

void ldap_ld_free(LDAP* ld) {
  ldap_free_conns(ld->ld_servers);
  ldap_free_conns(ld->ld_dropped_conns);
  /* the connections' TLS channels are closed: then their environment */
  ldap_tls_session_free(ld);
  ldap_controls_free(ld->ld_server_ctrls);
  ldap_controls_free(ld->ld_client_ctrls);
  free(ld->ld_ssl_cipher);
  free(ld->ld_ssl_keydb);
  free(ld->ld_ssl_label);
  free(ld->ld_host);
  if (ld->ld_locks_made) {
    /* session, connection-list and error-list locks, the idle condition, then the rest */
    pthread_mutex_t* locks[] = {&ld->ld_mutex, &ld->ld_conn_mutex, &ld->ld_err_mutex, NULL, &ld->ld_thread_conn_mutex,
                                &ld->ld_tls_mutex};
    for (size_t i = 0; i < sizeof locks / sizeof locks[0]; ++i) {
      int rc = locks[i] ? pthread_mutex_destroy(locks[i]) : pthread_cond_destroy(&ld->ld_idle_cond);
      if (rc != 0)
        LDAP_TRACE(LDAP_TRC_ERROR, "ldap_ld_free: Error in pthread_mutex_destroy File %s, Line %d, errno %d\n",
                   __FILE__, __LINE__, rc);
    }
  }
  for (ldap_thread_error* e = ld->ld_errors; e;) {
    ldap_thread_error* next = e->te_next;
    free(e->te_matched);
    free(e->te_errmsg);
    free(e);
    e = next;
  }
  for (ldap_thread_conn* t = ld->ld_thread_conns; t;) {
    ldap_thread_conn* next = t->tc_next;
    free(t);
    t = next;
  }
  memset(ld->ld_tag, 0, sizeof ld->ld_tag);
  free(ld);
}

int ldap_unbind(LDAP* ld) {
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_unbind: ld(%p)\n", (void*)ld);
  /* A second unbind of the handle, also one that comes while the first waits, is refused:
   * both would free it. */
  if (!live_mark_unbind(ld, 1)) return LDAP_PARAM_ERROR;
  if (LDAP_LOCK(&ld->ld_mutex) != 0) {
    live_mark_unbind(ld, 0);
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  /* Wait for the running calls to leave, then refuse new ones. */
  while (ld->ld_active_ops != 0) {
    int rc = pthread_cond_wait(&ld->ld_idle_cond, &ld->ld_mutex);
    if (rc != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_unbind: pthread_cond_wait failed. errno %d\n", rc);
      LDAP_UNLOCK(&ld->ld_mutex);
      live_mark_unbind(ld, 0);
      return LDAP_MUTEX_ERROR;
    }
  }
  ld->ld_unbinding = 1;
  LDAP_UNLOCK(&ld->ld_mutex);
  live_remove(ld);
  ldap_ld_free(ld);
  return 0;
}

void ldap_memfree(void* p) {
  if (p) free(p);
}

void ldap_ber_free(BerElement* ber) {
  /* An attribute iterator: one allocation that shares its entry's buffer. */
  if (ber) free(ber);
}

__attribute__((visibility("default"))) char* ntxldap_loaded_from(void) {
  Dl_info info;
  if (dladdr((void*)&ntxldap_loaded_from, &info) == 0 || !info.dli_fname) return NULL;
  char name[1024];
  char resolved[PATH_MAX > 1024 ? PATH_MAX : 1024];
  if (strlen(info.dli_fname) >= sizeof name) return NULL;
  strcpy(name, info.dli_fname);
  if (!realpath(name, resolved) || strlen(resolved) >= 1024) return NULL;
  return strdup(resolved);
}
