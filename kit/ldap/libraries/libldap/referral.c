/* Referral chasing: results with code 10, search result references and version-2
 * "Referral:" texts are followed on new connections within the hop limit; the referred
 * server's results are delivered under the caller's message id.
 *
 * A referral never leaves the session's servers: hosts that name a local socket are
 * refused, "ldaps://" URLs are followed over TLS only, and a bind that finds a server
 * down makes the chase move on along the list once, not start it again. */
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Turns a reply that points elsewhere into a re-encoded copy of the original request, sent to
   another server, and feeds that server's answers back to the caller. Control enters at
   look_for_referrals, which decodes a message and passes its URLs through the version-3 or
   version-2 chase into chase_urls; that finds a connection, binds, sends and waits for the first
   answer. Parent and child rows in the message tables are linked both ways, so failures met deep
   in a chain are stored on the top row. deliver_referral_outcome later replaces the final result
   with what was stored there. Table locks are taken one at a time, and rows are read only under
   their own table's lock. */
int response_tag_of(int tag) {
  switch (tag) {
    case 0x4A: return 0x6B;
    case 0x63: return 0x65;
    case 0x66: return 0x67;
    case 0x68: return 0x69;
    case 0x6C: return 0x6D;
    case 0x6E: return 0x6F;
    default: return tag;
  }
}

/* Lists the same six tags that response_tag_of translates. The two must agree, since
   get_return_error_msg uses this test to decide whether a record belongs in a row's chain of
   answers. */
static int is_request_tag(int tag) {
  return tag == 0x4A || tag == 0x63 || tag == 0x66 || tag == 0x68 || tag == 0x6C || tag == 0x6E;
}

/* Encodes a complete result message, then reads the envelope and id back off it, so the returned
   element stands at the operation and can be scanned with "{iaa" like a received one. Null matched
   or text is sent as an empty string. Gives NULL on any failure, with the element already freed. */
BerElement* build_result_ber(LDAP* ld, int msgid, int tag, int code, const char* matched, const char* text) {
  BerElement* ber = ld ? ldap_new_request_ber(ld, 0) : fber_alloc();
  if (!ber) return NULL;
  if (fber_printf_raw(ber, "{it{ess}}", msgid, (uint64_t)tag, code, matched ? matched : "", text ? text : "") != 0) {
    fber_free(ber);
    return NULL;
  }
  /* as a message read from a connection after its id was taken: on the operation */
  fber_reset(ber, 1);
  /* The id is read only to move past it; its value is not used. */
  int32_t id;
  if (fber_skip_tag(ber, NULL) == -1 || fber_get_int32(ber, &id) == -1) {
    fber_free(ber);
    return NULL;
  }
  return ber;
}

/* Caller holds the lock of rec's table when rec is not a request. */
int get_return_error_msg(LDAPMessage* rec, int code, const char* text, LDAPMessage** out) {
  *out = NULL;
  /* No record is built when memory has already run out; the caller gets the code with *out NULL. */
  if (code == LDAP_NO_MEMORY) return LDAP_NO_MEMORY;
  LDAPMessage* m = ldap_new_message(rec->lm_conn);
  if (!m) return LDAP_NO_MEMORY;
  m->lm_msgid = rec->lm_msgid;
  m->lm_msgtype = response_tag_of(rec->lm_msgtype);
  LDAP* ld = rec->lm_conn ? rec->lm_conn->lc_ld : NULL;
  m->lm_ber = build_result_ber(ld, m->lm_msgid, m->lm_msgtype, code, NULL, text);
  if (!m->lm_ber) {
    free(m);
    return LDAP_NO_MEMORY;
  }
  m->lm_flags |= LDAP_MSG_BUILT;
  /* An answer already sits in a row's chain, so the error record goes in directly before it and
     becomes the row's first when rec was the head. A request is not in that chain, so its error
     record stays unlinked and reaches the caller through *out alone. */
  if (!is_request_tag(rec->lm_msgtype)) {
    ldap_msg_table* t = ldap_msg_table_of(rec);
    if (t && rec->lm_msgid >= 0 && (uint32_t)rec->lm_msgid < t->mt_size) {
      ldap_msg_row* row = &t->mt_rows[rec->lm_msgid];
      m->lm_next = rec;
      m->lm_prev = rec->lm_prev;
      if (rec->lm_prev)
        rec->lm_prev->lm_next = m;
      else
        row->mr_first = m;
      rec->lm_prev = m;
    }
  }
  *out = m;
  return code;
}

/* Grows *text by one line, writing the heading only the first time. With *text NULL and url "u1"
   the result is "Referral:\nu1\n", 13 characters; adding "u2" makes 16. A null or empty url adds a
   line holding one space, so the text still shows that a referral was there. */
