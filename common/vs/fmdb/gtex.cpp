// Named lock: a factory list of one object per name, a hold count per process and a
// holder thread that owns the lock file's record lock.
#include "common/vs/fmdb/gtex.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/unx/lockfile.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

// Guards gLockDir alone. It is separate from the factory mutex because holder threads read the
// folder while another thread may own the factory mutex and be joining them.
std::mutex gDirMutex;
std::string gLockDir = ".";

}  // namespace

LinkedList_t* gtex::gtexList = nullptr;
// A standard mutex with static storage: it exists from the program's load on.
std::mutex gtex::factoryMutex;
int32_t gtex::factoryCreated = 0;
int32_t gtex::factoryMutexCreated = 1;

// The list's way to free an element: the destructor lets a held lock go and joins its holder
// thread first.
void gtex::gtexListDestructor(void* data) { delete static_cast<gtex*>(data); }

// Turns strcmp's sign into the list's three results; the key is the bare name, not an object.
dsCompare_t gtex::search(void* item, void* key) {
  const int c = std::strcmp(static_cast<gtex*>(item)->lockName(), static_cast<const char*>(key));
  return c == 0 ? DS_CMP_EQUAL : (c > 0 ? DS_CMP_GREATER : DS_CMP_LESS);
}

// Under the factory mutex.  The set-up counts as made only once the list exists, so a
// list that could not be made is tried again by the next call instead of being used.
int gtex::initFactory() {
  if (factoryCreated && gtexList) return 0;
  gtexList = new_LinkedList(gtexListDestructor, 0);
  if (!gtexList) return RC_NO_MEMORY;
  factoryCreated = 1;
  return 0;
}

// Runs under the factory mutex throughout, including the joins in the destructors; the holder
// thread never takes that mutex, so this cannot deadlock. Pointers handed out earlier for listed
// objects are dangling afterwards, whatever their reference count was.
void gtex::destroyFactory() {
  std::lock_guard<std::mutex> g(factoryMutex);
  if (!factoryCreated) return;
  delete_LinkedList(gtexList);
  gtexList = nullptr;
  factoryCreated = 0;
}

// An object whose lock file is already open keeps that file; the new folder counts for files
// opened later.
void gtexSetLockDirectory(const char* directory) {
  std::lock_guard<std::mutex> g(gDirMutex);
  gLockDir = (directory && *directory) ? directory : ".";
}

// The percent sign is itself escaped, so two different names cannot share a file: "a b/c" becomes
// "a%20b%2Fc.gtex" and "a%20b" becomes "a%2520b.gtex". Nothing is written to out when the result
// does not fit.
bool gtexLockFileName(const char* lockName, char* out, size_t outSize) {
  if (!lockName || !out || outSize == 0) return false;
  std::string dir;
  {
    std::lock_guard<std::mutex> g(gDirMutex);
    dir = gLockDir;
  }
  std::string s = dir;
  if (s.empty() || s.back() != '/') s += '/';
  // Read as unsigned, so a byte of 0xC3 prints as the two digits C3; a negative char would print
  // as eight and be cut by the buffer.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(lockName); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      s += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      s += hex;
    }
  }
  s += ".gtex";
  if (s.size() + 1 > outSize) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

gtex::gtex()
    : refCount(0), namedMutex(nullptr), releaseAsked(false), threadId(0), timeout(0), unlockRc(0), lockRc(0),
      lockCount(0) {
  name[0] = '\0';
}

gtex::~gtex() { Destroy(); }

// Lock keeps the outer mutex while it waits for the named one, so this call can block for as long
// as that wait lasts.
int gtex::holds() const {
  std::lock_guard<std::mutex> g(outerMutex);
  return lockCount;
}

int gtex::references() const {
  std::lock_guard<std::mutex> g(factoryMutex);
  return refCount;
}

// The mutexes and conditions are standard ones that are made without failure; only the
// lock file's object can fail to be made, and its failure is the one named.
int gtex::Init(const char* lockName) {
  std::snprintf(name, sizeof name, "%s", lockName ? lockName : "");
  namedMutex = new (std::nothrow) psFileLock();
  if (!namedMutex) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex mutex [%s] failed to create global named mutex rc = %d\n", name,
                 RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  return 0;
}

int gtex::Destroy() {
  // A held object's holder waits for the release: ask for it, or the join never ends.
  {
    // Set under the mutex so that the holder cannot test the flag, miss the notification and then
    // sleep for good.
    std::lock_guard<std::mutex> lk(unlockCondMutex);
    releaseAsked = true;
  }
  unlockCondition.notify_all();
  // The join has to come before the delete below, since the holder still uses namedMutex to
  // unlock. An object that was never locked has no thread to join.
  if (holder.joinable()) holder.join();
  if (namedMutex) {
    namedMutex->closeLockFile();
    delete namedMutex;
    namedMutex = nullptr;
  }
  return 0;
}

