// Platform mutexes and condition variables.
#include "common/unx/sys/psthreadsync.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <sys/time.h>

#include "common/unx/sys/pssignal.h"
#include "common/unx/sys/psthrhook.h"
#include "common/ut/base/lowdiag.h"
#include "common/ut/base/rc.h"

namespace {
// Wraps pthread mutexes and condition variables and maps some of their results to the client's
// return codes. Locking, unlocking, try-locking and both destructions first make this test and,
// once bInSignalExit is set, report success without touching the object. A 0 from a lock then no
// longer means that the mutex is held, and a mutex locked before that moment stays locked.
// Initialising, waiting and signalling do not make the test.
inline bool inSignalExit() { return bInSignalExit.load(std::memory_order_acquire) != 0; }
}  // namespace

int zorMutexInit(zorMutex_t* mutex, const zorMutexAttr_t* attributes) {
  if (mutex == nullptr) return EINVAL;
  if (attributes != nullptr) return pthread_mutex_init(mutex, attributes);
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  // The owner may lock a recursive mutex again but must unlock it as often: after two locks, one
  // unlock still keeps other threads out.
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

int psMutexInit(zorMutex_t* mutex, const zorMutexAttr_t* attributes, const char*) {
  return zorMutexInit(mutex, attributes);
}

int psMutexLock(zorMutex_t* mutex, int) {
  if (inSignalExit()) return 0;
  int rc = pthread_mutex_lock(mutex);
  if (rc == 0) return 0;
  if (rc == EDEADLK) {
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "psMutexLock : D E A D L O C K\n");
    return RC_DEADLOCK;
  }
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "psMutexLock : OUT OF MEMORY\n");
  return RC_NO_MEMORY;
}

int psMutexUnlock(zorMutex_t* mutex) {
  if (inSignalExit()) return 0;
  return pthread_mutex_unlock(mutex);
}

int psMutexTryLock(zorMutex_t* mutex) {
  if (inSignalExit()) return 0;
  int rc = pthread_mutex_trylock(mutex);
  if (rc == 0) return 0;
  if (rc == EBUSY) return RC_BUSY;
  return -1;
}

int psMutexDestroy(zorMutex_t* mutex) {
  if (inSignalExit()) return 0;
  // A mutex that another thread holds is reported busy without being destroyed:
  // destroying a held mutex is undefined.  Only a recursive mutex the caller holds
  // itself gets past the try and is left to the platform's own busy answer.
  int rc = pthread_mutex_trylock(mutex);
  // The try only shows that the mutex can be taken, so its lock is given back before the
  // destruction. For a caller already holding it once, the count goes from 1 to 2 and back to 1.
  if (rc == 0) rc = pthread_mutex_unlock(mutex);
  if (rc == 0) rc = pthread_mutex_destroy(mutex);
  if (rc == 0) return 0;
  if (rc == EBUSY)
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "%s: The mutex is busy\n", "psMutexDestroy()");
  else if (rc == EINVAL)
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "%s: Invalid mutex\n", "psMutexDestroy()");
  else
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "%s: pthread_mutex_destroy() returned %d\n",
             "psMutexDestroy()", rc);
  return rc;
}

int psCreateCondition(zorCond_t* cond) {
  int rc = pthread_cond_init(cond, nullptr);
  if (rc != 0) lowLog(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Create condition failed: %d.\n", rc);
  return rc;
}

int psWaitCondition(zorCond_t* cond, zorMutex_t* mutex) {
  const psThreadTiming* timing = psTimingOn();
  if (timing != nullptr) timing->beginWait(PS_WAIT_CONDITION);
  // The wake-up may be spurious, so a 0 does not prove that the awaited state has come; the caller
  // must test it again.
  int rc = pthread_cond_wait(cond, mutex);
  if (timing != nullptr) timing->endWait(PS_WAIT_CONDITION);
  if (rc != 0) {
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Condition wait failed: error %d\n", rc);
    return RC_UNEXPECTED;
  }
  return 0;
}

int psTimedWaitCondition(zorCond_t* cond, zorMutex_t* mutex, unsigned milliseconds,
                         const int* flag) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct timespec deadline;
  // The deadline is absolute, so waiting again after a wake-up does not lengthen the time-out.
  // tv_nsec must stay below 1000000000: with tv_usec 900000 and 1250 milliseconds, nsec is
  // 1150000000, which carries one second and leaves 150000000.
  long long nsec = static_cast<long long>(now.tv_usec) * 1000 +
                   static_cast<long long>(milliseconds % 1000) * 1000000;
  deadline.tv_sec = now.tv_sec + milliseconds / 1000 + static_cast<time_t>(nsec / 1000000000);
  deadline.tv_nsec = static_cast<long>(nsec % 1000000000);
  for (;;) {
    // Tested before the first wait, since a condition does not remember an earlier signal. The
    // flag is a plain int, so its setter must hold the mutex.
    if (*flag != 0) return 0;
    int rc = pthread_cond_timedwait(cond, mutex, &deadline);
    if (rc == 0) continue;  // woken, or spurious: look at the flag again
    if (rc == ETIMEDOUT) return *flag != 0 ? 0 : RC_TIMEOUT;
    return rc;
  }
}

int psSignalCondition(zorCond_t* cond) {
  int rc = pthread_cond_signal(cond);
  if (rc != 0) lowLog(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Signal condition failed: %d.\n", rc);
  return rc;
}

int psDestroyCondition(zorCond_t* cond) {
  if (inSignalExit()) return 0;
  int rc;
  // Repeats without a limit until the answer is no longer EBUSY; the yield lets woken waiters
  // leave.
  while ((rc = pthread_cond_destroy(cond)) == EBUSY) {
    pthread_cond_broadcast(cond);
    sched_yield();
  }
  if (rc != 0) lowLog(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Destroy condition failed: %d.\n", rc);
  return rc;
}

void psDestroyAllMutex() {}