int append_referral(char** text, const char* url) {
  const char* u = url && *url ? url : " ";
  size_t old = *text ? strlen(*text) : 0;
  size_t add = (old ? 0 : strlen("Referral:\n")) + strlen(u) + 1;
  /* On failure realloc leaves the old block valid, and *text is not yet touched, so the lines
     gathered so far survive. */
  char* n = realloc(*text, old + add + 1);
  if (!n) return LDAP_NO_MEMORY;
  if (!old) {
    strcpy(n, "Referral:\n");
    old = strlen(n);
  }
  strcpy(n + old, u);
  strcat(n, "\n");
  *text = n;
  return 0;
}

/* The top row of msg's row: its table comes back locked. */
static ldap_msg_row* find_top_row(LDAPMessage* msg, ldap_msg_table** table) {
  /* Climbs the parent links from row to row. The parent's table and id are copied before
     unlocking, because the link belongs to the row and may be read only under its lock. On success
     the lock is left held and the caller must release it; on NULL no lock is held. */
  ldap_msg_table* t = ldap_msg_table_of(msg);
  int id = msg->lm_msgid;
  /* The bound of 64 steps ends the climb even if the links formed a loop. */
  for (int guard = 0; t && guard < 64; ++guard) {
    if (LDAP_LOCK(&t->mt_mutex) != 0) return NULL;
    if (id < 0 || (uint32_t)id >= t->mt_size) {
      LDAP_UNLOCK(&t->mt_mutex);
      return NULL;
    }
    ldap_msg_row* row = &t->mt_rows[id];
    if (!row->mr_parent) {
      *table = t;
      return row;
    }
    ldap_msg_table* next = row->mr_parent->rl_table;
    id = row->mr_parent->rl_msgid;
    LDAP_UNLOCK(&t->mt_mutex);
    t = next;
  }
  return NULL;
}

/* Adds the URL to the top row's text. The code of the first failure is kept: if the first URL
   fails with LDAP_SERVER_DOWN and a later one at the hop limit, the row reports LDAP_SERVER_DOWN.
   With no row to be found nothing is stored and 0 is returned. */
static int record_unfollowed_referral(LDAPMessage* msg, const char* url, int code) {
  ldap_msg_table* t = NULL;
  ldap_msg_row* row = find_top_row(msg, &t);
  if (!row) return 0;
  int was_empty = row->mr_referral_text == NULL;
  int rc = append_referral(&row->mr_referral_text, url);
  if (rc == 0 && was_empty) row->mr_referral_code = code;
  LDAP_UNLOCK(&t->mt_mutex);
  return rc;
}

/* Takes ownership of msg on every path: it is either stored as the top row's pending result or
   freed. Only a non-zero code is worth keeping, and only the first such result, so later failures
   of other children do not replace it. */
void keep_failed_child_result(LDAPMessage* msg) {
  int code = 0;
  if (msg->lm_ber) {
    /* Scanning a copy of the element leaves the read position of msg itself at the operation, for
       whoever decodes it next. */
    BerElement copy = *msg->lm_ber;
    if (fber_scanf(&copy, "{i", &code) == -1) code = LDAP_DECODING_ERROR;
  }
  if (code == 0) {
    free_msg(msg, 0);
    return;
  }
  ldap_msg_table* t = NULL;
  ldap_msg_row* row = find_top_row(msg, &t);
  if (!row) {
    free_msg(msg, 0);
    return;
  }
  if (row->mr_pending) {
    free_msg(msg, 0);
  } else {
    msg->lm_next = msg->lm_prev = NULL;
    row->mr_pending = msg;
  }
  LDAP_UNLOCK(&t->mt_mutex);
}

/* Chooses what the caller sees when a request ends. Unfollowed referral text on the row wins over
   a child's pending failure, and with neither *out is msg itself. A row that has a parent is
   skipped, as outcomes are collected on the top row only. */
