// The file layer's process-wide mutexes.
#include "common/fio/fiomutex.h"

#include "common/thrd/mutex.h"
#include "common/ut/base/rc.h"

// Two global mutexes share one pair of helpers that make and drop them, and a null pointer means
// the mutex does not exist.
MutexDesc* fioMutex = nullptr;
MutexDesc* remoteFilesMutex = nullptr;

namespace {
int make(MutexDesc** m) {
  // A repeated init keeps the existing mutex and succeeds.
  if (*m) return 0;
  *m = pkCreateMutex();
  return *m ? 0 : RC_NO_MEMORY;
}
void drop(MutexDesc** m) {
  if (*m) pkDestroyMutex(*m);
  *m = nullptr;
}
}  // namespace

int fioMutexInit() { return make(&fioMutex); }
void fioMutexDestroy() { drop(&fioMutex); }
int remoteFilesMutexInit() { return make(&remoteFilesMutex); }
void remoteFilesMutexDestroy() { drop(&remoteFilesMutex); }
