/* The kit's LDAP client library: the types and calls of the LDAP programming interface
 * that the library implements.  Outside the library only the "ntx_" forwarders are
 * reachable (ntxldap_exports.c); the library's own code and its tests call these names. */
#ifndef NTXLDAP_H
#define NTXLDAP_H

#include <stdint.h>
#include <sys/time.h>

#include "kit/ldap/libraries/liblber/lber.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ldap LDAP;
typedef struct ldapmsg LDAPMessage;

/* One control of a request or a response; lists are null-terminated pointer arrays. */
typedef struct ldapcontrol {
  char* ldctl_oid;
  struct berval ldctl_value;
  char ldctl_iscritical;
} LDAPControl;

/* One modification, or one attribute of a new entry. */
typedef struct ldapmod {
  int mod_op;
  char* mod_type;
  union {
    char** modv_strvals;
    struct berval** modv_bvals;
  } mod_vals;
} LDAPMod;
#define mod_values mod_vals.modv_strvals
#define mod_bvalues mod_vals.modv_bvals

#define LDAP_MOD_ADD 0
#define LDAP_MOD_DELETE 1
#define LDAP_MOD_REPLACE 2
#define LDAP_MOD_BVALUES 0x80

/* A parsed LDAP URL. */
typedef struct ldap_url_desc {
  char* lud_scheme;
  char* lud_host;
  int lud_port;
  char* lud_dn;
  char** lud_attrs;
  int lud_scope;
  char* lud_filter;
  char* lud_string;
} LDAPURLDesc;

typedef struct ldapapiinfo {
  int ldapai_info_version;
  int ldapai_api_version;
  int ldapai_protocol_version;
  char** ldapai_extensions;
  char* ldapai_vendor_name;
  int ldapai_vendor_version;
} LDAPAPIInfo;

typedef struct ldap_apifeature_info {
  int ldapaif_info_version;
  char* ldapaif_name;
  int ldapaif_version;
} LDAPAPIFeatureInfo;

/* The rebind procedure of referral chasing: (session, DN out, password out, method out,
 * 0 to ask / 1 to free what it returned) -> 0 or a result code. */
typedef int (*LDAP_REBINDPROC_CALLBACK)(LDAP* ld, char** dn, char** passwd, int* method, int freeit);

/* Scopes, alias dereferencing, authentication methods. */
#define LDAP_SCOPE_BASE 0
#define LDAP_SCOPE_ONELEVEL 1
#define LDAP_SCOPE_SUBTREE 2
#define LDAP_DEREF_NEVER 0
#define LDAP_DEREF_ALWAYS 3
#define LDAP_AUTH_SIMPLE 0x80
#define LDAP_PORT 389
#define LDAPS_PORT 636
#define LDAP_RES_ANY (-1)
#define LDAP_MSG_ONE 0
#define LDAP_MSG_ALL 1

/* Message types. */
#define LDAP_REQ_BIND 0x60
#define LDAP_REQ_SEARCH 0x63
#define LDAP_REQ_MODIFY 0x66
#define LDAP_REQ_ADD 0x68
#define LDAP_REQ_DELETE 0x4A
#define LDAP_REQ_MODRDN 0x6C
#define LDAP_REQ_COMPARE 0x6E
#define LDAP_REQ_EXTENDED 0x77
#define LDAP_RES_BIND 0x61
#define LDAP_RES_SEARCH_ENTRY 0x64
#define LDAP_RES_SEARCH_RESULT 0x65
#define LDAP_RES_MODIFY 0x67
#define LDAP_RES_ADD 0x69
#define LDAP_RES_DELETE 0x6B
#define LDAP_RES_MODRDN 0x6D
#define LDAP_RES_COMPARE 0x6F
#define LDAP_RES_SEARCH_REFERENCE 0x73
#define LDAP_RES_EXTENDED 0x78

