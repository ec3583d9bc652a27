// The thread manager: named threads with descriptors, creator links, per-thread values
// under its fourteen keys, at most 60 running threads, and the exit of all threads at
// shutdown.  Reached anywhere through slot 0 of the process anchor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "common/thrd/mutex.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/rc.h"

enum : int {
  THRD_MAX_THREADS = 60,     // running threads, the main thread included
  THRD_NUM_KEYS = 14,        // key indexes 0 .. 13
  THRD_NAME_MAX = 32,        // characters of a thread's name
  THRD_DESC_CACHE_MAX = 16,  // descriptors kept ready
  THRD_TABLE_GROWTH = 20,    // entries added to the descriptor table at a time
};

typedef int (*thrdStart_t)(void*);
typedef void (*thrdCleanUp_t)(void*);

// One per thread.
struct Threaddesc {
  int32_t tableIndex;
  int32_t creatorIndex;  // table index of the creating thread, -1 for none
  uint32_t threadId;     // NULLTHREADID until known
  uint32_t handle;       // 0 on this platform
  int32_t result;
  int32_t waiter;
  int32_t detached;      // 1 unless the attributes asked for a joinable thread
  int32_t ended;
  zorCond_t cond;
  Threaddesc* next;      // cache link
  thrdCleanUp_t cleanUp;
  void* cleanUpArg;
  char name[THRD_NAME_MAX + 1];
};

// Marks an entry reserved but not yet filled.
#define MGR_ENTRY_RESERVED (reinterpret_cast<void*>(static_cast<intptr_t>(-1)))

// The descriptor table.
struct Objmgr_o {
  MutexDesc* mutex;
  uint32_t count;  // entries in the array
  void** entries;  // null: free; MGR_ENTRY_RESERVED: reserved
};

// Creates the table's mutex; 0, or -1.
int mgrInit_table(Objmgr_o* table);
void mgrDelete_table(Objmgr_o* table);
// Reserves the first free entry (growing when none); its index or -1.
int mgrGetnext_table(Objmgr_o* table);
// Grows by 20 entries; the first new index or -1.
int mgrExtend_table(Objmgr_o* table);
int mgrClearIndex(Objmgr_o* table, int index);
// Removes and returns entry 0, shifting the others down; null without an array.
int mgrGetTopEntry(Objmgr_o* table, void** entry);
// Puts entry in the first free place; 931 when that place is beyond maxIndex.
int mgrPutEntry(Objmgr_o* table, void* entry, int maxIndex);
// Shifts the used entries up by one and puts entry at index 0.
int mgrPutEntryatTop(Objmgr_o* table, void* entry);

struct ThrdmgrPriv {
  int keys[THRD_NUM_KEYS];
  MutexDesc* mutex;
  uint32_t running;
  uint32_t keptResults;
  Threaddesc* cache;
  uint32_t cacheCount;
  Objmgr_o table;
  // The thread the manager was made on (null once its descriptor is freed).  The
  // manager did not start it: in a library it is the application's thread.
  Threaddesc* ownerDesc;
  // The end of all threads leaves ownerDesc alone: set for the API library's manager.
  bool spareOwner;
};

struct Thread_o {
  int (*thrd_BeginNamedThread)(Thread_o* mgr, thrdStart_t start, void* argument,
                               pthread_attr_t* attributes, const char* name, size_t stackSize);
  int (*thrd_AnyChildren)(Thread_o* mgr);
  void (*thrd_FinishThread)(Thread_o* mgr, int result);
  int (*thrd_setTSD)(Thread_o* mgr, void* value, unsigned index);
  void* (*thrd_returnTSD)(Thread_o* mgr, unsigned index);
  void* (*thrd_TSDgivenIndex)(Thread_o* mgr, unsigned index, unsigned slot);
  int (*thrd_matchString)(Thread_o* mgr, unsigned index, const char* text);
  void (*thrd_removeTSDdata)(Thread_o* mgr, unsigned index);
  const char* (*thrd_returnThreadName)(Thread_o* mgr);
  int (*thrd_getTable_id)(Thread_o* mgr);
  int (*thrd_returnResult)(Thread_o* mgr);
  void (*thrd_setResult)(Thread_o* mgr, int result);
  int (*thrd_WaitforShutdown)(Thread_o* mgr);
  void (*thrdExitAllThreads)(Thread_o* mgr);
  void (*thrdRegisterCleanUp)(Thread_o* mgr, thrdCleanUp_t function, void* argument);
  psSignalRec* signals;
  ThrdmgrPriv* priv;
};

// Creates the manager on the main thread, before any other thread exists.  cleanUps
// is the program's table of 14 key clean-ups; entries 0 to 2 are written here.
Thread_o* new_ThreadMgrObject(thrdCleanUp_t* cleanUps);
// The clean-up of key index 1, a thread's option store: the option layer installs it
// at start-up (optmgrInstallThreadCleanUp); until then an ending thread's store is
// left alone.  Null removes it.
void thrdSetOptionsCleanUp(thrdCleanUp_t cleanUp);
void delete_ThreadMgrObject(Thread_o* mgr);
// The manager is the API library's: its end of all threads never signals the thread it
// was made on (the application's, which may be ending by itself or gone, its id taken by
// another thread).
void thrdSpareOwnerThread(Thread_o* mgr);

// Thread id of the descriptor's creator, NULLTHREADID when its entry is gone; 0.
int thrd_parentThreadId(Threaddesc* descriptor, uint32_t* threadId);
// Clean-up of key index 0: releases the descriptor.
void thrd_CleanUpDesc(void* descriptor);
// Sends the thread-exit request to every thread of exactly this name.
void thrdKillAllThreadsByName(const char* name);

// In a forked child: the descriptor of oldId now belongs to newId (no locks taken).
void thrdRenameThread(uint32_t oldId, uint32_t newId);

// The calling thread's name, found without locks (for the trap handler); null when
// the thread has no descriptor.
const char* thrdSignalSafeThreadName();