int deliver_referral_outcome(LDAP* ld, LDAPMessage* msg, LDAPMessage** out) {
  *out = msg;
  ldap_msg_table* t = ldap_msg_table_of(msg);
  if (!t || LDAP_LOCK(&t->mt_mutex) != 0) return 0;
  int rc = 0;
  if (msg->lm_msgid > 0 && (uint32_t)msg->lm_msgid < t->mt_size) {
    ldap_msg_row* row = &t->mt_rows[msg->lm_msgid];
    LDAPMessage* rec = NULL;
    if (!row->mr_parent && row->mr_referral_text) {
      rec = ldap_new_message(msg->lm_conn);
      if (rec) {
        rec->lm_msgid = msg->lm_msgid;
        /* The type comes from the row's request when there is one, so the built record answers the
           operation the caller started, whatever type msg has. */
        rec->lm_msgtype = response_tag_of(row->mr_request ? row->mr_request->lm_msgtype : msg->lm_msgtype);
        /* with the chase's code, not 0: a request whose referrals could not be followed is
         * no success */
        rec->lm_ber = build_result_ber(ld, rec->lm_msgid, rec->lm_msgtype, row->mr_referral_code, NULL,
                                       row->mr_referral_text);
        if (!rec->lm_ber) {
          free(rec);
          rec = NULL;
        } else {
          rec->lm_flags |= LDAP_MSG_BUILT;
        }
      }
      /* Without memory for the record *out stays msg and the error is returned; the stored text
         and pending result are dropped all the same, so they are not delivered a second time. */
      if (!rec) rc = LDAP_NO_MEMORY;
      free_msg(row->mr_pending, 0);
      row->mr_pending = NULL;
      free(row->mr_referral_text);
      row->mr_referral_text = NULL;
    } else if (!row->mr_parent && row->mr_pending) {
      rec = row->mr_pending;
      row->mr_pending = NULL;
      rec->lm_flags |= LDAP_MSG_BUILT;
    }
    if (rec) {
      /* The record is put at the end of the row's chain, after msg and the earlier answers, and so
         stays owned by the row like the rest. */
      rec->lm_next = NULL;
      rec->lm_prev = row->mr_last;
      if (row->mr_last)
        row->mr_last->lm_next = rec;
      else {
        row->mr_first = rec;
        row->mr_next = rec;
      }
      row->mr_last = rec;
      if (row->mr_next == rec) row->mr_next = NULL; /* handed out here */
      *out = rec;
    }
  }
  LDAP_UNLOCK(&t->mt_mutex);
  return rc;
}

static void unlink_and_free_record(LDAPMessage* msg) {
  ldap_msg_unlink(msg);
  free_msg(msg, 0);
}

/* Finds or opens a connection for the URLs from index *start on; the index used goes
 * back in *start. */
static ldap_conn* referral_connection_from(LDAP* ld, char** urls, int* start, LDAPURLDesc** desc, int* err) {
  *desc = NULL;
  /* Tries the URLs in order. Running out of memory or an unknown status ends the search; a URL
     that does not parse, names a local socket or cannot be reached only moves it on. If none is
     left, or urls is NULL, the result is LDAP_SERVER_DOWN. On success the caller owns *desc. */
  for (int i = *start; urls && urls[i]; ++i) {
    LDAPURLDesc* d = NULL;
    int rc = ldap_url_parse_internal(urls[i], &d);
    if (rc == LDAP_URL_ERR_MEM) {
      LDAP_TRACE(LDAP_TRC_ERROR, "get_referral_connection: memory error\n");
      ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
      *err = LDAP_NO_MEMORY;
      return NULL;
    }
    if (rc != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "chase_v3_referrals error parsing referral: %d - %s\n", rc, ldap_err2string(rc));
      continue;
    }
    if (d->lud_host && d->lud_host[0] == '/') {
      LDAP_TRACE(LDAP_TRC_ERROR, "get_referral_connection: refusing local socket %s\n", d->lud_host);
      ldap_free_urldesc(d);
      continue;
    }
    /* an ldaps:// referral runs TLS on its port (636 unless given), never in the clear */
    int secure = d->lud_scheme && strcasecmp(d->lud_scheme, "ldaps") == 0;
    int status = 0;
    ldap_conn* c = ldap_find_conn(ld, d->lud_host, d->lud_port, secure, &status, 0);
    if (c) {
      *desc = d;
      *start = i;
      return c;
    }
    ldap_free_urldesc(d);
    /* a host that cannot be reached, also over TLS, is passed over like one that is down */
    if (status == 0 || status == LDAP_SERVER_DOWN || status == LDAP_CONNECT_ERROR || ldap_is_tls_error(status)) {
      /* Clears the error the failed attempt may have left on the session, since another URL may
         still succeed. */
      ldap_set_last_error_direct(ld, 0, NULL, NULL);
      continue;
    }
    if (status == LDAP_NO_MEMORY) {
      LDAP_TRACE(LDAP_TRC_ERROR, "get_referral_connection: memory error 2\n");
      *err = LDAP_NO_MEMORY;
      return NULL;
    }
    LDAP_TRACE(LDAP_TRC_ERROR, "get_referral_connection: unknown err %d\n", status);
    *err = LDAP_OTHER;
    return NULL;
  }
  LDAP_TRACE(LDAP_TRC_ERROR, "get_referral_connection: No valid connection found\n");
  ldap_set_last_error_direct(ld, LDAP_SERVER_DOWN, NULL, NULL);
  *err = LDAP_SERVER_DOWN;
  return NULL;
}

ldap_conn* get_referral_connection(LDAP* ld, char** urls, LDAPURLDesc** desc, int* err) {
  int start = 0;
  return referral_connection_from(ld, urls, &start, desc, err);
}

/* Binds on the new connection before the request goes out. Returns 0 without binding in version 3
   when there is no rebind callback or it gives an empty simple bind, because a version-3
   connection is anonymous until bound. Version 2 needs a bind first, so there an empty one is
   sent. */
