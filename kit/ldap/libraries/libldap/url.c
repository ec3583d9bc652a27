/* LDAP URLs: the parser, its release, and the search given by a URL. */
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* '0'-'9' and 'A'-'F' as hexadecimal digits; any other character as its code minus 87
 * (so 'a'-'f' too), taken modulo 256 when the two make a byte. */
static unsigned nibble(char c) {
  if (c >= '0' && c <= '9') return (unsigned)(c - '0');
  if (c >= 'A' && c <= 'F') return (unsigned)(c - 'A' + 10);
  return (unsigned)(unsigned char)c - 87u;
}

void ldap_url_unescape(char* s) {
  char* out = s;
  for (char* p = s; *p;) {
    if (*p == '%') {
      if (!p[1] || !p[2]) break; /* an incomplete escape ends the text */
      *out++ = (char)(unsigned char)((nibble(p[1]) << 4) + nibble(p[2]));
      p += 3;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}

void ldap_free_urldesc(LDAPURLDesc* d) {
  if (!d) return;
  free(d->lud_scheme);
  free(d->lud_string);
  if (d->lud_attrs) {
    for (int i = 0; d->lud_attrs[i]; ++i) free(d->lud_attrs[i]);
    free(d->lud_attrs);
  }
  free(d->lud_filter);
  free(d->lud_dn);
  free(d->lud_host);
  free(d);
}

/* Strips "<" and "URL:" and recognises the scheme; the rest of the URL, or null. */
static const char* ldap_url_skip_scheme(const char* url, int* secure, int* enclosed, char** scheme) {
  *secure = *enclosed = 0;
  if (*url == '<') {
    *enclosed = 1;
    ++url;
  }
  if (strlen(url) >= 4 && strncasecmp(url, "URL:", 4) == 0) url += 4;
  size_t n = 0;
  if (strncasecmp(url, "ldap://", 7) == 0) {
    n = 4;
  } else if (strncasecmp(url, "ldaps://", 8) == 0) {
    n = 5;
    *secure = 1;
  } else {
    return NULL;
  }
  *scheme = strndup(url, n);
  return url + n + 3;
}

static char* dup_decoded(const char* s) {
  char* c = strdup(s);
  if (c) ldap_url_unescape(c);
  return c;
}

int ldap_url_parse_internal(const char* url, LDAPURLDesc** desc) {
  *desc = NULL;
  if (!url) return LDAP_URL_ERR_NOTLDAP;
  LDAPURLDesc* d = calloc(1, sizeof *d);
  if (!d) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse_internal: No memory for LDAPURLDesc\n");
    return LDAP_URL_ERR_MEM;
  }
  int secure, enclosed;
  const char* rest = ldap_url_skip_scheme(url, &secure, &enclosed, &d->lud_scheme);
  if (!rest) {
    free(d);
    return LDAP_URL_ERR_NOTLDAP;
  }
  if (!d->lud_scheme) goto nomem;
  if (!(d->lud_string = strdup(rest))) goto nomem;
  char* s = d->lud_string;
  size_t sl = strlen(s);
  if (enclosed && sl && s[sl - 1] == '>') s[--sl] = 0;
  d->lud_scope = -1;
  char* path = strchr(s, '/');
  if (path) *path++ = 0;
  /* host and port */
  char* host = s;
  char* port = NULL;
  char* bracket = strchr(host, ']');
  if (bracket) {
    if (*host == '[') ++host;
    *bracket = 0;
    if (bracket[1] == ':') port = bracket + 2;
  } else {
    char* colon = strchr(host, ':');
    if (colon) {
      *colon = 0;
      port = colon + 1;
    }
  }
  if (port) {
    for (char* p = port; *p; ++p)
      if (*p < '0' || *p > '9') {
        ldap_free_urldesc(d);
        LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse_internal: port not numeric\n");
        return LDAP_INVALID_SYNTAX;
      }
    /* Empty or 0 gives 0; above 65535 is refused (cut to 16 bits it names another port). */
    long v = 0;
    for (char* p = port; *p; ++p) {
      v = v * 10 + (*p - '0');
      if (v > 65535) break;
    }
    if (v > 65535) {
      ldap_free_urldesc(d);
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse_internal: port out of range\n");
      return LDAP_INVALID_SYNTAX;
    }
    d->lud_port = (int)v;
  } else {
    d->lud_port = secure ? -2 : -1;
  }
  char *dn = NULL, *attrs = NULL, *scope = NULL, *filter = NULL;
  if (path) {
    dn = path;
    char* q = strchr(dn, '?');
    if (q) {
      *q++ = 0;
      attrs = q;
      q = strchr(attrs, '?');
      if (q) {
        *q++ = 0;
        scope = q;
        q = strchr(scope, '?');
        if (q) {
          *q++ = 0;
          filter = q; /* runs to the end: a further '?' stays part of it */
        }
      }
    }
  }
  if (scope && *scope) {
    if (strcmp(scope, "base") == 0) d->lud_scope = LDAP_SCOPE_BASE;
    else if (strcmp(scope, "one") == 0) d->lud_scope = LDAP_SCOPE_ONELEVEL;
    else if (strcmp(scope, "sub") == 0) d->lud_scope = LDAP_SCOPE_SUBTREE;
    else {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse_internal: bad scope=%s\n", scope);
      ldap_free_urldesc(d);
      return LDAP_URL_ERR_BADSCOPE;
    }
  }
  if (attrs && *attrs) {
    int n = 1;
    for (char* p = attrs; *p; ++p)
      if (*p == ',') ++n;
    d->lud_attrs = calloc((size_t)n + 1, sizeof *d->lud_attrs);
    if (!d->lud_attrs) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse_internal: No memory for attrs array\n");
      goto nomem;
    }
    char* a = attrs;
    for (int i = 0; i < n; ++i) {
      char* comma = strchr(a, ',');
      if (comma) *comma = 0;
      if (!(d->lud_attrs[i] = dup_decoded(a))) {
        LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse_internal: No memory for lud_attrs[%d]\n", i);
        goto nomem;
      }
      a = comma ? comma + 1 : a + strlen(a);
    }
  }
  if (dn && *dn && !(d->lud_dn = dup_decoded(dn))) goto nomem;
  if (filter && *filter && !(d->lud_filter = dup_decoded(filter))) goto nomem;
  if (*host && !(d->lud_host = dup_decoded(host))) goto nomem;
  free(d->lud_string);
  d->lud_string = NULL;
  *desc = d;
  return 0;
nomem:
  ldap_free_urldesc(d);
  return LDAP_URL_ERR_MEM;
}

