// Thread manager.
#include "common/thrd/thrmgr.h"

#include <atomic>
#include <cstring>
#include <new>

#include "common/mem/zormem.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/tsd.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/psthrhook.h"
#include "common/ut/base/lowdiag.h"
#include "common/ut/base/rc.h"

namespace {

// The process's manager, for the entry points that are not handed one.
std::atomic<Thread_o*> gMgr{nullptr};

// Hand-over from opBeginNamedThread to startThread. It lives on the heap because the creator may
// return before the new thread reads it. startThread frees it; when psThreadCreate fails, no
// thread will, so the creator does.
struct StartRec {
  thrdStart_t start;
  void* argument;
  Threaddesc* desc;
  Thread_o* mgr;
};

inline ThrdmgrPriv* P(Thread_o* mgr) { return mgr->priv; }

bool realEntry(void* e) { return e != nullptr && e != MGR_ENTRY_RESERVED; }

// The calling thread's descriptor, read from its own slot under key index 0, so no search and no
// manager mutex is needed. Null for a null manager and for a thread whose slot was never set;
// callers must handle that.
Threaddesc* ownDesc(Thread_o* mgr) {
  if (mgr == nullptr || mgr->priv == nullptr) return nullptr;
  return static_cast<Threaddesc*>(pkTSD_getspecific(P(mgr)->keys[0]));
}

const char* descName(const Threaddesc* d) { return d != nullptr ? d->name : "unknown"; }

// Leaves cond alone: a descriptor keeps the condition made in allocDesc through its stays in the
// cache, until destroyDesc. It also nulls next, so a cached descriptor must be unlinked before
// this call and linked after it.
void resetDesc(Threaddesc* d) {
  d->tableIndex = -1;
  d->creatorIndex = -1;
  d->threadId = NULLTHREADID;
  d->handle = 0;
  d->result = 0;
  d->waiter = 0;
  d->detached = 1;
  d->ended = 0;
  d->next = nullptr;
  d->cleanUp = nullptr;
  d->cleanUpArg = nullptr;
  d->name[0] = '\0';
}

Threaddesc* allocDesc() {
  Threaddesc* d = static_cast<Threaddesc*>(ZORMALLOC(sizeof(Threaddesc)));
  if (d == nullptr) return nullptr;
  memset(d, 0, sizeof(*d));
  if (psCreateCondition(&d->cond) != 0) {
    ZORFREE(d);
    return nullptr;
  }
  resetDesc(d);
  return d;
}

void destroyDesc(Threaddesc* d) {
  psDestroyCondition(&d->cond);
  ZORFREE(d);
}

// A descriptor from the cache or a new one; manager's mutex held.
Threaddesc* takeDescLocked(ThrdmgrPriv* p) {
  Threaddesc* d = p->cache;
  if (d != nullptr) {
    p->cache = d->next;
    p->cacheCount -= 1;
    resetDesc(d);
    return d;
  }
  return allocDesc();
}

// Back into the cache, or destroyed when the cache is full; manager's mutex held.
void cacheDescLocked(ThrdmgrPriv* p, Threaddesc* d) {
  if (p->cacheCount < THRD_DESC_CACHE_MAX) {
    resetDesc(d);
    d->next = p->cache;
    p->cache = d;
    p->cacheCount += 1;
  } else {
    destroyDesc(d);
  }
}

// Maps an index to a descriptor; free, reserved and out-of-range entries (also -1, "no creator")
// give null. It takes no lock. Callers hold the manager's mutex, under which descriptors are
// registered and cleared, so the array is not reallocated by a registration meanwhile;
// thrdRenameThread is the exception.
Threaddesc* entryAt(ThrdmgrPriv* p, int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= p->table.count) return nullptr;
  void* e = p->table.entries[index];
  return realEntry(e) ? static_cast<Threaddesc*>(e) : nullptr;
}

// Reserves a table entry and puts d in it; manager's mutex held.  The index or -1.
int registerDescLocked(ThrdmgrPriv* p, Threaddesc* d) {
  // Lock order is the manager's mutex first, then the table's; the mgr functions never take the
  // manager's. Between the two table locks the entry holds MGR_ENTRY_RESERVED, so no one else is
  // given this index and entryAt skips it.
  int index = mgrGetnext_table(&p->table);
  if (index < 0) return -1;
  {
    MutexDescGuard hold(p->table.mutex);
    p->table.entries[index] = d;
  }
  d->tableIndex = index;
  return index;
}