int send_referral_bind_request(LDAP* ld, ldap_msg_table* table) {
  LDAP_REBINDPROC_CALLBACK proc = NULL;
  int version = 3;
  int rc = ldap_get_option(ld, LDAP_OPT_REBIND_PROC, &proc);
  if (rc == 0) rc = ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  if (rc != 0) return rc;
  char* dn = NULL;
  char* pw = NULL;
  int method = LDAP_AUTH_SIMPLE;
  if (proc) {
    /* The last argument is 0 to fetch the credentials and 1 to let the callback free them. Each
       path after a successful fetch makes the second call, and dn and pw must not be used after
       it. */
    rc = proc(ld, &dn, &pw, &method, 0);
    if (rc != 0) {
      ldap_set_last_error_direct(ld, rc, NULL, NULL);
      return rc;
    }
  } else if (version >= 3) {
    LDAP_TRACE(LDAP_TRC_CALL, "send_referral_bind_request: no rebind proc specified. Anonymous bind is implicit for LDAPV3\n");
    return 0;
  }
  if (version >= 3 && method == LDAP_AUTH_SIMPLE && (!dn || !*dn) && (!pw || !*pw)) {
    LDAP_TRACE(LDAP_TRC_CALL, "send_referral_bind_request: bind supressed, rebindproc specified anonymous bind\n");
    if (proc) proc(ld, &dn, &pw, &method, 1);
    return 0;
  }
  /* Ties this thread to the referred server's connection so that the bind goes there and not to
     the default one. It must be undone afterwards, or later calls on this thread would go to the
     referred server too. */
  rc = ldap_set_thread_conn(ld, table->mt_conn);
  if (rc == 0) {
    rc = ldap_referral_bind_s(ld, proc ? dn : "", proc ? pw : "", method);
    ldap_set_thread_conn(ld, NULL);
  }
  if (proc) proc(ld, &dn, &pw, &method, 1);
  LDAP_TRACE(LDAP_TRC_CALL, "send_referral_bind_request: Bind returned rc=%d\n", rc);
  return rc;
}

/* Copies one element of old, header and content, byte for byte. */
static int copy_raw_element(BerElement* old, BerElement* fresh) {
  unsigned char* start = old->ber_ptr;
  /* Skipping moves the read position past the element, and the bytes between the saved start and
     the new position are the element. */
  if (fber_skip_element(old) != 0) return -1;
  return fber_write(fresh, start, (long)(old->ber_ptr - start)) < 0 ? -1 : 0;
}

static int copy_request_controls(BerElement* old, BerElement* fresh) {
  /* Controls are optional and follow the operation under tag 0xA0; a request without them is
     complete as it stands. */
  if (old->ber_ptr >= old->ber_end || fber_peek_tag(old, NULL) != 0xA0) return 0;
  LDAPControl** ctrls = NULL;
  if (get_ctrls_from_ber(old, &ctrls) != 0) return LDAP_DECODING_ERROR;
  int rc = 0;
  for (int i = 0; ctrls && ctrls[i]; ++i) {
    /* A paging cookie has meaning only for the server that issued it, so this control is not
       passed on. Removing it changes the list being walked, hence the break. */
    if (ctrls[i]->ldctl_oid && strcmp(ctrls[i]->ldctl_oid, LDAP_PAGED_RESULTS_OID) == 0) {
      int before = ldap_count_controls(ctrls);
      ldap_remove_control(ctrls[i], &ctrls, 1);
      /* out of memory leaves the list as it was: the control must not go out again */
      if (ldap_count_controls(ctrls) == before) rc = LDAP_ENCODING_ERROR;
      break;
    }
  }
  if (rc == 0 && put_ctrls_into_ber(fresh, ctrls) != 0) rc = LDAP_ENCODING_ERROR;
  ldap_controls_free(ctrls);
  return rc;
}

/* Builds a new message from the stored request with the new id and whatever DN, scope and filter
   the URL gives. The caller must hold the lock that guards the stored request. On failure NULL is
   returned and, once the new element exists, the session's last error tells why. */
