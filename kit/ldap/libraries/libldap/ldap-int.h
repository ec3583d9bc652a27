/* Records and internal calls of the LDAP client library.  Lock order, outer first: the
 * global locks, the system-call lock, the trace lock; a session's ld_mutex before its
 * thread-connection or error-list lock; ld_conn_mutex before ld_err_mutex; a connection's
 * writer or reader lock before its table's arrival-queue lock; a table lock before its
 * arrival-queue lock; a connection's writer lock or ld_conn_mutex (opening a connection)
 * before ld_tls_mutex before ld_mutex, which is held only briefly and never around I/O.
 * ld_err_mutex is always innermost and no table lock is held while a socket is read or
 * written. */
#ifndef NTXLDAP_INT_H
#define NTXLDAP_INT_H

#include <netdb.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/time.h>

#include "kit/ldap/libraries/libdebug/ldap_debug.h"
#include "kit/ldap/libraries/liblber/lber.h"
#include "kit/ldap/libraries/libldap/ntxldap.h"
#include "kit/ldap/libraries/libtrvstr/trv_snprintf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LDAP_TAG_TEXT "LDAP HDL"
#define LDAP_DEFAULT_ROWS 256
#define LDAP_REFERRAL_ROWS 8
#define LDAP_ROW_STEP 256
#define LDAP_MAX_ROWS 65536

/* ld_flag_word bits */
#define LDAP_BITOPT_REFERRALS 2
#define LDAP_BITOPT_RESTART 4

/* mr_flags bits */
#define LDAP_ROW_INUSE 1u
#define LDAP_ROW_DONE 2u
#define LDAP_ROW_CAPTURED 4u
#define LDAP_ROW_CHASE 8u
#define LDAP_ROW_DISCARD 0x20u

/* lm_flags bits */
#define LDAP_MSG_SINGLE 2u
#define LDAP_MSG_ORPHAN 4u /* handed out before its session ended: the caller frees it */
#define LDAP_MSG_BUILT 8u  /* a final result the library made: delivered, never chased again */

#define LDAP_TYPE_NEW 48
#define LDAP_PAGED_RESULTS_OID "1.2.840.113556.1.4.319"

typedef struct ldap_conn ldap_conn;
typedef struct ldap_msg_table ldap_msg_table;

/* One received message or request. */
struct ldapmsg {
  int lm_msgid;
  int lm_msgtype;
  uint32_t lm_flags;
  BerElement* lm_ber;
  ldap_conn* lm_conn;
  struct ldapmsg* lm_next;
  struct ldapmsg* lm_prev;
  LDAP* lm_ld; /* the session, for ldap_msgfree without going through the connection */
};

typedef struct ldap_row_link {
  ldap_msg_table* rl_table;
  int rl_msgid;
  LDAPMessage* rl_anchor;
} ldap_row_link;

typedef struct ldap_msg_row {
  uint32_t mr_owner;
  LDAPMessage* mr_request;
  LDAPMessage* mr_first;
  LDAPMessage* mr_last;
  LDAPMessage* mr_next;
  uint32_t mr_flags;
  int mr_hops;
  ldap_row_link* mr_parent;
  ldap_row_link* mr_child;
  char* mr_referral_text;
  int mr_referral_code;
  LDAPMessage* mr_pending;
} ldap_msg_row;

struct ldap_msg_table {
  ldap_msg_row* mt_rows;
  ldap_conn* mt_conn;
  pthread_mutex_t mt_mutex;
  pthread_cond_t mt_free_cond;
  int mt_free_rows;
  uint32_t mt_size;
  LDAPMessage* mt_queue_head;
  LDAPMessage* mt_queue_tail;
  pthread_mutex_t mt_queue_mutex;
  int mt_last_msgid;
  uint32_t mt_last_any;
  LDAPMessage* mt_partial;
  int mt_partial_state;
  /* A waiter that reads the socket for the others; they sleep on mt_arrival_cond. */
  int mt_reading;
  pthread_cond_t mt_arrival_cond;
};

