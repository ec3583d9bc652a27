/* Server location for LDAP URLs without a host. */
#include <stdlib.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

char* auto_server_locate(const char* dn, int secure) {
  (void)dn;
  (void)secure;
  LDAP_TRACE(LDAP_TRC_ERROR, "Error - auto_server_locate: ldap_server_locate rc=%d\n", LDAP_LOCAL_ERROR);
  return NULL;
}