// Search and insertion happen under one hold of the factory mutex, so two threads asking for the
// same new name end up with one object and a count of 2.
int gtex::CreateGtex(const char* lockName, gtex** out) {
  std::lock_guard<std::mutex> g(factoryMutex);
  int rc = initFactory();
  if (rc != 0) return rc;
  if (!out) return RC_INVALID_PARM;
  *out = nullptr;
  if (!lockName) return RC_INVALID_PARM;
  if (llNode_t* n = gtexList->llFindItem(gtexList, const_cast<char*>(lockName), search)) {
    gtex* found = static_cast<gtex*>(gtexList->llGetData(gtexList, n));
    ++found->refCount;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtexThread found match %s == %s using previously created object\n",
             found->name, lockName);
    *out = found;
    return 0;
  }
  gtex* obj = new (std::nothrow) gtex();
  if (!obj) return RC_NO_MEMORY;
  obj->refCount = 1;
  rc = obj->Init(lockName);
  // The object enters the list only when Init succeeded; until then this function owns it and
  // deletes it itself on failure.
  if (rc == 0 && gtexList->llInsertAtTop(gtexList, obj) == nullptr) rc = RC_NO_MEMORY;
  if (rc != 0) {
    delete obj;
    return rc;
  }
  *out = obj;
  return 0;
}

// The caller's pointer must not be used after the last reference is dropped. A lock still held
// then is released by the destructor, and the factory mutex stays taken until the holder thread
// has ended.
int gtex::DestroyGtex(gtex* g) {
  if (!g) return -1;
  std::lock_guard<std::mutex> lk(factoryMutex);
  if (--g->refCount > 0) return 0;
  llNode_t* n = gtexList ? gtexList->llFindItem(gtexList, g->name, search) : nullptr;
  gtex* found = n ? static_cast<gtex*>(gtexList->llGetData(gtexList, n)) : nullptr;
  if (found != g) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL,
                 "gtex::DestroyGtex failed not deleting mutex %s it is not in the list or %p != %p\n", g->name,
                 static_cast<void*>(g), static_cast<void*>(found));
    return 0;
  }
  gtexList->llDeleteItem(gtexList, n);  // destroys and frees the object
  return 0;
}

// Body of the holder thread, which talks to Lock and Unlock in three steps: it publishes its id,
// then the outcome in lockRc, and after a success sleeps until releaseAsked is set. Locking and
// unlocking the file both happen here, so they come from the same thread whichever threads call
// Lock and Unlock.
void gtex::gtexThread(gtex* g) {
  if (!g) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtexThread failure, thread started with NULL pointer\n");
    return;
  }
  const uint32_t tid = psThreadSelf();
  {
    std::lock_guard<std::mutex> lk(g->lockCondMutex);
    // Zero means "not started" to the waiting Lock, so an id of 0 is replaced by 1.
    g->threadId = tid ? tid : 1;
  }
  g->lockedCondition.notify_all();
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtexThread gtex[%s] tid:%d about to wait %d seconds for global named mutex\n",
           g->name, tid, g->timeout);
  int rc = 0;
  char file[1400];
  if (!gtexLockFileName(g->name, file, sizeof file)) {
    // The file is opened for the first hold and its descriptor reused by later holder threads of
    // the same object.
    rc = RC_INVALID_PARM;
  } else if (g->namedMutex->descriptor() < 0 && !g->namedMutex->createLockFile(file, 0600)) {
    rc = RC_NO_MEMORY;  // the platform lock's "other failure"
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtexThread gtex[%s] tid:%d cannot open the lock file '%s'\n", g->name,
                 tid, file);
  } else {
    // Another process holds the record lock until it ends or lets go: try again until the wait is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(g->timeout);
    // Each try returns at once and the pause sets the pace: a timeout of 2 allows roughly 100
    // tries 20 ms apart. The deadline is tested after a failed try, so at least one try is made,
    // and the steady clock keeps changes of the system time out of it.
    while (!g->namedMutex->lockExclusive(0)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        rc = RC_TIMEOUT;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  {
    std::lock_guard<std::mutex> lk(g->lockCondMutex);
    g->lockRc = rc;
  }
  g->lockedCondition.notify_all();
  if (rc != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtexThread gtex[%s] tid:%d failed to lock global mutex rc=%d\n", g->name,
             tid, rc);
  } else {
    std::unique_lock<std::mutex> lk(g->unlockCondMutex);
    // The predicate covers both a spurious wake-up and a release asked for before this wait began.
    g->unlockCondition.wait(lk, [g] { return g->releaseAsked; });
    lk.unlock();
    if (!g->namedMutex->unlock()) {
      // A failure without a code of its own is stored as -1, so that 0 keeps meaning success.
      g->unlockRc = g->namedMutex->lastResult() ? g->namedMutex->lastResult() : -1;
      trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtexThread gtex[%s] tid:%d failed to unlock global named mutex rc=%d\n",
                   g->name, tid, g->unlockRc);
    } else {
      g->unlockRc = 0;
    }
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtexThread gtex[%s] tid:%d exiting\n", g->name, tid);
}

