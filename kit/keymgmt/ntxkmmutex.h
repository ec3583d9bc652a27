// The library's numbered mutexes 1 to 10 and the counter mutex that guards the handing
// out of numbers.  Every operation does nothing for a number outside 1 to 10.  A failing
// lock or unlock throws the kit's mutex exception (571006, 571007).
#pragma once

#include "kit/keymgmt/ntxkmapi.h"

// 0, or 82 when the counter mutex cannot be made (nothing changes once it exists).
int NTXKM_InitMutexTable();
// The next number with a new mutex, or 0 when its mutex could not be made.  The
// caller holds the counter mutex.
osMutexSem NTXKM_CreateMutexSem();
void NTXKM_DestroyMutexSem(osMutexSem m);
// 0, or 82; 0 and nothing made for a number outside 1 to 10.
int NTXKM_CreateMutex(int mutexNum);
void NTXKM_DestroyMutex(int mutexNum);
void NTXKM_RequestMutex(int mutexNum);
void NTXKM_ReleaseMutex(int mutexNum);
void NTXKM_RequestCntMutex();
void NTXKM_ReleaseCntMutex();
// Deletes every mutex and the counter mutex.
void NTXKM_FreeMutexTable();
// Whether slot n holds a mutex (for the tests).
bool NTXKM_MutexExists(int mutexNum);

// Holds mutex n for a scope.
class KMMutexHold {
 public:
  explicit KMMutexHold(int n) : d_n(n) { NTXKM_RequestMutex(n); }
  ~KMMutexHold() { NTXKM_ReleaseMutex(d_n); }
  KMMutexHold(const KMMutexHold&) = delete;
  KMMutexHold& operator=(const KMMutexHold&) = delete;

 private:
  int d_n;
};

// Holds the counter mutex for a scope.
class KMCounterHold {
 public:
  KMCounterHold() { NTXKM_RequestCntMutex(); }
  ~KMCounterHold() { NTXKM_ReleaseCntMutex(); }
  KMCounterHold(const KMCounterHold&) = delete;
  KMCounterHold& operator=(const KMCounterHold&) = delete;
};
