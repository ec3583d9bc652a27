/* The library's boundary: the "ntx_" forwarders of the directory plug-in and the
 * location of the library file.  Everything else is hidden (ntxldap.map). */
#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ldap/libraries/libldap/ntxldap_exports.h"

#define NTX_EXPORT __attribute__((visibility("default")))

NTX_EXPORT LDAP* ntx_ldap_init(const char* host, int port) { return ldap_init(host, port); }
NTX_EXPORT int ntx_ldap_msgfree(LDAPMessage* msg) { return ldap_msgfree(msg); }
NTX_EXPORT const char* ntx_ldap_err2string(int code) { return ldap_err2string(code); }
NTX_EXPORT int ntx_ldap_set_option(LDAP* ld, int option, const void* value) {
  return ldap_set_option(ld, option, value);
}
NTX_EXPORT int ntx_ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd) {
  return ldap_simple_bind_s(ld, dn, passwd);
}
NTX_EXPORT int ntx_ldap_unbind(LDAP* ld) { return ldap_unbind(ld); }
NTX_EXPORT int ntx_ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs,
                                  int attrsonly, struct timeval* timeout, LDAPMessage** res) {
  return ldap_search_st(ld, base, scope, filter, attrs, attrsonly, timeout, res);
}
NTX_EXPORT int ntx_ldap_url_search_st(LDAP* ld, const char* url, int attrsonly, struct timeval* timeout,
                                      LDAPMessage** res) {
  return ldap_url_search_st(ld, url, attrsonly, timeout, res);
}
NTX_EXPORT int ntx_ldap_url_parse(const char* url, LDAPURLDesc** desc) { return ldap_url_parse(url, desc); }
NTX_EXPORT void ntx_ldap_free_urldesc(LDAPURLDesc* desc) { ldap_free_urldesc(desc); }
NTX_EXPORT int ntx_ldap_count_entries(LDAP* ld, LDAPMessage* res) { return ldap_count_entries(ld, res); }
NTX_EXPORT int ntx_ldap_add_s(LDAP* ld, const char* dn, LDAPMod** attrs) { return ldap_add_s(ld, dn, attrs); }
NTX_EXPORT int ntx_ldap_delete_s(LDAP* ld, const char* dn) { return ldap_delete_s(ld, dn); }
NTX_EXPORT int ntx_ldap_modify_s(LDAP* ld, const char* dn, LDAPMod** mods) { return ldap_modify_s(ld, dn, mods); }
NTX_EXPORT int ntx_ldap_modrdn_s(LDAP* ld, const char* dn, const char* newrdn, int deleteoldrdn) {
  return ldap_modrdn_s(ld, dn, newrdn, deleteoldrdn);
}
NTX_EXPORT LDAPMessage* ntx_ldap_first_entry(LDAP* ld, LDAPMessage* res) { return ldap_first_entry(ld, res); }
NTX_EXPORT LDAPMessage* ntx_ldap_next_entry(LDAP* ld, LDAPMessage* entry) { return ldap_next_entry(ld, entry); }
NTX_EXPORT char* ntx_ldap_get_dn(LDAP* ld, LDAPMessage* entry) { return ldap_get_dn(ld, entry); }
NTX_EXPORT void ntx_ldap_memfree(void* p) { ldap_memfree(p); }
NTX_EXPORT char* ntx_ldap_first_attribute(LDAP* ld, LDAPMessage* entry, BerElement** ber) {
  return ldap_first_attribute(ld, entry, ber);
}
NTX_EXPORT char* ntx_ldap_next_attribute(LDAP* ld, LDAPMessage* entry, BerElement* ber) {
  return ldap_next_attribute(ld, entry, ber);
}
NTX_EXPORT struct berval** ntx_ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attr) {
  return ldap_get_values_len(ld, entry, attr);
}
NTX_EXPORT void ntx_ldap_value_free_len(struct berval** vals) { ldap_value_free_len(vals); }
NTX_EXPORT int ntx_ldap_get_errno(LDAP* ld) { return ldap_get_errno(ld); }
NTX_EXPORT void ntx_ldap_ber_free(BerElement* ber) { ldap_ber_free(ber); }
