/* The kit's system library over malloc and recursive POSIX mutexes. */
#include "platform/ntxsys/ntxsys.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

enum {
  F_MALLOC, F_CALLOC, F_REALLOC, F_FREE, F_STRDUP,
  F_SRC_CREATE, F_SRC_LOCK, F_SRC_UNLOCK, F_SRC_DESTROY, F_VERSION, F_COUNT
};

static const char* const s_names[F_COUNT] = {
  "ntx_malloc", "ntx_calloc", "ntx_realloc", "ntx_free", "ntx_strdup",
  "ntx_src_create", "ntx_src_lock", "ntx_src_unlock", "ntx_src_destroy", "ntx_version"
};

/* Armed faults: the code to return (non-zero) or 0 when disarmed. */
static int s_fault[F_COUNT];

/* Takes the armed fault of one function, if any. */
static int takeFault(int which) {
  if (__atomic_load_n(&s_fault[which], __ATOMIC_RELAXED) == 0) return 0;
  return __atomic_exchange_n(&s_fault[which], 0, __ATOMIC_ACQ_REL);
}

int ntxsys_set_fault(const char* function, int code) {
  int i;
  if (!function) {
    for (i = 0; i < F_COUNT; ++i) __atomic_store_n(&s_fault[i], 0, __ATOMIC_RELEASE);
    return 0;
  }
  for (i = 0; i < F_COUNT; ++i) {
    if (strcmp(function, s_names[i]) == 0) {
      __atomic_store_n(&s_fault[i], code ? code : ENOMEM, __ATOMIC_RELEASE);
      return 0;
    }
  }
  return -1;
}

void* ntx_malloc(size_t size, void* context) {
  (void)context;
  if (takeFault(F_MALLOC)) return NULL;
  return malloc(size ? size : 1);
}

void* ntx_calloc(size_t count, size_t size, void* context) {
  (void)context;
  if (takeFault(F_CALLOC)) return NULL;
  if (count == 0 || size == 0) return calloc(1, 1);
  return calloc(count, size);
}

void* ntx_realloc(void* block, size_t size, void* context) {
  (void)context;
  if (takeFault(F_REALLOC)) return NULL;
  return realloc(block, size ? size : 1);
}

void ntx_free(void* block, void* context) {
  (void)context;
  free(block);
}

char* ntx_strdup(const char* text, void* context) {
  (void)context;
  if (!text || takeFault(F_STRDUP)) return NULL;
  return strdup(text);
}

/* A lock resource: a recursive mutex with its holder and depth, so that a release by
 * a thread that does not hold it is refused (EPERM) without touching the mutex. */
struct lockResource {
  pthread_mutex_t mutex;
  unsigned long owner; /* pthread_self of the holder, 0 when free */
  unsigned depth;      /* written by the holder only */
};

int ntx_src_create(void** resource, void* context) {
  pthread_mutexattr_t attr;
  struct lockResource* r;
  int rc;
  (void)context;
  if (!resource) return EINVAL;
  if ((rc = takeFault(F_SRC_CREATE)) != 0) return rc;
  r = (struct lockResource*)malloc(sizeof *r);
  if (!r) return ENOMEM;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  rc = pthread_mutex_init(&r->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    free(r);
    return rc;
  }
  r->owner = 0;
  r->depth = 0;
  *resource = r;
  return 0;
}

int ntx_src_lock(void* resource, void* context) {
  struct lockResource* r = (struct lockResource*)resource;
  int rc;
  (void)context;
  if (!r) return EINVAL;
  if ((rc = takeFault(F_SRC_LOCK)) != 0) return rc;
  if ((rc = pthread_mutex_lock(&r->mutex)) != 0) return rc;
  if (r->depth++ == 0) __atomic_store_n(&r->owner, (unsigned long)pthread_self(), __ATOMIC_RELAXED);
  return 0;
}

int ntx_src_unlock(void* resource, void* context) {
  struct lockResource* r = (struct lockResource*)resource;
  int rc;
  (void)context;
  if (!r) return EINVAL;
  if ((rc = takeFault(F_SRC_UNLOCK)) != 0) return rc;
  /* Only the holder can find its own id here. */
  if (__atomic_load_n(&r->owner, __ATOMIC_RELAXED) != (unsigned long)pthread_self()) return EPERM;
  if (--r->depth == 0) __atomic_store_n(&r->owner, 0UL, __ATOMIC_RELAXED);
  return pthread_mutex_unlock(&r->mutex);
}

int ntx_src_destroy(void* resource, void* context) {
  struct lockResource* r = (struct lockResource*)resource;
  int rc;
  (void)context;
  if (!r) return EINVAL;
  if ((rc = takeFault(F_SRC_DESTROY)) != 0) return rc;
  rc = pthread_mutex_destroy(&r->mutex);
  if (rc == 0) free(r);
  return rc;
}

const char* ntx_version(void* context) {
  (void)context;
  return "ntx8sys 8.0.0 (POSIX)";
}
