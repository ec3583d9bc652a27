/* The exported calls of the LDAP client library: the standard LDAP names with the prefix
 * "ntx_", each a plain forwarder with the same arguments and result. */
#ifndef NTXLDAP_EXPORTS_H
#define NTXLDAP_EXPORTS_H

#include "kit/ldap/libraries/libldap/ntxldap.h"

#ifdef __cplusplus
extern "C" {
#endif

LDAP* ntx_ldap_init(const char* host, int port);
int ntx_ldap_msgfree(LDAPMessage* msg);
const char* ntx_ldap_err2string(int code);
int ntx_ldap_set_option(LDAP* ld, int option, const void* value);
int ntx_ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd);
int ntx_ldap_unbind(LDAP* ld);
int ntx_ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly, struct timeval* timeout, LDAPMessage** res);
int ntx_ldap_url_search_st(LDAP* ld, const char* url, int attrsonly, struct timeval* timeout, LDAPMessage** res);
int ntx_ldap_url_parse(const char* url, LDAPURLDesc** desc);
void ntx_ldap_free_urldesc(LDAPURLDesc* desc);
int ntx_ldap_count_entries(LDAP* ld, LDAPMessage* res);
int ntx_ldap_add_s(LDAP* ld, const char* dn, LDAPMod** attrs);
int ntx_ldap_delete_s(LDAP* ld, const char* dn);
int ntx_ldap_modify_s(LDAP* ld, const char* dn, LDAPMod** mods);
int ntx_ldap_modrdn_s(LDAP* ld, const char* dn, const char* newrdn, int deleteoldrdn);
LDAPMessage* ntx_ldap_first_entry(LDAP* ld, LDAPMessage* res);
LDAPMessage* ntx_ldap_next_entry(LDAP* ld, LDAPMessage* entry);
char* ntx_ldap_get_dn(LDAP* ld, LDAPMessage* entry);
void ntx_ldap_memfree(void* p);
char* ntx_ldap_first_attribute(LDAP* ld, LDAPMessage* entry, BerElement** ber);
char* ntx_ldap_next_attribute(LDAP* ld, LDAPMessage* entry, BerElement* ber);
struct berval** ntx_ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attr);
void ntx_ldap_value_free_len(struct berval** vals);
int ntx_ldap_get_errno(LDAP* ld);
void ntx_ldap_ber_free(BerElement* ber);

#ifdef __cplusplus
}
#endif

#endif
