/* Searches: the SearchRequest, the asynchronous calls and the synchronous search. */
#include <stdint.h>
#include <stdlib.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Encodes a search request, sends it on conn or on the default connection, and stores the message
   id in *msgidp only after the send succeeds. Failures return a code that is also recorded in the
   session. */
int ldap_search_ext_direct(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                           LDAPControl** serverctrls, int sizelimit, struct timeval* timeout, int* msgidp,
                           ldap_conn* conn) {
  if (!conn) conn = get_default_connection(ld);
  if (!conn || !conn->lc_msg_table) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_search_ext_direct: NULL server connection\n");
    ldap_set_last_error_direct(ld, LDAP_ENCODING_ERROR, NULL, NULL);
    return LDAP_ENCODING_ERROR;
  }
  ldap_msg_table* t = conn->lc_msg_table;
  LDAPMessage* req = ldap_new_message(conn);
  if (!req) {
    ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
    return LDAP_NO_MEMORY;
  }
  int rc = 0;
  int id = ldap_msg_table_get_next_msgid(t);
  if (id == -1) {
    rc = LDAP_LOCAL_ERROR;
    goto fail;
  }
  /* Stored at once, because the failure path tells by the id whether there is a message id to give
     back. */
  req->lm_msgid = id;
  BerElement* ber = ldap_new_request_ber(ld, 0);
  if (!ber) {
    rc = LDAP_NO_MEMORY;
    goto fail;
  }
  /* From here the buffer belongs to the request, so the failure path releases the request alone. */
  req->lm_ber = ber;
  int deref = 0, timelimit = 0;
  if ((rc = ldap_get_option(ld, LDAP_OPT_DEREF, &deref)) != 0) goto fail;
  if (timeout) {
    timelimit = (int)timeout->tv_sec;
    /* The protocol counts whole seconds and takes 0 as no limit. A time-out of 0 s and 500000
       microseconds is therefore sent as 1, while 2 s and 900000 microseconds is sent as 2. */
    if (timeout->tv_sec == 0 && timeout->tv_usec > 0) timelimit = 1;
  } else if ((rc = ldap_get_option(ld, LDAP_OPT_TIMELIMIT, &timelimit)) != 0) {
    goto fail;
  }
  /* Opens two sequences, the message and the search request in it, and leaves both open for the
     filter, the attributes and the controls. */
  if (fber_printf(ber, "{it{seeiib", id, (uint64_t)LDAP_REQ_SEARCH, base ? base : "", scope, deref, sizelimit,
                  timelimit, attrsonly) != 0) {
    rc = LDAP_ENCODING_ERROR;
    goto fail;
  }
  if (put_filter(ber, filter, 0) != 0) {
    rc = LDAP_FILTER_ERROR;
    goto fail;
  }
  /* The attribute list is a third sequence. The two closing braces end it and the search request,
     leaving the message open, since controls belong after the request but inside the message. */
  if (fber_printf(ber, "{v", attrs) != 0 || fber_printf(ber, "}}") != 0) {
    rc = LDAP_ENCODING_ERROR;
    goto fail;
  }
  if (serverctrls && serverctrls[0] && put_ctrls_into_ber(ber, serverctrls) != 0) {
    rc = LDAP_ENCODING_ERROR;
    goto fail;
  }
  if (fber_printf(ber, "}") != 0) {
    rc = LDAP_ENCODING_ERROR;
    goto fail;
  }
  req->lm_msgtype = LDAP_REQ_SEARCH;
  if ((rc = ldap_msg_table_send_message(t, ld, req)) != 0) goto fail;
  *msgidp = id;
  return 0;
fail:
  ldap_set_last_error_direct(ld, rc, NULL, NULL);
  /* A request that already took an id goes through ldap_release_request; one without an id is only
     memory. */
  if (req->lm_msgid > 0)
    ldap_release_request(req);
  else
    free_msg(req, 0);
  return rc;
}

/* The bodies of the public calls, for callers inside an operation bracket: an unbind
 * that starts refuses new calls, not the steps of one that is running. */
static int search_ext_int(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                          LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout,
                          int sizelimit, int* msgidp) {
  if (!ld || scope < 0 || scope > 2 || !filter || !msgidp) {
    if (ld && ldap_valid_handle(ld)) ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return LDAP_PARAM_ERROR;
  }
  *msgidp = -1;
  /* The preparation may put another list in serverctrls. That changes this function's copy of the
     pointer, not the caller's, and the list is freed here only when freeit says so. */
  int freeit = 0;
  int rc = ldap_prepare_operation_controls(ld, &serverctrls, &clientctrls, &freeit);
  if (rc == 0) {
    rc = ldap_search_ext_direct(ld, base, scope, filter, attrs, attrsonly, serverctrls, sizelimit, timeout, msgidp,
                                NULL);
    if (freeit) ldap_controls_free(serverctrls);
  }
  return rc;
}

