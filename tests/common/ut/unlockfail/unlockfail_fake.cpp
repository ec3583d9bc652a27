// A mutex unlock that can be told to report a failure after it unlocked, linked before
// the library so that its definition is the one the queues call.
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "common/unx/sys/psthreadsync.h"

// Unlocks left before the one that reports a failure (-1: none does).
std::atomic<int> gUnlockFailIn{-1};

int psMutexUnlock(zorMutex_t* mutex) {
  const int rc = pthread_mutex_unlock(mutex);
  if (gUnlockFailIn.load() >= 0 && gUnlockFailIn.fetch_sub(1) == 0) return EPERM;
  return rc;
}
