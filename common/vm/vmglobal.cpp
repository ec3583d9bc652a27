// Process-wide mutexes of the virtual-machine operations.
#include "common/vm/vmglobal.h"

#include <pthread.h>

#include <mutex>

#include "common/thrd/mutex.h"

zorMutex_t vmOperationGlobalMutex;
MutexDesc* vmOperationMutex2 = nullptr;

namespace {
// Guards making and destroying (a first user may come before the start-up).
std::mutex gMake;
bool gMade = false;
}  // namespace

int vmOperationGlobalInit() {
  std::lock_guard<std::mutex> hold(gMake);
  if (gMade) return 0;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = psMutexInit(&vmOperationGlobalMutex, &attr, "vmOperationGlobalMutex");
  pthread_mutexattr_destroy(&attr);
  gMade = rc == 0;
  return rc;
}

void vmOperationGlobalDestroy() {
  std::lock_guard<std::mutex> hold(gMake);
  if (gMade) psMutexDestroy(&vmOperationGlobalMutex);
  gMade = false;
  if (vmOperationMutex2) pkDestroyMutex(vmOperationMutex2);
  vmOperationMutex2 = nullptr;
}