BerElement* re_encode_request(LDAP* ld, BerElement* old_ber, int msgid, LDAPURLDesc* desc) {
  BerElement old = *old_ber;
  /* A written element has its position at the end of the data, so the request runs from ber_buf to
     ber_ptr. Only the copy is turned round for reading; the stored request stays intact for
     further URLs. */
  old.ber_end = old_ber->ber_ptr; /* the encoded request */
  old.ber_ptr = old_ber->ber_buf;
  BerElement* fresh = ldap_new_request_ber(ld, 0);
  if (!fresh) return NULL;
  int code = 0;
  int oldid = 0, tag = 0;
  char* dn = NULL;
  unsigned long oplen = 0;
  unsigned char* op_end = NULL;
  if (fber_scanf(&old, "{it", &oldid, &tag) == -1) {
    code = LDAP_DECODING_ERROR;
    goto fail;
  }
  if (fber_peek_tag(&old, &oplen) == -1) {
    code = LDAP_DECODING_ERROR;
    goto fail;
  }
  if (tag == LDAP_REQ_BIND) {
    int version;
    if (fber_scanf(&old, "{ia", &version, &dn) == -1) code = LDAP_DECODING_ERROR;
  } else if (tag == LDAP_REQ_DELETE) {
    /* A delete operation is the DN itself, with no sequence around it, so it is read directly and
       the operation ends where the DN does. */
    if (fber_scanf(&old, "a", &dn) == -1) code = LDAP_DECODING_ERROR;
    op_end = old.ber_ptr;
  } else {
    if (fber_skip_tag(&old, &oplen) == -1) code = LDAP_DECODING_ERROR;
    else {
      /* Where the operation ends, and so where controls may start. The length is cut to the bytes
         present, so that a longer claimed length cannot point past the buffer. */
      op_end = (unsigned long)(old.ber_end - old.ber_ptr) >= oplen ? old.ber_ptr + oplen : old.ber_end;
      if (fber_scanf(&old, "a", &dn) == -1) code = LDAP_DECODING_ERROR;
    }
  }
  if (code) goto fail;
  /* A DN in the URL replaces the request's. Otherwise the request's DN moves into desc, which then
     frees it; dn is set to NULL either way so that the fail path does not free it again. */
  if (desc->lud_dn) {
    free(dn);
    dn = NULL;
  } else {
    desc->lud_dn = dn;
    dn = NULL;
  }
  const char* use_dn = desc->lud_dn ? desc->lud_dn : "";
  switch (tag) {
    case LDAP_REQ_DELETE:
      if (fber_printf(fresh, "{its", msgid, (uint64_t)tag, use_dn) != 0) code = LDAP_ENCODING_ERROR;
      break;
    case LDAP_REQ_SEARCH: {
      int scope, deref, size, time, attrsonly;
      if (fber_printf(fresh, "{it{s", msgid, (uint64_t)tag, use_dn) != 0) {
        code = LDAP_ENCODING_ERROR;
        break;
      }
      if (fber_scanf(&old, "eiiii", &scope, &deref, &size, &time, &attrsonly) == -1) {
        code = LDAP_DECODING_ERROR;
        break;
      }
      /* A scope of -1 means that the URL gave none: a request with scope 2 keeps it, while a URL
         with scope 0 turns it into 0. */
      if (fber_printf(fresh, "eeiib", desc->lud_scope != -1 ? desc->lud_scope : scope, deref, size, time,
                      attrsonly) != 0) {
        code = LDAP_ENCODING_ERROR;
        break;
      }
      if (desc->lud_filter) {
        if (put_filter(fresh, desc->lud_filter, 0) != 0) code = LDAP_ENCODING_ERROR;
        /* The old filter must be skipped even though it is replaced, or the attribute list behind
           it would be read from the wrong place. */
        if (fber_skip_element(&old) != 0 && !code) code = LDAP_DECODING_ERROR;
      } else if (copy_raw_element(&old, fresh) != 0) {
        code = LDAP_DECODING_ERROR;
      }
      if (code) break;
      char** attrs = NULL;
      if (fber_scanf(&old, "{v}", &attrs) == -1) {
        ldap_value_free(attrs);
        code = LDAP_DECODING_ERROR;
        break;
      }
      /* The first brace closes the attribute list, the second the search operation; the envelope
         stays open for the controls. */
      if (fber_printf(fresh, "{v}}", attrs) != 0) code = LDAP_ENCODING_ERROR;
      ldap_value_free(attrs);
      break;
    }
    case LDAP_REQ_MODIFY:
    case LDAP_REQ_ADD:
    case LDAP_REQ_COMPARE:
      /* What follows the DN in these three does not depend on the server, so it is copied as bytes
         up to op_end. */
      if (fber_printf(fresh, "{it{s", msgid, (uint64_t)tag, use_dn) != 0 ||
          fber_write(fresh, old.ber_ptr, (long)(op_end - old.ber_ptr)) < 0 || fber_printf(fresh, "}") != 0)
        code = LDAP_ENCODING_ERROR;
      old.ber_ptr = op_end;
      break;
    case LDAP_REQ_MODRDN: {
      char* rdn = NULL;
      int del = 0;
      if (fber_printf(fresh, "{it{s", msgid, (uint64_t)tag, use_dn) != 0) {
        code = LDAP_ENCODING_ERROR;
        break;
      }
      if (fber_scanf(&old, "ai", &rdn, &del) == -1) {
        free(rdn);
        code = LDAP_DECODING_ERROR;
        break;
      }
      if (fber_printf(fresh, "sb", rdn, del) != 0) code = LDAP_ENCODING_ERROR;
      free(rdn);
      /* The new superior is optional and tagged 0x80; it is looked for only inside the operation,
         as the bytes after op_end belong to the controls. */
      if (!code && old.ber_ptr < op_end && fber_peek_tag(&old, NULL) == 0x80) {
        char* sup = NULL;
        int t = 0;
        if (fber_scanf(&old, "ta", &t, &sup) == -1) code = LDAP_DECODING_ERROR;
        else if (fber_printf(fresh, "ts", (uint64_t)0x80, sup) != 0) code = LDAP_ENCODING_ERROR;
        free(sup);
      }
      if (!code && fber_printf(fresh, "}") != 0) code = LDAP_ENCODING_ERROR;
      break;
    }
    default:
      LDAP_TRACE(LDAP_TRC_ERROR, "re_encode_request: Uknown request to encode, tag = %d\n", tag);
      code = LDAP_OTHER;
      break;
  }
  if (code) goto fail;
  if (op_end) old.ber_ptr = op_end;
  if ((code = copy_request_controls(&old, fresh)) != 0) goto fail;
  if (fber_printf(fresh, "}") != 0) {
    code = LDAP_ENCODING_ERROR;
    goto fail;
  }
  return fresh;
fail:
  free(dn);
  fber_free(fresh);
  ldap_set_last_error_direct(ld, code, NULL, NULL);
  return NULL;
}

