/* An LDAP client library for the directory plug-in's binding tests: the plain names of
 * the calls the plug-in resolves, none of them doing anything.  Built twice: without
 * ldap_count_entries (a required call missing), and with every required call but none of
 * the optional ones (URL search, ldap_get_errno, ldap_ber_free). */
#include <stddef.h>

#define STUB(name) \
  int name(void); \
  int name(void) { return -1; }

STUB(ldap_init)
STUB(ldap_msgfree)
STUB(ldap_err2string)
STUB(ldap_set_option)
STUB(ldap_simple_bind_s)
STUB(ldap_unbind)
STUB(ldap_search_st)
#ifndef STUB_NO_COUNT
STUB(ldap_count_entries)
#endif
STUB(ldap_add_s)
STUB(ldap_delete_s)
STUB(ldap_modify_s)
STUB(ldap_modrdn_s)
STUB(ldap_first_entry)
STUB(ldap_next_entry)
STUB(ldap_get_dn)
STUB(ldap_memfree)
STUB(ldap_first_attribute)
STUB(ldap_next_attribute)
STUB(ldap_get_values_len)
STUB(ldap_value_free_len)
