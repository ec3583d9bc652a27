/* Result codes, their texts, and the per-thread last error of a session. */
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

struct ldap_error_text {
  int code;
  const char* text;
};

/* Searched from the start; 16 stands between 9 and 10. */
static const struct ldap_error_text ldap_errlist[] = {
    {0, "Success"},
    {1, "Operations error"},
    {2, "Protocol error"},
    {3, "Timelimit exceeded"},
    {4, "Sizelimit exceeded"},
    {5, "Compare false"},
    {6, "Compare true"},
    {7, "Strong authentication not supported"},
    {8, "Strong authentication required"},
    {9, "Partial results and referral received"},
    {16, "No such attribute"},
    {10, "Referral returned"},
    {11, "Administration limit exceeded"},
    {12, "Critical extension not supported"},
    {13, "Confidentiality is required"},
    {14, "SASL Bind in progress"},
    {17, "Undefined attribute type"},
    {18, "Inappropriate matching"},
    {19, "Constraint violation"},
    {20, "Type or value exists"},
    {21, "Invalid syntax"},
    {32, "No such object"},
    {33, "Alias problem"},
    {34, "Invalid DN syntax"},
    {35, "Object is a leaf"},
    {36, "Alias dereferencing problem"},
    {48, "Inappropriate authentication"},
    {49, "Invalid credentials"},
    {50, "Insufficient access"},
    {51, "DSA is busy"},
    {52, "DSA is unavailable"},
    {53, "DSA is unwilling to perform"},
    {54, "Loop detected"},
    {60, "Sort control missing"},
    {61, "Index range error"},
    {64, "Naming violation"},
    {65, "Object class violation"},
    {66, "Operation not allowed on nonleaf"},
    {67, "Operation not allowed on RDN"},
    {68, "Already exists"},
    {69, "Cannot modify object class"},
    {70, "Results too large"},
    {71, "Affects multiple DSAS"},
    {80, "Unknown error"},
    {81, "Can't contact LDAP server"},
    {82, "Local error"},
    {83, "Encoding error"},
    {84, "Decoding error"},
    {85, "Timed out"},
    {86, "Unknown authentication method"},
    {87, "Bad search filter"},
    {88, "User cancelled operation"},
    {89, "Bad parameter to an ldap routine"},
    {90, "Out of memory"},
    {91, "Connection error"},
    {92, "Not Supported"},
    {93, "Control not found"},
    {94, "No results returned"},
    {95, "More result to return"},
    {96, "URL doesn't begin with ldap://"},
    {97, "URL has no DN (required)"},
    {98, "URL scope string is invalid"},
    {99, "can't allocate memory space"},
    {100, "Client loop"},
    {101, "Referral limit exceeded"},
    {112, "ldap_ssl_client_init successfully called previously in this process."},
    {113, "SSL initialization call failed"},
    {114, "Call ldap_ssl_client_init before attempting to use an ssl connection"},
    {115, "An invalid ssl parameter was previously specified."},
    {116, "Failed to connect to ssl server."},
    {117, "Failed to identify the maximum SSL encryption level for this host."},
    {118, "The SSL library cannot be loaded."},
    {119, "SSL Keyring file not found"},
    {120, "SSL password not specified"},
    {122, "The assertion filter evalues to false or undefined"},
    {128, "No explicit owner found"},
    {129, "Could not obtain lock"},
    {133, "LDAP servers found"},
    {134, "Truncated DNS results"},
    {135, "Invalid DNS data"},
    {136, "Can't resolve system domain or nameserver"},
    {137, "DNS Configuration file error"},
    {160, "Output buffer overflow"},
    {161, "Input buffer truncated"},
    {162, "Unusable input character"},
    {163, "No codeset point to map to"},
    {176, "NT Registry file not found"},
    {177, "Cannot open NT Registry"},
    {178, "Cannot find NT Registry entry"},
    {192, "Plugin configuration file not opened"},
    {193, "Plugin library not loaded"},
    {194, "Plugin function not resolved"},
    {195, "Plugin library not initialized"},
    {196, "Plugin function could not bind"},
    {208, "gss_init_sec_context failed"},
    {-1, NULL},
};

const char* ldap_err2string(int code) {
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_err2string: err(%d)\n", code);
  for (const struct ldap_error_text* e = ldap_errlist; e->code != -1; ++e)
    if (e->code == code) return e->text;
  return "Unknown error";
}

static ldap_thread_error* find_record(LDAP* ld, uint32_t self) {
  for (ldap_thread_error* e = ld->ld_errors; e; e = e->te_next)
    if (e->te_thread == self) return e;
  return NULL;
}

