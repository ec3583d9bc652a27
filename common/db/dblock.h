// Exclusive lock files of the local databases.  A whole-file write lock belongs to
// the process and falls as soon as any descriptor of the file closes in it, so the
// process keeps one descriptor per lock file, shared by every database object that
// holds it; the last release closes it.
#pragma once

struct dbLockHandle;

// Takes the exclusive lock on the file name (created 0600 when missing).  While
// another process holds it, tries again retries times, delayMs milliseconds apart.
// The handle, or null with *rc 232 (the lock file cannot be opened or created) or
// 231 (the lock stayed refused).  A lock this process already holds is shared.
dbLockHandle* dbLockAcquire(const char* name, int retries, int delayMs, int* rc);
// Gives up one holder; the lock file is closed (and the lock dropped) with the last.
void dbLockRelease(dbLockHandle* handle);
// Holders of the handle's lock in this process (for tests).
int dbLockHolders(const dbLockHandle* handle);
