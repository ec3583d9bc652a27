// The file layer's process-wide mutexes: file I/O and the remote-files list.
#pragma once

struct MutexDesc;

extern MutexDesc* fioMutex;
extern MutexDesc* remoteFilesMutex;
// 0 or 102.
int fioMutexInit();
void fioMutexDestroy();
int remoteFilesMutexInit();
void remoteFilesMutexDestroy();
