// Exclusive lock files of the local databases.
#include "common/db/dblock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "common/mem/zormem.h"
#include "common/unx/lockfile.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

struct dbLockHandle {
  dbLockHandle* next;
  dev_t dev;
  ino_t ino;
  int holders;
  psFileLock lock;
  dbLockHandle* aliases;  // descriptors of the same file opened under other names
};

namespace {

std::mutex gLockMutex;          // guards gLocks
dbLockHandle* gLocks = nullptr;  // lock files this process holds

dbLockHandle* findLock(dev_t dev, ino_t ino) {
  for (dbLockHandle* h = gLocks; h; h = h->next) {
    if (h->dev == dev && h->ino == ino) return h;
  }
  return nullptr;
}

enum Attempt { kTaken, kBusy, kNoFile };

// One try under gLockMutex.
Attempt tryLock(const char* name, dbLockHandle** out) {
  struct stat st;
  if (stat(name, &st) == 0) {
    if (dbLockHandle* h = findLock(st.st_dev, st.st_ino)) {
      ++h->holders;
      *out = h;
      return kTaken;
    }
  }
  // Owner-only when it is new; an existing lock file keeps its mode.
  const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  void* mem = zorCalloc(1, sizeof(dbLockHandle), trSrcFile, __LINE__);
  if (mem == nullptr) return kNoFile;
  auto* h = new (mem) dbLockHandle{nullptr, 0, 0, 0, {}, nullptr};
  auto drop = [h]() {
    h->~dbLockHandle();
    zorFree(h, trSrcFile, __LINE__);
  };
  if (!h->lock.createLockFile(name) || fstat(h->lock.descriptor(), &st) != 0) {
    TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__, "dbLockAcquire(): cannot open lock file '%s': errno %d.\n", name,
             h->lock.lastResult());
    h->lock.closeLockFile();
    drop();
    return kNoFile;
  }
  if (dbLockHandle* other = findLock(st.st_dev, st.st_ino)) {
    // Reached under another name: closing this descriptor now would drop that
    // lock, so it stays open until the shared lock's last holder leaves.
    ++other->holders;
    h->next = other->aliases;
    other->aliases = h;
    *out = other;
    return kTaken;
  }
  if (!h->lock.lockExclusive(0)) {
    h->lock.closeLockFile();  // this process holds no lock on the file
    drop();
    return kBusy;
  }
  h->dev = st.st_dev;
  h->ino = st.st_ino;
  h->holders = 1;
  h->next = gLocks;
  gLocks = h;
  *out = h;
  return kTaken;
}

}  // namespace

dbLockHandle* dbLockAcquire(const char* name, int retries, int delayMs, int* rc) {
  for (int attempt = 0;; ++attempt) {
    dbLockHandle* h = nullptr;
    Attempt a;
    {
      std::lock_guard<std::mutex> g(gLockMutex);
      a = tryLock(name, &h);
    }
    if (a == kTaken) {
      *rc = 0;
      return h;
    }
    if (a == kNoFile) {
      *rc = RC_LOCK_FILE;
      return nullptr;
    }
    if (attempt >= retries) break;
    if (delayMs > 0) psThreadDelay(static_cast<unsigned>(delayMs));
  }
  *rc = RC_LOCK_BUSY;
  return nullptr;
}

void dbLockRelease(dbLockHandle* handle) {
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> g(gLockMutex);
  if (--handle->holders > 0) return;
  for (dbLockHandle** p = &gLocks; *p; p = &(*p)->next) {
    if (*p == handle) {
      *p = handle->next;
      break;
    }
  }
  while (dbLockHandle* a = handle->aliases) {
    handle->aliases = a->next;
    a->lock.closeLockFile();
    a->~dbLockHandle();
    zorFree(a, trSrcFile, __LINE__);
  }
  handle->lock.closeLockFile();
  handle->~dbLockHandle();
  zorFree(handle, trSrcFile, __LINE__);
}

int dbLockHolders(const dbLockHandle* handle) {
  std::lock_guard<std::mutex> g(gLockMutex);
  return handle ? handle->holders : 0;
}
