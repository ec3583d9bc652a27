/* The library's global locks, the system-call lock and the traced lock calls. */
#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

uint32_t ldap_thread_self(void) { return (uint32_t)syscall(SYS_gettid); }

int ldap_mutex_lock_at(pthread_mutex_t* m, const char* file, int line) {
  int rc = pthread_mutex_lock(m);
  if (rc != 0) LDAP_TRACE(LDAP_TRC_ERROR, "Error in pthread_mutex_lock at File %s, Line %d, errno %d\n", file, line, rc);
  return rc;
}

int ldap_mutex_unlock_at(pthread_mutex_t* m, const char* file, int line) {
  int rc = pthread_mutex_unlock(m);
  if (rc != 0)
    LDAP_TRACE(LDAP_TRC_ERROR, "Error in pthread_mutex_unlock at File %s, Line %d, errno %d\n", file, line, rc);
  return rc;
}

int ldap_mutex_init_at(pthread_mutex_t* m, const char* file, int line) {
  int rc = pthread_mutex_init(m, NULL);
  if (rc == 0) LDAP_TRACE(LDAP_TRC_MUTEX, "MUTEX %p %s %d\n", (void*)m, file, line);
  return rc;
}

int ldap_cond_init_at(pthread_cond_t* c, const char* file, int line) {
  int rc = pthread_cond_init(c, NULL);
  if (rc == 0) LDAP_TRACE(LDAP_TRC_MUTEX, "MUTEX %p %s %d\n", (void*)c, file, line);
  return rc;
}

/* The four global locks, in creation order: configuration, global defaults, SSL,
 * translation.  The configuration and SSL locks guard nothing of this system. */
enum { LOCK_CONFIG, LOCK_DEFAULTS, LOCK_SSL, LOCK_XLATE, LOCK_COUNT };
static pthread_mutex_t global_locks[LOCK_COUNT];
static int global_lock_made[LOCK_COUNT];
static pthread_once_t global_once = PTHREAD_ONCE_INIT;
static int global_locks_done = 0;

static void ldap_init_all_mutex_once(void) {
  for (int i = 0; i < LOCK_COUNT; ++i) {
    int rc = pthread_mutex_init(&global_locks[i], NULL);
    if (rc != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_init_all_mutex_once: pthread_mutex_init failed at File %s, Line %d, errno %d\n",
                 __FILE__, __LINE__, rc);
      return; /* the later locks stay uncreated, and are never touched */
    }
    global_lock_made[i] = 1;
    LDAP_TRACE(LDAP_TRC_MUTEX, "MUTEX %p %s %d\n", (void*)&global_locks[i], __FILE__, __LINE__);
  }
}

void ldap_ensure_all_mutex(void) {
  pthread_once(&global_once, ldap_init_all_mutex_once);
  __atomic_store_n(&global_locks_done, 1, __ATOMIC_RELEASE);
}

static void lock_global(int which) {
  if (!__atomic_load_n(&global_locks_done, __ATOMIC_ACQUIRE)) ldap_ensure_all_mutex();
  if (global_lock_made[which]) LDAP_LOCK(&global_locks[which]);
}

static void unlock_global(int which) {
  if (__atomic_load_n(&global_locks_done, __ATOMIC_ACQUIRE) && global_lock_made[which])
    LDAP_UNLOCK(&global_locks[which]);
}

void ldap_lock_global_defaults(void) { lock_global(LOCK_DEFAULTS); }
void ldap_unlock_global_defaults(void) { unlock_global(LOCK_DEFAULTS); }
void ldap_lock_xlate(void) { lock_global(LOCK_XLATE); }
void ldap_unlock_xlate(void) { unlock_global(LOCK_XLATE); }

/* The system-call lock: getenv, putenv and the address look-up never run together. */
static pthread_mutex_t syscall_lock;
static pthread_once_t syscall_once = PTHREAD_ONCE_INIT;
static int syscall_lock_made = 0;

static void make_syscall_lock(void) {
  if (pthread_mutex_init(&syscall_lock, NULL) == 0) {
    syscall_lock_made = 1;
    LDAP_TRACE(LDAP_TRC_MUTEX, "MUTEX %p %s %d\n", (void*)&syscall_lock, __FILE__, __LINE__);
  }
}

int lock_syscall_mutex(void) {
  pthread_once(&syscall_once, make_syscall_lock);
  if (!syscall_lock_made) return EINVAL;
  int rc = pthread_mutex_lock(&syscall_lock);
  if (rc != 0) LDAP_TRACE(LDAP_TRC_ERROR, "lock_syscall_mutex: Failed to lock. errno=%d\n", rc);
  return rc;
}

int unlock_syscall_mutex(void) {
  if (!syscall_lock_made) return EINVAL;
  int rc = pthread_mutex_unlock(&syscall_lock);
  if (rc != 0) LDAP_TRACE(LDAP_TRC_ERROR, "unlock_syscall_mutex: Failed to unlock. errno=%d\n", rc);
  return rc;
}