// Releases a descriptor in three steps: unlink it under the mutex, run the thread's registered
// clean-up without the mutex, then cache it. Without a manager it is just destroyed and the
// registered clean-up does not run. It leaves running alone: finishDesc or the failing creation
// has already given the place back.
void freeThreadDesc(Thread_o* mgr, Threaddesc* d) {
  if (d == nullptr) return;
  if (mgr == nullptr || mgr->priv == nullptr) {
    destroyDesc(d);
    return;
  }
  ThrdmgrPriv* p = P(mgr);
  MutexDescGuard hold(p->mutex);
  thrdCleanUp_t fn = d->cleanUp;
  void* arg = d->cleanUpArg;
  d->cleanUp = nullptr;
  d->cleanUpArg = nullptr;
  // Clears the entry only while it still points to this descriptor, so an index that has passed to
  // another descriptor is left intact.
  if (d->tableIndex >= 0 && entryAt(p, d->tableIndex) == d) mgrClearIndex(&p->table, d->tableIndex);
  // The descriptor is about to be reused. If ownerDesc still pointed to it, a later thread given
  // the same descriptor would be taken for the owner and spared by opExitAllThreads.
  if (p->ownerDesc == d) p->ownerDesc = nullptr;
  // The clean-up is foreign code and may take long, so other threads must not wait for it. Scans
  // no longer find d by now, and it is not in the cache yet, so no one can reuse it while fn runs.
  hold.unlock();
  if (fn != nullptr) fn(arg);
  hold.lock();
  cacheDescLocked(p, d);
}

std::atomic<thrdCleanUp_t> gOptionsCleanUp{nullptr};

// The key is bound to this function once, in new_ThreadMgrObject. Going through gOptionsCleanUp
// lets the real clean-up be installed or removed later without recreating the key; while it is
// null the value is left as it is.
void cleanUpOptions(void* options) {
  if (thrdCleanUp_t fn = gOptionsCleanUp.load(std::memory_order_acquire)) fn(options);
}

// Runs on the ending thread: the bookkeeping of thrd_FinishThread for one descriptor.
void finishDesc(Thread_o* mgr, Threaddesc* d, int result) {
  ThrdmgrPriv* p = P(mgr);
  LOWTRACE(LOWDIAG_GENERAL, __FILE_NAME__, __LINE__, "Thread %s exiting, result =%d\n", d->name, result);
  MutexDescGuard hold(p->mutex);
  if (p->running > 0) p->running -= 1;
  if (!d->detached) {
    d->result = result;
    d->ended = 1;
    p->keptResults += 1;
    if (d->waiter) psSignalCondition(&d->cond);
  }
  // Passes the ending thread's children on to its own creator, because its index will be reused
  // and they would then seem to belong to a stranger. Example: main is 0, A is 1 (creator 0), B is
  // 2 (creator 1); when A ends, B's creatorIndex becomes 0.
  for (uint32_t i = 0; i < p->table.count; ++i) {
    Threaddesc* child = entryAt(p, static_cast<int>(i));
    if (child != nullptr && child != d && child->creatorIndex == d->tableIndex)
      child->creatorIndex = d->creatorIndex;
  }
}

// First code on a new thread. With the slot set, the end goes through thrd_FinishThread,
// psThreadExit and key 0's clean-up, thrd_CleanUpDesc. The slot is set before rec.start so that
// ownDesc, and every operation built on it, works inside the thread's function.
void* startThread(void* arg) {
  StartRec rec = *static_cast<StartRec*>(arg);
  ZORFREE(arg);
  Thread_o* mgr = rec.mgr;
  ThrdmgrPriv* p = P(mgr);
  Threaddesc* d = rec.desc;
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Starting thread %s\n", d->name);
  bool registered = pkTSD_setspecific(p->keys[0], d) == 0;
  {
    // Waits here until opBeginNamedThread has finished its own writes to the descriptor, since the
    // creator holds this mutex across psThreadCreate.
    MutexDescGuard hold(p->mutex);
    d->threadId = psThreadSelf();
  }
  int result = rec.start(rec.argument);
  if (registered) {
    mgr->thrd_FinishThread(mgr, result);  // does not return
  }
  // Without a slot no key clean-up will release the descriptor: do it here.
  finishDesc(mgr, d, result);
  freeThreadDesc(mgr, d);
  psThreadExit(nullptr);
}