struct ldap_conn {
  char* lc_host;
  int lc_port;
  Sockbuf* lc_sb;
  int lc_connected; /* atomic */
  ldap_msg_table* lc_msg_table;
  pthread_mutex_t lc_read_mutex;
  pthread_mutex_t lc_write_mutex;
  ldap_conn* lc_next;
  LDAP* lc_ld;
  int lc_closed; /* atomic */
  int lc_secure; /* an ldaps:// connection: TLS from the first byte, never in the clear */
};

typedef struct ldap_thread_conn {
  uint32_t tc_thread;
  ldap_conn* tc_conn;
  struct ldap_thread_conn* tc_next;
  struct ldap_thread_conn* tc_prev;
} ldap_thread_conn;

/* A session's own way to its servers, for a program that plays them (a test, a fuzz
 * target): 0 with a connected stream socket in *sd, or an LDAP error.  With one set, no
 * name is resolved and nothing is dialled (servers are told apart by their host texts), and
 * its socket is used as it stands, without TLS. */
typedef int (*ldap_connect_hook)(LDAP* ld, const char* host, int port, int secure, int* sd, void* arg);

typedef struct ldap_thread_error {
  uint32_t te_thread;
  int te_errno;
  int te_ext_errno;
  char* te_matched;
  char* te_errmsg;
  struct ldap_thread_error* te_next;
} ldap_thread_error;

struct ldap {
  char ld_tag[16];
  int ld_protocol_version;
  int ld_time_limit;
  int ld_size_limit;
  int ld_deref_mode;
  uint64_t ld_flag_word;
  uint64_t ld_active_ops;
  int ld_hop_limit;
  LDAPControl** ld_server_ctrls;
  LDAPControl** ld_client_ctrls;
  ldap_conn* ld_default_conn;
  ldap_conn* ld_servers;
  ldap_conn* ld_dropped_conns; /* taken out of ld_servers with rows in use; freed with the session */
  pthread_mutex_t ld_mutex;
  pthread_mutex_t ld_conn_mutex;
  pthread_mutex_t ld_err_mutex;
  pthread_cond_t ld_idle_cond;
  int ld_utf8;
  LDAP_REBINDPROC_CALLBACK ld_rebind_cb;
  uint32_t ld_unbinding;
  char* ld_ssl_cipher;
  int ld_stored_flag;
  int ld_ssl_timeout;
  ldap_thread_error* ld_errors;
  pthread_mutex_t ld_thread_conn_mutex;
  ldap_thread_conn* ld_thread_conns;
  int ld_gssapi_param;
  char* ld_host;
  int ld_port;
  /* TLS: the key database and own key label (options 65, 66), StartTLS on every
   * connection (ours), and the SSL environment made at the first TLS connection. */
  char* ld_ssl_keydb;
  char* ld_ssl_label;
  int ld_start_tls;
  struct ldap_tls_env* ld_tls_env;
  pthread_mutex_t ld_tls_mutex;
  ldap_connect_hook ld_connect_hook;
  void* ld_connect_arg;
  /* Set once the locks above exist, so that a partly built handle frees only those. */
  int ld_locks_made;
};

/* Thread identity (the kernel's thread id). */
uint32_t ldap_thread_self(void);