int ldap_url_parse(const char* url, LDAPURLDesc** desc) {
  if (!desc) return LDAP_PARAM_ERROR;
  int rc = ldap_url_parse_internal(url, desc);
  if (rc != 0) return rc;
  LDAPURLDesc* d = *desc;
  if (d->lud_port == -1) d->lud_port = LDAP_PORT;
  if (d->lud_port == -2) d->lud_port = LDAPS_PORT;
  if (d->lud_scope == -1) d->lud_scope = LDAP_SCOPE_BASE;
  if (!d->lud_filter && !(d->lud_filter = strdup("(objectClass=*)"))) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_parse: strdup for default filter failed\n");
    ldap_free_urldesc(d);
    *desc = NULL;
    return LDAP_URL_ERR_MEM;
  }
  return 0;
}

static int url_search_fail(LDAP* ld, int code, LDAPURLDesc* d) {
  if (code) ldap_set_last_error_direct(ld, code, NULL, NULL);
  ldap_free_urldesc(d);
  return -1;
}

int ldap_url_search_direct(LDAP* ld, const char* url, int attrsonly) {
  LDAPURLDesc* d = NULL;
  if (ldap_url_parse(url, &d) != 0) return url_search_fail(ld, LDAP_PARAM_ERROR, NULL);
  ldap_conn* def = get_default_connection(ld);
  if (!def || !def->lc_msg_table) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_search_direct: NULL default server or table\n");
    return url_search_fail(ld, LDAP_PARAM_ERROR, d);
  }
  int secure = d->lud_scheme && strcasecmp(d->lud_scheme, "ldaps") == 0;
  int status = 0;
  ldap_conn* target = d->lud_host ? NULL : ld->ld_servers;
  if (d->lud_host) {
    if (d->lud_host[0] == '/') {
      /* a URL names a TCP server; a local socket is reached only by ldap_init */
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_search_direct: refusing local socket %s\n", d->lud_host);
      return url_search_fail(ld, LDAP_PARAM_ERROR, d);
    }
    target = ldap_find_conn(ld, d->lud_host, d->lud_port, secure, &status, 1);
  }
  if (!target || !target->lc_msg_table) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_url_search_direct: NULL server or table\n");
    int code = LDAP_PARAM_ERROR;
    if (status) code = status == LDAP_NO_MEMORY || ldap_is_tls_error(status) ? status : LDAP_SERVER_DOWN;
    return url_search_fail(ld, code, d);
  }
  int deref = 0, sizelimit = 0, timelimit = 0;
  BerElement* ber = ldap_new_request_ber(ld, 0);
  if (!ber) return url_search_fail(ld, LDAP_NO_MEMORY, d);
  LDAPMessage* child = NULL;
  LDAPMessage* parent = NULL;
  BerElement* pber = NULL;
  int cid = -1, pid = -1;
  int direct = target == def;
  int code = 0;
  if (direct) {
    child = ldap_new_message(def);
    if (!child) {
      code = LDAP_NO_MEMORY;
      goto fail;
    }
    if ((cid = ldap_msg_table_get_next_msgid(def->lc_msg_table)) == -1) {
      code = LDAP_LOCAL_ERROR;
      goto fail;
    }
    child->lm_msgid = cid;
  } else {
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_url_search_direct: URL pointing to non-default server\n");
    int brc = send_referral_bind_request(ld, target->lc_msg_table);
    if (brc == LDAP_SERVER_DOWN || brc == LDAP_NO_MEMORY) {
      code = brc;
      goto fail;
    }
    if (brc != 0) LDAP_TRACE(LDAP_TRC_CALL, "ldap_url_search_direct: Bind failed with error = %d. Ignoring.\n", brc);
    pber = ldap_new_request_ber(ld, 0);
    child = ldap_new_message(target);
    parent = ldap_new_message(def);
    if (!pber || !child || !parent) {
      code = LDAP_NO_MEMORY;
      goto fail;
    }
    if ((cid = ldap_msg_table_get_next_msgid(target->lc_msg_table)) == -1 ||
        (pid = ldap_msg_table_get_next_msgid(def->lc_msg_table)) == -1) {
      code = LDAP_LOCAL_ERROR;
      goto fail;
    }
    child->lm_msgid = cid;
    parent->lm_msgid = pid;
  }
  if ((code = ldap_get_option(ld, LDAP_OPT_DEREF, &deref)) != 0 ||
      (code = ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &sizelimit)) != 0 ||
      (code = ldap_get_option(ld, LDAP_OPT_TIMELIMIT, &timelimit)) != 0)
    goto fail;
  if (fber_printf(ber, "{it{seeiib", cid, (uint64_t)LDAP_REQ_SEARCH, d->lud_dn ? d->lud_dn : "", d->lud_scope, deref,
                  sizelimit, timelimit, attrsonly) != 0) {
    code = LDAP_ENCODING_ERROR;
    goto fail;
  }
  if (put_filter(ber, d->lud_filter, 0) != 0) {
    code = LDAP_FILTER_ERROR;
    goto fail;
  }
  if (fber_printf(ber, "{v}}}", d->lud_attrs) != 0) {
    code = LDAP_ENCODING_ERROR;
    goto fail;
  }
  child->lm_ber = ber;
  child->lm_msgtype = LDAP_REQ_SEARCH;
  ber = NULL;
  if (direct) {
    int rc = ldap_msg_table_send_message(def->lc_msg_table, ld, child);
    if (rc != 0) {
      ldap_release_request(child);
      ldap_free_urldesc(d);
      return -1;
    }
    ldap_free_urldesc(d);
    return cid;
  }
  /* The parent row holds a copy of the request and a placeholder search-done in front
   * of which the target's results are placed, as for a chased referral. */
  if (fber_write(pber, child->lm_ber->ber_buf, (long)(child->lm_ber->ber_ptr - child->lm_ber->ber_buf)) < 0) {
    code = LDAP_NO_MEMORY;
    goto fail;
  }
  parent->lm_ber = pber;
  parent->lm_msgtype = LDAP_REQ_SEARCH;
  pber = NULL;
  LDAPMessage* placeholder = ldap_new_message(def);
  ldap_row_link* plink = calloc(1, sizeof *plink);
  ldap_row_link* clink = calloc(1, sizeof *clink);
  if (!placeholder || !plink || !clink) {
    free(placeholder);
    free(plink);
    free(clink);
    code = LDAP_NO_MEMORY;
    goto fail;
  }
  placeholder->lm_msgid = pid;
  placeholder->lm_msgtype = LDAP_RES_SEARCH_RESULT;
  int chase = 0, hops = 0;
  ldap_get_option(ld, LDAP_OPT_REFERRALS, &chase);
  ldap_get_option(ld, LDAP_OPT_HOP_LIMIT, &hops);
  ldap_msg_table* dt = def->lc_msg_table;
  ldap_msg_table* tt = target->lc_msg_table;
  LDAP_LOCK(&dt->mt_mutex);
  ldap_msg_row* prow = &dt->mt_rows[pid];
  prow->mr_request = parent;
  prow->mr_first = prow->mr_last = placeholder;
  plink->rl_table = tt;
  plink->rl_msgid = cid;
  plink->rl_anchor = placeholder;
  prow->mr_child = plink;
  /* Done from the start: nothing arrives for this row itself, so it is released once
   * its caller frees the result. */
  prow->mr_flags |= LDAP_ROW_CAPTURED | LDAP_ROW_DONE;
  if (chase) prow->mr_flags |= LDAP_ROW_CHASE;
  else prow->mr_flags &= ~LDAP_ROW_CHASE;
  prow->mr_hops = hops + 1;
  LDAP_UNLOCK(&dt->mt_mutex);
  LDAP_LOCK(&tt->mt_mutex);
  ldap_msg_row* crow = &tt->mt_rows[cid];
  clink->rl_table = dt;
  clink->rl_msgid = pid;
  crow->mr_parent = clink;
  crow->mr_flags |= LDAP_ROW_CAPTURED;
  if (chase) crow->mr_flags |= LDAP_ROW_CHASE;
  else crow->mr_flags &= ~LDAP_ROW_CHASE;
  crow->mr_hops = hops;
  LDAP_UNLOCK(&tt->mt_mutex);
  ldap_free_urldesc(d);
  if (ldap_msg_table_send_message(tt, ld, child) != 0) {
    int err = ldap_get_errno_direct(ld);
    ldap_msg_table_release_msgid(tt, cid);
    ldap_msg_table_release_msgid(dt, pid);
    ldap_set_last_error_direct(ld, err ? err : LDAP_SERVER_DOWN, NULL, NULL);
    return -1;
  }
  return pid;
