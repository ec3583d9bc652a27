// Thread-specific data table.
#include "common/thrd/tsd.h"

#include "common/mem/zormem.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/psthrhook.h"
#include "common/ut/base/lowdiag.h"

// Keeps per-thread values in a fixed table indexed by key and slot, where a slot belongs to the
// thread whose id stands in TSDthreadID. A thread gets its slot with its first successful
// pkTSD_setspecific and gives it up at the end of pkTSD_callCleanUps. Allocating keys and claiming
// slots happen under TSDmutex, while value lookups read the atomics without it and depend on the
// id being published after the value. Key 0 has a special role: it holds the thread's Threaddesc,
// through which pkTSD_getrelatedTSD climbs to the creators, and it is cleaned last.
int TSDkey[TSD_MAX_KEYS];
TSDcleanUp_t CleanUpFunctions[TSD_MAX_KEYS];
std::atomic<uint32_t> TSDthreadID[TSD_MAX_THREADS];
std::atomic<void*> ThrdSpecificData[TSD_MAX_KEYS][TSD_MAX_THREADS];
std::atomic<int> TSDinCleanuUp[TSD_MAX_THREADS];
std::atomic<int> TSDdonotSignal[TSD_MAX_THREADS];
zorMutex_t TSDmutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Returns -1 for NULLTHREADID before searching, since that id marks free slots and would otherwise
// match the first of them. The acquire load pairs with the release store in pkTSD_setspecific, so
// a caller that finds the id also sees the value stored before it.
int findSlot(uint32_t threadId) {
  if (threadId == NULLTHREADID) return -1;
  for (int i = 0; i < TSD_MAX_THREADS; ++i)
    if (psThreadEqual(TSDthreadID[i].load(std::memory_order_acquire), threadId)) return i;
  return -1;
}

bool validKey(int key) { return key >= 0 && key < TSD_MAX_KEYS; }

std::atomic<void* (*)()> keptValueSource{nullptr};

// Clears and releases the value of one key in one slot; the kept value (the
// process-wide option block) is cleared but never released here.
void cleanValue(int key, int slot) {
  void* value = ThrdSpecificData[key][slot].load(kRelaxed);
  TSDcleanUp_t fn = CleanUpFunctions[key];
  // Without a clean-up function the value stays in the table; pkTSD_setspecific wipes it when the
  // slot is claimed again.
  if (value == nullptr || fn == nullptr) return;
  // The entry is emptied before fn runs, so a lookup from inside the clean-up gets null and a
  // later pass over the slot cannot release the value twice.
  ThrdSpecificData[key][slot].store(nullptr, std::memory_order_release);
  void* (*source)() = keptValueSource.load(std::memory_order_acquire);
  if (source != nullptr && value == source()) return;
  fn(value);
}

}  // namespace

int pkTSDinit() { return psMutexInit(&TSDmutex, nullptr, "TSDmutex"); }

// Marks the first zero entry of TSDkey as taken. cleanUp may be null, in which case the clean-up
// passes leave the key's values alone; *key is written only on success.
int pkTSD_key_create(int* key, TSDcleanUp_t cleanUp) {
  if (key == nullptr) return -1;
  int rc = -1;
  psMutexLock(&TSDmutex, 1);
  for (int i = 0; i < TSD_MAX_KEYS; ++i) {
    if (TSDkey[i] == 0) {
      TSDkey[i] = 1;
      CleanUpFunctions[i] = cleanUp;
      *key = i;
      lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "TSD key create i, key, cuf: %d, %d %x\n", i, i,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(cleanUp)));
      rc = 0;
      break;
    }
  }
  psMutexUnlock(&TSDmutex);
  return rc;
}

int pkTSD_registerCleanUp(int key, TSDcleanUp_t cleanUp) {
  if (!validKey(key)) return -1;
  psMutexLock(&TSDmutex, 1);
  int rc = -1;
  if (TSDkey[key] != 0) {
    CleanUpFunctions[key] = cleanUp;
    lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "TSD register cleanup key, cuf: %d, %x\n", key,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(cleanUp)));
    rc = 0;
  }
  psMutexUnlock(&TSDmutex);
  return rc;
}