// ---- Operations -------------------------------------------------------------

int opBeginNamedThread(Thread_o* mgr, thrdStart_t start, void* argument,
                       pthread_attr_t* attributes, const char* name, size_t stackSize) {
  if (mgr == nullptr || start == nullptr) return -1;
  ThrdmgrPriv* p = P(mgr);
  Threaddesc* creator = ownDesc(mgr);

  MutexDescGuard hold(p->mutex);
  // The place is counted at once, so that concurrent creations cannot pass the limit.
  if (p->running >= THRD_MAX_THREADS) {
    hold.unlock();
    lowLog(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Maximum number of threads exceeded.\n");
    return -1;
  }
  Threaddesc* d = takeDescLocked(p);
  if (d == nullptr || registerDescLocked(p, d) < 0) {
    if (d != nullptr) cacheDescLocked(p, d);
    return -1;
  }
  p->running += 1;
  d->creatorIndex = creator != nullptr ? creator->tableIndex : -1;
  const char* text = name != nullptr ? name : "";
  // Longer names are cut: of 40 characters the first 32 are kept and the terminator goes to
  // name[32], the last element. The name is written under the mutex because
  // thrdKillAllThreadsByName compares names under it.
  size_t len = strnlen(text, THRD_NAME_MAX);
  memcpy(d->name, text, len);
  d->name[len] = '\0';
  hold.unlock();

  StartRec* rec = static_cast<StartRec*>(ZORMALLOC(sizeof(StartRec)));
  if (rec == nullptr) {
    // Undoes the place counted above. Each failure after that point must do so itself, as
    // freeThreadDesc returns only the descriptor and its table entry.
    hold.lock();
    p->running -= 1;
    hold.unlock();
    freeThreadDesc(mgr, d);
    return -1;
  }
  rec->start = start;
  rec->argument = argument;
  rec->desc = d;
  rec->mgr = mgr;

  uint32_t newId = NULLTHREADID;
  uint32_t handle = 0;
  ThreadCreate req;
  req.threadId = &newId;
  req.attributes = attributes;
  req.start = startThread;
  req.detached = &d->detached;
  req.handle = &handle;
  req.argument = rec;
  req.stackSize = stackSize;
  // Held until the descriptor's bookkeeping is done: a new thread that ends at once frees
  // its descriptor, and it takes this mutex first.  The creation waits only for the new
  // thread's start, which takes no lock of the manager.
  hold.lock();
  int rc = psThreadCreate(&req);
  if (rc != 0) {
    p->running -= 1;
    hold.unlock();
    lowLog(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Thread creation failed; rc=%d.\n", rc);
    ZORFREE(rec);
    freeThreadDesc(mgr, d);
    return rc;
  }
  // Index and name are copied while the mutex is held. After the unlock the thread may end and its
  // descriptor may be given to another, so d must not be read for the trace below.
  int newIndex = d->tableIndex;
  // Enters the id on the new thread's behalf, so that opExitAllThreads and
  // thrdKillAllThreadsByName, which skip NULLTHREADID, can reach it even before it has recorded
  // its own id.
  if (d->threadId == NULLTHREADID) d->threadId = newId;
  d->handle = handle;
  char newName[THRD_NAME_MAX + 1];
  memcpy(newName, d->name, sizeof(newName));
  hold.unlock();

  // The new thread registers itself meanwhile.
  psThreadDelay(50);
  psThreadYield();
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Thread %u (%s) has created new thread %u (%s)\n",
           creator != nullptr ? static_cast<unsigned>(creator->tableIndex) : 0u, descName(creator),
           static_cast<unsigned>(newIndex), newName);
  return 0;
}

// Tells whether a live descriptor names the caller as creator. Threads started by a child count
// only once that child has ended, when finishDesc hands them over. The answer can be outdated as
// soon as the mutex is released.
int opAnyChildren(Thread_o* mgr) {
  if (mgr == nullptr) return 0;
  ThrdmgrPriv* p = P(mgr);
  Threaddesc* me = ownDesc(mgr);
  int myIndex = me != nullptr ? me->tableIndex : -1;
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Looking for children for Thread %u (%s)\n",
           static_cast<unsigned>(myIndex), descName(me));
  if (me == nullptr) return 0;
  int found = 0;
  MutexDescGuard hold(p->mutex);
  for (uint32_t i = 0; i < p->table.count && !found; ++i) {
    Threaddesc* d = entryAt(p, static_cast<int>(i));
    if (d != nullptr && d != me && d->creatorIndex == myIndex) {
      LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Thread %u (%s) has parent %u (%s)\n",
               static_cast<unsigned>(d->tableIndex), d->name, static_cast<unsigned>(myIndex),
               me->name);
      found = 1;
    }
  }
  return found;
}

