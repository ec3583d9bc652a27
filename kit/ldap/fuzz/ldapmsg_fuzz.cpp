// Results over a scripted connection: the input is what a server sends after the
// library's search (message id 1), read from a socket pair, with referral chasing on.
// Every connection the chase opens goes through the session's connection hook, which the
// target answers with socket pairs of its own: nothing is resolved or dialled.  The
// result chain is then walked as a caller walks it.
//
// First input byte: bit 0 protocol version 2 (else 3), bits 1-2 the hop limit (0-3),
// bit 3: a two-byte big-endian length follows, the bytes of the first server; the rest
// is what every referred server sends (without bit 3 all of it goes to the first server
// and a referred one sends nothing).  A referral to an ldaps:// URL, or past the 16th
// referred server, finds its server down.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/ldap/libraries/libldap/ldap-int.h"

namespace {

// Referred servers one input may reach.
constexpr size_t kMostServers = 16;

struct Peers {
  const uint8_t* data;
  size_t size;
  std::vector<int> ends;  // the target's ends of the socket pairs
};

// A socket pair whose far end has sent bytes and shut its writing half.
int scripted(const uint8_t* data, size_t size, std::vector<int>* ends) {
  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) return -1;
  int big = 1 << 20;
  setsockopt(fd[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if (size && write(fd[1], data, size) != static_cast<ssize_t>(size)) {
  }
  shutdown(fd[1], SHUT_WR);
  ends->push_back(fd[1]);
  return fd[0];
}

int answer(LDAP*, const char*, int, int secure, int* sd, void* arg) {
  auto* p = static_cast<Peers*>(arg);
  if (secure || p->ends.size() > kMostServers) return LDAP_SERVER_DOWN;
  *sd = scripted(p->data, p->size, &p->ends);
  return *sd < 0 ? LDAP_SERVER_DOWN : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16 || size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* first = data + 1;
  size_t firstSize = size - 1;
  Peers peers{nullptr, 0, {}};
  if (mode & 8) {
    if (size < 3) return 0;
    firstSize = std::min<size_t>(static_cast<size_t>(data[1]) << 8 | data[2], size - 3);
    first = data + 3;
    peers.data = first + firstSize;
    peers.size = size - 3 - firstSize;
  }
  LDAP* ld = ldap_init("127.0.0.1", 1);
  if (!ld) return 0;
  ld->ld_connect_hook = answer;
  ld->ld_connect_arg = &peers;
  // The hop limit while the session speaks version 3 (a pointer to the number); version 2
  // takes numbers in place of pointers.
  int hops = (mode >> 1) & 3;
  ldap_set_option(ld, LDAP_OPT_HOP_LIMIT, &hops);
  int version = (mode & 1) ? 2 : 3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  int have = -1;
  ldap_get_option(ld, LDAP_OPT_HOP_LIMIT, &have);
  if (have != hops) __builtin_trap();
  ldap_conn* c = ld->ld_default_conn;
  c->lc_sb->sb_sd = scripted(first, firstSize, &peers.ends);
  if (c->lc_sb->sb_sd < 0) {
    ldap_unbind(ld);
    return 0;
  }
  set_socket_nb(c->lc_sb);
  ldap_atomic_set(&c->lc_connected, 1);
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
  for (int fd : peers.ends) close(fd);
  return 0;
}