/* Options (ldap_set_option, ldap_get_option). */
#define LDAP_OPT_SIZELIMIT 0
#define LDAP_OPT_TIMELIMIT 1
#define LDAP_OPT_REFERRALS 2
#define LDAP_OPT_DEREF 3
#define LDAP_OPT_RESTART 4
/* Options 5 and 53 are the same field. */
#define LDAP_OPT_HOP_LIMIT 5
#define LDAP_OPT_DEBUG_LEVEL 6
#define LDAP_OPT_SSL_CIPHER_SPEC 7
#define LDAP_OPT_SSL_SESSION_TIMEOUT 8
#define LDAP_OPT_REBIND_PROC 9
#define LDAP_OPT_SSL_SESSION 10
#define LDAP_OPT_SSL_ADDED 11
#define LDAP_OPT_PROTOCOL_VERSION 17
#define LDAP_OPT_SERVER_CONTROLS 18
#define LDAP_OPT_CLIENT_CONTROLS 19
#define LDAP_OPT_API_INFO 20
#define LDAP_OPT_API_FEATURE_INFO 21
#define LDAP_OPT_HOST_NAME 48
#define LDAP_OPT_ERROR_NUMBER 49
#define LDAP_OPT_ERROR_STRING 50
#define LDAP_OPT_EXTENDED_ERROR 51
#define LDAP_OPT_STORED_FLAG 52
#define LDAP_OPT_REFERRAL_HOP_LIMIT 53
#define LDAP_OPT_GSSAPI_PARAMETER 54
#define LDAP_OPT_GSSAPI_RESULT 55
#define LDAP_OPT_SSL_PEER_DNS_NAME 56
#define LDAP_OPT_SSL_PEER_NAME_ELEMENT 57
#define LDAP_OPT_SSL_CONNECTION_CIPHER 64
#define LDAP_OPT_SSL_KEY_DATABASE 65
#define LDAP_OPT_SSL_CLIENT_LABEL 66
#define LDAP_OPT_SSL_ACTIVE 69
#define LDAP_OPT_UTF8_STRINGS 224
/* Ours: the StartTLS extended request before anything else on each connection
 * (LDAP_OPT_ON / LDAP_OPT_OFF). */
#define LDAP_OPT_START_TLS 0x7E01
#define LDAP_START_TLS_OID "1.3.6.1.4.1.1466.20037"
#define LDAP_OPT_ON ((void*)1)
#define LDAP_OPT_OFF ((void*)0)

/* Result codes. */
#define LDAP_SUCCESS 0
#define LDAP_OPERATIONS_ERROR 1
#define LDAP_PROTOCOL_ERROR 2
#define LDAP_TIMELIMIT_EXCEEDED 3
#define LDAP_SIZELIMIT_EXCEEDED 4
#define LDAP_PARTIAL_RESULTS 9
#define LDAP_REFERRAL 10
#define LDAP_UNAVAILABLE_CRITICAL_EXTENSION 12
#define LDAP_NO_SUCH_ATTRIBUTE 16
#define LDAP_INVALID_SYNTAX 21
#define LDAP_NO_SUCH_OBJECT 32
#define LDAP_INVALID_CREDENTIALS 49
#define LDAP_INSUFFICIENT_ACCESS 50
#define LDAP_UNWILLING_TO_PERFORM 53
#define LDAP_NOT_ALLOWED_ON_NONLEAF 66
#define LDAP_ALREADY_EXISTS 68
#define LDAP_OTHER 80
#define LDAP_SERVER_DOWN 81
#define LDAP_LOCAL_ERROR 82
#define LDAP_ENCODING_ERROR 83
#define LDAP_DECODING_ERROR 84
#define LDAP_TIMEOUT 85
#define LDAP_AUTH_UNKNOWN 86
#define LDAP_FILTER_ERROR 87
#define LDAP_USER_CANCELLED 88
#define LDAP_PARAM_ERROR 89
#define LDAP_NO_MEMORY 90
#define LDAP_CONNECT_ERROR 91
#define LDAP_NOT_SUPPORTED 92
#define LDAP_CONTROL_NOT_FOUND 93
#define LDAP_NO_RESULTS_RETURNED 94
#define LDAP_MORE_RESULTS_TO_RETURN 95
#define LDAP_URL_ERR_NOTLDAP 96
#define LDAP_URL_ERR_NODN 97
#define LDAP_URL_ERR_BADSCOPE 98
#define LDAP_URL_ERR_MEM 99
#define LDAP_CLIENT_LOOP 100
#define LDAP_REFERRAL_LIMIT_EXCEEDED 101
#define LDAP_SSL_INITIALIZE_FAILED 113
#define LDAP_SSL_PARAM_ERROR 115
#define LDAP_SSL_CONNECT_ERROR 116
#define LDAP_SSL_LIB_LOAD_ERROR 118
#define LDAP_SSL_KEYRING_NOT_FOUND 119
#define LDAP_SSL_PASSWORD_MISSING 120
#define LDAP_MUTEX_ERROR 129
#define LDAP_DNS_SERVERS_FOUND 133
#define LDAP_DNS_TRUNCATED 134
#define LDAP_DNS_INVALID_DATA 135
#define LDAP_DNS_RESOLVE_ERROR 136
#define LDAP_DNS_CONF_FILE_ERROR 137

