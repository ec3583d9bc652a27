/* Session options: the switch of ldap_set_option and ldap_get_option, the global
 * default handle, and the cipher specification that is only checked and kept. */
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

static LDAP ldap_global_default;
static int ldap_global_default_made = 0;

LDAP* ld_set_global_default(void) {
  ldap_ensure_all_mutex();
  ldap_lock_global_defaults();
  if (!ldap_global_default_made) {
    memset(&ldap_global_default, 0, sizeof ldap_global_default);
    strcpy(ldap_global_default.ld_tag, LDAP_TAG_TEXT);
    ldap_global_default.ld_protocol_version = 3;
    ldap_global_default.ld_flag_word = LDAP_BITOPT_REFERRALS;
    ldap_global_default.ld_hop_limit = 10;
    int rc = LDAP_MUTEX_INIT(&ldap_global_default.ld_mutex);
    if (rc != 0) LDAP_TRACE(LDAP_TRC_ERROR, "ld_set_global_default: pthread_mutex_init failed, errno %d\n", rc);
    LDAP_MUTEX_INIT(&ldap_global_default.ld_err_mutex);
    ldap_global_default_made = 1;
  }
  ldap_unlock_global_defaults();
  return &ldap_global_default;
}

/* The library supplies no list of valid cipher specs; without one every text passes. */
static const char* ldap_valid_cipher_list(void) { return NULL; }

int checkCiphers(const char* cipherList) {
  const char* valid = ldap_valid_cipher_list();
  LDAP_TRACE(LDAP_TRC_CALL, "In checkCiphers: validCipherString == <%s>, userString == <%s>.\n",
             valid ? valid : "null", cipherList ? cipherList : "null");
  if (!valid || !cipherList) return 0;
  for (size_t i = 0; cipherList[i] && cipherList[i + 1]; i += 2) {
    int found = 0;
    for (size_t j = 0; valid[j] && valid[j + 1]; j += 2)
      if (valid[j] == cipherList[i] && valid[j + 1] == cipherList[i + 1]) found = 1;
    if (!found) return 1;
  }
  return 0;
}

int ldap_ssl_set_cipher_spec(LDAP* ld, const char* cipherList) {
  if (cipherList) {
    if (checkCiphers(cipherList) != 0) return LDAP_PARAM_ERROR;
    char* copy = strdup(cipherList);
    if (!copy) return LDAP_NO_MEMORY;
    free(ld->ld_ssl_cipher);
    ld->ld_ssl_cipher = copy;
    return 0;
  }
  if (ld->ld_ssl_cipher) return 0;
  const char* def = ldap_valid_cipher_list();
  if (!def) return LDAP_NO_MEMORY;
  char* copy = strdup(def);
  if (!copy) return LDAP_NO_MEMORY;
  ld->ld_ssl_cipher = copy;
  return 0;
}

/* Options that take a pointer to an int on a version-3 session. */
static int takes_int_pointer(int option) {
  switch (option) {
    case LDAP_OPT_SIZELIMIT:
    case LDAP_OPT_TIMELIMIT:
    case LDAP_OPT_DEREF:
    case LDAP_OPT_RESTART:
    case LDAP_OPT_HOP_LIMIT:
    case LDAP_OPT_DEBUG_LEVEL:
    case LDAP_OPT_SSL_SESSION_TIMEOUT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT:
    case LDAP_OPT_GSSAPI_PARAMETER: return 1;
    default: return 0;
  }
}

/* int_form: the value is a number carried in the pointer itself (0), or a pointer to
 * an int (1). */
static int option_int(const void* value, int int_form) {
  return int_form ? *(const int*)value : (int)(intptr_t)value;
}

