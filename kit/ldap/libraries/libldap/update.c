/* Update operations: modify, add, delete and rename (modify DN). */
#include <stdlib.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

enum { OP_MODIFY, OP_ADD, OP_DELETE, OP_RENAME };

typedef struct {
  int op;
  const char* dn;
  LDAPMod** mods;
  const char* newrdn;
  const char* newparent;
  int deleteoldrdn;
} update_args;

static int encode_mods(BerElement* ber, LDAPMod** mods, int with_op) {
  for (int i = 0; mods && mods[i]; ++i) {
    LDAPMod* m = mods[i];
    int binary = (m->mod_op & LDAP_MOD_BVALUES) != 0;
    int rc;
    if (with_op) {
      int op = m->mod_op & ~LDAP_MOD_BVALUES;
      rc = binary ? fber_printf(ber, "{e{s", op, m->mod_type) || fber_printf(ber, "[V]}}", m->mod_bvalues)
                  : fber_printf(ber, "{e{s[v]}}", op, m->mod_type, m->mod_values);
    } else {
      rc = binary ? fber_printf(ber, "{s", m->mod_type) || fber_printf(ber, "[V]}", m->mod_bvalues)
                  : fber_printf(ber, "{s[v]}", m->mod_type, m->mod_values);
    }
    if (rc) return -1;
  }
  return 0;
}

static int update_direct(LDAP* ld, const update_args* a, LDAPControl** serverctrls, ldap_conn* conn, int* msgidp) {
  if (!conn) conn = get_default_connection(ld);
  if (!conn) {
    ldap_set_last_error_direct(ld, LDAP_ENCODING_ERROR, NULL, NULL);
    return LDAP_ENCODING_ERROR;
  }
  ldap_msg_table* t = conn->lc_msg_table;
  if (!t) return LDAP_ENCODING_ERROR;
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
  int type = 0;
  int enc = 0;
  switch (a->op) {
    case OP_MODIFY:
      type = LDAP_REQ_MODIFY;
      enc = fber_printf(ber, "{it{s{", id, (uint64_t)type, a->dn) || encode_mods(ber, a->mods, 1) ||
            fber_printf(ber, "}}");
      break;
    case OP_ADD:
      type = LDAP_REQ_ADD;
      enc = fber_printf(ber, "{it{s{", id, (uint64_t)type, a->dn) || encode_mods(ber, a->mods, 0) ||
            fber_printf(ber, "}}");
      break;
    case OP_DELETE:
      type = LDAP_REQ_DELETE;
      enc = fber_printf(ber, "{its", id, (uint64_t)type, a->dn);
      break;
    default:
      type = LDAP_REQ_MODRDN;
      enc = fber_printf(ber, "{it{ssb", id, (uint64_t)type, a->dn, a->newrdn, a->deleteoldrdn ? 1 : 0);
      if (!enc && a->newparent) enc = fber_printf(ber, "ts", (uint64_t)0x80, a->newparent);
      if (!enc) enc = fber_printf(ber, "}");
      break;
  }
  if (enc || (serverctrls && serverctrls[0] && put_ctrls_into_ber(ber, serverctrls) != 0) || fber_printf(ber, "}")) {
    rc = LDAP_ENCODING_ERROR;
    goto fail;
  }
  req->lm_msgtype = type;
  if ((rc = ldap_msg_table_send_message(t, ld, req)) != 0) goto fail;
  *msgidp = id;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  return 0;
fail:
  ldap_set_last_error_direct(ld, rc, NULL, NULL);
  if (req->lm_msgid > 0)
    ldap_release_request(req);
  else
    free_msg(req, 0);
  return rc;
}

/* The sending layers: prepared server controls, a connection or none (the calling
 * thread's). */
int ldap_modify_ext_direct(LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** serverctrls, int* msgidp,
                           ldap_conn* conn) {
  update_args a = {OP_MODIFY, dn, mods, NULL, NULL, 0};
  return update_direct(ld, &a, serverctrls, conn, msgidp);
}

int ldap_add_ext_direct(LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** serverctrls, int* msgidp,
                        ldap_conn* conn) {
  update_args a = {OP_ADD, dn, attrs, NULL, NULL, 0};
  return update_direct(ld, &a, serverctrls, conn, msgidp);
}

int ldap_delete_ext_direct(LDAP* ld, const char* dn, LDAPControl** serverctrls, int* msgidp, ldap_conn* conn) {
  update_args a = {OP_DELETE, dn, NULL, NULL, NULL, 0};
  return update_direct(ld, &a, serverctrls, conn, msgidp);
}

int ldap_rename_direct(LDAP* ld, const char* dn, const char* newrdn, const char* newparent, int deleteoldrdn,
                       LDAPControl** serverctrls, int* msgidp, ldap_conn* conn) {
  update_args a = {OP_RENAME, dn, NULL, newrdn, newparent, deleteoldrdn};
  return update_direct(ld, &a, serverctrls, conn, msgidp);
}

static int direct_of(LDAP* ld, const update_args* a, LDAPControl** serverctrls, int* msgidp) {
  switch (a->op) {
    case OP_MODIFY: return ldap_modify_ext_direct(ld, a->dn, a->mods, serverctrls, msgidp, NULL);
    case OP_ADD: return ldap_add_ext_direct(ld, a->dn, a->mods, serverctrls, msgidp, NULL);
    case OP_DELETE: return ldap_delete_ext_direct(ld, a->dn, serverctrls, msgidp, NULL);
    default:
      return ldap_rename_direct(ld, a->dn, a->newrdn, a->newparent, a->deleteoldrdn, serverctrls, msgidp, NULL);
  }
}

