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

int ntx_src_create(void** resource, void* context) {
  pthread_mutexattr_t attr;
  pthread_mutex_t* m;
  int rc;
  (void)context;
  if (!resource) return EINVAL;
  if ((rc = takeFault(F_SRC_CREATE)) != 0) return rc;
  m = (pthread_mutex_t*)malloc(sizeof *m);
  if (!m) return ENOMEM;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  rc = pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    free(m);
    return rc;
  }
  *resource = m;
  return 0;
}

int ntx_src_lock(void* resource, void* context) {
  int rc;
  (void)context;
  if (!resource) return EINVAL;
  if ((rc = takeFault(F_SRC_LOCK)) != 0) return rc;
  return pthread_mutex_lock((pthread_mutex_t*)resource);
}

int ntx_src_unlock(void* resource, void* context) {
  int rc;
  (void)context;
  if (!resource) return EINVAL;
  if ((rc = takeFault(F_SRC_UNLOCK)) != 0) return rc;
  return pthread_mutex_unlock((pthread_mutex_t*)resource);
}

int ntx_src_destroy(void* resource, void* context) {
  int rc;
  (void)context;
  if (!resource) return EINVAL;
  if ((rc = takeFault(F_SRC_DESTROY)) != 0) return rc;
  rc = pthread_mutex_destroy((pthread_mutex_t*)resource);
  if (rc == 0) free(resource);
  return rc;
}

const char* ntx_version(void* context) {
  (void)context;
  return "ntx8sys 8.0.0 (POSIX)";
}