// Does not return for a thread with a descriptor. A caller without one gets control back with
// nothing done.
void opFinishThread(Thread_o* mgr, int result) {
  Threaddesc* d = ownDesc(mgr);
  if (d == nullptr) return;
  finishDesc(mgr, d, result);
  // Runs the thread's clean-ups; key 0's releases the descriptor.
  psThreadExit(nullptr);
}

// index is the manager's own number, 0 to 13, translated through keys[]; being unsigned, a
// negative argument becomes a large value and is refused. Index 0 carries the descriptor that
// ownDesc relies on.
int opSetTSD(Thread_o* mgr, void* value, unsigned index) {
  if (mgr == nullptr || index >= THRD_NUM_KEYS) return -1;
  return pkTSD_setspecific(P(mgr)->keys[index], value);
}

void* opReturnTSD(Thread_o* mgr, unsigned index) {
  if (mgr == nullptr || index >= THRD_NUM_KEYS) return nullptr;
  return pkTSD_getrelatedTSD(P(mgr)->keys[index]);
}

void* opTSDgivenIndex(Thread_o* mgr, unsigned index, unsigned slot) {
  if (mgr == nullptr || index >= THRD_NUM_KEYS || slot >= TSD_MAX_THREADS) return nullptr;
  return pkTSD_getGivenIndex(P(mgr)->keys[index], static_cast<int>(slot));
}

int opMatchString(Thread_o* mgr, unsigned index, const char* text) {
  if (mgr == nullptr || index >= THRD_NUM_KEYS || text == nullptr) return 0;
  for (int slot = 0; slot < TSD_MAX_THREADS; ++slot) {
    const char* v = static_cast<const char*>(pkTSD_getGivenIndex(P(mgr)->keys[index], slot));
    if (v != nullptr && strcmp(v, text) == 0) return slot;
  }
  return 0;
}

void opRemoveTSDdata(Thread_o* mgr, unsigned index) {
  if (mgr == nullptr || index >= THRD_NUM_KEYS) return;
  int key = P(mgr)->keys[index];
  void* own = pkTSD_getspecific(key);
  if (own == nullptr) return;
  // The slot is emptied before the memory is freed, so neither a later read nor the key's clean-up
  // meets a dead pointer. The value must come from the ZOR allocator; the descriptor under index 0
  // is released by freeThreadDesc instead.
  pkTSD_setspecific(key, nullptr);
  ZORFREE(own);
}

// Points into the caller's descriptor, so the text must not be kept beyond the thread's end: the
// descriptor is then reset for reuse.
const char* opReturnThreadName(Thread_o* mgr) { return descName(ownDesc(mgr)); }

int opGetTableId(Thread_o* mgr) {
  Threaddesc* d = ownDesc(mgr);
  return d != nullptr ? d->tableIndex : -1;
}

int opReturnResult(Thread_o* mgr) {
  Threaddesc* d = ownDesc(mgr);
  return d != nullptr ? d->result : 0;
}

void opSetResult(Thread_o* mgr, int result) {
  Threaddesc* d = ownDesc(mgr);
  if (d != nullptr) d->result = result;
}