/* The checking layer, inside the caller's operation bracket. */
static int update_int(LDAP* ld, const update_args* a, LDAPControl** serverctrls, LDAPControl** clientctrls,
                      int* msgidp) {
  int missing = !a->dn || !msgidp || ((a->op == OP_MODIFY || a->op == OP_ADD) && !a->mods) ||
                (a->op == OP_RENAME && !a->newrdn);
  if (missing) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return LDAP_PARAM_ERROR;
  }
  *msgidp = -1;
  int freeit = 0;
  int rc = ldap_prepare_operation_controls(ld, &serverctrls, &clientctrls, &freeit);
  if (rc != 0) return rc;
  rc = direct_of(ld, a, serverctrls, msgidp);
  if (freeit) ldap_controls_free(serverctrls);
  return rc;
}

int ldap_modify_ext_int(LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** serverctrls,
                        LDAPControl** clientctrls, int* msgidp) {
  update_args a = {OP_MODIFY, dn, mods, NULL, NULL, 0};
  return update_int(ld, &a, serverctrls, clientctrls, msgidp);
}

int ldap_add_ext_int(LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** serverctrls, LDAPControl** clientctrls,
                     int* msgidp) {
  update_args a = {OP_ADD, dn, attrs, NULL, NULL, 0};
  return update_int(ld, &a, serverctrls, clientctrls, msgidp);
}

int ldap_delete_ext_int(LDAP* ld, const char* dn, LDAPControl** serverctrls, LDAPControl** clientctrls,
                        int* msgidp) {
  update_args a = {OP_DELETE, dn, NULL, NULL, NULL, 0};
  return update_int(ld, &a, serverctrls, clientctrls, msgidp);
}

int ldap_rename_int(LDAP* ld, const char* dn, const char* newrdn, const char* newparent, int deleteoldrdn,
                    LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp) {
  update_args a = {OP_RENAME, dn, NULL, newrdn, newparent, deleteoldrdn};
  return update_int(ld, &a, serverctrls, clientctrls, msgidp);
}

static int int_of(LDAP* ld, const update_args* a, LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp) {
  switch (a->op) {
    case OP_MODIFY: return ldap_modify_ext_int(ld, a->dn, a->mods, serverctrls, clientctrls, msgidp);
    case OP_ADD: return ldap_add_ext_int(ld, a->dn, a->mods, serverctrls, clientctrls, msgidp);
    case OP_DELETE: return ldap_delete_ext_int(ld, a->dn, serverctrls, clientctrls, msgidp);
    default:
      return ldap_rename_int(ld, a->dn, a->newrdn, a->newparent, a->deleteoldrdn, serverctrls, clientctrls, msgidp);
  }
}

/* The synchronous forms: -1 (rename) or the code when the request cannot be sent. */
static int update_s(LDAP* ld, const update_args* a, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  int rc = ldap_start_operation(ld);
  if (rc != 0) return rc;
  int id = -1;
  rc = int_of(ld, a, serverctrls, clientctrls, &id);
  if (rc != 0) {
    ldap_end_operation(ld);
    return a->op == OP_RENAME ? -1 : rc;
  }
  LDAPMessage* res = NULL;
  if (ldap_result_int(ld, id, 1, NULL, &res) == -1) {
    int err = ldap_get_errno_direct(ld);
    if (err != 0 || !res) {
      ldap_end_operation(ld);
      if (a->op == OP_RENAME) return -1;
      return err ? err : LDAP_PARAM_ERROR;
    }
  }
  rc = res ? ldap_result2error_direct(ld, res, 1) : LDAP_PARAM_ERROR;
  ldap_end_operation(ld);
  return rc;
}

int ldap_modify_ext_s(LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** serverctrls,
                      LDAPControl** clientctrls) {
  update_args a = {OP_MODIFY, dn, mods, NULL, NULL, 0};
  return update_s(ld, &a, serverctrls, clientctrls);
}

int ldap_modify_s(LDAP* ld, const char* dn, LDAPMod** mods) { return ldap_modify_ext_s(ld, dn, mods, NULL, NULL); }

int ldap_add_ext_s(LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  update_args a = {OP_ADD, dn, attrs, NULL, NULL, 0};
  return update_s(ld, &a, serverctrls, clientctrls);
}

int ldap_add_s(LDAP* ld, const char* dn, LDAPMod** attrs) { return ldap_add_ext_s(ld, dn, attrs, NULL, NULL); }

int ldap_delete_ext_s(LDAP* ld, const char* dn, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  update_args a = {OP_DELETE, dn, NULL, NULL, NULL, 0};
  return update_s(ld, &a, serverctrls, clientctrls);
}

int ldap_delete_s(LDAP* ld, const char* dn) { return ldap_delete_ext_s(ld, dn, NULL, NULL); }

int ldap_rename_s(LDAP* ld, const char* dn, const char* newrdn, const char* newparent, int deleteoldrdn,
                  LDAPControl** serverctrls, LDAPControl** clientctrls) {
  update_args a = {OP_RENAME, dn, NULL, newrdn, newparent, deleteoldrdn};
  return update_s(ld, &a, serverctrls, clientctrls);
}

int ldap_modrdn_s(LDAP* ld, const char* dn, const char* newrdn, int deleteoldrdn) {
  return ldap_rename_s(ld, dn, newrdn, NULL, deleteoldrdn, NULL, NULL);
}
