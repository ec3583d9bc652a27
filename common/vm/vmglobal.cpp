// Process-wide mutexes of the virtual-machine operations.
#include "common/vm/vmglobal.h"

#include "common/thrd/mutex.h"
#include "common/ut/base/rc.h"

MutexDesc* vmOperationMutex = nullptr;
MutexDesc* vmOperationMutex2 = nullptr;

int vmOperationGlobalInit() {
  if (vmOperationMutex) return 0;
  vmOperationMutex = pkCreateMutex();
  return vmOperationMutex ? 0 : RC_NO_MEMORY;
}

void vmOperationGlobalDestroy() {
  if (vmOperationMutex) pkDestroyMutex(vmOperationMutex);
  if (vmOperationMutex2) pkDestroyMutex(vmOperationMutex2);
  vmOperationMutex = nullptr;
  vmOperationMutex2 = nullptr;
}
