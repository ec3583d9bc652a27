/*
 * Keeps a fixed table of ten mutexes addressed by number, plus one counter mutex that stands
 * outside the table. NTXKM_InitMutexTable must run first, since it clears the table and makes the
 * counter mutex. Locking and unlocking do nothing where the mutex does not exist, so calls before
 * the set-up or after NTXKM_FreeMutexTable have no effect.
 */
#include "kit/keymgmt/ntxkmmutex.h"

#include <new>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxmutex.h"

namespace {

constexpr int kSlots = 10;
NTXMutex* g_table[kSlots + 1];  // slot n holds mutex n; slot 0 unused
NTXMutex* g_counterMutex;
int32_t g_counter;

bool inRange(int n) { return n >= 1 && n <= kSlots; }

}  // namespace

int NTXKM_InitMutexTable() {
  if (g_counterMutex) return NTXKM_OK;
  // The early return above protects live mutexes: clearing the slots on a second call would lose
  // them.
  for (NTXMutex*& m : g_table) m = nullptr;
  try {
    g_counterMutex = new NTXMutex;
  } catch (...) {
    g_counterMutex = nullptr;
    return NTXKM_ERR_CREATE_MUTEX;
  }
  return NTXKM_OK;
}

osMutexSem NTXKM_CreateMutexSem() {
  // The number is used up even if no mutex can be made. The range is tested first because
  // NTXKM_CreateMutex answers NTXKM_OK for 11 as well.
  ++g_counter;
  // Past the ten slots there is no mutex to give.
  if (!inRange(g_counter) || NTXKM_CreateMutex(g_counter) != NTXKM_OK) return 0;
  return g_counter;
}

void NTXKM_DestroyMutexSem(osMutexSem m) { NTXKM_DestroyMutex(m); }

int NTXKM_CreateMutex(int mutexNum) {
  if (!inRange(mutexNum)) return NTXKM_OK;
  try {
    g_table[mutexNum] = new NTXMutex;
  } catch (...) {
    g_table[mutexNum] = nullptr;
    return NTXKM_ERR_CREATE_MUTEX;
  }
  return NTXKM_OK;
}

void NTXKM_DestroyMutex(int mutexNum) {
  if (!inRange(mutexNum)) return;
  delete g_table[mutexNum];
  g_table[mutexNum] = nullptr;
}

void NTXKM_RequestMutex(int mutexNum) {
  if (inRange(mutexNum) && g_table[mutexNum]) g_table[mutexNum]->lock();
}

void NTXKM_ReleaseMutex(int mutexNum) {
  if (inRange(mutexNum) && g_table[mutexNum]) g_table[mutexNum]->unlock();
}

void NTXKM_RequestCntMutex() {
  if (g_counterMutex) g_counterMutex->lock();
}

void NTXKM_ReleaseCntMutex() {
  if (g_counterMutex) g_counterMutex->unlock();
}

void NTXKM_FreeMutexTable() {
  for (int n = 1; n <= kSlots; ++n) NTXKM_DestroyMutex(n);
  delete g_counterMutex;
  g_counterMutex = nullptr;
}

bool NTXKM_MutexExists(int mutexNum) { return inRange(mutexNum) && g_table[mutexNum] != nullptr; }
