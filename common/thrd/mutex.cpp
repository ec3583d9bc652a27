// Mutex descriptors and condition bundles.
#include "common/thrd/mutex.h"

#include <cerrno>
#include <new>

#include "common/mem/zormem.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/lowdiag.h"

namespace {
inline uint32_t self() { return psThreadSelf(); }
// Relaxed order is enough: only the calling thread stores its own id here, so what other threads
// write can't make the comparison true by mistake.
inline bool ownedByCaller(const MutexDesc* m) {
  return m->owner.load(std::memory_order_relaxed) == self();
}
}  // namespace

// Builds the descriptor in raw memory with placement new, so it has to be taken apart by an
// explicit destructor call and ZORFREE, as pkDestroyMutex does, and not by delete.
MutexDesc* pkCreateMutex() {
  void* mem = ZORMALLOC(sizeof(MutexDesc));
  if (mem == nullptr) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Create Mutex failed: %d.\n", RC_NO_MEMORY);
    return nullptr;
  }
  MutexDesc* m = new (mem) MutexDesc;
  m->owner.store(0, std::memory_order_relaxed);
  m->nesting = 0;
  int rc = psMutexInit(&m->mutex, nullptr, "pkCreateMutex");
  if (rc != 0) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Create Mutex failed: %d.\n", rc);
    m->~MutexDesc();
    ZORFREE(mem);
    return nullptr;
  }
  return m;
}

// Always goes to the platform lock, even when the caller already holds m, and leaves nesting
// alone. Pair it with pkReleaseMutex, and the nested form with pkReleaseMutexNested.
int pkAcquireMutex(MutexDesc* m) {
  if (m == nullptr) return RC_INVALID_CALL;
  int rc = psMutexLock(&m->mutex, 1);
  if (rc != 0) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Acquire Mutex failed: invalid mutex.\n");
    return rc;
  }
  // Stored only once the lock is held, so owner never names a thread that is still waiting.
  m->owner.store(self(), std::memory_order_relaxed);
  return 0;
}

int pkAcquireMutexNested(MutexDesc* m) {
  if (m == nullptr) return RC_INVALID_CALL;
  // Two nested acquires by one thread lock once and bring nesting to 2; the first nested release
  // lowers it to 1, and the second unlocks. nesting needs no atomic because only the holder
  // changes it.
  if (ownedByCaller(m)) {
    m->nesting += 1;
    return 0;
  }
  int rc = psMutexLock(&m->mutex, 1);
  if (rc != 0) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Acquire Mutex failed.\n");
    return rc;
  }
  m->nesting = 1;
  m->owner.store(self(), std::memory_order_relaxed);
  return 0;
}

int pkTryMutex(MutexDesc* m) {
  if (m == nullptr) return RC_INVALID_CALL;
  int rc = psMutexTryLock(&m->mutex);
  // A busy mutex is an ordinary outcome of a try, so it is returned without a log entry.
  if (rc == RC_BUSY) return rc;
  if (rc != 0) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Acquire Mutex failed: .\n");
    return rc;
  }
  m->owner.store(self(), std::memory_order_relaxed);
  return 0;
}

int pkTryMutexNested(MutexDesc* m) {
  if (m == nullptr) return RC_INVALID_CALL;
  if (ownedByCaller(m)) {
    m->nesting += 1;
    return 0;
  }
  int rc = psMutexTryLock(&m->mutex);
  if (rc == RC_BUSY) return rc;
  if (rc != 0) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Try Mutex failed: .\n");
    return rc;
  }
  m->nesting = 1;
  m->owner.store(self(), std::memory_order_relaxed);
  return 0;
}

int pkReleaseMutex(MutexDesc* m) {
  if (m == nullptr) return RC_INVALID_CALL;
  // A thread that does not hold m gets 0 and nothing is unlocked, so a result of 0 does not prove
  // that a release took place.
  if (!ownedByCaller(m)) return 0;
  // Cleared before the unlock: afterwards another thread may already have stored its id, and a
  // late store of 0 would wipe it out.
  m->owner.store(0, std::memory_order_relaxed);
  int rc = psMutexUnlock(&m->mutex);
  if (rc != 0) lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Release Mutex failed: %d.\n", rc);
  return rc;
}

int pkReleaseMutexNested(MutexDesc* m) {
  if (m == nullptr) return RC_INVALID_CALL;
  if (!ownedByCaller(m)) return 0;
  m->nesting -= 1;
  if (m->nesting > 0) return 0;
  m->nesting = 0;
  m->owner.store(0, std::memory_order_relaxed);
  int rc = psMutexUnlock(&m->mutex);
  if (rc != 0) lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Release Mutex failed: %d.\n", rc);
  return rc;
}