int opWaitforShutdown(Thread_o* mgr) {
  if (mgr == nullptr) return -1;
  return psWaitShutdown(mgr->signals);
}

void opExitAllThreads(Thread_o* mgr) {
  if (mgr == nullptr) return;
  ThrdmgrPriv* p = P(mgr);
  Threaddesc* me = ownDesc(mgr);
  int myIndex = me != nullptr ? me->tableIndex : -1;
  uint32_t myId = psThreadSelf();
  // Read before the first signal, so that no exit it causes is missed. The unsigned difference
  // stays right when the counter wraps: from 4294967295 to 1 gives 2.
  const unsigned exitsBefore = psThreadExitsDone();
  unsigned signalled = 0;
  uint32_t count = 0;
  {
    MutexDescGuard hold(p->mutex);
    count = p->table.count;
  }
  for (int i = static_cast<int>(count) - 1; i >= 0; --i) {
    // Taken anew for each entry and released before the yield: ending threads need this mutex in
    // finishDesc and freeThreadDesc and could not finish if it were held over the whole loop.
    MutexDescGuard hold(p->mutex);
    Threaddesc* d = entryAt(p, i);
    if (d == nullptr) continue;
    LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Attempt to terminate thread with id <%d><%s>.\n",
             static_cast<int>(d->threadId), d->name);
    // A library's manager ends only the threads it started (thrdSpareOwnerThread).
    if (i != myIndex && d->threadId != NULLTHREADID && !(p->spareOwner && d == p->ownerDesc)) {
      if (d->threadId == myId) {
        LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Do NOT terminate itself.\n");
      } else if (!pkTSD_DonotSignal(d->threadId) && !pkTSD_inCleanUp(d->threadId)) {
        LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Terminating thread (%s).\n", d->name);
        // Only successful signals are counted, because the wait at the end expects an exit for
        // each.
        if (psThreadKill(d->threadId, d->handle) == 0) ++signalled;
      }
    }
    hold.unlock();
    psThreadYield();
  }
  // The shutdown frees the descriptors of these threads next: wait (at most a
  // second) until they have ended, so that none still reads its own.
  for (int waited = 0; psThreadExitsDone() - exitsBefore < signalled && waited < 1000; waited += 10)
    psThreadDelay(10);
}

// One clean-up per thread: a second call replaces the first, and a null function removes it.
// freeThreadDesc runs it when the descriptor is released.
void opRegisterCleanUp(Thread_o* mgr, thrdCleanUp_t function, void* argument) {
  Threaddesc* d = ownDesc(mgr);
  if (d == nullptr) return;
  MutexDescGuard hold(P(mgr)->mutex);
  d->cleanUp = function;
  d->cleanUpArg = argument;
}

}  // namespace

// ---- Creation and deletion ----------------------------------------------------

void thrdSetOptionsCleanUp(thrdCleanUp_t cleanUp) { gOptionsCleanUp.store(cleanUp, std::memory_order_release); }