/* Returns the new message id, -1 with *err set, or -2 when the server was down at the bind. On -2
   nothing has been allocated and no id taken, so the caller can go straight to another URL. */
int reencode_and_send(LDAP* ld, ldap_msg_table* table, LDAPURLDesc* desc, LDAPMessage* msg, int* err) {
  int rc = send_referral_bind_request(ld, table);
  if (rc == LDAP_SERVER_DOWN) return -2;
  if (rc != 0) {
    *err = rc;
    return -1;
  }
  int id = ldap_msg_table_get_next_msgid(table);
  if (id == -1) {
    *err = LDAP_LOCAL_ERROR;
    return -1;
  }
  LDAPMessage* req = ldap_new_message(table->mt_conn);
  if (!req) {
    *err = LDAP_NO_MEMORY;
    ldap_msg_table_release_msgid(table, id);
    return -1;
  }
  req->lm_msgid = id;
  ldap_msg_table* pt = ldap_msg_table_of(msg);
  if (!pt || LDAP_LOCK(&pt->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    *err = LDAP_MUTEX_ERROR;
    free(req);
    ldap_msg_table_release_msgid(table, id);
    return -1;
  }
  /* The parent's lock is held until the request has been re-encoded, because it is read from the
     row's own record. Everything needed later, such as its type, is copied before unlocking. */
  LDAPMessage* parent_req = msg->lm_msgid > 0 && (uint32_t)msg->lm_msgid < pt->mt_size
                                ? pt->mt_rows[msg->lm_msgid].mr_request
                                : NULL;
  BerElement* fresh = parent_req && parent_req->lm_ber ? re_encode_request(ld, parent_req->lm_ber, id, desc) : NULL;
  int req_type = parent_req ? parent_req->lm_msgtype : msg->lm_msgtype;
  LDAP_UNLOCK(&pt->mt_mutex);
  if (!fresh) {
    *err = LDAP_NO_MEMORY;
    free(req);
    ldap_msg_table_release_msgid(table, id);
    return -1;
  }
  req->lm_ber = fresh;
  /* typed as the request it carries, as every request record is: get_return_error_msg
   * tells requests by their type and would link a response-typed one into a chain */
  req->lm_msgtype = req_type;
  rc = ldap_msg_table_send_message(table, ld, req);
  if (rc != 0) {
    *err = rc;
    ldap_release_request(req);
    return -1;
  }
  return id;
}

/* Links the two rows so that answers can be carried up and failures recorded at the top. Both
   links are allocated before anything is changed, and the locks are taken one after the other,
   never together. */
int set_parent_child_pointers(LDAPMessage* msg, ldap_msg_table* child_table, int child_msgid) {
  ldap_row_link* pl = calloc(1, sizeof *pl);
  ldap_row_link* cl = calloc(1, sizeof *cl);
  if (!pl || !cl) {
    free(pl);
    free(cl);
    return LDAP_NO_MEMORY;
  }
  ldap_msg_table* pt = ldap_msg_table_of(msg);
  pl->rl_table = child_table;
  pl->rl_msgid = child_msgid;
  pl->rl_anchor = msg;
  cl->rl_table = pt;
  cl->rl_msgid = msg->lm_msgid;
  if (!pt || LDAP_LOCK(&pt->mt_mutex) != 0) {
    free(pl);
    free(cl);
    return LDAP_MUTEX_ERROR;
  }
  ldap_msg_row* prow = &pt->mt_rows[msg->lm_msgid];
  /* A row holds one child link at a time; following a further referral replaces it. */
  free(prow->mr_child);
  prow->mr_child = pl;
  int hops = prow->mr_hops;
  LDAP_UNLOCK(&pt->mt_mutex);
  if (LDAP_LOCK(&child_table->mt_mutex) != 0) {
    if (LDAP_LOCK(&pt->mt_mutex) == 0) {
      /* Takes back the half-made link, but only if it is still this one, since the lock was
         released in between. */
      if (pt->mt_rows[msg->lm_msgid].mr_child == pl) pt->mt_rows[msg->lm_msgid].mr_child = NULL;
      LDAP_UNLOCK(&pt->mt_mutex);
    }
    free(pl);
    free(cl);
    return LDAP_MUTEX_ERROR;
  }
  ldap_msg_row* crow = &child_table->mt_rows[child_msgid];
  free(crow->mr_parent);
  crow->mr_parent = cl;
  /* With 5 hops on the parent's row the child's gets 4, so each further server in the chain has
     one less. */
  crow->mr_hops = hops - 1;
  crow->mr_flags |= LDAP_ROW_CHASE | LDAP_ROW_CAPTURED;
  LDAP_UNLOCK(&child_table->mt_mutex);
  return 0;
}

/* keep: on failure the referral message stays (another line of a version-2 text may
 * still be tried with it). */
static LDAPMessage* chase_urls(LDAP* ld, char** urls, LDAPMessage* msg, struct timeval* timeout, int* err, int hops,
                               int keep) {
  /* hops is what remains after this referral is counted, so 0 may still be followed and -1 may
     not. urls is owned here and freed on each path. */
  if (hops < 0) {
    *err = LDAP_REFERRAL_LIMIT_EXCEEDED;
    record_unfollowed_referral(msg, urls ? urls[0] : NULL, *err);
    ldap_value_free(urls);
    if (!keep) unlink_and_free_record(msg);
    return NULL;
  }
  LDAPURLDesc* desc = NULL;
  ldap_conn* conn = NULL;
  int id = -1;
  int start = 0;
  for (;;) {
    conn = referral_connection_from(ld, urls, &start, &desc, err);
    if (!conn) {
      if (*err != LDAP_NO_MEMORY) {
        int r = record_unfollowed_referral(msg, urls ? urls[0] : NULL, *err);
        if (r) *err = r;
      }
      ldap_value_free(urls);
      if (!keep) unlink_and_free_record(msg);
      return NULL;
    }
    id = reencode_and_send(ld, conn->lc_msg_table, desc, msg, err);
    if (id != -2) break;
    /* the server went down at the bind: drop it and go on with the next URL, once */
    ldap_free_urldesc(desc);
    desc = NULL;
    /* The session's default connection is left in place, as the caller's own requests use it.
       Stepping start past the failed URL is what makes the loop end. */
    if (conn != ld->ld_default_conn) ldap_drop_conn(ld, conn);
    ++start;
  }
  if (id == -1) {
    ldap_free_urldesc(desc);
    record_unfollowed_referral(msg, urls ? urls[0] : NULL, *err);
    ldap_value_free(urls);
    if (!keep) unlink_and_free_record(msg);
    return NULL;
  }
  ldap_msg_table* ct = conn->lc_msg_table;
  int rc = set_parent_child_pointers(msg, ct, id);
  ldap_free_urldesc(desc);
  if (rc != 0) {
    ldap_value_free(urls);
    *err = rc;
    return NULL;
  }
  ldap_msg_table* pt = ldap_msg_table_of(msg);
  int pid = msg->lm_msgid;
  LDAPMessage* m = NULL;
  int got = ldap_return_one_msg(ld, id, timeout, &m, ct, err, 1, hops);
  /* Only an error without a message counts as unfollowed. The URL recorded is the one in use, so
     urls must not be freed before this. */
  if (got == -1 && !m) {
    /* The referred server ended before its first answer: the referral stays unfollowed,
     * and the referring message goes as when no server could be reached. */
    ldap_release_referred_row(ld, ct, id);
    if (*err == 0) *err = LDAP_SERVER_DOWN;
    record_unfollowed_referral(msg, urls ? urls[start] : NULL, *err);
    if (!keep) unlink_and_free_record(msg);
  }
  ldap_value_free(urls);
  if (got <= 0 || !m) return NULL;
  ldap_msg_unlink(m);
  /* Read before the merge, which is given the address of m and may change it. */
  int type = m->lm_msgtype;
  int released = ldap_msg_release_child_row(ct, id);
  if (ldap_msg_merge_child(ld, &m, pt, pid, released) == 1 && m) return m;
  if (type == LDAP_RES_SEARCH_RESULT) {
    *err = -1;
    return NULL;
  }
  LDAPMessage* next = NULL;
  /* The child's message gave the caller nothing to return, so the wait goes on under the parent's
     id. hops + 1 undoes the subtraction made for the child: entered with 5 in look_for_referrals,
     the child is awaited with 4 and the parent with 5 again. */
  if (ldap_return_one_msg(ld, pid, timeout, &next, pt, err, 1, hops + 1) <= 0) return NULL;
  return next;
}

LDAPMessage* chase_v3_referrals(LDAP* ld, char** urls, LDAPMessage* msg, struct timeval* timeout, int* err, int hops) {
  return chase_urls(ld, urls, msg, timeout, err, hops, 0);
}

/* Returns msg itself when its text has no marker, matched without regard to case, or nothing after
   it. */
LDAPMessage* chase_v2_referrals(LDAP* ld, LDAPMessage* msg, char* errmsg, struct timeval* timeout, int* err, int hops) {
  if (!errmsg) return msg;
  const char* marker = "Referral:\n";
  size_t ml = strlen(marker);
  size_t n = strlen(errmsg);
  char* at = NULL;
  for (size_t i = 0; i + ml <= n; ++i)
    if (strncasecmp(errmsg + i, marker, ml) == 0) {
      at = errmsg + i;
      break;
    }
  if (!at) return msg;
  /* the lines after the marker, one URL each; the message stays until the last is tried */
  char* lines = strdup(at + ml);
  if (!lines) {
    *err = LDAP_NO_MEMORY;
    return NULL;
  }
  if (!*lines) {
    free(lines);
    return msg;
  }
  LDAPMessage* result = NULL;
  for (char* line = lines; *line;) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    char* next = nl ? nl + 1 : line + strlen(line);
    /* A closing newline does not start another line: in "u1\nu2\n" the last line is u2, and only
       its failure releases the message. */
    int last = *next == 0;
    LDAP_TRACE(LDAP_TRC_CALL, "chase_v2_referrals: V2 referral has been detected ref=%s\n", line);
    /* chase_urls expects a NULL-ended list that it can free, so each line gets its own array of
       one URL. */
    char** one = calloc(2, sizeof *one);
    char* copy = one ? strdup(line) : NULL;
    if (!one || !copy) {
      free(one);
      *err = LDAP_NO_MEMORY;
      if (!last) unlink_and_free_record(msg);
      break;
    }
    one[0] = copy;
    *err = 0;
    result = chase_urls(ld, one, msg, timeout, err, hops, !last);
    if (result || *err == 0) break; /* followed: the message is the anchor of the referred results */
    line = next;
  }
  free(lines);
  return result;
}

