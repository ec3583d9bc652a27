/*
 * Offers heap-allocated pthread mutexes for threads and one-unit System V semaphores for
 * processes, plus a lookup of the locale's code set. A semaphore is opened by key, then locked and
 * unlocked through the identifier, and a shared retry interval sets the pauses in both opening and
 * locking. Creator and later openers coordinate through the set's last-operation time.
 */
#include "scanner/logging/kivo/src/util/CxMutex.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <atomic>

#include "scanner/logging/kivo/src/util/Tos.h"

CxStatus CxMutexCreate(CxMutexHandle* handleOut) {
  if (!handleOut) return CxStatusErr(EINVAL);
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(TosMemoryMalloc(sizeof(pthread_mutex_t)));
  if (!m) {
    *handleOut = nullptr;
    return CxStatusErr(ENOMEM);
  }
  // The pthread calls return their error number and do not set errno, so rc is what goes into the
  // status here and below.
  int rc = pthread_mutex_init(m, nullptr);
  if (rc != 0) {
    TosMemoryFree(m);
    *handleOut = nullptr;
    return CxStatusErr(rc);
  }
  *handleOut = m;
  return CxStatusOK();
}

CxStatus CxMutexLock(CxMutexHandle handle) {
  if (!handle) return CxStatusErr(EINVAL);
  int rc = pthread_mutex_lock(handle);
  return rc ? CxStatusErr(rc) : CxStatusOK();
}

CxStatus CxMutexUnlock(CxMutexHandle handle) {
  if (!handle) return CxStatusErr(EINVAL);
  int rc = pthread_mutex_unlock(handle);
  return rc ? CxStatusErr(rc) : CxStatusOK();
}

CxStatus CxMutexDestroy(CxMutexHandle* handleInOut) {
  if (!handleInOut) return CxStatusErr(EINVAL);
  if (!*handleInOut) return CxStatusErr(EINVAL);
  int rc = pthread_mutex_destroy(*handleInOut);
  TosMemoryFree(*handleInOut);
  *handleInOut = nullptr;
  return rc ? CxStatusErr(rc) : CxStatusOK();
}

namespace {

// Atomic because it may be changed while other threads are opening or locking a semaphore.
std::atomic<unsigned> retrySeconds{1};

union SemArg {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

}  // namespace

void CxSemSetRetrySeconds(unsigned seconds) { retrySeconds.store(seconds); }

// IPC_EXCL lets exactly one caller create the set; the others get EEXIST and take the opener's
// path below. The value has to be 1 before the creator's semop, as its take would otherwise find
// no unit.
CxStatus CxSemOpen(int* idOut, int key) {
  if (!idOut) return CxStatusErr(EINVAL);
  // Open to every user: the writers of one log file may run as different users.
  int id = semget((key_t)key, 1, 0666 | IPC_CREAT | IPC_EXCL);
  if (id >= 0) {
    SemArg arg;
    arg.val = 1;
    if (semctl(id, 0, SETVAL, arg) != 0) return CxStatusErr(errno);
    // Take and give back one unit in one operation: it succeeds and sets the time of the
    // last operation, which tells openers the set is ready.
    struct sembuf ops[2] = {{0, -1, IPC_NOWAIT}, {0, 1, IPC_NOWAIT}};
    if (semop(id, ops, 2) != 0) return CxStatusErr(errno);
    *idOut = id;
    return CxStatusOK();
  }
  if (errno != EEXIST) return CxStatusErr(errno);
  id = semget((key_t)key, 1, 0);
  if (id < 0) return CxStatusErr(errno);
  // A zero sem_otime means the creator has not finished its first semop. Ten checks with nine
  // sleeps between them give it about 9 seconds at the default interval, then ETIME.
  for (int check = 0; check < 10; ++check) {
    struct semid_ds ds;
    SemArg arg;
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0) return CxStatusErr(errno);
    if (ds.sem_otime != 0) {
      *idOut = id;
      return CxStatusOK();
    }
    if (check < 9) sleep(retrySeconds.load());
  }
  return CxStatusErr(ETIME);
}

CxStatus CxSemLock(int* idIn) {
  if (!idIn) return CxStatusErr(EINVAL);
  struct sembuf op = {0, -1, SEM_UNDO};
  // The semop itself waits without limit for the unit. Only ENOSPC (no room for undo records) and
  // EINTR are retried: 11 attempts with 10 sleeps, then ETIME.
  for (int retry = 0;; ++retry) {
    if (semop(*idIn, &op, 1) == 0) return CxStatusOK();
    if (errno != ENOSPC && errno != EINTR) return CxStatusErr(errno);
    if (retry == 10) return CxStatusErr(ETIME);
    sleep(retrySeconds.load());
  }
}

CxStatus CxSemUnlock(int* idIn) {
  if (!idIn) return CxStatusErr(EINVAL);
  // SEM_UNDO cancels the adjustment recorded by CxSemLock; without it the system would add a
  // second unit when the process ends.
  struct sembuf op = {0, 1, SEM_UNDO};
  if (semop(*idIn, &op, 1) != 0) return CxStatusErr(errno);
  return CxStatusOK();
}

CxStatus CxSemClose(int* idInOut) {
  if (!idInOut) return CxStatusErr(EINVAL);
  *idInOut = -1;
  return CxStatusOK();
}

int get_locale_codeset(void*, char* buffer, size_t size) {
  if (size == 0) return 1;
  if (!buffer) return 1;
  buffer[0] = 0;
  // Changes the locale of the whole process; before it nl_langinfo would describe the locale set
  // earlier, "C" at program start.
  setlocale(LC_ALL, "");
  const char* name = nl_langinfo(CODESET);
  if (!name || !*name) name = "ISO88591";
  strncpy(buffer, name, size - 1);
  buffer[size - 1] = 0;
  return 0;
}
