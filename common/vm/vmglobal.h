// Process-wide mutexes of the virtual-machine operations.
#pragma once

#include "common/unx/sys/psthreadsync.h"

struct MutexDesc;

// One VM operation at a time in a process: made by the start-up (not recursive, so a
// second operation on the holder's own thread is refused too), try-locked by a program
// that serves several requesters before a VM query, backup or restore.
extern zorMutex_t vmOperationGlobalMutex;
extern MutexDesc* vmOperationMutex2;  // made on demand by the virtual-machine code
// 0 or the platform's code; a second call keeps the mutex already made.
int vmOperationGlobalInit();
void vmOperationGlobalDestroy();
