/* Server location: the DNS client on plain sockets, the located server records, the
 * server cache file and the per-user information file. */
#ifndef NTXLDAP_DNS_H
#define NTXLDAP_DNS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ldap_server_info {
  char* host;
  uint16_t port;
  char* suffix;
  char* service;
  char* domain;
  uint32_t replica;  /* 0 unknown, 1 master, 2 replica */
  uint32_t sec_flag; /* 0 unknown, 1 plain, 2 over SSL */
  uint16_t priority;
  uint16_t weight;
  char* vendor;
  char* info;
  struct ldap_server_info* prev;
  struct ldap_server_info* next;
} ldap_server_info;

enum { LDAPDNS_UDP = 0, LDAPDNS_TCP = 1 };

/* One location call's query state. */
typedef struct ldapdns_state {
  int sock;
  int kind;
  struct sockaddr_storage addr;
  socklen_t addrlen;
  int timeout; /* seconds */
  uint16_t last_id;
  unsigned char* buf;
  size_t len;
  size_t pos;
  unsigned ancount;
  size_t answers;
  /* the question of the last query, which its answer must repeat */
  unsigned char* question;
  size_t question_len;
  const char* service;
  const char* protocol;
  const char* domain;
  ldap_server_info* list; /* the current domain's servers, by priority */
} ldapdns_state;

#define LDAPDNS_MAX_POINTERS 32 /* compression pointers followed in one name */

void ldapdns_state_init(ldapdns_state* st);
void ldapdns_state_free(ldapdns_state* st);
int ldapdns_open_socket(ldapdns_state* st, const char* nameserver, int kind);
int ldapdns_send_query(ldapdns_state* st, int type, const char* name);
int ldapdns_receive(ldapdns_state* st);
int ldapdns_parse_answers(ldapdns_state* st, int type, ldap_server_info* server);
/* The readers of one answer's RDATA, st->buf[at, end): 0, 135 or 90. */
int ldapdns_srv_record(ldapdns_state* st, size_t at, size_t end);
int ldapdns_cname_record(ldapdns_state* st, size_t at, size_t end);
void ldapdns_close(ldapdns_state* st);
/* A response's bytes as received, checked as ldapdns_receive checks them (fuzzing). */
int ldapdns_take_response(ldapdns_state* st, const unsigned char* bytes, size_t len);

int ldapdns_parse_service_url(ldap_server_info* server, const char* value);
void ldapdns_insert_by_priority(ldap_server_info** list, ldap_server_info* s);
void ldapdns_order_by_weight(ldap_server_info** list, unsigned seed);
int ldapdns_suffix_match(const char* dn, const char* suffix);
int ldapdns_read_conf_file(const char* path, ldap_server_info** entries);
int ldapdns_resolve_system(char*** domains, char*** nameservers);

int ldap_server_locate(const char* dn, ldap_server_info** list);
void ldap_server_free_list(ldap_server_info* list);

/* The per-user file. */
typedef struct ldap_user_info {
  char* name;
  unsigned char* item[3];
  uint32_t item_len[3];
  int has[3];
  struct ldap_user_info* next;
} ldap_user_info;
int readUserInfoFile(const char* path, ldap_user_info** list);
void freeUserInfoList(ldap_user_info* list);
int getUserInfoItem(char** result, uint32_t* length);

/* Tests: a folder that stands in front of "/etc/resolv.conf" and "/etc/ldap_server_info.conf",
 * the name servers' port, and the home folder of the per-user file; null and 0 restore them. */
void ldapdns_set_test_paths(const char* root, int port, const char* home);

#ifdef __cplusplus
}
#endif

#endif
