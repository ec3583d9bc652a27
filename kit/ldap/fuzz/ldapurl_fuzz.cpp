// The LDAP URL parser: the input is the URL (cut at a zero byte).  A parsed URL has its
// defaults, a port of 0-65535, and its decoded parts are no longer than the text they came from.
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/ldap/libraries/libldap/ldap-int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t n = strlen(text.c_str());
  LDAPURLDesc* d = nullptr;
  int rc = ldap_url_parse(text.c_str(), &d);
  if ((rc == 0) != (d != nullptr)) __builtin_trap();
  if (d) {
    if (d->lud_port < 0 || d->lud_port > 65535 || d->lud_scope < 0 || d->lud_scope > 2 || !d->lud_filter) __builtin_trap();
    for (const char* s : {d->lud_host, d->lud_dn}) if (s && strlen(s) > n) __builtin_trap();
    for (int i = 0; d->lud_attrs && d->lud_attrs[i]; ++i)
      if (strlen(d->lud_attrs[i]) > n) __builtin_trap();
    ldap_free_urldesc(d);
  }
  if (ldap_url_parse_internal(text.c_str(), &d) == 0) ldap_free_urldesc(d);
  return 0;
}
