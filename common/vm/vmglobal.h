// Process-wide mutexes of the virtual-machine operations.
#pragma once

struct MutexDesc;

extern MutexDesc* vmOperationMutex;
extern MutexDesc* vmOperationMutex2;  // made on demand by the virtual-machine code
// 0 or 102.
int vmOperationGlobalInit();
void vmOperationGlobalDestroy();
