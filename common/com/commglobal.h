// Process-wide set-up of the communication and session layers used by the common
// start-up: the table of communication methods, their mutex, the session array.
#pragma once

struct MutexDesc;
class Sess_o;

enum : int { COMM_METHODS = 6, SESS_MAX = 32768 };

struct commMethod_t {
  const char* name;
  void (*terminate)();  // null when the method was never initialised
};
extern commMethod_t commGlobalFuncTable[COMM_METHODS];
extern MutexDesc* commMutex;
extern MutexDesc* sessGlobalMutex;
extern MutexDesc* diSessGlobalMutex;
extern Sess_o* sessGlobalArray[SESS_MAX];

// Clears the table of the six methods.
void commInitGlobalFuncTable();
// Terminates every initialised method and clears its entry.
void commGlobalTerminate();
// 0 or 102.
int commMutexInit();
void commMutexDestroy();
int sessGlobalInit();
void sessGlobalDestroy();
int diSessGlobalInit();
void diSessGlobalDestroy();
