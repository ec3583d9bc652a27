// Process, system and thread services of the logging library.  Status-returning functions
// take the result record as their first argument.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "scanner/logging/kivo/src/util/CxStatus.h"

struct CxProcessResult {
  uint8_t ended;     // the child's state was collected
  int32_t exitCode;  // the status's high byte when it exited normally
  uint8_t signalled;
  int32_t signal;    // the low seven bits of the status
};

const char* CxProcessGetEnv(const char* name);
int32_t CxProcessGetCurrentID();
void CxProcessGetCwd(CxStatus* status, char* buffer, size_t size);
// Fork and execute path; a child that cannot execute ends at once.
void CxProcessCreate(CxStatus* status, pid_t* pid, const char* path, char* const argv[]);
// Blocking when wait is true, else only polling.
void CxProcessWaitFor(CxStatus* status, pid_t* pid, CxProcessResult* result, bool wait);
void CxProcessRelease(CxStatus* status, pid_t* pid);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t CxSystemGetTimestamp();
// The host's fully qualified name; 89 when the name or its address entry is missing.
void CxSystemGetFQHostname(CxStatus* status, char* buffer, size_t size);

typedef pthread_t CxThread;
bool CxHasThreadSupport();
CxThread CxThreadGetCurrentID();
void CxThreadCreate(CxStatus* status, CxThread* thread, size_t stackSize, void* (*function)(void*), void* argument);
void CxThreadJoin(CxStatus* status, CxThread thread);
void CxThreadYield();
// Whole seconds: (milliseconds + 500) / 1000.
void CxThreadSleep(uint32_t milliseconds);
