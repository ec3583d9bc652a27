// Platform mutexes and condition variables with the client's return codes.
// After the termination signal (bInSignalExit) locking, unlocking, try-locking and
// destruction succeed at once without effect, so that the shutdown never blocks.
#pragma once

#include <pthread.h>

typedef pthread_mutex_t zorMutex_t;
typedef pthread_mutexattr_t zorMutexAttr_t;
typedef pthread_cond_t zorCond_t;

// Initialises mutex; without attributes the mutex is recursive.  The system's result.
int zorMutexInit(zorMutex_t* mutex, const zorMutexAttr_t* attributes);

// zorMutexInit; text is not used.
int psMutexInit(zorMutex_t* mutex, const zorMutexAttr_t* attributes, const char* text);
// 0, 936 (deadlock) or 102 (any other failure).  flag is not used (callers pass 1).
int psMutexLock(zorMutex_t* mutex, int flag);
// 0 or the system's result.
int psMutexUnlock(zorMutex_t* mutex);
// 0 when locked, 932 when busy, -1 on another error.
int psMutexTryLock(zorMutex_t* mutex);
// 0 or the system's result (EBUSY, EINVAL ...), traced.
int psMutexDestroy(zorMutex_t* mutex);

// Condition variable with default attributes; 0 or the system's code.
int psCreateCondition(zorCond_t* cond);
// Waits once (mutex held by the caller); 0, or 131 when the wait fails.
int psWaitCondition(zorCond_t* cond, zorMutex_t* mutex);
// Waits until *flag is non-zero or milliseconds have passed: 0 when the flag was
// set, 964 on time-out with the flag still 0, else the system's code.
int psTimedWaitCondition(zorCond_t* cond, zorMutex_t* mutex, unsigned milliseconds,
                         const int* flag);
// Wakes one waiter; 0 or the system's code.
int psSignalCondition(zorCond_t* cond);
// Destroys cond, waking waiters while it is busy; 0 or the system's code.
int psDestroyCondition(zorCond_t* cond);

// No registry of mutexes is kept on this platform: both do nothing.
void psDestroyAllMutex();