int pkDoIhaveMutex(MutexDesc* m) {
  if (m == nullptr) return 0;
  // Read once, so that the test and the trace speak of the same value. For a mutex of another
  // thread it is only a snapshot that may be outdated on return.
  uint32_t owner = m->owner.load(std::memory_order_relaxed);
  if (owner == self()) return 1;
  if (owner == 0)
    lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Mutex held by no thread.\n");
  else
    lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Mutex held by thread %d (%x)\n",
             static_cast<int>(owner), owner);
  return 0;
}

// Tries twice with a pause between, to give another thread time to let go. The result is that of
// the first try, so EBUSY does not tell whether m still exists; callers must not use m afterwards
// in either case.
int pkDestroyMutex(MutexDesc* m) {
  if (m == nullptr) return 0;
  // The caller's own hold is known from the owner field; the platform is asked only
  // about mutexes the caller does not hold.
  int first = ownedByCaller(m) ? EBUSY : psMutexDestroy(&m->mutex);
  int rc = first;
  if (rc == EBUSY) {
    psThreadDelay(2000);
    // A caller that holds m itself can't release it during the pause, so it gets EBUSY again and
    // the descriptor stays.
    rc = ownedByCaller(m) ? EBUSY : psMutexDestroy(&m->mutex);
  }
  if (rc == EBUSY) {
    // Still held by some thread: freeing it now would let that thread unlock freed
    // memory, so the descriptor is left allocated.
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Destroy Mutex failed: %d.\n", rc);
    return first;
  }
  // Errors other than EBUSY are logged, but the descriptor is still freed.
  if (rc != 0) lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Destroy Mutex failed: %d.\n", rc);
  m->~MutexDesc();
  ZORFREE(m);
  return first;
}

void pkDestroyAllMutex() {}

int pkInitCb(conditionBundle* cb) {
  if (cb == nullptr) return RC_INVALID_CALL;
  cb->posted = 0;
  // Set before anything can fail: waitCb refuses a bundle whose mutex is null, so a failed set-up
  // can't be waited on.
  cb->mutex = nullptr;
  if (psCreateCondition(&cb->cond) != 0) return 1;
  cb->mutex = pkCreateMutex();
  if (cb->mutex == nullptr) {
    psDestroyCondition(&cb->cond);
    return RC_INVALID_CALL;
  }
  return 0;
}

int pkDeleteCb(conditionBundle* cb) {
  if (cb == nullptr) return 0;
  int rc = pkDestroyMutex(cb->mutex);
  cb->mutex = nullptr;
  // The two results are combined bit by bit: nonzero means that at least one step failed, but the
  // value need not be the code of either.
  rc |= psDestroyCondition(&cb->cond);
  return rc;
}

// The flag is set under the mutex so that no post can fall between a waiter's test of posted and
// the start of its wait, where the signal would be lost.
int pkPostCb(conditionBundle* cb) {
  if (cb == nullptr) return RC_INVALID_CALL;
  int rc = pkAcquireMutex(cb->mutex);
  if (rc != 0) return rc;
  // Atomic: callers may look at the flag without the mutex.
  __atomic_store_n(&cb->posted, 1u, __ATOMIC_SEQ_CST);
  rc = psSignalCondition(&cb->cond);
  pkReleaseMutex(cb->mutex);
  return rc;
}

namespace {
int waitCb(conditionBundle* cb, bool timed, unsigned milliseconds) {
  if (cb == nullptr || cb->mutex == nullptr) return RC_INVALID_CALL;
  if (!ownedByCaller(cb->mutex)) {
    lowLog(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Mutex not held on condition wait.\n");
    return RC_INVALID_CALL;
  }
  // An earlier post satisfies the wait at once. waitCb does not clear posted, so later waits also
  // return at once until it is set back to 0.
  if (cb->posted) return 0;
  int rc = 0;
  if (timed) {
    rc = psTimedWaitCondition(&cb->cond, &cb->mutex->mutex, milliseconds,
                              reinterpret_cast<const int*>(&cb->posted));
  } else {
    // A condition wait can wake without a signal, so the flag decides and not the wake-up; an
    // error from the wait ends the loop.
    while (!cb->posted) {
      // During the wait pkPostCb takes the mutex and leaves owner at 0. The store after the wait
      // restores the caller's id; without it pkReleaseMutex would take the caller for a stranger
      // and leave the mutex locked.
      rc = psWaitCondition(&cb->cond, &cb->mutex->mutex);
      if (rc != 0) break;
    }
  }
  // The platform mutex was released and re-taken inside the wait.
  cb->mutex->owner.store(self(), std::memory_order_relaxed);
  return rc;
}
}  // namespace

int pkWaitCb(conditionBundle* cb) { return waitCb(cb, false, 0); }

int pkTimedWaitCb(conditionBundle* cb, unsigned milliseconds) {
  return waitCb(cb, true, milliseconds);
}
