// Process-wide set-up and release of the communication and session layers.
#include "common/com/commglobal.h"

#include <cstring>

#include "common/thrd/mutex.h"
#include "common/ut/base/rc.h"

// Holds the process-wide locks and the session array, with set-up and release calls in pairs.
// makeMutex keeps a lock that exists, so a repeated set-up returns 0 without a second one, while
// sessGlobalInit clears the array on every call.
MutexDesc* commMutex = nullptr;
MutexDesc* sessGlobalMutex = nullptr;
MutexDesc* diSessGlobalMutex = nullptr;
Sess_o* sessGlobalArray[SESS_MAX];

namespace {
int makeMutex(MutexDesc** m) {
  if (*m) return 0;
  *m = pkCreateMutex();
  return *m ? 0 : RC_NO_MEMORY;
}
void dropMutex(MutexDesc** m) {
  // The pointer goes back to null below, so a later set-up makes a new lock.
  if (*m) pkDestroyMutex(*m);
  *m = nullptr;
}
}  // namespace

int sessGlobalInit() {
  memset(sessGlobalArray, 0, sizeof sessGlobalArray);
  return makeMutex(&sessGlobalMutex);
}
void sessGlobalDestroy() { dropMutex(&sessGlobalMutex); }
int diSessGlobalInit() { return makeMutex(&diSessGlobalMutex); }
void diSessGlobalDestroy() { dropMutex(&diSessGlobalMutex); }
