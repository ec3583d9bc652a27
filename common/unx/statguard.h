// Hung-NFS stat guard: stat, lstat, statvfs and statfs with a time-out.
//
// With a time-out of 0 the call runs on the caller's thread.  Otherwise it is handed
// to one stat thread and the caller waits at most the time-out for each of the two
// hand-overs; a stat thread that does not answer is abandoned (it owns its own
// request record and descriptors, so it can never answer a later request) and the
// next call starts a fresh one.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include "common/ut/base/rc.h"

enum : int32_t {
  NFS_OP_STATFS = 0,   // result: struct statfs
  NFS_OP_STATVFS = 1,  // result: struct statvfs
  NFS_OP_STAT = 2,     // result: struct stat
  NFS_OP_LSTAT = 3     // result: struct stat
};

enum : int { TAP_RECEIVE = 0, TAP_SEND = 1 };

// One request.
struct virtfs {
  int32_t operation;
  int32_t flag;    // third argument of statfs (unused on this platform)
  int32_t errNo;   // 0 after success
  int32_t result;  // -1 until the call has run
  const char* path;  // not owned
  union {
    struct statfs fs;
    struct statvfs vfs;
    struct stat st;
  } area;
  virtfs() { init(); }
  void init();
};

// Runs operation on path; on success copies the system record into result and
// returns 0; else -1 with *error set (the system's errno, ESTALE after a time-out,
// EINVAL when nothing better is known).
int zorNFSsyscalls(const char* path, int flag, void* result, int operation, int* error);

// Performs the request's operation: result and errNo (EINVAL, -1 for an unknown one).
void DoStat(virtfs* record);

// Exit clean-up: abandons the stat thread (the mutex stays: another thread may be
// inside a guarded call).
void virtStatCleanUp();

// NFSTIMEOUT in seconds (0: no stat thread).  Default 0.
void psNfsSetTimeout(int seconds);
int psNfsGetTimeout();

// The system call DoStat makes: (operation, path, flag, result area) -> 0, or -1 with
// errno.  Null restores the real calls.  For tests that need a call that blocks.
typedef int (*psNfsStatCall_t)(int operation, const char* path, int flag, void* result);
void psNfsSetStatCall(psNfsStatCall_t call);
// Stat threads still running: the current one and abandoned ones not yet returned.
int psNfsStatThreadsAlive();

// Moves the one-byte tap over descriptor (TAP_RECEIVE / TAP_SEND), waiting at most
// seconds (0: for ever): 0, 964 on time-out, -1 on failure (errno set; EPIPE when the
// other end is closed).
int tryOnTap(int descriptor, int operation, int seconds);