int gtex::Lock(unsigned short wait) {
  if (wait < 2) return RC_INVALID_PARM;
  const uint32_t tid = psThreadSelf();
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d about to wait for outer mutex\n", name, tid);
  // Kept until the outcome is known: other threads' Lock and Unlock on this object queue here, and
  // after a success a queued Lock merely raises the count.
  std::lock_guard<std::mutex> outer(outerMutex);
  if (lockCount < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex::Lock gtex [%s] tid:%d failure, unexpected counter in Lock value %d\n",
                 name, tid, lockCount);
    lockCount = 0;
  }
  if (lockCount > 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d already locked count=%d , returning success\n",
             name, tid, lockCount);
    ++lockCount;
    return 0;
  }
  // Assigning to a std::thread that is still joinable would end the program.
  if (holder.joinable()) holder.join();
  {
    std::lock_guard<std::mutex> lk(lockCondMutex);
    // Both values must be reset before the thread starts, or the waits below would take the
    // previous hold's result for the new one.
    lockRc = -1;
    threadId = 0;
  }
  {
    std::lock_guard<std::mutex> lk(unlockCondMutex);
    // The last release left this true; without the reset the new holder would let the lock go as
    // soon as it had it.
    releaseAsked = false;
  }
  // Written without a mutex: starting the thread makes the value visible to it.
  timeout = wait;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d count is 0 creating new thread, timeout=%d\n", name,
           tid, wait);
  // A failed start throws. The count is still 0 and no thread is attached, so a later Lock starts
  // afresh.
  try {
    holder = std::thread(gtexThread, this);
  } catch (...) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex::Lock gtex [%s] tid:%d failed to start thread rc = %d\n", name, tid,
                 RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d created new thread\n", name, tid);
  int rc;
  uint32_t holderId;
  {
    std::unique_lock<std::mutex> lk(lockCondMutex);
    // This first wait only makes the holder's id available for the trace; the result is awaited by
    // the next one.
    lockedCondition.wait(lk, [this] { return threadId != 0 || lockRc != -1; });
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d is waiting for thread %d to set the lockedCondition\n",
             name, tid, threadId);
    lockedCondition.wait(lk, [this] { return lockRc != -1; });
    rc = lockRc;
    holderId = threadId;
  }
  if (rc == 0) {
    if (lockCount != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex::Lock gtex [%s] tid:%d failed unexpected count\n", name, tid);
    ++lockCount;
    return 0;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d waiting for thread %d to signal the exit condition.\n",
           name, tid, holderId);
  holder.join();  // the holder ends without the mutex
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Lock gtex [%s] tid:%d thread %d has signaled the exit condition.\n", name,
           tid, holderId);
  // A time-out is an ordinary answer and is left to the caller; other codes are logged as
  // failures.
  if (rc != RC_TIMEOUT)
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex::Lock gtex [%s] tid:%d thread %d failed to unlock mutex, rc=%d\n",
                 name, tid, holderId, rc);
  return rc;
}

int gtex::Unlock() {
  const uint32_t tid = psThreadSelf();
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Unlock gtex [%s] tid:%d about to wait for outer mutex\n", name, tid);
  std::lock_guard<std::mutex> outer(outerMutex);
  if (lockCount < 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex::Unlock gtex [%s] tid:%d failure , unexpected counter in Unlock value %d\n",
                 name, tid, lockCount);
  // A surplus Unlock is logged and otherwise ignored, and the count is kept from going below 0.
  if (lockCount <= 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL,
                 "gtex::Unlock gtex [%s] tid:%d failure, unlock called when the mutex was never locked\n", name, tid);
    lockCount = 0;
    return 0;
  }
  // After three Locks the first two Unlocks return here with counts 2 and 1; the third reaches 0
  // and releases the named mutex.
  if (--lockCount > 0) return 0;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Unlock gtex [%s] tid:%d count zero triggering thread %d to exit.\n", name,
           tid, threadId);
  unlockRc = -1;
  {
    std::lock_guard<std::mutex> lk(unlockCondMutex);
    releaseAsked = true;
  }
  unlockCondition.notify_all();
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Unlock gtex [%s] tid:%d waiting for thread %d to signal the exit condition.\n",
           name, tid, threadId);
  // Once the join returns, the holder has made its unlock attempt, and unlockRc can be read
  // without a further mutex.
  if (holder.joinable()) holder.join();
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "gtex::Unlock gtex [%s] tid:%d thread %d has signaled the exit condition.\n", name,
           tid, threadId);
  // A failed unlock shows up in the log alone; the hold is counted as gone and the caller gets 0.
  if (unlockRc != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "gtex::Unlock gtex [%s] tid:%d failed with rc=%d\n", name, tid, unlockRc);
  return 0;
}

// Plain-function entry points; the argument order here is the reverse of CreateGtex.
int gtexInit(gtex** out, const char* name) { return gtex::CreateGtex(name, out); }
int gtexLock(gtex* g, unsigned short timeout) { return g ? g->Lock(timeout) : RC_INVALID_PARM; }
// A null pointer counts as nothing to release and gives 0, whereas gtexLock refuses it and
// gtexDestroy answers -1.
int gtexUnlock(gtex* g) { return g ? g->Unlock() : 0; }
int gtexDestroy(gtex* g) { return gtex::DestroyGtex(g); }
