// A lock identified by a name and held by a process as a whole.  One object per name
// and process (a factory list counts the references); the first hold of the process
// acquires the named mutex, further holds from any thread only count, and the last
// release lets it go.  The named mutex is acquired and released by a short-lived
// holder thread, so lock and unlock may come from different threads, and the wait for
// it (with its time-out in seconds) happens there.
//
// The named mutex reaches other processes: it is a record lock on a lock file (one per
// name) in the lock directory that the catalog databases set, under the process's own
// mutex for its threads.  A process that ends, also by SIGKILL, drops it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/ut/llist.h"

class psFileLock;

enum : int { GTEX_NAME_MAX = 164 };

// Folder of the lock files (the catalog's database folder): set before the first hold.
void gtexSetLockDirectory(const char* directory);
// The lock file of a name: the folder, "/", the name with every character outside
// [A-Za-z0-9._-] written as %XX, and ".gtex".  False when it does not fit.
bool gtexLockFileName(const char* name, char* out, size_t outSize);

class gtex {
 public:
  gtex();
  ~gtex();
  gtex(const gtex&) = delete;
  gtex& operator=(const gtex&) = delete;

  // The process's object for name, made on first use; one reference more.  0, 109, 102.
  static int CreateGtex(const char* name, gtex** out);
  // One reference less; the last one destroys the object.  0, or -1 for null.
  static int DestroyGtex(gtex* g);
  // One hold more; the first hold acquires the named mutex, waiting at most timeout
  // seconds: 0, 109 (timeout below 2), 964 (time-out) or a platform code.
  int Lock(unsigned short timeout);
  // One hold less; the last releases the named mutex.  Always 0.
  int Unlock();

  // Takes the factory down: every object still listed is destroyed (their holds are
  // released).  The next CreateGtex sets it up again.
  static void destroyFactory();

  // The process's objects, newest first (elements destroyed with the list), the mutex
  // that guards the list and every reference count, and the factory's set-up flags.
  static LinkedList_t* gtexList;
  static std::mutex factoryMutex;
  static int32_t factoryCreated;
  static int32_t factoryMutexCreated;
  // Compares a listed object's name with the name sought (exact, case-sensitive).
  static dsCompare_t search(void* item, void* key);
  static void gtexListDestructor(void* data);

  const char* lockName() const { return name; }
  int holds() const;
  int references() const;

 private:
  // The factory list, made on first use (caller holds the factory mutex): 0 or 102.
  static int initFactory();
  int Init(const char* lockName);
  int Destroy();
  static void gtexThread(gtex* g);

  int32_t refCount;              // guarded by the factory mutex
  mutable std::mutex outerMutex; // serialises Lock and Unlock, guards the fields below
  char name[GTEX_NAME_MAX + 1];
  psFileLock* namedMutex;        // the lock file; locked only by the holder thread
  std::mutex lockCondMutex;
  std::condition_variable lockedCondition;
  std::mutex unlockCondMutex;
  std::condition_variable unlockCondition;
  bool releaseAsked;             // under unlockCondMutex
  std::thread holder;            // the holder of the named mutex, joined at its end
  uint32_t threadId;             // the holder's id, 0 until it has started; under lockCondMutex
  unsigned short timeout;
  int32_t unlockRc;
  int32_t lockRc;                // -1 while pending, under lockCondMutex
  int32_t lockCount;
};

int gtexInit(gtex** out, const char* name);
int gtexLock(gtex* g, unsigned short timeout);
int gtexUnlock(gtex* g);
int gtexDestroy(gtex* g);