int ldap_set_last_error_direct(LDAP* ld, int code, const char* matched, const char* msg) {
  if (!ld) return LDAP_PARAM_ERROR;
  if (LDAP_LOCK(&ld->ld_err_mutex) != 0) return LDAP_MUTEX_ERROR;
  uint32_t self = ldap_thread_self();
  ldap_thread_error* e = find_record(ld, self);
  char* m = NULL;
  char* t = NULL;
  if (matched && !(m = strdup(matched))) goto nomem;
  if (msg && !(t = strdup(msg))) goto nomem;
  if (e) {
    free(e->te_matched);
    free(e->te_errmsg);
  } else {
    e = calloc(1, sizeof *e);
    if (!e) goto nomem;
    e->te_thread = self;
    e->te_next = ld->ld_errors;
    ld->ld_errors = e;
  }
  e->te_errno = code;
  e->te_matched = m;
  e->te_errmsg = t;
  LDAP_UNLOCK(&ld->ld_err_mutex);
  return 0;
nomem:
  free(m);
  free(t);
  LDAP_UNLOCK(&ld->ld_err_mutex);
  return LDAP_NO_MEMORY;
}

int ldap_get_last_error_direct(LDAP* ld, char** matched, char** msg) {
  if (matched) *matched = NULL;
  if (msg) *msg = NULL;
  if (!ld) return 0;
  if (LDAP_LOCK(&ld->ld_err_mutex) != 0) return LDAP_MUTEX_ERROR;
  int code = 0;
  ldap_thread_error* e = find_record(ld, ldap_thread_self());
  if (e) {
    code = e->te_errno;
    if (matched && e->te_matched) *matched = strdup(e->te_matched);
    if (msg && e->te_errmsg) *msg = strdup(e->te_errmsg);
  }
  LDAP_UNLOCK(&ld->ld_err_mutex);
  return code;
}

int ldap_get_errno_direct(LDAP* ld) {
  if (!ld) return 0;
  if (LDAP_LOCK(&ld->ld_err_mutex) != 0) return LDAP_MUTEX_ERROR;
  ldap_thread_error* e = find_record(ld, ldap_thread_self());
  int code = e ? e->te_errno : 0;
  LDAP_UNLOCK(&ld->ld_err_mutex);
  return code;
}

int ldap_get_extended_error_direct(LDAP* ld) {
  if (!ld) return 0;
  if (LDAP_LOCK(&ld->ld_err_mutex) != 0) return LDAP_MUTEX_ERROR;
  ldap_thread_error* e = find_record(ld, ldap_thread_self());
  int code = e ? e->te_ext_errno : 0;
  LDAP_UNLOCK(&ld->ld_err_mutex);
  return code;
}

int ldap_get_errno(LDAP* ld) {
  if (ldap_start_operation(ld) != 0) return -1;
  int code = ldap_get_errno_direct(ld);
  ldap_end_operation(ld);
  return code;
}

int ldap_result2error_direct(LDAP* ld, LDAPMessage* res, int freeit) {
  LDAPMessage* last = res;
  for (LDAPMessage* m = ldap_first_message_direct(ld, res); m; m = ldap_next_message_direct(ld, m)) last = m;
  int rc;
  if (last->lm_msgtype == LDAP_RES_SEARCH_ENTRY || last->lm_msgtype == LDAP_RES_SEARCH_REFERENCE) {
    rc = LDAP_PARAM_ERROR;
    ldap_set_last_error_direct(ld, rc, NULL, NULL);
  } else {
    /* A copy of the element, so that the message can still be parsed afterwards. */
    int code = 0;
    char* matched = NULL;
    char* msg = NULL;
    if (!last->lm_ber) {
      rc = LDAP_DECODING_ERROR;
    } else {
      BerElement copy = *last->lm_ber;
      rc = fber_scanf(&copy, "{iaa", &code, &matched, &msg) == -1 ? LDAP_DECODING_ERROR : code;
    }
    ldap_set_last_error_direct(ld, rc, matched, msg);
    free(matched);
    free(msg);
  }
  if (freeit) ldap_msgfree_direct(res);
  return rc;
}

int ldap_result2error(LDAP* ld, LDAPMessage* res, int freeit) {
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_result2error: ld(%p) res(%p) freeit(%d)\n", (void*)ld, (void*)res, freeit);
  if (!res) {
    int code = ldap_get_errno(ld);
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_result2error:  errno=%d\n", code);
    return code == 0 ? LDAP_PARAM_ERROR : code;
  }
  if (ldap_start_operation(ld) != 0) return LDAP_PARAM_ERROR;
  int rc = ldap_result2error_direct(ld, res, freeit);
  ldap_end_operation(ld);
  return rc;
}
