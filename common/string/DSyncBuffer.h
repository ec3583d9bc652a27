// One text kept in both widths: a narrow and a wide buffer, one of which is
// current (holds the text) while the other is rebuilt on demand. Writers lock
// the buffer for the width they write; between operations the narrow buffer
// is current.
#pragma once

#include "common/string/DBuffer.h"
#include "common/string/strAssert.h"
#include "common/unx/sys/psthreadsync.h"

enum : int { DSTR_NARROW = 0, DSTR_WIDE = 1 };

class DSyncBuffer {
 public:
  // Empty; the narrow buffer grows to minCapacity when it is 1 or more.
  explicit DSyncBuffer(int minCapacity = 0);
  // Copy of the text; unlocked.
  DSyncBuffer(const DSyncBuffer& src);
  DSyncBuffer& operator=(const DSyncBuffer&) = delete;
  virtual ~DSyncBuffer();

  // Synchronize the narrow form and return it (read-only).
  const char* getConstData() const;
  // Synchronize the wide form and return it (read-only).
  const wchar_t* getConstWData() const;
  // The narrow array for writing; needs a lock for the narrow width.
  char* getData();

  // Writable arrays; need a lock for that width.
  char* getCharData() {
    DSTR_ASSERT(isLocked() && current == 0, "isLocked () && current == 0", "DSyncBuffer.h");
    return narrow.getData();
  }
  wchar_t* getWCharData() {
    DSTR_ASSERT(isLocked() && current == 1, "isLocked () && current == 1", "DSyncBuffer.h");
    return wide.getData();
  }

  // Nested write lock for one width (DSTR_NARROW or DSTR_WIDE).
  void lock(int width);
  // Ends one lock; the last one converts a wide text back to narrow.
  void unlock();
  // Rebuild the buffer of this width from the current one when needed.
  void synchronize(int width) const;

  int isLocked() const { return lockCount > 0; }
  int getCurrent() const { return current; }
  int isOtherStale() const { return otherStale; }
  int getLockCount() const { return lockCount; }
  DCharBuffer& narrowBuffer() { return narrow; }
  DWCharBuffer& wideBuffer() { return wide; }
  const DCharBuffer& narrowBuffer() const { return narrow; }
  const DWCharBuffer& wideBuffer() const { return wide; }

 protected:
  void synchronizeLocked(int width) const;  // syncMutex held

  // Holds syncMutex for one scope.
  class SyncGuard {
   public:
    explicit SyncGuard(const DSyncBuffer& b) : m(&b.syncMutex) { psMutexLock(m, 1); }
    ~SyncGuard() { psMutexUnlock(m); }
    SyncGuard(const SyncGuard&) = delete;
    SyncGuard& operator=(const SyncGuard&) = delete;

   private:
    zorMutex_t* m;
  };

  mutable int current;         // 0 narrow holds the text, 1 wide
  mutable DCharBuffer narrow;
  mutable DWCharBuffer wide;
  int lockCount;               // nested write locks
  mutable int otherStale;      // 1: the non-current buffer must be rebuilt
  // Serializes the rebuilding of the other width by readers of a shared buffer:
  // copies of one string in two threads share it, and two unguarded wide reads
  // would convert into the same array at once and corrupt it.
  mutable zorMutex_t syncMutex;
};