int pkTSD_setspecific(int key, void* value) {
  if (!validKey(key)) return -1;
  // The caller's id is both the search key and, on a first call, the new owner mark of the slot.
  uint32_t me = psThreadSelf();
  psMutexLock(&TSDmutex, 1);
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "TSD set specific key, data: %d, %x\n", key,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(value)));
  int rc = -1;
  int slot = findSlot(me);
  if (slot < 0) {
    for (int i = 0; i < TSD_MAX_THREADS; ++i) {
      // A slot counts as free only when its id is cleared and its key 0 entry is null too, so a
      // slot still holding a descriptor is not handed out.
      if (TSDthreadID[i].load(kRelaxed) == NULLTHREADID &&
          ThrdSpecificData[0][i].load(kRelaxed) == nullptr) {
        // The flags belong to the slot rather than to the thread, so those of the former owner
        // have to be reset here.
        TSDinCleanuUp[i].store(0, kRelaxed);
        TSDdonotSignal[i].store(0, kRelaxed);
        // Values of keys without a clean-up outlive their thread: a new thread
        // must not find them as its own.
        for (int k = 0; k < TSD_MAX_KEYS; ++k) ThrdSpecificData[k][i].store(nullptr, kRelaxed);
        slot = i;
        break;
      }
    }
  }
  if (slot >= 0) {
    ThrdSpecificData[key][slot].store(value, std::memory_order_release);
    // Stored last, with release order: a reader that matches the id sees the wiped column and the
    // new value. Publishing it earlier would expose the former owner's entries.
    TSDthreadID[slot].store(me, std::memory_order_release);
    rc = 0;
  }
  psMutexUnlock(&TSDmutex);
  return rc;
}

void* pkTSD_getspecific(int key) {
  if (!validKey(key)) return nullptr;
  int slot = findSlot(psThreadSelf());
  if (slot < 0) return nullptr;
  return ThrdSpecificData[key][slot].load(std::memory_order_acquire);
}

// Example: the caller sits in slot 5 with a null value and its creator in slot 2 has one; the
// first pass reads null and moves to the creator's id, the second returns the creator's value.
void* pkTSD_getrelatedTSD(int key) {
  if (!validKey(key)) return nullptr;
  uint32_t id = psThreadSelf();
  // Each step goes one creator up; a chain is never longer than the slots.
  for (int step = 0; step <= TSD_MAX_THREADS; ++step) {
    int slot = findSlot(id);
    if (slot < 0) return nullptr;
    void* value = ThrdSpecificData[key][slot].load(std::memory_order_acquire);
    // The climb stops at slot 0, and for key 0 it never starts, because a creator's descriptor
    // must not pass for the caller's own.
    if (value != nullptr || slot == 0 || key == 0) return value;
    Threaddesc* desc = static_cast<Threaddesc*>(ThrdSpecificData[0][slot].load(std::memory_order_acquire));
    if (desc == nullptr) return nullptr;
    uint32_t parent = NULLTHREADID;
    thrd_parentThreadId(desc, &parent);
    // No recorded creator, or a thread naming itself as creator, ends the chain.
    if (parent == NULLTHREADID || parent == id) return nullptr;
    id = parent;
  }
  return nullptr;
}

// Reads by position and does not check whether the slot has an owner, so it can return a value
// left behind by a thread that has ended.
void* pkTSD_getGivenIndex(int key, int slot) {
  if (!validKey(key) || slot < 0 || slot >= TSD_MAX_THREADS) return nullptr;
  return ThrdSpecificData[key][slot].load(std::memory_order_acquire);
}

// Takes TSDmutex so that slot and flag are read together, without a new owner claiming the slot in
// between.
int pkTSD_inCleanUp(uint32_t threadId) {
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "pkTSD_inCleanUp, thrdID %d\n",
           static_cast<int>(threadId));
  psMutexLock(&TSDmutex, 1);
  int slot = findSlot(threadId);
  int flag = slot >= 0 ? TSDinCleanuUp[slot].load(kRelaxed) : 0;
  psMutexUnlock(&TSDmutex);
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "return %s, i %d\n", flag ? "true" : "false", slot);
  return flag;
}

int pkTSD_DonotSignal(uint32_t threadId) {
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "pkTSD_DonotSignal, thrdID %d\n",
           static_cast<int>(threadId));
  int slot = findSlot(threadId);
  int flag = slot >= 0 ? TSDdonotSignal[slot].load(kRelaxed) : 0;
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "return %s, i %d\n", flag ? "true" : "false", slot);
  return flag;
}

