// The client's own table of thread-specific values: 20 keys by 60 thread slots.
// Clean-ups run in a defined order at thread end and at process end, and a value
// can be looked up through the chain of a thread's creators.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/unx/sys/psthreadsync.h"

enum : int { TSD_MAX_KEYS = 20, TSD_MAX_THREADS = 60 };
constexpr uint32_t NULLTHREADID = 0;

typedef void (*TSDcleanUp_t)(void*);

extern int TSDkey[TSD_MAX_KEYS];
extern TSDcleanUp_t CleanUpFunctions[TSD_MAX_KEYS];
extern std::atomic<uint32_t> TSDthreadID[TSD_MAX_THREADS];
extern std::atomic<void*> ThrdSpecificData[TSD_MAX_KEYS][TSD_MAX_THREADS];
extern std::atomic<int> TSDinCleanuUp[TSD_MAX_THREADS];
extern std::atomic<int> TSDdonotSignal[TSD_MAX_THREADS];
extern zorMutex_t TSDmutex;

// Initialises TSDmutex; the initialisation's result.
int pkTSDinit();
// Lowest free key with its clean-up; 0, or -1 when all keys are taken.
int pkTSD_key_create(int* key, TSDcleanUp_t cleanUp);
// Replaces an allocated key's clean-up; -1 for a key not allocated.
int pkTSD_registerCleanUp(int key, TSDcleanUp_t cleanUp);
// Stores value for the calling thread; -1 when it has no slot and none is free.
int pkTSD_setspecific(int key, void* value);
// The calling thread's value, null without a slot.
void* pkTSD_getspecific(int key);
// The calling thread's value or, when null, the nearest creator's.
void* pkTSD_getrelatedTSD(int key);
// The value of a slot; null out of range.
void* pkTSD_getGivenIndex(int key, int slot);
// Flags of the thread's slot; 0 when it has none.
int pkTSD_inCleanUp(uint32_t threadId);
int pkTSD_DonotSignal(uint32_t threadId);
void pkTSD_setDonotSignal();
void pkTSD_setDonotSignalID(uint32_t threadId);
// Runs the calling thread's clean-ups (key 19 down to 0) and frees its slot.
void pkTSD_callCleanUps();
// 1 when a slot still belongs to a living thread.
int pkTSDscanTSD();
// The living threads other than the caller that still hold a slot.  A thread gives its
// slot up as the last step of its clean-ups, so a count of 0 means every other thread
// that used thread-specific data has ended or is gone (and what they wrote is seen).
int pkTSD_otherThreads();
// Runs every remaining clean-up and frees all keys.
void pkTSDfinalCleanUps();
// In a forked child: the slots of oldId belong to newId (no locks taken).
void pkTSD_renameThread(uint32_t oldId, uint32_t newId);
// The source of the one value the clean-ups never receive (the process's option
// block, which the shutdown frees itself); null: none.  A slot's copy of it is cleared
// all the same.
void pkTSD_setKeptValueSource(void* (*source)());
// Clean-up that frees a value with the checked allocator.
void pkTSD_deleteTSD(void* value);
