// Mutexes and System V semaphores of the logging library, reporting failures as CxStatus.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include "scanner/logging/kivo/src/util/CxStatus.h"

typedef pthread_mutex_t* CxMutexHandle;

CxStatus CxMutexCreate(CxMutexHandle* handleOut);
CxStatus CxMutexLock(CxMutexHandle handle);
CxStatus CxMutexUnlock(CxMutexHandle handle);
// Frees the mutex and clears the handle (also when destroying fails).
CxStatus CxMutexDestroy(CxMutexHandle* handleInOut);

// Opens or creates the one-semaphore set of key (owner-only, mode 0600).  The creator
// sets the value to 1 with an operation that succeeds, so that openers see it ready.
CxStatus CxSemOpen(int* idOut, int key);
// Takes one unit with SEM_UNDO (given back when the process ends).
CxStatus CxSemLock(int* idIn);
CxStatus CxSemUnlock(int* idIn);
// Forgets the identifier (-1); the set stays in the system.
CxStatus CxSemClose(int* idInOut);

// The current locale's code-set name ("ISO88591" when empty) after setting the locale
// from the environment; 1 when size is 0.
int get_locale_codeset(void* ignored, char* buffer, size_t size);

// Seconds the semaphore functions sleep between attempts (tests shorten it).
void CxSemSetRetrySeconds(unsigned seconds);
