/* Simple binds. */
#include <stdlib.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Builds the request, sends it and returns without waiting for the answer. *msgidp stays -1 unless
   the send succeeded, and every failure is both returned and recorded as the session's last error. */
int ldap_simple_bind_direct(LDAP* ld, const char* dn, const char* passwd, LDAPControl** serverctrls, int* msgidp,
                            ldap_conn* conn) {
  *msgidp = -1;
  /* the password is never written to the trace */
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_simple_bind_direct: dn(%s) pw(***)\n", dn ? dn : "<NULL>");
  if (!conn) conn = get_default_connection(ld);
  if (!conn) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_simple_bind_direct: found NULL server\n");
    ldap_set_last_error_direct(ld, LDAP_ENCODING_ERROR, NULL, NULL);
    return LDAP_ENCODING_ERROR;
  }
  ldap_msg_table* t = conn->lc_msg_table;
  if (!t) {
    ldap_set_last_error_direct(ld, LDAP_ENCODING_ERROR, NULL, NULL);
    return LDAP_ENCODING_ERROR;
  }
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
  req->lm_msgid = id;
  BerElement* ber = ldap_new_request_ber(ld, 0);
  if (!ber) {
    rc = LDAP_NO_MEMORY;
    goto fail;
  }
  req->lm_ber = ber;
  int version = 3;
  if ((rc = ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version)) != 0) goto fail;
  /* The first t turns the inner sequence's tag into the bind operation, the second marks the
     password as the simple choice, 0x80. The closing bracket in this format ends only the inner
     sequence: the controls belong to the outer one, which the last call closes. */
  if (fber_printf(ber, "{it{ists}", id, (uint64_t)LDAP_REQ_BIND, version, dn ? dn : "", (uint64_t)0x80,
                  passwd ? passwd : "") != 0 ||
      put_ctrls_into_ber(ber, serverctrls) != 0 || fber_printf(ber, "}") != 0) {
    rc = LDAP_ENCODING_ERROR;
    goto fail;
  }
  req->lm_msgtype = LDAP_REQ_BIND;
  if ((rc = ldap_msg_table_send_message(t, ld, req)) != 0) goto fail;
  *msgidp = id;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  return 0;
fail:
  if (rc != LDAP_NO_MEMORY || req->lm_msgid > 0) ldap_set_last_error_direct(ld, rc, NULL, NULL);
  /* A request that was given a message id is released through ldap_release_request; one that never
     got an id is simply freed. Either way the encoded element is not released separately here. */
  if (req->lm_msgid > 0)
    ldap_release_request(req);
  else
    free_msg(req, 0);
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_simple_bind_direct: returning rc=%d, error=%s\n", rc,
             ldap_err2string(ldap_get_errno_direct(ld)));
  return rc;
}

/* The bind and its result; chase 0: a referral that answers it is its result, not followed. */
static int simple_bind_wait(LDAP* ld, const char* dn, const char* passwd, int chase) {
  int id = -1;
  int rc = ldap_simple_bind_direct(ld, dn, passwd, NULL, &id, NULL);
  if (rc == 0 && !chase) {
    ldap_conn* c = get_default_connection(ld);
    ldap_msg_table* t = c ? c->lc_msg_table : NULL;
    /* The row belongs to the shared message table, so its flags change only under the table's
       lock. This happens before the wait below, and the id is checked against the table's size
       before it is used as an index. */
    if (t && LDAP_LOCK(&t->mt_mutex) == 0) {
      if (id > 0 && (uint32_t)id < t->mt_size)
        t->mt_rows[id].mr_flags = (t->mt_rows[id].mr_flags & ~LDAP_ROW_CHASE) | LDAP_ROW_CAPTURED;
      LDAP_UNLOCK(&t->mt_mutex);
    }
  }
  if (rc == 0) {
    LDAPMessage* res = NULL;
    if (ldap_result_int(ld, id, 1, NULL, &res) == -1)
      rc = ldap_get_errno_direct(ld);
    else
      rc = res ? ldap_result2error_direct(ld, res, 1) : LDAP_PARAM_ERROR;
  }
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_simple_bind_s: returning rc(%d)\n", rc);
  return rc;
}

int ldap_simple_bind_s_int(LDAP* ld, const char* dn, const char* passwd) { return simple_bind_wait(ld, dn, passwd, 1); }

/* Goes without ldap_start_operation, unlike the public binds below. Methods other than simple are
   refused before anything is sent. */
int ldap_referral_bind_s(LDAP* ld, const char* dn, const char* cred, int method) {
  if (method == LDAP_AUTH_SIMPLE) return simple_bind_wait(ld, dn, cred, 0);
  ldap_set_last_error_direct(ld, LDAP_AUTH_UNKNOWN, NULL, NULL);
  return LDAP_AUTH_UNKNOWN;
}

/* The start and end calls bracket the whole wait, so every path after a successful start must
   reach ldap_end_operation. */
int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd) {
  if (ldap_start_operation(ld) != 0) return LDAP_PARAM_ERROR;
  int rc = ldap_simple_bind_s_int(ld, dn, passwd);
  ldap_end_operation(ld);
  return rc;
}

int ldap_bind_s(LDAP* ld, const char* dn, const char* cred, int method) {
  if (method == LDAP_AUTH_SIMPLE) return ldap_simple_bind_s(ld, dn, cred);
  ldap_set_last_error_direct(ld, LDAP_AUTH_UNKNOWN, NULL, NULL);
  return LDAP_AUTH_UNKNOWN;
}