/* Sessions (init.c). */
LDAP* ldap_init(const char* host, int port);
int ldap_unbind(LDAP* ld);
void ldap_memfree(void* p);
void ldap_ber_free(BerElement* ber);
char* ntxldap_loaded_from(void);

/* Options and errors (options.c, error.c). */
int ldap_set_option(LDAP* ld, int option, const void* value);
int ldap_get_option(LDAP* ld, int option, void* out);
const char* ldap_err2string(int code);
int ldap_result2error(LDAP* ld, LDAPMessage* res, int freeit);
int ldap_get_errno(LDAP* ld);

/* Results (result.c). */
int ldap_result(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result);
int ldap_msgfree(LDAPMessage* msg);
int ldap_msgtype(LDAPMessage* msg);
int ldap_msgid(LDAPMessage* msg);

/* Binds (bind.c). */
int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd);
int ldap_bind_s(LDAP* ld, const char* dn, const char* cred, int method);

/* Searches (search.c). */
int ldap_search(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly);
int ldap_search_ext(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                    int* msgidp);
int ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   struct timeval* timeout, LDAPMessage** res);

/* Entries, attributes and values (getentry.c). */
LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* res);
LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry);
int ldap_count_entries(LDAP* ld, LDAPMessage* res);
char* ldap_get_dn(LDAP* ld, LDAPMessage* entry);
char* ldap_first_attribute(LDAP* ld, LDAPMessage* entry, BerElement** ber);
char* ldap_next_attribute(LDAP* ld, LDAPMessage* entry, BerElement* ber);
struct berval** ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attr);
void ldap_value_free_len(struct berval** vals);
void ldap_value_free(char** vals);

/* Controls (controls.c). */
void ldap_control_free(LDAPControl* ctrl);
void ldap_controls_free(LDAPControl** ctrls);
int ldap_copy_controls(LDAPControl*** out, LDAPControl** ctrls);
int get_ctrls_from_ber(BerElement* ber, LDAPControl*** out);

/* URLs (url.c). */
int ldap_url_parse(const char* url, LDAPURLDesc** desc);
void ldap_free_urldesc(LDAPURLDesc* desc);
int ldap_url_search_st(LDAP* ld, const char* url, int attrsonly, struct timeval* timeout, LDAPMessage** res);

/* Updates (update.c). */
int ldap_modify_ext_s(LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** serverctrls,
                      LDAPControl** clientctrls);
int ldap_modify_s(LDAP* ld, const char* dn, LDAPMod** mods);
int ldap_add_ext_s(LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** serverctrls, LDAPControl** clientctrls);
int ldap_add_s(LDAP* ld, const char* dn, LDAPMod** attrs);
int ldap_delete_ext_s(LDAP* ld, const char* dn, LDAPControl** serverctrls, LDAPControl** clientctrls);
int ldap_delete_s(LDAP* ld, const char* dn);
int ldap_rename_s(LDAP* ld, const char* dn, const char* newrdn, const char* newparent, int deleteoldrdn,
                  LDAPControl** serverctrls, LDAPControl** clientctrls);
int ldap_modrdn_s(LDAP* ld, const char* dn, const char* newrdn, int deleteoldrdn);

#ifdef __cplusplus
}
#endif

#endif
