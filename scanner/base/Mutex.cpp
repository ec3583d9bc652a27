#include "scanner/base/Mutex.h"

#include <errno.h>

#include "scanner/base/ErrorManager.h"

namespace {
long fail(long code, const char* function) {
  ErrorManager::setError(code, function, nullptr, 0);
  return code;
}
}  // namespace

Mutex::Mutex() : initialized(pthread_mutex_init(&mutex, nullptr) == 0) {}

Mutex::~Mutex() {
  if (initialized) pthread_mutex_destroy(&mutex);
}

long Mutex::lock() {
  if (!initialized) return fail(BASE_ERR_MUTEX_NOT_INIT, "Mutex::Lock()");
  if (pthread_mutex_lock(&mutex) != 0) return fail(BASE_ERR_MUTEX_LOCK, "Mutex::Lock()");
  return BASE_OK;
}

long Mutex::unlock() {
  if (!initialized) return fail(BASE_ERR_MUTEX_NOT_INIT, "Mutex::Unlock()");
  if (pthread_mutex_unlock(&mutex) != 0) return fail(BASE_ERR_MUTEX_UNLOCK, "Mutex::Unlock()");
  return BASE_OK;
}

long Mutex::tryLock() {
  if (!initialized) return fail(BASE_ERR_MUTEX_NOT_INIT, "Mutex::TryLock()");
  int rc = pthread_mutex_trylock(&mutex);
  if (rc == EBUSY) return fail(BASE_ERR_MUTEX_BUSY, "Mutex::TryLock()");
  if (rc != 0) return fail(BASE_ERR_MUTEX_LOCK, "Mutex::TryLock()");
  return BASE_OK;
}