// Has no effect for a thread without a slot, and nothing is remembered for later: the flag is
// cleared when a slot is claimed.
void pkTSD_setDonotSignalID(uint32_t threadId) {
  if (threadId == NULLTHREADID) return;
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Setting the donotSignal bit for thread %d\n",
           static_cast<int>(threadId));
  for (int i = 0; i < TSD_MAX_THREADS; ++i)
    if (psThreadEqual(TSDthreadID[i].load(std::memory_order_acquire), threadId))
      TSDdonotSignal[i].store(1, kRelaxed);
}

void pkTSD_setDonotSignal() { pkTSD_setDonotSignalID(psThreadSelf()); }

void pkTSD_callCleanUps() {
  uint32_t me = psThreadSelf();
  int slot = findSlot(me);
  if (slot < 0) return;
  // Set before the first clean-up runs, so pkTSD_inCleanUp reports 1 during all of them.
  TSDinCleanuUp[slot].store(1, kRelaxed);
  lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "Setting inCleanup, thrdID %d, index %d\n",
           static_cast<int>(me), slot);
  // Going downwards leaves key 0 for last, so the clean-ups of the other keys can still reach the
  // thread's descriptor.
  for (int key = TSD_MAX_KEYS - 1; key >= 0; --key) {
    lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "TSD callCleanUps i, key: %d, %d; ThrdSpecificData[key][i], [0][i]: %x, "
             "%x.CleanUpFunctions[key] = %x\n",
             slot, key,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(ThrdSpecificData[key][slot].load(kRelaxed))),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(ThrdSpecificData[0][slot].load(kRelaxed))),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(CleanUpFunctions[key])));
    cleanValue(key, slot);
  }
  // The slot is released only now; until this store the clean-ups can still find their thread's
  // values, and no other thread can claim the slot.
  TSDthreadID[slot].store(NULLTHREADID, std::memory_order_release);
}

int pkTSDscanTSD() {
  for (int i = 0; i < TSD_MAX_THREADS; ++i) {
    uint32_t id = TSDthreadID[i].load(std::memory_order_acquire);
    if (id != NULLTHREADID && psIsThreadAlive(id)) return 1;
  }
  return 0;
}

int pkTSD_otherThreads() {
  const uint32_t me = psThreadSelf();
  int n = 0;
  for (int i = 0; i < TSD_MAX_THREADS; ++i) {
    uint32_t id = TSDthreadID[i].load(std::memory_order_acquire);
    // The liveness check leaves out slots whose threads ended without running their clean-ups.
    if (id != NULLTHREADID && !psThreadEqual(id, me) && psIsThreadAlive(id)) ++n;
  }
  return n;
}

// Walks every slot whether or not it has an owner, so values left by ended threads are released
// too. The clean-up functions must stay registered until the walk is over, which is why the keys
// are freed afterwards.
void pkTSDfinalCleanUps() {
  for (int slot = TSD_MAX_THREADS - 1; slot >= 0; --slot) {
    for (int key = TSD_MAX_KEYS - 1; key >= 0; --key) {
      if (ThrdSpecificData[key][slot].load(kRelaxed) != nullptr)
        lowTrace(LOWDIAG_THREAD, __FILE_NAME__, __LINE__, "TSD final clean found i, key: %d, %d\n", slot,
                 key);
      cleanValue(key, slot);
    }
  }
  psMutexLock(&TSDmutex, 1);
  for (int key = 0; key < TSD_MAX_KEYS; ++key) {
    TSDkey[key] = 0;
    CleanUpFunctions[key] = nullptr;
  }
  psMutexUnlock(&TSDmutex);
}

void pkTSD_setKeptValueSource(void* (*source)()) {
  keptValueSource.store(source, std::memory_order_release);
}

void pkTSD_deleteTSD(void* value) {
  if (value != nullptr) ZORFREE(value);
}

// Takes no lock because in a forked child the mutex may have been held by a thread that does not
// exist there.
void pkTSD_renameThread(uint32_t oldId, uint32_t newId) {
  for (auto& id : TSDthreadID)
    if (id.load(kRelaxed) == oldId) id.store(newId, kRelaxed);
}

// A thread that ends through the platform runs its clean-ups; a fork child's thread
// keeps its slot.
namespace {
// The constructor of the single static object registers both hooks during static initialisation,
// so no explicit call is needed.
struct TsdPlatformHooks {
  TsdPlatformHooks() {
    psSetThreadExitCleanUp(pkTSD_callCleanUps);
    psAddForkRename(pkTSD_renameThread);
  }
} gTsdHooks;
}  // namespace
