// Process-wide set-up of the communication and session layers used by the common
// start-up: the method registry, the communication lock, the session array.
#pragma once

struct MutexDesc;
class Sess_o;

enum : int { SESS_MAX = 32768 };

extern MutexDesc* commMutex;  // the communication lock (commGetMutex makes it on first use)
extern MutexDesc* sessGlobalMutex;
extern MutexDesc* diSessGlobalMutex;
extern Sess_o* sessGlobalArray[SESS_MAX];

// Clears the method registry.
void commInitGlobalFuncTable();
// Runs every registered method termination, then clears the registry.
void commGlobalTerminate();
// 0 or 102.
int commMutexInit();
void commMutexDestroy();
int sessGlobalInit();
void sessGlobalDestroy();
int diSessGlobalInit();
void diSessGlobalDestroy();
