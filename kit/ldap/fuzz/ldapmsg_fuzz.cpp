// Results over a scripted connection: the input is what a server sends after the
// library's search (message id 1), read from a socket pair, with referral chasing on at
// hop limit 0, so that every referral form is read and reported and nothing is dialled.
// The result chain is then walked as a caller walks it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "kit/ldap/libraries/libldap/ldap-int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16 || size < 1) return 0;
  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) return 0;
  int big = 1 << 20;
  setsockopt(fd[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  LDAP* ld = ldap_init("127.0.0.1", 1);
  if (!ld) return 0;
  int version = (data[0] & 1) ? 2 : 3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  int zero = 0;
  ldap_set_option(ld, LDAP_OPT_HOP_LIMIT, &zero);
  ldap_conn* c = ld->ld_default_conn;
  c->lc_sb->sb_sd = fd[0];
  set_socket_nb(c->lc_sb);
  ldap_atomic_set(&c->lc_connected, 1);
  if (write(fd[1], data + 1, size - 1) != (ssize_t)(size - 1)) {
  }
  shutdown(fd[1], SHUT_WR);
  LDAPMessage* res = nullptr;
  timeval tv{2, 0};
  ldap_search_st(ld, "o=x", 2, "(objectClass=*)", nullptr, 0, &tv, &res);
  for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
    char* dn = ldap_get_dn(ld, e);
    ldap_memfree(dn);
    BerElement* it = nullptr;
    for (char* a = ldap_first_attribute(ld, e, &it); a; a = ldap_next_attribute(ld, e, it)) {
      berval** v = ldap_get_values_len(ld, e, a);
      ldap_value_free_len(v);
      ldap_memfree(a);
    }
    ldap_ber_free(it);
  }
  ldap_count_entries(ld, res);
  ldap_msgfree(res);
  ldap_unbind(ld);
  close(fd[1]);
  return 0;
}