Thread_o* new_ThreadMgrObject(thrdCleanUp_t* cleanUps) {
  // One zeroed block holds the manager and, right behind it, its private part, so a single ZORFREE
  // releases both and fields not set below, such as spareOwner, start as 0.
  void* mem = ZORCALLOC(1, sizeof(Thread_o) + sizeof(ThrdmgrPriv));
  if (mem == nullptr) return nullptr;
  Thread_o* mgr = static_cast<Thread_o*>(mem);
  ThrdmgrPriv* p = reinterpret_cast<ThrdmgrPriv*>(static_cast<char*>(mem) + sizeof(Thread_o));
  mgr->priv = p;
  mgr->thrd_BeginNamedThread = opBeginNamedThread;
  mgr->thrd_AnyChildren = opAnyChildren;
  mgr->thrd_FinishThread = opFinishThread;
  mgr->thrd_setTSD = opSetTSD;
  mgr->thrd_returnTSD = opReturnTSD;
  mgr->thrd_TSDgivenIndex = opTSDgivenIndex;
  mgr->thrd_matchString = opMatchString;
  mgr->thrd_removeTSDdata = opRemoveTSDdata;
  mgr->thrd_returnThreadName = opReturnThreadName;
  mgr->thrd_getTable_id = opGetTableId;
  mgr->thrd_returnResult = opReturnResult;
  mgr->thrd_setResult = opSetResult;
  mgr->thrd_WaitforShutdown = opWaitforShutdown;
  mgr->thrdExitAllThreads = opExitAllThreads;
  mgr->thrdRegisterCleanUp = opRegisterCleanUp;

  thrdCleanUp_t local[THRD_NUM_KEYS] = {};
  // A caller's table must have THRD_NUM_KEYS entries; its first three are overwritten and 3 to 13
  // are used as given. Without a table, those keys get no clean-up.
  thrdCleanUp_t* table = cleanUps != nullptr ? cleanUps : local;
  table[0] = thrd_CleanUpDesc;
  table[1] = cleanUpOptions;
  table[2] = pkTSD_deleteTSD;

  for (int i = 0; i < THRD_NUM_KEYS; ++i) {
    if (pkTSD_key_create(&p->keys[i], table[i]) != 0) {
      ZORFREE(mem);
      return nullptr;
    }
  }

  p->mutex = pkCreateMutex();
  if (p->mutex == nullptr) {
    ZORFREE(mem);
    return nullptr;
  }
  p->running = 0;
  p->keptResults = 0;
  p->cache = nullptr;
  p->cacheCount = 0;
  if (mgrInit_table(&p->table) != 0) {
    pkDestroyMutex(p->mutex);
    ZORFREE(mem);
    return nullptr;
  }

  Threaddesc* mainDesc = nullptr;
  int index = -1;
  {
    MutexDescGuard hold(p->mutex);
    mainDesc = takeDescLocked(p);
    index = mainDesc != nullptr ? registerDescLocked(p, mainDesc) : -1;
    if (index >= 0) {
      mainDesc->threadId = psThreadSelf();
      strcpy(mainDesc->name, "main");
      p->running = 1;
      p->ownerDesc = mainDesc;
    }
  }
  if (index < 0 || pkTSD_setspecific(p->keys[0], mainDesc) != 0 ||
      psSetupSignals(&mgr->signals) != 0) {
    if (mainDesc != nullptr) {
      // Empties the slot before the descriptor is destroyed; otherwise key 0's clean-up would
      // release it a second time when this thread ends.
      if (pkTSD_getspecific(p->keys[0]) == mainDesc) pkTSD_setspecific(p->keys[0], nullptr);
      destroyDesc(mainDesc);
    }
    mgrDelete_table(&p->table);
    pkDestroyMutex(p->mutex);
    ZORFREE(mem);
    return nullptr;
  }
  psThreadHandleSelf(&mainDesc->handle);

  {
    MutexDescGuard hold(p->mutex);
    while (p->cacheCount < THRD_DESC_CACHE_MAX) {
      Threaddesc* d = allocDesc();
      // Running short here is no failure: takeDescLocked allocates when the cache is empty.
      if (d == nullptr) break;
      cacheDescLocked(p, d);
    }
  }
  // Published last, so that an entry point loading gMgr sees either null or a complete manager.
  gMgr.store(mgr, std::memory_order_release);
  return mgr;
}

void thrdSpareOwnerThread(Thread_o* mgr) {
  if (mgr == nullptr) return;
  MutexDescGuard hold(P(mgr)->mutex);
  P(mgr)->spareOwner = true;
}

void delete_ThreadMgrObject(Thread_o* mgr) {
  if (mgr == nullptr) return;
  Thread_o* expected = mgr;
  // Withdraws the manager only if it is the published one. From here on, thrd_CleanUpDesc finds
  // null and destroys descriptors directly.
  gMgr.compare_exchange_strong(expected, nullptr);
  ThrdmgrPriv* p = P(mgr);
  {
    // Ended threads hand their descriptors to the cache under the mutex: taking it
    // orders their last writes before the cache is freed.
    MutexDescGuard hold(p->mutex);
    while (p->cache != nullptr) {
      Threaddesc* d = p->cache;
      p->cache = d->next;
      destroyDesc(d);
    }
    p->cacheCount = 0;
    mgrDelete_table(&p->table);
  }
  // Must follow the block above, whose guard still unlocks this mutex at its end.
  pkDestroyMutex(p->mutex);
  psFreeSignals(mgr->signals);
  ZORFREE(mgr);
}