fail:
  fber_free(ber);
  fber_free(pber);
  if (child && child->lm_msgid > 0)
    ldap_release_request(child);
  else
    free_msg(child, 0);
  if (parent && parent->lm_msgid > 0)
    ldap_release_request(parent);
  else
    free_msg(parent, 0);
  return url_search_fail(ld, code, d);
}

int ldap_url_search_st(LDAP* ld, const char* url, int attrsonly, struct timeval* timeout, LDAPMessage** res) {
  if (ldap_start_operation(ld) != 0) return LDAP_PARAM_ERROR;
  int rc;
  if (!url || !res) {
    rc = LDAP_PARAM_ERROR;
    ldap_set_last_error_direct(ld, rc, NULL, NULL);
    goto out;
  }
  *res = NULL;
  int id = ldap_url_search_direct(ld, url, attrsonly);
  if (id == -1) {
    rc = ldap_get_errno_direct(ld);
    if (rc == 0) rc = LDAP_OTHER;
    goto out;
  }
  int got = ldap_result_int(ld, id, 1, timeout, res);
  if (got == -1) {
    rc = ldap_get_errno_direct(ld);
    if (rc == 0) rc = LDAP_OTHER;
  } else if (got == 0) {
    rc = LDAP_TIMEOUT;
    ldap_set_last_error_direct(ld, rc, NULL, NULL);
    ldap_msg_table_mark(ld, id, LDAP_ROW_DISCARD);
  } else {
    rc = 0;
  }
out:
  ldap_end_operation(ld);
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_url_search_st: returning rc=%d\n", rc);
  return rc;
}