int ldap_set_option_direct(LDAP* ld, int option, const void* value, int int_form) {
  int rc = 0;
  int v = 0;
  switch (option) {
    case LDAP_OPT_SIZELIMIT:
    case LDAP_OPT_TIMELIMIT:
    case LDAP_OPT_HOP_LIMIT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT:
      v = option_int(value, int_form);
      if (v < 0) {
        rc = LDAP_PARAM_ERROR;
        break;
      }
      if (option == LDAP_OPT_SIZELIMIT) ld->ld_size_limit = v;
      else if (option == LDAP_OPT_TIMELIMIT) ld->ld_time_limit = v;
      else ld->ld_hop_limit = v;
      break;
    case LDAP_OPT_REFERRALS:
    case LDAP_OPT_RESTART: {
      v = (int)(intptr_t)value;
      if (option == LDAP_OPT_RESTART) v = option_int(value, int_form);
      uint64_t bit = option == LDAP_OPT_REFERRALS ? LDAP_BITOPT_REFERRALS : LDAP_BITOPT_RESTART;
      if (v == 1) ld->ld_flag_word |= bit;
      else if (v == 0) ld->ld_flag_word &= ~bit;
      else rc = LDAP_PARAM_ERROR;
      break;
    }
    case LDAP_OPT_DEREF:
      v = option_int(value, int_form);
      if ((unsigned)v > 3) rc = LDAP_PARAM_ERROR;
      else ld->ld_deref_mode = v;
      break;
    case LDAP_OPT_DEBUG_LEVEL:
      v = option_int(value, int_form);
      if ((unsigned)v > 65535) rc = LDAP_PARAM_ERROR;
      else ldap_debug_set_level(v);
      break;
    case LDAP_OPT_SSL_CIPHER_SPEC: rc = ldap_ssl_set_cipher_spec(ld, (const char*)value); break;
    case LDAP_OPT_SSL_SESSION_TIMEOUT:
      v = option_int(value, int_form);
      if ((unsigned)v > 86400) rc = LDAP_PARAM_ERROR;
      else ld->ld_ssl_timeout = v;
      break;
    case LDAP_OPT_REBIND_PROC: ld->ld_rebind_cb = (LDAP_REBINDPROC_CALLBACK)(uintptr_t)value; break;
    case LDAP_OPT_PROTOCOL_VERSION:
      v = *(const int*)value;
      if (v != 2 && v != 3) rc = LDAP_PARAM_ERROR;
      else ld->ld_protocol_version = v;
      break;
    case LDAP_OPT_SERVER_CONTROLS:
    case LDAP_OPT_CLIENT_CONTROLS: {
      LDAPControl** list = (LDAPControl**)(uintptr_t)value;
      LDAPControl*** slot = option == LDAP_OPT_SERVER_CONTROLS ? &ld->ld_server_ctrls : &ld->ld_client_ctrls;
      if (option == LDAP_OPT_CLIENT_CONTROLS && ldap_controls_have_critical(list)) {
        rc = LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
        break;
      }
      ldap_controls_free(*slot);
      *slot = NULL;
      rc = ldap_copy_controls(slot, list);
      break;
    }
    case LDAP_OPT_STORED_FLAG:
      v = option_int(value, int_form);
      if (v == 1 || v == 0) ld->ld_stored_flag = v;
      else rc = LDAP_PARAM_ERROR;
      break;
    case LDAP_OPT_GSSAPI_PARAMETER:
      v = option_int(value, int_form);
      if (v == 2 || v == 3) ld->ld_gssapi_param = v;
      else rc = LDAP_PARAM_ERROR;
      break;
    case LDAP_OPT_UTF8_STRINGS:
      v = (int)(intptr_t)value;
      if (v == 1 || v == 0) ld->ld_utf8 = v;
      else rc = LDAP_PARAM_ERROR;
      break;
    case LDAP_OPT_SSL_KEY_DATABASE:
    case LDAP_OPT_SSL_CLIENT_LABEL: {
      /* the key database (its stash file beside it, ".sth") and the own key's label of
       * the session's TLS connections; null clears */
      char** slot = option == LDAP_OPT_SSL_KEY_DATABASE ? &ld->ld_ssl_keydb : &ld->ld_ssl_label;
      char* copy = value ? strdup((const char*)value) : NULL;
      if (value && !copy) {
        rc = LDAP_NO_MEMORY;
        break;
      }
      free(*slot);
      *slot = copy;
      break;
    }
    case LDAP_OPT_START_TLS:
      v = (int)(intptr_t)value;
      if (v == 1 || v == 0) ld->ld_start_tls = v;
      else rc = LDAP_PARAM_ERROR;
      break;
    default: rc = LDAP_PARAM_ERROR; break;
  }
  ldap_set_last_error_direct(ld, rc, NULL, NULL);
  return rc;
}