/* Atomic flags read outside their locks. */
static inline int ldap_atomic_get(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static inline void ldap_atomic_set(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

/* Locks: non-zero results are traced with the caller's file and line. */
int ldap_mutex_lock_at(pthread_mutex_t* m, const char* file, int line);
int ldap_mutex_unlock_at(pthread_mutex_t* m, const char* file, int line);
int ldap_mutex_init_at(pthread_mutex_t* m, const char* file, int line);
int ldap_cond_init_at(pthread_cond_t* c, const char* file, int line);
#define LDAP_LOCK(m) ldap_mutex_lock_at((m), __FILE__, __LINE__)
#define LDAP_UNLOCK(m) ldap_mutex_unlock_at((m), __FILE__, __LINE__)
#define LDAP_MUTEX_INIT(m) ldap_mutex_init_at((m), __FILE__, __LINE__)
#define LDAP_COND_INIT(c) ldap_cond_init_at((c), __FILE__, __LINE__)

/* Global locks and the environment (locks.c, env.c). */
void ldap_ensure_all_mutex(void);
void ldap_lock_global_defaults(void);
void ldap_unlock_global_defaults(void);
void ldap_lock_xlate(void);
void ldap_unlock_xlate(void);
int lock_syscall_mutex(void);
int unlock_syscall_mutex(void);
char* ldap_getenv(const char* name);
int ldap_chkenv(const char* name);
int ldap_putenv(char* string);
int ldap_change_env_var(const char* name, char sep, const char* value);
int ldap_env_list_contains(char sep, const char* list, const char* value);
/* A variable that chooses a file or a folder: unset for a set-uid program. */
char* ldap_getenv_path(const char* name);
int ldap_is_setuid(void);

/* Session and bracket (init.c). */
int ldap_start_operation(LDAP* ld);
void ldap_end_operation(LDAP* ld);
void ldap_ld_free(LDAP* ld);
int ldap_valid_handle(const LDAP* ld);

/* Options and errors (options.c, error.c). */
int ldap_set_option_direct(LDAP* ld, int option, const void* value, int int_form);
int ldap_get_option_direct(LDAP* ld, int option, void* out);
LDAP* ld_set_global_default(void);
int ldap_set_last_error_direct(LDAP* ld, int code, const char* matched, const char* msg);
int ldap_get_last_error_direct(LDAP* ld, char** matched, char** msg);
int ldap_get_errno_direct(LDAP* ld);
int ldap_get_extended_error_direct(LDAP* ld);
int ldap_result2error_direct(LDAP* ld, LDAPMessage* res, int freeit);
int checkCiphers(const char* cipherList);
int ldap_ssl_set_cipher_spec(LDAP* ld, const char* cipherList);

/* BER elements of a session (fber_io.c). */
BerElement* ldap_new_request_ber(LDAP* ld, int for_reading);
BerElement* fber_dup_header(const BerElement* ber);

/* Connections (conn.c). */
ldap_conn* ldap_lc_init(const char* host, int port, int rows);
void ldap_free_conns(ldap_conn* first);
void ldap_close_stream(Sockbuf* sb);
ldap_conn* get_default_connection(LDAP* ld);
int ldap_set_thread_conn(LDAP* ld, ldap_conn* conn);
ldap_conn* ldap_find_conn(LDAP* ld, const char* host, int port, int secure, int* status, int from_default);
void ldap_drop_conn(LDAP* ld, ldap_conn* conn);
int open_ldap_connection(LDAP* ld, ldap_conn* conn);
int open_connection(Sockbuf* sb, const char* host, int port_nbo);
int trv_getaddrinfo(const char* host, int port_nbo, struct addrinfo** result);
int set_socket_nb(Sockbuf* sb);
int ldap_write_msg(LDAP* ld, LDAPMessage* msg);
int waitOnSocket(int sd);
int ldap_get_msg(LDAP* ld, ldap_conn* conn, struct timeval* timeout);
int wait_for_message(Sockbuf* sb, BerElement* ber, long* state, struct timeval* timeout);
/* Bounds of a connect ("LDAP_CONNECT_TIMEOUT", seconds; default 30). */
int ldap_connect_timeout(void);

/* Message table (msgtable.c). */
ldap_msg_table* ldap_msg_table_init(int rows);
void ldap_msg_table_free(ldap_msg_table* table);
void ldap_msg_row_clear(ldap_msg_row* row);
int ldap_msg_table_get_next_msgid(ldap_msg_table* table);
void ldap_msg_table_release_msgid_direct(ldap_msg_table* table, int id);
void ldap_msg_table_release_msgid(ldap_msg_table* table, int id);
int ldap_msg_table_send_message(ldap_msg_table* table, LDAP* ld, LDAPMessage* req);
void ldap_release_request(LDAPMessage* req);
LDAPMessage* ldap_new_message(ldap_conn* conn);
void free_msg(LDAPMessage* msg, int all);
int is_last_msg(LDAPMessage* msg);
void put_msg_in_queue(ldap_msg_table* table, LDAPMessage* msg);
int put_msg_in_table(ldap_msg_table* table, LDAPMessage* msg);
void flush_queue(ldap_msg_table* table);
int ldap_msg_table_read(LDAP* ld, ldap_msg_table* table, struct timeval* timeout);
int verify_msgid_n_acquire_row(LDAP* ld, ldap_msg_table* table, int* id, int all);
int ldap_msg_table_get_message(LDAP* ld, ldap_msg_table* table, int id, struct timeval* timeout,
                               LDAPMessage** out);
int ldap_get_result(LDAP* ld, int id, int all, struct timeval* timeout, LDAPMessage** out, ldap_msg_table* table);
int ldap_msg_table_mark(LDAP* ld, int id, uint32_t flag);
ldap_msg_table* ldap_msg_table_of(LDAPMessage* msg);

/* Results (result.c). */
int ldap_result_int(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result);
int ldap_return_one_msg(LDAP* ld, int id, struct timeval* timeout, LDAPMessage** out, ldap_msg_table* table,
                        int* referr, int chase, int hops);
int ldap_return_all_msgs(LDAP* ld, int id, struct timeval* timeout, LDAPMessage** out, ldap_msg_table* table,
                         int* referr, int chase, int hops);
void ldap_msg_unlink(LDAPMessage* msg);
int ldap_msg_merge_child(LDAP* ld, LDAPMessage** msg, ldap_msg_table* table, int id, int child_done);
int ldap_msg_release_child_row(ldap_msg_table* table, int id);
void ldap_release_referred_row(LDAP* ld, ldap_msg_table* table, int id);
int ldap_msgfree_direct(LDAPMessage* msg);
LDAPMessage* ldap_first_message_direct(LDAP* ld, LDAPMessage* msg);
LDAPMessage* ldap_next_message_direct(LDAP* ld, LDAPMessage* msg);

/* Controls (controls.c). */
int ldap_alloc_control_list(int slots, LDAPControl*** out);
int ldap_count_controls(LDAPControl** ctrls);
int ldap_controls_have_critical(LDAPControl** ctrls);
void ldap_remove_control(LDAPControl* ctrl, LDAPControl*** list, int freeit);
void ldap_free_empty_control_list(LDAPControl*** list);
int put_ctrls_into_ber(BerElement* ber, LDAPControl** ctrls);
int ldap_prepare_operation_controls(LDAP* ld, LDAPControl*** server, LDAPControl*** client, int* freeit);

/* Binds (bind.c); the _int forms run inside a caller's bracket. */
int ldap_simple_bind_s_int(LDAP* ld, const char* dn, const char* passwd);
/* The bind of a referral's connection: a referral that answers it is its failure (the
 * bind authenticates this connection only), never followed. */
int ldap_referral_bind_s(LDAP* ld, const char* dn, const char* cred, int method);
int ldap_simple_bind_direct(LDAP* ld, const char* dn, const char* passwd, LDAPControl** serverctrls, int* msgidp,
                            ldap_conn* conn);

/* Searches and filters (search.c, filter.c). */
int ldap_search_ext_direct(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                           LDAPControl** serverctrls, int sizelimit, struct timeval* timeout, int* msgidp,
                           ldap_conn* conn);
int put_filter(BerElement* ber, const char* filter, int nested);
int compress_hex(char* value);

/* Updates (update.c): the _int forms check the arguments and prepare the controls inside
 * a caller's bracket; the _direct forms encode and send (a null connection: the calling
 * thread's). */
int ldap_modify_ext_int(LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** serverctrls,
                        LDAPControl** clientctrls, int* msgidp);
int ldap_add_ext_int(LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** serverctrls, LDAPControl** clientctrls,
                     int* msgidp);
int ldap_delete_ext_int(LDAP* ld, const char* dn, LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp);
int ldap_rename_int(LDAP* ld, const char* dn, const char* newrdn, const char* newparent, int deleteoldrdn,
                    LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp);
int ldap_modify_ext_direct(LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** serverctrls, int* msgidp,
                           ldap_conn* conn);
int ldap_add_ext_direct(LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** serverctrls, int* msgidp,
                        ldap_conn* conn);
int ldap_delete_ext_direct(LDAP* ld, const char* dn, LDAPControl** serverctrls, int* msgidp, ldap_conn* conn);
int ldap_rename_direct(LDAP* ld, const char* dn, const char* newrdn, const char* newparent, int deleteoldrdn,
                       LDAPControl** serverctrls, int* msgidp, ldap_conn* conn);

/* URLs (url.c). */
int ldap_url_parse_internal(const char* url, LDAPURLDesc** desc);
int ldap_url_search_direct(LDAP* ld, const char* url, int attrsonly);
void ldap_url_unescape(char* s);

/* Referrals (referral.c). */
int look_for_referrals(LDAP* ld, LDAPMessage* msg, LDAPMessage** out, struct timeval* timeout, int* err, int hops);
LDAPMessage* chase_v3_referrals(LDAP* ld, char** urls, LDAPMessage* msg, struct timeval* timeout, int* err, int hops);
LDAPMessage* chase_v2_referrals(LDAP* ld, LDAPMessage* msg, char* errmsg, struct timeval* timeout, int* err, int hops);
ldap_conn* get_referral_connection(LDAP* ld, char** urls, LDAPURLDesc** desc, int* err);
int send_referral_bind_request(LDAP* ld, ldap_msg_table* table);
int reencode_and_send(LDAP* ld, ldap_msg_table* table, LDAPURLDesc* desc, LDAPMessage* msg, int* err);
BerElement* re_encode_request(LDAP* ld, BerElement* old, int msgid, LDAPURLDesc* desc);
int set_parent_child_pointers(LDAPMessage* msg, ldap_msg_table* child_table, int child_msgid);
int get_return_error_msg(LDAPMessage* rec, int code, const char* text, LDAPMessage** out);
int append_referral(char** text, const char* url);
int response_tag_of(int tag);
BerElement* build_result_ber(LDAP* ld, int msgid, int tag, int code, const char* matched, const char* text);
void keep_failed_child_result(LDAPMessage* msg);
int deliver_referral_outcome(LDAP* ld, LDAPMessage* msg, LDAPMessage** out);

/* Code pages (xlate.c). */
int ldap_xlate_local_to_utf8(char** buffer, unsigned long* length, int free_old);
int xlate_utf8_to_local(char** buffer, unsigned long* length, int free_old);
int xlate_copy_v2(char** buffer, unsigned long* length, int free_old);
int xlate_noop_v2(char** buffer, unsigned long* length, int free_old);
int convert_UniCodetoUTF8(const unsigned char* data, unsigned long length, int width, unsigned char** out,
                          unsigned long* out_length);
int convert_UTF8toUniCode(const unsigned char* data, unsigned long length, unsigned char** out,
                          unsigned long* out_length, int* width);

/* Code-page set-up (xlate.c). */
char* ldap_get_iconv_compliant_codepage(const char* name);
char* ldap_get_default_locale_path(void);
int ldap_set_locpath(void);
char* ldap_nl_langinfo(void);
char* ldap_get_locale(void);
char* ldap_get_iconv_local_codepage(void);
int ldap_set_iconv_local_codepage(void* unused);
int ldap_set_locale(const char* locale);

/* TLS over the kit's SSL library (tls.c).  ldap_tls_connect runs StartTLS first when
 * asked, then the handshake and the name check: 0 or 113, 115, 116, 118-120. */
int ldap_tls_connect(LDAP* ld, ldap_conn* conn, const char* host, int start_tls);
/* The session's SSL environment, made on first use: 0 or 113, 115, 118-120. */
int ldap_tls_prepare(LDAP* ld);
long ldap_tls_recv(void* tls, int sd, unsigned char* buf, size_t n, int* would_block);
long ldap_tls_send(void* tls, const unsigned char* bytes, long n);
int ldap_tls_pending(void* tls);
void ldap_tls_close(void* tls);
const char* ldap_tls_cipher(void* tls);
void ldap_tls_session_free(LDAP* ld);
/* A TLS failure of a connection (92, 112-120): reported as it is, never as server down. */
int ldap_is_tls_error(int code);
/* Seam: the SSL library's file instead of the one beside this library (tests). */
void ldap_tls_set_library(const char* path);
struct CertDataElement;
int ldap_tls_peer_matches(const struct CertDataElement* elems, int count, const char* host);
int ldap_tls_name_matches(const char* pattern, size_t pn, const char* host);
/* The host as the handshake's server name: 1 with the name in out, 0 for an address. */
int ldap_tls_server_name(const char* host, char* out, size_t size);

/* Server location (locate.c, dns.c, userinfo.c). */
char* auto_server_locate(const char* dn, int secure);

#ifdef __cplusplus
}
#endif

#endif
