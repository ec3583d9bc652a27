/* An LDAP client library for the directory plug-in's binding tests that records the
 * calls of a session (ldap_init, ldap_set_option, ldap_simple_bind_s, ldap_unbind and
 * ldap_search_st) and answers as its record says; every other required call is there
 * and does nothing.  It has none of the optional calls. */
#include <stdio.h>
#include <string.h>

#include "recording_driver.h"

__attribute__((visibility("default"))) struct StubRecord stub_record;

static int session;

static void copyText(char* out, size_t size, const char* text) {
  snprintf(out, size, "%s", text ? text : "");
}

void* ldap_init(const char* host, int port);
void* ldap_init(const char* host, int port) {
  ++stub_record.inits;
  stub_record.hostNull = host == NULL;
  copyText(stub_record.host, sizeof stub_record.host, host);
  stub_record.port = port;
  return stub_record.initFails ? NULL : &session;
}

int ldap_set_option(void* ld, int option, const void* value);
int ldap_set_option(void* ld, int option, const void* value) {
  (void)ld;
  ++stub_record.options;
  stub_record.option = option;
  stub_record.optionValue = value ? *(const int*)value : -1;
  return 0;
}

int ldap_simple_bind_s(void* ld, const char* dn, const char* password);
int ldap_simple_bind_s(void* ld, const char* dn, const char* password) {
  (void)ld;
  ++stub_record.binds;
  stub_record.dnNull = dn == NULL;
  copyText(stub_record.dn, sizeof stub_record.dn, dn);
  stub_record.password = password;
  copyText(stub_record.passwordSeen, sizeof stub_record.passwordSeen, password);
  return stub_record.bindRc;
}

int ldap_unbind(void* ld);
int ldap_unbind(void* ld) {
  (void)ld;
  ++stub_record.unbinds;
  return stub_record.unbindRc;
}

const char* ldap_err2string(int code);
const char* ldap_err2string(int code) {
  static char text[32];
  snprintf(text, sizeof text, "text of %d", code);
  return text;
}

int ldap_search_st(void* ld, const char* base, int scope, const char* filter, char** attrs, int only, void* timeout,
                   void** result);
int ldap_search_st(void* ld, const char* base, int scope, const char* filter, char** attrs, int only, void* timeout,
                   void** result) {
  (void)ld, (void)base, (void)scope, (void)filter, (void)attrs, (void)only, (void)timeout;
  ++stub_record.searches;
  if (result) *result = NULL;
  return stub_record.searchRc;
}

#define NOTHING(name) \
  int name(void);     \
  int name(void) { return 0; }

NOTHING(ldap_msgfree)
NOTHING(ldap_count_entries)
NOTHING(ldap_add_s)
NOTHING(ldap_delete_s)
NOTHING(ldap_modify_s)
NOTHING(ldap_modrdn_s)
NOTHING(ldap_first_entry)
NOTHING(ldap_next_entry)
NOTHING(ldap_get_dn)
NOTHING(ldap_memfree)
NOTHING(ldap_first_attribute)
NOTHING(ldap_next_attribute)
NOTHING(ldap_get_values_len)
NOTHING(ldap_value_free_len)