// ---- Entry points without a manager argument ------------------------------------

int thrd_parentThreadId(Threaddesc* descriptor, uint32_t* threadId) {
  if (threadId == nullptr) return 0;
  *threadId = NULLTHREADID;
  Thread_o* mgr = gMgr.load(std::memory_order_acquire);
  if (descriptor == nullptr || mgr == nullptr) return 0;
  ThrdmgrPriv* p = P(mgr);
  MutexDescGuard hold(p->mutex);
  Threaddesc* creator = entryAt(p, descriptor->creatorIndex);
  if (creator != nullptr && creator != descriptor) *threadId = creator->threadId;
  return 0;
}

void thrd_CleanUpDesc(void* descriptor) {
  Threaddesc* d = static_cast<Threaddesc*>(descriptor);
  if (d == nullptr) return;
  LOWTRACE(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Thread %u (%s) TSD descP (%x) clean up.\n",
           static_cast<unsigned>(d->tableIndex), d->name,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(d)));
  freeThreadDesc(gMgr.load(std::memory_order_acquire), d);
}

void thrdKillAllThreadsByName(const char* name) {
  Thread_o* mgr = gMgr.load(std::memory_order_acquire);
  if (mgr == nullptr || name == nullptr) return;
  ThrdmgrPriv* p = P(mgr);
  uint32_t me = psThreadSelf();
  MutexDescGuard hold(p->mutex);
  // Never the caller: the signal ends the thread it reaches, and the caller would end
  // itself here with the manager's mutex held, so every later call would hang.
  for (uint32_t i = 0; i < p->table.count; ++i) {
    Threaddesc* d = entryAt(p, static_cast<int>(i));
    if (d != nullptr && d->threadId != NULLTHREADID && d->threadId != me &&
        strcmp(d->name, name) == 0)
      psThreadKill(d->threadId, d->handle);
  }
}

void thrdRenameThread(uint32_t oldId, uint32_t newId) {
  Thread_o* mgr = gMgr.load(std::memory_order_acquire);
  if (mgr == nullptr) return;
  ThrdmgrPriv* p = P(mgr);
  // Works without the mutex because a fork copies only the calling thread: if another thread held
  // the mutex at that moment, no one in the child would ever release it.
  for (uint32_t i = 0; i < p->table.count; ++i) {
    Threaddesc* d = entryAt(p, static_cast<int>(i));
    if (d != nullptr && d->threadId == oldId) d->threadId = newId;
  }
}

const char* thrdSignalSafeThreadName() {
  Thread_o* mgr = gMgr.load(std::memory_order_acquire);
  Threaddesc* d = ownDesc(mgr);
  return d != nullptr ? d->name : nullptr;
}

// The trap handler names the thread by its descriptor; a fork child's thread keeps it.
namespace {
// Registers both hooks during static initialization, before a manager exists; until then the two
// functions find gMgr null and return without effect.
struct MgrPlatformHooks {
  MgrPlatformHooks() {
    psSetSignalSafeThreadName(thrdSignalSafeThreadName);
    psAddForkRename(thrdRenameThread);
  }
} gMgrHooks;
}  // namespace

// ---- Descriptor table ----------------------------------------------------------

namespace {
// Releases the table's mutex; a failure deletes the table.
int unlockTable(Objmgr_o* table) {
  int rc = pkReleaseMutex(table->mutex);
  // After this the array is gone and the mutex null, so callers return -1 without touching
  // entries, and later calls fail at pkAcquireMutex.
  if (rc != 0) mgrDelete_table(table);
  return rc;
}

// Grows by 20 entries with the table's mutex held; the first new index or -1.
int extendLocked(Objmgr_o* table) {
  uint32_t old = table->count;
  void** grown = static_cast<void**>(
      ZORREALLOC(table->entries, (old + THRD_TABLE_GROWTH) * sizeof(void*)));
  if (grown == nullptr) return -1;
  for (uint32_t i = old; i < old + THRD_TABLE_GROWTH; ++i) grown[i] = nullptr;
  // Stored only after success, so a failed growth leaves the old array and count in use. Example:
  // count 20 becomes 40 and 20 is returned.
  table->entries = grown;
  table->count = old + THRD_TABLE_GROWTH;
  return static_cast<int>(old);
}

int firstFreeLocked(Objmgr_o* table) {
  for (uint32_t i = 0; i < table->count; ++i)
    if (table->entries[i] == nullptr) return static_cast<int>(i);
  return -1;
}
}  // namespace