/* Returns the type of *out, 0 when there is nothing to hand out yet, or -1 with *err set. A chase
   may free msg, so afterwards only *out may be used. */
int look_for_referrals(LDAP* ld, LDAPMessage* msg, LDAPMessage** out, struct timeval* timeout, int* err, int hops) {
  *out = NULL;
  if (!msg->lm_ber) {
    *out = msg;
    return msg->lm_msgtype;
  }
  BerElement copy = *msg->lm_ber;
  if (msg->lm_msgtype == LDAP_RES_SEARCH_REFERENCE) {
    char** urls = NULL;
    /* A reference that cannot be decoded goes to the caller as it came. */
    if (fber_scanf(&copy, "{v}", &urls) == -1 || !urls) {
      ldap_value_free(urls);
      *out = msg;
      return msg->lm_msgtype;
    }
    *out = chase_v3_referrals(ld, urls, msg, timeout, err, hops - 1);
  } else {
    int code = 0;
    char* matched = NULL;
    char* text = NULL;
    if (fber_scanf(&copy, "{iaa", &code, &matched, &text) == -1) {
      free(matched);
      free(text);
      *out = msg;
      return msg->lm_msgtype;
    }
    int version = 3;
    ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    char** urls = NULL;
    /* The order matters: the URLs under tag 0xA3 are read only for code LDAP_REFERRAL and only if
       bytes remain after the text. Otherwise a version-2 session has its error text searched, and
       all else is an ordinary end of the request. */
    if (code == LDAP_REFERRAL && copy.ber_ptr < copy.ber_end && fber_peek_tag(&copy, NULL) == 0xA3 &&
        fber_scanf(&copy, "{v}", &urls) != -1 && urls) {
      *out = chase_v3_referrals(ld, urls, msg, timeout, err, hops - 1);
    } else if (code != 0 && version == 2) {
      ldap_value_free(urls);
      *out = chase_v2_referrals(ld, msg, text, timeout, err, hops - 1);
    } else {
      ldap_value_free(urls);
      *err = deliver_referral_outcome(ld, msg, out);
    }
    free(matched);
    free(text);
  }
  if (*out) return (*out)->lm_msgtype;
  return *err ? -1 : 0;
}
