// Lock files: processes of the client that share a file serialise on a separate
// lock file with a POSIX record lock on the whole file.  The lock excludes other
// processes only; threads of one process serialise with their own mutex.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdio>
#include <cwchar>

class psFileLock {
 public:
  psFileLock();
  // Marks the descriptor closed without closing it: call closeLockFile first.
  ~psFileLock();
  psFileLock(const psFileLock&) = delete;
  psFileLock& operator=(const psFileLock&) = delete;

  // Opens the lock file, creating it with mode (less the file-creation mask) when
  // missing; 1 when open, 0 otherwise (also when this object already has one open).
  int createLockFile(const char* name, mode_t mode = 0666);
  // The same for a wide name, converted to the local code set (at most 1,280 bytes).
  int createLockFile(const wchar_t* name);
  // An exclusive lock on the whole file; wait 1 blocks until granted, any other
  // value fails at once while another process holds one.  1 on success, 0 on failure.
  int lockExclusive(int wait);
  // 1 on success, 0 on failure.
  int unlock();
  // 1 when another process holds a lock that conflicts with an exclusive lock.
  int isLocked();
  // Closes the file, which drops any lock of this process on it.
  void closeLockFile();

  int descriptor() const { return fd_; }
  // errno of a failed open, or the result of the last lock call.
  int lastResult() const { return lastRc_; }

 private:
  int fd_;              // open lock file, -1 while closed
  int lastRc_;          // see lastResult
  FILE* stream_;        // the open lock file, or null
  struct flock lock_;   // description handed to fcntl
};