int mgrInit_table(Objmgr_o* table) {
  if (table == nullptr) return -1;
  table->count = 0;
  table->entries = nullptr;
  table->mutex = pkCreateMutex();
  return table->mutex != nullptr ? 0 : -1;
}

void mgrDelete_table(Objmgr_o* table) {
  if (table == nullptr) return;
  if (table->entries != nullptr) ZORFREE(table->entries);
  table->entries = nullptr;
  table->count = 0;
  MutexDesc* m = table->mutex;
  table->mutex = nullptr;
  if (m != nullptr) {
    pkReleaseMutex(m);
    pkDestroyMutex(m);
  }
}

int mgrGetnext_table(Objmgr_o* table) {
  if (table == nullptr || pkAcquireMutex(table->mutex) != 0) return -1;
  int index = firstFreeLocked(table);
  if (index < 0) index = extendLocked(table);
  // Marked under the same lock as the search, so two callers cannot get the same index.
  if (index >= 0) table->entries[index] = MGR_ENTRY_RESERVED;
  if (unlockTable(table) != 0) return -1;
  return index;
}

int mgrExtend_table(Objmgr_o* table) {
  if (table == nullptr || pkAcquireMutex(table->mutex) != 0) return -1;
  int index = extendLocked(table);
  if (unlockTable(table) != 0) return -1;
  return index;
}

int mgrClearIndex(Objmgr_o* table, int index) {
  if (table == nullptr || pkAcquireMutex(table->mutex) != 0) return -1;
  int rc = -1;
  if (index >= 0 && static_cast<uint32_t>(index) < table->count) {
    table->entries[index] = nullptr;
    rc = 0;
  }
  if (unlockTable(table) != 0) return -1;
  return rc;
}

int mgrGetTopEntry(Objmgr_o* table, void** entry) {
  if (table == nullptr || entry == nullptr) return -1;
  *entry = nullptr;
  if (pkAcquireMutex(table->mutex) != 0) return -1;
  if (table->entries != nullptr && table->count > 0) {
    *entry = table->entries[0];
    // Moves every remaining entry down by one: A, B, null becomes B, null, null. Unfit for a table
    // whose objects remember their index, as descriptors do in tableIndex.
    memmove(table->entries, table->entries + 1, (table->count - 1) * sizeof(void*));
    table->entries[table->count - 1] = nullptr;
  }
  return unlockTable(table) != 0 ? -1 : 0;
}

int mgrPutEntry(Objmgr_o* table, void* entry, int maxIndex) {
  if (table == nullptr || pkAcquireMutex(table->mutex) != 0) return -1;
  int rc = 0;
  int index = firstFreeLocked(table);
  if (index < 0) index = extendLocked(table);
  if (index < 0) {
    rc = -1;
  } else if (index > maxIndex) {
    rc = RC_TABLE_FULL;
  } else {
    table->entries[index] = entry;
  }
  if (unlockTable(table) != 0) return -1;
  return rc;
}

int mgrPutEntryatTop(Objmgr_o* table, void* entry) {
  if (table == nullptr || pkAcquireMutex(table->mutex) != 0) return -1;
  int rc = 0;
  uint32_t used = 0;  // entries up to and including the last used one
  for (uint32_t i = 0; i < table->count; ++i)
    if (table->entries[i] != nullptr) used = i + 1;
  if (used == table->count && extendLocked(table) < 0) {
    rc = -1;
  } else {
    // Gaps move along with the entries: A, null, B, null has used = 3 and becomes entry, A, null,
    // B. The growth above guarantees room for used + 1 entries.
    memmove(table->entries + 1, table->entries, used * sizeof(void*));
    table->entries[0] = entry;
  }
  if (unlockTable(table) != 0) return -1;
  return rc;
}