int ldap_set_option(LDAP* ld, int option, const void* value) {
  if (!ld) ld = ld_set_global_default();
  if (LDAP_LOCK(&ld->ld_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  int int_form = 0;
  int rc;
  if (option == LDAP_OPT_PROTOCOL_VERSION) {
    int_form = 1;
  } else if (ld->ld_protocol_version >= 3) {
    if (option == LDAP_OPT_API_INFO || option == LDAP_OPT_API_FEATURE_INFO) {
      rc = LDAP_PARAM_ERROR;
      ldap_set_last_error_direct(ld, rc, NULL, NULL);
      LDAP_UNLOCK(&ld->ld_mutex);
      return rc;
    }
    int_form = takes_int_pointer(option);
  }
  if (int_form && !value) {
    rc = LDAP_PARAM_ERROR;
    ldap_set_last_error_direct(ld, rc, NULL, NULL);
  } else {
    rc = ldap_set_option_direct(ld, option, value, int_form);
  }
  LDAP_UNLOCK(&ld->ld_mutex);
  return rc;
}

static int get_api_info(LDAPAPIInfo* info) {
  if (info->ldapai_info_version != 1) {
    info->ldapai_info_version = 1;
    return LDAP_PARAM_ERROR;
  }
  info->ldapai_api_version = 2004;
  info->ldapai_protocol_version = 3;
  info->ldapai_vendor_name = (char*)"zor security kit";
  info->ldapai_vendor_version = 510;
  char** ext = calloc(2, sizeof *ext);
  char* one = ext ? strdup("VIRTUAL_LIST_VIEW") : NULL;
  if (!ext || !one) {
    free(ext);
    info->ldapai_vendor_name = NULL;
    return LDAP_NO_MEMORY;
  }
  ext[0] = one;
  info->ldapai_extensions = ext;
  return 0;
}

static int get_feature_info(LDAPAPIFeatureInfo* info) {
  if (info->ldapaif_info_version != 1) {
    info->ldapaif_info_version = 1;
    return LDAP_PARAM_ERROR;
  }
  info->ldapaif_version = info->ldapaif_name && strcmp(info->ldapaif_name, "VIRTUAL_LIST_VIEW") == 0 ? 1000 : 0;
  return 0;
}

static int copy_string_out(const char* s, void* out) {
  char* c = strdup(s);
  if (!c) return LDAP_PARAM_ERROR;
  *(char**)out = c;
  return 0;
}

int ldap_get_option_direct(LDAP* ld, int option, void* out) {
  int rc = 0;
  switch (option) {
    case LDAP_OPT_SIZELIMIT: *(int*)out = ld->ld_size_limit; break;
    case LDAP_OPT_TIMELIMIT: *(int*)out = ld->ld_time_limit; break;
    case LDAP_OPT_REFERRALS: *(int*)out = (ld->ld_flag_word & LDAP_BITOPT_REFERRALS) ? 1 : 0; break;
    case LDAP_OPT_DEREF: *(int*)out = ld->ld_deref_mode; break;
    case LDAP_OPT_RESTART: *(int*)out = (ld->ld_flag_word & LDAP_BITOPT_RESTART) ? 1 : 0; break;
    case LDAP_OPT_HOP_LIMIT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT: *(int*)out = ld->ld_hop_limit; break;
    case LDAP_OPT_DEBUG_LEVEL: *(int*)out = ldap_debug_on(); break;
    case LDAP_OPT_SSL_CIPHER_SPEC:
      rc = ld->ld_ssl_cipher ? copy_string_out(ld->ld_ssl_cipher, out) : LDAP_PARAM_ERROR;
      break;
    case LDAP_OPT_SSL_SESSION_TIMEOUT: *(int*)out = ld->ld_ssl_timeout; break;
    case LDAP_OPT_REBIND_PROC: *(LDAP_REBINDPROC_CALLBACK*)out = ld->ld_rebind_cb; break;
    case LDAP_OPT_SSL_SESSION:
    case LDAP_OPT_SSL_ADDED: break; /* no SSL handle is handed out: output untouched */
    case LDAP_OPT_SSL_ACTIVE: {
      /* whether the default connection runs TLS now */
      ldap_conn* c = ld->ld_default_conn;
      *(int*)out = c && ldap_atomic_get(&c->lc_connected) == 1 && c->lc_sb && c->lc_sb->sb_tls ? 1 : 0;
      break;
    }
    case LDAP_OPT_SSL_CONNECTION_CIPHER: {
      ldap_conn* c = ld->ld_default_conn;
      const char* cipher = c && ldap_atomic_get(&c->lc_connected) == 1 && c->lc_sb && c->lc_sb->sb_tls
                               ? ldap_tls_cipher(c->lc_sb->sb_tls)
                               : NULL;
      rc = cipher ? copy_string_out(cipher, out) : LDAP_PARAM_ERROR;
      break;
    }
    case LDAP_OPT_SSL_KEY_DATABASE:
      rc = ld->ld_ssl_keydb ? copy_string_out(ld->ld_ssl_keydb, out) : LDAP_PARAM_ERROR;
      break;
    case LDAP_OPT_SSL_CLIENT_LABEL:
      rc = ld->ld_ssl_label ? copy_string_out(ld->ld_ssl_label, out) : LDAP_PARAM_ERROR;
      break;
    case LDAP_OPT_START_TLS: *(int*)out = ld->ld_start_tls; break;
    case LDAP_OPT_PROTOCOL_VERSION: *(int*)out = ld->ld_protocol_version; break;
    case LDAP_OPT_SERVER_CONTROLS:
    case LDAP_OPT_CLIENT_CONTROLS: {
      LDAPControl** copy = NULL;
      rc = ldap_copy_controls(&copy, option == LDAP_OPT_SERVER_CONTROLS ? ld->ld_server_ctrls : ld->ld_client_ctrls);
      if (rc == 0) *(LDAPControl***)out = copy;
      break;
    }
    case LDAP_OPT_API_INFO: rc = get_api_info((LDAPAPIInfo*)out); break;
    case LDAP_OPT_API_FEATURE_INFO: rc = get_feature_info((LDAPAPIFeatureInfo*)out); break;
    case LDAP_OPT_HOST_NAME:
      if (ld->ld_default_conn && ld->ld_default_conn->lc_host)
        rc = copy_string_out(ld->ld_default_conn->lc_host, out);
      else if (!ld->ld_default_conn && ld->ld_host)
        rc = copy_string_out(ld->ld_host, out);
      else
        *(char**)out = NULL;
      break;
    case LDAP_OPT_ERROR_NUMBER: *(int*)out = ldap_get_errno_direct(ld); break;
    case LDAP_OPT_ERROR_STRING: *(char**)out = NULL; break;
    case LDAP_OPT_EXTENDED_ERROR: *(int*)out = ldap_get_extended_error_direct(ld); break;
    case LDAP_OPT_STORED_FLAG: *(int*)out = ld->ld_stored_flag; break;
    case LDAP_OPT_GSSAPI_PARAMETER: *(int*)out = ld->ld_gssapi_param; break;
    case LDAP_OPT_GSSAPI_RESULT: *(int*)out = 0; break;
    case LDAP_OPT_UTF8_STRINGS: *(int*)out = ld->ld_utf8; break;
    default: rc = LDAP_PARAM_ERROR; break; /* 15, 56, 57 and unknown numbers */
  }
  if (rc != 0) ldap_set_last_error_direct(ld, rc, NULL, NULL);
  return rc;
}

int ldap_get_option(LDAP* ld, int option, void* out) {
  if (!out) return LDAP_PARAM_ERROR;
  if (!ld) ld = ld_set_global_default();
  if (LDAP_LOCK(&ld->ld_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  int rc = ldap_get_option_direct(ld, option, out);
  LDAP_UNLOCK(&ld->ld_mutex);
  return rc;
}