int ldap_search_ext(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                    int* msgidp) {
  /* The arguments are checked before the operation starts, since that needs a session. The handle
     is validated before an error is stored in it. */
  if (!ld || scope < 0 || scope > 2 || !filter || !msgidp) {
    if (ld && ldap_valid_handle(ld)) ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return LDAP_PARAM_ERROR;
  }
  *msgidp = -1;
  int rc = ldap_start_operation(ld);
  if (rc != 0) return rc;
  rc = search_ext_int(ld, base, scope, filter, attrs, attrsonly, serverctrls, clientctrls, timeout, sizelimit, msgidp);
  ldap_end_operation(ld);
  return rc;
}

/* Takes size and time limits from the session's options and returns the message id, or -1 with the
   code in the session's last error. */
static int search_int(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly) {
  if (!ld || scope < 0 || scope > 2 || !filter) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_search: bad ld, base, scope or filter provided ld(%x) base(%s) scope(%d) filter(%s)\n",
               (unsigned)(uintptr_t)ld, base ? base : "NULL", scope, filter ? filter : "NULL");
    if (ld && ldap_valid_handle(ld)) ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return -1;
  }
  int sizelimit = 0, timelimit = 0;
  int orc = ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &sizelimit);
  if (orc == 0) orc = ldap_get_option(ld, LDAP_OPT_TIMELIMIT, &timelimit);
  if (orc != 0) {
    /* A code that the failing call already recorded is kept; the returned one fills in only when
       there is none. */
    if (ldap_get_errno_direct(ld) == 0) ldap_set_last_error_direct(ld, orc, NULL, NULL);
    return -1;
  }
  struct timeval* tv = malloc(sizeof *tv);
  if (!tv) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldapsearch: Insufficient memory to alloc timeval structure\n");
    ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
    return -1;
  }
  /* A time limit of 0 gives a zero timeval, which is sent as 0 and not rounded up to 1. */
  tv->tv_sec = timelimit;
  tv->tv_usec = 0;
  int id = -1;
  int rc = search_ext_int(ld, base, scope, filter, attrs, attrsonly, NULL, NULL, tv, sizelimit, &id);
  free(tv);
  if (rc != 0) {
    if (ldap_get_errno_direct(ld) == 0) ldap_set_last_error_direct(ld, rc, NULL, NULL);
    return -1;
  }
  return id;
}

int ldap_search(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly) {
  /* Bad arguments are traced as such, also without a session. */
  if (!ld || scope < 0 || scope > 2 || !filter) return search_int(ld, base, scope, filter, attrs, attrsonly);
  if (ldap_start_operation(ld) != 0) return -1;
  int id = search_int(ld, base, scope, filter, attrs, attrsonly);
  ldap_end_operation(ld);
  return id;
}

/* Sends and waits within one operation bracket, which is why it uses the inner functions. The
   timeout bounds only the wait here; the limit sent to the server comes from the session's option. */
int ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   struct timeval* timeout, LDAPMessage** res) {
  int rc = ldap_start_operation(ld);
  if (rc != 0) return rc;
  if (res) *res = NULL;
  /* No place for the chain: the result would be written through a null pointer. */
  if (!res) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    ldap_end_operation(ld);
    return LDAP_PARAM_ERROR;
  }
  int id = search_int(ld, base, scope, filter, attrs, attrsonly);
  int err = ldap_get_errno_direct(ld);
  if (id == -1 || err != 0) {
    ldap_end_operation(ld);
    return err ? err : LDAP_OTHER;
  }
  /* The 1 asks for the complete chain, so *res holds entries and final result together and is
     freed as a whole by one ldap_msgfree. */
  int got = ldap_result_int(ld, id, 1, timeout, res);
  if (got != 0) {
    /* the code of the final result; without a chain the recorded failure (89 when none) */
    if (*res) {
      rc = ldap_result2error_direct(ld, *res, 0);
    } else {
      rc = ldap_get_errno_direct(ld);
      if (rc == 0) rc = LDAP_PARAM_ERROR;
    }
  } else {
    /* The caller never learns the message id and could not collect a late answer, so the request
       is marked for discarding. The time-out code is set here because ldap_result_int leaves it to
       its caller. */
    ldap_msg_table_mark(ld, id, LDAP_ROW_DISCARD);
    rc = LDAP_TIMEOUT;
    ldap_set_last_error_direct(ld, rc, NULL, NULL);
  }
  ldap_end_operation(ld);
  return rc;
}
